/*
 * Checks the hash table both through KaHashTableImpl, whose default keys are ints, and through the
 * typed KaHashTable with its own equality and hash. Two limits can refuse a new pair: the pool of
 * maxNumItems entries and the capacity of the bucket the key hashes to. The parameterized tests
 * repeat the same steps on unbounded and bounded tables, and the rest cover reuse of entries,
 * negative keys and misuse. The table holds pointers to the caller's keys and items, so the tests
 * compare addresses, and the locals they point to have to outlive their entries.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "AssertText.h"
#include "utility/KaHashTable.h"

namespace {

// Walks the table with its own firstItem/nextItem iteration, so a call in the middle of another
// walk over the same table would move that walk's position.
std::vector<void*> contents(const KaHashTableImpl& table) {
  std::vector<void*> out;
  for (void* p = table.firstItem(); p; p = table.nextItem()) out.push_back(p);
  return out;
}

// The expected capacities fit the integer quotient maxNumItems / tableSize rounded up to a
// multiple of 10: 101 / 10 gives 10 and stays 10, 110 / 10 gives 11 and becomes 20, 4000 / 511
// gives 7 and becomes 10. A quotient of 0, as for 5 / 10, means unbounded bucket lists.
struct CapacityCase {
  int maxNumItems;
  int tableSize;
  int bucketCapacity;  // 0: unbounded bucket lists
};

std::string capacityName(const testing::TestParamInfo<CapacityCase>& info) {
  return "Items" + std::to_string(info.param.maxNumItems) + "Buckets" + std::to_string(info.param.tableSize);
}

class BucketCapacity : public testing::TestWithParam<CapacityCase> {};

// Keys 3, 3 + size, 3 + 2 size, ... all land in bucket 3 and fill it up.
TEST_P(BucketCapacity, OneBucketFillsAtItsCapacityOrWhenThePoolRunsOut) {
  const CapacityCase c = GetParam();
  KaHashTableImpl table(c.maxNumItems, c.tableSize);
  EXPECT_EQ(table.bucketCapacity(), c.bucketCapacity);

  // One key more than the pool holds, so the filling loop has to end in a refusal and
  // keys[accepted] is then the refused key.
  std::vector<int> keys(c.maxNumItems + 1);
  for (size_t i = 0; i < keys.size(); i++) keys[i] = 3 + static_cast<int>(i) * c.tableSize;
  int item = 0, accepted = 0;
  while (accepted < static_cast<int>(keys.size()) && table.newItem(&item, &keys[accepted])) accepted++;

  const int expected = c.bucketCapacity ? c.bucketCapacity : c.maxNumItems;
  EXPECT_EQ(accepted, expected);
  EXPECT_EQ(table.items(), expected);
  EXPECT_EQ(table.item(&keys[accepted]), nullptr);
  EXPECT_EQ(contents(table).size(), static_cast<size_t>(expected));

  // Another bucket still takes a pair when the pool has room.
  int otherKey = 4;
  // For 110 items in 10 buckets, bucket 3 stops at 20 and key 4 is still accepted; for 5 items the
  // pool itself is used up, so key 4 is refused too.
  EXPECT_EQ(table.newItem(&item, &otherKey), expected < c.maxNumItems ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BucketCapacity,
                         testing::Values(CapacityCase{100, 10, 10}, CapacityCase{101, 10, 10},
                                         CapacityCase{110, 10, 20}, CapacityCase{5, 10, 0},
                                         CapacityCase{4000, 511, 10}),
                         capacityName);

TEST(HashTable, FullPoolRefusesNewKeysButStillReplacesAndReusesFreedEntries) {
  int keys[21], items[21];
  KaHashTableImpl table(20, 4);  // buckets of 10: the pool fills first
  for (int i = 0; i < 21; i++) keys[i] = items[i] = i;
  for (int i = 0; i < 20; i++) ASSERT_EQ(table.newItem(&items[i], &keys[i]), 1) << i;

  EXPECT_EQ(table.newItem(&items[20], &keys[20]), 0);
  EXPECT_EQ(table.items(), 20);
  EXPECT_EQ(table.item(&keys[20]), nullptr);

  int replacement = -1;
  // Replacing the item of a key already present needs no free entry, so it succeeds on a full pool
  // and the count stays at 20.
  EXPECT_EQ(table.newItem(&replacement, &keys[5]), 1);
  EXPECT_EQ(table.items(), 20);

  EXPECT_EQ(table.deleteItem(&keys[7]), &items[7]);
  EXPECT_EQ(table.newItem(&items[20], &keys[20]), 1);
  // Key 7 was the eighth insertion and had entry 7. Its entry is the only free one in the pool, so
  // key 20 gets it although it belongs to bucket 0 and not 3.
  EXPECT_EQ(table.FindEntry(&keys[20])->id(), 7);

  for (int i = 0; i <= 20; i++) {
    void* want = i == 7 ? nullptr : i == 5 ? static_cast<void*>(&replacement) : &items[i];
    EXPECT_EQ(table.item(&keys[i]), want) << "key " << i;
  }
}

struct TableKind {
  int maxNumItems;
  int tableSize;
};

std::string kindName(const testing::TestParamInfo<TableKind>& info) {
  if (info.param.maxNumItems == 0) return "Unbounded";
  // Fewer items than buckets makes the quotient 0, the case in which the bucket lists are
  // unbounded while the pool still limits the table.
  return info.param.maxNumItems < info.param.tableSize ? "BoundedWithUnboundedBuckets"
                                                       : "BoundedWithBoundedBuckets";
}

class AnyTable : public testing::TestWithParam<TableKind> {
protected:
  KaHashTableImpl table{GetParam().maxNumItems, GetParam().tableSize};
};

TEST_P(AnyTable, ExistingKeyIsReplacedNotAdded) {
  // Two variables with equal values but different addresses: the table has to match keys by value,
  // yet keep the pointer it was first given.
  int key = 12, sameValue = 12, first = 1, second = 2;
  EXPECT_EQ(table.newItem(&first, &key), 1);
  EXPECT_EQ(table.newItem(&second, &sameValue), 1);
  EXPECT_EQ(table.items(), 1);
  EXPECT_EQ(table.item(&key), &second);
  EXPECT_EQ(table.FindEntry(&sameValue)->key(), &key);  // the stored key stays
  EXPECT_EQ(table.deleteItem(&sameValue), &second);
  EXPECT_EQ(table.items(), 0);
  EXPECT_EQ(table.deleteItem(&key), nullptr);
}

TEST_P(AnyTable, IterationGoesByBucketThenInsertionOrder) {
  EXPECT_EQ(table.firstItem(), nullptr);
  // k7 falls into the same bucket as k2 whatever the table size: 7 with 5 buckets, 18 with 16. It
  // therefore comes after i2, while i1 comes first from bucket 1 though it was inserted second.
  int k2 = 2, k1 = 1, k7 = 2 + table.tableSize(), i2 = 0, i1 = 0, i7 = 0;
  table.newItem(&i2, &k2);
  table.newItem(&i1, &k1);
  table.newItem(&i7, &k7);
  EXPECT_EQ(contents(table), (std::vector<void*>{&i1, &i2, &i7}));
  // Past the end the iteration stays ended until it is started again.
  EXPECT_EQ(table.nextItem(), nullptr);
  EXPECT_EQ(table.nextItem(), nullptr);
  EXPECT_EQ(table.firstItem(), &i1);
}

TEST_P(AnyTable, DeletingEachReturnedPairEmptiesTheTable) {
  int keys[12], items[12];
  for (int i = 0; i < 12; i++) {
    keys[i] = i * 3;  // several pairs share buckets
    ASSERT_EQ(table.newItem(&items[i], &keys[i]), 1);
  }
  int visited = 0;
  for (void* p = table.firstItem(); p; p = table.nextItem(), visited++) {
    int i = static_cast<int*>(p) - items;
    // Removes the very pair the iteration stands on; nextItem must still find the following one.
    // The 12 pairs just fill the smallest pool in the list of kinds.
    EXPECT_EQ(table.deleteItem(&keys[i]), p);
  }
  EXPECT_EQ(visited, 12);
  EXPECT_EQ(table.items(), 0);
  EXPECT_EQ(table.firstItem(), nullptr);
}

TEST_P(AnyTable, LookupsDuringAnIterationDoNotDisturbIt) {
  int keys[8], items[8];
  for (int i = 0; i < 8; i++) {
    keys[i] = i * table.tableSize();  // all in bucket 0
    table.newItem(&items[i], &keys[i]);
  }
  std::vector<void*> seen;
  for (void* p = table.firstItem(); p; p = table.nextItem()) {
    seen.push_back(p);
    // Finds the last pair of the bucket being walked. If lookups moved the iteration's position,
    // the walk would end early and fewer than 8 pairs would be seen.
    EXPECT_EQ(table.item(&keys[7]), &items[7]);
  }
  EXPECT_EQ(seen.size(), 8u);
}

// Unbounded; bounded with buckets of 10; bounded with unbounded buckets.
INSTANTIATE_TEST_SUITE_P(Kinds, AnyTable,
                         testing::Values(TableKind{0, 5}, TableKind{50, 5}, TableKind{12, 16}), kindName);

TEST(HashTable, DefaultKeysAreIntsAndNegativeOnesHashIntoTheTable) {
  KaHashTableImpl table(0, 7);
  struct {
    int key;
    // The non-negative remainder is expected: -4 % 7 is -4 in C++, which becomes 3, and INT_MIN %
    // 7 is -2, which becomes 5.
    int bucket;
  } const cases[] = {{3, 3}, {10, 3}, {-4, 3}, {-7, 0}, {-1, 6}, {INT_MIN, 5}, {INT_MAX, 1}};
  for (auto c : cases) {
    int key = c.key;
    EXPECT_EQ(table.hash(&key), c.bucket) << c.key;
  }

  int keys[] = {-1, -8, INT_MIN, 6}, items[4];
  for (int i = 0; i < 4; i++) ASSERT_EQ(table.newItem(&items[i], &keys[i]), 1);
  for (int i = 0; i < 4; i++) {
    // A copy at another address, so that the lookup succeeds by value and not by pointer.
    int copy = keys[i];
    EXPECT_EQ(table.item(&copy), &items[i]) << keys[i];
  }
  // -1, -8 and 6 share bucket 6 in insertion order; INT_MIN is in bucket 5.
  EXPECT_EQ(contents(table), (std::vector<void*>{&items[2], &items[0], &items[1], &items[3]}));
}

int equalText(std::string* a, std::string* b) { return *a == *b; }
int hashText(std::string* key) {
  unsigned h = 0;
  for (char c : *key) h = h * 31 + static_cast<unsigned char>(c);
  // Reduced while still unsigned, so the result is within 0..12; the 13 has to agree with the
  // table size given to the constructor.
  return static_cast<int>(h % 13);
}
// The first value past the end of a table of 13 buckets.
int hashOutOfRange(std::string*) { return 13; }

typedef KaHashTable<std::string, int> TextTable;

void insertWithHashOutOfRange() {
  TextTable table(10, 13, equalText, hashOutOfRange);
  std::string key = "x";
  int item = 0;
  // Construction succeeds, as the hash is not null; the bucket range check stops the program only
  // once a key is hashed here.
  table.newItem(&item, &key);
}

TEST(HashTable, TypedTableUsesItsOwnEqualityAndHash) {
  TextTable table(40, 13, equalText, hashText);
  std::string names[] = {"shoulder", "elbow", "wrist", "flange"};
  int joints[] = {2, 3, 5, 6};
  for (int i = 0; i < 4; i++) ASSERT_EQ(table.newItem(&joints[i], &names[i]), 1);
  std::string lookup = "wrist";
  EXPECT_EQ(table.item(&lookup), &joints[2]);
  std::string absent = "waist";
  EXPECT_EQ(table.item(&absent), nullptr);
  EXPECT_EQ(table.deleteItem(&lookup), &joints[2]);
  EXPECT_EQ(table.items(), 3);
}

TEST(HashTableDeathTest, MisuseStopsWithTheExpressionText) {
  // The text has to match the asserted expression character for character, spacing included, since
  // assertText escapes the pattern characters in it.
  EXPECT_DEATH(KaHashTableImpl t(-1, 10), assertText("maxNumItems>=0"));
  EXPECT_DEATH(KaHashTableImpl t(10, 0), assertText("tableSize>0"));
  EXPECT_DEATH(TextTable t(10, 13, equalText, nullptr),
               assertText("equalFn_ != nullptr && hashFn_ != nullptr"));
  EXPECT_DEATH(insertWithHashOutOfRange(), assertText("b >= 0 && b < tableSize_"));
}

}  // namespace
