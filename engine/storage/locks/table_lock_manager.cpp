// TABSDatabaseTableLockManager: compatibility, retries, covered locks and
// the transaction locks of a commit.
#include "engine/storage/locks/table_lock_manager.h"

#include <algorithm>

#include "engine/core/errors/exception.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/storage/file/file_page_manager.h"
#include "engine/storage/file/retry_lock.h"
#include "engine/storage/locks/table_locks_file.h"
#include "platform/os/random.h"

namespace roz {

namespace {

// Kinds each kind is compatible with, as bit masks of kinds 0..5.
constexpr uint8_t kCompatible[kLockKindCount] = {0x3F, 0x2F, 0x37, 0x23, 0x25, 0x3F, 0x00};
// These bound the wait for a lock during a commit. SetLock sleeps between tries for half the delay
// plus a random part, so 900 tries mean 899 sleeps of at least 50 ms, about 45 seconds or more.
constexpr int32_t kCommitLockTries = 900;
constexpr int32_t kCommitLockDelayMs = 100;

constexpr int32_t kNoSlotListCode = 20200;
constexpr int32_t kLocksLeftOnCloseCode = 20201;
constexpr int32_t kLockNotHeldCode = 20202;
constexpr int32_t kTableLockRefusedCode = 20203;
constexpr int32_t kTableUnlockRefusedCode = 20204;
constexpr int32_t kRecordLockRefusedCode = 20205;
constexpr int32_t kRecordUnlockRefusedCode = 20206;
constexpr int32_t kWriteLocksLeftCode = 20234;

}  // namespace

// Bit b of a's mask gives the answer. For kinds 1 and 4, 0x2F shifted right by 4 is 2, whose low
// bit is 0, so they conflict. Kind 6 has an empty mask and no other mask has bit 6, so it
// conflicts with every kind, itself included.
bool LocksCompatible(uint8_t a, uint8_t b) {
  return a < kLockKindCount && b < kLockKindCount && ((kCompatible[a] >> b) & 1) != 0;
}

// A held lock covers a request when it tolerates nothing the request would refuse. Held 3 covers
// 1, as 0x23 & ~0x2F is 0; held 3 does not cover 4, as 0x23 & ~0x25 leaves bit 1. Every kind
// covers itself, and kind 6 covers all.
bool LockCovers(uint8_t held, uint8_t requested) {
  return held < kLockKindCount && requested < kLockKindCount &&
         (kCompatible[held] & ~kCompatible[requested]) == 0;
}

// ---- TABSTableLockList ----

TABSTableLockRecord* TABSTableLockList::Find(uint8_t kind, uint32_t id) {
  // The result points into Records, so adding or erasing a record can invalidate it.
  for (TABSTableLockRecord& record : Records) {
    if (record.Kind == kind && record.TableLockID == id) return &record;
  }
  return nullptr;
}

void TABSTableLockList::AddLock(uint8_t kind, uint32_t id, uint8_t flag, bool in_file) {
  // For a lock already listed only the count grows; the flag and in_file arguments are ignored and
  // the stored values stay.
  if (TABSTableLockRecord* record = Find(kind, id)) {
    ++record->Count;
    return;
  }
  Records.push_back({kind, id, 1, in_file, flag});
}

// Returns whether the record went away and whether it had a lock in the file. A count of 2 drops
// to 1 and gives {false, false}; with force the record goes at once, whatever its count.
std::pair<bool, bool> TABSTableLockList::RemoveLock(uint8_t kind, uint32_t id, bool force) {
  TABSTableLockRecord* record = Find(kind, id);
  if (record == nullptr) throw EABSException(kLockNotHeldCode, "Cannot remove table lock. Lock not found");
  if (--record->Count > 0 && !force) return {false, false};
  // Read before the erase, after which the pointer no longer refers to this record.
  bool in_file = record->InFile;
  Records.erase(Records.begin() + (record - Records.data()));
  return {true, in_file};
}

bool TABSTableLockList::HasLock(uint8_t kind, uint32_t id) const {
  return std::any_of(Records.begin(), Records.end(),
                     [&](const TABSTableLockRecord& r) { return r.Kind == kind && r.TableLockID == id; });
}

bool TABSTableLockList::HasLockWithFlag(uint8_t kind, uint32_t id, uint8_t flag) const {
  return std::any_of(Records.begin(), Records.end(), [&](const TABSTableLockRecord& r) {
    return r.Kind == kind && r.TableLockID == id && r.Flag == flag;
  });
}

// ---- TABSDatabaseTableLockManager ----

TABSDatabaseTableLockManager::TABSDatabaseTableLockManager(TABSFilePageManager& manager, int32_t max_connections)
    : manager_(manager), lists_(static_cast<size_t>(std::max(max_connections, 0))) {}

TABSDatabaseTableLockManager::~TABSDatabaseTableLockManager() = default;

// Only checks that each slot has given up its locks; it releases nothing itself.
void TABSDatabaseTableLockManager::Close() {
  platform::ReentrantLockGuard guard(lock_);
  for (const TABSTableLockList& list : lists_) {
    if (!list.Records.empty()) throw EABSException(kLocksLeftOnCloseCode, "Some table locks still exist");
  }
}

TABSTableLockList& TABSDatabaseTableLockManager::ListOf(int32_t slot) {
  // The number of lists is fixed at construction, so a slot at or above the connection limit
  // raises here instead of reading past the end.
  if (slot < 0 || slot >= static_cast<int32_t>(lists_.size())) {
    throw EABSException(kNoSlotListCode,
                        "Cannot set table lock. Try to repair database or to increase number of allowed connections");
  }
  return lists_[static_cast<size_t>(slot)];
}

const TABSTableLockList& TABSDatabaseTableLockManager::List(int32_t slot) { return ListOf(slot); }

void TABSDatabaseTableLockManager::SleepOutside(int32_t milliseconds, bool nested) {
  // Letting go of the lock during the sleep allows other threads to release what this one waits
  // for. A nested caller keeps it, so its view of the lists cannot change under it. The guard
  // takes the lock again even if the sleep throws.
  if (!nested) lock_.Unlock();
  ScopeGuard relock([&] {
    if (!nested) lock_.Lock();
  });
  manager_.Waiter().SleepMs(milliseconds);
}

bool TABSDatabaseTableLockManager::Lockable(int32_t slot, uint8_t kind, uint8_t flag, TABSTableLocksFile& file) {
  // Only kinds that conflict with the request are looked up. The exclusive kind has no byte to
  // test: its holder keeps the file lock instead.
  for (uint8_t other = 0; other < lkExclusive; ++other) {
    if (LocksCompatible(kind, other)) continue;
    // With a non-zero flag, edit locks of other slots do not stop a transaction-write request.
    if (other == lkEdit && flag != 0 && kind == lkTransactionWrite) continue;
    if (file.IsLockedByOthers(slot, other)) return false;
  }
  return true;
}

bool TABSDatabaseTableLockManager::SetLock(int32_t slot, uint8_t kind, TABSTableLocksFile& file, int32_t tries,
                                           int32_t delay_ms, bool nested, uint8_t flag) {
  // With the database held exclusively nothing is recorded, and Unlock returns early on the same
  // condition.
  if (manager_.Exclusive) return true;
  if (!nested) lock_.Lock();
  ScopeGuard leave([&] {
    if (!nested) lock_.Unlock();
  });
  TABSTableLockList& list = ListOf(slot);
  uint32_t id = static_cast<uint32_t>(file.GetID());
  if (TABSTableLockRecord* held = list.Find(kind, id)) {
    // Edit locks do not nest: a second request on the same table is refused, where other kinds
    // just count up.
    if (kind == lkEdit) return false;
    ++held->Count;
    return true;
  }
  for (const TABSTableLockRecord& record : list.Records) {
    if (record.TableLockID == id && LockCovers(record.Kind, kind)) {
      // The covered lock lives in memory only; RestoreCovered gives it a byte if the covering lock
      // goes first. The return must follow at once, since the added record can invalidate the
      // loop's iterators.
      list.AddLock(kind, id, 1, false);
      return true;
    }
  }
  for (int32_t attempt = 0; attempt < tries; ++attempt) {
    bool file_locked = file.LockFile();
    bool granted = false;
    if (file_locked) {
      // Releases the file lock at the end of each try, before the sleep, and also when LockTable's
      // refusal raises.
      ScopeGuard unlock_file([&] { file.UnlockFile(); });
      if (Lockable(slot, kind, flag, file)) {
        if (kind < lkExclusive && !file.LockTable(slot, kind)) {
          throw EABSException(kTableLockRefusedCode, "Cannot set table lock");
        }
        granted = true;
        list.AddLock(kind, id, flag, true);  // its byte, or for kind 6 the file lock
        // An exclusive holder keeps the file lock for the life of the lock.
        if (kind == lkExclusive) unlock_file.Dismiss();
      }
    }
    if (granted) return true;
    // A delay of 100 gives 50 plus RtlRandom(50), which spreads rivals apart. There is no sleep
    // after the last try.
    if (attempt + 1 < tries) SleepOutside(platform::RtlRandom(delay_ms / 2) + delay_ms / 2, nested);
  }
  return false;
}

// Called once the lock being released has left the list but while its byte is still held. Locks it
// covered get their own bytes now, so no other process can slip in between. For example, releasing
// kind 3 while kind 1 exists only in memory takes the byte of 1 before that of 3 is freed.
bool TABSDatabaseTableLockManager::RestoreCovered(int32_t slot, uint8_t kind, TABSTableLocksFile& file) {
  TABSTableLockList& list = ListOf(slot);
  uint32_t id = static_cast<uint32_t>(file.GetID());
  auto needs_byte = [&](const TABSTableLockRecord& r) {
    return r.TableLockID == id && !r.InFile && r.Kind < lkExclusive && LockCovers(kind, r.Kind);
  };
  if (std::none_of(list.Records.begin(), list.Records.end(), needs_byte)) return true;
  bool took_file = false;
  // An exclusive holder already has the file lock, so it is neither taken nor released here;
  // ReleaseFileByte does that afterwards.
  if (kind != lkExclusive) {
    for (int32_t attempt = 0; attempt < kLockTries && !took_file; ++attempt) {
      took_file = file.LockFile();
      if (!took_file) SleepOutside(kLockDelayMs, false);
    }
    if (!took_file) return false;
  }
  ScopeGuard unlock_file([&] {
    if (took_file) file.UnlockFile();
  });
  for (TABSTableLockRecord& record : list.Records) {
    if (needs_byte(record) && file.LockTable(slot, record.Kind)) record.InFile = true;
  }
  return true;
}

bool TABSDatabaseTableLockManager::ReleaseFileByte(int32_t slot, uint8_t kind, TABSTableLocksFile& file) {
  // For the exclusive kind the file lock is the lock, so there is no byte to clear.
  if (kind == lkExclusive) return file.UnlockFile();
  for (int32_t attempt = 0; attempt < kLockTries; ++attempt) {
    if (file.LockFile()) {
      bool released;
      {
        // The inner block frees the file lock before the result is judged, so raising does not
        // leave it held.
        ScopeGuard unlock_file([&] { file.UnlockFile(); });
        released = file.UnlockTable(slot, kind);
      }
      if (!released) throw EABSException(kTableUnlockRefusedCode, "Cannot unlock table");
      return true;
    }
    SleepOutside(kLockDelayMs, false);
  }
  return false;
}

bool TABSDatabaseTableLockManager::Unlock(int32_t slot, uint8_t kind, TABSTableLocksFile& file, bool ignore_missing,
                                          bool force) {
  if (manager_.Exclusive) return true;
  platform::ReentrantLockGuard guard(lock_);
  TABSTableLockList& list = ListOf(slot);
  uint32_t id = static_cast<uint32_t>(file.GetID());
  if (!list.HasLock(kind, id) && ignore_missing) return true;
  auto [removed, in_file] = list.RemoveLock(kind, id, force);
  // Nothing changes in the file while the count is above zero or when the lock was covered and had
  // no byte.
  if (!removed || !in_file) return true;
  bool released = false;
  try {
    // The order matters: covered locks get their bytes first, and if that fails the byte of this
    // lock is not released.
    released = RestoreCovered(slot, kind, file) && ReleaseFileByte(slot, kind, file);
  } catch (...) {
    list.AddLock(kind, id, 1, in_file);
    throw;
  }
  // The lock is still held in the file, so it goes back in the list with a count of 1, even if
  // force had dropped a higher count.
  if (!released) list.AddLock(kind, id, 1, in_file);
  return released;
}

bool TABSDatabaseTableLockManager::LockRecord(int32_t slot, TABSTableLocksFile& file, const uint8_t* record_address,
                                              int32_t tries, int32_t delay_ms) {
  TABSLockWaiter& waiter = manager_.Waiter();
  uint64_t start = waiter.NowMs();
  // Time is limited as well as tries: 10 tries of 100 ms stop at 1000 ms. The clock starts before
  // the manager's lock is taken, so waiting for that counts too. A delay of 0 gives a limit of 0
  // and thus a single try.
  uint64_t limit = static_cast<uint64_t>(std::max(tries, 0)) * static_cast<uint64_t>(std::max(delay_ms, 0));
  platform::ReentrantLockGuard guard(lock_);
  TABSTableLockList& list = ListOf(slot);
  uint32_t id = static_cast<uint32_t>(file.GetID());
  // A slot holds at most one record lock per table; a second request is refused even for the same
  // record.
  if (list.HasLock(lkRecord, id)) return false;
  // These table locks already keep other slots off the record, so it is noted in memory without
  // touching the file.
  if (list.HasLock(lkExclusive, id) || list.HasLockWithFlag(lkTransactionWrite, id, 0)) {
    list.AddLock(lkRecord, id, 1, false);
    return true;
  }
  for (int32_t attempt = 0; attempt < tries; ++attempt) {
    if (file.LockFile()) {
      bool granted = false;
      {
        ScopeGuard unlock_file([&] { file.UnlockFile(); });
        if (!file.IsRecordLocked(slot, record_address)) {
          if (!file.LockRecord(slot, record_address)) throw EABSException(kRecordLockRefusedCode, "Cannot lock record");
          list.AddLock(lkRecord, id, 1, true);
          granted = true;
        }
      }
      if (granted) return true;
    }
    SleepOutside(delay_ms, false);
    if (waiter.NowMs() - start >= limit) return false;
  }
  return false;
}

// The record address is not needed, because a slot has at most one record lock on a table.
bool TABSDatabaseTableLockManager::UnlockRecord(int32_t slot, TABSTableLocksFile& file, const uint8_t*) {
  platform::ReentrantLockGuard guard(lock_);
  TABSTableLockList& list = ListOf(slot);
  uint32_t id = static_cast<uint32_t>(file.GetID());
  if (!list.HasLock(lkRecord, id)) return false;
  auto [removed, in_file] = list.RemoveLock(lkRecord, id, false);
  if (!removed || !in_file) return true;
  for (int32_t attempt = 0; attempt < kLockTries; ++attempt) {
    if (file.LockFile()) {
      bool released;
      {
        ScopeGuard unlock_file([&] { file.UnlockFile(); });
        released = file.UnlockRecord(slot);
      }
      if (!released) {
        // Still held in the file: keep it counted.
        list.AddLock(lkRecord, id, 1, true);
        throw EABSException(kRecordUnlockRefusedCode, "Cannot unlock record");
      }
      return true;
    }
    SleepOutside(kLockDelayMs, false);
  }
  // No try got the file lock, so the record lock still stands in the file and must stay listed.
  list.AddLock(lkRecord, id, 1, true);
  return false;
}

bool TABSDatabaseTableLockManager::LockModifiedTables(int32_t slot) {
  platform::ReentrantLockGuard guard(lock_);
  TABSTableLockList& list = ListOf(slot);
  // The ids are copied first because SetLock adds to the records, which would break a loop running
  // over them.
  std::vector<uint32_t> tables;
  for (const TABSTableLockRecord& record : list.Records) {
    if (record.Kind == lkTransactionWrite) tables.push_back(record.TableLockID);
  }
  bool failed = false;
  for (uint32_t id : tables) {
    bool covered = std::any_of(list.Records.begin(), list.Records.end(), [&](const TABSTableLockRecord& r) {
      return r.TableLockID == id && LockCovers(r.Kind, lkWrite);
    });
    if (covered) continue;
    TABSTableLocksFile file(manager_);
    // The lock id doubles as the start page of the table's lock file.
    file.Open(static_cast<int32_t>(id));
    // Nested, so the manager's lock stays held through the waits and other threads cannot alter
    // this slot's list meanwhile.
    if (!SetLock(slot, lkWrite, file, kCommitLockTries, kCommitLockDelayMs, true, 1)) {
      failed = true;
      break;
    }
  }
  if (!failed) return true;
  // One table refused, so the slot's write locks are given up. Each is released once without
  // force, so one with a count of 2 remains and raises below.
  std::vector<uint32_t> writes;
  for (const TABSTableLockRecord& record : list.Records) {
    if (record.Kind == lkWrite) writes.push_back(record.TableLockID);
  }
  for (uint32_t id : writes) {
    TABSTableLocksFile file(manager_);
    file.Open(static_cast<int32_t>(id));
    Unlock(slot, lkWrite, file, true, false);
  }
  for (const TABSTableLockRecord& record : list.Records) {
    if (record.Kind == lkWrite) throw EABSException(kWriteLocksLeftCode, "Some table locks still exist");
  }
  return false;
}

bool TABSDatabaseTableLockManager::ReleaseTransactionLocks(int32_t slot) {
  platform::ReentrantLockGuard guard(lock_);
  TABSTableLockList& list = ListOf(slot);
  std::vector<uint32_t> record_tables;
  for (const TABSTableLockRecord& record : list.Records) {
    if (record.Kind == lkRecord) record_tables.push_back(record.TableLockID);
  }
  // Tables with record locks get an edit lock before any write lock is released. Those that have
  // one are skipped, since SetLock would answer false for a second and end the release early.
  for (uint32_t id : record_tables) {
    // An exclusive lock already covers an edit lock.
    if (list.HasLock(lkExclusive, id) || list.HasLock(lkEdit, id)) continue;
    TABSTableLocksFile file(manager_);
    file.Open(static_cast<int32_t>(id));
    // On refusal nothing has been released yet, but edit locks taken for earlier tables stay.
    if (!SetLock(slot, lkEdit, file, kCommitLockTries, kCommitLockDelayMs, true, 1)) return false;
  }
  // Copied out because Unlock erases records while the releases run.
  std::vector<std::pair<uint8_t, uint32_t>> releases;
  for (const TABSTableLockRecord& record : list.Records) {
    if (record.Kind == lkTransactionWrite || record.Kind == lkWrite) releases.push_back({record.Kind, record.TableLockID});
  }
  bool all = true;
  for (auto [kind, id] : releases) {
    TABSTableLocksFile file(manager_);
    file.Open(static_cast<int32_t>(id));
    // Unlock stands on the left so that it runs for every lock even after one has failed; force
    // drops each whatever its count.
    all = Unlock(slot, kind, file, true, true) && all;
  }
  return all;
}

}  // namespace roz
