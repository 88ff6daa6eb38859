#include "zentara/kelvane/descriptor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/descriptor_database.h"
#include "zentara/kelvane/stubs/strutil.h"
#include "zentara/kelvane/stubs/substitute.h"
#include "zentara/kelvane/text_format.h"

namespace zentara {
namespace kelvane {

const std::string kSharedEmptyString;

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

const char* const FieldDescriptor::kTypeToName[MAX_TYPE + 1] = {
    "ERROR",   "double",   "float",    "int64",  "uint64",  "int32", "fixed64",
    "fixed32", "bool",     "string",   "group",  "message", "bytes", "uint32",
    "enum",    "sfixed32", "sfixed64", "sint32", "sint64",
};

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

// ===================================================================
// Symbols and the pool's tables.

// One named element: its kind and the descriptor. Packages point at the first
// file that declared them (or a package inside them).
struct SymbolEntry {
  enum Kind {
    SYMBOL_NONE = 0,
    SYMBOL_MESSAGE = 1,
    SYMBOL_FIELD = 2,
    SYMBOL_ENUM = 3,
    SYMBOL_ENUM_VALUE = 4,
    SYMBOL_SERVICE = 5,
    SYMBOL_METHOD = 6,
    SYMBOL_PACKAGE = 7,
  };

  Kind kind;
  union {
    const void* pointer;
    const Descriptor* message;
    const FieldDescriptor* field;
    const EnumDescriptor* enum_type;
    const EnumValueDescriptor* enum_value;
    const ServiceDescriptor* service;
    const MethodDescriptor* method;
    const FileDescriptor* package_file;
  };

  SymbolEntry() : kind(SYMBOL_NONE), pointer(nullptr) {}
  explicit SymbolEntry(const Descriptor* d)
      : kind(SYMBOL_MESSAGE), message(d) {}
  explicit SymbolEntry(const FieldDescriptor* d)
      : kind(SYMBOL_FIELD), field(d) {}
  explicit SymbolEntry(const EnumDescriptor* d)
      : kind(SYMBOL_ENUM), enum_type(d) {}
  explicit SymbolEntry(const EnumValueDescriptor* d)
      : kind(SYMBOL_ENUM_VALUE), enum_value(d) {}
  explicit SymbolEntry(const ServiceDescriptor* d)
      : kind(SYMBOL_SERVICE), service(d) {}
  explicit SymbolEntry(const MethodDescriptor* d)
      : kind(SYMBOL_METHOD), method(d) {}
  static SymbolEntry Package(const FileDescriptor* file) {
    SymbolEntry result;
    result.kind = SYMBOL_PACKAGE;
    result.package_file = file;
    return result;
  }

  bool IsNull() const { return kind == SYMBOL_NONE; }

  const FileDescriptor* file() const {
    switch (kind) {
      case SYMBOL_MESSAGE:
        return message->file();
      case SYMBOL_FIELD:
        return field->file();
      case SYMBOL_ENUM:
        return enum_type->file();
      case SYMBOL_ENUM_VALUE:
        return enum_value->type()->file();
      case SYMBOL_SERVICE:
        return service->file();
      case SYMBOL_METHOD:
        return method->service()->file();
      case SYMBOL_PACKAGE:
        return package_file;
      case SYMBOL_NONE:
        break;
    }
    return nullptr;
  }
};

const SymbolEntry kNullSymbol;

// Keys borrow the characters of pool-owned strings; views keep embedded NULs
// significant.
typedef std::string_view NameKey;
typedef std::pair<const void*, NameKey> ParentKey;
typedef std::pair<const void*, int> NumberKey;

inline uint32 AddressBits(const void* address) {
  return static_cast<uint32>(reinterpret_cast<std::uintptr_t>(address));
}

// The hash of a name: eight characters at a time, multiplied and folded.
// Names are long dotted paths, hashed on every insert and lookup; this is
// several times cheaper than the standard library's byte-wise hash.
inline size_t HashName(NameKey name) {
  const uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  uint64_t hash = name.size() * kMultiplier;
  const char* data = name.data();
  size_t remaining = name.size();
  while (remaining >= 8) {
    uint64_t word;
    std::memcpy(&word, data, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
    data += 8;
    remaining -= 8;
  }
  if (remaining > 0) {
    uint64_t word = 0;
    std::memcpy(&word, data, remaining);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
  }
  return static_cast<size_t>(hash);
}

struct ParentKeyHash {
  size_t operator()(const ParentKey& key) const {
    return static_cast<size_t>(AddressBits(key.first) * 65535u +
                               static_cast<uint32>(HashName(key.second)));
  }
};

struct NumberKeyHash {
  size_t operator()(const NumberKey& key) const {
    return static_cast<size_t>(AddressBits(key.first) * 65535u +
                               static_cast<uint32>(key.second));
  }
};

struct NameKeyHash {
  size_t operator()(NameKey key) const { return HashName(key); }
};

// A hash map for the pool's indexes: open addressing with linear probing in
// one array, so that an insert allocates nothing until the table grows and
// destroying the pool frees one array per index instead of a node per
// entry. Keys and values are small copyable values. Erased entries leave a
// marker that keeps later entries of their probe run reachable.
template <typename Key, typename Value, typename Hash>
class FlatHashMap {
 public:
  // The value stored under `key`, or null.
  const Value* Find(const Key& key) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = SlotOf(key);; i = (i + 1) & mask()) {
      const Slot& slot = slots_[i];
      if (slot.state == kEmpty) return nullptr;
      if (slot.state == kFull && slot.key == key) return &slot.value;
    }
  }

  // Inserts unless `key` is present; returns whether it did.
  bool Insert(const Key& key, const Value& value) {
    if ((used_ + 1) * 4 > slots_.size() * 3) Rebuild((size_ + 1) * 2);
    size_t target = slots_.size();
    for (size_t i = SlotOf(key);; i = (i + 1) & mask()) {
      Slot& slot = slots_[i];
      if (slot.state == kEmpty) {
        if (target == slots_.size()) {
          target = i;
          ++used_;
        }
        break;
      }
      if (slot.state == kFull) {
        if (slot.key == key) return false;
      } else if (target == slots_.size()) {
        target = i;
      }
    }
    slots_[target].key = key;
    slots_[target].value = value;
    slots_[target].state = kFull;
    ++size_;
    return true;
  }

  // Makes room for `count` more entries at once, so that adding them never
  // rebuilds the table.
  void Reserve(size_t count) {
    if ((used_ + count) * 4 > slots_.size() * 3) {
      Rebuild(((size_ + count) * 4 + 2) / 3);
    }
  }

  void Erase(const Key& key) {
    if (slots_.empty()) return;
    for (size_t i = SlotOf(key);; i = (i + 1) & mask()) {
      Slot& slot = slots_[i];
      if (slot.state == kEmpty) return;
      if (slot.state == kFull && slot.key == key) {
        slot.state = kErased;
        --size_;
        return;
      }
    }
  }

 private:
  enum State : unsigned char { kEmpty, kFull, kErased };
  struct Slot {
    Key key{};
    Value value{};
    State state = kEmpty;
  };

  size_t mask() const { return slots_.size() - 1; }
  // Spreads the key's hash over the table, whose size is a power of two.
  size_t SlotOf(const Key& key) const {
    const uint64_t mixed =
        static_cast<uint64_t>(Hash()(key)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(mixed >> 32) & mask();
  }

  // Rebuilds the table without erased markers, with the smallest power of
  // two of slots from `min_capacity` on (64 at least).
  void Rebuild(size_t min_capacity) {
    std::vector<Slot> old;
    old.swap(slots_);
    size_t capacity = 64;
    while (capacity < min_capacity) capacity *= 2;
    slots_.resize(capacity);
    used_ = 0;
    size_ = 0;
    for (const Slot& slot : old) {
      if (slot.state == kFull) Insert(slot.key, slot.value);
    }
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;  // entries
  size_t used_ = 0;  // entries and erased markers
};

// Every index of one pool, the storage its descriptors live in, and a journal
// of what was added since the last checkpoint so that a failed build can be
// undone exactly.
class PoolTables {
 public:
  PoolTables() {}
  ~PoolTables() = default;
  PoolTables(const PoolTables&) = delete;
  PoolTables& operator=(const PoolTables&) = delete;

  // Files being loaded from the fallback database, outermost first.
  std::vector<std::string> loading_files_;
  // Files the fallback database lacked or that failed to build.
  std::unordered_set<std::string> failed_files_;

  SymbolEntry SymbolByName(NameKey name) const {
    const SymbolEntry* found = symbols_by_name_.Find(name);
    return found == nullptr ? kNullSymbol : *found;
  }
  SymbolEntry SymbolByName(NameKey name, SymbolEntry::Kind kind) const {
    SymbolEntry result = SymbolByName(name);
    return result.kind == kind ? result : kNullSymbol;
  }
  SymbolEntry SymbolByParent(const void* parent, NameKey name,
                             SymbolEntry::Kind kind) const {
    const SymbolEntry* found = symbols_by_parent_.Find(ParentKey(parent, name));
    if (found == nullptr || found->kind != kind) return kNullSymbol;
    return *found;
  }
  const FileDescriptor* FileByName(NameKey name) const {
    const FileDescriptor* const* found = file_index_.Find(name);
    return found == nullptr ? nullptr : *found;
  }
  const FieldDescriptor* FieldByNumber(const Descriptor* containing_type,
                                       int number) const {
    const FieldDescriptor* const* found =
        field_number_index_.Find(NumberKey(containing_type, number));
    return found == nullptr ? nullptr : *found;
  }
  const EnumValueDescriptor* EnumValueByNumber(const EnumDescriptor* type,
                                               int number) const {
    const EnumValueDescriptor* const* found =
        enum_number_index_.Find(NumberKey(type, number));
    return found == nullptr ? nullptr : *found;
  }

  // The adders never replace an entry; each returns whether it inserted.
  // Names must view pool-owned strings: the keys borrow them.
  bool InsertSymbol(NameKey full_name, const void* parent, NameKey name,
                    SymbolEntry symbol);
  bool AddSymbolByParent(const void* parent, NameKey name, SymbolEntry symbol);
  bool InsertFile(const FileDescriptor* file);
  bool AddFieldByNumber(const FieldDescriptor* field);
  bool AddEnumValueByNumber(const EnumValueDescriptor* value);
  // Room for a file of `symbols` named elements, `fields` fields and
  // extensions and `values` enum values.
  void Reserve(size_t symbols, size_t fields, size_t values) {
    symbols_by_name_.Reserve(symbols);
    symbols_by_parent_.Reserve(symbols + values);
    field_number_index_.Reserve(fields);
    enum_number_index_.Reserve(values);
  }

  const std::string* CopyString(const std::string& value) {
    owned_strings_.push_back(value);
    return &owned_strings_.back();
  }
  // `prefix` + `separator` + `suffix` built in place, without temporaries.
  const std::string* JoinStrings(std::string_view prefix, const char* separator,
                                 std::string_view suffix) {
    owned_strings_.emplace_back();
    std::string& joined = owned_strings_.back();
    const size_t separator_size = std::strlen(separator);
    joined.reserve(prefix.size() + separator_size + suffix.size());
    joined.append(prefix).append(separator, separator_size).append(suffix);
    return &joined;
  }
  // Null for size 0.
  void* NewBlock(size_t size) {
    if (size == 0) return nullptr;
    void* block = ::operator new(size);
    owned_blocks_.emplace_back(block);
    return block;
  }
  // `count` default-constructed elements in one block; null for none.
  template <typename T>
  T* NewArray(int count) {
    if (count <= 0) return nullptr;
    T* result = static_cast<T*>(NewBlock(sizeof(T) * count));
    for (int i = 0; i < count; ++i) new (result + i) T();
    return result;
  }
  template <typename OptionsT>
  OptionsT* NewOptions() {
    OptionsT* options = new OptionsT;
    owned_options_.emplace_back(options);
    return options;
  }

  // Checkpoint: what exists now stays through the next Revert.
  void Mark();
  // Removes every key and frees all storage added since the last Mark.
  void Revert();

 private:
  // A deque, so that strings are allocated in chunks and never move.
  std::deque<std::string> owned_strings_;
  // Frees a block that NewBlock allocated.
  struct BlockDeleter {
    void operator()(void* block) const { ::operator delete(block); }
  };
  std::vector<std::unique_ptr<Message>> owned_options_;
  std::vector<std::unique_ptr<void, BlockDeleter>> owned_blocks_;

  FlatHashMap<NameKey, SymbolEntry, NameKeyHash> symbols_by_name_;
  FlatHashMap<ParentKey, SymbolEntry, ParentKeyHash> symbols_by_parent_;
  FlatHashMap<NameKey, const FileDescriptor*, NameKeyHash> file_index_;
  FlatHashMap<NumberKey, const FieldDescriptor*, NumberKeyHash>
      field_number_index_;
  FlatHashMap<NumberKey, const EnumValueDescriptor*, NumberKeyHash>
      enum_number_index_;

  size_t string_mark_ = 0;
  size_t options_mark_ = 0;
  size_t block_mark_ = 0;
  std::vector<NameKey> new_symbol_keys_;
  std::vector<ParentKey> new_parent_keys_;
  std::vector<NameKey> new_file_keys_;
  std::vector<NumberKey> new_field_number_keys_;
  std::vector<NumberKey> new_enum_number_keys_;
};

bool PoolTables::InsertSymbol(NameKey full_name, const void* parent,
                              NameKey name, SymbolEntry symbol) {
  if (!symbols_by_name_.Insert(full_name, symbol)) return false;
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

bool PoolTables::AddSymbolByParent(const void* parent, NameKey name,
                                   SymbolEntry symbol) {
  ParentKey key(parent, name);
  if (!symbols_by_parent_.Insert(key, symbol)) return false;
  new_parent_keys_.push_back(key);
  return true;
}

bool PoolTables::InsertFile(const FileDescriptor* file) {
  NameKey key(file->name());
  if (!file_index_.Insert(key, file)) return false;
  new_file_keys_.push_back(key);
  return true;
}

bool PoolTables::AddFieldByNumber(const FieldDescriptor* field) {
  NumberKey key(field->containing_type(), field->number());
  if (!field_number_index_.Insert(key, field)) return false;
  new_field_number_keys_.push_back(key);
  return true;
}

bool PoolTables::AddEnumValueByNumber(const EnumValueDescriptor* value) {
  NumberKey key(value->type(), value->number());
  if (!enum_number_index_.Insert(key, value)) return false;
  new_enum_number_keys_.push_back(key);
  return true;
}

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
  new_symbol_keys_.clear();
  new_parent_keys_.clear();
  new_file_keys_.clear();
  new_field_number_keys_.clear();
  new_enum_number_keys_.clear();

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
  internal::MutexLockMaybe lock(mutex);
  return tables->SymbolByParent(parent, name, kind);
}

}  // namespace

const FieldDescriptor* Descriptor::FindFieldByName(
    const std::string& name) const {
  const DescriptorPool* pool = file_->pool();
  SymbolEntry result = FindUnderParent(pool->tables_.get(), pool->mutex_.get(),
                                       this, name, SymbolEntry::SYMBOL_FIELD);
  return !result.IsNull() && !result.field->is_extension() ? result.field
                                                           : nullptr;
}

const FieldDescriptor* Descriptor::FindExtensionByName(
    const std::string& name) const {
  const DescriptorPool* pool = file_->pool();
  SymbolEntry result = FindUnderParent(pool->tables_.get(), pool->mutex_.get(),
                                       this, name, SymbolEntry::SYMBOL_FIELD);
  return !result.IsNull() && result.field->is_extension() ? result.field
                                                          : nullptr;
}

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
  if (dense) {
    const long long position = static_cast<long long>(number) - first_number;
    return position >= 0 && position < count ? sorted[position] : nullptr;
  }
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

DescriptorPool::DescriptorPool()
    : fallback_database_(nullptr),
      fallback_error_collector_(nullptr),
      underlay_(nullptr),
      tables_(std::make_unique<PoolTables>()),
      enforce_dependencies_(true) {}

DescriptorPool::DescriptorPool(DescriptorDatabase* fallback_database,
                               ErrorCollector* error_collector)
    : mutex_(std::make_unique<internal::Mutex>()),
      fallback_database_(fallback_database),
      fallback_error_collector_(error_collector),
      underlay_(nullptr),
      tables_(std::make_unique<PoolTables>()),
      enforce_dependencies_(true) {}

DescriptorPool::DescriptorPool(const DescriptorPool* underlay)
    : fallback_database_(nullptr),
      fallback_error_collector_(nullptr),
      underlay_(underlay),
      tables_(std::make_unique<PoolTables>()),
      enforce_dependencies_(true) {}

DescriptorPool::~DescriptorPool() = default;

DescriptorPool* DescriptorPool::internal_generated_pool() {
  static DescriptorPool generated_pool;
  return &generated_pool;
}

const DescriptorPool* DescriptorPool::generated_pool() {
  return internal_generated_pool();
}

namespace {

// The lookup order shared by the pool's find methods: own tables, underlay,
// fallback database, then own tables once more. `own` reads this pool's
// tables, `in_underlay` asks the underlay (or returns null without one), and
// `load` asks the database and reports whether something was built.
template <typename Result, typename Own, typename InUnderlay, typename Load>
const Result* FindInOrder(internal::Mutex* mutex, Own own,
                          InUnderlay in_underlay, Load load) {
  internal::MutexLockMaybe lock(mutex);
  const Result* result = own();
  if (result != nullptr) return result;
  result = in_underlay();
  if (result != nullptr) return result;
  return load() ? own() : nullptr;
}

}  // namespace

const FileDescriptor* DescriptorPool::FindFileByName(
    const std::string& name) const {
  return FindInOrder<FileDescriptor>(
      mutex_.get(), [&] { return tables_->FileByName(name); },
      [&]() -> const FileDescriptor* {
        return underlay_ == nullptr ? nullptr : underlay_->FindFileByName(name);
      },
      [&] { return TryFindFileInFallbackDatabase(name); });
}

const FileDescriptor* DescriptorPool::FindFileContainingSymbol(
    const std::string& symbol_name) const {
  return FindInOrder<FileDescriptor>(
      mutex_.get(), [&] { return tables_->SymbolByName(symbol_name).file(); },
      [&]() -> const FileDescriptor* {
        return underlay_ == nullptr
                   ? nullptr
                   : underlay_->FindFileContainingSymbol(symbol_name);
      },
      [&] { return TryFindSymbolInFallbackDatabase(symbol_name); });
}

const Descriptor* DescriptorPool::FindMessageTypeByName(
    const std::string& name) const {
  return FindInOrder<Descriptor>(
      mutex_.get(),
      [&] {
        return tables_->SymbolByName(name, SymbolEntry::SYMBOL_MESSAGE).message;
      },
      [&]() -> const Descriptor* {
        return underlay_ == nullptr ? nullptr
                                    : underlay_->FindMessageTypeByName(name);
      },
      [&] { return TryFindSymbolInFallbackDatabase(name); });
}

const FieldDescriptor* DescriptorPool::FindFieldByName(
    const std::string& name) const {
  return FindInOrder<FieldDescriptor>(
      mutex_.get(),
      [&]() -> const FieldDescriptor* {
        const FieldDescriptor* field =
            tables_->SymbolByName(name, SymbolEntry::SYMBOL_FIELD).field;
        return field != nullptr && !field->is_extension() ? field : nullptr;
      },
      [&]() -> const FieldDescriptor* {
        return underlay_ == nullptr ? nullptr
                                    : underlay_->FindFieldByName(name);
      },
      [&] { return TryFindSymbolInFallbackDatabase(name); });
}

const FieldDescriptor* DescriptorPool::FindExtensionByName(
    const std::string& name) const {
  return FindInOrder<FieldDescriptor>(
      mutex_.get(),
      [&]() -> const FieldDescriptor* {
        const FieldDescriptor* field =
            tables_->SymbolByName(name, SymbolEntry::SYMBOL_FIELD).field;
        return field != nullptr && field->is_extension() ? field : nullptr;
      },
      [&]() -> const FieldDescriptor* {
        return underlay_ == nullptr ? nullptr
                                    : underlay_->FindExtensionByName(name);
      },
      [&] { return TryFindSymbolInFallbackDatabase(name); });
}

const EnumDescriptor* DescriptorPool::FindEnumTypeByName(
    const std::string& name) const {
  return FindInOrder<EnumDescriptor>(
      mutex_.get(),
      [&] {
        return tables_->SymbolByName(name, SymbolEntry::SYMBOL_ENUM).enum_type;
      },
      [&]() -> const EnumDescriptor* {
        return underlay_ == nullptr ? nullptr
                                    : underlay_->FindEnumTypeByName(name);
      },
      [&] { return TryFindSymbolInFallbackDatabase(name); });
}

const EnumValueDescriptor* DescriptorPool::FindEnumValueByName(
    const std::string& name) const {
  return FindInOrder<EnumValueDescriptor>(
      mutex_.get(),
      [&] {
        return tables_->SymbolByName(name, SymbolEntry::SYMBOL_ENUM_VALUE)
            .enum_value;
      },
      [&]() -> const EnumValueDescriptor* {
        return underlay_ == nullptr ? nullptr
                                    : underlay_->FindEnumValueByName(name);
      },
      [&] { return TryFindSymbolInFallbackDatabase(name); });
}

const ServiceDescriptor* DescriptorPool::FindServiceByName(
    const std::string& name) const {
  return FindInOrder<ServiceDescriptor>(
      mutex_.get(),
      [&] {
        return tables_->SymbolByName(name, SymbolEntry::SYMBOL_SERVICE).service;
      },
      [&]() -> const ServiceDescriptor* {
        return underlay_ == nullptr ? nullptr
                                    : underlay_->FindServiceByName(name);
      },
      [&] { return TryFindSymbolInFallbackDatabase(name); });
}

const MethodDescriptor* DescriptorPool::FindMethodByName(
    const std::string& name) const {
  return FindInOrder<MethodDescriptor>(
      mutex_.get(),
      [&] {
        return tables_->SymbolByName(name, SymbolEntry::SYMBOL_METHOD).method;
      },
      [&]() -> const MethodDescriptor* {
        return underlay_ == nullptr ? nullptr
                                    : underlay_->FindMethodByName(name);
      },
      [&] { return TryFindSymbolInFallbackDatabase(name); });
}

const FieldDescriptor* DescriptorPool::FindExtensionByNumber(
    const Descriptor* extendee, int number) const {
  KELVANE_CHECK(extendee != NULL)
      << "DescriptorPool::FindExtensionByNumber requires an extended type";
  return FindInOrder<FieldDescriptor>(
      mutex_.get(),
      [&]() -> const FieldDescriptor* {
        const FieldDescriptor* field = tables_->FieldByNumber(extendee, number);
        return field != nullptr && field->is_extension() ? field : nullptr;
      },
      [&]() -> const FieldDescriptor* {
        return underlay_ == nullptr
                   ? nullptr
                   : underlay_->FindExtensionByNumber(extendee, number);
      },
      [&] { return TryFindExtensionInFallbackDatabase(extendee, number); });
}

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
  if (tables_->FileByName(drune.name()) != nullptr) return false;
  return BuildFileFromDatabase(drune) != nullptr;
}

// ===================================================================
// Building descriptors from schema messages.

typedef DescriptorPool::ErrorCollector::ErrorLocation ErrorLocation;

// Builds one file into a pool. Every problem is reported and the build goes
// on, so that one call reports all of a file's problems; a file with any
// problem is then removed again without a trace.
class SchemaBuilder {
 public:
  SchemaBuilder(const DescriptorPool* pool,
                DescriptorPool::ErrorCollector* error_collector)
      : pool_(pool),
        tables_(pool->tables_.get()),
        error_collector_(error_collector) {}
  SchemaBuilder(const SchemaBuilder&) = delete;
  SchemaBuilder& operator=(const SchemaBuilder&) = delete;

  const FileDescriptor* BuildFile(const FileDescriptorDrune& drune);

 private:
  // The phases of BuildFile, in order. Each reports what it finds wrong and
  // goes on, except where it returns false.
  //
  // Whether the file is already being loaded from the fallback database
  // further up, that is, imports itself; reports that.
  bool ReportImportCycle(const FileDescriptorDrune& drune);
  // Builds the imports the pool lacks from the fallback database, if any.
  void LoadImportsFromDatabase(const FileDescriptorDrune& drune);
  // Creates file_ and enters it and its package into the pool; false (and
  // reported) when the pool has a file of that name already.
  bool AddFile(const FileDescriptorDrune& drune);
  // Finds each import among the pool's files and its underlay's.
  void ResolveImports(const FileDescriptorDrune& drune);
  // Builds every element the file declares, without resolving type names.
  void BuildElements(const FileDescriptorDrune& drune);
  // CrossLinkFile (below) resolves the names. Then, for a file without
  // errors, the lookup tables.
  void BuildLookupTables();

  // Sets `*child_count` to `count`, `*children` to a new array of `count`
  // elements, and calls `build_one(i, element)` for each element in order.
  template <typename T, typename BuildOne>
  void BuildChildren(int count, int* child_count, T** children,
                     BuildOne build_one);

  void AddError(const std::string& element_name, const Message& descriptor,
                ErrorLocation location, const std::string& message);
  void AddNotDefinedError(const std::string& element_name,
                          const Message& descriptor, ErrorLocation location,
                          const std::string& undefined_symbol);

  // The symbol with this full name in the pool or its underlays, subject to
  // the import rules.
  SymbolEntry FindSymbol(const std::string& name);
  // Resolves `name` as used inside the element named `relative_to`.
  SymbolEntry LookupSymbol(const std::string& name,
                           const std::string& relative_to);

  void AddSymbol(const std::string& full_name, const void* parent,
                 const std::string& name, const Message& descriptor,
                 SymbolEntry symbol);
  void AddPackage(const std::string& name, const Message& descriptor);
  void ValidateSymbolName(NameKey name, NameKey full_name,
                          const Message& descriptor);
  const std::string* MakeFullName(const std::string& scope,
                                  const std::string& name);

  template <typename OptionsT>
  const OptionsT* CopyOptions(bool has_options, const OptionsT& options);

  void BuildMessage(const DescriptorDrune& drune, const Descriptor* parent,
                    Descriptor* result);
  void BuildField(const FieldDescriptorDrune& drune, const Descriptor* parent,
                  FieldDescriptor* result, bool is_extension);
  void ParseDefaultValue(const FieldDescriptorDrune& drune,
                         FieldDescriptor* result);
  void BuildExtensionRange(const DescriptorDrune_ExtensionRange& drune,
                           const Descriptor* parent,
                           Descriptor::ExtensionRange* result);
  void BuildEnum(const EnumDescriptorDrune& drune, const Descriptor* parent,
                 EnumDescriptor* result);
  void BuildEnumValue(const EnumValueDescriptorDrune& drune,
                      const EnumDescriptor* parent,
                      EnumValueDescriptor* result);
  void BuildService(const ServiceDescriptorDrune& drune,
                    ServiceDescriptor* result);
  void BuildMethod(const MethodDescriptorDrune& drune,
                   const ServiceDescriptor* parent, MethodDescriptor* result);
  void CheckExtensionRanges(const DescriptorDrune& drune,
                            const Descriptor* message);

  void CrossLinkFile(const FileDescriptorDrune& drune);
  void CrossLinkMessage(Descriptor* message, const DescriptorDrune& drune);
  void CrossLinkField(FieldDescriptor* field,
                      const FieldDescriptorDrune& drune);
  void CrossLinkEnumDefault(FieldDescriptor* field,
                            const FieldDescriptorDrune& drune);
  void CrossLinkMethod(MethodDescriptor* method,
                       const MethodDescriptorDrune& drune);
  void CrossLinkMethodType(const std::string& type_name,
                           const std::string& method_name,
                           const MethodDescriptorDrune& drune,
                           ErrorLocation location, const Descriptor** result);
  void ValidateMapKey(FieldDescriptor* field,
                      const FieldDescriptorDrune& drune);

  // Makes room in the pool's indexes for everything `drune` declares.
  void ReserveTables(const FileDescriptorDrune& drune);

  // The lookup tables of a file that built without errors.
  void BuildNumberTables(Descriptor* message);
  void BuildNumberTables(EnumDescriptor* enum_type);
  void ComputeInitializationCanFail();

  const DescriptorPool* pool_;
  PoolTables* tables_;
  DescriptorPool::ErrorCollector* error_collector_;
  bool had_errors_ = false;
  std::string filename_;
  FileDescriptor* file_ = nullptr;
  const FileDescriptor* undeclared_source_file_ = nullptr;
};

const ErrorLocation kLocationName =
    DescriptorPool::ErrorCollector::LOCATION_NAME;
const ErrorLocation kLocationNumber =
    DescriptorPool::ErrorCollector::LOCATION_NUMBER;
const ErrorLocation kLocationType =
    DescriptorPool::ErrorCollector::LOCATION_TYPE;
const ErrorLocation kLocationExtendee =
    DescriptorPool::ErrorCollector::LOCATION_EXTENDEE;
const ErrorLocation kLocationDefaultValue =
    DescriptorPool::ErrorCollector::LOCATION_DEFAULT_VALUE;
const ErrorLocation kLocationInputType =
    DescriptorPool::ErrorCollector::LOCATION_INPUT_TYPE;
const ErrorLocation kLocationOutputType =
    DescriptorPool::ErrorCollector::LOCATION_OUTPUT_TYPE;
const ErrorLocation kLocationOther =
    DescriptorPool::ErrorCollector::LOCATION_OTHER;

void SchemaBuilder::AddError(const std::string& element_name,
                             const Message& descriptor, ErrorLocation location,
                             const std::string& message) {
  if (error_collector_ == nullptr) {
    if (!had_errors_) {
      KELVANE_LOG(ERROR) << "Invalid drune descriptor for file \"" << filename_
                         << "\":";
    }
    KELVANE_LOG(ERROR) << "  " << element_name << ": " << message;
  } else {
    error_collector_->AddError(filename_, element_name, &descriptor, location,
                               message);
  }
  had_errors_ = true;
}

void SchemaBuilder::AddNotDefinedError(const std::string& element_name,
                                       const Message& descriptor,
                                       ErrorLocation location,
                                       const std::string& undefined_symbol) {
  if (undeclared_source_file_ == nullptr) {
    AddError(element_name, descriptor, location,
             "\"" + undefined_symbol + "\" is not defined.");
  } else {
    AddError(element_name, descriptor, location,
             "\"" + undefined_symbol + "\" seems to be defined in \"" +
                 undeclared_source_file_->name() +
                 "\", which is not imported by \"" + filename_ +
                 "\".  To use it here, please add the necessary import.");
  }
}

namespace {

// Whether `file`'s package is `package_name` or lies inside it.
bool IsInPackage(const FileDescriptor* file, const std::string& package_name) {
  const std::string& package = file->package();
  if (package.compare(0, package_name.size(), package_name) != 0) return false;
  return package.size() == package_name.size() ||
         package[package_name.size()] == '.';
}

}  // namespace

SymbolEntry SchemaBuilder::FindSymbol(const std::string& name) {
  SymbolEntry result = tables_->SymbolByName(name);
  for (const DescriptorPool* underlay = pool_->underlay_;
       result.IsNull() && underlay != nullptr; underlay = underlay->underlay_) {
    internal::MutexLockMaybe lock(underlay->mutex_.get());
    result = underlay->tables_->SymbolByName(name);
  }
  if (result.IsNull() || !pool_->enforce_dependencies_) return result;

  const FileDescriptor* symbol_file = result.file();
  if (symbol_file == file_) return result;
  for (int i = 0; i < file_->dependency_count(); ++i) {
    if (symbol_file == file_->dependency(i)) return result;
  }
  if (result.kind == SymbolEntry::SYMBOL_PACKAGE) {
    if (IsInPackage(file_, name)) return result;
    for (int i = 0; i < file_->dependency_count(); ++i) {
      const FileDescriptor* dependency = file_->dependency(i);
      if (dependency != nullptr && IsInPackage(dependency, name)) {
        return result;
      }
    }
  }
  undeclared_source_file_ = symbol_file;
  return kNullSymbol;
}

SymbolEntry SchemaBuilder::LookupSymbol(const std::string& name,
                                        const std::string& relative_to) {
  undeclared_source_file_ = nullptr;
  if (!name.empty() && name[0] == '.') return FindSymbol(name.substr(1));

  // Only the first component decides the scope, so that a dotted name is
  // never resolved half in one scope and half in an outer one.
  const std::string::size_type first_dot = name.find('.');
  const std::string first_part =
      first_dot == std::string::npos ? name : name.substr(0, first_dot);
  std::string scope = relative_to;
  while (true) {
    const std::string::size_type last_dot = scope.rfind('.');
    if (last_dot == std::string::npos) return FindSymbol(name);
    scope.erase(last_dot);
    SymbolEntry result = FindSymbol(scope + "." + first_part);
    if (!result.IsNull()) {
      if (first_part.size() < name.size()) {
        return FindSymbol(scope + "." + name);
      }
      return result;
    }
  }
}

void SchemaBuilder::AddSymbol(const std::string& full_name, const void* parent,
                              const std::string& name,
                              const Message& descriptor, SymbolEntry symbol) {
  if (parent == nullptr) parent = file_;
  if (tables_->InsertSymbol(full_name, parent, name, symbol)) return;

  const FileDescriptor* other_file = tables_->SymbolByName(full_name).file();
  if (other_file == file_) {
    const std::string::size_type dot = full_name.rfind('.');
    if (dot == std::string::npos) {
      AddError(full_name, descriptor, kLocationName,
               "\"" + full_name + "\" is already defined.");
    } else {
      AddError(full_name, descriptor, kLocationName,
               "\"" + full_name.substr(dot + 1) +
                   "\" is already defined in \"" + full_name.substr(0, dot) +
                   "\".");
    }
  } else {
    AddError(full_name, descriptor, kLocationName,
             "\"" + full_name + "\" is already defined in file \"" +
                 (other_file == nullptr ? std::string() : other_file->name()) +
                 "\".");
  }
}

void SchemaBuilder::AddPackage(const std::string& name,
                               const Message& descriptor) {
  // Registers the package and each enclosing package, innermost first, until
  // one already exists; then checks the new components, outermost first.
  // Every enclosing package's key is a prefix of the package string itself,
  // so a package of many components costs neither stack nor copies.
  std::vector<NameKey> added;
  NameKey package = name;
  while (true) {
    if (!tables_->InsertSymbol(package, nullptr, package,
                               SymbolEntry::Package(file_))) {
      SymbolEntry existing = tables_->SymbolByName(package);
      if (existing.kind != SymbolEntry::SYMBOL_PACKAGE) {
        const std::string package_name(package);
        AddError(package_name, descriptor, kLocationName,
                 "\"" + package_name +
                     "\" is already defined (as something other than a "
                     "package) in file \"" +
                     existing.file()->name() + "\".");
      }
      break;
    }
    added.push_back(package);
    const NameKey::size_type dot = package.rfind('.');
    if (dot == NameKey::npos) break;
    package = package.substr(0, dot);
  }
  for (auto it = added.rbegin(); it != added.rend(); ++it) {
    const NameKey::size_type dot = it->rfind('.');
    ValidateSymbolName(dot == NameKey::npos ? *it : it->substr(dot + 1), *it,
                       descriptor);
  }
}

void SchemaBuilder::ValidateSymbolName(NameKey name, NameKey full_name,
                                       const Message& descriptor) {
  if (name.empty()) {
    AddError(std::string(full_name), descriptor, kLocationName,
             "Missing name.");
    return;
  }
  for (char c : name) {
    // Compared as signed bytes: every byte of 128 or above is rejected.
    const signed char ch = static_cast<signed char>(c);
    if ((ch < 'a' || ch > 'z') && (ch < 'A' || ch > 'Z') &&
        (ch < '0' || ch > '9') && ch != '_') {
      AddError(std::string(full_name), descriptor, kLocationName,
               "\"" + std::string(name) + "\" is not a valid identifier.");
    }
  }
}

const std::string* SchemaBuilder::MakeFullName(const std::string& scope,
                                               const std::string& name) {
  if (scope.empty()) return tables_->CopyString(name);
  return tables_->JoinStrings(scope, ".", name);
}

template <typename OptionsT>
const OptionsT* SchemaBuilder::CopyOptions(bool has_options,
                                           const OptionsT& options) {
  if (!has_options) return &OptionsT::default_instance();
  OptionsT* copy = tables_->NewOptions<OptionsT>();
  copy->CopyFrom(options);
  return copy;
}

const FileDescriptor* SchemaBuilder::BuildFile(
    const FileDescriptorDrune& drune) {
  filename_ = drune.name();
  if (ReportImportCycle(drune)) return nullptr;
  LoadImportsFromDatabase(drune);

  tables_->Mark();
  ReserveTables(drune);
  if (!AddFile(drune)) {
    tables_->Revert();
    return nullptr;
  }
  ResolveImports(drune);
  BuildElements(drune);
  CrossLinkFile(drune);

  if (had_errors_) {
    tables_->Revert();
    return nullptr;
  }
  BuildLookupTables();
  tables_->Mark();
  return file_;
}

bool SchemaBuilder::ReportImportCycle(const FileDescriptorDrune& drune) {
  const std::vector<std::string>& loading = tables_->loading_files_;
  for (size_t i = 0; i < loading.size(); ++i) {
    if (loading[i] != drune.name()) continue;
    std::string message = "File recursively imports itself: ";
    for (size_t j = i; j < loading.size(); ++j) {
      message += loading[j];
      message += " -> ";
    }
    message += drune.name();
    AddError(drune.name(), drune, kLocationOther, message);
    return true;
  }
  return false;
}

void SchemaBuilder::LoadImportsFromDatabase(const FileDescriptorDrune& drune) {
  if (pool_->fallback_database_ == nullptr) return;
  // Each import is a complete build with its own checkpoint.
  tables_->loading_files_.push_back(drune.name());
  for (int i = 0; i < drune.dependency_size(); ++i) {
    const std::string& dependency = drune.dependency(i);
    if (tables_->FileByName(dependency) == nullptr &&
        (pool_->underlay_ == nullptr ||
         pool_->underlay_->FindFileByName(dependency) == nullptr)) {
      pool_->TryFindFileInFallbackDatabase(dependency);
    }
  }
  tables_->loading_files_.pop_back();
}

bool SchemaBuilder::AddFile(const FileDescriptorDrune& drune) {
  file_ = tables_->NewArray<FileDescriptor>(1);
  file_->options_ = &FileOptions::default_instance();

  if (!drune.has_name()) {
    AddError("", drune, kLocationOther,
             "Missing field: FileDescriptorDrune.name.");
  }
  file_->name_ = tables_->CopyString(drune.name());
  file_->package_ = tables_->CopyString(drune.package());
  file_->pool_ = pool_;

  if (!tables_->InsertFile(file_)) {
    AddError(drune.name(), drune, kLocationOther,
             "A file with this name is already in the pool.");
    return false;
  }

  if (!file_->package().empty()) AddPackage(file_->package(), drune);
  return true;
}

void SchemaBuilder::ResolveImports(const FileDescriptorDrune& drune) {
  const int dependency_count = drune.dependency_size();
  const FileDescriptor** dependencies =
      tables_->NewArray<const FileDescriptor*>(dependency_count);
  std::set<std::string> seen_dependencies;
  for (int i = 0; i < dependency_count; ++i) {
    const std::string& name = drune.dependency(i);
    if (!seen_dependencies.insert(name).second) {
      AddError(drune.name(), drune, kLocationOther,
               "Import \"" + name + "\" was listed twice.");
    }
    const FileDescriptor* dependency = tables_->FileByName(name);
    // A file is never its own import: that is a cycle, not a dependency.
    if (dependency == file_) dependency = nullptr;
    if (dependency == nullptr && pool_->underlay_ != nullptr) {
      dependency = pool_->underlay_->FindFileByName(name);
    }
    if (dependency == nullptr) {
      if (pool_->fallback_database_ != nullptr) {
        AddError(drune.name(), drune, kLocationOther,
                 "Import \"" + name + "\" was not found or had errors.");
      } else {
        AddError(drune.name(), drune, kLocationOther,
                 "Import \"" + name + "\" has not been loaded.");
      }
    }
    dependencies[i] = dependency;
  }
  file_->dependencies_ = dependencies;
  file_->dependency_count_ = dependency_count;
}

template <typename T, typename BuildOne>
void SchemaBuilder::BuildChildren(int count, int* child_count, T** children,
                                  BuildOne build_one) {
  *child_count = count;
  *children = tables_->NewArray<T>(count);
  for (int i = 0; i < count; ++i) build_one(i, &(*children)[i]);
}

void SchemaBuilder::BuildElements(const FileDescriptorDrune& drune) {
  BuildChildren(drune.message_type_size(), &file_->message_type_count_,
                &file_->message_types_, [&](int i, Descriptor* message) {
                  BuildMessage(drune.message_type(i), nullptr, message);
                });
  BuildChildren(drune.enum_type_size(), &file_->enum_type_count_,
                &file_->enum_types_, [&](int i, EnumDescriptor* enum_type) {
                  BuildEnum(drune.enum_type(i), nullptr, enum_type);
                });
  BuildChildren(drune.service_size(), &file_->service_count_, &file_->services_,
                [&](int i, ServiceDescriptor* service) {
                  BuildService(drune.service(i), service);
                });
  BuildChildren(drune.extension_size(), &file_->extension_count_,
                &file_->extensions_, [&](int i, FieldDescriptor* extension) {
                  extension->index_ = i;
                  BuildField(drune.extension(i), nullptr, extension, true);
                });

  file_->options_ = CopyOptions(drune.has_options(), drune.options());
}

void SchemaBuilder::BuildLookupTables() {
  for (int i = 0; i < file_->message_type_count_; ++i) {
    BuildNumberTables(&file_->message_types_[i]);
  }
  for (int i = 0; i < file_->enum_type_count_; ++i) {
    BuildNumberTables(&file_->enum_types_[i]);
  }
  ComputeInitializationCanFail();
}

namespace {

struct ElementCounts {
  size_t symbols = 0;
  size_t fields = 0;
  size_t values = 0;

  void AddEnum(const EnumDescriptorDrune& drune) {
    symbols += 1 + drune.value_size();
    values += drune.value_size();
  }
  void AddMessage(const DescriptorDrune& drune) {
    symbols += 1 + drune.field_size() + drune.extension_size();
    fields += drune.field_size() + drune.extension_size();
    for (int i = 0; i < drune.nested_type_size(); ++i) {
      AddMessage(drune.nested_type(i));
    }
    for (int i = 0; i < drune.enum_type_size(); ++i) AddEnum(drune.enum_type(i));
  }
};

}  // namespace

void SchemaBuilder::ReserveTables(const FileDescriptorDrune& drune) {
  ElementCounts counts;
  for (int i = 0; i < drune.message_type_size(); ++i) {
    counts.AddMessage(drune.message_type(i));
  }
  for (int i = 0; i < drune.enum_type_size(); ++i) {
    counts.AddEnum(drune.enum_type(i));
  }
  for (int i = 0; i < drune.service_size(); ++i) {
    counts.symbols += 1 + drune.service(i).method_size();
  }
  counts.symbols += drune.extension_size();
  counts.fields += drune.extension_size();
  tables_->Reserve(counts.symbols, counts.fields, counts.values);
}

namespace {

// `items` sorted by number, equal numbers kept in declaration order; also
// the first number and whether the numbers run from it without gap or
// repetition.
template <typename T>
const T** SortedByNumber(T* items, int count, const T** sorted,
                         int* first_number, bool* dense) {
  for (int i = 0; i < count; ++i) sorted[i] = items + i;
  std::stable_sort(sorted, sorted + count, [](const T* a, const T* b) {
    return a->number() < b->number();
  });
  *first_number = count == 0 ? 0 : sorted[0]->number();
  *dense = true;
  for (int i = 1; i < count; ++i) {
    if (static_cast<long long>(sorted[i]->number()) != *first_number + i) {
      *dense = false;
    }
  }
  return sorted;
}

}  // namespace

void SchemaBuilder::BuildNumberTables(Descriptor* message) {
  message->fields_in_number_order_ = SortedByNumber<FieldDescriptor>(
      message->fields_, message->field_count_,
      tables_->NewArray<const FieldDescriptor*>(message->field_count_),
      &message->first_field_number_, &message->field_numbers_dense_);
  for (int i = 0; i < message->nested_type_count_; ++i) {
    BuildNumberTables(&message->nested_types_[i]);
  }
  for (int i = 0; i < message->enum_type_count_; ++i) {
    BuildNumberTables(&message->enum_types_[i]);
  }
}

void SchemaBuilder::BuildNumberTables(EnumDescriptor* enum_type) {
  enum_type->values_in_number_order_ = SortedByNumber<EnumValueDescriptor>(
      enum_type->values_, enum_type->value_count_,
      tables_->NewArray<const EnumValueDescriptor*>(enum_type->value_count_),
      &enum_type->first_value_number_, &enum_type->value_numbers_dense_);
}

void SchemaBuilder::ComputeInitializationCanFail() {
  std::vector<Descriptor*> messages;
  for (int i = 0; i < file_->message_type_count_; ++i) {
    messages.push_back(&file_->message_types_[i]);
  }
  for (size_t i = 0; i < messages.size(); ++i) {
    Descriptor* message = messages[i];
    for (int j = 0; j < message->nested_type_count_; ++j) {
      messages.push_back(&message->nested_types_[j]);
    }
    message->initialization_can_fail_ = message->extension_range_count_ > 0;
    for (int j = 0; j < message->field_count_; ++j) {
      if (message->fields_[j].is_required()) {
        message->initialization_can_fail_ = true;
      }
    }
  }
  // Types of imported files are final; those of this file may refer to each
  // other in cycles, so the flag spreads until nothing changes.
  for (bool changed = true; changed;) {
    changed = false;
    for (Descriptor* message : messages) {
      if (message->initialization_can_fail_) continue;
      for (int j = 0; j < message->field_count_; ++j) {
        const Descriptor* type = message->fields_[j].message_type();
        if (type != nullptr && type->initialization_can_fail_) {
          message->initialization_can_fail_ = true;
          changed = true;
          break;
        }
      }
    }
  }
}

void SchemaBuilder::BuildMessage(const DescriptorDrune& drune,
                                 const Descriptor* parent, Descriptor* result) {
  const std::string& scope =
      parent == nullptr ? file_->package() : parent->full_name();
  const std::string* full_name = MakeFullName(scope, drune.name());
  ValidateSymbolName(drune.name(), *full_name, drune);

  result->name_ = tables_->CopyString(drune.name());
  result->full_name_ = full_name;
  result->file_ = file_;
  result->containing_type_ = parent;
  result->options_ = &MessageOptions::default_instance();

  BuildChildren(drune.field_size(), &result->field_count_, &result->fields_,
                [&](int i, FieldDescriptor* field) {
                  field->index_ = i;
                  BuildField(drune.field(i), result, field, false);
                });
  BuildChildren(drune.nested_type_size(), &result->nested_type_count_,
                &result->nested_types_, [&](int i, Descriptor* nested) {
                  BuildMessage(drune.nested_type(i), result, nested);
                });
  BuildChildren(drune.enum_type_size(), &result->enum_type_count_,
                &result->enum_types_, [&](int i, EnumDescriptor* enum_type) {
                  BuildEnum(drune.enum_type(i), result, enum_type);
                });
  BuildChildren(drune.extension_range_size(), &result->extension_range_count_,
                &result->extension_ranges_,
                [&](int i, Descriptor::ExtensionRange* range) {
                  BuildExtensionRange(drune.extension_range(i), result, range);
                });
  BuildChildren(drune.extension_size(), &result->extension_count_,
                &result->extensions_, [&](int i, FieldDescriptor* extension) {
                  extension->index_ = i;
                  BuildField(drune.extension(i), result, extension, true);
                });

  result->options_ = CopyOptions(drune.has_options(), drune.options());

  AddSymbol(*full_name, parent, *result->name_, drune, SymbolEntry(result));

  CheckExtensionRanges(drune, result);
}

namespace {

// The printed last number of a range; 64-bit so that no end overflows.
std::string LastNumberText(int32 end) {
  return SimpleItoa(static_cast<long long>(end) - 1);
}

}  // namespace

void SchemaBuilder::CheckExtensionRanges(const DescriptorDrune& drune,
                                         const Descriptor* message) {
  for (int i = 0; i < message->field_count(); ++i) {
    const FieldDescriptor* field = message->field(i);
    for (int j = 0; j < message->extension_range_count(); ++j) {
      const Descriptor::ExtensionRange* range = message->extension_range(j);
      if (range->start <= field->number() && field->number() < range->end) {
        AddError(field->full_name(), drune.extension_range(j), kLocationNumber,
                 strings::Substitute(
                     "Extension range $0 to $1 includes field \"$2\" ($3).",
                     range->start, LastNumberText(range->end), field->name(),
                     field->number()));
      }
    }
  }
  for (int j = 0; j < message->extension_range_count(); ++j) {
    const Descriptor::ExtensionRange* later = message->extension_range(j);
    for (int i = 0; i < j; ++i) {
      const Descriptor::ExtensionRange* earlier = message->extension_range(i);
      if (later->start < earlier->end && earlier->start < later->end) {
        AddError(
            message->full_name(), drune.extension_range(j), kLocationNumber,
            strings::Substitute("Extension range $0 to $1 overlaps with "
                                "already-defined range $2 to $3.",
                                later->start, LastNumberText(later->end),
                                earlier->start, LastNumberText(earlier->end)));
      }
    }
  }
}

void SchemaBuilder::BuildField(const FieldDescriptorDrune& drune,
                               const Descriptor* parent,
                               FieldDescriptor* result, bool is_extension) {
  const std::string& scope =
      parent == nullptr ? file_->package() : parent->full_name();
  const std::string* full_name = MakeFullName(scope, drune.name());
  ValidateSymbolName(drune.name(), *full_name, drune);

  result->name_ = tables_->CopyString(drune.name());
  result->full_name_ = full_name;
  result->file_ = file_;
  result->number_ = drune.number();
  result->is_extension_ = is_extension;
  result->options_ = &FieldOptions::default_instance();
  result->has_default_value_ = drune.has_default_value();

  // The schema message's setters store any number; one outside the tables
  // would index past them, so it is reported and replaced by the placeholder.
  const int type = static_cast<int>(drune.type());
  if (type >= 1 && type <= FieldDescriptor::MAX_TYPE) {
    result->type_ = static_cast<FieldDescriptor::Type>(type);
  } else {
    result->type_ = static_cast<FieldDescriptor::Type>(0);
    AddError(*full_name, drune, kLocationType,
             strings::Substitute("Field type $0 is not valid.", type));
  }
  const int label = static_cast<int>(drune.label());
  if (label >= 1 && label <= FieldDescriptor::MAX_LABEL) {
    result->label_ = static_cast<FieldDescriptor::Label>(label);
  } else {
    result->label_ = static_cast<FieldDescriptor::Label>(0);
    AddError(*full_name, drune, kLocationType,
             strings::Substitute("Field label $0 is not valid.", label));
  }

  if (drune.has_type()) ParseDefaultValue(drune, result);

  if (result->number_ <= 0) {
    AddError(*full_name, drune, kLocationNumber,
             "Field numbers must be positive integers.");
  } else if (result->number_ > FieldDescriptor::kMaxNumber) {
    AddError(*full_name, drune, kLocationNumber,
             strings::Substitute("Field numbers cannot be greater than $0.",
                                 FieldDescriptor::kMaxNumber));
  } else if (result->number_ >= FieldDescriptor::kFirstReservedNumber &&
             result->number_ <= FieldDescriptor::kLastReservedNumber) {
    AddError(*full_name, drune, kLocationNumber,
             strings::Substitute(
                 "Field numbers $0 through $1 are reserved for the kelvane "
                 "library implementation.",
                 FieldDescriptor::kFirstReservedNumber,
                 FieldDescriptor::kLastReservedNumber));
  }

  if (is_extension) {
    if (!drune.has_extendee()) {
      AddError(*full_name, drune, kLocationExtendee,
               "FieldDescriptorDrune.extendee not set for extension field.");
    }
    result->extension_scope_ = parent;
  } else {
    if (drune.has_extendee()) {
      AddError(*full_name, drune, kLocationExtendee,
               "FieldDescriptorDrune.extendee set for non-extension field.");
    }
    result->containing_type_ = parent;
  }

  result->options_ = CopyOptions(drune.has_options(), drune.options());

  AddSymbol(*full_name, parent, *result->name_, drune, SymbolEntry(result));
}

namespace {

// Narrows as round-to-nearest does, without the undefined behaviour of a cast
// from beyond the float range: a value less than half a unit in the last
// place above the largest float rounds down to it (the largest float printed
// with nine digits is such a value); from that midpoint on it becomes
// infinite.
float NarrowToFloat(double value) {
  const float kMax = std::numeric_limits<float>::max();
  const float kInfinity = std::numeric_limits<float>::infinity();
  const double kOverflowMidpoint = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);
  if (value >= kOverflowMidpoint) return kInfinity;
  if (value <= -kOverflowMidpoint) return -kInfinity;
  if (value > kMax) return kMax;
  if (value < -kMax) return -kMax;
  return static_cast<float>(value);
}

}  // namespace

void SchemaBuilder::ParseDefaultValue(const FieldDescriptorDrune& drune,
                                      FieldDescriptor* result) {
  const FieldDescriptor::CppType cpp_type = result->cpp_type();
  if (!drune.has_default_value()) {
    switch (cpp_type) {
      case FieldDescriptor::CPPTYPE_STRING:
        result->default_value_string_ = &kSharedEmptyString;
        break;
      case FieldDescriptor::CPPTYPE_ENUM:
        result->default_value_enum_ = nullptr;
        break;
      case FieldDescriptor::CPPTYPE_FLOAT:
        result->default_value_float_ = 0.0f;
        break;
      case FieldDescriptor::CPPTYPE_DOUBLE:
        result->default_value_double_ = 0.0;
        break;
      default:
        // Zero of every integer kind and false: the slot starts cleared.
        break;
    }
    return;
  }

  const std::string& text = drune.default_value();
  const char* begin = text.c_str();
  char* end = nullptr;
  switch (cpp_type) {
    case FieldDescriptor::CPPTYPE_INT32:
      result->default_value_int32_ = strto32_adaptor(begin, &end, 0);
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      result->default_value_int64_ =
          static_cast<int64>(std::strtoll(begin, &end, 0));
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      result->default_value_uint32_ = strtou32_adaptor(begin, &end, 0);
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      result->default_value_uint64_ =
          static_cast<uint64>(std::strtoull(begin, &end, 0));
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      result->default_value_double_ = NoLocaleStrtod(begin, &end);
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      result->default_value_float_ = NarrowToFloat(NoLocaleStrtod(begin, &end));
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      if (text == "true") {
        result->default_value_bool_ = true;
      } else if (text == "false") {
        result->default_value_bool_ = false;
      } else {
        AddError(result->full_name(), drune, kLocationDefaultValue,
                 "Boolean default must be true or false.");
      }
      return;
    case FieldDescriptor::CPPTYPE_ENUM:
      // Resolved by name once the enum type is linked.
      result->default_value_enum_ = nullptr;
      return;
    case FieldDescriptor::CPPTYPE_STRING:
      if (result->type() == FieldDescriptor::TYPE_BYTES) {
        result->default_value_string_ =
            tables_->CopyString(UnescapeCEscapeString(text));
      } else {
        result->default_value_string_ = tables_->CopyString(text);
      }
      return;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      AddError(result->full_name(), drune, kLocationDefaultValue,
               "Messages can't have default values.");
      result->has_default_value_ = false;
      return;
    default:
      // An invalid type, already reported.
      return;
  }
  // The whole text must be the number: an embedded NUL counts as garbage.
  if (text.empty() || end != begin + text.size()) {
    AddError(result->full_name(), drune, kLocationDefaultValue,
             "Couldn't parse default value.");
  }
}

void SchemaBuilder::BuildExtensionRange(
    const DescriptorDrune_ExtensionRange& drune, const Descriptor* parent,
    Descriptor::ExtensionRange* result) {
  result->start = drune.start();
  result->end = drune.end();
  if (result->start <= 0) {
    AddError(parent->full_name(), drune, kLocationNumber,
             "Extension numbers must be positive integers.");
  }
  if (result->end > FieldDescriptor::kMaxNumber + 1) {
    AddError(parent->full_name(), drune, kLocationNumber,
             strings::Substitute("Extension numbers cannot be greater than $0.",
                                 FieldDescriptor::kMaxNumber));
  }
  if (result->end <= result->start) {
    AddError(parent->full_name(), drune, kLocationNumber,
             "Extension range end number must be greater than start number.");
  }
}

void SchemaBuilder::BuildEnum(const EnumDescriptorDrune& drune,
                              const Descriptor* parent,
                              EnumDescriptor* result) {
  const std::string& scope =
      parent == nullptr ? file_->package() : parent->full_name();
  const std::string* full_name = MakeFullName(scope, drune.name());
  ValidateSymbolName(drune.name(), *full_name, drune);

  result->name_ = tables_->CopyString(drune.name());
  result->full_name_ = full_name;
  result->file_ = file_;
  result->containing_type_ = parent;
  result->options_ = &EnumOptions::default_instance();

  if (drune.value_size() == 0) {
    AddError(*full_name, drune, kLocationName,
             "Enums must contain at least one value.");
  }
  BuildChildren(drune.value_size(), &result->value_count_, &result->values_,
                [&](int i, EnumValueDescriptor* value) {
                  BuildEnumValue(drune.value(i), result, value);
                });

  result->options_ = CopyOptions(drune.has_options(), drune.options());

  AddSymbol(*full_name, parent, *result->name_, drune, SymbolEntry(result));
}

void SchemaBuilder::BuildEnumValue(const EnumValueDescriptorDrune& drune,
                                   const EnumDescriptor* parent,
                                   EnumValueDescriptor* result) {
  result->name_ = tables_->CopyString(drune.name());
  result->number_ = drune.number();
  result->type_ = parent;
  result->options_ = &EnumValueOptions::default_instance();

  // A sibling of its enum: the enum's full name with the enum's own name cut
  // off, then the value's name.
  const std::string& enum_full_name = parent->full_name();
  const std::string* full_name = tables_->JoinStrings(
      std::string_view(enum_full_name)
          .substr(0, enum_full_name.size() - parent->name().size()),
      "", drune.name());
  result->full_name_ = full_name;
  ValidateSymbolName(drune.name(), *full_name, drune);

  result->options_ = CopyOptions(drune.has_options(), drune.options());

  AddSymbol(*full_name, parent->containing_type(), *result->name_, drune,
            SymbolEntry(result));
  // Also under the enum itself, for EnumDescriptor::FindValueByName; a clash
  // was reported by AddSymbol already.
  tables_->AddSymbolByParent(parent, *result->name_, SymbolEntry(result));
  // Several names may share a number: the first one declared keeps it.
  tables_->AddEnumValueByNumber(result);
}

void SchemaBuilder::BuildService(const ServiceDescriptorDrune& drune,
                                 ServiceDescriptor* result) {
  const std::string* full_name = MakeFullName(file_->package(), drune.name());
  ValidateSymbolName(drune.name(), *full_name, drune);

  result->name_ = tables_->CopyString(drune.name());
  result->full_name_ = full_name;
  result->file_ = file_;
  result->options_ = &ServiceOptions::default_instance();

  BuildChildren(drune.method_size(), &result->method_count_, &result->methods_,
                [&](int i, MethodDescriptor* method) {
                  BuildMethod(drune.method(i), result, method);
                });

  result->options_ = CopyOptions(drune.has_options(), drune.options());

  AddSymbol(*full_name, nullptr, *result->name_, drune, SymbolEntry(result));
}

void SchemaBuilder::BuildMethod(const MethodDescriptorDrune& drune,
                                const ServiceDescriptor* parent,
                                MethodDescriptor* result) {
  result->name_ = tables_->CopyString(drune.name());
  result->service_ = parent;
  const std::string* full_name =
      tables_->JoinStrings(parent->full_name(), ".", drune.name());
  result->full_name_ = full_name;
  ValidateSymbolName(drune.name(), *full_name, drune);

  result->options_ = CopyOptions(drune.has_options(), drune.options());

  AddSymbol(*full_name, parent, *result->name_, drune, SymbolEntry(result));
}

// -------------------------------------------------------------------
// Cross-linking: runs once every element of the file exists, so that names
// may refer to elements declared later.

void SchemaBuilder::CrossLinkFile(const FileDescriptorDrune& drune) {
  for (int i = 0; i < file_->message_type_count_; ++i) {
    CrossLinkMessage(&file_->message_types_[i], drune.message_type(i));
  }
  for (int i = 0; i < file_->extension_count_; ++i) {
    CrossLinkField(&file_->extensions_[i], drune.extension(i));
  }
  for (int i = 0; i < file_->service_count_; ++i) {
    ServiceDescriptor* service = &file_->services_[i];
    for (int j = 0; j < service->method_count_; ++j) {
      CrossLinkMethod(&service->methods_[j], drune.service(i).method(j));
    }
  }
}

void SchemaBuilder::CrossLinkMessage(Descriptor* message,
                                     const DescriptorDrune& drune) {
  for (int i = 0; i < message->nested_type_count_; ++i) {
    CrossLinkMessage(&message->nested_types_[i], drune.nested_type(i));
  }
  for (int i = 0; i < message->field_count_; ++i) {
    CrossLinkField(&message->fields_[i], drune.field(i));
  }
  for (int i = 0; i < message->extension_count_; ++i) {
    CrossLinkField(&message->extensions_[i], drune.extension(i));
  }
}

void SchemaBuilder::CrossLinkField(FieldDescriptor* field,
                                   const FieldDescriptorDrune& drune) {
  const std::string& full_name = field->full_name();

  if (drune.has_extendee()) {
    SymbolEntry extendee = LookupSymbol(drune.extendee(), full_name);
    if (extendee.IsNull()) {
      AddNotDefinedError(full_name, drune, kLocationExtendee, drune.extendee());
      return;
    }
    if (extendee.kind != SymbolEntry::SYMBOL_MESSAGE) {
      AddError(full_name, drune, kLocationExtendee,
               "\"" + drune.extendee() + "\" is not a message type.");
      return;
    }
    field->containing_type_ = extendee.message;
    if (!extendee.message->IsExtensionNumber(field->number())) {
      AddError(full_name, drune, kLocationNumber,
               strings::Substitute(
                   "\"$0\" does not declare $1 as an extension number.",
                   extendee.message->full_name(), field->number()));
    }
  }

  if (drune.has_type_name()) {
    SymbolEntry type = LookupSymbol(drune.type_name(), full_name);
    if (type.IsNull()) {
      AddNotDefinedError(full_name, drune, kLocationType, drune.type_name());
      return;
    }
    if (!drune.has_type()) {
      if (type.kind == SymbolEntry::SYMBOL_MESSAGE) {
        field->type_ = FieldDescriptor::TYPE_MESSAGE;
      } else if (type.kind == SymbolEntry::SYMBOL_ENUM) {
        field->type_ = FieldDescriptor::TYPE_ENUM;
      } else {
        AddError(full_name, drune, kLocationType,
                 "\"" + drune.type_name() + "\" is not a type.");
        return;
      }
    }
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_MESSAGE:
        if (type.kind != SymbolEntry::SYMBOL_MESSAGE) {
          AddError(full_name, drune, kLocationType,
                   "\"" + drune.type_name() + "\" is not a message type.");
          return;
        }
        field->message_type_ = type.message;
        if (field->has_default_value()) {
          AddError(full_name, drune, kLocationDefaultValue,
                   "Messages can't have default values.");
        }
        break;
      case FieldDescriptor::CPPTYPE_ENUM:
        if (type.kind != SymbolEntry::SYMBOL_ENUM) {
          AddError(full_name, drune, kLocationType,
                   "\"" + drune.type_name() + "\" is not an enum type.");
          return;
        }
        field->enum_type_ = type.enum_type;
        CrossLinkEnumDefault(field, drune);
        break;
      default:
        AddError(full_name, drune, kLocationType,
                 "Field with primitive type has type_name.");
        break;
    }
  } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE ||
             field->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
    AddError(full_name, drune, kLocationType,
             "Field with message or enum type missing type_name.");
  }

  if (drune.has_options() && drune.options().has_experimental_map_key()) {
    ValidateMapKey(field, drune);
  }

  // An extension whose extendee is missing (already reported) has nothing to
  // be numbered in.
  const Descriptor* containing_type = field->containing_type();
  if (containing_type == nullptr) return;

  if (!tables_->AddFieldByNumber(field)) {
    const FieldDescriptor* conflicting =
        tables_->FieldByNumber(containing_type, field->number());
    if (field->is_extension()) {
      AddError(
          full_name, drune, kLocationNumber,
          strings::Substitute("Extension number $0 has already been used "
                              "in \"$1\" by extension \"$2\".",
                              field->number(), containing_type->full_name(),
                              conflicting->full_name()));
    } else {
      AddError(
          full_name, drune, kLocationNumber,
          strings::Substitute("Field number $0 has already been used in "
                              "\"$1\" by field \"$2\".",
                              field->number(), containing_type->full_name(),
                              conflicting->name()));
    }
  }

  if (containing_type->options().message_set_wire_format()) {
    if (field->is_extension()) {
      if (!field->is_optional() ||
          field->type() != FieldDescriptor::TYPE_MESSAGE) {
        AddError(full_name, drune, kLocationType,
                 "Extensions of MessageSets must be optional messages.");
      }
    } else {
      AddError(full_name, drune, kLocationName,
               "MessageSets cannot have fields, only extensions.");
    }
  }
}

void SchemaBuilder::CrossLinkEnumDefault(FieldDescriptor* field,
                                         const FieldDescriptorDrune& drune) {
  const EnumDescriptor* enum_type = field->enum_type_;
  if (!field->has_default_value()) {
    field->default_value_enum_ =
        enum_type->value_count() > 0 ? enum_type->value(0) : nullptr;
    return;
  }
  SymbolEntry value =
      LookupSymbol(drune.default_value(), enum_type->full_name());
  if (value.kind == SymbolEntry::SYMBOL_ENUM_VALUE &&
      value.enum_value->type() == enum_type) {
    field->default_value_enum_ = value.enum_value;
  } else {
    AddError(field->full_name(), drune, kLocationDefaultValue,
             "Enum type \"" + enum_type->full_name() +
                 "\" has no value named \"" + drune.default_value() + "\".");
  }
}

void SchemaBuilder::ValidateMapKey(FieldDescriptor* field,
                                   const FieldDescriptorDrune& drune) {
  if (!field->is_repeated()) {
    AddError(field->full_name(), drune, kLocationType,
             "map type is only allowed for repeated fields.");
    return;
  }
  if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
    AddError(field->full_name(), drune, kLocationType,
             "map type is only allowed for fields with a message type.");
    return;
  }
  const Descriptor* item_type = field->message_type();
  if (item_type == nullptr) {
    AddError(field->full_name(), drune, kLocationType,
             "Could not find field type.");
    return;
  }
  const std::string& key_name = drune.options().experimental_map_key();
  SymbolEntry key =
      LookupSymbol(key_name, item_type->full_name() + "." + key_name);
  if (key.kind != SymbolEntry::SYMBOL_FIELD || key.field->is_extension()) {
    AddError(field->full_name(), drune, kLocationType,
             "Could not find field named \"" + key_name + "\" in type \"" +
                 item_type->full_name() + "\".");
    return;
  }
  if (key.field->is_repeated()) {
    AddError(field->full_name(), drune, kLocationType,
             "map_key must not name a repeated field.");
    return;
  }
  if (key.field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    AddError(field->full_name(), drune, kLocationType,
             "map key must name a scalar or string field.");
    return;
  }
  field->experimental_map_key_ = key.field;
}

void SchemaBuilder::CrossLinkMethod(MethodDescriptor* method,
                                    const MethodDescriptorDrune& drune) {
  CrossLinkMethodType(drune.input_type(), method->full_name(), drune,
                      kLocationInputType, &method->input_type_);
  CrossLinkMethodType(drune.output_type(), method->full_name(), drune,
                      kLocationOutputType, &method->output_type_);
}

void SchemaBuilder::CrossLinkMethodType(const std::string& type_name,
                                        const std::string& method_name,
                                        const MethodDescriptorDrune& drune,
                                        ErrorLocation location,
                                        const Descriptor** result) {
  SymbolEntry type = LookupSymbol(type_name, method_name);
  if (type.IsNull()) {
    AddNotDefinedError(method_name, drune, location, type_name);
  } else if (type.kind != SymbolEntry::SYMBOL_MESSAGE) {
    AddError(method_name, drune, location,
             "\"" + type_name + "\" is not a message type.");
  } else {
    *result = type.message;
  }
}

// -------------------------------------------------------------------
// Entry points.

const FileDescriptor* DescriptorPool::BuildFile(
    const FileDescriptorDrune& drune) {
  return BuildFileCollectingErrors(drune, nullptr);
}

const FileDescriptor* DescriptorPool::BuildFileCollectingErrors(
    const FileDescriptorDrune& drune, ErrorCollector* error_collector) {
  KELVANE_CHECK(fallback_database_ == NULL)
      << "Cannot call BuildFile on a DescriptorPool that uses a "
         "DescriptorDatabase.  You must instead find a way to get your file "
         "into the underlying database.";
  KELVANE_CHECK(mutex_ == NULL);
  return SchemaBuilder(this, error_collector).BuildFile(drune);
}

const FileDescriptor* DescriptorPool::BuildFileFromDatabase(
    const FileDescriptorDrune& drune) const {
  return SchemaBuilder(this, fallback_error_collector_).BuildFile(drune);
}

const FileDescriptor* DescriptorPool::InternalBuildGeneratedFile(
    const void* data, int size) {
  FileDescriptorDrune drune;
  KELVANE_CHECK(drune.ParseFromArray(data, size));
  const FileDescriptor* result = BuildFile(drune);
  KELVANE_CHECK(result != NULL);
  return result;
}

// ===================================================================
// Copying descriptors back into schema messages.

void FileDescriptor::CopyTo(FileDescriptorDrune* output) const {
  output->set_name(name());
  if (!package().empty()) output->set_package(package());
  for (int i = 0; i < dependency_count(); ++i) {
    output->add_dependency(dependency(i)->name());
  }
  for (int i = 0; i < message_type_count(); ++i) {
    message_type(i)->CopyTo(output->add_message_type());
  }
  for (int i = 0; i < enum_type_count(); ++i) {
    enum_type(i)->CopyTo(output->add_enum_type());
  }
  for (int i = 0; i < service_count(); ++i) {
    service(i)->CopyTo(output->add_service());
  }
  for (int i = 0; i < extension_count(); ++i) {
    extension(i)->CopyTo(output->add_extension());
  }
  if (&options() != &FileOptions::default_instance()) {
    output->mutable_options()->CopyFrom(options());
  }
}

void Descriptor::CopyTo(DescriptorDrune* output) const {
  output->set_name(name());
  for (int i = 0; i < field_count(); ++i) {
    field(i)->CopyTo(output->add_field());
  }
  for (int i = 0; i < nested_type_count(); ++i) {
    nested_type(i)->CopyTo(output->add_nested_type());
  }
  for (int i = 0; i < enum_type_count(); ++i) {
    enum_type(i)->CopyTo(output->add_enum_type());
  }
  for (int i = 0; i < extension_range_count(); ++i) {
    DescriptorDrune_ExtensionRange* range = output->add_extension_range();
    range->set_start(extension_range(i)->start);
    range->set_end(extension_range(i)->end);
  }
  for (int i = 0; i < extension_count(); ++i) {
    extension(i)->CopyTo(output->add_extension());
  }
  if (&options() != &MessageOptions::default_instance()) {
    output->mutable_options()->CopyFrom(options());
  }
}

void FieldDescriptor::CopyTo(FieldDescriptorDrune* output) const {
  output->set_name(name());
  output->set_number(number());
  output->set_label(static_cast<FieldDescriptorDrune_Label>(label()));
  output->set_type(static_cast<FieldDescriptorDrune_Type>(type()));
  if (is_extension()) {
    output->set_extendee("." + containing_type()->full_name());
  }
  if (cpp_type() == CPPTYPE_MESSAGE) {
    output->set_type_name("." + message_type()->full_name());
  } else if (cpp_type() == CPPTYPE_ENUM) {
    output->set_type_name("." + enum_type()->full_name());
  }
  if (has_default_value()) {
    output->set_default_value(DefaultValueAsString(false));
  }
  if (&options() != &FieldOptions::default_instance()) {
    output->mutable_options()->CopyFrom(options());
  }
}

void EnumDescriptor::CopyTo(EnumDescriptorDrune* output) const {
  output->set_name(name());
  for (int i = 0; i < value_count(); ++i) {
    value(i)->CopyTo(output->add_value());
  }
  if (&options() != &EnumOptions::default_instance()) {
    output->mutable_options()->CopyFrom(options());
  }
}

void EnumValueDescriptor::CopyTo(EnumValueDescriptorDrune* output) const {
  output->set_name(name());
  output->set_number(number());
  if (&options() != &EnumValueOptions::default_instance()) {
    output->mutable_options()->CopyFrom(options());
  }
}

void ServiceDescriptor::CopyTo(ServiceDescriptorDrune* output) const {
  output->set_name(name());
  for (int i = 0; i < method_count(); ++i) {
    method(i)->CopyTo(output->add_method());
  }
  if (&options() != &ServiceOptions::default_instance()) {
    output->mutable_options()->CopyFrom(options());
  }
}

void MethodDescriptor::CopyTo(MethodDescriptorDrune* output) const {
  output->set_name(name());
  output->set_input_type("." + input_type()->full_name());
  output->set_output_type("." + output_type()->full_name());
  if (&options() != &MethodOptions::default_instance()) {
    output->mutable_options()->CopyFrom(options());
  }
}

std::string FieldDescriptor::DefaultValueAsString(
    bool quote_string_type) const {
  KELVANE_CHECK(has_default_value()) << "No default value";
  switch (cpp_type()) {
    case CPPTYPE_INT32:
      return SimpleItoa(default_value_int32());
    case CPPTYPE_INT64:
      return SimpleItoa(default_value_int64());
    case CPPTYPE_UINT32:
      return SimpleItoa(default_value_uint32());
    case CPPTYPE_UINT64:
      return SimpleItoa(default_value_uint64());
    case CPPTYPE_FLOAT:
      return SimpleFtoa(default_value_float());
    case CPPTYPE_DOUBLE:
      return SimpleDtoa(default_value_double());
    case CPPTYPE_BOOL:
      return default_value_bool() ? "true" : "false";
    case CPPTYPE_STRING:
      if (quote_string_type) {
        return "\"" + CEscape(default_value_string()) + "\"";
      }
      if (type() == TYPE_BYTES) return CEscape(default_value_string());
      return default_value_string();
    case CPPTYPE_ENUM:
      return default_value_enum()->name();
    case CPPTYPE_MESSAGE:
      KELVANE_LOG(ERROR) << "Messages can't have default values!";
      break;
  }
  KELVANE_LOG(FATAL) << "Can't get here: failed to get default value as string";
  return "";
}

