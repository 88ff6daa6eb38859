/*
 * Converts field values between Python objects and messages by reflection. Going in, Fill and
 * AppendOne walk lists and sub-messages, while FromPython turns a plain value into the C++ type
 * that VisitValueType selects; going out, MessageToDict and FieldToPython call each other down the
 * tree and ToPython handles the plain values. AssignField, ExtendField and ReplaceElement finish
 * converting before they change the target, using a scratch message for anything but a single
 * plain value, whereas FillFromDict writes straight into its message. The nesting level is passed
 * down with the calls and grows by one at each sub-message.
 */
#include "field_values.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "message_node.h"

namespace zentara {
namespace kelvane {
namespace python {
namespace {

using Reflection = Message::Reflection;

// The reflection accessors of each C++ value type of a field that does not
// hold messages; the conversions below and the one switch over the C++
// types in VisitValueType pick them by type.
template <typename T>
struct ValueAccess;
// The members are pointers to member functions, called as (reflection.*kGet)(field). The primary
// template has no body, so using a type without a specialization fails to compile.
template <>
struct ValueAccess<int32> {
  static constexpr auto kGet = &Reflection::GetInt32;
  static constexpr auto kGetRepeated = &Reflection::GetRepeatedInt32;
  static constexpr auto kSet = &Reflection::SetInt32;
  static constexpr auto kSetRepeated = &Reflection::SetRepeatedInt32;
  static constexpr auto kAdd = &Reflection::AddInt32;
};
template <>
struct ValueAccess<int64> {
  static constexpr auto kGet = &Reflection::GetInt64;
  static constexpr auto kGetRepeated = &Reflection::GetRepeatedInt64;
  static constexpr auto kSet = &Reflection::SetInt64;
  static constexpr auto kSetRepeated = &Reflection::SetRepeatedInt64;
  static constexpr auto kAdd = &Reflection::AddInt64;
};
template <>
struct ValueAccess<uint32> {
  static constexpr auto kGet = &Reflection::GetUInt32;
  static constexpr auto kGetRepeated = &Reflection::GetRepeatedUInt32;
  static constexpr auto kSet = &Reflection::SetUInt32;
  static constexpr auto kSetRepeated = &Reflection::SetRepeatedUInt32;
  static constexpr auto kAdd = &Reflection::AddUInt32;
};
template <>
struct ValueAccess<uint64> {
  static constexpr auto kGet = &Reflection::GetUInt64;
  static constexpr auto kGetRepeated = &Reflection::GetRepeatedUInt64;
  static constexpr auto kSet = &Reflection::SetUInt64;
  static constexpr auto kSetRepeated = &Reflection::SetRepeatedUInt64;
  static constexpr auto kAdd = &Reflection::AddUInt64;
};
template <>
struct ValueAccess<float> {
  static constexpr auto kGet = &Reflection::GetFloat;
  static constexpr auto kGetRepeated = &Reflection::GetRepeatedFloat;
  static constexpr auto kSet = &Reflection::SetFloat;
  static constexpr auto kSetRepeated = &Reflection::SetRepeatedFloat;
  static constexpr auto kAdd = &Reflection::AddFloat;
};
template <>
struct ValueAccess<double> {
  static constexpr auto kGet = &Reflection::GetDouble;
  static constexpr auto kGetRepeated = &Reflection::GetRepeatedDouble;
  static constexpr auto kSet = &Reflection::SetDouble;
  static constexpr auto kSetRepeated = &Reflection::SetRepeatedDouble;
  static constexpr auto kAdd = &Reflection::AddDouble;
};
template <>
struct ValueAccess<bool> {
  static constexpr auto kGet = &Reflection::GetBool;
  static constexpr auto kGetRepeated = &Reflection::GetRepeatedBool;
  static constexpr auto kSet = &Reflection::SetBool;
  static constexpr auto kSetRepeated = &Reflection::SetRepeatedBool;
  static constexpr auto kAdd = &Reflection::AddBool;
};
// Serves both string and bytes fields; the conversions tell them apart by field->type().
template <>
struct ValueAccess<std::string> {
  static constexpr auto kGet = &Reflection::GetString;
  static constexpr auto kGetRepeated = &Reflection::GetRepeatedString;
  static constexpr auto kSet = &Reflection::SetString;
  static constexpr auto kSetRepeated = &Reflection::SetRepeatedString;
  static constexpr auto kAdd = &Reflection::AddString;
};
// Enums pass through as value descriptors, not numbers, so a value has to be looked up in its enum
// type before it can be set.
template <>
struct ValueAccess<const EnumValueDescriptor*> {
  static constexpr auto kGet = &Reflection::GetEnum;
  static constexpr auto kGetRepeated = &Reflection::GetRepeatedEnum;
  static constexpr auto kSet = &Reflection::SetEnum;
  static constexpr auto kSetRepeated = &Reflection::SetRepeatedEnum;
  static constexpr auto kAdd = &Reflection::AddEnum;
};

// An empty tag that carries T to a generic lambda, which gets it back with decltype(type)::Type.
// No value of T has to be made for the dispatch.
template <typename T>
struct ValueType {
  using Type = T;
};

// Calls `visit(ValueType<T>())` with the C++ type T of `field`'s values;
// `field` must not hold messages.
template <typename Visitor>
auto VisitValueType(const FieldDescriptor* field, Visitor&& visit) {
  // The return type is deduced once for the whole switch, so a visitor must return the same type
  // for every T.
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return visit(ValueType<int32>());
    case FieldDescriptor::CPPTYPE_INT64:
      return visit(ValueType<int64>());
    case FieldDescriptor::CPPTYPE_UINT32:
      return visit(ValueType<uint32>());
    case FieldDescriptor::CPPTYPE_UINT64:
      return visit(ValueType<uint64>());
    case FieldDescriptor::CPPTYPE_FLOAT:
      return visit(ValueType<float>());
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return visit(ValueType<double>());
    case FieldDescriptor::CPPTYPE_BOOL:
      return visit(ValueType<bool>());
    case FieldDescriptor::CPPTYPE_ENUM:
      return visit(ValueType<const EnumValueDescriptor*>());
    // Strings leave the switch for the return below. A message field would take the same way and
    // be treated as a string, so callers have to rule it out with HoldsMessages first.
    case FieldDescriptor::CPPTYPE_STRING:
    case FieldDescriptor::CPPTYPE_MESSAGE:
      break;
  }
  return visit(ValueType<std::string>());
}

bool HoldsMessages(const FieldDescriptor* field) {
  return field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
}

// Being noreturn, this and OutOfRange can end a function that returns a value, as in
// IntegerFromPython, without a dummy return.
[[noreturn]] void WrongType(const FieldDescriptor* field, const char* expected,
                            py::handle value) {
  throw py::type_error(field->full_name() + " takes " + expected + ", not " +
                       Py_TYPE(value.ptr())->tp_name);
}

// Needs a clear Python error state, because it runs repr on the value; if repr itself raises, that
// error reaches the caller instead.
[[noreturn]] void OutOfRange(const FieldDescriptor* field, py::handle value) {
  throw py::value_error(py::repr(value).cast<std::string>() +
                        " is out of range for " + field->full_name() + " (" +
                        FieldDescriptor::kTypeToName[field->type()] + ")");
}

template <typename T>
T IntegerFromPython(const FieldDescriptor* field, py::handle value) {
  // Python's bool is a subclass of int and would pass as 0 or 1, so it is refused by name. Asking
  // for __index__ lets in int-like objects but not floats: 1.0 is a TypeError, not 1.
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
    WrongType(field, "an int", value);
  }
  const py::object number =
      py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!number) throw py::error_already_set();
  int overflow = 0;
  const long long signed_value =
      PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  // -1 is both a legal value and the error result, so the error state decides. An overflow sets no
  // Python error; it shows in `overflow`.
  if (signed_value == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow == 0) {
    // The signed bounds are compared as long long. For unsigned types the sign is tested first, as
    // the cast would turn -1 into a huge number. For int32, 2147483647 fits and 2147483648 does
    // not; for uint32, 4294967295 is the last that fits.
    const bool fits =
        std::is_signed<T>::value
            ? signed_value >=
                      static_cast<long long>(std::numeric_limits<T>::min()) &&
                  signed_value <=
                      static_cast<long long>(std::numeric_limits<T>::max())
            : signed_value >= 0 &&
                  static_cast<unsigned long long>(signed_value) <=
                      std::numeric_limits<T>::max();
    if (fits) return static_cast<T>(signed_value);
  } else if (overflow > 0 && !std::is_signed<T>::value) {
    // The number is above the long long range but may still fit uint64: 2^63 is accepted here.
    // 2^64 makes the call fail, and its OverflowError is cleared so that OutOfRange can report it.
    // For uint32 the comparison below refuses whatever gets this far.
    const unsigned long long unsigned_value =
        PyLong_AsUnsignedLongLong(number.ptr());
    if (PyErr_Occurred()) {
      PyErr_Clear();
    } else if (unsigned_value <= std::numeric_limits<T>::max()) {
      return static_cast<T>(unsigned_value);
    }
  }
  OutOfRange(field, value);
}

double RealFromPython(const FieldDescriptor* field, py::handle value) {
  // Takes anything with __float__ or __index__, so ints are accepted for float fields. A str has
  // neither and is refused, even one like "1.5".
  PyNumberMethods* number = Py_TYPE(value.ptr())->tp_as_number;
  if (PyBool_Check(value.ptr()) ||
      !(PyIndex_Check(value.ptr()) ||
        (number != nullptr && number->nb_float != nullptr))) {
    WrongType(field, "a float", value);
  }
  const double real = PyFloat_AsDouble(value.ptr());
  if (real == -1.0 && PyErr_Occurred()) {
    // An int too large for a double, such as 10**400, ends here. The pending error has to go
    // before OutOfRange calls repr.
    PyErr_Clear();
    OutOfRange(field, value);
  }
  return real;
}

std::string StringFromPython(const FieldDescriptor* field, py::handle value) {
  if (field->type() == FieldDescriptor::TYPE_BYTES) {
    if (PyBytes_Check(value.ptr())) {
      return std::string(PyBytes_AS_STRING(value.ptr()),
                         PyBytes_GET_SIZE(value.ptr()));
    }
    // Other bytes-like objects, such as a bytearray or a memoryview, are copied through the buffer
    // protocol; a str is turned down by CopyBuffer and becomes a TypeError.
    std::string bytes;
    if (!CopyBuffer(value, &bytes)) WrongType(field, "bytes", value);
    return bytes;
  }
  if (!PyUnicode_Check(value.ptr())) WrongType(field, "a str", value);
  // The reverse of the decoding in ToPython: the escape U+DCFF becomes the single byte 0xFF again.
  // Other lone surrogates, such as U+D800, cannot be encoded and end in the ValueError below.
  const py::object encoded = py::reinterpret_steal<py::object>(
      PyUnicode_AsEncodedString(value.ptr(), "utf-8", "surrogateescape"));
  if (!encoded) {
    PyErr_Clear();
    throw py::value_error(field->full_name() +
                          " takes text that can be written as UTF-8");
  }
  // Built from pointer and length, so that NUL characters inside the text are kept.
  return std::string(PyBytes_AS_STRING(encoded.ptr()),
                     PyBytes_GET_SIZE(encoded.ptr()));
}

const EnumValueDescriptor* EnumFromPython(const FieldDescriptor* field,
                                          py::handle value) {
  const EnumDescriptor* type = field->enum_type();
  const EnumValueDescriptor* found = nullptr;
  if (PyUnicode_Check(value.ptr())) {
    found = type->FindValueByName(value.cast<std::string>());
  } else if (!PyBool_Check(value.ptr()) && PyIndex_Check(value.ptr())) {
    const py::object number =
        py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    // A failed __index__ leaves `number` null and `wide` at -1; the check of the error state below
    // then throws the pending error, before `wide` is looked at.
    int overflow = 0;
    const long long wide =
        number ? PyLong_AsLongLongAndOverflow(number.ptr(), &overflow) : -1;
    if (PyErr_Occurred()) throw py::error_already_set();
    // A number outside int would be cut by the cast and could match a declared value: 4294967296
    // would become 0. It leaves `found` null instead and gets the same ValueError as an undeclared
    // number.
    if (overflow == 0 && wide >= std::numeric_limits<int>::min() &&
        wide <= std::numeric_limits<int>::max()) {
      found = type->FindValueByNumber(static_cast<int>(wide));
    }
  } else {
    WrongType(field, "an enum value's name or number", value);
  }
  if (found == nullptr) {
    throw py::value_error(type->full_name() + " has no value " +
                          py::repr(value).cast<std::string>() + " (in " +
                          field->full_name() + ")");
  }
  return found;
}

template <typename T>
T FromPython(const FieldDescriptor* field, py::handle value) {
  // bool has to come before the integral branch, since std::is_integral holds for it too. Just
  // True and False are taken; 1 and 0 are a TypeError.
  if constexpr (std::is_same<T, bool>::value) {
    if (!PyBool_Check(value.ptr())) WrongType(field, "a bool", value);
    return value.ptr() == Py_True;
  } else if constexpr (std::is_same<T, float>::value) {
    const double real = RealFromPython(field, value);
    // A finite double beyond the float range, such as 1e39, is refused, since the cast has no
    // defined result for it. Infinities and NaN pass and stay what they are.
    if (std::isfinite(real) && std::fabs(real) > FLT_MAX) {
      OutOfRange(field, value);
    }
    return static_cast<float>(real);
  } else if constexpr (std::is_same<T, double>::value) {
    return RealFromPython(field, value);
  } else if constexpr (std::is_integral<T>::value) {
    return IntegerFromPython<T>(field, value);
  } else if constexpr (std::is_same<T, std::string>::value) {
    return StringFromPython(field, value);
  } else {
    // What remains of the types VisitValueType hands out is the enum value descriptor.
    return EnumFromPython(field, value);
  }
}

template <typename T>
py::object ToPython(const FieldDescriptor* field, const T& value,
                    bool enums_as_numbers) {
  // Tested before the integral branch, as in FromPython; otherwise a bool field would read as an
  // int.
  if constexpr (std::is_same<T, bool>::value) {
    return py::bool_(value);
  } else if constexpr (std::is_floating_point<T>::value) {
    // A float is widened to Python's double exactly, so a float field set to 0.1 reads back as
    // 0.10000000149011612.
    return py::float_(value);
  } else if constexpr (std::is_integral<T>::value) {
    return py::int_(value);
  } else if constexpr (std::is_same<T, std::string>::value) {
    if (field->type() == FieldDescriptor::TYPE_BYTES) return py::bytes(value);
    // Bytes that are not valid UTF-8 do not raise: 0xFF becomes U+DCFF, which StringFromPython
    // turns back into 0xFF.
    PyObject* text = PyUnicode_DecodeUTF8(
        value.data(), static_cast<Py_ssize_t>(value.size()), "surrogateescape");
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(text);
  } else {
    if (enums_as_numbers) return py::int_(value->number());
    return py::str(value->name());
  }
}

// How many levels of sub-messages `message` holds below itself.
int NestingDepth(const Message& message) {
  // Counts set fields alone, through ListFields. A message without sub-messages gives 0; one whose
  // child holds a grandchild gives 2, and an empty child still counts as a level.
  const Reflection& reflection = *message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection.ListFields(&fields);
  int deepest = 0;
  for (const FieldDescriptor* field : fields) {
    if (!HoldsMessages(field)) continue;
    if (field->is_repeated()) {
      for (int i = 0; i < reflection.FieldSize(field); ++i) {
        deepest = std::max(
            deepest, 1 + NestingDepth(reflection.GetRepeatedMessage(field, i)));
      }
    } else {
      deepest =
          std::max(deepest, 1 + NestingDepth(reflection.GetMessage(field)));
    }
  }
  return deepest;
}

// A level equal to kMaxDepth is still allowed; the first one refused is kMaxDepth + 1.
void CheckDepth(int depth) {
  if (depth > MessageNode::kMaxDepth) {
    throw py::value_error("messages may nest at most " +
                          std::to_string(MessageNode::kMaxDepth) +
                          " levels deep");
  }
}

// Replaces the content of `target` (at nesting level `depth`) by `value`,
// a dict or a message of its type.
void FillMessage(Message* target, py::handle value, int depth) {
  // Comes before any descent and so bounds the recursion: a dict that contains itself ends in this
  // ValueError instead of using up the stack.
  CheckDepth(depth);
  if (PyDict_Check(value.ptr())) {
    FillFromDict(target, value, depth);
    return;
  }
  if (!py::isinstance<MessageNode>(value)) {
    throw py::type_error("a " + target->GetDescriptor()->full_name() +
                         " is given as a dict or a message of that type, "
                         "not " +
                         Py_TYPE(value.ptr())->tp_name);
  }
  const MessageNode& node = value.cast<const MessageNode&>();
  // Types are compared by descriptor address, so a type of the same name from another schema set
  // does not match.
  if (node.type() != target->GetDescriptor()) {
    throw py::type_error("a " + target->GetDescriptor()->full_name() +
                         " cannot be set from a " + node.type()->full_name() +
                         " message");
  }
  // The whole copied tree has to fit, not just its top: a message with 2 levels below it, placed
  // at level 3, is tested as level 5.
  CheckDepth(depth + NestingDepth(node.Read()));
  target->CopyFrom(node.Read());
}

// `depth` is the level of `message`, so a sub-message element lies at depth + 1. The element is
// added before it is filled; on an error it stays behind half filled, which is why callers work on
// a message that can be dropped.
void AppendOne(Message* message, const FieldDescriptor* field, py::handle value,
               int depth) {
  Reflection* reflection = message->GetReflection();
  if (HoldsMessages(field)) {
    FillMessage(reflection->AddMessage(field), value, depth + 1);
    return;
  }
  VisitValueType(field, [&](auto type) {
    using T = typename decltype(type)::Type;
    (reflection->*ValueAccess<T>::kAdd)(field, FromPython<T>(field, value));
  });
}

// Sets `field` of `message` from `value`: a repeated field gets every
// element of `value` appended.
void Fill(Message* message, const FieldDescriptor* field, py::handle value,
          int depth) {
  Reflection* reflection = message->GetReflection();
  if (field->is_repeated()) {
    // These are refused by type because iterating them would give the wrong elements: "ab" would
    // append "a" and "b", and a dict its keys.
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) ||
        PyDict_Check(value.ptr()) || py::isinstance<MessageNode>(value) ||
        !py::hasattr(value, "__iter__")) {
      WrongType(field, "a list", value);
    }
    for (py::handle element : value) AppendOne(message, field, element, depth);
  } else if (HoldsMessages(field)) {
    // MutableMessage makes the field present before it is filled, so an empty dict still gives a
    // set, empty sub-message.
    FillMessage(reflection->MutableMessage(field), value, depth + 1);
  } else {
    VisitValueType(field, [&](auto type) {
      using T = typename decltype(type)::Type;
      (reflection->*ValueAccess<T>::kSet)(field, FromPython<T>(field, value));
    });
  }
}

