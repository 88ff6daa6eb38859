// Round trips as a property, over a dynamic message of a type with a field
// of every kind (singular with and without defaults, repeated), required
// fields in sub-messages, groups, extensions of several kinds (a group among
// them) and a message set with items of two types.
//
// Bytes parsed into the message serialize to exactly the computed size, and
// re-parse and serialize again to identical bytes. Its text, printed and
// parsed back, gives a message equal field by field (unknown fields aside,
// which the text cannot carry back) that prints the same text again. Any
// crash, sanitizer report or abort is a bug.
//
// Input: one byte choosing the block size of the input stream, then the wire
// data.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_util.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/text_format.h"

namespace {

namespace kv = zentara::kelvane;
namespace io = zentara::kelvane::io;
using zentara::kelvane::fuzz::BuildSchemaOrDie;
using zentara::kelvane::fuzz::EqualMessages;
using zentara::kelvane::fuzz::FuzzInput;
using zentara::kelvane::fuzz::Require;
using zentara::kelvane::fuzz::SerializePartial;
using zentara::kelvane::fuzz::TextErrors;

const char kSchema[] =
    "package rt;\n"
    "enum Color { RED = 1; GREEN = 2; BLUE = -3; }\n"
    "message Needs { required int32 id = 1; optional Needs next = 2; }\n"
    "message All {\n"
    "  optional int32 i32 = 1 [default = -5];\n"
    "  optional int64 i64 = 2;\n"
    "  optional uint32 u32 = 3;\n"
    "  optional uint64 u64 = 4 [default = 18446744073709551615];\n"
    "  optional sint32 si32 = 5;\n"
    "  optional sint64 si64 = 6;\n"
    "  optional fixed32 fx32 = 7;\n"
    "  optional fixed64 fx64 = 8;\n"
    "  optional sfixed32 sfx32 = 9;\n"
    "  optional sfixed64 sfx64 = 10;\n"
    "  optional float f = 11 [default = 1.5];\n"
    "  optional double d = 12 [default = -1e300];\n"
    "  optional bool b = 13 [default = true];\n"
    "  optional string s = 14 [default = \"x\\001\"];\n"
    "  optional bytes by = 15;\n"
    "  optional Color color = 16 [default = BLUE];\n"
    "  optional All child = 17;\n"
    "  optional group G = 18 { optional int32 a = 1; optional All all = 2; }\n"
    "  repeated int32 r_i32 = 21;\n"
    "  repeated int64 r_i64 = 22;\n"
    "  repeated uint32 r_u32 = 23;\n"
    "  repeated uint64 r_u64 = 24;\n"
    "  repeated sint32 r_si32 = 25;\n"
    "  repeated sint64 r_si64 = 26;\n"
    "  repeated fixed32 r_fx32 = 27;\n"
    "  repeated fixed64 r_fx64 = 28;\n"
    "  repeated sfixed32 r_sfx32 = 29;\n"
    "  repeated sfixed64 r_sfx64 = 30;\n"
    "  repeated float r_f = 31;\n"
    "  repeated double r_d = 32;\n"
    "  repeated bool r_b = 33;\n"
    "  repeated string r_s = 34;\n"
    "  repeated bytes r_by = 35;\n"
    "  repeated Color r_color = 36;\n"
    "  repeated All r_child = 37;\n"
    "  repeated group RG = 38 { required int32 a = 1; repeated All all = 2; }\n"
    "  optional Needs needs = 39;\n"
    "  repeated Needs r_needs = 40;\n"
    "  optional Set set = 41;\n"
    "  extensions 100 to 199;\n"
    "}\n"
    "message Set { option message_set_wire_format = true;\n"
    "  extensions 4 to max; }\n"
    "message Item { extend Set { optional Item item = 10; }\n"
    "  optional All all = 1; optional string s = 2; }\n"
    "extend Set { optional Needs needs_item = 11; }\n"
    "extend All {\n"
    "  optional int32 e_i32 = 100;\n"
    "  repeated string e_s = 101;\n"
    "  optional All e_all = 102;\n"
    "  repeated All e_r_all = 103;\n"
    "  optional Color e_color = 104;\n"
    "  repeated sint64 e_r_si64 = 105;\n"
    "  repeated fixed32 e_r_fx32 = 106;\n"
    "  optional double e_d = 107;\n"
    "  optional group EG = 108 { optional int32 v = 1; }\n"
    "  optional Set e_set = 109;\n"
    "}\n";

struct Fixture {
  Fixture() {
    BuildSchemaOrDie(&pool, kSchema, "round_trip.drune");
    prototype = factory.GetPrototype(pool.FindMessageTypeByName("rt.All"));
    Require(prototype != nullptr);
  }
  kv::DescriptorPool pool;
  kv::DynamicMessageFactory factory{&pool};
  const kv::Message* prototype;
};

bool Parse(const std::string& bytes, int block_size, kv::Message* message) {
  io::ArrayInputStream raw(bytes.data(), static_cast<int>(bytes.size()),
                           block_size);
  io::CodedInputStream input(&raw);
  return message->MergePartialFromCodedStream(&input) &&
         input.ConsumedEntireMessage();
}

std::string Print(const kv::Message& message) {
  std::string text;
  Require(kv::TextFormat::PrintToString(message, &text));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture* const fixture = new Fixture;
  FuzzInput input(data, size);
  const int block_choice = input.Below(16);
  const int block_size = block_choice == 0 ? -1 : block_choice;
  const std::string wire = input.Rest();

  std::unique_ptr<kv::Message> message(fixture->prototype->New());
  const bool parsed = Parse(wire, block_size, message.get());
  // Even a failed parse leaves a message that serializes consistently.
  const std::string first = SerializePartial(*message);
  if (!parsed) return 0;

  std::unique_ptr<kv::Message> reparsed(fixture->prototype->New());
  Require(Parse(first, -1, reparsed.get()));
  Require(SerializePartial(*reparsed) == first);

  // The text cannot carry unknown fields back.
  message->DiscardUnknownFields();
  const std::string text = Print(*message);
  kv::TextFormat::Parser parser;
  TextErrors errors;
  parser.RecordErrorsTo(&errors);
  parser.AllowPartialMessage(true);
  std::unique_ptr<kv::Message> from_text(fixture->prototype->New());
  Require(parser.ParseFromString(text, from_text.get()));
  Require(EqualMessages(*message, *from_text));
  Require(Print(*from_text) == text);
  return 0;
}
