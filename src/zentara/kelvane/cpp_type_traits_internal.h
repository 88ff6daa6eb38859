// Compile-time facts about the ten C++ types a field's values are held in.
//
// CppTypeTraits<FieldDescriptor::CPPTYPE_X> names, for one C++ type, the
// value type reflection passes, how a message stores a singular field and a
// repeated one, the Message::Reflection accessors of the type and the
// field's default. Code that does the same thing for every C++ type is
// written once as a template over the traits (or a generic lambda) and
// VisitCppType() picks the traits of a field's run-time C++ type, so the
// library holds one switch over FieldDescriptor::CppType, the one below.
//
// Library-internal: included only by the library's .cc files.

#ifndef ZENTARA_KELVANE_CPP_TYPE_TRAITS_INTERNAL_H_
#define ZENTARA_KELVANE_CPP_TYPE_TRAITS_INTERNAL_H_

#include <string>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/repeated_field.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {
namespace internal {

// Every specialization is an empty, default-constructible struct (so that
// VisitCppType can pass it by value as a tag) with these members:
//
//   kCppType       the FieldDescriptor::CppType it describes.
//   kName          the type's part of the reflection accessor names ("Int32"
//                  in GetInt32, "Enum" in AddEnum, "Message" in AddMessage).
//   kCppTypeName   the enumerator's name, "CPPTYPE_INT32" and so on.
//   kIsNumber      true for the six integer and floating-point types.
//   kIsPrimitive   true for the numbers and bool: values stored as
//                  themselves, so Type, StorageType and ElementType agree
//                  and RepeatedType is RepeatedField<Type>.
//   Type           the value as reflection passes it: int32, int64, uint32,
//                  uint64, double, float, bool, const EnumValueDescriptor*,
//                  std::string, Message.
//   ParamType      how setters take a value: Type itself, or a const
//                  reference for strings and messages.
//   StorageType    what a message object holds for a singular field: the
//                  value for numbers and bools, the value's number (int32)
//                  for enums, std::string* and Message* for the others.
//   ElementType    the element of the repeated container (int32 for enums).
//   RepeatedType   the repeated container: RepeatedField<ElementType> or
//                  RepeatedPtrField<ElementType>.
//
// and static accessors forwarding to Message::Reflection, with its
// contracts (the field must be of this C++ type and of the right label):
//
//   Get(reflection, field), GetRepeated(reflection, field, index)
//   Set(reflection, field, value), SetRepeated(reflection, field, index,
//       value), Add(reflection, field, value)     all but messages
//   GetReference(reflection, field, scratch),
//   GetRepeatedReference(reflection, field, index, scratch)   strings only
//   Mutable(reflection, field), MutableRepeated(reflection, field, index),
//       Add(reflection, field)                    messages only
//
// and the field's declared default (or the implicit one) where the
// descriptor holds one, that is for all but messages:
//
//   Default(field)        as Type (const std::string& for strings)
//   StoredDefault(field)  as StorageType; numbers, bools and enums only
//
// A member a type lacks fails to compile where it is used, so generic code
// guards the type-specific parts with `if constexpr`.
template <FieldDescriptor::CppType kType>
struct CppTypeTraits;

// The numbers and bool share one shape: values stored as themselves, read
// and written by the reflection accessors named in the parameters.
template <
    FieldDescriptor::CppType kType, typename T, bool kNumber,
    T (Message::Reflection::*kGet)(const FieldDescriptor*) const,
    T (Message::Reflection::*kGetRepeated)(const FieldDescriptor*, int) const,
    void (Message::Reflection::*kSet)(const FieldDescriptor*, T),
    void (Message::Reflection::*kSetRepeated)(const FieldDescriptor*, int, T),
    void (Message::Reflection::*kAdd)(const FieldDescriptor*, T),
    T (FieldDescriptor::*kDefault)() const>
struct PrimitiveTraits {
  static constexpr FieldDescriptor::CppType kCppType = kType;
  static constexpr bool kIsNumber = kNumber;
  static constexpr bool kIsPrimitive = true;
  typedef T Type;
  typedef T ParamType;
  typedef T StorageType;
  typedef T ElementType;
  typedef RepeatedField<T> RepeatedType;

