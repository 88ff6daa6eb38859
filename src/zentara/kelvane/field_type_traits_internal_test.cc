#include "zentara/kelvane/field_type_traits_internal.h"

#include <string>
#include <type_traits>

#include "gtest/gtest.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/wire_format.h"

namespace zentara {
namespace kelvane {
namespace internal {
namespace {

// A value of every wire value type that is not the type's zero, and whose
// encoding is as long as it gets for varints (a negative number).
template <typename Type>
Type SampleValue() {
  if constexpr (std::is_same<Type, std::string>::value) {
    return std::string("by\0tes", 6);
  } else if constexpr (std::is_same<Type, bool>::value) {
    return true;
  } else {
    return static_cast<Type>(-3);
  }
}

// For each field type but the two message types: the traits visited are
// those of the type, Write writes the tag of the type's wire type and
// Size(value) bytes after it (the fixed size, where there is one), and Read
// gives the written value back.
TEST(FieldTypeTraitsTest, WriteReadAndSizeAgreeForEveryValueType) {
  const int kNumber = 5;
  for (int type_value = 1; type_value <= FieldDescriptor::MAX_TYPE;
       ++type_value) {
    const FieldDescriptor::Type type =
        static_cast<FieldDescriptor::Type>(type_value);
    SCOPED_TRACE(FieldDescriptor::kTypeToName[type]);
    VisitFieldType(type, [&](auto traits) {
      using Traits = decltype(traits);
      EXPECT_EQ(Traits::kType, type);
      EXPECT_EQ(Traits::CppTraits::kCppType,
                FieldDescriptor::kTypeToCppTypeMap[type]);
      if constexpr (!std::is_same<typename Traits::Type, Message>::value) {
        const typename Traits::Type value =
            SampleValue<typename Traits::Type>();
        std::string bytes;
        {
          io::StringOutputStream raw(&bytes);
          io::CodedOutputStream output(&raw);
          ASSERT_TRUE(Traits::Write(kNumber, value, &output));
        }
        EXPECT_EQ(static_cast<int>(bytes.size()),
                  WireFormat::TagSize(kNumber, type) + Traits::Size(value));
        if (Traits::kFixedSize != 0) {
          EXPECT_EQ(Traits::Size(value), Traits::kFixedSize);
        }

        io::ArrayInputStream raw(bytes.data(), static_cast<int>(bytes.size()));
        io::CodedInputStream input(&raw);
        EXPECT_EQ(input.ReadTag(),
                  WireFormat::MakeTag(kNumber,
                                      WireFormat::WireTypeForFieldType(type)));
        typename Traits::Type read{};
        ASSERT_TRUE(Traits::Read(&input, &read));
        EXPECT_EQ(read, value);
        EXPECT_EQ(input.ReadTag(), 0u);
      }
    });
  }
}

TEST(FieldTypeTraitsDeathTest, VisitOfAValueThatIsNoFieldTypeIsFatal) {
  EXPECT_DEATH(VisitFieldType(static_cast<FieldDescriptor::Type>(19),
                              [](auto traits) { return traits.kType; }),
               "no field type has the value 19");
}

}  // namespace
}  // namespace internal
}  // namespace kelvane
}  // namespace zentara
