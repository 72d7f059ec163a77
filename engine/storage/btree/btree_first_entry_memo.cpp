// TABSFirstEntryMemo: first entries by child page, forgotten by leaf.
#include "engine/storage/btree/btree_first_entry_memo.h"

#include <cstring>

namespace roz {

void TABSFirstEntryMemo::Init(int32_t key_size, int32_t value_size) {
  key_size_ = static_cast<size_t>(key_size);
  value_size_ = static_cast<size_t>(value_size);
  Clear();
}

void TABSFirstEntryMemo::Clear() {
  synced_ = false;
  offsets_.clear();
  children_.clear();
  bytes_.clear();
  free_.clear();
}

void TABSFirstEntryMemo::Sync(const TABSKeptPathStamp& stamp) {
  if (synced_ && stamp == stamp_) return;
  Clear();
  stamp_ = stamp;
  synced_ = true;
}

bool TABSFirstEntryMemo::Find(int32_t child_no, Entry& entry) const {
  const auto at = offsets_.find(child_no);
  if (at == offsets_.end()) return false;
  const uint8_t* kept = bytes_.data() + at->second;
  entry.Key = kept;
  entry.Value = kept + key_size_;
  return true;
}

void TABSFirstEntryMemo::Add(int32_t child_no, int32_t leaf_no, const uint8_t* key, const uint8_t* value) {
  if (!synced_ || offsets_.size() >= kMaxEntries || offsets_.count(child_no) != 0) return;
  const bool reused = !free_.empty();
  const size_t offset = reused ? free_.back() : bytes_.size();
  if (!reused) bytes_.resize(offset + EntrySize());
  // Both maps hold the entry or neither.
  const auto kept = offsets_.emplace(child_no, offset).first;
  try {
    children_.emplace(leaf_no, child_no);
  } catch (...) {
    offsets_.erase(kept);
    throw;
  }
  if (reused) free_.pop_back();
  std::memcpy(bytes_.data() + offset, key, key_size_);
  std::memcpy(bytes_.data() + offset + key_size_, value, value_size_);
}

void TABSFirstEntryMemo::ForgetLeaf(int32_t leaf_no) {
  auto [first, last] = children_.equal_range(leaf_no);
  for (auto at = first; at != last; ++at) {
    const auto kept = offsets_.find(at->second);
    if (kept == offsets_.end()) continue;
    try {
      free_.push_back(kept->second);
    } catch (...) {
      // The bytes stay unused until the memo is cleared.
    }
    offsets_.erase(kept);
  }
  children_.erase(first, last);
}

}  // namespace roz
