// The extensions set on one message of an extendable type.
//
// Extensions are fields declared outside the type they extend, in its
// extension ranges; the message knows them only by field number. An
// ExtensionSet keeps one record per number that was ever written, in
// ascending number order, and finds the FieldDescriptor of a number in its
// descriptor pool the first time the number is used. The generic reflection
// forwards every operation on an extension field here, dynamic messages of
// extendable types own one, and generated classes of such types use the typed
// accessors below together with the string traits at the end of this file.
//
// Records are never removed: clearing an extension resets its value to the
// declared default (keeping strings, sub-messages and containers allocated)
// and marks a singular record absent, so a cleared message refills without
// allocating.

#ifndef ZENTARA_KELVANE_EXTENSION_SET_H_
#define ZENTARA_KELVANE_EXTENSION_SET_H_

#include <map>
#include <string>
#include <vector>

#include "zentara/kelvane/message.h"
#include "zentara/kelvane/repeated_field.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {

class Descriptor;
class DescriptorPool;
class FieldDescriptor;

namespace io {
class CodedInputStream;
class CodedOutputStream;
}  // namespace io

namespace internal {

// Not thread-safe, like the message it belongs to. The set owns every
// string, message and container its records point at. Descriptors, pool and
// factory are borrowed and must outlive the set.
//
// Field kinds are not checked here: the caller (the reflection, or generated
// code) uses the accessor family that matches the extension's type and
// label. Every operation that must know the descriptor of a number not yet in
// the set (a getter without a record, a setter or appender on a new number)
// ends the process with a FATAL record when the pool knows no extension of
// the extendee with that number. Indexed access to a number without a record
// is a fatal check; the index itself is not checked.
class KELVANE_EXPORT ExtensionSet {
 public:
  // Extensions of `extendee` are looked up in `pool`; prototypes of
  // message-typed extensions come from `factory`.
  ExtensionSet(const Descriptor* extendee, const DescriptorPool* pool,
               MessageFactory* factory);
  ~ExtensionSet();
  ExtensionSet(const ExtensionSet&) = delete;
  ExtensionSet& operator=(const ExtensionSet&) = delete;

  // Extensions of the extendee that the pool knows; null when there is none.
  // By name, a message-set extendee also accepts the full name of the message
  // type that an extension carries, when that type declares the extension.
  const FieldDescriptor* FindKnownExtensionByNumber(int number) const;
  const FieldDescriptor* FindKnownExtensionByName(
      const std::string& name) const;

  // Presence of a singular extension, element count of a repeated one (0
  // without a record; a singular record counts 1 while present).
  bool Has(int number) const;
  int ExtensionSize(int number) const;

  // Clearing keeps the record and everything it allocated; Clear() clears
  // every record.
  void ClearExtension(int number);
  void Clear();

  // Exchanges the records of the two sets, with the extendee, pool and
  // factory they were made with, in constant time.
  void Swap(ExtensionSet* other);

  // Appends, in ascending field number, the descriptors of the present
  // singular extensions and the non-empty repeated ones.
  void AppendToList(std::vector<const FieldDescriptor*>* output) const;

  // Merges the present extensions of `other`: singular values overwrite,
  // sub-messages merge, repeated elements are appended. `other` must extend
  // the same type and must not be this set.
  void MergeFrom(const ExtensionSet& other);

  // False when a present message-typed extension (or any element of a
  // repeated one) lacks a required field.
  bool IsInitialized() const;

  // The wire codec of the extensions, on behalf of the message whose
  // reflection is given. ParseField reads the value of a field whose tag was
  // just read; a number the pool does not know goes to the message's unknown
  // fields. SerializeWithCachedSizes writes the extensions numbered in
  // [start_field_number, end_field_number) with the sizes cached by the last
  // ByteSize(), and returns false at the first failed write.
  // SerializeWithCachedSizesToArray writes the same bytes into `target`, of
  // which at most `room` may be taken (the rest of the message's cached
  // size), and returns the position after them; needing more is fatal.
  bool ParseField(uint32 tag, io::CodedInputStream* input,
                  Message::Reflection* reflection);
  bool SerializeWithCachedSizes(int start_field_number, int end_field_number,
                                const Message::Reflection* reflection,
                                io::CodedOutputStream* output) const;
  uint8* SerializeWithCachedSizesToArray(int start_field_number,
                                         int end_field_number,
                                         const Message::Reflection* reflection,
                                         uint8* target, int room) const;
  int ByteSize(const Message::Reflection* reflection) const;

