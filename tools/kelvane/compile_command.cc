// kelvane compile: generates C++ code for schema files.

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

int RunCompile(const std::vector<std::string>& args) {
  CommandLine line(
      "compile",
      "compile [-I DIR]... -o OUTDIR [--export-macro=NAME] FILE.drune...",
      "Builds each schema file with its imports and writes the C++ header and\n"
      "source generated for it under OUTDIR, at the file's own import path\n"
      "with \".drune\" replaced by \".pb.h\" and \".pb.cc\". Directories are\n"
      "created as needed. Nothing is written unless every file builds and\n"
      "generates; files already in OUTDIR are replaced only then.");
  std::vector<std::string> import_dirs;
  std::string output_dir;
  std::string export_macro;
  line.AddImportPath(&import_dirs);
  line.AddValue("-o", "OUTDIR", "write the generated files under OUTDIR",
                &output_dir);
  line.AddValue("--export-macro", "NAME",
                "put NAME on every generated class and exported function, for "
                "generated code inside a shared library (the build defines "
                "NAME)",
                &export_macro);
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
  std::vector<std::pair<std::string, std::string>> outputs;
  for (const FileDescriptor* file : built) {
    std::vector<compiler::cpp::GeneratedFile> generated;
    std::string error;
    if (!compiler::cpp::GenerateCpp(file, options, &generated, &error)) {
      PrintError(file->name(), error);
      return kExitFailure;
    }
    for (compiler::cpp::GeneratedFile& output : generated) {
      outputs.emplace_back(std::move(output.path), std::move(output.contents));
    }
  }
  std::string error;
  if (!WriteFiles(output_dir, outputs, &error)) {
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
