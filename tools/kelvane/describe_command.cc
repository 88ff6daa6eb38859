// kelvane describe: prints a built schema file, or one of its types, back as
// schema text.

#include <string>
#include <vector>

#include "command.h"
#include "files.h"
#include "options.h"
#include "schema_loading.h"

namespace zentara {
namespace kelvane {
namespace cli {
namespace {

// Loads one schema file and prints either that file or a single type found by name in the loader's
// pool. The text is complete before the output is opened, so an unknown type leaves an existing
// output file untouched.
int RunDescribe(const std::vector<std::string>& args) {
  CommandLine line(
      "describe", "describe [-I DIR]... FILE.drune [TYPE]",
      "Builds the schema file with its imports and prints it back as schema\n"
      "text, in the canonical order: imports, package, options, enums,\n"
      "messages, services, extensions; all type names fully qualified. With\n"
      "TYPE (a full name such as pkg.Message), prints only that message,\n"
      "enum or service.");
  std::vector<std::string> import_dirs;
  // A dash stands for standard output, which is used unless --out replaces it.
  std::string output = "-";
  line.AddImportPath(&import_dirs);
  line.AddValue("--out", "FILE",
                "write FILE instead of standard output (only once complete)",
                &output);
  std::vector<std::string> operands;
  int status;
  if (!line.Parse(args, &operands, &status)) return status;
  if (operands.empty()) return line.UsageError("no schema file given");
  // The second operand is a type name and not another schema file, so more than two have no
  // meaning here.
  if (operands.size() > 2) return line.UsageError("too many arguments");

  SchemaLoader loader(import_dirs);
  std::vector<const FileDescriptor*> built;
  // Only the first operand is loaded, which is why the result is read at index 0 below.
  if (!loader.Load({operands[0]}, &built)) return kExitFailure;

  std::string text;
  if (operands.size() == 1) {
    text = built[0]->DebugString();
  } else {
    const std::string& name = operands[1];
    // A leading dot, as in .pkg.Message, is dropped to give pkg.Message for the lookup. The test
    // for an empty name comes first, so that its first character is not examined.
    const std::string full_name =
        !name.empty() && name[0] == '.' ? name.substr(1) : name;
    const DescriptorPool& pool = *loader.pool();
    // The pool is asked for a message, then an enum, then a service, and the first match is
    // printed. The search covers the pool and not just the named file, so a type from an import is
    // found as well.
    if (const Descriptor* message = pool.FindMessageTypeByName(full_name)) {
      text = message->DebugString();
    } else if (const EnumDescriptor* enum_type =
                   pool.FindEnumTypeByName(full_name)) {
      text = enum_type->DebugString();
    } else if (const ServiceDescriptor* service =
                   pool.FindServiceByName(full_name)) {
      text = service->DebugString();
    } else {
      // The name is quoted as it was typed, with its leading dot if it had one.
      PrintError("kelvane describe", "no message, enum or service named \"" +
                                         name + "\" in " + operands[0] +
                                         " or its imports");
      return kExitFailure;
    }
  }
  return WriteOutput(output, text);
}

const CommandRegistrar registrar(
    "describe", "print a schema file or one of its types as schema text",
    RunDescribe);

}  // namespace
}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
