// TABSTable: creating, deleting, emptying and renaming a table, and
// renaming a field. Each works through a cursor of its own while the
// database is held for it, and is refused inside a transaction, except
// emptying, which a rollback undoes.
#include <string>

#include "engine/core/errors/exception.h"
#include "engine/core/services/sql_services.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/core/values/data_types.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/definitions/build_index_def.h"
#include "engine/datasets/definitions/field_def_conversions.h"
#include "engine/datasets/definitions/index_def_conversions.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_session.h"
#include "engine/datasets/table/db_flag_scope.h"
#include "engine/datasets/table/table.h"
#include "engine/storage/locks/table_lock_manager.h"
#include "platform/db/database_error.h"
#include "platform/text/case_mapping.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

constexpr int32_t kOperationNilCode = 20001;
constexpr int32_t kCreateInTransactionCode = 20182;
constexpr int32_t kDeleteInTransactionCode = 20183;
constexpr int32_t kRenameInTransactionCode = 20181;
constexpr int32_t kRenameFieldInTransactionCode = 20179;
constexpr int32_t kMissingFieldNameCode = 30499;
constexpr int32_t kBadFieldSizeCode = 30453;
constexpr int32_t kBadCompressionModeCode = 20257;
constexpr int32_t kGuidTextSize = 38;
constexpr int32_t kAddIndexInTransactionCode = 20175;
constexpr int32_t kDeleteIndexInTransactionCode = 20177;
constexpr int32_t kInvalidIndexNameCode = 20046;
constexpr int32_t kNoIndexFieldCode = 20047;
constexpr int32_t kExclusiveLockCode = 20228;
// With 100 ms between tries, 50 tries give up after about 5 seconds.
constexpr int32_t kExclusiveLockTries = 50;
constexpr int32_t kExclusiveLockDelayMs = 100;

// The exclusive table lock of an index change, let go in every case.
class ExclusiveTableLock {
 public:
  explicit ExclusiveTableLock(TABSLocalCursor& cursor) : cursor_(cursor) {
    TABSTableLockRequest request;
    request.LockKind = lkExclusive;
    request.Tries = kExclusiveLockTries;
    request.DelayMs = kExclusiveLockDelayMs;
    // A refusal is kept and not thrown, so the caller has to ask Held before it changes the table.
    held_ = cursor_.LockTable(request);
  }
  ~ExclusiveTableLock() {
    if (!held_) return;
    try {
      cursor_.UnlockTable(lkExclusive, TIgnoreIfNotHeld::Yes);
    } catch (...) {
      // The lock goes with the session at the latest.
    }
  }
  ExclusiveTableLock(const ExclusiveTableLock&) = delete;
  ExclusiveTableLock& operator=(const ExclusiveTableLock&) = delete;
  bool Held() const { return held_; }

 private:
  TABSLocalCursor& cursor_;
  bool held_ = false;
};

// Empty text counts as blank too, because the search then finds no character and returns npos.
bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

bool NeedsSize(TABSAdvancedType type) {
  return IsStringAdvancedType(type) || IsBytesAdvancedType(type) || type == atGuid;
}

// Meant for values that are not null; the callers test IsNull first.
bool TextIsEmpty(const TABSVariant& value) { return value.GetAsString().empty(); }

// A bound takes the field's base type; an empty text means no bound.
void PrepareBound(TABSVariant& bound, TABSBaseType base_type) {
  // On an integer field, a null bound just takes the integer type, an empty text becomes null and
  // the text "10" is converted to the number 10.
  if (bound.IsNull()) {
    bound.SetDataType(base_type);
  } else if (TextIsEmpty(bound)) {
    bound.SetNull();
  } else {
    bound.ConvertTo(base_type);
  }
}

}  // namespace

// Sets up a cursor on the named table without opening it. The database handle must already exist,
// which is why callers create their DBFlagScope first. The cursor asks for exclusive, writable
// access whatever the table's own properties say.
std::unique_ptr<TABSLocalCursor> TABSTable::OperationCursor() const {
  TABSDatabase* database = Database();
  if (database == nullptr || database->Handle() == nullptr) ThrowNilPointer(kOperationNilCode);
  auto cursor = std::make_unique<TABSLocalCursor>();
  cursor->Session = database->Handle();
  cursor->TableName = platform::Utf8ToEngine(TableName());
  cursor->TemporaryTable = Temporary();
  cursor->ReadOnly = false;
  cursor->Exclusive = true;
  return cursor;
}

void TABSTable::CheckNotInTransaction(int32_t native_code, std::string_view operation) const {
  // Having no database counts as not being in a transaction; OperationCursor reports that case
  // itself.
  if (Database() != nullptr && Database()->InTransaction()) {
    throw EABSException(native_code, "Cannot perform '%s' operation on a database in transaction",
                        {std::string(operation)});
  }
}

// Throws at the first bad definition. The FieldNo in the message is the position in the list,
// counted from 0.
void TABSTable::CheckFieldDefs() const {
  for (int32_t i = 0; i < AdvFieldDefs.Count(); ++i) {
    const TABSAdvFieldDef& field = AdvFieldDefs.Items(i);
    if (IsBlank(field.Name)) {
      throw EABSException(kMissingFieldNameCode, "Missing field name. FieldNo=%d, table '%s'", {i, TableName()});
    }
    // GUID fields need a size here as well, so CreateTable has to fill it in before this check on
    // both of its paths.
    if (NeedsSize(field.DataType) && field.Size < 1) {
      throw EABSException(kBadFieldSizeCode, "Cannot create table '%s' with field: %s %s(%d)",
                          {TableName(), platform::EngineToUtf8(field.Name),
                           std::string(BaseTypeName(AdvancedTypeToBaseType(field.DataType))), field.Size});
    }
    // A blob with algorithm 0 is not compressed and its mode is ignored. With another algorithm,
    // mode 9 passes while 0 and 10 are refused.
    if (IsBlobAdvancedType(field.DataType) && field.BlobCompressionAlgorithm != 0 &&
        (field.BlobCompressionMode == 0 || field.BlobCompressionMode > 9)) {
      throw EABSException(kBadCompressionModeCode,
                          "Invalid BlobCompressionMode (must be in 1..9 range) for blob field '%s'. Cannot create "
                          "table '%s'",
                          {platform::EngineToUtf8(field.Name), TableName()});
    }
  }
}

// Lets a table be created from its field objects. Calculated, lookup and other fields that are not
// data fields have no column and are skipped, and a definition that already has the name wins over
// the field.
void TABSTable::AddFieldDefsFromFields() {
  platform::FieldDefs& defs = GetFieldDefs();
  for (int32_t i = 0; i < FieldCount(); ++i) {
    const platform::Field& field = Fields(i);
    if (field.FieldKind() != platform::FieldKind::Data) continue;
    if (FieldDefsHaveName(defs, field.FieldName())) continue;
    defs.Add(field.FieldName(), field.DataType(), field.Size(), field.Required());
  }
}

// Brings the values of each definition into the form of its column type. It runs before
// CheckFieldDefs, which would otherwise refuse a GUID field whose size was left at 0.
void TABSTable::PrepareFieldDefs() {
  for (int32_t i = 0; i < AdvFieldDefs.Count(); ++i) {
    TABSAdvFieldDef& field = AdvFieldDefs.Items(i);
    const TABSBaseType base_type = AdvancedTypeToBaseType(field.DataType);
    if (!field.DefaultValue.IsNull() && TextIsEmpty(field.DefaultValue)) field.DefaultValue.SetNull();
    // An expression has to stay as written, since converting its text to the column type would
    // fail or lose it. Plain values are converted.
    if (!field.DefaultValue.IsNull() && !SQLServices().IsDefaultValueExpression(field.DefaultValue)) {
      field.DefaultValue.ConvertTo(base_type);
    }
    PrepareBound(field.MinValue, base_type);
    PrepareBound(field.MaxValue, base_type);
    // A size left on a type that takes none, such as 20 on an integer, is dropped.
    if (field.Size != 0 && !IsStringBaseType(base_type) && base_type != btBytes && base_type != btVarBytes) {
      field.Size = 0;
    }
    // Comes after the reset above, so that the size of 38 stands whatever base type a GUID maps
    // to.
    if (field.DataType == atGuid) field.Size = kGuidTextSize;
  }
}

// Settles the indexed key length of each column. The length is held by the engine's form of the
// definition, so each entry is converted there, corrected and converted back, and entries that
// need no correction are left untouched.
void TABSTable::PrepareIndexColumns() {
  for (int32_t i = 0; i < AdvIndexDefs.Count(); ++i) {
    TABSAdvIndexDef& entry = AdvIndexDefs.Items(i);
    // Lists of one entry keep the conversions apart, so that item 0 on either side is this entry.
    TABSAdvIndexDefs one;
    one.Add().Assign(entry);
    TABSIndexDefs engine;
    AdvIndexDefsToEngineIndexDefs(one, engine, GetFieldDefs());
    TABSIndexDef& index = engine.GetItem(0);
    bool changed = false;
    for (TABSIndexColumn& column : index.Columns) {
      // A column whose field is not in the list is treated like a string, which keeps a positive
      // length that was given for it.
      const TABSAdvFieldDef* field = AdvFieldDefs.FindByName(column.FieldName.str());
      const bool sized_key = field == nullptr || IsStringAdvancedType(field->DataType) ||
                             IsBytesAdvancedType(field->DataType);
      // A length of 20 stays on a string column but is replaced on an integer column; a length of
      // 0 is replaced on both. A column already at the default does not count as changed.
      if ((column.MaxIndexedSize <= 0 || !sized_key) && column.MaxIndexedSize != kDefaultKeyLengthLimit) {
        column.MaxIndexedSize = kDefaultKeyLengthLimit;
        changed = true;
      }
    }
    if (!changed) continue;
    TABSAdvIndexDefs back;
    EngineIndexDefsToAdvIndexDefs(engine, back);
    // Assign overwrites the whole entry, so its own temporary flag is carried over the round trip
    // by hand.
    const bool temporary = entry.Temporary;
    entry.Assign(back.Items(0));
    entry.Temporary = temporary;
  }
}

// Brings the plain and the advanced definition lists into step, turns them into engine definitions
// and hands those to the cursor. For fields and indexes alike, the advanced list decides if it has
// entries; otherwise it is filled from the plain one.
void TABSTable::CreateTable() {
  CheckInactive();
  CheckTableName();
  DBFlagScope flag(*this, kTableOperationFlag);
  std::unique_ptr<TABSLocalCursor> cursor = OperationCursor();
  TABSDatabase& database = *Database();
  if (InMemory()) {
    cursor->DisableTempFiles = true;
  } else {
    // In a temporary database the table's own setting counts, otherwise that of the database. An
    // in-memory table goes without temporary files in either case.
    cursor->DisableTempFiles = database.Temporary() ? DisableTempFiles() : database.DisableTempFiles();
  }
  // Runs before the choice below, so that a table described just by its field objects has
  // definitions to convert.
  AddFieldDefsFromFields();
  if (AdvFieldDefs.Count() == 0) {
    SetGuidSizes();
    FieldDefsToAdvFieldDefs(GetFieldDefs(), AdvFieldDefs);
    CheckFieldDefs();
  } else {
    PrepareFieldDefs();
    CheckFieldDefs();
    AdvFieldDefsToFieldDefs(AdvFieldDefs, GetFieldDefs());
  }
  if (AdvIndexDefs.Count() == 0) {
    IndexDefsToAdvIndexDefs(GetIndexDefs(), AdvIndexDefs);
  } else {
    AdvIndexDefsToIndexDefs(AdvIndexDefs, GetIndexDefs());
  }
  // Needs the plain field definitions, which both paths above have filled by now.
  PrepareIndexColumns();
  TABSIndexDefs indexes;
  AdvIndexDefsToEngineIndexDefs(AdvIndexDefs, indexes, GetFieldDefs());
  TABSFieldDefs fields;
  TABSConstraintDefs constraints;
  AdvFieldDefsToEngineDefs(AdvFieldDefs, fields, indexes, Temporary(), constraints);
  // The last step before the engine is called, so a refusal leaves no table behind, although the
  // definition lists have already been brought into step.
  CheckNotInTransaction(kCreateInTransactionCode, "CreateTable");
  // The lists are not used again: the table data may take them.
  cursor->CreateTableTaking(fields, indexes, constraints);
  // Marks both lists as out of date, so that their next update reads them from the new table.
  GetIndexDefs().SetUpdated(false);
  GetFieldDefs().SetUpdated(false);
}

void TABSTable::DeleteTable() {
  // Closes the table itself, where the other operations here refuse an open one.
  if (Active()) Close();
  CheckTableName();
  DBFlagScope flag(*this, kTableOperationFlag);
  std::unique_ptr<TABSLocalCursor> cursor = OperationCursor();
  CheckNotInTransaction(kDeleteInTransactionCode, "DeleteTable");
  cursor->DeleteTable();
}

void TABSTable::EmptyTable() {
  CheckInactive();
  DBFlagScope flag(*this, kTableOperationFlag);
  // The cursor is a temporary that lives until the end of this statement, so it is gone before the
  // flag is released.
  OperationCursor()->EmptyTable();
}

void TABSTable::RenameTable(std::string_view new_name) {
  CheckInactive();
  CheckTableName();
  // An empty name would leave a table that nothing can reach.
  if (IsBlank(new_name)) throw platform::DatabaseError(this, "Missing TableName property");
  DBFlagScope flag(*this, kTableOperationFlag);
  std::unique_ptr<TABSLocalCursor> cursor = OperationCursor();
  CheckNotInTransaction(kRenameInTransactionCode, "RenameTable");
  cursor->RenameTable(platform::Utf8ToEngine(new_name));
  // The property follows once the engine has renamed the table; if that throws, it still names the
  // existing table.
  SetTableName(new_name);
}

void TABSTable::RenameField(std::string_view old_name, std::string_view new_name) {
  CheckInactive();
  // Read before exclusive access is forced on, so that the caller's setting can be put back.
  const bool exclusive = Exclusive();
  SetExclusive(true);
  struct Restore {
    TABSTable& table;
    bool exclusive;
    ~Restore() {
      try {
        table.Close();
      } catch (...) {
        // The close of a failed rename must not hide its error.
      }
      table.exclusive_ = exclusive;
    }
  } restore{*this, exclusive};
  // Opened after the restore object exists, so a failed open also gets the old exclusive setting
  // back.
  Open();
  TABSLocalCursor& cursor = RequireCursor(kOperationNilCode);
  CheckNotInTransaction(kRenameFieldInTransactionCode, "RenameField");
  // Refused after the open, because the message needs the position of the old field, which comes
  // from the cursor. The comparison ignores case, and the position stays -1 if the old name is
  // unknown.
  if (IsBlank(new_name)) {
    // A field renamed to nothing could never be named again.
    int32_t position = -1;
    const std::string engine_old = platform::Utf8ToEngine(old_name);
    for (int32_t i = 0; i < cursor.TableFieldDefs.GetCount(); ++i) {
      if (platform::UpperCase(cursor.TableFieldDefs.GetItem(i).Name().str()) == platform::UpperCase(engine_old)) {
        position = i;
      }
    }
    throw EABSException(kMissingFieldNameCode, "Missing field name. FieldNo=%d, table '%s'", {position, TableName()});
  }
  cursor.RenameField(platform::Utf8ToEngine(old_name), platform::Utf8ToEngine(new_name));
}

