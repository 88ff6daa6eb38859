/*
 * Carries a command from its arguments to finished output. CommandLine fills the variables
 * registered with it, MessageTypeOptions turns schema files or a schema container into a message
 * type, ReadMessage parses an Input into a message, and WriteMessage prints one to an Output.
 * Parse must run before the registered variables are read, and MessageTypeOptions::Load before
 * NewMessage. Output for a new or regular file goes to a temporary beside the target, which Commit
 * renames into place, so a command that fails earlier leaves the old file as it was.
 */
#include "cli_support.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <system_error>
#include <tuple>

#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/json_format.h"
#include "zentara/kelvane/text_format.h"

namespace zentara {
namespace kelvane {
namespace cli {

namespace fs = std::filesystem;

void PrintError(const std::string& where, const std::string& message) {
  PrintError(where + ": " + message);
}

void PrintError(const std::string& message) {
  // Whatever went to standard output so far comes first.
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
}

// ---------------------------------------------------------------------------
// CommandLine

CommandLine::CommandLine(const std::string& command,
                         const std::string& synopsis,
                         const std::string& description)
    : command_(command), synopsis_(synopsis), description_(description) {}

// The target is stored without its type and Parse casts it back by kind, so kFlag must go with a
// bool, kValue with a string and kList with a vector of strings. The variable must still exist
// when Parse runs.
void CommandLine::AddFlag(const std::string& name, const std::string& help,
                          bool* value) {
  options_.push_back(Option{name, "", help, kFlag, value});
}

void CommandLine::AddValue(const std::string& name,
                           const std::string& value_name,
                           const std::string& help, std::string* value) {
  options_.push_back(Option{name, value_name, help, kValue, value});
}

void CommandLine::AddList(const std::string& name,
                          const std::string& value_name,
                          const std::string& help,
                          std::vector<std::string>* values) {
  options_.push_back(Option{name, value_name, help, kList, values});
}

// Keeps the list besides registering it, so that Parse can add the current directory once it has
// seen that no -I was given. Added here, "." would come ahead of the directories the user names.
void CommandLine::AddImportPath(std::vector<std::string>* dirs) {
  import_dirs_ = dirs;
  AddList("-I", "DIR",
          "look up imported files in DIR; repeatable, earlier directories "
          "first (default: the current directory)",
          dirs);
}

// The defaults are set before Parse, which writes to these strings only when the option is given.
// Input::Open and Output::Open take "-" as the standard streams.
void CommandLine::AddInputOutput(std::string* input, std::string* output) {
  *input = "-";
  *output = "-";
  AddValue("--in", "FILE", "read FILE instead of standard input", input);
  AddValue("--out", "FILE",
           "write FILE instead of standard output (only once complete)",
           output);
}

const CommandLine::Option* CommandLine::FindOption(
    const std::string& name) const {
  for (const Option& option : options_) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// On false, *status holds the exit status and the caller should stop; that covers --help, which is
// a success. On true, *status is not touched. Options are stored as they are met, so after a
// failure some targets and operands may already be filled.
bool CommandLine::Parse(const std::vector<std::string>& args,
                        std::vector<std::string>* operands, int* status) {
  operands->clear();
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is an operand, since it names a standard stream. The test for an empty argument
    // must come before arg[0] is looked at.
    if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
      operands->push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // Handled ahead of the lookup, so help works for commands that register no such option. An
    // error in an earlier argument is still reported first.
    if (arg == "--help" || arg == "-h") {
      std::fputs(Help().c_str(), stdout);
      std::fflush(stdout);
      *status = kExitSuccess;
      return false;
    }
    std::string name;
    std::string value;
    bool has_value = false;
    // The name ends at the first '=', so "--in=a=b" gives the value "a=b". With "--in=" the value
    // is empty but counts as given, and the next argument is left alone.
    if (arg.compare(0, 2, "--") == 0) {
      const std::string::size_type equals = arg.find('=');
      name = arg.substr(0, equals);
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
        has_value = true;
      }
    } else {
      // A short option is a dash and one character, and the rest is its value: "-Iprotos" gives
      // "-I" and "protos", while a bare "-I" takes the next argument.
      name = arg.substr(0, 2);
      if (arg.size() > 2) {
        value = arg.substr(2);
        has_value = true;
      }
    }
    const Option* option = FindOption(name);
    if (option == nullptr) {
      *status = UsageError("unknown option '" + arg + "'");
      return false;
    }
    if (option->kind == kFlag) {
      if (has_value) {
        *status = UsageError("option " + name + " takes no value");
        return false;
      }
      *static_cast<bool*>(option->target) = true;
      continue;
    }
    if (!has_value) {
      if (i + 1 == args.size()) {
        *status = UsageError("option " + name + " needs a value (" + name +
                             " " + option->value_name + ")");
        return false;
      }
      // The next argument is taken whatever it looks like, so "--in -" works and a value may begin
      // with a dash. Advancing i keeps the loop from reading it again as an operand.
      value = args[++i];
    }
    // A repeated single-valued option overwrites the earlier value, while a list keeps them all in
    // the order given.
    if (option->kind == kValue) {
      *static_cast<std::string*>(option->target) = value;
    } else {
      static_cast<std::vector<std::string>*>(option->target)->push_back(value);
    }
  }
  // Done after the last argument, when it is known that no -I came. Directories given by the user
  // thus replace the current directory rather than add to it.
  if (import_dirs_ != nullptr && import_dirs_->empty()) {
    import_dirs_->push_back(".");
  }
  return true;
}

// Returns the status as well as printing, so that callers can report and leave in one statement.
int CommandLine::UsageError(const std::string& message) const {
  PrintError("kelvane " + command_, message);
  std::fprintf(stderr, "Try 'kelvane %s --help'.\n", command_.c_str());
  return kExitUsage;
}

std::string CommandLine::Help() const {
  std::string help =
      "usage: kelvane " + synopsis_ + "\n\n" + description_ + "\n\noptions:\n";
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Option& option : options_) {
    std::string left = option.name;
    if (option.kind != kFlag) {
      // Shows the value the way it is typed: "--in=FILE" for a long option, "-I DIR" for a short
      // one.
      left += (option.name.compare(0, 2, "--") == 0 ? "=" : " ") +
              option.value_name;
    }
    rows.emplace_back(left, option.help);
  }
  rows.emplace_back("--help", "show this help and exit");
  size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  // Each help text is wrapped at word boundaries to fit 79 columns.
  const size_t indent = width + 4;
  // The indent is two spaces, the widest left column and two more spaces. With a width of 6 it is
  // 10, which leaves 69 columns for the text. From an indent of 60 on, the text gets 20 columns
  // even if lines then pass 79, which also keeps the unsigned subtraction from wrapping.
  const size_t room = indent < 60 ? 79 - indent : 20;
  for (const auto& row : rows) {
    help += "  " + row.first + std::string(width - row.first.size() + 2, ' ');
    size_t column = 0;
    size_t start = 0;
    while (start < row.second.size()) {
      size_t end = row.second.find(' ', start);
      if (end == std::string::npos) end = row.second.size();
      const std::string word = row.second.substr(start, end - start);
      // The extra 1 is the space before the word. A word longer than the room is put on a line of
      // its own and not cut, because no break is made while column is 0.
      if (column > 0 && column + 1 + word.size() > room) {
        help += "\n" + std::string(indent, ' ');
        column = 0;
      } else if (column > 0) {
        help += " ";
        ++column;
      }
      help += word;
      column += word.size();
      start = end + 1;
    }
    help += "\n";
  }
  return help;
}

// ---------------------------------------------------------------------------
// SchemaLoader

namespace {

// The parse has reported the file's lexical errors already.
class SilentTokenizerErrors : public io::ErrorCollector {
 public:
  void AddError(int, int, const std::string&) override {}
};

// Where `file` (opened through `tree`) has the statement importing
// `imported`: true with the zero-based line and column of its "import"
// keyword.
bool FindImportStatement(compiler::SourceTree* tree, const std::string& file,
                         const std::string& imported, int* line, int* column) {
  std::unique_ptr<io::ZeroCopyInputStream> input(tree->Open(file));
  if (input == nullptr) return false;
  SilentTokenizerErrors errors;
  io::Tokenizer tokenizer(input.get(), &errors);
  tokenizer.Next();
  while (tokenizer.current().type != io::Tokenizer::TOKEN_END) {
    // Looks at neighbouring tokens: a match needs the identifier "import" directly followed by a
    // string. Only one token is consumed per round, so the token after a failed match is tried as
    // the keyword next.
    const io::Tokenizer::Token keyword = tokenizer.current();
    tokenizer.Next();
    if (keyword.type != io::Tokenizer::TOKEN_IDENTIFIER ||
        keyword.text != "import" ||
        tokenizer.current().type != io::Tokenizer::TOKEN_STRING) {
      continue;
    }
    // The token's text still has its quotes and escapes, so it is decoded before it is compared
    // with the plain import name.
    std::string name;
    io::Tokenizer::ParseString(tokenizer.current().text, &name);
    if (name == imported) {
      *line = keyword.line;
      *column = keyword.column;
      return true;
    }
  }
  // *line and *column are left as they were, so the caller's negative line stands and the problem
  // is printed without a position.
  return false;
}

}  // namespace

// Keeps every problem until the loading is done, then prints them sorted.
class SchemaLoader::Collector : public compiler::MultiFileErrorCollector {
 public:
  // Stores just the pointer; the tree is used later, when a failed import has to be located.
  explicit Collector(compiler::SourceTree* tree) : tree_(tree) {}

