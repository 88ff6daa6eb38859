#include "zentara/kelvane/compiler/schema_notes_internal.h"

#include <memory>

#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/io/zero_copy_stream.h"

namespace zentara {
namespace kelvane {
namespace compiler {

namespace {

typedef io::Tokenizer::Token Token;

// The parse reported the file's lexical errors already.
class IgnoredErrors : public io::ErrorCollector {
 public:
  void AddError(int, int, const std::string&) override {}
};

// The schema constructs the language does not have, by the keyword that
// starts them, with what to write instead.
struct Unsupported {
  const char* keyword;
  const char* note;
};
const Unsupported kUnsupported[] = {
    {"oneof",
     "oneof is not supported by this schema language; declare its fields as "
     "optional fields of the message"},
    {"map",
     "map fields are not supported by this schema language; use a repeated "
     "message field with a key and a value field"},
    {"reserved",
     "reserved is not supported by this schema language; leave the numbers "
     "and names unused"},
    {"stream",
     "streaming methods are not supported by this schema language; a method "
     "takes one message and returns one"},
};

// The range a default of field type `type` must lie in; empty when the type
// is no integer type.
std::string IntegerRange(const std::string& type) {
  if (type == "int32" || type == "sint32" || type == "sfixed32") {
    return "-2147483648 to 2147483647";
  }
  if (type == "uint32" || type == "fixed32") return "0 to 4294967295";
  if (type == "int64" || type == "sint64" || type == "sfixed64") {
    return "-9223372036854775808 to 9223372036854775807";
  }
  if (type == "uint64" || type == "fixed64") return "0 to 18446744073709551615";
  return "";
}

bool Is(const Token& token, const char* text) { return token.text == text; }

// For a value token at `at` that follows "default =" (or "default = -"),
// the note on it; empty otherwise.
std::string NoteForDefault(const std::vector<Token>& tokens, size_t at,
                           const std::string& message) {
  size_t equals = at;
  if (equals > 0 && Is(tokens[equals - 1], "-")) --equals;
  if (equals < 2 || !Is(tokens[equals - 1], "=") ||
      !Is(tokens[equals - 2], "default")) {
    return "";
  }
  // Back to the '[' that opens the field's options, after "NAME = NUMBER".
  size_t bracket = equals - 2;
  while (bracket > 0 && !Is(tokens[bracket], "[")) --bracket;
  if (bracket < 4 || !Is(tokens[bracket - 2], "=")) return "";
  const std::string& name = tokens[bracket - 3].text;
  const std::string& type = tokens[bracket - 4].text;
  const std::string range = IntegerRange(type);
  const std::string field = "field \"" + name + "\" of type " + type;
  if (message == "Integer out of range." ||
      message == "Unsigned field can't have negative default value.") {
    if (range.empty()) return "";
    return "the default of " + field + " must lie in " + range;
  }
  // Other errors (an enum value the enum lacks) name the token themselves.
  if (message.compare(0, 9, "Expected ") != 0) return "";
  std::string found = tokens[at].text;
  if (equals != at) found = "-" + found;
  return "found " + found + " as the default of " + field;
}

// The note for a problem at token `at`.
std::string NoteAtToken(const std::vector<Token>& tokens, size_t at,
                        const std::string& message) {
  for (const Unsupported& construct : kUnsupported) {
    // A streaming method shows after its keyword, where a type was wanted.
    if (Is(tokens[at], construct.keyword) ||
        (at > 0 && Is(tokens[at - 1], construct.keyword))) {
      return construct.note;
    }
  }
  if (message == "Expected \"required\", \"optional\", or \"repeated\"." &&
      tokens[at].type == io::Tokenizer::TOKEN_IDENTIFIER) {
    return "every field needs a label here: required, optional or repeated";
  }
  return NoteForDefault(tokens, at, message);
}

}  // namespace

std::vector<Token> TokensOf(SourceTree* tree, const std::string& file) {
  std::vector<Token> tokens;
  std::unique_ptr<io::ZeroCopyInputStream> input(tree->Open(file));
  if (input == nullptr) return tokens;
  IgnoredErrors errors;
  io::Tokenizer tokenizer(input.get(), &errors);
  while (tokenizer.Next()) tokens.push_back(tokenizer.current());
  return tokens;
}

std::string ImportNamedIn(const std::string& message) {
  static const std::string kPrefix = "Import \"";
  static const std::string kSuffix = "\" was not found or had errors.";
  if (message.size() <= kPrefix.size() + kSuffix.size() ||
      message.compare(0, kPrefix.size(), kPrefix) != 0 ||
      message.compare(message.size() - kSuffix.size(), kSuffix.size(),
                      kSuffix) != 0) {
    return "";
  }
  return message.substr(kPrefix.size(),
                        message.size() - kPrefix.size() - kSuffix.size());
}

std::string NoteForSchemaError(SourceTree* tree,
                               const std::vector<std::string>& import_dirs,
                               const std::string& add_directory,
                               const std::string& file, int line, int column,
                               const std::string& message) {
  const std::string imported = ImportNamedIn(message);
  if (!imported.empty()) {
    if (std::unique_ptr<io::ZeroCopyInputStream>(tree->Open(imported))) {
      return "";  // found; its own errors say what is wrong with it
    }
    std::string dirs;
    for (const std::string& dir : import_dirs) {
      dirs += (dirs.empty() ? "" : ", ") + dir;
    }
    return "\"" + imported + "\" was looked for in the import directories " +
           dirs + " (" + add_directory + ")";
  }
  if (line < 0) return "";
  const std::vector<Token> tokens = TokensOf(tree, file);
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].line == line && tokens[i].column == column) {
      return NoteAtToken(tokens, i, message);
    }
  }
  return "";
}

}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara
