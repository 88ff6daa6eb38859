/*
 * Builds a schema in memory, has a dynamic message factory make messages for its types at run
 * time, and checks their storage layout, defaults, reflection, merging, wire encoding, extensions
 * and failure cases. The fixture puts Schema() into a pool and a factory on top of that pool;
 * tests take prototypes or new messages from the factory. Put() and Expected() derive the same
 * value from a seed, so Fill() can write a message and ExpectFilled() can check it after a copy or
 * a parse. Expected wire bytes are put together by hand with Varint(), Tag() and
 * LengthDelimited(), independently of the serializer under test.
 */
#include "zentara/kelvane/dynamic_message.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/reflection_test_util.h"
#include "zentara/kelvane/repeated_field.h"
#include "zentara/kelvane/schema_test_util.h"
#include "zentara/kelvane/unknown_field_set.h"

namespace zentara {
namespace kelvane {
namespace {

using reflection_test::Describe;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

typedef FieldDescriptorDrune FD;

// Base-128 encoding, lowest seven bits first, with the high bit set on each byte but the last. For
// 150 the loop emits 0x96 (0x16 plus the high bit), shifts the value to 1 and ends with 0x01. A
// negative number passed in converts to a large uint64 and takes ten bytes.
std::string Varint(uint64 value) {
  std::string bytes;
  while (value >= 0x80) {
    bytes += static_cast<char>((value & 0x7f) | 0x80);
    value >>= 7;
  }
  // Stands outside the loop so that zero still yields one byte.
  bytes += static_cast<char>(value);
  return bytes;
}

// Packs the field number above the three bits of the wire type. Numbers up to 15 fit in one byte
// and those from 16 up to 2047 take two: field 15 with type 2 is 0x7a, field 17 with type 2 is
// 138, or 0x8a 0x01. The truncation cases further down count on these lengths.
std::string Tag(int number, int wire_type) {
  return Varint(static_cast<uint64>(number) << 3 | wire_type);
}

// The length is the payload's size in bytes, so calls can be nested to build sub-messages from the
// inside out.
std::string LengthDelimited(int number, const std::string& payload) {
  return Tag(number, 2) + Varint(payload.size()) + payload;
}

// One field of every type in the message dyn.All, in declaration order:
// singular ones numbered 1 to 18, repeated ones ("r_" + name) 31 to 48.
struct Kind {
  const char* name;
  FD::Type type;
  // Fully qualified with a leading dot for enum, message and group types, empty for the rest.
  const char* type_name;
  // Written as text, the form that set_default_value() takes; null leaves the field without a
  // declared default.
  const char* default_value;
};
// The order is load-bearing. Entry i becomes field numbers i + 1 and 31 + i, and the list of
// expected defaults in AFreshMessageReadsTheDeclaredDefaults runs in parallel to it. i32 has to
// stay first, because Put() and Read() use field(0) of a sub-message as an int32.
const Kind kKinds[] = {
    {"i32", FD::TYPE_INT32, "", "-7"},
    {"i64", FD::TYPE_INT64, "", "-8000000000"},
    {"u32", FD::TYPE_UINT32, "", "9"},
    {"u64", FD::TYPE_UINT64, "", "10000000000"},
    {"si32", FD::TYPE_SINT32, "", "-11"},
    {"si64", FD::TYPE_SINT64, "", nullptr},
    {"fx32", FD::TYPE_FIXED32, "", nullptr},
    {"fx64", FD::TYPE_FIXED64, "", nullptr},
    {"sfx32", FD::TYPE_SFIXED32, "", nullptr},
    {"sfx64", FD::TYPE_SFIXED64, "", nullptr},
    {"f", FD::TYPE_FLOAT, "", "1.5"},
    {"d", FD::TYPE_DOUBLE, "", "2.25"},
    {"b", FD::TYPE_BOOL, "", "true"},
    {"color", FD::TYPE_ENUM, ".dyn.Color", "BLUE"},
    {"s", FD::TYPE_STRING, "", "hello"},
    {"by", FD::TYPE_BYTES, "", nullptr},
    {"child", FD::TYPE_MESSAGE, ".dyn.All", nullptr},
    {"grp", FD::TYPE_GROUP, ".dyn.All.Grp", nullptr},
};
// Also the distance between a singular field and its repeated twin: field(i) pairs with
// field(kKindCount + i).
const int kKindCount = sizeof(kKinds) / sizeof(kKinds[0]);

// The schema of these tests, file "dynamic_test.drune", package "dyn":
//
//   enum Color { RED = 1; GREEN = 2; BLUE = 3; }
//   message All {
//     optional int32 i32 = 1 [default = -7]; ... (kKinds, 1 to 18)
//     optional group Grp = 18 { optional int32 a = 1; }
//     repeated int32 r_i32 = 31; ... (kKinds again, 31 to 48)
//     repeated group RGrp = 48 { optional int32 a = 1; }
//     extensions 100 to 199;
//   }
//   extend All {
//     optional int32 e_i32 = 100 [default = 5];
//     repeated string e_s = 101;
//     optional All e_child = 102;
//   }
//   message Req { required int32 a = 1; required string b = 2;
//                 optional Req sub = 3; repeated Req items = 4; }
//   message Layout { optional bool a = 1; optional int64 b = 2;
//                    repeated int32 c = 3; optional string d = 4; }
//   message Mixed: containers and values whose alignments differ on 32-bit
//                  targets, in the order that would misplace them if packed
//                  without padding.
//   message Wide { optional bool w0 = 1; ... optional bool w32 = 33; }
//   message Empty {}
//   message Ping { optional Pong pong = 1; repeated Pong pongs = 2; }
//   message Pong { optional Ping ping = 1; }
FileDescriptorDrune Schema() {
  FileDescriptorDrune file;
  file.set_name("dynamic_test.drune");
  file.set_package("dyn");

  EnumDescriptorDrune* color = file.add_enum_type();
  color->set_name("Color");
  // Numbers start at 1 while indexes start at 0, so value(0) is RED with number 1. Expected() and
  // Put() pick enum values by index, not by number.
  const char* const color_names[] = {"RED", "GREEN", "BLUE"};
  for (int i = 0; i < 3; ++i) {
    EnumValueDescriptorDrune* value = color->add_value();
    value->set_name(color_names[i]);
    value->set_number(i + 1);
  }

  DescriptorDrune* all = file.add_message_type();
  all->set_name("All");
  for (int i = 0; i < kKindCount; ++i) {
    FieldDescriptorDrune* field =
        AddField(all->add_field(), kKinds[i].name, i + 1, FD::LABEL_OPTIONAL,
                 kKinds[i].type, kKinds[i].type_name);
    // Fields without a default string are left alone, so they fall back to the default of their
    // type, such as 0 or the empty string.
    if (kKinds[i].default_value != nullptr) {
      field->set_default_value(kKinds[i].default_value);
    }
  }
  // A second loop rather than a second AddField() in the first one, so that the 18 singular fields
  // take indexes 0 to 17 and the repeated ones 18 to 35.
  for (int i = 0; i < kKindCount; ++i) {
    std::string type_name = kKinds[i].type_name;
    // A group field goes with a message type of its own, so the repeated group cannot reuse Grp
    // from the table.
    if (kKinds[i].type == FD::TYPE_GROUP) type_name = ".dyn.All.RGrp";
    AddField(all->add_field(), std::string("r_") + kKinds[i].name, 31 + i,
             FD::LABEL_REPEATED, kKinds[i].type, type_name);
  }
  // The two nested types that the group fields name. Their one field is an int32, as Put() needs.
  for (const char* group_name : {"Grp", "RGrp"}) {
    DescriptorDrune* group = all->add_nested_type();
    group->set_name(group_name);
    AddField(group->add_field(), "a", 1, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
  }
  DescriptorDrune_ExtensionRange* range = all->add_extension_range();
  range->set_start(100);
  // The end is exclusive: 200 makes 199 the last number open to extensions.
  range->set_end(200);
  AddField(file.add_extension(), "e_i32", 100, FD::LABEL_OPTIONAL,
           FD::TYPE_INT32)
      ->set_default_value("5");
  AddField(file.add_extension(), "e_s", 101, FD::LABEL_REPEATED,
           FD::TYPE_STRING);
  AddField(file.add_extension(), "e_child", 102, FD::LABEL_OPTIONAL,
           FD::TYPE_MESSAGE, ".dyn.All");
  // Sets the extended type for the extensions added so far, so a new one has to be added above
  // this loop.
  for (int i = 0; i < file.extension_size(); ++i) {
    file.mutable_extension(i)->set_extendee(".dyn.All");
  }

  DescriptorDrune* req = file.add_message_type();
  req->set_name("Req");
  AddField(req->add_field(), "a", 1, FD::LABEL_REQUIRED, FD::TYPE_INT32);
  AddField(req->add_field(), "b", 2, FD::LABEL_REQUIRED, FD::TYPE_STRING);
  // Req refers to itself both singly and in a list, which lets the initialization test build
  // missing fields at several paths.
  AddField(req->add_field(), "sub", 3, FD::LABEL_OPTIONAL, FD::TYPE_MESSAGE,
           ".dyn.Req");
  AddField(req->add_field(), "items", 4, FD::LABEL_REPEATED, FD::TYPE_MESSAGE,
           ".dyn.Req");

  DescriptorDrune* layout = file.add_message_type();
  layout->set_name("Layout");
  // Declared with the small bool ahead of the int64, so that storage order and field number order
  // differ.
  AddField(layout->add_field(), "a", 1, FD::LABEL_OPTIONAL, FD::TYPE_BOOL);
  AddField(layout->add_field(), "b", 2, FD::LABEL_OPTIONAL, FD::TYPE_INT64);
  AddField(layout->add_field(), "c", 3, FD::LABEL_REPEATED, FD::TYPE_INT32);
  AddField(layout->add_field(), "d", 4, FD::LABEL_OPTIONAL, FD::TYPE_STRING);

  DescriptorDrune* mixed = file.add_message_type();
  mixed->set_name("Mixed");
  AddField(mixed->add_field(), "rb", 1, FD::LABEL_REPEATED, FD::TYPE_BOOL);
  AddField(mixed->add_field(), "ri64", 2, FD::LABEL_REPEATED, FD::TYPE_INT64);
  AddField(mixed->add_field(), "rs", 3, FD::LABEL_REPEATED, FD::TYPE_STRING);
  AddField(mixed->add_field(), "rd", 4, FD::LABEL_REPEATED, FD::TYPE_DOUBLE);
  AddField(mixed->add_field(), "rb2", 5, FD::LABEL_REPEATED, FD::TYPE_BOOL);
  AddField(mixed->add_field(), "d", 6, FD::LABEL_OPTIONAL, FD::TYPE_DOUBLE);
  AddField(mixed->add_field(), "x", 7, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
  AddField(mixed->add_field(), "u64", 8, FD::LABEL_OPTIONAL, FD::TYPE_UINT64);
  AddField(mixed->add_field(), "b", 9, FD::LABEL_OPTIONAL, FD::TYPE_BOOL);

  DescriptorDrune* wide = file.add_message_type();
  wide->set_name("Wide");
  // Runs to 32 inclusive, which makes 33 fields: one more than a single 32-bit word of presence
  // bits can cover.
  for (int i = 0; i <= 32; ++i) {
    AddField(wide->add_field(), "w" + std::to_string(i), i + 1,
             FD::LABEL_OPTIONAL, FD::TYPE_BOOL);
  }

  file.add_message_type()->set_name("Empty");

  DescriptorDrune* ping = file.add_message_type();
  ping->set_name("Ping");
  // Names Pong before that type has been added. Type names are plain text here and are resolved
  // when the pool builds the whole file.
  AddField(ping->add_field(), "pong", 1, FD::LABEL_OPTIONAL, FD::TYPE_MESSAGE,
           ".dyn.Pong");
  AddField(ping->add_field(), "pongs", 2, FD::LABEL_REPEATED, FD::TYPE_MESSAGE,
           ".dyn.Pong");
  DescriptorDrune* pong = file.add_message_type();
  pong->set_name("Pong");
  AddField(pong->add_field(), "ping", 1, FD::LABEL_OPTIONAL, FD::TYPE_MESSAGE,
           ".dyn.Ping");
  return file;
}

// A value made from `seed` for a field's type, as the text Read() gives for
// it; Put() stores that same value.
std::string Expected(const FieldDescriptor* field, int seed) {
  // The values lie where a mix-up of types would change the text. With seed 3 an int64 is
  // -3298534883328, which cut to 32 bits would be 0, and a uint32 is 2147483651, which read as
  // signed would be negative. Put() repeats these formulas, so a change to one needs the same
  // change in the other.
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return std::to_string(-seed);
    case FieldDescriptor::CPPTYPE_INT64:
      return std::to_string(-(int64{seed} << 40));
    case FieldDescriptor::CPPTYPE_UINT32:
      return std::to_string(0x80000000u + static_cast<uint32>(seed));
    case FieldDescriptor::CPPTYPE_UINT64:
      return std::to_string((uint64{1} << 63) + static_cast<uint64>(seed));
    case FieldDescriptor::CPPTYPE_FLOAT:
      // Halves, like the eighths used for double, are exact in binary for small seeds, so
      // comparing the printed text is reliable. Seed 3 gives "3.500000".
      return std::to_string(seed + 0.5f);
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return std::to_string(seed + 0.125);
    case FieldDescriptor::CPPTYPE_BOOL:
      return seed % 2 == 0 ? "true" : "false";
    case FieldDescriptor::CPPTYPE_ENUM:
      // An index into the three colors, so seed 4 gives GREEN. Seeds must not be negative, as the
      // remainder would be too.
      return field->enum_type()->value(seed % 3)->name();
    case FieldDescriptor::CPPTYPE_STRING:
      return "str" + std::to_string(seed);
    case FieldDescriptor::CPPTYPE_MESSAGE:
      // Matches Read(), which wraps the first field of the sub-message in braces; seed 3 gives
      // "{-3}".
      return "{" + std::to_string(-seed) + "}";
  }
  return "";
}

// Sets a singular field to the value of `seed`, or appends it to a repeated
// one. A sub-message gets the value in its first field (an int32).
void Put(Message* message, const FieldDescriptor* field, int seed) {
  Message::Reflection* reflection = message->GetReflection();
  // The field's label decides between adding and setting. Calling this twice on a repeated field
  // therefore leaves two elements, while a singular field keeps the last value.
  const bool repeated = field->is_repeated();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      repeated ? reflection->AddInt32(field, -seed)
               : reflection->SetInt32(field, -seed);
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      repeated ? reflection->AddInt64(field, -(int64{seed} << 40))
               : reflection->SetInt64(field, -(int64{seed} << 40));
      break;
    case FieldDescriptor::CPPTYPE_UINT32: {
      const uint32 value = 0x80000000u + static_cast<uint32>(seed);
      repeated ? reflection->AddUInt32(field, value)
               : reflection->SetUInt32(field, value);
      break;
    }
    case FieldDescriptor::CPPTYPE_UINT64: {
      const uint64 value = (uint64{1} << 63) + static_cast<uint64>(seed);
      repeated ? reflection->AddUInt64(field, value)
               : reflection->SetUInt64(field, value);
      break;
    }
    case FieldDescriptor::CPPTYPE_FLOAT:
      repeated ? reflection->AddFloat(field, seed + 0.5f)
               : reflection->SetFloat(field, seed + 0.5f);
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      repeated ? reflection->AddDouble(field, seed + 0.125)
               : reflection->SetDouble(field, seed + 0.125);
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      repeated ? reflection->AddBool(field, seed % 2 == 0)
               : reflection->SetBool(field, seed % 2 == 0);
      break;
    case FieldDescriptor::CPPTYPE_ENUM: {
      const EnumValueDescriptor* value = field->enum_type()->value(seed % 3);
      repeated ? reflection->AddEnum(field, value)
               : reflection->SetEnum(field, value);
      break;
    }
    case FieldDescriptor::CPPTYPE_STRING: {
      const std::string value = "str" + std::to_string(seed);
      repeated ? reflection->AddString(field, value)
               : reflection->SetString(field, value);
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      // Both calls hand back a message that stays part of its parent, so writing to it changes the
      // parent and nothing has to be freed here.
      Message* sub = repeated ? reflection->AddMessage(field)
                              : reflection->MutableMessage(field);
      // Needs a sub-message type whose first field is an int32. That holds for All, its two groups
      // and Req, but not for Ping and Pong.
      sub->GetReflection()->SetInt32(sub->GetDescriptor()->field(0), -seed);
      break;
    }
  }
}

// The value of a singular field (index -1) or of one element, as text.
std::string Read(const Message& message, const FieldDescriptor* field,
                 int index) {
  const Message::Reflection& reflection = *message.GetReflection();
  // Decided by the index and not by the field's label, so the caller must pass -1 for a singular
  // field and a valid element index for a repeated one.
  const bool repeated = index >= 0;
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return std::to_string(repeated ? reflection.GetRepeatedInt32(field, index)
                                     : reflection.GetInt32(field));
    case FieldDescriptor::CPPTYPE_INT64:
      return std::to_string(repeated ? reflection.GetRepeatedInt64(field, index)
                                     : reflection.GetInt64(field));
    case FieldDescriptor::CPPTYPE_UINT32:
      return std::to_string(repeated
                                ? reflection.GetRepeatedUInt32(field, index)
                                : reflection.GetUInt32(field));
    case FieldDescriptor::CPPTYPE_UINT64:
      return std::to_string(repeated
                                ? reflection.GetRepeatedUInt64(field, index)
                                : reflection.GetUInt64(field));
    case FieldDescriptor::CPPTYPE_FLOAT:
      return std::to_string(repeated ? reflection.GetRepeatedFloat(field, index)
                                     : reflection.GetFloat(field));
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return std::to_string(repeated
                                ? reflection.GetRepeatedDouble(field, index)
                                : reflection.GetDouble(field));
    case FieldDescriptor::CPPTYPE_BOOL:
      return (repeated ? reflection.GetRepeatedBool(field, index)
                       : reflection.GetBool(field))
                 ? "true"
                 : "false";
    case FieldDescriptor::CPPTYPE_ENUM:
      // Reads the value's name, which is what Expected() returns, rather than its number.
      return (repeated ? reflection.GetRepeatedEnum(field, index)
                       : reflection.GetEnum(field))
          ->name();
    case FieldDescriptor::CPPTYPE_STRING:
      return repeated ? reflection.GetRepeatedString(field, index)
                      : reflection.GetString(field);
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      const Message& sub = repeated
                               ? reflection.GetRepeatedMessage(field, index)
                               : reflection.GetMessage(field);
      // Recurses one level when the first field is an int32. An unset sub-message is read through
      // its prototype, so for an unset child this gives "{-7}", the default of i32. Do not use it
      // on Ping or Pong: their first fields lead to each other and the recursion would not end.
      return "{" + Read(sub, sub.GetDescriptor()->field(0), -1) + "}";
    }
  }
  return "";
}

// Fills every field: singular field i with seed + i, repeated field i with
// the two elements seed + i and seed + i + 100.
void Fill(Message* message, int seed) {
  // Works on the declared fields, so extensions have to be set separately. With seed 1 on All, i32
  // at index 0 gets -1, and r_i32 at index 18 gets -19 and -119. Sub-messages receive one value
  // from Put() and are not filled in turn, which keeps a type that contains itself finite. The
  // message should be empty beforehand, as repeated fields would otherwise end up with more than
  // two elements.
  const Descriptor* type = message->GetDescriptor();
  for (int i = 0; i < type->field_count(); ++i) {
    Put(message, type->field(i), seed + i);
    if (type->field(i)->is_repeated()) {
      Put(message, type->field(i), seed + i + 100);
    }
  }
}

// Counterpart of Fill() with the same seed. It also demands exactly two elements in each repeated
// field, so a parse or copy that appended to old contents would fail here.
void ExpectFilled(const Message& message, int seed) {
  const Descriptor* type = message.GetDescriptor();
  const Message::Reflection& reflection = *message.GetReflection();
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    SCOPED_TRACE(field->name());
    if (field->is_repeated()) {
      // An ASSERT, since the reads below index elements 0 and 1. It leaves this function only; the
      // calling test goes on.
      ASSERT_EQ(reflection.FieldSize(field), 2);
      EXPECT_EQ(Read(message, field, 0), Expected(field, seed + i));
      EXPECT_EQ(Read(message, field, 1), Expected(field, seed + i + 100));
    } else {
      EXPECT_TRUE(reflection.HasField(field));
      EXPECT_EQ(Read(message, field, -1), Expected(field, seed + i));
    }
  }
}

