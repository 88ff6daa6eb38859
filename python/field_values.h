// Field values between Python and messages. Each C++ value type of a field
// has one Python type: int for the integer types, float, bool, str for
// string fields (bytes that are not UTF-8 come through as surrogate
// escapes and go back unchanged), bytes for bytes fields, and the value's
// name for an enum (a name or a number when setting). A sub-message is a
// dict, or a message of its type; a repeated field a list, or any iterable
// when setting. A wrong Python type raises TypeError, a value out of the
// field's range or an enum value the type does not declare ValueError, an
// unknown field name AttributeError.
//
// All of it runs with the interpreter lock held.

#ifndef ZENTARA_KELVANE_PYTHON_FIELD_VALUES_H_
#define ZENTARA_KELVANE_PYTHON_FIELD_VALUES_H_

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/message.h"

namespace zentara {
namespace kelvane {
namespace python {

namespace py = pybind11;

// Replaces `*bytes` with the contents of `object`, a contiguous bytes-like
// object other than str. False, with `*bytes` unchanged, for any other
// object; BufferError for a buffer that is not contiguous.
bool CopyBuffer(py::handle object, std::string* bytes);

// The field of `type` named `name`: a field's own name, or "[full.name]" of
// an extension known to `message`'s reflection. Throws AttributeError when
// there is none.
const FieldDescriptor* FieldByName(const Message& message,
                                   const std::string& name);
// The name under which to_dict and FieldByName know `field`.
std::string FieldKey(const FieldDescriptor* field);

// The Python value of a field that does not hold messages: element `index`
// of a repeated field, or the singular value when `index` is -1.
py::object ScalarToPython(const Message& message, const FieldDescriptor* field,
                          int index, bool enums_as_numbers);

// The message as a dict of its set fields (non-empty repeated ones), keyed
// by FieldKey, with sub-messages as dicts and repeated fields as lists.
py::dict MessageToDict(const Message& message, bool enums_as_numbers);

// Changes to a message that already holds data. Each converts the whole
// value first, so that on any error the message is left as it was. `depth`
// is the message's nesting level below its root: sub-messages may not nest
// deeper than MessageNode::kMaxDepth.
//
// Replaces the value of `field` (all elements of a repeated field).
void AssignField(Message* message, const FieldDescriptor* field,
                 py::handle value, int depth);
// Appends each element of `values` to repeated field `field`.
void ExtendField(Message* message, const FieldDescriptor* field,
                 py::handle values, int depth);
// Replaces element `index` (in range) of repeated field `field`.
void ReplaceElement(Message* message, const FieldDescriptor* field, int index,
                    py::handle value, int depth);

// Sets the fields of the empty, unshared `message` from the dict `fields`,
// nested dicts and lists included. On an error the message holds part of
// the data and should be dropped.
void FillFromDict(Message* message, py::handle fields, int depth);

}  // namespace python
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_PYTHON_FIELD_VALUES_H_
