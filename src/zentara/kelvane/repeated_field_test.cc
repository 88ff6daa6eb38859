/*
 * Checks both repeated containers for contents and for storage, comparing addresses to tell when
 * an array moves and when an element object is reused. Typed tests run the primitive container
 * over seven element types, partly through its untyped base. The pointer container is tested with
 * strings and two helper element types, one using the default handler and one its own handler that
 * sees the prototype. The last tests swap, move and iterate both containers. Sizes are chosen
 * around the four inline entries, so many expectations depend on the order of earlier additions
 * and on the doubling of capacity. The helpers' counters are static and shared by all instances.
 */
#include "zentara/kelvane/repeated_field.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zentara {
namespace kelvane {
namespace {

// An element with the interface the default handler expects, logging what
// happens to it.
struct Tracked {
  // Rises on construction and falls on destruction, so it equals the number of elements owned by
  // containers at that moment and must return to 0 once they are gone.
  static int live;
  Tracked() { ++live; }
  ~Tracked() { --live; }
  void Clear() { values.clear(); }
  void MergeFrom(const Tracked& other) {
    // Appends instead of replacing, so values left over in a reused element would show up in front
    // of the merged ones.
    values.insert(values.end(), other.values.begin(), other.values.end());
  }
  std::vector<int> values;
};
int Tracked::live = 0;

// An element made from a prototype through its own handler, the way
// messages are.
struct FromPrototype {
  // Holds the pointer that the handler's New() received, as proof that the container passed its
  // prototype on.
  const Message* made_from = nullptr;
  int merges = 0;
  bool cleared = false;
};

}  // namespace

namespace internal {
// The unnamed namespace is closed and reopened around this because the specialization belongs to
// namespace internal. It has to come before the first use of RepeatedPtrField<FromPrototype>, or
// the primary template would be instantiated for that type instead.
template <>
struct RepeatedPtrFieldHandler<FromPrototype> {
  // Keeps its count across containers, so a test sets it to 0 before relying on it.
  static int deletes;
  static FromPrototype* New(const Message* prototype) {
    FromPrototype* element = new FromPrototype;
    element->made_from = prototype;
    return element;
  }
  static void Clear(FromPrototype* element) { element->cleared = true; }
  static void Merge(const FromPrototype& from, FromPrototype* to) {
    // The extra 1 records the merge itself: merging an element with 10 into a new one gives 0 + 10
    // + 1 = 11, and a second merge by mistake would give 22.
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
  // Adds 1, 2, 1, 2, 1, 2, passing the inline capacity of four. For bool both 1 and 2 become true,
  // which is why zeros are written at indexes 0 and 2 next.
  for (int i = 0; i < 6; ++i) field.Add(static_cast<TypeParam>(i % 2 + 1));
  field.Set(0, static_cast<TypeParam>(0));
  *field.Mutable(2) = static_cast<TypeParam>(0);
  ASSERT_EQ(6, field.size());
  EXPECT_EQ(static_cast<TypeParam>(0), field.Get(0));
  EXPECT_EQ(static_cast<TypeParam>(2), field.Get(1));
  EXPECT_EQ(static_cast<TypeParam>(0), field.Get(2));

  internal::GenericRepeatedField* generic = &field;
  EXPECT_EQ(6, generic->GenericElementCount());
  // Identical addresses, not merely equal values, show that the untyped interface reaches the
  // stored value itself.
  EXPECT_EQ(&field.Get(1), generic->GenericElement(1));
  EXPECT_EQ(generic->GenericElement(1), generic->GenericMutableElement(1));

  // The seventh value fits in the capacity of 8 reached earlier, and the returned address is taken
  // after the append, so it refers to the current array.
  void* added = generic->GenericAddElement();
  ASSERT_EQ(7, field.size());
  EXPECT_EQ(field.Mutable(6), added);
  EXPECT_EQ(TypeParam(), field.Get(6));

  generic->GenericClearElements();
  EXPECT_EQ(0, field.size());
}

TEST(RepeatedFieldTest, GrowsFromInlineSpaceByDoubling) {
  RepeatedField<int32> field;
  for (int i = 0; i < 4; ++i) field.Add(i);
  const int32* inline_space = &field.Get(0);

  // The fifth value moves everything to a heap array of capacity 8.
  field.Add(4);
  const int32* capacity_8 = &field.Get(0);
  // Reserve() allocates the new array before it frees the old one, so the two addresses cannot
  // coincide by chance.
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
  // A request within the current capacity of four returns early and leaves the array where it is.
  field.Reserve(3);
  EXPECT_EQ(inline_space, &field.Get(0));

  for (int i = 0; i < 4; ++i) field.Add(i);  // capacity 8
  // The field holds 7, 0, 1, 2, 3 in a capacity of 8. Doubling would give 16, so the larger
  // request of 100 decides the new capacity.
  field.Reserve(100);
  const int32* reserved = &field.Get(0);
  while (field.size() < 100) field.Add(field.size());
  EXPECT_EQ(reserved, &field.Get(0)) << "capacity must be 100, not 16";
  // The 101st value is the first that does not fit, so the array moves here.
  field.Add(100);
  EXPECT_NE(reserved, &field.Get(0));
  EXPECT_EQ(7, field.Get(0));
  EXPECT_EQ(3, field.Get(4));
}

TEST(RepeatedFieldTest, ClearKeepsCapacity) {
  RepeatedField<int64> field;
  for (int i = 0; i < 10; ++i) field.Add(i);
  const int64* storage = &field.Get(0);
  field.Clear();
  EXPECT_EQ(0, field.size());
  // Ten values had raised the capacity to 16, so refilling needs no allocation. Negated values
  // tell the new contents from the old.
  for (int i = 0; i < 10; ++i) field.Add(-i);
  EXPECT_EQ(storage, &field.Get(0));
  EXPECT_EQ(-9, field.Get(9));
}

TEST(RepeatedFieldTest, AddingOwnValueSurvivesGrowth) {
  RepeatedField<uint64> field;
  for (uint64 i = 1; i <= 4; ++i) field.Add(i * 11);
  // The four values 11, 22, 33, 44 fill the inline space. Get() returns a reference into it, but
  // Add() copies its argument before Reserve() switches arrays, so 22 is what gets stored.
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
  // One value plus four makes five, so the capacity goes from 4 to 8 during the merge.
  a.MergeFrom(b);
  ASSERT_EQ(5, a.size());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(static_cast<TypeParam>(kValues[i]), a.Get(i)) << i;
  }
  EXPECT_EQ(4, b.size());

  // Growing from 8 to 16 replaces the array being read. The merge works because it notes the size
  // first and reads the source pointer only after Reserve().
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
  // All three kept objects are in use again, so this call has to create a fourth.
  std::string* fresh = field.Add();
  EXPECT_NE(first, fresh);
  EXPECT_NE(second, fresh);
  EXPECT_NE(third, fresh);
}

TEST(RepeatedPtrFieldTest, ElementsStayPutWhenThePointerArrayGrows) {
  RepeatedPtrField<std::string> field;
  std::vector<std::string*> added;
  // The pointer array grows at the 5th, 9th and 17th additions, and each time only pointers are
  // copied.
  for (int i = 0; i < 20; ++i) {
    added.push_back(field.Add());
    *added.back() = std::to_string(i);
  }
  ASSERT_EQ(20, field.size());
  for (int i = 0; i < 20; ++i) {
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
  // b holds "x" and one cleared spare, which takes "a" at index 1; the other two copies need new
  // objects.
  b.MergeFrom(a);
  ASSERT_EQ(4, b.size());
  EXPECT_EQ("a", b.Get(1));

  // The element count is read once before the loop, so the merge stops after the original three
  // although the container grows as it runs.
  a.MergeFrom(a);
  ASSERT_EQ(6, a.size());
  EXPECT_EQ("c", a.Get(5));
}

TEST(RepeatedPtrFieldTest, GenericAccessUsesElementObjects) {
  RepeatedPtrField<std::string> field;
  internal::GenericRepeatedField* generic = &field;
  // The cast is valid because the untyped call returns the address of the string object, not of
  // the pointer slot that refers to it.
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
    // The field has one element in use and four spares, so the copy lands at index 1 in a reused
    // object.
    field.MergeFrom(source);
    ASSERT_EQ(2, field.size());
    // The spare object taken for the copy was cleared before.
    EXPECT_EQ(std::vector<int>({7, 8}), field.Get(1).values);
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
  // The count must start at 0 for the total after the inner scope to be exact.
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
    // Clear() marked both elements, and Add() returns the first of them instead of a new one,
    // whose flag would be false.
    EXPECT_TRUE(target.Add()->cleared);
  }
  // Two elements from each container, including the one left as a spare in the target.
  EXPECT_EQ(4, internal::RepeatedPtrFieldHandler<FromPrototype>::deletes);
}

// ---------------------------------------------------------------------------
// Swapping, moving and iterating, for both containers

// Sizes on each side of the inline space of four entries.
const int kSwapSizes[] = {0, 3, 4, 5, 20};

// Copies the contents out through the iterators, giving a snapshot that later changes to the
// container do not affect.
std::vector<int> Values(const RepeatedField<int>& field) {
  return std::vector<int>(field.begin(), field.end());
}
std::vector<std::string> Values(const RepeatedPtrField<std::string>& field) {
  return std::vector<std::string>(field.begin(), field.end());
}

TEST(RepeatedContainersSwapTest, ExchangesContentsForEveryMixOfInlineAndHeap) {
  for (int a_size : kSwapSizes) {
    for (int b_size : kSwapSizes) {
      SCOPED_TRACE(std::to_string(a_size) + " with " + std::to_string(b_size));
      RepeatedField<int> a, b;
      RepeatedPtrField<std::string> sa, sb;
      // Addresses of the string objects, noted before the swap to show afterwards that pointers
      // moved and not text.
      std::vector<const std::string*> a_objects, b_objects;
      for (int i = 0; i < a_size; ++i) {
        a.Add(i);
        *sa.Add() = "a" + std::to_string(i);
        a_objects.push_back(&sa.Get(i));
      }
      for (int i = 0; i < b_size; ++i) {
        b.Add(100 + i);
        *sb.Add() = "b" + std::to_string(i);
        b_objects.push_back(&sb.Get(i));
      }
      const std::vector<int> a_values = Values(a), b_values = Values(b);
      const std::vector<std::string> sa_values = Values(sa),
                                     sb_values = Values(sb);

      a.Swap(&b);
      sa.Swap(&sb);
      EXPECT_EQ(b_values, Values(a));
      EXPECT_EQ(a_values, Values(b));
      EXPECT_EQ(sb_values, Values(sa));
      EXPECT_EQ(sa_values, Values(sb));
      // String objects change containers without being copied.
      for (int i = 0; i < b_size; ++i) EXPECT_EQ(b_objects[i], &sa.Get(i));
      for (int i = 0; i < a_size; ++i) EXPECT_EQ(a_objects[i], &sb.Get(i));

      // Both stay usable: growing past the inline space after a swap.
      for (int i = 0; i < 10; ++i) {
        // If a swapped container still pointed at the other's inline space, growing it would pass
        // an array that is not on the heap to delete[].
        a.Add(-i);
        *sb.Add() = "more";
      }
      EXPECT_EQ(b_size + 10, a.size());
      EXPECT_EQ(a_size + 10, sb.size());
      EXPECT_EQ(-9, a.Get(a.size() - 1));
    }
  }
}

TEST(RepeatedContainersSwapTest, SparesTravelWithTheirContainer) {
  RepeatedPtrField<std::string> a, b;
  for (int i = 0; i < 6; ++i) *a.Add() = "x";
  const std::string* spare = &a.Get(5);
  a.Clear();
  // Both sizes are 0 at this point, so the six objects cross over only because the swap also
  // exchanges the counts of allocated objects.
  a.Swap(&b);
  EXPECT_TRUE(a.empty());
  EXPECT_TRUE(b.empty());
  for (int i = 0; i < 5; ++i) b.Add();
  // The sixth Add hands out the spare that came over with the swap.
  EXPECT_EQ(spare, b.Add());
  EXPECT_TRUE(b.Get(5).empty());
}

TEST(RepeatedContainersSwapTest, MovesLeaveTheSourceEmpty) {
  RepeatedField<int> values;
  RepeatedPtrField<std::string> strings;
  for (int i = 0; i < 7; ++i) {
    values.Add(i);
    *strings.Add() = std::to_string(i);
  }
  const std::string* first = &strings.Get(0);

  // Seven entries are past the inline space, so the heap array itself changes hands.
  RepeatedField<int> moved_values(std::move(values));
  RepeatedPtrField<std::string> moved_strings(std::move(strings));
  EXPECT_EQ(7, moved_values.size());
  EXPECT_EQ(first, &moved_strings.Get(0));
  EXPECT_TRUE(values.empty());
  EXPECT_TRUE(strings.empty());

  RepeatedField<int> assigned_values;
  assigned_values.Add(42);
  assigned_values = std::move(moved_values);
  RepeatedPtrField<std::string> assigned_strings;
  *assigned_strings.Add() = "old";
  // The "old" string is cleared and goes to the source as a spare, so the source is empty while
  // still owning one object.
  assigned_strings = std::move(moved_strings);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6}), Values(assigned_values));
  EXPECT_EQ(first, &assigned_strings.Get(0));
  EXPECT_EQ(7, assigned_strings.size());
  // The assigned-to container's own values are gone, not kept.
  EXPECT_TRUE(moved_values.empty());
  EXPECT_TRUE(moved_strings.empty());
}

