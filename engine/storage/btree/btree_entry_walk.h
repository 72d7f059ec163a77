// TABSIndexEntryWalk: a reader's own walk along the entries of a table's
// B-tree index, for a join that looks up one key per outer row and steps
// on from there. The keys come from a copy of the leaf page, so a step and
// the test of where it stands read no page and no record; the record is
// read only where the reader wants it. A key near the entry the walk stands
// on is reached by a few steps, forward or back, instead of a descent.
//
// It serves an index whose leading column is a signed whole number held
// whole in the key, where no other process may write the store. The place
// it stands holds while the tree, the session's view of the store and the
// index definitions are unchanged; otherwise it is Lost, and the reader
// goes on by its cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/memory/memory_manager.h"
#include "engine/core/values/record_address.h"
#include "engine/storage/btree/btree_path_stamp.h"
#include "engine/storage/table/index_key_path.h"

namespace roz {

class TABSBTreeRecordIndex;
class TABSCursor;
class TABSTableData;
struct TABSKeyColumn;

class TABSIndexEntryWalk {
 public:
  // Over the cursor's current index of the table, as the cursor's session
  // reads it; nil where the walk cannot serve it.
  static std::unique_ptr<TABSIndexEntryWalk> Open(TABSTableData& table, const TABSCursor& cursor);
  ~TABSIndexEntryWalk();
  TABSIndexEntryWalk(const TABSIndexEntryWalk&) = delete;
  TABSIndexEntryWalk& operator=(const TABSIndexEntryWalk&) = delete;

  // On the first entry at or after `key` in the index's order (at or below
  // it in a descending index), a few steps from where the walk stands when
  // it is near, else by a descent. False: no such entry (the walk is at
  // its end), or Lost.
  bool SeekFrom(int64_t key);
  // On the index's first entry in its order, a null key too; false when
  // the index holds none.
  bool SeekFirst();
  // To the next entry in the index's order. False at the end, or Lost.
  bool Next();
  bool AtEnd() const noexcept { return at_end_; }
  // The place no longer holds: the table changed under the walk.
  bool Lost() const noexcept { return lost_; }
  // The entry's leading key and record address; the walk stands on one.
  bool KeyIsNull() const noexcept { return key_null_; }
  int64_t Key() const noexcept { return key_; }
  RecordID Record() const noexcept { return record_; }
  // Reads the entry's record into `buffer` (the table's record layout);
  // false when the index names a record that is not there.
  bool ReadRecord(uint8_t* buffer);
  // The table's record buffer size, and the table field that leads the
  // index.
  int32_t RecordSize() const noexcept { return record_size_; }
  int32_t LeadingFieldNo() const noexcept;
  // Each key names one entry at most: a unique index of one column.
  bool UniqueKeys() const noexcept { return unique_keys_; }
  // Descents from the root so far (the first seek, keys far from the last).
  int64_t Descents() const noexcept { return descents_; }
  // From BeginHold to its EndHold (nested ones counted) the table's lock is
  // held, and the calls between take it no more: a run of steps and reads
  // locks once. The place is checked at the first call of the run only, as
  // nothing can change the table while the lock is held and the caller
  // writes nothing between.
  // Shared: the lock is held already, by a hold of a walk that
  // SharesLockWith this one, for as long as this hold.
  enum class HoldLock : bool { Take, Shared };
  void BeginHold(HoldLock lock);
  void EndHold(HoldLock lock) noexcept;
  // Whether the other walk's table is locked by the same lock.
  bool SharesLockWith(const TABSIndexEntryWalk& other) const noexcept;

 private:
  TABSIndexEntryWalk(TABSTableData& table, TABSBTreeRecordIndex& index, int32_t index_id, int32_t session_id);
  // The table's lock for one call, unless a hold has it already.
  class CallLock {
   public:
    explicit CallLock(TABSIndexEntryWalk& walk);
    ~CallLock();
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

   private:
    TABSIndexEntryWalk& walk_;
  };
  bool Holds();
  // A new place, in a hold: it holds for the rest of the hold.
  void Placed() noexcept { held_place_checked_ = holds_ > 0; }
  bool Descend(int64_t key);
  // The entry at the path into key_, key_null_ and record_, from the
  // walk's own copy of its leaf (taken when the path reaches another leaf).
  void Take();
  // One entry on in the index's order (forward) or back; false at an end.
  bool Step(bool forward);
  // Whether the entry's key lies before `key` in the index's order.
  bool Before(int64_t key) const noexcept;
  bool KeyBefore(bool null, int64_t value, int64_t key) const noexcept;
  // Entry i of the leaf copy, and its leading key (false: null).
  const uint8_t* LeafEntry(int32_t entry_index) const noexcept;
  bool ReadKey(const uint8_t* entry, int64_t& value) const noexcept;
  bool EntryBefore(int32_t entry_index, int64_t key) const noexcept;
  // The first of the leaf's entries low..high-1 not before `key` (high when
  // none), those before low being before it.
  int32_t FirstNotBefore(int32_t low, int32_t high, int64_t key) const noexcept;
  // On the first entry at or after `key` where the leaf the walk stands
  // in shows it lies there (after its first entry, at or before its last).
  bool SeekInLeaf(int64_t key);

  TABSTableData& table_;
  TABSBTreeRecordIndex& index_;
  int32_t index_id_;
  int32_t session_id_;
  uint64_t definitions_;
  const TABSKeyColumn& column_;
  bool unique_keys_;
  int32_t record_size_;
  MemBlock key_buffer_;
  size_t entry_size_;
  // The entries of the leaf the path stands in, while the place holds;
  // leaf_page_ -1: none copied.
  std::vector<uint8_t> leaf_entries_;
  int32_t leaf_page_ = -1;
  TABSKeyPath path_;
  TABSKeptPathStamp stamp_;
  bool placed_ = false;
  bool at_end_ = true;
  bool lost_ = false;
  bool key_null_ = true;
  int64_t key_ = 0;
  RecordID record_;
  int64_t descents_ = 0;
  int32_t holds_ = 0;
  bool held_place_checked_ = false;
};

}  // namespace roz
