// TABSTable: properties, opening, definitions, Exists and the operations the
// SQL layer uses.
#include "engine/datasets/table/table.h"

#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/definitions/engine_field_defs_to_field_defs.h"
#include "engine/datasets/definitions/field_def_conversions.h"
#include "engine/datasets/definitions/index_def_conversions.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_session.h"
#include "engine/datasets/table/db_flag_scope.h"
#include "platform/db/database_error.h"
#include "platform/db/names.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

// Opens one named table through a cursor on its database's session and keeps the dataset's field
// and index definitions in step with what that cursor reports. Opening goes from CreateHandle to
// CreateCursor, then loads the index lists and selects the index. Calls on a closed table, such as
// loading definitions or reading an autoinc value, take a database-use flag, make a short-lived
// cursor the same way and drop it on return. Index operations work on the open cursor and mark the
// index definitions stale when they may have changed.
constexpr int32_t kFindOrCreateIndexNilCode = 10311;
constexpr int32_t kFindIndexByFieldsNilCode = 10514;
constexpr int32_t kSetIndexFieldsNilCode = 10319;
// A GUID as text with braces: 32 hex digits, 4 hyphens and 2 braces make 38 characters.
constexpr int32_t kGuidTextSize = 38;
constexpr int32_t kCreateHandleCode = 20001;

// CreateCursor answers null when there is no database or no session handle. CreateHandle passes
// that null on; callers that cannot go on without a cursor wrap the call in this and get an
// exception instead.
std::unique_ptr<TABSLocalCursor> Required(std::unique_ptr<TABSLocalCursor> cursor) {
  if (cursor == nullptr) throw EABSException(kCreateHandleCode, "Error creating table handle");
  return cursor;
}

bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Fills the three index lists from an open cursor's index definitions.
void LoadIndexDefsFrom(TABSLocalCursor& cursor, TABSDataSet& dataset) {
  EngineIndexDefsToAdvIndexDefs(cursor.GetIndexDefs(), dataset.AdvIndexDefs);
  // Two lists are filled here; the third, GetIndexDefs(), is filled by the callers from
  // AdvIndexDefs right after this returns.
  dataset.RestructureIndexDefs.Assign(dataset.AdvIndexDefs);
}

}  // namespace

TABSTable::TABSTable(platform::ComponentOwner* owner)
    : TABSDataSet(owner), master_link_(std::make_unique<platform::MasterDataLink>(*this)) {
  master_link_->OnMasterChange = [this] { OnMasterChange(); };
  master_link_->OnMasterDisable = [this] { OnMasterDisable(); };
}

TABSTable::~TABSTable() {
  // Closing runs here, while this class's members and overrides still exist; in the base
  // destructor they would be gone. The handlers capture this, so they are cleared before the link
  // itself is destroyed.
  CloseForDestruction();
  master_link_->OnMasterChange = nullptr;
  master_link_->OnMasterDisable = nullptr;
}

// ---------------------------------------------------------------- properties

void TABSTable::SetTableName(std::string_view name) {
  // Setting the name it already has is accepted even on an open table; a different one needs it
  // closed. The event below marks the index definitions stale, see SendDataEvent.
  if (name == table_name_) return;
  CheckInactive();
  table_name_ = std::string(name);
  SendDataEvent(platform::DataEvent::PropertyChange);
}

void TABSTable::SetExclusive(bool exclusive) {
  CheckInactive();
  exclusive_ = exclusive;
}

void TABSTable::CheckTableName() const {
  if (IsBlank(table_name_)) throw platform::DatabaseError(this, "Missing TableName property");
}

bool TABSTable::Exists() {
  if (IsBlank(DatabaseName())) return false;
  try {
    // The flag is taken before Database() is asked, since a closed table is attached to its
    // database through these flags. A failure to attach ends in the catch and reads as not
    // existing.
    DBFlagScope attached(*this, kTableOperationFlag);
    if (Database() == nullptr) return false;
    return Database()->TableExists(table_name_);
  } catch (...) {
    return false;
  }
}

void TABSTable::UseTemporaryDatabase(bool value) {
  CheckInactive();
  temporary_ = value;
  if (value) SetDatabaseName(kTemporaryDatabaseName);
}

void TABSTable::SendDataEvent(platform::DataEvent event, platform::Field* field) {
  if (event == platform::DataEvent::FieldChange && State() == platform::DataSetState::SetKey) SetModified(true);
  if (event == platform::DataEvent::PropertyChange) GetIndexDefs().SetUpdated(false);
  TABSDataSet::SendDataEvent(event, field);
}

// ---------------------------------------------------------------- opening

