// Lock rules written into declarations, so that the compiler checks them. A
// class marked as a capability (internal::Mutex) is a lock; data marked as
// guarded by a lock may be touched only while it is held; a function marked
// as requiring or excluding a lock may be called only with it held, or not
// held. clang checks every rule at compile time under -Wthread-safety, which
// the library's build turns on; for other compilers the macros are empty.
//
// The check is local to each function and sees only annotated declarations:
// it assumes a held lock is not taken again in the same function (the
// library's mutex is recursive, so a callee may take it again; that is not
// checked), and a lock taken conditionally must be annotated as if taken
// always. Code whose locking cannot be expressed this way is marked
// KELVANE_NO_THREAD_SAFETY_ANALYSIS, with a comment saying why.

#ifndef ZENTARA_KELVANE_STUBS_THREAD_ANNOTATIONS_H_
#define ZENTARA_KELVANE_STUBS_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#  define KELVANE_THREAD_ANNOTATION(attribute) __attribute__((attribute))
#else
#  define KELVANE_THREAD_ANNOTATION(attribute)
#endif

// On a class: its objects are locks. `name` appears in the compiler's
// messages ("mutex").
#define KELVANE_CAPABILITY(name) KELVANE_THREAD_ANNOTATION(capability(name))

// On a class: its objects hold a lock from construction to destruction. The
// constructor is marked KELVANE_ACQUIRE and the destructor KELVANE_RELEASE.
#define KELVANE_SCOPED_CAPABILITY KELVANE_THREAD_ANNOTATION(scoped_lockable)

// On a data member or variable: read or written only with `lock` held.
#define KELVANE_GUARDED_BY(lock) KELVANE_THREAD_ANNOTATION(guarded_by(lock))

// On a pointer: what it points to is read or written only with `lock` held;
// the pointer itself is not guarded.
#define KELVANE_PT_GUARDED_BY(lock) \
  KELVANE_THREAD_ANNOTATION(pt_guarded_by(lock))

// On a function: the caller must hold the locks named.
#define KELVANE_REQUIRES(...) \
  KELVANE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))

// On a function: the caller must not hold the locks named, because the
// function takes them itself and the caller would otherwise see the data
// they guard change under it.
#define KELVANE_EXCLUDES(...) \
  KELVANE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// On a function: it returns with the locks named held (with no argument, on
// a member function of a lock: that lock), and the caller must release them.
#define KELVANE_ACQUIRE(...) \
  KELVANE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))

// On a function: the caller holds the locks named and the function releases
// them (with no argument, on a member function of a lock: that lock).
#define KELVANE_RELEASE(...) \
  KELVANE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

// On a function definition: its body is not checked. For the few functions
// that implement a lock, or lock in a way the check cannot follow.
#define KELVANE_NO_THREAD_SAFETY_ANALYSIS \
  KELVANE_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // ZENTARA_KELVANE_STUBS_THREAD_ANNOTATIONS_H_