// Gives each test its own pool, factory and freshly built schema, so prototypes made in one test
// cannot affect another.
class DynamicMessageTest : public ::testing::Test {
 protected:
  DynamicMessageTest() : factory_(&pool_) {
    // BuildFile() gives null when the schema is rejected. The check is an EXPECT because the
    // ASSERT macros return from the function and cannot be used in a constructor.
    file_ = pool_.BuildFile(Schema());
    EXPECT_NE(file_, nullptr);
  }

  // Takes the name without its package. An unknown name is recorded as a failure and null is still
  // returned, so a caller that dereferences the result needs a name from Schema().
  const Descriptor* Type(const std::string& name) const {
    const Descriptor* type = pool_.FindMessageTypeByName("dyn." + name);
    EXPECT_NE(type, nullptr) << name;
    return type;
  }

  // The cast opens up block_size(), field_offset() and is_prototype(), which Message does not
  // offer. It relies on the factory making DynamicMessage objects. Callers get a reference to the
  // factory's object and must not delete it.
  const DynamicMessage& Prototype(const std::string& name) {
    return *static_cast<const DynamicMessage*>(
        factory_.GetPrototype(Type(name)));
  }

  // The caller owns the result. In the tests these pointers are locals, so the messages are gone
  // before the fixture's factory and pool are destroyed.
  std::unique_ptr<Message> New(const std::string& name) {
    return std::unique_ptr<Message>(Prototype(name).New());
  }

  // Field descriptors belong to the type, not to one message, so a descriptor looked up on a
  // prototype works for other messages of that type from the same pool.
  static const FieldDescriptor* Field(const Message& message,
                                      const std::string& name) {
    const FieldDescriptor* field =
        message.GetDescriptor()->FindFieldByName(name);
    EXPECT_NE(field, nullptr) << name;
    return field;
  }

  const FieldDescriptor* Extension(const std::string& name) const {
    const FieldDescriptor* field = pool_.FindExtensionByName("dyn." + name);
    EXPECT_NE(field, nullptr) << name;
    return field;
  }

  // Besides returning the bytes, checks that the size cached while serializing equals the number
  // of bytes written. A message that lacks required fields still passes, which
  // RequiredFieldsAreCheckedAtEveryDepth makes use of.
  static std::string Serialize(const Message& message) {
    std::string bytes;
    EXPECT_TRUE(message.SerializeToString(&bytes));
    EXPECT_EQ(static_cast<int>(bytes.size()), message.GetCachedSize());
    return bytes;
  }

  // Declared ahead of factory_ on purpose: the factory is constructed with the pool's address, and
  // members are destroyed in reverse order, so the pool outlives the prototypes that refer to its
  // descriptors.
  DescriptorPool pool_;
  const FileDescriptor* file_;
  DynamicMessageFactory factory_;
};

TEST_F(DynamicMessageTest, OnePrototypePerTypeAndFactory) {
  const Message* prototype = factory_.GetPrototype(Type("All"));
  ASSERT_NE(prototype, nullptr);
  // The same pointer has to come back, not just an equal message; other tests compare the address
  // of an unset sub-message with the prototype.
  EXPECT_EQ(factory_.GetPrototype(Type("All")), prototype);
  EXPECT_EQ(prototype->GetDescriptor(), Type("All"));
  EXPECT_TRUE(static_cast<const DynamicMessage*>(prototype)->is_prototype());
  EXPECT_NE(factory_.GetPrototype(Type("Req")), prototype);

  // A second factory over the same pool shares the descriptors but makes its own prototypes.
  DynamicMessageFactory other(&pool_);
  EXPECT_NE(other.GetPrototype(Type("All")), prototype);
}

