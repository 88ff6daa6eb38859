// Coded streams read and write the primitives of the binary wire format on
// top of a zero-copy stream: varints (7 bits per byte, least significant
// group first, bit 0x80 on every byte but the last), little-endian 32- and
// 64-bit values, raw byte runs and tags.
//
// Both work directly in the buffers the zero-copy stream hands out. The
// common cases (one- and two-byte tags, whole varints that provably end in
// the current buffer, fixed-width values and byte runs with enough bytes
// left, pushing and popping limits) are inline below, so that a parser or
// serializer makes no call into the library per field; buffer boundaries go
// through the out-of-line fallbacks.
//
// CodedInputStream also guards untrusted input: nested length limits, a
// total-size limit (64 MiB by default, with a one-time warning at 32 MiB) and
// a recursion budget for the message parsers (64 levels by default).
//
// Both are meant to live on the stack for one parse or one serialization.
// Neither owns its zero-copy stream; on destruction each gives the unused
// part of its current buffer back, so the zero-copy stream's ByteCount()
// matches what was consumed or written. Not thread-safe.

#ifndef ZENTARA_KELVANE_IO_CODED_STREAM_H_
#define ZENTARA_KELVANE_IO_CODED_STREAM_H_

#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "zentara/kelvane/io/zero_copy_stream.h"
#include "zentara/kelvane/stubs/common.h"

// The fast paths below are forced inline where the compiler allows it: a
// caller with many call sites, such as the parser of a large message type,
// would otherwise get some of them as calls.
#if defined(__GNUC__)
#  define KELVANE_FAST_INLINE inline __attribute__((always_inline))
#else
#  define KELVANE_FAST_INLINE inline
#endif

namespace zentara {
namespace kelvane {
namespace io {

// The longest varint: 64 bits in groups of 7.
constexpr int kMaxVarintBytes = 10;
// A new CodedInputStream's recursion limit, and its total bytes limit and
// the position at which it warns.
constexpr int kDefaultRecursionLimit = 64;
constexpr int kDefaultTotalBytesLimit = 64 << 20;
constexpr int kDefaultTotalBytesWarningThreshold = 32 << 20;

// Decodes wire-format primitives from a zero-copy input stream, within the
// pushed limits, the total bytes limit and (for the message parsers) the
// recursion budget. Every read returns false (ReadTag 0) on truncated input,
// an overlong varint or a limit, and the stream stays usable up to its limits.
class KELVANE_EXPORT CodedInputStream {
 public:
  // Borrows `input`; no buffer is requested before the first read.
  explicit CodedInputStream(ZeroCopyInputStream* input);
  // Backs the input up over every byte that was obtained but not consumed.
  ~CodedInputStream();
  CodedInputStream(const CodedInputStream&) = delete;
  CodedInputStream& operator=(const CodedInputStream&) = delete;

  // Reads exactly `size` bytes. On failure (end of input or a limit) the
  // bytes that were available have been copied and consumed. False for a
  // negative size.
  inline bool ReadRaw(void* buffer, int size);

  // Replaces *buffer with the next `size` bytes. The string grows only as
  // input actually arrives, so a huge declared size with little data fails
  // without allocating that size. False for a negative size.
  inline bool ReadString(std::string* buffer, int size);

  // Points *value at the next `size` bytes, without copying, and consumes
  // them when they all lie in the current buffer before the nearest limit;
  // otherwise returns false and consumes nothing. Over an input of one buffer
  // (an array) it accepts exactly the sizes that ReadString accepts. The
  // bytes belong to the zero-copy stream's buffer.
  KELVANE_FAST_INLINE bool ReadStringView(std::string_view* value, int size) {
    if (size < 0 || size > buffer_size_) return false;
    *value = std::string_view(reinterpret_cast<const char*>(buffer_),
                              static_cast<size_t>(size));
    Advance(size);
    return true;
  }

  // The next unread byte of the current buffer (null before the first
  // read), for a reader that records positions in an input of one buffer.
  const uint8* BufferPosition() const { return buffer_; }

