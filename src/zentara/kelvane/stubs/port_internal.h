// The platform layer: the one place where the library touches the operating
// system. Everything above it sees a recursive lock, a handful of file
// descriptor calls that already retry on EINTR, and process abort. Windows and
// POSIX implementations live side by side in port.cc.
//
// The library's own: included only by its sources, not installed and not
// exported. What programs need of it has a public home elsewhere (for
// binary standard streams, io::SetBinaryMode in io/zero_copy_stream_impl.h).

#ifndef ZENTARA_KELVANE_STUBS_PORT_INTERNAL_H_
#define ZENTARA_KELVANE_STUBS_PORT_INTERNAL_H_

#include <cstdint>
#include <string>

#include "zentara/kelvane/stubs/port.h"

namespace zentara {
namespace kelvane {
namespace internal {
namespace port {

// A lock that the thread holding it may take again. Created and destroyed
// explicitly; the handle is opaque and owned by whoever created it.
RecursiveLock* NewRecursiveLock();
void DeleteRecursiveLock(RecursiveLock* lock);
void AcquireLock(RecursiveLock* lock);
void ReleaseLock(RecursiveLock* lock);

// File descriptors. EINTR is never seen by callers: open, read and write
// retry while they fail with it, and a close interrupted on POSIX counts as
// done, since the descriptor is already released there. Any other failure
// returns -1 (or a negative count) and leaves the C runtime error number,
// read with LastError(), in place. Files are opened in binary mode: no
// newline translation on any platform.
int OpenForReading(const char* path);
int ReadDescriptor(int fd, void* buffer, int size);
int WriteDescriptor(int fd, const void* buffer, int size);
int CloseDescriptor(int fd);

// Moves the descriptor's position to `offset` bytes from the start of the
// file, for files that can seek (regular files); false otherwise. Offsets
// are 64-bit on both platforms.
bool SeekDescriptor(int fd, std::int64_t offset);

// As OpenForReading, but only for a regular file: a directory, device (also
// the names such as "nul" or "con" that Windows finds in every directory),
// FIFO or socket is closed again at once and the call fails with ENOENT.
// Opening never waits for a FIFO's writer.
int OpenRegularFileForReading(const char* path);

// True if a file exists at the path (whether or not it can be read).
bool FileExists(const char* path);
// True if a regular file (not a directory, device or pipe) is at the path.
bool IsRegularFile(const char* path);
// The absolute form of `path`, with "." and ".." resolved and the symbolic
// links of its existing part followed (a part that does not exist is kept as
// written); false if the file system refuses.
bool ResolvePath(const std::string& path, std::string* resolved);

// The C runtime error number of the last failed call on this thread, and the
// runtime's text for an error number.
int LastError();
std::string ErrorText(int error_number);

// Switches an open descriptor (0 and 1 are standard input and output) to
// binary mode, so that no newline translation happens on Windows; does
// nothing elsewhere. False if the descriptor is not open.
bool SetBinaryMode(int fd);

// Ends the process at once, without running exit handlers.
[[noreturn]] void Abort();

}  // namespace port
}  // namespace internal
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_STUBS_PORT_INTERNAL_H_
