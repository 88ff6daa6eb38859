#include "parse_diagnosis.h"

#include <map>
#include <vector>

#include "zentara/kelvane/wire_format.h"

namespace zentara {
namespace kelvane {
namespace python {
namespace {

using internal::WireFormat;

// The limits of the library's parsers (io::CodedInputStream's defaults).
constexpr size_t kTotalBytesLimit = size_t{64} << 20;
constexpr int kRecursionLimit = 64;

// One pass over the input. Each step either advances `position_` past what
// it read or records the problem and returns false.
class Walker {
 public:
  Walker(const DescriptorPool* pool, const char* data, size_t size)
      : pool_(pool),
        data_(reinterpret_cast<const unsigned char*>(data)),
        size_(size),
        readable_(size < kTotalBytesLimit ? size : kTotalBytesLimit) {}

  // The fields of a message of `type` (null: a group of unknown fields)
  // up to `end`, or up to the end-group tag of field `group_number` when it
  // is not 0; `depth` levels below the top.
  bool WalkMessage(const Descriptor* type, size_t end, int group_number,
                   int depth) {
    std::map<int, int> elements_seen;
    while (true) {
      if (position_ == end) {
        if (group_number == 0) return true;
        return Fail(position_, "no end-group tag for the group of field " +
                                   std::to_string(group_number));
      }
      const size_t tag_offset = position_;
      uint64 tag64;
      if (!ReadVarint(end, &tag64, "tag", tag_offset)) return false;
      const uint32 tag = static_cast<uint32>(tag64);
      const int number = WireFormat::GetTagFieldNumber(tag);
      const WireFormat::WireType wire_type = WireFormat::GetTagWireType(tag);
      if (wire_type == WireFormat::WIRE_END_GROUP) {
        if (group_number != 0 && number == group_number) return true;
        return Fail(tag_offset, "an end-group tag of field " +
                                    std::to_string(number) +
                                    " that closes no group open here");
      }
      if (number == 0) return Fail(tag_offset, "a tag with field number 0");
      if (wire_type > WireFormat::WIRE_FIXED32) {
        return Fail(tag_offset, "a tag with the invalid wire type " +
                                    std::to_string(wire_type));
      }

      const FieldDescriptor* field = FindField(type, number);
      if (field != nullptr &&
          wire_type != WireFormat::WireTypeForFieldType(field->type())) {
        field = nullptr;  // read as an unknown field, as the parser does
      }
      path_.push_back(Segment(field, number, &elements_seen));
      if (!WalkValue(field, number, wire_type, tag_offset, end, depth)) {
        return false;
      }
      path_.pop_back();
    }
  }

  const ParseProblem& problem() const { return problem_; }

 private:
  const FieldDescriptor* FindField(const Descriptor* type, int number) const {
    if (type == nullptr) return nullptr;
    const FieldDescriptor* field = type->FindFieldByNumber(number);
    if (field == nullptr && type->IsExtensionNumber(number)) {
      field = pool_->FindExtensionByNumber(type, number);
    }
    return field;
  }

  // The path segment of one value: the field's name with the element
  // index for a repeated field.
  static std::string Segment(const FieldDescriptor* field, int number,
                             std::map<int, int>* elements_seen) {
    if (field == nullptr) return std::to_string(number);
    std::string segment =
        field->is_extension() ? "[" + field->full_name() + "]" : field->name();
    if (field->is_repeated()) {
      segment += "[" + std::to_string((*elements_seen)[number]++) + "]";
    }
    return segment;
  }