// An empty message of the type of `like`, into which a value is converted
// before it replaces anything.
std::unique_ptr<Message> Scratch(const Message& like) {
  return std::unique_ptr<Message>(like.New());
}

py::object FieldToPython(const Message& message, const FieldDescriptor* field,
                         int index, bool enums_as_numbers) {
  if (!HoldsMessages(field)) {
    return ScalarToPython(message, field, index, enums_as_numbers);
  }
  const Reflection& reflection = *message.GetReflection();
  // Recurses into MessageToDict, which comes back here for each field or element of the
  // sub-message.
  return MessageToDict(index < 0 ? reflection.GetMessage(field)
                                 : reflection.GetRepeatedMessage(field, index),
                       enums_as_numbers);
}

}  // namespace

bool CopyBuffer(py::handle object, std::string* bytes) {
  if (PyUnicode_Check(object.ptr()) || !PyObject_CheckBuffer(object.ptr())) {
    return false;
  }
  Py_buffer view;
  // PyBUF_SIMPLE asks for one contiguous run of bytes. On failure Python has set the error
  // already, and there is no view to release.
  if (PyObject_GetBuffer(object.ptr(), &view, PyBUF_SIMPLE) != 0) {
    throw py::error_already_set();
  }
  bytes->assign(static_cast<const char*>(view.buf),
                static_cast<size_t>(view.len));
  PyBuffer_Release(&view);
  return true;
}

const FieldDescriptor* FieldByName(const Message& message,
                                   const std::string& name) {
  const Descriptor* type = message.GetDescriptor();
  const FieldDescriptor* field = nullptr;
  // The size test keeps "[]" from being looked up as an extension with an empty name; it fails as
  // an ordinary field name instead.
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    field = message.GetReflection()->FindKnownExtensionByName(
        name.substr(1, name.size() - 2));
  } else if (name.find('.') != std::string::npos) {
    // A field's own name holds no dot, so a dotted name is taken as an extension even without the
    // brackets.
    field = message.GetReflection()->FindKnownExtensionByName(name);
  } else {
    field = type->FindFieldByName(name);
  }
  if (field == nullptr) {
    throw py::attribute_error(type->full_name() + " has no field '" + name +
                              "'");
  }
  return field;
}

std::string FieldKey(const FieldDescriptor* field) {
  return field->is_extension() ? "[" + field->full_name() + "]" : field->name();
}

py::object ScalarToPython(const Message& message, const FieldDescriptor* field,
                          int index, bool enums_as_numbers) {
  const Reflection& reflection = *message.GetReflection();
  return VisitValueType(field, [&](auto type) {
    using T = typename decltype(type)::Type;
    // A negative index selects the singular getter. There is no range check, so `index` must be
    // below the field's size.
    const T value =
        index < 0 ? (reflection.*ValueAccess<T>::kGet)(field)
                  : (reflection.*ValueAccess<T>::kGetRepeated)(field, index);
    return ToPython<T>(field, value, enums_as_numbers);
  });
}

py::dict MessageToDict(const Message& message, bool enums_as_numbers) {
  const Reflection& reflection = *message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection.ListFields(&fields);
  py::dict result;
  for (const FieldDescriptor* field : fields) {
    py::object value;
    if (field->is_repeated()) {
      const int size = reflection.FieldSize(field);
      // The list is made at its full length with empty slots, so the loop has to fill each one
      // before the list is handed on.
      py::list elements(size);
      for (int i = 0; i < size; ++i) {
        elements[i] = FieldToPython(message, field, i, enums_as_numbers);
      }
      value = std::move(elements);
    } else {
      value = FieldToPython(message, field, -1, enums_as_numbers);
    }
    result[py::str(FieldKey(field))] = std::move(value);
  }
  return result;
}

void AssignField(Message* message, const FieldDescriptor* field,
                 py::handle value, int depth) {
  // A single plain value needs no scratch: FromPython runs as an argument of the setter, so an
  // error is thrown before the setter is called.
  if (!field->is_repeated() && !HoldsMessages(field)) {
    Fill(message, field, value, depth);
    return;
  }
  std::unique_ptr<Message> scratch = Scratch(*message);
  Fill(scratch.get(), field, value, depth);
  // MergeFrom appends to repeated fields and merges into sub-messages, so the old value must go
  // first: assigning [3] over [1, 2] would otherwise give [1, 2, 3]. The scratch holds nothing but
  // this field, so the others keep their values.
  message->GetReflection()->ClearField(field);
  message->MergeFrom(*scratch);
}

