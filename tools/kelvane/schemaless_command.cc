// kelvane inspect: shows the fields of any binary message without a schema.

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "binary_diagnosis.h"
#include "command.h"
#include "files.h"
#include "message_io.h"
#include "options.h"
#include "record_streams.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/stubs/strutil.h"
#include "zentara/kelvane/unknown_field_set.h"
#include "zentara/kelvane/wire_format.h"

namespace zentara {
namespace kelvane {
namespace cli {
namespace {

// Nested values are tried as messages down to this depth, as the parsers
// nest; deeper ones are shown as strings.
const int kMaxDepth = 64;

// Reads `size` bytes at `data` as a whole message into `fields`, with
// `depth_left` levels of groups allowed; false unless all of it parses and
// no unmatched end-group tag stops it.
bool ParseFields(const void* data, int size, int depth_left,
                 UnknownFieldSet* fields) {
  io::ArrayInputStream input(data, size);
  io::CodedInputStream decoder(&input);
  // The stream's own default limit is lower than the sizes accepted here, so it is raised to the
  // largest int.
  decoder.SetTotalBytesLimit(INT_MAX, -1);
  decoder.SetRecursionLimit(depth_left);
  // A successful skip is not enough, since an end-group tag or a zero tag can also end it early.
  // The last two checks accept only a stop at the real end of the data.
  return internal::WireFormat::SkipMessage(&decoder, fields) &&
         decoder.LastTagWas(0) && decoder.ConsumedEntireMessage();
}

class FieldPrinter {
 public:
  explicit FieldPrinter(std::string* output) : output_(output) {}

  void Print(const UnknownFieldSet& fields, int depth) {
    const std::string indent(2 * static_cast<size_t>(depth), ' ');
    for (int i = 0; i < fields.field_count(); ++i) {
      const UnknownField& field = fields.field(i);
      const std::string number = indent + std::to_string(field.number());
      // One buffer serves all three number forms; the longest is a 64-bit decimal of 20 digits and
      // its terminating null.
      char buffer[32];
      for (int j = 0; j < field.varint_size(); ++j) {
        // The wire type does not tell signed from unsigned, so a field written as int64 -1 shows
        // as 18446744073709551615.
        std::snprintf(buffer, sizeof(buffer), "%llu",
                      static_cast<unsigned long long>(field.varint(j)));
        *output_ += number + ": " + buffer + "\n";
      }
      for (int j = 0; j < field.fixed32_size(); ++j) {
        *output_ += number + ": 0x" +
                    FastHex32ToBuffer(field.fixed32(j), buffer) + "\n";
      }
      for (int j = 0; j < field.fixed64_size(); ++j) {
        *output_ += number + ": 0x" +
                    FastHex64ToBuffer(field.fixed64(j), buffer) + "\n";
      }
      for (int j = 0; j < field.length_delimited_size(); ++j) {
        const std::string& value = field.length_delimited(j);
        UnknownFieldSet nested;
        // An empty value would parse as a message without fields, so it is kept as a string. The
        // levels left shrink with depth: 63 for a value at depth 0, 1 at depth 62, and at depth 63
        // no attempt is made. Nested messages and groups thus share one limit of 64. A string
        // whose bytes happen to form a message is shown as one: the bytes 08 01 print as field 1
        // with value 1.
        if (!value.empty() && depth + 1 < kMaxDepth &&
            ParseFields(value.data(), static_cast<int>(value.size()),
                        kMaxDepth - depth - 1, &nested)) {
          *output_ += number + " {\n";
          Print(nested, depth + 1);
          *output_ += indent + "}\n";
        } else {
          *output_ += number + ": \"" + CEscape(value) + "\"\n";
        }
      }
      for (int j = 0; j < field.group_size(); ++j) {
        *output_ += number + " {\n";
        // A group was already parsed with its parent, so it needs no attempt here, and the
        // recursion limit of that parse bounds its depth.
        Print(field.group(j), depth + 1);
        *output_ += indent + "}\n";
      }
    }
  }

