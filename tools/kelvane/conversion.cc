#include "conversion.h"

#include <climits>
#include <cstring>
#include <memory>

#include "message_pieces.h"
#include "zentara/kelvane/json_format.h"
#include "zentara/kelvane/text_format.h"

namespace zentara {
namespace kelvane {
namespace cli {

namespace {

// Hands out the lines of a stream, without their line feeds.
class LineReader {
 public:
  explicit LineReader(io::ZeroCopyInputStream* input) : input_(input) {}

  // The next line into *line; false at the end of the input.
  bool Next(std::string* line) {
    line->clear();
    for (;;) {
      if (size_ == 0 && !Refill()) {
        if (line->empty() && !partial_) return false;
        partial_ = false;
        ++number_;
        return true;
      }
      const void* feed = std::memchr(data_, '\n', static_cast<size_t>(size_));
      const int length =
          feed == nullptr
              ? size_
              : static_cast<int>(static_cast<const char*>(feed) - data_);
      line->append(data_, static_cast<size_t>(length));
      partial_ = feed == nullptr;
      const int consumed = feed == nullptr ? length : length + 1;
      data_ += consumed;
      size_ -= consumed;
      if (feed != nullptr) {
        ++number_;
        return true;
      }
    }
  }

  // The number, from 1, of the line Next() returned last.
  int number() const { return number_; }

 private:
  bool Refill() {
    const void* data;
    while (input_->Next(&data, &size_)) {
      if (size_ > 0) {
        data_ = static_cast<const char*>(data);
        return true;
      }
    }
    size_ = 0;
    return false;
  }

