/*
 * Checks the streams that lend out their own buffers, over arrays, strings, copying sources and
 * sinks, iostreams, other streams and file descriptors. The common cycle is Next() to borrow a
 * buffer, BackUp() to return its unused tail and Skip() to move on, with ByteCount() agreeing with
 * the bytes really consumed. ReadAll() and WriteAll() run that cycle to its end, while
 * StringSource, StringSink and TempFile sit at the far side so that a test can cause short reads
 * or failures and inspect what arrived. Streams that buffer their output may deliver the last
 * bytes only when flushed, closed or destroyed, so checks on the destination often follow an inner
 * scope. Misuse is tested by expecting the process to die, and errors that are merely logged are
 * caught by ScopedErrorCapture through a global log handler.
 */
#include "zentara/kelvane/io/zero_copy_stream_impl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// The library's streams take descriptors; the tests open them through the
// operating system themselves.
#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#  include <sys/stat.h>
#else
#  include <fcntl.h>
#  include <unistd.h>
#endif

namespace zentara {
namespace kelvane {
namespace io {
namespace {

// Reads everything left in `input` into a string.
std::string ReadAll(ZeroCopyInputStream* input) {
  std::string result;
  const void* data;
  int size;
  // Only a false Next() ends the loop; a buffer of size 0 appends nothing and reading goes on. An
  // error ends it just as the end of input does, so a test that must tell them apart has to ask
  // the stream afterwards.
  while (input->Next(&data, &size)) {
    result.append(static_cast<const char*>(data), size);
  }
  return result;
}

// The sizes of the buffers `input` hands out until its end.
std::vector<int> BlockSizes(ZeroCopyInputStream* input) {
  std::vector<int> sizes;
  const void* data;
  int size;
  while (input->Next(&data, &size)) sizes.push_back(size);
  return sizes;
}

// Writes `text` through `output`, backing up the unused part of the last
// buffer.
bool WriteAll(ZeroCopyOutputStream* output, const std::string& text) {
  size_t written = 0;
  void* data;
  int size;
  // Empty text returns true without a single Next().
  while (written < text.size()) {
    // Bytes copied in earlier rounds stay in the stream, so a false result does not mean that
    // nothing was written.
    if (!output->Next(&data, &size)) return false;
    const size_t chunk = std::min(text.size() - written, size_t(size));
    std::memcpy(data, text.data() + written, chunk);
    written += chunk;
    // Without this the stream would count and deliver the unwritten tail. With 4-byte buffers,
    // "abcdefg" copies 4 and then 3 bytes and returns 1. A short chunk means the text is used up,
    // so BackUp() happens at most once, after the last Next().
    if (chunk < size_t(size)) output->BackUp(size - static_cast<int>(chunk));
  }
  return true;
}

// Collects the texts of ERROR records emitted during its lifetime.
std::vector<std::string>* captured_errors = nullptr;

// The handler signature has no context argument, so the records reach their vector through the
// global pointer, which must be set for as long as this handler is installed. Levels other than
// ERROR are dropped, not passed to the previous handler.
void CaptureError(LogLevel level, const char*, int, const std::string& text) {
  if (level == LOGLEVEL_ERROR) captured_errors->push_back(text);
}

// Redirects log records for one scope. Only one instance may live at a time: the destructor resets
// the shared pointer to null, so an enclosing instance would be left with its handler installed
// and nowhere to store a record.
class ScopedErrorCapture {
 public:
  ScopedErrorCapture() {
    // Set before the handler is installed, so that no record can arrive while the pointer is still
    // null; the destructor undoes the two steps in the opposite order for the same reason.
    captured_errors = &errors_;
    old_handler_ = SetLogHandler(&CaptureError);
  }
  ~ScopedErrorCapture() {
    SetLogHandler(old_handler_);
    captured_errors = nullptr;
  }
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  std::vector<std::string> errors_;
  // The handler that was active before, put back by the destructor.
  LogHandler* old_handler_;
};

// ---------------------------------------------------------------------------
// ArrayInputStream / ArrayOutputStream

TEST(ArrayInputStreamTest, HandsOutBlocksAndBackedUpBytes) {
  const char data[] = "0123456789";
  ArrayInputStream input(data, 10, 4);
  const void* buffer;
  int size;
  ASSERT_TRUE(input.Next(&buffer, &size));
  EXPECT_EQ(4, size);
  // Comparing addresses, not contents, proves that the buffer is the caller's array and not a
  // copy.
  EXPECT_EQ(data, buffer);
  ASSERT_TRUE(input.Next(&buffer, &size));
  EXPECT_EQ(4, size);
  ASSERT_TRUE(input.Next(&buffer, &size));
  EXPECT_EQ(2, size);
  EXPECT_EQ(data + 8, buffer);
  EXPECT_EQ(10, input.ByteCount());

  // The returned byte comes back as a block of its own: the count drops from 10 to 9, and the next
  // block has size 1 at data + 9.
  input.BackUp(1);
  EXPECT_EQ(9, input.ByteCount());
  ASSERT_TRUE(input.Next(&buffer, &size));
  EXPECT_EQ(1, size);
  EXPECT_EQ(data + 9, buffer);
  EXPECT_FALSE(input.Next(&buffer, &size));
  EXPECT_EQ(10, input.ByteCount());
}

TEST(ArrayInputStreamTest, BlockSizeZeroOrLessMeansWholeArray) {
  const char data[] = "0123456789";
  for (int block_size : {0, -1}) {
    ArrayInputStream input(data, 10, block_size);
    EXPECT_EQ(std::vector<int>({10}), BlockSizes(&input));
  }
  // An array of length 0 fails on the first Next() instead of handing out one empty block.
  ArrayInputStream empty(data, 0);
  const void* buffer;
  int size;
  EXPECT_FALSE(empty.Next(&buffer, &size));
}

TEST(ArrayInputStreamTest, SkipWithinAndPastTheEnd) {
  const char data[] = "0123456789";
  ArrayInputStream input(data, 10, 4);
  EXPECT_TRUE(input.Skip(3));
  EXPECT_TRUE(input.Skip(0));
  EXPECT_EQ("3456789", ReadAll(&input));

  ArrayInputStream past(data, 10);
  EXPECT_TRUE(past.Skip(7));
  // Only 3 bytes are left after the first skip. The call fails but still moves to the end, which
  // is why the count becomes 10 and does not stay at 7.
  EXPECT_FALSE(past.Skip(4));
  EXPECT_EQ(10, past.ByteCount());
}

// Skipping exactly to the end succeeds; one byte more fails at the end.
TEST(ArrayInputStreamTest, SkipExactlyToTheEnd) {
  struct Case {
    int count;
    bool ok;
    const char* rest;
  };
  const Case kCases[] = {{9, true, "9"}, {10, true, ""}, {11, false, ""}};
  const char data[] = "0123456789";
  for (const Case& c : kCases) {
    // With blocks of 4 the skip has to cross block borders: 9 bytes are two whole blocks and one
    // byte of the third.
    for (int block_size : {-1, 4}) {
      SCOPED_TRACE(::testing::Message() << c.count << ", block " << block_size);
      ArrayInputStream input(data, 10, block_size);
      EXPECT_EQ(c.ok, input.Skip(c.count));
      // A skip of 11 fails and is counted only up to the array's 10 bytes.
      EXPECT_EQ(std::min(c.count, 10), input.ByteCount());
      EXPECT_EQ(c.rest, ReadAll(&input));
    }
  }
}

TEST(ArrayOutputStreamTest, FillsTheArrayInBlocksThenFails) {
  char data[10] = {};
  ArrayOutputStream output(data, 10, 4);
  EXPECT_TRUE(WriteAll(&output, "abcdefg"));
  EXPECT_EQ(7, output.ByteCount());
  // Fills exactly the 3 bytes that the first write left free, so the next write finds no room at
  // all.
  EXPECT_TRUE(WriteAll(&output, "hij"));
  EXPECT_EQ("abcdefghij", std::string(data, 10));
  EXPECT_FALSE(WriteAll(&output, "k"));
  EXPECT_EQ(10, output.ByteCount());
}

// EXPECT_DEATH runs its statement in a child process and matches the pattern against what that
// prints to standard error. Each statement therefore builds its own stream, and nothing it stores
// in the outer variables is seen by the next one.
TEST(ArrayStreamDeathTest, BackUpMisuseIsFatal) {
  const char data[] = "0123456789";
  const void* in_buffer;
  void* out_buffer;
  int size;
  // One Next() allows one BackUp(): the first call resets last_returned_size_, so the second is
  // refused although 3 bytes of the block would remain.
  EXPECT_DEATH(
      {
        ArrayInputStream input(data, 10, 4);
        input.Next(&in_buffer, &size);
        input.BackUp(1);
        input.BackUp(1);
      },
      "CHECK failed: last_returned_size_ > 0: BackUp\\(\\) can only be called "
      "after a successful Next\\(\\)\\.");
  // Skip() also ends the right to back up, so even a count of 0 is fatal here.
  EXPECT_DEATH(
      {
        ArrayInputStream input(data, 10, 4);
        input.Skip(1);
        input.BackUp(0);
      },
      "CHECK failed: last_returned_size_ > 0: ");
  // The block held 4 bytes, so returning 5 would reach in front of it.
  EXPECT_DEATH(
      {
        ArrayInputStream input(data, 10, 4);
        input.Next(&in_buffer, &size);
        input.BackUp(5);
      },
      "CHECK failed: count <= last_returned_size_: ");
  EXPECT_DEATH(
      {
        ArrayInputStream input(data, 10, 4);
        input.Next(&in_buffer, &size);
        input.BackUp(-1);
      },
      "CHECK failed: count >= 0: ");
  EXPECT_DEATH(
      {
        ArrayInputStream input(data, 10, 4);
        input.Skip(-1);
      },
      "CHECK failed: count >= 0: ");
  char out[4];
  EXPECT_DEATH(
      {
        ArrayOutputStream output(out, 4);
        output.Next(&out_buffer, &size);
        output.BackUp(1);
        output.BackUp(1);
      },
      "CHECK failed: last_returned_size_ > 0: ");
  EXPECT_DEATH(
      {
        ArrayOutputStream output(out, 4);
        output.Next(&out_buffer, &size);
        output.BackUp(5);
      },
      "CHECK failed: count <= last_returned_size_: ");
}

// ---------------------------------------------------------------------------
// StringOutputStream

TEST(StringOutputStreamTest, NextHandsOutSpareCapacityOrDoubles) {
  std::string target;
  target.reserve(40);
  target = "abc";
  // Read back instead of assuming 40, since reserve() may allocate more than it was asked for.
  const size_t capacity = target.capacity();
  StringOutputStream output(&target);
  void* data;
  int size;
  ASSERT_TRUE(output.Next(&data, &size));
  // The string is enlarged to its full capacity and the part after "abc" is lent out. With a
  // capacity of 40 that is 37 bytes, starting at index 3.
  EXPECT_EQ(static_cast<int>(capacity - 3), size);
  EXPECT_EQ(&target[3], data);
  EXPECT_EQ(capacity, target.size());

  // Full: the string doubles.
  const size_t full = target.size();
  ASSERT_TRUE(output.Next(&data, &size));
  // No spare room is left, so the buffer is as large as the old contents: a full string of 40
  // would lend 40 more and grow to 80.
  EXPECT_EQ(static_cast<int>(full), size);
  EXPECT_EQ(2 * full, target.size());

  std::string hundred(100, 'x');
  hundred.shrink_to_fit();
  // shrink_to_fit() is only a request, so the exact numbers are checked just when the library
  // granted it.
  if (hundred.capacity() == 100) {
    StringOutputStream grow(&hundred);
    ASSERT_TRUE(grow.Next(&data, &size));
    EXPECT_EQ(100, size);
    EXPECT_EQ(200u, hundred.size());
  }
}

TEST(StringOutputStreamTest, GrowsAtLeastToTheMinimumSize) {
  std::string target;
  target.resize(target.capacity());  // empty spare room, as full as it gets
  const size_t start = target.size();
  StringOutputStream output(&target);
  void* data;
  int size;
  ASSERT_TRUE(output.Next(&data, &size));
  // Doubling alone is not enough for a short string, and for one of size 0 it would never grow;
  // kMinimumSize is the lower bound. The start size depends on the library's small-string
  // capacity, hence the computed expectation.
  EXPECT_EQ(std::max<size_t>(2 * start, StringOutputStream::kMinimumSize),
            target.size());
}

TEST(StringOutputStreamTest, HoldsExactlyTheBytesWrittenAfterBackUp) {
  std::string target = "prefix:";
  StringOutputStream output(&target);
  const std::string text(1000, 'z');
  ASSERT_TRUE(WriteAll(&output, text));
  // Next() leaves the string longer than the text, and it is the BackUp() inside WriteAll() that
  // cuts it back to the bytes written.
  EXPECT_EQ("prefix:" + text, target);
  // The count includes what the string held before the stream was attached: 7 bytes of prefix and
  // 1000 written give 1007.
  EXPECT_EQ(static_cast<int64>(target.size()), output.ByteCount());
}

TEST(StringOutputStreamDeathTest, BackUpChecks) {
  std::string target;
  EXPECT_DEATH(
      {
        StringOutputStream output(&target);
        output.BackUp(-1);
      },
      "CHECK failed: count >= 0: ");
  // The bound is the size of the whole string, not of the last buffer. The target is empty, so 1
  // is already too much, with or without a Next().
  EXPECT_DEATH(
      {
        StringOutputStream output(&target);
        output.BackUp(1);
      },
      "CHECK failed: count <= target_->size\\(\\): ");
}

// ---------------------------------------------------------------------------
// Copying adaptors

// A copying source over a string that can run dry (and be refilled) or fail.
class StringSource : public CopyingInputStream {
 public:
  // max_read caps what a single Read() returns, to imitate a source that gives less than it was
  // asked for. The default is so large that it has no effect in these tests.
  explicit StringSource(const std::string& data, int max_read = 1 << 30)
      : data_(data), max_read_(max_read) {}
  ~StringSource() override {
    // The flag belongs to the test and must outlive this object.
    if (destroyed_ != nullptr) *destroyed_ = true;
  }

