#include "app/backup/data_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/backup/program_database.h"
#include "app/data/app_error.h"
#include "app/data/data_module.h"
#include "app/data/error_text.h"
#include "app/schema/upgrade.h"
#include "app/startup/data_location.h"
#include "app/startup/database_hold.h"
#include "app/startup/init_system.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/database/file_on_disk.h"
#include "engine/datasets/repair/database_file_swap.h"
#include "platform/os/byte_lock.h"
#include "platform/os/errors.h"
#include "platform/os/file.h"
#include "platform/os/file_copy.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

namespace data_backup {

// The data module stays disconnected for the scope and is connected to the
// live file again when it ends, whatever happened. Reconnect does it early
// and lets its error pass on; the destructor has another error to report.
class Disconnected {
 public:
  Disconnected(DataModule& data, std::string file) : data_(data), file_(std::move(file)) { data_.Disconnect(); }
  ~Disconnected() {
    if (data_.Connected()) return;
    try {
      data_.Connect(file_);
    } catch (...) {
      // The scope is unwinding with the error that matters.
    }
  }
  Disconnected(const Disconnected&) = delete;
  Disconnected& operator=(const Disconnected&) = delete;

  void Reconnect() {
    if (!data_.Connected()) data_.Connect(file_);
  }

 private:
  DataModule& data_;
  std::string file_;
};

// The restore source turned out not to be a database of this program.
class NotProgramFile : public std::exception {
 public:
  const char* what() const noexcept override { return "not a database of this program"; }
};

// A journal left beside the closed live file: an interrupted commit, or
// another program working on it. Copying the file now would copy half a
// commit, and replacing it would lose one.
void CheckNoJournal(const std::string& live) {
  const std::string journal = roz::DatabaseJournalPath(live);
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(journal, error))) {
    throw AppError("数据文件旁有日志文件 " + journal + "：数据库正被其他程序使用，或上次未正常关闭。");
  }
}

void RemoveQuietly(const std::string& path) noexcept {
  try {
    platform::RemoveFile(path);
  } catch (...) {
    // A leftover is harmless; the error being reported matters more.
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// A GUID's text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
bool IsGuidText(std::string_view text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != '-' : !IsHex(text[i])) return false;
  }
  return true;
}

// Locks byte 0 of an open copy for as long as it stays open: a running
// backup's copy is never taken for a leftover.
bool LockCopy(int descriptor) {
  return platform::ByteLocks(descriptor, true).Lock(0, 1) == platform::LockStatus::Granted;
}

// A leftover no running backup holds goes; anything else stays.
void RemoveIfLeftOver(const std::string& path) noexcept {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  const platform::File file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !LockCopy(fd)) return;
  ::unlink(path.c_str());
}

std::string TwoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

}  // namespace data_backup

std::string ProposedBackupName(const platform::DateParts& date) {
  return std::string(kBackupNamePrefix) + std::to_string(date.year) + "-" + data_backup::TwoDigits(date.month) + "-" +
         data_backup::TwoDigits(date.day) + kBackupExtension;
}

platform::DateParts LocalToday() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string WithBackupExtension(const std::string& file) {
  const std::string_view extension = kBackupExtension;
  if (file.size() > extension.size()) {
    const std::string tail = file.substr(file.size() - extension.size());
    bool same = true;
    for (size_t i = 0; i < tail.size(); ++i) {
      same = same && (tail[i] == extension[i] || (tail[i] >= 'a' && tail[i] <= 'z' && tail[i] - 'a' + 'A' == extension[i]));
    }
    if (same) return file;
  }
  return file + kBackupExtension;
}

bool IsBackupCopyName(const std::string& name) {
  // "." + the backup's name (ending in ".ZEM") + "-" + the GUID.
  constexpr size_t kGuidSize = 38;
  const std::string_view extension = kBackupExtension;
  if (name.size() < 1 + 1 + extension.size() + 1 + kGuidSize || name.front() != '.') return false;
  const size_t dash = name.size() - kGuidSize - 1;
  if (name[dash] != '-' || !data_backup::IsGuidText(std::string_view(name).substr(dash + 1))) return false;
  const std::string shown = name.substr(1, dash - 1);
  return WithBackupExtension(shown) == shown;
}

void RemoveBackupLeftovers(const std::string& folder) noexcept {
  try {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      if (IsBackupCopyName(name)) data_backup::RemoveIfLeftOver(entry.path().string());
    }
  } catch (...) {
    // Leftovers that stay cost space, nothing else; the backup goes on.
  }
}

DataBackup::DataBackup(DataModule& data, platform::Prompts& prompts)
    : data_(data), prompts_(prompts), today_(LocalToday) {}

std::string DataBackup::LiveFile() const {
  const std::string& file = data_.ABSDB().DatabaseFileName();
  return file.empty() ? DatabaseFile() : file;
}

void DataBackup::Reload() {
  if (reload_) reload_();
}

BackupOutcome DataBackup::nbackupClick() {
  platform::FileDialogRequest request;
  request.title = kBackupDialogTitle;
  request.filter = kBackupFilter;
  request.file_name = ProposedBackupName(today_());
  const std::optional<std::string> file = prompts_.SaveFileName(request);
  if (!file) return BackupOutcome::Cancelled;
  return BackupTo(*file);
}

