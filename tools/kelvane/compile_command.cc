// kelvane compile: generates C++ code for schema files.

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "files.h"
#include "options.h"
#include "schema_loading.h"
#include "zentara/kelvane/compiler/cpp/cpp_generator.h"

namespace zentara {
namespace kelvane {
namespace cli {
namespace {

// `path` quoted for a make rule: a space or a tab is preceded by a backslash,
// and the backslashes right before it are doubled (make reads 2N+1 of them
// there as N backslashes and a quoted blank); '#' is preceded by a backslash,
// and '$' is doubled.
std::string MakeQuoted(const std::string& path) {
  std::string quoted;
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == ' ' || c == '\t') {
      for (size_t j = i; j > 0 && path[j - 1] == '\\'; --j) quoted += '\\';
      quoted += '\\';
    } else if (c == '#') {
      quoted += '\\';
    } else if (c == '$') {
      quoted += '$';
    }
    quoted += c;
  }
  return quoted;
}

// A make rule by which every one of `targets` depends on every one of
// `prerequisites`, followed by an empty rule for each prerequisite, so that
// make goes on when one of them is deleted (and no longer imported).
std::string DependencyRule(const std::vector<std::string>& targets,
                           const std::vector<std::string>& prerequisites) {
  std::string rule;
  for (const std::string& target : targets) {
    rule += (rule.empty() ? "" : " ") + MakeQuoted(target);
  }
  rule += ":";
  for (const std::string& prerequisite : prerequisites) {
    rule += " \\\n  " + MakeQuoted(prerequisite);
  }
  rule += "\n";
  for (const std::string& prerequisite : prerequisites) {
    rule += "\n" + MakeQuoted(prerequisite) + ":\n";
  }
  return rule;
}

// The disk paths of `files` and of everything they import, each once: every
// schema file read to build them.
bool SchemaFilesRead(const std::vector<const FileDescriptor*>& files,
                     SchemaLoader* loader, std::vector<std::string>* paths) {
  std::set<const FileDescriptor*> seen;
  std::vector<const FileDescriptor*> pending(files.rbegin(), files.rend());
  while (!pending.empty()) {
    const FileDescriptor* file = pending.back();
    pending.pop_back();
    if (!seen.insert(file).second) continue;
    const std::string path = loader->DiskPathOf(file->name());
    if (path.empty()) {
      PrintError(file->name(),
                 "no longer readable, so the dependency file cannot name it");
      return false;
    }
    paths->push_back(path);
    for (int i = file->dependency_count() - 1; i >= 0; --i) {
      pending.push_back(file->dependency(i));
    }
  }
  return true;
}

int RunCompile(const std::vector<std::string>& args) {
  CommandLine line(
      "compile",
      "compile [-I DIR]... -o OUTDIR [--export-macro=NAME]\n"
      "                       [--dependency-file=FILE] FILE.drune...",
      "Builds each schema file with its imports and writes the C++ header and\n"
      "source generated for it under OUTDIR, at the file's own import path\n"
      "with \".drune\" replaced by \".pb.h\" and \".pb.cc\". Directories are\n"
      "created as needed. Nothing is written unless every file builds and\n"
      "generates; files already in OUTDIR are replaced only then.");
  std::vector<std::string> import_dirs;
  std::string output_dir;
  std::string export_macro;
  std::string dependency_file;
  line.AddImportPath(&import_dirs);
  line.AddValue("-o", "OUTDIR", "write the generated files under OUTDIR",
                &output_dir);
  line.AddValue("--export-macro", "NAME",
                "put NAME on every generated class and exported function, for "
                "generated code inside a shared library (the build defines "
                "NAME)",
                &export_macro);
  line.AddValue("--dependency-file", "FILE",
                "also write FILE, a make rule by which the generated files "
                "depend on every schema file read (with its imports), for "
                "build tools to generate again when one changes",
                &dependency_file);
  std::vector<std::string> files;
  int status;
  if (!line.Parse(args, &files, &status)) return status;
  if (output_dir.empty()) return line.UsageError("missing -o OUTDIR");
  if (files.empty()) return line.UsageError("no schema file given");

  SchemaLoader loader(import_dirs);
  std::vector<const FileDescriptor*> built;
  if (!loader.Load(files, &built)) return kExitFailure;

  compiler::cpp::GeneratorOptions options;
  options.export_macro = export_macro;
  // The outputs by their whole paths, since the dependency file need not lie
  // under OUTDIR.
  std::vector<std::pair<std::string, std::string>> outputs;
  std::vector<std::string> targets;
  for (const FileDescriptor* file : built) {
    std::vector<compiler::cpp::GeneratedFile> generated;
    std::string error;
    if (!compiler::cpp::GenerateCpp(file, options, &generated, &error)) {
      PrintError(file->name(), error);
      return kExitFailure;
    }
    for (compiler::cpp::GeneratedFile& output : generated) {
      const std::filesystem::path target =
          std::filesystem::path(output_dir) / output.path;
      targets.push_back(target.generic_string());
      outputs.emplace_back(target.string(), std::move(output.contents));
    }
  }
  if (!dependency_file.empty()) {
    std::vector<std::string> schemas;
    if (!SchemaFilesRead(built, &loader, &schemas)) return kExitFailure;
    outputs.emplace_back(dependency_file, DependencyRule(targets, schemas));
  }
  std::string error;
  if (!WriteFiles("", outputs, &error)) {
    PrintError(error);
    return kExitFailure;
  }
  return kExitSuccess;
}

const CommandRegistrar registrar("compile",
                                 "generate C++ code for schema files",
                                 RunCompile);

}  // namespace
}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
