/*
 * Turns the tokens of a schema file into a FileDescriptorDrune by recursive descent, roughly one
 * method per grammar rule, keeping type names as unresolved text. Parse sets the shared input_,
 * which the token helpers read and advance, and clears it before returning. A rule returns false
 * when it gives up inside a statement; the enclosing block loop then calls SkipStatement and
 * carries on, so one run can report several errors and leave partly filled descriptors.
 * had_errors_ decides the final result. Positions go into an optional SourceLocationTable, keyed
 * by descriptor address, for lookup after the parse.
 */
#include "zentara/kelvane/compiler/parser.h"

#include <string>
#include <unordered_map>

#include "zentara/kelvane/cpp_type_traits_internal.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/stubs/common.h"
#include "zentara/kelvane/stubs/port_internal.h"
#include "zentara/kelvane/stubs/strutil.h"

namespace zentara {
namespace kelvane {
namespace compiler {

namespace {

typedef DescriptorPool::ErrorCollector ErrorCollector;

// Message bodies (groups included) may nest this deep. The parser recurses
// once per level, so without a bound a hostile file could exhaust the stack;
// the bound is the default nesting budget of the wire format, beyond which
// the parsed file could not be read back from its serialized form anyway.
const int kMaxMessageNesting = 64;

// Upper bounds handed to the tokenizer's ParseInteger. They are unsigned so that
// ConsumeSignedInteger can add one to a signed bound without overflow: 9223372036854775807 + 1
// still fits in a uint64.
const uint64 kInt32Max = 2147483647u;
const uint64 kInt64Max = 9223372036854775807u;
const uint64 kUInt32Max = 4294967295u;
const uint64 kUInt64Max = ~static_cast<uint64>(0);

// Keywords that name a type directly. ParseType maps them to their enum value, while
// ParseUserDefinedType uses the same table to turn them away where only a message name will do. A
// new built-in type needs an entry here and a case in ParseDefaultAssignment.
const std::unordered_map<std::string, FieldDescriptorDrune::Type>&
BuiltInTypes() {
  static const std::unordered_map<std::string, FieldDescriptorDrune::Type>
      types = {
          {"double", FieldDescriptorDrune::TYPE_DOUBLE},
          {"float", FieldDescriptorDrune::TYPE_FLOAT},
          {"uint64", FieldDescriptorDrune::TYPE_UINT64},
          {"fixed64", FieldDescriptorDrune::TYPE_FIXED64},
          {"fixed32", FieldDescriptorDrune::TYPE_FIXED32},
          {"bool", FieldDescriptorDrune::TYPE_BOOL},
          {"string", FieldDescriptorDrune::TYPE_STRING},
          {"group", FieldDescriptorDrune::TYPE_GROUP},
          {"bytes", FieldDescriptorDrune::TYPE_BYTES},
          {"uint32", FieldDescriptorDrune::TYPE_UINT32},
          {"sfixed32", FieldDescriptorDrune::TYPE_SFIXED32},
          {"sfixed64", FieldDescriptorDrune::TYPE_SFIXED64},
          {"int32", FieldDescriptorDrune::TYPE_INT32},
          {"int64", FieldDescriptorDrune::TYPE_INT64},
          {"sint32", FieldDescriptorDrune::TYPE_SINT32},
          {"sint64", FieldDescriptorDrune::TYPE_SINT64},
      };
  return types;
}

// Option assignments are checked against the descriptors of the options
// messages. Those messages do not offer reflection yet, so their descriptors
// come from a private pool holding the stored schema, and their fields are
// read and written below through the typed accessors, by field number.
const Descriptor* OptionsType(const Message& options) {
  // Built on the first call and kept for the life of the process, so the descriptors returned from
  // it never dangle. The initialization of a function-local static runs once even if several
  // threads parse at the same time.
  static const DescriptorPool* const pool = [] {
    DescriptorPool* schema = new DescriptorPool;
    schema->InternalBuildGeneratedFile(internal::kSerializedDescriptorFile,
                                       internal::kSerializedDescriptorFileSize);
    return schema;
  }();
  // The options object is identified by its dynamic type, because callers pass it as a plain
  // Message. The name found here also decides which branch the accessors below take, so a new
  // options class needs a case both here and there.
  const char* name = nullptr;
  if (dynamic_cast<const FileOptions*>(&options) != nullptr) {
    name = "zentara.kelvane.FileOptions";
  } else if (dynamic_cast<const MessageOptions*>(&options) != nullptr) {
    name = "zentara.kelvane.MessageOptions";
  } else if (dynamic_cast<const FieldOptions*>(&options) != nullptr) {
    name = "zentara.kelvane.FieldOptions";
  } else if (dynamic_cast<const EnumOptions*>(&options) != nullptr) {
    name = "zentara.kelvane.EnumOptions";
  } else if (dynamic_cast<const EnumValueOptions*>(&options) != nullptr) {
    name = "zentara.kelvane.EnumValueOptions";
  } else if (dynamic_cast<const ServiceOptions*>(&options) != nullptr) {
    name = "zentara.kelvane.ServiceOptions";
  } else if (dynamic_cast<const MethodOptions*>(&options) != nullptr) {
    name = "zentara.kelvane.MethodOptions";
  }
  // Any other message type is a programming error in the caller and not bad input, so it stops the
  // process instead of being reported through AddError.
  KELVANE_CHECK(name != nullptr) << "not an options message";
  return pool->FindMessageTypeByName(name);
}

// The accessors below cover every field of the options messages; a field
// they do not know means the schema changed without them.
[[noreturn]] void NoAccessorFor(const FieldDescriptor* field) {
  KELVANE_LOG(FATAL) << "no accessor for option " << field->full_name();
  // Keeps the [[noreturn]] promise even where the compiler cannot tell that the fatal log
  // statement does not come back. Callers rely on it: HasOption ends with this call and has no
  // return after it.
  internal::port::Abort();
}

// The static casts are valid only if `field` belongs to the type of `options`.
// ParseOptionAssignment ensures this by looking the field up in the descriptor that OptionsType
// returns for the same object.
bool HasOption(const Message& options, const FieldDescriptor* field) {
  const std::string& type = field->containing_type()->name();
  const int number = field->number();
  if (type == "FileOptions") {
    const FileOptions& file = static_cast<const FileOptions&>(options);
    switch (number) {
      case 1:
        return file.has_java_package();
      case 8:
        return file.has_java_outer_classname();
      case 9:
        return file.has_optimize_for();
      case 10:
        return file.has_java_multiple_files();
    }
  } else if (type == "MessageOptions") {
    if (number == 1) {
      return static_cast<const MessageOptions&>(options)
          .has_message_set_wire_format();
    }
  } else if (type == "FieldOptions") {
    const FieldOptions& field_options =
        static_cast<const FieldOptions&>(options);
    switch (number) {
      case 1:
        return field_options.has_ctype();
      case 9:
        return field_options.has_experimental_map_key();
    }
  }
  // Reached by an unknown type name and also by a known one with an unlisted number, since the
  // switches have no default and simply fall out to here.
  NoAccessorFor(field);
}

// Stores `value` in the options field; one overload per C++ type an
// options field has.
void SetOption(Message* options, const FieldDescriptor* field,
               const std::string& value) {
  const std::string& type = field->containing_type()->name();
  const int number = field->number();
  if (type == "FileOptions" && number == 1) {
    static_cast<FileOptions*>(options)->set_java_package(value);
  } else if (type == "FileOptions" && number == 8) {
    static_cast<FileOptions*>(options)->set_java_outer_classname(value);
  } else if (type == "FieldOptions" && number == 9) {
    static_cast<FieldOptions*>(options)->set_experimental_map_key(value);
  } else {
    NoAccessorFor(field);
  }
}

// Pass a std::string and not a string literal when the text overload is meant: a const char*
// converts to bool by a standard conversion, which overload resolution prefers, so it would land
// here.
void SetOption(Message* options, const FieldDescriptor* field, bool value) {
  const std::string& type = field->containing_type()->name();
  const int number = field->number();
  if (type == "FileOptions" && number == 10) {
    static_cast<FileOptions*>(options)->set_java_multiple_files(value);
  } else if (type == "MessageOptions" && number == 1) {
    static_cast<MessageOptions*>(options)->set_message_set_wire_format(value);
  } else {
    NoAccessorFor(field);
  }
}

// Takes the value's descriptor and stores its number as the generated enum type.
// ParseOptionAssignment finds that descriptor by name in the field's own enum type, so the number
// is one the enum declares.
void SetOption(Message* options, const FieldDescriptor* field,
               const EnumValueDescriptor* value) {
  const std::string& type = field->containing_type()->name();
  const int number = field->number();
  if (type == "FileOptions" && number == 9) {
    static_cast<FileOptions*>(options)->set_optimize_for(
        static_cast<FileOptions_OptimizeMode>(value->number()));
  } else if (type == "FieldOptions" && number == 1) {
    static_cast<FieldOptions*>(options)->set_ctype(
        static_cast<FieldOptions_CType>(value->number()));
  } else {
    NoAccessorFor(field);
  }
}

}  // namespace

// ===================================================================

Parser::Parser()
    : input_(nullptr),
      error_collector_(nullptr),
      source_location_table_(nullptr),
      had_errors_(false),
      require_syntax_identifier_(false) {}

Parser::~Parser() {}

// -------------------------------------------------------------------
// Token helpers.

bool Parser::LookingAt(const char* text) {
  // Compares the text alone, not the token type, and needs an exact match, so "optional" is not
  // mistaken for "option". Keywords are not reserved: ConsumeIdentifier checks only the token
  // type, so a field may be called "message".
  return input_->current().text == text;
}

bool Parser::LookingAtType(io::Tokenizer::TokenType token_type) {
  return input_->current().type == token_type;
}

bool Parser::AtEnd() { return LookingAtType(io::Tokenizer::TOKEN_END); }

// Advances only on a match. On a mismatch it reports nothing and leaves the token in place, which
// lets callers try one alternative after another.
bool Parser::TryConsume(const char* text) {
  if (LookingAt(text)) {
    input_->Next();
    return true;
  }
  return false;
}

// On a mismatch the unexpected token stays current. The error therefore points at it, and
// SkipStatement starts from it.
bool Parser::Consume(const char* text, const char* error) {
  if (TryConsume(text)) return true;
  AddError(error);
  return false;
}

bool Parser::Consume(const char* text) {
  if (TryConsume(text)) return true;
  AddError("Expected \"" + std::string(text) + "\".");
  return false;
}

bool Parser::ConsumeIdentifier(std::string* output, const char* error) {
  if (LookingAtType(io::Tokenizer::TOKEN_IDENTIFIER)) {
    *output = input_->current().text;
    input_->Next();
    return true;
  }
  AddError(error);
  return false;
}

// Accepts 0 to 2147483647, so the cast to int cannot overflow. A minus sign is a separate token
// that the caller has to consume first. `output` is left unset when this returns false.
bool Parser::ConsumeInteger(int* output, const char* error) {
  uint64 value;
  if (!ConsumeInteger64(kInt32Max, &value, error)) return false;
  *output = static_cast<int>(value);
  return true;
}

bool Parser::ConsumeInteger64(uint64 max_value, uint64* output,
                              const char* error) {
  if (!LookingAtType(io::Tokenizer::TOKEN_INTEGER)) {
    AddError(error);
    return false;
  }
  // A number that is too large is still a well-formed token, so the error is recorded, 0 is stored
  // and the call succeeds. The rest of the statement then parses normally instead of being
  // skipped; only a token of the wrong type returns false.
  if (!io::Tokenizer::ParseInteger(input_->current().text, max_value, output)) {
    AddError("Integer out of range.");
    *output = 0;
  }
  input_->Next();
  return true;
}

bool Parser::ConsumeNumber(double* output, const char* error) {
  if (LookingAtType(io::Tokenizer::TOKEN_FLOAT)) {
    *output = io::Tokenizer::ParseFloat(input_->current().text);
    input_->Next();
    return true;
  }
  // A floating-point default may be written without a decimal point, as in "default = 1". Integers
  // above 2^53 can lose precision in the conversion: 9007199254740993 becomes 9007199254740992.
  if (LookingAtType(io::Tokenizer::TOKEN_INTEGER)) {
    uint64 value;
    if (!io::Tokenizer::ParseInteger(input_->current().text, kUInt64Max,
                                     &value)) {
      AddError("Integer out of range.");
      value = 0;
    }
    *output = static_cast<double>(value);
    input_->Next();
    return true;
  }
  AddError(error);
  return false;
}

bool Parser::ConsumeString(std::string* output, const char* error) {
  if (LookingAtType(io::Tokenizer::TOKEN_STRING)) {
    io::Tokenizer::ParseString(input_->current().text, output);
    input_->Next();
    return true;
  }
  AddError(error);
  return false;
}

// The negative range reaches one further than the positive one, as in two's complement. With a
// max_value of 2147483647, "-2147483648" is accepted with magnitude 2147483648, while "2147483648"
// without the sign is out of range. The sign is returned separately because that magnitude has no
// positive int32 form.
bool Parser::ConsumeSignedInteger(uint64 max_value, bool* negative,
                                  uint64* magnitude) {
  *negative = TryConsume("-");
  return ConsumeInteger64(*negative ? max_value + 1 : max_value, magnitude,
                          "Expected integer.");
}

// -------------------------------------------------------------------

void Parser::AddError(int line, int column, const std::string& error) {
  if (error_collector_ != nullptr) {
    error_collector_->AddError(line, column, error);
  }
  // Set even when there is no collector, so Parse still returns false for a bad file whose errors
  // nobody listens to.
  had_errors_ = true;
}

// Reports at the current token, so input_ must be set, which holds only while Parse runs. Code
// that has already moved past the offending token has to save its position and use the overload
// above.
void Parser::AddError(const std::string& error) {
  AddError(input_->current().line, input_->current().column, error);
}

void Parser::RecordLocation(const Message* descriptor, ErrorLocation location,
                            int line, int column) {
  // Recording is optional: without a table the parse gives the same descriptors and errors.
  if (source_location_table_ != nullptr) {
    source_location_table_->Add(descriptor, location, line, column);
  }
}

// Uses the position of the token about to be read, so call it before consuming the element it
// describes.
void Parser::RecordLocation(const Message* descriptor, ErrorLocation location) {
  RecordLocation(descriptor, location, input_->current().line,
                 input_->current().column);
}

// -------------------------------------------------------------------

void Parser::SkipStatement() {
  // Error recovery: stops after a ";", after a complete "{...}" block, or in front of a "}" it did
  // not open. For the rest of "foo = ; }" it stops after the ";". For "foo }" it leaves the "}" in
  // place so that the enclosing block loop can close itself.
  while (!AtEnd()) {
    if (LookingAtType(io::Tokenizer::TOKEN_SYMBOL)) {
      if (TryConsume(";")) return;
      if (TryConsume("{")) {
        SkipRestOfBlock();
        return;
      }
      if (LookingAt("}")) return;
    }
    input_->Next();
  }
}

// Counts the open blocks instead of recursing, so that neither deep nesting
// nor the tokens after an inner block's "}" can carry the skip past the end
// of the block it started in.
void Parser::SkipRestOfBlock() {
  // The caller has already consumed the opening "{", hence the count of 1. For the remaining
  // tokens "a { b } c }" the count goes 1, 2, 1, 0 and the skip ends after the last brace. At end
  // of input it returns quietly and leaves the missing brace to the enclosing loop.
  int open_blocks = 1;
  while (!AtEnd()) {
    if (LookingAtType(io::Tokenizer::TOKEN_SYMBOL)) {
      if (TryConsume("}")) {
        if (--open_blocks == 0) return;
        continue;
      }
      if (TryConsume("{")) {
        ++open_blocks;
        continue;
      }
    }
    input_->Next();
  }
}

// ===================================================================

bool Parser::Parse(io::Tokenizer* input, FileDescriptorDrune* file) {
  // The tokenizer is borrowed for this call only. Resetting the error flag and the syntax
  // identifier here lets one Parser be used for several files in a row.
  input_ = input;
  had_errors_ = false;
  syntax_identifier_.clear();

  // A fresh tokenizer stands on a start marker in front of the first token. The check also allows
  // a tokenizer that has already been advanced.
  if (LookingAtType(io::Tokenizer::TOKEN_START)) input_->Next();

  // When the identifier is optional, a file without one is treated as "drune2". When it is
  // required, ParseSyntaxIdentifier runs whatever the first token is and reports its absence. A
  // failure here ends the parse before `file` has been touched.
  if (require_syntax_identifier_ || LookingAt("syntax")) {
    if (!ParseSyntaxIdentifier()) {
      input_ = nullptr;
      return false;
    }
  } else {
    syntax_identifier_ = "drune2";
  }

  while (!AtEnd()) {
    if (!ParseTopLevelStatement(file)) {
      SkipStatement();
      // SkipStatement does not consume a "}", and at the top level no enclosing block will.
      // Without this step the loop would meet the same token forever.
      if (LookingAt("}")) {
        AddError("Unmatched \"}\".");
        input_->Next();
      }
    }
  }

  input_ = nullptr;
  return !had_errors_;
}

bool Parser::ParseSyntaxIdentifier() {
  if (!Consume("syntax", "File must begin with 'syntax = \"drune2\";'.")) {
    return false;
  }
  if (!Consume("=")) return false;
  // Saved before the string is consumed, so that the error below points at the identifier and not
  // at the token after the ";".
  const int line = input_->current().line;
  const int column = input_->current().column;
  std::string syntax;
  if (!ConsumeString(&syntax, "Expected syntax identifier.")) return false;
  if (!Consume(";")) return false;

  // Stored before the check, so after a rejected file the member holds the text that was found.
  syntax_identifier_ = syntax;
  if (syntax != "drune2") {
    AddError(line, column,
             "Unrecognized syntax identifier \"" + syntax +
                 "\".  This parser only recognizes \"drune2\".");
    return false;
  }
  return true;
}

// Each kind of definition is added to the file before it is parsed, so one that fails half way
// stays in `file` with the parts read so far. Messages start at depth 0, and so do the groups
// inside a top-level extend.
bool Parser::ParseTopLevelStatement(FileDescriptorDrune* file) {
  if (TryConsume(";")) return true;
  if (LookingAt("message")) {
    return ParseMessageDefinition(file->add_message_type(), 0);
  }
  if (LookingAt("enum")) return ParseEnumDefinition(file->add_enum_type());
  if (LookingAt("service")) return ParseServiceDefinition(file->add_service());
  if (LookingAt("extend")) {
    return ParseExtend(file->mutable_extension(), file->mutable_message_type(),
                       0);
  }
  if (LookingAt("import")) return ParseImport(file);
  if (LookingAt("package")) return ParsePackage(file);
  if (LookingAt("option")) return ParseOption(file->mutable_options());
  AddError("Expected top-level statement (e.g. \"message\").");
  return false;
}

bool Parser::ParseImport(FileDescriptorDrune* file) {
  if (source_location_table_ != nullptr) {
    // Runs before add_dependency, so the current size is the index the new import is about to get:
    // 0 for the first, 1 for the second. Swapping the two steps would shift every recorded index
    // by one.
    source_location_table_->AddImport(file, file->dependency_size(),
                                      input_->current().line,
                                      input_->current().column);
  }
  if (!Consume("import")) return false;
  std::string* import_filename = file->add_dependency();
  if (!ConsumeString(import_filename,
                     "Expected a string naming the file to import.")) {
    return false;
  }
  return Consume(";");
}

bool Parser::ParsePackage(FileDescriptorDrune* file) {
  if (file->has_package()) AddError("Multiple package definitions.");
  if (!Consume("package")) return false;
  RecordLocation(file, ErrorCollector::LOCATION_NAME);
  // Joins the tokens back into one dotted name: "foo", ".", "bar" gives "foo.bar". An identifier
  // has to follow each dot, so "foo." is an error.
  while (true) {
    std::string identifier;
    if (!ConsumeIdentifier(&identifier, "Expected identifier.")) return false;
    file->mutable_package()->append(identifier);
    if (!TryConsume(".")) break;
    file->mutable_package()->append(".");
  }
  return Consume(";");
}

// Handles the statement form, "option name = value;". ParseFieldOptions calls
// ParseOptionAssignment directly, because inside brackets there is neither a keyword nor a ";" per
// option.
bool Parser::ParseOption(Message* options) {
  if (!Consume("option")) return false;
  if (!ParseOptionAssignment(options)) return false;
  return Consume(";");
}

bool Parser::ParseOptionAssignment(Message* options) {
  // Errors about the option itself are found after its name has been consumed, so the position is
  // kept to let them point at the name.
  const int name_line = input_->current().line;
  const int name_column = input_->current().column;
  std::string name;
  if (!ConsumeIdentifier(&name, "Expected option name.")) return false;

  const FieldDescriptor* field = OptionsType(*options)->FindFieldByName(name);
  if (field == nullptr) {
    AddError(name_line, name_column, "Unknown option: " + name);
    return false;
  }
  // This test has to come before HasOption, which ends the process for a field it has no accessor
  // for. Repeated fields are turned away here as an ordinary parse error.
  if (field->is_repeated()) {
    AddError(name_line, name_column, "Not implemented: repeated options.");
    return false;
  }
  if (HasOption(*options, field)) {
    AddError(name_line, name_column,
             "Option \"" + name + "\" was already set.");
    return false;
  }

  if (LookingAt(".")) {
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
      AddError("Option \"" + name + "\" is an atomic type, not a message.");
      return false;
    }
    // No options message has a message-typed field, so there is no
    // sub-message to descend into.
    NoAccessorFor(field);
  }

