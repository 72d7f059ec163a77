// TABSFirstEntryMemo: first entries by child page, forgotten by leaf.
#include "engine/storage/btree/btree_first_entry_memo.h"

#include <cstring>

namespace roz {

namespace {

// Marks a free slot, so -1 cannot be kept as a child page number.
constexpr int32_t kEmpty = -1;
// Must be a power of two, as Home and Probe wrap with a mask of capacity_ - 1.
constexpr size_t kFirstCapacity = 256;

}  // namespace

void TABSFirstEntryMemo::Init(int32_t key_size, int32_t value_size) {
  key_size_ = static_cast<size_t>(key_size);
  value_size_ = static_cast<size_t>(value_size);
  slots_.clear();
  slots_.shrink_to_fit();
  // Set to 0 before Clear, whose loop would otherwise write into the slots just released.
  capacity_ = 0;
  Clear();
}

// The slots stay allocated for reuse. Until the next Sync, Add keeps nothing, as synced_ is false.
void TABSFirstEntryMemo::Clear() {
  synced_ = false;
  if (count_ > 0) {
    for (size_t i = 0; i < capacity_; ++i) std::memcpy(Slot(i), &kEmpty, sizeof(kEmpty));
  }
  count_ = 0;
  children_.clear();
}

void TABSFirstEntryMemo::Sync(const TABSKeptPathStamp& stamp) {
  if (synced_ && stamp == stamp_) return;
  Clear();
  stamp_ = stamp;
  synced_ = true;
}

int32_t TABSFirstEntryMemo::ChildOf(const uint8_t* slot) {
  int32_t child_no;
  std::memcpy(&child_no, slot, sizeof(child_no));
  return child_no;
}

size_t TABSFirstEntryMemo::Home(int32_t child_no) const {
  // Fibonacci hashing: page numbers come in runs.
  return static_cast<size_t>((static_cast<uint32_t>(child_no) * 2654435769u) >> 8) & (capacity_ - 1);
}

// Needs at least one free slot to end. Add grows the table beforehand, and Find returns early when
// nothing is held, which also covers a table without slots.
size_t TABSFirstEntryMemo::Probe(int32_t child_no) const {
  size_t index = Home(child_no);
  while (true) {
    const int32_t held = ChildOf(Slot(index));
    if (held == child_no || held == kEmpty) return index;
    index = (index + 1) & (capacity_ - 1);
  }
}

bool TABSFirstEntryMemo::Find(int32_t child_no, Entry& entry) const {
  if (count_ == 0) return false;
  const uint8_t* slot = Slot(Probe(child_no));
  if (ChildOf(slot) != child_no) return false;
  // These pointers lead into slots_, so they hold only until the memo is next changed.
  entry.Key = slot + sizeof(int32_t);
  entry.Value = entry.Key + key_size_;
  return true;
}

void TABSFirstEntryMemo::Grow() {
  const size_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
  std::vector<uint8_t> old(capacity * SlotSize());
  old.swap(slots_);
  const size_t old_capacity = capacity_;
  capacity_ = capacity;
  for (size_t i = 0; i < capacity_; ++i) std::memcpy(Slot(i), &kEmpty, sizeof(kEmpty));
  // A slot's home depends on the capacity, so each entry is probed anew rather than copied to its
  // old index.
  for (size_t i = 0; i < old_capacity; ++i) {
    const uint8_t* slot = old.data() + i * SlotSize();
    if (ChildOf(slot) != kEmpty) std::memcpy(Slot(Probe(ChildOf(slot))), slot, SlotSize());
  }
}

void TABSFirstEntryMemo::Add(int32_t child_no, int32_t leaf_no, const uint8_t* key, const uint8_t* value) {
  if (!synced_ || count_ >= kMaxEntries) return;
  // At most half full: probes stay short.
  if ((count_ + 1) * 2 > capacity_) Grow();
  const size_t index = Probe(child_no);
  uint8_t* slot = Slot(index);
  if (ChildOf(slot) == child_no) return;
  // Both maps hold the entry or neither.
  children_.emplace(leaf_no, child_no);
  // Plain byte copies that cannot throw; the map insert, which can, has to come before them.
  std::memcpy(slot, &child_no, sizeof(child_no));
  std::memcpy(slot + sizeof(int32_t), key, key_size_);
  std::memcpy(slot + sizeof(int32_t) + key_size_, value, value_size_);
  ++count_;
}

void TABSFirstEntryMemo::Remove(size_t index) noexcept {
  // Backward shift: the entries after the hole that may move up do, so
  // that no probe stops early.
  std::memcpy(Slot(index), &kEmpty, sizeof(kEmpty));
  --count_;
  size_t hole = index;
  size_t next = index;
  while (true) {
    next = (next + 1) & (capacity_ - 1);
    const int32_t held = ChildOf(Slot(next));
    if (held == kEmpty) return;
    const size_t home = Home(held);
    // An entry stays if its home lies after the hole, up to its own slot, counted in a circle.
    // With hole 5 and next 7, home 6 stays and home 5 moves. With hole 254 and next 1 of 256
    // slots, home 255 stays and home 254 moves.
    const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
    if (stays) continue;
    std::memcpy(Slot(hole), Slot(next), SlotSize());
    std::memcpy(Slot(next), &kEmpty, sizeof(kEmpty));
    hole = next;
  }
}

// One leaf can be the leftmost of several nested child pages, so it may have given more than one
// entry. Remove leaves children_ alone, which keeps this range valid until the erase.
void TABSFirstEntryMemo::ForgetLeaf(int32_t leaf_no) {
  auto [first, last] = children_.equal_range(leaf_no);
  for (auto at = first; at != last; ++at) {
    if (count_ == 0) break;
    const size_t index = Probe(at->second);
    if (ChildOf(Slot(index)) == at->second) Remove(index);
  }
  children_.erase(first, last);
}

}  // namespace roz
