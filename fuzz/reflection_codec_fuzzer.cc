// Feeds arbitrary bytes to a dynamic message whose type has a field of every
// kind (singular and repeated, an enum, a group, itself as a sub-message),
// extensions of several kinds, and a message-set field whose items are
// themselves message sets or messages of the first type. Every byte thus goes
// through the reflection-driven reader: wrong wire types, unknown enum
// numbers, message-set items in any order, extensions and deep nesting.
// Whatever the parse leaves behind must serialize to exactly its computed
// size; what parses must serialize to bytes that parse back and serialize
// identically; copying the message through reflection must give the same
// bytes. Any crash, sanitizer report or abort is a bug.
//
// The first input byte picks the block size of the input stream and the
// recursion limit; the rest is the wire data.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/message.h"

namespace {

namespace kv = zentara::kelvane;
namespace io = zentara::kelvane::io;
using FD = kv::FieldDescriptor;

void Require(bool condition) {
  if (!condition) std::abort();
}

kv::FieldDescriptorDrune* AddField(kv::FieldDescriptorDrune* field,
                                   const char* name, int number,
                                   FD::Label label, FD::Type type,
                                   const char* type_name = "") {
  field->set_name(name);
  field->set_number(number);
  field->set_label(static_cast<kv::FieldDescriptorDrune_Label>(label));
  field->set_type(static_cast<kv::FieldDescriptorDrune_Type>(type));
  if (type_name[0] != '\0') field->set_type_name(type_name);
  return field;
}

// package fz;
//   enum Color { RED = 1; GREEN = 2; BLUE = 3; }
//   message Node {
//     one optional and one repeated field of every kind, 1 to 36;
//     optional Set set = 40;
//     extensions 100 to 199;
//   }
//   message Set { option message_set_wire_format = true;
//                 extensions 4 to max; }
//   extend Node { int32 100, repeated string 101, Node 102, repeated Node
//                 103, Color 104, repeated sint64 105 }
//   extend Set { Node 5, Set 6 }
kv::FileDescriptorDrune Schema() {
  struct Kind {
    const char* name;
    FD::Type type;
    const char* type_name;
  };
  static const Kind kKinds[] = {
      {"i32", FD::TYPE_INT32, ""},
      {"i64", FD::TYPE_INT64, ""},
      {"u32", FD::TYPE_UINT32, ""},
      {"u64", FD::TYPE_UINT64, ""},
      {"si32", FD::TYPE_SINT32, ""},
      {"si64", FD::TYPE_SINT64, ""},
      {"fx32", FD::TYPE_FIXED32, ""},
      {"fx64", FD::TYPE_FIXED64, ""},
      {"sfx32", FD::TYPE_SFIXED32, ""},
      {"sfx64", FD::TYPE_SFIXED64, ""},
      {"f", FD::TYPE_FLOAT, ""},
      {"d", FD::TYPE_DOUBLE, ""},
      {"b", FD::TYPE_BOOL, ""},
      {"color", FD::TYPE_ENUM, ".fz.Color"},
      {"s", FD::TYPE_STRING, ""},
      {"by", FD::TYPE_BYTES, ""},
      {"child", FD::TYPE_MESSAGE, ".fz.Node"},
      {"grp", FD::TYPE_GROUP, ".fz.Node"},
  };
  const int kind_count = sizeof(kKinds) / sizeof(kKinds[0]);

  kv::FileDescriptorDrune file;
  file.set_name("reflection_codec_fuzzer.drune");
  file.set_package("fz");

  kv::EnumDescriptorDrune* color = file.add_enum_type();
  color->set_name("Color");
  const char* const color_names[] = {"RED", "GREEN", "BLUE"};
  for (int i = 0; i < 3; ++i) {
    kv::EnumValueDescriptorDrune* value = color->add_value();
    value->set_name(color_names[i]);
    value->set_number(i + 1);
  }

  kv::DescriptorDrune* node = file.add_message_type();
  node->set_name("Node");
  for (int i = 0; i < kind_count; ++i) {
    AddField(node->add_field(), kKinds[i].name, i + 1, FD::LABEL_OPTIONAL,
             kKinds[i].type, kKinds[i].type_name);
    AddField(node->add_field(), (std::string("r_") + kKinds[i].name).c_str(),
             i + 1 + kind_count, FD::LABEL_REPEATED, kKinds[i].type,
             kKinds[i].type_name);
  }
  AddField(node->add_field(), "set", 40, FD::LABEL_OPTIONAL, FD::TYPE_MESSAGE,
           ".fz.Set");
  kv::DescriptorDrune_ExtensionRange* node_range = node->add_extension_range();
  node_range->set_start(100);
  node_range->set_end(200);

  kv::DescriptorDrune* set = file.add_message_type();
  set->set_name("Set");
  set->mutable_options()->set_message_set_wire_format(true);
  kv::DescriptorDrune_ExtensionRange* set_range = set->add_extension_range();
  set_range->set_start(4);
  set_range->set_end(FD::kMaxNumber + 1);

  struct Extension {
    const char* name;
    int number;
    FD::Label label;
    FD::Type type;
    const char* type_name;
    const char* extendee;
  };
  static const Extension kExtensions[] = {
      {"e_i32", 100, FD::LABEL_OPTIONAL, FD::TYPE_INT32, "", ".fz.Node"},
      {"e_s", 101, FD::LABEL_REPEATED, FD::TYPE_STRING, "", ".fz.Node"},
      {"e_node", 102, FD::LABEL_OPTIONAL, FD::TYPE_MESSAGE, ".fz.Node",
       ".fz.Node"},
      {"e_r_node", 103, FD::LABEL_REPEATED, FD::TYPE_MESSAGE, ".fz.Node",
       ".fz.Node"},
      {"e_color", 104, FD::LABEL_OPTIONAL, FD::TYPE_ENUM, ".fz.Color",
       ".fz.Node"},
      {"e_r_si64", 105, FD::LABEL_REPEATED, FD::TYPE_SINT64, "", ".fz.Node"},
      {"item_node", 5, FD::LABEL_OPTIONAL, FD::TYPE_MESSAGE, ".fz.Node",
       ".fz.Set"},
      {"item_set", 6, FD::LABEL_OPTIONAL, FD::TYPE_MESSAGE, ".fz.Set",
       ".fz.Set"},
  };
  for (const Extension& extension : kExtensions) {
    AddField(file.add_extension(), extension.name, extension.number,
             extension.label, extension.type, extension.type_name)
        ->set_extendee(extension.extendee);
  }
  return file;
}

struct Fixture {
  Fixture() {
    Require(pool.BuildFile(Schema()) != nullptr);
    node = factory.GetPrototype(pool.FindMessageTypeByName("fz.Node"));
    Require(node != nullptr);
  }
  kv::DescriptorPool pool;
  kv::DynamicMessageFactory factory{&pool};
  const kv::Message* node;
};

bool Parse(const void* data, int size, int block_size, int recursion_limit,
           kv::Message* message) {
  io::ArrayInputStream raw(data, size, block_size);
  io::CodedInputStream input(&raw);
  input.SetRecursionLimit(recursion_limit);
  return message->MergePartialFromCodedStream(&input) &&
         input.ConsumedEntireMessage();
}

std::string Serialize(const kv::Message& message) {
  const int size = message.ByteSize();
  std::string bytes;
  {
    io::StringOutputStream raw(&bytes);
    io::CodedOutputStream output(&raw);
    Require(message.SerializeWithCachedSizes(&output));
  }
  Require(static_cast<int>(bytes.size()) == size);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture* const fixture = new Fixture;
  if (size == 0) return 0;
  const int block_size = data[0] % 8 == 0 ? -1 : data[0] % 8;
  const int recursion_limit = 1 + (data[0] >> 3) * 3;  // 1 to 94

  std::unique_ptr<kv::Message> message(fixture->node->New());
  const bool parsed = Parse(data + 1, static_cast<int>(size - 1), block_size,
                            recursion_limit, message.get());
  const std::string first = Serialize(*message);

  std::unique_ptr<kv::Message> copy(fixture->node->New());
  copy->CopyFrom(*message);
  Require(Serialize(*copy) == first);
  if (!parsed) return 0;

  std::unique_ptr<kv::Message> reparsed(fixture->node->New());
  Require(Parse(first.data(), static_cast<int>(first.size()), -1,
                recursion_limit, reparsed.get()));
  Require(Serialize(*reparsed) == first);
  return 0;
}
