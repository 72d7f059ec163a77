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

#include "engine/core/crypto/buffer_coder.h"
#include "engine/core/errors/best_effort.h"
#include "engine/storage/table/database_data.h"
#include "engine/storage/disk/disk_engine_interfaces.h"
#include "engine/storage/file/table_list_file.h"

namespace roz {

class TABSActiveSessionsFile;
class TABSDatabaseTableLockManager;
class TABSDiskPageManager;
class TABSLockWaiter;
class TABSSystemDirectory;

class TABSDiskDatabaseData : public TABSDatabaseData, public IDiskDatabaseData {
 public:
  // The settings' waiter (borrowed) paces every lock retry; nil takes the
  // real clock. Page size, extent and slots count only for a new file.
  explicit TABSDiskDatabaseData(const TABSDiskDatabaseSettings& settings = {});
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
  // The state record operations of the session kept in memory, in each
  // table: to the pages before a commit, forgotten by a rollback.
  void WriteUnwrittenStates(int32_t session_id);
  void DropUnwrittenStates(int32_t session_id);
  void Flush() override;

  void OpenDatabase(TABSBaseSession& session, bool& needs_repair);
  void CloseDatabase() noexcept;
  const TABSPassword& Password() const override { return password_; }
  void SetPassword(const TABSPassword& password) { password_ = password; }
  bool IsEncrypted() const override;
  int32_t PageSize() const override { return page_size_; }
  int32_t PagesPerExtent() const override { return pages_per_extent_; }
  int32_t MaxConnections() const override { return max_connections_; }
  const std::string& SessionName() const override { return session_name_; }
  void TruncateFile() override;
  void SetCommitSyncs(bool on) override;
  // False while the file is not open.
  bool GetRepairMode() const override;
  void SetRepairMode(bool repair_mode) override;
  // 0 while the file is not open.
  double FileVersion() const override;
  bool OpenedFileIdentity(TABSFileIdentity& identity) const override;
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

  bool AllSlotsHeld = false;

 private:
  TABSLockWaiter& waiter_;
  TABSPassword password_;
  std::string session_name_;
  int32_t max_connections_ = 500;
  uint16_t page_size_ = 4096;
  uint16_t pages_per_extent_ = 8;
  std::unique_ptr<TABSSystemDirectory> system_directory_;
  std::unique_ptr<TABSActiveSessionsFile> sessions_file_;
  std::unique_ptr<TABSTableListFile> table_list_;
  std::unique_ptr<TABSDatabaseTableLockManager> lock_manager_;
  bool read_only_fallback_ = false;  // another process held the slots

  // A commit's own syncs made it durable unless they are off or it wrote
  // after its commit point.
  static bool NeedsFlush(TABSDiskPageManager& pages, TFlushOnCommit flush);
};

// Holds the table-list byte lock for a scope.
class TABSTablesLockHolder {
 public:
  explicit TABSTablesLockHolder(TABSDiskDatabaseData& database) : database_(database) { database_.LockTables(); }
  ~TABSTablesLockHolder() {
    BestEffort("a destructor never throws; the byte goes with the file at the latest",
               [this] { database_.UnlockTables(); });
  }
  TABSTablesLockHolder(const TABSTablesLockHolder&) = delete;
  TABSTablesLockHolder& operator=(const TABSTablesLockHolder&) = delete;

 private:
  TABSDiskDatabaseData& database_;
};

}  // namespace roz
