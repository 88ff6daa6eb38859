// Feeds arbitrary text to the schema parser. Whatever parses without errors
// is built into a fresh pool, collecting the pool's errors. Any crash,
// sanitizer report or abort is a bug; neither step may refuse the input in
// any way other than by reporting errors.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zentara/kelvane/compiler/parser.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"

namespace {

namespace kv = zentara::kelvane;

class DiscardTextErrors : public kv::io::ErrorCollector {
 public:
  void AddError(int, int, const std::string&) override {}
};

class DiscardPoolErrors : public kv::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string&, const std::string&, const kv::Message*,
                ErrorLocation, const std::string&) override {}
};

const char* const kSeeds[] = {
    "syntax = \"drune2\";\npackage a.b;\n"
    "option java_package = \"q\";\noption optimize_for = SPEED;\n",
    "message M { optional int32 a = 1 [default = -0x10];\n"
    "  repeated M m = 2; extensions 10 to max;\n"
    "  optional group G = 3 { required string s = 1 [default = \"\\001\"]; }\n"
    "  message N { enum E { X = 0; Y = -1; } optional E e = 1 [default = Y]; }\n"
    "}\nextend M { optional double d = 10 [default = -1.5e10]; }\n",
    "message M { option message_set_wire_format = true; extensions 4 to max; }\n"
    "enum E { A = 1; B = -2; }\n"
    "service S { rpc Call(M) returns (.M) { ; } rpc Other(M) returns (M); }\n",
};

// Returns whether `text` parsed and built without errors.
bool Check(const std::string& text) {
  DiscardTextErrors text_errors;
  kv::io::ArrayInputStream stream(text.data(), static_cast<int>(text.size()));
  kv::io::Tokenizer tokenizer(&stream, &text_errors);
  kv::compiler::Parser parser;
  parser.RecordErrorsTo(&text_errors);
  kv::compiler::SourceLocationTable locations;
  parser.RecordSourceLocationsTo(&locations);
  kv::FileDescriptorDrune file;
  if (!parser.Parse(&tokenizer, &file)) return false;

  file.set_name("fuzz.drune");
  kv::DescriptorPool pool;
  DiscardPoolErrors pool_errors;
  return pool.BuildFileCollectingErrors(file, &pool_errors) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* seed : kSeeds) {
    if (!Check(seed)) std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
