// Feeds arbitrary bytes to the unknown-field parser. Whatever it accepts must
// serialize to exactly the computed size and parse back to a set that
// serializes to the same bytes; any crash, sanitizer report or trap is a bug.
//
// The first input byte picks the block size of the input stream, so that
// buffer boundaries fall inside tags and values; the rest is the wire data.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/unknown_field_set.h"
#include "zentara/kelvane/wire_format.h"

namespace {

using zentara::kelvane::UnknownFieldSet;
using zentara::kelvane::internal::WireFormat;
namespace io = zentara::kelvane::io;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string Serialize(const UnknownFieldSet& set) {
  std::string bytes;
  {
    io::StringOutputStream raw(&bytes);
    io::CodedOutputStream output(&raw);
    Require(WireFormat::SerializeUnknownFields(set, &output));
  }
  Require(static_cast<int>(bytes.size()) ==
          WireFormat::ComputeUnknownFieldsSize(set));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int block_size = data[0] % 8 == 0 ? -1 : data[0] % 8;
  const int length = static_cast<int>(size - 1);

  UnknownFieldSet set;
  bool parsed;
  {
    io::ArrayInputStream raw(data + 1, length, block_size);
    io::CodedInputStream input(&raw);
    parsed = WireFormat::SkipMessage(&input, &set);
  }
  // Even a failed parse leaves a set that serializes consistently.
  const std::string first = Serialize(set);
  {
    std::string items;
    {
      io::StringOutputStream raw(&items);
      io::CodedOutputStream output(&raw);
      Require(WireFormat::SerializeUnknownMessageSetItems(set, &output));
    }
    Require(static_cast<int>(items.size()) ==
            WireFormat::ComputeUnknownMessageSetItemsSize(set));
  }

  // Skipping without a set must reach the same verdict.
  {
    io::ArrayInputStream raw(data + 1, length, block_size);
    io::CodedInputStream input(&raw);
    Require(WireFormat::SkipMessage(&input, nullptr) == parsed);
  }
  if (!parsed) return 0;

  UnknownFieldSet reparsed;
  {
    io::ArrayInputStream raw(first.data(), static_cast<int>(first.size()), -1);
    io::CodedInputStream input(&raw);
    Require(WireFormat::SkipMessage(&input, &reparsed));
    Require(input.ConsumedEntireMessage());
  }
  Require(Serialize(reparsed) == first);

  // Merging keeps every value: a set merged into itself writes each field's
  // values twice.
  UnknownFieldSet merged;
  merged.MergeFrom(set);
  merged.MergeFrom(set);
  Require(WireFormat::ComputeUnknownFieldsSize(merged) ==
          2 * WireFormat::ComputeUnknownFieldsSize(set));
  return 0;
}
