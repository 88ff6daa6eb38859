// Printing messages in the text format: values of every kind, field order,
// nesting, extension and group names, unknown fields, and output through
// streams that run out of space.

#include "zentara/kelvane/text_format.h"

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/field_map_message_test_util.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/reflection_test_util.h"
#include "zentara/kelvane/schema_test_util.h"
#include "zentara/kelvane/unknown_field_set.h"

namespace zentara {
namespace kelvane {
namespace {

using reflection_test::TestMessage;
using reflection_test::TestTypes;

// Checks the text printer by filling messages through reflection and comparing the exact output
// strings. This fixture holds one message of the kinds type, which tests change through
// reflection() and Field() and then print with Text(). The stream fixture below derives from it
// and sends the same kind of message to fixed arrays of chosen size and block size. The schema
// fixture instead builds its types at run time, because its cases need groups and message sets. A
// change in spacing, escaping or field order in the printer therefore shows up here as a string
// mismatch.
class TextFormatTest : public ::testing::Test {
 protected:
  TextFormatTest() : message_(&types_.kinds_prototype()) {}

  Message::Reflection* reflection() { return message_.GetReflection(); }
  const FieldDescriptor* Field(const std::string& name) {
    return message_.Field(name);
  }
  const EnumValueDescriptor* Color(const std::string& name) {
    return types_.color()->FindValueByName(name);
  }

  // The check on the result is non-fatal, so a failed print still returns whatever text was
  // written and the caller's comparison reports it as well.
  std::string Text(const Message& message) {
    std::string text;
    EXPECT_TRUE(TextFormat::PrintToString(message, &text));
    return text;
  }

