#include "zentara/kelvane/unknown_field_set.h"

namespace zentara {
namespace kelvane {

template class RepeatedPtrField<UnknownFieldSet>;

// Defined here as well, so that the DLL exports the constant to callers that
// take its address or bind it to a reference.
constexpr int UnknownFieldSet::kMaxInactiveFields;

UnknownFieldSet::UnknownFieldSet() : internal_(nullptr) {}

UnknownFieldSet::~UnknownFieldSet() {
  if (internal_ == nullptr) return;
  for (const auto& entry : internal_->fields_by_number) delete entry.second;
  delete internal_;
}

void UnknownFieldSet::ClearFallback() {
  std::map<int, UnknownField*>& fields = internal_->fields_by_number;
  if (fields.size() > static_cast<size_t>(kMaxInactiveFields)) {
    // Too many numbers to be worth keeping: a set that once saw many distinct
    // numbers must not hold all their storage forever.
    for (const auto& entry : fields) delete entry.second;
    fields.clear();
  } else {
    for (UnknownField* field : internal_->active_fields) {
      field->Clear();
      field->index_ = -1;
    }
  }
  internal_->active_fields.clear();
}

void UnknownFieldSet::MergeFrom(const UnknownFieldSet& other) {
  // Adding fields to this set may grow the very list being walked when
  // `other` is this set; walking only the fields present at the start keeps
  // the loop finite and each field is merged with itself once.
  const int count = other.field_count();
  for (int i = 0; i < count; ++i) {
    const UnknownField& source = other.field(i);
    AddField(source.number())->MergeFrom(source);
  }
}

UnknownField* UnknownFieldSet::AddField(int number) {
  if (internal_ == nullptr) internal_ = new Internal;
  UnknownField*& slot = internal_->fields_by_number[number];
  if (slot == nullptr) slot = new UnknownField(number);
  if (slot->index_ == -1) {
    slot->index_ = static_cast<int>(internal_->active_fields.size());
    internal_->active_fields.push_back(slot);
  }
  return slot;
}

const UnknownField* UnknownFieldSet::FindFieldByNumber(int number) const {
  if (internal_ == nullptr) return nullptr;
  auto it = internal_->fields_by_number.find(number);
  if (it == internal_->fields_by_number.end() || it->second->index_ == -1) {
    return nullptr;
  }
  return it->second;
}

UnknownField::UnknownField(int number) : number_(number), index_(-1) {}

UnknownField::~UnknownField() {}

void UnknownField::Clear() {
  varint_.Clear();
  fixed32_.Clear();
  fixed64_.Clear();
  length_delimited_.Clear();
  group_.Clear();
}

void UnknownField::MergeFrom(const UnknownField& other) {
  if (&other == this) {
    // The containers append from their own storage while growing it; merging
    // from a snapshot keeps the source stable.
    UnknownField snapshot(number_);
    snapshot.MergeFrom(*this);
    MergeFrom(snapshot);
    return;
  }
  varint_.MergeFrom(other.varint_);
  fixed32_.MergeFrom(other.fixed32_);
  fixed64_.MergeFrom(other.fixed64_);
  for (int i = 0; i < other.length_delimited_.size(); ++i) {
    add_length_delimited(other.length_delimited_.Get(i));
  }
  for (int i = 0; i < other.group_.size(); ++i) {
    add_group()->MergeFrom(other.group_.Get(i));
  }
}

}  // namespace kelvane
}  // namespace zentara