  // Problems in file `name` belong to command-line file `index` (the first
  // one, if it is named twice).
  void AddRoot(int index, const std::string& name) {
    roots_.emplace(name, index);
  }
  // Problems reported from now on in files that are no command-line file
  // belong to command-line file `index`, which imports them.
  void BeginFile(int index) { current_root_ = index; }

  // Takes zero-based positions, with a negative line for none. It may be called while an import is
  // still running, so it records the problem and leaves the printing to Flush.
  void AddError(const std::string& filename, int line, int column,
                const std::string& message) override {
    Problem problem;
    auto root = roots_.find(filename);
    problem.is_import = root == roots_.end();
    problem.root = problem.is_import ? current_root_ : root->second;
    // The map's size is taken before the insertion, so the first file gets 0 and the second 1. A
    // file seen before keeps its number, as emplace does not replace it.
    problem.file_order =
        files_seen_.emplace(filename, files_seen_.size()).first->second;
    problem.file = filename;
    problem.line = line;
    problem.column = column;
    problem.message = message;
    problem.sequence = problems_.size();
    // The pool names a failed import without a position; place it at the
    // import statement.
    static const std::string kPrefix = "Import \"";
    // The message must be longer than both parts together, so that they cannot overlap and the
    // name between them is not empty. From Import "a.drune" was not found or had errors. the cut
    // yields a.drune. If the pool's wording changes, these two strings must follow, or the
    // position is lost.
    static const std::string kSuffix = "\" was not found or had errors.";
    if (line < 0 && message.size() > kPrefix.size() + kSuffix.size() &&
        message.compare(0, kPrefix.size(), kPrefix) == 0 &&
        message.compare(message.size() - kSuffix.size(), kSuffix.size(),
                        kSuffix) == 0) {
      const std::string imported = message.substr(
          kPrefix.size(), message.size() - kPrefix.size() - kSuffix.size());
      FindImportStatement(tree_, filename, imported, &problem.line,
                          &problem.column);
    }
    problems_.push_back(problem);
  }

