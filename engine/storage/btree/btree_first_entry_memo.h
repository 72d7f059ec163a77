// TABSFirstEntryMemo: the first entries of the child pages a search by
// condition halves over, kept between searches.
//
// Separators cut short cannot tell apart keys that share a long prefix, so
// such a search reads the first entry of each child it halves over: a leaf
// read per step (more below a node), and every search meets the same
// children at the top of its halving. What is kept holds only while the
// stamp it was read under holds (TABSKeptPathStamp: the session, the root,
// the page manager's generation and the index's change count); the caller
// keeps it out of use when another process may write the file. Bounded, it
// keeps what it has once full.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/storage/btree/btree_key_path.h"

namespace roz {

class TABSFirstEntryMemo {
 public:
  static constexpr size_t kMaxEntries = 8192;

  struct Entry {
    bool Found = false;  // false: the child's subtree holds no entry
    const uint8_t* Key = nullptr;
    const uint8_t* Value = nullptr;
  };

  void Init(int32_t key_size, int32_t value_size);
  // Forgets everything unless `stamp` is the one the memo was filled under.
  void Sync(const TABSKeptPathStamp& stamp);
  bool Find(int32_t child_no, Entry& entry) const;
  void Add(int32_t child_no, bool found, const uint8_t* key, const uint8_t* value);

 private:
  size_t EntrySize() const { return 1 + key_size_ + value_size_; }

  size_t key_size_ = 0;
  size_t value_size_ = 0;
  bool synced_ = false;
  TABSKeptPathStamp stamp_;
  std::unordered_map<int32_t, size_t> offsets_;  // child page -> offset in bytes_
  std::vector<uint8_t> bytes_;                   // found flag, key, value
};

}  // namespace roz
