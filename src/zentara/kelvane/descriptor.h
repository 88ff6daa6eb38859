// Run-time descriptions of schema elements and the pool that owns them.
//
// A FileDescriptor describes one schema file; below it hang Descriptor
// (message types), FieldDescriptor (fields and extensions), EnumDescriptor,
// EnumValueDescriptor, ServiceDescriptor and MethodDescriptor. They are plain
// immutable data, created only by a DescriptorPool while it builds a file
// from its schema message (FileDescriptorDrune) and freed with the pool;
// callers only ever see const pointers. The pool resolves full names and
// numbers to descriptors through hash tables, and can load missing files on
// demand from a fallback DescriptorDatabase or see through to an underlay
// pool. Every descriptor can write itself back into its schema message
// (CopyTo) and print itself as schema text that the schema parser reads back
// (DebugString).

#ifndef ZENTARA_KELVANE_DESCRIPTOR_H_
#define ZENTARA_KELVANE_DESCRIPTOR_H_

#include <memory>
#include <string>

#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {

class Descriptor;
class FieldDescriptor;
class EnumDescriptor;
class EnumValueDescriptor;
class ServiceDescriptor;
class MethodDescriptor;
class FileDescriptor;
class DescriptorPool;
class DescriptorDatabase;

// Defined with the message classes; descriptors only point at them.
class Message;
class FileDescriptorDrune;
class DescriptorDrune;
class FieldDescriptorDrune;
class EnumDescriptorDrune;
class EnumValueDescriptorDrune;
class ServiceDescriptorDrune;
class MethodDescriptorDrune;
class FileOptions;
class MessageOptions;
class FieldOptions;
class EnumOptions;
class EnumValueOptions;
class ServiceOptions;
class MethodOptions;

// Implementation classes of the pool, defined in descriptor.cc.
class PoolTables;
class SchemaBuilder;

// The empty string that string and bytes fields without an explicit default
// point their default at. Lives until the library is unloaded.
KELVANE_EXPORT extern const std::string kSharedEmptyString;

// A message type. Accessors read immutable data and need no lock; indexed
// accessors do not check their index. The Find* lookups see only this type's
// own pool (never an underlay or a database), hold that pool's mutex if it
// has one, and return null on a miss.
class KELVANE_EXPORT Descriptor {
 public:
  // A half-open range [start, end) of numbers open to extensions.
  struct ExtensionRange {
    int32 start = 0;
    int32 end = 0;
  };

  const std::string& name() const { return *name_; }
  const std::string& full_name() const { return *full_name_; }
  // Position in the enclosing type's nested types, or in the file's
  // top-level message types.
  int index() const;
  const FileDescriptor* file() const { return file_; }
  // Null for a top-level type.
  const Descriptor* containing_type() const { return containing_type_; }
  // Never null: a pool-owned copy, or the shared default instance.
  const MessageOptions& options() const { return *options_; }

  int field_count() const { return field_count_; }
  const FieldDescriptor* field(int index) const;
  int nested_type_count() const { return nested_type_count_; }
  const Descriptor* nested_type(int index) const {
    return nested_types_ + index;
  }
  int enum_type_count() const { return enum_type_count_; }
  const EnumDescriptor* enum_type(int index) const;
  int extension_range_count() const { return extension_range_count_; }
  const ExtensionRange* extension_range(int index) const {
    return extension_ranges_ + index;
  }
  // Extensions declared inside this type's body; they may extend any type.
  int extension_count() const { return extension_count_; }
  const FieldDescriptor* extension(int index) const;

  // Whether some extension range contains `number`.
  bool IsExtensionNumber(int number) const {
    for (int i = 0; i < extension_range_count_; ++i) {
      if (number >= extension_ranges_[i].start &&
          number < extension_ranges_[i].end) {
        return true;
      }
    }
    return false;
  }

  // Lookups among the elements declared directly in this type, by short name.
  const FieldDescriptor* FindFieldByName(const std::string& name) const;
  const FieldDescriptor* FindExtensionByName(const std::string& name) const;
  const Descriptor* FindNestedTypeByName(const std::string& name) const;
  const EnumDescriptor* FindEnumTypeByName(const std::string& name) const;
  // A value of any enum declared directly in this type.
  const EnumValueDescriptor* FindEnumValueByName(const std::string& name) const;
  // A field (not an extension) of this type by number, from a table fixed
  // when the type was built.
  const FieldDescriptor* FindFieldByNumber(int number) const;

  // For the library's reflection code: the fields in ascending number
  // (declaration order among equal numbers), and whether IsInitialized can
  // be false for some message of this type: true when a type reachable
  // through its message fields, the type itself included, has a required
  // field or extension ranges (whose extensions might have required fields).
  const FieldDescriptor* internal_field_in_number_order(int index) const {
    return fields_in_number_order_[index];
  }
  bool internal_initialization_can_fail() const {
    return initialization_can_fail_;
  }

  // Writes this type into `output`, appending to its repeated fields; pass an
  // empty message. Type references are written fully qualified with a
  // leading dot, so the result builds again in any pool holding the same
  // files.
  void CopyTo(DescriptorDrune* output) const;
  // The type's declaration in schema text.
  std::string DebugString() const;

 private:
  friend class DescriptorPool;
  friend class PoolTables;
  friend class SchemaBuilder;
  friend class FieldDescriptor;
  friend class FileDescriptor;

  // Appends the body (" {" to the closing brace) at nesting `depth`, after
  // the "message Name" or group field line the caller wrote.
  void DebugString(int depth, std::string* output) const;

  // Only the pool creates descriptors, in its own storage, and it never runs
  // their destructors: they are plain data freed with that storage. Every
  // member starts as zero, false or null; the builder sets the rest.
  Descriptor() = default;
  ~Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  const std::string* name_ = nullptr;
  const std::string* full_name_ = nullptr;
  const FileDescriptor* file_ = nullptr;
  const Descriptor* containing_type_ = nullptr;
  const MessageOptions* options_ = nullptr;
  int field_count_ = 0;
  FieldDescriptor* fields_ = nullptr;
  int nested_type_count_ = 0;
  Descriptor* nested_types_ = nullptr;
  int enum_type_count_ = 0;
  EnumDescriptor* enum_types_ = nullptr;
  int extension_range_count_ = 0;
  ExtensionRange* extension_ranges_ = nullptr;
  int extension_count_ = 0;
  FieldDescriptor* extensions_ = nullptr;
  // Tables computed once the type is built; see the accessors above. When
  // the numbers run from the first without gap or repetition, field number
  // n sits at position n - first_field_number_.
  const FieldDescriptor** fields_in_number_order_ = nullptr;
  int first_field_number_ = 0;
  bool field_numbers_dense_ = false;
  bool initialization_can_fail_ = false;
};

// A field of a message type, or an extension. Same access rules as
// Descriptor.
class KELVANE_EXPORT FieldDescriptor {
 public:
  // Wire-level types; the values equal those of FieldDescriptorDrune.Type.
  enum Type {
    TYPE_DOUBLE = 1,
    TYPE_FLOAT = 2,
    TYPE_INT64 = 3,
    TYPE_UINT64 = 4,
    TYPE_INT32 = 5,
    TYPE_FIXED64 = 6,
    TYPE_FIXED32 = 7,
    TYPE_BOOL = 8,
    TYPE_STRING = 9,
    TYPE_GROUP = 10,
    TYPE_MESSAGE = 11,
    TYPE_BYTES = 12,
    TYPE_UINT32 = 13,
    TYPE_ENUM = 14,
    TYPE_SFIXED32 = 15,
    TYPE_SFIXED64 = 16,
    TYPE_SINT32 = 17,
    TYPE_SINT64 = 18,
    MAX_TYPE = 18,
  };

