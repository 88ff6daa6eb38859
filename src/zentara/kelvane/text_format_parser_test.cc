// Reading the text format: what the printer writes reads back to an equal
// message, every accepted spelling of a value, every error with its
// position, required fields, merging, nesting limits and the log output
// used when no error collector is given.

#include "zentara/kelvane/text_format.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/field_map_message_test_util.h"
#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/reflection_test_util.h"
#include "zentara/kelvane/schema_test_util.h"

namespace zentara {
namespace kelvane {
namespace {

using reflection_test::Describe;
using reflection_test::TestMessage;
using reflection_test::TestTypes;

// Keeps every error as a line "line:column: message".
class RecordingErrorCollector : public io::ErrorCollector {
 public:
  // Errors are appended in the order they arrive, so comparing the whole text checks their number
  // and order as well as their wording. Line and column are kept as passed in, zero-based; an
  // error without a position shows up as "-1:0: ".
  void AddError(int line, int column, const std::string& message) override {
    text += std::to_string(line) + ":" + std::to_string(column) + ": " +
            message + "\n";
  }

  // Grows until a test clears it. Tests that compare it for each case of a table clear it first,
  // or the errors of one case would be counted against the next.
  std::string text;
};

// Captures the log records of the test's scope, one line each.
class LogCapture {
 public:
  // The handler being replaced is kept in previous_ while the new one is installed. The text is
  // shared by all captures, so whatever an earlier one left there is cleared here.
  LogCapture() : previous_(SetLogHandler(&Record)) { records().clear(); }
  // Without this, log records of later tests would still end up in the shared text.
  ~LogCapture() { SetLogHandler(previous_); }

  // The handler is a plain static function with no object to write to, so the captured text lives
  // in a function-local static, which is created on first use and outlives the capture.
  static std::string& records() {
    static std::string text;
    return text;
  }

 private:
  // The two unnamed arguments are dropped, which keeps expected records free of anything but level
  // and message. A record at another level than ERROR starts with "other ", so a changed level
  // makes the comparison fail.
  static void Record(LogLevel level, const char*, int,
                     const std::string& message) {
    records() +=
        (level == LOGLEVEL_ERROR ? "ERROR " : "other ") + message + "\n";
  }

  LogHandler* previous_;
};

// A failed print is recorded as a test failure but does not stop the test; the caller then gets
// whatever was printed up to that point.
std::string Text(const Message& message) {
  std::string text;
  EXPECT_TRUE(TextFormat::PrintToString(message, &text));
  return text;
}

// Holds one message of type test.Kinds and a parser that reports to errors_. Tests reuse message_
// from case to case, relying on ParseFromString to clear it first; tests that merge or parse a
// single field value reset it themselves where they need to.
class TextFormatParserTest : public ::testing::Test {
 protected:
  // message_ is built from a prototype owned by types_, so types_ has to be declared, and thus
  // constructed, before it.
  TextFormatParserTest() : message_(&types_.kinds_prototype()) {
    parser_.RecordErrorsTo(&errors_);
    // Most inputs here leave out req and another_req and would otherwise fail for that reason
    // alone. Tests about required fields switch this back or use the static forms.
    parser_.AllowPartialMessage(true);
  }

  Message::Reflection* reflection() { return message_.GetReflection(); }
  const FieldDescriptor* Field(const std::string& name) {
    return message_.Field(name);
  }

  // The descriptors are looked up on message_, so `message` must have the same type. That holds
  // for the sub-messages filled in by SetValue, which are of that type too.
  void SetRequiredFields(Message* message) {
    message->GetReflection()->SetInt32(Field("req"), 40);
    message->GetReflection()->SetInt32(Field("another_req"), 16);
  }

