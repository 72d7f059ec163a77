// TABSLocalSession: one connection of a database component to one
// database, through the process-wide registry of the local engine.
//
// It finds or makes the shared database data of its database, connects to
// it, and forwards table lists, database creation, transactions and the
// disk database's repair mode and trimming. Names and texts are in the
// engine's code page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cursor/base_session.h"
#include "engine/core/crypto/buffer_coder.h"

namespace roz {

class TABSDatabaseData;

class TABSLocalSession : public TABSBaseSession {
 public:
  TABSLocalSession();
  // Disconnects; errors on the way are swallowed.
  ~TABSLocalSession() override;

  bool GetConnected() override;
  void SetConnected(bool connected) override;
  bool GetRepairNeeded() override;
  void SetRepairNeeded(bool repair_needed) override;
  void CreateDatabase() override;
  void ReservedOperation() override {}
  void ReservedTextOperation(std::string_view) override {}
  void GetTablesList(std::vector<std::string>& list) override;
  bool TableExists(std::string_view table_name) override;
  void StartTransaction() override;
  void Commit(TFlushOnCommit flush) override;
  void Rollback() override;
  void FlushDatabase() override;

  // Cuts unused pages off the end of a disk database file; nothing for
  // the shared databases.
  void TrimDatabaseFile();
  TABSPassword& PasswordRecord() { return password_; }
  const TABSPassword& PasswordRecord() const { return password_; }
  // The shared database data while connected, else nil.
  TABSDatabaseData* DatabaseData() const { return database_data_; }

  int32_t PageSize = 4096;
  int32_t PagesPerExtent = 8;

 private:
  // The connected database; raises 30610 when not connected.
  TABSDatabaseData& Connected();
  // Runs the work on the session's database, connecting for its duration
  // when the session is not connected.
  template <typename Work>
  auto WithDatabase(Work work);

  TABSDatabaseData* database_data_ = nullptr;  // not owned
  TABSPassword password_;
};

}  // namespace roz
