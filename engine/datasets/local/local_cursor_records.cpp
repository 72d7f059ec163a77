/*
 * Edits, posts, deletes and cancels the cursor's record, guarding each change with disk locks and
 * a check that the stored record is still the one the user saw. EditRecord takes the edit locks
 * and remembers them; PostRecord writes the buffer and CancelRecord drops it, and both normally
 * end an update's locks. DeleteRecord takes its own locks. Expected failures are reported through
 * the cursor's ResultCode and ErrorText, while a missing record buffer throws. Changes made
 * outside a transaction and marked as modified keep the write lock until CommitChanges or
 * RollbackChanges.
 */
#include "engine/datasets/local/local_cursor_records.h"

#include <cstring>

#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/local/table_change_watch.h"
#include "engine/storage/disk/disk_engine_interfaces.h"
#include "engine/storage/file/retry_lock.h"
#include "engine/storage/table/table_data.h"

namespace roz {

namespace {

// Tries and pauses of the record changes.
constexpr TABSLockRetry kEditTableLock{.Tries = 900, .DelayMs = 100};
constexpr TABSLockRetry kRecordLock{.Tries = 15, .DelayMs = 100};
// PollTableLock does not pause after its last try, so this waits at most 2249 times 40 ms, about
// 90 seconds, plus the time of the tries. The delete settings come to nearly the same: 899 times
// 100 ms.
constexpr TABSLockRetry kPostTableLock{.Tries = 2250, .DelayMs = 40};
constexpr TABSLockRetry kDeleteTableLock{.Tries = 900, .DelayMs = 100};

// A record routine without table data, then without a record buffer.
constexpr int32_t kEditNoTableCode = 10281;
constexpr int32_t kEditNilCode = 10282;
constexpr int32_t kPostNoTableCode = 10283;
constexpr int32_t kPostNilCode = 10284;
constexpr int32_t kDeleteNoTableCode = 10285;
constexpr int32_t kDeleteNilCode = 10286;
constexpr int32_t kCancelNoTableCode = 10287;
constexpr int32_t kCheckNoTableCode = 10288;
constexpr int32_t kCheckNilCode = 10289;

constexpr const char* kReleaseWhy = "a release never fails the caller";

TABSLockWaiter& Waiter() {
  // The default waiter lets these methods pause even when no local engine is running.
  return TABSLocalEngine::Running() ? TABSLocalEngine::Current().Waiter() : DefaultLockWaiter();
}

}  // namespace

// ---- helpers ----

uint8_t* TABSLocalCursorRecords::Scratch() {
  // The buffer is kept between calls and replaced only when too small. There is just one, so a
  // second user would overwrite values saved by the first.
  if (scratch_ == nullptr || scratch_size_ < cursor_.RecordBufferSize) {
    scratch_ = MakeMemBlock(cursor_.RecordBufferSize);
    scratch_size_ = cursor_.RecordBufferSize;
  }
  return scratch_.get();
}

void TABSLocalCursorRecords::SaveCurrent(uint8_t* copy) {
  // Copies RecordSize bytes into a buffer of RecordBufferSize, so the first must not exceed the
  // second. Bytes beyond RecordSize are neither saved nor restored.
  std::memcpy(copy, cursor_.CurrentRecordBuffer, static_cast<size_t>(cursor_.RecordSize));
}

void TABSLocalCursorRecords::RestoreCurrent(const uint8_t* copy) {
  std::memcpy(cursor_.CurrentRecordBuffer, copy, static_cast<size_t>(cursor_.RecordSize));
}

bool TABSLocalCursorRecords::StoredAsRead(RecordID address, const uint8_t* values) {
  IDiskTableData* disk = cursor_.DiskTable();
  // Tables that are not on disk answer false, which sends the callers to the full read and
  // comparison.
  return disk != nullptr && disk->StoredAsRead(cursor_.SessionID(), address, values, cursor_.RecordDataSize);
}

bool TABSLocalCursorRecords::SameRecord(uint8_t* a, uint8_t* b) const {
  // Normalizes both buffers in place, so the caller's bytes may change even though this is a
  // comparison.
  cursor_.NormalizeStringFields(a);
  cursor_.NormalizeStringFields(b);
  return cursor_.table_data_->SameRecordValues(a, b, cursor_.RecordDataSize);
}

// Tries one at a time, so that the pause happens here with the table data unlocked. With 3 tries
// and 40 ms it goes try, pause, try, pause, try, and then gives up. The caller must hold the table
// data lock, and has to check the record only afterwards, as others may change it during a pause.
bool TABSLocalCursorRecords::PollTableLock(uint8_t kind, int32_t tries, int32_t delay_ms) {
  for (int32_t attempt = 1; attempt <= tries; ++attempt) {
    if (cursor_.LockTable({.LockKind = kind, .Tries = 1, .DelayMs = 0, .Flag = true})) return true;
    if (attempt == tries) break;
    // Other sessions of this process may need the database meanwhile.
    cursor_.UnlockTableData();
    // The guard takes the lock back even if the pause throws, because the caller's own guard will
    // unlock it later.
    ScopeGuard relock([this] { cursor_.LockTableData(); });
    Waiter().SleepMs(delay_ms);
  }
  return false;
}

void TABSLocalCursorRecords::KeepOrReleaseWriteLock(IDiskTableData& disk) noexcept {
  if (cursor_.InTransaction()) return;  // kind 3 stays with the transaction
  // Deferred changes stay uncommitted until CommitChanges: another process
  // must not write the table meanwhile, so the write lock stays too.
  if (cursor_.Modified) {
    // This mark lets later posts and deletes skip taking the write lock, since it is already held.
    deferred_write_lock_ = true;
    return;
  }
  ReleaseDeferredWriteLock();
  BestEffort(kReleaseWhy, [&] { disk.UnlockTable(cursor_.SessionID(), kWriteLock, TIgnoreIfNotHeld::No); });
}

void TABSLocalCursorRecords::ReleaseDeferredWriteLock() noexcept {
  if (!deferred_write_lock_) return;
  // Cleared before the unlock, so that a second call does not release the lock twice, even if the
  // first attempt failed.
  deferred_write_lock_ = false;
  IDiskTableData* disk = cursor_.DiskTable();
  if (disk == nullptr) return;
  BestEffort(kReleaseWhy, [&] { disk->UnlockTable(cursor_.SessionID(), kWriteLock, TIgnoreIfNotHeld::No); });
}

void TABSLocalCursorRecords::ReleaseHeldLocks(TKeepTransactionLock keep) noexcept {
  IDiskTableData* disk = cursor_.DiskTable();
  const int32_t session_id = cursor_.SessionID();
  const std::optional<RecordID> record_lock = held_record_lock_;
  const uint8_t kind = held_edit_lock_;
  // Both fields are cleared before anything is unlocked, so a repeated call finds nothing to
  // release.
  held_record_lock_.reset();
  held_edit_lock_ = 0;
  if (disk == nullptr) return;
  // The record and the table are unlocked in separate steps, so a failure in the first does not
  // skip the second.
  BestEffort(kReleaseWhy, [&] {
    if (record_lock) disk->UnlockRecord(session_id, *record_lock);
  });
  // A kind of 0 means no table lock was held. An edit lock always goes, while a transaction's
  // write lock goes only with TKeepTransactionLock::No, which EditRecord uses when the edit could
  // not start.
  const bool release_table_lock =
      kind == kEditLock || (kind == kTransactionWriteLock && keep == TKeepTransactionLock::No);
  BestEffort(kReleaseWhy, [&] {
    if (release_table_lock) disk->UnlockTable(session_id, kind, TIgnoreIfNotHeld::No);
  });
}

void TABSLocalCursorRecords::ReleaseLocks() noexcept {
  ReleaseHeldLocks(TKeepTransactionLock::Yes);
  ReleaseDeferredWriteLock();
}

// ---- edit ----

void TABSLocalCursorRecords::EditRecord() {
  TABSTableData& table_data = cursor_.RequireTableData(kEditNoTableCode);
  TABSTableData::LockGuard lock(table_data);
  cursor_.ResultCode = rrOK;
  cursor_.ErrorText.clear();
  if (cursor_.IsTemporaryTableData()) {
    cursor_.ResultCode = rrTemporaryEdit;
    return;
  }
  // Where no locks are needed the edit starts at once, without comparing the record either.
  if (!cursor_.LocksNeeded()) return;
  if (cursor_.CurrentRecordBuffer == nullptr) ThrowNilPointer(kEditNilCode);
  // Locks left by an earlier edit that was never posted or cancelled go
  // first; they are not taken twice.
  ReleaseHeldLocks(TKeepTransactionLock::Yes);
  IDiskTableData& disk = *cursor_.DiskTable();
  const int32_t session_id = cursor_.SessionID();
  const uint8_t kind = cursor_.InTransaction() ? kTransactionWriteLock : kEditLock;
  if (!disk.LockTable(session_id, {.LockKind = kind, .Tries = kEditTableLock.Tries,
                                   .DelayMs = kEditTableLock.DelayMs, .Flag = true})) {
    cursor_.ResultCode = rrTableLocked;
    return;
  }
  // Noted as soon as the lock is held, so that ReleaseHeldLocks can give it back if a later step
  // fails.
  held_edit_lock_ = kind;
  // The record shown in the buffer is the one locked and compared.
  const RecordID address = cursor_.BufferRecordID(cursor_.CurrentRecordBuffer);
  if (!disk.LockRecord(session_id, address, kRecordLock)) {
    ReleaseHeldLocks(TKeepTransactionLock::No);
    cursor_.ResultCode = rrRecordLocked;
    return;
  }
  // Returning here leaves both locks held and the result at rrOK: the edit has started.
  held_record_lock_ = address;
  // What this session read here, unchanged since, needs no second read.
  if (disk.StoredAsRead(session_id, address, cursor_.CurrentRecordBuffer, cursor_.RecordDataSize)) return;
  // Covers exceptions as well as the two failures below. Only a result of rrOK dismisses it and
  // keeps the locks for the post or cancel.
  ScopeGuard release_on_error([this] { ReleaseHeldLocks(TKeepTransactionLock::No); });
  uint8_t* saved = Scratch();
  SaveCurrent(saved);
  // The read overwrites the record buffer, which is why it was saved. When the record is gone or
  // changed, the shown values are put back; when it is the same, the values just read stay.
  if (!cursor_.RereadCurrent(address)) {
    cursor_.ResultCode = rrDeletedOnEdit;
    RestoreCurrent(saved);
  } else if (!SameRecord(saved, cursor_.CurrentRecordBuffer)) {
    cursor_.ResultCode = rrChangedOnEdit;
    RestoreCurrent(saved);
  }
  if (cursor_.ResultCode == rrOK) release_on_error.Dismiss();
}

// ---- post ----

void TABSLocalCursorRecords::PostRecord(TRecordEdit edit) {
  TABSTableData& table_data = cursor_.RequireTableData(kPostNoTableCode);
  BeforeRecordChange(&table_data);
  TABSTableData::LockGuard lock(table_data);
  cursor_.ResultCode = rrOK;
  cursor_.ErrorText.clear();
  if (cursor_.CurrentRecordBuffer == nullptr) ThrowNilPointer(kPostNilCode);
  IDiskTableData* disk = cursor_.LocksNeeded() ? cursor_.DiskTable() : nullptr;
  const uint8_t write_kind = cursor_.InTransaction() ? kTransactionWriteLock : kWriteLock;
  // A write lock kept from earlier uncommitted changes still holds, so it is not asked for again.
  if (disk != nullptr && !deferred_write_lock_ &&
      !PollTableLock(write_kind, kPostTableLock.Tries, kPostTableLock.DelayMs)) {
    // Returns before the release guard exists: no write lock was taken, and an update's edit locks
    // stay held, so the caller may post again.
    cursor_.ResultCode = rrTableLocked;
    return;
  }
  // The release steps run whatever the write did.
  ScopeGuard release([this, disk, edit] {
    if (disk == nullptr) return;
    // After -8 an update keeps its locks: the caller may post again.
    if (edit == TRecordEdit::Update && cursor_.ResultCode != rrCheckFailed) {
      ReleaseHeldLocks(TKeepTransactionLock::Yes);
    }
    // Runs after the write, so it sees Modified as the write left it, and before the table data
    // lock is freed.
    KeepOrReleaseWriteLock(*disk);
  });
  WriteRecord(edit);
}

void TABSLocalCursorRecords::WriteRecord(TRecordEdit edit) {
  // Writable streams go into the buffer first, so that the checks see the
  // values they hold.
  cursor_.FreeBlobs(TBlobsToFree::OnlyWritable);
  uint8_t* saved = Scratch();
  SaveCurrent(saved);
  if (edit == TRecordEdit::Update) {
    const RecordID address = cursor_.BufferRecordID(cursor_.CurrentRecordBuffer);
    // The comparison uses the values from before the edit, because the current buffer already
    // holds the new ones.
    if (!StoredAsRead(address, cursor_.OldRecordBuffer)) {
      // saved holds the edited values.
      if (!cursor_.RereadCurrent(address)) {
        cursor_.ResultCode = rrDeletedOnEdit;
        RestoreCurrent(saved);
        return;
      }
      // If a quantity was 5 when read, edited to 7 here and is now stored as 6, then 5 and 6
      // differ: the result is rrChangedOnEdit and the buffer shows 7 again. Without an old buffer,
      // this path only checks that the record still exists.
      if (cursor_.OldRecordBuffer != nullptr && !SameRecord(cursor_.OldRecordBuffer, cursor_.CurrentRecordBuffer)) {
        cursor_.ResultCode = rrChangedOnEdit;
        RestoreCurrent(saved);
        return;
      }
      // The buffer holds the stored values after the read, so the edited ones must return before
      // UpdateRecord runs.
      RestoreCurrent(saved);
    }
    // Set after the read above, because RereadCurrent leaves its own record ID in this field.
    cursor_.CurrentRecordID = address;
  }
  TABSTableData& table_data = *cursor_.table_data_;
  const TABSRecordOperationResult result =
      edit == TRecordEdit::Insert ? table_data.InsertRecord(cursor_) : table_data.UpdateRecord(cursor_);
  switch (result.Outcome) {
    case TRecordOutcome::Done:
      if (edit == TRecordEdit::Insert) {
        // Edits and deletes take the record's address from the buffer, so a new record needs its
        // ID there to be found again.
        cursor_.SetBufferRecordID(cursor_.CurrentRecordBuffer, cursor_.CurrentRecordID, 3);
      }
      return;
    case TRecordOutcome::CheckFailed:
      cursor_.ResultCode = rrCheckFailed;
      cursor_.ErrorText = result.Text;
      RestoreCurrent(saved);  // without the autoincrement values given
      return;
    case TRecordOutcome::Refused:
      // The buffer stays as it is. Unlike a failed check, a refused update also loses its edit
      // locks when PostRecord ends.
      cursor_.ResultCode = edit == TRecordEdit::Insert ? rrInsertRefused : rrUpdateRefused;
      return;
  }
}

// ---- delete ----

void TABSLocalCursorRecords::DeleteRecord() {
  TABSTableData& table_data = cursor_.RequireTableData(kDeleteNoTableCode);
  BeforeRecordChange(&table_data);
  TABSTableData::LockGuard lock(table_data);
  cursor_.ResultCode = rrOK;
  cursor_.ErrorText.clear();
  if (cursor_.CurrentRecordBuffer == nullptr) ThrowNilPointer(kDeleteNilCode);
  IDiskTableData* disk = cursor_.LocksNeeded() ? cursor_.DiskTable() : nullptr;
  if (disk == nullptr) {
    RemoveRecord();
    return;
  }
  const uint8_t kind = cursor_.InTransaction() ? kTransactionWriteLock : kWriteLock;
  if (!deferred_write_lock_ && !PollTableLock(kind, kDeleteTableLock.Tries, kDeleteTableLock.DelayMs)) {
    cursor_.ResultCode = rrTableLocked;
    return;
  }
  const RecordID address = cursor_.BufferRecordID(cursor_.CurrentRecordBuffer);
  if (!disk->LockRecord(cursor_.SessionID(), address, kRecordLock)) {
    // Only the write lock has to be dealt with, as the record lock was never taken.
    KeepOrReleaseWriteLock(*disk);
    cursor_.ResultCode = rrRecordLocked;
    return;
  }
  ScopeGuard release([this, disk, address] {
    // The record is unlocked first, while the table's write lock still keeps others out.
    BestEffort("a release never hides the delete's own outcome",
               [&] { disk->UnlockRecord(cursor_.SessionID(), address); });
    KeepOrReleaseWriteLock(*disk);
  });
  RemoveRecord();
}

void TABSLocalCursorRecords::RemoveRecord() {
  if (cursor_.IsTemporaryTableData()) {
    cursor_.ResultCode = rrTemporaryDelete;
    return;
  }
  const RecordID address = cursor_.BufferRecordID(cursor_.CurrentRecordBuffer);
  // No edit is involved here, so the buffer itself holds the values that were read, and they are
  // compared with the stored ones.
  if (!StoredAsRead(address, cursor_.CurrentRecordBuffer)) {
    uint8_t* saved = Scratch();
    SaveCurrent(saved);
    if (!cursor_.RereadCurrent(address)) {
      cursor_.ResultCode = rrDeletedOnDelete;
      RestoreCurrent(saved);
      return;
    }
    // Compared as values: BLOB handles and string padding may differ.
    const bool same = SameRecord(saved, cursor_.CurrentRecordBuffer);
    // Restored before the result is looked at, so the buffer shows the user's values whether or
    // not the delete goes on.
    RestoreCurrent(saved);
    if (!same) {
      cursor_.ResultCode = rrChangedOnDelete;
      return;
    }
  }
  cursor_.CurrentRecordID = address;
  // A failed check and a refusal both end as rrDeleteRefused, and no error text is passed on.
  if (cursor_.table_data_->DeleteRecord(cursor_).Outcome != TRecordOutcome::Done) {
    cursor_.ResultCode = rrDeleteRefused;
  }
}

// ---- cancel ----

void TABSLocalCursorRecords::CancelRecord(TRecordEdit edit) {
  TABSTableData& table_data = cursor_.RequireTableData(kCancelNoTableCode);
  TABSTableData::LockGuard lock(table_data);
  cursor_.ResultCode = rrOK;
  cursor_.ErrorText.clear();
  ScopeGuard release([this, edit] {
    // An insert holds no edit locks. As part of a guard, this also runs when the method returns
    // early for a missing buffer.
    if (edit == TRecordEdit::Update) ReleaseHeldLocks(TKeepTransactionLock::Yes);
  });
  cursor_.FreeBlobs(TBlobsToFree::OnlyWritable);
  uint8_t* buffer = cursor_.CurrentRecordBuffer;
  if (buffer == nullptr) return;
  if (IDiskTableData* disk = cursor_.DiskTable()) disk->ReleaseRecordBlobs(buffer);
  // Left out for an update, whose buffer may refer to BLOBs that the stored record still uses.
  if (edit == TRecordEdit::Insert) table_data.FreeRecordBlobs(buffer);
}

// ---- the deferred-commit group ----

void TABSLocalCursorRecords::MarkModified() {
  // Changes inside a transaction are not marked, because the transaction's own end settles them.
  if (!cursor_.InTransaction()) cursor_.Modified = true;
}

void TABSLocalCursorRecords::CommitChanges() { EndDeferredChanges(TDeferredEnd::Commit); }

void TABSLocalCursorRecords::RollbackChanges() { EndDeferredChanges(TDeferredEnd::Rollback); }

void TABSLocalCursorRecords::EndDeferredChanges(TDeferredEnd end) {
  // Without deferred changes, commit and rollback do nothing, so calling either twice does no
  // harm.
  if (!cursor_.Modified) return;
  // Runs even if the commit or rollback throws. The table data guard below is created later and so
  // ends first; the write lock goes last, after the changes are settled.
  ScopeGuard clear([this] {
    cursor_.Modified = false;
    ReleaseDeferredWriteLock();
  });
  // Inside a transaction the transaction ends them; the other engines
  // keep no deferred changes.
  if (cursor_.InTransaction() || cursor_.DiskTable() == nullptr) return;
  TABSTableData& table_data = *cursor_.table_data_;
  TABSTableData::LockGuard lock(table_data);
  if (end == TDeferredEnd::Commit) {
    table_data.Commit(cursor_.SessionID(), TInTransaction::No);
  } else {
    // Undoing the rows is a change of them: what was built over the rows
    // since (a temporary index, whose pages are not undone) goes first.
    BeforeRecordChange(&table_data);
    table_data.Rollback(cursor_.SessionID(), TInTransaction::No);
  }
}

// ---- constraints ----

bool TABSLocalCursorRecords::CheckConstraints(TRecordEdit edit) {
  TABSTableData& table_data = cursor_.RequireTableData(kCheckNoTableCode);
  if (cursor_.CurrentRecordBuffer == nullptr) ThrowNilPointer(kCheckNilCode);
  // Only returns the answer: unlike PostRecord it takes no lock and leaves ResultCode and
  // ErrorText alone.
  return table_data.CheckRecord(cursor_, cursor_.SessionID(),
                                edit == TRecordEdit::Insert ? TRecordChange::Insert : TRecordChange::Update);
}

// ---- the cursor's record operations ----
// Defined beside the part they forward to, so that the compiler can fold
// each forward into the call on these hot paths.

void TABSLocalCursor::EditRecord() { records_.EditRecord(); }

void TABSLocalCursor::PostRecord(TRecordEdit edit) { records_.PostRecord(edit); }

void TABSLocalCursor::DeleteRecord() { records_.DeleteRecord(); }

void TABSLocalCursor::CancelRecord(TRecordEdit edit) { records_.CancelRecord(edit); }

bool TABSLocalCursor::CheckConstraints(TRecordEdit edit) { return records_.CheckConstraints(edit); }

void TABSLocalCursor::MarkModified() { records_.MarkModified(); }

void TABSLocalCursor::CommitChanges() { records_.CommitChanges(); }

void TABSLocalCursor::RollbackChanges() { records_.RollbackChanges(); }

}  // namespace roz
