// Notes after schema errors. The parser's and the builder's error texts stay
// as they are; where the loader can say more, it adds a note to the problem,
// found by looking at the source around the error's position: the token
// found and the field for a bad default (and the range for one out of
// range), that a construct the schema language does not have is not
// supported, the directories searched for an import that is missing.
//
// Nothing here keeps state.

#ifndef ZENTARA_KELVANE_COMPILER_SCHEMA_NOTES_INTERNAL_H_
#define ZENTARA_KELVANE_COMPILER_SCHEMA_NOTES_INTERNAL_H_

#include <string>
#include <vector>

#include "zentara/kelvane/compiler/importer.h"
#include "zentara/kelvane/io/tokenizer.h"

namespace zentara {
namespace kelvane {
namespace compiler {

// Every token of `file`, opened through `tree`, in order; empty when it
// cannot be opened. Lexical errors are ignored (the parse reports them).
std::vector<io::Tokenizer::Token> TokensOf(SourceTree* tree,
                                           const std::string& file);

// NAME for the builder's error 'Import "NAME" was not found or had
// errors.'; empty for any other message.
std::string ImportNamedIn(const std::string& message);

// The note for the error `message` reported in `file` (opened through
// `tree`) at the zero-based `line` and `column` (a negative line: no
// position), for a load that looked up imports in `import_dirs`, whose users
// add a directory as `add_directory` says; empty when there is nothing to
// add. Without a "note: " prefix.
std::string NoteForSchemaError(SourceTree* tree,
                               const std::vector<std::string>& import_dirs,
                               const std::string& add_directory,
                               const std::string& file, int line, int column,
                               const std::string& message);

}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_COMPILER_SCHEMA_NOTES_INTERNAL_H_
