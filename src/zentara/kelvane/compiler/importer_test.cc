/*
 * Checks how virtual names map to files on disk and back, how the database parses a single file,
 * and how an importer loads a file with its imports and places the errors. FileFixture writes real
 * files into the temporary or the current directory and deletes them when the test ends; the
 * source trees map those directories. Several tests walk a table of cases and compare the
 * collected error text exactly, so the wording, the zero-based positions and the order of reports
 * all count. Where cases share one importer their order matters too, since a file that has failed
 * once is not loaded again.
 */
#include "zentara/kelvane/compiler/importer.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/io/zero_copy_stream.h"

namespace zentara {
namespace kelvane {
namespace compiler {
namespace {

// The temporary directory with '/' separators and a trailing '/'.
std::string TempDirectory() {
  std::string dir = ::testing::TempDir();
  for (char& c : dir) {
    if (c == '\\') c = '/';
  }
  // Callers append file names directly, and TempDirectoryBaseName erases exactly one character, so
  // the result must end in '/'.
  if (dir.empty() || dir[dir.size() - 1] != '/') dir += '/';
  return dir;
}

// The last component of the temporary directory, to build names that climb
// out of it and back in.
std::string TempDirectoryBaseName() {
  // For "/tmp/" the trailing '/' goes, rfind finds the one at 0, and "tmp" is left. Without any
  // other '/', rfind gives npos, npos + 1 wraps to 0, and the whole string is the name.
  std::string dir = TempDirectory();
  dir.erase(dir.size() - 1);
  return dir.substr(dir.rfind('/') + 1);
}

// Writes files for one test and removes them afterwards. Names are relative
// to the temporary directory, or to the current directory with `in_cwd`.
class FileFixture : public ::testing::Test {
 protected:
  // Runs after the members of derived fixtures are destroyed, and also when an assertion ended the
  // test early. The result of remove is ignored, so a path listed twice does no harm.
  ~FileFixture() override {
    for (const std::string& path : written_) std::remove(path.c_str());
  }

  // ASSERT_TRUE returns only from this function, so after a failed write the test is marked as
  // failed but its body runs on. An existing file of the same name is overwritten and later
  // removed.
  void WriteFile(const std::string& name, const std::string& contents,
                 bool in_cwd = false) {
    const std::string path = in_cwd ? name : TempDirectory() + name;
    // Binary mode keeps "\n" a single byte on Windows, so the tests read back exactly what they
    // wrote.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    // Closing flushes the buffered bytes, so a write that fails only then still shows in good()
    // below.
    out.close();
    ASSERT_TRUE(out.good()) << path;
    written_.push_back(path);
  }

 private:
  // Paths as they were passed to the stream, with the directory already in front, so the
  // destructor needs no further knowledge of `in_cwd`.
  std::vector<std::string> written_;
};

// Copies each chunk before asking for the next one and stops at the first false from Next. `input`
// must not be null and stays the caller's.
std::string ReadAll(io::ZeroCopyInputStream* input) {
  std::string result;
  const void* data;
  int size;
  while (input->Next(&data, &size)) {
    result.append(static_cast<const char*>(data), size);
  }
  return result;
}

// "null" when the file does not open.
std::string OpenAndRead(DiskSourceTree* tree, const std::string& name) {
  // Open hands over ownership, so the stream is deleted on return, before the fixture removes the
  // file.
  std::unique_ptr<io::ZeroCopyInputStream> input(tree->Open(name));
  return input == nullptr ? "null" : ReadAll(input.get());
}

class DiskSourceTreeTest : public FileFixture {};

// The file is on disk throughout, so apart from the missing file and the directory, a "null" means
// that the name did not lead to it through the mapping.
TEST_F(DiskSourceTreeTest, OpenMapsVirtualNamesIntoTheirDirectory) {
  WriteFile("imp_open_a.drune", "contents of a");
  const std::string tmp = TempDirectory();
  const std::string base = TempDirectoryBaseName();
  // A prefix matches whole components only: "inc" covers "inc/imp_open_a.drune" but neither
  // "incx/..." nor "incxy/...". A mapping may also name a single file, in which case the virtual
  // path is the complete name. Windows can drop trailing spaces and dots from a component, so "..
  // " and "..." must not open anything either.
  struct Case {
    std::string virtual_path;
    std::string disk_path;
    std::string name;
    std::string expected;
  } cases[] = {
      {"", tmp, "imp_open_a.drune", "contents of a"},
      {"inc", tmp, "inc/imp_open_a.drune", "contents of a"},
      {"inc", tmp, "incx/imp_open_a.drune", "null"},
      {"inc", tmp, "incxy/imp_open_a.drune", "null"},
      {"inc", tmp, "imp_open_a.drune", "null"},
      {"inc/imp_open_a.drune", tmp + "imp_open_a.drune", "inc/imp_open_a.drune",
       "contents of a"},
      {"", tmp, "imp_missing.drune", "null"},
      // A directory opens on POSIX systems but is no file.
      {"inc", tmp, "inc", "null"},
      // Names that are not canonical, or that climb out of the directory,
      // although each would reach the file.
      {"", tmp, "./imp_open_a.drune", "null"},
      {"inc", tmp, "inc//imp_open_a.drune", "null"},
      {"inc", tmp, "inc/./imp_open_a.drune", "null"},
      {"", tmp, "../" + base + "/imp_open_a.drune", "null"},
      {"inc", tmp, "inc/../" + base + "/imp_open_a.drune", "null"},
      {"", tmp, "..\\" + base + "\\imp_open_a.drune", "null"},
      {"", tmp, ".\\imp_open_a.drune", "null"},
      // Absolute names, whether POSIX ("/tmp/x") or Windows ("C:/x").
      {"", "", tmp + "imp_open_a.drune", "null"},
      {"", "", "//imp_open_a.drune", "null"},
      {"", "", "C:imp_open_a.drune", "null"},
      {"", tmp, ".. /imp_open_a.drune", "null"},
      {"", tmp, ".../imp_open_a.drune", "null"},
  };
  // Open logs a warning when access is denied, which is what Windows answers when a directory is
  // opened as a file. The object lives to the end of the test and so covers the whole loop.
  LogSilencer silence_access_warnings;
  for (const Case& c : cases) {
    // A new tree for each case, since MapPath only appends and an earlier mapping would take
    // precedence.
    DiskSourceTree tree;
    tree.MapPath(c.virtual_path, c.disk_path);
    EXPECT_EQ(c.expected, OpenAndRead(&tree, c.name))
        << "(" << c.virtual_path << ", " << c.disk_path << ") " << c.name;
  }
}

// Joining an empty disk path and the name with a '/' would give "/imp_cwd.drune", at the root; the
// name has to stay relative.
TEST_F(DiskSourceTreeTest, EmptyMappingOpensRelativeToTheCurrentDirectory) {
  WriteFile("imp_cwd.drune", "in cwd", /*in_cwd=*/true);
  DiskSourceTree tree;
  tree.MapPath("", "");
  EXPECT_EQ("in cwd", OpenAndRead(&tree, "imp_cwd.drune"));
}

// Open reads, and VirtualFileToDiskFile names, the file of the first mapping
// that has it.
TEST_F(DiskSourceTreeTest, EarlierMappingsTakePrecedence) {
  // The two files share a name and differ in contents, which tells the mappings apart. The current
  // directory must not be the temporary one, or the second write would replace "first".
  WriteFile("imp_both.drune", "first", /*in_cwd=*/true);
  WriteFile("imp_both.drune", "second");
  WriteFile("imp_second_only.drune", "second only");
  DiskSourceTree tree;
  // "./" is stored without its "." component, which is why the disk path expected below is
  // "imp_both.drune" and not "./imp_both.drune".
  tree.MapPath("", "./");
  // The mapping before this one also covers "inc/imp_both.drune", as a file in a subdirectory
  // "inc" of the current directory. As none exists there, the search goes on to this mapping.
  tree.MapPath("inc", TempDirectory());
  tree.MapPath("", TempDirectory());
  const struct {
    std::string name;
    std::string contents;
    std::string disk_file;  // "unchanged" when it does not open
  } cases[] = {
      {"imp_both.drune", "first", "imp_both.drune"},
      {"inc/imp_both.drune", "second", TempDirectory() + "imp_both.drune"},
      {"imp_second_only.drune", "second only",
       TempDirectory() + "imp_second_only.drune"},
      {"imp_neither.drune", "null", "unchanged"},
      {"./imp_both.drune", "null", "unchanged"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.contents, OpenAndRead(&tree, c.name));
    // The marker shows that a failed lookup leaves the output argument alone.
    std::string disk_file = "unchanged";
    EXPECT_EQ(c.contents != "null",
              tree.VirtualFileToDiskFile(c.name, &disk_file))
        << c.name;
    EXPECT_EQ(c.disk_file, disk_file) << c.name;
  }
}

TEST(DiskFileToVirtualFileTest, MapsCanonicalDiskPathsBackToVirtualNames) {
  // None of these files exist, so a match is reported as unreadable; the
  // virtual name is still filled in.
  typedef DiskSourceTree::DiskFileToVirtualFileResult Result;
  const Result unreadable = DiskSourceTree::DISK_FILE_UNREADABLE;
  const Result unmapped = DiskSourceTree::DISK_FILE_UNMAPPED;
  // The disk file is brought into canonical form before it is matched: "./src//foo/./bar.drune"
  // becomes "src/foo/bar.drune", and taking off "src" leaves "foo/bar.drune". A ".." is not
  // resolved, so "src/../bar.drune" is unmapped although it begins with "src/". Relative disk
  // paths, the empty one included, do not cover absolute files.
  struct Case {
    const char* virtual_path;
    const char* disk_path;
    const char* disk_file;
    Result expected;
    const char* virtual_file;
  } cases[] = {
      {"", "src", "src/foo/bar.drune", unreadable, "foo/bar.drune"},
      {"", "src", "./src//foo/./bar.drune", unreadable, "foo/bar.drune"},
      {"", "src", "src\\foo\\bar.drune", unreadable, "foo/bar.drune"},
      {"", "src", "srcx/bar.drune", unmapped, ""},
      {"", "src", "srcxy/bar.drune", unmapped, ""},
      {"", "src", "srcxy", unmapped, ""},
      {"", "src", "src/../bar.drune", unmapped, ""},
      {"", "src", "/src/bar.drune", unmapped, ""},
      {"inc", "/usr/include", "/usr/include/x.drune", unreadable,
       "inc/x.drune"},
      {"inc", "/usr/include", "/usr/includex/y.drune", unmapped, ""},
      {"", "", "foo/bar.drune", unreadable, "foo/bar.drune"},
      {"", "", "/abs.drune", unmapped, ""},
      // The stored disk path keeps its trailing '/' and still covers the
      // files below it.
      {"v", "C:\\dir\\.\\sub\\", "C:/dir/sub/x.drune", unreadable, "v/x.drune"},
      {"v", "C:\\dir\\.\\sub\\", "C:\\dir\\sub\\x.drune", unreadable,
       "v/x.drune"},
      {"", "/", "/etc/x.drune", unreadable, "etc/x.drune"},
      // Open would refuse this name, so it is not a virtual file.
      {"", "/d", "/d/a:b.drune", unmapped, ""},
  };
  for (const Case& c : cases) {
    DiskSourceTree tree;
    tree.MapPath(c.virtual_path, c.disk_path);
    std::string virtual_file;
    std::string shadowing = "not cleared";
    EXPECT_EQ(c.expected, tree.DiskFileToVirtualFile(c.disk_file, &virtual_file,
                                                     &shadowing))
        << "(" << c.virtual_path << ", " << c.disk_path << ") " << c.disk_file;
    EXPECT_EQ(c.virtual_file, virtual_file) << c.disk_file;
    // The shadowing file is promised to be cleared for mapped and unreadable results only, so the
    // unmapped cases leave it unchecked.
    if (c.expected == unreadable) {
      EXPECT_EQ("", shadowing) << c.disk_file;
    }
  }
}

class DiskFileToVirtualFileFilesTest : public FileFixture {};

TEST_F(DiskFileToVirtualFileFilesTest, ReportsMappedAndShadowedFiles) {
  // Only the existence of these files matters, so they are empty.
  WriteFile("imp_shadow.drune", "", /*in_cwd=*/true);
  WriteFile("imp_unshadowed.drune", "", /*in_cwd=*/true);
  WriteFile("imp_shadow.drune", "");
  DiskSourceTree tree;
  // The temporary directory comes first, so its imp_shadow.drune hides the one in the current
  // directory, while imp_unshadowed.drune exists only in the current directory.
  tree.MapPath("", TempDirectory());
  tree.MapPath("", "");

  std::string virtual_file;
  std::string shadowing;
  // The relative path is covered by the second mapping, which gives the virtual name
  // "imp_shadow.drune". Looking that name up meets the first mapping before it, and the copy found
  // there is reported as the shadowing file.
  EXPECT_EQ(DiskSourceTree::DISK_FILE_SHADOWED,
            tree.DiskFileToVirtualFile("imp_shadow.drune", &virtual_file,
                                       &shadowing));
  EXPECT_EQ("imp_shadow.drune", virtual_file);
  EXPECT_EQ(TempDirectory() + "imp_shadow.drune", shadowing);

  // Filled again so that the check after the call proves the clearing.
  shadowing = "not cleared";
  EXPECT_EQ(DiskSourceTree::DISK_FILE_MAPPED,
            tree.DiskFileToVirtualFile("./imp_unshadowed.drune", &virtual_file,
                                       &shadowing));
  EXPECT_EQ("imp_unshadowed.drune", virtual_file);
  EXPECT_EQ("", shadowing);

  // The same virtual name as in the shadowed case, but reached through the first mapping, which
  // nothing can hide.
  EXPECT_EQ(DiskSourceTree::DISK_FILE_MAPPED,
            tree.DiskFileToVirtualFile(TempDirectory() + "imp_shadow.drune",
                                       &virtual_file, &shadowing));
  EXPECT_EQ("imp_shadow.drune", virtual_file);

  // The temporary directory itself maps to the virtual name "" and is no
  // readable file.
  EXPECT_EQ(
      DiskSourceTree::DISK_FILE_UNREADABLE,
      tree.DiskFileToVirtualFile(TempDirectory(), &virtual_file, &shadowing));
}

// Collects errors as "file:line:column: message" lines.
class RecordingErrorCollector : public MultiFileErrorCollector {
 public:
  // A problem without a position shows up as "file:-1:0: message". AddImportError is not
  // overridden here, so import problems arrive through its default, which drops their position,
  // and look the same.
  void AddError(const std::string& filename, int line, int column,
                const std::string& message) override {
    text_ += filename + ":" + std::to_string(line) + ":" +
             std::to_string(column) + ": " + message + "\n";
  }
  const std::string& text() const { return text_; }
  // Lets a test that keeps one collector for several imports compare the errors of each import
  // separately.
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

class SourceTreeDescriptorDatabaseTest : public FileFixture {
 protected:
  // Files may be written after the mapping is made, because the tree looks on disk only when a
  // name is opened.
  SourceTreeDescriptorDatabaseTest() { tree_.MapPath("", TempDirectory()); }
  DiskSourceTree tree_;
};

TEST_F(SourceTreeDescriptorDatabaseTest,
       FailsOnAnyErrorWithOrWithoutCollector) {
  struct Case {
    const char* name;
    const char* contents;
    bool ok;
    const char* errors;
  } cases[] = {
      {"imp_db_valid.drune",
       "package p;\nmessage A { optional int32 a = 1; }\n", true, ""},
      {"imp_db_syntax.drune", "message A {\n  optional int32 a = 1 }\n", false,
       "imp_db_syntax.drune:1:23: Expected \";\".\n"},
      // The parser takes the string token; only the tokenizer complains.
      {"imp_db_escape.drune", "option java_package = \"a\\qb\";\n", false,
       "imp_db_escape.drune:0:25: Invalid escape sequence in string "
       "literal.\n"},
      {"imp_db_absent.drune", nullptr, false,
       "imp_db_absent.drune:-1:0: File not found.\n"},
  };
  for (const Case& c : cases) {
    // Null contents mean that no file is written, for the case of a missing file.
    if (c.contents != nullptr) WriteFile(c.name, c.contents);
    // Failure has to come from the return value alone, so the outcome must be the same when nobody
    // listens to the errors.
    for (bool with_collector : {true, false}) {
      SourceTreeDescriptorDatabase database(&tree_);
      RecordingErrorCollector errors;
      if (with_collector) database.RecordErrorsTo(&errors);
      FileDescriptorDrune file;
      EXPECT_EQ(c.ok, database.FindFileByName(c.name, &file))
          << c.name << (with_collector ? " with collector" : "");
      EXPECT_EQ(with_collector ? c.errors : "", errors.text()) << c.name;
      // The name is filled in even when parsing fails; only a file that was never opened is left
      // out of this check.
      if (c.contents != nullptr) {
        EXPECT_EQ(c.name, file.name());
      }
    }
  }

  // The contents are checked on a new database without a collector.
  SourceTreeDescriptorDatabase database(&tree_);
  FileDescriptorDrune file;
  ASSERT_TRUE(database.FindFileByName("imp_db_valid.drune", &file));
  EXPECT_EQ("p", file.package());
  ASSERT_EQ(1, file.message_type_size());
  EXPECT_EQ("A", file.message_type(0).name());
  // Both lookups fail although the file defining "p.A" was parsed just before, because the
  // database finds files by name only.
  EXPECT_FALSE(database.FindFileContainingSymbol("p.A", &file));
  EXPECT_FALSE(database.FindFileContainingExtension("p.A", 1, &file));
}

// An importer over the temporary directory that reports to a `Collector`.
template <typename Collector>
class ImporterFixture : public FileFixture {
 protected:
  // The importer only borrows the tree and the collector, so the mapping can still be added in the
  // constructor body, before the first import.
  ImporterFixture() : importer_(&tree_, &errors_) {
    tree_.MapPath("", TempDirectory());
  }
  DiskSourceTree tree_;
  Collector errors_;
  // Must stay declared after the tree and the collector: members are destroyed in reverse order,
  // and both have to outlive the importer.
  Importer importer_;
};

using ImporterTest = ImporterFixture<RecordingErrorCollector>;

TEST_F(ImporterTest, ImportsAFileWithItsImports) {
  WriteFile("imp_base.drune",
            "package p;\nmessage Base { optional int32 id = 1; }\n");
  WriteFile("imp_user.drune",
            "import \"imp_base.drune\";\n"
            "package p;\n"
            "message User { optional Base base = 1; }\n");
  // Only the outer file is asked for; the pool fetches imp_base.drune from the database when it
  // meets the import.
  const FileDescriptor* file = importer_.Import("imp_user.drune");
  ASSERT_NE(nullptr, file);
  EXPECT_EQ("", errors_.text());
  EXPECT_EQ("imp_user.drune", file->name());
  ASSERT_EQ(1, file->dependency_count());
  EXPECT_EQ("imp_base.drune", file->dependency(0)->name());
  const Descriptor* user = importer_.pool()->FindMessageTypeByName("p.User");
  ASSERT_NE(nullptr, user);
  // "Base" is resolved within package p, and comparing pointers shows that the field refers to the
  // very descriptor in the pool, not to a copy.
  EXPECT_EQ(importer_.pool()->FindMessageTypeByName("p.Base"),
            user->field(0)->message_type());
  // A second import returns the descriptor already built.
  EXPECT_EQ(file, importer_.Import("imp_user.drune"));
}

TEST_F(ImporterTest, ReportsEachErrorWithItsFileAndPosition) {
  struct Case {
    const char* name;
    const char* contents;
    const char* errors;
  } cases[] = {
      {"imp_syntax.drune", "message A {\n  optional int32 a = 1 }\n",
       "imp_syntax.drune:1:23: Expected \";\".\n"},
      // Build problems are placed where the parser saw the element.
      {"imp_undefined.drune", "message A {\n  optional Missing m = 1;\n}\n",
       "imp_undefined.drune:1:11: \"Missing\" is not defined.\n"},
      {"imp_needs_absent.drune", "import \"imp_absent.drune\";\n",
       "imp_absent.drune:-1:0: File not found.\n"
       "imp_needs_absent.drune:-1:0: Import \"imp_absent.drune\" was not found "
       "or had errors.\n"},
      {"imp_needs_syntax.drune", "import \"imp_syntax.drune\";\n",
       "imp_needs_syntax.drune:-1:0: Import \"imp_syntax.drune\" was not found "
       "or had errors.\n"},
      {"imp_nothing_here.drune", nullptr,
       "imp_nothing_here.drune:-1:0: File not found.\n"},
  };
  for (const Case& c : cases) {
    if (c.contents != nullptr) WriteFile(c.name, c.contents);
  }
  // In order: the file with the syntax error has failed once and is not
  // parsed again for the file that imports it.
  for (const Case& c : cases) {
    EXPECT_EQ(nullptr, importer_.Import(c.name)) << c.name;
  }
  // One comparison over the joined text also catches an error reported twice or out of order.
  std::string expected;
  for (const Case& c : cases) expected += c.errors;
  EXPECT_EQ(expected, errors_.text());
}

// Building a asks for b, and b asks for a again while a is unfinished. That second request fails
// with the whole chain in its message, then b fails for its import and last a does, so the errors
// run from the inside out. A file importing itself takes the same path in one step.
TEST_F(ImporterTest, ImportCyclesFailWithoutEndlessRecursion) {
  WriteFile("imp_cycle_a.drune", "import \"imp_cycle_b.drune\";\n");
  WriteFile("imp_cycle_b.drune", "import \"imp_cycle_a.drune\";\n");
  WriteFile("imp_cycle_self.drune", "import \"imp_cycle_self.drune\";\n");
  EXPECT_EQ(nullptr, importer_.Import("imp_cycle_a.drune"));
  EXPECT_EQ(nullptr, importer_.Import("imp_cycle_self.drune"));
  EXPECT_EQ(
      "imp_cycle_a.drune:-1:0: File recursively imports itself: "
      "imp_cycle_a.drune -> imp_cycle_b.drune -> imp_cycle_a.drune\n"
      "imp_cycle_b.drune:-1:0: Import \"imp_cycle_a.drune\" was not found or "
      "had errors.\n"
      "imp_cycle_a.drune:-1:0: Import \"imp_cycle_b.drune\" was not found or "
      "had errors.\n"
      "imp_cycle_self.drune:-1:0: File recursively imports itself: "
      "imp_cycle_self.drune -> imp_cycle_self.drune\n"
      "imp_cycle_self.drune:-1:0: Import \"imp_cycle_self.drune\" was not "
      "found or had errors.\n",
      errors_.text());
  // The file was never imported directly, yet its failure inside the cycle must keep it out of the
  // pool.
  EXPECT_EQ(nullptr, importer_.pool()->FindFileByName("imp_cycle_b.drune"));
}

// Records the problems of an import statement with "import" before their
// message, at the statement's position.
class ImportPlacingCollector : public RecordingErrorCollector {
 public:
  // Passes the position on, unlike the default, and uses the inherited AddError so that both kinds
  // of problem land in one text in the order they were reported.
  void AddImportError(const std::string& filename, int line, int column,
                      const std::string& message) override {
    AddError(filename, line, column, "import: " + message);
  }
};

using ImporterImportProblemsTest = ImporterFixture<ImportPlacingCollector>;

TEST_F(ImporterImportProblemsTest, ArePlacedAtTheStatementTheyConcern) {
  // One file that loads and two that fail in different ways: ip_syntax.drune while parsing,
  // ip_undefined.drune while building.
  WriteFile("ip_good.drune", "message G {}\n");
  WriteFile("ip_syntax.drune", "message {\n");
  WriteFile("ip_undefined.drune", "message U { optional Nowhere n = 1; }\n");
  struct Case {
    const char* name;
    const char* contents;
    const char* errors;
  } cases[] = {
      // Only the failing one of several imports, whichever way its file
      // failed; an import of a file that failed before is placed too.
      {"ip_second.drune",
       "import \"ip_good.drune\";\n  import \"ip_absent.drune\";\n",
       "ip_absent.drune:-1:0: File not found.\n"
       "ip_second.drune:1:2: import: Import \"ip_absent.drune\" was not found "
       "or had errors.\n"},
      {"ip_each.drune",
       "import \"ip_syntax.drune\"; import \"ip_good.drune\";\n"
       "import \"ip_undefined.drune\"; import \"ip_absent.drune\";\n",
       "ip_syntax.drune:0:8: Expected message name.\n"
       "ip_undefined.drune:0:21: \"Nowhere\" is not defined.\n"
       "ip_each.drune:0:0: import: Import \"ip_syntax.drune\" was not found or "
       "had errors.\n"
       "ip_each.drune:1:0: import: Import \"ip_undefined.drune\" was not "
       "found or had errors.\n"
       "ip_each.drune:1:29: import: Import \"ip_absent.drune\" was not found "
       "or had errors.\n"},
      // A file named twice: at the second statement, where a failed file
      // is reported once for each.
      {"ip_twice.drune",
       "import \"ip_good.drune\";\nimport \"ip_absent.drune\";\n"
       "import \"ip_good.drune\";\nimport \"ip_absent.drune\";\n",
       "ip_twice.drune:1:0: import: Import \"ip_absent.drune\" was not found "
       "or had errors.\n"
       "ip_twice.drune:2:0: import: Import \"ip_good.drune\" was listed "
       "twice.\n"
       "ip_twice.drune:3:0: import: Import \"ip_absent.drune\" was listed "
       "twice.\n"
       "ip_twice.drune:3:0: import: Import \"ip_absent.drune\" was not found "
       "or had errors.\n"},
      // A cycle: the file's second copy fails with a problem of the whole
      // file; the imports that fail because of it are placed, as is one that
      // failed before the cycle was found.
      {"ip_cycle_a.drune",
       "import \"ip_absent.drune\";\nimport \"ip_cycle_b.drune\";\n",
       "ip_cycle_a.drune:-1:0: File recursively imports itself: "
       "ip_cycle_a.drune -> ip_cycle_b.drune -> ip_cycle_a.drune\n"
       "ip_cycle_b.drune:0:0: import: Import \"ip_cycle_a.drune\" was not "
       "found or had errors.\n"
       "ip_cycle_a.drune:0:0: import: Import \"ip_absent.drune\" was not "
       "found or had errors.\n"
       "ip_cycle_a.drune:1:0: import: Import \"ip_cycle_b.drune\" was not "
       "found or had errors.\n"},
      {"ip_self.drune", "message S {}\nimport \"ip_self.drune\";\n",
       "ip_self.drune:-1:0: File recursively imports itself: ip_self.drune -> "
       "ip_self.drune\n"
       "ip_self.drune:1:0: import: Import \"ip_self.drune\" was not found or "
       "had errors.\n"},
  };
  // Has to exist before the loop reaches ip_cycle_a.drune, which the loop writes itself.
  WriteFile("ip_cycle_b.drune", "import \"ip_cycle_a.drune\";\n");
  for (const Case& c : cases) {
    WriteFile(c.name, c.contents);
    EXPECT_EQ(nullptr, importer_.Import(c.name)) << c.name;
    EXPECT_EQ(c.errors, errors_.text()) << c.name;
    // Clears the text only; the importer still remembers which files failed, and later cases rely
    // on that.
    errors_.Clear();
  }
  // Files that import nothing that failed report no import problem.
  WriteFile("ip_fine.drune",
            "import \"ip_good.drune\";\nmessage F { optional G g = 1; }\n");
  // Also shows that ip_good.drune stays usable after files importing it have failed.
  EXPECT_NE(nullptr, importer_.Import("ip_fine.drune"));
  EXPECT_EQ("", errors_.text());
}

class ImporterWithoutCollectorTest : public FileFixture {};

// Covers a parse error, a build error and a missing file, which must all give null without a
// collector to report to.
TEST_F(ImporterWithoutCollectorTest, StillFailsOnErrors) {
  WriteFile("imp_quiet_syntax.drune", "message A {\n");
  WriteFile("imp_quiet_undefined.drune", "message A { optional B b = 1; }\n");
  // Defines "A" like the two failing files, so importing it also shows that they left no message
  // of that name in the pool.
  WriteFile("imp_quiet_good.drune", "message A { optional int32 a = 1; }\n");
  DiskSourceTree tree;
  tree.MapPath("", TempDirectory());
  Importer importer(&tree, nullptr);
  EXPECT_EQ(nullptr, importer.Import("imp_quiet_syntax.drune"));
  EXPECT_EQ(nullptr, importer.Import("imp_quiet_undefined.drune"));
  EXPECT_EQ(nullptr, importer.Import("imp_quiet_absent.drune"));
  EXPECT_NE(nullptr, importer.Import("imp_quiet_good.drune"));
}

}  // namespace
}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara
