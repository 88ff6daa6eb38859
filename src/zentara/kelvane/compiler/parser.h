// Reads one schema-language file (".drune") into a FileDescriptorDrune,
// exactly as written: type references stay unresolved names, defaults stay
// text, and options are stored on the options messages. Only the syntax is
// checked here; names, numbers and types are checked when a DescriptorPool
// builds the result. Errors go to an io::ErrorCollector with zero-based line
// and column, and parsing recovers at the next statement. A
// SourceLocationTable can remember where each element and each import
// statement was declared, so that later errors from the pool can be placed in
// the source.

#ifndef ZENTARA_KELVANE_COMPILER_PARSER_H_
#define ZENTARA_KELVANE_COMPILER_PARSER_H_

#include <map>
#include <string>
#include <utility>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {
namespace compiler {

class SourceLocationTable;

// Parses schema files. One parser may parse several files in turn; it is not
// thread-safe. The error collector and the location table are borrowed and
// must outlive every Parse that uses them.
class KELVANE_EXPORT Parser {
 public:
  Parser();
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Reads tokens from `input` (created by the caller, which sets its comment
  // style) up to the end and adds what they declare to `file`. True when no
  // error was reported. On false `file` holds whatever was filled in,
  // including partly filled entries of failed statements.
  bool Parse(io::Tokenizer* input, FileDescriptorDrune* file);

  // Where errors go; null (the default) counts them without reporting.
  void RecordErrorsTo(io::ErrorCollector* error_collector) {
    error_collector_ = error_collector;
  }
  // Where declaration positions go; null (the default) records none.
  void RecordSourceLocationsTo(SourceLocationTable* location_table) {
    source_location_table_ = location_table;
  }
  // When set, a file that does not begin with the syntax statement fails.
  void SetRequireSyntaxIdentifier(bool value) {
    require_syntax_identifier_ = value;
  }
  // The identifier named by the last file's syntax statement, or "drune2"
  // when it had none.
  const std::string& GetSyntaxIndentifier() const { return syntax_identifier_; }

 private:
  typedef DescriptorPool::ErrorCollector::ErrorLocation ErrorLocation;

  // Token helpers, all on the current token. The Consume forms report an
  // error and return false when the token does not fit; on success the value
  // is stored and the token passed.
  bool LookingAt(const char* text);
  bool LookingAtType(io::Tokenizer::TokenType token_type);
  bool AtEnd();
  bool TryConsume(const char* text);
  bool Consume(const char* text, const char* error);
  bool Consume(const char* text);
  bool ConsumeIdentifier(std::string* output, const char* error);
  // An out-of-range integer reports "Integer out of range.", stores 0 and
  // still succeeds.
  bool ConsumeInteger(int* output, const char* error);
  bool ConsumeInteger64(uint64 max_value, uint64* output, const char* error);
  bool ConsumeNumber(double* output, const char* error);
  bool ConsumeString(std::string* output, const char* error);

  // Errors at a given position or at the current token; both mark the parse
  // as failed.
  void AddError(int line, int column, const std::string& error);
  void AddError(const std::string& error);

  // Declaration positions; without a table they do nothing.
  void RecordLocation(const Message* descriptor, ErrorLocation location,
                      int line, int column);
  void RecordLocation(const Message* descriptor, ErrorLocation location);

  // Error recovery: pass over the rest of the statement (up to and including
  // ';', or a whole block, or up to a '}' left for the caller), or over the
  // rest of a block whose '{' was consumed.
  void SkipStatement();
  void SkipRestOfBlock();

  // One operation per grammar rule; each returns false when the rule failed
  // and the caller has to recover. `depth` counts the enclosing message
  // bodies (groups included), which may nest at most 64 deep.
  bool ParseSyntaxIdentifier();
  bool ParseTopLevelStatement(FileDescriptorDrune* file);
  // Adds the import to `file`'s dependencies and records where its statement
  // begins.
  bool ParseImport(FileDescriptorDrune* file);
  bool ParsePackage(FileDescriptorDrune* file);
  // `options` is one of the seven options classes of the schema messages.
  bool ParseOption(Message* options);
  bool ParseOptionAssignment(Message* options);

  bool ParseMessageDefinition(DescriptorDrune* message, int depth);
  bool ParseMessageBlock(DescriptorDrune* message, int depth);
  bool ParseMessageStatement(DescriptorDrune* message, int depth);
  bool ParseMessageField(FieldDescriptorDrune* field,
                         RepeatedPtrField<DescriptorDrune>* messages,
                         int depth);
  bool ParseLabel(FieldDescriptorDrune::Label* label);
  bool ParseType(FieldDescriptorDrune::Type* type, std::string* type_name);
  bool ParseUserDefinedType(std::string* type_name);
  bool ParseFieldOptions(FieldDescriptorDrune* field);
  bool ParseDefaultAssignment(FieldDescriptorDrune* field);
  bool ParseExtensions(DescriptorDrune* message);
  bool ParseExtend(RepeatedPtrField<FieldDescriptorDrune>* extensions,
                   RepeatedPtrField<DescriptorDrune>* messages, int depth);

  bool ParseEnumDefinition(EnumDescriptorDrune* enum_type);
  bool ParseEnumBlock(EnumDescriptorDrune* enum_type);
  bool ParseEnumStatement(EnumDescriptorDrune* enum_type);
  bool ParseEnumConstant(EnumValueDescriptorDrune* enum_value);

  bool ParseServiceDefinition(ServiceDescriptorDrune* service);
  bool ParseServiceBlock(ServiceDescriptorDrune* service);
  bool ParseServiceStatement(ServiceDescriptorDrune* service);
  bool ParseServiceMethod(MethodDescriptorDrune* method);

  // A signed integer or number with an optional leading '-', shared by
  // defaults and option values; the magnitude may be one more than
  // `max_value` when negative.
  bool ConsumeSignedInteger(uint64 max_value, bool* negative,
                            uint64* magnitude);

  io::Tokenizer* input_;
  io::ErrorCollector* error_collector_;
  SourceLocationTable* source_location_table_;
  bool had_errors_;
  bool require_syntax_identifier_;
  std::string syntax_identifier_;
};

// Where elements of parsed files were declared: (schema message, part of it)
// to zero-based (line, column); and where each import statement of a file
// begins: (file message, index in its dependency list) to the position of its
// "import" keyword. Copyable.
class KELVANE_EXPORT SourceLocationTable {
 public:
  SourceLocationTable();
  ~SourceLocationTable();
  SourceLocationTable(const SourceLocationTable& other);
  SourceLocationTable& operator=(const SourceLocationTable& other);

  // True and the position if recorded; otherwise false with line -1 and
  // column 0.
  bool Find(const Message* descriptor,
            DescriptorPool::ErrorCollector::ErrorLocation location, int* line,
            int* column) const;
  // Inserts the position, or replaces the one already recorded.
  void Add(const Message* descriptor,
           DescriptorPool::ErrorCollector::ErrorLocation location, int line,
           int column);

  // The same for import statements: `index` is the import's position in
  // `file`'s dependency list.
  bool FindImport(const FileDescriptorDrune* file, int index, int* line,
                  int* column) const;
  void AddImport(const FileDescriptorDrune* file, int index, int line,
                 int column);

  // Removes every entry, of elements and of imports.
  void Clear();

 private:
  typedef std::map<
      std::pair<const Message*, DescriptorPool::ErrorCollector::ErrorLocation>,
      std::pair<int, int> >
      LocationMap;
  typedef std::map<std::pair<const FileDescriptorDrune*, int>,
                   std::pair<int, int> >
      ImportLocationMap;
  LocationMap location_map_;
  ImportLocationMap import_location_map_;
};

}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_COMPILER_PARSER_H_
