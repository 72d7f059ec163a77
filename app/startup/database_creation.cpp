#include "app/startup/database_creation.h"

#include <unistd.h>

#include <filesystem>

#include "app/schema/create_database.h"
#include "app/startup/database_at_start.h"
#include "app/startup/database_hold.h"
#include "engine/datasets/database/file_on_disk.h"

namespace app {

namespace database_creation {

// The creation's lock. Its file is removed while the lock is still held,
// so no program ever removes a lock file another holds, and a lock is
// only good while its name still names the locked file.
class CreationLock {
 public:
  explicit CreationLock(std::string path) : path_(std::move(path)) {}
  ~CreationLock() { Release(); }
  CreationLock(const CreationLock&) = delete;
  CreationLock& operator=(const CreationLock&) = delete;

  HoldOutcome Take() {
    // A few rounds: each lost one means another program removed the file
    // between our open and our lock.
    for (int round = 0; round < 16; ++round) {
      const HoldOutcome outcome = lock_.Take(path_, true);
      if (outcome != HoldOutcome::Held) return outcome;
      if (!lock_.Holds(path_)) continue;
      if (lock_.Exclusive()) return outcome;
      // Another user's leftover this program may only read: nobody holds
      // it, so it goes and a file of our own takes its place.
      ::unlink(path_.c_str());
      lock_.Release();
    }
    return HoldOutcome::HeldElsewhere;
  }

  void Release() noexcept {
    if (!lock_.Active()) return;
    ::unlink(path_.c_str());
    lock_.Release();
  }

 private:
  std::string path_;
  DatabaseHold lock_;
};

void RemoveQuietly(const std::string& path) noexcept {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace database_creation

std::string DatabaseBeingCreatedText(const std::string& database_file) {
  return std::string(kDatabaseBeingCreated) + "\n数据库文件：" + database_file +
         "\n请等那个程序退出后再启动本程序（它也可能运行在另一个用户、另一个登录会话或另一台电脑上）。";
}

bool CreateDatabaseAtStart(DataModule& data, const std::string& database_file) {
  database_creation::CreationLock lock(CreationLockName(database_file));
  // NotHeld: a file system without locks, where the database is made as
  // it always was.
  if (lock.Take() == HoldOutcome::HeldElsewhere) throw StartRefused(DatabaseBeingCreatedText(database_file));
  if (std::filesystem::exists(database_file)) return false;
  CreateDatabaseFile(data, database_file);
  // Held before the lock goes: a program that finds the file from now on
  // finds it held.
  if (HoldDatabaseFile(database_file) == HoldOutcome::HeldElsewhere) {
    throw StartRefused(DatabaseInUseText(database_file));
  }
  return true;
}

void RemoveCreationLeftovers(const std::string& database_file) {
  using namespace database_creation;
  const std::string building = NewDatabaseFileName(database_file);
  const std::string lock_file = CreationLockName(database_file);
  std::error_code ignored;
  if (!std::filesystem::exists(building, ignored) && !std::filesystem::exists(lock_file, ignored)) return;
  CreationLock lock(lock_file);
  if (lock.Take() != HoldOutcome::Held) return;
  RemoveQuietly(building);
  RemoveQuietly(roz::DatabaseJournalPath(building));
}

}  // namespace app