// ===================================================================
// Printing descriptors as schema text.

namespace {

std::string Indentation(int depth) { return std::string(depth * 2, ' '); }

// "name = value" for every value of every set non-message field of an
// options message, in the order its reflection lists them. Options left at
// the class's default instance have nothing set, so most descriptors skip
// the reflection walk.
template <typename OptionsT>
bool RetrieveOptions(const OptionsT& options,
                     std::vector<std::string>* option_entries) {
  option_entries->clear();
  if (&options == &OptionsT::default_instance()) return false;
  const Message::Reflection* reflection = options.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(&fields);
  for (const FieldDescriptor* field : fields) {
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) continue;
    const int count = field->is_repeated() ? reflection->FieldSize(field) : 1;
    for (int j = 0; j < count; ++j) {
      std::string value;
      TextFormat::PrintFieldValueToString(
          options, field, field->is_repeated() ? j : -1, &value);
      option_entries->push_back(field->name() + " = " + value);
    }
  }
  return !option_entries->empty();
}

// The entries joined by ", ", for the brackets after a field or enum value.
template <typename OptionsT>
bool FormatLineOptions(const OptionsT& options, std::string* output) {
  std::vector<std::string> entries;
  if (!RetrieveOptions(options, &entries)) return false;
  std::string joined;
  JoinStrings(entries, ", ", &joined);
  output->append(joined);
  return true;
}

// One "option ...;" statement per entry, at nesting `depth`.
template <typename OptionsT>
bool FormatBlockOptions(int depth, const OptionsT& options,
                        std::string* output) {
  std::vector<std::string> entries;
  if (!RetrieveOptions(options, &entries)) return false;
  const std::string prefix = Indentation(depth);
  for (const std::string& entry : entries) {
    strings::SubstituteAndAppend(output, "$0option $1;\n", prefix, entry);
  }
  return true;
}

// Whether a group field prints its type's body in place, as the schema
// language writes a group: only when that type is nested where the field is
// declared. Files built from schema messages may give a group any message
// type, even the one holding the field, whose body printed in place would
// never end; such a group prints as a plain field line.
bool PrintsGroupBody(const FieldDescriptor& field) {
  if (field.type() != FieldDescriptor::TYPE_GROUP) return false;
  const Descriptor* scope =
      field.is_extension() ? field.extension_scope() : field.containing_type();
  const Descriptor* type = field.message_type();
  return type->containing_type() == scope && type->file() == field.file();
}

}  // namespace

std::string FileDescriptor::DebugString() const {
  std::string contents = "syntax = \"drune2\";\n\n";
  for (int i = 0; i < dependency_count(); ++i) {
    strings::SubstituteAndAppend(&contents, "import \"$0\";\n",
                                 dependency(i)->name());
  }
  if (!package().empty()) {
    strings::SubstituteAndAppend(&contents, "package $0;\n\n", package());
  }
  if (FormatBlockOptions(0, options(), &contents)) contents.append("\n");

  for (int i = 0; i < enum_type_count(); ++i) {
    enum_type(i)->DebugString(0, &contents);
    contents.append("\n");
  }

  // A group extension's type is printed as the body of the extension.
  std::set<const Descriptor*> groups;
  for (int i = 0; i < extension_count(); ++i) {
    if (PrintsGroupBody(*extension(i))) {
      groups.insert(extension(i)->message_type());
    }
  }
  for (int i = 0; i < message_type_count(); ++i) {
    if (groups.count(message_type(i)) != 0) continue;
    strings::SubstituteAndAppend(&contents, "message $0",
                                 message_type(i)->name());
    message_type(i)->DebugString(0, &contents);
    contents.append("\n");
  }

  for (int i = 0; i < service_count(); ++i) {
    service(i)->DebugString(&contents);
    contents.append("\n");
  }

  const Descriptor* last_extendee = nullptr;
  for (int i = 0; i < extension_count(); ++i) {
    if (extension(i)->containing_type() != last_extendee) {
      if (last_extendee != nullptr) contents.append("}\n\n");
      last_extendee = extension(i)->containing_type();
      strings::SubstituteAndAppend(&contents, "extend .$0 {\n",
                                   last_extendee->full_name());
    }
    extension(i)->DebugString(1, &contents);
  }
  if (extension_count() > 0) contents.append("}\n\n");
  return contents;
}

std::string Descriptor::DebugString() const {
  std::string contents;
  strings::SubstituteAndAppend(&contents, "message $0", name());
  DebugString(0, &contents);
  return contents;
}

void Descriptor::DebugString(int depth, std::string* output) const {
  const std::string prefix = Indentation(depth);
  output->append(" {\n");
  FormatBlockOptions(depth + 1, options(), output);

  // Group types are printed as the body of their field, not as nested types.
  std::set<const Descriptor*> groups;
  for (int i = 0; i < field_count(); ++i) {
    if (PrintsGroupBody(*field(i))) groups.insert(field(i)->message_type());
  }
  for (int i = 0; i < extension_count(); ++i) {
    if (PrintsGroupBody(*extension(i))) {
      groups.insert(extension(i)->message_type());
    }
  }

  for (int i = 0; i < nested_type_count(); ++i) {
    if (groups.count(nested_type(i)) != 0) continue;
    strings::SubstituteAndAppend(output, "$0  message $1", prefix,
                                 nested_type(i)->name());
    nested_type(i)->DebugString(depth + 1, output);
  }
  for (int i = 0; i < enum_type_count(); ++i) {
    enum_type(i)->DebugString(depth + 1, output);
  }
  for (int i = 0; i < field_count(); ++i) {
    field(i)->DebugString(depth + 1, output);
  }
  for (int i = 0; i < extension_range_count(); ++i) {
    strings::SubstituteAndAppend(output, "$0  extensions $1 to $2;\n", prefix,
                                 extension_range(i)->start,
                                 extension_range(i)->end - 1);
  }

  const Descriptor* last_extendee = nullptr;
  for (int i = 0; i < extension_count(); ++i) {
    if (extension(i)->containing_type() != last_extendee) {
      if (last_extendee != nullptr) {
        strings::SubstituteAndAppend(output, "$0  }\n", prefix);
      }
      last_extendee = extension(i)->containing_type();
      strings::SubstituteAndAppend(output, "$0  extend .$1 {\n", prefix,
                                   last_extendee->full_name());
    }
    extension(i)->DebugString(depth + 2, output);
  }
  if (extension_count() > 0) {
    strings::SubstituteAndAppend(output, "$0  }\n", prefix);
  }
  strings::SubstituteAndAppend(output, "$0}\n", prefix);
}

std::string FieldDescriptor::DebugString() const {
  std::string contents;
  if (is_extension()) {
    strings::SubstituteAndAppend(&contents, "extend .$0 {\n",
                                 containing_type()->full_name());
    DebugString(1, &contents);
    contents.append("}\n");
  } else {
    DebugString(0, &contents);
  }
  return contents;
}

void FieldDescriptor::DebugString(int depth, std::string* output) const {
  const std::string prefix = Indentation(depth);
  std::string field_type;
  switch (type()) {
    case TYPE_MESSAGE:
      field_type = "." + message_type()->full_name();
      break;
    case TYPE_ENUM:
      field_type = "." + enum_type()->full_name();
      break;
    default:
      field_type = kTypeToName[type()];
  }
  strings::SubstituteAndAppend(
      output, "$0$1 $2 $3 = $4", prefix, kLabelToName[label()], field_type,
      type() == TYPE_GROUP ? message_type()->name() : name(), number());

  bool bracket_open = false;
  if (has_default_value()) {
    strings::SubstituteAndAppend(output, " [default = $0",
                                 DefaultValueAsString(true));
    bracket_open = true;
  }
  std::string formatted_options;
  if (FormatLineOptions(options(), &formatted_options)) {
    output->append(bracket_open ? ", " : " [");
    output->append(formatted_options);
    bracket_open = true;
  }
  if (bracket_open) output->append("]");

  if (PrintsGroupBody(*this)) {
    message_type()->DebugString(depth, output);
  } else {
    output->append(";\n");
  }
}

std::string EnumDescriptor::DebugString() const {
  std::string contents;
  DebugString(0, &contents);
  return contents;
}

void EnumDescriptor::DebugString(int depth, std::string* output) const {
  const std::string prefix = Indentation(depth);
  strings::SubstituteAndAppend(output, "$0enum $1 {\n", prefix, name());
  FormatBlockOptions(depth + 1, options(), output);
  for (int i = 0; i < value_count(); ++i) {
    value(i)->DebugString(depth + 1, output);
  }
  strings::SubstituteAndAppend(output, "$0}\n", prefix);
}

std::string EnumValueDescriptor::DebugString() const {
  std::string contents;
  DebugString(0, &contents);
  return contents;
}

void EnumValueDescriptor::DebugString(int depth, std::string* output) const {
  strings::SubstituteAndAppend(output, "$0$1 = $2", Indentation(depth), name(),
                               number());
  std::string formatted_options;
  if (FormatLineOptions(options(), &formatted_options)) {
    strings::SubstituteAndAppend(output, " [$0]", formatted_options);
  }
  output->append(";\n");
}

std::string ServiceDescriptor::DebugString() const {
  std::string contents;
  DebugString(&contents);
  return contents;
}

void ServiceDescriptor::DebugString(std::string* output) const {
  strings::SubstituteAndAppend(output, "service $0 {\n", name());
  FormatBlockOptions(1, options(), output);
  for (int i = 0; i < method_count(); ++i) {
    method(i)->DebugString(1, output);
  }
  output->append("}\n");
}

std::string MethodDescriptor::DebugString() const {
  std::string contents;
  DebugString(0, &contents);
  return contents;
}

void MethodDescriptor::DebugString(int depth, std::string* output) const {
  const std::string prefix = Indentation(depth);
  strings::SubstituteAndAppend(output, "$0rpc $1(.$2) returns (.$3)", prefix,
                               name(), input_type()->full_name(),
                               output_type()->full_name());
  std::string formatted_options;
  if (FormatBlockOptions(depth + 1, options(), &formatted_options)) {
    strings::SubstituteAndAppend(output, " {\n$0$1}\n", formatted_options,
                                 prefix);
  } else {
    output->append(";\n");
  }
}

}  // namespace kelvane
}  // namespace zentara