  // Returns the number of bytes copied, 0 when the data has run dry and -1 after Fail(). Running
  // dry is not final, as Append() lets a later call succeed.
  int Read(void* buffer, int size) override {
    // Counted before the failure check, so that refused reads show up too and a test can prove
    // that no further read was attempted.
    ++reads_;
    if (fail_) return -1;
    // The smallest of the request, the cap and the rest of the data. position_ never passes the
    // end, so the unsigned subtraction cannot wrap, and the result fits an int because it is at
    // most size.
    const int n = static_cast<int>(std::min<size_t>(
        {size_t(size), size_t(max_read_), data_.size() - position_}));
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return n;
  }

  void Append(const std::string& more) { data_ += more; }
  void Fail() { fail_ = true; }
  int reads() const { return reads_; }
  void NotifyDestruction(bool* destroyed) { destroyed_ = destroyed; }

 private:
  std::string data_;
  const int max_read_;
  size_t position_ = 0;
  bool fail_ = false;
  int reads_ = 0;
  bool* destroyed_ = nullptr;
};

// A copying sink into a string that can be made to refuse writes.
class StringSink : public CopyingOutputStream {
 public:
  ~StringSink() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
  }
  bool Write(const void* buffer, int size) override {
    // Counts refused writes as well as accepted ones.
    ++writes_;
    // A refused write stores nothing, so data() holds only what was accepted.
    if (fail_) return false;
    data_.append(static_cast<const char*>(buffer), size);
    return true;
  }
  void Fail() { fail_ = true; }
  const std::string& data() const { return data_; }
  int writes() const { return writes_; }
  void NotifyDestruction(bool* destroyed) { destroyed_ = destroyed; }

