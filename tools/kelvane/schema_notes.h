// Notes after schema errors. The parser's and the builder's error texts stay
// as they are; where the program can say more, it prints a "note:" line
// after the error, found by looking at the source around the error's
// position: the token found and the field for a bad default (and the range
// for one out of range), that a construct the schema language does not have
// is not supported, the directories searched for an import that is missing.
// And a --type that names no type is matched against the types' short names.
//
// Nothing here keeps state; single-threaded, like the program.

#ifndef ZENTARA_KELVANE_TOOLS_KELVANE_SCHEMA_NOTES_H_
#define ZENTARA_KELVANE_TOOLS_KELVANE_SCHEMA_NOTES_H_

#include <string>
#include <vector>

#include "zentara/kelvane/compiler/importer.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/io/tokenizer.h"

namespace zentara {
namespace kelvane {
namespace cli {

// Every token of `file`, opened through `tree`, in order; empty when it
// cannot be opened. Lexical errors are ignored (the parse reports them).
std::vector<io::Tokenizer::Token> TokensOf(compiler::SourceTree* tree,
                                           const std::string& file);

// NAME for the builder's error 'Import "NAME" was not found or had
// errors.'; empty for any other message.
std::string ImportNamedIn(const std::string& message);

// The note for the error `message` reported in `file` (opened through
// `tree`) at the zero-based `line` and `column` (a negative line: no
// position), for a load that looked up imports in `import_dirs`; empty when
// there is nothing to add. Without the "note: " prefix.
std::string NoteForSchemaError(compiler::SourceTree* tree,
                               const std::vector<std::string>& import_dirs,
                               const std::string& file, int line, int column,
                               const std::string& message);

// The note for a --type of `name` that names no type in `files` or what they
// import: the full names of the types whose name, or name with enclosing
// types, is `name`. Empty when none is.
std::string NoteForUnknownType(const std::vector<const FileDescriptor*>& files,
                               const std::string& name);

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_TOOLS_KELVANE_SCHEMA_NOTES_H_
