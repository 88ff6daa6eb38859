// The reflection of messages whose fields live at fixed byte offsets inside
// the message object: every generated class embeds one, and dynamic messages
// use it too. A field's storage is found through a table of offsets indexed
// by the field's index, presence is one bit per field index, unset fields
// read the values that the default instance (laid out identically) holds at
// the same offsets, and extension fields are handed to the message's
// ExtensionSet by number. The reflection also owns the message's unknown
// fields.
//
// Every field operation validates its field first (it must belong to the
// type, have the label and C++ type the operation is for, and an enum value
// must be of the field's enum type) and ends the process with a FATAL usage
// report naming the operation, type, field and problem when it does not.

#ifndef ZENTARA_KELVANE_GENERATED_MESSAGE_REFLECTION_H_
#define ZENTARA_KELVANE_GENERATED_MESSAGE_REFLECTION_H_

#include <string>
#include <vector>

#include "zentara/kelvane/message.h"
#include "zentara/kelvane/stubs/common.h"
#include "zentara/kelvane/unknown_field_set.h"

namespace zentara {
namespace kelvane {

class Descriptor;
class FieldDescriptor;
class EnumValueDescriptor;

namespace internal {

class ExtensionSet;

// Storage at a field's offset, by C++ type: the value itself for numbers and
// bools (one byte), the value's number as int32 for enums, a string pointer
// (equal to the default instance's until the field is first written), a
// message pointer (null until first written; the default instance holds the
// field type's prototype there). Repeated fields hold a RepeatedField of the
// value type (int32 for enums) or a RepeatedPtrField of strings or of
// messages of the field's type.
//
// The reflection is owned by the message it serves and borrows everything
// else. Not thread-safe, like the message.
class KELVANE_EXPORT GeneratedMessageReflection : public Message::Reflection {
 public:
  // `base` is the message object, `default_base` the type's default
  // instance; `offsets[i]` is the byte offset of the storage of field index i
  // in both. Bit i mod 32 of `has_bits[i / 32]` records the presence of field
  // index i. `extensions` is the message's extension set, null for a type
  // without extension ranges. Nothing is validated.
  GeneratedMessageReflection(const Descriptor* descriptor, void* base,
                             const void* default_base, const int* offsets,
                             uint32* has_bits, ExtensionSet* extensions);
  // The same for a generated class, which names its descriptor by its static
  // descriptor() function: objects made while the class's own file is being
  // built (the schema messages that build parses and copies) exist before
  // the descriptor does. The function is asked here and, while it answered
  // null, again whenever the descriptor is needed; once the file is built it
  // only reads a pointer that no longer changes.
  GeneratedMessageReflection(const Descriptor* (*descriptor)(), void* base,
                             const void* default_base, const int* offsets,
                             uint32* has_bits, ExtensionSet* extensions);
  ~GeneratedMessageReflection() override;

  const UnknownFieldSet& unknown_fields() const { return unknown_fields_; }
  UnknownFieldSet* mutable_unknown_fields() { return &unknown_fields_; }

  const UnknownFieldSet& GetUnknownFields() const override;
  UnknownFieldSet* MutableUnknownFields() override;

  bool HasField(const FieldDescriptor* field) const override;
  int FieldSize(const FieldDescriptor* field) const override;
  // Restores a singular field's declared default (strings and sub-messages
  // stay allocated) or empties a repeated one.
  void ClearField(const FieldDescriptor* field) override;
  // Empty for the default instance itself, whatever its bits say.
  void ListFields(std::vector<const FieldDescriptor*>* output) const override;

  int32 GetInt32(const FieldDescriptor* field) const override;
  int64 GetInt64(const FieldDescriptor* field) const override;
  uint32 GetUInt32(const FieldDescriptor* field) const override;
  uint64 GetUInt64(const FieldDescriptor* field) const override;
  float GetFloat(const FieldDescriptor* field) const override;
  double GetDouble(const FieldDescriptor* field) const override;
  bool GetBool(const FieldDescriptor* field) const override;
  std::string GetString(const FieldDescriptor* field) const override;
  // Fatal when the stored number is not a value of the field's enum.
  const EnumValueDescriptor* GetEnum(
      const FieldDescriptor* field) const override;
  // The sub-message, or the field type's prototype while there is none.
  const Message& GetMessage(const FieldDescriptor* field) const override;
  // The stored string itself; `scratch` is not used.
  const std::string& GetStringReference(const FieldDescriptor* field,
                                        std::string* scratch) const override;

  void SetInt32(const FieldDescriptor* field, int32 value) override;
  void SetInt64(const FieldDescriptor* field, int64 value) override;
  void SetUInt32(const FieldDescriptor* field, uint32 value) override;
  void SetUInt64(const FieldDescriptor* field, uint64 value) override;
  void SetFloat(const FieldDescriptor* field, float value) override;
  void SetDouble(const FieldDescriptor* field, double value) override;
  void SetBool(const FieldDescriptor* field, bool value) override;
  // The first write allocates the message's own string; the default
  // instance's string is never written.
  void SetString(const FieldDescriptor* field,
                 const std::string& value) override;
  void SetEnum(const FieldDescriptor* field,
               const EnumValueDescriptor* value) override;
  // Creates the sub-message on first use as a copy of the field type's
  // prototype.
  Message* MutableMessage(const FieldDescriptor* field) override;

  int32 GetRepeatedInt32(const FieldDescriptor* field,
                         int index) const override;
  int64 GetRepeatedInt64(const FieldDescriptor* field,
                         int index) const override;
  uint32 GetRepeatedUInt32(const FieldDescriptor* field,
                           int index) const override;
  uint64 GetRepeatedUInt64(const FieldDescriptor* field,
                           int index) const override;
  float GetRepeatedFloat(const FieldDescriptor* field,
                         int index) const override;
  double GetRepeatedDouble(const FieldDescriptor* field,
                           int index) const override;
  bool GetRepeatedBool(const FieldDescriptor* field, int index) const override;
  std::string GetRepeatedString(const FieldDescriptor* field,
                                int index) const override;
  const EnumValueDescriptor* GetRepeatedEnum(const FieldDescriptor* field,
                                             int index) const override;
  const Message& GetRepeatedMessage(const FieldDescriptor* field,
                                    int index) const override;
  const std::string& GetRepeatedStringReference(
      const FieldDescriptor* field, int index,
      std::string* scratch) const override;

  void SetRepeatedInt32(const FieldDescriptor* field, int index,
                        int32 value) override;
  void SetRepeatedInt64(const FieldDescriptor* field, int index,
                        int64 value) override;
  void SetRepeatedUInt32(const FieldDescriptor* field, int index,
                         uint32 value) override;
  void SetRepeatedUInt64(const FieldDescriptor* field, int index,
                         uint64 value) override;
  void SetRepeatedFloat(const FieldDescriptor* field, int index,
                        float value) override;
  void SetRepeatedDouble(const FieldDescriptor* field, int index,
                         double value) override;
  void SetRepeatedBool(const FieldDescriptor* field, int index,
                       bool value) override;
  void SetRepeatedString(const FieldDescriptor* field, int index,
                         const std::string& value) override;
  void SetRepeatedEnum(const FieldDescriptor* field, int index,
                       const EnumValueDescriptor* value) override;
  Message* MutableRepeatedMessage(const FieldDescriptor* field,
                                  int index) override;

  void AddInt32(const FieldDescriptor* field, int32 value) override;
  void AddInt64(const FieldDescriptor* field, int64 value) override;
  void AddUInt32(const FieldDescriptor* field, uint32 value) override;
  void AddUInt64(const FieldDescriptor* field, uint64 value) override;
  void AddFloat(const FieldDescriptor* field, float value) override;
  void AddDouble(const FieldDescriptor* field, double value) override;
  void AddBool(const FieldDescriptor* field, bool value) override;
  void AddString(const FieldDescriptor* field,
                 const std::string& value) override;
  void AddEnum(const FieldDescriptor* field,
               const EnumValueDescriptor* value) override;
  Message* AddMessage(const FieldDescriptor* field) override;

  // Asked of the extension set; null without one.
  const FieldDescriptor* FindKnownExtensionByName(
      const std::string& name) const override;
  const FieldDescriptor* FindKnownExtensionByNumber(int number) const override;

 private:
  // The storage of a field that is not an extension, in the message and in
  // the default instance.
  template <typename Type>
  const Type& GetRaw(const FieldDescriptor* field) const;
  template <typename Type>
  Type* MutableRaw(const FieldDescriptor* field);
  template <typename Type>
  const Type& DefaultRaw(const FieldDescriptor* field) const;
  const GenericRepeatedField& GetRepeated(const FieldDescriptor* field) const;
  GenericRepeatedField* MutableRepeated(const FieldDescriptor* field);

  // The accessors of the numbers and bool, one template each over the
  // traits of the C++ type (cpp_type_traits_internal.h); the named virtual
  // accessors forward to them.
  template <typename Traits>
  typename Traits::Type GetPrimitive(const FieldDescriptor* field) const;
  template <typename Traits>
  void SetPrimitive(const FieldDescriptor* field, typename Traits::Type value);
  template <typename Traits>
  typename Traits::Type GetRepeatedPrimitive(const FieldDescriptor* field,
                                             int index) const;
  template <typename Traits>
  void SetRepeatedPrimitive(const FieldDescriptor* field, int index,
                            typename Traits::Type value);
  template <typename Traits>
  void AddPrimitive(const FieldDescriptor* field, typename Traits::Type value);

  // Singular storage written through the setters: stores the value and sets
  // the has-bit.
  template <typename Type>
  void SetField(const FieldDescriptor* field, Type value);
  template <typename Type>
  Type GetRepeatedValue(const FieldDescriptor* field, int index) const;
  template <typename Type>
  void SetRepeatedValue(const FieldDescriptor* field, int index, Type value);
  template <typename Type>
  void AddValue(const FieldDescriptor* field, Type value);

  bool HasBit(const FieldDescriptor* field) const;
  void SetBit(const FieldDescriptor* field);
  void ClearBit(const FieldDescriptor* field);

  // The reflected type's descriptor, given or found through a generated
  // class's descriptor() function; reads like a `const Descriptor*`.
  class TypeDescriptor {
   public:
    explicit TypeDescriptor(const Descriptor* known)
        : known_(known), find_(nullptr) {}
    explicit TypeDescriptor(const Descriptor* (*find)())
        : known_(find()), find_(find) {}
    operator const Descriptor*() const {
      return known_ != nullptr || find_ == nullptr ? known_ : find_();
    }
    const Descriptor* operator->() const { return *this; }

   private:
    const Descriptor* const known_;
    const Descriptor* (*const find_)();
  };

  const TypeDescriptor descriptor_;
  void* const base_;
  const void* const default_base_;
  const int* const offsets_;
  uint32* const has_bits_;
  ExtensionSet* const extensions_;
  UnknownFieldSet unknown_fields_;
};

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_GENERATED_MESSAGE_REFLECTION_H_
