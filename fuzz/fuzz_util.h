// Fixtures shared by the fuzz targets: a reader that splits one fuzz input
// into choices and payloads, error collectors that keep only whether an error
// came, schema text built into a pool, dynamic messages of a schema in a pool
// of its own, a field-by-field message comparison, and a scratch directory on
// disk.
//
// Everything here is portable C++17 over the library's public API, so that
// the targets also build with a plain driver main (g++ on Linux, MinGW under
// Wine) and not only with libFuzzer.

#ifndef ZENTARA_KELVANE_FUZZ_FUZZ_UTIL_H_
#define ZENTARA_KELVANE_FUZZ_FUZZ_UTIL_H_

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "zentara/kelvane/compiler/parser.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/message.h"

namespace zentara {
namespace kelvane {
namespace fuzz {

// A broken property: abort, which every fuzzing engine and driver reports.
inline void Require(bool condition) {
  if (!condition) std::abort();
}

// Reads choices from the front of a fuzz input. Past the end every choice is
// 0 and every payload empty, so that short inputs still run to the end.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return position_ >= size_; }

  uint8_t Byte() { return empty() ? 0 : data_[position_++]; }

  // A number in [0, bound); `bound` must be positive and at most 65536.
  int Below(int bound) {
    int value = Byte();
    if (bound > 256) value |= Byte() << 8;
    return value % bound;
  }

  // Up to `length` of the next bytes.
  std::string Bytes(size_t length) {
    if (length > size_ - position_) length = size_ - position_;
    std::string result(reinterpret_cast<const char*>(data_) + position_,
                       length);
    position_ += length;
    return result;
  }

  // The bytes up to the next `separator` (dropped) or the end.
  std::string Until(char separator) {
    size_t end = position_;
    while (end < size_ && data_[end] != static_cast<uint8_t>(separator)) ++end;
    std::string result(reinterpret_cast<const char*>(data_) + position_,
                       end - position_);
    position_ = end < size_ ? end + 1 : end;
    return result;
  }

  // Everything not read yet.
  std::string Rest() { return Bytes(size_ - position_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// Collectors that only remember whether anything was reported.
class TextErrors : public io::ErrorCollector {
 public:
  void AddError(int, int, const std::string&) override { seen_ = true; }
  bool seen() const { return seen_; }

 private:
  bool seen_ = false;
};

class PoolErrors : public DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string&, const std::string&, const Message*,
                ErrorLocation, const std::string&) override {
    seen_ = true;
  }
  bool seen() const { return seen_; }

 private:
  bool seen_ = false;
};

// Parses schema text into `file` (named `name`); false on any syntax error.
inline bool ParseSchema(const std::string& text, const std::string& name,
                        FileDescriptorDrune* file) {
  TextErrors errors;
  io::ArrayInputStream stream(text.data(), static_cast<int>(text.size()));
  io::Tokenizer tokenizer(&stream, &errors);
  compiler::Parser parser;
  parser.RecordErrorsTo(&errors);
  const bool parsed = parser.Parse(&tokenizer, file);
  file->set_name(name);
  return parsed && !errors.seen();
}

// Builds schema text that the target itself provides; it must build.
inline const FileDescriptor* BuildSchemaOrDie(DescriptorPool* pool,
                                              const std::string& text,
                                              const std::string& name) {
  FileDescriptorDrune file;
  Require(ParseSchema(text, name, &file));
  const FileDescriptor* built = pool->BuildFile(file);
  Require(built != nullptr);
  return built;
}

// One schema file in a pool of its own, and dynamic messages of its types.
// Not copyable: the factory refers to the pool.
class DynamicSchema {
 public:
  // From schema text that the target itself provides, named `name`; it must
  // build.
  DynamicSchema(const std::string& text, const std::string& name) {
    BuildSchemaOrDie(&pool_, text, name);
  }
  // From a copy of `file`, which must import nothing: for instance the file
  // of a generated class, so that the dynamic messages have its schema.
  explicit DynamicSchema(const FileDescriptor& file) {
    FileDescriptorDrune copy;
    file.CopyTo(&copy);
    Require(pool_.BuildFile(copy) != nullptr);
  }
  DynamicSchema(const DynamicSchema&) = delete;
  DynamicSchema& operator=(const DynamicSchema&) = delete;

  // The prototype of the message type named `full_name`, which the schema
  // must declare; it lives as long as this object.
  const Message* Prototype(const std::string& full_name) {
    const Descriptor* type = pool_.FindMessageTypeByName(full_name);
    Require(type != nullptr);
    return factory_.GetPrototype(type);
  }

