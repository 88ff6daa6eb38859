// The compression codecs of record files, behind one small interface so that
// the record file code never depends on a particular library. Each codec
// wraps a compression library's own one-shot calls; which codecs a build has
// depends on the libraries found when it was configured (deflate through
// zlib always, zstd where libzstd was found).
//
// The library's own: included only by its sources.

#ifndef ZENTARA_KELVANE_RECORD_CODEC_INTERNAL_H_
#define ZENTARA_KELVANE_RECORD_CODEC_INTERNAL_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {
namespace internal {

// Compresses and decompresses whole blocks. An object keeps the library's
// state between blocks for speed, so it serves one writer or reader at a
// time. Not thread-safe.
class RecordCodec {
 public:
  virtual ~RecordCodec() {}

  // Replaces *output with the compressed form of `size` bytes at `data`;
  // false (with a reason in *error) only if the library fails.
  virtual bool Compress(const char* data, size_t size, std::string* output,
                        std::string* error) = 0;

  // Replaces the stored bytes in *block with the `expected_size` bytes they
  // decompress to. False, with a reason in *error, if they are not a valid
  // compressed block of exactly that size. The output grows with what the
  // data really decompresses to, never past `expected_size` plus one byte,
  // so a false declared size costs no memory.
  virtual bool Decompress(std::string* block, size_t expected_size,
                          std::string* error) = 0;
};

// A new codec of that name ("none", "deflate", "zstd"), or null if this
// build does not have it.
std::unique_ptr<RecordCodec> NewRecordCodec(const std::string& name);

// The names of the codecs this build has, in the order above.
std::vector<std::string> RecordCodecNames();

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_RECORD_CODEC_INTERNAL_H_
