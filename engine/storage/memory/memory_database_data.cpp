// TABSMemoryDatabaseData: sessions, tables and object ids of "MEMORY".
#include "engine/storage/memory/memory_database_data.h"

#include <memory>

#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/best_effort.h"
#include "engine/storage/memory/memory_table_data.h"

namespace roz {

// Sets up the in-memory database, attaches sessions, creates its tables and numbers its objects.
// Table creation and numbering hold the database's lock guard. Destruction runs the forced table
// teardown, a free function that accepts any TABSDatabaseData.
TABSMemoryDatabaseData::TABSMemoryDatabaseData() { DatabaseFileName = "MEMORY"; }

TABSMemoryDatabaseData::~TABSMemoryDatabaseData() { DeleteAllTablesForced(*this); }

void DeleteAllTablesForced(TABSDatabaseData& database) noexcept {
  while (!database.TableDataList().empty()) {
    TABSTableData& table = *database.TableDataList().front();
    BestEffort("teardown goes on: the table is freed below all the same",
               [&] { table.DeleteTable(nullptr, TForceDelete::Yes); });
    // A forced delete keeps a table that still has cursors; teardown does not.
    if (!database.TableDataList().empty() && database.TableDataList().front().get() == &table) {
      // Reached when the delete failed or kept the table.
      database.RemoveTableData(table);
    }
  }
}

void TABSMemoryDatabaseData::ConnectSession(TABSBaseSession& session) {
  // All sessions get the same number, set before the base class connects them.
  session.SessionID = 0;
  TABSDatabaseData::ConnectSession(session);
}

TABSTableData& TABSMemoryDatabaseData::NewTableData(TABSCursor& cursor) {
  LockGuard guard(*this);
  auto table = std::make_unique<TABSMemoryTableData>(*this, kGrowStep);
  table->TableName = cursor.TableName;
  return AddTableData(std::move(table));
}

int32_t TABSMemoryDatabaseData::GetNextObjectID() {
  LockGuard guard(*this);
  return ++next_object_id_;
}

}  // namespace roz
