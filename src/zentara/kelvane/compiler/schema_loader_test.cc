#include "zentara/kelvane/compiler/schema_loader.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zentara {
namespace kelvane {
namespace compiler {
namespace {

namespace fs = std::filesystem;

const SchemaLoaderWords kWords = {"lookup directory",
                                  "Outside every lookup directory.",
                                  "add one to the lookup"};

// A problem as one line, to compare whole lists at once.
std::string Line(const SchemaProblem& problem) {
  return problem.Where() + ": " + problem.message;
}

std::vector<std::string> Lines(const std::vector<SchemaProblem>& problems) {
  std::vector<std::string> lines;
  for (const SchemaProblem& problem : problems) lines.push_back(Line(problem));
  return lines;
}

// Two import directories, "first" and "second", and a directory "outside"
// that is none, in a directory of the test's own that is removed afterwards.
class SchemaLoaderTest : public ::testing::Test {
 protected:
  SchemaLoaderTest() {
    const ::testing::TestInfo* test =
        ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::path(::testing::TempDir()) /
            (std::string("schema_loader_") + test->name());
    fs::remove_all(root_);
    for (const char* dir : {"first", "second", "outside"}) {
      fs::create_directories(root_ / dir);
    }
  }
  ~SchemaLoaderTest() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The path of `name` in the test's directory, with '/' separators.
  std::string Path(const std::string& name) const {
    return (root_ / name).generic_string();
  }

  void Write(const std::string& name, const std::string& contents) {
    std::ofstream out(root_ / name, std::ios::binary);
    out << contents;
    out.close();
    ASSERT_TRUE(out.good()) << name;
  }

  std::vector<std::string> ImportDirs() const {
    return {Path("first"), Path("second")};
  }

