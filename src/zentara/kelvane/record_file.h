// Record files: many messages of one type in a file that describes itself
// and survives damage. The header names the root message type and carries
// its schema as a schema container (schema_container.h), so a reader needs
// no schema file; the records follow in blocks, each compressed on its own,
// protected by a checksum and ended by the file's random 16-byte sync
// marker. docs/record-files.md describes the format byte by byte.
//
// Because every block ends with the marker, a reader can start anywhere:
// given a byte range, it reads exactly the blocks whose preceding marker
// starts in the range, so readers given adjacent ranges together read every
// record once. A damaged block (bad length, checksum, compressed data or
// truncated tail) is reported with its offset and skipped, and reading goes
// on at the next marker.

#ifndef ZENTARA_KELVANE_RECORD_FILE_H_
#define ZENTARA_KELVANE_RECORD_FILE_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {

namespace internal {
class RecordCodec;
}  // namespace internal

// The format version this library writes, and the only one it reads.
static const uint32 kRecordFileVersion = 1;

// The names of the codecs this build can write and read: "none" and
// "deflate" always, "zstd" where libzstd was found when it was built.
KELVANE_EXPORT std::vector<std::string> RecordFileCodecs();

// ---------------------------------------------------------------------------
// Writing

// How a writer lays out its file.
struct RecordFileWriterOptions {
  // One of RecordFileCodecs().
  std::string codec = "deflate";
  // A block is finished once its records reach this many bytes before
  // compression (at least 1).
  int block_size = 64 << 10;
  // Key/value pairs stored in the header, in this order.
  std::vector<std::pair<std::string, std::string>> metadata;
};

// Writes a record file to an output stream: the header on Open(), then the
// records, a block at a time. Every block reaches the output whole, so a
// file cut short after any block reads back every block before the cut
// (what reaches the disk also depends on the output's own buffering; a
// FileOutputStream holds bytes until its Flush()). Borrows the output, which
// must outlive the writer. Not thread-safe.
class KELVANE_EXPORT RecordFileWriter {
 public:
  explicit RecordFileWriter(io::ZeroCopyOutputStream* output);
  // Does not finish the file: call Close() first.
  ~RecordFileWriter();
  RecordFileWriter(const RecordFileWriter&) = delete;
  RecordFileWriter& operator=(const RecordFileWriter&) = delete;

  // Writes the header for records of `root_type`, whose file and imports
  // make the embedded schema. False (see error()) for an unknown codec or an
  // output that refused the header. Call once, before anything else.
  bool Open(const Descriptor* root_type,
            const RecordFileWriterOptions& options);

  // Adds a record, which must be of the root type (by full name: generated
  // and dynamic messages both do); its required fields are not checked.
  // Writes a block when the block size is reached. False for a record of
  // another type (which is left out); and false, here and on every later
  // call, once the output or the codec failed.
  bool Write(const Message& record);

  // Writes the records added so far as a block, if there are any.
  bool Flush();

  // Flushes; after that the file is complete and the writer takes no more
  // records.
  bool Close();

  // What failed, e.g. "the output refused a write".
  const std::string& error() const { return error_; }

  // The sync marker of this file (16 bytes), known after Open().
  const std::string& sync_marker() const { return sync_marker_; }

  int64 records_written() const { return records_written_; }
  int64 blocks_written() const { return blocks_written_; }

 private:
  bool Fail(const std::string& what);
  bool WriteBytes(const std::string& bytes);

  io::ZeroCopyOutputStream* const output_;
  std::unique_ptr<internal::RecordCodec> codec_;
  std::string type_name_;
  // The last record type found to match type_name_.
  const Descriptor* checked_type_ = nullptr;
  int block_size_ = 0;
  std::string sync_marker_;
  // The records of the block being filled, delimited.
  std::string block_data_;
  int64 block_records_ = 0;
  std::string compressed_;
  std::string block_;
  bool open_ = false;
  bool closed_ = false;
  bool failed_ = false;
  std::string error_;
  int64 records_written_ = 0;
  int64 blocks_written_ = 0;
};

