#include "zentara/kelvane/generated_message_reflection.h"

#include <algorithm>
#include <string>
#include <vector>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/extension_set.h"
#include "zentara/kelvane/repeated_field.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {
namespace internal {

namespace {

const char* const kCppTypeNames[FieldDescriptor::MAX_CPPTYPE + 1] = {
    "INVALID_CPPTYPE", "CPPTYPE_INT32",  "CPPTYPE_INT64",  "CPPTYPE_UINT32",
    "CPPTYPE_UINT64",  "CPPTYPE_DOUBLE", "CPPTYPE_FLOAT",  "CPPTYPE_BOOL",
    "CPPTYPE_ENUM",    "CPPTYPE_STRING", "CPPTYPE_MESSAGE",
};

// The usage reports. Each is one FATAL record, which ends the process.
std::string UsageReportHead(const Descriptor* descriptor,
                            const FieldDescriptor* field, const char* method) {
  std::string report =
      "Kelvane reflection usage error:\n"
      "  Method      : zentara::kelvane::Message::Reflection::";
  report += method;
  report += "\n  Message type: ";
  report += descriptor->full_name();
  report += "\n  Field       : ";
  report += field->full_name();
  return report;
}

void ReportUsageError(const Descriptor* descriptor,
                      const FieldDescriptor* field, const char* method,
                      const char* problem) {
  KELVANE_LOG(FATAL) << UsageReportHead(descriptor, field, method)
                     << "\n  Problem     : " << problem;
}

void ReportUsageTypeError(const Descriptor* descriptor,
                          const FieldDescriptor* field, const char* method,
                          FieldDescriptor::CppType expected) {
  KELVANE_LOG(FATAL)
      << UsageReportHead(descriptor, field, method)
      << "\n  Problem     : Field is not the right type for this message:"
         "\n    Expected  : "
      << kCppTypeNames[expected]
      << "\n    Field type: " << kCppTypeNames[field->cpp_type()];
}

void ReportUsageEnumValueError(const Descriptor* descriptor,
                               const FieldDescriptor* field,
                               const char* method,
                               const EnumValueDescriptor* value) {
  KELVANE_LOG(FATAL) << UsageReportHead(descriptor, field, method)
                     << "\n  Problem     : Enum value did not match field "
                        "type:\n    Expected  : "
                     << field->enum_type()->full_name()
                     << "\n    Actual    : " << value->full_name();
}

// The validation every field operation starts with, in report order: a
// field at all, the field's type, then its label, then its C++ type.
inline void CheckContainingType(const Descriptor* descriptor,
                                const FieldDescriptor* field,
                                const char* method) {
  KELVANE_CHECK(field != NULL) << "Reflection::" << method
                               << " requires a field";
  if (field->containing_type() != descriptor) {
    ReportUsageError(descriptor, field, method,
                     "Field does not match message type.");
  }
}

inline void CheckSingular(const Descriptor* descriptor,
                          const FieldDescriptor* field, const char* method) {
  CheckContainingType(descriptor, field, method);
  if (field->is_repeated()) {
    ReportUsageError(descriptor, field, method,
                     "Field is repeated; the method requires a singular "
                     "field.");
  }
}

inline void CheckRepeated(const Descriptor* descriptor,
                          const FieldDescriptor* field, const char* method) {
  CheckContainingType(descriptor, field, method);
  if (!field->is_repeated()) {
    ReportUsageError(descriptor, field, method,
                     "Field is singular; the method requires a repeated "
                     "field.");
  }
}

inline void CheckCppType(const Descriptor* descriptor,
                         const FieldDescriptor* field, const char* method,
                         FieldDescriptor::CppType expected) {
  if (field->cpp_type() != expected) {
    ReportUsageTypeError(descriptor, field, method, expected);
  }
}

inline void CheckSingularOfType(const Descriptor* descriptor,
                                const FieldDescriptor* field,
                                const char* method,
                                FieldDescriptor::CppType expected) {
  CheckSingular(descriptor, field, method);
  CheckCppType(descriptor, field, method, expected);
}

inline void CheckRepeatedOfType(const Descriptor* descriptor,
                                const FieldDescriptor* field,
                                const char* method,
                                FieldDescriptor::CppType expected) {
  CheckRepeated(descriptor, field, method);
  CheckCppType(descriptor, field, method, expected);
}

inline void CheckEnumValue(const Descriptor* descriptor,
                           const FieldDescriptor* field, const char* method,
                           const EnumValueDescriptor* value) {
  KELVANE_CHECK(value != NULL) << "Reflection::" << method
                               << " requires a value";
  if (value->type() != field->enum_type()) {
    ReportUsageEnumValueError(descriptor, field, method, value);
  }
}

// The value of the field's enum with the stored number; a number the enum
// does not declare is fatal.
const EnumValueDescriptor* EnumValueOrDie(const FieldDescriptor* field,
                                          int number) {
  const EnumValueDescriptor* result =
      field->enum_type()->FindValueByNumber(number);
  KELVANE_CHECK(result != NULL);
  return result;
}

bool FieldNumberLess(const FieldDescriptor* a, const FieldDescriptor* b) {
  return a->number() < b->number();
}

}  // namespace

GeneratedMessageReflection::GeneratedMessageReflection(
    const Descriptor* descriptor, void* base, const void* default_base,
    const int* offsets, uint32* has_bits, ExtensionSet* extensions)
    : descriptor_(descriptor),
      base_(base),
      default_base_(default_base),
      offsets_(offsets),
      has_bits_(has_bits),
      extensions_(extensions) {}

GeneratedMessageReflection::GeneratedMessageReflection(
    const Descriptor* (*descriptor)(), void* base, const void* default_base,
    const int* offsets, uint32* has_bits, ExtensionSet* extensions)
    : descriptor_(descriptor),
      base_(base),
      default_base_(default_base),
      offsets_(offsets),
      has_bits_(has_bits),
      extensions_(extensions) {}

GeneratedMessageReflection::~GeneratedMessageReflection() {}

const UnknownFieldSet& GeneratedMessageReflection::GetUnknownFields() const {
  return unknown_fields_;
}

UnknownFieldSet* GeneratedMessageReflection::MutableUnknownFields() {
  return &unknown_fields_;
}

// Storage ------------------------------------------------------------------

template <typename Type>
inline const Type& GeneratedMessageReflection::GetRaw(
    const FieldDescriptor* field) const {
  const void* storage =
      static_cast<const char*>(base_) + offsets_[field->index()];
  return *static_cast<const Type*>(storage);
}

template <typename Type>
inline Type* GeneratedMessageReflection::MutableRaw(
    const FieldDescriptor* field) {
  void* storage = static_cast<char*>(base_) + offsets_[field->index()];
  return static_cast<Type*>(storage);
}

template <typename Type>
inline const Type& GeneratedMessageReflection::DefaultRaw(
    const FieldDescriptor* field) const {
  const void* storage =
      static_cast<const char*>(default_base_) + offsets_[field->index()];
  return *static_cast<const Type*>(storage);
}

inline const GenericRepeatedField& GeneratedMessageReflection::GetRepeated(
    const FieldDescriptor* field) const {
  return GetRaw<GenericRepeatedField>(field);
}

inline GenericRepeatedField* GeneratedMessageReflection::MutableRepeated(
    const FieldDescriptor* field) {
  return MutableRaw<GenericRepeatedField>(field);
}

template <typename Type>
inline void GeneratedMessageReflection::SetField(const FieldDescriptor* field,
                                                 Type value) {
  *MutableRaw<Type>(field) = value;
  SetBit(field);
}

template <typename Type>
inline Type GeneratedMessageReflection::GetRepeatedValue(
    const FieldDescriptor* field, int index) const {
  return *static_cast<const Type*>(GetRepeated(field).GenericElement(index));
}

template <typename Type>
inline void GeneratedMessageReflection::SetRepeatedValue(
    const FieldDescriptor* field, int index, Type value) {
  *static_cast<Type*>(MutableRepeated(field)->GenericMutableElement(index)) =
      value;
}

template <typename Type>
inline void GeneratedMessageReflection::AddValue(const FieldDescriptor* field,
                                                 Type value) {
  *static_cast<Type*>(MutableRepeated(field)->GenericAddElement()) = value;
}

inline bool GeneratedMessageReflection::HasBit(
    const FieldDescriptor* field) const {
  const uint32 index = static_cast<uint32>(field->index());
  return (has_bits_[index / 32] & (uint32{1} << (index % 32))) != 0;
}

inline void GeneratedMessageReflection::SetBit(const FieldDescriptor* field) {
  const uint32 index = static_cast<uint32>(field->index());
  has_bits_[index / 32] |= uint32{1} << (index % 32);
}

inline void GeneratedMessageReflection::ClearBit(
    const FieldDescriptor* field) {
  const uint32 index = static_cast<uint32>(field->index());
  has_bits_[index / 32] &= ~(uint32{1} << (index % 32));
}

// Presence, size, clearing, listing ------------------------------------------

bool GeneratedMessageReflection::HasField(const FieldDescriptor* field) const {
  CheckSingular(descriptor_, field, "HasField");
  if (field->is_extension()) return extensions_->Has(field->number());
  return HasBit(field);
}

int GeneratedMessageReflection::FieldSize(const FieldDescriptor* field) const {
  CheckRepeated(descriptor_, field, "FieldSize");
  if (field->is_extension()) return extensions_->ExtensionSize(field->number());
  return GetRepeated(field).GenericElementCount();
}

void GeneratedMessageReflection::ClearField(const FieldDescriptor* field) {
  CheckContainingType(descriptor_, field, "ClearField");
  if (field->is_extension()) {
    extensions_->ClearExtension(field->number());
    return;
  }
  if (field->is_repeated()) {
    MutableRepeated(field)->GenericClearElements();
    return;
  }
  if (!HasBit(field)) return;

  ClearBit(field);
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      *MutableRaw<int32>(field) = field->default_value_int32();
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      *MutableRaw<uint32>(field) = field->default_value_uint32();
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      *MutableRaw<float>(field) = field->default_value_float();
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      *MutableRaw<int64>(field) = field->default_value_int64();
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      *MutableRaw<uint64>(field) = field->default_value_uint64();
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      *MutableRaw<double>(field) = field->default_value_double();
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      *MutableRaw<bool>(field) = field->default_value_bool();
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      *MutableRaw<int32>(field) = field->default_value_enum()->number();
      break;
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string* value = *MutableRaw<std::string*>(field);
      if (value != DefaultRaw<const std::string*>(field)) {
        if (field->has_default_value()) {
          *value = field->default_value_string();
        } else {
          value->clear();
        }
      }
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      (*MutableRaw<Message*>(field))->Clear();
      break;
  }
}

void GeneratedMessageReflection::ListFields(
    std::vector<const FieldDescriptor*>* output) const {
  output->clear();
  // A default instance reports nothing, so that merging from a prototype
  // never copies the defaults as if they were set.
  if (base_ == default_base_) return;

  // The fields are walked in number order, so only extensions, which go
  // after them, can make a sort necessary.
  const Descriptor* descriptor = descriptor_;
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->internal_field_in_number_order(i);
    if (field->is_repeated()) {
      if (GetRepeated(field).GenericElementCount() > 0) {
        output->push_back(field);
      }
    } else if (HasBit(field)) {
      output->push_back(field);
    }
  }
  if (extensions_ == nullptr) return;
  const size_t field_end = output->size();
  extensions_->AppendToList(output);
  if (output->size() != field_end) {
    std::sort(output->begin(), output->end(), FieldNumberLess);
  }
}

// Numbers and bools ------------------------------------------------------------

#define DEFINE_PRIMITIVE_ACCESSORS(TYPENAME, TYPE, CPPTYPE)                    \
  TYPE GeneratedMessageReflection::Get##TYPENAME(                              \
      const FieldDescriptor* field) const {                                    \
    CheckSingularOfType(descriptor_, field, "Get" #TYPENAME,                   \
                        FieldDescriptor::CPPTYPE);                             \
    if (field->is_extension()) {                                               \
      return extensions_->Get##TYPENAME(field->number());                      \
    }                                                                          \
    return GetRaw<TYPE>(field);                                                \
  }                                                                            \
                                                                               \
  void GeneratedMessageReflection::Set##TYPENAME(const FieldDescriptor* field, \
                                                 TYPE value) {                 \
    CheckSingularOfType(descriptor_, field, "Set" #TYPENAME,                   \
                        FieldDescriptor::CPPTYPE);                             \
    if (field->is_extension()) {                                               \
      extensions_->Set##TYPENAME(field->number(), value);                      \
      return;                                                                  \
    }                                                                          \
    SetField<TYPE>(field, value);                                              \
  }                                                                            \
                                                                               \
  TYPE GeneratedMessageReflection::GetRepeated##TYPENAME(                      \
      const FieldDescriptor* field, int index) const {                         \
    CheckRepeatedOfType(descriptor_, field, "GetRepeated" #TYPENAME,           \
                        FieldDescriptor::CPPTYPE);                             \
    if (field->is_extension()) {                                               \
      return extensions_->GetRepeated##TYPENAME(field->number(), index);       \
    }                                                                          \
    return GetRepeatedValue<TYPE>(field, index);                               \
  }                                                                            \
                                                                               \
  void GeneratedMessageReflection::SetRepeated##TYPENAME(                      \
      const FieldDescriptor* field, int index, TYPE value) {                   \
    CheckRepeatedOfType(descriptor_, field, "SetRepeated" #TYPENAME,           \
                        FieldDescriptor::CPPTYPE);                             \
    if (field->is_extension()) {                                               \
      extensions_->SetRepeated##TYPENAME(field->number(), index, value);       \
      return;                                                                  \
    }                                                                          \
    SetRepeatedValue<TYPE>(field, index, value);                               \
  }                                                                            \
                                                                               \
  void GeneratedMessageReflection::Add##TYPENAME(const FieldDescriptor* field, \
                                                 TYPE value) {                 \
    CheckRepeatedOfType(descriptor_, field, "Add" #TYPENAME,                   \
                        FieldDescriptor::CPPTYPE);                             \
    if (field->is_extension()) {                                               \
      extensions_->Add##TYPENAME(field->number(), value);                      \
      return;                                                                  \
    }                                                                          \
    AddValue<TYPE>(field, value);                                              \
  }

DEFINE_PRIMITIVE_ACCESSORS(Int32, int32, CPPTYPE_INT32)
DEFINE_PRIMITIVE_ACCESSORS(Int64, int64, CPPTYPE_INT64)
DEFINE_PRIMITIVE_ACCESSORS(UInt32, uint32, CPPTYPE_UINT32)
DEFINE_PRIMITIVE_ACCESSORS(UInt64, uint64, CPPTYPE_UINT64)
DEFINE_PRIMITIVE_ACCESSORS(Float, float, CPPTYPE_FLOAT)
DEFINE_PRIMITIVE_ACCESSORS(Double, double, CPPTYPE_DOUBLE)
DEFINE_PRIMITIVE_ACCESSORS(Bool, bool, CPPTYPE_BOOL)

#undef DEFINE_PRIMITIVE_ACCESSORS

// Strings --------------------------------------------------------------------

std::string GeneratedMessageReflection::GetString(
    const FieldDescriptor* field) const {
  CheckSingularOfType(descriptor_, field, "GetString",
                      FieldDescriptor::CPPTYPE_STRING);
  if (field->is_extension()) return extensions_->GetString(field->number());
  return *GetRaw<const std::string*>(field);
}

const std::string& GeneratedMessageReflection::GetStringReference(
    const FieldDescriptor* field, std::string* /* scratch */) const {
  CheckSingularOfType(descriptor_, field, "GetStringReference",
                      FieldDescriptor::CPPTYPE_STRING);
  if (field->is_extension()) return extensions_->GetString(field->number());
  return *GetRaw<const std::string*>(field);
}

