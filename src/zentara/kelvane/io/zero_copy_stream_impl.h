// Implementations of the zero-copy stream interfaces:
// - streams over a caller's array and over a caller's string;
// - CopyingInputStream / CopyingOutputStream, the interfaces of ordinary
//   sources and sinks that copy into and out of the caller's memory, and the
//   adaptors that turn them into zero-copy streams with a buffer of their own;
// - streams over a file descriptor and over standard iostreams, built from
//   those adaptors, and the switch that makes a descriptor binary-safe;
// - a stream reading several input streams one after the other, and one
//   cutting an input stream off after a number of bytes.
//
// None of them is thread-safe. Streams, arrays and strings handed to a
// constructor are borrowed and must outlive the stream unless an ownership
// call says otherwise.

#ifndef ZENTARA_KELVANE_IO_ZERO_COPY_STREAM_IMPL_H_
#define ZENTARA_KELVANE_IO_ZERO_COPY_STREAM_IMPL_H_

#include <iosfwd>
#include <memory>
#include <string>

#include "zentara/kelvane/io/zero_copy_stream.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {
namespace io {

// ---------------------------------------------------------------------------
// In-memory streams

// Reads a caller's array, at most `block_size` bytes per Next() (0 or less:
// the whole array at once). BackUp() may be called only once after each
// successful Next().
class KELVANE_EXPORT ArrayInputStream : public ZeroCopyInputStream {
 public:
  ArrayInputStream(const void* data, int size, int block_size = -1);
  ~ArrayInputStream() override;

  bool Next(const void** data, int* size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64 ByteCount() const override;

 private:
  const uint8* const data_;
  const int size_;
  const int block_size_;
  int position_;
  // Size of the buffer the last Next() returned; 0 once anything else was
  // called since, so that a misplaced BackUp() is caught.
  int last_returned_size_;
};

// Writes into a caller's array of fixed size, at most `block_size` bytes per
// Next() (0 or less: the whole array at once); Next() fails once it is full.
class KELVANE_EXPORT ArrayOutputStream : public ZeroCopyOutputStream {
 public:
  ArrayOutputStream(void* data, int size, int block_size = -1);
  ~ArrayOutputStream() override;

  bool Next(void** data, int* size) override;
  void BackUp(int count) override;
  int64 ByteCount() const override;

 private:
  uint8* const data_;
  const int size_;
  const int block_size_;
  int position_;
  int last_returned_size_;
};

// Appends to a caller's string, writing into the string's own storage: each
// Next() grows the string (to its capacity, or to at least double its size)
// and hands out the new tail. The string holds exactly the bytes written once
// the caller has backed up the unused part of the last buffer. The stream has
// no state of its own, so the string may be inspected between calls.
class KELVANE_EXPORT StringOutputStream : public ZeroCopyOutputStream {
 public:
  static const int kMinimumSize = 16;

  explicit StringOutputStream(std::string* output);
  ~StringOutputStream() override;

  bool Next(void** data, int* size) override;
  void BackUp(int count) override;
  int64 ByteCount() const override;

 private:
  void Truncate(std::string::size_type count);

  std::string* const target_;
};

// ---------------------------------------------------------------------------
// Copying sources and sinks, and their zero-copy adaptors

// A source that copies into the caller's buffer.
class KELVANE_EXPORT CopyingInputStream {
 public:
  CopyingInputStream() {}
  virtual ~CopyingInputStream();
  CopyingInputStream(const CopyingInputStream&) = delete;
  CopyingInputStream& operator=(const CopyingInputStream&) = delete;

  // Reads up to `size` bytes into `buffer`. Returns the bytes read, 0 at the
  // end of input, or a negative number on an error.
  virtual int Read(void* buffer, int size) = 0;

  // Skips up to `count` bytes and returns how many were skipped (fewer at the
  // end of input or on an error). The default reads and discards.
  virtual int Skip(int count);
};

// A sink that copies out of the caller's buffer.
class KELVANE_EXPORT CopyingOutputStream {
 public:
  CopyingOutputStream() {}
  virtual ~CopyingOutputStream();
  CopyingOutputStream(const CopyingOutputStream&) = delete;
  CopyingOutputStream& operator=(const CopyingOutputStream&) = delete;

  // Writes all `size` bytes of `buffer`; false if not all could be written.
  virtual bool Write(const void* buffer, int size) = 0;
};

// A zero-copy input stream over a CopyingInputStream, reading into a buffer
// of `block_size` bytes (0 or less: 8192) allocated on first use. A read
// error is latched: Next() and Skip() fail from then on. The end of input is
// not latched, so a later Next() asks the source again.
class KELVANE_EXPORT CopyingInputStreamAdaptor : public ZeroCopyInputStream {
 public:
  explicit CopyingInputStreamAdaptor(CopyingInputStream* copying_stream,
                                     int block_size = -1);
  ~CopyingInputStreamAdaptor() override;

