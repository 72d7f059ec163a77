#include "app/startup/database_hold.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include "platform/os/byte_lock.h"

namespace app {

namespace database_hold {

std::mutex& HoldMutex() {
  static std::mutex mutex;
  return mutex;
}

DatabaseHold& ProgramHold() {
  static DatabaseHold hold;
  return hold;
}

int OpenQuietly(const std::string& file, int flags) {
  int fd = -1;
  do {
    fd = ::open(file.c_str(), flags | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace database_hold

HoldOutcome DatabaseHold::Take(const std::string& file, bool create) {
  using namespace database_hold;
  Release();
  // A program that may only read the file still looks for a holder: its
  // read lock clashes with the holder's write lock all the same.
  bool writable = true;
  int fd = OpenQuietly(file, O_RDWR | (create ? O_CREAT : 0));
  if (fd < 0) {
    writable = false;
    fd = OpenQuietly(file, O_RDONLY);
  }
  if (fd < 0) return HoldOutcome::NotHeld;
  platform::File opened(fd);
  const platform::LockStatus status = platform::ByteLocks(fd, writable).Lock(kDatabaseHoldOffset, 1);
  if (status == platform::LockStatus::Refused) return HoldOutcome::HeldElsewhere;
  if (status != platform::LockStatus::Granted) return HoldOutcome::NotHeld;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return HoldOutcome::NotHeld;
  file_ = std::move(opened);
  device_ = info.st_dev;
  inode_ = info.st_ino;
  writable_ = writable;
  return HoldOutcome::Held;
}

void DatabaseHold::Release() noexcept {
  // Closing the descriptor releases the lock.
  file_ = platform::File();
  device_ = 0;
  inode_ = 0;
  writable_ = false;
}

bool DatabaseHold::Holds(const std::string& file) const {
  if (!Active()) return false;
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
}

HoldOutcome HoldDatabaseFile(const std::string& file) {
  using namespace database_hold;
  std::lock_guard guard(HoldMutex());
  DatabaseHold& hold = ProgramHold();
  if (hold.Holds(file)) return HoldOutcome::Held;
  // Only a hold of the new file replaces the old one: a refused start must
  // not let go of the database the program works on.
  DatabaseHold taken;
  const HoldOutcome outcome = taken.Take(file);
  if (outcome == HoldOutcome::Held) hold = std::move(taken);
  return outcome;
}

void KeepDatabaseHold(DatabaseHold hold) {
  using namespace database_hold;
  std::lock_guard guard(HoldMutex());
  ProgramHold() = std::move(hold);
}

void ReleaseDatabaseHold() noexcept {
  using namespace database_hold;
  std::lock_guard guard(HoldMutex());
  ProgramHold().Release();
}

bool HoldsDatabaseFile(const std::string& file) {
  using namespace database_hold;
  std::lock_guard guard(HoldMutex());
  return ProgramHold().Holds(file);
}

}  // namespace app
