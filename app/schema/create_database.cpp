#include "app/schema/create_database.h"

#include <filesystem>

#include "app/data/app_error.h"
#include "app/data/data_module.h"
#include "app/schema/base_schema.h"
#include "engine/datasets/database/database.h"
#include "platform/os/file.h"
#include "platform/os/write_hooks.h"

namespace app {

namespace create_database {

// Nothing relies on the file being built until it is renamed into place:
// its statements need not each reach the disk, only the whole file before
// the rename. The component syncs again however the build ends.
class UnsyncedCommits {
 public:
  explicit UnsyncedCommits(roz::TABSDatabase& database) : database_(database) { database_.SetCommitSyncs(false); }
  ~UnsyncedCommits() {
    try {
      database_.SetCommitSyncs(true);
    } catch (...) {
      // A build that failed: its file is removed, not kept.
    }
  }
  UnsyncedCommits(const UnsyncedCommits&) = delete;
  UnsyncedCommits& operator=(const UnsyncedCommits&) = delete;

  // Syncs the file once; raises when that fails.
  void Finish() { database_.SetCommitSyncs(true); }

 private:
  roz::TABSDatabase& database_;
};

}  // namespace create_database

std::vector<SchemaChange> CreateDatabaseFile(DataModule& data, const std::string& file, bool base_only) {
  if (std::filesystem::exists(file)) throw AppError("文件已经存在：" + file);
  const std::string building = NewDatabaseFileName(file);
  data.Disconnect();
  roz::TABSDatabase& database = data.ABSDB();
  database.SetDatabaseFileName(building);
  std::vector<SchemaChange> changes;
  try {
    // A copy left by an interrupted creation is never a database of ours.
    std::filesystem::remove(building);
    database.CreateDatabase();
    create_database::UnsyncedCommits unsynced(database);
    database.Open();
    CreateBaseShape(data);
    if (!base_only) {
      changes = UpgradeDatabase();
      CreateIndexes(data, CopyIndexes());
    }
    unsynced.Finish();
    data.Disconnect();
  } catch (...) {
    // The first error is the one to report; the half-made file goes when
    // it can, else the next creation removes it.
    try {
      data.Disconnect();
      database.DeleteDatabase();
    } catch (...) {
    }
    throw;
  }
  // Never over a database that appeared meanwhile.
  platform::RenameNoReplace(building, file);
  platform::write_hooks::AfterRename();
  platform::SyncFolder(platform::FolderOf(file));
  platform::write_hooks::AfterFolderSync();
  return changes;
}

}  // namespace app