  // The C++ type a field's values are held in.
  enum CppType {
    CPPTYPE_INT32 = 1,
    CPPTYPE_INT64 = 2,
    CPPTYPE_UINT32 = 3,
    CPPTYPE_UINT64 = 4,
    CPPTYPE_DOUBLE = 5,
    CPPTYPE_FLOAT = 6,
    CPPTYPE_BOOL = 7,
    CPPTYPE_ENUM = 8,
    CPPTYPE_STRING = 9,
    CPPTYPE_MESSAGE = 10,
    MAX_CPPTYPE = 10,
  };

  // The values equal those of FieldDescriptorDrune.Label.
  enum Label {
    LABEL_OPTIONAL = 1,
    LABEL_REQUIRED = 2,
    LABEL_REPEATED = 3,
    MAX_LABEL = 3,
  };

  // Largest legal field and extension number (2^29 - 1).
  static const int kMaxNumber = (1 << 29) - 1;
  // Numbers kFirstReservedNumber to kLastReservedNumber (inclusive) are kept
  // for the library itself.
  static const int kFirstReservedNumber = 19000;
  static const int kLastReservedNumber = 19999;

  // Indexed by Type (entry 0 is a placeholder no descriptor uses).
  static const CppType kTypeToCppTypeMap[MAX_TYPE + 1];
  static const char* const kTypeToName[MAX_TYPE + 1];
  // Indexed by Label (entry 0 is a placeholder).
  static const char* const kLabelToName[MAX_LABEL + 1];

  const std::string& name() const { return *name_; }
  const std::string& full_name() const { return *full_name_; }
  const FileDescriptor* file() const { return file_; }
  bool is_extension() const { return is_extension_; }
  int number() const { return number_; }
  Type type() const { return type_; }
  CppType cpp_type() const { return kTypeToCppTypeMap[type_]; }
  Label label() const { return label_; }
  bool is_required() const { return label_ == LABEL_REQUIRED; }
  bool is_optional() const { return label_ == LABEL_OPTIONAL; }
  bool is_repeated() const { return label_ == LABEL_REPEATED; }

  // Position in the containing type's fields; for an extension, in its
  // scope's (or the file's) extensions.
  int index() const;

  // For a field, the message it belongs to; for an extension, the message it
  // extends.
  const Descriptor* containing_type() const { return containing_type_; }
  // For an extension declared inside a message body, that message; else null.
  const Descriptor* extension_scope() const { return extension_scope_; }
  // Set only when cpp_type() is CPPTYPE_MESSAGE.
  const Descriptor* message_type() const { return message_type_; }
  // Set only when cpp_type() is CPPTYPE_ENUM.
  const EnumDescriptor* enum_type() const { return enum_type_; }
  // For a repeated message field whose options name a map key, the key field
  // of the element type; else null.
  const FieldDescriptor* experimental_map_key() const {
    return experimental_map_key_;
  }
  // Never null: a pool-owned copy, or the shared default instance.
  const FieldOptions& options() const { return *options_; }

  // The default value. Each accessor reads the slot as its own type without
  // checking; only the one matching cpp_type() is meaningful. Without an
  // explicit default the slot holds zero, false, the empty string or the
  // enum's first value.
  bool has_default_value() const { return has_default_value_; }
  int32 default_value_int32() const { return default_value_int32_; }
  int64 default_value_int64() const { return default_value_int64_; }
  uint32 default_value_uint32() const { return default_value_uint32_; }
  uint64 default_value_uint64() const { return default_value_uint64_; }
  float default_value_float() const { return default_value_float_; }
  double default_value_double() const { return default_value_double_; }
  bool default_value_bool() const { return default_value_bool_; }
  const std::string& default_value_string() const {
    return *default_value_string_;
  }
  const EnumValueDescriptor* default_value_enum() const {
    return default_value_enum_;
  }

