/*
 * Compares two versions of a schema and lists what each difference does to data and code that
 * cross between them. Types are paired first, by full name, then by a move to another package,
 * then by the fields that use them. Each pair then goes through a work queue where fields are
 * matched by number and enum values by name, and a field whose type was replaced can queue one
 * more pair. Every difference becomes a finding with a severity and, when a locator is given, a
 * position found by parsing the source file again and matching its declarations to the built
 * descriptors.
 */
#include "zentara/kelvane/compiler/compatibility.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>

#include "zentara/kelvane/compiler/parser.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/io/zero_copy_stream.h"
#include "zentara/kelvane/stubs/strutil.h"

namespace zentara {
namespace kelvane {
namespace compiler {

// Anything that is neither an error nor a warning leaves the switch and gets "note", so the
// function returns a usable string for any value. Leaving out a default label lets a compiler that
// checks enum switches point at a severity added later.
const char* CompatibilitySeverityName(CompatibilityFinding::Severity severity) {
  switch (severity) {
    case CompatibilityFinding::SEVERITY_ERROR:
      return "error";
    case CompatibilityFinding::SEVERITY_WARNING:
      return "warning";
    case CompatibilityFinding::SEVERITY_NOTE:
      break;
  }
  return "note";
}

// ---------------------------------------------------------------------------
// DeclarationLocator

namespace {

typedef DescriptorPool::ErrorCollector::ErrorLocation Location;

// Syntax errors only mean that the file has no positions; nobody is told.
class SilentErrorCollector : public io::ErrorCollector {
 public:
  void AddError(int, int, const std::string&) override {}
};

// Pairs parsed declarations with built descriptors, in the order the builder
// laid them out, and copies their recorded positions. A subtree whose names
// or counts disagree is skipped: its positions would be someone else's.
class PositionCollector {
 public:
  // Keys are raw descriptor addresses plus the part of the declaration, so messages, fields,
  // enums, enum values and extension ranges share one map. An entry means something only while the
  // descriptor it was recorded for is alive.
  typedef std::map<std::pair<const void*, Location>, std::pair<int, int> >
      Positions;

  PositionCollector(const SourceLocationTable& table, Positions* positions)
      : table_(table), positions_(positions) {}

  // Declarations are paired purely by index, which is why each list is walked only when both sides
  // have the same length. The three lists are judged separately: a differing enum count still
  // leaves the messages and extensions with positions.
  void File(const FileDescriptor* file, const FileDescriptorDrune& parsed) {
    if (file->message_type_count() == parsed.message_type_size()) {
      for (int i = 0; i < file->message_type_count(); ++i) {
        Message(file->message_type(i), parsed.message_type(i));
      }
    }
    if (file->enum_type_count() == parsed.enum_type_size()) {
      for (int i = 0; i < file->enum_type_count(); ++i) {
        Enum(file->enum_type(i), parsed.enum_type(i));
      }
    }
    if (file->extension_count() == parsed.extension_size()) {
      for (int i = 0; i < file->extension_count(); ++i) {
        Field(file->extension(i), parsed.extension(i));
      }
    }
  }

 private:
  // Records one position, or nothing when the parser noted none for that part of the declaration.
  // The parameter type is qualified because the member function Message hides the class of that
  // name inside this class. The lookup goes by the address of `parsed`, so callers must pass the
  // very object the parser filled, not a copy.
  void Copy(const void* element, const kelvane::Message& parsed,
            Location location) {
    int line;
    int column;
    if (table_.Find(&parsed, location, &line, &column)) {
      (*positions_)[std::make_pair(element, location)] =
          std::make_pair(line, column);
    }
  }

  // Recurses through nested types. A name mismatch drops the whole subtree, while a count mismatch
  // drops just the list concerned. Extension ranges have no name to compare, so the equal count is
  // all that pairs them, and they get a number position alone.
  void Message(const Descriptor* type, const DescriptorDrune& parsed) {
    if (type->name() != parsed.name()) return;
    Copy(type, parsed, DescriptorPool::ErrorCollector::LOCATION_NAME);
    if (type->field_count() == parsed.field_size()) {
      for (int i = 0; i < type->field_count(); ++i) {
        Field(type->field(i), parsed.field(i));
      }
    }
    if (type->extension_count() == parsed.extension_size()) {
      for (int i = 0; i < type->extension_count(); ++i) {
        Field(type->extension(i), parsed.extension(i));
      }
    }
    if (type->nested_type_count() == parsed.nested_type_size()) {
      for (int i = 0; i < type->nested_type_count(); ++i) {
        Message(type->nested_type(i), parsed.nested_type(i));
      }
    }
    if (type->enum_type_count() == parsed.enum_type_size()) {
      for (int i = 0; i < type->enum_type_count(); ++i) {
        Enum(type->enum_type(i), parsed.enum_type(i));
      }
    }
    if (type->extension_range_count() == parsed.extension_range_size()) {
      for (int i = 0; i < type->extension_range_count(); ++i) {
        Copy(type->extension_range(i), parsed.extension_range(i),
             DescriptorPool::ErrorCollector::LOCATION_NUMBER);
      }
    }
  }

  // Used for ordinary fields and extensions alike. Parts the source does not spell out, such as a
  // default value, leave no entry; a later lookup of that part then fails and the checker falls
  // back to the name.
  void Field(const FieldDescriptor* field, const FieldDescriptorDrune& parsed) {
    if (field->name() != parsed.name()) return;
    for (Location location :
         {DescriptorPool::ErrorCollector::LOCATION_NAME,
          DescriptorPool::ErrorCollector::LOCATION_TYPE,
          DescriptorPool::ErrorCollector::LOCATION_NUMBER,
          DescriptorPool::ErrorCollector::LOCATION_DEFAULT_VALUE}) {
      Copy(field, parsed, location);
    }
  }

  void Enum(const EnumDescriptor* type, const EnumDescriptorDrune& parsed) {
    if (type->name() != parsed.name()) return;
    Copy(type, parsed, DescriptorPool::ErrorCollector::LOCATION_NAME);
    // The type keeps its own position even when the values cannot be paired. With equal counts,
    // one value whose name differs is skipped alone and its neighbours are still recorded.
    if (type->value_count() != parsed.value_size()) return;
    for (int i = 0; i < type->value_count(); ++i) {
      if (type->value(i)->name() != parsed.value(i).name()) continue;
      Copy(type->value(i), parsed.value(i),
           DescriptorPool::ErrorCollector::LOCATION_NAME);
    }
  }

  const SourceLocationTable& table_;
  Positions* positions_;
};

}  // namespace

DeclarationLocator::DeclarationLocator(SourceTree* source_tree)
    : source_tree_(source_tree) {}

DeclarationLocator::~DeclarationLocator() {}

bool DeclarationLocator::Find(const Descriptor* type, Location location,
                              int* line, int* column) {
  return FindElement(type, type->file(), location, line, column);
}

bool DeclarationLocator::Find(const FieldDescriptor* field, Location location,
                              int* line, int* column) {
  return FindElement(field, field->file(), location, line, column);
}

bool DeclarationLocator::Find(const EnumDescriptor* type, Location location,
                              int* line, int* column) {
  return FindElement(type, type->file(), location, line, column);
}

// An enum value is traced to its file through its enum type, because the file is what decides
// which source has to be parsed.
bool DeclarationLocator::Find(const EnumValueDescriptor* value,
                              Location location, int* line, int* column) {
  return FindElement(value, value->type()->file(), location, line, column);
}

// `index` must be a valid index into the type's extension ranges. The key is the address of the
// range itself, the same address that PositionCollector stored, and a range is known by its number
// position only.
bool DeclarationLocator::FindExtensionRange(const Descriptor* type, int index,
                                            int* line, int* column) {
  return FindElement(type->extension_range(index), type->file(),
                     DescriptorPool::ErrorCollector::LOCATION_NUMBER, line,
                     column);
}

// Shared end of all the lookups. Loading happens on demand, so the first question about a file
// pays for parsing it and later ones are map lookups. On failure the outputs are still written, as
// line -1 and column 0, so a caller that wants to keep an earlier position must pass temporaries.
bool DeclarationLocator::FindElement(const void* element,
                                     const FileDescriptor* file,
                                     Location location, int* line,
                                     int* column) {
  Load(file);
  auto it = positions_.find(std::make_pair(element, location));
  if (it == positions_.end()) {
    *line = -1;
    *column = 0;
    return false;
  }
  *line = it->second.first;
  *column = it->second.second;
  return true;
}

// Fills positions_ for one file by parsing its source again. Any failure on the way returns early
// and leaves the file without positions, which callers see as an ordinary failed lookup.
void DeclarationLocator::Load(const FileDescriptor* file) {
  // The file is marked as loaded before anything is tried, so a source that is missing or does not
  // parse is attempted once and not again for every finding in it.
  if (!loaded_.insert(file).second) return;
  std::unique_ptr<io::ZeroCopyInputStream> input(
      source_tree_->Open(file->name()));
  if (input == nullptr) return;
  // The table refers to messages inside `parsed` by address. Both must therefore outlive the
  // parser's block and stay in place until the collector has copied the positions out.
  SourceLocationTable table;
  FileDescriptorDrune parsed;
  {
    SilentErrorCollector errors;
    io::Tokenizer tokenizer(input.get(), &errors);
    Parser parser;
    parser.RecordErrorsTo(&errors);
    parser.RecordSourceLocationsTo(&table);
    if (!parser.Parse(&tokenizer, &parsed)) return;
  }
  // A different package means the source found under this name is not the one the descriptors were
  // built from, so matching names inside it would prove nothing.
  if (parsed.package() != file->package()) return;
  PositionCollector(table, &positions_).File(file, parsed);
}

// ---------------------------------------------------------------------------
// CheckCompatibility

namespace {

typedef CompatibilityFinding Finding;

// How each field type travels: its wire type, and what the bits mean.
enum ValueKind {
  KIND_INTEGER,  // varint or fixed-width two's complement or unsigned
  KIND_ZIGZAG,
  KIND_BOOL,
  KIND_ENUM,
  KIND_FLOATING,
  KIND_STRING,
  KIND_BYTES,
  KIND_MESSAGE,
  KIND_GROUP,
};

// The facts CompareTypes needs to judge a change of type without a case for every pair of types.
// `bits` is 0 where a width has no meaning, so kinds such as bool have to be dealt with before
// widths are compared.
struct TypeTraits {
  int wire_type;
  ValueKind kind;
  int bits;  // integers, enums and floating point
  bool is_signed;
};

// The table is indexed by the numeric value of the type, so its rows must stay in the order of
// that enum, with row 0 as a filler because no type has that number. A row out of place would
// silently misjudge every change to or from that type.
const TypeTraits& TraitsOf(FieldDescriptor::Type type) {
  static const TypeTraits kTraits[FieldDescriptor::MAX_TYPE + 1] = {
      {-1, KIND_INTEGER, 0, false},  // no type 0
      {1, KIND_FLOATING, 64, true},  // double
      {5, KIND_FLOATING, 32, true},  // float
      {0, KIND_INTEGER, 64, true},   // int64
      {0, KIND_INTEGER, 64, false},  // uint64
      {0, KIND_INTEGER, 32, true},   // int32
      {1, KIND_INTEGER, 64, false},  // fixed64
      {5, KIND_INTEGER, 32, false},  // fixed32
      {0, KIND_BOOL, 0, false},      // bool
      {2, KIND_STRING, 0, false},    // string
      {3, KIND_GROUP, 0, false},     // group
      {2, KIND_MESSAGE, 0, false},   // message
      {2, KIND_BYTES, 0, false},     // bytes
      {0, KIND_INTEGER, 32, false},  // uint32
      {0, KIND_ENUM, 32, true},      // enum: written as int32
      {5, KIND_INTEGER, 32, true},   // sfixed32
      {1, KIND_INTEGER, 64, true},   // sfixed64
      {0, KIND_ZIGZAG, 32, true},    // sint32
      {0, KIND_ZIGZAG, 64, true},    // sint64
  };
  return kTraits[type];
}

// The argument is used directly as an index and must lie between 0 and 5. The -1 of the filler row
// in TraitsOf must not reach this function.
const char* WireTypeName(int wire_type) {
  static const char* const kNames[] = {"varint",           "64-bit fixed",
                                       "length-delimited", "group",
                                       "end-group",        "32-bit fixed"};
  return kNames[wire_type];
}

// The type as a schema writes it: a keyword, or the full name of a message
// or enum type.
std::string TypeName(const FieldDescriptor* field) {
  if (field->type() == FieldDescriptor::TYPE_GROUP) {
    return "group " + field->message_type()->full_name();
  }
  if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    return field->message_type()->full_name();
  }
  if (field->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
    return field->enum_type()->full_name();
  }
  return FieldDescriptor::kTypeToName[field->type()];
}

std::string Describe(const FieldDescriptor* field) {
  return std::string(field->is_extension() ? "extension " : "field ") +
         field->full_name() + " (number " + SimpleItoa(field->number()) + ")";
}

// Strings, bytes and enums count as scalars here; messages and groups do not. The distinction
// matters for defaults, which only scalars have, and for repeated values read by a singular
// reader, which are replaced for scalars but merged for messages.
bool IsScalar(const FieldDescriptor* field) {
  return field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE;
}

// The default a reader sees when the field is unset, as a schema writes it.
std::string DefaultText(const FieldDescriptor* field) {
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return SimpleItoa(field->default_value_int32());
    case FieldDescriptor::CPPTYPE_INT64:
      return SimpleItoa(static_cast<long long>(field->default_value_int64()));
    case FieldDescriptor::CPPTYPE_UINT32:
      return SimpleItoa(field->default_value_uint32());
    case FieldDescriptor::CPPTYPE_UINT64:
      return SimpleItoa(
          static_cast<unsigned long long>(field->default_value_uint64()));
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return SimpleDtoa(field->default_value_double());
    case FieldDescriptor::CPPTYPE_FLOAT:
      return SimpleFtoa(field->default_value_float());
    case FieldDescriptor::CPPTYPE_BOOL:
      return field->default_value_bool() ? "true" : "false";
    case FieldDescriptor::CPPTYPE_ENUM:
      return field->default_value_enum() == nullptr
                 ? std::string()
                 : field->default_value_enum()->name();
    case FieldDescriptor::CPPTYPE_STRING:
      return "\"" + CEscape(field->default_value_string()) + "\"";
    case FieldDescriptor::CPPTYPE_MESSAGE:
      break;
  }
  return std::string();
}

// Whether unset fields of the two read as the same value. Enum defaults are
// compared by number, so renaming the default value changes nothing;
// floating-point ones bit for bit, so that -0 differs from 0.
bool SameDefault(const FieldDescriptor* a, const FieldDescriptor* b) {
  if (a->cpp_type() == FieldDescriptor::CPPTYPE_ENUM &&
      b->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
    const EnumValueDescriptor* x = a->default_value_enum();
    const EnumValueDescriptor* y = b->default_value_enum();
    if (x == nullptr || y == nullptr) return x == y;
    return x->number() == y->number();
  }
  if (a->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE &&
      b->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE) {
    double x = a->default_value_double();
    double y = b->default_value_double();
    // Comparing the bytes also makes two NaN defaults with the same bits equal, which the ==
    // operator would report as a change between identical schemas.
    return std::memcmp(&x, &y, sizeof(x)) == 0;
  }
  if (a->cpp_type() == FieldDescriptor::CPPTYPE_FLOAT &&
      b->cpp_type() == FieldDescriptor::CPPTYPE_FLOAT) {
    float x = a->default_value_float();
    float y = b->default_value_float();
    return std::memcmp(&x, &y, sizeof(x)) == 0;
  }
  return DefaultText(a) == DefaultText(b);
}

// Everything one version declares, indexed for matching.
struct SchemaIndex {
  std::set<const FileDescriptor*> files;
  std::map<std::string, const Descriptor*> messages;
  std::map<std::string, const EnumDescriptor*> enums;
  // Keyed by the address of the extended type, not by its name. An extension is therefore found
  // only when it and the message it extends were built against the same descriptor.
  std::map<const Descriptor*, std::vector<const FieldDescriptor*> >
      extensions_by_extendee;
  // Top-level types in declaration order, for the moved and removed checks.
  std::vector<const Descriptor*> top_messages;
  std::vector<const EnumDescriptor*> top_enums;

