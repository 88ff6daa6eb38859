// The encoding of fields on the wire.
//
// A message is a sequence of fields, each a tag followed by a value. The tag
// is the varint (field number << 3) | wire type, and the wire type says how
// the value is framed: a varint, 8 or 4 little-endian bytes, a length-prefixed
// run of bytes, or a group of fields closed by an end-group tag of the same
// number. WireFormat gathers, as static functions, the tag arithmetic, the
// mapping from field type to wire type, one reader, writer and size function
// per field type, the codec that reads any wire data into an UnknownFieldSet
// and writes such a set back, and the codec that parses, sizes and writes any
// message through its descriptor and reflection. (This header sits below
// message.h in the layering but includes it: the reflection codec's
// parameters name the nested class Message::Reflection, which cannot be
// forward-declared. message.h itself includes nothing from this layer.)
//
// Readers read only the value (the caller has read the tag); writers write tag
// and value. Both return false as soon as the coded stream fails and leave the
// stream wherever the failure happened.

#ifndef ZENTARA_KELVANE_WIRE_FORMAT_H_
#define ZENTARA_KELVANE_WIRE_FORMAT_H_

#include <cstring>
#include <string>
#include <vector>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/stubs/common.h"
#include "zentara/kelvane/unknown_field_set.h"

namespace zentara {
namespace kelvane {

namespace internal {

class KELVANE_EXPORT WireFormat {
 public:
  // How a value is framed. The underlying type is int so that the unused
  // slot of kWireTypeForFieldType can hold -1.
  enum WireType : int {
    WIRE_VARINT = 0,
    WIRE_FIXED64 = 1,
    WIRE_LENGTH_DELIMITED = 2,
    WIRE_START_GROUP = 3,
    WIRE_END_GROUP = 4,
    WIRE_FIXED32 = 5,
  };

  static constexpr int kTagTypeBits = 3;
  static constexpr uint32 kTagTypeMask = 7;

  // Value sizes of the fixed-width field types, without the tag.
  static constexpr int kFixed32Size = 4;
  static constexpr int kFixed64Size = 8;
  static constexpr int kSFixed32Size = 4;
  static constexpr int kSFixed64Size = 8;
  static constexpr int kFloatSize = 4;
  static constexpr int kDoubleSize = 8;
  static constexpr int kBoolSize = 1;

  // The wire type of each FieldDescriptor::Type; entry 0 is -1 (no type).
  static const WireType kWireTypeForFieldType[FieldDescriptor::MAX_TYPE + 1];

  // Tag arithmetic. Field numbers are not range-checked here.
  static uint32 MakeTag(int field_number, WireType type) {
    return (static_cast<uint32>(field_number) << kTagTypeBits) |
           static_cast<uint32>(type);
  }
  static uint32 MakeTag(const FieldDescriptor* field) {
    return MakeTag(field->number(), WireTypeForFieldType(field->type()));
  }
  static WireType GetTagWireType(uint32 tag) {
    return static_cast<WireType>(tag & kTagTypeMask);
  }
  static int GetTagFieldNumber(uint32 tag) {
    return static_cast<int>(tag >> kTagTypeBits);
  }
  static WireType WireTypeForFieldType(FieldDescriptor::Type type) {
    return kWireTypeForFieldType[type];
  }
  // Bytes taken by the tag of a field; a group counts its start and end tag.
  static int TagSize(int field_number, FieldDescriptor::Type type) {
    const int size = io::CodedOutputStream::VarintSize32(
        static_cast<uint32>(field_number) << kTagTypeBits);
    return type == FieldDescriptor::TYPE_GROUP ? 2 * size : size;
  }

  // Bit-for-bit reinterpretation of floating-point values, and the ZigZag
  // mapping that gives small negative numbers short varints
  // (0, -1, 1, -2, ... become 0, 1, 2, 3, ...).
  static uint32 EncodeFloat(float value) {
    uint32 bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
  }
  static float DecodeFloat(uint32 bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }
  static uint64 EncodeDouble(double value) {
    uint64 bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
  }
  static double DecodeDouble(uint64 bits) {
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }
  static uint32 ZigZagEncode32(int32 n) {
    return (static_cast<uint32>(n) << 1) ^ static_cast<uint32>(n >> 31);
  }
  static int32 ZigZagDecode32(uint32 n) {
    return static_cast<int32>((n >> 1) ^ (0u - (n & 1)));
  }
  static uint64 ZigZagEncode64(int64 n) {
    return (static_cast<uint64>(n) << 1) ^ static_cast<uint64>(n >> 63);
  }
  static int64 ZigZagDecode64(uint64 n) {
    return static_cast<int64>((n >> 1) ^ (uint64{0} - (n & 1)));
  }

  // Readers: one value, whose tag the caller has already read. A 32-bit
  // varint keeps the low 32 bits of a longer encoding. ReadString and
  // ReadBytes replace the content of `value`.
  static bool ReadInt32(io::CodedInputStream* input, int32* value) {
    uint32 temp;
    if (!input->ReadVarint32(&temp)) return false;
    *value = static_cast<int32>(temp);
    return true;
  }
  static bool ReadInt64(io::CodedInputStream* input, int64* value) {
    uint64 temp;
    if (!input->ReadVarint64(&temp)) return false;
    *value = static_cast<int64>(temp);
    return true;
  }
  static bool ReadUInt32(io::CodedInputStream* input, uint32* value) {
    return input->ReadVarint32(value);
  }
  static bool ReadUInt64(io::CodedInputStream* input, uint64* value) {
    return input->ReadVarint64(value);
  }
  static bool ReadSInt32(io::CodedInputStream* input, int32* value) {
    uint32 temp;
    if (!input->ReadVarint32(&temp)) return false;
    *value = ZigZagDecode32(temp);
    return true;
  }
  static bool ReadSInt64(io::CodedInputStream* input, int64* value) {
    uint64 temp;
    if (!input->ReadVarint64(&temp)) return false;
    *value = ZigZagDecode64(temp);
    return true;
  }
  static bool ReadFixed32(io::CodedInputStream* input, uint32* value) {
    return input->ReadLittleEndian32(value);
  }
  static bool ReadFixed64(io::CodedInputStream* input, uint64* value) {
    return input->ReadLittleEndian64(value);
  }
  static bool ReadSFixed32(io::CodedInputStream* input, int32* value) {
    uint32 temp;
    if (!input->ReadLittleEndian32(&temp)) return false;
    *value = static_cast<int32>(temp);
    return true;
  }
  static bool ReadSFixed64(io::CodedInputStream* input, int64* value) {
    uint64 temp;
    if (!input->ReadLittleEndian64(&temp)) return false;
    *value = static_cast<int64>(temp);
    return true;
  }
  static bool ReadFloat(io::CodedInputStream* input, float* value) {
    uint32 temp;
    if (!input->ReadLittleEndian32(&temp)) return false;
    *value = DecodeFloat(temp);
    return true;
  }
  static bool ReadDouble(io::CodedInputStream* input, double* value) {
    uint64 temp;
    if (!input->ReadLittleEndian64(&temp)) return false;
    *value = DecodeDouble(temp);
    return true;
  }
  static bool ReadBool(io::CodedInputStream* input, bool* value) {
    uint32 temp;
    if (!input->ReadVarint32(&temp)) return false;
    *value = temp != 0;
    return true;
  }
  static bool ReadEnum(io::CodedInputStream* input, int* value) {
    uint32 temp;
    if (!input->ReadVarint32(&temp)) return false;
    *value = static_cast<int32>(temp);
    return true;
  }
  // A length of 2^31 or more is negative as an int and fails in the stream.
  static bool ReadString(io::CodedInputStream* input, std::string* value) {
    uint32 length;
    if (!input->ReadVarint32(&length)) return false;
    return input->ReadString(value, static_cast<int>(length));
  }
  static bool ReadBytes(io::CodedInputStream* input, std::string* value) {
    return ReadString(input, value);
  }
  // Merges a length-prefixed message into `value`. Its parse must end exactly
  // at the declared length; a length that runs past the enclosing limit or
  // the end of the input fails. Each message level takes one unit of the
  // stream's recursion budget.
  static bool ReadMessage(io::CodedInputStream* input, Message* value);
  // Merges a group into `value`: the group's fields up to and including the
  // end tag, which must carry `field_number`. Takes one unit of recursion
  // budget. On failure (here and in ReadMessage) limits and recursion depth
  // are left as they were; the caller abandons the parse.
  static bool ReadGroup(int field_number, io::CodedInputStream* input,
                        Message* value);
  // The same framing, with the parse of the sub-message's fields done by
  // `merge(input)` (which returns false on malformed input), for codecs that
  // reach their sub-messages without a virtual call.
  template <typename Merge>
  static bool ReadMessageWith(io::CodedInputStream* input, Merge&& merge) {
    uint32 length;
    if (!input->ReadVarint32(&length)) return false;
    if (length > 0x7FFFFFFFu) return false;
    const int declared = static_cast<int>(length);
    // A pushed limit never reaches past an enclosing one, so a length that
    // overstates the data would otherwise be cut silently to what is left.
    const int room = input->BytesUntilLimit();
    if (room >= 0 && declared > room) return false;
    if (!input->IncrementRecursionDepth()) return false;
    const io::CodedInputStream::Limit old_limit = input->PushLimit(declared);
    if (!merge(input)) return false;
    // The parse must have stopped at the limit itself: not at an end-group
    // tag, and not at an end of input that came before the declared length.
    if (!input->ConsumedEntireMessage() || input->BytesUntilLimit() != 0) {
      return false;
    }
    input->PopLimit(old_limit);
    input->DecrementRecursionDepth();
    return true;
  }
  template <typename Merge>
  static bool ReadGroupWith(int field_number, io::CodedInputStream* input,
                            Merge&& merge) {
    if (!input->IncrementRecursionDepth()) return false;
    if (!merge(input)) return false;
    input->DecrementRecursionDepth();
    return input->LastTagWas(MakeTag(field_number, WIRE_END_GROUP));
  }

