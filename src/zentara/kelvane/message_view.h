// Read-only views of encoded messages, which read without allocating.
//
// For each message type the code generator also writes a view class,
// <Class>View, over bytes the caller owns and keeps alive; the view never
// copies them. Parse() checks the bytes in one pass, with the limits and
// errors of the ordinary ParseFromString() (total size, nesting depth,
// truncation, malformed varints, required fields), and records where each
// field lies. Accessors then return numbers, std::string_view for strings and
// bytes, views of sub-messages (decoded when asked for) and ranges over
// repeated fields (decoded as they are iterated). A view is a small value:
// copy it freely, as long as the bytes live.
//
// This header holds what every view shares: the result of Parse(), the
// readers that a view's two generated reading functions are instantiated
// with (ViewChecker, which checks the bytes; ViewStreamChecker, which checks
// through a CodedInputStream, for inputs near the stream's size limit; and
// ViewDecoder, which walks bytes already checked), the per-field-type value
// readers, and the range type of repeated fields. InternalRead() keeps the
// values of a message's fields; InternalCheck(), which the checkers run on
// sub-messages, checks them and keeps nothing, as nothing could keep the
// values of every element of a repeated sub-message in a view of fixed size:
// the elements are decoded again, unchecked, when they are read.

#ifndef ZENTARA_KELVANE_MESSAGE_VIEW_H_
#define ZENTARA_KELVANE_MESSAGE_VIEW_H_

#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/stubs/common.h"
#include "zentara/kelvane/wire_format.h"

namespace zentara {
namespace kelvane {

// What Parse() of a view found.
//   kValid       the bytes parse, and the view reads them.
//   kInvalid     ParseFromString() of the ordinary class refuses them too.
//   kNeedsParse  the bytes hold a singular sub-message field more than once,
//                which parsing merges into one message and a view cannot
//                represent without allocating; our serializers never write
//                that. Read such bytes with the ordinary class.
// On anything but kValid the view is left empty.
enum class ViewStatus { kValid, kInvalid, kNeedsParse };

namespace internal {

// Bit `index` of the words at `bits`, which must hold it: the fields a
// check has seen.
KELVANE_FAST_INLINE void SetViewBit(uint32* bits, int index) {
  bits[index / 32] |= 1u << (index % 32);
}
KELVANE_FAST_INLINE bool TestViewBit(const uint32* bits, int index) {
  return (bits[index / 32] & (1u << (index % 32))) != 0;
}

// Little-endian values at `bytes`, which must hold them.
KELVANE_FAST_INLINE uint32 LoadLittleEndian32(const uint8* bytes) {
  return static_cast<uint32>(bytes[0]) | (static_cast<uint32>(bytes[1]) << 8) |
         (static_cast<uint32>(bytes[2]) << 16) |
         (static_cast<uint32>(bytes[3]) << 24);
}
KELVANE_FAST_INLINE uint64 LoadLittleEndian64(const uint8* bytes) {
  return static_cast<uint64>(LoadLittleEndian32(bytes)) |
         (static_cast<uint64>(LoadLittleEndian32(bytes + 4)) << 32);
}

// Checks while reading, through a CodedInputStream over one buffer, with the
// generated parsers' own rules for sub-messages and groups: exact by
// construction, and used for inputs large enough for the stream's size limit
// and warning to matter. Records, instead of failing at once, a missing
// required field (parsing checks those after merging) and a repeated
// singular sub-message (which only parsing can merge).
class ViewStreamChecker {
 public:
  // Borrows `input`, which must read from one buffer (an ArrayInputStream).
  explicit ViewStreamChecker(io::CodedInputStream* input) : input_(input) {}

