// The database component: open with the password loop and the repair
// decision, close in dataset order, files, tables and transactions.
#include "engine/datasets/database/database.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/exception.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/datasets/local/local_session.h"
#include "engine/datasets/prompts/engine_prompts.h"
#include "engine/datasets/session/attached_dataset.h"
#include "engine/datasets/session/component_name.h"
#include "engine/datasets/session/session.h"
#include "engine/datasets/session/session_host.h"
#include "engine/datasets/session/session_list.h"
#include "engine/storage/disk/disk_engine_interfaces.h"
#include "engine/storage/file/journal.h"
#include "platform/db/database_error.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

// Ties one database to a session and to the datasets that use it, and runs its whole life from
// opening to closing. Open settles the session, then either borrows a live connection or connects
// a new handle, asking for passwords as needed and deciding on repair. Component settings flow
// into a handle through CreateHandle and, after an open of its own, are read back from the
// connection. Close tells the session, closes the datasets and only then lets the connection go,
// so datasets still have it while they shut down. borrowed_ marks a connection obtained from the
// session.
constexpr int32_t kWrongPasswordCode = 30445;
constexpr int32_t kOtherPasswordCode = 20298;
constexpr int32_t kCannotConvertCode = 20238;
constexpr double kCurrentFormatVersion = 5.16;

constexpr const char* kRepairQuestion =
    "Database file was not correctly closed last time. Do you want to repair it?";
constexpr const char* kOldFormatText =
    "Database file you are opening is of old format. It will be converted to the current Dodareda Divavavu format "
    "now. It is recommended to make a backup of the database before continuing.";

bool Contains(const std::vector<IAttachedDataSet*>& list, const IAttachedDataSet* dataset) {
  return std::find(list.begin(), list.end(), dataset) != list.end();
}

}  // namespace

TABSDatabase::TABSDatabase(platform::ComponentOwner* owner)
    : TABSDatabase(SessionHost().DefaultSession(), owner) {}

TABSDatabase::TABSDatabase(TABSSession& session, platform::ComponentOwner* owner) {
  JoinSession(session);
  // Listed by the owner only once whole, since neighbours look at it.
  if (owner != nullptr) {
    // A throwing constructor never reaches the destructor, so the session must drop this object
    // here or it would go on listing a dead one.
    try {
      owner->Insert(*this);
    } catch (...) {
      session.RemoveDatabase(*this);
      throw;
    }
  }
}

TABSDatabase::TABSDatabase(TABSSession& session, TemporaryTag) {
  // Set before joining, so the session sees a temporary database from the moment it is listed.
  temporary_ = true;
  JoinSession(session);
}

std::unique_ptr<TABSDatabase> TABSDatabase::MakeTemporary(TABSSession& session, std::string_view database_name,
                                                          bool keep_connection) {
  auto made = std::unique_ptr<TABSDatabase>(new TABSDatabase(session, TemporaryTag{}));
  // Can throw on a duplicate name; the unique_ptr then destroys the object, and the destructor
  // takes it off the session's list.
  made->SetDatabaseName(database_name);
  made->SetKeepConnection(keep_connection);
  // Keeps the password dialog and the repair decision from running; an OnPassword handler would
  // still be called.
  made->SetSilentMode(true);
  return made;
}

void TABSDatabase::JoinSession(TABSSession& session) {
  // A session the runtime let go of cannot take databases.
  CheckSessionTakesDatabases(session);
  session_ = &session;
  // Kept as text because SetSession later looks the session up by name.
  session_name_ = session.SessionName();
  session.AddDatabase(*this);
}

TABSDatabase::~TABSDatabase() {
  // From here on SetSessionName no longer looks for a session to join.
  destroying_ = true;
  if (Owner() != nullptr) Owner()->Remove(*this);
  BestEffort("a destructor never throws", [this] { Close(); });
  // Close may have stopped at an error before it let the connection go, so it is dropped here in
  // any case.
  connection_.reset();
  // Whatever stayed attached must not reach this component again.
  const std::vector<IAttachedDataSet*> left = std::move(datasets_);
  datasets_.clear();
  // Walks the moved-out list, so a DetachDataSet call made on the way cannot disturb the loop.
  for (IAttachedDataSet* dataset : left) dataset->ForgetDatabase();
  if (session_ != nullptr) {
    TABSSession* session = session_;
    BestEffort("a destructor never throws", [this, session] { session->RemoveDatabase(*this); });
  }
}

