/*
 * Implements a message whose fields live in a map keyed by field number, so a descriptor chosen at
 * run time can be served without generated code. A factory keeps one prototype per descriptor, and
 * New on a prototype makes an empty message tied to the same descriptor and factory. Parsing,
 * sizing and writing are handed to the wire format code, which reaches the fields through a
 * reflection object. That object holds ordinary fields itself and passes extension fields to an
 * extension set shared with the message. Size has to be computed before writing, because the
 * writer is given the size saved earlier.
 */
#include "zentara/kelvane/field_map_message_test_util.h"

#include <algorithm>

#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/wire_format.h"

namespace zentara {
namespace kelvane {

namespace {

// One value of any field; which member is used follows the field's C++ type
// (enums keep their number in `integer`, floats their value in `real`).
struct Value {
  int64 integer = 0;
  uint64 unsigned_integer = 0;
  double real = 0;
  bool flag = false;
  std::string text;
  // Owning the submessage through a pointer makes Value move-only. When a vector of values grows,
  // the pointer moves but the message stays where it is, so a Message* handed out earlier remains
  // valid.
  std::unique_ptr<Message> message;
};

bool ByNumber(const FieldDescriptor* a, const FieldDescriptor* b) {
  return a->number() < b->number();
}

}  // namespace

// Holds the field values of one message. Every accessor first splits on is_extension(): extensions
// go to extensions_, the rest to values_. The extension branches of the accessors use extensions_
// without a null check, so an extension field may only be passed when the message type declares
// extension ranges.
class FieldMapMessage::FieldMapReflection : public Message::Reflection {
 public:
  FieldMapReflection(const Descriptor* type, FieldMapMessageFactory* factory,
                     internal::ExtensionSet* extensions)
      : type_(type), factory_(factory), extensions_(extensions) {}

  // Empties the three stores a message can have. The extension set is absent for types without
  // extension ranges, hence the null check.
  void ClearAll() {
    values_.clear();
    unknown_fields_.Clear();
    if (extensions_ != nullptr) extensions_->Clear();
  }

  const UnknownFieldSet& GetUnknownFields() const override {
    return unknown_fields_;
  }
  UnknownFieldSet* MutableUnknownFields() override { return &unknown_fields_; }

  // Presence means that a value is stored, not that it differs from the default: an int32 field
  // set to 0 is present until it is cleared.
  bool HasField(const FieldDescriptor* field) const override {
    if (field->is_extension()) return extensions_->Has(field->number());
    return Find(field) != nullptr;
  }
  // Counts stored values. A singular field that has been set gives 1, and a number with no map
  // entry gives 0.
  int FieldSize(const FieldDescriptor* field) const override {
    if (field->is_extension())
      return extensions_->ExtensionSize(field->number());
    std::map<int, std::vector<Value>>::const_iterator iter =
        values_.find(field->number());
    return iter == values_.end() ? 0 : static_cast<int>(iter->second.size());
  }
  void ClearField(const FieldDescriptor* field) override {
    if (field->is_extension()) {
      extensions_->ClearExtension(field->number());
    } else {
      values_.erase(field->number());
    }
  }
  // Lists the fields that are present, in order of field number. The output vector is emptied
  // first, so earlier contents are lost.
  void ListFields(std::vector<const FieldDescriptor*>* output) const override {
    output->clear();
    for (std::map<int, std::vector<Value>>::const_iterator iter =
             values_.begin();
         iter != values_.end(); ++iter) {
      // An entry with an empty vector counts as unset, in line with Find.
      if (!iter->second.empty()) {
        output->push_back(type_->FindFieldByNumber(iter->first));
      }
    }
    if (extensions_ != nullptr) extensions_->AppendToList(output);
    // The map already yields ordinary fields in order, but extensions are appended after them.
    // With fields 1 and 9 and extension 5, the list is 1, 9, 5 before the sort and 1, 5, 9 after
    // it.
    std::stable_sort(output->begin(), output->end(), ByNumber);
  }

// Generates the five accessors for one scalar type. MEMBER serves twice: it completes the
// descriptor's default_value_ call, and pasted onto STORAGE_ it names a macro that expands to the
// Value member to use. For Int32, STORAGE_int32 becomes integer, so SetInt32 writes Value::integer
// and GetInt32 casts it back. The getter falls back to the descriptor's default when nothing is
// stored. The repeated forms need an index below FieldSize, since the vector lookup does not check
// it.
#define FIELD_MAP_ACCESSORS(NAME, TYPE, MEMBER)                                \
  TYPE Get##NAME(const FieldDescriptor* field) const override {                \
    if (field->is_extension()) return extensions_->Get##NAME(field->number()); \
    const Value* value = Find(field);                                          \
    if (value == nullptr) return field->default_value_##MEMBER();              \
    return static_cast<TYPE>(value->STORAGE_##MEMBER);                         \
  }                                                                            \
  void Set##NAME(const FieldDescriptor* field, TYPE value) override {          \
    if (field->is_extension()) {                                               \
      extensions_->Set##NAME(field->number(), value);                          \
    } else {                                                                   \
      Singular(field)->STORAGE_##MEMBER = value;                               \
    }                                                                          \
  }                                                                            \
  TYPE GetRepeated##NAME(const FieldDescriptor* field, int index)              \
      const override {                                                         \
    if (field->is_extension()) {                                               \
      return extensions_->GetRepeated##NAME(field->number(), index);           \
    }                                                                          \
    return static_cast<TYPE>(                                                  \
        values_.at(field->number())[index].STORAGE_##MEMBER);                  \
  }                                                                            \
  void SetRepeated##NAME(const FieldDescriptor* field, int index, TYPE value)  \
      override {                                                               \
    if (field->is_extension()) {                                               \
      extensions_->SetRepeated##NAME(field->number(), index, value);           \
    } else {                                                                   \
      values_[field->number()][index].STORAGE_##MEMBER = value;                \
    }                                                                          \
  }                                                                            \
  void Add##NAME(const FieldDescriptor* field, TYPE value) override {          \
    if (field->is_extension()) {                                               \
      extensions_->Add##NAME(field->number(), value);                          \
    } else {                                                                   \
      Append(field)->STORAGE_##MEMBER = value;                                 \
    }                                                                          \
  }

// Map each scalar type to the Value member that holds it. Narrow types share the wide member
// without loss, because the setter took the narrow type to begin with: a float widened to double
// casts back to the same float. These must be defined wherever FIELD_MAP_ACCESSORS is used, and
// are removed right after.
#define STORAGE_int32 integer
#define STORAGE_int64 integer
#define STORAGE_uint32 unsigned_integer
#define STORAGE_uint64 unsigned_integer
#define STORAGE_float real
#define STORAGE_double real
#define STORAGE_bool flag
  FIELD_MAP_ACCESSORS(Int32, int32, int32)
  FIELD_MAP_ACCESSORS(Int64, int64, int64)
  FIELD_MAP_ACCESSORS(UInt32, uint32, uint32)
  FIELD_MAP_ACCESSORS(UInt64, uint64, uint64)
  FIELD_MAP_ACCESSORS(Float, float, float)
  FIELD_MAP_ACCESSORS(Double, double, double)
  FIELD_MAP_ACCESSORS(Bool, bool, bool)
#undef STORAGE_int32
#undef STORAGE_int64
#undef STORAGE_uint32
#undef STORAGE_uint64
#undef STORAGE_float
#undef STORAGE_double
#undef STORAGE_bool
#undef FIELD_MAP_ACCESSORS

  std::string GetString(const FieldDescriptor* field) const override {
    std::string scratch;
    // Passing a local scratch string is fine here: the reference returned points at stored or
    // default text, not at the scratch, and the result is copied out on return.
    return GetStringReference(field, &scratch);
  }
  // The scratch argument is left unnamed because the text already exists as a std::string and can
  // be referred to directly. The reference is tied to the stored value, so clearing the field ends
  // its life.
  const std::string& GetStringReference(const FieldDescriptor* field,
                                        std::string*) const override {
    if (field->is_extension()) return extensions_->GetString(field->number());
    const Value* value = Find(field);
    return value == nullptr ? field->default_value_string() : value->text;
  }
  void SetString(const FieldDescriptor* field,
                 const std::string& value) override {
    if (field->is_extension()) {
      extensions_->SetString(field->number(), value);
    } else {
      Singular(field)->text = value;
    }
  }
  std::string GetRepeatedString(const FieldDescriptor* field,
                                int index) const override {
    std::string scratch;
    return GetRepeatedStringReference(field, index, &scratch);
  }
  const std::string& GetRepeatedStringReference(const FieldDescriptor* field,
                                                int index,
                                                std::string*) const override {
    if (field->is_extension()) {
      return extensions_->GetRepeatedString(field->number(), index);
    }
    // A const method cannot use operator[] on a map, as that may insert; at() throws if the field
    // number has no entry. The index itself must be below FieldSize.
    return values_.at(field->number())[index].text;
  }
  void SetRepeatedString(const FieldDescriptor* field, int index,
                         const std::string& value) override {
    if (field->is_extension()) {
      extensions_->SetRepeatedString(field->number(), index, value);
    } else {
      values_[field->number()][index].text = value;
    }
  }
  void AddString(const FieldDescriptor* field,
                 const std::string& value) override {
    if (field->is_extension()) {
      extensions_->AddString(field->number(), value);
    } else {
      Append(field)->text = value;
    }
  }

  // Enums are stored as plain numbers, and the descriptor is looked up again on each read. An
  // unset field goes through the number of its default value.
  const EnumValueDescriptor* GetEnum(
      const FieldDescriptor* field) const override {
    int number;
    if (field->is_extension()) {
      number = extensions_->GetEnum(field->number());
    } else {
      const Value* value = Find(field);
      number = value == nullptr ? field->default_value_enum()->number()
                                : static_cast<int>(value->integer);
    }
    return field->enum_type()->FindValueByNumber(number);
  }
  void SetEnum(const FieldDescriptor* field,
               const EnumValueDescriptor* value) override {
    if (field->is_extension()) {
      extensions_->SetEnum(field->number(), value->number());
    } else {
      Singular(field)->integer = value->number();
    }
  }
  const EnumValueDescriptor* GetRepeatedEnum(const FieldDescriptor* field,
                                             int index) const override {
    const int number =
        field->is_extension()
            ? extensions_->GetRepeatedEnum(field->number(), index)
            : static_cast<int>(values_.at(field->number())[index].integer);
    return field->enum_type()->FindValueByNumber(number);
  }
  void SetRepeatedEnum(const FieldDescriptor* field, int index,
                       const EnumValueDescriptor* value) override {
    if (field->is_extension()) {
      extensions_->SetRepeatedEnum(field->number(), index, value->number());
    } else {
      values_[field->number()][index].integer = value->number();
    }
  }
  void AddEnum(const FieldDescriptor* field,
               const EnumValueDescriptor* value) override {
    if (field->is_extension()) {
      extensions_->AddEnum(field->number(), value->number());
    } else {
      Append(field)->integer = value->number();
    }
  }

  // Reading an unset submessage gives the factory's shared prototype for that type, so the caller
  // gets an empty message and the field stays unset.
  const Message& GetMessage(const FieldDescriptor* field) const override {
    if (field->is_extension()) return extensions_->GetMessage(field->number());
    const Value* value = Find(field);
    if (value == nullptr || value->message == nullptr) {
      return *factory_->GetPrototype(field->message_type());
    }
    return *value->message;
  }
  // Creates the submessage on first use and returns the same one afterwards. The call alone makes
  // the field present, even if nothing is then written to the submessage.
  Message* MutableMessage(const FieldDescriptor* field) override {
    if (field->is_extension()) {
      return extensions_->MutableMessage(field->number());
    }
    Value* value = Singular(field);
    if (value->message == nullptr) value->message.reset(NewMessage(field));
    return value->message.get();
  }
  const Message& GetRepeatedMessage(const FieldDescriptor* field,
                                    int index) const override {
    if (field->is_extension()) {
      return extensions_->GetRepeatedMessage(field->number(), index);
    }
    return *values_.at(field->number())[index].message;
  }
  Message* MutableRepeatedMessage(const FieldDescriptor* field,
                                  int index) override {
    if (field->is_extension()) {
      return extensions_->MutableRepeatedMessage(field->number(), index);
    }
    return values_[field->number()][index].message.get();
  }
  // The new element owns its submessage from the start, which is what lets the repeated message
  // getters dereference or return the pointer without creating one.
  Message* AddMessage(const FieldDescriptor* field) override {
    if (field->is_extension()) return extensions_->AddMessage(field->number());
    Value* value = Append(field);
    value->message.reset(NewMessage(field));
    return value->message.get();
  }

  const FieldDescriptor* FindKnownExtensionByName(
      const std::string& name) const override {
    return extensions_ == nullptr ? nullptr
                                  : extensions_->FindKnownExtensionByName(name);
  }
  const FieldDescriptor* FindKnownExtensionByNumber(int number) const override {
    return extensions_ == nullptr
               ? nullptr
               : extensions_->FindKnownExtensionByNumber(number);
  }

 private:
  // Returns the first stored value, or null when the field is unset. It does not insert, so reads
  // leave the map unchanged.
  const Value* Find(const FieldDescriptor* field) const {
    std::map<int, std::vector<Value>>::const_iterator iter =
        values_.find(field->number());
    if (iter == values_.end() || iter->second.empty()) return nullptr;
    return &iter->second[0];
  }
  // Returns slot 0, creating it if needed. Setting a singular field twice therefore overwrites the
  // value and keeps the size at 1.
  Value* Singular(const FieldDescriptor* field) {
    std::vector<Value>& values = values_[field->number()];
    if (values.empty()) values.emplace_back();
    return &values[0];
  }
  // Adds a fresh zeroed value at the end. The pointer is only good until the vector grows again,
  // so callers use it at once.
  Value* Append(const FieldDescriptor* field) {
    std::vector<Value>& values = values_[field->number()];
    values.emplace_back();
    return &values.back();
  }
  // Makes an empty submessage through the same factory, so nested messages are map based too. The
  // caller takes ownership, and both callers put the result straight into a unique_ptr.
  Message* NewMessage(const FieldDescriptor* field) {
    return factory_->GetPrototype(field->message_type())->New();
  }

  // These three pointers are borrowed. The descriptor and the factory must outlive the message,
  // and extensions_ is null for types without extension ranges.
  const Descriptor* type_;
  FieldMapMessageFactory* factory_;
  internal::ExtensionSet* extensions_;
  // Keyed by field number. Singular fields use only slot 0; repeated fields use one slot per
  // element, in the order added.
  std::map<int, std::vector<Value>> values_;
  UnknownFieldSet unknown_fields_;
};

FieldMapMessage::FieldMapMessage(const Descriptor* type,
                                 FieldMapMessageFactory* factory)
    : type_(type), factory_(factory), cached_size_(0) {
  if (type->extension_range_count() > 0) {
    extensions_.reset(
        new internal::ExtensionSet(type, factory->pool(), factory));
  }
  // This has to follow the block above, because the reflection object keeps the raw extension
  // pointer it receives here and would otherwise hold null for an extendable type.
  reflection_.reset(new FieldMapReflection(type, factory, extensions_.get()));
}

// Defined here rather than inline because FieldMapReflection is a complete type only in this file,
// and destroying the message deletes one.
FieldMapMessage::~FieldMapMessage() {}

Message* FieldMapMessage::New() const {
  return new FieldMapMessage(type_, factory_);
}

void FieldMapMessage::Clear() { reflection_->ClearAll(); }

// Merges by writing the source to bytes and parsing them into this message. Only the wire form is
// exchanged, so the source may be another Message implementation of the same type. The partial
// calls let a source with missing required fields through. The byte count must fit in an int.
void FieldMapMessage::MergeFrom(const Message& from) {
  std::string bytes;
  from.SerializePartialToString(&bytes);
  io::ArrayInputStream raw(bytes.data(), static_cast<int>(bytes.size()));
  io::CodedInputStream input(&raw);
  MergePartialFromCodedStream(&input);
}

void FieldMapMessage::CopyFrom(const Message& from) {
  Clear();
  MergeFrom(from);
}

// Checks required fields at this level, then goes down into submessages, and last asks the
// extension set. It stops at the first gap found.
bool FieldMapMessage::IsInitialized() const {
  for (int i = 0; i < type_->field_count(); ++i) {
    const FieldDescriptor* field = type_->field(i);
    if (field->is_required() && !reflection_->HasField(field)) return false;
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (field->is_repeated()) {
      for (int j = 0; j < reflection_->FieldSize(field); ++j) {
        if (!reflection_->GetRepeatedMessage(field, j).IsInitialized()) {
          return false;
        }
      }
    } else if (reflection_->HasField(field) &&
               !reflection_->GetMessage(field).IsInitialized()) {
      return false;
    }
  }
  return extensions_ == nullptr || extensions_->IsInitialized();
}

bool FieldMapMessage::MergePartialFromCodedStream(io::CodedInputStream* input) {
  return internal::WireFormat::ParseAndMergePartial(type_, input,
                                                    reflection_.get());
}

// Besides returning the size, this saves it for SerializeWithCachedSizes. Changing the message
// between the two calls leaves the saved size out of date.
int FieldMapMessage::ByteSize() const {
  const int size = internal::WireFormat::ByteSize(type_, reflection_.get());
  SetCachedSize(size);
  return size;
}

bool FieldMapMessage::SerializeWithCachedSizes(
    io::CodedOutputStream* output) const {
  return internal::WireFormat::SerializeWithCachedSizes(
      type_, reflection_.get(), cached_size_, output);
}

Message::Reflection* FieldMapMessage::GetReflection() {
  return reflection_.get();
}

const Message::Reflection* FieldMapMessage::GetReflection() const {
  return reflection_.get();
}

// The prototypes are owned by the factory and go away with it, so references to default
// submessages must not be kept longer than the factory.
FieldMapMessageFactory::~FieldMapMessageFactory() {}

// Builds the prototype on first request. The map lookup inserts a null pointer for a new
// descriptor, the next line fills it, and later calls return the same object. The factory keeps
// ownership.
const Message* FieldMapMessageFactory::GetPrototype(const Descriptor* type) {
  std::unique_ptr<FieldMapMessage>& prototype = prototypes_[type];
  if (prototype == nullptr) prototype.reset(new FieldMapMessage(type, this));
  return prototype.get();
}

}  // namespace kelvane
}  // namespace zentara
