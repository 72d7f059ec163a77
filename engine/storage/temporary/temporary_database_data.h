// TABSTemporaryDatabaseData: the temporary database "TEMP" of the SQL
// engine's work tables. Objects are numbered from 1; every table has its
// own page store, so the database itself has none.
#pragma once

#include <cstdint>

#include "engine/storage/table/database_data.h"

namespace roz {

class TABSTemporaryDatabaseData : public TABSDatabaseData {
 public:
  static constexpr int32_t kWriteBufferRecords = 10;
  static constexpr int32_t kGrowBy = 1000;

  TABSTemporaryDatabaseData();
  // Deletes every table with force; never throws.
  ~TABSTemporaryDatabaseData() override;

  TABSTableData& NewTableData(TABSCursor& cursor) override;
  int32_t GetNextObjectID() override;                        // 1, 2, 3 ...

 private:
  int32_t object_id_counter_ = 0;
};

}  // namespace roz
