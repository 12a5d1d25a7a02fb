// listcheck: exercises the linked list, a sorted list and the hash table
// with int items, prints what it did and exits 0 when every check held.

#include <stdio.h>

#include "utility/KaBitmap.h"
#include "utility/KaHashTable.h"
#include "utility/KaLinkedList.h"

namespace {

// Shared by all sections through check(); main turns a non-zero count into exit code 1.
int failures = 0;

// A failed check is printed and counted but does not stop the run, so one run reports every
// failure it reaches.
void check(bool ok, const char* what) {
  if (!ok) {
    printf("listcheck: FAILED: %s\n", what);
    failures++;
  }
}

// Comparing instead of subtracting keeps the result right for ints far apart, where a difference
// would overflow.
int compareInt(int* a, int* b) { return *a > *b ? 1 : (*a < *b ? -1 : 0); }
int equalInt(int* a, int* b) { return *a == *b; }
// The % operator keeps the sign of its left operand, so negative remainders are shifted into 0..9:
// -3 gives -3, then 7. Key 7 gives 7 too, so the keys -5 .. 14 used below collide in pairs.
int hashInt(int* key) {
  int b = *key % 10;
  return b < 0 ? b + 10 : b;
}

// The list itself holds the iteration position, even through a const reference, so calling this
// inside a walk over the same list would move that walk's position.
void printList(const char* title, const KaLinkedList<int>& list) {
  printf("%s (%d items):", title, list.items());
  for (int* p = list.firstItem(); p; p = list.nextItem()) printf(" %d", *p);
  printf("\n");
}

void checkBitmap() {
  KaBitmap bitmap(64);
  bitmap.selfTest();
  printf("bitmap: selfTest of 64 bits passed\n");
}

void checkList() {
  // The list hands back the very pointers it was given, so the array is declared first and
  // outlives it.
  int values[10];
  KaLinkedList<int> list(0);
  for (int i = 0; i < 10; i++) {
    values[i] = 10 * i;
    list.newItem(&values[i]);
  }
  printList("list: inserted 0, 10, .. 90", list);
  check(list.items() == 10, "list holds 10 items");

  // Deletes the item the walk is standing on; nextItem() must still find the successor. 0, 20, 40,
  // 60 and 80 go, and p is not read after its deletion.
  for (int* p = list.firstItem(); p; p = list.nextItem())
    if (*p % 20 == 0) list.deleteItem(p);
  printList("list: deleted multiples of 20 while iterating", list);
  int expect = 10;
  bool inOrder = list.items() == 5;
  for (int* p = list.firstItem(); p; p = list.nextItem(), expect += 20) inOrder = inOrder && *p == expect;
  check(inOrder, "list keeps 10, 30, 50, 70, 90 in insertion order");

  // Equal to values[3] but at another address, so a lookup that compared values would wrongly find
  // it.
  int other = 30;
  check(list.item(&other) == nullptr, "list lookup goes by identity, not by value");
  check(list.item(&values[3]) == &values[3], "list finds a held item");

  for (int* p = list.firstItem(); p; p = list.nextItem()) list.deleteItem(p);
  check(list.items() == 0 && list.firstItem() == nullptr, "list is empty after deleting everything");
  printf("list: emptied\n");
}

void checkSortedList() {
  // 3 and 9 occur twice, so the sort also has to cope with equal items.
  int values[] = {7, 3, 9, 3, 1, 8, 0, 5, 9, 2, 6, 4};
  const int n = sizeof values / sizeof values[0];
  KaLinkedList<int> list(n, compareInt);
  for (int i = 0; i < n; i++) check(list.newItem(&values[i]) == 1, "sorted list accepts up to its capacity");
  printList("sorted list: inserted 7 3 9 3 1 8 0 5 9 2 6 4", list);

  bool ascending = list.items() == n;
  int* prev = nullptr;
  // Only a strictly larger predecessor fails, so the neighbouring pairs 3 3 and 9 9 pass.
  for (int* p = list.firstItem(); p; prev = p, p = list.nextItem())
    if (prev && *prev > *p) ascending = false;
  check(ascending, "sorted list iterates in ascending order");

  int extra = 5;
  check(list.newItem(&extra) == 0, "full sorted list refuses another item");
  check(list.items() == n && list.item(&extra) == nullptr, "refused item is not in the list");
  printf("sorted list: full at %d items, a further insertion was refused\n", n);

  // Frees one of the n places, which lets the same &extra that was refused above go in.
  list.deleteItem(&values[0]);  // the 7
  check(list.newItem(&extra) == 1, "sorted list accepts again after a deletion");
  printList("sorted list: deleted 7, inserted another 5", list);
  int* afterFirstFive = nullptr;
  // The inner nextItem() moves the position the loop itself uses, so the loop goes on after extra.
  // That is harmless here, as only &values[7], the earlier 5, is searched for.
  for (int* p = list.firstItem(); p; p = list.nextItem())
    if (p == &values[7]) afterFirstFive = list.nextItem();
  check(afterFirstFive == &extra, "an equal item goes after the earlier one");

  for (int* p = list.firstItem(); p; p = list.nextItem()) list.deleteItem(p);
}

void checkHashTable() {
  const int n = 20;
  int keys[n], items[n];
  KaHashTable<int, int> table(100, 10, equalInt, hashInt);
  for (int i = 0; i < n; i++) {
    // Keys run from -5 to 14. Squares repeat, as -5 and 5 both give 25, so an item is identified
    // by its address and not its value.
    keys[i] = i - 5;
    items[i] = keys[i] * keys[i];
    check(table.newItem(&items[i], &keys[i]) == 1, "table stores a pair");
  }
  printf("hash table: stored keys -5 .. 14 with items key*key, %d pairs in %d buckets\n", table.items(),
         table.tableSize());

  bool found = true;
  for (int k = -5; k < 15; k++) {
    int key = k;  // a different pointer to an equal key
    int* item = table.item(&key);
    found = found && item && *item == k * k;
  }
  check(found, "table finds every key by value");

  printf("hash table: items in bucket order:");
  int visited = 0;
  for (int* p = table.firstItem(); p; p = table.nextItem(), visited++) printf(" %d", *p);
  printf("\n");
  check(visited == n, "table iteration visits every pair once");

  // Key 3 is keys[8], since keys[i] is i - 5. The lookup through &keys[8] shows that the new item
  // is reached from any pointer to an equal key.
  int replacement = -1, key = 3;
  check(table.newItem(&replacement, &key) == 1 && table.items() == n, "replacing keeps the count");
  check(table.item(&keys[8]) == &replacement, "the replaced key gives the new item");
  printf("hash table: replaced the item of key 3\n");

  // 99 hashes to 9, like the stored keys -1 and 9, so the miss has to be settled by equalInt.
  int missing = 99;
  check(table.deleteItem(&missing) == nullptr, "deleting an absent key gives null");
  // Iteration yields items while deletion needs a key, so the inner loop looks for the key whose
  // lookup returns this same pointer. The lookups and the deletion must leave the table's
  // iteration position usable for nextItem().
  for (int* p = table.firstItem(); p; p = table.nextItem()) {
    for (int i = 0; i < n; i++)
      if (table.item(&keys[i]) == p) {
        table.deleteItem(&keys[i]);
        break;
      }
  }
  check(table.items() == 0 && table.firstItem() == nullptr, "table is empty after deleting everything");
  printf("hash table: deleted every pair while iterating\n");
}

}  // namespace

int main() {
  checkBitmap();
  checkList();
  checkSortedList();
  checkHashTable();
  if (failures) {
    printf("listcheck: %d checks failed\n", failures);
    return 1;
  }
  printf("listcheck: all checks passed\n");
  return 0;
}
