/*
 * Exercises the reflection interface of a generated-style message by writing through one path and
 * reading through another. The fixture builds the test types, a message of type test.Kinds and
 * that message's reflection object. Tests then compare reflection calls with the message's raw
 * storage struct, its presence bits and its extension set, so agreement between two reflection
 * calls is not the sole evidence. Later tests cover clearing, listing order, extension lookup and
 * unknown fields. The last test runs a table of wrong calls in death tests and matches the full
 * error report for each.
 */
#include "zentara/kelvane/generated_message_reflection.h"

#include <functional>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/extension_set.h"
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
using ::testing::IsEmpty;

// Googletest constructs a new fixture for each test, so values, bits and extensions set in one
// test are not seen by the next.
class GeneratedMessageReflectionTest : public ::testing::Test {
 protected:
  // The message is built from the prototype's address, so unset fields can fall back to the
  // prototype's values. The prototype belongs to types_, which therefore has to outlive message_.
  GeneratedMessageReflectionTest()
      : message_(&types_.kinds_prototype()), r_(message_.GetReflection()) {}

  // Resolves the type's own fields by short name, such as "i32", and extensions by full name, such
  // as "test.ext_i32". Tests can therefore pass either kind of field to the same reflection
  // method.
  const FieldDescriptor* F(const std::string& name) {
    return message_.Field(name);
  }
  // Looks the name up in a second message type that has fields with the same names. The descriptor
  // matches in name but not in containing type, which is what the membership check has to detect.
  const FieldDescriptor* Twin(const std::string& name) {
    return types_.twin()->FindFieldByName(name);
  }
  // Values are compared as descriptor pointers. The tests pair them with raw numbers: RED is 1,
  // GREEN is 2 and BLUE is 3.
  const EnumValueDescriptor* Color(const std::string& name) {
    return types_.color()->FindValueByName(name);
  }
  // A value from a different enum than the one the color fields use, needed to provoke the enum
  // type mismatch.
  const EnumValueDescriptor* Dark() {
    return types_.shade()->FindValueByName("DARK");
  }
  // Reads the presence bit straight from storage, bypassing HasField. The bits are packed 32 to a
  // word and addressed by the field's declaration index, not its number: index 22 is word 22 / 32
  // = 0, bit 22 % 32 = 22.
  bool Bit(int index) const {
    return (message_.fields().has_bits[index / 32] >> (index % 32)) & 1;
  }
  // Keeps the order in which ListFields delivers the fields and does not sort, so tests that
  // expect a sequence are checking the reflection's own ordering.
  std::vector<int> ListedNumbers() {
    std::vector<const FieldDescriptor*> fields;
    r_->ListFields(&fields);
    std::vector<int> numbers;
    for (size_t i = 0; i < fields.size(); ++i) {
      numbers.push_back(fields[i]->number());
    }
    return numbers;
  }

  // Has to stay declared before message_, and message_ before r_. Members are initialized in
  // declaration order, and each initializer uses the member above it. Destruction runs in reverse,
  // so the message goes away while its types still exist.
  TestTypes types_;
  TestMessage message_;
  // Obtained from message_ and valid only as long as it is. The fixture never deletes it.
  Message::Reflection* r_;
};

// Singular fields
// --------------------------------------------------------------

TEST_F(GeneratedMessageReflectionTest, UnsetFieldsReadTheirDefaults) {
  // Nothing has been written yet, so these values come from the declared defaults. Most of them
  // differ from zero, so storage that was merely zeroed would fail here.
  EXPECT_EQ(r_->GetInt32(F("i32")), 41);
  EXPECT_EQ(r_->GetInt64(F("i64")), -5);
  EXPECT_EQ(r_->GetUInt32(F("u32")), 7u);
  EXPECT_EQ(r_->GetUInt64(F("u64")), 8u);
  EXPECT_EQ(r_->GetFloat(F("f")), 1.5f);
  EXPECT_EQ(r_->GetDouble(F("d")), 2.5);
  EXPECT_TRUE(r_->GetBool(F("b")));
  EXPECT_EQ(r_->GetEnum(F("color")), Color("GREEN"));
  EXPECT_EQ(r_->GetString(F("s")), "dflt");
  // A string field with no default of its own reads as empty, in contrast to s just above.
  EXPECT_EQ(r_->GetString(F("plain")), "");
  // An unset sub-message reads as the type's default instance, compared by address. The stored
  // pointer is still null at this point, so the getter must substitute the prototype and not
  // dereference the field.
  EXPECT_EQ(&r_->GetMessage(F("child")), &types_.kinds_prototype());
  // Being readable does not make a field present. Repeated fields are skipped because calling
  // HasField on one is a usage error that ends the process.
  for (int i = 0; i < types_.kinds()->field_count(); ++i) {
    const FieldDescriptor* field = types_.kinds()->field(i);
    if (!field->is_repeated()) {
      EXPECT_FALSE(r_->HasField(field));
    }
  }
  EXPECT_THAT(ListedNumbers(), IsEmpty());
}