  KELVANE_FAST_INLINE uint32 ReadTag() { return input_->ReadTag(); }
  KELVANE_FAST_INLINE bool ReadVarint32(uint32* value) {
    return input_->ReadVarint32(value);
  }
  KELVANE_FAST_INLINE bool ReadVarint64(uint64* value) {
    return input_->ReadVarint64(value);
  }
  KELVANE_FAST_INLINE bool ReadFixed32(uint32* value) {
    return input_->ReadLittleEndian32(value);
  }
  KELVANE_FAST_INLINE bool ReadFixed64(uint64* value) {
    return input_->ReadLittleEndian64(value);
  }
  // A length-prefixed string or bytes value.
  KELVANE_FAST_INLINE bool ReadString(std::string_view* value) {
    uint32 length;
    return input_->ReadVarint32(&length) &&
           input_->ReadStringView(value, static_cast<int>(length));
  }
  // A length-prefixed sub-message, checked as a `View`; *span receives its
  // payload.
  template <typename View>
  KELVANE_FAST_INLINE bool ReadMessage(std::string_view* span) {
    uint32 length;
    if (!input_->ReadVarint32(&length)) return false;
    if (length > 0x7fffffffu) return false;
    const int enclosing = input_->BytesUntilLimit();
    if (enclosing >= 0 && static_cast<int>(length) > enclosing) return false;
    if (!input_->IncrementRecursionDepth()) return false;
    const char* start = Position();
    const int limit = input_->PushLimit(static_cast<int>(length));
    if (!View::InternalCheck(this)) return false;
    if (!input_->ConsumedEntireMessage()) return false;
    if (input_->BytesUntilLimit() != 0) return false;
    input_->PopLimit(limit);
    input_->DecrementRecursionDepth();
    *span = std::string_view(start, length);
    return true;
  }
  // A group of field `number`, checked as a `View`; *span receives its
  // fields and its end tag.
  template <typename View>
  bool ReadGroup(int number, std::string_view* span) {
    if (!input_->IncrementRecursionDepth()) return false;
    const char* start = Position();
    if (!View::InternalCheck(this)) return false;
    input_->DecrementRecursionDepth();
    *span = std::string_view(start, static_cast<size_t>(Position() - start));
    return input_->LastTagWas(
        WireFormat::MakeTag(number, WireFormat::WIRE_END_GROUP));
  }
  // The parsers' shortcuts: the tag of the field expected next, and the end
  // of a message at its limit.
  KELVANE_FAST_INLINE bool ExpectTag(uint32 tag) {
    return input_->ExpectTag(tag);
  }
  KELVANE_FAST_INLINE bool ExpectAtEnd() { return input_->ExpectAtEnd(); }
  // A field the view does not read, skipped as parsing skips it.
  KELVANE_FAST_INLINE bool SkipField(uint32 tag) {
    return WireFormat::SkipField(input_, tag, nullptr);
  }
  KELVANE_FAST_INLINE const char* Position() const {
    return reinterpret_cast<const char*>(input_->BufferPosition());
  }

  KELVANE_FAST_INLINE void RequireInitialized(bool initialized) {
    if (!initialized) uninitialized_ = true;
  }
  KELVANE_FAST_INLINE void NoteRepeatedSingularMessage() {
    needs_parse_ = true;
  }
  bool uninitialized() const { return uninitialized_; }
  bool needs_parse() const { return needs_parse_; }

 private:
  io::CodedInputStream* const input_;
  bool uninitialized_ = false;
  bool needs_parse_ = false;
};

// The same checks on the bytes directly, for inputs below the stream's
// warning threshold, where neither its size limit nor its warning can
// apply: each rule of CodedInputStream and of WireFormat::SkipField that a
// parse of one buffer meets, restated on an end pointer per nested message.
class ViewChecker {
 public:
  ViewChecker(const char* begin, const char* end)
      : position_(reinterpret_cast<const uint8*>(begin)),
        limit_(reinterpret_cast<const uint8*>(end)) {}

