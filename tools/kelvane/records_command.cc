// kelvane records: writes and reads record files (docs/record-files.md), one
// record at a time, so that memory stays bounded by the largest record or
// block whatever the size of the input.
//
//   records write   text, JSON Lines or a delimited stream into a record file
//   records cat     a record file's records in one of those three forms
//   records verify  checks every block and record
//   records count   the number of records
//   records schema  the embedded schema as schema text
//   records meta    the header's fields and metadata

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "files.h"
#include "message_io.h"
#include "options.h"
#include "record_streams.h"
#include "schema_loading.h"
#include "zentara/kelvane/delimited_stream.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/record_file.h"
#include "zentara/kelvane/stubs/strutil.h"

namespace zentara {
namespace kelvane {
namespace cli {
namespace {

// The most one record may take in any input form: a text record (its lines
// up to a blank one), a JSON line, or a delimited record.
const int kMaxRecordSize = DelimitedReader::kDefaultMaxRecordSize;

// A non-negative decimal number; false for anything else.
bool ParseCount(const std::string& text, int64* value) {
  // Eighteen digits at most keep the value below 10^18, well inside an int64, so strtoll cannot
  // overflow. The digit test turns down signs, spaces and suffixes, so "-5", "+5" and "64k" all
  // fail, and a failure leaves *value as it was.
  if (text.empty() || text.size() > 18 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

// ---------------------------------------------------------------------------
// Opening record files

// A record file named on the command line, opened with its header read.
class OpenRecordFile {
 public:
  // Opens `name`; false after printing why.
  bool Open(const std::string& name) {
    name_ = name;
    std::string error;
    if (!input_.Open(name, &error)) {
      PrintError(error);
      return false;
    }
    // The reader works through a pointer to input_, so the input has to be open before the reader
    // reads the header from it.
    reader_.reset(new RecordFileReader(&input_));
    if (!reader_->Open()) {
      PrintError(name, reader_->error());
      return false;
    }
    return true;
  }

  RecordFileReader* reader() { return reader_.get(); }
  const std::string& name() const { return name_; }

  // Handles a read's result other than kRecord: prints damage and failures
  // (which count as failing the command) and returns whether to read on.
  bool Continue(RecordFileReader::Result result) {
    // Made to serve as a loop condition. After one damaged block the reading goes on, so a single
    // run reports every problem it can reach; only kEnd and kFailed stop it. There is no default
    // case, so compilers that check switches over enums can point out a result that is not handled
    // here.
    switch (result) {
      case RecordFileReader::kRecord:
        return true;
      case RecordFileReader::kEnd:
        return false;
      case RecordFileReader::kDamaged:
      case RecordFileReader::kBadRecord:
        PrintError(name_, reader_->error());
        damaged_ = true;
        return true;
      case RecordFileReader::kFailed:
        PrintError(name_, reader_->error());
        damaged_ = true;
        return false;
    }
    // Reached only by a value that is none of the enumerators; stopping keeps a caller's loop from
    // running on.
    return false;
  }

  // Whether anything was damaged or failed.
  bool damaged() const { return damaged_; }

 private:
  std::string name_;
  // Declared before reader_, which points to it: members are destroyed in reverse order, so the
  // reader goes first.
  FileRecordFileInput input_;
  std::unique_ptr<RecordFileReader> reader_;
  // Once set it stays set, so callers can run their whole loop and ask for the exit status at the
  // end.
  bool damaged_ = false;
};

// The one operand of a reading subcommand: the record file.
bool OneFile(const CommandLine& line, const std::vector<std::string>& operands,
             int* status) {
  // *status is written only on failure, so a caller must not read it after a true result.
  if (operands.size() == 1) return true;
  *status = line.UsageError(operands.empty() ? "no record file given"
                                             : "give one record file");
  return false;
}

// Opens the help text of each reading subcommand. It has no newline at its end, so whoever appends
// more text puts one in first.
const char kReadingHelp[] =
    "Reads a record file, which needs no schema file: it carries its own.";

// ---------------------------------------------------------------------------
// The subcommands

int RunWrite(const std::vector<std::string>& args) {
  // The steps run from cheap to costly: command line, option values, schemas, input, output. A
  // usage error or a bad schema therefore ends the command before the output is opened.
  CommandLine line(
      "records write",
      "records write [-I DIR]... --type=T [FILE.drune]... --out=FILE "
      "[--from=text|json|binary] [--codec=C]",
      std::string(
          "Writes the records read from the input into a new record file,\n"
          "one at a time: text-format messages separated by blank lines,\n"
          "JSON Lines (one object per line), or a delimited binary stream\n"
          "(each message preceded by its size as a varint). Every record\n"
          "must have its required fields; a record may take at most 64 MiB.\n"
          "The file is written only if every record was read.\n") +
          MessageTypeOptions::kHelp);
  // Owns the pool and the factory behind the message made further down. It is declared earlier and
  // so destroyed later, as NewMessage() requires.
  MessageTypeOptions types;
  types.AddTo(&line);
  std::string input_name = "-";
  std::string output_name;
  std::string from = "text";
  // Held as text so that the default and a value from the user pass through the same parsing and
  // range check.
  std::string block_size_text = "65536";
  RecordFileWriterOptions options;
  std::vector<std::string> metadata;
  line.AddValue("--in", "FILE", "read FILE instead of standard input",
                &input_name);
  line.AddInputLimit();
  line.AddValue("--out", "FILE", "the record file to write (required)",
                &output_name);
  line.AddValue("--from", "FORM", "the input: text (default), json or binary",
                &from);
  line.AddValue("--codec", "C",
                "compress blocks with C: none, deflate (default) or zstd "
                "(where this build has it)",
                &options.codec);
  line.AddValue("--block-size", "BYTES",
                "finish a block once its records reach BYTES before "
                "compression (default 65536)",
                &block_size_text);
  line.AddList("--meta", "KEY=VALUE", "store a metadata entry in the header",
               &metadata);
  std::vector<std::string> files;
  int status;
  if (!line.Parse(args, &files, &status)) return status;
  MessageFormat format;
  if (!ParseMessageFormat(from, &format)) {
    return line.UsageError("--from must be text, json or binary");
  }
  if (output_name.empty()) return line.UsageError("missing --out=FILE");
  int64 block_size;
  // The upper bound, 1 << 30 = 1073741824, fits an int, so the cast below loses nothing. Zero is a
  // valid count for ParseCount() and has to be refused separately.
  if (!ParseCount(block_size_text, &block_size) || block_size < 1 ||
      block_size > (1 << 30)) {
    return line.UsageError(
        "--block-size must be a number of bytes from 1 to "
        "1073741824");
  }
  options.block_size = static_cast<int>(block_size);
  for (const std::string& entry : metadata) {
    // Only the first '=' splits the entry: "a=b=c" stores the value "b=c" under "a", and "a="
    // stores an empty value.
    const std::string::size_type equals = entry.find('=');
    if (equals == std::string::npos) {
      return line.UsageError("--meta needs KEY=VALUE, not '" + entry + "'");
    }
    options.metadata.emplace_back(entry.substr(0, equals),
                                  entry.substr(equals + 1));
  }
  // Has to succeed before types.type() and types.NewMessage() are used below.
  if (!types.Load(line, files, &status)) return status;

  std::string error;
  Input input;
  if (!input.Open(input_name, &error)) {
    PrintError(error);
    return kExitFailure;
  }
  Output output;
  if (!output.Open(output_name, &error)) {
    PrintError(error);
    return kExitFailure;
  }
  // Writes into the output's stream, so the output is declared first and outlives the writer.
  RecordFileWriter writer(output.stream());
  if (!writer.Open(types.type(), options)) {
    PrintError(output.name(), writer.error());
    return kExitFailure;
  }
  RecordReader records(&input, format, MessageFormatOptions(), kMaxRecordSize);
  // One message object serves every record, so memory does not grow with their number.
  std::unique_ptr<Message> message = types.NewMessage();
  RecordReader::Result result;
  // Tells a failed write apart from the end of the input. After the break `result` is still
  // kRecord, so the check for kError alone would not notice the failure.
  bool written = true;
  while ((result = records.Next(message.get())) == RecordReader::kRecord) {
    if (!writer.Write(*message)) {
      written = false;
      break;
    }
  }
  // Returning without Commit() is what keeps a half-read input from producing a file.
  if (result == RecordReader::kError) return kExitFailure;
  // Close() is tried only if every write succeeded. It comes before Commit(), so a failure while
  // finishing the record file still prevents the commit.
  if (!written || !writer.Close()) {
    // A refused write is the output's to explain.
    if (output.Close(&error)) error = output.name() + ": " + writer.error();
    // By now `error` holds the output's own reason if closing it failed. If that went well, the
    // fault was the writer's, and its error is shown after the output's name.
    PrintError(error);
    return kExitFailure;
  }
  if (!output.Commit(&error)) {
    PrintError(error);
    return kExitFailure;
  }
  return kExitSuccess;
}

// Checks all options, opens the file, then pulls one record at a time from the reader and hands it
// to the writer. Binary output passes stored bytes through; text and JSON parse each record into
// one reused message first. Damage is noted in the OpenRecordFile and decides the exit status only
// after the output is committed.
int RunCat(const std::vector<std::string>& args) {
  CommandLine line(
      "records cat",
      "records cat FILE [--to=text|json|binary] "
      "[--range=BEGIN:END] [--head=N]",
      std::string(kReadingHelp) +
          "\nPrints its records to standard output, one at a time: as text-\n"
          "format messages separated by blank lines, as JSON Lines, or as a\n"
          "delimited binary stream. Damaged blocks are reported and skipped,\n"
          "and make the exit status 1.");
  std::string to = "text";
  std::string range;
  std::string head_text;
  line.AddValue("--to", "FORM", "the output: text (default), json or binary",
                &to);
  line.AddValue("--range", "BEGIN:END",
                "only the blocks whose preceding sync marker starts at a byte "
                "offset in [BEGIN, END), as one of several readers of the file",
                &range);
  line.AddValue("--head", "N", "stop after N records", &head_text);
  std::vector<std::string> operands;
  int status;
  if (!line.Parse(args, &operands, &status)) return status;
  if (!OneFile(line, operands, &status)) return status;
  MessageFormat format;
  if (!ParseMessageFormat(to, &format)) {
    return line.UsageError("--to must be text, json or binary");
  }
  // -1 stands for no limit. ParseCount() never yields a negative number, so no value from the user
  // can be mistaken for it.
  int64 head = -1;
  if (!head_text.empty() && !ParseCount(head_text, &head)) {
    return line.UsageError("--head must be a number of records");
  }
  // -1 stands for no range given; a parsed range begins at 0 or above.
  int64 begin = -1, end = -1;
  if (!range.empty()) {
    // Splitting at the first colon is enough: in "1:2:3" the second part is "2:3", which
    // ParseCount() refuses. An empty side, as in ":500", fails too, so both offsets must be
    // written out. "100:100" is accepted and is an empty range.
    const std::string::size_type colon = range.find(':');
    if (colon == std::string::npos ||
        !ParseCount(range.substr(0, colon), &begin) ||
        !ParseCount(range.substr(colon + 1), &end) || end < begin) {
      return line.UsageError(
          "--range must be BEGIN:END, byte offsets with "
          "BEGIN <= END");
    }
  }

  OpenRecordFile file;
  if (!file.Open(operands[0])) return kExitFailure;
  RecordFileReader* reader = file.reader();
  // The range is set after the header has been read and before the first record is asked for.
  if (begin >= 0) reader->SetRange(begin, end);
  Output output;
  std::string error;
  if (!output.Open("-", &error)) {
    PrintError(error);
    return kExitFailure;
  }
  RecordWriter records(&output, format, MessageFormatOptions());
  std::unique_ptr<Message> message = reader->NewMessage();
  int64 printed = 0;
  // The limit is tested before each read. With --head=0 nothing is read and the output is
  // committed empty. With --head=10 no read follows the tenth record, so damage that only a later
  // read would report does not change the exit status.
  while (head < 0 || printed < head) {
    RecordFileReader::Result result;
    if (format == MessageFormat::kBinary) {
      // Records are copied as they are stored.
      const char* data;
      int size;
      // The bytes are written before the reader is asked for the next record, and `message` plays
      // no part on this path.
      result = reader->ReadBytes(&data, &size);
      if (result == RecordFileReader::kRecord) records.WriteEncoded(data, size);
    } else {
      result = reader->ReadMessage(message.get());
      // A failed write ends the command at once, without the commit below.
      if (result == RecordFileReader::kRecord && !records.Write(*message)) {
        return kExitFailure;
      }
    }
    // Only records count towards --head, not damaged blocks. With --head=2, a record, a damaged
    // block and another record print both records and one error.
    if (result == RecordFileReader::kRecord) {
      ++printed;
    } else if (!file.Continue(result)) {
      break;
    }
  }
  // The commit takes place even after damage, so the records that could be read are still
  // delivered; the exit status alone tells that some are lacking.
  if (!output.Commit(&error)) {
    PrintError(error);
    return kExitFailure;
  }
  return file.damaged() ? kExitFailure : kExitSuccess;
}

// Parses the command line of a reading subcommand without options, whose
// one operand is the record file, and opens the file. False with *status
// set and the problem printed otherwise.
bool OpenOperand(const std::string& command, const std::string& help,
                 const std::vector<std::string>& args, OpenRecordFile* file,
                 int* status) {
  // The subcommand's name fills both the title and the usage line: "count" gives "records count"
  // and "records count FILE".
  CommandLine line("records " + command, "records " + command + " FILE",
                   std::string(kReadingHelp) + "\n" + help);
  std::vector<std::string> operands;
  if (!line.Parse(args, &operands, status)) return false;
  if (!OneFile(line, operands, status)) return false;
  // Parse() and OneFile() set *status themselves, but Open() only prints its problem, so the
  // status is set here.
  if (!file->Open(operands[0])) {
    *status = kExitFailure;
    return false;
  }
  return true;
}

// Reads every record of the file named by the one operand, parsing each
// when `parse` is set; prints damage as it goes. Returns the exit status,
// with the counts in the reader.
int ReadAll(const std::string& command, const std::string& help, bool parse,
            const std::vector<std::string>& args,
            const std::function<void(const std::string& name,
                                     const RecordFileReader& reader)>& report) {
  // Shared by verify and count, which differ only in whether records are parsed and in what
  // `report` prints. The records themselves are dropped; the results are the reader's counters and
  // the damage flag.
  OpenRecordFile file;
  int status;
  if (!OpenOperand(command, help, args, &file, &status)) return status;
  RecordFileReader* reader = file.reader();
  std::unique_ptr<Message> message = reader->NewMessage();
  // Filled by ReadBytes() and otherwise ignored.
  const char* data;
  int size;
  // The body is empty because the condition does all the work: it reads one record, and Continue()
  // prints any problem and decides whether to go on.
  while (file.Continue(parse ? reader->ReadMessage(message.get())
                             : reader->ReadBytes(&data, &size))) {
  }
  // Runs even when reading stopped on a failure, so the counts up to that point are still printed
  // along with the failing exit status.
  report(file.name(), *reader);
  return file.damaged() ? kExitFailure : kExitSuccess;
}

// Passes true for `parse`, since a block can have a correct checksum and still hold a record that
// does not parse as the file's type.
int RunVerify(const std::vector<std::string>& args) {
  return ReadAll(
      "verify",
      "Checks every block (its sizes, checksum, compressed data and sync\n"
      "marker) and parses every record, reporting each damaged block with\n"
      "its byte offset; then prints how many records and blocks were read.\n"
      "Exit status 1 if anything was damaged.",
      true, args, [](const std::string& name, const RecordFileReader& reader) {
        // The casts make the arguments match %lld on platforms where int64 is not long long.
        std::printf("%s: records %lld, blocks %lld, damaged blocks %lld\n",
                    name.c_str(), static_cast<long long>(reader.records_read()),
                    static_cast<long long>(reader.blocks_read()),
                    static_cast<long long>(reader.damaged_blocks()));
      });
}

// Passes false for `parse`, so records are counted without the cost of parsing them. The file name
// is left out and the output is a bare number.
int RunCount(const std::vector<std::string>& args) {
  return ReadAll(
      "count",
      "Prints the number of records in intact blocks. Damaged blocks are\n"
      "reported and make the exit status 1.",
      false, args, [](const std::string&, const RecordFileReader& reader) {
        std::printf("%lld\n", static_cast<long long>(reader.records_read()));
      });
}

// The subcommands that show the header: parse the one operand, open it and
// print what `show` makes of the open reader.
int ShowHeader(
    const std::string& command, const std::string& help,
    const std::vector<std::string>& args,
    const std::function<std::string(const RecordFileReader&)>& show) {
  // Opening the file has already read the header, which is all `show` needs. No record is read
  // here, so damage in the blocks is neither noticed nor reflected in the exit status.
  OpenRecordFile file;
  int status;
  if (!OpenOperand(command, help, args, &file, &status)) return status;
  return WriteOutput("-", show(*file.reader()));
}

// Every file of the embedded schema as schema text, in build order.
std::string SchemaText(const RecordFileReader& reader) {
  io::ArrayInputStream container(
      reader.schema_container().data(),
      static_cast<int>(reader.schema_container().size()));
  // The embedded schema is a sequence of serialized files, each preceded by its size, so the
  // delimited reader can step through it one file at a time.
  DelimitedReader files(&container);
  FileDescriptorDrune drune;
  std::string text;
  while (files.ReadMessage(&drune) == DelimitedReader::kRecord) {
    // The container supplies only the names and their order. The text comes from the descriptor in
    // the reader's pool, and a name the pool does not know is skipped.
    const FileDescriptor* built = reader.pool().FindFileByName(drune.name());
    if (built == nullptr) continue;
    // The text so far ends in a newline, so one more makes a blank line between two files but none
    // before the first.
    if (!text.empty()) text += "\n";
    text += "// file: " + built->name() + "\n" + built->DebugString();
    // Cuts a run of newlines at the end down to one: "}\n\n\n" becomes "}\n". This keeps the gap
    // between files at exactly one blank line.
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0) {
      text.pop_back();
    }
  }
  return text;
}

// The header's fields and metadata, one per line.
std::string HeaderText(const RecordFileReader& reader) {
  std::string marker;
  // Writes two hex digits per byte, high half first, so 0xa7 becomes "a7". The cast to uint8 makes
  // the shift work on 0 to 255 even where char is signed.
  for (char byte : reader.sync_marker()) {
    static const char kHex[] = "0123456789abcdef";
    marker += kHex[(static_cast<uint8>(byte) >> 4) & 0xf];
    marker += kHex[static_cast<uint8>(byte) & 0xf];
  }
  std::string text =
      "version: " + std::to_string(reader.version()) + "\n" +
      "type: " + reader.type_name() + "\n" + "codec: " + reader.codec() + "\n" +
      "sync marker: " + marker + "\n" +
      "header size: " + std::to_string(reader.header_size()) + "\n" +
      "schema size: " + std::to_string(reader.schema_container().size()) +
      "\n" + "metadata: " + std::to_string(reader.metadata().size()) + "\n";
  for (const auto& entry : reader.metadata()) {
    // Escaping turns a newline in a key or value into the two characters \n, so each entry stays
    // on its own line.
    text += "  " + CEscape(entry.first) + " = " + CEscape(entry.second) + "\n";
  }
  return text;
}

int RunSchema(const std::vector<std::string>& args) {
  return ShowHeader("schema",
                    "Prints the schema embedded in the file as schema text: "
                    "every file\nof it, each after the files it imports.",
                    args, SchemaText);
}

int RunMeta(const std::vector<std::string>& args) {
  return ShowHeader("meta",
                    "Prints the header's fields, then each metadata entry as "
                    "KEY = VALUE\n(both C-escaped).",
                    args, HeaderText);
}

// One row drives both the listing in the help text and the dispatch in RunRecords(), so a new
// subcommand needs only its function and a row.
struct Subcommand {
  // Must stay shorter than 8 characters to line up in the help text; see the padding in
  // RunRecords().
  const char* name;
  const char* summary;
  CommandFunction run;
};

// The help text lists the subcommands in this order.
const Subcommand kSubcommands[] = {
    {"write", "write records from text, JSON Lines or binary into a file",
     RunWrite},
    {"cat", "print a file's records as text, JSON Lines or binary", RunCat},
    {"verify", "check every block and record, listing damaged blocks",
     RunVerify},
    {"count", "print the number of records", RunCount},
    {"schema", "print the embedded schema as schema text", RunSchema},
    {"meta", "print the header's fields and metadata", RunMeta},
};

int RunRecords(const std::vector<std::string>& args) {
  std::string description =
      "Record files hold many messages of one type in checksummed,\n"
      "compressed blocks, with the type's schema in their header, so that\n"
      "reading one needs no schema file (docs/record-files.md).\n\n"
      "subcommands:\n";
  for (const Subcommand& subcommand : kSubcommands) {
    // Pads the name to 8 columns: "cat" gets 5 spaces, "verify" gets 2. The subtraction is
    // unsigned, so a name longer than 8 characters would wrap round to a huge count.
    description += "  " + std::string(subcommand.name) +
                   std::string(8 - std::strlen(subcommand.name), ' ') +
                   subcommand.summary + "\n";
  }
  description += "\nRun 'kelvane records SUBCOMMAND --help' for its options.";
  CommandLine line("records", "records SUBCOMMAND [ARG]...", description);
  // Has to come before the lookups below, which read args[0].
  if (args.empty()) return line.UsageError("no subcommand given");
  for (const Subcommand& subcommand : kSubcommands) {
    if (args[0] == subcommand.name) {
      // The subcommand's own name is dropped, so each function sees only its own arguments.
      return subcommand.run(
          std::vector<std::string>(args.begin() + 1, args.end()));
    }
  }
  // Only help asked for in first place arrives here; in "records cat --help" the table matches
  // first and RunCat() answers. Parse() is called for the status it sets, so its result is not
  // looked at.
  if (args[0] == "--help" || args[0] == "-h") {
    std::vector<std::string> operands;
    int status;
    line.Parse(args, &operands, &status);
    return status;
  }
  return line.UsageError("unknown subcommand '" + args[0] + "'");
}

// Constructed during static initialization, before main(), which is how RunRecords gets known
// under its name without a call from this code.
const CommandRegistrar registrar(
    "records", "write and read record files, which carry their own schema",
    RunRecords);

}  // namespace
}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