std::string TABSDatabase::CurrentVersion() { return "5.16 "; }

void TABSDatabase::SetConnected(bool connected) {
  if (connected == Connected()) return;
  if (connected) {
    Open();
  } else {
    Close();
  }
}

void TABSDatabase::CheckNameGiven() const {
  // A temporary database may go unnamed.
  if (database_name_.empty() && !temporary_) throw platform::DatabaseError(this, "Database name missing");
}

void TABSDatabase::CheckClosed() const {
  if (Connected()) throw platform::DatabaseError(this, "Cannot perform this operation on an open database");
}

void TABSDatabase::CheckOpen() const {
  if (!Connected()) throw platform::DatabaseError(this, "Cannot perform this operation on a closed database");
}

void TABSDatabase::Open() {
  if (Connected()) return;
  CheckNameGiven();
  // May move this component to another session, so session_ is read only after it.
  SetSession(true);
  TABSSession& session = *session_;
  if (handle_shared_) {
    if (std::shared_ptr<TABSLocalSession> shared = session.FindDatabaseHandle(database_name_, this)) {
      // A borrowed connection skips the file check, the password loop and the repair decision, and
      // the component's settings stay as they were.
      connection_ = std::move(shared);
      borrowed_ = true;
      return;
    }
  }
  // Held across the whole open, prompts included, so that no other
  // component opens, shares or creates this database meanwhile.
  TABSSessionLockGuard guard(session);
  if (!temporary_) {
    std::error_code error;
    // With an error code the query does not throw: it returns false on failure, so a path that
    // cannot be examined is also reported as missing.
    if (!std::filesystem::exists(database_file_name_, error)) {
      throw platform::DatabaseError(this, "Database file '" + database_file_name_ + "' does not exist");
    }
  }
  ConnectWithPasswordLoop();
  try {
    DecideRepair();
  } catch (...) {
    // Without this the component would stay connected after a failed Open. ReleaseConnection is
    // enough, as the session has not yet been told of an opening.
    BestEffort("the repair's error matters more", [this] { ReleaseConnection(); });
    throw;
  }
  if (!commit_syncs_) ApplyCommitSyncs();
  // The connection's values replace whatever was set on the component, and the next CreateHandle
  // passes them on.
  read_only_ = connection_->ReadOnly;
  encryption_algorithm_ = connection_->PasswordRecord().Algorithm;
  page_size_ = connection_->PageSize;
  pages_per_extent_ = connection_->PagesPerExtent;
  max_connections_ = connection_->MaxConnections;
  // Comes last, so whoever is told finds the connection and the settings already in place.
  TellSession(session, TABSSessionEvent::DatabaseOpened);
}

// Builds an unconnected handle from the present settings. Names and password are converted from
// UTF-8 to the engine's text, while the file name goes in unchanged.
std::shared_ptr<TABSLocalSession> TABSDatabase::CreateHandle() const {
  auto handle = std::make_shared<TABSLocalSession>();
  handle->DatabaseName = platform::Utf8ToEngine(database_name_);
  handle->DatabaseFileName = database_file_name_;
  handle->PasswordRecord().Password = platform::Utf8ToEngine(password_);
  handle->PasswordRecord().Algorithm = encryption_algorithm_;
  handle->PageSize = page_size_;
  handle->PagesPerExtent = pages_per_extent_;
  handle->MaxConnections = max_connections_;
  handle->ReadOnly = read_only_;
  handle->Exclusive = exclusive_;
  handle->MultiUser = multi_user_;
  if (multi_user_) handle->SessionName = platform::Utf8ToEngine(session_name_);
  return handle;
}

void TABSDatabase::ConnectWithPasswordLoop() {
  // Each round builds a new handle, since CreateHandle is what picks up a password just entered:
  // two wrong passwords and a right one take three handles.
  for (;;) {
    std::shared_ptr<TABSLocalSession> handle = CreateHandle();
    // Only the connect that opens the file tells whether it needs repair.
    handle->NeedsRepair = false;
    try {
      handle->SetConnected(true);
      // Stored only once connected, so a failed attempt leaves connection_ untouched.
      connection_ = std::move(handle);
      borrowed_ = false;
      return;
    } catch (const EABSException& error) {
      // A wrong password for the file, or another one than the file was
      // opened with in this process: ask again.
      if (error.NativeError() != kWrongPasswordCode && error.NativeError() != kOtherPasswordCode) throw;
      // Let go before the prompt, so the failed handle is not held while the user thinks.
      handle.reset();
      if (!PasswordPrompt()) throw;
    }
  }
}

