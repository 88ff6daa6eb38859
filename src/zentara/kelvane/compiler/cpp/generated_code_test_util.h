// Helpers for the tests of generated classes: filling every field of the
// all-types messages through their typed accessors and checking them back,
// and checking every writer of a message against the reflection codec.
// The templates serve both kelvane_test.TestAllTypes, optimized for speed,
// and kelvane_test.compact.CompactAllTypes, optimized for code size, whose
// classes have the same accessors.

#ifndef ZENTARA_KELVANE_COMPILER_CPP_GENERATED_CODE_TEST_UTIL_H_
#define ZENTARA_KELVANE_COMPILER_CPP_GENERATED_CODE_TEST_UTIL_H_

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "zentara/kelvane/compiler/cpp/testdata/code_size.pb.h"
#include "zentara/kelvane/compiler/cpp/testdata/imported.pb.h"
#include "zentara/kelvane/compiler/cpp/testdata/unittest.pb.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/wire_format.h"

namespace zentara {
namespace kelvane {
namespace generated_test {

// Bytes with a zero and a high byte, which a C string would cut or change.
inline std::string Bytes(const char* prefix) {
  // The explicit length 2 keeps the zero byte; without it the literal would be taken as empty.
  // Bytes("116") is therefore five bytes long: the three digits, 00 and ff.
  return std::string(prefix) + std::string("\0\xff", 2);
}

// Sets every optional field and appends two elements to every repeated one;
// all values differ from the defaults.
template <typename AllTypes>
void SetAllFields(AllTypes* m) {
  // Each value contains a number of its own, so an accessor wired to the wrong field gives a
  // recognizable wrong value. Any change here must be repeated in ExpectAllFieldsSet().
  m->set_optional_int32(101);
  // The 64-bit values do not fit in 32 bits, so a truncated member or parser would be noticed.
  m->set_optional_int64(-102000000000LL);
  // The unsigned values are above the signed maximum of their width, so treating them as signed
  // anywhere on the way would show.
  m->set_optional_uint32(4000000103u);
  m->set_optional_uint64(18000000000000000104ULL);
  m->set_optional_sint32(-105);
  m->set_optional_sint64(-106000000000LL);
  m->set_optional_fixed32(4000000107u);
  m->set_optional_fixed64(18000000000000000108ULL);
  m->set_optional_sfixed32(-109);
  m->set_optional_sfixed64(-110000000000LL);
  // 111.5 has an exact binary form, so it can be compared for equality without a tolerance.
  m->set_optional_float(111.5f);
  m->set_optional_double(-112.25e100);
  m->set_optional_bool(true);
  m->set_optional_string("115");
  m->set_optional_bytes(Bytes("116"));
  m->mutable_optionalgroup()->set_a(117);
  m->mutable_optional_nested_message()->set_bb(118);
  m->set_optional_nested_enum(AllTypes::BAZ);
  m->mutable_optional_foreign_message()->set_c(119);
  m->set_optional_foreign_enum(::kelvane_test::FOREIGN_BAR);
  m->mutable_optional_imported_message()->set_d(120);
  m->set_optional_imported_enum(::kelvane_test::imported::IMPORTED_BAZ);

  for (int i = 0; i < 2; ++i) {
    // The base is 200 for the first element and 300 for the second, so repeated_int32 becomes 201,
    // 301 and the order of the elements can be checked.
    const int base = 200 + 100 * i;
    m->add_repeated_int32(base + 1);
    // The long long factor makes the multiplication 64 bits wide. The first element is
    // -202000000000, outside the 32-bit range.
    m->add_repeated_int64(-(base + 2) * 1000000000LL);
    m->add_repeated_uint32(base + 3);
    m->add_repeated_uint64((base + 4) * 1000000000000ULL);
    m->add_repeated_sint32(-(base + 5));
    m->add_repeated_sint64(-(base + 6));
    m->add_repeated_fixed32(base + 7);
    m->add_repeated_fixed64(base + 8);
    m->add_repeated_sfixed32(-(base + 9));
    m->add_repeated_sfixed64(-(base + 10));
    m->add_repeated_float(base + 11.5f);
    m->add_repeated_double(base + 12.25);
    // The two elements get different values, true and then false, as a pair of equal ones would
    // not reveal a change of order.
    m->add_repeated_bool(i == 0);
    m->add_repeated_string(std::to_string(base + 14));
    m->add_repeated_bytes(Bytes(std::to_string(base + 15).c_str()));
    m->add_repeatedgroup()->set_a(base + 17);
    m->add_repeated_nested_message()->set_bb(base + 18);
    // The second element is the negative enum value, which takes ten bytes on the wire, so full
    // messages also cover that encoding.
    m->add_repeated_nested_enum(i == 0 ? AllTypes::BAR : AllTypes::NEG);
    m->add_repeated_foreign_message()->set_c(base + 19);
    m->add_repeated_foreign_enum(i == 0 ? ::kelvane_test::FOREIGN_FOO
                                        : ::kelvane_test::FOREIGN_BAZ);
    m->add_repeated_imported_message()->set_d(base + 20);
    m->add_repeated_imported_enum(i == 0
                                      ? ::kelvane_test::imported::IMPORTED_FOO
                                      : ::kelvane_test::imported::IMPORTED_BAR);
  }
  m->set_far_away(-1);
}

// Checks that `m` holds exactly what SetAllFields() stores.
template <typename AllTypes>
void ExpectAllFieldsSet(const AllTypes& m) {
  // Presence is checked apart from the values, because a value could be right while its has-bit is
  // missing, and then the field would not be serialized.
  EXPECT_TRUE(m.has_optional_int32());
  EXPECT_TRUE(m.has_optional_int64());
  EXPECT_TRUE(m.has_optional_uint32());
  EXPECT_TRUE(m.has_optional_uint64());
  EXPECT_TRUE(m.has_optional_sint32());
  EXPECT_TRUE(m.has_optional_sint64());
  EXPECT_TRUE(m.has_optional_fixed32());
  EXPECT_TRUE(m.has_optional_fixed64());
  EXPECT_TRUE(m.has_optional_sfixed32());
  EXPECT_TRUE(m.has_optional_sfixed64());
  EXPECT_TRUE(m.has_optional_float());
  EXPECT_TRUE(m.has_optional_double());
  EXPECT_TRUE(m.has_optional_bool());
  EXPECT_TRUE(m.has_optional_string());
  EXPECT_TRUE(m.has_optional_bytes());
  EXPECT_TRUE(m.has_optionalgroup());
  EXPECT_TRUE(m.has_optional_nested_message());
  EXPECT_TRUE(m.has_optional_nested_enum());
  EXPECT_TRUE(m.has_optional_foreign_message());
  EXPECT_TRUE(m.has_optional_foreign_enum());
  EXPECT_TRUE(m.has_optional_imported_message());
  EXPECT_TRUE(m.has_optional_imported_enum());
  EXPECT_TRUE(m.has_far_away());

  EXPECT_EQ(m.optional_int32(), 101);
  EXPECT_EQ(m.optional_int64(), -102000000000LL);
  EXPECT_EQ(m.optional_uint32(), 4000000103u);
  EXPECT_EQ(m.optional_uint64(), 18000000000000000104ULL);
  EXPECT_EQ(m.optional_sint32(), -105);
  EXPECT_EQ(m.optional_sint64(), -106000000000LL);
  EXPECT_EQ(m.optional_fixed32(), 4000000107u);
  EXPECT_EQ(m.optional_fixed64(), 18000000000000000108ULL);
  EXPECT_EQ(m.optional_sfixed32(), -109);
  EXPECT_EQ(m.optional_sfixed64(), -110000000000LL);
  EXPECT_EQ(m.optional_float(), 111.5f);
  EXPECT_EQ(m.optional_double(), -112.25e100);
  EXPECT_TRUE(m.optional_bool());
  EXPECT_EQ(m.optional_string(), "115");
  EXPECT_EQ(m.optional_bytes(), Bytes("116"));
  // Sub-messages are checked by the single field that SetAllFields() stores in them; other content
  // in them would not be noticed here.
  EXPECT_EQ(m.optionalgroup().a(), 117);
  EXPECT_EQ(m.optional_nested_message().bb(), 118);
  EXPECT_EQ(m.optional_nested_enum(), AllTypes::BAZ);
  EXPECT_EQ(m.optional_foreign_message().c(), 119);
  EXPECT_EQ(m.optional_foreign_enum(), ::kelvane_test::FOREIGN_BAR);
  EXPECT_EQ(m.optional_imported_message().d(), 120);
  EXPECT_EQ(m.optional_imported_enum(), ::kelvane_test::imported::IMPORTED_BAZ);
  EXPECT_EQ(m.far_away(), -1);

  // These are fatal checks because the loop below reads index 0 and 1 of every repeated field.
  // With fewer elements it would read out of range, so the function returns first; the calling
  // test itself goes on.
  ASSERT_EQ(m.repeated_int32_size(), 2);
  ASSERT_EQ(m.repeated_int64_size(), 2);
  ASSERT_EQ(m.repeated_uint32_size(), 2);
  ASSERT_EQ(m.repeated_uint64_size(), 2);
  ASSERT_EQ(m.repeated_sint32_size(), 2);
  ASSERT_EQ(m.repeated_sint64_size(), 2);
  ASSERT_EQ(m.repeated_fixed32_size(), 2);
  ASSERT_EQ(m.repeated_fixed64_size(), 2);
  ASSERT_EQ(m.repeated_sfixed32_size(), 2);
  ASSERT_EQ(m.repeated_sfixed64_size(), 2);
  ASSERT_EQ(m.repeated_float_size(), 2);
  ASSERT_EQ(m.repeated_double_size(), 2);
  ASSERT_EQ(m.repeated_bool_size(), 2);
  ASSERT_EQ(m.repeated_string_size(), 2);
  ASSERT_EQ(m.repeated_bytes_size(), 2);
  ASSERT_EQ(m.repeatedgroup_size(), 2);
  ASSERT_EQ(m.repeated_nested_message_size(), 2);
  ASSERT_EQ(m.repeated_nested_enum_size(), 2);
  ASSERT_EQ(m.repeated_foreign_message_size(), 2);
  ASSERT_EQ(m.repeated_foreign_enum_size(), 2);
  ASSERT_EQ(m.repeated_imported_message_size(), 2);
  ASSERT_EQ(m.repeated_imported_enum_size(), 2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Must be the same formula as in SetAllFields(), since the expected values are computed again
    // from it instead of being stored.
    const int base = 200 + 100 * i;
    EXPECT_EQ(m.repeated_int32(i), base + 1);
    EXPECT_EQ(m.repeated_int64(i), -(base + 2) * 1000000000LL);
    // The cast makes both sides unsigned, which avoids comparing a signed with an unsigned
    // integer.
    EXPECT_EQ(m.repeated_uint32(i), static_cast<uint32>(base + 3));
    EXPECT_EQ(m.repeated_uint64(i), (base + 4) * 1000000000000ULL);
    EXPECT_EQ(m.repeated_sint32(i), -(base + 5));
    EXPECT_EQ(m.repeated_sint64(i), -(base + 6));
    EXPECT_EQ(m.repeated_fixed32(i), static_cast<uint32>(base + 7));
    EXPECT_EQ(m.repeated_fixed64(i), static_cast<uint64>(base + 8));
    EXPECT_EQ(m.repeated_sfixed32(i), -(base + 9));
    EXPECT_EQ(m.repeated_sfixed64(i), -(base + 10));
    EXPECT_EQ(m.repeated_float(i), base + 11.5f);
    EXPECT_EQ(m.repeated_double(i), base + 12.25);
    EXPECT_EQ(m.repeated_bool(i), i == 0);
    EXPECT_EQ(m.repeated_string(i), std::to_string(base + 14));
    EXPECT_EQ(m.repeated_bytes(i), Bytes(std::to_string(base + 15).c_str()));
    EXPECT_EQ(m.repeatedgroup(i).a(), base + 17);
    EXPECT_EQ(m.repeated_nested_message(i).bb(), base + 18);
    EXPECT_EQ(m.repeated_nested_enum(i),
              i == 0 ? AllTypes::BAR : AllTypes::NEG);
    EXPECT_EQ(m.repeated_foreign_message(i).c(), base + 19);
    EXPECT_EQ(m.repeated_foreign_enum(i), i == 0 ? ::kelvane_test::FOREIGN_FOO
                                                 : ::kelvane_test::FOREIGN_BAZ);
    EXPECT_EQ(m.repeated_imported_message(i).d(), base + 20);
    EXPECT_EQ(m.repeated_imported_enum(i),
              i == 0 ? ::kelvane_test::imported::IMPORTED_FOO
                     : ::kelvane_test::imported::IMPORTED_BAR);
  }
}

// Checks that `m` reads as a new message: nothing present, defaults and
// empty sub-messages read, and nothing to serialize.
template <typename AllTypes>
void ExpectClear(const AllTypes& m) {
  // Fields added to the all-types schemas need a line in each section below: absent, reading as
  // its default, or having no elements.
  EXPECT_FALSE(m.has_optional_int32());
  EXPECT_FALSE(m.has_optional_int64());
  EXPECT_FALSE(m.has_optional_uint32());
  EXPECT_FALSE(m.has_optional_uint64());
  EXPECT_FALSE(m.has_optional_sint32());
  EXPECT_FALSE(m.has_optional_sint64());
  EXPECT_FALSE(m.has_optional_fixed32());
  EXPECT_FALSE(m.has_optional_fixed64());
  EXPECT_FALSE(m.has_optional_sfixed32());
  EXPECT_FALSE(m.has_optional_sfixed64());
  EXPECT_FALSE(m.has_optional_float());
  EXPECT_FALSE(m.has_optional_double());
  EXPECT_FALSE(m.has_optional_bool());
  EXPECT_FALSE(m.has_optional_string());
  EXPECT_FALSE(m.has_optional_bytes());
  EXPECT_FALSE(m.has_optionalgroup());
  EXPECT_FALSE(m.has_optional_nested_message());
  EXPECT_FALSE(m.has_optional_nested_enum());
  EXPECT_FALSE(m.has_optional_foreign_message());
  EXPECT_FALSE(m.has_optional_foreign_enum());
  EXPECT_FALSE(m.has_optional_imported_message());
  EXPECT_FALSE(m.has_optional_imported_enum());
  EXPECT_FALSE(m.has_far_away());

  EXPECT_EQ(m.optional_int32(), 0);
  EXPECT_EQ(m.optional_int64(), 0);
  EXPECT_EQ(m.optional_uint32(), 0u);
  EXPECT_EQ(m.optional_uint64(), 0u);
  EXPECT_EQ(m.optional_sint32(), 0);
  EXPECT_EQ(m.optional_sint64(), 0);
  EXPECT_EQ(m.optional_fixed32(), 0u);
  EXPECT_EQ(m.optional_fixed64(), 0u);
  EXPECT_EQ(m.optional_sfixed32(), 0);
  EXPECT_EQ(m.optional_sfixed64(), 0);
  EXPECT_EQ(m.optional_float(), 0);
  EXPECT_EQ(m.optional_double(), 0);
  EXPECT_FALSE(m.optional_bool());
  EXPECT_EQ(m.optional_string(), "");
  EXPECT_EQ(m.optional_bytes(), "");
  // Reading an unset sub-message is allowed and gives an empty one, so its fields must be absent
  // as well.
  EXPECT_FALSE(m.optionalgroup().has_a());
  EXPECT_FALSE(m.optional_nested_message().has_bb());
  EXPECT_FALSE(m.optional_foreign_message().has_c());
  EXPECT_FALSE(m.optional_imported_message().has_d());
  // An enum without a declared default reads its first value.
  EXPECT_EQ(m.optional_nested_enum(), AllTypes::FOO);
  EXPECT_EQ(m.optional_foreign_enum(), ::kelvane_test::FOREIGN_FOO);
  EXPECT_EQ(m.optional_imported_enum(), ::kelvane_test::imported::IMPORTED_FOO);

  // Repeated fields have no has-accessor; for them, a size of zero is what absence means.
  EXPECT_EQ(m.repeated_int32_size(), 0);
  EXPECT_EQ(m.repeated_int64_size(), 0);
  EXPECT_EQ(m.repeated_uint32_size(), 0);
  EXPECT_EQ(m.repeated_uint64_size(), 0);
  EXPECT_EQ(m.repeated_sint32_size(), 0);
  EXPECT_EQ(m.repeated_sint64_size(), 0);
  EXPECT_EQ(m.repeated_fixed32_size(), 0);
  EXPECT_EQ(m.repeated_fixed64_size(), 0);
  EXPECT_EQ(m.repeated_sfixed32_size(), 0);
  EXPECT_EQ(m.repeated_sfixed64_size(), 0);
  EXPECT_EQ(m.repeated_float_size(), 0);
  EXPECT_EQ(m.repeated_double_size(), 0);
  EXPECT_EQ(m.repeated_bool_size(), 0);
  EXPECT_EQ(m.repeated_string_size(), 0);
  EXPECT_EQ(m.repeated_bytes_size(), 0);
  EXPECT_EQ(m.repeatedgroup_size(), 0);
  EXPECT_EQ(m.repeated_nested_message_size(), 0);
  EXPECT_EQ(m.repeated_nested_enum_size(), 0);
  EXPECT_EQ(m.repeated_foreign_message_size(), 0);
  EXPECT_EQ(m.repeated_foreign_enum_size(), 0);
  EXPECT_EQ(m.repeated_imported_message_size(), 0);
  EXPECT_EQ(m.repeated_imported_enum_size(), 0);

  EXPECT_EQ(m.ByteSize(), 0);
  // The string starts with content, so the check below also shows that serializing replaces what
  // was there, even when there is nothing to write.
  std::string bytes = "x";
  EXPECT_TRUE(m.SerializeToString(&bytes));
  EXPECT_EQ(bytes, "");
}

// Writes `m` with `write(output)` into an array of `capacity` bytes handed
// out in blocks of `block_size`; the bytes written, or "<refused>" when the
// write failed.
template <typename Write>
std::string WrittenInBlocks(int capacity, int block_size, Write write) {
  // The capacity may be 0, for an empty message or for a one-byte message given one byte too few.
  std::string buffer(static_cast<size_t>(capacity), '\0');
  io::ArrayOutputStream output(&buffer[0], capacity, block_size);
  bool written;
  {
    // The encoder lives in a scope of its own and is gone before the byte count is read, so
    // nothing it still does to the output when destroyed can be missed by that count.
    io::CodedOutputStream encoder(&output);
    written = write(&encoder);
  }
  if (!written) return "<refused>";
  // Cuts the buffer down to what was written, so a writer that stops early gives a shorter string
  // instead of one padded with zeros.
  buffer.resize(static_cast<size_t>(output.ByteCount()));
  return buffer;
}

// Checks that every writer of `m` gives the bytes of the reflection codec:
// a sized string (the whole message in one buffer, for the array writer),
// small blocks (the stream writer, and the array writer for sub-messages
// that fit in what a block has left), a first block one byte short of the
// message, and SerializeWithCachedSizesToArray with no byte to spare. An
// output one byte too small refuses the write.
inline void ExpectEveryWriterGivesTheReflectionBytes(const Message& m) {
  // Size and expected bytes both come from the reflection codec, which makes it the reference that
  // the message's own writers are measured against. The size is computed first because the
  // serializing call below is given it and works with sizes cached earlier.
  const int size =
      internal::WireFormat::ByteSize(m.GetDescriptor(), m.GetReflection());
  const std::string expected =
      WrittenInBlocks(size, -1, [&](io::CodedOutputStream* output) {
        return internal::WireFormat::SerializeWithCachedSizes(
            m.GetDescriptor(), m.GetReflection(), size, output);
      });
  // This call does more than compare: it also computes the sizes that the SerializeWithCachedSizes
  // calls further down rely on, so it has to come before them. It is fatal because the array below
  // is allocated from this size, and a differing one could make the writer run past its end.
  ASSERT_EQ(m.ByteSize(), size);
  EXPECT_EQ(m.SerializeAsString(), expected);

  auto generated = [&m](io::CodedOutputStream* output) {
    return m.SerializeWithCachedSizes(output);
  };
  // Blocks of 1, 2 and 7 bytes split tags, lengths and values at many places, and 64 leaves room
  // for small sub-messages. Nothing may change `m` during the loop, since every pass uses the
  // sizes cached above.
  for (const int block_size : {1, 2, 7, 64, size - 1, size}) {
    // For an empty message size - 1 is -1 and size is 0, and for a message of one byte size - 1 is
    // 0. None of these is a usable block size, so they are skipped.
    if (block_size <= 0) continue;
    SCOPED_TRACE("blocks of " + std::to_string(block_size));
    EXPECT_EQ(WrittenInBlocks(size, block_size, generated), expected);
  }
  // An empty message needs no room at all, so no output can be too small for it, and the capacity
  // would be -1.
  if (size > 0) {
    EXPECT_EQ(WrittenInBlocks(size - 1, -1, generated), "<refused>");
  }

  // A guard byte after the cached size must stay untouched.
  std::vector<uint8> array(static_cast<size_t>(size) + 1, 0xa5);
  // The array writer gets no capacity and depends wholly on the cached sizes. The pointer it
  // returns must lie exactly one past the last byte written, so a message of 10 bytes gives a
  // distance of 10.
  const uint8* const end = m.SerializeWithCachedSizesToArray(array.data());
  EXPECT_EQ(end - array.data(), size);
  EXPECT_EQ(array[static_cast<size_t>(size)], 0xa5);
  // Leaves the guard byte out of the comparison; it was checked on its own above.
  EXPECT_EQ(std::string(array.begin(), array.end() - 1), expected);
}

}  // namespace generated_test
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_COMPILER_CPP_GENERATED_CODE_TEST_UTIL_H_