  // Must stay declared before message_: members are constructed in declaration order, and the
  // constructor takes message_'s prototype from types_. Destruction runs in reverse, so the
  // message also goes before the types.
  TestTypes types_;
  TestMessage message_;
};

TEST_F(TextFormatTest, ScalarValuesPrintInTheirTextForms) {
  typedef Message::Reflection* R;
  typedef const FieldDescriptor* F;
  const double kInf = std::numeric_limits<double>::infinity();
  const EnumValueDescriptor* blue = Color("BLUE");
  struct Case {
    const char* field;
    std::function<void(R, F)> set;
    const char* text;
  };
  // Integer cases sit at the limits of their types, so a wrong signedness or width would change
  // the digits. The float 0.1f must print as 0.1, not as the longer digits it has once widened to
  // double. In strings, the byte 0xff becomes the octal escape \377, and both quote characters and
  // the backslash are escaped. The last case shows that a string set to empty still prints, since
  // being set is what counts.
  const Case kCases[] = {
      {"i32", [](R r, F f) { r->SetInt32(f, -7); }, "i32: -7\n"},
      {"i64",
       [](R r, F f) { r->SetInt64(f, std::numeric_limits<int64>::min()); },
       "i64: -9223372036854775808\n"},
      {"u32", [](R r, F f) { r->SetUInt32(f, 4294967295u); },
       "u32: 4294967295\n"},
      {"u64",
       [](R r, F f) { r->SetUInt64(f, std::numeric_limits<uint64>::max()); },
       "u64: 18446744073709551615\n"},
      {"f", [](R r, F f) { r->SetFloat(f, 0.1f); }, "f: 0.1\n"},
      {"f", [=](R r, F f) { r->SetFloat(f, static_cast<float>(-kInf)); },
       "f: -inf\n"},
      {"d", [](R r, F f) { r->SetDouble(f, 1.0); }, "d: 1\n"},
      {"d", [](R r, F f) { r->SetDouble(f, 0.1); }, "d: 0.1\n"},
      {"d", [](R r, F f) { r->SetDouble(f, 1e100); }, "d: 1e+100\n"},
      {"d", [=](R r, F f) { r->SetDouble(f, kInf); }, "d: inf\n"},
      {"d",
       [](R r, F f) {
         // NaN compares unequal even to itself, but here the comparison is on the printed text, so
         // the case can share the table with the others.
         r->SetDouble(f, std::numeric_limits<double>::quiet_NaN());
       },
       "d: nan\n"},
      // The default is true, so false shows the value and not the default.
      {"b", [](R r, F f) { r->SetBool(f, false); }, "b: false\n"},
      {"color", [=](R r, F f) { r->SetEnum(f, blue); }, "color: BLUE\n"},
      {"s", [](R r, F f) { r->SetString(f, "a\nb\xff\"'\\"); },
       "s: \"a\\nb\\377\\\"\\'\\\\\"\n"},
      {"plain", [](R r, F f) { r->SetString(f, ""); }, "plain: \"\"\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // The message is shared by the whole table. Without clearing, fields set by earlier cases
    // would print too and break the one-line expectation.
    message_.Clear();
    c.set(reflection(), Field(c.field));
    EXPECT_EQ(Text(message_), c.text);
  }
}

TEST_F(TextFormatTest, FieldsPrintInNumberOrderWithExtensionsAtTheirNumbers) {
  // Values are set in a deliberately mixed order, extensions first, so the expected order can't
  // come from the order of the calls. Elements of a repeated field do keep the order they were
  // added: 3 before -1.
  reflection()->SetInt32(Field("test.ext_i32"), 5);
  reflection()->AddString(Field("test.ext_r_s"), "x");
  reflection()->AddString(Field("test.ext_r_s"), "y");
  reflection()->SetInt32(Field("req"), 40);
  reflection()->AddInt32(Field("r_i32"), 3);
  reflection()->AddInt32(Field("r_i32"), -1);
  reflection()->SetInt32(Field("another_req"), 16);
  reflection()->SetInt32(Field("i32"), 1);
  EXPECT_EQ(Text(message_),
            "i32: 1\n"
            "another_req: 16\n"
            "r_i32: 3\n"
            "r_i32: -1\n"
            "req: 40\n"
            "[test.ext_i32]: 5\n"
            "[test.ext_r_s]: \"x\"\n"
            "[test.ext_r_s]: \"y\"\n");
}

TEST_F(TextFormatTest, SubMessagesNestInBracesWithTwoSpacesPerLevel) {
  Message* child = reflection()->MutableMessage(Field("child"));
  // Field() looks names up on message_, yet its descriptors work on the child as well, because the
  // child has the same message type.
  child->GetReflection()->SetInt32(Field("i32"), 5);
  Message* grandchild = child->GetReflection()->MutableMessage(Field("child"));
  grandchild->GetReflection()->SetString(Field("s"), "x\ny");
  // Left empty on purpose: an element without fields still prints its name and a pair of braces,
  // so the number of elements stays visible in the text.
  reflection()->AddMessage(Field("r_child"));
  reflection()
      ->AddMessage(Field("r_child"))
      ->GetReflection()
      ->SetUInt32(Field("u32"), 3);
  // Extensions nest like ordinary fields: the inner one is indented by two spaces before its
  // bracketed name.
  reflection()
      ->MutableMessage(Field("test.ext_child"))
      ->GetReflection()
      ->SetInt32(Field("test.ext_i32"), 2);
  reflection()->AddMessage(Field("test.ext_r_child"));
  EXPECT_EQ(Text(message_),
            "child {\n"
            "  i32: 5\n"
            "  child {\n"
            "    s: \"x\\ny\"\n"
            "  }\n"
            "}\n"
            "r_child {\n"
            "}\n"
            "r_child {\n"
            "  u32: 3\n"
            "}\n"
            "[test.ext_child] {\n"
            "  [test.ext_i32]: 2\n"
            "}\n"
            "[test.ext_r_child] {\n"
            "}\n");
}

TEST_F(TextFormatTest, UnknownFieldsPrintByNumberAfterKnownFields) {
  reflection()->SetInt32(Field("i32"), 1);
  UnknownFieldSet* unknown = reflection()->MutableUnknownFields();
  // Values of one number come out grouped by kind in a fixed order, not in
  // the order they were added; numbers in the order first added.
  UnknownField* five = unknown->AddField(5);
  // Added before the varints but expected after them, as 0x00000001: fixed32 values print as hex
  // padded to eight digits, while varints print as unsigned decimals.
  five->add_fixed32(1);
  five->add_varint(150);
  five->add_varint(std::numeric_limits<uint64>::max());
  UnknownField* three = unknown->AddField(3);
  // The explicit length of 3 keeps the embedded zero byte; built from the bare literal, the string
  // would end after "a". The zero byte prints as \000, and the fixed64 added next comes out ahead
  // of this string.
  three->add_length_delimited(std::string("a\0b", 3));
  three->add_fixed64(0x0123456789abcdefULL);
  UnknownFieldSet* group = unknown->AddField(7)->add_group();
  group->AddField(1)->add_varint(2);
  // Unknown groups print like sub-messages, with the number in place of a name, and indent further
  // at each level. The empty string inside shows that a zero-length value still gets a line.
  group->AddField(9)->add_group()->AddField(4)->add_length_delimited("");

  // Unknown fields belong to the message that holds them, so this one prints inside the child's
  // braces. The child itself is a known field and comes before the parent's unknown numbers,
  // although it is created last.
  UnknownFieldSet* child_unknown = reflection()
                                       ->MutableMessage(Field("child"))
                                       ->GetReflection()
                                       ->MutableUnknownFields();
  child_unknown->AddField(6)->add_fixed32(0xdeadbeef);

  EXPECT_EQ(Text(message_),
            "i32: 1\n"
            "child {\n"
            "  6: 0xdeadbeef\n"
            "}\n"
            "5: 150\n"
            "5: 18446744073709551615\n"
            "5: 0x00000001\n"
            "3: 0x0123456789abcdef\n"
            "3: \"a\\000b\"\n"
            "7 {\n"
            "  1: 2\n"
            "  9 {\n"
            "    4: \"\"\n"
            "  }\n"
            "}\n");
}

TEST_F(TextFormatTest, DebugStringsPrintTheTextFormat) {
  reflection()->SetInt32(Field("i32"), 1);
  // Two blanks and a tab tell the two forms apart. The blanks collapse to one in the short form,
  // but the tab has already been escaped to a backslash and a "t", which is no white space, and so
  // survives.
  reflection()->SetString(Field("s"), "a  b\tc");
  reflection()
      ->MutableMessage(Field("child"))
      ->GetReflection()
      ->SetInt32(Field("i32"), 5);
  const std::string text = "i32: 1\ns: \"a  b\\tc\"\nchild {\n  i32: 5\n}\n";
  EXPECT_EQ(message_.DebugString(), text);
  // Every run of white space, inside quoted values too, becomes one blank.
  EXPECT_EQ(message_.ShortDebugString(),
            "i32: 1 s: \"a b\\tc\" child { i32: 5 } ");

  ::testing::internal::CaptureStdout();
  // Writes to standard output, so the capture has to start before this call and be read after it.
  message_.PrintDebugString();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), text);
}

TEST_F(TextFormatTest, PrintToStringReplacesTheStringContent) {
  reflection()->SetInt32(Field("i32"), 1);
  std::string text = "old content\n";
  EXPECT_TRUE(TextFormat::PrintToString(message_, &text));
  EXPECT_EQ(text, "i32: 1\n");

  // An empty message is a successful print of no text. The string still holds "i32: 1\n" from the
  // call above, so this also shows that old content goes away when nothing is written.
  message_.Clear();
  EXPECT_TRUE(TextFormat::PrintToString(message_, &text));
  EXPECT_EQ(text, "");
}

TEST_F(TextFormatTest, PrintFieldValueToStringWritesOneValueOnly) {
  reflection()->SetString(Field("s"), "a\"b");
  reflection()->SetEnum(Field("color"), Color("BLUE"));
  reflection()->AddInt32(Field("r_i32"), 3);
  reflection()->AddInt32(Field("r_i32"), -1);
  reflection()->AddString(Field("r_s"), "first");
  reflection()->AddString(Field("r_s"), "second");
  reflection()->AddMessage(Field("r_child"));
  reflection()
      ->AddMessage(Field("r_child"))
      ->GetReflection()
      ->SetUInt32(Field("u32"), 3);
  Message* child = reflection()->MutableMessage(Field("child"));
  child->GetReflection()->SetInt32(Field("i32"), 5);
  child->GetReflection()
      ->MutableMessage(Field("child"))
      ->GetReflection()
      ->SetBool(Field("b"), true);

  struct Case {
    const char* field;
    int index;
    const char* text;
  };
  // An index of -1 goes with singular fields; for repeated fields the index picks the element, so
  // r_i32 at 1 gives -1, the second value added. Scalar values come without a name or line end,
  // whereas each field inside a message value keeps its own.
  const Case kCases[] = {
      {"s", -1, "\"a\\\"b\""},
      {"s", 7, "\"a\\\"b\""},  // singular: the index is ignored
      {"color", -1, "BLUE"},
      {"i32", -1, "41"},  // unset: its default
      {"r_i32", 1, "-1"},
      {"r_s", 0, "\"first\""},
      {"r_child", 1, "u32: 3\n"},
      {"r_child", 0, ""},
      // A message value is its fields without braces; deeper levels keep
      // their own indentation.
      {"child", -1, "i32: 5\nchild {\n  b: true\n}\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.index));
    // Starts non-empty so that a call which appended, or left the string alone for an empty
    // message, would fail the comparison.
    std::string text = "stale";
    TextFormat::PrintFieldValueToString(message_, Field(c.field), c.index,
                                        &text);
    EXPECT_EQ(text, c.text);
  }
}

// A message whose text spans several lines, with indentation, for the stream
// tests.
class TextFormatStreamTest : public TextFormatTest {
 protected:
  void SetUp() override {
    reflection()->SetInt32(Field("i32"), 12345);
    Message* child = reflection()->MutableMessage(Field("child"));
    child->GetReflection()->SetString(Field("s"), "some text");
    child->GetReflection()->AddInt32(Field("r_i32"), 7);
    // The text is 49 bytes long: 11 + 8 + 17 + 11 + 2 over its five lines. The stream tests take
    // their buffer sizes from this length, so it must match the fields set above byte for byte.
    expected_ =
        "i32: 12345\n"
        "child {\n"
        "  s: \"some text\"\n"
        "  r_i32: 7\n"
        "}\n";
  }

  std::string expected_;
};

TEST_F(TextFormatStreamTest, OutputEndsExactlyAtTheLastBytePrinted) {
  // Blocks of one byte split every piece; the whole array leaves a large
  // unused tail to give back.
  for (int block_size : {1, 3, 7, -1}) {
    SCOPED_TRACE(block_size);
    char buffer[200];
    // The filler marks bytes the printer hasn't touched, which lets the last check below see a
    // write past the end of the text.
    std::memset(buffer, '#', sizeof(buffer));
    io::ArrayOutputStream output(buffer, sizeof(buffer), block_size);
    EXPECT_TRUE(TextFormat::Print(message_, &output));
    // The count is right only if the printer has handed back the unused part of its last block by
    // the time Print returns. With blocks of 3, the 49 bytes take 17 blocks, or 51 bytes, and 2 go
    // back; with the whole array as one block, 151 do. This check is fatal because the next two
    // rely on the length.
    ASSERT_EQ(output.ByteCount(), static_cast<int64>(expected_.size()));
    EXPECT_EQ(std::string(buffer, expected_.size()), expected_);
    EXPECT_EQ(buffer[expected_.size()], '#');
  }
}

TEST_F(TextFormatStreamTest, FullStreamFailsAndKeepsThePrefix) {
  const int length = static_cast<int>(expected_.size());
  struct Case {
    int size;
    int block_size;
    bool fits;
  };
  // Sizes around the 49-byte text: exactly enough succeeds, one byte less fails. With blocks of 4,
  // the full size ends in a short block of one byte, while 48 bytes fill 12 blocks and leave no
  // room for the final line end. Size 10 stops just after "i32: 12345", and size 0 fails without a
  // byte written.
  const Case kCases[] = {
      {length, -1, true},     {length, 4, true}, {length - 1, -1, false},
      {length - 1, 4, false}, {10, 1, false},    {0, -1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.block_size));
    std::string buffer(length, '#');
    // The string always has the full length; the stream is told only c.size, which is what makes
    // it run out early.
    io::ArrayOutputStream output(&buffer[0], c.size, c.block_size);
    EXPECT_EQ(TextFormat::Print(message_, &output), c.fits);
    // Whatever fitted must be the start of the full text, so a failed print loses the tail but
    // doesn't disturb earlier bytes. For size 0 both sides are empty and only the result above
    // counts.
    EXPECT_EQ(buffer.substr(0, c.size), expected_.substr(0, c.size));
  }
}

typedef FieldDescriptorDrune FD;

// Groups and message sets, on messages of a run-time schema:
//   message Holder {
//     optional group Result = 1 { optional int32 a = 2; }
//     repeated group Entry = 3 { optional string k = 4; }
//   }
//   message MSet { option message_set_wire_format = true;
//                  extensions 4 to max; }
//   message Plain { extensions 4 to 100; }
//   message Other { optional int32 o = 1; }
//   message Item {
//     optional int32 i = 1;
//     extend MSet { optional Item item = 5; optional Other other = 7; }
//     extend Plain { optional Item plain_item = 9; }
//   }
//   extend MSet { optional Item loose = 8; }
class TextFormatSchemaTest : public FieldMapSchemaTest {
 protected:
  TextFormatSchemaTest() : FieldMapSchemaTest("tf") {}

