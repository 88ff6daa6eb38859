#include "zentara/kelvane/unknown_field_set.h"

#include <string>

#include <gtest/gtest.h>

namespace zentara {
namespace kelvane {
namespace {

// With nothing added there is no internal record, so the count, the lookup and Clear() each have
// to take their null branch. Clear() must leave the set usable and still empty.
TEST(UnknownFieldSetTest, NewSetIsEmpty) {
  UnknownFieldSet set;
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(0, set.field_count());
  EXPECT_EQ(nullptr, set.FindFieldByNumber(1));
  set.Clear();
  EXPECT_TRUE(set.empty());
}

// The map inside the set sorts by number, yet the visible order is that of activation: 7 comes
// first and gets index 0, 2 gets index 1. Asking for 7 again returns the same object, so its two
// varints gather in one field.
TEST(UnknownFieldSetTest, AddFieldGetsOrAddsInFirstAppearanceOrder) {
  UnknownFieldSet set;
  UnknownField* seven = set.AddField(7);
  UnknownField* two = set.AddField(2);
  EXPECT_EQ(seven, set.AddField(7));
  seven->add_varint(1);
  set.AddField(7)->add_varint(2);

  EXPECT_FALSE(set.empty());
  ASSERT_EQ(2, set.field_count());
  EXPECT_EQ(seven, &set.field(0));
  EXPECT_EQ(two, set.mutable_field(1));
  EXPECT_EQ(7, seven->number());
  EXPECT_EQ(0, seven->index());
  EXPECT_EQ(2, two->number());
  EXPECT_EQ(1, two->index());
  EXPECT_EQ(2, seven->varint_size());
  EXPECT_EQ(seven, set.FindFieldByNumber(7));
  EXPECT_EQ(nullptr, set.FindFieldByNumber(3));
}

TEST(UnknownFieldSetTest, SwapExchangesFieldObjectsWithoutCopying) {
  UnknownFieldSet filled, empty;
  UnknownField* field = filled.AddField(5);
  field->add_varint(1);
  field->add_length_delimited("payload");

  filled.Swap(&empty);
  EXPECT_TRUE(filled.empty());
  ASSERT_EQ(1, empty.field_count());
  EXPECT_EQ(field, &empty.field(0));
  EXPECT_EQ("payload", empty.field(0).length_delimited(0));

  // Swapping back and with a set that has fields of its own.
  filled.AddField(9)->add_fixed32(3);
  filled.Swap(&empty);
  EXPECT_EQ(field, filled.FindFieldByNumber(5));
  EXPECT_EQ(nullptr, filled.FindFieldByNumber(9));
  EXPECT_EQ(3u, empty.FindFieldByNumber(9)->fixed32(0));
}

// Clearing two fields stays well under the reuse limit, so both pointers remain valid. Adding the
// numbers back in reverse swaps their positions: `two` moves from index 1 to 0 and `one` from 0 to
// 1, which shows that an index is assigned afresh at each activation.
TEST(UnknownFieldSetTest, ClearKeepsFieldObjectsForReuse) {
  UnknownFieldSet set;
  UnknownField* one = set.AddField(1);
  UnknownField* two = set.AddField(2);
  one->add_varint(10);
  one->add_length_delimited(std::string(1000, 'x'));
  two->add_group()->AddField(5)->add_fixed32(3);

  set.Clear();
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(0, set.field_count());
  EXPECT_EQ(nullptr, set.FindFieldByNumber(1));
  EXPECT_EQ(nullptr, set.FindFieldByNumber(2));

  // Re-activated in the new order, with the same objects and no values.
  EXPECT_EQ(two, set.AddField(2));
  EXPECT_EQ(0, two->index());
  EXPECT_EQ(0, two->group_size());
  EXPECT_EQ(one, set.AddField(1));
  EXPECT_EQ(1, one->index());
  EXPECT_EQ(0, one->varint_size());
  EXPECT_EQ(0, one->length_delimited_size());
  // The payload storage comes back too: no reallocation for the next parse.
  std::string* payload = one->add_length_delimited();
  EXPECT_TRUE(payload->empty());
  EXPECT_GE(payload->capacity(), 1000u);
}

// The limit is tested on both sides: 100 field objects are kept because the comparison is strictly
// greater, while 101 are all freed.
TEST(UnknownFieldSetTest, ClearFreesFieldObjectsAboveTheReuseLimit) {
  // Taken by reference here, as callers may: the constant must have a
  // definition to link.
  EXPECT_EQ(100, UnknownFieldSet::kMaxInactiveFields);

  // `numbers` is how many distinct field numbers are filled before the Clear(); `storage_kept`
  // says whether the 1000-character string must survive it.
  struct Case {
    int numbers;
    bool storage_kept;
  };
  const Case kCases[] = {
      {UnknownFieldSet::kMaxInactiveFields, true},
      {UnknownFieldSet::kMaxInactiveFields + 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.numbers);
    UnknownFieldSet set;
    set.AddField(1)->add_length_delimited(std::string(1000, 'x'));
    for (int number = 2; number <= c.numbers; ++number) {
      set.AddField(number)->add_varint(number);
    }
    set.Clear();
    EXPECT_TRUE(set.empty());
    // A fresh field object starts with fresh (small) payload strings.
    std::string* payload = set.AddField(1)->add_length_delimited();
    // A capacity of 1000 or more can only come from the retained string. Comparing field addresses
    // would not settle it, since the allocator may hand out a freed address again.
    EXPECT_EQ(c.storage_kept, payload->capacity() >= 1000u);
    EXPECT_EQ(1, set.field_count());
    EXPECT_EQ(0, set.field(0).varint_size());
  }

  // Inactive objects count too: 60 numbers, cleared, then 60 others make
  // 120 objects, which the next Clear() frees.
  UnknownFieldSet set;
  // The first Clear() sees 60 objects and keeps them. Before the second, only 61 fields are
  // active, but the map holds 120, and that total is what is compared with 100. Counting active
  // fields alone would keep the long string and fail the last expectation.
  for (int number = 1; number <= 60; ++number) set.AddField(number);
  set.AddField(1)->add_length_delimited(std::string(1000, 'x'));
  set.Clear();
  set.AddField(1);
  for (int number = 61; number <= 120; ++number) set.AddField(number);
  set.Clear();
  EXPECT_LT(set.AddField(1)->add_length_delimited()->capacity(), 1000u);
}

// Gives one field values of all five kinds, then changes and clears them kind by kind. A method
// that reached into the wrong list would show up as a wrong value or count in another kind.
TEST(UnknownFieldSetTest, FieldAccessorsTouchOnlyTheirOwnKind) {
  UnknownFieldSet set;
  UnknownField* field = set.AddField(4);
  field->add_varint(1);
  field->add_fixed32(2);
  field->add_fixed64(3);
  field->add_length_delimited("four");
  *field->add_length_delimited() = "five";
  field->add_group()->AddField(6)->add_varint(6);

  field->set_varint(0, 11);
  field->set_fixed32(0, 12);
  field->set_fixed64(0, 13);
  field->set_length_delimited(1, "fifteen");
  field->mutable_length_delimited(0)->append("!");
  field->mutable_group(0)->AddField(7);
  EXPECT_EQ(11u, field->varint(0));
  EXPECT_EQ(12u, field->fixed32(0));
  EXPECT_EQ(13u, field->fixed64(0));
  EXPECT_EQ("four!", field->length_delimited(0));
  EXPECT_EQ("fifteen", field->length_delimited(1));
  // The group got number 6 when it was added and number 7 through mutable_group, so both calls
  // reached the same nested set.
  EXPECT_EQ(2, field->group(0).field_count());
  EXPECT_EQ(1, field->varint().size());
  EXPECT_EQ(2, field->length_delimited().size());
  EXPECT_EQ(1, field->group().size());

  // Clearing each kind in turn empties exactly that kind.
  field->clear_fixed32();
  EXPECT_EQ(0, field->fixed32_size());
  EXPECT_EQ(1, field->varint_size());
  EXPECT_EQ(1, field->fixed64_size());
  field->clear_varint();
  EXPECT_EQ(0, field->varint_size());
  EXPECT_EQ(1, field->fixed64_size());
  field->clear_group();
  EXPECT_EQ(0, field->group_size());
  EXPECT_EQ(2, field->length_delimited_size());
  field->clear_length_delimited();
  EXPECT_EQ(0, field->length_delimited_size());
  EXPECT_EQ(1, field->fixed64_size());
  field->mutable_fixed64()->Add(14);
  EXPECT_EQ(2, field->fixed64_size());
  field->clear_fixed64();
  EXPECT_EQ(0, field->fixed64_size());
  // The field stays active with no values.
  EXPECT_EQ(field, set.FindFieldByNumber(4));
}

// The whole lists are the field's own storage: what goes in through the
// mutable list is what the per-value accessors read.
TEST(UnknownFieldSetTest, WholeListsAreTheFieldsOwnStorage) {
  UnknownFieldSet set;
  UnknownField* field = set.AddField(4);
  field->mutable_varint()->Add(1);
  field->mutable_fixed32()->Add(2);
  field->mutable_fixed32()->Add(3);
  field->mutable_fixed64()->Add(4);
  *field->mutable_length_delimited()->Add() = "five";
  field->mutable_group()->Add()->AddField(6)->add_varint(6);

  const UnknownField& view = *field;
  // Equal addresses prove that the const and the mutable accessor expose one list, not a copy.
  EXPECT_EQ(field->mutable_varint(), &view.varint());
  EXPECT_EQ(field->mutable_fixed32(), &view.fixed32());
  EXPECT_EQ(field->mutable_fixed64(), &view.fixed64());
  EXPECT_EQ(field->mutable_length_delimited(), &view.length_delimited());
  EXPECT_EQ(field->mutable_group(), &view.group());
  EXPECT_EQ(1u, view.varint(0));
  ASSERT_EQ(2, view.fixed32_size());
  EXPECT_EQ(3u, view.fixed32().Get(1));
  EXPECT_EQ(4u, view.fixed64(0));
  EXPECT_EQ("five", view.length_delimited(0));
  ASSERT_EQ(1, view.group_size());
  EXPECT_EQ(6u, view.group(0).FindFieldByNumber(6)->varint(0));

  field->add_fixed64(7);
  EXPECT_EQ(2, view.fixed64().size());
  EXPECT_EQ(7u, view.fixed64().Get(1));
}

// Fills a set with one value of each kind under `number`, the group holding
// `group_value` under number 1.
void FillField(UnknownFieldSet* set, int number, uint64 group_value) {
  // The offsets keep the kinds apart: number 3 gives varint 3, fixed32 103, fixed64 203 and the
  // payload "ddd", so a value merged into the wrong list is noticed. Numbers must stay small for
  // the payload to remain a letter.
  UnknownField* field = set->AddField(number);
  field->add_varint(number);
  field->add_fixed32(static_cast<uint32>(number) + 100);
  field->add_fixed64(static_cast<uint64>(number) + 200);
  field->add_length_delimited(std::string(3, static_cast<char>('a' + number)));
  field->add_group()->AddField(1)->add_varint(group_value);
}

// The source lists 3 before 2, but the target already has 2 at index 0, so 3 is appended at index
// 1. Values for 2 are added after the target's own, which puts group value 20 before 21.
TEST(UnknownFieldSetTest, MergeFromAppendsFieldByField) {
  UnknownFieldSet target;
  FillField(&target, 2, 20);
  UnknownFieldSet source;
  FillField(&source, 3, 30);
  FillField(&source, 2, 21);

  target.MergeFrom(source);
  ASSERT_EQ(2, target.field_count());
  const UnknownField& two = target.field(0);
  const UnknownField& three = target.field(1);
  EXPECT_EQ(2, two.number());
  EXPECT_EQ(3, three.number());
  ASSERT_EQ(2, two.varint_size());
  EXPECT_EQ(2u, two.varint(1));
  ASSERT_EQ(2, two.group_size());
  EXPECT_EQ(20u, two.group(0).field(0).varint(0));
  EXPECT_EQ(21u, two.group(1).field(0).varint(0));
  EXPECT_EQ(1, three.fixed32_size());
  EXPECT_EQ(103u, three.fixed32(0));
  EXPECT_EQ(203u, three.fixed64(0));
  EXPECT_EQ("ddd", three.length_delimited(0));

  // The merged groups and payloads are copies, not shared with the source.
  source.Clear();
  EXPECT_EQ(21u, target.field(0).group(1).field(0).varint(0));
  EXPECT_EQ("ddd", target.field(1).length_delimited(0));
}

// Field 1 holds 1 + 5 = 6 varints before the merge and 12 after it, the second six repeating the
// first. A loop that followed the growing lists would not stop at exactly double.
TEST(UnknownFieldSetTest, MergeFromItselfDoublesEveryValue) {
  UnknownFieldSet set;
  FillField(&set, 1, 10);
  FillField(&set, 2, 20);
  // More values than the containers' initial space, so merging grows them.
  for (int i = 0; i < 5; ++i) set.AddField(1)->add_varint(100 + i);

  set.MergeFrom(set);
  ASSERT_EQ(2, set.field_count());
  const UnknownField& one = set.field(0);
  ASSERT_EQ(12, one.varint_size());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(one.varint(i), one.varint(i + 6));
  EXPECT_EQ(2, one.fixed32_size());
  EXPECT_EQ(2, one.length_delimited_size());
  EXPECT_EQ(one.length_delimited(0), one.length_delimited(1));
  ASSERT_EQ(2, one.group_size());
  EXPECT_EQ(10u, one.group(1).field(0).varint(0));
  EXPECT_EQ(2, set.field(1).group_size());
}

// Clearing the outer field must also clear the nested set it keeps. The same group object then
// comes back, and number 9 is not found in it because its field is no longer active.
TEST(UnknownFieldSetTest, GroupsOfClearedFieldsAreReusedAndEmptied) {
  UnknownFieldSet set;
  UnknownFieldSet* group = set.AddField(1)->add_group();
  group->AddField(9)->add_varint(9);
  set.Clear();
  UnknownFieldSet* again = set.AddField(1)->add_group();
  EXPECT_EQ(group, again);
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(nullptr, again->FindFieldByNumber(9));
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
