/*
 * Walks an index by its leading whole-number key, reading keys from a private copy of the current
 * leaf. SeekFrom tries that copy first, then a few steps across leaves, then Descend, which builds
 * a search key and searches from the root; each way of landing on another entry goes through Take.
 * The path, the leaf copy and the stamp belong together, and SeekFrom and Next use them after
 * Holds has confirmed the stamp and the index definitions. The seeks, Next and ReadRecord lock
 * through CallLock, which does nothing while a hold is open. Key and Record mean something once a
 * seek has placed the walk on an entry.
 */
#include "engine/storage/btree/btree_entry_walk.h"

#include <cstring>
#include <limits>

#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/scan_condition.h"
#include "engine/core/values/data_types.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/navigation_info.h"
#include "engine/storage/table/table_data.h"
#include "engine/storage/table/table_search_shared.h"

namespace roz {

namespace {

// A key near the walk's place is this many steps away at most; farther
// ones take a descent.
constexpr int32_t kNearSteps = 8;

// The bytes a signed whole-number column holds in the key; 0 for others.
int32_t WholeNumberSize(TABSBaseType type) {
  switch (type) {
    case btSmallInt: return 2;
    case btInteger: return 4;
    case btLargeInt: return 8;
    default: return 0;
  }
}

}  // namespace

std::unique_ptr<TABSIndexEntryWalk> TABSIndexEntryWalk::Open(TABSTableData& table, const TABSCursor& cursor) {
  const int32_t index_id = cursor.IndexID;
  const int32_t session_id = table_search::SessionOf(cursor);
  if (index_id < 0 || !table.IndexManager || !table.RecordManager || !table.FieldManager ||
      table.PageManager == nullptr || !table.PageManager->SoleWriter()) {
    return nullptr;
  }
  TABSTableData::LockGuard lock(table);
  auto* index = dynamic_cast<TABSBTreeRecordIndex*>(&table.IndexManager->GetIndex(index_id));
  // The cast gives null for an index of another kind, which the walk cannot follow.
  if (index == nullptr || index->KeyRef().Columns.empty()) return nullptr;
  const TABSKeyColumn& column = index->KeyRef().Columns.front();
  const int32_t size = WholeNumberSize(column.BaseType);
  // A part is one null-flag byte plus the value, so a 4-byte integer needs PartSize 5. ReadKey and
  // Descend derive the value's width from PartSize - 1 and rely on this test.
  if (size == 0 || column.ExtraSize != 0 || column.PartSize != size + 1) return nullptr;
  return std::unique_ptr<TABSIndexEntryWalk>(new TABSIndexEntryWalk(table, *index, index_id, session_id));
}

TABSIndexEntryWalk::TABSIndexEntryWalk(TABSTableData& table, TABSBTreeRecordIndex& index, int32_t index_id,
                                       int32_t session_id)
    : table_(table),
      index_(index),
      index_id_(index_id),
      session_id_(session_id),
      definitions_(table.IndexManager->DefinitionStamp()),
      column_(index.KeyRef().Columns.front()),
      unique_keys_(index.IndexDef() != nullptr && (index.IndexDef()->Unique != 0 || index.IndexDef()->Primary != 0) &&
                   index.IndexDef()->Columns.size() == 1),
      record_size_(table.FieldManager->FieldDefs.GetRecordBufferSize()),
      key_buffer_(MakeMemBlock(record_size_ > 0 ? record_size_ : 1)),
      entry_size_(static_cast<size_t>(index.KeyRef().KeySize) + RecordID::kSize) {
  // Descend fills in just the leading column, so the other bytes of this record buffer stay zero
  // for the walk's life.
  std::memset(key_buffer_.get(), 0, static_cast<size_t>(record_size_ > 0 ? record_size_ : 1));
}

TABSIndexEntryWalk::~TABSIndexEntryWalk() = default;

int32_t TABSIndexEntryWalk::LeadingFieldNo() const noexcept { return column_.FieldNo; }

TABSIndexEntryWalk::CallLock::CallLock(TABSIndexEntryWalk& walk) : walk_(walk) {
  // The destructor tests the same count, so holds_ must not change while a CallLock lives, or Lock
  // and Unlock would not pair.
  if (walk_.holds_ == 0) walk_.table_.Lock();
}

TABSIndexEntryWalk::CallLock::~CallLock() {
  if (walk_.holds_ == 0) walk_.table_.Unlock();
}

// Take locks at each nesting level, not just the outermost. The matching EndHold must pass the
// same value, or the table is unlocked once too often or stays locked.
void TABSIndexEntryWalk::BeginHold(HoldLock lock) {
  if (lock == HoldLock::Take) table_.Lock();
  ++holds_;
}

void TABSIndexEntryWalk::EndHold(HoldLock lock) noexcept {
  // Once the outermost hold ends the table may change, so the next call has to compare the stamp
  // again. The flag is dropped before the lock is given up.
  if (--holds_ == 0) held_place_checked_ = false;
  if (lock == HoldLock::Take) table_.Unlock();
}

// Compares the identity of the database object, not of the tables, so walks over two tables of one
// database share a lock.
bool TABSIndexEntryWalk::SharesLockWith(const TABSIndexEntryWalk& other) const noexcept {
  return &table_.DatabaseData() == &other.table_.DatabaseData();
}

// Outside a hold Placed leaves the flag false, so each call compares the stamp; inside one, the
// first success answers for the rest.
inline bool TABSIndexEntryWalk::Holds() {
  if (held_place_checked_) return true;
  // The definitions first: the index object goes with them.
  if (table_.IndexManager == nullptr || table_.IndexManager->DefinitionStamp() != definitions_ ||
      !index_.PathStampHolds(stamp_, session_id_)) {
    return false;
  }
  Placed();
  return true;
}

bool TABSIndexEntryWalk::Before(int64_t key) const noexcept { return KeyBefore(key_null_, key_, key); }

// In a descending index holding 9, 7, 4, null, the entry before key 7 is the 9; the null is not
// before it, as it comes last.
bool TABSIndexEntryWalk::KeyBefore(bool null, int64_t value, int64_t key) const noexcept {
  // Nulls lead an ascending index and close a descending one.
  if (column_.Descending) return !null && value > key;
  return null || value < key;
}

const uint8_t* TABSIndexEntryWalk::LeafEntry(int32_t entry_index) const noexcept {
  return leaf_entries_.data() + static_cast<size_t>(entry_index) * entry_size_;
}

// The part starts with its null flag, and the value follows unaligned, hence memcpy. Narrow values
// widen with their sign, so a 2-byte -5 becomes a 64-bit -5. A null leaves `value` as it was.
bool TABSIndexEntryWalk::ReadKey(const uint8_t* entry, int64_t& value) const noexcept {
  const uint8_t* part = entry + column_.KeyOffset;
  if (part[0] != 0) return false;
  switch (column_.PartSize - 1) {
    case 2: {
      int16_t narrow = 0;
      std::memcpy(&narrow, part + 1, sizeof narrow);
      value = narrow;
      break;
    }
    case 4: {
      int32_t narrow = 0;
      std::memcpy(&narrow, part + 1, sizeof narrow);
      value = narrow;
      break;
    }
    default: std::memcpy(&value, part + 1, sizeof value);
  }
  return true;
}

void TABSIndexEntryWalk::Take() {
  const TABSKeyPathLevel& leaf = path_.Leaf();
  if (leaf.PageNo != leaf_page_) {
    // EntryAt points at the path's own entry, so stepping back EntryIndex entries finds the leaf's
    // first: at index 3 with 11-byte entries, 33 bytes back. The whole leaf is then copied, and
    // later steps inside it touch no page.
    const uint8_t* first = index_.EntryAt(session_id_, path_) - static_cast<size_t>(leaf.EntryIndex) * entry_size_;
    leaf_entries_.assign(first, first + static_cast<size_t>(leaf.EntryCount) * entry_size_);
    leaf_page_ = leaf.PageNo;
  }
  const uint8_t* entry = LeafEntry(leaf.EntryIndex);
  // For a null key key_ keeps an older value, so key_null_ has to be tested first.
  key_null_ = !ReadKey(entry, key_);
  record_ = RecordID::Read(entry + index_.KeyRef().KeySize);
}

bool TABSIndexEntryWalk::EntryBefore(int32_t entry_index, int64_t key) const noexcept {
  int64_t value = 0;
  const bool null = !ReadKey(LeafEntry(entry_index), value);
  return KeyBefore(null, value, key);
}

// With keys 2, 4, 6, 8 and key 5 over 0..4: entry 2 (6) is not before it, so high becomes 2; entry
// 1 (4) is, so low becomes 2, the result.
int32_t TABSIndexEntryWalk::FirstNotBefore(int32_t low, int32_t high, int64_t key) const noexcept {
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (EntryBefore(middle, key)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

bool TABSIndexEntryWalk::SeekInLeaf(int64_t key) {
  // A few entries from where the walk stands, then by halves; where the
  // first entry at or after the key is the leaf's first, one before it may
  // be too, and past the leaf's last it lies in a leaf after it.
  TABSKeyPathLevel& leaf = path_.Leaf();
  const int32_t at = leaf.EntryIndex;
  int32_t found = at;
  if (Before(key)) {
    // Standing at 10, this tests entries 11 to 18; if all lie before the key, found is 19 and the
    // halving covers the rest of the leaf.
    found = at + 1;
    while (found < leaf.EntryCount && found <= at + kNearSteps && EntryBefore(found, key)) ++found;
    if (found > at + kNearSteps) found = FirstNotBefore(found, leaf.EntryCount, key);
    if (found == leaf.EntryCount) return false;
  } else {
    while (found > 0 && found >= at - kNearSteps && !EntryBefore(found - 1, key)) --found;
    // Entry `found` is already known not to lie before the key, so it can serve as the open upper
    // bound and be the answer itself.
    if (found > 0 && found < at - kNearSteps) found = FirstNotBefore(0, found, key);
    // Nothing has moved on a false return, so SeekFrom steps on from the old entry.
    if (found == 0) return false;
  }
  at_end_ = false;
  if (found == at) return true;
  leaf.EntryIndex = found;
  Take();
  return true;
}

bool TABSIndexEntryWalk::Descend(int64_t key) {
  placed_ = false;
  // The tree may have changed: a page of the same number holds other entries.
  leaf_page_ = -1;
  at_end_ = true;
  lost_ = false;
  const int32_t size = column_.PartSize - 1;
  const int64_t low = size == 2 ? std::numeric_limits<int16_t>::min()
                                : size == 4 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int64_t>::min();
  const int64_t high = size == 2 ? std::numeric_limits<int16_t>::max()
                                 : size == 4 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int64_t>::max();
  // A key past the column's type cannot be put in the key: the reader
  // goes on by its cursor.
  if (key < low || key > high) {
    // For a 2-byte column, key 40000 would wrap to -25536 and find a wrong place. placed_ is
    // already false, so the next SeekFrom descends afresh.
    lost_ = true;
    return false;
  }
  uint8_t* buffer = key_buffer_.get();
  SetBit(false, column_.FieldNo, buffer);
  if (size == 2) {
    const auto value = static_cast<int16_t>(key);
    std::memcpy(buffer + column_.BufferOffset, &value, sizeof value);
  } else if (size == 4) {
    const auto value = static_cast<int32_t>(key);
    std::memcpy(buffer + column_.BufferOffset, &value, sizeof value);
  } else {
    std::memcpy(buffer + column_.BufferOffset, &key, sizeof key);
  }
  TABSScanSearchCondition condition(TKeyBufferOwnership::NotOwned);
  condition.Kind = TABSSearchConditionKind::GreaterOrEqual;
  condition.KeyFieldCount = 1;
  condition.IndexID = index_id_;
  condition.BorrowKeyBuffer(buffer, record_size_);
  // The stamp is taken under the caller's lock, so it describes the very tree the search below
  // reads. If the search finds nothing, placed_ stays false, and SeekFrom tests that before Holds.
  stamp_ = index_.PathStampNow(session_id_);
  Placed();
  ++descents_;
  if (!index_.SeekEntry(session_id_, condition, path_)) return false;
  placed_ = true;
  at_end_ = false;
  Take();
  return true;
}

bool TABSIndexEntryWalk::Step(bool forward) {
  TABSKeyPathLevel& leaf = path_.Leaf();
  if (forward ? leaf.EntryIndex + 1 < leaf.EntryCount : leaf.EntryIndex > 0) {
    leaf.EntryIndex += forward ? 1 : -1;
  } else {
    // Over to the next leaf; at an end the walk stays where it stands.
    TABSKeyPath other = path_;
    // A copy of the path is moved, so a failed move leaves path_, the leaf copy and key_ agreeing
    // on the current entry.
    if (!(forward ? index_.NextEntry(session_id_, other) : index_.PriorEntry(session_id_, other))) return false;
    path_ = other;
  }
  Take();
  return true;
}

bool TABSIndexEntryWalk::SeekFrom(int64_t key) {
  const CallLock lock(*this);
  if (!placed_ || !Holds()) return Descend(key);
  if (SeekInLeaf(key)) return true;
  // The place stands on an entry: past the end, the last one.
  if (Before(key)) {
    for (int32_t step = 0; step < kNearSteps; ++step) {
      if (!Step(true)) {
        // The path stays on the last entry, so a later, smaller key can be reached by stepping
        // back from it.
        at_end_ = true;
        return false;
      }
      if (!Before(key)) {
        at_end_ = false;
        return true;
      }
    }
    return Descend(key);
  }
  for (int32_t step = 0; step < kNearSteps; ++step) {
    if (!Step(false)) {
      // There is no entry further back, and the current one is not before the key, so it is the
      // answer.
      at_end_ = false;
      return true;
    }
    if (Before(key)) {
      // One step too far back: the entry just left is the first not before the key. With 3 in one
      // leaf and 5, 5 in the next, key 5 sought from the second 5 goes back to 3 and returns to
      // the first 5.
      Step(true);
      at_end_ = false;
      return true;
    }
  }
  return Descend(key);
}

bool TABSIndexEntryWalk::SeekFirst() {
  const CallLock lock(*this);
  placed_ = false;
  leaf_page_ = -1;
  at_end_ = true;
  lost_ = false;
  stamp_ = index_.PathStampNow(session_id_);
  Placed();
  // A negative root means there is no tree; the walk is left at its end, not lost.
  if (index_.RootPageNo() < 0) return false;
  ++descents_;
  if (!index_.FindFirstEntry(session_id_, path_)) return false;
  placed_ = true;
  at_end_ = false;
  Take();
  return true;
}

bool TABSIndexEntryWalk::Next() {
  const CallLock lock(*this);
  if (at_end_) return false;
  if (!Holds()) {
    // Next has no key to descend by, so it does not recover the place; lost_ stays set until a
    // seek clears it.
    lost_ = true;
    return false;
  }
  if (!Step(true)) {
    at_end_ = true;
    return false;
  }
  return true;
}

// Reads by the address kept in record_, so neither the path nor the leaf copy moves.
bool TABSIndexEntryWalk::ReadRecord(uint8_t* buffer) {
  const CallLock lock(*this);
  TABSNavigationInfo info = RecordAt(record_, buffer);
  info.Mode = grmCurrent;
  table_.RecordManager->GetRecordByMode(session_id_, info);
  return info.Result == grOK;
}

}  // namespace roz
