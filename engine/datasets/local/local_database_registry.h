// TABSLocalDatabaseRegistry: the process-wide list of open databases, and
// the rule by which a session finds the one it shares.
//
// A disk database is known by its file's identity (device and inode, links
// followed), so that one file reached by several spellings has one database
// data and two files whose names differ only in case have two; in
// multi-user mode each session name (compared upper-cased) has its own. The
// shared "MEMORY" and "TEMP" databases are reached only by those exact
// database names and stay registered from start-up to shut-down.
//
// Finding or making a database and connecting to it is one step under the
// registry's lock, and so is the last disconnect with the freeing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/storage/table/database_registry.h"

namespace roz {

class TABSBaseSession;
class TABSDatabaseData;
class TABSLocalSession;
class TABSLockWaiter;

class TABSLocalDatabaseRegistry {
 public:
  static constexpr std::string_view kMemoryDatabaseName = "MEMORY";
  static constexpr std::string_view kTemporaryDatabaseName = "TEMP";

  explicit TABSLocalDatabaseRegistry(TABSLockWaiter* waiter);
  ~TABSLocalDatabaseRegistry();
  TABSLocalDatabaseRegistry(const TABSLocalDatabaseRegistry&) = delete;
  TABSLocalDatabaseRegistry& operator=(const TABSLocalDatabaseRegistry&) = delete;

  platform::ReentrantLock& Lock() { return list_.Lock(); }

  // Registers "MEMORY" or "TEMP".
  TABSDatabaseData& AddShared(std::string_view database_name, std::unique_ptr<TABSDatabaseData> database);
  TABSDatabaseData* MemoryDatabase() const { return memory_; }
  TABSDatabaseData* TemporaryDatabase() const { return temporary_; }
  bool IsShared(const TABSDatabaseData* database) const {
    return database != nullptr && (database == memory_ || database == temporary_);
  }

  // The registered database the session reaches, or nil.
  TABSDatabaseData* FindDatabaseData(const TABSLocalSession& session);
  // A new disk database data made from the session's settings, registered.
  TABSDatabaseData& RegisterDatabaseData(const TABSLocalSession& session);
  TABSDatabaseData& FindOrRegisterDatabaseData(const TABSLocalSession& session);
  bool DatabaseDataMatchesSession(const TABSLocalSession& session, const TABSDatabaseData& database);
  // Whether a registered database lives in the session's file, whatever
  // the session name; for a path that does not exist yet, by its canonical
  // form.
  bool FileIsOpen(const TABSLocalSession& session);

  // Finds or makes the session's database and connects the session to it.
  TABSDatabaseData& Connect(TABSLocalSession& session);
  // Disconnects the session; a disk database without sessions is freed.
  void Disconnect(TABSDatabaseData& database, TABSBaseSession& session);
  // Takes a database out and frees it (a database data freeing itself).
  void Remove(TABSDatabaseData& database) noexcept;

  int32_t Count() { return list_.Count(); }

 private:
  std::string KeyOf(const TABSLocalSession& session) const;

  TABSLockWaiter* waiter_;
  TABSDatabaseRegistry list_;
  TABSDatabaseData* memory_ = nullptr;
  TABSDatabaseData* temporary_ = nullptr;
  // Every registered disk database: its key and canonical path.
  struct DiskEntry {
    std::string Key;
    std::string CanonicalPath;
  };
  std::map<const TABSDatabaseData*, DiskEntry> disk_;
};

}  // namespace roz
