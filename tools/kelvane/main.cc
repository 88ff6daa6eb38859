// The kelvane program: checks, describes and compiles schema files, and
// converts messages between the binary and text formats. Each subcommand is
// a file of its own that registers itself (command.h); this file only finds
// the subcommand named first on the command line and runs it.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "options.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"

namespace zentara {
namespace kelvane {
namespace cli {
namespace {

void PrintUsage(std::FILE* out) {
  std::fputs(
      "usage: kelvane COMMAND [OPTIONS] [ARGUMENTS]\n\n"
      "Works with kelvane schema files (.drune) and messages.\n\n"
      "commands:\n",
      out);
  size_t width = 0;
  for (const Command& command : RegisteredCommands()) {
    width = std::max(width, command.name.size());
  }
  for (const Command& command : RegisteredCommands()) {
    std::fprintf(out, "  %-*s  %s\n", static_cast<int>(width),
                 command.name.c_str(), command.summary.c_str());
  }
  std::fputs(
      "\nRun 'kelvane COMMAND --help' for the options of a command.\n"
      "Exit status: 0 on success, 1 on failure, 2 on bad usage.\n",
      out);
}

int Main(int argc, char** argv) {
  // Messages are binary: no newline translation on standard input and output
  // (on Windows), and the text this program prints ends lines in "\n" alone
  // everywhere.
  io::SetBinaryMode(0);
  io::SetBinaryMode(1);
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintUsage(stdout);
    return kExitSuccess;
  }
  if (name == "--version") {
    std::printf("kelvane %d.%d.%d\n", KELVANE_VERSION / 1000000,
                KELVANE_VERSION / 1000 % 1000, KELVANE_VERSION % 1000);
    return kExitSuccess;
  }
  const Command* command = FindCommand(name);
  if (command == nullptr) {
    PrintError("kelvane", "unknown command '" + name + "'");
    std::fputs("Run 'kelvane --help' for the list of commands.\n", stderr);
    return kExitUsage;
  }
  const int status =
      command->run(std::vector<std::string>(argv + 2, argv + argc));
  if (std::fflush(stdout) != 0 && status == kExitSuccess) {
    PrintError("<stdout>", "write failed");
    return kExitFailure;
  }
  return status;
}

}  // namespace
}  // namespace cli
}  // namespace kelvane
}  // namespace zentara

int main(int argc, char** argv) {
  return zentara::kelvane::cli::Main(argc, argv);
}