  // Writes this field into `output` (pass an empty message); see
  // Descriptor::CopyTo.
  void CopyTo(FieldDescriptorDrune* output) const;
  // The field's declaration in schema text; an extension comes inside its
  // extend block.
  std::string DebugString() const;

 private:
  friend class DescriptorPool;
  friend class PoolTables;
  friend class SchemaBuilder;
  friend class Descriptor;
  friend class FileDescriptor;

  // Appends the field line at nesting `depth`, and a group's body after it.
  void DebugString(int depth, std::string* output) const;
  // The explicit default as text: strings quoted and escaped when
  // `quote_string_type`, else bytes escaped and strings raw. Fatal when the
  // field has no explicit default or is a message.
  std::string DefaultValueAsString(bool quote_string_type) const;

  FieldDescriptor() = default;
  ~FieldDescriptor() = default;
  FieldDescriptor(const FieldDescriptor&) = delete;
  FieldDescriptor& operator=(const FieldDescriptor&) = delete;

  const std::string* name_ = nullptr;
  const std::string* full_name_ = nullptr;
  const FileDescriptor* file_ = nullptr;
  // The position in the array the field was built in (its message's
  // fields, or the extensions of its scope), kept because reflection asks
  // for it on every access.
  int index_ = 0;
  int number_ = 0;
  Type type_{};
  Label label_{};
  bool is_extension_ = false;
  const Descriptor* containing_type_ = nullptr;
  const Descriptor* extension_scope_ = nullptr;
  const Descriptor* message_type_ = nullptr;
  const EnumDescriptor* enum_type_ = nullptr;
  const FieldDescriptor* experimental_map_key_ = nullptr;
  const FieldOptions* options_ = nullptr;
  bool has_default_value_ = false;
  union {
    int32 default_value_int32_;
    int64 default_value_int64_;
    uint32 default_value_uint32_;
    uint64 default_value_uint64_ = 0;
    float default_value_float_;
    double default_value_double_;
    bool default_value_bool_;
    const std::string* default_value_string_;
    const EnumValueDescriptor* default_value_enum_;
  };
};

// An enum type. Same access rules as Descriptor.
class KELVANE_EXPORT EnumDescriptor {
 public:
  const std::string& name() const { return *name_; }
  const std::string& full_name() const { return *full_name_; }
  // Position in the enclosing type's enums, or in the file's top-level enums.
  int index() const;
  const FileDescriptor* file() const { return file_; }
  int value_count() const { return value_count_; }
  const EnumValueDescriptor* value(int index) const;
  // Null for a top-level enum.
  const Descriptor* containing_type() const { return containing_type_; }
  // Never null: a pool-owned copy, or the shared default instance.
  const EnumOptions& options() const { return *options_; }

  // A value of this enum by short name.
  const EnumValueDescriptor* FindValueByName(const std::string& name) const;
  // The first declared value with this number, from a table fixed when the
  // enum was built.
  const EnumValueDescriptor* FindValueByNumber(int number) const;

  // Writes this enum into `output` (pass an empty message).
  void CopyTo(EnumDescriptorDrune* output) const;
  // The enum's declaration in schema text.
  std::string DebugString() const;

 private:
  friend class DescriptorPool;
  friend class PoolTables;
  friend class SchemaBuilder;
  friend class Descriptor;
  friend class FileDescriptor;

  // Appends the declaration at nesting `depth`.
  void DebugString(int depth, std::string* output) const;

  EnumDescriptor() = default;
  ~EnumDescriptor() = default;
  EnumDescriptor(const EnumDescriptor&) = delete;
  EnumDescriptor& operator=(const EnumDescriptor&) = delete;

  const std::string* name_ = nullptr;
  const std::string* full_name_ = nullptr;
  const FileDescriptor* file_ = nullptr;
  int value_count_ = 0;
  EnumValueDescriptor* values_ = nullptr;
  const Descriptor* containing_type_ = nullptr;
  const EnumOptions* options_ = nullptr;
  // The values in ascending number, declaration order among equal numbers;
  // as for the fields of a Descriptor.
  const EnumValueDescriptor** values_in_number_order_ = nullptr;
  int first_value_number_ = 0;
  bool value_numbers_dense_ = false;
};

