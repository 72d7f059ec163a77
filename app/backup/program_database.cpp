#include "app/backup/program_database.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "engine/datasets/database/database.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "platform/db/names.h"
#include "platform/os/file.h"

namespace app {

namespace program_database {

// Apart from "QUOTE", so the check never touches the live connection.
constexpr const char* kCheckDatabaseName = "QUOTE_FILE_CHECK";

}  // namespace program_database

bool HasDatabaseSignature(const std::string& file) {
  constexpr auto kSize = static_cast<size_t>(roz::kSignatureSize);
  try {
    const platform::File opened = platform::File::Open(file, platform::FileAccess::Read);
    char head[kSize] = {};
    return opened.ReadAt(head, kSize, 0) == kSize && std::memcmp(head, roz::kDatabaseSignature, kSize) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

bool IsProgramDatabase(const std::string& file) {
  if (!HasDatabaseSignature(file)) return false;
  try {
    roz::TABSDatabase database;
    database.SetDatabaseName(program_database::kCheckDatabaseName);
    database.SetDatabaseFileName(file);
    database.SetReadOnly(true);
    database.SetSilentMode(true);
    database.SetPassword("");
    database.Open();
    std::vector<std::string> tables;
    database.GetTablesList(tables);
    database.Close();
    return std::all_of(kRequiredBaseTables.begin(), kRequiredBaseTables.end(), [&](const char* required) {
      return std::any_of(tables.begin(), tables.end(),
                         [&](const std::string& table) { return platform::SameName(table, required); });
    });
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace app
