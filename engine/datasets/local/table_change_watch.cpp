#include "engine/datasets/local/table_change_watch.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "engine/core/cursor/base_session.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/storage/disk/disk_engine_interfaces.h"
#include "engine/storage/table/table_data.h"

namespace roz {

namespace {

struct TWatch {
  const TABSDatabaseData* Database;
  const TABSTableData* Table;
  ITableChangeWatcher* Watcher;
  int32_t SessionID;
  TOwnCommit OwnCommit;
};

struct TWatchList {
  std::mutex Lock;
  std::vector<TWatch> Watches;
  // Read without the lock: a write pays nothing while no result is watched.
  std::atomic<int32_t> Count{0};
};

TWatchList& Watches() {
  static TWatchList list;
  return list;
}

template <typename Matches>
void Notify(Matches matches) {
  TWatchList& list = Watches();
  if (list.Count.load(std::memory_order_acquire) == 0) return;
  std::vector<ITableChangeWatcher*> told;
  {
    std::lock_guard<std::mutex> guard(list.Lock);
    auto kept = std::stable_partition(list.Watches.begin(), list.Watches.end(),
                                      [&](const TWatch& watch) { return !matches(watch); });
    for (auto it = kept; it != list.Watches.end(); ++it) told.push_back(it->Watcher);
    list.Watches.erase(kept, list.Watches.end());
    list.Count.store(static_cast<int32_t>(list.Watches.size()), std::memory_order_release);
  }
  // Outside the lock: a watcher reads and writes other tables.
  for (ITableChangeWatcher* watcher : told) watcher->BeforeTableChange();
}

}  // namespace

bool ChangesSeenHere(TABSLocalCursor& cursor) {
  TABSTableData* table = cursor.TableData();
  if (table == nullptr) return false;
  if (AsDiskTable(table) == nullptr) return true;
  // The record manager keeps its change log only while this process alone
  // writes the file.
  uint64_t generation = 0;
  return table->RecordManager != nullptr && table->RecordManager->ChangeLog(generation) != nullptr;
}

void WatchTableChanges(TABSLocalCursor& cursor, ITableChangeWatcher& watcher, TOwnCommit own_commit) {
  TWatchList& list = Watches();
  std::lock_guard<std::mutex> guard(list.Lock);
  const int32_t session_id = cursor.Session != nullptr ? cursor.Session->SessionID : -1;
  list.Watches.push_back({cursor.DatabaseData(), cursor.TableData(), &watcher, session_id, own_commit});
  list.Count.store(static_cast<int32_t>(list.Watches.size()), std::memory_order_release);
}

void StopWatchingTableChanges(ITableChangeWatcher& watcher) noexcept {
  TWatchList& list = Watches();
  if (list.Count.load(std::memory_order_acquire) == 0) return;
  std::lock_guard<std::mutex> guard(list.Lock);
  std::erase_if(list.Watches, [&](const TWatch& watch) { return watch.Watcher == &watcher; });
  list.Count.store(static_cast<int32_t>(list.Watches.size()), std::memory_order_release);
}

void BeforeRecordChange(const TABSTableData* table) {
  if (table == nullptr) return;
  Notify([table](const TWatch& watch) { return watch.Table == table; });
}

void BeforeDatabaseChange(const TABSDatabaseData* database) {
  if (database == nullptr) return;
  Notify([database](const TWatch& watch) { return watch.Database == database; });
}

void BeforeCommit(const TABSDatabaseData* database, int32_t session_id) {
  if (database == nullptr) return;
  Notify([database, session_id](const TWatch& watch) {
    return watch.Database == database && (watch.SessionID != session_id || watch.OwnCommit == TOwnCommit::Tells);
  });
}

int32_t WatchedTableCount() noexcept { return Watches().Count.load(std::memory_order_acquire); }

}  // namespace roz
