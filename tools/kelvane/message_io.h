// Reading and writing one message in the encodings the program offers
// (binary, text, JSON), with every problem reported against the input's name
// and the text formats' errors at their line and column; and how encode,
// decode and convert read the message their command line names.
//
// Everything here writes diagnostics to standard error and nothing else; it
// is single-threaded, like the program.

#ifndef ZENTARA_KELVANE_TOOLS_KELVANE_MESSAGE_IO_H_
#define ZENTARA_KELVANE_TOOLS_KELVANE_MESSAGE_IO_H_

#include <memory>
#include <string>
#include <vector>

#include "files.h"
#include "options.h"
#include "schema_loading.h"
#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/json_format.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {
namespace cli {

// The encodings a message is read and written in.
enum class MessageFormat { kBinary, kText, kJson };

// How messages are read and written; the defaults are the plain forms.
struct MessageFormatOptions {
  // Reading: accept unset required fields (otherwise an error naming them).
  bool partial = false;
  // Reading JSON: skip keys naming no field and unknown enum values.
  bool ignore_unknown = false;
  // Writing text: the whole message on one line.
  bool single_line = false;
  // Writing JSON: indented, enums as numbers, unset fields with defaults.
  bool indent = false;
  bool enum_numbers = false;
  bool print_defaults = false;
  // A stream of messages rather than one: delimited binary records, JSON
  // Lines, text messages separated by blank lines.
  bool delimited = false;
};

// "binary", "text" or "json" to the format; false for anything else.
bool ParseMessageFormat(const std::string& name, MessageFormat* format);

// Reads all of `input` as one message in `format` into `message`. False after
// printing every problem, each naming the input ("NAME:LINE:COLUMN: ..." for
// the text formats).
bool ReadMessage(Input* input, MessageFormat format,
                 const MessageFormatOptions& options, Message* message);

// Writes `message` in `format` to `output` (binary as one delimited record
// with options.delimited; JSON on one line, a line feed after it). False
// after printing why it cannot be written; write errors show on Commit().
bool PrintMessage(const Message& message, MessageFormat format,
                  const MessageFormatOptions& options, Output* output);
// PrintMessage(), then commits the output. False after printing why.
bool WriteMessage(const Message& message, MessageFormat format,
                  const MessageFormatOptions& options, Output* output);

// The JSON printer's options for `options`.
JsonFormat::PrintOptions JsonPrintOptions(const MessageFormatOptions& options);

// Reads all of a binary input into *data; false after printing why (a read
// error, the input limit, more than the 2 GiB a message can be).
bool ReadBinaryInput(Input* input, std::string* data);

// Parses the binary encoding of `size` bytes at `data`, read from the input
// named `name`, into `message` (merging into what it holds; required fields are
// not checked). False after printing where and why the encoding is malformed.
bool ParseBinary(const std::string& name, const char* data, size_t size,
                 Message* message);

// Unless options.partial: true if every required field of `message` is set,
// otherwise false after printing "NAME: missing required fields: ...".
bool CheckRequiredFields(const std::string& name, const Message& message,
                         const MessageFormatOptions& options);

// The coded-stream total bytes limit for reading an input of `size` bytes
// (-1: unknown): the default 64 MiB, raised for larger inputs to just past
// their size, up to the largest the stream's counters hold (2 GiB - 1; also
// for unknown sizes).
int TotalBytesLimitFor(int64 size);

// Prints the first error of parsing one textual input as "NAME:LINE:COLUMN:
// MESSAGE" (1-based; "NAME: MESSAGE" when the line is negative), or the
// input's own error when it failed or reached the input limit, and then
// stops the input, so that the parser ends at once however long the input
// is; counts every error.
class InputErrorPrinter : public io::ErrorCollector {
 public:
  // `input` is borrowed and must outlive the printer.
  explicit InputErrorPrinter(Input* input) : input_(input) {}
  void AddError(int line, int column, const std::string& message) override;
  int count() const { return count_; }
  // The text parsed starts at line `line` (from 1) of the input.
  void set_first_line(int64 line) { line_offset_ = line - 1; }

 private:
  Input* input_;
  int count_ = 0;
  int64 line_offset_ = 0;
};

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_TOOLS_KELVANE_MESSAGE_IO_H_