 private:
  std::string data_;
  bool fail_ = false;
  int writes_ = 0;
  bool* destroyed_ = nullptr;
};

TEST(CopyingInputStreamAdaptorTest, ReadsBlocksAndReturnsBackedUpBytes) {
  StringSource source("0123456789");
  CopyingInputStreamAdaptor input(&source, 4);
  const void* data;
  int size;
  ASSERT_TRUE(input.Next(&data, &size));
  EXPECT_EQ("0123", std::string(static_cast<const char*>(data), size));
  input.BackUp(1);
  EXPECT_EQ(3, input.ByteCount());
  // Only the backed-up byte is handed out; the buffer is not topped up from the source in the same
  // call.
  ASSERT_TRUE(input.Next(&data, &size));
  EXPECT_EQ("3", std::string(static_cast<const char*>(data), size));
  EXPECT_EQ("456789", ReadAll(&input));
  EXPECT_EQ(10, input.ByteCount());
}

TEST(CopyingInputStreamAdaptorTest, SkipUsesBackedUpBytesThenTheSource) {
  std::string data(10000, '\0');
  // The pattern repeats every 251 bytes, which divides neither the block size of 100 nor the read
  // cap of 1000, so a position that is off by a block or a read shows up as wrong contents.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  StringSource source(data, 1000);
  CopyingInputStreamAdaptor input(&source, 100);
  EXPECT_TRUE(input.Skip(5000));
  EXPECT_EQ(5000, input.ByteCount());
  const void* buffer;
  int size;
  ASSERT_TRUE(input.Next(&buffer, &size));
  EXPECT_EQ(data.substr(5000, 100),
            std::string(static_cast<const char*>(buffer), size));

  // The position goes from 5100 back to 5070, and the skip below moves it to 5090. That leaves the
  // last 10 bytes of the old block for the next Next().
  input.BackUp(30);
  EXPECT_TRUE(input.Skip(20));  // entirely from the backed-up bytes
  ASSERT_TRUE(input.Next(&buffer, &size));
  EXPECT_EQ(data.substr(5090, 10),
            std::string(static_cast<const char*>(buffer), size));

  // Only 4900 bytes remain after position 5100. They are consumed and counted although the skip
  // fails.
  EXPECT_FALSE(input.Skip(10000));
  EXPECT_EQ(10000, input.ByteCount());
}

TEST(CopyingInputStreamAdaptorTest, ReadErrorIsLatchedButEndOfInputIsNot) {
  StringSource source("abc");
  CopyingInputStreamAdaptor input(&source, 8);
  EXPECT_EQ("abc", ReadAll(&input));
  // The adaptor has already reported the end once, and must ask the source again on the next call.
  source.Append("def");
  EXPECT_EQ("def", ReadAll(&input));

  source.Fail();
  const void* data;
  int size;
  EXPECT_FALSE(input.Next(&data, &size));
  // Taken after the first failure, so that any additional Read() by the calls below would change
  // the number.
  const int reads = source.reads();
  EXPECT_FALSE(input.Next(&data, &size));
  EXPECT_FALSE(input.Skip(1));
  EXPECT_EQ(reads, source.reads()) << "a failed adaptor must not read again";
}

TEST(CopyingAdaptorTest, DeletesTheCopyingStreamOnlyWhenOwning) {
  bool destroyed = false;
  // On the heap because the second adaptor below deletes it; the first one must leave it alive, or
  // that adaptor would be given a dead source.
  StringSource* source = new StringSource("x");
  source->NotifyDestruction(&destroyed);
  { CopyingInputStreamAdaptor input(source); }
  EXPECT_FALSE(destroyed);
  {
    CopyingInputStreamAdaptor input(source);
    input.SetOwnsCopyingStream(true);
  }
  EXPECT_TRUE(destroyed);

  destroyed = false;
  StringSink* sink = new StringSink;
  sink->NotifyDestruction(&destroyed);
  {
    CopyingOutputStreamAdaptor output(sink);
    output.SetOwnsCopyingStream(true);
    // These bytes are still in the adaptor's buffer when the scope ends. The destructor has to
    // write them before it deletes the sink, or it would call Write() on a destroyed object.
    EXPECT_TRUE(WriteAll(&output, "flushed before deletion"));
  }
  EXPECT_TRUE(destroyed);
}

TEST(CopyingInputStreamTest, DefaultSkipReadsInChunks) {
  StringSource source(std::string(10000, 'x'), 1 << 30);
  EXPECT_EQ(0, source.Skip(0));
  // Zero and negative counts return 0 without touching the source; the read count checked below
  // would otherwise exceed 2.
  EXPECT_EQ(0, source.Skip(-3));
  // Skipping is done by reading and discarding: 5000 bytes take one read of 4096 and one of 904.
  EXPECT_EQ(5000, source.Skip(5000));
  EXPECT_EQ(2, source.reads()) << "reads of at most 4096 bytes";
  // Only 5000 bytes are left, so the result is the shorter number actually skipped.
  EXPECT_EQ(5000, source.Skip(6000));
}

TEST(CopyingOutputStreamAdaptorTest, DestructionWritesAllButTheBackedUpTail) {
  StringSink sink;
  {
    CopyingOutputStreamAdaptor output(&sink, 4);
    void* data;
    int size;
    ASSERT_TRUE(output.Next(&data, &size));
    ASSERT_EQ(4, size);
    std::memcpy(data, "abcd", 4);
    ASSERT_TRUE(output.Next(&data, &size));
    ASSERT_EQ(4, size);
    std::memcpy(data, "efgh", 4);
    // Keeps "e" and returns "fgh", so the count is 4 + 1 = 5.
    output.BackUp(3);
    EXPECT_EQ(5, output.ByteCount());
    // The first block was written when the second Next() needed the buffer again. The "e" follows
    // only on destruction, so the complete result is checked after the scope.
    EXPECT_EQ("abcd", sink.data());
  }
  EXPECT_EQ("abcde", sink.data());
}

TEST(CopyingOutputStreamAdaptorTest, FlushWritesAndAnErrorIsLatched) {
  StringSink sink;
  CopyingOutputStreamAdaptor output(&sink, 4);
  ASSERT_TRUE(WriteAll(&output, "ab"));
  EXPECT_TRUE(output.Flush());
  EXPECT_EQ("ab", sink.data());
  EXPECT_TRUE(output.Flush());
  // The second Flush() found nothing buffered and did not call the sink.
  EXPECT_EQ(1, sink.writes()) << "an empty buffer is not written";

  ASSERT_TRUE(WriteAll(&output, "cd"));
  sink.Fail();
  EXPECT_FALSE(output.Flush());
  // "cd" had raised the count to 4. The failed flush takes it back to 2, the bytes the sink really
  // accepted.
  EXPECT_EQ(2, output.ByteCount()) << "the failed bytes are dropped";

  // The next buffer is handed out, but once it is full nothing more goes.
  void* data;
  int size;
  ASSERT_TRUE(output.Next(&data, &size));
  EXPECT_EQ(4, size);
  // The previous Next() needed no write because the buffer was empty. This one would have to
  // deliver those 4 bytes first, which the earlier failure rules out.
  EXPECT_FALSE(output.Next(&data, &size));
  EXPECT_FALSE(output.Flush());
  EXPECT_EQ("ab", sink.data());
}

TEST(CopyingAdaptorDeathTest, BackUpMisuseIsFatal) {
  const void* in_data;
  void* out_data;
  int size;
  // No buffer exists before the first Next(), so even a BackUp() of 0 is refused.
  EXPECT_DEATH(
      {
        StringSource source("0123456789");
        CopyingInputStreamAdaptor input(&source, 4);
        input.BackUp(0);
      },
      "CHECK failed: backup_bytes_ == 0 && buffer_.get\\(\\) != NULL:  "
      "BackUp\\(\\) can only be called after Next\\(\\)\\.");
  // After the first call backup_bytes_ is 1, and a second BackUp() is accepted only when it is 0.
  EXPECT_DEATH(
      {
        StringSource source("0123456789");
        CopyingInputStreamAdaptor input(&source, 4);
        input.Next(&in_data, &size);
        input.BackUp(1);
        input.BackUp(1);
      },
      "CHECK failed: backup_bytes_ == 0 && buffer_.get\\(\\) != NULL: ");
  EXPECT_DEATH(
      {
        StringSource source("0123456789");
        CopyingInputStreamAdaptor input(&source, 4);
        input.Next(&in_data, &size);
        input.BackUp(5);
      },
      "CHECK failed: count <= buffer_used_:  Can't back up over more bytes "
      "than were returned by the last call to Next\\(\\)\\.");
  EXPECT_DEATH(
      {
        StringSource source("0123456789");
        CopyingInputStreamAdaptor input(&source, 4);
        input.Next(&in_data, &size);
        input.BackUp(-1);
      },
      "CHECK failed: count >= 0:  Parameter to BackUp\\(\\) can't be "
      "negative\\.");
  EXPECT_DEATH(
      {
        StringSource source("0123456789");
        CopyingInputStreamAdaptor input(&source, 4);
        input.Skip(-1);
      },
      "CHECK failed: count >= 0: ");
  EXPECT_DEATH(
      {
        StringSink sink;
        CopyingOutputStreamAdaptor output(&sink, 4);
        output.BackUp(-1);
      },
      "CHECK failed: count >= 0: ");
  // Next() marks the whole buffer of 4 as used and the first BackUp() lowers that to 3. The
  // mismatch with buffer_size_ is how the second call is recognised.
  EXPECT_DEATH(
      {
        StringSink sink;
        CopyingOutputStreamAdaptor output(&sink, 4);
        output.Next(&out_data, &size);
        output.BackUp(1);
        output.BackUp(1);
      },
      "CHECK failed: buffer_used_ == buffer_size_:  BackUp\\(\\) can only "
      "be called after Next\\(\\)\\.");
  EXPECT_DEATH(
      {
        StringSink sink;
        CopyingOutputStreamAdaptor output(&sink, 4);
        output.Next(&out_data, &size);
        output.BackUp(5);
      },
      "CHECK failed: count <= buffer_used_:  Can't back up over more bytes "
      "than were returned by the last call to Next\\(\\)\\.");
}

// ---------------------------------------------------------------------------
// Standard iostreams

TEST(IstreamInputStreamTest, ReadsTheStreamAndKeepsReadingAfterEnd) {
  std::stringstream stream;
  stream << "hello, world";
  for (int block_size : {-1, 1, 5}) {
    // Reading to the end leaves the stream in a failed state, in which seekg() does nothing, so
    // the state has to be cleared before rewinding.
    stream.clear();
    stream.seekg(0);
    IstreamInputStream input(&stream, block_size);
    EXPECT_EQ("hello, world", ReadAll(&input));
    EXPECT_EQ(12, input.ByteCount());
  }
  // End of input is not an error: once the stream has more, it is read.
  IstreamInputStream input(&stream);
  // The last round of the loop left the read position at the end, so this new adaptor starts with
  // nothing to read.
  EXPECT_EQ("", ReadAll(&input));
  // Insertion also fails on a stream in a failed state. Once cleared, "more" is appended behind
  // the old text, exactly where the read position stands.
  stream.clear();
  stream << "more";
  EXPECT_EQ("more", ReadAll(&input));
}

TEST(IstreamInputStreamTest, FailedStreamIsAnErrorAndLatches) {
  std::stringstream stream("data");
  stream.setstate(std::ios::badbit);
  IstreamInputStream input(&stream);
  const void* data;
  int size;
  EXPECT_FALSE(input.Next(&data, &size));
  // The stream itself could deliver "data" again from here on; the adaptor still refuses because
  // it remembers the error.
  stream.clear();
  EXPECT_FALSE(input.Next(&data, &size));
}

// Skips first use the backed-up bytes, then read past the rest of the
// stream; a skip past the end reports it and counts what was there.
TEST(IstreamInputStreamTest, SkipsBackedUpBytesThenTheStream) {
  std::istringstream stream("0123456789");
  IstreamInputStream input(&stream, 4);
  const void* data;
  int size;
  ASSERT_TRUE(input.Next(&data, &size));
  // Of the 4 bytes read, 1 stays consumed, and the skip of 2 brings the count to 3.
  input.BackUp(3);
  EXPECT_TRUE(input.Skip(2));
  EXPECT_EQ(3, input.ByteCount());
  // Takes the last backed-up byte and then 3 from the stream: 1 + 3 gives position 7.
  EXPECT_TRUE(input.Skip(4));
  EXPECT_EQ(7, input.ByteCount());
  ASSERT_TRUE(input.Next(&data, &size));
  EXPECT_EQ("7", std::string(static_cast<const char*>(data), 1));
  // The size of this buffer is not asserted, so all but its first byte is returned, whatever it
  // was. The position is then 8, and a skip of 2 ends exactly at 10.
  input.BackUp(size - 1);
  EXPECT_TRUE(input.Skip(2));
  EXPECT_FALSE(input.Skip(1));
  EXPECT_EQ(10, input.ByteCount());
  EXPECT_FALSE(input.Next(&data, &size));
}

TEST(OstreamOutputStreamTest, WritesThroughTheBufferOnDestruction) {
  std::ostringstream stream;
  {
    OstreamOutputStream output(&stream, 3);
    // Ten bytes through a 3-byte buffer leave one byte in the last buffer, which reaches the
    // stream only when the adaptor is destroyed.
    EXPECT_TRUE(WriteAll(&output, "0123456789"));
    EXPECT_EQ(10, output.ByteCount());
  }
  EXPECT_EQ("0123456789", stream.str());
}

TEST(OstreamOutputStreamTest, FailedStreamRefusesTheFullBuffer) {
  std::ostringstream stream;
  stream.setstate(std::ios::failbit);
  OstreamOutputStream output(&stream, 4);
  void* data;
  int size;
  // Succeeds despite the failed stream because nothing has to be written yet; the second call must
  // deliver the first buffer and fails.
  ASSERT_TRUE(output.Next(&data, &size));
  EXPECT_FALSE(output.Next(&data, &size));
}

// ---------------------------------------------------------------------------
// ConcatenatingInputStream

TEST(ConcatenatingInputStreamTest, ReadsEachStreamInTurn) {
  ArrayInputStream a("abc", 3);
  ArrayInputStream b("", 0);
  ArrayInputStream c("de", 2);
  ZeroCopyInputStream* streams[] = {&a, &b, &c};
  ConcatenatingInputStream input(streams, 3);
  const void* data;
  int size;
  ASSERT_TRUE(input.Next(&data, &size));
  EXPECT_EQ("abc", std::string(static_cast<const char*>(data), size));
  // The byte goes back to the first stream, so reading resumes there with "c". The empty second
  // stream must then be passed over and not taken for the end.
  input.BackUp(1);
  EXPECT_EQ(2, input.ByteCount());
  EXPECT_EQ("cde", ReadAll(&input));
  EXPECT_EQ(5, input.ByteCount());

  ScopedErrorCapture capture;
  // After a failed Next() there is no current buffer to return bytes to. Unlike the misuse checks
  // of the other streams, this is logged and ignored, and the count stays at 5.
  input.BackUp(1);
  EXPECT_EQ(std::vector<std::string>({"Can't BackUp() after failed Next()."}),
            capture.errors());
  EXPECT_EQ(5, input.ByteCount());
}

TEST(ConcatenatingInputStreamTest, SkipCarriesOverIntoLaterStreams) {
  ArrayInputStream a("abc", 3);
  ArrayInputStream b("", 0);
  ArrayInputStream c("de", 2);
  ZeroCopyInputStream* streams[] = {&a, &b, &c};
  ConcatenatingInputStream input(streams, 3);
  // Takes 3 bytes from the first stream, none from the empty one and 1 from the last, which leaves
  // "e".
  EXPECT_TRUE(input.Skip(4));
  EXPECT_EQ(4, input.ByteCount());
  EXPECT_EQ("e", ReadAll(&input));
  EXPECT_FALSE(input.Skip(1));

  ArrayInputStream d("xy", 2);
  ZeroCopyInputStream* short_streams[] = {&d};
  ConcatenatingInputStream past(short_streams, 1);
  EXPECT_FALSE(past.Skip(5));
  // The failed skip still consumed the 2 bytes that existed.
  EXPECT_EQ(2, past.ByteCount());
}

// ---------------------------------------------------------------------------
// LimitingInputStream

TEST(LimitingInputStreamTest, StopsAtTheLimitAndRepositionsTheInput) {
  const char data[] = "0123456789";
  ArrayInputStream array(data, 10);
  {
    LimitingInputStream input(&array, 5);
    const void* buffer;
    int size;
    ASSERT_TRUE(input.Next(&buffer, &size));
    // The array lends all 10 bytes as one block, of which only the 5 within the limit are shown.
    EXPECT_EQ(5, size);
    EXPECT_EQ(5, input.ByteCount());
    input.BackUp(2);
    EXPECT_EQ(3, input.ByteCount());
    ASSERT_TRUE(input.Next(&buffer, &size));
    EXPECT_EQ("34", std::string(static_cast<const char*>(buffer), size));
    EXPECT_FALSE(input.Next(&buffer, &size));
    EXPECT_FALSE(input.Skip(1));
  }
  // The 5 bytes beyond the limit were taken from the array along with the rest and are given back
  // by the destructor, so the array's position can be checked only after the scope.
  EXPECT_EQ(5, array.ByteCount());
  EXPECT_EQ("56789", ReadAll(&array));
}

TEST(LimitingInputStreamTest, SkipWithinAndPastTheLimit) {
  const char data[] = "0123456789";
  ArrayInputStream array(data, 10, 3);
  {
    LimitingInputStream input(&array, 7);
    EXPECT_TRUE(input.Skip(2));
    // From position 2 there are 5 bytes up to the limit of 7. The skip fails but moves to the
    // limit.
    EXPECT_FALSE(input.Skip(6));
    EXPECT_EQ(7, input.ByteCount());
    const void* buffer;
    int size;
    // At the limit either a false result or an empty buffer is accepted; only actual bytes would
    // be wrong.
    EXPECT_FALSE(input.Next(&buffer, &size) && size > 0);
  }
  EXPECT_EQ("789", ReadAll(&array));
}

// Skipping exactly to the limit succeeds and leaves the input at the limit;
// one byte more fails there as well.
TEST(LimitingInputStreamTest, SkipExactlyToTheLimit) {
  struct Case {
    int count;
    bool ok;
    const char* rest;  // of the limited stream
  };
  const Case kCases[] = {{6, true, "6"}, {7, true, ""}, {8, false, ""}};
  const char data[] = "0123456789";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.count);
    // Blocks of 3 put the limit of 7 inside the third block, "678". Its last two bytes must
    // therefore be returned to the array, while 6 falls exactly on a block border.
    ArrayInputStream array(data, 10, 3);
    {
      LimitingInputStream input(&array, 7);
      EXPECT_EQ(c.ok, input.Skip(c.count));
      EXPECT_EQ(std::min(c.count, 7), input.ByteCount());
      EXPECT_EQ(c.rest, ReadAll(&input));
    }
    EXPECT_EQ("789", ReadAll(&array));
  }
}

TEST(LimitingInputStreamTest, ZeroLimitTakesOneBufferAndHidesIt) {
  const char data[] = "0123456789";
  ArrayInputStream array(data, 10, 4);
  {
    LimitingInputStream input(&array, 0);
    const void* buffer;
    int size;
    // Next() succeeds once with an empty buffer, so a caller must not take size 0 for the end; the
    // following call reports it. The block borrowed from the array goes back on destruction,
    // leaving its count at 0.
    ASSERT_TRUE(input.Next(&buffer, &size));
    EXPECT_EQ(0, size);
    EXPECT_FALSE(input.Next(&buffer, &size));
    EXPECT_EQ(0, input.ByteCount());
  }
  EXPECT_EQ(0, array.ByteCount());
}

TEST(LimitingInputStreamTest, NegativeLimitHandsOutNothing) {
  const char data[] = "0123456789";
  ArrayInputStream array(data, 10, 4);
  {
    LimitingInputStream input(&array, -3);
    EXPECT_EQ("", ReadAll(&input));
    EXPECT_FALSE(input.Skip(1));
    // The count stays at 0 and does not turn negative with the limit.
    EXPECT_EQ(0, input.ByteCount());
  }
  EXPECT_EQ(0, array.ByteCount());
}

TEST(LimitingInputStreamTest, LimitBeyondTheInputPassesEverything) {
  const char data[] = "0123456789";
  ArrayInputStream array(data, 10, 4);
  LimitingInputStream input(&array, 100);
  EXPECT_EQ("0123456789", ReadAll(&input));
  EXPECT_EQ(10, input.ByteCount());
}

// ---------------------------------------------------------------------------
// File descriptors

// A file in the working directory, removed at the end of the test.
class TempFile {
 public:
  // The name becomes part of a path in the working directory, so each test needs its own to keep
  // from overwriting another's file.
  explicit TempFile(const std::string& name)
      : path_("zero_copy_stream_impl_test_" + name + ".tmp") {}
  // Declare the TempFile before any stream that closes its descriptor on delete. Locals are
  // destroyed in reverse order, so the descriptor is then closed first; Windows does not remove a
  // file that is still open this way.
  ~TempFile() { std::remove(path_.c_str()); }

