// kelvane decode: converts a binary message to the text format (or JSON).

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

// Fixes the input format to binary and lets one flag choose the output format. Since the output is
// not binary, a message without --delimited takes the route of RunConversion that tries to print
// in pieces.
int RunDecode(const std::vector<std::string>& args) {
  CommandLine line(
      "decode",
      "decode --type=T [-I DIR]... FILE.drune... [--in FILE] [--out FILE]\n"
      "       kelvane decode --type=T --in-schema=FILE [--in FILE] [--out FILE]",
      std::string(
          "Reads the binary encoding of one message of type T and writes it in\n"
          "the text format (or JSON, with --json). In the text format, fields\n"
          "the type does not know are printed by number; JSON leaves them\n"
          "out. Unset required fields are an error unless --partial is\n"
          "given.\n") +
          MessageTypeOptions::kHelp);
  MessageTypeOptions types;
  types.AddTo(&line);
  std::string input_name;
  std::string output_name;
  // Filled during parsing through the pointers handed to AddFlag, so it has to outlive the call to
  // RunConversion.
  MessageFormatOptions options;
  // Kept outside the format options because it selects a format and does not tune one; the
  // callback below turns it into the output format.
  bool json = false;
  line.AddInputOutput(&input_name, &output_name);
  line.AddFlag("--partial", "accept a message with unset required fields",
               &options.partial);
  line.AddFlag("--short", "print the text format on one line",
               &options.single_line);
  line.AddFlag("--json", "write JSON instead of the text format", &json);
  // Together with --delimited this is refused only when --json is given too, because RunConversion
  // makes that check against the output format.
  line.AddFlag("--indent", "with --json: one member per line, indented",
               &options.indent);
  line.AddFlag("--enum-numbers", "with --json: enum values as numbers",
               &options.enum_numbers);
  line.AddFlag("--print-defaults",
               "with --json: also unset fields, with their defaults",
               &options.print_defaults);
  line.AddFlag("--delimited",
               "read a stream of size-delimited records and write each, as "
               "JSON Lines with --json, text messages parted by blank lines "
               "otherwise",
               &options.delimited);
  // The callback has no usage error to report, so it leaves its status argument unnamed and
  // returns true. It must read the flag by reference: the value at the time the callback is
  // created is still false.
  return RunConversion(
      args, &line, &types, input_name, output_name,
      [&](MessageFormat* from, MessageFormat* to, int*) {
        *from = MessageFormat::kBinary;
        *to = json ? MessageFormat::kJson : MessageFormat::kText;
        return true;
      },
      options);
}

const CommandRegistrar registrar(
    "decode", "convert a binary message to the text format or JSON", RunDecode);

}  // namespace
}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
