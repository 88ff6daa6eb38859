// End-to-end tests of 'kelvane records': each case runs the built program
// with given arguments and standard input and compares its exit status, its
// standard output and standard error, and the files it leaves. Cases run in
// table order, so a case may read a file that an earlier one wrote.
//
// Usage: records_command_test PROGRAM SOURCE_DIR WORK_DIR
// In arguments and expected outputs, $DEMO stands for the example schemas,
// $DATA for testdata/records and $WORK for WORK_DIR.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_runner.h"

namespace {

// Checks a record tool by running it as a separate process for each row of a table. The table is
// built while GoogleTest initializes, when the paths below are still empty, so its rows carry
// placeholders that are expanded only inside the running test. After that, main reads the paths
// and has the program write a schema container that many rows need, then starts the tests. Rows
// share state only through files in the work directory: early rows write record files that later
// rows read back, so running a later row alone can fail for want of its file.
std::string program;
std::string source_dir;
// Must name an existing directory, since opening an output stream does not create one. The
// redirected streams, the schema container and the record files all go here.
std::string work_dir;

// Works only once main has filled in the paths, so it is called from the test body and not from
// the table. Text without a placeholder comes back unchanged.
std::string Expand(const std::string& text) {
  return program_runner::ReplaceNames(
      text, {{"$DEMO", source_dir + "/examples/demo"},
             {"$DATA", source_dir + "/tools/kelvane/testdata/records"},
             {"$WORK", work_dir}});
}

// One run and what it must produce. The arguments, both expected outputs and the absent path are
// expanded before use, but the input is passed as it stands, so a placeholder there would reach
// the program literally.
struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  // In the table, 0 is success, 1 is a failure on the data, files or codec, and 2 is a usage
  // error. Where the run goes through the shell, a command that does not exit normally gives -1,
  // which matches no row.
  int status;
  std::string out;  // exactly
  // Matching a part lets a row pin only what matters: WriteJsonError asks for "<stdin>:3:", the
  // line of the bad record, and leaves the parser's wording open.
  std::string err;  // contained in standard error; empty: must be empty
  // A file that must be absent after the run, when given.
  std::string absent = "";
};

// The text form of the five records, with a blank line between records and none after the last. It
// is expected both from the file written from text and from the one written from JSON, so the two
// paths must agree.
const char kPeopleText[] =
    "name: \"Ada\"\nid: 1\n\n"
    "name: \"Bob\"\nid: 2\nemail: \"bob@example.com\"\n\n"
    "name: \"Cy\"\nid: 3\n\n"
    "name: \"Di\"\nid: 4\nphones {\n  number: \"555\"\n}\n\n"
    "name: \"Ed\"\nid: 5\n";

// The same five records, one object per line; both the input of WriteJson and the expected output
// of CatJson. The range and damage rows repeat some of these lines literally, so a change here
// must be made there too.
const char kPeopleJson[] =
    "{\"name\":\"Ada\",\"id\":1}\n"
    "{\"name\":\"Bob\",\"id\":2,\"email\":\"bob@example.com\"}\n"
    "{\"name\":\"Cy\",\"id\":3}\n"
    "{\"name\":\"Di\",\"id\":4,\"phones\":[{\"number\":\"555\"}]}\n"
    "{\"name\":\"Ed\",\"id\":5}\n";

// Ada and Bob as a delimited binary stream.
const std::string kAdaBob(
    "\x07\x0a\x03"
    "Ada\x10\x01"
    "\x18\x0a\x03"
    "Bob\x10\x02\x1a\x0f"
    "bob@example.com",
    33);