  const char* path() const { return path_.c_str(); }

  void SetContents(const std::string& contents) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << contents;
  }
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    // For an empty file this inserts nothing and sets the failbit of text, but str() still returns
    // the empty string.
    text << in.rdbuf();
    return text.str();
  }
  // The caller owns the descriptor and has to close it, directly or through a stream. A failed
  // open gives -1.
  int OpenForReading() const {
#if defined(_WIN32)
    return _open(path_.c_str(), _O_RDONLY | _O_BINARY);
#else
    return open(path_.c_str(), O_RDONLY);
#endif
  }
  // Creates the file if needed and empties an existing one, so earlier contents are lost as soon
  // as it is opened.
  int OpenForWriting() const {
#if defined(_WIN32)
    return _open(path_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                 _S_IREAD | _S_IWRITE);
#else
    return open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
#endif
  }

 private:
  const std::string path_;
};

std::string TestData(int size) {
  std::string data(size, '\0');
  // As 7 is odd, each run of 256 bytes holds every byte value once, including line ends and other
  // control characters. Index 37, for example, gives 259 % 256 = 3.
  for (int i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 % 256);
  return data;
}

TEST(FileInputStreamTest, ReadsBacksUpAndSkips) {
  TempFile file("read");
  const std::string data = TestData(20000);
  file.SetContents(data);
  for (int block_size : {-1, 1000}) {
    SCOPED_TRACE(block_size);
    const int fd = file.OpenForReading();
    ASSERT_GE(fd, 0);
    FileInputStream input(fd, block_size);
    const void* buffer;
    int size;
    ASSERT_TRUE(input.Next(&buffer, &size));
    EXPECT_EQ(block_size > 0 ? block_size : 8192, size);
    // Leaves 10 bytes consumed, so the skip of 9990 ends at 10000. With the 8192-byte default,
    // 8182 of those come from the backed-up bytes and 1808 from the file; with blocks of 1000 it
    // is 990 and 9000.
    input.BackUp(size - 10);
    EXPECT_TRUE(input.Skip(9990));
    EXPECT_EQ(10000, input.ByteCount());
    EXPECT_EQ(data.substr(10000), ReadAll(&input));
    EXPECT_EQ(0, input.GetErrno());
    // Closed explicitly because SetCloseOnDelete() was not called, and each round opens a
    // descriptor of its own.
    EXPECT_TRUE(input.Close());
  }
}

