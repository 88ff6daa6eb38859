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
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/unknown_field_set.h"
#include "zentara/kelvane/wire_format.h"

namespace {

using zentara::kelvane::Descriptor;
using zentara::kelvane::FieldDescriptor;
using zentara::kelvane::Message;
using zentara::kelvane::UnknownFieldSet;
using zentara::kelvane::uint32;
using zentara::kelvane::internal::WireFormat;
namespace io = zentara::kelvane::io;

void Require(bool condition) {
  if (!condition) std::abort();
}

class NestingMessage : public Message {
 public:
  Message* New() const override { return new NestingMessage; }

  bool MergePartialFromCodedStream(io::CodedInputStream* input) override {
    while (true) {
      const uint32 tag = input->ReadTag();
      if (tag == 0 ||
          WireFormat::GetTagWireType(tag) == WireFormat::WIRE_END_GROUP) {
        return true;
      }
      if (tag == WireFormat::MakeTag(1, WireFormat::WIRE_LENGTH_DELIMITED)) {
        if (!WireFormat::ReadMessage(input, AddChild(false))) return false;
      } else if (tag == WireFormat::MakeTag(2, WireFormat::WIRE_START_GROUP)) {
        if (!WireFormat::ReadGroup(2, input, AddChild(true))) return false;
      } else if (!WireFormat::SkipField(input, tag, &unknown_fields_)) {
        return false;
      }
    }
  }

  int ByteSize() const override {
    int size = WireFormat::ComputeUnknownFieldsSize(unknown_fields_);
    for (const Child& child : children_) {
      size += child.is_group
                  ? WireFormat::TagSize(2, FieldDescriptor::TYPE_GROUP) +
                        WireFormat::GroupSize(*child.message)
                  : WireFormat::TagSize(1, FieldDescriptor::TYPE_MESSAGE) +
                        WireFormat::MessageSize(*child.message);
    }
    cached_size_ = size;
    return size;
  }

  bool SerializeWithCachedSizes(io::CodedOutputStream* output) const override {
    for (const Child& child : children_) {
      if (!(child.is_group
                ? WireFormat::WriteGroup(2, *child.message, output)
                : WireFormat::WriteMessage(1, *child.message, output))) {
        return false;
      }
    }
    return WireFormat::SerializeUnknownFields(unknown_fields_, output);
  }

  int GetCachedSize() const override { return cached_size_; }
  const Descriptor* GetDescriptor() const override { return nullptr; }
  Reflection* GetReflection() override { return nullptr; }
  const Reflection* GetReflection() const override { return nullptr; }

 private:
  struct Child {
    bool is_group;
    std::shared_ptr<NestingMessage> message;
  };

  NestingMessage* AddChild(bool is_group) {
    children_.push_back(Child{is_group, std::make_shared<NestingMessage>()});
    return children_.back().message.get();
  }

  std::vector<Child> children_;
  UnknownFieldSet unknown_fields_;
  mutable int cached_size_ = 0;
};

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
