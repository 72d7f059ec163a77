// TABSDatabaseData: the storage engine's object for one open database.
//
// Every session of the process that connects to the same database shares
// the one object. It owns the database's page manager and one table data per
// open table, and its re-entrant lock is the lock under which every table,
// cursor, index, page-cache and file operation of the database runs. The
// disk, in-memory and temporary engines derive from it. The registry of open
// databases owns it and frees it when its last session has left.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cursor/base_session.h"

namespace roz {

class TABSCursor;
class TABSPageManager;
class TABSTableData;

class TABSDatabaseData {
 public:
  // Holds the database's lock for a scope.
  using LockGuard = std::lock_guard<TABSDatabaseData>;

  TABSDatabaseData();
  // Frees every table data; connected sessions are not freed.
  virtual ~TABSDatabaseData();
  TABSDatabaseData(const TABSDatabaseData&) = delete;
  TABSDatabaseData& operator=(const TABSDatabaseData&) = delete;

  // ---- virtual operations ----
  virtual void ConnectSession(TABSBaseSession& session);     // SessionID := 0
  virtual void DisconnectSession(TABSBaseSession& session);
  // Under the registry's lock, when no session is connected, the
  // registry removes and frees the object; it must not be used after this
  // call unless a session is known to stay connected.
  virtual void FreeIfUnused();
  // Appends the names of the open tables; engines list stored tables.
  virtual void GetTablesList(std::vector<std::string>& list);
  // Tables left out of the list while they wait for their next use.
  int32_t ParkedTableCount();
  virtual void CreateDatabase();                               // nothing
  // Makes the engine's table data for the cursor's table and adds it.
  virtual TABSTableData& NewTableData(TABSCursor& cursor) = 0;
  // The table data whose name equals the cursor's table name after both
  // are upper-cased by the locale, or nil.
  virtual TABSTableData* FindTableData(TABSCursor& cursor);
  virtual TABSTableData& GetTableData(TABSCursor& cursor);     // find, else new
  virtual int32_t GetNextObjectID() = 0;
  virtual void Commit(int32_t session_id, TFlushOnCommit flush);
  // The page manager first, then every table's RollbackSession.
  virtual void Rollback(int32_t session_id);
  virtual void Flush();                                        // nothing

  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }
  // Standard names, for the RAII guards.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

  // Whether GetTablesList names the table, upper-casing both by the locale.
  bool TableExists(std::string_view table_name);

  const std::vector<TABSBaseSession*>& Sessions() const { return sessions_; }
  const std::vector<std::unique_ptr<TABSTableData>>& TableDataList() const { return table_data_list_; }
  // Takes the table data into the list; the list owns it from now on.
  TABSTableData& AddTableData(std::unique_ptr<TABSTableData> table_data);
  // Takes the table data out of the list and destroys it.
  void RemoveTableData(TABSTableData& table_data);

  TABSPageManager* PageManager() const { return page_manager_.get(); }
  void SetPageManager(std::unique_ptr<TABSPageManager> page_manager);

  std::string DatabaseFileName;
  bool ReadOnly = false;
  bool MultiUser = false;

 private:
  std::recursive_mutex lock_;
  std::vector<TABSBaseSession*> sessions_;
  std::vector<std::unique_ptr<TABSTableData>> table_data_list_;
  std::unique_ptr<TABSPageManager> page_manager_;
};

}  // namespace roz
