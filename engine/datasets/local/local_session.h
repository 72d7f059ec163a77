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

  bool GetConnected() override;                                  // 0
  void SetConnected(bool connected) override;                    // 1
  bool GetRepairNeeded() override;                               // 2
  void SetRepairNeeded(bool repair_needed) override;             // 3
  void CreateDatabase() override;                                // 4
  void ReservedOperation() override {}                           // 5
  void ReservedTextOperation(std::string_view) override {}       // 6
  void GetTablesList(std::vector<std::string>& list) override;   // 7
  bool TableExists(std::string_view table_name) override;        // 8
  void StartTransaction() override;                              // 13
  void Commit(TFlushOnCommit flush) override;                    // 14
  void Rollback() override;                                      // 15
  void FlushDatabase() override;                                 // 16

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
