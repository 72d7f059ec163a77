// TABSTemporaryDatabaseData: tables and object ids of "TEMP".
#include "engine/storage/temporary/temporary_database_data.h"

#include <memory>

#include "engine/core/cursor/cursor.h"
#include "engine/storage/memory/memory_database_data.h"
#include "engine/storage/temporary/temporary_table_data.h"

namespace roz {

// Builds the work tables of the TEMP database and numbers its objects from a counter kept in the
// database object itself, so a new database starts again at 1.
TABSTemporaryDatabaseData::TABSTemporaryDatabaseData() { DatabaseFileName = "TEMP"; }

TABSTemporaryDatabaseData::~TABSTemporaryDatabaseData() { DeleteAllTablesForced(*this); }

TABSTableData& TABSTemporaryDatabaseData::NewTableData(TABSCursor& cursor) {
  auto table = std::make_unique<TABSTemporaryTableData>(*this, kWriteBufferRecords, kGrowBy);
  table->TableName = cursor.TableName;
  return AddTableData(std::move(table));
}

int32_t TABSTemporaryDatabaseData::GetNextObjectID() {
  // Held across the increment, so two threads cannot draw the same id.
  LockGuard guard(*this);
  return ++object_id_counter_;
}

}  // namespace roz
