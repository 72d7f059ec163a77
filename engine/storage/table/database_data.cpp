// TABSDatabaseData: sessions, the table-data list, commit and rollback.
#include "engine/storage/table/database_data.h"

#include <algorithm>

#include "engine/core/cursor/base_session.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/services/sql_services.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/table/table_data.h"
#include "platform/text/case_mapping.h"

namespace roz {

TABSDatabaseData::TABSDatabaseData() = default;

TABSDatabaseData::~TABSDatabaseData() {
  // Table data first: they may still reach the page manager.
  while (!table_data_list_.empty()) table_data_list_.erase(table_data_list_.begin());
  // Members are destroyed in reverse order of declaration, which would put the page manager before
  // the table data list. Emptying the list by hand above and resetting here fixes the order the
  // table data rely on.
  page_manager_.reset();
}

// Stores a borrowed pointer, so the session must be disconnected before it is destroyed. In this
// base version every session gets the ID 0.
void TABSDatabaseData::ConnectSession(TABSBaseSession& session) {
  LockGuard guard(*this);
  sessions_.push_back(&session);
  session.SessionID = 0;
}

// Only removes the pointer, and does nothing for a session that is not connected. Freeing the
// database is the separate step FreeIfUnused.
void TABSDatabaseData::DisconnectSession(TABSBaseSession& session) {
  LockGuard guard(*this);
  auto found = std::find(sessions_.begin(), sessions_.end(), &session);
  if (found != sessions_.end()) sessions_.erase(found);
}

void TABSDatabaseData::FreeIfUnused() {
  ISQLServices& services = SQLServices();
  // The registry's lock first: a connect through the registry then either
  // came before (a session is here) or finds the object gone.
  DatabaseRegistryGuard registry;
  {
    // This guard sits in its own block so that the lock is released before the object is freed;
    // otherwise the guard would unlock a mutex that no longer exists. The registry's lock stays
    // held in between.
    LockGuard guard(*this);
    if (!sessions_.empty()) return;
  }
  services.RemoveDatabaseData(*this);  // frees this object
}

void TABSDatabaseData::GetTablesList(std::vector<std::string>& list) {
  LockGuard guard(*this);
  for (const auto& table_data : table_data_list_) {
    if (!table_data->Parked) list.push_back(table_data->TableName);
  }
}

int32_t TABSDatabaseData::ParkedTableCount() {
  LockGuard guard(*this);
  int32_t count = 0;
  for (const auto& table_data : table_data_list_) count += table_data->Parked ? 1 : 0;
  return count;
}

void TABSDatabaseData::CreateDatabase() {}

// Parked tables are found too, unlike in GetTablesList, so a parked table data can be picked up
// again.
TABSTableData* TABSDatabaseData::FindTableData(TABSCursor& cursor) {
  LockGuard guard(*this);
  for (const auto& table_data : table_data_list_) {
    if (platform::SameUpperCase(table_data->TableName, cursor.TableName)) return table_data.get();
  }
  return nullptr;
}

// One lock spans the search and the creation, so two threads cannot both add table data for the
// same table. The nested locking works because the mutex is recursive.
TABSTableData& TABSDatabaseData::GetTableData(TABSCursor& cursor) {
  LockGuard guard(*this);
  if (TABSTableData* found = FindTableData(cursor)) return *found;
  return NewTableData(cursor);
}

void TABSDatabaseData::Commit(int32_t session_id, TFlushOnCommit) {
  LockGuard guard(*this);
  if (page_manager_ != nullptr) page_manager_->Commit(session_id);
}

void TABSDatabaseData::Rollback(int32_t session_id) {
  LockGuard guard(*this);
  if (page_manager_ != nullptr) page_manager_->Rollback(session_id);
  for (const auto& table_data : table_data_list_) table_data->RollbackSession(session_id);
}

void TABSDatabaseData::Flush() {}

// Goes through the virtual GetTablesList, so an engine that lists its stored tables has them
// counted here as well.
bool TABSDatabaseData::TableExists(std::string_view table_name) {
  LockGuard guard(*this);
  std::vector<std::string> list;
  GetTablesList(list);
  return std::any_of(list.begin(), list.end(),
                     [table_name](const std::string& name) { return platform::SameUpperCase(name, table_name); });
}

// Takes no lock itself; GetTableData reaches it through NewTableData with the lock held. The
// returned reference survives growth of the list, since the list holds pointers.
TABSTableData& TABSDatabaseData::AddTableData(std::unique_ptr<TABSTableData> table_data) {
  table_data_list_.push_back(std::move(table_data));
  return *table_data_list_.back();
}

// Matches by address, not by name. The reference passed in is dead once a match is erased.
void TABSDatabaseData::RemoveTableData(TABSTableData& table_data) {
  auto found = std::find_if(table_data_list_.begin(), table_data_list_.end(),
                            [&table_data](const auto& entry) { return entry.get() == &table_data; });
  if (found != table_data_list_.end()) table_data_list_.erase(found);
}

void TABSDatabaseData::SetPageManager(std::unique_ptr<TABSPageManager> page_manager) {
  page_manager_ = std::move(page_manager);
}

}  // namespace roz