TEST(RepeatedContainersIterationTest, WorksWithRangeForAndAlgorithms) {
  RepeatedField<int> values;
  for (int v : {5, 3, 9, 1}) values.Add(v);
  int sum = 0;
  for (int v : values) sum += v;
  EXPECT_EQ(18, sum);
  std::sort(values.begin(), values.end());
  EXPECT_EQ((std::vector<int>{1, 3, 5, 9}), Values(values));
  for (int& v : values) v *= 2;
  const RepeatedField<int>& const_values = values;
  // The doubled values 2, 6, 10 and 18 add up to 36, and the initial value of 2 makes 38.
  EXPECT_EQ(38, std::accumulate(const_values.cbegin(), const_values.cend(), 2));

  RepeatedPtrField<std::string> strings;
  for (const char* s : {"pear", "apple", "fig"}) *strings.Add() = s;
  // Sorting works through references to the strings, so it rearranges their text while the
  // container's pointers stay in their slots.
  std::sort(strings.begin(), strings.end());
  EXPECT_EQ((std::vector<std::string>{"apple", "fig", "pear"}),
            Values(strings));
  for (std::string& s : strings) s += "!";
  const RepeatedPtrField<std::string>& const_strings = strings;
  auto found = std::find(const_strings.begin(), const_strings.end(), "fig!");
  ASSERT_NE(const_strings.end(), found);
  EXPECT_EQ(1, found - const_strings.begin());
  EXPECT_EQ(4u, found->size());
  // Uses the converting constructor from the mutable iterator to the const one.
  RepeatedPtrField<std::string>::const_iterator from_mutable = strings.begin();
  EXPECT_EQ("apple!", from_mutable[0]);
  EXPECT_EQ(const_strings.end(), from_mutable + 3);
  std::reverse(strings.begin(), strings.end());
  EXPECT_EQ("pear!", *strings.begin());
  EXPECT_TRUE(RepeatedPtrField<std::string>().empty());
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
