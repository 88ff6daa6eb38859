// The reflection-driven codec of WireFormat, and the extension set's wire
// entry points, on messages that store their fields in a map, and on the
// offset-based reflection of a hand-laid message class.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/extension_set.h"
#include "zentara/kelvane/field_map_message_test_util.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/reflection_test_util.h"
#include "zentara/kelvane/schema_test_util.h"
#include "zentara/kelvane/unknown_field_set.h"
#include "zentara/kelvane/wire_format.h"
#include "zentara/kelvane/wire_format_test_util.h"

namespace zentara {
namespace kelvane {
namespace internal {
namespace {

// Tests a tag-based wire codec by comparing hex bytes with messages built or read through
// reflection. The first fixture builds a schema at run time, and its tests set fields, serialize,
// compare the bytes and often parse them back into a fresh message. The second fixture drives the
// static WireFormat functions directly on a message class with its own reflection and extension
// set. In both, sizing has to come before writing, because the write step relies on sizes that
// ByteSize computed. Malformed input, recursion limits, short output buffers and message sets get
// tests of their own.
typedef FieldDescriptorDrune FD;

// Declares one extension range on a message. The end is exclusive: AddRange(host, 10, 200) admits
// numbers 10 to 199.
void AddRange(DescriptorDrune* message, int start, int end) {
  DescriptorDrune_ExtensionRange* range = message->add_extension_range();
  range->set_start(start);
  range->set_end(end);
}

// The schema of every test:
//   enum Color { RED = 1; GREEN = 2; }
//   message Child { optional int32 value = 1; }
//   message Scalars: one optional field of each type, numbered by type
//     (double 1 ... sint64 18, the message field 11 of type Child; no
//     group), declared in descending number order.
//   message Repeats { repeated int32 ri = 1; repeated Color rc = 2;
//     repeated string rs = 3; repeated Child rm = 4;
//     repeated group Rgroup = 5 { optional int32 a = 6; } }
//   message Required { required int32 r = 1; optional Required sub = 2; }
//   message Host { optional int32 a = 1; extensions 10 to 199; }
//     extend Host { optional int32 e50 = 50; repeated string e100 = 100;
//                   optional Child e150 = 150; repeated Child e151 = 151; }
//   message MSet { option message_set_wire_format = true;
//                  extensions 4 to max; }
//   message Item { optional int32 i = 1;
//                  extend MSet { optional Item item = 5; } }
//   extend MSet { optional MSet nested = 6; }
class ReflectionCodecTest : public FieldMapSchemaTest {
 protected:
  ReflectionCodecTest() : FieldMapSchemaTest("wt") {}

