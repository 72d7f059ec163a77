// TABSLocalDatabaseRegistry: file identities as keys, connect and
// disconnect as single steps under the lock.
#include "engine/datasets/local/local_database_registry.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "engine/core/errors/exception.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/datasets/local/local_session.h"
#include "engine/storage/table/database_data.h"
#include "engine/storage/disk/disk_engine_interfaces.h"
#include "platform/text/case_mapping.h"

namespace roz {

namespace {

// Raised by AddShared for a name other than the two shared ones, and for a second registration of
// either.
constexpr int32_t kNotSharedNameCode = 30608;
constexpr int32_t kFileChangedCode = 30607;

// Decimal text with a colon between the parts keeps different pairs apart: device 5, inode 77
// gives "file:5:77". Connect builds the same text from the identity of the opened file, so the
// format must stay common to both uses.
std::string IdentityKey(const TABSFileIdentity& identity) {
  return "file:" + std::to_string(identity.Device) + ":" + std::to_string(identity.Inode);
}

std::string CanonicalPath(const std::string& path) {
  std::error_code error;
  // weakly_canonical resolves links in the part of the path that exists and only tidies the rest,
  // so a file not yet created still gets a usable form.
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  // The fallback makes the path absolute and removes "." and ".." by text alone, without following
  // links.
  if (error) canonical = std::filesystem::absolute(path, error).lexically_normal();
  return canonical.string();
}

// The file's identity (links followed) when it exists, else its canonical
// path: the only thing two spellings of a file that does not exist share.
std::string FileKey(const std::string& path) {
  struct stat info {};
  // An empty name or a failed stat falls through to the "path:" form. The two prefixes keep an
  // identity key from ever equalling a path key.
  if (!path.empty() && ::stat(path.c_str(), &info) == 0) {
    return IdentityKey({static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)});
  }
  return "path:" + CanonicalPath(path);
}

// A session name is a name, not a path: compared upper-cased.
std::string SessionPart(const TABSBaseSession& session) {
  // Single-user sessions give an empty part, so all of them on one file share a key. In multi-user
  // mode "bob" and "Bob" both give "BOB".
  return session.MultiUser ? platform::UpperCase(session.SessionName) : std::string();
}

}  // namespace

TABSLocalDatabaseRegistry::TABSLocalDatabaseRegistry(TABSLockWaiter* waiter) : waiter_(waiter) {}

TABSLocalDatabaseRegistry::~TABSLocalDatabaseRegistry() = default;

TABSDatabaseData& TABSLocalDatabaseRegistry::AddShared(std::string_view database_name,
                                                       std::unique_ptr<TABSDatabaseData> database) {
  platform::ReentrantLockGuard guard(Lock());
  // The slot is a reference, so the assignment below sets the member itself. Any name but "MEMORY"
  // picks the temporary slot here, which is why the next test must still reject unknown names.
  TABSDatabaseData*& slot = database_name == kMemoryDatabaseName ? memory_ : temporary_;
  if (slot != nullptr || (database_name != kMemoryDatabaseName && database_name != kTemporaryDatabaseName)) {
    throw EABSException(kNotSharedNameCode, "Cannot register shared database '%s'", {database_name});
  }
  database->DatabaseFileName = std::string(database_name);
  // The slot is filled only after Add has returned, so a throwing Add leaves it null and the name
  // can be registered again.
  slot = &list_.Add(std::string(database_name), std::move(database));
  return *slot;
}

std::string TABSLocalDatabaseRegistry::KeyOf(const TABSLocalSession& session) const {
  if (session.DatabaseName == kMemoryDatabaseName || session.DatabaseName == kTemporaryDatabaseName) {
    return session.DatabaseName;
  }
  // A disk key never equals "MEMORY" or "TEMP", so a file named like them
  // stays a file.
  return FileKey(session.DatabaseFileName) + "|" + SessionPart(session);
}

TABSDatabaseData* TABSLocalDatabaseRegistry::FindDatabaseData(const TABSLocalSession& session) {
  platform::ReentrantLockGuard guard(Lock());
  return list_.Find(KeyOf(session));
}

// Makes a new database data without looking for an existing one, so callers search first while
// holding the lock. No session is connected yet; Connect does that as its next step.
TABSDatabaseData& TABSLocalDatabaseRegistry::RegisterDatabaseData(const TABSLocalSession& session) {
  platform::ReentrantLockGuard guard(Lock());
  TABSDiskDatabaseSettings settings;
  settings.FileName = session.DatabaseFileName;
  settings.SessionName = session.MultiUser ? session.SessionName : std::string();
  settings.ReadOnly = session.ReadOnly;
  settings.MaxConnections = session.MaxConnections;
  settings.Password = session.PasswordRecord();
  settings.PageSize = session.PageSize;
  settings.PagesPerExtent = session.PagesPerExtent;
  settings.Waiter = waiter_;
  std::unique_ptr<TABSDatabaseData> database = CreateDiskDatabaseData(settings);
  database->DatabaseFileName = session.DatabaseFileName;
  std::string key = KeyOf(session);
  TABSDatabaseData& added = list_.Add(key, std::move(database));
  // The key and path are stored as they were at registration. Connect and FileIsOpen compare
  // against these, since the file behind the name can change later.
  disk_[&added] = {std::move(key), CanonicalPath(session.DatabaseFileName)};
  return added;
}

TABSDatabaseData& TABSLocalDatabaseRegistry::FindOrRegisterDatabaseData(const TABSLocalSession& session) {
  // Held across both the search and the registration, so two threads cannot each register the same
  // database. The lock is reentrant, which lets the nested calls take it again.
  platform::ReentrantLockGuard guard(Lock());
  if (TABSDatabaseData* found = FindDatabaseData(session)) return *found;
  return RegisterDatabaseData(session);
}

bool TABSLocalDatabaseRegistry::DatabaseDataMatchesSession(const TABSLocalSession& session,
                                                           const TABSDatabaseData& database) {
  platform::ReentrantLockGuard guard(Lock());
  // Compares addresses: the session must reach this very object, not merely one with equal
  // settings.
  return FindDatabaseData(session) == &database;
}

bool TABSLocalDatabaseRegistry::FileIsOpen(const TABSLocalSession& session) {
  platform::ReentrantLockGuard guard(Lock());
  if (session.DatabaseName == kMemoryDatabaseName || session.DatabaseName == kTemporaryDatabaseName) return true;
  // The bar ends the file part, so inode 7 ("file:5:7|") does not match a key for inode 77
  // ("file:5:77|"), while any session name after it does.
  const std::string file_key = FileKey(session.DatabaseFileName) + "|";
  const std::string canonical = CanonicalPath(session.DatabaseFileName);
  for (const auto& [database, entry] : disk_) {
    // The path comparison also finds a database registered under a "path:" key before its file
    // existed, when the file now has an identity.
    if (entry.Key.starts_with(file_key) || entry.CanonicalPath == canonical) return true;
  }
  return false;
}

TABSDatabaseData& TABSLocalDatabaseRegistry::Connect(TABSLocalSession& session) {
  platform::ReentrantLockGuard guard(Lock());
  // An already registered database is only joined; the clean-up and the identity check below
  // concern a newly made one.
  if (TABSDatabaseData* found = FindDatabaseData(session)) {
    found->ConnectSession(session);
    return *found;
  }
  TABSDatabaseData& database = RegisterDatabaseData(session);
  try {
    database.ConnectSession(session);
  } catch (...) {
    // Nobody could connect: not kept.
    database.FreeIfUnused();
    throw;
  }
  // The file the engine opened must be the one the key names; a file
  // replaced between the two would otherwise be shared under a wrong key.
  TABSFileIdentity opened;
  IDiskDatabaseData* disk = AsDiskDatabase(&database);
  // The check is skipped when the database is not a disk one or reports no identity for its file.
  if (disk != nullptr && disk->OpenedFileIdentity(opened) &&
      disk_[&database].Key != IdentityKey(opened) + "|" + SessionPart(session)) {
    // Copied first, so that the message does not depend on what disconnecting does to the session.
    std::string file_name = session.DatabaseFileName;
    Disconnect(database, session);
    throw EABSException(kFileChangedCode, "Database file '%s' changed while it was opened", {file_name});
  }
  return database;
}

void TABSLocalDatabaseRegistry::Disconnect(TABSDatabaseData& database, TABSBaseSession& session) {
  platform::ReentrantLockGuard guard(Lock());
  if (IsShared(&database)) {
    // The shared databases keep their tables when the last session leaves.
    database.DisconnectSession(session);
    return;
  }
  list_.Disconnect(database, session);
}

void TABSLocalDatabaseRegistry::Remove(TABSDatabaseData& database) noexcept {
  platform::ReentrantLockGuard guard(Lock());
  if (IsShared(&database)) return;  // only shut-down frees them
  // Erased before the database is freed, because the map is keyed by its address and a later
  // database could be given the same one.
  disk_.erase(&database);
  list_.Remove(database);
}

}  // namespace roz
