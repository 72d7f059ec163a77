/*
 * Answers whether a file can stand in for the live data, going from the cheapest test to the
 * dearest: signature, a real open, then the table list. RestoreFrom runs it on its private copy
 * during the swap and turns a false into its refusal.
 */
#include "app/backup/program_database.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "engine/datasets/database/database.h"
#include "engine/datasets/database/file_on_disk.h"
#include "platform/db/names.h"

namespace app {

namespace program_database {

// Apart from "QUOTE", so the check never touches the live connection.
constexpr const char* kCheckDatabaseName = "QUOTE_FILE_CHECK";

}  // namespace program_database

bool IsProgramDatabase(const std::string& file) {
  if (!roz::HasDatabaseFileSignature(file)) return false;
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
    // One missing required table is enough for a no, while extra tables are ignored.
    return std::all_of(kRequiredBaseTables.begin(), kRequiredBaseTables.end(), [&](const char* required) {
      return std::any_of(tables.begin(), tables.end(),
                         [&](const std::string& table) { return platform::SameName(table, required); });
    });
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace app
