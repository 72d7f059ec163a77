/*
 * Works out the program folder, the data folder and the database path, with folders ending in "/"
 * so that names can be appended directly. Nothing but the folder given to SetDataFolder is
 * remembered, so that call has to come before the first use of DatabaseFile to count there.
 */
#include "app/startup/data_location.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace app {

namespace data_location {

std::string& ChosenFolder() {
  static std::string folder;
  return folder;
}

// An absolute folder with one trailing "/".
std::string Normalised(const std::string& folder) {
  // A relative folder is resolved against the working directory at the time of the call.
  std::string path = std::filesystem::absolute(folder).lexically_normal().string();
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace data_location

void SetDataFolder(std::string folder) {
  data_location::ChosenFolder() = folder.empty() ? std::string() : data_location::Normalised(folder);
}

std::string DataFolder() {
  if (!data_location::ChosenFolder().empty()) return data_location::ChosenFolder();
  const char* variable = std::getenv(kDataFolderVariable);
  if (variable != nullptr && *variable != '\0') return data_location::Normalised(variable);
  return ProgramFolder() + "data/";
}

std::string DatabaseFile() { return DataFolder() + kDatabaseFileName; }

std::string ProgramFolder() {
  std::error_code error;
  // With the error code the call reports failure without throwing, and the current directory is
  // taken instead.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return data_location::Normalised(".");
  return data_location::Normalised(program.parent_path().string());
}

}  // namespace app