TEST_F(DynamicMessageTest, NewOnAnyMessageOfTheTypeGivesAnEmptyOne) {
  std::unique_ptr<Message> first = New("All");
  EXPECT_FALSE(static_cast<DynamicMessage*>(first.get())->is_prototype());
  Fill(first.get(), 1);
  // New() on a filled message takes over its type and none of its contents.
  std::unique_ptr<Message> second(first->New());
  EXPECT_EQ(second->GetDescriptor(), Type("All"));
  EXPECT_EQ(Describe(*second), "");
  EXPECT_EQ(Serialize(*second), "");
  // Filling the second with another seed and then checking both shows that the two messages share
  // no storage.
  Fill(second.get(), 2);
  ExpectFilled(*second, 2);
  ExpectFilled(*first, 1);
}

// The storage shape that the reflection expects at a field's offset.
struct Shape {
  // Both in bytes.
  int size;
  int alignment;
};

template <typename Type>
Shape ShapeOf() {
  return Shape{static_cast<int>(sizeof(Type)), static_cast<int>(alignof(Type))};
}

// Has to mirror the types that the reflection uses to access a field. Enums are held as int32
// numbers, strings and messages as pointers. For a repeated field just the container object
// counts, as its elements are not stored inline by this measure.
Shape StorageShape(const FieldDescriptor* field) {
  const bool repeated = field->is_repeated();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
    case FieldDescriptor::CPPTYPE_ENUM:
      return repeated ? ShapeOf<RepeatedField<int32>>() : ShapeOf<int32>();
    case FieldDescriptor::CPPTYPE_INT64:
      return repeated ? ShapeOf<RepeatedField<int64>>() : ShapeOf<int64>();
    case FieldDescriptor::CPPTYPE_UINT32:
      return repeated ? ShapeOf<RepeatedField<uint32>>() : ShapeOf<uint32>();
    case FieldDescriptor::CPPTYPE_UINT64:
      return repeated ? ShapeOf<RepeatedField<uint64>>() : ShapeOf<uint64>();
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return repeated ? ShapeOf<RepeatedField<double>>() : ShapeOf<double>();
    case FieldDescriptor::CPPTYPE_FLOAT:
      return repeated ? ShapeOf<RepeatedField<float>>() : ShapeOf<float>();
    case FieldDescriptor::CPPTYPE_BOOL:
      return repeated ? ShapeOf<RepeatedField<bool>>() : ShapeOf<bool>();
    case FieldDescriptor::CPPTYPE_STRING:
      return repeated ? ShapeOf<RepeatedPtrField<std::string>>()
                      : ShapeOf<std::string*>();
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return repeated ? ShapeOf<RepeatedPtrField<Message>>()
                      : ShapeOf<Message*>();
  }
  // Alignment 1 rather than 0, because the test takes offsets modulo the alignment.
  return Shape{0, 1};
}

TEST_F(DynamicMessageTest, EveryFieldIsAlignedAndNoneOverlap) {
  for (const char* name :
       {"All", "Req", "Layout", "Mixed", "Wide", "Empty", "Ping"}) {
    SCOPED_TRACE(name);
    const DynamicMessage& prototype = Prototype(name);
    const Descriptor* type = prototype.GetDescriptor();
    // One 4-byte word for each 32 fields, rounded up, taken from the end of the block. All has 36
    // fields, so its two words start 8 bytes before the end; Empty has none and gets no word.
    const int has_bits_start =
        prototype.block_size() - 4 * ((type->field_count() + 31) / 32);
    EXPECT_EQ(prototype.block_size() % 8, 0);

    // Collected first and compared after sorting, because storage order is not declaration order.
    std::vector<std::pair<int, int>> extents;  // [start, end) per field
    for (int i = 0; i < type->field_count(); ++i) {
      const FieldDescriptor* field = type->field(i);
      const Shape shape = StorageShape(field);
      const int offset = prototype.field_offset(field);
      EXPECT_EQ(offset % shape.alignment, 0) << field->name();
      EXPECT_LE(offset + shape.size, has_bits_start) << field->name();
      extents.emplace_back(offset, offset + shape.size);
    }
    std::sort(extents.begin(), extents.end());
    // After sorting by start it is enough to compare neighbors. Equal values are fine: one field
    // may begin right where the previous one ends.
    for (size_t i = 1; i < extents.size(); ++i) {
      EXPECT_LE(extents[i - 1].second, extents[i].first);
    }
    // The has-bits close the block; only the rounding to 8 lies between
    // them and the last field.
    const int used = extents.empty() ? 0 : extents.back().second;
    // Adds the size of the has-bits to the end of the last field and rounds up to 8. For Wide that
    // is 33 + 8 = 41, rounded to 48. A block with needless padding fails as surely as one that is
    // too small.
    EXPECT_EQ(prototype.block_size(),
              (used + prototype.block_size() - has_bits_start + 7) / 8 * 8);
  }
}

TEST_F(DynamicMessageTest, RepeatedFieldsComeFirstThenValuesByDescendingSize) {
  const DynamicMessage& prototype = Prototype("Layout");
  const Descriptor* type = prototype.GetDescriptor();
  const int a = prototype.field_offset(type->FindFieldByName("a"));
  const int b = prototype.field_offset(type->FindFieldByName("b"));
  const int c = prototype.field_offset(type->FindFieldByName("c"));
  const int d = prototype.field_offset(type->FindFieldByName("d"));
  // c is the one repeated field of Layout, so it opens the block even though its number is 3.
  EXPECT_EQ(c, 0);
  const int container = static_cast<int>(sizeof(RepeatedField<int32>));
  const int int64_alignment = static_cast<int>(alignof(int64));
  // The container's end rounded up to the alignment of int64: a 12-byte container with alignment 8
  // would put b at 16. Computed from sizeof and alignof so that it holds on 32-bit targets too.
  EXPECT_EQ(
      b, (container + int64_alignment - 1) / int64_alignment * int64_alignment);
  // No padding is expected from here on, since sizes go down: the 8-byte value, then the string
  // pointer, then the bool.
  EXPECT_EQ(d, b + 8);
  EXPECT_EQ(a, d + static_cast<int>(sizeof(std::string*)));
  // One byte for a and one 4-byte word of has-bits, rounded up to 8. If a were at 40, the 45 bytes
  // would round to 48.
  EXPECT_EQ(prototype.block_size(), (a + 1 + 4 + 7) / 8 * 8);

  // Listing and encoding follow the field numbers, not the layout.
  std::unique_ptr<Message> message = New("Layout");
  // Seed 2 gives a = true (2), b = -(3 << 40) (3), c = -4 and -104 (4 and 104) and d = "str5" (5),
  // the values spelled out in the bytes below.
  Fill(message.get(), 2);
  std::vector<const FieldDescriptor*> listed;
  message->GetReflection()->ListFields(&listed);
  ASSERT_EQ(listed.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(listed[i]->number(), i + 1);
  // Each element of c carries its own tag. A negative int32 goes on the wire sign-extended to 64
  // bits, hence the casts through int64; widening it as unsigned 32 bits would give five bytes
  // instead of ten.
  EXPECT_EQ(Serialize(*message),
            Tag(1, 0) + Varint(1) + Tag(2, 0) + Varint(-(int64{3} << 40)) +
                Tag(3, 0) + Varint(static_cast<uint64>(int64{-4})) + Tag(3, 0) +
                Varint(static_cast<uint64>(int64{-104})) +
                LengthDelimited(4, "str5"));
}

TEST_F(DynamicMessageTest, ATypeWithoutFieldsHasAnEmptyBlock) {
  EXPECT_EQ(Prototype("Empty").block_size(), 0);
  std::unique_ptr<Message> message = New("Empty");
  // Empty declares no field 5, so this can survive the round trip only as an unknown field, which
  // needs no room in the block.
  const std::string unknown = Tag(5, 0) + Varint(3);
  ASSERT_TRUE(message->ParseFromString(unknown));
  EXPECT_EQ(Serialize(*message), unknown);
}

TEST_F(DynamicMessageTest, PresenceBitsReachPastTheFirstWord) {
  const DynamicMessage& prototype = Prototype("Wide");
  EXPECT_EQ(prototype.block_size(), 48);  // 33 bools, two words, rounded
  std::unique_ptr<Message> message = New("Wide");
  const Descriptor* type = message->GetDescriptor();
  Message::Reflection* reflection = message->GetReflection();
  // Index 32 is the first field beyond one 32-bit word, index 31 the last one within it, so the
  // pair tests both sides of the border.
  reflection->SetBool(type->field(32), true);
  // Set to false on purpose: presence follows from having been set, not from the value, and it has
  // to survive serialization as well.
  reflection->SetBool(type->field(31), false);
  for (int i = 0; i < type->field_count(); ++i) {
    EXPECT_EQ(reflection->HasField(type->field(i)), i >= 31) << i;
  }
  std::unique_ptr<Message> parsed = New("Wide");
  ASSERT_TRUE(parsed->ParseFromString(Serialize(*message)));
  EXPECT_EQ(Describe(*parsed), "w31=false w32=true");
}

TEST_F(DynamicMessageTest, AFreshMessageReadsTheDeclaredDefaults) {
  std::unique_ptr<Message> message = New("All");
  const Message::Reflection& reflection = *message->GetReflection();
  // In the order of kKinds, with entries for the first 16 kinds. The last two, child and grp, are
  // messages and take the other branch below, so the list is not indexed past its end.
  // Floating-point entries go through std::to_string because Read() formats them that way.
  const std::vector<std::string> defaults = {"-7",
                                             "-8000000000",
                                             "9",
                                             "10000000000",
                                             "-11",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             std::to_string(1.5f),
                                             std::to_string(2.25),
                                             "true",
                                             "BLUE",
                                             "hello",
                                             ""};
  for (int i = 0; i < kKindCount; ++i) {
    const FieldDescriptor* field = message->GetDescriptor()->field(i);
    SCOPED_TRACE(field->name());
    EXPECT_FALSE(reflection.HasField(field));
    // An unset sub-message has no object of its own and reads as the prototype of its type. The
    // address is compared, as an empty copy would look the same.
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      EXPECT_EQ(&reflection.GetMessage(field),
                factory_.GetPrototype(field->message_type()));
    } else {
      EXPECT_EQ(Read(*message, field, -1), defaults[i]);
    }
    // The repeated twin of the same kind, which starts out with no elements and has no default.
    const FieldDescriptor* repeated =
        message->GetDescriptor()->field(kKindCount + i);
    EXPECT_EQ(reflection.FieldSize(repeated), 0);
  }
  std::vector<const FieldDescriptor*> listed;
  reflection.ListFields(&listed);
  EXPECT_THAT(listed, IsEmpty());
}

TEST_F(DynamicMessageTest, DefaultStringsAreSharedUntilWritten) {
  std::unique_ptr<Message> message = New("All");
  const FieldDescriptor* s = Field(*message, "s");
  Message::Reflection* reflection = message->GetReflection();
  // Offered as a buffer in case the string has to be built. The address check shows that it was
  // not used and that the descriptor's own default string was returned.
  std::string scratch;
  EXPECT_EQ(&reflection->GetStringReference(s, &scratch),
            &s->default_value_string());

  reflection->SetString(s, "changed");
  EXPECT_EQ(reflection->GetString(s), "changed");
  // After the write the field must refer to a string of its own. The three checks that follow make
  // sure that the shared default was not changed through the descriptor, the prototype or another
  // new message.
  EXPECT_NE(&reflection->GetStringReference(s, &scratch),
            &s->default_value_string());
  EXPECT_EQ(s->default_value_string(), "hello");
  EXPECT_EQ(Prototype("All").GetReflection()->GetString(s), "hello");
  EXPECT_EQ(New("All")->GetReflection()->GetString(s), "hello");

  // Clearing drops the presence and makes the declared default readable again, not an empty
  // string.
  reflection->ClearField(s);
  EXPECT_FALSE(reflection->HasField(s));
  EXPECT_EQ(reflection->GetString(s), "hello");
}

TEST_F(DynamicMessageTest, EveryKindIsStoredAndReadBack) {
  std::unique_ptr<Message> message = New("All");
  Fill(message.get(), 1);
  ExpectFilled(*message, 1);
  // Overwriting in place through the indexed setters.
  Message::Reflection* reflection = message->GetReflection();
  const Descriptor* type = message->GetDescriptor();
  // Indexed setters need an element that exists; Fill() has put two into each repeated field, so 0
  // and 1 are valid.
  reflection->SetRepeatedInt64(type->FindFieldByName("r_i64"), 1, 42);
  reflection->SetRepeatedString(type->FindFieldByName("r_s"), 0, "x");
  reflection->SetRepeatedEnum(type->FindFieldByName("r_color"), 1,
                              Type("All")->file()->enum_type(0)->value(0));
  // The returned element can be changed in place. Its type is All again, so the i32 descriptor
  // taken from the prototype fits it.
  reflection->MutableRepeatedMessage(type->FindFieldByName("r_child"), 1)
      ->GetReflection()
      ->SetInt32(Field(Prototype("All"), "i32"), 77);
  EXPECT_EQ(Read(*message, type->FindFieldByName("r_i64"), 1), "42");
  EXPECT_EQ(Read(*message, type->FindFieldByName("r_s"), 0), "x");
  EXPECT_EQ(Read(*message, type->FindFieldByName("r_color"), 1), "RED");
  EXPECT_EQ(Read(*message, type->FindFieldByName("r_child"), 1), "{77}");
}

// Storage that overlapped another field or the has-bits would show up here.
TEST_F(DynamicMessageTest, WritingOneFieldLeavesEveryOtherAlone) {
  const Descriptor* type = Type("All");
  // Supplies the default values to compare with, so that no second list of them is needed.
  std::unique_ptr<Message> untouched = New("All");
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* written = type->field(i);
    SCOPED_TRACE(written->name());
    // A new message for each written field, so that a stray write can be traced to the one field
    // named in the trace.
    std::unique_ptr<Message> message = New("All");
    Put(message.get(), written, 3);
    for (int j = 0; j < type->field_count(); ++j) {
      if (j == i) continue;
      const FieldDescriptor* other = type->field(j);
      if (other->is_repeated()) {
        EXPECT_EQ(message->GetReflection()->FieldSize(other), 0)
            << other->name();
      } else {
        EXPECT_FALSE(message->GetReflection()->HasField(other))
            << other->name();
        // Reads values as well as presence, because a stray write could change a default in place
        // without setting a has-bit. An unset child reads as "{-7}" in both messages, through the
        // prototype.
        EXPECT_EQ(Read(*message, other, -1), Read(*untouched, other, -1))
            << other->name();
      }
    }
  }
}

TEST_F(DynamicMessageTest, ATypeContainingItselfLinksToItsOwnPrototype) {
  const DynamicMessage& prototype = Prototype("All");
  const FieldDescriptor* child = Field(prototype, "child");
  // The prototype's own child link leads back to itself. A factory that made a new prototype for
  // each message field while linking would not come to an end on this type.
  EXPECT_EQ(&prototype.GetReflection()->GetMessage(child), &prototype);

  std::unique_ptr<Message> message = New("All");
  Message::Reflection* reflection = message->GetReflection();
  EXPECT_EQ(&reflection->GetMessage(child), &prototype);
  // The first mutable access creates a real sub-message in place of the shared prototype and marks
  // the field as present, even though nothing has been written to it yet.
  Message* sub = reflection->MutableMessage(child);
  EXPECT_NE(sub, &prototype);
  EXPECT_TRUE(reflection->HasField(child));
  // Later accesses have to return the same object; a new one each time would lose what had been
  // written.
  EXPECT_EQ(reflection->MutableMessage(child), sub);
  EXPECT_EQ(&reflection->GetMessage(child), sub);
  EXPECT_EQ(Describe(*sub), "");

  // Grandchildren and repeated elements are made the same way.
  Message* grandchild = sub->GetReflection()->MutableMessage(child);
  grandchild->GetReflection()->SetInt32(Field(prototype, "i32"), 5);
  Message* element = reflection->AddMessage(Field(prototype, "r_child"));
  EXPECT_EQ(element->GetDescriptor(), Type("All"));
  EXPECT_EQ(Describe(*element), "");
  // The empty element is listed as {} because being in the list is what counts, not having
  // contents.
  EXPECT_EQ(Describe(*message), "child={child={i32=5}} r_child=[{}]");
}