  io::ZeroCopyInputStream* input_;
  const char* data_ = nullptr;
  int size_ = 0;
  bool partial_ = false;  // bytes of a line without its line feed were read
  int number_ = 0;
};

bool IsBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r\v\f") == std::string::npos;
}

// "NAME: record N" for messages about record `index` (from 0).
std::string RecordName(const Input& input, int64 index) {
  return input.name() + ": record " + std::to_string(index + 1);
}

// Reports the input limit instead of a parse error it caused; true if so.
bool ReportedLimit(const Input& input) {
  std::string error;
  if (input.CheckReadError(&error)) return false;
  PrintError(error);
  return true;
}

// Reads the records of a delimited binary stream into `message` and hands
// each to `each`; false after printing the first problem.
bool ForEachBinaryRecord(Input* input, const MessageFormatOptions& options,
                         Message* message,
                         const std::function<bool(const Message&)>& each) {
  return ForEachRecord(input, [&](const std::string& name, const char* data,
                                  size_t size, int64) {
    message->Clear();
    return ParseBinary(name, data, size, message) &&
           CheckRequiredFields(name, *message, options) && each(*message);
  });
}

// Reads text messages separated by blank lines; as ForEachBinaryRecord.
bool ForEachTextRecord(Input* input, const MessageFormatOptions& options,
                       Message* message,
                       const std::function<bool(const Message&)>& each) {
  LineReader lines(input->stream());
  std::string line;
  std::string text;
  int first_line = 0;
  int64 index = 0;
  bool more = true;
  while (more) {
    more = lines.Next(&line);
    if (more && !IsBlank(line)) {
      if (text.empty()) first_line = lines.number();
      text += line;
      text += '\n';
      continue;
    }
    if (text.empty()) continue;
    InputErrorPrinter errors(input);
    errors.set_first_line(first_line);
    TextFormat::Parser parser;
    parser.RecordErrorsTo(&errors);
    parser.AllowPartialMessage(true);
    message->Clear();
    const bool parsed = parser.ParseFromString(text, message);
    if (!parsed || errors.count() > 0) {
      if (errors.count() == 0 && !ReportedLimit(*input)) {
        PrintError(RecordName(*input, index), "not a valid text message");
      }
      return false;
    }
    if (!CheckRequiredFields(RecordName(*input, index), *message, options) ||
        !each(*message)) {
      return false;
    }
    text.clear();
    ++index;
  }
  return !ReportedLimit(*input);
}

// Reads JSON Lines; as ForEachBinaryRecord.
bool ForEachJsonRecord(Input* input, const MessageFormatOptions& options,
                       Message* message,
                       const std::function<bool(const Message&)>& each) {
  JsonFormat::ParseOptions parse_options;
  parse_options.ignore_unknown = options.ignore_unknown;
  LineReader lines(input->stream());
  std::string line;
  int64 index = 0;
  while (lines.Next(&line)) {
    if (IsBlank(line)) continue;
    message->Clear();
    std::string error;
    if (!JsonFormat::ParsePartialFromString(line, parse_options, message,
                                            &error)) {
      if (ReportedLimit(*input)) return false;
      // The error is placed "1:COLUMN: ..." in its one line.
      const std::string::size_type colon = error.find(':');
      PrintError(
          input->name() + ":" + std::to_string(lines.number()) +
          (colon == std::string::npos ? ": " + error : error.substr(colon)));
      return false;
    }
    if (!CheckRequiredFields(RecordName(*input, index), *message, options) ||
        !each(*message)) {
      return false;
    }
    ++index;
  }
  return !ReportedLimit(*input);
}

// Converts a stream of records, one at a time.
bool ConvertRecords(Input* input, MessageFormat from, MessageFormat to,
                    const MessageFormatOptions& options, Message* message,
                    Output* output) {
  bool first = true;
  auto write = [&](const Message& record) {
    // Text messages are told apart by the blank line between them.
    if (to == MessageFormat::kText && !first)
      WriteBytes("\n", output->stream());
    first = false;
    return PrintMessage(record, to, options, output);
  };
  switch (from) {
    case MessageFormat::kBinary:
      return ForEachBinaryRecord(input, options, message, write);
    case MessageFormat::kText:
      return ForEachTextRecord(input, options, message, write);
    case MessageFormat::kJson:
      return ForEachJsonRecord(input, options, message, write);
  }
  return false;
}

// Converts one binary message to text or JSON: in pieces when it can,
// otherwise whole.
bool ConvertBinaryToTextual(Input* input, MessageTypeOptions* types,
                            MessageFormat to,
                            const MessageFormatOptions& options,
                            Output* output) {
  std::string data;
  if (!ReadBinaryInput(input, &data)) return false;
  switch (WriteMessageInPieces(
      data, input->name(), [types] { return types->NewMessage(); }, to, options,
      output)) {
    case PiecesResult::kWritten:
      return true;
    case PiecesResult::kFailed:
      return false;
    case PiecesResult::kNeedsWholeMessage:
      break;
  }
  std::unique_ptr<Message> message = types->NewMessage();
  return ParseBinary(input->name(), data.data(), data.size(), message.get()) &&
         CheckRequiredFields(input->name(), *message, options) &&
         PrintMessage(*message, to, options, output);
}

}  // namespace

int RunConversion(
    const std::vector<std::string>& args, CommandLine* line,
    MessageTypeOptions* types, const std::string& input_name,
    const std::string& output_name,
    const std::function<bool(MessageFormat* from, MessageFormat* to,
                             int* status)>& formats,
    const MessageFormatOptions& options) {
  std::vector<std::string> files;
  int status;
  if (!line->Parse(args, &files, &status)) return status;
  MessageFormat from;
  MessageFormat to;
  if (!formats(&from, &to, &status)) return status;
  if (options.delimited && options.indent && to == MessageFormat::kJson) {
    return line->UsageError(
        "--indent cannot be used with --delimited: JSON Lines hold one "
        "message per line");
  }
  if (!types->Load(*line, files, &status)) return status;
  Input input;
  Output output;
  std::string error;
  if (!input.Open(input_name, &error)) {
    PrintError(error);
    return kExitFailure;
  }
  bool converted;
  if (options.delimited) {
    if (!output.Open(output_name, &error)) {
      PrintError(error);
      return kExitFailure;
    }
    std::unique_ptr<Message> message = types->NewMessage();
    converted =
        ConvertRecords(&input, from, to, options, message.get(), &output);
  } else if (from == MessageFormat::kBinary && to != MessageFormat::kBinary) {
    if (!output.Open(output_name, &error)) {
      PrintError(error);
      return kExitFailure;
    }
    converted = ConvertBinaryToTextual(&input, types, to, options, &output);
  } else {
    std::unique_ptr<Message> message = types->NewMessage();
    if (!ReadMessage(&input, from, options, message.get())) {
      return kExitFailure;
    }
    if (!output.Open(output_name, &error)) {
      PrintError(error);
      return kExitFailure;
    }
    converted = PrintMessage(*message, to, options, &output);
  }
  if (!converted) return kExitFailure;
  if (!output.Commit(&error)) {
    PrintError(error);
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
