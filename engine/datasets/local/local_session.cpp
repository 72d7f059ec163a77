// TABSLocalSession: connect and disconnect through the registry, the
// password rule, and the forwarded database operations.
#include "engine/datasets/local/local_session.h"

#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/first_error.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/datasets/local/local_database_registry.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/local/table_change_watch.h"
#include "engine/storage/table/database_data.h"
#include "engine/storage/disk/disk_engine_interfaces.h"

namespace roz {

namespace {

constexpr int32_t kBadPasswordCode = 20298;
constexpr int32_t kNotConnectedCode = 30610;
constexpr int32_t kAlreadyOpenCode = 20092;
constexpr int32_t kNotInTransactionCode = 20229;

constexpr const char* kNotInTransactionMessage = "Database is not in transaction. Cannot perform operation";

}  // namespace

TABSLocalSession::TABSLocalSession() = default;

// Goes through the ordinary disconnect, so a transaction still open is rolled back here too; an
// unconnected session does nothing.
TABSLocalSession::~TABSLocalSession() {
  BestEffort("a destructor never throws", [this] { SetConnected(false); });
}

bool TABSLocalSession::GetConnected() { return database_data_ != nullptr; }

// The registry's lock is held over the whole change, in both directions. Asking for the state the
// session already has returns before the engine is touched, so a repeated disconnect needs no
// running engine.
void TABSLocalSession::SetConnected(bool connected) {
  if (connected == GetConnected()) return;
  TABSLocalDatabaseRegistry& registry = TABSLocalEngine::Current().Registry();
  platform::ReentrantLockGuard guard(registry.Lock());
  if (!connected) {
    TABSDatabaseData* database = database_data_;
    // Cleared before any step that can fail, so GetConnected is false whatever follows; the local
    // pointer serves the rest of the teardown.
    database_data_ = nullptr;
    // A transaction left open ends with the connection. The connection goes
    // even when its rollback fails (a commit that could not be undone), so
    // the file can be opened again; the rollback's error follows.
    FirstError errors;
    if (InTransaction) {
      InTransaction = false;
      // Watchers hear of the rollback before it happens, while the rows they read in place are
      // still there to copy. Each step runs on its own, so an error from a watcher does not keep
      // the rollback or the disconnect from running.
      errors.Run([&] { BeforeDatabaseChange(database); });
      errors.Run([&] { database->Rollback(SessionID); });
    }
    errors.Run([&] { registry.Disconnect(*database, *this); });
    errors.Raise();
    return;
  }

  TABSDatabaseData& database = registry.Connect(*this);
  ReadOnly = database.ReadOnly;
  if (IDiskDatabaseData* disk = AsDiskDatabase(&database)) {
    if (disk->IsEncrypted() && disk->Password().Password != password_.Password) {
      // A refused connect leaves nothing connected.
      registry.Disconnect(database, *this);
      throw EABSException(kBadPasswordCode, "Database password is invalid.");
    }
    // The session takes over the database's own password record and sizes, replacing whatever it
    // held before, also where the file is not encrypted and no comparison was made.
    password_ = disk->Password();
    PageSize = disk->PageSize();
    PagesPerExtent = disk->PagesPerExtent();
    MaxConnections = disk->MaxConnections();
  }
  // Set last: an error from Connect or the password check leaves the session reporting itself as
  // not connected.
  database_data_ = &database;
}

TABSDatabaseData& TABSLocalSession::Connected() {
  if (database_data_ == nullptr) throw EABSException(kNotConnectedCode, "Session is not connected to a database");
  return *database_data_;
}

// Only a connection opened here is closed here; a session already connected stays so. The guard is
// made after the connect succeeds, and it runs once the work has its result, which is returned by
// value and so outlives the connection.
template <typename Work>
auto TABSLocalSession::WithDatabase(Work work) {
  if (GetConnected()) return work(*database_data_);
  SetConnected(true);
  ScopeGuard disconnect([this] { BestEffort("the work's own error matters more", [this] { SetConnected(false); }); });
  return work(*database_data_);
}

bool TABSLocalSession::GetRepairNeeded() {
  IDiskDatabaseData* disk = AsDiskDatabase(database_data_);
  return disk != nullptr && disk->GetRepairMode();
}

void TABSLocalSession::SetRepairNeeded(bool repair_needed) {
  if (IDiskDatabaseData* disk = AsDiskDatabase(database_data_)) disk->SetRepairMode(repair_needed);
}

void TABSLocalSession::CreateDatabase() {
  TABSLocalDatabaseRegistry& registry = TABSLocalEngine::Current().Registry();
  // Held from the open check to the end of the creation, so no other holder of this lock can open
  // the file between the two.
  platform::ReentrantLockGuard guard(registry.Lock());
  if (registry.FileIsOpen(*this)) {
    throw EABSException(kAlreadyOpenCode, "Cannot create database. Database is already open");
  }
  TABSDatabaseData& database = registry.RegisterDatabaseData(*this);
  // Creating does not connect the session, so the data registered for it is let go on success and
  // on error alike.
  ScopeGuard free([&database] { database.FreeIfUnused(); });
  database.CreateDatabase();
}

void TABSLocalSession::GetTablesList(std::vector<std::string>& list) {
  WithDatabase([&list](TABSDatabaseData& database) { database.GetTablesList(list); });
}

bool TABSLocalSession::TableExists(std::string_view table_name) {
  return WithDatabase([table_name](TABSDatabaseData& database) { return database.TableExists(table_name); });
}

// Sets only the flag, with no call to the database. The flag is what Commit and Rollback require,
// and what makes a disconnect roll back.
void TABSLocalSession::StartTransaction() { InTransaction = true; }

void TABSLocalSession::Commit(TFlushOnCommit flush) {
  if (!InTransaction) throw EABSException(kNotInTransactionCode, kNotInTransactionMessage);
  // Watchers are told first, and an error from one of them stops the commit. The flag falls only
  // after the database has committed, so after any failure the transaction still counts as open
  // and can be rolled back.
  BeforeCommit(&Connected(), SessionID);
  Connected().Commit(SessionID, flush);
  InTransaction = false;
}

void TABSLocalSession::Rollback() {
  if (!InTransaction) throw EABSException(kNotInTransactionCode, kNotInTransactionMessage);
  // Unlike a commit, a rollback tells every watcher of the database, this session's own included,
  // since rows they have seen may vanish.
  BeforeDatabaseChange(&Connected());
  Connected().Rollback(SessionID);
  InTransaction = false;
}

void TABSLocalSession::FlushDatabase() { Connected().Flush(); }

void TABSLocalSession::TrimDatabaseFile() {
  if (IDiskDatabaseData* disk = AsDiskDatabase(&Connected())) disk->TruncateFile();
}

}  // namespace roz
