// A check for tests that share one const message between threads: many
// threads size, serialize and print it at once, and every result must equal
// what one thread alone produced. Const use may store cached sizes, so under
// ThreadSanitizer this also holds those stores race-free.

#ifndef ZENTARA_KELVANE_SHARED_MESSAGE_TEST_UTIL_H_
#define ZENTARA_KELVANE_SHARED_MESSAGE_TEST_UTIL_H_

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/text_format.h"

namespace zentara {
namespace kelvane {

// Everything const use of a message produces.
struct SharedMessageOutputs {
  std::string bytes;
  int size = 0;
  std::string debug;
  std::string text;

  bool operator==(const SharedMessageOutputs& other) const {
    return bytes == other.bytes && size == other.size && debug == other.debug &&
           text == other.text;
  }
};

inline SharedMessageOutputs ProduceOutputs(const Message& message) {
  SharedMessageOutputs outputs;
  EXPECT_TRUE(message.SerializeToString(&outputs.bytes));
  outputs.size = message.ByteSize();
  outputs.debug = message.DebugString();
  EXPECT_TRUE(TextFormat::PrintToString(message, &outputs.text));
  return outputs;
}

// Runs ProduceOutputs on `message` from many threads at once and returns how
// many results differed from a single-threaded run.
inline int CountSharedDisagreements(const Message& message) {
  const SharedMessageOutputs expected = ProduceOutputs(message);
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  std::atomic<int> disagreements(0);
  std::atomic<bool> go(false);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        if (!(ProduceOutputs(message) == expected)) ++disagreements;
      }
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  return disagreements.load();
}

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_SHARED_MESSAGE_TEST_UTIL_H_
