// Drives the composed input streams with a random sequence of Next, BackUp,
// Skip and ByteCount and checks every answer against a model that only keeps
// the position in the bytes the stack should show.
//
// The stack is a ConcatenatingInputStream over one to three parts, each an
// ArrayInputStream, a CopyingInputStreamAdaptor over a source that reads in
// short chunks, or a LimitingInputStream over an ArrayInputStream, all with
// fuzzer-chosen sizes and block sizes; optionally a LimitingInputStream sits
// on top of it all. Every buffer handed out must hold exactly the model's
// next bytes, Skip must succeed exactly when enough bytes are left,
// ByteCount must be the model position, and a top limiting stream, once
// destroyed, must leave the stack below positioned where reading stopped.
//
// Input: the shape of the stack (part count, then per part its kind, length,
// block size and limit or chunk size; then the top limit), followed by one
// operation per byte pair.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"

namespace {

namespace io = zentara::kelvane::io;
using zentara::kelvane::fuzz::FuzzInput;
using zentara::kelvane::fuzz::Require;

// Reads its bytes at most `chunk` at a time, as a pipe or socket would.
class ChunkedSource : public io::CopyingInputStream {
 public:
  ChunkedSource(std::string bytes, int chunk)
      : bytes_(std::move(bytes)), chunk_(chunk) {}

  int Read(void* buffer, int size) override {
    const int count = std::min<int>(
        {size, chunk_, static_cast<int>(bytes_.size() - position_)});
    std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return count;
  }

 private:
  std::string bytes_;
  int chunk_;
  size_t position_ = 0;
};

// Bytes that differ from their neighbours and from the same offset of other
// parts, so that a buffer from the wrong place cannot match.
std::string PartBytes(int part, int length) {
  std::string bytes(length, '\0');
  for (int i = 0; i < length; ++i) {
    bytes[i] = static_cast<char>(i * 131 + part * 71 + 17);
  }
  return bytes;
}

int BlockSize(FuzzInput* input) {
  const int choice = input->Below(40);
  return choice == 0 ? -1 : choice;
}

// One part of the concatenation, with what it owns.
struct Part {
  std::string bytes;  // what the part's source holds
  std::unique_ptr<io::ArrayInputStream> array;
  std::unique_ptr<io::CopyingInputStreamAdaptor> copying;
  std::unique_ptr<io::LimitingInputStream> limiting;
  io::ZeroCopyInputStream* stream = nullptr;
  std::string visible;  // what reading the part yields
};

void MakePart(int index, FuzzInput* input, Part* part) {
  const int kind = input->Below(3);
  part->bytes = PartBytes(index, input->Below(300));
  part->visible = part->bytes;
  const int length = static_cast<int>(part->bytes.size());
  if (kind == 1) {
    part->copying.reset(new io::CopyingInputStreamAdaptor(
        new ChunkedSource(part->bytes, 1 + input->Below(50)),
        BlockSize(input)));
    part->copying->SetOwnsCopyingStream(true);
    part->stream = part->copying.get();
    return;
  }
  part->array.reset(
      new io::ArrayInputStream(part->bytes.data(), length, BlockSize(input)));
  part->stream = part->array.get();
  if (kind == 2) {
    const int limit = input->Below(length + 10);
    part->limiting.reset(new io::LimitingInputStream(part->array.get(), limit));
    part->stream = part->limiting.get();
    part->visible.resize(std::min(length, limit));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const int part_count = 1 + input.Below(3);
  std::vector<Part> parts(part_count);
  std::vector<io::ZeroCopyInputStream*> streams;
  std::string model;
  for (int i = 0; i < part_count; ++i) {
    MakePart(i, &input, &parts[i]);
    streams.push_back(parts[i].stream);
    model += parts[i].visible;
  }
  io::ConcatenatingInputStream concatenated(streams.data(), part_count);

  // A top limit of 0 means none.
  const int top_limit = input.Below(1000);
  std::unique_ptr<io::LimitingInputStream> limited;
  io::ZeroCopyInputStream* stream = &concatenated;
  if (top_limit > 0) {
    limited.reset(new io::LimitingInputStream(&concatenated, top_limit - 1));
    stream = limited.get();
    model.resize(std::min<size_t>(model.size(), top_limit - 1));
  }

  int64_t position = 0;
  const int64_t end = static_cast<int64_t>(model.size());
  int backup_allowed = -1;  // size of the last buffer, while BackUp may follow
  for (int steps = 0; !input.empty() && steps < 10000; ++steps) {
    const int operation = input.Below(4);
    const int argument = input.Byte();
    switch (operation) {
      case 0: {
        const void* buffer;
        int length;
        if (stream->Next(&buffer, &length)) {
          Require(length >= 0 && length <= end - position);
          Require(std::memcmp(buffer, model.data() + position, length) == 0);
          position += length;
          backup_allowed = length;
        } else {
          Require(position == end);
          backup_allowed = -1;
        }
        break;
      }
      case 1:
        if (backup_allowed >= 0) {
          const int count = argument % (backup_allowed + 1);
          stream->BackUp(count);
          position -= count;
        }
        backup_allowed = -1;
        break;
      case 2: {
        // Mostly short skips, sometimes one far past the end.
        const int count = argument < 240 ? argument % 60 : argument * 8;
        const bool skipped = stream->Skip(count);
        if (count > 0) Require(skipped == (count <= end - position));
        position = std::min(position + count, end);
        backup_allowed = -1;
        break;
      }
      case 3:
        break;
    }
    Require(stream->ByteCount() == position);
  }

  if (limited != nullptr) {
    // Whatever the top stream hid of its last buffer goes back below it.
    limited.reset();
    Require(concatenated.ByteCount() == position);
  }
  return 0;
}