TEST(FileInputStreamTest, EmptyFileEndsAtOnce) {
  TempFile file("empty");
  file.SetContents("");
  const int fd = file.OpenForReading();
  ASSERT_GE(fd, 0);
  FileInputStream input(fd);
  input.SetCloseOnDelete(true);
  const void* buffer;
  int size;
  EXPECT_FALSE(input.Next(&buffer, &size));
  // An error number of 0 is what tells the plain end of a file from a failed read.
  EXPECT_EQ(0, input.GetErrno());
  EXPECT_FALSE(input.Skip(1));
}

TEST(FileInputStreamTest, ReadErrorKeepsTheErrorNumber) {
  TempFile file("unreadable");
  // A descriptor opened only for writing makes the first read fail, with no need for a damaged
  // file.
  const int fd = file.OpenForWriting();
  ASSERT_GE(fd, 0);
  FileInputStream input(fd);
  input.SetCloseOnDelete(true);
  const void* buffer;
  int size;
  EXPECT_FALSE(input.Next(&buffer, &size));
  EXPECT_NE(0, input.GetErrno());
  EXPECT_FALSE(input.Next(&buffer, &size));
}

TEST(FileOutputStreamTest, WritesEverythingByClose) {
  TempFile file("write");
  const std::string data = TestData(20000);
  for (int block_size : {-1, 1000}) {
    SCOPED_TRACE(block_size);
    // Opening truncates the file, so the second round cannot pass on what the first one wrote.
    const int fd = file.OpenForWriting();
    ASSERT_GE(fd, 0);
    FileOutputStream output(fd, block_size);
    ASSERT_TRUE(WriteAll(&output, data));
    EXPECT_EQ(20000, output.ByteCount());
    // Close() also writes what is still buffered, so the file is compared only afterwards.
    EXPECT_TRUE(output.Close());
    EXPECT_EQ(0, output.GetErrno());
    EXPECT_EQ(data, file.Contents());
  }
}

