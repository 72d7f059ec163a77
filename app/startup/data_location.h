// Where the program and its database live. The working directory never
// matters: the program folder comes from /proc/self/exe, and the data
// folder is the one given (--data-dir, QUOTATION_DATA_DIR) or "data/"
// beside the program.
#pragma once

#include <string>

namespace app {

inline constexpr const char* kDataFolderVariable = "QUOTATION_DATA_DIR";
inline constexpr const char* kDatabaseFileName = "lxtav";

// The data folder to use; empty goes back to the default.
void SetDataFolder(std::string folder);
// The data folder with a trailing "/": the one set, else the environment
// variable's when set and not empty, else ProgramFolder() + "data/".
std::string DataFolder();
// DataFolder() + "lxtav".
std::string DatabaseFile();
// The folder of the running executable, with a trailing "/".
std::string ProgramFolder();

}  // namespace app