void TABSDatabase::DecideRepair() {
  // In silent mode a file that needs repair stays open as it is, with no question and no
  // OnNeedRepair call.
  if (!connection_->NeedsRepair || silent_mode_) return;
  IDiskDatabaseData* disk = AsDiskDatabase(connection_->DatabaseData());
  // With no disk data behind the connection there is no file version to ask, so the current one is
  // used.
  const double version = disk != nullptr ? disk->FileVersion() : kCurrentFormatVersion;
  bool do_repair = false;
  if (version >= kConvertBelowVersion) {
    // A handler replaces the question, and since do_repair starts false, one that leaves it alone
    // declines the repair.
    if (OnNeedRepair) {
      OnNeedRepair(*this, do_repair);
    } else if (!in_repair_) {
      do_repair = SessionHost().Prompts().Confirm(kRepairQuestion);
    }
  } else if (!in_repair_) {
    // An old format leaves no choice: the user is informed and the conversion goes ahead.
    // in_repair_ keeps an open made during a repair from starting another.
    SessionHost().Prompts().Inform(kOldFormatText);
    do_repair = true;
  }
  if (do_repair) RunRepair();
}

void TABSDatabase::RunRepair() {
  // The copy keeps the file's settings, not the component's.
  open_file_settings_ = FileSettings{connection_->PasswordRecord().Algorithm, connection_->PageSize,
                                     connection_->PagesPerExtent, connection_->MaxConnections};
  // Clears the settings on every way out, so a failed repair does not leave them to a later one.
  ScopeGuard forget([this] { open_file_settings_.reset(); });
  // Must follow the reading of the settings above, since connection_ is empty afterwards. The
  // repair starts with this component's hold on the file given up.
  ReleaseConnection();
  {
    // The old value is restored rather than false, so a nested run does not clear the flag for the
    // outer one.
    const bool was_in_repair = in_repair_;
    in_repair_ = true;
    ScopeGuard restore([this, was_in_repair] { in_repair_ = was_in_repair; });
    std::string messages;
    try {
      RepairDatabase(messages);
    } catch (const EABSException& error) {
      // Callers see kCannotConvertCode whatever went wrong; the first error survives only as its
      // message and its OS error.
      throw EABSException(kCannotConvertCode,
                          "Database cannot be converted to the new format. Please report this issue: %s",
                          {error.Message()})
          .WithOSError(error.OSError());
    } catch (const std::exception& error) {
      throw EABSException(kCannotConvertCode,
                          "Database cannot be converted to the new format. Please report this issue: %s",
                          {platform::Utf8ToEngine(error.what())});
    }
    if (!messages.empty()) SessionHost().Prompts().Warn(messages);
  }
  // The password is known by now: no prompt.
  std::shared_ptr<TABSLocalSession> handle = CreateHandle();
  // Cleared before connecting, and DecideRepair is not run again, so one open repairs at most
  // once.
  handle->NeedsRepair = false;
  handle->SetConnected(true);
  connection_ = std::move(handle);
  borrowed_ = false;
}

void TABSDatabase::ReleaseConnection() {
  // Moved out first, so the component no longer holds the connection even if disconnecting throws.
  // With two holders the first release sees a count of 2 and only drops its reference; the second
  // sees 1 and disconnects. An empty connection is accepted, as after a failed repair.
  std::shared_ptr<TABSLocalSession> held = std::move(connection_);
  connection_.reset();
  borrowed_ = false;
  // The last holder disconnects, so that its errors reach the caller; a
  // borrower keeps the connection alive for itself.
  if (held != nullptr && held.use_count() == 1) held->SetConnected(false);
}

void TABSDatabase::SetCommitSyncs(bool on) {
  commit_syncs_ = on;
  // A borrowed connection keeps the setting it has; the component only remembers its own.
  if (Connected() && !borrowed_) ApplyCommitSyncs();
}

void TABSDatabase::ApplyCommitSyncs() {
  if (IDiskDatabaseData* disk = AsDiskDatabase(connection_->DatabaseData())) disk->SetCommitSyncs(commit_syncs_);
}

void TABSDatabase::Close() {
  if (!Connected()) return;
  closing_ = true;
  // Resets the flag even when a dataset throws. In that case the connection is not released and
  // use_count_ keeps its value.
  ScopeGuard not_closing([this] { closing_ = false; });
  if (session_ != nullptr) TellSession(*session_, TABSSessionEvent::DatabaseClosing);
  CloseDatasets();
  ReleaseConnection();
  use_count_ = 0;
}

// Keeps a plain pointer without owning it, so a dataset must detach before it dies. Attaching
// twice lists it once.
void TABSDatabase::AttachDataSet(IAttachedDataSet& dataset) {
  if (!Contains(datasets_, &dataset)) datasets_.push_back(&dataset);
}

void TABSDatabase::DetachDataSet(IAttachedDataSet& dataset) { std::erase(datasets_, &dataset); }

void TABSDatabase::CloseDatasets() {
  // Each dataset is asked once: one that keeps itself attached must not
  // hold the close up.
  std::vector<IAttachedDataSet*> asked;
  // A copy, because closing a dataset may detach it and change datasets_ under the loop.
  const std::vector<IAttachedDataSet*> before = datasets_;
  for (IAttachedDataSet* dataset : before) {
    // Closing one dataset can detach another, so a pointer from the copy is used only while it is
    // still listed. Queries go first; tables wait for the second pass.
    if (!Contains(datasets_, dataset) || !dataset->IsQuery()) continue;
    asked.push_back(dataset);
    dataset->CloseForDatabaseClose();
  }
  const std::vector<IAttachedDataSet*> rest = datasets_;
  // The others close in reverse order of attaching: with table A, query Q and table B attached in
  // that order, the closes run Q, B, A.
  for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
    if (!Contains(datasets_, *it) || Contains(asked, *it)) continue;
    asked.push_back(*it);
    (*it)->CloseForDatabaseClose();
  }
}

void TABSDatabase::SetDatabaseFileName(std::string_view file_name) {
  if (file_name == database_file_name_) return;
  // The open connection belongs to the old file, so it is closed before the name changes.
  Close();
  database_file_name_ = std::string(file_name);
}

void TABSDatabase::SetDatabaseName(std::string_view name) {
  if (name == database_name_) return;
  // Unlike a change of file name, a new database name does not close the database but is refused
  // while it is open.
  CheckClosed();
  if (session_ != nullptr) CheckDuplicateName(name, *session_);
  database_name_ = std::string(name);
}

void TABSDatabase::SetSessionName(std::string_view name) {
  CheckClosed();
  if (name == session_name_) return;
  session_name_ = std::string(name);
  // Does not activate, so a name with no session yet is accepted: the component stays where it is
  // and Open looks the name up again.
  if (!destroying_) SetSession(false);
}

void TABSDatabase::SetKeepConnection(bool keep_connection) {
  // Worked out before the field is overwritten: only a switch from keeping to not keeping, with no
  // users left, closes the database.
  const bool closes = !keep_connection && keep_connection_ && use_count_ == 0;
  keep_connection_ = keep_connection;
  if (closes) Close();
}

void TABSDatabase::SetSession(bool activate) {
  TABSSessionList& sessions = SessionHost().Sessions();
  TABSSession* found = activate ? &sessions.GetSession(session_name_) : sessions.FindSession(session_name_);
  if (found == nullptr) return;
  // A temporary database stays in the session it was made for, whatever the name lookup finds.
  if (found != session_ && !temporary_) {
    // Checked before leaving the old session, so a clash throws with the membership unchanged.
    CheckDuplicateName(database_name_, *found);
    if (session_ != nullptr) session_->RemoveDatabase(*this);
    session_ = found;
    found->AddDatabase(*this);
  }
  if (activate) found->SetActive(true);
}

void TABSDatabase::CheckDuplicateName(std::string_view name, TABSSession& session) {
  if (name.empty()) return;
  platform::ReentrantLockGuard guard(SessionHost().SessionLock());
  std::vector<TABSSessionDatabase*> listed;
  // Collected up front, because FreeTemporary below may change the session's list during the walk.
  for (int32_t i = 0; i < session.DatabaseCount(); ++i) listed.push_back(&session.Database(i));
  for (TABSSessionDatabase* other : listed) {
    if (other == this || !SameComponentName(other->DatabaseName(), name)) continue;
    // Two components that both share handles may bear one name, which is how Open finds a
    // connection to borrow.
    if (other->HandleShared() && handle_shared_) continue;
    // An idle temporary database gives way to the new name; one in use counts as a duplicate.
    if (other->Temporary() && other->UseCount() == 0) {
      session.FreeTemporary(*other);
      continue;
    }
    throw platform::DatabaseError(this, "Duplicate database name '" + std::string(name) + "'");
  }
}

