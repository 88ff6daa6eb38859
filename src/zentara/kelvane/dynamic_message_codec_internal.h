// The layout that every dynamic message of one type shares, and the
// table-driven codec that parses, sizes, writes, clears and checks dynamic
// messages from it.
//
// DynamicMessageFactory makes one DynamicMessageLayout per type with the
// type's prototype: the byte offset of every field's storage, the block size,
// where the has-bits are and the prototypes of the message fields. On first
// use, the layout builds the type's DynamicMessageCodec: the fields in
// number order, each with its tag, offset, has-bit and field type. Each
// operation switches on a field's type (VisitFieldType) into code written
// once per type and label and inlined into the operation's loop, with no
// virtual call, descriptor lookup, lock or argument check per field; sizing,
// writing and clearing find the set fields through the has-bits and skip the
// others. Sub-messages of a dynamic message are dynamic messages of the same
// factory, so the codec calls the codec of their type directly. Writing
// stores straight into memory when the output has room for the whole
// message, and goes through the coded stream otherwise. What the table does
// not cover (extensions, message-set items, unknown numbers and wire types)
// goes through the reflection-driven code of wire_format.h and
// reflection_ops.h, whose results the codec reproduces byte for byte.
//
// Library-internal: included only by the library's .cc files.

#ifndef ZENTARA_KELVANE_DYNAMIC_MESSAGE_CODEC_INTERNAL_H_
#define ZENTARA_KELVANE_DYNAMIC_MESSAGE_CODEC_INTERNAL_H_

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/stubs/common.h"
#include "zentara/kelvane/unknown_field_set.h"

namespace zentara {
namespace kelvane {
namespace internal {

class DynamicMessageCodec;

// Owned by the type's prototype and destroyed with it. Everything but the
// codec is written only while the factory makes the prototype; Codec() may
// be called from any number of threads at once.
struct DynamicMessageLayout {
  DynamicMessageLayout();
  ~DynamicMessageLayout();
  DynamicMessageLayout(const DynamicMessageLayout&) = delete;
  DynamicMessageLayout& operator=(const DynamicMessageLayout&) = delete;

  // The type's codec, built on the first call and the same object after.
  const DynamicMessageCodec& Codec() const {
    const DynamicMessageCodec* codec = codec_.load(std::memory_order_acquire);
    return codec != nullptr ? *codec : BuildCodec();
  }

  const DynamicMessage* prototype = nullptr;
  // By field index: the offset of the field's storage in the block, and for
  // message fields the prototype of the field's type (null otherwise).
  std::vector<int> offsets;
  std::vector<const DynamicMessage*> sub_prototypes;
  // The block's size in bytes; the has-bits take its last bytes, from
  // has_bits_offset on.
  int size = 0;
  int has_bits_offset = 0;

 private:
  const DynamicMessageCodec& BuildCodec() const;

  mutable Mutex codec_mutex_;
  mutable std::atomic<const DynamicMessageCodec*> codec_;
};

// Immutable once built, so shared by every thread that works on messages of
// the type. Each operation takes a message made by New() (not the
// prototype, whose reflection reports no fields) and gives what the
// reflection-driven operation of the same name gives.
class DynamicMessageCodec {
 public:
  // The numbers an enum declares, so that parsing tells known values from
  // unknown ones without a lookup in the enum's pool.
  class EnumNumbers {
   public:
    explicit EnumNumbers(const EnumDescriptor* type);
    bool Contains(int number) const {
      if (number < min_ || number > max_) return false;
      return contiguous_ ||
             std::binary_search(sorted_.begin(), sorted_.end(), number);
    }

   private:
    std::vector<int> sorted_;
    int min_;
    int max_;
    bool contiguous_;
  };

  // One field, as the table holds it.
  struct Field {
    uint32 tag;
    int number;
    FieldDescriptor::Type type;
    bool repeated;
    int offset;
    int has_word;
    uint32 has_mask;
    // Bytes of the tag of each value (both tags of a group).
    int tag_size;
    // Whether an extension range lies between the previous field's number
    // (exclusive; 0 for the first field) and this one's.
    bool extensions_before;
    int extensions_from;
    // Singular numbers, bools and enums: the size of the stored value, and
    // its default's bytes, which clearing copies back; 0 for the others.
    int primitive_size;
    uint64 primitive_default;
    // Singular fixed-width fields: the encoded size with the tag, which
    // sizing adds without looking at the value; 0 for the others.
    int fixed_encoded_size;
    const FieldDescriptor* descriptor;
    // Message fields: the layout of the field's type. Enum fields: the
    // enum's numbers. String fields: the default string, which unset
    // storage points at.
    const DynamicMessageLayout* sub_layout;
    const EnumNumbers* enum_numbers;
    const std::string* default_string;
  };

  // Builds the table of the layout's type; the layout must be complete.
  explicit DynamicMessageCodec(const DynamicMessageLayout& layout);

  // Message::MergePartialFromCodedStream. `scratch` is any string, borrowed
  // for the parse (values are read into it before they are stored, so that
  // a failed read leaves the field as it was).
  bool MergePartial(DynamicMessage* message, io::CodedInputStream* input,
                    std::string* scratch) const;
  // Message::ByteSize, caching the sizes of the message and of every
  // sub-message.
  int ByteSize(const DynamicMessage& message) const;
  // Message::SerializeWithCachedSizes with `size`, the message's cached
  // size; fatal when the output does not end up that much longer. Writes
  // through WriteToArray when the output's buffer holds all `size` bytes.
  bool SerializeWithCachedSizes(const DynamicMessage& message, int size,
                                io::CodedOutputStream* output) const;
  // Message::SerializeWithCachedSizesToArray: writes the message, whose
  // cached size is `size`, into the `size` bytes at `target` and returns
  // target + size. Fatal, before a byte lands outside them, when the
  // message no longer encodes to its cached size.
  uint8* WriteToArray(const DynamicMessage& message, int size,
                      uint8* target) const;
  // Message::Clear.
  void Clear(DynamicMessage* message) const;
  // Message::IsInitialized.
  bool IsInitialized(const DynamicMessage& message) const;

 private:
  // The entry of a field number, or null.
  const Field* FindField(int number) const {
    const unsigned position =
        static_cast<unsigned>(number) - static_cast<unsigned>(first_number_);
    if (position < index_by_number_.size()) {
      const int index = index_by_number_[position];
      return index < 0 ? nullptr : &fields_[index];
    }
    return FindFieldSlow(number);
  }
  const Field* FindFieldSlow(int number) const;

  // Calls `visit(field)` for every field that can hold a value, in field
  // index order: the set singular fields and all repeated fields, found
  // through the has-bits so that unset fields cost nothing. Fields whose
  // bits `skipped` (one word per has-bits word, or null) holds are left out.
  template <typename Visit>
  void ForEachCandidate(const uint32* has_bits, Visit&& visit,
                        const uint32* skipped = nullptr) const;

  // The stream writer, for output without room for the whole message.
  bool SerializeThroughStream(const DynamicMessage& message, int size,
                              io::CodedOutputStream* output) const;
  // Writes what WriteToArray leaves to the reflection-driven code: the
  // extensions numbered in [start, end), or the unknown fields, through a
  // stream over [*target, end_of_message); advances *target past them.
  void WriteExtensionsToArray(const DynamicMessage& message, int start, int end,
                              uint8** target, uint8* end_of_message) const;
  void WriteUnknownFieldsToArray(const DynamicMessage& message, uint8** target,
                                 uint8* end_of_message) const;

  const Descriptor* const type_;
  const int has_bits_offset_;
  const int has_bits_words_;
  std::vector<Field> fields_;
  // One per enum field; never resized once the fields point into it.
  std::vector<EnumNumbers> enum_numbers_;
  // A copy of the entries in field index order, and per has-bits word the
  // bits of the repeated fields, for ForEachCandidate; the copy saves the
  // loop a load per field.
  std::vector<Field> fields_by_index_;
  std::vector<uint32> repeated_bits_;
  // Whether serialization may walk the fields by index: they are in number
  // order, and no extension can come between them.
  bool write_by_index_;
  // Entry index by number - first_number_ (-1 for none), over the numbers
  // that are dense enough to index; FindFieldSlow searches the rest.
  int first_number_;
  std::vector<int> index_by_number_;
  bool has_extension_ranges_;
  // For the required-field check: the required fields, and the message
  // fields whose type can be uninitialized.
  bool initialization_can_fail_;
  std::vector<const Field*> required_;
  std::vector<const Field*> checked_messages_;
  // For clearing: where the type's singular numbers, bools and enums are
  // few bytes, the runs of the block that hold them, which clearing copies
  // back from the prototype's block in one go, and per has-bits word the
  // bits of those fields (all 0 otherwise: they are cleared one by one).
  struct ByteRun {
    int offset;
    int size;
  };
  const char* const prototype_block_;
  std::vector<ByteRun> primitive_runs_;
  std::vector<uint32> primitive_bits_;
};

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_DYNAMIC_MESSAGE_CODEC_INTERNAL_H_
