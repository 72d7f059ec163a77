// DataBackup: the main window's "数据备份" and "数据还原" (nbackupClick,
// nrestoreClick) on the live database file the data module is connected
// to, through the window's prompts. No Qt.
//
// Both commands first disconnect the data module (every query closed) and
// reconnect it in every case before they return. A journal beside the live
// file (an unfinished commit, or another program using it) stops either
// with its failure box.
//
// Backup: the copy is built in a hidden file in the target's folder, in
// large buffers, synced, then given the target's name without replacing
// anything, and the folder is synced; only then the success message. Any
// failure shows "备份失败！", a line break and the reason; the partial copy
// is removed. Hidden copies that killed backups left in that folder are
// removed first, while this program holds its database.
//
// Restore: asks first; accepts only a database of this program
// (IsProgramDatabase), else "所选文件不是本系统的数据文件，数据还原失败。"
// and nothing changes. The file is copied to "<live>.tmp" and synced, the
// previous file keeps a second name "<live>.bak", the copy is renamed over
// the live file and the folder synced, so the live name always holds a
// whole database. Then: reconnect, UpgradeDatabase, LoadSysParas, the
// window reload, the success message. Any failure from the copy on shows
// "数据还原失败，原有数据已恢复。", a line break and the reason; when the live
// file had been replaced, the previous file is put back first and, once
// reconnected, SysParas and the windows are reloaded from it.
#pragma once

#include <functional>
#include <string>

#include "app/startup/database_at_start.h"
#include "platform/text/date_time.h"

namespace platform {
class Prompts;
}  // namespace platform

namespace app {

class DataModule;

inline constexpr const char* kBackupFilter = "ZEM|*.ZEM";
inline constexpr const char* kBackupExtension = ".ZEM";
inline constexpr const char* kBackupNamePrefix = "岚丘报价";
inline constexpr const char* kBackupDialogTitle = "数据备份";
inline constexpr const char* kRestoreDialogTitle = "数据还原";

inline constexpr const char* kBackupExists = "文件已存在，备份失败。";
inline constexpr const char* kBackupFailed = "备份失败！";
inline constexpr const char* kBackupDone = "备份成功！备份文件位置：";
inline constexpr const char* kRestoreQuestion = "数据还原将以所选文件替换当前的全部数据，确实要还原吗？";
inline constexpr const char* kRestoreNotProgramFile = "所选文件不是本系统的数据文件，数据还原失败。";
inline constexpr const char* kRestoreFailed = "数据还原失败，原有数据已恢复。";
// When even the previous file could not be put back: where it is kept.
inline constexpr const char* kRestoreFailedKept = "数据还原失败！原有数据保存在：";
inline constexpr const char* kRestoreDone = "数据还原成功！";

enum class BackupOutcome {
  Cancelled,  // the dialog cancelled, the question answered No, or no such source
  Done,
  Failed,     // a box said why
};

// "岚丘报价" + yyyy-MM-dd + ".ZEM" (no path separator, whatever the locale).
std::string ProposedBackupName(const platform::DateParts& date);
// Today on the local clock.
platform::DateParts LocalToday();
// The chosen name, with ".ZEM" appended when it has no such extension (in
// either letter case).
std::string WithBackupExtension(const std::string& file);

// Whether `name` (a file name without folder) is one a backup gives its
// copy while the copy has no name of its own: "." + a name ending in
// ".ZEM" (either case) + "-" + a GUID's text.
bool IsBackupCopyName(const std::string& name);
// Removes from `folder` the copies that backups killed part way left: the
// files of that naming that no running backup holds (a backup locks its
// copy while it writes it). Never throws.
void RemoveBackupLeftovers(const std::string& folder) noexcept;

// `data` must be the current data module (frmData()): the upgrade and
// LoadSysParas after a restore work on that one.
class DataBackup {
 public:
  // The reload of the main window after a restore: SysParas hold the
  // restored file's parameters and default standard already, and the data
  // module is connected; the window reads its tree, standards list and
  // grid again and, when they exist, the materials register and the quote
  // window. Runs after a restore that went through and after one whose
  // previous file was put back; an error it raises counts as a failure of
  // the restore (the previous file is put back and it runs once more).
  using ReloadWindows = std::function<void()>;

  DataBackup(DataModule& data, platform::Prompts& prompts);

  void SetReloadWindows(ReloadWindows reload) { reload_ = std::move(reload); }
  // The day the proposed backup name carries (LocalToday by default).
  void SetToday(std::function<platform::DateParts()> today) { today_ = std::move(today); }

  // The menu commands: the file dialog, then BackupTo / RestoreFrom.
  BackupOutcome nbackupClick();
  BackupOutcome nrestoreClick();

  // The commands after the dialog: `file` as chosen. An existing backup
  // name is refused with kBackupExists before anything is disconnected; a
  // restore source that does not exist ends without a message.
  BackupOutcome BackupTo(const std::string& file);
  BackupOutcome RestoreFrom(const std::string& file);

  // The live database file: the data module's, else DatabaseFile().
  std::string LiveFile() const;

  // For tests: runs right after the restored copy has taken the live
  // file's name, before the reconnect; an error it raises is a failure of
  // the restore.
  std::function<void()> AfterSwap;

 private:
  void Reload();

  DataModule& data_;
  platform::Prompts& prompts_;
  ReloadWindows reload_;
  std::function<platform::DateParts()> today_;
};

// The names the restore uses beside the live file (the copy's name,
// RestoreCopyName, is the start's too: it removes what a killed restore
// left).
inline std::string RestoreKeepName(const std::string& live) { return live + ".bak"; }

}  // namespace app
