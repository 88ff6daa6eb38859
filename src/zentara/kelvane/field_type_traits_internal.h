// Compile-time facts about the eighteen field types of the wire format.
//
// FieldTypeTraits<FieldDescriptor::TYPE_X> names, for one field type, its
// C++ type (and through it the CppTypeTraits of cpp_type_traits_internal.h),
// the type the WireFormat reader, writer and sizer of the field type take,
// and those three functions. Code that encodes, decodes or sizes a value of
// any field type is written once as a template over the traits, and
// VisitFieldType() picks the traits of a field's run-time type: the one
// switch over FieldDescriptor::Type that such code needs.
//
// Library-internal: included only by the library's .cc files.

#ifndef ZENTARA_KELVANE_FIELD_TYPE_TRAITS_INTERNAL_H_
#define ZENTARA_KELVANE_FIELD_TYPE_TRAITS_INTERNAL_H_

#include <string>

#include "zentara/kelvane/cpp_type_traits_internal.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/stubs/common.h"
#include "zentara/kelvane/wire_format.h"

namespace zentara {
namespace kelvane {
namespace internal {

// The members every specialization shares:
//
//   kType       the FieldDescriptor::Type it describes.
//   CppTraits   CppTypeTraits of the field type's C++ type.
//   Type        the value type of the WireFormat functions: the C++ value
//               for numbers and bools, int for enums (the value's number),
//               std::string for strings and bytes, Message otherwise.
//   kFixedSize  the size of every value without its tag for the fixed-width
//               types (and bool), 0 for the others.
template <FieldDescriptor::Type kFieldType, FieldDescriptor::CppType kCppType,
          typename ValueType, int kValueSize>
struct FieldTypeTraitsBase {
  // Static constants and typedefs carry all the facts, so a traits object is empty and can be
  // passed by value just to name its type: a generic visitor gets the constants back from
  // decltype(traits) at compile time.
  static constexpr FieldDescriptor::Type kType = kFieldType;
  // Field types with the same C++ type share this: TYPE_INT32, TYPE_SINT32 and TYPE_SFIXED32 have
  // one CppTraits. Code that must tell their encodings apart has to go by kType or the functions.
  typedef CppTypeTraits<kCppType> CppTraits;
  // For the two message types this is the polymorphic base class Message, handled by pointer or
  // reference, so generic code must branch before it declares a variable of this type, as the
  // round-trip test does with if constexpr.
  typedef ValueType Type;
  // 0 marks a size that depends on the value, so test for it before using the constant as a size;
  // it does not mean that the values take no bytes.
  static constexpr int kFixedSize = kValueSize;
};

// Each specialization adds WireFormat's functions for its type, with their
// contracts (wire_format.h):
//
//   Read(input, value)            reads a value whose tag was read; for
//                                 TYPE_GROUP Read(input, number, value)
//                                 also checks the end tag of `number`.
//   Write(number, value, output)  writes tag and value.
//   Size(value)                   the value's size without its tag, which
//                                 for sub-messages calls ByteSize() and so
//                                 caches their sizes for Write.
template <FieldDescriptor::Type kType>
struct FieldTypeTraits;

// The size comes from WireFormat's constant and not from sizeof, which ties Size to the encoding
// that Write produces and not to the host's types.
template <>
struct FieldTypeTraits<FieldDescriptor::TYPE_DOUBLE>
    : FieldTypeTraitsBase<FieldDescriptor::TYPE_DOUBLE,
                          FieldDescriptor::CPPTYPE_DOUBLE, double,
                          WireFormat::kDoubleSize> {
  static bool Read(io::CodedInputStream* input, double* value) {
    // The bool is WireFormat's own success result, passed on unchanged here and in the other
    // specializations; a caller has to test it before it uses *value.
    return WireFormat::ReadDouble(input, value);
  }
  static bool Write(int number, double value, io::CodedOutputStream* output) {
    // Write takes a field number and not a finished tag, because the tag's wire type already
    // follows from the field type this specialization stands for.
    return WireFormat::WriteDouble(number, value, output);
  }
  // The argument has no name since the size does not depend on it, but it stays in the signature
  // so that generic code can call Size(value) for every field type. kFixedSize needs no
  // qualification: the specialization is full, so its base depends on no template parameter.
  static int Size(double) { return kFixedSize; }
};

// Float has its own value type, size constant and functions, so a value is neither widened to
// double nor narrowed from it on its way through the traits.
template <>
struct FieldTypeTraits<FieldDescriptor::TYPE_FLOAT>
    : FieldTypeTraitsBase<FieldDescriptor::TYPE_FLOAT,
                          FieldDescriptor::CPPTYPE_FLOAT, float,
                          WireFormat::kFloatSize> {
  static bool Read(io::CodedInputStream* input, float* value) {
    return WireFormat::ReadFloat(input, value);
  }
  static bool Write(int number, float value, io::CodedOutputStream* output) {
    return WireFormat::WriteFloat(number, value, output);
  }
  static int Size(float) { return kFixedSize; }
};

// TYPE_SINT64 and TYPE_SFIXED64 also hold int64 values, but write other bytes for the same number.
// Picking a function by the C++ type alone would therefore misread fields of the other two types.
template <>
struct FieldTypeTraits<FieldDescriptor::TYPE_INT64>
    : FieldTypeTraitsBase<FieldDescriptor::TYPE_INT64,
                          FieldDescriptor::CPPTYPE_INT64, int64, 0> {
  static bool Read(io::CodedInputStream* input, int64* value) {
    return WireFormat::ReadInt64(input, value);
  }
  static bool Write(int number, int64 value, io::CodedOutputStream* output) {
    return WireFormat::WriteInt64(number, value, output);
  }
  // The size has to be computed for each value because a varint grows with the number it holds,
  // from one byte up to ten for 64 bits.
  static int Size(int64 value) { return WireFormat::Int64Size(value); }
};

// The varint form of a uint64: 300 takes two bytes here, while TYPE_FIXED64 spends its full width
// on any value of the same C++ type.
template <>
struct FieldTypeTraits<FieldDescriptor::TYPE_UINT64>
    : FieldTypeTraitsBase<FieldDescriptor::TYPE_UINT64,
                          FieldDescriptor::CPPTYPE_UINT64, uint64, 0> {
  static bool Read(io::CodedInputStream* input, uint64* value) {
    return WireFormat::ReadUInt64(input, value);
  }
  static bool Write(int number, uint64 value, io::CodedOutputStream* output) {
    return WireFormat::WriteUInt64(number, value, output);
  }
  static int Size(uint64 value) { return WireFormat::UInt64Size(value); }
};

// Negative values are sign-extended to 64 bits before they become varints, so -3 takes ten bytes
// although the C++ type has only 32 bits; 3 takes one.
template <>
struct FieldTypeTraits<FieldDescriptor::TYPE_INT32>
    : FieldTypeTraitsBase<FieldDescriptor::TYPE_INT32,
                          FieldDescriptor::CPPTYPE_INT32, int32, 0> {
  static bool Read(io::CodedInputStream* input, int32* value) {
    return WireFormat::ReadInt32(input, value);
  }
  static bool Write(int number, int32 value, io::CodedOutputStream* output) {
    return WireFormat::WriteInt32(number, value, output);
  }
  static int Size(int32 value) { return WireFormat::Int32Size(value); }
};

// The C++ side is the same as for TYPE_UINT64, so only kType and the functions tell the two apart.
template <>
struct FieldTypeTraits<FieldDescriptor::TYPE_FIXED64>
    : FieldTypeTraitsBase<FieldDescriptor::TYPE_FIXED64,
                          FieldDescriptor::CPPTYPE_UINT64, uint64,
                          WireFormat::kFixed64Size> {
  static bool Read(io::CodedInputStream* input, uint64* value) {
    return WireFormat::ReadFixed64(input, value);
  }
  static bool Write(int number, uint64 value, io::CodedOutputStream* output) {
    return WireFormat::WriteFixed64(number, value, output);
  }
  static int Size(uint64) { return kFixedSize; }
};

// A value goes out at full width even when it is 0, so a run of values can be sized from their
// count without looking at them.
template <>
struct FieldTypeTraits<FieldDescriptor::TYPE_FIXED32>
    : FieldTypeTraitsBase<FieldDescriptor::TYPE_FIXED32,
                          FieldDescriptor::CPPTYPE_UINT32, uint32,
                          WireFormat::kFixed32Size> {
  static bool Read(io::CodedInputStream* input, uint32* value) {
    return WireFormat::ReadFixed32(input, value);
  }
  static bool Write(int number, uint32 value, io::CodedOutputStream* output) {
    return WireFormat::WriteFixed32(number, value, output);
  }
  static int Size(uint32) { return kFixedSize; }
};

// Bool is a varint on the wire and still has a fixed size, since its encoding is 0 or 1 and either
// fits in one byte. A nonzero kFixedSize thus does not imply a fixed-width wire type.
template <>
struct FieldTypeTraits<FieldDescriptor::TYPE_BOOL>
    : FieldTypeTraitsBase<FieldDescriptor::TYPE_BOOL,
                          FieldDescriptor::CPPTYPE_BOOL, bool,
                          WireFormat::kBoolSize> {
  static bool Read(io::CodedInputStream* input, bool* value) {
    return WireFormat::ReadBool(input, value);
  }
  static bool Write(int number, bool value, io::CodedOutputStream* output) {
    return WireFormat::WriteBool(number, value, output);
  }
  static int Size(bool) { return kFixedSize; }
};

// The length is sent ahead of the characters and no terminator is used, so a zero byte inside the
// string survives the round trip; the test's sample value contains one.
template <>
struct FieldTypeTraits<FieldDescriptor::TYPE_STRING>
    : FieldTypeTraitsBase<FieldDescriptor::TYPE_STRING,
                          FieldDescriptor::CPPTYPE_STRING, std::string, 0> {
  static bool Read(io::CodedInputStream* input, std::string* value) {
    return WireFormat::ReadString(input, value);
  }
  static bool Write(int number, const std::string& value,
                    io::CodedOutputStream* output) {
    return WireFormat::WriteString(number, value, output);
  }
  // The size includes the length prefix as well as the characters: the test's six-byte sample
  // takes seven bytes, and an empty string still takes one.
  static int Size(const std::string& value) {
    return WireFormat::StringSize(value);
  }
};

// A group has no length in front; its end is marked by an end tag that carries the same field
// number as the start tag.
template <>
struct FieldTypeTraits<FieldDescriptor::TYPE_GROUP>
    : FieldTypeTraitsBase<FieldDescriptor::TYPE_GROUP,
                          FieldDescriptor::CPPTYPE_MESSAGE, Message, 0> {
  // The extra number means that a generic visitor calling Read(input, value) does not compile for
  // this type and must give groups a branch of their own. ReadGroup takes the number first, hence
  // the changed argument order in the call.
  static bool Read(io::CodedInputStream* input, int number, Message* value) {
    return WireFormat::ReadGroup(number, input, value);
  }
  static bool Write(int number, const Message& value,
                    io::CodedOutputStream* output) {
    return WireFormat::WriteGroup(number, value, output);
  }
  static int Size(const Message& value) { return WireFormat::GroupSize(value); }
};

// The C++ type matches TYPE_GROUP, but here the content follows a length, so the reader knows
// where it ends without an end tag.
template <>
struct FieldTypeTraits<FieldDescriptor::TYPE_MESSAGE>
    : FieldTypeTraitsBase<FieldDescriptor::TYPE_MESSAGE,
                          FieldDescriptor::CPPTYPE_MESSAGE, Message, 0> {
  static bool Read(io::CodedInputStream* input, Message* value) {
    return WireFormat::ReadMessage(input, value);
  }
  static bool Write(int number, const Message& value,
                    io::CodedOutputStream* output) {
    // The length goes out before the content, so Size must have run on this value first. A change
    // to the value between the two calls would leave the written length out of step with the
    // content.
    return WireFormat::WriteMessage(number, value, output);
  }
  static int Size(const Message& value) {
    return WireFormat::MessageSize(value);
  }
};

// The C++ type and wire layout are those of TYPE_STRING; the separate kType keeps the declared
// type visible to visitors and leads each one to its own WireFormat functions.
template <>
struct FieldTypeTraits<FieldDescriptor::TYPE_BYTES>
    : FieldTypeTraitsBase<FieldDescriptor::TYPE_BYTES,
                          FieldDescriptor::CPPTYPE_STRING, std::string, 0> {
  static bool Read(io::CodedInputStream* input, std::string* value) {
    return WireFormat::ReadBytes(input, value);
  }
  static bool Write(int number, const std::string& value,
                    io::CodedOutputStream* output) {
    return WireFormat::WriteBytes(number, value, output);
  }
  static int Size(const std::string& value) {
    return WireFormat::BytesSize(value);
  }
};

// Values up to 127 take one byte and the largest take five, so this beats TYPE_FIXED32 for small
// numbers and loses to it for large ones.
template <>
struct FieldTypeTraits<FieldDescriptor::TYPE_UINT32>
    : FieldTypeTraitsBase<FieldDescriptor::TYPE_UINT32,
                          FieldDescriptor::CPPTYPE_UINT32, uint32, 0> {
  static bool Read(io::CodedInputStream* input, uint32* value) {
    return WireFormat::ReadUInt32(input, value);
  }
  static bool Write(int number, uint32 value, io::CodedOutputStream* output) {
    return WireFormat::WriteUInt32(number, value, output);
  }
  static int Size(uint32 value) { return WireFormat::UInt32Size(value); }
};

// Values travel as bare numbers. Read gets no enum descriptor, so it cannot tell whether the
// number is declared in the field's enum; a caller that cares has to look it up.
template <>
struct FieldTypeTraits<FieldDescriptor::TYPE_ENUM>
    : FieldTypeTraitsBase<FieldDescriptor::TYPE_ENUM,
                          FieldDescriptor::CPPTYPE_ENUM, int, 0> {
  static bool Read(io::CodedInputStream* input, int* value) {
    return WireFormat::ReadEnum(input, value);
  }
  static bool Write(int number, int value, io::CodedOutputStream* output) {
    return WireFormat::WriteEnum(number, value, output);
  }
  static int Size(int value) { return WireFormat::EnumSize(value); }
};

// The sign costs nothing here: -3 and 3 have the same size, unlike in TYPE_INT32.
template <>
struct FieldTypeTraits<FieldDescriptor::TYPE_SFIXED32>
    : FieldTypeTraitsBase<FieldDescriptor::TYPE_SFIXED32,
                          FieldDescriptor::CPPTYPE_INT32, int32,
                          WireFormat::kSFixed32Size> {
  static bool Read(io::CodedInputStream* input, int32* value) {
    return WireFormat::ReadSFixed32(input, value);
  }
  static bool Write(int number, int32 value, io::CodedOutputStream* output) {
    return WireFormat::WriteSFixed32(number, value, output);
  }
  static int Size(int32) { return kFixedSize; }
};

// Shares int64 with TYPE_INT64 and TYPE_SINT64; kFixedSize is nonzero for this one alone of the
// three.
template <>
struct FieldTypeTraits<FieldDescriptor::TYPE_SFIXED64>
    : FieldTypeTraitsBase<FieldDescriptor::TYPE_SFIXED64,
                          FieldDescriptor::CPPTYPE_INT64, int64,
                          WireFormat::kSFixed64Size> {
  static bool Read(io::CodedInputStream* input, int64* value) {
    return WireFormat::ReadSFixed64(input, value);
  }
  static bool Write(int number, int64 value, io::CodedOutputStream* output) {
    return WireFormat::WriteSFixed64(number, value, output);
  }
  static int Size(int64) { return kFixedSize; }
};

// ZigZag encoding maps signed numbers to unsigned ones before the varint is made: 3 becomes 6 and
// -3 becomes 5, so small negative numbers stay at one byte.
template <>
struct FieldTypeTraits<FieldDescriptor::TYPE_SINT32>
    : FieldTypeTraitsBase<FieldDescriptor::TYPE_SINT32,
                          FieldDescriptor::CPPTYPE_INT32, int32, 0> {
  static bool Read(io::CodedInputStream* input, int32* value) {
    return WireFormat::ReadSInt32(input, value);
  }
  static bool Write(int number, int32 value, io::CodedOutputStream* output) {
    return WireFormat::WriteSInt32(number, value, output);
  }
  static int Size(int32 value) { return WireFormat::SInt32Size(value); }
};

// The 64-bit form of the same mapping. Reading such a field with ReadInt64 would return 5 where -3
// was written, which is why both directions must come from one specialization.
template <>
struct FieldTypeTraits<FieldDescriptor::TYPE_SINT64>
    : FieldTypeTraitsBase<FieldDescriptor::TYPE_SINT64,
                          FieldDescriptor::CPPTYPE_INT64, int64, 0> {
  static bool Read(io::CodedInputStream* input, int64* value) {
    return WireFormat::ReadSInt64(input, value);
  }
  static bool Write(int number, int64 value, io::CodedOutputStream* output) {
    return WireFormat::WriteSInt64(number, value, output);
  }
  static int Size(int64 value) { return WireFormat::SInt64Size(value); }
};

// Calls `visitor(FieldTypeTraits<type>())` and returns what it returns;
// every instantiation the visitor is called with must return the same type.
// A value outside the eighteen field types is a fatal check.
template <typename Visitor>
decltype(auto) VisitFieldType(FieldDescriptor::Type type, Visitor&& visitor) {
  // The visitor is instantiated for all eighteen types whatever the run-time value is, so its body
  // must compile for each of them. There is no default label, which lets a compiler that warns
  // about unhandled enumerators point here when a type is added.
  switch (type) {
    case FieldDescriptor::TYPE_DOUBLE:
      // The temporary traits object only selects the instantiation. With decltype(auto) as the
      // return type, a reference returned by the visitor stays a reference.
      return visitor(FieldTypeTraits<FieldDescriptor::TYPE_DOUBLE>());
    case FieldDescriptor::TYPE_FLOAT:
      return visitor(FieldTypeTraits<FieldDescriptor::TYPE_FLOAT>());
    case FieldDescriptor::TYPE_INT64:
      return visitor(FieldTypeTraits<FieldDescriptor::TYPE_INT64>());
    case FieldDescriptor::TYPE_UINT64:
      return visitor(FieldTypeTraits<FieldDescriptor::TYPE_UINT64>());
    case FieldDescriptor::TYPE_INT32:
      return visitor(FieldTypeTraits<FieldDescriptor::TYPE_INT32>());
    case FieldDescriptor::TYPE_FIXED64:
      return visitor(FieldTypeTraits<FieldDescriptor::TYPE_FIXED64>());
    case FieldDescriptor::TYPE_FIXED32:
      return visitor(FieldTypeTraits<FieldDescriptor::TYPE_FIXED32>());
    case FieldDescriptor::TYPE_BOOL:
      return visitor(FieldTypeTraits<FieldDescriptor::TYPE_BOOL>());
    case FieldDescriptor::TYPE_STRING:
      return visitor(FieldTypeTraits<FieldDescriptor::TYPE_STRING>());
    case FieldDescriptor::TYPE_GROUP:
      return visitor(FieldTypeTraits<FieldDescriptor::TYPE_GROUP>());
    case FieldDescriptor::TYPE_MESSAGE:
      return visitor(FieldTypeTraits<FieldDescriptor::TYPE_MESSAGE>());
    case FieldDescriptor::TYPE_BYTES:
      return visitor(FieldTypeTraits<FieldDescriptor::TYPE_BYTES>());
    case FieldDescriptor::TYPE_UINT32:
      return visitor(FieldTypeTraits<FieldDescriptor::TYPE_UINT32>());
    case FieldDescriptor::TYPE_ENUM:
      return visitor(FieldTypeTraits<FieldDescriptor::TYPE_ENUM>());
    case FieldDescriptor::TYPE_SFIXED32:
      return visitor(FieldTypeTraits<FieldDescriptor::TYPE_SFIXED32>());
    case FieldDescriptor::TYPE_SFIXED64:
      return visitor(FieldTypeTraits<FieldDescriptor::TYPE_SFIXED64>());
    case FieldDescriptor::TYPE_SINT32:
      return visitor(FieldTypeTraits<FieldDescriptor::TYPE_SINT32>());
    // This case leaves the switch instead of returning, so that it meets values matching no case
    // at the check below and the function ends in a return statement.
    case FieldDescriptor::TYPE_SINT64:
      break;
  }
  // Separates the two ways to get here: TYPE_SINT64 passes, while a cast value such as 19 matches
  // no case and stops with "no field type has the value 19".
  KELVANE_CHECK(type == FieldDescriptor::TYPE_SINT64)
      << "no field type has the value " << static_cast<int>(type);
  return visitor(FieldTypeTraits<FieldDescriptor::TYPE_SINT64>());
}

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_FIELD_TYPE_TRAITS_INTERNAL_H_
