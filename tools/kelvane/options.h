// The command line of a kelvane subcommand: its options and operands, parsed
// with --help always accepted, the exit statuses the program returns, and the
// one way diagnostics reach standard error.
//
// A subcommand typically reads:
//
//   CommandLine line("check", "check [-I DIR]... FILE.drune...", "Builds ...");
//   std::vector<std::string> import_dirs;
//   line.AddImportPath(&import_dirs);
//   std::vector<std::string> files;
//   int status;
//   if (!line.Parse(args, &files, &status)) return status;
//
// Everything here writes diagnostics to standard error (and --help to
// standard output) and nothing else; it is single-threaded, like the program.

#ifndef ZENTARA_KELVANE_TOOLS_KELVANE_OPTIONS_H_
#define ZENTARA_KELVANE_TOOLS_KELVANE_OPTIONS_H_

#include <string>
#include <vector>

namespace zentara {
namespace kelvane {
namespace cli {

// Process exit statuses, as compilers and Unix tools use them.
enum ExitStatus {
  kExitSuccess = 0,
  kExitFailure = 1,  // the input or the environment was at fault
  kExitUsage = 2,    // the command line was at fault
};

// Writes "where: message" and a line feed to standard error. `where` names
// the input or output concerned (a file name, "<stdin>", or "kelvane CMD").
void PrintError(const std::string& where, const std::string& message);
// Writes `message`, which already names its place ("NAME: reason", as the
// *error results of the program's helpers are), and a line feed to standard
// error.
void PrintError(const std::string& message);

// `value` in decimal with a comma between groups of three digits ("9,000"),
// as sizes and offsets appear in messages.
std::string WithDigitGroups(unsigned long long value);

// The options and operands of one subcommand. Options are declared with the
// Add* calls, each bound to a variable of the caller that Parse() fills in;
// the variables keep their initial values when an option is not given.
// Long options ("--type") take their value as "--type=T" or "--type T",
// short ones ("-I", "-o") as "-I DIR" or "-IDIR". "--" ends the options; "-"
// alone is an operand. --help is always accepted.
class CommandLine {
 public:
  // `synopsis` follows "usage: kelvane " in --help (for example
  // "check [-I DIR]... FILE.drune..."); `description` is the paragraph after
  // it.
  CommandLine(const std::string& command, const std::string& synopsis,
              const std::string& description);

  // A flag without a value; sets *value to true when given.
  void AddFlag(const std::string& name, const std::string& help, bool* value);
  // An option with one value; a later occurrence replaces an earlier one.
  void AddValue(const std::string& name, const std::string& value_name,
                const std::string& help, std::string* value);
  // An option that may be repeated; each value is appended.
  void AddList(const std::string& name, const std::string& value_name,
               const std::string& help, std::vector<std::string>* values);

  // -I DIR, repeatable: the directories that import paths are looked up in,
  // earlier ones first. Parse() leaves {"."} when none is given.
  void AddImportPath(std::vector<std::string>* dirs);
  // --max-input-size=SIZE, which Parse() checks and makes the input limit
  // of the command (SetInputLimit in files.h).
  void AddInputLimit();
  // --in FILE and --out FILE, both "-" (standard input and output) unless
  // given; and AddInputLimit().
  void AddInputOutput(std::string* input, std::string* output);

  // Reads `args` (the arguments after the subcommand's name). True to go on,
  // with the operands in `*operands`. False when the command is over:
  // *status is then kExitSuccess after --help was printed to standard
  // output, or kExitUsage after a usage error was printed.
  bool Parse(const std::vector<std::string>& args,
             std::vector<std::string>* operands, int* status);

  // Prints "kelvane CMD: message" and a hint to use --help, and returns
  // kExitUsage; for checks on the operands after Parse().
  int UsageError(const std::string& message) const;

  // The --help text.
  std::string Help() const;

 private:
  enum Kind { kFlag, kValue, kList };
  struct Option {
    std::string name;
    std::string value_name;
    std::string help;
    Kind kind;
    void* target;
  };

  const Option* FindOption(const std::string& name) const;
  // Whether the option's value is a file or directory name, which may not be
  // empty.
  static bool NamesAPath(const Option& option);

  std::string command_;
  std::string synopsis_;
  std::string description_;
  std::vector<Option> options_;
  std::vector<std::string>* import_dirs_ = nullptr;
  bool takes_input_limit_ = false;
  std::string max_input_size_;
};

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_TOOLS_KELVANE_OPTIONS_H_
