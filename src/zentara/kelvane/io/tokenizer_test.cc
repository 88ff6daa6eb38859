/*
 * Runs a tokenizer over small in-memory inputs and compares what it reports with tables of
 * expected tokens and errors. A table row goes through ExpectTokens(), which calls Tokenize() once
 * per entry of kBlockSizes; actual and expected tokens both become strings through Describe(), so
 * one matcher compares whole sequences. Further tests drive a Tokenizer by hand to check the end
 * of input, the bytes given back to the stream and empty blocks. The static Parse helpers are
 * called directly, inside a ScopedLogCapture that replaces the process's log handler for its
 * lifetime and keeps its records in one shared list.
 */
#include "zentara/kelvane/io/tokenizer.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {
namespace io {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Records each error as "line:column: message".
class RecordingErrorCollector : public ErrorCollector {
 public:
  void AddError(int line, int column, const std::string& message) override {
    // Errors keep the order in which they were reported, not the order of their positions: an
    // unterminated block comment gives "1:2: ..." for the end of input first and "0:2: ..." for
    // its start second.
    errors.push_back(std::to_string(line) + ":" + std::to_string(column) +
                     ": " + message);
  }
  std::vector<std::string> errors;
};

// Collects the log records emitted while it exists, as "file: text".
class ScopedLogCapture {
 public:
  // Installs Record() and keeps the handler it displaces for the destructor to put back. The list
  // is emptied here because it outlives each capture; without that, records of an earlier capture
  // would show up in the next one.
  ScopedLogCapture() : previous_(SetLogHandler(&Record)) { records().clear(); }
  ~ScopedLogCapture() { SetLogHandler(previous_); }
  // Static because the log handler is a plain function with no object passed to it, so Record()
  // can reach the list only through the class. All captures therefore share one list, and a
  // capture nested in another would wipe the outer one's records.
  static std::vector<std::string>& records() {
    static std::vector<std::string> records;
    return records;
  }

