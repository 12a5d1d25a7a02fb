// Bounded containers must not allocate once built. Every operator new of
// this test program is counted (support/AllocationCounter.h).

#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "utility/KaHashTable.h"
#include "utility/KaLinkedList.h"

namespace {

int compareInt(int* a, int* b) { return *a > *b ? 1 : (*a < *b ? -1 : 0); }

// Inserts and removes values in a scrambled order, refusals included.
template <class Insert, class Remove>
void burst(int count, Insert insert, Remove remove) {
  for (int round = 0; round < 50; round++) {
    for (int i = 0; i < count; i++) insert((i * 7 + round) % count);
    for (int i = 0; i < count; i++) remove((i * 11 + round) % count);
  }
}

TEST(Allocation, BoundedSortedListAllocatesNothingAfterConstruction) {
  int values[48];
  for (int i = 0; i < 48; i++) values[i] = i % 9;
  KaLinkedList<int> list(32, compareInt);  // smaller than the burst: some inserts refused
  long before = allocationCount();
  burst(
      48, [&](int i) { list.newItem(&values[i]); }, [&](int i) { list.deleteItem(&values[i]); });
  for (int* p = list.firstItem(); p; p = list.nextItem()) list.deleteItem(p);
  EXPECT_EQ(allocationCount() - before, 0);
}

TEST(Allocation, BoundedHashTableAllocatesNothingAfterConstruction) {
  int keys[600], items[600];
  for (int i = 0; i < 600; i++) keys[i] = i * 37 - 3000;
  KaHashTableImpl table(500, 64);  // buckets of 10; some fill before the pool
  long before = allocationCount();
  burst(
      600, [&](int i) { table.newItem(&items[i], &keys[i]); }, [&](int i) { table.deleteItem(&keys[i]); });
  for (int i = 0; i < 600; i++) table.item(&keys[i]);
  for (void* p = table.firstItem(); p; p = table.nextItem()) {
    int i = static_cast<int*>(p) - items;
    table.deleteItem(&keys[i]);
  }
  EXPECT_EQ(allocationCount() - before, 0);
  EXPECT_EQ(table.items(), 0);
}

// The counter itself must see the containers' allocations.
TEST(Allocation, UnboundedListIsSeenAllocating) {
  int values[4] = {0, 1, 2, 3};
  KaLinkedList<int> list(0);
  long before = allocationCount();
  for (int& v : values) list.newItem(&v);
  EXPECT_EQ(allocationCount() - before, 4);
  for (int& v : values) list.deleteItem(&v);
}

}  // namespace
