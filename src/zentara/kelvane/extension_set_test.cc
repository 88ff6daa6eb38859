/*
 * Exercises an ExtensionSet through its own accessors, through the type traits layered over them,
 * and at its fatal checks. SetUp describes a schema, builds it in `pool_`, and makes `set_` over
 * the host type, that pool and `factory_`; the factory hands out FakeMessage prototypes, which is
 * why the tests can downcast the messages they get back. Extension numbers link tests to schema:
 * row i of the kinds table is singular at 100 + i and repeated at 200 + i. Many checks compare
 * addresses as well as values, because whether an object is kept, shared or replaced is part of
 * what is tested.
 */
#include "zentara/kelvane/extension_set.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"

namespace zentara {
namespace kelvane {
namespace internal {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

typedef FieldDescriptorDrune FD;

// A message that the set only creates, clears, merges, checks and destroys.
// Merging appends the payload, so a merge is told apart from a copy; the
// `initialized` flag stands for the message's required fields.
class FakeMessage : public Message {
 public:
  explicit FakeMessage(const Descriptor* type) : type_(type) {}

  // The new message shares the descriptor but not the contents: its payload is empty and its flag
  // is true, whatever the state of the message it was called on.
  Message* New() const override { return new FakeMessage(type_); }
  void Clear() override {
    payload.clear();
    // Clearing also makes the message count as initialized. A test that needs a cleared but
    // uninitialized message must therefore set the flag to false after the clear.
    initialized = true;
  }
  // The downcast is unchecked, so `from` must be a FakeMessage. Only the payload is merged: "old+"
  // merged with "sub" gives "old+sub", while `initialized` keeps the target's value.
  void MergeFrom(const Message& from) override {
    payload += static_cast<const FakeMessage&>(from).payload;
  }
  bool IsInitialized() const override { return initialized; }
  // The size is a constant and SetCachedSize drops its argument, so this class does not suit a
  // test that sizes or serializes messages.
  int GetCachedSize() const override { return 0; }
  const Descriptor* GetDescriptor() const override { return type_; }
  // Both overloads return null, so a FakeMessage works only on paths that call the virtual methods
  // directly; code going through reflection would have nothing to call.
  Reflection* GetReflection() override { return nullptr; }
  const Reflection* GetReflection() const override { return nullptr; }

  std::string payload;
  bool initialized = true;

 private:
  void SetCachedSize(int) const override {}

  const Descriptor* type_;
};

// Makes one prototype per descriptor on first request and owns it from then on. The address for a
// type stays the same for the factory's lifetime, which lets tests recognize a prototype by
// comparing pointers.
class FakeFactory : public MessageFactory {
 public:
  const Message* GetPrototype(const Descriptor* type) override {
    // Indexing inserts a null pointer for a type not seen before, and the reference lets the next
    // line fill that same slot. A null `type` is a key like any other and yields a message without
    // a descriptor.
    std::unique_ptr<FakeMessage>& prototype = prototypes_[type];
    if (prototype == nullptr) prototype.reset(new FakeMessage(type));
    return prototype.get();
  }

 private:
  std::map<const Descriptor*, std::unique_ptr<FakeMessage>> prototypes_;
};

// Fills in what every extension here needs and returns the same pointer, so a caller can go on to
// set the type name or default that only some kinds have.
FieldDescriptorDrune* AddExtension(FieldDescriptorDrune* extension,
                                   const std::string& name, int number,
                                   FD::Label label, FD::Type type,
                                   const std::string& extendee) {
  extension->set_name(name);
  extension->set_number(number);
  extension->set_label(label);
  extension->set_type(type);
  extension->set_extendee(extendee);
  return extension;
}

// Extensions of test.Host of every C++ type: singular ones numbered from
// 100, with declared defaults where a type allows one, and repeated ones
// from 200. test.Set is a message set, whose items test.Carried declares.
class ExtensionSetTest : public ::testing::Test {
 protected:
  // The order matters: the schema must be complete before BuildFile, the descriptors can be looked
  // up only after it, and the set needs the host's descriptor.
  void SetUp() override {
    FileDescriptorDrune file;
    file.set_name("extension_set_test.drune");
    file.set_package("test");

    EnumDescriptorDrune* color = file.add_enum_type();
    color->set_name("Color");
    const char* const kColors[] = {"RED", "GREEN", "BLUE"};
    for (int i = 0; i < 3; ++i) {
      EnumValueDescriptorDrune* value = color->add_value();
      value->set_name(kColors[i]);
      // Values count from 1, so GREEN has index 1 but number 2. A default read as an index instead
      // of a number would show up as 1.
      value->set_number(i + 1);
    }

    file.add_message_type()->set_name("Item");
    DescriptorDrune* host = file.add_message_type();
    host->set_name("Host");
    DescriptorDrune_ExtensionRange* range = host->add_extension_range();
    range->set_start(100);
    // The end is exclusive, so 999 is the last number in range. The death tests use 150 and 999,
    // which lie inside the range but have no declaration.
    range->set_end(1000);

    DescriptorDrune* set = file.add_message_type();
    set->set_name("Set");
    // Host has no such option. The lookup test depends on the difference: a type name finds the
    // extension in a set over this type, but not in one over Host.
    set->mutable_options()->set_message_set_wire_format(true);
    // The variable is reused and from here on means the range of Set, not that of Host.
    range = set->add_extension_range();
    range->set_start(4);
    range->set_end(FieldDescriptor::kMaxNumber + 1);

    DescriptorDrune* carried = file.add_message_type();
    carried->set_name("Carried");
    // Declared inside Carried and typed as Carried, so its full name is test.Carried.carried_ext
    // and its value is the enclosing type itself. The leading dots mark names as fully qualified.
    AddExtension(carried->add_extension(), "carried_ext", 50,
                 FD::LABEL_OPTIONAL, FD::TYPE_MESSAGE, ".test.Set")
        ->set_type_name(".test.Carried");

    // A null `type_name` or `default_value` means that the property is left unset in the schema.
    struct Kind {
      const char* name;
      FD::Type type;
      const char* type_name;
      const char* default_value;
    };
    // The position of a row fixes its numbers, and the tests spell those numbers out. For example,
    // "color" is row 7 and so becomes 107 and 207, and "item" is row 10 and becomes 110 and 210.
    // Inserting a row anywhere but at the end renumbers the ones after it.
    const Kind kKinds[] = {
        {"i32", FD::TYPE_INT32, nullptr, "41"},
        {"i64", FD::TYPE_INT64, nullptr, "-5"},
        {"u32", FD::TYPE_UINT32, nullptr, "7"},
        {"u64", FD::TYPE_UINT64, nullptr, "8"},
        {"f", FD::TYPE_FLOAT, nullptr, "1.5"},
        {"d", FD::TYPE_DOUBLE, nullptr, "2.5"},
        {"b", FD::TYPE_BOOL, nullptr, "true"},
        {"color", FD::TYPE_ENUM, ".test.Color", "GREEN"},
        {"s", FD::TYPE_STRING, nullptr, "dflt"},
        {"plain", FD::TYPE_STRING, nullptr, nullptr},
        {"item", FD::TYPE_MESSAGE, ".test.Item", nullptr},
    };
    // The bound must equal the number of rows: a larger one reads past the table, and a smaller
    // one leaves kinds undeclared.
    for (int i = 0; i < 11; ++i) {
      const Kind& kind = kKinds[i];
      FieldDescriptorDrune* single =
          AddExtension(file.add_extension(), kind.name, 100 + i,
                       FD::LABEL_OPTIONAL, kind.type, ".test.Host");
      // Both extensions are declared in the package's scope, so the "r" prefix keeps the names
      // apart: "color" is 107 and "rcolor" is 207.
      FieldDescriptorDrune* repeated =
          AddExtension(file.add_extension(), std::string("r") + kind.name,
                       200 + i, FD::LABEL_REPEATED, kind.type, ".test.Host");
      if (kind.type_name != nullptr) {
        single->set_type_name(kind.type_name);
        repeated->set_type_name(kind.type_name);
      }
      // Only the singular extension takes the default; a repeated field has none, and its absent
      // state is simply zero elements.
      if (kind.default_value != nullptr) {
        single->set_default_value(kind.default_value);
      }
    }

    // A fatal failure in SetUp makes the test framework skip the test body, so the tests can use
    // `set_` without checking it for null.
    ASSERT_NE(pool_.BuildFile(file), nullptr);
    host_ = pool_.FindMessageTypeByName("test.Host");
    message_set_ = pool_.FindMessageTypeByName("test.Set");
    ASSERT_NE(host_, nullptr);
    set_.reset(new ExtensionSet(host_, &pool_, &factory_));
  }

  // Asks the same factory that `set_` uses, so the returned address is the one the set would hand
  // out for the type. The request creates the prototype if needed, so it does not matter which
  // side asks first.
  const FakeMessage& Prototype(const std::string& type_name) {
    return static_cast<const FakeMessage&>(
        *factory_.GetPrototype(pool_.FindMessageTypeByName(type_name)));
  }

  // Keeps the order in which AppendToList delivered the fields and does not sort, so an
  // ElementsAre check on the result tests the order as well as the contents.
  std::vector<int> ListedNumbers(const ExtensionSet& set) {
    std::vector<const FieldDescriptor*> fields;
    set.AppendToList(&fields);
    std::vector<int> numbers;
    for (size_t i = 0; i < fields.size(); ++i) {
      numbers.push_back(fields[i]->number());
    }
    return numbers;
  }

  // One value of every singular kind, different from each default.
  void SetAllSingular(ExtensionSet* set) {
    set->SetInt32(100, -3);
    // Needs more than 32 bits: cut to its low 32 bits, this value would be 0, so an accessor that
    // narrows it cannot pass.
    set->SetInt64(101, int64{1} << 40);
    set->SetUInt32(102, 0xFFFFFFFFu);
    set->SetUInt64(103, ~uint64{0});
    set->SetFloat(104, -0.25f);
    // Far above the largest float, so a detour through float could not give it back.
    set->SetDouble(105, 1e300);
    // False is also a bool's zero value, so the set must record presence separately from the value
    // for Has(106) to be true.
    set->SetBool(106, false);
    set->SetEnum(107, 3);
    set->SetString(108, "value");
    set->SetString(109, "other");
    static_cast<FakeMessage*>(set->MutableMessage(110))->payload = "sub";
  }

  // Serves for numbers never set and for cleared ones alike, since both must read the same. It
  // compares the message's payload and not its address, because the two cases return different
  // objects.
  void ExpectAllDefaults(const ExtensionSet& set) {
    EXPECT_EQ(set.GetInt32(100), 41);
    EXPECT_EQ(set.GetInt64(101), -5);
    EXPECT_EQ(set.GetUInt32(102), 7u);
    EXPECT_EQ(set.GetUInt64(103), 8u);
    EXPECT_EQ(set.GetFloat(104), 1.5f);
    EXPECT_EQ(set.GetDouble(105), 2.5);
    EXPECT_TRUE(set.GetBool(106));
    // The schema names the default "GREEN"; the untyped accessor returns that value's number, 2.
    EXPECT_EQ(set.GetEnum(107), 2);
    EXPECT_EQ(set.GetString(108), "dflt");
    EXPECT_EQ(set.GetString(109), "");
    EXPECT_EQ(static_cast<const FakeMessage&>(set.GetMessage(110)).payload, "");
  }

  // Members are destroyed in reverse order, so `set_` goes first, then the factory with its
  // prototypes, and the pool last. The set and the messages hold pointers into the pool and must
  // not outlive it, so keep this order.
  DescriptorPool pool_;
  FakeFactory factory_;
  const Descriptor* host_ = nullptr;
  const Descriptor* message_set_ = nullptr;
  std::unique_ptr<ExtensionSet> set_;
};

TEST_F(ExtensionSetTest, NumbersNeverSetReadDefaultsWithoutRecords) {
  ExpectAllDefaults(*set_);
  // Without a record a message reads as the prototype itself.
  EXPECT_EQ(&set_->GetMessage(110), &Prototype("test.Item"));
  for (int number = 100; number <= 110; ++number) {
    EXPECT_FALSE(set_->Has(number)) << number;
  }
  EXPECT_EQ(set_->ExtensionSize(200), 0);
  // Comes after the getters on purpose: if reading a default had marked a number as present, it
  // would be listed here.
  EXPECT_THAT(ListedNumbers(*set_), IsEmpty());
}

TEST_F(ExtensionSetTest, SingularValuesReadBackAndAreListedInNumberOrder) {
  SetAllSingular(set_.get());
  EXPECT_EQ(set_->GetInt32(100), -3);
  EXPECT_EQ(set_->GetInt64(101), int64{1} << 40);
  EXPECT_EQ(set_->GetUInt32(102), 0xFFFFFFFFu);
  EXPECT_EQ(set_->GetUInt64(103), ~uint64{0});
  EXPECT_EQ(set_->GetFloat(104), -0.25f);
  EXPECT_EQ(set_->GetDouble(105), 1e300);
  EXPECT_FALSE(set_->GetBool(106));
  EXPECT_EQ(set_->GetEnum(107), 3);
  EXPECT_EQ(set_->GetString(108), "value");
  EXPECT_EQ(set_->GetString(109), "other");
  const Message& item = set_->GetMessage(110);
  // A message that was set must live in an object of its own; writing to the prototype would
  // change what other unset readers see.
  EXPECT_NE(&item, &Prototype("test.Item"));
  EXPECT_EQ(item.GetDescriptor(), pool_.FindMessageTypeByName("test.Item"));
  EXPECT_EQ(static_cast<const FakeMessage&>(item).payload, "sub");
  EXPECT_EQ(set_->MutableMessage(110), &item);

  for (int number = 100; number <= 110; ++number) {
    EXPECT_TRUE(set_->Has(number)) << number;
  }
  EXPECT_THAT(ListedNumbers(*set_), ElementsAre(100, 101, 102, 103, 104, 105,
                                                106, 107, 108, 109, 110));
}

TEST_F(ExtensionSetTest, ANewStringStartsEmptyNotAtItsDefault) {
  // The declared default "dflt" is not copied into a string created by this call, and the call
  // alone makes the number present, even if nothing is written.
  EXPECT_EQ(*set_->MutableString(108), "");
  EXPECT_TRUE(set_->Has(108));
}

TEST_F(ExtensionSetTest, ClearedSingularRecordsHoldDefaultsAndRefill) {
  SetAllSingular(set_.get());
  // These pointers are taken before the clear and used after it, so the test fails if clearing
  // frees or replaces the objects.
  std::string* string_object = set_->MutableString(108);
  std::string* plain_object = set_->MutableString(109);
  Message* item_object = set_->MutableMessage(110);

  set_->Clear();
  ExpectAllDefaults(*set_);
  for (int number = 100; number <= 110; ++number) {
    EXPECT_FALSE(set_->Has(number)) << number;
  }
  EXPECT_THAT(ListedNumbers(*set_), IsEmpty());
  // A cleared record's message is its own emptied object, not the prototype.
  EXPECT_EQ(&set_->GetMessage(110), item_object);

  // The objects survive: the string comes back holding its default.
  EXPECT_EQ(set_->MutableString(108), string_object);
  // Contrast this with a string created for the first time, which starts empty: after a clear, a
  // caller that appends without assigning first would extend "dflt".
  EXPECT_EQ(*string_object, "dflt");
  EXPECT_EQ(set_->MutableString(109), plain_object);
  EXPECT_EQ(*plain_object, "");
  EXPECT_EQ(set_->MutableMessage(110), item_object);
  // Only the three numbers asked for again are present; the other eight stay cleared.
  EXPECT_THAT(ListedNumbers(*set_), ElementsAre(108, 109, 110));
}

TEST_F(ExtensionSetTest, ClearExtensionTouchesOnlyItsNumber) {
  set_->SetInt32(100, 7);
  set_->SetInt64(101, 8);
  set_->ClearExtension(100);
  set_->ClearExtension(105);  // no record: nothing happens
  EXPECT_FALSE(set_->Has(100));
  EXPECT_EQ(set_->GetInt32(100), 41);
  EXPECT_THAT(ListedNumbers(*set_), ElementsAre(101));

  // A second clear of a cleared record keeps it cleared at the default.
  set_->ClearExtension(100);
  EXPECT_EQ(set_->GetInt32(100), 41);

  // Setting a cleared number makes it present again, and it returns to its place before 101 in the
  // listing.
  set_->SetInt32(100, 9);
  EXPECT_TRUE(set_->Has(100));
  EXPECT_EQ(set_->GetInt32(100), 9);
  EXPECT_THAT(ListedNumbers(*set_), ElementsAre(100, 101));
}

TEST_F(ExtensionSetTest, RepeatedValuesOfEveryKind) {
  set_->AddInt32(200, -1);
  EXPECT_EQ(set_->ExtensionSize(200), 1);
  set_->AddInt32(200, 5);
  // Replaces by index without changing the count: [-1, 5] becomes [4, 5].
  set_->SetRepeatedInt32(200, 0, 4);
  set_->AddInt64(201, -(int64{1} << 50));
  // Each 64-bit value here has a magnitude beyond 32 bits, and 3000000000 is above the largest
  // int32, 2147483647, so a wrong width or sign alters the value read back.
  set_->AddUInt32(202, 3000000000u);
  set_->AddUInt64(203, uint64{1} << 63);
  set_->AddFloat(204, 0.5f);
  set_->SetRepeatedFloat(204, 0, 0.75f);
  set_->AddDouble(205, -2.0);
  set_->AddBool(206, true);
  set_->AddBool(206, false);
  set_->SetRepeatedBool(206, 1, true);
  set_->AddEnum(207, 1);
  set_->SetRepeatedEnum(207, 0, 3);
  set_->AddString(208, "a");
  *set_->AddString(208) = "b";
  // The two strings were "a" and "b". Replacing index 0 and appending to index 1 gives "c" and
  // "b!", which shows that each call reached its own element.
  set_->SetRepeatedString(208, 0, "c");
  set_->MutableRepeatedString(208, 1)->append("!");
  static_cast<FakeMessage*>(set_->AddMessage(210))->payload = "m0";
  static_cast<FakeMessage*>(set_->MutableRepeatedMessage(210, 0))->payload +=
      "+";

  EXPECT_EQ(set_->ExtensionSize(200), 2);
  EXPECT_EQ(set_->GetRepeatedInt32(200, 0), 4);
  EXPECT_EQ(set_->GetRepeatedInt32(200, 1), 5);
  EXPECT_EQ(set_->GetRepeatedInt64(201, 0), -(int64{1} << 50));
  EXPECT_EQ(set_->GetRepeatedUInt32(202, 0), 3000000000u);
  EXPECT_EQ(set_->GetRepeatedUInt64(203, 0), uint64{1} << 63);
  EXPECT_EQ(set_->GetRepeatedFloat(204, 0), 0.75f);
  EXPECT_EQ(set_->GetRepeatedDouble(205, 0), -2.0);
  EXPECT_TRUE(set_->GetRepeatedBool(206, 1));
  EXPECT_EQ(set_->GetRepeatedEnum(207, 0), 3);
  EXPECT_EQ(set_->ExtensionSize(208), 2);
  EXPECT_EQ(set_->GetRepeatedString(208, 0), "c");
  EXPECT_EQ(set_->GetRepeatedString(208, 1), "b!");
  const Message& element = set_->GetRepeatedMessage(210, 0);
  EXPECT_EQ(element.GetDescriptor(), pool_.FindMessageTypeByName("test.Item"));
  EXPECT_EQ(static_cast<const FakeMessage&>(element).payload, "m0+");

  // 209 is missing from the list because nothing was added to it; the other repeated kinds each
  // have at least one element.
  EXPECT_THAT(ListedNumbers(*set_),
              ElementsAre(200, 201, 202, 203, 204, 205, 206, 207, 208, 210));
}

TEST_F(ExtensionSetTest, ClearingARepeatedRecordEmptiesItAndKeepsItsObjects) {
  set_->AddInt32(200, 1);
  set_->AddString(208, "s");
  Message* element = set_->AddMessage(210);
  static_cast<FakeMessage*>(element)->payload = "x";

  set_->ClearExtension(208);
  EXPECT_EQ(set_->ExtensionSize(208), 0);
  EXPECT_THAT(ListedNumbers(*set_), ElementsAre(200, 210));

  // Number 208 is already cleared at this point, so this call meets a cleared record next to two
  // live ones.
  set_->Clear();
  EXPECT_EQ(set_->ExtensionSize(200), 0);
  EXPECT_EQ(set_->ExtensionSize(210), 0);
  EXPECT_THAT(ListedNumbers(*set_), IsEmpty());

  // The emptied message comes back for the next element.
  EXPECT_EQ(set_->AddMessage(210), element);
  // Reuse must not leak the old contents: the element held "x" before the clear and is empty when
  // handed out again.
  EXPECT_EQ(static_cast<FakeMessage*>(element)->payload, "");
  EXPECT_EQ(*set_->AddString(208), "");
}

// Argument order differs between the calls: writers take the set last, after the index and value,
// while the repeated Get takes the set before the index.
TEST_F(ExtensionSetTest, StringTraitsReachTheSet) {
  StringTypeTraits::Set(108, "one", set_.get());
  StringTypeTraits::Mutable(108, set_.get())->append("+");
  EXPECT_EQ(StringTypeTraits::Get(108, *set_), "one+");
  EXPECT_EQ(StringTypeTraits::Get(109, *set_), "");

  RepeatedStringTypeTraits::Add(208, "a", set_.get());
  // Add has two forms: one takes the value, and this one returns the new string for the caller to
  // fill.
  RepeatedStringTypeTraits::Add(208, set_.get())->assign("b");
  RepeatedStringTypeTraits::Set(208, 0, "c", set_.get());
  RepeatedStringTypeTraits::Mutable(208, 1, set_.get())->append("!");
  EXPECT_EQ(RepeatedStringTypeTraits::Get(208, *set_, 0), "c");
  EXPECT_EQ(RepeatedStringTypeTraits::Get(208, *set_, 1), "b!");
  EXPECT_EQ(set_->ExtensionSize(208), 2);
}

// Reads and writes extension `number` (and the repeated one 100 above it)
// through the traits of `Type`, and checks each value against the set's own
// accessors of that type, so a trait bound to the wrong accessor shows.
template <typename Type>
void ExpectPrimitiveTraitsReach(ExtensionSet* set, int number,
                                Type declared_default, Type value,
                                Type (ExtensionSet::*get)(int) const,
                                Type (ExtensionSet::*get_repeated)(int, int)
                                    const) {
  typedef PrimitiveTypeTraits<Type> Singular;
  typedef RepeatedPrimitiveTypeTraits<Type> Repeated;
  static_assert(!Singular::kIsRepeated && Repeated::kIsRepeated, "labels");
  // Relies on `number` never having been set in this set, so that the first read gives the
  // default. `value` must differ from `declared_default`, or the later checks would prove nothing.
  EXPECT_EQ(Singular::Get(number, *set), declared_default) << number;
  Singular::Set(number, value, set);
  EXPECT_EQ((set->*get)(number), value) << number;
  EXPECT_EQ(Singular::Get(number, *set), value) << number;

  const int repeated = number + 100;
  // The default serves here just as a second value distinct from `value`. For int32 the elements
  // go from [41, 41] to [41, -3], so a Set that ignored its index would be caught.
  Repeated::Add(repeated, declared_default, set);
  Repeated::Add(repeated, declared_default, set);
  Repeated::Set(repeated, 1, value, set);
  EXPECT_EQ(set->ExtensionSize(repeated), 2) << repeated;
  EXPECT_EQ((set->*get_repeated)(repeated, 0), declared_default) << repeated;
  EXPECT_EQ((set->*get_repeated)(repeated, 1), value) << repeated;
  EXPECT_EQ(Repeated::Get(repeated, *set, 1), value) << repeated;
}

TEST_F(ExtensionSetTest, PrimitiveTraitsReachTheAccessorsOfTheirType) {
  // The type is spelled out because deduction would fail on mixed literals: in the int64 call, -5
  // is an int while the other value is an int64.
  ExpectPrimitiveTraitsReach<int32>(set_.get(), 100, 41, -3,
                                    &ExtensionSet::GetInt32,
                                    &ExtensionSet::GetRepeatedInt32);
  ExpectPrimitiveTraitsReach<int64>(set_.get(), 101, -5, int64{1} << 40,
                                    &ExtensionSet::GetInt64,
                                    &ExtensionSet::GetRepeatedInt64);
  ExpectPrimitiveTraitsReach<uint32>(set_.get(), 102, 7, 0xFFFFFFFFu,
                                     &ExtensionSet::GetUInt32,
                                     &ExtensionSet::GetRepeatedUInt32);
  ExpectPrimitiveTraitsReach<uint64>(set_.get(), 103, 8, ~uint64{0},
                                     &ExtensionSet::GetUInt64,
                                     &ExtensionSet::GetRepeatedUInt64);
  ExpectPrimitiveTraitsReach<float>(set_.get(), 104, 1.5f, -0.25f,
                                    &ExtensionSet::GetFloat,
                                    &ExtensionSet::GetRepeatedFloat);
  ExpectPrimitiveTraitsReach<double>(set_.get(), 105, 2.5, 1e300,
                                     &ExtensionSet::GetDouble,
                                     &ExtensionSet::GetRepeatedDouble);
  ExpectPrimitiveTraitsReach<bool>(set_.get(), 106, true, false,
                                   &ExtensionSet::GetBool,
                                   &ExtensionSet::GetRepeatedBool);
  // The calls above alternated 100, 200, 101, 201 and so on, so this sorted list shows that the
  // order follows the numbers and not the insertions.
  EXPECT_THAT(ListedNumbers(*set_),
              ElementsAre(100, 101, 102, 103, 104, 105, 106, 200, 201, 202, 203,
                          204, 205, 206));
}

// The generated enum type of test.Color.
enum TestColor { TEST_RED = 1, TEST_GREEN = 2, TEST_BLUE = 3 };

// Checks each direction against the set's integer accessors: what the traits write is read as a
// number, and a number written directly is read as the enum.
TEST_F(ExtensionSetTest, EnumTraitsStoreNumbersAndReadTheEnumType) {
  typedef EnumTypeTraits<TestColor> Singular;
  typedef RepeatedEnumTypeTraits<TestColor> Repeated;
  EXPECT_EQ(Singular::Get(107, *set_), TEST_GREEN);
  Singular::Set(107, TEST_BLUE, set_.get());
  EXPECT_EQ(set_->GetEnum(107), 3);
  set_->SetEnum(107, 1);
  EXPECT_EQ(Singular::Get(107, *set_), TEST_RED);

  Repeated::Add(207, TEST_RED, set_.get());
  Repeated::Add(207, TEST_RED, set_.get());
  // Changes index 0 of [1, 1], giving [3, 1]; the element after it must stay TEST_RED.
  Repeated::Set(207, 0, TEST_BLUE, set_.get());
  EXPECT_EQ(set_->GetRepeatedEnum(207, 0), 3);
  EXPECT_EQ(Repeated::Get(207, *set_, 0), TEST_BLUE);
  EXPECT_EQ(Repeated::Get(207, *set_, 1), TEST_RED);
}

TEST_F(ExtensionSetTest, MessageTraitsHandOutTheSetsOwnMessages) {
  typedef MessageTypeTraits<FakeMessage> Singular;
  typedef RepeatedMessageTypeTraits<FakeMessage> Repeated;
  // Unset, the prototype itself; then the record's object.
  EXPECT_EQ(&Singular::Get(110, *set_), &Prototype("test.Item"));
  // The traits return the concrete class, which holds here because the factory's prototypes are
  // FakeMessage objects and New makes more of the same.
  FakeMessage* item = Singular::Mutable(110, set_.get());
  item->payload = "sub";
  EXPECT_EQ(&set_->GetMessage(110), item);
  EXPECT_EQ(&Singular::Get(110, *set_), item);
  EXPECT_EQ(Singular::Mutable(110, set_.get()), item);

  FakeMessage* first = Repeated::Add(210, set_.get());
  FakeMessage* second = Repeated::Add(210, set_.get());
  EXPECT_NE(first, second);
  second->payload = "two";
  EXPECT_EQ(set_->MutableRepeatedMessage(210, 1), second);
  // `first` was obtained before the second Add and must still be the element at index 0, so
  // growing the list does not move messages already handed out.
  EXPECT_EQ(Repeated::Mutable(210, 0, set_.get()), first);
  EXPECT_EQ(Repeated::Get(210, *set_, 1).payload, "two");
  EXPECT_EQ(set_->ExtensionSize(210), 2);
}

TEST_F(ExtensionSetTest, MergeFromOverwritesSingularAndAppendsRepeated) {
  // Built over the same type, pool and factory as `set_`, so each number means the same thing on
  // both sides of the merge.
  ExtensionSet other(host_, &pool_, &factory_);
  SetAllSingular(&other);
  other.SetInt32(100, 0);     // zero is a value, not absence
  other.ClearExtension(101);  // cleared in other: must not overwrite
  other.AddInt32(200, 2);
  other.AddString(208, "y");
  static_cast<FakeMessage*>(other.AddMessage(210))->payload = "new";
  other.AddInt64(201, 7);
  other.ClearExtension(201);  // an empty repeated record adds nothing

  set_->SetInt64(101, 99);
  // The text differs from the source's "sub", so the result tells merging ("old+sub") from
  // replacing ("sub") and from merging in the wrong order.
  static_cast<FakeMessage*>(set_->MutableMessage(110))->payload = "old+";
  set_->AddInt32(200, 1);
  set_->AddString(208, "x");

  set_->MergeFrom(other);

  EXPECT_EQ(set_->GetInt32(100), 0);
  EXPECT_EQ(set_->GetInt64(101), 99);
  EXPECT_EQ(set_->GetUInt32(102), 0xFFFFFFFFu);
  EXPECT_EQ(set_->GetUInt64(103), ~uint64{0});
  EXPECT_EQ(set_->GetFloat(104), -0.25f);
  EXPECT_EQ(set_->GetDouble(105), 1e300);
  EXPECT_TRUE(set_->Has(106));
  EXPECT_FALSE(set_->GetBool(106));
  EXPECT_EQ(set_->GetEnum(107), 3);
  EXPECT_EQ(set_->GetString(108), "value");
  EXPECT_EQ(set_->GetString(109), "other");
  // Sub-messages merge rather than replace.
  EXPECT_EQ(static_cast<const FakeMessage&>(set_->GetMessage(110)).payload,
            "old+sub");

  EXPECT_EQ(set_->ExtensionSize(200), 2);
  EXPECT_EQ(set_->GetRepeatedInt32(200, 1), 2);
  EXPECT_EQ(set_->GetRepeatedString(208, 0), "x");
  EXPECT_EQ(set_->GetRepeatedString(208, 1), "y");
  EXPECT_EQ(set_->ExtensionSize(201), 0);
  ASSERT_EQ(set_->ExtensionSize(210), 1);
  const Message& element = set_->GetRepeatedMessage(210, 0);
  // The element must be a new object: a shared pointer would leave two sets owning one message.
  EXPECT_NE(&element, &other.GetRepeatedMessage(210, 0));
  EXPECT_EQ(static_cast<const FakeMessage&>(element).payload, "new");

  // The merged copies are independent of the source.
  other.SetString(108, "changed");
  other.SetRepeatedString(208, 0, "changed");
  EXPECT_EQ(set_->GetString(108), "value");
  EXPECT_EQ(set_->GetRepeatedString(208, 1), "y");
}

TEST_F(ExtensionSetTest, SwapExchangesRecordsAndWhatTheyOwn) {
  ExtensionSet other(host_, &pool_, &factory_);
  set_->SetInt32(100, 7);
  set_->AddString(208, "mine");
  // Remembers the string's address so that the check after the swap can tell a handed-over object
  // from an equal copy.
  const std::string* mine = &set_->GetRepeatedString(208, 0);
  other.SetString(108, "theirs");
  other.MutableMessage(110);

  set_->Swap(&other);
  // A swap is not a merge: 100 existed only on this side, so it must be gone from here and found
  // in `other`.
  EXPECT_FALSE(set_->Has(100));
  EXPECT_EQ(set_->GetString(108), "theirs");
  EXPECT_TRUE(set_->Has(110));
  EXPECT_EQ(set_->ExtensionSize(208), 0);
  EXPECT_EQ(other.GetInt32(100), 7);
  EXPECT_EQ(&other.GetRepeatedString(208, 0), mine);
  EXPECT_FALSE(other.Has(108));
}

// One value already here and one merged in, for each repeated kind; a kind
// present only in `other` gets a record of its own.
TEST_F(ExtensionSetTest, MergeFromAppendsRepeatedValuesOfEveryKind) {
  ExtensionSet other(host_, &pool_, &factory_);
  set_->AddInt32(200, 1);
  other.AddInt32(200, 2);
  set_->AddInt64(201, -1);
  other.AddInt64(201, int64{1} << 40);
  set_->AddUInt32(202, 3);
  other.AddUInt32(202, 0xFFFFFFFFu);
  set_->AddUInt64(203, 4);
  other.AddUInt64(203, ~uint64{0});
  set_->AddFloat(204, 0.5f);
  other.AddFloat(204, -1.25f);
  set_->AddDouble(205, 2.5);
  other.AddDouble(205, 1e300);
  set_->AddBool(206, false);
  other.AddBool(206, true);
  set_->AddEnum(207, 1);
  other.AddEnum(207, 3);
  other.AddString(209, "only there");

  set_->MergeFrom(other);

  EXPECT_EQ(set_->GetRepeatedInt32(200, 0), 1);
  EXPECT_EQ(set_->GetRepeatedInt32(200, 1), 2);
  EXPECT_EQ(set_->GetRepeatedInt64(201, 0), -1);
  EXPECT_EQ(set_->GetRepeatedInt64(201, 1), int64{1} << 40);
  EXPECT_EQ(set_->GetRepeatedUInt32(202, 0), 3u);
  EXPECT_EQ(set_->GetRepeatedUInt32(202, 1), 0xFFFFFFFFu);
  EXPECT_EQ(set_->GetRepeatedUInt64(203, 0), 4u);
  EXPECT_EQ(set_->GetRepeatedUInt64(203, 1), ~uint64{0});
  EXPECT_EQ(set_->GetRepeatedFloat(204, 0), 0.5f);
  EXPECT_EQ(set_->GetRepeatedFloat(204, 1), -1.25f);
  EXPECT_EQ(set_->GetRepeatedDouble(205, 0), 2.5);
  EXPECT_EQ(set_->GetRepeatedDouble(205, 1), 1e300);
  EXPECT_FALSE(set_->GetRepeatedBool(206, 0));
  EXPECT_TRUE(set_->GetRepeatedBool(206, 1));
  EXPECT_EQ(set_->GetRepeatedEnum(207, 0), 1);
  EXPECT_EQ(set_->GetRepeatedEnum(207, 1), 3);
  ASSERT_EQ(set_->ExtensionSize(209), 1);
  EXPECT_EQ(set_->GetRepeatedString(209, 0), "only there");
  // Two here and one in `other` rules out values appended twice and a source emptied by the merge.
  // 209 is left out because `set_` had no element of its own there.
  for (int number = 200; number <= 207; ++number) {
    EXPECT_EQ(set_->ExtensionSize(number), 2) << number;
    EXPECT_EQ(other.ExtensionSize(number), 1) << number;
  }
}

TEST_F(ExtensionSetTest, IsInitializedLooksIntoPresentMessagesOnly) {
  EXPECT_TRUE(set_->IsInitialized());
  // A present scalar has no required fields, so it cannot make the set uninitialized; from here on
  // only the message's flag decides.
  set_->SetInt32(100, 1);
  static_cast<FakeMessage*>(set_->MutableMessage(110))->initialized = false;
  EXPECT_FALSE(set_->IsInitialized());
  // A cleared record no longer counts (and its message was cleared too).
  set_->ClearExtension(110);
  EXPECT_TRUE(set_->IsInitialized());
  static_cast<FakeMessage*>(set_->MutableMessage(110))->initialized = false;
  set_->ClearExtension(110);
  EXPECT_TRUE(set_->IsInitialized());
  // The check skips a cleared record even when its message would fail it, as
  // a cleared message with required fields does; set again, the record
  // counts once more.
  FakeMessage* item = static_cast<FakeMessage*>(set_->MutableMessage(110));
  set_->ClearExtension(110);
  item->initialized = false;
  EXPECT_TRUE(set_->IsInitialized());
  // Taking the message up again does not clear it, so the flag set to false while the record was
  // cleared is still false and now counts.
  EXPECT_EQ(set_->MutableMessage(110), item);
  EXPECT_FALSE(set_->IsInitialized());
  item->initialized = true;
  EXPECT_TRUE(set_->IsInitialized());

  set_->AddMessage(210);
  // The uninitialized message is the second element, so a check that looked only at the first
  // would still answer true.
  FakeMessage* second = static_cast<FakeMessage*>(set_->AddMessage(210));
  EXPECT_TRUE(set_->IsInitialized());
  second->initialized = false;
  EXPECT_FALSE(set_->IsInitialized());
}

TEST_F(ExtensionSetTest, FindsKnownExtensionsByNumberAndName) {
  EXPECT_EQ(set_->FindKnownExtensionByNumber(107),
            pool_.FindExtensionByName("test.color"));
  // An unknown number is an ordinary null result in this lookup, unlike in the value accessors,
  // where the same number 150 is fatal.
  EXPECT_EQ(set_->FindKnownExtensionByNumber(150), nullptr);
  EXPECT_EQ(set_->FindKnownExtensionByName("test.color"),
            pool_.FindExtensionByName("test.color"));
  // An extension of another type, and a type name for an ordinary extendee.
  EXPECT_EQ(set_->FindKnownExtensionByName("test.Carried.carried_ext"),
            nullptr);
  // Host does have an extension of type Item, named test.item. The type's name still finds
  // nothing, because Host is not a message set.
  EXPECT_EQ(set_->FindKnownExtensionByName("test.Item"), nullptr);
  EXPECT_EQ(set_->FindKnownExtensionByName("test.nothing"), nullptr);

  ExtensionSet message_set(message_set_, &pool_, &factory_);
  const FieldDescriptor* carried =
      pool_.FindExtensionByName("test.Carried.carried_ext");
  ASSERT_NE(carried, nullptr);
  EXPECT_EQ(message_set.FindKnownExtensionByName("test.Carried.carried_ext"),
            carried);
  // A message set also answers to the name of the type an item carries.
  EXPECT_EQ(message_set.FindKnownExtensionByName("test.Carried"), carried);
  // Item declares no extension of the set.
  EXPECT_EQ(message_set.FindKnownExtensionByName("test.Item"), nullptr);
  EXPECT_EQ(message_set.FindKnownExtensionByNumber(50), carried);
}

// The alias reuses the fixture under a suite name ending in DeathTest, which googletest runs
// before other suites.
typedef ExtensionSetTest ExtensionSetDeathTest;

TEST_F(ExtensionSetDeathTest, IndexedAccessWithoutARecordIsFatal) {
  // The text is a regular expression, so its parentheses need a backslash for the pattern and a
  // second one for the C++ string.
  const char kText[] =
      "CHECK failed: iter != extensions_.end\\(\\): "
      "Index out-of-bounds \\(field is empty\\)\\.";
  // Each statement dies in a child process, so `set_` is unchanged in this one and the checks do
  // not affect each other.
  EXPECT_DEATH(set_->GetRepeatedInt32(200, 0), kText);
  EXPECT_DEATH(set_->SetRepeatedString(208, 0, "x"), kText);
  EXPECT_DEATH(set_->MutableRepeatedMessage(210, 0), kText);
}

TEST_F(ExtensionSetDeathTest, UnknownNumbersAreFatalWithAHintForThePool) {
  EXPECT_DEATH(set_->SetInt32(150, 1),
               ": No extension is registered for \"test.Host\" with number "
               "150.  If you were using a DynamicMessage, remember");
  // Even a read is fatal for an unknown number: the default comes from the extension's
  // declaration, and there is none for 999.
  EXPECT_DEATH(set_->GetString(999), "with number 999.  If you were using");
  EXPECT_DEATH(set_->AddInt32(150, 1), "with number 150.  If you were using");

  // A set over the generated pool and factory suspects a foreign descriptor.
  ExtensionSet generated(host_, DescriptorPool::generated_pool(),
                         MessageFactory::generated_factory());
  // Number 100 is declared in the fixture's pool but not in the generated pool that this set
  // searches, so the host's descriptor alone does not make it known.
  EXPECT_DEATH(generated.SetInt32(100, 1),
               "with number 100.  Perhaps you were trying to access it via "
               "the Reflection interface");

  // Merging a value that this set's pool does not know is fatal as well.
  set_->SetInt32(100, 1);
  // The source holds 100 legitimately; the failure comes from the target, which looks the number
  // up in its own pool.
  EXPECT_DEATH(generated.MergeFrom(*set_), "with number 100.  Perhaps");
}

}  // namespace
}  // namespace internal
}  // namespace kelvane
}  // namespace zentara
