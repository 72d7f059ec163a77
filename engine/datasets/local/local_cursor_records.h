// TABSLocalCursorRecords: the record changes of a local cursor's table:
// edit, post, delete and cancel of the current record, the deferred-commit
// group (Modified, then CommitChanges or RollbackChanges) and the
// constraint check, with the state they keep between calls.
//
// The cursor owns one (TABSLocalCursor::Records()) and its TABSCursor
// operations of these names forward to it, so callers keep the cursor's
// face and read the outcome from the cursor (ResultCode, ErrorText).
//
// The change itself (shared state, autoincrement values, constraint checks,
// the engine's body and commit step) is the table data's record operation;
// this part adds the multi-user locks and the checks against what the
// cursor shows, and maps the operation's outcome to the result codes. Every
// refusal leaves a result code and puts the caller's buffer back as it was;
// a failure of the storage raises with its own message. It keeps account of
// the edit lock, the record lock and the write lock kept for deferred
// changes that it holds, so that no path releases a lock twice or one it
// never took.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/core/cursor/cursor.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/values/record_address.h"

namespace roz {

class IDiskTableData;
class TABSLocalCursor;

class TABSLocalCursorRecords {
 public:
  explicit TABSLocalCursorRecords(TABSLocalCursor& cursor) : cursor_(cursor) {}
  TABSLocalCursorRecords(const TABSLocalCursorRecords&) = delete;
  TABSLocalCursorRecords& operator=(const TABSLocalCursorRecords&) = delete;

  // ---- the current record ----
  void EditRecord();
  void PostRecord(TRecordEdit edit);
  void DeleteRecord();
  void CancelRecord(TRecordEdit edit);
  bool CheckConstraints(TRecordEdit edit);

  // ---- the deferred-commit group ----
  void MarkModified();
  void CommitChanges();
  void RollbackChanges();

  // Releases every lock held here (the cursor closes its table); a
  // transaction's write lock stays with the transaction.
  void ReleaseLocks() noexcept;

  // The table locks held now, for tests and diagnostics.
  uint8_t HeldEditLockKind() const { return held_edit_lock_; }
  bool HoldsDeferredWriteLock() const { return deferred_write_lock_; }
  const std::optional<RecordID>& HeldRecordLock() const { return held_record_lock_; }

 private:
  // The record buffer kept across the cursor's reads: the current record
  // saved before a re-read, and put back after a refusal.
  uint8_t* Scratch();
  void SaveCurrent(uint8_t* copy);
  void RestoreCurrent(const uint8_t* copy);
  // The stored record at address is for certain the one last read here,
  // with `values` (when not null) as read: no second read is needed.
  bool StoredAsRead(RecordID address, const uint8_t* values);
  // Equal records, compared after normalising strings in both buffers.
  bool SameRecord(uint8_t* a, uint8_t* b) const;
  // Polls for a table lock, the table-data lock released during pauses.
  bool PollTableLock(uint8_t kind, int32_t tries, int32_t delay_ms);
  void WriteRecord(TRecordEdit edit);
  void RemoveRecord();
  // Whether a transaction write lock that an edit took stays with the
  // transaction (after a post or cancel) or goes (a refused edit).
  enum class TKeepTransactionLock : bool { No = false, Yes = true };
  // Releases the record lock and the edit lock held here.
  void ReleaseHeldLocks(TKeepTransactionLock keep) noexcept;
  // After a post or delete outside a transaction: the write lock stays
  // while deferred changes are uncommitted, else it goes.
  void KeepOrReleaseWriteLock(IDiskTableData& disk) noexcept;
  void ReleaseDeferredWriteLock() noexcept;
  // The changes a post or delete outside a transaction left uncommitted
  // (Modified): committed or rolled back, and the write lock kept for them
  // released.
  enum class TDeferredEnd : bool { Commit, Rollback };
  void EndDeferredChanges(TDeferredEnd end);

  TABSLocalCursor& cursor_;
  uint8_t held_edit_lock_ = 0;  // 0, kEditLock or kTransactionWriteLock
  std::optional<RecordID> held_record_lock_;
  bool deferred_write_lock_ = false;  // the write lock kept for deferred changes
  MemBlock scratch_;
  int32_t scratch_size_ = 0;
};

}  // namespace roz