  // Singular getters. Without a record they return the extension's declared
  // default (GetMessage: the prototype of its message type); a cleared record
  // holds the default. GetEnum returns the value's number.
  int32 GetInt32(int number) const;
  int64 GetInt64(int number) const;
  uint32 GetUInt32(int number) const;
  uint64 GetUInt64(int number) const;
  float GetFloat(int number) const;
  double GetDouble(int number) const;
  bool GetBool(int number) const;
  int GetEnum(int number) const;
  const std::string& GetString(int number) const;
  const Message& GetMessage(int number) const;

  // Singular setters; each makes the extension present. MutableString and
  // MutableMessage return the record's object, owned by the set; after a
  // clear it holds the default (string) or is empty (message).
  void SetInt32(int number, int32 value);
  void SetInt64(int number, int64 value);
  void SetUInt32(int number, uint32 value);
  void SetUInt64(int number, uint64 value);
  void SetFloat(int number, float value);
  void SetDouble(int number, double value);
  void SetBool(int number, bool value);
  void SetEnum(int number, int value);
  void SetString(int number, const std::string& value);
  std::string* MutableString(int number);
  Message* MutableMessage(int number);

  // Elements of repeated extensions, by index.
  int32 GetRepeatedInt32(int number, int index) const;
  int64 GetRepeatedInt64(int number, int index) const;
  uint32 GetRepeatedUInt32(int number, int index) const;
  uint64 GetRepeatedUInt64(int number, int index) const;
  float GetRepeatedFloat(int number, int index) const;
  double GetRepeatedDouble(int number, int index) const;
  bool GetRepeatedBool(int number, int index) const;
  int GetRepeatedEnum(int number, int index) const;
  const std::string& GetRepeatedString(int number, int index) const;
  const Message& GetRepeatedMessage(int number, int index) const;

  void SetRepeatedInt32(int number, int index, int32 value);
  void SetRepeatedInt64(int number, int index, int64 value);
  void SetRepeatedUInt32(int number, int index, uint32 value);
  void SetRepeatedUInt64(int number, int index, uint64 value);
  void SetRepeatedFloat(int number, int index, float value);
  void SetRepeatedDouble(int number, int index, double value);
  void SetRepeatedBool(int number, int index, bool value);
  void SetRepeatedEnum(int number, int index, int value);
  void SetRepeatedString(int number, int index, const std::string& value);
  std::string* MutableRepeatedString(int number, int index);
  Message* MutableRepeatedMessage(int number, int index);

  // Appenders. AddString(number) and AddMessage(number) return the new
  // element, owned by the set; a new message is made from the prototype of
  // the extension's type.
  void AddInt32(int number, int32 value);
  void AddInt64(int number, int64 value);
  void AddUInt32(int number, uint32 value);
  void AddUInt64(int number, uint64 value);
  void AddFloat(int number, float value);
  void AddDouble(int number, double value);
  void AddBool(int number, bool value);
  void AddEnum(int number, int value);
  void AddString(int number, const std::string& value);
  std::string* AddString(int number);
  Message* AddMessage(int number);

 private:
  // One extension's value. A singular record holds the value itself, or an
  // owned string or message; a repeated record owns its container, whose
  // element type follows the extension's C++ type (enum values as int32).
  struct Extension {
    union {
      // A number, bool or enum value (its number as int32), kept in the
      // bytes of this member; read and written through PrimitiveValue and
      // SetPrimitiveValue with the value's own type.
      uint64 primitive_bits;
      std::string* string_value;
      Message* message_value;
      GenericRepeatedField* repeated_value;
    };
    const FieldDescriptor* descriptor;
    // Singular records only: the record holds the default and counts as
    // absent.
    bool is_cleared;

    bool is_repeated() const;
    template <typename Type>
    Type PrimitiveValue() const;
    template <typename Type>
    void SetPrimitiveValue(Type value);
    // Resets the value to the default (or empties the container) and marks a
    // singular record absent.
    void Clear();
    // Frees what the record owns.
    void Free();
  };

  typedef std::map<int, Extension> ExtensionMap;

  const FieldDescriptor* FindKnownExtensionOrDie(int number) const;
  const Message* GetPrototype(const Descriptor* message_type) const;

  // The record for a number, or null.
  const Extension* FindOrNull(int number) const;
  // The record of a repeated extension for indexed access; fatal without one.
  const Extension& FindRepeatedOrDie(int number) const;
  Extension& FindRepeatedOrDie(int number);
  // The record for a singular setter: a new one gets the number's descriptor
  // and a default-initialized value; an existing one is made present. Sets
  // `*is_new` accordingly.
  Extension* MutableSingular(int number, bool* is_new);
  // The record for an appender: a new one gets the number's descriptor and
  // an empty container of the element type (for messages, built with
  // `prototype`, or the extension type's prototype when that is null).
  Extension* MutableRepeated(int number, const FieldDescriptor* descriptor,
                             const Message* prototype);

  // The container of a repeated record; fatal without one.
  template <typename Traits>
  typename Traits::RepeatedType* RepeatedValues(int number);
  template <typename Traits>
  const typename Traits::RepeatedType& RepeatedValues(int number) const;

  // The accessors of numbers, bools and enums (as their numbers), one
  // template each over the traits of the C++ type
  // (cpp_type_traits_internal.h); the named accessors forward to them.
  template <typename Traits>
  typename Traits::StorageType GetPrimitive(int number) const;
  template <typename Traits>
  void SetPrimitive(int number, typename Traits::StorageType value);
  template <typename Traits>
  typename Traits::StorageType GetRepeatedPrimitive(int number,
                                                    int index) const;
  template <typename Traits>
  void SetRepeatedPrimitive(int number, int index,
                            typename Traits::StorageType value);
  template <typename Traits>
  void AddPrimitive(int number, typename Traits::StorageType value);

  ExtensionMap extensions_;
  const Descriptor* extendee_;
  const DescriptorPool* descriptor_pool_;
  MessageFactory* message_factory_;
};

// -------------------------------------------------------------------
// Typed extension access for generated code.
//
// Generated code names each extension by an ExtensionIdentifier: a constant
// holding the field number, whose type names the extendee's class and a
// traits class for the extension's C++ type and label. The extendee's class
// offers GetExtension(id), SetExtension(id, value) and the rest as member
// templates that forward to its ExtensionSet through the traits, so a value
// written through an identifier is the one the reflection reads, and the
// other way round.
//
// Every traits class says whether it is for a repeated extension
// (kIsRepeated) and names the type its values are read and written as
// (ConstType); traits of string and message extensions also name the type of
// a mutable element (MutableType). Singular traits provide
//   Get(number, set), Set(number, value, set), Mutable(number, set);
// repeated traits provide
//   Get(number, set, index), Set(number, index, value, set),
//   Mutable(number, index, set), Add(number, value, set), Add(number, set).
// Each provides only the members that make sense for its kind: numbers,
// bools and enums have no Mutable, messages no Set and no Add with a value.
// An accessor that the traits lack therefore fails to compile rather than
// misbehaving at run time.

// Names one extension of `ExtendeeType` whose values `TypeTraits` accesses.
// The constructor is constexpr, so an identifier at namespace scope is
// initialized before any code of the program runs.
template <typename ExtendeeType, typename TypeTraits>
class ExtensionIdentifier {
 public:
  typedef ExtendeeType Extendee;
  typedef TypeTraits Traits;

  constexpr explicit ExtensionIdentifier(int number) : number_(number) {}

  constexpr int number() const { return number_; }

