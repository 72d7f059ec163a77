#include "app/schema/create_database.h"

#include <filesystem>

#include "app/data/app_error.h"
#include "app/data/data_module.h"
#include "app/schema/base_schema.h"
#include "engine/datasets/database/database.h"
#include "platform/os/file.h"

namespace app {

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
    database.Open();
    CreateBaseShape(data);
    if (!base_only) {
      changes = UpgradeDatabase();
      CreateIndexes(data, CopyIndexes());
    }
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
  platform::Rename(building, file);
  platform::SyncFolder(platform::FolderOf(file));
  return changes;
}

}  // namespace app
