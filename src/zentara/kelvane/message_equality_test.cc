/*
 * Checks MessagesEqual() by giving two messages of one type, held by different classes, the same
 * contents through reflection, then changing one of them and looking at both the result and the
 * reported path. The fixture's constructor does the filling, so each test starts from an equal
 * pair. Field descriptors are looked up by name and used on either message, and on sub-messages
 * too, which share their parent's type.
 */
#include "zentara/kelvane/message_equality.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/reflection_test_util.h"
#include "zentara/kelvane/unknown_field_set.h"

namespace zentara {
namespace kelvane {
namespace {

using reflection_test::TestMessage;
using reflection_test::TestTypes;

// The hand-laid class of the reflection tests beside a dynamic message of
// the same type, so that every comparison also crosses kinds of message.
class MessageEqualityTest : public ::testing::Test {
 public:
  MessageEqualityTest()
      : hand_laid_(&types_.kinds_prototype()),
        dynamic_(factory_.GetPrototype(types_.kinds())->New()) {
    Fill(&hand_laid_);
    Fill(dynamic_.get());
  }

  const FieldDescriptor* F(const std::string& name) {
    return hand_laid_.Field(name);
  }

  // The table of changes below leans on these values: the child's r_i32 holds 5 and 6, the second
  // r_child has b explicitly false, and unknown field 1000 holds the varint 9. A change here means
  // going over those cases and their paths.
  void Fill(Message* message) {
    Message::Reflection* r = message->GetReflection();
    r->SetInt32(F("req"), 1);
    r->SetDouble(F("d"), -1e100);
    r->SetEnum(F("color"), types_.color()->FindValueByName("BLUE"));
    r->SetString(F("s"), "str");
    Message* child = r->MutableMessage(F("child"));
    child->GetReflection()->AddInt32(F("r_i32"), 5);
    child->GetReflection()->AddInt32(F("r_i32"), 6);
    r->AddString(F("r_s"), "x");
    r->AddMessage(F("r_child"))->GetReflection()->SetFloat(F("f"), 0.5f);
    r->AddMessage(F("r_child"))->GetReflection()->SetBool(F("b"), false);
    r->SetInt32(F("test.ext_i32"), 77);
    r->MutableUnknownFields()->AddField(1000)->add_varint(9);
  }

