// TABSTableData: definitions, renaming, index and constraint upkeep, commit
// and rollback rules, and the sequence of the record operations.
#include "engine/storage/table/table_data.h"

#include <cstring>
#include <stdexcept>

#include "engine/core/cursor/base_session.h"
#include "engine/core/compression/compressed_blob_stream.h"
#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/core/streams/temporary_stream.h"
#include "engine/storage/table/constraint_manager.h"
#include "engine/storage/table/database_data.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/table/blob_opening.h"
#include "engine/storage/table/record_bitmap.h"
#include "engine/storage/table/record_operation_guard.h"

namespace roz {

namespace {

// Stands in as the session when a caller passes no cursor, as EmptyTable and DeleteIndex allow.
constexpr int32_t kSystemSession = TABSBaseSession::kSystemSessionID;

constexpr int32_t kNoFieldsCode = 10131;
constexpr int32_t kTableOpenOnRenameCode = 10150;
constexpr int32_t kIndexIDNotFoundCode = 10324;
constexpr int32_t kTableOpenOnDeleteCode = 20017;
constexpr int32_t kIndexNotFoundCode = 20018;
constexpr int32_t kConstraintKindCode = 30058;
constexpr int32_t kFieldNotFoundCode = 30343;
constexpr int32_t kFieldExistsCode = 30344;
// A record operation without a record manager, a record buffer or a
// session, in the order of TRecordOperation: insert, delete, update.
constexpr int32_t kRecordOperationNilCodes[] = {30604, 30605, 30606};

// Throws on a cursor without a session, so a caller that goes on has a session it can read.
int32_t SessionOf(const TABSCursor& cursor) {
  if (cursor.Session == nullptr) throw std::invalid_argument("cursor without a session");
  return cursor.Session->SessionID;
}

// Reads Session without testing it, so call SessionOf on the same cursor first, as
// FindOrCreateIndex does.
TInTransaction InTransactionOf(const TABSCursor& cursor) {
  return cursor.Session->InTransaction ? TInTransaction::Yes : TInTransaction::No;
}

}  // namespace

TABSTableData::TABSTableData(TABSDatabaseData& database_data) : database_data_(database_data) {}

// The explicit resets fix the order in which the managers go, whatever order the members are
// declared in; the field, index and constraint managers were built with a reference to this table,
// which is still whole here. cursors_ holds plain pointers, so clearing it destroys no cursor.
TABSTableData::~TABSTableData() {
  FieldManager.reset();
  IndexManager.reset();
  ConstraintManager.reset();
  RecordManager.reset();
  cursors_.clear();
}

// Writes the IDs into the caller's own list, ahead of the Assign in each setter. Fields, indexes
// and constraints draw on the same database counter, and passing a list a second time numbers it
// afresh.
template <typename Defs>
void TABSTableData::AssignObjectIDs(Defs& defs) {
  for (int32_t i = 0; i < defs.GetCount(); ++i) defs.GetItem(i).ObjectID = database_data_.GetNextObjectID();
}

void TABSTableData::SetFieldDefs(TABSFieldDefs& field_defs) {
  if (FieldManager == nullptr) FieldManager = std::make_unique<TABSBaseFieldManager>(*this);
  AssignObjectIDs(field_defs);
  FieldManager->FieldDefs.Assign(field_defs);
  // Must follow Assign, because the offsets belong to the definitions just taken over;
  // GetRecordLayout later reads the first field's BufferOffset from them.
  FieldManager->CalculateFieldOffsets();
  FieldManager->ResetAutoincCounters();
}

void TABSTableData::SetIndexDefs(TABSIndexDefs& index_defs) {
  if (IndexManager == nullptr) IndexManager = std::make_unique<TABSBaseIndexManager>(*this, PageManager);
  AssignObjectIDs(index_defs);
  IndexManager->DefinitionsChanged();
  IndexManager->IndexDefs.Assign(index_defs);
}

// Every kind is checked before the manager's list is touched, so an unsupported kind throws with
// the manager's earlier constraints still in place. The caller's list has by then received its new
// IDs, and the definitions ahead of the bad one their table name.
void TABSTableData::SetConstraintDefs(TABSConstraintDefs& constraint_defs) {
  if (ConstraintManager == nullptr) ConstraintManager = std::make_unique<TABSBaseConstraintManager>(*this);
  AssignObjectIDs(constraint_defs);
  for (int32_t i = 0; i < constraint_defs.GetCount(); ++i) {
    TABSConstraintDef& def = constraint_defs.GetItem(i);
    switch (def.ConstraintKind) {
      case kConstraintPrimary:
      case kConstraintUnique:
      case kConstraintNotNull:
      case kConstraintCheck:
        def.TableName = TableName;
        break;
      default:
        throw EABSException(kConstraintKindCode, "Not implemented yet");
    }
  }
  ConstraintManager->ConstraintDefs.Assign(constraint_defs);
  ConstraintManager->ResolveAllTargets();
  ConstraintManager->NameConstraints();
}

// A missing field manager counts as zero fields. In that case FirstFieldOffset is set to 0 before
// the throw, and RecordBufferSize keeps its old value.
void TABSTableData::GetRecordLayout(TABSCursor& cursor) {
  const TABSFieldDefs* fields = FieldManager != nullptr ? &FieldManager->FieldDefs : nullptr;
  int32_t count = fields != nullptr ? fields->GetCount() : 0;
  cursor.FirstFieldOffset = count > 0 ? fields->GetItem(0).BufferOffset : 0;
  if (count == 0) throw EABSException(kNoFieldsCode, "Error creating table - no fields were specified");
  cursor.RecordBufferSize = fields->GetRecordBufferSize();
}

// Inside a transaction this does nothing, leaving the pages to whatever ends the transaction;
// Rollback follows the same rule. A table without a page manager has nothing to commit.
void TABSTableData::Commit(int32_t session_id, TInTransaction in_transaction) {
  if (in_transaction == TInTransaction::No && PageManager != nullptr) PageManager->Commit(session_id);
}

void TABSTableData::Rollback(int32_t session_id, TInTransaction in_transaction) {
  if (in_transaction == TInTransaction::No && PageManager != nullptr) PageManager->Rollback(session_id);
}

// Only the check is made here; nothing is removed. The cursor argument is ignored, so the caller's
// own cursor, if open on this table, blocks the delete as well unless force is given.
void TABSTableData::DeleteTable(TABSCursor*, TForceDelete force) {
  if (force == TForceDelete::No && !cursors_.empty()) {
    throw EABSException(kTableOpenOnDeleteCode, "Cannot delete table '%s'. Table is open by another dataset", {TableName});
  }
}

// Resets the counters and empties the indexes, but does not touch the records themselves.
void TABSTableData::EmptyTable(TABSCursor* cursor) {
  if (FieldManager != nullptr) FieldManager->ResetAutoincCounters();
  int32_t session_id = cursor != nullptr ? SessionOf(*cursor) : kSystemSession;
  if (IndexManager != nullptr) IndexManager->EmptyAllIndexes(session_id);
}

// There is no force option here: a single registered cursor, even the caller's own, stops the
// rename.
void TABSTableData::RenameTable(const std::string& new_name, TABSCursor*) {
  if (!cursors_.empty()) {
    throw EABSException(kTableOpenOnRenameCode, "Cannot rename table '%s'. Table is open by another dataset", {TableName});
  }
  TableName = new_name;
}

// Keeps the bare address without owning the cursor. CloseCursor must run before the cursor is
// destroyed, because RollbackSession follows each stored pointer.
void TABSTableData::OpenCursor(TABSCursor& cursor) { cursors_.push_back(&cursor); }

void TABSTableData::CloseCursor(TABSCursor& cursor) {
  std::erase(cursors_, &cursor);
}

// Both names are checked before anything changes, so a refused rename leaves the fields and
// indexes as they were. Renaming a field to its present name is refused too, since the second
// lookup finds the field itself. Index columns are renamed along with it because they refer to
// fields by name.
void TABSTableData::RenameField(const std::string& old_name, const std::string& new_name) {
  TABSFieldDef* field = FieldManager != nullptr ? FieldManager->FieldDefs.FindByName(old_name) : nullptr;
  if (field == nullptr) throw EABSException(kFieldNotFoundCode, "Field '%s' not found", {old_name});
  if (FieldManager->FieldDefs.FindByName(new_name) != nullptr) {
    throw EABSException(kFieldExistsCode, "Cannot rename field '%s'. Field '%s' already exists", {old_name, new_name});
  }
  field->SetName(new_name);
  if (IndexManager != nullptr) IndexManager->RenameIndexColumns(old_name, new_name);
}

void TABSTableData::AddIndex(TABSIndexDef& index_def, TABSCursor& cursor) {
  MemBlock position = cursor.SavePosition();
  // Declared before the build's guard and in the outer scope, so it runs last: a failed build has
  // taken its pages back before the cursor returns to its position. It runs on a throw as well as
  // on a normal return.
  ScopeGuard restore([&cursor, &position] {
    cursor.RestorePosition(position.get());
    TABSCursor::FreePosition(position);
  });
  if (IndexManager == nullptr) IndexManager = std::make_unique<TABSBaseIndexManager>(*this, PageManager);
  {
    // A build that fails (a unique index over repeated keys) takes its
    // pages back, so no half-built tree stays in the file.
    TABSRecordOperationGuard guard(*this, cursor, TGuardedWork::IndexBuild);
    IndexManager->AddIndex(cursor, index_def);
    guard.Release();
  }
  // Only a lasting index on a lasting table is handed to the constraint manager. DeleteIndex makes
  // the same test, so the two must change together.
  if (index_def.Temporary == 0 && !cursor.TemporaryTable) {
    if (ConstraintManager == nullptr) ConstraintManager = std::make_unique<TABSBaseConstraintManager>(*this);
    ConstraintManager->AddIndexConstraint(index_def);
  }
}

// Without a cursor the index is dropped under the system session and the constraints are left
// alone. With one, the definition is looked up first, because its Temporary flag decides whether a
// constraint goes too, and that must be read before DropIndex.
void TABSTableData::DeleteIndex(int32_t index_id, TABSCursor* cursor) {
  if (IndexManager == nullptr) throw EABSException(kIndexNotFoundCode, "Index not found");
  if (cursor == nullptr) {
    IndexManager->DropIndex(kSystemSession, index_id);
    return;
  }
  const TABSIndexDef* def = IndexManager->IndexDefs.FindByObjectID(index_id);
  if (def != nullptr && def->Temporary == 0 && !cursor->TemporaryTable && ConstraintManager != nullptr) {
    ConstraintManager->DeleteIndexConstraint(index_id);
  }
  IndexManager->DropIndex(SessionOf(*cursor), index_id);
}

void TABSTableData::FreeRecordBuffer(uint8_t*) {}

void TABSTableData::FreeBlob(uint8_t*, int32_t) {}

// Hands FreeBlob the whole record buffer and the field's number, not a pointer to the blob. The
// early return spares tables without blob fields the loop.
void TABSTableData::FreeRecordBlobs(uint8_t* buffer) {
  if (FieldManager == nullptr || !FieldManager->HasBlobFields()) return;
  for (int32_t i = 0; i < FieldManager->FieldDefs.GetCount(); ++i) {
    if (IsBlobBaseType(FieldManager->FieldDefs.GetItem(i).BaseFieldType)) FreeBlob(buffer, i);
  }
}

int64_t TABSTableData::GetLastAutoincValue(TABSCursor&, int32_t) { return 0; }

// Refreshes temporary indexes only; undoing pages is the work of Rollback. A session with several
// cursors open here gets one refresh for each, and cursors without a session are skipped. The
// rebuilt flag is required by the call but not used.
void TABSTableData::RollbackSession(int32_t session_id) {
  if (IndexManager == nullptr) return;
  for (TABSCursor* cursor : cursors_) {
    if (cursor->Session == nullptr || cursor->Session->SessionID != session_id) continue;
    bool rebuilt = false;
    IndexManager->RefreshTemporaryIndexes(*cursor, rebuilt);
  }
}

TABSRecordOperationResult TABSTableData::InsertRecord(TABSCursor& cursor) {
  return RunRecordOperation(cursor, TRecordOperation::Insert);
}

TABSRecordOperationResult TABSTableData::UpdateRecord(TABSCursor& cursor) {
  return RunRecordOperation(cursor, TRecordOperation::Update);
}

TABSRecordOperationResult TABSTableData::DeleteRecord(TABSCursor& cursor) {
  return RunRecordOperation(cursor, TRecordOperation::Delete);
}

// Holds the lock from the first check through the commit. A failed check or a refused write comes
// back as a result, while an exception from the Do methods unwinds the guard and reaches the
// caller.
TABSRecordOperationResult TABSTableData::RunRecordOperation(TABSCursor& cursor, TRecordOperation operation) {
  LockGuard lock(*this);
  if (RecordManager == nullptr || cursor.CurrentRecordBuffer == nullptr || cursor.Session == nullptr) {
    ThrowNilPointer(kRecordOperationNilCodes[static_cast<int>(operation)]);
  }
  // Runs under the lock and ahead of the checks, so anything reloaded is in place when they look
  // at the record.
  ReloadSharedState(cursor, operation);
  // A delete has no new values to check. For the other two a std::exception becomes a CheckFailed
  // result carrying its text; the guard does not exist yet, as no record has been written.
  if (operation != TRecordOperation::Delete) {
    try {
      PrepareRecord(cursor, operation);
    } catch (const std::exception& error) {
      return {TRecordOutcome::CheckFailed, error.what()};
    }
  }
  // Comes after the checks, so an update that would store nothing still fails if its record breaks
  // a constraint. Otherwise it reports success without a guard, a write or a commit.
  if (operation == TRecordOperation::Update && UpdateStoresNothing(cursor)) return {};
  {
    TABSRecordOperationGuard guard(*this, cursor, TGuardedWork::RecordOperation);
    bool done = false;
    switch (operation) {
      case TRecordOperation::Insert: done = DoInsertRecord(cursor); break;
      case TRecordOperation::Delete: done = DoDeleteRecord(cursor); break;
      case TRecordOperation::Update: done = DoUpdateRecord(cursor); break;
    }
    if (!done) return {TRecordOutcome::Refused, {}};  // the guard puts everything back
    guard.Release();
  }
  // The guard is released and gone by now, so it cannot undo work that has been committed.
  CommitRecordOperation(cursor);
  return {};
}

void TABSTableData::PrepareRecord(TABSCursor& cursor, TRecordOperation operation) {
  // Autoincrement values go into the buffer first, so that the constraints judge the record as it
  // will be stored.
  if (operation == TRecordOperation::Insert && FieldManager != nullptr) {
    FieldManager->AssignAutoincValues(*cursor.Session, cursor.CurrentRecordBuffer);
  }
  // A cursor on a temporary table checks no constraints, as AddIndex adds none for it.
  if (cursor.TemporaryTable || ConstraintManager == nullptr) return;
  // A broken constraint throws here, and RunRecordOperation turns that into its result;
  // CheckRecord passes No instead and gets a bool.
  ConstraintManager->CheckConstraints(
      cursor.Session->SessionID, cursor.CurrentRecordBuffer, cursor.OldRecordBuffer,
      operation == TRecordOperation::Insert ? TRecordChange::Insert : TRecordChange::Update, cursor.CurrentRecordID,
      TRaiseOnFail::Yes);
}

bool TABSTableData::CheckRecord(TABSCursor& cursor, int32_t session_id, TRecordChange change) {
  LockGuard lock(*this);
  if (ConstraintManager == nullptr) return true;
  return ConstraintManager->CheckConstraints(session_id, cursor.CurrentRecordBuffer, cursor.OldRecordBuffer, change,
                                             cursor.CurrentRecordID, TRaiseOnFail::No);
}

// With a field manager the comparison goes by field definitions and data_size is ignored; without
// one, the first data_size bytes must match exactly.
bool TABSTableData::SameRecordValues(const uint8_t* a, const uint8_t* b, int32_t data_size) const {
  if (FieldManager == nullptr) return std::memcmp(a, b, static_cast<size_t>(data_size)) == 0;
  return FieldManager->CompareRecordBuffers(a, b);
}

void TABSTableData::ReloadSharedState(TABSCursor&, TRecordOperation) {}

bool TABSTableData::UpdateStoresNothing(TABSCursor&) { return false; }

void TABSTableData::RestoreAfterFailedOperation(TABSCursor&) {}

// The lock belongs to the database, so work on one table also holds up locked work on the other
// tables of that database.
void TABSTableData::Lock() { database_data_.Lock(); }
void TABSTableData::Unlock() { database_data_.Unlock(); }

void TABSTableData::DeleteAllIndexes(TABSCursor* cursor) {
  if (IndexManager == nullptr) return;
  // Takes item 0 each time because the list shrinks under the loop. The count is compared to stop
  // an endless loop: from 3 entries a drop must leave 2 or fewer, and 3 again throws.
  while (IndexManager->IndexDefs.GetCount() > 0) {
    int32_t count = IndexManager->IndexDefs.GetCount();
    DeleteIndex(IndexManager->IndexDefs.GetItem(0).ObjectID, cursor);
    if (IndexManager->IndexDefs.GetCount() >= count) throw std::logic_error("DeleteIndex left the index in place");
  }
}

void TABSTableData::FindOrCreateIndex(TABSCursor& cursor, const std::vector<std::string>& field_names,
                                      const std::vector<std::string>& orders, const std::vector<std::string>& cases,
                                      bool& created, std::string& index_name) {
  LockGuard lock(*this);
  MemBlock position = cursor.SavePosition();
  ScopeGuard restore([&cursor, &position] {
    cursor.RestorePosition(position.get());
    TABSCursor::FreePosition(position);
  });
  // Fetched before the build so that a cursor without a session fails before any index work; this
  // also covers InTransactionOf below.
  int32_t session_id = SessionOf(cursor);
  if (IndexManager == nullptr) IndexManager = std::make_unique<TABSBaseIndexManager>(*this, PageManager);
  {
    // A failed build drops only its own pages, never the session's others.
    TABSRecordOperationGuard guard(*this, cursor, TGuardedWork::IndexBuild);
    int32_t index_id = IndexManager->FindOrCreateIndex(cursor, field_names, orders, cases, created);
    // A missing definition throws while the guard is still armed, so an index built by this call
    // is taken back.
    const TABSIndexDef* def = IndexManager->IndexDefs.FindByObjectID(index_id);
    if (def == nullptr) throw EABSException(kIndexIDNotFoundCode, "Cannot find index by ID = %d", {index_id});
    index_name = def->Name().str();
    guard.Release();
  }
  // Runs whether the index was found or built. The cursor's position is restored after the commit
  // but still under the lock, since locals are destroyed in reverse order.
  Commit(session_id, InTransactionOf(cursor));
}

bool TABSTableData::FindIndexByFields(TABSCursor& cursor, const std::vector<std::string>& field_names,
                                      const std::vector<std::string>& orders, const std::vector<std::string>& cases) {
  LockGuard lock(*this);
  if (IndexManager == nullptr) return false;
  return IndexManager->IndexExists(field_names, orders, cursor.TableFieldDefs, SessionOf(cursor), cases);
}

bool TABSTableData::DuplicateKeyExists(int32_t session_id, int32_t index_id, const uint8_t* record_buffer,
                                       const uint8_t* old_record_buffer, TRecordChange change) {
  // An empty table, or one without a record manager, cannot hold a duplicate, so the index is not
  // consulted.
  if (RecordCount() <= 0 || IndexManager == nullptr) return false;
  TABSIndex& index = IndexManager->GetIndex(index_id);
  // An update passes both the old and the new record, so the index can tell the record's own key
  // from another's. An update without the old buffer is tested like an insert.
  if (change == TRecordChange::Update && old_record_buffer != nullptr) {
    return !index.IsKeyUniqueForUpdate(session_id, old_record_buffer, record_buffer);
  }
  return !index.IsKeyUnique(session_id, record_buffer);
}

int64_t TABSTableData::RecordCount() const { return RecordManager != nullptr ? RecordManager->RecordCount : 0; }
const TABSRecordChangeLog* TABSBaseRecordManager::ChangeLog(uint64_t&) { return nullptr; }

uint32_t TABSTableData::ChangeCount() const { return RecordManager != nullptr ? RecordManager->ChangeCount : 0; }

TABSBLOBDescriptor BlobSettingsOf(const TABSFieldDef& field) {
  TABSBLOBDescriptor descriptor;
  descriptor.BlockSize = field.BlobBlockSize;
  descriptor.CompressionAlgorithm = field.BlobCompressionAlgorithm;
  descriptor.CompressionMode = field.BlobCompressionMode;
  return descriptor;
}

// The caller gives block_size_code when a zero block size must be refused, and it becomes the code
// of the error; without it zero is let through. Field definitions must already be set, as
// FieldManager is not tested. The result points at the field's definition, so it must not be used
// after the definitions are replaced.
TABSBlobOpening TABSTableData::BeginOpenBlob(const TABSCursor& cursor, int32_t field_no, uint8_t open_mode,
                                             std::optional<int32_t> block_size_code) const {
  const TABSFieldDef& field = FieldManager->FieldDefs.GetItem(field_no);
  if (block_size_code.has_value() && field.BlobBlockSize == 0) {
    throw EABSException(*block_size_code, "Stream block size = 0 is not allowed");
  }
  TABSBlobOpening opening;
  opening.Field = &field;
  opening.Work = std::make_unique<TABSTemporaryStream>(TemporaryPagesFlag ? KeepInMemory::Yes : KeepInMemory::No);
  opening.Descriptor = BlobSettingsOf(field);
  const uint8_t* buffer = cursor.CurrentRecordBuffer;
  // A set bit at the field's number in the record buffer means there is no stored value to read.
  // With open_mode 1 and field 3, a clear bit 3 gives true and a set one false; open_mode 0 gives
  // false either way.
  opening.ReadStored = open_mode != 0 && buffer != nullptr && !GetBit(field_no, buffer);
  return opening;
}

// CurrentRecordID must already name the record just written. A cursor without a bitmap, or with an
// inactive one, is left alone.
void TABSTableData::KeepBitmapAfterWrite(TABSCursor& cursor) {
  // The stamp stays behind, so the next use rebuilds the bitmap.
  auto* bitmap = dynamic_cast<TABSRecordBitmap*>(cursor.RecordBitmap.get());
  if (bitmap != nullptr && bitmap->Active) bitmap->IncludeRecord(cursor.CurrentRecordID);
}

// Needs the change count taken before the delete, to tell whether the bitmap was up to date then.
// With a count going from 7 to 8, a stamp of 7 moves to 8 and the bitmap stays in use; a stamp of
// 5 stays, since earlier changes are still missing from it.
void TABSTableData::KeepBitmapAfterDelete(TABSCursor& cursor, uint32_t change_count_before) {
  auto* bitmap = dynamic_cast<TABSRecordBitmap*>(cursor.RecordBitmap.get());
  if (bitmap == nullptr || !bitmap->Active) return;
  bitmap->ExcludeRecord(cursor.CurrentRecordID);
  // Active is tested again because excluding the record may have changed it. The count is widened
  // to the stamp's signed type, so a negative stamp matches no count.
  if (bitmap->Active && bitmap->Stamp == static_cast<int64_t>(change_count_before) && !cursor.HasPositionKey()) {
    bitmap->Stamp = ChangeCount();
  }
}

}  // namespace roz
