// TABSFirstEntryMemo: first entries by child page.
#include "engine/storage/btree/btree_first_entry_memo.h"

#include <cstring>

namespace roz {

void TABSFirstEntryMemo::Init(int32_t key_size, int32_t value_size) {
  key_size_ = static_cast<size_t>(key_size);
  value_size_ = static_cast<size_t>(value_size);
  synced_ = false;
  offsets_.clear();
  bytes_.clear();
}

void TABSFirstEntryMemo::Sync(const TABSKeptPathStamp& stamp) {
  if (synced_ && stamp == stamp_) return;
  offsets_.clear();
  bytes_.clear();
  stamp_ = stamp;
  synced_ = true;
}

bool TABSFirstEntryMemo::Find(int32_t child_no, Entry& entry) const {
  const auto at = offsets_.find(child_no);
  if (at == offsets_.end()) return false;
  const uint8_t* kept = bytes_.data() + at->second;
  entry.Found = kept[0] != 0;
  entry.Key = kept + 1;
  entry.Value = kept + 1 + key_size_;
  return true;
}

void TABSFirstEntryMemo::Add(int32_t child_no, bool found, const uint8_t* key, const uint8_t* value) {
  if (!synced_ || offsets_.size() >= kMaxEntries || offsets_.count(child_no) != 0) return;
  const size_t offset = bytes_.size();
  bytes_.resize(offset + EntrySize());
  uint8_t* kept = bytes_.data() + offset;
  kept[0] = found ? 1 : 0;
  if (found) {
    std::memcpy(kept + 1, key, key_size_);
    std::memcpy(kept + 1 + key_size_, value, value_size_);
  }
  offsets_.emplace(child_no, offset);
}

}  // namespace roz
