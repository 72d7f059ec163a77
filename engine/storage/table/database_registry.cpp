// TABSDatabaseRegistry: find-and-connect and disconnect-and-free as single
// steps under the registry's lock.
#include "engine/storage/table/database_registry.h"

#include <algorithm>
#include <utility>

#include "engine/core/memory/scope_guard.h"
#include "engine/storage/table/database_data.h"

namespace roz {

TABSDatabaseRegistry::TABSDatabaseRegistry() = default;

TABSDatabaseRegistry::~TABSDatabaseRegistry() {
  // Newest first, each outside the list.
  while (!entries_.empty()) {
    std::unique_ptr<TABSDatabaseData> database = std::move(entries_.back().Database);
    // The entry is gone before the database is destroyed at the end of the pass, so a lookup
    // during that destruction does not meet a half-destroyed object.
    entries_.pop_back();
  }
}

// Does not look for an existing entry with the same key; Find would return the older one. Connect
// avoids this by searching first under the same lock.
TABSDatabaseData& TABSDatabaseRegistry::Add(std::string key, std::unique_ptr<TABSDatabaseData> database) {
  platform::ReentrantLockGuard guard(lock_);
  TABSDatabaseData& added = *database;
  entries_.push_back({std::move(key), std::move(database)});
  return added;
}

TABSDatabaseData* TABSDatabaseRegistry::Find(std::string_view key) {
  platform::ReentrantLockGuard guard(lock_);
  auto found = std::find_if(entries_.begin(), entries_.end(), [key](const Entry& e) { return e.Key == key; });
  return found == entries_.end() ? nullptr : found->Database.get();
}

TABSDatabaseData& TABSDatabaseRegistry::Connect(std::string_view key, TABSBaseSession& session,
                                                const Factory& create) {
  platform::ReentrantLockGuard guard(lock_);
  // Find and Add take the lock again, which the re-entrant lock permits. If connecting to an
  // existing database fails, its entry stays.
  if (TABSDatabaseData* found = Find(key)) {
    found->ConnectSession(session);
    return *found;
  }
  // The factory runs under the registry's lock. If it throws, nothing has been registered yet.
  TABSDatabaseData& database = Add(std::string(key), create());
  try {
    database.ConnectSession(session);
  } catch (...) {
    // A database nobody could connect to is not kept.
    database.FreeIfUnused();
    throw;
  }
  return database;
}

void TABSDatabaseRegistry::Disconnect(TABSDatabaseData& database, TABSBaseSession& session) {
  // Declared before the scope guard and so destroyed after it: the freeing still runs under this
  // lock. The caller must not use the database afterwards unless another session keeps it open.
  platform::ReentrantLockGuard guard(lock_);
  // A disconnect that reports a failure has still let the session go.
  ScopeGuard free([&database] { database.FreeIfUnused(); });
  database.DisconnectSession(session);
}

void TABSDatabaseRegistry::Remove(TABSDatabaseData& database) noexcept {
  platform::ReentrantLockGuard guard(lock_);
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [&database](const Entry& e) { return e.Database.get() == &database; });
  if (found == entries_.end()) return;
  // The entry is erased first and the database destroyed when this pointer goes out of scope,
  // still under the lock because the guard was declared earlier.
  std::unique_ptr<TABSDatabaseData> owned = std::move(found->Database);
  entries_.erase(found);
}

int32_t TABSDatabaseRegistry::Count() {
  platform::ReentrantLockGuard guard(lock_);
  return static_cast<int32_t>(entries_.size());
}

}  // namespace roz