// ---------------------------------------------------------------------------
// Reading

// The bytes of a record file, read at any offset. Readers read forward,
// going back only to look for a marker after damage.
class KELVANE_EXPORT RecordFileInput {
 public:
  RecordFileInput() {}
  virtual ~RecordFileInput();
  RecordFileInput(const RecordFileInput&) = delete;
  RecordFileInput& operator=(const RecordFileInput&) = delete;

  // Copies up to `size` bytes from `offset` into `buffer` and returns how
  // many; fewer than `size` only at the end of the file. -1 on a read error.
  virtual int ReadAt(int64 offset, void* buffer, int size) = 0;
};

// A record file held in memory, which must outlive the input.
class KELVANE_EXPORT ArrayRecordFileInput : public RecordFileInput {
 public:
  ArrayRecordFileInput(const void* data, int64 size)
      : data_(static_cast<const char*>(data)), size_(size) {}
  int ReadAt(int64 offset, void* buffer, int size) override;

 private:
  const char* const data_;
  const int64 size_;
};

// A record file on disk; only regular files qualify, since reading seeks.
class KELVANE_EXPORT FileRecordFileInput : public RecordFileInput {
 public:
  FileRecordFileInput() {}
  // Closes the file.
  ~FileRecordFileInput() override;

  // Opens the file at `path`; on failure false with "PATH: reason" in
  // *error. Call once.
  bool Open(const std::string& path, std::string* error);
  int ReadAt(int64 offset, void* buffer, int size) override;

 private:
  int fd_ = -1;
  // Where the descriptor stands, so that reading on needs no seek.
  int64 position_ = -1;
};

// Reads a record file: Open() reads the header and builds the embedded
// schema; each read then returns the next record, reporting damaged blocks
// as it meets them. Borrows the input, which must outlive the reader.
// Memory stays within twice the largest block plus the schema. Not
// thread-safe; readers of one file in several threads each have their own
// input.
class KELVANE_EXPORT RecordFileReader {
 public:
  // The default limit on the stored and on the decompressed size of one
  // block, and the limit on the header's size.
  static const int kDefaultMaxBlockSize = 256 << 20;
  static const int kMaxHeaderSize = 256 << 20;

  explicit RecordFileReader(RecordFileInput* input);
  ~RecordFileReader();
  RecordFileReader(const RecordFileReader&) = delete;
  RecordFileReader& operator=(const RecordFileReader&) = delete;

  // Reads and checks the header and builds the embedded schema. False with
  // error() set, for a file that is not a record file, of another version,
  // with a damaged header or a schema that does not build. A codec this
  // build lacks is not an error here (the header can still be inspected):
  // the first read reports it.
  bool Open();

  // The header, after Open().
  uint32 version() const { return version_; }
  const std::string& type_name() const { return type_name_; }
  const std::string& codec() const { return codec_name_; }
  const std::string& schema_container() const { return schema_container_; }
  const std::string& sync_marker() const { return sync_marker_; }
  const std::vector<std::pair<std::string, std::string>>& metadata() const {
    return metadata_;
  }
  // The size of the header: the offset of the first block.
  int64 header_size() const { return header_size_; }

  // The embedded schema and its root type, after Open(). Owned by the
  // reader.
  const DescriptorPool& pool() const { return pool_; }
  const Descriptor* root_type() const { return root_type_; }
  // A new, empty dynamic message of the root type, owned by the caller and
  // valid while the reader lives.
  std::unique_ptr<Message> NewMessage();

  // Reads only the blocks whose preceding sync marker (the header's, for the
  // first block) starts at an offset in [begin, end). Call after Open() and
  // before the first read; without it the whole file is read.
  void SetRange(int64 begin, int64 end);

  // The largest stored and decompressed size of a block accepted; larger
  // blocks count as damaged.
  void SetMaxBlockSize(int bytes) { max_block_size_ = bytes < 1 ? 1 : bytes; }

  // The outcome of one read.
  enum Result {
    kRecord,     // a record was read
    kEnd,        // no more blocks in the file (or the range)
    kDamaged,    // a damaged block was skipped; read on for what follows
    kBadRecord,  // a record of an intact block does not parse as the root
                 // type (or lacks required fields); read on
    kFailed,     // the input failed, or the codec is not in this build;
                 // every later read fails too
  };

  // Parses the next record into `message`, replacing its contents. The
  // message must be of the root type: generated or dynamic (NewMessage()).
  Result ReadMessage(Message* message);
  // The next record's encoding, valid until the next call on the reader.
  // Never kBadRecord.
  Result ReadBytes(const char** data, int* size);

  // For kDamaged, kBadRecord and kFailed: what went wrong and where, such as
  // "block at byte 4096: checksum mismatch". For kDamaged also what is
  // skipped: "(skipped to byte 8192)" or "(no block after it)".
  const std::string& error() const { return error_; }
  // The offset of the block the last record came from (or the damaged one).
  int64 block_offset() const { return block_offset_; }

  // Counts so far.
  int64 records_read() const { return records_read_; }
  int64 blocks_read() const { return blocks_read_; }
  int64 damaged_blocks() const { return damaged_blocks_; }

 private:
  bool FailOpen(const std::string& what);
  Result Fail(const std::string& what);
  Result Damaged(const std::string& what);
  // Reads exactly `size` bytes at `offset` into `buffer`; false with
  // *short_read true at the end of the file, false on a read error.
  bool ReadExactly(int64 offset, int size, std::string* buffer,
                   bool* short_read);
  // Finds the first sync marker starting at or after `from` and before the
  // range's end; its offset, or -1 (with input_failed_ set on an error).
  int64 FindMarker(int64 from);
  // Reads the block at next_block_, leaving its records in block_data_.
  Result ReadBlock();
  // Starts block_decoder_ at block_position_.
  void StartBlockDecoder();
  Result BadRecord(size_t record_offset, const std::string& what);
  // Makes a record of an intact block the next to read, reading blocks as
  // needed, and counts it; anything but kRecord is the read's result.
  Result PrepareBlock();

  RecordFileInput* const input_;
  uint32 version_ = 0;
  std::string type_name_;
  std::string codec_name_;
  std::string schema_container_;
  std::string sync_marker_;
  std::vector<std::pair<std::string, std::string>> metadata_;
  int64 header_size_ = 0;
  DescriptorPool pool_;
  const Descriptor* root_type_ = nullptr;
  // The last message type found to match type_name_.
  const Descriptor* checked_type_ = nullptr;
  std::unique_ptr<DynamicMessageFactory> factory_;
  std::unique_ptr<internal::RecordCodec> codec_;

  int64 range_begin_ = 0;
  int64 range_end_ = -1;  // -1: to the end of the file
  int max_block_size_ = kDefaultMaxBlockSize;
  bool positioned_ = false;
  bool at_end_ = false;
  bool failed_ = false;
  // The offset of the next block, and of the marker before it.
  int64 next_block_ = 0;
  int64 next_marker_ = 0;
  // The block being read.
  std::string stored_;
  std::string block_data_;
  // Where the next record starts in block_data_, and how many of the
  // block's records were read.
  size_t block_position_ = 0;
  int64 block_record_ = 0;
  // The decoder of the block's records from block_position_ on, over
  // block_input_.
  std::unique_ptr<io::ArrayInputStream> block_input_;
  std::unique_ptr<io::CodedInputStream> block_decoder_;
  int64 block_records_left_ = 0;
  int64 block_offset_ = 0;
  std::string error_;
  int64 records_read_ = 0;
  int64 blocks_read_ = 0;
  int64 damaged_blocks_ = 0;
};

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_RECORD_FILE_H_
