/*
 * Scans a template once, from left to right, and passes it to the indenting writer in pieces: the
 * literal text between variables through WriteLines, so that its line feeds start new lines, and
 * values and delimiter characters through WriteVerbatim. The shorter Print forms supply a map of
 * their own and end in the same scan.
 */
#include "zentara/kelvane/io/printer.h"

#include <cstring>

namespace zentara {
namespace kelvane {
namespace io {

Printer::Printer(ZeroCopyOutputStream* output, char variable_delimiter)
    : variable_delimiter_(variable_delimiter), writer_(output) {}

Printer::~Printer() = default;

void Printer::Print(const std::map<std::string, std::string>& variables,
                    const char* text) {
  const int size = static_cast<int>(std::strlen(text));
  int pos = 0;  // Start of the literal run not yet written.

  for (int i = 0; i < size; ++i) {
    if (text[i] == variable_delimiter_) {
      writer_.WriteLines(text + pos, i - pos);

      const char* close = std::strchr(text + i + 1, variable_delimiter_);
      if (close == nullptr) {
        KELVANE_LOG(ERROR) << " Unclosed variable name.";
        writer_.WriteVerbatim(&variable_delimiter_, 1);
        // The character after the lone delimiter is dropped; a delimiter at
        // the very end has nothing after it to drop.
        pos = i + 2 < size ? i + 2 : size;
        // The loop's ++i then lands on pos. In "a$xyz" the delimiter is at 1, so pos is 3 and the
        // rest written is "yz".
        i = pos - 1;
        continue;
      }

      const int close_index = static_cast<int>(close - text);
      const std::string name(text + i + 1, close_index - i - 1);
      if (name.empty()) {
        // In "a$$b" the close is at 2, right after the delimiter at 1: one "$" is written and
        // scanning resumes at 3.
        writer_.WriteVerbatim(&variable_delimiter_, 1);
      } else {
        std::map<std::string, std::string>::const_iterator found =
            variables.find(name);
        if (found == variables.end()) {
          KELVANE_LOG(ERROR) << " Undefined variable: " << name;
        } else {
          // An empty value writes nothing and does not begin a line, so pending indentation still
          // goes before whatever comes next.
          writer_.WriteVerbatim(found->second.data(), found->second.size());
        }
      }
      i = close_index;
      pos = close_index + 1;
    }
  }

  writer_.WriteLines(text + pos, size - pos);
}

void Printer::Print(const char* text) {
  static const std::map<std::string, std::string> kNoVariables;
  Print(kNoVariables, text);
}

void Printer::Print(const char* text, const char* variable,
                    const std::string& value) {
  std::map<std::string, std::string> variables;
  variables[variable] = value;
  Print(variables, text);
}

void Printer::Print(const char* text, const char* variable1,
                    const std::string& value1, const char* variable2,
                    const std::string& value2) {
  std::map<std::string, std::string> variables;
  variables[variable1] = value1;
  variables[variable2] = value2;
  Print(variables, text);
}

void Printer::Outdent() {
  if (!writer_.Outdent()) {
    KELVANE_LOG(ERROR) << " Outdent() without matching Indent().";
  }
}

}  // namespace io
}  // namespace kelvane
}  // namespace zentara
