/*
 * Stores the extension values of one message in a map from field number to record, where the
 * record's descriptor decides which union member holds the value. Accessors reach records through
 * a few shared finders: reads never insert, while singular setters and repeated adders look the
 * number up in the pool and create the record on first use. Clearing keeps the record and its
 * allocated objects and writes defaults back, so later reads and writes reuse them. Owned objects
 * are freed when the set is destroyed. Merging, sizing and serialization walk the map in number
 * order, leaving out cleared singular records.
 */
#include "zentara/kelvane/extension_set.h"

#include <cstring>
#include <utility>

#include "zentara/kelvane/cpp_type_traits_internal.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/stubs/common.h"
#include "zentara/kelvane/wire_format.h"

namespace zentara {
namespace kelvane {
namespace internal {

// -------------------------------------------------------------------
// Records.

bool ExtensionSet::Extension::is_repeated() const {
  // The descriptor's label selects the live union member, so a record needs its descriptor set
  // before Clear, Free or any other caller asks this.
  return descriptor->label() == FieldDescriptor::LABEL_REPEATED;
}

// The bytes of the value are copied, not the value reinterpreted, so that
// no union member other than primitive_bits is ever read as a number.
template <typename Type>
inline Type ExtensionSet::Extension::PrimitiveValue() const {
  // memcpy reads sizeof(Type) bytes from primitive_bits, so a wider type would run past the
  // member; the assertion stops that at compile time.
  static_assert(sizeof(Type) <= sizeof(primitive_bits), "value too wide");
  Type value;
  std::memcpy(&value, &primitive_bits, sizeof(value));
  return value;
}

// Overwrites just the first sizeof(Type) bytes and leaves the rest of primitive_bits alone. The
// value must therefore be read back with the same type: a bool stores one byte and reads that one
// byte, whatever the others hold.
template <typename Type>
inline void ExtensionSet::Extension::SetPrimitiveValue(Type value) {
  static_assert(sizeof(Type) <= sizeof(primitive_bits), "value too wide");
  std::memcpy(&primitive_bits, &value, sizeof(value));
}

// Resets the value but keeps its storage. A repeated record is emptied and its is_cleared stays
// false, since element count is what tells whether it holds anything. A singular record gets its
// default written back, which lets the getters return the stored value without looking at
// is_cleared.
void ExtensionSet::Extension::Clear() {
  if (is_repeated()) {
    repeated_value->GenericClearElements();
    return;
  }
  // A cleared record already holds its default, so there is nothing to redo.
  if (is_cleared) return;
  VisitCppType(descriptor->cpp_type(), [this](auto traits) {
    using Traits = decltype(traits);
    // The branch is picked at compile time for each traits type, so each instantiation compiles
    // just the code that fits its union member.
    if constexpr (Traits::kCppType == FieldDescriptor::CPPTYPE_STRING) {
      if (descriptor->has_default_value()) {
        *string_value = Traits::Default(descriptor);
      } else {
        string_value->clear();
      }
    } else if constexpr (Traits::kCppType == FieldDescriptor::CPPTYPE_MESSAGE) {
      // The message object stays allocated: GetMessage then returns this emptied object, and
      // MutableMessage hands it out again instead of making a new one.
      message_value->Clear();
    } else {
      // With a default of 7 and a value of 3, clearing stores 7 again; Has then answers false and
      // the getter answers 7, the same as if no record existed.
      SetPrimitiveValue(Traits::StoredDefault(descriptor));
    }
  });
  is_cleared = true;
}

// Deletes what the record owns and ignores is_cleared, because a cleared string or message is
// still allocated. The pointers are left dangling, so it must run once per record and the record
// must not be used afterwards. Numbers, bools and enums live inside the record and need no
// release.
void ExtensionSet::Extension::Free() {
  if (is_repeated()) {
    delete repeated_value;
    return;
  }
  if (descriptor->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
    delete string_value;
  } else if (descriptor->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    delete message_value;
  }
}

// -------------------------------------------------------------------
// Construction and lookup.

ExtensionSet::ExtensionSet(const Descriptor* extendee,
                           const DescriptorPool* pool, MessageFactory* factory)
    : extendee_(extendee), descriptor_pool_(pool), message_factory_(factory) {
  // All three pointers are kept without being copied, and the lookups below dereference them with
  // no further test, so null is refused here.
  KELVANE_CHECK(extendee != NULL) << "ExtensionSet requires an extended type";
  KELVANE_CHECK(pool != NULL) << "ExtensionSet requires a pool";
  KELVANE_CHECK(factory != NULL) << "ExtensionSet requires a factory";
}

// Records do not free their own values, so any code that drops a record from the map must call
// Free on it first, as this loop does.
ExtensionSet::~ExtensionSet() {
  for (ExtensionMap::iterator iter = extensions_.begin();
       iter != extensions_.end(); ++iter) {
    iter->second.Free();
  }
}

// Returns null for an unregistered number, which suits parsing; accessors that cannot go on
// without a descriptor use FindKnownExtensionOrDie.
const FieldDescriptor* ExtensionSet::FindKnownExtensionByNumber(
    int number) const {
  return descriptor_pool_->FindExtensionByNumber(extendee_, number);
}

// Tries the extension's own full name first, then, for message-set types, the name of the message
// it carries. Returns null if neither leads to an extension of this set's extended type.
const FieldDescriptor* ExtensionSet::FindKnownExtensionByName(
    const std::string& name) const {
  const FieldDescriptor* result = descriptor_pool_->FindExtensionByName(name);
  // The pool searches by name alone, so it may return an extension of some other type; its number
  // would mean nothing in this set.
  if (result != nullptr && result->containing_type() == extendee_) {
    return result;
  }
  if (extendee_->options().message_set_wire_format()) {
    // A message-set item is named by the type it carries; that type declares
    // the extension that carries it in its own scope.
    const Descriptor* type = descriptor_pool_->FindMessageTypeByName(name);
    if (type != nullptr) {
      for (int i = 0; i < type->extension_count(); ++i) {
        const FieldDescriptor* extension = type->extension(i);
        // The type's scope may declare several extensions, so all four conditions must hold. If
        // type th.Item declares both a repeated Item and an optional Item extending this set's
        // type, the name "th.Item" resolves to the optional one.
        if (extension->containing_type() == extendee_ &&
            extension->type() == FieldDescriptor::TYPE_MESSAGE &&
            extension->label() == FieldDescriptor::LABEL_OPTIONAL &&
            extension->message_type() == type) {
          return extension;
        }
      }
    }
  }
  return nullptr;
}

// Used where a number has no record yet and a descriptor is needed to supply a default or create
// one. An unregistered number is a caller's error and ends in a fatal log, so callers use the
// result without a null check.
const FieldDescriptor* ExtensionSet::FindKnownExtensionOrDie(int number) const {
  const FieldDescriptor* descriptor = FindKnownExtensionByNumber(number);
  if (descriptor == nullptr) {
    // Say which pool was searched: the likely mistake differs between
    // compiled-in types and dynamic messages.
    const char* hint;
    // Both the pool and the factory must be the generated ones for the compiled-in hint; if either
    // differs, the message explains the dynamic case.
    if (descriptor_pool_ == DescriptorPool::generated_pool() &&
        message_factory_ == MessageFactory::generated_factory()) {
      hint =
          ".  Perhaps you were trying to access it via the Reflection "
          "interface, but you provided a FieldDescriptor which did not come "
          "from a linked-in message type?  This is not permitted; linkin-in "
          "message types cannot use non-linked-in extensions.  Try "
          "converting to a DynamicMessage first.";
    } else {
      hint =
          ".  If you were using a DynamicMessage, remember that you are only "
          "allowed to access extensions which are defined in the "
          "DescriptorPool which you passed to DynamicMessageFactory's "
          "constructor.";
    }
    KELVANE_LOG(FATAL) << ": No extension is registered for \""
                       << extendee_->full_name() << "\" with number " << number
                       << hint;
  }
  return descriptor;
}

// The prototype comes from this set's own factory, which thereby decides the concrete class of the
// messages created here.
const Message* ExtensionSet::GetPrototype(
    const Descriptor* message_type) const {
  return message_factory_->GetPrototype(message_type);
}

// A returned record may be cleared, so a caller that cares about presence must test is_cleared as
// well.
const ExtensionSet::Extension* ExtensionSet::FindOrNull(int number) const {
  ExtensionMap::const_iterator iter = extensions_.find(number);
  return iter == extensions_.end() ? nullptr : &iter->second;
}

// Checks just that the number has a record; the index goes on to the container unchecked. Reading
// element 0 of a field that was never added to is fatal here, while a field that was cleared
// passes and meets an empty container.
const ExtensionSet::Extension& ExtensionSet::FindRepeatedOrDie(
    int number) const {
  ExtensionMap::const_iterator iter = extensions_.find(number);
  KELVANE_CHECK(iter != extensions_.end())
      << "Index out-of-bounds (field is empty).";
  return iter->second;
}

// Mutable twin of the lookup above. It does not create the record, so changing an element requires
// an earlier add.
ExtensionSet::Extension& ExtensionSet::FindRepeatedOrDie(int number) {
  ExtensionMap::iterator iter = extensions_.find(number);
  KELVANE_CHECK(iter != extensions_.end())
      << "Index out-of-bounds (field is empty).";
  return iter->second;
}

// Finds or creates a singular record and marks it present. When *is_new comes back true, the union
// holds only zero bits, and a string or message caller must allocate its object before anything
// else touches the record. When false, the existing object is reused, even if the record had been
// cleared.
ExtensionSet::Extension* ExtensionSet::MutableSingular(int number,
                                                       bool* is_new) {
  ExtensionMap::iterator iter = extensions_.find(number);
  if (iter != extensions_.end()) {
    *is_new = false;
    // Writing to a cleared record makes it present again; without this the new value would be
    // hidden from Has and left out of serialization.
    iter->second.is_cleared = false;
    return &iter->second;
  }
  // The lookup comes first so that a fatal report leaves no half-made record.
  const FieldDescriptor* descriptor = FindKnownExtensionOrDie(number);
  Extension* extension = &extensions_[number];
  extension->descriptor = descriptor;
  extension->is_cleared = false;
  extension->primitive_bits = 0;
  *is_new = true;
  return extension;
}

// Finds or creates a repeated record. Both pointers may be null, in which case the pool and this
// set's factory supply them; MergeFrom passes its own to avoid these lookups. They are ignored
// when the record already exists.
ExtensionSet::Extension* ExtensionSet::MutableRepeated(
    int number, const FieldDescriptor* descriptor, const Message* prototype) {
  ExtensionMap::iterator iter = extensions_.find(number);
  if (iter != extensions_.end()) return &iter->second;
  if (descriptor == nullptr) descriptor = FindKnownExtensionOrDie(number);
  // A container of messages needs a prototype to create its elements from, so it is settled before
  // the container is built.
  if (prototype == nullptr &&
      descriptor->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    prototype = GetPrototype(descriptor->message_type());
  }
  Extension* extension = &extensions_[number];
  extension->descriptor = descriptor;
  extension->is_cleared = false;
  // The return type is spelled out because the branches create different container classes, and a
  // lambda must have a single return type.
  auto make_container = [prototype](auto traits) -> GenericRepeatedField* {
    using Traits = decltype(traits);
    if constexpr (Traits::kCppType == FieldDescriptor::CPPTYPE_MESSAGE) {
      return new typename Traits::RepeatedType(prototype);
    } else {
      return new typename Traits::RepeatedType;
    }
  };
  extension->repeated_value =
      VisitCppType(descriptor->cpp_type(), make_container);
  return extension;
}

// The cast is not checked at run time: Traits must match the C++ type the record was created with,
// or the container is read as the wrong class.
template <typename Traits>
typename Traits::RepeatedType* ExtensionSet::RepeatedValues(int number) {
  return static_cast<typename Traits::RepeatedType*>(
      FindRepeatedOrDie(number).repeated_value);
}

template <typename Traits>
const typename Traits::RepeatedType& ExtensionSet::RepeatedValues(
    int number) const {
  return *static_cast<const typename Traits::RepeatedType*>(
      FindRepeatedOrDie(number).repeated_value);
}

// -------------------------------------------------------------------
// Presence and bulk operations.

bool ExtensionSet::Has(int number) const {
  // Made for singular fields. A repeated record is never marked cleared, so this would answer true
  // for it even with no elements; ExtensionSize is the test for those.
  const Extension* extension = FindOrNull(number);
  return extension != nullptr && !extension->is_cleared;
}

int ExtensionSet::ExtensionSize(int number) const {
  // An absent record counts as zero without asking the pool, so an unregistered number is not an
  // error here.
  const Extension* extension = FindOrNull(number);
  if (extension == nullptr) return 0;
  // A singular record has no container; answer as a one-element field
  // rather than reading its value as one.
  if (!extension->is_repeated()) return extension->is_cleared ? 0 : 1;
  return extension->repeated_value->GenericElementCount();
}

// The record stays in the map with its storage. A number with no record is left alone, as it
// already reads as its default.
void ExtensionSet::ClearExtension(int number) {
  ExtensionMap::iterator iter = extensions_.find(number);
  if (iter != extensions_.end()) iter->second.Clear();
}

void ExtensionSet::Clear() {
  for (ExtensionMap::iterator iter = extensions_.begin();
       iter != extensions_.end(); ++iter) {
    iter->second.Clear();
  }
}

// The type, pool and factory travel with the records, because later lookups and message creation
// must use the ones the records were made with.
void ExtensionSet::Swap(ExtensionSet* other) {
  extensions_.swap(other->extensions_);
  std::swap(extendee_, other->extendee_);
  std::swap(descriptor_pool_, other->descriptor_pool_);
  std::swap(message_factory_, other->message_factory_);
}

// Appends to the list without emptying it, in ascending field number. With 100 set, 105 repeated
// but empty and 110 cleared, only the descriptor of 100 is added.
void ExtensionSet::AppendToList(
    std::vector<const FieldDescriptor*>* output) const {
  for (ExtensionMap::const_iterator iter = extensions_.begin();
       iter != extensions_.end(); ++iter) {
    const Extension& extension = iter->second;
    const bool present =
        extension.is_repeated()
            ? extension.repeated_value->GenericElementCount() > 0
            : !extension.is_cleared;
    if (present) output->push_back(extension.descriptor);
  }
}

// Repeated elements are appended to those already here, singular strings and numbers replace the
// current value, and singular messages are merged field by field. Fields that the other set lacks
// or has cleared keep their value in this set.
void ExtensionSet::MergeFrom(const ExtensionSet& other) {
  for (ExtensionMap::const_iterator iter = other.extensions_.begin();
       iter != other.extensions_.end(); ++iter) {
    const int number = iter->first;
    const Extension& other_extension = iter->second;
    const FieldDescriptor* descriptor = other_extension.descriptor;

    if (other_extension.is_repeated()) {
      const Message* prototype = nullptr;
      // The prototype is taken from the other set's factory, so a container created here makes
      // elements of the same class as those about to be copied. If this set already has the
      // record, its existing container is used instead.
      if (descriptor->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        prototype = other.GetPrototype(descriptor->message_type());
      }
      GenericRepeatedField* to =
          MutableRepeated(number, descriptor, prototype)->repeated_value;
      const GenericRepeatedField* from = other_extension.repeated_value;
      // Both containers are cast to the type given by the same descriptor, since the generic base
      // is not enough to copy elements.
      VisitCppType(descriptor->cpp_type(), [to, from](auto traits) {
        using Repeated = typename decltype(traits)::RepeatedType;
        static_cast<Repeated*>(to)->MergeFrom(
            *static_cast<const Repeated*>(from));
      });
      continue;
    }

    // Copying a cleared record would overwrite a value set here with a default and mark it
    // present.
    if (other_extension.is_cleared) continue;
    // These setters go through MutableSingular, so a number without a record here must be
    // registered in this set's pool, unlike the repeated case, which brings its descriptor along.
    VisitCppType(descriptor->cpp_type(), [&](auto traits) {
      using Traits = decltype(traits);
      if constexpr (Traits::kCppType == FieldDescriptor::CPPTYPE_STRING) {
        SetString(number, *other_extension.string_value);
      } else if constexpr (Traits::kCppType ==
                           FieldDescriptor::CPPTYPE_MESSAGE) {
        MutableMessage(number)->MergeFrom(*other_extension.message_value);
      } else {
        SetPrimitive<Traits>(
            number,
            other_extension.PrimitiveValue<typename Traits::StorageType>());
      }
    });
  }
}

// Only message values can lack required fields, so other types are passed over, and the walk stops
// at the first incomplete message. An empty set is initialized.
bool ExtensionSet::IsInitialized() const {
  for (ExtensionMap::const_iterator iter = extensions_.begin();
       iter != extensions_.end(); ++iter) {
    const Extension& extension = iter->second;
    if (extension.descriptor->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
      continue;
    }
    if (extension.is_repeated()) {
      const RepeatedPtrField<Message>& elements =
          *static_cast<const RepeatedPtrField<Message>*>(
              extension.repeated_value);
      for (int i = 0; i < elements.size(); ++i) {
        if (!elements.Get(i).IsInitialized()) return false;
      }
    } else if (!extension.is_cleared &&
               !extension.message_value->IsInitialized()) {
      return false;
    }
  }
  return true;
}

// -------------------------------------------------------------------
// Wire codec of the records.

bool ExtensionSet::ParseField(uint32 tag, io::CodedInputStream* input,
                              Message::Reflection* reflection) {
  // The number is the tag without its three wire-type bits: tag 802 is number 100 with wire type
  // 2. An unregistered number passes a null descriptor on rather than failing here. The value is
  // stored through the reflection object, not directly into a record.
  return WireFormat::ParseAndMergeField(
      tag, FindKnownExtensionByNumber(WireFormat::GetTagFieldNumber(tag)),
      reflection, input);
}

// Writes the records whose number lies in the half-open range, in ascending order, and stops at
// the first failure. For 100 to 200, records 100 and 199 are written and 200 is not, so adjacent
// ranges never write a record twice.
bool ExtensionSet::SerializeWithCachedSizes(
    int start_field_number, int end_field_number,
    const Message::Reflection* reflection,
    io::CodedOutputStream* output) const {
  for (ExtensionMap::const_iterator iter =
           extensions_.lower_bound(start_field_number);
       iter != extensions_.end() && iter->first < end_field_number; ++iter) {
    const Extension& extension = iter->second;
    // ByteSize skips the same records; the two tests must stay alike, or the computed size would
    // not match the bytes written.
    if (!extension.is_repeated() && extension.is_cleared) continue;
    if (!WireFormat::SerializeFieldWithCachedSizes(extension.descriptor,
                                                   reflection, output)) {
      return false;
    }
  }
  return true;
}

uint8* ExtensionSet::SerializeWithCachedSizesToArray(
    int start_field_number, int end_field_number,
    const Message::Reflection* reflection, uint8* target, int room) const {
  // Looks for a first record in the range so that the stream is not set up for nothing; with none,
  // the target comes back unmoved. That record may still be cleared, in which case the stream
  // version skips it.
  const ExtensionMap::const_iterator first =
      extensions_.lower_bound(start_field_number);
  if (first == extensions_.end() || first->first >= end_field_number) {
    return target;
  }
  return WireFormat::WriteToArrayThroughStream(
      target, room, [&](io::CodedOutputStream* output) {
        return SerializeWithCachedSizes(start_field_number, end_field_number,
                                        reflection, output);
      });
}

// Adds up the whole set, with no number range, so it covers the sum of all ranges a caller
// serializes.
int ExtensionSet::ByteSize(const Message::Reflection* reflection) const {
  int size = 0;
  for (ExtensionMap::const_iterator iter = extensions_.begin();
       iter != extensions_.end(); ++iter) {
    const Extension& extension = iter->second;
    if (!extension.is_repeated() && extension.is_cleared) continue;
    size += WireFormat::FieldByteSize(extension.descriptor, reflection);
  }
  return size;
}

// -------------------------------------------------------------------
// Numbers, bools and enums (stored as the value's number): the same
// templates on each C++ type.

template <typename Traits>
typename Traits::StorageType ExtensionSet::GetPrimitive(int number) const {
  const Extension* extension = FindOrNull(number);
  // The pool is consulted only when there is no record. A cleared record needs no special case, as
  // Clear has already stored the default in it.
  if (extension == nullptr) {
    return Traits::StoredDefault(FindKnownExtensionOrDie(number));
  }
  return extension->PrimitiveValue<typename Traits::StorageType>();
}

template <typename Traits>
void ExtensionSet::SetPrimitive(int number,
                                typename Traits::StorageType value) {
  // The flag is not needed: the value lives in the record itself, so a new and a reused record are
  // written the same way.
  bool is_new;
  MutableSingular(number, &is_new)->SetPrimitiveValue(value);
}

template <typename Traits>
typename Traits::StorageType ExtensionSet::GetRepeatedPrimitive(
    int number, int index) const {
  return RepeatedValues<Traits>(number).Get(index);
}

template <typename Traits>
void ExtensionSet::SetRepeatedPrimitive(int number, int index,
                                        typename Traits::StorageType value) {
  // Replaces an existing element and never lengthens the field; the first element has to come from
  // AddPrimitive.
  RepeatedValues<Traits>(number)->Set(index, value);
}

template <typename Traits>
void ExtensionSet::AddPrimitive(int number,
                                typename Traits::StorageType value) {
  // The first add creates the container. The null arguments leave the descriptor to be looked up
  // by number, and no prototype is needed for these types.
  static_cast<typename Traits::RepeatedType*>(
      MutableRepeated(number, nullptr, nullptr)->repeated_value)
      ->Add(value);
}

// This and the typed accessors that follow only choose the traits; the rules on defaults, presence
// and missing records are those of the templates above. The caller must pick the family that
// matches the field's declared C++ type.
int32 ExtensionSet::GetInt32(int number) const {
  return GetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_INT32>>(number);
}
void ExtensionSet::SetInt32(int number, int32 value) {
  SetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_INT32>>(number, value);
}
int32 ExtensionSet::GetRepeatedInt32(int number, int index) const {
  return GetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_INT32>>(
      number, index);
}
// Fatal when the field has no record yet, unlike AddInt32, which creates one.
void ExtensionSet::SetRepeatedInt32(int number, int index, int32 value) {
  SetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_INT32>>(
      number, index, value);
}
void ExtensionSet::AddInt32(int number, int32 value) {
  AddPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_INT32>>(number, value);
}

int64 ExtensionSet::GetInt64(int number) const {
  return GetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_INT64>>(number);
}
void ExtensionSet::SetInt64(int number, int64 value) {
  SetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_INT64>>(number, value);
}
int64 ExtensionSet::GetRepeatedInt64(int number, int index) const {
  return GetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_INT64>>(
      number, index);
}
void ExtensionSet::SetRepeatedInt64(int number, int index, int64 value) {
  SetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_INT64>>(
      number, index, value);
}
void ExtensionSet::AddInt64(int number, int64 value) {
  AddPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_INT64>>(number, value);
}

uint32 ExtensionSet::GetUInt32(int number) const {
  return GetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_UINT32>>(number);
}
void ExtensionSet::SetUInt32(int number, uint32 value) {
  SetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_UINT32>>(number, value);
}
uint32 ExtensionSet::GetRepeatedUInt32(int number, int index) const {
  return GetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_UINT32>>(
      number, index);
}
void ExtensionSet::SetRepeatedUInt32(int number, int index, uint32 value) {
  SetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_UINT32>>(
      number, index, value);
}
void ExtensionSet::AddUInt32(int number, uint32 value) {
  AddPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_UINT32>>(number, value);
}

uint64 ExtensionSet::GetUInt64(int number) const {
  return GetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_UINT64>>(number);
}
void ExtensionSet::SetUInt64(int number, uint64 value) {
  SetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_UINT64>>(number, value);
}
uint64 ExtensionSet::GetRepeatedUInt64(int number, int index) const {
  return GetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_UINT64>>(
      number, index);
}
void ExtensionSet::SetRepeatedUInt64(int number, int index, uint64 value) {
  SetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_UINT64>>(
      number, index, value);
}
void ExtensionSet::AddUInt64(int number, uint64 value) {
  AddPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_UINT64>>(number, value);
}

// The float's own bytes are stored and read back, with no conversion to an integer on the way, so
// 0.5 returns exactly as it was set.
float ExtensionSet::GetFloat(int number) const {
  return GetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_FLOAT>>(number);
}
void ExtensionSet::SetFloat(int number, float value) {
  SetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_FLOAT>>(number, value);
}
float ExtensionSet::GetRepeatedFloat(int number, int index) const {
  return GetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_FLOAT>>(
      number, index);
}
void ExtensionSet::SetRepeatedFloat(int number, int index, float value) {
  SetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_FLOAT>>(
      number, index, value);
}
void ExtensionSet::AddFloat(int number, float value) {
  AddPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_FLOAT>>(number, value);
}

double ExtensionSet::GetDouble(int number) const {
  return GetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_DOUBLE>>(number);
}
void ExtensionSet::SetDouble(int number, double value) {
  SetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_DOUBLE>>(number, value);
}
double ExtensionSet::GetRepeatedDouble(int number, int index) const {
  return GetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_DOUBLE>>(
      number, index);
}
void ExtensionSet::SetRepeatedDouble(int number, int index, double value) {
  SetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_DOUBLE>>(
      number, index, value);
}
void ExtensionSet::AddDouble(int number, double value) {
  AddPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_DOUBLE>>(number, value);
}

bool ExtensionSet::GetBool(int number) const {
  return GetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_BOOL>>(number);
}
void ExtensionSet::SetBool(int number, bool value) {
  SetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_BOOL>>(number, value);
}
bool ExtensionSet::GetRepeatedBool(int number, int index) const {
  return GetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_BOOL>>(
      number, index);
}
void ExtensionSet::SetRepeatedBool(int number, int index, bool value) {
  SetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_BOOL>>(
      number, index, value);
}
void ExtensionSet::AddBool(int number, bool value) {
  AddPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_BOOL>>(number, value);
}

int ExtensionSet::GetEnum(int number) const {
  return GetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_ENUM>>(number);
}
// The number is stored as given and not compared with the values the enum declares, so a caller
// that needs a declared value must check it first.
void ExtensionSet::SetEnum(int number, int value) {
  SetPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_ENUM>>(number, value);
}
int ExtensionSet::GetRepeatedEnum(int number, int index) const {
  return GetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_ENUM>>(
      number, index);
}
void ExtensionSet::SetRepeatedEnum(int number, int index, int value) {
  SetRepeatedPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_ENUM>>(
      number, index, value);
}
void ExtensionSet::AddEnum(int number, int value) {
  AddPrimitive<CppTypeTraits<FieldDescriptor::CPPTYPE_ENUM>>(number, value);
}

// -------------------------------------------------------------------
// Strings.

const std::string& ExtensionSet::GetString(int number) const {
  // Without a record the reference is to the descriptor's default string; otherwise it is to the
  // record's own string, so later writes to the field show through it.
  const Extension* extension = FindOrNull(number);
  if (extension == nullptr) {
    return FindKnownExtensionOrDie(number)->default_value_string();
  }
  return *extension->string_value;
}

void ExtensionSet::SetString(int number, const std::string& value) {
  *MutableString(number) = value;
}

// The string belongs to the record, and the caller must not delete it. Asking for the pointer
// already marks the field present, even if nothing is written through it.
std::string* ExtensionSet::MutableString(int number) {
  bool is_new;
  Extension* extension = MutableSingular(number, &is_new);
  if (is_new) extension->string_value = new std::string;
  return extension->string_value;
}

const std::string& ExtensionSet::GetRepeatedString(int number,
                                                   int index) const {
  return static_cast<const RepeatedPtrField<std::string>*>(
             FindRepeatedOrDie(number).repeated_value)
      ->Get(index);
}

// Goes through the mutable accessor, so it too needs a record created by an earlier add.
void ExtensionSet::SetRepeatedString(int number, int index,
                                     const std::string& value) {
  *MutableRepeatedString(number, index) = value;
}

std::string* ExtensionSet::MutableRepeatedString(int number, int index) {
  return static_cast<RepeatedPtrField<std::string>*>(
             FindRepeatedOrDie(number).repeated_value)
      ->Mutable(index);
}

void ExtensionSet::AddString(int number, const std::string& value) {
  *AddString(number) = value;
}

// Returns the new element for the caller to fill in; the container owns it.
std::string* ExtensionSet::AddString(int number) {
  return static_cast<RepeatedPtrField<std::string>*>(
             MutableRepeated(number, nullptr, nullptr)->repeated_value)
      ->Add();
}

// -------------------------------------------------------------------
// Messages.

const Message& ExtensionSet::GetMessage(int number) const {
  // Reading creates nothing: without a record the answer is the factory's shared prototype for the
  // field's type, and the field stays absent.
  const Extension* extension = FindOrNull(number);
  if (extension == nullptr) {
    return *GetPrototype(FindKnownExtensionOrDie(number)->message_type());
  }
  return *extension->message_value;
}

Message* ExtensionSet::MutableMessage(int number) {
  bool is_new;
  Extension* extension = MutableSingular(number, &is_new);
  // The new message is owned by the record until Free deletes it. An existing one is returned with
  // its contents, which is what lets MergeFrom merge into it.
  if (is_new) {
    extension->message_value =
        GetPrototype(extension->descriptor->message_type())->New();
  }
  return extension->message_value;
}

const Message& ExtensionSet::GetRepeatedMessage(int number, int index) const {
  return static_cast<const RepeatedPtrField<Message>*>(
             FindRepeatedOrDie(number).repeated_value)
      ->Get(index);
}

Message* ExtensionSet::MutableRepeatedMessage(int number, int index) {
  return static_cast<RepeatedPtrField<Message>*>(
             FindRepeatedOrDie(number).repeated_value)
      ->Mutable(index);
}

// On the first add, MutableRepeated gets the prototype from this set's factory and builds the
// container around it; the added message is owned by that container.
Message* ExtensionSet::AddMessage(int number) {
  return static_cast<RepeatedPtrField<Message>*>(
             MutableRepeated(number, nullptr, nullptr)->repeated_value)
      ->Add();
}

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara
