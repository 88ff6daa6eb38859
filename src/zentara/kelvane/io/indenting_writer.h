// Indented text into a zero-copy output stream: the writer puts the current
// indentation before the first byte of every line and writes straight into
// the buffers the stream hands out, so nothing is copied twice. The
// indentation is written lazily, when a line's first byte arrives, so that a
// closing brace written after Outdent() lines up with its opening line.
// io::Printer's templates and the text format's printer both write through
// it.

#ifndef ZENTARA_KELVANE_IO_INDENTING_WRITER_H_
#define ZENTARA_KELVANE_IO_INDENTING_WRITER_H_

#include <cstddef>
#include <cstring>
#include <string>

#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {
namespace io {

class ZeroCopyOutputStream;

// Writes to `output`, which is borrowed and must outlive the writer. When the
// writer is destroyed, the unused tail of the stream's last buffer is backed
// up, so the stream holds exactly the text written. Not thread-safe.
class KELVANE_EXPORT IndentingWriter {
 public:
  explicit IndentingWriter(ZeroCopyOutputStream* output) : output_(output) {}
  ~IndentingWriter();

  IndentingWriter(const IndentingWriter&) = delete;
  IndentingWriter& operator=(const IndentingWriter&) = delete;

  // Writes text in which every line feed ends a line: the byte after it
  // starts a new, indented line.
  void WriteLines(const char* text, size_t size) {
    // Text with one line feed, at its end, is the usual case; with a
    // constant argument the search folds away.
    const void* feed = size == 0 ? nullptr : std::memchr(text, '\n', size - 1);
    if (feed == nullptr) {
      WriteVerbatim(text, size);
      if (size != 0 && text[size - 1] == '\n') at_start_of_line_ = true;
      return;
    }
    WriteSeveralLines(text, size);
  }
  void WriteLines(const std::string& text) {
    WriteLines(text.data(), text.size());
  }
  void WriteLines(const char* text) { WriteLines(text, std::strlen(text)); }

  // Writes bytes as they are: a line feed among them does not indent what
  // follows (indentation still goes before them when they begin a line).
  void WriteVerbatim(const char* data, size_t size) {
    const size_t indent = at_start_of_line_ ? indent_.size() : 0;
    if (size == 0 || indent + size > static_cast<size_t>(buffer_size_)) {
      WriteVerbatimAcrossBuffers(data, size);
      return;
    }
    if (indent != 0) std::memcpy(buffer_, indent_.data(), indent);
    std::memcpy(buffer_ + indent, data, size);
    at_start_of_line_ = false;
    buffer_ += indent + size;
    buffer_size_ -= static_cast<int>(indent + size);
  }

  // Indent() adds two blanks to the indentation of the lines begun after it;
  // Outdent() takes them away again, or returns false and changes nothing
  // when there are none (callers report that with their own source file).
  void Indent() { indent_ += "  "; }
  bool Outdent() {
    if (indent_.empty()) return false;
    indent_.resize(indent_.size() - 2);
    return true;
  }

  // True once the stream refused a buffer; everything written after that is
  // dropped.
  bool failed() const { return failed_; }

 private:
  // The slow paths of WriteLines() and WriteVerbatim(): text with line
  // feeds before its end, and bytes that do not fit the current buffer.
  void WriteSeveralLines(const char* text, size_t size);
  void WriteVerbatimAcrossBuffers(const char* data, size_t size);

  // Copies bytes into the stream's buffers, asking for more as needed.
  void Copy(const char* data, size_t size);

  ZeroCopyOutputStream* const output_;
  char* buffer_ = nullptr;
  int buffer_size_ = 0;
  std::string indent_;
  bool at_start_of_line_ = true;
  bool failed_ = false;
};

}  // namespace io
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_IO_INDENTING_WRITER_H_