  // When true, the adaptor deletes the copying stream when it is destroyed.
  void SetOwnsCopyingStream(bool value) { owns_copying_stream_ = value; }

  bool Next(const void** data, int* size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64 ByteCount() const override;

 private:
  void AllocateBufferIfNeeded();
  void FreeBuffer();

  CopyingInputStream* copying_stream_;
  bool owns_copying_stream_;
  bool failed_;
  int64 position_;
  std::unique_ptr<uint8[]> buffer_;
  const int buffer_size_;
  // Bytes of buffer_ filled by the last Read().
  int buffer_used_;
  // Bytes at the end of the filled part that were backed up and are handed
  // out again by the next Next().
  int backup_bytes_;
};

// A zero-copy output stream over a CopyingOutputStream, collecting bytes in a
// buffer of `block_size` bytes (0 or less: 8192) that is written out when it
// is full, on Flush() and on destruction. A write error is latched and drops
// the buffered bytes; every later write of the buffer fails.
class KELVANE_EXPORT CopyingOutputStreamAdaptor : public ZeroCopyOutputStream {
 public:
  explicit CopyingOutputStreamAdaptor(CopyingOutputStream* copying_stream,
                                      int block_size = -1);
  ~CopyingOutputStreamAdaptor() override;

  // When true, the adaptor deletes the copying stream when it is destroyed.
  void SetOwnsCopyingStream(bool value) { owns_copying_stream_ = value; }

  // Writes the buffered bytes to the copying stream; false on a write error
  // (now or earlier).
  bool Flush();

  bool Next(void** data, int* size) override;
  void BackUp(int count) override;
  int64 ByteCount() const override;

 private:
  bool WriteBuffer();
  void AllocateBufferIfNeeded();
  void FreeBuffer();

  CopyingOutputStream* copying_stream_;
  bool owns_copying_stream_;
  bool failed_;
  int64 position_;
  std::unique_ptr<uint8[]> buffer_;
  const int buffer_size_;
  // Bytes of buffer_ handed out and not backed up.
  int buffer_used_;
};

// ---------------------------------------------------------------------------
// File descriptors

// Reads an open file descriptor. Read errors are kept as the C runtime error
// number, reported by GetErrno(); the descriptor stays open unless Close()
// is called or close-on-delete is set.
class KELVANE_EXPORT FileInputStream : public ZeroCopyInputStream {
 public:
  explicit FileInputStream(int file_descriptor, int block_size = -1);
  ~FileInputStream() override;

  // Closes the descriptor; false (and GetErrno() set) if that failed. Must be
  // called at most once.
  bool Close();
  // When true, the descriptor is closed when the stream is destroyed.
  void SetCloseOnDelete(bool value) { copying_input_.SetCloseOnDelete(value); }
  // The error number of the last failed call, or 0.
  int GetErrno() { return copying_input_.GetErrno(); }

  bool Next(const void** data, int* size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64 ByteCount() const override;

 private:
  class KELVANE_EXPORT CopyingFileInputStream : public CopyingInputStream {
   public:
    explicit CopyingFileInputStream(int file_descriptor);
    ~CopyingFileInputStream() override;

    bool Close();
    void SetCloseOnDelete(bool value) { close_on_delete_ = value; }
    int GetErrno() { return errno_; }

    int Read(void* buffer, int size) override;
    int Skip(int count) override;

   private:
    const int file_;
    bool close_on_delete_;
    bool is_closed_;
    int errno_;
  };

  CopyingFileInputStream copying_input_;
  CopyingInputStreamAdaptor impl_;
};

// Writes to an open file descriptor through a buffer. Buffered bytes reach
// the descriptor when the buffer is full, on Close() and on destruction;
// write errors are kept as the C runtime error number (GetErrno()).
class KELVANE_EXPORT FileOutputStream : public ZeroCopyOutputStream {
 public:
  explicit FileOutputStream(int file_descriptor, int block_size = -1);
  // Flushes the buffer (ignoring failure) and closes the descriptor if
  // close-on-delete is set.
  ~FileOutputStream() override;

  // Flushes the buffer and closes the descriptor, whatever the flush gave;
  // true only if both succeeded. Must be called at most once.
  bool Close();
  // Writes the buffered bytes to the descriptor; false if that failed.
  bool Flush() { return impl_.Flush(); }
  // When true, the descriptor is closed when the stream is destroyed.
  void SetCloseOnDelete(bool value) { copying_output_.SetCloseOnDelete(value); }
  // The error number of the last failed call, or 0.
  int GetErrno() { return copying_output_.GetErrno(); }

  bool Next(void** data, int* size) override;
  void BackUp(int count) override;
  int64 ByteCount() const override;

 private:
  class KELVANE_EXPORT CopyingFileOutputStream : public CopyingOutputStream {
   public:
    explicit CopyingFileOutputStream(int file_descriptor);
    ~CopyingFileOutputStream() override;

    bool Close();
    void SetCloseOnDelete(bool value) { close_on_delete_ = value; }
    int GetErrno() { return errno_; }

    bool Write(const void* buffer, int size) override;

   private:
    const int file_;
    bool close_on_delete_;
    bool is_closed_;
    int errno_;
  };

  CopyingFileOutputStream copying_output_;
  CopyingOutputStreamAdaptor impl_;
};

// Makes a standard stream, or any other open descriptor, binary-safe: bytes
// pass through unchanged, with no newline or end-of-file translation. Call it
// on 0 and 1 before reading or writing messages through standard input and
// output. Does nothing where streams are always binary (everywhere but
// Windows). False if the descriptor is not open.
KELVANE_EXPORT bool SetBinaryMode(int file_descriptor);

// ---------------------------------------------------------------------------
// Standard iostreams

// Reads a standard input stream (borrowed) with unformatted reads. A read
// that extracts nothing with the fail or bad flag set, but not end-of-file,
// is an error; at end-of-file the stream simply ends.
class KELVANE_EXPORT IstreamInputStream : public ZeroCopyInputStream {
 public:
  explicit IstreamInputStream(std::istream* stream, int block_size = -1);
  ~IstreamInputStream() override;

  bool Next(const void** data, int* size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64 ByteCount() const override;

 private:
  class KELVANE_EXPORT CopyingIstreamInputStream : public CopyingInputStream {
   public:
    explicit CopyingIstreamInputStream(std::istream* input);
    ~CopyingIstreamInputStream() override;

    int Read(void* buffer, int size) override;

   private:
    std::istream* input_;
  };

  CopyingIstreamInputStream copying_input_;
  CopyingInputStreamAdaptor impl_;
};

// Writes to a standard output stream (borrowed) with unformatted writes
// through a buffer, which is written out when full and on destruction. A
// write fails when the stream's state is no longer good.
class KELVANE_EXPORT OstreamOutputStream : public ZeroCopyOutputStream {
 public:
  explicit OstreamOutputStream(std::ostream* stream, int block_size = -1);
  ~OstreamOutputStream() override;

  bool Next(void** data, int* size) override;
  void BackUp(int count) override;
  int64 ByteCount() const override;

 private:
  class KELVANE_EXPORT CopyingOstreamOutputStream : public CopyingOutputStream {
   public:
    explicit CopyingOstreamOutputStream(std::ostream* output);
    ~CopyingOstreamOutputStream() override;

    bool Write(const void* buffer, int size) override;

   private:
    std::ostream* output_;
  };

  CopyingOstreamOutputStream copying_output_;
  CopyingOutputStreamAdaptor impl_;
};

// ---------------------------------------------------------------------------
// Composite streams

// Reads `count` input streams one after the other, as one stream. Neither the
// array nor the streams are owned; both must outlive this stream. A stream is
// left for good once its Next() or Skip() reports its end.
class KELVANE_EXPORT ConcatenatingInputStream : public ZeroCopyInputStream {
 public:
  ConcatenatingInputStream(ZeroCopyInputStream* const streams[], int count);
  ~ConcatenatingInputStream() override;

  bool Next(const void** data, int* size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64 ByteCount() const override;

 private:
  ZeroCopyInputStream* const* streams_;
  // Streams left, the current one included.
  int stream_count_;
  // Sum of the byte counts of the streams already used up.
  int64 bytes_retired_;
};

// Hands out at most `limit` bytes of another input stream (borrowed); a
// negative limit counts as 0. On destruction the input is backed up to sit
// exactly at the limit, if the last buffer reached past it.
class KELVANE_EXPORT LimitingInputStream : public ZeroCopyInputStream {
 public:
  LimitingInputStream(ZeroCopyInputStream* input, int64 limit);
  ~LimitingInputStream() override;

  bool Next(const void** data, int* size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64 ByteCount() const override;

 private:
  ZeroCopyInputStream* input_;
  // Bytes that may still be handed out. Negative when the last buffer taken
  // from the input reached past the limit: then its magnitude is the number
  // of bytes hidden at the end of that buffer.
  int64 limit_;
};

}  // namespace io
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_IO_ZERO_COPY_STREAM_IMPL_H_
