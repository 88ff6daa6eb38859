// kelvane convert: converts a message between the binary, text and JSON
// formats.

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

// Declares the options and leaves the rest to RunConversion. Nothing has been parsed while the
// options are being declared: the variables bound here get their values inside that call, so they
// must not be inspected before it.
int RunConvert(const std::vector<std::string>& args) {
  CommandLine line(
      "convert",
      "convert --from=F --to=F --type=T [-I DIR]... FILE.drune...\n"
      "       kelvane convert --from=F --to=F --type=T --in-schema=FILE",
      std::string(
          "Reads one message of type T in format --from and writes it in\n"
          "format --to; each is binary, text or json. Read errors name the\n"
          "input and, for text and JSON, the line and column. Unset required\n"
          "fields are an error unless --partial is given.\n") +
          MessageTypeOptions::kHelp);
  MessageTypeOptions types;
  types.AddTo(&line);
  std::string input_name;
  std::string output_name;
  std::string from;
  std::string to;
  // The flags below are bound to members of this object, and RunConversion takes it by reference.
  // It therefore sees the values set by parsing, where a copy made at this point would keep the
  // defaults.
  MessageFormatOptions options;
  line.AddValue("--from", "F", "the input's format: binary, text or json",
                &from);
  line.AddValue("--to", "F", "the output's format: binary, text or json", &to);
  line.AddInputOutput(&input_name, &output_name);
  line.AddFlag("--partial", "accept a message with unset required fields",
               &options.partial);
  line.AddFlag("--short", "with --to=text: the message on one line",
               &options.single_line);
  line.AddFlag("--indent", "with --to=json: one member per line, indented",
               &options.indent);
  line.AddFlag("--enum-numbers", "with --to=json: enum values as numbers",
               &options.enum_numbers);
  line.AddFlag("--print-defaults",
               "with --to=json: also unset fields, with their defaults",
               &options.print_defaults);
  line.AddFlag("--ignore-unknown",
               "with --from=json: skip keys that name no field and unknown "
               "enum values",
               &options.ignore_unknown);
  line.AddFlag("--delimited",
               "a stream of messages on both sides: size-delimited binary "
               "records, JSON Lines, or text messages parted by blank lines",
               &options.delimited);
  // The callback captures by reference because both format names are still empty when it is
  // created; it runs after the arguments have been parsed.
  return RunConversion(
      args, &line, &types, input_name, output_name,
      [&](MessageFormat* input_format, MessageFormat* output_format,
          int* usage_status) {
        // A name that is not accepted gets one of two messages: an empty one is reported as a
        // missing option, and --from=xml would give "unknown format 'xml'". The usage error
        // supplies the exit status that RunConversion returns.
        if (!ParseMessageFormat(from, input_format)) {
          *usage_status =
              line.UsageError(from.empty() ? "missing --from=F"
                                           : "unknown format '" + from + "'");
          return false;
        }
        // Reached only with a good input format, so when both names are bad the one of --from is
        // reported alone.
        if (!ParseMessageFormat(to, output_format)) {
          *usage_status = line.UsageError(
              to.empty() ? "missing --to=F" : "unknown format '" + to + "'");
          return false;
        }
        return true;
      },
      options);
}

// The unnamed namespace keeps this object apart from the registrars of the same name in the other
// command files.
const CommandRegistrar registrar(
    "convert", "convert a message between binary, text and JSON", RunConvert);

}  // namespace
}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