  static T Get(const Message::Reflection& reflection,
               const FieldDescriptor* field) {
    return (reflection.*kGet)(field);
  }
  static T GetRepeated(const Message::Reflection& reflection,
                       const FieldDescriptor* field, int index) {
    return (reflection.*kGetRepeated)(field, index);
  }
  static void Set(Message::Reflection* reflection, const FieldDescriptor* field,
                  T value) {
    (reflection->*kSet)(field, value);
  }
  static void SetRepeated(Message::Reflection* reflection,
                          const FieldDescriptor* field, int index, T value) {
    (reflection->*kSetRepeated)(field, index, value);
  }
  static void Add(Message::Reflection* reflection, const FieldDescriptor* field,
                  T value) {
    (reflection->*kAdd)(field, value);
  }
  static T Default(const FieldDescriptor* field) {
    return (field->*kDefault)();
  }
  static T StoredDefault(const FieldDescriptor* field) {
    return (field->*kDefault)();
  }
};

// Each primitive type names its reflection accessors and its default.
template <>
struct CppTypeTraits<FieldDescriptor::CPPTYPE_INT32>
    : PrimitiveTraits<FieldDescriptor::CPPTYPE_INT32, int32, true,
                      &Message::Reflection::GetInt32,
                      &Message::Reflection::GetRepeatedInt32,
                      &Message::Reflection::SetInt32,
                      &Message::Reflection::SetRepeatedInt32,
                      &Message::Reflection::AddInt32,
                      &FieldDescriptor::default_value_int32> {
  static constexpr const char* kName = "Int32";
  static constexpr const char* kCppTypeName = "CPPTYPE_INT32";
};

template <>
struct CppTypeTraits<FieldDescriptor::CPPTYPE_INT64>
    : PrimitiveTraits<FieldDescriptor::CPPTYPE_INT64, int64, true,
                      &Message::Reflection::GetInt64,
                      &Message::Reflection::GetRepeatedInt64,
                      &Message::Reflection::SetInt64,
                      &Message::Reflection::SetRepeatedInt64,
                      &Message::Reflection::AddInt64,
                      &FieldDescriptor::default_value_int64> {
  static constexpr const char* kName = "Int64";
  static constexpr const char* kCppTypeName = "CPPTYPE_INT64";
};

template <>
struct CppTypeTraits<FieldDescriptor::CPPTYPE_UINT32>
    : PrimitiveTraits<FieldDescriptor::CPPTYPE_UINT32, uint32, true,
                      &Message::Reflection::GetUInt32,
                      &Message::Reflection::GetRepeatedUInt32,
                      &Message::Reflection::SetUInt32,
                      &Message::Reflection::SetRepeatedUInt32,
                      &Message::Reflection::AddUInt32,
                      &FieldDescriptor::default_value_uint32> {
  static constexpr const char* kName = "UInt32";
  static constexpr const char* kCppTypeName = "CPPTYPE_UINT32";
};

template <>
struct CppTypeTraits<FieldDescriptor::CPPTYPE_UINT64>
    : PrimitiveTraits<FieldDescriptor::CPPTYPE_UINT64, uint64, true,
                      &Message::Reflection::GetUInt64,
                      &Message::Reflection::GetRepeatedUInt64,
                      &Message::Reflection::SetUInt64,
                      &Message::Reflection::SetRepeatedUInt64,
                      &Message::Reflection::AddUInt64,
                      &FieldDescriptor::default_value_uint64> {
  static constexpr const char* kName = "UInt64";
  static constexpr const char* kCppTypeName = "CPPTYPE_UINT64";
};

template <>
struct CppTypeTraits<FieldDescriptor::CPPTYPE_DOUBLE>
    : PrimitiveTraits<FieldDescriptor::CPPTYPE_DOUBLE, double, true,
                      &Message::Reflection::GetDouble,
                      &Message::Reflection::GetRepeatedDouble,
                      &Message::Reflection::SetDouble,
                      &Message::Reflection::SetRepeatedDouble,
                      &Message::Reflection::AddDouble,
                      &FieldDescriptor::default_value_double> {
  static constexpr const char* kName = "Double";
  static constexpr const char* kCppTypeName = "CPPTYPE_DOUBLE";
};

template <>
struct CppTypeTraits<FieldDescriptor::CPPTYPE_FLOAT>
    : PrimitiveTraits<FieldDescriptor::CPPTYPE_FLOAT, float, true,
                      &Message::Reflection::GetFloat,
                      &Message::Reflection::GetRepeatedFloat,
                      &Message::Reflection::SetFloat,
                      &Message::Reflection::SetRepeatedFloat,
                      &Message::Reflection::AddFloat,
                      &FieldDescriptor::default_value_float> {
  static constexpr const char* kName = "Float";
  static constexpr const char* kCppTypeName = "CPPTYPE_FLOAT";
};

template <>
struct CppTypeTraits<FieldDescriptor::CPPTYPE_BOOL>
    : PrimitiveTraits<
          FieldDescriptor::CPPTYPE_BOOL, bool, false,
          &Message::Reflection::GetBool, &Message::Reflection::GetRepeatedBool,
          &Message::Reflection::SetBool, &Message::Reflection::SetRepeatedBool,
          &Message::Reflection::AddBool, &FieldDescriptor::default_value_bool> {
  static constexpr const char* kName = "Bool";
  static constexpr const char* kCppTypeName = "CPPTYPE_BOOL";
};

// Reflection passes enum values as their descriptors; messages store their
// numbers. Default() is the value descriptor, StoredDefault() its number.
template <>
struct CppTypeTraits<FieldDescriptor::CPPTYPE_ENUM> {
  static constexpr FieldDescriptor::CppType kCppType =
      FieldDescriptor::CPPTYPE_ENUM;
  static constexpr const char* kName = "Enum";
  static constexpr const char* kCppTypeName = "CPPTYPE_ENUM";
  static constexpr bool kIsNumber = false;
  static constexpr bool kIsPrimitive = false;
  typedef const EnumValueDescriptor* Type;
  typedef const EnumValueDescriptor* ParamType;
  typedef int32 StorageType;
  typedef int32 ElementType;
  typedef RepeatedField<int32> RepeatedType;

  static const EnumValueDescriptor* Get(const Message::Reflection& reflection,
                                        const FieldDescriptor* field) {
    return reflection.GetEnum(field);
  }
  static const EnumValueDescriptor* GetRepeated(
      const Message::Reflection& reflection, const FieldDescriptor* field,
      int index) {
    return reflection.GetRepeatedEnum(field, index);
  }
  static void Set(Message::Reflection* reflection, const FieldDescriptor* field,
                  const EnumValueDescriptor* value) {
    reflection->SetEnum(field, value);
  }
  static void SetRepeated(Message::Reflection* reflection,
                          const FieldDescriptor* field, int index,
                          const EnumValueDescriptor* value) {
    reflection->SetRepeatedEnum(field, index, value);
  }
  static void Add(Message::Reflection* reflection, const FieldDescriptor* field,
                  const EnumValueDescriptor* value) {
    reflection->AddEnum(field, value);
  }
  static const EnumValueDescriptor* Default(const FieldDescriptor* field) {
    return field->default_value_enum();
  }
  static int32 StoredDefault(const FieldDescriptor* field) {
    return field->default_value_enum()->number();
  }
};

// Get and GetRepeated return copies; the Reference forms may return a
// reference to `scratch` or to the message's own storage, as the
// reflection's GetStringReference does, and are what hot paths use.
// Default() refers to the descriptor's string, which lives as long as the
// pool.
template <>
struct CppTypeTraits<FieldDescriptor::CPPTYPE_STRING> {
  static constexpr FieldDescriptor::CppType kCppType =
      FieldDescriptor::CPPTYPE_STRING;
  static constexpr const char* kName = "String";
  static constexpr const char* kCppTypeName = "CPPTYPE_STRING";
  static constexpr bool kIsNumber = false;
  static constexpr bool kIsPrimitive = false;
  typedef std::string Type;
  typedef const std::string& ParamType;
  typedef std::string* StorageType;
  typedef std::string ElementType;
  typedef RepeatedPtrField<std::string> RepeatedType;

  static std::string Get(const Message::Reflection& reflection,
                         const FieldDescriptor* field) {
    return reflection.GetString(field);
  }
  static std::string GetRepeated(const Message::Reflection& reflection,
                                 const FieldDescriptor* field, int index) {
    return reflection.GetRepeatedString(field, index);
  }
  static const std::string& GetReference(const Message::Reflection& reflection,
                                         const FieldDescriptor* field,
                                         std::string* scratch) {
    return reflection.GetStringReference(field, scratch);
  }
  static const std::string& GetRepeatedReference(
      const Message::Reflection& reflection, const FieldDescriptor* field,
      int index, std::string* scratch) {
    return reflection.GetRepeatedStringReference(field, index, scratch);
  }
  static void Set(Message::Reflection* reflection, const FieldDescriptor* field,
                  const std::string& value) {
    reflection->SetString(field, value);
  }
  static void SetRepeated(Message::Reflection* reflection,
                          const FieldDescriptor* field, int index,
                          const std::string& value) {
    reflection->SetRepeatedString(field, index, value);
  }
  static void Add(Message::Reflection* reflection, const FieldDescriptor* field,
                  const std::string& value) {
    reflection->AddString(field, value);
  }
  static const std::string& Default(const FieldDescriptor* field) {
    return field->default_value_string();
  }
};

// Messages are read by reference and written in place: Mutable,
// MutableRepeated and Add return a sub-message owned by the message. There
// is no Set and no Default; an unset field reads the prototype of its type.
template <>
struct CppTypeTraits<FieldDescriptor::CPPTYPE_MESSAGE> {
  static constexpr FieldDescriptor::CppType kCppType =
      FieldDescriptor::CPPTYPE_MESSAGE;
  static constexpr const char* kName = "Message";
  static constexpr const char* kCppTypeName = "CPPTYPE_MESSAGE";
  static constexpr bool kIsNumber = false;
  static constexpr bool kIsPrimitive = false;
  typedef Message Type;
  typedef const Message& ParamType;
  typedef Message* StorageType;
  typedef Message ElementType;
  typedef RepeatedPtrField<Message> RepeatedType;