// Keep rows that write a file ahead of those that read it. The range rows follow from the 16-byte
// sync marker before each block: a block is read when its marker starts inside BEGIN:END, with END
// excluded. The first block starts at 601, so its marker starts at 585: 0:585 yields nothing and
// 0:586 yields Ada. Likewise the block at 716 has its marker at 700, so 586:700 stops before Di
// and 700:787 begins with her.
std::vector<Case> Cases() {
  const std::string type = "--type=demo.Person";
  // clang-format off
  std::vector<Case> cases = {
      // Writing from each form and reading back in each form.
      {"WriteText", {"records", "write", "-I", "$DEMO", "addressbook.drune",
                     type, "--in=$DATA/people.txt", "--out=$WORK/people.kvr",
                     "--meta=owner=test", "--meta=note=a=b"},
       "", 0, "", ""},
      {"CatText", {"records", "cat", "$WORK/people.kvr"}, "", 0, kPeopleText,
       ""},
      {"CatJson", {"records", "cat", "$WORK/people.kvr", "--to=json"}, "", 0,
       kPeopleJson, ""},
      {"CatBinaryHead", {"records", "cat", "$WORK/people.kvr", "--to=binary",
                         "--head=2"},
       "", 0, kAdaBob, ""},
      {"WriteJson", {"records", "write", "--in-schema=$WORK/book.schema", type,
                     "--from=json", "--codec=none", "--out=$WORK/json.kvr"},
       kPeopleJson, 0, "", ""},
      {"WriteBinary", {"records", "write", "--in-schema=$WORK/book.schema",
                       type, "--from=binary", "--out=$WORK/binary.kvr"},
       kAdaBob, 0, "", ""},
      {"CatJsonWritten", {"records", "cat", "$WORK/json.kvr"}, "", 0,
       kPeopleText, ""},
      {"CatBinaryWritten", {"records", "cat", "$WORK/binary.kvr", "--to=json"},
       "", 0,
       "{\"name\":\"Ada\",\"id\":1}\n"
       "{\"name\":\"Bob\",\"id\":2,\"email\":\"bob@example.com\"}\n", ""},
      {"Count", {"records", "count", "$WORK/people.kvr"}, "", 0, "5\n", ""},
      {"Verify", {"records", "verify", "$WORK/people.kvr"}, "", 0,
       "$WORK/people.kvr: records 5, blocks 1, damaged blocks 0\n", ""},
      {"Schema", {"records", "schema", "$DATA/people.kvr"}, "", 0,
       "// file: common.drune\nsyntax = \"drune2\";\n\npackage demo;\n\n"
       "enum PhoneType {\n  MOBILE = 0;\n  HOME = 1;\n  WORK = 2;\n}\n\n"
       "message Timestamp {\n  required int64 seconds = 1;\n"
       "  optional int32 nanos = 2;\n}\n\n"
       "// file: addressbook.drune\nsyntax = \"drune2\";\n\n"
       "import \"common.drune\";\npackage demo;\n\n"
       "message Person {\n  message PhoneNumber {\n"
       "    required string number = 1;\n"
       "    optional .demo.PhoneType type = 2 [default = HOME];\n  }\n"
       "  required string name = 1;\n  required int32 id = 2;\n"
       "  optional string email = 3;\n"
       "  repeated .demo.Person.PhoneNumber phones = 4;\n"
       "  optional .demo.Timestamp last_updated = 5;\n"
       "  optional bytes photo = 6;\n  repeated double scores = 7;\n"
       "  extensions 100 to 199;\n}\n\n"
       "message AddressBook {\n  repeated .demo.Person people = 1;\n}\n\n"
       "service Directory {\n"
       "  rpc Lookup(.demo.Person) returns (.demo.AddressBook);\n}\n\n"
       "extend .demo.Person {\n  optional string nickname = 100;\n}\n", ""},

      // Byte ranges: the committed file has one record per block, and its
      // blocks start at 601, 634, 684, 716 and 755.
      {"RangeBeforeTheHeaderMarker", {"records", "cat", "$DATA/people.kvr",
                                      "--range=0:585"},
       "", 0, "", ""},
      {"RangeOfTheFirstBlock", {"records", "cat", "$DATA/people.kvr",
                                "--range=0:586", "--to=json"},
       "", 0, "{\"name\":\"Ada\",\"id\":1}\n", ""},
      {"RangeInTheMiddle", {"records", "cat", "$DATA/people.kvr",
                            "--range=586:700", "--to=json"},
       "", 0,
       "{\"name\":\"Bob\",\"id\":2,\"email\":\"bob@example.com\"}\n"
       "{\"name\":\"Cy\",\"id\":3}\n", ""},
      {"RangeToTheEnd", {"records", "cat", "$DATA/people.kvr",
                         "--range=700:787", "--to=json"},
       "", 0,
       "{\"name\":\"Di\",\"id\":4,\"phones\":[{\"number\":\"555\"}]}\n"
       "{\"name\":\"Ed\",\"id\":5}\n", ""},
      {"Meta", {"records", "meta", "$DATA/people.kvr"}, "", 0,
       "version: 1\ntype: demo.Person\ncodec: deflate\n"
       "sync marker: 3270c947ee117098c31f3b6e4bf293d5\nheader size: 601\n"
       "schema size: 524\nmetadata: 1\n  source = people.txt\n", ""},

      // Damage is reported with offsets; what is intact still reads.
      {"VerifyDamaged", {"records", "verify", "$DATA/damaged.kvr"}, "", 1,
       "$DATA/damaged.kvr: records 4, blocks 4, damaged blocks 1\n",
       "$DATA/damaged.kvr: block at byte 684: checksum mismatch (skipped to "
       "byte 716)\n"},
      {"CatDamaged", {"records", "cat", "$DATA/damaged.kvr", "--to=json"}, "",
       1,
       "{\"name\":\"Ada\",\"id\":1}\n"
       "{\"name\":\"Bob\",\"id\":2,\"email\":\"bob@example.com\"}\n"
       "{\"name\":\"Di\",\"id\":4,\"phones\":[{\"number\":\"555\"}]}\n"
       "{\"name\":\"Ed\",\"id\":5}\n",
       "block at byte 684: checksum mismatch"},
      {"CountTruncated", {"records", "count", "$DATA/truncated.kvr"}, "", 1,
       "4\n",
       "$DATA/truncated.kvr: block at byte 755: truncated (no block after "
       "it)\n"},
      {"NotARecordFile", {"records", "count", "$DATA/people.txt"}, "", 1, "",
       "$DATA/people.txt: not a record file (no record file magic)\n"},
      {"MissingFile", {"records", "meta", "$WORK/none.kvr"}, "", 1, "",
       "$WORK/none.kvr: No such file or directory\n"},

      // Bad input to write: the error names the place, and no file is left.
      {"WriteTextError", {"records", "write", "--in-schema=$WORK/book.schema",
                          type, "--out=$WORK/bad.kvr"},
       "name: \"Ada\" id: 1\n\n\nname: \"Bob\"\n id: x\n", 1, "",
       "<stdin>:5:6: Expected integer.\n", "$WORK/bad.kvr"},
      {"WriteTextMissingRequired",
       {"records", "write", "--in-schema=$WORK/book.schema", type,
        "--out=$WORK/bad.kvr"},
       "name: \"Ada\" id: 1\n\n\nname: \"Bob\"\n", 1, "",
       "<stdin>:4:1: missing required fields: id\n", "$WORK/bad.kvr"},
      {"WriteJsonError", {"records", "write", "--in-schema=$WORK/book.schema",
                          type, "--from=json", "--out=$WORK/bad.kvr"},
       "{\"name\":\"Ada\",\"id\":1}\n\n{\"name\":\"Bob\",\"id\":true}\n", 1, "",
       "<stdin>:3:", "$WORK/bad.kvr"},
      {"WriteBinaryTruncated",
       {"records", "write", "--in-schema=$WORK/book.schema", type,
        "--from=binary", "--out=$WORK/bad.kvr"},
       kAdaBob.substr(0, 20), 1, "",
       "<stdin>: record 2 at byte 8: truncated: 24 bytes declared, 11 "
       "present\n", "$WORK/bad.kvr"},
      {"WriteInputLimit", {"records", "write", "-I", "$DEMO",
                           "addressbook.drune", type, "--max-input-size=10",
                           "--out=$WORK/bad.kvr"},
       "name: \"Ada\" id: 1\n", 1, "",
       "<stdin>: larger than the input limit of 10 bytes (--max-input-size)\n",
       "$WORK/bad.kvr"},
      {"WriteUnknownCodec", {"records", "write", "--in-schema=$WORK/book.schema",
                             type, "--codec=lzma", "--out=$WORK/bad.kvr"},
       "", 1, "", "$WORK/bad.kvr: codec \"lzma\" is not in this build",
       "$WORK/bad.kvr"},

      // Usage.
      {"NoSubcommand", {"records"}, "", 2, "",
       "kelvane records: no subcommand given\n"},
      {"UnknownSubcommand", {"records", "frob"}, "", 2, "",
       "kelvane records: unknown subcommand 'frob'\n"},
      {"WriteNeedsOut", {"records", "write", "--in-schema=$WORK/book.schema",
                         type},
       "", 2, "", "kelvane records write: missing --out=FILE\n"},
      {"CatNeedsFile", {"records", "cat"}, "", 2, "",
       "kelvane records cat: no record file given\n"},
      {"CatBadRange", {"records", "cat", "$DATA/people.kvr", "--range=9:1"},
       "", 2, "", "--range must be BEGIN:END"},
  };
  // clang-format on
  // A text record's lines and the line feeds between them may take 64 MiB:
  // exactly that is written; a first line of 64 MiB leaves no room for a
  // second.
  const size_t kMaxRecordSize = 64 << 20;
  // Starts with the line feed that ends the name line. Its own final line feed lies outside the
  // record's size, hence the "- 1" below: a name line of 67108864 - 6 = 67108858 bytes plus these
  // 6 makes exactly 67108864.
  const std::string id_line = "\nid: 1\n";
  // A line of `size` bytes that sets the name.
  auto name_line = [](size_t size) {
    // The 8 bytes are the seven of name: " and the closing quote. A size below 8 would wrap
    // around, as the subtraction is unsigned.
    return "name: \"" + std::string(size - 8, 'a') + "\"";
  };
  // In the second row the name line alone fills the limit, so the line feed and the id line push
  // the record over it. The error gives 1:1, where the record starts, not where the limit was
  // passed.
  const std::vector<Case> largest = {
      {"WriteLargestTextRecord",
       {"records", "write", "--in-schema=$WORK/book.schema", type,
        "--out=$WORK/largest.kvr"},
       name_line(kMaxRecordSize - (id_line.size() - 1)) + id_line,
       0,
       "",
       ""},
      {"WriteTextRecordPastTheLimit",
       {"records", "write", "--in-schema=$WORK/book.schema", type,
        "--out=$WORK/too_long.kvr"},
       name_line(kMaxRecordSize) + id_line,
       1,
       "",
       "<stdin>:1:1: record longer than 67108864 bytes\n",
       "$WORK/too_long.kvr"},
  };
  cases.insert(cases.end(), largest.begin(), largest.end());
#if !defined(_WIN32)
  // Endless input: a record that never ends is refused at the limit, and
  // reading commands refuse what is no regular file at once.
  const std::vector<Case> endless = {
      {"EndlessText",
       {"records", "write", "--in-schema=$WORK/book.schema", type,
        "--in=/dev/zero", "--out=$WORK/endless.kvr"},
       "",
       1,
       "",
       "/dev/zero:1:1: record longer than 67108864 bytes\n",
       "$WORK/endless.kvr"},
      {"EndlessJson",
       {"records", "write", "--in-schema=$WORK/book.schema", type,
        "--from=json", "--in=/dev/zero", "--out=$WORK/endless.kvr"},
       "",
       1,
       "",
       "/dev/zero:1:1: record longer than 67108864 bytes\n",
       "$WORK/endless.kvr"},
      {"EndlessBinary",
       {"records", "write", "--in-schema=$WORK/book.schema", type,
        "--from=binary", "--in=/dev/zero", "--out=$WORK/endless.kvr"},
       "",
       1,
       "",
       "/dev/zero: record 1 at byte 0: missing required fields: name, id\n",
       "$WORK/endless.kvr"},
  };
  // The binary row fails for another reason than the other two: a zero byte is a length of 0, so
  // the first record is complete but empty and lacks both required fields.
  cases.insert(cases.end(), endless.begin(), endless.end());
  // These rows all have the same name; the index added at instantiation keeps the test names
  // distinct.
  for (const char* command : {"cat", "verify", "count", "schema", "meta"}) {
    cases.push_back({"EndlessFile",
                     {"records", command, "/dev/zero"},
                     "",
                     1,
                     "",
                     "/dev/zero: not a regular file\n"});
  }
#endif
  return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const Case& test, std::ostream* out) { *out << test.name; }

