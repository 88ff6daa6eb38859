// Classes generated from the test schemas in testdata/: typed access for every
// type and label, defaults, presence, clearing, copies, moves and Swap,
// required fields, the wire bytes they write through every kind of output,
// names that clash with C++, and classes optimized for code size behaving
// like those optimized for speed.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "zentara/kelvane/compiler/cpp/generated_code_test_util.h"
#include "zentara/kelvane/compiler/cpp/testdata/code_size.pb.h"
#include "zentara/kelvane/compiler/cpp/testdata/imported.pb.h"
#include "zentara/kelvane/compiler/cpp/testdata/names.pb.h"
#include "zentara/kelvane/compiler/cpp/testdata/unittest.pb.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/stubs/common.h"
#include "zentara/kelvane/unknown_field_set.h"

namespace zentara {
namespace kelvane {
namespace {

using generated_test::Bytes;
using generated_test::ExpectAllFieldsSet;
using generated_test::ExpectClear;
using generated_test::ExpectEveryWriterGivesTheReflectionBytes;
using generated_test::SetAllFields;
using ::kelvane_test::TestAllTypes;
using ::kelvane_test::TestDefaults;
using ::kelvane_test::TestEmpty;
using ::kelvane_test::TestManyFields;
using ::kelvane_test::TestRecursive;
using ::kelvane_test::TestRequired;
using ::kelvane_test::TestRequiredHolder;
using ::kelvane_test::compact::CompactAllTypes;
using ::kelvane_test::compact::CompactExtendable;

// Messages are checked by writing them, comparing the bytes and parsing them back, and this helper
// is the common way to get those bytes. The typed tests run the same body on both all-types
// classes; the plain tests after them pin exact encodings, declared defaults, enum helpers,
// required-field checks and renamed identifiers. Full messages come from SetAllFields() and are
// compared by ExpectAllFieldsSet(), so those two have to change together. The helper serializes
// partially, so a message that lacks required fields still yields bytes, which the required-field
// tests depend on.
std::string Serialized(const Message& message) {
  std::string bytes;
  EXPECT_TRUE(message.SerializePartialToString(&bytes));
  return bytes;
}

// Runs every test of the all-types message on both optimization modes.
template <typename AllTypes>
class AllTypesTest : public ::testing::Test {};
// Every TYPED_TEST below is instantiated once per class in this list, so its body may use only
// accessors and nested types that both classes have.
typedef ::testing::Types<TestAllTypes, CompactAllTypes> AllTypesClasses;
TYPED_TEST_SUITE(AllTypesTest, AllTypesClasses);

// Compares addresses, not contents: an unset sub-message must be read from the one shared default
// instance, without allocating anything in the message that is read.
TYPED_TEST(AllTypesTest, NewAndDefaultInstanceReadAsEmpty) {
  TypeParam m;
  ExpectClear(m);
  ExpectClear(TypeParam::default_instance());
  // Unset sub-messages read as the default instances of their types.
  EXPECT_EQ(&m.optional_nested_message(),
            &TypeParam::NestedMessage::default_instance());
  EXPECT_EQ(&m.optional_foreign_message(),
            &::kelvane_test::ForeignMessage::default_instance());
  EXPECT_EQ(&m.optional_imported_message(),
            &::kelvane_test::imported::ImportedMessage::default_instance());
  // The message, its class and the generated factory must agree on one descriptor object, and the
  // factory's prototype must be the default instance itself rather than an equal copy.
  EXPECT_EQ(m.GetDescriptor(), TypeParam::descriptor());
  EXPECT_EQ(MessageFactory::generated_factory()->GetPrototype(
                TypeParam::descriptor()),
            &TypeParam::default_instance());
}

// Checks the values twice, once straight from the setters and once after a round trip, so that a
// failure in the second check alone points at the writer or the parser.
TYPED_TEST(AllTypesTest, TypedAccessorsStoreEveryTypeAndLabel) {
  TypeParam m;
  SetAllFields(&m);
  ExpectAllFieldsSet(m);

  TypeParam parsed;
  ASSERT_TRUE(parsed.ParseFromString(Serialized(m)));
  ExpectAllFieldsSet(parsed);
  // The computed size must match the bytes really written, since writers reserve space from it.
  EXPECT_EQ(m.ByteSize(), static_cast<int>(Serialized(m).size()));
}

TYPED_TEST(AllTypesTest, RepeatedElementsAreWrittenInPlace) {
  TypeParam m;
  SetAllFields(&m);
  // SetAllFields() stored 201 and 301 here. Replacing index 1 must leave index 0 at 201, which is
  // checked below.
  m.set_repeated_int32(1, -5);
  m.set_repeated_string(0, "first");
  *m.mutable_repeated_bytes(1) = std::string("\0", 1);
  m.mutable_repeated_nested_message(0)->set_bb(7);
  m.set_repeated_nested_enum(1, TypeParam::FOO);
  EXPECT_EQ(m.repeated_int32(0), 201);
  EXPECT_EQ(m.repeated_int32(1), -5);
  EXPECT_EQ(m.repeated_string(0), "first");
  EXPECT_EQ(m.repeated_bytes(1), std::string("\0", 1));
  EXPECT_EQ(m.repeated_nested_message(0).bb(), 7);
  EXPECT_EQ(m.repeated_nested_enum(1), TypeParam::FOO);

  TypeParam parsed;
  // The edited message no longer matches ExpectAllFieldsSet(), so the round trip is judged by
  // comparing bytes instead.
  ASSERT_TRUE(parsed.ParseFromString(Serialized(m)));
  EXPECT_EQ(Serialized(parsed), Serialized(m));
}

TYPED_TEST(AllTypesTest, PresenceIsSetByWritesEvenOfDefaults) {
  TypeParam m;
  // Writing zero, an empty string or the first enum value still counts as presence, and so does
  // merely asking for a mutable sub-message without setting anything in it.
  m.set_optional_int32(0);
  m.set_optional_string("");
  m.mutable_optional_nested_message();
  m.set_optional_nested_enum(TypeParam::FOO);
  EXPECT_TRUE(m.has_optional_int32());
  EXPECT_TRUE(m.has_optional_string());
  EXPECT_TRUE(m.has_optional_nested_message());
  EXPECT_TRUE(m.has_optional_nested_enum());
  // Fields 1, 14, 18 and 19: each present field is written, default or not.
  EXPECT_EQ(Serialized(m),
            std::string("\x08\x00\x72\x00\x92\x01\x00\x98\x01\x01", 10));

  // After the four fields are cleared one by one, the message must be indistinguishable from a new
  // one, presence included.
  m.clear_optional_int32();
  m.clear_optional_string();
  m.clear_optional_nested_message();
  m.clear_optional_nested_enum();
  ExpectClear(m);
}

TYPED_TEST(AllTypesTest, ClearForgetsEverythingAndKeepsStorage) {
  TypeParam m;
  SetAllFields(&m);
  // An unknown field belongs to no accessor, so ExpectClear() would notice it only through the
  // bytes; it is added here to show that Clear() drops it too.
  m.mutable_unknown_fields()->AddField(99999)->add_varint(1);
  // The addresses are taken before Clear() so that they can be compared afterwards. Equal
  // addresses show that the string and the sub-message were emptied and kept for reuse, not freed
  // and allocated again.
  const std::string* string_storage = &m.optional_string();
  const auto* message_storage = m.mutable_optional_nested_message();
  m.Clear();
  ExpectClear(m);
  EXPECT_TRUE(m.unknown_fields().empty());

  EXPECT_EQ(m.mutable_optional_string(), string_storage);
  EXPECT_EQ(*m.mutable_optional_string(), "");
  // Asking for the sub-message again makes it present, and the kept object must come back without
  // the 118 that SetAllFields() put in its bb.
  EXPECT_EQ(m.mutable_optional_nested_message(), message_storage);
  EXPECT_FALSE(m.optional_nested_message().has_bb());
}

TYPED_TEST(AllTypesTest, CopiesAreDeepAndIndependent) {
  TypeParam original;
  SetAllFields(&original);

  TypeParam constructed(original);
  ExpectAllFieldsSet(constructed);
  TypeParam assigned;
  // The target starts with content of its own. Assignment that merged instead of replacing would
  // leave repeated_int32 as 5, 201, 301, and the size check for two elements would fail.
  assigned.set_optional_int32(5);
  assigned.add_repeated_int32(5);
  assigned = original;
  ExpectAllFieldsSet(assigned);
  TypeParam copied;
  // The cast selects the overload that takes the base class, so the copy goes through the generic
  // entry point and not the typed one.
  copied.CopyFrom(static_cast<const Message&>(original));
  ExpectAllFieldsSet(copied);

  // Changes a singular string, a sub-message and a repeated field of the copy; if any of them
  // shared storage with the original, the check of the original would fail.
  constructed.mutable_optional_nested_message()->set_bb(1);
  constructed.set_optional_string("changed");
  constructed.add_repeated_string("more");
  ExpectAllFieldsSet(original);

  // Self-assignment must keep the content. An implementation that clears the target before copying
  // would wipe its own source here.
  const TypeParam& self = assigned;
  assigned = self;
  ExpectAllFieldsSet(assigned);
}

// The target holds one field that the source also sets (9 becomes 1), one that the source leaves
// alone (8 stays) and one repeated element, so overwriting, keeping and appending are each
// visible.
TYPED_TEST(AllTypesTest, MergeOverwritesSetFieldsAndAppendsRepeatedOnes) {
  TypeParam from;
  from.set_optional_int32(1);
  from.mutable_optional_nested_message()->set_bb(2);
  from.add_repeated_string("b");
  from.mutable_unknown_fields()->AddField(99999)->add_varint(3);
  TypeParam to;
  to.set_optional_int32(9);
  to.set_optional_int64(8);
  to.add_repeated_string("a");

  to.MergeFrom(from);
  EXPECT_EQ(to.optional_int32(), 1);
  EXPECT_EQ(to.optional_int64(), 8);
  EXPECT_EQ(to.optional_nested_message().bb(), 2);
  ASSERT_EQ(to.repeated_string_size(), 2);
  EXPECT_EQ(to.repeated_string(0), "a");
  EXPECT_EQ(to.repeated_string(1), "b");
  EXPECT_EQ(to.unknown_fields().field_count(), 1);

  // Merging an empty message must change nothing: absent fields in the source must not reset the
  // target's fields to their defaults.
  TypeParam unchanged(to);
  to.MergeFrom(TypeParam());
  EXPECT_EQ(Serialized(to), Serialized(unchanged));
  // The generic form gives the same result as the typed one.
  TypeParam generic;
  // Rebuilds the state that `to` had before its merge, then merges through the base class.
  // `unchanged` still holds the typed result and serves as the expected value.
  generic.set_optional_int32(9);
  generic.set_optional_int64(8);
  generic.add_repeated_string("a");
  generic.MergeFrom(static_cast<const Message&>(from));
  EXPECT_EQ(Serialized(generic), Serialized(unchanged));
}

TYPED_TEST(AllTypesTest, MovesCarryTheContent) {
  TypeParam original;
  SetAllFields(&original);
  original.mutable_unknown_fields()->AddField(99999)->add_varint(3);
  // The bytes are saved before the move, because afterwards the original no longer has the content
  // to compare with.
  const std::string bytes = Serialized(original);

  TypeParam moved(std::move(original));
  EXPECT_EQ(Serialized(moved), bytes);
  ExpectAllFieldsSet(moved);
  // The source must end up empty, not merely valid in some unspecified state. This is a stronger
  // promise than the standard library makes for most moved-from types.
  EXPECT_EQ(Serialized(original), "");
  TypeParam assigned;
  // The old string of the target must not survive the move, so the target is given one that
  // differs from the moved content.
  assigned.set_optional_string("replaced");
  assigned = std::move(moved);
  EXPECT_EQ(Serialized(assigned), bytes);
  EXPECT_EQ(Serialized(moved), "");

  // A moved-from message is empty and can still be used.
  original.Clear();
  // Writing to the moved-from message shows that its storage is still in working order, not only
  // readable.
  original.set_optional_int32(4);
  EXPECT_EQ(original.optional_int32(), 4);
}

TYPED_TEST(AllTypesTest, SwapExchangesEverything) {
  TypeParam a;
  SetAllFields(&a);
  a.mutable_unknown_fields()->AddField(99999)->add_varint(3);
  TypeParam b;
  // Both sides get content, with different fields set, so a swap that handled only the fields
  // present on one side would leave something behind.
  b.set_optional_int32(7);
  b.add_repeated_nested_message()->set_bb(8);
  const std::string a_bytes = Serialized(a);
  const std::string b_bytes = Serialized(b);
  // Swapping exchanges storage: elements and unknown fields keep their
  // addresses, nothing is copied.
  const std::string* a_string = &a.repeated_string(0);
  // Addresses are compared as untyped pointers after the swap; the objects must stay where they
  // are while their owner changes.
  const void* a_unknown = &a.unknown_fields().field(0);
  const void* b_element = &b.repeated_nested_message(0);

  a.Swap(&b);
  EXPECT_EQ(Serialized(a), b_bytes);
  EXPECT_EQ(Serialized(b), a_bytes);
  ExpectAllFieldsSet(b);
  EXPECT_EQ(b.unknown_fields().field_count(), 1);
  EXPECT_TRUE(a.unknown_fields().empty());
  EXPECT_FALSE(a.has_optional_string());
  EXPECT_EQ(&b.repeated_string(0), a_string);
  EXPECT_EQ(&b.unknown_fields().field(0), a_unknown);
  EXPECT_EQ(&a.repeated_nested_message(0), b_element);

  // Swapping a message with itself must be harmless and leave the bytes as they were.
  a.Swap(&a);
  EXPECT_EQ(Serialized(a), b_bytes);
}

TYPED_TEST(AllTypesTest, RepeatedFieldsIterateLikeStandardContainers) {
  TypeParam m;
  // The values go in unsorted so that the sort below has work to do and insertion order can be
  // told from sorted order.
  for (int value : {3, 1, 2}) m.add_repeated_int32(value);
  for (const char* value : {"b", "c", "a"}) m.add_repeated_string(value);
  m.add_repeated_nested_message()->set_bb(5);
  m.add_repeated_nested_message()->set_bb(6);

  int sum = 0;
  for (int value : m.repeated_int32()) sum += value;
  EXPECT_EQ(sum, 6);
  // Sorting needs random access iterators whose elements can be exchanged; the strings b, c, a are
  // then joined as "abc" when read through the const view.
  std::sort(m.mutable_repeated_string()->begin(),
            m.mutable_repeated_string()->end());
  std::string joined;
  for (const std::string& value : m.repeated_string()) joined += value;
  EXPECT_EQ(joined, "abc");
  const auto& messages = m.repeated_nested_message();
  // Of the two elements, with bb 5 and 6, only the second is greater than 5. The const iterators
  // yield messages by reference, not pointers to them.
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const auto& n) { return n.bb() > 5; }),
            1);
  // Iterating over the mutable field gives references into the message, so the writes must be seen
  // through the accessor afterwards.
  for (auto& nested : *m.mutable_repeated_nested_message()) nested.set_bb(0);
  EXPECT_EQ(m.repeated_nested_message(1).bb(), 0);
  EXPECT_FALSE(m.repeated_int32().empty());
  EXPECT_TRUE(m.repeated_int64().empty());
}

