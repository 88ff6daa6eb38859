/*
 * Checks log records, fatal paths, version functions, locks and closures. The log handler is
 * process-wide, so tests that replace it put the old one back, and the LogTest fixture does so
 * around each of its tests while collecting records in a vector. Statements that must abort run in
 * death tests, where a changed handler stays in the child process and only its stderr text can be
 * examined. Lock tests use a second thread and an atomic flag to see when a mutex becomes free.
 */
#include "zentara/kelvane/stubs/common.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zentara {
namespace kelvane {
namespace {

using internal::LogFinisher;
using internal::LogMessage;

// ---------------------------------------------------------------------------
// Log records and handlers

struct Record {
  LogLevel level;
  std::string filename;
  int line;
  std::string message;
};

// Points at the running fixture's vector. CaptureRecord follows it without a null test, so no
// record may reach that handler outside a LogTest.
std::vector<Record>* captured_records = nullptr;

// A handler is a plain function pointer and cannot carry the fixture, which is why it finds its
// target through a global.
void CaptureRecord(LogLevel level, const char* filename, int line,
                   const std::string& message) {
  captured_records->push_back({level, filename, line, message});
}

// Routes records into records_ for the duration of a test.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The target is set before the handler is installed, and TearDown undoes this in reverse, so
    // the handler is not installed while the pointer is null.
    captured_records = &records_;
    previous_handler_ = SetLogHandler(&CaptureRecord);
  }
  void TearDown() override {
    SetLogHandler(previous_handler_);
    captured_records = nullptr;
  }

  std::vector<Record> records_;
  LogHandler* previous_handler_ = nullptr;
};

TEST_F(LogTest, StreamedValuesAreAppended) {
  // Records are built by hand instead of through the macro so that the file name and line are
  // fixed. Values join without separators: a, b, -5, 7 and c give "ab-57c".
  LogFinisher() = LogMessage(LOGLEVEL_WARNING, "x", 12)
                  << "a" << 'b' << -5 << 7u << std::string("c");
  // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
  // Subtraction binds tighter than <<, so it is streamed as one value.
  LogFinisher() = LogMessage(LOGLEVEL_INFO, "y", 3)
                  << 1.5 << ' ' << 0.1 << ' ' << -2147483647 - 1 << ' '
                  << 4294967295u;
  LogFinisher() = LogMessage(LOGLEVEL_ERROR, "z", 4)
                  << -9223372036854775807LL - 1 << ' '
                  << 18446744073709551615ULL;
  ASSERT_EQ(3u, records_.size());
  EXPECT_EQ("ab-57c", records_[0].message);
  EXPECT_EQ(LOGLEVEL_WARNING, records_[0].level);
  EXPECT_EQ("x", records_[0].filename);
  EXPECT_EQ(12, records_[0].line);
  EXPECT_EQ("1.5 0.1 -2147483648 4294967295", records_[1].message);
  EXPECT_EQ("-9223372036854775808 18446744073709551615", records_[2].message);
}

TEST_F(LogTest, CopiedRecordCarriesAllFields) {
  LogMessage original(LOGLEVEL_ERROR, "copied.cc", 77);
  original << "text";
  LogMessage copy(original);
  copy << " more";
  // Only the copy is finished, so one record arrives and the original, still holding "text", emits
  // nothing.
  LogFinisher() = copy;
  ASSERT_EQ(1u, records_.size());
  EXPECT_EQ(LOGLEVEL_ERROR, records_[0].level);
  EXPECT_EQ("copied.cc", records_[0].filename);
  EXPECT_EQ(77, records_[0].line);
  EXPECT_EQ("text more", records_[0].message);
}

TEST_F(LogTest, UnfinishedRecordEmitsNothing) {
  { LogMessage(LOGLEVEL_ERROR, "f", 1) << "never finished"; }
  EXPECT_TRUE(records_.empty());
}

TEST_F(LogTest, MacroRecordsCallSite) {
  // The + 1 refers to the very next line, so the KELVANE_LOG statement has to stay directly below.
  const int line = __LINE__ + 1;
  KELVANE_LOG(ERROR) << "value " << 42;
  KELVANE_LOG_IF(WARNING, false) << "skipped";
  KELVANE_LOG_IF(WARNING, true) << "taken";
  ASSERT_EQ(2u, records_.size());
  EXPECT_EQ(LOGLEVEL_ERROR, records_[0].level);
  // SourceName cuts the path after "zentara/kelvane/", which leaves the same name wherever the
  // source tree is built.
  EXPECT_EQ("stubs/common_test.cc", records_[0].filename);
  EXPECT_EQ(line, records_[0].line);
  EXPECT_EQ("value 42", records_[0].message);
  EXPECT_EQ(LOGLEVEL_WARNING, records_[1].level);
  EXPECT_EQ("taken", records_[1].message);
}

TEST_F(LogTest, PassingCheckEvaluatesNothingElse) {
  int explanations = 0;
  auto explain = [&explanations]() {
    ++explanations;
    return "explanation";
  };
  // The macro expands to a conditional expression, and the streamed operands sit in the branch
  // taken only on failure. A passing check therefore never calls `explain`.
  KELVANE_CHECK(1 + 1 == 2) << explain();
  EXPECT_EQ(0, explanations);
  EXPECT_TRUE(records_.empty());
}

TEST_F(LogTest, SilencerDropsRecordsBelowFatalWhileAlive) {
  {
    LogSilencer outer;
    {
      LogSilencer inner;
      KELVANE_LOG(ERROR) << "silenced twice";
    }
    // The inner silencer is gone and the count has dropped from 2 to 1, which must still be enough
    // to silence.
    KELVANE_LOG(INFO) << "silenced";
    KELVANE_LOG(WARNING) << "silenced";
    KELVANE_LOG(ERROR) << "silenced";
  }
  EXPECT_TRUE(records_.empty());
  KELVANE_LOG(ERROR) << "heard";
  ASSERT_EQ(1u, records_.size());
  EXPECT_EQ("heard", records_[0].message);
}

TEST(DefaultLogHandlerTest, WritesOneLinePerRecordToStderr) {
  // FATAL is left out because it would abort the process; the death tests below cover its text.
  struct Case {
    LogLevel level;
    const char* expected;
  };
  const Case cases[] = {
      {LOGLEVEL_INFO, "libkelvane INFO x:12] hi\n"},
      {LOGLEVEL_WARNING, "libkelvane WARNING x:12] hi\n"},
      {LOGLEVEL_ERROR, "libkelvane ERROR x:12] hi\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    LogFinisher() = LogMessage(c.level, "x", 12) << "hi";
    EXPECT_EQ(c.expected, ::testing::internal::GetCapturedStderr());
  }
}

TEST(SetLogHandlerTest, ReturnsPreviousHandlerAndNullForNoOutput) {
  // The first call returns the default handler, which is kept so that it can be restored at the
  // end of the sequence.
  LogHandler* default_handler = SetLogHandler(nullptr);
  ASSERT_NE(nullptr, default_handler);
  // Output is already off, so the previous handler is reported as null and not as the internal
  // function that stands for it.
  EXPECT_EQ(nullptr, SetLogHandler(nullptr));
  EXPECT_EQ(nullptr, SetLogHandler(&CaptureRecord));
  // Puts the default handler back for the tests that follow, while checking that CaptureRecord is
  // returned as installed.
  EXPECT_EQ(&CaptureRecord, SetLogHandler(default_handler));

  // What the first call returned is the handler that writes to stderr.
  ::testing::internal::CaptureStderr();
  default_handler(LOGLEVEL_WARNING, "file.cc", 9, "direct");
  EXPECT_EQ("libkelvane WARNING file.cc:9] direct\n",
            ::testing::internal::GetCapturedStderr());
}

TEST(SetLogHandlerTest, NullHandlerPrintsNothing) {
  LogHandler* previous = SetLogHandler(nullptr);
  ::testing::internal::CaptureStderr();
  KELVANE_LOG(ERROR) << "into the void";
  const std::string printed = ::testing::internal::GetCapturedStderr();
  // Restored before the expectation, so that the handler is back in place whatever the comparison
  // finds.
  SetLogHandler(previous);
  EXPECT_EQ("", printed);
}

// ---------------------------------------------------------------------------
// Fatal records and checks. Each death test runs its statement in a child
// process; on Windows gtest starts the child as a new process of this program,
// which works under Wine as well.

// Writes the record so that a death test can see the handler ran.
void ReportingHandler(LogLevel level, const char*, int,
                      const std::string& message) {
  // The level is printed as a number, so FATAL appears as 3 in the expected text.
  std::fprintf(stderr, "handler saw level %d: %s\n", static_cast<int>(level),
               message.c_str());
  std::fflush(stderr);
}

TEST(FatalDeathTest, FatalRecordIsPrintedThenAborts) {
  // The pattern needs to match only part of the output, and its .* skips over the line number.
  EXPECT_DEATH(KELVANE_LOG(FATAL) << "the end " << 1,
               "libkelvane FATAL stubs/common_test.cc:.* the end 1");
}

TEST(FatalDeathTest, FatalRecordReachesHandlerEvenWhenSilenced) {
  // The handler and the silencer are set up inside the statement, so they exist only in the child
  // and need no restoring here.
  EXPECT_DEATH(
      {
        SetLogHandler(&ReportingHandler);
        LogSilencer silencer;
        KELVANE_LOG(FATAL) << "loud";
      },
      "handler saw level 3: loud");
}

TEST(FatalDeathTest, FatalRecordAbortsWithNullHandler) {
  // Any output is accepted: the C runtime may report the abort itself.
  EXPECT_DEATH(
      {
        SetLogHandler(nullptr);
        KELVANE_LOG(FATAL) << "unseen";
      },
      "");
}

TEST(FatalDeathTest, FailedCheckNamesConditionAsWritten) {
  const bool ready = false;
  EXPECT_DEATH(KELVANE_CHECK(ready) << "explained",
               "libkelvane FATAL stubs/common_test.cc:.* "
               "CHECK failed: ready: explained");
  const int count = -1;
  // Without an explanation the record still ends in ": ", because the macro streams that separator
  // together with the condition.
  EXPECT_DEATH(KELVANE_CHECK(count >= 0), "CHECK failed: count >= 0: ");
}

// ---------------------------------------------------------------------------
// Version

TEST(VersionStringTest, PrintsThreeGroupsWithoutPadding) {
  EXPECT_EQ("2.0.0", internal::VersionString(2000000));
  EXPECT_EQ("2.1.3", internal::VersionString(2001003));
  EXPECT_EQ("0.0.0", internal::VersionString(0));
  // 12345678 / 1000000 = 12, then 12345 % 1000 = 345, then 678.
  EXPECT_EQ("12.345.678", internal::VersionString(12345678));
  EXPECT_EQ("1.999.999", internal::VersionString(1999999));
}

TEST(VersionStringTest, LibraryVersionIsTheProjectVersion) {
  // Ties the numeric version to the project's version string, so changing one without the other
  // fails here.
  EXPECT_EQ(KELVANE_PROJECT_VERSION, internal::VersionString(KELVANE_VERSION));
  EXPECT_STREQ(KELVANE_PROJECT_VERSION, KELVANE_VERSION_STRING);
}

TEST(VerifyVersionTest, CompatibleVersionsReturn) {
  // Each pair is a header version and the oldest library version the caller accepts. Headers have
  // only a lower bound, so 2000001 and 3000000 pass although they are newer than the library.
  const int compatible[][2] = {
      {2000000, 2000000}, {2000001, 2000000}, {3000000, 1000000}, {2000000, 0}};
  for (const auto& versions : compatible) {
    internal::VerifyVersion(versions[0], versions[1], "caller.drune.cc");
  }
  SUCCEED() << "no compatible pair ended the process";
}

// The expected text of the FATAL record, compared whole by the handler in the
// child process: the texts are long and full of regex metacharacters.
const char* expected_fatal_text = nullptr;

void ComparingHandler(LogLevel level, const char*, int,
                      const std::string& message) {
  // Reports a match as one short fixed line that the death test can search for. A mismatch prints
  // the actual text, so a failure shows what differed.
  if (level == LOGLEVEL_FATAL && message == expected_fatal_text) {
    std::fprintf(stderr, "fatal text as expected\n");
  } else {
    std::fprintf(stderr, "unexpected record %d: %s\n", static_cast<int>(level),
                 message.c_str());
  }
  std::fflush(stderr);
}

TEST(VerifyVersionDeathTest, LibraryTooOld) {
  // The required 2000001 is above the installed 2000000, so the first check fires. The text spells
  // out the installed version and has to change along with KELVANE_VERSION.
  EXPECT_DEATH(
      {
        expected_fatal_text =
            "This program requires version 2.0.1 of the Kelvane runtime "
            "library, but the installed version is 2.0.0.  Please update your "
            "library.  If you compiled the program yourself, make sure that "
            "your headers are from the same version of Kelvane as your "
            "link-time library.  (Version verification failed in "
            "\"gen/new.drune.cc\".)";
        SetLogHandler(&ComparingHandler);
        internal::VerifyVersion(2000001, 2000001, "gen/new.drune.cc");
      },
      "fatal text as expected");
}

TEST(VerifyVersionDeathTest, HeadersTooOld) {
  // The required library version equals the installed one and passes, so only the header check can
  // fire, for 1999999 against a minimum of 2000000.
  EXPECT_DEATH(
      {
        expected_fatal_text =
            "This program was compiled against version 1.999.999 of the "
            "Kelvane runtime library, which is not compatible with the "
            "installed version (2.0.0).  Contact the program author for an "
            "update.  If you compiled the program yourself, make sure that "
            "your headers are from the same version of Kelvane as your "
            "link-time library.  (Version verification failed in "
            "\"gen/old.drune.cc\".)";
        SetLogHandler(&ComparingHandler);
        internal::VerifyVersion(1999999, 2000000, "gen/old.drune.cc");
      },
      "fatal text as expected");
}

// ---------------------------------------------------------------------------
// Locks

// Takes a mutex twice and checks that it stays held until released twice.
// The compiler's lock check rejects taking a held lock again, so this body
// is left unchecked.
void ExpectHolderMayLockAgain() KELVANE_NO_THREAD_SAFETY_ANALYSIS {
  internal::Mutex mutex;
  mutex.Lock();
  mutex.Lock();  // a lock that is not recursive hangs here
  mutex.AssertHeld();
  // Undoes one of the two Lock calls; the other still keeps every other thread out.
  mutex.Unlock();
  std::atomic<bool> acquired(false);
  std::thread other([&mutex, &acquired]() {
    internal::MutexLock inner(&mutex);
    acquired = true;
  });
  // Gives the other thread time to enter if it can. With a correct mutex the check below holds
  // however slowly that thread starts, so the delay cannot cause a false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(acquired) << "one Unlock released a mutex locked twice";
  // Must come before the join, since the other thread can finish only once the mutex is free.
  mutex.Unlock();
  other.join();
  EXPECT_TRUE(acquired);
}

TEST(MutexTest, HolderMayLockAgainAndUnlocksAsOften) {
  ExpectHolderMayLockAgain();
}

// Holds `mutex` through a Locker for a while and checks that another thread
// gets it only once the locker is gone.
template <typename Locker>
void ExpectLockerExcludesOtherThreads() {
  internal::Mutex mutex;
  std::atomic<bool> acquired(false);
  // Declared outside the block so that it can be joined after the locker is destroyed. Joining
  // while the locker still held the mutex would wait forever.
  std::thread other;
  {
    Locker lock(&mutex);
    other = std::thread([&mutex, &acquired]() {
      internal::MutexLock inner(&mutex);
      acquired = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(acquired) << "another thread entered a held mutex";
  }
  other.join();
  EXPECT_TRUE(acquired);
}

TEST(MutexTest, LockersExcludeOtherThreadsUntilDestroyed) {
  ExpectLockerExcludesOtherThreads<internal::MutexLock>();
  // With a non-null mutex this locker has to exclude other threads just as MutexLock does.
  ExpectLockerExcludesOtherThreads<internal::MutexLockMaybe>();
}

TEST(MutexTest, LockerOnNullMutexDoesNothing) {
  // Neither the constructor nor the destructor may follow the null pointer.
  { internal::MutexLockMaybe nothing(nullptr); }
  SUCCEED() << "a locker on a null mutex was made and destroyed";
}

// ---------------------------------------------------------------------------
// Closures

int closure_runs = 0;
// The closure takes a bare function pointer, so the count lives in a global that each test using
// it sets to 0 first.
void CountRun() { ++closure_runs; }

// Counts its own destruction, which a self-deleting closure must cause.
class TrackedClosure : public internal::FunctionClosure0 {
 public:
  TrackedClosure(bool self_deleting, int* destroyed)
      : FunctionClosure0(&CountRun, self_deleting), destroyed_(destroyed) {}
  // Writes through a pointer to the test's own variable, because the closure's members are gone by
  // the time the test looks.
  ~TrackedClosure() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(FunctionClosure0Test, SelfDeletingClosureFreesItselfAfterRun) {
  closure_runs = 0;
  int destroyed = 0;
  // Has to be on the heap, since Run ends in `delete this`. The test neither deletes nor uses the
  // pointer after that call.
  Closure* closure = new TrackedClosure(true, &destroyed);
  closure->Run();
  EXPECT_EQ(1, closure_runs);
  EXPECT_EQ(1, destroyed);
}

TEST(FunctionClosure0Test, OrdinaryClosureRunsAnyNumberOfTimes) {
  closure_runs = 0;
  int destroyed = 0;
  {
    TrackedClosure closure(false, &destroyed);
    closure.Run();
    closure.Run();
    closure.Run();
    EXPECT_EQ(3, closure_runs);
    // Three runs must leave the closure alive; its destructor runs only when the enclosing block
    // ends, which raises the count to 1.
    EXPECT_EQ(0, destroyed);
  }
  EXPECT_EQ(1, destroyed);

  internal::FunctionClosure0 nothing(&DoNothing, false);
  // Run twice to show that DoNothing is a valid target for a closure that is used again.
  nothing.Run();
  nothing.Run();
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
