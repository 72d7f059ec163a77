// The one way to reach another database file from a statement or a table
// operation: a database component of its own, in the caller's session,
// that takes over the settings which must agree with the caller's database.
#pragma once

#include <memory>
#include <string_view>

#include "engine/datasets/database/database.h"

namespace roz {

struct TABSOtherDatabaseSpec {
  // The name is this prefix followed by a GUID ("ExternalDb", "TEMP_DB",
  // "TempDb"), so that no two reach the same name.
  std::string_view NamePrefix;
  std::string_view SessionName;
  std::string_view FileName;  // UTF-8, as the system takes it
  std::string_view Password;  // UTF-8
  // MultiUser and DisableTempFiles come from here when given: two sessions
  // of one process must open a file in the same mode.
  const TABSDatabase* SettingsFrom = nullptr;
  // Silent: a wrong password fails instead of asking.
  bool Silent = true;
};

// Made, not opened: the caller opens it, or a table on it does.
std::unique_ptr<TABSDatabase> MakeOtherDatabase(const TABSOtherDatabaseSpec& spec);

}  // namespace roz
