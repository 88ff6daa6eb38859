#include "zentara/kelvane/extension_set.h"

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
  return descriptor->label() == FieldDescriptor::LABEL_REPEATED;
}

void ExtensionSet::Extension::Clear() {
  if (is_repeated()) {
    repeated_value->GenericClearElements();
    return;
  }
  if (is_cleared) return;
  switch (descriptor->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      int32_value = descriptor->default_value_int32();
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      int64_value = descriptor->default_value_int64();
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      uint32_value = descriptor->default_value_uint32();
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      uint64_value = descriptor->default_value_uint64();
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      float_value = descriptor->default_value_float();
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      double_value = descriptor->default_value_double();
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      bool_value = descriptor->default_value_bool();
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      enum_value = descriptor->default_value_enum()->number();
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      if (descriptor->has_default_value()) {
        *string_value = descriptor->default_value_string();
      } else {
        string_value->clear();
      }
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      message_value->Clear();
      break;
  }
  is_cleared = true;
}

void ExtensionSet::Extension::Free() {
  if (is_repeated()) {
    delete repeated_value;
    return;
  }
  switch (descriptor->cpp_type()) {
    case FieldDescriptor::CPPTYPE_STRING:
      delete string_value;
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      delete message_value;
      break;
    default:
      break;
  }
}

// -------------------------------------------------------------------
// Construction and lookup.

ExtensionSet::ExtensionSet(const Descriptor* extendee,
                           const DescriptorPool* pool, MessageFactory* factory)
    : extendee_(extendee), descriptor_pool_(pool), message_factory_(factory) {
  KELVANE_CHECK(extendee != NULL) << "ExtensionSet requires an extended type";
  KELVANE_CHECK(pool != NULL) << "ExtensionSet requires a pool";
  KELVANE_CHECK(factory != NULL) << "ExtensionSet requires a factory";
}

ExtensionSet::~ExtensionSet() {
  for (ExtensionMap::iterator iter = extensions_.begin();
       iter != extensions_.end(); ++iter) {
    iter->second.Free();
  }
}

const FieldDescriptor* ExtensionSet::FindKnownExtensionByNumber(
    int number) const {
  return descriptor_pool_->FindExtensionByNumber(extendee_, number);
}

const FieldDescriptor* ExtensionSet::FindKnownExtensionByName(
    const std::string& name) const {
  const FieldDescriptor* result = descriptor_pool_->FindExtensionByName(name);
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

const FieldDescriptor* ExtensionSet::FindKnownExtensionOrDie(int number) const {
  const FieldDescriptor* descriptor = FindKnownExtensionByNumber(number);
  if (descriptor == nullptr) {
    // Say which pool was searched: the likely mistake differs between
    // compiled-in types and dynamic messages.
    const char* hint;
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

const Message* ExtensionSet::GetPrototype(
    const Descriptor* message_type) const {
  return message_factory_->GetPrototype(message_type);
}

const ExtensionSet::Extension* ExtensionSet::FindOrNull(int number) const {
  ExtensionMap::const_iterator iter = extensions_.find(number);
  return iter == extensions_.end() ? nullptr : &iter->second;
}

const ExtensionSet::Extension& ExtensionSet::FindRepeatedOrDie(
    int number) const {
  ExtensionMap::const_iterator iter = extensions_.find(number);
  KELVANE_CHECK(iter != extensions_.end())
      << "Index out-of-bounds (field is empty).";
  return iter->second;
}

ExtensionSet::Extension& ExtensionSet::FindRepeatedOrDie(int number) {
  ExtensionMap::iterator iter = extensions_.find(number);
  KELVANE_CHECK(iter != extensions_.end())
      << "Index out-of-bounds (field is empty).";
  return iter->second;
}

ExtensionSet::Extension* ExtensionSet::MutableSingular(int number,
                                                       bool* is_new) {
  ExtensionMap::iterator iter = extensions_.find(number);
  if (iter != extensions_.end()) {
    *is_new = false;
    iter->second.is_cleared = false;
    return &iter->second;
  }
  // The lookup comes first so that a fatal report leaves no half-made record.
  const FieldDescriptor* descriptor = FindKnownExtensionOrDie(number);
  Extension* extension = &extensions_[number];
  extension->descriptor = descriptor;
  extension->is_cleared = false;
  extension->uint64_value = 0;
  *is_new = true;
  return extension;
}

ExtensionSet::Extension* ExtensionSet::MutableRepeated(
    int number, const FieldDescriptor* descriptor, const Message* prototype) {
  ExtensionMap::iterator iter = extensions_.find(number);
  if (iter != extensions_.end()) return &iter->second;
  if (descriptor == nullptr) descriptor = FindKnownExtensionOrDie(number);
  if (prototype == nullptr &&
      descriptor->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    prototype = GetPrototype(descriptor->message_type());
  }
  Extension* extension = &extensions_[number];
  extension->descriptor = descriptor;
  extension->is_cleared = false;
  switch (descriptor->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
    case FieldDescriptor::CPPTYPE_ENUM:
      extension->repeated_value = new RepeatedField<int32>;
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      extension->repeated_value = new RepeatedField<int64>;
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      extension->repeated_value = new RepeatedField<uint32>;
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      extension->repeated_value = new RepeatedField<uint64>;
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      extension->repeated_value = new RepeatedField<float>;
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      extension->repeated_value = new RepeatedField<double>;
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      extension->repeated_value = new RepeatedField<bool>;
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      extension->repeated_value = new RepeatedPtrField<std::string>;
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      extension->repeated_value = new RepeatedPtrField<Message>(prototype);
      break;
  }
  return extension;
}

template <typename Type>
RepeatedField<Type>* ExtensionSet::RepeatedValues(int number) {
  return static_cast<RepeatedField<Type>*>(
      FindRepeatedOrDie(number).repeated_value);
}

template <typename Type>
const RepeatedField<Type>& ExtensionSet::RepeatedValues(int number) const {
  return *static_cast<const RepeatedField<Type>*>(
      FindRepeatedOrDie(number).repeated_value);
}

template <typename Type>
void ExtensionSet::AddValue(int number, Type value) {
  static_cast<RepeatedField<Type>*>(
      MutableRepeated(number, nullptr, nullptr)->repeated_value)
      ->Add(value);
}

// -------------------------------------------------------------------
// Presence and bulk operations.

bool ExtensionSet::Has(int number) const {
  const Extension* extension = FindOrNull(number);
  return extension != nullptr && !extension->is_cleared;
}

int ExtensionSet::ExtensionSize(int number) const {
  const Extension* extension = FindOrNull(number);
  if (extension == nullptr) return 0;
  // A singular record has no container; answer as a one-element field
  // rather than reading its value as one.
  if (!extension->is_repeated()) return extension->is_cleared ? 0 : 1;
  return extension->repeated_value->GenericElementCount();
}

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

void ExtensionSet::MergeFrom(const ExtensionSet& other) {
  for (ExtensionMap::const_iterator iter = other.extensions_.begin();
       iter != other.extensions_.end(); ++iter) {
    const int number = iter->first;
    const Extension& other_extension = iter->second;
    const FieldDescriptor* descriptor = other_extension.descriptor;

    if (other_extension.is_repeated()) {
      const Message* prototype = nullptr;
      if (descriptor->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        prototype = other.GetPrototype(descriptor->message_type());
      }
      GenericRepeatedField* to =
          MutableRepeated(number, descriptor, prototype)->repeated_value;
      const GenericRepeatedField* from = other_extension.repeated_value;
      switch (descriptor->cpp_type()) {
#define KELVANE_MERGE_REPEATED(CPPTYPE, CONTAINER) \
  case FieldDescriptor::CPPTYPE:                   \
    static_cast<CONTAINER*>(to)->MergeFrom(        \
        *static_cast<const CONTAINER*>(from));     \
    break;
        KELVANE_MERGE_REPEATED(CPPTYPE_INT32, RepeatedField<int32>)
        KELVANE_MERGE_REPEATED(CPPTYPE_ENUM, RepeatedField<int32>)
        KELVANE_MERGE_REPEATED(CPPTYPE_INT64, RepeatedField<int64>)
        KELVANE_MERGE_REPEATED(CPPTYPE_UINT32, RepeatedField<uint32>)
        KELVANE_MERGE_REPEATED(CPPTYPE_UINT64, RepeatedField<uint64>)
        KELVANE_MERGE_REPEATED(CPPTYPE_FLOAT, RepeatedField<float>)
        KELVANE_MERGE_REPEATED(CPPTYPE_DOUBLE, RepeatedField<double>)
        KELVANE_MERGE_REPEATED(CPPTYPE_BOOL, RepeatedField<bool>)
        KELVANE_MERGE_REPEATED(CPPTYPE_STRING, RepeatedPtrField<std::string>)
        KELVANE_MERGE_REPEATED(CPPTYPE_MESSAGE, RepeatedPtrField<Message>)
#undef KELVANE_MERGE_REPEATED
      }
      continue;
    }

    if (other_extension.is_cleared) continue;
    switch (descriptor->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        SetInt32(number, other_extension.int32_value);
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        SetInt64(number, other_extension.int64_value);
        break;
      case FieldDescriptor::CPPTYPE_UINT32:
        SetUInt32(number, other_extension.uint32_value);
        break;
      case FieldDescriptor::CPPTYPE_UINT64:
        SetUInt64(number, other_extension.uint64_value);
        break;
      case FieldDescriptor::CPPTYPE_FLOAT:
        SetFloat(number, other_extension.float_value);
        break;
      case FieldDescriptor::CPPTYPE_DOUBLE:
        SetDouble(number, other_extension.double_value);
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        SetBool(number, other_extension.bool_value);
        break;
      case FieldDescriptor::CPPTYPE_ENUM:
        SetEnum(number, other_extension.enum_value);
        break;
      case FieldDescriptor::CPPTYPE_STRING:
        SetString(number, *other_extension.string_value);
        break;
      case FieldDescriptor::CPPTYPE_MESSAGE:
        MutableMessage(number)->MergeFrom(*other_extension.message_value);
        break;
    }
  }
}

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
  return WireFormat::ParseAndMergeField(
      tag, FindKnownExtensionByNumber(WireFormat::GetTagFieldNumber(tag)),
      reflection, input);
}

bool ExtensionSet::SerializeWithCachedSizes(
    int start_field_number, int end_field_number,
    const Message::Reflection* reflection,
    io::CodedOutputStream* output) const {
  for (ExtensionMap::const_iterator iter =
           extensions_.lower_bound(start_field_number);
       iter != extensions_.end() && iter->first < end_field_number; ++iter) {
    const Extension& extension = iter->second;
    if (!extension.is_repeated() && extension.is_cleared) continue;
    if (!WireFormat::SerializeFieldWithCachedSizes(extension.descriptor,
                                                   reflection, output)) {
      return false;
    }
  }
  return true;
}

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
// Numeric and bool accessors: the same pattern on each value type.

#define KELVANE_PRIMITIVE_ACCESSORS(NAME, TYPE, MEMBER)                     \
  TYPE ExtensionSet::Get##NAME(int number) const {                          \
    const Extension* extension = FindOrNull(number);                        \
    if (extension == nullptr) {                                             \
      return FindKnownExtensionOrDie(number)->default_value_##MEMBER();     \
    }                                                                       \
    return extension->MEMBER##_value;                                       \
  }                                                                         \
  void ExtensionSet::Set##NAME(int number, TYPE value) {                    \
    bool is_new;                                                            \
    MutableSingular(number, &is_new)->MEMBER##_value = value;               \
  }                                                                         \
  TYPE ExtensionSet::GetRepeated##NAME(int number, int index) const {       \
    return RepeatedValues<TYPE>(number).Get(index);                         \
  }                                                                         \
  void ExtensionSet::SetRepeated##NAME(int number, int index, TYPE value) { \
    RepeatedValues<TYPE>(number)->Set(index, value);                        \
  }                                                                         \
  void ExtensionSet::Add##NAME(int number, TYPE value) {                    \
    AddValue<TYPE>(number, value);                                          \
  }

