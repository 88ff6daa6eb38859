/*
 * Reads input under a size limit and writes output so that a regular file is replaced only once
 * its new content is complete. Both directions wrap a C file in a small copying stream that
 * remembers its first error, because the buffered stream above it reports only that it stopped.
 * Readers must therefore call CheckReadError after the last block, and writers must call Close or
 * Commit. An output goes to a temporary file beside its target, which Commit renames and the
 * destructor removes if no commit took place.
 */
#include "files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "options.h"

namespace zentara {
namespace kelvane {
namespace cli {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Input

namespace {

// The buffer size handed to the stream adaptors, for input as well as output.
const int kBlockSize = 64 * 1024;

std::string ErrnoText(int error_number) { return std::strerror(error_number); }

// Shared by the whole process. A source copies it when its input is opened, so a later change does
// not alter how much that input may still hand out.
int64 input_limit = kDefaultInputLimit;

std::string LimitProblem(const std::string& name) {
  return name + ": larger than the input limit of " + SizeText(input_limit) +
         " (--max-input-size)";
}

}  // namespace

void SetInputLimit(int64 bytes) { input_limit = bytes; }

int64 InputLimit() { return input_limit; }

// Turns digits with an optional unit into bytes by shifting: 64K becomes 64 shifted left by 10,
// which is 65536. The result is stored only on success, so the caller's value survives a refused
// text.
bool ParseSize(const std::string& text, int64* bytes) {
  static const struct {
    char suffix;
    int shift;
  } kUnits[] = {{'K', 10}, {'M', 20}, {'G', 30}};
  int shift = 0;
  std::string digits = text;
  for (const auto& unit : kUnits) {
    if (!digits.empty() && digits.back() == unit.suffix) {
      digits.pop_back();
      shift = unit.shift;
    }
  }
  // Refusing anything but digits, and more than 12 of them, keeps std::stoll from throwing. A sign
  // is refused here too.
  if (digits.empty() || digits.size() > 12 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const int64 value = std::stoll(digits) << shift;
  if (value <= 0) return false;
  *bytes = value;
  return true;
}

// Uses the largest unit that divides the size exactly, so no rounding is hidden: 65536 gives 64
// KiB, while 1536 is not a multiple of 1024 and is printed in bytes.
std::string SizeText(int64 bytes) {
  static const struct {
    const char* name;
    int shift;
  } kUnits[] = {{"GiB", 30}, {"MiB", 20}, {"KiB", 10}};
  for (const auto& unit : kUnits) {
    const int64 size = int64{1} << unit.shift;
    if (bytes >= size && bytes % size == 0) {
      return std::to_string(bytes / size) + " " + unit.name;
    }
  }
  return WithDigitGroups(static_cast<unsigned long long>(bytes)) +
         (bytes == 1 ? " byte" : " bytes");
}

// Reads the file, handing out at most the input limit: a read beyond it
// fails, and so do all reads after Stop().
class Input::Source : public io::CopyingInputStream {
 public:
  explicit Source(std::FILE* file) : file_(file), left_(input_limit) {}

  int Read(void* buffer, int size) override {
    if (stopped_ || over_limit_) return 0;
    // With a limit of 10, an input of 10 bytes ends normally here, and one of 11 bytes fails after
    // the first 10 were handed out.
    if (left_ == 0) {
      // One byte more tells a full input from an oversized one.
      char probe;
      if (std::fread(&probe, 1, 1, file_) == 1) {
        over_limit_ = true;
        return -1;
      }
      return Failed();
    }
    // Capping the request at what is left keeps the count from going below zero. A short read is
    // returned as it is, and the next call finds out whether it was the end or an error.
    const size_t wanted = static_cast<size_t>(std::min<int64>(size, left_));
    const size_t count = std::fread(buffer, 1, wanted, file_);
    left_ -= static_cast<int64>(count);
    if (count > 0) return static_cast<int>(count);
    return Failed();
  }

  // Makes later reads look like the end of the input without recording an error.
  void Stop() { stopped_ = true; }
  int error() const { return error_; }
  bool over_limit() const { return over_limit_; }

 private:
  // After a read that got nothing: -1 for an error, 0 at the end.
  int Failed() {
    if (std::ferror(file_)) {
      // An error number of zero would read as success in CheckReadError, so EIO takes its place.
      error_ = errno != 0 ? errno : EIO;
      return -1;
    }
    return 0;
  }

  std::FILE* file_;
  int64 left_;
  bool stopped_ = false;
  bool over_limit_ = false;
  int error_ = 0;
};

Input::Input() = default;

Input::~Input() {
  // The stream goes first because it holds a pointer to source_, which in turn reads from the file
  // closed below. Standard input is not owned and stays open.
  stream_.reset();
  if (owns_file_) std::fclose(file_);
}

bool Input::Open(const std::string& name, std::string* error) {
  if (name == "-") {
    name_ = "<stdin>";
    file_ = stdin;
  } else {
    name_ = name;
    std::error_code code;
    if (fs::is_directory(name, code)) {
      *error = name + ": is a directory";
      return false;
    }
    // Only a regular file has a size to check in advance. Pipes and standard input are held to the
    // limit by the source while they are read, and so is a file that grows after this check.
    if (fs::is_regular_file(name, code)) {
      const std::uintmax_t size = fs::file_size(name, code);
      if (!code) size_ = static_cast<int64>(size);
      if (size_ > input_limit) {
        *error = LimitProblem(name);
        return false;
      }
    }
    errno = 0;
    file_ = std::fopen(name.c_str(), "rb");
    if (file_ == nullptr) {
      *error = name + ": " + ErrnoText(errno);
      return false;
    }
    owns_file_ = true;
  }
  source_.reset(new Source(file_));
  stream_.reset(new io::CopyingInputStreamAdaptor(source_.get(), kBlockSize));
  return true;
}

// Tells a complete read from a broken one, as the stream's Next returns false for both. An input
// that was not opened has no error.
bool Input::CheckReadError(std::string* error) const {
  if (source_ == nullptr) return true;
  if (source_->over_limit()) {
    *error = LimitProblem(name_);
    return false;
  }
  if (source_->error() == 0) return true;
  *error = name_ + ": read failed: " + ErrnoText(source_->error());
  return false;
}

bool Input::over_limit() const {
  return source_ != nullptr && source_->over_limit();
}

void Input::Stop() {
  if (source_ != nullptr) source_->Stop();
}

bool ReadAll(Input* input, std::string* contents, std::string* error) {
  contents->clear();
  // The known size only saves reallocations; the loop below reads until the stream ends, whatever
  // the size said.
  if (input->size() > 0) {
    contents->reserve(static_cast<size_t>(input->size()));
  }
  const void* data;
  int size;
  while (input->stream()->Next(&data, &size)) {
    contents->append(static_cast<const char*>(data), static_cast<size_t>(size));
  }
  return input->CheckReadError(error);
}

bool ReadInput(const std::string& name, std::string* contents,
               std::string* error) {
  Input input;
  return input.Open(name, error) && ReadAll(&input, contents, error);
}

// ---------------------------------------------------------------------------
// Output

class Output::Sink : public io::CopyingOutputStream {
 public:
  explicit Sink(std::FILE* file) : file_(file) {}

  bool Write(const void* buffer, int size) override {
    // The first error sticks, so later blocks are not written after a gap and the original cause
    // is the one reported.
    if (error_ != 0) return false;
    if (std::fwrite(buffer, 1, static_cast<size_t>(size), file_) !=
        static_cast<size_t>(size)) {
      error_ = errno != 0 ? errno : EIO;
      return false;
    }
    return true;
  }

  int error() const { return error_; }
  void set_error(int error) { error_ = error; }

 private:
  std::FILE* file_;
  int error_ = 0;
};

Output::Output() = default;

Output::~Output() {
  // The stream is destroyed while the sink and the file it writes to still exist. After a failed
  // open file_ is null, and there is nothing to close or remove.
  stream_.reset();
  if (!to_stdout_ && file_ != nullptr) {
    if (!closed_) std::fclose(file_);
    if (replace_ && !committed_) {
      std::error_code ignored;
      fs::remove(temporary_, ignored);
    }
  }
}

namespace {

// A name for a temporary file beside `target` that does not exist yet.
std::string TemporaryNameFor(const std::string& target) {
  static std::mt19937_64 generator(std::random_device{}());
  const fs::path path(target);
  for (;;) {
    char suffix[32];
    // The mask leaves 32 bits, which fill eight hex digits. For out/a.txt and the number 42 the
    // name is out/.a.txt.0000002a.tmp; staying in the target's directory lets the later rename
    // work within one file system.
    std::snprintf(suffix, sizeof(suffix), ".%08llx.tmp",
                  static_cast<unsigned long long>(generator() & 0xffffffffu));
    fs::path candidate = path;
    candidate.replace_filename("." + path.filename().string() + suffix);
    std::error_code code;
    if (!fs::exists(candidate, code)) return candidate.string();
  }
}

}  // namespace

bool Output::Open(const std::string& name, std::string* error) {
  if (name == "-") {
    name_ = "<stdout>";
    to_stdout_ = true;
    file_ = stdout;
  } else {
    name_ = name;
    std::error_code code;
    const fs::file_status status = fs::status(name, code);
    if (fs::is_directory(status)) {
      *error = name + ": is a directory";
      return false;
    }
    // Devices and pipes (/dev/null, a named pipe) are written as they are:
    // they cannot be replaced, and hold no file to protect.
    replace_ = !fs::exists(status) || fs::is_regular_file(status);
    if (replace_) temporary_ = TemporaryNameFor(name);
    errno = 0;
    file_ = std::fopen(replace_ ? temporary_.c_str() : name.c_str(), "wb");
    if (file_ == nullptr) {
      *error = name + ": cannot write: " + ErrnoText(errno);
      return false;
    }
  }
  sink_.reset(new Sink(file_));
  stream_.reset(new io::CopyingOutputStreamAdaptor(sink_.get(), kBlockSize));
  return true;
}

// Pushes the data down in order: the adaptor's buffer, then the C library's, then the file itself.
// The file is closed even after an error, to release it, and standard output is only flushed. A
// second call skips the work and reports the same result.
bool Output::Close(std::string* error) {
  if (!closed_) {
    closed_ = true;
    if (!stream_->Flush() && sink_->error() == 0) sink_->set_error(EIO);
    if (sink_->error() == 0 && std::fflush(file_) != 0) {
      sink_->set_error(errno != 0 ? errno : EIO);
    }
    if (!to_stdout_ && std::fclose(file_) != 0 && sink_->error() == 0) {
      sink_->set_error(errno != 0 ? errno : EIO);
    }
  }
  if (sink_->error() != 0) {
    *error = name_ + ": write failed: " + ErrnoText(sink_->error());
    return false;
  }
  return true;
}

bool Output::Commit(std::string* error) {
  if (!Close(error)) return false;
  // Standard output, devices and pipes have received their data directly, so closing was all they
  // needed.
  if (!replace_ || committed_) return true;
  std::error_code code;
  // If the rename fails, committed_ stays false and the destructor removes the temporary file.
  fs::rename(temporary_, name_, code);
  if (code) {
    *error = name_ + ": cannot write: " + code.message();
    return false;
  }
  committed_ = true;
  return true;
}

bool WriteBytes(const std::string& data, io::ZeroCopyOutputStream* output) {
  void* buffer;
  int size;
  size_t written = 0;
  while (written < data.size()) {
    if (!output->Next(&buffer, &size)) return false;
    const size_t count =
        std::min(static_cast<size_t>(size), data.size() - written);
    std::memcpy(buffer, data.data() + written, count);
    written += count;
    // The unused end of the last buffer is given back, or it would be written as part of the
    // output. With a buffer of 65536 bytes and 100 left to write, 65436 are returned.
    if (count < static_cast<size_t>(size)) {
      output->BackUp(static_cast<int>(static_cast<size_t>(size) - count));
    }
  }
  return true;
}

int WriteOutput(const std::string& name, const std::string& data) {
  Output output;
  std::string error;
  if (!output.Open(name, &error)) {
    PrintError(error);
    return kExitFailure;
  }
  // The result can be ignored because the sink keeps a failed write, and Commit reports it.
  WriteBytes(data, output.stream());
  if (!output.Commit(&error)) {
    PrintError(error);
    return kExitFailure;
  }
  return kExitSuccess;
}

// Works in two passes: each file is first written and closed under its temporary name, and the
// renames start only when all of that has succeeded. A failure in the first pass destroys the
// outputs, which removes their temporary files; directories already created remain.
bool WriteFiles(const std::string& directory,
                const std::vector<std::pair<std::string, std::string>>& files,
                std::string* error) {
  std::vector<std::unique_ptr<Output>> outputs;
  for (const auto& file : files) {
    // With an empty directory the joined path is just the file's own path, which lets a caller
    // pass whole paths.
    const fs::path target = fs::path(directory) / file.first;
    std::error_code code;
    const fs::path parent = target.parent_path();
    if (!parent.empty() && !fs::is_directory(parent, code)) {
      fs::create_directories(parent, code);
      if (code) {
        *error =
            parent.string() + ": cannot create directory: " + code.message();
        return false;
      }
    }
    outputs.emplace_back(new Output);
    Output& output = *outputs.back();
    if (!output.Open(target.string(), error)) return false;
    WriteBytes(file.second, output.stream());
    // Closing without committing brings write errors out before any target is replaced, and avoids
    // holding all the files open at once.
    if (!output.Close(error)) return false;
  }
  for (const auto& output : outputs) {
    if (!output->Commit(error)) return false;
  }
  return true;
}

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
