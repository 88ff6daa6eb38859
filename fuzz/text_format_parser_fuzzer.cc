// Feeds arbitrary text to the text-format parser, reading into a dynamic
// message of a small schema that has every kind of scalar, an enum, a
// recursive sub-message, a group, repeated fields, extensions and a
// message-set member. Whatever parses must print to text that parses back and
// prints identically. Any crash, sanitizer report or abort is a bug.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_util.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/text_format.h"

namespace {

namespace kv = zentara::kelvane;
using zentara::kelvane::fuzz::DynamicSchema;
using zentara::kelvane::fuzz::Require;
using zentara::kelvane::fuzz::TextErrors;

const char kSchema[] =
    "package fuzz;\n"
    "enum Color { RED = 0; GREEN = 1; BLUE = -2; }\n"
    "message Node {\n"
    "  optional int32 i32 = 1;\n"
    "  optional int64 i64 = 2;\n"
    "  optional uint32 u32 = 3;\n"
    "  optional uint64 u64 = 4;\n"
    "  optional sint32 s32 = 5;\n"
    "  optional fixed64 f64 = 6;\n"
    "  optional float fl = 7;\n"
    "  optional double db = 8;\n"
    "  optional bool b = 9;\n"
    "  optional string s = 10;\n"
    "  optional bytes by = 11;\n"
    "  optional Color color = 12;\n"
    "  optional Node child = 13;\n"
    "  repeated Node children = 14;\n"
    "  repeated int32 ri = 15;\n"
    "  repeated string rs = 16;\n"
    "  repeated Color rc = 17;\n"
    "  optional group Grp = 18 { optional int32 a = 1; optional Node n = 2; }\n"
    "  repeated double rd = 19;\n"
    "  optional Set set = 20;\n"
    "  extensions 100 to 199;\n"
    "}\n"
    "message Set { option message_set_wire_format = true;\n"
    "  extensions 4 to max; }\n"
    "message Item { extend Set { optional Item item = 10; }\n"
    "  optional int32 v = 1; }\n"
    "message Outer { required int32 req = 1; optional Node node = 2; }\n"
    "extend Node { optional int32 ext = 100; repeated Node rext = 101; }\n";

const char* const kSeeds[] = {
    "i32: -5 i64: 9223372036854775807 u32: 4294967295 u64: 0x10\n",
    "s32: -2147483648 f64: 077 fl: 1.5e3 db: -inf b: true\n",
    "s: \"a\\n\\x01\\377\" by: 'z' color: BLUE rc: GREEN rc: RED\n",
    "child { child < i32: 1 > } children: { s: \"x\" } children {}\n",
    "Grp { a: 3 n { ri: 1 ri: -1 } } rs: \"\" rd: nan rd: 0.1\n",
    "[fuzz.ext]: 7 [fuzz.rext] { [fuzz.ext]: 8 }\n",
    "set { [fuzz.Item] { v: 1 } } set { [fuzz.Item.item] { v: 2 } }\n",
};

struct Fixture {
  DynamicSchema schema{kSchema, "fuzz.drune"};
  const kv::Message* node = schema.Prototype("fuzz.Node");
  const kv::Message* outer = schema.Prototype("fuzz.Outer");
};

Fixture* fixture = nullptr;

// Parses `text`, delivered in blocks of `block_size` bytes (-1: one block),
// into a fresh copy of `prototype`; on success checks that the printed form
// is a fixed point of parse-then-print. Returns whether the text parsed.
bool Check(const kv::Message* prototype, const std::string& text,
           int block_size) {
  TextErrors errors;
  kv::TextFormat::Parser parser;
  parser.RecordErrorsTo(&errors);
  std::unique_ptr<kv::Message> message(prototype->New());
  kv::io::ArrayInputStream input(text.data(), static_cast<int>(text.size()),
                                 block_size);
  if (!parser.Parse(&input, message.get())) return false;

  std::string printed;
  Require(kv::TextFormat::PrintToString(*message, &printed));
  std::unique_ptr<kv::Message> reparsed(prototype->New());
  Require(parser.ParseFromString(printed, reparsed.get()));
  std::string reprinted;
  Require(kv::TextFormat::PrintToString(*reparsed, &reprinted));
  Require(printed == reprinted);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fixture = new Fixture;
  for (const char* seed : kSeeds) Require(Check(fixture->node, seed, 3));
  return 0;
}

// The first byte picks the message type and the input's block size; the rest
// is the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const kv::Message* prototype = data[0] & 1 ? fixture->outer : fixture->node;
  const int block_size = (data[0] >> 1) % 8 == 0 ? -1 : (data[0] >> 1) % 8;
  Check(prototype,
        std::string(reinterpret_cast<const char*>(data) + 1, size - 1),
        block_size);
  return 0;
}
