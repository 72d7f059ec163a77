// TABSFirstEntryMemo: the first entries of the child pages a descent over
// keys tied on their stored prefix compares with, kept between descents.
//
// Separators cut short cannot tell apart keys that share a long prefix, so a
// search by condition halves over the first entries of the children, and a
// descent for one entry (an insert or a delete) places its key and record
// address against the first entry of each child whose separator ties with
// it: a leaf read per step (more below a node), and every descent meets the
// same children at the top of its halving. Each first entry kept is entry 0
// of one leaf, the leftmost of the child's subtree; it is forgotten when
// that leaf's entry 0 changes, when the leaf leaves the tree and when pages
// whose leftmost leaf it is merge (ForgetLeaf), and all of them when the
// root gives up a level (Clear); a split changes none. What is kept holds
// only while the stamp it was read under holds (TABSKeptPathStamp: the
// session, the root, the page manager's generation and a count of the
// changes to the tree that are not followed entry by entry); the caller
// keeps it out of use when another process may write the file. Bounded, it
// keeps what it has once full.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/storage/btree/btree_path_stamp.h"
#include "engine/storage/table/index_key_path.h"

namespace roz {

class TABSFirstEntryMemo {
 public:
  static constexpr size_t kMaxEntries = 8192;

  struct Entry {
    const uint8_t* Key = nullptr;
    const uint8_t* Value = nullptr;
  };

  void Init(int32_t key_size, int32_t value_size);
  // Forgets everything unless `stamp` is the one the memo was filled under.
  void Sync(const TABSKeptPathStamp& stamp);
  // Forgets everything; the next Sync starts afresh.
  void Clear();
  bool Find(int32_t child_no, Entry& entry) const;
  // Keeps the first entry of `child_no`: entry 0 of the leaf `leaf_no`.
  void Add(int32_t child_no, int32_t leaf_no, const uint8_t* key, const uint8_t* value);
  // Entry 0 of the leaf changed, or the leaf left the tree: the first
  // entries read from it are forgotten.
  void ForgetLeaf(int32_t leaf_no);

 private:
  // Open addressing with linear probing: a descent looks up a child at
  // every tied step, and one slot holds the page number and the entry, so
  // a lookup mostly costs one cache line.
  size_t SlotSize() const { return sizeof(int32_t) + key_size_ + value_size_; }
  uint8_t* Slot(size_t index) { return slots_.data() + index * SlotSize(); }
  const uint8_t* Slot(size_t index) const { return slots_.data() + index * SlotSize(); }
  static int32_t ChildOf(const uint8_t* slot);
  size_t Home(int32_t child_no) const;
  // The slot of the child, or of the empty slot where it would go.
  size_t Probe(int32_t child_no) const;
  void Grow();
  void Remove(size_t index) noexcept;

  size_t key_size_ = 0;
  size_t value_size_ = 0;
  bool synced_ = false;
  TABSKeptPathStamp stamp_;
  std::vector<uint8_t> slots_;  // child page (-1: empty), key, value
  size_t capacity_ = 0;         // slots, a power of two
  size_t count_ = 0;
  std::unordered_multimap<int32_t, int32_t> children_;  // leaf -> the child pages it gave a first entry
};

}  // namespace roz