void TABSDatabase::SessionGone() noexcept {
  // Read before session_ is cleared. The default session's name is kept, any other is forgotten.
  const bool was_default = session_ != nullptr && session_->IsDefault();
  session_ = nullptr;
  if (!was_default) session_name_.clear();
}

void TABSDatabase::CreateDatabase() {
  CheckNameGiven();
  // Has to come before the guard, which dereferences session_: that pointer is null after
  // SessionGone.
  SetSession(true);
  CheckClosed();
  TABSSessionLockGuard guard(*session_);
  // The handle is local and never stored in connection_, so the component is still closed
  // afterwards and Open must follow.
  std::shared_ptr<TABSLocalSession> handle = CreateHandle();
  handle->CreateDatabase();
}

bool TABSDatabase::DeleteDatabase() {
  CheckNameGiven();
  SetSession(true);
  CheckClosed();
  std::error_code error;
  // For a file that is not there this returns false without an error, so the method returns false,
  // yet a leftover journal is still removed below.
  const bool deleted = std::filesystem::remove(database_file_name_, error);
  // A journal belongs to its file: it goes only once the file is gone.
  std::error_code ignored;
  if (!std::filesystem::exists(database_file_name_, ignored)) {
    std::filesystem::remove(TABSJournal::PathFor(database_file_name_), ignored);
  }
  return deleted && !error;
}

void TABSDatabase::TrimDatabase() {
  CheckNameGiven();
  SetSession(true);
  CheckClosed();
  const bool was_exclusive = exclusive_;
  ScopeGuard restore([this, was_exclusive] { exclusive_ = was_exclusive; });
  // Must be set before Open, because CreateHandle copies it into the handle.
  exclusive_ = true;
  Open();
  try {
    connection_->TrimDatabaseFile();
  } catch (...) {
    // The trim's exception goes on to the caller, so an error while closing must not replace it.
    BestEffort("the trim's error matters more", [this] { Close(); });
    throw;
  }
  Close();
}

void TABSDatabase::GetTablesList(std::vector<std::string>& list) {
  // Remembers who opened the database, so that a listing leaves it open or closed as it found it.
  const bool connected_here = !Connected();
  if (connected_here) Open();
  std::vector<std::string> names;
  try {
    connection_->GetTablesList(names);
  } catch (...) {
    if (connected_here) BestEffort("the listing's error matters more", [this] { Close(); });
    throw;
  }
  if (connected_here) Close();
  // The caller's list is touched only now, so a failed listing leaves its old contents.
  list.clear();
  list.reserve(names.size());
  for (const std::string& name : names) list.push_back(platform::EngineToUtf8(name));
}

bool TABSDatabase::TableExists(std::string_view table_name) {
  // Opens on demand and, unlike GetTablesList, leaves the database open.
  if (!Connected()) Open();
  return connection_->TableExists(platform::Utf8ToEngine(table_name));
}

void TABSDatabase::StartTransaction() {
  CheckOpen();
  // Transactions do not nest: a second start is refused before it reaches the connection.
  if (connection_->InTransaction) throw platform::DatabaseError("Database already in transaction");
  connection_->StartTransaction();
}

void TABSDatabase::Commit(TFlushOnCommit flush) {
  CheckOpen();
  connection_->Commit(flush);
}

void TABSDatabase::Rollback() {
  CheckOpen();
  connection_->Rollback();
}

// On a closed database this answers false, where the transaction calls above throw.
bool TABSDatabase::InTransaction() const { return connection_ != nullptr && connection_->InTransaction; }

bool TABSDatabase::PasswordPrompt() {
  // A handler replaces the dialog even in silent mode. It has to set the new password on the
  // component itself, since the next handle takes it from there; continue_ left false ends the
  // loop.
  if (OnPassword) {
    bool continue_ = false;
    OnPassword(*this, continue_);
    return continue_;
  }
  if (silent_mode_) return false;
  return ShowPasswordDialog("");
}

bool TABSDatabase::ShowPasswordDialog(std::string_view caption) {
  std::string password;
  if (!SessionHost().Prompts().AskPassword(caption, password)) return false;
  // Reached only when the dialog was confirmed, so cancelling leaves the earlier password in
  // place.
  password_ = std::move(password);
  return true;
}

}  // namespace roz
