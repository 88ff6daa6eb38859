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

  // What changed. Each kind has one severity, except INTEGER_BECAME_ENUM,
  // an error when the field is required.
  enum Kind {
    // Errors. A number kept with another wire type; with the same wire type
    // but values encoded otherwise; a message field's type replaced by one
    // that shares no field number; bytes or a string that must now parse as
    // a message.
    WIRE_TYPE_CHANGED,
    ENCODING_CHANGED,
    MESSAGE_TYPE_REPLACED,
    BYTES_BECAME_MESSAGE,
    // A field made required, or a required field added; a required field
    // removed; one made optional or repeated.
    FIELD_MADE_REQUIRED,
    REQUIRED_FIELD_REMOVED,
    REQUIRED_FIELD_RELAXED,
    GROUP_MESSAGE_SWITCHED,
    MESSAGE_SET_SWITCHED,
    // A declared extension outside the new extension ranges.
    EXTENSION_OUTSIDE_RANGE,
    ENUM_VALUE_NUMBER_CHANGED,
    ENUM_VALUE_REMOVED,

    // Warnings. A field or an extension removed; a default changed;
    // repeated and singular swapped; an enum value added to an enum that a
    // required field uses.
    FIELD_REMOVED,
    DEFAULT_CHANGED,
    CARDINALITY_CHANGED,
    ENUM_VALUE_ADDED,
    // Integers: 32 and 64 bits of one encoding, signed and unsigned of one
    // width, an integer and bool, an integer that became an enum.
    INTEGER_WIDTH_CHANGED,
    INTEGER_SIGN_CHANGED,
    BOOL_INTEGER_SWITCHED,
    INTEGER_BECAME_ENUM,
    // String and bytes swapped, or a message field read as either.
    LENGTH_DELIMITED_CHANGED,
    // Extension numbers lost where no declared extension falls.
    EXTENSION_RANGE_SHRUNK,

    // Notes. Renames with the number kept (for enum values also one of a
    // number's several names removed); an enum field now an integer; a type
    // moved to another package or file; a type removed.
    FIELD_RENAMED,
    TYPE_RENAMED,
    ENUM_VALUE_RENAMED,
    ENUM_BECAME_INTEGER,
    TYPE_MOVED,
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
  bool Find(const Descriptor* type, Location location, int* line, int* column);
  bool Find(const FieldDescriptor* field, Location location, int* line,
            int* column);
  bool Find(const EnumDescriptor* type, Location location, int* line,
            int* column);
  bool Find(const EnumValueDescriptor* value, Location location, int* line,
            int* column);
  // The position of the `index`-th extension range of `type` (`index` below
  // its extension_range_count()).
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