TEST_F(DynamicMessageTest, TypesContainingEachOtherLinkBothWays) {
  // Asking for Pong first makes Ping while Pong is still being linked.
  const Message& pong = Prototype("Pong");
  const Message& ping = Prototype("Ping");
  // Compared by address in both directions, so each prototype must link to the one the factory
  // hands out and not to a private duplicate.
  EXPECT_EQ(&pong.GetReflection()->GetMessage(Field(pong, "ping")), &ping);
  EXPECT_EQ(&ping.GetReflection()->GetMessage(Field(ping, "pong")), &pong);

  std::unique_ptr<Message> message = New("Ping");
  Message* element = message->GetReflection()->AddMessage(Field(ping, "pongs"));
  EXPECT_EQ(element->GetDescriptor(), Type("Pong"));
  // Called for its side effect: it marks ping as present without any contents. The empty
  // sub-message must still be written and come back as ping={}.
  element->GetReflection()->MutableMessage(Field(pong, "ping"));
  std::unique_ptr<Message> parsed = New("Ping");
  ASSERT_TRUE(parsed->ParseFromString(Serialize(*message)));
  EXPECT_EQ(Describe(*parsed), "pongs=[{ping={}}]");
}

TEST_F(DynamicMessageTest, GroupsAndSubMessagesEncodeAsExpected) {
  std::unique_ptr<Message> message = New("All");
  Message::Reflection* reflection = message->GetReflection();
  // 150 needs a two-byte varint, so the encoding is tested beyond the one-byte case.
  reflection->SetInt32(Field(*message, "i32"), 150);
  // The group, field 18, is set before the child, field 17. The expected bytes have the child
  // first, as output follows field numbers and not the order of the calls.
  Message* group = reflection->MutableMessage(Field(*message, "grp"));
  group->GetReflection()->SetInt32(group->GetDescriptor()->field(0), 1);
  Message* child = reflection->MutableMessage(Field(*message, "child"));
  child->GetReflection()->SetString(Field(*child, "s"), "hi");
  reflection->AddMessage(Field(*message, "r_grp"));

  // The child is length-delimited: its payload is field 15 with "hi", four bytes in all. Groups
  // carry no length and are bracketed by a start tag (type 3) and an end tag (type 4) with the
  // same number, so the empty r_grp element is just those two tags.
  const std::string expected =
      Tag(1, 0) + Varint(150) + LengthDelimited(17, LengthDelimited(15, "hi")) +
      Tag(18, 3) + Tag(1, 0) + Varint(1) + Tag(18, 4) + Tag(48, 3) + Tag(48, 4);
  EXPECT_EQ(Serialize(*message), expected);

  std::unique_ptr<Message> parsed = New("All");
  ASSERT_TRUE(parsed->ParseFromString(expected));
  EXPECT_EQ(Describe(*parsed), "i32=150 child={s=\"hi\"} grp={a=1} r_grp=[{}]");
}

TEST_F(DynamicMessageTest, EverythingRoundTripsThroughTheWireFormat) {
  std::unique_ptr<Message> message = New("All");
  Fill(message.get(), 1);
  Message::Reflection* reflection = message->GetReflection();
  // Extensions are set by hand, as Fill() covers the declared fields only.
  reflection->SetInt32(Extension("e_i32"), 12);
  reflection->AddString(Extension("e_s"), "one");
  reflection->AddString(Extension("e_s"), "two");
  Fill(reflection->MutableMessage(Extension("e_child")), 50);
  // 99 is neither a declared field nor in the extension range, so it stays unknown. It holds two
  // values of different wire types, which are written as two records under one number.
  UnknownField* unknown = reflection->MutableUnknownFields()->AddField(99);
  unknown->add_varint(7);
  unknown->add_length_delimited("raw");

  const std::string bytes = Serialize(*message);
  std::unique_ptr<Message> parsed(message->New());
  ASSERT_TRUE(parsed->ParseFromString(bytes));
  ExpectFilled(*parsed, 1);
  ExpectFilled(parsed->GetReflection()->GetMessage(Extension("e_child")), 50);
  EXPECT_EQ(Describe(*parsed), Describe(*message));
  // The two records with number 99 must be gathered into one unknown field again when parsed.
  EXPECT_EQ(parsed->GetReflection()->GetUnknownFields().field_count(), 1);
  // Comparing bytes catches differences that Describe() might not show, such as the contents of
  // unknown fields.
  EXPECT_EQ(Serialize(*parsed), bytes);
}

TEST_F(DynamicMessageTest, MergeCopyAndClearWorkThroughTheDefaults) {
  std::unique_ptr<Message> to = New("All");
  std::unique_ptr<Message> from = New("All");
  Message::Reflection* to_reflection = to->GetReflection();
  Message::Reflection* from_reflection = from->GetReflection();
  const Descriptor* type = Type("All");
  const FieldDescriptor* i32 = type->FindFieldByName("i32");
  const FieldDescriptor* s = type->FindFieldByName("s");
  const FieldDescriptor* r_i32 = type->FindFieldByName("r_i32");
  const FieldDescriptor* child = type->FindFieldByName("child");

  to_reflection->SetInt32(i32, 1);
  to_reflection->SetString(s, "kept");
  to_reflection->AddInt32(r_i32, 3);
  // The child is an All as well, so the descriptors of the outer type can be used on it.
  to_reflection->MutableMessage(child)->GetReflection()->SetInt32(i32, 4);
  from_reflection->SetInt32(i32, 2);
  from_reflection->AddInt32(r_i32, 1);
  from_reflection->AddInt32(r_i32, 2);
  from_reflection->MutableMessage(child)->GetReflection()->SetString(s, "x");
  from_reflection->SetInt32(Extension("e_i32"), 8);
  from_reflection->MutableUnknownFields()->AddField(99)->add_varint(1);

  // A set scalar replaces the old one (2 over 1), a field unset in the source is kept (s), lists
  // are appended (3, then 1 and 2), and sub-messages are merged field by field, so child ends up
  // with both i32=4 and s="x".
  to->MergeFrom(*from);
  EXPECT_EQ(Describe(*to),
            "i32=2 s=\"kept\" child={i32=4 s=\"x\"} r_i32=[3,1,2] "
            "(dyn.e_i32)=8 unknown=1");

  std::unique_ptr<Message> copy = New("All");
  // Set in advance to a value the source does not have; it must disappear, since copying replaces
  // where merging would keep it.
  copy->GetReflection()->SetString(s, "gone");
  copy->CopyFrom(*from);
  EXPECT_EQ(Describe(*copy), Describe(*from));

  // Taken before Clear() to show that the sub-message object is emptied and kept, not deleted: the
  // pointer stays usable and GetMessage() returns it instead of the prototype.
  const Message* sub = &to_reflection->GetMessage(child);
  to->Clear();
  EXPECT_EQ(Describe(*to), "");
  EXPECT_EQ(to_reflection->GetString(s), "hello");
  // A cleared extension falls back to its declared default, as an ordinary field does.
  EXPECT_EQ(to_reflection->GetInt32(Extension("e_i32")), 5);
  EXPECT_EQ(&to_reflection->GetMessage(child), sub);
  EXPECT_EQ(Describe(*sub), "");
}

TEST_F(DynamicMessageTest, MergingAnotherTypeIsFatal) {
  std::unique_ptr<Message> all = New("All");
  std::unique_ptr<Message> req = New("Req");
  // The statement runs in a child process, so the messages here are unaffected. The text is a
  // pattern searched for in that process's error output.
  EXPECT_DEATH(all->MergeFrom(*req),
               "Tried to merge from a message with a "
               "different type");
}

TEST_F(DynamicMessageTest, RequiredFieldsAreCheckedAtEveryDepth) {
  std::unique_ptr<Message> message = New("Req");
  const Descriptor* type = Type("Req");
  Message::Reflection* reflection = message->GetReflection();
  EXPECT_FALSE(message->IsInitialized());
  // With both required fields set the message counts as complete, since sub and items are optional
  // or repeated and still empty.
  reflection->SetInt32(type->FindFieldByName("a"), 1);
  reflection->SetString(type->FindFieldByName("b"), "b");
  EXPECT_TRUE(message->IsInitialized());

  Message* sub = reflection->MutableMessage(type->FindFieldByName("sub"));
  // Sets up three incomplete messages below a complete one: sub lacks b, the first item lacks both
  // fields, and the second lacks a.
  sub->GetReflection()->SetInt32(type->FindFieldByName("a"), 2);
  reflection->AddMessage(type->FindFieldByName("items"));
  Message* second = reflection->AddMessage(type->FindFieldByName("items"));
  second->GetReflection()->SetString(type->FindFieldByName("b"), "b");
  EXPECT_FALSE(message->IsInitialized());
  // Missing fields are given as paths from the top, with an index for repeated elements, in field
  // order.
  EXPECT_EQ(message->InitializationErrorString(),
            "sub.b, items[0].a, items[0].b, items[1].a");

  // Serialization does not check; parsing does, and names what is missing.
  const std::string bytes = Serialize(*message);
  std::unique_ptr<Message> parsed = New("Req");
  // The partial parse accepts the same bytes that the full parse below rejects, so the failure
  // comes from the missing fields and not from the encoding.
  EXPECT_TRUE(parsed->ParsePartialFromString(bytes));
  EXPECT_EQ(Describe(*parsed), Describe(*message));
  // The rejected parse logs an error, which is expected here and would clutter the test output.
  LogSilencer silencer;
  EXPECT_FALSE(parsed->ParseFromString(bytes));
}

struct LogRecord {
  LogLevel level;
  std::string text;
};
// Global because the handler is a plain function and cannot carry a pointer to the test's local
// vector. Null except while a test is capturing.
std::vector<LogRecord>* captured_records = nullptr;

void CaptureRecord(LogLevel level, const char*, int,
                   const std::string& message) {
  // Dereferences without a check, so captured_records has to be set for as long as this handler is
  // installed.
  captured_records->push_back(LogRecord{level, message});
}

TEST_F(DynamicMessageTest, AMissingRequiredFieldIsLoggedOnParse) {
  std::vector<LogRecord> records;
  // Set before the handler goes in, so that the first record already has a place to go.
  captured_records = &records;
  LogHandler* old_handler = SetLogHandler(CaptureRecord);
  std::unique_ptr<Message> message = New("Req");
  // The input sets a and leaves out b, so exactly one field is missing.
  const bool parsed = message->ParseFromString(Tag(1, 0) + Varint(1));
  // The old handler is restored before the pointer is reset and before the first check. An ASSERT
  // that returned early would otherwise leave a handler behind that writes to a destroyed vector.
  SetLogHandler(old_handler);
  captured_records = nullptr;

  EXPECT_FALSE(parsed);
  // An ASSERT, since the lines below read records[0].
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, LOGLEVEL_ERROR);
  EXPECT_EQ(records[0].text,
            "Can't parse message of type \"dyn.Req\" because it is missing "
            "required fields: b");
}

TEST_F(DynamicMessageTest, ExtensionsAreReachedThroughTheReflection) {
  std::unique_ptr<Message> message = New("All");
  Message::Reflection* reflection = message->GetReflection();
  EXPECT_EQ(reflection->FindKnownExtensionByName("dyn.e_s"), Extension("e_s"));
  EXPECT_EQ(reflection->FindKnownExtensionByNumber(102), Extension("e_child"));
  // 150 lies inside the extension range, but no extension with that number is declared in this
  // pool. ExtensionPoolTest declares one in its second pool.
  EXPECT_EQ(reflection->FindKnownExtensionByNumber(150), nullptr);

  // Reading an unset extension gives its declared default and does not make it present.
  EXPECT_EQ(reflection->GetInt32(Extension("e_i32")), 5);
  EXPECT_FALSE(reflection->HasField(Extension("e_i32")));
  // Unset message extensions read as the factory's prototype too, just like unset message fields.
  EXPECT_EQ(&reflection->GetMessage(Extension("e_child")), &Prototype("All"));
  Message* ext_child = reflection->MutableMessage(Extension("e_child"));
  EXPECT_EQ(ext_child->GetDescriptor(), Type("All"));
  ext_child->GetReflection()->SetInt32(Field(*ext_child, "i32"), 3);
  reflection->SetInt32(Field(*message, "i32"), 1);
  reflection->AddInt32(Field(*message, "r_i32"), 2);
  // The extensions are set with 102 ahead of 101, and both i32 and r_i32 after 102, so the sorted
  // list below cannot come from the order of the calls.
  reflection->AddString(Extension("e_s"), "e");

  std::vector<const FieldDescriptor*> listed;
  reflection->ListFields(&listed);
  std::vector<int> numbers;
  for (const FieldDescriptor* field : listed)
    numbers.push_back(field->number());
  // Ordinary fields and extensions share one list in order of number; a repeated field appears
  // once, however many elements it has.
  EXPECT_THAT(numbers, ElementsAre(1, 31, 101, 102));

  // A type without extension ranges has no extension set.
  EXPECT_EQ(New("Req")->GetReflection()->FindKnownExtensionByNumber(1),
            nullptr);
}

// Extensions declared in a second pool, on top of the one holding All.
class ExtensionPoolTest : public DynamicMessageTest {
 protected:
  // The second pool rests on pool_, which the base constructor has already filled. The dependency
  // and the name .dyn.All below are therefore found there, and the extension applies to the same
  // All descriptor that Type() returns.
  ExtensionPoolTest() : extension_pool_(&pool_) {
    FileDescriptorDrune file;
    file.set_name("dynamic_ext_test.drune");
    file.set_package("ext");
    file.add_dependency("dynamic_test.drune");
    AddField(file.add_extension(), "late", 150, FD::LABEL_OPTIONAL,
             FD::TYPE_INT32)
        ->set_extendee(".dyn.All");
    EXPECT_NE(extension_pool_.BuildFile(file), nullptr);
    // Null if the file did not build, which is why the tests assert late_ before they use it.
    late_ = extension_pool_.FindExtensionByName("ext.late");
  }

  // As a member of the derived class it is destroyed before pool_, on which it rests.
  DescriptorPool extension_pool_;
  const FieldDescriptor* late_;
};

TEST_F(ExtensionPoolTest, TheFactorysPoolIsWhereExtensionsAreFound) {
  ASSERT_NE(late_, nullptr);
  // A local factory has to be declared before the messages made from it, so that they are
  // destroyed first.
  DynamicMessageFactory with_pool(&extension_pool_);
  // The type comes from pool_; the factory's pool matters for looking up extensions, not for where
  // the type was defined.
  std::unique_ptr<Message> message(with_pool.GetPrototype(Type("All"))->New());
  Message::Reflection* reflection = message->GetReflection();
  EXPECT_EQ(reflection->FindKnownExtensionByName("ext.late"), late_);
  reflection->SetInt32(late_, 6);
  // Made with New() from the first message, so that it finds extensions the same way and can parse
  // number 150 as ext.late.
  std::unique_ptr<Message> parsed(message->New());
  ASSERT_TRUE(parsed->ParseFromString(Serialize(*message)));
  EXPECT_EQ(Describe(*parsed), "(ext.late)=6");

  // Without a pool, the type's own file's pool, which knows only dyn.*.
  DynamicMessageFactory without_pool;
  std::unique_ptr<Message> plain(without_pool.GetPrototype(Type("All"))->New());
  EXPECT_EQ(plain->GetReflection()->FindKnownExtensionByName("ext.late"),
            nullptr);
  EXPECT_EQ(plain->GetReflection()->FindKnownExtensionByName("dyn.e_i32"),
            Extension("e_i32"));
  // The same bytes still parse, but number 150 means nothing to this message and is kept as an
  // unknown field instead of being dropped.
  ASSERT_TRUE(plain->ParseFromString(Serialize(*message)));
  EXPECT_EQ(Describe(*plain), "unknown=1");
}

