#include "engine/datasets/local/table_change_watch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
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

// Watches per slot of table addresses: a record write to a table no result
// watches passes by the lock while others are watched (each row a query's
// result table takes, say).
constexpr size_t kTableSlots = 64;

size_t TableSlot(const TABSTableData* table) noexcept {
  return (reinterpret_cast<uintptr_t>(table) >> 6) % kTableSlots;
}

struct TWatchList {
  std::mutex Lock;
  std::vector<TWatch> Watches;
  // Read without the lock: a write pays nothing while no result is watched.
  std::atomic<int32_t> Count{0};
  std::array<std::atomic<int32_t>, kTableSlots> TableCounts{};

  // Under the lock, which orders the writers.
  void Add(const TWatch& watch) {
    Watches.push_back(watch);
    Shift(watch.Table, 1);
    Count.store(static_cast<int32_t>(Watches.size()), std::memory_order_release);
  }
  // One pass, as erase_if would make, that counts down the slots of the
  // watches it takes off.
  template <typename Matches>
  void TakeOff(Matches matches) noexcept {
    auto kept = Watches.begin();
    for (auto it = Watches.begin(); it != Watches.end(); ++it) {
      if (matches(*it)) {
        Shift(it->Table, -1);
      } else {
        *kept++ = *it;
      }
    }
    Watches.erase(kept, Watches.end());
    Count.store(static_cast<int32_t>(Watches.size()), std::memory_order_release);
  }
  // Whether each slot counts the watches on its tables.
  bool SlotsAgree() const noexcept {
    std::array<int32_t, kTableSlots> counts{};
    for (const TWatch& watch : Watches) ++counts[TableSlot(watch.Table)];
    for (size_t i = 0; i < kTableSlots; ++i) {
      if (TableCounts[i].load(std::memory_order_acquire) != counts[i]) return false;
    }
    return true;
  }

 private:
  void Shift(const TABSTableData* table, int32_t by) noexcept {
    std::atomic<int32_t>& count = TableCounts[TableSlot(table)];
    count.store(count.load(std::memory_order_relaxed) + by, std::memory_order_release);
  }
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
    for (const TWatch& watch : list.Watches) {
      if (matches(watch)) told.push_back(watch.Watcher);
    }
    list.TakeOff(matches);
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
  list.Add({cursor.DatabaseData(), cursor.TableData(), &watcher, session_id, own_commit});
}

void StopWatchingTableChanges(ITableChangeWatcher& watcher) noexcept {
  TWatchList& list = Watches();
  if (list.Count.load(std::memory_order_acquire) == 0) return;
  std::lock_guard<std::mutex> guard(list.Lock);
  list.TakeOff([&](const TWatch& watch) { return watch.Watcher == &watcher; });
}

void BeforeRecordChange(const TABSTableData* table) {
  if (table == nullptr || Watches().TableCounts[TableSlot(table)].load(std::memory_order_acquire) == 0) return;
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

bool WatchSlotsAgree() noexcept {
  TWatchList& list = Watches();
  std::lock_guard<std::mutex> guard(list.Lock);
  return list.SlotsAgree();
}

}  // namespace roz