class RecordsTest : public testing::TestWithParam<Case> {};

TEST_P(RecordsTest, Runs) {
  const Case& test = GetParam();
  std::vector<std::string> argv = {program};
  for (const std::string& arg : test.args) argv.push_back(Expand(arg));
  // Each run reuses the same three stream files, so they hold only the latest run's data, and two
  // test processes must not share a work directory.
  const program_runner::Result result =
      program_runner::Run(argv, test.input, work_dir + "/run");
  // The checks are non-fatal, so a wrong status still shows what the program printed.
  EXPECT_EQ(test.status, result.status);
  // Standard output is compared byte for byte, with carriage returns kept even on Windows, so the
  // program must write it in binary mode there.
  EXPECT_EQ(Expand(test.out), result.out);
  // An empty string is found in any text, so expecting silence needs its own comparison.
  if (test.err.empty()) {
    EXPECT_EQ("", result.err);
  } else {
    EXPECT_NE(std::string::npos, result.err.find(Expand(test.err)))
        << "standard error lacks: " << Expand(test.err) << "\nwhole:\n"
        << result.err;
  }
  if (!test.absent.empty()) {
    // Absence is judged by failing to open the file. Several rows name the same bad.kvr, so one
    // left behind would also fail the rows after it.
    EXPECT_FALSE(std::ifstream(Expand(test.absent)).good()) << test.absent;
  }
}

