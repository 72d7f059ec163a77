// The locks a data-change statement holds outside a transaction: the
// table's write lock (kind 4) and, when it is free, the transaction-write
// lock (kind 3), both for the whole statement; and the table-data lock of
// the cursor the statement reads its rows through. Pauses between tries go
// through the engine's lock waiter, so tests keep the tries without the
// waits. Beside them, the scope of the statement's deferred changes.
#pragma once

#include <cstdint>

namespace roz {

class TABSCursor;
class TABSLocalCursor;
class TABSTable;

// Whether the cursor's session is in a transaction.
bool CursorInTransaction(const TABSCursor& cursor);
// The open table's cursor; 10315 when it has none.
TABSLocalCursor& TableCursor(const TABSTable& table);

// The cursor's table-data lock, held from construction to the end; it can
// be let go while the statement sleeps.
class TABSTableDataLock {
 public:
  explicit TABSTableDataLock(TABSCursor& cursor);
  ~TABSTableDataLock();
  TABSTableDataLock(const TABSTableDataLock&) = delete;
  TABSTableDataLock& operator=(const TABSTableDataLock&) = delete;

  void Release();
  void Retake();

 private:
  TABSCursor& cursor_;
  bool held_ = false;
};

// The reading lock (kind 1) a SELECT takes on its tables, in up to 900
// rounds 100 ms apart, given back at once: a statement that finds its rows
// through its table's own cursor meets another's lock on it as the
// internal SELECT finding them would. All rounds refused raise 20225
// "Table is locked"; a lock that cannot be given back raises 20227.
void PassReadLockRounds(TABSCursor& cursor);

// Kind 4 taken in up to 1125 tries 80 ms apart (the table-data lock, when
// given, let go during each pause), then kind 3 tried once. All tries
// failing raises failure_code "Table is locked". The destructor releases
// what was taken.
class TABSStatementTableLocks {
 public:
  TABSStatementTableLocks(TABSCursor& cursor, TABSTableDataLock* table_data_lock, int32_t failure_code);
  ~TABSStatementTableLocks();
  TABSStatementTableLocks(const TABSStatementTableLocks&) = delete;
  TABSStatementTableLocks& operator=(const TABSStatementTableLocks&) = delete;

  static constexpr int32_t kWriteLockTries = 1125;
  static constexpr int32_t kWriteLockPauseMs = 80;

 private:
  TABSCursor& cursor_;
  bool transaction_write_held_ = false;
};

// A data-change statement's deferred changes outside a transaction: the
// cursor is marked at construction and its changes are written once by
// Commit; a scope left without Commit (the work raised) rolls them back,
// quietly, since the statement's own error is the one to report.
class TABSDeferredChanges {
 public:
  explicit TABSDeferredChanges(TABSLocalCursor& cursor);
  ~TABSDeferredChanges();
  TABSDeferredChanges(const TABSDeferredChanges&) = delete;
  TABSDeferredChanges& operator=(const TABSDeferredChanges&) = delete;

  void Commit();

 private:
  TABSLocalCursor& cursor_;
  bool committed_ = false;
};

}  // namespace roz