 private:
  static void Record(LogLevel level, const char* filename, int,
                     const std::string& message) {
    // The level is checked here, since it is not stored: a record at another level fails the
    // running test even if its text matches.
    EXPECT_EQ(LOGLEVEL_ERROR, level);
    records().push_back(std::string(filename) + ":" + message);
  }
  LogHandler* previous_;
};

const char* TypeName(Tokenizer::TokenType type) {
  // With no default label, a compiler that checks switches over enums can point out a token type
  // added later; the "?" below covers a value outside the enum.
  switch (type) {
    case Tokenizer::TOKEN_START:
      return "START";
    case Tokenizer::TOKEN_END:
      return "END";
    case Tokenizer::TOKEN_IDENTIFIER:
      return "IDENTIFIER";
    case Tokenizer::TOKEN_INTEGER:
      return "INTEGER";
    case Tokenizer::TOKEN_FLOAT:
      return "FLOAT";
    case Tokenizer::TOKEN_STRING:
      return "STRING";
    case Tokenizer::TOKEN_SYMBOL:
      return "SYMBOL";
  }
  return "?";
}

// "TYPE [text] line:column", so that a mismatch shows the whole token.
std::string Describe(Tokenizer::TokenType type, const std::string& text,
                     int line, int column) {
  return std::string(TypeName(type)) + " [" + text + "] " +
         std::to_string(line) + ":" + std::to_string(column);
}

struct Options {
  bool allow_f_after_float = false;
  Tokenizer::CommentStyle comment_style = Tokenizer::SLASH_COMMENT_STYLE;
};

// A const object may be left without an initializer here because every member of Options has a
// default; adding a member without one would stop this line from compiling. The defaults match
// those the tokenizer sets for itself.
const Options kDefault;
const Options kAllowF = {true, Tokenizer::SLASH_COMMENT_STYLE};
const Options kHash = {false, Tokenizer::HASH_COMMENT_STYLE};

struct Result {
  std::vector<std::string> tokens;  // Including the final END token.
  std::vector<std::string> errors;
};

// Tokenizes `input` to its end, reading it in blocks of `block_size` bytes
// (the whole input at once if block_size <= 0).
Result Tokenize(const std::string& input, int block_size,
                const Options& options = kDefault) {
  // The stream reads straight from the bytes of `input`, which the caller's string keeps alive.
  // The length is passed explicitly, so NUL bytes inside the input are part of it.
  ArrayInputStream stream(input.data(), static_cast<int>(input.size()),
                          block_size);
  // The stream and the collector are declared before the tokenizer so that they are destroyed
  // after it; its destructor still hands unread bytes back to the stream.
  RecordingErrorCollector errors;
  Tokenizer tokenizer(&stream, &errors);
  // Both settings must be in place before the first Next(), which may already meet a comment or a
  // number.
  tokenizer.set_allow_f_after_float(options.allow_f_after_float);
  tokenizer.set_comment_style(options.comment_style);

  // The bound on the number of tokens stops a tokenizer that never ends.
  Result result;
  // Declared outside the loop because the condition of a do-while cannot see names from its body.
  bool more;
  do {
    // The token is recorded before `more` is tested, so the END token, for which Next() returns
    // false, is in the list too. A token other than END takes at least one character, so an input
    // of 3 bytes gives at most 4 tokens, far below the bound of 40.
    more = tokenizer.Next();
    const Tokenizer::Token& token = tokenizer.current();
    // The token is turned into a string at once, as current() returns a reference to an object
    // that the next call of Next() overwrites.
    result.tokens.push_back(
        Describe(token.type, token.text, token.line, token.column));
  } while (more && result.tokens.size() < 10 * input.size() + 10);
  result.errors = errors.errors;
  return result;
}

// Whole input, one byte per block, and blocks of 3 bytes: a token, comment or
// escape cut by a block boundary must come out the same.
const int kBlockSizes[] = {-1, 1, 3};

// One token as a table row. The text is a C string, so an expected token cannot contain a NUL
// byte; an input can.
struct Expected {
  Tokenizer::TokenType type;
  const char* text;
  int line;
  int column;
};

// One input with all it should produce. The input is a std::string so that a row can give its
// length and hold NUL bytes, as std::string("a\0\0b\0", 5) does. An empty error list is a demand
// that nothing be reported, not a missing check.
struct TokenCase {
  const char* name;
  std::string input;
  std::vector<Expected> tokens;  // Ending with the END token.
  std::vector<std::string> errors;
};

// Puts expected tokens through the same Describe() as the actual ones, so the two lists differ
// only where type, text, line or column differ.
std::vector<std::string> Descriptions(const std::vector<Expected>& tokens) {
  std::vector<std::string> result;
  for (const Expected& token : tokens) {
    result.push_back(
        Describe(token.type, token.text, token.line, token.column));
  }
  return result;
}

void ExpectTokens(const std::vector<TokenCase>& cases,
                  const Options& options = kDefault) {
  for (const TokenCase& test_case : cases) {
    for (int block_size : kBlockSizes) {
      // A failure in the loop would otherwise show the same source line for all rows and block
      // sizes; the trace names both.
      SCOPED_TRACE(std::string(test_case.name) + ", block size " +
                   std::to_string(block_size));
      Result result = Tokenize(test_case.input, block_size, options);
      // Both checks are EXPECT, not ASSERT, so a wrong token list does not hide the errors or the
      // rows that follow. The matcher wants the same length and order, which also catches surplus
      // tokens.
      EXPECT_THAT(result.tokens,
                  ElementsAreArray(Descriptions(test_case.tokens)));
      EXPECT_THAT(result.errors, ElementsAreArray(test_case.errors));
    }
  }
}

const Tokenizer::TokenType kEnd = Tokenizer::TOKEN_END;
const Tokenizer::TokenType kIdentifier = Tokenizer::TOKEN_IDENTIFIER;
const Tokenizer::TokenType kInteger = Tokenizer::TOKEN_INTEGER;
const Tokenizer::TokenType kFloat = Tokenizer::TOKEN_FLOAT;
const Tokenizer::TokenType kString = Tokenizer::TOKEN_STRING;
const Tokenizer::TokenType kSymbol = Tokenizer::TOKEN_SYMBOL;

TEST(TokenizerTest, WellFormedInput) {
  // Columns count bytes, except for tabs: the two-byte letter in "caf\xC3\xA9" moves the following
  // x to column 8. In the tab row, abc ends at 3 and the tab leads to 8; d ends at 9 and two tabs
  // lead to 16 and then 24. On its second line f ends at 9, eight blanks lead to 17 and the tab to
  // 24. A carriage return or vertical tab counts as one column, which puts c at 2:1.
  ExpectTokens({
      {"one of each kind",
       "foo 12 3.5 \"bar\" ;",
       {{kIdentifier, "foo", 0, 0},
        {kInteger, "12", 0, 4},
        {kFloat, "3.5", 0, 7},
        {kString, "\"bar\"", 0, 11},
        {kSymbol, ";", 0, 17},
        {kEnd, "", 0, 18}},
       {}},
      {"empty input", "", {{kEnd, "", 0, 0}}, {}},
      {"long tokens cross blocks",
       "abcdefghij_0123 9876543210 \"a longer string\"",
       {{kIdentifier, "abcdefghij_0123", 0, 0},
        {kInteger, "9876543210", 0, 16},
        {kString, "\"a longer string\"", 0, 27},
        {kEnd, "", 0, 44}},
       {}},
      {"symbols need no space",
       "a{b}=[1,-2];",
       {{kIdentifier, "a", 0, 0},
        {kSymbol, "{", 0, 1},
        {kIdentifier, "b", 0, 2},
        {kSymbol, "}", 0, 3},
        {kSymbol, "=", 0, 4},
        {kSymbol, "[", 0, 5},
        {kInteger, "1", 0, 6},
        {kSymbol, ",", 0, 7},
        {kSymbol, "-", 0, 8},
        {kInteger, "2", 0, 9},
        {kSymbol, "]", 0, 10},
        {kSymbol, ";", 0, 11},
        {kEnd, "", 0, 12}},
       {}},
      {"dot as a symbol",
       "foo.bar . x",
       {{kIdentifier, "foo", 0, 0},
        {kSymbol, ".", 0, 3},
        {kIdentifier, "bar", 0, 4},
        {kSymbol, ".", 0, 8},
        {kIdentifier, "x", 0, 10},
        {kEnd, "", 0, 11}},
       {}},
      {"lines and columns",
       "a\n  b\r\n\vc\n",
       {{kIdentifier, "a", 0, 0},
        {kIdentifier, "b", 1, 2},
        {kIdentifier, "c", 2, 1},
        {kEnd, "", 3, 0}},
       {}},
      {"tab stops",
       "abc\td\t\te\n\tf        \tg",
       {{kIdentifier, "abc", 0, 0},
        {kIdentifier, "d", 0, 8},
        {kIdentifier, "e", 0, 24},
        {kIdentifier, "f", 1, 8},
        {kIdentifier, "g", 1, 24},
        {kEnd, "", 1, 25}},
       {}},
      {"strings keep quotes and escapes as written",
       "'it\\'s' \"a\\\"b\\x41\\101\\n\" '\"' \"'\"",
       {{kString, "'it\\'s'", 0, 0},
        {kString, "\"a\\\"b\\x41\\101\\n\"", 0, 8},
        {kString, "'\"'", 0, 25},
        {kString, "\"'\"", 0, 29},
        {kEnd, "", 0, 32}},
       {}},
      {"high bytes inside a string",
       "\"caf\xC3\xA9\" x",
       {{kString, "\"caf\xC3\xA9\"", 0, 0},
        {kIdentifier, "x", 0, 8},
        {kEnd, "", 0, 9}},
       {}},
      {"numbers",
       "0 0x1F 0XaB 017 0.5 .5 5. 1e5 1E-3 2e+10 1.5e3",
       {{kInteger, "0", 0, 0},
        {kInteger, "0x1F", 0, 2},
        {kInteger, "0XaB", 0, 7},
        {kInteger, "017", 0, 12},
        {kFloat, "0.5", 0, 16},
        {kFloat, ".5", 0, 20},
        {kFloat, "5.", 0, 23},
        {kFloat, "1e5", 0, 26},
        {kFloat, "1E-3", 0, 30},
        {kFloat, "2e+10", 0, 35},
        {kFloat, "1.5e3", 0, 41},
        {kEnd, "", 0, 46}},
       {}},
      {"number after identifier with space",
       "a .5",
       {{kIdentifier, "a", 0, 0}, {kFloat, ".5", 0, 2}, {kEnd, "", 0, 4}},
       {}},
  });
  // The suffix belongs to decimal numbers: "0f" becomes a float, while in "0x1f" the f is a hex
  // digit and the token stays an integer. After the octal "017" the f is not taken, so it starts
  // an identifier at column 24 and the missing space is reported.
  ExpectTokens(
      {
          {"f suffix when allowed",
           "1.5f 2F 1e2f 0f 0x1f 017f",
           {{kFloat, "1.5f", 0, 0},
            {kFloat, "2F", 0, 5},
            {kFloat, "1e2f", 0, 8},
            {kFloat, "0f", 0, 13},
            {kInteger, "0x1f", 0, 16},
            {kInteger, "017", 0, 21},
            {kIdentifier, "f", 0, 24},
            {kEnd, "", 0, 25}},
           {"0:24: Need space between number and identifier."}},
      },
      kAllowF);
}

TEST(TokenizerTest, Comments) {
  ExpectTokens({
      {"slash comments",
       "a // line\nb /* block\n still */ c//",
       {{kIdentifier, "a", 0, 0},
        {kIdentifier, "b", 1, 0},
        {kIdentifier, "c", 2, 10},
        {kEnd, "", 2, 13}},
       {}},
      {"NUL byte inside a line comment",
       std::string("a // \0x\nb", 9),
       {{kIdentifier, "a", 0, 0}, {kIdentifier, "b", 1, 0}, {kEnd, "", 1, 1}},
       {}},
      {"slash alone is a symbol",
       "1/2 / x/",
       {{kInteger, "1", 0, 0},
        {kSymbol, "/", 0, 1},
        {kInteger, "2", 0, 2},
        {kSymbol, "/", 0, 4},
        {kIdentifier, "x", 0, 6},
        {kSymbol, "/", 0, 7},
        {kEnd, "", 0, 8}},
       {}},
      {"stars inside a block comment",
       "/** a * b **/x",
       {{kIdentifier, "x", 0, 13}, {kEnd, "", 0, 14}},
       {}},
      {"hash is a symbol with slash comments",
       "#a",
       {{kSymbol, "#", 0, 0}, {kIdentifier, "a", 0, 1}, {kEnd, "", 0, 2}},
       {}},
  });
  // With this style both slashes of "//" come out as symbols and the text after them is tokenized.
  // The last "#" is a comment with nothing in it, so the input ends at 2:1 without a token for it.
  ExpectTokens(
      {
          {"hash comments",
           "# x y\na // b\n#",
           {{kIdentifier, "a", 1, 0},
            {kSymbol, "/", 1, 2},
            {kSymbol, "/", 1, 3},
            {kIdentifier, "b", 1, 5},
            {kEnd, "", 2, 1}},
           {}},
          {"no block comments with hash comments",
           "/**/",
           {{kSymbol, "/", 0, 0},
            {kSymbol, "*", 0, 1},
            {kSymbol, "*", 0, 2},
            {kSymbol, "/", 0, 3},
            {kEnd, "", 0, 4}},
           {}},
      },
      kHash);
}

TEST(TokenizerTest, BadInputIsReportedAndTokenizingGoesOn) {
  ExpectTokens({
      {"control characters",
       "\x01\x02 a\x7f",
       {{kIdentifier, "a", 0, 3}, {kSymbol, "\x7f", 0, 4}, {kEnd, "", 0, 5}},
       {"0:0: Invalid control characters encountered in text."}},
      {"one report for a run of high bytes",
       "a \xC3\xA9\xFF b",
       {{kIdentifier, "a", 0, 0}, {kIdentifier, "b", 0, 6}, {kEnd, "", 0, 7}},
       {"0:2: Invalid control characters encountered in text."}},
      {"NUL bytes before the end",
       std::string("a\0\0b\0", 5),
       {{kIdentifier, "a", 0, 0}, {kIdentifier, "b", 0, 3}, {kEnd, "", 0, 5}},
       {"0:1: Invalid control characters encountered in text.",
        "0:4: Invalid control characters encountered in text."}},
      {"string cut by a line feed",
       "\"abc\nx 'y",
       {{kString, "\"abc", 0, 0},
        {kIdentifier, "x", 1, 0},
        {kString, "'y", 1, 2},
        {kEnd, "", 1, 4}},
       {"0:4: String literals cannot cross line boundaries.",
        "1:4: String literals cannot cross line boundaries."}},
      {"bad escapes",
       "\"a\\qb\" '\\x' \"\\xg\"",
       {{kString, "\"a\\qb\"", 0, 0},
        {kString, "'\\x'", 0, 7},
        {kString, "\"\\xg\"", 0, 12},
        {kEnd, "", 0, 17}},
       {"0:3: Invalid escape sequence in string literal.",
        "0:10: Expected hex digits for escape sequence.",
        "0:15: Expected hex digits for escape sequence."}},
      {"escaped delimiter does not end the string",
       "\"\\\"",
       {{kString, "\"\\\"", 0, 0}, {kEnd, "", 0, 3}},
       {"0:3: String literals cannot cross line boundaries."}},
      {"unterminated block comment",
       "a /* b\n c",
       {{kIdentifier, "a", 0, 0}, {kEnd, "", 1, 2}},
       {"1:2: End-of-file inside block comment.",
        "0:2:   Comment started here."}},
      {"nested block comment",
       "/* /* */ x",
       {{kIdentifier, "x", 0, 9}, {kEnd, "", 0, 10}},
       {"0:4: \"/*\" inside block comment.  Block comments cannot be "
        "nested."}},
      {"hex without digits",
       "0x 0Xg",
       {{kInteger, "0x", 0, 0},
        {kInteger, "0X", 0, 3},
        {kIdentifier, "g", 0, 5},
        {kEnd, "", 0, 6}},
       {"0:2: \"0x\" must be followed by hex digits.",
        "0:5: \"0x\" must be followed by hex digits.",
        "0:5: Need space between number and identifier."}},
      {"leading zero with 8 or 9",
       "019 0789",
       {{kInteger, "019", 0, 0}, {kInteger, "0789", 0, 4}, {kEnd, "", 0, 8}},
       {"0:2: Numbers starting with leading zero must be in octal.",
        "0:6: Numbers starting with leading zero must be in octal."}},
      {"exponent without digits",
       "1e 2E+;",
       {{kFloat, "1e", 0, 0},
        {kFloat, "2E+", 0, 3},
        {kSymbol, ";", 0, 6},
        {kEnd, "", 0, 7}},
       {"0:2: \"e\" must be followed by exponent.",
        "0:6: \"e\" must be followed by exponent."}},
      {"f suffix when not allowed",
       "1.5f 12abc",
       {{kFloat, "1.5", 0, 0},
        {kIdentifier, "f", 0, 3},
        {kInteger, "12", 0, 5},
        {kIdentifier, "abc", 0, 7},
        {kEnd, "", 0, 10}},
       {"0:3: Need space between number and identifier.",
        "0:7: Need space between number and identifier."}},
      {"second decimal point",
       "1.5.6 1e5.",
       {{kFloat, "1.5", 0, 0},
        {kFloat, ".6", 0, 3},
        {kFloat, "1e5", 0, 6},
        {kSymbol, ".", 0, 9},
        {kEnd, "", 0, 10}},
       {"0:3: Already saw decimal point or exponent; can't have another one.",
        "0:9: Already saw decimal point or exponent; can't have another "
        "one."}},
      {"point after hex or octal",
       "0x1.5 07.5",
       {{kInteger, "0x1", 0, 0},
        {kFloat, ".5", 0, 3},
        {kInteger, "07", 0, 6},
        {kFloat, ".5", 0, 8},
        {kEnd, "", 0, 10}},
       {"0:3: Hex and octal numbers must be integers.",
        "0:8: Hex and octal numbers must be integers."}},
      {"decimal point glued to an identifier",
       "a.5 b\t.5",
       {{kIdentifier, "a", 0, 0},
        {kFloat, ".5", 0, 1},
        {kIdentifier, "b", 0, 4},
        {kFloat, ".5", 0, 8},
        {kEnd, "", 0, 10}},
       {"0:1: Need space between identifier and decimal point."}},
      {"comment or garbage between identifier and decimal point",
       "a/**/.5 b\x01.5",
       {{kIdentifier, "a", 0, 0},
        {kFloat, ".5", 0, 5},
        {kIdentifier, "b", 0, 8},
        {kFloat, ".5", 0, 10},
        {kEnd, "", 0, 12}},
       {"0:9: Invalid control characters encountered in text."}},
  });
}

// Each character class ends exactly where it should: the characters just
// outside the letter, digit, octal and hex ranges, and the bytes around the
// printable ones.
TEST(TokenizerTest, CharacterClassesEndAtTheirEdges) {
  // In the first row @ and [ enclose the capitals, the backquote and { the small letters, / and :
  // the digits. In the second, g and G are the first letters past the hex digits. In the last,
  // 0x1f lies just below the blank and is an error, 0x7f counts as a symbol, and 0x80 is an error
  // again.
  ExpectTokens({
      {"letters and digits",
       "@Az[`az{/19:_",
       {{kSymbol, "@", 0, 0},
        {kIdentifier, "Az", 0, 1},
        {kSymbol, "[", 0, 3},
        {kSymbol, "`", 0, 4},
        {kIdentifier, "az", 0, 5},
        {kSymbol, "{", 0, 7},
        {kSymbol, "/", 0, 8},
        {kInteger, "19", 0, 9},
        {kSymbol, ":", 0, 11},
        {kIdentifier, "_", 0, 12},
        {kEnd, "", 0, 13}},
       {}},
      {"hex digits",
       "0x09afAF 0xag 0xAG",
       {{kInteger, "0x09afAF", 0, 0},
        {kInteger, "0xa", 0, 9},
        {kIdentifier, "g", 0, 12},
        {kInteger, "0xA", 0, 14},
        {kIdentifier, "G", 0, 17},
        {kEnd, "", 0, 18}},
       {"0:12: Need space between number and identifier.",
        "0:17: Need space between number and identifier."}},
      {"octal digits",
       "07 08",
       {{kInteger, "07", 0, 0}, {kInteger, "08", 0, 3}, {kEnd, "", 0, 5}},
       {"0:4: Numbers starting with leading zero must be in octal."}},
      {"printable bytes",
       " \x1f!~\x7f\x80",
       {{kSymbol, "!", 0, 2},
        {kSymbol, "~", 0, 3},
        {kSymbol, "\x7f", 0, 4},
        {kEnd, "", 0, 6}},
       {"0:1: Invalid control characters encountered in text.",
        "0:5: Invalid control characters encountered in text."}},
  });
}

// Before C++17, a static constexpr member bound to a reference also needs a definition outside its
// class; without one, this test may fail to link.
TEST(TokenizerTest, TabWidthIsExportedAsAnObject) {
  // EXPECT_EQ binds the constant to a reference, as any caller may.
  EXPECT_EQ(8, Tokenizer::kTabWidth);
}

TEST(TokenizerTest, EndIsRepeated) {
  ArrayInputStream stream("x", 1, -1);
  RecordingErrorCollector errors;
  Tokenizer tokenizer(&stream, &errors);
  EXPECT_EQ(Tokenizer::TOKEN_START, tokenizer.current().type);
  ASSERT_TRUE(tokenizer.Next());
  // The first round reaches the end, the second asks again after it; type, empty text and position
  // must be the same both times.
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(tokenizer.Next());
    EXPECT_EQ(Tokenizer::TOKEN_END, tokenizer.current().type);
    EXPECT_EQ("", tokenizer.current().text);
    EXPECT_EQ(0, tokenizer.current().line);
    EXPECT_EQ(1, tokenizer.current().column);
  }
  EXPECT_THAT(errors.errors, IsEmpty());
}

