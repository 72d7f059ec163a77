/*
 * Wraps the locks and deferred changes of a write statement in scopes, so that leaving one, by
 * return or by exception, gives back what was taken. The destructors swallow their own failures,
 * and each class keeps a flag that tells them what is left to undo. The two waits for a table lock
 * are bounded loops that raise once their tries run out.
 */
#include "engine/sql/statements/dml/statement_locks.h"

#include "engine/core/cursor/base_session.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/statement_storage.h"
#include "engine/datasets/table/table.h"

namespace roz {

bool CursorInTransaction(const TABSCursor& cursor) {
  return cursor.Session != nullptr && cursor.Session->InTransaction;
}

TABSLocalCursor& TableCursor(const TABSTable& table) {
  TABSLocalCursor* cursor = table.Cursor();
  if (cursor == nullptr) throw EABSException(10315, "Cursor is not opened");
  return *cursor;
}

TABSTableDataLock::TABSTableDataLock(TABSCursor& cursor) : cursor_(cursor) { Retake(); }

TABSTableDataLock::~TABSTableDataLock() {
  try {
    Release();
  } catch (...) {
    // The statement's own outcome is what the caller hears about.
  }
}

void TABSTableDataLock::Release() {
  if (!held_) return;
  // Cleared before the unlock: if that raises, the destructor does not try it a second time.
  held_ = false;
  cursor_.UnlockTableData();
}

void TABSTableDataLock::Retake() {
  if (held_) return;
  cursor_.LockTableData();
  held_ = true;
}

void PassReadLockRounds(TABSCursor& cursor) {
  constexpr int32_t kRounds = 900;
  constexpr int32_t kRoundPauseMs = 100;
  for (int32_t round = 0; round < kRounds; ++round) {
    if (cursor.LockTable({.LockKind = kReadLock, .Tries = 2, .DelayMs = 20, .Flag = true})) {
      if (!cursor.UnlockTable(kReadLock, TIgnoreIfNotHeld::Yes)) throw EABSException(20227, "Cannot unlock table");
      return;
    }
    // The pause follows each refused round, the last included: 900 pauses of 100 ms make 90
    // seconds before the error, besides the delays of the tries themselves.
    PauseBetweenLockTries(kRoundPauseMs);
  }
  throw EABSException(20225, "Table is locked");
}

TABSStatementTableLocks::TABSStatementTableLocks(TABSCursor& cursor, TABSTableDataLock* table_data_lock,
                                                 int32_t failure_code)
    : cursor_(cursor) {
  bool locked = false;
  for (int32_t attempt = 0; attempt < kWriteLockTries && !locked; ++attempt) {
    locked = cursor_.LockTable({.LockKind = kWriteLock, .Tries = 1, .DelayMs = 0, .Flag = true});
    if (locked) break;
    // The table data is let go only for the pause and held again before the next try, so the loop
    // ends with it held. Here 1125 pauses of 80 ms also make 90 seconds.
    if (table_data_lock != nullptr) table_data_lock->Release();
    PauseBetweenLockTries(kWriteLockPauseMs);
    if (table_data_lock != nullptr) table_data_lock->Retake();
  }
  if (!locked) throw EABSException(failure_code, "Table is locked");
  try {
    transaction_write_held_ =
        cursor_.LockTable({.LockKind = kTransactionWriteLock, .Tries = 1, .DelayMs = 0, .Flag = false});
  } catch (...) {
    // A constructor that raises never gets its destructor run, so the write lock has to be given
    // back here. A plain refusal of kind 3 raises nothing and is only recorded as false.
    cursor_.UnlockTable(kWriteLock, TIgnoreIfNotHeld::No);
    throw;
  }
}

TABSStatementTableLocks::~TABSStatementTableLocks() {
  try {
    // Each release has a try of its own, so a failure on kind 3 still lets kind 4 go.
    if (transaction_write_held_) cursor_.UnlockTable(kTransactionWriteLock, TIgnoreIfNotHeld::No);
  } catch (...) {
  }
  try {
    cursor_.UnlockTable(kWriteLock, TIgnoreIfNotHeld::No);
  } catch (...) {
    // Never raised from a destructor; the lock goes with the session.
  }
}

TABSDeferredChanges::TABSDeferredChanges(TABSLocalCursor& cursor) : cursor_(cursor) { cursor_.MarkModified(); }

TABSDeferredChanges::~TABSDeferredChanges() {
  if (committed_) return;
  try {
    cursor_.RollbackChanges();
  } catch (...) {
    // The error that left the scope is the one to report.
  }
}

void TABSDeferredChanges::Commit() {
  // A commit that fails has ended the changes all the same: nothing is
  // left to roll back.
  committed_ = true;
  cursor_.CommitChanges();
}

}  // namespace roz
