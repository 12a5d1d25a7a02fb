#ifndef KA_HASH_TABLE_IMPL_H
#define KA_HASH_TABLE_IMPL_H

#include "utility/KaHashTableEntry.h"
#include "utility/KaLinkedList.h"

class KaBitmap;

// Maps untyped key pointers to untyped item pointers with separate chaining
// over a fixed number of buckets. equal() and hash() give the keys their
// meaning; by default a key points at an int. The table stores pointers only
// and never owns keys or items.
//
// Bounded (maxNumItems > 0): at most maxNumItems pairs, their entries drawn
// from a pool allocated at construction. Each bucket then holds at most
// bucketCapacity() = 10 * ceil(q / 10) entries, q = maxNumItems / tableSize
// (integer division), so a bucket can fill up before the table does. When
// q is 0 the buckets are unbounded and allocate a link per insertion;
// otherwise a bounded table allocates nothing after construction.
// Unbounded (maxNumItems == 0): one entry is allocated per pair.
//
// An insertion into a full pool or a full bucket is refused: newItem()
// returns 0 and the table is unchanged.
//
// Iteration goes bucket by bucket in index order, and within a bucket in
// insertion order:
//   for (void* p = table.firstItem(); p; p = table.nextItem()) ...
// After the end nextItem() keeps returning null until firstItem() starts
// again. During the loop the pair whose item was returned last may be
// deleted; any other change invalidates the loop. Lookups do not disturb it.
// A null item cannot be told from the end.
//
// Not thread-safe; not copyable.
class KaHashTableImpl {
public:
  KaHashTableImpl(int maxNumItems, int tableSize);  // 0 items: unbounded; tableSize > 0
  virtual ~KaHashTableImpl();                       // leaves keys and items alone

  KaHashTableImpl(const KaHashTableImpl&) = delete;
  KaHashTableImpl& operator=(const KaHashTableImpl&) = delete;

  // Non-zero when the keys are equal. Default: the keys read as ints.
  virtual int equal(void* a, void* b) const;

  // The key's bucket, which must lie in 0 .. tableSize() - 1 (a value outside
  // it stops the program with "b >= 0 && b < tableSize_"). Default: the key
  // read as an int, modulo tableSize(), negative keys included.
  virtual int hash(void* key) const;

  // Stores the pair, or replaces the item of a key already present (items()
  // then stays the same). 1 on success, 0 when the pool or the key's bucket
  // is full.
  int newItem(void* item, void* key);

  void* deleteItem(void* key);  // the key's item, removed; null when absent
  void* item(void* key) const;  // the key's item; null when absent

  void* firstItem() const;  // the first item, null when empty
  void* nextItem() const;   // the following item, null at the end

  int items() const { return items_; }
  int tableSize() const { return tableSize_; }
  int maxNumItems() const { return maxNumItems_; }
  int bucketCapacity() const;  // entries a bucket may hold; 0 means unbounded

  KaHashTableEntry* FindEntry(void* key) const;  // null when absent

private:
  int Bucket(void* key) const;

  int maxNumItems_;
  KaBitmap* bitmap_;
  KaHashTableEntry* entries_;
  KaLinkedList<KaHashTableEntry>** buckets_;
  mutable int bucket_;
  int items_;
  int tableSize_;
};

#endif