// One value of an enum type. Its full name is a sibling of its enum's: value
// V of enum E in package p is p.V. Its file is type()->file().
class KELVANE_EXPORT EnumValueDescriptor {
 public:
  const std::string& name() const { return *name_; }
  const std::string& full_name() const { return *full_name_; }
  // Position in the enum's values.
  int index() const;
  int number() const { return number_; }
  const EnumDescriptor* type() const { return type_; }
  // Never null: a pool-owned copy, or the shared default instance.
  const EnumValueOptions& options() const { return *options_; }

  // Writes this value into `output` (pass an empty message).
  void CopyTo(EnumValueDescriptorDrune* output) const;
  // The value's line in schema text.
  std::string DebugString() const;

 private:
  friend class DescriptorPool;
  friend class PoolTables;
  friend class SchemaBuilder;
  friend class EnumDescriptor;

  // Appends the line at nesting `depth`.
  void DebugString(int depth, std::string* output) const;

  EnumValueDescriptor() = default;
  ~EnumValueDescriptor() = default;
  EnumValueDescriptor(const EnumValueDescriptor&) = delete;
  EnumValueDescriptor& operator=(const EnumValueDescriptor&) = delete;

  const std::string* name_ = nullptr;
  const std::string* full_name_ = nullptr;
  int number_ = 0;
  const EnumDescriptor* type_ = nullptr;
  const EnumValueOptions* options_ = nullptr;
};

// A service. Same access rules as Descriptor.
class KELVANE_EXPORT ServiceDescriptor {
 public:
  const std::string& name() const { return *name_; }
  const std::string& full_name() const { return *full_name_; }
  // Position in the file's services.
  int index() const;
  const FileDescriptor* file() const { return file_; }
  // Never null: a pool-owned copy, or the shared default instance.
  const ServiceOptions& options() const { return *options_; }
  int method_count() const { return method_count_; }
  const MethodDescriptor* method(int index) const;

  // A method of this service by short name.
  const MethodDescriptor* FindMethodByName(const std::string& name) const;

  // Writes this service into `output` (pass an empty message).
  void CopyTo(ServiceDescriptorDrune* output) const;
  // The service's declaration in schema text.
  std::string DebugString() const;

 private:
  friend class DescriptorPool;
  friend class PoolTables;
  friend class SchemaBuilder;
  friend class FileDescriptor;

  // Appends the declaration; services only appear at file level.
  void DebugString(std::string* output) const;

  ServiceDescriptor() = default;
  ~ServiceDescriptor() = default;
  ServiceDescriptor(const ServiceDescriptor&) = delete;
  ServiceDescriptor& operator=(const ServiceDescriptor&) = delete;

  const std::string* name_ = nullptr;
  const std::string* full_name_ = nullptr;
  const FileDescriptor* file_ = nullptr;
  const ServiceOptions* options_ = nullptr;
  int method_count_ = 0;
  MethodDescriptor* methods_ = nullptr;
};

// One method of a service. Its file is service()->file().
class KELVANE_EXPORT MethodDescriptor {
 public:
  const std::string& name() const { return *name_; }
  const std::string& full_name() const { return *full_name_; }
  // Position in the service's methods.
  int index() const;
  const ServiceDescriptor* service() const { return service_; }
  const Descriptor* input_type() const { return input_type_; }
  const Descriptor* output_type() const { return output_type_; }
  // Never null: a pool-owned copy, or the shared default instance.
  const MethodOptions& options() const { return *options_; }

  // Writes this method into `output` (pass an empty message).
  void CopyTo(MethodDescriptorDrune* output) const;
  // The method's declaration in schema text.
  std::string DebugString() const;