void ExtendField(Message* message, const FieldDescriptor* field,
                 py::handle values, int depth) {
  // Collecting in a scratch first also means that `values` may read from this same message while
  // it is iterated, without seeing its own additions.
  std::unique_ptr<Message> scratch = Scratch(*message);
  Fill(scratch.get(), field, values, depth);
  message->MergeFrom(*scratch);
}

void ReplaceElement(Message* message, const FieldDescriptor* field, int index,
                    py::handle value, int depth) {
  Reflection* reflection = message->GetReflection();
  if (!HoldsMessages(field)) {
    VisitValueType(field, [&](auto type) {
      using T = typename decltype(type)::Type;
      (reflection->*ValueAccess<T>::kSetRepeated)(field, index,
                                                  FromPython<T>(field, value));
    });
    return;
  }
  std::unique_ptr<Message> scratch = Scratch(*message);
  AppendOne(scratch.get(), field, value, depth);
  // The scratch started empty, so the converted element is at 0 whatever `index` is. Copying into
  // the existing element keeps its address, which nodes made by MessageNode::Element hold.
  reflection->MutableRepeatedMessage(field, index)
      ->CopyFrom(scratch->GetReflection()->GetRepeatedMessage(field, 0));
}

void FillFromDict(Message* message, py::handle fields, int depth) {
  CheckDepth(depth);
  if (!PyDict_Check(fields.ptr())) {
    throw py::type_error("a " + message->GetDescriptor()->full_name() +
                         " is given as a dict, not " +
                         Py_TYPE(fields.ptr())->tp_name);
  }
  for (const auto& item : py::reinterpret_borrow<py::dict>(fields)) {
    if (!PyUnicode_Check(item.first.ptr())) {
      throw py::type_error(
          "the keys of a " + message->GetDescriptor()->full_name() +
          " dict are field names, not " + Py_TYPE(item.first.ptr())->tp_name);
    }
    const FieldDescriptor* field =
        FieldByName(*message, item.first.cast<std::string>());
    // None leaves the field unset. The name has been looked up by then, so an unknown name raises
    // even with None.
    if (item.second.is_none()) continue;
    // The fields belong to `message` itself, so `depth` is passed on unchanged; Fill adds one when
    // it enters a sub-message.
    Fill(message, field, item.second, depth);
  }
}

}  // namespace python
}  // namespace kelvane
}  // namespace zentara