  if (!Consume("=")) return false;

  // Calls the lambda with a traits object for the field's C++ type, so the body is compiled once
  // per type. The `if constexpr` branches discard code that would not compile for the others, and
  // `value` gets the type that selects the matching SetOption overload.
  return internal::VisitCppType(field->cpp_type(), [&](auto traits) -> bool {
    using Traits = decltype(traits);
    constexpr FieldDescriptor::CppType kCppType = Traits::kCppType;
    if constexpr (kCppType == FieldDescriptor::CPPTYPE_MESSAGE) {
      AddError("\"" + name +
               "\" is a message.  To set fields within it, use syntax like \"" +
               name + ".foo = value\".");
      return false;
    } else if constexpr (Traits::kIsNumber) {
      // No options message has a numeric field.
      NoAccessorFor(field);
    } else {
      // Value-initialized, so a bool starts out false. That is why the "false" branch below only
      // has to consume the token.
      typename Traits::Type value{};
      if constexpr (kCppType == FieldDescriptor::CPPTYPE_BOOL) {
        if (TryConsume("true")) {
          value = true;
        } else if (!TryConsume("false")) {
          AddError("Expected \"true\" or \"false\".");
          return false;
        }
      } else if constexpr (kCppType == FieldDescriptor::CPPTYPE_ENUM) {
        // The name is looked up after it has been consumed, so its position is saved for the error
        // about an unknown value.
        const int value_line = input_->current().line;
        const int value_column = input_->current().column;
        std::string value_name;
        if (!ConsumeIdentifier(&value_name, "Expected enum value.")) {
          return false;
        }
        value = field->enum_type()->FindValueByName(value_name);
        if (value == nullptr) {
          AddError(value_line, value_column,
                   "Enum type \"" + field->enum_type()->full_name() +
                       "\" has no value named \"" + value_name + "\".");
          return false;
        }
      } else {
        if (!ConsumeString(&value, "Expected string.")) return false;
      }
      SetOption(options, field, value);
      return true;
    }
  });
}

// -------------------------------------------------------------------
// Messages.

bool Parser::ParseMessageDefinition(DescriptorDrune* message, int depth) {
  if (!Consume("message")) return false;
  RecordLocation(message, ErrorCollector::LOCATION_NAME);
  std::string name;
  if (!ConsumeIdentifier(&name, "Expected message name.")) return false;
  message->set_name(name);
  return ParseMessageBlock(message, depth);
}

bool Parser::ParseMessageBlock(DescriptorDrune* message, int depth) {
  // Depth counts the enclosing message levels. A top-level message arrives with 0 and its direct
  // children with 1, so depths 0 to 63 pass and the 65th level is refused. The "{" is still unread
  // at that point, so the caller's SkipStatement drops the whole block without recursing.
  if (depth >= kMaxMessageNesting) {
    AddError("Messages are nested too deeply (more than " +
             SimpleItoa(kMaxMessageNesting) + " levels).");
    return false;
  }
  if (!Consume("{")) return false;
  // Each pass makes progress: a failed statement is skipped, and if the skip stops at "}" the loop
  // condition consumes it. Once the "{" has been read, false is returned only at end of input.
  while (!TryConsume("}")) {
    if (AtEnd()) {
      AddError("Reached end of input in message definition (missing '}').");
      return false;
    }
    if (!ParseMessageStatement(message, depth + 1)) SkipStatement();
  }
  return true;
}

bool Parser::ParseMessageStatement(DescriptorDrune* message, int depth) {
  if (TryConsume(";")) return true;
  if (LookingAt("message")) {
    return ParseMessageDefinition(message->add_nested_type(), depth);
  }
  if (LookingAt("enum")) return ParseEnumDefinition(message->add_enum_type());
  if (LookingAt("extensions")) return ParseExtensions(message);
  if (LookingAt("extend")) {
    return ParseExtend(message->mutable_extension(),
                       message->mutable_nested_type(), depth);
  }
  if (LookingAt("option")) return ParseOption(message->mutable_options());
  // Anything that is not one of the keywords above is taken as a field. Its entry is added first,
  // so an unrecognizable statement also leaves a field behind, along with its errors.
  return ParseMessageField(message->add_field(), message->mutable_nested_type(),
                           depth);
}

// Shared by message bodies and extend blocks. `messages` is the list that receives the message
// type a group declares: the enclosing message's nested types, or the file's messages for a
// top-level extend.
bool Parser::ParseMessageField(FieldDescriptorDrune* field,
                               RepeatedPtrField<DescriptorDrune>* messages,
                               int depth) {
  FieldDescriptorDrune::Label label;
  // The result is not tested because ParseLabel returns true in every case. A missing label is
  // reported and read as optional without consuming a token, so "int32 foo = 1;" gives one error
  // and the field is still parsed.
  ParseLabel(&label);
  field->set_label(label);

  RecordLocation(field, ErrorCollector::LOCATION_TYPE);
  FieldDescriptorDrune::Type type = FieldDescriptorDrune::TYPE_DOUBLE;
  std::string type_name;
  if (!ParseType(&type, &type_name)) return false;
  // An empty name means ParseType found a built-in type and set `type`. Otherwise `type` still
  // holds its initial value and must not be used. The field's type stays unset then, because the
  // parser cannot tell a message from an enum by name.
  if (type_name.empty()) {
    field->set_type(type);
  } else {
    field->set_type_name(type_name);
  }

  // Kept for the group case below, where the group's descriptor is created only after the name,
  // number and options have been read.
  const int name_line = input_->current().line;
  const int name_column = input_->current().column;
  RecordLocation(field, ErrorCollector::LOCATION_NAME);
  std::string name;
  if (!ConsumeIdentifier(&name, "Expected field name.")) return false;
  field->set_name(name);
  if (!Consume("=", "Missing field number.")) return false;

  RecordLocation(field, ErrorCollector::LOCATION_NUMBER);
  int number;
  if (!ConsumeInteger(&number, "Expected field number.")) return false;
  field->set_number(number);

  // Has to come after the type is stored, since ParseDefaultAssignment reads it to decide which
  // literal to expect. For a group the options stand between the number and the body.
  if (!ParseFieldOptions(field)) return false;

  // A group declares a field and a message type at once. "optional group Foo = 1 { ... }" adds a
  // message named "Foo" to `messages` and makes this a field named "foo" with type name "Foo".
  if (type_name.empty() && type == FieldDescriptorDrune::TYPE_GROUP) {
    DescriptorDrune* group = messages->Add();
    group->set_name(name);
    RecordLocation(group, ErrorCollector::LOCATION_NAME, name_line,
                   name_column);
    // A consumed identifier has at least one character, so name[0] exists. The error does not stop
    // the parse, and the body is still read.
    if (name[0] < 'A' || name[0] > 'Z') {
      AddError(name_line, name_column,
               "Group names must start with a capital letter.");
    }
    // Lowercases the field's own copy of the name, ASCII letters only. `name` keeps its capitals
    // for the type name set below.
    std::string* field_name = field->mutable_name();
    for (char& c : *field_name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    field->set_type_name(name);

    // Gives a clearer message than the plain "Expected" error that ParseMessageBlock would report
    // for a missing brace.
    if (!LookingAt("{")) {
      AddError("Missing group body.");
      return false;
    }
    return ParseMessageBlock(group, depth);
  }
  return Consume(";");
}

bool Parser::ParseLabel(FieldDescriptorDrune::Label* label) {
  if (TryConsume("optional")) {
    *label = FieldDescriptorDrune::LABEL_OPTIONAL;
  } else if (TryConsume("repeated")) {
    *label = FieldDescriptorDrune::LABEL_REPEATED;
  } else if (TryConsume("required")) {
    *label = FieldDescriptorDrune::LABEL_REQUIRED;
  } else {
    AddError("Expected \"required\", \"optional\", or \"repeated\".");
    *label = FieldDescriptorDrune::LABEL_OPTIONAL;
  }
  return true;
}

// Leaves `type_name` untouched for a built-in type, so the caller has to pass it in empty to tell
// the two outcomes apart.
bool Parser::ParseType(FieldDescriptorDrune::Type* type,
                       std::string* type_name) {
  const auto& types = BuiltInTypes();
  auto found = types.find(input_->current().text);
  if (found != types.end()) {
    *type = found->second;
    input_->Next();
    return true;
  }
  return ParseUserDefinedType(type_name);
}

bool Parser::ParseUserDefinedType(std::string* type_name) {
  type_name->clear();

  // Only the first token is checked. A name that starts with "." gets past the table, so ".bytes"
  // is read as a user-defined type.
  const auto& types = BuiltInTypes();
  if (types.find(input_->current().text) != types.end()) {
    // A built-in type where a message type is required: the pool rejects
    // the name later, so keep it and carry on.
    AddError("Expected message type.");
    *type_name = input_->current().text;
    input_->Next();
    return true;
  }

  // A leading dot is kept as part of the text, so ".foo.Bar" is stored exactly like that and
  // "foo.Bar" without the dot. Spaces between the parts disappear, since only tokens are joined.
  if (TryConsume(".")) type_name->append(".");
  std::string identifier;
  if (!ConsumeIdentifier(&identifier, "Expected type name.")) return false;
  type_name->append(identifier);
  while (TryConsume(".")) {
    type_name->append(".");
    if (!ConsumeIdentifier(&identifier, "Expected identifier.")) return false;
    type_name->append(identifier);
  }
  return true;
}

// The bracketed list is optional, and its absence counts as success. An empty "[]" is an error,
// because the loop expects at least one option name before it looks for a comma.
bool Parser::ParseFieldOptions(FieldDescriptorDrune* field) {
  if (!TryConsume("[")) return true;
  do {
    // "default" has its own path because its value is stored on the field descriptor itself and
    // not in its options message.
    if (LookingAt("default")) {
      if (!ParseDefaultAssignment(field)) return false;
    } else {
      if (!ParseOptionAssignment(field->mutable_options())) return false;
    }
  } while (TryConsume(","));
  return Consume("]");
}

bool Parser::ParseDefaultAssignment(FieldDescriptorDrune* field) {
  // A repeated default is reported, then the old value is cleared so that the new one is parsed
  // into an empty string.
  if (field->has_default_value()) {
    AddError("Already set option \"default\".");
    field->clear_default_value();
  }
  if (!Consume("default")) return false;
  if (!Consume("=")) return false;

  RecordLocation(field, ErrorCollector::LOCATION_DEFAULT_VALUE);
  std::string* default_value = field->mutable_default_value();

  // Relies on ParseMessageField having set the type for built-in types only; the text is not
  // checked against any enum here.
  if (!field->has_type()) {
    // A user-defined type, which can only be an enum to have a default.
    return ConsumeIdentifier(default_value, "Expected identifier.");
  }

  uint64 max_value = kUInt64Max;
  switch (field->type()) {
    case FieldDescriptorDrune::TYPE_INT32:
    case FieldDescriptorDrune::TYPE_SINT32:
    case FieldDescriptorDrune::TYPE_SFIXED32:
    case FieldDescriptorDrune::TYPE_INT64:
    case FieldDescriptorDrune::TYPE_SINT64:
    case FieldDescriptorDrune::TYPE_SFIXED64: {
      // Defaults are stored as text, so the sign and the magnitude are written out separately: -5
      // becomes "-" followed by "5". This also covers the lowest value, for which negating a
      // positive number would overflow.
      const bool is_32_bit =
          field->type() == FieldDescriptorDrune::TYPE_INT32 ||
          field->type() == FieldDescriptorDrune::TYPE_SINT32 ||
          field->type() == FieldDescriptorDrune::TYPE_SFIXED32;
      max_value = is_32_bit ? kInt32Max : kInt64Max;
      bool negative;
      uint64 magnitude;
      if (!ConsumeSignedInteger(max_value, &negative, &magnitude)) {
        return false;
      }
      *default_value = negative ? "-" : "";
      default_value->append(
          SimpleItoa(static_cast<unsigned long long>(magnitude)));
      return true;
    }

    case FieldDescriptorDrune::TYPE_UINT32:
    case FieldDescriptorDrune::TYPE_FIXED32:
    case FieldDescriptorDrune::TYPE_UINT64:
    case FieldDescriptorDrune::TYPE_FIXED64: {
      if (field->type() == FieldDescriptorDrune::TYPE_UINT32 ||
          field->type() == FieldDescriptorDrune::TYPE_FIXED32) {
        max_value = kUInt32Max;
      }
      // Consuming the sign before reporting it lets the number after it parse normally, so "-5" on
      // a uint32 field gives one error and not two.
      if (TryConsume("-")) {
        AddError("Unsigned field can't have negative default value.");
      }
      uint64 value;
      if (!ConsumeInteger64(max_value, &value, "Expected integer.")) {
        return false;
      }
      *default_value = SimpleItoa(static_cast<unsigned long long>(value));
      return true;
    }

    case FieldDescriptorDrune::TYPE_FLOAT:
    case FieldDescriptorDrune::TYPE_DOUBLE: {
      *default_value = TryConsume("-") ? "-" : "";
      double value;
      if (!ConsumeNumber(&value, "Expected number.")) return false;
      // Prints the parsed value again instead of copying the source text, so different spellings
      // of one number, such as "1.50" and "1.5", give the same default.
      default_value->append(SimpleDtoa(value));
      return true;
    }

    case FieldDescriptorDrune::TYPE_BOOL:
      if (TryConsume("true")) {
        *default_value = "true";
      } else if (TryConsume("false")) {
        *default_value = "false";
      } else {
        AddError("Expected \"true\" or \"false\".");
        return false;
      }
      return true;

    case FieldDescriptorDrune::TYPE_STRING:
      return ConsumeString(default_value, "Expected string.");

    case FieldDescriptorDrune::TYPE_BYTES: {
      std::string bytes;
      // Bytes need not be printable, so the decoded value is escaped again before it is stored as
      // text. String defaults above are stored in decoded form.
      if (!ConsumeString(&bytes, "Expected string.")) return false;
      *default_value = CEscape(bytes);
      return true;
    }

    case FieldDescriptorDrune::TYPE_ENUM:
      return ConsumeIdentifier(default_value, "Expected identifier.");

    case FieldDescriptorDrune::TYPE_MESSAGE:
    case FieldDescriptorDrune::TYPE_GROUP:
      AddError("Messages can't have default values.");
      return false;
  }
  // Reached only if the type holds a value outside the cases above; each case returns by itself.
  return false;
}

bool Parser::ParseExtensions(DescriptorDrune* message) {
  if (!Consume("extensions")) return false;
  // Each comma-separated item becomes a range of its own: "extensions 100 to 199, 500;" gives
  // start 100 with end 200, then start 500 with end 501.
  do {
    DescriptorDrune_ExtensionRange* range = message->add_extension_range();
    RecordLocation(range, ErrorCollector::LOCATION_NUMBER);

    int start;
    if (!ConsumeInteger(&start, "Expected field number range.")) return false;
    // A single number is a range of one, so the end equals the start unless "to" follows.
    int end = start;
    if (TryConsume("to")) {
      if (TryConsume("max")) {
        end = FieldDescriptor::kMaxNumber;
      } else if (!ConsumeInteger(&end, "Expected integer.")) {
        return false;
      }
    }
    range->set_start(start);
    // The stored end is exclusive. An end of 2^31 - 1 wraps to the most
    // negative number, which the pool then rejects as an empty range.
    range->set_end(static_cast<int32>(static_cast<uint32>(end) + 1u));
  } while (TryConsume(","));
  return Consume(";");
}

bool Parser::ParseExtend(RepeatedPtrField<FieldDescriptorDrune>* extensions,
                         RepeatedPtrField<DescriptorDrune>* messages,
                         int depth) {
  if (!Consume("extend")) return false;

  // The extendee is parsed straight into the first field, before it is known whether the block
  // holds any fields. `first` is read again after later Add() calls, so this depends on elements
  // keeping their address as the list grows.
  FieldDescriptorDrune* first = extensions->Add();
  RecordLocation(first, ErrorCollector::LOCATION_EXTENDEE);
  if (!ParseUserDefinedType(first->mutable_extendee())) return false;
  if (!Consume("{")) return false;

  bool is_first = true;
  // The body runs before "}" is tested, so a block needs at least one field. For "extend Foo {}"
  // the field parse fails at the brace and reports errors, SkipStatement stops there, and the loop
  // condition then consumes it.
  do {
    if (AtEnd()) {
      AddError("Reached end of input in extend definition (missing '}').");
      return false;
    }
    FieldDescriptorDrune* field = first;
    if (is_first) {
      is_first = false;
    } else {
      field = extensions->Add();
      // Each field carries its own extendee, so the name written once at the head of the block is
      // copied to the second and later fields.
      field->set_extendee(first->extendee());
    }
    if (!ParseMessageField(field, messages, depth)) SkipStatement();
  } while (!TryConsume("}"));
  return true;
}

// -------------------------------------------------------------------
// Enums.

bool Parser::ParseEnumDefinition(EnumDescriptorDrune* enum_type) {
  if (!Consume("enum")) return false;
  RecordLocation(enum_type, ErrorCollector::LOCATION_NAME);
  std::string name;
  if (!ConsumeIdentifier(&name, "Expected enum name.")) return false;
  enum_type->set_name(name);
  return ParseEnumBlock(enum_type);
}

bool Parser::ParseEnumBlock(EnumDescriptorDrune* enum_type) {
  if (!Consume("{")) return false;
  while (!TryConsume("}")) {
    if (AtEnd()) {
      AddError("Reached end of input in enum definition (missing '}').");
      return false;
    }
    // A bad constant costs only its own statement: the skip ends after the ";" or before the "}"
    // that closes this enum.
    if (!ParseEnumStatement(enum_type)) SkipStatement();
  }
  return true;
}

bool Parser::ParseEnumStatement(EnumDescriptorDrune* enum_type) {
  if (TryConsume(";")) return true;
  if (LookingAt("option")) return ParseOption(enum_type->mutable_options());
  // No keyword introduces a constant, so anything that is neither ";" nor "option" is read as one.
  return ParseEnumConstant(enum_type->add_value());
}

bool Parser::ParseEnumConstant(EnumValueDescriptorDrune* enum_value) {
  RecordLocation(enum_value, ErrorCollector::LOCATION_NAME);
  std::string name;
  if (!ConsumeIdentifier(&name, "Expected enum constant name.")) return false;
  enum_value->set_name(name);
  if (!Consume("=", "Missing numeric value for enum constant.")) return false;

  // ConsumeInteger reads only unsigned tokens, so the sign is taken first: for "FOO = -5;" it
  // returns 5 and -5 is stored. Negating cannot overflow, since the value read lies between 0 and
  // 2147483647.
  const bool negative = TryConsume("-");
  int number;
  if (!ConsumeInteger(&number, "Expected integer.")) return false;
  enum_value->set_number(negative ? -number : number);
  return Consume(";");
}

// -------------------------------------------------------------------
// Services.

bool Parser::ParseServiceDefinition(ServiceDescriptorDrune* service) {
  if (!Consume("service")) return false;
  RecordLocation(service, ErrorCollector::LOCATION_NAME);
  std::string name;
  if (!ConsumeIdentifier(&name, "Expected service name.")) return false;
  service->set_name(name);
  return ParseServiceBlock(service);
}

bool Parser::ParseServiceBlock(ServiceDescriptorDrune* service) {
  if (!Consume("{")) return false;
  while (!TryConsume("}")) {
    if (AtEnd()) {
      AddError("Reached end of input in service definition (missing '}').");
      return false;
    }
    if (!ParseServiceStatement(service)) SkipStatement();
  }
  return true;
}

bool Parser::ParseServiceStatement(ServiceDescriptorDrune* service) {
  if (TryConsume(";")) return true;
  if (LookingAt("option")) return ParseOption(service->mutable_options());
  // The method is added before the "rpc" keyword is checked, so an unknown statement also leaves
  // an empty method in the service.
  return ParseServiceMethod(service->add_method());
}

bool Parser::ParseServiceMethod(MethodDescriptorDrune* method) {
  if (!Consume("rpc")) return false;
  RecordLocation(method, ErrorCollector::LOCATION_NAME);
  std::string name;
  if (!ConsumeIdentifier(&name, "Expected method name.")) return false;
  method->set_name(name);

  // Both types go through ParseUserDefinedType, so a built-in name such as "int32" is reported
  // here but kept, and the rest of the method is still parsed.
  if (!Consume("(")) return false;
  RecordLocation(method, ErrorCollector::LOCATION_INPUT_TYPE);
  if (!ParseUserDefinedType(method->mutable_input_type())) return false;
  if (!Consume(")")) return false;

  if (!Consume("returns")) return false;
  if (!Consume("(")) return false;
  RecordLocation(method, ErrorCollector::LOCATION_OUTPUT_TYPE);
  if (!ParseUserDefinedType(method->mutable_output_type())) return false;
  if (!Consume(")")) return false;

  // A method ends either with ";" or with a block of options. After the block no ";" is needed,
  // and if one is there ParseServiceStatement accepts it as an empty statement.
  if (!TryConsume("{")) return Consume(";");
  while (!TryConsume("}")) {
    if (AtEnd()) {
      AddError("Reached end of input in method options (missing '}').");
      return false;
    }
    if (TryConsume(";")) continue;
    // The order of the test matters: ParseOption is called only when the keyword is there, and a
    // false result from either half skips to the next statement.
    if (!LookingAt("option") || !ParseOption(method->mutable_options())) {
      SkipStatement();
    }
  }
  return true;
}

// ===================================================================

SourceLocationTable::SourceLocationTable() {}
SourceLocationTable::~SourceLocationTable() {}
// The map keys are descriptor addresses, so a copy refers to the same descriptors as the original
// and does not own them. Entries are meaningful only while those descriptors are alive and have
// not moved.
SourceLocationTable::SourceLocationTable(const SourceLocationTable& other)
    : location_map_(other.location_map_),
      import_location_map_(other.import_location_map_) {}
SourceLocationTable& SourceLocationTable::operator=(
    const SourceLocationTable& other) {
  location_map_ = other.location_map_;
  import_location_map_ = other.import_location_map_;
  return *this;
}

namespace {

// The position stored under `key`, or line -1 and column 0.
template <typename Map>
bool FindPosition(const Map& map, const typename Map::key_type& key, int* line,
                  int* column) {
  // Uses find and not operator[], so a lookup never inserts an entry and works on a const map.
  // Both outputs are written in either case, so callers may use them without testing the result.
  typename Map::const_iterator found = map.find(key);
  if (found == map.end()) {
    *line = -1;
    *column = 0;
    return false;
  }
  *line = found->second.first;
  *column = found->second.second;
  return true;
}

}  // namespace

// The pair of descriptor and location is the key because one descriptor can have several
// positions; a field records its type, name and number separately.
bool SourceLocationTable::Find(
    const Message* descriptor,
    DescriptorPool::ErrorCollector::ErrorLocation location, int* line,
    int* column) const {
  return FindPosition(location_map_, std::make_pair(descriptor, location), line,
                      column);
}

void SourceLocationTable::Add(
    const Message* descriptor,
    DescriptorPool::ErrorCollector::ErrorLocation location, int line,
    int column) {
  // Adding the same descriptor and location again replaces the earlier position, so the last one
  // recorded wins.
  location_map_[std::make_pair(descriptor, location)] =
      std::make_pair(line, column);
}

// Imports are plain strings without a descriptor of their own, so they are found by file and by
// index in its dependency list, the index that ParseImport records.
bool SourceLocationTable::FindImport(const FileDescriptorDrune* file, int index,
                                     int* line, int* column) const {
  return FindPosition(import_location_map_, std::make_pair(file, index), line,
                      column);
}

void SourceLocationTable::AddImport(const FileDescriptorDrune* file, int index,
                                    int line, int column) {
  import_location_map_[std::make_pair(file, index)] =
      std::make_pair(line, column);
}

// Empties both maps. Call it before the table is used again once the old descriptors are gone,
// because a new descriptor could get the address of an old one and appear to have its positions.
void SourceLocationTable::Clear() {
  location_map_.clear();
  import_location_map_.clear();
}

}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara
