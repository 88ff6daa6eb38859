// Extensions declared in testdata/extensions.drune, of a message declared in
// testdata/imported.drune: typed identifiers of every kind of value, at file
// and message scope, and the same values seen through reflection.

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "zentara/kelvane/compiler/cpp/generated_code_test_util.h"
#include "zentara/kelvane/compiler/cpp/testdata/extensions.pb.h"
#include "zentara/kelvane/compiler/cpp/testdata/imported.pb.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/unknown_field_set.h"

namespace zentara {
namespace kelvane {
namespace {

namespace ext = ::kelvane_test::ext;
using ::kelvane_test::imported::Extendable;
using ::kelvane_test::imported::IMPORTED_BAR;
using ::kelvane_test::imported::IMPORTED_BAZ;
using ::kelvane_test::imported::IMPORTED_FOO;

// Skips the check for required fields, so a partly filled message still gives bytes. The check is
// EXPECT_TRUE and not ASSERT_TRUE because an ASSERT can only leave a function that returns void;
// on failure the test goes on with whatever is in the string.
std::string Serialized(const Message& message) {
  std::string bytes;
  EXPECT_TRUE(message.SerializePartialToString(&bytes));
  return bytes;
}

// Singular scalars are written with SetExtension, groups and sub-messages through the pointer from
// MutableExtension, lists with AddExtension. Call it once per message: a second call overwrites
// the singular values but doubles the lists, and ExpectAllExtensionsSet, which repeats every value
// here, expects two elements. The default_* extensions are left alone, and
// ClearingAndRepeatedWrites relies on that.
void SetAllExtensions(Extendable* m) {
  m->SetExtension(ext::optional_int32_extension, -101);
  // Needs more than 32 bits, so a value narrowed on the way would not read back equal.
  m->SetExtension(ext::optional_int64_extension, -102000000000LL);
  // Above 2147483647, the largest int32, so a detour through a signed 32-bit type would show as a
  // negative number.
  m->SetExtension(ext::optional_uint32_extension, 4000000103u);
  // Above 9223372036854775807, the largest int64, but still below 2^64, so only an unsigned 64-bit
  // path keeps it.
  m->SetExtension(ext::optional_uint64_extension, 18000000000000000104ULL);
  m->SetExtension(ext::optional_sint32_extension, -105);
  m->SetExtension(ext::optional_sint64_extension, -106);
  m->SetExtension(ext::optional_fixed32_extension, 107u);
  m->SetExtension(ext::optional_fixed64_extension, 108u);
  m->SetExtension(ext::optional_sfixed32_extension, -109);
  m->SetExtension(ext::optional_sfixed64_extension, -110);
  // Floating values here end in .5 or .25, which binary stores exactly, so the reader can compare
  // with EXPECT_EQ and needs no tolerance.
  m->SetExtension(ext::optional_float_extension, 111.5f);
  m->SetExtension(ext::optional_double_extension, 112.25);
  m->SetExtension(ext::optional_bool_extension, true);
  m->SetExtension(ext::optional_string_extension, "114");
  // The value is three bytes: '1', a zero byte and '5'. The literal is split because "\05" would
  // be read as a single octal escape, and the length is given because a plain C string would end
  // at the zero byte.
  m->MutableExtension(ext::optional_bytes_extension)
      ->assign(
          "1\0"
          "5",
          3);
  m->MutableExtension(ext::optionalgroupextension)->set_a(116);
  m->MutableExtension(ext::optional_message_extension)->set_value(117);
  m->SetExtension(ext::optional_enum_extension, IMPORTED_BAR);
  // Element i of a list is its base moved by i away from zero: repeated_int32_extension gets 131
  // and 132, repeated_int64_extension gets -132 and -133. Two different elements show a swapped
  // order or a wrong index.
  for (int i = 0; i < 2; ++i) {
    m->AddExtension(ext::repeated_int32_extension, 131 + i);
    m->AddExtension(ext::repeated_int64_extension, -132 - i);
    m->AddExtension(ext::repeated_uint32_extension, 133u + i);
    m->AddExtension(ext::repeated_uint64_extension, 134u + i);
    m->AddExtension(ext::repeated_sint32_extension, -135 - i);
    m->AddExtension(ext::repeated_sint64_extension, -136 - i);
    m->AddExtension(ext::repeated_fixed32_extension, 137u + i);
    m->AddExtension(ext::repeated_fixed64_extension, 138u + i);
    m->AddExtension(ext::repeated_sfixed32_extension, -139 - i);
    m->AddExtension(ext::repeated_sfixed64_extension, -140 - i);
    m->AddExtension(ext::repeated_float_extension, 141.5f + i);
    m->AddExtension(ext::repeated_double_extension, 142.25 + i);
    // Stores false and then true; the false element must be kept, since dropping it would shorten
    // the list.
    m->AddExtension(ext::repeated_bool_extension, i == 1);
    m->AddExtension(ext::repeated_string_extension, std::to_string(144 + i));
    // Without a value argument AddExtension appends an element and returns a pointer to it, which
    // is filled in place, here with "145" and then "146".
    m->AddExtension(ext::repeated_bytes_extension)
        ->assign(std::to_string(145 + i));
    m->AddExtension(ext::repeatedgroupextension)->set_a(146 + i);
    m->AddExtension(ext::repeated_message_extension)->set_value(147 + i);
    m->AddExtension(ext::repeated_enum_extension,
                    i == 0 ? IMPORTED_FOO : IMPORTED_BAZ);
  }
  // These extensions are declared inside the message Scope. Their C++ identifiers join the names
  // with an underscore, while the descriptor pool knows them with a dot, as in
  // kelvane_test.ext.Scope.scoped_strings.
  m->SetExtension(ext::Scope_scoped_int32, 1000);
  m->AddExtension(ext::Scope_scoped_strings, "a");
  m->AddExtension(ext::Scope_scoped_strings, "b");
  m->MutableExtension(ext::Scope_scoped_message)->set_label("deepest");
}

// The mirror of SetAllExtensions: change a value in one and the other must follow. Taking a const
// reference, it uses the reading accessors alone and cannot create an extension by looking at it.
void ExpectAllExtensionsSet(const Extendable& m) {
  EXPECT_TRUE(m.HasExtension(ext::optional_int32_extension));
  EXPECT_TRUE(m.HasExtension(ext::optional_bytes_extension));
  EXPECT_TRUE(m.HasExtension(ext::optionalgroupextension));
  EXPECT_TRUE(m.HasExtension(ext::optional_message_extension));
  EXPECT_TRUE(m.HasExtension(ext::optional_enum_extension));
  EXPECT_EQ(m.GetExtension(ext::optional_int32_extension), -101);
  EXPECT_EQ(m.GetExtension(ext::optional_int64_extension), -102000000000LL);
  EXPECT_EQ(m.GetExtension(ext::optional_uint32_extension), 4000000103u);
  EXPECT_EQ(m.GetExtension(ext::optional_uint64_extension),
            18000000000000000104ULL);
  EXPECT_EQ(m.GetExtension(ext::optional_sint32_extension), -105);
  EXPECT_EQ(m.GetExtension(ext::optional_sint64_extension), -106);
  EXPECT_EQ(m.GetExtension(ext::optional_fixed32_extension), 107u);
  EXPECT_EQ(m.GetExtension(ext::optional_fixed64_extension), 108u);
  EXPECT_EQ(m.GetExtension(ext::optional_sfixed32_extension), -109);
  EXPECT_EQ(m.GetExtension(ext::optional_sfixed64_extension), -110);
  EXPECT_EQ(m.GetExtension(ext::optional_float_extension), 111.5f);
  EXPECT_EQ(m.GetExtension(ext::optional_double_extension), 112.25);
  EXPECT_TRUE(m.GetExtension(ext::optional_bool_extension));
  EXPECT_EQ(m.GetExtension(ext::optional_string_extension), "114");
  // The expected string is built with its length too. Compared with a bare literal, the match
  // would be against "1" alone.
  EXPECT_EQ(m.GetExtension(ext::optional_bytes_extension), std::string("1\0"
                                                                       "5",
                                                                       3));
  EXPECT_EQ(m.GetExtension(ext::optionalgroupextension).a(), 116);
  EXPECT_EQ(m.GetExtension(ext::optional_message_extension).value(), 117);
  EXPECT_EQ(m.GetExtension(ext::optional_enum_extension), IMPORTED_BAR);
  EXPECT_EQ(m.ExtensionSize(ext::repeated_int32_extension), 2);
  EXPECT_EQ(m.ExtensionSize(ext::repeated_message_extension), 2);
  for (int i = 0; i < 2; ++i) {
    // Adds the index to each failure message below, since the expressions themselves look the same
    // for both rounds.
    SCOPED_TRACE(i);
    EXPECT_EQ(m.GetExtension(ext::repeated_int32_extension, i), 131 + i);
    EXPECT_EQ(m.GetExtension(ext::repeated_int64_extension, i), -132 - i);
    EXPECT_EQ(m.GetExtension(ext::repeated_uint32_extension, i), 133u + i);
    EXPECT_EQ(m.GetExtension(ext::repeated_uint64_extension, i), 134u + i);
    EXPECT_EQ(m.GetExtension(ext::repeated_sint32_extension, i), -135 - i);
    EXPECT_EQ(m.GetExtension(ext::repeated_sint64_extension, i), -136 - i);
    EXPECT_EQ(m.GetExtension(ext::repeated_fixed32_extension, i), 137u + i);
    EXPECT_EQ(m.GetExtension(ext::repeated_fixed64_extension, i), 138u + i);
    EXPECT_EQ(m.GetExtension(ext::repeated_sfixed32_extension, i), -139 - i);
    EXPECT_EQ(m.GetExtension(ext::repeated_sfixed64_extension, i), -140 - i);
    EXPECT_EQ(m.GetExtension(ext::repeated_float_extension, i), 141.5f + i);
    EXPECT_EQ(m.GetExtension(ext::repeated_double_extension, i), 142.25 + i);
    EXPECT_EQ(m.GetExtension(ext::repeated_bool_extension, i), i == 1);
    EXPECT_EQ(m.GetExtension(ext::repeated_string_extension, i),
              std::to_string(144 + i));
    EXPECT_EQ(m.GetExtension(ext::repeated_bytes_extension, i),
              std::to_string(145 + i));
    EXPECT_EQ(m.GetExtension(ext::repeatedgroupextension, i).a(), 146 + i);
    EXPECT_EQ(m.GetExtension(ext::repeated_message_extension, i).value(),
              147 + i);
    EXPECT_EQ(m.GetExtension(ext::repeated_enum_extension, i),
              i == 0 ? IMPORTED_FOO : IMPORTED_BAZ);
  }
  EXPECT_EQ(m.GetExtension(ext::Scope_scoped_int32), 1000);
  EXPECT_EQ(m.ExtensionSize(ext::Scope_scoped_strings), 2);
  EXPECT_EQ(m.GetExtension(ext::Scope_scoped_strings, 1), "b");
  EXPECT_EQ(m.GetExtension(ext::Scope_scoped_message).label(), "deepest");
}

// The same checks run on three messages: the one written through the identifiers, one parsed from
// its bytes, and a copy.
TEST(GeneratedExtensionTest, TypedIdentifiersReachEveryKindOfValue) {
  Extendable m;
  SetAllExtensions(&m);
  ExpectAllExtensionsSet(m);

  Extendable parsed;
  ASSERT_TRUE(parsed.ParseFromString(Serialized(m)));
  ExpectAllExtensionsSet(parsed);
  // Writing the parsed message again must give identical bytes, so parsing loses nothing and does
  // not disturb the order of output.
  EXPECT_EQ(Serialized(parsed), Serialized(m));
  Extendable copy(m);
  ExpectAllExtensionsSet(copy);
}

TEST(GeneratedExtensionTest, UnsetExtensionsReadTheirDefaults) {
  Extendable m;
  EXPECT_FALSE(m.HasExtension(ext::optional_int32_extension));
  // With no default declared the value is 0; the three default_* extensions below return the
  // values declared for them instead.
  EXPECT_EQ(m.GetExtension(ext::optional_int32_extension), 0);
  EXPECT_EQ(m.GetExtension(ext::default_int32_extension), -17);
  EXPECT_EQ(m.GetExtension(ext::default_string_extension), "fallback");
  EXPECT_EQ(m.GetExtension(ext::default_enum_extension), IMPORTED_BAZ);
  EXPECT_EQ(m.GetExtension(ext::optional_enum_extension), IMPORTED_FOO);
  // Compares addresses, not contents: reading an unset message extension hands out the shared
  // default instance and creates no new object.
  EXPECT_EQ(&m.GetExtension(ext::optional_message_extension),
            &ext::ExtensionMessage::default_instance());
  EXPECT_EQ(m.ExtensionSize(ext::repeated_string_extension), 0);
  // Comes after all the reads on purpose: had one of them marked an extension as set, bytes would
  // appear here.
  EXPECT_EQ(Serialized(m), "");
}

TEST(GeneratedExtensionTest, ClearingAndRepeatedWrites) {
  Extendable m;
  SetAllExtensions(&m);
  // The form with an index overwrites an existing element and does not append. Index 1 is valid
  // only because SetAllExtensions added two elements.
  m.SetExtension(ext::repeated_int32_extension, 1, -1);
  m.SetExtension(ext::repeated_string_extension, 0, "first");
  *m.MutableExtension(ext::repeated_bytes_extension, 1) = "second";
  m.MutableExtension(ext::repeated_message_extension, 0)->set_value(-147);
  EXPECT_EQ(m.GetExtension(ext::repeated_int32_extension, 1), -1);
  EXPECT_EQ(m.GetExtension(ext::repeated_string_extension, 0), "first");
  EXPECT_EQ(m.GetExtension(ext::repeated_bytes_extension, 1), "second");
  EXPECT_EQ(m.GetExtension(ext::repeated_message_extension, 0).value(), -147);

  // SetAllExtensions never sets this one, so the first clear acts on an absent extension and must
  // do no harm. The second one removes a real value, after which the declared default "fallback"
  // must return, not "set" or an empty string.
  m.ClearExtension(ext::default_string_extension);
  m.SetExtension(ext::default_string_extension, "set");
  m.ClearExtension(ext::default_string_extension);
  EXPECT_FALSE(m.HasExtension(ext::default_string_extension));
  EXPECT_EQ(m.GetExtension(ext::default_string_extension), "fallback");
  m.ClearExtension(ext::repeated_int32_extension);
  EXPECT_EQ(m.ExtensionSize(ext::repeated_int32_extension), 0);
  m.ClearExtension(ext::optional_message_extension);
  EXPECT_FALSE(m.HasExtension(ext::optional_message_extension));

  // By now some extensions are cleared, some changed and the rest still set; empty output
  // afterwards shows that none of them survives.
  m.Clear();
  EXPECT_FALSE(m.HasExtension(ext::optional_int32_extension));
  EXPECT_EQ(m.ExtensionSize(ext::repeated_message_extension), 0);
  EXPECT_EQ(Serialized(m), "");
}

TEST(GeneratedExtensionTest, ReflectionSeesWhatIdentifiersWrite) {
  // The pool of the generated code finds extensions by full name, package and enclosing message
  // included.
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  const FieldDescriptor* int32_extension =
      pool->FindExtensionByName("kelvane_test.ext.optional_int32_extension");
  const FieldDescriptor* strings_extension =
      pool->FindExtensionByName("kelvane_test.ext.Scope.scoped_strings");
  const FieldDescriptor* message_extension =
      pool->FindExtensionByName("kelvane_test.ext.optional_message_extension");
  // Fatal checks, because the lines below dereference these pointers.
  ASSERT_NE(int32_extension, nullptr);
  ASSERT_NE(strings_extension, nullptr);
  ASSERT_NE(message_extension, nullptr);
  // The two relations differ: containing_type is the message being extended, extension_scope the
  // message inside which the extension is declared.
  EXPECT_EQ(int32_extension->containing_type(), Extendable::descriptor());
  EXPECT_EQ(strings_extension->extension_scope(), ext::Scope::descriptor());

  Extendable m;
  m.set_plain(1);
  m.SetExtension(ext::optional_int32_extension, 5);
  m.AddExtension(ext::Scope_scoped_strings, "x");
  Message::Reflection* reflection = m.GetReflection();
  EXPECT_TRUE(reflection->HasField(int32_extension));
  EXPECT_EQ(reflection->GetInt32(int32_extension), 5);
  EXPECT_EQ(reflection->FieldSize(strings_extension), 1);
  EXPECT_EQ(reflection->GetRepeatedString(strings_extension, 0), "x");
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(&fields);
  // Only fields that are set are listed: the ordinary field first, then the extensions, the one
  // numbered 1001 last. message_extension was looked up but is unset, hence three and not four.
  // Descriptors are compared by pointer, so reflection must return the pool's own objects.
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0]->name(), "plain");
  EXPECT_EQ(fields[1], int32_extension);
  EXPECT_EQ(fields[2], strings_extension);
  EXPECT_EQ(reflection->FindKnownExtensionByNumber(1001), strings_extension);
  EXPECT_EQ(reflection->FindKnownExtensionByName(
                "kelvane_test.ext.optional_int32_extension"),
            int32_extension);

  // Now the other direction: reflection writes and the typed identifiers read. The list already
  // holds "x", so "y" lands at index 1.
  reflection->SetInt32(int32_extension, 6);
  reflection->AddString(strings_extension, "y");
  // The cast is unchecked and relies on reflection creating the generated class for this
  // extension; the typed read below depends on the same thing.
  static_cast<ext::ExtensionMessage*>(
      reflection->MutableMessage(message_extension))
      ->set_value(7);
  EXPECT_EQ(m.GetExtension(ext::optional_int32_extension), 6);
  EXPECT_EQ(m.GetExtension(ext::Scope_scoped_strings, 1), "y");
  EXPECT_EQ(m.GetExtension(ext::optional_message_extension).value(), 7);
  reflection->ClearField(int32_extension);
  EXPECT_FALSE(m.HasExtension(ext::optional_int32_extension));
  // Text output names an extension by its full name in brackets and gives a repeated one a line
  // per element. The cleared int32 extension must not show.
  EXPECT_EQ(m.DebugString(),
            "plain: 1\n"
            "[kelvane_test.ext.optional_message_extension] {\n"
            "  value: 7\n"
            "}\n"
            "[kelvane_test.ext.Scope.scoped_strings]: \"x\"\n"
            "[kelvane_test.ext.Scope.scoped_strings]: \"y\"\n");
}

// The tag b0 09 is the varint 0x30 + 9 * 128 = 1200 = 150 * 8 + 0, so field 150 with a varint, and
// 2a is its value 42. Parsing must keep the field and write the same three bytes back.
TEST(GeneratedExtensionTest, UndeclaredNumbersInARangeStayUnknown) {
  // Field 150 lies in an extension range but no extension has it.
  const std::string bytes("\xb0\x09\x2a", 3);
  Extendable m;
  ASSERT_TRUE(m.ParseFromString(bytes));
  EXPECT_EQ(m.unknown_fields().field_count(), 1);
  EXPECT_EQ(Serialized(m), bytes);
}

// Extensions in both ranges, between and after the declared fields, with
// unknown fields inside and outside the ranges, written by every writer;
// nested in a holder, each message's extensions get only the room its
// cached size leaves them.
TEST(GeneratedExtensionTest, EveryWriterGivesTheReflectionCodecsBytes) {
  Extendable all;
  all.set_plain(1);
  SetAllExtensions(&all);
  // Field 150 lies in an extension range, as in the test above, so a writer has to handle it
  // beside the known extensions.
  all.mutable_unknown_fields()->AddField(150)->add_varint(42);
  all.mutable_unknown_fields()->AddField(50)->add_length_delimited("fifty");

  // No declared field is set here, so the output consists of extensions alone.
  Extendable high_only;
  high_only.SetExtension(ext::Scope_scoped_int32, -1);
  high_only.MutableExtension(ext::Scope_scoped_message)->set_label("inner");

  ext::ExtendableHolder holder;
  *holder.mutable_inner() = all;
  *holder.add_more() = high_only;
  // An element without extensions, placed between two that have them, so that room reckoned for
  // one element cannot pass unnoticed to the next.
  holder.add_more()->set_plain(2);
  *holder.add_more() = all;
  // Something must follow the sub-messages: a wrong length in one of them would then damage this
  // field too.
  holder.set_after(3);

  const struct {
    const char* name;
    const Message* message;
  } kCases[] = {
      {"every extension", &all},
      {"extensions past the declared fields", &high_only},
      {"extendable sub-messages", &holder},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    generated_test::ExpectEveryWriterGivesTheReflectionBytes(*c.message);
  }
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