  void AddFile(const FileDescriptor* file) {
    // A file listed twice must be indexed once. Otherwise its types would appear twice in
    // top_messages and top_enums, and the moved check, which demands exactly one candidate, would
    // refuse to pair them. Imports are not followed: a type counts as part of a version only if
    // its own file is added.
    if (!files.insert(file).second) return;
    for (int i = 0; i < file->message_type_count(); ++i) {
      top_messages.push_back(file->message_type(i));
      AddMessage(file->message_type(i));
    }
    for (int i = 0; i < file->enum_type_count(); ++i) {
      top_enums.push_back(file->enum_type(i));
      enums[file->enum_type(i)->full_name()] = file->enum_type(i);
    }
    for (int i = 0; i < file->extension_count(); ++i) {
      AddExtension(file->extension(i));
    }
  }

  // Descends into nested messages, so `messages` and `enums` hold types of every depth under their
  // full names. Extensions declared inside a message are filed under the type they extend, not
  // under the message that encloses them.
  void AddMessage(const Descriptor* type) {
    messages[type->full_name()] = type;
    for (int i = 0; i < type->nested_type_count(); ++i) {
      AddMessage(type->nested_type(i));
    }
    for (int i = 0; i < type->enum_type_count(); ++i) {
      enums[type->enum_type(i)->full_name()] = type->enum_type(i);
    }
    for (int i = 0; i < type->extension_count(); ++i) {
      AddExtension(type->extension(i));
    }
  }

  void AddExtension(const FieldDescriptor* extension) {
    extensions_by_extendee[extension->containing_type()].push_back(extension);
  }

  // Fields and extensions of `type`, by number.
  std::map<int, const FieldDescriptor*> Slots(const Descriptor* type) const {
    std::map<int, const FieldDescriptor*> slots;
    for (int i = 0; i < type->field_count(); ++i) {
      slots[type->field(i)->number()] = type->field(i);
    }
    auto it = extensions_by_extendee.find(type);
    if (it != extensions_by_extendee.end()) {
      for (const FieldDescriptor* extension : it->second) {
        // Unlike the assignment used for fields above, insert keeps an existing entry, so when a
        // number occurs twice a field wins over an extension and an earlier extension over a later
        // one.
        slots.insert(std::make_pair(extension->number(), extension));
      }
    }
    return slots;
  }
};

// A type's name below its package: the part that stays when it moves.
std::string NameInPackage(const std::string& full_name,
                          const FileDescriptor* file) {
  if (file->package().empty()) return full_name;
  return full_name.substr(file->package().size() + 1);
}

// Old-to-new and new-to-old pairing of one kind of type.
template <typename T>
struct Pairing {
  std::map<const T*, const T*> forward;
  std::map<const T*, const T*> backward;

  // Null means the old type has no partner, either because it was removed or because its file is
  // not among those being compared.
  const T* NewOf(const T* old_type) const {
    auto it = forward.find(old_type);
    return it == forward.end() ? nullptr : it->second;
  }
  bool HasOld(const T* old_type) const { return forward.count(old_type) > 0; }
  bool HasNew(const T* new_type) const { return backward.count(new_type) > 0; }
  // Refuses when either side already has a partner and then changes neither map. Callers use the
  // result to learn whether the pair is new.
  bool Add(const T* old_type, const T* new_type) {
    if (HasOld(old_type) || HasNew(new_type)) return false;
    forward[old_type] = new_type;
    backward[new_type] = old_type;
    return true;
  }
};

class Checker {
 public:
  // Both indexes are complete before any comparison starts, since pairing has to know that a name
  // is absent from the whole of the other version and not just from one file. The locators are
  // kept as plain pointers and may be null, in which case findings carry no line.
  Checker(const std::vector<const FileDescriptor*>& old_files,
          const std::vector<const FileDescriptor*>& new_files,
          DeclarationLocator* old_locator, DeclarationLocator* new_locator)
      : old_locator_(old_locator), new_locator_(new_locator) {
    for (const FileDescriptor* file : old_files) old_.AddFile(file);
    for (const FileDescriptor* file : new_files) new_.AddFile(file);
  }

  // The steps depend on their order. Pairing must be finished before anything is reported, because
  // a type counts as removed only if none of the pairing rules found a partner. All pairs are
  // queued before the loop, so types that no field uses are compared too.
  std::vector<Finding> Run() {
    PairTypes();
    ReportMovedAndRemoved();
    for (const auto& pair : messages_.forward) {
      QueueMessages(pair.first, pair.second);
    }
    for (const auto& pair : enums_.forward) QueueEnums(pair.first, pair.second);
    // Comparing fields may queue further pairs (a field's type replaced by
    // another type), so work until nothing is left.
    while (!message_queue_.empty() || !enum_queue_.empty()) {
      if (!message_queue_.empty()) {
        // The pair is copied out and popped before the comparison, since comparing may push to the
        // same vector and move its storage. The queue works as a stack; the order does not show in
        // the result because of the sort below.
        std::pair<const Descriptor*, const Descriptor*> next =
            message_queue_.back();
        message_queue_.pop_back();
        CompareMessages(next.first, next.second);
      } else {
        std::pair<const EnumDescriptor*, const EnumDescriptor*> next =
            enum_queue_.back();
        enum_queue_.pop_back();
        CompareEnums(next.first, next.second);
      }
    }
    // The pairing maps are ordered by address, which can differ from run to run, so the findings
    // are sorted by place and text to give a steady report. Negating the severity puts the larger
    // enum value first at the same position. Findings without a position have line -1 and lead
    // their file.
    std::sort(findings_.begin(), findings_.end(),
              [](const Finding& a, const Finding& b) {
                return std::make_tuple(a.file, a.line, a.column, -a.severity,
                                       a.message) <
                       std::make_tuple(b.file, b.line, b.column, -b.severity,
                                       b.message);
              });
    return findings_;
  }

 private:
  // --- Pairing -------------------------------------------------------------

  void PairTypes() {
    for (const auto& entry : old_.messages) {
      auto it = new_.messages.find(entry.first);
      if (it != new_.messages.end()) messages_.Add(entry.second, it->second);
    }
    for (const auto& entry : old_.enums) {
      auto it = new_.enums.find(entry.first);
      if (it != new_.enums.end()) enums_.Add(entry.second, it->second);
    }
    PairMovedPackages();
    PairRenamedThroughFields();
  }

  // A top-level type that is gone from one package and appears, under the
  // same name, in exactly one other package has moved there.
  void PairMovedPackages() {
    std::map<std::string, std::vector<const Descriptor*> > old_messages;
    std::map<std::string, std::vector<const Descriptor*> > new_messages;
    for (const Descriptor* type : old_.top_messages) {
      if (!messages_.HasOld(type)) {
        old_messages[NameInPackage(type->full_name(), type->file())].push_back(
            type);
      }
    }
    for (const Descriptor* type : new_.top_messages) {
      if (!messages_.HasNew(type)) {
        new_messages[NameInPackage(type->full_name(), type->file())].push_back(
            type);
      }
    }
    for (const auto& entry : old_messages) {
      auto it = new_messages.find(entry.first);
      if (entry.second.size() == 1 && it != new_messages.end() &&
          it->second.size() == 1) {
        PairMessageTree(entry.second[0], it->second[0]);
        // Only the top-level type is marked as moved. The nested types paired along with it get no
        // mark, so a moved message yields one finding for the package change and not one for each
        // type inside it.
        moved_.insert(it->second[0]);
      }
    }
    std::map<std::string, std::vector<const EnumDescriptor*> > old_enums;
    std::map<std::string, std::vector<const EnumDescriptor*> > new_enums;
    for (const EnumDescriptor* type : old_.top_enums) {
      if (!enums_.HasOld(type)) {
        old_enums[NameInPackage(type->full_name(), type->file())].push_back(
            type);
      }
    }
    for (const EnumDescriptor* type : new_.top_enums) {
      if (!enums_.HasNew(type)) {
        new_enums[NameInPackage(type->full_name(), type->file())].push_back(
            type);
      }
    }
    for (const auto& entry : old_enums) {
      auto it = new_enums.find(entry.first);
      if (entry.second.size() == 1 && it != new_enums.end() &&
          it->second.size() == 1 &&
          enums_.Add(entry.second[0], it->second[0])) {
        moved_enums_.insert(it->second[0]);
      }
    }
  }

  // Pairs a type that changed its full name with its new self, and its
  // nested types by their short names.
  void PairMessageTree(const Descriptor* old_type, const Descriptor* new_type) {
    if (!messages_.Add(old_type, new_type)) return;
    for (int i = 0; i < old_type->nested_type_count(); ++i) {
      const Descriptor* nested =
          new_type->FindNestedTypeByName(old_type->nested_type(i)->name());
      if (nested != nullptr && !messages_.HasNew(nested)) {
        PairMessageTree(old_type->nested_type(i), nested);
      }
    }
    for (int i = 0; i < old_type->enum_type_count(); ++i) {
      const EnumDescriptor* nested =
          new_type->FindEnumTypeByName(old_type->enum_type(i)->name());
      if (nested != nullptr && !enums_.HasOld(old_type->enum_type(i))) {
        enums_.Add(old_type->enum_type(i), nested);
      }
    }
  }

  // A field that kept its number in a paired message but now names a type
  // that is new, where the old type is gone, shows that the type was renamed.
  void PairRenamedThroughFields() {
    bool changed = true;
    while (changed) {
      changed = false;
      // The pairs are copied first because PairMessageTree adds to messages_.forward during the
      // walk. Pairs found in this pass get their fields examined in the next one.
      std::vector<std::pair<const Descriptor*, const Descriptor*> > pairs(
          messages_.forward.begin(), messages_.forward.end());
      for (const auto& pair : pairs) {
        std::map<int, const FieldDescriptor*> old_slots =
            old_.Slots(pair.first);
        std::map<int, const FieldDescriptor*> new_slots =
            new_.Slots(pair.second);
        for (const auto& slot : old_slots) {
          auto it = new_slots.find(slot.first);
          if (it == new_slots.end()) continue;
          const FieldDescriptor* old_field = slot.second;
          const FieldDescriptor* new_field = it->second;
          // Five conditions must hold together. Requiring a shared field number keeps a field that
          // was pointed at an unrelated new message from being taken as proof of a rename; such a
          // pair is left for CompareFieldMessageTypes.
          if (old_field->message_type() != nullptr &&
              new_field->message_type() != nullptr &&
              IsOnlyOld(old_field->message_type()) &&
              IsOnlyNew(new_field->message_type()) &&
              SharesFieldNumber(old_field->message_type(),
                                new_field->message_type())) {
            PairMessageTree(old_field->message_type(),
                            new_field->message_type());
            renamed_.insert(new_field->message_type());
            changed = true;
          }
          // A paired enum does not set `changed`: an enum has no fields, so it cannot lead to
          // further types.
          if (old_field->enum_type() != nullptr &&
              new_field->enum_type() != nullptr &&
              IsOnlyOld(old_field->enum_type()) &&
              IsOnlyNew(new_field->enum_type()) &&
              enums_.Add(old_field->enum_type(), new_field->enum_type())) {
            renamed_enums_.insert(new_field->enum_type());
          }
        }
      }
    }
  }

  // Whether old values of `old_type` keep any field when read as `new_type`
  // (true for a type without fields, which has nothing to lose).
  static bool SharesFieldNumber(const Descriptor* old_type,
                                const Descriptor* new_type) {
    for (int i = 0; i < old_type->field_count(); ++i) {
      if (new_type->FindFieldByNumber(old_type->field(i)->number()) !=
          nullptr) {
        return true;
      }
    }
    return old_type->field_count() == 0;
  }

  // An old type that has no counterpart of its name in the new version and
  // is not paired yet; likewise for new types.
  bool IsOnlyOld(const Descriptor* type) const {
    return !messages_.HasOld(type) &&
           new_.messages.count(type->full_name()) == 0 &&
           old_.messages.count(type->full_name()) > 0;
  }
  bool IsOnlyNew(const Descriptor* type) const {
    return !messages_.HasNew(type) &&
           old_.messages.count(type->full_name()) == 0 &&
           new_.messages.count(type->full_name()) > 0;
  }
  bool IsOnlyOld(const EnumDescriptor* type) const {
    return !enums_.HasOld(type) && new_.enums.count(type->full_name()) == 0 &&
           old_.enums.count(type->full_name()) > 0;
  }
  bool IsOnlyNew(const EnumDescriptor* type) const {
    return !enums_.HasNew(type) && old_.enums.count(type->full_name()) == 0 &&
           new_.enums.count(type->full_name()) > 0;
  }

  // --- Types as a whole ----------------------------------------------------

  template <typename T>
  void ReportType(const T* old_type, const T* new_type, const char* what,
                  bool moved, bool renamed) {
    if (new_type == nullptr) {
      // Only the outermost removed type is reported. If Outer and Outer.Inner are both gone, Outer
      // has no partner, so Inner returns silently here; if only Inner is gone, Outer is paired and
      // Inner gets its own finding.
      if (old_type->containing_type() != nullptr &&
          !messages_.HasOld(old_type->containing_type())) {
        return;  // goes with its enclosing type
      }
      AddOld(Finding::TYPE_REMOVED, old_type->full_name(), old_type,
             std::string(what) + " " + old_type->full_name() +
                 " removed: code that uses it no longer builds (data reaches "
                 "it only through fields, which are checked on their own)");
      return;
    }
    if (renamed) {
      AddNew(Finding::TYPE_RENAMED, new_type->full_name(), new_type,
             std::string(what) + " " + old_type->full_name() + " renamed to " +
                 new_type->full_name() +
                 ": the wire format is unchanged; type names in text and "
                 "generated code change");
    } else if (moved) {
      AddNew(Finding::TYPE_MOVED, new_type->full_name(), new_type,
             std::string(what) + " " + old_type->full_name() +
                 " moved to package " + new_type->file()->package() + " as " +
                 new_type->full_name() +
                 ": the wire format is unchanged; type names in text and "
                 "generated code change");
    }
    // Nested types are left out because they follow their outermost type into its file, which
    // would repeat the same news for each of them.
    if (old_type->containing_type() == nullptr &&
        old_type->file()->name() != new_type->file()->name()) {
      AddNew(Finding::TYPE_MOVED, new_type->full_name(), new_type,
             std::string(what) + " " + new_type->full_name() +
                 " moved from file " + old_type->file()->name() + " to " +
                 new_type->file()->name() +
                 ": the wire format is unchanged; code must include the new "
                 "file");
    }
  }

  // Runs over the indexes and not over the pairs, so old types without a partner are seen as well.
  // For those `new_type` is null, which is never in the moved or renamed sets, and both flags come
  // out false.
  void ReportMovedAndRemoved() {
    for (const auto& entry : old_.messages) {
      const Descriptor* type = entry.second;
      const Descriptor* new_type = messages_.NewOf(type);
      ReportType(type, new_type, "message", moved_.count(new_type) > 0,
                 renamed_.count(new_type) > 0);
    }
    for (const auto& entry : old_.enums) {
      const EnumDescriptor* type = entry.second;
      const EnumDescriptor* new_type = enums_.NewOf(type);
      ReportType(type, new_type, "enum", moved_enums_.count(new_type) > 0,
                 renamed_enums_.count(new_type) > 0);
    }
  }

  // --- Messages ------------------------------------------------------------

  void QueueMessages(const Descriptor* old_type, const Descriptor* new_type) {
    if (queued_messages_.insert(std::make_pair(old_type, new_type)).second) {
      message_queue_.push_back(std::make_pair(old_type, new_type));
    }
  }

  void QueueEnums(const EnumDescriptor* old_type,
                  const EnumDescriptor* new_type) {
    if (queued_enums_.insert(std::make_pair(old_type, new_type)).second) {
      enum_queue_.push_back(std::make_pair(old_type, new_type));
    }
  }

  // `new_type` need not be the next version of `old_type`; it may be a type that took its place in
  // some field. Old slots are each either gone or compared, and then the new slots are searched
  // for numbers the old type lacked.
  void CompareMessages(const Descriptor* old_type, const Descriptor* new_type) {
    const bool old_set = old_type->options().message_set_wire_format();
    const bool new_set = new_type->options().message_set_wire_format();
    if (old_set != new_set) {
      AddNew(Finding::MESSAGE_SET_SWITCHED, new_type->full_name(), new_type,
             "message " + new_type->full_name() +
                 (new_set ? " switched to" : " switched from") +
                 " the message-set layout: each version writes its "
                 "extensions in a layout the other keeps as unknown fields");
    }

    std::map<int, const FieldDescriptor*> old_slots = old_.Slots(old_type);
    std::map<int, const FieldDescriptor*> new_slots = new_.Slots(new_type);
    for (const auto& slot : old_slots) {
      auto it = new_slots.find(slot.first);
      if (it == new_slots.end()) {
        FieldGone(slot.second, new_type);
      } else {
        CompareFields(slot.second, it->second);
      }
    }
    for (const auto& slot : new_slots) {
      const FieldDescriptor* field = slot.second;
      // New fields that are optional or repeated are not reported, because old data without them
      // still parses. A new required field is different: every message written by the old version
      // lacks it.
      if (old_slots.count(slot.first) == 0 && field->is_required()) {
        AddNew(Finding::FIELD_MADE_REQUIRED, field->full_name(), field,
               "required " + Describe(field) +
                   " added: new readers reject old data, which never sets it");
      }
    }
    CompareExtensionRanges(old_type, new_type, old_slots);
  }

  // The number of `field` has nothing in `new_type`, which is either the
  // next version of the field's message or a type that replaced it as the
  // type of some field.
  void FieldGone(const FieldDescriptor* field, const Descriptor* new_type) {
    const Descriptor* old_type = field->containing_type();
    // The wording depends on how the pair came about. For a paired type the field was removed; for
    // a replacement the field may still exist in its own message and merely has no counterpart in
    // the type now read in its place.
    const std::string gone =
        messages_.NewOf(old_type) == new_type
            ? " removed"
            : " has no counterpart in " + new_type->full_name() +
                  ", which replaces " + old_type->full_name();
    // Checked first because it is the gravest result, and each lost field gets one finding only.
    if (field->is_required()) {
      AddOld(Finding::REQUIRED_FIELD_REMOVED, field->full_name(), field,
             "required " + Describe(field) + gone +
                 ": old readers reject new data, which never sets it");
      return;
    }
    if (field->is_extension() &&
        !new_type->IsExtensionNumber(field->number())) {
      // Placed at the new message and not at the old extension, since the missing range is what
      // changed there. An extension whose number is still inside a range falls through and is
      // reported as a removed field.
      AddNew(Finding::EXTENSION_OUTSIDE_RANGE, field->full_name(), new_type,
             Describe(field) + " of " + old_type->full_name() +
                 " is outside the extension ranges of " +
                 new_type->full_name() +
                 ": new readers keep its values as unknown fields");
      return;
    }
    AddOld(Finding::FIELD_REMOVED, field->full_name(), field,
           Describe(field) + gone +
               ": new readers keep its values as unknown fields; its number "
               "must never be used again for something else");
  }

  // Ranges are half-open. For old [100, 200) and new [100, 120) and [150, 200), covered_to goes
  // from 100 to 120, the second range starts beyond it and yields the gap [120, 150), and
  // covered_to ends at 200. The message then names the numbers 120 to 149.
  void CompareExtensionRanges(
      const Descriptor* old_type, const Descriptor* new_type,
      const std::map<int, const FieldDescriptor*>& old_slots) {
    std::vector<std::pair<int, int> > new_ranges;
    for (int i = 0; i < new_type->extension_range_count(); ++i) {
      new_ranges.push_back(std::make_pair(new_type->extension_range(i)->start,
                                          new_type->extension_range(i)->end));
    }
    // The sweep below relies on ranges in ascending order, which declarations need not follow.
    std::sort(new_ranges.begin(), new_ranges.end());
    for (int i = 0; i < old_type->extension_range_count(); ++i) {
      const Descriptor::ExtensionRange* range = old_type->extension_range(i);
      // Each stretch of the old range that no new range covers, as
      // [gap_start, gap_end).
      std::vector<std::pair<int, int> > gaps;
      int covered_to = range->start;
      for (const std::pair<int, int>& later : new_ranges) {
        // Ranges that end at or before the covered point add nothing. Without this test, a range
        // lying wholly below the old one would pull covered_to backwards and invent a gap.
        if (later.second <= covered_to) continue;
        if (later.first >= range->end) break;
        if (later.first > covered_to) {
          gaps.push_back(std::make_pair(covered_to, later.first));
        }
        covered_to = later.second;
        if (covered_to >= range->end) break;
      }
      // Covers the tail of the old range, and the whole of it when the new type has no range that
      // overlaps it.
      if (covered_to < range->end) {
        gaps.push_back(std::make_pair(covered_to, range->end));
      }
      for (const std::pair<int, int>& gap : gaps) {
        // A declared extension in the gap has its own finding.
        if (HasOldExtensionIn(old_slots, gap.first, gap.second)) continue;
        Finding& finding = AddNew(
            Finding::EXTENSION_RANGE_SHRUNK, new_type->full_name(), new_type,
            "extension numbers " + SimpleItoa(gap.first) + " to " +
                SimpleItoa(gap.second - 1) + " of " + new_type->full_name() +
                " are no longer an extension range: new readers misread "
                "or drop extensions of them declared elsewhere");
        PlaceAtBorderingRange(new_type, gap, &finding);
      }
    }
  }

