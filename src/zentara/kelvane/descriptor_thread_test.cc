// Many threads looking up, on demand, the types of a pool that loads files
// from a database and sees through to an underlay, while they also read the
// generated descriptors and default instances. Run under ThreadSanitizer as
// well, where any race in the pool's locking is a failure.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "zentara/kelvane/compiler/parser.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/descriptor_database.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/stubs/substitute.h"

namespace zentara {
namespace kelvane {
namespace {

constexpr int kFiles = 24;
constexpr int kThreads = 8;

class FailOnSyntaxError : public io::ErrorCollector {
 public:
  void AddError(int line, int column, const std::string& message) override {
    ADD_FAILURE() << line << ":" << column << ": " << message;
  }
};

FileDescriptorDrune ParseSchema(const std::string& name,
                                const std::string& text) {
  io::ArrayInputStream input(text.data(), static_cast<int>(text.size()));
  FailOnSyntaxError errors;
  io::Tokenizer tokenizer(&input, &errors);
  compiler::Parser parser;
  FileDescriptorDrune file;
  EXPECT_TRUE(parser.Parse(&tokenizer, &file)) << name;
  file.set_name(name);
  return file;
}

// File i imports the underlay's base file and file i - 1, declares a message
// that refers to the previous one's (file 0: to the base message), an enum,
// and an extension of the base message numbered 100 + i (its extendee fully
// qualified, so that the database can find the file by extension number).
std::string LayerSchema(int i) {
  const std::string previous =
      i == 0 ? std::string("import \"base.drune\";")
             : strings::Substitute(
                   "import \"base.drune\"; import \"layer$0.drune\";", i - 1);
  const std::string previous_type =
      i == 0 ? std::string("base.Base")
             : strings::Substitute("layers.M$0", i - 1);
  return strings::Substitute(
      "$0\n"
      "package layers;\n"
      "enum E$1 { A$1 = 1; B$1 = 2; }\n"
      "message M$1 { optional $2 previous = 1; optional E$1 e = 2;\n"
      "  repeated string s = 3; }\n"
      "extend .base.Base { optional M$1 ext$1 = $3; }\n",
      previous, i, previous_type, 100 + i);
}

class PoolThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, underlay_.BuildFile(
                           ParseSchema("base.drune",
                                       "package base;\n"
                                       "message Base { optional int32 x = 1;\n"
                                       "  extensions 100 to 199; }\n")));
    for (int i = 0; i < kFiles; ++i) {
      database_.Add(
          ParseSchema(strings::Substitute("layer$0.drune", i), LayerSchema(i)));
    }
    pool_.reset(new DescriptorPool(&database_, nullptr));
    pool_->internal_set_underlay(&underlay_);
  }

  DescriptorPool underlay_;
  SimpleDescriptorDatabase database_;
  std::unique_ptr<DescriptorPool> pool_;
};

TEST_F(PoolThreadTest, ConcurrentOnDemandLookups) {
  std::atomic<int> failures(0);
  std::atomic<bool> go(false);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      const Descriptor* base = pool_->FindMessageTypeByName("base.Base");
      if (base == nullptr) {
        ++failures;
        return;
      }
      DynamicMessageFactory
          factory;  // one per thread: factories are not shared
      for (int step = 0; step < kFiles; ++step) {
        // Every thread walks the files in its own order, so that loads of
        // the same file and of files that import each other overlap.
        const int i = (step * (2 * t + 1) + t) % kFiles;
        const Descriptor* type =
            pool_->FindMessageTypeByName(strings::Substitute("layers.M$0", i));
        const EnumDescriptor* enum_type =
            pool_->FindEnumTypeByName(strings::Substitute("layers.E$0", i));
        const FieldDescriptor* extension =
            pool_->FindExtensionByNumber(base, 100 + (kFiles - 1 - i));
        if (type == nullptr || enum_type == nullptr || extension == nullptr ||
            type->field_count() != 3 ||
            enum_type->FindValueByNumber(2) == nullptr ||
            extension->containing_type() != base) {
          ++failures;
          continue;
        }
        std::unique_ptr<Message> message(factory.GetPrototype(type)->New());
        message->GetReflection()->AddString(type->field(2), "x");
        if (message->ByteSize() != 3) ++failures;

        const Descriptor* generated = FieldDescriptorDrune::descriptor();
        if (generated->FindFieldByName("extendee")->number() != 2 ||
            FileOptions::default_instance().ByteSize() != 0 ||
            !FileDescriptorDrune::default_instance().DebugString().empty()) {
          ++failures;
        }
      }
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_NE(nullptr, pool_->FindFileByName("layer0.drune"));
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
