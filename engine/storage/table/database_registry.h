// TABSDatabaseRegistry: a list of open databases that owns them, for the
// session layer to keep its registry in (it hands out the lock and the
// removal through the SQL services).
//
// Finding (or creating) a database and connecting to it is one step under
// the registry's lock, and so is the last disconnect with the freeing, so
// that a connect can never reach a database that another thread's last
// disconnect is freeing. Lock order: the registry's lock, then a database's
// lock; never the other way round.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/reentrant_lock.h"

namespace roz {

class TABSBaseSession;
class TABSDatabaseData;

class TABSDatabaseRegistry {
 public:
  using Factory = std::function<std::unique_ptr<TABSDatabaseData>()>;

  TABSDatabaseRegistry();
  // Frees the databases still registered.
  ~TABSDatabaseRegistry();
  TABSDatabaseRegistry(const TABSDatabaseRegistry&) = delete;
  TABSDatabaseRegistry& operator=(const TABSDatabaseRegistry&) = delete;

  platform::ReentrantLock& Lock() { return lock_; }

  // Registers a database made elsewhere (the shared "MEMORY" and "TEMP").
  TABSDatabaseData& Add(std::string key, std::unique_ptr<TABSDatabaseData> database);
  // The database registered under the key (compared exactly), or nil. Only
  // for callers that hold the lock or a connection to it.
  TABSDatabaseData* Find(std::string_view key);
  // Finds the database of the key, or makes it with `create` and registers
  // it, then connects the session: one step under the lock.
  TABSDatabaseData& Connect(std::string_view key, TABSBaseSession& session, const Factory& create);
  // Disconnects the session, then frees the database when no session is
  // left (TABSDatabaseData::FreeIfUnused): one step under the lock.
  void Disconnect(TABSDatabaseData& database, TABSBaseSession& session);
  // Takes the database out and destroys it; nothing when it is not listed.
  void Remove(TABSDatabaseData& database) noexcept;

  int32_t Count();

 private:
  struct Entry {
    std::string Key;
    std::unique_ptr<TABSDatabaseData> Database;
  };

  platform::ReentrantLock lock_;
  std::vector<Entry> entries_;
};

}  // namespace roz
