// The subcommands of the kelvane program. Each subcommand lives in its own
// source file and registers itself there with a file-scope CommandRegistrar,
// so adding one is adding one file to tools/kelvane/: main.cc finds it in the
// registry by name.
//
//   namespace {
//   int RunFrob(const std::vector<std::string>& args) { ... }
//   const CommandRegistrar registrar("frob", "frobs a schema", RunFrob);
//   }  // namespace

#ifndef ZENTARA_KELVANE_TOOLS_KELVANE_COMMAND_H_
#define ZENTARA_KELVANE_TOOLS_KELVANE_COMMAND_H_

#include <string>
#include <vector>

namespace zentara {
namespace kelvane {
namespace cli {

// Runs a subcommand on its arguments (those after the subcommand's name) and
// returns the process exit status (see ExitStatus in options.h).
typedef int (*CommandFunction)(const std::vector<std::string>& args);

struct Command {
  std::string name;     // as typed after "kelvane"
  std::string summary;  // one line for "kelvane --help"
  CommandFunction run;
};

// Adds a command to the registry when constructed; meant for file-scope
// objects only, so that every registration happens before main() runs.
class CommandRegistrar {
 public:
  CommandRegistrar(const char* name, const char* summary, CommandFunction run);
};

// Every registered command, sorted by name.
std::vector<Command> RegisteredCommands();

// The command of that name, or null.
const Command* FindCommand(const std::string& name);

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_TOOLS_KELVANE_COMMAND_H_
