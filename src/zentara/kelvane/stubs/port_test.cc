#include "zentara/kelvane/stubs/port_internal.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#if !defined(_WIN32)
#  include <pthread.h>
#  include <unistd.h>

#  include <chrono>
#  include <csignal>
#  include <thread>
#endif

#include <gtest/gtest.h>

namespace zentara {
namespace kelvane {
namespace internal {
namespace port {
namespace {

// Bytes that text-mode I/O on Windows would alter: CR LF pairs, a lone LF,
// Ctrl-Z (end of file in text mode) and a NUL.
const std::string& BinaryContent() {
  static const std::string content(
      "line one\r\nline two\n\x1a after ctrl-z\0end", 37);
  return content;
}

// Writes BinaryContent() to a fresh file in the working directory and removes
// it afterwards.
class PortFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::string("port_test_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() +
            ".bin";
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(BinaryContent().data(),
              static_cast<std::streamsize>(BinaryContent().size()));
    ASSERT_TRUE(out.good()) << "could not create " << path_;
  }
  void TearDown() override { std::remove(path_.c_str()); }

  std::string path_;
};

TEST_F(PortFileTest, ReadsTheFileByteForByte) {
  EXPECT_TRUE(FileExists(path_.c_str()));
  const int fd = OpenForReading(path_.c_str());
  ASSERT_GE(fd, 0) << ErrorText(LastError());

  // Small reads, so that the content arrives in several pieces.
  std::string content;
  char buffer[5];
  int count;
  while ((count = ReadDescriptor(fd, buffer, sizeof(buffer))) > 0) {
    content.append(buffer, count);
  }
  EXPECT_EQ(0, count) << "end of file is a read of zero bytes";
  EXPECT_EQ(BinaryContent(), content);
  EXPECT_EQ(0, CloseDescriptor(fd));
}

// Seeking goes to absolute offsets, back and forth and past the end (where
// reads find the end of the file); a negative offset is refused.
TEST_F(PortFileTest, SeeksToAbsoluteOffsets) {
  const int fd = OpenForReading(path_.c_str());
  ASSERT_GE(fd, 0) << ErrorText(LastError());
  char buffer[8];
  for (int offset : {20, 2, 0, 36}) {
    SCOPED_TRACE(offset);
    ASSERT_TRUE(SeekDescriptor(fd, offset));
    ASSERT_EQ(1, ReadDescriptor(fd, buffer, 1));
    EXPECT_EQ(BinaryContent()[offset], buffer[0]);
  }
  ASSERT_TRUE(SeekDescriptor(fd, 1000));
  EXPECT_EQ(0, ReadDescriptor(fd, buffer, sizeof(buffer)));
  EXPECT_FALSE(SeekDescriptor(fd, -1));
  EXPECT_EQ(0, CloseDescriptor(fd));
}

TEST_F(PortFileTest, DescriptorOpenForReadingRefusesWrites) {
  const int fd = OpenForReading(path_.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_LT(WriteDescriptor(fd, "x", 1), 0);
  EXPECT_EQ(EBADF, LastError());
  EXPECT_EQ(0, CloseDescriptor(fd));
}

// Only a regular file counts: not a directory, not a missing path.
TEST_F(PortFileTest, TellsARegularFile) {
  EXPECT_TRUE(IsRegularFile(path_.c_str()));
  EXPECT_FALSE(IsRegularFile("."));
  EXPECT_FALSE(IsRegularFile("port_test_this_file_does_not_exist.bin"));
}

// Every spelling of one file resolves to the same absolute path, and a part
// that does not exist is kept as written after the part that does.
TEST_F(PortFileTest, ResolvesEverySpellingOfAPath) {
  std::string plain, dotted, missing;
  ASSERT_TRUE(ResolvePath(path_, &plain));
  ASSERT_TRUE(ResolvePath("./" + path_, &dotted));
  EXPECT_EQ(plain, dotted);
  EXPECT_NE(path_, plain) << "the resolved path is absolute";
  EXPECT_EQ(path_, plain.substr(plain.size() - path_.size()));
  ASSERT_TRUE(ResolvePath("no_such_dir/../no_such_file", &missing));
  EXPECT_EQ("no_such_file", missing.substr(missing.size() - 12));
}

TEST(PortTest, MissingFile) {
  const char* path = "port_test_this_file_does_not_exist.bin";
  EXPECT_FALSE(FileExists(path));
  errno = 0;
  EXPECT_EQ(-1, OpenForReading(path));
  EXPECT_EQ(ENOENT, LastError());
  EXPECT_EQ("No such file or directory", ErrorText(LastError()));
}

TEST_F(PortFileTest, ClosedDescriptorCannotBeUsedAgain) {
  const int fd = OpenForReading(path_.c_str());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, CloseDescriptor(fd));

  char buffer[4];
  errno = 0;
  EXPECT_LT(ReadDescriptor(fd, buffer, sizeof(buffer)), 0);
  EXPECT_EQ(EBADF, LastError());
  errno = 0;
  EXPECT_EQ(-1, CloseDescriptor(fd));
  EXPECT_EQ(EBADF, LastError());
  EXPECT_FALSE(ErrorText(EBADF).empty());
}

TEST(PortTest, CloseOfInvalidDescriptorFails) {
  errno = 0;
  EXPECT_EQ(-1, CloseDescriptor(-1));
  EXPECT_EQ(EBADF, LastError());
}

#if !defined(_WIN32)
// Signals interrupt only POSIX reads; the Windows C runtime never fails a
// descriptor call with EINTR, so there is nothing to retry there.
void IgnoreSignal(int) {}

TEST(PortTest, ReadIsRetriedWhenASignalInterruptsIt) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  // Without SA_RESTART a blocked read() returns -1 with EINTR.
  struct sigaction action = {};
  action.sa_handler = &IgnoreSignal;
  struct sigaction previous = {};
  ASSERT_EQ(0, sigaction(SIGUSR1, &action, &previous));

  // Several signals, so that at least one arrives while the read is blocked.
  const pthread_t reader = pthread_self();
  std::thread interrupter([reader, &fds]() {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pthread_kill(reader, SIGUSR1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(1, write(fds[1], "x", 1));
  });
  char byte = 0;
  EXPECT_EQ(1, ReadDescriptor(fds[0], &byte, 1)) << ErrorText(LastError());
  EXPECT_EQ('x', byte);
  interrupter.join();

  sigaction(SIGUSR1, &previous, nullptr);
  close(fds[0]);
  close(fds[1]);
}
#endif

TEST(PortDeathTest, AbortEndsTheProcess) {
  // Any output is accepted: the C runtime may report the abort itself.
  EXPECT_DEATH(Abort(), "");
}

}  // namespace
}  // namespace port
}  // namespace internal
}  // namespace kelvane
}  // namespace zentara
