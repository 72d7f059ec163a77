// TABSDatabaseTableLockManager: table and record locks of the sessions of a
// multi-user disk database.
//
// A lock is recorded in memory in the session's TABSTableLockList and, when
// other processes must see it, as a byte lock in the table's lock file at
// the byte of its kind and the session's slot. Kinds and what each is
// compatible with (symmetric):
//   0 open               0 1 2 3 4 5
//   1 read               0 1 2 3 5
//   2 edit               0 1 2 4 5
//   3 transaction write  0 1 5
//   4 write              0 2 5
//   5 record-lock holder 0 1 2 3 4 5
//   6 exclusive          (none)
// A held kind A covers a request of kind B on the same table when A's row
// is a subset of B's row; a covered lock is counted in memory only and gets
// its own byte when the covering lock goes.
//
// The manager's critical section guards the lists; every wait (retry
// back-off, the record-lock time limit) runs outside it and through the
// page manager's injectable clock and sleeper.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/os/reentrant_lock.h"

namespace roz {

class TABSFilePageManager;
class TABSTableLocksFile;

enum TABSLockKind : uint8_t {
  lkOpen = 0,
  lkRead = 1,
  lkEdit = 2,
  lkTransactionWrite = 3,
  lkWrite = 4,
  lkRecord = 5,
  lkExclusive = 6,
};
inline constexpr int kLockKindCount = 7;

bool LocksCompatible(uint8_t a, uint8_t b);
// True when a held lock of kind `held` covers a request of kind `requested`.
bool LockCovers(uint8_t held, uint8_t requested);

struct TABSTableLockRecord {
  uint8_t Kind = 0;
  uint32_t TableLockID = 0;
  int32_t Count = 0;
  bool InFile = false;
  uint8_t Flag = 0;
};

class TABSTableLockList {
 public:
  void AddLock(uint8_t kind, uint32_t id, uint8_t flag, bool in_file);
  // Count - 1; the record goes at 0 or with `force`. Returns {removed, in_file}.
  std::pair<bool, bool> RemoveLock(uint8_t kind, uint32_t id, bool force);
  bool HasLock(uint8_t kind, uint32_t id) const;
  bool HasLockWithFlag(uint8_t kind, uint32_t id, uint8_t flag) const;
  TABSTableLockRecord* Find(uint8_t kind, uint32_t id);

  std::vector<TABSTableLockRecord> Records;
};

class TABSDatabaseTableLockManager {
 public:
  TABSDatabaseTableLockManager(TABSFilePageManager& manager, int32_t max_connections);
  ~TABSDatabaseTableLockManager();
  // Raises 20201 when a session still holds locks.
  void Close();

  bool SetLock(int32_t slot, uint8_t kind, TABSTableLocksFile& file, int32_t tries, int32_t delay_ms, bool nested,
               uint8_t flag);
  bool Unlock(int32_t slot, uint8_t kind, TABSTableLocksFile& file, bool ignore_missing, bool force);
  bool LockRecord(int32_t slot, TABSTableLocksFile& file, const uint8_t* record_address, int32_t tries,
                  int32_t delay_ms);
  bool UnlockRecord(int32_t slot, TABSTableLocksFile& file, const uint8_t* record_address);
  bool LockModifiedTables(int32_t slot);
  bool ReleaseTransactionLocks(int32_t slot);

  const TABSTableLockList& List(int32_t slot);
  int32_t Count() const { return static_cast<int32_t>(lists_.size()); }

 private:
  TABSTableLockList& ListOf(int32_t slot);
  bool Lockable(int32_t slot, uint8_t kind, uint8_t flag, TABSTableLocksFile& file);
  bool RestoreCovered(int32_t slot, uint8_t kind, TABSTableLocksFile& file);
  // Sleeps with the critical section left (unless the caller holds it).
  void SleepOutside(int32_t milliseconds, bool nested);
  bool ReleaseFileByte(int32_t slot, uint8_t kind, TABSTableLocksFile& file);

  TABSFilePageManager& manager_;
  std::vector<TABSTableLockList> lists_;
  platform::ReentrantLock lock_;
};

}  // namespace roz
