#include "app/startup/database_at_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app/data/error_text.h"
#include "app/startup/database_creation.h"
#include "app/startup/database_hold.h"
#include "engine/core/errors/exception.h"
#include "engine/datasets/database/file_on_disk.h"
#include "platform/os/file.h"

namespace app {

namespace database_at_start {

// The engine's "Cannot open file": the system refused the open (no such
// file, no permission), which says nothing about the contents.
constexpr int32_t kOpenRefusedCode = 30364;

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Decided as the file system decides for this program's user: the modes,
// a read-only mount, an immutable file.
bool Writable(const std::string& path, int mode = W_OK) { return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0; }

bool NonEmpty(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && info.st_size > 0;
}

void RemoveQuietly(const std::string& path) noexcept {
  try {
    platform::RemoveFile(path);
  } catch (...) {
    // A leftover that stays is harmless: the next restore replaces it.
  }
}

std::string Refusal(const char* reason, const std::string& database_file, const std::string& journal,
                    bool name_journal = false) {
  std::string text = std::string(reason) + "\n数据库文件：" + database_file;
  if (name_journal) text += "\n日志文件：" + journal;
  if (NonEmpty(journal)) text += "\n" + std::string(kJournalPending);
  return text;
}

}  // namespace database_at_start

std::string DatabaseInUseText(const std::string& database_file) {
  return std::string(kDatabaseInUse) + "\n数据库文件：" + database_file +
         "\n请先退出正在使用它的程序（它也可能运行在另一个用户、另一个登录会话或另一台电脑上），再启动本程序。";
}

std::string DamagedDatabaseText(const std::exception& error, const std::string& database_file) {
  // Only the engine's own findings about the file's contents; an open the
  // system refused and a failing disk are said as they are.
  const auto* native = dynamic_cast<const roz::EABSException*>(&error);
  if (native == nullptr || native->NativeError() == database_at_start::kOpenRefusedCode) return {};
  if (!DiskFailureLine(error).empty()) return {};
  return std::string(kDatabaseDamaged) + "\n数据库文件：" + database_file + "\n" + roz::DescribeError(error).message;
}

std::string CheckDatabaseAtStart(const std::string& database_file) {
  using namespace database_at_start;
  const std::string folder = platform::FolderOf(database_file);
  // A folder still to be made, or a file still to be created, is the
  // creation's business.
  if (!Exists(folder)) return {};
  const bool exists = Exists(database_file);
  HoldOutcome hold = HoldOutcome::NotHeld;
  if (exists) {
    hold = HoldDatabaseFile(database_file);
    if (hold == HoldOutcome::HeldElsewhere) return DatabaseInUseText(database_file);
  }
  const std::string journal = roz::DatabaseJournalPath(database_file);
  // The journal and the restore's copy are made in the folder.
  if (!Writable(folder, W_OK | X_OK)) return Refusal(kDataFolderReadOnly, database_file, journal);
  if (!exists) return {};
  if (!Writable(database_file)) return Refusal(kDatabaseFileReadOnly, database_file, journal);
  if (Exists(journal) && !Writable(journal)) {
    return Refusal(kJournalReadOnly, database_file, journal, true);
  }
  if (hold == HoldOutcome::Held) {
    // An interrupted restore's copy; no other program can be restoring
    // now, since this one holds the database.
    const std::string copy = RestoreCopyName(database_file);
    RemoveQuietly(copy);
    RemoveQuietly(roz::DatabaseJournalPath(copy));
    RemoveCreationLeftovers(database_file);
  }
  return {};
}

}  // namespace app