 private:
  // Not owned; the string must outlive the printer.
  std::string* output_;
};

// Writes the fields of the binary message of `size` bytes at `data`, from
// the input named `name`, to `output`; false after printing why it does not
// parse.
bool ShowFields(const std::string& name, const char* data, size_t size,
                Output* output) {
  UnknownFieldSet fields;
  // The cast needs a size of at most INT_MAX, which InspectOne checks and InspectRecords has from
  // an int.
  if (!ParseFields(data, static_cast<int>(size), kMaxDepth, &fields)) {
    PrintBinaryProblem(name, nullptr, data, size);
    return false;
  }
  // The text is built only after the whole message has parsed, so a broken message writes none of
  // its fields.
  std::string text;
  FieldPrinter(&text).Print(fields, 0);
  WriteBytes(text, output->stream());
  return true;
}

bool InspectOne(Input* input, Output* output) {
  std::string data;
  std::string error;
  if (!ReadAll(input, &data, &error)) {
    PrintError(error);
    return false;
  }
  if (data.size() > static_cast<size_t>(INT_MAX)) {
    PrintError(input->name(), "larger than 2 GiB, the most a message can be");
    return false;
  }
  return ShowFields(input->name(), data.data(), data.size(), output);
}

// One record at a time, a blank line between them.
bool InspectRecords(Input* input, Output* output) {
  RecordReader records(input, MessageFormat::kBinary, MessageFormatOptions(),
                       MessageSizeLimit());
  const char* data;
  int size;
  RecordReader::Result result;
  // The records shown before a broken one have already gone to the output stream when the loop
  // returns false.
  while ((result = records.NextEncoded(&data, &size)) ==
         RecordReader::kRecord) {
    // The count includes the record just read, so the separator goes before the second record and
    // later ones, and none follows the last.
    if (records.records_read() > 1) WriteBytes("\n", output->stream());
    if (!ShowFields(records.RecordName(), data, static_cast<size_t>(size),
                    output)) {
      return false;
    }
  }
  // Any result but kRecord ends the loop, and only kEnd is success.
  return result == RecordReader::kEnd;
}

int RunInspect(const std::vector<std::string>& args) {
  CommandLine line(
      "inspect", "inspect [--in FILE] [--out FILE]",
      "Reads any binary message, with no schema, and prints its fields by\n"
      "number: \"N: VALUE\" for varints (as unsigned decimal), \"N: 0x...\" for\n"
      "fixed 32- and 64-bit values, \"N { ... }\" for groups and for\n"
      "length-delimited values that parse as messages, and \"N: \\\"...\\\"\"\n"
      "(C-escaped) for other length-delimited values. The values of one\n"
      "field number are shown together, varints first, then fixed32, fixed64,\n"
      "length-delimited values and groups.");
  std::string input_name;
  std::string output_name;
  bool delimited = false;
  line.AddInputOutput(&input_name, &output_name);
  line.AddFlag("--delimited",
               "read a stream of size-delimited records and show each, with a "
               "blank line between them",
               &delimited);
  std::vector<std::string> operands;
  int status;
  // Parse returning false means that the run is over, and status holds the exit code to return.
  if (!line.Parse(args, &operands, &status)) return status;
  if (!operands.empty())
    return line.UsageError("unexpected argument '" + operands[0] + "'");

  Input input;
  Output output;
  std::string error;
  // The output is not opened if the input fails, so error holds the message of the one that
  // failed.
  if (!input.Open(input_name, &error) || !output.Open(output_name, &error)) {
    PrintError(error);
    return kExitFailure;
  }
  const bool shown =
      delimited ? InspectRecords(&input, &output) : InspectOne(&input, &output);
  // Leaving here skips Commit, so a failed run does not commit its output.
  if (!shown) return kExitFailure;
  if (!output.Commit(&error)) {
    PrintError(error);
    return kExitFailure;
  }
  return kExitSuccess;
}

// Constructed during static initialization; it hands over the pointer through which RunInspect is
// reached, as nothing else here calls it.
const CommandRegistrar registrar(
    "inspect", "show the fields of a binary message without a schema",
    RunInspect);

}  // namespace
}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