// Writes through reflection, then checks three views of the result: the raw struct, the getters
// and the presence bits. A wrong offset shared by a setter and its getter would pass a plain round
// trip but fail against the struct.
TEST_F(GeneratedMessageReflectionTest, SettersWriteTheFieldsOwnStorageAndBit) {
  r_->SetInt32(F("req"), 11);
  r_->SetInt32(F("i32"), -1);
  // The value needs more than 32 bits, so a setter or getter that narrowed to int32 would lose it.
  r_->SetInt64(F("i64"), -(int64{1} << 40));
  r_->SetUInt32(F("u32"), 0xFFFFFFFFu);
  // Equals 18446744073709551614, which is above the int64 maximum and so also exposes a signed
  // conversion. It differs from all ones, the pattern that a stray -1 would leave.
  r_->SetUInt64(F("u64"), ~uint64{0} - 1);
  r_->SetFloat(F("f"), -0.5f);
  r_->SetDouble(F("d"), 1e300);
  // The default is true, so false is the value that proves the write took place.
  r_->SetBool(F("b"), false);
  r_->SetEnum(F("color"), Color("BLUE"));
  r_->SetString(F("plain"), "p");
  r_->SetInt32(F("another_req"), 12);

  // A reference to the live storage, not a snapshot. The assertions below see exactly what the
  // setters left there.
  const reflection_test::TestFields& raw = message_.fields();
  EXPECT_EQ(raw.req, 11);
  EXPECT_EQ(raw.i32, -1);
  EXPECT_EQ(raw.i64, -(int64{1} << 40));
  EXPECT_EQ(raw.u32, 0xFFFFFFFFu);
  EXPECT_EQ(raw.u64, ~uint64{0} - 1);
  EXPECT_EQ(raw.f, -0.5f);
  EXPECT_EQ(raw.d, 1e300);
  EXPECT_FALSE(raw.b);
  // Enums are stored as their number, so BLUE appears as 3. GetEnum has to turn the number back
  // into a descriptor.
  EXPECT_EQ(raw.color, 3);
  EXPECT_EQ(*raw.plain, "p");
  EXPECT_EQ(raw.another_req, 12);

  EXPECT_EQ(r_->GetInt32(F("i32")), -1);
  EXPECT_EQ(r_->GetInt64(F("i64")), -(int64{1} << 40));
  EXPECT_EQ(r_->GetUInt32(F("u32")), 0xFFFFFFFFu);
  EXPECT_EQ(r_->GetUInt64(F("u64")), ~uint64{0} - 1);
  EXPECT_EQ(r_->GetFloat(F("f")), -0.5f);
  EXPECT_EQ(r_->GetDouble(F("d")), 1e300);
  EXPECT_FALSE(r_->GetBool(F("b")));
  EXPECT_EQ(r_->GetEnum(F("color")), Color("BLUE"));

  // One bit per field index: indexes 0 to 8, 10 and 22 were written; s (9),
  // child (11) and the repeated fields (12 to 21) were not.
  EXPECT_EQ(message_.fields().has_bits[0], 0x1FFu | 1u << 10 | 1u << 22);
  // Checks HasField against the raw bit for each singular field, including the two that were not
  // written. The loop variable serves as both field index and bit index.
  for (int i = 0; i < types_.kinds()->field_count(); ++i) {
    const FieldDescriptor* field = types_.kinds()->field(i);
    if (!field->is_repeated()) {
      EXPECT_EQ(r_->HasField(field), Bit(i)) << field->name();
    }
  }
  EXPECT_FALSE(r_->HasField(F("s")));
  EXPECT_FALSE(r_->HasField(F("child")));
}

// An unset string field shares the prototype's string object by pointer. The first write must give
// the message a string of its own, since assigning through the shared pointer would change the
// default for other messages of the type.
TEST_F(GeneratedMessageReflectionTest, FirstStringWriteLeavesTheDefaultAlone) {
  const std::string* default_string = message_.prototype().fields().s;
  EXPECT_EQ(message_.fields().s, default_string);

  r_->SetString(F("s"), "one");
  std::string* own = message_.fields().s;
  EXPECT_NE(own, default_string);
  EXPECT_EQ(*own, "one");
  EXPECT_EQ(*default_string, "dflt");
  EXPECT_TRUE(r_->HasField(F("s")));

  // The second write reuses the string allocated by the first, so the pointer stays the same while
  // the contents change.
  r_->SetString(F("s"), "two");
  EXPECT_EQ(message_.fields().s, own);
  EXPECT_EQ(r_->GetString(F("s")), "two");
}

// The reference getters take a scratch string but return the stored object itself here. Comparing
// addresses shows that no copy was made, and scratch keeping its text shows that it was not used
// as a buffer.
TEST_F(GeneratedMessageReflectionTest, StringReferencesPointAtTheStorage) {
  std::string scratch = "untouched";
  // Before the first write the stored string is the prototype's, so the reference points there.
  // After SetString it points at the message's own string.
  EXPECT_EQ(&r_->GetStringReference(F("s"), &scratch),
            message_.prototype().fields().s);
  r_->SetString(F("s"), "v");
  EXPECT_EQ(&r_->GetStringReference(F("s"), &scratch), message_.fields().s);
  r_->AddString(F("r_s"), "a");
  r_->AddString(F("r_s"), "b");
  EXPECT_EQ(&r_->GetRepeatedStringReference(F("r_s"), 1, &scratch),
            &message_.fields().r_s.Get(1));
  EXPECT_EQ(scratch, "untouched");
}

// Reading an unset sub-message yields the shared default instance, but mutating needs an object
// the message can change. The first MutableMessage call creates it, stores the pointer and sets
// the presence bit, even though nothing in the child is set.
TEST_F(GeneratedMessageReflectionTest, SubMessagesAreCreatedOnFirstMutation) {
  EXPECT_EQ(message_.fields().child, nullptr);
  Message* child = r_->MutableMessage(F("child"));
  EXPECT_NE(child, &types_.kinds_prototype());
  EXPECT_EQ(child, message_.fields().child);
  EXPECT_EQ(child->GetDescriptor(), types_.kinds());
  EXPECT_EQ(Describe(*child), "");
  EXPECT_TRUE(r_->HasField(F("child")));
  // Later calls return the same child, so pointers handed out earlier stay usable and earlier
  // changes to the child are kept.
  EXPECT_EQ(r_->MutableMessage(F("child")), child);
  EXPECT_EQ(&r_->GetMessage(F("child")), child);
}

// The raw number is written straight into storage because SetEnum takes a value descriptor and
// cannot express an undeclared number. When the getter maps 99, or 0 in the repeated case, to a
// descriptor, the lookup finds none and the check ends the process.
TEST_F(GeneratedMessageReflectionTest, EnumWithUndeclaredNumberIsFatal) {
  message_.fields().color = 99;
  EXPECT_DEATH(r_->GetEnum(F("color")), "CHECK failed: result != NULL: ");
  message_.fields().r_color.Add(0);
  EXPECT_DEATH(r_->GetRepeatedEnum(F("r_color"), 0),
               "CHECK failed: result != NULL: ");
}