 private:
  int number_;
};

// The ExtensionSet accessors of one number or bool type, singular and
// repeated, from the accessors named in the parameters.
template <typename Type, Type (ExtensionSet::*kGet)(int) const,
          void (ExtensionSet::*kSet)(int, Type),
          Type (ExtensionSet::*kGetRepeated)(int, int) const,
          void (ExtensionSet::*kSetRepeated)(int, int, Type),
          void (ExtensionSet::*kAdd)(int, Type)>
struct ExtensionAccessors {
  static Type Get(const ExtensionSet& set, int number) {
    return (set.*kGet)(number);
  }
  static void Set(ExtensionSet* set, int number, Type value) {
    (set->*kSet)(number, value);
  }
  static Type GetRepeated(const ExtensionSet& set, int number, int index) {
    return (set.*kGetRepeated)(number, index);
  }
  static void SetRepeated(ExtensionSet* set, int number, int index,
                          Type value) {
    (set->*kSetRepeated)(number, index, value);
  }
  static void Add(ExtensionSet* set, int number, Type value) {
    (set->*kAdd)(number, value);
  }
};

// The accessors of each type a number or bool field can hold.
template <typename Type>
struct PrimitiveExtensionAccess;

template <>
struct PrimitiveExtensionAccess<int32>
    : ExtensionAccessors<
          int32, &ExtensionSet::GetInt32, &ExtensionSet::SetInt32,
          &ExtensionSet::GetRepeatedInt32, &ExtensionSet::SetRepeatedInt32,
          &ExtensionSet::AddInt32> {};

template <>
struct PrimitiveExtensionAccess<int64>
    : ExtensionAccessors<
          int64, &ExtensionSet::GetInt64, &ExtensionSet::SetInt64,
          &ExtensionSet::GetRepeatedInt64, &ExtensionSet::SetRepeatedInt64,
          &ExtensionSet::AddInt64> {};

template <>
struct PrimitiveExtensionAccess<uint32>
    : ExtensionAccessors<
          uint32, &ExtensionSet::GetUInt32, &ExtensionSet::SetUInt32,
          &ExtensionSet::GetRepeatedUInt32, &ExtensionSet::SetRepeatedUInt32,
          &ExtensionSet::AddUInt32> {};

template <>
struct PrimitiveExtensionAccess<uint64>
    : ExtensionAccessors<
          uint64, &ExtensionSet::GetUInt64, &ExtensionSet::SetUInt64,
          &ExtensionSet::GetRepeatedUInt64, &ExtensionSet::SetRepeatedUInt64,
          &ExtensionSet::AddUInt64> {};

template <>
struct PrimitiveExtensionAccess<float>
    : ExtensionAccessors<
          float, &ExtensionSet::GetFloat, &ExtensionSet::SetFloat,
          &ExtensionSet::GetRepeatedFloat, &ExtensionSet::SetRepeatedFloat,
          &ExtensionSet::AddFloat> {};

template <>
struct PrimitiveExtensionAccess<double>
    : ExtensionAccessors<
          double, &ExtensionSet::GetDouble, &ExtensionSet::SetDouble,
          &ExtensionSet::GetRepeatedDouble, &ExtensionSet::SetRepeatedDouble,
          &ExtensionSet::AddDouble> {};

template <>
struct PrimitiveExtensionAccess<bool>
    : ExtensionAccessors<bool, &ExtensionSet::GetBool, &ExtensionSet::SetBool,
                         &ExtensionSet::GetRepeatedBool,
                         &ExtensionSet::SetRepeatedBool,
                         &ExtensionSet::AddBool> {};

// Numbers and bools: int32, int64, uint32, uint64, float, double or bool,
// the C++ type of the field whatever its wire encoding.
template <typename Type>
struct PrimitiveTypeTraits {
  typedef Type ConstType;
  static constexpr bool kIsRepeated = false;

  static Type Get(int number, const ExtensionSet& set) {
    return PrimitiveExtensionAccess<Type>::Get(set, number);
  }
  static void Set(int number, Type value, ExtensionSet* set) {
    PrimitiveExtensionAccess<Type>::Set(set, number, value);
  }
};

template <typename Type>
struct RepeatedPrimitiveTypeTraits {
  typedef Type ConstType;
  static constexpr bool kIsRepeated = true;

  static Type Get(int number, const ExtensionSet& set, int index) {
    return PrimitiveExtensionAccess<Type>::GetRepeated(set, number, index);
  }
  static void Set(int number, int index, Type value, ExtensionSet* set) {
    PrimitiveExtensionAccess<Type>::SetRepeated(set, number, index, value);
  }
  static void Add(int number, Type value, ExtensionSet* set) {
    PrimitiveExtensionAccess<Type>::Add(set, number, value);
  }
};

// Enums: values are stored as their numbers and read back as `Enum`, the
// generated enum type. Like generated enum fields, a value is not checked
// against the enum's declared values.
template <typename Enum>
struct EnumTypeTraits {
  typedef Enum ConstType;
  static constexpr bool kIsRepeated = false;

  static Enum Get(int number, const ExtensionSet& set) {
    return static_cast<Enum>(set.GetEnum(number));
  }
  static void Set(int number, Enum value, ExtensionSet* set) {
    set->SetEnum(number, value);
  }
};

template <typename Enum>
struct RepeatedEnumTypeTraits {
  typedef Enum ConstType;
  static constexpr bool kIsRepeated = true;

  static Enum Get(int number, const ExtensionSet& set, int index) {
    return static_cast<Enum>(set.GetRepeatedEnum(number, index));
  }
  static void Set(int number, int index, Enum value, ExtensionSet* set) {
    set->SetRepeatedEnum(number, index, value);
  }
  static void Add(int number, Enum value, ExtensionSet* set) {
    set->AddEnum(number, value);
  }
};

// Messages and groups of the generated class `Type`. The set makes every
// message of an extension from the prototype its factory holds for the
// message type, which for a generated extendee is the default instance of
// `Type`; so the messages the set hands out are of that class.
template <typename Type>
struct MessageTypeTraits {
  typedef const Type& ConstType;
  typedef Type* MutableType;
  static constexpr bool kIsRepeated = false;

  static const Type& Get(int number, const ExtensionSet& set) {
    return static_cast<const Type&>(set.GetMessage(number));
  }
  static Type* Mutable(int number, ExtensionSet* set) {
    return static_cast<Type*>(set->MutableMessage(number));
  }
};

template <typename Type>
struct RepeatedMessageTypeTraits {
  typedef const Type& ConstType;
  typedef Type* MutableType;
  static constexpr bool kIsRepeated = true;

  static const Type& Get(int number, const ExtensionSet& set, int index) {
    return static_cast<const Type&>(set.GetRepeatedMessage(number, index));
  }
  static Type* Mutable(int number, int index, ExtensionSet* set) {
    return static_cast<Type*>(set->MutableRepeatedMessage(number, index));
  }
  static Type* Add(int number, ExtensionSet* set) {
    return static_cast<Type*>(set->AddMessage(number));
  }
};

// Strings and bytes.
struct KELVANE_EXPORT StringTypeTraits {
  typedef const std::string& ConstType;
  typedef std::string* MutableType;
  static constexpr bool kIsRepeated = false;

  static const std::string& Get(int number, const ExtensionSet& set) {
    return set.GetString(number);
  }
  static void Set(int number, const std::string& value, ExtensionSet* set) {
    set->SetString(number, value);
  }
  static std::string* Mutable(int number, ExtensionSet* set) {
    return set->MutableString(number);
  }
};

struct KELVANE_EXPORT RepeatedStringTypeTraits {
  typedef const std::string& ConstType;
  typedef std::string* MutableType;
  static constexpr bool kIsRepeated = true;

  static const std::string& Get(int number, const ExtensionSet& set,
                                int index) {
    return set.GetRepeatedString(number, index);
  }
  static void Set(int number, int index, const std::string& value,
                  ExtensionSet* set) {
    set->SetRepeatedString(number, index, value);
  }
  static std::string* Mutable(int number, int index, ExtensionSet* set) {
    return set->MutableRepeatedString(number, index);
  }
  static void Add(int number, const std::string& value, ExtensionSet* set) {
    set->AddString(number, value);
  }
  static std::string* Add(int number, ExtensionSet* set) {
    return set->AddString(number);
  }
};

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_EXTENSION_SET_H_