  // Prints and forgets every problem collected.
  void Flush() {
    // Orders by command-line file first. is_import is swapped between the two sides so that true
    // sorts first: with a.drune and b.drune named, and c.drune imported by a.drune, the order is
    // c, a, b, which puts a cause before what follows from it. Problems without a line come first
    // in their file, and sequence keeps the reported order for equal positions.
    std::sort(problems_.begin(), problems_.end(),
              [](const Problem& a, const Problem& b) {
                return std::tie(a.root, b.is_import, a.file_order, a.line,
                                a.column, a.sequence) <
                       std::tie(b.root, a.is_import, b.file_order, b.line,
                                b.column, b.sequence);
              });
    for (const Problem& problem : problems_) {
      std::string where = problem.file;
      if (problem.line >= 0) {
        where += ":" + std::to_string(problem.line + 1) + ":" +
                 std::to_string(problem.column + 1);
      }
      PrintError(where, problem.message);
    }
    problems_.clear();
  }

 private:
  struct Problem {
    int root;
    bool is_import;
    size_t file_order;
    std::string file;
    int line;
    int column;
    std::string message;
    size_t sequence;
  };

  compiler::SourceTree* tree_;
  int current_root_ = 0;
  std::map<std::string, int> roots_;
  std::map<std::string, size_t> files_seen_;
  std::vector<Problem> problems_;
};

SchemaLoader::SchemaLoader(const std::vector<std::string>& import_dirs)
    : import_dirs_(import_dirs), collector_(new Collector(&source_tree_)) {
  // All directories are mapped to the same empty prefix, so an import name is looked up in each of
  // them in the order given. ImportNameOf relies on that order when it checks for shadowing.
  for (const std::string& dir : import_dirs) source_tree_.MapPath("", dir);
  importer_.reset(new compiler::Importer(&source_tree_, collector_.get()));
}

// Defined here because Collector is a complete type only in this file, and deleting it needs the
// complete type.
SchemaLoader::~SchemaLoader() = default;

// The pool belongs to the importer, so it and its descriptors last no longer than this loader.
const DescriptorPool* SchemaLoader::pool() const { return importer_->pool(); }

// Turns a name from the command line into the name that imports would use for the file, so that a
// file both named and imported is loaded as one. With -I b, the path b/x.drune becomes x.drune.
// When that fails, it returns the name unchanged, and fills *problem if the file exists but cannot
// be reached by an import name.
std::string SchemaLoader::ImportNameOf(const std::string& name,
                                       std::string* problem) {
  // An import name that resolves is taken as it is.
  if (std::unique_ptr<io::ZeroCopyInputStream>(source_tree_.Open(name))) {
    return name;
  }
  std::error_code error;
  // No such file on disk: the name is passed on, and the importer reports it as it would any file
  // it cannot find.
  if (!fs::is_regular_file(name, error)) return name;
  const fs::path file = fs::weakly_canonical(name, error);
  if (error) return name;
  for (size_t i = 0; i < import_dirs_.size(); ++i) {
    const fs::path root = fs::weakly_canonical(import_dirs_[i], error);
    if (error) continue;
    const fs::path relative = file.lexically_relative(root);
    // An empty result means there is no relative path at all, and a leading ".." means the file
    // lies outside this directory.
    if (relative.empty() || *relative.begin() == "..") continue;
    const std::string import_name = relative.generic_string();
    // The source tree would open the earlier directory's file under this import name, not the one
    // the user named. With -I a -I b, naming b/x.drune is refused if a/x.drune exists.
    for (size_t j = 0; j < i; ++j) {
      const fs::path shadowing = fs::path(import_dirs_[j]) / relative;
      if (fs::exists(shadowing, error)) {
        *problem = "Shadowed by \"" + shadowing.generic_string() +
                   "\", which an earlier -I directory holds under the same "
                   "import name \"" +
                   import_name + "\".";
        return name;
      }
    }
    return import_name;
  }
  *problem =
      "Not inside any import directory; add its directory with -I, or name "
      "it by its path inside one.";
  return name;
}

// Goes on after a failed file, so one run reports the problems of all of them. *files gets the
// descriptors in the order of names on success and is empty on failure.
bool SchemaLoader::Load(const std::vector<std::string>& names,
                        std::vector<const FileDescriptor*>* files) {
  files->clear();
  std::vector<std::string> import_names;
  std::vector<std::string> problems;
  // All names are registered before anything is imported. If the first file imports the second,
  // problems in the second are then filed under its own place and not taken for those of a mere
  // import.
  for (size_t i = 0; i < names.size(); ++i) {
    problems.emplace_back();
    import_names.push_back(ImportNameOf(names[i], &problems.back()));
    collector_->AddRoot(static_cast<int>(i), import_names.back());
  }
  bool ok = true;
  for (size_t i = 0; i < names.size(); ++i) {
    collector_->BeginFile(static_cast<int>(i));
    if (!problems[i].empty()) {
      // The negative line marks a problem of the file as a whole, which is printed without a
      // position.
      collector_->AddError(import_names[i], -1, 0, problems[i]);
      ok = false;
      continue;
    }
    // A file that failed before reports nothing the second time; its
    // problems are already collected.
    const FileDescriptor* file = importer_->Import(import_names[i]);
    if (file == nullptr) {
      ok = false;
    } else {
      files->push_back(file);
    }
  }
  collector_->Flush();
  // Callers get all the files or none, not a partial list.
  if (!ok) files->clear();
  return ok;
}

// ---------------------------------------------------------------------------
// Reading and writing messages

bool ParseMessageFormat(const std::string& name, MessageFormat* format) {
  if (name == "binary") {
    *format = MessageFormat::kBinary;
  } else if (name == "text") {
    *format = MessageFormat::kText;
  } else if (name == "json") {
    *format = MessageFormat::kJson;
  } else {
    return false;
  }
  return true;
}

namespace {

// Prints the reason itself when it returns false. Missing required fields are not an error here;
// ReadMessage checks them.
bool ReadBinary(Input* input, Message* message) {
  if (input->size() > INT_MAX) {
    PrintError(input->name(), "larger than 2 GiB, the most a message can be");
    return false;
  }
  io::CodedInputStream decoder(input->stream());
  decoder.SetTotalBytesLimit(TotalBytesLimitFor(input->size()), -1);
  // A parse can also stop without failing, at a stray end-group tag for instance, so
  // ConsumedEntireMessage has to confirm that it stopped at the end of the input.
  if (message->MergePartialFromCodedStream(&decoder) &&
      decoder.ConsumedEntireMessage()) {
    return true;
  }
  std::string error;
  // A failed read looks like truncated data to the decoder. CheckReadError returns true when
  // reading went well, and only then is the data itself to blame.
  if (input->CheckReadError(&error)) {
    PrintError(input->name(), "not a valid binary " +
                                  message->GetDescriptor()->full_name() +
                                  " message (truncated or malformed)");
  } else {
    PrintError(error);
  }
  return false;
}

bool ReadText(Input* input, Message* message) {
  InputErrorPrinter errors(input->name());
  TextFormat::Parser parser;
  parser.RecordErrorsTo(&errors);
  parser.AllowPartialMessage(true);
  const bool parsed = parser.Parse(input->stream(), message);
  std::string error;
  // Asked after the parse, since the stream is read during it. A read failure is reported in its
  // own right because the parser sees it just as an early end of the text.
  if (!input->CheckReadError(&error)) {
    PrintError(error);
    return false;
  }
  // Lexical errors do not stop the parser, but they are errors all the same.
  return parsed && errors.count() == 0;
}

bool ReadJson(Input* input, const MessageFormatOptions& options,
              Message* message) {
  std::string text;
  const void* data;
  int size;
  // The JSON parser takes a string, so the blocks are first joined into one.
  while (input->stream()->Next(&data, &size)) {
    text.append(static_cast<const char*>(data), static_cast<size_t>(size));
  }
  std::string error;
  if (!input->CheckReadError(&error)) {
    PrintError(error);
    return false;
  }
  JsonFormat::ParseOptions parse_options;
  parse_options.ignore_unknown = options.ignore_unknown;
  if (!JsonFormat::ParsePartialFromString(text, parse_options, message,
                                          &error)) {
    PrintError(input->name() + ":" + error);
    return false;
  }
  return true;
}

}  // namespace

// The message is filled in place and may hold part of the input when this returns false.
bool ReadMessage(Input* input, MessageFormat format,
                 const MessageFormatOptions& options, Message* message) {
  bool read = false;
  switch (format) {
    case MessageFormat::kBinary:
      read = ReadBinary(input, message);
      break;
    case MessageFormat::kText:
      read = ReadText(input, message);
      break;
    case MessageFormat::kJson:
      read = ReadJson(input, options, message);
      break;
  }
  if (!read) return false;
  // The three readers all accept a message with required fields missing, so this one check serves
  // every format, and options.partial turns it off.
  if (!options.partial && !message->IsInitialized()) {
    PrintError(input->name(), "missing required fields: " +
                                  message->InitializationErrorString());
    return false;
  }
  return true;
}

// Ends by committing the output, so it is called once per Output, as its last step.
bool WriteMessage(const Message& message, MessageFormat format,
                  const MessageFormatOptions& options, Output* output) {
  std::string error;
  switch (format) {
    case MessageFormat::kBinary:
      message.SerializePartialToZeroCopyStream(output->stream());
      break;
    case MessageFormat::kText:
      if (options.single_line) {
        std::string text = message.ShortDebugString();
        // The one-line form can end in a space, which is dropped before the newline. The empty
        // check guards back(), since a message without set fields may give empty text.
        if (!text.empty() && text.back() == ' ') text.pop_back();
        WriteBytes(text + "\n", output->stream());
      } else {
        TextFormat::Print(message, output->stream());
      }
      break;
    case MessageFormat::kJson: {
      JsonFormat::PrintOptions print_options;
      print_options.indent = options.indent;
      print_options.enums_as_numbers = options.enum_numbers;
      print_options.print_defaults = options.print_defaults;
      std::string json;
      // The whole text is made before any of it is written. If that fails, the output is not
      // committed and an existing target file stays as it was.
      if (!JsonFormat::PrintToString(message, print_options, &json, &error)) {
        PrintError(output->name(), "cannot write as JSON: " + error);
        return false;
      }
      WriteBytes(json + "\n", output->stream());
      break;
    }
  }
  // A failed write to the file stays recorded in the sink, so Commit reports it here even though
  // the results of WriteBytes above are not looked at.
  if (!output->Commit(&error)) {
    PrintError(error);
    return false;
  }
  return true;
}

// Returns null with *status set if the command should end, which includes --help with a success
// status. input_name and options are references, and input_format a callback, so that they can
// show what Parse has just stored; passing copies made earlier would give the defaults.
std::unique_ptr<Message> ReadCommandMessage(
    const std::vector<std::string>& args, CommandLine* line,
    MessageTypeOptions* types, const std::string& input_name,
    const std::function<bool(MessageFormat* format, int* status)>& input_format,
    const MessageFormatOptions& options, Input* input, int* status) {
  std::vector<std::string> files;
  if (!line->Parse(args, &files, status)) return nullptr;
  MessageFormat format;
  if (!input_format(&format, status)) return nullptr;
  // Usage and schema errors come out before the input is opened, so a wrong command does not wait
  // on standard input.
  if (!types->Load(*line, files, status)) return nullptr;
  std::string error;
  if (!input->Open(input_name, &error)) {
    PrintError(error);
    *status = kExitFailure;
    return nullptr;
  }
  std::unique_ptr<Message> message = types->NewMessage();
  if (!ReadMessage(input, format, options, message.get())) {
    *status = kExitFailure;
    return nullptr;
  }
  return message;
}

// Accepts the fully qualified form with a leading dot: ".pkg.Msg" is looked up as "pkg.Msg".
// Returns null if the pool has no such type.
const Descriptor* FindMessageType(const DescriptorPool& pool,
                                  const std::string& name) {
  return pool.FindMessageTypeByName(
      !name.empty() && name[0] == '.' ? name.substr(1) : name);
}

void InputErrorPrinter::AddError(int line, int column,
                                 const std::string& message) {
  // Counted as well as printed, because ReadText treats a parse with any reported error as failed.
  ++count_;
  if (line < 0) {
    PrintError(name_, message);
  } else {
    PrintError(name_ + ":" + std::to_string(line + 1) + ":" +
                   std::to_string(column + 1),
               message);
  }
}

// ---------------------------------------------------------------------------
// Schema containers

namespace {

// Appends `file` after everything it imports, each file once.
void AddWithImports(const FileDescriptor* file,
                    std::set<const FileDescriptor*>* seen,
                    std::vector<const FileDescriptor*>* ordered) {
  // Marked before its imports are visited, so a file reached by several paths is added once, at
  // the place where it is first finished.
  if (!seen->insert(file).second) return;
  for (int i = 0; i < file->dependency_count(); ++i) {
    AddWithImports(file->dependency(i), seen, ordered);
  }
  ordered->push_back(file);
}

// Prints the problems of building one file of a container.
class ContainerErrors : public DescriptorPool::ErrorCollector {
 public:
  explicit ContainerErrors(const std::string& container)
      : container_(container) {}

  void AddError(const std::string& filename, const std::string& element_name,
                const Message*, ErrorLocation,
                const std::string& message) override {
    std::string where = container_ + ": " + filename;
    // The element is left out when it is the file itself, which would only repeat the name.
    if (!element_name.empty() && element_name != filename) {
      where += ": " + element_name;
    }
    PrintError(where, message);
  }

 private:
  std::string container_;
};

}  // namespace

// Writes one record per file, a varint length and then the serialized bytes. Imports come before
// the files that need them, as LoadSchemaContainer builds the records in the order it reads them.
bool WriteSchemaContainer(const std::vector<const FileDescriptor*>& files,
                          io::ZeroCopyOutputStream* output) {
  std::set<const FileDescriptor*> seen;
  std::vector<const FileDescriptor*> ordered;
  for (const FileDescriptor* file : files)
    AddWithImports(file, &seen, &ordered);
  io::CodedOutputStream encoder(output);
  for (const FileDescriptor* file : ordered) {
    FileDescriptorDrune drune;
    file->CopyTo(&drune);
    std::string bytes;
    if (!drune.SerializeToString(&bytes) ||
        !encoder.WriteVarint32(static_cast<uint32>(bytes.size())) ||
        !encoder.WriteString(bytes)) {
      return false;
    }
  }
  return true;
}

// Builds into the caller's pool record by record, so after a failure the pool may hold the files
// of earlier records. Empty contents have no records and succeed with nothing added.
bool LoadSchemaContainer(const std::string& name, DescriptorPool* pool) {
  const std::string display_name = name == "-" ? "<stdin>" : name;
  std::string contents;
  std::string error;
  if (!ReadInput(name, &contents, &error)) {
    PrintError(error);
    return false;
  }
  if (contents.size() > static_cast<size_t>(INT_MAX)) {
    PrintError(display_name, "larger than 2 GiB; not a schema container");
    return false;
  }
  ContainerErrors errors(display_name);
  size_t position = 0;
  for (int record = 1; position < contents.size(); ++record) {
    const std::string where =
        display_name + ": record " + std::to_string(record);
    // The length: a varint of at most five bytes.
    uint64 length = 0;
    bool length_complete = false;
    // Each byte adds seven bits, lowest first, and a clear top bit ends the length: ac 02 gives 44
    // + (2 << 7) = 300. The shifts 0 to 28 allow five bytes, or 35 bits, which is why length is 64
    // bits wide.
    for (int shift = 0; shift < 35 && position < contents.size(); shift += 7) {
      const uint8 byte = static_cast<uint8>(contents[position++]);
      length |= static_cast<uint64>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) {
        length_complete = true;
        break;
      }
    }
    // Compares with what is left and does not add to position, so a huge length cannot overflow.
    // position is at most contents.size(), so the subtraction cannot wrap.
    if (!length_complete || length > contents.size() - position) {
      PrintError(where, "truncated or malformed; not a schema container?");
      return false;
    }
    const std::string bytes = contents.substr(position, length);
    position += length;
    FileDescriptorDrune drune;
    if (!drune.ParsePartialFromString(bytes) || !drune.IsInitialized()) {
      PrintError(where,
                 "not a serialized FileDescriptorDrune; not a schema "
                 "container?");
      return false;
    }
    // The imports of this file must already be in the pool from earlier records. ContainerErrors
    // has printed the reasons when this returns null.
    if (pool->BuildFileCollectingErrors(drune, &errors) == nullptr) {
      return false;
    }
  }
  return true;
}

