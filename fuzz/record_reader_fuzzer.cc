// Reads the input as a record file, whole and in two splits, as dynamic
// messages of its embedded schema. No input may crash a reader or keep it
// from ending; every read must make progress; and where neither the whole
// read nor the splits meet any damage, the two splits together must read
// exactly the records of the whole read, in order.
//
// Input: the bytes of a record file. The split point is taken from the
// input's size, so that every input names one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "zentara/kelvane/record_file.h"

namespace {

namespace kelvane = zentara::kelvane;
using zentara::kelvane::fuzz::Require;

struct Read {
  bool opened = false;
  bool damaged = false;
  std::vector<std::string> records;
};

// Reads [begin, end), or everything when begin is negative, serializing
// each record that parses.
Read ReadRecords(const uint8_t* data, size_t size, int64_t begin, int64_t end) {
  Read read;
  kelvane::ArrayRecordFileInput input(data, static_cast<int64_t>(size));
  kelvane::RecordFileReader reader(&input);
  read.opened = reader.Open();
  if (!read.opened) {
    Require(!reader.error().empty());
    return read;
  }
  if (begin >= 0) reader.SetRange(begin, end);
  std::unique_ptr<kelvane::Message> message = reader.NewMessage();
  // A read consumes a record, or a damaged block of at least one byte.
  for (size_t reads = 0; reads <= 2 * size + 2; ++reads) {
    switch (reader.ReadMessage(message.get())) {
      case kelvane::RecordFileReader::kRecord:
        read.records.emplace_back();
        Require(message->SerializePartialToString(&read.records.back()));
        break;
      case kelvane::RecordFileReader::kDamaged:
      case kelvane::RecordFileReader::kBadRecord:
        Require(!reader.error().empty());
        read.damaged = true;
        break;
      case kelvane::RecordFileReader::kFailed:
        // Only a missing codec fails on memory input.
        Require(reader.error().find("is not in this build") !=
                std::string::npos);
        read.damaged = true;
        return read;
      case kelvane::RecordFileReader::kEnd:
        return read;
    }
  }
  std::abort();  // the reader never ended
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Read whole = ReadRecords(data, size, -1, -1);
  if (!whole.opened) return 0;
  const int64_t middle = static_cast<int64_t>((size * 37) % (size + 1));
  const Read first = ReadRecords(data, size, 0, middle);
  const Read second =
      ReadRecords(data, size, middle, static_cast<int64_t>(size));
  if (!whole.damaged && !first.damaged && !second.damaged) {
    std::vector<std::string> joined = first.records;
    joined.insert(joined.end(), second.records.begin(), second.records.end());
    Require(joined == whole.records);
  }
  return 0;
}
