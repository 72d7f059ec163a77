// TABSSession: a component that groups database components, keeps the
// databases that datasets open by name, and activates before any of them
// is used.
//
// Activation is a flag: the default session is always activated first.
// A session owns the temporary database components it makes for datasets
// whose database name names no component (through the host's
// MakeTemporaryDatabase: the database components stand above the sessions,
// which see them as TABSSessionDatabase); it frees them when the last
// dataset lets go (unless it keeps connections), when it deactivates, and
// when it is destroyed. Every other database component belongs to its
// creator; a session only lists it, and tells it when the session goes.
// Names are UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/datasets/session/session_database.h"
#include "platform/db/component.h"

namespace roz {

class TABSLocalSession;

// What a session tells its observer about its databases.
enum class TABSSessionEvent : uint8_t { DatabaseOpened = 0, DatabaseClosing = 1, DatabaseAdded = 2, DatabaseRemoved = 3 };

class TABSSession : public platform::Component {
 public:
  // Raises 20007 without a runtime, and a database error when another
  // session of the owner has an automatic name.
  explicit TABSSession(platform::ComponentOwner* owner = nullptr);
  ~TABSSession() override;

  bool Active() const { return active_; }
  void SetActive(bool active);
  bool AutoSessionName() const { return auto_session_name_; }
  void SetAutoSessionName(bool auto_session_name);
  bool KeepConnections() const { return keep_connections_; }
  void SetKeepConnections(bool keep_connections) { keep_connections_ = keep_connections; }
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(std::string_view session_name);
  bool IsDefault() const { return default_; }

  std::function<void(TABSSession&)> OnStartup;
  std::function<void(TABSSessionEvent, TABSSessionDatabase&)> OnDatabaseEvent;

  // Enters the process-wide session lock and activates the session.
  void Lock();
  void Unlock();

  void AddDatabase(TABSSessionDatabase& database);
  void RemoveDatabase(TABSSessionDatabase& database);
  int32_t DatabaseCount() const { return static_cast<int32_t>(databases_.size()); }
  TABSSessionDatabase& Database(int32_t index) const { return *databases_.at(static_cast<size_t>(index)); }

  // The first database named so (a temporary one counts by its name too).
  TABSSessionDatabase* FindDatabase(std::string_view name);
  // With an owner, first the database of that owner that shares its
  // connection under that name; else FindDatabase.
  TABSSessionDatabase* FindDatabaseForOwner(std::string_view name, const platform::ComponentOwner* owner);
  // The database a dataset uses: found, or a temporary one made and kept by
  // this session; opened, and its use count raised.
  TABSSessionDatabase& OpenDatabase(std::string_view name, const platform::ComponentOwner* owner);
  // A dataset lets go: at no use left and without KeepConnection the
  // database is closed, or freed when it is temporary.
  void CloseDatabase(TABSSessionDatabase& database);
  // The connection of a connected database of that name that shares it.
  std::shared_ptr<TABSLocalSession> FindDatabaseHandle(std::string_view name,
                                                       const TABSSessionDatabase* asker = nullptr);
  // Raises "Cannot perform this operation on an active session".
  void CheckInactive() const;

  // Frees a temporary database of this session (nothing for others).
  void FreeTemporary(TABSSessionDatabase& database);

  void SetName(std::string_view name) override;
  void OwnerChanged(platform::Component& component, platform::ComponentChange change) override;

  // The runtime ends: deactivate, let the databases go, leave the list.
  void DetachForShutDown() noexcept;

 private:
  // The two searches above, for a caller that holds the session lock.
  TABSSessionDatabase* FindDatabaseLocked(std::string_view name) const;
  TABSSessionDatabase* FindDatabaseForOwnerLocked(std::string_view name, const platform::ComponentOwner* owner) const;
  friend class TABSSessionList;
  friend class TABSSessionDatabase;
  static platform::ComponentOwner* CheckOwnerForNewSession(platform::ComponentOwner* owner);
  void MakeAutoSessionName();
  void TellDatabases(TABSSessionEvent event, TABSSessionDatabase& database);
  void LeaveEverything() noexcept;

  bool active_ = false;
  bool auto_session_name_ = false;
  bool keep_connections_ = true;
  bool default_ = false;
  bool registered_ = false;
  bool naming_ = false;  // the automatic name is being set
  int32_t auto_number_ = -1;
  std::string session_name_;
  std::vector<TABSSessionDatabase*> databases_;
  std::vector<std::unique_ptr<TABSSessionDatabase>> temporaries_;
};

// Holds a session's Lock for a scope.
class TABSSessionLockGuard {
 public:
  explicit TABSSessionLockGuard(TABSSession& session) : session_(session) { session_.Lock(); }
  ~TABSSessionLockGuard() { session_.Unlock(); }
  TABSSessionLockGuard(const TABSSessionLockGuard&) = delete;
  TABSSessionLockGuard& operator=(const TABSSessionLockGuard&) = delete;

 private:
  TABSSession& session_;
};

}  // namespace roz