  // Little-endian fixed-width values.
  KELVANE_FAST_INLINE bool ReadLittleEndian32(uint32* value);
  KELVANE_FAST_INLINE bool ReadLittleEndian64(uint64* value);

  // Varints of at most 10 bytes; ReadVarint32 keeps the low 32 bits of a
  // longer one. False on truncated input, a limit, or a varint needing an
  // eleventh byte.
  KELVANE_FAST_INLINE bool ReadVarint32(uint32* value);
  KELVANE_FAST_INLINE bool ReadVarint64(uint64* value);

  // Reads a tag; 0 at the end of input, at a limit, or on an error. After a
  // 0, ConsumedEntireMessage() tells a clean end (true) from an error.
  KELVANE_FAST_INLINE uint32 ReadTag();

  // Consumes the tag `expected` if the current buffer starts with it. Only
  // one- and two-byte tags can match; never requests a new buffer, so it may
  // return false although the input continues with `expected`. Does not
  // change the last tag.
  KELVANE_FAST_INLINE bool ExpectTag(uint32 expected);

  // True if the current buffer ends exactly at a pushed limit; then the last
  // tag becomes 0 and the message counts as legitimately ended. False
  // otherwise (even at a real end, and where only the total bytes limit cuts
  // the buffer off): the caller then reads a tag as usual.
  KELVANE_FAST_INLINE bool ExpectAtEnd() {
    if (buffer_size_ == 0 && buffer_size_after_limit_ > 0 &&
        CurrentPosition() == current_limit_) {
      last_tag_ = 0;
      legitimate_message_end_ = true;
      return true;
    }
    return false;
  }

  // Whether the last ReadTag() returned `expected`.
  bool LastTagWas(uint32 expected) { return last_tag_ == expected; }

  // Whether the last read stopped cleanly at a limit or at the end of input
  // rather than in the middle of data.
  bool ConsumedEntireMessage() { return legitimate_message_end_; }

  // Skips `count` bytes; false if the input or a limit ended first (the
  // stream then sits at that end). False for a negative count.
  bool Skip(int count);

  // Limits nest as a stack kept by the caller: PushLimit(byte_limit) stops
  // reading `byte_limit` bytes from the current position (never past an
  // enclosing limit) and returns the token that the matching PopLimit()
  // restores. A negative byte limit means no new limit.
  typedef int Limit;
  KELVANE_FAST_INLINE Limit PushLimit(int byte_limit) {
    const Limit old_limit = current_limit_;
    const int position = CurrentPosition();
    const int new_limit = byte_limit >= 0 && byte_limit <= INT_MAX - position
                              ? position + byte_limit
                              : INT_MAX;
    current_limit_ = new_limit < old_limit ? new_limit : old_limit;
    RecomputeBufferLimits();
    return old_limit;
  }
  KELVANE_FAST_INLINE void PopLimit(Limit limit) {
    current_limit_ = limit;
    RecomputeBufferLimits();
    legitimate_message_end_ = false;
  }

  // Bytes left before the current limit, or -1 when no limit is pushed.
  KELVANE_FAST_INLINE int BytesUntilLimit() const {
    return current_limit_ == INT_MAX ? -1 : current_limit_ - CurrentPosition();
  }

  // Sets the total bytes limit (never below the current position) and the
  // position at which one WARNING is logged (-1: no warning).
  void SetTotalBytesLimit(int total_bytes_limit, int warning_threshold);

  // Recursion budget for the message parsers; the stream itself never calls
  // these. IncrementRecursionDepth() returns whether the new depth is within
  // the limit; DecrementRecursionDepth() never goes below 0.
  void SetRecursionLimit(int limit) { recursion_limit_ = limit; }
  bool IncrementRecursionDepth() {
    ++recursion_depth_;
    return recursion_depth_ <= recursion_limit_;
  }
  void DecrementRecursionDepth() {
    if (recursion_depth_ > 0) --recursion_depth_;
  }
  // How many more levels the parsers may descend (negative once exceeded).
  int RecursionBudget() const { return recursion_limit_ - recursion_depth_; }

 private:
  // Decodes a varint from a buffer known to hold its end (or 10 bytes) and
  // returns the position after it, or null when it would need an eleventh
  // byte or its tenth carries more than bit 63.
  KELVANE_FAST_INLINE static const uint8* ReadVarintFromArray(
      const uint8* buffer, uint64* value);

  // Whether the current buffer provably contains the end of a varint that
  // starts at its first byte.
  KELVANE_FAST_INLINE bool BufferHoldsVarintEnd() const {
    return buffer_size_ >= 10 ||
           (buffer_size_ > 0 && buffer_[buffer_size_ - 1] < 0x80);
  }

  void Advance(int amount) {
    buffer_ += amount;
    buffer_size_ -= amount;
  }
  int CurrentPosition() const {
    return total_bytes_read_ - (buffer_size_ + buffer_size_after_limit_);
  }

  bool Refresh();
  // Hides the bytes of the current buffer beyond the nearest limit.
  KELVANE_FAST_INLINE void RecomputeBufferLimits() {
    buffer_size_ += buffer_size_after_limit_;
    const int closest_limit = current_limit_ < total_bytes_limit_
                                  ? current_limit_
                                  : total_bytes_limit_;
    if (closest_limit < total_bytes_read_) {
      buffer_size_after_limit_ = total_bytes_read_ - closest_limit;
      buffer_size_ -= buffer_size_after_limit_;
    } else {
      buffer_size_after_limit_ = 0;
    }
  }
  void PrintTotalBytesLimitError();
  // The slow paths of the inline reads: data that crosses a buffer.
  bool ReadRawFallback(void* buffer, int size);
  bool ReadStringFallback(std::string* buffer, int size);
  bool ReadVarint32Fallback(uint32* value);
  bool ReadVarint64Fallback(uint64* value);
  uint32 ReadTagFallback();
  bool ReadLittleEndian32Fallback(uint32* value);
  bool ReadLittleEndian64Fallback(uint64* value);

  ZeroCopyInputStream* input_;
  const uint8* buffer_;
  // Unread bytes of the current buffer before the nearest limit.
  int buffer_size_;
  // Sum of the sizes of all buffers obtained, capped at INT_MAX.
  int total_bytes_read_;
  // Bytes of the last buffer dropped to keep total_bytes_read_ in range.
  int overflow_bytes_;
  uint32 last_tag_;
  bool legitimate_message_end_;
  // Absolute position at which reading stops; INT_MAX when none is pushed.
  int current_limit_;
  // Bytes of the current buffer beyond the nearest limit, hidden from
  // buffer_size_.
  int buffer_size_after_limit_;
  int total_bytes_limit_;
  // -1 once the warning was logged, or when it is switched off.
  int total_bytes_warning_threshold_;
  int recursion_depth_;
  int recursion_limit_;
};

// Encodes wire-format primitives into a zero-copy output stream. There is no
// error state: each write reports whether the output took all its bytes.
class KELVANE_EXPORT CodedOutputStream {
 public:
  // Borrows `output`; no buffer is requested before the first write.
  explicit CodedOutputStream(ZeroCopyOutputStream* output);
  // Backs the output up over the unused tail of the current buffer.
  ~CodedOutputStream();
  CodedOutputStream(const CodedOutputStream&) = delete;
  CodedOutputStream& operator=(const CodedOutputStream&) = delete;

  // Each write returns false when the output refused a buffer; the bytes
  // copied before that stay written. WriteRaw of a negative size writes
  // nothing and returns false.
  // Inline from the start: WriteString below calls it, and a DLL import
  // must not be redeclared inline after a use.
  inline bool WriteRaw(const void* data, int size);
  bool WriteString(const std::string& value) {
    return WriteRaw(value.data(), static_cast<int>(value.size()));
  }
  bool WriteLittleEndian32(uint32 value);
  bool WriteLittleEndian64(uint64 value);
  bool WriteVarint32(uint32 value);
  bool WriteVarint64(uint64 value);
  // A negative value is sign-extended to 64 bits: always 10 bytes.
  bool WriteVarint32SignExtended(int32 value);
  bool WriteTag(uint32 tag);

  // Bytes written so far.
  int ByteCount() const { return total_bytes_ - buffer_size_; }

  // Room for exactly `size` more bytes in the current buffer, for a writer
  // that then fills every one of them: the position to write at, with the
  // stream already advanced past them. nullptr when the buffer holds fewer;
  // nothing changes then, and the caller writes through the stream.
  // Before the first write the stream holds no buffer yet, and asks for one.
  KELVANE_FAST_INLINE uint8* GetDirectBufferForNBytesAndAdvance(int size) {
    if (size < 0) return nullptr;
    if (size > buffer_size_ &&
        (buffer_size_ != 0 || !Refresh() || size > buffer_size_)) {
      return nullptr;
    }
    uint8* const target = buffer_;
    Advance(size);
    return target;
  }

  // Encoders into an array with room for the whole value; each returns the
  // position after it. A varint takes at most 5 (32-bit) or 10 bytes.
  KELVANE_FAST_INLINE static uint8* WriteVarint32ToArray(uint32 value,
                                                         uint8* target);
  KELVANE_FAST_INLINE static uint8* WriteVarint64ToArray(uint64 value,
                                                         uint8* target);
  // `size` bytes of `data`. Short runs, such as most names, are copied
  // inline by two overlapping fixed-size moves instead of a library call.
  KELVANE_FAST_INLINE static uint8* WriteRawToArray(const void* data,
                                                    size_t size, uint8* target);
  // A negative value takes ten bytes, as in WriteVarint32SignExtended.
  KELVANE_FAST_INLINE static uint8* WriteVarint32SignExtendedToArray(
      int32 value, uint8* target);
  KELVANE_FAST_INLINE static uint8* WriteLittleEndian32ToArray(uint32 value,
                                                               uint8* target);
  KELVANE_FAST_INLINE static uint8* WriteLittleEndian64ToArray(uint64 value,
                                                               uint8* target);

  // Encoded sizes of varints.
  // 7 bits a byte: (significant bits * 9 + 64) / 64 is the byte count for
  // 1 to 64 significant bits, without a loop or a table.
  KELVANE_FAST_INLINE static int VarintSize32(uint32 value) {
    return (SignificantBits32(value) * 9 + 64) / 64;
  }
  KELVANE_FAST_INLINE static int VarintSize64(uint64 value) {
    const uint32 high = static_cast<uint32>(value >> 32);
    const int bits = high != 0 ? 32 + SignificantBits32(high)
                               : SignificantBits32(static_cast<uint32>(value));
    return (bits * 9 + 64) / 64;
  }
  static int VarintSize32SignExtended(int32 value) {
    return value < 0 ? 10 : VarintSize32(static_cast<uint32>(value));
  }

 private:
  // The position of the highest set bit, counted from 1; 1 for 0.
  KELVANE_FAST_INLINE static int SignificantBits32(uint32 value) {
#if defined(__GNUC__)
    return 32 - __builtin_clz(value | 1);
#else
    int bits = 1;
    while (value >>= 1) ++bits;
    return bits;
#endif
  }
  void Advance(int amount) {
    buffer_ += amount;
    buffer_size_ -= amount;
  }
  bool Refresh();
  // The slow paths of the inline writes: data that crosses a buffer.
  bool WriteRawFallback(const void* data, int size);
  bool WriteVarint32Fallback(uint32 value);
  bool WriteVarint64Fallback(uint64 value);
  bool WriteLittleEndian32Fallback(uint32 value);
  bool WriteLittleEndian64Fallback(uint64 value);

  ZeroCopyOutputStream* output_;
  uint8* buffer_;
  // Free bytes left in the current buffer.
  int buffer_size_;
  // Sum of the sizes of all buffers obtained.
  int total_bytes_;
};

// ---------------------------------------------------------------------------
// Inline fast paths

inline const uint8* CodedInputStream::ReadVarintFromArray(const uint8* buffer,
                                                          uint64* value) {
  uint64 result = 0;
  for (int i = 0; i < kMaxVarintBytes; ++i) {
    const uint32 b = buffer[i];
    result |= static_cast<uint64>(b & 0x7F) << (7 * i);
    if (b < 0x80) {
      // A tenth byte can carry only bit 63.
      if (i == kMaxVarintBytes - 1 && b > 1) return nullptr;
      *value = result;
      return buffer + i + 1;
    }
  }
  return nullptr;
}

// The read paths take the buffer pointer and size into locals once: a store
// through `value` may alias buffer_size_ (int and uint32 may alias), so the
// compiler would otherwise reload the members after it.

// Reads and writes of byte runs that fit the current buffer copy in place;
// every other case, a negative size included, is left to the fallback.

inline bool CodedInputStream::ReadRaw(void* buffer, int size) {
  if (size > 0 && size <= buffer_size_) {
    std::memcpy(buffer, buffer_, static_cast<size_t>(size));
    Advance(size);
    return true;
  }
  return ReadRawFallback(buffer, size);
}

inline bool CodedInputStream::ReadString(std::string* buffer, int size) {
  if (size > 0 && size <= buffer_size_) {
    buffer->assign(reinterpret_cast<const char*>(buffer_),
                   static_cast<size_t>(size));
    Advance(size);
    return true;
  }
  return ReadStringFallback(buffer, size);
}

// ReadVarint32 keeps the low 32 bits of whatever varint it meets.
inline bool CodedInputStream::ReadVarint32(uint32* value) {
  const uint8* const ptr = buffer_;
  const int size = buffer_size_;
  if (size > 0 && *ptr < 0x80) {
    buffer_ = ptr + 1;
    buffer_size_ = size - 1;
    *value = *ptr;
    return true;
  }
  if (BufferHoldsVarintEnd()) {
    uint64 result;
    const uint8* end = ReadVarintFromArray(ptr, &result);
    if (end == nullptr) return false;
    buffer_ = end;
    buffer_size_ = size - static_cast<int>(end - ptr);
    *value = static_cast<uint32>(result);
    return true;
  }
  return ReadVarint32Fallback(value);
}

inline bool CodedInputStream::ReadVarint64(uint64* value) {
  const uint8* const ptr = buffer_;
  const int size = buffer_size_;
  if (size > 0 && *ptr < 0x80) {
    buffer_ = ptr + 1;
    buffer_size_ = size - 1;
    *value = *ptr;
    return true;
  }
  if (BufferHoldsVarintEnd()) {
    const uint8* end = ReadVarintFromArray(ptr, value);
    if (end == nullptr) return false;
    buffer_ = end;
    buffer_size_ = size - static_cast<int>(end - ptr);
    return true;
  }
  return ReadVarint64Fallback(value);
}

inline uint32 CodedInputStream::ReadTag() {
  const uint8* const ptr = buffer_;
  const int size = buffer_size_;
  if (size > 0 && ptr[0] < 0x80) {
    buffer_ = ptr + 1;
    buffer_size_ = size - 1;
    last_tag_ = ptr[0];
    return ptr[0];
  }
  if (size >= 2 && ptr[1] < 0x80) {
    const uint32 tag = (ptr[0] & 0x7Fu) | (static_cast<uint32>(ptr[1]) << 7);
    buffer_ = ptr + 2;
    buffer_size_ = size - 2;
    last_tag_ = tag;
    return tag;
  }
  return ReadTagFallback();
}

inline bool CodedInputStream::ExpectTag(uint32 expected) {
  const uint8* const ptr = buffer_;
  const int size = buffer_size_;
  if (expected < (1u << 7)) {
    if (size > 0 && ptr[0] == expected) {
      buffer_ = ptr + 1;
      buffer_size_ = size - 1;
      return true;
    }
    return false;
  }
  if (expected < (1u << 14)) {
    if (size >= 2 && ptr[0] == ((expected & 0x7F) | 0x80) &&
        ptr[1] == (expected >> 7)) {
      buffer_ = ptr + 2;
      buffer_size_ = size - 2;
      return true;
    }
    return false;
  }
  return false;
}

inline bool CodedInputStream::ReadLittleEndian32(uint32* value) {
  const uint8* const ptr = buffer_;
  const int size = buffer_size_;
  if (size >= 4) {
    buffer_ = ptr + 4;
    buffer_size_ = size - 4;
    *value = static_cast<uint32>(ptr[0]) | (static_cast<uint32>(ptr[1]) << 8) |
             (static_cast<uint32>(ptr[2]) << 16) |
             (static_cast<uint32>(ptr[3]) << 24);
    return true;
  }
  return ReadLittleEndian32Fallback(value);
}

inline bool CodedInputStream::ReadLittleEndian64(uint64* value) {
  const uint8* const ptr = buffer_;
  const int size = buffer_size_;
  if (size >= 8) {
    buffer_ = ptr + 8;
    buffer_size_ = size - 8;
    const uint32 low = static_cast<uint32>(ptr[0]) |
                       (static_cast<uint32>(ptr[1]) << 8) |
                       (static_cast<uint32>(ptr[2]) << 16) |
                       (static_cast<uint32>(ptr[3]) << 24);
    const uint32 high = static_cast<uint32>(ptr[4]) |
                        (static_cast<uint32>(ptr[5]) << 8) |
                        (static_cast<uint32>(ptr[6]) << 16) |
                        (static_cast<uint32>(ptr[7]) << 24);
    *value = static_cast<uint64>(low) | (static_cast<uint64>(high) << 32);
    return true;
  }
  return ReadLittleEndian64Fallback(value);
}

inline uint8* CodedOutputStream::WriteVarint32ToArray(uint32 value,
                                                      uint8* target) {
  while (value >= 0x80) {
    *target++ = static_cast<uint8>(value | 0x80);
    value >>= 7;
  }
  *target++ = static_cast<uint8>(value);
  return target;
}

inline uint8* CodedOutputStream::WriteVarint64ToArray(uint64 value,
                                                      uint8* target) {
  while (value >= 0x80) {
    *target++ = static_cast<uint8>(value | 0x80);
    value >>= 7;
  }
  *target++ = static_cast<uint8>(value);
  return target;
}

inline uint8* CodedOutputStream::WriteRawToArray(const void* data, size_t size,
                                                 uint8* target) {
  const uint8* const source = static_cast<const uint8*>(data);
  if (size > 32) {
    std::memcpy(target, source, size);
  } else if (size >= 16) {
    std::memcpy(target, source, 16);
    std::memcpy(target + size - 16, source + size - 16, 16);
  } else if (size >= 8) {
    std::memcpy(target, source, 8);
    std::memcpy(target + size - 8, source + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(target, source, 4);
    std::memcpy(target + size - 4, source + size - 4, 4);
  } else if (size > 0) {
    target[0] = source[0];
    target[size / 2] = source[size / 2];
    target[size - 1] = source[size - 1];
  }
  return target + size;
}

inline uint8* CodedOutputStream::WriteVarint32SignExtendedToArray(
    int32 value, uint8* target) {
  return value < 0 ? WriteVarint64ToArray(static_cast<uint64>(value), target)
                   : WriteVarint32ToArray(static_cast<uint32>(value), target);
}

inline uint8* CodedOutputStream::WriteLittleEndian32ToArray(uint32 value,
                                                            uint8* target) {
  target[0] = static_cast<uint8>(value);
  target[1] = static_cast<uint8>(value >> 8);
  target[2] = static_cast<uint8>(value >> 16);
  target[3] = static_cast<uint8>(value >> 24);
  return target + 4;
}

inline uint8* CodedOutputStream::WriteLittleEndian64ToArray(uint64 value,
                                                            uint8* target) {
  WriteLittleEndian32ToArray(static_cast<uint32>(value), target);
  return WriteLittleEndian32ToArray(static_cast<uint32>(value >> 32),
                                    target + 4);
}

// The write paths read the buffer pointer and size into locals once: a
// byte store may alias any object, so the compiler would otherwise reload
// both members after every byte written.

inline bool CodedOutputStream::WriteRaw(const void* data, int size) {
  if (size > 0 && size <= buffer_size_) {
    std::memcpy(buffer_, data, static_cast<size_t>(size));
    Advance(size);
    return true;
  }
  return WriteRawFallback(data, size);
}

inline bool CodedOutputStream::WriteVarint32(uint32 value) {
  uint8* const target = buffer_;
  const int free_bytes = buffer_size_;
  if (value < 0x80 && free_bytes > 0) {
    *target = static_cast<uint8>(value);
    buffer_ = target + 1;
    buffer_size_ = free_bytes - 1;
    return true;
  }
  if (free_bytes >= 5) {
    uint8* end = WriteVarint32ToArray(value, target);
    buffer_ = end;
    buffer_size_ = free_bytes - static_cast<int>(end - target);
    return true;
  }
  return WriteVarint32Fallback(value);
}

inline bool CodedOutputStream::WriteVarint64(uint64 value) {
  uint8* const target = buffer_;
  const int free_bytes = buffer_size_;
  if (free_bytes >= 10) {
    uint8* end = WriteVarint64ToArray(value, target);
    buffer_ = end;
    buffer_size_ = free_bytes - static_cast<int>(end - target);
    return true;
  }
  return WriteVarint64Fallback(value);
}

inline bool CodedOutputStream::WriteVarint32SignExtended(int32 value) {
  if (value < 0) return WriteVarint64(static_cast<uint64>(value));
  return WriteVarint32(static_cast<uint32>(value));
}

inline bool CodedOutputStream::WriteTag(uint32 tag) {
  uint8* const target = buffer_;
  const int free_bytes = buffer_size_;
  if (tag < (1u << 7)) {
    if (free_bytes >= 1) {
      target[0] = static_cast<uint8>(tag);
      buffer_ = target + 1;
      buffer_size_ = free_bytes - 1;
      return true;
    }
  } else if (tag < (1u << 14)) {
    if (free_bytes >= 2) {
      target[0] = static_cast<uint8>(tag | 0x80);
      target[1] = static_cast<uint8>(tag >> 7);
      buffer_ = target + 2;
      buffer_size_ = free_bytes - 2;
      return true;
    }
  }
  return WriteVarint32Fallback(tag);
}

inline bool CodedOutputStream::WriteLittleEndian32(uint32 value) {
  uint8* const target = buffer_;
  const int free_bytes = buffer_size_;
  if (free_bytes >= 4) {
    target[0] = static_cast<uint8>(value);
    target[1] = static_cast<uint8>(value >> 8);
    target[2] = static_cast<uint8>(value >> 16);
    target[3] = static_cast<uint8>(value >> 24);
    buffer_ = target + 4;
    buffer_size_ = free_bytes - 4;
    return true;
  }
  return WriteLittleEndian32Fallback(value);
}

inline bool CodedOutputStream::WriteLittleEndian64(uint64 value) {
  uint8* const target = buffer_;
  const int free_bytes = buffer_size_;
  if (free_bytes >= 8) {
    const uint32 low = static_cast<uint32>(value);
    const uint32 high = static_cast<uint32>(value >> 32);
    target[0] = static_cast<uint8>(low);
    target[1] = static_cast<uint8>(low >> 8);
    target[2] = static_cast<uint8>(low >> 16);
    target[3] = static_cast<uint8>(low >> 24);
    target[4] = static_cast<uint8>(high);
    target[5] = static_cast<uint8>(high >> 8);
    target[6] = static_cast<uint8>(high >> 16);
    target[7] = static_cast<uint8>(high >> 24);
    buffer_ = target + 8;
    buffer_size_ = free_bytes - 8;
    return true;
  }
  return WriteLittleEndian64Fallback(value);
}

}  // namespace io
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_IO_CODED_STREAM_H_
