/*
 * Moves bytes between a caller and arrays, strings, file descriptors, iostreams or other streams
 * by lending out buffers. The descriptor and iostream classes forward to an adaptor, which owns
 * one block buffer and fills or empties it through a small copying class's Read() or Write().
 * Next() counts the whole buffer as used at once and BackUp() corrects that count, so BackUp()
 * belongs directly after its Next(). Buffered output reaches its sink when Next() finds the buffer
 * full, on a flush, or on destruction. The concatenating and limiting streams hold no bytes, only
 * counters over the streams they read.
 */
#include "zentara/kelvane/io/zero_copy_stream_impl.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <istream>
#include <ostream>

#include "zentara/kelvane/stubs/port_internal.h"

namespace zentara {
namespace kelvane {
namespace io {

namespace {

const int kDefaultBlockSize = 8192;
// This buffer sits on the stack in CopyingInputStream::Skip(), so a larger value costs stack space
// there.
const int kSkipScratchSize = 4096;

}  // namespace

ZeroCopyInputStream::~ZeroCopyInputStream() {}
ZeroCopyOutputStream::~ZeroCopyOutputStream() {}

// ---------------------------------------------------------------------------
// ArrayInputStream

ArrayInputStream::ArrayInputStream(const void* data, int size, int block_size)
    : data_(static_cast<const uint8*>(data)),
      size_(size),
      block_size_(block_size > 0 ? block_size : size),
      position_(0),
      last_returned_size_(0) {}

ArrayInputStream::~ArrayInputStream() {}

// Hands out pointers straight into the caller's array, without copying. With size_ 10 and
// block_size_ 4 the buffers are 4, 4 and 2 bytes long, and the fourth call returns false. An array
// of size 0 ends at the first call.
bool ArrayInputStream::Next(const void** data, int* size) {
  if (position_ >= size_) {
    last_returned_size_ = 0;
    return false;
  }
  last_returned_size_ = std::min(block_size_, size_ - position_);
  *data = data_ + position_;
  *size = last_returned_size_;
  position_ += last_returned_size_;
  return true;
}

void ArrayInputStream::BackUp(int count) {
  // Zero here means that no buffer is open for backing up: nothing was read yet, the last Next()
  // failed, or a Skip() or BackUp() came in between.
  KELVANE_CHECK(last_returned_size_ > 0)
      << "BackUp() can only be called after a successful Next().";
  KELVANE_CHECK(count <= last_returned_size_);
  KELVANE_CHECK(count >= 0);
  position_ -= count;
  // Closes the buffer, so a second BackUp() for the same Next() fails the check above, even if the
  // first one gave back 0 bytes.
  last_returned_size_ = 0;
}

bool ArrayInputStream::Skip(int count) {
  KELVANE_CHECK(count >= 0);
  last_returned_size_ = 0;
  // Comparing with the bytes left, rather than computing position_ + count, keeps a large count
  // from overflowing int.
  if (count > size_ - position_) {
    position_ = size_;
    return false;
  }
  position_ += count;
  return true;
}

int64 ArrayInputStream::ByteCount() const { return position_; }

// ---------------------------------------------------------------------------
// ArrayOutputStream

ArrayOutputStream::ArrayOutputStream(void* data, int size, int block_size)
    : data_(static_cast<uint8*>(data)),
      size_(size),
      block_size_(block_size > 0 ? block_size : size),
      position_(0),
      last_returned_size_(0) {}

ArrayOutputStream::~ArrayOutputStream() {}

// Works like ArrayInputStream::Next(), but lends the array for writing. position_ moves over the
// whole buffer at once, so bytes the caller leaves unfilled count as written until BackUp() takes
// them off.
bool ArrayOutputStream::Next(void** data, int* size) {
  if (position_ >= size_) {
    last_returned_size_ = 0;
    return false;
  }
  last_returned_size_ = std::min(block_size_, size_ - position_);
  *data = data_ + position_;
  *size = last_returned_size_;
  position_ += last_returned_size_;
  return true;
}

void ArrayOutputStream::BackUp(int count) {
  KELVANE_CHECK(last_returned_size_ > 0)
      << "BackUp() can only be called after a successful Next().";
  KELVANE_CHECK(count <= last_returned_size_);
  KELVANE_CHECK(count >= 0);
  position_ -= count;
  // One BackUp() per Next(), as in ArrayInputStream: the next one would fail the first check.
  last_returned_size_ = 0;
}

int64 ArrayOutputStream::ByteCount() const { return position_; }

// ---------------------------------------------------------------------------
// StringOutputStream

const int StringOutputStream::kMinimumSize;

StringOutputStream::StringOutputStream(std::string* output) : target_(output) {}

StringOutputStream::~StringOutputStream() {}

// Grows the string first and then lends out the new tail. The resize may move the string's
// storage, so a pointer from an earlier Next() must not be used after this call.
bool StringOutputStream::Next(void** data, int* size) {
  const std::string::size_type old_size = target_->size();
  std::string::size_type new_size;
  // Spare capacity is used up first, since growing to it needs no reallocation. With size 5 and
  // capacity 20 the buffer is 15 bytes at offset 5; with both at 20 the string doubles to 40 and
  // the buffer is 20 bytes.
  if (old_size < target_->capacity()) {
    new_size = target_->capacity();
  } else {
    new_size = old_size * 2;
    // Doubling an empty string would give 0 and so an empty buffer; the minimum makes sure that
    // the string grows.
    if (new_size < static_cast<std::string::size_type>(kMinimumSize)) {
      new_size = kMinimumSize;
    }
  }
  // A buffer's size is an int: a string past 1 GiB grows by at most that.
  const std::string::size_type max_growth = INT_MAX;
  if (new_size - old_size > max_growth) new_size = old_size + max_growth;
  target_->resize(new_size);
  *data = &(*target_)[old_size];
  *size = static_cast<int>(new_size - old_size);
  return true;
}

void StringOutputStream::BackUp(int count) {
  // Checked before the cast, because a negative count would turn into a huge unsigned value.
  KELVANE_CHECK(count >= 0);
  Truncate(static_cast<std::string::size_type>(count));
}

// Separate from BackUp() so that the size check compares unsigned sizes.
void StringOutputStream::Truncate(std::string::size_type count) {
  // The stream does not record the size of its last buffer, so this bounds count by the whole
  // string. Staying within the last buffer is up to the caller.
  KELVANE_CHECK(count <= target_->size());
  target_->resize(target_->size() - count);
}

// Counts the whole string, so text that it held before the stream was created is included.
int64 StringOutputStream::ByteCount() const {
  return static_cast<int64>(target_->size());
}

// ---------------------------------------------------------------------------
// CopyingInputStream / CopyingOutputStream

CopyingInputStream::~CopyingInputStream() {}

// Discards input by reading it into a scratch buffer, in pieces of at most 4096 bytes: a count of
// 10000 asks for 4096, 4096 and 1808 if each read is filled. Short reads just lead to more rounds.
// End of input and an error both end the loop, and the caller sees only a smaller result.
int CopyingInputStream::Skip(int count) {
  if (count <= 0) return 0;
  char scratch[kSkipScratchSize];
  int skipped = 0;
  while (skipped < count) {
    int bytes = Read(scratch, std::min(kSkipScratchSize, count - skipped));
    if (bytes <= 0) break;
    skipped += bytes;
  }
  return skipped;
}

CopyingOutputStream::~CopyingOutputStream() {}

// ---------------------------------------------------------------------------
// CopyingInputStreamAdaptor

CopyingInputStreamAdaptor::CopyingInputStreamAdaptor(
    CopyingInputStream* copying_stream, int block_size)
    : copying_stream_(copying_stream),
      owns_copying_stream_(false),
      failed_(false),
      position_(0),
      buffer_size_(block_size > 0 ? block_size : kDefaultBlockSize),
      buffer_used_(0),
      backup_bytes_(0) {}

CopyingInputStreamAdaptor::~CopyingInputStreamAdaptor() {
  if (owns_copying_stream_) delete copying_stream_;
}

bool CopyingInputStreamAdaptor::Next(const void** data, int* size) {
  if (failed_) return false;
  AllocateBufferIfNeeded();
  // Backed-up bytes are the tail of the filled part and go out again before the source is read.
  // After a read of 8192 and BackUp(192), this returns 192 bytes from offset 8000. position_ stays
  // as it is, because it already counted them.
  if (backup_bytes_ > 0) {
    *data = buffer_.get() + buffer_used_ - backup_bytes_;
    *size = backup_bytes_;
    backup_bytes_ = 0;
    return true;
  }
  buffer_used_ = copying_stream_->Read(buffer_.get(), buffer_size_);
  if (buffer_used_ <= 0) {
    // Only a negative result is an error; 0 is the end of input and leaves failed_ unset, so a
    // later call may read again.
    if (buffer_used_ < 0) failed_ = true;
    // Also resets buffer_used_, which may be negative here, and leaves buffer_ null, which makes
    // BackUp() after a failed Next() fail its check.
    FreeBuffer();
    return false;
  }
  position_ += buffer_used_;
  *data = buffer_.get();
  *size = buffer_used_;
  return true;
}

void CopyingInputStreamAdaptor::BackUp(int count) {
  KELVANE_CHECK(backup_bytes_ == 0 && buffer_.get() != NULL)
      << " BackUp() can only be called after Next().";
  KELVANE_CHECK(count <= buffer_used_)
      << " Can't back up over more bytes than were returned by the last call"
         " to Next().";
  KELVANE_CHECK(count >= 0) << " Parameter to BackUp() can't be negative.";
  // Only notes the count; the bytes stay in buffer_ until Next() or Skip() uses them up.
  backup_bytes_ = count;
}

bool CopyingInputStreamAdaptor::Skip(int count) {
  KELVANE_CHECK(count >= 0);
  if (failed_) return false;
  // The source is already past the backed-up bytes, so they have to be consumed before it is asked
  // to skip. With 100 backed up, Skip(30) leaves 70 and does not touch the source; Skip(150) drops
  // the 100 and skips 50 in the source.
  if (backup_bytes_ >= count) {
    backup_bytes_ -= count;
    return true;
  }
  const int to_skip = count - backup_bytes_;
  backup_bytes_ = 0;
  const int skipped = copying_stream_->Skip(to_skip);
  position_ += skipped;
  return skipped == to_skip;
}

int64 CopyingInputStreamAdaptor::ByteCount() const {
  // position_ counts all that was taken from the source, including bytes that were given back and
  // not yet handed out again.
  return position_ - backup_bytes_;
}

void CopyingInputStreamAdaptor::AllocateBufferIfNeeded() {
  if (buffer_ == nullptr) buffer_.reset(new uint8[buffer_size_]);
}

void CopyingInputStreamAdaptor::FreeBuffer() {
  // Freeing the buffer while bytes are backed up would lose input that the caller still expects to
  // get.
  KELVANE_CHECK(backup_bytes_ == 0);
  buffer_used_ = 0;
  buffer_.reset();
}

// ---------------------------------------------------------------------------
// CopyingOutputStreamAdaptor

CopyingOutputStreamAdaptor::CopyingOutputStreamAdaptor(
    CopyingOutputStream* copying_stream, int block_size)
    : copying_stream_(copying_stream),
      owns_copying_stream_(false),
      failed_(false),
      position_(0),
      buffer_size_(block_size > 0 ? block_size : kDefaultBlockSize),
      buffer_used_(0) {}

CopyingOutputStreamAdaptor::~CopyingOutputStreamAdaptor() {
  // Must come before the delete, as it writes through copying_stream_. The result is dropped, so a
  // caller that needs to know about a write error has to call Flush() first.
  WriteBuffer();
  if (owns_copying_stream_) delete copying_stream_;
}

bool CopyingOutputStreamAdaptor::Flush() { return WriteBuffer(); }

bool CopyingOutputStreamAdaptor::Next(void** data, int* size) {
  // The buffer is written out only when it is full. Otherwise the unused tail is lent out: with
  // 8192 bytes, BackUp(5000) leaves 3192 used, and the next call returns 5000 bytes at offset
  // 3192.
  if (buffer_used_ == buffer_size_) {
    if (!WriteBuffer()) return false;
  }
  AllocateBufferIfNeeded();
  *data = buffer_.get() + buffer_used_;
  *size = buffer_size_ - buffer_used_;
  buffer_used_ = buffer_size_;
  return true;
}

void CopyingOutputStreamAdaptor::BackUp(int count) {
  KELVANE_CHECK(count >= 0);
  // Next() always leaves the buffer marked as full, so a partly used one shows that bytes were
  // already backed up, or that no Next() came before.
  KELVANE_CHECK(buffer_used_ == buffer_size_)
      << " BackUp() can only be called after Next().";
  KELVANE_CHECK(count <= buffer_used_)
      << " Can't back up over more bytes than were returned by the last call"
         " to Next().";
  buffer_used_ -= count;
}

int64 CopyingOutputStreamAdaptor::ByteCount() const {
  return position_ + buffer_used_;
}

bool CopyingOutputStreamAdaptor::WriteBuffer() {
  if (failed_) return false;
  // With nothing buffered the sink is not called at all. This lets FileOutputStream flush again in
  // its destructor after Close(), when a Write() would fail its check.
  if (buffer_used_ == 0) return true;
  if (copying_stream_->Write(buffer_.get(), buffer_used_)) {
    position_ += buffer_used_;
    buffer_used_ = 0;
    return true;
  }
  failed_ = true;
  // Dropping the buffered bytes also takes them out of ByteCount(), which falls back to the bytes
  // in blocks that the sink accepted.
  FreeBuffer();
  return false;
}

void CopyingOutputStreamAdaptor::AllocateBufferIfNeeded() {
  if (buffer_ == nullptr) buffer_.reset(new uint8[buffer_size_]);
}

void CopyingOutputStreamAdaptor::FreeBuffer() {
  buffer_used_ = 0;
  buffer_.reset();
}

// ---------------------------------------------------------------------------
// FileInputStream

FileInputStream::FileInputStream(int file_descriptor, int block_size)
    : copying_input_(file_descriptor), impl_(&copying_input_, block_size) {}

FileInputStream::~FileInputStream() {}

// Goes past impl_, so bytes backed up there can still be handed out afterwards; a call that has to
// read the descriptor again fails the check in Read().
bool FileInputStream::Close() { return copying_input_.Close(); }

bool FileInputStream::Next(const void** data, int* size) {
  return impl_.Next(data, size);
}

void FileInputStream::BackUp(int count) { impl_.BackUp(count); }

bool FileInputStream::Skip(int count) { return impl_.Skip(count); }

int64 FileInputStream::ByteCount() const { return impl_.ByteCount(); }

FileInputStream::CopyingFileInputStream::CopyingFileInputStream(
    int file_descriptor)
    : file_(file_descriptor),
      close_on_delete_(false),
      is_closed_(false),
      errno_(0) {}

// Close() checks that it was not called before, so close-on-delete must not be left set on a
// stream that is closed explicitly. A failure can only be logged here, since a destructor returns
// nothing.
FileInputStream::CopyingFileInputStream::~CopyingFileInputStream() {
  if (close_on_delete_) {
    if (!Close()) {
      KELVANE_LOG(ERROR) << "close() failed: "
                         << internal::port::ErrorText(errno_);
    }
  }
}

bool FileInputStream::CopyingFileInputStream::Close() {
  KELVANE_CHECK(!is_closed_);
  // Set before the close is tried, so that a failed close also counts as closed and the descriptor
  // number is not closed a second time.
  is_closed_ = true;
  if (internal::port::CloseDescriptor(file_) != 0) {
    errno_ = internal::port::LastError();
    return false;
  }
  return true;
}

int FileInputStream::CopyingFileInputStream::Read(void* buffer, int size) {
  KELVANE_CHECK(!is_closed_);
  const int result = internal::port::ReadDescriptor(file_, buffer, size);
  if (result < 0) errno_ = internal::port::LastError();
  return result;
}

int FileInputStream::CopyingFileInputStream::Skip(int count) {
  KELVANE_CHECK(!is_closed_);
  // The default reads and discards, which also works on descriptors that cannot seek, such as
  // pipes. It calls this class's Read(), so a read error still sets errno_.
  return CopyingInputStream::Skip(count);
}

// ---------------------------------------------------------------------------
// FileOutputStream

FileOutputStream::FileOutputStream(int file_descriptor, int block_size)
    : copying_output_(file_descriptor), impl_(&copying_output_, block_size) {}

// impl_ is declared after copying_output_ and so is destroyed before it; buffered bytes are
// therefore written before close-on-delete closes the descriptor.
FileOutputStream::~FileOutputStream() { impl_.Flush(); }

bool FileOutputStream::Close() {
  const bool flushed = impl_.Flush();
  // Close() stands first so that it runs even when the flush failed; with the operands swapped, &&
  // would skip it and leave the descriptor open.
  return copying_output_.Close() && flushed;
}

bool FileOutputStream::Next(void** data, int* size) {
  return impl_.Next(data, size);
}

void FileOutputStream::BackUp(int count) { impl_.BackUp(count); }

int64 FileOutputStream::ByteCount() const { return impl_.ByteCount(); }

FileOutputStream::CopyingFileOutputStream::CopyingFileOutputStream(
    int file_descriptor)
    : file_(file_descriptor),
      close_on_delete_(false),
      is_closed_(false),
      errno_(0) {}

FileOutputStream::CopyingFileOutputStream::~CopyingFileOutputStream() {
  if (close_on_delete_) {
    if (!Close()) {
      KELVANE_LOG(ERROR) << "close() failed: "
                         << internal::port::ErrorText(errno_);
    }
  }
}

bool FileOutputStream::CopyingFileOutputStream::Close() {
  KELVANE_CHECK(!is_closed_);
  is_closed_ = true;
  if (internal::port::CloseDescriptor(file_) != 0) {
    errno_ = internal::port::LastError();
    return false;
  }
  return true;
}

// Repeats until all bytes are out, since one call may take only some of them: of 100 bytes, a
// first call that takes 60 leaves 40 for the next. After a failure, part of the buffer may already
// have been written.
bool FileOutputStream::CopyingFileOutputStream::Write(const void* buffer,
                                                      int size) {
  KELVANE_CHECK(!is_closed_);
  const uint8* remaining = static_cast<const uint8*>(buffer);
  while (size > 0) {
    const int written = internal::port::WriteDescriptor(file_, remaining, size);
    // Nothing was written but no error was reported, so errno_ keeps its earlier value; stopping
    // here avoids looping forever.
    if (written == 0) return false;
    if (written < 0) {
      errno_ = internal::port::LastError();
      return false;
    }
    remaining += written;
    size -= written;
  }
  return true;
}

bool SetBinaryMode(int file_descriptor) {
  return internal::port::SetBinaryMode(file_descriptor);
}

// ---------------------------------------------------------------------------
// IstreamInputStream

IstreamInputStream::IstreamInputStream(std::istream* stream, int block_size)
    : copying_input_(stream), impl_(&copying_input_, block_size) {}

IstreamInputStream::~IstreamInputStream() {}

bool IstreamInputStream::Next(const void** data, int* size) {
  return impl_.Next(data, size);
}

void IstreamInputStream::BackUp(int count) { impl_.BackUp(count); }

bool IstreamInputStream::Skip(int count) { return impl_.Skip(count); }

int64 IstreamInputStream::ByteCount() const { return impl_.ByteCount(); }

IstreamInputStream::CopyingIstreamInputStream::CopyingIstreamInputStream(
    std::istream* input)
    : input_(input) {}

IstreamInputStream::CopyingIstreamInputStream::~CopyingIstreamInputStream() {}

int IstreamInputStream::CopyingIstreamInputStream::Read(void* buffer,
                                                        int size) {
  input_->read(static_cast<char*>(buffer), size);
  // A read cut short by the end of input sets the fail flag as well as end-of-file, so the
  // extracted count is looked at before the flags. Those last bytes are returned, and the
  // following call reports the end.
  const int extracted = static_cast<int>(input_->gcount());
  if (extracted > 0) return extracted;
  if (input_->fail() && !input_->eof()) return -1;
  return 0;
}

// ---------------------------------------------------------------------------
// OstreamOutputStream

OstreamOutputStream::OstreamOutputStream(std::ostream* stream, int block_size)
    : copying_output_(stream), impl_(&copying_output_, block_size) {}

OstreamOutputStream::~OstreamOutputStream() { impl_.Flush(); }

bool OstreamOutputStream::Next(void** data, int* size) {
  return impl_.Next(data, size);
}

void OstreamOutputStream::BackUp(int count) { impl_.BackUp(count); }

int64 OstreamOutputStream::ByteCount() const { return impl_.ByteCount(); }

OstreamOutputStream::CopyingOstreamOutputStream::CopyingOstreamOutputStream(
    std::ostream* output)
    : output_(output) {}

OstreamOutputStream::CopyingOstreamOutputStream::~CopyingOstreamOutputStream() {
}

bool OstreamOutputStream::CopyingOstreamOutputStream::Write(const void* buffer,
                                                            int size) {
  output_->write(static_cast<const char*>(buffer), size);
  return output_->good();
}

// ---------------------------------------------------------------------------
// ConcatenatingInputStream

ConcatenatingInputStream::ConcatenatingInputStream(
    ZeroCopyInputStream* const streams[], int count)
    : streams_(streams), stream_count_(count), bytes_retired_(0) {}

ConcatenatingInputStream::~ConcatenatingInputStream() {}

// A stream that returns false is retired, with its byte count added to the total, and the next one
// is tried in the same call. An error in a stream looks the same as its end here.
bool ConcatenatingInputStream::Next(const void** data, int* size) {
  while (stream_count_ > 0) {
    if (streams_[0]->Next(data, size)) return true;
    bytes_retired_ += streams_[0]->ByteCount();
    ++streams_;
    --stream_count_;
  }
  return false;
}

void ConcatenatingInputStream::BackUp(int count) {
  // After a successful Next() the first stream left is the one that supplied the buffer, so it is
  // the one to take the bytes back.
  if (stream_count_ > 0) {
    streams_[0]->BackUp(count);
  } else {
    KELVANE_LOG(ERROR) << "Can't BackUp() after failed Next().";
  }
}

bool ConcatenatingInputStream::Skip(int count) {
  while (stream_count_ > 0) {
    // Skip() does not say how far it got, so the byte counts tell how much
    // of the request is left for the next stream.
    const int64 target_byte_count = streams_[0]->ByteCount() + count;
    if (streams_[0]->Skip(count)) return true;
    const int64 final_byte_count = streams_[0]->ByteCount();
    // With a stream at byte 10 of 50 and a count of 100, the target is 110 and the stream stops at
    // 50, so 60 bytes are left for the next stream.
    count = static_cast<int>(target_byte_count - final_byte_count);
    bytes_retired_ += final_byte_count;
    ++streams_;
    --stream_count_;
  }
  return false;
}

int64 ConcatenatingInputStream::ByteCount() const {
  // With no streams left, streams_ points past the last entry and must not be read.
  if (stream_count_ == 0) return bytes_retired_;
  return bytes_retired_ + streams_[0]->ByteCount();
}

// ---------------------------------------------------------------------------
// LimitingInputStream

// A negative limit hands out nothing. Kept as is, it would read as hidden
// bytes of a buffer that was never taken, and the destructor would back the
// input up over them.
LimitingInputStream::LimitingInputStream(ZeroCopyInputStream* input,
                                         int64 limit)
    : input_(input), limit_(limit < 0 ? 0 : limit) {}

LimitingInputStream::~LimitingInputStream() {
  // Gives back the hidden bytes. BackUp() must directly follow the input's own Next(), so the
  // input must not be used by others while this stream still holds a buffer from it.
  if (limit_ < 0) input_->BackUp(static_cast<int>(-limit_));
}

bool LimitingInputStream::Next(const void** data, int* size) {
  if (limit_ < 0) return false;
  if (!input_->Next(data, size)) return false;
  limit_ -= *size;
  // limit_ is negative, so this shortens the buffer. With 100 bytes allowed and 4096 received,
  // limit_ becomes -3996 and *size becomes 100.
  if (limit_ < 0) *size += static_cast<int>(limit_);
  return true;
}

void LimitingInputStream::BackUp(int count) {
  if (limit_ < 0) {
    // The input has to take back the hidden bytes as well as the caller's. With limit_ at -3996,
    // BackUp(30) returns 4026 bytes to the input and leaves 30 that may still be handed out.
    input_->BackUp(static_cast<int>(count - limit_));
    limit_ = count;
  } else {
    input_->BackUp(count);
    limit_ += count;
  }
}

bool LimitingInputStream::Skip(int count) {
  if (count > limit_) {
    // A negative limit_ means that the input already stands past the limit, so there is nothing to
    // skip, and the hidden bytes stay recorded for a later BackUp() or the destructor.
    if (limit_ >= 0) {
      input_->Skip(static_cast<int>(limit_));
      limit_ = 0;
    }
    return false;
  }
  if (!input_->Skip(count)) return false;
  limit_ -= count;
  return true;
}

int64 LimitingInputStream::ByteCount() const {
  // The input has counted the hidden bytes as read; adding the negative limit_ takes them off.
  if (limit_ < 0) return input_->ByteCount() + limit_;
  return input_->ByteCount();
}

}  // namespace io
}  // namespace kelvane
}  // namespace zentara