  // Moves a finding about a gap to the new range that the gap borders (the
  // one that was cut short), when there is one and it has a position.
  void PlaceAtBorderingRange(const Descriptor* type,
                             const std::pair<int, int>& gap, Finding* finding) {
    if (new_locator_ == nullptr) return;
    for (int i = 0; i < type->extension_range_count(); ++i) {
      const Descriptor::ExtensionRange* range = type->extension_range(i);
      int line;
      int column;
      if ((range->end == gap.first || range->start == gap.second) &&
          new_locator_->FindExtensionRange(type, i, &line, &column)) {
        finding->line = line;
        finding->column = column;
        return;
      }
    }
  }

  // Uses the ordering of the map to start at the first number not below `start`, then stops at
  // `end`, which is exclusive. Ordinary fields in the stretch are passed over.
  static bool HasOldExtensionIn(
      const std::map<int, const FieldDescriptor*>& slots, int start, int end) {
    for (auto it = slots.lower_bound(start);
         it != slots.end() && it->first < end; ++it) {
      if (it->second->is_extension()) return true;
    }
    return false;
  }

  // --- Fields --------------------------------------------------------------

  void CompareFields(const FieldDescriptor* old_field,
                     const FieldDescriptor* new_field) {
    CompareNames(old_field, new_field);
    CompareLabels(old_field, new_field);
    const bool same_type = CompareTypes(old_field, new_field);
    if (same_type && IsScalar(old_field) &&
        !SameDefault(old_field, new_field)) {
      AddNew(Finding::DEFAULT_CHANGED, new_field->full_name(), new_field,
             "default of " + Describe(new_field) + " changed from " +
                 DefaultText(old_field) + " to " + DefaultText(new_field) +
                 ": the two versions read different values where it is unset",
             new_field->has_default_value()
                 ? DescriptorPool::ErrorCollector::LOCATION_DEFAULT_VALUE
                 : DescriptorPool::ErrorCollector::LOCATION_NAME);
    }
  }

  void CompareNames(const FieldDescriptor* old_field,
                    const FieldDescriptor* new_field) {
    if (old_field->is_extension() != new_field->is_extension()) {
      AddNew(Finding::FIELD_RENAMED, new_field->full_name(), new_field,
             Describe(old_field) + " is now " + Describe(new_field) +
                 ": the wire format is unchanged; text and generated code "
                 "change");
    } else if (old_field->is_extension()
                   ? old_field->full_name() != new_field->full_name()
                   : old_field->name() != new_field->name()) {
      AddNew(Finding::FIELD_RENAMED, new_field->full_name(), new_field,
             Describe(old_field) + " renamed to " +
                 (new_field->is_extension() ? new_field->full_name()
                                            : new_field->name()) +
                 ": the wire format is unchanged; text and generated code "
                 "change");
    }
  }

  // Changes that involve required come first and return, so required to repeated is reported once,
  // as a relaxed requirement, and not as a change of cardinality too. Below those returns only a
  // switch between singular and repeated is left.
  void CompareLabels(const FieldDescriptor* old_field,
                     const FieldDescriptor* new_field) {
    if (!old_field->is_required() && new_field->is_required()) {
      AddNew(Finding::FIELD_MADE_REQUIRED, new_field->full_name(), new_field,
             Describe(new_field) +
                 " is now required: new readers reject old data that leaves "
                 "it unset");
      return;
    }
    if (old_field->is_required() && !new_field->is_required()) {
      AddNew(Finding::REQUIRED_FIELD_RELAXED, new_field->full_name(), new_field,
             Describe(new_field) + " is no longer required (now " +
                 FieldDescriptor::kLabelToName[new_field->label()] +
                 "): old readers reject new data that leaves it unset");
      return;
    }
    if (old_field->is_repeated() == new_field->is_repeated()) return;
    const bool scalar = IsScalar(old_field) && IsScalar(new_field);
    // Only the side that reads the field as singular loses anything, and that is the old version
    // when the field became repeated and the new one otherwise.
    const std::string singular_reader =
        new_field->is_repeated() ? "old readers" : "new readers";
    AddNew(Finding::CARDINALITY_CHANGED, new_field->full_name(), new_field,
           Describe(new_field) + " changed from " +
               FieldDescriptor::kLabelToName[old_field->label()] + " to " +
               FieldDescriptor::kLabelToName[new_field->label()] + ": " +
               singular_reader +
               (scalar ? " keep only the last of several values"
                       : " merge several values into one message"),
           DescriptorPool::ErrorCollector::LOCATION_TYPE);
  }