 private:
  DescriptorPool pool_;
  DynamicMessageFactory factory_{&pool_};
};

// Serializes what `message` holds, missing required fields or not, and checks
// that exactly the computed size was written.
inline std::string SerializePartial(const Message& message) {
  std::string bytes;
  Require(message.SerializePartialToString(&bytes));
  Require(static_cast<int>(bytes.size()) == message.ByteSize());
  return bytes;
}

// Field-by-field equality through reflection, unknown fields ignored. Unlike
// a comparison of serialized bytes it takes every NaN as equal to every NaN,
// since a text round trip keeps only that a value is NaN.
inline bool EqualMessages(const Message& a, const Message& b);

// Equality of floating-point values that takes every NaN as equal to every
// NaN.
template <typename Float>
bool SameFloat(Float x, Float y) {
  return (std::isnan(x) && std::isnan(y)) || x == y;
}

namespace fuzz_internal {

inline bool EqualValues(const Message::Reflection& ra,
                        const Message::Reflection& rb,
                        const FieldDescriptor* field, int index) {
  const bool repeated = field->is_repeated();
  switch (field->cpp_type()) {
#define KELVANE_FUZZ_COMPARE(NAME)                         \
  return repeated ? ra.GetRepeated##NAME(field, index) ==  \
                        rb.GetRepeated##NAME(field, index) \
                  : ra.Get##NAME(field) == rb.Get##NAME(field)
    case FieldDescriptor::CPPTYPE_INT32:
      KELVANE_FUZZ_COMPARE(Int32);
    case FieldDescriptor::CPPTYPE_INT64:
      KELVANE_FUZZ_COMPARE(Int64);
    case FieldDescriptor::CPPTYPE_UINT32:
      KELVANE_FUZZ_COMPARE(UInt32);
    case FieldDescriptor::CPPTYPE_UINT64:
      KELVANE_FUZZ_COMPARE(UInt64);
    case FieldDescriptor::CPPTYPE_BOOL:
      KELVANE_FUZZ_COMPARE(Bool);
    case FieldDescriptor::CPPTYPE_ENUM:
      KELVANE_FUZZ_COMPARE(Enum);
    case FieldDescriptor::CPPTYPE_STRING:
      KELVANE_FUZZ_COMPARE(String);
#undef KELVANE_FUZZ_COMPARE
    case FieldDescriptor::CPPTYPE_FLOAT:
      return repeated ? SameFloat(ra.GetRepeatedFloat(field, index),
                                  rb.GetRepeatedFloat(field, index))
                      : SameFloat(ra.GetFloat(field), rb.GetFloat(field));
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return repeated ? SameFloat(ra.GetRepeatedDouble(field, index),
                                  rb.GetRepeatedDouble(field, index))
                      : SameFloat(ra.GetDouble(field), rb.GetDouble(field));
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return repeated
                 ? EqualMessages(ra.GetRepeatedMessage(field, index),
                                 rb.GetRepeatedMessage(field, index))
                 : EqualMessages(ra.GetMessage(field), rb.GetMessage(field));
  }
  return false;
}

}  // namespace fuzz_internal

inline bool EqualMessages(const Message& a, const Message& b) {
  if (a.GetDescriptor() != b.GetDescriptor()) return false;
  const Message::Reflection& ra = *a.GetReflection();
  const Message::Reflection& rb = *b.GetReflection();
  std::vector<const FieldDescriptor*> fields_a;
  std::vector<const FieldDescriptor*> fields_b;
  ra.ListFields(&fields_a);
  rb.ListFields(&fields_b);
  if (fields_a != fields_b) return false;
  for (const FieldDescriptor* field : fields_a) {
    const int count = field->is_repeated() ? ra.FieldSize(field) : 1;
    if (field->is_repeated() && rb.FieldSize(field) != count) return false;
    for (int i = 0; i < count; ++i) {
      if (!fuzz_internal::EqualValues(ra, rb, field, i)) return false;
    }
  }
  return true;
}

// A fresh, empty directory under the system's temporary directory, removed
// with everything in it when the object goes away.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
      path_ = base / ("kelvane-fuzz-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(path_, error)) break;
      Require(!error || std::filesystem::exists(path_));
    }
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // The directory, with '/' as separator.
  std::string path() const { return path_.generic_string(); }

  // Writes `contents` to the file at `relative` below the directory, making
  // the directories on the way.
  void WriteFile(const std::string& relative, const std::string& contents) {
    const std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << contents;
    Require(static_cast<bool>(out));
  }

 private:
  std::filesystem::path path_;
};

}  // namespace fuzz
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_FUZZ_FUZZ_UTIL_H_
