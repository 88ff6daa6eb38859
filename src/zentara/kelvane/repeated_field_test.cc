/*
 * Exercises the value container and the pointer container, both directly and through the generic
 * base pointer they convert to. Storage behaviour is watched from outside by comparing element
 * addresses: an equal address means the array or object was kept, a different one that it was
 * replaced. Tracked reports its life through a static count, while FromPrototype records in its
 * own fields what its handler specialization did to it. Those static counters outlive a single
 * test, so a test relies on their value at its start.
 */
#include "zentara/kelvane/repeated_field.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zentara {
namespace kelvane {
namespace {

// An element with the interface the default handler expects, logging what
// happens to it.
struct Tracked {
  static int live;
  Tracked() { ++live; }
  ~Tracked() { --live; }
  void Clear() { values.clear(); }
  // Appends rather than replaces, so stale values left in a reused target would show up in front
  // of the merged ones.
  void MergeFrom(const Tracked& other) {
    values.insert(values.end(), other.values.begin(), other.values.end());
  }
  std::vector<int> values;
};
int Tracked::live = 0;

// An element made from a prototype through its own handler, the way
// messages are.
struct FromPrototype {
  const Message* made_from = nullptr;
  int merges = 0;
  bool cleared = false;
};

}  // namespace

namespace internal {
// Has to appear before anything instantiates the handler for FromPrototype, or the default handler
// would be chosen for it.
template <>
struct RepeatedPtrFieldHandler<FromPrototype> {
  static int deletes;
  static FromPrototype* New(const Message* prototype) {
    FromPrototype* element = new FromPrototype;
    element->made_from = prototype;
    return element;
  }
  // Only sets the flag and leaves `merges` and `made_from` alone, so a reused element can be told
  // from a newly made one.
  static void Clear(FromPrototype* element) { element->cleared = true; }
  static void Merge(const FromPrototype& from, FromPrototype* to) {
    // The extra 1 counts the call itself: merging an element holding 10 into a new one gives 0 +
    // 10 + 1 = 11.
    to->merges += from.merges + 1;
  }
  static void Delete(FromPrototype* element) {
    ++deletes;
    delete element;
  }
};
int RepeatedPtrFieldHandler<FromPrototype>::deletes = 0;
}  // namespace internal

namespace {

// ---------------------------------------------------------------------------
// RepeatedField

template <typename T>
class RepeatedFieldTypedTest : public ::testing::Test {};
typedef ::testing::Types<int32, int64, uint32, uint64, float, double, bool>
    PrimitiveTypes;
TYPED_TEST_SUITE(RepeatedFieldTypedTest, PrimitiveTypes);

TYPED_TEST(RepeatedFieldTypedTest, StoresValuesAndReachesThemGenerically) {
  RepeatedField<TypeParam> field;
  // Stores 1, 2, 1, 2, 1, 2. Six values exceed the four inline slots, so the generic accessors
  // below work on heap storage.
  for (int i = 0; i < 6; ++i) field.Add(static_cast<TypeParam>(i % 2 + 1));
  field.Set(0, static_cast<TypeParam>(0));
  *field.Mutable(2) = static_cast<TypeParam>(0);
  ASSERT_EQ(6, field.size());
  EXPECT_EQ(static_cast<TypeParam>(0), field.Get(0));
  EXPECT_EQ(static_cast<TypeParam>(2), field.Get(1));
  EXPECT_EQ(static_cast<TypeParam>(0), field.Get(2));

  internal::GenericRepeatedField* generic = &field;
  EXPECT_EQ(6, generic->GenericElementCount());
  // Addresses are compared, not values, so the generic view must hand out the field's own storage
  // and not a copy.
  EXPECT_EQ(&field.Get(1), generic->GenericElement(1));
  EXPECT_EQ(generic->GenericElement(1), generic->GenericMutableElement(1));

  void* added = generic->GenericAddElement();
  ASSERT_EQ(7, field.size());
  EXPECT_EQ(field.Mutable(6), added);
  // A generically added slot has to hold the type's zero value, since the caller receives only an
  // untyped pointer to it.
  EXPECT_EQ(TypeParam(), field.Get(6));

  generic->GenericClearElements();
  EXPECT_EQ(0, field.size());
}

TEST(RepeatedFieldTest, GrowsFromInlineSpaceByDoubling) {
  RepeatedField<int32> field;
  for (int i = 0; i < 4; ++i) field.Add(i);
  // The address of element 0 stands for the start of the array in all the comparisons that follow.
  const int32* inline_space = &field.Get(0);

  // The fifth value moves everything to a heap array of capacity 8.
  field.Add(4);
  const int32* capacity_8 = &field.Get(0);
  EXPECT_NE(inline_space, capacity_8);
  for (int i = 5; i < 8; ++i) field.Add(i);
  EXPECT_EQ(capacity_8, &field.Get(0));

  // Four more values need capacity 16.
  field.Add(8);
  const int32* capacity_16 = &field.Get(0);
  EXPECT_NE(capacity_8, capacity_16);
  for (int i = 9; i < 16; ++i) field.Add(i);
  EXPECT_EQ(capacity_16, &field.Get(0));
  field.Add(16);
  EXPECT_NE(capacity_16, &field.Get(0));

  ASSERT_EQ(17, field.size());
  for (int i = 0; i < 17; ++i) EXPECT_EQ(i, field.Get(i));
}

TEST(RepeatedFieldTest, ReserveGrowsToTheRequestWhenThatIsMoreThanDouble) {
  RepeatedField<int32> field;
  field.Add(7);
  const int32* inline_space = &field.Get(0);
  // Three is within the four inline slots, so the request must not move anything.
  field.Reserve(3);
  EXPECT_EQ(inline_space, &field.Get(0));

  // With the 7 already stored this makes five values, one more than fits inline.
  for (int i = 0; i < 4; ++i) field.Add(i);  // capacity 8
  field.Reserve(100);
  const int32* reserved = &field.Get(0);
  while (field.size() < 100) field.Add(field.size());
  EXPECT_EQ(reserved, &field.Get(0)) << "capacity must be 100, not 16";
  field.Add(100);
  EXPECT_NE(reserved, &field.Get(0));
  // The 7 went in first, so each i of the first loop sits at index i + 1 and index 4 holds 3. Both
  // must survive every move of the array.
  EXPECT_EQ(7, field.Get(0));
  EXPECT_EQ(3, field.Get(4));
}

TEST(RepeatedFieldTest, ClearKeepsCapacity) {
  RepeatedField<int64> field;
  for (int i = 0; i < 10; ++i) field.Add(i);
  const int64* storage = &field.Get(0);
  field.Clear();
  EXPECT_EQ(0, field.size());
  for (int i = 0; i < 10; ++i) field.Add(-i);
  // Refilling to the same ten values must not allocate, which the unchanged address shows.
  EXPECT_EQ(storage, &field.Get(0));
  EXPECT_EQ(-9, field.Get(9));
}

TEST(RepeatedFieldTest, AddingOwnValueSurvivesGrowth) {
  RepeatedField<uint64> field;
  for (uint64 i = 1; i <= 4; ++i) field.Add(i * 11);
  // The argument comes from the field's own array, which is full at four values, so 22 has to be
  // read before the old storage is given up.
  field.Add(field.Get(1));  // the array moves during this call
  EXPECT_EQ(22u, field.Get(4));
}

// The merge crosses the inline capacity of four, then doubles the field by
// merging it into itself. Zero and non-zero values alternate, so that bool
// elements tell the order too.
TYPED_TEST(RepeatedFieldTypedTest, MergeFromAppendsIncludingItself) {
  const int kValues[] = {1, 0, 2, 0, 3};
  RepeatedField<TypeParam> a;
  RepeatedField<TypeParam> b;
  a.Add(static_cast<TypeParam>(kValues[0]));
  for (int i = 1; i < 5; ++i) b.Add(static_cast<TypeParam>(kValues[i]));
  // One value in `a` plus four in `b` gives five, which forces the move to the heap in the middle
  // of the merge.
  a.MergeFrom(b);
  ASSERT_EQ(5, a.size());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(static_cast<TypeParam>(kValues[i]), a.Get(i)) << i;
  }
  EXPECT_EQ(4, b.size());

  // Source and target are one object here. The count to copy must stay at 5 although the size
  // grows, and the values must be read from storage that is still valid after growth.
  a.MergeFrom(a);
  ASSERT_EQ(10, a.size());
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(static_cast<TypeParam>(kValues[i % 5]), a.Get(i)) << i;
  }
}

// ---------------------------------------------------------------------------
// RepeatedPtrField

TEST(RepeatedPtrFieldTest, ClearedStringsAreReused) {
  RepeatedPtrField<std::string> field;
  std::string* first = field.Add();
  *first = "one";
  std::string* second = field.Add();
  *second = "two";
  std::string* third = field.Add();
  *third = "three";

  field.Clear();
  EXPECT_EQ(0, field.size());
  std::string* again = field.Add();
  EXPECT_EQ(first, again);
  EXPECT_EQ("", *again);
  EXPECT_EQ(1, field.size());

  // The other two objects are still owned and come back in order.
  EXPECT_EQ(second, field.Add());
  EXPECT_EQ(third, field.Add());
  EXPECT_EQ("", field.Get(2));
  // All three spares are in use again, so this call has to create an object, and none of the known
  // addresses may come back.
  std::string* fresh = field.Add();
  EXPECT_NE(first, fresh);
  EXPECT_NE(second, fresh);
  EXPECT_NE(third, fresh);
}

TEST(RepeatedPtrFieldTest, ElementsStayPutWhenThePointerArrayGrows) {
  RepeatedPtrField<std::string> field;
  std::vector<std::string*> added;
  for (int i = 0; i < 20; ++i) {
    added.push_back(field.Add());
    *added.back() = std::to_string(i);
  }
  ASSERT_EQ(20, field.size());
  for (int i = 0; i < 20; ++i) {
    // Growth may replace the array of pointers but not the strings, so a pointer from Add stays
    // usable while more elements are added.
    EXPECT_EQ(added[i], field.Mutable(i));
    EXPECT_EQ(std::to_string(i), field.Get(i));
  }
}

TEST(RepeatedPtrFieldTest, MergeFromCopiesStringsIncludingItself) {
  RepeatedPtrField<std::string> a;
  RepeatedPtrField<std::string> b;
  *a.Add() = "a";
  *b.Add() = "b";
  *b.Add() = "c";
  a.MergeFrom(b);
  ASSERT_EQ(3, a.size());
  EXPECT_EQ("a", a.Get(0));
  EXPECT_EQ("b", a.Get(1));
  EXPECT_EQ("c", a.Get(2));
  EXPECT_NE(&b.Get(0), &a.Get(1));

  // A spare cleared object is overwritten, not appended to.
  b.Clear();
  *b.Add() = "x";
  // `b` owns two strings at this point: "x" took the first, and the one that held "c" is spare.
  // The spare receives the first copy and must read "a", not "ca".
  b.MergeFrom(a);
  ASSERT_EQ(4, b.size());
  EXPECT_EQ("a", b.Get(1));

  a.MergeFrom(a);
  ASSERT_EQ(6, a.size());
  EXPECT_EQ("c", a.Get(5));
}

TEST(RepeatedPtrFieldTest, GenericAccessUsesElementObjects) {
  RepeatedPtrField<std::string> field;
  internal::GenericRepeatedField* generic = &field;
  // The untyped pointer is the string itself, not the slot that points to it; the cast relies on
  // that.
  std::string* added = static_cast<std::string*>(generic->GenericAddElement());
  EXPECT_EQ(field.Mutable(0), added);
  *added = "text";
  EXPECT_EQ(&field.Get(0), generic->GenericElement(0));
  EXPECT_EQ(generic->GenericElement(0), generic->GenericMutableElement(0));
  EXPECT_EQ(1, generic->GenericElementCount());
  generic->GenericClearElements();
  EXPECT_EQ(0, field.size());
  EXPECT_EQ(added, field.Add());
  EXPECT_EQ("", *added);
}

TEST(RepeatedPtrFieldTest, DefaultHandlerClearsMergesAndDeletesAll) {
  {
    RepeatedPtrField<Tracked> field;
    for (int i = 0; i < 5; ++i) field.Add()->values.push_back(i);
    EXPECT_EQ(5, Tracked::live);

    field.Clear();
    Tracked* reused = field.Add();
    EXPECT_TRUE(reused->values.empty());

    RepeatedPtrField<Tracked> source;
    source.Add()->values = {7, 8};
    field.MergeFrom(source);
    ASSERT_EQ(2, field.size());
    // The spare object taken for the copy was cleared before.
    EXPECT_EQ(std::vector<int>({7, 8}), field.Get(1).values);
    // Five objects belong to `field`, one reused, one taken for the copy and three spare, and one
    // belongs to `source`.
    EXPECT_EQ(5 + 1, Tracked::live) << "no new object in the target";
  }
  // Spare objects past the current size are destroyed too.
  EXPECT_EQ(0, Tracked::live);
}

TEST(RepeatedPtrFieldTest, ElementsComeFromThePrototypeThroughTheHandler) {
  // The handler never dereferences the prototype; any address identifies it.
  static const char prototype_storage = 0;
  const Message* prototype =
      reinterpret_cast<const Message*>(&prototype_storage);
  // The counter is static, so it is reset here to make the final count independent of earlier runs
  // in the same process.
  internal::RepeatedPtrFieldHandler<FromPrototype>::deletes = 0;
  {
    RepeatedPtrField<FromPrototype> source(prototype);
    source.Add()->merges = 10;
    source.Add()->merges = 20;

    RepeatedPtrField<FromPrototype> target(prototype);
    target.MergeFrom(source);
    ASSERT_EQ(2, target.size());
    EXPECT_EQ(prototype, target.Get(0).made_from);
    EXPECT_EQ(11, target.Get(0).merges);
    EXPECT_EQ(21, target.Get(1).merges);

    target.Clear();
    // Add hands back the first old element, whose flag shows that Clear went through the handler.
    EXPECT_TRUE(target.Add()->cleared);
  }
  // Two elements from each field. The Add after Clear reused one, so there is no fifth to delete.
  EXPECT_EQ(4, internal::RepeatedPtrFieldHandler<FromPrototype>::deletes);
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
