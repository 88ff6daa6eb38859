/*
 * Gives the library one set of file, path, lock and abort calls over Windows and POSIX. Each
 * platform branch defines the same lock functions and Raw helpers, and the functions after the
 * branches are written once on top of them. Descriptor calls report failure through their result
 * and leave the reason in errno, so LastError must be read before another call overwrites it.
 */
#include "zentara/kelvane/stubs/port_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#  include <windows.h>
#else
#  include <fcntl.h>
#  include <unistd.h>
#  include <mutex>
#endif

namespace zentara {
namespace kelvane {
namespace internal {
namespace port {

#if defined(_WIN32)

struct RecursiveLock {
  CRITICAL_SECTION section;
};

RecursiveLock* NewRecursiveLock() {
  RecursiveLock* lock = new RecursiveLock;
  InitializeCriticalSection(&lock->section);
  return lock;
}

void DeleteRecursiveLock(RecursiveLock* lock) {
  // The section must be torn down before the memory holding it is freed.
  DeleteCriticalSection(&lock->section);
  delete lock;
}

void AcquireLock(RecursiveLock* lock) { EnterCriticalSection(&lock->section); }
void ReleaseLock(RecursiveLock* lock) { LeaveCriticalSection(&lock->section); }

namespace {
inline int RawOpen(const char* path) {
  // Without _O_BINARY the runtime would turn CR LF into LF and take Ctrl-Z as the end of the file.
  return _open(path, _O_RDONLY | _O_BINARY);
}
inline int RawRead(int fd, void* buffer, int size) {
  return _read(fd, buffer, static_cast<unsigned>(size));
}
inline int RawWrite(int fd, const void* buffer, int size) {
  return _write(fd, buffer, static_cast<unsigned>(size));
}
inline int RawClose(int fd) { return _close(fd); }
inline bool RawSeek(int fd, std::int64_t offset) {
  return _lseeki64(fd, offset, SEEK_SET) == offset;
}
inline int RawAccess(const char* path) { return _access(path, 0); }
// Opening a device or a directory does not wait on Windows.
inline int RawOpenWithoutWaiting(const char* path) { return RawOpen(path); }
inline bool IsRegularDescriptor(int fd) {
  struct _stat status;
  return _fstat(fd, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
}
// Nothing to undo, since the open above sets no special mode.
inline void StopNotWaiting(int) {}
}  // namespace

#else

struct RecursiveLock {
  // The owning thread may lock again, and must unlock as many times as it locked.
  std::recursive_mutex mutex;
};

RecursiveLock* NewRecursiveLock() { return new RecursiveLock; }
void DeleteRecursiveLock(RecursiveLock* lock) { delete lock; }
void AcquireLock(RecursiveLock* lock) { lock->mutex.lock(); }
void ReleaseLock(RecursiveLock* lock) { lock->mutex.unlock(); }

namespace {
inline int RawOpen(const char* path) {
  // O_CLOEXEC keeps the descriptor from leaking into programs started with exec.
  return open(path, O_RDONLY | O_CLOEXEC);
}
inline int RawRead(int fd, void* buffer, int size) {
  return static_cast<int>(read(fd, buffer, static_cast<size_t>(size)));
}
inline int RawWrite(int fd, const void* buffer, int size) {
  return static_cast<int>(write(fd, buffer, static_cast<size_t>(size)));
}
inline int RawClose(int fd) { return close(fd); }
inline bool RawSeek(int fd, std::int64_t offset) {
  // Both sides of the comparison below are cast to off_t. If that had 32 bits, offset 4294967301
  // would shrink to 5 and a seek to 5 would pass as success.
  static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");
  return lseek(fd, static_cast<off_t>(offset), SEEK_SET) ==
         static_cast<off_t>(offset);
}
inline int RawAccess(const char* path) { return access(path, F_OK); }
// Without O_NONBLOCK, opening a FIFO would wait for a writer.
inline int RawOpenWithoutWaiting(const char* path) {
  return open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}
inline bool IsRegularDescriptor(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}
inline void StopNotWaiting(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  // Clears only O_NONBLOCK and keeps the other status flags; if they can't be read, the descriptor
  // is left as it was.
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}
}  // namespace

#endif

int OpenForReading(const char* path) {
  int fd;
  do {
    fd = RawOpen(path);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool SeekDescriptor(int fd, std::int64_t offset) {
  // Negative offsets are refused first: a failed seek returns -1, which would equal a requested
  // offset of -1.
  return offset >= 0 && RawSeek(fd, offset);
}

int OpenRegularFileForReading(const char* path) {
  int fd;
  do {
    fd = RawOpenWithoutWaiting(path);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fd;
  // Checks the open descriptor, not the path, so the answer holds for the very file that will be
  // read even if the path is replaced meanwhile.
  if (!IsRegularDescriptor(fd)) {
    CloseDescriptor(fd);
    // Set after the close, which may change errno. Directories, pipes and devices thus look like a
    // missing file.
    errno = ENOENT;
    return -1;
  }
  StopNotWaiting(fd);
  return fd;
}

// Makes one successful read at most: the result may be less than `size`, and 0 means end of file
// for a nonzero `size`.
int ReadDescriptor(int fd, void* buffer, int size) {
  int result;
  do {
    result = RawRead(fd, buffer, size);
  } while (result < 0 && errno == EINTR);
  return result;
}

// May write fewer bytes than asked, so the caller must continue from the returned count.
int WriteDescriptor(int fd, const void* buffer, int size) {
  int result;
  do {
    result = RawWrite(fd, buffer, size);
  } while (result < 0 && errno == EINTR);
  return result;
}

int CloseDescriptor(int fd) {
#if defined(_WIN32)
  int result;
  do {
    result = RawClose(fd);
  } while (result != 0 && errno == EINTR);
  return result;
#else
  // On POSIX systems the descriptor is released even when close() reports
  // EINTR; calling it again could close a descriptor another thread has just
  // been given, so an interrupted close counts as done.
  int result = RawClose(fd);
  return (result != 0 && errno == EINTR) ? 0 : result;
#endif
}

// Tests existence only, so a directory counts too.
bool FileExists(const char* path) { return RawAccess(path) == 0; }

bool IsRegularFile(const char* path) {
  std::error_code error;
  // The error_code overload returns false on failure instead of throwing.
  return std::filesystem::is_regular_file(path, error);
}

bool ResolvePath(const std::string& path, std::string* resolved) {
  std::error_code error;
  // Resolves the part of the path that exists and normalizes the rest, so the file itself need not
  // exist. On failure `resolved` is left untouched.
  const std::filesystem::path canonical =
      std::filesystem::weakly_canonical(path, error);
  if (error) return false;
  *resolved = canonical.string();
  return true;
}

int LastError() { return errno; }

std::string ErrorText(int error_number) { return std::strerror(error_number); }

bool SetBinaryMode(int fd) {
#if defined(_WIN32)
  return _setmode(fd, _O_BINARY) != -1;
#else
  // POSIX has no text mode to switch off, so this only reports whether the descriptor is open.
  return fcntl(fd, F_GETFD) != -1;
#endif
}

void Abort() { std::abort(); }

}  // namespace port
}  // namespace internal
}  // namespace kelvane
}  // namespace zentara
