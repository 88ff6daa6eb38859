/*
 * Gives reflective access to a message whose fields lie in plain memory: a field's address is a
 * base pointer plus an offset looked up by the field's index, and presence of a singular field is
 * one bit in an array of words. A public accessor first checks that the field fits the call, then
 * sends extensions to the ExtensionSet and other fields to the small storage helpers. The checks
 * must come first, because the helpers cast raw memory to the type they are told. A default
 * instance of the same layout supplies the values of unset strings and sub-messages, and pointers
 * into it must not be written through.
 */
#include "zentara/kelvane/generated_message_reflection.h"

#include <algorithm>
#include <string>
#include <vector>

#include "zentara/kelvane/cpp_type_traits_internal.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/extension_set.h"
#include "zentara/kelvane/repeated_field.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {
namespace internal {

namespace {

// The visitor turns a run-time type into the name constant of its traits, so the names in the
// reports have the traits as their one source.
const char* CppTypeName(FieldDescriptor::CppType type) {
  return VisitCppType(
      type, [](auto traits) { return decltype(traits)::kCppTypeName; });
}

// The name of an accessor, "<verb><type part>" ("Get" and "Int32"), as one
// string made at compile time, for the usage reports of the accessors that
// templates define: the checks then take one constant, as for the others.
constexpr size_t NameLength(const char* name) {
  // A loop, since std::strlen cannot be relied on in a constant expression. The terminator is not
  // counted: "Get" gives 3.
  size_t length = 0;
  while (name[length] != '\0') ++length;
  return length;
}

// Each pair of verb and traits has one instantiation, whose text has static storage. The checks
// can therefore take a plain pointer to it, and a successful call spends no time on building a
// name.
template <const char* kVerb, typename Traits>
struct AccessorName {
  struct Text {
    // The extra character is for the terminator: "GetRepeated" and "Int32" need 11 + 5 + 1 = 17.
    char chars[NameLength(kVerb) + NameLength(Traits::kName) + 1];
  };
  static constexpr Text Join() {
    // The braces fill the array with zeros. The loops below copy everything but the terminators,
    // so the last character stays zero and ends the string.
    Text text{};
    size_t length = 0;
    for (const char* p = kVerb; *p != '\0'; ++p) text.chars[length++] = *p;
    for (const char* p = Traits::kName; *p != '\0'; ++p) {
      text.chars[length++] = *p;
    }
    return text;
  }
  static constexpr Text kText = Join();
};

// Named arrays are needed because a string literal cannot be a template argument for a const char*
// parameter, while an array with static storage can.
constexpr char kGet[] = "Get";
constexpr char kSet[] = "Set";
constexpr char kGetRepeated[] = "GetRepeated";
constexpr char kSetRepeated[] = "SetRepeated";
constexpr char kAdd[] = "Add";

// The usage reports. Each is one FATAL record, which ends the process.
std::string UsageReportHead(const Descriptor* descriptor,
                            const FieldDescriptor* field, const char* method) {
  // The lines that all three usage reports share. Both descriptors are dereferenced, so a null
  // field has to be caught before any report is made.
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

// The checks below have no return after calling this: they rely on the FATAL record to keep an
// unfit field from reaching the storage code.
void ReportUsageError(const Descriptor* descriptor,
                      const FieldDescriptor* field, const char* method,
                      const char* problem) {
  KELVANE_LOG(FATAL) << UsageReportHead(descriptor, field, method)
                     << "\n  Problem     : " << problem;
}

// Names both C++ types, the one the method works with and the one the field has, so that the right
// accessor can be read off the report.
void ReportUsageTypeError(const Descriptor* descriptor,
                          const FieldDescriptor* field, const char* method,
                          FieldDescriptor::CppType expected) {
  KELVANE_LOG(FATAL)
      << UsageReportHead(descriptor, field, method)
      << "\n  Problem     : Field is not the right type for this message:"
         "\n    Expected  : "
      << CppTypeName(expected)
      << "\n    Field type: " << CppTypeName(field->cpp_type());
}

// Reads field->enum_type() and value->full_name(), so the field must already be known to be an
// enum field and the value to be non-null; CheckEnumValue and its callers see to both.
void ReportUsageEnumValueError(const Descriptor* descriptor,
                               const FieldDescriptor* field, const char* method,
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
  // Must come before the comparison below, which dereferences the field; the usage reports would
  // need its name too.
  KELVANE_CHECK(field != NULL)
      << "Reflection::" << method << " requires a field";
  // Descriptors are compared by address, so a type of the same name from another pool does not
  // match. Letting a foreign field through would apply its index to this type's offsets and reach
  // unrelated memory.
  if (field->containing_type() != descriptor) {
    ReportUsageError(descriptor, field, method,
                     "Field does not match message type.");
  }
}

inline void CheckSingular(const Descriptor* descriptor,
                          const FieldDescriptor* field, const char* method) {
  CheckContainingType(descriptor, field, method);
  // The storage of a repeated field is a container, so treating it as a single value would misread
  // its bytes.
  if (field->is_repeated()) {
    ReportUsageError(descriptor, field, method,
                     "Field is repeated; the method requires a singular "
                     "field.");
  }
}

inline void CheckRepeated(const Descriptor* descriptor,
                          const FieldDescriptor* field, const char* method) {
  CheckContainingType(descriptor, field, method);
  // The reverse case: a singular field's storage has no container, and the Generic calls on it
  // would work on something that is not there.
  if (!field->is_repeated()) {
    ReportUsageError(descriptor, field, method,
                     "Field is singular; the method requires a repeated "
                     "field.");
  }
}

inline void CheckCppType(const Descriptor* descriptor,
                         const FieldDescriptor* field, const char* method,
                         FieldDescriptor::CppType expected) {
  // Compares C++ types and not field types, so an int32, a sint32 and an sfixed32 field all pass
  // as CPPTYPE_INT32: encoding makes no difference in memory.
  if (field->cpp_type() != expected) {
    ReportUsageTypeError(descriptor, field, method, expected);
  }
}

inline void CheckSingularOfType(const Descriptor* descriptor,
                                const FieldDescriptor* field,
                                const char* method,
                                FieldDescriptor::CppType expected) {
  // With the label tested first, a repeated string field passed to GetInt32 is reported as
  // repeated and not as having the wrong type.
  CheckSingular(descriptor, field, method);
  CheckCppType(descriptor, field, method, expected);
}

inline void CheckRepeatedOfType(const Descriptor* descriptor,
                                const FieldDescriptor* field,
                                const char* method,
                                FieldDescriptor::CppType expected) {
  // The second check reads the field without testing it for null; the first one has done so.
  CheckRepeated(descriptor, field, method);
  CheckCppType(descriptor, field, method, expected);
}

inline void CheckEnumValue(const Descriptor* descriptor,
                           const FieldDescriptor* field, const char* method,
                           const EnumValueDescriptor* value) {
  // Takes a separate message because the report for a wrong value prints the value's name and
  // could not handle null.
  KELVANE_CHECK(value != NULL)
      << "Reflection::" << method << " requires a value";
  // An enum value belongs to exactly one enum type, again compared by address. Without this test a
  // number from another enum could be stored, and the getters would later fail on it or return a
  // value with an unrelated meaning.
  if (value->type() != field->enum_type()) {
    ReportUsageEnumValueError(descriptor, field, method, value);
  }
}

// The value of the field's enum with the stored number; a number the enum
// does not declare is fatal.
const EnumValueDescriptor* EnumValueOrDie(const FieldDescriptor* field,
                                          int number) {
  // The setters here store only numbers taken from values that passed CheckEnumValue, so numbers
  // they stored are found again.
  const EnumValueDescriptor* result =
      field->enum_type()->FindValueByNumber(number);
  KELVANE_CHECK(result != NULL);
  return result;
}

// A strict less-than, as std::sort requires.
bool FieldNumberLess(const FieldDescriptor* a, const FieldDescriptor* b) {
  return a->number() < b->number();
}

}  // namespace

// Stores the pointers and copies nothing, so the memory, offsets and has-bits must outlive this
// object. extensions may be null for a type that cannot be extended, and base equals default_base
// when the message is the default instance.
GeneratedMessageReflection::GeneratedMessageReflection(
    const Descriptor* descriptor, void* base, const void* default_base,
    const int* offsets, uint32* has_bits, ExtensionSet* extensions)
    : descriptor_(descriptor),
      base_(base),
      default_base_(default_base),
      offsets_(offsets),
      has_bits_(has_bits),
      extensions_(extensions) {}

// Takes a function in place of the descriptor and hands it to descriptor_ without calling it in
// this constructor. The other arguments mean the same as above.
GeneratedMessageReflection::GeneratedMessageReflection(
    const Descriptor* (*descriptor)(), void* base, const void* default_base,
    const int* offsets, uint32* has_bits, ExtensionSet* extensions)
    : descriptor_(descriptor),
      base_(base),
      default_base_(default_base),
      offsets_(offsets),
      has_bits_(has_bits),
      extensions_(extensions) {}

// Frees nothing in the message: the strings and sub-messages that SetString and MutableMessage
// create stay reachable through the message's own storage. The unknown fields are a member and go
// with this object.
GeneratedMessageReflection::~GeneratedMessageReflection() {}

const UnknownFieldSet& GeneratedMessageReflection::GetUnknownFields() const {
  // Unknown fields are held by this object, not at an offset in the message, so the reference is
  // good only while the reflection object lives. ClearField and ListFields leave them alone.
  return unknown_fields_;
}

UnknownFieldSet* GeneratedMessageReflection::MutableUnknownFields() {
  return &unknown_fields_;
}

// Storage ------------------------------------------------------------------

template <typename Type>
inline const Type& GeneratedMessageReflection::GetRaw(
    const FieldDescriptor* field) const {
  // Offsets count bytes, hence the char pointer: with index() 2 and offsets_[2] equal to 16, the
  // field starts 16 bytes after base_. An extension must not get here, since its index does not
  // refer to this table. Type must be exactly what is stored there, as the cast cannot check it.
  const void* storage =
      static_cast<const char*>(base_) + offsets_[field->index()];
  return *static_cast<const Type*>(storage);
}

template <typename Type>
inline Type* GeneratedMessageReflection::MutableRaw(
    const FieldDescriptor* field) {
  // Gives write access without touching the presence bit; a caller that sets a singular field must
  // call SetBit as well.
  void* storage = static_cast<char*>(base_) + offsets_[field->index()];
  return static_cast<Type*>(storage);
}

template <typename Type>
inline const Type& GeneratedMessageReflection::DefaultRaw(
    const FieldDescriptor* field) const {
  // Uses the same offset on the default instance, so both objects must have the same layout. The
  // callers use it for pointer fields, to find the shared default string or the prototype of a
  // sub-message.
  const void* storage =
      static_cast<const char*>(default_base_) + offsets_[field->index()];
  return *static_cast<const Type*>(storage);
}

inline const GenericRepeatedField& GeneratedMessageReflection::GetRepeated(
    const FieldDescriptor* field) const {
  // Works through the untyped base class, so one piece of code handles containers of all element
  // types. The cast requires that base to start exactly at the field's offset.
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
  // The bit records that a value was set, not that it differs from the default: after
  // SetInt32(field, 0) on a field with default 0, HasField is true.
  SetBit(field);
}

template <typename Type>
inline Type GeneratedMessageReflection::GetRepeatedValue(
    const FieldDescriptor* field, int index) const {
  // The container returns an untyped address, so Type must match its element type. The index has
  // to lie in [0, FieldSize(field)).
  return *static_cast<const Type*>(GetRepeated(field).GenericElement(index));
}

// Overwrites an existing element and does not grow the container; AddValue does that.
template <typename Type>
inline void GeneratedMessageReflection::SetRepeatedValue(
    const FieldDescriptor* field, int index, Type value) {
  *static_cast<Type*>(MutableRepeated(field)->GenericMutableElement(index)) =
      value;
}

// No presence bit is set: a repeated field counts as present when it has elements.
template <typename Type>
inline void GeneratedMessageReflection::AddValue(const FieldDescriptor* field,
                                                 Type value) {
  *static_cast<Type*>(MutableRepeated(field)->GenericAddElement()) = value;
}

inline bool GeneratedMessageReflection::HasBit(
    const FieldDescriptor* field) const {
  // The index is made unsigned so that division and remainder are plain word and bit positions:
  // index 35 is bit 3 of word 1, tested with the mask 8.
  const uint32 index = static_cast<uint32>(field->index());
  return (has_bits_[index / 32] & (uint32{1} << (index % 32))) != 0;
}

inline void GeneratedMessageReflection::SetBit(const FieldDescriptor* field) {
  const uint32 index = static_cast<uint32>(field->index());
  // The constant 1 is unsigned so that a shift by 31, for the last bit of a word, is well defined.
  // Setting a bit twice changes nothing.
  has_bits_[index / 32] |= uint32{1} << (index % 32);
}

inline void GeneratedMessageReflection::ClearBit(const FieldDescriptor* field) {
  const uint32 index = static_cast<uint32>(field->index());
  // The inverted mask keeps the other 31 fields of the word: for index 35 it clears 8 in word 1
  // and nothing else.
  has_bits_[index / 32] &= ~(uint32{1} << (index % 32));
}

// Presence, size, clearing, listing ------------------------------------------

bool GeneratedMessageReflection::HasField(const FieldDescriptor* field) const {
  CheckSingular(descriptor_, field, "HasField");
  // The set is used without a null test. A field that passed the check extends this very type, so
  // the message must have been given an ExtensionSet.
  if (field->is_extension()) return extensions_->Has(field->number());
  return HasBit(field);
}

int GeneratedMessageReflection::FieldSize(const FieldDescriptor* field) const {
  // Singular fields are refused here; their presence is asked for with HasField.
  CheckRepeated(descriptor_, field, "FieldSize");
  if (field->is_extension()) return extensions_->ExtensionSize(field->number());
  return GetRepeated(field).GenericElementCount();
}

void GeneratedMessageReflection::ClearField(const FieldDescriptor* field) {
  // Both labels are allowed here, so only the field's membership in the message type is checked.
  CheckContainingType(descriptor_, field, "ClearField");
  if (field->is_extension()) {
    extensions_->ClearExtension(field->number());
    return;
  }
  if (field->is_repeated()) {
    // Emptying the container is the whole job, as the number of elements stands for presence.
    MutableRepeated(field)->GenericClearElements();
    return;
  }
  // A field whose bit is off already reads as its default, so there is nothing to restore. This
  // also keeps the sub-message branch below from following a pointer that is still null.
  if (!HasBit(field)) return;

  ClearBit(field);
  // Puts the default back according to how the type is stored. Strings and sub-messages are reset
  // in place and keep their objects for the next use; the other types are overwritten with the
  // stored form of their default.
  VisitCppType(field->cpp_type(), [&](auto traits) {
    using Traits = decltype(traits);
    if constexpr (Traits::kCppType == FieldDescriptor::CPPTYPE_STRING) {
      // The slot holds a pointer, which may still be the one shared with the default instance.
      // Only a string that belongs to this message may be changed, so equal pointers are left as
      // they are.
      std::string* value = *MutableRaw<std::string*>(field);
      if (value != DefaultRaw<const std::string*>(field)) {
        // The message keeps its own string after clearing, and the getters read it without looking
        // at the presence bit. The declared default must therefore be copied into it; with no
        // declared default, empty is right.
        if (field->has_default_value()) {
          *value = Traits::Default(field);
        } else {
          value->clear();
        }
      }
    } else if constexpr (Traits::kCppType == FieldDescriptor::CPPTYPE_MESSAGE) {
      (*MutableRaw<Message*>(field))->Clear();
    } else {
      *MutableRaw<typename Traits::StorageType>(field) =
          Traits::StoredDefault(field);
    }
  });
}

void GeneratedMessageReflection::ListFields(
    std::vector<const FieldDescriptor*>* output) const {
  // Whatever the caller's vector held is dropped, also when the default instance then returns
  // early.
  output->clear();
  // A default instance reports nothing, so that merging from a prototype
  // never copies the defaults as if they were set.
  if (base_ == default_base_) return;

  // The fields are walked in number order, so only extensions, which go
  // after them, can make a sort necessary.
  const Descriptor* descriptor = descriptor_;
  // Here i counts positions in field number order. It differs from field->index(), which selects
  // the offset and the bit.
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field =
        descriptor->internal_field_in_number_order(i);
    if (field->is_repeated()) {
      // Repeated fields have no meaningful presence bit, so an empty one is left out by its count.
      if (GetRepeated(field).GenericElementCount() > 0) {
        output->push_back(field);
      }
    } else if (HasBit(field)) {
      output->push_back(field);
    }
  }
  // Without an ExtensionSet the list is complete and already sorted.
  if (extensions_ == nullptr) return;
  // Remembers the length so that the code can tell below whether any extension was added.
  const size_t field_end = output->size();
  extensions_->AppendToList(output);
  // An extension's number may lie between those of ordinary fields: fields 1 and 200 with
  // extension 100 give 1, 200, 100, which is sorted into 1, 100, 200. If nothing was appended the
  // sort is skipped.
  if (output->size() != field_end) {
    std::sort(output->begin(), output->end(), FieldNumberLess);
  }
}

// Numbers and bools
// ------------------------------------------------------------

template <typename Traits>
inline typename Traits::Type GeneratedMessageReflection::GetPrimitive(
    const FieldDescriptor* field) const {
  // The same traits give the reported name, the type checked and the type read below, so the cast
  // in GetRaw cannot disagree with the check.
  CheckSingularOfType(descriptor_, field,
                      AccessorName<kGet, Traits>::kText.chars,
                      Traits::kCppType);
  if (field->is_extension()) {
    return PrimitiveExtensionAccess<typename Traits::Type>::Get(
        *extensions_, field->number());
  }
  // No presence test is needed, because an unset number or bool holds its default in the storage
  // itself; ClearField writes it back there.
  return GetRaw<typename Traits::Type>(field);
}

template <typename Traits>
inline void GeneratedMessageReflection::SetPrimitive(
    const FieldDescriptor* field, typename Traits::Type value) {
  CheckSingularOfType(descriptor_, field,
                      AccessorName<kSet, Traits>::kText.chars,
                      Traits::kCppType);
  // Extensions must leave before SetField: their presence is kept by the ExtensionSet, and their
  // index would select some unrelated offset and bit here.
  if (field->is_extension()) {
    PrimitiveExtensionAccess<typename Traits::Type>::Set(
        extensions_, field->number(), value);
    return;
  }
  SetField<typename Traits::Type>(field, value);
}

template <typename Traits>
inline typename Traits::Type GeneratedMessageReflection::GetRepeatedPrimitive(
    const FieldDescriptor* field, int index) const {
  CheckRepeatedOfType(descriptor_, field,
                      AccessorName<kGetRepeated, Traits>::kText.chars,
                      Traits::kCppType);
  // An extension is found by number and an ordinary field by index, but the element index means
  // the same in both.
  if (field->is_extension()) {
    return PrimitiveExtensionAccess<typename Traits::Type>::GetRepeated(
        *extensions_, field->number(), index);
  }
  return GetRepeatedValue<typename Traits::Type>(field, index);
}

template <typename Traits>
inline void GeneratedMessageReflection::SetRepeatedPrimitive(
    const FieldDescriptor* field, int index, typename Traits::Type value) {
  CheckRepeatedOfType(descriptor_, field,
                      AccessorName<kSetRepeated, Traits>::kText.chars,
                      Traits::kCppType);
  // The element must already exist on either path; AddPrimitive is the way to make a new one.
  if (field->is_extension()) {
    PrimitiveExtensionAccess<typename Traits::Type>::SetRepeated(
        extensions_, field->number(), index, value);
    return;
  }
  SetRepeatedValue<typename Traits::Type>(field, index, value);
}

template <typename Traits>
inline void GeneratedMessageReflection::AddPrimitive(
    const FieldDescriptor* field, typename Traits::Type value) {
  CheckRepeatedOfType(descriptor_, field,
                      AccessorName<kAdd, Traits>::kText.chars,
                      Traits::kCppType);
  if (field->is_extension()) {
    PrimitiveExtensionAccess<typename Traits::Type>::Add(
        extensions_, field->number(), value);
    return;
  }
  // The new element goes to the end, so its index is the value FieldSize had before the call.
  AddValue<typename Traits::Type>(field, value);
}

// The named accessors from here to AddBool only fix the traits; checking, the extension branch and
// the storage access are in the five templates above. The Int32 group serves each field type that
// is held as int32, whatever its encoding.
int32 GeneratedMessageReflection::GetInt32(const FieldDescriptor* field) const {
  return GetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_INT32>>(field);
}
void GeneratedMessageReflection::SetInt32(const FieldDescriptor* field,
                                          int32 value) {
  SetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_INT32>>(field, value);
}
int32 GeneratedMessageReflection::GetRepeatedInt32(const FieldDescriptor* field,
                                                   int index) const {
  return GetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_INT32>>(
      field, index);
}
void GeneratedMessageReflection::SetRepeatedInt32(const FieldDescriptor* field,
                                                  int index, int32 value) {
  SetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_INT32>>(
      field, index, value);
}
void GeneratedMessageReflection::AddInt32(const FieldDescriptor* field,
                                          int32 value) {
  AddPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_INT32>>(field, value);
}

// There is no conversion between widths: GetInt64 on an int32 field ends in a type report,
// although the value would fit.
int64 GeneratedMessageReflection::GetInt64(const FieldDescriptor* field) const {
  return GetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_INT64>>(field);
}
void GeneratedMessageReflection::SetInt64(const FieldDescriptor* field,
                                          int64 value) {
  SetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_INT64>>(field, value);
}
int64 GeneratedMessageReflection::GetRepeatedInt64(const FieldDescriptor* field,
                                                   int index) const {
  return GetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_INT64>>(
      field, index);
}
void GeneratedMessageReflection::SetRepeatedInt64(const FieldDescriptor* field,
                                                  int index, int64 value) {
  SetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_INT64>>(
      field, index, value);
}
void GeneratedMessageReflection::AddInt64(const FieldDescriptor* field,
                                          int64 value) {
  AddPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_INT64>>(field, value);
}

// Signedness counts too, so an int32 field is refused here. Both uint32 and fixed32 fields are
// accepted.
uint32 GeneratedMessageReflection::GetUInt32(
    const FieldDescriptor* field) const {
  return GetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_UINT32>>(field);
}
void GeneratedMessageReflection::SetUInt32(const FieldDescriptor* field,
                                           uint32 value) {
  SetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_UINT32>>(field, value);
}
uint32 GeneratedMessageReflection::GetRepeatedUInt32(
    const FieldDescriptor* field, int index) const {
  return GetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_UINT32>>(
      field, index);
}
void GeneratedMessageReflection::SetRepeatedUInt32(const FieldDescriptor* field,
                                                   int index, uint32 value) {
  SetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_UINT32>>(
      field, index, value);
}
void GeneratedMessageReflection::AddUInt32(const FieldDescriptor* field,
                                           uint32 value) {
  AddPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_UINT32>>(field, value);
}

// Serves uint64 and fixed64 fields, which look the same in memory.
uint64 GeneratedMessageReflection::GetUInt64(
    const FieldDescriptor* field) const {
  return GetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_UINT64>>(field);
}
void GeneratedMessageReflection::SetUInt64(const FieldDescriptor* field,
                                           uint64 value) {
  SetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_UINT64>>(field, value);
}
uint64 GeneratedMessageReflection::GetRepeatedUInt64(
    const FieldDescriptor* field, int index) const {
  return GetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_UINT64>>(
      field, index);
}
void GeneratedMessageReflection::SetRepeatedUInt64(const FieldDescriptor* field,
                                                   int index, uint64 value) {
  SetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_UINT64>>(
      field, index, value);
}
void GeneratedMessageReflection::AddUInt64(const FieldDescriptor* field,
                                           uint64 value) {
  AddPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_UINT64>>(field, value);
}

// A double field is refused here and not silently rounded to float.
float GeneratedMessageReflection::GetFloat(const FieldDescriptor* field) const {
  return GetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_FLOAT>>(field);
}
void GeneratedMessageReflection::SetFloat(const FieldDescriptor* field,
                                          float value) {
  SetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_FLOAT>>(field, value);
}
float GeneratedMessageReflection::GetRepeatedFloat(const FieldDescriptor* field,
                                                   int index) const {
  return GetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_FLOAT>>(
      field, index);
}
void GeneratedMessageReflection::SetRepeatedFloat(const FieldDescriptor* field,
                                                  int index, float value) {
  SetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_FLOAT>>(
      field, index, value);
}
void GeneratedMessageReflection::AddFloat(const FieldDescriptor* field,
                                          float value) {
  AddPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_FLOAT>>(field, value);
}

double GeneratedMessageReflection::GetDouble(
    const FieldDescriptor* field) const {
  return GetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_DOUBLE>>(field);
}
void GeneratedMessageReflection::SetDouble(const FieldDescriptor* field,
                                           double value) {
  SetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_DOUBLE>>(field, value);
}
double GeneratedMessageReflection::GetRepeatedDouble(
    const FieldDescriptor* field, int index) const {
  return GetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_DOUBLE>>(
      field, index);
}
void GeneratedMessageReflection::SetRepeatedDouble(const FieldDescriptor* field,
                                                   int index, double value) {
  SetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_DOUBLE>>(
      field, index, value);
}
void GeneratedMessageReflection::AddDouble(const FieldDescriptor* field,
                                           double value) {
  AddPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_DOUBLE>>(field, value);
}

// Bool is a type of its own in these checks; an integer field holding 0 or 1 does not pass.
bool GeneratedMessageReflection::GetBool(const FieldDescriptor* field) const {
  return GetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_BOOL>>(field);
}
void GeneratedMessageReflection::SetBool(const FieldDescriptor* field,
                                         bool value) {
  SetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_BOOL>>(field, value);
}
bool GeneratedMessageReflection::GetRepeatedBool(const FieldDescriptor* field,
                                                 int index) const {
  return GetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_BOOL>>(
      field, index);
}
void GeneratedMessageReflection::SetRepeatedBool(const FieldDescriptor* field,
                                                 int index, bool value) {
  SetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_BOOL>>(
      field, index, value);
}
void GeneratedMessageReflection::AddBool(const FieldDescriptor* field,
                                         bool value) {
  AddPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_BOOL>>(field, value);
}

// Strings --------------------------------------------------------------------

std::string GeneratedMessageReflection::GetString(
    const FieldDescriptor* field) const {
  CheckSingularOfType(descriptor_, field, "GetString",
                      FieldDescriptor::CPPTYPE_STRING);
  if (field->is_extension()) return extensions_->GetString(field->number());
  // Returns a copy, so the result stays valid when the field changes later. An unset field's
  // pointer leads to the default string, so no presence test is needed.
  return *GetRaw<const std::string*>(field);
}

const std::string& GeneratedMessageReflection::GetStringReference(
    const FieldDescriptor* field, std::string* /* scratch */) const {
  CheckSingularOfType(descriptor_, field, "GetStringReference",
                      FieldDescriptor::CPPTYPE_STRING);
  if (field->is_extension()) return extensions_->GetString(field->number());
  // Avoids the copy that GetString makes: the caller sees the stored string itself, so later
  // changes to the field show through. The scratch argument is ignored, since a string object
  // already exists to refer to.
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
  // Equal pointers mean that the message still shares the default string. Writing through it would
  // change the default for every message that shares it, so the first set allocates a string and
  // later sets reuse that one.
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
  // An element's address is that of the string itself, whereas a singular field's slot holds a
  // pointer to its string; hence one dereference here and two steps in GetString.
  return *static_cast<const std::string*>(
      GetRepeated(field).GenericElement(index));
}

const std::string& GeneratedMessageReflection::GetRepeatedStringReference(
    const FieldDescriptor* field, int index, std::string* /* scratch */) const {
  CheckRepeatedOfType(descriptor_, field, "GetRepeatedStringReference",
                      FieldDescriptor::CPPTYPE_STRING);
  if (field->is_extension()) {
    return extensions_->GetRepeatedString(field->number(), index);
  }
  // Refers to the element in the container, so it must not be used after the element is changed or
  // removed.
  return *static_cast<const std::string*>(
      GetRepeated(field).GenericElement(index));
}

void GeneratedMessageReflection::SetRepeatedString(const FieldDescriptor* field,
                                                   int index,
                                                   const std::string& value) {
  // The shared-default test of SetString has no counterpart here, because repeated elements have
  // no default string to share.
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
  // Append either to the extension's list or to the field's container; the value is copied into
  // the new element in the second case.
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
  // Enums are kept as plain int32 numbers in both places, so the two sources meet here and the
  // lookup is done once.
  const int number = field->is_extension()
                         ? extensions_->GetEnum(field->number())
                         : GetRaw<int32>(field);
  return EnumValueOrDie(field, number);
}

void GeneratedMessageReflection::SetEnum(const FieldDescriptor* field,
                                         const EnumValueDescriptor* value) {
  CheckSingularOfType(descriptor_, field, "SetEnum",
                      FieldDescriptor::CPPTYPE_ENUM);
  // Comes after the type check because it reads field->enum_type(), which is meaningful only for
  // an enum field.
  CheckEnumValue(descriptor_, field, "SetEnum", value);
  if (field->is_extension()) {
    extensions_->SetEnum(field->number(), value->number());
    return;
  }
  // Only the number is stored; GetEnum finds the descriptor again from it.
  SetField<int32>(field, value->number());
}

const EnumValueDescriptor* GeneratedMessageReflection::GetRepeatedEnum(
    const FieldDescriptor* field, int index) const {
  CheckRepeatedOfType(descriptor_, field, "GetRepeatedEnum",
                      FieldDescriptor::CPPTYPE_ENUM);
  // Both branches yield the raw number, and one that the enum does not declare is fatal just as in
  // GetEnum.
  const int number = field->is_extension()
                         ? extensions_->GetRepeatedEnum(field->number(), index)
                         : GetRepeatedValue<int32>(field, index);
  return EnumValueOrDie(field, number);
}

void GeneratedMessageReflection::SetRepeatedEnum(
    const FieldDescriptor* field, int index, const EnumValueDescriptor* value) {
  CheckRepeatedOfType(descriptor_, field, "SetRepeatedEnum",
                      FieldDescriptor::CPPTYPE_ENUM);
  // Runs before the extension branch, so a value of the wrong enum is stopped for extensions too.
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
  // As with the other repeated types, the growing container is the only record that the field is
  // present.
  AddValue<int32>(field, value->number());
}

// Messages -------------------------------------------------------------------

const Message& GeneratedMessageReflection::GetMessage(
    const FieldDescriptor* field) const {
  CheckSingularOfType(descriptor_, field, "GetMessage",
                      FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) return extensions_->GetMessage(field->number());
  const Message* value = GetRaw<const Message*>(field);
  // The slot stays null until MutableMessage first fills it, so reading an unset field falls back
  // on the default instance's sub-message and allocates nothing. That instance's own slot must be
  // non-null.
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
  // Asking for the mutable pointer is what marks the field as set: HasField is true afterwards
  // even if the caller changes nothing.
  SetBit(field);
  Message** storage = MutableRaw<Message*>(field);
  // Null only before the first use. After ClearField the emptied object is still in the slot and
  // is handed out again.
  if (*storage == nullptr) {
    // The prototype is shared and must not be handed out for writing, so it serves as the source
    // of a new object of the same run-time type.
    const Message* prototype = DefaultRaw<const Message*>(field);
    *storage = prototype->New();
    (*storage)->CopyFrom(*prototype);
  }
  // The message's storage keeps pointing to this object, so the caller may change it but must not
  // delete it.
  return *storage;
}

const Message& GeneratedMessageReflection::GetRepeatedMessage(
    const FieldDescriptor* field, int index) const {
  CheckRepeatedOfType(descriptor_, field, "GetRepeatedMessage",
                      FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) {
    return extensions_->GetRepeatedMessage(field->number(), index);
  }
  // The container gives an untyped address, and the cast is right only if that address is the
  // element's Message part.
  return *static_cast<const Message*>(GetRepeated(field).GenericElement(index));
}

Message* GeneratedMessageReflection::MutableRepeatedMessage(
    const FieldDescriptor* field, int index) {
  CheckRepeatedOfType(descriptor_, field, "MutableRepeatedMessage",
                      FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) {
    return extensions_->MutableRepeatedMessage(field->number(), index);
  }
  // Unlike MutableMessage this creates nothing: the index must name an element that exists
  // already.
  return static_cast<Message*>(
      MutableRepeated(field)->GenericMutableElement(index));
}

Message* GeneratedMessageReflection::AddMessage(const FieldDescriptor* field) {
  CheckRepeatedOfType(descriptor_, field, "AddMessage",
                      FieldDescriptor::CPPTYPE_MESSAGE);
  if (field->is_extension()) return extensions_->AddMessage(field->number());
  // The container makes the element, so its concrete type is decided there. The caller fills it
  // through the returned pointer, and it remains in the field.
  return static_cast<Message*>(MutableRepeated(field)->GenericAddElement());
}

// Extensions -----------------------------------------------------------------

const FieldDescriptor* GeneratedMessageReflection::FindKnownExtensionByName(
    const std::string& name) const {
  // A type without an ExtensionSet has no extensions to find, so the answer is null and not an
  // error.
  if (extensions_ == nullptr) return nullptr;
  return extensions_->FindKnownExtensionByName(name);
}

const FieldDescriptor* GeneratedMessageReflection::FindKnownExtensionByNumber(
    int number) const {
  // The same null answer as for the lookup by name, which lets a caller try any number on any
  // message type without asking first whether it can be extended.
  if (extensions_ == nullptr) return nullptr;
  return extensions_->FindKnownExtensionByNumber(number);
}

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara
