// Hostile input must not cost memory or stack out of proportion to its size:
// a declared length far beyond the data fails before anything that large is
// allocated, nesting beyond the limits fails cleanly in the binary, text and
// schema parsers, and parsing N bytes allocates at most a small constant
// times N.
//
// Allocations are counted by replacing the global operator new of this test
// program. Where the library's own allocations do not go through it (a
// Windows DLL has its own), the measuring tests skip themselves.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "gtest/gtest.h"
#include "zentara/kelvane/compiler/parser.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/text_format.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocated_bytes{0};
std::atomic<std::size_t> largest_allocation{0};

void* CountedAllocation(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) {
    allocated_bytes += size;
    std::size_t largest = largest_allocation.load();
    while (size > largest &&
           !largest_allocation.compare_exchange_weak(largest, size)) {
    }
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return CountedAllocation(size); }
void* operator new[](std::size_t size) { return CountedAllocation(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return CountedAllocation(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return CountedAllocation(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace zentara {
namespace kelvane {
namespace {

// What was allocated while one of these lived: the sum of all requests (an
// upper bound of the peak in use) and the largest single one.
class AllocationCount {
 public:
  AllocationCount() {
    allocated_bytes = 0;
    largest_allocation = 0;
    counting = true;
  }
  ~AllocationCount() { counting = false; }
  std::size_t total() const { return allocated_bytes; }
  std::size_t largest() const { return largest_allocation; }
};

const char kSchema[] =
    "package mem;\n"
    "message Node {\n"
    "  optional int32 i = 1;\n"
    "  optional string s = 2;\n"
    "  optional Node child = 3;\n"
    "  optional group G = 4 { optional Node node = 5; }\n"
    "  repeated int32 r_i = 6;\n"
    "  repeated string r_s = 7;\n"
    "  repeated Node r_child = 8;\n"
    "  repeated double r_d = 9;\n"
    "  optional Set set = 10;\n"
    "  repeated group RG = 12 { optional int32 a = 1; }\n"
    "}\n"
    "message Set { option message_set_wire_format = true;\n"
    "  extensions 4 to max; }\n"
    "extend Set { optional Node item = 20; }\n";

class ParseMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileDescriptorDrune file;
    ASSERT_TRUE(ParseSchema(kSchema, &file, nullptr));
    file.set_name("mem.drune");
    ASSERT_NE(pool_.BuildFile(file), nullptr);
    node_ = factory_.GetPrototype(pool_.FindMessageTypeByName("mem.Node"));
  }

  // Parses schema text; `errors`, when given, receives the error texts.
  static bool ParseSchema(const std::string& text, FileDescriptorDrune* file,
                          std::string* errors) {
    class Collect : public io::ErrorCollector {
     public:
      explicit Collect(std::string* errors) : errors_(errors) {}
      void AddError(int, int, const std::string& message) override {
        if (errors_ != nullptr) *errors_ += message + "\n";
      }

     private:
      std::string* errors_;
    } collect(errors);
    io::ArrayInputStream stream(text.data(), static_cast<int>(text.size()));
    io::Tokenizer tokenizer(&stream, &collect);
    compiler::Parser parser;
    parser.RecordErrorsTo(&collect);
    return parser.Parse(&tokenizer, file);
  }

  std::unique_ptr<Message> NewNode() {
    return std::unique_ptr<Message>(node_->New());
  }

  bool ParseNode(const std::string& bytes, Message* message) {
    return message->ParsePartialFromString(bytes);
  }

  // Whether the counting hook sees the library's allocations.
  bool HookSeesLibrary() {
    std::unique_ptr<Message> message = NewNode();
    const std::string bytes =
        std::string("\x12\x80\x80\x04", 4) + std::string(1 << 16, 'x');
    AllocationCount count;
    ParseNode(bytes, message.get());
    return count.total() >= (1u << 16);
  }

  DescriptorPool pool_;
  DynamicMessageFactory factory_{&pool_};
  const Message* node_ = nullptr;
};

// A varint of the given value.
std::string Varint(unsigned long long value) {
  std::string bytes;
  do {
    bytes += static_cast<char>((value & 0x7f) | (value > 0x7f ? 0x80 : 0));
    value >>= 7;
  } while (value != 0);
  return bytes;
}

TEST_F(ParseMemoryTest, HugeDeclaredLengthsFailWithoutALargeAllocation) {
  const std::string kData = "abc";
  const unsigned long long k2GiB = 1ull << 31;
  const struct {
    const char* what;
    std::string bytes;
  } kCases[] = {
      {"string of 2 GiB - 1", "\x12" + Varint(k2GiB - 1) + kData},
      {"string of 2 GiB", "\x12" + Varint(k2GiB) + kData},
      {"string of 4 GiB - 1", "\x12" + Varint((1ull << 32) - 1) + kData},
      {"repeated string", "\x3a" + Varint(k2GiB - 1) + kData},
      {"sub-message", "\x1a" + Varint(k2GiB - 1) + "\x08\x01"},
      {"unknown field", "\x7a" + Varint(k2GiB - 1) + kData},
      {"message-set item",
       "\x52\x10\x0b\x10\x14\x1a" + Varint(k2GiB - 1) + kData},
      {"inside a group", "\x23\x2a" + Varint(k2GiB - 1) + kData},
  };
  const bool measured = HookSeesLibrary();
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.what);
    std::unique_ptr<Message> message = NewNode();
    AllocationCount count;
    EXPECT_FALSE(ParseNode(test_case.bytes, message.get()));
    if (measured) {
      EXPECT_LT(count.largest(), 64u * 1024);
      EXPECT_LT(count.total(), 256u * 1024);
    }
  }

  // The coded stream itself, asked for a string longer than its input.
  const std::string input = "xyz";
  io::ArrayInputStream raw(input.data(), static_cast<int>(input.size()));
  io::CodedInputStream coded(&raw);
  std::string value;
  AllocationCount count;
  EXPECT_FALSE(coded.ReadString(&value, 0x7fffffff));
  if (measured) {
    EXPECT_LT(count.largest(), 64u * 1024);
  }
}

std::string Repeat(const std::string& piece, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += piece;
  return result;
}

// Sub-messages in field 3, nested `depth` deep, each with its exact length.
std::string NestedMessages(int depth) {
  std::string bytes;
  for (int i = 0; i < depth; ++i) bytes = "\x1a" + Varint(bytes.size()) + bytes;
  return bytes;
}

// A node whose set holds an item that is a node whose set holds an item...
std::string NestedMessageSetItems(int depth) {
  std::string node;
  for (int i = 0; i < depth; ++i) {
    const std::string item =
        "\x0b\x10\x14\x1a" + Varint(node.size()) + node + "\x0c";
    node = "\x52" + Varint(item.size()) + item;
  }
  return node;
}

TEST_F(ParseMemoryTest, NestingBeyondTheLimitFailsInTheBinaryParser) {
  // Depth 64 is allowed; one more is not.
  std::unique_ptr<Message> message = NewNode();
  EXPECT_TRUE(ParseNode(NestedMessages(64), message.get()));
  const struct {
    const char* what;
    std::string bytes;
  } kCases[] = {
      {"sub-messages, one too deep", NestedMessages(65)},
      {"sub-messages, 5000 deep", NestedMessages(5000)},
      // Group start tags alone: no length to stop at.
      {"groups", Repeat("\x23", 200000)},
      {"groups of an unknown field", Repeat("\x5b", 200000)},
      {"groups in unknown groups", "\x5b" + Repeat("\x63", 200000)},
      {"message-set items", NestedMessageSetItems(5000)},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.what);
    std::unique_ptr<Message> deep = NewNode();
    EXPECT_FALSE(ParseNode(test_case.bytes, deep.get()));
  }
}

class RecordText : public io::ErrorCollector {
 public:
  void AddError(int, int, const std::string& message) override {
    errors += message + "\n";
  }
  std::string errors;
};

TEST_F(ParseMemoryTest, NestingBeyondTheLimitFailsInTheTextParser) {
  const struct {
    const char* what;
    std::string text;
  } kCases[] = {
      {"sub-messages", Repeat("child { ", 100000)},
      {"closed sub-messages", Repeat("child { ", 65) + Repeat("} ", 65)},
      {"angle brackets", Repeat("child < ", 100000)},
      {"groups", Repeat("G { node { ", 50000)},
      {"message-set items", Repeat("set { [mem.item] { ", 50000)},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.what);
    TextFormat::Parser parser;
    RecordText errors;
    parser.RecordErrorsTo(&errors);
    std::unique_ptr<Message> message = NewNode();
    EXPECT_FALSE(parser.ParseFromString(test_case.text, message.get()));
    EXPECT_NE(std::string::npos,
              errors.errors.find("Message is nested too deeply."))
        << errors.errors;
  }
  // Exactly the limit parses.
  std::unique_ptr<Message> message = NewNode();
  EXPECT_TRUE(TextFormat::ParseFromString(
      Repeat("child { ", 64) + Repeat("} ", 64), message.get()));
}

TEST_F(ParseMemoryTest, NestingBeyondTheLimitFailsInTheSchemaParser) {
  const struct {
    const char* what;
    std::string text;
  } kCases[] = {
      {"messages", Repeat("message A { ", 100000)},
      {"closed messages", Repeat("message A { ", 65) + Repeat("} ", 65)},
      {"groups", "message A { " + Repeat("optional group G = 1 { ", 100000)},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.what);
    FileDescriptorDrune file;
    std::string errors;
    EXPECT_FALSE(ParseSchema(test_case.text, &file, &errors));
    EXPECT_NE(std::string::npos,
              errors.find("Messages are nested too deeply (more than 64 "
                          "levels)."))
        << errors;
  }
}

TEST_F(ParseMemoryTest, ParsingAllocatesAtMostAConstantTimesTheInput) {
  if (!HookSeesLibrary()) {
    GTEST_SKIP() << "the allocation hook does not see the library's "
                    "allocations here";
  }
  // The cheapest bytes that make the parser allocate: empty elements of a
  // repeated message (two bytes each, one whole message each), short
  // strings, numbers that grow a repeated field, unknown fields, and
  // message-set items. The constant is thus set by the size of an empty
  // mem.Node; what matters is that it does not grow with the input.
  const int kElements = 20000;
  const struct {
    const char* what;
    std::string bytes;
  } kCases[] = {
      {"empty sub-messages", Repeat(std::string("\x42\x00", 2), kElements)},
      {"empty groups", Repeat(std::string("\x63\x64", 2), kElements)},
      {"short strings", Repeat(std::string("\x3a\x01x", 3), kElements)},
      {"empty strings", Repeat(std::string("\x3a\x00", 2), kElements)},
      {"numbers", Repeat(std::string("\x30\x01", 2), kElements)},
      {"doubles",
       Repeat(std::string("\x49", 1) + std::string(8, '\0'), kElements)},
      {"unknown varints", Repeat(std::string("\x78\x01", 2), kElements)},
      {"unknown strings", Repeat(std::string("\x7a\x00", 2), kElements)},
      {"unknown groups", Repeat(std::string("\x7b\x7c", 2), kElements)},
      {"message-set items of an unknown type",
       "\x52" + Varint(6 * kElements) +
           Repeat(std::string("\x0b\x10\x15\x1a\x00\x0c", 6), kElements)},
      {"one long string", "\x12" + Varint(1 << 20) + std::string(1 << 20, 's')},
  };
  // One more mem.Node costs what New() allocates.
  std::size_t node_cost;
  {
    AllocationCount count;
    NewNode();
    node_cost = count.total();
  }
  RecordProperty("bytes allocated for an empty mem.Node",
                 std::to_string(node_cost));
  double worst = 0;
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.what);
    std::unique_ptr<Message> message = NewNode();
    std::size_t total;
    {
      AllocationCount count;
      ParseNode(test_case.bytes, message.get());
      total = count.total();
    }
    const double ratio = static_cast<double>(total) /
                         static_cast<double>(test_case.bytes.size());
    worst = std::max(worst, ratio);
    RecordProperty(test_case.what, std::to_string(ratio));
    // At most one empty mem.Node per two bytes, and 32 bytes per byte for
    // strings, containers and unknown fields. Measured on 64-bit Linux: an
    // empty mem.Node costs 488 bytes, empty sub-messages 257 bytes per input
    // byte, everything else at most 30.
    EXPECT_LE(ratio, node_cost / 2.0 + 32)
        << total << " bytes for " << test_case.bytes.size();
  }
  std::printf("worst allocation per input byte: %.1f\n", worst);
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