// The tokenizer reads one character past a token; what it has not consumed
// must go back to the stream, wherever the block boundaries fall.
TEST(TokenizerTest, DestructorReturnsUnreadInput) {
  const std::string input = "foo bar baz";
  for (int block_size : kBlockSizes) {
    SCOPED_TRACE(block_size);
    ArrayInputStream stream(input.data(), static_cast<int>(input.size()),
                            block_size);
    RecordingErrorCollector errors;
    {
      // The inner scope destroys the tokenizer before the stream is looked at, since the bytes are
      // given back by its destructor.
      Tokenizer tokenizer(&stream, &errors);
      ASSERT_TRUE(tokenizer.Next());
      EXPECT_EQ("foo", tokenizer.current().text);
    }
    // The three bytes of "foo" count as read whatever the blocks were. Read as one block, 11 bytes
    // were handed out and 8 must come back; in blocks of 3, looking past "foo" fetched a second
    // block, so 6 went out and 3 come back; in blocks of one byte, 4 went out and 1 comes back.
    EXPECT_EQ(3, stream.ByteCount());

    std::string rest;
    const void* data;
    int size;
    // Drains the stream to prove that the returned bytes come out again, once each and in order;
    // the count alone would not show that.
    while (stream.Next(&data, &size)) {
      rest.append(static_cast<const char*>(data), size);
    }
    EXPECT_EQ(" bar baz", rest);
  }
}

// Hands out the given blocks in turn, empty ones included.
class BlockListInputStream : public ZeroCopyInputStream {
 public:
  // Takes over the strings and leaves them unchanged, so the pointers handed out by Next() stay
  // valid as long as the stream.
  explicit BlockListInputStream(std::vector<std::string> blocks)
      : blocks_(std::move(blocks)) {}
  bool Next(const void** data, int* size) override {
    if (next_ == blocks_.size()) return false;
    *data = blocks_[next_].data();
    *size = static_cast<int>(blocks_[next_].size());
    ++next_;
    return true;
  }
  // A call fails the test, so whoever uses this stream must read to the end of input before the
  // tokenizer is destroyed; otherwise its destructor would have bytes to give back.
  void BackUp(int) override { ADD_FAILURE() << "nothing to back up"; }
  bool Skip(int) override { return false; }
  int64 ByteCount() const override { return 0; }

 private:
  std::vector<std::string> blocks_;
  size_t next_ = 0;
};

TEST(TokenizerTest, EmptyBlocksAreSkipped) {
  // Joined, the blocks read "abc 12". Empty blocks stand at the start, inside a token and between
  // two digits: a size of 0 must not pass for the end of input, nor may the saved first part of a
  // token be lost or doubled while skipping them. The integer starts at column 4, so empty blocks
  // do not move the column.
  BlockListInputStream stream({"", "ab", "", "", "c 1", "", "2"});
  RecordingErrorCollector errors;
  Tokenizer tokenizer(&stream, &errors);
  ASSERT_TRUE(tokenizer.Next());
  EXPECT_EQ("abc", tokenizer.current().text);
  ASSERT_TRUE(tokenizer.Next());
  EXPECT_EQ("12", tokenizer.current().text);
  EXPECT_EQ(4, tokenizer.current().column);
  EXPECT_FALSE(tokenizer.Next());
  EXPECT_THAT(errors.errors, IsEmpty());
}

TEST(TokenizerTest, DestructorAtEndLeavesStreamConsumed) {
  // Blocks of 2 bytes split the input into "a " and "b", so the end is reached after a short last
  // block.
  ArrayInputStream stream("a b", 3, 2);
  RecordingErrorCollector errors;
  {
    Tokenizer tokenizer(&stream, &errors);
    while (tokenizer.Next()) {
    }
  }
  // All 3 bytes stay consumed: at the end of input the destructor has nothing to return.
  EXPECT_EQ(3, stream.ByteCount());
}

TEST(TokenizerTest, ParseInteger) {
  const uint64 kMax32 = std::numeric_limits<uint32>::max();
  const uint64 kMax64 = std::numeric_limits<uint64>::max();
  // The rows with a low maximum probe the overflow check: "127" just fits 127, and "128" fails at
  // its last digit, as 12 * 10 + 8 exceeds it. For "9" with a maximum of 5 the first digit is
  // already too large, where computing 5 - 9 in unsigned arithmetic would wrap around. The largest
  // 64-bit value is tried in decimal, hex and octal, and in decimal and hex also the value one
  // above it.
  struct Case {
    const char* text;
    uint64 max_value;
    bool ok;
    uint64 value;
  } cases[] = {
      {"0", kMax64, true, 0},
      {"", kMax64, true, 0},
      {"123", kMax64, true, 123},
      {"0x1F", kMax64, true, 31},
      {"0Xff", kMax64, true, 255},
      {"017", kMax64, true, 15},
      {"127", 127, true, 127},
      {"128", 127, false, 0},
      {"9", 5, false, 0},
      {"4294967295", kMax32, true, kMax32},
      {"4294967296", kMax32, false, 0},
      {"4294967296", kMax64, true, UINT64_C(4294967296)},
      {"18446744073709551615", kMax64, true, kMax64},
      {"18446744073709551616", kMax64, false, 0},
      {"0xffffffffffffffff", kMax64, true, kMax64},
      {"0x10000000000000000", kMax64, false, 0},
      {"01777777777777777777777", kMax64, true, kMax64},
  };
  ScopedLogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Preset to a value that no row expects, so that a call which returns true without storing a
    // result is noticed, above all in the rows that expect 0.
    uint64 value = 12345;
    EXPECT_EQ(c.ok, Tokenizer::ParseInteger(c.text, c.max_value, &value));
    // After a failure the output is not checked; the 0 in those rows is just a filler.
    if (c.ok) {
      EXPECT_EQ(c.value, value);
    }
  }
  // Also shows that a value above the maximum is reported through the return value alone, with
  // nothing logged.
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST(TokenizerTest, ParseIntegerLogsTextItCannotHaveMade) {
  const std::string kMessage =
      "io/tokenizer.cc: Tokenizer::ParseInteger() passed text that could not "
      "have been tokenized as an integer: ";
  uint64 value = 0;
  {
    // What the tokenizer returns, with an error, for "019".
    ScopedLogCapture log;
    // The 9 is logged but still counted as a digit in base 8: 1 * 8 + 9 = 17. The call succeeds
    // because 17 is within the maximum.
    EXPECT_TRUE(Tokenizer::ParseInteger("019", 1000, &value));
    EXPECT_EQ(17u, value);
    EXPECT_THAT(log.records(), ElementsAre(kMessage + "019"));
  }
  // A character that is no digit at all fails, even with the widest maximum.
  {
    ScopedLogCapture log;
    EXPECT_FALSE(Tokenizer::ParseInteger("1\n2", 1000, &value));
    // The line feed appears in the record as a backslash and an n, so the logged text stays on one
    // line.
    EXPECT_THAT(log.records(), ElementsAre(kMessage + "1\\n2"));
  }
  {
    ScopedLogCapture log;
    // No value exceeds this maximum, so the failure must come from the character itself and not
    // from the range check.
    EXPECT_FALSE(Tokenizer::ParseInteger(
        "-", std::numeric_limits<uint64>::max(), &value));
    EXPECT_THAT(log.records(), ElementsAre(kMessage + "-"));
  }
}

TEST(TokenizerTest, ParseFloat) {
  // "1e" and "1e-" convert to 1.0 with no log record, because the tokenizer itself returns such
  // text after reporting the missing exponent. The comparison is exact, so "1E-2" must give the
  // same double as the literal 1e-2.
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"3.5", 3.5},   {".5", 0.5},   {"5.", 5.0},   {"1e5", 1e5},
      {"1E-2", 1e-2}, {"2e+3", 2e3}, {"1.5f", 1.5}, {"2F", 2.0},
      {"1e2f", 1e2},  {"1e", 1.0},   {"1e-", 1.0},  {"0", 0.0},
  };
  ScopedLogCapture log;
  for (const Case& c : cases) {
    EXPECT_EQ(c.value, Tokenizer::ParseFloat(c.text)) << c.text;
  }
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST(TokenizerTest, ParseFloatLogsTextItCannotHaveMadeButConverts) {
  const std::string kMessage =
      "io/tokenizer.cc: Tokenizer::ParseFloat() passed text that could not "
      "have been tokenized as a float: ";
  // The part that can be read as a number still counts: "1.5x" gives 1.5, and "abc" with its tab
  // gives 0.0. One f is a legal suffix, the second in "1.5ff" is not. The third field is the text
  // as the log shows it, with the tab escaped.
  struct Case {
    const char* text;
    double value;
    const char* escaped;
  } cases[] = {
      {"-1.5", -1.5, "-1.5"},
      {"1.5x", 1.5, "1.5x"},
      {"1.5ff", 1.5, "1.5ff"},
      {"abc\t", 0.0, "abc\\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new capture for each row empties the list, so exactly one record is expected each time.
    ScopedLogCapture log;
    EXPECT_EQ(c.value, Tokenizer::ParseFloat(c.text));
    EXPECT_THAT(log.records(), ElementsAre(kMessage + c.escaped));
  }
}

TEST(TokenizerTest, ParseString) {
  // Octal escapes take up to three digits and hex escapes up to two: "\1011" is 65, or A, followed
  // by a 1, and "\x414" is A followed by a 4. Octal 777 is 511, of which the low eight bits
  // remain, 255. "\x" without digits gives one NUL byte and an unknown escape a question mark. A
  // missing closing quote is accepted, and a backslash at the very end is kept. Values are
  // std::string since some contain NUL bytes.
  struct Case {
    std::string text;
    std::string value;
  } cases[] = {
      {"\"abc\"", "abc"},
      {"'a\\x41b'", "aAb"},
      {"\"\\101\"", "A"},
      {"\"\\1011\"", "A1"},
      {"\"\\7\\08\"", std::string("\a\0"
                                  "8",
                                  3)},
      {"\"\\377\\777\"", "\xFF\xFF"},
      {"\"\\x414\\X7e\"", "A4~"},
      {"\"\\x\"", std::string(1, '\0')},
      // A hex escape ends at the first character past its digits.
      {"\"\\x0/\\x9:\\xa`\\xfg\\xA@\\xFG\"",
       std::string("\x00/\x09:\x0a`\x0fg\x0a@\x0fG", 12)},
      {"\"\\q\"", "?"},
      {"\"\\a\\b\\f\\n\\r\\t\\v\\\\\\?\\'\\\"\"", "\a\b\f\n\r\t\v\\?'\""},
      {"\"it's\"", "it's"},
      {"'say \"hi\"'", "say \"hi\""},
      {"\"unterminated", "unterminated"},
      {"\"ends in backslash\\", "ends in backslash\\"},
      {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
  };
  ScopedLogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Filled beforehand so that decoding which appended to the output instead of replacing it
    // would fail.
    std::string output = "old content";
    Tokenizer::ParseString(c.text, &output);
    EXPECT_EQ(c.value, output);
  }
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST(TokenizerTest, ParseStringOfEmptyTextLogs) {
  ScopedLogCapture log;
  std::string output = "old content";
  Tokenizer::ParseString("", &output);
  // The old content goes even though the text is rejected, so a caller does not go on with a stale
  // value.
  EXPECT_EQ("", output);
  EXPECT_THAT(log.records(),
              ElementsAre("io/tokenizer.cc: ParseString::ParseString() passed "
                          "text that could not have been tokenized as a "
                          "string: "));
}

// What the tokenizer returns for a string literal decodes to its content.
TEST(TokenizerTest, StringTokenRoundTrip) {
  // The tokenizer must pass the escapes through unchanged for ParseString() to decode: \x48 is 72,
  // or H, and ends at the i, which is no hex digit; \41 is octal for 33, the exclamation mark, and
  // ends at the blank. Blocks of 1 and 3 bytes cut through these escapes.
  const std::string input = "'\\x48i\\41 \\\"there\\\"'";
  for (int block_size : kBlockSizes) {
    ArrayInputStream stream(input.data(), static_cast<int>(input.size()),
                            block_size);
    RecordingErrorCollector errors;
    Tokenizer tokenizer(&stream, &errors);
    ASSERT_TRUE(tokenizer.Next());
    std::string value;
    Tokenizer::ParseString(tokenizer.current().text, &value);
    EXPECT_EQ("Hi! \"there\"", value);
    EXPECT_THAT(errors.errors, IsEmpty());
  }
}

}  // namespace
}  // namespace io
}  // namespace kelvane
}  // namespace zentara
