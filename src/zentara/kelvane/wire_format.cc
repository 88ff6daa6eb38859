#include "zentara/kelvane/wire_format.h"

#include "zentara/kelvane/message.h"

namespace zentara {
namespace kelvane {
namespace internal {

namespace {

// Every tag of a message-set item fits in one byte.
const uint32 kMessageSetItemStartTag = 11;  // field 1, start group
const uint32 kMessageSetTypeIdTag = 16;     // field 2, varint
const uint32 kMessageSetMessageTag = 26;    // field 3, length-delimited
const uint32 kMessageSetItemEndTag = 12;    // field 1, end group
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
  uint32 length;
  if (!input->ReadVarint32(&length)) return false;
  if (length > 0x7FFFFFFFu) return false;
  const int declared = static_cast<int>(length);
  // A pushed limit never reaches past an enclosing one, so a length that
  // overstates the data would otherwise be cut silently to what is left.
  const int room = input->BytesUntilLimit();
  if (room >= 0 && declared > room) return false;
  if (!input->IncrementRecursionDepth()) return false;
  const int old_limit = input->PushLimit(declared);
  if (!value->MergePartialFromCodedStream(input)) return false;
  // The parse must have stopped at the limit itself: not at an end-group tag,
  // and not at an end of input that came before the declared length.
  if (!input->ConsumedEntireMessage() || input->BytesUntilLimit() != 0) {
    return false;
  }
  input->PopLimit(old_limit);
  input->DecrementRecursionDepth();
  return true;
}

bool WireFormat::ReadGroup(int field_number, io::CodedInputStream* input,
                           Message* value) {
  if (!input->IncrementRecursionDepth()) return false;
  if (!value->MergePartialFromCodedStream(input)) return false;
  input->DecrementRecursionDepth();
  return input->LastTagWas(MakeTag(field_number, WIRE_END_GROUP));
}

bool WireFormat::WriteMessage(int field_number, const Message& value,
                              io::CodedOutputStream* output) {
  return WriteTag(field_number, WIRE_LENGTH_DELIMITED, output) &&
         output->WriteVarint32(static_cast<uint32>(value.GetCachedSize())) &&
         value.SerializeWithCachedSizes(output);
}

bool WireFormat::WriteGroup(int field_number, const Message& value,
                            io::CodedOutputStream* output) {
  return WriteTag(field_number, WIRE_START_GROUP, output) &&
         value.SerializeWithCachedSizes(output) &&
         WriteTag(field_number, WIRE_END_GROUP, output);
}

int WireFormat::MessageSize(const Message& value) {
  const int size = value.ByteSize();
  return io::CodedOutputStream::VarintSize32(static_cast<uint32>(size)) + size;
}

int WireFormat::GroupSize(const Message& value) { return value.ByteSize(); }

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
      if (!input->IncrementRecursionDepth()) return false;
      if (!SkipMessage(input, field == nullptr ? nullptr : field->add_group())) {
        return false;
      }
      input->DecrementRecursionDepth();
      return input->LastTagWas(MakeTag(number, WIRE_END_GROUP));
    }
    case WIRE_END_GROUP:
    default:
      return false;
  }
}

bool WireFormat::SkipMessage(io::CodedInputStream* input,
                             UnknownFieldSet* unknown_fields) {
  while (true) {
    const uint32 tag = input->ReadTag();
    if (tag == 0 || GetTagWireType(tag) == WIRE_END_GROUP) return true;
    if (!SkipField(input, tag, unknown_fields)) return false;
  }
}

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
      size += io::CodedOutputStream::VarintSize32(MakeTag(number, WIRE_FIXED32));
      size += kFixed32Size;
    }
    for (int j = 0; j < field.fixed64_size(); ++j) {
      size += io::CodedOutputStream::VarintSize32(MakeTag(number, WIRE_FIXED64));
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
      size += io::CodedOutputStream::VarintSize32(
          MakeTag(number, WIRE_END_GROUP));
    }
  }
  return size;
}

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

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara
