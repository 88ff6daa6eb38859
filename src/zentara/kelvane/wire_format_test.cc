/*
 * Checks WireFormat from single tags up to whole messages, mostly by comparing hand-written wire
 * bytes with what the encoders produce and the decoders accept. Encoding goes through Write, which
 * gives a writer a coded stream over a string; decoding goes through ParseAll for UnknownFieldSet
 * and ParseMessage for NestingMessage. The FieldCases table drives both the agreement checks and
 * the full-output checks, so one row covers a field type's writer, size and reader. Message
 * serializers rely on sizes cached by an earlier size call, so those tests measure before they
 * write. The property tests at the end feed in seeded random data from WireDataGenerator, first
 * intact and then damaged.
 */
#include "zentara/kelvane/wire_format.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/unknown_field_set.h"
#include "zentara/kelvane/wire_format_test_util.h"

namespace zentara {
namespace kelvane {
namespace internal {
namespace {

using io::ArrayInputStream;
using io::ArrayOutputStream;
using io::CodedInputStream;
using io::CodedOutputStream;
using io::StringOutputStream;

// Builds varints independently of the coded streams under test. Seven bits go out per byte, lowest
// first, and the high bit says that more follow. 300 is 0x12c, so the loop pushes ac, shifts the
// value down to 2, and the last line pushes 02. Zero skips the loop and still yields one byte, 00.
void AppendVarint(uint64 value, std::string* bytes) {
  while (value >= 0x80) {
    // The cast drops everything above the low eight bits, so no masking is needed: bits 0 to 6 are
    // data and bit 7 is forced on as the continuation mark.
    bytes->push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  bytes->push_back(static_cast<char>(value));
}

// Runs one writer against a growing string and returns what it wrote. The success check is
// non-fatal, so a writer that fails still hands back its partial bytes for the caller's comparison
// to display.
std::string Write(const std::function<bool(CodedOutputStream*)>& writer) {
  std::string bytes;
  {
    // The inner scope destroys the coded stream first and the string stream second, both before
    // bytes is returned. Without it, the result could be read while the streams still had work
    // pending on the string.
    StringOutputStream raw(&bytes);
    CodedOutputStream output(&raw);
    EXPECT_TRUE(writer(&output));
  }
  return bytes;
}

std::string Serialize(const UnknownFieldSet& set) {
  return Write([&set](CodedOutputStream* output) {
    return WireFormat::SerializeUnknownFields(set, output);
  });
}

// Parses `bytes` into `set` as a whole message: SkipMessage must succeed and
// the input must end cleanly (not at a stray end-group tag or a bad tag).
// Small block sizes put buffer boundaries inside every value.
bool ParseAll(const std::string& bytes, UnknownFieldSet* set,
              int block_size = -1) {
  // Reads straight from the caller's string without a copy, so bytes must outlive both streams.
  // The default block size of -1 hands over the data as one block.
  ArrayInputStream raw(bytes.data(), static_cast<int>(bytes.size()),
                       block_size);
  CodedInputStream input(&raw);
  // The order matters: ConsumedEntireMessage describes how the last tag read ended, so it is asked
  // once SkipMessage has stopped. The set may be null, in which case the values are parsed and
  // dropped.
  return WireFormat::SkipMessage(&input, set) && input.ConsumedEntireMessage();
}

// Field order, numbers and every value of each kind, recursively.
::testing::AssertionResult SetsEqual(const UnknownFieldSet& a,
                                     const UnknownFieldSet& b) {
  // Equal counts are established before any indexing, here for fields and below for each kind of
  // value, so b is never indexed past its end.
  if (a.field_count() != b.field_count()) {
    return ::testing::AssertionFailure()
           << "field_count " << a.field_count() << " vs " << b.field_count();
  }
  for (int i = 0; i < a.field_count(); ++i) {
    const UnknownField& x = a.field(i);
    const UnknownField& y = b.field(i);
    // Returns an AssertionResult that names the field's position and number, so the innermost
    // difference in a nested set can be located from the message alone.
    auto failure = [&](const char* what) {
      return ::testing::AssertionFailure()
             << "field " << i << " (number " << x.number() << "): " << what;
    };
    if (x.number() != y.number()) return failure("number");
    // Both indexes are held to the loop position, not just to each other. Two sets with the same
    // wrong index would otherwise pass as equal.
    if (x.index() != i || y.index() != i) return failure("index");
    if (x.varint_size() != y.varint_size()) return failure("varint count");
    for (int j = 0; j < x.varint_size(); ++j) {
      if (x.varint(j) != y.varint(j)) return failure("varint");
    }
    if (x.fixed32_size() != y.fixed32_size()) return failure("fixed32 count");
    for (int j = 0; j < x.fixed32_size(); ++j) {
      if (x.fixed32(j) != y.fixed32(j)) return failure("fixed32");
    }
    if (x.fixed64_size() != y.fixed64_size()) return failure("fixed64 count");
    for (int j = 0; j < x.fixed64_size(); ++j) {
      if (x.fixed64(j) != y.fixed64(j)) return failure("fixed64");
    }
    if (x.length_delimited_size() != y.length_delimited_size()) {
      return failure("length-delimited count");
    }
    for (int j = 0; j < x.length_delimited_size(); ++j) {
      if (x.length_delimited(j) != y.length_delimited(j)) {
        return failure("length-delimited");
      }
    }
    if (x.group_size() != y.group_size()) return failure("group count");
    for (int j = 0; j < x.group_size(); ++j) {
      ::testing::AssertionResult nested = SetsEqual(x.group(j), y.group(j));
      // The nested message is appended at each level, so a difference two groups down reads as a
      // path from the outermost field to the value.
      if (!nested) return failure("group") << ": " << nested.message();
    }
  }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Tags, ZigZag and floating-point conversions.

TEST(WireFormatTest, TagArithmetic) {
  // A tag is the field number shifted left by three with the wire type in the low three bits: 1 <<
  // 3 | 0 is 8, and 2 << 3 | 2 is 18.
  EXPECT_EQ(8u, WireFormat::MakeTag(1, WireFormat::WIRE_VARINT));
  EXPECT_EQ(18u, WireFormat::MakeTag(2, WireFormat::WIRE_LENGTH_DELIMITED));
  EXPECT_EQ(2, WireFormat::GetTagFieldNumber(18));
  EXPECT_EQ(WireFormat::WIRE_LENGTH_DELIMITED, WireFormat::GetTagWireType(18));

  const int kMaxNumber = FieldDescriptor::kMaxNumber;
  // The largest number fills all 29 bits above the wire type, so the tag has its top bit set:
  // 0x1FFFFFFF << 3 | 5 is 0xFFFFFFFD. Reading the number back needs an unsigned shift; a signed
  // one would give a negative number.
  const uint32 largest =
      WireFormat::MakeTag(kMaxNumber, WireFormat::WIRE_FIXED32);
  EXPECT_EQ(0xFFFFFFFDu, largest);
  EXPECT_EQ(kMaxNumber, WireFormat::GetTagFieldNumber(largest));
  EXPECT_EQ(WireFormat::WIRE_FIXED32, WireFormat::GetTagWireType(largest));
}

// EXPECT_EQ binds its arguments to references, as any caller may: each
// constant must also exist as an object exported from the library.
TEST(WireFormatTest, ClassConstants) {
  EXPECT_EQ(3, WireFormat::kTagTypeBits);
  EXPECT_EQ(7u, WireFormat::kTagTypeMask);
  EXPECT_EQ(4, WireFormat::kFixed32Size);
  EXPECT_EQ(8, WireFormat::kFixed64Size);
  EXPECT_EQ(4, WireFormat::kSFixed32Size);
  EXPECT_EQ(8, WireFormat::kSFixed64Size);
  EXPECT_EQ(4, WireFormat::kFloatSize);
  EXPECT_EQ(8, WireFormat::kDoubleSize);
  EXPECT_EQ(1, WireFormat::kBoolSize);
}

// The sizes change where the shifted number outgrows seven bits per byte. 15 << 3 is 120 and fits
// one byte, 16 << 3 is 128 and needs two; 2047 << 3 is 16376 and fits two, 2048 << 3 is 16384 and
// needs three. A group counts double because its end tag is as long as its start tag.
TEST(WireFormatTest, TagSize) {
  struct Case {
    int number;
    FieldDescriptor::Type type;
    int size;
  };
  const Case kCases[] = {
      {1, FieldDescriptor::TYPE_INT32, 1},
      {15, FieldDescriptor::TYPE_INT32, 1},
      {16, FieldDescriptor::TYPE_INT32, 2},
      {15, FieldDescriptor::TYPE_GROUP, 2},
      {16, FieldDescriptor::TYPE_GROUP, 4},
      {2047, FieldDescriptor::TYPE_STRING, 2},
      {2048, FieldDescriptor::TYPE_STRING, 3},
      {FieldDescriptor::kMaxNumber, FieldDescriptor::TYPE_MESSAGE, 5},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.size, WireFormat::TagSize(c.number, c.type))
        << c.number << " " << c.type;
  }
}

// ZigZag interleaves the signs so that small magnitudes stay small: 0, -1, 1, -2 become 0, 1, 2,
// 3. The extremes take the last two codes, with the maximum at 2^32 - 2 and the minimum at 2^32 -
// 1, which shows that doubling loses no bit at either end.
TEST(WireFormatTest, ZigZag) {
  struct Case32 {
    int32 value;
    uint32 encoded;
  };
  const Case32 kCases32[] = {
      {0, 0},
      {-1, 1},
      {1, 2},
      {-2, 3},
      {2, 4},
      {std::numeric_limits<int32>::max(), 0xFFFFFFFEu},
      {std::numeric_limits<int32>::min(), 4294967295u},
  };
  for (const Case32& c : kCases32) {
    EXPECT_EQ(c.encoded, WireFormat::ZigZagEncode32(c.value)) << c.value;
    EXPECT_EQ(c.value, WireFormat::ZigZagDecode32(c.encoded)) << c.value;
  }

  struct Case64 {
    int64 value;
    uint64 encoded;
  };
  // 2^40 lies outside 32 bits, so this row fails if any step of the 64-bit path narrows the value.
  const Case64 kCases64[] = {
      {0, 0},
      {-1, 1},
      {1, 2},
      {-2, 3},
      {int64{1} << 40, uint64{1} << 41},
      {std::numeric_limits<int64>::max(), 0xFFFFFFFFFFFFFFFEull},
      {std::numeric_limits<int64>::min(), 0xFFFFFFFFFFFFFFFFull},
  };
  for (const Case64& c : kCases64) {
    EXPECT_EQ(c.encoded, WireFormat::ZigZagEncode64(c.value)) << c.value;
    EXPECT_EQ(c.value, WireFormat::ZigZagDecode64(c.encoded)) << c.value;
  }
}

TEST(WireFormatTest, FloatingPointBitsAreKeptExactly) {
  // Encoded values are compared as integers because floating-point comparison hides differences:
  // -0.0f equals 0.0f, yet its bits are 0x80000000.
  EXPECT_EQ(0x3F800000u, WireFormat::EncodeFloat(1.0f));
  EXPECT_EQ(0x80000000u, WireFormat::EncodeFloat(-0.0f));
  EXPECT_EQ(0xC000000000000000ull, WireFormat::EncodeDouble(-2.0));
  EXPECT_EQ(0.15625f, WireFormat::DecodeFloat(0x3E200000u));
  EXPECT_EQ(1.5, WireFormat::DecodeDouble(0x3FF8000000000000ull));

  // A NaN with payload bits survives the round trip unchanged.
  const uint32 nan32 = 0x7FC12345u;
  // A NaN is unequal even to itself, so the decoded value can only be checked with isnan and by
  // encoding it again to compare bits. Both constants are quiet NaNs, and the 64-bit one also has
  // its sign bit set.
  EXPECT_TRUE(std::isnan(WireFormat::DecodeFloat(nan32)));
  EXPECT_EQ(nan32, WireFormat::EncodeFloat(WireFormat::DecodeFloat(nan32)));
  const uint64 nan64 = 0xFFF8000000ABCDEFull;
  EXPECT_EQ(nan64, WireFormat::EncodeDouble(WireFormat::DecodeDouble(nan64)));
}

// ---------------------------------------------------------------------------
// Writers, size functions and readers, one row per field type and value.

struct FieldCase {
  // Shown through SCOPED_TRACE when a row fails, since a failure inside the shared loop would not
  // otherwise tell which row it came from.
  const char* name;
  int number;
  FieldDescriptor::Type type;
  // Returns the writer's own success flag. The same function runs into a string that can grow and
  // into arrays that are too short, so it must not depend on where the output goes.
  std::function<bool(CodedOutputStream*)> write;
  // Leaves out the tag, which the test adds with TagSize, but includes a string's length prefix:
  // "hi" counts 3.
  int value_size;  // from the size function (or constant) of the type
  // The complete expected field, tag included. Its length also sets the output room in the
  // full-output test.
  std::string bytes;
  // Reads the value back (after the tag) and reports whether it matched.
  std::function<bool(CodedInputStream*)> read_back;
};

// Adapts a typed reader to the common signature of the tables. T is named at each call, so the
// literal converts to the type whose address the reader takes. The comparison happens only after a
// successful read, so the initial value of T cannot pass for a result.
template <typename T, typename Reader>
std::function<bool(CodedInputStream*)> Expect(Reader reader, T expected) {
  return [reader, expected](CodedInputStream* input) {
    T value{};
    return reader(input, &value) && value == expected;
  };
}

std::vector<FieldCase> FieldCases() {
  using W = WireFormat;
  using F = FieldDescriptor;
  // ZigZag maps the most negative int32 to 4294967295, so its row expects the longest 32-bit
  // varint, ff ff ff ff 0f.
  const int32 kMin32 = std::numeric_limits<int32>::min();
  // Nine bytes of seven set bits carry 63 bits, and the 01 appended in the rows supplies the last
  // one. A negative int32 is sign-extended to 64 bits on the wire, so -1 takes ten bytes for int32
  // just as it does for int64.
  const std::string kNinthFF = "ff ff ff ff ff ff ff ff ff";
  // Each row repeats its field number and value in the writer, the size, the bytes and the reader,
  // and all four must be changed together. Fixed-width values are little-endian, so 0x01020304 is
  // written 04 03 02 01.
  return {
      {"int32 -1", 1, F::TYPE_INT32,
       [](CodedOutputStream* o) { return W::WriteInt32(1, -1, o); },
       W::Int32Size(-1), Hex("08" + kNinthFF + "01"),
       Expect<int32>(&W::ReadInt32, -1)},
      {"int32 300", 1, F::TYPE_INT32,
       [](CodedOutputStream* o) { return W::WriteInt32(1, 300, o); },
       W::Int32Size(300), Hex("08 ac 02"), Expect<int32>(&W::ReadInt32, 300)},
      {"int64 -1", 1, F::TYPE_INT64,
       [](CodedOutputStream* o) { return W::WriteInt64(1, -1, o); },
       W::Int64Size(-1), Hex("08" + kNinthFF + "01"),
       Expect<int64>(&W::ReadInt64, -1)},
      {"uint32 max", 1, F::TYPE_UINT32,
       [](CodedOutputStream* o) { return W::WriteUInt32(1, 0xFFFFFFFFu, o); },
       W::UInt32Size(0xFFFFFFFFu), Hex("08 ff ff ff ff 0f"),
       Expect<uint32>(&W::ReadUInt32, 0xFFFFFFFFu)},
      {"uint64 2^63", 1, F::TYPE_UINT64,
       [](CodedOutputStream* o) { return W::WriteUInt64(1, 1ull << 63, o); },
       W::UInt64Size(1ull << 63), Hex("08 80 80 80 80 80 80 80 80 80 01"),
       Expect<uint64>(&W::ReadUInt64, 1ull << 63)},
      {"sint32 -1", 1, F::TYPE_SINT32,
       [](CodedOutputStream* o) { return W::WriteSInt32(1, -1, o); },
       W::SInt32Size(-1), Hex("08 01"), Expect<int32>(&W::ReadSInt32, -1)},
      {"sint32 min", 1, F::TYPE_SINT32,
       [=](CodedOutputStream* o) { return W::WriteSInt32(1, kMin32, o); },
       W::SInt32Size(kMin32), Hex("08 ff ff ff ff 0f"),
       Expect<int32>(&W::ReadSInt32, kMin32)},
      {"sint64 -2", 1, F::TYPE_SINT64,
       [](CodedOutputStream* o) { return W::WriteSInt64(1, -2, o); },
       W::SInt64Size(-2), Hex("08 03"), Expect<int64>(&W::ReadSInt64, -2)},
      {"fixed32", 1, F::TYPE_FIXED32,
       [](CodedOutputStream* o) { return W::WriteFixed32(1, 0x01020304u, o); },
       W::kFixed32Size, Hex("0d 04 03 02 01"),
       Expect<uint32>(&W::ReadFixed32, 0x01020304u)},
      {"fixed64", 1, F::TYPE_FIXED64,
       [](CodedOutputStream* o) {
         // Every byte differs, so a swapped byte or swapped half shows up in the output: the value
         // must come out as 08 down to 01.
         return W::WriteFixed64(1, 0x0102030405060708ull, o);
       },
       W::kFixed64Size, Hex("09 08 07 06 05 04 03 02 01"),
       Expect<uint64>(&W::ReadFixed64, 0x0102030405060708ull)},
      {"sfixed32 -2", 1, F::TYPE_SFIXED32,
       [](CodedOutputStream* o) { return W::WriteSFixed32(1, -2, o); },
       W::kSFixed32Size, Hex("0d fe ff ff ff"),
       Expect<int32>(&W::ReadSFixed32, -2)},
      {"sfixed64 -2", 1, F::TYPE_SFIXED64,
       [](CodedOutputStream* o) { return W::WriteSFixed64(1, -2, o); },
       W::kSFixed64Size, Hex("09 fe ff ff ff ff ff ff ff"),
       Expect<int64>(&W::ReadSFixed64, -2)},
      {"float 1", 1, F::TYPE_FLOAT,
       [](CodedOutputStream* o) { return W::WriteFloat(1, 1.0f, o); },
       W::kFloatSize, Hex("0d 00 00 80 3f"),
       Expect<float>(&W::ReadFloat, 1.0f)},
      {"double -2", 1, F::TYPE_DOUBLE,
       [](CodedOutputStream* o) { return W::WriteDouble(1, -2.0, o); },
       W::kDoubleSize, Hex("09 00 00 00 00 00 00 00 c0"),
       Expect<double>(&W::ReadDouble, -2.0)},
      {"bool true", 1, F::TYPE_BOOL,
       [](CodedOutputStream* o) { return W::WriteBool(1, true, o); },
       W::kBoolSize, Hex("08 01"), Expect<bool>(&W::ReadBool, true)},
      {"bool false", 1, F::TYPE_BOOL,
       [](CodedOutputStream* o) { return W::WriteBool(1, false, o); },
       W::kBoolSize, Hex("08 00"), Expect<bool>(&W::ReadBool, false)},
      {"enum -3", 1, F::TYPE_ENUM,
       [](CodedOutputStream* o) { return W::WriteEnum(1, -3, o); },
       W::EnumSize(-3), Hex("08 fd ff ff ff ff ff ff ff ff 01"),
       Expect<int>(&W::ReadEnum, -3)},
      {"string", 2, F::TYPE_STRING,
       [](CodedOutputStream* o) { return W::WriteString(2, "hi", o); },
       W::StringSize("hi"), Hex("12 02 68 69"),
       Expect<std::string>(&W::ReadString, std::string("hi"))},
      {"bytes, two-byte tag", 16, F::TYPE_BYTES,
       [](CodedOutputStream* o) {
         // The explicit length keeps the embedded zero byte, at which a plain C string would end.
         // Number 16 is the first with a two-byte tag: 16 << 3 | 2 is 130, written 82 01.
         return W::WriteBytes(16, std::string("\0\xff", 2), o);
       },
       W::BytesSize(std::string("\0\xff", 2)), Hex("82 01 02 00 ff"),
       Expect<std::string>(&W::ReadBytes, std::string("\0\xff", 2))},
  };
}

// Ties each writer to three independent facts: the expected bytes, the size promised by TagSize
// plus the value size, and the value its reader gets back. The reader works on the written bytes,
// not the expected ones.
TEST(WireFormatTest, WritersSizesAndReadersAgree) {
  for (const FieldCase& c : FieldCases()) {
    SCOPED_TRACE(c.name);
    const std::string written = Write(c.write);
    // Compared as hex text so that a mismatch prints readable bytes.
    EXPECT_EQ(ToHex(c.bytes), ToHex(written));
    EXPECT_EQ(static_cast<int>(written.size()),
              WireFormat::TagSize(c.number, c.type) + c.value_size);

    ArrayInputStream raw(written.data(), static_cast<int>(written.size()), -1);
    CodedInputStream input(&raw);
    // The value readers start behind the tag, so it has to be consumed here first.
    const uint32 tag = input.ReadTag();
    EXPECT_EQ(c.number, WireFormat::GetTagFieldNumber(tag));
    EXPECT_EQ(WireFormat::WireTypeForFieldType(c.type),
              WireFormat::GetTagWireType(tag));
    EXPECT_TRUE(c.read_back(&input));
    // A tag of 0 means the input has ended, which proves that the reader took exactly the value's
    // bytes. This read must come before ConsumedEntireMessage, which reports on it.
    EXPECT_EQ(0u, input.ReadTag());
    EXPECT_TRUE(input.ConsumedEntireMessage());
  }
}

// Decoders must take encodings that the writers would not produce. The bytes hold a value without
// a tag, and the checks look at the result alone, not at how much input is left.
TEST(WireFormatTest, ReadersAcceptNonCanonicalValues) {
  struct Case {
    const char* name;
    std::string bytes;
    std::function<bool(CodedInputStream*)> read_back;
  };
  using W = WireFormat;
  // Values wider than the target keep their low 32 bits. In 80 80 80 80 10 the fifth byte
  // contributes 0x10 << 28, which is 2^32, so the low half is zero and the bool is false. 81 80 80
  // 00 is the number 1 padded with empty groups of seven bits.
  const Case kCases[] = {
      {"bool from varint 2", Hex("02"), Expect<bool>(&W::ReadBool, true)},
      {"bool from 2^32, low bits zero", Hex("80 80 80 80 10"),
       Expect<bool>(&W::ReadBool, false)},
      {"int32 from 64-bit varint keeps low bits",
       Hex("80 80 80 80 f0 ff ff ff ff 01"), Expect<int32>(&W::ReadInt32, 0)},
      {"uint32 from ten-byte -1", Hex("ff ff ff ff ff ff ff ff ff 01"),
       Expect<uint32>(&W::ReadUInt32, 0xFFFFFFFFu)},
      {"enum from padded varint", Hex("81 80 80 00"),
       Expect<int>(&W::ReadEnum, 1)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ArrayInputStream raw(c.bytes.data(), static_cast<int>(c.bytes.size()), -1);
    CodedInputStream input(&raw);
    EXPECT_TRUE(c.read_back(&input));
  }
}

TEST(WireFormatTest, ReadersFailOnBadInput) {
  struct Case {
    const char* name;
    std::string bytes;
    std::function<bool(CodedInputStream*)> read;
  };
  using W = WireFormat;
  // Shared by the string rows, which differ only in how the length goes wrong.
  auto read_string = [](CodedInputStream* input) {
    std::string value;
    return W::ReadString(input, &value);
  };
  // The bytes start at the value, without a tag. A varint may have ten bytes at most, so the
  // eleven-byte form fails even for a 32-bit reader that would discard the upper bits. The lengths
  // 2^31 and 2^32 - 1 do not fit a signed int, where they would turn negative and could slip past
  // a plain comparison with the bytes left.
  const Case kCases[] = {
      {"truncated varint", Hex("80 80"),
       [](CodedInputStream* i) {
         // Left uninitialized here and in the next rows, as only the reader's return value is
         // examined.
         int64 v;
         return W::ReadInt64(i, &v);
       }},
      {"eleven-byte varint", Hex("ff ff ff ff ff ff ff ff ff ff 01"),
       [](CodedInputStream* i) {
         uint64 v;
         return W::ReadUInt64(i, &v);
       }},
      {"eleven-byte varint as 32 bits", Hex("ff ff ff ff ff ff ff ff ff ff 01"),
       [](CodedInputStream* i) {
         int32 v;
         return W::ReadInt32(i, &v);
       }},
      {"truncated fixed32", Hex("01 02 03"),
       [](CodedInputStream* i) {
         float v;
         return W::ReadFloat(i, &v);
       }},
      {"truncated fixed64", Hex("01 02 03 04 05 06 07"),
       [](CodedInputStream* i) {
         double v;
         return W::ReadDouble(i, &v);
       }},
      {"string longer than input", Hex("05 61 62"), read_string},
      {"string length of 2^31", Hex("80 80 80 80 08 61"), read_string},
      {"string length of 2^32 - 1", Hex("ff ff ff ff 0f 61"), read_string},
      {"empty input", "", read_string},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // One block lets a reader see all the bytes at once, while blocks of one byte force a refill
    // inside the value. Both routes must reject the same input.
    for (int block_size : {-1, 1}) {
      ArrayInputStream raw(c.bytes.data(), static_cast<int>(c.bytes.size()),
                           block_size);
      CodedInputStream input(&raw);
      EXPECT_FALSE(c.read(&input)) << "block size " << block_size;
    }
  }
}

// The prefix is itself a varint, so the total jumps by two when the length passes 127: 127 + 1 is
// 128, but 128 + 2 is 130.
TEST(WireFormatTest, StringSizeCountsLengthPrefix) {
  EXPECT_EQ(1, WireFormat::StringSize(""));
  EXPECT_EQ(128, WireFormat::StringSize(std::string(127, 'x')));
  EXPECT_EQ(130, WireFormat::StringSize(std::string(128, 'x')));
  EXPECT_EQ(302, WireFormat::StringSize(std::string(300, 'x')));
}

TEST(WireFormatTest, WritersReportFullOutput) {
  // Every row fails when the output is one byte short, and also when it
  // cannot even take the tag.
  for (const FieldCase& c : FieldCases()) {
    SCOPED_TRACE(c.name);
    // The shortest row has two bytes, so subtracting one cannot wrap around. Both entries are
    // size_t because a braced list needs a single type to be deduced.
    for (size_t room : {c.bytes.size() - 1, size_t{0}}) {
      // Sized for the full field even when less room is offered, so that &buffer[0] is valid for a
      // room of 0. The limit comes from the size given to the array stream.
      std::string buffer(c.bytes.size(), '\0');
      ArrayOutputStream raw(&buffer[0], static_cast<int>(room), -1);
      CodedOutputStream output(&raw);
      EXPECT_FALSE(c.write(&output)) << "room " << room;
    }
  }
}

// ---------------------------------------------------------------------------
// Sub-messages and groups.

// Field 1: a sub-message holding an empty sub-message and varint 5 under
// number 1; field 2: a group holding varint 7; field 3: varint 9.
const char kNestedMessage[] = "0a 04 0a 00 08 05 13 10 07 14 18 09";

// Parses a whole message and also requires a clean end, so stopping at a stray end-group tag
// counts as failure. A recursion limit of 0 leaves the stream's default in place.
bool ParseMessage(const std::string& bytes, NestingMessage* message,
                  int recursion_limit = 0) {
  ArrayInputStream raw(bytes.data(), static_cast<int>(bytes.size()), -1);
  CodedInputStream input(&raw);
  if (recursion_limit > 0) input.SetRecursionLimit(recursion_limit);
  return message->MergePartialFromCodedStream(&input) &&
         input.ConsumedEntireMessage();
}

TEST(WireFormatMessageTest, SubMessagesAndGroupsRoundTrip) {
  const std::string bytes = Hex(kNestedMessage);
  NestingMessage message;
  ASSERT_TRUE(ParseMessage(bytes, &message));
  // Both the sub-message and the group become children, in the order they appear on the wire:
  // index 0 came from field 1, index 1 from field 2.
  ASSERT_EQ(2, message.child_count());
  const NestingMessage& sub = message.child(0);
  EXPECT_EQ(1, sub.child_count());
  // Number 1 appears inside the sub-message with two wire types. The length-delimited one became
  // its child, and the varint one went to the unknown fields.
  ASSERT_NE(nullptr, sub.unknown_fields().FindFieldByNumber(1));
  EXPECT_EQ(5u, sub.unknown_fields().FindFieldByNumber(1)->varint(0));
  const NestingMessage& group = message.child(1);
  ASSERT_NE(nullptr, group.unknown_fields().FindFieldByNumber(2));
  EXPECT_EQ(7u, group.unknown_fields().FindFieldByNumber(2)->varint(0));
  EXPECT_EQ(9u, message.unknown_fields().FindFieldByNumber(3)->varint(0));

  // The same bytes come back, through WriteMessage and WriteGroup with the
  // sizes that MessageSize and GroupSize cached.
  EXPECT_EQ(static_cast<int>(bytes.size()), message.ByteSize());
  // Depends on the ByteSize call just before it, which stores the nested lengths that this
  // serializer writes.
  EXPECT_EQ(ToHex(bytes), ToHex(Write([&message](CodedOutputStream* output) {
              return message.SerializeWithCachedSizes(output);
            })));

  // The body has 12 bytes and its length takes one more, so the size is 13. Field 5 then starts
  // with the tag 5 << 3 | 2, or 2a, and the length 0c.
  EXPECT_EQ(1 + static_cast<int>(bytes.size()),
            WireFormat::MessageSize(message));
  EXPECT_EQ(ToHex(Hex("2a 0c") + bytes),
            ToHex(Write([&message](CodedOutputStream* output) {
              return WireFormat::WriteMessage(5, message, output);
            })));
  // A group has no length prefix, so its size is that of the body alone. The two tags around it
  // are 6 << 3 | 3, or 33, and 6 << 3 | 4, or 34.
  EXPECT_EQ(static_cast<int>(bytes.size()), WireFormat::GroupSize(message));
  EXPECT_EQ(ToHex(Hex("33") + bytes + Hex("34")),
            ToHex(Write([&message](CodedOutputStream* output) {
              return WireFormat::WriteGroup(6, message, output);
            })));

  // Output one byte short fails, wherever the shortfall lands.
  message.ByteSize();
  // The complete group takes 14 bytes: two tags and a body of 12. Rooms 0 to 13 therefore all fall
  // short, the last by just the end tag.
  for (int room = 0; room <= static_cast<int>(bytes.size()) + 1; ++room) {
    std::string buffer(bytes.size() + 2, '\0');
    // Blocks of one byte make the stream ask for space again at each byte, so running out is tried
    // between any two bytes, including inside nested lengths.
    ArrayOutputStream raw(&buffer[0], room, 1);
    CodedOutputStream output(&raw);
    EXPECT_FALSE(WireFormat::WriteGroup(6, message, &output)) << room;
  }
}

TEST(WireFormatMessageTest, ReadMessageChecksFraming) {
  struct Case {
    const char* name;
    std::string bytes;  // a message holding field 1, then maybe more
    bool ok;
  };
  // A nested length is bounded by the enclosing message as well as by the input. In 0a 04 0a 05 08
  // 01 10 02 10 03 the inner message asks for five bytes and the input has them, but only two
  // remain within the outer four, so it must fail. In 0a 02 0a 01 08 01 nothing remains at all.
  const Case kCases[] = {
      {"empty sub-message", Hex("0a 00"), true},
      {"length past the end", Hex("0a 05 08 01"), false},
      {"sub-message ends at an end-group tag", Hex("0a 03 08 01 0c"), false},
      {"length past the enclosing limit", Hex("0a 04 0a 05 08 01 10 02 10 03"),
       false},
      {"truncated length", Hex("0a 80"), false},
      {"length of 2^31", Hex("0a 80 80 80 80 08 08 01"), false},
      {"nested length of 2^31", Hex("0a 06 0a 80 80 80 80 08"), false},
      {"nested length of 2^32 - 1", Hex("0a 06 0a ff ff ff ff 0f"), false},
      {"nested string of length 2^31", Hex("0a 06 1a 80 80 80 80 08"), false},
      {"nested length exactly filling the enclosing one",
       Hex("0a 04 0a 02 08 01"), true},
      {"nested length one past the enclosing one",
       Hex("0a 04 0a 03 08 01 08 01"), false},
      {"nested length at an enclosing limit already reached",
       Hex("0a 02 0a 01 08 01"), false},
      {"bad field inside", Hex("0a 02 0f 00"), false},
      {"two siblings", Hex("0a 02 08 01 0a 02 08 02"), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    NestingMessage message;
    EXPECT_EQ(c.ok, ParseMessage(c.bytes, &message));
  }

  // After a sub-message the enclosing limit is back in force: the field that
  // follows the sub-message is read as part of the outer message.
  NestingMessage message;
  ASSERT_TRUE(ParseMessage(Hex("0a 04 0a 00 08 05 18 09"), &message));
  // The outer length of 4 ends after 08 05, so 18 09 belongs to the outer message. A limit left in
  // place would end the parse there and lose field 3.
  EXPECT_EQ(1, message.child_count());
  EXPECT_NE(nullptr, message.unknown_fields().FindFieldByNumber(3));
}

TEST(WireFormatMessageTest, ReadGroupNeedsItsOwnEndTag) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  };
  // 13 and 14 open and close group 2, and 1c closes group 3. An end tag serves the innermost open
  // group only: in 13 13 14 it closes the inner one and leaves the outer one open when the input
  // ends.
  const Case kCases[] = {
      {"closed by its own number", Hex("13 08 01 14"), true},
      {"closed by another number", Hex("13 08 01 1c"), false},
      {"never closed", Hex("13 08 01"), false},
      {"nested group closed", Hex("13 13 14 14"), true},
      {"nested group closes the outer one", Hex("13 13 14"), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    NestingMessage message;
    EXPECT_EQ(c.ok, ParseMessage(c.bytes, &message));
  }
}

TEST(WireFormatMessageTest, NestingDrawsOnTheRecursionBudget) {
  struct Case {
    const char* name;
    std::string bytes;
    int limit;
    bool ok;
  };
  // The outermost message costs nothing, and each level below it takes one unit, whether it is a
  // sub-message or a group. The siblings row passes with a limit of 1 because each child returns
  // its unit when it ends.
  const Case kCases[] = {
      {"message in message, limit 1", Hex("0a 02 0a 00"), 1, false},
      {"message in message, limit 2", Hex("0a 02 0a 00"), 2, true},
      {"siblings, limit 1", Hex("0a 00 0a 00 13 14 13 14"), 1, true},
      {"group in message, limit 1", Hex("0a 02 13 14"), 1, false},
      {"message in group, limit 2", Hex("13 0a 00 14"), 2, true},
      {"message in group, limit 1", Hex("13 0a 00 14"), 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    NestingMessage message;
    EXPECT_EQ(c.ok, ParseMessage(c.bytes, &message, c.limit));
  }

  // The default budget admits 64 levels of sub-messages and no more.
  for (int depth : {64, 65}) {
    std::string bytes;
    // Builds from the inside out, each pass wrapping the previous bytes as the payload of a new
    // field 1. Depth 1 gives 0a 00, depth 2 gives 0a 02 0a 00.
    for (int i = 0; i < depth; ++i) {
      std::string level = Hex("0a");
      // Has to be a real varint: the 65th level wraps 128 bytes, which no longer fit a one-byte
      // length. With a broken length that parse would fail for the wrong reason.
      AppendVarint(bytes.size(), &level);
      bytes = level + bytes;
    }
    NestingMessage message;
    EXPECT_EQ(depth == 64, ParseMessage(bytes, &message)) << depth;
  }
}

// ---------------------------------------------------------------------------
// Reading wire data into unknown-field sets and writing it back.

TEST(UnknownFieldCodecTest, RepeatedNumbersAccumulateAndRegroupByKind) {
  UnknownFieldSet set;
  ASSERT_TRUE(ParseAll(Hex("08 01 10 02 08 03"), &set));
  ASSERT_EQ(2, set.field_count());
  EXPECT_EQ(1, set.field(0).number());
  ASSERT_EQ(2, set.field(0).varint_size());
  EXPECT_EQ(1u, set.field(0).varint(0));
  EXPECT_EQ(3u, set.field(0).varint(1));
  EXPECT_EQ(2, set.field(1).number());
  ASSERT_EQ(1, set.field(1).varint_size());
  EXPECT_EQ(2u, set.field(1).varint(0));
  // Serialization follows the set, not the input: both values of field 1 come out together, ahead
  // of field 2, so the bytes differ from those that were parsed.
  EXPECT_EQ("08 01 08 03 10 02", ToHex(Serialize(set)));

  // Field 5 as varint, fixed32, varint, fixed64, payload, group: written back
  // kind by kind, varints first.
  UnknownFieldSet mixed;
  ASSERT_TRUE(ParseAll(
      Hex("28 07 2d 01 02 03 04 28 08 29 01 00 00 00 00 00 00 00 2a 01 41 2b 2c"),
      &mixed));
  // All six values share number 5 and land in one field, whatever their wire type. Order is kept
  // within a kind, 07 before 08, but not between kinds.
  ASSERT_EQ(1, mixed.field_count());
  EXPECT_EQ(
      "28 07 28 08 2d 01 02 03 04 29 01 00 00 00 00 00 00 00 2a 01 41 2b 2c",
      ToHex(Serialize(mixed)));
}

TEST(UnknownFieldCodecTest, GroupsBecomeNestedSets) {
  UnknownFieldSet set;
  ASSERT_TRUE(ParseAll(Hex("0b 08 01 0c"), &set));
  ASSERT_EQ(1, set.field_count());
  ASSERT_EQ(1, set.field(0).group_size());
  EXPECT_EQ(0, set.field(0).varint_size());
  const UnknownFieldSet& group = set.field(0).group(0);
  ASSERT_EQ(1, group.field_count());
  EXPECT_EQ(1, group.field(0).number());
  ASSERT_EQ(1, group.field(0).varint_size());
  EXPECT_EQ(1u, group.field(0).varint(0));
  EXPECT_EQ("0b 08 01 0c", ToHex(Serialize(set)));

  // A group may hold the same number as its own field, and groups nest.
  UnknownFieldSet nested;
  // Reads as group 2 holding a group 2 with varint 5 and an empty payload, followed by varint 6,
  // also under number 2. Each level collects its values in its own set, so the shared number
  // causes no mixing.
  ASSERT_TRUE(ParseAll(Hex("13 13 10 05 14 12 00 14 10 06"), &nested));
  ASSERT_EQ(1, nested.field_count());
  EXPECT_EQ(1, nested.field(0).varint_size());
  ASSERT_EQ(1, nested.field(0).group_size());
  const UnknownFieldSet& outer = nested.field(0).group(0);
  ASSERT_EQ(1, outer.field_count());
  EXPECT_EQ(1, outer.field(0).length_delimited_size());
  ASSERT_EQ(1, outer.field(0).group_size());
  EXPECT_EQ(5u, outer.field(0).group(0).field(0).varint(0));
  // The regrouping applies at each level: varint 6 moves ahead of the outer group, and within that
  // group the empty payload 12 00 moves ahead of the inner group.
  EXPECT_EQ("10 06 13 12 00 13 10 05 14 14", ToHex(Serialize(nested)));
}

// SkipMessage succeeds at an end-group tag because it cannot know whether a group is open; the
// caller decides by the last tag. Here 0c is tag 12, and the next read gives 16, which shows that
// the end tag was consumed and nothing after it.
TEST(UnknownFieldCodecTest, SkipMessageStopsAfterEndGroupTag) {
  const std::string bytes = Hex("08 01 0c 10 02");
  ArrayInputStream raw(bytes.data(), static_cast<int>(bytes.size()), -1);
  CodedInputStream input(&raw);
  UnknownFieldSet set;
  EXPECT_TRUE(WireFormat::SkipMessage(&input, &set));
  EXPECT_TRUE(input.LastTagWas(12));
  EXPECT_FALSE(input.ConsumedEntireMessage());
  EXPECT_EQ(1, set.field_count());
  EXPECT_EQ(16u, input.ReadTag());
}

TEST(UnknownFieldCodecTest, SkippingWithoutSetConsumesExactlyTheValue) {
  // Each value is followed by the tag 0x78 (field 15, varint), which must be
  // the next thing read.
  const std::string kValues[] = {
      Hex("08 96 01"),
      Hex("0d 01 02 03 04"),
      Hex("09 01 02 03 04 05 06 07 08"),
      Hex("0a 03 61 62 63"),
      Hex("0b 08 01 12 01 7a 1b 1c 0c"),
  };
  for (const std::string& value : kValues) {
    SCOPED_TRACE(ToHex(value));
    const std::string bytes = value + Hex("78 00");
    for (int block_size : {-1, 1}) {
      ArrayInputStream raw(bytes.data(), static_cast<int>(bytes.size()),
                           block_size);
      CodedInputStream input(&raw);
      // SkipField expects the tag to be read already and is told its value, so it consumes just
      // what follows.
      const uint32 tag = input.ReadTag();
      ASSERT_TRUE(WireFormat::SkipField(&input, tag, nullptr));
      EXPECT_EQ(0x78u, input.ReadTag());
    }
  }
}

TEST(UnknownFieldCodecTest, SkipFieldRejectsNonValueWireTypes) {
  for (WireFormat::WireType type :
       {WireFormat::WIRE_END_GROUP, static_cast<WireFormat::WireType>(6),
        static_cast<WireFormat::WireType>(7)}) {
    SCOPED_TRACE(type);
    // The input holds readable bytes, so the failure comes from the wire type in the tag and not
    // from running out of data.
    const std::string bytes = Hex("08 01");
    ArrayInputStream raw(bytes.data(), static_cast<int>(bytes.size()), -1);
    CodedInputStream input(&raw);
    UnknownFieldSet set;
    EXPECT_FALSE(
        WireFormat::SkipField(&input, WireFormat::MakeTag(3, type), &set));
    // The field was added before its value was looked at.
    ASSERT_NE(nullptr, set.FindFieldByNumber(3));
    EXPECT_FALSE(
        WireFormat::SkipField(&input, WireFormat::MakeTag(3, type), nullptr));
  }
}

// Malformed input: the parse fails, with or without a set and at any buffer
// boundary, and the set keeps what was read before the fault.
TEST(UnknownFieldCodecTest, MalformedInputFailsAndKeepsWhatWasRead) {
  struct Case {
    const char* name;
    std::string bytes;
    // What the set holds afterwards, as serialized bytes.
    std::string kept;
  };
  // Two kinds of partial value remain. A payload cut short keeps the bytes that were there, so 12
  // 05 61 62 is kept as 12 02 61 62, and a length of 2^31 leaves an empty payload. A group that
  // ends badly keeps its contents and is written with its proper end tag, as 0b 08 01 14 becomes
  // 0b 08 01 0c.
  const Case kCases[] = {
      {"truncated varint", Hex("08 01 10 80"), Hex("08 01")},
      {"truncated fixed32", Hex("08 01 15 01 02"), Hex("08 01")},
      {"truncated fixed64", Hex("08 01 11 01 02 03 04 05 06 07"), Hex("08 01")},
      {"overlong varint", Hex("08 01 10 ff ff ff ff ff ff ff ff ff ff 01"),
       Hex("08 01")},
      {"wire type 6", Hex("08 01 16 00"), Hex("08 01")},
      {"wire type 7", Hex("08 01 17 00"), Hex("08 01")},
      {"length past the end", Hex("08 01 12 05 61 62"),
       Hex("08 01 12 02 61 62")},
      {"length of 2^31", Hex("12 80 80 80 80 08 61"), Hex("12 00")},
      {"truncated length", Hex("12 80"), Hex("")},
      {"group closed by another number", Hex("0b 08 01 14"),
       Hex("0b 08 01 0c")},
      {"group closed by a nested group's end", Hex("0b 13 10 01 14 14"),
       Hex("0b 13 10 01 14 0c")},
      {"group never closed", Hex("0b 08 01"), Hex("0b 08 01 0c")},
      {"bad value inside a group", Hex("08 01 0b 08 01 0f"),
       Hex("08 01 0b 08 01 0c")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The whole input as one block, then single bytes, then blocks of three, which split the
    // values at other places than the single bytes do.
    for (int block_size : {-1, 1, 3}) {
      SCOPED_TRACE(block_size);
      // A fresh set for each block size, since parsing adds to what a set already holds.
      UnknownFieldSet set;
      EXPECT_FALSE(ParseAll(c.bytes, &set, block_size));
      EXPECT_FALSE(ParseAll(c.bytes, nullptr, block_size));
      // Fields added before their value failed stay, empty; they write no
      // bytes, so the serialized form shows exactly the values read.
      EXPECT_EQ(ToHex(c.kept), ToHex(Serialize(set)));
      EXPECT_EQ(static_cast<int>(c.kept.size()),
                WireFormat::ComputeUnknownFieldsSize(set));
    }
  }
}

// Wraps varint 1 in depth groups, all numbered 1: depth 2 gives 0b 0b 08 01 0c 0c.
std::string NestedGroups(int depth) {
  std::string bytes;
  for (int i = 0; i < depth; ++i) bytes += Hex("0b");
  bytes += Hex("08 01");
  for (int i = 0; i < depth; ++i) bytes += Hex("0c");
  return bytes;
}

TEST(UnknownFieldCodecTest, GroupNestingIsBoundedByRecursionLimit) {
  struct Case {
    int limit;  // 0: the stream's default
    int depth;
    bool ok;
  };
  const Case kCases[] = {
      {0, 64, true}, {0, 65, false}, {3, 3, true}, {3, 4, false}, {1, 2, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << "limit " << c.limit << " depth " << c.depth);
    const std::string bytes = NestedGroups(c.depth);
    // Dropping values takes a separate route through the groups, and it must count nesting in the
    // same way as filling a set does.
    for (bool with_set : {true, false}) {
      ArrayInputStream raw(bytes.data(), static_cast<int>(bytes.size()), -1);
      CodedInputStream input(&raw);
      if (c.limit > 0) input.SetRecursionLimit(c.limit);
      UnknownFieldSet set;
      const bool ok =
          WireFormat::SkipMessage(&input, with_set ? &set : nullptr) &&
          input.ConsumedEntireMessage();
      EXPECT_EQ(c.ok, ok);
      if (with_set) {
        // Holds for the failing rows too: the outermost group is added before the parse reaches
        // the level that exceeds the limit.
        EXPECT_EQ(1, set.field_count());
      }
    }
  }

  // Sibling groups do not add up: the budget is given back after each one.
  std::string siblings;
  // 100 groups exceed the default of 64, so this parse would fail if finished groups still
  // counted.
  for (int i = 0; i < 100; ++i) siblings += Hex("0b 0c");
  UnknownFieldSet set;
  EXPECT_TRUE(ParseAll(siblings, &set));
  EXPECT_EQ(100, set.field(0).group_size());
}

TEST(UnknownFieldCodecTest, SerializeReportsFullOutput) {
  UnknownFieldSet set;
  ASSERT_TRUE(
      ParseAll(Hex("08 01 15 01 02 03 04 1a 02 61 62 23 08 01 24"), &set));
  const int size = WireFormat::ComputeUnknownFieldsSize(set);
  // Two bytes of varint, five of fixed32, four of payload and four of group make 15. The check is
  // fatal because the loop below takes its rooms from this size.
  ASSERT_EQ(15, size);
  for (int room = 0; room < size; ++room) {
    std::string buffer(size, '\0');
    ArrayOutputStream raw(&buffer[0], room, 1);
    CodedOutputStream output(&raw);
    EXPECT_FALSE(WireFormat::SerializeUnknownFields(set, &output)) << room;
  }
}

TEST(UnknownFieldCodecTest, MessageSetItemsCarryOnlyPayloads) {
  UnknownFieldSet set;
  // An item can carry just a number and a payload. Varint 5 here and the fixed32 under number 3
  // must leave no trace in the output or in the computed size.
  UnknownField* field = set.AddField(7);
  field->add_length_delimited(Hex("01 02"));
  field->add_varint(5);
  set.AddField(1000)->add_length_delimited(std::string(200, 'x'));
  set.AddField(3)->add_fixed32(1);

  const std::string written = Write([&set](CodedOutputStream* output) {
    return WireFormat::SerializeUnknownMessageSetItems(set, output);
  });
  // Each item is a group 1 with the field's number as varint 2 and its payload as field 3. The
  // second item needs two-byte varints for both: 1000 is e8 07 and the length 200 is c8 01.
  const std::string expected = Hex("0b 10 07 1a 02 01 02 0c") +
                               Hex("0b 10 e8 07 1a c8 01") +
                               std::string(200, 'x') + Hex("0c");
  EXPECT_EQ(ToHex(expected), ToHex(written));
  EXPECT_EQ(static_cast<int>(expected.size()),
            WireFormat::ComputeUnknownMessageSetItemsSize(set));

  std::string buffer(expected.size(), '\0');
  ArrayOutputStream raw(&buffer[0], static_cast<int>(expected.size()) - 1, -1);
  CodedOutputStream output(&raw);
  EXPECT_FALSE(WireFormat::SerializeUnknownMessageSetItems(set, &output));
}

// ---------------------------------------------------------------------------
// Property: generated wire data, valid and corrupted.

class WireDataGenerator {
 public:
  explicit WireDataGenerator(uint32 seed) : random_(seed) {}

  // The bound must not be zero. Taking the remainder directly gives the same sequence for a seed
  // with any standard library, which the library's own distributions do not promise; the slight
  // bias does not matter here.
  uint32 Below(uint32 bound) { return static_cast<uint32>(random_() % bound); }

  // A valid message into `bytes`, and the set it must parse to into
  // `expected`. Numbers come from a small range so that they repeat.
  void Message(int depth, std::string* bytes, UnknownFieldSet* expected) {
    // Up to 11 fields at the top and up to 4 below, which keeps the recursion from growing out of
    // hand.
    const int fields = static_cast<int>(Below(depth == 0 ? 12 : 5));
    for (int i = 0; i < fields; ++i) {
      const int number = Number();
      // For expected to match the parsed set, repeats of a number must gather under one entry here
      // as they do in the parser.
      UnknownField* field = expected->AddField(number);
      // Groups are left out from depth 4 on, so the recursion ends and the nesting stays far below
      // the default limit of 64. Valid data thus cannot fail for its depth.
      switch (Below(depth < 4 ? 5 : 4)) {
        case 0: {
          const uint64 value = Value64();
          // Widened before the shift because the number may be as large as 536870911, and eight
          // times that does not fit a signed int.
          AppendVarint(static_cast<uint64>(number) << 3, bytes);
          AppendVarint(value, bytes);
          field->add_varint(value);
          break;
        }
        case 1: {
          const uint32 value = static_cast<uint32>(Value64());
          AppendVarint((static_cast<uint64>(number) << 3) | 5, bytes);
          // Writes the lowest byte first by shifting, so the result does not depend on the byte
          // order of the machine.
          for (int b = 0; b < 4; ++b)
            bytes->push_back(static_cast<char>(value >> (8 * b)));
          field->add_fixed32(value);
          break;
        }
        case 2: {
          const uint64 value = Value64();
          AppendVarint((static_cast<uint64>(number) << 3) | 1, bytes);
          for (int b = 0; b < 8; ++b)
            bytes->push_back(static_cast<char>(value >> (8 * b)));
          field->add_fixed64(value);
          break;
        }
        case 3: {
          // One payload in four may have up to 299 bytes, enough for a two-byte length; the others
          // have at most 7, which keeps the messages short.
          std::string payload(Below(4) == 0 ? Below(300) : Below(8), '\0');
          for (char& c : payload) c = static_cast<char>(Below(256));
          AppendVarint((static_cast<uint64>(number) << 3) | 2, bytes);
          AppendVarint(payload.size(), bytes);
          *bytes += payload;
          field->add_length_delimited(payload);
          break;
        }
        case 4: {
          AppendVarint((static_cast<uint64>(number) << 3) | 3, bytes);
          // The group's contents go into the same byte string between the two tags and into a
          // nested set of expected, so both results are built in step.
          Message(depth + 1, bytes, field->add_group());
          AppendVarint((static_cast<uint64>(number) << 3) | 4, bytes);
          break;
        }
      }
    }
  }

  // One of several kinds of damage at a random place.
  void Corrupt(std::string* bytes) {
    // Below cannot take a bound of 0, so an empty string gets position 0, where inserting is still
    // valid. Otherwise the position names an existing byte, and truncating there removes at least
    // one.
    const size_t at =
        bytes->empty() ? 0 : Below(static_cast<uint32>(bytes->size()));
    switch (Below(6)) {
      case 0:  // truncate
        bytes->resize(at);
        break;
      case 1:  // flip bits of one byte
        // The mask runs from 1 to 255 and is never zero, so the byte is sure to change. The data
        // may still be valid afterwards, for instance when the byte sits inside a payload.
        if (!bytes->empty()) (*bytes)[at] ^= static_cast<char>(1 + Below(255));
        break;
      case 2:  // insert a random byte
        bytes->insert(at, 1, static_cast<char>(Below(256)));
        break;
      case 3:  // insert an overlong run of continuation bytes
        // Ten continuation bytes already use up the longest varint allowed, so the run is an error
        // wherever a varint is being read. Inside a payload it merely shifts the bytes that
        // follow.
        bytes->insert(at, 10 + Below(3), '\x80');
        break;
      case 4: {  // insert a tag with wire type 4, 6 or 7
        const uint32 number = 1 + Below(15);
        // Draws 4 to 7 and turns 5, a valid value type, into 4. Numbers up to 15 keep the tag in a
        // single byte, since 15 << 3 | 7 is 127.
        const uint32 type = 4 + Below(4);
        bytes->insert(at, 1,
                      static_cast<char>(number << 3 | (type == 5 ? 4 : type)));
        break;
      }
      case 5:  // drop a byte
        if (!bytes->empty()) bytes->erase(at, 1);
        break;
    }
  }

 private:
  // Six draws in eight give 1 to 6, so repeats are common. One covers 16 to 2063, whose tags take
  // two or three bytes, and one spans the full range up to kMaxNumber.
  int Number() {
    switch (Below(8)) {
      case 0:
        return static_cast<int>(1 + Below(FieldDescriptor::kMaxNumber));
      case 1:
        return static_cast<int>(16 + Below(2048));
      default:
        return static_cast<int>(1 + Below(6));
    }
  }

  uint64 Value64() {
    // Drawn in a statement of its own because the order of two calls within one expression is not
    // fixed, and the sequence would then depend on the compiler.
    const uint64 high = random_();
    const uint64 value = (high << 32) | random_();
    // The shift is at most 63, as shifting by 64 would be undefined. It spreads the values over
    // all varint lengths: after a shift of 57 at most seven bits are left, which fit one byte.
    return value >> Below(64);
  }

  std::mt19937 random_;
};

TEST(UnknownFieldCodecPropertyTest, ValidDataParsesToTheGeneratedSet) {
  // One generator serves all rounds, so a round's data depends on those before it; repeating a
  // failing round means running from the start.
  WireDataGenerator generator(20261221);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::string bytes;
    UnknownFieldSet expected;
    generator.Message(0, &bytes, &expected);

    // Every third round reads byte by byte, and the rest take the data as one block.
    const int block_size = round % 3 == 0 ? 1 : -1;
    UnknownFieldSet parsed;
    ASSERT_TRUE(ParseAll(bytes, &parsed, block_size)) << ToHex(bytes);
    ASSERT_TRUE(SetsEqual(expected, parsed));

    // The bytes may differ from the generated ones because values are regrouped by number and
    // kind. The round trip is therefore judged by comparing sets.
    const std::string rewritten = Serialize(parsed);
    EXPECT_EQ(static_cast<int>(rewritten.size()),
              WireFormat::ComputeUnknownFieldsSize(parsed));
    UnknownFieldSet reparsed;
    ASSERT_TRUE(ParseAll(rewritten, &reparsed, block_size));
    EXPECT_TRUE(SetsEqual(parsed, reparsed));
  }
}

TEST(UnknownFieldCodecPropertyTest, CorruptedDataNeverBreaksTheSet) {
  WireDataGenerator generator(7);
  int parsed_count = 0;
  int failed_count = 0;
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    std::string bytes;
    UnknownFieldSet ignored;
    generator.Message(0, &bytes, &ignored);
    // One to three kinds of damage are applied in turn, and a later one may hit bytes that an
    // earlier one inserted.
    const int damage = 1 + static_cast<int>(generator.Below(3));
    for (int i = 0; i < damage; ++i) generator.Corrupt(&bytes);

    UnknownFieldSet set;
    const int block_size = round % 4 == 0 ? 1 : -1;
    ArrayInputStream raw(bytes.data(), static_cast<int>(bytes.size()),
                         block_size);
    CodedInputStream input(&raw);
    // A clean end is not required here: a stray end-group tag stops the parse with success, and
    // the set then holds what came before it.
    const bool ok = WireFormat::SkipMessage(&input, &set);

    // Whatever the outcome, the set is consistent and its size is exact.
    const std::string rewritten = Serialize(set);
    ASSERT_EQ(static_cast<int>(rewritten.size()),
              WireFormat::ComputeUnknownFieldsSize(set));
    if (ok) {
      ++parsed_count;
      UnknownFieldSet reparsed;
      // After a successful parse, the rewritten form must be a complete message of its own, even
      // if the damaged input stopped early at an end-group tag.
      ASSERT_TRUE(ParseAll(rewritten, &reparsed)) << ToHex(bytes);
      ASSERT_TRUE(SetsEqual(set, reparsed)) << ToHex(bytes);
    } else {
      ++failed_count;
    }
  }
  // Both outcomes must have been exercised for the property to mean much.
  EXPECT_GT(parsed_count, 100);
  EXPECT_GT(failed_count, 100);
}

}  // namespace
}  // namespace internal
}  // namespace kelvane
}  // namespace zentara
