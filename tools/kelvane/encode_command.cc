// kelvane encode: converts a text-format message to the binary wire format.

#include <memory>
#include <string>
#include <vector>

#include "cli_support.h"
#include "command.h"
#include "zentara/kelvane/text_format.h"

namespace zentara {
namespace kelvane {
namespace cli {
namespace {

int RunEncode(const std::vector<std::string>& args) {
  CommandLine line(
      "encode",
      "encode --type=T [-I DIR]... FILE.drune... [--in FILE] [--out FILE]\n"
      "       kelvane encode --type=T --in-schema=FILE [--in FILE] [--out FILE]",
      std::string(
          "Reads one message of type T in the text format and writes its\n"
          "binary encoding. Parse errors are printed as\n"
          "<stdin>:LINE:COLUMN: MESSAGE (or with the input file's name).\n"
          "Unset required fields are an error unless --partial is given.\n") +
          MessageTypeOptions::kHelp);
  MessageTypeOptions types;
  types.AddTo(&line);
  std::string input_name;
  std::string output_name;
  bool partial = false;
  line.AddInputOutput(&input_name, &output_name);
  line.AddFlag("--partial", "accept a message with unset required fields",
               &partial);
  std::vector<std::string> files;
  int status;
  if (!line.Parse(args, &files, &status)) return status;
  if (!types.Load(line, files, &status)) return status;

  Input input;
  std::string error;
  if (!input.Open(input_name, &error)) {
    PrintError(error);
    return kExitFailure;
  }
  std::unique_ptr<Message> message = types.NewMessage();
  InputErrorPrinter errors(input.name());
  TextFormat::Parser parser;
  parser.RecordErrorsTo(&errors);
  parser.AllowPartialMessage(partial);
  const bool parsed = parser.Parse(input.stream(), message.get());
  if (!input.CheckReadError(&error)) {
    PrintError(error);
    return kExitFailure;
  }
  if (!parsed || errors.count() > 0) return kExitFailure;

  Output output;
  if (!output.Open(output_name, &error)) {
    PrintError(error);
    return kExitFailure;
  }
  message->SerializePartialToZeroCopyStream(output.stream());
  if (!output.Commit(&error)) {
    PrintError(error);
    return kExitFailure;
  }
  return kExitSuccess;
}

const CommandRegistrar registrar("encode",
                                 "convert a text-format message to binary",
                                 RunEncode);

}  // namespace
}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
