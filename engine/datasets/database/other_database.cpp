/*
 * Builds a database component in the default session, moves it to the caller's session by name,
 * and only then gives it its generated name, file and password.
 */
#include "engine/datasets/database/other_database.h"

#include <string>

#include "engine/core/containers/unique_name.h"

namespace roz {

std::unique_ptr<TABSDatabase> MakeOtherDatabase(const TABSOtherDatabaseSpec& spec) {
  auto database = std::make_unique<TABSDatabase>();
  // Without a source both settings keep the component's default, off.
  if (spec.SettingsFrom != nullptr) {
    database->SetMultiUser(spec.SettingsFrom->MultiUser());
    database->SetDisableTempFiles(spec.SettingsFrom->DisableTempFiles());
  }
  database->SetSessionName(spec.SessionName);
  std::string unique_name;
  GenerateUniqueName(spec.NamePrefix, unique_name);
  database->SetDatabaseName(unique_name);
  database->SetDatabaseFileName(spec.FileName);
  database->SetPassword(spec.Password);
  database->SetSilentMode(spec.Silent);
  return database;
}

}  // namespace roz
