/*
 * Checks a pair of buffered coders that read and write varints, tags, fixed-width integers, raw
 * bytes and strings over zero-copy streams. Most tests put a coder on an in-memory stream, repeat
 * the same calls with several block sizes, and compare values, positions and end-of-message state.
 * The small stream classes defined here produce situations an array stream cannot, such as padded
 * blocks, huge inputs or a broken size. Coders usually live in an inner scope, because their
 * destructor hands unused buffer bytes back and only then does the underlying byte count equal
 * what was really used. Tests that expect log output hold a capture object, which redirects the
 * process-wide log handler while it exists.
 */
#include "zentara/kelvane/io/coded_stream.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zentara/kelvane/io/zero_copy_stream_impl.h"

namespace zentara {
namespace kelvane {
namespace io {
namespace {

using Bytes = std::vector<uint8>;

// Whole buffer at once, then the block sizes that make values straddle
// buffer boundaries at every offset.
const int kBlockSizes[] = {-1, 1, 3};
// For single varints also 10, which after a preloaded byte leaves nine bytes
// of a ten-byte varint in the buffer.
const int kVarintBlockSizes[] = {-1, 1, 3, 10};

// ---------------------------------------------------------------------------
// Log capture

struct LogRecord {
  LogLevel level;
  std::string message;
};

// Points at the records of the live ScopedLogCapture and is null otherwise. It is a global because
// the log handler is a plain function with no place for a context pointer. It does not own the
// vector.
std::vector<LogRecord>* captured_records = nullptr;

// Installed as the log handler by ScopedLogCapture. It dereferences captured_records without a
// test, so it may run only while a capture is alive. The two unnamed arguments are dropped,
// because the tests compare level and text only.
void CaptureRecord(LogLevel level, const char*, int,
                   const std::string& message) {
  captured_records->push_back({level, message});
}

// Collects the log records emitted during its lifetime.
class ScopedLogCapture {
 public:
  // The pointer is set before the handler is installed, so a record logged right afterwards
  // already has a place to go. Captures must not be nested: the inner destructor would reinstall
  // CaptureRecord for the outer one but leave captured_records null.
  ScopedLogCapture() {
    captured_records = &records_;
    old_handler_ = SetLogHandler(&CaptureRecord);
  }
  // Runs in the opposite order to the constructor: the old handler comes back first, and only then
  // is the pointer cleared.
  ~ScopedLogCapture() {
    SetLogHandler(old_handler_);
    captured_records = nullptr;
  }
  // Returns copies in the order they were logged. A result taken earlier therefore does not change
  // when more records arrive, and a test has to call this again to see them.
  std::vector<LogRecord> Records(LogLevel level) const {
    std::vector<LogRecord> result;
    for (const LogRecord& r : records_) {
      if (r.level == level) result.push_back(r);
    }
    return result;
  }

 private:
  std::vector<LogRecord> records_;
  LogHandler* old_handler_;
};

// ---------------------------------------------------------------------------
// Varints

struct VarintCase {
  Bytes bytes;
  uint64 value;
};

// Mostly values on either side of a length change, such as 127 and 128 or 16383 and 16384, plus
// the 32-bit and 64-bit maxima. Entries wider than 32 bits are also given to the 32-bit readers,
// which must use up the whole encoding and keep the low half.
const VarintCase kVarintCases[] = {
    {{0x00}, 0},
    {{0x01}, 1},
    {{0x7F}, 127},
    {{0x80, 0x01}, 128},
    {{0xAC, 0x02}, 300},
    {{0xFF, 0x7F}, 16383},
    {{0x80, 0x80, 0x01}, 16384},
    {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFFull},
    {{0x80, 0x80, 0x80, 0x80, 0x10}, 0x100000000ull},
    {{0xBE, 0xF7, 0x92, 0x84, 0x1B}, 0x1B084BBBEull},
    {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
     0x8000000000000000ull},
    {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
     0xFFFFFFFFFFFFFFFFull},
};

// Builds the trace text shown with a failure: the bytes in decimal, then the block size. For
// {0x80, 0x01} and block 3 it gives "128 1 block 3".
std::string Describe(const Bytes& bytes, int block_size) {
  std::string text;
  for (uint8 b : bytes) text += std::to_string(b) + " ";
  return text + "block " + std::to_string(block_size);
}

// Selects the method that ReadOne calls. The numeric value appears in the failure traces, so 0
// there means the 64-bit varint reader.
enum Reader { kVarint64, kVarint32, kTag };
const Reader kReaders[] = {kVarint64, kVarint32, kTag};

// What one call to ReadOne observed. The value is meaningful only when ok is true, and consumed
// counts the bytes used after the optional preload byte.
struct ReadResult {
  bool ok;
  uint64 value;
  bool clean_end;
  int64 consumed;
};

// Hands out `data` in blocks, each copied into its own allocation and
// followed by zero bytes, so that a decoder reading past the end of a buffer
// sees bytes that end its varint early and gets a wrong result.
class SeparateBlocksInputStream : public ZeroCopyInputStream {
 public:
  SeparateBlocksInputStream(const Bytes& data, int block_size) {
    // A block size of zero or less means one block with everything in it. Empty data gives a step
    // of 0, which does no harm because the loop below then never starts.
    const size_t step = block_size > 0 ? block_size : data.size();
    for (size_t i = 0; i < data.size(); i += step) {
      const size_t end = std::min(data.size(), i + step);
      Bytes block(data.begin() + i, data.begin() + end);
      // The size is noted before the padding is added, since Next() must report only the real
      // bytes. Eleven bytes with a block size of 10 give sizes 10 and 1, while the allocations
      // hold 26 and 17.
      sizes_.push_back(static_cast<int>(block.size()));
      block.resize(block.size() + 16, 0x00);
      blocks_.push_back(block);
    }
  }

  // Serves a backed-up tail before any new block. After a 10-byte block with 3 bytes backed up,
  // the next call returns a pointer to offset 7 and size 3. The position is not advanced in that
  // case: clearing backed_up_ alone makes ByteCount() grow by 3 again.
  bool Next(const void** data, int* size) override {
    if (backed_up_ > 0) {
      *data = blocks_[next_ - 1].data() + sizes_[next_ - 1] - backed_up_;
      *size = backed_up_;
      backed_up_ = 0;
      return true;
    }
    // next_ is the index of the block to hand out next, so the block handed out last is at next_ -
    // 1, which is what the branch above relies on.
    if (next_ == blocks_.size()) return false;
    *data = blocks_[next_].data();
    *size = sizes_[next_];
    position_ += sizes_[next_];
    ++next_;
    return true;
  }
  // Replaces the count rather than adding to it, so it is valid once after each Next() and for no
  // more bytes than that call returned. It also works after a tail was handed out again, because
  // the tail ends where its block ends.
  void BackUp(int count) override { backed_up_ = count; }
  // Skipping is not supported here. ReadOne only reads values, so it does not need it.
  bool Skip(int) override { return false; }
  // Bytes handed out minus those given back. Once the coder on top has been destroyed this is the
  // number of bytes it really consumed.
  int64 ByteCount() const override { return position_ - backed_up_; }

