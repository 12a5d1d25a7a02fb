#ifndef KA_HASH_TABLE_H
#define KA_HASH_TABLE_H

#include <assert.h>

#include "utility/KaHashTableImpl.h"

// The typed table over KaHashTableImpl: V* items under K* keys. Both the
// equality and the hash function are required; the hash must return a value
// in 0 .. tableSize() - 1.
template <class K, class V>
class KaHashTable : public KaHashTableImpl {
public:
  typedef int (*EqualFn)(K* a, K* b);
  typedef int (*HashFn)(K* key);

  KaHashTable(int maxNumItems, int tableSize, EqualFn equalFn, HashFn hashFn)
      : KaHashTableImpl(maxNumItems, tableSize), equalFn_(equalFn), hashFn_(hashFn) {
    assert(equalFn_ != nullptr && hashFn_ != nullptr);
  }

  int equal(void* a, void* b) const override { return equalFn_(static_cast<K*>(a), static_cast<K*>(b)); }
  int hash(void* key) const override { return hashFn_(static_cast<K*>(key)); }

  int newItem(V* item, K* key) { return KaHashTableImpl::newItem(item, key); }
  V* deleteItem(K* key) { return static_cast<V*>(KaHashTableImpl::deleteItem(key)); }
  V* item(K* key) const { return static_cast<V*>(KaHashTableImpl::item(key)); }
  V* firstItem() const { return static_cast<V*>(KaHashTableImpl::firstItem()); }
  V* nextItem() const { return static_cast<V*>(KaHashTableImpl::nextItem()); }

private:
  EqualFn equalFn_;
  HashFn hashFn_;
};

#endif
