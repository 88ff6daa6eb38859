// `kelvane compile` on schemas that parse but do not build: a type that is
// not defined and an import that cannot be found are reported as
// "file:line:column: message" on standard error, the exit status is 1, and
// nothing is written, not even for the good files named with them. (The
// program's own tests cover syntax errors, usage errors and output
// directories.) KELVANE_PROGRAM is the path of the program built with this
// tree; the test runs in the build directory and keeps its files in a
// directory of its own there.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"

#ifndef _WIN32
#  include <sys/wait.h>
#endif

namespace zentara {
namespace kelvane {
namespace {

const char kWorkDir[] = "generator_errors_test.tmp";

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
  ASSERT_TRUE(out.good()) << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// The command line of the shell, with the path separator it expects.
std::string Native(std::string path) {
#ifdef _WIN32
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

struct Result {
  int status;
  std::string standard_error;
};

// Runs `kelvane compile -I <work dir> -o <output> <arguments>`.
Result Compile(const std::string& output, const std::string& arguments) {
  const std::string dir = kWorkDir;
  const std::string command = Native(KELVANE_PROGRAM) + " compile -I " +
                              Native(dir) + " -o " + Native(output) + " " +
                              arguments + " 2> " + Native(dir + "/stderr.txt");
  const int raw = std::system(command.c_str());
#ifdef _WIN32
  const int status = raw;
#else
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
  std::string standard_error = ReadFile(dir + "/stderr.txt");
#ifdef _WIN32
  // Standard error is a text stream there: lines end in CR LF.
  std::string lines;
  for (size_t i = 0; i < standard_error.size(); ++i) {
    if (standard_error.compare(i, 2, "\r\n") != 0) lines += standard_error[i];
  }
  standard_error = lines;
#endif
  return {status, standard_error};
}

class GeneratorErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    std::system(("mkdir " + std::string(kWorkDir) + " 2> nul").c_str());
#else
    std::system(("mkdir -p " + std::string(kWorkDir)).c_str());
#endif
    WriteFile(Path("good.drune"),
              "message Good {\n  optional int32 x = 1;\n}\n");
  }

  static std::string Path(const std::string& name) {
    return std::string(kWorkDir) + "/" + name;
  }
};

TEST_F(GeneratorErrorsTest, BuildErrorsArePlacedAndNothingIsWritten) {
  struct Case {
    const char* name;
    const char* file;
    const char* contents;
    const char* standard_error;
  };
  const Case kCases[] = {
      {"unknown type", "unknown_type.drune",
       "message A {\n  optional Missing m = 1;\n}\n",
       "unknown_type.drune:2:12: \"Missing\" is not defined.\n"},
      {"missing import", "missing_import.drune",
       "import \"absent.drune\";\nmessage A {}\n",
       "absent.drune: File not found.\n"
       "missing_import.drune:1:1: Import \"absent.drune\" was not found or had "
       "errors.\n"
       "missing_import.drune:1:1: note: \"absent.drune\" was looked for in the "
       "import directories generator_errors_test.tmp (add one with -I)\n"},
  };
  // On its own the good file generates.
  const std::string control = Path("out_control");
  ASSERT_EQ(Compile(control, "good.drune").status, 0);
  ASSERT_TRUE(Exists(control + "/good.pb.h"));

  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path(c.file), c.contents);
    const std::string out = Path(std::string("out_") + c.file);
    // A good file named first is not written either.
    const Result result = Compile(out, std::string("good.drune ") + c.file);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standard_error, c.standard_error);
    EXPECT_FALSE(Exists(out + "/good.pb.h"));
    EXPECT_FALSE(Exists(out + "/good.pb.cc"));
  }
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
