// Delimited streams: many messages in one byte stream, each written as its
// encoded size (a varint) followed by its encoding. Nothing else frames the
// stream, so it is a plain concatenation of records that any reader of the
// wire format can take apart, and a writer can append to it at any time.
//
// DelimitedReader reads such a stream one record at a time, holding at most
// one record in memory, with a size limit that applies to each record on its
// own rather than to the stream, so a stream of any length reads. It tells
// a clean end of the stream (after a whole record, or of an empty stream)
// from a record that is cut short or larger than the limit, and a record
// whose bytes are complete but do not parse, which it skips.

#ifndef ZENTARA_KELVANE_DELIMITED_STREAM_H_
#define ZENTARA_KELVANE_DELIMITED_STREAM_H_

#include <string>

#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {

// Writes `message` as one record: its size as a varint, then its encoding.
// Required fields are not checked. False when the output refused a write;
// the output then holds a prefix of the record.
KELVANE_EXPORT bool WriteDelimited(const Message& message,
                                   io::CodedOutputStream* output);
KELVANE_EXPORT bool WriteDelimited(const Message& message,
                                   io::ZeroCopyOutputStream* output);

// Reads the records of a delimited stream in order. Borrows the input, which
// must outlive the reader; the reader reads the input ahead by at most one
// buffer and gives back what it did not consume when destroyed, so the
// input's ByteCount() then counts exactly the records read. Offsets are
// counted from where the input stood when the reader was made. Not
// thread-safe.
class KELVANE_EXPORT DelimitedReader {
 public:
  // The default limit on the size of one record's encoding.
  static const int kDefaultMaxRecordSize = 64 << 20;

  explicit DelimitedReader(io::ZeroCopyInputStream* input);
  ~DelimitedReader();
  DelimitedReader(const DelimitedReader&) = delete;
  DelimitedReader& operator=(const DelimitedReader&) = delete;

  // The largest record size accepted (prefix not included), applied to each
  // record on its own; at least 0. A record declaring more is an error
  // before any of it is read, so memory stays within the limit.
  void SetMaxRecordSize(int bytes) { max_record_size_ = bytes < 0 ? 0 : bytes; }
  int max_record_size() const { return max_record_size_; }

  // The outcome of one read.
  enum Result {
    kRecord,     // a record was read
    kEnd,        // the input ended cleanly, after a whole record or at once
    kBadRecord,  // a whole record was consumed but did not parse (or lacks
                 // required fields); reading may go on with the next one
    kBroken,     // truncated, oversized or a malformed size prefix: nothing
                 // more can be read
  };
  // The input's Next() returning false counts as its end; a caller whose
  // input can fail (a file) checks the input for an error after kEnd.

  // Parses the next record into `message`, replacing its contents, and
  // requires every required field to be set. After kBadRecord the message
  // holds what was parsed, and the record is consumed; after kEnd or
  // kBroken the message is unchanged.
  Result ReadMessage(Message* message);

  // The next record's encoding, unparsed: *data points to *size bytes owned
  // by the reader (or the input) and valid until the next call on the
  // reader. Never kBadRecord.
  Result ReadBytes(const char** data, int* size);

  // For any result but kRecord and kEnd: a message naming the record (from
  // 1), its offset and what is wrong, such as "record 3 at byte 120:
  // truncated: 40 bytes declared, 12 present". kBroken is sticky: every
  // later read returns it again with the same error.
  const std::string& error() const { return error_; }

  // Records consumed so far, counting bad ones, and bytes consumed so far
  // (the offset at which the next record starts).
  int64 records_read() const { return records_read_; }
  int64 bytes_consumed() const { return bytes_consumed_; }
  // The offset at which the last record read (or failed) started.
  int64 last_record_offset() const { return last_record_offset_; }

 private:
  // Makes the current buffer non-empty; false at the end of the input.
  bool FillBuffer() { return buffer_size_ > 0 || FillBufferFallback(); }
  bool FillBufferFallback();
  bool ReadSizePrefix(uint32* size);
  Result Fail(Result result, const std::string& what);

  io::ZeroCopyInputStream* const input_;
  const char* buffer_ = nullptr;
  int buffer_size_ = 0;
  // A record that crosses buffers is assembled here.
  std::string scratch_;
  int max_record_size_ = kDefaultMaxRecordSize;
  bool broken_ = false;
  std::string error_;
  int64 records_read_ = 0;
  int64 bytes_consumed_ = 0;
  int64 last_record_offset_ = 0;
};

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_DELIMITED_STREAM_H_