TYPED_TEST(AllTypesTest, SerializeAsReturnsTheBytesAndEqualityComparesFields) {
  TypeParam m;
  SetAllFields(&m);
  const std::string bytes = Serialized(m);
  EXPECT_EQ(m.SerializeAsString(), bytes);
  const std::vector<uint8> array = m.SerializeAsArray();
  EXPECT_EQ(std::string(array.begin(), array.end()), bytes);
  // An empty message must give an empty array and not an error or a placeholder byte.
  EXPECT_TRUE(TypeParam().SerializeAsArray().empty());

  TypeParam same;
  ASSERT_TRUE(same.ParseFromString(bytes));
  EXPECT_TRUE(m == same);
  EXPECT_FALSE(m != same);
  // One differing element, 0 in place of 301, is enough to break equality. The element is put back
  // below so that the unknown field becomes the only difference.
  same.set_repeated_int32(1, 0);
  EXPECT_FALSE(m == same);
  EXPECT_TRUE(m != same);
  same.set_repeated_int32(1, m.repeated_int32(1));
  // Equality takes unknown fields into account: with all known fields equal again, this one extra
  // field must still make the messages differ.
  same.mutable_unknown_fields()->AddField(99999)->add_varint(1);
  EXPECT_NE(m, same);
}

TYPED_TEST(AllTypesTest, UnknownFieldsAndEnumValuesSurvive) {
  // Field 99999 is unknown; 7 is no value of NestedEnum (field 19); field 1
  // comes with the wrong wire type.
  const std::string bytes("\xf8\xe9\x30\x05\x98\x01\x07\x0d\x01\x00\x00\x00",
                          12);
  // The first tag, f8 e9 30, decodes to 799992, which is 99999 * 8 with wire type 0. The byte 0d
  // is field 1 with wire type 5, although field 1 is a varint.
  TypeParam m;
  ASSERT_TRUE(m.ParseFromString(bytes));
  // A value the enum does not know must not be stored as the field, and a known number with the
  // wrong wire type must not be read as that field; both are kept as unknown fields, making three
  // in all.
  EXPECT_FALSE(m.has_optional_nested_enum());
  EXPECT_FALSE(m.has_optional_int32());
  EXPECT_EQ(m.unknown_fields().field_count(), 3);
  // Field 3 is written as 18 01 and comes before everything unknown, although the unknown data
  // contains field 1.
  m.set_optional_uint32(1);
  // Known fields first, then the unknown ones in the order read.
  EXPECT_EQ(Serialized(m), "\x18\x01" + bytes);
}

