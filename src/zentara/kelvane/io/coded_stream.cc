/*
 * Carries reads and writes across buffer boundaries, where the inline paths of the header give up.
 * A read drains the current buffer, then has Refresh() fetch the next one and hide whatever lies
 * past the nearest limit; writes follow the same loop with their own Refresh(). Both totals count
 * a buffer in full when it is obtained, so the position is that total less the bytes still unread
 * or free. Refresh() overwrites the buffer pointer and size, so the buffer must be used up before
 * the call.
 */
#include "zentara/kelvane/io/coded_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace zentara {
namespace kelvane {
namespace io {

namespace {

// Five groups of 7 bits hold 35 bits, enough for 32; four hold only 28.
const int kMaxVarint32Bytes = 5;

}  // namespace

// ---------------------------------------------------------------------------
// CodedInputStream

CodedInputStream::CodedInputStream(ZeroCopyInputStream* input)
    : input_(input),
      buffer_(nullptr),
      buffer_size_(0),
      total_bytes_read_(0),
      overflow_bytes_(0),
      last_tag_(0),
      legitimate_message_end_(false),
      current_limit_(INT_MAX),
      buffer_size_after_limit_(0),
      total_bytes_limit_(kDefaultTotalBytesLimit),
      total_bytes_warning_threshold_(kDefaultTotalBytesWarningThreshold),
      recursion_depth_(0),
      recursion_limit_(kDefaultRecursionLimit) {}

CodedInputStream::~CodedInputStream() {
  // The three counts do not overlap. With 100 bytes obtained, 30 consumed and a limit at 60, 30
  // are readable and 40 hidden, so 70 go back.
  const int unread = buffer_size_ + overflow_bytes_ + buffer_size_after_limit_;
  if (unread > 0) input_->BackUp(unread);
}

bool CodedInputStream::Refresh() {
  // Dropped overflow bytes end reading for good, because positions past INT_MAX cannot be counted.
  if (buffer_size_after_limit_ > 0 || overflow_bytes_ > 0) {
    // Stopped at a limit. The bytes before it are consumed; those after it
    // stay hidden until the limit is popped.
    Advance(buffer_size_);
    // The error is logged only when the total bytes limit did the stopping. If the pushed limit is
    // equal to it, this is an ordinary end of a message.
    if (total_bytes_read_ - buffer_size_after_limit_ >= total_bytes_limit_ &&
        total_bytes_limit_ != current_limit_) {
      PrintTotalBytesLimitError();
    }
    return false;
  }

  if (total_bytes_warning_threshold_ >= 0 &&
      total_bytes_read_ >= total_bytes_warning_threshold_) {
    KELVANE_LOG(WARNING)
        << "Reading dangerously large protocol message.  If the message "
           "turns out to be larger than "
        << total_bytes_limit_
        << " bytes, parsing will be halted for security reasons.  To "
           "increase the limit (or to disable these warnings), see "
           "CodedInputStream::SetTotalBytesLimit() in "
           "zentara/kelvane/io/coded_stream.";
    // A negative threshold fails the test above, so the warning is not repeated unless
    // SetTotalBytesLimit() sets a new one.
    total_bytes_warning_threshold_ = -1;
  }

  const void* data;
  int size;
  if (!input_->Next(&data, &size)) {
    buffer_ = nullptr;
    buffer_size_ = 0;
    return false;
  }
  buffer_ = static_cast<const uint8*>(data);
  buffer_size_ = size;
  KELVANE_CHECK(buffer_size_ >= 0);

  // The test subtracts because the sum could overflow. With INT_MAX - 10 bytes counted, a 25-byte
  // buffer keeps 10 and drops 15.
  if (buffer_size_ > INT_MAX - total_bytes_read_) {
    // Counting the whole buffer would overflow: drop its tail. Reading
    // stops there, and the destructor gives the dropped bytes back.
    overflow_bytes_ = buffer_size_ - (INT_MAX - total_bytes_read_);
    buffer_size_ = INT_MAX - total_bytes_read_;
    total_bytes_read_ = INT_MAX;
  } else {
    total_bytes_read_ += buffer_size_;
  }

  // This may hide the whole new buffer: with a limit at 10 and a first buffer of 10 bytes, the
  // second one ends up with buffer_size_ 0. Refresh() still returns true then, and the next call
  // fails, so callers must test buffer_size_ in a loop.
  RecomputeBufferLimits();
  return true;
}

void CodedInputStream::PrintTotalBytesLimitError() {
  KELVANE_LOG(ERROR)
      << "A protocol message was rejected because it was too big (more than "
      << total_bytes_limit_
      << " bytes).  To increase the limit (or to disable these warnings), "
         "see CodedInputStream::SetTotalBytesLimit() in "
         "zentara/kelvane/io/coded_stream.";
}

void CodedInputStream::SetTotalBytesLimit(int total_bytes_limit,
                                          int warning_threshold) {
  total_bytes_limit_ = std::max(total_bytes_limit, CurrentPosition());
  total_bytes_warning_threshold_ = warning_threshold;
  // Applies the new limit to the buffer already held: a lower one hides bytes at once, a higher
  // one can uncover them.
  RecomputeBufferLimits();
}

bool CodedInputStream::ReadRawFallback(void* buffer, int size) {
  if (size < 0) return false;
  uint8* out = static_cast<uint8*>(buffer);
  while (buffer_size_ < size) {
    if (buffer_size_ > 0) {
      std::memcpy(out, buffer_, buffer_size_);
      out += buffer_size_;
      size -= buffer_size_;
      Advance(buffer_size_);
    }
    if (!Refresh()) return false;
  }
  // A zero size succeeds without a memcpy, which must not be given a null pointer even for no
  // bytes.
  if (size > 0) {
    std::memcpy(out, buffer_, size);
    Advance(size);
  }
  return true;
}

bool CodedInputStream::ReadStringFallback(std::string* buffer, int size) {
  if (size < 0) return false;
  buffer->clear();
  // Grow the string only by bytes that have arrived: `size` comes from the
  // input and may be far larger than what follows it.
  while (buffer_size_ < size) {
    if (buffer_size_ > 0) {
      buffer->append(reinterpret_cast<const char*>(buffer_), buffer_size_);
      size -= buffer_size_;
      Advance(buffer_size_);
    }
    if (!Refresh()) return false;
  }
  if (size > 0) {
    buffer->append(reinterpret_cast<const char*>(buffer_), size);
    Advance(size);
  }
  return true;
}

bool CodedInputStream::ReadLittleEndian32Fallback(uint32* value) {
  uint8 bytes[4];
  if (!ReadRaw(bytes, sizeof(bytes))) return false;
  *value = static_cast<uint32>(bytes[0]) |
           (static_cast<uint32>(bytes[1]) << 8) |
           (static_cast<uint32>(bytes[2]) << 16) |
           (static_cast<uint32>(bytes[3]) << 24);
  return true;
}

bool CodedInputStream::ReadLittleEndian64Fallback(uint64* value) {
  uint8 bytes[8];
  if (!ReadRaw(bytes, sizeof(bytes))) return false;
  uint64 result = 0;
  // Starting with the last byte leaves bytes[7] in the top 8 bits, whatever the host's byte order.
  for (int i = 7; i >= 0; --i) result = (result << 8) | bytes[i];
  *value = result;
  return true;
}

// Only an end met before the first byte can set legitimate_message_end_; input that stops inside
// the varint fails in ReadVarint64() without setting it.
bool CodedInputStream::ReadVarint32Fallback(uint32* value) {
  while (buffer_size_ == 0) {
    if (buffer_size_after_limit_ > 0 &&
        CurrentPosition() < total_bytes_limit_) {
      // At a pushed limit: the enclosing message ends here.
      legitimate_message_end_ = true;
      return false;
    }
    if (!Refresh()) {
      // Below the total bytes limit, Refresh() can only have failed because the input ran out.
      if (CurrentPosition() < total_bytes_limit_) {
        legitimate_message_end_ = true;
      } else {
        // Cut off by the total bytes limit: a clean end only if that limit
        // is also the one the caller pushed.
        legitimate_message_end_ = (total_bytes_limit_ == current_limit_);
      }
      return false;
    }
  }

  uint64 result;
  // Decoding all 64 bits first accepts a sign-extended negative: -1 arrives as ten bytes and its
  // low 32 bits are 0xFFFFFFFF.
  if (!ReadVarint64(&result)) return false;
  *value = static_cast<uint32>(result);
  return true;
}

// Works byte by byte, so each byte may come from a different buffer. For 0xAC 0x02 it adds 0x2C,
// then 2 << 7, giving 300. Bytes read before a failure stay consumed.
bool CodedInputStream::ReadVarint64Fallback(uint64* value) {
  uint64 result = 0;
  int count = 0;
  uint32 b;
  do {
    if (count == kMaxVarintBytes) return false;
    while (buffer_size_ == 0) {
      if (!Refresh()) return false;
    }
    b = *buffer_;
    // The tenth byte is shifted by 63, so only its lowest bit fits; a continuation bit also makes
    // it greater than 1.
    if (count == kMaxVarintBytes - 1 && b > 1) return false;
    result |= static_cast<uint64>(b & 0x7F) << (7 * count);
    Advance(1);
    ++count;
  } while (b & 0x80);
  *value = result;
  return true;
}

uint32 CodedInputStream::ReadTagFallback() {
  uint32 tag;
  // Storing 0 on failure keeps LastTagWas() from matching an earlier nonzero tag.
  last_tag_ = ReadVarint32Fallback(&tag) ? tag : 0;
  return last_tag_;
}

bool CodedInputStream::Skip(int count) {
  if (count < 0) return false;
  if (count <= buffer_size_) {
    Advance(count);
    return true;
  }
  if (buffer_size_after_limit_ > 0) {
    // The limit lies inside the current buffer.
    Advance(buffer_size_);
    return false;
  }

  count -= buffer_size_;
  // The rest of the skip bypasses buffers, so the old one is let go and the destructor will not
  // back up over it.
  buffer_ = nullptr;
  buffer_size_ = 0;

  const int closest_limit = std::min(total_bytes_limit_, current_limit_);
  const int bytes_until_limit = closest_limit - total_bytes_read_;
  // With 100 bytes counted, 20 of them unread, and a limit at 150, Skip(90) has 70 left but only
  // 50 allowed: the input skips 50 and the result is false.
  if (count > bytes_until_limit) {
    total_bytes_read_ = closest_limit;
    if (bytes_until_limit > 0) input_->Skip(bytes_until_limit);
    return false;
  }
  total_bytes_read_ += count;
  return input_->Skip(count);
}

// ---------------------------------------------------------------------------
// CodedOutputStream

CodedOutputStream::CodedOutputStream(ZeroCopyOutputStream* output)
    : output_(output), buffer_(nullptr), buffer_size_(0), total_bytes_(0) {}

CodedOutputStream::~CodedOutputStream() {
  // Without this the unused tail would remain in the output as if it had been written.
  if (buffer_size_ > 0) output_->BackUp(buffer_size_);
}

bool CodedOutputStream::Refresh() {
  void* data;
  int size;
  if (!output_->Next(&data, &size)) {
    buffer_ = nullptr;
    buffer_size_ = 0;
    return false;
  }
  buffer_ = static_cast<uint8*>(data);
  buffer_size_ = size;
  // Counts the free bytes too; ByteCount() subtracts buffer_size_ to leave them out.
  total_bytes_ += size;
  return true;
}

bool CodedOutputStream::WriteRawFallback(const void* data, int size) {
  if (size < 0) return false;
  const uint8* in = static_cast<const uint8*>(data);
  while (buffer_size_ < size) {
    if (buffer_size_ > 0) {
      std::memcpy(buffer_, in, buffer_size_);
      in += buffer_size_;
      size -= buffer_size_;
      Advance(buffer_size_);
    }
    if (!Refresh()) return false;
  }
  if (size > 0) {
    std::memcpy(buffer_, in, size);
    Advance(size);
  }
  return true;
}

bool CodedOutputStream::WriteVarint32Fallback(uint32 value) {
  // The encoded length is not known yet, so writing in place needs room for the longest form.
  // WriteTag() also comes here with tags of three or more bytes, even when the buffer has plenty
  // of room.
  if (buffer_size_ >= kMaxVarint32Bytes) {
    uint8* end = WriteVarint32ToArray(value, buffer_);
    Advance(static_cast<int>(end - buffer_));
    return true;
  }
  uint8 bytes[kMaxVarint32Bytes];
  uint8* end = WriteVarint32ToArray(value, bytes);
  // WriteRaw() splits the bytes where needed: 300 with one byte free puts 0xAC in this buffer and
  // 0x02 in the next.
  return WriteRaw(bytes, static_cast<int>(end - bytes));
}

// Reached with fewer than 10 bytes free, even for a value that needs only one.
bool CodedOutputStream::WriteVarint64Fallback(uint64 value) {
  uint8 bytes[kMaxVarintBytes];
  uint8* end = WriteVarint64ToArray(value, bytes);
  return WriteRaw(bytes, static_cast<int>(end - bytes));
}

bool CodedOutputStream::WriteLittleEndian32Fallback(uint32 value) {
  uint8 bytes[4];
  // Shifting puts the lowest byte first on any host: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8>(value >> (8 * i));
  return WriteRaw(bytes, sizeof(bytes));
}

bool CodedOutputStream::WriteLittleEndian64Fallback(uint64 value) {
  uint8 bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8>(value >> (8 * i));
  return WriteRaw(bytes, sizeof(bytes));
}

}  // namespace io
}  // namespace kelvane
}  // namespace zentara