  // 0 at the limit (a clean end), on a malformed varint or on a zero tag
  // (errors); the last tag read is kept for the group checks.
  KELVANE_FAST_INLINE uint32 ReadTag() {
    uint64 tag = 0;
    if (position_ == limit_) {
      ended_cleanly_ = true;
    } else if (!Varint(&tag)) {
      tag = 0;
    }
    last_tag_ = static_cast<uint32>(tag);
    return last_tag_;
  }
  KELVANE_FAST_INLINE bool ReadVarint32(uint32* value) {
    uint64 wide;
    if (!Varint(&wide)) return false;
    *value = static_cast<uint32>(wide);
    return true;
  }
  KELVANE_FAST_INLINE bool ReadVarint64(uint64* value) { return Varint(value); }
  KELVANE_FAST_INLINE bool ReadFixed32(uint32* value) {
    if (limit_ - position_ < 4) return false;
    *value = LoadLittleEndian32(position_);
    position_ += 4;
    return true;
  }
  KELVANE_FAST_INLINE bool ReadFixed64(uint64* value) {
    if (limit_ - position_ < 8) return false;
    *value = LoadLittleEndian64(position_);
    position_ += 8;
    return true;
  }
  // A length of 2^31 or more is negative as an int, and refused.
  KELVANE_FAST_INLINE bool ReadString(std::string_view* value) {
    uint32 length;
    if (!ReadVarint32(&length) || length > 0x7fffffffu ||
        length > static_cast<size_t>(limit_ - position_)) {
      return false;
    }
    *value = std::string_view(Position(), length);
    position_ += length;
    return true;
  }
  template <typename View>
  KELVANE_FAST_INLINE bool ReadMessage(std::string_view* span) {
    if (!ReadString(span)) return false;
    if (--recursion_budget_ < 0) return false;
    const uint8* const enclosing = limit_;
    position_ = reinterpret_cast<const uint8*>(span->data());
    limit_ = position_ + span->size();
    if (!View::InternalCheck(this) || !ended_cleanly_) return false;
    ended_cleanly_ = false;
    limit_ = enclosing;
    ++recursion_budget_;
    return true;
  }
  template <typename View>
  bool ReadGroup(int number, std::string_view* span) {
    if (--recursion_budget_ < 0) return false;
    const char* start = Position();
    if (!View::InternalCheck(this)) return false;
    ++recursion_budget_;
    *span = std::string_view(start, static_cast<size_t>(Position() - start));
    return last_tag_ == WireFormat::MakeTag(number, WireFormat::WIRE_END_GROUP);
  }
  KELVANE_FAST_INLINE bool ExpectTag(uint32 tag) {
    const ptrdiff_t left = limit_ - position_;
    if (tag < 0x80) {
      if (left < 1 || position_[0] != tag) return false;
      position_ += 1;
      return true;
    }
    if (tag >= 0x4000 || left < 2 || position_[0] != ((tag & 0x7F) | 0x80) ||
        position_[1] != (tag >> 7)) {
      return false;
    }
    position_ += 2;
    return true;
  }
  KELVANE_FAST_INLINE bool ExpectAtEnd() {
    if (position_ != limit_) return false;
    last_tag_ = 0;
    ended_cleanly_ = true;
    return true;
  }
  // As WireFormat::SkipField without a set to fill.
  KELVANE_FAST_INLINE bool SkipField(uint32 tag) {
    switch (WireFormat::GetTagWireType(tag)) {
      case WireFormat::WIRE_VARINT: {
        uint64 value;
        return Varint(&value);
      }
      case WireFormat::WIRE_FIXED64:
        return Skip(8);
      case WireFormat::WIRE_FIXED32:
        return Skip(4);
      case WireFormat::WIRE_LENGTH_DELIMITED: {
        uint32 length;
        return ReadVarint32(&length) && length <= 0x7fffffffu && Skip(length);
      }
      case WireFormat::WIRE_START_GROUP:
        return SkipGroup(tag);
      default:
        return false;
    }
  }
  bool SkipGroup(uint32 tag) {
    if (--recursion_budget_ < 0) return false;
    for (;;) {
      const uint32 inner = ReadTag();
      if (inner == 0 ||
          WireFormat::GetTagWireType(inner) == WireFormat::WIRE_END_GROUP) {
        break;
      }
      if (!SkipField(inner)) return false;
    }
    ++recursion_budget_;
    return last_tag_ == WireFormat::MakeTag(WireFormat::GetTagFieldNumber(tag),
                                            WireFormat::WIRE_END_GROUP);
  }
  KELVANE_FAST_INLINE const char* Position() const {
    return reinterpret_cast<const char*>(position_);
  }

  KELVANE_FAST_INLINE void RequireInitialized(bool initialized) {
    if (!initialized) uninitialized_ = true;
  }
  KELVANE_FAST_INLINE void NoteRepeatedSingularMessage() {
    needs_parse_ = true;
  }
  // After the top-level message: whether it ended at the end of the input.
  bool ended_cleanly() const { return ended_cleanly_; }
  bool uninitialized() const { return uninitialized_; }
  bool needs_parse() const { return needs_parse_; }

 private:
  // A varint of at most 10 bytes, the tenth carrying at most bit 63, ending
  // before the limit.
  KELVANE_FAST_INLINE bool Varint(uint64* value) {
    const ptrdiff_t left = limit_ - position_;
    if (left > 0 && position_[0] < 0x80) {
      *value = *position_++;
      return true;
    }
    uint64 result = 0;
    for (int i = 0; i < io::kMaxVarintBytes && i < left; ++i) {
      const uint32 b = position_[i];
      result |= static_cast<uint64>(b & 0x7F) << (7 * i);
      if (b < 0x80) {
        if (i == io::kMaxVarintBytes - 1 && b > 1) return false;
        position_ += i + 1;
        *value = result;
        return true;
      }
    }
    return false;
  }
  KELVANE_FAST_INLINE bool Skip(uint32 count) {
    if (count > static_cast<size_t>(limit_ - position_)) return false;
    position_ += count;
    return true;
  }

  const uint8* position_;
  // The end of the message being read.
  const uint8* limit_;
  int recursion_budget_ = io::kDefaultRecursionLimit;
  uint32 last_tag_ = 0;
  bool ended_cleanly_ = false;
  bool uninitialized_ = false;
  bool needs_parse_ = false;
};

// Walks bytes that a checker accepted: the same interface with nothing
// left to check, so that every check compiles away.
class ViewDecoder {
 public:
  ViewDecoder(const char* begin, const char* end)
      : position_(begin), end_(end) {}

  KELVANE_FAST_INLINE uint32 ReadTag() {
    return position_ == end_ ? 0 : static_cast<uint32>(Varint());
  }
  KELVANE_FAST_INLINE bool ReadVarint32(uint32* value) {
    *value = static_cast<uint32>(Varint());
    return true;
  }
  KELVANE_FAST_INLINE bool ReadVarint64(uint64* value) {
    *value = Varint();
    return true;
  }
  KELVANE_FAST_INLINE bool ReadFixed32(uint32* value) {
    *value = LoadLittleEndian32(reinterpret_cast<const uint8*>(position_));
    position_ += 4;
    return true;
  }
  KELVANE_FAST_INLINE bool ReadFixed64(uint64* value) {
    *value = LoadLittleEndian64(reinterpret_cast<const uint8*>(position_));
    position_ += 8;
    return true;
  }
  KELVANE_FAST_INLINE bool ReadString(std::string_view* value) {
    const size_t length = static_cast<uint32>(Varint());
    *value = std::string_view(position_, length);
    position_ += length;
    return true;
  }
  template <typename View>
  KELVANE_FAST_INLINE bool ReadMessage(std::string_view* span) {
    return ReadString(span);
  }
  template <typename View>
  bool ReadGroup(int /* number */, std::string_view* span) {
    const char* start = position_;
    SkipGroup();
    *span = std::string_view(start, static_cast<size_t>(position_ - start));
    return true;
  }
  KELVANE_FAST_INLINE bool ExpectTag(uint32 tag) {
    const uint8* p = reinterpret_cast<const uint8*>(position_);
    const ptrdiff_t left = end_ - position_;
    if (tag < 0x80) {
      if (left < 1 || p[0] != tag) return false;
      position_ += 1;
      return true;
    }
    if (tag >= 0x4000 || left < 2 || p[0] != ((tag & 0x7F) | 0x80) ||
        p[1] != (tag >> 7)) {
      return false;
    }
    position_ += 2;
    return true;
  }
  KELVANE_FAST_INLINE bool ExpectAtEnd() { return position_ == end_; }
  bool SkipField(uint32 tag);
  KELVANE_FAST_INLINE const char* Position() const { return position_; }

  KELVANE_FAST_INLINE void RequireInitialized(bool) {}
  KELVANE_FAST_INLINE void NoteRepeatedSingularMessage() {}

 private:
  KELVANE_FAST_INLINE uint64 Varint() {
    uint64 result = 0;
    for (int shift = 0;; shift += 7) {
      const uint8 byte = static_cast<uint8>(*position_++);
      result |= static_cast<uint64>(byte & 0x7F) << (shift & 63);
      if (byte < 0x80) return result;
    }
  }
  // Skips the fields of a group up to and including its end tag.
  void SkipGroup();

  const char* position_;
  const char* const end_;
};

inline bool ViewDecoder::SkipField(uint32 tag) {
  switch (WireFormat::GetTagWireType(tag)) {
    case WireFormat::WIRE_VARINT:
      Varint();
      break;
    case WireFormat::WIRE_FIXED64:
      position_ += 8;
      break;
    case WireFormat::WIRE_FIXED32:
      position_ += 4;
      break;
    case WireFormat::WIRE_LENGTH_DELIMITED:
      position_ += static_cast<uint32>(Varint());
      break;
    case WireFormat::WIRE_START_GROUP:
      SkipGroup();
      break;
    default:
      break;
  }
  return true;
}

inline void ViewDecoder::SkipGroup() {
  for (;;) {
    const uint32 tag = static_cast<uint32>(Varint());
    if (WireFormat::GetTagWireType(tag) == WireFormat::WIRE_END_GROUP) return;
    SkipField(tag);
  }
}

// Reads one value of a field of type `kType` into its view type, with any
// of the three readers: numbers as themselves (enums as int), strings and
// bytes as std::string_view. The conversions are those of WireFormat's
// readers.
template <bool kFixed>
struct ViewWireReader {
  template <typename Reader>
  KELVANE_FAST_INLINE static bool Read(Reader* reader, uint32* value) {
    return kFixed ? reader->ReadFixed32(value) : reader->ReadVarint32(value);
  }
  template <typename Reader>
  KELVANE_FAST_INLINE static bool Read(Reader* reader, uint64* value) {
    return kFixed ? reader->ReadFixed64(value) : reader->ReadVarint64(value);
  }
};

template <typename ValueType, typename WireValue, bool kFixed,
          ValueType (*kConvert)(WireValue)>
struct ViewWireValue {
  typedef ValueType Value;
  template <typename Reader>
  KELVANE_FAST_INLINE static bool Read(Reader* reader, Value* value) {
    WireValue wire;
    if (!ViewWireReader<kFixed>::Read(reader, &wire)) return false;
    *value = kConvert(wire);
    return true;
  }
};

// The conversions of WireFormat's readers, as plain functions: the address
// of a member of an imported class is no constant on Windows, so cannot be
// a template argument.
template <typename To, typename From>
To ViewCast(From value) {
  return static_cast<To>(value);
}
inline bool ViewBool(uint32 value) { return value != 0; }
inline int32 ViewZigZag32(uint32 value) {
  return WireFormat::ZigZagDecode32(value);
}
inline int64 ViewZigZag64(uint64 value) {
  return WireFormat::ZigZagDecode64(value);
}
inline float ViewFloat(uint32 bits) { return WireFormat::DecodeFloat(bits); }
inline double ViewDouble(uint64 bits) { return WireFormat::DecodeDouble(bits); }

template <FieldDescriptor::Type kType>
struct ViewValue;

template <>
struct ViewValue<FieldDescriptor::TYPE_INT32>
    : ViewWireValue<int32, uint32, false, ViewCast<int32, uint32>> {};
template <>
struct ViewValue<FieldDescriptor::TYPE_INT64>
    : ViewWireValue<int64, uint64, false, ViewCast<int64, uint64>> {};
template <>
struct ViewValue<FieldDescriptor::TYPE_UINT32>
    : ViewWireValue<uint32, uint32, false, ViewCast<uint32, uint32>> {};
template <>
struct ViewValue<FieldDescriptor::TYPE_UINT64>
    : ViewWireValue<uint64, uint64, false, ViewCast<uint64, uint64>> {};
template <>
struct ViewValue<FieldDescriptor::TYPE_SINT32>
    : ViewWireValue<int32, uint32, false, ViewZigZag32> {};
template <>
struct ViewValue<FieldDescriptor::TYPE_SINT64>
    : ViewWireValue<int64, uint64, false, ViewZigZag64> {};
template <>
struct ViewValue<FieldDescriptor::TYPE_FIXED32>
    : ViewWireValue<uint32, uint32, true, ViewCast<uint32, uint32>> {};
template <>
struct ViewValue<FieldDescriptor::TYPE_FIXED64>
    : ViewWireValue<uint64, uint64, true, ViewCast<uint64, uint64>> {};
template <>
struct ViewValue<FieldDescriptor::TYPE_SFIXED32>
    : ViewWireValue<int32, uint32, true, ViewCast<int32, uint32>> {};
template <>
struct ViewValue<FieldDescriptor::TYPE_SFIXED64>
    : ViewWireValue<int64, uint64, true, ViewCast<int64, uint64>> {};
template <>
struct ViewValue<FieldDescriptor::TYPE_FLOAT>
    : ViewWireValue<float, uint32, true, ViewFloat> {};
template <>
struct ViewValue<FieldDescriptor::TYPE_DOUBLE>
    : ViewWireValue<double, uint64, true, ViewDouble> {};
template <>
struct ViewValue<FieldDescriptor::TYPE_BOOL>
    : ViewWireValue<bool, uint32, false, ViewBool> {};
template <>
struct ViewValue<FieldDescriptor::TYPE_ENUM>
    : ViewWireValue<int, uint32, false, ViewCast<int, uint32>> {};

template <>
struct ViewValue<FieldDescriptor::TYPE_STRING> {
  typedef std::string_view Value;
  template <typename Reader>
  static bool Read(Reader* reader, Value* value) {
    return reader->ReadString(value);
  }
};
template <>
struct ViewValue<FieldDescriptor::TYPE_BYTES>
    : ViewValue<FieldDescriptor::TYPE_STRING> {};

// The elements of a repeated field as a range: the field's values in wire
// order, each decoded when the iterator reaches it. `Element` gives the value
// type and reads one value after its tag:
//   typedef ... Value;
//   static bool Read(ViewDecoder*, Value*)  false: not an element (an enum
//                                            value the enum does not have)
// Iterators are forward iterators and stay valid as long as the bytes.
template <typename Element, uint32 kTag>
class ViewRange {
 public:
  typedef typename Element::Value value_type;

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = typename Element::Value;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    iterator() : decoder_(nullptr, nullptr), remaining_(0) {}

    reference operator*() const { return value_; }
    pointer operator->() const { return &value_; }
    iterator& operator++() {
      if (--remaining_ > 0) FindNext();
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    // Iterators of one range compare by how many elements they have left.
    friend bool operator==(const iterator& a, const iterator& b) {
      return a.remaining_ == b.remaining_;
    }
    friend bool operator!=(const iterator& a, const iterator& b) {
      return a.remaining_ != b.remaining_;
    }

   private:
    friend class ViewRange;
    iterator(const char* first, const char* end, int count)
        : decoder_(first, end), remaining_(count) {
      if (remaining_ > 0) Element::Read(&decoder_, &value_);
    }
    // Skips other fields up to the next element.
    void FindNext() {
      for (;;) {
        const uint32 tag = decoder_.ReadTag();
        if (tag == kTag) {
          if (Element::Read(&decoder_, &value_)) return;
        } else {
          decoder_.SkipField(tag);
        }
      }
    }

    ViewDecoder decoder_;
    int remaining_;
    value_type value_{};
  };
  typedef iterator const_iterator;

  int size() const { return size_; }
  bool empty() const { return size_ == 0; }
  iterator begin() const { return iterator(first_, end_, size_); }
  iterator end() const { return iterator(); }

  // For the generated reading function: an element starts at `at`, just
  // after its tag; the message's fields end at `end`.
  void InternalAdd(const char* at) {
    if (size_++ == 0) first_ = at;
  }
  void InternalSetEnd(const char* end) { end_ = end; }

 private:
  const char* first_ = nullptr;
  const char* end_ = nullptr;
  int size_ = 0;
};

// Range elements of numbers, strings, sub-messages and groups; generated
// views give each repeated enum field an element of its own, which leaves
// out the numbers the enum does not have, as parsing does.
template <FieldDescriptor::Type kType>
struct ViewScalarElement {
  typedef typename ViewValue<kType>::Value Value;
  static bool Read(ViewDecoder* decoder, Value* value) {
    return ViewValue<kType>::Read(decoder, value);
  }
};

// Makes *view read the checked bytes `span`; in place, since a view is
// larger than it is worth copying. Views hold no resources, so the old one
// is simply constructed over, which stores each member once.
template <typename View>
void DecodeViewInPlace(std::string_view span, View* view) {
  new (view) View;
  ViewDecoder decoder(span.data(), span.data() + span.size());
  view->InternalRead(&decoder);
}

template <typename View>
struct ViewMessageElement {
  typedef View Value;
  static bool Read(ViewDecoder* decoder, Value* value) {
    std::string_view span;
    decoder->ReadMessage<View>(&span);
    DecodeViewInPlace(span, value);
    return true;
  }
};

template <typename View>
struct ViewGroupElement {
  typedef View Value;
  static bool Read(ViewDecoder* decoder, Value* value) {
    std::string_view span;
    decoder->ReadGroup<View>(0, &span);
    DecodeViewInPlace(span, value);
    return true;
  }
};

// Parse() of a generated view: checks `bytes` through `view`'s reading
// function and leaves the view empty unless they are valid.
template <typename View, typename Checker>
ViewStatus FinishView(bool read, bool ended_cleanly, const Checker& checker,
                      View* view) {
  ViewStatus status = ViewStatus::kValid;
  if (!read || !ended_cleanly) {
    status = ViewStatus::kInvalid;
  } else if (checker.needs_parse()) {
    status = ViewStatus::kNeedsParse;
  } else if (checker.uninitialized()) {
    status = ViewStatus::kInvalid;
  }
  if (status != ViewStatus::kValid) *view = View();
  return status;
}

template <typename View>
ViewStatus ParseView(std::string_view bytes, View* view) {
  *view = View();
  if (bytes.size() <
      static_cast<size_t>(io::kDefaultTotalBytesWarningThreshold)) {
    ViewChecker checker(bytes.data(), bytes.data() + bytes.size());
    const bool read = view->InternalRead(&checker);
    return FinishView(read, checker.ended_cleanly(), checker, view);
  }
  io::ArrayInputStream input(bytes.data(), static_cast<int>(bytes.size()), -1);
  io::CodedInputStream decoder(&input);
  ViewStreamChecker checker(&decoder);
  const bool read = view->InternalRead(&checker);
  return FinishView(read, decoder.ConsumedEntireMessage(), checker, view);
}

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_MESSAGE_VIEW_H_
