// TABSMemoryRecordManager: the records of an in-memory table, one record
// buffer per slot of a growable array.
//
// A record's RecordID is (page number = slot, record number = 0). A new
// record takes the slot after the last live one, so slots freed below it
// are not reused; when the last record goes, the next insert starts at slot
// 0 again. DeletedBits has one bit per slot (bit i mod 8, least significant
// first, of byte i div 8), set when the slot holds no record; every slot up
// to LastSlot has been used, so a clear bit there is a live record.
#pragma once

#include <cstdint>

#include "engine/core/memory/memory_manager.h"
#include "engine/storage/table/table_data.h"

namespace roz {

// Set inside a form designer; at run time it stays false, so that a table
// without fields or records without bytes are refused.
inline bool DesignModeFlag = false;

class TABSMemoryRecordManager : public TABSBaseRecordManager {
 public:
  // A record size of 0 raises 10011 outside design mode.
  TABSMemoryRecordManager(int32_t record_buffer_size, int32_t grow_step);
  ~TABSMemoryRecordManager() override;

  void EmptyTable(int32_t session_id) override;
  bool InsertRecord(int32_t session_id, const uint8_t* buffer, RecordID& record_id) override;
  // False for a slot outside FirstSlot .. LastSlot or one that holds no
  // record (another cursor deleted it).
  bool UpdateRecord(int32_t session_id, const uint8_t* buffer, RecordID record_id) override;
  bool DeleteRecord(int32_t session_id, RecordID record_id) override;
  void GetRecordByMode(int32_t session_id, TABSNavigationInfo& info) override;
  int32_t CompareRecordIDs(RecordID a, RecordID b) override;
  // An estimate for scan costs, clamped to 1 .. RecordCount; -1 for an
  // empty table or a slot outside FirstSlot .. LastSlot.
  int64_t EstimateRecNo(int32_t session_id, RecordID record_id) override;

  // The slot of the (n + 1)-th record in slot order; -1 when n is outside
  // 0 .. RecordCount - 1.
  int64_t RecNoToSlot(int64_t n) const;
  // The number of records in slots 0 .. slot (the record number of a live
  // slot); -1 for a slot outside the array.
  int64_t SlotToRecNo(int64_t slot) const;

  bool IsLive(int64_t slot) const;
  // The stored record of a live slot, or nil.
  const uint8_t* RecordAt(int64_t slot) const;

  // The state an operation can change, taken before it and put back after
  // it failed: the slot it touched, that slot's bytes and deleted bit, the
  // first and last slot and the counters. Allocates nothing after the first.
  void SaveUndoPoint();
  void RestoreUndoPoint() noexcept;
  // The operation succeeded: nothing to put back.
  void ReleaseUndoPoint() noexcept { undo_.Open = false; }

  int32_t Capacity() const { return capacity_; }
  int32_t GrowStep() const { return grow_step_; }
  int32_t FirstSlot() const { return first_slot_; }
  int32_t LastSlot() const { return last_slot_; }
  bool NoDeletions() const { return no_deletions_; }

 private:
  void Grow();
  uint8_t* Slot(int64_t slot) const { return records_.get() + slot * RecordBufferSize; }
  bool Deleted(int64_t slot) const;
  void SetDeleted(int64_t slot, bool deleted);
  // The nearest live slot after (before) `slot` within FirstSlot .. LastSlot,
  // -1 when none; whole words of deleted slots are passed at once.
  int64_t NextLive(int64_t slot) const;
  int64_t PriorLive(int64_t slot) const;
  uint64_t DeletedWord(int64_t word) const;
  // Notes the slot in the open undo point before its first change.
  void NoteSlot(int64_t slot, bool keep_bytes);

  MemBlock records_;
  MemBlock deleted_bits_;  // whole 64-bit words, so that scans read them at once
  int32_t capacity_ = 0;
  int32_t grow_step_;
  int32_t first_slot_ = 0;
  int32_t last_slot_ = 0;
  bool no_deletions_ = true;

  struct UndoPoint {
    bool Open = false;
    int64_t Slot = -1;
    bool SlotDeleted = false;
    bool BytesKept = false;
    int32_t FirstSlot = 0;
    int32_t LastSlot = 0;
    bool NoDeletions = true;
    int64_t RecordCount = 0;
    uint32_t ChangeCount = 0;
  } undo_;
  MemBlock undo_bytes_;
};

}  // namespace roz
