// TABSLocalCursor: opening and closing, the table and index operations,
// field definitions and values, navigation and search.
#include "engine/datasets/local/local_cursor.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "engine/core/containers/bit_array.h"
#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/core/cursor/search_condition_kind.h"
#include "engine/datasets/local/local_database_registry.h"
#include "engine/datasets/local/local_blob_stream.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/local/local_session.h"
#include "engine/storage/table/constraint_manager.h"
#include "engine/storage/table/database_data.h"
#include "engine/storage/disk/disk_engine_interfaces.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/table_data.h"
#include "platform/text/case_mapping.h"

namespace roz {

namespace {

constexpr int32_t kNoDatabaseCode = 20151;
constexpr int32_t kInitFieldDefsNilCode = 10264;
constexpr int32_t kNoSearchConditionsCode = 30601;
constexpr int32_t kDeleteTableNotFoundCode = 20132;
constexpr int32_t kEmptyTableNotFoundCode = 20133;
constexpr int32_t kRenameTableNotFoundCode = 20134;
constexpr int32_t kTableExistsCode = 30451;
constexpr int32_t kRenameIntoItselfCode = 30452;
constexpr int32_t kOpenTableNotFoundCode = 10028;
constexpr int32_t kLockTableDataNilCode = 10260;
constexpr int32_t kUnlockTableDataNilCode = 10261;
constexpr int32_t kLockTableNilCode = 20221;
constexpr int32_t kUnlockTableNilCode = 20222;
constexpr int32_t kRenameFieldNilCode = 10265;
constexpr int32_t kIndexExistsCode = 20022;
constexpr int32_t kAddIndexNilCode = 10266;
constexpr int32_t kIndexNotFoundCode = 20021;
constexpr int32_t kDeleteIndexNilCode = 10267;
constexpr int32_t kDeleteAllIndexesNilCode = 10268;
constexpr int32_t kBlobReadCode = 30640;
constexpr int32_t kBlobOpenForWriteCode = 30641;
constexpr int32_t kBlobWriteCode = 30642;
constexpr int32_t kFindOrCreateIndexNilCode = 10269;
constexpr int32_t kFindIndexByFieldsNilCode = 10270;
constexpr int32_t kCopySourceFieldNoCode = 10501;
constexpr int32_t kCopyDestFieldNoCode = 10502;
constexpr int32_t kCopyRecordNilCode = 10503;
constexpr int32_t kCopySourceTableNilCode = 10504;
constexpr int32_t kCopyDestTableNilCode = 10505;
constexpr int32_t kBlobValueRecordNilCode = 10573;
constexpr int32_t kBlobValueTableNilCode = 10574;
constexpr int32_t kInitRecordNilCode = 10271;
constexpr int32_t kRecordCountNilCode = 10272;
constexpr int32_t kGetRecordNilCode = 10273;
constexpr int32_t kSetRecNoNilCode = 10274;
constexpr int32_t kGetRecNoNilCode = 10275;
constexpr int32_t kSetIndexFieldsNilCode = 10276;
constexpr int32_t kLocateNilCode = 10277;
constexpr int32_t kFindKeyNilCode = 10278;
constexpr int32_t kLookupNilCode = 10279;
constexpr int32_t kLastAutoincNilCode = 10280;

constexpr const char* kPointerIsNilMessage = "Pointer is nil";
constexpr const char* kTableNotFoundMessage = "Table '%s' not found";
constexpr const char* kCannotWriteBlobMessage = "Cannot write BLOB field #%d";
constexpr const char* kInvalidFieldNoMessage = "Invalid field number - FieldNo = %d, FieldCount = %d";

// Holds a table data's lock (the database's) for a scope.
using TableLock = TABSTableData::LockGuard;

// Creates the table from copies of the definitions: the table data may
// change the lists it is given, the caller's stay as they are.
void CreateFromCopies(TABSTableData& table_data, TABSCursor& cursor, const TABSFieldDefs& field_defs,
                      const TABSIndexDefs& index_defs, const TABSConstraintDefs& constraint_defs) {
  TABSFieldDefs fields;
  fields.Assign(field_defs);
  TABSIndexDefs indexes;
  indexes.Assign(index_defs);
  TABSConstraintDefs constraints;
  constraints.Assign(constraint_defs);
  table_data.CreateTable(cursor, fields, indexes, constraints);
}

}  // namespace

TABSLocalCursor::TABSLocalCursor() = default;

TABSLocalCursor::~TABSLocalCursor() {
  BestEffort("a destructor never throws", [this] { CloseTable(); });
}

// ---- shared helpers ----

TABSDatabaseData* TABSLocalCursor::DatabaseData() const {
  if (table_data_ != nullptr) return &table_data_->DatabaseData();
  auto* session = dynamic_cast<TABSLocalSession*>(Session);
  return session != nullptr ? session->DatabaseData() : nullptr;
}

TABSDatabaseData& TABSLocalCursor::RequireDatabase() const {
  TABSDatabaseData* database = DatabaseData();
  if (database == nullptr) throw EABSException(kNoDatabaseCode, kPointerIsNilMessage);
  return *database;
}

TABSTableData& TABSLocalCursor::RequireTableData(int32_t native_code) const {
  return NotNil(table_data_, native_code);
}

IDiskTableData* TABSLocalCursor::DiskTable() const { return AsDiskTable(table_data_); }

int32_t TABSLocalCursor::SessionID() const { return Session != nullptr ? Session->SessionID : kNoIndex; }

bool TABSLocalCursor::InTransaction() const { return Session != nullptr && Session->InTransaction; }

bool TABSLocalCursor::LocksNeeded() const {
  return Session != nullptr && Session->MultiUser && DiskTable() != nullptr;
}

bool TABSLocalCursor::IsTemporaryTableData() const {
  if (TemporaryTable) return true;
  if (!TABSLocalEngine::Running()) return false;
  const TABSDatabaseData* database = DatabaseData();
  return database != nullptr && database == TABSLocalEngine::Current().Registry().TemporaryDatabase();
}

void TABSLocalCursor::ReleaseIfDisk(TABSTableData* table_data) {
  if (IDiskTableData* disk = AsDiskTable(table_data)) disk->FreeIfUnused();
}

RecordID TABSLocalCursor::BufferRecordID(const uint8_t* buffer) const {
  return RecordID::Read(buffer + RecordDataSize);
}

void TABSLocalCursor::SetBufferRecordID(uint8_t* buffer, RecordID record_id, uint8_t bookmark_flag) const {
  record_id.Write(buffer + RecordDataSize);
  buffer[RecordDataSize + RecordID::kSize] = bookmark_flag;
}

void TABSLocalCursor::RefreshIndexDefs() {
  if (table_data_ == nullptr) return;
  if (table_data_->IndexManager != nullptr) {
    IndexDefs.Assign(table_data_->IndexManager->IndexDefs);
  } else {
    IndexDefs.Clear();
  }
}

void TABSLocalCursor::RefreshConstraintDefs() {
  if (table_data_ == nullptr) return;
  if (table_data_->ConstraintManager != nullptr) {
    ConstraintDefs.Assign(table_data_->ConstraintManager->ConstraintDefs);
  } else {
    ConstraintDefs.Clear();
  }
}

std::vector<std::string> TABSLocalCursor::TableFieldNames(const std::vector<std::string>& names) const {
  std::vector<std::string> mapped = names;
  for (std::string& name : mapped) {
    if (TableFieldDefs.IndexOfName(name) >= 0) continue;
    const int32_t visible = VisibleFieldDefs.IndexOfName(name);
    if (visible < 0) continue;
    const int32_t table_no = VisibleFieldDefs.GetItem(visible).FieldNoReference;
    if (table_no >= 0 && table_no < TableFieldDefs.GetCount()) name = TableFieldDefs.GetItem(table_no).Name().str();
  }
  return mapped;
}

std::unique_ptr<IExpression> TABSLocalCursor::NewExpression() {
  std::unique_ptr<IExpression> expression = SQLServices().CreateExpression();
  if (expression == nullptr) {
    throw EABSException(kNoSearchConditionsCode, "Cannot parse a search condition: the SQL engine is not registered");
  }
  return expression;
}

// ---- table operations ----

void TABSLocalCursor::CreateTable(const TABSFieldDefs& field_defs, const TABSIndexDefs& index_defs,
                                  const TABSConstraintDefs& constraint_defs) {
  TABSDatabaseData& database = RequireDatabase();
  TABSDatabaseData::LockGuard lock(database);
  CloseTable();
  if (database.TableExists(TableName)) DeleteTable();
  const bool existed = database.FindTableData(*this) != nullptr;
  TABSTableData& table_data = database.GetTableData(*this);
  try {
    CreateFromCopies(table_data, *this, field_defs, index_defs, constraint_defs);
  } catch (...) {
    // A table that could not be made leaves no table data behind.
    if (AsDiskTable(&table_data) != nullptr) {
      ReleaseIfDisk(&table_data);
    } else if (!existed) {
      database.RemoveTableData(table_data);
    }
    throw;
  }
  ReleaseIfDisk(&table_data);
  CloseTable();
}

void TABSLocalCursor::DeleteTable() {
  TABSDatabaseData& database = RequireDatabase();
  TABSDatabaseData::LockGuard lock(database);
  CloseTable();
  if (!database.TableExists(TableName)) {
    throw EABSException(kDeleteTableNotFoundCode, kTableNotFoundMessage, {TableName});
  }
  TABSTableData& table_data = database.GetTableData(*this);
  if (table_data.FieldManager != nullptr && Session != nullptr) {
    const TABSFieldDefs& fields = table_data.FieldManager->FieldDefs;
    for (int32_t i = 0; i < fields.GetCount(); ++i) Session->DeleteNamedObject(fields.GetItem(i).ObjectID);
  }
  const bool on_disk = AsDiskTable(&table_data) != nullptr;
  table_data.DeleteTable(this, TForceDelete::No);
  if (on_disk) ReleaseIfDisk(&table_data);
  CloseTable();
}

void TABSLocalCursor::EmptyTable() {
  TABSDatabaseData& database = RequireDatabase();
  TABSDatabaseData::LockGuard lock(database);
  CloseTable();
  if (!database.TableExists(TableName)) {
    throw EABSException(kEmptyTableNotFoundCode, kTableNotFoundMessage, {TableName});
  }
  TABSTableData& table_data = database.GetTableData(*this);
  ScopeGuard release([&table_data] { ReleaseIfDisk(&table_data); });
  table_data.EmptyTable(this);
}

bool TABSLocalCursor::ParkTemporary() {
  if (table_data_ == nullptr || !IsTemporaryTableData()) return false;
  TABSDatabaseData& database = RequireDatabase();
  TABSDatabaseData::LockGuard lock(database);
  const std::vector<TABSCursor*>& cursors = table_data_->Cursors();
  if (cursors.size() != 1 || cursors.front() != this) return false;
  table_data_->EmptyTable(this);
  table_data_->Parked = true;
  return true;
}

void TABSLocalCursor::UnparkTemporary() {
  if (table_data_ == nullptr) return;
  TABSDatabaseData::LockGuard lock(table_data_->DatabaseData());
  table_data_->Parked = false;
}

void TABSLocalCursor::RenameTable(std::string_view new_name) {
  TABSDatabaseData& database = RequireDatabase();
  TABSDatabaseData::LockGuard lock(database);
  CloseTable();
  if (!database.TableExists(TableName)) {
    throw EABSException(kRenameTableNotFoundCode, kTableNotFoundMessage, {TableName});
  }
  if (platform::UpperCase(new_name) != platform::UpperCase(TableName) && database.TableExists(new_name)) {
    throw EABSException(kTableExistsCode, "Table %s already exists", {new_name});
  }
  if (new_name == TableName) {
    throw EABSException(kRenameIntoItselfCode, "Cannot rename table '%s' into itself", {TableName});
  }
  TABSTableData& table_data = database.GetTableData(*this);
  {
    ScopeGuard release([&table_data] { ReleaseIfDisk(&table_data); });
    table_data.RenameTable(std::string(new_name), this);
  }
  CloseTable();
  TableName = new_name;
}

// ---- opening and closing ----

void TABSLocalCursor::InitFieldDefs() {
  TABSTableData& table_data = RequireTableData(kInitFieldDefsNilCode);
  TableLock lock(table_data);
  TABSFieldDefs no_fields;
  TABSConstraintDefs no_constraints;
  LoadFieldDefs(table_data.FieldManager != nullptr ? table_data.FieldManager->FieldDefs : no_fields,
                table_data.ConstraintManager != nullptr ? table_data.ConstraintManager->ConstraintDefs
                                                        : no_constraints);
}

void TABSLocalCursor::OpenTable(const TABSFieldDefs& field_defs, const TABSIndexDefs& index_defs,
                                const TABSConstraintDefs& constraint_defs) {
  if (TableOpened) return;
  TABSDatabaseData& database = RequireDatabase();
  TABSDatabaseData::LockGuard lock(database);
  TABSTableData* table_data = database.FindTableData(*this);
  bool made = false;
  const bool on_disk = AsDiskDatabase(&database) != nullptr;
  if (table_data == nullptr) {
    if (!on_disk) {
      if (!CreateMissing) throw EABSException(kOpenTableNotFoundCode, "Table not found, table name = %s", {TableName});
      table_data = &database.NewTableData(*this);
      try {
        CreateFromCopies(*table_data, *this, field_defs, index_defs, constraint_defs);
      } catch (...) {
        database.RemoveTableData(*table_data);
        throw;
      }
    } else {
      table_data = &database.NewTableData(*this);
    }
    made = true;
  }
  table_data->RepairOnOpen = OpenForRepair;
  try {
    table_data->OpenCursor(*this);
  } catch (...) {
    // A missing disk table fails here; its new table data must not linger.
    if (made) ReleaseIfDisk(table_data);
    throw;
  }
  table_data_ = table_data;
  created_missing_ = made && !on_disk;
  Bof = true;
  Eof = false;
  RefreshIndexDefs();
  OpenBlobs.clear();
  TableOpened = true;
}

void TABSLocalCursor::OpenOnTableData(TABSTableData& table_data) {
  TABSTableData::LockGuard lock(table_data);
  table_data.OpenCursor(*this);
  table_data_ = &table_data;
  Bof = true;
  Eof = false;
  RefreshIndexDefs();
  OpenBlobs.clear();
  try {
    InitFieldDefs();
  } catch (...) {
    table_data.CloseCursor(*this);
    table_data_ = nullptr;
    throw;
  }
  TableOpened = true;
}

void TABSLocalCursor::CloseTable() {
  if (table_data_ != nullptr) {
    TABSTableData* table_data = table_data_;
    // The database's lock: the table data may be freed below.
    TABSDatabaseData::LockGuard lock(table_data->DatabaseData());
    // A parked table is empty and waits for its owner alone: closed, it
    // goes, so that no closing path leaves it behind in TEMP.
    const bool parked = std::exchange(table_data->Parked, false);
    // Every step runs whatever the one before did, so that the cursor ends
    // closed; the first error is raised at the end, never while another
    // one unwinds (the destructor and scope guards close cursors too).
    std::exception_ptr first_error;
    auto step = [&first_error](auto&& work) {
      try {
        work();
      } catch (...) {
        if (!first_error) first_error = std::current_exception();
      }
    };
    // Streams are stored and freed while the table data still serves them.
    step([this] { FreeBlobs(TBlobsToFree::All); });
    ReleaseHeldLocks(TKeepTransactionLock::Yes);
    ReleaseDeferredWriteLock();
    OpenBlobs.clear();
    step([this, table_data] { table_data->CloseCursor(*this); });
    table_data_ = nullptr;
    step([this, table_data, parked] {
      if ((CreateMissing || parked) && AsDiskTable(table_data) == nullptr) {
        table_data->DeleteTable(this, TForceDelete::Yes);
      } else {
        ReleaseIfDisk(table_data);
      }
    });
    if (first_error && std::uncaught_exceptions() == 0) {
      ClearOpenState();
      std::rethrow_exception(first_error);
    }
  }
  ClearOpenState();
}

void TABSLocalCursor::ClearOpenState() {
  RecordBitmap.reset();
  FilterExpression.reset();
  if (!KeepProjection) VisibleFieldDefs.Clear();
  TableFieldDefs.Clear();
  IndexDefs.Clear();
  OpenBlobs.clear();
  ConstraintDefs.Clear();
}

// ---- locks ----

void TABSLocalCursor::LockTableData() { RequireTableData(kLockTableDataNilCode).Lock(); }

void TABSLocalCursor::UnlockTableData() { RequireTableData(kUnlockTableDataNilCode).Unlock(); }

bool TABSLocalCursor::LockTable(const TABSTableLockRequest& request) {
  if (table_data_ == nullptr) throw EABSException(kLockTableNilCode, kPointerIsNilMessage);
  IDiskTableData* disk = DiskTable();
  return disk == nullptr || disk->LockTable(SessionID(), request);
}

bool TABSLocalCursor::UnlockTable(uint8_t lock_kind, TIgnoreIfNotHeld ignore_if_not_held) {
  if (table_data_ == nullptr) throw EABSException(kUnlockTableNilCode, kPointerIsNilMessage);
  IDiskTableData* disk = DiskTable();
  return disk == nullptr || disk->UnlockTable(SessionID(), lock_kind, ignore_if_not_held);
}

// ---- fields and indexes ----

void TABSLocalCursor::RenameField(std::string_view old_name, std::string_view new_name) {
  TABSTableData& table_data = RequireTableData(kRenameFieldNilCode);
  TableLock lock(table_data);
  table_data.RenameField(std::string(old_name), std::string(new_name));
}

TABSIndexDefs& TABSLocalCursor::GetIndexDefs() {
  if (table_data_ != nullptr) {
    TableLock lock(*table_data_);
    RefreshIndexDefs();
  }
  return TABSCursor::GetIndexDefs();
}

void TABSLocalCursor::AddIndex(const TABSIndexDef& index_def) {
  if (IndexDefs.FindByName(index_def.Name()) != nullptr) {
    throw EABSException(kIndexExistsCode, "Cannot create index '%s'. Index already exists", {index_def.Name().str()});
  }
  TABSTableData& table_data = RequireTableData(kAddIndexNilCode);
  TableLock lock(table_data);
  TABSIndexDef copy;
  copy.Assign(index_def);
  table_data.AddIndex(copy, *this);
  RefreshIndexDefs();
  RefreshConstraintDefs();
}

void TABSLocalCursor::DeleteIndex(std::string_view index_name) {
  const TABSIndexDef* index = IndexDefs.FindByName(index_name);
  if (index == nullptr) {
    throw EABSException(kIndexNotFoundCode, "Cannot delete index '%s'. Index not found", {index_name});
  }
  TABSTableData& table_data = RequireTableData(kDeleteIndexNilCode);
  TableLock lock(table_data);
  table_data.DeleteIndex(index->ObjectID, this);
  RefreshIndexDefs();
  RefreshConstraintDefs();
  if (!IndexName.empty()) SetIndexName(IndexName);
}

void TABSLocalCursor::DeleteAllIndexes() {
  TABSTableData& table_data = RequireTableData(kDeleteAllIndexesNilCode);
  TableLock lock(table_data);
  table_data.DeleteAllIndexes(this);
  RefreshIndexDefs();
  RefreshConstraintDefs();
  if (!IndexName.empty()) SetIndexName(IndexName);
}

namespace {

// A BLOB field's content in the cursor's current record, read through a
// stream of the table.
std::vector<uint8_t> ReadBlobContent(TABSTableData& table_data, TABSCursor& cursor, int32_t table_field_no) {
  std::unique_ptr<ILocalBLOBStream> stream = table_data.OpenBlob(cursor, table_field_no, kBlobModeRead);
  if (stream == nullptr) return {};
  std::vector<uint8_t> content(static_cast<size_t>(stream->Size()));
  stream->Seek(0, SeekOrigin::Beginning);
  size_t done = 0;
  while (done < content.size()) {
    const auto chunk = static_cast<int32_t>(std::min<size_t>(content.size() - done, size_t{1} << 30));
    const int32_t read = stream->Read(content.data() + done, chunk);
    if (read <= 0) throw EABSException(kBlobReadCode, "Cannot read BLOB field #%d", {table_field_no});
    done += static_cast<size_t>(read);
  }
  return content;
}

// Stores the content as a BLOB field's value in the cursor's current record.
void WriteBlobContent(TABSTableData& table_data, TABSCursor& cursor, int32_t table_field_no,
                      const std::vector<uint8_t>& content) {
  std::unique_ptr<ILocalBLOBStream> stream = table_data.OpenBlob(cursor, table_field_no, kBlobModeWrite);
  if (stream == nullptr) throw EABSException(kBlobOpenForWriteCode, kCannotWriteBlobMessage, {table_field_no});
  size_t done = 0;
  while (done < content.size()) {
    const auto chunk = static_cast<int32_t>(std::min<size_t>(content.size() - done, size_t{1} << 30));
    const int32_t written = stream->Write(content.data() + done, chunk);
    if (written <= 0) throw EABSException(kBlobWriteCode, kCannotWriteBlobMessage, {table_field_no});
    done += static_cast<size_t>(written);
  }
  stream->Modified = true;
  table_data.WriteBlob(cursor, *stream);
}

// The storage reads an order or case entry other than "ASC"/"DESC" and
// "CASE"/"NO_CASE" as "either", so every unmarked column is asked for
// ascending and with case: a descending or caseless index must never serve
// a request for the plain order. A list shorter than the names (empty: none
// given) marks nothing for the names it does not reach.
std::vector<std::string> Explicit(const std::vector<std::string>& list, size_t count, std::string_view marked,
                                  std::string_view plain) {
  std::vector<std::string> entries(count, std::string(plain));
  for (size_t i = 0; i < count && i < list.size(); ++i) {
    if (list[i] == marked) entries[i] = marked;
  }
  return entries;
}

std::vector<std::string> OrderList(const TABSIndexColumnLists& columns) {
  return Explicit(columns.DescFields, columns.FieldNames.size(), "DESC", "ASC");
}

std::vector<std::string> CaseList(const TABSIndexColumnLists& columns) {
  return Explicit(columns.NoCaseFields, columns.FieldNames.size(), "NO_CASE", "CASE");
}

}  // namespace

void TABSLocalCursor::FindOrCreateIndex(const TABSIndexColumnLists& columns, std::string& index_name, bool& created) {
  TABSTableData& table_data = RequireTableData(kFindOrCreateIndexNilCode);
  TableLock lock(table_data);
  created = false;
  table_data.FindOrCreateIndex(*this, TableFieldNames(columns.FieldNames), OrderList(columns), CaseList(columns),
                               created, index_name);
  RefreshIndexDefs();
}

bool TABSLocalCursor::FindIndexByFields(const TABSIndexColumnLists& columns) {
  TABSTableData& table_data = RequireTableData(kFindIndexByFieldsNilCode);
  TableLock lock(table_data);
  return table_data.FindIndexByFields(*this, TableFieldNames(columns.FieldNames), OrderList(columns),
                                      CaseList(columns));
}

void TABSLocalCursor::CopyFieldValue(int32_t field_no, TFieldNumbering numbering, TABSCursor& dest_cursor,
                                     int32_t dest_field_no) {
  const TABSFieldDefs& source_list = numbering == TFieldNumbering::Table ? TableFieldDefs : VisibleFieldDefs;
  // A number out of range as given or once mapped to the table's fields.
  auto bad_source = [&] {
    return EABSException(kCopySourceFieldNoCode, kInvalidFieldNoMessage,
                         {field_no, source_list.GetCount()});
  };
  auto bad_dest = [&] {
    return EABSException(kCopyDestFieldNoCode, kInvalidFieldNoMessage,
                         {dest_field_no, dest_cursor.VisibleFieldDefs.GetCount()});
  };
  if (field_no < 0 || field_no >= source_list.GetCount()) throw bad_source();
  if (dest_field_no < 0 || dest_field_no >= dest_cursor.VisibleFieldDefs.GetCount()) throw bad_dest();
  if (CurrentRecordBuffer == nullptr || dest_cursor.CurrentRecordBuffer == nullptr) {
    ThrowNilPointer(kCopyRecordNilCode);
  }
  const int32_t source_no =
      numbering == TFieldNumbering::Table ? field_no : source_list.GetItem(field_no).FieldNoReference;
  const int32_t dest_no = dest_cursor.VisibleFieldDefs.GetItem(dest_field_no).FieldNoReference;
  if (source_no < 0 || source_no >= TableFieldDefs.GetCount()) throw bad_source();
  if (dest_no < 0 || dest_no >= dest_cursor.TableFieldDefs.GetCount()) throw bad_dest();
  const TABSFieldDef& source = TableFieldDefs.GetItem(source_no);
  const TABSFieldDef& dest = dest_cursor.TableFieldDefs.GetItem(dest_no);
  uint8_t* dest_buffer = dest_cursor.CurrentRecordBuffer;

  if (GetBit(source_no, CurrentRecordBuffer)) {
    SetBit(true, dest_no, dest_buffer);
    return;
  }
  const bool source_blob = IsBlobBaseType(source.BaseFieldType);
  const bool dest_blob = IsBlobBaseType(dest.BaseFieldType);
  if (!source_blob && !dest_blob && source.BaseFieldType == dest.BaseFieldType && source.DataSize == dest.DataSize) {
    SetBit(false, dest_no, dest_buffer);
    std::memcpy(dest_buffer + dest.BufferOffset, CurrentRecordBuffer + source.BufferOffset,
                static_cast<size_t>(source.DataSize));
    return;
  }

  auto* dest_local = dynamic_cast<TABSLocalCursor*>(&dest_cursor);
  auto dest_table = [dest_local]() -> TABSTableData& {
    if (dest_local == nullptr || dest_local->table_data_ == nullptr) ThrowNilPointer(kCopyDestTableNilCode);
    return *dest_local->table_data_;
  };
  if (source_blob && dest_blob) {
    TABSTableData& source_table = RequireTableData(kCopySourceTableNilCode);
    TABSTableData& target_table = dest_table();
    std::vector<uint8_t> data = source_table.GetBlobData(*this, CurrentRecordBuffer, source_no);
    ScopeGuard release([&source_table, &data] { source_table.ReleaseBlobData(data); });
    target_table.SetBlobData(dest_cursor, dest_buffer, dest_no, data);
    return;
  }

  // Differing types: through a value, cast to the destination's type. A
  // BLOB gives and takes its content, not its slot: through the table's
  // streams, since its BLOB data is the stored (compressed) form.
  ScopeGuard clear([this] { copy_value_.SetNull(); });
  if (source_blob) {
    std::vector<uint8_t> content = ReadBlobContent(RequireTableData(kCopySourceTableNilCode), *this, source_no);
    copy_value_.SetBuffer(content.data(), static_cast<int32_t>(content.size()), source.BaseFieldType, CopyMode::Copy);
  } else {
    GetFieldValue(copy_value_, field_no, numbering);
  }
  if (dest_blob) {
    TABSTableData& target_table = dest_table();
    copy_value_.ConvertTo(dest.BaseFieldType);
    const auto* bytes = static_cast<const uint8_t*>(copy_value_.Data());
    std::vector<uint8_t> content(bytes, bytes + (copy_value_.IsNull() ? 0 : copy_value_.DataSize()));
    // A text's terminator is not part of the content.
    if (IsStringBaseType(source.BaseFieldType)) {
      const size_t terminator = IsWideStringBaseType(source.BaseFieldType) ? 2 : 1;
      if (content.size() >= terminator &&
          std::all_of(content.end() - static_cast<std::ptrdiff_t>(terminator), content.end(),
                      [](uint8_t b) { return b == 0; })) {
        content.resize(content.size() - terminator);
      }
    }
    WriteBlobContent(target_table, dest_cursor, dest_no, content);
    return;
  }
  dest_cursor.SetFieldValue(copy_value_, dest_field_no, TFieldNumbering::Visible, nullptr);
}

void TABSLocalCursor::WriteBlobValue(int32_t table_field_no, const std::vector<uint8_t>& content) {
  if (CurrentRecordBuffer == nullptr) ThrowNilPointer(kBlobValueRecordNilCode);
  WriteBlobContent(RequireTableData(kBlobValueTableNilCode), *this, table_field_no, content);
}

// ---- records and navigation ----

void TABSLocalCursor::InitRecord(uint8_t* buffer, TApplyDefaults apply_defaults) {
  if (buffer == nullptr) ThrowNilPointer(kInitRecordNilCode);
  // A new record in the cursor's own buffer: BLOB values still loaded there
  // (the last record read, or a post that failed) are freed, not leaked.
  if (buffer == CurrentRecordBuffer) {
    if (IDiskTableData* disk = DiskTable()) disk->ReleaseRecordBlobs(buffer);
  }
  InitEmptyRecord(buffer);
  if (apply_defaults == TApplyDefaults::Yes && !TemporaryTable && table_data_ != nullptr &&
      table_data_->FieldManager != nullptr) {
    table_data_->FieldManager->ApplyDefaults(Session, buffer);
  }
}

void TABSLocalCursor::FreeRecordBuffer(uint8_t*& buffer) {
  if (buffer == nullptr) return;
  if (table_data_ != nullptr) table_data_->FreeRecordBuffer(buffer);
  TABSCursor::FreeRecordBuffer(buffer);
}

int64_t TABSLocalCursor::GetRecordCount() { return RequireTableData(kRecordCountNilCode).GetRecordCount(*this); }

TABSGetRecordResult TABSLocalCursor::GetRecord(TABSGetRecordMode mode) {
  TABSTableData& table_data = RequireTableData(kGetRecordNilCode);
  TableLock lock(table_data);
  return table_data.GetRecord(*this, mode);
}

void TABSLocalCursor::SetRecNo(int64_t record_no) { RequireTableData(kSetRecNoNilCode).SetRecNo(*this, record_no); }

int64_t TABSLocalCursor::GetRecNo() { return RequireTableData(kGetRecNoNilCode).GetRecNo(*this); }

void TABSLocalCursor::First() {
  Bof = true;
  Eof = false;
}

void TABSLocalCursor::Last() {
  Bof = false;
  Eof = true;
}

void TABSLocalCursor::BeginInsert() {}

void TABSLocalCursor::SetIndexFields(const TABSIndexColumnLists& columns) {
  TABSTableData& table_data = RequireTableData(kSetIndexFieldsNilCode);
  TableLock lock(table_data);
  std::string index_name;
  bool created = false;
  FindOrCreateIndex(columns, index_name, created);
  SetIndexName(index_name);
  IndexFieldCount = static_cast<int32_t>(columns.FieldNames.size());
  ResetRecordBitmap();
}

void TABSLocalCursor::SetFilter(std::string_view text, TABSFilterOptions options) {
  FilterExpression.reset();
  std::unique_ptr<IExpression> expression = NewExpression();
  expression->ParseFilter(*this, text, options);
  FilterExpression = std::move(expression);
  ResetRecordBitmap();
}

void TABSLocalCursor::ClearFilter() {
  FilterExpression.reset();
  ResetRecordBitmap();
}

bool TABSLocalCursor::Locate(std::string_view key_fields, std::span<const TABSVariant* const> key_values,
                             TABSLocateOptions options) {
  TABSTableData& table_data = RequireTableData(kLocateNilCode);
  std::unique_ptr<IExpression> expression = NewExpression();
  expression->ParseLocateCondition(*this, key_fields, key_values, options);
  TableLock lock(table_data);
  return table_data.Locate(*this, *expression);
}

bool TABSLocalCursor::FindKey(TFindNearest nearest) {
  TABSTableData& table_data = RequireTableData(kFindKeyNilCode);
  TableLock lock(table_data);
  // The storage takes a condition kind: the key itself, or the nearest
  // following one.
  const TABSSearchConditionKind kind =
      nearest == TFindNearest::Yes ? TABSSearchConditionKind::GreaterOrEqual : TABSSearchConditionKind::Equal;
  return table_data.FindKey(*this, static_cast<uint8_t>(kind));
}

bool TABSLocalCursor::Lookup(std::string_view field_name, int32_t comparison_operator, const TABSVariant& value) {
  TABSTableData& table_data = RequireTableData(kLookupNilCode);
  std::unique_ptr<IExpression> expression = NewExpression();
  expression->ParseLookupCondition(*this, field_name, value, comparison_operator);
  TableLock lock(table_data);
  return table_data.Locate(*this, *expression);
}

int64_t TABSLocalCursor::GetLastAutoincValue(int32_t field_no) {
  TABSTableData& table_data = RequireTableData(kLastAutoincNilCode);
  TableLock lock(table_data);
  return table_data.GetLastAutoincValue(*this, field_no);
}

}  // namespace roz
