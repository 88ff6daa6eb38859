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

// The numbers and bool share one shape; only names and accessors differ.
template <>
struct CppTypeTraits<FieldDescriptor::CPPTYPE_INT32> {
  static constexpr FieldDescriptor::CppType kCppType =
      FieldDescriptor::CPPTYPE_INT32;
  static constexpr const char* kName = "Int32";
  static constexpr const char* kCppTypeName = "CPPTYPE_INT32";
  static constexpr bool kIsNumber = true;
  static constexpr bool kIsPrimitive = true;
  typedef int32 Type;
  typedef int32 ParamType;
  typedef int32 StorageType;
  typedef int32 ElementType;
  typedef RepeatedField<int32> RepeatedType;

  static int32 Get(const Message::Reflection& reflection,
                   const FieldDescriptor* field) {
    return reflection.GetInt32(field);
  }
  static int32 GetRepeated(const Message::Reflection& reflection,
                           const FieldDescriptor* field, int index) {
    return reflection.GetRepeatedInt32(field, index);
  }
  static void Set(Message::Reflection* reflection,
                  const FieldDescriptor* field, int32 value) {
    reflection->SetInt32(field, value);
  }
  static void SetRepeated(Message::Reflection* reflection,
                          const FieldDescriptor* field, int index,
                          int32 value) {
    reflection->SetRepeatedInt32(field, index, value);
  }
  static void Add(Message::Reflection* reflection,
                  const FieldDescriptor* field, int32 value) {
    reflection->AddInt32(field, value);
  }
  static int32 Default(const FieldDescriptor* field) {
    return field->default_value_int32();
  }
  static int32 StoredDefault(const FieldDescriptor* field) {
    return field->default_value_int32();
  }
};

template <>
struct CppTypeTraits<FieldDescriptor::CPPTYPE_INT64> {
  static constexpr FieldDescriptor::CppType kCppType =
      FieldDescriptor::CPPTYPE_INT64;
  static constexpr const char* kName = "Int64";
  static constexpr const char* kCppTypeName = "CPPTYPE_INT64";
  static constexpr bool kIsNumber = true;
  static constexpr bool kIsPrimitive = true;
  typedef int64 Type;
  typedef int64 ParamType;
  typedef int64 StorageType;
  typedef int64 ElementType;
  typedef RepeatedField<int64> RepeatedType;

  static int64 Get(const Message::Reflection& reflection,
                   const FieldDescriptor* field) {
    return reflection.GetInt64(field);
  }
  static int64 GetRepeated(const Message::Reflection& reflection,
                           const FieldDescriptor* field, int index) {
    return reflection.GetRepeatedInt64(field, index);
  }
  static void Set(Message::Reflection* reflection,
                  const FieldDescriptor* field, int64 value) {
    reflection->SetInt64(field, value);
  }
  static void SetRepeated(Message::Reflection* reflection,
                          const FieldDescriptor* field, int index,
                          int64 value) {
    reflection->SetRepeatedInt64(field, index, value);
  }
  static void Add(Message::Reflection* reflection,
                  const FieldDescriptor* field, int64 value) {
    reflection->AddInt64(field, value);
  }
  static int64 Default(const FieldDescriptor* field) {
    return field->default_value_int64();
  }
  static int64 StoredDefault(const FieldDescriptor* field) {
    return field->default_value_int64();
  }
};

template <>
struct CppTypeTraits<FieldDescriptor::CPPTYPE_UINT32> {
  static constexpr FieldDescriptor::CppType kCppType =
      FieldDescriptor::CPPTYPE_UINT32;
  static constexpr const char* kName = "UInt32";
  static constexpr const char* kCppTypeName = "CPPTYPE_UINT32";
  static constexpr bool kIsNumber = true;
  static constexpr bool kIsPrimitive = true;
  typedef uint32 Type;
  typedef uint32 ParamType;
  typedef uint32 StorageType;
  typedef uint32 ElementType;
  typedef RepeatedField<uint32> RepeatedType;

  static uint32 Get(const Message::Reflection& reflection,
                    const FieldDescriptor* field) {
    return reflection.GetUInt32(field);
  }
  static uint32 GetRepeated(const Message::Reflection& reflection,
                            const FieldDescriptor* field, int index) {
    return reflection.GetRepeatedUInt32(field, index);
  }
  static void Set(Message::Reflection* reflection,
                  const FieldDescriptor* field, uint32 value) {
    reflection->SetUInt32(field, value);
  }
  static void SetRepeated(Message::Reflection* reflection,
                          const FieldDescriptor* field, int index,
                          uint32 value) {
    reflection->SetRepeatedUInt32(field, index, value);
  }
  static void Add(Message::Reflection* reflection,
                  const FieldDescriptor* field, uint32 value) {
    reflection->AddUInt32(field, value);
  }
  static uint32 Default(const FieldDescriptor* field) {
    return field->default_value_uint32();
  }
  static uint32 StoredDefault(const FieldDescriptor* field) {
    return field->default_value_uint32();
  }
};

template <>
struct CppTypeTraits<FieldDescriptor::CPPTYPE_UINT64> {
  static constexpr FieldDescriptor::CppType kCppType =
      FieldDescriptor::CPPTYPE_UINT64;
  static constexpr const char* kName = "UInt64";
  static constexpr const char* kCppTypeName = "CPPTYPE_UINT64";
  static constexpr bool kIsNumber = true;
  static constexpr bool kIsPrimitive = true;
  typedef uint64 Type;
  typedef uint64 ParamType;
  typedef uint64 StorageType;
  typedef uint64 ElementType;
  typedef RepeatedField<uint64> RepeatedType;

  static uint64 Get(const Message::Reflection& reflection,
                    const FieldDescriptor* field) {
    return reflection.GetUInt64(field);
  }
  static uint64 GetRepeated(const Message::Reflection& reflection,
                            const FieldDescriptor* field, int index) {
    return reflection.GetRepeatedUInt64(field, index);
  }
  static void Set(Message::Reflection* reflection,
                  const FieldDescriptor* field, uint64 value) {
    reflection->SetUInt64(field, value);
  }
  static void SetRepeated(Message::Reflection* reflection,
                          const FieldDescriptor* field, int index,
                          uint64 value) {
    reflection->SetRepeatedUInt64(field, index, value);
  }
  static void Add(Message::Reflection* reflection,
                  const FieldDescriptor* field, uint64 value) {
    reflection->AddUInt64(field, value);
  }
  static uint64 Default(const FieldDescriptor* field) {
    return field->default_value_uint64();
  }
  static uint64 StoredDefault(const FieldDescriptor* field) {
    return field->default_value_uint64();
  }
};

template <>
struct CppTypeTraits<FieldDescriptor::CPPTYPE_DOUBLE> {
  static constexpr FieldDescriptor::CppType kCppType =
      FieldDescriptor::CPPTYPE_DOUBLE;
  static constexpr const char* kName = "Double";
  static constexpr const char* kCppTypeName = "CPPTYPE_DOUBLE";
  static constexpr bool kIsNumber = true;
  static constexpr bool kIsPrimitive = true;
  typedef double Type;
  typedef double ParamType;
  typedef double StorageType;
  typedef double ElementType;
  typedef RepeatedField<double> RepeatedType;

  static double Get(const Message::Reflection& reflection,
                    const FieldDescriptor* field) {
    return reflection.GetDouble(field);
  }
  static double GetRepeated(const Message::Reflection& reflection,
                            const FieldDescriptor* field, int index) {
    return reflection.GetRepeatedDouble(field, index);
  }
  static void Set(Message::Reflection* reflection,
                  const FieldDescriptor* field, double value) {
    reflection->SetDouble(field, value);
  }
  static void SetRepeated(Message::Reflection* reflection,
                          const FieldDescriptor* field, int index,
                          double value) {
    reflection->SetRepeatedDouble(field, index, value);
  }
  static void Add(Message::Reflection* reflection,
                  const FieldDescriptor* field, double value) {
    reflection->AddDouble(field, value);
  }
  static double Default(const FieldDescriptor* field) {
    return field->default_value_double();
  }
  static double StoredDefault(const FieldDescriptor* field) {
    return field->default_value_double();
  }
};

