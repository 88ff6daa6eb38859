/*
 * Turns the bytes of an Input into one Message and a Message back into bytes on an Output,
 * choosing the path by MessageFormat. ReadMessage hands the input to a reader for its format;
 * these parse without insisting on required fields, and CheckRequiredFields then does that once
 * for all three. Binary and JSON are first read whole into a string, while text is parsed straight
 * from the input's stream, with InputErrorPrinter stopping that stream at the first error.
 * PrintMessage only writes, so WriteMessage or another caller must still commit the output.
 */
#include "message_io.h"

#include <algorithm>
#include <climits>

#include "binary_diagnosis.h"
#include "zentara/kelvane/delimited_stream.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/json_format.h"
#include "zentara/kelvane/text_format.h"

namespace zentara {
namespace kelvane {
namespace cli {

// The match is exact and case-sensitive, and *format keeps its old value when the name is not
// recognised.
bool ParseMessageFormat(const std::string& name, MessageFormat* format) {
  if (name == "binary") {
    *format = MessageFormat::kBinary;
  } else if (name == "text") {
    *format = MessageFormat::kText;
  } else if (name == "json") {
    *format = MessageFormat::kJson;
  } else {
    return false;
  }
  return true;
}

namespace {

bool ReadBinary(Input* input, Message* message) {
  std::string data;
  return ReadBinaryInput(input, &data) &&
         ParseBinary(input->name(), data.data(), data.size(), message);
}

bool ReadText(Input* input, Message* message) {
  InputErrorPrinter errors(input);
  TextFormat::Parser parser;
  parser.RecordErrorsTo(&errors);
  // Lets a message without its required fields through the parser, so that ReadMessage can accept
  // it under options.partial or report it through CheckRequiredFields.
  parser.AllowPartialMessage(true);
  const bool parsed = parser.Parse(input->stream(), message);
  std::string error;
  if (!input->CheckReadError(&error)) {
    // With a nonzero count, AddError has already printed something, the read error itself if there
    // was one by then. At zero the parser noticed nothing, for instance because the input was cut
    // off between two fields, so the error is printed here.
    if (errors.count() == 0) PrintError(error);
    return false;
  }
  // Lexical errors do not stop the parser, but they are errors all the same.
  return parsed && errors.count() == 0;
}

bool ReadJson(Input* input, const MessageFormatOptions& options,
              Message* message) {
  std::string text;
  std::string error;
  if (!ReadAll(input, &text, &error)) {
    PrintError(error);
    return false;
  }
  JsonFormat::ParseOptions parse_options;
  parse_options.ignore_unknown = options.ignore_unknown;
  if (!JsonFormat::ParsePartialFromString(text, parse_options, message,
                                          &error)) {
    PrintError(input->name() + ":" + error);
    return false;
  }
  return true;
}

}  // namespace

bool ReadBinaryInput(Input* input, std::string* data) {
  std::string error;
  if (!ReadAll(input, data, &error)) {
    PrintError(error);
    return false;
  }
  // ParseBinary casts the size to int. The default input limit admits exactly 2147483648 bytes,
  // one more than INT_MAX, so the limit alone does not rule out an overflow.
  if (data->size() > static_cast<size_t>(INT_MAX)) {
    PrintError(input->name(), "larger than 2 GiB, the most a message can be");
    return false;
  }
  return true;
}

// `size` must not exceed INT_MAX, which ReadBinaryInput ensures for its callers. On failure
// `message` may keep the fields merged before the problem.
bool ParseBinary(const std::string& name, const char* data, size_t size,
                 Message* message) {
  io::ArrayInputStream stream(data, static_cast<int>(size));
  io::CodedInputStream decoder(&stream);
  decoder.SetTotalBytesLimit(TotalBytesLimitFor(static_cast<int64>(size)), -1);
  // Merging can succeed and yet stop before the end of the data, so the second test is needed to
  // reject such input.
  if (message->MergePartialFromCodedStream(&decoder) &&
      decoder.ConsumedEntireMessage()) {
    return true;
  }
  PrintBinaryProblem(name, message->GetDescriptor(), data, size);
  return false;
}

bool CheckRequiredFields(const std::string& name, const Message& message,
                         const MessageFormatOptions& options) {
  if (options.partial || message.IsInitialized()) return true;
  PrintError(name,
             "missing required fields: " + message.InitializationErrorString());
  return false;
}

bool ReadMessage(Input* input, MessageFormat format,
                 const MessageFormatOptions& options, Message* message) {
  bool read = false;
  switch (format) {
    case MessageFormat::kBinary:
      read = ReadBinary(input, message);
      break;
    case MessageFormat::kText:
      read = ReadText(input, message);
      break;
    case MessageFormat::kJson:
      read = ReadJson(input, options, message);
      break;
  }
  // Required fields are checked only after a successful read, so a malformed input is not also
  // reported as incomplete.
  return read && CheckRequiredFields(input->name(), *message, options);
}

bool PrintMessage(const Message& message, MessageFormat format,
                  const MessageFormatOptions& options, Output* output) {
  switch (format) {
    case MessageFormat::kBinary:
      if (options.delimited) {
        WriteDelimited(message, output->stream());
      } else {
        message.SerializePartialToZeroCopyStream(output->stream());
      }
      break;
    case MessageFormat::kText:
      if (options.single_line) {
        std::string text = message.ShortDebugString();
        // The short form ends each field with a blank; the last one is dropped before the line
        // feed. An empty message gives an empty line.
        if (!text.empty() && text.back() == ' ') text.pop_back();
        WriteBytes(text + "\n", output->stream());
      } else {
        TextFormat::Print(message, output->stream());
      }
      break;
    case MessageFormat::kJson: {
      std::string json;
      std::string error;
      // The JSON is built in a string first, so a message that cannot be printed puts nothing on
      // the output.
      if (!JsonFormat::PrintToString(message, JsonPrintOptions(options), &json,
                                     &error)) {
        PrintError(output->name(), "cannot write as JSON: " + error);
        return false;
      }
      WriteBytes(json + "\n", output->stream());
      break;
    }
  }
  return true;
}

bool WriteMessage(const Message& message, MessageFormat format,
                  const MessageFormatOptions& options, Output* output) {
  // Returning before Commit() leaves an existing target file as it was.
  if (!PrintMessage(message, format, options, output)) return false;
  std::string error;
  if (!output->Commit(&error)) {
    PrintError(error);
    return false;
  }
  return true;
}

JsonFormat::PrintOptions JsonPrintOptions(const MessageFormatOptions& options) {
  JsonFormat::PrintOptions print_options;
  print_options.indent = options.indent;
  print_options.enums_as_numbers = options.enum_numbers;
  print_options.print_defaults = options.print_defaults;
  return print_options;
}

void InputErrorPrinter::AddError(int line, int column,
                                 const std::string& message) {
  // Later errors are counted but not printed; ReadText relies on the count to fail even when the
  // parser itself returns true.
  if (count_++ > 0) return;
  input_->Stop();
  std::string limit_error;
  if (!input_->CheckReadError(&limit_error)) {
    // The parser saw the input end where the limit cut it off.
    PrintError(limit_error);
  } else if (line < 0) {
    PrintError(input_->name(), message);
  } else {
    PrintError(input_->name() + ":" + std::to_string(line_offset_ + line + 1) +
                   ":" + std::to_string(column + 1),
               message);
  }
}

int TotalBytesLimitFor(int64 size) {
  // A read that reaches the limit fails even where the input ends there, so
  // the limit lies one byte past the input.
  if (size < 0 || size >= INT_MAX) return INT_MAX;
  // The addition cannot overflow, as size is below INT_MAX here. A size of 100 gives 67108864 (64
  // MiB), and a size of 67108864 gives 67108865.
  return std::max(static_cast<int>(size) + 1, 64 << 20);
}

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