KELVANE_PRIMITIVE_ACCESSORS(Int32, int32, int32)
KELVANE_PRIMITIVE_ACCESSORS(Int64, int64, int64)
KELVANE_PRIMITIVE_ACCESSORS(UInt32, uint32, uint32)
KELVANE_PRIMITIVE_ACCESSORS(UInt64, uint64, uint64)
KELVANE_PRIMITIVE_ACCESSORS(Float, float, float)
KELVANE_PRIMITIVE_ACCESSORS(Double, double, double)
KELVANE_PRIMITIVE_ACCESSORS(Bool, bool, bool)

#undef KELVANE_PRIMITIVE_ACCESSORS

// -------------------------------------------------------------------
// Enums, stored as the value's number.

int ExtensionSet::GetEnum(int number) const {
  const Extension* extension = FindOrNull(number);
  if (extension == nullptr) {
    return FindKnownExtensionOrDie(number)->default_value_enum()->number();
  }
  return extension->enum_value;
}

void ExtensionSet::SetEnum(int number, int value) {
  bool is_new;
  MutableSingular(number, &is_new)->enum_value = value;
}

int ExtensionSet::GetRepeatedEnum(int number, int index) const {
  return RepeatedValues<int32>(number).Get(index);
}

void ExtensionSet::SetRepeatedEnum(int number, int index, int value) {
  RepeatedValues<int32>(number)->Set(index, value);
}

void ExtensionSet::AddEnum(int number, int value) {
  AddValue<int32>(number, value);
}

// -------------------------------------------------------------------
// Strings.

const std::string& ExtensionSet::GetString(int number) const {
  const Extension* extension = FindOrNull(number);
  if (extension == nullptr) {
    return FindKnownExtensionOrDie(number)->default_value_string();
  }
  return *extension->string_value;
}

void ExtensionSet::SetString(int number, const std::string& value) {
  *MutableString(number) = value;
}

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

std::string* ExtensionSet::AddString(int number) {
  return static_cast<RepeatedPtrField<std::string>*>(
             MutableRepeated(number, nullptr, nullptr)->repeated_value)
      ->Add();
}

// -------------------------------------------------------------------
// Messages.

const Message& ExtensionSet::GetMessage(int number) const {
  const Extension* extension = FindOrNull(number);
  if (extension == nullptr) {
    return *GetPrototype(FindKnownExtensionOrDie(number)->message_type());
  }
  return *extension->message_value;
}

Message* ExtensionSet::MutableMessage(int number) {
  bool is_new;
  Extension* extension = MutableSingular(number, &is_new);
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

Message* ExtensionSet::AddMessage(int number) {
  return static_cast<RepeatedPtrField<Message>*>(
             MutableRepeated(number, nullptr, nullptr)->repeated_value)
      ->Add();
}

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara
