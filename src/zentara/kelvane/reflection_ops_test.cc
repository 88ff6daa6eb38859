/*
 * Tests the reflection operations by filling messages through their reflection, running an
 * operation and comparing the text that Describe gives for the result. The fixture supplies two
 * empty messages of the same type, with message_ as the usual target and other_ as the usual
 * source, and short lookups for fields, enum values and reflections. Comparing addresses shows
 * where an object must be copied and where it must be reused. The required-field tests run from a
 * table: SetPath turns a row's paths into set fields, and then the yes-or-no answer and the list
 * of errors are both checked.
 */
#include "zentara/kelvane/reflection_ops.h"

#include <ostream>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/reflection_test_util.h"
#include "zentara/kelvane/unknown_field_set.h"

namespace zentara {
namespace kelvane {
namespace internal {
namespace {

using reflection_test::Describe;
using reflection_test::TestMessage;
using reflection_test::TestTypes;
using ::testing::ElementsAre;

class ReflectionOpsTest : public ::testing::Test {
 protected:
  ReflectionOpsTest()
      : message_(&types_.kinds_prototype()),
        other_(&types_.kinds_prototype()) {}

  // The name is looked up in message_'s type. That suits other_ and any sub-message of the same
  // type, but a message of another type has to be asked for its own field.
  const FieldDescriptor* F(const std::string& name) {
    return message_.Field(name);
  }
  const EnumValueDescriptor* Color(const std::string& name) {
    return types_.color()->FindValueByName(name);
  }
  // The pointer overload gives the reflection that setters need; the reference overload below
  // gives a const one, as the operations take for their source.
  static Message::Reflection* R(Message* message) {
    return message->GetReflection();
  }
  static const Message::Reflection& R(const Message& message) {
    return *message.GetReflection();
  }

  // A value in every singular and repeated field and extension, and one
  // unknown field.
  void FillAll(TestMessage* message) {
    Message::Reflection* r = R(message);
    r->SetInt32(F("req"), 1);
    r->SetInt32(F("i32"), -1);
    // This is 1099511627776, which does not fit in 32 bits, so a value narrowed on the way would
    // show.
    r->SetInt64(F("i64"), int64{1} << 40);
    // All bits are set here and in u64, so passing either value through a signed type would print
    // a negative number.
    r->SetUInt32(F("u32"), 0xFFFFFFFFu);
    r->SetUInt64(F("u64"), ~uint64{0});
    // The float values used here are exact in binary, so their printed text is exact too.
    r->SetFloat(F("f"), 0.25f);
    r->SetDouble(F("d"), -1e100);
    // Setting false explicitly shows that presence counts and not the value: Describe still lists
    // b=false.
    r->SetBool(F("b"), false);
    r->SetEnum(F("color"), Color("BLUE"));
    r->SetString(F("s"), "str");
    r->SetString(F("plain"), "pl");
    // The child is left without its required fields, which merging and copying do not look at.
    R(r->MutableMessage(F("child")))->SetInt32(F("i32"), 5);
    r->AddInt32(F("r_i32"), 3);
    r->AddInt64(F("r_i64"), 4);
    r->AddUInt32(F("r_u32"), 5);
    r->AddUInt64(F("r_u64"), 6);
    r->AddFloat(F("r_f"), 7.5f);
    r->AddDouble(F("r_d"), 8.5);
    r->AddBool(F("r_b"), true);
    r->AddEnum(F("r_color"), Color("RED"));
    r->AddString(F("r_s"), "x");
    R(r->AddMessage(F("r_child")))->SetString(F("s"), "element");
    r->SetInt32(F("another_req"), 2);
    r->SetInt32(F("test.ext_i32"), 77);
    r->AddString(F("test.ext_r_s"), "ext");
    R(r->MutableMessage(F("test.ext_child")))->SetInt32(F("req"), 8);
    r->MutableUnknownFields()->AddField(1000)->add_varint(9);
  }

