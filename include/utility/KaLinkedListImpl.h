#ifndef KA_LINKED_LIST_IMPL_H
#define KA_LINKED_LIST_IMPL_H

#include "utility/KaLinkedListEntry.h"

class KaBitmap;

// A doubly linked list of untyped item pointers, kept in the order given by
// compare(), and optionally bounded. The list stores pointers only and never
// owns the items.
//
// Bounded (maxLength > 0): the list holds at most maxLength items and takes
// its entries from a pool allocated at construction, handing out the lowest
// free slot first; inserting and removing never allocate. An insertion into
// a full list is refused: newItem() returns 0 and the list is unchanged.
// Unbounded (maxLength == 0): one entry is allocated per item.
//
// Order: a new item goes after the last item (walking back from the tail)
// that it does not compare below, so with an ordering compare() the list
// stays ascending and equal items keep their insertion order. The default
// compare() is never negative, so items are appended.
//
// Iteration:
//   for (void* p = list.firstItem(); p; p = list.nextItem()) ...
// The end shows as null; a nextItem() after the null starts again with the
// first item. During the loop the item just returned may be deleted; any
// other deletion, or an insertion, invalidates the loop. A null item cannot
// be told from the end.
//
// Lookup and removal go by pointer identity, never by compare(). Not
// thread-safe; not copyable.
class KaLinkedListImpl {
public:
  explicit KaLinkedListImpl(int maxLength);  // 0 means unbounded
  virtual ~KaLinkedListImpl();               // leaves the items alone

  KaLinkedListImpl(const KaLinkedListImpl&) = delete;
  KaLinkedListImpl& operator=(const KaLinkedListImpl&) = delete;

  // <0 when a sorts before b. Default: 1 when a and b are the same pointer,
  // else 0.
  virtual int compare(void* a, void* b) const;

  // 1 when the item was inserted, 0 when a bounded list was full.
  int newItem(void* item);

  // Removes the first entry holding exactly this pointer and returns it;
  // null when no entry holds it.
  void* deleteItem(void* item);

  void* item(void* item) const;  // item when the list holds it, else null

  void* firstItem() const;  // the first item, null when empty
  void* nextItem() const;   // the following item, null at the end

  int items() const { return items_; }
  int maxLength() const { return maxLength_; }

  KaLinkedListEntry* HeadEntry() const;            // first entry; the sentinel when empty
  KaLinkedListEntry* TailEntry() const;            // last entry; the sentinel when empty
  KaLinkedListEntry* FindEntry(void* item) const;  // null when absent

private:
  int maxLength_;
  KaBitmap* bitmap_;
  KaLinkedListEntry* entries_;
  KaLinkedListEntry* head_;
  mutable KaLinkedListEntry* cursor_;
  int items_;
};

#endif