int TotalBytesLimitFor(int64 size) {
  // A read that reaches the limit fails even where the input ends there, so
  // the limit lies one byte past the input.
  if (size < 0 || size >= INT_MAX) return INT_MAX;
  // Small inputs get the 64 MiB floor: 100 bytes give 67108864, while 100000000 bytes give
  // 100000001. Sizes of INT_MAX and above returned earlier, so adding 1 cannot overflow.
  return std::max(static_cast<int>(size) + 1, 64 << 20);
}

// ---------------------------------------------------------------------------
// MessageTypeOptions

const char MessageTypeOptions::kHelp[] =
    "The type comes from the schema files given (looked up through -I, as\n"
    "imports are) or from a schema container written by 'kelvane schema'\n"
    "(--in-schema=FILE).";

MessageTypeOptions::MessageTypeOptions() = default;
MessageTypeOptions::~MessageTypeOptions() = default;

void MessageTypeOptions::AddTo(CommandLine* line) {
  line->AddImportPath(&import_dirs_);
  line->AddValue("--type", "T",
                 "the message type, by its full name (package.Message)",
                 &type_name_);
  line->AddValue("--in-schema", "FILE",
                 "take the types from a schema container written by 'kelvane "
                 "schema' instead of from .drune files",
                 &schema_container_);
}

