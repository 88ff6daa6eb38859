// One const message shared by many threads that size, serialize and print it
// at once. Const use of a message may store its cached sizes, so this is
// also the test that the ThreadSanitizer build runs to hold that those
// stores are race-free.

#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/shared_message_test_util.h"

namespace zentara {
namespace kelvane {
namespace {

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
  EXPECT_EQ(0, CountSharedDisagreements(file));
}

TEST(SharedConstMessageTest, DefaultInstances) {
  EXPECT_EQ(0,
            CountSharedDisagreements(FileDescriptorDrune::default_instance()));
  EXPECT_EQ(0,
            CountSharedDisagreements(FieldDescriptorDrune::default_instance()));
}

TEST(SharedConstMessageTest, DynamicMessageWithSubMessages) {
  std::string bytes;
  ASSERT_TRUE(SchemaOfSchemas().SerializeToString(&bytes));
  DynamicMessageFactory factory;
  std::unique_ptr<Message> message(
      factory.GetPrototype(FileDescriptorDrune::descriptor())->New());
  ASSERT_TRUE(message->ParseFromString(bytes));
  EXPECT_EQ(0, CountSharedDisagreements(*message));
  EXPECT_EQ(bytes, ProduceOutputs(*message).bytes);
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