// Repeated fields
// --------------------------------------------------------------

TEST_F(GeneratedMessageReflectionTest, RepeatedAccessorsUseTheContainers) {
  r_->AddInt32(F("r_i32"), 1);
  r_->AddInt32(F("r_i32"), 2);
  // Overwrites the first of two elements. The expected contents 10, 2 show that the index is
  // honored and that the neighbor is left alone.
  r_->SetRepeatedInt32(F("r_i32"), 0, 10);
  r_->AddInt64(F("r_i64"), int64{1} << 50);
  r_->SetRepeatedInt64(F("r_i64"), 0, -(int64{1} << 50));
  r_->AddUInt32(F("r_u32"), 3);
  r_->SetRepeatedUInt32(F("r_u32"), 0, 4000000000u);
  r_->AddUInt64(F("r_u64"), 4);
  r_->SetRepeatedUInt64(F("r_u64"), 0, ~uint64{0});
  r_->AddFloat(F("r_f"), 1.0f);
  r_->SetRepeatedFloat(F("r_f"), 0, 0.5f);
  r_->AddDouble(F("r_d"), 1.0);
  r_->SetRepeatedDouble(F("r_d"), 0, 0.25);
  r_->AddBool(F("r_b"), true);
  r_->AddBool(F("r_b"), true);
  // Changes the second of two true values, so the result true, false also shows that adjacent bool
  // elements do not affect each other.
  r_->SetRepeatedBool(F("r_b"), 1, false);
  r_->AddEnum(F("r_color"), Color("RED"));
  r_->SetRepeatedEnum(F("r_color"), 0, Color("BLUE"));
  r_->AddString(F("r_s"), "a");
  r_->SetRepeatedString(F("r_s"), 0, "b");
  Message* element = r_->AddMessage(F("r_child"));
  // A second element is added while the pointer to the first is still held. The address check
  // below confirms that growing the list did not move the first message.
  r_->AddMessage(F("r_child"));

  const reflection_test::TestFields& raw = message_.fields();
  // Builds a vector from the address of element 0 up to two past it, which relies on the container
  // keeping its int32 elements contiguous.
  EXPECT_THAT(std::vector<int32>(&raw.r_i32.Get(0), &raw.r_i32.Get(0) + 2),
              ElementsAre(10, 2));
  EXPECT_EQ(raw.r_i64.Get(0), -(int64{1} << 50));
  EXPECT_EQ(raw.r_u32.Get(0), 4000000000u);
  EXPECT_EQ(raw.r_u64.Get(0), ~uint64{0});
  EXPECT_EQ(raw.r_f.Get(0), 0.5f);
  EXPECT_EQ(raw.r_d.Get(0), 0.25);
  EXPECT_TRUE(raw.r_b.Get(0));
  EXPECT_FALSE(raw.r_b.Get(1));
  EXPECT_EQ(raw.r_color.Get(0), 3);
  EXPECT_EQ(raw.r_s.Get(0), "b");
  EXPECT_EQ(raw.r_child.size(), 2);
  EXPECT_EQ(&raw.r_child.Get(0), element);
  EXPECT_EQ(element->GetDescriptor(), types_.kinds());

  EXPECT_EQ(r_->FieldSize(F("r_i32")), 2);
  EXPECT_EQ(r_->FieldSize(F("r_b")), 2);
  EXPECT_EQ(r_->FieldSize(F("r_child")), 2);
  EXPECT_EQ(r_->GetRepeatedInt32(F("r_i32"), 1), 2);
  EXPECT_EQ(r_->GetRepeatedInt64(F("r_i64"), 0), -(int64{1} << 50));
  EXPECT_EQ(r_->GetRepeatedUInt32(F("r_u32"), 0), 4000000000u);
  EXPECT_EQ(r_->GetRepeatedUInt64(F("r_u64"), 0), ~uint64{0});
  EXPECT_EQ(r_->GetRepeatedFloat(F("r_f"), 0), 0.5f);
  EXPECT_EQ(r_->GetRepeatedDouble(F("r_d"), 0), 0.25);
  EXPECT_FALSE(r_->GetRepeatedBool(F("r_b"), 1));
  EXPECT_EQ(r_->GetRepeatedEnum(F("r_color"), 0), Color("BLUE"));
  EXPECT_EQ(r_->GetRepeatedString(F("r_s"), 0), "b");
  EXPECT_EQ(&r_->GetRepeatedMessage(F("r_child"), 1), &raw.r_child.Get(1));
  EXPECT_EQ(r_->MutableRepeatedMessage(F("r_child"), 0), element);
  // Repeated fields have no presence bits.
  EXPECT_EQ(message_.fields().has_bits[0], 0u);
}

// Clearing
// ---------------------------------------------------------------------

