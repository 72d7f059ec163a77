// Making a new database file: the base shape with its initial rows, then
// (unless only the base is asked for) the upgrade and the indexes of the
// tables it copies. The file is built beside the target as "<file>.new"
// and renamed to the target only when every step succeeded, so a failed
// creation leaves no database behind; its statements are not synced one by
// one, the whole file is, before the rename. The data module is left
// disconnected.
#pragma once

#include <string>
#include <vector>

#include "app/schema/upgrade.h"

namespace app {

class DataModule;

// Refuses a target that exists. Returns the upgrade's changes.
std::vector<SchemaChange> CreateDatabaseFile(DataModule& data, const std::string& file, bool base_only = false);

// The name the file is built under.
inline std::string NewDatabaseFileName(const std::string& file) { return file + ".new"; }

}  // namespace app
