#include "zentara/kelvane/cpp_type_traits_internal.h"

#include <string>

#include "gtest/gtest.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/reflection_test_util.h"

namespace zentara {
namespace kelvane {
namespace internal {
namespace {

using reflection_test::TestMessage;
using reflection_test::TestTypes;

// Every kind of field of the test schema: the singular field, which has an
// explicit default (none for the sub-message), and the repeated field of
// the same kind; fields or extensions.
struct KindCase {
  const char* singular;
  const char* repeated;
};

const KindCase kKinds[] = {
    {"i32", "r_i32"},
    {"i64", "r_i64"},
    {"u32", "r_u32"},
    {"u64", "r_u64"},
    {"f", "r_f"},
    {"d", "r_d"},
    {"b", "r_b"},
    {"color", "r_color"},
    {"s", "r_s"},
    {"child", "r_child"},
    {"test.ext_i32", "test.ext_r_i32"},
    {"test.ext_s", "test.ext_r_s"},
    {"test.ext_color", "test.ext_r_color"},
    {"test.ext_child", "test.ext_r_child"},
};

// The visit hands over the traits of the field's own C++ type, and their
// accessors reach the reflection accessors of that type: one of another
// type ends the process with a type-mismatch report. The declared default
// is used as the value, so Default and StoredDefault are checked against
// what an unset field reads.
TEST(CppTypeTraitsTest, AccessorsAndDefaultsMatchTheFieldsType) {
  TestTypes types;
  for (const KindCase& kind : kKinds) {
    SCOPED_TRACE(kind.singular);
    TestMessage message(&types.kinds_prototype());
    Message::Reflection* reflection = message.GetReflection();
    const FieldDescriptor* singular = message.Field(kind.singular);
    const FieldDescriptor* repeated = message.Field(kind.repeated);
    ASSERT_EQ(singular->cpp_type(), repeated->cpp_type());

    const FieldDescriptor::CppType visited =
        VisitCppType(singular->cpp_type(), [&](auto traits) {
          using Traits = decltype(traits);
          if constexpr (Traits::kCppType == FieldDescriptor::CPPTYPE_MESSAGE) {
            EXPECT_EQ(&GetAt<Traits>(*reflection, singular, -1),
                      &message.prototype());
            Message* child = Traits::Mutable(reflection, singular);
            EXPECT_EQ(&GetAt<Traits>(*reflection, singular, -1), child);
            Message* element = Traits::Add(reflection, repeated);
            EXPECT_EQ(Traits::MutableRepeated(reflection, repeated, 0),
                      element);
            EXPECT_EQ(&GetAt<Traits>(*reflection, repeated, 0), element);
          } else {
            const typename Traits::Type value = Traits::Default(singular);
            EXPECT_EQ(GetAt<Traits>(*reflection, singular, -1), value);
            EXPECT_EQ(Traits::Get(*reflection, singular), value);
            if constexpr (Traits::kCppType == FieldDescriptor::CPPTYPE_ENUM) {
              EXPECT_EQ(Traits::StoredDefault(singular), value->number());
            } else if constexpr (Traits::kIsPrimitive) {
              EXPECT_EQ(Traits::StoredDefault(singular), value);
            }

            SetOrAdd<Traits>(reflection, singular, value);
            EXPECT_TRUE(reflection->HasField(singular));
            SetOrAdd<Traits>(reflection, repeated, value);
            Traits::Add(reflection, repeated, value);
            Traits::SetRepeated(reflection, repeated, 0,
                                GetAt<Traits>(*reflection, singular, -1));
            EXPECT_EQ(reflection->FieldSize(repeated), 2);
            EXPECT_EQ(Traits::GetRepeated(*reflection, repeated, 0), value);
            EXPECT_EQ(GetAt<Traits>(*reflection, repeated, 1), value);
          }
          return Traits::kCppType;
        });
    EXPECT_EQ(visited, singular->cpp_type());
  }
}

TEST(CppTypeTraitsTest, StringReferencesReadTheStoredValue) {
  typedef CppTypeTraits<FieldDescriptor::CPPTYPE_STRING> Traits;
  TestTypes types;
  TestMessage message(&types.kinds_prototype());
  Message::Reflection* reflection = message.GetReflection();
  Traits::Set(reflection, message.Field("s"), "held");
  Traits::Add(reflection, message.Field("r_s"), "first");
  std::string scratch;
  EXPECT_EQ(Traits::GetReference(*reflection, message.Field("s"), &scratch),
            "held");
  EXPECT_EQ(Traits::GetRepeatedReference(*reflection, message.Field("r_s"), 0,
                                         &scratch),
            "first");
}

TEST(CppTypeTraitsDeathTest, VisitOfAValueThatIsNoCppTypeIsFatal) {
  EXPECT_DEATH(VisitCppType(static_cast<FieldDescriptor::CppType>(0),
                            [](auto traits) { return traits.kCppType; }),
               "no C\\+\\+ type has the value 0");
}

}  // namespace
}  // namespace internal
}  // namespace kelvane
}  // namespace zentara
