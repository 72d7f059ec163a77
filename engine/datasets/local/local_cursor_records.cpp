// TABSLocalCursor: edit, post, delete and cancel of the current record
// with the multi-user locks, the deferred-commit group and the constraint
// check.
//
// Every refusal leaves a result code and puts the caller's buffer back as
// it was. The cursor keeps account of the edit lock and the record lock it
// holds, so that no path releases a lock twice or one it never took.
#include <cstring>
#include <exception>

#include "engine/core/errors/exception.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/storage/table/constraint_manager.h"
#include "engine/storage/disk/disk_engine_interfaces.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/locks/retry_lock.h"
#include "engine/storage/table/table_data.h"

namespace roz {

namespace {

// Tries and pauses of the record changes.
constexpr TABSLockRetry kEditTableLock{.Tries = 900, .DelayMs = 100};
constexpr TABSLockRetry kRecordLock{.Tries = 15, .DelayMs = 100};
constexpr TABSLockRetry kPostTableLock{.Tries = 2250, .DelayMs = 40};
constexpr TABSLockRetry kDeleteTableLock{.Tries = 900, .DelayMs = 100};

TABSLockWaiter& Waiter() {
  return TABSLocalEngine::Running() ? TABSLocalEngine::Current().Waiter() : DefaultLockWaiter();
}

}  // namespace

// ---- helpers ----

uint8_t* TABSLocalCursor::Scratch() {
  if (scratch_ == nullptr || scratch_size_ < RecordBufferSize) {
    scratch_ = MakeMemBlock(RecordBufferSize);
    scratch_size_ = RecordBufferSize;
  }
  return scratch_.get();
}

void TABSLocalCursor::SaveCurrent(uint8_t* copy) {
  std::memcpy(copy, CurrentRecordBuffer, static_cast<size_t>(RecordSize));
}

void TABSLocalCursor::RestoreCurrent(const uint8_t* copy) {
  std::memcpy(CurrentRecordBuffer, copy, static_cast<size_t>(RecordSize));
}

bool TABSLocalCursor::RereadCurrent(RecordID address) {
  MemBlock position = SavePosition();
  ScopeGuard restore([this, &position] {
    const RecordID read = CurrentRecordID;
    RestorePosition(position.get());
    CurrentRecordID = read;
  });
  Bof = false;
  Eof = false;
  CurrentRecordID = address;
  return table_data_->GetRecord(*this, grmCurrent) == grOK;
}

bool TABSLocalCursor::SameRecord(uint8_t* a, uint8_t* b) const {
  NormalizeStringFields(a);
  NormalizeStringFields(b);
  if (table_data_->FieldManager == nullptr) return std::memcmp(a, b, static_cast<size_t>(RecordDataSize)) == 0;
  return table_data_->FieldManager->CompareRecordBuffers(a, b);
}

bool TABSLocalCursor::PollTableLock(uint8_t kind, int32_t tries, int32_t delay_ms) {
  for (int32_t attempt = 1; attempt <= tries; ++attempt) {
    if (LockTable({.LockKind = kind, .Tries = 1, .DelayMs = 0, .Flag = true})) return true;
    if (attempt == tries) break;
    // Other sessions of this process may need the database meanwhile.
    UnlockTableData();
    ScopeGuard relock([this] { LockTableData(); });
    Waiter().SleepMs(delay_ms);
  }
  return false;
}

void TABSLocalCursor::KeepOrReleaseWriteLock(IDiskTableData& disk) noexcept {
  if (InTransaction()) return;  // kind 3 stays with the transaction
  // Deferred changes stay uncommitted until CommitChanges: another process
  // must not write the table meanwhile, so the write lock stays too.
  if (Modified) {
    deferred_write_lock_ = true;
    return;
  }
  ReleaseDeferredWriteLock();
  try {
    disk.UnlockTable(SessionID(), kWriteLock, TIgnoreIfNotHeld::No);
  } catch (...) {  // NOLINT(bugprone-empty-catch): a release never fails the caller
  }
}

void TABSLocalCursor::ReleaseDeferredWriteLock() noexcept {
  if (!deferred_write_lock_) return;
  deferred_write_lock_ = false;
  IDiskTableData* disk = DiskTable();
  if (disk == nullptr) return;
  try {
    disk->UnlockTable(SessionID(), kWriteLock, TIgnoreIfNotHeld::No);
  } catch (...) {  // NOLINT(bugprone-empty-catch): a release never fails the caller
  }
}

void TABSLocalCursor::ReleaseHeldLocks(TKeepTransactionLock keep) noexcept {
  IDiskTableData* disk = DiskTable();
  const int32_t session_id = SessionID();
  const std::optional<RecordID> record_lock = held_record_lock_;
  const uint8_t kind = held_edit_lock_;
  held_record_lock_.reset();
  held_edit_lock_ = 0;
  if (disk == nullptr) return;
  try {
    if (record_lock) disk->UnlockRecord(session_id, *record_lock);
  } catch (...) {  // NOLINT(bugprone-empty-catch): a release never fails the caller
  }
  const bool release_table_lock =
      kind == kEditLock || (kind == kTransactionWriteLock && keep == TKeepTransactionLock::No);
  try {
    if (release_table_lock) disk->UnlockTable(session_id, kind, TIgnoreIfNotHeld::No);
  } catch (...) {  // NOLINT(bugprone-empty-catch): a release never fails the caller
  }
}

// ---- edit ----

void TABSLocalCursor::EditRecord() {
  TABSTableData& table_data = RequireTableData(10281);
  TABSTableData::LockGuard lock(table_data);
  ResultCode = rrOK;
  ErrorText.clear();
  if (IsTemporaryTableData()) {
    ResultCode = rrTemporaryEdit;
    return;
  }
  if (!LocksNeeded()) return;
  if (CurrentRecordBuffer == nullptr) throw EABSException(10282, "Nil pointer occured");
  // Locks left by an earlier edit that was never posted or cancelled go
  // first; they are not taken twice.
  ReleaseHeldLocks(TKeepTransactionLock::Yes);
  IDiskTableData& disk = *DiskTable();
  const uint8_t kind = InTransaction() ? kTransactionWriteLock : kEditLock;
  if (!disk.LockTable(SessionID(), {.LockKind = kind, .Tries = kEditTableLock.Tries,
                                    .DelayMs = kEditTableLock.DelayMs, .Flag = true})) {
    ResultCode = rrTableLocked;
    return;
  }
  held_edit_lock_ = kind;
  // The record shown in the buffer is the one locked and compared.
  const RecordID address = BufferRecordID(CurrentRecordBuffer);
  if (!disk.LockRecord(SessionID(), address, kRecordLock)) {
    ReleaseHeldLocks(TKeepTransactionLock::No);
    ResultCode = rrRecordLocked;
    return;
  }
  held_record_lock_ = address;
  ScopeGuard release_on_error([this] { ReleaseHeldLocks(TKeepTransactionLock::No); });
  uint8_t* saved = Scratch();
  SaveCurrent(saved);
  if (!RereadCurrent(address)) {
    ResultCode = rrDeletedOnEdit;
    RestoreCurrent(saved);
  } else if (!SameRecord(saved, CurrentRecordBuffer)) {
    ResultCode = rrChangedOnEdit;
    RestoreCurrent(saved);
  }
  if (ResultCode == rrOK) release_on_error.Dismiss();
}

// ---- post ----

void TABSLocalCursor::PostRecord(TRecordEdit edit) {
  TABSTableData& table_data = RequireTableData(10283);
  TABSTableData::LockGuard lock(table_data);
  ResultCode = rrOK;
  ErrorText.clear();
  if (CurrentRecordBuffer == nullptr) throw EABSException(10284, "Nil pointer occured");
  IDiskTableData* disk = LocksNeeded() ? DiskTable() : nullptr;
  const uint8_t write_kind = InTransaction() ? kTransactionWriteLock : kWriteLock;
  if (disk != nullptr && !deferred_write_lock_ &&
      !PollTableLock(write_kind, kPostTableLock.Tries, kPostTableLock.DelayMs)) {
    ResultCode = rrTableLocked;
    return;
  }
  // The release steps run whatever the write did.
  ScopeGuard release([this, disk, edit] {
    if (disk == nullptr) return;
    // After -8 an update keeps its locks: the caller may post again.
    if (edit == TRecordEdit::Update && ResultCode != rrCheckFailed) ReleaseHeldLocks(TKeepTransactionLock::Yes);
    KeepOrReleaseWriteLock(*disk);
  });
  WriteRecord(edit);
}

void TABSLocalCursor::WriteRecord(TRecordEdit edit) {
  TABSTableData& table_data = *table_data_;
  // Writable streams go into the buffer first, so that the checks see the
  // values they hold.
  FreeBlobs(TBlobsToFree::OnlyWritable);
  uint8_t* saved = Scratch();
  SaveCurrent(saved);
  try {
    if (edit == TRecordEdit::Insert) {
      if (IDiskTableData* disk = DiskTable()) disk->ReloadMostUpdated(SessionID());
      if (table_data.FieldManager != nullptr && Session != nullptr) {
        table_data.FieldManager->AssignAutoincValues(*Session, CurrentRecordBuffer);
      }
    }
    if (!TemporaryTable && table_data.ConstraintManager != nullptr) {
      table_data.ConstraintManager->CheckConstraints(
          SessionID(), CurrentRecordBuffer, OldRecordBuffer,
          edit == TRecordEdit::Insert ? TRecordChange::Insert : TRecordChange::Update, CurrentRecordID,
          TRaiseOnFail::Yes);
    }
  } catch (const std::exception& error) {
    ResultCode = rrCheckFailed;
    ErrorText = error.what();
    RestoreCurrent(saved);
    return;
  }

  if (edit == TRecordEdit::Insert) {
    if (!table_data.InsertRecord(*this)) {
      ResultCode = rrInsertRefused;
      return;
    }
    SetBufferRecordID(CurrentRecordBuffer, CurrentRecordID, 3);
    return;
  }

  const RecordID address = BufferRecordID(CurrentRecordBuffer);
  // saved holds the edited values.
  if (!RereadCurrent(address)) {
    ResultCode = rrDeletedOnEdit;
    RestoreCurrent(saved);
    return;
  }
  if (OldRecordBuffer != nullptr && !SameRecord(OldRecordBuffer, CurrentRecordBuffer)) {
    ResultCode = rrChangedOnEdit;
    RestoreCurrent(saved);
    return;
  }
  RestoreCurrent(saved);
  CurrentRecordID = address;
  if (!table_data.UpdateRecord(*this)) ResultCode = rrUpdateRefused;
}

// ---- delete ----

void TABSLocalCursor::DeleteRecord() {
  TABSTableData& table_data = RequireTableData(10285);
  TABSTableData::LockGuard lock(table_data);
  ResultCode = rrOK;
  ErrorText.clear();
  if (CurrentRecordBuffer == nullptr) throw EABSException(10286, "Nil pointer occured");
  IDiskTableData* disk = LocksNeeded() ? DiskTable() : nullptr;
  if (disk == nullptr) {
    RemoveRecord();
    return;
  }
  const uint8_t kind = InTransaction() ? kTransactionWriteLock : kWriteLock;
  if (!deferred_write_lock_ && !PollTableLock(kind, kDeleteTableLock.Tries, kDeleteTableLock.DelayMs)) {
    ResultCode = rrTableLocked;
    return;
  }
  const RecordID address = BufferRecordID(CurrentRecordBuffer);
  if (!disk->LockRecord(SessionID(), address, kRecordLock)) {
    KeepOrReleaseWriteLock(*disk);
    ResultCode = rrRecordLocked;
    return;
  }
  ScopeGuard release([this, disk, address] {
    try {
      disk->UnlockRecord(SessionID(), address);
    } catch (...) {  // NOLINT(bugprone-empty-catch): a release never hides the delete's own outcome
    }
    KeepOrReleaseWriteLock(*disk);
  });
  RemoveRecord();
}

void TABSLocalCursor::RemoveRecord() {
  if (IsTemporaryTableData()) {
    ResultCode = rrTemporaryDelete;
    return;
  }
  const RecordID address = BufferRecordID(CurrentRecordBuffer);
  uint8_t* saved = Scratch();
  SaveCurrent(saved);
  if (!RereadCurrent(address)) {
    ResultCode = rrDeletedOnDelete;
    RestoreCurrent(saved);
    return;
  }
  // Compared as values: BLOB handles and string padding may differ.
  const bool same = SameRecord(saved, CurrentRecordBuffer);
  RestoreCurrent(saved);
  if (!same) {
    ResultCode = rrChangedOnDelete;
    return;
  }
  CurrentRecordID = address;
  if (!table_data_->DeleteRecord(*this)) ResultCode = rrDeleteRefused;
}

// ---- cancel ----

void TABSLocalCursor::CancelRecord(TRecordEdit edit) {
  TABSTableData& table_data = RequireTableData(10287);
  TABSTableData::LockGuard lock(table_data);
  ResultCode = rrOK;
  ErrorText.clear();
  ScopeGuard release([this, edit] {
    if (edit == TRecordEdit::Update) ReleaseHeldLocks(TKeepTransactionLock::Yes);
  });
  FreeBlobs(TBlobsToFree::OnlyWritable);
  if (CurrentRecordBuffer == nullptr) return;
  if (IDiskTableData* disk = DiskTable()) disk->ReleaseRecordBlobs(CurrentRecordBuffer);
  if (edit == TRecordEdit::Insert) table_data.FreeRecordBlobs(CurrentRecordBuffer);
}

// ---- deferred commit ----

void TABSLocalCursor::MarkModified() {
  if (!InTransaction()) Modified = true;
}

void TABSLocalCursor::CommitChanges() {
  if (!Modified) return;
  ScopeGuard clear([this] {
    Modified = false;
    ReleaseDeferredWriteLock();
  });
  if (InTransaction() || DiskTable() == nullptr) return;
  TABSTableData::LockGuard lock(*table_data_);
  table_data_->Commit(SessionID(), TInTransaction::No);
}

void TABSLocalCursor::RollbackChanges() {
  if (!Modified) return;
  ScopeGuard clear([this] {
    Modified = false;
    ReleaseDeferredWriteLock();
  });
  if (InTransaction() || DiskTable() == nullptr) return;
  TABSTableData::LockGuard lock(*table_data_);
  table_data_->Rollback(SessionID(), TInTransaction::No);
}

// ---- constraints ----

bool TABSLocalCursor::CheckConstraints(TRecordEdit edit) {
  TABSTableData& table_data = RequireTableData(10288);
  TABSTableData::LockGuard lock(table_data);
  if (table_data.ConstraintManager == nullptr) return true;
  if (CurrentRecordBuffer == nullptr) throw EABSException(10289, "Nil pointer occured");
  return table_data.ConstraintManager->CheckConstraints(
      SessionID(), CurrentRecordBuffer, OldRecordBuffer,
      edit == TRecordEdit::Insert ? TRecordChange::Insert : TRecordChange::Update, CurrentRecordID,
      TRaiseOnFail::No);
}

}  // namespace roz
