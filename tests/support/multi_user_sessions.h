// MultiUserSessions: sessions of this process, each with a multi-user
// database component on one file, as two users of the file have them: what
// one session's tables lock, the other's meet. The components close before
// their sessions go.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/datasets/database/database.h"
#include "engine/datasets/session/session.h"

namespace roz::test {

class MultiUserSessions {
 public:
  explicit MultiUserSessions(std::string file) : file_(std::move(file)) {}
  ~MultiUserSessions() {
    databases_.clear();
    sessions_.clear();
  }
  MultiUserSessions(const MultiUserSessions&) = delete;
  MultiUserSessions& operator=(const MultiUserSessions&) = delete;

  // A new session `session_name` and a component `database_name` on the
  // file in it, opened. `activate`: the component moves to its session and
  // activates it before opening (TABSDatabase::SetSession).
  TABSDatabase& Open(const std::string& session_name, const std::string& database_name, bool activate = false) {
    auto& session = sessions_.emplace_back(std::make_unique<TABSSession>());
    session->SetSessionName(session_name);
    auto& database = databases_.emplace_back(std::make_unique<TABSDatabase>());
    database->SetDatabaseName(database_name);
    database->SetDatabaseFileName(file_);
    database->SetMultiUser(true);
    database->SetSessionName(session_name);
    if (activate) database->SetSession(true);
    database->Open();
    return *database;
  }
  // Lets go of every component and session, last made first.
  void Clear() {
    databases_.clear();
    sessions_.clear();
  }

 private:
  std::string file_;
  std::vector<std::unique_ptr<TABSSession>> sessions_;
  std::vector<std::unique_ptr<TABSDatabase>> databases_;
};

}  // namespace roz::test
