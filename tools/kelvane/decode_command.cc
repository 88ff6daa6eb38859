// kelvane decode: converts a binary message to the text format.

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "cli_support.h"
#include "command.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/text_format.h"

namespace zentara {
namespace kelvane {
namespace cli {
namespace {

int RunDecode(const std::vector<std::string>& args) {
  CommandLine line(
      "decode",
      "decode --type=T [-I DIR]... FILE.drune... [--in FILE] [--out FILE]\n"
      "       kelvane decode --type=T --in-schema=FILE [--in FILE] [--out FILE]",
      std::string(
          "Reads the binary encoding of one message of type T and writes it in\n"
          "the text format. Fields the type does not know are printed by\n"
          "number. Unset required fields are an error unless --partial is\n"
          "given.\n") +
          MessageTypeOptions::kHelp);
  MessageTypeOptions types;
  types.AddTo(&line);
  std::string input_name;
  std::string output_name;
  bool partial = false;
  bool single_line = false;
  line.AddInputOutput(&input_name, &output_name);
  line.AddFlag("--partial", "accept a message with unset required fields",
               &partial);
  line.AddFlag("--short", "print the message on one line", &single_line);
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
  if (input.size() > INT_MAX) {
    PrintError(input.name(), "larger than 2 GiB, the most a message can be");
    return kExitFailure;
  }
  std::unique_ptr<Message> message = types.NewMessage();
  bool parsed;
  {
    io::CodedInputStream decoder(input.stream());
    decoder.SetTotalBytesLimit(TotalBytesLimitFor(input.size()), -1);
    parsed = message->MergePartialFromCodedStream(&decoder) &&
             decoder.ConsumedEntireMessage();
  }
  if (!input.CheckReadError(&error)) {
    PrintError(error);
    return kExitFailure;
  }
  if (!parsed) {
    PrintError(input.name(), "not a valid binary " + types.type()->full_name() +
                                 " message (truncated or malformed)");
    return kExitFailure;
  }
  if (!partial && !message->IsInitialized()) {
    PrintError(input.name(), "missing required fields: " +
                                 message->InitializationErrorString());
    return kExitFailure;
  }

  Output output;
  if (!output.Open(output_name, &error)) {
    PrintError(error);
    return kExitFailure;
  }
  if (single_line) {
    std::string text = message->ShortDebugString();
    if (!text.empty() && text.back() == ' ') text.pop_back();
    text += '\n';
    WriteBytes(text, output.stream());
  } else {
    TextFormat::Print(*message, output.stream());
  }
  if (!output.Commit(&error)) {
    PrintError(error);
    return kExitFailure;
  }
  return kExitSuccess;
}

const CommandRegistrar registrar(
    "decode", "convert a binary message to the text format", RunDecode);

}  // namespace
}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
