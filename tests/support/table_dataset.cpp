/*
 * Opens a stored table through a local cursor on the database's session. The name and exclusive
 * flag are read when the cursor is created, so their setters first check that the dataset is
 * inactive.
 */
#include "tests/support/table_dataset.h"

#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_session.h"
#include "platform/text/code_page.h"

namespace roz::test {

// Closes while this class's overrides can still be reached; in the base destructor virtual calls
// no longer get here.
TableDataSet::~TableDataSet() { CloseForDestruction(); }

void TableDataSet::SetTableName(std::string_view name) {
  CheckInactive();
  table_name_ = std::string(name);
}

void TableDataSet::SetExclusive(bool exclusive) {
  CheckInactive();
  exclusive_ = exclusive;
}

TABSDataSetCursor TableDataSet::CreateHandle() {
  // No database or no session yields a null cursor.
  if (Database() == nullptr || Database()->Handle() == nullptr) return nullptr;
  auto cursor = std::make_unique<TABSLocalCursor>();
  cursor->Session = Database()->Handle();
  cursor->TableName = platform::Utf8ToEngine(table_name_);
  cursor->ReadOnly = ReadOnly();
  cursor->Exclusive = exclusive_;
  TABSFieldDefs fields;
  TABSIndexDefs indexes;
  TABSConstraintDefs constraints;
  cursor->OpenTable(fields, indexes, constraints);
  return cursor;
}

}  // namespace roz::test
