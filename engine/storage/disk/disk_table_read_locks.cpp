// The disk table data's multi-user locks: table and record locks through
// the table's lock file, and the reading operations, each under a read
// lock with the state as its session sees it. A single-user database
// takes no locks.
#include "engine/storage/disk/disk_table_data.h"

#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/exception.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/disk/disk_table_cursor.h"
#include "engine/storage/locks/table_lock_manager.h"
#include "engine/storage/locks/table_locks_file.h"
#include "engine/storage/pages/table_pages_cache_manager.h"
#include "engine/storage/table/index_manager.h"

namespace roz {

using disk_table::kReleaseWhy;
using disk_table::SessionOf;

namespace {

// "Table '%s' is locked" when the read lock cannot be had: Locate, FindKey,
// SetRecNo, GetRecNo, the record count, SetRecNoPhysical, GetRecNoPhysical.
constexpr int32_t kLocateLockedCode = 20214;
constexpr int32_t kFindKeyLockedCode = 20215;
constexpr int32_t kSetRecNoLockedCode = 20216;
constexpr int32_t kGetRecNoLockedCode = 20217;
constexpr int32_t kRecordCountLockedCode = 20218;
constexpr int32_t kSetRecNoPhysicalLockedCode = 20219;
constexpr int32_t kGetRecNoPhysicalLockedCode = 20220;

// Tries times DelayMs bounds the wait: 2250 tries at 40 ms come to 90,000 ms, about 90 seconds,
// before a reading operation takes its refused path. LockTable hands Flag on to the lock manager
// as 1.
const TABSTableLockRequest kReadLockRequest{.LockKind = lkRead, .Tries = 2250, .DelayMs = 40, .Flag = true};

}  // namespace

// Three outcomes: true when the lock is held or the database is single-user, false when the lock
// manager refuses it after the requested tries, and an exception when the table has no lock file
// open. Callers must handle false themselves, since nothing is raised for a refusal.
bool TABSDiskTableData::LockTable(int32_t session_id, const TABSTableLockRequest& request) {
  if (!database_.MultiUser) return true;
  LockGuard lock(*this);
  if (lock_file_ == nullptr) throw EABSException(kTableNotOpenCode, "Table '%s' is not open", {TableName});
  // A partner that died mid-commit left its journal: roll it back first.
  Pages().RecoverLeftJournal();
  if (!database_.LockManager().SetLock(session_id, request.LockKind, *lock_file_, request.Tries, request.DelayMs,
                                       false, request.Flag ? 1 : 0)) {
    return false;
  }
  // The page cache counts locks per session and table, so it is told only after the lock manager
  // has granted one; a refused request returned above and leaves the counts alone. Kinds other
  // than read and write are not counted here.
  TABSDiskTablePagesCacheManager& cache = Pages().PagesCacheManager();
  if (request.LockKind == lkRead) cache.IncReadLocks(session_id, static_cast<uint32_t>(TableID));
  if (request.LockKind == lkWrite) cache.IncWriteLocks(session_id, static_cast<uint32_t>(TableID));
  return true;
}

bool TABSDiskTableData::UnlockTable(int32_t session_id, uint8_t lock_kind, TIgnoreIfNotHeld ignore_if_not_held) {
  if (!database_.MultiUser) return true;
  LockGuard lock(*this);
  // With no lock file there is nothing to release. That counts as success only for a caller that
  // said a missing lock is acceptable.
  if (lock_file_ == nullptr) return ignore_if_not_held == TIgnoreIfNotHeld::Yes;
  if (!database_.LockManager().Unlock(session_id, lock_kind, *lock_file_,
                                      ignore_if_not_held == TIgnoreIfNotHeld::Yes, false)) {
    return false;
  }
  // Mirrors LockTable: the count goes down only after the lock manager reports the release, so a
  // failed unlock leaves it as it was.
  TABSDiskTablePagesCacheManager& cache = Pages().PagesCacheManager();
  if (lock_kind == lkRead) cache.DecReadLocks(session_id, static_cast<uint32_t>(TableID));
  if (lock_kind == lkWrite) cache.DecWriteLocks(session_id, static_cast<uint32_t>(TableID));
  return true;
}

// The lock is keyed by the record's address in its written byte form. UnlockRecord must be given
// the same RecordID to produce the same bytes. The caller chooses how long to wait through retry.
bool TABSDiskTableData::LockRecord(int32_t session_id, RecordID record_id, TABSLockRetry retry) {
  if (!database_.MultiUser) return true;
  LockGuard lock(*this);
  if (lock_file_ == nullptr) throw EABSException(kTableNotOpenCode, "Table '%s' is not open", {TableName});
  uint8_t address[RecordID::kSize];
  record_id.Write(address);
  return database_.LockManager().LockRecord(session_id, *lock_file_, address, retry.Tries, retry.DelayMs);
}

bool TABSDiskTableData::UnlockRecord(int32_t session_id, RecordID record_id) {
  if (!database_.MultiUser) return true;
  LockGuard lock(*this);
  // Unlike LockRecord, a table that is not open gives false here instead of an exception.
  if (lock_file_ == nullptr) return false;
  uint8_t address[RecordID::kSize];
  record_id.Write(address);
  return database_.LockManager().UnlockRecord(session_id, *lock_file_, address);
}

// Single-user mode runs the body at once, without even the table's LockGuard, so bodies that need
// the guard take it themselves. In multi-user mode that guard nests inside the one here, as does
// LockTable's own, so it must stay re-entrant. The return type is deduced from both callables, so
// body and refused must return exactly the same type.
template <typename Body, typename Refused>
auto TABSDiskTableData::UnderReadLock(TABSCursor& cursor, Body body, Refused refused) {
  if (!database_.MultiUser) return body();
  LockGuard lock(*this);
  const int32_t session_id = SessionOf(cursor);
  if (!LockTable(session_id, kReadLockRequest)) return refused();
  // Set up directly after the lock is granted, so an exception from the reload or the body still
  // releases it. Guards unwind in reverse: the current table is popped first, then the read lock
  // goes, then the LockGuard.
  ScopeGuard unlock([this, session_id] {
    BestEffort(kReleaseWhy, [&] { UnlockTable(session_id, lkRead, TIgnoreIfNotHeld::No); });
  });
  // The reload must come after the lock: state read earlier could be changed by another process
  // before the body used it.
  state_.Reload(session_id);
  TABSDiskTablePagesCacheManager& cache = Pages().PagesCacheManager();
  cache.PushCurrentTable(session_id, static_cast<uint32_t>(TableID));
  ScopeGuard pop([&cache, session_id, this] { cache.PopCurrentTable(session_id, static_cast<uint32_t>(TableID)); });
  return body();
}

TABSGetRecordResult TABSDiskTableData::GetRecord(TABSCursor& cursor, TABSGetRecordMode mode) {
  return UnderReadLock(
      cursor,
      [&] {
        LockGuard lock(*this);
        const TABSGetRecordResult result = TABSTableData::GetRecord(cursor, mode);
        // Only a record actually delivered is noted as the last read; an end of table or an error
        // leaves the earlier note in place.
        if (result == grOK) state_.NoteRead(cursor);
        return result;
      },
      [] { return grError; });
}

int64_t TABSDiskTableData::SkipEqualKeys(TABSCursor& cursor, std::span<const int32_t> field_nos) {
  return UnderReadLock(
      cursor,
      [&] {
        LockGuard lock(*this);
        const int64_t skipped = TABSTableData::SkipEqualKeys(cursor, field_nos);
        if (skipped > 0) state_.NoteRead(cursor);
        return skipped;
      },
      [] { return int64_t{0}; });
}

TABSGetRecordResult TABSDiskTableData::GetRecordPhysical(TABSCursor& cursor, TABSGetRecordMode mode) {
  return UnderReadLock(
      cursor,
      [&] {
        LockGuard lock(*this);
        // StepFrom turns the cursor's position and the mode into a request, the record manager
        // fills in the result, and GiveBackFound passes it back to the cursor. No index takes
        // part.
        TABSNavigationInfo info = StepFrom(cursor, mode);
        RecordManager->GetRecordByMode(SessionOf(cursor), info);
        GiveBackFound(info, cursor);
        return info.Result;
      },
      [] { return grError; });
}

bool TABSDiskTableData::Locate(TABSCursor& cursor, IExpression& expression) {
  return UnderReadLock(
      cursor, [&] { return TABSTableData::Locate(cursor, expression); },
      [&]() -> bool { throw EABSException(kLocateLockedCode, "Table '%s' is locked", {TableName}); });
}

bool TABSDiskTableData::FindKey(TABSCursor& cursor, uint8_t kind) {
  return UnderReadLock(
      cursor,
      [&] {
        if (!TABSTableData::FindKey(cursor, kind)) return false;
        // The key came from the index alone: a record that is not there is
        // damage, not a find with nothing to read.
        if (cursor.IndexID != -1) {
          TABSNavigationInfo info = RecordAt(cursor.CurrentRecordID, nullptr);
          RecordManager->GetRecordByMode(SessionOf(cursor), info);
          if (info.Result != grOK) {
            // The definition is looked up only to name the index in the error; if it is not found,
            // the name stays empty.
            const TABSIndexDef* def = IndexManager->IndexDefs.FindByObjectID(cursor.IndexID);
            RaiseIndexEntryWithoutRecord(TableName, def != nullptr ? def->Name().str() : "", cursor.CurrentRecordID);
          }
        }
        return true;
      },
      [&]() -> bool { throw EABSException(kFindKeyLockedCode, "Table '%s' is locked", {TableName}); });
}

void TABSDiskTableData::SetRecNo(TABSCursor& cursor, int64_t rec_no) {
  UnderReadLock(
      cursor, [&] { TABSTableData::SetRecNo(cursor, rec_no); },
      [&] { throw EABSException(kSetRecNoLockedCode, "Table '%s' is locked", {TableName}); });
}

int64_t TABSDiskTableData::GetRecNo(TABSCursor& cursor) {
  return UnderReadLock(
      cursor, [&] { return TABSTableData::GetRecNo(cursor); },
      [&]() -> int64_t { throw EABSException(kGetRecNoLockedCode, "Table '%s' is locked", {TableName}); });
}

void TABSDiskTableData::SetRecNoPhysical(TABSCursor& cursor, int64_t rec_no) {
  UnderReadLock(
      cursor,
      [&] {
        LockGuard lock(*this);
        // Goes straight to the record manager instead of the base class, so the number is a
        // position among the stored records, whatever index the cursor uses.
        DiskRecords().RecNoToRecordID(SessionOf(cursor), cursor.CurrentRecordID, rec_no);
      },
      [&] { throw EABSException(kSetRecNoPhysicalLockedCode, "Table '%s' is locked", {TableName}); });
}

int64_t TABSDiskTableData::GetRecNoPhysical(TABSCursor& cursor) {
  return UnderReadLock(
      cursor,
      [&] {
        LockGuard lock(*this);
        return DiskRecords().RecordIDToRecNo(SessionOf(cursor), cursor.CurrentRecordID);
      },
      [&]() -> int64_t { throw EABSException(kGetRecNoPhysicalLockedCode, "Table '%s' is locked", {TableName}); });
}

// Takes the same lock and reload as UnderReadLock but pushes no current table, as it only returns
// the count held in the state.
int64_t TABSDiskTableData::GetTableRecordCount(TABSCursor& cursor) {
  if (!database_.MultiUser) return RecordCount();
  LockGuard lock(*this);
  const int32_t session_id = SessionOf(cursor);
  if (!LockTable(session_id, kReadLockRequest)) {
    throw EABSException(kRecordCountLockedCode, "Table '%s' is locked", {TableName});
  }
  ScopeGuard unlock([this, session_id] {
    BestEffort(kReleaseWhy, [&] { UnlockTable(session_id, lkRead, TIgnoreIfNotHeld::No); });
  });
  // Without this the count could be stale: if this process last saw 100 records and another has
  // since added 3, the reload is what makes the answer 103.
  state_.Reload(session_id);
  return RecordCount();
}

}  // namespace roz