TEST(FileOutputStreamTest, DestructionFlushesAndClosesOnDelete) {
  TempFile file("destroyed");
  {
    FileOutputStream output(file.OpenForWriting());
    output.SetCloseOnDelete(true);
    ASSERT_TRUE(WriteAll(&output, "buffered"));
  }
  // Checked after the scope, as the destructor is what writes the buffered bytes.
  EXPECT_EQ("buffered", file.Contents());
}

TEST(FileOutputStreamTest, FlushWritesTheBufferAndKeepsTheStreamOpen) {
  TempFile file("flushed");
  const int fd = file.OpenForWriting();
  ASSERT_GE(fd, 0);
  FileOutputStream output(fd);
  output.SetCloseOnDelete(true);
  ASSERT_TRUE(WriteAll(&output, "first"));
  // The 5 bytes are still in the stream's buffer, and opening has emptied the file.
  EXPECT_EQ("", file.Contents());
  EXPECT_TRUE(output.Flush());
  EXPECT_EQ("first", file.Contents());
  ASSERT_TRUE(WriteAll(&output, " second"));
  EXPECT_TRUE(output.Flush());
  EXPECT_EQ("first second", file.Contents());
  // Flushing does not restart the count: 5 + 7 bytes.
  EXPECT_EQ(12, output.ByteCount());
}

