// Feeds arbitrary bytes to the JSON parser, reading into a dynamic message of
// a small schema that has every kind of scalar, an enum, a recursive
// sub-message, a group, repeated fields, extensions, a message-set member and
// a type with required fields. Checks, for every input:
// - what the message parser accepts is well-formed JSON to the document
//   validator, and is accepted as well when unknown keys are ignored;
// - a failed parse leaves the message exactly as it was;
// - what parses prints (compact and indented) to text that parses back to
//   the same bytes and prints identically.
// Any crash, sanitizer report or abort is a bug.
//
// The first byte picks the options: bit 0 ignores unknown keys, bit 1 picks
// the type with required fields, bit 2 parses into a message that already
// holds fields, bit 3 uses the partial form. The rest is the JSON text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_util.h"
#include "zentara/kelvane/json_format.h"
#include "zentara/kelvane/text_format.h"

namespace {

namespace kv = zentara::kelvane;
using zentara::kelvane::fuzz::DynamicSchema;
using zentara::kelvane::fuzz::Require;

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
    "  repeated sfixed64 r64 = 21;\n"
    "  repeated bytes rby = 22;\n"
    "  extensions 100 to 199;\n"
    "}\n"
    "message Set { option message_set_wire_format = true;\n"
    "  extensions 4 to max; }\n"
    "message Item { extend Set { optional Item item = 10; }\n"
    "  optional int32 v = 1; }\n"
    "message Outer { required int32 req = 1; optional Node node = 2;\n"
    "  repeated Outer more = 3; }\n"
    "extend Node { optional int32 ext = 100; repeated Node rext = 101; }\n";

struct Fixture {
  DynamicSchema schema{kSchema, "fuzz.drune"};
  const kv::Message* node = schema.Prototype("fuzz.Node");
  const kv::Message* outer = schema.Prototype("fuzz.Outer");
};

Fixture* fixture = nullptr;

std::string Bytes(const kv::Message& message) {
  std::string bytes;
  Require(message.SerializePartialToString(&bytes));
  return bytes;
}

bool Parse(const std::string& json, bool ignore_unknown, bool partial,
           kv::Message* message) {
  kv::JsonFormat::ParseOptions options;
  options.ignore_unknown = ignore_unknown;
  std::string error;
  return partial
             ? kv::JsonFormat::ParsePartialFromString(json, options, message,
                                                      &error)
             : kv::JsonFormat::ParseFromString(json, options, message, &error);
}

void Check(uint8_t flags, const std::string& json) {
  const bool ignore_unknown = (flags & 1) != 0;
  const kv::Message* prototype =
      (flags & 2) != 0 ? fixture->outer : fixture->node;
  const bool prefilled = (flags & 4) != 0;
  const bool partial = (flags & 8) != 0;

  std::unique_ptr<kv::Message> message(prototype->New());
  if (prefilled) {
    Require(kv::TextFormat::ParseFromString(
        prototype == fixture->node ? "i32: 7 rs: \"kept\" child { b: true }"
                                   : "req: 1 node { s: \"kept\" }",
        message.get()));
  }
  const std::string before = Bytes(*message);
  const bool parsed = Parse(json, ignore_unknown, partial, message.get());
  const bool valid = kv::JsonFormat::ValidateJson(json, nullptr);
  if (!parsed) {
    Require(Bytes(*message) == before);
    return;
  }
  Require(valid);
  const std::string bytes = Bytes(*message);
  if (!ignore_unknown) {
    std::unique_ptr<kv::Message> lenient(prototype->New());
    Require(Parse(json, true, partial, lenient.get()));
    Require(Bytes(*lenient) == bytes);
  }

  for (bool indent : {false, true}) {
    kv::JsonFormat::PrintOptions options;
    options.indent = indent;
    options.enums_as_numbers = (flags & 16) != 0;
    std::string printed;
    Require(
        kv::JsonFormat::PrintToString(*message, options, &printed, nullptr));
    std::unique_ptr<kv::Message> reparsed(prototype->New());
    Require(Parse(printed, false, true, reparsed.get()));
    Require(Bytes(*reparsed) == bytes);
    std::string reprinted;
    Require(
        kv::JsonFormat::PrintToString(*reparsed, options, &reprinted, nullptr));
    Require(printed == reprinted);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fixture = new Fixture;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Check(data[0],
        std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  return 0;
}
