// TABSLocalCursor: opening and closing, the table locks, the forwarding of
// the definition operations to the cursor's definitions part, field
// definitions and values, and new records.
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
#include "engine/datasets/local/table_change_watch.h"
#include "engine/storage/table/constraint_manager.h"
#include "engine/storage/table/database_data.h"
#include "engine/storage/disk/disk_engine_interfaces.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/table_data.h"
#include "platform/text/case_mapping.h"

namespace roz {

namespace {

// Each check that fails in these operations raises its own native code, so an error can be traced
// to its operation even where several checks share one message text.
constexpr int32_t kNoDatabaseCode = 20151;
constexpr int32_t kInitFieldDefsNilCode = 10264;
constexpr int32_t kOpenTableNotFoundCode = 10028;
constexpr int32_t kLockTableDataNilCode = 10260;
constexpr int32_t kUnlockTableDataNilCode = 10261;
constexpr int32_t kLockTableNilCode = 20221;
constexpr int32_t kUnlockTableNilCode = 20222;
constexpr int32_t kCopySourceFieldNoCode = 10501;
constexpr int32_t kCopyDestFieldNoCode = 10502;
constexpr int32_t kCopyRecordNilCode = 10503;
constexpr int32_t kCopySourceTableNilCode = 10504;
constexpr int32_t kCopyDestTableNilCode = 10505;
constexpr int32_t kInitRecordNilCode = 10271;
constexpr int32_t kLastAutoincNilCode = 10280;

constexpr const char* kPointerIsNilMessage = "Pointer is nil";
constexpr const char* kInvalidFieldNoMessage = "Invalid field number - FieldNo = %d, FieldCount = %d";

// Holds a table data's lock (the database's) for a scope.
using TableLock = TABSTableData::LockGuard;


}  // namespace

TABSLocalCursor::TABSLocalCursor() = default;

// CloseTable can rethrow a storage error, and an exception that leaves a destructor ends the
// program, so the close runs through BestEffort.
TABSLocalCursor::~TABSLocalCursor() {
  BestEffort("a destructor never throws", [this] { CloseTable(); });
}

// ---- shared helpers ----

TABSDatabaseData* TABSLocalCursor::DatabaseData() const {
  // The bound table's database comes before the session's, because OpenOnTableData binds a table
  // without consulting the session. With no session, or one of another type, the cast gives null
  // and so does the result.
  if (table_data_ != nullptr) return &table_data_->DatabaseData();
  auto* session = dynamic_cast<TABSLocalSession*>(Session);
  return session != nullptr ? session->DatabaseData() : nullptr;
}

TABSDatabaseData& TABSLocalCursor::RequireDatabase() const {
  TABSDatabaseData* database = DatabaseData();
  if (database == nullptr) throw EABSException(kNoDatabaseCode, kPointerIsNilMessage);
  return *database;
}

// The caller passes its own code, so the error tells which operation was called on a cursor with
// no table data bound.
TABSTableData& TABSLocalCursor::RequireTableData(int32_t native_code) const {
  return NotNil(table_data_, native_code);
}

IDiskTableData* TABSLocalCursor::DiskTable() const { return AsDiskTable(table_data_); }

int32_t TABSLocalCursor::SessionID() const { return Session != nullptr ? Session->SessionID : kNoIndex; }

bool TABSLocalCursor::InTransaction() const { return Session != nullptr && Session->InTransaction; }

// All three conditions must hold. A single-user session or an in-memory table skips the storage's
// table locks, and OpenBlob then also skips re-reading the record.
bool TABSLocalCursor::LocksNeeded() const {
  return Session != nullptr && Session->MultiUser && DiskTable() != nullptr;
}

bool TABSLocalCursor::IsTemporaryTableData() const {
  // The flag answers first, without the engine. Otherwise Running is tested before Current, so
  // that the registry is asked only when an engine exists.
  if (TemporaryTable) return true;
  if (!TABSLocalEngine::Running()) return false;
  const TABSDatabaseData* database = DatabaseData();
  return database != nullptr && database == TABSLocalEngine::Current().Registry().TemporaryDatabase();
}

void TABSLocalCursor::ReleaseIfDisk(TABSTableData* table_data) {
  if (IDiskTableData* disk = AsDiskTable(table_data)) disk->FreeIfUnused();
}

// The address follows directly after the fields. With RecordDataSize 100 it takes bytes 100 to
// 105, and SetBufferRecordID puts the bookmark flag at byte 106, so a buffer must be allocated
// beyond RecordDataSize.
RecordID TABSLocalCursor::BufferRecordID(const uint8_t* buffer) const {
  return RecordID::Read(buffer + RecordDataSize);
}

void TABSLocalCursor::SetBufferRecordID(uint8_t* buffer, RecordID record_id, uint8_t bookmark_flag) const {
  record_id.Write(buffer + RecordDataSize);
  buffer[RecordDataSize + RecordID::kSize] = bookmark_flag;
}

// ---- table operations (the definitions part) ----

void TABSLocalCursor::CreateTable(const TABSFieldDefs& field_defs, const TABSIndexDefs& index_defs,
                                  const TABSConstraintDefs& constraint_defs) {
  definitions_.CreateTable(field_defs, index_defs, constraint_defs);
}

void TABSLocalCursor::CreateTableTaking(TABSFieldDefs& field_defs, const TABSIndexDefs& index_defs,
                                        const TABSConstraintDefs& constraint_defs) {
  definitions_.CreateTableTaking(field_defs, index_defs, constraint_defs);
}

void TABSLocalCursor::DeleteTable() { definitions_.DeleteTable(); }

void TABSLocalCursor::EmptyTable() { definitions_.EmptyTable(); }

void TABSLocalCursor::RenameTable(std::string_view new_name) { definitions_.RenameTable(new_name); }

// ---- opening and closing ----

bool TABSLocalCursor::ParkTemporary() {
  if (table_data_ == nullptr || !IsTemporaryTableData()) return false;
  TABSDatabaseData& database = RequireDatabase();
  TABSDatabaseData::LockGuard lock(database);
  // Checked under the database's lock, which OpenTable also holds while it joins a table: no other
  // cursor can join between this check and the emptying and then lose its rows.
  const std::vector<TABSCursor*>& cursors = table_data_->Cursors();
  if (cursors.size() != 1 || cursors.front() != this) return false;
  // Emptied before it is marked: if this raises, the table stays listed and is not taken for a
  // parked one.
  table_data_->EmptyTable(this);
  table_data_->Parked = true;
  return true;
}

void TABSLocalCursor::UnparkTemporary() {
  if (table_data_ == nullptr) return;
  TABSDatabaseData::LockGuard lock(table_data_->DatabaseData());
  table_data_->Parked = false;
}

// Loads the cursor's definitions from the table data's managers, with the table locked so that the
// lists cannot change while they are read.
void TABSLocalCursor::InitFieldDefs() {
  TABSTableData& table_data = RequireTableData(kInitFieldDefsNilCode);
  TableLock lock(table_data);
  // Empty lists stand in where the table data has no field or constraint manager, so LoadFieldDefs
  // gets two lists in either case.
  TABSFieldDefs no_fields;
  TABSConstraintDefs no_constraints;
  LoadFieldDefs(table_data.FieldManager != nullptr ? table_data.FieldManager->FieldDefs : no_fields,
                table_data.ConstraintManager != nullptr ? table_data.ConstraintManager->ConstraintDefs
                                                        : no_constraints);
}

void TABSLocalCursor::OpenTable(const TABSFieldDefs& field_defs, const TABSIndexDefs& index_defs,
                                const TABSConstraintDefs& constraint_defs) {
  // Opening an open cursor again does nothing, so the cursor is never joined twice to its table
  // data. The definitions passed in matter only when a missing in-memory table is created below.
  if (TableOpened) return;
  TABSDatabaseData& database = RequireDatabase();
  // Plans kept between runs hold their tables open: they let go first.
  if (Exclusive) BeforeDatabaseChange(&database);
  // The lock spans the lookup, the making and the joining. Without it two cursors opening the same
  // name could both miss the table and make two table data for it.
  TABSDatabaseData::LockGuard lock(database);
  TABSTableData* table_data = database.FindTableData(*this);
  bool made = false;
  const bool on_disk = AsDiskDatabase(&database) != nullptr;
  if (table_data == nullptr) {
    if (!on_disk) {
      // An in-memory table without table data does not exist, so this is the place to refuse it.
      // For a disk database the missing data only means that nobody has the table open, so new
      // table data is made and OpenCursor finds out whether the table is there.
      if (!CreateMissing) throw EABSException(kOpenTableNotFoundCode, "Table not found, table name = %s", {TableName});
      table_data = &database.NewTableData(*this);
      try {
        definitions_.CreateFromCopies(*table_data, field_defs, index_defs, constraint_defs);
      } catch (...) {
        // A table whose creation failed halfway must leave the database, or the next open would
        // find it by name and use it.
        database.RemoveTableData(*table_data);
        throw;
      }
    } else {
      table_data = &database.NewTableData(*this);
    }
    made = true;
  }
  // Set before OpenCursor, so that it already applies to this open, and set on found table data as
  // well, so that an earlier cursor's choice does not linger.
  table_data->RepairOnOpen = OpenForRepair;
  try {
    table_data->OpenCursor(*this);
  } catch (...) {
    // A missing disk table fails here; its new table data must not linger.
    if (made) ReleaseIfDisk(table_data);
    throw;
  }
  // Bound only once OpenCursor has succeeded. After a failed open the member is unchanged, and
  // CloseTable does not try to leave a table that was never joined.
  table_data_ = table_data;
  created_missing_ = made && !on_disk;
  Bof = true;
  Eof = false;
  definitions_.RefreshIndexDefs();
  OpenBlobs.clear();
  // Set last, so a failed index refresh does not leave the cursor marked open. CloseTable goes by
  // table_data_ and not by this flag, so it still releases the table in that case.
  TableOpened = true;
}

void TABSLocalCursor::OpenOnTableData(TABSTableData& table_data) {
  // InitFieldDefs below takes the same lock again on this thread, so the lock has to be
  // re-entrant. FreeBlobs relies on this too when CloseTable calls it.
  TABSTableData::LockGuard lock(table_data);
  table_data.OpenCursor(*this);
  table_data_ = &table_data;
  Bof = true;
  Eof = false;
  definitions_.RefreshIndexDefs();
  OpenBlobs.clear();
  try {
    InitFieldDefs();
  } catch (...) {
    // Undoes the join only. The table data came from the caller and is neither freed nor deleted
    // here.
    table_data.CloseCursor(*this);
    table_data_ = nullptr;
    throw;
  }
  TableOpened = true;
}

// The order matters: streams are stored first, then the record locks go, then the cursor leaves
// the table data, and last the table data is deleted or released. A cursor with no table data only
// has its definitions and objects cleared, so closing twice does no harm.
void TABSLocalCursor::CloseTable() {
  if (table_data_ != nullptr) {
    // A local copy, since the member is set to null before the last step, which still needs the
    // table data.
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
    // For example, if FreeBlobs raises and CloseCursor then raises too, the table data is still
    // deleted or released, the FreeBlobs error is kept and the CloseCursor error is dropped.
    auto step = [&first_error](auto&& work) {
      try {
        work();
      } catch (...) {
        if (!first_error) first_error = std::current_exception();
      }
    };
    // Streams are stored and freed while the table data still serves them.
    step([this] { FreeBlobs(TBlobsToFree::All); });
    // The locks go after the writable streams were stored and while table_data_ is still set.
    records_.ReleaseLocks();
    // If FreeBlobs stopped at an error, streams are still listed. They are destroyed here without
    // being stored, before the table data they came from can go.
    OpenBlobs.clear();
    step([this, table_data] { table_data->CloseCursor(*this); });
    // Cleared before the last step, so that nothing reaches through the cursor to table data which
    // that step may free.
    table_data_ = nullptr;
    step([this, table_data, parked] {
      if ((CreateMissing || parked) && AsDiskTable(table_data) == nullptr) {
        table_data->DeleteTable(this, TForceDelete::Yes);
      } else {
        ReleaseIfDisk(table_data);
      }
    });
    if (first_error && std::uncaught_exceptions() == 0) {
      // The rethrow skips the call at the end of the method, so the state is cleared here first
      // and the cursor ends up the same with or without an error.
      ClearOpenState();
      std::rethrow_exception(first_error);
    }
  }
  ClearOpenState();
}

void TABSLocalCursor::ClearOpenState() {
  RecordBitmap.reset();
  FilterExpression.reset();
  // A kept projection survives the close, but its FieldNoReference numbers point into
  // TableFieldDefs, which is emptied next. They are usable again once the table's definitions have
  // been loaded.
  if (!KeepProjection) VisibleFieldDefs.Clear();
  TableFieldDefs.Clear();
  IndexDefs.Clear();
  OpenBlobs.clear();
  ConstraintDefs.Clear();
}

// ---- locks ----

void TABSLocalCursor::LockTableData() { RequireTableData(kLockTableDataNilCode).Lock(); }

// Pairs with LockTableData. No guard stands behind the two, so the caller has to unlock on its
// error paths as well.
void TABSLocalCursor::UnlockTableData() { RequireTableData(kUnlockTableDataNilCode).Unlock(); }

// A table that is not on disk needs no table lock and reports success. False therefore means that
// the disk table refused the lock, while an unbound cursor raises.
bool TABSLocalCursor::LockTable(const TABSTableLockRequest& request) {
  if (table_data_ == nullptr) throw EABSException(kLockTableNilCode, kPointerIsNilMessage);
  IDiskTableData* disk = DiskTable();
  return disk == nullptr || disk->LockTable(SessionID(), request);
}

bool TABSLocalCursor::UnlockTable(uint8_t lock_kind, TIgnoreIfNotHeld ignore_if_not_held) {
  if (table_data_ == nullptr) throw EABSException(kUnlockTableNilCode, kPointerIsNilMessage);
  IDiskTableData* disk = DiskTable();
  // As in LockTable, a table that is not on disk answers true without doing anything. The lock is
  // named by session and kind, not by cursor.
  return disk == nullptr || disk->UnlockTable(SessionID(), lock_kind, ignore_if_not_held);
}

// ---- fields and indexes (the definitions part) and field values ----

void TABSLocalCursor::RenameField(std::string_view old_name, std::string_view new_name) {
  definitions_.RenameField(old_name, new_name);
}

// The definitions are refreshed on each call before the base class hands out the list, so a caller
// should not count on an index entry staying the same across calls.
TABSIndexDefs& TABSLocalCursor::GetIndexDefs() {
  definitions_.RefreshIndexDefsLocked();
  return TABSCursor::GetIndexDefs();
}

void TABSLocalCursor::AddIndex(const TABSIndexDef& index_def) { definitions_.AddIndex(index_def); }

void TABSLocalCursor::DeleteIndex(std::string_view index_name) { definitions_.DeleteIndex(index_name); }

void TABSLocalCursor::DeleteAllIndexes() { definitions_.DeleteAllIndexes(); }

void TABSLocalCursor::FindOrCreateIndex(const TABSIndexColumnLists& columns, std::string& index_name, bool& created) {
  definitions_.FindOrCreateIndex(columns, index_name, created);
}

bool TABSLocalCursor::FindIndexByFields(const TABSIndexColumnLists& columns) {
  return definitions_.FindIndexByFields(columns);
}

// Resolves both sides to table field numbers and buffer offsets. The plan holds no values, so one
// plan can serve many records through CopyStoredField. The source number is read by the given
// numbering, the destination number is a visible one: a visible field 0 whose FieldNoReference is
// 3 gives number 3 and the offset of table field 3.
TABSLocalCursor::TFieldCopy TABSLocalCursor::PlanFieldCopy(int32_t field_no, TFieldNumbering numbering,
                                                            const TABSCursor& dest_cursor,
                                                            int32_t dest_field_no) const {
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
  // Both numbers are tested before GetItem uses them. The errors report the numbers as the caller
  // gave them, not the mapped ones.
  if (field_no < 0 || field_no >= source_list.GetCount()) throw bad_source();
  if (dest_field_no < 0 || dest_field_no >= dest_cursor.VisibleFieldDefs.GetCount()) throw bad_dest();
  const int32_t source_no =
      numbering == TFieldNumbering::Table ? field_no : source_list.GetItem(field_no).FieldNoReference;
  const int32_t dest_no = dest_cursor.VisibleFieldDefs.GetItem(dest_field_no).FieldNoReference;
  // A visible field's reference can lie outside the table's fields, for instance when a projection
  // was kept while the table's definitions were cleared, so the mapped numbers are tested as well.
  if (source_no < 0 || source_no >= TableFieldDefs.GetCount()) throw bad_source();
  if (dest_no < 0 || dest_no >= dest_cursor.TableFieldDefs.GetCount()) throw bad_dest();
  const TABSFieldDef& source = TableFieldDefs.GetItem(source_no);
  const TABSFieldDef& dest = dest_cursor.TableFieldDefs.GetItem(dest_no);
  // Type and size must both agree. A 20-byte string goes into another 20-byte string as stored,
  // but into a 30-byte one through a value. BLOBs are left out even when alike, because their slot
  // in the record is not their content.
  const bool as_stored = !IsBlobBaseType(source.BaseFieldType) && !IsBlobBaseType(dest.BaseFieldType) &&
                         source.BaseFieldType == dest.BaseFieldType && source.DataSize == dest.DataSize;
  return {source_no, source.BufferOffset, dest_no, dest.BufferOffset, source.DataSize, as_stored};
}

void TABSLocalCursor::CopyStoredField(const TFieldCopy& copy, const uint8_t* source_record, uint8_t* dest_record) {
  // A set bit means NULL. With SourceNo 3 and DestNo 1, a set bit 3 sets bit 1 and no field bytes
  // move, so the destination's old bytes stay behind the NULL mark.
  if (GetBit(copy.SourceNo, source_record)) {
    SetBit(true, copy.DestNo, dest_record);
    return;
  }
  // The destination may have been NULL before, so its bit is cleared explicitly; otherwise the
  // copied bytes would still read as NULL.
  SetBit(false, copy.DestNo, dest_record);
  std::memcpy(dest_record + copy.DestOffset, source_record + copy.SourceOffset, static_cast<size_t>(copy.Size));
}

// Takes the cheapest route that fits: bytes as stored, then a bare NULL mark, then BLOB to BLOB in
// the tables' own stored form, and last a conversion through copy_value_.
void TABSLocalCursor::CopyFieldValue(int32_t field_no, TFieldNumbering numbering, TABSCursor& dest_cursor,
                                     int32_t dest_field_no) {
  const TFieldCopy copy = PlanFieldCopy(field_no, numbering, dest_cursor, dest_field_no);
  if (CurrentRecordBuffer == nullptr || dest_cursor.CurrentRecordBuffer == nullptr) {
    ThrowNilPointer(kCopyRecordNilCode);
  }
  const int32_t source_no = copy.SourceNo;
  const int32_t dest_no = copy.DestNo;
  const TABSFieldDef& source = TableFieldDefs.GetItem(source_no);
  const TABSFieldDef& dest = dest_cursor.TableFieldDefs.GetItem(dest_no);
  uint8_t* dest_buffer = dest_cursor.CurrentRecordBuffer;

  if (copy.AsStored) {
    CopyStoredField(copy, CurrentRecordBuffer, dest_buffer);
    return;
  }
  // NULL needs no conversion, so it is settled here for the remaining pairs of types, BLOBs
  // included.
  if (GetBit(source_no, CurrentRecordBuffer)) {
    SetBit(true, dest_no, dest_buffer);
    return;
  }
  const bool source_blob = IsBlobBaseType(source.BaseFieldType);
  const bool dest_blob = IsBlobBaseType(dest.BaseFieldType);

  // Only the routes that write a BLOB need the destination's table data. It is looked up when one
  // of them runs, so a cursor of another class can still receive plain fields.
  auto* dest_local = dynamic_cast<TABSLocalCursor*>(&dest_cursor);
  auto dest_table = [dest_local]() -> TABSTableData& {
    if (dest_local == nullptr || dest_local->table_data_ == nullptr) ThrowNilPointer(kCopyDestTableNilCode);
    return *dest_local->table_data_;
  };
  if (source_blob && dest_blob) {
    TABSTableData& source_table = RequireTableData(kCopySourceTableNilCode);
    TABSTableData& target_table = dest_table();
    std::vector<uint8_t> data = source_table.GetBlobData(*this, CurrentRecordBuffer, source_no);
    // Data obtained from GetBlobData goes back to the source table that gave it, also when
    // SetBlobData raises.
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
    // The value takes its own copy, because content ends with this block while the value is still
    // used below.
    copy_value_.SetBuffer(content.data(), static_cast<int32_t>(content.size()), source.BaseFieldType, CopyMode::Copy);
  } else {
    // Passes the number as given together with its numbering, not the mapped source_no, which
    // would be mapped a second time under visible numbering.
    GetFieldValue(copy_value_, field_no, numbering);
  }
  if (dest_blob) {
    TABSTableData& target_table = dest_table();
    copy_value_.ConvertTo(dest.BaseFieldType);
    const auto* bytes = static_cast<const uint8_t*>(copy_value_.Data());
    // A value that is NULL after the conversion gives empty content, and its data pointer is not
    // advanced.
    std::vector<uint8_t> content(bytes, bytes + (copy_value_.IsNull() ? 0 : copy_value_.DataSize()));
    // A text's terminator is not part of the content.
    if (IsStringBaseType(source.BaseFieldType)) {
      // One terminator is cut, and only if it is there: the wide text "ab" held in 6 bytes ends in
      // two zero bytes and becomes 4 bytes, while a narrow "ab" goes from 3 bytes to 2.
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
  // The destination number goes on unmapped, since it is still a visible field number.
  dest_cursor.SetFieldValue(copy_value_, dest_field_no, TFieldNumbering::Visible, nullptr);
}

// ---- new records ----

void TABSLocalCursor::InitRecord(uint8_t* buffer, TApplyDefaults apply_defaults) {
  if (buffer == nullptr) ThrowNilPointer(kInitRecordNilCode);
  // A new record in the cursor's own buffer: BLOB values still loaded there
  // (the last record read, or a post that failed) are freed, not leaked.
  if (buffer == CurrentRecordBuffer) {
    // Must come before InitEmptyRecord, which resets the buffer and with it what leads to the
    // loaded BLOBs.
    if (IDiskTableData* disk = DiskTable()) disk->ReleaseRecordBlobs(buffer);
  }
  InitEmptyRecord(buffer);
  // Defaults need the table's field manager, so they are skipped when no table is bound. A cursor
  // flagged as temporary starts with an empty record even if the caller asks for defaults.
  if (apply_defaults == TApplyDefaults::Yes && !TemporaryTable && table_data_ != nullptr &&
      table_data_->FieldManager != nullptr) {
    table_data_->FieldManager->ApplyDefaults(Session, buffer);
  }
}

void TABSLocalCursor::FreeRecordBuffer(uint8_t*& buffer) {
  if (buffer == nullptr) return;
  // What the table holds for the record is let go first, while the buffer can still be read; then
  // the base class frees the memory.
  ReleaseRecordBufferData(buffer);
  TABSCursor::FreeRecordBuffer(buffer);
}

void TABSLocalCursor::ReleaseRecordBufferData(uint8_t* buffer) {
  // Without table data this does nothing, so buffers whose records hold BLOBs have to be released
  // before CloseTable unbinds the table.
  if (buffer != nullptr && table_data_ != nullptr) table_data_->FreeRecordBuffer(buffer);
}

// Starting an insert takes no lock and changes no state here; the buffer is prepared separately by
// InitRecord.
void TABSLocalCursor::BeginInsert() {}

int64_t TABSLocalCursor::GetLastAutoincValue(int32_t field_no) {
  TABSTableData& table_data = RequireTableData(kLastAutoincNilCode);
  // Held for the read, so that the value is taken while no other holder of the lock can change the
  // table.
  TableLock lock(table_data);
  return table_data.GetLastAutoincValue(*this, field_no);
}

}  // namespace roz