  void SetUp() override {
    FileDescriptorDrune file;
    file.set_name("text_format_test.drune");
    file.set_package("tf");

    DescriptorDrune* holder = file.add_message_type();
    holder->set_name("Holder");
    // A group needs two entries: this field with a lower-case name, and the nested type Result
    // added below. The differing case is what lets the group test tell which of the two names is
    // printed.
    AddField(holder->add_field(), "result", 1, FD::LABEL_OPTIONAL,
             FD::TYPE_GROUP, ".tf.Holder.Result");
    AddField(holder->add_field(), "entry", 3, FD::LABEL_REPEATED,
             FD::TYPE_GROUP, ".tf.Holder.Entry");
    DescriptorDrune* result = holder->add_nested_type();
    result->set_name("Result");
    AddField(result->add_field(), "a", 2, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
    DescriptorDrune* entry = holder->add_nested_type();
    entry->set_name("Entry");
    AddField(entry->add_field(), "k", 4, FD::LABEL_OPTIONAL, FD::TYPE_STRING);

    DescriptorDrune* mset = file.add_message_type();
    mset->set_name("MSet");
    mset->mutable_options()->set_message_set_wire_format(true);
    DescriptorDrune_ExtensionRange* range = mset->add_extension_range();
    range->set_start(4);
    // The end of a range is exclusive, so one is added to make the largest field number usable;
    // likewise 101 below stands for "4 to 100".
    range->set_end(FieldDescriptor::kMaxNumber + 1);

    DescriptorDrune* plain = file.add_message_type();
    plain->set_name("Plain");
    range = plain->add_extension_range();
    range->set_start(4);
    range->set_end(101);

    DescriptorDrune* other = file.add_message_type();
    other->set_name("Other");
    AddField(other->add_field(), "o", 1, FD::LABEL_OPTIONAL, FD::TYPE_INT32);

    DescriptorDrune* item = file.add_message_type();
    item->set_name("Item");
    AddField(item->add_field(), "i", 1, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
    // Adding the extension to Item sets the scope it is declared in, and set_extendee sets the
    // message it extends. The message-set test depends on these being separate: item and other
    // share a scope but differ in type, while loose has the type Item but sits at file level.
    AddField(item->add_extension(), "item", 5, FD::LABEL_OPTIONAL,
             FD::TYPE_MESSAGE, ".tf.Item")
        ->set_extendee(".tf.MSet");
    AddField(item->add_extension(), "other", 7, FD::LABEL_OPTIONAL,
             FD::TYPE_MESSAGE, ".tf.Other")
        ->set_extendee(".tf.MSet");
    AddField(item->add_extension(), "plain_item", 9, FD::LABEL_OPTIONAL,
             FD::TYPE_MESSAGE, ".tf.Item")
        ->set_extendee(".tf.Plain");
    AddField(file.add_extension(), "loose", 8, FD::LABEL_OPTIONAL,
             FD::TYPE_MESSAGE, ".tf.Item")
        ->set_extendee(".tf.MSet");

    // Has to come last, once the file description is complete; the tests then create messages and
    // look up extensions by name.
    BuildSchema(file);
  }

  // Sets the int32 field `name` of the sub-message `field` of `message`.
  void SetSubField(Message* message, const FieldDescriptor* field,
                   const std::string& name, int32 value) {
    // Creates the sub-message if it isn't set yet. The field is looked up on the sub-message
    // itself, because callers pass parents whose sub-messages have different types.
    Message* sub = message->GetReflection()->MutableMessage(field);
    sub->GetReflection()->SetInt32(Field(*sub, name), value);
  }

  std::string Text(const Message& message) {
    std::string text;
    EXPECT_TRUE(TextFormat::PrintToString(message, &text));
    return text;
  }
};

TEST_F(TextFormatSchemaTest, GroupsPrintByTheirTypeName) {
  std::unique_ptr<Message> holder = New("Holder");
  Message::Reflection* reflection = holder->GetReflection();
  SetSubField(holder.get(), Field(*holder, "result"), "a", 1);
  // The first entry stays empty and the second gets a value, so the expected text shows one block
  // per element, each under the type name Entry rather than the field name entry.
  reflection->AddMessage(Field(*holder, "entry"));
  Message* entry = reflection->AddMessage(Field(*holder, "entry"));
  entry->GetReflection()->SetString(Field(*entry, "k"), "v");
  EXPECT_EQ(Text(*holder),
            "Result {\n"
            "  a: 1\n"
            "}\n"
            "Entry {\n"
            "}\n"
            "Entry {\n"
            "  k: \"v\"\n"
            "}\n");
}

TEST_F(TextFormatSchemaTest, MessageSetMembersPrintByTheirTypeName) {
  // Only an optional message extension of a message-set type declared in its
  // own type's scope is named by that type; the others keep their full name.
  std::unique_ptr<Message> mset = New("MSet");
  // Each member breaks at most one condition for the short name. Item.item meets them all and
  // prints as [tf.Item]; Item.other has another type than its scope; loose has the type Item but
  // is declared outside it.
  SetSubField(mset.get(), Extension("Item.item"), "i", 1);
  SetSubField(mset.get(), Extension("Item.other"), "o", 2);
  SetSubField(mset.get(), Extension("loose"), "i", 3);
  EXPECT_EQ(Text(*mset),
            "[tf.Item] {\n"
            "  i: 1\n"
            "}\n"
            "[tf.Item.other] {\n"
            "  o: 2\n"
            "}\n"
            "[tf.loose] {\n"
            "  i: 3\n"
            "}\n");

  // The counterpart outside message sets: plain_item is an optional Item declared inside Item,
  // just like Item.item, but Plain lacks the message-set option, so the full extension name is
  // printed.
  std::unique_ptr<Message> plain = New("Plain");
  SetSubField(plain.get(), Extension("Item.plain_item"), "i", 4);
  EXPECT_EQ(Text(*plain),
            "[tf.Item.plain_item] {\n"
            "  i: 4\n"
            "}\n");
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
