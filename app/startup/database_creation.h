// The first start on a data folder without a database. Programs started
// together on it (two users on a new shared folder) must not build the
// database over each other: a program makes it only while it holds the
// creation's lock file beside it, and takes the hold on the new file before
// it lets the lock go. Another program finds the lock taken and is refused
// in Chinese; one that gets the lock after the database was made opens it
// as any existing file.
#pragma once

#include <string>

namespace app {

class DataModule;

inline constexpr const char* kDatabaseBeingCreated = "数据库正由另一个程序新建，本程序不能同时打开它。";

// Held while a program makes the database, removed before it is let go.
inline std::string CreationLockName(const std::string& database_file) { return database_file + ".new.lock"; }

// kDatabaseBeingCreated with the file and what to do.
std::string DatabaseBeingCreatedText(const std::string& database_file);

// Makes the missing `database_file` and takes the program's hold on it:
// true. False when another program made it meanwhile: the caller checks it
// as any existing file. Raises StartRefused while another program makes it.
bool CreateDatabaseAtStart(DataModule& data, const std::string& database_file);

// What a creation killed half-way left beside the database (the file it
// built, its journal, the lock file), removed when no program is making
// the database now.
void RemoveCreationLeftovers(const std::string& database_file);

}  // namespace app
