#include "zentara/kelvane/io/zero_copy_stream_impl.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zentara {
namespace kelvane {
namespace io {
namespace {

// Reads everything left in `input` into a string.
std::string ReadAll(ZeroCopyInputStream* input) {
  std::string result;
  const void* data;
  int size;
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
  while (written < text.size()) {
    if (!output->Next(&data, &size)) return false;
    const size_t chunk = std::min(text.size() - written, size_t(size));
    std::memcpy(data, text.data() + written, chunk);
    written += chunk;
    if (chunk < size_t(size)) output->BackUp(size - static_cast<int>(chunk));
  }
  return true;
}

// ---------------------------------------------------------------------------
// ArrayInputStream / ArrayOutputStream

TEST(ArrayInputStreamTest, HandsOutBlocksAndBackedUpBytes) {
  const char data[] = "0123456789";
  ArrayInputStream input(data, 10, 4);
  const void* buffer;
  int size;
  ASSERT_TRUE(input.Next(&buffer, &size));
  EXPECT_EQ(4, size);
  EXPECT_EQ(data, buffer);
  ASSERT_TRUE(input.Next(&buffer, &size));
  EXPECT_EQ(4, size);
  ASSERT_TRUE(input.Next(&buffer, &size));
  EXPECT_EQ(2, size);
  EXPECT_EQ(data + 8, buffer);
  EXPECT_EQ(10, input.ByteCount());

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
  EXPECT_FALSE(past.Skip(4));
  EXPECT_EQ(10, past.ByteCount());
}

TEST(ArrayOutputStreamTest, FillsTheArrayInBlocksThenFails) {
  char data[10] = {};
  ArrayOutputStream output(data, 10, 4);
  EXPECT_TRUE(WriteAll(&output, "abcdefg"));
  EXPECT_EQ(7, output.ByteCount());
  EXPECT_TRUE(WriteAll(&output, "hij"));
  EXPECT_EQ("abcdefghij", std::string(data, 10));
  EXPECT_FALSE(WriteAll(&output, "k"));
  EXPECT_EQ(10, output.ByteCount());
}

TEST(ArrayStreamDeathTest, BackUpMisuseIsFatal) {
  const char data[] = "0123456789";
  const void* in_buffer;
  void* out_buffer;
  int size;
  EXPECT_DEATH(
      {
        ArrayInputStream input(data, 10, 4);
        input.Next(&in_buffer, &size);
        input.BackUp(1);
        input.BackUp(1);
      },
      "CHECK failed: last_returned_size_ > 0: BackUp\\(\\) can only be called "
      "after a successful Next\\(\\)\\.");
  EXPECT_DEATH(
      {
        ArrayInputStream input(data, 10, 4);
        input.Skip(1);
        input.BackUp(0);
      },
      "CHECK failed: last_returned_size_ > 0: ");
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
  const size_t capacity = target.capacity();
  StringOutputStream output(&target);
  void* data;
  int size;
  ASSERT_TRUE(output.Next(&data, &size));
  EXPECT_EQ(static_cast<int>(capacity - 3), size);
  EXPECT_EQ(&target[3], data);
  EXPECT_EQ(capacity, target.size());

  // Full: the string doubles.
  const size_t full = target.size();
  ASSERT_TRUE(output.Next(&data, &size));
  EXPECT_EQ(static_cast<int>(full), size);
  EXPECT_EQ(2 * full, target.size());

  std::string hundred(100, 'x');
  hundred.shrink_to_fit();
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
  EXPECT_EQ(std::max<size_t>(2 * start, StringOutputStream::kMinimumSize),
            target.size());
}

TEST(StringOutputStreamTest, HoldsExactlyTheBytesWrittenAfterBackUp) {
  std::string target = "prefix:";
  StringOutputStream output(&target);
  const std::string text(1000, 'z');
  ASSERT_TRUE(WriteAll(&output, text));
  EXPECT_EQ("prefix:" + text, target);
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
  EXPECT_DEATH(
      {
        StringOutputStream output(&target);
        output.BackUp(1);
      },
      "CHECK failed: count <= target_->size\\(\\): ");
}

}  // namespace
}  // namespace io
}  // namespace kelvane
}  // namespace zentara
