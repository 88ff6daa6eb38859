// Checking that a new version of a schema can still read the data, and talk
// to the programs, of the old one. Two versions of a set of files, each built
// in a pool of its own, are matched type by type through their full names;
// a type that moved to another package, or that a field shows was renamed, is
// paired with its new self. Every difference the wire format does not absorb
// becomes a finding: what changed, how badly (an error when old data or old
// peers are misread or rejected, a warning when the data survives but its
// meaning may not, a note when only text, names or generated code change),
// for which element, and where it is declared. docs/schema-evolution.md gives
// the rule behind each kind of finding.

#ifndef ZENTARA_KELVANE_COMPILER_COMPATIBILITY_H_
#define ZENTARA_KELVANE_COMPILER_COMPATIBILITY_H_

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zentara/kelvane/compiler/importer.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {
namespace compiler {

// One difference between the two versions.
struct KELVANE_EXPORT CompatibilityFinding {
  // Ordered from least to most severe.
  enum Severity {
    SEVERITY_NOTE = 0,
    SEVERITY_WARNING = 1,
    SEVERITY_ERROR = 2,
  };

  enum Kind {
    // Errors.
    WIRE_TYPE_CHANGED,          // a number kept with another wire type
    ENCODING_CHANGED,           // same wire type, values encoded otherwise
    MESSAGE_TYPE_REPLACED,      // by a type that shares no field numbers
    BYTES_BECAME_MESSAGE,       // old bytes must now parse as a message
    FIELD_MADE_REQUIRED,        // or a required field added
    REQUIRED_FIELD_REMOVED,
    REQUIRED_FIELD_RELAXED,     // made optional or repeated
    GROUP_MESSAGE_SWITCHED,
    MESSAGE_SET_SWITCHED,
    EXTENSION_OUTSIDE_RANGE,    // a declared extension no longer fits
    ENUM_VALUE_NUMBER_CHANGED,
    ENUM_VALUE_REMOVED,
    // Warnings.
    FIELD_REMOVED,              // a field or an extension
    DEFAULT_CHANGED,
    CARDINALITY_CHANGED,        // repeated <-> singular
    ENUM_VALUE_ADDED,           // to an enum that a required field uses
    INTEGER_WIDTH_CHANGED,      // 32 <-> 64 bits, same encoding
    INTEGER_SIGN_CHANGED,       // signed <-> unsigned, same width
    BOOL_INTEGER_SWITCHED,
    INTEGER_BECAME_ENUM,        // an error when the field is required
    LENGTH_DELIMITED_CHANGED,   // string <-> bytes, message -> bytes
    EXTENSION_RANGE_SHRUNK,     // with no declared extension in the gap
    // Notes.
    FIELD_RENAMED,
    TYPE_RENAMED,
    ENUM_VALUE_RENAMED,         // or one of a number's names removed
    ENUM_BECAME_INTEGER,
    TYPE_MOVED,                 // to another package or file
    TYPE_REMOVED,
  };

  Kind kind;
  Severity severity;
  // Full name of the element the finding is about.
  std::string element;
  // True when the position is in the old version's file (for elements that
  // are gone), false when it is in the new version's.
  bool in_old_schema;
  // Name of the file the position is in, as the pool knows it.
  std::string file;
  // Zero-based position of the declaration; line -1 (and column 0) when it
  // is not known.
  int line;
  int column;
  // One sentence: what changed and what breaks for whom.
  std::string message;
};

// "error", "warning" or "note".
KELVANE_EXPORT const char* CompatibilitySeverityName(
    CompatibilityFinding::Severity severity);

// Finds where the elements of built files were declared, by parsing each
// file once more from a source tree, recording positions, and pairing the
// parsed declarations with the built descriptors in order. A file that does
// not open or parse, or whose declarations no longer match the descriptors
// (it changed on disk since it was built), has no positions. The source tree
// is borrowed and must outlive the locator. Not thread-safe.
class KELVANE_EXPORT DeclarationLocator {
 public:
  typedef DescriptorPool::ErrorCollector::ErrorLocation Location;

  explicit DeclarationLocator(SourceTree* source_tree);
  ~DeclarationLocator();
  DeclarationLocator(const DeclarationLocator&) = delete;
  DeclarationLocator& operator=(const DeclarationLocator&) = delete;

  // True and the zero-based position of the given part of the declaration;
  // otherwise false with line -1 and column 0. Messages and enums know
  // LOCATION_NAME; fields and extensions LOCATION_NAME, LOCATION_TYPE,
  // LOCATION_NUMBER and, when written, LOCATION_DEFAULT_VALUE; enum values
  // LOCATION_NAME.
  bool Find(const Descriptor* type, Location location, int* line,
            int* column);
  bool Find(const FieldDescriptor* field, Location location, int* line,
            int* column);
  bool Find(const EnumDescriptor* type, Location location, int* line,
            int* column);
  bool Find(const EnumValueDescriptor* value, Location location, int* line,
            int* column);
  // The position of the `index`-th extension range of `type`.
  bool FindExtensionRange(const Descriptor* type, int index, int* line,
                          int* column);

 private:
  typedef std::pair<const void*, Location> Key;

  bool FindElement(const void* element, const FileDescriptor* file,
                   Location location, int* line, int* column);
  // Parses the file on its first use and records what it can pair.
  void Load(const FileDescriptor* file);

  SourceTree* source_tree_;
  std::set<const FileDescriptor*> loaded_;
  std::map<Key, std::pair<int, int> > positions_;
};

// Compares the old and the new version of a schema set. Types are matched by
// full name across all files of each list, so a type may move between files;
// extensions are matched by the type they extend and their number. The
// locators may be null (positions are then unknown). The findings come
// sorted by file, position, severity (most severe first) and message.
KELVANE_EXPORT std::vector<CompatibilityFinding> CheckCompatibility(
    const std::vector<const FileDescriptor*>& old_files,
    const std::vector<const FileDescriptor*>& new_files,
    DeclarationLocator* old_locator, DeclarationLocator* new_locator);

}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_COMPILER_COMPATIBILITY_H_