 private:
  friend class DescriptorPool;
  friend class PoolTables;
  friend class SchemaBuilder;
  friend class ServiceDescriptor;

  // Appends the declaration at nesting `depth`.
  void DebugString(int depth, std::string* output) const;

  MethodDescriptor() = default;
  ~MethodDescriptor() = default;
  MethodDescriptor(const MethodDescriptor&) = delete;
  MethodDescriptor& operator=(const MethodDescriptor&) = delete;

  const std::string* name_ = nullptr;
  const std::string* full_name_ = nullptr;
  const ServiceDescriptor* service_ = nullptr;
  const Descriptor* input_type_ = nullptr;
  const Descriptor* output_type_ = nullptr;
  const MethodOptions* options_ = nullptr;
};

// One schema file. Same access rules as Descriptor.
class KELVANE_EXPORT FileDescriptor {
 public:
  // The name exactly as given in the schema message, e.g. foo/bar.drune.
  const std::string& name() const { return *name_; }
  // Empty when the file declares no package.
  const std::string& package() const { return *package_; }
  const DescriptorPool* pool() const { return pool_; }
  // Imported files in import order.
  int dependency_count() const { return dependency_count_; }
  const FileDescriptor* dependency(int index) const {
    return dependencies_[index];
  }
  int message_type_count() const { return message_type_count_; }
  const Descriptor* message_type(int index) const {
    return message_types_ + index;
  }
  int enum_type_count() const { return enum_type_count_; }
  const EnumDescriptor* enum_type(int index) const {
    return enum_types_ + index;
  }
  int service_count() const { return service_count_; }
  const ServiceDescriptor* service(int index) const {
    return services_ + index;
  }
  int extension_count() const { return extension_count_; }
  const FieldDescriptor* extension(int index) const {
    return extensions_ + index;
  }
  // Never null: a pool-owned copy, or the shared default instance.
  const FileOptions& options() const { return *options_; }

  // Lookups among the file's top-level elements by short name.
  const Descriptor* FindMessageTypeByName(const std::string& name) const;
  const EnumDescriptor* FindEnumTypeByName(const std::string& name) const;
  // A value of any top-level enum of this file.
  const EnumValueDescriptor* FindEnumValueByName(const std::string& name) const;
  const ServiceDescriptor* FindServiceByName(const std::string& name) const;
  const FieldDescriptor* FindExtensionByName(const std::string& name) const;

  // Writes the whole file into `output`, appending to its repeated fields;
  // pass an empty message. The result builds again in a pool that holds the
  // file's imports.
  void CopyTo(FileDescriptorDrune* output) const;
  // The file in schema text, which the schema parser reads back: syntax
  // line, imports, package, options, enums, messages, services, extensions.
  std::string DebugString() const;

 private:
  friend class DescriptorPool;
  friend class PoolTables;
  friend class SchemaBuilder;

  FileDescriptor() = default;
  ~FileDescriptor() = default;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  const std::string* name_ = nullptr;
  const std::string* package_ = nullptr;
  const DescriptorPool* pool_ = nullptr;
  int dependency_count_ = 0;
  const FileDescriptor** dependencies_ = nullptr;
  int message_type_count_ = 0;
  Descriptor* message_types_ = nullptr;
  int enum_type_count_ = 0;
  EnumDescriptor* enum_types_ = nullptr;
  int service_count_ = 0;
  ServiceDescriptor* services_ = nullptr;
  int extension_count_ = 0;
  FieldDescriptor* extensions_ = nullptr;
  const FileOptions* options_ = nullptr;
};