 private:
  std::vector<Bytes> blocks_;
  std::vector<int> sizes_;
  size_t next_ = 0;
  int backed_up_ = 0;
  int64 position_ = 0;
};

// Reads one value with `reader` from `bytes` followed by `suffix`. With
// `preload`, a zero byte is read first so that the stream already holds a
// buffer: the in-buffer decoders run instead of the path that follows a
// refresh.
ReadResult ReadOne(const Bytes& bytes, const Bytes& suffix, int block_size,
                   bool preload, Reader reader) {
  Bytes input;
  if (preload) input.push_back(0x00);
  input.insert(input.end(), bytes.begin(), bytes.end());
  input.insert(input.end(), suffix.begin(), suffix.end());
  SeparateBlocksInputStream array(input, block_size);
  ReadResult result = {false, 0, false, 0};
  {
    // The coder must be gone before the byte count is taken below, since its destructor backs up
    // what it did not use. For a preloaded 0xAC 0x02 with a three-byte suffix in one block, 6
    // bytes are handed out and 3 come back, so the count is 3 and consumed is 2.
    CodedInputStream coded(&array);
    uint32 zero;
    if (preload) {
      EXPECT_TRUE(coded.ReadVarint32(&zero));
    }
    uint32 value32 = 0;
    switch (reader) {
      case kVarint64:
        result.ok = coded.ReadVarint64(&result.value);
        break;
      case kVarint32:
        result.ok = coded.ReadVarint32(&value32);
        result.value = value32;
        break;
      case kTag:
        // ReadTag() has no separate success flag: 0 stands for failure or end of input, and also
        // for an encoded value whose low 32 bits are zero. Callers of ReadOne must treat that last
        // case themselves. The remembered tag has to match the returned one in the failing case
        // too.
        value32 = coded.ReadTag();
        result.ok = value32 != 0;
        result.value = value32;
        EXPECT_TRUE(coded.LastTagWas(value32));
        break;
    }
    // Asked after the read, because it describes how that read ended, and while the coder still
    // exists.
    result.clean_end = coded.ConsumedEntireMessage();
  }
  // The preload byte belongs to the setup and not to the value under test, so it is taken off.
  result.consumed = array.ByteCount() - (preload ? 1 : 0);
  return result;
}

// Runs each table entry through the readers with each combination of block size, suffix and
// preload. Splits inside the varint, whole varints in one buffer and varints that begin right
// after a refresh are therefore all reached.
TEST(CodedInputStreamTest, DecodesVarintsAcrossBufferBoundaries) {
  // A continuation-heavy suffix keeps the buffer's last byte from proving
  // where the varint ends.
  const Bytes suffixes[] = {{}, {0x05, 0x80, 0x80}};
  for (const VarintCase& c : kVarintCases) {
    for (int block_size : kVarintBlockSizes) {
      for (const Bytes& suffix : suffixes) {
        for (bool preload : {false, true}) {
          for (Reader reader : kReaders) {
            SCOPED_TRACE(Describe(c.bytes, block_size) + " suffix " +
                         std::to_string(suffix.size()) + " preload " +
                         std::to_string(preload) + " reader " +
                         std::to_string(reader));
            const ReadResult r =
                ReadOne(c.bytes, suffix, block_size, preload, reader);
            // Table values 0, 0x100000000 and 0x8000000000000000 have low 32 bits of zero, which
            // ReadTag() cannot tell apart from failure, so ok says nothing there. ReadOne has
            // still been run, so its LastTagWas() check covers them.
            if (reader == kTag && static_cast<uint32>(c.value) == 0) continue;
            ASSERT_TRUE(r.ok);
            // The 32-bit readers keep the low half of a wider value: 0x1B084BBBE is expected to
            // come back as 0xB084BBBE.
            EXPECT_EQ(
                reader == kVarint64 ? c.value : static_cast<uint32>(c.value),
                r.value);
            // The full encoding must be used up even when its upper bits are dropped. A 32-bit
            // reader that stopped after five of ten bytes would leave the stream in the middle of
            // a varint.
            EXPECT_EQ(static_cast<int64>(c.bytes.size()), r.consumed);
          }
        }
      }
    }
  }
}

// Nine bytes supply 63 bits, so the tenth may add only bit 63 and must end the varint: 0x00 and
// 0x01 are the values that fit. 0x81 asks for another byte, and 0x7E or 0x02 sets bits from
// position 64 upward.
TEST(CodedInputStreamTest, RejectsVarintsBeyondSixtyFourBits) {
  const Bytes cases[] = {
      // An eleventh byte would be needed.
      {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x00},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
      {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81},
      // The tenth byte carries bits past 64.
      {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7E},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00},
  };
  for (const Bytes& input : cases) {
    for (int block_size : kVarintBlockSizes) {
      for (bool preload : {false, true}) {
        for (Reader reader : kReaders) {
          SCOPED_TRACE(Describe(input, block_size) + " preload " +
                       std::to_string(preload) + " reader " +
                       std::to_string(reader));
          const ReadResult r = ReadOne(input, {}, block_size, preload, reader);
          EXPECT_FALSE(r.ok);
          // A malformed value must not look like the regular end of a message, or a caller that
          // checks only for the end would accept damaged input.
          EXPECT_FALSE(r.clean_end);
        }
      }
    }
  }
}

// In these inputs each byte has its continuation bit set, so the data runs out in the middle of a
// varint. The 32-bit readers must fail as well, even on the five-byte input that already holds
// more than 32 bits.
TEST(CodedInputStreamTest, TruncatedInputFailsWithoutCleanEnd) {
  const Bytes cases[] = {{0x80}, {0xFF, 0xFF}, {0x80, 0x80, 0x80, 0x80, 0x80}};
  for (const Bytes& input : cases) {
    for (int block_size : kVarintBlockSizes) {
      for (bool preload : {false, true}) {
        for (Reader reader : kReaders) {
          SCOPED_TRACE(Describe(input, block_size) + " preload " +
                       std::to_string(preload) + " reader " +
                       std::to_string(reader));
          const ReadResult r = ReadOne(input, {}, block_size, preload, reader);
          EXPECT_FALSE(r.ok);
          EXPECT_FALSE(r.clean_end);
        }
      }
      // The fixed-width readers get a new stream over the same bytes. Only the five-byte input can
      // supply a 32-bit value. One byte is then left, and in the shorter cases at most two were
      // there to begin with, so the 64-bit read must fail each time.
      ArrayInputStream array(input.data(), input.size(), block_size);
      CodedInputStream coded(&array);
      uint32 fixed;
      EXPECT_EQ(input.size() >= 4, coded.ReadLittleEndian32(&fixed));
      uint64 fixed64;
      EXPECT_FALSE(coded.ReadLittleEndian64(&fixed64));
    }
  }
}

// A tag read that finds no input at all is the normal way for a message to end. It returns 0 just
// as a failed read does, so ConsumedEntireMessage() is what tells the two apart.
TEST(CodedInputStreamTest, TagAtEndOfInputIsCleanEnd) {
  ArrayInputStream empty(nullptr, 0);
  CodedInputStream coded(&empty);
  EXPECT_EQ(0u, coded.ReadTag());
  EXPECT_TRUE(coded.ConsumedEntireMessage());
  EXPECT_TRUE(coded.LastTagWas(0));
}

// ---------------------------------------------------------------------------
// Writing, and reading back what was written

struct WriteCase {
  uint64 value;
  Bytes varint;
};

TEST(CodedOutputStreamTest, EncodesVarints) {
  const WriteCase cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {300, {0xAC, 0x02}},
      {0xFFFFFFFFull, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {0x8000000000000000ull,
       {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
  };
  for (const WriteCase& c : cases) {
    for (int block_size : kBlockSizes) {
      SCOPED_TRACE(Describe(c.varint, block_size));
      // Larger than the longest varint of ten bytes, so a write cannot run out of room and
      // leftover space has to be given back.
      uint8 buffer[16] = {};
      ArrayOutputStream array(buffer, sizeof(buffer), block_size);
      {
        // The inner scope makes the encoder return its unused bytes. With one block, the array
        // stream hands out all 16 and gets 14 back for the value 300, so its byte count is 2 when
        // the bytes are compared.
        CodedOutputStream coded(&array);
        ASSERT_TRUE(coded.WriteVarint64(c.value));
        // The encoder's own count leaves out the unused part of the buffer it holds, so it is
        // already exact before destruction.
        EXPECT_EQ(static_cast<int>(c.varint.size()), coded.ByteCount());
      }
      EXPECT_EQ(c.varint, Bytes(buffer, buffer + array.ByteCount()));
      EXPECT_EQ(static_cast<int>(c.varint.size()),
                CodedOutputStream::VarintSize64(c.value));
      // The 32-bit writer is compared only where the cast loses nothing. It writes to a string
      // instead, and the encoder is declared after the string stream so that it is destroyed first
      // and the string is cut to length before it is compared.
      if (c.value <= 0xFFFFFFFFull) {
        std::string out;
        {
          StringOutputStream string_stream(&out);
          CodedOutputStream coded(&string_stream);
          ASSERT_TRUE(coded.WriteVarint32(static_cast<uint32>(c.value)));
        }
        EXPECT_EQ(c.varint, Bytes(out.begin(), out.end()));
        EXPECT_EQ(
            static_cast<int>(c.varint.size()),
            CodedOutputStream::VarintSize32(static_cast<uint32>(c.value)));
      }
    }
  }
}

// A negative 32-bit value is widened to 64 bits before it is encoded, so -1 takes ten bytes,
// whereas 5 stays at one. The expected result is those eleven bytes in a row.
TEST(CodedOutputStreamTest, SignExtendsNegativeValues) {
  std::string out;
  {
    StringOutputStream string_stream(&out);
    CodedOutputStream coded(&string_stream);
    ASSERT_TRUE(coded.WriteVarint32SignExtended(-1));
    ASSERT_TRUE(coded.WriteVarint32SignExtended(5));
  }
  const Bytes expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                          0xFF, 0xFF, 0xFF, 0x01, 0x05};
  EXPECT_EQ(expected, Bytes(out.begin(), out.end()));
  // Widening sets bit 63 for any negative number, which always needs the tenth byte. The largest
  // positive value has 31 bits, and since four bytes carry only 28 it takes five.
  EXPECT_EQ(10, CodedOutputStream::VarintSize32SignExtended(-1));
  // The smallest value is written as a subtraction because 2147483648 does not fit in an int
  // literal.
  EXPECT_EQ(10, CodedOutputStream::VarintSize32SignExtended(-2147483647 - 1));
  EXPECT_EQ(1, CodedOutputStream::VarintSize32SignExtended(0));
  EXPECT_EQ(5, CodedOutputStream::VarintSize32SignExtended(2147483647));

  // Reading the ten bytes of -1 as a 32-bit varint keeps the low 32 bits.
  ArrayInputStream array(out.data(), out.size());
  CodedInputStream coded(&array);
  uint32 value;
  ASSERT_TRUE(coded.ReadVarint32(&value));
  EXPECT_EQ(0xFFFFFFFFu, value);
}

// Takes the numbers just below and at each power of two, where the encoded length can change. Bit
// 7 gives 127 and 128, with one and two bytes; bit 0 gives 0 and 1, which shows that zero still
// takes a byte. The length really written is the reference for the size functions.
TEST(CodedOutputStreamTest, VarintSizesMatchEncodedLengths) {
  for (int bit = 0; bit < 64; ++bit) {
    for (uint64 value : {(uint64{1} << bit) - 1, uint64{1} << bit}) {
      // Exactly the longest encoding, reached by 2^63.
      uint8 buffer[10];
      ArrayOutputStream array(buffer, sizeof(buffer));
      {
        CodedOutputStream coded(&array);
        ASSERT_TRUE(coded.WriteVarint64(value));
      }
      EXPECT_EQ(array.ByteCount(), CodedOutputStream::VarintSize64(value))
          << value;
      if (value <= 0xFFFFFFFFull) {
        EXPECT_EQ(array.ByteCount(),
                  CodedOutputStream::VarintSize32(static_cast<uint32>(value)))
            << value;
      }
    }
  }
}

// Every primitive, at every bit width, written and read back with all
// combinations of block sizes, so that each value straddles buffers both
// when written and when read.
TEST(CodedStreamTest, RoundTripsEveryPrimitiveAcrossBlockSizes) {
  std::vector<uint64> values;
  for (int bit = 0; bit < 64; ++bit) {
    values.push_back((uint64{1} << bit) - 1);
    values.push_back(uint64{1} << bit);
  }
  values.push_back(~uint64{0});

  for (int write_block : kBlockSizes) {
    // The budget of 40 bytes per value holds for the total and not for each one. The all-ones
    // value needs 10 + 5 + 5 + 4 + 8 + 10 = 42 bytes, but zero needs only 16, and the many small
    // values make up for it.
    std::vector<uint8> buffer(values.size() * 40);
    ArrayOutputStream array_out(buffer.data(), buffer.size(), write_block);
    {
      CodedOutputStream out(&array_out);
      for (uint64 v : values) {
        const uint32 v32 = static_cast<uint32>(v);
        ASSERT_TRUE(out.WriteVarint64(v));
        ASSERT_TRUE(out.WriteVarint32(v32));
        ASSERT_TRUE(out.WriteTag(v32));
        ASSERT_TRUE(out.WriteLittleEndian32(v32));
        ASSERT_TRUE(out.WriteLittleEndian64(v));
        ASSERT_TRUE(out.WriteVarint32SignExtended(static_cast<int32>(v32)));
      }
    }
    // Read after the encoder is destroyed, so that the unused rest of the last block is not
    // counted. Otherwise the reader would go on into the zero bytes behind the data and the end
    // checks below would fail.
    const int written = static_cast<int>(array_out.ByteCount());

    for (int read_block : kBlockSizes) {
      SCOPED_TRACE("write block " + std::to_string(write_block) +
                   ", read block " + std::to_string(read_block));
      ArrayInputStream array_in(buffer.data(), written, read_block);
      CodedInputStream in(&array_in);
      for (uint64 v : values) {
        // The reads must follow the order of the writes exactly, since nothing in the data marks
        // where one value ends and another starts.
        const uint32 v32 = static_cast<uint32>(v);
        uint64 value64;
        uint32 value32;
        ASSERT_TRUE(in.ReadVarint64(&value64));
        EXPECT_EQ(v, value64);
        ASSERT_TRUE(in.ReadVarint32(&value32));
        EXPECT_EQ(v32, value32);
        // When the low 32 bits are zero, a real tag of 0 was written and 0 comes back. That does
        // not stop the stream, and the reads after it still find their values.
        EXPECT_EQ(v32, in.ReadTag());
        EXPECT_TRUE(in.LastTagWas(v32));
        ASSERT_TRUE(in.ReadLittleEndian32(&value32));
        EXPECT_EQ(v32, value32);
        ASSERT_TRUE(in.ReadLittleEndian64(&value64));
        EXPECT_EQ(v, value64);
        // Read as 64 bits to see the widening: 0x80000000 was written as a negative number and
        // returns as 0xFFFFFFFF80000000.
        ASSERT_TRUE(in.ReadVarint64(&value64));
        EXPECT_EQ(
            static_cast<uint64>(static_cast<int64>(static_cast<int32>(v32))),
            value64);
      }
      // The last value must end exactly at the end of the data. A reader that used a byte too few
      // or too many along the way would show up here at the latest.
      EXPECT_EQ(0u, in.ReadTag());
      EXPECT_TRUE(in.ConsumedEntireMessage());
    }
  }
}

// Bytes counting up from 1 make a wrong order visible in the hex value: the first byte in the
// stream must become the lowest one.
TEST(CodedStreamTest, FixedWidthValuesAreLittleEndian) {
  const Bytes bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  for (int block_size : kBlockSizes) {
    SCOPED_TRACE(block_size);
    {
      ArrayInputStream array(bytes.data(), bytes.size(), block_size);
      CodedInputStream coded(&array);
      uint32 value32;
      ASSERT_TRUE(coded.ReadLittleEndian32(&value32));
      EXPECT_EQ(0x04030201u, value32);
    }
    {
      ArrayInputStream array(bytes.data(), bytes.size(), block_size);
      CodedInputStream coded(&array);
      uint64 value64;
      ASSERT_TRUE(coded.ReadLittleEndian64(&value64));
      EXPECT_EQ(0x0807060504030201ull, value64);
    }
    // Exactly the 4 + 8 bytes written below, so the last write has to succeed when it fills the
    // output completely.
    uint8 out[12] = {};
    ArrayOutputStream array(out, sizeof(out), block_size);
    {
      CodedOutputStream coded(&array);
      ASSERT_TRUE(coded.WriteLittleEndian32(0x04030201u));
      ASSERT_TRUE(coded.WriteLittleEndian64(0x0807060504030201ull));
    }
    EXPECT_EQ(Bytes({1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8}),
              Bytes(out, out + array.ByteCount()));
  }
}

// A failed write is not rolled back: the three bytes of "abcde" that fit stay and are counted. The
// later writes must fail too, without changing the data or the count.
TEST(CodedOutputStreamTest, FullOutputFailsAndKeepsTheBytesThatFit) {
  for (int block_size : kBlockSizes) {
    SCOPED_TRACE(block_size);
    uint8 out[3] = {};
    ArrayOutputStream array(out, sizeof(out), block_size);
    {
      CodedOutputStream coded(&array);
      EXPECT_FALSE(coded.WriteRaw("abcde", 5));
      EXPECT_EQ(3, coded.ByteCount());
      EXPECT_FALSE(coded.WriteVarint32(1));
      EXPECT_FALSE(coded.WriteVarint64(300));
      EXPECT_FALSE(coded.WriteTag(1));
      EXPECT_FALSE(coded.WriteLittleEndian32(1));
      EXPECT_FALSE(coded.WriteLittleEndian64(1));
      EXPECT_FALSE(coded.WriteString("x"));
    }
    EXPECT_EQ(Bytes({'a', 'b', 'c'}), Bytes(out, out + 3));
    EXPECT_EQ(3, array.ByteCount());
  }
  // A varint that only partly fits.
  uint8 out[2] = {};
  ArrayOutputStream array(out, sizeof(out), 1);
  CodedOutputStream coded(&array);
  // 2^20 needs 21 bits and so three bytes, of which two fit. The count of 2 shows that the part
  // already written stays in the output.
  EXPECT_FALSE(coded.WriteVarint32(1u << 20));
  EXPECT_EQ(2, coded.ByteCount());
}

// A direct buffer is handed out only when the current buffer (or, before the
// first write, the first one requested) holds every byte asked for; otherwise
// the stream is left as it was, so writes through it still land in order.
TEST(CodedOutputStreamTest, DirectBufferOnlyWhenTheWholeRunFits) {
  uint8 out[8] = {};
  // Blocks of 4 put a boundary in the middle of the output, so a request can be too long for the
  // current buffer while the output as a whole still has room.
  ArrayOutputStream array(out, sizeof(out), 4);
  {
    CodedOutputStream coded(&array);
    // Neither a negative size nor 5 bytes from a block of 4 may be granted, and the count of 0
    // afterwards proves that the refused requests used up nothing.
    EXPECT_EQ(nullptr, coded.GetDirectBufferForNBytesAndAdvance(-1));
    EXPECT_EQ(nullptr, coded.GetDirectBufferForNBytesAndAdvance(5));
    EXPECT_EQ(0, coded.ByteCount());
    // These 3 bytes count as written as soon as the pointer is handed out, so the caller has to
    // fill each of them. The varint for 300 takes two, and the 7 goes into the third.
    uint8* direct = coded.GetDirectBufferForNBytesAndAdvance(3);
    ASSERT_EQ(out, direct);
    uint8* end = CodedOutputStream::WriteVarint32ToArray(300, direct);
    *end = 7;
    EXPECT_EQ(3, coded.ByteCount());
    // One byte of the first block is left, so a run of 2 is refused. The fixed-width write that
    // follows puts one byte there and three into the second block, which makes 7 in total.
    EXPECT_EQ(nullptr, coded.GetDirectBufferForNBytesAndAdvance(2));
    EXPECT_TRUE(coded.WriteLittleEndian32(0x04030201));
    EXPECT_EQ(7, coded.ByteCount());
  }
  EXPECT_EQ(Bytes({0xac, 0x02, 7, 1, 2, 3, 4, 0}), Bytes(out, out + 8));
  EXPECT_EQ(7, array.ByteCount());

  // Nothing is requested from the output for an empty run.
  ArrayOutputStream empty(nullptr, 0);
  CodedOutputStream coded(&empty);
  coded.GetDirectBufferForNBytesAndAdvance(0);
  EXPECT_EQ(0, empty.ByteCount());
}

// Writes the same sequence once through a stream and once straight into an array. The two results
// must agree in length and content, so callers can pick either route without changing the output.
TEST(CodedOutputStreamTest, ArrayEncodersMatchTheStreamWriters) {
  const uint64 values[] = {0, 1, 127, 128, 300, 0xffffffffu, ~uint64{0}};
  for (uint64 value : values) {
    SCOPED_TRACE(value);
    std::string streamed;
    {
      StringOutputStream string_output(&streamed);
      CodedOutputStream coded(&string_output);
      coded.WriteVarint32(static_cast<uint32>(value));
      coded.WriteVarint64(value);
      coded.WriteLittleEndian32(static_cast<uint32>(value));
      coded.WriteLittleEndian64(value);
      coded.WriteVarint32SignExtended(static_cast<int32>(value));
    }
    // The array encoders get no size and cannot check for room, so the buffer must be big enough
    // beforehand. The longest sequence here takes 5 + 10 + 4 + 8 + 10 = 37 bytes.
    uint8 direct[48];
    uint8* end = CodedOutputStream::WriteVarint32ToArray(
        static_cast<uint32>(value), direct);
    // Each encoder returns the position just after its last byte, and that is where the next one
    // starts.
    end = CodedOutputStream::WriteVarint64ToArray(value, end);
    end = CodedOutputStream::WriteLittleEndian32ToArray(
        static_cast<uint32>(value), end);
    end = CodedOutputStream::WriteLittleEndian64ToArray(value, end);
    end = CodedOutputStream::WriteVarint32SignExtendedToArray(
        static_cast<int32>(value), end);
    EXPECT_EQ(streamed, std::string(reinterpret_cast<char*>(direct),
                                    static_cast<size_t>(end - direct)));
  }
}

// Every length up to past the inline copies, at an odd offset: exactly the
// run is copied, and the bytes on both sides stay as they were.
TEST(CodedOutputStreamTest, WriteRawToArrayCopiesRunsOfEveryLength) {
  std::string source;
  // The 70 characters are all different, so a byte copied from the wrong place is noticed. None of
  // them equals the 0xee used as filler.
  for (int i = 0; i < 70; ++i) source.push_back(static_cast<char>('A' + i));
  for (size_t size = 0; size <= source.size(); ++size) {
    SCOPED_TRACE(size);
    // One filler byte goes before and one after the run. Starting at index 1 puts the copy at an
    // odd offset, and a size of 0 must leave both fillers in place and return the start.
    std::vector<uint8> target(size + 2, 0xee);
    const uint8* end =
        CodedOutputStream::WriteRawToArray(source.data(), size, &target[1]);
    EXPECT_EQ(end, &target[1] + size);
    EXPECT_EQ(target.front(), 0xee);
    EXPECT_EQ(target.back(), 0xee);
    EXPECT_EQ(std::string(target.begin() + 1, target.end() - 1),
              source.substr(0, size));
  }
}

// ---------------------------------------------------------------------------
// Tags

TEST(CodedInputStreamTest, ReadsTagsOfEveryLength) {
  const VarintCase cases[] = {
      {{0x08}, 8},
      {{0x80, 0x01}, 128},
      {{0xFA, 0x7F}, 16378},
      {{0x80, 0x80, 0x01}, 16384},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFFu},
  };
  for (const VarintCase& c : cases) {
    for (int block_size : kBlockSizes) {
      SCOPED_TRACE(Describe(c.bytes, block_size));
      ArrayInputStream array(c.bytes.data(), c.bytes.size(), block_size);
      CodedInputStream coded(&array);
      EXPECT_EQ(c.value, coded.ReadTag());
      EXPECT_TRUE(coded.LastTagWas(static_cast<uint32>(c.value)));
      EXPECT_EQ(0u, coded.ReadTag());
      EXPECT_TRUE(coded.ConsumedEntireMessage());
    }
  }
}

// ExpectTag() is a shortcut that may say no although the tag is there, but must never say yes
// wrongly. A match consumes the tag, and a miss leaves the position alone so that an ordinary
// ReadTag() can follow.
TEST(CodedInputStreamTest, ExpectTagMatchesOnlyWithinTheCurrentBuffer) {
  struct Case {
    Bytes bytes;
    int block_size;
    uint32 expected;
    bool matches;
  };
  const Case cases[] = {
      {{0x08, 0x01}, -1, 8, true},
      {{0x08, 0x01}, -1, 9, false},
      {{0x96, 0x01, 0x01}, -1, 150, true},
      {{0x96, 0x01, 0x01}, -1, 151, false},
      {{0x96, 0x02, 0x01}, -1, 150, false},
      // A two-byte tag split across buffers is not seen.
      {{0x96, 0x01, 0x01}, 2, 150, false},
      // Three-byte tags never match, even when present.
      {{0x80, 0x80, 0x01}, -1, 16384, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.bytes, c.block_size) + " expect " +
                 std::to_string(c.expected));
    // A leading zero tag makes the stream hold a buffer; a block size of 2
    // then splits the bytes after it at every other position.
    const Bytes with_prefix = [&] {
      Bytes b = {0x00};
      b.insert(b.end(), c.bytes.begin(), c.bytes.end());
      return b;
    }();
    ArrayInputStream prefixed(with_prefix.data(), with_prefix.size(),
                              c.block_size);
    CodedInputStream stream(&prefixed);
    // This 0 comes from a real zero byte and not from the end of input, which is why the message
    // must not count as consumed. The read leaves the stream with a buffer, and ExpectTag() needs
    // one.
    ASSERT_EQ(0u, stream.ReadTag());
    ASSERT_FALSE(stream.ConsumedEntireMessage());
    EXPECT_EQ(c.matches, stream.ExpectTag(c.expected));
    // A successful match does not update the remembered tag, so it is still the 0 from the prefix.
    // Code that relies on LastTagWas() must have gone through ReadTag().
    EXPECT_TRUE(stream.LastTagWas(0));
    // The length of the matched tag: 8 takes one byte and 150 takes two. Reading the remainder and
    // comparing it shows that the position moved by exactly this much, or not at all after a miss.
    const int consumed = c.matches ? (c.expected < 128 ? 1 : 2) : 0;
    uint8 rest[8];
    const int rest_size = static_cast<int>(c.bytes.size()) - consumed;
    ASSERT_TRUE(stream.ReadRaw(rest, rest_size));
    EXPECT_EQ(Bytes(c.bytes.begin() + consumed, c.bytes.end()),
              Bytes(rest, rest + rest_size));
  }
}

// The next byte is 8, yet the answer is false because no buffer has been fetched. A false result
// therefore means only that the tag was not seen, and ReadTag() still finds it.
TEST(CodedInputStreamTest, ExpectTagNeverRequestsABuffer) {
  const uint8 bytes[] = {0x08};
  ArrayInputStream array(bytes, sizeof(bytes));
  CodedInputStream coded(&array);
  EXPECT_FALSE(coded.ExpectTag(8));
  EXPECT_EQ(8u, coded.ReadTag());
}

// ---------------------------------------------------------------------------
// Raw bytes, strings and skipping

TEST(CodedInputStreamTest, ReadsRawBytesAndStringsAcrossBuffers) {
  const std::string data = "0123456789";
  for (int block_size : kBlockSizes) {
    SCOPED_TRACE(block_size);
    ArrayInputStream array(data.data(), data.size(), block_size);
    CodedInputStream coded(&array);
    char raw[4];
    ASSERT_TRUE(coded.ReadRaw(raw, 4));
    EXPECT_EQ("0123", std::string(raw, 4));
    std::string text = "old contents";
    ASSERT_TRUE(coded.ReadString(&text, 5));
    EXPECT_EQ("45678", text);
    ASSERT_TRUE(coded.ReadString(&text, 0));
    EXPECT_EQ("", text);
    // Running out keeps what arrived.
    EXPECT_FALSE(coded.ReadString(&text, 3));
    EXPECT_EQ("9", text);
    EXPECT_FALSE(coded.ReadRaw(raw, 1));
  }
}

// A negative size must fail before anything moves: after three rejected calls the whole "0123" can
// still be read. The writer likewise leaves its count at 0 and the string empty.
TEST(CodedInputStreamTest, NegativeSizesAreRejected) {
  const std::string data = "0123";
  ArrayInputStream array(data.data(), data.size());
  CodedInputStream coded(&array);
  std::string text;
  char raw[1];
  EXPECT_FALSE(coded.ReadString(&text, -1));
  EXPECT_FALSE(coded.ReadRaw(raw, -1));
  EXPECT_FALSE(coded.Skip(-1));
  ASSERT_TRUE(coded.ReadString(&text, 4));
  EXPECT_EQ("0123", text);

  std::string out;
  {
    StringOutputStream string_stream(&out);
    CodedOutputStream writer(&string_stream);
    EXPECT_FALSE(writer.WriteRaw("x", -1));
    EXPECT_EQ(0, writer.ByteCount());
  }
  EXPECT_EQ("", out);
}

// A length field in the input can claim far more than is really there. Of the 1 GiB asked for only
// 100 bytes arrive, and the small capacity shows that the string was sized by the data and not by
// the claim.
TEST(CodedInputStreamTest, HugeDeclaredStringLengthDoesNotAllocateIt) {
  const std::string data(100, 'x');
  for (int block_size : {-1, 3, 64}) {
    SCOPED_TRACE(block_size);
    ArrayInputStream array(data.data(), data.size(), block_size);
    CodedInputStream coded(&array);
    std::string text;
    EXPECT_FALSE(coded.ReadString(&text, 1 << 30));
    EXPECT_EQ(data, text);
    EXPECT_LT(text.capacity(), 4096u);
  }
}

// The position goes from 1 over 2 to 7, where '7' is read. Two bytes then remain, so skipping 3
// fails, and the failed skip still uses them up, which is why the last read finds nothing.
TEST(CodedInputStreamTest, SkipsWithinAndAcrossBuffers) {
  const std::string data = "0123456789";
  for (int block_size : kBlockSizes) {
    SCOPED_TRACE(block_size);
    ArrayInputStream array(data.data(), data.size(), block_size);
    CodedInputStream coded(&array);
    char c;
    ASSERT_TRUE(coded.ReadRaw(&c, 1));
    EXPECT_TRUE(coded.Skip(0));
    EXPECT_TRUE(coded.Skip(1));
    EXPECT_TRUE(coded.Skip(5));
    ASSERT_TRUE(coded.ReadRaw(&c, 1));
    EXPECT_EQ('7', c);
    EXPECT_FALSE(coded.Skip(3));
    EXPECT_FALSE(coded.ReadRaw(&c, 1));
  }
}

// ---------------------------------------------------------------------------
// Limits

TEST(CodedInputStreamTest, PushedLimitEndsTheMessageCleanly) {
  const uint8 bytes[] = {0x01, 0x02, 0x03, 0x04};
  for (int block_size : kBlockSizes) {
    SCOPED_TRACE(block_size);
    ArrayInputStream array(bytes, sizeof(bytes), block_size);
    CodedInputStream coded(&array);
    EXPECT_EQ(-1, coded.BytesUntilLimit());
    const CodedInputStream::Limit limit = coded.PushLimit(3);
    EXPECT_EQ(3, coded.BytesUntilLimit());
    uint8 raw[3];
    ASSERT_TRUE(coded.ReadRaw(raw, 3));
    EXPECT_EQ(0, coded.BytesUntilLimit());
    EXPECT_EQ(0u, coded.ReadTag());
    EXPECT_TRUE(coded.ConsumedEntireMessage());
    uint8 beyond;
    EXPECT_FALSE(coded.ReadRaw(&beyond, 1));
    EXPECT_FALSE(coded.Skip(1));
    // Popping brings back the earlier limit and also clears the end-of-message state. Without
    // that, an outer message would look finished as soon as an inner one was. The fourth byte can
    // then be read as tag 4.
    coded.PopLimit(limit);
    EXPECT_FALSE(coded.ConsumedEntireMessage());
    EXPECT_EQ(-1, coded.BytesUntilLimit());
    EXPECT_EQ(4u, coded.ReadTag());
  }
}

// The outer limit ends at position 5. The inner one asks for position 11 and is cut back to 5, so
// a nested length cannot reach outside its parent. Limits are popped in the reverse order of
// pushing, each with the value its own push returned.
TEST(CodedInputStreamTest, InnerLimitNeverExtendsPastOuter) {
  const std::string data = "0123456789";
  for (int block_size : kBlockSizes) {
    SCOPED_TRACE(block_size);
    ArrayInputStream array(data.data(), data.size(), block_size);
    CodedInputStream coded(&array);
    char c;
    ASSERT_TRUE(coded.ReadRaw(&c, 1));
    const CodedInputStream::Limit outer = coded.PushLimit(4);
    const CodedInputStream::Limit inner = coded.PushLimit(10);
    EXPECT_EQ(4, coded.BytesUntilLimit());
    std::string text;
    EXPECT_FALSE(coded.ReadString(&text, 5));
    EXPECT_EQ("1234", text);
    coded.PopLimit(inner);
    // Popping the inner limit opens nothing here, since the outer one ends at the same position.
    // Only popping the outer limit makes '5' readable.
    EXPECT_EQ(0, coded.BytesUntilLimit());
    EXPECT_FALSE(coded.ReadRaw(&c, 1));
    coded.PopLimit(outer);
    ASSERT_TRUE(coded.ReadRaw(&c, 1));
    EXPECT_EQ('5', c);
    // A negative byte limit pushes no new limit.
    const CodedInputStream::Limit none = coded.PushLimit(-1);
    EXPECT_EQ(-1, coded.BytesUntilLimit());
    coded.PopLimit(none);
  }
}

// A skip that is too long moves up to the limit and then fails; it does not stay where it was.
// After the pop, reading goes on at '6', the first byte behind the limit.
TEST(CodedInputStreamTest, SkipStopsAtTheLimit) {
  const std::string data = "0123456789";
  for (int block_size : kBlockSizes) {
    SCOPED_TRACE(block_size);
    ArrayInputStream array(data.data(), data.size(), block_size);
    CodedInputStream coded(&array);
    const CodedInputStream::Limit limit = coded.PushLimit(6);
    EXPECT_FALSE(coded.Skip(8));
    EXPECT_EQ(0, coded.BytesUntilLimit());
    coded.PopLimit(limit);
    char c;
    ASSERT_TRUE(coded.ReadRaw(&c, 1));
    EXPECT_EQ('6', c);
  }
}

// A skip that ends exactly at the end of the input, a pushed limit or the
// total bytes limit succeeds; one byte more fails and stops there. The first
// byte is read beforehand, so that with a single block the limit lies inside
// the buffer already held.
TEST(CodedInputStreamTest, SkipExactlyToTheEndOrALimit) {
  enum Bound { kEndOfInput, kPushedLimit, kTotalBytesLimit };
  struct Case {
    Bound bound;
    int count;
    bool ok;
    int position;  // after the skip
  };
  const Case kCases[] = {
      {kEndOfInput, 8, true, 9},       {kEndOfInput, 9, true, 10},
      {kEndOfInput, 10, false, 10},    {kPushedLimit, 4, true, 5},
      {kPushedLimit, 5, true, 6},      {kPushedLimit, 6, false, 6},
      {kTotalBytesLimit, 4, true, 5},  {kTotalBytesLimit, 5, true, 6},
      {kTotalBytesLimit, 6, false, 6},
  };
  const std::string data = "0123456789";
  for (const Case& c : kCases) {
    for (int block_size : kBlockSizes) {
      SCOPED_TRACE(::testing::Message() << "bound " << c.bound << ", count "
                                        << c.count << ", block " << block_size);
      ScopedLogCapture capture;  // reading at the total bytes limit logs
      ArrayInputStream array(data.data(), data.size(), block_size);
      CodedInputStream coded(&array);
      char next;
      ASSERT_TRUE(coded.ReadRaw(&next, 1));
      // The total limit counts from the start of the stream and the pushed one from the current
      // position. After one byte has been read, 6 and 5 therefore mark the same place.
      if (c.bound == kTotalBytesLimit) coded.SetTotalBytesLimit(6, -1);
      // Pushing -1 sets no new limit but still returns a value to restore, so the pop below can
      // run for all three kinds of bound.
      const CodedInputStream::Limit limit =
          coded.PushLimit(c.bound == kPushedLimit ? 5 : -1);
      EXPECT_EQ(c.ok, coded.Skip(c.count));
      if (c.bound == kPushedLimit) {
        EXPECT_EQ(6 - c.position, coded.BytesUntilLimit());
      }
      coded.PopLimit(limit);
      // Past a popped limit the input goes on; the total bytes limit stays.
      const int end = c.bound == kTotalBytesLimit ? 6 : 10;
      const bool more = c.position < end;
      // Reads one more byte to prove where the skip stopped. After a skip of 4 from position 1 the
      // next byte must be data[5], and at the bound itself the read must fail unless the limit was
      // popped.
      ASSERT_EQ(more, coded.ReadRaw(&next, 1));
      if (more) {
        EXPECT_EQ(data[c.position], next);
      }
    }
  }
}

// Follows a message of one tag and one value. With one byte left before the limit the answer is
// no. At the limit it is yes, although the buffer holds two more bytes, because the limit counts
// as the end of the buffer.
TEST(CodedInputStreamTest, ExpectAtEndOnlyWhenTheBufferEndsAtALimit) {
  const uint8 bytes[] = {0x08, 0x01, 0x10, 0x02};
  ArrayInputStream array(bytes, sizeof(bytes));
  CodedInputStream coded(&array);
  const CodedInputStream::Limit limit = coded.PushLimit(2);
  EXPECT_FALSE(coded.ExpectAtEnd());  // no buffer yet
  EXPECT_EQ(8u, coded.ReadTag());
  EXPECT_FALSE(coded.ExpectAtEnd());
  uint32 value;
  ASSERT_TRUE(coded.ReadVarint32(&value));
  EXPECT_TRUE(coded.ExpectAtEnd());
  // A positive ExpectAtEnd() leaves the stream as a ReadTag() at the end would: the remembered tag
  // changes from 8 to 0 and the message counts as consumed. Code that follows cannot tell which of
  // the two found the end.
  EXPECT_TRUE(coded.LastTagWas(0));
  EXPECT_TRUE(coded.ConsumedEntireMessage());
  coded.PopLimit(limit);
  EXPECT_FALSE(coded.ExpectAtEnd());
  EXPECT_EQ(16u, coded.ReadTag());
}

// A value cut off by the nearest limit is not read, even when the rest of it
// lies in the same buffer: the trailing zero bytes would end a varint that a
// decoder looking past the limit took for complete.
TEST(CodedInputStreamTest, ValuesCutOffByALimitAreNotRead) {
  enum Kind { kVarint32Value, kVarint64Value, kTagValue, kFixed32, kFixed64 };
  struct Case {
    Kind kind;
    Bytes bytes;
    int limit;
  };
  const Case cases[] = {
      {kVarint32Value, {0xAC, 0x02}, 1},
      {kVarint32Value,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       9},
      {kVarint64Value, {0x80, 0x80, 0x80, 0x01}, 3},
      {kVarint64Value,
       {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
       9},
      {kTagValue, {0x80, 0x01}, 1},
      {kTagValue, {0x80, 0x80, 0x01}, 2},
      {kFixed32, {0x01, 0x02, 0x03, 0x04}, 3},
      {kFixed64, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, 7},
  };
  for (const Case& c : cases) {
    for (int block_size : kBlockSizes) {
      for (bool total_limit : {false, true}) {
        SCOPED_TRACE(Describe(c.bytes, block_size) + " kind " +
                     std::to_string(c.kind) +
                     (total_limit ? " total limit" : " pushed limit"));
        Bytes input = c.bytes;
        input.insert(input.end(), {0x00, 0x00});
        ScopedLogCapture capture;
        ArrayInputStream array(input.data(), input.size(), block_size);
        CodedInputStream coded(&array);
        CodedInputStream::Limit outer = 0;
        // Nothing has been read yet, so both kinds of limit fall at the same byte. They differ in
        // what follows: the total limit logs an error, while the pushed one can be popped and
        // leaves the rest readable.
        if (total_limit) {
          coded.SetTotalBytesLimit(c.limit, -1);
        } else {
          outer = coded.PushLimit(c.limit);
        }
        uint32 value32;
        uint64 value64;
        bool ok = false;
        switch (c.kind) {
          case kVarint32Value:
            ok = coded.ReadVarint32(&value32);
            break;
          case kVarint64Value:
            ok = coded.ReadVarint64(&value64);
            break;
          case kTagValue:
            ok = coded.ReadTag() != 0;
            break;
          case kFixed32:
            ok = coded.ReadLittleEndian32(&value32);
            break;
          case kFixed64:
            ok = coded.ReadLittleEndian64(&value64);
            break;
        }
        EXPECT_FALSE(ok);
        // Being at the limit is not enough for a clean end, since the value there was only partly
        // present.
        EXPECT_FALSE(coded.ConsumedEntireMessage());
        EXPECT_EQ(total_limit ? 1u : 0u,
                  capture.Records(LOGLEVEL_ERROR).size());
        if (!total_limit) {
          // Reading stopped at the limit; what follows it is still there.
          EXPECT_EQ(0, coded.BytesUntilLimit());
          coded.PopLimit(outer);
          // For {0xAC, 0x02} with a limit of 1, the remainder must be 0x02 0x00 0x00. The failed
          // read used up the bytes before the limit and none after it.
          Bytes rest(input.size() - c.limit);
          ASSERT_TRUE(
              coded.ReadRaw(rest.data(), static_cast<int>(rest.size())));
          EXPECT_EQ(Bytes(input.begin() + c.limit, input.end()), rest);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Total bytes limit

// Hands out `total` zero bytes in blocks of `block_size` from one shared
// buffer, so that tens of megabytes cost no memory.
class ZeroInputStream : public ZeroCopyInputStream {
 public:
  ZeroInputStream(int64 total, int block_size)
      : total_(total), block_(block_size, 0) {}

  // Returns the start of the block each time, even after a backup, which is fine because the bytes
  // are all zero. A position beyond the total, as a long skip can leave it, counts as the end.
  bool Next(const void** data, int* size) override {
    if (position_ >= total_) return false;
    last_size_ = static_cast<int>(
        std::min<int64>(static_cast<int64>(block_.size()), total_ - position_));
    *data = block_.data();
    *size = last_size_;
    position_ += last_size_;
    return true;
  }
  // Only bytes from the latest Next() may be returned. Setting last_size_ to 0 makes a second
  // backup fail unless a new buffer was fetched in between.
  void BackUp(int count) override {
    ASSERT_LE(count, last_size_);
    position_ -= count;
    last_size_ = 0;
  }
  // Moves on even when that goes past the end, and reports this by returning false.
  bool Skip(int count) override {
    position_ += count;
    return position_ <= total_;
  }
  int64 ByteCount() const override { return position_; }

 private:
  const int64 total_;
  const std::vector<uint8> block_;
  int64 position_ = 0;
  int last_size_ = 0;
};

// The two messages are compared as a whole, so a change to the wording, the spacing or the default
// limit of 67108864 bytes, which is 64 MiB, has to be made here too.
const char kWarningText[] =
    "Reading dangerously large protocol message.  If the message turns out "
    "to be larger than 67108864 bytes, parsing will be halted for security "
    "reasons.  To increase the limit (or to disable these warnings), see "
    "CodedInputStream::SetTotalBytesLimit() in zentara/kelvane/io/"
    "coded_stream.";
const char kErrorText[] =
    "A protocol message was rejected because it was too big (more than "
    "67108864 bytes).  To increase the limit (or to disable these "
    "warnings), see CodedInputStream::SetTotalBytesLimit() in "
    "zentara/kelvane/io/coded_stream.";

TEST(CodedInputStreamTest, WarnsOnceAndStopsAtTheDefaultTotalLimit) {
  const int kBlock = 5000000;  // 7 blocks carry the total past 32 MiB
  ZeroInputStream zeros(100000000, kBlock);
  ScopedLogCapture capture;
  {
    CodedInputStream coded(&zeros);
    std::vector<uint8> sink(kBlock * 7);
    // Uses exactly the 35,000,000 bytes of seven blocks. The threshold is checked when a further
    // buffer is requested, so the warning appears only with the single byte read next.
    ASSERT_TRUE(coded.ReadRaw(sink.data(), kBlock * 7));
    EXPECT_TRUE(capture.Records(LOGLEVEL_WARNING).empty())
        << "the buffer that crossed the threshold must not warn by itself";

    ASSERT_TRUE(coded.ReadRaw(sink.data(), 1));
    std::vector<LogRecord> warnings = capture.Records(LOGLEVEL_WARNING);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_EQ(kWarningText, warnings[0].message);

    // Up to the limit everything reads, without another warning.
    const int left = 67108864 - (kBlock * 7 + 1);
    for (int done = 0; done < left;) {
      const int chunk = std::min(left - done, kBlock * 7);
      ASSERT_TRUE(coded.ReadRaw(sink.data(), chunk));
      done += chunk;
    }
    EXPECT_EQ(1u, capture.Records(LOGLEVEL_WARNING).size());
    EXPECT_TRUE(capture.Records(LOGLEVEL_ERROR).empty());

    // One byte past the limit must fail and log exactly one error. The tag read after it returns 0
    // without a clean end, so a message that was cut off does not pass for a complete one.
    EXPECT_FALSE(coded.ReadRaw(sink.data(), 1));
    std::vector<LogRecord> errors = capture.Records(LOGLEVEL_ERROR);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(kErrorText, errors[0].message);

    EXPECT_EQ(0u, coded.ReadTag());
    EXPECT_FALSE(coded.ConsumedEntireMessage());
  }
  // The bytes past the limit were given back.
  EXPECT_EQ(67108864, zeros.ByteCount());
}

TEST(CodedInputStreamTest, TotalLimitCanBeLoweredButNotBelowThePosition) {
  const std::string data(20, 'x');
  for (int block_size : kBlockSizes) {
    SCOPED_TRACE(block_size);
    ScopedLogCapture capture;
    ArrayInputStream array(data.data(), data.size(), block_size);
    {
      CodedInputStream coded(&array);
      char raw[20];
      ASSERT_TRUE(coded.ReadRaw(raw, 5));
      // Five bytes are already consumed, so a limit of 2 is raised to 5, the current position.
      // That is why the error text below speaks of 5 bytes. Setting 8 afterwards lets three more
      // bytes through, even though a read has just failed at the limit.
      coded.SetTotalBytesLimit(2, -1);
      EXPECT_FALSE(coded.ReadRaw(raw, 1));
      coded.SetTotalBytesLimit(8, -1);
      EXPECT_TRUE(coded.ReadRaw(raw, 3));
      EXPECT_FALSE(coded.ReadRaw(raw, 1));
      EXPECT_TRUE(capture.Records(LOGLEVEL_WARNING).empty());
      std::vector<LogRecord> errors = capture.Records(LOGLEVEL_ERROR);
      ASSERT_FALSE(errors.empty());
      EXPECT_THAT(errors[0].message,
                  ::testing::HasSubstr("(more than 5 bytes)"));
    }
    EXPECT_EQ(8, array.ByteCount());
  }
}

TEST(CodedInputStreamTest, TotalLimitEqualToPushedLimitIsACleanEnd) {
  const std::string data(20, '\x08');
  ScopedLogCapture capture;
  // Blocks of 3 place the limit of 10 inside the fourth block, so the bytes behind it are in a
  // buffer the stream already holds.
  ArrayInputStream array(data.data(), data.size(), 3);
  CodedInputStream coded(&array);
  coded.SetTotalBytesLimit(10, -1);
  // The returned value is dropped because the limit stays in force until the stream is destroyed.
  // With both limits at the same byte the pushed one decides: the message ends there properly and
  // no error is logged.
  coded.PushLimit(10);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(8u, coded.ReadTag());
  EXPECT_EQ(0u, coded.ReadTag());
  EXPECT_TRUE(coded.ConsumedEntireMessage());
  EXPECT_TRUE(capture.Records(LOGLEVEL_ERROR).empty());
}

// A message cut off by the total bytes limit has not ended, even when the cut
// falls between two fields: ExpectAtEnd() must not report the clean end that
// a pushed limit there means, or a too-big message would parse as complete.
TEST(CodedInputStreamTest, ExpectAtEndIsNoCleanEndAtTheTotalLimit) {
  const uint8 bytes[] = {0x08, 0x01, 0x08, 0x01, 0x08, 0x01, 0x08, 0x01};
  for (bool pushed_to_the_same_point : {false, true}) {
    SCOPED_TRACE(pushed_to_the_same_point);
    ScopedLogCapture capture;
    ArrayInputStream array(bytes, sizeof(bytes));
    CodedInputStream coded(&array);
    coded.SetTotalBytesLimit(4, -1);
    if (pushed_to_the_same_point) coded.PushLimit(4);
    // Two fields of two bytes each lead exactly to the limit of 4, between fields, where nothing
    // is left half read.
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(8u, coded.ReadTag());
      uint32 value;
      ASSERT_TRUE(coded.ReadVarint32(&value));
    }
    // At a pushed limit that the total limit coincides with, the message
    // does end there.
    EXPECT_EQ(pushed_to_the_same_point, coded.ExpectAtEnd());
    // Where only the total limit applies, a ReadTag() has to follow, because that attempt to go
    // further is what logs the error. In the other case ExpectAtEnd() has already ended the
    // message.
    if (!pushed_to_the_same_point) {
      EXPECT_EQ(0u, coded.ReadTag());
    }
    EXPECT_EQ(pushed_to_the_same_point, coded.ConsumedEntireMessage());
    EXPECT_EQ(pushed_to_the_same_point ? 0u : 1u,
              capture.Records(LOGLEVEL_ERROR).size());
  }
}

TEST(CodedInputStreamTest, WarningThresholdIsConfigurable) {
  const std::string data(20, 'x');
  ScopedLogCapture capture;
  ArrayInputStream array(data.data(), data.size(), 3);
  CodedInputStream coded(&array);
  // The threshold of 4 is passed with the second block of 3. Several more blocks are fetched after
  // that, but just one warning is expected. Its text names the limit of 100 and not the threshold.
  coded.SetTotalBytesLimit(100, 4);
  char raw[20];
  ASSERT_TRUE(coded.ReadRaw(raw, 20));
  std::vector<LogRecord> warnings = capture.Records(LOGLEVEL_WARNING);
  ASSERT_EQ(1u, warnings.size());
  EXPECT_THAT(warnings[0].message,
              ::testing::HasSubstr("larger than 100 bytes"));
}

// Skips without handing out anything, then hands out one real buffer: the
// coded stream's byte count can reach INT_MAX without gigabytes of memory.
class SkippingInputStream : public ZeroCopyInputStream {
 public:
  bool Next(const void** data, int* size) override {
    if (handed_out_) return false;
    handed_out_ = true;
    *data = buffer_;
    *size = sizeof(buffer_);
    return true;
  }
  // Adds up the counts of repeated calls, so the test can check the total that was given back.
  void BackUp(int count) override { backed_up_ += count; }
  bool Skip(int count) override {
    skipped_ += count;
    return true;
  }
  // A fixed value, since the test looks at skipped() and backed_up() instead.
  int64 ByteCount() const override { return 0; }

  int64 skipped() const { return skipped_; }
  int backed_up() const { return backed_up_; }

 private:
  uint8 buffer_[100] = {};
  bool handed_out_ = false;
  int64 skipped_ = 0;
  int backed_up_ = 0;
};

TEST(CodedInputStreamTest, ByteCountIsCappedAtIntMax) {
  SkippingInputStream input;
  {
    CodedInputStream coded(&input);
    // The limit is put at INT_MAX so that it does not stop the stream before the byte counter
    // itself reaches its largest value.
    coded.SetTotalBytesLimit(2147483647, -1);
    // No buffer is held yet, so the whole skip goes to the underlying stream, which the next check
    // confirms.
    ASSERT_TRUE(coded.Skip(2147483647 - 10));
    EXPECT_EQ(2147483647 - 10, input.skipped());
    // Only 10 of the 100 bytes of the next buffer can be counted.
    uint8 raw[11];
    ASSERT_TRUE(coded.ReadRaw(raw, 10));
    EXPECT_FALSE(coded.ReadRaw(raw, 1));
    EXPECT_FALSE(coded.Skip(1));
  }
  // Of the 100 bytes handed out, 10 were read. The 90 that could not be counted still belong to
  // the input and must be returned.
  EXPECT_EQ(90, input.backed_up());
}

// ---------------------------------------------------------------------------
// Recursion budget

TEST(CodedInputStreamTest, RecursionBudget) {
  ArrayInputStream array(nullptr, 0);
  CodedInputStream coded(&array);
  // The default budget allows 64 nested levels, and the next one is refused.
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(coded.IncrementRecursionDepth());
  EXPECT_FALSE(coded.IncrementRecursionDepth());
  // Two steps back leave room for one more level, whether or not the refused attempt was counted.
  coded.DecrementRecursionDepth();
  coded.DecrementRecursionDepth();
  EXPECT_TRUE(coded.IncrementRecursionDepth());

  CodedInputStream limited(&array);
  limited.SetRecursionLimit(1);
  // If the depth could drop to -1 here, a limit of 1 would let two levels through and the last
  // check would fail.
  limited.DecrementRecursionDepth();  // never below 0
  EXPECT_TRUE(limited.IncrementRecursionDepth());
  EXPECT_FALSE(limited.IncrementRecursionDepth());
}

// ---------------------------------------------------------------------------
// Destruction gives unused bytes back

TEST(CodedStreamTest, DestructorsGiveUnusedBytesBack) {
  const std::string data(100, 'x');
  {
    ArrayInputStream array(data.data(), data.size());
    {
      CodedInputStream coded(&array);
      char raw[3];
      ASSERT_TRUE(coded.ReadRaw(raw, 3));
    }
    EXPECT_EQ(3, array.ByteCount());
  }
  {
    // Bytes hidden behind a limit are given back too.
    ArrayInputStream array(data.data(), data.size());
    {
      CodedInputStream coded(&array);
      // The limit hides 95 bytes of the buffer from the reader. They are not consumed, so the
      // count must be 5 afterwards and not 100.
      coded.PushLimit(5);
      char raw[5];
      ASSERT_TRUE(coded.ReadRaw(raw, 5));
      EXPECT_FALSE(coded.ReadRaw(raw, 1));
    }
    EXPECT_EQ(5, array.ByteCount());
  }
  {
    std::string out;
    {
      // The string stream may hand out more room than five bytes. The encoder is destroyed before
      // it and gives the surplus back, which cuts the string to "hello".
      StringOutputStream string_stream(&out);
      CodedOutputStream coded(&string_stream);
      ASSERT_TRUE(coded.WriteRaw("hello", 5));
      EXPECT_EQ(5, coded.ByteCount());
    }
    EXPECT_EQ("hello", out);
  }
}

// ---------------------------------------------------------------------------
// Contract violations of the zero-copy stream

class NegativeSizeInputStream : public ZeroCopyInputStream {
 public:
  bool Next(const void** data, int* size) override {
    *data = this;
    *size = -1;
    return true;
  }
  void BackUp(int) override {}
  bool Skip(int) override { return false; }
  int64 ByteCount() const override { return 0; }
};

// The process must stop with a check failure, because a negative size would spoil the pointer
// arithmetic that follows. The statement runs in a child process, and its error output is matched
// against the text. The suite name ends in DeathTest so that the test framework runs it before the
// other suites.
TEST(CodedInputStreamDeathTest, NegativeBufferSizeIsFatal) {
  EXPECT_DEATH(
      {
        NegativeSizeInputStream input;
        CodedInputStream coded(&input);
        uint32 value;
        coded.ReadVarint32(&value);
      },
      "CHECK failed: buffer_size_ >= 0: ");
}

}  // namespace
}  // namespace io
}  // namespace kelvane
}  // namespace zentara
