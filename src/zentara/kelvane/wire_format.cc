#include "zentara/kelvane/wire_format.h"

#include <string>
#include <vector>

#include "zentara/kelvane/cpp_type_traits_internal.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/field_type_traits_internal.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/stubs/port_internal.h"

namespace zentara {
namespace kelvane {
namespace internal {

namespace {

// Every tag of a message-set item fits in one byte.
const uint32 kMessageSetItemStartTag = 11;  // field 1, start group
const uint32 kMessageSetTypeIdTag = 16;     // field 2, varint
const uint32 kMessageSetMessageTag = 26;    // field 3, length-delimited
const uint32 kMessageSetItemEndTag = 12;    // field 1, end group
// Start, type id, message and end tag, one byte each. The item size functions add this constant
// instead of measuring the tags, so it must change along with the layout the item serializers
// write.
const int kMessageSetItemTagsSize = 4;

}  // namespace

// Defined here as well, so that the DLL exports the constants to callers that
// take their address or bind them to a reference.
constexpr int WireFormat::kTagTypeBits;
constexpr uint32 WireFormat::kTagTypeMask;
constexpr int WireFormat::kFixed32Size;
constexpr int WireFormat::kFixed64Size;
constexpr int WireFormat::kSFixed32Size;
constexpr int WireFormat::kSFixed64Size;
constexpr int WireFormat::kFloatSize;
constexpr int WireFormat::kDoubleSize;
constexpr int WireFormat::kBoolSize;

// Indexed by the numeric field type, so the entries must stay in the order of the FieldDescriptor
// types. Entry 0 only fills the gap before the first type. ParseAndMergeField compares an incoming
// tag with the wire type expected for the field.
const WireFormat::WireType
    WireFormat::kWireTypeForFieldType[FieldDescriptor::MAX_TYPE + 1] = {
        static_cast<WireFormat::WireType>(-1),  // unused
        WIRE_FIXED64,                           // TYPE_DOUBLE
        WIRE_FIXED32,                           // TYPE_FLOAT
        WIRE_VARINT,                            // TYPE_INT64
        WIRE_VARINT,                            // TYPE_UINT64
        WIRE_VARINT,                            // TYPE_INT32
        WIRE_FIXED64,                           // TYPE_FIXED64
        WIRE_FIXED32,                           // TYPE_FIXED32
        WIRE_VARINT,                            // TYPE_BOOL
        WIRE_LENGTH_DELIMITED,                  // TYPE_STRING
        WIRE_START_GROUP,                       // TYPE_GROUP
        WIRE_LENGTH_DELIMITED,                  // TYPE_MESSAGE
        WIRE_LENGTH_DELIMITED,                  // TYPE_BYTES
        WIRE_VARINT,                            // TYPE_UINT32
        WIRE_VARINT,                            // TYPE_ENUM
        WIRE_FIXED32,                           // TYPE_SFIXED32
        WIRE_FIXED64,                           // TYPE_SFIXED64
        WIRE_VARINT,                            // TYPE_SINT32
        WIRE_VARINT,                            // TYPE_SINT64
};

bool WireFormat::ReadMessage(io::CodedInputStream* input, Message* value) {
  return ReadMessageWith(input, [value](io::CodedInputStream* in) {
    return value->MergePartialFromCodedStream(in);
  });
}

bool WireFormat::ReadGroup(int field_number, io::CodedInputStream* input,
                           Message* value) {
  return ReadGroupWith(field_number, input, [value](io::CodedInputStream* in) {
    return value->MergePartialFromCodedStream(in);
  });
}

bool WireFormat::WriteMessage(int field_number, const Message& value,
                              io::CodedOutputStream* output) {
  return WriteMessageWith(field_number, value.GetCachedSize(), output,
                          [&value](io::CodedOutputStream* out) {
                            return value.SerializeWithCachedSizes(out);
                          });
}

bool WireFormat::WriteGroup(int field_number, const Message& value,
                            io::CodedOutputStream* output) {
  return WriteGroupWith(field_number, output,
                        [&value](io::CodedOutputStream* out) {
                          return value.SerializeWithCachedSizes(out);
                        });
}

// Counts the length prefix and the body but not the field's tag: a body of 300 bytes gives 2 + 300
// = 302.
int WireFormat::MessageSize(const Message& value) {
  const int size = value.ByteSize();
  return io::CodedOutputStream::VarintSize32(static_cast<uint32>(size)) + size;
}

// The body alone; the start and end tags that WriteGroup adds are not included.
int WireFormat::GroupSize(const Message& value) { return value.ByteSize(); }

// Consumes the value that follows `tag`, which has already been read. With a set, the value is
// appended under its field number; with null it is read past and dropped. The field is activated
// before the value is read, so a failed read can leave it in the set without a new value.
bool WireFormat::SkipField(io::CodedInputStream* input, uint32 tag,
                           UnknownFieldSet* unknown_fields) {
  const int number = GetTagFieldNumber(tag);
  UnknownField* field =
      unknown_fields == nullptr ? nullptr : unknown_fields->AddField(number);

  switch (GetTagWireType(tag)) {
    case WIRE_VARINT: {
      uint64 value;
      if (!input->ReadVarint64(&value)) return false;
      if (field != nullptr) field->add_varint(value);
      return true;
    }
    case WIRE_FIXED64: {
      uint64 value;
      if (!input->ReadLittleEndian64(&value)) return false;
      if (field != nullptr) field->add_fixed64(value);
      return true;
    }
    case WIRE_FIXED32: {
      uint32 value;
      if (!input->ReadLittleEndian32(&value)) return false;
      if (field != nullptr) field->add_fixed32(value);
      return true;
    }
    case WIRE_LENGTH_DELIMITED: {
      uint32 length;
      if (!input->ReadVarint32(&length)) return false;
      if (field == nullptr) return input->Skip(static_cast<int>(length));
      return input->ReadString(field->add_length_delimited(),
                               static_cast<int>(length));
    }
    case WIRE_START_GROUP: {
      // SkipMessage and this case call each other for nested groups, so the depth limit is what
      // bounds the call stack on deeply nested input.
      if (!input->IncrementRecursionDepth()) return false;
      if (!SkipMessage(input,
                       field == nullptr ? nullptr : field->add_group())) {
        return false;
      }
      input->DecrementRecursionDepth();
      // SkipMessage also returns true at the end of input or at another group's end tag; only this
      // comparison confirms that the group was closed properly.
      return input->LastTagWas(MakeTag(number, WIRE_END_GROUP));
    }
    // An end-group tag with no group open here, or an undefined wire type, gives no way to tell
    // how many bytes to pass over, so the input is rejected.
    case WIRE_END_GROUP:
    default:
      return false;
  }
}

// Leaves the end-group tag as the last tag read, for the caller to check. A result of true means
// only that the fields up to that point were well formed.
bool WireFormat::SkipMessage(io::CodedInputStream* input,
                             UnknownFieldSet* unknown_fields) {
  while (true) {
    const uint32 tag = input->ReadTag();
    if (tag == 0 || GetTagWireType(tag) == WIRE_END_GROUP) return true;
    if (!SkipField(input, tag, unknown_fields)) return false;
  }
}

// Writes numbers in their order of activation and, within one number, the values grouped by kind.
// If field 4 arrived as a fixed32 and then a varint, the varint is written first; the order among
// values of the same kind is kept.
bool WireFormat::SerializeUnknownFields(const UnknownFieldSet& unknown_fields,
                                        io::CodedOutputStream* output) {
  for (int i = 0; i < unknown_fields.field_count(); ++i) {
    const UnknownField& field = unknown_fields.field(i);
    const int number = field.number();
    for (int j = 0; j < field.varint_size(); ++j) {
      if (!WriteTag(number, WIRE_VARINT, output) ||
          !output->WriteVarint64(field.varint(j))) {
        return false;
      }
    }
    for (int j = 0; j < field.fixed32_size(); ++j) {
      if (!WriteTag(number, WIRE_FIXED32, output) ||
          !output->WriteLittleEndian32(field.fixed32(j))) {
        return false;
      }
    }
    for (int j = 0; j < field.fixed64_size(); ++j) {
      if (!WriteTag(number, WIRE_FIXED64, output) ||
          !output->WriteLittleEndian64(field.fixed64(j))) {
        return false;
      }
    }
    for (int j = 0; j < field.length_delimited_size(); ++j) {
      if (!WriteString(number, field.length_delimited(j), output)) {
        return false;
      }
    }
    for (int j = 0; j < field.group_size(); ++j) {
      if (!WriteTag(number, WIRE_START_GROUP, output) ||
          !SerializeUnknownFields(field.group(j), output) ||
          !WriteTag(number, WIRE_END_GROUP, output)) {
        return false;
      }
    }
  }
  return true;
}

uint8* WireFormat::SerializeUnknownFieldsToArray(
    const UnknownFieldSet& unknown_fields, uint8* target) {
  return WriteToArrayThroughStream(
      target, ComputeUnknownFieldsSize(unknown_fields),
      [&unknown_fields](io::CodedOutputStream* output) {
        return SerializeUnknownFields(unknown_fields, output);
      });
}

// Mirrors SerializeUnknownFields loop for loop, so a change to one needs the same change in the
// other. A varint of 300 under number 16 takes 2 bytes of tag (16 * 8 = 128 no longer fits in 7
// bits) and 2 bytes of value. Groups count both tags and their nested content.
int WireFormat::ComputeUnknownFieldsSize(
    const UnknownFieldSet& unknown_fields) {
  int size = 0;
  for (int i = 0; i < unknown_fields.field_count(); ++i) {
    const UnknownField& field = unknown_fields.field(i);
    const int number = field.number();
    for (int j = 0; j < field.varint_size(); ++j) {
      size += io::CodedOutputStream::VarintSize32(MakeTag(number, WIRE_VARINT));
      size += io::CodedOutputStream::VarintSize64(field.varint(j));
    }
    for (int j = 0; j < field.fixed32_size(); ++j) {
      size +=
          io::CodedOutputStream::VarintSize32(MakeTag(number, WIRE_FIXED32));
      size += kFixed32Size;
    }
    for (int j = 0; j < field.fixed64_size(); ++j) {
      size +=
          io::CodedOutputStream::VarintSize32(MakeTag(number, WIRE_FIXED64));
      size += kFixed64Size;
    }
    for (int j = 0; j < field.length_delimited_size(); ++j) {
      size += io::CodedOutputStream::VarintSize32(
          MakeTag(number, WIRE_LENGTH_DELIMITED));
      size += StringSize(field.length_delimited(j));
    }
    for (int j = 0; j < field.group_size(); ++j) {
      size += io::CodedOutputStream::VarintSize32(
          MakeTag(number, WIRE_START_GROUP));
      size += ComputeUnknownFieldsSize(field.group(j));
      size +=
          io::CodedOutputStream::VarintSize32(MakeTag(number, WIRE_END_GROUP));
    }
  }
  return size;
}

// Writes each length-delimited value as a message-set item, with the field number as its type id.
// Values of the other kinds have no item form and are left out; ComputeUnknownMessageSetItemsSize
// ignores them too, which keeps the two totals equal.
bool WireFormat::SerializeUnknownMessageSetItems(
    const UnknownFieldSet& unknown_fields, io::CodedOutputStream* output) {
  for (int i = 0; i < unknown_fields.field_count(); ++i) {
    const UnknownField& field = unknown_fields.field(i);
    for (int j = 0; j < field.length_delimited_size(); ++j) {
      const std::string& payload = field.length_delimited(j);
      if (!output->WriteTag(kMessageSetItemStartTag) ||
          !output->WriteTag(kMessageSetTypeIdTag) ||
          !output->WriteVarint32(static_cast<uint32>(field.number())) ||
          !output->WriteTag(kMessageSetMessageTag) ||
          !output->WriteVarint32(static_cast<uint32>(payload.size())) ||
          !output->WriteString(payload) ||
          !output->WriteTag(kMessageSetItemEndTag)) {
        return false;
      }
    }
  }
  return true;
}

// A 5-byte payload under number 300 comes to 4 tag bytes, 2 for the id, 1 for the length and 5 for
// the data, 12 in all.
int WireFormat::ComputeUnknownMessageSetItemsSize(
    const UnknownFieldSet& unknown_fields) {
  int size = 0;
  for (int i = 0; i < unknown_fields.field_count(); ++i) {
    const UnknownField& field = unknown_fields.field(i);
    for (int j = 0; j < field.length_delimited_size(); ++j) {
      size += kMessageSetItemTagsSize;
      size += io::CodedOutputStream::VarintSize32(
          static_cast<uint32>(field.number()));
      size += StringSize(field.length_delimited(j));
    }
  }
  return size;
}

// -------------------------------------------------------------------
// Reflection-driven codec.

namespace {

// A null descriptor counts as an ordinary message, so callers need not test for it first.
bool IsMessageSet(const Descriptor* descriptor) {
  return descriptor != nullptr &&
         descriptor->options().message_set_wire_format();
}

// Only singular message extensions of a message set use the item framing. Other fields are written
// in the ordinary way, and the size and write paths both ask this function so that they choose
// alike.
bool IsMessageSetItem(const FieldDescriptor* field) {
  return field->is_extension() && IsMessageSet(field->containing_type()) &&
         field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE &&
         field->label() != FieldDescriptor::LABEL_REPEATED;
}

// Calls `use` with element `index` of a repeated field, or the value of a
// singular one for an index below 0, as the WireFormat functions of the
// field type `Traits` take it, and returns its result. A string may be a
// copy that lives only during the call.
template <typename Traits, typename Use>
inline decltype(auto) UseValue(const Message::Reflection& reflection,
                               const FieldDescriptor* field, int index,
                               Use&& use) {
  // Enum values pass through reflection as descriptors while the wire functions take numbers,
  // hence the conversion in the enum branch. `use` must not return a reference to a string it is
  // given, since `scratch` is destroyed when this function returns.
  typedef typename Traits::CppTraits CppTraits;
  if constexpr (CppTraits::kCppType == FieldDescriptor::CPPTYPE_STRING) {
    std::string scratch;
    return use(index < 0 ? CppTraits::GetReference(reflection, field, &scratch)
                         : CppTraits::GetRepeatedReference(reflection, field,
                                                           index, &scratch));
  } else if constexpr (CppTraits::kCppType == FieldDescriptor::CPPTYPE_ENUM) {
    return use(GetAt<CppTraits>(reflection, field, index)->number());
  } else {
    return use(GetAt<CppTraits>(reflection, field, index));
  }
}

}  // namespace

bool WireFormat::ParseAndMergePartial(const Descriptor* descriptor,
                                      io::CodedInputStream* input,
                                      Message::Reflection* message_reflection) {
  while (true) {
    const uint32 tag = input->ReadTag();
    // The end of input or of a limit, an error, or the end of the group this
    // message is read from: the caller knows which end it expected.
    if (tag == 0 || GetTagWireType(tag) == WIRE_END_GROUP) return true;
    // Number 0 is no field number. Kept as unknown it would not survive a
    // message set, whose items of type id 0 are refused.
    if (GetTagFieldNumber(tag) == 0) return false;

    const FieldDescriptor* field =
        descriptor == nullptr
            ? nullptr
            : descriptor->FindFieldByNumber(GetTagFieldNumber(tag));
    if (!ParseAndMergeFieldOrExtension(descriptor, tag, field,
                                       message_reflection, input)) {
      return false;
    }
  }
}

bool WireFormat::ParseAndMergeFieldOrExtension(
    const Descriptor* descriptor, uint32 tag, const FieldDescriptor* field,
    Message::Reflection* message_reflection, io::CodedInputStream* input) {
  if (field == nullptr && descriptor != nullptr) {
    const int number = GetTagFieldNumber(tag);
    if (descriptor->IsExtensionNumber(number)) {
      field = message_reflection->FindKnownExtensionByNumber(number);
    }
    if (field == nullptr && tag == kMessageSetItemStartTag &&
        IsMessageSet(descriptor)) {
      return ParseAndMergeMessageSetItem(input, message_reflection);
    }
  }
  return ParseAndMergeField(tag, field, message_reflection, input);
}

// Takes a value whose tag is already read. A field whose wire type differs from its declaration is
// treated like an unknown one: a length-delimited value for an int32 field, for example, lands in
// the unknown fields instead of failing the parse.
bool WireFormat::ParseAndMergeField(uint32 tag, const FieldDescriptor* field,
                                    Message::Reflection* message_reflection,
                                    io::CodedInputStream* input) {
  if (field == nullptr ||
      GetTagWireType(tag) != WireTypeForFieldType(field->type())) {
    return SkipField(input, tag, message_reflection->MutableUnknownFields());
  }
  const bool repeated = field->label() == FieldDescriptor::LABEL_REPEATED;

  return VisitFieldType(field->type(), [&](auto traits) {
    using Traits = decltype(traits);
    typedef typename Traits::CppTraits CppTraits;
    if constexpr (CppTraits::kCppType == FieldDescriptor::CPPTYPE_MESSAGE) {
      // The target is created before its content is read, so an empty message still makes the
      // field present. A singular message that occurs twice is merged into the same object,
      // whereas a singular scalar is overwritten by the later value.
      Message* target = repeated
                            ? CppTraits::Add(message_reflection, field)
                            : CppTraits::Mutable(message_reflection, field);
      if constexpr (Traits::kType == FieldDescriptor::TYPE_GROUP) {
        return Traits::Read(input, GetTagFieldNumber(tag), target);
      } else {
        return Traits::Read(input, target);
      }
    } else if constexpr (CppTraits::kCppType == FieldDescriptor::CPPTYPE_ENUM) {
      int value;
      if (!Traits::Read(input, &value)) return false;
      const EnumValueDescriptor* enum_value =
          field->enum_type()->FindValueByNumber(value);
      if (enum_value == nullptr) {
        // A number this side does not know is kept, not dropped, so that it
        // is written back; as a varint it is the sign extension of the int32.
        message_reflection->MutableUnknownFields()
            ->AddField(GetTagFieldNumber(tag))
            ->add_varint(static_cast<uint64>(static_cast<int64>(value)));
      } else if (repeated) {
        CppTraits::Add(message_reflection, field, enum_value);
      } else {
        CppTraits::Set(message_reflection, field, enum_value);
      }
      return true;
    } else {
      typename Traits::Type value;
      if (!Traits::Read(input, &value)) return false;
      if (repeated) {
        CppTraits::Add(message_reflection, field, value);
      } else {
        CppTraits::Set(message_reflection, field, value);
      }
      return true;
    }
  });
}

// Reads one item after its start tag, accepting the type id and the message in either order. Once
// the id is known, messages are parsed straight from the input; before that their bytes are
// buffered until the id shows which extension they belong to.
bool WireFormat::ParseAndMergeMessageSetItem(
    io::CodedInputStream* input, Message::Reflection* message_reflection) {
  bool have_type_id = false;
  uint32 message_tag = 0;
  const FieldDescriptor* field = nullptr;
  // The message, when it comes before the type id. An empty one counts as
  // well: the extension is then present with an empty message, just as when
  // the message follows the id.
  bool have_buffered = false;
  std::string buffered;

  while (true) {
    const uint32 tag = input->ReadTag();
    switch (tag) {
      case 0:
        // The input or limit ended inside the item, so its end tag is missing.
        return false;

      case kMessageSetItemEndTag:
        return true;

      case kMessageSetTypeIdTag: {
        uint32 type_id;
        if (!input->ReadVarint32(&type_id)) return false;
        // An id outside the field numbers cannot be kept under its own
        // number, so it is malformed input rather than an unknown item.
        if (type_id == 0 ||
            type_id > static_cast<uint32>(FieldDescriptor::kMaxNumber)) {
          return false;
        }
        have_type_id = true;
        field = message_reflection->FindKnownExtensionByNumber(
            static_cast<int>(type_id));
        // Synthesizes the tag of an ordinary length-delimited field with the type id as its
        // number. ParseAndMergeField then handles known extensions and unknown ones alike, the
        // latter being stored where SerializeUnknownMessageSetItems finds them.
        message_tag = MakeTag(static_cast<int>(type_id), WIRE_LENGTH_DELIMITED);
        if (have_buffered) {
          // Re-frame the early bytes as one length-delimited value. The
          // nested parse gets only what is left of this stream's recursion
          // budget, so items nested this way still hit the limit.
          std::string framed;
          {
            // The inner block destroys both output streams before `framed` is read below. Five
            // buffered bytes become six: a one-byte length and the data.
            io::StringOutputStream raw_output(&framed);
            io::CodedOutputStream framed_output(&raw_output);
            framed_output.WriteVarint32(static_cast<uint32>(buffered.size()));
            framed_output.WriteString(buffered);
          }
          io::ArrayInputStream raw(framed.data(),
                                   static_cast<int>(framed.size()));
          io::CodedInputStream framed_input(&raw);
          framed_input.SetRecursionLimit(input->RecursionBudget());
          if (!ParseAndMergeField(message_tag, field, message_reflection,
                                  &framed_input)) {
            return false;
          }
          buffered.clear();
          have_buffered = false;
        }
        break;
      }

      case kMessageSetMessageTag: {
        if (have_type_id) {
          if (!ParseAndMergeField(message_tag, field, message_reflection,
                                  input)) {
            return false;
          }
        } else {
          std::string bytes;
          if (!ReadString(input, &bytes)) return false;
          // Several early messages are joined, because parsing concatenated encodings of one
          // message type has the same effect as merging them in turn.
          buffered += bytes;
          have_buffered = true;
        }
        break;
      }

      default:
        // Other fields inside an item are dropped, not kept as unknown. A foreign end-group tag
        // makes SkipField fail, and with it the item.
        if (!SkipField(input, tag, nullptr)) return false;
        break;
    }
  }
}

bool WireFormat::SerializeWithCachedSizes(
    const Descriptor* descriptor, const Message::Reflection* message_reflection,
    int size, io::CodedOutputStream* output) {
  const int expected_endpoint = output->ByteCount() + size;

  bool written = true;
  ForEachFieldInNumberOrder(
      descriptor, *message_reflection, [&](const FieldDescriptor* field) {
        written = written && SerializeFieldWithCachedSizes(
                                 field, message_reflection, output);
      });
  if (!written) return false;
  return SerializeUnknownFieldsAndCheckEnd(
      descriptor, message_reflection->GetUnknownFields(), expected_endpoint,
      output);
}

bool WireFormat::SerializeUnknownFieldsOf(const Descriptor* descriptor,
                                          const UnknownFieldSet& unknown_fields,
                                          io::CodedOutputStream* output) {
  return IsMessageSet(descriptor)
             ? SerializeUnknownMessageSetItems(unknown_fields, output)
             : SerializeUnknownFields(unknown_fields, output);
}

// Worded as the failed check of the output's end that finds the change.
void WireFormat::DieOfChangedSize() {
  KELVANE_LOG(FATAL)
      << "CHECK failed: output->ByteCount() == expected_endpoint: "
         ": Protocol message serialized to a size different from what was "
         "originally expected.  Perhaps it was modified by another thread "
         "during serialization?";
  port::Abort();
}

bool WireFormat::SerializeFieldWithCachedSizes(
    const FieldDescriptor* field, const Message::Reflection* message_reflection,
    io::CodedOutputStream* output) {
  if (IsMessageSetItem(field)) {
    return SerializeMessageSetItemWithCachedSizes(field, message_reflection,
                                                  output);
  }

  // Repeated fields write one tagged value per element; a singular field counts as one value when
  // present and none when absent, which lets one loop serve both.
  const bool repeated = field->label() == FieldDescriptor::LABEL_REPEATED;
  int count = 0;
  if (repeated) {
    count = message_reflection->FieldSize(field);
  } else if (message_reflection->HasField(field)) {
    count = 1;
  }

  const int number = field->number();
  return VisitFieldType(field->type(), [&](auto traits) {
    using Traits = decltype(traits);
    const auto write = [number, output](const auto& value) {
      return Traits::Write(number, value, output);
    };
    for (int j = 0; j < count; ++j) {
      // Index -1 asks UseValue for the singular value.
      if (!UseValue<Traits>(*message_reflection, field, repeated ? j : -1,
                            write)) {
        return false;
      }
    }
    return true;
  });
}

// The payload length is the cached size, so MessageSetItemByteSize or another sizing of the
// message has to come first. The order of id before message lets a reader parse the payload
// directly, without buffering.
bool WireFormat::SerializeMessageSetItemWithCachedSizes(
    const FieldDescriptor* field, const Message::Reflection* message_reflection,
    io::CodedOutputStream* output) {
  const Message& message = message_reflection->GetMessage(field);
  return output->WriteTag(kMessageSetItemStartTag) &&
         output->WriteTag(kMessageSetTypeIdTag) &&
         output->WriteVarint32(static_cast<uint32>(field->number())) &&
         output->WriteTag(kMessageSetMessageTag) &&
         output->WriteVarint32(static_cast<uint32>(message.GetCachedSize())) &&
         message.SerializeWithCachedSizes(output) &&
         output->WriteTag(kMessageSetItemEndTag);
}

int WireFormat::ByteSize(const Descriptor* descriptor,
                         const Message::Reflection* message_reflection) {
  int size = 0;
  ForEachFieldInNumberOrder(descriptor, *message_reflection,
                            [&](const FieldDescriptor* field) {
                              size += FieldByteSize(field, message_reflection);
                            });
  return size + UnknownFieldsByteSize(descriptor,
                                      message_reflection->GetUnknownFields());
}

int WireFormat::UnknownFieldsByteSize(const Descriptor* descriptor,
                                      const UnknownFieldSet& unknown_fields) {
  return IsMessageSet(descriptor)
             ? ComputeUnknownMessageSetItemsSize(unknown_fields)
             : ComputeUnknownFieldsSize(unknown_fields);
}

int WireFormat::FieldByteSize(const FieldDescriptor* field,
                              const Message::Reflection* message_reflection) {
  if (IsMessageSetItem(field)) {
    return MessageSetItemByteSize(field, message_reflection);
  }

  const bool repeated = field->label() == FieldDescriptor::LABEL_REPEATED;
  int count = 0;
  if (repeated) {
    count = message_reflection->FieldSize(field);
  } else if (message_reflection->HasField(field)) {
    count = 1;
  }

  const int values_size = VisitFieldType(field->type(), [&](auto traits) {
    using Traits = decltype(traits);
    // Types of constant width are sized without reading their values: three fixed32 elements take
    // 4 * 3 = 12 bytes, plus three tags. For the others each value is fetched and measured, and
    // nested messages are sized on the way.
    if constexpr (Traits::kFixedSize > 0) {
      return Traits::kFixedSize * count;
    } else {
      const auto size_of = [](const auto& value) {
        return Traits::Size(value);
      };
      int size = 0;
      for (int j = 0; j < count; ++j) {
        size += UseValue<Traits>(*message_reflection, field, repeated ? j : -1,
                                 size_of);
      }
      return size;
    }
  });
  // Each value carries its own tag, so the tag size is multiplied by the count; an absent field
  // yields 0.
  return TagSize(field->number(), field->type()) * count + values_size;
}

// Follows the layout of SerializeMessageSetItemWithCachedSizes. With type id 300 and a message of
// 200 bytes the sum is 4 + 2 + 200 + 2 = 208.
int WireFormat::MessageSetItemByteSize(
    const FieldDescriptor* field,
    const Message::Reflection* message_reflection) {
  const int size = message_reflection->GetMessage(field).ByteSize();
  return kMessageSetItemTagsSize +
         io::CodedOutputStream::VarintSize32(
             static_cast<uint32>(field->number())) +
         size + io::CodedOutputStream::VarintSize32(static_cast<uint32>(size));
}

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara
