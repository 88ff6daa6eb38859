#include "zentara/kelvane/dynamic_message.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "zentara/kelvane/cpp_type_traits_internal.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/dynamic_message_codec_internal.h"
#include "zentara/kelvane/repeated_field.h"

namespace zentara {
namespace kelvane {

namespace {

// The size and alignment of the object that holds a field's storage.
struct StorageShape {
  int size;
  int alignment;
};

template <typename Type>
StorageShape ShapeOf() {
  return StorageShape{static_cast<int>(sizeof(Type)),
                      static_cast<int>(alignof(Type))};
}

// The shape of what holds a field: its repeated container, or what a message
// stores for a singular field.
StorageShape FieldShape(const FieldDescriptor* field) {
  return internal::VisitCppType(field->cpp_type(), [field](auto traits) {
    using Traits = decltype(traits);
    return field->is_repeated() ? ShapeOf<typename Traits::RepeatedType>()
                                : ShapeOf<typename Traits::StorageType>();
  });
}

// Blocks come from operator new, whose alignment must suit every storage
// object placed in them.
static_assert(
    alignof(RepeatedField<int64>) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ &&
        alignof(RepeatedField<double>) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ &&
        alignof(RepeatedPtrField<Message>) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
    "storage blocks would be under-aligned");

int RoundUp(int value, int multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

int HasBitsWords(const Descriptor* type) {
  return (type->field_count() + 31) / 32;
}

void* AllocateBlock(int size) {
  void* block = ::operator new(static_cast<size_t>(size));
  memset(block, 0, static_cast<size_t>(size));
  return block;
}

uint32* HasBitsOf(void* base, const internal::DynamicMessageLayout& layout) {
  return reinterpret_cast<uint32*>(static_cast<char*>(base) +
                                   layout.has_bits_offset);
}

// Constructs the storage of `field` at `offset` in the block at `base`,
// holding the field's default. `prototype_base` is the prototype's block,
// or null while the prototype itself is constructed.
template <typename Traits>
void ConstructStorage(const FieldDescriptor* field, void* base, int offset,
                      const void* prototype_base,
                      DynamicMessageFactory* factory) {
  constexpr FieldDescriptor::CppType kCppType = Traits::kCppType;
  void* storage = static_cast<char*>(base) + offset;
  if (field->is_repeated()) {
    if constexpr (kCppType == FieldDescriptor::CPPTYPE_MESSAGE) {
      // The prototype's containers need the prototypes of other types,
      // which may not exist yet; CrossLinkPrototypes makes them.
      if (prototype_base != nullptr) {
        new (storage) typename Traits::RepeatedType(
            factory->GetPrototype(field->message_type()));
      }
    } else {
      new (storage) typename Traits::RepeatedType;
    }
  } else if constexpr (kCppType == FieldDescriptor::CPPTYPE_MESSAGE) {
    new (storage) Message*(nullptr);
  } else if constexpr (kCppType == FieldDescriptor::CPPTYPE_STRING) {
    // Every message of the type starts out sharing the pool's default
    // string; the reflection replaces it by an owned copy on first write and
    // never writes through it.
    new (storage) std::string*(
        prototype_base == nullptr
            ? const_cast<std::string*>(&Traits::Default(field))
            : *reinterpret_cast<std::string* const*>(
                  static_cast<const char*>(prototype_base) + offset));
  } else {
    new (storage) typename Traits::StorageType(Traits::StoredDefault(field));
  }
}

void DestroyRepeated(const FieldDescriptor* field, void* storage) {
  internal::VisitCppType(field->cpp_type(), [storage](auto traits) {
    using RepeatedType = typename decltype(traits)::RepeatedType;
    static_cast<RepeatedType*>(storage)->~RepeatedType();
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// DynamicMessage

DynamicMessage::DynamicMessage(const Descriptor* type, void* base,
                               const void* prototype_base,
                               const internal::DynamicMessageLayout* layout,
                               const DescriptorPool* pool,
                               DynamicMessageFactory* factory)
    : type_(type),
      pool_(pool != nullptr ? pool : type->file()->pool()),
      factory_(factory),
      extensions_(type->extension_range_count() > 0
                      ? new internal::ExtensionSet(type, pool_, factory)
                      : nullptr),
      reflection_(type, base, prototype_base, layout->offsets.data(),
                  HasBitsOf(base, *layout), extensions_.get()),
      base_(base),
      prototype_base_(prototype_base),
      layout_(layout),
      cached_size_(0) {
  const void* prototype_block = is_prototype() ? nullptr : prototype_base;
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    internal::VisitCppType(field->cpp_type(), [&](auto traits) {
      ConstructStorage<decltype(traits)>(field, base, layout->offsets[i],
                                         prototype_block, factory);
    });
  }
}

DynamicMessage::~DynamicMessage() {
  for (int i = 0; i < type_->field_count(); ++i) {
    const FieldDescriptor* field = type_->field(i);
    void* storage = FieldPointer(layout_->offsets[i]);
    if (field->is_repeated()) {
      DestroyRepeated(field, storage);
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
      std::string* value = *static_cast<std::string**>(storage);
      if (value != nullptr && value != &field->default_value_string()) {
        delete value;
      }
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      // A prototype points at other prototypes, which the factory owns.
      if (!is_prototype()) delete *static_cast<Message**>(storage);
    }
  }
  const bool prototype = is_prototype();
  ::operator delete(base_);
  if (prototype) delete layout_;
}

Message* DynamicMessage::New() const {
  return new DynamicMessage(type_, AllocateBlock(layout_->size),
                            prototype_base_, layout_, pool_, factory_);
}

void DynamicMessage::Clear() {
  if (is_prototype()) {
    Message::Clear();
    return;
  }
  layout_->Codec().Clear(this);
}

bool DynamicMessage::IsInitialized() const {
  if (is_prototype()) return Message::IsInitialized();
  return layout_->Codec().IsInitialized(*this);
}

bool DynamicMessage::MergePartialFromCodedStream(io::CodedInputStream* input) {
  if (is_prototype()) return Message::MergePartialFromCodedStream(input);
  std::string scratch;
  return layout_->Codec().MergePartial(this, input, &scratch);
}

int DynamicMessage::ByteSize() const {
  if (is_prototype()) return Message::ByteSize();
  return layout_->Codec().ByteSize(*this);
}

bool DynamicMessage::SerializeWithCachedSizes(
    io::CodedOutputStream* output) const {
  if (is_prototype()) return Message::SerializeWithCachedSizes(output);
  return layout_->Codec().SerializeWithCachedSizes(*this, GetCachedSize(),
                                                   output);
}

uint8* DynamicMessage::SerializeWithCachedSizesToArray(uint8* target) const {
  if (is_prototype()) return Message::SerializeWithCachedSizesToArray(target);
  return layout_->Codec().WriteToArray(*this, GetCachedSize(), target);
}

int DynamicMessage::field_offset(const FieldDescriptor* field) const {
  return layout_->offsets[field->index()];
}

int DynamicMessage::block_size() const { return layout_->size; }

void DynamicMessage::CrossLinkPrototypes(
    internal::DynamicMessageLayout* layout) {
  KELVANE_CHECK(is_prototype() && layout == layout_);
  for (int i = 0; i < type_->field_count(); ++i) {
    const FieldDescriptor* field = type_->field(i);
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    const DynamicMessage* sub_prototype = static_cast<const DynamicMessage*>(
        factory_->GetPrototype(field->message_type()));
    layout->sub_prototypes[i] = sub_prototype;
    void* storage = FieldPointer(layout_->offsets[i]);
    if (field->is_repeated()) {
      new (storage) RepeatedPtrField<Message>(sub_prototype);
    } else {
      *static_cast<Message**>(storage) =
          const_cast<DynamicMessage*>(sub_prototype);
    }
  }
}

void* DynamicMessage::FieldPointer(int offset) const {
  return static_cast<char*>(base_) + offset;
}

// ---------------------------------------------------------------------------
// DynamicMessageFactory

DynamicMessageFactory::DynamicMessageFactory() : pool_(nullptr) {}

DynamicMessageFactory::DynamicMessageFactory(const DescriptorPool* pool)
    : pool_(pool) {}

DynamicMessageFactory::~DynamicMessageFactory() {
  for (auto& entry : prototypes_) delete entry.second;
}

const Message* DynamicMessageFactory::GetPrototype(const Descriptor* type) {
  KELVANE_CHECK(type != NULL)
      << "DynamicMessageFactory::GetPrototype requires a type";
  DynamicMessage*& slot = prototypes_[type];
  if (slot != nullptr) return slot;

  const int field_count = type->field_count();
  internal::DynamicMessageLayout* layout = new internal::DynamicMessageLayout;
  layout->offsets.resize(static_cast<size_t>(field_count));
  layout->sub_prototypes.resize(static_cast<size_t>(field_count));

  struct Placement {
    const FieldDescriptor* field;
    StorageShape shape;
  };
  std::vector<Placement> placements;
  placements.reserve(field_count);
  for (int i = 0; i < field_count; ++i) {
    placements.push_back(Placement{type->field(i), FieldShape(type->field(i))});
  }
  // Repeated containers first, then singular values by descending size, each
  // group in declaration order: values of a size then share their alignment
  // and need (almost) no padding between them.
  std::stable_sort(placements.begin(), placements.end(),
                   [](const Placement& a, const Placement& b) {
                     if (a.field->is_repeated() != b.field->is_repeated()) {
                       return a.field->is_repeated();
                     }
                     if (a.field->is_repeated()) return false;
                     return a.shape.size > b.shape.size;
                   });

  // Each object starts at a multiple of its own alignment. Where a 32-bit
  // ABI aligns 64-bit values to 8 (Windows) while containers and pointers
  // take 4, that can mean 4 bytes of padding before a container holding
  // 64-bit values or before the first 8-byte value.
  int offset = 0;
  for (const Placement& placement : placements) {
    offset = RoundUp(offset, placement.shape.alignment);
    layout->offsets[placement.field->index()] = offset;
    offset += placement.shape.size;
  }
  layout->size = RoundUp(offset + 4 * HasBitsWords(type), 8);
  layout->has_bits_offset = layout->size - 4 * HasBitsWords(type);

  void* base = AllocateBlock(layout->size);
  DynamicMessage* prototype =
      new DynamicMessage(type, base, base, layout, pool_, this);
  layout->prototype = prototype;
  // Registered before linking, so that a type reached again while linking
  // (one containing itself, directly or not) finds this prototype.
  prototypes_[type] = prototype;
  prototype->CrossLinkPrototypes(layout);
  return prototype;
}

}  // namespace kelvane
}  // namespace zentara