TEST_F(GeneratedMessageReflectionTest, ClearFieldRestoresDeclaredDefaults) {
  // Each value written here differs from the field's declared default, so a ClearField that
  // dropped the bit but left the storage alone would be caught below.
  r_->SetInt32(F("i32"), 1);
  r_->SetInt64(F("i64"), 1);
  r_->SetUInt32(F("u32"), 1);
  r_->SetUInt64(F("u64"), 1);
  r_->SetFloat(F("f"), 1);
  r_->SetDouble(F("d"), 1);
  r_->SetBool(F("b"), false);
  r_->SetEnum(F("color"), Color("RED"));
  r_->SetString(F("s"), "x");
  r_->SetString(F("plain"), "y");
  Message* child = r_->MutableMessage(F("child"));
  // Gives the child some content, so that clearing the parent's field can be seen to clear the
  // child as well.
  child->GetReflection()->SetInt32(F("i32"), 5);
  r_->AddInt32(F("r_i32"), 1);
  r_->AddMessage(F("r_child"));
  // The string addresses are saved to show later that clearing reuses these objects.
  const std::string* s = message_.fields().s;
  const std::string* plain = message_.fields().plain;

  // The list is taken once, before the loop. Clearing a field removes it from what ListFields
  // reports, so the loop works from a fixed copy. The required fields were never set and so are
  // not in it.
  std::vector<const FieldDescriptor*> listed;
  r_->ListFields(&listed);
  for (size_t i = 0; i < listed.size(); ++i) r_->ClearField(listed[i]);

  EXPECT_THAT(ListedNumbers(), IsEmpty());
  const reflection_test::TestFields& raw = message_.fields();
  EXPECT_EQ(raw.i32, 41);
  EXPECT_EQ(raw.i64, -5);
  EXPECT_EQ(raw.u32, 7u);
  EXPECT_EQ(raw.u64, 8u);
  EXPECT_EQ(raw.f, 1.5f);
  EXPECT_EQ(raw.d, 2.5);
  EXPECT_TRUE(raw.b);
  EXPECT_EQ(raw.color, 2);
  // Clearing writes the default text back into the message's own string. It neither frees the
  // string nor points the field at the prototype's string again.
  EXPECT_EQ(raw.s, s);
  EXPECT_EQ(*raw.s, "dflt");
  EXPECT_EQ(raw.plain, plain);
  EXPECT_EQ(*raw.plain, "");
  // The child object is kept and emptied, not deleted. GetMessage therefore returns this child
  // after the clear, whereas a field that was never mutated returns the prototype.
  EXPECT_EQ(raw.child, child);
  EXPECT_EQ(&r_->GetMessage(F("child")), child);
  EXPECT_EQ(Describe(*child), "");
  EXPECT_EQ(raw.r_i32.size(), 0);
  EXPECT_EQ(raw.r_child.size(), 0);
  EXPECT_EQ(message_.fields().has_bits[0], 0u);
}

// ClearField looks at the presence bit first and returns early if it is off. The raw write of 99
// sets no bit, so the value survives, where an unconditional reset would have restored 41.
TEST_F(GeneratedMessageReflectionTest, ClearFieldOfAnUnsetFieldDoesNothing) {
  // Storage that differs from the default without the bit stays as it is.
  message_.fields().i32 = 99;
  r_->ClearField(F("i32"));
  EXPECT_EQ(message_.fields().i32, 99);
}

// Listing
// ----------------------------------------------------------------------

TEST_F(GeneratedMessageReflectionTest, ListFieldsSortsByNumberWithExtensions) {
  r_->SetInt32(F("req"), 1);             // 40, declared first
  r_->SetInt32(F("another_req"), 1);     // 16, declared last
  r_->AddInt32(F("r_i32"), 1);           // 20
  r_->SetInt32(F("test.ext_i32"), 1);    // 100
  r_->AddInt32(F("test.ext_r_i32"), 1);  // 200
  r_->SetString(F("s"), "x");            // 9
  r_->AddString(F("r_s"), "x");          // 28
  r_->ClearField(F("r_s"));              // emptied: not listed
  r_->AddInt64(F("r_i64"), 1);           // 21
  r_->ClearField(F("r_i64"));
  // Own fields and extensions are merged into one list ordered by field number, not by declaration
  // or by the order of the calls above. Numbers 28 and 21 are missing because an emptied repeated
  // field counts as unset.
  EXPECT_THAT(ListedNumbers(), ElementsAre(9, 16, 20, 40, 100, 200));
}

// Builds a default instance directly, with a different constructor from the fixture's message. Its
// fields can be set and HasField reports them, yet ListFields treats the default instance as
// having nothing to list.
TEST_F(GeneratedMessageReflectionTest, DefaultInstanceListsNothing) {
  TestMessage prototype(types_.kinds(), &types_);
  Message::Reflection* r = prototype.GetReflection();
  r->SetInt32(F("i32"), 1);
  r->AddInt32(F("r_i32"), 1);
  r->SetInt32(F("test.ext_i32"), 1);
  EXPECT_TRUE(r->HasField(F("i32")));
  // The output vector starts with one entry, so an empty result also shows that ListFields clears
  // what the caller passed in before it returns.
  std::vector<const FieldDescriptor*> fields(1, F("i32"));
  r->ListFields(&fields);
  EXPECT_THAT(fields, IsEmpty());
}

// Extensions
// -------------------------------------------------------------------

