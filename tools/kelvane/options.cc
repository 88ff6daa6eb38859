/*
 * Turns a subcommand's arguments into values in its caller's variables, and words the help and
 * error text. The Add calls must come before Parse(), as each records an option with an untyped
 * pointer to its variable, and Parse() looks names up in that list and writes through the
 * pointers. Help() lays out the same list, so a declared option is documented without further
 * work. Usage errors go through UsageError(), whose exit status Parse() hands back.
 */
#include "options.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "files.h"

namespace zentara {
namespace kelvane {
namespace cli {

void PrintError(const std::string& where, const std::string& message) {
  PrintError(where + ": " + message);
}

void PrintError(const std::string& message) {
  // Whatever went to standard output so far comes first.
  std::fflush(stdout);
  // The text is an argument, not the format string, so a percent sign in a file name prints as it
  // is.
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
}

std::string WithDigitGroups(unsigned long long value) {
  std::string digits = std::to_string(value);
  // Works from the right, so the positions still to come stay valid: "1234567" becomes "1234,567",
  // then "1,234,567".
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

CommandLine::CommandLine(const std::string& command,
                         const std::string& synopsis,
                         const std::string& description)
    : command_(command), synopsis_(synopsis), description_(description) {}

void CommandLine::AddFlag(const std::string& name, const std::string& help,
                          bool* value) {
  // The kind is what tells Parse() which type to cast the target back to, so the two must agree
  // here and in the other Add calls.
  options_.push_back(Option{name, "", help, kFlag, value});
}

void CommandLine::AddValue(const std::string& name,
                           const std::string& value_name,
                           const std::string& help, std::string* value) {
  options_.push_back(Option{name, value_name, help, kValue, value});
}

void CommandLine::AddList(const std::string& name,
                          const std::string& value_name,
                          const std::string& help,
                          std::vector<std::string>* values) {
  options_.push_back(Option{name, value_name, help, kList, values});
}

void CommandLine::AddImportPath(std::vector<std::string>* dirs) {
  // Kept besides the option itself because Parse() fills in the default directory once all
  // arguments are read.
  import_dirs_ = dirs;
  AddList("-I", "DIR",
          "look up imported files in DIR; repeatable, earlier directories "
          "first (default: the current directory)",
          dirs);
}

void CommandLine::AddInputOutput(std::string* input, std::string* output) {
  *input = "-";
  *output = "-";
  AddValue("--in", "FILE", "read FILE instead of standard input", input);
  AddValue("--out", "FILE",
           "write FILE instead of standard output (only once complete)",
           output);
  AddInputLimit();
}

void CommandLine::AddInputLimit() {
  takes_input_limit_ = true;
  // This target lies inside the object, so a copied CommandLine would still write to the
  // original's string.
  AddValue("--max-input-size", "SIZE",
           "refuse an input larger than SIZE bytes (suffix K, M or G for KiB, "
           "MiB or GiB; default 2G)",
           &max_input_size_);
}

// Goes by the placeholder shown in the help, so renaming one there also changes whether an empty
// value is refused.
bool CommandLine::NamesAPath(const Option& option) {
  return option.value_name == "FILE" || option.value_name == "DIR" ||
         option.value_name == "OUT" || option.value_name == "OUTDIR";
}

const CommandLine::Option* CommandLine::FindOption(
    const std::string& name) const {
  for (const Option& option : options_) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// Variables are set as the arguments are met, so some may have changed by the time a later
// argument makes this return false. *status is left alone on true.
bool CommandLine::Parse(const std::vector<std::string>& args,
                        std::vector<std::string>* operands, int* status) {
  operands->clear();
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
      operands->push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(Help().c_str(), stdout);
      std::fflush(stdout);
      *status = kExitSuccess;
      return false;
    }
    std::string name;
    std::string value;
    bool has_value = false;
    if (arg.compare(0, 2, "--") == 0) {
      // Splits at the first equals sign: "--out=a=b" gives the name "--out" and the value "a=b".
      const std::string::size_type equals = arg.find('=');
      name = arg.substr(0, equals);
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
        has_value = true;
      }
    } else {
      // A short name is the dash and one character, so "-Isrc" is "-I" with the value "src".
      name = arg.substr(0, 2);
      if (arg.size() > 2) {
        value = arg.substr(2);
        has_value = true;
      }
    }
    const Option* option = FindOption(name);
    if (option == nullptr) {
      *status = UsageError("unknown option '" + arg + "'");
      return false;
    }
    if (option->kind == kFlag) {
      if (has_value) {
        *status = UsageError("option " + name + " takes no value");
        return false;
      }
      *static_cast<bool*>(option->target) = true;
      continue;
    }
    if (!has_value) {
      if (i + 1 == args.size()) {
        *status = UsageError("option " + name + " needs a value (" + name +
                             " " + option->value_name + ")");
        return false;
      }
      // The next argument is taken whatever it looks like, so "--in -" works, and a "--help" here
      // would be a value too.
      value = args[++i];
    }
    // An empty path (an unset shell variable, say) would otherwise surface
    // later as an error about a file without a name.
    if (value.empty() && NamesAPath(*option)) {
      *status = UsageError("option " + name + " needs a non-empty " +
                           option->value_name + " (" + name + " " +
                           option->value_name + ")");
      return false;
    }
    if (option->kind == kValue) {
      *static_cast<std::string*>(option->target) = value;
    } else {
      static_cast<std::vector<std::string>*>(option->target)->push_back(value);
    }
  }
  // Done after the loop because values are appended: a "." put in earlier would be searched before
  // the given directories.
  if (import_dirs_ != nullptr && import_dirs_->empty()) {
    import_dirs_->push_back(".");
  }
  if (takes_input_limit_) {
    int64 limit = kDefaultInputLimit;
    if (!max_input_size_.empty() && !ParseSize(max_input_size_, &limit)) {
      *status = UsageError(
          "--max-input-size needs a size such as 1000, 64K, "
          "10M or 2G, not '" +
          max_input_size_ + "'");
      return false;
    }
    // Reached without the option too, with the default limit.
    SetInputLimit(limit);
  }
  return true;
}

int CommandLine::UsageError(const std::string& message) const {
  PrintError("kelvane " + command_, message);
  std::fprintf(stderr, "Try 'kelvane %s --help'.\n", command_.c_str());
  return kExitUsage;
}

std::string CommandLine::Help() const {
  std::string help =
      "usage: kelvane " + synopsis_ + "\n\n" + description_ + "\n\noptions:\n";
  // Rows are gathered first, since the help column depends on the widest of them.
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Option& option : options_) {
    std::string left = option.name;
    if (option.kind != kFlag) {
      left += (option.name.compare(0, 2, "--") == 0 ? "=" : " ") +
              option.value_name;
    }
    rows.emplace_back(left, option.help);
  }
  rows.emplace_back("--help", "show this help and exit");
  size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  // Each help text is wrapped at word boundaries to fit 79 columns.
  const size_t indent = width + 4;
  // A widest entry of 21 characters gives indent 25 and room 54. From indent 60 on, the fixed 20
  // also keeps the unsigned subtraction from wrapping.
  const size_t room = indent < 60 ? 79 - indent : 20;
  for (const auto& row : rows) {
    help += "  " + row.first + std::string(width - row.first.size() + 2, ' ');
    size_t column = 0;
    size_t start = 0;
    while (start < row.second.size()) {
      size_t end = row.second.find(' ', start);
      if (end == std::string::npos) end = row.second.size();
      const std::string word = row.second.substr(start, end - start);
      // The 1 is the space before the word. A word longer than the room still goes out whole, on
      // its own line, as column is then 0.
      if (column > 0 && column + 1 + word.size() > room) {
        help += "\n" + std::string(indent, ' ');
        column = 0;
      } else if (column > 0) {
        help += " ";
        ++column;
      }
      help += word;
      column += word.size();
      start = end + 1;
    }
    help += "\n";
  }
  return help;
}

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