void TABSTable::SetGuidSizes() {
  platform::FieldDefs& defs = GetFieldDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    if (defs[i].DataType == platform::ftGuid) defs[i].Size = kGuidTextSize;
  }
}

std::unique_ptr<TABSLocalCursor> TABSTable::CreateCursor() {
  TABSDatabase* database = Database();
  if (database == nullptr || database->Handle() == nullptr) return nullptr;
  auto cursor = std::make_unique<TABSLocalCursor>();
  cursor->Session = database->Handle();
  cursor->TableName = platform::Utf8ToEngine(table_name_);
  cursor->Exclusive = exclusive_;
  cursor->ReadOnly = ReadOnly() || database->ReadOnly();
  cursor->TemporaryTable = temporary_;
  if (InMemory()) {
    cursor->DisableTempFiles = true;
  } else {
    // In the temporary database the table's own setting counts; elsewhere the database's does. For
    // an in-memory table neither is asked.
    cursor->DisableTempFiles = database->Temporary() ? disable_temp_files_ : database->DisableTempFiles();
  }
  cursor->CreateMissing = false;
  cursor->OpenForRepair = table_data_option_;
  AddFieldDefsFromFields();

  TABSFieldDefs& fields = MutableEngineFieldDefs();
  TABSIndexDefs indexes;
  TABSConstraintDefs constraints;
  if (InMemory() || temporary_) {
    // The layout a missing work table would be made with.
    if (GetFieldDefs().Count() == 0) {
      AdvFieldDefsToFieldDefs(AdvFieldDefs, GetFieldDefs());
    }
    SetGuidSizes();
    FieldDefsToEngineFieldDefs(GetFieldDefs(), fields);
    if (GetIndexDefs().Count() > 0) {
      // The conversion goes through a local list, so the dataset's own AdvIndexDefs stay as they
      // are.
      TABSAdvIndexDefs adv_indexes;
      IndexDefsToAdvIndexDefs(GetIndexDefs(), adv_indexes);
      AdvIndexDefsToEngineIndexDefs(adv_indexes, indexes, GetFieldDefs());
    }
  }
  cursor->OpenTable(fields, indexes, constraints);
  // The cursor falls back to read-only where it cannot write.
  if (cursor->ReadOnly && !ReadOnly()) SetReadOnly(true);
  return cursor;
}

TABSDataSetCursor TABSTable::CreateHandle() {
  CheckTableName();
  GetIndexDefs().SetUpdated(false);
  // Definitions loaded while closed came from another cursor: the new one
  // sizes its buffers only when it loads them itself.
  GetFieldDefs().SetUpdated(false);
  std::unique_ptr<TABSLocalCursor> cursor = CreateCursor();
  if (cursor == nullptr) return nullptr;
  LoadIndexDefsFrom(*cursor, *this);
  AdvIndexDefsToIndexDefs(AdvIndexDefs, GetIndexDefs());
  GetIndexDefs().SetUpdated(true);
  // Has to follow the loading above: an index chosen by a field list is looked up among the
  // definitions, and their updated mark keeps UpdateIndexDefs from making a second cursor for
  // them.
  const std::string index_name = GetIndexParams(index_text_, index_by_fields_);
  if (!index_name.empty()) cursor->SetIndexName(platform::Utf8ToEngine(index_name));
  return cursor;
}

// ---------------------------------------------------------------- definitions

void TABSTable::LoadFieldDefs() {
  if (Cursor() != nullptr) {
    TABSDataSet::LoadFieldDefs();
    return;
  }
  // Declared before the cursor, so the cursor is freed first and the database is let go
  // afterwards. The other methods here that make their own cursor keep the same order.
  DBFlagScope flag(*this, kFieldDefsFlag);
  CheckTableName();
  std::unique_ptr<TABSLocalCursor> cursor = Required(CreateCursor());
  cursor->InitFieldDefs();
  TABSFieldDefs& fields = MutableEngineFieldDefs();
  fields.Assign(cursor->TableFieldDefs);
  GetFieldDefs().Clear();
  EngineFieldDefsToFieldDefs(fields, cursor->ConstraintDefs, GetFieldDefs());
  EngineDefsToAdvFieldDefs(cursor->VisibleFieldDefs, cursor->TableFieldDefs, cursor->ConstraintDefs, AdvFieldDefs);
  RestructureFieldDefs.Assign(AdvFieldDefs);
}

void TABSTable::UpdateIndexDefs() {
  if (GetIndexDefs().Updated()) return;
  DBFlagScope flag(*this, kIndexDefsFlag);
  UpdateFieldDefs();
  if (Cursor() != nullptr) {
    LoadIndexDefsFrom(*Cursor(), *this);
  } else {
    CheckTableName();
    LoadIndexDefsFrom(*Required(CreateCursor()), *this);
  }
  AdvIndexDefsToIndexDefs(AdvIndexDefs, GetIndexDefs());
  GetIndexDefs().SetUpdated(true);
}

// ---------------------------------------------------------------- operations

void TABSTable::OpenWithTableDataOption() {
  DBFlagScope flag(*this, kTableDataOptionFlag);
  // Declared before the option is set, so that a failed name check or open clears it too;
  // otherwise later cursors would also be opened with OpenForRepair.
  struct ClearOption {
    bool& option;
    ~ClearOption() { option = false; }
  } clear{table_data_option_};
  table_data_option_ = true;
  CheckTableName();
  // The opening itself does the work; the cursor is dropped at the end of the statement.
  Required(CreateCursor());
}

int64_t TABSTable::GetLastAutoincValue(int32_t field_no) {
  if (Cursor() != nullptr) return Cursor()->GetLastAutoincValue(field_no);
  DBFlagScope flag(*this, kFieldDefsFlag);
  CheckTableName();
  return Required(CreateCursor())->GetLastAutoincValue(field_no);
}

int64_t TABSTable::GetLastAutoincValue(std::string_view field_name) {
  // Finds the field's position by name and asks by that number: in a table with the fields ID and
  // NAME, the name NAME gives 1.
  auto number_in = [&](TABSLocalCursor& cursor) {
    for (int32_t i = 0; i < cursor.TableFieldDefs.GetCount(); ++i) {
      if (platform::SameName(platform::EngineToUtf8(cursor.TableFieldDefs.GetItem(i).Name().str()), field_name)) {
        return cursor.GetLastAutoincValue(i);
      }
    }
    throw platform::DatabaseError(this, "Field '" + std::string(field_name) + "' not found");
  };
  if (Cursor() != nullptr) return number_in(*Cursor());
  DBFlagScope flag(*this, kFieldDefsFlag);
  CheckTableName();
  std::unique_ptr<TABSLocalCursor> cursor = Required(CreateCursor());
  cursor->InitFieldDefs();
  return number_in(*cursor);
}

bool TABSTable::ParkEmptyTemporary() {
  if (!temporary_ || !Active() || State() != platform::DataSetState::Browse) return false;
  TABSLocalCursor* cursor = Cursor();
  // A range or filter would narrow the rows of the table's next use.
  if (cursor == nullptr || cursor->IsRangeSet() || cursor->FilterExpression != nullptr || Filtered()) return false;
  return cursor->ParkTemporary();
}

void TABSTable::UnparkTemporary() {
  if (TABSLocalCursor* cursor = Cursor(); cursor != nullptr) cursor->UnparkTemporary();
}

void TABSTable::FindOrCreateIndex(const TABSIndexColumnLists& columns, std::string& index_name, bool& created) {
  NotNil(Cursor(), kFindOrCreateIndexNilCode).FindOrCreateIndex(columns, index_name, created);
  // A new index may have been made, so the next UpdateIndexDefs has to load the definitions again.
  GetIndexDefs().SetUpdated(false);
}

bool TABSTable::FindIndexByFields(const TABSIndexColumnLists& columns) {
  return NotNil(Cursor(), kFindIndexByFieldsNilCode).FindIndexByFields(columns);
}

void TABSTable::SetIndexFields(const TABSIndexColumnLists& columns) {
  TABSLocalCursor& cursor = NotNil(Cursor(), kSetIndexFieldsNilCode);
  cursor.SetIndexFields(columns);
  GetIndexDefs().SetUpdated(false);
  // Kept across SetIndexName, which selects by name and knows nothing of the request. When a
  // request for A is served by an index on A;B, the count to keep is 1, not 2.
  const int32_t field_count = cursor.IndexFieldCount;
  SetIndexName(platform::EngineToUtf8(cursor.IndexName));
  // The index may have more fields than were asked for.
  cursor.IndexFieldCount = field_count;
}

void TABSTable::CopyIndexFrom(TABSTable& other) {
  TABSLocalCursor& cursor = NotNil(Cursor(), kSetIndexFieldsNilCode);
  TABSLocalCursor& other_cursor = NotNil(other.Cursor(), kSetIndexFieldsNilCode);
  // The index is selected by name, so this table needs an index of the same name as the other's.
  // The count is read first and set last, as in SetIndexFields.
  const int32_t field_count = other_cursor.IndexFieldCount;
  SetIndexName(platform::EngineToUtf8(other_cursor.IndexName));
  cursor.IndexFieldCount = field_count;
}

}  // namespace roz
