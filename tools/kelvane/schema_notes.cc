/*
 * Suggests full type names for a name that was not found. NoteForUnknownType walks the given files
 * and their imports depth first, AddMatches descends from top-level messages into nested ones, and
 * both add to one vector in the order met. One match gives a suggestion, several give a list, and
 * none gives an empty string.
 */
#include "schema_notes.h"

#include <set>

namespace zentara {
namespace kelvane {
namespace cli {

namespace {

// Appends the full names of the types in `type` and below it whose name
// with as many enclosing types as it has parts equals `name`.
void AddMatches(const Descriptor* type, const std::string& name,
                std::vector<std::string>* matches) {
  const std::string& full = type->full_name();
  // PhoneNumber and Person.PhoneNumber both match demo.Person.PhoneNumber. Number does not,
  // because the character before it is not a dot. A full name equal to the whole of the given name
  // is not a match either.
  if (full.size() > name.size() &&
      full.compare(full.size() - name.size(), name.size(), name) == 0 &&
      full[full.size() - name.size() - 1] == '.') {
    matches->push_back(full);
  }
  for (int i = 0; i < type->nested_type_count(); ++i) {
    AddMatches(type->nested_type(i), name, matches);
  }
}

void AddFileMatches(const FileDescriptor* file, const std::string& name,
                    std::set<const FileDescriptor*>* seen,
                    std::vector<std::string>* matches) {
  // A file imported along two paths is walked once, so its types are not listed twice.
  if (!seen->insert(file).second) return;
  for (int i = 0; i < file->message_type_count(); ++i) {
    AddMatches(file->message_type(i), name, matches);
  }
  for (int i = 0; i < file->dependency_count(); ++i) {
    AddFileMatches(file->dependency(i), name, seen, matches);
  }
}

}  // namespace

std::string NoteForUnknownType(const std::vector<const FileDescriptor*>& files,
                               const std::string& name) {
  std::vector<std::string> matches;
  std::set<const FileDescriptor*> seen;
  for (const FileDescriptor* file : files) {
    AddFileMatches(file, name, &seen, &matches);
  }
  if (matches.empty()) return "";
  if (matches.size() == 1) return "did you mean --type=" + matches[0] + "?";
  std::string list;
  for (const std::string& match : matches) {
    list += (list.empty() ? "" : ", ") + match;
  }
  return "\"" + name + "\" is the name of several types: " + list;
}

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