TEST_F(GeneratedMessageReflectionTest, ExtensionsGoToTheExtensionSet) {
  // The same set that reflection writes to. Singular extensions are numbered from 100 to 109 and
  // repeated ones from 200 to 209, with the kinds in the same order in both ranges.
  ExtensionSet* set = message_.extensions();
  r_->SetInt32(F("test.ext_i32"), -1);
  r_->SetInt64(F("test.ext_i64"), -2);
  r_->SetUInt32(F("test.ext_u32"), 3);
  r_->SetUInt64(F("test.ext_u64"), 4);
  r_->SetFloat(F("test.ext_f"), 5.5f);
  r_->SetDouble(F("test.ext_d"), 6.5);
  r_->SetBool(F("test.ext_b"), true);
  r_->SetEnum(F("test.ext_color"), Color("BLUE"));
  r_->SetString(F("test.ext_s"), "s");
  Message* ext_child = r_->MutableMessage(F("test.ext_child"));
  // Written by descriptor through reflection, read by number from the set: test.ext_i32 is number
  // 100, and so on up to the message at 109.
  EXPECT_EQ(set->GetInt32(100), -1);
  EXPECT_EQ(set->GetInt64(101), -2);
  EXPECT_EQ(set->GetUInt32(102), 3u);
  EXPECT_EQ(set->GetUInt64(103), 4u);
  EXPECT_EQ(set->GetFloat(104), 5.5f);
  EXPECT_EQ(set->GetDouble(105), 6.5);
  EXPECT_TRUE(set->GetBool(106));
  EXPECT_EQ(set->GetEnum(107), 3);
  EXPECT_EQ(set->GetString(108), "s");
  EXPECT_EQ(set->MutableMessage(109), ext_child);

  // The opposite direction: values go in through the set and come out through reflection. Each
  // differs from the one stored before, so a stale read would show.
  set->SetInt32(100, 10);
  set->SetInt64(101, 11);
  set->SetUInt32(102, 12);
  set->SetUInt64(103, 13);
  set->SetFloat(104, 14.5f);
  set->SetDouble(105, 15.5);
  set->SetBool(106, false);
  set->SetEnum(107, 1);
  set->SetString(108, "t");
  EXPECT_EQ(r_->GetInt32(F("test.ext_i32")), 10);
  EXPECT_EQ(r_->GetInt64(F("test.ext_i64")), 11);
  EXPECT_EQ(r_->GetUInt32(F("test.ext_u32")), 12u);
  EXPECT_EQ(r_->GetUInt64(F("test.ext_u64")), 13u);
  EXPECT_EQ(r_->GetFloat(F("test.ext_f")), 14.5f);
  EXPECT_EQ(r_->GetDouble(F("test.ext_d")), 15.5);
  EXPECT_FALSE(r_->GetBool(F("test.ext_b")));
  EXPECT_EQ(r_->GetEnum(F("test.ext_color")), Color("RED"));
  EXPECT_EQ(r_->GetString(F("test.ext_s")), "t");
  std::string scratch;
  // As with ordinary fields, the reference is to the string held by the set, not to the scratch
  // string.
  EXPECT_EQ(&r_->GetStringReference(F("test.ext_s"), &scratch),
            &set->GetString(108));
  EXPECT_EQ(&r_->GetMessage(F("test.ext_child")), ext_child);
  EXPECT_TRUE(r_->HasField(F("test.ext_i32")));
  // The type's own field of the same kind is untouched.
  EXPECT_EQ(message_.fields().i32, 41);
  EXPECT_FALSE(Bit(F("i32")->index()));

  // Clearing removes the value from the set. The read that follows falls back to the extension's
  // declared default, which is 9, not to 0 or to the last value of 10.
  r_->ClearField(F("test.ext_i32"));
  EXPECT_FALSE(set->Has(100));
  EXPECT_FALSE(r_->HasField(F("test.ext_i32")));
  EXPECT_EQ(r_->GetInt32(F("test.ext_i32")), 9);
}

// Covers the repeated extensions in three rounds: add through reflection, overwrite element 0
// through reflection, then append through the set and read element 1 back through reflection.
// FieldSize has to count elements from both sources.
TEST_F(GeneratedMessageReflectionTest, RepeatedExtensionsGoToTheExtensionSet) {
  ExtensionSet* set = message_.extensions();
  r_->AddInt32(F("test.ext_r_i32"), 1);
  r_->AddInt64(F("test.ext_r_i64"), 2);
  r_->AddUInt32(F("test.ext_r_u32"), 3);
  r_->AddUInt64(F("test.ext_r_u64"), 4);
  r_->AddFloat(F("test.ext_r_f"), 5);
  r_->AddDouble(F("test.ext_r_d"), 6);
  r_->AddBool(F("test.ext_r_b"), false);
  r_->AddEnum(F("test.ext_r_color"), Color("RED"));
  r_->AddString(F("test.ext_r_s"), "a");
  Message* element = r_->AddMessage(F("test.ext_r_child"));
  EXPECT_EQ(set->GetRepeatedInt32(200, 0), 1);
  EXPECT_EQ(set->GetRepeatedInt64(201, 0), 2);
  EXPECT_EQ(set->GetRepeatedUInt32(202, 0), 3u);
  EXPECT_EQ(set->GetRepeatedUInt64(203, 0), 4u);
  EXPECT_EQ(set->GetRepeatedFloat(204, 0), 5);
  EXPECT_EQ(set->GetRepeatedDouble(205, 0), 6);
  EXPECT_FALSE(set->GetRepeatedBool(206, 0));
  EXPECT_EQ(set->GetRepeatedEnum(207, 0), 1);
  EXPECT_EQ(set->GetRepeatedString(208, 0), "a");
  EXPECT_EQ(set->MutableRepeatedMessage(209, 0), element);

  // Each extension already holds one element from the add calls above, so index 0 is valid here.
  r_->SetRepeatedInt32(F("test.ext_r_i32"), 0, 11);
  r_->SetRepeatedInt64(F("test.ext_r_i64"), 0, 12);
  r_->SetRepeatedUInt32(F("test.ext_r_u32"), 0, 13);
  r_->SetRepeatedUInt64(F("test.ext_r_u64"), 0, 14);
  r_->SetRepeatedFloat(F("test.ext_r_f"), 0, 15);
  r_->SetRepeatedDouble(F("test.ext_r_d"), 0, 16);
  r_->SetRepeatedBool(F("test.ext_r_b"), 0, true);
  r_->SetRepeatedEnum(F("test.ext_r_color"), 0, Color("BLUE"));
  r_->SetRepeatedString(F("test.ext_r_s"), 0, "b");
  EXPECT_EQ(set->GetRepeatedInt32(200, 0), 11);
  EXPECT_EQ(set->GetRepeatedInt64(201, 0), 12);
  EXPECT_EQ(set->GetRepeatedUInt32(202, 0), 13u);
  EXPECT_EQ(set->GetRepeatedUInt64(203, 0), 14u);
  EXPECT_EQ(set->GetRepeatedFloat(204, 0), 15);
  EXPECT_EQ(set->GetRepeatedDouble(205, 0), 16);
  EXPECT_TRUE(set->GetRepeatedBool(206, 0));
  EXPECT_EQ(set->GetRepeatedEnum(207, 0), 3);
  EXPECT_EQ(set->GetRepeatedString(208, 0), "b");

  // Appends behind the existing element, so the new values are at index 1. Enum number 2 is read
  // back as GREEN.
  set->AddInt32(200, 21);
  set->AddInt64(201, 22);
  set->AddUInt32(202, 23);
  set->AddUInt64(203, 24);
  set->AddFloat(204, 25);
  set->AddDouble(205, 26);
  set->AddBool(206, false);
  set->AddEnum(207, 2);
  set->AddString(208, "c");
  set->AddMessage(209);
  EXPECT_EQ(r_->FieldSize(F("test.ext_r_i32")), 2);
  EXPECT_EQ(r_->FieldSize(F("test.ext_r_child")), 2);
  EXPECT_EQ(r_->GetRepeatedInt32(F("test.ext_r_i32"), 1), 21);
  EXPECT_EQ(r_->GetRepeatedInt64(F("test.ext_r_i64"), 1), 22);
  EXPECT_EQ(r_->GetRepeatedUInt32(F("test.ext_r_u32"), 1), 23u);
  EXPECT_EQ(r_->GetRepeatedUInt64(F("test.ext_r_u64"), 1), 24u);
  EXPECT_EQ(r_->GetRepeatedFloat(F("test.ext_r_f"), 1), 25);
  EXPECT_EQ(r_->GetRepeatedDouble(F("test.ext_r_d"), 1), 26);
  EXPECT_FALSE(r_->GetRepeatedBool(F("test.ext_r_b"), 1));
  EXPECT_EQ(r_->GetRepeatedEnum(F("test.ext_r_color"), 1), Color("GREEN"));
  EXPECT_EQ(r_->GetRepeatedString(F("test.ext_r_s"), 1), "c");
  std::string scratch;
  EXPECT_EQ(&r_->GetRepeatedStringReference(F("test.ext_r_s"), 1, &scratch),
            &set->GetRepeatedString(208, 1));
  EXPECT_EQ(&r_->GetRepeatedMessage(F("test.ext_r_child"), 0), element);
  EXPECT_EQ(r_->MutableRepeatedMessage(F("test.ext_r_child"), 1),
            set->MutableRepeatedMessage(209, 1));

  // Number 200 is now empty, so the final listing starts at 201. The other nine extensions keep
  // their elements.
  r_->ClearField(F("test.ext_r_i32"));
  EXPECT_EQ(set->ExtensionSize(200), 0);
  // The type's own repeated fields were never touched.
  EXPECT_THAT(ListedNumbers(),
              ElementsAre(201, 202, 203, 204, 205, 206, 207, 208, 209));
}

