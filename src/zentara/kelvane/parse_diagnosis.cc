#include "zentara/kelvane/parse_diagnosis.h"

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zentara/kelvane/wire_format.h"

namespace zentara {
namespace kelvane {

namespace {

typedef internal::WireFormat WireFormat;

std::string WithDigitGroups(unsigned long long value) {
  std::string digits = std::to_string(value);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// How deep sub-messages and groups may nest below the top, as in the
// coded input stream.
const int kNestingLimit = 64;

// One field on the way down: by name (with its index if repeated), or by
// number when the type does not know it.
struct PathStep {
  const FieldDescriptor* field;
  int number;
  int index;
};

// The place of a problem in a tag, which belongs to no field yet.
const PathStep kAtTag = {nullptr, 0, -1};

// One walk over the bytes. The walk keeps the path to the field being read,
// so that a problem can name it.
class Walker {
 public:
  // `readable` is where the parser's total bytes limit cuts the `size`
  // bytes at `data` (`size` when it does not).
  Walker(const unsigned char* data, size_t size, size_t readable)
      : data_(data), size_(size), readable_(readable) {}

  // Walks [position_, end) as a message of `type`; `group_number` is the
  // number of the group being read, 0 for a length-delimited or top-level
  // message.
  bool WalkMessage(const Descriptor* type, size_t end, int depth,
                   int group_number) {
    const std::vector<const FieldDescriptor*>& by_number = FieldsByNumber(type);
    std::vector<std::pair<int, int>> counts;  // field number, elements seen
    while (position_ < end) {
      const size_t tag_offset = position_;
      uint64 tag64;
      if (!ReadVarint(end, &tag64)) {
        return Fail(tag_offset, kAtTag, ReadVarintProblem("tag"));
      }
      const uint32 tag = static_cast<uint32>(tag64);
      const int number = WireFormat::GetTagFieldNumber(tag);
      const int wire_type = static_cast<int>(WireFormat::GetTagWireType(tag));
      if (wire_type == WireFormat::WIRE_END_GROUP) {
        if (group_number == 0) {
          return Fail(tag_offset, kAtTag,
                      "end-group tag of field " + std::to_string(number) +
                          " outside any group");
        }
        if (number != group_number) {
          return Fail(tag_offset, kAtTag,
                      "end-group tag of field " + std::to_string(number) +
                          " closes the group of field " +
                          std::to_string(group_number));
        }
        return true;
      }
      if (number == 0)
        return Fail(tag_offset, kAtTag, "tag with field number 0");
      if (wire_type > WireFormat::WIRE_FIXED32) {
        return Fail(tag_offset, kAtTag,
                    "invalid wire type " + std::to_string(wire_type) +
                        " in the tag of field " + std::to_string(number));
      }
      const FieldDescriptor* field = FindField(type, by_number, number);
      const bool as_declared =
          field != nullptr &&
          wire_type == WireFormat::WireTypeForFieldType(field->type());
      if (!as_declared) field = nullptr;  // read and kept as unknown
      PathStep step = {field, number, -1};
      if (count_elements_ && field != nullptr && field->is_repeated()) {
        step.index = NextIndex(number, &counts);
      }
      if (!WalkValue(field, number, wire_type, end, depth, tag_offset, step)) {
        return false;
      }
      if (depth == 0 && runs_ != nullptr) {
        AddToRuns(number, as_declared, tag_offset);
      }
    }
    if (group_number != 0) {
      return Fail(position_, kAtTag,
                  "the group of field " + std::to_string(group_number) +
                      " has no end-group tag before " + EndName());
    }
    if (depth == 0 && position_ < size_) {
      return Fail(position_, kAtTag, ReadVarintProblem("tag"));
    }
    return true;
  }

  const ParseProblem& problem() const { return problem_; }

  // Where to record the top-level fields; null (the default) for nowhere.
  void set_runs(std::vector<FieldRun>* runs) { runs_ = runs; }
  // Whether paths give the index of each element of a repeated field; the
  // counting costs, so a first walk goes without and only one that found a
  // problem is repeated with it.
  void set_count_elements(bool count) { count_elements_ = count; }

 private:
  static std::string StepText(const PathStep& step) {
    std::string text = step.field == nullptr ? std::to_string(step.number)
                       : step.field->is_extension()
                           ? "[" + step.field->full_name() + "]"
                           : step.field->name();
    if (step.index >= 0) text += "[" + std::to_string(step.index) + "]";
    return text;
  }

  // Adds the top-level field that began at `begin` and ends at position_.
  void AddToRuns(int number, bool as_declared, size_t begin) {
    if (!runs_->empty() && runs_->back().number == number &&
        runs_->back().end == begin) {
      runs_->back().end = position_;
      runs_->back().as_declared = runs_->back().as_declared && as_declared;
      return;
    }
    runs_->push_back(FieldRun{number, as_declared, begin, position_});
  }

  // The declared fields of `type` (null: none) by number, for the numbers
  // up to the largest declared one when that is small enough for a table.
  // The descriptor's own lookup takes its pool's lock, which was a large
  // part of a walk over many small messages.
  const std::vector<const FieldDescriptor*>& FieldsByNumber(
      const Descriptor* type) {
    const auto found = fields_by_number_.find(type);
    if (found != fields_by_number_.end()) return found->second;
    std::vector<const FieldDescriptor*>& table = fields_by_number_[type];
    const int kLargestInTable = 4096;
    int largest = 0;
    for (int i = 0; type != nullptr && i < type->field_count(); ++i) {
      largest = std::max(largest, type->field(i)->number());
    }
    if (largest <= kLargestInTable) {
      table.resize(static_cast<size_t>(largest) + 1);
      for (int i = 0; type != nullptr && i < type->field_count(); ++i) {
        table[static_cast<size_t>(type->field(i)->number())] = type->field(i);
      }
    }
    return table;
  }

  // The field of `type` numbered `number`, declared (found in `by_number`,
  // the table of `type`, when it is in its range) or an extension.
  static const FieldDescriptor* FindField(
      const Descriptor* type,
      const std::vector<const FieldDescriptor*>& by_number, int number) {
    if (type == nullptr) return nullptr;
    const FieldDescriptor* field =
        static_cast<size_t>(number) < by_number.size()
            ? by_number[number]
            : type->FindFieldByNumber(number);
    if (field == nullptr && type->IsExtensionNumber(number)) {
      field = type->file()->pool()->FindExtensionByNumber(type, number);
    }
    return field;
  }

  static int NextIndex(int number, std::vector<std::pair<int, int>>* counts) {
    for (auto& count : *counts) {
      if (count.first == number) return count.second++;
    }
    counts->emplace_back(number, 1);
    return 0;
  }

  // Reads the value after the tag at `tag_offset`; `step` names the field in
  // the path.
  bool WalkValue(const FieldDescriptor* field, int number, int wire_type,
                 size_t end, int depth, size_t tag_offset,
                 const PathStep& step) {
    switch (wire_type) {
      case WireFormat::WIRE_VARINT: {
        uint64 ignored;
        if (!ReadVarint(end, &ignored)) {
          return Fail(tag_offset, step, ReadVarintProblem("varint"));
        }
        return true;
      }
      case WireFormat::WIRE_FIXED64:
        return Skip(8, end, tag_offset, step, "8-byte value");
      case WireFormat::WIRE_FIXED32:
        return Skip(4, end, tag_offset, step, "4-byte value");
      case WireFormat::WIRE_LENGTH_DELIMITED: {
        uint64 length;
        if (!ReadVarint(end, &length)) {
          return Fail(tag_offset, step, ReadVarintProblem("length"));
        }
        if (length > static_cast<uint64>(INT_MAX)) {
          return Fail(tag_offset, step,
                      "length " + WithDigitGroups(length) +
                          " is beyond the 2 GiB a message can be");
        }
        if (length > end - position_) {
          return Fail(tag_offset, step,
                      "length " + WithDigitGroups(length) +
                          " runs past the end of " + EndName() + " (" +
                          WithDigitGroups(end - position_) + " bytes left)");
        }
        const size_t value_end = position_ + static_cast<size_t>(length);
        if (field == nullptr ||
            field->type() != FieldDescriptor::TYPE_MESSAGE) {
          position_ = value_end;
          return true;
        }
        return WalkNested(field->message_type(), value_end, depth, 0,
                          tag_offset, step);
      }
      case WireFormat::WIRE_START_GROUP:
        return WalkNested(field == nullptr ? nullptr : field->message_type(),
                          end, depth, number, tag_offset, step);
    }
    return true;
  }

  bool WalkNested(const Descriptor* type, size_t end, int depth,
                  int group_number, size_t tag_offset, const PathStep& step) {
    if (depth + 1 > kNestingLimit) {
      return Fail(tag_offset, step,
                  "the nesting limit of " + std::to_string(kNestingLimit) +
                      " levels of sub-messages is reached");
    }
    path_.push_back(step);
    // A group ends with the message around it, a sized message on its own.
    const bool saved_end_is_input = end_is_input_;
    if (group_number == 0) end_is_input_ = false;
    const bool walked = WalkMessage(type, end, depth + 1, group_number);
    end_is_input_ = saved_end_is_input;
    path_.pop_back();
    return walked;
  }

  bool Skip(size_t count, size_t end, size_t tag_offset, const PathStep& step,
            const char* what) {
    if (end - position_ < count) {
      return Fail(tag_offset, step,
                  std::string("the ") + what + " is cut off by the end of " +
                      EndName());
    }
    position_ += count;
    return true;
  }

  // A varint of at most 64 bits in at most 10 bytes that ends before `end`;
  // false, with position_ where it stopped and varint_fault_ saying why,
  // otherwise.
  bool ReadVarint(size_t end, uint64* value) {
    // Tags, lengths and small numbers take one byte.
    if (position_ < end && data_[position_] < 0x80) {
      *value = data_[position_++];
      return true;
    }
    *value = 0;
    varint_fault_ = nullptr;
    for (int shift = 0; shift < 63; shift += 7) {
      if (position_ == end) return false;
      const unsigned char byte = data_[position_++];
      *value |= static_cast<uint64>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    if (position_ == end) return false;
    // The tenth byte has room for bit 63 alone.
    const unsigned char last = data_[position_++];
    *value |= static_cast<uint64>(last) << 63;
    if (last <= 1) return true;
    varint_fault_ =
        (last & 0x80) != 0 ? "longer than 10 bytes" : "of more than 64 bits";
    return false;
  }

  // Why ReadVarint() failed, reading a `what`.
  std::string ReadVarintProblem(const char* what) const {
    if (varint_fault_ == nullptr) {
      return std::string("the ") + what + " is cut off by the end of " +
             EndName();
    }
    return std::string("the ") + what + " is a varint " + varint_fault_;
  }

  // "the input" at the top (or, when the parser's total bytes limit cuts
  // it, the bytes it reads), "the enclosing message" inside a length-
  // delimited one.
  std::string EndName() const {
    if (!end_is_input_) return "the enclosing message";
    if (readable_ < size_) {
      return "the " + WithDigitGroups(readable_) + " bytes the parser reads";
    }
    return "the input";
  }

  // Fails at the field `step` (number 0: at a tag, in the message itself).
  bool Fail(size_t offset, const PathStep& step, const std::string& reason) {
    problem_.offset = offset;
    problem_.path.clear();
    for (const PathStep& outer : path_) {
      problem_.path += (problem_.path.empty() ? "" : ".") + StepText(outer);
    }
    if (step.number != 0) {
      problem_.path += (problem_.path.empty() ? "" : ".") + StepText(step);
    }
    problem_.reason = reason;
    return false;
  }

  const unsigned char* const data_;
  const size_t size_;
  const size_t readable_;
  size_t position_ = 0;
  const char* varint_fault_ = nullptr;  // null: the last varint was cut off
  bool end_is_input_ = true;            // the current end is that of the input
  std::vector<PathStep> path_;
  std::vector<FieldRun>* runs_ = nullptr;
  std::unordered_map<const Descriptor*, std::vector<const FieldDescriptor*>>
      fields_by_number_;
  bool count_elements_ = false;
  ParseProblem problem_;
};

}  // namespace

bool FindParseProblem(const Descriptor* type, const char* data, size_t size,
                      size_t byte_limit, ParseProblem* problem,
                      std::vector<FieldRun>* runs) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
  const size_t readable = std::min(size, byte_limit);
  Walker walker(bytes, size, readable);
  if (runs != nullptr) runs->clear();
  walker.set_runs(runs);
  if (walker.WalkMessage(type, readable, 0, 0)) return true;
  Walker counting(bytes, size, readable);
  counting.set_count_elements(true);
  counting.WalkMessage(type, readable, 0, 0);
  *problem = counting.problem();
  return false;
}

std::string DescribeParseProblem(const ParseProblem& problem) {
  std::string text = "at byte " + WithDigitGroups(problem.offset);
  if (!problem.path.empty()) text += " in " + problem.path;
  return text + ": " + problem.reason;
}

}  // namespace kelvane
}  // namespace zentara