TEST(FileOutputStreamTest, RefusedWritesFailAndKeepTheErrorNumber) {
  TempFile file("readonly");
  file.SetContents("original");
  {
    // The whole write fits the buffer: it fails on Close().
    FileOutputStream output(file.OpenForReading());
    // Succeeds although the descriptor is read-only, since the bytes only go into the buffer. A
    // true result from WriteAll() says nothing about the file.
    ASSERT_TRUE(WriteAll(&output, "small"));
    // SetCloseOnDelete() is left out in this case because closing a second time from the
    // destructor would be fatal.
    EXPECT_FALSE(output.Close());
    EXPECT_NE(0, output.GetErrno());
  }
  {
    // Flush() reports the refusal of the buffered bytes.
    FileOutputStream output(file.OpenForReading());
    output.SetCloseOnDelete(true);
    ASSERT_TRUE(WriteAll(&output, "small"));
    EXPECT_FALSE(output.Flush());
    EXPECT_NE(0, output.GetErrno());
  }
  {
    // It fails on the first full buffer.
    FileOutputStream output(file.OpenForReading(), 16);
    output.SetCloseOnDelete(true);
    // The first 16-byte buffer is handed out without a write. The next request has to deliver it,
    // is refused, and ends WriteAll() with 84 bytes not copied.
    EXPECT_FALSE(WriteAll(&output, TestData(100)));
    EXPECT_NE(0, output.GetErrno());
  }
  EXPECT_EQ("original", file.Contents());
}

