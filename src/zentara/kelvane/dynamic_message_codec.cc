#include "zentara/kelvane/dynamic_message_codec_internal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "zentara/kelvane/cpp_type_traits_internal.h"
#include "zentara/kelvane/extension_set.h"
#include "zentara/kelvane/field_type_traits_internal.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/repeated_field.h"
#include "zentara/kelvane/stubs/port_internal.h"
#include "zentara/kelvane/wire_format.h"

namespace zentara {
namespace kelvane {
namespace internal {

// The operations' loops take the code of every field kind inline: a switch
// on the field's type whose cases hold the reads and writes of the coded
// streams, without a call per field.
#if defined(__GNUC__)
#  define KELVANE_FLATTEN __attribute__((flatten))
#else
#  define KELVANE_FLATTEN
#endif

namespace {

typedef DynamicMessageCodec::Field Field;

template <typename Type>
Type& StorageAt(char* block, const Field& field) {
  return *reinterpret_cast<Type*>(block + field.offset);
}

template <typename Type>
const Type& StorageAt(const char* block, const Field& field) {
  return *reinterpret_cast<const Type*>(block + field.offset);
}

bool HasBit(const Field& field, const uint32* has_bits) {
  return (has_bits[field.has_word] & field.has_mask) != 0;
}

void SetBit(const Field& field, uint32* has_bits) {
  has_bits[field.has_word] |= field.has_mask;
}

// Sub-messages of a dynamic message are made from the prototypes of its
// factory, so they are dynamic messages with a codec of their own.
const DynamicMessageCodec& SubCodec(const Field& field) {
  return field.sub_layout->Codec();
}

// Calls `operation(traits, repeated)` with the FieldTypeTraits of the
// field's type and std::true_type or std::false_type for its label, and
// returns what it returns: a switch whose cases are inlined into the caller.
template <typename Operation>
KELVANE_FAST_INLINE decltype(auto) VisitFieldKind(const Field& field,
                                                  Operation&& operation) {
  return VisitFieldType(field.type, [&](auto traits) -> decltype(auto) {
    if (field.repeated) return operation(traits, std::true_type());
    return operation(traits, std::false_type());
  });
}

// The string a value of `field` is stored into: a new element of a repeated
// field, or the field's own string (owned from now on, and marked present).
template <bool kRepeated>
KELVANE_FAST_INLINE std::string* StringToStore(const Field& field, char* block,
                                               uint32* has_bits) {
  if constexpr (kRepeated) {
    return StorageAt<RepeatedPtrField<std::string>>(block, field).Add();
  } else {
    std::string*& slot = StorageAt<std::string*>(block, field);
    if (slot == field.default_string) slot = new std::string;
    SetBit(field, has_bits);
    return slot;
  }
}

// Reads one value of `field` (whose tag was just read) and stores it as the
// reflection's setters and adders would, after the read succeeded; a
// sub-message is made (and marked present) before it is read, as
// MutableMessage and AddMessage do.
template <typename Traits, bool kRepeated>
KELVANE_FAST_INLINE bool ParseField(const Field& field, char* block,
                                    uint32* has_bits,
                                    UnknownFieldSet* unknown_fields,
                                    std::string* scratch,
                                    io::CodedInputStream* input) {
  typedef typename Traits::CppTraits CppTraits;
  constexpr FieldDescriptor::CppType kCppType = CppTraits::kCppType;
  if constexpr (kCppType == FieldDescriptor::CPPTYPE_MESSAGE) {
    Message* target;
    if constexpr (kRepeated) {
      target = StorageAt<RepeatedPtrField<Message>>(block, field).Add();
    } else {
      SetBit(field, has_bits);
      Message*& slot = StorageAt<Message*>(block, field);
      if (slot == nullptr) slot = field.sub_layout->prototype->New();
      target = slot;
    }
    DynamicMessage* sub_message = static_cast<DynamicMessage*>(target);
    const DynamicMessageCodec& codec = SubCodec(field);
    const auto merge = [&codec, sub_message,
                        scratch](io::CodedInputStream* in) {
      return codec.MergePartial(sub_message, in, scratch);
    };
    if constexpr (Traits::kType == FieldDescriptor::TYPE_GROUP) {
      return WireFormat::ReadGroupWith(field.number, input, merge);
    } else {
      return WireFormat::ReadMessageWith(input, merge);
    }
  } else if constexpr (kCppType == FieldDescriptor::CPPTYPE_STRING) {
    // As Traits::Read: a length, then that many bytes. Bytes that lie in
    // the current buffer are copied straight into the storage; others are
    // read into the scratch string first, so that a failed read leaves the
    // field as it was, and swapped in, so that buffers are reused.
    uint32 length;
    if (!input->ReadVarint32(&length)) return false;
    std::string_view bytes;
    if (input->ReadStringView(&bytes, static_cast<int>(length))) {
      StringToStore<kRepeated>(field, block, has_bits)
          ->assign(bytes.data(), bytes.size());
      return true;
    }
    if (!input->ReadString(scratch, static_cast<int>(length))) return false;
    StringToStore<kRepeated>(field, block, has_bits)->swap(*scratch);
    return true;
  } else {
    typename Traits::Type value;
    if (!Traits::Read(input, &value)) return false;
    if constexpr (kCppType == FieldDescriptor::CPPTYPE_ENUM) {
      if (!field.enum_numbers->Contains(value)) {
        // A number this side does not know is kept, not dropped, so that it
        // is written back; as a varint it is the sign extension of the int32.
        unknown_fields->AddField(field.number)
            ->add_varint(static_cast<uint64>(static_cast<int64>(value)));
        return true;
      }
    }
    typedef typename CppTraits::StorageType StorageType;
    if constexpr (kRepeated) {
      StorageAt<RepeatedField<StorageType>>(block, field)
          .Add(static_cast<StorageType>(value));
    } else {
      StorageAt<StorageType>(block, field) = static_cast<StorageType>(value);
      SetBit(field, has_bits);
    }
    return true;
  }
}

// Calls `use(value)` for each value of `field`, which is repeated or known
// to be set, in order, as the WireFormat functions of the field type take it
// (a sub-message as the DynamicMessage it is), until `use` returns false;
// returns whether every call returned true.
template <typename Traits, bool kRepeated, typename Use>
KELVANE_FAST_INLINE bool ForEachPresentValue(const Field& field,
                                             const char* block, Use&& use) {
  typedef typename Traits::CppTraits CppTraits;
  constexpr FieldDescriptor::CppType kCppType = CppTraits::kCppType;
  if constexpr (kRepeated) {
    const typename CppTraits::RepeatedType& values =
        StorageAt<typename CppTraits::RepeatedType>(block, field);
    const int count = values.size();
    for (int i = 0; i < count; ++i) {
      if constexpr (kCppType == FieldDescriptor::CPPTYPE_MESSAGE) {
        if (!use(static_cast<const DynamicMessage&>(values.Get(i)))) {
          return false;
        }
      } else {
        if (!use(values.Get(i))) return false;
      }
    }
    return true;
  } else if constexpr (kCppType == FieldDescriptor::CPPTYPE_MESSAGE) {
    return use(static_cast<const DynamicMessage&>(
        *StorageAt<const Message*>(block, field)));
  } else if constexpr (kCppType == FieldDescriptor::CPPTYPE_STRING) {
    return use(*StorageAt<const std::string*>(block, field));
  } else {
    return use(StorageAt<typename CppTraits::StorageType>(block, field));
  }
}

// As ForEachPresentValue, for any field: nothing for an unset one.
template <typename Traits, bool kRepeated, typename Use>
KELVANE_FAST_INLINE bool ForEachValue(const Field& field, const char* block,
                                      const uint32* has_bits, Use&& use) {
  if (!kRepeated && !HasBit(field, has_bits)) return true;
  return ForEachPresentValue<Traits, kRepeated>(field, block, use);
}

// The sub-message codec of `field` for a message field, else null.
template <typename Traits>
KELVANE_FAST_INLINE const DynamicMessageCodec* SubCodecOf(const Field& field) {
  if constexpr (Traits::CppTraits::kCppType ==
                FieldDescriptor::CPPTYPE_MESSAGE) {
    return &SubCodec(field);
  } else {
    return nullptr;
  }
}

// The encoded size of every value of `field`, which is repeated or set,
// with its tags. Sizing a sub-message caches its size, as its ByteSize()
// would.
template <typename Traits, bool kRepeated>
KELVANE_FAST_INLINE int FieldByteSize(const Field& field, const char* block) {
  if constexpr (kRepeated && Traits::kFixedSize > 0) {
    return StorageAt<typename Traits::CppTraits::RepeatedType>(block, field)
               .size() *
           (field.tag_size + Traits::kFixedSize);
  }
  int size = 0;
  const DynamicMessageCodec* const codec = SubCodecOf<Traits>(field);
  ForEachPresentValue<Traits, kRepeated>(
      field, block, [&field, &size, codec](const auto& value) {
        // Only message fields use the codec.
        static_cast<void>(codec);
        size += field.tag_size;
        if constexpr (Traits::kFixedSize > 0) {
          size += Traits::kFixedSize;
        } else if constexpr (Traits::CppTraits::kCppType ==
                             FieldDescriptor::CPPTYPE_MESSAGE) {
          const int message_size = codec->ByteSize(value);
          size += message_size;
          if constexpr (Traits::kType == FieldDescriptor::TYPE_MESSAGE) {
            size += io::CodedOutputStream::VarintSize32(
                static_cast<uint32>(message_size));
          }
        } else {
          size += Traits::Size(value);
        }
        return true;
      });
  return size;
}

// Writes every value of `field`, which is repeated or set, with its own tag
// through the stream, sub-messages with their cached sizes.
template <typename Traits, bool kRepeated>
bool WriteField(const Field& field, const char* block,
                io::CodedOutputStream* output) {
  return ForEachPresentValue<Traits, kRepeated>(
      field, block, [&field, output](const auto& value) {
        if constexpr (Traits::CppTraits::kCppType ==
                      FieldDescriptor::CPPTYPE_MESSAGE) {
          const int cached_size = value.GetCachedSize();
          const auto write = [&field, &value,
                              cached_size](io::CodedOutputStream* out) {
            return SubCodec(field).SerializeWithCachedSizes(value, cached_size,
                                                            out);
          };
          if constexpr (Traits::kType == FieldDescriptor::TYPE_GROUP) {
            return WireFormat::WriteGroupWith(field.number, output, write);
          } else {
            return WireFormat::WriteMessageWith(field.number, cached_size,
                                                output, write);
          }
        } else {
          return Traits::Write(field.number, value, output);
        }
      });
}

// The bytes Traits::Write writes after the tag, stored at `target`, which
// has room for them; returns the position after them.
template <typename Traits, typename Value>
KELVANE_FAST_INLINE uint8* WriteValueToArray(Value value, uint8* target) {
  typedef io::CodedOutputStream Out;
  constexpr FieldDescriptor::Type kType = Traits::kType;
  if constexpr (kType == FieldDescriptor::TYPE_DOUBLE) {
    return Out::WriteLittleEndian64ToArray(WireFormat::EncodeDouble(value),
                                           target);
  } else if constexpr (kType == FieldDescriptor::TYPE_FLOAT) {
    return Out::WriteLittleEndian32ToArray(WireFormat::EncodeFloat(value),
                                           target);
  } else if constexpr (kType == FieldDescriptor::TYPE_FIXED64 ||
                       kType == FieldDescriptor::TYPE_SFIXED64) {
    return Out::WriteLittleEndian64ToArray(static_cast<uint64>(value), target);
  } else if constexpr (kType == FieldDescriptor::TYPE_FIXED32 ||
                       kType == FieldDescriptor::TYPE_SFIXED32) {
    return Out::WriteLittleEndian32ToArray(static_cast<uint32>(value), target);
  } else if constexpr (kType == FieldDescriptor::TYPE_BOOL) {
    *target = value ? 1 : 0;
    return target + 1;
  } else if constexpr (kType == FieldDescriptor::TYPE_INT32 ||
                       kType == FieldDescriptor::TYPE_ENUM) {
    // A negative value is the varint of its 64-bit sign extension.
    return value < 0
               ? Out::WriteVarint64ToArray(
                     static_cast<uint64>(static_cast<int64>(value)), target)
               : Out::WriteVarint32ToArray(static_cast<uint32>(value), target);
  } else if constexpr (kType == FieldDescriptor::TYPE_INT64 ||
                       kType == FieldDescriptor::TYPE_UINT64) {
    return Out::WriteVarint64ToArray(static_cast<uint64>(value), target);
  } else if constexpr (kType == FieldDescriptor::TYPE_UINT32) {
    return Out::WriteVarint32ToArray(value, target);
  } else if constexpr (kType == FieldDescriptor::TYPE_SINT32) {
    return Out::WriteVarint32ToArray(WireFormat::ZigZagEncode32(value), target);
  } else {
    static_assert(kType == FieldDescriptor::TYPE_SINT64,
                  "strings and messages are written by WriteFieldToArray");
    return Out::WriteVarint64ToArray(WireFormat::ZigZagEncode64(value), target);
  }
}

// The longest varint of 32 bits.
constexpr int kMaxVarint32Bytes = 5;

// Fatal unless a value of `exact_size()` bytes, at most `most` bytes, fits
// between `target` and `end`: what was sized must still fit where it was
// sized to go. The exact size is computed only near the end.
template <typename ExactSize>
KELVANE_FAST_INLINE void RequireRoom(const uint8* target, const uint8* end,
                                     size_t most, ExactSize&& exact_size) {
  const size_t room = static_cast<size_t>(end - target);
  if (most > room && exact_size() > room) WireFormat::DieOfChangedSize();
}

// Stores every value of `field`, which is repeated or set, with its own tag
// at `target`, within `end`, as WriteField writes it; returns the position
// after them.
template <typename Traits, bool kRepeated>
KELVANE_FAST_INLINE uint8* WriteFieldToArray(const Field& field,
                                             const char* block, uint8* target,
                                             uint8* end) {
  typedef io::CodedOutputStream Out;
  const DynamicMessageCodec* const codec = SubCodecOf<Traits>(field);
  ForEachPresentValue<Traits, kRepeated>(
      field, block, [&field, &target, end, codec](const auto& value) {
        static_cast<void>(codec);
        if constexpr (Traits::CppTraits::kCppType ==
                      FieldDescriptor::CPPTYPE_MESSAGE) {
          const int cached_size = value.GetCachedSize();
          const uint32 length = static_cast<uint32>(cached_size);
          if constexpr (Traits::kType == FieldDescriptor::TYPE_GROUP) {
            const size_t size = size_t{length} + field.tag_size;
            RequireRoom(target, end, size, [size] { return size; });
            target = Out::WriteVarint32ToArray(field.tag, target);
            target = codec->WriteToArray(value, cached_size, target);
            target = Out::WriteVarint32ToArray(
                WireFormat::MakeTag(field.number, WireFormat::WIRE_END_GROUP),
                target);
          } else {
            const size_t tagged = size_t{length} + field.tag_size;
            RequireRoom(target, end, tagged + kMaxVarint32Bytes,
                        [tagged, length] {
                          return tagged + Out::VarintSize32(length);
                        });
            target = Out::WriteVarint32ToArray(field.tag, target);
            target = Out::WriteVarint32ToArray(length, target);
            target = codec->WriteToArray(value, cached_size, target);
          }
        } else if constexpr (Traits::CppTraits::kCppType ==
                             FieldDescriptor::CPPTYPE_STRING) {
          const size_t length = value.size();
          const size_t tagged = length + field.tag_size;
          RequireRoom(
              target, end, tagged + kMaxVarint32Bytes, [tagged, length] {
                return tagged + Out::VarintSize32(static_cast<uint32>(length));
              });
          target = Out::WriteVarint32ToArray(field.tag, target);
          target =
              Out::WriteVarint32ToArray(static_cast<uint32>(length), target);
          memcpy(target, value.data(), length);
          target += length;
        } else {
          constexpr int kMostValueBytes =
              Traits::kFixedSize > 0 ? Traits::kFixedSize : io::kMaxVarintBytes;
          RequireRoom(target, end,
                      static_cast<size_t>(field.tag_size + kMostValueBytes),
                      [&field, &value] {
                        return static_cast<size_t>(field.tag_size +
                                                   Traits::Size(value));
                      });
          target = Out::WriteVarint32ToArray(field.tag, target);
          target = WriteValueToArray<Traits>(value, target);
        }
        return true;
      });
  return target;
}

// As the reflection's ClearField, but leaving the has-bit to the caller: a
// repeated field is emptied; a set singular field gets its declared default
// back, keeping an owned string and an allocated sub-message (cleared).
template <typename Traits, bool kRepeated>
KELVANE_FAST_INLINE void ClearValues(const Field& field, char* block) {
  typedef typename Traits::CppTraits CppTraits;
  constexpr FieldDescriptor::CppType kCppType = CppTraits::kCppType;
  if constexpr (kRepeated) {
    StorageAt<typename CppTraits::RepeatedType>(block, field).Clear();
  } else {
    if constexpr (kCppType == FieldDescriptor::CPPTYPE_MESSAGE) {
      SubCodec(field).Clear(
          static_cast<DynamicMessage*>(StorageAt<Message*>(block, field)));
    } else if constexpr (kCppType == FieldDescriptor::CPPTYPE_STRING) {
      std::string* value = StorageAt<std::string*>(block, field);
      if (value != field.default_string) {
        if (field.default_string->empty()) {
          value->clear();
        } else {
          *value = *field.default_string;
        }
      }
    } else {
      StorageAt<typename CppTraits::StorageType>(block, field) =
          CppTraits::StoredDefault(field.descriptor);
    }
  }
}

// Whether some extension range of `type` meets the numbers in
// [start, end).
bool HasExtensionNumbersIn(const Descriptor* type, int start, int end) {
  for (int i = 0; i < type->extension_range_count(); ++i) {
    const Descriptor::ExtensionRange* range = type->extension_range(i);
    if (range->start < end && start < range->end) return true;
  }
  return false;
}

// Numbers are indexed directly while the index stays within this many
// entries per field (and a few more for small types).
constexpr int kIndexedNumbersPerField = 4;
constexpr int kIndexedNumbersSlack = 16;
// Clearing copies the primitives of a type back in runs while they take at
// most this many bytes.
constexpr int kCopiedPrimitiveBytes = 256;

}  // namespace

// ---------------------------------------------------------------------------
// DynamicMessageLayout

DynamicMessageLayout::DynamicMessageLayout() : codec_(nullptr) {}

DynamicMessageLayout::~DynamicMessageLayout() {
  delete codec_.load(std::memory_order_relaxed);
}

const DynamicMessageCodec& DynamicMessageLayout::BuildCodec() const {
  MutexLock lock(&codec_mutex_);
  const DynamicMessageCodec* codec = codec_.load(std::memory_order_relaxed);
  if (codec == nullptr) {
    codec = new DynamicMessageCodec(*this);
    codec_.store(codec, std::memory_order_release);
  }
  return *codec;
}

// ---------------------------------------------------------------------------
// DynamicMessageCodec

DynamicMessageCodec::EnumNumbers::EnumNumbers(const EnumDescriptor* type) {
  for (int i = 0; i < type->value_count(); ++i) {
    sorted_.push_back(type->value(i)->number());
  }
  std::sort(sorted_.begin(), sorted_.end());
  sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
  // An enum declares at least one value.
  min_ = sorted_.front();
  max_ = sorted_.back();
  contiguous_ = static_cast<long long>(max_) - min_ + 1 ==
                static_cast<long long>(sorted_.size());
}

DynamicMessageCodec::DynamicMessageCodec(const DynamicMessageLayout& layout)
    : type_(layout.prototype->GetDescriptor()),
      has_bits_offset_(layout.has_bits_offset),
      has_bits_words_((layout.size - layout.has_bits_offset) / 4),
      first_number_(0),
      has_extension_ranges_(type_->extension_range_count() > 0),
      initialization_can_fail_(type_->internal_initialization_can_fail()),
      prototype_block_(static_cast<const char*>(layout.prototype->base_)) {
  const char* prototype_block = prototype_block_;
  const int field_count = type_->field_count();
  fields_.resize(static_cast<size_t>(field_count));
  int enum_fields = 0;
  for (int i = 0; i < field_count; ++i) {
    if (type_->field(i)->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
      ++enum_fields;
    }
  }
  enum_numbers_.reserve(static_cast<size_t>(enum_fields));
  int previous_number = 0;
  for (int i = 0; i < field_count; ++i) {
    const FieldDescriptor* descriptor =
        type_->internal_field_in_number_order(i);
    const int index = descriptor->index();
    Field& field = fields_[i];
    field.tag = WireFormat::MakeTag(descriptor);
    field.number = descriptor->number();
    field.type = descriptor->type();
    field.repeated = descriptor->is_repeated();
    field.offset = layout.offsets[index];
    field.has_word = index / 32;
    field.has_mask = uint32{1} << (index % 32);
    field.tag_size = WireFormat::TagSize(field.number, descriptor->type());
    field.extensions_before =
        HasExtensionNumbersIn(type_, previous_number + 1, field.number);
    field.extensions_from = previous_number + 1;
    field.descriptor = descriptor;
    field.primitive_size = 0;
    field.primitive_default = 0;
    field.fixed_encoded_size = 0;
    if (!field.repeated) {
      VisitFieldType(descriptor->type(), [&field](auto traits) {
        if constexpr (decltype(traits)::kFixedSize > 0) {
          field.fixed_encoded_size =
              field.tag_size + decltype(traits)::kFixedSize;
        }
      });
      VisitCppType(descriptor->cpp_type(), [&field, descriptor](auto traits) {
        typedef decltype(traits) Traits;
        if constexpr (Traits::kIsPrimitive ||
                      Traits::kCppType == FieldDescriptor::CPPTYPE_ENUM) {
          const typename Traits::StorageType value =
              Traits::StoredDefault(descriptor);
          static_assert(sizeof(value) <= sizeof(field.primitive_default),
                        "a default does not fit");
          field.primitive_size = static_cast<int>(sizeof(value));
          memcpy(&field.primitive_default, &value, sizeof(value));
        }
      });
    }
    field.sub_layout = nullptr;
    field.enum_numbers = nullptr;
    field.default_string = nullptr;
    switch (descriptor->cpp_type()) {
      case FieldDescriptor::CPPTYPE_MESSAGE:
        field.sub_layout = layout.sub_prototypes[index]->layout_;
        break;
      case FieldDescriptor::CPPTYPE_ENUM:
        enum_numbers_.emplace_back(descriptor->enum_type());
        field.enum_numbers = &enum_numbers_.back();
        break;
      case FieldDescriptor::CPPTYPE_STRING:
        field.default_string = *reinterpret_cast<const std::string* const*>(
            prototype_block + field.offset);
        break;
      default:
        break;
    }
    previous_number = field.number;
  }

  if (field_count > 0) {
    first_number_ = fields_.front().number;
    const long long span =
        static_cast<long long>(fields_.back().number) - first_number_ + 1;
    const long long indexed = std::min<long long>(
        span, static_cast<long long>(field_count) * kIndexedNumbersPerField +
                  kIndexedNumbersSlack);
    index_by_number_.assign(static_cast<size_t>(indexed), -1);
    for (int i = 0; i < field_count; ++i) {
      const long long position =
          static_cast<long long>(fields_[i].number) - first_number_;
      if (position < indexed) index_by_number_[position] = i;
    }
  }

  fields_by_index_.resize(static_cast<size_t>(field_count));
  repeated_bits_.assign(static_cast<size_t>(has_bits_words_), 0);
  write_by_index_ = !has_extension_ranges_;
  for (int i = 0; i < field_count; ++i) {
    const Field& field = fields_[i];
    const int index = field.descriptor->index();
    fields_by_index_[index] = field;
    if (field.repeated) repeated_bits_[field.has_word] |= field.has_mask;
    if (index != i) write_by_index_ = false;
  }

  // The primitives' storage in runs of adjacent fields; copying them all
  // back is cheaper than finding the set ones while they are few bytes.
  std::vector<ByteRun> primitives;
  int primitive_bytes = 0;
  for (const Field& field : fields_) {
    if (field.primitive_size == 0) continue;
    primitives.push_back(ByteRun{field.offset, field.primitive_size});
    primitive_bytes += field.primitive_size;
  }
  primitive_bits_.assign(static_cast<size_t>(has_bits_words_), 0);
  if (primitive_bytes <= kCopiedPrimitiveBytes) {
    std::sort(
        primitives.begin(), primitives.end(),
        [](const ByteRun& a, const ByteRun& b) { return a.offset < b.offset; });
    for (const ByteRun& run : primitives) {
      if (!primitive_runs_.empty() &&
          primitive_runs_.back().offset + primitive_runs_.back().size ==
              run.offset) {
        primitive_runs_.back().size += run.size;
      } else {
        primitive_runs_.push_back(run);
      }
    }
    for (const Field& field : fields_) {
      if (field.primitive_size > 0) {
        primitive_bits_[field.has_word] |= field.has_mask;
      }
    }
  }

  for (const Field& field : fields_) {
    if (field.descriptor->is_required()) required_.push_back(&field);
    if (field.sub_layout != nullptr &&
        field.descriptor->message_type()->internal_initialization_can_fail()) {
      checked_messages_.push_back(&field);
    }
  }
}

const DynamicMessageCodec::Field* DynamicMessageCodec::FindFieldSlow(
    int number) const {
  const auto found = std::lower_bound(
      fields_.begin(), fields_.end(), number,
      [](const Field& field, int wanted) { return field.number < wanted; });
  return found != fields_.end() && found->number == number ? &*found : nullptr;
}

KELVANE_FLATTEN bool DynamicMessageCodec::MergePartial(
    DynamicMessage* message, io::CodedInputStream* input,
    std::string* scratch) const {
  char* block = static_cast<char*>(message->base_);
  uint32* has_bits = reinterpret_cast<uint32*>(block + has_bits_offset_);
  UnknownFieldSet* unknown_fields =
      message->reflection_.mutable_unknown_fields();
  // Fields mostly come in number order, the values of a repeated field one
  // after the other: the entry after the last one read (or the same entry
  // for a repeated field) is tried before the lookup.
  const Field* expected = fields_.data();
  const Field* const end = expected + fields_.size();
  while (true) {
    // A sub-message mostly ends where its buffer ends at the limit, which
    // ReadTag would find only out of line.
    if (input->ExpectAtEnd()) return true;
    const uint32 tag = input->ReadTag();
    // The end of input or of a limit, an error, or the end of the group this
    // message is read from: the caller knows which end it expected.
    if (tag == 0 ||
        WireFormat::GetTagWireType(tag) == WireFormat::WIRE_END_GROUP) {
      return true;
    }
    const Field* field;
    if (expected != end && expected->tag == tag) {
      field = expected;
    } else {
      const int number = WireFormat::GetTagFieldNumber(tag);
      if (number == 0) return false;
      field = FindField(number);
    }
    const bool parsed =
        field != nullptr && field->tag == tag
            ? VisitFieldKind(*field,
                             [&](auto traits, auto repeated) {
                               return ParseField<decltype(traits),
                                                 decltype(repeated)::value>(
                                   *field, block, has_bits, unknown_fields,
                                   scratch, input);
                             })
            : WireFormat::ParseAndMergeFieldOrExtension(
                  type_, tag, field == nullptr ? nullptr : field->descriptor,
                  &message->reflection_, input);
    if (!parsed) return false;
    if (field != nullptr) expected = field->repeated ? field : field + 1;
  }
}

template <typename Visit>
inline void DynamicMessageCodec::ForEachCandidate(const uint32* has_bits,
                                                  Visit&& visit,
                                                  const uint32* skipped) const {
  for (int word = 0; word < has_bits_words_; ++word) {
    const uint32 set =
        skipped == nullptr ? has_bits[word] : has_bits[word] & ~skipped[word];
    uint32 bits = set | repeated_bits_[word];
    while (bits != 0) {
      const int bit = __builtin_ctz(bits);
      bits &= bits - 1;
      visit(fields_by_index_[word * 32 + bit]);
    }
  }
}

KELVANE_FLATTEN int DynamicMessageCodec::ByteSize(
    const DynamicMessage& message) const {
  const char* block = static_cast<const char*>(message.base_);
  const uint32* has_bits =
      reinterpret_cast<const uint32*>(block + has_bits_offset_);
  int size = 0;
  ForEachCandidate(has_bits, [block, &size](const Field& field) {
    size +=
        field.fixed_encoded_size > 0
            ? field.fixed_encoded_size
            : VisitFieldKind(field, [&](auto traits, auto repeated) {
                return FieldByteSize<decltype(traits),
                                     decltype(repeated)::value>(field, block);
              });
  });
  if (message.extensions_ != nullptr) {
    size += message.extensions_->ByteSize(&message.reflection_);
  }
  const UnknownFieldSet& unknown_fields = message.reflection_.unknown_fields();
  if (!unknown_fields.empty()) {
    size += WireFormat::UnknownFieldsByteSize(type_, unknown_fields);
  }
  message.SetCachedSize(size);
  return size;
}

bool DynamicMessageCodec::SerializeWithCachedSizes(
    const DynamicMessage& message, int size,
    io::CodedOutputStream* output) const {
  uint8* const target = output->GetDirectBufferForNBytesAndAdvance(size);
  if (target != nullptr) {
    WriteToArray(message, size, target);
    return true;
  }
  return SerializeThroughStream(message, size, output);
}

bool DynamicMessageCodec::SerializeThroughStream(
    const DynamicMessage& message, int size,
    io::CodedOutputStream* output) const {
  const int expected_end = output->ByteCount() + size;
  const char* block = static_cast<const char*>(message.base_);
  const uint32* has_bits =
      reinterpret_cast<const uint32*>(block + has_bits_offset_);
  const auto write = [block, output](const Field& field) {
    return VisitFieldKind(field, [&](auto traits, auto repeated) {
      return WriteField<decltype(traits), decltype(repeated)::value>(
          field, block, output);
    });
  };
  if (write_by_index_) {
    bool written = true;
    ForEachCandidate(has_bits, [&](const Field& field) {
      written = written && write(field);
    });
    if (!written) return false;
    return WireFormat::SerializeUnknownFieldsAndCheckEnd(
        type_, message.reflection_.unknown_fields(), expected_end, output);
  }
  const ExtensionSet* extensions = message.extensions_.get();
  for (const Field& field : fields_) {
    if (field.extensions_before && extensions != nullptr &&
        !extensions->SerializeWithCachedSizes(field.extensions_from,
                                              field.number,
                                              &message.reflection_, output)) {
      return false;
    }
    if ((field.repeated || HasBit(field, has_bits)) && !write(field)) {
      return false;
    }
  }
  if (extensions != nullptr &&
      !extensions->SerializeWithCachedSizes(
          fields_.empty() ? 1 : fields_.back().number + 1,
          FieldDescriptor::kMaxNumber + 1, &message.reflection_, output)) {
    return false;
  }
  return WireFormat::SerializeUnknownFieldsAndCheckEnd(
      type_, message.reflection_.unknown_fields(), expected_end, output);
}

KELVANE_FLATTEN uint8* DynamicMessageCodec::WriteToArray(
    const DynamicMessage& message, int size, uint8* target) const {
  uint8* const end = target + size;
  const char* block = static_cast<const char*>(message.base_);
  const uint32* has_bits =
      reinterpret_cast<const uint32*>(block + has_bits_offset_);
  const auto write = [block, &target, end](const Field& field) {
    target = VisitFieldKind(field, [&](auto traits, auto repeated) {
      return WriteFieldToArray<decltype(traits), decltype(repeated)::value>(
          field, block, target, end);
    });
  };
  if (write_by_index_) {
    ForEachCandidate(has_bits, write);
  } else {
    const bool has_extensions = message.extensions_ != nullptr;
    for (const Field& field : fields_) {
      if (field.extensions_before && has_extensions) {
        WriteExtensionsToArray(message, field.extensions_from, field.number,
                               &target, end);
      }
      if (field.repeated || HasBit(field, has_bits)) write(field);
    }
    if (has_extensions) {
      WriteExtensionsToArray(message,
                             fields_.empty() ? 1 : fields_.back().number + 1,
                             FieldDescriptor::kMaxNumber + 1, &target, end);
    }
  }
  if (!message.reflection_.unknown_fields().empty()) {
    WriteUnknownFieldsToArray(message, &target, end);
  }
  if (target != end) WireFormat::DieOfChangedSize();
  return target;
}

void DynamicMessageCodec::WriteExtensionsToArray(const DynamicMessage& message,
                                                 int start, int end,
                                                 uint8** target,
                                                 uint8* end_of_message) const {
  *target = WireFormat::WriteToArrayThroughStream(
      *target, static_cast<int>(end_of_message - *target),
      [&](io::CodedOutputStream* output) {
        return message.extensions_->SerializeWithCachedSizes(
            start, end, &message.reflection_, output);
      });
}

// The unknown fields must fill the rest of the message exactly.
void DynamicMessageCodec::WriteUnknownFieldsToArray(
    const DynamicMessage& message, uint8** target,
    uint8* end_of_message) const {
  const int room = static_cast<int>(end_of_message - *target);
  *target = WireFormat::WriteToArrayThroughStream(
      *target, room, [&](io::CodedOutputStream* output) {
        return WireFormat::SerializeUnknownFieldsAndCheckEnd(
            type_, message.reflection_.unknown_fields(), room, output);
      });
}

KELVANE_FLATTEN void DynamicMessageCodec::Clear(DynamicMessage* message) const {
  char* block = static_cast<char*>(message->base_);
  uint32* has_bits = reinterpret_cast<uint32*>(block + has_bits_offset_);
  uint32 primitives_set = 0;
  for (int i = 0; i < has_bits_words_; ++i) {
    primitives_set |= has_bits[i] & primitive_bits_[i];
  }
  if (primitives_set != 0) {
    for (const ByteRun& run : primitive_runs_) {
      memcpy(block + run.offset, prototype_block_ + run.offset,
             static_cast<size_t>(run.size));
    }
  }
  const auto clear = [block](const Field& field) {
    // A number's default copied back by a copy of constant size.
    char* storage = block + field.offset;
    switch (field.primitive_size) {
      case 1:
        memcpy(storage, &field.primitive_default, 1);
        break;
      case 4:
        memcpy(storage, &field.primitive_default, 4);
        break;
      case 8:
        memcpy(storage, &field.primitive_default, 8);
        break;
      default:
        VisitFieldKind(field, [&](auto traits, auto repeated) {
          ClearValues<decltype(traits), decltype(repeated)::value>(field,
                                                                   block);
        });
        break;
    }
  };
  ForEachCandidate(has_bits, clear, primitive_bits_.data());
  for (int i = 0; i < has_bits_words_; ++i) has_bits[i] = 0;
  if (message->extensions_ != nullptr) message->extensions_->Clear();
  message->reflection_.mutable_unknown_fields()->Clear();
}

bool DynamicMessageCodec::IsInitialized(const DynamicMessage& message) const {
  // Nothing reachable from this type has a required field or extensions.
  if (!initialization_can_fail_) return true;
  const char* block = static_cast<const char*>(message.base_);
  const uint32* has_bits =
      reinterpret_cast<const uint32*>(block + has_bits_offset_);
  for (const Field* field : required_) {
    if (!HasBit(*field, has_bits)) return false;
  }
  for (const Field* field : checked_messages_) {
    const DynamicMessageCodec& codec = SubCodec(*field);
    const auto initialized = [&codec](const DynamicMessage& sub_message) {
      return codec.IsInitialized(sub_message);
    };
    // Groups and messages are stored alike.
    typedef FieldTypeTraits<FieldDescriptor::TYPE_MESSAGE> MessageTraits;
    const bool all_initialized =
        field->descriptor->is_repeated()
            ? ForEachValue<MessageTraits, true>(*field, block, has_bits,
                                                initialized)
            : ForEachValue<MessageTraits, false>(*field, block, has_bits,
                                                 initialized);
    if (!all_initialized) return false;
  }
  return message.extensions_ == nullptr || message.extensions_->IsInitialized();
}

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara
