// The tables of a descriptor pool, shared by its lookups and its builder:
// symbols by full name and by parent, files by name, fields and enum values
// by number, all in one kind of flat hash map; the storage the pool's
// descriptors, strings and options live in; and a journal of what was added
// since the last checkpoint, so that a failed build can be undone exactly.

#ifndef ZENTARA_KELVANE_DESCRIPTOR_INTERNAL_H_
#define ZENTARA_KELVANE_DESCRIPTOR_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "zentara/kelvane/descriptor.h"

namespace zentara {
namespace kelvane {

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

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_DESCRIPTOR_INTERNAL_H_
