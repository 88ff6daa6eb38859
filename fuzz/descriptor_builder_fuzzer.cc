// Parses arbitrary bytes as a FileDescriptorDrune and builds it into a pool
// that sees a small base file (which the input may import), collecting the
// pool's errors. A file that builds must survive DebugString and CopyTo; the
// copy must build again in a fresh pool and copy out to the same bytes and
// print the same text; and the printed schema text must parse back into a
// file that builds and prints that text again. Any crash, sanitizer report or abort is a bug.
//
// Input: the serialized FileDescriptorDrune.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"

namespace {

namespace kv = zentara::kelvane;
using zentara::kelvane::fuzz::BuildSchemaOrDie;
using zentara::kelvane::fuzz::ParseSchema;
using zentara::kelvane::fuzz::PoolErrors;
using zentara::kelvane::fuzz::Require;

const char kBase[] =
    "package base;\n"
    "enum Kind { NONE = 0; SOME = 1; }\n"
    "message Item { optional int32 id = 1; extensions 100 to 199;\n"
    "  message Inner { optional string s = 1; } }\n"
    "message Set { option message_set_wire_format = true;\n"
    "  extensions 4 to max; }\n";

// Builds `file` into a fresh pool over the base; on success returns the
// CopyTo bytes and the DebugString of the result.
bool Rebuild(const kv::DescriptorPool& base,
             const kv::FileDescriptorDrune& file, std::string* copied,
             std::string* printed) {
  kv::DescriptorPool pool(&base);
  PoolErrors errors;
  const kv::FileDescriptor* built =
      pool.BuildFileCollectingErrors(file, &errors);
  Require((built == nullptr) == errors.seen());
  if (built == nullptr) return false;
  kv::FileDescriptorDrune copy;
  built->CopyTo(&copy);
  Require(copy.SerializePartialToString(copied));
  *printed = built->DebugString();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kv::DescriptorPool* const base = [] {
    kv::DescriptorPool* pool = new kv::DescriptorPool;
    BuildSchemaOrDie(pool, kBase, "base.drune");
    return pool;
  }();

  kv::FileDescriptorDrune input;
  if (!input.ParsePartialFromArray(data, static_cast<int>(size))) return 0;

  kv::DescriptorPool pool(base);
  PoolErrors errors;
  const kv::FileDescriptor* file =
      pool.BuildFileCollectingErrors(input, &errors);
  Require((file == nullptr) == errors.seen());
  if (file == nullptr) return 0;
  Require(pool.FindFileByName(file->name()) == file);

  const std::string printed = file->DebugString();
  kv::FileDescriptorDrune copy;
  file->CopyTo(&copy);
  std::string copied;
  Require(copy.SerializePartialToString(&copied));

  // The copy builds again and copies out and prints unchanged.
  std::string recopied;
  std::string reprinted;
  Require(Rebuild(*base, copy, &recopied, &reprinted));
  Require(recopied == copied);
  Require(reprinted == printed);

  // The printed text reads back into a file that prints the same. (Its
  // schema message may order nested types differently: the text puts a
  // group's type where the group field is.)
  kv::FileDescriptorDrune reparsed;
  Require(ParseSchema(printed, file->name(), &reparsed));
  Require(Rebuild(*base, reparsed, &recopied, &reprinted));
  Require(reprinted == printed);
  return 0;
}