void GeneratedMessageReflection::SetString(const FieldDescriptor* field,
                                           const std::string& value) {
  CheckSingularOfType(descriptor_, field, "SetString",
                      FieldDescriptor::CPPTYPE_STRING);
  if (field->is_extension()) {
    extensions_->SetString(field->number(), value);
    return;
  }
  SetBit(field);
  std::string** storage = MutableRaw<std::string*>(field);
  if (*storage == DefaultRaw<const std::string*>(field)) {
    *storage = new std::string(value);
  } else {
    **storage = value;
  }
}

std::string GeneratedMessageReflection::GetRepeatedString(
    const FieldDescriptor* field, int index) const {
  CheckRepeatedOfType(descriptor_, field, "GetRepeatedString",
                      FieldDescriptor::CPPTYPE_STRING);
  if (field->is_extension()) {
    return extensions_->GetRepeatedString(field->number(), index);
  }
  return *static_cast<const std::string*>(
      GetRepeated(field).GenericElement(index));
}

const std::string& GeneratedMessageReflection::GetRepeatedStringReference(
    const FieldDescriptor* field, int index,
    std::string* /* scratch */) const {
  CheckRepeatedOfType(descriptor_, field, "GetRepeatedStringReference",
                      FieldDescriptor::CPPTYPE_STRING);
  if (field->is_extension()) {
    return extensions_->GetRepeatedString(field->number(), index);
  }
  return *static_cast<const std::string*>(
      GetRepeated(field).GenericElement(index));
}

