// The hold a running program keeps on its database file: a lock on one
// byte of the file itself, far beyond any data and apart from the engine's
// own lock bytes, taken before the engine reads anything and kept for the
// whole run. An open-file-description lock lives on the file, not in a
// user's runtime folder, so another program on the same file finds it
// taken whatever user, login session or machine (a shared folder) it runs
// as, and ends before it reads a byte. The lock goes with the descriptor:
// a program that dies leaves nothing behind.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/os/file.h"

namespace app {

inline constexpr int64_t kDatabaseHoldOffset = int64_t{1} << 61;

enum class HoldOutcome {
  Held,          // this program holds the file
  HeldElsewhere, // another program holds it
  NotHeld,       // no file, or a file system without locks: nothing to hold
};

class DatabaseHold {
 public:
  DatabaseHold() = default;
  DatabaseHold(DatabaseHold&&) noexcept = default;
  DatabaseHold& operator=(DatabaseHold&&) noexcept = default;

  // Opens `file` (for writing, else for reading; made empty when `create`
  // and missing) and locks the hold byte without waiting. Gives up any
  // earlier hold of this object first.
  HoldOutcome Take(const std::string& file, bool create = false);
  void Release() noexcept;

  // Whether this object holds the file that `file` names now (the same
  // file, not only the same name).
  bool Holds(const std::string& file) const;
  bool Active() const { return file_.IsOpen(); }
  // Held with a write lock, which no other holder can share (a file this
  // program may only read is held with a read lock).
  bool Exclusive() const { return Active() && writable_; }

 private:
  // The lock lives as long as this descriptor stays open.
  platform::File file_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool writable_ = false;
};

// The program's one hold. Holding the file `file` names already answers
// Held at once; another file moves the hold there.
HoldOutcome HoldDatabaseFile(const std::string& file);
// Makes `hold` the program's hold, giving up the one it had (the restore
// hands over the hold it took on its copy once the copy is the live file).
void KeepDatabaseHold(DatabaseHold hold);
void ReleaseDatabaseHold() noexcept;
// Whether the program holds the file `file` names.
bool HoldsDatabaseFile(const std::string& file);

}  // namespace app