BackupOutcome DataBackup::nrestoreClick() {
  platform::FileDialogRequest request;
  request.title = kRestoreDialogTitle;
  request.filter = kBackupFilter;
  const std::optional<std::string> file = prompts_.OpenFileName(request);
  if (!file) return BackupOutcome::Cancelled;
  return RestoreFrom(*file);
}

BackupOutcome DataBackup::BackupTo(const std::string& chosen) {
  using namespace data_backup;
  const std::string file = WithBackupExtension(chosen);
  std::error_code status_error;
  if (std::filesystem::exists(std::filesystem::symlink_status(file, status_error))) {
    prompts_.Error(kBackupExists);
    return BackupOutcome::Failed;
  }
  const std::string live = LiveFile();
  Disconnected disconnected(data_, live);
  std::string temp;    // the copy while it has no name of its own
  std::string placed;  // the target, once the copy holds its name
  bool taken = false;  // someone else took the name meanwhile
  try {
    CheckNoJournal(live);
    const platform::File source = platform::File::Open(live, platform::FileAccess::Read);
    const std::string folder = platform::FolderOf(file);
    // Another program on this database could be backing up into the folder
    // only if it held the database; this one holds it, or leaves the
    // leftovers alone.
    if (HoldDatabaseFile(live) == HoldOutcome::Held) RemoveBackupLeftovers(folder);
    platform::File target =
        platform::CreateUniqueFile(folder, "." + std::filesystem::path(file).filename().string() + "-", temp);
    LockCopy(target.Descriptor());
    platform::CopyFileData(source, target);
    target.Close();
    try {
      platform::RenameNoReplace(temp, file);
    } catch (const platform::EOSError& error) {
      taken = error.ErrorCode() == EEXIST;
      throw;
    }
    placed = file;
    temp.clear();
    platform::SyncFolder(folder);
  } catch (const std::exception& error) {
    // Nothing half-made stays, nor a copy whose name may not survive.
    if (!temp.empty()) RemoveQuietly(temp);
    if (!placed.empty()) RemoveQuietly(placed);
    disconnected.Reconnect();
    prompts_.Error(taken ? std::string(kBackupExists)
                         : std::string(kBackupFailed) + "\n" + DescribeError(error).message);
    return BackupOutcome::Failed;
  }
  disconnected.Reconnect();
  prompts_.Information(std::string(kBackupDone) + file);
  return BackupOutcome::Done;
}

BackupOutcome DataBackup::RestoreFrom(const std::string& source) {
  using namespace data_backup;
  std::error_code status_error;
  if (!std::filesystem::exists(source, status_error)) return BackupOutcome::Cancelled;
  if (!prompts_.ConfirmDefaultNo(kRestoreQuestion)) return BackupOutcome::Cancelled;
  // Cheap first: most wrong choices fail here, before anything is copied.
  if (!roz::HasDatabaseFileSignature(source)) {
    prompts_.Error(kRestoreNotProgramFile);
    return BackupOutcome::Failed;
  }
  const std::string live = LiveFile();
  const std::string copy = RestoreCopyName(live);
  const std::string keep = RestoreKeepName(live);
  Disconnected disconnected(data_, live);
  bool not_ours = false;
  bool kept = false;  // `keep` names the previous live file
  try {
    CheckNoJournal(live);
    {
      // Opened before the copy's name is cleared: the source may be that name.
      const platform::File from = platform::File::Open(source, platform::FileAccess::Read);
      platform::RemoveFile(copy);
      platform::RemoveFile(roz::DatabaseJournalPath(copy));
      platform::File to = platform::File::CreateNew(copy);
      platform::CopyFileData(from, to);
      to.Close();
    }
    // The copy is held before it takes the live name, so that no other
    // program can start on it between the swap and the reconnect.
    DatabaseHold copy_hold;
    copy_hold.Take(copy);
    // The copy, not the source, is checked: it is what goes live.
    roz::SwapInDatabaseCopy(copy, live, [&] {
      if (!IsProgramDatabase(copy)) {
        not_ours = true;
        throw NotProgramFile();
      }
      platform::RemoveFile(keep);
      platform::Link(live, keep);
      kept = true;
    });
    KeepDatabaseHold(std::move(copy_hold));
    if (AfterSwap) AfterSwap();
    data_.Connect(live);
    UpgradeDatabase();
    LoadSysParas();
    Reload();
  } catch (const std::exception& error) {
    const std::string reason = DescribeError(error).message;
    RemoveQuietly(copy);
    if (not_ours) {
      disconnected.Reconnect();
      prompts_.Error(kRestoreNotProgramFile);
      return BackupOutcome::Failed;
    }
    const bool replaced = kept && !SameFile(live, keep);
    if (replaced) {
      data_.Disconnect();
      try {
        platform::Rename(keep, live);
        platform::SyncFolder(platform::FolderOf(live));
        HoldDatabaseFile(live);
      } catch (const std::exception& put_back_error) {
        disconnected.Reconnect();
        LoadSysParas();
        Reload();
        prompts_.Error(std::string(kRestoreFailedKept) + keep + "\n" + reason + "\n" +
                       DescribeError(put_back_error).message);
        return BackupOutcome::Failed;
      }
    }
    disconnected.Reconnect();
    if (replaced) {
      LoadSysParas();
      Reload();
    }
    prompts_.Error(std::string(kRestoreFailed) + "\n" + reason);
    return BackupOutcome::Failed;
  }
  prompts_.Information(kRestoreDone);
  return BackupOutcome::Done;
}

}  // namespace app