void GeneratedMessageReflection::SetRepeatedString(
    const FieldDescriptor* field, int index, const std::string& value) {
  CheckRepeatedOfType(descriptor_, field, "SetRepeatedString",
                      FieldDescriptor::CPPTYPE_STRING);
  if (field->is_extension()) {
    extensions_->SetRepeatedString(field->number(), index, value);
    return;
  }
  *static_cast<std::string*>(
      MutableRepeated(field)->GenericMutableElement(index)) = value;
}

void GeneratedMessageReflection::AddString(const FieldDescriptor* field,
                                           const std::string& value) {
  CheckRepeatedOfType(descriptor_, field, "AddString",
                      FieldDescriptor::CPPTYPE_STRING);
  if (field->is_extension()) {
    extensions_->AddString(field->number(), value);
    return;
  }
  *static_cast<std::string*>(MutableRepeated(field)->GenericAddElement()) =
      value;
}

// Enums ----------------------------------------------------------------------

const EnumValueDescriptor* GeneratedMessageReflection::GetEnum(
    const FieldDescriptor* field) const {
  CheckSingularOfType(descriptor_, field, "GetEnum",
                      FieldDescriptor::CPPTYPE_ENUM);
  const int number = field->is_extension()
                         ? extensions_->GetEnum(field->number())
                         : GetRaw<int32>(field);
  return EnumValueOrDie(field, number);
}

void GeneratedMessageReflection::SetEnum(const FieldDescriptor* field,
                                         const EnumValueDescriptor* value) {
  CheckSingularOfType(descriptor_, field, "SetEnum",
                      FieldDescriptor::CPPTYPE_ENUM);
  CheckEnumValue(descriptor_, field, "SetEnum", value);
  if (field->is_extension()) {
    extensions_->SetEnum(field->number(), value->number());
    return;
  }
  SetField<int32>(field, value->number());
}