  // Fills a file descriptor in memory and hands it to BuildSchema at the end. Message and enum
  // types are referred to by full name with a leading dot, so a field may name a type that is
  // added later, or its own parent as Required.sub does.
  void SetUp() override {
    FileDescriptorDrune file;
    file.set_name("wire_reflection_test.drune");
    file.set_package("wt");

    EnumDescriptorDrune* color = file.add_enum_type();
    color->set_name("Color");
    EnumValueDescriptorDrune* red = color->add_value();
    red->set_name("RED");
    red->set_number(1);
    EnumValueDescriptorDrune* green = color->add_value();
    green->set_name("GREEN");
    green->set_number(2);

    DescriptorDrune* child = file.add_message_type();
    child->set_name("Child");
    AddField(child->add_field(), "value", 1, FD::LABEL_OPTIONAL,
             FD::TYPE_INT32);

    DescriptorDrune* scalars = file.add_message_type();
    scalars->set_name("Scalars");
    // Walks the type numbers from 18 down to 1 and reuses each as the field number, so f17 is
    // field 17 of type 17. The descending declaration order matters: a writer that followed
    // declaration order would put f13 before f5, and the ordering test would notice.
    for (int type = FD::TYPE_SINT64; type >= FD::TYPE_DOUBLE; --type) {
      // Leaves number 10 unused in Scalars. A group field needs a message type of its own, and
      // Repeats covers that case with rgroup.
      if (type == FD::TYPE_GROUP) continue;
      const FD::Type field_type = static_cast<FD::Type>(type);
      std::string type_name;
      if (field_type == FD::TYPE_MESSAGE) type_name = ".wt.Child";
      if (field_type == FD::TYPE_ENUM) type_name = ".wt.Color";
      AddField(scalars->add_field(), std::string("f") + std::to_string(type),
               type, FD::LABEL_OPTIONAL, field_type, type_name);
    }

    DescriptorDrune* repeats = file.add_message_type();
    repeats->set_name("Repeats");
    AddField(repeats->add_field(), "ri", 1, FD::LABEL_REPEATED, FD::TYPE_INT32);
    AddField(repeats->add_field(), "rc", 2, FD::LABEL_REPEATED, FD::TYPE_ENUM,
             ".wt.Color");
    AddField(repeats->add_field(), "rs", 3, FD::LABEL_REPEATED,
             FD::TYPE_STRING);
    AddField(repeats->add_field(), "rm", 4, FD::LABEL_REPEATED,
             FD::TYPE_MESSAGE, ".wt.Child");
    // The group's body is the nested type Rgroup, added just below. The field itself goes by the
    // lower-case name, which is what Field() lookups in the tests use.
    AddField(repeats->add_field(), "rgroup", 5, FD::LABEL_REPEATED,
             FD::TYPE_GROUP, ".wt.Repeats.Rgroup");
    DescriptorDrune* group = repeats->add_nested_type();
    group->set_name("Rgroup");
    AddField(group->add_field(), "a", 6, FD::LABEL_OPTIONAL, FD::TYPE_INT32);

    DescriptorDrune* required = file.add_message_type();
    required->set_name("Required");
    AddField(required->add_field(), "r", 1, FD::LABEL_REQUIRED, FD::TYPE_INT32);
    AddField(required->add_field(), "sub", 2, FD::LABEL_OPTIONAL,
             FD::TYPE_MESSAGE, ".wt.Required");

    DescriptorDrune* host = file.add_message_type();
    host->set_name("Host");
    AddField(host->add_field(), "a", 1, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
    AddRange(host, 10, 200);
    AddField(file.add_extension(), "e50", 50, FD::LABEL_OPTIONAL,
             FD::TYPE_INT32)
        ->set_extendee(".wt.Host");
    AddField(file.add_extension(), "e100", 100, FD::LABEL_REPEATED,
             FD::TYPE_STRING)
        ->set_extendee(".wt.Host");
    AddField(file.add_extension(), "e150", 150, FD::LABEL_OPTIONAL,
             FD::TYPE_MESSAGE, ".wt.Child")
        ->set_extendee(".wt.Host");
    AddField(file.add_extension(), "e151", 151, FD::LABEL_REPEATED,
             FD::TYPE_MESSAGE, ".wt.Child")
        ->set_extendee(".wt.Host");

    DescriptorDrune* mset = file.add_message_type();
    mset->set_name("MSet");
    mset->mutable_options()->set_message_set_wire_format(true);
    // The end is exclusive, so one past kMaxNumber is needed for the largest field number to count
    // as a valid type id. A test further down uses exactly that number.
    AddRange(mset, 4, FieldDescriptor::kMaxNumber + 1);
    DescriptorDrune* item = file.add_message_type();
    item->set_name("Item");
    AddField(item->add_field(), "i", 1, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
    AddField(item->add_extension(), "item", 5, FD::LABEL_OPTIONAL,
             FD::TYPE_MESSAGE, ".wt.Item")
        ->set_extendee(".wt.MSet");
    AddField(file.add_extension(), "nested", 6, FD::LABEL_OPTIONAL,
             FD::TYPE_MESSAGE, ".wt.MSet")
        ->set_extendee(".wt.MSet");

    BuildSchema(file);
  }

  // Serializes and checks that exactly ByteSize() bytes came out.
  std::string Serialize(const Message& message) {
    // Serializing computes the size first and caches it, so GetCachedSize must be read afterwards.
    // A mismatch means that the sizing code and the writing code disagree about some field.
    std::string bytes;
    EXPECT_TRUE(message.SerializeToString(&bytes));
    EXPECT_EQ(static_cast<int>(bytes.size()), message.GetCachedSize());
    return bytes;
  }
};

// Sets one field per case through reflection, compares the exact bytes, then parses them into a
// new message and serializes again. Field numbers from 16 up need a two-byte tag: (16 << 3) | 1 is
// 129, written 81 01.
TEST_F(ReflectionCodecTest, EachFieldTypeEncodesAndParsesBack) {
  typedef Message::Reflection* R;
  typedef const FieldDescriptor* F;
  struct Case {
    int number;
    const char* bytes;
    std::function<void(R, F)> set;
  };
  // Enum values are scoped beside their enum and not inside it, hence wt.GREEN and not
  // wt.Color.GREEN.
  const EnumValueDescriptor* green = pool_.FindEnumValueByName("wt.GREEN");
  // The setter follows the C++ type, while the bytes follow the declared wire type. A negative
  // int32 is sign-extended to 64 bits, so -2 takes ten bytes. The sint types use zigzag: -3
  // becomes 5, and -(2^40) becomes 2^41 - 1. Fixed-width values are little-endian, so 0xdeadbeef
  // goes out as ef be ad de.
  const Case kCases[] = {
      {1, "09 00 00 00 00 00 00 f0 3f", [](R r, F f) { r->SetDouble(f, 1.0); }},
      {2, "15 00 00 00 c0", [](R r, F f) { r->SetFloat(f, -2.0f); }},
      {3, "18 ff ff ff ff ff ff ff ff ff 01",
       [](R r, F f) { r->SetInt64(f, -1); }},
      {4, "20 ac 02", [](R r, F f) { r->SetUInt64(f, 300); }},
      {5, "28 fe ff ff ff ff ff ff ff ff 01",
       [](R r, F f) { r->SetInt32(f, -2); }},
      {6, "31 08 07 06 05 04 03 02 01",
       [](R r, F f) { r->SetUInt64(f, 0x0102030405060708ull); }},
      {7, "3d ef be ad de", [](R r, F f) { r->SetUInt32(f, 0xdeadbeef); }},
      {8, "40 01", [](R r, F f) { r->SetBool(f, true); }},
      {9, "4a 02 68 69", [](R r, F f) { r->SetString(f, "hi"); }},
      {11, "5a 03 08 96 01",
       [](R r, F f) {
         // The value 150 encodes as 08 96 01, three bytes, which gives the length byte 03 after
         // the tag 5a.
         Message* child = r->MutableMessage(f);
         child->GetReflection()->SetInt32(
             child->GetDescriptor()->FindFieldByName("value"), 150);
       }},
      {12, "62 02 00 ff",
       [](R r, F f) { r->SetString(f, std::string("\0\xff", 2)); }},
      {13, "68 ff ff ff ff 0f", [](R r, F f) { r->SetUInt32(f, 0xffffffffu); }},
      {14, "70 02", [green](R r, F f) { r->SetEnum(f, green); }},
      {15, "7d ff ff ff ff", [](R r, F f) { r->SetInt32(f, -1); }},
      {16, "81 01 fe ff ff ff ff ff ff ff",
       [](R r, F f) { r->SetInt64(f, -2); }},
      {17, "88 01 05", [](R r, F f) { r->SetInt32(f, -3); }},
      {18, "90 01 ff ff ff ff ff 3f",
       [](R r, F f) { r->SetInt64(f, -(int64{1} << 40)); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.number);
    std::unique_ptr<Message> message = New("Scalars");
    const FieldDescriptor* field =
        message->GetDescriptor()->FindFieldByNumber(c.number);
    ASSERT_NE(field, nullptr);
    c.set(message->GetReflection(), field);
    const std::string bytes = Serialize(*message);
    EXPECT_EQ(ToHex(bytes), c.bytes);

    std::unique_ptr<Message> parsed = New("Scalars");
    ASSERT_TRUE(parsed->ParseFromString(bytes));
    // Equal bytes alone would prove too little: a parser that put the field among the unknown ones
    // would write the same bytes back. Presence and an empty unknown set show that the field was
    // really recognized.
    EXPECT_TRUE(parsed->GetReflection()->HasField(field));
    EXPECT_TRUE(parsed->GetReflection()->GetUnknownFields().empty());
    EXPECT_EQ(ToHex(Serialize(*parsed)), c.bytes);
  }
}

// A tag is (number << 3) | wire type. For f16 that is (16 << 3) | 1 = 0x81, and for rgroup (5 <<
// 3) | 3 = 0x2b.
TEST_F(ReflectionCodecTest, TheTagOfAFieldCarriesTheWireTypeOfItsType) {
  struct Case {
    const char* message;
    const char* field;
    uint32 tag;
  };
  const Case kCases[] = {
      {"Scalars", "f1", 0x09},      // double: fixed64
      {"Scalars", "f2", 0x15},      // float: fixed32
      {"Scalars", "f8", 0x40},      // bool: varint
      {"Scalars", "f11", 0x5a},     // message: length-delimited
      {"Scalars", "f12", 0x62},     // bytes: length-delimited
      {"Scalars", "f14", 0x70},     // enum: varint
      {"Scalars", "f16", 0x81},     // sfixed64: fixed64
      {"Scalars", "f18", 0x90},     // sint64: varint
      {"Repeats", "rgroup", 0x2b},  // group: start-group
      {"Repeats", "rm", 0x22},      // repeated message: length-delimited
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.field);
    std::unique_ptr<Message> message = New(c.message);
    EXPECT_EQ(WireFormat::MakeTag(Field(*message, c.field)), c.tag);
  }
  // Extensions follow the same rule: 150 * 8 + 2 = 1202.
  EXPECT_EQ(WireFormat::MakeTag(Extension("e150")), (150u << 3) | 2);
}

TEST_F(ReflectionCodecTest, KnownFieldsGoOutInNumberOrderThenUnknownOnes) {
  // Unknown field 40 first, then known fields out of order.
  const std::string input = Hex("c0 02 07 68 ff ff ff ff 0f 40 01 28 05");
  std::unique_ptr<Message> message = New("Scalars");
  ASSERT_TRUE(message->ParseFromString(input));
  // Known fields 5, 8 and 13 come out sorted by number, although the input held them as 13, 8, 5
  // and the schema declares them in descending order. Unknown field 40 moves from the front to the
  // end.
  EXPECT_EQ(ToHex(Serialize(*message)),
            "28 05 40 01 68 ff ff ff ff 0f c0 02 07");
}

// The tag 0a is field 1 with a length-delimited value, but Child.value is an int32 and expects a
// varint. The mismatch does not fail the parse, and the varint 08 03 that follows still sets the
// field.
TEST_F(ReflectionCodecTest, WrongWireTypeIsKeptAsUnknown) {
  std::unique_ptr<Message> message = New("Child");
  ASSERT_TRUE(message->ParseFromString(Hex("0a 01 41 08 03")));
  const Message::Reflection* reflection = message->GetReflection();
  EXPECT_EQ(reflection->GetInt32(Field(*message, "value")), 3);
  // The same number can thus exist twice in one message, once as a known field and once in the
  // unknown set.
  const UnknownField* unknown =
      reflection->GetUnknownFields().FindFieldByNumber(1);
  ASSERT_NE(unknown, nullptr);
  ASSERT_EQ(unknown->length_delimited_size(), 1);
  EXPECT_EQ(unknown->length_delimited(0), "A");
  // The known field is written first, so the two records swap places compared with the input.
  EXPECT_EQ(ToHex(Serialize(*message)), "08 03 0a 01 41");
}

TEST_F(ReflectionCodecTest, UnknownEnumNumbersAreKeptAsVarints) {
  struct Case {
    const char* input;
    uint64 kept;
  };
  // Color has the numbers 1 and 2 alone. The second input is -1 as a sign-extended ten-byte
  // varint; the kept value must hold all 64 bits, since cutting it to 32 would change the bytes
  // written back.
  const Case kCases[] = {
      {"70 07", 7},
      {"70 ff ff ff ff ff ff ff ff ff 01", ~uint64{0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    std::unique_ptr<Message> message = New("Scalars");
    ASSERT_TRUE(message->ParseFromString(Hex(c.input)));
    // An unlisted number leaves the enum field unset, so a reader sees its default while the
    // number itself survives in the unknown set.
    EXPECT_FALSE(message->GetReflection()->HasField(Field(*message, "f14")));
    const UnknownField* unknown =
        message->GetReflection()->GetUnknownFields().FindFieldByNumber(14);
    ASSERT_NE(unknown, nullptr);
    ASSERT_EQ(unknown->varint_size(), 1);
    EXPECT_EQ(unknown->varint(0), c.kept);
    EXPECT_EQ(ToHex(Serialize(*message)), c.input);
  }
}

// Repeated values are written one by one, each behind its own tag, so 1 and 2 in ri give 08 01 08
// 02 and not one packed block.
TEST_F(ReflectionCodecTest, RepeatedElementsEachCarryTheirTag) {
  std::unique_ptr<Message> message = New("Repeats");
  Message::Reflection* reflection = message->GetReflection();
  reflection->AddInt32(Field(*message, "ri"), 1);
  reflection->AddInt32(Field(*message, "ri"), 2);
  EXPECT_EQ(ToHex(Serialize(*message)), "08 01 08 02");

  const EnumValueDescriptor* red = pool_.FindEnumValueByName("wt.RED");
  reflection->AddEnum(Field(*message, "rc"), red);
  reflection->AddString(Field(*message, "rs"), "x");
  // An empty element still counts: it is written as 1a 00 and must come back as a second element
  // of rs.
  reflection->AddString(Field(*message, "rs"), "");
  Message* child = reflection->AddMessage(Field(*message, "rm"));
  child->GetReflection()->SetInt32(Field(*child, "value"), 4);
  // The child stays empty, which yields 22 00. Dropping it would change the size of rm after a
  // round trip.
  reflection->AddMessage(Field(*message, "rm"));
  // A group has no length prefix. It is framed by a start tag (5 << 3) | 3 = 2b and an end tag (5
  // << 3) | 4 = 2c around its fields, here 30 09.
  Message* group = reflection->AddMessage(Field(*message, "rgroup"));
  group->GetReflection()->SetInt32(Field(*group, "a"), 9);
  const std::string bytes = Serialize(*message);
  EXPECT_EQ(ToHex(bytes),
            "08 01 08 02 10 01 1a 01 78 1a 00 22 02 08 04 22 00 2b 30 09 2c");

  std::unique_ptr<Message> parsed = New("Repeats");
  ASSERT_TRUE(parsed->ParseFromString(bytes));
  const Message::Reflection* parsed_reflection = parsed->GetReflection();
  EXPECT_EQ(parsed_reflection->FieldSize(Field(*parsed, "ri")), 2);
  EXPECT_EQ(parsed_reflection->GetRepeatedEnum(Field(*parsed, "rc"), 0), red);
  EXPECT_EQ(parsed_reflection->GetRepeatedString(Field(*parsed, "rs"), 1), "");
  EXPECT_EQ(parsed_reflection->FieldSize(Field(*parsed, "rm")), 2);
  const Message& parsed_group =
      parsed_reflection->GetRepeatedMessage(Field(*parsed, "rgroup"), 0);
  EXPECT_EQ(parsed_group.GetReflection()->GetInt32(Field(parsed_group, "a")),
            9);
  EXPECT_EQ(Serialize(*parsed), bytes);
}

// Every input begins with 08 01, a valid element of ri, followed by something broken. The parse
// has to report failure but does not roll back.
TEST_F(ReflectionCodecTest, MalformedInputFailsAndKeepsWhatCameBefore) {
  struct Case {
    const char* description;
    const char* input;
  };
  // In the end-group case the sub-message has length 2 and meets 0c first, so it stops with a byte
  // left over, which its parent must refuse. In the wrong-number case 34 is an end tag for field 6
  // while group 5 is open. The tag 0e carries wire type 6.
  const Case kCases[] = {
      {"truncated varint", "08 01 10 ff"},
      {"truncated string", "08 01 1a 05 61"},
      {"sub-message longer than the input", "08 01 22 05 08 01"},
      {"sub-message parse ends early at an end-group tag", "08 01 22 02 0c 00"},
      {"group closed by another number", "08 01 2b 30 01 34"},
      {"group never closed", "08 01 2b 30 01"},
      {"undefined wire type", "08 01 0e"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.description);
    std::unique_ptr<Message> message = New("Repeats");
    EXPECT_FALSE(message->ParseFromString(Hex(c.input)));
    // The element read before the error is still there, so after a failed parse a message may hold
    // partial data.
    ASSERT_EQ(message->GetReflection()->FieldSize(Field(*message, "ri")), 1);
  }
}

// The tag 0c is (1 << 3) | 4 = 12, an end-group tag with no group open. The merge call treats it
// as the end of the message and returns true, leaving 08 02 unread.
TEST_F(ReflectionCodecTest, AStrayEndGroupTagEndsTheMessage) {
  std::unique_ptr<Message> message = New("Child");
  const std::string input = Hex("08 01 0c 08 02");
  io::ArrayInputStream raw(input.data(), static_cast<int>(input.size()));
  io::CodedInputStream coded(&raw);
  EXPECT_TRUE(message->MergePartialFromCodedStream(&coded));
  // Success from the merge call does not mean that the input is used up. The last tag tells a
  // caller why parsing stopped, whether at a group's end or at the end of the data.
  EXPECT_TRUE(coded.LastTagWas(12));
  EXPECT_EQ(message->GetReflection()->GetInt32(Field(*message, "value")), 1);
  // The whole-message parse insists on reaching the end of the input.
  EXPECT_FALSE(message->ParseFromString(input));
}

TEST_F(ReflectionCodecTest, NestingIsBoundedByTheRecursionLimit) {
  // Required.sub nested `depth` times: 12 len (12 len (... 08 01)).
  auto nested = [](int depth) {
    std::string bytes = Hex("08 01");
    for (int i = 0; i < depth; ++i) {
      // Each level adds four bytes: 08 01, the tag 12 and a length. At depth 4 the lengths are 2,
      // 6, 10 and 14, so a single length byte is enough.
      bytes = Hex("08 01 12") + static_cast<char>(bytes.size()) + bytes;
    }
    return bytes;
  };
  // The limit is tested from both sides. With a limit of 3, three nested sub-messages parse and
  // the fourth fails; the outermost message does not count as a level.
  for (int depth : {3, 4}) {
    const std::string input = nested(depth);
    io::ArrayInputStream raw(input.data(), static_cast<int>(input.size()));
    io::CodedInputStream coded(&raw);
    coded.SetRecursionLimit(3);
    std::unique_ptr<Message> message = New("Required");
    EXPECT_EQ(message->MergePartialFromCodedStream(&coded), depth <= 3)
        << depth;
  }
}

TEST_F(ReflectionCodecTest, NullDescriptorKeepsEveryFieldUnknown) {
  std::unique_ptr<Message> message = New("Child");
  const std::string input = Hex("08 05 12 01 61");
  io::ArrayInputStream raw(input.data(), static_cast<int>(input.size()));
  io::CodedInputStream coded(&raw);
  // With no descriptor there is nothing to match numbers against, so even field 1, which Child
  // does declare, goes to the unknown fields. The reflection is still needed, because it owns the
  // set that receives them.
  ASSERT_TRUE(WireFormat::ParseAndMergePartial(nullptr, &coded,
                                               message->GetReflection()));
  EXPECT_FALSE(message->GetReflection()->HasField(Field(*message, "value")));
  EXPECT_EQ(message->GetReflection()->GetUnknownFields().field_count(), 2);
  // The bytes survive because unknown fields are written back as they were read, including the 08
  // 05 that would otherwise have been value.
  EXPECT_EQ(ToHex(Serialize(*message)), "08 05 12 01 61");
}

TEST_F(ReflectionCodecTest, ParsingDoesNotCheckRequiredFields) {
  std::unique_ptr<Message> message = New("Required");
  // The input 12 00 is an empty sub, so r is missing in both the outer and the inner message. The
  // partial parse accepts this, and IsInitialized is what reveals it.
  ASSERT_TRUE(message->ParsePartialFromString(Hex("12 00")));
  EXPECT_FALSE(message->IsInitialized());
  // Here r is present at both levels: 08 01 outside, and again inside the two-byte sub.
  EXPECT_TRUE(message->ParseFromString(Hex("08 01 12 02 08 01")));
  EXPECT_TRUE(message->IsInitialized());
}

// The message takes 12 bytes, eight for the string record and four for the sub-message. Trying
// each room from 0 to 11 makes the output run out inside tags, lengths, string data and the nested
// message alike.
TEST_F(ReflectionCodecTest, FullOutputIsReportedNotFatal) {
  std::unique_ptr<Message> message = New("Repeats");
  message->GetReflection()->AddString(Field(*message, "rs"), "abcdef");
  Message* child = message->GetReflection()->AddMessage(Field(*message, "rm"));
  child->GetReflection()->SetInt32(Field(*child, "value"), 1);
  const int size = message->ByteSize();
  std::string buffer(size, '\0');
  for (int room = 0; room < size; ++room) {
    // The buffer really holds the full size, so the limit under test is the one passed in, not the
    // end of the allocation.
    EXPECT_FALSE(message->SerializeToArray(&buffer[0], room)) << room;
  }
  EXPECT_TRUE(message->SerializeToArray(&buffer[0], size));
}

// Sizing caches 2 bytes for the value 1. The value 300 needs a two-byte varint, so 3 bytes are
// written and the final check on the byte count aborts.
TEST_F(ReflectionCodecTest, ChangingAMessageAfterSizingItIsFatal) {
  std::unique_ptr<Message> message = New("Child");
  message->GetReflection()->SetInt32(Field(*message, "value"), 1);
  message->ByteSize();
  message->GetReflection()->SetInt32(Field(*message, "value"), 300);
  std::string bytes;
  io::StringOutputStream raw(&bytes);
  io::CodedOutputStream coded(&raw);
  // The death test runs the statement in a child process, so the abort does not end this one. The
  // pattern is a regular expression, which is why the parentheses and the question mark are
  // escaped.
  EXPECT_DEATH(message->SerializeWithCachedSizes(&coded),
               "CHECK failed: output->ByteCount\\(\\) == expected_endpoint: "
               ": Protocol message serialized to a size different from what "
               "was originally expected.  Perhaps it was modified by another "
               "thread during serialization\\?");
}

// -------------------------------------------------------------------
// Extensions.

TEST_F(ReflectionCodecTest, ExtensionsParseSerializeAndKeepUnknownNumbers) {
  // e50 = 7, field a = 1, e100 = "x", unknown 120 = 3, e150 { value: 2 },
  // and field 300 (outside the ranges) = 4.
  const std::string input =
      Hex("90 03 07 08 01 a2 06 01 78 c0 07 03 b2 09 02 08 02 e0 12 04");
  std::unique_ptr<Message> message = New("Host");
  ASSERT_TRUE(message->ParseFromString(input));
  const Message::Reflection* reflection = message->GetReflection();
  EXPECT_EQ(reflection->GetInt32(Extension("e50")), 7);
  EXPECT_EQ(reflection->GetRepeatedString(Extension("e100"), 0), "x");
  const Message& child = reflection->GetMessage(Extension("e150"));
  EXPECT_EQ(child.GetReflection()->GetInt32(Field(child, "value")), 2);
  const UnknownFieldSet& unknown = reflection->GetUnknownFields();
  // The two numbers end up unknown for different reasons: 120 lies in the extension range but has
  // no extension declared, while 300 lies outside the range altogether.
  EXPECT_NE(unknown.FindFieldByNumber(120), nullptr);
  EXPECT_NE(unknown.FindFieldByNumber(300), nullptr);

  // Extensions are merged with the ordinary fields by number, so a comes before e50 although the
  // input had them the other way round. The unknown records follow.
  EXPECT_EQ(ToHex(Serialize(*message)),
            "08 01 90 03 07 a2 06 01 78 b2 09 02 08 02 c0 07 03 e0 12 04");
}

// The entry points that generated code of an extendable type calls, driven
// here with the reflection of a map message.
TEST_F(ReflectionCodecTest, ExtensionSetWritesOnlyTheRequestedRange) {
  std::unique_ptr<Message> owner = New("Host");
  // The unique_ptr keeps ownership. The host and set pointers are borrowed from it and must not
  // outlive it.
  FieldMapMessage* host = static_cast<FieldMapMessage*>(owner.get());
  ExtensionSet* set = host->extensions();
  set->SetInt32(50, 1);
  set->AddString(100, "ab");
  Message* child = set->MutableMessage(150);
  child->GetReflection()->SetInt32(Field(*child, "value"), 3);
  // An empty repeated element, which shows up as ba 09 00.
  set->AddMessage(151);
  const Message::Reflection* reflection = host->GetReflection();

  struct Case {
    int start;
    int end;
    const char* bytes;
  };
  // The range is half-open. {1, 100} stops before e100, and {100, 151} takes e100 and e150 but not
  // e151. {51, 100} falls between two extensions and writes nothing, which is still a success.
  const Case kCases[] = {
      {1, 100, "90 03 01"},
      {100, 151, "a2 06 02 61 62 b2 09 02 08 03"},
      {51, 100, ""},
      {1, 1000, "90 03 01 a2 06 02 61 62 b2 09 02 08 03 ba 09 00"},
  };
  // Sizes of the sub-messages are cached by the whole set's ByteSize.
  EXPECT_EQ(set->ByteSize(reflection), 16);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.start);
    std::string bytes;
    {
      // The inner scope matters: the coded stream returns its unused buffer space when it is
      // destroyed, so the string has its final length only after the closing brace.
      io::StringOutputStream raw(&bytes);
      io::CodedOutputStream coded(&raw);
      EXPECT_TRUE(
          set->SerializeWithCachedSizes(c.start, c.end, reflection, &coded));
    }
    EXPECT_EQ(ToHex(bytes), c.bytes);
  }

  // A cleared singular record writes and counts nothing.
  set->ClearExtension(50);
  // Clearing keeps e100 and e151, whose records take 5 + 3 = 8 bytes. Writing before the next
  // ByteSize works here because the size cached for the empty element of e151 has not changed.
  set->ClearExtension(150);
  std::string bytes;
  {
    io::StringOutputStream raw(&bytes);
    io::CodedOutputStream coded(&raw);
    EXPECT_TRUE(set->SerializeWithCachedSizes(1, 1000, reflection, &coded));
  }
  EXPECT_EQ(ToHex(bytes), "a2 06 02 61 62 ba 09 00");
  EXPECT_EQ(set->ByteSize(reflection), 8);

  // A full output is reported.
  char small[3];
  // The first record still set is e100 with five bytes, so three bytes of room run out in the
  // middle of it.
  io::ArrayOutputStream raw(small, sizeof(small));
  io::CodedOutputStream coded(&raw);
  EXPECT_FALSE(set->SerializeWithCachedSizes(1, 1000, reflection, &coded));
}

// ParseField expects its caller to have read the tag already, so the tag is passed as an argument
// and the stream holds bare values.
TEST_F(ReflectionCodecTest, ExtensionSetParsesOneFieldAfterItsTag) {
  std::unique_ptr<Message> owner = New("Host");
  FieldMapMessage* host = static_cast<FieldMapMessage*>(owner.get());
  ExtensionSet* set = host->extensions();
  // Four values follow one another: 07, then the string 02 61 62, then 05, and last a length of 2
  // with a single byte behind it. Each call must consume exactly its own value, or the next one
  // starts in the wrong place.
  const std::string input = Hex("07 02 61 62 05 02 08");
  io::ArrayInputStream raw(input.data(), static_cast<int>(input.size()));
  io::CodedInputStream coded(&raw);

  EXPECT_TRUE(set->ParseField(WireFormat::MakeTag(50, WireFormat::WIRE_VARINT),
                              &coded, host->GetReflection()));
  EXPECT_TRUE(set->ParseField(
      WireFormat::MakeTag(100, WireFormat::WIRE_LENGTH_DELIMITED), &coded,
      host->GetReflection()));
  // An unknown number goes to the message's unknown fields.
  EXPECT_TRUE(set->ParseField(WireFormat::MakeTag(120, WireFormat::WIRE_VARINT),
                              &coded, host->GetReflection()));
  // A truncated value fails.
  EXPECT_FALSE(set->ParseField(
      WireFormat::MakeTag(100, WireFormat::WIRE_LENGTH_DELIMITED), &coded,
      host->GetReflection()));

  // The values read by the earlier calls remain after the last one fails.
  EXPECT_EQ(set->GetInt32(50), 7);
  EXPECT_EQ(set->GetRepeatedString(100, 0), "ab");
  const UnknownField* unknown =
      host->GetReflection()->GetUnknownFields().FindFieldByNumber(120);
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->varint(0), 5u);
}

// -------------------------------------------------------------------
// Message sets.

TEST_F(ReflectionCodecTest, MessageSetItemsParseInEitherOrder) {
  // When the message comes before its type id, the parser cannot know its type yet and has to hold
  // the bytes back until 10 05 arrives. Split pieces are joined, so 08 and 01 together make the
  // field 08 01.
  for (const char* input :
       {"0b 10 05 1a 02 08 01 0c", "0b 1a 02 08 01 10 05 0c",
        // Other fields inside an item are dropped.
        "0b 20 09 1a 02 08 01 10 05 0c",
        // Pieces of the message before the type id are appended.
        "0b 1a 01 08 1a 01 01 10 05 0c"}) {
    SCOPED_TRACE(input);
    std::unique_ptr<Message> message = New("MSet");
    ASSERT_TRUE(message->ParseFromString(Hex(input)));
    const Message::Reflection* reflection = message->GetReflection();
    ASSERT_TRUE(reflection->HasField(Extension("Item.item")));
    const Message& item = reflection->GetMessage(Extension("Item.item"));
    EXPECT_EQ(item.GetReflection()->GetInt32(Field(item, "i")), 1);
    // The dropped field inside the item, 20 09, must not turn up among the unknown fields of the
    // set either.
    EXPECT_TRUE(reflection->GetUnknownFields().empty());
    // Output has one fixed form, type id first and the message in one piece, whatever the input
    // looked like.
    EXPECT_EQ(ToHex(Serialize(*message)), "0b 10 05 1a 02 08 01 0c");
  }
}

// Whether a message was seen and whether it had any bytes are different questions. An item with a
// zero-length message must still set the extension, so a check for non-empty held-back bytes would
// lose it.
TEST_F(ReflectionCodecTest, AnEmptyMessageBeforeTheTypeIdStillSetsTheItem) {
  std::unique_ptr<Message> message = New("MSet");
  ASSERT_TRUE(message->ParseFromString(Hex("0b 1a 00 10 05 0c")));
  EXPECT_TRUE(message->GetReflection()->HasField(Extension("Item.item")));
  EXPECT_EQ(ToHex(Serialize(*message)), "0b 10 05 1a 00 0c");
}

TEST_F(ReflectionCodecTest, MessageSetKeepsItemsOfUnknownTypes) {
  struct Case {
    const char* input;
    int type_id;
    const char* serialized;
  };
  // The last type id is 0x1FFFFFFF, or 536870911, whose varint is ff ff ff ff 01.
  const Case kCases[] = {
      {"0b 10 09 1a 02 08 01 0c", 9, "0b 10 09 1a 02 08 01 0c"},
      {"0b 1a 02 08 01 10 09 0c", 9, "0b 10 09 1a 02 08 01 0c"},
      {"0b 1a 01 08 1a 01 01 10 09 0c", 9, "0b 10 09 1a 02 08 01 0c"},
      // The largest field number is the largest type id.
      {"0b 10 ff ff ff ff 01 1a 02 08 01 0c", FieldDescriptor::kMaxNumber,
       "0b 10 ff ff ff ff 01 1a 02 08 01 0c"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    std::unique_ptr<Message> message = New("MSet");
    ASSERT_TRUE(message->ParseFromString(Hex(c.input)));
    // An item of an unknown type is stored as a length-delimited unknown field whose number is the
    // type id. Only the message bytes are kept, without the item framing.
    const UnknownField* unknown =
        message->GetReflection()->GetUnknownFields().FindFieldByNumber(
            c.type_id);
    ASSERT_NE(unknown, nullptr);
    ASSERT_EQ(unknown->length_delimited_size(), 1);
    EXPECT_EQ(ToHex(unknown->length_delimited(0)), "08 01");
    // Writing puts the item framing back: a message set emits 0b 10 09 1a and so on, not the plain
    // tag 4a that field 9 would have in an ordinary message.
    EXPECT_EQ(ToHex(Serialize(*message)), c.serialized);
  }
}

TEST_F(ReflectionCodecTest, MalformedMessageSetItemsFail) {
  // The varint 80 80 80 80 02 is 2 << 28 = 536870912, one above the largest field number. In the
  // last case the first item is valid, so the error in the second has to be carried out to the
  // caller.
  const char* const kInputs[] = {
      "0b 10 05 1a 02 08 01",     // no end tag
      "0b 10 05 1a 05 08 01 0c",  // message runs past the input
      "0b 1a 05 08 01",           // early message runs past the input
      "0b 10",                    // truncated type id
      "0b 10 00 1a 00 0c",        // type id 0 names no field
      "0b 10 80 80 80 80 02 0c",  // type id above the largest field number
      "0b 1a 02 08 01 10 05 0c 0b 0e 0c",  // bad field in the second item
  };
  for (const char* input : kInputs) {
    SCOPED_TRACE(input);
    std::unique_ptr<Message> message = New("MSet");
    EXPECT_FALSE(message->ParseFromString(Hex(input)));
  }
}

// Number 0 names no field. Kept as unknown, it would come back out of a
// message set as an item of type id 0, which no reader accepts.
TEST_F(ReflectionCodecTest, FieldNumberZeroIsMalformed) {
  struct Case {
    const char* type;
    const char* input;
  };
  // The payload behind each zero-numbered tag is complete, so the number alone causes the failure.
  // The tags 02, 05 and 01 use three different wire types, and the cases cover a message set, an
  // ordinary message and an extendable one, at the start and after a valid field.
  const Case kCases[] = {
      {"MSet", "02 02 08 01"},
      {"MSet", "0b 10 05 1a 00 0c 02 00"},
      {"Scalars", "05 01 02 03 04"},
      {"Host", "08 01 01 00 00 00 00 00 00 00 00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    std::unique_ptr<Message> message = New(c.type);
    EXPECT_FALSE(message->ParseFromString(Hex(c.input)));
  }
}

TEST_F(ReflectionCodecTest, MessageSetItemsSizeAndWrite) {
  std::unique_ptr<Message> message = New("MSet");
  Message* item =
      message->GetReflection()->MutableMessage(Extension("Item.item"));
  item->GetReflection()->SetInt32(Field(*item, "i"), 300);
  Message* nested =
      message->GetReflection()->MutableMessage(Extension("nested"));
  // Asking for the mutable message is enough to make the item present. It stays empty and is
  // written as 0b 10 05 1a 00 0c.
  nested->GetReflection()->MutableMessage(Extension("Item.item"));
  const std::string bytes = Serialize(*message);
  // Items go out by extension number, 5 before 6. The inner set takes six bytes, hence 1a 06, and
  // the whole output is 9 + 12 = 21 bytes.
  EXPECT_EQ(ToHex(bytes),
            "0b 10 05 1a 03 08 ac 02 0c 0b 10 06 1a 06 0b 10 05 1a 00 0c 0c");

  std::unique_ptr<Message> parsed = New("MSet");
  ASSERT_TRUE(parsed->ParseFromString(bytes));
  EXPECT_TRUE(parsed->GetReflection()->GetUnknownFields().empty());
  EXPECT_EQ(Serialize(*parsed), bytes);
}

TEST_F(ReflectionCodecTest,
       MessageSetItemsBeforeTheirTypeIdStillNestOnlySoDeep) {
  // Items of `nested` inside one another, each with its message before the
  // type id, so that each level is parsed from a re-framed copy.
  auto nested = [](int depth) {
    // Starts from an empty innermost set and adds six bytes per level, so depth 5 gives 30 bytes
    // and depth 6 gives 36.
    std::string bytes;
    for (int i = 0; i < depth; ++i) {
      bytes = Hex("0b 1a") + static_cast<char>(bytes.size()) + bytes +
              Hex("10 06 0c");
    }
    return bytes;
  };
  for (int depth : {5, 6}) {
    const std::string input = nested(depth);
    // The builder writes each length as one byte, which is a valid varint only below 128.
    ASSERT_LT(input.size(), 128u);
    io::ArrayInputStream raw(input.data(), static_cast<int>(input.size()));
    io::CodedInputStream coded(&raw);
    // Parsing a held-back message from a copy must carry the current depth along. If each copy
    // began again at zero, the sixth level would pass this limit of 5.
    coded.SetRecursionLimit(5);
    std::unique_ptr<Message> message = New("MSet");
    EXPECT_EQ(message->MergePartialFromCodedStream(&coded), depth <= 5)
        << depth;
  }

  // Re-framing leaves this stream's depth as it was: item after item at the
  // last level the limit allows.
  {
    const std::string input =
        Hex("0b 1a 02 08 01 10 05 0c 0b 1a 02 08 02 10 05 0c 0b 1a 02 08 03 10 "
            "05 0c");
    io::ArrayInputStream raw(input.data(), static_cast<int>(input.size()));
    io::CodedInputStream coded(&raw);
    // Three items in a row each use the one permitted level. If the depth were not restored after
    // an item, the second would already fail.
    coded.SetRecursionLimit(1);
    std::unique_ptr<Message> message = New("MSet");
    ASSERT_TRUE(message->MergePartialFromCodedStream(&coded));
    const Message& item =
        message->GetReflection()->GetMessage(Extension("Item.item"));
    // The items share a type id, so they merge into one extension and the last value, 3, wins.
    EXPECT_EQ(item.GetReflection()->GetInt32(Field(item, "i")), 3);
  }

  // Far beyond the default limit: a clean failure, not a stack overflow.
  std::string deep = Hex("08 01");
  // A thousand levels, built from the inside out, with each pass wrapping the previous bytes as
  // the message of a new item.
  for (int i = 0; i < 1000; ++i) {
    // The lengths grow past one byte, so frame them as varints.
    std::string length;
    uint32 n = static_cast<uint32>(deep.size());
    while (n >= 0x80) {
      // Emits the low seven bits with the continuation bit set; the cast drops everything above
      // eight bits. A length of 300 becomes ac, then 02.
      length += static_cast<char>(n | 0x80);
      n >>= 7;
    }
    length += static_cast<char>(n);
    deep = Hex("0b 1a") + length + deep + Hex("10 06 0c");
  }
  std::unique_ptr<Message> message = New("MSet");
  EXPECT_FALSE(message->ParseFromString(deep));
}

// -------------------------------------------------------------------
// Through the offset-based reflection and its extension set, top level only;
// sub-messages through it go by the message's own defaults, tested with the
// message interface.

class GeneratedReflectionCodecTest : public ::testing::Test {
 protected:
  // Both messages take the shared prototype from types_, so types_ has to be constructed before
  // them.
  GeneratedReflectionCodecTest()
      : message_(&types_.kinds_prototype()),
        parsed_(&types_.kinds_prototype()) {}

  // Looks names up through message_, but the descriptors are used with parsed_ as well, since both
  // are built from the same prototype.
  const FieldDescriptor* F(const std::string& name) {
    return message_.Field(name);
  }

  // Makes the two steps explicit: ByteSize computes and caches the sizes, and its result is then
  // passed on as the expected size for the write. Calling them in the other order would leave the
  // writer without valid sizes.
  std::string Serialize(const reflection_test::TestMessage& message) {
    const int size =
        WireFormat::ByteSize(types_.kinds(), message.GetReflection());
    std::string bytes;
    {
      io::StringOutputStream raw(&bytes);
      io::CodedOutputStream coded(&raw);
      EXPECT_TRUE(WireFormat::SerializeWithCachedSizes(
          types_.kinds(), message.GetReflection(), size, &coded));
    }
    EXPECT_EQ(static_cast<int>(bytes.size()), size);
    return bytes;
  }

  // Merges into the given message without clearing it first. ConsumedEntireMessage is needed on
  // top of the result, because the merge also returns true when it stops at a stray end-group tag.
  bool Parse(const std::string& bytes, reflection_test::TestMessage* message) {
    io::ArrayInputStream raw(bytes.data(), static_cast<int>(bytes.size()));
    io::CodedInputStream coded(&raw);
    return WireFormat::ParseAndMergePartial(types_.kinds(), &coded,
                                            message->GetReflection()) &&
           coded.ConsumedEntireMessage();
  }

  // Declaration order is construction order, and the messages use types_ in their initializers. It
  // is also destroyed last, after the messages that refer to it.
  reflection_test::TestTypes types_;
  reflection_test::TestMessage message_;
  reflection_test::TestMessage parsed_;
};

// Fills singular, repeated, extension and unknown fields, then compares text descriptions of the
// original and the parsed copy, so a field lost on the way shows up as a difference.
TEST_F(GeneratedReflectionCodecTest, EveryNonMessageKindRoundTrips) {
  Message::Reflection* r = message_.GetReflection();
  const EnumValueDescriptor* blue = types_.color()->FindValueByName("BLUE");
  r->SetInt32(F("req"), 1);
  r->SetInt32(F("i32"), -1);
  r->SetInt64(F("i64"), int64{1} << 40);
  r->SetUInt32(F("u32"), 0xFFFFFFFFu);
  r->SetUInt64(F("u64"), ~uint64{0});
  r->SetFloat(F("f"), 0.25f);
  r->SetDouble(F("d"), -1e100);
  // False is set explicitly. The field has to be written because it is present, even though its
  // value looks like an unset one.
  r->SetBool(F("b"), false);
  r->SetEnum(F("color"), blue);
  r->SetString(F("s"), "str");
  r->AddInt32(F("r_i32"), 3);
  r->AddInt32(F("r_i32"), -4);
  r->AddEnum(F("r_color"), blue);
  r->AddString(F("r_s"), "x");
  // An empty string in a repeated field is an element of its own and must survive the trip.
  r->AddString(F("r_s"), "");
  r->SetInt32(F("another_req"), 2);
  r->SetInt32(F("test.ext_i32"), -77);
  r->SetString(F("test.ext_s"), "ext");
  r->SetEnum(F("test.ext_color"), blue);
  r->AddString(F("test.ext_r_s"), "a");
  r->AddString(F("test.ext_r_s"), "b");
  r->AddDouble(F("test.ext_r_d"), 0.5);
  r->MutableUnknownFields()->AddField(1000)->add_varint(9);

  ASSERT_TRUE(Parse(Serialize(message_), &parsed_));
  EXPECT_EQ(reflection_test::Describe(parsed_),
            reflection_test::Describe(message_));
}

TEST_F(GeneratedReflectionCodecTest, ExtensionsKeepTheirOrderAmongFields) {
  Message::Reflection* r = message_.GetReflection();
  r->SetInt32(F("test.ext_i32"), 5);    // 100
  r->SetInt32(F("req"), 6);             // 40
  r->AddInt32(F("test.ext_r_i32"), 7);  // 200
  r->SetInt32(F("another_req"), 8);     // 16
  // The fields were set out of order, yet the tags come out as 16, 40, 100, 200. Ordinary fields
  // and extensions are sorted together: 80 01 is 16 << 3, and c0 0c is 200 << 3.
  EXPECT_EQ(ToHex(Serialize(message_)), "80 01 08 c0 02 06 a0 06 05 c0 0c 07");

  // The extension set writes its own records by number range.
  std::string bytes;
  {
    io::StringOutputStream raw(&bytes);
    io::CodedOutputStream coded(&raw);
    // Number 100 lies below the range, so just the record of extension 200 is written.
    EXPECT_TRUE(message_.extensions()->SerializeWithCachedSizes(
        150, 300, message_.GetReflection(), &coded));
  }
  EXPECT_EQ(ToHex(bytes), "c0 0c 07");
  // ByteSize takes no range and counts both extensions, three bytes each.
  EXPECT_EQ(message_.extensions()->ByteSize(message_.GetReflection()), 6);
}

TEST_F(GeneratedReflectionCodecTest, UnknownEnumNumbersAndNumbersStayUnknown) {
  // color = 9 (not a Color), extension 150 (none declared), ext_color = 3.
  ASSERT_TRUE(Parse(Hex("40 09 b0 09 01 d8 06 03"), &parsed_));
  const Message::Reflection* r = parsed_.GetReflection();
  EXPECT_FALSE(r->HasField(F("color")));
  EXPECT_EQ(r->GetEnum(F("test.ext_color"))->name(), "BLUE");
  EXPECT_EQ(r->GetUnknownFields().field_count(), 2);
  // The recognized extension moves to the front, and the two unknown records follow in the order
  // in which they were read.
  EXPECT_EQ(ToHex(Serialize(parsed_)), "d8 06 03 40 09 b0 09 01");
}

}  // namespace
}  // namespace internal
}  // namespace kelvane
}  // namespace zentara
