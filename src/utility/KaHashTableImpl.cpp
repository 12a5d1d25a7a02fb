/*
 * Maps keys to item pointers through buckets that are linked lists of entries. A positive maximum
 * item count draws the entries from a fixed array whose free slots a bitmap tracks; with 0 they
 * come from the heap. FindEntry picks the bucket by hash and the entry by equal, so keys that
 * compare equal must hash alike. Iteration keeps its place in bucket_ and in that bucket's cursor,
 * so one runs at a time.
 */
#include "utility/KaHashTableImpl.h"

#include <assert.h>

#include "utility/KaBitmap.h"

KaHashTableImpl::KaHashTableImpl(int maxNumItems, int tableSize)
    : maxNumItems_(maxNumItems),
      bitmap_(nullptr),
      entries_(nullptr),
      buckets_(nullptr),
      bucket_(0),
      items_(0),
      tableSize_(tableSize) {
  assert(maxNumItems>=0);
  assert(tableSize>0);
  buckets_ = new KaLinkedList<KaHashTableEntry>*[tableSize_];
  if (maxNumItems_ > 0) {
    int q = maxNumItems_ / tableSize_;
    // The average share per bucket, rounded up to a multiple of 10: 100 items over 8 buckets give
    // q = 12 and a capacity of 20. A bucket can therefore fill before the pool does.
    int capacity = 10 * ((q + 9) / 10);
    for (int b = 0; b < tableSize_; b++) buckets_[b] = new KaLinkedList<KaHashTableEntry>(capacity);
    bitmap_ = new KaBitmap(maxNumItems_);
    entries_ = new KaHashTableEntry[maxNumItems_];
    // The id lets deletion return a slot to the bitmap from the entry alone.
    for (int i = 0; i < maxNumItems_; i++) entries_[i].id_ = i;
  } else {
    for (int b = 0; b < tableSize_; b++) buckets_[b] = new KaLinkedList<KaHashTableEntry>(0);
  }
}

KaHashTableImpl::~KaHashTableImpl() {
  if (maxNumItems_ > 0) {
    assert(items_ == maxNumItems_ - bitmap_->numClear());
  } else {
    for (int b = 0; b < tableSize_; b++) {
      KaLinkedList<KaHashTableEntry>* list = buckets_[b];
      while (KaHashTableEntry* e = list->firstItem()) {
        list->deleteItem(e);
        delete e;
      }
    }
  }
  for (int b = 0; b < tableSize_; b++) delete buckets_[b];
  delete[] buckets_;
  delete bitmap_;
  delete[] entries_;
}

int KaHashTableImpl::equal(void* a, void* b) const {
  return *static_cast<int*>(a) == *static_cast<int*>(b) ? 1 : 0;
}

int KaHashTableImpl::hash(void* key) const {
  // In C++ -7 % 5 is -2, which the next line moves to bucket 3.
  int b = *static_cast<int*>(key) % tableSize();
  return b < 0 ? b + tableSize() : b;
}

int KaHashTableImpl::Bucket(void* key) const {
  int b = hash(key);
  assert(b >= 0 && b < tableSize_);
  return b;
}

int KaHashTableImpl::bucketCapacity() const { return buckets_[0]->maxLength(); }

KaHashTableEntry* KaHashTableImpl::FindEntry(void* key) const {
  // Walks the links directly rather than with the bucket's cursor, so that a
  // lookup never disturbs a running iteration.
  const KaLinkedList<KaHashTableEntry>* list = buckets_[Bucket(key)];
  KaLinkedListEntry* link = list->HeadEntry();
  for (int i = 0; i < list->items(); i++, link = link->next()) {
    KaHashTableEntry* e = static_cast<KaHashTableEntry*>(link->item());
    if (equal(e->key_, key)) return e;
  }
  return nullptr;
}

int KaHashTableImpl::newItem(void* item, void* key) {
  KaHashTableEntry* found = FindEntry(key);
  if (found) {
    // The entry keeps its first key pointer; only the item is replaced.
    found->item_ = item;
    return 1;
  }
  int b = Bucket(key);

  KaHashTableEntry* newEntry;
  int n = -1;
  if (maxNumItems_ > 0) {
    n = bitmap_->findAndSet();
    if (n < 0) return 0;  // pool full: refused, nothing touched
    newEntry = &entries_[n];
    assert(newEntry->id() == n);
  } else {
    newEntry = new KaHashTableEntry;
  }
  newEntry->item_ = item;
  // Only the pointer is kept, so the key must outlive the entry.
  newEntry->key_ = key;

  if (!buckets_[b]->newItem(newEntry)) {
    // Bucket full: give the entry back so the table is as it was.
    if (maxNumItems_ > 0)
      bitmap_->clear(n);
    else
      delete newEntry;
    return 0;
  }
  items_++;
  return 1;
}

void* KaHashTableImpl::deleteItem(void* key) {
  KaHashTableEntry* e = FindEntry(key);
  if (!e) return nullptr;
  buckets_[Bucket(key)]->deleteItem(e);
  // The list dropped its link, not the entry, so e stays readable until it is freed below.
  void* item = e->item_;
  if (maxNumItems_ > 0)
    bitmap_->clear(e->id_);
  else
    delete e;
  items_--;
  return item;
}

void* KaHashTableImpl::item(void* key) const {
  KaHashTableEntry* e = FindEntry(key);
  return e ? e->item_ : nullptr;
}

void* KaHashTableImpl::firstItem() const {
  for (bucket_ = 0; bucket_ < tableSize_; bucket_++) {
    KaHashTableEntry* e = buckets_[bucket_]->firstItem();
    if (e) return e->item_;
  }
  return nullptr;
}

void* KaHashTableImpl::nextItem() const {
  // bucket_ equals tableSize_ once an iteration has run out, so further calls keep returning null.
  if (bucket_ >= tableSize_) return nullptr;
  KaHashTableEntry* e = buckets_[bucket_]->nextItem();
  if (e) return e->item_;
  for (bucket_++; bucket_ < tableSize_; bucket_++) {
    e = buckets_[bucket_]->firstItem();
    if (e) return e->item_;
  }
  return nullptr;
}
