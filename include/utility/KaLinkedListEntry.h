#ifndef KA_LINKED_LIST_ENTRY_H
#define KA_LINKED_LIST_ENTRY_H

// One link of a KaLinkedListImpl: the neighbours and the stored item pointer.
// Entries belong to their list (taken from its pool, or allocated one by one
// by an unbounded list); callers only read them.
class KaLinkedListEntry {
public:
  KaLinkedListEntry() : prev_(nullptr), next_(nullptr), item_(nullptr), id_(0) {}

  KaLinkedListEntry* prev() const { return prev_; }
  KaLinkedListEntry* next() const { return next_; }
  void* item() const { return item_; }
  int id() const { return id_; }  // slot in the list's pool; 0 for a lone entry

private:
  friend class KaLinkedListImpl;

  KaLinkedListEntry* prev_;
  KaLinkedListEntry* next_;
  void* item_;
  int id_;
};

#endif
