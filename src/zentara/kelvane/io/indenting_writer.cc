/*
 * Copies text into buffers borrowed from a zero-copy output stream, adding the indent only once a
 * line's first bytes arrive, and drops further output after the stream fails.
 */
#include "zentara/kelvane/io/indenting_writer.h"

#include <cstring>

#include "zentara/kelvane/io/zero_copy_stream.h"

namespace zentara {
namespace kelvane {
namespace io {

IndentingWriter::~IndentingWriter() {
  // Hands back the unfilled tail, which the stream would otherwise count as written.
  if (buffer_size_ > 0) output_->BackUp(buffer_size_);
}

void IndentingWriter::WriteSeveralLines(const char* text, size_t size) {
  size_t line_start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (text[i] == '\n') {
      WriteVerbatim(text + line_start, i - line_start + 1);
      line_start = i + 1;
      // Set only after the newline goes out, so "a\nb" puts the indent before "b".
      at_start_of_line_ = true;
    }
  }
  WriteVerbatim(text + line_start, size - line_start);
}

void IndentingWriter::WriteVerbatimAcrossBuffers(const char* data,
                                                 size_t size) {
  // An empty write must leave at_start_of_line_ set, or a line without text would get an indent.
  if (failed_ || size == 0) return;
  if (at_start_of_line_) {
    at_start_of_line_ = false;
    Copy(indent_.data(), indent_.size());
  }
  Copy(data, size);
}

void IndentingWriter::Copy(const char* data, size_t size) {
  if (failed_) return;
  // With 3 bytes free and 10 to write, 3 are copied here and 7 wait for the next buffer.
  while (size > static_cast<size_t>(buffer_size_)) {
    if (buffer_size_ > 0) {
      std::memcpy(buffer_, data, buffer_size_);
      data += buffer_size_;
      size -= buffer_size_;
    }
    void* next = nullptr;
    if (!output_->Next(&next, &buffer_size_)) {
      // Nothing may be backed up after a failed Next.
      failed_ = true;
      buffer_ = nullptr;
      buffer_size_ = 0;
      return;
    }
    buffer_ = static_cast<char*>(next);
  }
  if (size > 0) std::memcpy(buffer_, data, size);
  buffer_ += size;
  buffer_size_ -= static_cast<int>(size);
}

}  // namespace io
}  // namespace kelvane
}  // namespace zentara
