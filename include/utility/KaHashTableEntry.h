#ifndef KA_HASH_TABLE_ENTRY_H
#define KA_HASH_TABLE_ENTRY_H

// One key-item pair of a KaHashTableImpl. Entries belong to their table
// (taken from its pool, or allocated one by one by an unbounded table);
// callers only read them.
class KaHashTableEntry {
public:
  KaHashTableEntry() : item_(nullptr), key_(nullptr), id_(0) {}

  void* item() const { return item_; }
  void* key() const { return key_; }
  int id() const { return id_; }  // slot in the table's pool; 0 for a lone entry

private:
  friend class KaHashTableImpl;

  void* item_;
  void* key_;
  int id_;
};

#endif
