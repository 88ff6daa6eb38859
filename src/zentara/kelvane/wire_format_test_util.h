// Helpers for wire format tests: hex notation for expected bytes, and a
// message type for testing the sub-message and group framing without a
// generated class, shared by the unit tests and the fuzz target.

#ifndef ZENTARA_KELVANE_WIRE_FORMAT_TEST_UTIL_H_
#define ZENTARA_KELVANE_WIRE_FORMAT_TEST_UTIL_H_

#include <memory>
#include <string>
#include <vector>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/unknown_field_set.h"
#include "zentara/kelvane/wire_format.h"

namespace zentara {
namespace kelvane {
namespace internal {

// Wire bytes written as hex pairs: "08 0a ff" -> the three bytes, and back.
inline std::string Hex(const std::string& text) {
  std::string bytes;
  int digits = 0;
  int value = 0;
  for (char c : text) {
    if (c == ' ') continue;
    const int digit = (c >= '0' && c <= '9')   ? c - '0'
                      : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                               : c - 'A' + 10;
    value = value * 16 + digit;
    if (++digits == 2) {
      bytes.push_back(static_cast<char>(value));
      digits = 0;
      value = 0;
    }
  }
  return bytes;
}

inline std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

// A message type with a repeated sub-message field 1 and a repeated group
// field 2, both of its own type; all other fields are kept as unknown wire
// data. It parses and serializes the way generated classes do, which is all
// the framing functions need.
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

  int child_count() const { return static_cast<int>(children_.size()); }
  const NestingMessage& child(int i) const { return *children_[i].message; }
  const UnknownFieldSet& unknown_fields() const { return unknown_fields_; }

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

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_WIRE_FORMAT_TEST_UTIL_H_
