// kelvane encode: converts a text-format (or JSON) message to the binary wire
// format.

#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "conversion.h"
#include "files.h"
#include "message_io.h"
#include "options.h"
#include "schema_loading.h"

namespace zentara {
namespace kelvane {
namespace cli {
namespace {

// The mirror image of decoding: the output format is fixed to binary and a flag picks the input
// format. A single message is therefore read whole before the output is opened, and a parse error
// leaves an existing output file as it was.
int RunEncode(const std::vector<std::string>& args) {
  CommandLine line(
      "encode",
      "encode --type=T [-I DIR]... FILE.drune... [--in FILE] [--out FILE]\n"
      "       kelvane encode --type=T --in-schema=FILE [--in FILE] [--out FILE]",
      std::string(
          "Reads one message of type T in the text format (or JSON, with\n"
          "--json) and writes its binary encoding. Parse errors are printed\n"
          "as <stdin>:LINE:COLUMN: MESSAGE (or with the input file's name).\n"
          "Unset required fields are an error unless --partial is given.\n") +
          MessageTypeOptions::kHelp);
  MessageTypeOptions types;
  types.AddTo(&line);
  std::string input_name;
  std::string output_name;
  // Passed on by reference, so that RunConversion sees the flags it has parsed itself.
  MessageFormatOptions options;
  // False means the text format. It is read in the callback, after parsing, and not while the
  // options are declared.
  bool json = false;
  line.AddInputOutput(&input_name, &output_name);
  line.AddFlag("--partial", "accept a message with unset required fields",
               &options.partial);
  line.AddFlag("--json", "read JSON instead of the text format", &json);
  line.AddFlag("--ignore-unknown",
               "with --json: skip keys that name no field and unknown enum "
               "values",
               &options.ignore_unknown);
  // With this flag records are converted one after another, so a bad record can turn up after
  // earlier ones were written. For a regular output file those stay in the temporary file, which
  // is not committed.
  line.AddFlag("--delimited",
               "read a stream of messages (JSON Lines with --json, text "
               "messages parted by blank lines otherwise) and write each as a "
               "size-delimited record",
               &options.delimited);
  // Both formats follow from the flag alone, so the callback cannot fail and ignores its status
  // argument.
  return RunConversion(
      args, &line, &types, input_name, output_name,
      [&](MessageFormat* from, MessageFormat* to, int*) {
        *from = json ? MessageFormat::kJson : MessageFormat::kText;
        *to = MessageFormat::kBinary;
        return true;
      },
      options);
}

const CommandRegistrar registrar(
    "encode", "convert a text-format or JSON message to binary", RunEncode);

}  // namespace
}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
