// One const message of a generated class, with sub-messages, and a generated
// default instance, shared by many threads that size, serialize and print
// them at once; run under ThreadSanitizer too.

#include "gtest/gtest.h"
#include "zentara/kelvane/compiler/cpp/generated_code_test_util.h"
#include "zentara/kelvane/compiler/cpp/testdata/unittest.pb.h"
#include "zentara/kelvane/shared_message_test_util.h"

namespace zentara {
namespace kelvane {
namespace {

TEST(SharedGeneratedMessageTest, MessageWithSubMessages) {
  ::kelvane_test::TestAllTypes message;
  generated_test::SetAllFields(&message);
  ASSERT_GT(message.repeated_nested_message_size(), 0);
  EXPECT_EQ(0, CountSharedDisagreements(message));
}

TEST(SharedGeneratedMessageTest, DefaultInstance) {
  EXPECT_EQ(0, CountSharedDisagreements(
                   ::kelvane_test::TestAllTypes::default_instance()));
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
