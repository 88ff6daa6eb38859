/*
 * Compresses and decompresses blocks of bytes behind one interface, with the method chosen by
 * name: stored as is, raw deflate, or Zstandard when built in. Decompress replaces the caller's
 * stored block with its contents, and only after the checks pass. The two real decompressors ask
 * GrowOutput for room in a loop and accept a block only if its stream ends, yields exactly the
 * declared size and leaves no input over. They keep library state and an output buffer between
 * calls, so one object can serve only one call at a time.
 */
#include "zentara/kelvane/record_codec_internal.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <zlib.h>
#if defined(KELVANE_HAVE_ZSTD)
#  include <zstd.h>
#endif

namespace zentara {
namespace kelvane {
namespace internal {
namespace {

// Returns false so that callers can set the message and leave in one statement; `error` must not
// be null.
bool Fail(const std::string& what, std::string* error) {
  *error = what;
  return false;
}

// Makes room for more decompressed data after the `produced` bytes of
// *output: the room doubles, from 64 KiB, up to one byte past
// `expected_size`, which shows data beyond what was declared. Memory thus
// follows what the data really holds, not a declared size. False when no
// more room may be given.
bool GrowOutput(size_t produced, size_t expected_size, std::string* output) {
  if (produced < output->size()) return true;
  // For a declared size of 200,000 the output grows to 65,536, then 131,072, then 200,001 bytes,
  // and the next request is refused.
  const size_t limit = expected_size + 1;
  if (output->size() >= limit) return false;
  output->resize(
      std::min(limit, std::max<size_t>(output->size() * 2, 64 << 10)));
  return true;
}

// Says "or more" because decompression stops one byte past the declared size, so the real size may
// be larger than `produced`.
std::string SizeMismatch(const char* codec, size_t produced,
                         size_t expected_size) {
  return std::string(codec) + " data of " + std::to_string(produced) +
         " bytes or more, " + std::to_string(expected_size) + " declared";
}

// Stores blocks as they are.
class NoCodec : public RecordCodec {
 public:
  bool Compress(const char* data, size_t size, std::string* output,
                std::string*) override {
    output->assign(data, size);
    return true;
  }
  // The block already is the data, so it stays untouched and only its size is checked.
  bool Decompress(std::string* block, size_t expected_size,
                  std::string* error) override {
    if (block->size() != expected_size) {
      return Fail("stored size " + std::to_string(block->size()) +
                      " differs from " + std::to_string(expected_size),
                  error);
    }
    return true;
  }
};

// Raw deflate streams (no zlib header or trailer: the block has its own
// checksum), level 6.
class DeflateCodec : public RecordCodec {
 public:
  // Zeroed allocator fields make zlib use its default allocator; they must be set before the init
  // calls.
  DeflateCodec() {
    std::memset(&deflater_, 0, sizeof(deflater_));
    std::memset(&inflater_, 0, sizeof(inflater_));
  }
  // The flags guard against ending a stream that was never started, as each one is set up on first
  // use.
  ~DeflateCodec() override {
    if (deflater_ready_) deflateEnd(&deflater_);
    if (inflater_ready_) inflateEnd(&inflater_);
  }

  bool Compress(const char* data, size_t size, std::string* output,
                std::string* error) override {
    // avail_in and avail_out are of type uInt. Stopping at half its range leaves room for the
    // output bound, which is larger than the input.
    if (size > UINT_MAX / 2) return Fail("block too large", error);
    if (!deflater_ready_) {
      // The negative window size selects raw deflate with a 32 KiB window; inflateInit2 below has
      // to be given the same -15.
      if (deflateInit2(&deflater_, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
          Z_OK) {
        return Fail("cannot start deflate", error);
      }
      deflater_ready_ = true;
    } else if (deflateReset(&deflater_) != Z_OK) {
      return Fail("cannot restart deflate", error);
    }
    // With room for the worst case, a single Z_FINISH call can complete the stream, so anything
    // but Z_STREAM_END is a failure.
    output->resize(deflateBound(&deflater_, static_cast<uLong>(size)));
    deflater_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    deflater_.avail_in = static_cast<uInt>(size);
    deflater_.next_out = reinterpret_cast<Bytef*>(&(*output)[0]);
    deflater_.avail_out = static_cast<uInt>(output->size());
    if (deflate(&deflater_, Z_FINISH) != Z_STREAM_END) {
      return Fail("deflate did not finish", error);
    }
    output->resize(deflater_.total_out);
    return true;
  }

  bool Decompress(std::string* block, size_t expected_size,
                  std::string* error) override {
    // The declared size must stay below UINT_MAX, since the output may grow one byte past it and
    // avail_out must hold that.
    if (block->size() > UINT_MAX || expected_size >= UINT_MAX) {
      return Fail("block too large", error);
    }
    if (!inflater_ready_) {
      if (inflateInit2(&inflater_, -15) != Z_OK) {
        return Fail("cannot start inflate", error);
      }
      inflater_ready_ = true;
    } else if (inflateReset(&inflater_) != Z_OK) {
      return Fail("cannot restart inflate", error);
    }
    inflater_.next_in = reinterpret_cast<Bytef*>(&(*block)[0]);
    inflater_.avail_in = static_cast<uInt>(block->size());
    std::string* const output = &output_;
    output->clear();
    size_t produced = 0;
    int status = Z_OK;
    // Z_OK with a full buffer asks for more room. Z_OK with room left leads to another call, which
    // returns Z_BUF_ERROR if the input has run out.
    while (status == Z_OK && GrowOutput(produced, expected_size, output)) {
      inflater_.next_out = reinterpret_cast<Bytef*>(&(*output)[produced]);
      inflater_.avail_out = static_cast<uInt>(output->size() - produced);
      status = inflate(&inflater_, Z_NO_FLUSH);
      produced = output->size() - inflater_.avail_out;
    }
    output->resize(produced);
    if (status == Z_DATA_ERROR) {
      return Fail(std::string("deflate data damaged: ") +
                      (inflater_.msg != nullptr ? inflater_.msg : ""),
                  error);
    }
    if (status == Z_BUF_ERROR) return Fail("deflate data incomplete", error);
    // Without a stream end here, the output reached its limit of one byte too many; a stream that
    // ended may still have come out short.
    if (status != Z_STREAM_END || produced != expected_size) {
      return Fail(SizeMismatch("deflate", produced, expected_size), error);
    }
    if (inflater_.avail_in != 0) {
      return Fail("bytes after the end of the deflate data", error);
    }
    // Swapping avoids a copy and leaves the old block's storage for the next call. The failures
    // above return before this, so the caller's block then still holds its stored bytes.
    block->swap(output_);
    return true;
  }

 private:
  z_stream deflater_;
  z_stream inflater_;
  // The decompressed block, swapped with the stored one.
  std::string output_;
  bool deflater_ready_ = false;
  bool inflater_ready_ = false;
};

#if defined(KELVANE_HAVE_ZSTD)
// Zstandard frames, level 3 (the library's default).
class ZstdCodec : public RecordCodec {
 public:
  // Freeing a null context is allowed, so contexts that were never created need no check.
  ~ZstdCodec() override {
    ZSTD_freeCCtx(compressor_);
    ZSTD_freeDCtx(decompressor_);
  }

