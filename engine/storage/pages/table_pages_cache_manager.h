// TABSDiskTablePagesCacheManager: per session and table, the read and write
// locks held and the table state (stamp) read under them. While a session
// holds a lock under which nothing can change, cached pages stamped with
// that state are current without rereading their versions.
#pragma once

#include <cstdint>
#include <vector>

namespace roz {

struct TABSDTPCTableInfo {
  uint32_t TableID = 0;
  int32_t ReadLocks = 0;
  int32_t WriteLocks = 0;
  bool HasStamp = false;
  uint32_t Stamp = 0xFFFFFFFF;
};

struct TABSDTPCSessionInfo {
  std::vector<TABSDTPCTableInfo> Tables;  // found by TableID, appended when missing
  std::vector<uint32_t> CurrentTables;    // the last one is the table being worked on
};

class TABSDiskTablePagesCacheManager {
 public:
  void IncReadLocks(int32_t session_id, uint32_t table_id);
  void DecReadLocks(int32_t session_id, uint32_t table_id);
  void IncWriteLocks(int32_t session_id, uint32_t table_id);
  void DecWriteLocks(int32_t session_id, uint32_t table_id);
  bool HasStamp(int32_t session_id, uint32_t table_id);
  // Keeps the first stamp until every lock of the table is released.
  void SetStamp(int32_t session_id, uint32_t table_id, uint32_t stamp);
  void PushCurrentTable(int32_t session_id, uint32_t table_id);
  void PopCurrentTable(int32_t session_id, uint32_t table_id);
  // The stamp of the session's current table, when that table has a lock
  // counted and a stamp.
  bool GetCurrentStamp(int32_t session_id, uint32_t& stamp);

  const TABSDTPCTableInfo* FindTable(int32_t session_id, uint32_t table_id) const;

 private:
  TABSDTPCSessionInfo& Session(int32_t session_id);
  TABSDTPCTableInfo& Table(int32_t session_id, uint32_t table_id);
  void DropStampWhenUnlocked(TABSDTPCTableInfo& table);

  std::vector<TABSDTPCSessionInfo> sessions_;  // by session id + 2
};

}  // namespace roz
