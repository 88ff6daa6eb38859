// End-to-end tests of 'kelvane compat': each case runs the built program on
// the two schema versions under testdata/compat (old/, new/, and shared/ for
// -I), or on files it writes into WORK_DIR, the working directory, and
// compares its exit status, standard output and standard error.
//
// Usage: compat_command_test PROGRAM SOURCE_DIR WORK_DIR
// In arguments and expected outputs, $OLD, $NEW and $SHARED stand for those
// three directories.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_runner.h"

namespace {

// Runs the program once for each entry of a table and compares what it prints and returns with the
// entry. main() stores the three command-line arguments in these globals before the tests run;
// Expand and RunProgram read them from there. The table keeps $OLD, $NEW and $SHARED unexpanded,
// and the test body expands them in both the arguments and the expected output, so the cases do
// not depend on where the sources lie.
std::string program;
std::string source_dir;
std::string work_dir;

std::string Expand(const std::string& text) {
  const std::string data = source_dir + "/tools/kelvane/testdata/compat";
  return program_runner::ReplaceNames(text, {{"$OLD", data + "/old"},
                                             {"$NEW", data + "/new"},
                                             {"$SHARED", data + "/shared"}});
}

using program_runner::ReadFile;
using program_runner::Result;

// Runs the program with `args`, with standard input empty, in $WORK.
Result RunProgram(const std::vector<std::string>& args) {
  // The program itself goes first, as argv[0]; only the arguments after it are expanded.
  std::vector<std::string> argv = {program};
  for (const std::string& arg : args) argv.push_back(Expand(arg));
  return program_runner::Run(argv, "", work_dir + "/compat");
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  int status;
  // Standard output, exactly; or only its beginning with `out_is_prefix`.
  std::string out;
  // Standard error must contain this (and is empty when it is empty).
  std::string err;
  bool out_is_prefix = false;
  // Files written before the run: (path below WORK_DIR, contents).
  std::vector<std::pair<std::string, std::string>> setup = {};
};

const char kShopFindings[] =
    "$NEW/shop.drune:7:12: error: field shop.Order.total (number 4) changed "
    "from int64 to sint64: the same varint now stands for another value\n"
    "$NEW/shop.drune:16:3: note: enum value shop.PAID (1) renamed to "
    "PAID_IN_FULL: the wire format is unchanged; text and generated code "
    "change\n"
    "$OLD/shop.drune:8:19: warning: field shop.Order.coupon (number 9) "
    "removed: new readers keep its values as unknown fields; its number must "
    "never be used again for something else\n";

// Two versions of a file whose change sits on its first line, under roots
// of one character (o/ and n/, and the working directory itself), and the
// old version again under s/ for -I.
const std::vector<std::pair<std::string, std::string>> kFirstLineFiles = {
    {"o/one.drune", "message M { optional int32 a = 1; }\n"},
    {"s/one.drune", "message M { optional int32 a = 1; }\n"},
    {"n/one.drune", "message M { optional uint32 a = 1; }\n"},
    {"one.drune", "message M { optional uint32 a = 1; }\n"},
};

const char kFirstLineFinding[] =
    "one.drune:1:22: warning: field M.a (number 1) changed from int32 to "
    "uint32: values with the top bit set read with the other sign\n";

// The removed field no longer exists in the new file, so the finding points into the old one.
const char kWarnFindings[] =
    "$OLD/warn.drune:5:18: warning: field warn.W.b (number 2) removed: new "
    "readers keep its values as unknown fields; its number must never be "
    "used again for something else\n";

std::vector<Case> Cases() {
  const std::vector<std::string> roots = {"compat", "--old-root", "$OLD",
                                          "--new-root", "$NEW"};
  auto with = [&roots](std::vector<std::string> more) {
    std::vector<std::string> args = roots;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  return {
      {"ErrorsFail", with({"-I", "$SHARED", "shop.drune"}), 1, kShopFindings,
       ""},
      {"WarningsPass", with({"warn.drune"}), 0, kWarnFindings, ""},
      {"WarningsFailWithWerror", with({"--werror", "warn.drune"}), 1,
       kWarnFindings, ""},
      {"UnchangedFilePrintsNothing", with({"-I", "$SHARED", "money.drune"}), 0,
       "", ""},
      {"SeveralFilesSorted",
       with({"-I", "$SHARED", "warn.drune", "shop.drune"}), 1,
       std::string(kShopFindings) + kWarnFindings, ""},
      {"ImportsAreCompared", with({"app.drune"}), 0,
       "$NEW/lib.drune:4:12: warning: field app.Lib.x (number 1) changed from "
       "int32 to uint32: values with the top bit set read with the other "
       "sign\n",
       ""},
      {"SharedDirectoryNeeded", with({"shop.drune"}), 1, "",
       "money.drune: File not found."},
      {"BrokenVersionFails", with({"broken.drune"}), 1, "",
       "broken.drune:4:22: Expected field number.\n"
       "kelvane compat: the new version (under $NEW) does not build\n"},
      {"Help",
       {"compat", "--help"},
       0,
       "usage: kelvane compat --old-root DIR",
       "",
       true},
      {"NeedsOldRoot",
       {"compat", "--new-root", "$NEW", "warn.drune"},
       2,
       "",
       "kelvane compat: --old-root is required"},
      {"NeedsNewRoot",
       {"compat", "--old-root", "$OLD", "warn.drune"},
       2,
       "",
       "kelvane compat: --new-root is required"},
      {"NeedsFiles", with({}), 2, "", "kelvane compat: no schema file given"},
      {"UnknownOption", with({"--frob", "warn.drune"}), 2, "",
       "kelvane compat: unknown option '--frob'"},
      // Findings name the file as the root and the import name join: with
      // one separator, and without one for the working directory.
      {"OneCharacterRoots",
       {"compat", "--old-root", "o", "--new-root", "n", "one.drune"},
       0,
       std::string("n/") + kFirstLineFinding,
       "",
       false,
       kFirstLineFiles},
      {"RootsWithTrailingSeparator",
       {"compat", "--old-root=o/", "--new-root=n/", "one.drune"},
       0,
       std::string("n/") + kFirstLineFinding,
       "",
       false,
       kFirstLineFiles},
      {"WorkingDirectoryAsRoot",
       {"compat", "--old-root", "o", "--new-root", ".", "one.drune"},
       0,
       kFirstLineFinding,
       "",
       false,
       kFirstLineFiles},
      // Each root is searched before the shared directories.
      {"RootBeforeSharedDirectory",
       {"compat", "--old-root", "o", "--new-root", "n", "-I", "s", "one.drune"},
       0,
       std::string("n/") + kFirstLineFinding,
       "",
       false,
       kFirstLineFiles},
  };
}

// Names the case in failure reports.
void PrintTo(const Case& test, std::ostream* out) { *out << test.name; }

// The fixture has no state of its own; it only gives the tests their Case parameter.
class CompatCommandTest : public testing::TestWithParam<Case> {};

TEST_P(CompatCommandTest, Runs) {
  const Case& test = GetParam();
  for (const auto& file : test.setup) {
    const std::filesystem::path path = work_dir + "/" + file.first;
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    program_runner::WriteFile(path.string(), file.second);
  }
  const Result result = RunProgram(test.args);
  EXPECT_EQ(test.status, result.status);
  const std::string out = Expand(test.out);
  if (test.out_is_prefix) {
    EXPECT_EQ(0u, result.out.find(out)) << result.out;
  } else {
    EXPECT_EQ(out, result.out);
  }
  const std::string err = Expand(test.err);
  if (err.empty()) {
    EXPECT_EQ("", result.err);
  } else {
    EXPECT_NE(std::string::npos, result.err.find(err))
        << "standard error lacks: " << err << "\nwhole:\n"
        << result.err;
  }
}

// The table is evaluated while the tests are being registered, which InitGoogleTest does before
// main() has stored the directories. That is why the expansion has to wait for the test body.
INSTANTIATE_TEST_SUITE_P(Cases, CompatCommandTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           // The case's name becomes the last part of the test's name, as in
                           // Cases/CompatCommandTest.Runs/ErrorsFail, so names must be unique and
                           // made of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace

int main(int argc, char** argv) {
  return program_runner::Main(argc, argv, &program, &source_dir, &work_dir);
}
