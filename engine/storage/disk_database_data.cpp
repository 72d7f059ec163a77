// The disk database data: open and close with the sessions, connection
// slots, the table list, and per-session commit and rollback.
#include "engine/storage/disk_database_data.h"

#include "engine/core/cursor.h"
#include "engine/core/exception.h"
#include "engine/core/scope_guard.h"
#include "engine/storage/active_sessions_file.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/disk_table_data.h"
#include "engine/storage/free_space_manager.h"
#include "engine/storage/retry_lock.h"
#include "engine/storage/system_directory.h"
#include "engine/storage/table_lock_manager.h"

namespace roz {

namespace {

// Runs one disk database for the sessions that connect to it. The first connect opens the file and
// builds the helper objects on one page manager; the last disconnect tears them down. Opening goes
// from the page manager to the system directory, whose entries lead to the sessions file and the
// table list. Commit and Rollback add table locking to the base class's page work in multi-user
// mode. Methods nest under the same lock, as when ConnectSession calls OpenDatabase, so that lock
// must be reentrant.
constexpr uint8_t kTableListKind = 1;
// Both kind numbers are keys saved in the file: CreateDatabase writes them and OpenDatabase looks
// them up, so a changed value would miss the entries of existing databases.
constexpr uint8_t kSessionsKind = 2;

}  // namespace

TABSDiskDatabaseData::TABSDiskDatabaseData(TABSLockWaiter* waiter)
    : waiter_(waiter != nullptr ? *waiter : DefaultLockWaiter()) {}

TABSDiskDatabaseData::~TABSDiskDatabaseData() { CloseDatabase(); }

// The unchecked cast relies on CreateDatabase and OpenDatabase, which install nothing but a
// TABSDiskPageManager.
TABSDiskPageManager& TABSDiskDatabaseData::DiskPageManager() const {
  auto* manager = static_cast<TABSDiskPageManager*>(PageManager());
  if (manager == nullptr) throw EABSException(10459, "Error - database file is not opened.");
  return *manager;
}

// Only OpenDatabase builds the lock manager, so this also raises 10459 while CreateDatabase is
// running.
TABSDatabaseTableLockManager& TABSDiskDatabaseData::LockManager() const {
  if (lock_manager_ == nullptr) throw EABSException(10459, "Error - database file is not opened.");
  return *lock_manager_;
}

void TABSDiskDatabaseData::CreateDatabase() {
  LockGuard guard(*this);
  auto manager = std::make_unique<TABSDiskPageManager>(&waiter_);
  TABSDiskPageManager& pages = *manager;
  SetPageManager(std::move(manager));
  // Nothing dismisses this guard, so a finished create closes the file just as a failed one does,
  // and a session must connect to use it.
  ScopeGuard close([this] { CloseDatabase(); });
  pages.CreateDatabase(DatabaseFileName, password_, PageSize, PagesPerExtent);
  system_directory_ = std::make_unique<TABSSystemDirectory>(pages);
  sessions_file_ = std::make_unique<TABSActiveSessionsFile>(pages);
  table_list_ = std::make_unique<TABSTableListFile>(pages);
  system_directory_->Create();
  system_directory_->AddEntry(kSessionsKind, sessions_file_->Create(MaxConnections));
  system_directory_->AddEntry(kTableListKind, table_list_->Create());
  system_directory_->Save();
  pages.Commit(kSystemSession);
}

void TABSDiskDatabaseData::OpenDatabase(TABSBaseSession& session, bool& needs_repair) {
  LockGuard guard(*this);
  auto manager = std::make_unique<TABSDiskPageManager>(&waiter_);
  TABSDiskPageManager& pages = *manager;
  SetPageManager(std::move(manager));
  // Until Dismiss, a throw undoes the partial open. Otherwise the page manager would stay set, and
  // IsOpen and ConnectSession would take the database for open.
  ScopeGuard close([this] { CloseDatabase(); });
  MultiUser = session.MultiUser;
  bool read_only = ReadOnly;
  bool multi_user = MultiUser;
  pages.OpenDatabase(DatabaseFileName, password_, read_only, needs_repair, session.Exclusive, multi_user);
  ReadOnly = read_only;
  MultiUser = multi_user;
  PageSize = pages.PageSize();
  PagesPerExtent = pages.Header().PagesPerExtent;
  system_directory_ = std::make_unique<TABSSystemDirectory>(pages);
  system_directory_->Load();
  sessions_file_ = std::make_unique<TABSActiveSessionsFile>(pages);
  sessions_file_->Open(system_directory_->FindEntry(kSessionsKind));
  MaxConnections = sessions_file_->MaxConnections();
  table_list_ = std::make_unique<TABSTableListFile>(pages);
  table_list_->Open(system_directory_->FindEntry(kTableListKind));
  table_list_->Load();
  lock_manager_ = std::make_unique<TABSDatabaseTableLockManager>(pages, MaxConnections);
  close.Dismiss();
}

// Works from a half-open or closed state, because each step tests or resets its own pointer. The
// helpers were built on the page manager, so they go before it does. Failures are swallowed, since
// the destructor and scope guards call this.
void TABSDiskDatabaseData::CloseDatabase() noexcept {
  LockGuard guard(*this);
  system_directory_.reset();
  table_list_.reset();
  if (sessions_file_ != nullptr && AllSlotsHeld) {
    try {
      sessions_file_->UnlockAllSlots();
    } catch (...) {
    }
  }
  AllSlotsHeld = false;
  sessions_file_.reset();
  lock_manager_.reset();
  if (PageManager() != nullptr) {
    try {
      DiskPageManager().CloseDatabase();
    } catch (...) {
    }
    SetPageManager(nullptr);
  }
  // A reopen starts clean: the fallback was about the other process then.
  if (read_only_fallback_) {
    // Only a read-only state that ConnectSession set itself is undone; one that was asked for
    // stays.
    ReadOnly = false;
    read_only_fallback_ = false;
  }
}

void TABSDiskDatabaseData::ConnectSession(TABSBaseSession& session) {
  LockGuard guard(*this);
  const bool opened_here = PageManager() == nullptr;
  if (opened_here) {
    bool needs_repair = false;
    OpenDatabase(session, needs_repair);
    session.NeedsRepair = needs_repair;
    session.MultiUser = MultiUser;
  }
  // If a later step throws, a database opened just for this session is closed again, while one
  // already serving others stays open.
  ScopeGuard close_again([this, opened_here] {
    if (opened_here && Sessions().empty()) CloseDatabase();
  });
  // The session that opens the database fixes the mode for the rest. It got the settled mode
  // copied back above, so only later sessions can fail here.
  if (session.MultiUser != MultiUser) {
    throw EABSException(20235, "Cannot open database in multi-user and signle-user mode at the same time");
  }
  int32_t slot = 0;
  if (MultiUser) {
    slot = sessions_file_->ConnectSession();
  } else if (!AllSlotsHeld) {
    // Single-user sessions keep slot 0 and take all slots as a set. When that fails the database
    // turns read-only instead of refusing the session.
    AllSlotsHeld = sessions_file_->LockAllSlots();
    if (!AllSlotsHeld && !ReadOnly) {
      ReadOnly = true;
      read_only_fallback_ = true;
    }
  }
  TABSDatabaseData::ConnectSession(session);
  session.SessionID = slot;
  session.ReadOnly = ReadOnly;
  session.MaxConnections = MaxConnections;
  close_again.Dismiss();
}

void TABSDiskDatabaseData::DisconnectSession(TABSBaseSession& session) {
  LockGuard guard(*this);
  const auto& sessions = Sessions();
  if (std::find(sessions.begin(), sessions.end(), &session) == sessions.end()) return;
  const bool last = sessions.size() == 1;
  if (session.InTransaction) {
    // Single-user sessions share id 0, so a rollback while others remain would drop their pages
    // too. With two connected and neither in a transaction, the first to leave skips it and the
    // second does it.
    session.Rollback();
  } else if (MultiUser || last) {
    // A batching cursor's uncommitted pages live under the slot too.
    Rollback(session.SessionID);
  }
  if (MultiUser) {
    sessions_file_->DisconnectSession(session.SessionID);
  } else if (AllSlotsHeld && last) {
    sessions_file_->UnlockAllSlots();
    AllSlotsHeld = false;
  }
  TABSDatabaseData::DisconnectSession(session);
  if (Sessions().empty()) CloseDatabase();
}

void TABSDiskDatabaseData::GetTablesList(std::vector<std::string>& list) {
  LockGuard guard(*this);
  if (table_list_ == nullptr) return;
  table_list_->GetTablesList(list);
}

TABSTableData& TABSDiskDatabaseData::NewTableData(TABSCursor& cursor) {
  LockGuard guard(*this);
  auto table_data = std::make_unique<TABSDiskTableData>(*this);
  table_data->TableName = cursor.TableName;
  return AddTableData(std::move(table_data));
}

int32_t TABSDiskDatabaseData::GetNextObjectID() {
  LockGuard guard(*this);
  return DiskPageManager().GetNextObjectID();
}

// In multi-user mode the modified tables are locked before any page is committed, so 20233 leaves
// the changes uncommitted. Single-user mode and negative session ids skip the locking.
void TABSDiskDatabaseData::Commit(int32_t session_id, TFlushOnCommit flush) {
  LockGuard guard(*this);
  TABSDiskPageManager& pages = DiskPageManager();
  if (MultiUser && session_id >= 0) {
    if (!lock_manager_->LockModifiedTables(session_id)) {
      throw EABSException(20233, "Cannot commit changes. Locks of modified tables failed");
    }
    // Runs at scope exit, so the locks are held through both the commit and the flush, and are
    // released even if one of them throws.
    ScopeGuard release([this, session_id] { lock_manager_->ReleaseTransactionLocks(session_id); });
    TABSDatabaseData::Commit(session_id, flush);
    if (flush == TFlushOnCommit::Yes) pages.File().FlushFileBuffers();
    return;
  }
  TABSDatabaseData::Commit(session_id, flush);
  if (flush == TFlushOnCommit::Yes) pages.File().FlushFileBuffers();
}

void TABSDiskDatabaseData::Rollback(int32_t session_id) {
  LockGuard guard(*this);
  if (MultiUser && lock_manager_ != nullptr && session_id >= 0) lock_manager_->ReleaseTransactionLocks(session_id);
  TABSDatabaseData::Rollback(session_id);
}

void TABSDiskDatabaseData::Flush() {
  if (PageManager() != nullptr) DiskPageManager().File().FlushFileBuffers();
}

bool TABSDiskDatabaseData::IsEncrypted() const { return DiskPageManager().IsEncrypted(); }

void TABSDiskDatabaseData::TruncateFile() {
  LockGuard guard(*this);
  DiskPageManager().TrimFile();
}

bool TABSDiskDatabaseData::GetRepairMode() const { return DiskPageManager().FreeSpaceManager().RepairMode; }
void TABSDiskDatabaseData::SetRepairMode(bool value) { DiskPageManager().FreeSpaceManager().RepairMode = value; }

void TABSDiskDatabaseData::AddTableToList(const TABSTableListEntry& entry) {
  LockGuard guard(*this);
  if (table_list_ == nullptr) throw EABSException(20129, "Pointer is nil");
  table_list_->AddTable(entry.TableID, entry.Name, entry.MetadataStart, entry.MostUpdatedStart,
                        entry.LockFileStart);
  table_list_->Save();
}

TABSTableListEntry TABSDiskDatabaseData::FindTableInList(const std::string& name) {
  LockGuard guard(*this);
  if (table_list_ == nullptr) throw EABSException(20129, "Pointer is nil");
  // Another process may have changed the list since it was read.
  table_list_->Load();
  return table_list_->GetTable(name);
}

void TABSDiskDatabaseData::RemoveTableFromList(const std::string& name) {
  LockGuard guard(*this);
  if (table_list_ == nullptr) throw EABSException(20130, "Pointer is nil");
  table_list_->DeleteTable(name);
  table_list_->Save();
}

void TABSDiskDatabaseData::RenameTableInList(const std::string& old_name, const std::string& new_name) {
  LockGuard guard(*this);
  if (table_list_ == nullptr) throw EABSException(20131, "Pointer is nil");
  // Rereading first keeps the save below from writing a stale list over another process's changes.
  table_list_->Load();
  table_list_->RenameTable(old_name, new_name);
  table_list_->Save();
}

// Unlike FindTableInList this does not reread the list, and the reference dies with the table list
// in CloseDatabase.
const std::vector<TABSTableListEntry>& TABSDiskDatabaseData::TableListEntries() const {
  if (table_list_ == nullptr) throw EABSException(20129, "Pointer is nil");
  return table_list_->Entries();
}

// Tries up to kLockTries times, paced by waiter_, before raising 20210. TABSTablesLockHolder pairs
// it with UnlockTables.
void TABSDiskDatabaseData::LockTables() {
  TABSDiskPageManager& pages = DiskPageManager();
  if (!RetryLock(kLockTries, kLockDelayMs, [&pages] { return pages.LockTables(); }, waiter_)) {
    throw EABSException(20210, "Database tables are locked");
  }
}

void TABSDiskDatabaseData::UnlockTables() {
  if (!DiskPageManager().UnlockTables()) throw EABSException(20211, "Cannot unlock database tables");
}

}  // namespace roz