template <>
struct CppTypeTraits<FieldDescriptor::CPPTYPE_FLOAT> {
  static constexpr FieldDescriptor::CppType kCppType =
      FieldDescriptor::CPPTYPE_FLOAT;
  static constexpr const char* kName = "Float";
  static constexpr const char* kCppTypeName = "CPPTYPE_FLOAT";
  static constexpr bool kIsNumber = true;
  static constexpr bool kIsPrimitive = true;
  typedef float Type;
  typedef float ParamType;
  typedef float StorageType;
  typedef float ElementType;
  typedef RepeatedField<float> RepeatedType;

  static float Get(const Message::Reflection& reflection,
                   const FieldDescriptor* field) {
    return reflection.GetFloat(field);
  }
  static float GetRepeated(const Message::Reflection& reflection,
                           const FieldDescriptor* field, int index) {
    return reflection.GetRepeatedFloat(field, index);
  }
  static void Set(Message::Reflection* reflection,
                  const FieldDescriptor* field, float value) {
    reflection->SetFloat(field, value);
  }
  static void SetRepeated(Message::Reflection* reflection,
                          const FieldDescriptor* field, int index,
                          float value) {
    reflection->SetRepeatedFloat(field, index, value);
  }
  static void Add(Message::Reflection* reflection,
                  const FieldDescriptor* field, float value) {
    reflection->AddFloat(field, value);
  }
  static float Default(const FieldDescriptor* field) {
    return field->default_value_float();
  }
  static float StoredDefault(const FieldDescriptor* field) {
    return field->default_value_float();
  }
};

template <>
struct CppTypeTraits<FieldDescriptor::CPPTYPE_BOOL> {
  static constexpr FieldDescriptor::CppType kCppType =
      FieldDescriptor::CPPTYPE_BOOL;
  static constexpr const char* kName = "Bool";
  static constexpr const char* kCppTypeName = "CPPTYPE_BOOL";
  static constexpr bool kIsNumber = false;
  static constexpr bool kIsPrimitive = true;
  typedef bool Type;
  typedef bool ParamType;
  typedef bool StorageType;
  typedef bool ElementType;
  typedef RepeatedField<bool> RepeatedType;

  static bool Get(const Message::Reflection& reflection,
                  const FieldDescriptor* field) {
    return reflection.GetBool(field);
  }
  static bool GetRepeated(const Message::Reflection& reflection,
                          const FieldDescriptor* field, int index) {
    return reflection.GetRepeatedBool(field, index);
  }
  static void Set(Message::Reflection* reflection,
                  const FieldDescriptor* field, bool value) {
    reflection->SetBool(field, value);
  }
  static void SetRepeated(Message::Reflection* reflection,
                          const FieldDescriptor* field, int index,
                          bool value) {
    reflection->SetRepeatedBool(field, index, value);
  }
  static void Add(Message::Reflection* reflection,
                  const FieldDescriptor* field, bool value) {
    reflection->AddBool(field, value);
  }
  static bool Default(const FieldDescriptor* field) {
    return field->default_value_bool();
  }
  static bool StoredDefault(const FieldDescriptor* field) {
    return field->default_value_bool();
  }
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
  static void Set(Message::Reflection* reflection,
                  const FieldDescriptor* field,
                  const EnumValueDescriptor* value) {
    reflection->SetEnum(field, value);
  }
  static void SetRepeated(Message::Reflection* reflection,
                          const FieldDescriptor* field, int index,
                          const EnumValueDescriptor* value) {
    reflection->SetRepeatedEnum(field, index, value);
  }
  static void Add(Message::Reflection* reflection,
                  const FieldDescriptor* field,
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
  static void Set(Message::Reflection* reflection,
                  const FieldDescriptor* field, const std::string& value) {
    reflection->SetString(field, value);
  }
  static void SetRepeated(Message::Reflection* reflection,
                          const FieldDescriptor* field, int index,
                          const std::string& value) {
    reflection->SetRepeatedString(field, index, value);
  }
  static void Add(Message::Reflection* reflection,
                  const FieldDescriptor* field, const std::string& value) {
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
