/*
 * Walks two messages in step through their reflection and stops at the first difference.
 * MessagesEqual clears the caller's path and hands both messages to a Comparison, whose Messages
 * lines up the set fields of each side and passes each pair through Field to Value, which calls
 * Messages again for sub-messages. Unknown fields are compared after the known fields of the same
 * message. The calls share one path string: a component is entered before its value is compared
 * and left only if the values are equal, so a false result unwinds with the path still naming the
 * difference.
 */
#include "zentara/kelvane/message_equality.h"

#include <cmath>
#include <string>
#include <vector>

#include "zentara/kelvane/cpp_type_traits_internal.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/unknown_field_set.h"

namespace zentara {
namespace kelvane {

namespace {

// The path of the difference grows as the comparison descends and is
// trimmed as it returns, so that only a difference pays for building it.
class Comparison {
 public:
  Comparison(UnknownFieldComparison unknown_fields, std::string* path)
      : unknown_fields_(unknown_fields), path_(path) {}

  bool Messages(const Message& a, const Message& b) {
    const Descriptor* type = a.GetDescriptor();
    // Equal pointers settle the common case; the name comparison lets messages whose descriptors
    // are separate objects for one type still compare. Nothing is entered here, so for a
    // sub-message the path ends at the field that holds it.
    if (type != b.GetDescriptor() &&
        type->full_name() != b.GetDescriptor()->full_name()) {
      return false;
    }
    const Message::Reflection& ra = *a.GetReflection();
    const Message::Reflection& rb = *b.GetReflection();
    std::vector<const FieldDescriptor*> fields_a, fields_b;
    ra.ListFields(&fields_a);
    rb.ListFields(&fields_b);
    for (size_t i = 0; i < fields_a.size() || i < fields_b.size(); ++i) {
      // Both lists are in number order: the smaller number present on one
      // side only is the first difference.
      if (i == fields_a.size() || i == fields_b.size() ||
          fields_a[i]->number() != fields_b[i]->number()) {
        // With fields 1, 3 in a and 1, 2, 3 in b, index 1 pairs 3 with 2, and the smaller, 2, is
        // the one a lacks. Once one list has run out, the other's next field is the missing one.
        const FieldDescriptor* missing =
            i == fields_a.size() ? fields_b[i]
            : i == fields_b.size() ||
                    fields_a[i]->number() < fields_b[i]->number()
                ? fields_a[i]
                : fields_b[i];
        Enter(missing, -1);
        return false;
      }
      // Each reflection gets the descriptor from its own list, since a reflection accepts only
      // fields of its own message's type.
      if (!Field(ra, fields_a[i], rb, fields_b[i])) return false;
    }
    return unknown_fields_ == UnknownFieldComparison::kIgnore ||
           UnknownFields(ra.GetUnknownFields(), rb.GetUnknownFields());
  }

 private:
  bool Field(const Message::Reflection& ra, const FieldDescriptor* fa,
             const Message::Reflection& rb, const FieldDescriptor* fb) {
    if (!fa->is_repeated()) {
      Enter(fa, -1);
      // Returning without Leave() is deliberate: the entered component must stay in the path.
      if (!Value(ra, fa, rb, fb, -1)) return false;
      Leave();
      return true;
    }
    const int size = ra.FieldSize(fa);
    if (size != rb.FieldSize(fb)) {
      Enter(fa, -1);
      return false;
    }
    for (int i = 0; i < size; ++i) {
      Enter(fa, i);
      if (!Value(ra, fa, rb, fb, i)) return false;
      Leave();
    }
    return true;
  }

