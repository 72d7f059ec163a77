// TABSDiskDatabaseData: one open disk database file of the process, shared
// by every session that connects to it.
//
// It owns the page manager (file, cache, free space, journal), the system
// directory, the sessions file, the table list and the table lock manager
// while the database is open: from the first connection to the last
// disconnection. Multi-user sessions each hold a connection slot of their
// own, whose number is their SessionID. Single-user sessions of one process
// all have SessionID 0 and so share one page set: one session's commit or
// rollback is every such session's. The first single-user process takes
// every slot; another process that cannot works read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/buffer_coder.h"
#include "engine/storage/database_data.h"
#include "engine/storage/table_list_file.h"

namespace roz {

class TABSActiveSessionsFile;
class TABSDatabaseTableLockManager;
class TABSDiskPageManager;
class TABSLockWaiter;
class TABSSystemDirectory;

class TABSDiskDatabaseData : public TABSDatabaseData {
 public:
  // `waiter` (borrowed) paces every lock retry; nil takes the real clock.
  explicit TABSDiskDatabaseData(TABSLockWaiter* waiter = nullptr);
  ~TABSDiskDatabaseData() override;

  void ConnectSession(TABSBaseSession& session) override;
  // The session's uncommitted work and transaction locks go before its
  // slot does, so that the slot's next holder inherits nothing.
  void DisconnectSession(TABSBaseSession& session) override;
  void GetTablesList(std::vector<std::string>& list) override;
  void CreateDatabase() override;
  TABSTableData& NewTableData(TABSCursor& cursor) override;
  int32_t GetNextObjectID() override;
  void Commit(int32_t session_id, TFlushOnCommit flush) override;
  void Rollback(int32_t session_id) override;
  void Flush() override;

  void OpenDatabase(TABSBaseSession& session, bool& needs_repair);
  void CloseDatabase() noexcept;
  const TABSPassword& Password() const { return password_; }
  void SetPassword(const TABSPassword& password) { password_ = password; }
  bool IsEncrypted() const;
  void TruncateFile();
  bool GetRepairMode() const;
  void SetRepairMode(bool value);
  bool IsOpen() const { return PageManager() != nullptr; }

  void AddTableToList(const TABSTableListEntry& entry);
  TABSTableListEntry FindTableInList(const std::string& name);
  void RemoveTableFromList(const std::string& name);
  void RenameTableInList(const std::string& old_name, const std::string& new_name);
  const std::vector<TABSTableListEntry>& TableListEntries() const;
  // The file's table-list byte lock: 20210 when it cannot be had, 20211
  // when it cannot be released.
  void LockTables();
  void UnlockTables();

  TABSDiskPageManager& DiskPageManager() const;
  TABSDatabaseTableLockManager& LockManager() const;
  TABSLockWaiter& Waiter() const { return waiter_; }

  int32_t MaxConnections = 500;
  uint16_t PageSize = 4096;
  uint16_t PagesPerExtent = 8;
  bool AllSlotsHeld = false;

 private:
  TABSLockWaiter& waiter_;
  TABSPassword password_;
  std::unique_ptr<TABSSystemDirectory> system_directory_;
  std::unique_ptr<TABSActiveSessionsFile> sessions_file_;
  std::unique_ptr<TABSTableListFile> table_list_;
  std::unique_ptr<TABSDatabaseTableLockManager> lock_manager_;
  bool read_only_fallback_ = false;  // another process held the slots
};

// Holds the table-list byte lock for a scope.
class TABSTablesLockHolder {
 public:
  explicit TABSTablesLockHolder(TABSDiskDatabaseData& database) : database_(database) { database_.LockTables(); }
  ~TABSTablesLockHolder() {
    try {
      database_.UnlockTables();
    } catch (...) {
    }
  }
  TABSTablesLockHolder(const TABSTablesLockHolder&) = delete;
  TABSTablesLockHolder& operator=(const TABSTablesLockHolder&) = delete;

 private:
  TABSDiskDatabaseData& database_;
};

}  // namespace roz
