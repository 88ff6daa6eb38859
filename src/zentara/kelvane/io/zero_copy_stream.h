// Zero-copy byte streams: the two interfaces through which all of the
// library's input and output passes. Instead of copying into a buffer of the
// caller, a stream hands out buffers that it owns; a caller that took more
// than it needed gives the tail back with BackUp().
//
// Implementations live in zero_copy_stream_impl.h; the coded streams
// (coded_stream.h) read and write wire-format primitives on top of these.

#ifndef ZENTARA_KELVANE_IO_ZERO_COPY_STREAM_H_
#define ZENTARA_KELVANE_IO_ZERO_COPY_STREAM_H_

#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {
namespace io {

// A source of bytes handed out in buffers owned by the stream.
//
// Next() returns the next buffer: on success it sets *data and *size and the
// buffer stays valid until the next call on the stream; it returns false at
// the end of input or on an error. BackUp(count) returns the last `count`
// bytes of the buffer from the immediately preceding successful Next() to the
// stream, to be handed out again; 0 <= count <= that buffer's size. Skip()
// returns false when the input ended first, leaving the stream at its end.
// ByteCount() is the number of bytes read so far, net of backups.
// Not thread-safe.
class KELVANE_EXPORT ZeroCopyInputStream {
 public:
  ZeroCopyInputStream() {}
  virtual ~ZeroCopyInputStream();
  ZeroCopyInputStream(const ZeroCopyInputStream&) = delete;
  ZeroCopyInputStream& operator=(const ZeroCopyInputStream&) = delete;

  virtual bool Next(const void** data, int* size) = 0;
  virtual void BackUp(int count) = 0;
  virtual bool Skip(int count) = 0;
  virtual int64 ByteCount() const = 0;
};

// A sink of bytes that hands out buffers owned by the stream for the caller
// to fill.
//
// Next() returns the next buffer to write into; everything in it counts as
// written unless given back with BackUp(count) directly afterwards
// (0 <= count <= that buffer's size). Next() returns false when the output is
// full or failed. ByteCount() is the number of bytes written so far, net of
// backups. Not thread-safe.
class KELVANE_EXPORT ZeroCopyOutputStream {
 public:
  ZeroCopyOutputStream() {}
  virtual ~ZeroCopyOutputStream();
  ZeroCopyOutputStream(const ZeroCopyOutputStream&) = delete;
  ZeroCopyOutputStream& operator=(const ZeroCopyOutputStream&) = delete;

  virtual bool Next(void** data, int* size) = 0;
  virtual void BackUp(int count) = 0;
  virtual int64 ByteCount() const = 0;
};

}  // namespace io
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_IO_ZERO_COPY_STREAM_H_