// Enum values are written as sign-extended 64-bit varints. For -1 that is nine ff bytes and a
// final 01, which with the two tag bytes makes 12.
TYPED_TEST(AllTypesTest, NegativeEnumValuesTakeTenBytes) {
  TypeParam m;
  m.set_optional_nested_enum(TypeParam::NEG);
  EXPECT_EQ(
      Serialized(m),
      std::string("\x98\x01\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 12));
  TypeParam parsed;
  ASSERT_TRUE(parsed.ParseFromString(Serialized(m)));
  EXPECT_EQ(parsed.optional_nested_enum(), TypeParam::NEG);
}

// The encoding of single fields, known byte for byte.
TEST(GeneratedWireTest, FieldsEncodeAsTheFormatSays) {
  // The setter is a plain function pointer, which works because the lambdas below capture nothing.
  // The expected bytes are a std::string, so that a case can contain zero bytes if it gives an
  // explicit length.
  struct Case {
    const char* name;
    void (*set)(TestAllTypes*);
    std::string bytes;
  };
  // A tag is the field number times 8 plus the wire type: sint32 is field 5, hence 28, and zigzag
  // coding turns -1 into 1. Fixed-width values are little-endian, so 0x01020304 appears as 04 03
  // 02 01. The group, field 16, opens with 83 01 (wire type 3) and closes with 84 01 (wire type
  // 4), with no length.
  const Case kCases[] = {
      {"int32 -1", [](TestAllTypes* m) { m->set_optional_int32(-1); },
       std::string("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11)},
      {"sint32 -1", [](TestAllTypes* m) { m->set_optional_sint32(-1); },
       "\x28\x01"},
      {"sint64 1", [](TestAllTypes* m) { m->set_optional_sint64(1); },
       "\x30\x02"},
      {"fixed32", [](TestAllTypes* m) { m->set_optional_fixed32(0x01020304); },
       "\x3d\x04\x03\x02\x01"},
      {"sfixed64 -2", [](TestAllTypes* m) { m->set_optional_sfixed64(-2); },
       "\x51\xfe\xff\xff\xff\xff\xff\xff\xff"},
      {"float 1", [](TestAllTypes* m) { m->set_optional_float(1.0f); },
       std::string("\x5d\x00\x00\x80\x3f", 5)},
      {"bool", [](TestAllTypes* m) { m->set_optional_bool(true); }, "\x68\x01"},
      {"bytes",
       [](TestAllTypes* m) { m->set_optional_bytes(std::string("\0", 1)); },
       std::string("\x7a\x01\x00", 3)},
      {"group", [](TestAllTypes* m) { m->mutable_optionalgroup()->set_a(1); },
       "\x83\x01\x88\x01\x01\x84\x01"},
      {"nested message",
       [](TestAllTypes* m) { m->mutable_optional_nested_message()->set_bb(3); },
       "\x92\x01\x02\x08\x03"},
      {"repeated in order",
       [](TestAllTypes* m) {
         // The larger value is added first, so the expected bytes show that insertion order is
         // kept. Each element carries its own tag, f8 01.
         m->add_repeated_int32(2);
         m->add_repeated_int32(1);
       },
       "\xf8\x01\x02\xf8\x01\x01"},
      {"far away", [](TestAllTypes* m) { m->set_far_away(1); },
       "\x80\xea\x30\x01"},
  };
  // Every case is checked in both directions, writing the expected bytes and reading them back, so
  // an error made alike by writer and parser cannot hide in a round trip.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestAllTypes m;
    c.set(&m);
    EXPECT_EQ(Serialized(m), c.bytes);
    EXPECT_EQ(m.ByteSize(), static_cast<int>(c.bytes.size()));
    TestAllTypes parsed;
    ASSERT_TRUE(parsed.ParseFromString(c.bytes));
    EXPECT_EQ(Serialized(parsed), c.bytes);
  }
}

// The stream writer, the array writer it hands whole messages to, and the
// array writer called directly all give the reflection codec's bytes: for
// every field kind, unknown fields at the top and inside sub-messages and
// groups, deep nesting, negative numbers, and a class optimized for code
// size, whose array writer is the default through the stream.
TEST(GeneratedWireTest, EveryWriterGivesTheReflectionCodecsBytes) {
  TestAllTypes all;
  SetAllFields(&all);

  TestAllTypes unknown;
  SetAllFields(&unknown);
  // One unknown field number can hold several values of different kinds. Here it gets one of each
  // wire type, and the varint with all 64 bits set takes the full ten bytes.
  UnknownField* top = unknown.mutable_unknown_fields()->AddField(1000);
  top->add_varint(0xffffffffffffffffULL);
  top->add_fixed32(7);
  top->add_fixed64(8);
  top->add_length_delimited(Bytes("unknown"));
  top->add_group()->AddField(1)->add_varint(300);
  // The 200 bytes need a two-byte length, and they also enlarge the enclosing sub-message, whose
  // own length must include its unknown fields.
  unknown.mutable_optional_nested_message()
      ->mutable_unknown_fields()
      ->AddField(900)
      ->add_length_delimited(std::string(200, 'n'));
  unknown.mutable_repeatedgroup(1)
      ->mutable_unknown_fields()
      ->AddField(99)
      ->add_fixed64(1);

  TestAllTypes negative;
  // The plain integers and the enum grow to ten bytes when negative, while the zigzag types stay
  // short, so size computation and writing must treat them differently.
  negative.set_optional_int32(-1);
  negative.set_optional_int64(-2);
  negative.set_optional_sint32(-3);
  negative.set_optional_sint64(-4);
  negative.set_optional_nested_enum(TestAllTypes::NEG);
  negative.add_repeated_int32(-5);
  negative.add_repeated_nested_enum(TestAllTypes::NEG);
  // A length of two varint bytes, and one of three.
  negative.set_optional_string(std::string(200, 's'));
  // 20000 is above 16383, the largest length that fits in two varint bytes, while the 200 above is
  // over 127, the largest that fits in one.
  negative.add_repeated_bytes(std::string(20000, 'b'));

  TestRecursive deep;
  TestRecursive* node = &deep;
  // Each level holds a child and a repeated element that has an element of its own, so the lengths
  // are nested along both paths. The loop leaves a present but empty child at the bottom.
  for (int depth = 0; depth < 20; ++depth) {
    node->set_value(-depth);
    node->add_children()->add_children()->set_value(depth);
    node = node->mutable_child();
  }

  CompactAllTypes compact;
  SetAllFields(&compact);

  FileDescriptorDrune schema;
  // Turns the descriptor of the test schema itself into a message, which adds a message class from
  // outside the test schemas to the comparison.
  TestAllTypes::descriptor()->file()->CopyTo(&schema);

  // The table stores base-class pointers to the locals above and to a default instance, all of
  // which outlive the loop. The writers are therefore reached through the Message interface alone.
  const struct {
    const char* name;
    const Message* message;
  } kCases[] = {
      {"every field", &all},
      {"unknown fields", &unknown},
      {"negative numbers and long lengths", &negative},
      {"deep nesting", &deep},
      {"empty", &TestEmpty::default_instance()},
      {"optimized for code size", &compact},
      {"schema messages", &schema},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ExpectEveryWriterGivesTheReflectionBytes(*c.message);
  }
}

TEST(GeneratedWireTest, FieldsOutOfOrderAndRepeatedSingularFieldsParse) {
  // far_away, then int32 twice (the last wins), then nested message twice
  // (merged).
  const std::string bytes(
      "\x80\xea\x30\x01\x08\x05\x08\x06\x92\x01\x02\x08\x03\x92\x01\x00", 16);
  // The second nested message is empty. If it replaced the first instead of being merged into it,
  // bb would be lost and read as 0, not 3.
  TestAllTypes m;
  ASSERT_TRUE(m.ParseFromString(bytes));
  EXPECT_EQ(m.far_away(), 1);
  EXPECT_EQ(m.optional_int32(), 6);
  EXPECT_EQ(m.optional_nested_message().bb(), 3);
}

TEST(GeneratedWireTest, TruncatedInputFails) {
  TestAllTypes full;
  SetAllFields(&full);
  const std::string bytes = Serialized(full);
  // A cut that falls exactly between two top-level fields leaves valid input, so this works only
  // while none of the lengths hits such a boundary; changing SetAllFields() can move the middle
  // one. A length of 1 keeps just the tag of field 1, without its value.
  for (size_t length : {bytes.size() - 1, bytes.size() / 2, size_t{1}}) {
    TestAllTypes m;
    EXPECT_FALSE(m.ParseFromString(bytes.substr(0, length))) << length;
  }
}

// Number 0 names no field. Every parser refuses it, generated or driven by
// reflection, at the top level and inside a sub-message, so that the same
// bytes never parse into one kind of message and fail in another.
TEST(GeneratedWireTest, FieldNumberZeroIsRefused) {
  const std::string kInputs[] = {
      std::string("\x05\x01\x02\x03\x04", 5),  // fixed32 of number 0
      std::string("\x92\x01\x02\x02\x00", 5),  // inside the nested message
      std::string("\x08\x01\x02\x00", 4),      // after a known field
  };
  for (const std::string& input : kInputs) {
    // The inputs contain zero and control bytes, so they are printed in escaped form to identify
    // the failing case.
    SCOPED_TRACE(testing::PrintToString(input));
    TestAllTypes speed;
    EXPECT_FALSE(speed.ParseFromString(input));
    CompactAllTypes compact;
    EXPECT_FALSE(compact.ParseFromString(input));
  }
  FileDescriptorDrune schema;
  // The tag 02 is number 0 with wire type 2, followed by length 0. The input is well formed apart
  // from its number, so the refusal can come only from the number.
  EXPECT_FALSE(schema.ParseFromString(std::string("\x02\x00", 2)));
}

TEST(GeneratedDefaultsTest, DeclaredDefaultsAreReadUntilWritten) {
  TestDefaults m;
  EXPECT_EQ(m.default_int32(), -41);
  // The smallest value is written as a subtraction because the literal 9223372036854775808 does
  // not fit in a signed 64-bit type; the same pattern is used for the 32-bit minimum below.
  EXPECT_EQ(m.default_int64(), -9223372036854775807LL - 1);
  EXPECT_EQ(m.default_uint32(), 4294967295u);
  EXPECT_EQ(m.default_uint64(), 18446744073709551615ULL);
  EXPECT_EQ(m.default_sint32(), -2147483647 - 1);
  EXPECT_EQ(m.default_sint64(), 46);
  EXPECT_EQ(m.default_fixed32(), 47u);
  EXPECT_EQ(m.default_fixed64(), 48u);
  EXPECT_EQ(m.default_sfixed32(), -49);
  EXPECT_EQ(m.default_sfixed64(), 40);
  EXPECT_EQ(m.default_float(), 51.5f);
  EXPECT_EQ(m.default_double(), -52000.0);
  EXPECT_TRUE(m.default_bool());
  EXPECT_EQ(m.default_string(), "hello \"world\"\n");
  // The default contains a zero byte in the middle. The length of 6 in the expected value matters,
  // as a C string would end after the "w".
  EXPECT_EQ(m.default_bytes(), std::string("w\0rld\xff", 6));
  EXPECT_EQ(m.default_size(), TestDefaults::MEDIUM);
  EXPECT_EQ(m.default_foreign_enum(), ::kelvane_test::FOREIGN_BAZ);
  EXPECT_EQ(m.default_imported_enum(), ::kelvane_test::imported::IMPORTED_BAR);
  EXPECT_EQ(m.first_size(), TestDefaults::SMALL);
  EXPECT_FALSE(m.has_default_int32());
  EXPECT_FALSE(m.has_default_string());
  // Reading defaults must not make the fields present, so there is still nothing to write.
  EXPECT_EQ(Serialized(m), "");
}

TEST(GeneratedDefaultsTest, ClearingRestoresTheDeclaredDefault) {
  TestDefaults m;
  m.set_default_int32(1);
  m.set_default_bool(false);
  m.set_default_size(TestDefaults::LARGE);
  // The mutable string starts out as a copy of the default, so appending extends the default text
  // instead of starting from an empty string.
  m.mutable_default_string()->append(" and more");
  EXPECT_EQ(m.default_string(), "hello \"world\"\n and more");
  m.set_default_bytes("");
  // The string alone takes 23 bytes, 14 of default text and 9 appended. The other 11 are tags,
  // lengths and the remaining values, with the empty bytes field included because it was set.
  EXPECT_EQ(Serialized(m).size(), 34u);

  // Clearing must bring back the declared default, not the zero value of the type, for scalars as
  // well as for strings that were modified in place.
  m.clear_default_int32();
  m.clear_default_bool();
  m.clear_default_size();
  m.clear_default_string();
  m.clear_default_bytes();
  EXPECT_EQ(m.default_int32(), -41);
  EXPECT_TRUE(m.default_bool());
  EXPECT_EQ(m.default_size(), TestDefaults::MEDIUM);
  EXPECT_EQ(m.default_string(), "hello \"world\"\n");
  EXPECT_EQ(m.default_bytes(), std::string("w\0rld\xff", 6));
  EXPECT_EQ(Serialized(m), "");

  m.set_default_string("x");
  m.Clear();
  EXPECT_EQ(m.default_string(), "hello \"world\"\n");
  // The default instance's string was never written through.
  EXPECT_EQ(TestDefaults::default_instance().default_string(),
            "hello \"world\"\n");
}

TEST(GeneratedEnumTest, EnumsKnowTheirValuesAndDescriptors) {
  EXPECT_TRUE(TestAllTypes::NestedEnum_IsValid(-1));
  EXPECT_TRUE(TestAllTypes::NestedEnum_IsValid(3));
  // 0 lies between the minimum -1 and the maximum, yet is no value of the enum, so validity cannot
  // be a mere range check.
  EXPECT_FALSE(TestAllTypes::NestedEnum_IsValid(0));
  EXPECT_FALSE(TestAllTypes::NestedEnum_IsValid(4));
  EXPECT_EQ(TestAllTypes::NestedEnum_MIN, TestAllTypes::NEG);
  EXPECT_EQ(TestAllTypes::NestedEnum_MAX, TestAllTypes::BAZ);
  // A nested enum value is reachable both as a class member and under its flattened name at
  // namespace scope, and both must be the same value.
  EXPECT_EQ(TestAllTypes::BAR, ::kelvane_test::TestAllTypes_NestedEnum_BAR);
  EXPECT_EQ(TestAllTypes::NestedEnum_descriptor()->full_name(),
            "kelvane_test.TestAllTypes.NestedEnum");
  EXPECT_EQ(::kelvane_test::ForeignEnum_descriptor()
                ->FindValueByName("FOREIGN_BAR")
                ->number(),
            ::kelvane_test::FOREIGN_BAR);
  EXPECT_TRUE(::kelvane_test::imported::ImportedEnum_IsValid(9));
  EXPECT_FALSE(::kelvane_test::imported::ImportedEnum_IsValid(6));
  EXPECT_EQ(TestAllTypes::NestedMessage::descriptor()->containing_type(),
            TestAllTypes::descriptor());
  // Descriptors are compared by address across files: the importing file must refer to the very
  // descriptor object that the imported class uses.
  EXPECT_EQ(TestAllTypes::descriptor()->file()->dependency(0),
            ::kelvane_test::imported::ImportedMessage::descriptor()->file());
}

TEST(GeneratedRequiredTest, EveryRequiredFieldIsChecked) {
  TestRequired m;
  EXPECT_FALSE(m.IsInitialized());
  m.set_required_int32(1);
  m.set_required_int64(2);
  m.set_required_uint32(3);
  m.set_required_uint64(4);
  m.set_required_sint32(5);
  m.set_required_sint64(6);
  m.set_required_fixed32(7);
  m.set_required_fixed64(8);
  m.set_required_sfixed32(9);
  m.set_required_sfixed64(10);
  m.set_required_float(11);
  m.set_required_double(12);
  // False, and the empty strings below, satisfy a required field, since the check looks at
  // presence and not at the value.
  m.set_required_bool(false);
  m.set_required_string("");
  m.set_required_bytes("");
  m.mutable_requiredgroup();
  m.mutable_required_foreign_message();
  EXPECT_FALSE(m.IsInitialized());
  // The message's own missing fields are listed before those inside its sub-messages. The empty
  // foreign message adds no entry, while the group lacks its required a.
  EXPECT_EQ(m.InitializationErrorString(),
            "required_foreign_enum, requiredgroup.a");
  m.mutable_requiredgroup()->set_a(17);
  m.set_required_foreign_enum(::kelvane_test::FOREIGN_FOO);
  EXPECT_TRUE(m.IsInitialized());

  // Each field on its own makes the message incomplete.
  const Descriptor* type = TestRequired::descriptor();
  // Starts from a complete message and removes one field at a time by reflection, so a required
  // field that the generated check forgot is reported by name. An absent group counts as one
  // missing field under its own name, not as a missing a inside it.
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    SCOPED_TRACE(field->name());
    TestRequired missing(m);
    missing.GetReflection()->ClearField(field);
    EXPECT_FALSE(missing.IsInitialized());
    EXPECT_EQ(missing.InitializationErrorString(), field->name());
    TestRequired parsed;
    // The strict parser rejects the same bytes that the partial one accepts, which shows that the
    // input itself is well formed and only the required-field check fails.
    EXPECT_FALSE(parsed.ParseFromString(Serialized(missing)));
    EXPECT_TRUE(parsed.ParsePartialFromString(Serialized(missing)));
  }
}

TEST(GeneratedRequiredTest, SubMessagesMustBeComplete) {
  TestRequiredHolder holder;
  // Sub-messages that are absent are not checked, so an empty holder is complete even though its
  // field types have required fields.
  EXPECT_TRUE(holder.IsInitialized());
  holder.mutable_single()->set_required_int32(1);
  holder.add_many();
  EXPECT_FALSE(holder.IsInitialized());
  std::vector<std::string> errors;
  holder.FindInitializationErrors(&errors);
  // TestRequired has 18 required fields. The single message has one of them set and lacks 17, the
  // repeated element lacks all 18, and together that is 35 errors.
  EXPECT_EQ(errors.size(), 2u * 18 - 1);
  EXPECT_EQ(errors.front(), "single.required_int64");
  EXPECT_EQ(errors.back(), "many[0].required_foreign_enum");
  holder.clear_single();
  holder.clear_many();
  EXPECT_TRUE(holder.IsInitialized());
}

TEST(GeneratedRecursionTest, ATypeThatContainsItself) {
  TestRecursive root;
  TestRecursive* node = &root;
  for (int depth = 0; depth < 50; ++depth) {
    node->set_value(depth);
    node->add_children()->set_value(-depth);
    node = node->mutable_child();
  }
  // The default instance of a recursive type serves as its own child; a separate default for every
  // level would never end.
  EXPECT_EQ(&TestRecursive::default_instance().child(),
            &TestRecursive::default_instance());
  TestRecursive parsed;
  ASSERT_TRUE(parsed.ParseFromString(Serialized(root)));
  EXPECT_EQ(Serialized(parsed), Serialized(root));
  // Two steps down is the node built at depth 2, whose only child element was given -2.
  EXPECT_EQ(parsed.child().child().children(0).value(), -2);
}

TEST(GeneratedNamesTest, ClashingNamesGetATrailingUnderscore) {
  namespace names = ::kelvane_test::names::class_;
  // That this compiles at all is a large part of the test, because a missing underscore would be
  // an error in the generated header or here. The distinct values then show that no two renamed
  // accessors share storage.
  names::Clashes m;
  m.set_class_(1);
  m.set_delete_("gone");
  m.set_descriptor_(3);
  m.add_foo(4);
  m.add_foo(5);
  m.set_foo_size_(6);
  m.set_kind(names::Clashes::OTHER);
  m.set_status(names::EOF_);
  m.set_default_instance__(true);
  m.set_Swap_("swap");
  m.set_ByteSize_(10);
  m.set__cached_size__(11);
  m.set__has_bits__(12);
  m.set__default_delete("thirteen");
  m.set__default_plain__(15);
  EXPECT_TRUE(m.has_class_());
  EXPECT_EQ(m.class_(), 1);
  EXPECT_EQ(m.delete_(), "gone");
  EXPECT_EQ(m.descriptor_(), 3);
  // foo_size() counts the elements of the repeated field foo, so the field that is itself called
  // foo_size has to give way and becomes foo_size_().
  EXPECT_EQ(m.foo_size(), 2);
  EXPECT_EQ(m.foo_size_(), 6);
  // default_instance_ is taken by the class itself.
  EXPECT_TRUE(m.default_instance__());
  EXPECT_EQ(m.Swap_(), "swap");
  EXPECT_EQ(m.ByteSize_(), 10);
  // Their storage would be the private _cached_size_ and _has_bits_.
  EXPECT_EQ(m._cached_size__(), 11);
  EXPECT_EQ(m._has_bits__(), 12);
  // The default string of `delete_` is _default_delete__, so no clash.
  EXPECT_EQ(m._default_delete(), "thirteen");
  // But _default_plain_ is the default string of `plain`.
  EXPECT_EQ(m._default_plain__(), 15);
  EXPECT_EQ(m.plain(), "");
  EXPECT_EQ(names::Clashes::default_instance().delete_(), "");
  EXPECT_EQ(names::Clashes::default_instance().kind(), names::Clashes::NULL_);
  EXPECT_EQ(names::NULL_, 0);
  EXPECT_EQ(names::TRUE_, 2);
  EXPECT_EQ(names::FALSE_, 3);
  EXPECT_EQ(names::DOMAIN_, 4);
  EXPECT_EQ(names::errno_, 5);

  // The schema keeps the names as written.
  const Descriptor* type = names::Clashes::descriptor();
  EXPECT_EQ(type->full_name(), "kelvane_test.names.class.Clashes");
  EXPECT_EQ(type->FindFieldByName("class")->number(), 1);
  // Reflection finds fields by their schema names, so "foo_size" reaches the 6 stored through the
  // renamed accessor and not the element count 2.
  EXPECT_EQ(m.GetReflection()->GetInt32(type->FindFieldByName("foo_size")), 6);
  EXPECT_EQ(names::Status_descriptor()->FindValueByName("NULL")->number(), 0);

  names::struct_ s;
  s.set_new_(1);
  // A renamed message type holding a renamed field takes part in copying and parsing as well, so
  // the new names must be used consistently in those bodies too.
  s.mutable_this_()->CopyFrom(m);
  names::struct_ parsed;
  ASSERT_TRUE(parsed.ParseFromString(Serialized(s)));
  EXPECT_EQ(parsed.new_(), 1);
  EXPECT_EQ(parsed.this_().delete_(), "gone");
  EXPECT_EQ(Serialized(parsed.this_()), Serialized(m));
}

// Fields 31 and 32 are the last bit of the first has-bits word and the first
// of the second.
TEST(GeneratedRequiredTest, RequiredFieldsOnBothSidesOfAHasBitsWord) {
  TestManyFields m;
  // Sets a field in the first word and the required one in the second, so only the check of the
  // first word can find r31 missing.
  m.set_f0(1);
  m.set_r32(32);
  EXPECT_FALSE(m.IsInitialized());
  EXPECT_EQ(m.InitializationErrorString(), "r31");
  m.set_r31(31);
  EXPECT_TRUE(m.IsInitialized());
  // Now the first word is complete and the second is not. A check that stopped after one word
  // would wrongly accept this.
  m.clear_r32();
  EXPECT_FALSE(m.has_r32());
  EXPECT_FALSE(m.IsInitialized());
  // Sets r32 again, to 0, so the parser must mark it present in the second word even though its
  // value equals the default.
  m.set_r32(0);
  TestManyFields parsed;
  ASSERT_TRUE(parsed.ParseFromString(Serialized(m)));
  EXPECT_TRUE(parsed.has_r31() && parsed.has_r32() && parsed.has_f0());
  // f30 is a neighbour of r31 that was never set; a bit position that is off by one would show up
  // here.
  EXPECT_FALSE(parsed.has_f30());
  EXPECT_EQ(Serialized(parsed), Serialized(m));
}

// The same content gives the same bytes in either optimization mode, and
// each mode reads the other's bytes.
TEST(GeneratedCodeSizeTest, BothModesWriteAndReadTheSameBytes) {
  TestAllTypes speed;
  SetAllFields(&speed);
  CompactAllTypes compact;
  SetAllFields(&compact);
  // Byte equality presupposes that the two schemas give corresponding fields the same numbers and
  // types, so a field added to one has to be added to the other.
  EXPECT_EQ(Serialized(compact), Serialized(speed));
  EXPECT_EQ(compact.DebugString(), speed.DebugString());

  // Each class reads the other's output, and the values are checked through the typed accessors,
  // since comparing bytes would not reveal a value stored in the wrong member.
  CompactAllTypes compact_parsed;
  ASSERT_TRUE(compact_parsed.ParseFromString(Serialized(speed)));
  ExpectAllFieldsSet(compact_parsed);
  TestAllTypes speed_parsed;
  ASSERT_TRUE(speed_parsed.ParseFromString(Serialized(compact)));
  ExpectAllFieldsSet(speed_parsed);
}

TEST(GeneratedCodeSizeTest, RequiredFieldsDefaultsAndExtensions) {
  CompactExtendable m;
  EXPECT_EQ(m.name(), "unnamed");
  EXPECT_FALSE(m.IsInitialized());
  m.set_id(1);
  // Creating the child moves the gap: the outer id is set, but the new child lacks its own, so the
  // error carries the path "child.id".
  m.mutable_child();
  EXPECT_FALSE(m.IsInitialized());
  EXPECT_EQ(m.InitializationErrorString(), "child.id");
  m.mutable_child()->set_id(2);
  m.SetExtension(::kelvane_test::compact::compact_number, 100);
  // An element added to a message extension counts for completeness like one in an ordinary field,
  // so the message is incomplete again until that element gets its id.
  m.AddExtension(::kelvane_test::compact::compact_children);
  EXPECT_FALSE(m.IsInitialized());
  m.MutableExtension(::kelvane_test::compact::compact_children, 0)->set_id(3);
  EXPECT_TRUE(m.IsInitialized());

  CompactExtendable parsed;
  ASSERT_TRUE(parsed.ParseFromString(Serialized(m)));
  EXPECT_EQ(parsed.GetExtension(::kelvane_test::compact::compact_number), 100);
  EXPECT_EQ(
      parsed.GetExtension(::kelvane_test::compact::compact_children, 0).id(),
      3);
  EXPECT_EQ(parsed.child().id(), 2);
  // The default "unnamed" was only read, never set, so it must not have been written and must not
  // be present after parsing.
  EXPECT_FALSE(parsed.has_name());
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
