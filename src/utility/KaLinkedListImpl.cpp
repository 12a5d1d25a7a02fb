/*
 * A doubly linked ring of item pointers around a sentinel, head_, so insertion and removal need no
 * special case at the ends. A positive maximum length takes links from a fixed array tracked by a
 * bitmap, while 0 takes them from the heap without limit. firstItem and nextItem share one cursor,
 * so iterations cannot be nested.
 */
#include "utility/KaLinkedListImpl.h"

#include <assert.h>

#include "utility/KaBitmap.h"

KaLinkedListImpl::KaLinkedListImpl(int maxLength)
    : maxLength_(maxLength),
      bitmap_(nullptr),
      entries_(nullptr),
      head_(nullptr),
      cursor_(nullptr),
      items_(0) {
  assert(maxLength_>=0);
  head_ = new KaLinkedListEntry;
  head_->prev_ = head_;
  head_->next_ = head_;
  cursor_ = head_;
  if (maxLength_ > 0) {
    bitmap_ = new KaBitmap(maxLength_);
    entries_ = new KaLinkedListEntry[maxLength_];
    for (int i = 0; i < maxLength_; i++) entries_[i].id_ = i;
  }
}

KaLinkedListImpl::~KaLinkedListImpl() {
  if (maxLength_ > 0) {
    assert(items_ == maxLength_ - bitmap_->numClear());
    delete[] entries_;
    delete bitmap_;
  } else {
    while (items_ > 0) deleteItem(HeadEntry()->item_);
  }
  delete head_;
}

int KaLinkedListImpl::compare(void* a, void* b) const { return a == b ? 1 : 0; }

int KaLinkedListImpl::newItem(void* item) {
  // Walks back from the tail past entries that compare greater and inserts after e. An equal item
  // lands behind its equals, and with the compare above, which returns 1 or 0, a new item is
  // simply appended.
  KaLinkedListEntry* e = TailEntry();
  for (int i = 0; i < items_; i++) {
    if (compare(item, e->item_) >= 0) break;
    e = e->prev_;
  }

  KaLinkedListEntry* newEntry;
  if (maxLength_ > 0) {
    int n = bitmap_->findAndSet();
    if (n < 0) return 0;  // full: refused, nothing touched
    newEntry = &entries_[n];
    assert(n == newEntry->id());
  } else {
    newEntry = new KaLinkedListEntry;
  }
  newEntry->item_ = item;

  newEntry->prev_ = e;
  newEntry->next_ = e->next_;
  // e->next_ must still be the old neighbour here, so it is overwritten last.
  e->next_->prev_ = newEntry;
  e->next_ = newEntry;
  items_++;
  return 1;
}

void* KaLinkedListImpl::deleteItem(void* item) {
  KaLinkedListEntry* e = FindEntry(item);
  if (!e) return nullptr;
  // Keeps a running iteration valid when the entry it will return next goes.
  if (cursor_ == e) cursor_ = e->next_;
  e->prev_->next_ = e->next_;
  e->next_->prev_ = e->prev_;
  if (maxLength_ > 0)
    bitmap_->clear(e->id_);
  else
    delete e;
  items_--;
  return item;
}

void* KaLinkedListImpl::item(void* item) const { return FindEntry(item) ? item : nullptr; }

void* KaLinkedListImpl::firstItem() const {
  // Points one ahead of the returned entry, so the caller may delete that entry before asking for
  // the next.
  cursor_ = HeadEntry()->next_;
  return HeadEntry()->item_;
}

void* KaLinkedListImpl::nextItem() const {
  // At the end the cursor rests on the sentinel: its item_ comes back, and the following call
  // starts over at the head.
  void* item = cursor_->item_;
  cursor_ = cursor_->next_;
  return item;
}

KaLinkedListEntry* KaLinkedListImpl::HeadEntry() const { return head_->next_; }

KaLinkedListEntry* KaLinkedListImpl::TailEntry() const { return head_->prev_; }

KaLinkedListEntry* KaLinkedListImpl::FindEntry(void* item) const {
  KaLinkedListEntry* e = HeadEntry();
  for (int i = 0; i < items_; i++, e = e->next_)
    if (e->item_ == item) return e;
  return nullptr;
}