  // Must stay the first member. Members are built in declaration order and destroyed in reverse,
  // and both messages are constructed from a prototype that types_ holds.
  TestTypes types_;
  TestMessage message_;
  TestMessage other_;
};

// Merge ----------------------------------------------------------------------

TEST_F(ReflectionOpsTest, MergeIntoEmptyMessageCopiesEveryKind) {
  FillAll(&other_);
  ReflectionOps::Merge(types_.kinds(), R(other_), R(&message_));
  EXPECT_EQ(Describe(message_), Describe(other_));
  // Comparing the two messages alone would miss a field that Describe left out of both, so the
  // full text is spelled out as well.
  EXPECT_EQ(Describe(message_),
            "i32=-1 i64=1099511627776 u32=4294967295 u64=18446744073709551615 "
            "f=0.25 d=-1e+100 b=false color=BLUE s=\"str\" plain=\"pl\" "
            "child={i32=5} another_req=2 r_i32=[3] r_i64=[4] r_u32=[5] "
            "r_u64=[6] r_f=[7.5] r_d=[8.5] r_b=[true] r_color=[RED] "
            "r_s=[\"x\"] r_child=[{s=\"element\"}] req=1 (test.ext_i32)=77 "
            "(test.ext_child)={req=8} (test.ext_r_s)=[\"ext\"] unknown=1");
  // The copies are the target's own objects.
  EXPECT_NE(message_.fields().s, other_.fields().s);
  // If the sub-message were shared, a later change to one message would show in the other.
  EXPECT_NE(message_.fields().child, other_.fields().child);
}

TEST_F(ReflectionOpsTest, MergeOverwritesSingularAndAppendsRepeated) {
  Message::Reflection* to = R(&message_);
  to->SetInt32(F("i32"), 1);
  to->SetString(F("s"), "old");
  // Set in the target only, so it has to keep its 4: a field unset in the source must not
  // overwrite anything.
  to->SetInt32(F("req"), 4);
  to->AddInt32(F("r_i32"), 3);
  to->AddString(F("r_s"), "c");
  to->AddInt32(F("test.ext_r_i32"), 30);
  to->MutableUnknownFields()->AddField(1000)->add_varint(1);

  Message::Reflection* from = R(&other_);
  from->SetInt32(F("i32"), 2);
  from->SetString(F("s"), "new");
  from->AddInt32(F("r_i32"), 1);
  from->AddInt32(F("r_i32"), 2);
  from->AddString(F("r_s"), "a");
  from->AddInt32(F("test.ext_r_i32"), 10);
  from->MutableUnknownFields()->AddField(1000)->add_varint(2);

  ReflectionOps::Merge(types_.kinds(), R(other_), to);
  EXPECT_EQ(Describe(message_),
            "i32=2 s=\"new\" r_i32=[3,1,2] r_s=[\"c\",\"a\"] req=4 "
            "(test.ext_r_i32)=[30,10] unknown=1");
  // The text "unknown=1" cannot tell one value from two, because both varints sit under number
  // 1000 in a single entry. The values are therefore read here, the target's 1 before the source's
  // 2.
  const UnknownField* unknown = to->GetUnknownFields().FindFieldByNumber(1000);
  ASSERT_NE(unknown, nullptr);
  ASSERT_EQ(unknown->varint_size(), 2);
  EXPECT_EQ(unknown->varint(0), 1u);
  EXPECT_EQ(unknown->varint(1), 2u);
}

TEST_F(ReflectionOpsTest, MergeMergesIntoTheExistingSubMessage) {
  // The pointers to both existing sub-messages are kept, so that the checks at the end look at the
  // same objects.
  Message* child = R(&message_)->MutableMessage(F("child"));
  R(child)->SetInt32(F("i32"), 1);
  R(child)->AddInt32(F("r_i32"), 1);
  Message* ext_child = R(&message_)->MutableMessage(F("test.ext_child"));
  R(ext_child)->SetInt32(F("req"), 1);

  Message* from_child = R(&other_)->MutableMessage(F("child"));
  // The two children set different singular fields. Replacing the child instead of merging into it
  // would lose i32=1, and r_i32 would be [2] instead of [1,2].
  R(from_child)->SetString(F("s"), "x");
  R(from_child)->AddInt32(F("r_i32"), 2);
  R(R(&other_)->MutableMessage(F("test.ext_child")))
      ->SetInt32(F("another_req"), 2);

  ReflectionOps::Merge(types_.kinds(), R(other_), R(&message_));
  EXPECT_EQ(R(&message_)->MutableMessage(F("child")), child);
  EXPECT_EQ(Describe(*child), "i32=1 s=\"x\" r_i32=[1,2]");
  // Fields are listed by number, so another_req (16) comes before req (40).
  EXPECT_EQ(Describe(*ext_child), "another_req=2 req=1");
}

TEST_F(ReflectionOpsTest, MergeFromAnEmptyMessageChangesNothing) {
  // With every kind set in the target, a default wrongly taken from the empty source would show,
  // for instance i32 changing from -1 to 41.
  FillAll(&message_);
  const std::string before = Describe(message_);
  ReflectionOps::Merge(types_.kinds(), R(other_), R(&message_));
  EXPECT_EQ(Describe(message_), before);
}

TEST_F(ReflectionOpsTest, MergeFromADefaultInstanceTakesOnlyUnknownFields) {
  // A default instance of its own, so that it can be given set bits and an
  // unknown field without touching the shared prototype.
  TestMessage prototype(types_.kinds(), &types_);
  R(&prototype)->SetInt32(F("i32"), 5);
  R(&prototype)->AddInt32(F("r_i32"), 5);
  R(&prototype)->MutableUnknownFields()->AddField(7)->add_varint(1);

  ReflectionOps::Merge(types_.kinds(), R(prototype), R(&message_));
  // Neither 5 arrives although both fields were set, while the unknown field does, since Merge
  // takes unknown fields straight from the reflection after the field walk.
  EXPECT_EQ(Describe(message_), "unknown=1");
}

TEST_F(ReflectionOpsTest, MergeIntoItselfIsFatal) {
  // The expected text quotes the condition of the check in Merge, so a crash further on would not
  // pass. A death test runs its statement in a child process, which leaves message_ as it was.
  EXPECT_DEATH(ReflectionOps::Merge(types_.kinds(), R(message_), R(&message_)),
               "CHECK failed: &from != to: ");
}

TEST_F(ReflectionOpsTest, MergeBetweenTypesStopsAtTheFirstSetField) {
  TestMessage twin(&types_.twin_prototype());
  // The field has to come from twin itself, because F would return the one of test.Kinds.
  R(&twin)->SetInt32(twin.Field("i32"), 1);
  // The report names test.Kinds as the message and test.Twin.i32 as the field: the walk yielded
  // the source's own field, and the setter on the target refused it.
  EXPECT_DEATH(ReflectionOps::Merge(types_.kinds(), R(twin), R(&message_)),
               "Method      : zentara::kelvane::Message::Reflection::SetInt32\n"
               "  Message type: test.Kinds\n"
               "  Field       : test.Twin.i32\n"
               "  Problem     : Field does not match message type.");
}

// Copy and Clear -------------------------------------------------------------

TEST_F(ReflectionOpsTest, CopyReplacesTheTargetsContents) {
  R(&message_)->SetUInt32(F("u32"), 3);
  // A merge without the clear would keep this element and give r_i32=[9,3]. The unknown field 5
  // below would likewise remain beside 1000.
  R(&message_)->AddInt32(F("r_i32"), 9);
  R(&message_)->SetInt32(F("test.ext_i32"), 1);
  R(&message_)->MutableUnknownFields()->AddField(5)->add_varint(5);
  FillAll(&other_);
  ReflectionOps::Copy(types_.kinds(), R(other_), R(&message_));
  EXPECT_EQ(Describe(message_), Describe(other_));
}

TEST_F(ReflectionOpsTest, CopyOntoItselfChangesNothing) {
  FillAll(&message_);
  const std::string before = Describe(message_);
  // Losing the early return in Copy would show here, as the message would be cleared and then fail
  // the check in Merge.
  ReflectionOps::Copy(types_.kinds(), R(message_), R(&message_));
  EXPECT_EQ(Describe(message_), before);
}

TEST_F(ReflectionOpsTest, ClearRestoresDefaultsAndKeepsAllocations) {
  FillAll(&message_);
  // The addresses are noted before the clear, to be compared with what the message holds
  // afterwards.
  const std::string* s = message_.fields().s;
  const TestMessage* child = message_.fields().child;
  const Message* element = &R(message_).GetRepeatedMessage(F("r_child"), 0);

  ReflectionOps::Clear(types_.kinds(), R(&message_));
  EXPECT_EQ(Describe(message_), "");
  EXPECT_TRUE(R(message_).GetUnknownFields().empty());
  // FillAll had set -1, "str" and 77, so 41, "dflt" and 9 can only be the defaults of these
  // fields.
  EXPECT_EQ(R(message_).GetInt32(F("i32")), 41);
  EXPECT_EQ(R(message_).GetString(F("s")), "dflt");
  EXPECT_EQ(R(message_).GetInt32(F("test.ext_i32")), 9);
  EXPECT_FALSE(R(message_).HasField(F("test.ext_child")));
  EXPECT_EQ(R(message_).FieldSize(F("test.ext_r_s")), 0);

  EXPECT_EQ(message_.fields().s, s);
  EXPECT_EQ(message_.fields().child, child);
  // Reading the unset child gives the kept object, already emptied, and not some other instance.
  EXPECT_EQ(&R(message_).GetMessage(F("child")), child);
  EXPECT_EQ(Describe(*child), "");
  // The cleared element is handed out again by the next AddMessage, so the address is the one from
  // before the clear.
  EXPECT_EQ(R(&message_)->AddMessage(F("r_child")), element);
}

// Required fields
// --------------------------------------------------------------

// Which fields a case sets, by path: "req" and "another_req" at the top, and
// the same in a sub-message named by the first component.
struct InitCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<std::string> set;
  bool initialized;
  // Compared as a whole vector, so the order counts as well as the content.
  std::vector<std::string> errors;
};

// GoogleTest finds this through argument-dependent lookup and prints the name of a failing case
// instead of the bytes of the struct.
void PrintTo(const InitCase& c, std::ostream* out) { *out << c.name; }

// Adding the parameter interface to the existing fixture gives access to GetParam while keeping
// message_, types_ and the lookups.
class RequiredFieldsTest : public ReflectionOpsTest,
                           public ::testing::WithParamInterface<InitCase> {
 protected:
  // Follows a path such as "child.req", "r_child[1].another_req" or
  // "(test.ext_r_child)[0].req", creating sub-messages and elements on the
  // way; an integer field at the end is set, a message field only created.
  void SetPath(const std::string& path) {
    // Each turn of the loop reads one path component at `at` and moves target down one message.
    // For "r_child[1].another_req" the first turn reads the name r_child and index 1, skips the
    // dot and makes element 1 the target; the second sets another_req there.
    Message* target = &message_;
    size_t at = 0;
    while (at < path.size()) {
      std::string name;
      // The full name of an extension contains dots itself, so it is read up to the closing
      // parenthesis and not to the first dot.
      if (path[at] == '(') {
        const size_t close = path.find(')', at);
        name = path.substr(at + 1, close - at - 1);
        at = close + 1;
      } else {
        const size_t end = path.find_first_of(".[", at);
        // For the last component find_first_of returns npos, which substr takes as the rest of the
        // string; `at` then moves to the end of the path and the loop finishes.
        name = path.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? path.size() : end;
      }
      int index = -1;
      if (at < path.size() && path[at] == '[') {
        const size_t close = path.find(']', at);
        index = std::stoi(path.substr(at + 1, close - at - 1));
        at = close + 1;
      }
      if (at < path.size() && path[at] == '.') ++at;

      const FieldDescriptor* field = F(name);
      if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
        R(target)->SetInt32(field, 1);
      } else if (index < 0) {
        target = R(target)->MutableMessage(field);
      } else {
        // Index 2 needs three elements, hence `<=`. A row may name r_child[2] before r_child[1],
        // as the elements in between are created as well and are found again later.
        while (R(*target).FieldSize(field) <= index) {
          R(target)->AddMessage(field);
        }
        target = R(target)->MutableRepeatedMessage(field, index);
      }
    }
  }
};

TEST_P(RequiredFieldsTest, ReportsMissingFields) {
  const InitCase& c = GetParam();
  for (size_t i = 0; i < c.set.size(); ++i) SetPath(c.set[i]);
  EXPECT_EQ(ReflectionOps::IsInitialized(types_.kinds(), R(message_)),
            c.initialized);
  // The message's own method has to agree with the static operation.
  EXPECT_EQ(message_.IsInitialized(), c.initialized);
  std::vector<std::string> errors;
  // This runs for complete messages too, where the list must stay empty.
  ReflectionOps::FindInitializationErrors(types_.kinds(), R(message_), "",
                                          &errors);
  EXPECT_EQ(errors, c.errors);
}

// A row gives the name, the paths to set, the expected answer and the expected errors. In
// MissingInOneRepeatedElement the incomplete element 1 lies between two complete ones, so code
// that kept only the last answer would report true. The rows with an incomplete last element catch
// a loop that ends one element early. A path ending in a message, such as "(test.ext_child)",
// creates it empty, so both of its required fields are missing.
const InitCase kInitCases[] = {
    // Declaration order, not field-number order (another_req is 16, req 40).
    {"Empty", {}, false, {"req", "another_req"}},
    {"OnlyOne", {"another_req"}, false, {"req"}},
    {"Complete", {"req", "another_req"}, true, {}},
    {"CompleteSubMessages",
     {"req", "another_req", "child.req", "child.another_req", "r_child[0].req",
      "r_child[0].another_req"},
     true,
     {}},
    {"MissingAtTopWithCompleteSubMessage",
     {"req", "child.req", "child.another_req"},
     false,
     {"another_req"}},
    {"MissingInSubMessage",
     {"req", "another_req", "child.req"},
     false,
     {"child.another_req"}},
    {"MissingInOneRepeatedElement",
     {"req", "another_req", "r_child[0].req", "r_child[0].another_req",
      "r_child[2].req", "r_child[2].another_req", "r_child[1].req"},
     false,
     {"r_child[1].another_req"}},
    {"MissingInTheLastRepeatedElement",
     {"req", "another_req", "r_child[0].req", "r_child[0].another_req",
      "r_child[1].req"},
     false,
     {"r_child[1].another_req"}},
    {"MissingInTheLastRepeatedExtensionElement",
     {"req", "another_req", "(test.ext_r_child)[0].req",
      "(test.ext_r_child)[0].another_req", "(test.ext_r_child)[1].req"},
     false,
     {"(test.ext_r_child)[1].another_req"}},
    {"MissingInExtensions",
     {"req", "another_req", "(test.ext_child).req",
      "(test.ext_r_child)[0].another_req"},
     false,
     {"(test.ext_child).another_req", "(test.ext_r_child)[0].req"}},
    // Own fields first, then sub-messages in field-number order, depth first.
    {"DepthFirstInNumberOrder",
     {"(test.ext_child)", "r_child[0]", "child.child.req"},
     false,
     {"req", "another_req", "child.req", "child.another_req",
      "child.child.another_req", "r_child[0].req", "r_child[0].another_req",
      "(test.ext_child).req", "(test.ext_child).another_req"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RequiredFieldsTest,
                         ::testing::ValuesIn(kInitCases),
                         [](const ::testing::TestParamInfo<InitCase>& info) {
                           // Names each test after its row, so that a failure shows "Empty" or
                           // "OnlyOne" and not a position in the table.
                           return std::string(info.param.name);
                         });

TEST_F(ReflectionOpsTest, FindInitializationErrorsPrefixesAndAppends) {
  // The entry already present shows that the operation appends to the list and does not reset it.
  std::vector<std::string> errors = {"kept"};
  R(&message_)->SetInt32(F("req"), 1);
  R(R(&message_)->AddMessage(F("r_child")))->SetInt32(F("req"), 1);
  // The prefix is put in front exactly as given, so the dot has to be part of it.
  ReflectionOps::FindInitializationErrors(types_.kinds(), R(message_), "top.",
                                          &errors);
  EXPECT_THAT(errors, ElementsAre("kept", "top.another_req",
                                  "top.r_child[0].another_req"));
}

// Unknown fields
// ---------------------------------------------------------------

TEST_F(ReflectionOpsTest, DiscardUnknownFieldsReachesEveryDepth) {
  FillAll(&message_);
  Message::Reflection* r = R(&message_);
  // Covers the message itself, a child, a child inside that child, a repeated element and both
  // kinds of extension. Building the array also creates the inner child and the ext_r_child
  // element, so it has to come before the text is recorded in known.
  Message* const with_unknowns[] = {
      &message_,
      r->MutableMessage(F("child")),
      R(r->MutableMessage(F("child")))->MutableMessage(F("child")),
      r->MutableRepeatedMessage(F("r_child"), 0),
      r->MutableMessage(F("test.ext_child")),
      r->AddMessage(F("test.ext_r_child")),
  };
  // Drops the unknown field that FillAll added, so that known describes the message as it should
  // be after the discard.
  r->MutableUnknownFields()->Clear();
  const std::string known = Describe(message_);
  for (Message* m : with_unknowns) {
    R(m)->MutableUnknownFields()->AddField(1000)->add_varint(1);
  }

  ReflectionOps::DiscardUnknownFields(types_.kinds(), r);
  for (Message* m : with_unknowns) {
    EXPECT_TRUE(R(*m).GetUnknownFields().empty());
  }
  // The known fields have to survive, including the sub-messages that held nothing but an unknown
  // field.
  EXPECT_EQ(Describe(message_), known);
}

}  // namespace
}  // namespace internal
}  // namespace kelvane
}  // namespace zentara
