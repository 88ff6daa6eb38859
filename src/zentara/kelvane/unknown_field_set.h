// Fields that a parser met but could not place in a message.
//
// An UnknownFieldSet keeps, per field number, every value that arrived for
// that number, sorted by how it was framed on the wire: varints, 32-bit and
// 64-bit fixed values, length-delimited payloads and groups (which are parsed
// into nested sets). Keeping them lets a program built against an older schema
// pass newer data through unchanged. The routines that read wire data into a
// set and write a set back out live in wire_format.h.
//
// A set that is never filled allocates nothing. Clearing a set keeps its field
// objects and their storage for reuse by the next parse, unless the set holds
// more than kMaxInactiveFields of them, in which case they are freed.
//
// Sets are plain single-threaded values: concurrent reads are safe, writes
// need external synchronization.

#ifndef ZENTARA_KELVANE_UNKNOWN_FIELD_SET_H_
#define ZENTARA_KELVANE_UNKNOWN_FIELD_SET_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "zentara/kelvane/repeated_field.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {

class UnknownField;

class KELVANE_EXPORT UnknownFieldSet {
 public:
  // A new set is empty and holds no internal record.
  UnknownFieldSet();
  // Deletes every field object the set owns, active or kept for reuse.
  ~UnknownFieldSet();

  UnknownFieldSet(const UnknownFieldSet&) = delete;
  UnknownFieldSet& operator=(const UnknownFieldSet&) = delete;

  // Most field objects a cleared set keeps for reuse; a set holding more is
  // freed entirely by Clear().
  static constexpr int kMaxInactiveFields = 100;

  // Removes every value. Field objects (with their storage) are kept for the
  // next AddField of the same number, up to kMaxInactiveFields of them.
  void Clear() {
    if (internal_ != nullptr) ClearFallback();
  }

  // Appends every value of `other`, field by field in `other`'s order.
  // `other` may be this set.
  void MergeFrom(const UnknownFieldSet& other);

  // Exchanges the contents (and the kept field objects) of the two sets in
  // constant time.
  void Swap(UnknownFieldSet* other) { std::swap(internal_, other->internal_); }

  // True when no field is active.
  bool empty() const {
    return internal_ == nullptr || internal_->active_fields.empty();
  }

  // The active fields, in the order in which they were first added since the
  // last Clear(). `index` must be below field_count(); it is not checked.
  int field_count() const {
    return internal_ == nullptr
               ? 0
               : static_cast<int>(internal_->active_fields.size());
  }
  const UnknownField& field(int index) const {
    return *internal_->active_fields[index];
  }
  UnknownField* mutable_field(int index) {
    return internal_->active_fields[index];
  }

  // Returns the active field for `number`, activating it (at the end of the
  // field list) if needed. Values added for one number accumulate in one
  // field. The field stays owned by the set and valid until the set is
  // destroyed or a Clear() frees the field objects.
  UnknownField* AddField(int number);

  // The active field for `number`, or null if there is none.
  const UnknownField* FindFieldByNumber(int number) const;

 private:
  // Created by the first AddField. `fields_by_number` owns every field object,
  // active or not; `active_fields` lists the active ones, each at the position
  // stored in its index.
  struct Internal {
    std::map<int, UnknownField*> fields_by_number;
    std::vector<UnknownField*> active_fields;
  };

  void ClearFallback();

  Internal* internal_;
};

// All values received for one field number, by wire framing. Created and
// destroyed only by its UnknownFieldSet. Indexed accessors do not check the
// index: it must be below the matching *_size().
class KELVANE_EXPORT UnknownField {
 public:
  UnknownField(const UnknownField&) = delete;
  UnknownField& operator=(const UnknownField&) = delete;

  int number() const { return number_; }
  // Position in the owning set's active field list; -1 while the field is
  // kept inactive for reuse.
  int index() const { return index_; }

  int varint_size() const { return varint_.size(); }
  int fixed32_size() const { return fixed32_.size(); }
  int fixed64_size() const { return fixed64_.size(); }
  int length_delimited_size() const { return length_delimited_.size(); }
  int group_size() const { return group_.size(); }

  uint64 varint(int i) const { return varint_.Get(i); }
  uint32 fixed32(int i) const { return fixed32_.Get(i); }
  uint64 fixed64(int i) const { return fixed64_.Get(i); }
  const std::string& length_delimited(int i) const {
    return length_delimited_.Get(i);
  }
  const UnknownFieldSet& group(int i) const { return group_.Get(i); }
  std::string* mutable_length_delimited(int i) {
    return length_delimited_.Mutable(i);
  }
  UnknownFieldSet* mutable_group(int i) { return group_.Mutable(i); }

  void set_varint(int i, uint64 value) { varint_.Set(i, value); }
  void set_fixed32(int i, uint32 value) { fixed32_.Set(i, value); }
  void set_fixed64(int i, uint64 value) { fixed64_.Set(i, value); }
  void set_length_delimited(int i, const std::string& value) {
    *length_delimited_.Mutable(i) = value;
  }

  void add_varint(uint64 value) { varint_.Add(value); }
  void add_fixed32(uint32 value) { fixed32_.Add(value); }
  void add_fixed64(uint64 value) { fixed64_.Add(value); }
  void add_length_delimited(const std::string& value) {
    *length_delimited_.Add() = value;
  }
  // A new empty payload (possibly a reused string), owned by this field.
  std::string* add_length_delimited() { return length_delimited_.Add(); }
  // A new empty group set (possibly a reused one), owned by this field.
  UnknownFieldSet* add_group() { return group_.Add(); }

  void clear_varint() { varint_.Clear(); }
  void clear_fixed32() { fixed32_.Clear(); }
  void clear_fixed64() { fixed64_.Clear(); }
  void clear_length_delimited() { length_delimited_.Clear(); }
  void clear_group() { group_.Clear(); }

  const RepeatedField<uint64>& varint() const { return varint_; }
  const RepeatedField<uint32>& fixed32() const { return fixed32_; }
  const RepeatedField<uint64>& fixed64() const { return fixed64_; }
  const RepeatedPtrField<std::string>& length_delimited() const {
    return length_delimited_;
  }
  const RepeatedPtrField<UnknownFieldSet>& group() const { return group_; }
  RepeatedField<uint64>* mutable_varint() { return &varint_; }
  RepeatedField<uint32>* mutable_fixed32() { return &fixed32_; }
  RepeatedField<uint64>* mutable_fixed64() { return &fixed64_; }
  RepeatedPtrField<std::string>* mutable_length_delimited() {
    return &length_delimited_;
  }
  RepeatedPtrField<UnknownFieldSet>* mutable_group() { return &group_; }

  // Empties all five lists; their storage is kept.
  void Clear();

  // Appends other's values of each kind after this field's own. `other` may
  // be this field.
  void MergeFrom(const UnknownField& other);

 private:
  friend class UnknownFieldSet;

  explicit UnknownField(int number);
  ~UnknownField();

  int number_;
  int index_;
  RepeatedField<uint64> varint_;
  RepeatedField<uint32> fixed32_;
  RepeatedField<uint64> fixed64_;
  RepeatedPtrField<std::string> length_delimited_;
  RepeatedPtrField<UnknownFieldSet> group_;
};

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_UNKNOWN_FIELD_SET_H_
