#include "command.h"

#include <algorithm>

namespace zentara {
namespace kelvane {
namespace cli {
namespace {

// A function-local static, so that registrars in other files may run first.
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

}  // namespace

CommandRegistrar::CommandRegistrar(const char* name, const char* summary,
                                   CommandFunction run) {
  Registry().push_back(Command{name, summary, run});
}

std::vector<Command> RegisteredCommands() {
  std::vector<Command> commands = Registry();
  std::sort(commands.begin(), commands.end(),
            [](const Command& a, const Command& b) { return a.name < b.name; });
  return commands;
}

const Command* FindCommand(const std::string& name) {
  for (const Command& command : Registry()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
