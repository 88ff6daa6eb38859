#include "message_io.h"

#include <algorithm>
#include <climits>

#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/json_format.h"
#include "zentara/kelvane/text_format.h"

namespace zentara {
namespace kelvane {
namespace cli {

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
  if (input->size() > INT_MAX) {
    PrintError(input->name(), "larger than 2 GiB, the most a message can be");
    return false;
  }
  io::CodedInputStream decoder(input->stream());
  decoder.SetTotalBytesLimit(TotalBytesLimitFor(input->size()), -1);
  if (message->MergePartialFromCodedStream(&decoder) &&
      decoder.ConsumedEntireMessage()) {
    return true;
  }
  std::string error;
  if (input->CheckReadError(&error)) {
    PrintError(input->name(), "not a valid binary " +
                                  message->GetDescriptor()->full_name() +
                                  " message (truncated or malformed)");
  } else {
    PrintError(error);
  }
  return false;
}

bool ReadText(Input* input, Message* message) {
  InputErrorPrinter errors(input->name());
  TextFormat::Parser parser;
  parser.RecordErrorsTo(&errors);
  parser.AllowPartialMessage(true);
  const bool parsed = parser.Parse(input->stream(), message);
  std::string error;
  if (!input->CheckReadError(&error)) {
    PrintError(error);
    return false;
  }
  // Lexical errors do not stop the parser, but they are errors all the same.
  return parsed && errors.count() == 0;
}

bool ReadJson(Input* input, const MessageFormatOptions& options,
              Message* message) {
  std::string text;
  const void* data;
  int size;
  while (input->stream()->Next(&data, &size)) {
    text.append(static_cast<const char*>(data), static_cast<size_t>(size));
  }
  std::string error;
  if (!input->CheckReadError(&error)) {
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
  if (!read) return false;
  if (!options.partial && !message->IsInitialized()) {
    PrintError(input->name(), "missing required fields: " +
                                  message->InitializationErrorString());
    return false;
  }
  return true;
}

bool WriteMessage(const Message& message, MessageFormat format,
                  const MessageFormatOptions& options, Output* output) {
  std::string error;
  switch (format) {
    case MessageFormat::kBinary:
      message.SerializePartialToZeroCopyStream(output->stream());
      break;
    case MessageFormat::kText:
      if (options.single_line) {
        std::string text = message.ShortDebugString();
        if (!text.empty() && text.back() == ' ') text.pop_back();
        WriteBytes(text + "\n", output->stream());
      } else {
        TextFormat::Print(message, output->stream());
      }
      break;
    case MessageFormat::kJson: {
      JsonFormat::PrintOptions print_options;
      print_options.indent = options.indent;
      print_options.enums_as_numbers = options.enum_numbers;
      print_options.print_defaults = options.print_defaults;
      std::string json;
      if (!JsonFormat::PrintToString(message, print_options, &json, &error)) {
        PrintError(output->name(), "cannot write as JSON: " + error);
        return false;
      }
      WriteBytes(json + "\n", output->stream());
      break;
    }
  }
  if (!output->Commit(&error)) {
    PrintError(error);
    return false;
  }
  return true;
}

std::unique_ptr<Message> ReadCommandMessage(
    const std::vector<std::string>& args, CommandLine* line,
    MessageTypeOptions* types, const std::string& input_name,
    const std::function<bool(MessageFormat* format, int* status)>& input_format,
    const MessageFormatOptions& options, Input* input, int* status) {
  std::vector<std::string> files;
  if (!line->Parse(args, &files, status)) return nullptr;
  MessageFormat format;
  if (!input_format(&format, status)) return nullptr;
  if (!types->Load(*line, files, status)) return nullptr;
  std::string error;
  if (!input->Open(input_name, &error)) {
    PrintError(error);
    *status = kExitFailure;
    return nullptr;
  }
  std::unique_ptr<Message> message = types->NewMessage();
  if (!ReadMessage(input, format, options, message.get())) {
    *status = kExitFailure;
    return nullptr;
  }
  return message;
}

void InputErrorPrinter::AddError(int line, int column,
                                 const std::string& message) {
  ++count_;
  if (line < 0) {
    PrintError(name_, message);
  } else {
    PrintError(name_ + ":" + std::to_string(line + 1) + ":" +
                   std::to_string(column + 1),
               message);
  }
}

int TotalBytesLimitFor(int64 size) {
  // A read that reaches the limit fails even where the input ends there, so
  // the limit lies one byte past the input.
  if (size < 0 || size >= INT_MAX) return INT_MAX;
  return std::max(static_cast<int>(size) + 1, 64 << 20);
}

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
