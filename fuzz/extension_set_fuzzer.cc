// Feeds arbitrary wire data to an ExtensionSet through its own codec: every
// field goes to ExtensionSet::ParseField on behalf of a reflection that owns
// the set, for a type whose field numbers are all extension numbers. The
// pool declares extensions of every kind at some of them (the rest end up
// as unknown fields), among them a message type with a required field.
//
// What was read must size and serialize consistently, also when serialized
// in two number ranges split at a fuzzer-chosen number; it must parse back
// to a set that serializes identically; a merged copy must serialize the
// same; and clearing must leave nothing to list or write. Any crash,
// sanitizer report or abort is a bug.
//
// Input: one byte choosing the block size, one the split number, then the
// wire data.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/extension_set.h"
#include "zentara/kelvane/generated_message_reflection.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/wire_format.h"

namespace {

namespace kv = zentara::kelvane;
namespace io = zentara::kelvane::io;
using kv::internal::ExtensionSet;
using kv::internal::GeneratedMessageReflection;
using kv::internal::WireFormat;
using zentara::kelvane::fuzz::BuildSchemaOrDie;
using zentara::kelvane::fuzz::FuzzInput;
using zentara::kelvane::fuzz::Require;

const char kSchema[] =
    "package es;\n"
    "enum Color { RED = 1; GREEN = 2; }\n"
    "message Host { extensions 1 to max; }\n"
    "message Leaf { required int32 id = 1; optional Host host = 2; }\n"
    "extend Host {\n"
    "  optional int32 i32 = 1 [default = 7];   repeated int32 r_i32 = 2;\n"
    "  optional int64 i64 = 3;                 repeated uint64 r_u64 = 4;\n"
    "  optional uint32 u32 = 5;                repeated sint32 r_si32 = 6;\n"
    "  optional sint64 si64 = 7;               repeated fixed32 r_fx32 = 8;\n"
    "  optional fixed64 fx64 = 9;              repeated sfixed64 r_sfx64 = 10;\n"
    "  optional float f = 11;                  repeated double r_d = 12;\n"
    "  optional bool b = 13;                   repeated bool r_b = 14;\n"
    "  optional string s = 15 [default = \"d\"]; repeated bytes r_by = 16;\n"
    "  optional Color color = 17;              repeated Color r_color = 18;\n"
    "  optional Leaf leaf = 19;                repeated Leaf r_leaf = 20;\n"
    "  optional group G = 21 { optional int32 a = 1; }\n"
    "  repeated group RG = 22 { optional Host host = 1; }\n"
    "  optional Host host = 1000;              repeated sfixed32 big = 536870911;\n"
    "}\n";

struct Fixture {
  Fixture() {
    BuildSchemaOrDie(&pool, kSchema, "extension_set.drune");
    host = pool.FindMessageTypeByName("es.Host");
    Require(host != nullptr);
  }
  kv::DescriptorPool pool;
  kv::DynamicMessageFactory factory{&pool};
  const kv::Descriptor* host;
};

// An extension set with the reflection of its owner: the owner has no
// fields of its own, so the reflection needs no storage beyond two distinct
// addresses (a message and its default instance).
struct Owner {
  explicit Owner(Fixture* fixture)
      : set(fixture->host, &fixture->pool, &fixture->factory),
        reflection(fixture->host, &storage, &default_storage, nullptr, nullptr,
                   &set) {}
  ExtensionSet set;
  int storage = 0;
  int default_storage = 0;
  GeneratedMessageReflection reflection;
};

// Reads fields until the input ends; false on any malformed field or an
// end-group tag, which a top-level message cannot have.
bool Parse(const std::string& bytes, int block_size, Owner* owner) {
  io::ArrayInputStream raw(bytes.data(), static_cast<int>(bytes.size()),
                           block_size);
  io::CodedInputStream input(&raw);
  for (;;) {
    const kv::uint32 tag = input.ReadTag();
    if (tag == 0) return input.ConsumedEntireMessage();
    if (WireFormat::GetTagWireType(tag) == WireFormat::WIRE_END_GROUP) {
      return false;
    }
    if (!owner->set.ParseField(tag, &input, &owner->reflection)) return false;
  }
}

std::string Serialize(const Owner& owner, int start, int end) {
  std::string bytes;
  {
    io::StringOutputStream raw(&bytes);
    io::CodedOutputStream output(&raw);
    Require(owner.set.SerializeWithCachedSizes(start, end, &owner.reflection,
                                               &output));
  }
  return bytes;
}

const int kEnd = kv::FieldDescriptor::kMaxNumber + 1;

// The whole set, checked against its computed size.
std::string SerializeAll(const Owner& owner) {
  const int size = owner.set.ByteSize(&owner.reflection);
  const std::string bytes = Serialize(owner, 0, kEnd);
  Require(static_cast<int>(bytes.size()) == size);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture* const fixture = new Fixture;
  FuzzInput input(data, size);
  const int block_choice = input.Below(8);
  const int block_size = block_choice == 0 ? -1 : block_choice;
  const int split = input.Below(24);
  const std::string wire = input.Rest();

  Owner owner(fixture);
  const bool parsed = Parse(wire, block_size, &owner);
  const std::string first = SerializeAll(owner);
  Require(Serialize(owner, 0, split) + Serialize(owner, split, kEnd) == first);
  owner.set.IsInitialized();

  Owner merged(fixture);
  merged.set.MergeFrom(owner.set);
  Require(SerializeAll(merged) == first);

  if (parsed) {
    Owner reparsed(fixture);
    Require(Parse(first, -1, &reparsed));
    Require(SerializeAll(reparsed) == first);
    Require(reparsed.set.IsInitialized() == owner.set.IsInitialized());
  }

  owner.set.Clear();
  std::vector<const kv::FieldDescriptor*> present;
  owner.set.AppendToList(&present);
  Require(present.empty());
  Require(SerializeAll(owner).empty());
  return 0;
}
