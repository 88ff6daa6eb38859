// End-to-end tests of the kelvane program: each case runs the built program
// on the example schemas with given arguments and standard input, and
// compares its exit status, standard output and standard error, and the
// files it leaves behind. Cases run in table order in one test process, so
// that on Windows only the program itself starts under Wine for each case.
//
// Usage: kelvane_cli_test PROGRAM SOURCE_DIR WORK_DIR
// In arguments, $DEMO stands for SOURCE_DIR/examples/demo, $DATA for the
// program's testdata directory and $WORK for WORK_DIR.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_runner.h"

namespace {

// These three are empty until main hands their addresses to the runner, so nothing may use them
// during static initialization. The case table does not need them: it keeps its paths as $DEMO,
// $DATA and $WORK, and Expand puts in the directories while a test runs.
std::string program;
std::string source_dir;
std::string work_dir;

// With WORK_DIR /tmp/w, "$WORK/book.bin" becomes "/tmp/w/book.bin". Arguments, file paths, the
// expected standard error and the path of a SameAsFile go through here. Standard input, the
// contents of files and the text expected on standard output do not, so a $ name in those stays as
// written.
std::string Expand(const std::string& text) {
  return program_runner::ReplaceNames(
      text, {{"$DEMO", source_dir + "/examples/demo"},
             {"$DATA", source_dir + "/tools/kelvane/testdata"},
             {"$WORK", work_dir}});
}

bool FileExists(const std::string& path) {
  // A path counts as existing when it can be opened for reading.
  return std::ifstream(path, std::ios::binary).good();
}

using program_runner::ReadFile;
using program_runner::Result;
using program_runner::WriteFile;

// Runs the program with `args` and standard input from `input`.
Result RunProgram(const std::vector<std::string>& args,
                  const std::string& input) {
  // The program comes first, as argv[0], and is used as given; only the case's own arguments are
  // expanded. The input is handed on unchanged, so a binary message may hold null bytes or the
  // characters of a $ name.
  std::vector<std::string> argv = {program};
  for (const std::string& arg : args) argv.push_back(Expand(arg));
  return program_runner::Run(argv, input, work_dir + "/run");
}

// How an output is checked: exactly, or for containing a text.
struct Expect {
  // The kind decides what text means: the whole output, a part of it, or for kSameAsFile the path
  // of a file that holds the whole output. That path may start with a $ name, since Check expands
  // it before reading.
  enum Kind { kExactly, kContains, kSameAsFile } kind;
  std::string text;
};
Expect Exactly(const std::string& text) { return {Expect::kExactly, text}; }
Expect Contains(const std::string& text) { return {Expect::kContains, text}; }
Expect SameAsFile(const std::string& path) {
  return {Expect::kSameAsFile, path};
}
// An exact match with the empty string, so one stray warning on a stream that should be silent
// fails the case. This differs from Contains(""), which accepts any output, because an empty text
// is found at position 0 of every string. The table uses that form where records may or may not
// have been written before an error.
const Expect kNothing{Expect::kExactly, ""};

// Compares one output stream with what the case expects; what names the stream in the failure
// report. The checks are EXPECT and not ASSERT, so a mismatch on standard output does not hide the
// one on standard error or in the files, and one run reports them all.
void Check(const char* what, const Expect& expect, const std::string& actual) {
  switch (expect.kind) {
    case Expect::kExactly:
      EXPECT_EQ(expect.text, actual) << what;
      break;
    case Expect::kContains:
      // The failing values alone would be two positions, which tell nothing, so the message adds
      // the text looked for and the whole output.
      EXPECT_NE(std::string::npos, actual.find(expect.text))
          << what << " lacks: " << expect.text << "\nwhole " << what << ":\n"
          << actual;
      break;
    case Expect::kSameAsFile:
      // The file is read when the check is made, after the program has run, and must match the
      // output byte for byte.
      EXPECT_EQ(ReadFile(Expand(expect.text)), actual)
          << what << " differs from " << expect.text;
      break;
  }
}

// One row of the table. The rows are aggregates filled by position, so a new member belongs at the
// end, or it shifts the values of the rows. For the same reason a row with setup but no files to
// check needs an empty {} in the place of files, as CheckShadowed has.
struct Case {
  const char* name;
  std::vector<std::string> args;
  // Raw bytes for standard input. Rows with binary input that holds a null byte build it with
  // Bytes.
  std::string input;
  // In this table 0 is success, 1 a failure of the work itself such as a bad schema, bad input or
  // an unwritable output, and 2 a command line that is wrong in itself.
  int status;
  Expect out;
  // A $ name may stand in this text, since the test expands it before comparing; the expected
  // standard output gets no such step.
  Expect err;
  // Files checked after the run: (path, expected contents); the contents
  // "<absent>" means the file must not exist, "<present>" that it must. Each
  // is removed before the run, so that no earlier run can leave it.
  std::vector<std::pair<std::string, std::string>> files = {};
  // Files written before the run, with their directories.
  std::vector<std::pair<std::string, std::string>> setup = {};
};

// The two marks share the string that otherwise holds expected contents, so a file that should
// really contain one of these texts cannot be described by a row.
const char kAbsent[] = "<absent>";
const char kPresent[] = "<present>";

// The literal is cut after \x03 because a hex escape takes in all the hex digits that follow, and
// A, d and a are hex digits. The length is 2 + 3 + 2 = 7 and must change with the literal: a
// smaller count cuts the message short, a larger one takes in bytes that are not part of it.
// Several cases append bytes to this message, and their expected offsets therefore start at byte
// 7.
const std::string kPerson(
    "\x0a\x03"
    "Ada"
    "\x10\x07",
    7);
// The same person in the long text form, one field to a line. DecodeTextFormatInput also feeds
// this text in as if it were binary: its first byte is the letter n, 110 = 13 * 8 + 6, which is
// why that case expects wire type 6 and field 13 in the error.
const std::string kPersonText = "name: \"Ada\"\nid: 7\n";
// Ada and Bob as two size-delimited records.
const std::string kAdaAndBob(
    "\x07\x0a\x03"
    "Ada"
    "\x10\x07"
    "\x07\x0a\x03"
    "Bob"
    "\x10\x08",
    16);

// The size is passed because a string built from a bare literal stops at the first null byte:
// Bytes("\x00", 1) is one byte long, while the plain conversion would give an empty string. The
// size leaves out the null that ends the literal.
std::string Bytes(const char* data, size_t size) {
  return std::string(data, size);
}

// Encodes a length as the wire format wants it: seven bits to a byte, lowest bits first, with the
// top bit set on all bytes but the last. 300 gives 0xac 0x02: 300 & 0x7f is 0x2c, which becomes
// 0xac with the top bit, and 300 >> 7 is 2. Values below 128, zero among them, skip the loop and
// take one byte.
std::string Varint(size_t value) {
  std::string bytes;
  for (; value >= 0x80; value >>= 7) {
    bytes += static_cast<char>((value & 0x7f) | 0x80);
  }
  return bytes + static_cast<char>(value);
}

// A Person holding a photo of `size` bytes 'a': more than the coded stream
// reads by default when `size` is above 64 MiB.
std::string LargePerson(size_t size) {
  // Adding to a std::string from the left keeps '\x32' a single appended byte, the tag of the
  // photo. For the size used in the table, 64 MiB + 10 = 67108874, the length takes 4 bytes, so
  // the message is 7 + 1 + 4 + 67108874 = 67108886 bytes.
  return kPerson + '\x32' + Varint(size) + std::string(size, 'a');
}

// A message `levels` deep: field 1 of each level holds the next, and the
// innermost holds the varint field 1: 1.
std::string NestedMessage(int levels) {
  // Built from the inside out: the innermost message comes first, and each turn of the loop wraps
  // what is there in a tag and its length. Zero levels give the two bytes 08 01, one level 0a 02
  // 08 01, two levels 0a 04 0a 02 08 01.
  std::string bytes = "\x08\x01";
  // A level adds two bytes while the length fits in one, so 63 levels make 2 + 2 * 63 = 128 bytes.
  // The 64th wrap must then write 128 as a length of two bytes, which makes 131 bytes in all and
  // is why the length goes through Varint.
  for (int i = 0; i < levels; ++i)
    bytes = '\x0a' + Varint(bytes.size()) + bytes;
  return bytes;
}

// What inspect shows for NestedMessage(levels): values nested down to 63
// levels as messages, the one below as a string.
std::string InspectedNestedMessage(int levels) {
  // The printer tries a value as a message while depth + 1 is below 64, so depths 0 to 62 open a
  // brace, 63 in all. This number must follow kMaxDepth in the inspect command: if that limit
  // changes, the two nesting cases fail until this one changes too.
  const int shown = std::min(levels, 63);
  std::string text;
  for (int depth = 0; depth < shown; ++depth) {
    text += std::string(2 * depth, ' ') + "1 {\n";
  }
  // With 63 levels the innermost field is reached as a message and prints as 1: 1. With 64 its two
  // bytes are left over as a string, and C escaping writes them in octal as \010\001. Either way
  // the line is indented by the number of braces opened.
  text += std::string(2 * shown, ' ') +
          (levels > shown ? "1: \"\\010\\001\"\n" : "1: 1\n");
  // The closing braces run from the deepest level outward, each with the indent of the line that
  // opened it.
  for (int depth = shown - 1; depth >= 0; --depth) {
    text += std::string(2 * depth, ' ') + "}\n";
  }
  return text;
}

// The third message names $DATA, which stands for a real directory by the time it is compared,
// because the expected standard error is expanded. The order of the lines is part of the
// expectation: the rows that use this text compare it exactly.
const char kBrokenErrors[] =
    "missing.drune: File not found.\n"
    "broken.drune:3:1: Import \"missing.drune\" was not found or had errors.\n"
    "broken.drune:3:1: note: \"missing.drune\" was looked for in the import "
    "directories $DATA (add one with -I)\n"
    "broken.drune:9:12: \"Unknown\" is not defined.\n"
    "broken.drune:10:19: \"id\" is already defined in \"broken.Order\".\n";

// Shared by the check, describe, compile and schema cases, so all four commands are held to the
// same wording for the same broken file.
const char kSyntaxErrors[] =
    "syntax_error.drune:4:22: Expected field number.\n";

// What a file gets when the error lies in its import: one line at the import statement, without
// the import's own errors. CheckReportsAllSorted names both files and expects the syntax error
// once, under the file that has it, although that file is also read as an import.
const char kUsesBrokenErrors[] =
    "uses_broken.drune:3:1: Import \"syntax_error.drune\" was not found or "
    "had errors.\n";

// A compile of the two demonstration files into `dir` where `failing`, one
// of the four outputs (the second, or the last), is a directory: it fails,
// and none of the other outputs is put in place.
Case CompileWithOutputInTheWay(const char* name, const std::string& dir,
                               const std::string& failing) {
  // The members are given by position: name, arguments, empty input, status 1, silent standard
  // output and the error. The error is matched as a part because the path printed before the file
  // name depends on the directory.
  Case test{name,
            {"compile", "-I", "$DEMO", "-o", dir, "addressbook.drune",
             "common.drune"},
            "",
            1,
            kNothing,
            Contains(failing + ": is a directory\n")};
  for (const char* output : {"addressbook.pb.h", "addressbook.pb.cc",
                             "common.pb.h", "common.pb.cc"}) {
    // The output that is in the way is left out, since its path does exist, as a directory. The
    // other three must be absent, including those that come before the failing one in the list;
    // this shows that nothing is put in place until all of them can be. The comparison is by
    // contents, as failing is a std::string.
    if (output != failing) test.files.emplace_back(dir + "/" + output, kAbsent);
  }
  // The test creates the parent directories of a setup file, so writing an empty file x below the
  // output's path turns that path into a directory. For the first of the two cases this is
  // $WORK/gen3/addressbook.pb.cc/x.
  test.setup = {{dir + "/" + failing + "/x", ""}};
  return test;
}

// Rows depend on earlier rows. EncodeExample writes $WORK/book.bin, which DecodeExampleBack and
// the schema container cases read, and Schema writes $WORK/book.schema for the cases after it.
// Such a row fails when it is run alone in a fresh directory or is moved above the one it needs.
// Setup files also stay for later rows: one at $WORK/addressbook.drune would break
// CheckNeedsImportPath, which expects that file not to be found in the working directory.
std::vector<Case> Cases() {
  const std::string type = "--type=demo.Person";
  // Offsets in the expected errors count from the start of the input and not of the nested
  // message. In DecodeErrorInNestedElement the first element takes 2 + 7 = 9 bytes, the second has
  // its tag and length at 9 and 10, and its name starts at 11. That name declares 9 bytes where 3
  // are left, so the error is at byte 11 in people[1].name.
  const std::string book = "--type=demo.AddressBook";
  // The path down to the 65th of unknown groups of field 9 nested in turn.
  std::string groups_65_deep = "9";
  // The string starts with one 9 and the loop adds 64 more, which makes 65. The input of
  // DecodeErrorNestingLimit is the 7 bytes of kPerson and 65 start-group tags of one byte, so the
  // 65th tag, the first beyond the limit of 64, is at byte 7 + 64 = 71.
  for (int i = 1; i < 65; ++i) groups_65_deep += ".9";
  // The table is laid out by hand: one case per group of lines.
  // clang-format off
  std::vector<Case> cases = {
      // The program and its usage errors.
      {"Help", {"--help"}, "", 0, Contains("commands:\n"), kNothing},
      {"NoCommand", {}, "", 2, kNothing, Contains("usage: kelvane COMMAND")},
      {"UnknownCommand", {"frob"}, "", 2, kNothing,
       Contains("kelvane: unknown command 'frob'\n")},
      {"CommandHelp", {"check", "--help"}, "", 0,
       Contains("usage: kelvane check [-I DIR]... FILE.drune..."), kNothing},
      {"UnknownOption", {"check", "--frob", "a.drune"}, "", 2, kNothing,
       Exactly("kelvane check: unknown option '--frob'\n"
               "Try 'kelvane check --help'.\n")},
      {"MissingOptionValue", {"decode", "addressbook.drune", "--type"}, "", 2,
       kNothing, Contains("option --type needs a value")},
      {"FlagWithValue", {"decode", "--short=yes"}, "", 2, kNothing,
       Contains("option --short takes no value")},
      {"EmptyOutputName", {"encode", "--out=", "--type=T", "a.drune"}, "", 2,
       kNothing,
       Exactly("kelvane encode: option --out needs a non-empty FILE "
               "(--out FILE)\nTry 'kelvane encode --help'.\n")},
      {"EmptyImportDirectory", {"check", "-I", "", "a.drune"}, "", 2,
       kNothing, Contains("option -I needs a non-empty DIR (-I DIR)")},

      // check
      {"CheckBuilds", {"check", "-I", "$DEMO", "addressbook.drune"}, "", 0,
       kNothing, kNothing},
      {"CheckByDiskPath", {"check", "-I", "$DEMO", "$DEMO/addressbook.drune"},
       "", 0, kNothing, kNothing},
      {"CheckRelativeDiskPath",
       {"check", "-I", "$DEMO/../demo", "$DATA/../../../examples/demo/addressbook.drune"},
       "", 0, kNothing, kNothing},
      {"CheckOutsideImportDirectories",
       {"check", "-I", "$DATA", "$DEMO/common.drune"}, "", 1, kNothing,
       Exactly("$DEMO/common.drune: Not inside any import directory; add its "
               "directory with -I, or name it by its path inside one.\n")},
      {"CheckShadowed",
       {"check", "-I", "$WORK", "-I", "$DEMO", "$DEMO/common.drune"}, "", 1,
       kNothing,
       Exactly("$DEMO/common.drune: Shadowed by \"$WORK/common.drune\", which "
               "an earlier -I directory holds under the same import name "
               "\"common.drune\".\n"),
       {}, {{"$WORK/common.drune", "syntax = \"drune2\";\n"}}},
      {"CheckJoinedImportPath", {"check", "-I$DEMO", "common.drune"}, "", 0,
       kNothing, kNothing},
      {"CheckNeedsImportPath", {"check", "addressbook.drune"}, "", 1, kNothing,
       Exactly("addressbook.drune: File not found.\n")},
      {"CheckReportsAllSorted",
       {"check", "-I", "$DATA", "broken.drune", "uses_broken.drune",
        "syntax_error.drune"},
       "", 1, kNothing,
       Exactly(std::string(kBrokenErrors) + kUsesBrokenErrors + kSyntaxErrors)},
      {"CheckInCommandLineOrder",
       {"check", "-I", "$DATA", "syntax_error.drune", "broken.drune"}, "", 1,
       kNothing, Exactly(std::string(kSyntaxErrors) + kBrokenErrors)},
      {"CheckNoFile", {"check"}, "", 2, kNothing,
       Contains("kelvane check: no schema file given\n")},
      {"CheckReportsFirstLineAndColumn",
       {"check", "-I", "$WORK/first", "a.drune", "b.drune"}, "", 1, kNothing,
       Exactly("a.drune:1:9: Expected message name.\n"
               "b.drune:1:1: Expected top-level statement (e.g. "
               "\"message\").\n"),
       {}, {{"$WORK/first/a.drune", "message 5 {}\n"},
            {"$WORK/first/b.drune", "foo;\n"}}},
      // A one-character import directory (relative to the working directory
      // $WORK), joined to -I or not, and with a trailing separator.
      {"CheckOneCharacterJoinedImportPath", {"check", "-Id", "one.drune"}, "",
       0, kNothing, kNothing, {}, {{"$WORK/d/one.drune", "message One {}\n"}}},
      {"CheckOneCharacterImportPath", {"check", "-I", "d", "d/one.drune"}, "",
       0, kNothing, kNothing, {}, {{"$WORK/d/one.drune", "message One {}\n"}}},
      {"CheckImportPathWithTrailingSeparator",
       {"check", "-I", "d/", "d/one.drune"}, "", 0, kNothing, kNothing, {},
       {{"$WORK/d/one.drune", "message One {}\n"}}},

      // describe
      {"DescribeFile", {"describe", "-I", "$DEMO", "common.drune"}, "", 0,
       Exactly("syntax = \"drune2\";\n\npackage demo;\n\n"
               "enum PhoneType {\n  MOBILE = 0;\n  HOME = 1;\n  WORK = 2;\n}\n\n"
               "message Timestamp {\n  required int64 seconds = 1;\n"
               "  optional int32 nanos = 2;\n}\n\n"),
       kNothing},
      {"DescribeMessage",
       {"describe", "-I", "$DEMO", "addressbook.drune", "demo.Person.PhoneNumber"},
       "", 0,
       Exactly("message PhoneNumber {\n  required string number = 1;\n"
               "  optional .demo.PhoneType type = 2 [default = HOME];\n}\n"),
       kNothing},
      {"DescribeImportedEnum",
       {"describe", "-I", "$DEMO", "addressbook.drune", ".demo.PhoneType"}, "",
       0, Contains("enum PhoneType {\n"), kNothing},
      {"DescribeService",
       {"describe", "-I", "$DEMO", "addressbook.drune", "demo.Directory"}, "",
       0,
       Exactly("service Directory {\n"
               "  rpc Lookup(.demo.Person) returns (.demo.AddressBook);\n}\n"),
       kNothing},
      {"DescribeUnknownType",
       {"describe", "-I", "$DEMO", "addressbook.drune", "demo.Nobody"}, "", 1,
       kNothing,
       Exactly("kelvane describe: no message, enum or service named "
               "\"demo.Nobody\" in addressbook.drune or its imports\n")},
      {"DescribeBrokenFile", {"describe", "-I", "$DATA", "syntax_error.drune"},
       "", 1, kNothing, Exactly(kSyntaxErrors)},

      // encode
      {"Encode", {"encode", "-I", "$DEMO", type, "addressbook.drune"},
       "name: \"Ada\" id: 7", 0, Exactly(kPerson), kNothing},
      {"EncodeExample",
       {"encode", "-I", "$DEMO", book, "addressbook.drune", "--in",
        "$DEMO/addressbook.txt", "--out", "$WORK/book.bin"},
       "", 0, kNothing, kNothing},
      {"EncodeParseError",
       {"encode", "-I", "$DEMO", type, "addressbook.drune", "--out",
        "$WORK/kept.bin"},
       "name: \"Ada\"\nid: seven\n", 1, kNothing,
       Exactly("<stdin>:2:5: Expected integer.\n"),
       {{"$WORK/kept.bin", "old"}}, {{"$WORK/kept.bin", "old"}}},
      {"EncodeParseErrorInFile",
       {"encode", "-I", "$DEMO", type, "addressbook.drune", "--in",
        "$WORK/bad.txt", "--out", "$WORK/new.bin"},
       "", 1, kNothing,
       Exactly("$WORK/bad.txt:1:1: Message type \"demo.Person\" has no field "
               "named \"nmae\".\n"),
       {{"$WORK/new.bin", kAbsent}}, {{"$WORK/bad.txt", "nmae: \"Ada\"\n"}}},
      // Lexical errors the parser gets past fail the input all the same.
      {"EncodeBadEscape",
       {"encode", "-I", "$DEMO", type, "addressbook.drune", "--out",
        "$WORK/lexical.bin"},
       "name: \"Ada\\q\" id: 7", 1, kNothing,
       Exactly("<stdin>:1:12: Invalid escape sequence in string literal.\n"),
       {{"$WORK/lexical.bin", kAbsent}}},
      {"EncodeControlByte",
       {"encode", "-I", "$DEMO", type, "addressbook.drune"},
       "name: \"Ada\" \x01 id: 7", 1, kNothing,
       Exactly("<stdin>:1:13: Invalid control characters encountered in "
               "text.\n")},
      {"EncodeOneCharacterOutputName",
       {"encode", "-I", "$DEMO", type, "addressbook.drune", "--out=b"},
       "name: \"Ada\" id: 7", 0, kNothing, kNothing, {{"$WORK/b", kPerson}}},
      {"EncodeMissingRequired",
       {"encode", "-I", "$DEMO", type, "addressbook.drune"}, "name: \"Ada\"",
       1, kNothing,
       Exactly("<stdin>: missing required fields: id\n")},
      {"EncodePartial",
       {"encode", "-I", "$DEMO", type, "addressbook.drune", "--partial"},
       "name: \"Ada\"", 0, Exactly(Bytes("\x0a\x03" "Ada", 5)), kNothing},
      {"EncodeUnknownType",
       {"encode", "-I", "$DEMO", "--type=demo.Nobody", "addressbook.drune"},
       "", 1, kNothing,
       Exactly("kelvane: no message type \"demo.Nobody\" in "
               "addressbook.drune\n")},
      {"EncodeMissingInput",
       {"encode", "-I", "$DEMO", type, "addressbook.drune", "--in",
        "$WORK/none.txt"},
       "", 1, kNothing, Contains("$WORK/none.txt: ")},
      {"EncodeNeedsType", {"encode", "-I", "$DEMO", "addressbook.drune"}, "",
       2, kNothing, Contains("kelvane encode: missing --type=T\n")},
      {"EncodeUnwritableOutput",
       {"encode", "-I", "$DEMO", type, "addressbook.drune", "--out",
        "$WORK/plain/x.bin"},
       "name: \"Ada\" id: 7", 1, kNothing,
       Contains("$WORK/plain/x.bin: cannot write: "), {},
       {{"$WORK/plain", "a file, not a directory"}}},

      // decode
      {"Decode", {"decode", "-I", "$DEMO", type, "addressbook.drune"}, kPerson,
       0, Exactly(kPersonText), kNothing},
      {"DecodeExampleBack",
       {"decode", "-I", "$DEMO", book, "addressbook.drune", "--in",
        "$WORK/book.bin"},
       "", 0, SameAsFile("$DATA/addressbook.decoded.txt"), kNothing},
      // Line ends and ^Z pass through standard input and output unchanged
      // on Windows too.
      {"EncodeBinarySafe",
       {"encode", "-I", "$DEMO", type, "addressbook.drune"},
       "name: \"a\\r\\n\\032\" id: 7", 0,
       Exactly(Bytes("\x0a\x04" "a\r\n\x1a" "\x10\x07", 8)), kNothing},
      {"DecodeBinarySafe",
       {"decode", "-I", "$DEMO", type, "addressbook.drune"},
       Bytes("\x0a\x04" "a\r\n\x1a" "\x10\x07", 8), 0,
       Exactly("name: \"a\\r\\n\\032\"\nid: 7\n"), kNothing},
      {"DecodeShort",
       {"decode", "-I", "$DEMO", type, "addressbook.drune", "--short"},
       kPerson + "\x22\x05\x0a\x01\x31\x10\x02", 0,
       Exactly("name: \"Ada\" id: 7 phones { number: \"1\" type: WORK }\n"),
       kNothing},
      {"DecodeKeepsUnknownFields",
       {"decode", "-I", "$DEMO", type, "addressbook.drune"},
       kPerson + Bytes("\xa8\x06\x05\x35\x01\x00\x00\x00", 8), 0,
       Exactly(kPersonText + "101: 5\n6: 0x00000001\n"), kNothing},
      {"DecodeTruncated",
       {"decode", "-I", "$DEMO", type, "addressbook.drune", "--out",
        "$WORK/trunc.txt"},
       kPerson.substr(0, 4), 1, kNothing,
       Exactly("<stdin>: not a valid binary demo.Person message: at byte 0 "
               "in name: length 3 runs past the end of the input (2 bytes "
               "left)\n"),
       {{"$WORK/trunc.txt", kAbsent}}},
      {"DecodeZeroTag", {"decode", "-I", "$DEMO", type, "addressbook.drune"},
       kPerson + Bytes("\x00", 1), 1, kNothing,
       Contains("not a valid binary demo.Person message")},
      // Where and why a binary does not parse: the offset of the broken
      // field's tag, the path down to it, and the reason.
      {"DecodeErrorInNestedElement",
       {"decode", "-I", "$DEMO", book, "addressbook.drune"},
       Bytes("\x0a\x07" "\x0a\x03" "Ada" "\x10\x07"
             "\x0a\x05" "\x0a\x09" "Bob", 16), 1, kNothing,
       Exactly("<stdin>: not a valid binary demo.AddressBook message: at byte "
               "11 in people[1].name: length 9 runs past the end of the "
               "enclosing message (3 bytes left)\n")},
      {"DecodeErrorInvalidWireType",
       {"decode", "-I", "$DEMO", type, "addressbook.drune"},
       kPerson + "\x0f", 1, kNothing,
       Exactly("<stdin>: not a valid binary demo.Person message: at byte 7: "
               "invalid wire type 7 in the tag of field 1\n")},
      {"DecodeErrorCutValue",
       {"decode", "-I", "$DEMO", type, "addressbook.drune"},
       kPerson + "\x39\x01\x02", 1, kNothing,
       Exactly("<stdin>: not a valid binary demo.Person message: at byte 7 in "
               "scores[0]: the 8-byte value is cut off by the end of the "
               "input\n")},
      {"DecodeErrorCutTag",
       {"decode", "-I", "$DEMO", type, "addressbook.drune"},
       kPerson + "\x80", 1, kNothing,
       Exactly("<stdin>: not a valid binary demo.Person message: at byte 7: "
               "the tag is cut off by the end of the input\n")},
      {"DecodeErrorMismatchedGroupEnd",
       {"decode", "-I", "$DEMO", type, "addressbook.drune"},
       kPerson + "\x4b\x54", 1, kNothing,
       Exactly("<stdin>: not a valid binary demo.Person message: at byte 8 in "
               "9: end-group tag of field 10 closes the group of field 9\n")},
      {"DecodeErrorNestingLimit",
       {"decode", "-I", "$DEMO", type, "addressbook.drune"},
       kPerson + std::string(65, '\x4b'), 1, kNothing,
       Exactly("<stdin>: not a valid binary demo.Person message: at byte 71 "
               "in " + groups_65_deep + ": the nesting limit of 64 levels of "
               "sub-messages is reached\n")},
      {"DecodeTextFormatInput",
       {"decode", "-I", "$DEMO", type, "addressbook.drune"},
       kPersonText, 1, kNothing,
       Exactly("<stdin>: not a valid binary demo.Person message: at byte 0: "
               "invalid wire type 6 in the tag of field 13\n"
               "<stdin>: note: it looks like text format; try kelvane "
               "encode\n")},
      {"DecodeJsonInput",
       {"decode", "-I", "$DEMO", type, "addressbook.drune"},
       "{\"name\": \"Ada\", \"id\": 7}", 1, kNothing,
       Contains("<stdin>: note: it looks like JSON; try kelvane encode "
                "--json\n")},
      {"DecodeShortTypeName",
       {"decode", "-I", "$DEMO", "--type=PhoneNumber", "addressbook.drune"},
       "", 1, kNothing,
       Exactly("kelvane: no message type \"PhoneNumber\" in "
               "addressbook.drune\n"
               "kelvane: note: did you mean --type=demo.Person.PhoneNumber?\n")},
      // Every input is bounded: more than --max-input-size (2 GiB by
      // default) is one error naming the limit, whatever reads it.
      {"DecodeOverInputLimit",
       {"decode", "-I", "$DEMO", type, "addressbook.drune",
        "--max-input-size=6"},
       kPerson, 1, kNothing,
       Exactly("<stdin>: larger than the input limit of 6 bytes "
               "(--max-input-size)\n")},
      {"DecodeFileOverInputLimit",
       {"decode", "-I", "$DEMO", type, "addressbook.drune",
        "--max-input-size=6", "--in", "$WORK/seven.bin"},
       "", 1, kNothing,
       Exactly("$WORK/seven.bin: larger than the input limit of 6 bytes "
               "(--max-input-size)\n"),
       {}, {{"$WORK/seven.bin", kPerson}}},
      {"DecodeAtInputLimit",
       {"decode", "-I", "$DEMO", type, "addressbook.drune",
        "--max-input-size=7"},
       kPerson, 0, Exactly(kPersonText), kNothing},
      {"EncodeTextOverInputLimit",
       {"encode", "-I", "$DEMO", type, "addressbook.drune",
        "--max-input-size=1K"},
       std::string(2000, ' ') + "id: 7\n", 1, kNothing,
       Exactly("<stdin>: larger than the input limit of 1 KiB "
               "(--max-input-size)\n")},
      {"EncodeJsonOverInputLimit",
       {"encode", "-I", "$DEMO", type, "addressbook.drune", "--json",
        "--max-input-size=8"},
       "{\"id\": 7, \"name\": \"Ada\"}", 1, kNothing,
       Exactly("<stdin>: larger than the input limit of 8 bytes "
               "(--max-input-size)\n")},
      {"InspectOverInputLimit", {"inspect", "--max-input-size=6"}, kPerson, 1,
       kNothing,
       Exactly("<stdin>: larger than the input limit of 6 bytes "
               "(--max-input-size)\n")},
      {"BadInputLimit",
       {"inspect", "--max-input-size=10X"}, "", 2, kNothing,
       Contains("kelvane inspect: --max-input-size needs a size such as "
                "1000, 64K, 10M or 2G, not '10X'\n")},
      {"EncodeStopsAtFirstError",
       {"encode", "-I", "$DEMO", type, "addressbook.drune"},
       "name: \"Ada\"\n\x01\x02 id: 7\n\x03", 1, kNothing,
       Exactly("<stdin>:2:1: Invalid control characters encountered in "
               "text.\n")},
      {"DecodeMissingRequired",
       {"decode", "-I", "$DEMO", type, "addressbook.drune"},
       Bytes("\x0a\x03" "Ada", 5), 1, kNothing,
       Exactly("<stdin>: missing required fields: id\n")},
      {"DecodePartial",
       {"decode", "-I", "$DEMO", type, "addressbook.drune", "--partial"},
       Bytes("\x0a\x03" "Ada", 5), 0, Exactly("name: \"Ada\"\n"), kNothing},
      {"DecodeAboveDefaultLimit",
       {"decode", "-I", "$DEMO", type, "addressbook.drune", "--in",
        "$WORK/large.bin", "--short", "--out", "$WORK/large.txt"},
       "", 0, kNothing, kNothing, {},
       {{"$WORK/large.bin", LargePerson((64 << 20) + 10)}}},

      // inspect
      {"Inspect", {"inspect"},
       kPerson + Bytes("\x22\x05\x0a\x01\x31\x10\x02"
                       "\x3d\x01\x00\x00\x00"
                       "\x41\x02\x00\x00\x00\x00\x00\x00\x00"
                       "\x4b\x08\x05\x4c"
                       "\x52\x02\x08\x80", 29),
       0,
       Exactly("1: \"Ada\"\n2: 7\n4 {\n  1: \"1\"\n  2: 2\n}\n"
               "7: 0x00000001\n8: 0x0000000000000002\n9 {\n  1: 5\n}\n"
               "10: \"\\010\\200\"\n"),
       kNothing},
      {"InspectMalformed", {"inspect", "--in", "$WORK/bad.bin"}, "", 1,
       kNothing,
       Exactly("$WORK/bad.bin: not a valid binary message: at byte 0 in 1: "
               "length 5 runs past the end of the input (2 bytes left)\n"),
       {}, {{"$WORK/bad.bin", Bytes("\x0a\x05" "ab", 4)}}},
      // Values of no byte and of one are strings (a message field takes two
      // bytes at least), also inside a nested message.
      {"InspectEmptyAndShortValues", {"inspect"},
       Bytes("\x0a\x00" "\x12\x01\x08" "\x1a\x02\x08\x01"
             "\x22\x04\x0a\x00\x10\x00", 15),
       0,
       Exactly("1: \"\"\n2: \"\\010\"\n3 {\n  1: 1\n}\n"
               "4 {\n  1: \"\"\n  2: 0\n}\n"),
       kNothing},
      {"InspectEmptyInput", {"inspect"}, "", 0, kNothing, kNothing},
      {"InspectDeepestNesting", {"inspect"}, NestedMessage(63), 0,
       Exactly(InspectedNestedMessage(63)), kNothing},
      {"InspectBelowDeepestNesting", {"inspect"}, NestedMessage(64), 0,
       Exactly(InspectedNestedMessage(64)), kNothing},
      {"InspectNoOperands", {"inspect", "x.bin"}, "", 2, kNothing,
       Contains("unexpected argument 'x.bin'")},
      // A lone "-" is an operand (standard input), not an option.
      {"InspectDashOperand", {"inspect", "-"}, "", 2, kNothing,
       Contains("unexpected argument '-'")},

      // JSON, and convert between all three formats
      {"EncodeJson",
       {"encode", "-I", "$DEMO", type, "addressbook.drune", "--json"},
       "{\"name\": \"Ada\", \"id\": 7}", 0, Exactly(kPerson), kNothing},
      {"EncodeJsonError",
       {"encode", "-I", "$DEMO", type, "addressbook.drune", "--json"},
       "{\"name\": 5}", 1, kNothing,
       Exactly("<stdin>:1:10: expected a string for string field \"name\", "
               "found a number\n")},
      {"DecodeJson",
       {"decode", "-I", "$DEMO", type, "addressbook.drune", "--json"},
       kPerson + "\x22\x05\x0a\x01\x31\x10\x02", 0,
       Exactly("{\"name\":\"Ada\",\"id\":7,\"phones\":[{\"number\":\"1\","
               "\"type\":\"WORK\"}]}\n"),
       kNothing},
      {"DecodeJsonOfInvalidUtf8",
       {"decode", "-I", "$DEMO", type, "addressbook.drune", "--json", "--out",
        "$WORK/name.json"},
       Bytes("\x0a\x02\xff\xfe\x10\x07", 6), 1, kNothing,
       Exactly("$WORK/name.json: cannot write as JSON: field \"name\" holds a "
               "string that is not valid UTF-8; binary data belongs in a bytes "
               "field\n"),
       {{"$WORK/name.json", kAbsent}}},
      {"ConvertTextToJson",
       {"convert", "--from=text", "--to=json", "--indent", "--enum-numbers",
        "-I", "$DEMO", type, "addressbook.drune"},
       "name: \"Ada\" id: 7 phones { number: \"1\" type: WORK }", 0,
       Exactly("{\n  \"name\": \"Ada\",\n  \"id\": 7,\n  \"phones\": [\n"
               "    {\n      \"number\": \"1\",\n      \"type\": 2\n    }\n"
               "  ]\n}\n"),
       kNothing},
      {"ConvertJsonToText",
       {"convert", "--from=json", "--to=text", "--ignore-unknown", "-I",
        "$DEMO", type, "addressbook.drune"},
       "{\"name\": \"Ada\", \"id\": 7, \"age\": 36}", 0,
       Exactly(kPersonText), kNothing},
      {"ConvertJsonUnknownKey",
       {"convert", "--from=json", "--to=binary", "-I", "$DEMO", type,
        "addressbook.drune"},
       "{\"name\": \"Ada\", \"id\": 7, \"age\": 36}", 1, kNothing,
       Contains("<stdin>:1:")},
      {"ConvertJsonDefaults",
       {"convert", "--from=binary", "--to=json", "--print-defaults", "-I",
        "$DEMO", "--type=demo.Timestamp", "common.drune"},
       Bytes("\x08\x05", 2), 0,
       Exactly("{\"seconds\":\"5\",\"nanos\":0}\n"), kNothing},
      // --delimited: a stream of records, one at a time.
      {"EncodeDelimitedText",
       {"encode", "-I", "$DEMO", type, "addressbook.drune", "--delimited"},
       "name: \"Ada\" id: 7\n\n\nname: \"Bob\"\nid: 8\n", 0,
       Exactly(kAdaAndBob), kNothing},
      {"EncodeDelimitedJsonLines",
       {"encode", "-I", "$DEMO", type, "addressbook.drune", "--delimited",
        "--json"},
       "{\"name\":\"Ada\",\"id\":7}\n\n{\"name\":\"Bob\",\"id\":8}\n", 0,
       Exactly(kAdaAndBob), kNothing},
      {"DecodeDelimitedText",
       {"decode", "-I", "$DEMO", type, "addressbook.drune", "--delimited"},
       kAdaAndBob, 0, Exactly(kPersonText + "\nname: \"Bob\"\nid: 8\n"),
       kNothing},
      {"DecodeDelimitedJsonLines",
       {"decode", "-I", "$DEMO", type, "addressbook.drune", "--delimited",
        "--json"},
       kAdaAndBob, 0,
       Exactly("{\"name\":\"Ada\",\"id\":7}\n{\"name\":\"Bob\",\"id\":8}\n"),
       kNothing},
      {"ConvertDelimitedTextToJson",
       {"convert", "-I", "$DEMO", type, "addressbook.drune", "--delimited",
        "--from=text", "--to=json"},
       "name: \"Ada\" id: 7\n\nname: \"Bob\" id: 8\n", 0,
       Exactly("{\"name\":\"Ada\",\"id\":7}\n{\"name\":\"Bob\",\"id\":8}\n"),
       kNothing},
      {"InspectDelimited", {"inspect", "--delimited"}, kAdaAndBob, 0,
       Exactly("1: \"Ada\"\n2: 7\n\n1: \"Bob\"\n2: 8\n"), kNothing},
      // A record that fails is named, with its place; an output file is
      // not written.
      {"DecodeDelimitedTruncated",
       {"decode", "-I", "$DEMO", type, "addressbook.drune", "--delimited",
        "--out", "$WORK/records.txt"},
       kAdaAndBob.substr(0, 11), 1, kNothing,
       Exactly("<stdin>: record 2 at byte 8: truncated: 7 bytes declared, 2 "
               "present\n"),
       {{"$WORK/records.txt", kAbsent}}},
      {"DecodeDelimitedMalformedRecord",
       {"decode", "-I", "$DEMO", type, "addressbook.drune", "--delimited"},
       // Standard output has the records before it, as they were written.
       kAdaAndBob + Bytes("\x02\x0a\x05", 3), 1,
       Exactly(kPersonText + "\nname: \"Bob\"\nid: 8\n"),
       Contains("<stdin>: record 3 at byte 16: not a valid binary demo.Person "
                "message: at byte 0 in name: length 5 runs past the end of "
                "the input (0 bytes left)\n")},
      {"DecodeDelimitedMissingRequired",
       {"decode", "-I", "$DEMO", type, "addressbook.drune", "--delimited"},
       kAdaAndBob + Bytes("\x02\x10\x01", 3), 1, Contains("name: \"Bob\""),
       Exactly("<stdin>: record 3 at byte 16: missing required fields: "
               "name\n")},
      {"EncodeDelimitedTextErrorLine",
       {"encode", "-I", "$DEMO", type, "addressbook.drune", "--delimited"},
       "name: \"Ada\" id: 7\n\nname: \"Bob\"\nid: x\n", 1, Contains(""),
       Exactly("<stdin>:4:5: Expected integer.\n")},
      {"EncodeDelimitedJsonErrorLine",
       {"encode", "-I", "$DEMO", type, "addressbook.drune", "--delimited",
        "--json"},
       "{\"name\":\"Ada\",\"id\":7}\n\n{\"nam\":\"Bob\"}\n", 1, Contains(""),
       Contains("<stdin>:3:2: ")},
      {"DelimitedJsonIndent",
       {"decode", "-I", "$DEMO", type, "addressbook.drune", "--delimited",
        "--json", "--indent"},
       "", 2, kNothing,
       Contains("--indent cannot be used with --delimited")},
      {"ConvertUnknownFormat",
       {"convert", "--from=xml", "--to=json", type, "addressbook.drune"}, "",
       2, kNothing, Contains("kelvane convert: unknown format 'xml'\n")},

      // compile
      {"Compile",
       {"compile", "-I", "$DEMO", "-o", "$WORK/gen", "addressbook.drune",
        "common.drune"},
       "", 0, kNothing, kNothing,
       {{"$WORK/gen/addressbook.pb.h", kPresent},
        {"$WORK/gen/addressbook.pb.cc", kPresent},
        {"$WORK/gen/common.pb.h", kPresent},
        {"$WORK/gen/common.pb.cc", kPresent}}},
      CompileWithOutputInTheWay("CompileSecondOutputFails", "$WORK/gen3",
                                "addressbook.pb.cc"),
      CompileWithOutputInTheWay("CompileLastOutputFails", "$WORK/gen4",
                                "common.pb.cc"),
      {"CompileBrokenWritesNothing",
       {"compile", "-I", "$DEMO", "-I", "$DATA", "-o", "$WORK/gen2",
        "common.drune", "syntax_error.drune"},
       "", 1, kNothing, Exactly(kSyntaxErrors),
       {{"$WORK/gen2/common.pb.h", kAbsent}}},
      {"CompileUnwritableDirectory",
       {"compile", "-I", "$DEMO", "-o", "$WORK/plain/gen", "common.drune"}, "",
       1, kNothing, Contains("$WORK/plain/gen: cannot create directory: "),
       {}, {{"$WORK/plain", "a file, not a directory"}}},
      {"CompileNeedsOutput", {"compile", "-I", "$DEMO", "common.drune"}, "", 2,
       kNothing, Contains("kelvane compile: missing -o OUTDIR\n")},
      // The dependency file: the generated files depend on every schema file
      // read, imports too, each named as make reads it.
      {"CompileDependencyFile",
       {"compile", "-o", "dep gen", "--dependency-file", "dep gen.d",
        "dep_a.drune"},
       "", 0, kNothing, kNothing,
       {{"$WORK/dep gen.d",
         "dep\\ gen/dep_a.pb.h dep\\ gen/dep_a.pb.cc: \\\n"
         "  dep_a.drune \\\n"
         "  dep\\ b$$\\#.drune \\\n"
         "  dep_c.drune\n"
         "\ndep_a.drune:\n"
         "\ndep\\ b$$\\#.drune:\n"
         "\ndep_c.drune:\n"}},
       {{"$WORK/dep_a.drune",
         "import \"dep b$#.drune\";\nimport \"dep_c.drune\";\n"
         "message DepA { optional DepB b = 1; }\n"},
        {"$WORK/dep b$#.drune", "import \"dep_c.drune\";\nmessage DepB {}\n"},
        {"$WORK/dep_c.drune", "message DepC {}\n"}}},
      // ... written with the generated files, or none of them.
      {"CompileDependencyFileUnwritable",
       {"compile", "-I", "$DEMO", "-o", "$WORK/dep_gen2",
        "--dependency-file=$WORK/plain2/deps.d", "common.drune"},
       "", 1, kNothing, Contains("$WORK/plain2: cannot create directory: "),
       {{"$WORK/dep_gen2/common.pb.h", kAbsent},
        {"$WORK/dep_gen2/common.pb.cc", kAbsent}},
       {{"$WORK/plain2", "a file, not a directory"}}},
      {"CompileBrokenWritesNoDependencyFile",
       {"compile", "-I", "$DATA", "-o", "$WORK/gen3",
        "--dependency-file=$WORK/broken.d", "syntax_error.drune"},
       "", 1, kNothing, Exactly(kSyntaxErrors),
       {{"$WORK/broken.d", kAbsent}}},

      // schema and --in-schema
      {"Schema",
       {"schema", "-I", "$DEMO", "addressbook.drune", "-o", "$WORK/book.schema"},
       "", 0, kNothing, kNothing},
      {"EncodeWithSchemaContainer",
       {"encode", "--in-schema=$WORK/book.schema", type}, "name: \"Ada\" id: 7",
       0, Exactly(kPerson), kNothing},
      {"DecodeWithSchemaContainer",
       {"decode", "--in-schema", "$WORK/book.schema", book, "--in",
        "$WORK/book.bin"},
       "", 0, SameAsFile("$DATA/addressbook.decoded.txt"), kNothing},
      {"SchemaContainerNotAContainer",
       {"decode", "--in-schema=$DEMO/addressbook.txt", type}, "", 1, kNothing,
       Contains("$DEMO/addressbook.txt: record 1: ")},
      {"SchemaContainerTruncated",
       {"decode", "--in-schema=$WORK/cut.schema", type}, "", 1, kNothing,
       Contains("$WORK/cut.schema: record 1: truncated or malformed"),
       {}, {{"$WORK/cut.schema", Bytes("\x0a" "ab", 3)}}},
      {"SchemaContainerFromStandardInput",
       {"decode", "--in-schema=-", type, "--in", "$WORK/book.bin"},
       Bytes("\x0a" "ab", 3), 1, kNothing,
       Contains("<stdin>: record 1: truncated or malformed")},
      {"SchemaContainerAndFiles",
       {"decode", "--in-schema=$WORK/book.schema", type, "addressbook.drune"},
       "", 2, kNothing, Contains("not both")},
      {"SchemaOfBrokenFile", {"schema", "-I", "$DATA", "syntax_error.drune",
                              "-o", "$WORK/broken.schema"},
       "", 1, kNothing, Exactly(kSyntaxErrors),
       {{"$WORK/broken.schema", kAbsent}}},
  };
  // clang-format on
#if !defined(_WIN32)
  // A device is written in place, not replaced by a renamed file.
  cases.push_back({"OutputToDevice",
                   {"encode", "-I", "$DEMO", type, "addressbook.drune", "--out",
                    "/dev/null"},
                   "name: \"Ada\" id: 7",
                   0,
                   kNothing,
                   kNothing});
  // On Linux /dev/full can be opened, but writing to it fails for lack of space. The case
  // therefore covers an error that comes only after the output was opened, and with an output as
  // short as this one it may come no earlier than the flush. The program must still notice it and
  // exit with 1.
  cases.push_back(
      {"OutputDeviceFull",
       {"decode", "-I", "$DEMO", type, "addressbook.drune", "--out",
        "/dev/full"},
       kPerson,
       1,
       kNothing,
       Exactly("/dev/full: write failed: No space left on device\n")});
  // Backslashes are part of names only here: make reads those right before
  // a quoted space as quotes too, so they are doubled.
  cases.push_back({"CompileDependencyFileBackslashes",
                   {"compile", "-o", "dep\\ gen", "--dependency-file",
                    "backslashes.d", "dep_d.drune"},
                   "",
                   0,
                   kNothing,
                   kNothing,
                   {{"$WORK/backslashes.d",
                     "dep\\\\\\ gen/dep_d.pb.h dep\\\\\\ gen/dep_d.pb.cc: \\\n"
                     "  dep_d.drune\n\ndep_d.drune:\n"}},
                   {{"$WORK/dep_d.drune", "message DepD {}\n"}}});
#endif
  return cases;
}

// Names the case in failure reports.
void PrintTo(const Case& test, std::ostream* out) { *out << test.name; }

// The fixture holds no state of its own. What passes from one case to the next is the files under
// WORK_DIR, and the test body prepares these itself.
class KelvaneTest : public testing::TestWithParam<Case> {};

// The steps have a fixed order: remove the files to be checked, write the setup files, run the
// program, then compare status, both streams and the files.
TEST_P(KelvaneTest, Runs) {
  const Case& test = GetParam();
  // Passing an error code keeps the file system calls from throwing. Its value is not looked at: a
  // file to remove is often not there, and a directory that could not be made shows in the checks
  // below.
  std::error_code ignored;
  for (const auto& file : test.files) {
    // Removal comes before setup because a path may be in both lists. EncodeParseError writes
    // "old" to $WORK/kept.bin and expects "old" after the failed run, to show that the output was
    // left alone; in the other order the file would be gone before the program starts. remove_all
    // also takes away a directory with its contents.
    std::filesystem::remove_all(Expand(file.first), ignored);
  }
  for (const auto& file : test.setup) {
    const std::filesystem::path path = Expand(file.first);
    // Lets a row name a file in a directory that does not exist yet, such as $WORK/first/a.drune.
    // It is also how CompileWithOutputInTheWay gets a directory where an output file should go.
    std::filesystem::create_directories(path.parent_path(), ignored);
    WriteFile(path.string(), file.second);
  }
  const Result result = RunProgram(test.args, test.input);
  // A wrong status does not end the test, so the report also has the difference in standard error,
  // which mostly tells the reason.
  EXPECT_EQ(test.status, result.status);
  Check("standard output", test.out, result.out);
  // The row is const, so its expectation is copied before the names in it are replaced. Messages
  // begin with the path as the program was given it, so "$WORK/bad.txt:1:1: ..." has to become the
  // real path to match.
  Expect err = test.err;
  err.text = Expand(err.text);
  Check("standard error", err, result.err);
  for (const auto& file : test.files) {
    const std::string path = Expand(file.first);
    // A std::string on the left makes this a comparison of the text and not of addresses.
    if (file.second == kAbsent) {
      EXPECT_FALSE(FileExists(path)) << path;
    } else if (file.second == kPresent) {
      // Since the path was removed before the run, finding it now means that this run wrote it.
      // The compile case uses this mark for generated code, whose contents are not compared here.
      EXPECT_TRUE(FileExists(path)) << path;
    } else {
      // Compares the whole contents. The expected text is used as written, without expansion, so
      // the $$ in the dependency file of CompileDependencyFile stays as make needs it.
      EXPECT_EQ(file.second, ReadFile(path)) << path;
    }
  }
}

// GoogleTest runs the cases in the order of the table unless it is told to shuffle, and the rows
// that read files of earlier rows rely on this. A single case can be picked by its name, for
// example with --gtest_filter=Cases/KelvaneTest.Runs/InspectMalformed.
INSTANTIATE_TEST_SUITE_P(Cases, KelvaneTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           // The row's name becomes part of the test's name, so it must be unique
                           // in the table and hold only letters, digits and underscores;
                           // GoogleTest refuses others.
                           return std::string(info.param.name);
                         });