// Needs the options already parsed. Takes the types from exactly one source, schema files or a
// container, and sets *status only on failure.
bool MessageTypeOptions::Load(const CommandLine& line,
                              const std::vector<std::string>& files,
                              int* status) {
  if (type_name_.empty()) {
    *status = line.UsageError("missing --type=T");
    return false;
  }
  const DescriptorPool* pool;
  std::string source;
  if (!schema_container_.empty()) {
    if (!files.empty()) {
      *status =
          line.UsageError("give either schema files or --in-schema, not both");
      return false;
    }
    // The pool is a member, not a local, because type_ and factory_ go on using it after Load
    // returns. The same holds for loader_ below.
    container_pool_.reset(new DescriptorPool);
    if (!LoadSchemaContainer(schema_container_, container_pool_.get())) {
      *status = kExitFailure;
      return false;
    }
    pool = container_pool_.get();
    source = schema_container_ == "-" ? "<stdin>" : schema_container_;
  } else {
    if (files.empty()) {
      *status = line.UsageError("no schema file given (or --in-schema=FILE)");
      return false;
    }
    loader_.reset(new SchemaLoader(import_dirs_));
    std::vector<const FileDescriptor*> built;
    if (!loader_->Load(files, &built)) {
      *status = kExitFailure;
      return false;
    }
    pool = loader_->pool();
    for (const std::string& file : files) {
      source += (source.empty() ? "" : ", ") + file;
    }
  }
  type_ = FindMessageType(*pool, type_name_);
  if (type_ == nullptr) {
    PrintError("kelvane",
               "no message type \"" + type_name_ + "\" in " + source);
    *status = kExitFailure;
    return false;
  }
  factory_.reset(new DynamicMessageFactory(pool));
  return true;
}

// Needs a Load that returned true, since that is what sets type_ and factory_.
std::unique_ptr<Message> MessageTypeOptions::NewMessage() {
  return std::unique_ptr<Message>(factory_->GetPrototype(type_)->New());
}

