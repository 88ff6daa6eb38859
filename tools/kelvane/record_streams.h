// Record streams: many messages of one type, one after another, in the three
// forms the program reads and writes them in:
//   - binary: each record's encoding preceded by its size as a varint;
//   - JSON: JSON Lines, one message per line (blank lines are skipped);
//   - text: messages separated by one or more blank lines.
// Records are read and written one at a time, so memory is bounded by the
// largest record, not by the length of the stream. A stream is checked
// against the input limit as it is read, and a record is never handed out
// from an input that was cut off at the limit or failed.
//
// Errors name the input and, for binary, the record (counted from 1) and the
// offset of its size prefix ("NAME: record N at byte OFFSET: ..."), or, for
// text and JSON, the line and column in the whole input ("NAME:LINE:COLUMN:
// ...").
//
// Everything here writes diagnostics to standard error and nothing else; it
// is single-threaded, like the program.

#ifndef ZENTARA_KELVANE_TOOLS_KELVANE_RECORD_STREAMS_H_
#define ZENTARA_KELVANE_TOOLS_KELVANE_RECORD_STREAMS_H_

#include <memory>
#include <string>

#include "files.h"
#include "message_io.h"
#include "zentara/kelvane/delimited_stream.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {
namespace cli {

// The most one record may take where a command sets no smaller limit of its
// own: what one message read whole may take (the input limit, at most
// 2 GiB - 1).
int MessageSizeLimit();

// Reads the records of an input one at a time. Borrows the input, which must
// outlive the reader. Not copyable.
class RecordReader {
 public:
  // Records in `format`, parsed with `options` (partial, ignore_unknown). A
  // record may take at most `max_record_size` bytes: its encoding, its JSON
  // line, or its text's lines; a longer one is an error found before more
  // of it is held.
  RecordReader(Input* input, MessageFormat format,
               const MessageFormatOptions& options, int max_record_size);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  enum Result {
    kRecord,  // a record was read
    kEnd,     // the input ended cleanly
    kError,   // the problem was printed; read no further
  };

  // Reads the next record into `message`, replacing what it held, and,
  // unless options.partial, requires its required fields.
  Result Next(Message* message);

  // Binary streams only: the next record's encoding, unparsed; *data points
  // to *size bytes valid until the next call.
  Result NextEncoded(const char** data, int* size);
  // The record NextEncoded() returned last, for messages about it: "NAME:
  // record N at byte OFFSET".
  std::string RecordName() const;
  // Binary streams only: the records read so far.
  int64 records_read() const { return delimited_->records_read(); }

 private:
  class LineReader;

  Result NextText(Message* message);
  Result NextJson(Message* message);
  // False after printing the input's problem if it failed or reached the
  // input limit.
  bool InputIntact();
  // "NAME:LINE:1" for messages about the record that starts on `line`.
  std::string LineName(int64 line) const;
  Result TooLong(int64 line);

  Input* const input_;
  const MessageFormat format_;
  const MessageFormatOptions options_;
  const int max_record_size_;
  std::unique_ptr<DelimitedReader> delimited_;
  std::unique_ptr<LineReader> lines_;
};

// Writes records one at a time to an output, which it borrows and which
// must outlive it. Not copyable.
class RecordWriter {
 public:
  // Records in `format`, printed with `options` (single_line, the JSON
  // options).
  RecordWriter(Output* output, MessageFormat format,
               const MessageFormatOptions& options);
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Writes `record`. False after printing why it cannot be written (a
  // string that is not UTF-8, for JSON); write errors show on the output's
  // Commit().
  bool Write(const Message& record);
  // Binary streams only: writes the `size` bytes at `data`, a record's
  // encoding, as they are.
  void WriteEncoded(const char* data, int size);

 private:
  Output* const output_;
  const MessageFormat format_;
  MessageFormatOptions options_;
  bool first_ = true;
};

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_TOOLS_KELVANE_RECORD_STREAMS_H_
