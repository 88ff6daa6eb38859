// The public face of the platform layer: KELVANE_EXPORT, the single macro
// that marks the library's exported API, and the opaque lock handle that
// internal::Mutex holds. The operating-system calls themselves are the
// library's own, declared in port_internal.h and neither installed nor
// exported.

#ifndef ZENTARA_KELVANE_STUBS_PORT_H_
#define ZENTARA_KELVANE_STUBS_PORT_H_

#if defined(_WIN32)
#  if defined(KELVANE_BUILDING_LIBRARY)
#    define KELVANE_EXPORT __declspec(dllexport)
#  else
#    define KELVANE_EXPORT __declspec(dllimport)
#  endif
#else
#  define KELVANE_EXPORT __attribute__((visibility("default")))
#endif

namespace zentara {
namespace kelvane {
namespace internal {
namespace port {

// The platform's recursive lock, created, taken and destroyed only by
// internal::Mutex.
struct RecursiveLock;

}  // namespace port
}  // namespace internal
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_STUBS_PORT_H_
