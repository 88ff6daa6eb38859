// One const message shared by many threads that size, serialize and print it
// at once. Const use of a message may store its cached sizes, so this is
// also the test that the ThreadSanitizer build runs to hold that those
// stores are race-free.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/text_format.h"

namespace zentara {
namespace kelvane {
namespace {

struct Outputs {
  std::string bytes;
  int size = 0;
  std::string debug;
  std::string text;

  bool operator==(const Outputs& other) const {
    return bytes == other.bytes && size == other.size && debug == other.debug &&
           text == other.text;
  }
};

Outputs Produce(const Message& message) {
  Outputs outputs;
  EXPECT_TRUE(message.SerializeToString(&outputs.bytes));
  outputs.size = message.ByteSize();
  outputs.debug = message.DebugString();
  EXPECT_TRUE(TextFormat::PrintToString(message, &outputs.text));
  return outputs;
}

// Runs Produce on `message` from many threads at once and returns how many
// results differed from a single-threaded run.
int CountDisagreements(const Message& message) {
  const Outputs expected = Produce(message);
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  std::atomic<int> disagreements(0);
  std::atomic<bool> go(false);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        if (!(Produce(message) == expected)) ++disagreements;
      }
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  return disagreements.load();
}

// The schema of the schema messages, written down in them: a message with
// many levels of sub-messages and repeated fields.
FileDescriptorDrune SchemaOfSchemas() {
  FileDescriptorDrune file;
  FileDescriptorDrune::descriptor()->file()->CopyTo(&file);
  return file;
}

TEST(SharedConstMessageTest, SchemaMessageWithSubMessages) {
  const FileDescriptorDrune file = SchemaOfSchemas();
  ASSERT_GT(file.message_type_size(), 0);
  EXPECT_EQ(0, CountDisagreements(file));
}

TEST(SharedConstMessageTest, DefaultInstances) {
  EXPECT_EQ(0, CountDisagreements(FileDescriptorDrune::default_instance()));
  EXPECT_EQ(0, CountDisagreements(FieldDescriptorDrune::default_instance()));
}

TEST(SharedConstMessageTest, DynamicMessageWithSubMessages) {
  std::string bytes;
  ASSERT_TRUE(SchemaOfSchemas().SerializeToString(&bytes));
  DynamicMessageFactory factory;
  std::unique_ptr<Message> message(
      factory.GetPrototype(FileDescriptorDrune::descriptor())->New());
  ASSERT_TRUE(message->ParseFromString(bytes));
  EXPECT_EQ(0, CountDisagreements(*message));
  EXPECT_EQ(bytes, Produce(*message).bytes);
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
