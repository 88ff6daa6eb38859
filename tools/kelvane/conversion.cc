/*
 * Runs the conversion that a command has set up, from parsing its arguments to committing the
 * output, by one of three routes. A stream goes through a record reader and a record writer that
 * share one message object. A single binary message bound for text or JSON is tried in pieces
 * first and built whole only when that cannot be done. Anything else is read whole before the
 * output is opened. On each route the commit comes last, so an early return leaves the output
 * uncommitted.
 */
#include "conversion.h"

#include <memory>

#include "message_pieces.h"
#include "record_streams.h"

namespace zentara {
namespace kelvane {
namespace cli {

namespace {

// Converts a stream of records, one at a time.
bool ConvertRecords(Input* input, MessageFormat from, MessageFormat to,
                    const MessageFormatOptions& options, Message* message,
                    Output* output) {
  // The loop ends both at the end of the stream and on a failed read; only the last result tells
  // them apart, so it decides the return value.
  RecordReader records(input, from, options, MessageSizeLimit());
  RecordWriter writer(output, to, options);
  RecordReader::Result result;
  while ((result = records.Next(message)) == RecordReader::kRecord) {
    if (!writer.Write(*message)) return false;
  }
  return result == RecordReader::kEnd;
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
    // Leaves the switch to parse the same bytes again, this time as one message.
    case PiecesResult::kNeedsWholeMessage:
      break;
  }
  std::unique_ptr<Message> message = types->NewMessage();
  // The order matters: nothing is printed until the bytes have parsed and the required fields have
  // been checked.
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
  // Asked after Parse, which fills the variables the callback reads, and before the types are
  // loaded, so a refused option is reported without building any schema.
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
    // Reading comes before opening the output here, so input that cannot be read creates no
    // temporary file.
    if (!ReadMessage(&input, from, options, message.get())) {
      return kExitFailure;
    }
    if (!output.Open(output_name, &error)) {
      PrintError(error);
      return kExitFailure;
    }
    converted = PrintMessage(*message, to, options, &output);
  }
  // Returning without a commit leaves the cleanup to the destructor of the output, which removes
  // its temporary file.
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