const EnumValueDescriptor* GeneratedMessageReflection::GetRepeatedEnum(
    const FieldDescriptor* field, int index) const {
  CheckRepeatedOfType(descriptor_, field, "GetRepeatedEnum",
                      FieldDescriptor::CPPTYPE_ENUM);
  const int number =
      field->is_extension()
          ? extensions_->GetRepeatedEnum(field->number(), index)
          : GetRepeatedValue<int32>(field, index);
  return EnumValueOrDie(field, number);
}

void GeneratedMessageReflection::SetRepeatedEnum(
    const FieldDescriptor* field, int index,
    const EnumValueDescriptor* value) {
  CheckRepeatedOfType(descriptor_, field, "SetRepeatedEnum",
                      FieldDescriptor::CPPTYPE_ENUM);
  CheckEnumValue(descriptor_, field, "SetRepeatedEnum", value);
  if (field->is_extension()) {
    extensions_->SetRepeatedEnum(field->number(), index, value->number());
    return;
  }
  SetRepeatedValue<int32>(field, index, value->number());
}

void GeneratedMessageReflection::AddEnum(const FieldDescriptor* field,
                                         const EnumValueDescriptor* value) {
  CheckRepeatedOfType(descriptor_, field, "AddEnum",
                      FieldDescriptor::CPPTYPE_ENUM);
  CheckEnumValue(descriptor_, field, "AddEnum", value);
  if (field->is_extension()) {
    extensions_->AddEnum(field->number(), value->number());
    return;
  }
  AddValue<int32>(field, value->number());
}

// Messages -------------------------------------------------------------------

const Message& GeneratedMessageReflection::GetMessage(
    const FieldDescriptor* field) const {
  CheckSingularOfType(descriptor_, field, "GetMessage",
                      FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) return extensions_->GetMessage(field->number());
  const Message* value = GetRaw<const Message*>(field);
  if (value == nullptr) value = DefaultRaw<const Message*>(field);
  return *value;
}

Message* GeneratedMessageReflection::MutableMessage(
    const FieldDescriptor* field) {
  CheckSingularOfType(descriptor_, field, "MutableMessage",
                      FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) {
    return extensions_->MutableMessage(field->number());
  }
  SetBit(field);
  Message** storage = MutableRaw<Message*>(field);
  if (*storage == nullptr) {
    const Message* prototype = DefaultRaw<const Message*>(field);
    *storage = prototype->New();
    (*storage)->CopyFrom(*prototype);
  }
  return *storage;
}

const Message& GeneratedMessageReflection::GetRepeatedMessage(
    const FieldDescriptor* field, int index) const {
  CheckRepeatedOfType(descriptor_, field, "GetRepeatedMessage",
                      FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) {
    return extensions_->GetRepeatedMessage(field->number(), index);
  }
  return *static_cast<const Message*>(
      GetRepeated(field).GenericElement(index));
}

Message* GeneratedMessageReflection::MutableRepeatedMessage(
    const FieldDescriptor* field, int index) {
  CheckRepeatedOfType(descriptor_, field, "MutableRepeatedMessage",
                      FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) {
    return extensions_->MutableRepeatedMessage(field->number(), index);
  }
  return static_cast<Message*>(
      MutableRepeated(field)->GenericMutableElement(index));
}

Message* GeneratedMessageReflection::AddMessage(const FieldDescriptor* field) {
  CheckRepeatedOfType(descriptor_, field, "AddMessage",
                      FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) return extensions_->AddMessage(field->number());
  return static_cast<Message*>(MutableRepeated(field)->GenericAddElement());
}

// Extensions -----------------------------------------------------------------

const FieldDescriptor* GeneratedMessageReflection::FindKnownExtensionByName(
    const std::string& name) const {
  if (extensions_ == nullptr) return nullptr;
  return extensions_->FindKnownExtensionByName(name);
}

const FieldDescriptor* GeneratedMessageReflection::FindKnownExtensionByNumber(
    int number) const {
  if (extensions_ == nullptr) return nullptr;
  return extensions_->FindKnownExtensionByNumber(number);
}

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara
