// TABSDiskTablePagesCacheManager: lock counts and table stamps.
#include "engine/storage/pages/table_pages_cache_manager.h"

#include <algorithm>

#include "engine/core/errors/exception.h"

namespace roz {

namespace {

// Counts read and write locks per session and table, and keeps a stamp beside them. Session and
// Table create missing records on first use, so callers need not register anything. SetStamp keeps
// the first stamp given, and it lasts until a Dec call leaves both counts at zero. GetCurrentStamp
// joins this with the CurrentTables list, answering for the table pushed last.
constexpr int32_t kInvalidSessionCode = 20186;

}  // namespace

TABSDTPCSessionInfo& TABSDiskTablePagesCacheManager::Session(int32_t session_id) {
  if (session_id < -2) throw EABSException(kInvalidSessionCode, "Invalid Session ID");
  // Ids start at -2, so -2 takes slot 0 and 3 takes slot 5; resize fills the slots between with
  // empty records.
  size_t index = static_cast<size_t>(session_id + 2);
  if (index >= sessions_.size()) sessions_.resize(index + 1);
  return sessions_[index];
}

TABSDTPCTableInfo& TABSDiskTablePagesCacheManager::Table(int32_t session_id, uint32_t table_id) {
  TABSDTPCSessionInfo& session = Session(session_id);
  for (TABSDTPCTableInfo& table : session.Tables) {
    if (table.TableID == table_id) return table;
  }
  // Queries such as HasStamp come through here too and so can add a record; FindTable adds none.
  session.Tables.push_back(TABSDTPCTableInfo{table_id});
  return session.Tables.back();
}

const TABSDTPCTableInfo* TABSDiskTablePagesCacheManager::FindTable(int32_t session_id, uint32_t table_id) const {
  size_t index = static_cast<size_t>(session_id + 2);
  // A session_id below -2 makes index wrap to a huge value, and either test turns it away.
  if (session_id < -2 || index >= sessions_.size()) return nullptr;
  for (const TABSDTPCTableInfo& table : sessions_[index].Tables) {
    if (table.TableID == table_id) return &table;
  }
  return nullptr;
}

void TABSDiskTablePagesCacheManager::DropStampWhenUnlocked(TABSDTPCTableInfo& table) {
  if (table.ReadLocks == 0 && table.WriteLocks == 0) {
    table.HasStamp = false;
    table.Stamp = 0xFFFFFFFF;
  }
}

void TABSDiskTablePagesCacheManager::IncReadLocks(int32_t session_id, uint32_t table_id) {
  ++Table(session_id, table_id).ReadLocks;
}

void TABSDiskTablePagesCacheManager::DecReadLocks(int32_t session_id, uint32_t table_id) {
  TABSDTPCTableInfo& table = Table(session_id, table_id);
  // The count stops at zero, so a Dec without a matching Inc cannot make it negative.
  if (table.ReadLocks > 0) --table.ReadLocks;
  DropStampWhenUnlocked(table);
}

void TABSDiskTablePagesCacheManager::IncWriteLocks(int32_t session_id, uint32_t table_id) {
  ++Table(session_id, table_id).WriteLocks;
}

void TABSDiskTablePagesCacheManager::DecWriteLocks(int32_t session_id, uint32_t table_id) {
  TABSDTPCTableInfo& table = Table(session_id, table_id);
  if (table.WriteLocks > 0) --table.WriteLocks;
  DropStampWhenUnlocked(table);
}

bool TABSDiskTablePagesCacheManager::HasStamp(int32_t session_id, uint32_t table_id) {
  return Table(session_id, table_id).HasStamp;
}

void TABSDiskTablePagesCacheManager::SetStamp(int32_t session_id, uint32_t table_id, uint32_t stamp) {
  TABSDTPCTableInfo& table = Table(session_id, table_id);
  // A later stamp is ignored until the locks are gone and the first one is dropped.
  if (table.HasStamp) return;
  table.HasStamp = true;
  table.Stamp = stamp;
}

void TABSDiskTablePagesCacheManager::PushCurrentTable(int32_t session_id, uint32_t table_id) {
  Session(session_id).CurrentTables.push_back(table_id);
}

void TABSDiskTablePagesCacheManager::PopCurrentTable(int32_t session_id, uint32_t table_id) {
  auto& current = Session(session_id).CurrentTables;
  // The table need not be the last one pushed: taking 5 from [5, 7] leaves [7]. A missing table
  // changes nothing.
  auto found = std::find(current.begin(), current.end(), table_id);
  if (found != current.end()) current.erase(found);
}

bool TABSDiskTablePagesCacheManager::GetCurrentStamp(int32_t session_id, uint32_t& stamp) {
  TABSDTPCSessionInfo& session = Session(session_id);
  if (session.CurrentTables.empty()) return false;
  const TABSDTPCTableInfo& table = Table(session_id, session.CurrentTables.back());
  // A stamp counts only while a lock is held; on false the caller's stamp is left untouched.
  if ((table.ReadLocks == 0 && table.WriteLocks == 0) || !table.HasStamp) return false;
  stamp = table.Stamp;
  return true;
}

}  // namespace roz