// A message printed in pieces (decode --partial: no required fields to
// check on the whole) reads exactly as the whole message printed at once
// (decode: the required fields are checked, so it is parsed whole): fields
// out of number order, a repeated message field in runs between other fields
// and in more batches than one, unknown fields.
TEST(DecodeInPiecesTest, PrintsWhatTheWholeMessagePrints) {
  // The message is put together by hand because an encoder would not be expected to write fields
  // in this order. It comes to 200000 * 7 bytes of phones and 26 bytes of other fields, 1400026 in
  // all, which is meant to be more than one batch when it is printed in pieces.
  std::string person;
  const std::string phone = Bytes("\x22\x05\x0a\x01\x37\x10\x02", 7);
  for (int i = 0; i < 100000; ++i) person += phone;
  // Both required fields are set here, in the middle. Without them the run that lacks --partial
  // would fail, and there would be nothing to compare with.
  person += kPerson;                                 // name, id
  person += Bytes("\x48\x05", 2);                    // unknown field 9
  // This second run of the same field is cut off from the first by other fields. Both forms must
  // still print one list of 200000 phones, so the printer in pieces cannot simply follow the order
  // of the bytes.
  for (int i = 0; i < 100000; ++i) person += phone;  // more of phones
  // The eight value bytes are a little-endian double, 0x3ff8000000000000, which is 1.5. The null
  // bytes in it are the reason for Bytes with a length.
  person += Bytes("\x39\x00\x00\x00\x00\x00\x00\xf8\x3f", 9);  // scores: 1.5
  person += Bytes("\x7d\x01\x00\x00\x00", 5);  // unknown fixed32 15
  // The letter is in a literal of its own because e is a hex digit: written together, \x01e would
  // be one escape and not two bytes.
  person += Bytes(
      "\x1a\x01"
      "e",
      3);  // email
  // The empty entry is the default, multi-line text. The others change what goes between and
  // around the values, such as spaces, commas, brackets and indents, and the last one prints an
  // enum as its number. These are the places where joined pieces could come to differ from a
  // whole.
  const std::vector<std::vector<std::string>> forms = {
      {},
      {"--short"},
      {"--json"},
      {"--json", "--indent"},
      {"--json", "--enum-numbers"}};
  for (const std::vector<std::string>& form : forms) {
    std::vector<std::string> args = {"decode", "-I", "$DEMO",
                                     "--type=demo.Person", "addressbook.drune"};
    // The form's options go after the schema file; the program takes options on either side of its
    // operands, as rows of the table also show.
    args.insert(args.end(), form.begin(), form.end());
    const Result whole = RunProgram(args, person);
    // Added only after the first run, so the two command lines differ in this one option and a
    // difference in output must come from it.
    args.push_back("--partial");
    const Result pieces = RunProgram(args, person);
    // This one is an ASSERT: when the reference run fails there is nothing to compare with, and
    // the remaining forms are skipped. The status of the other run is only an EXPECT, so its text
    // is still compared.
    ASSERT_EQ(0, whole.status) << whole.err;
    EXPECT_EQ(0, pieces.status) << pieces.err;
    // Two empty or badly cut outputs would be equal too, so the size is checked as well. A phone
    // is 7 bytes in binary but at least 23 characters in the shortest form,
    // {"number":"7","type":2}, so 200000 of them give 4600000 characters against 1400026 bytes.
    EXPECT_GT(whole.out.size(), person.size());
    // The strings are compared inside EXPECT_TRUE because EXPECT_EQ would print both on a failure,
    // and they are megabytes long. The message names the last option of the form instead, such as
    // --indent; the test for an empty form is needed because back() must not be called on an empty
    // vector.
    EXPECT_TRUE(whole.out == pieces.out)
        << "the text printed in pieces differs"
        << (form.empty() ? std::string() : " with " + form.back());
  }
}

}  // namespace

// Passes on the command line and the addresses of the three globals, and returns the runner's
// result as the exit status of the test program.
int main(int argc, char** argv) {
  return program_runner::Main(argc, argv, &program, &source_dir, &work_dir);
}