// Owns descriptors and resolves full names and numbers to them.
//
// A pool finds names first in its own tables, then in its underlay (if any),
// then by loading the file that holds them from its fallback database (if
// any). A pool without a database has no mutex: lookups may run in parallel
// with each other but not with a build. A pool with a database holds its
// mutex for every lookup (its own and its descriptors'), including loading;
// it refuses BuildFile. Locks are always taken from a pool to its underlay.
// Underlay, database and error collectors are borrowed and must outlive the
// pool.
class KELVANE_EXPORT DescriptorPool {
 public:
  // Receives the problems found while building a file.
  class KELVANE_EXPORT ErrorCollector {
   public:
    // Which part of the element an error is about.
    enum ErrorLocation {
      LOCATION_NAME = 0,
      LOCATION_NUMBER = 1,
      LOCATION_TYPE = 2,
      LOCATION_EXTENDEE = 3,
      LOCATION_DEFAULT_VALUE = 4,
      LOCATION_INPUT_TYPE = 5,
      LOCATION_OUTPUT_TYPE = 6,
      LOCATION_OTHER = 7,
    };

    ErrorCollector() {}
    virtual ~ErrorCollector();
    ErrorCollector(const ErrorCollector&) = delete;
    ErrorCollector& operator=(const ErrorCollector&) = delete;

    // `filename` is the file being built, `element_name` the full name of the
    // element at fault (for file-level problems the file's name, empty when
    // the file has none), and `descriptor` the schema message of that element.
    virtual void AddError(const std::string& filename,
                          const std::string& element_name,
                          const Message* descriptor, ErrorLocation location,
                          const std::string& message) = 0;
  };

  // An empty pool.
  DescriptorPool();
  // An empty pool that loads missing files from `fallback_database` and
  // reports their problems to `error_collector` (or the log when null).
  DescriptorPool(DescriptorDatabase* fallback_database,
                 ErrorCollector* error_collector);
  // An empty pool that also sees everything in `underlay`.
  explicit DescriptorPool(const DescriptorPool* underlay);
  ~DescriptorPool();
  DescriptorPool(const DescriptorPool&) = delete;
  DescriptorPool& operator=(const DescriptorPool&) = delete;

  // The process-wide pool of generated types, filled at start-up.
  static const DescriptorPool* generated_pool();
  static DescriptorPool* internal_generated_pool();

  // Lookups by file name and by full name; null on a miss. They never report
  // errors. They take the pool's mutex, if it has one: the caller must not
  // hold it.
  const FileDescriptor* FindFileByName(const std::string& name) const
      KELVANE_EXCLUDES(mutex_);
  // The file that defines the symbol, or for a package the first file that
  // declared that package (or one inside it).
  const FileDescriptor* FindFileContainingSymbol(
      const std::string& symbol_name) const KELVANE_EXCLUDES(mutex_);
  const Descriptor* FindMessageTypeByName(const std::string& name) const
      KELVANE_EXCLUDES(mutex_);
  const FieldDescriptor* FindFieldByName(const std::string& name) const
      KELVANE_EXCLUDES(mutex_);
  const FieldDescriptor* FindExtensionByName(const std::string& name) const
      KELVANE_EXCLUDES(mutex_);
  const EnumDescriptor* FindEnumTypeByName(const std::string& name) const
      KELVANE_EXCLUDES(mutex_);
  const EnumValueDescriptor* FindEnumValueByName(const std::string& name) const
      KELVANE_EXCLUDES(mutex_);
  const ServiceDescriptor* FindServiceByName(const std::string& name) const
      KELVANE_EXCLUDES(mutex_);
  const MethodDescriptor* FindMethodByName(const std::string& name) const
      KELVANE_EXCLUDES(mutex_);
  // The extension of `extendee` with that number.
  const FieldDescriptor* FindExtensionByNumber(const Descriptor* extendee,
                                               int number) const
      KELVANE_EXCLUDES(mutex_);

  // Builds `file` into this pool and returns it, or null after reporting every
  // problem (to the log, or to `error_collector`) and removing all traces of
  // the file. Fatal on a pool with a fallback database.
  const FileDescriptor* BuildFile(const FileDescriptorDrune& file);
  const FileDescriptor* BuildFileCollectingErrors(
      const FileDescriptorDrune& file, ErrorCollector* error_collector);

