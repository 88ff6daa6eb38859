/*
 * Checks the expansion of valid formats, the conversion of each argument kind, appending, and the
 * errors logged for bad formats. Plain cases run through Expand, which turns a list of strings
 * into the ten arguments. The error tests share a fixture that swaps in its own log handler,
 * gathers records in a static vector and puts the former handler back afterwards.
 */
#include "zentara/kelvane/stubs/substitute.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zentara {
namespace kelvane {
namespace {

using strings::Substitute;
using strings::SubstituteAndAppend;
using strings::internal::SubstituteArg;

// Expands `format` with the given strings as the leading arguments and the
// rest absent.
std::string Expand(const char* format, const std::vector<std::string>& args) {
  // SubstituteArg can't be copied or assigned, so each slot holds a pointer that is set once the
  // choice between given and absent is known. The arguments view the strings in `args`, which
  // outlive the call.
  std::unique_ptr<SubstituteArg> slots[10];
  for (int i = 0; i < 10; ++i) {
    slots[i].reset(i < static_cast<int>(args.size())
                       ? new SubstituteArg(args[i])
                       : new SubstituteArg());
  }
  return Substitute(format, *slots[0], *slots[1], *slots[2], *slots[3],
                    *slots[4], *slots[5], *slots[6], *slots[7], *slots[8],
                    *slots[9]);
}

TEST(SubstituteTest, ExpandsPlaceholders) {
  struct Case {
    const char* format;
    std::vector<std::string> args;
    std::string expected;
  };
  // Sequences are read from left to right: in "$0$$$1" they are $0, $$ and $1, giving "a$b", while
  // in "$$0" the pair is taken first and the 0 is plain text.
  const Case cases[] = {
      {"", {}, ""},
      {"", {"unused"}, ""},
      {"no placeholders", {}, "no placeholders"},
      {"$1$0", {"a", "b"}, "ba"},
      {"$0$0", {"x"}, "xx"},
      {"100$$", {}, "100$"},
      {"$$0", {}, "$0"},
      {"$0$$$1", {"a", "b"}, "a$b"},
      {"[$0]", {""}, "[]"},
      {"$0 and $2", {"first", "unused", "third"}, "first and third"},
      {"$9$8$7$6$5$4$3$2$1$0",
       {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"},
       "9876543210"},
      {"$00", {"x"}, "x0"},  // one digit per placeholder
      {"$0", {std::string("a\0b", 3)}, std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Expand(c.format, c.args)) << "format: " << c.format;
  }
}

TEST(SubstituteTest, AcceptsEachKindOfArgument) {
  const std::string text = "string";
  EXPECT_EQ("string, literal, -2147483648, 0, 2147483647",
            Substitute("$0, $1, $2, $3, $4", text, "literal",
                       std::numeric_limits<int32>::min(), 0,
                       std::numeric_limits<int32>::max()));
  // A typed variable makes this a null character pointer, which must expand to nothing.
  const char* null_string = nullptr;
  EXPECT_EQ("[]", Substitute("[$0]", null_string));
  // Written as a subtraction because 2147483648 doesn't fit in a 32-bit int, so negating that
  // literal would give a wider type.
  EXPECT_EQ("-2147483648", Substitute("$0", -2147483647 - 1));
  // Ten digits and the sign make 11 characters.
  EXPECT_EQ(11u, Substitute("$0", -2147483647 - 1).size());
  EXPECT_EQ("1.5 18446744073709551615",
            Substitute("$0 $1", SimpleDtoa(1.5),
                       SimpleItoa(18446744073709551615ULL)));
}

TEST(SubstituteAndAppendTest, AppendsToExistingText) {
  std::string output = "head:";
  SubstituteAndAppend(&output, "$0-$1", "a", 7);
  EXPECT_EQ("head:a-7", output);
  // Both this call and the next expand to zero characters, one from an empty format and one from
  // an empty argument, and must leave the existing text alone.
  SubstituteAndAppend(&output, "");
  SubstituteAndAppend(&output, "$0", "");
  EXPECT_EQ("head:a-7", output);
}

// Collects the records logged during a test.
class SubstituteErrorTest : public ::testing::Test {
 protected:
  struct Record {
    LogLevel level;
    std::string filename;
    std::string message;
  };

  void SetUp() override {
    // The vector is static and outlives each fixture object, so records from an earlier test would
    // otherwise remain.
    records_.clear();
    // The former handler is kept so that TearDown can restore it for tests outside this fixture.
    previous_handler_ = SetLogHandler(&Capture);
  }
  void TearDown() override { SetLogHandler(previous_handler_); }

  // Static because the handler is installed as a plain function pointer with no object, which is
  // also why the records it fills are static.
  static void Capture(LogLevel level, const char* filename, int /* line */,
                      const std::string& message) {
    records_.push_back({level, filename, message});
  }

  static std::vector<Record> records_;
  LogHandler* previous_handler_ = nullptr;
};

std::vector<SubstituteErrorTest::Record> SubstituteErrorTest::records_;

TEST_F(SubstituteErrorTest, MissingArgumentLogsAndLeavesOutputUnchanged) {
  std::string output = "keep";
  // Indexes start at 0, so two arguments cover $0 and $1, and $2 is the first one missing. The "a"
  // before it must not reach the output.
  SubstituteAndAppend(&output, "a$2", "one", "two");
  EXPECT_EQ("keep", output);
  // An assertion rather than an expectation, because the lines below index the first record.
  ASSERT_EQ(1u, records_.size());
  EXPECT_EQ(LOGLEVEL_ERROR, records_[0].level);
  EXPECT_EQ("stubs/substitute.cc", records_[0].filename);
  EXPECT_EQ(
      "strings::Substitute format string invalid: asked for \"$2\", but only 2 "
      "args were given.  Full format string was: \"a$2\".",
      records_[0].message);
}

TEST_F(SubstituteErrorTest, ArgumentCountStopsAtFirstAbsentOne) {
  // Argument 2 is given, argument 1 is not: one argument counts as given.
  EXPECT_EQ("", Substitute("$0\t$1\n", "a", SubstituteArg(), "c"));
  ASSERT_EQ(1u, records_.size());
  EXPECT_EQ(
      "strings::Substitute format string invalid: asked for \"$1\", but only 1 "
      "args were given.  Full format string was: \"$0\\t$1\\n\".",
      records_[0].message);

  // Drops the first record, so that the count below covers only the next call.
  records_.clear();
  EXPECT_EQ("", Substitute("$0"));
  ASSERT_EQ(1u, records_.size());
  EXPECT_EQ(
      "strings::Substitute format string invalid: asked for \"$0\", but only 0 "
      "args were given.  Full format string was: \"$0\".",
      records_[0].message);
}

TEST_F(SubstituteErrorTest, InvalidFormatLogsAndLeavesOutputUnchanged) {
  struct Case {
    const char* format;
    const char* expected_message;
  };
  // The dollar is followed by the end of the string, by a letter, and by a dash after a valid
  // placeholder. The last case also shows that quotes in the format are escaped in the message.
  const Case cases[] = {
      {"cost: $", "Invalid strings::Substitute() format string: \"cost: $\"."},
      {"$x", "Invalid strings::Substitute() format string: \"$x\"."},
      {"\"$0\" $-",
       "Invalid strings::Substitute() format string: "
       "\"\\\"$0\\\" $-\"."},
  };
  for (const Case& c : cases) {
    records_.clear();
    std::string output = "keep";
    // Argument 0 is valid, so nothing may be written before the error is
    // found further on.
    SubstituteAndAppend(&output, c.format, "zero");
    EXPECT_EQ("keep", output) << c.format;
    ASSERT_EQ(1u, records_.size()) << c.format;
    EXPECT_EQ(LOGLEVEL_ERROR, records_[0].level);
    EXPECT_EQ(c.expected_message, records_[0].message);
  }
}

TEST_F(SubstituteErrorTest, ValidFormatsLogNothing) {
  // Reads as $$, $0 and $$, which give "$", "a" and "$".
  EXPECT_EQ("$a$", Substitute("$$$0$$", "a"));
  EXPECT_TRUE(records_.empty());
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
