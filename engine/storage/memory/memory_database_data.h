// TABSMemoryDatabaseData: the shared in-memory database "MEMORY".
//
// Every session of the process that uses it shares it and gets session
// number 0; objects are numbered from 1; every table has its own page
// store and nothing of it ever touches a file.
#pragma once

#include <cstdint>

#include "engine/storage/table/database_data.h"

namespace roz {

class TABSMemoryDatabaseData : public TABSDatabaseData {
 public:
  static constexpr int32_t kGrowStep = 1000;

  TABSMemoryDatabaseData();
  // Deletes every table with force; never throws.
  ~TABSMemoryDatabaseData() override;

  void ConnectSession(TABSBaseSession& session) override;  // session number 0
  TABSTableData& NewTableData(TABSCursor& cursor) override;
  int32_t GetNextObjectID() override;                        // 1, 2, 3 ...

 private:
  int32_t next_object_id_ = 0;
};

// The teardown of the MEMORY and TEMP databases: every table is deleted
// with force, whatever cursors it still has.
void DeleteAllTablesForced(TABSDatabaseData& database) noexcept;

}  // namespace roz