  // Compares one value (element `index`, or the singular value below 0).
  bool Value(const Message::Reflection& ra, const FieldDescriptor* fa,
             const Message::Reflection& rb, const FieldDescriptor* fb,
             int index) {
    return internal::VisitCppType(fa->cpp_type(), [&](auto traits) {
      using Traits = decltype(traits);
      // The branches are chosen at compile time for each traits type, so number() is compiled only
      // for enums and isnan only for floating-point values.
      if constexpr (Traits::kCppType == FieldDescriptor::CPPTYPE_MESSAGE) {
        return Messages(internal::GetAt<Traits>(ra, fa, index),
                        internal::GetAt<Traits>(rb, fb, index));
      } else if constexpr (Traits::kCppType == FieldDescriptor::CPPTYPE_ENUM) {
        return internal::GetAt<Traits>(ra, fa, index)->number() ==
               internal::GetAt<Traits>(rb, fb, index)->number();
      } else {
        const auto x = internal::GetAt<Traits>(ra, fa, index);
        const auto y = internal::GetAt<Traits>(rb, fb, index);
        if constexpr (Traits::kCppType == FieldDescriptor::CPPTYPE_DOUBLE ||
                      Traits::kCppType == FieldDescriptor::CPPTYPE_FLOAT) {
          // Since == decides first, 0.0 and -0.0 count as equal although their encodings differ.
          return x == y || (std::isnan(x) && std::isnan(y));
        } else {
          return x == y;
        }
      }
    });
  }

  bool UnknownFields(const UnknownFieldSet& a, const UnknownFieldSet& b) {
    // The common prefix is compared first, so a differing value is reported ahead of a difference
    // in count. If a holds three fields and b only the first two, count is 2 and a.field(2) is
    // named.
    const int count =
        a.field_count() < b.field_count() ? a.field_count() : b.field_count();
    for (int i = 0; i < count; ++i) {
      if (!UnknownFieldEqual(a.field(i), b.field(i))) {
        EnterUnknown(a.field(i).number());
        return false;
      }
    }
    if (a.field_count() == b.field_count()) return true;
    EnterUnknown(a.field_count() > count ? a.field(count).number()
                                         : b.field(count).number());
    return false;
  }

  bool UnknownFieldEqual(const UnknownField& a, const UnknownField& b) {
    // The group counts must match before the loop below, which uses a's count to index b's groups.
    if (a.number() != b.number() || a.group_size() != b.group_size() ||
        !Same(a.varint(), b.varint()) || !Same(a.fixed32(), b.fixed32()) ||
        !Same(a.fixed64(), b.fixed64()) ||
        !Same(a.length_delimited(), b.length_delimited())) {
      return false;
    }
    for (int i = 0; i < a.group_size(); ++i) {
      // A difference inside a group is reported at the group's number.
      Comparison inner(unknown_fields_, nullptr);
      if (!inner.UnknownFields(a.group(i), b.group(i))) return false;
    }
    return true;
  }

  template <typename Container>
  static bool Same(const Container& a, const Container& b) {
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i) {
      if (!(a.Get(i) == b.Get(i))) return false;
    }
    return true;
  }

  // The mark is taken before the dot is added, so Leave() removes both. From "record[3]", length
  // 9, entering latitude gives "record[3].latitude", and leaving cuts it back to 9.
  void Enter(const FieldDescriptor* field, int index) {
    if (path_ == nullptr) return;
    marks_.push_back(path_->size());
    if (!path_->empty()) *path_ += '.';
    if (field->is_extension()) {
      *path_ += '(' + field->full_name() + ')';
    } else {
      *path_ += field->name();
    }
    if (index >= 0) *path_ += '[' + std::to_string(index) + ']';
  }
  // Pushes no mark, because callers return false right after it and no Leave() follows.
  void EnterUnknown(int number) {
    if (path_ == nullptr) return;
    if (!path_->empty()) *path_ += '.';
    *path_ += std::to_string(number);
  }
  void Leave() {
    if (path_ == nullptr) return;
    path_->resize(marks_.back());
    marks_.pop_back();
  }

  const UnknownFieldComparison unknown_fields_;
  std::string* const path_;
  // The path's length before each component still entered.
  std::vector<size_t> marks_;
};

}  // namespace

bool MessagesEqual(const Message& a, const Message& b,
                   UnknownFieldComparison unknown_fields,
                   std::string* first_difference) {
  if (first_difference != nullptr) first_difference->clear();
  Comparison comparison(unknown_fields, first_difference);
  return comparison.Messages(a, b);
}

}  // namespace kelvane
}  // namespace zentara
