// The field tables of dynamic message types are built on first use; several
// threads that start working on messages of a fresh type at the same moment
// must all get the one table of each type, and the same results. Once built,
// the tables answer every lookup by number that parsing needs, so messages
// of a pool with a database parse while another thread holds that pool.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/descriptor_database.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/gated_database_test_util.h"
#include "zentara/kelvane/text_format.h"

namespace zentara {
namespace kelvane {
namespace {

const char kSchema[] = R"(
  name: 'threads.drune' package: 'th'
  message_type { name: 'Leaf'
    field { name: 'id' number: 1 label: LABEL_REQUIRED type: TYPE_INT64 }
    field { name: 'name' number: 2 label: LABEL_OPTIONAL type: TYPE_STRING } }
  message_type { name: 'Node'
    field { name: 'leaf' number: 1 label: LABEL_REPEATED type: TYPE_MESSAGE
            type_name: '.th.Leaf' }
    field { name: 'next' number: 2 label: LABEL_OPTIONAL type: TYPE_MESSAGE
            type_name: '.th.Node' }
    field { name: 'weight' number: 3 label: LABEL_OPTIONAL
            type: TYPE_DOUBLE } }
)";

TEST(DynamicCodecThreadTest, ThreadsStartingTogetherShareOneTablePerType) {
  FileDescriptorDrune file;
  ASSERT_TRUE(TextFormat::ParseFromString(kSchema, &file));
  DescriptorPool pool;
  ASSERT_NE(pool.BuildFile(file), nullptr);
  const Descriptor* node = pool.FindMessageTypeByName("th.Node");
  DynamicMessageFactory factory(&pool);
  // The factory is not thread-safe: its prototypes are made here; their
  // tables are built by whichever thread needs one first.
  const Message* prototype = factory.GetPrototype(node);

  const std::string text =
      "leaf { id: 1 name: 'one' } leaf { id: 2 } weight: 0.5 "
      "next { leaf { id: 3 name: 'a longer name than fits inline' } "
      "next { weight: 2 } }";
  std::unique_ptr<Message> source(prototype->New());
  ASSERT_TRUE(TextFormat::ParseFromString(text, source.get()));
  std::string expected;
  ASSERT_TRUE(source->SerializeToString(&expected));
  // A fresh factory's prototypes have not built their tables yet.
  DynamicMessageFactory fresh_factory(&pool);
  const Message* fresh = fresh_factory.GetPrototype(node);

  constexpr int kThreads = 8;
  std::atomic<bool> go(false);
  std::vector<std::string> results(kThreads);
  std::vector<int> initialized(kThreads, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::unique_ptr<Message> message(fresh->New());
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      // Every operation of the table, each first for some thread.
      switch (t % 4) {
        case 0:
          message->Clear();
          break;
        case 1:
          initialized[t] = message->IsInitialized() ? 1 : 0;
          break;
        case 2:
          message->ByteSize();
          break;
        default:
          break;
      }
      if (message->ParseFromString(expected)) {
        message->SerializeToString(&results[t]);
        initialized[t] = message->IsInitialized() ? 1 : 0;
      }
    });
  }
  go.store(true, std::memory_order_release);
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(results[t], expected) << "thread " << t;
    EXPECT_EQ(initialized[t], 1) << "thread " << t;
  }
}

TEST(DynamicCodecThreadTest, ParsingTakesNoPoolLockOnceTheTableIsBuilt) {
  FileDescriptorDrune file;
  ASSERT_TRUE(TextFormat::ParseFromString(
      "name: 'db.drune' package: 'db' "
      "enum_type { name: 'E' value { name: 'A' number: 1 } "
      "  value { name: 'B' number: 5 } } "
      "message_type { name: 'M' "
      "  field { name: 'e' number: 1 label: LABEL_REPEATED type: TYPE_ENUM "
      "          type_name: '.db.E' } "
      "  field { name: 'n' number: 9 label: LABEL_OPTIONAL type: TYPE_INT32 } "
      "  field { name: 'm' number: 3 label: LABEL_OPTIONAL type: TYPE_MESSAGE "
      "          type_name: '.db.M' } }",
      &file));
  GatedDatabase<SimpleDescriptorDatabase> database;
  database.Add(file);
  DescriptorPool pool(&database, nullptr);
  const Descriptor* type = pool.FindMessageTypeByName("db.M");
  ASSERT_NE(type, nullptr);
  DynamicMessageFactory factory(&pool);
  std::unique_ptr<Message> message(factory.GetPrototype(type)->New());
  // Enum values known and unknown, fields out of order, a sub-message.
  const std::string bytes("\x48\x07\x08\x05\x08\x02\x1a\x02\x08\x01", 10);
  ASSERT_TRUE(message->ParseFromString(bytes));

  std::thread loader([&pool] { pool.FindFileByName("gate.drune"); });
  database.WaitUntilEntered();
  std::atomic<bool> parsed(false);
  std::string again;
  std::thread parser([&] {
    if (message->ParseFromString(bytes) && message->SerializeToString(&again)) {
      parsed = true;
    }
  });
  // A parse that waited for the pool would wait until the gate opens.
  for (int i = 0; i < 1000 && !parsed.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(parsed.load());
  database.Open();
  parser.join();
  loader.join();
  // The unknown enum number comes last, among the unknown fields.
  EXPECT_EQ(again, std::string("\x08\x05\x1a\x02\x08\x01\x48\x07\x08\x02", 10));
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
