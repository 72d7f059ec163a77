// TABSActiveSessionsFile: connection slots as byte locks.
#include "engine/storage/locks/active_sessions_file.h"

#include <algorithm>

#include "engine/core/errors/exception.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/storage/file/file_page_manager.h"
#include "engine/storage/pages/page_header.h"
#include "engine/storage/file/retry_lock.h"

namespace roz {

namespace {

// The sessions file's own lock, by the routine that took or released it.
constexpr int32_t kConnectLockCode = 20093;
constexpr int32_t kDisconnectLockCode = 20096;
constexpr int32_t kLockAllLockCode = 20240;
constexpr int32_t kUnlockAllLockCode = 20241;

constexpr int32_t kNoFreeSlotCode = 20094;
constexpr int32_t kSlotNotHeldCode = 20095;

}  // namespace

TABSActiveSessionsFile::TABSActiveSessionsFile(TABSFilePageManager& manager)
    : manager_(manager), file_(manager, ptActiveSessionList) {}

int32_t TABSActiveSessionsFile::Create(int32_t max_connections) {
  file_.Close();
  file_.Create(max_connections);
  max_connections_ = max_connections;
  return file_.StartPageNo;
}

void TABSActiveSessionsFile::Open(int32_t start_page_no) {
  file_.Open(start_page_no);
  // The smaller of the two sizes bounds the slots, so the slot loops stay within both.
  max_connections_ = static_cast<int32_t>(std::min<uint32_t>(file_.GetSize(), static_cast<uint32_t>(file_.Size)));
}

void TABSActiveSessionsFile::Close() {
  file_.Close();
  max_connections_ = 0;
}

// Waits up to about 90 seconds (4500 tries, 20 ms apart) and then raises the caller's code. On a
// normal return the file lock is held and the caller must release it on every path.
void TABSActiveSessionsFile::LockFileOrRaise(int32_t code, const char* message) {
  if (!RetryLock(kLockTries, kLockDelayMs, [&] { return file_.LockFile(); }, manager_.Waiter())) {
    throw EABSException(code, message);
  }
}

int32_t TABSActiveSessionsFile::ConnectSession() {
  // Single-user mode takes no slot lock here, and DisconnectSession returns early in the same
  // mode, so the two stay paired.
  if (!manager_.MultiUser) return 0;
  // A refused file lock ends here, before any slot is taken.
  LockFileOrRaise(kConnectLockCode, "Cannot lock sessions file");
  int32_t slot = -1;
  try {
    // A successful LockByte both tests and takes the slot. With slots 0 and 1 held elsewhere, the
    // loop stops at 2; with every slot held, slot stays -1.
    for (int32_t s = 0; s < max_connections_; ++s) {
      if (file_.LockByte(s)) {
        slot = s;
        break;
      }
    }
  } catch (...) {
    file_.UnlockFile();
    throw;
  }
  if (!file_.UnlockFile()) {
    // The caller gets an exception instead of a slot number and could not release the slot later,
    // so it is given back here.
    if (slot >= 0) file_.UnlockByte(slot);
    throw EABSException(kConnectLockCode, "Cannot unlock sessions file");
  }
  if (slot < 0) {
    throw EABSException(kNoFreeSlotCode,
                        "Cannot connect session. Maximum connections quantity exceeded or database is open in "
                        "single-user mode");
  }
  return slot;
}

void TABSActiveSessionsFile::DisconnectSession(int32_t slot) {
  if (!manager_.MultiUser) return;
  LockFileOrRaise(kDisconnectLockCode, "Cannot unlock sessions file");
  bool released = false;
  try {
    // The result is kept and judged only after the file lock is released, so a slot that was not
    // held does not leave the sessions file locked.
    released = file_.UnlockByte(slot);
  } catch (...) {
    file_.UnlockFile();
    throw;
  }
  if (!file_.UnlockFile()) throw EABSException(kDisconnectLockCode, "Cannot unlock sessions file");
  if (!released) throw EABSException(kSlotNotHeldCode, "Cannot disconnect session");
}

bool TABSActiveSessionsFile::LockAllSlots() {
  LockFileOrRaise(kLockAllLockCode, "Cannot unlock sessions file");
  bool locked = false;
  try {
    // The test and the lock both happen under the file lock, which ConnectSession also needs, so
    // no session can connect between them. With no slots the answer is false.
    locked = max_connections_ > 0 && !file_.IsRegionLocked(0, max_connections_) &&
             file_.LockRegion(0, max_connections_);
  } catch (...) {
    file_.UnlockFile();
    throw;
  }
  if (!file_.UnlockFile()) {
    // As in ConnectSession, the locks just taken are dropped because the caller will not learn
    // that it had them.
    if (locked) file_.UnlockRegion(0, max_connections_);
    throw EABSException(kLockAllLockCode, "Cannot unlock sessions file");
  }
  return locked;
}

void TABSActiveSessionsFile::UnlockAllSlots() {
  LockFileOrRaise(kUnlockAllLockCode, "Cannot unlock sessions file");
  // The guard covers an exception from UnlockRegion. On the normal path it is dismissed, so that
  // the file is unlocked once and the result can be checked.
  ScopeGuard unlock_file([&] { file_.UnlockFile(); });
  if (max_connections_ > 0) file_.UnlockRegion(0, max_connections_);
  unlock_file.Dismiss();
  if (!file_.UnlockFile()) throw EABSException(kUnlockAllLockCode, "Cannot unlock sessions file");
}

}  // namespace roz