// ---------------------------------------------------------------------------
// Input

namespace {

const int kBlockSize = 64 * 1024;

std::string ErrnoText(int error_number) { return std::strerror(error_number); }

}  // namespace

class Input::Source : public io::CopyingInputStream {
 public:
  explicit Source(std::FILE* file) : file_(file) {}

  // Follows the CopyingInputStream contract: a positive count, 0 at the end, or -1 on error. Bytes
  // that arrived before an error are handed over first, and the error shows in the next call.
  int Read(void* buffer, int size) override {
    const size_t count =
        std::fread(buffer, 1, static_cast<size_t>(size), file_);
    if (count > 0) return static_cast<int>(count);
    if (std::ferror(file_)) {
      // error_ must not stay 0 after a failure, as CheckReadError takes 0 for success; EIO stands
      // in when errno is not set.
      error_ = errno != 0 ? errno : EIO;
      return -1;
    }
    return 0;
  }

  int error() const { return error_; }

 private:
  std::FILE* file_;
  int error_ = 0;
};

Input::Input() = default;

// The stream goes first because it reads through the source and its file. Standard input is not
// owned and stays open.
Input::~Input() {
  stream_.reset();
  if (owns_file_) std::fclose(file_);
}

bool Input::Open(const std::string& name, std::string* error) {
  if (name == "-") {
    name_ = "<stdin>";
    file_ = stdin;
  } else {
    name_ = name;
    std::error_code code;
    // Checked first because on some platforms a directory can be opened for reading and fails only
    // at the first read.
    if (fs::is_directory(name, code)) {
      *error = name + ": is a directory";
      return false;
    }
    errno = 0;
    file_ = std::fopen(name.c_str(), "rb");
    if (file_ == nullptr) {
      *error = name + ": " + ErrnoText(errno);
      return false;
    }
    owns_file_ = true;
    // Only a regular file has a size that can be known beforehand. For pipes, devices and standard
    // input size_ keeps its initial value.
    if (fs::is_regular_file(name, code)) {
      const std::uintmax_t size = fs::file_size(name, code);
      if (!code) size_ = static_cast<int64>(size);
    }
  }
  source_.reset(new Source(file_));
  stream_.reset(new io::CopyingInputStreamAdaptor(source_.get(), kBlockSize));
  return true;
}

// Returns true when there was no error, including when nothing was opened. It is worth asking only
// after reading, since the stream itself just ends on a failure.
bool Input::CheckReadError(std::string* error) const {
  if (source_ == nullptr || source_->error() == 0) return true;
  *error = name_ + ": read failed: " + ErrnoText(source_->error());
  return false;
}

bool ReadInput(const std::string& name, std::string* contents,
               std::string* error) {
  Input input;
  if (!input.Open(name, error)) return false;
  contents->clear();
  // Only saves reallocations: the loop reads to the end whatever the size was at opening.
  if (input.size() > 0) contents->reserve(static_cast<size_t>(input.size()));
  const void* data;
  int size;
  while (input.stream()->Next(&data, &size)) {
    contents->append(static_cast<const char*>(data), static_cast<size_t>(size));
  }
  return input.CheckReadError(error);
}

// ---------------------------------------------------------------------------
// Output

class Output::Sink : public io::CopyingOutputStream {
 public:
  explicit Sink(std::FILE* file) : file_(file) {}

  bool Write(const void* buffer, int size) override {
    // After the first failure nothing more is written, so the first error is the one reported. It
    // also keeps a stream destroyed after a failed Close from writing its leftover bytes to the
    // closed file.
    if (error_ != 0) return false;
    if (std::fwrite(buffer, 1, static_cast<size_t>(size), file_) !=
        static_cast<size_t>(size)) {
      error_ = errno != 0 ? errno : EIO;
      return false;
    }
    return true;
  }

  int error() const { return error_; }
  void set_error(int error) { error_ = error; }

 private:
  std::FILE* file_;
  int error_ = 0;
};

Output::Output() = default;

// Without a successful Commit the temporary file is removed, so returning early on an error is
// enough to clean up. The stream is destroyed before the file is closed, as it may still hold
// bytes for it.
Output::~Output() {
  stream_.reset();
  if (!to_stdout_ && file_ != nullptr) {
    if (!closed_) std::fclose(file_);
    if (replace_ && !committed_) {
      std::error_code ignored;
      fs::remove(temporary_, ignored);
    }
  }
}

namespace {

// A name for a temporary file beside `target` that does not exist yet.
std::string TemporaryNameFor(const std::string& target) {
  static std::mt19937_64 generator(std::random_device{}());
  const fs::path path(target);
  for (;;) {
    char suffix[32];
    // The low 32 bits make eight hex digits, so "out/a.bin" might give "out/.a.bin.0012ab34.tmp".
    // Staying in the target's directory keeps both names on one file system, which a rename needs.
    std::snprintf(suffix, sizeof(suffix), ".%08llx.tmp",
                  static_cast<unsigned long long>(generator() & 0xffffffffu));
    fs::path candidate = path;
    candidate.replace_filename("." + path.filename().string() + suffix);
    std::error_code code;
    // A failing check counts as not existing, so an unreachable directory ends the loop and fopen
    // then reports the problem.
    if (!fs::exists(candidate, code)) return candidate.string();
  }
}

}  // namespace

