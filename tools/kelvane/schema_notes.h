// The note after a --type that names no type: the name is matched against
// the types' short names and their names with enclosing types.
//
// Nothing here keeps state; single-threaded, like the program.

#ifndef ZENTARA_KELVANE_TOOLS_KELVANE_SCHEMA_NOTES_H_
#define ZENTARA_KELVANE_TOOLS_KELVANE_SCHEMA_NOTES_H_

#include <string>
#include <vector>

#include "zentara/kelvane/descriptor.h"

namespace zentara {
namespace kelvane {
namespace cli {

// The note for a --type of `name` that names no type in `files` or what they
// import: the full names of the types whose name, or name with enclosing
// types, is `name`. Empty when none is.
std::string NoteForUnknownType(const std::vector<const FileDescriptor*>& files,
                               const std::string& name);

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_TOOLS_KELVANE_SCHEMA_NOTES_H_
