// TABSLocalCursor: edit, post, delete and cancel of the current record
// with the multi-user locks, the deferred-commit group and the constraint
// check.
//
// The change itself (shared state, autoincrement values, constraint checks,
// the engine's body and commit step) is the table data's record operation;
// the cursor adds the locks and the checks against what it shows, and maps
// the operation's outcome to its result codes. Every refusal leaves a result
// code and puts the caller's buffer back as it was; a failure of the storage
// raises with its own message. The cursor keeps account of the edit lock and
// the record lock it holds, so that no path releases a lock twice or one it
// never took.
#include <cstring>

#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/storage/disk/disk_engine_interfaces.h"
#include "engine/storage/file/retry_lock.h"
#include "engine/storage/table/table_data.h"

namespace roz {

namespace {

// Tries and pauses of the record changes.
constexpr TABSLockRetry kEditTableLock{.Tries = 900, .DelayMs = 100};
constexpr TABSLockRetry kRecordLock{.Tries = 15, .DelayMs = 100};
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

bool TABSLocalCursor::StoredAsRead(RecordID address, const uint8_t* values) {
  IDiskTableData* disk = DiskTable();
  return disk != nullptr && disk->StoredAsRead(SessionID(), address, values, RecordDataSize);
}

bool TABSLocalCursor::SameRecord(uint8_t* a, uint8_t* b) const {
  NormalizeStringFields(a);
  NormalizeStringFields(b);
  return table_data_->SameRecordValues(a, b, RecordDataSize);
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
  BestEffort(kReleaseWhy, [&] { disk.UnlockTable(SessionID(), kWriteLock, TIgnoreIfNotHeld::No); });
}

void TABSLocalCursor::ReleaseDeferredWriteLock() noexcept {
  if (!deferred_write_lock_) return;
  deferred_write_lock_ = false;
  IDiskTableData* disk = DiskTable();
  if (disk == nullptr) return;
  BestEffort(kReleaseWhy, [&] { disk->UnlockTable(SessionID(), kWriteLock, TIgnoreIfNotHeld::No); });
}

void TABSLocalCursor::ReleaseHeldLocks(TKeepTransactionLock keep) noexcept {
  IDiskTableData* disk = DiskTable();
  const int32_t session_id = SessionID();
  const std::optional<RecordID> record_lock = held_record_lock_;
  const uint8_t kind = held_edit_lock_;
  held_record_lock_.reset();
  held_edit_lock_ = 0;
  if (disk == nullptr) return;
  BestEffort(kReleaseWhy, [&] {
    if (record_lock) disk->UnlockRecord(session_id, *record_lock);
  });
  const bool release_table_lock =
      kind == kEditLock || (kind == kTransactionWriteLock && keep == TKeepTransactionLock::No);
  BestEffort(kReleaseWhy, [&] {
    if (release_table_lock) disk->UnlockTable(session_id, kind, TIgnoreIfNotHeld::No);
  });
}

// ---- edit ----

void TABSLocalCursor::EditRecord() {
  TABSTableData& table_data = RequireTableData(kEditNoTableCode);
  TABSTableData::LockGuard lock(table_data);
  ResultCode = rrOK;
  ErrorText.clear();
  if (IsTemporaryTableData()) {
    ResultCode = rrTemporaryEdit;
    return;
  }
  if (!LocksNeeded()) return;
  if (CurrentRecordBuffer == nullptr) ThrowNilPointer(kEditNilCode);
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
  // What this session read here, unchanged since, needs no second read.
  if (disk.StoredAsRead(SessionID(), address, CurrentRecordBuffer, RecordDataSize)) return;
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
  TABSTableData& table_data = RequireTableData(kPostNoTableCode);
  TABSTableData::LockGuard lock(table_data);
  ResultCode = rrOK;
  ErrorText.clear();
  if (CurrentRecordBuffer == nullptr) ThrowNilPointer(kPostNilCode);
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
  // Writable streams go into the buffer first, so that the checks see the
  // values they hold.
  FreeBlobs(TBlobsToFree::OnlyWritable);
  uint8_t* saved = Scratch();
  SaveCurrent(saved);
  if (edit == TRecordEdit::Update) {
    const RecordID address = BufferRecordID(CurrentRecordBuffer);
    if (!StoredAsRead(address, OldRecordBuffer)) {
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
    }
    CurrentRecordID = address;
  }
  const TABSRecordOperationResult result =
      edit == TRecordEdit::Insert ? table_data_->InsertRecord(*this) : table_data_->UpdateRecord(*this);
  switch (result.Outcome) {
    case TRecordOutcome::Done:
      if (edit == TRecordEdit::Insert) SetBufferRecordID(CurrentRecordBuffer, CurrentRecordID, 3);
      return;
    case TRecordOutcome::CheckFailed:
      ResultCode = rrCheckFailed;
      ErrorText = result.Text;
      RestoreCurrent(saved);  // without the autoincrement values given
      return;
    case TRecordOutcome::Refused:
      ResultCode = edit == TRecordEdit::Insert ? rrInsertRefused : rrUpdateRefused;
      return;
  }
}

// ---- delete ----

void TABSLocalCursor::DeleteRecord() {
  TABSTableData& table_data = RequireTableData(kDeleteNoTableCode);
  TABSTableData::LockGuard lock(table_data);
  ResultCode = rrOK;
  ErrorText.clear();
  if (CurrentRecordBuffer == nullptr) ThrowNilPointer(kDeleteNilCode);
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
    BestEffort("a release never hides the delete's own outcome", [&] { disk->UnlockRecord(SessionID(), address); });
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
  if (!StoredAsRead(address, CurrentRecordBuffer)) {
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
  }
  CurrentRecordID = address;
  if (table_data_->DeleteRecord(*this).Outcome != TRecordOutcome::Done) ResultCode = rrDeleteRefused;
}

// ---- cancel ----

void TABSLocalCursor::CancelRecord(TRecordEdit edit) {
  TABSTableData& table_data = RequireTableData(kCancelNoTableCode);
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

void TABSLocalCursor::CommitChanges() { EndDeferredChanges(TDeferredEnd::Commit); }

void TABSLocalCursor::RollbackChanges() { EndDeferredChanges(TDeferredEnd::Rollback); }

void TABSLocalCursor::EndDeferredChanges(TDeferredEnd end) {
  if (!Modified) return;
  ScopeGuard clear([this] {
    Modified = false;
    ReleaseDeferredWriteLock();
  });
  // Inside a transaction the transaction ends them; the other engines
  // keep no deferred changes.
  if (InTransaction() || DiskTable() == nullptr) return;
  TABSTableData::LockGuard lock(*table_data_);
  if (end == TDeferredEnd::Commit) {
    table_data_->Commit(SessionID(), TInTransaction::No);
  } else {
    table_data_->Rollback(SessionID(), TInTransaction::No);
  }
}

// ---- constraints ----

bool TABSLocalCursor::CheckConstraints(TRecordEdit edit) {
  TABSTableData& table_data = RequireTableData(kCheckNoTableCode);
  if (CurrentRecordBuffer == nullptr) ThrowNilPointer(kCheckNilCode);
  return table_data.CheckRecord(*this, SessionID(),
                                edit == TRecordEdit::Insert ? TRecordChange::Insert : TRecordChange::Update);
}

}  // namespace roz