  bool Compress(const char* data, size_t size, std::string* output,
                std::string* error) override {
    if (compressor_ == nullptr) compressor_ = ZSTD_createCCtx();
    if (compressor_ == nullptr) return Fail("cannot start zstd", error);
    output->resize(ZSTD_compressBound(size));
    const size_t written = ZSTD_compressCCtx(compressor_, &(*output)[0],
                                             output->size(), data, size, 3);
    if (ZSTD_isError(written)) return Fail(ZSTD_getErrorName(written), error);
    output->resize(written);
    return true;
  }

  bool Decompress(std::string* block, size_t expected_size,
                  std::string* error) override {
    if (decompressor_ == nullptr) decompressor_ = ZSTD_createDCtx();
    if (decompressor_ == nullptr) return Fail("cannot start zstd", error);
    // A block that failed earlier may have left the decoder in the middle of a frame; without the
    // reset, this block would be read as its continuation.
    ZSTD_DCtx_reset(decompressor_, ZSTD_reset_session_only);
    ZSTD_inBuffer input = {block->data(), block->size(), 0};
    std::string* const output = &output_;
    output->clear();
    size_t produced = 0;
    // What ZSTD_decompressStream returns: 0 once the frame is complete.
    size_t remaining = 1;
    while (remaining != 0 && GrowOutput(produced, expected_size, output)) {
      // Offers the whole buffer with the position at `produced`, so each round appends to the
      // last.
      ZSTD_outBuffer out = {&(*output)[0], output->size(), produced};
      remaining = ZSTD_decompressStream(decompressor_, &out, &input);
      produced = out.pos;
      if (ZSTD_isError(remaining)) {
        return Fail(
            std::string("zstd data damaged: ") + ZSTD_getErrorName(remaining),
            error);
      }
      // Only spare room proves that the frame is cut short: with a full buffer, the decoder may
      // still hold data to hand out, even though all input is read.
      if (remaining != 0 && input.pos == input.size && out.pos < out.size) {
        return Fail("zstd data incomplete", error);
      }
    }
    output->resize(produced);
    if (remaining != 0 || produced != expected_size) {
      return Fail(SizeMismatch("zstd", produced, expected_size), error);
    }
    // The loop ends with the first frame, so a second frame after it is refused as well.
    if (input.pos != input.size) {
      return Fail("bytes after the end of the zstd data", error);
    }
    block->swap(output_);
    return true;
  }

 private:
  ZSTD_CCtx* compressor_ = nullptr;
  ZSTD_DCtx* decompressor_ = nullptr;
  // The decompressed block, swapped with the stored one.
  std::string output_;
};
#endif

}  // namespace

// Names match exactly; an unknown one, or "zstd" in a build without it, gives null. Each call
// makes a new codec with its own state.
std::unique_ptr<RecordCodec> NewRecordCodec(const std::string& name) {
  if (name == "none") return std::unique_ptr<RecordCodec>(new NoCodec);
  if (name == "deflate") return std::unique_ptr<RecordCodec>(new DeflateCodec);
#if defined(KELVANE_HAVE_ZSTD)
  if (name == "zstd") return std::unique_ptr<RecordCodec>(new ZstdCodec);
#endif
  return nullptr;
}

// Must list the same names, under the same build condition, as NewRecordCodec accepts.
std::vector<std::string> RecordCodecNames() {
  std::vector<std::string> names = {"none", "deflate"};
#if defined(KELVANE_HAVE_ZSTD)
  names.push_back("zstd");
#endif
  return names;
}

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara
