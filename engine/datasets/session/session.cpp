// Sessions: activation, automatic names, and the databases that datasets
// open by name.
#include "engine/datasets/session/session.h"
#include "engine/datasets/session/session_host.h"

#include <algorithm>

#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/exception.h"
#include "engine/datasets/session/attached_dataset.h"
#include "engine/datasets/session/component_name.h"
#include "engine/datasets/session/session_list.h"
#include "platform/db/database_error.h"

namespace roz {

namespace {

constexpr int32_t kNotInitializedCode = 20007;

}  // namespace

// Enforces, from the newcomer's side, the rule SetAutoSessionName checks from the other: an
// automatically named session is the only session of its owner, because it hands its name to the
// databases and datasets there. Without an owner there are no neighbours to clash with.
platform::ComponentOwner* TABSSession::CheckOwnerForNewSession(platform::ComponentOwner* owner) {
  if (owner == nullptr) return owner;
  for (platform::Component* component : owner->Components()) {
    auto* other = dynamic_cast<TABSSession*>(component);
    if (other != nullptr && other->AutoSessionName()) {
      throw platform::DatabaseError("Cannot add a session to the form or data-module while session '" + other->Name() +
                                    "' has AutoSessionName enabled");
    }
  }
  return owner;
}

// The base gets no owner, so the session stays invisible to its neighbours until Insert. Both
// checks run before AddSession: if either raises, no list holds a pointer to the unfinished
// object.
TABSSession::TABSSession(platform::ComponentOwner* owner) : platform::Component(nullptr) {
  SessionHost().CheckRunning();
  CheckOwnerForNewSession(owner);
  SessionHost().Sessions().AddSession(*this);
  registered_ = true;
  // Listed by the owner only once whole, since neighbours look at it.
  if (owner != nullptr) {
    try {
      owner->Insert(*this);
    } catch (...) {
      // A constructor that throws never reaches its destructor, so the list has to drop its
      // pointer here or it would keep one to a dead session.
      SessionHost().Sessions().RemoveSession(*this);
      throw;
    }
  }
}

TABSSession::~TABSSession() {
  if (Owner() != nullptr) Owner()->Remove(*this);
  LeaveEverything();
}

// Clears registered_ on the way, so the destructor that runs later finds nothing left to do, while
// Lock and SetActive raise 20007 from then on.
void TABSSession::DetachForShutDown() noexcept { LeaveEverything(); }

void TABSSession::LeaveEverything() noexcept {
  if (!registered_) return;
  // Takes the newest database first and fetches rbegin afresh each round, because closing or
  // freeing a database can change databases_ and invalidate an iterator. The erase at the end
  // guarantees progress even when the database did not remove itself.
  for (auto it = databases_.rbegin(); it != databases_.rend(); it = databases_.rbegin()) {
    // Each step takes one database out of the list.
    TABSSessionDatabase* database = *it;
    if (database->Temporary()) {
      FreeTemporary(*database);
    } else {
      // Close may raise, yet SessionGone must still follow: the database outlives this session and
      // has to drop its reference to it.
      BestEffort("a session that goes closes what it can", [database] { database->Close(); });
      database->SessionGone();
    }
    std::erase(databases_, database);
  }
  temporaries_.clear();
  // Cleared only after the databases are gone. A dataset let go during a close may call
  // CloseDatabase, whose Lock needs registered_ still set and would activate the session again if
  // active_ were already false.
  active_ = false;
  // SessionHost() can raise and this function is noexcept, so the clean-up runs through
  // BestEffort.
  BestEffort("the list outlives its sessions", [this] {
    TABSSessionList& list = SessionHost().Sessions();
    if (auto_number_ >= 0) list.ReleaseAutoNameNumber(auto_number_);
    list.RemoveSession(*this);
  });
  auto_number_ = -1;
  registered_ = false;
}

void TABSSession::SetActive(bool active) {
  if (!registered_) throw EABSException(kNotInitializedCode, "Database Engine is not initialized");
  if (active == active_) return;
  platform::ReentrantLockGuard guard(SessionHost().SessionLock());
  if (active) {
    // Runs while active_ is still false, so the handler can supply a missing name: SetSessionName
    // refuses an active session, and the empty-name check comes right after.
    if (OnStartup) OnStartup(*this);
    if (session_name_.empty()) throw platform::DatabaseError(this, "Session name missing");
    // The default_ test ends the recursion. The nested call takes the same session lock again,
    // which works because it is re-entrant. If it raises, this session stays inactive.
    if (!default_) SessionHost().DefaultSession().SetActive(true);
    active_ = true;
    return;
  }
  // Closing or freeing one database can take others out of databases_, so the walk uses a copy and
  // checks each pointer against the live list before touching it.
  const std::vector<TABSSessionDatabase*> snapshot = databases_;
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
    // An earlier step may have taken it out already.
    if (std::find(databases_.begin(), databases_.end(), *it) == databases_.end()) continue;
    if ((*it)->Temporary()) {
      FreeTemporary(**it);
    } else {
      (*it)->Close();
    }
  }
  // Last on purpose: a CloseDatabase from within the loop goes through Lock, which would start the
  // session anew if it already counted as inactive.
  active_ = false;
}

// Switching on needs an inactive session without sibling sessions. Switching off gives the number
// back for reuse but leaves the current session name in place.
void TABSSession::SetAutoSessionName(bool auto_session_name) {
  if (auto_session_name == auto_session_name_) return;
  if (!registered_) throw EABSException(kNotInitializedCode, "Database Engine is not initialized");
  if (auto_session_name) {
    CheckInactive();
    if (Owner() != nullptr) {
      for (platform::Component* component : Owner()->Components()) {
        if (component != this && dynamic_cast<TABSSession*>(component) != nullptr) {
          throw platform::DatabaseError(
              this, "Cannot enable AutoSessionName property with more than one session on a form or data-module");
        }
      }
    }
    {
      platform::ReentrantLockGuard guard(SessionHost().SessionLock());
      auto_number_ = SessionHost().Sessions().TakeAutoNameNumber();
    }
    auto_session_name_ = true;
    MakeAutoSessionName();
    return;
  }
  if (auto_number_ >= 0) SessionHost().Sessions().ReleaseAutoNameNumber(auto_number_);
  auto_number_ = -1;
  auto_session_name_ = false;
}

// Builds the name from the component name and the number plus one: a component "Main" with
// auto_number_ 0 gets "Main_1". The name then goes to the owner's databases and datasets that do
// not carry it yet.
void TABSSession::MakeAutoSessionName() {
  naming_ = true;
  // naming_ lets SetSessionName through although automatic naming is on. The destructor resets it
  // on every exit, including when the new name is refused.
  struct NamingOff {
    bool& flag;
    ~NamingOff() { flag = false; }
  } naming_off{naming_};
  SetSessionName(Name() + "_" + std::to_string(auto_number_ + 1));
  if (Owner() == nullptr) return;
  // Walks a copy, so a component that reacts to its new session name cannot disturb the iteration.
  const std::vector<platform::Component*> neighbours = Owner()->Components();
  for (platform::Component* component : neighbours) {
    if (auto* database = dynamic_cast<TABSSessionDatabase*>(component)) {
      if (!SameComponentName(database->SessionName(), session_name_)) database->SetSessionName(session_name_);
    } else if (auto* dataset = dynamic_cast<IAttachedDataSet*>(component)) {
      if (!SameComponentName(dataset->SessionName(), session_name_)) dataset->SetSessionName(session_name_);
    }
  }
}

void TABSSession::SetSessionName(std::string_view session_name) {
  if (auto_session_name_ && !naming_) {
    throw platform::DatabaseError(this, "Cannot modify SessionName while AutoSessionName is enabled");
  }
  CheckInactive();
  // An empty name skips the look-up, since FindSession answers it with the default session and
  // would report a false duplicate. Finding this very session is allowed, so a name can change in
  // letter case alone.
  if (!session_name.empty() && registered_) {
    TABSSession* other = SessionHost().Sessions().FindSession(session_name);
    if (other != nullptr && other != this) {
      throw platform::DatabaseError(this, "Duplicate session name '" + std::string(session_name) + "'");
    }
  }
  session_name_ = std::string(session_name);
}

// The automatic name contains the component name, so a rename has to rebuild it.
void TABSSession::SetName(std::string_view name) {
  platform::Component::SetName(name);
  if (auto_session_name_ && !naming_) MakeAutoSessionName();
}

// Covers components that join the owner after the name was made; MakeAutoSessionName reached those
// already present.
void TABSSession::OwnerChanged(platform::Component& component, platform::ComponentChange change) {
  if (!auto_session_name_ || &component == this || change != platform::ComponentChange::Added) return;
  if (auto* database = dynamic_cast<TABSSessionDatabase*>(&component)) {
    database->SetSessionName(session_name_);
  } else if (auto* dataset = dynamic_cast<IAttachedDataSet*>(&component)) {
    dataset->SetSessionName(session_name_);
  }
}

void TABSSession::Lock() {
  if (!registered_) throw EABSException(kNotInitializedCode, "Database Engine is not initialized");
  platform::ReentrantLock& lock = SessionHost().SessionLock();
  lock.Lock();
  try {
    // If activation raises, the lock is released here, because a TABSSessionLockGuard whose
    // constructor throws never runs its destructor.
    SetActive(true);
  } catch (...) {
    lock.Unlock();
    throw;
  }
}

void TABSSession::Unlock() { SessionHost().SessionLock().Unlock(); }

// A database already listed is ignored, so the observer hears of it once per stay in the list.
void TABSSession::AddDatabase(TABSSessionDatabase& database) {
  if (std::find(databases_.begin(), databases_.end(), &database) != databases_.end()) return;
  databases_.push_back(&database);
  TellDatabases(TABSSessionEvent::DatabaseAdded, database);
}

void TABSSession::RemoveDatabase(TABSSessionDatabase& database) {
  if (std::find(databases_.begin(), databases_.end(), &database) == databases_.end()) return;
  {
    platform::ReentrantLockGuard guard(SessionHost().SessionLock());
    std::erase(databases_, &database);
  }
  // Sent after the lock taken here is released and with the database already off the list.
  TellDatabases(TABSSessionEvent::DatabaseRemoved, database);
}

void TABSSession::TellDatabases(TABSSessionEvent event, TABSSessionDatabase& database) {
  if (OnDatabaseEvent) OnDatabaseEvent(event, database);
}

TABSSessionDatabase* TABSSession::FindDatabase(std::string_view name) {
  TABSSessionLockGuard guard(*this);
  return FindDatabaseLocked(name);
}

TABSSessionDatabase* TABSSession::FindDatabaseForOwner(std::string_view name, const platform::ComponentOwner* owner) {
  TABSSessionLockGuard guard(*this);
  return FindDatabaseForOwnerLocked(name, owner);
}

// An unnamed database matches only when it is temporary; other databases without a name are passed
// over even if the name sought is empty too.
TABSSessionDatabase* TABSSession::FindDatabaseLocked(std::string_view name) const {
  for (TABSSessionDatabase* database : databases_) {
    if ((!database->DatabaseName().empty() || database->Temporary()) &&
        SameComponentName(database->DatabaseName(), name)) {
      return database;
    }
  }
  return nullptr;
}

// Lets a dataset prefer the database beside it on the same owner over an equally named one listed
// earlier, provided that database shares its handle.
TABSSessionDatabase* TABSSession::FindDatabaseForOwnerLocked(std::string_view name,
                                                             const platform::ComponentOwner* owner) const {
  if (owner != nullptr) {
    for (TABSSessionDatabase* database : databases_) {
      if (database->Owner() == owner && database->HandleShared() &&
          SameComponentName(database->DatabaseName(), name)) {
        return database;
      }
    }
  }
  return FindDatabaseLocked(name);
}

TABSSessionDatabase& TABSSession::OpenDatabase(std::string_view name, const platform::ComponentOwner* owner) {
  TABSSessionLockGuard guard(*this);
  TABSSessionDatabase* database = FindDatabaseForOwnerLocked(name, owner);
  if (database == nullptr) {
    std::unique_ptr<TABSSessionDatabase> made = SessionHost().MakeTemporaryDatabase(*this, name, keep_connections_);
    database = made.get();
    // Stored before Open so that FreeTemporary can find it if opening fails. The vector holds
    // pointers, so the database itself stays put when the vector grows.
    temporaries_.push_back(std::move(made));
    try {
      database->Open();
    } catch (...) {
      FreeTemporary(*database);
      throw;
    }
  } else {
    database->Open();
  }
  // Counted only after a successful Open, so a failed one needs no matching CloseDatabase.
  ++database->use_count_;
  return *database;
}

// With two datasets on one database the count is 2: the first call lowers it to 1 and returns, the
// second reaches 0 and closes or frees it unless KeepConnection holds. The count never drops below
// zero.
void TABSSession::CloseDatabase(TABSSessionDatabase& database) {
  TABSSessionLockGuard guard(*this);
  if (database.use_count_ > 0) --database.use_count_;
  if (database.use_count_ > 0 || database.KeepConnection()) return;
  if (!database.Temporary()) {
    database.Close();
  } else if (!database.destroying_ && !database.closing_) {
    // A temporary database that is closing lets its datasets go from
    // inside its own close: it stays, closed, until its session frees it.
    FreeTemporary(database);
  }
}

// Takes the bare session lock rather than Lock, so asking does not activate the session. The asker
// is skipped so that it is not offered its own handle, and the returned shared_ptr keeps the
// connection alive after the lock is released.
std::shared_ptr<TABSLocalSession> TABSSession::FindDatabaseHandle(std::string_view name,
                                                                  const TABSSessionDatabase* asker) {
  platform::ReentrantLockGuard guard(SessionHost().SessionLock());
  for (TABSSessionDatabase* database : databases_) {
    if (database != asker && database->Connected() && database->HandleShared() &&
        SameComponentName(database->DatabaseName(), name)) {
      return database->SharedHandle();
    }
  }
  return nullptr;
}

void TABSSessionDatabase::CheckSessionTakesDatabases(const TABSSession& session) {
  if (!session.registered_) throw EABSException(kNotInitializedCode, "Database Engine is not initialized");
}

// Derived database components go through this, because the friendship that opens TellDatabases to
// this class is not inherited.
void TABSSessionDatabase::TellSession(TABSSession& session, TABSSessionEvent event) {
  session.TellDatabases(event, *this);
}

void TABSSession::CheckInactive() const {
  if (active_) throw platform::DatabaseError(this, "Cannot perform this operation on an active session");
}

void TABSSession::FreeTemporary(TABSSessionDatabase& database) {
  auto found = std::find_if(temporaries_.begin(), temporaries_.end(),
                            [&database](const std::unique_ptr<TABSSessionDatabase>& held) {
                              return held.get() == &database;
                            });
  if (found == temporaries_.end()) return;
  // Moved out of the list before it is destroyed: a call back into the session from its destructor
  // then sees a consistent vector and finds nothing to free a second time.
  std::unique_ptr<TABSSessionDatabase> freed = std::move(*found);
  temporaries_.erase(found);
  freed.reset();
}

}  // namespace roz
