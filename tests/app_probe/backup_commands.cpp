// Backup and restore of the live database, as the main window's menu runs
// them, with the file given in place of the dialog's choice.
//
//   app-probe db backup <db> <file>
//     the start routine on <db>, then the backup to <file>: the prompt
//     lines, then "done", or "failed" with exit 1.
//   app-probe db restore <db> <file> [--answer yes|no]
//     the start routine on <db>, then the restore from <file>: the prompt
//     lines, then "done", "failed" (exit 1) or "cancelled" (the question
//     answered No, or no such file); when the windows were reloaded (the
//     restore went through, or the previous file was put back) also
//     "reloaded user=<UserName> standard=<StandardID> table=<ConsumeTable>
//     format=<PriceFormat>".
#include <iostream>
#include <string>

#include "app/backup/data_backup.h"
#include "app/startup/sys_paras.h"
#include "tests/app_probe/app_probe.h"

namespace app_probe {

namespace backup_commands {

int Finish(app::BackupOutcome outcome) {
  switch (outcome) {
    case app::BackupOutcome::Done: std::cout << "done\n"; return 0;
    case app::BackupOutcome::Cancelled: std::cout << "cancelled\n"; return 0;
    case app::BackupOutcome::Failed: break;
  }
  std::cout << "failed\n";
  return 1;
}

int Backup(const Args& args) {
  if (args.size() != 2) throw UsageError();
  ProbeEngine engine;
  engine.Start(args[0]);
  app::DataBackup backup(engine.Data(), ProbePrompts());
  return Finish(backup.BackupTo(args[1]));
}

int Restore(const Args& args) {
  if (args.size() != 2) throw UsageError();
  ProbeEngine engine;
  engine.Start(args[0]);
  app::DataBackup backup(engine.Data(), ProbePrompts());
  bool reloaded = false;
  backup.SetReloadWindows([&] { reloaded = true; });
  const int code = Finish(backup.RestoreFrom(args[1]));
  if (reloaded) {
    const app::TSysParas& paras = app::SysParas;
    std::cout << "reloaded user=" << paras.UserName << " standard=" << paras.StandardID
              << " table=" << paras.ConsumeTable << " format=" << paras.PriceFormat << '\n';
  }
  return code;
}

const ProbeCommand kBackup("db", "backup", "<db> <file>", Backup);
const ProbeCommand kRestore("db", "restore", "<db> <file> [--answer yes|no]", Restore);

}  // namespace backup_commands

}  // namespace app_probe