TEST_F(ExtensionPoolTest, AnExtensionTheFactoryCannotSeeIsFatal) {
  ASSERT_NE(late_, nullptr);
  DynamicMessageFactory without_pool;
  std::unique_ptr<Message> message(
      without_pool.GetPrototype(Type("All"))->New());
  // Setting an extension needs it to be registered where the message looks. Here that is the pool
  // of All's own file, which does not contain late, even though the descriptor itself is valid.
  EXPECT_DEATH(message->GetReflection()->SetInt32(late_, 1),
               "No extension is registered for \"dyn.All\" with number 150.  "
               "If you were using a DynamicMessage");
}

TEST_F(DynamicMessageTest, BadInputFailsWithoutCrashing) {
  // child (field 17) nested `depth` times around i32 = 1.
  auto nested_messages = [](int depth) {
    // Built from the innermost message outward, each pass wrapping the bytes so far. A depth of 63
    // makes 64 messages counting the outermost one.
    std::string bytes = Tag(1, 0) + Varint(1);
    for (int i = 0; i < depth; ++i) bytes = LengthDelimited(17, bytes);
    return bytes;
  };
  struct Case {
    // Printed when the check fails, to tell which case it was.
    const char* what;
    std::string bytes;
    bool parses;
  };
  // The cuts are counted in bytes. Field 15 with "abc" is tag, length 3 and three letters, so
  // keeping four bytes loses the last letter. Field 17 has a two-byte tag, so four bytes are tag,
  // length 3 and one of three payload bytes. The lone "\x80" announces another byte that does not
  // follow. The stray end-group tag comes after a valid field, so a correct start does not rescue
  // the input.
  const Case cases[] = {
      {"nesting within the limit", nested_messages(63), true},
      {"nesting past the limit", nested_messages(200), false},
      {"a group", Tag(18, 3) + Tag(1, 0) + Varint(1) + Tag(18, 4), true},
      {"truncated varint", Tag(1, 0) + "\x80", false},
      {"truncated length", LengthDelimited(15, "abc").substr(0, 4), false},
      {"length past the end", Tag(15, 2) + Varint(50) + "ab", false},
      {"sub-message cut short",
       LengthDelimited(17, Tag(1, 0) + Varint(300)).substr(0, 4), false},
      {"unterminated group", Tag(18, 3) + Tag(1, 0) + Varint(1), false},
      {"group closed by another number",
       Tag(18, 3) + Tag(1, 0) + Varint(1) + Tag(19, 4), false},
      {"stray end-group tag", Tag(1, 0) + Varint(1) + Tag(5, 4), false},
      {"field number zero", Tag(0, 0) + Varint(1), false},
      {"bad wire type", Tag(1, 7) + Varint(1), false},
  };
  for (const Case& test : cases) {
    // A fresh message for each case, so that nothing left over from a failed parse reaches the
    // next.
    std::unique_ptr<Message> message = New("All");
    EXPECT_EQ(message->ParseFromString(test.bytes), test.parses) << test.what;
  }

  // What was merged before the failure is kept.
  std::unique_ptr<Message> message = New("All");
  // i32 = 4 is complete; after it, field 15 announces nine bytes and none follow. The first field
  // is already stored when the parse fails, so callers must not take a message to be unchanged
  // after a failure.
  EXPECT_FALSE(
      message->ParseFromString(Tag(1, 0) + Varint(4) + Tag(15, 2) + Varint(9)));
  EXPECT_EQ(Describe(*message), "i32=4");
}

// The schema of the schema messages, built from the bytes the generated
// classes carry, gives dynamic messages that must agree with those classes.
TEST(DynamicSchemaMessageTest, AgreesByteForByteWithTheGeneratedClasses) {
  // A pool of its own, so the type found below is built from the serialized bytes and is not the
  // descriptor of the compiled-in class.
  DescriptorPool pool;
  ASSERT_NE(
      pool.InternalBuildGeneratedFile(internal::kSerializedDescriptorFile,
                                      internal::kSerializedDescriptorFileSize),
      nullptr);
  const Descriptor* type =
      pool.FindMessageTypeByName("zentara.kelvane.FileDescriptorDrune");
  ASSERT_NE(type, nullptr);
  // Declared before the message made from it, so that the message is destroyed first.
  DynamicMessageFactory factory;
  std::unique_ptr<Message> dynamic(factory.GetPrototype(type)->New());

  FileDescriptorDrune schema = Schema();
  // Message type 1 is Req. A bool explicitly set to false is still present and must be encoded,
  // which tests that the dynamic message keeps presence apart from value.
  schema.mutable_message_type(1)
      ->mutable_options()
      ->set_message_set_wire_format(false);
  schema.mutable_options()->set_java_package("dyn.java");
  std::string bytes;
  ASSERT_TRUE(schema.SerializeToString(&bytes));
  ASSERT_TRUE(dynamic->ParseFromString(bytes));
  // No unknown fields may be left over. Without this check, a dynamic type that lacked some field
  // could still reproduce the bytes by passing them through as unknown.
  EXPECT_EQ(dynamic->GetReflection()->GetUnknownFields().field_count(), 0);
  std::string again;
  ASSERT_TRUE(dynamic->SerializeToString(&again));
  EXPECT_EQ(again, bytes);

  // The way back: the generated class has to read what the dynamic message wrote.
  FileDescriptorDrune back;
  ASSERT_TRUE(back.ParseFromString(again));
  EXPECT_EQ(back.message_type_size(), schema.message_type_size());
  // Extension 2 is e_child, the one extension with a message type.
  EXPECT_EQ(back.extension(2).type_name(), ".dyn.All");
  EXPECT_EQ(back.options().java_package(), "dyn.java");
}

TEST(DynamicSchemaMessageTest, CompiledInTypesGetDynamicPrototypesToo) {
  const Descriptor* type =
      DescriptorPool::generated_pool()->FindMessageTypeByName(
          "zentara.kelvane.FileDescriptorDrune");
  ASSERT_NE(type, nullptr);
  DynamicMessageFactory factory;
  const Message* prototype = factory.GetPrototype(type);
  ASSERT_NE(prototype, nullptr);
  // The generated factory returns the compiled class's prototype. A dynamic factory must make its
  // own even for such a type, while both share the descriptor.
  EXPECT_NE(prototype, MessageFactory::generated_factory()->GetPrototype(type));
  EXPECT_EQ(prototype->GetDescriptor(), type);
  EXPECT_EQ(factory.GetPrototype(type), prototype);
}

TEST_F(DynamicMessageTest, DiscardingUnknownFieldsReachesSubMessages) {
  std::unique_ptr<Message> message = New("All");
  // Places an undeclared number at three levels: 90 at the top, 91 inside child beside a known
  // i32, and 92 inside an element of r_child (47). Wire type 5 has a fixed four-byte value, hence
  // the four zero bytes.
  ASSERT_TRUE(message->ParseFromString(
      Tag(90, 0) + Varint(1) +
      LengthDelimited(17, Tag(91, 0) + Varint(2) + Tag(1, 0) + Varint(3)) +
      LengthDelimited(47, Tag(92, 5) + std::string(4, '\0'))));
  EXPECT_EQ(Describe(*message),
            "child={i32=3 unknown=1} r_child=[{unknown=1}] unknown=1");
  // One call on the outer message has to clean singular and repeated sub-messages as well. Known
  // values stay, and the r_child element stays in the list although nothing is left in it.
  message->DiscardUnknownFields();
  EXPECT_EQ(Describe(*message), "child={i32=3} r_child=[{}]");
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
