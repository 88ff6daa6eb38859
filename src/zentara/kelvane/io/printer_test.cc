/*
 * Checks the template printer by comparing the text left in the stream, and the records logged on
 * the way, with literal expectations. The tests print inside an inner scope and compare the output
 * after it, because the printer gives back its unused buffer only when it is destroyed. Where
 * logging matters, a handler installed for the length of a test or table case collects the
 * records.
 */
#include "zentara/kelvane/io/printer.h"

#include <map>
#include <string>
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

// Collects the log records emitted while it exists, as "file: text".
class ScopedLogCapture {
 public:
  ScopedLogCapture() : previous_(SetLogHandler(&Record)) { records().clear(); }
  ~ScopedLogCapture() { SetLogHandler(previous_); }
  static std::vector<std::string>& records() {
    // Static because Record is a plain function with no object to reach; captures that overlapped
    // would share this one list.
    static std::vector<std::string> records;
    return records;
  }

 private:
  static void Record(LogLevel level, const char* filename, int,
                     const std::string& message) {
    EXPECT_EQ(LOGLEVEL_ERROR, level);
    records().push_back(std::string(filename) + ":" + message);
  }
  LogHandler* previous_;
};

typedef std::map<std::string, std::string> Variables;

TEST(PrinterTest, Templates) {
  struct Case {
    const char* name;
    int indent;
    const char* text;
    Variables variables;
    std::string output;
    // Expected records in order; an empty list asserts that nothing was logged.
    std::vector<std::string> log;
  } cases[] = {
      {"variable", 0, "x = $v$;\n", {{"v", "42"}}, "x = 42;\n", {}},
      {"indented", 1, "x = $v$;\n", {{"v", "42"}}, "  x = 42;\n", {}},
      {"two variables",
       0,
       "$a$+$b$=$a$",
       {{"a", "1"}, {"b", "2"}},
       "1+2=1",
       {}},
      {"doubled delimiter", 0, "a$$b$$", {}, "a$b$", {}},
      {"blank lines are indented", 1, "a\n\nb\n", {}, "  a\n  \n  b\n", {}},
      {"variable starts the line",
       2,
       "\n$v$\n",
       {{"v", "x"}},
       "    \n    x\n",
       {}},
      {"value is not interpreted",
       1,
       "$v$x\ny",
       {{"v", "1\n$w$"}},
       "  1\n$w$x\n  y",
       {}},
      {"empty value", 1, "$v$\n", {{"v", ""}}, "  \n", {}},
      {"undefined variable",
       0,
       "[$nope$]",
       {{"v", "1"}},
       "[]",
       {"io/printer.cc: Undefined variable: nope"}},
      {"unclosed variable drops the next character",
       0,
       "a$xyz",
       {},
       "a$yz",
       {"io/printer.cc: Unclosed variable name."}},
      {"unclosed variable at the end",
       0,
       "ab$",
       {},
       "ab$",
       {"io/printer.cc: Unclosed variable name."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture log;
    // String, stream and printer are new for each case, so neither indentation nor a half-written
    // line carries over.
    std::string output;
    {
      StringOutputStream stream(&output);
      Printer printer(&stream, '$');
      for (int i = 0; i < c.indent; ++i) printer.Indent();
      printer.Print(c.variables, c.text);
      EXPECT_FALSE(printer.failed());
    }
    EXPECT_EQ(c.output, output);
    EXPECT_THAT(log.records(), ElementsAreArray(c.log));
  }
}

TEST(PrinterTest, ShortForms) {
  ScopedLogCapture log;
  std::string output;
  {
    StringOutputStream stream(&output);
    Printer printer(&stream, '%');
    printer.Print("100%%, $a$\n");
    printer.Print("%name% ", "name", "one");
    printer.Print("%a%/%b% ", "a", "x", "b", "y");
    printer.Print("%a%", "a", "first", "a", "second");
    printer.Print(" [%a%]");
  }
  // With '%' as the delimiter, "$a$" is plain text. The last "%a%" is undefined although earlier
  // calls set it, because each call brings its own variables.
  EXPECT_EQ("100%, $a$\none x/y second []", output);
  EXPECT_THAT(log.records(),
              ElementsAre("io/printer.cc: Undefined variable: a"));
}

// The indentation is taken when a line starts, not when Print is called.
TEST(PrinterTest, IndentAppliesToLinesStartedAfterIt) {
  std::string output;
  {
    StringOutputStream stream(&output);
    Printer printer(&stream, '$');
    printer.Print("a {");
    // "a {" has already begun the line, so " b" follows unindented and "c" is the first line with
    // two blanks.
    printer.Indent();
    printer.Print(" b\nc\n");
    printer.Indent();
    printer.Print("d\n");
    printer.Outdent();
    printer.Print("e\n");
    // The line feed after "e" has written no indentation yet, so this still moves the brace to
    // column 0.
    printer.Outdent();
    printer.Print("}\n");
  }
  EXPECT_EQ("a { b\n  c\n    d\n  e\n}\n", output);
}

TEST(PrinterTest, UnmatchedOutdentLogsAndKeepsIndentEmpty) {
  ScopedLogCapture log;
  std::string output;
  {
    StringOutputStream stream(&output);
    Printer printer(&stream, '$');
    printer.Outdent();
    printer.Print("a\n");
    // The refused Outdent() left no debt: this one Indent() gives the full two blanks.
    printer.Indent();
    printer.Print("b\n");
  }
  EXPECT_EQ("a\n  b\n", output);
  EXPECT_THAT(log.records(),
              ElementsAre("io/printer.cc: Outdent() without matching "
                          "Indent()."));
}

// Text longer than a buffer is split over several; destruction backs up the
// unused tail, so the stream holds exactly what was printed.
TEST(PrinterTest, WritesAcrossBuffersAndBacksUpTheTail) {
  const std::string expected = "  first line of text\n  second\n";
  // The text is 30 bytes: blocks of 7 leave 5 bytes of the fifth block to back up, while blocks of
  // 1 and 3 come out even.
  for (int block_size : {1, 3, 7, -1}) {
    SCOPED_TRACE(block_size);
    char array[64];
    ArrayOutputStream stream(array, sizeof(array), block_size);
    {
      Printer printer(&stream, '$');
      printer.Indent();
      printer.Print("first $what$ of text\n", "what", "line");
      printer.Print("second\n");
      EXPECT_FALSE(printer.failed());
    }
    ASSERT_EQ(static_cast<int64>(expected.size()), stream.ByteCount());
    EXPECT_EQ(expected, std::string(array, expected.size()));
  }

  std::string output;
  {
    StringOutputStream stream(&output);
    Printer printer(&stream, '$');
    printer.Print("short");
  }
  EXPECT_EQ("short", output);
}

TEST(PrinterTest, FullOutputFails) {
  for (int block_size : {-1, 3}) {
    SCOPED_TRACE(block_size);
    char array[10];
    ArrayOutputStream stream(array, sizeof(array), block_size);
    {
      Printer printer(&stream, '$');
      printer.Print("0123456789");
      EXPECT_FALSE(printer.failed()) << "an exact fit is not a failure";
      // The exact fit left no room but asked for no further buffer; these bytes are the first to
      // need one, and the refusal sets failed().
      printer.Print("abc");
      EXPECT_TRUE(printer.failed());
      printer.Print("def");
      EXPECT_TRUE(printer.failed());
    }
    // A failed Next() sets the writer's buffer size to 0, so destruction backs up nothing and the
    // count stays at 10.
    EXPECT_EQ(10, stream.ByteCount());
    EXPECT_EQ("0123456789", std::string(array, sizeof(array)));
  }

  char array[4];
  ArrayOutputStream stream(array, sizeof(array), -1);
  {
    Printer printer(&stream, '$');
    printer.Indent();
    // The indentation takes two of the four bytes and "xy" the other two; "z" then needs a buffer
    // that is refused, and the bytes already copied stay.
    printer.Print("$v$\n", "v", "xyz");
    EXPECT_TRUE(printer.failed());
  }
  EXPECT_EQ(4, stream.ByteCount());
  EXPECT_EQ("  xy", std::string(array, sizeof(array)));
}

}  // namespace
}  // namespace io
}  // namespace kelvane
}  // namespace zentara
