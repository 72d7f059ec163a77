// ISessionHost: what the sessions and the database components need of the
// running engine, which the runtime above them keeps: the process-wide
// session list, the lock that guards the sessions, their database lists and
// every database look-up, the default session, and the prompts.
//
// The engine runtime installs its host when it first starts; before that
// every call raises 20007 "Database Engine is not initialized", as the
// host's own calls do while no runtime runs.
#pragma once

namespace platform {
class ReentrantLock;
}  // namespace platform

namespace roz {

class EnginePrompts;
class TABSSession;
class TABSSessionList;

class ISessionHost {
 public:
  virtual void CheckRunning() = 0;
  virtual TABSSessionList& Sessions() = 0;
  virtual platform::ReentrantLock& SessionLock() = 0;
  virtual TABSSession& DefaultSession() = 0;
  virtual EnginePrompts& Prompts() = 0;

 protected:
  // The host lives as long as the process; nobody deletes it through this.
  ~ISessionHost() = default;
};

// Borrowed; it must outlive every session and database component.
void InstallSessionHost(ISessionHost& host) noexcept;
// The installed host; 20007 while none is.
ISessionHost& SessionHost();

}  // namespace roz