namespace {

// The index definitions are stale after an index change, and after a
// failed one too.
struct IndexDefsStaleOnExit {
  TABSTable& table;
  ~IndexDefsStaleOnExit() { table.GetIndexDefs().SetUpdated(false); }
};

}  // namespace

// The open cursor (in browse mode), or a new one on the named table kept
// in `own` for the length of the change.
TABSLocalCursor* TABSTable::IndexChangeCursor(std::unique_ptr<TABSLocalCursor>& own) {
  // The caller passes `own` empty and tells the two cases apart by it afterwards: still null means
  // the table's open cursor is in use, which must outlive the change and is not the caller's to
  // free.
  if (TABSLocalCursor* cursor = Cursor(); cursor != nullptr) {
    CheckBrowseMode();
    return cursor;
  }
  CheckTableName();
  own = CreateCursor();
  if (own == nullptr) ThrowNilPointer(kOperationNilCode);
  return own.get();
}

void TABSTable::AddIndex(std::string_view name, std::string_view fields, platform::IndexOptions options,
                         std::string_view desc_fields, std::string_view case_ins_fields) {
  // The definitions must be current before BuildIndexDef looks up the index fields in them.
  UpdateFieldDefs();
  DBFlagScope flag(*this, kIndexDefsFlag);
  IndexDefsStaleOnExit stale{*this};
  std::unique_ptr<TABSLocalCursor> own;
  TABSLocalCursor* cursor = IndexChangeCursor(own);
  // An open table's cursor is first put on the dataset's current record; a new cursor has no such
  // record.
  if (own == nullptr) UpdateCursorPos();
  // The name, the fields and the transaction are checked before the lock, so a bad call fails at
  // once without waiting for other users.
  if (name.empty()) throw EABSException(kInvalidIndexNameCode, "Invalid index name '%s'", {std::string(name)});
  if (fields.empty()) throw EABSException(kNoIndexFieldCode, "Cannot find index field '%s'", {std::string(fields)});
  CheckNotInTransaction(kAddIndexInTransactionCode, "AddIndex");
  TABSIndexDef index;
  BuildIndexDef(index, platform::Utf8ToEngine(name), platform::Utf8ToEngine(fields), GetFieldDefs(), {},
                platform::Utf8ToEngine(case_ins_fields), platform::Utf8ToEngine(desc_fields), false, options);
  // A cursor created for this change has not been opened, so its field definitions are loaded
  // here.
  if (own != nullptr) cursor->InitFieldDefs();
  // Declared after `own`, so it is destroyed first and unlocks while its cursor still exists.
  ExclusiveTableLock lock(*cursor);
  if (!lock.Held()) {
    throw EABSException(kExclusiveLockCode,
                        "Cannot access table '%s' in exclusive mode. Probably the table is open by another user",
                        {TableName()});
  }
  cursor->AddIndex(index);
}

// Works on an open or a closed table, like AddIndex. The stale marker is declared before the
// cursor, so the definitions are marked once a cursor made for this call is gone, and that also
// happens when the delete throws.
void TABSTable::DeleteIndex(std::string_view name) {
  DBFlagScope flag(*this, kIndexDefsFlag);
  IndexDefsStaleOnExit stale{*this};
  std::unique_ptr<TABSLocalCursor> own;
  TABSLocalCursor* cursor = IndexChangeCursor(own);
  CheckNotInTransaction(kDeleteIndexInTransactionCode, "DeleteIndex");
  if (own != nullptr) cursor->InitFieldDefs();
  cursor->DeleteIndex(platform::Utf8ToEngine(name));
}

}  // namespace roz