  // Sets one value of `field` (appends it, if repeated), chosen by `variant`
  // among extremes and awkward values of the field's kind. Sub-messages get
  // a nested sub-message of their own.
  void SetValue(Message* message, const FieldDescriptor* field, int variant) {
    Message::Reflection* r = message->GetReflection();
    const bool repeated = field->is_repeated();
    const bool first = variant == 0;
    // The switch is on the C++ type, so fields whose declared types differ but share a C++ type
    // take the same values. Reflection has separate Set and Add calls, hence the choice by
    // `repeated` in each case.
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32: {
        // 2147483648 does not fit in a 32-bit int, so the minimum is computed as -2147483647 - 1
        // instead of being written as one literal.
        const int32 value = first ? -2147483647 - 1 : 2147483647;
        repeated ? r->AddInt32(field, value) : r->SetInt32(field, value);
        break;
      }
      case FieldDescriptor::CPPTYPE_INT64: {
        const int64 value = first ? std::numeric_limits<int64>::min()
                                  : std::numeric_limits<int64>::max();
        repeated ? r->AddInt64(field, value) : r->SetInt64(field, value);
        break;
      }
      case FieldDescriptor::CPPTYPE_UINT32: {
        const uint32 value = first ? 4294967295u : 0;
        repeated ? r->AddUInt32(field, value) : r->SetUInt32(field, value);
        break;
      }
      case FieldDescriptor::CPPTYPE_UINT64: {
        const uint64 value = first ? std::numeric_limits<uint64>::max() : 1;
        repeated ? r->AddUInt64(field, value) : r->SetUInt64(field, value);
        break;
      }
      case FieldDescriptor::CPPTYPE_FLOAT: {
        // 0.1f has no exact binary value, so it reads back equal only if enough digits were
        // printed and the result is rounded to float correctly. Negative infinity covers a value
        // written as a sign and a word.
        const float value =
            first ? 0.1f : -std::numeric_limits<float>::infinity();
        repeated ? r->AddFloat(field, value) : r->SetFloat(field, value);
        break;
      }
      case FieldDescriptor::CPPTYPE_DOUBLE: {
        // -1/3 needs more digits than a float can hold and 1e-300 lies below the float range, so
        // either would change if a double passed through a float on the way.
        const double value = first ? -1.0 / 3 : 1e-300;
        repeated ? r->AddDouble(field, value) : r->SetDouble(field, value);
        break;
      }
      case FieldDescriptor::CPPTYPE_BOOL:
        // The singular default is true, so false shows the value is read.
        repeated ? r->AddBool(field, !first) : r->SetBool(field, !first);
        break;
      case FieldDescriptor::CPPTYPE_ENUM: {
        // The enum of any field passed in must define both BLUE and RED.
        const EnumValueDescriptor* value =
            field->enum_type()->FindValueByName(first ? "BLUE" : "RED");
        repeated ? r->AddEnum(field, value) : r->SetEnum(field, value);
        break;
      }
      case FieldDescriptor::CPPTYPE_STRING: {
        std::string value;
        // Variant 0 holds each byte value once, so the zero byte, quotes, backslash, newline and
        // bytes above 127 must all survive escaping. The other variant is the empty string.
        if (first) {
          for (int c = 0; c < 256; ++c) value += static_cast<char>(c);
        }
        repeated ? r->AddString(field, value) : r->SetString(field, value);
        break;
      }
      case FieldDescriptor::CPPTYPE_MESSAGE: {
        // A repeated field gets a new element with each call, while a singular one gives access to
        // its one sub-message.
        Message* sub =
            repeated ? r->AddMessage(field) : r->MutableMessage(field);
        // Required fields are checked inside sub-messages too, so each one must be completed for
        // the round-trip test, which uses a parser that enforces them.
        SetRequiredFields(sub);
        if (first) {
          Message* inner = sub->GetReflection()->AddMessage(Field("r_child"));
          SetRequiredFields(inner);
          // The quote inside the string and the extension set next show that escaping and
          // extension names also work two levels down.
          inner->GetReflection()->SetString(Field("s"), "in\"ner");
          inner->GetReflection()->AddInt64(Field("test.ext_r_i64"), -4);
        }
        break;
      }
    }
  }

  // The order of these members matters: message_ depends on types_, and parser_ holds a borrowed
  // pointer to errors_, which is declared first and so is destroyed after the parser.
  TestTypes types_;
  TestMessage message_;
  RecordingErrorCollector errors_;
  TextFormat::Parser parser_;
};

// Fills a message, prints it, parses the text into a second message and compares the two. Equal
// text alone would miss a value that the printer writes wrongly but consistently, so the contents
// are compared as well and a few fields are checked against the exact values that SetValue stored.
TEST_F(TextFormatParserTest, PrintedTextOfEveryFieldKindReadsBackEqual) {
  std::vector<const FieldDescriptor*> fields;
  const Descriptor* kinds = types_.kinds();
  for (int i = 0; i < kinds->field_count(); ++i) {
    fields.push_back(kinds->field(i));
  }
  // Extensions declared at file level are listed by the file and not by the type they extend, so
  // they are gathered in a second loop.
  const FileDescriptor* file = kinds->file();
  for (int i = 0; i < file->extension_count(); ++i) {
    fields.push_back(file->extension(i));
  }
  for (const FieldDescriptor* field : fields) {
    SetValue(&message_, field, 0);
    // A second value on a singular field would replace the first, so just repeated fields get
    // variant 1; two differing elements also show that their order is kept.
    if (field->is_repeated()) SetValue(&message_, field, 1);
  }
  const std::string text = Text(message_);

  // A separate message makes sure that nothing still held by message_ can make the comparisons
  // pass.
  TestMessage parsed(&types_.kinds_prototype());
  // Required fields are enforced: the default parser must accept it.
  EXPECT_TRUE(TextFormat::ParseFromString(text, &parsed));
  EXPECT_EQ(Text(parsed), text);
  EXPECT_EQ(Describe(parsed), Describe(message_));
  EXPECT_EQ(parsed.fields().f, 0.1f);
  EXPECT_EQ(parsed.fields().r_d.Get(0), -1.0 / 3);
  EXPECT_EQ(parsed.fields().r_d.Get(1), 1e-300);
  // A size of 256 shows that the zero byte did not cut the string short and that each escape came
  // back as one byte.
  EXPECT_EQ(parsed.fields().s->size(), 256u);
}

TEST_F(TextFormatParserTest, AcceptedSpellingsOfValues) {
  // Each input parsed alone, shown as the printer writes the result.
  struct Case {
    const char* input;
    const char* printed;
  };
  // Integers may be decimal, hexadecimal or octal: 017 is 1 * 8 + 7 = 15. A minus sign widens the
  // range by one, so -0x80000000 gives -2147483648 although 0x80000000 exceeds the int32 maximum.
  // As a double, 18446744073709551615 is rounded to the nearest value, 2 to the power 64, printed
  // as 1.8446744073709552e+19.
  const Case kCases[] = {
      {"", ""},
      {"i32: -2147483648", "i32: -2147483648\n"},
      {"i32: 0x7FFFFFFF", "i32: 2147483647\n"},
      {"i32: -0x80000000", "i32: -2147483648\n"},
      {"i32: 017", "i32: 15\n"},
      {"i32: -0", "i32: 0\n"},
      {"i64: -9223372036854775808", "i64: -9223372036854775808\n"},
      {"i64: 0x7fffffffffffffff", "i64: 9223372036854775807\n"},
      {"u32: 0XfF", "u32: 255\n"},
      {"u64: 18446744073709551615", "u64: 18446744073709551615\n"},
      {"d: 0x10", "d: 16\n"},
      {"d: 18446744073709551615", "d: 1.8446744073709552e+19\n"},
      {"d: -7", "d: -7\n"},
      {"d: INF", "d: inf\n"},
      {"d: -Infinity", "d: -inf\n"},
      {"d: nAn", "d: nan\n"},
      {"d: -nan", "d: nan\n"},
      {"d: 1.5f", "d: 1.5\n"},
      {"d: -2.5e-3", "d: -0.0025\n"},
      {"d: .5", "d: 0.5\n"},
      {"f: 0.1", "f: 0.1\n"},
      {"f: 2.5F", "f: 2.5\n"},
      // The printed largest float lies just above it and still rounds down.
      {"f: 3.4028235e+38", "f: 3.4028235e+38\n"},
      {"f: 1e39", "f: inf\n"},
      {"f: -1e39", "f: -inf\n"},
      {"b: false", "b: false\n"},
      {"color: BLUE", "color: BLUE\n"},
      {"s: 'single \"quoted\"'", "s: \"single \\\"quoted\\\"\"\n"},
      {"s: \"\\x41\\101\\n\\'\"", "s: \"AA\\n\\'\"\n"},
      {"plain: ''", "plain: \"\"\n"},
      // A singular field read twice keeps the last value, a repeated one
      // both.
      {"i32: 1 i32: 2", "i32: 2\n"},
      {"r_i32: 1 r_i32: -2", "r_i32: 1\nr_i32: -2\n"},
      {"r_s: 'a' r_s: 'b'", "r_s: \"a\"\nr_s: \"b\"\n"},
      // A singular sub-message read twice is merged; a repeated one gets
      // one element each time.
      {"child { i32: 1 } child { u32: 2 i32: 3 }",
       "child {\n  i32: 3\n  u32: 2\n}\n"},
      {"r_child { i32: 1 } r_child { u32: 2 }",
       "r_child {\n  i32: 1\n}\nr_child {\n  u32: 2\n}\n"},
      {"child < i32: 1 >", "child {\n  i32: 1\n}\n"},
      {"child: { i32: 1 }", "child {\n  i32: 1\n}\n"},
      {"child: <>", "child {\n}\n"},
      {"child { child { r_b: true } }",
       "child {\n  child {\n    r_b: true\n  }\n}\n"},
      {"[test.ext_i32]: 3 [ test . ext_child ] { [test.ext_r_s]: 'x' }",
       "[test.ext_i32]: 3\n[test.ext_child] {\n  [test.ext_r_s]: \"x\"\n}\n"},
      {"# comment\ni32: 1 # i32: 2\n\tu32:3#", "i32: 1\nu32: 3\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    errors_.text.clear();
    EXPECT_TRUE(parser_.ParseFromString(c.input, &message_));
    EXPECT_EQ(Text(message_), c.printed);
    // This is needed besides the return value, since lexical errors are reported without making
    // the parse fail.
    EXPECT_EQ(errors_.text, "");
  }
}

// Covers values out of range or of the wrong kind, unknown names, wrong delimiters and input that
// ends too early.
TEST_F(TextFormatParserTest, ErrorsAreReportedAtTheirPosition) {
  // Zero-based line and column; the first error ends the parse.
  struct Case {
    const char* input;
    const char* errors;
  };
  // The position is that of the offending token. In "i32: -2147483649" the sign is at column 5 and
  // the digits at 6, so the range error is at 6; in "u32: -1" the sign itself is refused, at 5.
  // When input runs out, the position is its end: "child {" has 7 characters and gives 0:7. An
  // unknown extension is reported at its opening bracket, a malformed name at the token inside it.
  const Case kCases[] = {
      {"i32: 2147483648", "0:5: Integer out of range.\n"},
      {"i32: -2147483649", "0:6: Integer out of range.\n"},
      {"i64: 9223372036854775808", "0:5: Integer out of range.\n"},
      {"i64: -9223372036854775809", "0:6: Integer out of range.\n"},
      {"u32: 4294967296", "0:5: Integer out of range.\n"},
      {"u64: 18446744073709551616", "0:5: Integer out of range.\n"},
      {"d: 18446744073709551616", "0:3: Integer out of range.\n"},
      {"u32: -1", "0:5: Expected integer.\n"},
      {"i32: 1.5", "0:5: Expected integer.\n"},
      {"i32:", "0:4: Expected integer.\n"},
      {"d: abc", "0:3: Expected double.\n"},
      {"d: -", "0:4: Expected double.\n"},
      {"d: 'x'", "0:3: Expected double.\n"},
      {"f: abc", "0:3: Expected double.\n"},
      {"f: -", "0:4: Expected double.\n"},
      {"u64: -1", "0:5: Expected integer.\n"},
      {"i64: 1.5", "0:5: Expected integer.\n"},
      // A repeated field reads its elements as the singular field does.
      {"r_i32: 2147483648", "0:7: Integer out of range.\n"},
      {"r_u64: -1", "0:7: Expected integer.\n"},
      {"r_f: 'x'", "0:5: Expected double.\n"},
      {"r_s: 5", "0:5: Expected string.\n"},
      {"r_color: PURPLE",
       "0:9: Unknown enumeration value of \"PURPLE\" for field "
       "\"r_color\".\n"},
      {"r_b: True",
       "0:5: Invalid value for boolean field \"r_b\". Value: \"True\".\n"},
      {"s: 5", "0:3: Expected string.\n"},
      {"s: 'a' 'b'", "0:7: Expected identifier.\n"},
      {"color: 1", "0:7: Expected identifier.\n"},
      {"color: PURPLE",
       "0:7: Unknown enumeration value of \"PURPLE\" for field \"color\".\n"},
      {"color: DARK",
       "0:7: Unknown enumeration value of \"DARK\" for field \"color\".\n"},
      {"b: 1", "0:3: Expected identifier.\n"},
      {"b: True",
       "0:3: Invalid value for boolean field \"b\". Value: \"True\".\n"},
      {"i32: 1, u32: 2", "0:6: Expected identifier.\n"},
      {"i32: 1; u32: 2", "0:6: Expected identifier.\n"},
      {"i32 1", "0:4: Expected \":\", found \"1\".\n"},
      {"i32 { }", "0:4: Expected \":\", found \"{\".\n"},
      {"5: 1", "0:0: Expected identifier.\n"},
      {"}", "0:0: Expected identifier.\n"},
      {"child { } }", "0:10: Expected identifier.\n"},
      {"\n  nosuch: 1",
       "1:2: Message type \"test.Kinds\" has no field named \"nosuch\".\n"},
      {"I32: 1",
       "0:0: Message type \"test.Kinds\" has no field named "
       "\"I32\".\n"},
      {"child { x: 1 }",
       "0:8: Message type \"test.Kinds\" has no field named \"x\".\n"},
      {"[test.nosuch]: 1",
       "0:0: Extension \"test.nosuch\" is not defined or is not an extension "
       "of \"test.Kinds\".\n"},
      // An ordinary field's name is no extension name.
      {"[i32]: 1",
       "0:0: Extension \"i32\" is not defined or is not an "
       "extension of \"test.Kinds\".\n"},
      {"[test.ext_i32 : 1", "0:14: Expected \"]\", found \":\".\n"},
      {"[test.]: 1", "0:6: Expected identifier.\n"},
      {"[1]: 1", "0:1: Expected identifier.\n"},
      {"child: 5", "0:7: Expected \"{\", found \"5\".\n"},
      {"child < i32: 1 }", "0:15: Expected \">\", found \"}\".\n"},
      {"child { i32: 1 >", "0:15: Expected \"}\", found \">\".\n"},
      // Input that ends inside a sub-message.
      {"child {", "0:7: Expected identifier.\n"},
      {"child { child {\n", "1:0: Expected identifier.\n"},
      {"child", "0:5: Expected \"{\", found \"\".\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    errors_.text.clear();
    EXPECT_FALSE(parser_.ParseFromString(c.input, &message_));
    // The whole text is compared, so a follow-up error after the first would fail the case too.
    EXPECT_EQ(errors_.text, c.errors);
  }
}

TEST_F(TextFormatParserTest, LexicalErrorsAreReportedWithoutEndingTheParse) {
  // An unterminated string still yields a string token; "0x" an integer 0.
  EXPECT_TRUE(
      parser_.ParseFromString("s: 'abc\ni32: 0x plain: \"\\q\"", &message_));
  EXPECT_EQ(errors_.text,
            "0:7: String literals cannot cross line boundaries.\n"
            "1:7: \"0x\" must be followed by hex digits.\n"
            "1:17: Invalid escape sequence in string literal.\n");
  // Each faulty token still yields a value: the text read so far for the unterminated string, 0
  // for the bare prefix and a question mark for the unknown escape.
  EXPECT_EQ(Text(message_), "i32: 0\ns: \"abc\"\nplain: \"?\"\n");
}

// The same extension name is accepted on test.Kinds, so the failure here comes from the type being
// parsed and not from the name being unknown.
TEST_F(TextFormatParserTest, ExtensionsNeedATypeThatHasThem) {
  TestMessage twin(&types_.twin_prototype());
  EXPECT_FALSE(parser_.ParseFromString("[test.ext_i32]: 1", &twin));
  EXPECT_EQ(errors_.text,
            "0:0: Extension \"test.ext_i32\" is not defined or is not an "
            "extension of \"test.Twin\".\n");
}

TEST_F(TextFormatParserTest, MissingRequiredFieldsFailUnlessPartialIsAllowed) {
  struct Case {
    const char* input;
    const char* missing;  // null: the message is complete
  };
  // The last case completes the outer message but leaves one field unset in each sub-message. The
  // error lists both by path, with an index for the repeated field, so the check goes below the
  // top level and does not stop at the first gap.
  const Case kCases[] = {
      {"", "req, another_req"},
      {"another_req: 1 req: 2", nullptr},
      {"req: 1 another_req: 2 child { req: 3 } r_child { another_req: 4 }",
       "child.another_req, r_child[0].req"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    // One parser is switched back and forth, which shows that a changed option applies from the
    // next parse on.
    for (bool allow_partial : {false, true}) {
      errors_.text.clear();
      parser_.AllowPartialMessage(allow_partial);
      const bool complete = c.missing == nullptr;
      EXPECT_EQ(parser_.ParseFromString(c.input, &message_),
                complete || allow_partial);
      // Missing fields belong to the message as a whole and not to a place in the text, hence line
      // -1.
      EXPECT_EQ(errors_.text,
                complete || allow_partial
                    ? ""
                    : std::string("-1:0: Message missing required fields: ") +
                          c.missing + "\n");
      // The fields read stay set either way.
      EXPECT_EQ(Text(message_).size() > 0, *c.input != '\0');
    }
  }
}

// The parse stops at "maybe", which is no boolean. By then i32 and the u32 inside child are stored
// and stay set; b gets no value and i64 is not reached.
TEST_F(TextFormatParserTest, FailedParseKeepsTheFieldsReadBeforeTheError) {
  EXPECT_FALSE(parser_.ParseFromString(
      "i32: 1 child { u32: 2 b: maybe } i64: 3", &message_));
  EXPECT_EQ(Text(message_), "i32: 1\nchild {\n  u32: 2\n}\n");
}

TEST_F(TextFormatParserTest, MergeAddsToTheMessageAndParseReplacesIt) {
  const std::string before = "i32: 1\nchild {\n  u32: 2\n}\nr_i32: 5\n";
  ASSERT_TRUE(parser_.ParseFromString(before, &message_));
  // Traced: i32 goes from 1 to 4, child gains i32: 3 and keeps its u32: 2, and r_i32 becomes 5, 6.
  EXPECT_TRUE(
      parser_.MergeFromString("r_i32: 6 child { i32: 3 } i32: 4", &message_));
  EXPECT_EQ(Text(message_),
            "i32: 4\nchild {\n  i32: 3\n  u32: 2\n}\nr_i32: 5\nr_i32: 6\n");

  // The stream forms read across blocks of any size, one byte included.
  const std::string text = "u64: 123456789012\ns: \"a b c\" # note\n";
  // Small blocks split tokens: the 12 digits of the number span at least three blocks of 5 bytes,
  // and with blocks of 1 byte each longer token is split at every character.
  for (int block_size : {1, 2, 5, -1}) {
    SCOPED_TRACE(block_size);
    // The Parse at the end of the previous round replaced the content, so the starting message is
    // restored before merging again.
    ASSERT_TRUE(parser_.ParseFromString(before, &message_));
    io::ArrayInputStream merge_input(text.data(), static_cast<int>(text.size()),
                                     block_size);
    EXPECT_TRUE(parser_.Merge(&merge_input, &message_));
    EXPECT_EQ(Text(message_),
              "i32: 1\nu64: 123456789012\ns: \"a b c\"\n"
              "child {\n  u32: 2\n}\nr_i32: 5\n");

    // The merge has read its stream to the end, so the second parse needs a stream of its own over
    // the same text.
    io::ArrayInputStream parse_input(text.data(), static_cast<int>(text.size()),
                                     block_size);
    EXPECT_TRUE(parser_.Parse(&parse_input, &message_));
    // The i32, child and r_i32 values from before are gone, which tells Parse apart from the Merge
    // above.
    EXPECT_EQ(Text(message_), "u64: 123456789012\ns: \"a b c\"\n");
  }
  // Nothing clears errors_ in this test, so one check at the end covers all the parses above.
  EXPECT_EQ(errors_.text, "");
}

TEST_F(TextFormatParserTest, StaticFormsLogErrorsAndEnforceRequiredFields) {
  // The static forms have no collector, so the capture must be in place before the first of them
  // runs.
  LogCapture log;
  const std::string complete = "req: 1 another_req: 2";
  EXPECT_TRUE(TextFormat::ParseFromString(complete, &message_));
  // The merged text has no required fields itself. It passes because the check looks at the whole
  // output message, which still holds them from the parse before.
  EXPECT_TRUE(TextFormat::MergeFromString("i32: 3", &message_));
  EXPECT_EQ(Text(message_), "i32: 3\nanother_req: 2\nreq: 1\n");
  io::ArrayInputStream merge_input("u32: 4", 6);
  EXPECT_TRUE(TextFormat::Merge(&merge_input, &message_));
  EXPECT_EQ(message_.fields().u32, 4u);
  EXPECT_EQ(LogCapture::records(), "");

  io::ArrayInputStream parse_input("i32: 3", 6);
  // Parse clears the message first, so the required fields set earlier no longer count and "i32:
  // 3" alone is incomplete.
  EXPECT_FALSE(TextFormat::Parse(&parse_input, &message_));
  // Positions are logged one-based; an error without one has none.
  EXPECT_FALSE(TextFormat::ParseFromString("i32: 1\n\n    x: 1", &message_));
  EXPECT_EQ(LogCapture::records(),
            "ERROR Error parsing text-format test.Kinds: Message missing "
            "required fields: req, another_req\n"
            "ERROR Error parsing text-format test.Kinds: 3:5: Message type "
            "\"test.Kinds\" has no field named \"x\".\n");

  // A lexical error in the first token is found while the parse is set up;
  // the logged record names the type all the same.
  LogCapture::records().clear();
  TextFormat::Parser partial;
  partial.AllowPartialMessage(true);
  // The space after \x01 also ends the hex escape. The control character is reported but skipped,
  // so the parse goes on and succeeds.
  EXPECT_TRUE(partial.ParseFromString("\x01 i32: 1", &message_));
  EXPECT_EQ(LogCapture::records(),
            "ERROR Error parsing text-format test.Kinds: 1:1: Invalid control "
            "characters encountered in text.\n");
}

// Both options are set away from their defaults in parser_, so a copy that lost either one would
// show: the empty input would fail, or the error would go to the log instead of errors_.
TEST_F(TextFormatParserTest, ParserCopiesCarryBothOptions) {
  TextFormat::Parser copy;
  copy = parser_;
  EXPECT_TRUE(copy.ParseFromString("", &message_));  // partial allowed
  EXPECT_FALSE(copy.ParseFromString("?", &message_));
  EXPECT_EQ(errors_.text, "0:0: Expected identifier.\n");
}

// "child { child { ... } }" with `depth` levels, written with either
// delimiter pair, in the singular or the repeated field.
std::string Nested(int depth, const std::string& name, bool angle) {
  // Each level adds the name plus two characters, with no space before the next name: depth 2
  // gives "child {child { i32: 1 }}". The column computed in the nesting test depends on this
  // exact layout.
  std::string text;
  for (int i = 0; i < depth; ++i) text += name + (angle ? " <" : " {");
  text += " i32: 1 ";
  for (int i = 0; i < depth; ++i) text += angle ? ">" : "}";
  return text;
}

TEST_F(TextFormatParserTest, NestingIsBoundedAt64Levels) {
  for (const char* name : {"child", "r_child"}) {
    for (bool angle : {false, true}) {
      SCOPED_TRACE(std::string(name) + (angle ? " <" : " {"));
      errors_.text.clear();
      EXPECT_TRUE(parser_.ParseFromString(Nested(64, name, angle), &message_));
      EXPECT_EQ(errors_.text, "");

      // Column of the 65th opening delimiter: 64 full levels, then the name and one space. For
      // "child" this is 64 * 7 + 5 + 1 = 454, for "r_child" 64 * 9 + 7 + 1 = 584.
      const int column = 64 * (static_cast<int>(std::strlen(name)) + 2) +
                         static_cast<int>(std::strlen(name)) + 1;
      EXPECT_FALSE(parser_.ParseFromString(Nested(65, name, angle), &message_));
      EXPECT_EQ(errors_.text, "0:" + std::to_string(column) +
                                  ": Message is nested too deeply.\n");
    }
  }
  // Far deeper input fails the same way instead of exhausting the stack.
  errors_.text.clear();
  EXPECT_FALSE(
      parser_.ParseFromString(Nested(100000, "child", false), &message_));
  EXPECT_NE(errors_.text.find("Message is nested too deeply."),
            std::string::npos);
}

TEST_F(TextFormatParserTest, ParseFieldValueFromStringReadsOneWholeValue) {
  struct Case {
    const char* field;
    const char* input;
    bool ok;
    // A failed call can still have changed the message: "5 6" stores 5 before the extra token is
    // found.
    const char* printed;  // the message afterwards
    const char* errors;
  };
  const Case kCases[] = {
      {"i32", "-5", true, "i32: -5\n", ""},
      {"color", "RED", true, "color: RED\n", ""},
      {"r_s", "'x'", true, "r_s: \"old\"\nr_s: \"x\"\n", ""},
      {"child", "{ i32: 2 }", true, "child {\n  i32: 2\n  u32: 1\n}\n", ""},
      {"r_child", "< i32: 2 >", true, "r_child {\n}\nr_child {\n  i32: 2\n}\n",
       ""},
      {"test.ext_d", "inf", true, "[test.ext_d]: inf\n", ""},
      {"i32", "", false, "", "0:0: Expected integer.\n"},
      {"i32", "i32: 5", false, "", "0:0: Expected integer.\n"},
      {"i32", "5 6", false, "i32: 5\n",
       "0:2: Expected end of input, found \"6\".\n"},
      {"child", "i32: 2", false, "child {\n  u32: 1\n}\n",
       "0:0: Expected \"{\", found \"i32\".\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.input);
    // Unlike ParseFromString, reading a single field value does not clear the message, so
    // leftovers from the previous case have to be removed here.
    message_.Clear();
    errors_.text.clear();
    const FieldDescriptor* field = Field(c.field);
    // These fields get a value beforehand, so the result shows whether the new value was appended
    // (r_s, r_child) or merged into the existing sub-message (child keeps its u32: 1).
    if (std::string(c.field) == "r_s") reflection()->AddString(field, "old");
    if (std::string(c.field) == "r_child") reflection()->AddMessage(field);
    if (std::string(c.field) == "child") {
      reflection()->MutableMessage(field)->GetReflection()->SetUInt32(
          Field("u32"), 1);
    }
    EXPECT_EQ(parser_.ParseFieldValueFromString(c.input, field, &message_),
              c.ok);
    EXPECT_EQ(Text(message_), c.printed);
    EXPECT_EQ(errors_.text, c.errors);
  }

  LogCapture log;
  message_.Clear();
  // The default parser enforces required fields in whole messages. This call succeeds with req and
  // another_req unset, which shows that reading a single value skips that check.
  EXPECT_TRUE(
      TextFormat::ParseFieldValueFromString("7", Field("u32"), &message_));
  EXPECT_EQ(message_.fields().u32, 7u);
  EXPECT_EQ(LogCapture::records(), "");
}

typedef FieldDescriptorDrune FD;

// Groups and message sets, on messages of a run-time schema:
//   message Holder {
//     optional group Result = 1 { optional int32 a = 2; }
//     repeated group Entry = 3 { optional string k = 4; }
//     optional int32 code = 5;
//   }
//   message MSet { option message_set_wire_format = true;
//                  extensions 4 to max; }
//   message Item {
//     optional int32 i = 1;
//     extend MSet { optional Item item = 5; }
//   }
class TextFormatParserSchemaTest : public FieldMapSchemaTest {
 protected:
  TextFormatParserSchemaTest() : FieldMapSchemaTest("tf") {}

  // Type names are given as full names with a leading dot, so a field can refer to a type that is
  // added further down. They have to exist by the time BuildSchema runs, which is why it comes
  // after the file is complete.
  void SetUp() override {
    FileDescriptorDrune file;
    file.set_name("text_format_parser_test.drune");
    file.set_package("tf");

    DescriptorDrune* holder = file.add_message_type();
    holder->set_name("Holder");
    // The field name is the lowercase form of the group's type name. The two differ on purpose of
    // the tests below, since the text format uses the type name.
    AddField(holder->add_field(), "result", 1, FD::LABEL_OPTIONAL,
             FD::TYPE_GROUP, ".tf.Holder.Result");
    AddField(holder->add_field(), "entry", 3, FD::LABEL_REPEATED,
             FD::TYPE_GROUP, ".tf.Holder.Entry");
    AddField(holder->add_field(), "code", 5, FD::LABEL_OPTIONAL,
             FD::TYPE_INT32);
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
    // The end of an extension range is exclusive, so one is added to take in the highest field
    // number. The extension number 5 used below lies inside the range.
    range->set_end(FieldDescriptor::kMaxNumber + 1);

    DescriptorDrune* item = file.add_message_type();
    item->set_name("Item");
    AddField(item->add_field(), "i", 1, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
    // The extension is declared inside Item and has Item as its type, so its full name is
    // tf.Item.item while the type is tf.Item. Both names are used when a message set is read back.
    AddField(item->add_extension(), "item", 5, FD::LABEL_OPTIONAL,
             FD::TYPE_MESSAGE, ".tf.Item")
        ->set_extendee(".tf.MSet");

    BuildSchema(file);
    // Partial messages are not allowed here, unlike in the fixture above; that does not matter
    // because this schema has no required fields.
    parser_.RecordErrorsTo(&errors_);
  }

  RecordingErrorCollector errors_;
  TextFormat::Parser parser_;
};

TEST_F(TextFormatParserSchemaTest, GroupsAndMessageSetMembersReadBack) {
  std::unique_ptr<Message> holder = New("Holder");
  Message::Reflection* reflection = holder->GetReflection();
  const Descriptor* type = holder->GetDescriptor();
  Message* result = reflection->MutableMessage(type->FindFieldByName("result"));
  result->GetReflection()->SetInt32(
      result->GetDescriptor()->FindFieldByName("a"), 1);
  // The first element is left empty, so the text must contain an "Entry" with nothing between its
  // braces and the parser must still add an element for it.
  reflection->AddMessage(type->FindFieldByName("entry"));
  Message* entry = reflection->AddMessage(type->FindFieldByName("entry"));
  entry->GetReflection()->SetString(
      entry->GetDescriptor()->FindFieldByName("k"), "v");
  const std::string holder_text = Text(*holder);
  // The printed form is pinned down first, since reading back would also succeed if printer and
  // parser agreed on some other name for the groups.
  ASSERT_EQ(holder_text,
            "Result {\n  a: 1\n}\nEntry {\n}\nEntry {\n  k: \"v\"\n}\n");

  std::unique_ptr<Message> parsed = New("Holder");
  EXPECT_TRUE(parser_.ParseFromString(holder_text, parsed.get()));
  EXPECT_EQ(Text(*parsed), holder_text);

  // A member of a message set is printed by its type name; both that and
  // the extension's own name read back.
  std::unique_ptr<Message> mset = New("MSet");
  Message* member = mset->GetReflection()->MutableMessage(
      pool_.FindExtensionByName("tf.Item.item"));
  member->GetReflection()->SetInt32(
      member->GetDescriptor()->FindFieldByName("i"), 2);
  const std::string mset_text = Text(*mset);
  ASSERT_EQ(mset_text, "[tf.Item] {\n  i: 2\n}\n");
  // The second spelling uses the extension's own name and angle brackets, yet it prints like the
  // first, so both must have set the same extension.
  for (const std::string& text :
       {mset_text, std::string("[tf.Item.item] < i: 2 >")}) {
    SCOPED_TRACE(text);
    std::unique_ptr<Message> parsed_set = New("MSet");
    EXPECT_TRUE(parser_.ParseFromString(text, parsed_set.get()));
    EXPECT_EQ(Text(*parsed_set), mset_text);
  }
  EXPECT_EQ(errors_.text, "");
}

TEST_F(TextFormatParserSchemaTest, GroupsAreNamedByTheirTypeNameOnly) {
  // The lowercase field name, or any other case of the type name, does not
  // name a group; and an ordinary field is not found in another case.
  struct Case {
    const char* input;
    const char* bad_name;
  };
  const Case kCases[] = {
      {"result { a: 1 }", "result"},
      {"RESULT { a: 1 }", "RESULT"},
      {"entry { }", "entry"},
      {"Code: 1", "Code"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    errors_.text.clear();
    std::unique_ptr<Message> holder = New("Holder");
    // The name is looked up before the brace or colon after it is read, so each case fails at its
    // first token, 0:0, and the message repeats the name as it was written.
    EXPECT_FALSE(parser_.ParseFromString(c.input, holder.get()));
    EXPECT_EQ(errors_.text,
              std::string("0:0: Message type \"tf.Holder\" has no field named "
                          "\"") +
                  c.bad_name + "\".\n");
  }
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
