// TABSSessionList: the process-wide list of sessions, and the numbers of
// the automatic session names in use.
//
// The list does not own its sessions: each one adds itself when made and
// removes itself when destroyed. The first session added is the default
// one. Names compare without regard to case, as the engine compares them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/os/reentrant_lock.h"

namespace roz {

class TABSSession;

class TABSSessionList {
 public:
  TABSSessionList() = default;
  ~TABSSessionList();
  TABSSessionList(const TABSSessionList&) = delete;
  TABSSessionList& operator=(const TABSSessionList&) = delete;

  // Re-entrant: a session's destructor removes itself while the list is
  // being emptied.
  platform::ReentrantLock& Lock() { return lock_; }

  void AddSession(TABSSession& session);
  void RemoveSession(TABSSession& session);
  int32_t Count();
  TABSSession& Session(int32_t index);
  // A copy, for walks that may remove sessions.
  std::vector<TABSSession*> Snapshot();

  // Empty name: the default session; else the first session of that name,
  // or nil.
  TABSSession* FindSession(std::string_view name);
  // As FindSession; none raises 20002 "Invalid session name '%s'".
  TABSSession& GetSession(std::string_view name);

  // The lowest automatic-name number not in use, now in use.
  int32_t TakeAutoNameNumber();
  void ReleaseAutoNameNumber(int32_t number);

 private:
  platform::ReentrantLock lock_;
  std::vector<TABSSession*> sessions_;
  std::vector<bool> used_numbers_;
  bool default_given_ = false;
};

}  // namespace roz
