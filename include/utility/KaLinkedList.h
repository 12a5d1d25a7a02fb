#ifndef KA_LINKED_LIST_H
#define KA_LINKED_LIST_H

#include "utility/KaLinkedListImpl.h"

// The typed list over KaLinkedListImpl: the same behaviour with T* in place
// of the untyped pointers. The optional comparison function orders the items
// (negative when a sorts before b); without one, items keep their insertion
// order.
template <class T>
class KaLinkedList : public KaLinkedListImpl {
public:
  typedef int (*CompareFn)(T* a, T* b);

  explicit KaLinkedList(int maxLength, CompareFn compareFn = nullptr)
      : KaLinkedListImpl(maxLength), compareFn_(compareFn) {}

  int compare(void* a, void* b) const override {
    return compareFn_ ? compareFn_(static_cast<T*>(a), static_cast<T*>(b)) : 0;
  }

  int newItem(T* item) { return KaLinkedListImpl::newItem(item); }
  T* deleteItem(T* item) { return static_cast<T*>(KaLinkedListImpl::deleteItem(item)); }
  T* item(T* item) const { return static_cast<T*>(KaLinkedListImpl::item(item)); }
  T* firstItem() const { return static_cast<T*>(KaLinkedListImpl::firstItem()); }
  T* nextItem() const { return static_cast<T*>(KaLinkedListImpl::nextItem()); }

private:
  CompareFn compareFn_;
};

#endif
