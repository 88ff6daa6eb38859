// The files a command reads and writes, named on its command line: read in
// binary, with "-" naming standard input or output, and written so that an
// output file only ever appears complete (through a temporary file renamed
// over it), for one file or for several that all change or none does.
//
// Everything here writes diagnostics to standard error and nothing else; it
// is single-threaded, like the program.

#ifndef ZENTARA_KELVANE_TOOLS_KELVANE_FILES_H_
#define ZENTARA_KELVANE_TOOLS_KELVANE_FILES_H_

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {
namespace cli {

// The most bytes that any one input of a command may hold: 2 GiB unless
// --max-input-size sets another limit (SetInputLimit, while the command line
// is read). An input that holds more is an error naming the limit, found
// before more than the limit was read.
const int64 kDefaultInputLimit = int64{1} << 31;
void SetInputLimit(int64 bytes);
int64 InputLimit();

// A size as --max-input-size takes it: a positive decimal number of bytes,
// optionally followed by K, M or G (KiB, MiB, GiB). False when malformed.
bool ParseSize(const std::string& text, int64* bytes);
// `bytes` for messages: "2 GiB", "64 KiB", "1,000 bytes" (the largest unit
// that divides it).
std::string SizeText(int64 bytes);

// An input named on the command line, read in binary: a file, or standard
// input for "-", never more than InputLimit() bytes of it. Not copyable.
class Input {
 public:
  Input();
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Opens the input; on failure false with "NAME: reason" in *error (also
  // for a regular file larger than the input limit).
  bool Open(const std::string& name, std::string* error);

  // The bytes of the input; valid after a successful Open().
  io::ZeroCopyInputStream* stream() { return stream_.get(); }
  // "<stdin>" for standard input, else the file name.
  const std::string& name() const { return name_; }
  // The size of a regular file in bytes; -1 when not known in advance (a
  // pipe or a terminal).
  int64 size() const { return size_; }
  // After reading: false with "NAME: reason" in *error if a read failed or
  // the input held more than the input limit, as opposed to the input
  // ending.
  bool CheckReadError(std::string* error) const;
  // True once a read found more bytes than the input limit; the stream then
  // ends there.
  bool over_limit() const;
  // Makes the stream end after what it handed out so far, for a reader that
  // gave up on the input (a parse error in endless text, for instance).
  void Stop();

 private:
  class Source;

  std::string name_;
  int64 size_ = -1;
  std::FILE* file_ = nullptr;
  bool owns_file_ = false;
  std::unique_ptr<Source> source_;
  std::unique_ptr<io::CopyingInputStreamAdaptor> stream_;
};

// Reads the whole input into *contents; false with "NAME: reason" in *error.
// ReadAll reads what is left of an open input.
bool ReadInput(const std::string& name, std::string* contents,
               std::string* error);
bool ReadAll(Input* input, std::string* contents, std::string* error);

// An output named on the command line, written in binary: standard output
// for "-", else a file that is written through a temporary file beside it and
// renamed over the target only by Commit(), so that a failed command never
// leaves a partial or truncated output file. An existing target that is no
// regular file (a device such as /dev/null, a pipe) is written directly.
// Not copyable.
class Output {
 public:
  Output();
  // Deletes the temporary file unless Commit() succeeded.
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Creates the temporary file (the target's directory must exist); on
  // failure false with "NAME: reason" in *error.
  bool Open(const std::string& name, std::string* error);

  // Where to write; valid after a successful Open().
  io::ZeroCopyOutputStream* stream() { return stream_.get(); }
  // "<stdout>" for standard output, else the file name.
  const std::string& name() const { return name_; }

  // Flushes everything written and closes the temporary file (standard
  // output is only flushed). False with "NAME: reason" if any write failed.
  bool Close(std::string* error);
  // Close(), then renames the temporary file over the target.
  bool Commit(std::string* error);

 private:
  class Sink;

  std::string name_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  bool to_stdout_ = false;
  bool replace_ = false;  // written to temporary_, then renamed over name_
  bool closed_ = false;
  bool committed_ = false;
  std::unique_ptr<Sink> sink_;
  std::unique_ptr<io::CopyingOutputStreamAdaptor> stream_;
};

// Writes all of `data` to `output`; false if the output refused space (the
// Output that owns the stream then says why on Close()).
bool WriteBytes(const std::string& data, io::ZeroCopyOutputStream* output);

// Writes `data` to the output named `name` ("-" for standard output) and
// commits it; returns kExitSuccess, or kExitFailure after printing why.
int WriteOutput(const std::string& name, const std::string& data);

// Writes each (path, contents) pair under `directory`, creating the
// directories it needs. Every file is first written completely to a
// temporary beside its target; the targets are replaced only once all of
// them were written, so a failure leaves none of them changed. False with a
// message naming the file or directory in *error.
bool WriteFiles(const std::string& directory,
                const std::vector<std::pair<std::string, std::string>>& files,
                std::string* error);

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_TOOLS_KELVANE_FILES_H_
