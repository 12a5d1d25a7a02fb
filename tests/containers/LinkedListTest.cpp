/*
 * Checks KaLinkedList through pointers to local ints, so an entry is identified by its address
 * even where values are equal. Lists built with capacity 0 grow freely, while a positive capacity
 * sets a fixed limit. The parameterized suites run the same body in both modes, passing the
 * parameter straight in as the capacity. Most results are read back through contents(), which
 * walks the list with the list's own firstItem/nextItem cursor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AssertText.h"
#include "utility/KaLinkedList.h"

namespace {

// The returned text becomes part of the test name, which gtest requires to be unique within a
// suite, so a second nonzero capacity in one instantiation would clash.
std::string boundedOrNot(const testing::TestParamInfo<int>& info) {
  return info.param ? "Bounded" : "Unbounded";
}

int compareInt(int* a, int* b) { return *a > *b ? 1 : (*a < *b ? -1 : 0); }

// Moves the list's own cursor even though the list is const, so calling it in the middle of an
// iteration loses that position. The loop must stop at the first null, because a further
// nextItem() starts over from the head.
template <class T>
std::vector<T*> contents(const KaLinkedList<T>& list) {
  std::vector<T*> out;
  for (T* p = list.firstItem(); p; p = list.nextItem()) out.push_back(p);
  return out;
}

TEST(LinkedList, WithoutComparisonItemsKeepInsertionOrder) {
  int a = 3, b = 1, c = 2;
  KaLinkedList<int> list(0);
  EXPECT_EQ(list.newItem(&a), 1);
  EXPECT_EQ(list.newItem(&b), 1);
  EXPECT_EQ(list.newItem(&c), 1);
  EXPECT_EQ(list.items(), 3);
  EXPECT_EQ(contents(list), (std::vector<int*>{&a, &b, &c}));
  list.deleteItem(&a);
  list.deleteItem(&b);
  list.deleteItem(&c);
}

// Sorted insertion must behave the same whether entries come from a pool or
// are allocated one by one.
class SortedList : public testing::TestWithParam<int> {};

TEST_P(SortedList, DescendingInsertionIteratesAscendingAndEqualItemsFollowEarlierOnes) {
  int values[100];
  KaLinkedList<int> list(GetParam(), compareInt);
  // Each new value is smaller than all before it, so every insertion lands at the head.
  for (int v = 99; v >= 0; v--) {
    values[v] = v;
    ASSERT_EQ(list.newItem(&values[v]), 1);
  }
  int secondFive = 5;
  ASSERT_EQ(list.newItem(&secondFive), 1);

  std::vector<int*> got = contents(list);
  ASSERT_EQ(got.size(), 101u);
  std::vector<int*> want;
  for (int v = 0; v < 100; v++) {
    want.push_back(&values[v]);
    if (v == 5) want.push_back(&secondFive);
  }
  EXPECT_EQ(got, want);
  for (int* p : got) list.deleteItem(p);
}

TEST_P(SortedList, MixedInsertionMatchesAStableSort) {
  std::vector<int> values(101);
  unsigned seed = 12345;
  // The fixed seed and wrapping unsigned arithmetic give the same sequence on each run. The
  // remainder 0..16 less 8 gives -8..8, so 101 values over 17 possibilities must repeat.
  for (int& v : values) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<int>((seed >> 16) % 17) - 8;  // many duplicates, negatives too
  }
  KaLinkedList<int> list(GetParam(), compareInt);
  std::vector<int*> want;
  for (int& v : values) {
    ASSERT_EQ(list.newItem(&v), 1);
    want.push_back(&v);
  }
  // Stability keeps equal values in insertion order, the tie rule the list has to match; a plain
  // sort could order the pointers differently.
  std::stable_sort(want.begin(), want.end(), [](int* a, int* b) { return *a < *b; });
  EXPECT_EQ(contents(list), want);
  for (int* p : want) list.deleteItem(p);
}

// 101 is exactly what both tests insert; a smaller bound would make the last newItem return 0.
INSTANTIATE_TEST_SUITE_P(Lists, SortedList, testing::Values(0, 101), boundedOrNot);

TEST(LinkedList, FullBoundedListRefusesAndStaysIntact) {
  int a = 1, b = 2, c = 0;
  KaLinkedList<int> list(2, compareInt);
  EXPECT_EQ(list.newItem(&a), 1);
  EXPECT_EQ(list.newItem(&b), 1);
  // c sorts first, so a wrong insertion would show at the head.
  EXPECT_EQ(list.newItem(&c), 0);
  EXPECT_EQ(list.items(), 2);
  EXPECT_EQ(list.item(&c), nullptr);
  EXPECT_EQ(contents(list), (std::vector<int*>{&a, &b}));
  EXPECT_EQ(list.TailEntry()->item(), &b);
  // Walks backwards from the tail, checking the prev links that contents() does not touch.
  EXPECT_EQ(list.TailEntry()->prev()->item(), &a);

  list.deleteItem(&a);
  EXPECT_EQ(list.newItem(&c), 1);
  EXPECT_EQ(contents(list), (std::vector<int*>{&c, &b}));
  list.deleteItem(&b);
  list.deleteItem(&c);
}

TEST(LinkedList, BoundedListReusesTheLowestFreedPoolEntry) {
  int a = 0, b = 0, c = 0, d = 0;
  KaLinkedList<int> list(5);
  list.newItem(&a);
  list.newItem(&b);
  list.newItem(&c);
  EXPECT_EQ(list.FindEntry(&a)->id(), 0);
  EXPECT_EQ(list.FindEntry(&b)->id(), 1);
  EXPECT_EQ(list.FindEntry(&c)->id(), 2);
  EXPECT_EQ(list.deleteItem(&b), &b);
  // Entries 3 and 4 have never been used, so getting id 1 shows that the freed entry is preferred.
  // List order is separate from pool order: d still comes last.
  list.newItem(&d);
  EXPECT_EQ(list.FindEntry(&d)->id(), 1);
  EXPECT_EQ(contents(list), (std::vector<int*>{&a, &c, &d}));
  for (int* p : {&a, &c, &d}) list.deleteItem(p);
}

TEST(LinkedList, LookupAndRemovalGoByIdentityNotByValue) {
  int a = 5, b = 6, twin = 5;
  KaLinkedList<int> list(0, compareInt);
  list.newItem(&a);
  list.newItem(&b);
  EXPECT_EQ(list.item(&a), &a);
  // twin compares equal to a under compareInt, so only an address comparison gives null here.
  EXPECT_EQ(list.item(&twin), nullptr);
  EXPECT_EQ(list.deleteItem(&twin), nullptr);
  EXPECT_EQ(list.FindEntry(&twin), nullptr);
  EXPECT_EQ(list.items(), 2);
  EXPECT_EQ(list.deleteItem(&a), &a);
  EXPECT_EQ(list.deleteItem(&a), nullptr);
  EXPECT_EQ(list.items(), 1);
  list.deleteItem(&b);
}

TEST(LinkedList, IterationEndsWithNullAndThenStartsAgain) {
  KaLinkedList<int> list(3);
  EXPECT_EQ(list.firstItem(), nullptr);
  EXPECT_EQ(list.HeadEntry(), list.TailEntry());  // the sentinel alone

  int a = 0, b = 0;
  list.newItem(&a);
  list.newItem(&b);
  EXPECT_EQ(list.firstItem(), &a);
  EXPECT_EQ(list.nextItem(), &b);
  EXPECT_EQ(list.nextItem(), nullptr);
  EXPECT_EQ(list.nextItem(), &a);
  EXPECT_EQ(list.nextItem(), &b);
  // The cursor stands on the last item here, so this shows firstItem() rewinding from any
  // position.
  EXPECT_EQ(list.firstItem(), &a);
  list.deleteItem(&a);
  list.deleteItem(&b);
}

class DeleteWhileIterating : public testing::TestWithParam<int> {};

TEST_P(DeleteWhileIterating, DeletingEachReturnedItemEmptiesTheList) {
  int values[6] = {0, 1, 2, 3, 4, 5};
  KaLinkedList<int> list(GetParam());
  for (int& v : values) list.newItem(&v);
  std::vector<int*> seen;
  for (int* p = list.firstItem(); p; p = list.nextItem()) {
    seen.push_back(p);
    // Deletes the item the cursor has just returned; nextItem() must still reach the following
    // one.
    EXPECT_EQ(list.deleteItem(p), p);
  }
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(list.items(), 0);
  EXPECT_EQ(list.firstItem(), nullptr);
}

TEST_P(DeleteWhileIterating, DeletingSomeReturnedItemsKeepsTheRestInOrder) {
  int values[6] = {0, 1, 2, 3, 4, 5};
  KaLinkedList<int> list(GetParam());
  for (int& v : values) list.newItem(&v);
  int visited = 0;
  for (int* p = list.firstItem(); p; p = list.nextItem(), visited++)
    if (*p % 2 == 0) list.deleteItem(p);
  EXPECT_EQ(visited, 6);
  EXPECT_EQ(contents(list), (std::vector<int*>{&values[1], &values[3], &values[5]}));
  // contents() returns a separate vector, so these deletions cannot disturb the loop.
  for (int* p : contents(list)) list.deleteItem(p);
}

// Removing the item the iteration would return next skips it rather than
// leaving the iteration on a released entry.
TEST_P(DeleteWhileIterating, DeletingTheUpcomingItemSkipsIt) {
  int a = 0, b = 1, c = 2;
  KaLinkedList<int> list(GetParam());
  list.newItem(&a);
  list.newItem(&b);
  list.newItem(&c);
  EXPECT_EQ(list.firstItem(), &a);
  list.deleteItem(&b);
  EXPECT_EQ(list.nextItem(), &c);
  EXPECT_EQ(list.nextItem(), nullptr);
  list.deleteItem(&a);
  list.deleteItem(&c);
}

INSTANTIATE_TEST_SUITE_P(Lists, DeleteWhileIterating, testing::Values(0, 6), boundedOrNot);

TEST(LinkedListDeathTest, NegativeCapacityStopsWithTheExpressionText) {
  EXPECT_DEATH(KaLinkedListImpl list(-1), assertText("maxLength_>=0"));
}

}  // namespace