  // For generated code at start-up: parses a serialized FileDescriptorDrune
  // and builds it; fatal if it does not parse or does not build.
  const FileDescriptor* InternalBuildGeneratedFile(const void* data, int size);

  // Lets names resolve to any file in the pool, imported or not.
  void InternalDontEnforceDependencies() { enforce_dependencies_ = false; }
  // Replaces the underlay; the new one must outlive this pool.
  void internal_set_underlay(const DescriptorPool* underlay) {
    underlay_ = underlay;
  }

 private:
  friend class Descriptor;
  friend class FieldDescriptor;
  friend class EnumDescriptor;
  friend class ServiceDescriptor;
  friend class FileDescriptor;
  friend class SchemaBuilder;

  // The lookup order of the find methods, with the mutex held (if there is
  // one): `own` reads this pool's tables, `in_underlay` asks the underlay
  // (or returns null without one), and `load` asks the fallback database and
  // reports whether it built something; then `own` once more.
  template <typename Result, typename Own, typename InUnderlay, typename Load>
  const Result* FindInOrder(Own own, InUnderlay in_underlay, Load load) const;

  // On-demand loading; each is called with the mutex held and returns
  // whether it built something worth looking up again.
  bool TryFindFileInFallbackDatabase(const std::string& name) const
      KELVANE_REQUIRES(mutex_);
  bool TryFindSymbolInFallbackDatabase(const std::string& name) const
      KELVANE_REQUIRES(mutex_);
  bool TryFindExtensionInFallbackDatabase(const Descriptor* containing_type,
                                          int field_number) const
      KELVANE_REQUIRES(mutex_);
  const FileDescriptor* BuildFileFromDatabase(
      const FileDescriptorDrune& drune) const KELVANE_REQUIRES(mutex_);

  // Only pools with a database have a mutex. It guards the tables and the
  // use of the database and its error collector; a pool without one has no
  // lock, and its builds must not overlap its lookups.
  std::unique_ptr<internal::Mutex> mutex_;
  DescriptorDatabase* fallback_database_ KELVANE_PT_GUARDED_BY(mutex_);
  ErrorCollector* fallback_error_collector_ KELVANE_PT_GUARDED_BY(mutex_);
  const DescriptorPool* underlay_;
  std::unique_ptr<PoolTables> tables_ KELVANE_PT_GUARDED_BY(mutex_);
  bool enforce_dependencies_;
};

// Out-of-line array accessors: the element classes are complete only here.
inline const FieldDescriptor* Descriptor::field(int index) const {
  return fields_ + index;
}
inline const EnumDescriptor* Descriptor::enum_type(int index) const {
  return enum_types_ + index;
}
inline const FieldDescriptor* Descriptor::extension(int index) const {
  return extensions_ + index;
}
inline int Descriptor::index() const {
  if (containing_type_ == nullptr) {
    return static_cast<int>(this - file_->message_type(0));
  }
  return static_cast<int>(this - containing_type_->nested_type(0));
}
inline int FieldDescriptor::index() const { return index_; }
inline const EnumValueDescriptor* EnumDescriptor::value(int index) const {
  return values_ + index;
}
inline int EnumDescriptor::index() const {
  if (containing_type_ == nullptr) {
    return static_cast<int>(this - file_->enum_type(0));
  }
  return static_cast<int>(this - containing_type_->enum_type(0));
}
inline int EnumValueDescriptor::index() const {
  return static_cast<int>(this - type_->value(0));
}
inline const MethodDescriptor* ServiceDescriptor::method(int index) const {
  return methods_ + index;
}
inline int ServiceDescriptor::index() const {
  return static_cast<int>(this - file_->service(0));
}
inline int MethodDescriptor::index() const {
  return static_cast<int>(this - service_->method(0));
}

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_DESCRIPTOR_H_