  // Writers: the tag for `field_number` with the wire type of the field type,
  // then the value. A negative int32 or enum value takes ten bytes, as the
  // varint of its 64-bit sign extension, so that it reads back as int64 too.
  static bool WriteTag(int field_number, WireType type,
                       io::CodedOutputStream* output) {
    return output->WriteTag(MakeTag(field_number, type));
  }
  static bool WriteInt32(int field_number, int32 value,
                         io::CodedOutputStream* output) {
    return WriteTag(field_number, WIRE_VARINT, output) &&
           output->WriteVarint32SignExtended(value);
  }
  static bool WriteInt64(int field_number, int64 value,
                         io::CodedOutputStream* output) {
    return WriteTag(field_number, WIRE_VARINT, output) &&
           output->WriteVarint64(static_cast<uint64>(value));
  }
  static bool WriteUInt32(int field_number, uint32 value,
                          io::CodedOutputStream* output) {
    return WriteTag(field_number, WIRE_VARINT, output) &&
           output->WriteVarint32(value);
  }
  static bool WriteUInt64(int field_number, uint64 value,
                          io::CodedOutputStream* output) {
    return WriteTag(field_number, WIRE_VARINT, output) &&
           output->WriteVarint64(value);
  }
  static bool WriteSInt32(int field_number, int32 value,
                          io::CodedOutputStream* output) {
    return WriteTag(field_number, WIRE_VARINT, output) &&
           output->WriteVarint32(ZigZagEncode32(value));
  }
  static bool WriteSInt64(int field_number, int64 value,
                          io::CodedOutputStream* output) {
    return WriteTag(field_number, WIRE_VARINT, output) &&
           output->WriteVarint64(ZigZagEncode64(value));
  }
  static bool WriteFixed32(int field_number, uint32 value,
                           io::CodedOutputStream* output) {
    return WriteTag(field_number, WIRE_FIXED32, output) &&
           output->WriteLittleEndian32(value);
  }
  static bool WriteFixed64(int field_number, uint64 value,
                           io::CodedOutputStream* output) {
    return WriteTag(field_number, WIRE_FIXED64, output) &&
           output->WriteLittleEndian64(value);
  }
  static bool WriteSFixed32(int field_number, int32 value,
                            io::CodedOutputStream* output) {
    return WriteTag(field_number, WIRE_FIXED32, output) &&
           output->WriteLittleEndian32(static_cast<uint32>(value));
  }
  static bool WriteSFixed64(int field_number, int64 value,
                            io::CodedOutputStream* output) {
    return WriteTag(field_number, WIRE_FIXED64, output) &&
           output->WriteLittleEndian64(static_cast<uint64>(value));
  }
  static bool WriteFloat(int field_number, float value,
                         io::CodedOutputStream* output) {
    return WriteTag(field_number, WIRE_FIXED32, output) &&
           output->WriteLittleEndian32(EncodeFloat(value));
  }
  static bool WriteDouble(int field_number, double value,
                          io::CodedOutputStream* output) {
    return WriteTag(field_number, WIRE_FIXED64, output) &&
           output->WriteLittleEndian64(EncodeDouble(value));
  }
  static bool WriteBool(int field_number, bool value,
                        io::CodedOutputStream* output) {
    return WriteTag(field_number, WIRE_VARINT, output) &&
           output->WriteVarint32(value ? 1 : 0);
  }
  static bool WriteEnum(int field_number, int value,
                        io::CodedOutputStream* output) {
    return WriteTag(field_number, WIRE_VARINT, output) &&
           output->WriteVarint32SignExtended(value);
  }
  static bool WriteString(int field_number, const std::string& value,
                          io::CodedOutputStream* output) {
    return WriteTag(field_number, WIRE_LENGTH_DELIMITED, output) &&
           output->WriteVarint32(static_cast<uint32>(value.size())) &&
           output->WriteString(value);
  }
  static bool WriteBytes(int field_number, const std::string& value,
                         io::CodedOutputStream* output) {
    return WriteString(field_number, value, output);
  }
  // Sub-messages and groups are written with the sizes that the last
  // ByteSize() cached on `value` (MessageSize and GroupSize call it), which
  // must have run since `value` last changed.
  static bool WriteMessage(int field_number, const Message& value,
                           io::CodedOutputStream* output);
  static bool WriteGroup(int field_number, const Message& value,
                         io::CodedOutputStream* output);
  // The same framing around `write(output)`, which writes the sub-message's
  // fields: `cached_size` bytes for a message.
  template <typename Write>
  static bool WriteMessageWith(int field_number, int cached_size,
                               io::CodedOutputStream* output, Write&& write) {
    return WriteTag(field_number, WIRE_LENGTH_DELIMITED, output) &&
           output->WriteVarint32(static_cast<uint32>(cached_size)) &&
           write(output);
  }
  template <typename Write>
  static bool WriteGroupWith(int field_number, io::CodedOutputStream* output,
                             Write&& write) {
    return WriteTag(field_number, WIRE_START_GROUP, output) && write(output) &&
           WriteTag(field_number, WIRE_END_GROUP, output);
  }

  // Array writers: the same tag and value, stored straight into `target`,
  // which must have room for them (as the cached size of a whole message
  // guarantees); each returns the position after the value. They check
  // nothing and cannot fail. With a constant field number the tag folds to
  // constant stores.
  KELVANE_FAST_INLINE static uint8* WriteTagToArray(int field_number,
                                                    WireType type,
                                                    uint8* target) {
    return io::CodedOutputStream::WriteVarint32ToArray(
        MakeTag(field_number, type), target);
  }
  KELVANE_FAST_INLINE static uint8* WriteInt32ToArray(int field_number,
                                                      int32 value,
                                                      uint8* target) {
    return io::CodedOutputStream::WriteVarint32SignExtendedToArray(
        value, WriteTagToArray(field_number, WIRE_VARINT, target));
  }
  KELVANE_FAST_INLINE static uint8* WriteInt64ToArray(int field_number,
                                                      int64 value,
                                                      uint8* target) {
    return io::CodedOutputStream::WriteVarint64ToArray(
        static_cast<uint64>(value),
        WriteTagToArray(field_number, WIRE_VARINT, target));
  }
  KELVANE_FAST_INLINE static uint8* WriteUInt32ToArray(int field_number,
                                                       uint32 value,
                                                       uint8* target) {
    return io::CodedOutputStream::WriteVarint32ToArray(
        value, WriteTagToArray(field_number, WIRE_VARINT, target));
  }
  KELVANE_FAST_INLINE static uint8* WriteUInt64ToArray(int field_number,
                                                       uint64 value,
                                                       uint8* target) {
    return io::CodedOutputStream::WriteVarint64ToArray(
        value, WriteTagToArray(field_number, WIRE_VARINT, target));
  }
  KELVANE_FAST_INLINE static uint8* WriteSInt32ToArray(int field_number,
                                                       int32 value,
                                                       uint8* target) {
    return io::CodedOutputStream::WriteVarint32ToArray(
        ZigZagEncode32(value),
        WriteTagToArray(field_number, WIRE_VARINT, target));
  }
  KELVANE_FAST_INLINE static uint8* WriteSInt64ToArray(int field_number,
                                                       int64 value,
                                                       uint8* target) {
    return io::CodedOutputStream::WriteVarint64ToArray(
        ZigZagEncode64(value),
        WriteTagToArray(field_number, WIRE_VARINT, target));
  }
  KELVANE_FAST_INLINE static uint8* WriteFixed32ToArray(int field_number,
                                                        uint32 value,
                                                        uint8* target) {
    return io::CodedOutputStream::WriteLittleEndian32ToArray(
        value, WriteTagToArray(field_number, WIRE_FIXED32, target));
  }
  KELVANE_FAST_INLINE static uint8* WriteFixed64ToArray(int field_number,
                                                        uint64 value,
                                                        uint8* target) {
    return io::CodedOutputStream::WriteLittleEndian64ToArray(
        value, WriteTagToArray(field_number, WIRE_FIXED64, target));
  }
  KELVANE_FAST_INLINE static uint8* WriteSFixed32ToArray(int field_number,
                                                         int32 value,
                                                         uint8* target) {
    return WriteFixed32ToArray(field_number, static_cast<uint32>(value),
                               target);
  }
  KELVANE_FAST_INLINE static uint8* WriteSFixed64ToArray(int field_number,
                                                         int64 value,
                                                         uint8* target) {
    return WriteFixed64ToArray(field_number, static_cast<uint64>(value),
                               target);
  }
  KELVANE_FAST_INLINE static uint8* WriteFloatToArray(int field_number,
                                                      float value,
                                                      uint8* target) {
    return WriteFixed32ToArray(field_number, EncodeFloat(value), target);
  }
  KELVANE_FAST_INLINE static uint8* WriteDoubleToArray(int field_number,
                                                       double value,
                                                       uint8* target) {
    return WriteFixed64ToArray(field_number, EncodeDouble(value), target);
  }
  KELVANE_FAST_INLINE static uint8* WriteBoolToArray(int field_number,
                                                     bool value,
                                                     uint8* target) {
    target = WriteTagToArray(field_number, WIRE_VARINT, target);
    *target = value ? 1 : 0;
    return target + 1;
  }
  KELVANE_FAST_INLINE static uint8* WriteEnumToArray(int field_number,
                                                     int value, uint8* target) {
    return WriteInt32ToArray(field_number, value, target);
  }
  KELVANE_FAST_INLINE static uint8* WriteStringToArray(int field_number,
                                                       const std::string& value,
                                                       uint8* target) {
    target = io::CodedOutputStream::WriteVarint32ToArray(
        static_cast<uint32>(value.size()),
        WriteTagToArray(field_number, WIRE_LENGTH_DELIMITED, target));
    return io::CodedOutputStream::WriteRawToArray(value.data(), value.size(),
                                                  target);
  }
  KELVANE_FAST_INLINE static uint8* WriteBytesToArray(int field_number,
                                                      const std::string& value,
                                                      uint8* target) {
    return WriteStringToArray(field_number, value, target);
  }
  // The unknown fields as SerializeUnknownFields writes them, into `target`
  // with room for ComputeUnknownFieldsSize() bytes; out of line, through a
  // coded stream over that room, since few messages carry unknown fields.
  static uint8* SerializeUnknownFieldsToArray(
      const UnknownFieldSet& unknown_fields, uint8* target);
  // For parts of an array writer that only have a stream writer: runs
  // `write(output)`, which returns false when the output refuses a write,
  // over a coded stream on the `room` bytes at `target`, and returns the
  // position after what it wrote. A refused write ends in DieOfChangedSize():
  // the room came from cached sizes, so the message changed since.
  template <typename Write>
  static uint8* WriteToArrayThroughStream(uint8* target, int room,
                                          Write&& write) {
    io::ArrayOutputStream output(target, room);
    {
      io::CodedOutputStream encoder(&output);
      if (!write(&encoder)) DieOfChangedSize();
    }
    return target + static_cast<int>(output.ByteCount());
  }

  // Size of a value without its tag; fixed-width types use the constants.
  static int Int32Size(int32 value) {
    return io::CodedOutputStream::VarintSize32SignExtended(value);
  }
  static int Int64Size(int64 value) {
    return io::CodedOutputStream::VarintSize64(static_cast<uint64>(value));
  }
  static int UInt32Size(uint32 value) {
    return io::CodedOutputStream::VarintSize32(value);
  }
  static int UInt64Size(uint64 value) {
    return io::CodedOutputStream::VarintSize64(value);
  }
  static int SInt32Size(int32 value) {
    return io::CodedOutputStream::VarintSize32(ZigZagEncode32(value));
  }
  static int SInt64Size(int64 value) {
    return io::CodedOutputStream::VarintSize64(ZigZagEncode64(value));
  }
  static int EnumSize(int value) {
    return io::CodedOutputStream::VarintSize32SignExtended(value);
  }
  static int StringSize(const std::string& value) {
    return io::CodedOutputStream::VarintSize32(
               static_cast<uint32>(value.size())) +
           static_cast<int>(value.size());
  }
  static int BytesSize(const std::string& value) { return StringSize(value); }
  // The message's ByteSize() (which caches it), with its length prefix for
  // MessageSize; a group's two tags are counted by TagSize instead.
  static int MessageSize(const Message& value);
  static int GroupSize(const Message& value);

  // Reads the value of a field whose tag was just read and stores it in
  // `unknown_fields` under the tag's number, or only skips it when the set is
  // null. The field is added to the set before its value is read, so it stays
  // there even when the read fails. A group is parsed into a nested set and
  // must be closed by the end tag of its own number; groups nest at most as
  // deep as the stream's recursion budget allows. An end-group tag, and the
  // undefined wire types 6 and 7, fail.
  static bool SkipField(io::CodedInputStream* input, uint32 tag,
                        UnknownFieldSet* unknown_fields);

  // Reads fields into `unknown_fields` (or skips them when it is null) until
  // the end of input, a limit, or an end-group tag, which is consumed: the
  // caller tells which with ConsumedEntireMessage() and LastTagWas(). False
  // when a field could not be read; the values read so far stay in the set.
  static bool SkipMessage(io::CodedInputStream* input,
                          UnknownFieldSet* unknown_fields);

  // Writes the active fields of the set in their order; within a field all
  // varints come first, then fixed32, fixed64, length-delimited values and
  // groups. ComputeUnknownFieldsSize gives the exact number of bytes written.
  static bool SerializeUnknownFields(const UnknownFieldSet& unknown_fields,
                                     io::CodedOutputStream* output);
  static int ComputeUnknownFieldsSize(const UnknownFieldSet& unknown_fields);

  // Writes each length-delimited value of the set as a message-set item keyed
  // by its field number; values of every other kind are left out.
  static bool SerializeUnknownMessageSetItems(
      const UnknownFieldSet& unknown_fields, io::CodedOutputStream* output);
  static int ComputeUnknownMessageSetItemsSize(
      const UnknownFieldSet& unknown_fields);

  // Reflection-driven codec: any message, parsed and written through its
  // descriptor and reflection, for message classes without codec code of
  // their own (dynamic messages, generated classes without specialised code).
  //
  // A message type with the message_set_wire_format option has only
  // message-typed extensions, each a singular one written as an item: a group
  // of field 1 holding the type id (the extension's number) as field 2 and
  // the message as field 3.

  // Reads fields into the message until the end of input, a limit or an
  // end-group tag (the caller tells which with ConsumedEntireMessage() or
  // LastTagWas()). Numbers the type does not know, values with the wrong
  // wire type and unknown enum numbers go to the unknown fields; with a null
  // `descriptor` every field is unknown. False on malformed input, a tag of
  // field number 0 included; what was merged before stays in the message.
  // Required fields are not checked.
  static bool ParseAndMergePartial(const Descriptor* descriptor,
                                   io::CodedInputStream* input,
                                   Message::Reflection* message_reflection);
  // Reads the value of one field whose `tag` was just read and stores it
  // through the reflection: appended to a repeated field, set on a singular
  // one. A null `field`, or a wire type that does not match the field's
  // type, keeps the value as an unknown field.
  static bool ParseAndMergeField(uint32 tag, const FieldDescriptor* field,
                                 Message::Reflection* message_reflection,
                                 io::CodedInputStream* input);
  // One field of ParseAndMergePartial whose `tag` (of a number other than 0)
  // was just read, given `field`, the field of the type with the tag's
  // number or null when the type has none: an extension number is looked up
  // among the reflection's known extensions, and a message-set item is read
  // as one, before ParseAndMergeField.
  static bool ParseAndMergeFieldOrExtension(
      const Descriptor* descriptor, uint32 tag, const FieldDescriptor* field,
      Message::Reflection* message_reflection, io::CodedInputStream* input);

  // Writes the set fields in ascending number, then the unknown fields, using
  // the sizes cached by the ByteSize() that computed `size`. False at the
  // first failed write; a byte count other than `size` is fatal (the message
  // changed after its size was computed).
  static bool SerializeWithCachedSizes(
      const Descriptor* descriptor,
      const Message::Reflection* message_reflection, int size,
      io::CodedOutputStream* output);
  // Writes every value of one field, each with its own tag (no packing).
  static bool SerializeFieldWithCachedSizes(
      const FieldDescriptor* field,
      const Message::Reflection* message_reflection,
      io::CodedOutputStream* output);

  // The exact number of bytes SerializeWithCachedSizes (and
  // SerializeFieldWithCachedSizes) will write. Computing it caches the size
  // of every sub-message.
  static int ByteSize(const Descriptor* descriptor,
                      const Message::Reflection* message_reflection);
  static int FieldByteSize(const FieldDescriptor* field,
                           const Message::Reflection* message_reflection);

  // What ByteSize and SerializeWithCachedSizes do after the fields, for
  // codecs that do the fields themselves: the unknown fields (as message-set
  // items for a message-set type), and for serialization then the fatal
  // check that the output's ByteCount() reached `expected_endpoint`.
  static int UnknownFieldsByteSize(const Descriptor* descriptor,
                                   const UnknownFieldSet& unknown_fields);
  static bool SerializeUnknownFieldsAndCheckEnd(
      const Descriptor* descriptor, const UnknownFieldSet& unknown_fields,
      int expected_endpoint, io::CodedOutputStream* output) {
    if (!unknown_fields.empty() &&
        !SerializeUnknownFieldsOf(descriptor, unknown_fields, output)) {
      return false;
    }
    if (output->ByteCount() != expected_endpoint) DieOfChangedSize();
    return true;
  }

  // The fatal record of a serializer whose message encodes to another size
  // than the one ByteSize() cached, because the message changed after
  // sizing: the report of the end check above, for the direct writers too.
  [[noreturn]] static void DieOfChangedSize();

 private:
  // One message-set item, after its start tag. The message may come before
  // or after the type id; an id the reflection does not know keeps the
  // message as an unknown length-delimited field under that number. A type
  // id of 0 or above FieldDescriptor::kMaxNumber fails the parse.
  static bool ParseAndMergeMessageSetItem(
      io::CodedInputStream* input, Message::Reflection* message_reflection);
  static bool SerializeMessageSetItemWithCachedSizes(
      const FieldDescriptor* field,
      const Message::Reflection* message_reflection,
      io::CodedOutputStream* output);
  static int MessageSetItemByteSize(
      const FieldDescriptor* field,
      const Message::Reflection* message_reflection);
  // The out-of-line part of SerializeUnknownFieldsAndCheckEnd: writing a
  // set that is not empty.
  static bool SerializeUnknownFieldsOf(const Descriptor* descriptor,
                                       const UnknownFieldSet& unknown_fields,
                                       io::CodedOutputStream* output);
};

// Calls `visit(field)` for every field that `reflection->ListFields()` lists,
// in the same ascending number order, and possibly for unset fields among
// them: `visit` must do nothing for a field that is unset (a singular field
// without HasField, a repeated field with FieldSize 0). For a type without
// extension ranges, which is most, no list is built: its fields are walked
// in the number order fixed when the type was built.
template <typename Visit>
void ForEachFieldInNumberOrder(const Descriptor* descriptor,
                               const Message::Reflection& reflection,
                               Visit visit) {
  if (descriptor->extension_range_count() == 0) {
    for (int i = 0; i < descriptor->field_count(); ++i) {
      visit(descriptor->internal_field_in_number_order(i));
    }
    return;
  }
  std::vector<const FieldDescriptor*> fields;
  reflection.ListFields(&fields);
  for (const FieldDescriptor* field : fields) visit(field);
}

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_WIRE_FORMAT_H_
