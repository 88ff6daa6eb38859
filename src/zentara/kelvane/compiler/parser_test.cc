/*
 * Feeds short schema texts, and the library's own schema file, through the parser and compares
 * three results: the filled FileDescriptorDrune, the collected error text and the recorded
 * positions. Most tests go through one fixture whose Parse puts a stream and a tokenizer in front
 * of a shared parser. That parser adds to a file message, an error text and a location table which
 * last for the whole test, so a test that parses more than once clears what it wants to judge
 * afresh. Tables of cases cover the error messages and the default values. A DescriptorPool is
 * used where names have to be resolved or a range has to be refused, since the parser does
 * neither.
 */
#include "zentara/kelvane/compiler/parser.h"

#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"

namespace zentara {
namespace kelvane {
namespace compiler {
namespace {

// The nested location constants, such as PoolErrors::LOCATION_NAME, are reached through this
// alias, and one test derives a collector from it.
typedef DescriptorPool::ErrorCollector PoolErrors;

// Collects errors as "line:column: message" lines.
class RecordingErrorCollector : public io::ErrorCollector {
 public:
  // Line and column are written as received, zero-based. A call with 0, 9 and "Expected syntax
  // identifier." adds "0:9: Expected syntax identifier.\n", so several errors stay in the order of
  // their reports and one string comparison checks them all.
  void AddError(int line, int column, const std::string& message) override {
    text += std::to_string(line) + ":" + std::to_string(column) + ": " +
            message + "\n";
  }
  // Grows over successive parses; a test that wants the errors of one parse alone has to clear it
  // first.
  std::string text;
};

// Googletest builds a new fixture for each test, so parser, errors, positions and file start out
// empty in every one, but they are shared by all parses inside a test.
class ParserTest : public ::testing::Test {
 protected:
  // Parses `source` into `file_`; the tokenizer's errors and the parser's go
  // to the same collector.
  bool Parse(const std::string& source) {
    // The stream reads the bytes of `source` in place, and the tokenizer reads from the stream.
    // Both live only for this call, which is enough because Parse runs to the end of the input
    // before it returns.
    io::ArrayInputStream stream(source.data(), static_cast<int>(source.size()));
    io::Tokenizer tokenizer(&stream, &errors_);
    parser_.RecordErrorsTo(&errors_);
    // Entries are kept under the addresses of messages inside `file_`. The tests that look
    // positions up parse only once, so no entry of an earlier parse can answer for them.
    parser_.RecordSourceLocationsTo(&locations_);
    return parser_.Parse(&tokenizer, &file_);
  }

  // Settings made on it, such as requiring the syntax statement, stay in force for later parses of
  // the same test.
  Parser parser_;
  RecordingErrorCollector errors_;
  SourceLocationTable locations_;
  // Parse adds to this message and does not empty it first. Without Clear, a second parse puts its
  // messages behind those of the first.
  FileDescriptorDrune file_;
};

// -------------------------------------------------------------------
// The library's own schema file.

std::string ReadSchemaFileOfSchemaMessages() {
  // The schema file is found from the path of this source file as the compiler saw it, so the
  // source tree must be reachable under that path when the test runs.
  std::string path = __FILE__;
  // Cuts from the last "compiler" on: ".../kelvane/compiler/parser_test.cc" becomes
  // ".../kelvane/", to which the file name is added. Searching from the end keeps a directory of
  // the same name higher up from matching.
  path.erase(path.rfind("compiler"));
  path += "descriptor.drune";
  // Binary mode hands over the bytes unchanged, so line ends are not translated on any platform.
  std::ifstream input(path.c_str(), std::ios::in | std::ios::binary);
  // ASSERT_TRUE cannot be used in a function that returns a value, so after a failed open the
  // function goes on and returns an empty string.
  EXPECT_TRUE(input.good()) << path;
  std::ostringstream content;
  content << input.rdbuf();
  return content.str();
}

// The parser leaves type references as written; the stored schema has them
// resolved, as the pool resolves them: the kind set and the name fully
// qualified.
void ResolveTypes(const Descriptor* type, DescriptorDrune* message) {
  // `type` must be the built form of `message`; the two are walked side by side, with fields and
  // nested types matched by name. Fields with a built-in type already carry their kind and are
  // passed over.
  for (int i = 0; i < message->field_size(); ++i) {
    FieldDescriptorDrune* field = message->mutable_field(i);
    if (!field->has_type_name()) continue;
    const FieldDescriptor* built = type->FindFieldByName(field->name());
    // A failed assertion leaves only this call, not the callers above it; it keeps the null
    // pointer from being used below.
    ASSERT_NE(built, nullptr) << field->name();
    // The cast relies on the descriptor's type enum and the schema message's type enum giving the
    // same number to the same kind.
    field->set_type(static_cast<FieldDescriptorDrune::Type>(built->type()));
    // A field with a type name refers to either a message or an enum, so when the first pointer is
    // null the second is used. The leading dot marks the name as fully qualified: the enum
    // zentara.kelvane.FileOptions.OptimizeMode is stored as
    // ".zentara.kelvane.FileOptions.OptimizeMode".
    field->set_type_name("." + (built->message_type() != nullptr
                                    ? built->message_type()->full_name()
                                    : built->enum_type()->full_name()));
  }
  // Recursion reaches nested types at any depth, so their fields are resolved too.
  for (int i = 0; i < message->nested_type_size(); ++i) {
    ResolveTypes(type->FindNestedTypeByName(message->nested_type(i).name()),
                 message->mutable_nested_type(i));
  }
}

TEST_F(ParserTest, SchemaOfSchemaMessagesGivesTheStoredSchema) {
  ASSERT_TRUE(Parse(ReadSchemaFileOfSchemaMessages())) << errors_.text;
  EXPECT_EQ(errors_.text, "");
  EXPECT_EQ(parser_.GetSyntaxIndentifier(), "drune2");
  // The parser does not set the file's name, but the stored schema contains it, so it has to be
  // filled in before the bytes are compared.
  file_.set_name("zentara/kelvane/descriptor.drune");

  // The pool resolves the names that the parser left as written. The built descriptors then serve
  // as the source from which `file_` itself is completed.
  DescriptorPool pool;
  const FileDescriptor* built = pool.BuildFile(file_);
  ASSERT_NE(built, nullptr);
  // Built messages keep the order of `file_`, so the same index names the same message on both
  // sides.
  for (int i = 0; i < file_.message_type_size(); ++i) {
    ResolveTypes(built->message_type(i), file_.mutable_message_type(i));
  }

  std::string serialized;
  ASSERT_TRUE(file_.SerializeToString(&serialized));
  // The size is passed along because serialized data may hold zero bytes, at which a plain C
  // string would end. Comparing bytes is stricter than comparing values: it also shows a field
  // that was set explicitly to its default.
  EXPECT_EQ(serialized, std::string(internal::kSerializedDescriptorFile,
                                    internal::kSerializedDescriptorFileSize));
}

// Every cut inside a message body is an unterminated block: it must fail
// with an error, whatever token or comment the cut falls in.
TEST_F(ParserTest, SchemaFileCutInsideAMessageFails) {
  const std::string source = ReadSchemaFileOfSchemaMessages();
  const std::string::size_type body =
      source.find("message FileDescriptorDrune");
  // The closing brace searched for stands at the start of a line, so indented braces of nested
  // types do not match. If the message header is not found, `body` is npos and this search gives
  // npos as well, so the one assertion below covers both searches.
  const std::string::size_type body_end = source.find("\n}\n", body);
  ASSERT_NE(body_end, std::string::npos);
  // The first cut leaves only the "m" of "message", the last one ends just before the newline in
  // front of the closing brace. The file is parsed from its beginning for each cut.
  for (std::string::size_type cut = body + 1; cut <= body_end; ++cut) {
    // Both must be emptied for each cut. An error text left from the previous cut would satisfy
    // the check below, and a package name left in `file_` would make the next parse fail with
    // "Multiple package definitions." instead of for the cut.
    errors_.text.clear();
    file_.Clear();
    EXPECT_FALSE(Parse(source.substr(0, cut))) << cut;
    EXPECT_NE(errors_.text, "") << cut;
  }
}

// -------------------------------------------------------------------
// Errors: their texts and positions, and where parsing picks up again.

struct ErrorCase {
  // Becomes part of the test's name, so it has to be unique in the table and made of letters,
  // digits and underscores.
  const char* name;
  // Read as a C string, so a source in this table cannot contain a zero byte.
  const char* source;
  // The whole expected text, in order of report, with a newline after each error.
  const char* errors;
};

class ParserErrorTest : public ParserTest,
                        public ::testing::WithParamInterface<ErrorCase> {};

// The comparison is for equality, so a case also fails when recovery goes wrong and adds a
// follow-up error.
TEST_P(ParserErrorTest, ReportsAtTokenAndFails) {
  EXPECT_FALSE(Parse(GetParam().source));
  EXPECT_EQ(errors_.text, GetParam().errors);
}

// Columns count from zero and name the token at which the rule failed: in "message A { optional
// int32 a = 1 }" the "}" found in place of ";" is at 33. For an unterminated block it is the end
// of input, 15 for the 15 characters of "enum E { A = 1;". Some cases give two errors: in "foo bar
// { x } baz;" the first skip ends after the block, so "baz" at 14 starts a new bad statement. A
// stray "}" is reported as no statement, left in place by the skip, and then reported as
// unmatched.
const ErrorCase kErrorCases[] = {
    {"UnknownSyntax", "syntax = \"drune3\";\nmessage {",
     "0:9: Unrecognized syntax identifier \"drune3\".  This parser only "
     "recognizes \"drune2\".\n"},
    {"SyntaxWithoutString", "syntax = drune2;",
     "0:9: Expected syntax identifier.\n"},
    {"StrayCloseAtTopLevel", "}\nmessage A {}",
     "0:0: Expected top-level statement (e.g. \"message\").\n"
     "0:0: Unmatched \"}\".\n"},
    {"GarbageRecoversAtSemicolon", "foo bar { x } baz; message A {}",
     "0:0: Expected top-level statement (e.g. \"message\").\n"
     "0:14: Expected top-level statement (e.g. \"message\").\n"},
    {"UnterminatedNestedMessage", "message A { message B { } ",
     "0:26: Reached end of input in message definition (missing '}').\n"},
    {"UnterminatedEnum", "enum E { A = 1;",
     "0:15: Reached end of input in enum definition (missing '}').\n"},
    {"UnterminatedService", "service S {",
     "0:11: Reached end of input in service definition (missing '}').\n"},
    {"UnterminatedExtend", "extend Foo { optional int32 a = 1;",
     "0:34: Reached end of input in extend definition (missing '}').\n"},
    {"UnterminatedMethodOptions", "service S { rpc M(A) returns (B) {",
     "0:34: Reached end of input in method options (missing '}').\n"
     "0:34: Reached end of input in service definition (missing '}').\n"},
    {"MissingMessageName", "message { }", "0:8: Expected message name.\n"},
    {"MissingLabel", "message A { int32 x = 1; }",
     "0:12: Expected \"required\", \"optional\", or \"repeated\".\n"},
    {"MissingFieldNameRecoversAtNextField",
     "message A { optional int32 = 1; optional int32 b = 2; }",
     "0:27: Expected field name.\n"},
    {"MissingEquals", "message A { optional int32 a 1; }",
     "0:29: Missing field number.\n"},
    {"MissingNumber", "message A { optional int32 a = b; }",
     "0:31: Expected field number.\n"},
    {"MissingSemicolon", "message A { optional int32 a = 1 }",
     "0:33: Expected \";\".\n"},
    {"HugeFieldNumber", "message A { optional int32 a = 99999999999; }",
     "0:31: Integer out of range.\n"},
    {"LowercaseGroup", "message A { optional group result = 1 {} }",
     "0:27: Group names must start with a capital letter.\n"},
    {"MissingGroupBody", "message A { optional group G = 1; }",
     "0:32: Missing group body.\n"},
    {"MissingTypeName", "message A { optional . = 1; }",
     "0:23: Expected type name.\n"},
    {"MissingTypeNamePart", "message A { optional a. = 1; }",
     "0:24: Expected identifier.\n"},
    {"BuiltInTypeAsMethodInput", "service S { rpc M(int32) returns (B); }",
     "0:18: Expected message type.\n"},
    {"MissingMethodName", "service S { rpc (A) returns (B); }",
     "0:16: Expected method name.\n"},
    {"MissingReturns", "service S { rpc M(A) (B); }",
     "0:21: Expected \"returns\".\n"},
    {"ImportWithoutString", "import foo;",
     "0:7: Expected a string naming the file to import.\n"},
    {"PackageWithoutName", "package ;", "0:8: Expected identifier.\n"},
    {"SecondPackage", "package a; package b;",
     "0:11: Multiple package definitions.\n"},
    {"MissingEnumName", "enum { }", "0:5: Expected enum name.\n"},
    {"MissingEnumConstantName", "enum E { = 1; }",
     "0:9: Expected enum constant name.\n"},
    {"MissingEnumValue", "enum E { A; }",
     "0:10: Missing numeric value for enum constant.\n"},
    {"EnumValueNotInteger", "enum E { A = B; }", "0:13: Expected integer.\n"},
    {"MostNegativeEnumValue", "enum E { A = -2147483648; }",
     "0:14: Integer out of range.\n"},
    {"MissingServiceName", "service { }", "0:8: Expected service name.\n"},
    {"ExtensionsWithoutNumber", "message A { extensions to 5; }",
     "0:23: Expected field number range.\n"},
    {"ExtensionsBadEnd", "message A { extensions 1 to x; }",
     "0:28: Expected integer.\n"},
    {"SecondDefault",
     "message A { optional int32 a = 1 [default = 1, default = 2]; }",
     "0:47: Already set option \"default\".\n"},
    {"DefaultOnGroup", "message A { optional group G = 1 [default = 1] {} }",
     "0:44: Messages can't have default values.\n"},
    {"BadBoolDefault", "message A { optional bool b = 1 [default = 1]; }",
     "0:43: Expected \"true\" or \"false\".\n"},
    {"BadStringDefault", "message A { optional string s = 1 [default = x]; }",
     "0:45: Expected string.\n"},
    {"BadNumberDefault", "message A { optional double d = 1 [default = x]; }",
     "0:45: Expected number.\n"},
    {"BadIntegerDefault", "message A { optional int64 i = 1 [default = 1.5]; }",
     "0:44: Expected integer.\n"},
    {"BadEnumDefault", "message A { optional E e = 1 [default = 1]; }",
     "0:40: Expected identifier.\n"},
    {"UnsignedNegativeDefault",
     "message A { optional uint32 u = 1 [default = -1]; }",
     "0:46: Unsigned field can't have negative default value.\n"},
    {"Int32DefaultTooLarge",
     "message A { optional int32 a = 1 [default = 2147483648]; }",
     "0:44: Integer out of range.\n"},
    {"Int32DefaultTooNegative",
     "message A { optional sfixed32 a = 1 [default = -2147483649]; }",
     "0:48: Integer out of range.\n"},
    {"Uint64DefaultTooLarge",
     "message A { optional fixed64 a = 1 [default = 18446744073709551616]; }",
     "0:46: Integer out of range.\n"},
    {"DoubleDefaultHugeInteger",
     "message A { optional double d = 1 [default = 18446744073709551616]; }",
     "0:45: Integer out of range.\n"},
    {"UnclosedFieldOptions", "message A { optional int32 a = 1 [default = 1; }",
     "0:45: Expected \"]\".\n"},
    {"OptionSetTwice",
     "option java_package = \"a\"; option java_package = \"b\";",
     "0:34: Option \"java_package\" was already set.\n"},
    {"UnknownFileOption", "option foo = 1;", "0:7: Unknown option: foo\n"},
    {"UnknownFieldOption", "message A { optional int32 a = 1 [foo = 1]; }",
     "0:34: Unknown option: foo\n"},
    {"OptionsWithoutFields", "enum E { option x = 1; A = 1; }",
     "0:16: Unknown option: x\n"},
    {"MethodOptionInBlock",
     "service S { rpc M(A) returns (B) { option x = 1; } }",
     "0:42: Unknown option: x\n"},
    {"OptionWithoutName", "option = 1;", "0:7: Expected option name.\n"},
    {"UnknownEnumOptionValue", "option optimize_for = FAST;",
     "0:22: Enum type \"zentara.kelvane.FileOptions.OptimizeMode\" has no "
     "value named \"FAST\".\n"},
    {"EnumOptionNotIdentifier",
     "message A { optional string s = 1 [ctype = 1]; }",
     "0:43: Expected enum value.\n"},
    {"AtomicOptionWithSubField", "option java_package.x = 1;",
     "0:19: Option \"java_package\" is an atomic type, not a message.\n"},
    {"BoolOptionNotBool", "message A { option message_set_wire_format = 1; }",
     "0:45: Expected \"true\" or \"false\".\n"},
    {"StringOptionNotString", "option java_package = 1;",
     "0:22: Expected string.\n"},
    {"OptionWithoutEquals", "option java_package \"a\";",
     "0:20: Expected \"=\".\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParserErrorTest,
                         ::testing::ValuesIn(kErrorCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                           // Gives names such as
                           // Cases/ParserErrorTest.ReportsAtTokenAndFails/MissingLabel in place of
                           // a running number, so a single case can be picked with a filter.
                           return std::string(info.param.name);
                         });

TEST_F(ParserTest, UnknownSyntaxEndsTheParseAndIsKept) {
  // The second line is a correct message, so its absence from `file_` shows that parsing stopped
  // at the syntax statement and did not recover at the next one.
  EXPECT_FALSE(Parse("syntax = \"drune3\";\nmessage A {}"));
  // The refused identifier can still be read afterwards, which lets a caller tell an unknown
  // syntax from an ordinary error.
  EXPECT_EQ(parser_.GetSyntaxIndentifier(), "drune3");
  EXPECT_EQ(file_.message_type_size(), 0);
}

TEST_F(ParserTest, SyntaxStatementRequiredOnlyWhenAsked) {
  EXPECT_TRUE(Parse("message A {}"));
  // This source has no syntax statement, so the fallback value is returned.
  EXPECT_EQ(parser_.GetSyntaxIndentifier(), "drune2");

  parser_.SetRequireSyntaxIdentifier(true);
  EXPECT_FALSE(Parse("message B {}"));
  EXPECT_EQ(errors_.text,
            "0:0: File must begin with 'syntax = \"drune2\";'.\n");
  // The one message is A from the first parse. B was not added, because a missing syntax statement
  // ends the parse before any other statement is read.
  EXPECT_EQ(file_.message_type_size(), 1);

  errors_.text.clear();
  EXPECT_TRUE(Parse("syntax = \"drune2\"; message C {}"));
  EXPECT_EQ(errors_.text, "");
  EXPECT_EQ(parser_.GetSyntaxIndentifier(), "drune2");
  // Index 1, since A is still at 0 and the failed parse added nothing between them.
  EXPECT_EQ(file_.message_type(1).name(), "C");
}

TEST_F(ParserTest, ErrorsWithoutCollectorStillFailAndDoNotCarryOver) {
  // A parser of its own that is given no collector, unlike the fixture's, which is connected to
  // one in Parse.
  Parser parser;
  const std::string bad = "message A { int32 x = 1; }";
  io::ArrayInputStream bad_stream(bad.data(), static_cast<int>(bad.size()));
  // The tokenizer does get a collector, but the bad source is wrong only in its grammar, so
  // nothing is written to `errors_` here.
  io::Tokenizer bad_tokenizer(&bad_stream, &errors_);
  EXPECT_FALSE(parser.Parse(&bad_tokenizer, &file_));

  const std::string good = "message B {}";
  io::ArrayInputStream good_stream(good.data(), static_cast<int>(good.size()));
  io::Tokenizer good_tokenizer(&good_stream, &errors_);
  // Succeeds only if the failure of the previous Parse is forgotten when a new one starts.
  EXPECT_TRUE(parser.Parse(&good_tokenizer, &file_));
  EXPECT_EQ(errors_.text, "");
}

// Lexical errors go to the collector from the tokenizer itself; the tokens
// around them still parse.
TEST_F(ParserTest, ControlBytesAreReportedByTheTokenizer) {
  // Parse returns true although an error was collected: its result covers only the errors that the
  // parser itself found. The three bytes form one run and give a single report at the start of the
  // run.
  EXPECT_TRUE(Parse("\x01\x02\xc3 message A {}"));
  EXPECT_EQ(errors_.text,
            "0:0: Invalid control characters encountered in text.\n");
  ASSERT_EQ(file_.message_type_size(), 1);
  EXPECT_EQ(file_.message_type(0).name(), "A");
}

TEST_F(ParserTest, RecoveryKeepsLaterStatementsAndPartialEntries) {
  // Five statements in A, three of them bad. A missing label is reported but reading goes on, so x
  // is complete. The second field fails at its name and is skipped up to its ";". "foo" is taken
  // as a type, fails at "{", and the skip passes the whole block; the ";" after it is an empty
  // statement and adds no entry. The extra "}" is reported at top level, and B is still read.
  EXPECT_FALSE(
      Parse("message A {\n"
            "  int32 x = 1;\n"
            "  optional int32 = 2;\n"
            "  optional int32 y = 3;\n"
            "  foo { bar { } baz } ;\n"
            "  optional int32 z = 4;\n"
            "}\n"
            "} message B {}"));
  ASSERT_EQ(file_.message_type_size(), 2);
  const DescriptorDrune& a = file_.message_type(0);
  // Partly filled entries of failed statements stay.
  ASSERT_EQ(a.field_size(), 5);
  EXPECT_EQ(a.field(0).name(), "x");
  EXPECT_EQ(a.field(0).label(), FieldDescriptorDrune::LABEL_OPTIONAL);
  // Checked besides the value, because an enum field that was never set can read as the same
  // value.
  EXPECT_TRUE(a.field(0).has_label());
  EXPECT_FALSE(a.field(1).has_name());
  EXPECT_EQ(a.field(2).name(), "y");
  // Entry 3 belongs to the "foo" statement, which is why z comes at 4.
  EXPECT_EQ(a.field(4).name(), "z");
  EXPECT_EQ(file_.message_type(1).name(), "B");
}

// A nested block closed just before its enclosing block must not carry the
// skip past the enclosing "}".
TEST_F(ParserTest, SkippingNestedBlocksStopsAtTheEnclosingBlock) {
  // The skip meets "{" at columns 16 and 18 and their closing braces at 20 and 22, where it has to
  // stop. The "}" at 24 is then left to close A. One brace too many would swallow it, and B would
  // be read as part of A.
  EXPECT_FALSE(Parse("message A { foo { { } } }\nmessage B {}"));
  EXPECT_EQ(errors_.text,
            "0:12: Expected \"required\", \"optional\", or \"repeated\".\n"
            "0:16: Expected field name.\n");
  ASSERT_EQ(file_.message_type_size(), 2);
  EXPECT_EQ(file_.message_type(1).name(), "B");
}

TEST_F(ParserTest, DeepNestingIsReportedOnceAndDoesNotExhaustTheStack) {
  // Groups open message bodies by a different rule than nested messages, so both ways down are
  // tried.
  for (const char* keyword : {"message M", "optional group G = 1"}) {
    SCOPED_TRACE(keyword);
    const int kLevels = 100000;
    std::string source = "message Top {";
    for (int i = 0; i < kLevels; ++i) source += std::string(keyword) + " {";
    // One closing brace more than there are levels in the loop, for the body of Top.
    source += std::string(kLevels + 1, '}');
    source += " message Last {}";
    errors_.text.clear();
    file_.Clear();

    EXPECT_FALSE(Parse(source));
    const std::string::size_type error_end = errors_.text.find('\n');
    ASSERT_NE(error_end, std::string::npos);
    // Nothing may follow the first line: the levels that are open when the limit is hit must not
    // report errors of their own as they return.
    EXPECT_EQ(errors_.text.substr(error_end + 1), "");
    EXPECT_NE(errors_.text.find(
                  ": Messages are nested too deeply (more than 64 levels)."),
              std::string::npos)
        << errors_.text;
    // Only Top and Last are declared at file level, the rest lies inside Top. Finding Last at
    // index 1 shows that the skip matched all the remaining braces and ended exactly where Top
    // does.
    ASSERT_EQ(file_.message_type_size(), 2);
    EXPECT_EQ(file_.message_type(1).name(), "Last");
  }
}

// Messages, or groups inside a top-level message, nested `levels` deep.
TEST_F(ParserTest, SixtyFourLevelsOfMessagesAreAllowed) {
  struct Case {
    const char* keyword;
    int levels;
    bool ok;
  };
  // The limit is tested from both sides: 64 levels pass and 65 fail, for messages and for groups
  // alike.
  const Case kCases[] = {
      {"message M", 63, true},
      {"message M", 64, true},
      {"message M", 65, false},
      {"optional group G = 1", 64, true},
      {"optional group G = 1", 65, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.keyword << " " << c.levels);
    std::string source = "message M {";
    // Starts at 1 because the outer message is the first level; 64 levels are that message and 63
    // bodies inside it. The repeated names and numbers do no harm, as the parser does not check
    // them.
    for (int i = 1; i < c.levels; ++i) source += std::string(c.keyword) + " {";
    source += std::string(c.levels, '}');
    errors_.text.clear();
    file_.Clear();
    EXPECT_EQ(c.ok, Parse(source)) << errors_.text;
    if (!c.ok) {
      // Only the text is searched for, since the column depends on how long the generated source
      // is.
      EXPECT_NE(errors_.text.find(
                    ": Messages are nested too deeply (more than 64 levels)."),
                std::string::npos)
          << errors_.text;
    }
  }
}

// -------------------------------------------------------------------
// What the statements declare.

TEST_F(ParserTest, TopLevelStatements) {
  // The lone ";" is an empty statement, and both quote styles are accepted for strings. The size
  // check below shows that the empty statement adds no import.
  ASSERT_TRUE(
      Parse("syntax = \"drune2\";\n"
            "import \"a/b.drune\"; ;\n"
            "import 'c.drune';\n"
            "package foo.bar_2;\n"
            "option java_package = \"com.foo\";\n"
            "option java_outer_classname = \"Outer\";\n"
            "option java_multiple_files = true;\n"
            "option optimize_for = SPEED;\n"
            "message M {}\n"
            "enum E { X = 1; }\n"
            "service S {}\n"
            "extend M { optional int32 e = 100; }\n"))
      << errors_.text;
  EXPECT_EQ(file_.dependency_size(), 2);
  EXPECT_EQ(file_.dependency(0), "a/b.drune");
  EXPECT_EQ(file_.dependency(1), "c.drune");
  EXPECT_EQ(file_.package(), "foo.bar_2");
  EXPECT_EQ(file_.options().java_package(), "com.foo");
  EXPECT_EQ(file_.options().java_outer_classname(), "Outer");
  EXPECT_TRUE(file_.options().has_java_multiple_files());
  EXPECT_TRUE(file_.options().java_multiple_files());
  EXPECT_EQ(file_.options().optimize_for(), FileOptions::SPEED);
  EXPECT_EQ(file_.message_type(0).name(), "M");
  EXPECT_EQ(file_.enum_type(0).name(), "E");
  EXPECT_EQ(file_.service(0).name(), "S");
  ASSERT_EQ(file_.extension_size(), 1);
  // Written as a plain "M" and kept so; it is not resolved to the message M of package foo.bar_2
  // declared in the same file.
  EXPECT_EQ(file_.extension(0).extendee(), "M");
  // The parser is not told a file name, so a caller has to set one itself, as the schema test
  // above does.
  EXPECT_FALSE(file_.has_name());
}

TEST_F(ParserTest, SecondPackageStatementAppends) {
  // The second statement is reported but still read, and its name is joined on without a dot:
  // "a.b" and "c" give "a.bc". The package name of a failed parse is therefore not to be relied
  // on.
  EXPECT_FALSE(Parse("package a.b; package c;"));
  EXPECT_EQ(file_.package(), "a.bc");
}

TEST_F(ParserTest, FieldsTakeLabelTypeAndOptions) {
  ASSERT_TRUE(
      Parse("message M {\n"
            "  required int32 a = 1;\n"
            "  repeated .foo.Bar b = 2 [ctype = STRING_PIECE,\n"
            "                           experimental_map_key = \"k\"];\n"
            "  optional Baz.Qux c = 0x10;\n"
            "  optional sint64 d = 4 [default = 7];\n"
            "}\n"))
      << errors_.text;
  const DescriptorDrune& m = file_.message_type(0);
  ASSERT_EQ(m.field_size(), 4);

  EXPECT_EQ(m.field(0).label(), FieldDescriptorDrune::LABEL_REQUIRED);
  EXPECT_EQ(m.field(0).type(), FieldDescriptorDrune::TYPE_INT32);
  EXPECT_FALSE(m.field(0).has_type_name());
  // The options message is created only when an option is given, so its presence tells whether
  // there were any.
  EXPECT_FALSE(m.field(0).has_options());

  EXPECT_EQ(m.field(1).label(), FieldDescriptorDrune::LABEL_REPEATED);
  // A named type may turn out to be a message or an enum, which cannot be known from the syntax,
  // so the kind stays unset until a pool resolves the name.
  EXPECT_FALSE(m.field(1).has_type());
  EXPECT_EQ(m.field(1).type_name(), ".foo.Bar");
  EXPECT_EQ(m.field(1).options().ctype(), FieldOptions::STRING_PIECE);
  EXPECT_EQ(m.field(1).options().experimental_map_key(), "k");

  EXPECT_EQ(m.field(2).type_name(), "Baz.Qux");
  // Field numbers may be written in hex: 0x10 is 16.
  EXPECT_EQ(m.field(2).number(), 16);
  EXPECT_FALSE(m.field(2).has_extendee());
  EXPECT_FALSE(m.field(2).has_default_value());

  EXPECT_EQ(m.field(3).type(), FieldDescriptorDrune::TYPE_SINT64);
  // Defaults are kept as text for all types, here "7" for a sint64.
  EXPECT_EQ(m.field(3).default_value(), "7");
}

TEST_F(ParserTest, BuiltInTypeKeywords) {
  // Order matters here: the fields are generated from this table in turn and compared by index
  // further down.
  const struct {
    const char* keyword;
    FieldDescriptorDrune::Type type;
  } kTypes[] = {
      {"double", FieldDescriptorDrune::TYPE_DOUBLE},
      {"float", FieldDescriptorDrune::TYPE_FLOAT},
      {"int64", FieldDescriptorDrune::TYPE_INT64},
      {"uint64", FieldDescriptorDrune::TYPE_UINT64},
      {"int32", FieldDescriptorDrune::TYPE_INT32},
      {"fixed64", FieldDescriptorDrune::TYPE_FIXED64},
      {"fixed32", FieldDescriptorDrune::TYPE_FIXED32},
      {"bool", FieldDescriptorDrune::TYPE_BOOL},
      {"string", FieldDescriptorDrune::TYPE_STRING},
      {"bytes", FieldDescriptorDrune::TYPE_BYTES},
      {"uint32", FieldDescriptorDrune::TYPE_UINT32},
      {"sfixed32", FieldDescriptorDrune::TYPE_SFIXED32},
      {"sfixed64", FieldDescriptorDrune::TYPE_SFIXED64},
      {"sint32", FieldDescriptorDrune::TYPE_SINT32},
      {"sint64", FieldDescriptorDrune::TYPE_SINT64},
  };
  std::string source = "message M {";
  for (const auto& entry : kTypes) {
    // All fields share one name and one number, which the parser accepts because only a pool
    // checks for duplicates.
    source += std::string(" optional ") + entry.keyword + " f = 1;";
  }
  source += " optional message m = 1; optional enum e = 1; }";
  ASSERT_TRUE(Parse(source)) << errors_.text;
  const DescriptorDrune& m = file_.message_type(0);
  const int kCount = sizeof(kTypes) / sizeof(kTypes[0]);
  // The two extra fields are the ones typed "message" and "enum" at the end of the source.
  ASSERT_EQ(m.field_size(), kCount + 2);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(m.field(i).type(), kTypes[i].type) << kTypes[i].keyword;
    EXPECT_FALSE(m.field(i).has_type_name()) << kTypes[i].keyword;
  }
  // The two kinds without a keyword are user-defined type names.
  EXPECT_EQ(m.field(kCount).type_name(), "message");
  EXPECT_FALSE(m.field(kCount).has_type());
  EXPECT_EQ(m.field(kCount + 1).type_name(), "enum");
}

struct DefaultCase {
  const char* type;
  const char* written;
  // The text expected in the field, which may differ from what was written: "-0x10" is stored as
  // "-16".
  const char* stored;
  // Searched for within the collected errors, so it is given without a position.
  const char* error;  // empty when none
};

class DefaultValueTest : public ParserTest {
 protected:
  // Parses, for each case, a field of its type with the default written as
  // given, and wants the stored text and the error (none when empty).
  void ExpectDefaults(const std::vector<DefaultCase>& cases) {
    for (const DefaultCase& c : cases) {
      SCOPED_TRACE(std::string(c.type) + " " + c.written);
      errors_.text.clear();
      // Without this the message of the first case would stay at index 0 and be checked again for
      // all later ones.
      file_.Clear();
      const bool ok = Parse(std::string("message M { optional ") + c.type +
                            " f = 1 [default = " + c.written + "]; }");
      // An empty expected error can be found in any text, so for an accepted default it is this
      // check of the result that shows the parser reported nothing.
      EXPECT_EQ(ok, c.error[0] == '\0');
      EXPECT_NE(errors_.text.find(c.error), std::string::npos) << errors_.text;
      // The field is there even after a refused default, because it is added before its options
      // are read. The assertion guards the access by index on the next line.
      ASSERT_EQ(file_.message_type(0).field_size(), 1);
      EXPECT_EQ(file_.message_type(0).field(0).default_value(), c.stored);
    }
  }
};

TEST_F(DefaultValueTest, DefaultsAreStoredAsText) {
  // Integers are rewritten in decimal, so octal 017 becomes 15. A negative magnitude may be one
  // larger than the positive limit, which admits -2147483648. A negative unsigned default is
  // reported and stored without its sign. Strings are stored with their escapes already replaced,
  // while bytes are escaped again, a zero byte as \000, because arbitrary bytes do not fit into a
  // text field. For a type name such as Color the default is an identifier, kept as written.
  ExpectDefaults({
      {"int32", "-0x10", "-16", ""},
      {"int32", "017", "15", ""},
      {"int32", "-2147483648", "-2147483648", ""},
      {"sint32", "2147483647", "2147483647", ""},
      {"int64", "-9223372036854775808", "-9223372036854775808", ""},
      {"sfixed64", "9223372036854775808", "0", "Integer out of range."},
      {"uint32", "4294967295", "4294967295", ""},
      {"fixed32", "4294967296", "0", "Integer out of range."},
      {"uint32", "-1", "1",
       "Unsigned field can't have negative default value."},
      {"uint64", "18446744073709551615", "18446744073709551615", ""},
      {"double", "-1.5", "-1.5", ""},
      {"float", "10", "10", ""},
      {"double", "1e10", "10000000000", ""},
      {"double", "0x10", "16", ""},
      {"bool", "true", "true", ""},
      {"bool", "false", "false", ""},
      {"string", "\"a\\nb\"", "a\nb", ""},
      {"bytes", "\"a\\nb\\0\"", "a\\nb\\000", ""},
      {"Color", "RED", "RED", ""},
  });
}

// Every integer type at each end of its range, in decimal, hex and octal:
// the last value inside is stored, the first one outside refused.
TEST_F(DefaultValueTest, IntegerDefaultsAtTheEdgesOfTheirRange) {
  // One group of types with a common range. `inside` pairs the written form with the stored one;
  // `outside` needs only the written form, as what is stored follows from its sign.
  struct Edge {
    std::vector<const char*> types;
    std::vector<std::pair<const char*, const char*>> inside;
    std::vector<const char*> outside;
  };
  // Hex is read as a number and not as a bit pattern: 0x80000000 is 2147483648 and so too large
  // for int32, while -0x80000000 is its lowest value. Octal 017777777777 is 2147483647, and
  // 020000000000 is one more. The last group goes past 64 bits, so there the overflow has to be
  // noticed while the digits are being read.
  const Edge kEdges[] = {
      {{"int32", "sint32", "sfixed32"},
       {{"2147483647", "2147483647"},
        {"-2147483648", "-2147483648"},
        {"0x7fffffff", "2147483647"},
        {"-0x80000000", "-2147483648"},
        {"017777777777", "2147483647"}},
       {"2147483648", "-2147483649", "0x80000000", "-0x80000001",
        "020000000000"}},
      {{"int64", "sint64", "sfixed64"},
       {{"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"0x7fffffffffffffff", "9223372036854775807"}},
       {"9223372036854775808", "-9223372036854775809", "0x8000000000000000"}},
      {{"uint32", "fixed32"},
       {{"4294967295", "4294967295"}, {"0xffffffff", "4294967295"}},
       {"4294967296", "0x100000000"}},
      {{"uint64", "fixed64"},
       {{"18446744073709551615", "18446744073709551615"},
        {"0xffffffffffffffff", "18446744073709551615"}},
       {"18446744073709551616", "0x10000000000000000"}},
  };
  // Each type is combined with each value of its group, which makes 64 cases: 30, 18, 8 and 8. The
  // entries hold bare pointers, which stay valid because all of them point to string literals.
  std::vector<DefaultCase> cases;
  for (const Edge& edge : kEdges) {
    for (const char* type : edge.types) {
      for (const auto& value : edge.inside) {
        cases.push_back({type, value.first, value.second, ""});
      }
      // A refused default leaves its sign and a zero.
      for (const char* value : edge.outside) {
        cases.push_back({type, value, value[0] == '-' ? "-0" : "0",
                         "Integer out of range."});
      }
    }
  }
  ExpectDefaults(cases);
}

TEST_F(ParserTest, GroupsBecomeNestedTypes) {
  // A group declares a field and a nested type at once. The type keeps the name as written and the
  // field gets it in lower case throughout, so "MixedCase" gives the field "mixedcase".
  ASSERT_TRUE(
      Parse("message M {\n"
            "  optional group Result = 1 { optional int32 x = 2; }\n"
            "  repeated group MixedCase = 3 {}\n"
            "}\n"))
      << errors_.text;
  const DescriptorDrune& m = file_.message_type(0);
  ASSERT_EQ(m.field_size(), 2);
  EXPECT_EQ(m.field(0).name(), "result");
  EXPECT_EQ(m.field(0).type(), FieldDescriptorDrune::TYPE_GROUP);
  EXPECT_EQ(m.field(0).type_name(), "Result");
  EXPECT_EQ(m.field(0).number(), 1);
  EXPECT_EQ(m.field(1).name(), "mixedcase");
  EXPECT_EQ(m.field(1).type_name(), "MixedCase");
  ASSERT_EQ(m.nested_type_size(), 2);
  EXPECT_EQ(m.nested_type(0).name(), "Result");
  // The body of the group fills the nested type, so x is a field of Result and M itself has just
  // the two group fields.
  ASSERT_EQ(m.nested_type(0).field_size(), 1);
  EXPECT_EQ(m.nested_type(0).field(0).name(), "x");
  EXPECT_EQ(m.nested_type(1).name(), "MixedCase");
}

TEST_F(ParserTest, LowercaseGroupStillBuildsItsType) {
  // The capital letter is demanded but parsing goes on without it, so field and type both end up
  // as "result".
  EXPECT_FALSE(Parse("message M { optional group result = 1 {} }"));
  const DescriptorDrune& m = file_.message_type(0);
  ASSERT_EQ(m.nested_type_size(), 1);
  EXPECT_EQ(m.nested_type(0).name(), "result");
  EXPECT_EQ(m.field(0).type_name(), "result");
}

TEST_F(ParserTest, ExtensionRangesAreStoredWithExclusiveEnds) {
  // A range covers start up to but not including end. A single number 5 becomes 5 to 6, and "7 to
  // 0x9" becomes 7 to 10. "max" stands for 536870911, the largest field number, so its end is
  // 536870912. Each part of a comma-separated list adds a range of its own.
  ASSERT_TRUE(
      Parse("message M { extensions 100 to max; extensions 5, 7 to 0x9; }"))
      << errors_.text;
  const DescriptorDrune& m = file_.message_type(0);
  ASSERT_EQ(m.extension_range_size(), 3);
  EXPECT_EQ(m.extension_range(0).start(), 100);
  EXPECT_EQ(m.extension_range(0).end(), 536870912);
  EXPECT_EQ(m.extension_range(1).start(), 5);
  EXPECT_EQ(m.extension_range(1).end(), 6);
  EXPECT_EQ(m.extension_range(2).start(), 7);
  EXPECT_EQ(m.extension_range(2).end(), 10);
}

// The largest integer the parser accepts has no exclusive end in 32 bits;
// the end wraps instead of overflowing, and the pool refuses the range.
TEST_F(ParserTest, LargestExtensionEndWrapsAndIsRefusedByThePool) {
  ASSERT_TRUE(Parse("message M { extensions 1 to 2147483647; }"));
  // 2147483647 plus one does not fit into an int and comes out as INT_MIN, which lies below the
  // start of 1.
  EXPECT_EQ(file_.message_type(0).extension_range(0).end(), INT_MIN);
  file_.set_name("wrap.drune");
  DescriptorPool pool;
  // Counts the pool's errors and drops their text. The override may be private, since the pool
  // calls it through the base class.
  class Silent : public PoolErrors {
    void AddError(const std::string&, const std::string&, const Message*,
                  ErrorLocation, const std::string&) override {
      ++count;
    }

   public:
    int count = 0;
  } pool_errors;
  EXPECT_EQ(pool.BuildFileCollectingErrors(file_, &pool_errors), nullptr);
  EXPECT_GT(pool_errors.count, 0);
}

TEST_F(ParserTest, ExtendBlocksShareTheirExtendee) {
  // The extendee is written once per block but stored in every extension of the block. A group
  // inside "extend" puts its type where the block stands, here at file level, so G comes before M
  // in the list of messages.
  ASSERT_TRUE(
      Parse("extend .a.Foo {\n"
            "  optional int32 x = 100;\n"
            "  repeated group G = 101 { optional int32 y = 1; }\n"
            "}\n"
            "message M { extend Foo { optional string z = 5; } }\n"))
      << errors_.text;
  ASSERT_EQ(file_.extension_size(), 2);
  EXPECT_EQ(file_.extension(0).extendee(), ".a.Foo");
  EXPECT_EQ(file_.extension(0).name(), "x");
  EXPECT_EQ(file_.extension(1).extendee(), ".a.Foo");
  EXPECT_EQ(file_.extension(1).name(), "g");
  ASSERT_EQ(file_.message_type_size(), 2);
  EXPECT_EQ(file_.message_type(0).name(), "G");
  const DescriptorDrune& m = file_.message_type(1);
  // The extension declared inside M extends Foo; it is listed among M's extensions and is not one
  // of its fields.
  EXPECT_EQ(m.field_size(), 0);
  ASSERT_EQ(m.extension_size(), 1);
  EXPECT_EQ(m.extension(0).extendee(), "Foo");
  EXPECT_EQ(m.extension(0).name(), "z");
}

TEST_F(ParserTest, EmptyExtendBlockStillDeclaresOneEntry) {
  // A block must hold at least one field. The entry, with its extendee, is added before that field
  // is read, so it remains when "}" is found instead. The brace still closes the block, and M is
  // read normally.
  EXPECT_FALSE(Parse("extend Foo {}\nmessage M {}"));
  EXPECT_EQ(file_.extension_size(), 1);
  EXPECT_EQ(file_.extension(0).extendee(), "Foo");
  EXPECT_EQ(file_.message_type_size(), 1);
}

TEST_F(ParserTest, EnumsTakeSignedValues) {
  // The lone ";" adds no value. The numbers cover a negative value and the largest one that fits
  // into 32 signed bits.
  ASSERT_TRUE(Parse("enum E { A = 1; ; B = -2; C = 2147483647; }"))
      << errors_.text;
  const EnumDescriptorDrune& e = file_.enum_type(0);
  ASSERT_EQ(e.value_size(), 3);
  EXPECT_EQ(e.value(0).name(), "A");
  EXPECT_EQ(e.value(0).number(), 1);
  EXPECT_EQ(e.value(1).number(), -2);
  EXPECT_EQ(e.value(2).number(), 2147483647);
  EXPECT_FALSE(e.has_options());
}

TEST_F(ParserTest, ServiceMethods) {
  // A method ends either with ";" or with a block for options. A block holding only an empty
  // statement sets nothing, so no options message is created for Put. Type names keep their
  // leading dot or their lack of one.
  ASSERT_TRUE(
      Parse("service S {\n"
            "  rpc Get(.a.Req) returns (b.Resp);\n"
            "  rpc Put(Req) returns (Resp) { ; }\n"
            "  ;\n"
            "}\n"))
      << errors_.text;
  const ServiceDescriptorDrune& s = file_.service(0);
  ASSERT_EQ(s.method_size(), 2);
  EXPECT_EQ(s.method(0).name(), "Get");
  EXPECT_EQ(s.method(0).input_type(), ".a.Req");
  EXPECT_EQ(s.method(0).output_type(), "b.Resp");
  EXPECT_EQ(s.method(1).name(), "Put");
  EXPECT_FALSE(s.method(1).has_options());
}

TEST_F(ParserTest, BuiltInTypeAsMethodInputIsStored) {
  // After the error the built-in name is taken as if it were a message name, and the rest of the
  // method is read, so the output type is there as well.
  EXPECT_FALSE(Parse("service S { rpc M(int32) returns (B); }"));
  EXPECT_EQ(file_.service(0).method(0).input_type(), "int32");
  EXPECT_EQ(file_.service(0).method(0).output_type(), "B");
}

TEST_F(ParserTest, MessageOptionsAndFieldOptions) {
  // Message options are statements of their own, field options stand in brackets. "default" shares
  // the brackets with them but is stored on the field itself, not in its options.
  ASSERT_TRUE(
      Parse("message M {\n"
            "  option message_set_wire_format = true;\n"
            "  optional string s = 1 [ctype = CORD, default = \"x\"];\n"
            "}\n"))
      << errors_.text;
  const DescriptorDrune& m = file_.message_type(0);
  EXPECT_TRUE(m.options().message_set_wire_format());
  EXPECT_TRUE(m.field(0).options().has_ctype());
  EXPECT_EQ(m.field(0).options().ctype(), FieldOptions::CORD);
  EXPECT_EQ(m.field(0).default_value(), "x");
}

// -------------------------------------------------------------------
// Source locations.

TEST_F(ParserTest, RecordsWhereElementsWereDeclared) {
  ASSERT_TRUE(
      Parse("package p;\n"
            "message M {\n"
            "  optional Foo f = 1 [default = BAR];\n"
            "  optional group G = 2 {}\n"
            "  extensions 10 to 20;\n"
            "}\n"
            "extend M { optional int32 e = 10; }\n"
            "enum E { V = 1; }\n"
            "service S { rpc R(M) returns (M); }\n"))
      << errors_.text;
  // These must be references into `file_`: the table is keyed by the address of a message, so a
  // copy with the same content would not be found.
  const DescriptorDrune& m = file_.message_type(0);
  const FieldDescriptorDrune& f = m.field(0);
  const MethodDescriptorDrune& r = file_.service(0).method(0);

  // Worked from the source above: in "  optional Foo f = 1 [default = BAR];" the type starts at
  // column 11, the name at 15, the number at 19 and the default's value at 32. A group's field and
  // its nested type both point to the group's name, a range to its first number, and the file to
  // its package name.
  const struct {
    const Message* element;
    PoolErrors::ErrorLocation location;
    int line;
    int column;
  } kExpected[] = {
      {&file_, PoolErrors::LOCATION_NAME, 0, 8},
      {&m, PoolErrors::LOCATION_NAME, 1, 8},
      {&f, PoolErrors::LOCATION_TYPE, 2, 11},
      {&f, PoolErrors::LOCATION_NAME, 2, 15},
      {&f, PoolErrors::LOCATION_NUMBER, 2, 19},
      {&f, PoolErrors::LOCATION_DEFAULT_VALUE, 2, 32},
      {&m.field(1), PoolErrors::LOCATION_NAME, 3, 17},
      {&m.nested_type(0), PoolErrors::LOCATION_NAME, 3, 17},
      {&m.extension_range(0), PoolErrors::LOCATION_NUMBER, 4, 13},
      {&file_.extension(0), PoolErrors::LOCATION_EXTENDEE, 6, 7},
      {&file_.enum_type(0), PoolErrors::LOCATION_NAME, 7, 5},
      {&file_.enum_type(0).value(0), PoolErrors::LOCATION_NAME, 7, 9},
      {&file_.service(0), PoolErrors::LOCATION_NAME, 8, 8},
      {&r, PoolErrors::LOCATION_NAME, 8, 16},
      {&r, PoolErrors::LOCATION_INPUT_TYPE, 8, 18},
      {&r, PoolErrors::LOCATION_OUTPUT_TYPE, 8, 30},
  };
  for (const auto& expected : kExpected) {
    SCOPED_TRACE(std::to_string(expected.line) + ":" +
                 std::to_string(expected.column));
    int line, column;
    ASSERT_TRUE(
        locations_.Find(expected.element, expected.location, &line, &column));
    EXPECT_EQ(line, expected.line);
    EXPECT_EQ(column, expected.column);
  }

  // Set to values that a failed search must overwrite. An ordinary field has no extendee, so
  // nothing was recorded for that part of f.
  int line = 5, column = 5;
  EXPECT_FALSE(
      locations_.Find(&f, PoolErrors::LOCATION_EXTENDEE, &line, &column));
  EXPECT_EQ(line, -1);
  EXPECT_EQ(column, 0);
}

TEST_F(ParserTest, RecordsWhereEachImportStatementBegins) {
  // Imports among other statements, indented, named twice, spread over
  // lines, and one without its name (which still enters the list).
  EXPECT_FALSE(
      Parse("import \"a.drune\";\n"
            "message M {}\n"
            "  import \"b.drune\"; import \"a.drune\";\n"
            "import\n"
            "  \"c.drune\";\n"
            "import ;\n"));
  // The import without a string takes index 4, so the indexes used for positions keep matching the
  // dependency list. The repeated "a.drune" is not merged with the first one either.
  ASSERT_EQ(file_.dependency_size(), 5);
  const struct {
    int index;
    int line;
    int column;
  } kExpected[] = {{0, 0, 0}, {1, 2, 2}, {2, 2, 20}, {3, 3, 0}, {4, 5, 0}};
  for (const auto& expected : kExpected) {
    SCOPED_TRACE(expected.index);
    int line, column;
    ASSERT_TRUE(locations_.FindImport(&file_, expected.index, &line, &column));
    EXPECT_EQ(line, expected.line);
    EXPECT_EQ(column, expected.column);
  }
  int line = 5, column = 5;
  // Index 5 is one past the last import.
  EXPECT_FALSE(locations_.FindImport(&file_, 5, &line, &column));
  EXPECT_EQ(line, -1);
  EXPECT_EQ(column, 0);
  // Another file's imports are its own.
  FileDescriptorDrune other;
  // Index 0 exists for `file_` only; the address of the file is part of the key.
  EXPECT_FALSE(locations_.FindImport(&other, 0, &line, &column));
}

TEST(SourceLocationTableTest, AddOverwritesCopiesAreIndependentClearEmpties) {
  // Left empty, as they serve only as keys: the table tells them apart by address.
  FieldDescriptorDrune a, b;
  SourceLocationTable table;
  table.Add(&a, PoolErrors::LOCATION_NAME, 1, 2);
  // Same element and same part as the line before, so 3 and 4 replace 1 and 2.
  table.Add(&a, PoolErrors::LOCATION_NAME, 3, 4);
  table.Add(&b, PoolErrors::LOCATION_NAME, 5, 6);
  FileDescriptorDrune file;
  table.AddImport(&file, 0, 7, 8);
  table.AddImport(&file, 0, 9, 10);

  // Both kinds of copy are made before the original is cleared, so the loop below fails if they
  // share any entries with it.
  SourceLocationTable copy(table);
  SourceLocationTable assigned;
  assigned = table;
  table.Clear();

  int line, column;
  EXPECT_FALSE(table.Find(&a, PoolErrors::LOCATION_NAME, &line, &column));
  EXPECT_FALSE(table.FindImport(&file, 0, &line, &column));
  for (const SourceLocationTable* kept : {&copy, &assigned}) {
    ASSERT_TRUE(kept->FindImport(&file, 0, &line, &column));
    EXPECT_EQ(line, 9);
    EXPECT_EQ(column, 10);
    EXPECT_FALSE(kept->FindImport(&file, 1, &line, &column));
    ASSERT_TRUE(kept->Find(&a, PoolErrors::LOCATION_NAME, &line, &column));
    EXPECT_EQ(line, 3);
    EXPECT_EQ(column, 4);
    ASSERT_TRUE(kept->Find(&b, PoolErrors::LOCATION_NAME, &line, &column));
    EXPECT_EQ(line, 5);
    EXPECT_EQ(column, 6);
    // The name of `a` was recorded but not its type; the two are separate entries.
    EXPECT_FALSE(kept->Find(&a, PoolErrors::LOCATION_TYPE, &line, &column));
  }
}

}  // namespace
}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara
