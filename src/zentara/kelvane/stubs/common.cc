/*
 * Implements log delivery, the version check, the recursive lock wrapper and the plain function
 * closure. A record gathers text through its stream operators and is delivered when it is assigned
 * to a LogFinisher, which calls Finish to consult the silencer count, run the installed handler
 * and abort on FATAL. The silencer count is shared under a mutex, while the handler is a bare
 * global pointer that must be installed before other threads log.
 */
#include "zentara/kelvane/stubs/common.h"

#include <cstdio>

#include "zentara/kelvane/stubs/port_internal.h"
#include "zentara/kelvane/stubs/strutil.h"
#include "zentara/kelvane/stubs/substitute.h"

namespace zentara {
namespace kelvane {
namespace internal {

// Splits off three decimal digits at a time: 2001003 gives 2, then 2001 % 1000 = 1, then 3,
// printed as "2.1.3".
std::string VersionString(int version) {
  int major = version / 1000000;
  int minor = (version / 1000) % 1000;
  int micro = version % 1000;
  return strings::Substitute("$0.$1.$2", major, minor, micro);
}

void VerifyVersion(int header_version, int min_library_version,
                   const char* filename) {
  // An equal version passes. This test comes first, so a caller that fails both is told about the
  // library and never reaches the header check.
  if (KELVANE_VERSION < min_library_version) {
    KELVANE_LOG(FATAL)
        << "This program requires version "
        << VersionString(min_library_version)
        << " of the Kelvane runtime library, but the installed version is "
        << VersionString(KELVANE_VERSION)
        << ".  Please update your library.  If you compiled the program "
           "yourself, make sure that your headers are from the same version "
           "of Kelvane as your link-time library.  (Version verification "
           "failed in \""
        << filename << "\".)";
  }
  if (header_version < KELVANE_MIN_HEADER_VERSION_FOR_LIBRARY) {
    KELVANE_LOG(FATAL)
        << "This program was compiled against version "
        << VersionString(header_version)
        << " of the Kelvane runtime library, which is not compatible with the "
           "installed version ("
        << VersionString(KELVANE_VERSION)
        << ").  Contact the program author for an update.  If you compiled "
           "the program yourself, make sure that your headers are from the "
           "same version of Kelvane as your link-time library.  (Version "
           "verification failed in \""
        << filename << "\".)";
  }
}

// ---------------------------------------------------------------------------
// Logging

namespace {

// Indexed by LogLevel, so the order must follow the enum, from INFO at 0 to FATAL at 3.
const char* const kLogLevelNames[] = {"INFO", "WARNING", "ERROR", "FATAL"};

void DefaultLogHandler(LogLevel level, const char* filename, int line,
                       const std::string& message) {
  std::fprintf(stderr, "libkelvane %s %s:%d] %s\n", kLogLevelNames[level],
               filename, line, message.c_str());
  // Pushes the text out at once, because Finish aborts right after a FATAL record has been
  // handled.
  std::fflush(stderr);
}

void NullLogHandler(LogLevel, const char*, int, const std::string&) {}

// Never null, since SetLogHandler stores NullLogHandler in place of null; Finish can therefore
// call it without a test.
LogHandler* log_handler = &DefaultLogHandler;

// Guards log_silencer_count. Constructed on first use, so that static
// initializers of other units may log before this unit's own have run, and
// never destroyed, so that static destructors that run at exit may log too.
Mutex* LogSilencerMutex() {
  static Mutex* const mutex = new Mutex;
  return mutex;
}

int log_silencer_count KELVANE_GUARDED_BY(LogSilencerMutex()) = 0;

// Built at load time, before any other thread can exist.
const bool log_mutex_ready = (LogSilencerMutex(), true);

}  // namespace

LogMessage::LogMessage(LogLevel level, const char* filename, int line)
    : level_(level), filename_(filename), line_(line) {}
LogMessage::~LogMessage() {}

LogMessage& LogMessage::operator<<(const std::string& value) {
  message_ += value;
  return *this;
}
LogMessage& LogMessage::operator<<(const char* value) {
  message_ += value;
  return *this;
}
LogMessage& LogMessage::operator<<(char value) {
  message_ += value;
  return *this;
}
LogMessage& LogMessage::operator<<(int value) {
  message_ += SimpleItoa(value);
  return *this;
}
LogMessage& LogMessage::operator<<(unsigned int value) {
  message_ += SimpleItoa(value);
  return *this;
}
// Both long and long long need an overload, because platforms differ in which of them int64 is,
// and a missing one would make the call ambiguous.
LogMessage& LogMessage::operator<<(long value) {
  message_ += SimpleItoa(value);
  return *this;
}
LogMessage& LogMessage::operator<<(unsigned long value) {
  message_ += SimpleItoa(value);
  return *this;
}
LogMessage& LogMessage::operator<<(long long value) {
  message_ += SimpleItoa(value);
  return *this;
}
LogMessage& LogMessage::operator<<(unsigned long long value) {
  message_ += SimpleItoa(value);
  return *this;
}
LogMessage& LogMessage::operator<<(double value) {
  message_ += SimpleDtoa(value);
  return *this;
}

void LogMessage::Finish() {
  bool suppress = false;
  if (level_ != LOGLEVEL_FATAL) {
    // The lock is held only while the count is read, so the handler runs without it. FATAL skips
    // this block and cannot be silenced.
    MutexLock lock(LogSilencerMutex());
    suppress = log_silencer_count > 0;
  }
  if (!suppress) log_handler(level_, filename_, line_, message_);
  if (level_ == LOGLEVEL_FATAL) port::Abort();
}

// Assignment binds more loosely than <<, so the whole chain of streamed values is appended before
// the record is finished.
void LogFinisher::operator=(LogMessage& other) { other.Finish(); }

// ---------------------------------------------------------------------------
// Closures and locks

FunctionClosure0::~FunctionClosure0() {}

void FunctionClosure0::Run() {
  // Read before the call, because the function may itself destroy a closure that is not
  // self-deleting, and no member may be touched after that.
  bool self_deleting = self_deleting_;
  function_();
  if (self_deleting) delete this;
}

// The platform lock is owned by this object and freed in the destructor.
Mutex::Mutex() : lock_(port::NewRecursiveLock()) {}
Mutex::~Mutex() { port::DeleteRecursiveLock(lock_); }
// The lock itself lives below the compiler's check, in the platform layer.
void Mutex::Lock() KELVANE_NO_THREAD_SAFETY_ANALYSIS {
  port::AcquireLock(lock_);
}
void Mutex::Unlock() KELVANE_NO_THREAD_SAFETY_ANALYSIS {
  port::ReleaseLock(lock_);
}

}  // namespace internal

LogHandler* SetLogHandler(LogHandler* new_handler) {
  LogHandler* old = internal::log_handler;
  // Turns the internal placeholder back into null, so that passing the result to a later call
  // restores the silent state.
  if (old == &internal::NullLogHandler) old = nullptr;
  internal::log_handler =
      new_handler != nullptr ? new_handler : &internal::NullLogHandler;
  return old;
}

LogSilencer::LogSilencer() {
  internal::MutexLock lock(internal::LogSilencerMutex());
  // A count rather than a flag lets silencers nest and overlap between threads; output returns
  // when the last one is gone.
  ++internal::log_silencer_count;
}

LogSilencer::~LogSilencer() {
  internal::MutexLock lock(internal::LogSilencerMutex());
  --internal::log_silencer_count;
}

Closure::~Closure() {}

void DoNothing() {}

}  // namespace kelvane
}  // namespace zentara
