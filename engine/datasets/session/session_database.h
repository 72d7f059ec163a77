// TABSSessionDatabase: a database component as its session sees it, so that
// the sessions stand below the database components (database/) that belong
// to them.
//
// A session lists its databases, finds them by name, opens and closes them
// for the datasets that reach them by name, and keeps the use count and the
// temporary ones it made (through ISessionHost::MakeTemporaryDatabase). The
// database component is the only kind derived from this; the database folder
// turns a listed one back into its component (AsDatabase, database.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/db/component.h"

namespace roz {

class TABSLocalSession;
class TABSSession;
enum class TABSSessionEvent : uint8_t;

class TABSSessionDatabase : public platform::Component {
 public:
  virtual const std::string& DatabaseName() const = 0;
  virtual const std::string& SessionName() const = 0;
  virtual void SetSessionName(std::string_view name) = 0;
  virtual bool Connected() const = 0;
  virtual bool HandleShared() const = 0;
  virtual bool KeepConnection() const = 0;
  virtual const std::shared_ptr<TABSLocalSession>& SharedHandle() const = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;

  // Made by a session for a dataset's database name.
  bool Temporary() const { return temporary_; }
  // The datasets that reached this database through its session.
  int32_t UseCount() const { return use_count_; }

 protected:
  TABSSessionDatabase() : platform::Component(nullptr) {}

  // Raises 20007 when the runtime has let the session go: it takes no
  // databases any more.
  static void CheckSessionTakesDatabases(const TABSSession& session);
  // Tells the session's observer about this database.
  void TellSession(TABSSession& session, TABSSessionEvent event);

  // Kept by the session: set when it makes the component, counted as its
  // datasets open and close it.
  bool temporary_ = false;
  int32_t use_count_ = 0;
  // The component closes, or is destroyed: it lets its datasets go from
  // inside, and its session must not free it then.
  bool closing_ = false;
  bool destroying_ = false;

 private:
  friend class TABSSession;
  // The session is being destroyed: forget it without reaching it.
  virtual void SessionGone() noexcept = 0;
};

}  // namespace roz
