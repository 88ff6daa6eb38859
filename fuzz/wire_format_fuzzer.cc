// Feeds arbitrary bytes to a message whose field 1 is a sub-message and whose
// field 2 is a group, both of its own type, with everything else kept as
// unknown fields. This drives the length limits and recursion budget of the
// sub-message and group readers. Whatever the parse leaves behind must
// serialize to exactly its computed size; what parses must serialize to bytes
// that parse back and serialize identically. Any crash, sanitizer report or
// abort is a bug.
//
// The first input byte picks the block size of the input stream and the
// recursion limit; the rest is the wire data.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/wire_format_test_util.h"

namespace {

using zentara::kelvane::internal::NestingMessage;
namespace io = zentara::kelvane::io;

void Require(bool condition) {
  if (!condition) std::abort();
}

bool Parse(const void* data, int size, int block_size, int recursion_limit,
           NestingMessage* message) {
  io::ArrayInputStream raw(data, size, block_size);
  io::CodedInputStream input(&raw);
  input.SetRecursionLimit(recursion_limit);
  return message->MergePartialFromCodedStream(&input) &&
         input.ConsumedEntireMessage();
}

std::string Serialize(const NestingMessage& message) {
  const int size = message.ByteSize();
  std::string bytes;
  {
    io::StringOutputStream raw(&bytes);
    io::CodedOutputStream output(&raw);
    Require(message.SerializeWithCachedSizes(&output));
  }
  Require(static_cast<int>(bytes.size()) == size);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int block_size = data[0] % 8 == 0 ? -1 : data[0] % 8;
  const int recursion_limit = 1 + (data[0] >> 3) * 3;  // 1 to 94

  NestingMessage message;
  const bool parsed = Parse(data + 1, static_cast<int>(size - 1), block_size,
                            recursion_limit, &message);
  const std::string first = Serialize(message);
  if (!parsed) return 0;

  NestingMessage reparsed;
  Require(Parse(first.data(), static_cast<int>(first.size()), -1,
                recursion_limit, &reparsed));
  Require(Serialize(reparsed) == first);
  return 0;
}