  static const Message& Get(const Message::Reflection& reflection,
                            const FieldDescriptor* field) {
    return reflection.GetMessage(field);
  }
  static const Message& GetRepeated(const Message::Reflection& reflection,
                                    const FieldDescriptor* field, int index) {
    return reflection.GetRepeatedMessage(field, index);
  }
  static Message* Mutable(Message::Reflection* reflection,
                          const FieldDescriptor* field) {
    return reflection->MutableMessage(field);
  }
  static Message* MutableRepeated(Message::Reflection* reflection,
                                  const FieldDescriptor* field, int index) {
    return reflection->MutableRepeatedMessage(field, index);
  }
  static Message* Add(Message::Reflection* reflection,
                      const FieldDescriptor* field) {
    return reflection->AddMessage(field);
  }
};

// Calls `visitor(CppTypeTraits<type>())` and returns what it returns; every
// instantiation the visitor is called with must return the same type. A
// generic lambda reads the traits as `decltype(traits)`. A value outside the
// ten C++ types is a fatal check.
template <typename Visitor>
decltype(auto) VisitCppType(FieldDescriptor::CppType type, Visitor&& visitor) {
  switch (type) {
    case FieldDescriptor::CPPTYPE_INT32:
      return visitor(CppTypeTraits<FieldDescriptor::CPPTYPE_INT32>());
    case FieldDescriptor::CPPTYPE_INT64:
      return visitor(CppTypeTraits<FieldDescriptor::CPPTYPE_INT64>());
    case FieldDescriptor::CPPTYPE_UINT32:
      return visitor(CppTypeTraits<FieldDescriptor::CPPTYPE_UINT32>());
    case FieldDescriptor::CPPTYPE_UINT64:
      return visitor(CppTypeTraits<FieldDescriptor::CPPTYPE_UINT64>());
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return visitor(CppTypeTraits<FieldDescriptor::CPPTYPE_DOUBLE>());
    case FieldDescriptor::CPPTYPE_FLOAT:
      return visitor(CppTypeTraits<FieldDescriptor::CPPTYPE_FLOAT>());
    case FieldDescriptor::CPPTYPE_BOOL:
      return visitor(CppTypeTraits<FieldDescriptor::CPPTYPE_BOOL>());
    case FieldDescriptor::CPPTYPE_ENUM:
      return visitor(CppTypeTraits<FieldDescriptor::CPPTYPE_ENUM>());
    case FieldDescriptor::CPPTYPE_STRING:
      return visitor(CppTypeTraits<FieldDescriptor::CPPTYPE_STRING>());
    case FieldDescriptor::CPPTYPE_MESSAGE:
      break;
  }
  KELVANE_CHECK(type == FieldDescriptor::CPPTYPE_MESSAGE)
      << "no C++ type has the value " << static_cast<int>(type);
  return visitor(CppTypeTraits<FieldDescriptor::CPPTYPE_MESSAGE>());
}

// Reading and storing without regard to the label, for code that treats a
// singular field as one value and a repeated field as a list of them.
//
// GetAt reads element `index` of a repeated field, or the value of a
// singular field when `index` is below 0; it returns what Get or
// GetRepeated return (a copy for strings, a reference for messages).
// SetOrAdd sets a singular field or appends `value` to a repeated one; not
// for messages.
template <typename Traits>
decltype(auto) GetAt(const Message::Reflection& reflection,
                     const FieldDescriptor* field, int index) {
  if (index < 0) return Traits::Get(reflection, field);
  return Traits::GetRepeated(reflection, field, index);
}

template <typename Traits>
void SetOrAdd(Message::Reflection* reflection, const FieldDescriptor* field,
              typename Traits::ParamType value) {
  if (field->is_repeated()) {
    Traits::Add(reflection, field, value);
  } else {
    Traits::Set(reflection, field, value);
  }
}

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_CPP_TYPE_TRAITS_INTERNAL_H_
