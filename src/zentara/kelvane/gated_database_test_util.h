// A descriptor database for thread tests that holds one question inside the
// pool: it answers as its base does, but a lookup of gate.drune waits until
// the test opens the gate, so the test knows a thread is in the pool's load.

#ifndef ZENTARA_KELVANE_GATED_DATABASE_TEST_UTIL_H_
#define ZENTARA_KELVANE_GATED_DATABASE_TEST_UTIL_H_

#include <condition_variable>
#include <mutex>
#include <string>

#include "zentara/kelvane/descriptor.pb.h"

namespace zentara {
namespace kelvane {

// `Base` is the database that serves the files; thread-safe.
template <typename Base>
class GatedDatabase : public Base {
 public:
  bool FindFileByName(const std::string& filename,
                      FileDescriptorDrune* output) override {
    if (filename == "gate.drune") {
      std::unique_lock<std::mutex> lock(mutex_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    }
    return Base::FindFileByName(filename, output);
  }

  // Waits until a lookup of gate.drune is held.
  void WaitUntilEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  // Lets the held lookup, and every later one, go on.
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_GATED_DATABASE_TEST_UTIL_H_