// Does not touch an existing regular file; the data goes to temporary_ until Commit. Close and
// Commit need an Open that returned true, as they use the stream and sink made here.
bool Output::Open(const std::string& name, std::string* error) {
  if (name == "-") {
    name_ = "<stdout>";
    to_stdout_ = true;
    file_ = stdout;
  } else {
    name_ = name;
    std::error_code code;
    const fs::file_status status = fs::status(name, code);
    if (fs::is_directory(status)) {
      *error = name + ": is a directory";
      return false;
    }
    // Devices and pipes (/dev/null, a named pipe) are written as they are:
    // they cannot be replaced, and hold no file to protect.
    replace_ = !fs::exists(status) || fs::is_regular_file(status);
    if (replace_) temporary_ = TemporaryNameFor(name);
    errno = 0;
    file_ = std::fopen(replace_ ? temporary_.c_str() : name.c_str(), "wb");
    if (file_ == nullptr) {
      *error = name + ": cannot write: " + ErrnoText(errno);
      return false;
    }
  }
  sink_.reset(new Sink(file_));
  stream_.reset(new io::CopyingOutputStreamAdaptor(sink_.get(), kBlockSize));
  return true;
}

// May be called again: the work is done once, and later calls return the recorded result. That
// lets WriteFiles close a file first and commit it later.
bool Output::Close(std::string* error) {
  if (!closed_) {
    closed_ = true;
    // A flush can fail without the sink having noted an error, and EIO makes sure the failure is
    // not lost.
    if (!stream_->Flush() && sink_->error() == 0) sink_->set_error(EIO);
    // Standard output is not closed here, so this flush is what brings out its write errors, such
    // as a full disk.
    if (sink_->error() == 0 && std::fflush(file_) != 0) {
      sink_->set_error(errno != 0 ? errno : EIO);
    }
    // fclose comes before the error test, so the file is closed even after a failed write, while
    // the first error is kept.
    if (!to_stdout_ && std::fclose(file_) != 0 && sink_->error() == 0) {
      sink_->set_error(errno != 0 ? errno : EIO);
    }
  }
  if (sink_->error() != 0) {
    *error = name_ + ": write failed: " + ErrnoText(sink_->error());
    return false;
  }
  return true;
}

bool Output::Commit(std::string* error) {
  if (!Close(error)) return false;
  // Output written directly has no temporary to rename, and a second Commit has nothing left to
  // do.
  if (!replace_ || committed_) return true;
  std::error_code code;
  fs::rename(temporary_, name_, code);
  if (code) {
    *error = name_ + ": cannot write: " + code.message();
    return false;
  }
  // Tells the destructor that temporary_ no longer exists under that name. After a failed rename
  // it stays false and the destructor removes the file.
  committed_ = true;
  return true;
}

// Copies into the stream's own buffers, as many as the data needs. Empty data asks for no buffer
// and succeeds.
bool WriteBytes(const std::string& data, io::ZeroCopyOutputStream* output) {
  void* buffer;
  int size;
  size_t written = 0;
  while (written < data.size()) {
    if (!output->Next(&buffer, &size)) return false;
    const size_t count =
        std::min(static_cast<size_t>(size), data.size() - written);
    std::memcpy(buffer, data.data() + written, count);
    written += count;
    // Only the last buffer can be partly used, and its rest must be given back or it would be
    // written as data: 100 bytes in a buffer of 65536 give back 65436.
    if (count < static_cast<size_t>(size)) {
      output->BackUp(static_cast<int>(static_cast<size_t>(size) - count));
    }
  }
  return true;
}

int WriteOutput(const std::string& name, const std::string& data) {
  Output output;
  std::string error;
  if (!output.Open(name, &error)) {
    PrintError(error);
    return kExitFailure;
  }
  // The result is not needed, because the sink remembers a failed write and Commit returns it.
  WriteBytes(data, output.stream());
  if (!output.Commit(&error)) {
    PrintError(error);
    return kExitFailure;
  }
  return kExitSuccess;
}

// Works in two rounds: first all files are written and closed under temporary names, then they are
// renamed. A full disk or an unwritable directory is thus found before any regular target is
// replaced.
bool WriteFiles(const std::string& directory,
                const std::vector<std::pair<std::string, std::string>>& files,
                std::string* error) {
  // Holds the outputs until the end, so that leaving early destroys them and removes the
  // temporaries not yet committed.
  std::vector<std::unique_ptr<Output>> outputs;
  for (const auto& file : files) {
    const fs::path target = fs::path(directory) / file.first;
    std::error_code code;
    const fs::path parent = target.parent_path();
    // The parent is empty for a bare file name, which needs no directory.
    if (!parent.empty() && !fs::is_directory(parent, code)) {
      fs::create_directories(parent, code);
      if (code) {
        *error =
            parent.string() + ": cannot create directory: " + code.message();
        return false;
      }
    }
    outputs.emplace_back(new Output);
    Output& output = *outputs.back();
    if (!output.Open(target.string(), error)) return false;
    WriteBytes(file.second, output.stream());
    // Closing here brings out write errors before the first rename, and keeps the number of open
    // files at one however long the list is.
    if (!output.Close(error)) return false;
  }
  for (const auto& output : outputs) {
    if (!output->Commit(error)) return false;
  }
  return true;
}

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
