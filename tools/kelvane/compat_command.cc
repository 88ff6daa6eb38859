// kelvane compat: compares two versions of schema files and says, for each
// change, what breaks for old data and old programs, and where.

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "command.h"
#include "files.h"
#include "options.h"
#include "schema_loading.h"
#include "zentara/kelvane/compiler/compatibility.h"
#include "zentara/kelvane/compiler/importer.h"
#include "zentara/kelvane/io/zero_copy_stream.h"

namespace zentara {
namespace kelvane {
namespace cli {
namespace {

using compiler::CompatibilityFinding;

// One version: its root first, then the shared directories, loaded into a
// pool of its own, and a second view of the same directories from which
// declaration positions are read.
class Version {
 public:
  // The root goes in first and the shared directories after it, so a file under the root hides one
  // of the same name in a shared directory. Each directory is mapped to the empty prefix, which
  // lets an import name be looked up relative to each of them in that order.
  Version(const std::string& root, const std::vector<std::string>& shared)
      : dirs_(1, root), locator_(&tree_) {
    dirs_.insert(dirs_.end(), shared.begin(), shared.end());
    for (const std::string& dir : dirs_) tree_.MapPath("", dir);
    // Made here and not in the initializer list, because dirs_ lacks the shared directories until
    // the insert above.
    loader_.reset(new SchemaLoader(dirs_));
  }

  // Builds the files; on success `files_` holds them with everything they
  // import, each once, imports first.
  bool Load(const std::vector<std::string>& names) {
    std::vector<const FileDescriptor*> built;
    if (!loader_->Load(names, &built)) return false;
    std::set<const FileDescriptor*> seen;
    // One set serves all the requested files, so an import that two of them share is added once.
    for (const FileDescriptor* file : built) AddWithImports(file, &seen);
    return true;
  }

  const std::vector<const FileDescriptor*>& files() const { return files_; }
  compiler::DeclarationLocator* locator() { return &locator_; }

  // The path on disk of the file of that import name: the first directory
  // it opens in, joined to the name.
  std::string DiskPath(const std::string& name) const {
    // Each directory gets a tree of its own, because a tree with all of them mapped would open the
    // file without telling which directory it came from. With the directory schemas or schemas/
    // the name a.drune gives schemas/a.drune; with an empty directory or a dot it stays a.drune.
    for (const std::string& dir : dirs_) {
      compiler::DiskSourceTree tree;
      tree.MapPath("", dir);
      std::unique_ptr<io::ZeroCopyInputStream> input(tree.Open(name));
      if (input == nullptr) continue;
      if (dir.empty() || dir == ".") return name;
      return dir + (dir.back() == '/' ? "" : "/") + name;
    }
    return name;
  }

 private:
  // Appends a file after its dependencies. If a imports b and c, and both import d, the result is
  // d, b, c, a: the second visit to d stops at the set.
  void AddWithImports(const FileDescriptor* file,
                      std::set<const FileDescriptor*>* seen) {
    if (!seen->insert(file).second) return;
    for (int i = 0; i < file->dependency_count(); ++i) {
      AddWithImports(file->dependency(i), seen);
    }
    files_.push_back(file);
  }

  std::vector<std::string> dirs_;
  // Declared before locator_, which is constructed from its address: members are built in this
  // order and destroyed in reverse.
  compiler::DiskSourceTree tree_;
  compiler::DeclarationLocator locator_;
  std::unique_ptr<SchemaLoader> loader_;
  std::vector<const FileDescriptor*> files_;
};

// One finding ready to print, with its sort keys. The line and column are still counted from zero
// here, while the text is the finished output line, counted from one and ending in a newline.
struct Line {
  std::string path;
  int line;
  int column;
  int severity;
  std::string text;
};

int RunCompat(const std::vector<std::string>& args) {
  CommandLine line(
      "compat",
      "compat --old-root DIR --new-root DIR [-I DIR]... [--werror] "
      "FILE.drune...",
      "Compares the old and the new version of each schema file, with\n"
      "everything it imports. FILE is an import name, looked up under the\n"
      "old root for the old version and under the new root for the new one,\n"
      "then in the -I directories, which both versions share. Prints one\n"
      "finding a line, sorted, as FILE:LINE:COLUMN: SEVERITY: MESSAGE, placed\n"
      "in the new version's file (in the old one's for what was removed):\n"
      "an error when old data or old programs are misread or rejected, a\n"
      "warning when data survives but its meaning may not, a note when only\n"
      "text, names or generated code change. Exit status 1 when there is an\n"
      "error (or, with --werror, a warning), else 0. The rules are in\n"
      "docs/schema-evolution.md.");
  std::string old_root;
  std::string new_root;
  std::vector<std::string> shared_dirs;
  bool werror = false;
  line.AddValue("--old-root", "DIR", "the old version's schema directory",
                &old_root);
  line.AddValue("--new-root", "DIR", "the new version's schema directory",
                &new_root);
  line.AddList("-I", "DIR",
               "look up imported files in DIR for both versions, after the "
               "root; repeatable",
               &shared_dirs);
  line.AddFlag("--werror", "fail on warnings too", &werror);
  std::vector<std::string> files;
  int status;
  if (!line.Parse(args, &files, &status)) return status;
  if (old_root.empty()) return line.UsageError("--old-root is required");
  if (new_root.empty()) return line.UsageError("--new-root is required");
  if (files.empty()) return line.UsageError("no schema file given");

  Version old_version(old_root, shared_dirs);
  Version new_version(new_root, shared_dirs);
  // Both versions are loaded before giving up, so that one run reports the problems of both.
  bool built = true;
  if (!old_version.Load(files)) {
    PrintError("kelvane compat",
               "the old version (under " + old_root + ") does not build");
    built = false;
  }
  if (!new_version.Load(files)) {
    PrintError("kelvane compat",
               "the new version (under " + new_root + ") does not build");
    built = false;
  }
  if (!built) return kExitFailure;

  const std::vector<CompatibilityFinding> findings =
      compiler::CheckCompatibility(old_version.files(), new_version.files(),
                                   old_version.locator(),
                                   new_version.locator());
  std::vector<Line> lines;
  bool failed = false;
  for (const CompatibilityFinding& finding : findings) {
    // Once true it stays true. Warnings count only under --werror.
    failed =
        failed || finding.severity == CompatibilityFinding::SEVERITY_ERROR ||
        (werror && finding.severity == CompatibilityFinding::SEVERITY_WARNING);
    Line out;
    // A finding placed in the old schema has to be resolved through the old version's directories,
    // since the same import name can be a different file under each root.
    out.path = (finding.in_old_schema ? old_version : new_version)
                   .DiskPath(finding.file);
    out.line = finding.line;
    out.column = finding.column;
    out.severity = finding.severity;
    std::string where = out.path;
    if (finding.line >= 0) {
      where += ":" + std::to_string(finding.line + 1) + ":" +
               std::to_string(finding.column + 1);
    }
    out.text = where + ": " +
               compiler::CompatibilitySeverityName(finding.severity) + ": " +
               finding.message + "\n";
    lines.push_back(out);
  }
  // At the same position the larger severity value comes first, which the minus sign does, and
  // then the text decides, so the output does not depend on the order of the findings. A finding
  // without a position sorts before the others of its file.
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    return std::make_tuple(a.path, a.line, a.column, -a.severity, a.text) <
           std::make_tuple(b.path, b.line, b.column, -b.severity, b.text);
  });
  std::string text;
  for (const Line& out : lines) text += out.text;
  // Output that cannot be written fails the command even when no finding does.
  if (WriteOutput("-", text) != kExitSuccess) return kExitFailure;
  return failed ? kExitFailure : kExitSuccess;
}

const CommandRegistrar registrar(
    "compat", "say what a schema change breaks for old data and programs",
    RunCompat);

}  // namespace
}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