 private:
  fs::path root_;
};

TEST_F(SchemaLoaderTest, SortsProblemsByNamedFileThenFileThenPosition) {
  // lib's problems arrive while `uses` is loaded, yet stand before them, as
  // the problems of a file imported; `broken` reports its duplicate name
  // (line 5) before the undefined type (line 4) and `syntax`, named last but
  // parsed while `uses` is loaded, keeps its place after `uses`.
  Write("first/lib.drune",
        "syntax = \"drune2\";\n"
        "message L {\n"
        "  optional Nope a = 1;\n"
        "}\n");
  Write("first/broken.drune",
        "syntax = \"drune2\";\n"
        "import \"lib.drune\";\n"
        "message B {\n"
        "  optional Unknown thing = 1;\n"
        "  optional int32 thing = 2;\n"
        "}\n");
  Write("second/syntax.drune",
        "syntax = \"drune2\";\n"
        "message S { optional int32 x = ; }\n");
  Write("second/uses.drune",
        "syntax = \"drune2\";\n"
        "import \"syntax.drune\";\n");
  SchemaLoader loader(ImportDirs(), kWords);
  std::vector<const FileDescriptor*> files;
  std::vector<SchemaProblem> problems;
  EXPECT_FALSE(loader.Load({"broken.drune", "uses.drune", "syntax.drune"},
                           &files, &problems));
  EXPECT_TRUE(files.empty());
  const std::vector<std::string> expected = {
      "lib.drune:3:12: \"Nope\" is not defined.",
      "broken.drune:2:1: Import \"lib.drune\" was not found or had errors.",
      "broken.drune:4:12: \"Unknown\" is not defined.",
      "broken.drune:5:18: \"thing\" is already defined in \"B\".",
      "uses.drune:2:1: Import \"syntax.drune\" was not found or had errors.",
      "syntax.drune:2:32: Expected field number.",
  };
  EXPECT_EQ(expected, Lines(problems));
}

// Each problem carries the note that the source around it gives, worded for
// the front end's users; a problem with nothing to add has none.
TEST_F(SchemaLoaderTest, ProblemsCarryTheirNotes) {
  Write("first/imports.drune",
        "syntax = \"drune2\";\n"
        "import \"missing.drune\";\n");
  Write("first/default.drune",
        "syntax = \"drune2\";\n"
        "message N {\n"
        "  optional int32 small = 1 [default = 3000000000];\n"
        "}\n");
  SchemaLoader loader(ImportDirs(), kWords);
  std::vector<const FileDescriptor*> files;
  std::vector<SchemaProblem> problems;
  EXPECT_FALSE(
      loader.Load({"imports.drune", "default.drune"}, &files, &problems));
  std::vector<std::string> notes;
  for (const SchemaProblem& problem : problems) {
    notes.push_back(Line(problem) + " / " + problem.note);
  }
  const std::vector<std::string> expected = {
      "missing.drune: File not found. / ",
      "imports.drune:2:1: Import \"missing.drune\" was not found or had "
      "errors. / \"missing.drune\" was looked for in the import directories " +
          Path("first") + ", " + Path("second") + " (add one to the lookup)",
      "default.drune:3:39: Integer out of range. / the default of field "
      "\"small\" of type int32 must lie in -2147483648 to 2147483647",
  };
  EXPECT_EQ(expected, notes);
}

TEST_F(SchemaLoaderTest, TakesImportNamesAndPathsInsideAnImportDirectory) {
  Write("first/a.drune", "syntax = \"drune2\";\nmessage A {}\n");
  Write("first/shared.drune", "syntax = \"drune2\";\n");
  Write("second/shared.drune", "syntax = \"drune2\";\n");
  Write("second/b.drune", "syntax = \"drune2\";\nimport \"a.drune\";\n");
  Write("outside/c.drune", "syntax = \"drune2\";\n");
  struct Case {
    std::string name;
    // The built file's name, or the one problem of the load.
    std::string result;
  };
  const std::vector<Case> cases = {
      {"a.drune", "a.drune"},
      {"b.drune", "b.drune"},
      {Path("first/a.drune"), "a.drune"},
      {Path("second/./b.drune"), "b.drune"},
      {Path("outside/../second/b.drune"), "b.drune"},
      {"missing.drune", "missing.drune: File not found."},
      {Path("second/shared.drune"),
       Path("second/shared.drune") + ": Shadowed by \"" +
           Path("first/shared.drune") +
           "\", which an earlier lookup directory holds under the same "
           "import name \"shared.drune\"."},
      {Path("outside/c.drune"),
       Path("outside/c.drune") + ": Outside every lookup directory."},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    SchemaLoader loader(ImportDirs(), kWords);
    std::vector<const FileDescriptor*> files;
    std::vector<SchemaProblem> problems;
    const bool ok = loader.Load({test.name}, &files, &problems);
    std::string result;
    if (ok) {
      ASSERT_EQ(1u, files.size());
      EXPECT_EQ(files[0], loader.pool()->FindFileByName(files[0]->name()));
      result = files[0]->name();
    } else {
      EXPECT_TRUE(files.empty());
    }
    for (const std::string& line : Lines(problems)) result += line;
    EXPECT_EQ(test.result, result);
  }
}

TEST_F(SchemaLoaderTest, TriesEveryFileAndReportsAFailedOneOnce) {
  // bad is named again after worse; its problems keep its first place.
  Write("first/good.drune", "syntax = \"drune2\";\nmessage G {}\n");
  Write("first/bad.drune", "syntax = \"drune2\";\nmessage {}\n");
  Write("first/worse.drune", "syntax = \"drune2\";\nmessage 5 {}\n");
  SchemaLoader loader(ImportDirs(), kWords);
  std::vector<const FileDescriptor*> files;
  std::vector<SchemaProblem> problems;
  EXPECT_FALSE(
      loader.Load({"bad.drune", "good.drune", "worse.drune", "bad.drune"},
                  &files, &problems));
  EXPECT_TRUE(files.empty());
  const std::vector<std::string> expected = {
      "bad.drune:2:9: Expected message name.",
      "worse.drune:2:9: Expected message name.",
  };
  EXPECT_EQ(expected, Lines(problems));
  // The good file was built all the same.
  EXPECT_NE(nullptr, loader.pool()->FindMessageTypeByName("G"));
}

TEST(SchemaProblemTest, WhereNamesTheFileAndTheOneBasedPosition) {
  struct Case {
    SchemaProblem problem;
    std::string where;
  };
  const std::vector<Case> cases = {
      {{"a.drune", -1, 0, "m", ""}, "a.drune"},
      {{"a.drune", 0, 0, "m", ""}, "a.drune:1:1"},
      {{"dir/a.drune", 9, 41, "m", ""}, "dir/a.drune:10:42"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(test.where, test.problem.Where());
  }
}

}  // namespace
}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara
