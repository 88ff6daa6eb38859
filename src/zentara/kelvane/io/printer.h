// Template printer: writes text to a zero-copy output stream, replacing the
// variables marked in a template by their values and indenting every line by
// the current indentation. The indenting and the writing into the stream's
// own buffers are io::IndentingWriter's; this class adds the templates.
//
// In a template, a variable is its name between two delimiter characters
// (for instance $name$ with '$'); two delimiters in a row stand for one
// delimiter character.

#ifndef ZENTARA_KELVANE_IO_PRINTER_H_
#define ZENTARA_KELVANE_IO_PRINTER_H_

#include <map>
#include <string>

#include "zentara/kelvane/io/indenting_writer.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {
namespace io {

class ZeroCopyOutputStream;

// Writes to `output`, which is borrowed and must outlive the printer. When
// the printer is destroyed, the unused tail of the stream's last buffer is
// backed up, so the stream holds exactly the text printed. Not thread-safe.
class KELVANE_EXPORT Printer {
 public:
  Printer(ZeroCopyOutputStream* output, char variable_delimiter);
  ~Printer();

  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // Prints the NUL-terminated template `text`, replacing each variable by its
  // value in `variables`. Values are written as they are: delimiters and
  // newlines inside them are not interpreted, and a newline in a value does
  // not indent what follows. An undefined or unclosed variable is logged at
  // ERROR and printing goes on.
  void Print(const std::map<std::string, std::string>& variables,
             const char* text);
  // The same with no variables, or with one or two (a second variable of the
  // same name replaces the first).
  void Print(const char* text);
  void Print(const char* text, const char* variable, const std::string& value);
  void Print(const char* text, const char* variable1, const std::string& value1,
             const char* variable2, const std::string& value2);

  // Indent() adds two blanks to the indentation of the lines begun after it;
  // Outdent() takes them away again (and logs at ERROR when there are none).
  void Indent() { writer_.Indent(); }
  void Outdent();

  // True once the stream refused a buffer; everything printed after that is
  // dropped.
  bool failed() const { return writer_.failed(); }

 private:
  const char variable_delimiter_;
  IndentingWriter writer_;
};

}  // namespace io
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_IO_PRINTER_H_