  // Declared first because the constructor builds both messages from its prototype and descriptor.
  // Members are destroyed in reverse order, so dynamic_ goes before the factory that supplied its
  // prototype, and types_ goes last.
  TestTypes types_;
  DynamicMessageFactory factory_;
  TestMessage hand_laid_;
  std::unique_ptr<Message> dynamic_;
};

TEST_F(MessageEqualityTest, EqualAcrossKindsAndToItself) {
  // The old text must be gone afterwards: equal messages leave an empty path.
  std::string path = "stale";
  EXPECT_TRUE(MessagesEqual(hand_laid_, *dynamic_,
                            UnknownFieldComparison::kCompare, &path));
  EXPECT_EQ("", path);
  EXPECT_TRUE(MessagesEqual(*dynamic_, hand_laid_));
  EXPECT_TRUE(MessagesEqual(hand_laid_, hand_laid_));
  TestMessage empty(&types_.kinds_prototype());
  EXPECT_TRUE(MessagesEqual(empty, types_.kinds_prototype()));
}

// Each change, made to the dynamic copy, and the path it must be found at.
TEST_F(MessageEqualityTest, ReportsThePathOfTheFirstDifference) {
  struct Case {
    const char* path;
    std::function<void(MessageEqualityTest*, Message::Reflection*)> change;
  };
  const Case kCases[] = {
      {"d", [](auto* t, auto* r) { r->SetDouble(t->F("d"), 1); }},
      // A default value set explicitly is still a set field.
      {"i32", [](auto* t, auto* r) { r->SetInt32(t->F("i32"), 41); }},
      {"color",
       [](auto* t, auto* r) {
         r->SetEnum(t->F("color"), t->types_.color()->FindValueByName("RED"));
       }},
      {"s", [](auto* t, auto* r) { r->ClearField(t->F("s")); }},
      {"child.r_i32[1]",
       [](auto* t, auto* r) {
         // Turns the child's 5, 6 into 5, 7. The counts still match, so the path carries the index
         // of the element.
         r->MutableMessage(t->F("child"))
             ->GetReflection()
             ->SetRepeatedInt32(t->F("r_i32"), 1, 7);
       }},
      {"child.r_i32",
       [](auto* t, auto* r) {
         // Three elements against two: a difference in count is reported on the field itself,
         // without an index.
         r->MutableMessage(t->F("child"))
             ->GetReflection()
             ->AddInt32(t->F("r_i32"), 7);
       }},
      {"r_child[1].b",
       [](auto* t, auto* r) {
         r->MutableRepeatedMessage(t->F("r_child"), 1)
             ->GetReflection()
             ->SetBool(t->F("b"), true);
       }},
      {"(test.ext_i32)",
       [](auto* t, auto* r) { r->SetInt32(t->F("test.ext_i32"), 78); }},
      {"1000",
       [](auto*, auto* r) {
         r->MutableUnknownFields()->mutable_field(0)->set_varint(0, 10);
       }},
      {"2000",
       [](auto*, auto* r) {
         r->MutableUnknownFields()->AddField(2000)->add_fixed32(1);
       }},
      {"child.1000",
       [](auto* t, auto* r) {
         r->MutableMessage(t->F("child"))
             ->GetReflection()
             ->MutableUnknownFields()
             ->AddField(1000)
             ->add_length_delimited("x");
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    // A fresh copy for each case keeps one change from showing up in the next.
    std::unique_ptr<Message> changed(dynamic_->New());
    changed->CopyFrom(*dynamic_);
    c.change(this, changed->GetReflection());
    std::string path;
    EXPECT_FALSE(MessagesEqual(hand_laid_, *changed,
                               UnknownFieldComparison::kCompare, &path));
    EXPECT_EQ(c.path, path);
    path.clear();
    // With the arguments swapped the path must be the same, so an extra element or field is found
    // whichever side holds it.
    EXPECT_FALSE(MessagesEqual(*changed, hand_laid_,
                               UnknownFieldComparison::kCompare, &path));
    EXPECT_EQ(c.path, path);
  }
}

TEST_F(MessageEqualityTest, UnknownFieldsCountOnlyWhenAsked) {
  dynamic_->GetReflection()->MutableUnknownFields()->Clear();
  EXPECT_FALSE(MessagesEqual(hand_laid_, *dynamic_));
  EXPECT_TRUE(
      MessagesEqual(hand_laid_, *dynamic_, UnknownFieldComparison::kIgnore));
  // Groups of unknown fields compare by content.
  UnknownFieldSet* a = hand_laid_.GetReflection()->MutableUnknownFields();
  UnknownFieldSet* b = dynamic_->GetReflection()->MutableUnknownFields();
  // Only this side still holds field 1000 from Fill(); the other was cleared above.
  a->Clear();
  a->AddField(3000)->add_group()->AddField(1)->add_varint(1);
  b->AddField(3000)->add_group()->AddField(1)->add_varint(1);
  EXPECT_TRUE(MessagesEqual(hand_laid_, *dynamic_));
  // The varint that differs sits in field 1 inside the group, but the path stops at the number of
  // the outer unknown field.
  b->mutable_field(0)->mutable_group(0)->mutable_field(0)->set_varint(0, 2);
  std::string path;
  EXPECT_FALSE(MessagesEqual(hand_laid_, *dynamic_,
                             UnknownFieldComparison::kCompare, &path));
  EXPECT_EQ("3000", path);
}

TEST_F(MessageEqualityTest, NaNEqualsNaNAndTypesMustMatch) {
  // NaN compares unequal to itself with ==, so a plain comparison of the doubles would fail here.
  const double nan = std::nan("");
  hand_laid_.GetReflection()->SetDouble(F("d"), nan);
  dynamic_->GetReflection()->SetDouble(F("d"), nan);
  EXPECT_TRUE(MessagesEqual(hand_laid_, *dynamic_));
  dynamic_->GetReflection()->SetDouble(F("d"), 0);
  EXPECT_FALSE(MessagesEqual(hand_laid_, *dynamic_));

  std::string path = "stale";
  // Neither message has a field to blame when the types differ, so the result is false with an
  // emptied path.
  EXPECT_FALSE(MessagesEqual(types_.kinds_prototype(), types_.twin_prototype(),
                             UnknownFieldComparison::kIgnore, &path));
  EXPECT_EQ("", path);
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
