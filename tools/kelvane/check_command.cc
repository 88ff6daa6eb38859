// kelvane check: builds schema files and reports every problem.

#include <string>
#include <vector>

#include "command.h"
#include "options.h"
#include "schema_loading.h"

namespace zentara {
namespace kelvane {
namespace cli {
namespace {

int RunCheck(const std::vector<std::string>& args) {
  CommandLine line(
      "check", "check [-I DIR]... FILE.drune...",
      "Parses and builds each schema file with everything it imports, and\n"
      "prints every problem as FILE:LINE:COLUMN: MESSAGE (1-based), or\n"
      "FILE: MESSAGE when it has no position. Prints nothing when all build.");
  std::vector<std::string> import_dirs;
  line.AddImportPath(&import_dirs);
  std::vector<std::string> files;
  int status;
  // False also covers --help, where status is kExitSuccess, so the result must come from status.
  if (!line.Parse(args, &files, &status)) return status;
  if (files.empty()) return line.UsageError("no schema file given");

  // Must follow Parse(), which fills import_dirs, with "." when no -I is given.
  SchemaLoader loader(import_dirs);
  std::vector<const FileDescriptor*> built;
  // Load() prints the errors itself and still tries the remaining files after a failure: one bad
  // file of three gives exit status 1.
  return loader.Load(files, &built) ? kExitSuccess : kExitFailure;
}

// Constructed for its side effect: it adds RunCheck to the registry that FindCommand() searches.
const CommandRegistrar registrar("check", "build schema files, report problems",
                                 RunCheck);

}  // namespace
}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
