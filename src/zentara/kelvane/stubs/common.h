// Foundation of the library: fixed-width integer types, the log record and
// its replaceable handler, fatal checks for violated caller contracts, the
// version check that generated code runs first, a recursive mutex with scoped
// lockers, and the Closure callback interface.
//
// Every other unit reports through KELVANE_LOG and KELVANE_CHECK. A failed
// check emits one FATAL record "CHECK failed: <condition as written>: " and
// then aborts the process; the library never throws.

#ifndef ZENTARA_KELVANE_STUBS_COMMON_H_
#define ZENTARA_KELVANE_STUBS_COMMON_H_

#include <cstdint>
#include <string>

#include "zentara/kelvane/stubs/port.h"
#include "zentara/kelvane/stubs/thread_annotations.h"
#include "zentara/kelvane/stubs/version.h"

namespace zentara {
namespace kelvane {

typedef std::int32_t int32;
typedef std::int64_t int64;
typedef std::uint32_t uint32;
typedef std::uint64_t uint64;
typedef std::uint8_t uint8;

// The library's version is KELVANE_VERSION, major * 1000000 + minor * 1000 +
// micro (stubs/version.h). Generated code passes the version of the headers
// it was compiled against, and the oldest library version it accepts, to
// internal::VerifyVersion.
#define KELVANE_MIN_LIBRARY_VERSION 2000000
#define KELVANE_MIN_HEADER_VERSION_FOR_LIBRARY 2000000

// Log levels, in increasing severity. Only FATAL has an effect beyond
// printing: the process aborts once the handler has seen the record.
enum LogLevel {
  LOGLEVEL_INFO,
  LOGLEVEL_WARNING,
  LOGLEVEL_ERROR,
  LOGLEVEL_FATAL,
};

namespace internal {

// Formats a version integer as "major.minor.micro", without zero padding.
KELVANE_EXPORT std::string VersionString(int version);

// Ends the process with a FATAL record if the caller's headers are older than
// this library accepts, or the caller needs a newer library than this one.
// `filename` names the caller's source file in the message.
KELVANE_EXPORT void VerifyVersion(int header_version, int min_library_version,
                                  const char* filename);

// One log record under construction. Values streamed in are appended to the
// text; the record is emitted only when assigned to a LogFinisher, which is
// what the KELVANE_LOG macros do. `filename` must have static lifetime.
class KELVANE_EXPORT LogMessage {
 public:
  LogMessage(LogLevel level, const char* filename, int line);
  ~LogMessage();

  LogMessage& operator<<(const std::string& value);
  LogMessage& operator<<(const char* value);
  LogMessage& operator<<(char value);
  LogMessage& operator<<(int value);
  LogMessage& operator<<(unsigned int value);
  LogMessage& operator<<(long value);
  LogMessage& operator<<(unsigned long value);
  LogMessage& operator<<(long long value);
  LogMessage& operator<<(unsigned long long value);
  LogMessage& operator<<(double value);

 private:
  friend class LogFinisher;
  void Finish();

  LogLevel level_;
  const char* filename_;
  int line_;
  std::string message_;
};

// Finishes a record: hands it to the current handler unless silenced, and
// aborts the process after a FATAL record.
class KELVANE_EXPORT LogFinisher {
 public:
  void operator=(LogMessage& other);
};

// Strips a source path down to the part below "zentara/kelvane/" (or to its
// last component), so that records name files the same way on every build.
constexpr const char* SourceName(const char* path) {
  const char* result = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') result = p + 1;
  }
  const char marker[] = "zentara/kelvane/";
  const int marker_length = sizeof(marker) - 1;
  for (const char* p = path; *p != '\0'; ++p) {
    int matched = 0;
    while (matched < marker_length && p[matched] != '\0' &&
           (p[matched] == marker[matched] ||
            (marker[matched] == '/' && p[matched] == '\\'))) {
      ++matched;
    }
    if (matched == marker_length) result = p + marker_length;
  }
  return result;
}

}  // namespace internal

// KELVANE_LOG(ERROR) << "text" << value;  emits one record at that level.
// KELVANE_LOG_IF(ERROR, condition) << ...;  only when the condition holds.
// KELVANE_CHECK(condition) << "optional explanation";  a failed check emits a
// FATAL record "CHECK failed: condition: explanation" and aborts.
#define KELVANE_LOG(LEVEL)                      \
  ::zentara::kelvane::internal::LogFinisher() = \
      ::zentara::kelvane::internal::LogMessage( \
          ::zentara::kelvane::LOGLEVEL_##LEVEL, \
          ::zentara::kelvane::internal::SourceName(__FILE__), __LINE__)
#define KELVANE_LOG_IF(LEVEL, CONDITION) \
  !(CONDITION) ? (void)0 : KELVANE_LOG(LEVEL)
#define KELVANE_CHECK(CONDITION) \
  KELVANE_LOG_IF(FATAL, !(CONDITION)) << "CHECK failed: " #CONDITION ": "

// Handles one record: level, source file, line and text.
typedef void LogHandler(LogLevel level, const char* filename, int line,
                        const std::string& message);

// Installs `new_handler` (null switches all output off; FATAL records still
// end the process) and returns the previous handler, or null if output was
// off. Not synchronized: install handlers before other threads log.
KELVANE_EXPORT LogHandler* SetLogHandler(LogHandler* new_handler);

// While at least one LogSilencer exists, records below FATAL are dropped.
// Thread-safe.
class KELVANE_EXPORT LogSilencer {
 public:
  LogSilencer();
  ~LogSilencer();
  LogSilencer(const LogSilencer&) = delete;
  LogSilencer& operator=(const LogSilencer&) = delete;
};

// Abstract callback with no arguments and no result.
class KELVANE_EXPORT Closure {
 public:
  Closure() {}
  virtual ~Closure();
  virtual void Run() = 0;

  Closure(const Closure&) = delete;
  Closure& operator=(const Closure&) = delete;
};

// A function that does nothing, for use as a callback target.
KELVANE_EXPORT void DoNothing();

namespace internal {

// Calls a plain function. A self-deleting closure must live on the heap and
// be run at most once: it frees itself after the call.
class KELVANE_EXPORT FunctionClosure0 : public Closure {
 public:
  typedef void (*FunctionType)();

  FunctionClosure0(FunctionType function, bool self_deleting)
      : function_(function), self_deleting_(self_deleting) {}
  ~FunctionClosure0() override;

  void Run() override;

 private:
  FunctionType function_;
  bool self_deleting_;
};

// A recursive lock: the thread that holds it may take it again. Not copyable.
// Data it guards is marked KELVANE_GUARDED_BY(mutex_) and functions that need
// it held KELVANE_REQUIRES(mutex_) (stubs/thread_annotations.h); clang then
// checks every use at compile time.
class KELVANE_EXPORT KELVANE_CAPABILITY("mutex") Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() KELVANE_ACQUIRE();
  void Unlock() KELVANE_RELEASE();

  // Documents that the caller holds the lock; checks nothing, so the
  // compiler's check does not take it as proof either: a function that runs
  // with the lock held says so with KELVANE_REQUIRES.
  void AssertHeld() {}

 private:
  port::RecursiveLock* lock_;
};

// Holds `mutex` locked for the scope of the object.
class KELVANE_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* mutex) KELVANE_ACQUIRE(mutex) : mutex_(mutex) {
    mutex_->Lock();
  }
  ~MutexLock() KELVANE_RELEASE() { mutex_->Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex* const mutex_;
};

// As MutexLock, but does nothing when `mutex` is null. The compiler's check
// treats `mutex` as held for the scope either way: a caller without a mutex
// has no other thread to exclude.
class KELVANE_SCOPED_CAPABILITY MutexLockMaybe {
 public:
  explicit MutexLockMaybe(Mutex* mutex)
      KELVANE_ACQUIRE(mutex) KELVANE_NO_THREAD_SAFETY_ANALYSIS : mutex_(mutex) {
    if (mutex_ != nullptr) mutex_->Lock();
  }
  ~MutexLockMaybe() KELVANE_RELEASE() KELVANE_NO_THREAD_SAFETY_ANALYSIS {
    if (mutex_ != nullptr) mutex_->Unlock();
  }
  MutexLockMaybe(const MutexLockMaybe&) = delete;
  MutexLockMaybe& operator=(const MutexLockMaybe&) = delete;

 private:
  Mutex* const mutex_;
};

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_STUBS_COMMON_H_
