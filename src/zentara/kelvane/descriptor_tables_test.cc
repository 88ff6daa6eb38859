// The tables a message type gets when its file is built: fields and enum
// values by number (dense and sparse numbering, shared enum numbers), fields
// in number order for reflection, and whether a message of the type can be
// uninitialized, which lets IsInitialized skip types that never can.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/text_format.h"

namespace zentara {
namespace kelvane {
namespace {

// Yields null both when the text does not parse and when the pool refuses the file, so the one
// ASSERT_NE on the result in the tests covers both failures. The descriptor belongs to the pool
// and is used here only while that pool is alive.
const FileDescriptor* BuildText(DescriptorPool* pool, const std::string& text) {
  FileDescriptorDrune drune;
  if (!TextFormat::ParseFromString(text, &drune)) return nullptr;
  return pool->BuildFile(drune);
}

// Defaults give an optional int32 field. An empty type_name is left out of the text, so the field
// stays unset, and the trailing space lets calls be strung together inside a message body.
std::string Field(const std::string& name, int number,
                  const std::string& label = "LABEL_OPTIONAL",
                  const std::string& type = "TYPE_INT32",
                  const std::string& type_name = "") {
  std::string text = "field { name: '" + name +
                     "' number: " + std::to_string(number) +
                     " label: " + label + " type: " + type;
  if (!type_name.empty()) text += " type_name: '" + type_name + "'";
  return text + " } ";
}

TEST(NumberTablesTest, FieldsAreFoundByNumberWhateverTheNumbering) {
  struct Case {
    const char* what;
    std::vector<int> numbers;  // in declaration order
    std::vector<int> absent;
  };
  // The absent numbers sit just outside the used ones or in their gaps. In the run 10 to 12, the
  // number 1 is absent although it is a valid position among three fields, so mixing up number and
  // position shows.
  const Case cases[] = {
      {"dense from 1", {1, 2, 3, 4}, {0, 5, -1}},
      {"dense, declared backwards", {4, 3, 2, 1}, {0, 5}},
      {"dense from 10", {10, 11, 12}, {9, 13, 1}},
      {"sparse", {1, 5, 1000, 536870911}, {2, 4, 6, 999, 1001, 536870910}},
      {"single", {7}, {6, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string message = "message_type { name: 'M' ";
    for (size_t i = 0; i < c.numbers.size(); ++i) {
      // Names come from the position and never clash: declared backwards, f0 has number 4 and f3
      // has number 1.
      message += Field("f" + std::to_string(i), c.numbers[i]);
    }
    message += "}";
    // A new pool per case, because every case defines the same file n.drune and message p.M.
    DescriptorPool pool;
    const FileDescriptor* file =
        BuildText(&pool, "name: 'n.drune' package: 'p' " + message);
    ASSERT_NE(file, nullptr);
    const Descriptor* type = file->message_type(0);
    for (int i = 0; i < type->field_count(); ++i) {
      EXPECT_EQ(type->FindFieldByNumber(type->field(i)->number()),
                type->field(i));
    }
    for (int number : c.absent) {
      EXPECT_EQ(type->FindFieldByNumber(number), nullptr) << number;
    }
    // Comparing neighbours with a strict less-than proves the whole order and rules out repeats; a
    // single field makes no comparison.
    for (int i = 1; i < type->field_count(); ++i) {
      EXPECT_LT(type->internal_field_in_number_order(i - 1)->number(),
                type->internal_field_in_number_order(i)->number());
    }
  }
}

TEST(NumberTablesTest, SharedEnumNumbersFindTheFirstDeclaredValue) {
  DescriptorPool pool;
  const FileDescriptor* file =
      BuildText(&pool,
                "name: 'e.drune' package: 'p' enum_type { name: 'E' "
                "value { name: 'C' number: 3 } value { name: 'A' number: 1 } "
                "value { name: 'B' number: 1 } value { name: 'D' number: 3 } "
                "value { name: 'F' number: 2 } }");
  ASSERT_NE(file, nullptr);
  const EnumDescriptor* e = file->enum_type(0);
  // Declaration order is C=3, A=1, B=1, D=3, F=2, so neither the order nor the numbers are sorted.
  // Number 1 must give A and not B, number 3 must give C and not D.
  EXPECT_EQ(e->FindValueByNumber(1)->name(), "A");
  EXPECT_EQ(e->FindValueByNumber(2)->name(), "F");
  EXPECT_EQ(e->FindValueByNumber(3)->name(), "C");
  EXPECT_EQ(e->FindValueByNumber(0), nullptr);
  EXPECT_EQ(e->FindValueByNumber(4), nullptr);
}

// Whether IsInitialized can fail, for types whose required fields are
// reached directly, through a cycle, through another file, or not at all.
TEST(InitializationTablesTest, RequiredFieldsAnywhereInTheClosureCount) {
  DescriptorPool pool;
  const FileDescriptor* base = BuildText(
      &pool, "name: 'base.drune' package: 'p' message_type { name: 'Needs' " +
                 Field("x", 1, "LABEL_REQUIRED") + "}");
  ASSERT_NE(base, nullptr);
  // Plain refers to itself, so the walk over types must end on a cycle and still answer false.
  // CycleA has no required field of its own and reaches Needs.x only by way of CycleB.
  const FileDescriptor* file = BuildText(
      &pool,
      "name: 'use.drune' package: 'p' dependency: 'base.drune' "
      "message_type { name: 'Plain' " +
          Field("a", 1) +
          Field("self", 2, "LABEL_OPTIONAL", "TYPE_MESSAGE", ".p.Plain") +
          "} message_type { name: 'CycleA' " +
          Field("b", 1, "LABEL_OPTIONAL", "TYPE_MESSAGE", ".p.CycleB") +
          "} message_type { name: 'CycleB' " +
          Field("a", 1, "LABEL_REPEATED", "TYPE_MESSAGE", ".p.CycleA") +
          Field("needs", 2, "LABEL_OPTIONAL", "TYPE_MESSAGE", ".p.Needs") +
          "} message_type { name: 'Extendable' " + Field("a", 1) +
          "extension_range { start: 100 end: 200 } }"
          " message_type { name: 'HoldsExtendable' " +
          Field("e", 1, "LABEL_OPTIONAL", "TYPE_MESSAGE", ".p.Extendable") +
          "}");
  ASSERT_NE(file, nullptr);
  struct Case {
    const char* type;
    bool can_fail;
  };
  // Extendable is expected to be true without a required field: an extension in 100 to 199 may be
  // a message that has one. HoldsExtendable inherits that through its field.
  const Case cases[] = {
      {"p.Needs", true},  {"p.Plain", false},     {"p.CycleA", true},
      {"p.CycleB", true}, {"p.Extendable", true}, {"p.HoldsExtendable", true},
  };
  for (const Case& c : cases) {
    const Descriptor* type = pool.FindMessageTypeByName(c.type);
    ASSERT_NE(type, nullptr) << c.type;
    EXPECT_EQ(type->internal_initialization_can_fail(), c.can_fail) << c.type;
  }

  // The check itself: a required field missing two levels down through the
  // cycle is still found.
  DynamicMessageFactory factory;
  // Declared after the factory, so the message is destroyed before it.
  std::unique_ptr<Message> message(
      factory.GetPrototype(pool.FindMessageTypeByName("p.CycleA"))->New());
  // The type can fail, yet an empty message passes, since no Needs exists in it.
  EXPECT_TRUE(message->IsInitialized());
  const Descriptor* cycle_a = message->GetDescriptor();
  // Asking for the mutable submessage creates it, so these two calls build the path b, then needs,
  // and leave the required x unset.
  Message* b = message->GetReflection()->MutableMessage(cycle_a->field(0));
  Message* needs = b->GetReflection()->MutableMessage(
      b->GetDescriptor()->FindFieldByName("needs"));
  EXPECT_FALSE(message->IsInitialized());
  needs->GetReflection()->SetInt32(needs->GetDescriptor()->field(0), 1);
  EXPECT_TRUE(message->IsInitialized());
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
