// The descriptors' object model and lookups, and the pool: its tables, its
// find methods, and on-demand loading from a fallback database.

#include "zentara/kelvane/descriptor.h"

#include <algorithm>
#include <memory>
#include <string>

#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/descriptor_database.h"
#include "zentara/kelvane/descriptor_internal.h"

namespace zentara {
namespace kelvane {

const std::string kSharedEmptyString;

// DefaultValueAsString and the copying and printing code branch on the C++ type, so several schema
// types share one entry here: groups and messages both map to CPPTYPE_MESSAGE, strings and bytes
// to CPPTYPE_STRING. Code that must tell such a pair apart has to look at type() as well. The
// array is indexed by the type's number, so the entries must stay in that order; slot 0 belongs to
// no type.
const FieldDescriptor::CppType
    FieldDescriptor::kTypeToCppTypeMap[MAX_TYPE + 1] = {
        static_cast<CppType>(0),  // placeholder
        CPPTYPE_DOUBLE,           // TYPE_DOUBLE
        CPPTYPE_FLOAT,            // TYPE_FLOAT
        CPPTYPE_INT64,            // TYPE_INT64
        CPPTYPE_UINT64,           // TYPE_UINT64
        CPPTYPE_INT32,            // TYPE_INT32
        CPPTYPE_UINT64,           // TYPE_FIXED64
        CPPTYPE_UINT32,           // TYPE_FIXED32
        CPPTYPE_BOOL,             // TYPE_BOOL
        CPPTYPE_STRING,           // TYPE_STRING
        CPPTYPE_MESSAGE,          // TYPE_GROUP
        CPPTYPE_MESSAGE,          // TYPE_MESSAGE
        CPPTYPE_STRING,           // TYPE_BYTES
        CPPTYPE_UINT32,           // TYPE_UINT32
        CPPTYPE_ENUM,             // TYPE_ENUM
        CPPTYPE_INT32,            // TYPE_SFIXED32
        CPPTYPE_INT64,            // TYPE_SFIXED64
        CPPTYPE_INT32,            // TYPE_SINT32
        CPPTYPE_INT64,            // TYPE_SINT64
};

// Indexed by type number like the map above, so both arrays must change together.
// FieldDescriptor::DebugString prints these words as schema keywords, except for message and enum
// fields, which it prints by full name.
const char* const FieldDescriptor::kTypeToName[MAX_TYPE + 1] = {
    "ERROR",   "double",   "float",    "int64",  "uint64",  "int32", "fixed64",
    "fixed32", "bool",     "string",   "group",  "message", "bytes", "uint32",
    "enum",    "sfixed32", "sfixed64", "sint32", "sint64",
};

// Indexed by label number and printed as is at the start of a field's line in DebugString; slot 0
// belongs to no label.
const char* const FieldDescriptor::kLabelToName[MAX_LABEL + 1] = {
    "ERROR",
    "optional",
    "required",
    "repeated",
};

// Defined so that callers may bind them by reference.
const int FieldDescriptor::kMaxNumber;
const int FieldDescriptor::kFirstReservedNumber;
const int FieldDescriptor::kLastReservedNumber;

// Enters a symbol in the by-name table and, if it has a parent, in the by-parent table too. A full
// name that is already taken gives false and changes nothing. If only the second insertion fails,
// the by-name entry stays in place until Revert removes it.
bool PoolTables::InsertSymbol(NameKey full_name, const void* parent,
                              NameKey name, SymbolEntry symbol) {
  if (!symbols_by_name_.Insert(full_name, symbol)) return false;
  // Noted right after the insertion, before the step that can still fail, so that Revert finds the
  // key in either case.
  new_symbol_keys_.push_back(full_name);
  if (parent == nullptr) return true;
  if (!AddSymbolByParent(parent, name, symbol)) {
    KELVANE_LOG(ERROR) << "\"" << std::string(full_name)
                       << "\" not previously defined in symbols_by_name_, but "
                          "was defined in symbols_by_parent_; this shouldn't "
                          "be possible.";
    return false;
  }
  return true;
}

// The same name may occur under different parents, since the key is the pair of both. A symbol
// that is to be found under two parents needs an entry for each: enum values, for instance, are
// looked up under their enum and also under a message or file.
bool PoolTables::AddSymbolByParent(const void* parent, NameKey name,
                                   SymbolEntry symbol) {
  ParentKey key(parent, name);
  if (!symbols_by_parent_.Insert(key, symbol)) return false;
  new_parent_keys_.push_back(key);
  return true;
}

// The first file of a given name keeps its place; a second one gives false and is not noted for
// Revert, which would otherwise erase the first one's entry.
bool PoolTables::InsertFile(const FileDescriptor* file) {
  NameKey key(file->name());
  if (!file_index_.Insert(key, file)) return false;
  new_file_keys_.push_back(key);
  return true;
}

// For an extension, containing_type() is the extended message, so extensions and ordinary fields
// of one message share a single number space here. If field 5 is already entered, an extension
// numbered 5 of the same message gives false.
bool PoolTables::AddFieldByNumber(const FieldDescriptor* field) {
  NumberKey key(field->containing_type(), field->number());
  if (!field_number_index_.Insert(key, field)) return false;
  new_field_number_keys_.push_back(key);
  return true;
}

// When two values of one enum share a number, the first one entered stays in the index and the
// second gives false.
bool PoolTables::AddEnumValueByNumber(const EnumValueDescriptor* value) {
  NumberKey key(value->type(), value->number());
  if (!enum_number_index_.Insert(key, value)) return false;
  new_enum_number_keys_.push_back(key);
  return true;
}

// Sets the point that Revert returns to. Storage is remembered by size and table entries by the
// key lists, which start empty from here. There is one such point at a time: a second Mark
// replaces the first, and what was added before it can no longer be undone.
void PoolTables::Mark() {
  string_mark_ = owned_strings_.size();
  options_mark_ = owned_options_.size();
  block_mark_ = owned_blocks_.size();
  new_symbol_keys_.clear();
  new_parent_keys_.clear();
  new_file_keys_.clear();
  new_field_number_keys_.clear();
  new_enum_number_keys_.clear();
}

// Undoes what was added since Mark: table entries by their noted keys, storage by cutting it back
// to the marked sizes. With 10 strings at Mark and 3 added since, the last 3 go. The names in
// failed_files_ are not touched, so a file noted as failed stays so.
void PoolTables::Revert() {
  // The string keys point into the storage freed below, so erase them first.
  for (const NameKey& key : new_symbol_keys_) symbols_by_name_.Erase(key);
  for (const ParentKey& key : new_parent_keys_) symbols_by_parent_.Erase(key);
  for (const NameKey& key : new_file_keys_) file_index_.Erase(key);
  for (const NumberKey& key : new_field_number_keys_) {
    field_number_index_.Erase(key);
  }
  for (const NumberKey& key : new_enum_number_keys_) {
    enum_number_index_.Erase(key);
  }
  // The erased keys must not outlive the strings they point to; with the lists empty, a second
  // Revert has no stale keys to look up.
  new_symbol_keys_.clear();
  new_parent_keys_.clear();
  new_file_keys_.clear();
  new_field_number_keys_.clear();
  new_enum_number_keys_.clear();

  // The marks stay valid after this, since the containers are back at exactly those sizes.
  owned_options_.resize(options_mark_);
  owned_blocks_.resize(block_mark_);
  owned_strings_.erase(owned_strings_.begin() + string_mark_,
                       owned_strings_.end());
}

// ===================================================================
// Lookups of the descriptors: only the owning pool's own tables.

namespace {

// Shared body of the by-name lookups under a parent descriptor.
SymbolEntry FindUnderParent(const PoolTables* tables, internal::Mutex* mutex,
                            const void* parent, const std::string& name,
                            SymbolEntry::Kind kind) {
  // A pool without a database has a null mutex, and then no lock is taken. The lock covers just
  // the table read; the pointer in the result is used after it is released.
  internal::MutexLockMaybe lock(mutex);
  return tables->SymbolByParent(parent, name, kind);
}

}  // namespace

// Fields and extensions are stored under the same symbol kind, so the kind alone does not settle
// the match. A name that belongs to an extension gives null here and is found by
// FindExtensionByName instead.
const FieldDescriptor* Descriptor::FindFieldByName(
    const std::string& name) const {
  const DescriptorPool* pool = file_->pool();
  SymbolEntry result = FindUnderParent(pool->tables_.get(), pool->mutex_.get(),
                                       this, name, SymbolEntry::SYMBOL_FIELD);
  return !result.IsNull() && !result.field->is_extension() ? result.field
                                                           : nullptr;
}

// The counterpart of FindFieldByName: the same table entry, accepted only if it is an extension.
const FieldDescriptor* Descriptor::FindExtensionByName(
    const std::string& name) const {
  const DescriptorPool* pool = file_->pool();
  SymbolEntry result = FindUnderParent(pool->tables_.get(), pool->mutex_.get(),
                                       this, name, SymbolEntry::SYMBOL_FIELD);
  return !result.IsNull() && result.field->is_extension() ? result.field
                                                          : nullptr;
}

// The key holds this message as the parent, so a type nested one level deeper, whose parent is the
// inner message, does not match.
const Descriptor* Descriptor::FindNestedTypeByName(
    const std::string& name) const {
  const DescriptorPool* pool = file_->pool();
  return FindUnderParent(pool->tables_.get(), pool->mutex_.get(), this, name,
                         SymbolEntry::SYMBOL_MESSAGE)
      .message;
}

const EnumDescriptor* Descriptor::FindEnumTypeByName(
    const std::string& name) const {
  const DescriptorPool* pool = file_->pool();
  return FindUnderParent(pool->tables_.get(), pool->mutex_.get(), this, name,
                         SymbolEntry::SYMBOL_ENUM)
      .enum_type;
}

// Searches with the message as the parent rather than the enum, so the caller need not know which
// enum declares the value.
const EnumValueDescriptor* Descriptor::FindEnumValueByName(
    const std::string& name) const {
  const DescriptorPool* pool = file_->pool();
  return FindUnderParent(pool->tables_.get(), pool->mutex_.get(), this, name,
                         SymbolEntry::SYMBOL_ENUM_VALUE)
      .enum_value;
}

namespace {

// The first of `sorted` (ascending by number, as made by SortedByNumber)
// with `number`, or null.
template <typename T>
const T* FindInNumberOrder(const T* const* sorted, int count, int first_number,
                           bool dense, int number) {
  // Dense numbers follow one another without gaps, so the position is simple arithmetic. With
  // first_number 1 and count 3, number 3 gives position 2, the last item, and number 4 gives
  // position 3, which is out of range. An empty array has no valid position and gives null.
  if (dense) {
    // Widened before subtracting, as the difference may not fit an int: 2147483647 minus -1 is
    // 2147483648.
    const long long position = static_cast<long long>(number) - first_number;
    return position >= 0 && position < count ? sorted[position] : nullptr;
  }
  // The binary search stops at the first item not below `number`, which is also the first of
  // several equal ones. In 1, 5, 9 a search for 6 stops at 9, so the number has to be compared
  // again; a search for 10 stops at the end, which must be ruled out before the item is read.
  const T* const* found = std::lower_bound(
      sorted, sorted + count, number,
      [](const T* item, int wanted) { return item->number() < wanted; });
  return found != sorted + count && (*found)->number() == number ? *found
                                                                 : nullptr;
}

}  // namespace

// The number tables never change once a file is built, but the lookup still
// holds the lock of a pool with a database, like every other find method,
// so that it waits while another thread loads files into the pool.
const FieldDescriptor* Descriptor::FindFieldByNumber(int number) const {
  internal::MutexLockMaybe lock(file_->pool()->mutex_.get());
  return FindInNumberOrder(fields_in_number_order_, field_count_,
                           first_field_number_, field_numbers_dense_, number);
}

const EnumValueDescriptor* EnumDescriptor::FindValueByName(
    const std::string& name) const {
  const DescriptorPool* pool = file_->pool();
  return FindUnderParent(pool->tables_.get(), pool->mutex_.get(), this, name,
                         SymbolEntry::SYMBOL_ENUM_VALUE)
      .enum_value;
}

// If several values share the number, the result is the first of them in number order. The lock is
// held for the same reason as in Descriptor::FindFieldByNumber.
const EnumValueDescriptor* EnumDescriptor::FindValueByNumber(int number) const {
  internal::MutexLockMaybe lock(file_->pool()->mutex_.get());
  return FindInNumberOrder(values_in_number_order_, value_count_,
                           first_value_number_, value_numbers_dense_, number);
}

const MethodDescriptor* ServiceDescriptor::FindMethodByName(
    const std::string& name) const {
  const DescriptorPool* pool = file_->pool();
  return FindUnderParent(pool->tables_.get(), pool->mutex_.get(), this, name,
                         SymbolEntry::SYMBOL_METHOD)
      .method;
}

// The file itself is the parent here, so this finds the types entered under the file, not those
// nested in its messages.
const Descriptor* FileDescriptor::FindMessageTypeByName(
    const std::string& name) const {
  return FindUnderParent(pool_->tables_.get(), pool_->mutex_.get(), this, name,
                         SymbolEntry::SYMBOL_MESSAGE)
      .message;
}

const EnumDescriptor* FileDescriptor::FindEnumTypeByName(
    const std::string& name) const {
  return FindUnderParent(pool_->tables_.get(), pool_->mutex_.get(), this, name,
                         SymbolEntry::SYMBOL_ENUM)
      .enum_type;
}

const EnumValueDescriptor* FileDescriptor::FindEnumValueByName(
    const std::string& name) const {
  return FindUnderParent(pool_->tables_.get(), pool_->mutex_.get(), this, name,
                         SymbolEntry::SYMBOL_ENUM_VALUE)
      .enum_value;
}

const ServiceDescriptor* FileDescriptor::FindServiceByName(
    const std::string& name) const {
  return FindUnderParent(pool_->tables_.get(), pool_->mutex_.get(), this, name,
                         SymbolEntry::SYMBOL_SERVICE)
      .service;
}

// Symbols of the field kind are checked once more, as in Descriptor::FindExtensionByName, before
// one is returned as an extension.
const FieldDescriptor* FileDescriptor::FindExtensionByName(
    const std::string& name) const {
  SymbolEntry result =
      FindUnderParent(pool_->tables_.get(), pool_->mutex_.get(), this, name,
                      SymbolEntry::SYMBOL_FIELD);
  return !result.IsNull() && result.field->is_extension() ? result.field
                                                          : nullptr;
}

// ===================================================================
// DescriptorPool

DescriptorPool::ErrorCollector::~ErrorCollector() {}

// Leaves mutex_ null, so the find methods of such a pool take no lock. With neither a database nor
// an underlay, they see just what was built into the pool itself.
DescriptorPool::DescriptorPool()
    : fallback_database_(nullptr),
      fallback_error_collector_(nullptr),
      underlay_(nullptr),
      tables_(std::make_unique<PoolTables>()),
      enforce_dependencies_(true) {}

// The one constructor that makes a mutex: with a database, even the const find methods may add
// files to the tables, so lookups from several threads have to be kept apart. Both arguments are
// kept as plain pointers and not deleted here, so the database must outlive the lookups.
DescriptorPool::DescriptorPool(DescriptorDatabase* fallback_database,
                               ErrorCollector* error_collector)
    : mutex_(std::make_unique<internal::Mutex>()),
      fallback_database_(fallback_database),
      fallback_error_collector_(error_collector),
      underlay_(nullptr),
      tables_(std::make_unique<PoolTables>()),
      enforce_dependencies_(true) {}

// The underlay is kept as a plain pointer and asked on lookups that miss here, so it must outlive
// this pool. This pool has no mutex of its own; an underlay that has one locks it in its own find
// methods.
DescriptorPool::DescriptorPool(const DescriptorPool* underlay)
    : fallback_database_(nullptr),
      fallback_error_collector_(nullptr),
      underlay_(underlay),
      tables_(std::make_unique<PoolTables>()),
      enforce_dependencies_(true) {}

DescriptorPool::~DescriptorPool() = default;

// A function-local static, so the pool is made on the first call, once even if several threads
// make that call together.
DescriptorPool* DescriptorPool::internal_generated_pool() {
  static DescriptorPool generated_pool;
  return &generated_pool;
}

// The same pool as internal_generated_pool, but const, so callers can look things up in it without
// being able to call its non-const methods.
const DescriptorPool* DescriptorPool::generated_pool() {
  return internal_generated_pool();
}

// The search shared by the pool's find methods: own tables, then the underlay, then the database.
// What this pool holds therefore hides an entry of the same name and kind in the underlay, and the
// database is asked last because that may build a file.
template <typename Result, typename Own, typename InUnderlay, typename Load>
const Result* DescriptorPool::FindInOrder(Own own, InUnderlay in_underlay,
                                          Load load) const {
  // Held across all three steps, so that two threads missing the same name cannot both load its
  // file. The callbacks marked KELVANE_REQUIRES rely on it.
  internal::MutexLockMaybe lock(mutex_.get());
  const Result* result = own();
  if (result != nullptr) return result;
  result = in_underlay();
  if (result != nullptr) return result;
  // Loading reports just whether a file was built, so the result is read from the tables again. It
  // is still null if the new file has no symbol of the wanted name and kind.
  return load() ? own() : nullptr;
}

const FileDescriptor* DescriptorPool::FindFileByName(
    const std::string& name) const {
  return FindInOrder<FileDescriptor>(
      [&]() KELVANE_REQUIRES(mutex_) { return tables_->FileByName(name); },
      [&]() -> const FileDescriptor* {
        return underlay_ == nullptr ? nullptr : underlay_->FindFileByName(name);
      },
      [&]() KELVANE_REQUIRES(mutex_) {
        return TryFindFileInFallbackDatabase(name);
      });
}

// Accepts a symbol of any kind, as no kind is passed to the table lookup, and returns the file
// that defines it.
const FileDescriptor* DescriptorPool::FindFileContainingSymbol(
    const std::string& symbol_name) const {
  return FindInOrder<FileDescriptor>(
      [&]() KELVANE_REQUIRES(mutex_) {
        return tables_->SymbolByName(symbol_name).file();
      },
      [&]() -> const FileDescriptor* {
        return underlay_ == nullptr
                   ? nullptr
                   : underlay_->FindFileContainingSymbol(symbol_name);
      },
      [&]() KELVANE_REQUIRES(mutex_) {
        return TryFindSymbolInFallbackDatabase(symbol_name);
      });
}

// A name that this pool knows as another kind, say an enum, counts as a miss here, so the search
// goes on to the underlay and the database.
const Descriptor* DescriptorPool::FindMessageTypeByName(
    const std::string& name) const {
  return FindInOrder<Descriptor>(
      [&]() KELVANE_REQUIRES(mutex_) {
        return tables_->SymbolByName(name, SymbolEntry::SYMBOL_MESSAGE).message;
      },
      [&]() -> const Descriptor* {
        return underlay_ == nullptr ? nullptr
                                    : underlay_->FindMessageTypeByName(name);
      },
      [&]() KELVANE_REQUIRES(mutex_) {
        return TryFindSymbolInFallbackDatabase(name);
      });
}

const FieldDescriptor* DescriptorPool::FindFieldByName(
    const std::string& name) const {
  return FindInOrder<FieldDescriptor>(
      [&]() KELVANE_REQUIRES(mutex_) -> const FieldDescriptor* {
        // An extension of this name is turned into null, which FindInOrder takes as a miss; the
        // underlay and the database are then still tried for an ordinary field.
        const FieldDescriptor* field =
            tables_->SymbolByName(name, SymbolEntry::SYMBOL_FIELD).field;
        return field != nullptr && !field->is_extension() ? field : nullptr;
      },
      [&]() -> const FieldDescriptor* {
        return underlay_ == nullptr ? nullptr
                                    : underlay_->FindFieldByName(name);
      },
      [&]() KELVANE_REQUIRES(mutex_) {
        return TryFindSymbolInFallbackDatabase(name);
      });
}

const FieldDescriptor* DescriptorPool::FindExtensionByName(
    const std::string& name) const {
  return FindInOrder<FieldDescriptor>(
      [&]() KELVANE_REQUIRES(mutex_) -> const FieldDescriptor* {
        // The reverse of the test in FindFieldByName: an ordinary field counts as a miss.
        const FieldDescriptor* field =
            tables_->SymbolByName(name, SymbolEntry::SYMBOL_FIELD).field;
        return field != nullptr && field->is_extension() ? field : nullptr;
      },
      [&]() -> const FieldDescriptor* {
        return underlay_ == nullptr ? nullptr
                                    : underlay_->FindExtensionByName(name);
      },
      [&]() KELVANE_REQUIRES(mutex_) {
        return TryFindSymbolInFallbackDatabase(name);
      });
}

const EnumDescriptor* DescriptorPool::FindEnumTypeByName(
    const std::string& name) const {
  return FindInOrder<EnumDescriptor>(
      [&]() KELVANE_REQUIRES(mutex_) {
        return tables_->SymbolByName(name, SymbolEntry::SYMBOL_ENUM).enum_type;
      },
      [&]() -> const EnumDescriptor* {
        return underlay_ == nullptr ? nullptr
                                    : underlay_->FindEnumTypeByName(name);
      },
      [&]() KELVANE_REQUIRES(mutex_) {
        return TryFindSymbolInFallbackDatabase(name);
      });
}

const EnumValueDescriptor* DescriptorPool::FindEnumValueByName(
    const std::string& name) const {
  return FindInOrder<EnumValueDescriptor>(
      [&]() KELVANE_REQUIRES(mutex_) {
        return tables_->SymbolByName(name, SymbolEntry::SYMBOL_ENUM_VALUE)
            .enum_value;
      },
      [&]() -> const EnumValueDescriptor* {
        return underlay_ == nullptr ? nullptr
                                    : underlay_->FindEnumValueByName(name);
      },
      [&]() KELVANE_REQUIRES(mutex_) {
        return TryFindSymbolInFallbackDatabase(name);
      });
}

const ServiceDescriptor* DescriptorPool::FindServiceByName(
    const std::string& name) const {
  return FindInOrder<ServiceDescriptor>(
      [&]() KELVANE_REQUIRES(mutex_) {
        return tables_->SymbolByName(name, SymbolEntry::SYMBOL_SERVICE).service;
      },
      [&]() -> const ServiceDescriptor* {
        return underlay_ == nullptr ? nullptr
                                    : underlay_->FindServiceByName(name);
      },
      [&]() KELVANE_REQUIRES(mutex_) {
        return TryFindSymbolInFallbackDatabase(name);
      });
}

const MethodDescriptor* DescriptorPool::FindMethodByName(
    const std::string& name) const {
  return FindInOrder<MethodDescriptor>(
      [&]() KELVANE_REQUIRES(mutex_) {
        return tables_->SymbolByName(name, SymbolEntry::SYMBOL_METHOD).method;
      },
      [&]() -> const MethodDescriptor* {
        return underlay_ == nullptr ? nullptr
                                    : underlay_->FindMethodByName(name);
      },
      [&]() KELVANE_REQUIRES(mutex_) {
        return TryFindSymbolInFallbackDatabase(name);
      });
}

// The extended type is matched by its address in this pool's tables and in the underlay, but by
// its full name in the database, which holds no descriptors.
const FieldDescriptor* DescriptorPool::FindExtensionByNumber(
    const Descriptor* extendee, int number) const {
  KELVANE_CHECK(extendee != NULL)
      << "DescriptorPool::FindExtensionByNumber requires an extended type";
  return FindInOrder<FieldDescriptor>(
      [&]() KELVANE_REQUIRES(mutex_) -> const FieldDescriptor* {
        // The number index also holds the message's ordinary fields, so one of those must not be
        // returned as an extension.
        const FieldDescriptor* field = tables_->FieldByNumber(extendee, number);
        return field != nullptr && field->is_extension() ? field : nullptr;
      },
      [&]() -> const FieldDescriptor* {
        return underlay_ == nullptr
                   ? nullptr
                   : underlay_->FindExtensionByNumber(extendee, number);
      },
      [&]() KELVANE_REQUIRES(mutex_) {
        return TryFindExtensionInFallbackDatabase(extendee, number);
      });
}

// Both a file the database lacks and one that fails to build are noted in failed_files_. Later
// calls for that name return false at once, without asking the database again, even if it has
// gained the file since.
bool DescriptorPool::TryFindFileInFallbackDatabase(
    const std::string& name) const {
  if (fallback_database_ == nullptr) return false;
  if (tables_->failed_files_.count(name) != 0) return false;
  FileDescriptorDrune drune;
  if (fallback_database_->FindFileByName(name, &drune) &&
      BuildFileFromDatabase(drune) != nullptr) {
    return true;
  }
  tables_->failed_files_.insert(name);
  return false;
}

// Loads the file that the database names for the symbol. True means a file was built, not that the
// symbol is in it; FindInOrder checks that with its second lookup. Misses are not noted here, so a
// repeated search asks the database again.
bool DescriptorPool::TryFindSymbolInFallbackDatabase(
    const std::string& name) const {
  if (fallback_database_ == nullptr) return false;
  FileDescriptorDrune drune;
  if (!fallback_database_->FindFileContainingSymbol(name, &drune)) {
    return false;
  }
  // A file of that name is already here, so building it again cannot help.
  if (tables_->FileByName(drune.name()) != nullptr) return false;
  return BuildFileFromDatabase(drune) != nullptr;
}

bool DescriptorPool::TryFindExtensionInFallbackDatabase(
    const Descriptor* containing_type, int field_number) const {
  if (fallback_database_ == nullptr || containing_type == nullptr) return false;
  FileDescriptorDrune drune;
  if (!fallback_database_->FindFileContainingExtension(
          containing_type->full_name(), field_number, &drune)) {
    return false;
  }
  // As for symbols: if the file is already loaded and the extension was not found in the tables,
  // building it again would add nothing.
  if (tables_->FileByName(drune.name()) != nullptr) return false;
  return BuildFileFromDatabase(drune) != nullptr;
}

}  // namespace kelvane
}  // namespace zentara
