// Field-by-field equality of two messages of any kind.
//
// MessagesEqual compares two messages through their reflection, so a
// generated message, a dynamic one or one of each compare alike: the same
// type (by full name), the same fields present, equal values in the same
// order for repeated fields, sub-messages compared the same way, extensions
// included. Unknown fields count only when asked. Generated classes use it
// for their operator== and operator!=.

#ifndef ZENTARA_KELVANE_MESSAGE_EQUALITY_H_
#define ZENTARA_KELVANE_MESSAGE_EQUALITY_H_

#include <string>

#include "zentara/kelvane/message.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {

// Whether unknown fields take part in a comparison. Compared, they must hold
// the same values field by field, in the order in which they arrived.
enum class UnknownFieldComparison { kCompare, kIgnore };

// True when `a` and `b` are equal field by field. A singular field set in one
// and unset in the other differs even when the set value is the default.
// Floating-point values compare with ==, except that two NaNs are equal, so
// that a message always equals itself. Enum values compare by number.
//
// When they differ and `first_difference` is not null, it receives the path
// of the first difference met, in field-number order: field names joined by
// dots, with [index] for repeated elements and (full.name) for extensions,
// "record[3].positions[0].latitude"; a repeated field of different sizes is
// named without an index; an unknown field by its number, "record[3].17".
// The path is empty when the types themselves differ. Safe to call from
// several threads on messages that no thread changes meanwhile.
KELVANE_EXPORT bool MessagesEqual(
    const Message& a, const Message& b,
    UnknownFieldComparison unknown_fields = UnknownFieldComparison::kCompare,
    std::string* first_difference = nullptr);

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_MESSAGE_EQUALITY_H_
