// Reading and writing one message in the encodings the program offers
// (binary, text, JSON), with every problem reported against the input's name
// and the text formats' errors at their line and column; and how encode,
// decode and convert read the message their command line names.
//
// Everything here writes diagnostics to standard error and nothing else; it
// is single-threaded, like the program.

#ifndef ZENTARA_KELVANE_TOOLS_KELVANE_MESSAGE_IO_H_
#define ZENTARA_KELVANE_TOOLS_KELVANE_MESSAGE_IO_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files.h"
#include "options.h"
#include "schema_loading.h"
#include "zentara/kelvane/io/tokenizer.h"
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
};

// "binary", "text" or "json" to the format; false for anything else.
bool ParseMessageFormat(const std::string& name, MessageFormat* format);

// Reads all of `input` as one message in `format` into `message`. False after
// printing every problem, each naming the input ("NAME:LINE:COLUMN: ..." for
// the text formats).
bool ReadMessage(Input* input, MessageFormat format,
                 const MessageFormatOptions& options, Message* message);

// Writes `message` in `format` to `output` and commits it. False after
// printing why.
bool WriteMessage(const Message& message, MessageFormat format,
                  const MessageFormatOptions& options, Output* output);

// How encode, decode and convert read their message, once they declared
// their options on `line` (those of `types` among them): parses `args`, whose
// operands are the schema files; asks `input_format` for the format of the
// input, which may instead refuse the options it was given by returning false
// with the exit status set; loads the message type; opens the input named
// `input_name` (which the parse fills in) as *input, which the caller keeps
// open until it wrote its output; and reads one message from it with
// `options`. Returns the message, which must be destroyed before `types`; or
// null, with every problem printed and the exit status in *status.
std::unique_ptr<Message> ReadCommandMessage(
    const std::vector<std::string>& args, CommandLine* line,
    MessageTypeOptions* types, const std::string& input_name,
    const std::function<bool(MessageFormat* format, int* status)>& input_format,
    const MessageFormatOptions& options, Input* input, int* status);

// The coded-stream total bytes limit for reading an input of `size` bytes
// (-1: unknown): the default 64 MiB, raised for larger inputs to just past
// their size, up to the largest the stream's counters hold (2 GiB - 1; also
// for unknown sizes).
int TotalBytesLimitFor(int64 size);

// Prints the errors of parsing one textual input as "NAME:LINE:COLUMN:
// MESSAGE" (1-based; "NAME: MESSAGE" when the line is negative) and counts
// them.
class InputErrorPrinter : public io::ErrorCollector {
 public:
  explicit InputErrorPrinter(const std::string& name) : name_(name) {}
  void AddError(int line, int column, const std::string& message) override;
  int count() const { return count_; }

 private:
  std::string name_;
  int count_ = 0;
};

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_TOOLS_KELVANE_MESSAGE_IO_H_