  bool WalkValue(const FieldDescriptor* field, int number,
                 WireFormat::WireType wire_type, size_t tag_offset, size_t end,
                 int depth) {
    switch (wire_type) {
      case WireFormat::WIRE_VARINT: {
        uint64 value;
        return ReadVarint(end, &value, "varint value", tag_offset);
      }
      case WireFormat::WIRE_FIXED64:
        return Take(end, 8, "fixed64 value", tag_offset);
      case WireFormat::WIRE_FIXED32:
        return Take(end, 4, "fixed32 value", tag_offset);
      case WireFormat::WIRE_LENGTH_DELIMITED: {
        uint64 length64;
        if (!ReadVarint(end, &length64, "length", tag_offset)) return false;
        const uint32 length = static_cast<uint32>(length64);
        if (length > 0x7FFFFFFFu) {
          return Fail(tag_offset, "a length of " + std::to_string(length) +
                                      " bytes, more than a value may have");
        }
        if (length > end - position_) {
          return Fail(tag_offset, "a length of " + std::to_string(length) +
                                      " bytes where only " +
                                      std::to_string(end - position_) +
                                      " remain");
        }
        const size_t value_end = position_ + length;
        if (field == nullptr ||
            field->type() != FieldDescriptor::TYPE_MESSAGE) {
          return Take(end, length, "value", tag_offset);
        }
        if (depth + 1 > kRecursionLimit) return TooDeep(tag_offset);
        return WalkMessage(field->message_type(), value_end, 0, depth + 1);
      }
      default:  // a start-group tag; WalkMessage refuses the others
        if (depth + 1 > kRecursionLimit) return TooDeep(tag_offset);
        return WalkMessage(field == nullptr ? nullptr : field->message_type(),
                           end, number, depth + 1);
    }
  }

  // The reads of a tag or a value. A problem is reported at `at`: the
  // offset of the tag, whether the tag itself or its field's value is
  // broken, as the kelvane program reports it.
  bool ReadVarint(size_t end, uint64* value, const char* what, size_t at) {
    *value = 0;
    for (int count = 0;; ++count) {
      if (!Available(end, 1, at, what)) return false;
      const unsigned char byte = data_[position_++];
      if (count == 9 && byte > 1) {
        // A tenth byte can only carry bit 63.
        return Fail(at, std::string("a ") + what +
                            ((byte & 0x80) ? " longer than 10 bytes"
                                           : " of more than 64 bits"));
      }
      *value |= static_cast<uint64>(byte & 0x7f) << (7 * count);
      if ((byte & 0x80) == 0) return true;
    }
  }

  bool Take(size_t end, size_t count, const char* what, size_t at) {
    if (!Available(end, count, at, what)) return false;
    position_ += count;
    return true;
  }

  // Whether `count` more bytes can be read before `end` and the total bytes
  // limit; else records why not, at `at`.
  bool Available(size_t end, size_t count, size_t at, const char* what) {
    const size_t limit = end < readable_ ? end : readable_;
    if (count <= limit - position_) return true;
    if (limit == readable_ && readable_ < size_) {
      return Fail(at,
                  std::string("a ") + what + " reaching past the limit of " +
                      std::to_string(kTotalBytesLimit) + " bytes on one input");
    }
    if (limit == size_) {
      return Fail(
          at, std::string("a ") + what + " cut off by the end of the input");
    }
    return Fail(at, std::string("a ") + what +
                        " reaching past the end of its enclosing message");
  }

  bool TooDeep(size_t offset) {
    return Fail(offset, "a message nested more than " +
                            std::to_string(kRecursionLimit) + " levels deep");
  }

  bool Fail(size_t offset, const std::string& reason) {
    problem_.offset = offset;
    problem_.reason = reason;
    problem_.path.clear();
    for (const std::string& segment : path_) {
      if (!problem_.path.empty()) problem_.path += ".";
      problem_.path += segment;
    }
    return false;
  }

  const DescriptorPool* pool_;
  const unsigned char* data_;
  const size_t size_;
  const size_t readable_;  // the bytes within the total bytes limit
  size_t position_ = 0;
  std::vector<std::string> path_;
  ParseProblem problem_;
};

}  // namespace

bool DiagnoseParse(const Descriptor* type, const DescriptorPool* pool,
                   const char* data, size_t size, ParseProblem* problem) {
  Walker walker(pool, data, size);
  if (walker.WalkMessage(type, size, 0, 0)) return false;
  *problem = walker.problem();
  return true;
}

}  // namespace python
}  // namespace kelvane
}  // namespace zentara
