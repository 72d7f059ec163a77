// The B-tree record index's record numbers: a record's number in key
// order, the record of a number, and the duplicate keys a record bitmap in
// index positions drops.
#include "engine/storage/btree/btree_record_index.h"

#include <algorithm>

#include "engine/core/errors/exception.h"
#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/btree_walk.h"
#include "engine/storage/table/record_bitmap.h"
#include "engine/storage/btree/btree_codes.h"
#include "engine/storage/btree/btree_record_index_codes.h"

namespace roz {

using namespace btree_codes;
using namespace btree_record_index_codes;

// Numbers start at 1. The entry's place in its leaf is added to the entry counts of all leaves
// before it, so the cost grows with the distance from the first leaf. Index 4 in the third leaf,
// after leaves of 10 and 12, gives 5 + 12 + 10 = 27. A record without an entry gives -1.
int64_t TABSBTreeRecordIndex::GetRecNo(int32_t session_id, RecordID record_id, const uint8_t* record_buffer) {
  TABSKeyPath path;
  if (!LocateRecord(session_id, record_id, path, record_buffer)) return -1;
  int64_t n = path.Leaf().EntryIndex + 1;
  TABSBTreePage page(Pages(), *key_ref_);
  page.Read(session_id, path.Leaf().PageNo);
  int32_t prior = page.Previous();
  TABSBTreePage::TWalkGuard guard(page);
  for (int64_t steps = 0; prior != -1; ++steps) {
    // Leaf links that form a ring would never reach -1; the guard turns that into an integrity
    // error.
    if (guard.Exceeded(steps)) page.RaiseIntegrity(kEndlessWalkCode, 0);
    page.Read(session_id, prior);
    n += page.EntryCount();
    prior = page.Previous();
  }
  return n;
}

// The reverse of GetRecNo: walks the leaves forward until the wanted number falls into one.
// Numbers below 1 are taken as 1, while a number past the last entry throws.
void TABSBTreeRecordIndex::SetRecNo(int32_t session_id, RecordID& record_id, int64_t rec_no) {
  rec_no = std::max<int64_t>(rec_no, 1);
  TABSKeyPath path;
  if (!FindFirstEntry(session_id, path)) {
    throw EABSException(kEmptyIndexRecNoCode, "Cannot retreive record from empty index");
  }
  TABSBTreePage page(Pages(), *key_ref_);
  int32_t page_no = path.Leaf().PageNo;
  // The first entry may lie beyond empty leaves; counting starts there.
  int64_t n = 0;
  TABSBTreePage::TWalkGuard guard(page);
  for (int64_t steps = 0;; ++steps) {
    if (page_no == -1) throw EABSException(kRecNoPastCountCode, "Cannot set RecNo greater than RecordCount");
    page.Read(session_id, page_no);
    if (guard.Exceeded(steps)) page.RaiseIntegrity(kEndlessWalkCode, 0);
    const int32_t count = page.EntryCount();
    if (n + count >= rec_no) {
      uint8_t value[RecordID::kSize];
      // For number 12 with leaves of 10 and 8 entries, n is 10 at the second leaf and the index is
      // 12 - 1 - 10 = 1, its second entry.
      page.GetEntryValue(static_cast<int32_t>(rec_no - 1 - n), value);
      record_id = RecordID::Read(value);
      return;
    }
    n += count;
    page_no = page.Next();
  }
}

// Goes down from the root by the entry indexes alone; the page numbers stored in the path are not
// used.
void TABSBTreeRecordIndex::GetRecordIDAtPath(int32_t session_id, const TABSKeyPath& path, RecordID& record_id) {
  if (path.Depth <= 0) throw EABSException(kReadRecordIDCode, "Index error: invalid position");
  TABSBTreePage page(Pages(), *key_ref_);
  page.Read(session_id, RequireRoot(kNoRootForReadCode));
  for (int32_t level = 0; level < path.Depth; ++level) {
    const int32_t index = path.Levels[static_cast<size_t>(level)].EntryIndex;
    const bool last = level == path.Depth - 1;
    // The leaf must come exactly at the path's last level: a path too short or too long for the
    // tree is refused, as is an index outside the page.
    if (index < 0 || index >= page.EntryCount() || page.IsLeaf() != last) page.RaiseIntegrity(kBadEntryCode, index);
    if (last) {
      uint8_t value[RecordID::kSize];
      page.GetEntryValue(index, value);
      record_id = RecordID::Read(value);
      return;
    }
    page.Read(session_id, page.ChildAt(index));
  }
}

// Key order puts equal keys side by side, so comparing with the last kept entry is enough. The
// first set position of each run stays and later ones are cleared; unset positions are passed
// over. With keys 5, 5, 5, 8 and the first unset, the second 5 and the 8 remain.
void TABSBTreeRecordIndex::RemoveDuplicateKeys(int32_t session_id, TABSRecordBitmap& bitmap, int32_t column_count) {
  KeyRefScope scope(*key_ref_);
  // Only the leading columns decide what repeats, so entries that differ in later columns count as
  // duplicates.
  key_ref_->CompareColumnCount = column_count;
  TABSKeyPath path;
  bool more = FindFirstEntry(session_id, path);
  bool have_kept = false;
  uint8_t kept_value[RecordID::kSize];
  TABSBTreePage leaf(Pages(), *key_ref_);
  TABSBTreeWalk walk(Pages(), *key_ref_, session_id);
  const int32_t index_id = IndexDef()->ObjectID;
  while (more) {
    if (bitmap.IsIndexPositionSet(index_id, path)) {
      const int32_t entry = walk.ReadLeaf(path, leaf, kReadRecordIDCode);
      bool duplicate = false;
      if (have_kept) {
        duplicate = key_ref_->Compare(key_.get(), leaf.EntryKey(entry), KeyCompare::Full, session_id, kept_value,
                                      leaf.EntryValue(entry)) == 0;
      }
      if (duplicate) {
        leaf.Release();
        bitmap.ExcludeIndexPosition(index_id, path);
      } else {
        // The kept entry is copied out, as the leaf is released and read again for later entries.
        // key_ must hold it until the next one is kept, so nothing in this loop may build another
        // key there.
        leaf.GetEntryKey(entry, key_.get());
        leaf.GetEntryValue(entry, kept_value);
        have_kept = true;
        leaf.Release();
      }
    }
    more = NextEntry(session_id, path);
  }
}

}  // namespace roz
