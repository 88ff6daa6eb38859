// What every kelvane subcommand shares: option parsing with --help, the exit
// statuses, loading schema files through -I directories with compiler-style
// error reports, and binary-safe inputs and outputs where "-" names standard
// input or output and an output file only ever appears complete.
//
// A subcommand typically reads:
//
//   CommandLine line("check", "check [-I DIR]... FILE.drune...", "Builds ...");
//   std::vector<std::string> import_dirs;
//   line.AddImportPath(&import_dirs);
//   std::vector<std::string> files;
//   int status;
//   if (!line.Parse(args, &files, &status)) return status;
//   SchemaLoader loader(import_dirs);
//   std::vector<const FileDescriptor*> built;
//   if (!loader.Load(files, &built)) return kExitFailure;
//
// Everything here writes diagnostics to standard error and nothing else; it
// is single-threaded, like the program.

#ifndef ZENTARA_KELVANE_TOOLS_KELVANE_CLI_SUPPORT_H_
#define ZENTARA_KELVANE_TOOLS_KELVANE_CLI_SUPPORT_H_

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zentara/kelvane/compiler/importer.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {
namespace cli {

// Process exit statuses, as compilers and Unix tools use them.
enum ExitStatus {
  kExitSuccess = 0,
  kExitFailure = 1,  // the input or the environment was at fault
  kExitUsage = 2,    // the command line was at fault
};

// Writes "where: message" and a line feed to standard error. `where` names
// the input or output concerned (a file name, "<stdin>", or "kelvane CMD").
void PrintError(const std::string& where, const std::string& message);
// Writes `message`, which already names its place ("NAME: reason", as the
// *error results below are), and a line feed to standard error.
void PrintError(const std::string& message);

// The options and operands of one subcommand. Options are declared with the
// Add* calls, each bound to a variable of the caller that Parse() fills in;
// the variables keep their initial values when an option is not given.
// Long options ("--type") take their value as "--type=T" or "--type T",
// short ones ("-I", "-o") as "-I DIR" or "-IDIR". "--" ends the options; "-"
// alone is an operand. --help is always accepted.
class CommandLine {
 public:
  // `synopsis` follows "usage: kelvane " in --help (for example
  // "check [-I DIR]... FILE.drune..."); `description` is the paragraph after
  // it.
  CommandLine(const std::string& command, const std::string& synopsis,
              const std::string& description);

  // A flag without a value; sets *value to true when given.
  void AddFlag(const std::string& name, const std::string& help, bool* value);
  // An option with one value; a later occurrence replaces an earlier one.
  void AddValue(const std::string& name, const std::string& value_name,
                const std::string& help, std::string* value);
  // An option that may be repeated; each value is appended.
  void AddList(const std::string& name, const std::string& value_name,
               const std::string& help, std::vector<std::string>* values);

  // -I DIR, repeatable: the directories that import paths are looked up in,
  // earlier ones first. Parse() leaves {"."} when none is given.
  void AddImportPath(std::vector<std::string>* dirs);
  // --in FILE and --out FILE, both "-" (standard input and output) unless
  // given.
  void AddInputOutput(std::string* input, std::string* output);

  // Reads `args` (the arguments after the subcommand's name). True to go on,
  // with the operands in `*operands`. False when the command is over:
  // *status is then kExitSuccess after --help was printed to standard
  // output, or kExitUsage after a usage error was printed.
  bool Parse(const std::vector<std::string>& args,
             std::vector<std::string>* operands, int* status);

  // Prints "kelvane CMD: message" and a hint to use --help, and returns
  // kExitUsage; for checks on the operands after Parse().
  int UsageError(const std::string& message) const;

  // The --help text.
  std::string Help() const;

 private:
  enum Kind { kFlag, kValue, kList };
  struct Option {
    std::string name;
    std::string value_name;
    std::string help;
    Kind kind;
    void* target;
  };

  const Option* FindOption(const std::string& name) const;

  std::string command_;
  std::string synopsis_;
  std::string description_;
  std::vector<Option> options_;
  std::vector<std::string>* import_dirs_ = nullptr;
};

// Loads schema files, with everything they import, through an Importer over
// a DiskSourceTree that maps the import root to each -I directory in turn.
// Every problem is printed to standard error as "file:line:column: message"
// (1-based), or "file: message" when it has no position; they come sorted by
// file, in the order the files were loaded, then by position. An import that
// fails is reported at its import statement as well.
class SchemaLoader {
 public:
  explicit SchemaLoader(const std::vector<std::string>& import_dirs);
  ~SchemaLoader();
  SchemaLoader(const SchemaLoader&) = delete;
  SchemaLoader& operator=(const SchemaLoader&) = delete;

  // Builds every file named, as import statements name them. A name that is
  // no import name found in the -I directories but a path (of any form) to a
  // file inside one is turned into that file's import name, unless an
  // earlier -I directory holds another file of that name. On success `*files`
  // holds the built files in order. False if any file failed; every file is
  // still tried, and all errors printed.
  bool Load(const std::vector<std::string>& names,
            std::vector<const FileDescriptor*>* files);

  // The pool holding every file built so far; lives as long as the loader.
  const DescriptorPool* pool() const;

 private:
  class Collector;

  // The import name under which the file named `name` on the command line
  // is loaded; sets *problem when it cannot be loaded under any.
  std::string ImportNameOf(const std::string& name, std::string* problem);

  std::vector<std::string> import_dirs_;
  compiler::DiskSourceTree source_tree_;
  std::unique_ptr<Collector> collector_;
  std::unique_ptr<compiler::Importer> importer_;
};

// An input named on the command line, read in binary: a file, or standard
// input for "-". Not copyable.
class Input {
 public:
  Input();
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Opens the input; on failure false with "NAME: reason" in *error.
  bool Open(const std::string& name, std::string* error);

  // The bytes of the input; valid after a successful Open().
  io::ZeroCopyInputStream* stream() { return stream_.get(); }
  // "<stdin>" for standard input, else the file name.
  const std::string& name() const { return name_; }
  // The size of a regular file in bytes; -1 when not known in advance (a
  // pipe or a terminal).
  int64 size() const { return size_; }
  // After reading: false with "NAME: reason" in *error if a read failed, as
  // opposed to the input ending.
  bool CheckReadError(std::string* error) const;

 private:
  class Source;

  std::string name_;
  int64 size_ = -1;
  std::FILE* file_ = nullptr;
  bool owns_file_ = false;
  std::unique_ptr<Source> source_;
  std::unique_ptr<io::CopyingInputStreamAdaptor> stream_;
};

// Reads the whole input into *contents; false with "NAME: reason" in *error.
bool ReadInput(const std::string& name, std::string* contents,
               std::string* error);

// An output named on the command line, written in binary: standard output
// for "-", else a file that is written through a temporary file beside it and
// renamed over the target only by Commit(), so that a failed command never
// leaves a partial or truncated output file. An existing target that is no
// regular file (a device such as /dev/null, a pipe) is written directly.
// Not copyable.
class Output {
 public:
  Output();
  // Deletes the temporary file unless Commit() succeeded.
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Creates the temporary file (the target's directory must exist); on
  // failure false with "NAME: reason" in *error.
  bool Open(const std::string& name, std::string* error);

  // Where to write; valid after a successful Open().
  io::ZeroCopyOutputStream* stream() { return stream_.get(); }
  // "<stdout>" for standard output, else the file name.
  const std::string& name() const { return name_; }

  // Flushes everything written and closes the temporary file (standard
  // output is only flushed). False with "NAME: reason" if any write failed.
  bool Close(std::string* error);
  // Close(), then renames the temporary file over the target.
  bool Commit(std::string* error);

 private:
  class Sink;

  std::string name_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  bool to_stdout_ = false;
  bool replace_ = false;  // written to temporary_, then renamed over name_
  bool closed_ = false;
  bool committed_ = false;
  std::unique_ptr<Sink> sink_;
  std::unique_ptr<io::CopyingOutputStreamAdaptor> stream_;
};

// Writes all of `data` to `output`; false if the output refused space (the
// Output that owns the stream then says why on Close()).
bool WriteBytes(const std::string& data, io::ZeroCopyOutputStream* output);

// Writes `data` to the output named `name` ("-" for standard output) and
// commits it; returns kExitSuccess, or kExitFailure after printing why.
int WriteOutput(const std::string& name, const std::string& data);

// Writes each (path, contents) pair under `directory`, creating the
// directories it needs. Every file is first written completely to a
// temporary beside its target; the targets are replaced only once all of
// them were written, so a failure leaves none of them changed. False with a
// message naming the file or directory in *error.
bool WriteFiles(const std::string& directory,
                const std::vector<std::pair<std::string, std::string>>& files,
                std::string* error);

// Prints the errors of parsing one textual input as "NAME:LINE:COLUMN:
// MESSAGE" (1-based; "NAME: MESSAGE" when the line is negative) and counts
// them.
class InputErrorPrinter : public io::ErrorCollector {
 public:
  explicit InputErrorPrinter(const std::string& name) : name_(name) {}
  void AddError(int line, int column, const std::string& message) override;
  int count() const { return count_; }

 private:
  std::string name_;
  int count_ = 0;
};

// Schema containers: the built files with everything they import, each as a
// serialized FileDescriptorDrune preceded by its length as a varint, every
// file after the files it imports and each file once. Programs load them at
// run time with no schema parser: parse each record and BuildFile() it in
// order.
//
// Writes the container of `files` and their imports to `output`; false if
// the output refused a write.
bool WriteSchemaContainer(const std::vector<const FileDescriptor*>& files,
                          io::ZeroCopyOutputStream* output);
// Reads the container named `name` ("-" for standard input) and builds its
// files into `pool`, which must be empty and have no fallback database.
// False after printing every problem, each naming the container (and the
// file inside it).
bool LoadSchemaContainer(const std::string& name, DescriptorPool* pool);

// The message type that encode, decode and convert work with: found by
// --type=T in the schema files given as operands (looked up through -I) or
// in a schema container given with --in-schema=FILE.
class MessageTypeOptions {
 public:
  MessageTypeOptions();
  ~MessageTypeOptions();
  MessageTypeOptions(const MessageTypeOptions&) = delete;
  MessageTypeOptions& operator=(const MessageTypeOptions&) = delete;

  // A paragraph for the --help text of commands that use these options.
  static const char kHelp[];

  // Declares -I, --in-schema and --type on `line`.
  void AddTo(CommandLine* line);

  // After line->Parse(): loads the schemas (`files` are the schema-file
  // operands) and finds the type. True on success; otherwise false with
  // *status set and every problem printed.
  bool Load(const CommandLine& line, const std::vector<std::string>& files,
            int* status);

  // The type found by Load().
  const Descriptor* type() const { return type_; }
  // A new empty message of that type, owned by the caller; it must be
  // destroyed before this object.
  std::unique_ptr<Message> NewMessage();

 private:
  std::vector<std::string> import_dirs_;
  std::string schema_container_;
  std::string type_name_;
  std::unique_ptr<SchemaLoader> loader_;
  std::unique_ptr<DescriptorPool> container_pool_;
  std::unique_ptr<DynamicMessageFactory> factory_;
  const Descriptor* type_ = nullptr;
};

// The coded-stream total bytes limit for reading an input of `size` bytes
// (-1: unknown): the default 64 MiB, raised for larger inputs to just past
// their size, up to the largest the stream's counters hold (2 GiB - 1; also
// for unknown sizes).
int TotalBytesLimitFor(int64 size);

// The encodings a message is read and written in.
enum class MessageFormat { kBinary, kText, kJson };

// How messages are read and written; the defaults are the plain forms.
struct MessageFormatOptions {
  // Reading: accept unset required fields (otherwise an error naming them).
  bool partial = false;
  // Reading JSON: skip keys naming no field and unknown enum values.
  bool ignore_unknown = false;
  // Writing text: the whole message on one line.
  bool single_line = false;
  // Writing JSON: indented, enums as numbers, unset fields with defaults.
  bool indent = false;
  bool enum_numbers = false;
  bool print_defaults = false;
};

// "binary", "text" or "json" to the format; false for anything else.
bool ParseMessageFormat(const std::string& name, MessageFormat* format);

// Reads all of `input` as one message in `format` into `message`. False after
// printing every problem, each naming the input ("NAME:LINE:COLUMN: ..." for
// the text formats).
bool ReadMessage(Input* input, MessageFormat format,
                 const MessageFormatOptions& options, Message* message);

// Writes `message` in `format` to `output` and commits it. False after
// printing why.
bool WriteMessage(const Message& message, MessageFormat format,
                  const MessageFormatOptions& options, Output* output);

// How encode, decode and convert read their message, once they declared
// their options on `line` (those of `types` among them): parses `args`, whose
// operands are the schema files; asks `input_format` for the format of the
// input, which may instead refuse the options it was given by returning false
// with the exit status set; loads the message type; opens the input named
// `input_name` (which the parse fills in) as *input, which the caller keeps
// open until it wrote its output; and reads one message from it with
// `options`. Returns the message, which must be destroyed before `types`; or
// null, with every problem printed and the exit status in *status.
std::unique_ptr<Message> ReadCommandMessage(
    const std::vector<std::string>& args, CommandLine* line,
    MessageTypeOptions* types, const std::string& input_name,
    const std::function<bool(MessageFormat* format, int* status)>& input_format,
    const MessageFormatOptions& options, Input* input, int* status);

// The message type of full name `name` (a leading '.' is allowed) in `pool`;
// null if there is none.
const Descriptor* FindMessageType(const DescriptorPool& pool,
                                  const std::string& name);

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_TOOLS_KELVANE_CLI_SUPPORT_H_
