// The disk database data: open and close with the sessions, connection
// slots, the table list, and per-session commit and rollback.
#include "engine/storage/disk/disk_database_data.h"

#include <sys/stat.h>

#include <algorithm>

#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/first_error.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/storage/locks/active_sessions_file.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_table_data.h"
#include "engine/storage/file/free_space_manager.h"
#include "engine/storage/file/retry_lock.h"
#include "engine/storage/file/system_directory.h"
#include "engine/storage/locks/table_lock_manager.h"

namespace roz {

namespace {

// Keeps one disk file open for its sessions: the first connection builds the page manager and then
// the objects that work on its pages, and the last disconnection takes them down again. A scope
// guard around opening and connecting calls CloseDatabase on failure, so that routine has to cope
// with a half-built state. Commit and rollback add the table locks of multi-user mode to the page
// work of the base class. Locked methods call one another, as ConnectSession does OpenDatabase, so
// LockGuard must let the same thread in again.
constexpr int32_t kNotOpenCode = 10459;
constexpr int32_t kNoTableListCode = 20129;
constexpr int32_t kNoTableListToRemoveCode = 20130;
constexpr int32_t kNoTableListToRenameCode = 20131;
constexpr int32_t kTablesLockedCode = 20210;
constexpr int32_t kTablesUnlockFailedCode = 20211;
constexpr int32_t kCommitLocksFailedCode = 20233;
constexpr int32_t kMixedModeCode = 20235;

// Keys of the system directory, written into each new file and looked up on opening: with other
// values the lists of existing files would not be found.
constexpr uint8_t kTableListKind = 1;
constexpr uint8_t kSessionsKind = 2;

}  // namespace

TABSDiskDatabaseData::TABSDiskDatabaseData(const TABSDiskDatabaseSettings& settings)
    : waiter_(settings.Waiter != nullptr ? *settings.Waiter : DefaultLockWaiter()),
      password_(settings.Password),
      session_name_(settings.SessionName) {
  DatabaseFileName = settings.FileName;
  ReadOnly = settings.ReadOnly;
  MultiUser = !settings.SessionName.empty();
  if (settings.MaxConnections > 0) max_connections_ = settings.MaxConnections;
  // Out-of-range sizes reach the page manager, which refuses them clearly.
  if (settings.PageSize > 0) page_size_ = static_cast<uint16_t>(std::min(settings.PageSize, 0xFFFF));
  // Capped before the narrowing cast, which would turn 65544 into an ordinary-looking 8; now it
  // arrives as 65535. Zero or less keeps the default.
  if (settings.PagesPerExtent > 0) pages_per_extent_ = static_cast<uint16_t>(std::min(settings.PagesPerExtent, 0xFFFF));
}

TABSDiskDatabaseData::~TABSDiskDatabaseData() { CloseDatabase(); }

TABSDiskPageManager& TABSDiskDatabaseData::DiskPageManager() const {
  // The cast holds because CreateDatabase and OpenDatabase both install a TABSDiskPageManager, and
  // closing sets null.
  auto* manager = static_cast<TABSDiskPageManager*>(PageManager());
  if (manager == nullptr) throw EABSException(kNotOpenCode, "Error - database file is not opened.");
  return *manager;
}

TABSDatabaseTableLockManager& TABSDiskDatabaseData::LockManager() const {
  if (lock_manager_ == nullptr) throw EABSException(kNotOpenCode, "Error - database file is not opened.");
  return *lock_manager_;
}

void TABSDiskDatabaseData::CreateDatabase() {
  LockGuard guard(*this);
  auto manager = std::make_unique<TABSDiskPageManager>(&waiter_);
  TABSDiskPageManager& pages = *manager;
  SetPageManager(std::move(manager));
  // Not dismissed: the new file is closed on success too, and the first connection opens it again.
  ScopeGuard close([this] { CloseDatabase(); });
  pages.CreateDatabase(DatabaseFileName, password_, page_size_, pages_per_extent_);
  system_directory_ = std::make_unique<TABSSystemDirectory>(pages);
  sessions_file_ = std::make_unique<TABSActiveSessionsFile>(pages);
  table_list_ = std::make_unique<TABSTableListFile>(pages);
  system_directory_->Create();
  // What each Create returns is what FindEntry later hands to Open, so an entry is added after its
  // structure exists, and the directory is saved once both are in.
  system_directory_->AddEntry(kSessionsKind, sessions_file_->Create(max_connections_));
  system_directory_->AddEntry(kTableListKind, table_list_->Create());
  system_directory_->Save();
  pages.Commit(kSystemSession);
}

void TABSDiskDatabaseData::OpenDatabase(TABSBaseSession& session, bool& needs_repair) {
  LockGuard guard(*this);
  auto manager = std::make_unique<TABSDiskPageManager>(&waiter_);
  TABSDiskPageManager& pages = *manager;
  SetPageManager(std::move(manager));
  ScopeGuard close([this] { CloseDatabase(); });
  MultiUser = session.MultiUser;
  bool read_only = ReadOnly;
  bool multi_user = MultiUser;
  pages.OpenDatabase(DatabaseFileName, password_, read_only, needs_repair, session.Exclusive, multi_user);
  // The file says which cipher it uses, whatever the opener asked for.
  if (pages.IsEncrypted()) password_.Algorithm = pages.CipherId();
  ReadOnly = read_only;
  MultiUser = multi_user;
  page_size_ = pages.PageSize();
  pages_per_extent_ = pages.Header().PagesPerExtent;
  system_directory_ = std::make_unique<TABSSystemDirectory>(pages);
  system_directory_->Load();
  sessions_file_ = std::make_unique<TABSActiveSessionsFile>(pages);
  sessions_file_->Open(system_directory_->FindEntry(kSessionsKind));
  // The slot count comes from the file, not the settings, and sizes the lock manager below, so the
  // sessions file has to be opened first.
  max_connections_ = sessions_file_->MaxConnections();
  table_list_ = std::make_unique<TABSTableListFile>(pages);
  table_list_->Open(system_directory_->FindEntry(kTableListKind));
  table_list_->Load();
  lock_manager_ = std::make_unique<TABSDatabaseTableLockManager>(pages, max_connections_);
  close.Dismiss();
}

void TABSDiskDatabaseData::CloseDatabase() noexcept {
  LockGuard guard(*this);
  // Objects built on the page manager go before it does, and the slots are unlocked while the file
  // is still open. Null members are expected, since a failed open may have built only some of
  // them.
  system_directory_.reset();
  table_list_.reset();
  if (sessions_file_ != nullptr && AllSlotsHeld) {
    BestEffort("closing cannot fail; the slot locks go with the file", [this] { sessions_file_->UnlockAllSlots(); });
  }
  AllSlotsHeld = false;
  sessions_file_.reset();
  lock_manager_.reset();
  if (PageManager() != nullptr) {
    BestEffort("closing cannot fail; dropping the page manager closes the file anyway",
               [this] { DiskPageManager().CloseDatabase(); });
    SetPageManager(nullptr);
  }
  // A reopen starts clean: the fallback was about the other process then.
  if (read_only_fallback_) {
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
    // The opener takes on the mode the file was opened in, so the check below can refuse only
    // sessions that join later.
    session.MultiUser = MultiUser;
  }
  // Closes only what this call opened and no session uses: a refused second session leaves the
  // first one's file open.
  ScopeGuard close_again([this, opened_here] {
    if (opened_here && Sessions().empty()) CloseDatabase();
  });
  if (session.MultiUser != MultiUser) {
    throw EABSException(kMixedModeCode, "Cannot open database in multi-user and signle-user mode at the same time");
  }
  int32_t slot = 0;
  if (MultiUser) {
    slot = sessions_file_->ConnectSession();
  } else if (!AllSlotsHeld) {
    AllSlotsHeld = sessions_file_->LockAllSlots();
    // The fallback is recorded only when ReadOnly was false, so that closing does not lift a
    // read-only setting.
    if (!AllSlotsHeld && !ReadOnly) {
      ReadOnly = true;
      read_only_fallback_ = true;
    }
    // Another process holds the slots: this one must not write either.
    if (!AllSlotsHeld) DiskPageManager().RefuseWrites();
  }
  TABSDatabaseData::ConnectSession(session);
  session.SessionID = slot;
  session.ReadOnly = ReadOnly;
  session.MaxConnections = max_connections_;
  close_again.Dismiss();
}

void TABSDiskDatabaseData::DisconnectSession(TABSBaseSession& session) {
  LockGuard guard(*this);
  const auto& sessions = Sessions();
  if (std::find(sessions.begin(), sessions.end(), &session) == sessions.end()) return;
  const bool last = sessions.size() == 1;
  // Every step runs and the session leaves whatever fails: a rollback
  // refused after a commit that could not be undone must not keep the file
  // open for the rest of the process. The first failure follows.
  FirstError errors;
  errors.Run([&] {
    // Single-user sessions share ID 0, so a direct rollback waits for the last one: of two, the
    // first to leave outside a transaction must not discard pages the other has yet to commit.
    if (session.InTransaction) {
      session.Rollback();
    } else if (MultiUser || last) {
      // A batching cursor's uncommitted pages live under the slot too.
      Rollback(session.SessionID);
    }
  });
  errors.Run([&] {
    if (MultiUser) {
      sessions_file_->DisconnectSession(session.SessionID);
    } else if (AllSlotsHeld && last) {
      // Cleared first, so that CloseDatabase does not unlock a second time if the next call
      // throws.
      AllSlotsHeld = false;
      sessions_file_->UnlockAllSlots();
    }
  });
  TABSDatabaseData::DisconnectSession(session);
  if (Sessions().empty()) CloseDatabase();
  errors.Raise();
}

void TABSDiskDatabaseData::GetTablesList(std::vector<std::string>& list) {
  LockGuard guard(*this);
  // A closed database leaves the list as it came, where the other table-list methods throw.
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

void TABSDiskDatabaseData::WriteUnwrittenStates(int32_t session_id) {
  LockGuard guard(*this);
  for (const auto& table_data : TableDataList()) {
    // The cast relies on NewTableData being what fills this list; a table data of another type in
    // it would be undefined behaviour.
    static_cast<TABSDiskTableData&>(*table_data).WriteUnwrittenState(session_id);
  }
}

void TABSDiskDatabaseData::DropUnwrittenStates(int32_t session_id) {
  LockGuard guard(*this);
  for (const auto& table_data : TableDataList()) {
    static_cast<TABSDiskTableData&>(*table_data).DropUnwrittenState(session_id);
  }
}

void TABSDiskDatabaseData::Commit(int32_t session_id, TFlushOnCommit flush) {
  LockGuard guard(*this);
  TABSDiskPageManager& pages = DiskPageManager();
  // Comes before the table locks and the base commit, so that the pages these writes touch belong
  // to the same commit.
  WriteUnwrittenStates(session_id);
  if (MultiUser && session_id >= 0) {
    // Failure here throws before the base commit runs, so the session's changes are still
    // uncommitted. Single-user mode and negative session IDs take no table locks.
    if (!lock_manager_->LockModifiedTables(session_id)) {
      throw EABSException(kCommitLocksFailedCode, "Cannot commit changes. Locks of modified tables failed");
    }
    // Runs when this block is left, after the flush or on an exception, so the locks last until
    // the commit has ended either way.
    ScopeGuard release([this, session_id] { lock_manager_->ReleaseTransactionLocks(session_id); });
    TABSDatabaseData::Commit(session_id, flush);
    if (NeedsFlush(pages, flush)) pages.File().FlushFileBuffers();
    return;
  }
  TABSDatabaseData::Commit(session_id, flush);
  if (NeedsFlush(pages, flush)) pages.File().FlushFileBuffers();
}

bool TABSDiskDatabaseData::NeedsFlush(TABSDiskPageManager& pages, TFlushOnCommit flush) {
  // With commit syncs off, not even an explicit Yes flushes; a commit already durable is not
  // flushed twice.
  return flush == TFlushOnCommit::Yes && pages.CommitSyncs() && !pages.LastCommitDurable();
}

void TABSDiskDatabaseData::Rollback(int32_t session_id) {
  LockGuard guard(*this);
  // Tests the pointer itself instead of calling LockManager, which would throw before the pages
  // are rolled back when there is none.
  if (MultiUser && lock_manager_ != nullptr && session_id >= 0) lock_manager_->ReleaseTransactionLocks(session_id);
  TABSDatabaseData::Rollback(session_id);
}

void TABSDiskDatabaseData::Flush() {
  if (PageManager() != nullptr) DiskPageManager().File().FlushFileBuffers();
}

// Throws 10459 while the file is closed, unlike FileVersion and GetRepairMode, which answer 0 and
// false.
bool TABSDiskDatabaseData::IsEncrypted() const { return DiskPageManager().IsEncrypted(); }

void TABSDiskDatabaseData::SetCommitSyncs(bool on) {
  LockGuard guard(*this);
  DiskPageManager().SetCommitSyncs(on);
}

void TABSDiskDatabaseData::TruncateFile() {
  LockGuard guard(*this);
  DiskPageManager().TrimFile();
}

bool TABSDiskDatabaseData::GetRepairMode() const {
  return IsOpen() && DiskPageManager().FreeSpaceManager().RepairMode;
}

void TABSDiskDatabaseData::SetRepairMode(bool repair_mode) {
  // The flag lives under the page manager, which each open builds anew: it can be set only while
  // the file is open and does not outlast a close.
  DiskPageManager().FreeSpaceManager().RepairMode = repair_mode;
}

double TABSDiskDatabaseData::FileVersion() const { return IsOpen() ? DiskPageManager().Header().Version : 0; }

bool TABSDiskDatabaseData::OpenedFileIdentity(TABSFileIdentity& identity) const {
  if (!IsOpen() || !DiskPageManager().File().Opened()) return false;
  // Asks the open descriptor and not the path, so the answer holds for the file in use even if its
  // name now leads to another one. When the result is false, identity is untouched.
  struct stat info {};
  if (::fstat(DiskPageManager().File().Descriptor(), &info) != 0) return false;
  identity.Device = static_cast<uint64_t>(info.st_dev);
  identity.Inode = static_cast<uint64_t>(info.st_ino);
  return true;
}

void TABSDiskDatabaseData::AddTableToList(const TABSTableListEntry& entry) {
  LockGuard guard(*this);
  if (table_list_ == nullptr) throw EABSException(kNoTableListCode, "Pointer is nil");
  table_list_->AddTable(entry.TableID, entry.Name, entry.MetadataStart, entry.MostUpdatedStart,
                        entry.LockFileStart);
  table_list_->Save();
}

TABSTableListEntry TABSDiskDatabaseData::FindTableInList(const std::string& name) {
  LockGuard guard(*this);
  if (table_list_ == nullptr) throw EABSException(kNoTableListCode, "Pointer is nil");
  // Another process may have changed the list since it was read.
  table_list_->Load();
  // Returned by value, so the entry outlives the next Load.
  return table_list_->GetTable(name);
}

void TABSDiskDatabaseData::RemoveTableFromList(const std::string& name) {
  LockGuard guard(*this);
  if (table_list_ == nullptr) throw EABSException(kNoTableListToRemoveCode, "Pointer is nil");
  table_list_->DeleteTable(name);
  table_list_->Save();
}

void TABSDiskDatabaseData::RenameTableInList(const std::string& old_name, const std::string& new_name) {
  LockGuard guard(*this);
  if (table_list_ == nullptr) throw EABSException(kNoTableListToRenameCode, "Pointer is nil");
  table_list_->Load();
  table_list_->RenameTable(old_name, new_name);
  table_list_->Save();
}

const std::vector<TABSTableListEntry>& TABSDiskDatabaseData::TableListEntries() const {
  if (table_list_ == nullptr) throw EABSException(kNoTableListCode, "Pointer is nil");
  // A reference into the list held here: CloseDatabase destroys it, and a later Load or edit can
  // change it under the caller.
  return table_list_->Entries();
}

void TABSDiskDatabaseData::LockTables() {
  TABSDiskPageManager& pages = DiskPageManager();
  // The waiter paces the tries, up to kLockTries of them; the error below means that none got the
  // lock.
  if (!RetryLock(kLockTries, kLockDelayMs, [&pages] { return pages.LockTables(); }, waiter_)) {
    throw EABSException(kTablesLockedCode, "Database tables are locked");
  }
}

void TABSDiskDatabaseData::UnlockTables() {
  if (!DiskPageManager().UnlockTables()) throw EABSException(kTablesUnlockFailedCode, "Cannot unlock database tables");
}

}  // namespace roz