// Lookup succeeds for registered extensions even though none of them is set on this message, so it
// depends on what is known for the type and not on the stored values.
TEST_F(GeneratedMessageReflectionTest, KnownExtensionsComeFromTheSet) {
  EXPECT_EQ(r_->FindKnownExtensionByName("test.ext_s"), F("test.ext_s"));
  EXPECT_EQ(r_->FindKnownExtensionByNumber(209), F("test.ext_r_child"));
  // An unregistered number yields null. So does the full name of an ordinary field on the next
  // line, since that field exists but is not an extension.
  EXPECT_EQ(r_->FindKnownExtensionByNumber(150), nullptr);
  EXPECT_EQ(r_->FindKnownExtensionByName("test.Kinds.i32"), nullptr);

  // The same name and number that exist for test.Kinds are unknown to the twin type, so the lookup
  // is bound to the extended type.
  TestMessage twin(&types_.twin_prototype());
  EXPECT_EQ(twin.GetReflection()->FindKnownExtensionByName("test.ext_s"),
            nullptr);
  EXPECT_EQ(twin.GetReflection()->FindKnownExtensionByNumber(100), nullptr);
}

// The generic interface and the concrete class both expose the unknown fields. All four accessors
// must give the same object, so that a change made through one is visible through the others.
TEST_F(GeneratedMessageReflectionTest, UnknownFieldsAreHeldInPlace) {
  // The downcast is valid because the message's reflection object really is of this class. It is
  // needed to reach the accessors that the base interface does not declare.
  GeneratedMessageReflection* reflection =
      static_cast<GeneratedMessageReflection*>(r_);
  UnknownFieldSet* unknown = reflection->mutable_unknown_fields();
  EXPECT_EQ(r_->MutableUnknownFields(), unknown);
  EXPECT_EQ(&r_->GetUnknownFields(), unknown);
  EXPECT_EQ(&reflection->unknown_fields(), unknown);
  EXPECT_TRUE(unknown->empty());
}

// Usage errors
// -----------------------------------------------------------------

struct Misuse {
  // The bare method name. It is appended to the common class prefix in the expected report and
  // also labels a failing row.
  const char* method;
  // Holds the wrong call without running it, so the table can be built in full before any row ends
  // a process.
  std::function<void()> call;
  std::string field;    // full name in the report
  std::string problem;  // the text after "Problem     : "
};

// Each row makes one wrong call and expects the process to end with a report that names the
// method, the message type, the field and the problem. The helpers below hold the problem texts
// that several rows share.
TEST_F(GeneratedMessageReflectionTest, MisuseEndsWithAReportNamingTheMethod) {
  const std::string kMismatch = "Field does not match message type.";
  const std::string kRepeated =
      "Field is repeated; the method requires a singular field.";
  const std::string kSingular =
      "Field is singular; the method requires a repeated field.";
  // Builds the two-line type detail. For GetInt64 on an int32 field, the expected type is
  // CPPTYPE_INT64, from the method, and the field type is CPPTYPE_INT32, from the descriptor.
  auto type = [](const char* expected, const char* actual) {
    return std::string(
               "Field is not the right type for this message:\n"
               "    Expected  : ") +
           expected + "\n    Field type: " + actual;
  };
  // The expected line names an enum type, while the actual line names the value that was passed.
  const std::string kEnumMismatch =
      "Enum value did not match field type:\n"
      "    Expected  : test.Color\n"
      "    Actual    : test.DARK";
  // The lambdas capture these locals by reference, so the table must not be used after this test
  // returns.
  Message::Reflection* r = r_;
  const EnumValueDescriptor* red = Color("RED");
  const EnumValueDescriptor* dark = Dark();
  std::string scratch;
  std::vector<const FieldDescriptor*> unused;

  // The message is empty, so rows that pass index 0 to a repeated field also require the check to
  // fire before any element is accessed. GetInt64 on the twin's r_i32 is wrong in type membership,
  // label and C++ type, and only the first of these is reported. Likewise, SetEnum on r_color with
  // DARK reports the repeated label, not the enum mismatch.
  const Misuse kMisuses[] = {
      {"HasField", [&] { r->HasField(F("r_i32")); }, "test.Kinds.r_i32",
       kRepeated},
      {"FieldSize", [&] { r->FieldSize(F("i32")); }, "test.Kinds.i32",
       kSingular},
      {"ClearField", [&] { r->ClearField(Twin("i32")); }, "test.Twin.i32",
       kMismatch},
      {"GetInt32", [&] { r->GetInt32(F("r_i32")); }, "test.Kinds.r_i32",
       kRepeated},
      {"GetInt64", [&] { r->GetInt64(F("i32")); }, "test.Kinds.i32",
       type("CPPTYPE_INT64", "CPPTYPE_INT32")},
      {"GetUInt32", [&] { r->GetUInt32(Twin("u32")); }, "test.Twin.u32",
       kMismatch},
      {"GetUInt64", [&] { r->GetUInt64(F("i64")); }, "test.Kinds.i64",
       type("CPPTYPE_UINT64", "CPPTYPE_INT64")},
      {"GetFloat", [&] { r->GetFloat(F("r_f")); }, "test.Kinds.r_f", kRepeated},
      {"GetDouble", [&] { r->GetDouble(F("f")); }, "test.Kinds.f",
       type("CPPTYPE_DOUBLE", "CPPTYPE_FLOAT")},
      {"GetBool", [&] { r->GetBool(Twin("b")); }, "test.Twin.b", kMismatch},
      {"GetString", [&] { r->GetString(F("i32")); }, "test.Kinds.i32",
       type("CPPTYPE_STRING", "CPPTYPE_INT32")},
      {"GetStringReference",
       [&] { r->GetStringReference(F("child"), &scratch); }, "test.Kinds.child",
       type("CPPTYPE_STRING", "CPPTYPE_MESSAGE")},
      {"GetEnum", [&] { r->GetEnum(F("r_color")); }, "test.Kinds.r_color",
       kRepeated},
      {"GetMessage", [&] { r->GetMessage(F("s")); }, "test.Kinds.s",
       type("CPPTYPE_MESSAGE", "CPPTYPE_STRING")},
      {"SetInt32", [&] { r->SetInt32(F("u32"), 1); }, "test.Kinds.u32",
       type("CPPTYPE_INT32", "CPPTYPE_UINT32")},
      {"SetInt64", [&] { r->SetInt64(F("r_i64"), 1); }, "test.Kinds.r_i64",
       kRepeated},
      {"SetUInt32", [&] { r->SetUInt32(Twin("u32"), 1); }, "test.Twin.u32",
       kMismatch},
      {"SetUInt64", [&] { r->SetUInt64(F("u32"), 1); }, "test.Kinds.u32",
       type("CPPTYPE_UINT64", "CPPTYPE_UINT32")},
      {"SetFloat", [&] { r->SetFloat(F("d"), 1); }, "test.Kinds.d",
       type("CPPTYPE_FLOAT", "CPPTYPE_DOUBLE")},
      {"SetDouble", [&] { r->SetDouble(F("r_d"), 1); }, "test.Kinds.r_d",
       kRepeated},
      {"SetBool", [&] { r->SetBool(F("color"), true); }, "test.Kinds.color",
       type("CPPTYPE_BOOL", "CPPTYPE_ENUM")},
      {"SetString", [&] { r->SetString(F("r_s"), ""); }, "test.Kinds.r_s",
       kRepeated},
      {"SetEnum", [&] { r->SetEnum(F("i32"), red); }, "test.Kinds.i32",
       type("CPPTYPE_ENUM", "CPPTYPE_INT32")},
      {"SetEnum", [&] { r->SetEnum(F("color"), dark); }, "test.Kinds.color",
       kEnumMismatch},
      {"MutableMessage", [&] { r->MutableMessage(F("r_child")); },
       "test.Kinds.r_child", kRepeated},
      {"GetRepeatedInt32", [&] { r->GetRepeatedInt32(F("i32"), 0); },
       "test.Kinds.i32", kSingular},
      {"GetRepeatedInt64", [&] { r->GetRepeatedInt64(F("r_i32"), 0); },
       "test.Kinds.r_i32", type("CPPTYPE_INT64", "CPPTYPE_INT32")},
      {"GetRepeatedUInt32", [&] { r->GetRepeatedUInt32(Twin("r_u32"), 0); },
       "test.Twin.r_u32", kMismatch},
      {"GetRepeatedUInt64", [&] { r->GetRepeatedUInt64(F("u64"), 0); },
       "test.Kinds.u64", kSingular},
      {"GetRepeatedFloat", [&] { r->GetRepeatedFloat(F("r_d"), 0); },
       "test.Kinds.r_d", type("CPPTYPE_FLOAT", "CPPTYPE_DOUBLE")},
      {"GetRepeatedDouble", [&] { r->GetRepeatedDouble(F("d"), 0); },
       "test.Kinds.d", kSingular},
      {"GetRepeatedBool", [&] { r->GetRepeatedBool(F("r_i32"), 0); },
       "test.Kinds.r_i32", type("CPPTYPE_BOOL", "CPPTYPE_INT32")},
      {"GetRepeatedString", [&] { r->GetRepeatedString(F("s"), 0); },
       "test.Kinds.s", kSingular},
      {"GetRepeatedStringReference",
       [&] { r->GetRepeatedStringReference(F("r_i32"), 0, &scratch); },
       "test.Kinds.r_i32", type("CPPTYPE_STRING", "CPPTYPE_INT32")},
      {"GetRepeatedEnum", [&] { r->GetRepeatedEnum(F("r_i32"), 0); },
       "test.Kinds.r_i32", type("CPPTYPE_ENUM", "CPPTYPE_INT32")},
      {"GetRepeatedMessage", [&] { r->GetRepeatedMessage(F("child"), 0); },
       "test.Kinds.child", kSingular},
      {"SetRepeatedInt32", [&] { r->SetRepeatedInt32(F("r_i64"), 0, 1); },
       "test.Kinds.r_i64", type("CPPTYPE_INT32", "CPPTYPE_INT64")},
      {"SetRepeatedInt64", [&] { r->SetRepeatedInt64(F("i64"), 0, 1); },
       "test.Kinds.i64", kSingular},
      {"SetRepeatedUInt32", [&] { r->SetRepeatedUInt32(F("r_u64"), 0, 1); },
       "test.Kinds.r_u64", type("CPPTYPE_UINT32", "CPPTYPE_UINT64")},
      {"SetRepeatedUInt64", [&] { r->SetRepeatedUInt64(Twin("r_u64"), 0, 1); },
       "test.Twin.r_u64", kMismatch},
      {"SetRepeatedFloat", [&] { r->SetRepeatedFloat(F("f"), 0, 1); },
       "test.Kinds.f", kSingular},
      {"SetRepeatedDouble", [&] { r->SetRepeatedDouble(F("r_f"), 0, 1); },
       "test.Kinds.r_f", type("CPPTYPE_DOUBLE", "CPPTYPE_FLOAT")},
      {"SetRepeatedBool", [&] { r->SetRepeatedBool(F("b"), 0, true); },
       "test.Kinds.b", kSingular},
      {"SetRepeatedString", [&] { r->SetRepeatedString(F("r_child"), 0, ""); },
       "test.Kinds.r_child", type("CPPTYPE_STRING", "CPPTYPE_MESSAGE")},
      {"SetRepeatedEnum", [&] { r->SetRepeatedEnum(F("color"), 0, red); },
       "test.Kinds.color", kSingular},
      {"SetRepeatedEnum", [&] { r->SetRepeatedEnum(F("r_color"), 0, dark); },
       "test.Kinds.r_color", kEnumMismatch},
      {"MutableRepeatedMessage",
       [&] { r->MutableRepeatedMessage(F("r_s"), 0); }, "test.Kinds.r_s",
       type("CPPTYPE_MESSAGE", "CPPTYPE_STRING")},
      {"AddInt32", [&] { r->AddInt32(F("i32"), 1); }, "test.Kinds.i32",
       kSingular},
      {"AddInt64", [&] { r->AddInt64(F("r_u64"), 1); }, "test.Kinds.r_u64",
       type("CPPTYPE_INT64", "CPPTYPE_UINT64")},
      {"AddUInt32", [&] { r->AddUInt32(F("r_i32"), 1); }, "test.Kinds.r_i32",
       type("CPPTYPE_UINT32", "CPPTYPE_INT32")},
      {"AddUInt64", [&] { r->AddUInt64(F("u64"), 1); }, "test.Kinds.u64",
       kSingular},
      {"AddFloat", [&] { r->AddFloat(Twin("r_f"), 1); }, "test.Twin.r_f",
       kMismatch},
      {"AddDouble", [&] { r->AddDouble(F("r_i32"), 1); }, "test.Kinds.r_i32",
       type("CPPTYPE_DOUBLE", "CPPTYPE_INT32")},
      {"AddBool", [&] { r->AddBool(F("b"), true); }, "test.Kinds.b", kSingular},
      {"AddString", [&] { r->AddString(F("s"), ""); }, "test.Kinds.s",
       kSingular},
      {"AddEnum", [&] { r->AddEnum(F("r_i32"), red); }, "test.Kinds.r_i32",
       type("CPPTYPE_ENUM", "CPPTYPE_INT32")},
      {"AddEnum", [&] { r->AddEnum(F("r_color"), dark); }, "test.Kinds.r_color",
       kEnumMismatch},
      {"AddMessage", [&] { r->AddMessage(F("child")); }, "test.Kinds.child",
       kSingular},
      // The checks run in order: type membership, then label, then C++ type;
      // extensions are checked like the type's own fields.
      {"GetInt64", [&] { r->GetInt64(Twin("r_i32")); }, "test.Twin.r_i32",
       kMismatch},
      {"GetInt64", [&] { r->GetInt64(F("r_i32")); }, "test.Kinds.r_i32",
       kRepeated},
      {"SetEnum", [&] { r->SetEnum(F("r_color"), dark); }, "test.Kinds.r_color",
       kRepeated},
      {"GetInt64", [&] { r->GetInt64(F("test.ext_i32")); }, "test.ext_i32",
       type("CPPTYPE_INT64", "CPPTYPE_INT32")},
      {"FieldSize", [&] { r->FieldSize(F("test.ext_i32")); }, "test.ext_i32",
       kSingular},
  };
  // Every row runs even if an earlier one fails, because the expectation below is not fatal to the
  // test.
  for (const Misuse& misuse : kMisuses) {
    // Adds the method name to failure output, since all rows share the same assertion line.
    SCOPED_TRACE(misuse.method);
    // Message type is test.Kinds in every row, even those that pass a field of test.Twin, because
    // it describes the message being accessed. The Field line carries the foreign name instead.
    const std::string report =
        std::string(
            "Kelvane reflection usage error:\n"
            "  Method      : zentara::kelvane::Message::Reflection::") +
        misuse.method +
        "\n  Message type: test.Kinds\n  Field       : " + misuse.field +
        "\n  Problem     : " + misuse.problem;
    // The call runs in a child process, so its exit does not stop the loop and no row changes the
    // message seen by the next. The report is used as a regular expression searched for in the
    // child's error output, so other text may surround it.
    EXPECT_DEATH(misuse.call(), report);
  }
}

}  // namespace
}  // namespace internal
}  // namespace kelvane
}  // namespace zentara
