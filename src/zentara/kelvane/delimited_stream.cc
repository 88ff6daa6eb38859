#include "zentara/kelvane/delimited_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"

namespace zentara {
namespace kelvane {

bool WriteDelimited(const Message& message, io::CodedOutputStream* output) {
  const int size = message.ByteSize();
  return output->WriteVarint32(static_cast<uint32>(size)) &&
         message.SerializeWithCachedSizes(output);
}

bool WriteDelimited(const Message& message, io::ZeroCopyOutputStream* output) {
  io::CodedOutputStream encoder(output);
  return WriteDelimited(message, &encoder);
}

DelimitedReader::DelimitedReader(io::ZeroCopyInputStream* input)
    : input_(input) {}

DelimitedReader::~DelimitedReader() {
  if (buffer_size_ > 0) input_->BackUp(buffer_size_);
}

bool DelimitedReader::FillBufferFallback() {
  const void* data;
  int size;
  while (input_->Next(&data, &size)) {
    if (size > 0) {
      buffer_ = static_cast<const char*>(data);
      buffer_size_ = size;
      return true;
    }
  }
  return false;
}

DelimitedReader::Result DelimitedReader::Fail(Result result,
                                              const std::string& what) {
  error_ = "record " + std::to_string(records_read_) + " at byte " +
           std::to_string(last_record_offset_) + ": " + what;
  if (result == kBroken) broken_ = true;
  return result;
}

// The size prefix: a varint whose value fits 32 bits, in at most five bytes.
// On false error_ says why.
bool DelimitedReader::ReadSizePrefix(uint32* size) {
  uint64 value = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (!FillBuffer()) {
      Fail(kBroken, "truncated in its size prefix");
      return false;
    }
    const uint8 byte = static_cast<uint8>(*buffer_);
    ++buffer_;
    --buffer_size_;
    ++bytes_consumed_;
    value |= static_cast<uint64>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) {
      if (value > 0xffffffffu) break;
      *size = static_cast<uint32>(value);
      return true;
    }
  }
  Fail(kBroken, "malformed size prefix (not a delimited stream?)");
  return false;
}

DelimitedReader::Result DelimitedReader::ReadBytes(const char** data,
                                                   int* size) {
  if (broken_) return kBroken;
  error_.clear();
  last_record_offset_ = bytes_consumed_;
  if (!FillBuffer()) return kEnd;
  ++records_read_;
  uint32 declared;
  if (!ReadSizePrefix(&declared)) return kBroken;
  if (declared > static_cast<uint32>(max_record_size_)) {
    return Fail(kBroken, std::to_string(declared) +
                             " bytes declared, over the limit of " +
                             std::to_string(max_record_size_));
  }
  const int record_size = static_cast<int>(declared);
  // The common case: the whole record lies in the current buffer.
  if (record_size <= buffer_size_) {
    *data = buffer_;
    *size = record_size;
    buffer_ += record_size;
    buffer_size_ -= record_size;
    bytes_consumed_ += record_size;
    return kRecord;
  }
  // Otherwise the record is copied together, growing only as its bytes
  // arrive, so a false size on a short input allocates little.
  scratch_.clear();
  while (static_cast<int>(scratch_.size()) < record_size) {
    if (!FillBuffer()) {
      return Fail(kBroken, "truncated: " + std::to_string(record_size) +
                               " bytes declared, " +
                               std::to_string(scratch_.size()) + " present");
    }
    const int chunk =
        std::min(buffer_size_, record_size - static_cast<int>(scratch_.size()));
    scratch_.append(buffer_, static_cast<size_t>(chunk));
    buffer_ += chunk;
    buffer_size_ -= chunk;
    bytes_consumed_ += chunk;
  }
  *data = scratch_.data();
  *size = record_size;
  return kRecord;
}

DelimitedReader::Result DelimitedReader::ReadMessage(Message* message) {
  const char* data;
  int size;
  const Result result = ReadBytes(&data, &size);
  if (result != kRecord) {
    return result;
  }
  io::ArrayInputStream input(data, size, -1);
  io::CodedInputStream decoder(&input);
  // Smaller records cannot reach the coded stream's default total limit
  // (64 MiB) nor its warning (at 32 MiB). Larger ones raise the limit to one
  // byte past the record, since a read that reaches the limit fails even
  // where the input ends there.
  if (size >= (16 << 20)) {
    decoder.SetTotalBytesLimit(size == INT_MAX ? INT_MAX : size + 1, -1);
  }
  if (!message->ParsePartialFromCodedStream(&decoder) ||
      !decoder.ConsumedEntireMessage()) {
    return Fail(
        kBadRecord,
        "not a valid " + message->GetDescriptor()->full_name() + " message");
  }
  if (!message->IsInitialized()) {
    return Fail(kBadRecord, "missing required fields: " +
                                message->InitializationErrorString());
  }
  return kRecord;
}

}  // namespace kelvane
}  // namespace zentara