  // Reports what a change of type does; true when the type is the same (a
  // message or enum type counts as the same when it is paired or merely
  // replaced by one that is compared on its own).
  bool CompareTypes(const FieldDescriptor* old_field,
                    const FieldDescriptor* new_field) {
    const FieldDescriptor::Type old_type = old_field->type();
    const FieldDescriptor::Type new_type = new_field->type();
    if (old_type == new_type) {
      if (old_field->message_type() != nullptr) {
        CompareFieldMessageTypes(old_field, new_field);
      } else if (old_field->enum_type() != nullptr &&
                 enums_.NewOf(old_field->enum_type()) !=
                     new_field->enum_type()) {
        // Another enum type: its values are checked as if it were the old
        // one's next version.
        QueueEnums(old_field->enum_type(), new_field->enum_type());
      }
      return true;
    }
    const TypeTraits& from = TraitsOf(old_type);
    const TypeTraits& to = TraitsOf(new_type);
    const std::string change = Describe(new_field) + " changed from " +
                               TypeName(old_field) + " to " +
                               TypeName(new_field);
    const Location at = DescriptorPool::ErrorCollector::LOCATION_TYPE;
    // Must precede the general wire type test: groups and messages also have different wire types,
    // so they would otherwise be reported as WIRE_TYPE_CHANGED without the more exact explanation.
    if ((from.kind == KIND_GROUP && to.kind == KIND_MESSAGE) ||
        (from.kind == KIND_MESSAGE && to.kind == KIND_GROUP)) {
      AddNew(Finding::GROUP_MESSAGE_SWITCHED, new_field->full_name(), new_field,
             change +
                 ": a group and a message field are framed differently, "
                 "so each version keeps the other's values as unknown "
                 "fields",
             at);
      return false;
    }
    if (from.wire_type != to.wire_type) {
      AddNew(Finding::WIRE_TYPE_CHANGED, new_field->full_name(), new_field,
             change + ", whose wire type is " + WireTypeName(to.wire_type) +
                 " instead of " + WireTypeName(from.wire_type) +
                 ": each version keeps the other's values as unknown fields",
             at);
      return false;
    }
    // The wire types are equal from here on, so this branch sees only strings, bytes and messages.
    // Turning into a message is singled out because the new reader has to parse the old bytes; the
    // other changes leave the bytes as they are.
    if (to.wire_type == 2) {
      if (to.kind == KIND_MESSAGE) {
        AddNew(Finding::BYTES_BECAME_MESSAGE, new_field->full_name(), new_field,
               change +
                   ": new readers reject the whole message when an old "
                   "value is not an encoding of " +
                   new_field->message_type()->full_name(),
               at);
      } else {
        AddNew(Finding::LENGTH_DELIMITED_CHANGED, new_field->full_name(),
               new_field,
               change +
                   ": the same bytes travel, but the two versions check "
                   "and present them differently",
               at);
      }
      return false;
    }
    // Example: sint32 writes -1 as the varint 1, which an int32 reader takes for 1. When both
    // sides are zigzag, as in sint32 to sint64, the test is false and the width check below
    // decides.
    if ((from.kind == KIND_ZIGZAG) != (to.kind == KIND_ZIGZAG) ||
        from.kind == KIND_FLOATING || to.kind == KIND_FLOATING) {
      AddNew(Finding::ENCODING_CHANGED, new_field->full_name(), new_field,
             change + ": the same " + WireTypeName(to.wire_type) +
                 " now stands for another value",
             at);
      return false;
    }
    // Has to come before the width check, because bool has 0 bits in the traits table and would
    // otherwise be reported as a change of integer width.
    if (from.kind == KIND_BOOL || to.kind == KIND_BOOL) {
      AddNew(Finding::BOOL_INTEGER_SWITCHED, new_field->full_name(), new_field,
             change +
                 ": a bool reader keeps only whether the low 32 bits are "
                 "zero, and writes 1 for true",
             at);
      return false;
    }
    // The checks from here on do not exclude one another. A change from int32 to uint64 reports
    // both width and sign, and one from int64 to an enum reports the width and the switch to an
    // enum.
    if (from.bits != to.bits) {
      AddNew(Finding::INTEGER_WIDTH_CHANGED, new_field->full_name(), new_field,
             change + ": the 32-bit side truncates values that need more bits",
             at);
    }
    // Example: the uint32 value 4294967295 reads as -1 in an int32 field.
    if (from.is_signed != to.is_signed) {
      AddNew(Finding::INTEGER_SIGN_CHANGED, new_field->full_name(), new_field,
             change + ": values with the top bit set read with the other sign",
             at);
    }
    if (to.kind == KIND_ENUM) {
      Finding& finding = AddNew(
          Finding::INTEGER_BECAME_ENUM, new_field->full_name(), new_field,
          change + ": new readers keep numbers that name no value of " +
              new_field->enum_type()->full_name() +
              " as unknown fields, so the field reads as unset" +
              (new_field->is_required() ? " and the message is rejected" : ""),
          at);
      // Usually a warning, but a required field that reads as unset makes the whole message fail,
      // so the severity is raised on the stored finding. The reference is used at once because the
      // next finding added may move the vector.
      if (new_field->is_required()) {
        finding.severity = Finding::SEVERITY_ERROR;
      }
    } else if (from.kind == KIND_ENUM) {
      AddNew(Finding::ENUM_BECAME_INTEGER, new_field->full_name(), new_field,
             change +
                 ": the same numbers travel; text and generated code "
                 "change",
             at);
    }
    return false;
  }

  // Paired types need nothing here, as Run queues them itself. Types that are not paired are
  // either reported as sharing nothing or queued, so that the loss is described field by field.
  void CompareFieldMessageTypes(const FieldDescriptor* old_field,
                                const FieldDescriptor* new_field) {
    const Descriptor* old_type = old_field->message_type();
    const Descriptor* new_type = new_field->message_type();
    if (messages_.NewOf(old_type) == new_type) return;
    if (!SharesFieldNumber(old_type, new_type)) {
      AddNew(Finding::MESSAGE_TYPE_REPLACED, new_field->full_name(), new_field,
             Describe(new_field) + " changed from " + TypeName(old_field) +
                 " to " + TypeName(new_field) +
                 ", which shares no field number with it: every old value "
                 "reads as an empty message",
             DescriptorPool::ErrorCollector::LOCATION_TYPE);
      return;
    }
    // Old values are read field by field into the new type.
    QueueMessages(old_type, new_type);
  }

  // --- Enums ---------------------------------------------------------------

  void CompareEnums(const EnumDescriptor* old_type,
                    const EnumDescriptor* new_type) {
    for (int i = 0; i < old_type->value_count(); ++i) {
      const EnumValueDescriptor* value = old_type->value(i);
      const EnumValueDescriptor* same_name =
          new_type->FindValueByName(value->name());
      if (same_name != nullptr) {
        if (same_name->number() != value->number()) {
          AddNew(Finding::ENUM_VALUE_NUMBER_CHANGED, same_name->full_name(),
                 same_name,
                 "enum value " + same_name->full_name() +
                     " changed its number from " + SimpleItoa(value->number()) +
                     " to " + SimpleItoa(same_name->number()) +
                     ": each version reads the other's number as another "
                     "value or as unknown");
        }
        continue;
      }
      const EnumValueDescriptor* same_number =
          new_type->FindValueByNumber(value->number());
      if (same_number == nullptr) {
        AddOld(Finding::ENUM_VALUE_REMOVED, value->full_name(), value,
               "enum value " + value->full_name() + " (" +
                   SimpleItoa(value->number()) +
                   ") removed: new readers keep old data holding it as "
                   "unknown fields, so the field reads as unset");
        continue;
      }
      const EnumValueDescriptor* its_old_self =
          old_type->FindValueByName(same_number->name());
      // Example: old A = 1 and B = 2, new only B = 1. A is gone and its number now belongs to B,
      // which meant 2 before, so old data holding 1 is read as the wrong value. This is an error
      // and not a rename.
      if (its_old_self != nullptr &&
          its_old_self->number() != same_number->number()) {
        AddOld(Finding::ENUM_VALUE_REMOVED, value->full_name(), value,
               "enum value " + value->full_name() + " (" +
                   SimpleItoa(value->number()) + ") removed, and " +
                   same_number->full_name() +
                   " took its number: new readers read old data holding it "
                   "as " +
                   same_number->name());
        continue;
      }
      // Here the other name had the same number in the old version already, as in A = 1 and B = 1
      // with A dropped. It is placed in the old schema because the lost name has no declaration in
      // the new one.
      if (its_old_self != nullptr) {
        // One of several names of the number is gone.
        AddOld(Finding::ENUM_VALUE_RENAMED, value->full_name(), value,
               "enum value " + value->full_name() + " (" +
                   SimpleItoa(value->number()) + ") removed, but " +
                   same_number->full_name() +
                   " still has its number: the wire format is unchanged; "
                   "text that names it no longer parses");
        continue;
      }
      AddNew(Finding::ENUM_VALUE_RENAMED, same_number->full_name(), same_number,
             "enum value " + value->full_name() + " (" +
                 SimpleItoa(value->number()) + ") renamed to " +
                 same_number->name() +
                 ": the wire format is unchanged; text and generated code "
                 "change");
    }
    // Added values are reported only when some required field uses the enum, since only then does
    // an unknown number make an old reader reject the message. One such field is named as an
    // example, even if there are more.
    const FieldDescriptor* required_user = RequiredUserOf(old_type);
    if (required_user == nullptr) return;
    for (int i = 0; i < new_type->value_count(); ++i) {
      const EnumValueDescriptor* value = new_type->value(i);
      // Tested by number, so a new name for a number the old enum already had is not reported: old
      // readers know that number.
      if (old_type->FindValueByNumber(value->number()) != nullptr) continue;
      AddNew(Finding::ENUM_VALUE_ADDED, value->full_name(), value,
             "enum value " + value->full_name() + " (" +
                 SimpleItoa(value->number()) +
                 ") added to an enum that the "
                 "required " +
                 Describe(required_user) +
                 " uses: old readers keep the new number as an unknown field "
                 "and then reject the message for the missing field");
    }
  }

  // A required field of the old version whose type is `type`, or null.
  const FieldDescriptor* RequiredUserOf(const EnumDescriptor* type) const {
    for (const auto& entry : old_.messages) {
      for (const auto& slot : old_.Slots(entry.second)) {
        if (slot.second->is_required() && slot.second->enum_type() == type) {
          return slot.second;
        }
      }
    }
    return nullptr;
  }

  // --- Findings ------------------------------------------------------------

  template <typename T>
  Finding& Add(Finding::Kind kind, const std::string& element, const T* where,
               bool in_old, const std::string& file, const std::string& message,
               Location location) {
    Finding finding;
    finding.kind = kind;
    finding.severity = SeverityOf(kind);
    finding.element = element;
    finding.in_old_schema = in_old;
    finding.file = file;
    finding.line = -1;
    finding.column = 0;
    finding.message = message;
    DeclarationLocator* locator = in_old ? old_locator_ : new_locator_;
    // If the requested part has no position, the name is tried instead. When that fails too, or
    // there is no locator, the finding stays at line -1 and column 0.
    if (locator != nullptr &&
        !locator->Find(where, location, &finding.line, &finding.column)) {
      locator->Find(where, DescriptorPool::ErrorCollector::LOCATION_NAME,
                    &finding.line, &finding.column);
    }
    findings_.push_back(finding);
    return findings_.back();
  }

  // For differences visible in the new schema; the file name and locator are those of the new
  // version. A `location` other than the name points at the part of the declaration that changed,
  // such as the type.
  template <typename T>
  Finding& AddNew(
      Finding::Kind kind, const std::string& element, const T* where,
      const std::string& message,
      Location location = DescriptorPool::ErrorCollector::LOCATION_NAME) {
    return Add(kind, element, where, false, FileOf(where)->name(), message,
               location);
  }

  // For elements that no longer exist in the new schema, so the position refers to the old source.
  // The finding is marked accordingly, since both versions may use the same file name.
  template <typename T>
  Finding& AddOld(Finding::Kind kind, const std::string& element,
                  const T* where, const std::string& message) {
    return Add(kind, element, where, true, FileOf(where)->name(), message,
               DescriptorPool::ErrorCollector::LOCATION_NAME);
  }

  static const FileDescriptor* FileOf(const Descriptor* type) {
    return type->file();
  }
  static const FileDescriptor* FileOf(const FieldDescriptor* field) {
    return field->file();
  }
  static const FileDescriptor* FileOf(const EnumDescriptor* type) {
    return type->file();
  }
  static const FileDescriptor* FileOf(const EnumValueDescriptor* value) {
    return value->type()->file();
  }

  // The default severity of each kind; CompareTypes can raise INTEGER_BECAME_ENUM to an error
  // afterwards. A kind missing from the lists would quietly count as a note, so a new kind needs a
  // place here.
  static Finding::Severity SeverityOf(Finding::Kind kind) {
    switch (kind) {
      case Finding::WIRE_TYPE_CHANGED:
      case Finding::ENCODING_CHANGED:
      case Finding::MESSAGE_TYPE_REPLACED:
      case Finding::BYTES_BECAME_MESSAGE:
      case Finding::FIELD_MADE_REQUIRED:
      case Finding::REQUIRED_FIELD_REMOVED:
      case Finding::REQUIRED_FIELD_RELAXED:
      case Finding::GROUP_MESSAGE_SWITCHED:
      case Finding::MESSAGE_SET_SWITCHED:
      case Finding::EXTENSION_OUTSIDE_RANGE:
      case Finding::ENUM_VALUE_NUMBER_CHANGED:
      case Finding::ENUM_VALUE_REMOVED:
        return Finding::SEVERITY_ERROR;
      case Finding::FIELD_REMOVED:
      case Finding::DEFAULT_CHANGED:
      case Finding::CARDINALITY_CHANGED:
      case Finding::ENUM_VALUE_ADDED:
      case Finding::INTEGER_WIDTH_CHANGED:
      case Finding::INTEGER_SIGN_CHANGED:
      case Finding::BOOL_INTEGER_SWITCHED:
      case Finding::INTEGER_BECAME_ENUM:
      case Finding::LENGTH_DELIMITED_CHANGED:
      case Finding::EXTENSION_RANGE_SHRUNK:
        return Finding::SEVERITY_WARNING;
      case Finding::FIELD_RENAMED:
      case Finding::TYPE_RENAMED:
      case Finding::ENUM_VALUE_RENAMED:
      case Finding::ENUM_BECAME_INTEGER:
      case Finding::TYPE_MOVED:
      case Finding::TYPE_REMOVED:
        break;
    }
    return Finding::SEVERITY_NOTE;
  }

  SchemaIndex old_;
  SchemaIndex new_;
  DeclarationLocator* old_locator_;
  DeclarationLocator* new_locator_;

  Pairing<Descriptor> messages_;
  Pairing<EnumDescriptor> enums_;
  // These four sets hold the new descriptors, not the old ones, and serve only to choose the
  // wording in ReportType. Types paired by identical name are in none of them.
  std::set<const Descriptor*> moved_;
  std::set<const Descriptor*> renamed_;
  std::set<const EnumDescriptor*> moved_enums_;
  std::set<const EnumDescriptor*> renamed_enums_;

  // Remembers every pair ever queued, including those already compared and popped, and so must not
  // be cleared while the loop in Run is working.
  std::set<std::pair<const Descriptor*, const Descriptor*> > queued_messages_;
  std::vector<std::pair<const Descriptor*, const Descriptor*> > message_queue_;
  std::set<std::pair<const EnumDescriptor*, const EnumDescriptor*> >
      queued_enums_;
  std::vector<std::pair<const EnumDescriptor*, const EnumDescriptor*> >
      enum_queue_;

  std::vector<Finding> findings_;
};

}  // namespace

// The descriptors behind both lists must stay alive for the whole call, as the checker works on
// their addresses throughout. Either locator may be null, and its side's findings then have no
// line. Files that are merely imported must be listed to have their own types paired and checked
// for removal.
std::vector<CompatibilityFinding> CheckCompatibility(
    const std::vector<const FileDescriptor*>& old_files,
    const std::vector<const FileDescriptor*>& new_files,
    DeclarationLocator* old_locator, DeclarationLocator* new_locator) {
  return Checker(old_files, new_files, old_locator, new_locator).Run();
}

}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara
