#include "zentara/kelvane/io/printer.h"

#include <cstring>

#include "zentara/kelvane/io/zero_copy_stream.h"

namespace zentara {
namespace kelvane {
namespace io {

Printer::Printer(ZeroCopyOutputStream* output, char variable_delimiter)
    : variable_delimiter_(variable_delimiter), output_(output) {}

Printer::~Printer() {
  if (buffer_size_ > 0) output_->BackUp(buffer_size_);
}

void Printer::Print(const std::map<std::string, std::string>& variables,
                    const char* text) {
  const int size = static_cast<int>(std::strlen(text));
  int pos = 0;  // Start of the literal run not yet written.

  for (int i = 0; i < size; ++i) {
    if (text[i] == '\n') {
      Write(text + pos, i - pos + 1);
      pos = i + 1;
      at_start_of_line_ = true;
    } else if (text[i] == variable_delimiter_) {
      Write(text + pos, i - pos);

      const char* close = std::strchr(text + i + 1, variable_delimiter_);
      if (close == nullptr) {
        KELVANE_LOG(ERROR) << " Unclosed variable name.";
        Write(&variable_delimiter_, 1);
        // The character after the lone delimiter is dropped; a delimiter at
        // the very end has nothing after it to drop.
        pos = i + 2 < size ? i + 2 : size;
        i = pos - 1;
        continue;
      }

      const int close_index = static_cast<int>(close - text);
      const std::string name(text + i + 1, close_index - i - 1);
      if (name.empty()) {
        Write(&variable_delimiter_, 1);
      } else {
        std::map<std::string, std::string>::const_iterator found =
            variables.find(name);
        if (found == variables.end()) {
          KELVANE_LOG(ERROR) << " Undefined variable: " << name;
        } else {
          Write(found->second.data(), static_cast<int>(found->second.size()));
        }
      }
      i = close_index;
      pos = close_index + 1;
    }
  }

  Write(text + pos, size - pos);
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

void Printer::Indent() { indent_ += "  "; }

void Printer::Outdent() {
  if (indent_.empty()) {
    KELVANE_LOG(ERROR) << " Outdent() without matching Indent().";
    return;
  }
  indent_.resize(indent_.size() - 2);
}

void Printer::Write(const char* data, int size) {
  if (failed_ || size == 0) return;

  if (at_start_of_line_) {
    at_start_of_line_ = false;
    Write(indent_.data(), static_cast<int>(indent_.size()));
    if (failed_) return;
  }

  while (size > buffer_size_) {
    if (buffer_size_ > 0) {
      std::memcpy(buffer_, data, buffer_size_);
      data += buffer_size_;
      size -= buffer_size_;
    }
    void* next_buffer = nullptr;
    if (!output_->Next(&next_buffer, &buffer_size_)) {
      // Nothing may be backed up after a failed Next.
      failed_ = true;
      buffer_ = nullptr;
      buffer_size_ = 0;
      return;
    }
    buffer_ = static_cast<char*>(next_buffer);
  }

  std::memcpy(buffer_, data, size);
  buffer_ += size;
  buffer_size_ -= size;
}

}  // namespace io
}  // namespace kelvane
}  // namespace zentara