TEST(FileStreamTest, FailedCloseOnDeleteIsLoggedWithTheErrorText) {
  ScopedErrorCapture capture;
  // A descriptor number that was never opened.
  {
    // Closing fails in the destructor, which has no return value to report it, so the log record
    // is the only trace.
    FileInputStream input(1 << 20);
    input.SetCloseOnDelete(true);
  }
  {
    FileOutputStream output(1 << 20);
    output.SetCloseOnDelete(true);
  }
  // Fixes the number of records, one per stream; the loop below would pass on an empty list.
  ASSERT_EQ(2u, capture.errors().size());
  for (const std::string& error : capture.errors()) {
    EXPECT_THAT(error, ::testing::StartsWith("close() failed: "));
    // Something must follow the prefix, namely the system's error text, whose wording differs
    // between platforms and is not compared.
    EXPECT_GT(error.size(), std::strlen("close() failed: "));
  }
}

TEST(SetBinaryModeTest, BytesPassUnchangedAndOnlyOpenDescriptorsSwitch) {
  TempFile file("binary_mode");
#if defined(_WIN32)
  // Text mode, which standard streams start in there, translates "\n".
  const int fd = _open(file.path(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT,
                       _S_IREAD | _S_IWRITE);
#else
  const int fd = file.OpenForWriting();
#endif
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(SetBinaryMode(fd));
  // Holds the bytes that Windows text mode treats specially: a lone "\n", which it would write as
  // "\r\n", an existing "\r\n", a lone "\r", and 0x1a, which it takes for the end of a file when
  // reading.
  const std::string bytes = "one\ntwo\r\n\x1a three\r";
  {
    FileOutputStream output(fd);
    output.SetCloseOnDelete(true);
    ASSERT_TRUE(WriteAll(&output, bytes));
  }
  EXPECT_EQ(bytes, file.Contents());
  // A descriptor number that was never opened.
  EXPECT_FALSE(SetBinaryMode(1 << 20));
}

// Each statement opens its own descriptor inside the child process, so no open file is shared
// between the cases.
TEST(FileStreamDeathTest, UseAfterCloseIsFatal) {
  TempFile file("closed");
  file.SetContents("data");
  EXPECT_DEATH(
      {
        FileInputStream input(file.OpenForReading());
        input.Close();
        input.Close();
      },
      "CHECK failed: !is_closed_: ");
  // An explicit Close() and SetCloseOnDelete(true) exclude each other: the destructor closes again
  // and trips the check at the end of the scope.
  EXPECT_DEATH(
      {
        FileInputStream input(file.OpenForReading());
        input.SetCloseOnDelete(true);
        input.Close();
      },
      "CHECK failed: !is_closed_: ");
  EXPECT_DEATH(
      {
        FileInputStream input(file.OpenForReading());
        input.Close();
        const void* buffer;
        int size;
        input.Next(&buffer, &size);
      },
      "CHECK failed: !is_closed_: ");
  // A read-only descriptor is enough here, since nothing is buffered and the first Close() has no
  // bytes to write.
  EXPECT_DEATH(
      {
        FileOutputStream output(file.OpenForReading());
        output.Close();
        output.Close();
      },
      "CHECK failed: !is_closed_: ");
}

}  // namespace
}  // namespace io
}  // namespace kelvane
}  // namespace zentara
