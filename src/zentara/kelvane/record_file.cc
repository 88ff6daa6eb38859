/*
 * Writes and reads files of length-prefixed messages packed into compressed, checksummed blocks.
 * On the writing side Open() emits the header, Write() serializes records into block_data_, and
 * Flush() turns that buffer into one block. On the reading side Open() parses the header and
 * builds the schema, after which ReadMessage() and ReadBytes() both go through PrepareBlock(),
 * which calls ReadBlock() once the current block is used up. Damaged blocks lead through Damaged()
 * and FindMarker() to the next sync marker. Both classes keep a sticky failed_ flag, and the
 * reader's block_position_ and block_decoder_ must advance together.
 */
#include "zentara/kelvane/record_file.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>

#include <zlib.h>

#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/record_codec_internal.h"
#include "zentara/kelvane/schema_container.h"
#include "zentara/kelvane/stubs/port_internal.h"

namespace zentara {
namespace kelvane {
namespace {

// The first eight bytes of every record file. The high first byte and the
// CR LF catch transfers that strip the eighth bit or translate newlines.
const char kMagic[8] = {'\x89', 'K', 'V', 'R', 'E', 'C', '\r', '\n'};
const int kMagicSize = 8;
const int kMarkerSize = 16;
// Magic, version and body length.
const int kHeaderPrefixSize = 16;
// The longest block prefix: three varints of at most ten bytes.
const int kMaxBlockPrefixSize = 30;
// Checksum and marker after a block's payload.
const int kBlockTrailerSize = 4 + kMarkerSize;

// Fixed-width integers are little-endian, assembled byte by byte so that
// every machine writes and reads the same bytes.
void AppendFixed32(uint32 value, std::string* out) {
  // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
  for (int shift = 0; shift < 32; shift += 8) {
    out->push_back(static_cast<char>((value >> shift) & 0xff));
  }
}

uint32 ReadFixed32(const char* data) {
  uint32 value = 0;
  // Starts from the highest byte, the last one stored. The cast to uint8 matters where char is
  // signed: a byte such as 0x89 would otherwise be sign-extended and overwrite the bits above it.
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<uint8>(data[i]);
  }
  return value;
}

void AppendVarint(uint64 value, std::string* out) {
  // Seven bits per byte, lowest group first, with the high bit set on every byte but the last. 300
  // becomes 0xAC 0x02; zero still takes one byte.
  while (value >= 0x80) {
    out->push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

void AppendString(const std::string& value, std::string* out) {
  AppendVarint(value.size(), out);
  out->append(value);
}

// Reads a varint of at most ten bytes from [*cursor, end); false if it does
// not end there.
bool ReadVarint(const char** cursor, const char* end, uint64* value) {
  *value = 0;
  for (int shift = 0; shift < 70 && *cursor < end; shift += 7) {
    const uint8 byte = static_cast<uint8>(*(*cursor)++);
    *value |= static_cast<uint64>(byte & 0x7f) << shift;
    // The tenth byte lands at shift 63, where only one bit of a uint64 is left, so a last byte
    // above 1 there is rejected instead of silently losing bits.
    if ((byte & 0x80) == 0) return shift < 63 || byte <= 1;
  }
  return false;
}

bool ReadString(const char** cursor, const char* end, std::string* value) {
  uint64 size;
  // The size is compared with the bytes left before the cursor moves, so a huge declared size
  // cannot push the pointer past the end. On failure the cursor may already stand after the
  // length.
  if (!ReadVarint(cursor, end, &size) ||
      size > static_cast<uint64>(end - *cursor)) {
    return false;
  }
  value->assign(*cursor, static_cast<size_t>(size));
  *cursor += size;
  return true;
}

// Pass 0 to start, or an earlier result to carry on over a further piece, which is how the header
// and block checksums span several buffers. The size must fit zlib's uInt.
uint32 Crc32(uint32 crc, const char* data, size_t size) {
  return static_cast<uint32>(crc32(crc, reinterpret_cast<const Bytef*>(data),
                                   static_cast<uInt>(size)));
}

// A marker that overlaps itself (a proper suffix equal to a prefix) could be
// found starting inside another copy of itself; such markers are drawn
// again.
bool OverlapsItself(const std::string& marker) {
  // Tries every shift and compares the tail with a prefix of the same length. "abca" overlaps at
  // shift 3, because its last "a" equals its first; likewise any marker whose first and last bytes
  // are equal is refused.
  for (size_t shift = 1; shift < marker.size(); ++shift) {
    if (marker.compare(shift, std::string::npos, marker, 0,
                       marker.size() - shift) == 0) {
      return true;
    }
  }
  return false;
}

uint64 SplitMix64(uint64* state) {
  uint64 z = (*state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// 16 random bytes: the system's random source, mixed with the time and an
// address in case that source is weak.
std::string NewSyncMarker() {
  uint64 state = static_cast<uint64>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  state ^= reinterpret_cast<uintptr_t>(&state);
  std::random_device device;
  std::string marker;
  // Each half of the marker mixes fresh device output into the state before scrambling it, and the
  // state carries over into a redraw, so a rejected marker does not simply come up again.
  do {
    marker.clear();
    for (int i = 0; i < 2; ++i) {
      state ^= (static_cast<uint64>(device()) << 32) ^ device();
      const uint64 bits = SplitMix64(&state);
      for (int shift = 0; shift < 64; shift += 8) {
        marker.push_back(static_cast<char>((bits >> shift) & 0xff));
      }
    }
  } while (OverlapsItself(marker));
  return marker;
}

std::string CodecList() {
  std::string list;
  for (const std::string& name : internal::RecordCodecNames()) {
    list += (list.empty() ? "" : ", ") + name;
  }
  return list;
}

// Collects the problems of building the embedded schema into one text.
class SchemaErrors : public DescriptorPool::ErrorCollector {
 public:
  // Errors are joined with "; ", each as file, element and message. The element is left out when
  // it is empty or just repeats the file name.
  void AddError(const std::string& filename, const std::string& element_name,
                const Message*, ErrorLocation,
                const std::string& message) override {
    if (!text_.empty()) text_ += "; ";
    text_ += filename;
    if (!element_name.empty() && element_name != filename) {
      text_ += ": " + element_name;
    }
    text_ += ": " + message;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Whether `data` holds exactly `count` delimited records.
bool HoldsRecords(const std::string& data, int64 count) {
  const char* cursor = data.data();
  const char* const end = cursor + data.size();
  // Walks the length prefixes without parsing the records. ReadBytes() and ReadMessage() rely on
  // this having passed: they treat an unreadable length as a programming error, not as damaged
  // input.
  for (int64 i = 0; i < count; ++i) {
    uint64 size;
    if (!ReadVarint(&cursor, end, &size) ||
        size > static_cast<uint64>(end - cursor)) {
      return false;
    }
    cursor += size;
  }
  // Bytes left over after the last record count as a mismatch too.
  return cursor == end;
}

}  // namespace

std::vector<std::string> RecordFileCodecs() {
  return internal::RecordCodecNames();
}

// ---------------------------------------------------------------------------
// RecordFileWriter

RecordFileWriter::RecordFileWriter(io::ZeroCopyOutputStream* output)
    : output_(output) {}

// Defined here and not in the header, because destroying the codec's unique_ptr needs the complete
// RecordCodec, which the header only forward-declares. The reader's destructor is here for the
// same reason.
RecordFileWriter::~RecordFileWriter() = default;

// Keeps the first failure's text, since later ones are usually its consequences, and makes the
// failure permanent. Returns false so that callers can return its result directly.
bool RecordFileWriter::Fail(const std::string& what) {
  if (!failed_) error_ = what;
  failed_ = true;
  return false;
}

bool RecordFileWriter::WriteBytes(const std::string& bytes) {
  size_t written = 0;
  // The stream decides how large each buffer is, so the bytes may go out in several pieces. The
  // unused tail of the last buffer is handed back with BackUp(); otherwise it would become part of
  // the file.
  while (written < bytes.size()) {
    void* data;
    int size;
    if (!output_->Next(&data, &size)) {
      return Fail("the output refused a write");
    }
    const size_t chunk =
        std::min(bytes.size() - written, static_cast<size_t>(size));
    std::memcpy(data, bytes.data() + written, chunk);
    written += chunk;
    if (chunk < static_cast<size_t>(size)) {
      output_->BackUp(size - static_cast<int>(chunk));
    }
  }
  return true;
}

bool RecordFileWriter::Open(const Descriptor* root_type,
                            const RecordFileWriterOptions& options) {
  KELVANE_CHECK(!open_) << "RecordFileWriter::Open called twice";
  // Set before anything can fail, so a writer whose Open() returned false cannot be opened again.
  open_ = true;
  codec_ = internal::NewRecordCodec(options.codec);
  if (codec_ == nullptr) {
    return Fail("codec \"" + options.codec +
                "\" is not in this build (it has " + CodecList() + ")");
  }
  type_name_ = root_type->full_name();
  // Zero or a negative size becomes 1. Since even an empty record takes one byte for its length,
  // every Write() then produces a block of its own.
  block_size_ = std::max(options.block_size, 1);
  sync_marker_ = NewSyncMarker();

  std::string schema;
  {
    io::StringOutputStream schema_output(&schema);
    if (!WriteSchemaContainer({root_type->file()}, &schema_output)) {
      return Fail("cannot write the schema");
    }
  }
  // The order of these fields is the format: type name, codec, schema, metadata count, then the
  // pairs. RecordFileReader::Open() parses them in exactly this order.
  std::string body;
  AppendString(type_name_, &body);
  AppendString(options.codec, &body);
  AppendString(schema, &body);
  AppendVarint(options.metadata.size(), &body);
  for (const auto& entry : options.metadata) {
    AppendString(entry.first, &body);
    AppendString(entry.second, &body);
  }
  // The reader refuses a larger header, so writing one would produce a file that cannot be opened.
  if (body.size() > static_cast<size_t>(RecordFileReader::kMaxHeaderSize)) {
    return Fail("header of " + std::to_string(body.size()) +
                " bytes, over the limit of " +
                std::to_string(RecordFileReader::kMaxHeaderSize));
  }
  std::string header(kMagic, kMagicSize);
  AppendFixed32(kRecordFileVersion, &header);
  AppendFixed32(static_cast<uint32>(body.size()), &header);
  header += body;
  // The checksum leaves out the magic but covers version, body length, body and the marker,
  // although the marker is stored after it. With a body of 100 bytes the header is 8 + 4 + 4 + 100
  // + 4 + 16 = 136 bytes long.
  uint32 crc = Crc32(0, header.data() + kMagicSize, header.size() - kMagicSize);
  crc = Crc32(crc, sync_marker_.data(), sync_marker_.size());
  AppendFixed32(crc, &header);
  header += sync_marker_;
  return WriteBytes(header);
}

bool RecordFileWriter::Write(const Message& record) {
  if (failed_) return false;
  KELVANE_CHECK(open_ && !closed_) << "RecordFileWriter::Write outside "
                                      "Open() and Close()";
  // Comparing descriptor pointers avoids a name comparison for each record; names are compared
  // only when the descriptor differs from the last accepted one. A mismatch sets error_ without
  // going through Fail(), so the writer stays usable.
  if (record.GetDescriptor() != checked_type_) {
    if (record.GetDescriptor()->full_name() != type_name_) {
      error_ = "a " + record.GetDescriptor()->full_name() +
               " record in a file of " + type_name_;
      return false;
    }
    checked_type_ = record.GetDescriptor();
  }
  // Must come before SerializeWithCachedSizes(), which uses the sizes this call stores in the
  // message.
  const int size = record.ByteSize();
  AppendVarint(static_cast<uint32>(size), &block_data_);
  const size_t start = block_data_.size();
  block_data_.resize(start + static_cast<size_t>(size));
  {
    // Serializes straight into the block buffer, without a temporary copy. For an empty record
    // `start` equals the string's size, an index that operator[] permits.
    io::ArrayOutputStream array(&block_data_[start], size);
    io::CodedOutputStream encoder(&array);
    if (!record.SerializeWithCachedSizes(&encoder)) {
      // The half-written record stays in block_data_, but it never reaches the output, because
      // Flush() returns early once failed_ is set.
      return Fail("cannot serialize a record");
    }
  }
  ++block_records_;
  ++records_written_;
  // Tested after the record is added, so a block may exceed the block size by part of a record.
  // With the default of 65536, 65000 pending bytes and a 1000-byte record give a block of 65000 +
  // 2 + 1000 = 66002 bytes.
  if (block_data_.size() >= static_cast<size_t>(block_size_)) return Flush();
  return true;
}

bool RecordFileWriter::Flush() {
  if (failed_) return false;
  // An empty block is never written; ReadBlock() would take a record count of zero for damage.
  if (block_records_ == 0) return true;
  std::string codec_error;
  if (!codec_->Compress(block_data_.data(), block_data_.size(), &compressed_,
                        &codec_error)) {
    return Fail("cannot compress a block: " + codec_error);
  }
  block_.clear();
  // The prefix holds the record count, the size before compression and the stored size. The
  // checksum covers prefix and payload but not the marker, which lets the reader tell a block with
  // a damaged marker from one with damaged contents.
  AppendVarint(static_cast<uint64>(block_records_), &block_);
  AppendVarint(block_data_.size(), &block_);
  AppendVarint(compressed_.size(), &block_);
  block_ += compressed_;
  AppendFixed32(Crc32(0, block_.data(), block_.size()), &block_);
  block_ += sync_marker_;
  block_data_.clear();
  block_records_ = 0;
  ++blocks_written_;
  return WriteBytes(block_);
}

bool RecordFileWriter::Close() {
  const bool flushed = Flush();
  // Set even if the flush failed. Nothing else is written at the end: the last block's marker
  // closes the file.
  closed_ = true;
  return flushed;
}

// ---------------------------------------------------------------------------
// Inputs

RecordFileInput::~RecordFileInput() = default;

int ArrayRecordFileInput::ReadAt(int64 offset, void* buffer, int size) {
  if (offset < 0 || size < 0) return -1;
  if (offset >= size_) return 0;
  // The minimum is taken in 64 bits and narrowed afterwards, so a remainder too large for an int
  // is not cut off.
  const int count = static_cast<int>(std::min<int64>(size, size_ - offset));
  std::memcpy(buffer, data_ + offset, static_cast<size_t>(count));
  return count;
}

FileRecordFileInput::~FileRecordFileInput() {
  if (fd_ >= 0) internal::port::CloseDescriptor(fd_);
}

bool FileRecordFileInput::Open(const std::string& path, std::string* error) {
  KELVANE_CHECK(fd_ < 0) << "FileRecordFileInput::Open called twice";
  fd_ = internal::port::OpenRegularFileForReading(path.c_str());
  if (fd_ < 0) {
    // Taken before FileExists() is called, since that call could replace the last error.
    const int error_number = internal::port::LastError();
    *error = path + ": " +
             (internal::port::FileExists(path.c_str())
                  ? std::string("not a regular file")
                  : internal::port::ErrorText(error_number));
    return false;
  }
  position_ = 0;
  return true;
}

int FileRecordFileInput::ReadAt(int64 offset, void* buffer, int size) {
  if (fd_ < 0 || offset < 0 || size < 0) return -1;
  // Reading on from where the last call stopped needs no seek.
  if (offset != position_) {
    if (!internal::port::SeekDescriptor(fd_, offset)) return -1;
    position_ = offset;
  }
  int total = 0;
  // A single read may return fewer bytes than asked for before the end of the file. Callers take a
  // short count to mean the end, so this goes on until the request is filled or a read returns
  // zero.
  while (total < size) {
    const int count = internal::port::ReadDescriptor(
        fd_, static_cast<char*>(buffer) + total, size - total);
    if (count < 0) {
      // After an error the descriptor's place is unknown. No valid offset equals -1, so the next
      // call is bound to seek.
      position_ = -1;
      return -1;
    }
    if (count == 0) break;
    total += count;
  }
  position_ += total;
  return total;
}

// ---------------------------------------------------------------------------
// RecordFileReader

RecordFileReader::RecordFileReader(RecordFileInput* input) : input_(input) {}

RecordFileReader::~RecordFileReader() = default;

bool RecordFileReader::FailOpen(const std::string& what) {
  error_ = what;
  failed_ = true;
  return false;
}

bool RecordFileReader::ReadExactly(int64 offset, int size, std::string* buffer,
                                   bool* short_read) {
  *short_read = false;
  buffer->clear();
  // The buffer grows only as bytes arrive, so that a damaged size does not
  // allocate what the file does not hold.
  const int kChunk = 1 << 20;
  // On a short read the buffer keeps the bytes that did arrive, and ReadBlock() depends on this:
  // near the end of the file fewer bytes may be left than the longest block prefix. On a read
  // error the contents mean nothing.
  while (static_cast<int>(buffer->size()) < size) {
    const size_t old_size = buffer->size();
    const int want = std::min(kChunk, size - static_cast<int>(old_size));
    buffer->resize(old_size + static_cast<size_t>(want));
    const int count = input_->ReadAt(offset + static_cast<int64>(old_size),
                                     &(*buffer)[old_size], want);
    if (count < 0) return false;
    buffer->resize(old_size + static_cast<size_t>(count));
    if (count < want) {
      *short_read = true;
      return false;
    }
  }
  return true;
}

bool RecordFileReader::Open() {
  bool short_read;
  std::string prefix;
  if (!ReadExactly(0, kHeaderPrefixSize, &prefix, &short_read)) {
    return FailOpen(short_read ? "not a record file (too short)"
                               : "cannot read the file");
  }
  if (std::memcmp(prefix.data(), kMagic, kMagicSize) != 0) {
    return FailOpen("not a record file (no record file magic)");
  }
  version_ = ReadFixed32(prefix.data() + kMagicSize);
  if (version_ != kRecordFileVersion) {
    return FailOpen("record file version " + std::to_string(version_) +
                    "; this library reads version " +
                    std::to_string(kRecordFileVersion));
  }
  const uint32 body_size = ReadFixed32(prefix.data() + kMagicSize + 4);
  // Checked before the size is narrowed to int, so that rest_size below cannot overflow.
  if (body_size > static_cast<uint32>(kMaxHeaderSize)) {
    return FailOpen("damaged header: " + std::to_string(body_size) +
                    " bytes declared, over the limit of " +
                    std::to_string(kMaxHeaderSize));
  }
  std::string rest;
  const int rest_size = static_cast<int>(body_size) + 4 + kMarkerSize;
  if (!ReadExactly(kHeaderPrefixSize, rest_size, &rest, &short_read)) {
    return FailOpen(short_read ? "damaged header: truncated"
                               : "cannot read the file");
  }
  sync_marker_ = rest.substr(body_size + 4);
  // Takes the pieces in the order the writer did: version and length, body, then the marker,
  // skipping the stored checksum that lies between body and marker.
  uint32 crc =
      Crc32(0, prefix.data() + kMagicSize, kHeaderPrefixSize - kMagicSize);
  crc = Crc32(crc, rest.data(), body_size);
  crc = Crc32(crc, sync_marker_.data(), sync_marker_.size());
  if (crc != ReadFixed32(rest.data() + body_size)) {
    return FailOpen("damaged header: checksum mismatch");
  }
  const char* cursor = rest.data();
  const char* const end = cursor + body_size;
  uint64 metadata_count;
  if (!ReadString(&cursor, end, &type_name_) ||
      !ReadString(&cursor, end, &codec_name_) ||
      !ReadString(&cursor, end, &schema_container_) ||
      !ReadVarint(&cursor, end, &metadata_count)) {
    return FailOpen("malformed header");
  }
  // The count is not used to reserve memory. Each pair takes at least two bytes of the body, so an
  // inflated count soon fails in ReadString().
  for (uint64 i = 0; i < metadata_count; ++i) {
    std::pair<std::string, std::string> entry;
    if (!ReadString(&cursor, end, &entry.first) ||
        !ReadString(&cursor, end, &entry.second)) {
      return FailOpen("malformed header metadata");
    }
    metadata_.push_back(std::move(entry));
  }
  // Bytes after the metadata are left for later writers of version 1.
  header_size_ = kHeaderPrefixSize + rest_size;

  io::ArrayInputStream schema_input(schema_container_.data(),
                                    static_cast<int>(schema_container_.size()));
  SchemaErrors schema_errors;
  std::string container_error;
  if (!LoadSchemaContainer(&schema_input, &pool_, &schema_errors,
                           &container_error)) {
    return FailOpen("embedded schema: " + container_error +
                    schema_errors.text());
  }
  root_type_ = pool_.FindMessageTypeByName(type_name_);
  if (root_type_ == nullptr) {
    return FailOpen("embedded schema has no message type " + type_name_);
  }
  // Created only once the schema has been built and the root type found, so NewMessage() stops at
  // its check if Open() failed.
  factory_.reset(new DynamicMessageFactory(&pool_));
  codec_ = internal::NewRecordCodec(codec_name_);
  return true;
}

std::unique_ptr<Message> RecordFileReader::NewMessage() {
  KELVANE_CHECK(factory_ != nullptr) << "RecordFileReader not open";
  return std::unique_ptr<Message>(factory_->GetPrototype(root_type_)->New());
}

// An end below the begin gives an empty range: (100, 50) becomes [100, 100). A negative end does
// not mean "to the end of the file" here, since it is raised to the begin as well.
void RecordFileReader::SetRange(int64 begin, int64 end) {
  range_begin_ = std::max<int64>(begin, 0);
  range_end_ = std::max<int64>(end, range_begin_);
}

RecordFileReader::Result RecordFileReader::Fail(const std::string& what) {
  error_ = what;
  failed_ = true;
  return kFailed;
}

// Scans forward in chunks with a sliding window. On a read error it only sets failed_; the caller
// supplies the text through Fail().
int64 RecordFileReader::FindMarker(int64 from) {
  const int kChunk = 64 << 10;
  std::string window;
  int64 window_start = from;
  while (range_end_ < 0 || window_start < range_end_) {
    // Keep the last marker-size-minus-one bytes, which a marker may start in.
    if (window.size() >= static_cast<size_t>(kMarkerSize)) {
      // Example: a full 65536-byte window without a marker keeps its last 15 bytes and moves
      // window_start on by 65521. A marker split across two chunks is thus still found, while 15
      // bytes are too few to hold a whole one.
      const size_t keep = kMarkerSize - 1;
      window_start += static_cast<int64>(window.size() - keep);
      window.erase(0, window.size() - keep);
    }
    const size_t kept = window.size();
    window.resize(kept + kChunk);
    const int count = input_->ReadAt(window_start + static_cast<int64>(kept),
                                     &window[kept], kChunk);
    if (count < 0) {
      failed_ = true;
      return -1;
    }
    window.resize(kept + static_cast<size_t>(count));
    const size_t found = window.find(sync_marker_);
    if (found != std::string::npos) {
      const int64 marker = window_start + static_cast<int64>(found);
      // The window can reach beyond the range, so a marker found past its end is discarded: its
      // block belongs to another range.
      return range_end_ < 0 || marker < range_end_ ? marker : -1;
    }
    if (count == 0) return -1;
  }
  return -1;
}

RecordFileReader::Result RecordFileReader::Damaged(const std::string& what) {
  ++damaged_blocks_;
  block_records_left_ = 0;
  // Searches from the damaged block's first byte, because its lengths cannot be relied on. If a
  // block at 1000 fails its checksum but its marker at 1500 is intact, reading resumes at 1516 and
  // only that block is lost.
  const int64 marker = FindMarker(block_offset_);
  if (failed_) return Fail("cannot read the file");
  error_ = "block at byte " + std::to_string(block_offset_) + ": " + what;
  if (marker < 0) {
    at_end_ = true;
    error_ += " (no block after it)";
  } else {
    next_marker_ = marker;
    next_block_ = marker + kMarkerSize;
    error_ += " (skipped to byte " + std::to_string(next_block_) + ")";
  }
  return kDamaged;
}

RecordFileReader::Result RecordFileReader::ReadBlock() {
  // A block belongs to the range its preceding marker starts in, even if the block itself lies
  // beyond the end.
  if (range_end_ >= 0 && next_marker_ >= range_end_) {
    at_end_ = true;
    return kEnd;
  }
  block_offset_ = next_block_;
  std::string prefix;
  bool short_read;
  // Asks for the longest possible prefix, though the real one is usually shorter. A short read is
  // fine here: a block holding a single stored byte is only 3 + 1 + 4 + 16 = 24 bytes long.
  if (!ReadExactly(block_offset_, kMaxBlockPrefixSize, &prefix, &short_read) &&
      !short_read) {
    return Fail("cannot read the file");
  }
  // No byte at all where a block would start is the regular end of the file; a partial block is
  // reported as damaged instead.
  if (prefix.empty()) {
    at_end_ = true;
    return kEnd;
  }
  const char* cursor = prefix.data();
  const char* const end = cursor + prefix.size();
  uint64 count, data_size, stored_size;
  if (!ReadVarint(&cursor, end, &count) ||
      !ReadVarint(&cursor, end, &data_size) ||
      !ReadVarint(&cursor, end, &stored_size)) {
    return Damaged(short_read ? "truncated" : "malformed block prefix");
  }
  const uint64 limit = static_cast<uint64>(max_block_size_);
  // Each record takes at least one byte for its length, so more records than bytes is impossible.
  if (count == 0 || count > data_size || data_size > limit ||
      stored_size > limit) {
    return Damaged("implausible sizes (" + std::to_string(count) +
                   " records, " + std::to_string(data_size) + " bytes, " +
                   std::to_string(stored_size) + " stored)");
  }
  // Example: 300 records, 65540 bytes and 20000 stored give varints of 2, 3 and 3 bytes, so the
  // payload starts 8 bytes into the block and 20000 + 20 bytes are read from there. For a block at
  // 1000, the marker is then at 21012 and the next block at 21028.
  const int prefix_size = static_cast<int>(cursor - prefix.data());
  const int block_rest = static_cast<int>(stored_size) + kBlockTrailerSize;
  if (!ReadExactly(block_offset_ + prefix_size, block_rest, &stored_,
                   &short_read)) {
    if (!short_read) return Fail("cannot read the file");
    return Damaged("truncated");
  }
  uint32 crc = Crc32(0, prefix.data(), static_cast<size_t>(prefix_size));
  crc = Crc32(crc, stored_.data(), stored_size);
  if (crc != ReadFixed32(stored_.data() + stored_size)) {
    return Damaged("checksum mismatch");
  }
  const int64 marker = block_offset_ + prefix_size + stored_size + 4;
  const bool marker_intact =
      stored_.compare(stored_size + 4, kMarkerSize, sync_marker_) == 0;
  // Cuts off checksum and marker so that the codec sees only the payload; both have to be examined
  // before this.
  stored_.resize(stored_size);
  std::string codec_error;
  if (!codec_->Decompress(&stored_, data_size, &codec_error)) {
    return Damaged(codec_error);
  }
  // Swapping reuses both buffers from block to block. The existing decoder still refers to the old
  // data, so it must be replaced by StartBlockDecoder() before the next record is read.
  block_data_.swap(stored_);
  if (!HoldsRecords(block_data_, static_cast<int64>(count))) {
    return Damaged("records do not match the count of " +
                   std::to_string(count));
  }
  block_position_ = 0;
  block_record_ = 0;
  StartBlockDecoder();
  block_records_left_ = static_cast<int64>(count);
  ++blocks_read_;
  next_marker_ = marker;
  next_block_ = marker + kMarkerSize;
  // The block's state is fully set up by now, so after this kDamaged the next read finds
  // block_records_left_ above zero and hands out the records.
  if (!marker_intact) {
    // The block itself is intact (its checksum matched): its records are
    // read, and the next block is where the lengths say.
    ++damaged_blocks_;
    error_ = "block at byte " + std::to_string(block_offset_) +
             ": sync marker at byte " + std::to_string(marker) +
             " damaged (the block's records are read)";
    return kDamaged;
  }
  return kRecord;
}

RecordFileReader::Result RecordFileReader::PrepareBlock() {
  if (failed_) return kFailed;
  error_.clear();
  while (block_records_left_ == 0) {
    if (at_end_) return kEnd;
    if (codec_ == nullptr) {
      return Fail("codec \"" + codec_name_ +
                  "\" is not in this build (it has " + CodecList() + ")");
    }
    // The starting point is chosen at the first read, not in Open(), which is what leaves room for
    // SetRange() in between.
    if (!positioned_) {
      positioned_ = true;
      const int64 header_marker = header_size_ - kMarkerSize;
      // With a 136-byte header the marker is at 120. A range beginning at 120 or earlier starts
      // with the first block; one beginning at 121 looks for the next marker, leaving the first
      // block to the range before it.
      if (range_begin_ <= header_marker) {
        next_marker_ = header_marker;
        next_block_ = header_size_;
      } else {
        const int64 marker = FindMarker(range_begin_);
        if (failed_) return Fail("cannot read the file");
        if (marker < 0) {
          at_end_ = true;
          return kEnd;
        }
        next_marker_ = marker;
        next_block_ = marker + kMarkerSize;
      }
    }
    const Result result = ReadBlock();
    if (result != kRecord) return result;
  }
  // Counted before the record is parsed, so records_read_ includes those that end up as
  // kBadRecord.
  --block_records_left_;
  ++records_read_;
  return kRecord;
}

void RecordFileReader::StartBlockDecoder() {
  // The decoder goes first because it refers to block_input_; replacing the input under a live
  // decoder would leave it with a dangling pointer.
  block_decoder_.reset();
  block_input_.reset(new io::ArrayInputStream(
      block_data_.data() + block_position_,
      static_cast<int>(block_data_.size() - block_position_)));
  block_decoder_.reset(new io::CodedInputStream(block_input_.get()));
  // The block is already in memory and limited by max_block_size_, so the decoder's own total
  // limit is raised out of the way.
  block_decoder_->SetTotalBytesLimit(INT_MAX, -1);
}

RecordFileReader::Result RecordFileReader::ReadBytes(const char** data,
                                                     int* size) {
  const Result result = PrepareBlock();
  if (result != kRecord) return result;
  // The block's framing was checked when it was read.
  const char* cursor = block_data_.data() + block_position_;
  uint64 record_size;
  KELVANE_CHECK(ReadVarint(&cursor, block_data_.data() + block_data_.size(),
                           &record_size));
  *data = cursor;
  *size = static_cast<int>(record_size);
  const size_t next =
      static_cast<size_t>(cursor - block_data_.data()) + record_size;
  // Moves the decoder along with block_position_, so that ReadBytes() and ReadMessage() can be
  // mixed. With a 300-byte record at position 10 the data starts at 12 and the next record at 312,
  // so 302 bytes are skipped, length included.
  block_decoder_->Skip(static_cast<int>(next - block_position_));
  block_position_ = next;
  ++block_record_;
  return kRecord;
}

RecordFileReader::Result RecordFileReader::ReadMessage(Message* message) {
  if (failed_) return kFailed;
  // Checked before PrepareBlock(), so a message of the wrong type uses up no record; it does make
  // the reader fail for good.
  if (message->GetDescriptor() != checked_type_) {
    if (message->GetDescriptor()->full_name() != type_name_) {
      return Fail("cannot read " + type_name_ + " records into a " +
                  message->GetDescriptor()->full_name() + " message");
    }
    checked_type_ = message->GetDescriptor();
  }
  const Result result = PrepareBlock();
  if (result != kRecord) return result;
  // One decoder reads the whole block, each record within a limit of its
  // size, as a sub-message would be. The framing was checked already.
  uint32 record_size;
  KELVANE_CHECK(block_decoder_->ReadVarint32(&record_size));
  const size_t record_offset = block_position_;
  // Moved on before parsing, because StartBlockDecoder() on the failure path starts from this
  // position.
  block_position_ += static_cast<size_t>(
      io::CodedOutputStream::VarintSize32(record_size) + record_size);
  ++block_record_;
  const io::CodedInputStream::Limit limit =
      block_decoder_->PushLimit(static_cast<int>(record_size));
  message->Clear();
  // The limit makes the end of the record look like the end of input. The second test catches a
  // parse that stopped early, for example at a stray end-group tag.
  if (!message->MergePartialFromCodedStream(block_decoder_.get()) ||
      !block_decoder_->ConsumedEntireMessage()) {
    // The decoder stopped somewhere in the record: start a new one after it.
    StartBlockDecoder();
    return BadRecord(record_offset, "not a valid " + type_name_ + " message");
  }
  // Only needed on success; after a failed parse the decoder and its limit have been replaced. It
  // precedes the required-field check so that a record failing there still leaves the decoder
  // ready for the next one.
  block_decoder_->PopLimit(limit);
  if (!message->IsInitialized()) {
    return BadRecord(record_offset, "missing required fields: " +
                                        message->InitializationErrorString());
  }
  return kRecord;
}

RecordFileReader::Result RecordFileReader::BadRecord(size_t record_offset,
                                                     const std::string& what) {
  // block_record_ has already been advanced, so records are numbered from 1. The record's offset
  // counts within the decompressed block, unlike the block's own, which is a file offset. failed_
  // stays unset, so reading can go on.
  error_ = "block at byte " + std::to_string(block_offset_) + ": record " +
           std::to_string(block_record_) + " at byte " +
           std::to_string(record_offset) + " of its records: " + what;
  return kBadRecord;
}

}  // namespace kelvane
}  // namespace zentara