// ValuesIn(Cases()) is evaluated during InitGoogleTest, before main has read the paths.
INSTANTIATE_TEST_SUITE_P(Cases, RecordsTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           // Must hold only letters, digits and underscores, as GoogleTest
                           // requires of parameter names.
                           std::string name = info.param.name;
                           // The index counts from 0 in table order, giving WriteText_0, then
                           // CatText_1.
                           return name + "_" + std::to_string(info.index);
                         });

}  // namespace

// Does not use the shared Main(), because the schema container has to be written after the paths
// are known and before the first test runs.
int main(int argc, char** argv) {
  // Must come first: it removes GoogleTest's own options from argv, so that the count of arguments
  // checked next is right.
  testing::InitGoogleTest(&argc, argv);
  if (!program_runner::ReadArguments(argc, argv, &program, &source_dir,
                                     &work_dir)) {
    return 2;
  }
  // The schema container that the cases name with --in-schema.
  const program_runner::Result schema = program_runner::Run(
      {program, "schema", "-I", source_dir + "/examples/demo",
       "addressbook.drune", "-o", work_dir + "/book.schema"},
      "", work_dir + "/run");
  // Stops here because the rows that name the container would otherwise fail one by one for the
  // same cause.
  if (schema.status != 0) {
    std::fprintf(stderr, "cannot write the schema container: %s",
                 schema.err.c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
