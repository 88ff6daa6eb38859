// kelvane schema: writes built schema files as a schema container, for
// programs that load schemas at run time without the schema parser.

#include <string>
#include <vector>

#include "command.h"
#include "files.h"
#include "options.h"
#include "schema_container.h"
#include "schema_loading.h"
#include "zentara/kelvane/schema_container.h"

namespace zentara {
namespace kelvane {
namespace cli {
namespace {

// The schemas are built in full before the output is opened, so a problem in any of them leaves
// OUT untouched.
int RunSchema(const std::vector<std::string>& args) {
  CommandLine line(
      "schema", "schema [-I DIR]... FILE.drune... [-o OUT]",
      "Builds each schema file with its imports and writes them all as a\n"
      "schema container: each file as a serialized FileDescriptorDrune,\n"
      "preceded by its length as a varint, every file after the files it\n"
      "imports, each file once. 'kelvane encode' and 'decode' read it with\n"
      "--in-schema.");
  std::vector<std::string> import_dirs;
  std::string output_name = "-";
  line.AddImportPath(&import_dirs);
  line.AddValue("-o", "OUT",
                "write OUT instead of standard output (only once complete)",
                &output_name);
  // Both spellings fill the same variable, so the code below need not know which was used.
  line.AddValue("--out", "OUT", "the same as -o", &output_name);
  std::vector<std::string> files;
  int status;
  if (!line.Parse(args, &files, &status)) return status;
  if (files.empty()) return line.UsageError("no schema file given");

  // The descriptors in `built` belong to the loader's pool, so the loader has to stay alive until
  // the container is written.
  SchemaLoader loader(import_dirs);
  std::vector<const FileDescriptor*> built;
  if (!loader.Load(files, &built)) return kExitFailure;
  Output output;
  std::string error;
  if (!output.Open(output_name, &error)) {
    PrintError(error);
    return kExitFailure;
  }
  // Files named on the command line are all that is passed; their imports are reached through the
  // descriptors.
  WriteSchemaContainer(built, output.stream());
  // The output counts as complete only once this succeeds, so its failure fails the command even
  // though the schemas were good.
  if (!output.Commit(&error)) {
    PrintError(error);
    return kExitFailure;
  }
  return kExitSuccess;
}

// Registers the command during static initialization, before main() runs.
const CommandRegistrar registrar(
    "schema", "write built schema files as a loadable schema container",
    RunSchema);

}  // namespace
}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
