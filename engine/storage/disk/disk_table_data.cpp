// The disk table data: the table's life (create, open and close with the
// warm table, empty, rename, delete), its definitions and their metadata
// file, and the commit and rollback of its changes.
#include "engine/storage/disk/disk_table_data.h"

#include <algorithm>
#include <vector>

#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/core/services/sql_services.h"
#include "engine/core/streams/memory_stream.h"
#include "engine/core/streams/temporary_stream.h"
#include "engine/core/values/data_types.h"
#include "engine/storage/table/index_key_path.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/table/constraint_manager.h"
#include "engine/storage/disk/disk_blob_manager.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/disk/disk_table_cursor.h"
#include "engine/storage/file/internal_transacted_file.h"
#include "engine/storage/pages/page_header.h"
#include "engine/storage/locks/table_lock_manager.h"
#include "engine/storage/locks/table_locks_file.h"
#include "engine/storage/table/constraint_manager.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/temporary/temporary_page_manager.h"

namespace roz {

using disk_table::InTransactionOf;
using disk_table::kReleaseWhy;
using disk_table::SessionOf;

namespace {

constexpr int32_t kTableOpenOnRenameCode = 10150;
constexpr int32_t kTableOpenOnDeleteCode = 20017;
constexpr int32_t kCreateNoFieldsCode = 20128;
constexpr int32_t kRecordManagerNilCode = 20135;
constexpr int32_t kEmptyTableNilCode = 20137;
constexpr int32_t kNoFieldsCode = 20142;
constexpr int32_t kExclusiveByUserCode = 20208;
constexpr int32_t kOpenLockedCode = 20209;
constexpr int32_t kExclusiveByCursorsCode = 20242;

constexpr uint8_t kMetadataAlgorithm = 1;  // ZLIB
constexpr uint8_t kMetadataMode = 1;
// Fifty tries with a delay of 100 ms let an open wait about five seconds for a lock held by
// others.
TABSTableLockRequest OpenLockRequest(uint8_t kind) { return {.LockKind = kind, .Tries = 50, .DelayMs = 100, .Flag = true}; }

// Restores a value when the scope ends.
template <typename T>
class ValueSetter {
 public:
  // The old value is saved before the new one is set. The destructor puts it back on every way
  // out, exceptions included; copying is barred because a copy would restore it a second time.
  ValueSetter(T& value, T new_value) : value_(value), saved_(value) { value_ = new_value; }
  ~ValueSetter() { value_ = saved_; }
  ValueSetter(const ValueSetter&) = delete;
  ValueSetter& operator=(const ValueSetter&) = delete;

 private:
  T& value_;
  T saved_;
};
using FlagSetter = ValueSetter<bool>;

}  // namespace

TABSDiskTableData::TABSDiskTableData(TABSDiskDatabaseData& database_data)
    : TABSTableData(database_data), database_(database_data) {
  PageManager = database_data.PageManager();
}

TABSDiskTableData::~TABSDiskTableData() {
  FreeManagers();
  FreeFiles();
}

TABSDiskPageManager& TABSDiskTableData::Pages() const { return database_.DiskPageManager(); }

// The cast holds because CreateRecordManager and LoadTable put nothing but a disk record manager
// there. Without one the call raises, so it cannot be used before either has run.
TABSDiskRecordManager& TABSDiskTableData::DiskRecords() const {
  return static_cast<TABSDiskRecordManager&>(NotNil(RecordManager.get(), kRecordManagerNilCode));
}

// Also serves as the test that fields exist: no field manager, or one with no fields, throws.
int32_t TABSDiskTableData::GetStoredRecordSize() const {
  if (FieldManager == nullptr || FieldManager->FieldDefs.GetCount() < 1) {
    throw EABSException(kNoFieldsCode, "Error creating table - no fields were specified");
  }
  return FieldManager->FieldDefs.GetStoredRecordSize();
}

// Needs the record manager in place and the field definitions complete, since both layouts are
// derived from them. It also resets the record counters to zero.
void TABSDiskTableData::InitLayout() {
  DiskRecords().InitLayout(FieldManager->FieldDefs.GetRecordBufferSize(), GetStoredRecordSize());
  state_.InitLayout(FieldManager->FieldDefs.GetCount());
}

void TABSDiskTableData::CreateRecordManager() {
  RecordManager.reset();
  // Called for its exception alone: it stops here if there are no fields, before the field manager
  // is dereferenced below.
  GetStoredRecordSize();
  RecordManager = std::make_unique<TABSDiskRecordManager>(Pages(), *FieldManager, TableID, TableName);
  InitLayout();
}

void TABSDiskTableData::SetFieldDefs(TABSFieldDefs& field_defs) {
  FieldManager = std::make_unique<TABSBaseFieldManager>(*this);
  TABSTableData::SetFieldDefs(field_defs);
}

void TABSDiskTableData::CreateIndexManager() {
  // The old index manager goes first, because it was given a plain pointer to the temporary pages
  // that are replaced next.
  IndexManager.reset();
  // Temporary indexes never reach the database file.
  temporary_pages_ = std::make_unique<TABSTemporaryPageManager>(TemporaryPagesFlag ? TTempPagesInMemory::Yes
                                                                                   : TTempPagesInMemory::No);
  IndexManager = std::make_unique<TABSBaseIndexManager>(*this, temporary_pages_.get());
}

void TABSDiskTableData::SetIndexDefs(TABSIndexDefs& index_defs) {
  CreateIndexManager();
  TABSTableData::SetIndexDefs(index_defs);
}

void TABSDiskTableData::SetConstraintDefs(TABSConstraintDefs& constraint_defs) {
  ConstraintManager = std::make_unique<TABSBaseConstraintManager>(*this);
  TABSTableData::SetConstraintDefs(constraint_defs);
}

void TABSDiskTableData::CreateBlobManager() {
  // The BLOB manager is given the record manager itself, so it has to be made after that one.
  blob_manager_ = std::make_unique<TABSDiskBlobManager>(Pages(), *FieldManager, DiskRecords());
}

// Creates the table's three files: locks, metadata and most-updated state. Their start pages are
// what CreateTable puts in the table list and OpenFiles later needs.
void TABSDiskTableData::CreateFiles() {
  TABSDiskPageManager& pages = Pages();
  lock_file_ = std::make_unique<TABSTableLocksFile>(pages);
  lock_file_->Create(database_.MaxConnections());
  metadata_file_ = std::make_unique<TABSInternalDBTransactedAccessFile>(pages, ptTableMetaData);
  metadata_file_->Create(kSystemSession);
  state_.CreateFile();
}

void TABSDiskTableData::OpenFiles(uint32_t metadata_start, uint32_t most_updated_start, uint32_t locks_start) {
  TABSDiskPageManager& pages = Pages();
  lock_file_ = std::make_unique<TABSTableLocksFile>(pages);
  lock_file_->Open(static_cast<int32_t>(locks_start));
  metadata_file_ = std::make_unique<TABSInternalDBTransactedAccessFile>(pages, ptTableMetaData);
  metadata_file_->Open(static_cast<int32_t>(metadata_start));
  state_.OpenFile(most_updated_start);
}

void TABSDiskTableData::DeleteFiles() {
  if (lock_file_ != nullptr) lock_file_->Delete();
  if (metadata_file_ != nullptr) metadata_file_->Delete(kSystemSession);
  state_.DeleteFile();
}

// Can be called again or after a partial open, since a missing lock file is passed over. A failed
// close is swallowed so that destructors and undo guards can rely on this method.
void TABSDiskTableData::FreeFiles() noexcept {
  BestEffort("freeing never fails; the lock file goes with the process", [this] {
    if (lock_file_ != nullptr) lock_file_->Close();
  });
  lock_file_.reset();
  metadata_file_.reset();
  state_.FreeFile();
}

// Takes the table out of memory without writing anything, so unwritten state must be stored
// before. The index manager goes before the temporary pages it points to, and the field manager
// last, because others hold references to it.
void TABSDiskTableData::FreeManagers() noexcept {
  warm_ = false;
  state_.Forget();
  RecordManager.reset();
  ConstraintManager.reset();
  IndexManager.reset();
  temporary_pages_.reset();
  blob_manager_.reset();
  FieldManager.reset();
}

// The order of these parts is the format of the metadata file, and LoadMetadata has to read them
// in the same order. Tree roots are stored as they stand now, so work that creates or moves a root
// must come first.
void TABSDiskTableData::SaveMetadata(int32_t session_id) {
  TABSMemoryStream stream;
  FieldManager->SaveMetadata(stream);
  IndexManager->SaveMetadata(stream);
  ConstraintManager->SaveMetadata(stream);
  DiskRecords().SaveMetadata(stream);
  blob_manager_->SaveMetadata(stream);
  metadata_file_->WriteFile(session_id, stream.Memory(), static_cast<uint32_t>(stream.Size()), kMetadataAlgorithm,
                            kMetadataMode);
}

void TABSDiskTableData::LoadMetadata(int32_t session_id) {
  std::vector<uint8_t> bytes = metadata_file_->ReadAll(session_id, true);
  TABSMemoryStream stream;
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Writing left the position at the end, so it is set back before the parts are read.
  stream.SetPosition(0);
  FieldManager->LoadMetadata(stream);
  IndexManager->LoadMetadata(stream);
  ConstraintManager->LoadMetadata(stream);
  DiskRecords().LoadMetadata(stream);
  blob_manager_.reset();
  // Made here, once the fields are loaded, and not in LoadTable with the other managers.
  CreateBlobManager();
  blob_manager_->LoadMetadata(stream);
}

void TABSDiskTableData::WriteUnwrittenState(int32_t session_id) {
  LockGuard lock(*this);
  state_.WriteUnwrittenOf(session_id);
}

void TABSDiskTableData::DropUnwrittenState(int32_t session_id) {
  LockGuard lock(*this);
  state_.DropUnwrittenOf(session_id);
}

bool TABSDiskTableData::StoredAsRead(int32_t session_id, RecordID address, const uint8_t* values, int32_t size) {
  LockGuard lock(*this);
  // Outside a record operation the count in memory is the session's only
  // while its state is current.
  return state_.CurrentFor(session_id) && state_.ReadStillHolds(session_id, address, values, size);
}

void TABSDiskTableData::ReloadMostUpdated(int32_t session_id) { state_.Reload(session_id); }

// Builds the whole table under the system session and commits it in one step. It leaves no
// managers or files loaded: a later open reads everything back from disk.
void TABSDiskTableData::CreateTable(TABSCursor& cursor, TABSFieldDefs& field_defs, TABSIndexDefs& index_defs,
                                    TABSConstraintDefs& constraint_defs) {
  LockGuard lock(*this);
  if (field_defs.GetCount() < 1) throw EABSException(kCreateNoFieldsCode, "Error creating table - no fields were specified");
  // What a later open would refuse as damaged is refused now.
  for (int32_t i = 0; i < field_defs.GetCount(); ++i) {
    const TABSFieldDef& field = field_defs.GetItem(i);
    if (IsBlobBaseType(field.BaseFieldType) &&
        !ValidBlobSettings(field.BlobCompressionAlgorithm, field.BlobCompressionMode, field.BlobBlockSize)) {
      throw EABSException(kBlobSettingsCode,
                          "Error creating table - invalid BLOB settings of field '%s': algorithm %d, mode %d, "
                          "block size %d",
                          {field.Name().str(), field.BlobCompressionAlgorithm, field.BlobCompressionMode,
                           field.BlobBlockSize});
    }
  }
  // Name, flag and number are set first because the managers made below are built from them.
  TableName = cursor.TableName;
  TemporaryPagesFlag = cursor.DisableTempFiles;
  TableID = database_.GetNextObjectID();
  // Declared outside the try, so the tables lock is still held while the commit or the rollback
  // runs.
  TABSTablesLockHolder tables(database_);
  TABSDiskPageManager& pages = Pages();
  try {
    {
      // This guard is not dismissed, so the files are closed on success too. The start pages for
      // the list entry must therefore be read inside this block.
      ScopeGuard free_files([this] { FreeFiles(); });
      CreateFiles();
      SetFieldDefs(field_defs);
      SetIndexDefs(index_defs);
      SetConstraintDefs(constraint_defs);
      CreateRecordManager();
      CreateBlobManager();
      // CreateRecordManager has just set the counters to zero, so this stores the state of an
      // empty table.
      state_.Save(kSystemSession);
      DiskRecords().CreatePageIndex();
      if (blob_manager_->HasBlobFields()) blob_manager_->CreatePageIndex();
      {
        // The index roots belong to this catalogue commit, not to the
        // session's own pending work, which a rollback would drop.
        ValueSetter<int32_t> system(cursor.Session->SessionID, kSystemSession);
        IndexManager->BuildAllIndexes(cursor);
      }
      // Comes after the record tree, the BLOB tree and the indexes are made, because it stores
      // their roots.
      SaveMetadata(kSystemSession);
      TABSTableListEntry entry;
      entry.Name = TableName;
      entry.TableID = static_cast<uint32_t>(TableID);
      entry.MetadataStart = static_cast<uint32_t>(metadata_file_->StartPageNo);
      entry.MostUpdatedStart = state_.FileStart();
      entry.LockFileStart = static_cast<uint32_t>(lock_file_->GetID());
      database_.AddTableToList(entry);
    }
    // Files, definitions and list entry become visible together. If this fails, the handler takes
    // all of them back.
    pages.Commit(kSystemSession);
  } catch (...) {
    BestEffort("the creation's own failure goes on to the caller", [&pages] { pages.Rollback(kSystemSession); });
    FreeManagers();
    throw;
  }
  // Opening loads everything again from the files.
  FreeManagers();
}

// Opens the files named by the table list and rebuilds the managers from the metadata. If any step
// throws, the guard frees everything, so the table is either loaded whole or not at all.
void TABSDiskTableData::LoadTable(TABSCursor& cursor) {
  ScopeGuard undo([this] {
    FreeManagers();
    FreeFiles();
  });
  // Set before CreateIndexManager, which decides by it where temporary pages are kept.
  TemporaryPagesFlag = cursor.DisableTempFiles;
  const TABSTableListEntry entry = database_.FindTableInList(TableName);
  TableID = static_cast<int32_t>(entry.TableID);
  OpenFiles(entry.MetadataStart, entry.MostUpdatedStart, entry.LockFileStart);
  FieldManager = std::make_unique<TABSBaseFieldManager>(*this);
  CreateIndexManager();
  ConstraintManager = std::make_unique<TABSBaseConstraintManager>(*this);
  // The record manager that loads the tree root is the one that stays.
  RecordManager = std::make_unique<TABSDiskRecordManager>(Pages(), *FieldManager, TableID, TableName);
  LoadMetadata(SessionOf(cursor));
  FieldManager->CalculateFieldOffsets();
  // The layout can only be worked out after the fields are loaded, and by then the tree root is
  // loaded too. It is kept aside and set again, so it stands whatever the layout step does.
  const int32_t root = DiskRecords().PageIndex.RootPageNo;
  InitLayout();
  DiskRecords().PageIndex.SetRootPageNo(root);
  // The layout has zeroed the counters, so the stored ones are read after it; CheckAndRepair does
  // its own reload.
  if (RepairOnOpen) {
    CheckAndRepair(cursor);
  } else {
    state_.Reload(SessionOf(cursor));
  }
  OpenExclusive = cursor.Exclusive;
  undo.Dismiss();
}

// Loads the table for its first cursor, or takes over a warm one, registers the cursor and then
// takes its table lock. TableLockHeld is set only at the end, once the lock is certain.
void TABSDiskTableData::OpenCursor(TABSCursor& cursor) {
  LockGuard lock(*this);
  std::unique_ptr<TABSTablesLockHolder> tables;
  // DeleteTable and RenameTable hold the tables lock already and set Deleting, so it is not taken
  // a second time for them.
  if (!Deleting) tables = std::make_unique<TABSTablesLockHolder>(database_);
  // A further exclusive cursor is accepted only if the table was opened exclusively to begin with.
  // EmptyTable, which makes its cursor exclusive, is refused here too while a shared cursor is
  // open.
  if (!Cursors().empty() && cursor.Exclusive && !OpenExclusive) {
    throw EABSException(kExclusiveByCursorsCode,
                        "Cannot access table '%s' in exclusive mode. Probably the table is open by another cursors",
                        {TableName});
  }
  // Asked before the cursor is registered, because the undo below must know whether this call
  // loaded the table.
  const bool first = Cursors().empty();
  if (first && !ReuseWarm(cursor)) LoadTable(cursor);
  TABSTableData::OpenCursor(cursor);
  // A refused lock takes the cursor out again. If it was the first, what was loaded for it is
  // freed; a table that other cursors use stays loaded.
  ScopeGuard take_out([this, &cursor, first] {
    TABSTableData::CloseCursor(cursor);
    if (first && Cursors().empty()) {
      FreeManagers();
      FreeFiles();
    }
  });
  const int32_t session_id = SessionOf(cursor);
  if (cursor.Exclusive) {
    if (!LockTable(session_id, OpenLockRequest(lkExclusive))) {
      throw EABSException(kExclusiveByUserCode,
                          "Cannot access table '%s' in exclusive mode. Probably the table is open by another user",
                          {TableName});
    }
  } else if (!LockTable(session_id, OpenLockRequest(lkOpen))) {
    throw EABSException(kOpenLockedCode, "Cannot open table '%s'. Table is locked", {TableName});
  }
  take_out.Dismiss();
  cursor.TableLockHeld = true;
}

// Stores the pending state, releases the lock, removes the cursor, and after the last one either
// keeps the table warm or frees it.
void TABSDiskTableData::CloseCursor(TABSCursor& cursor) {
  LockGuard lock(*this);
  const auto& cursors = Cursors();
  // A cursor that is not registered is passed over, so closing it twice does nothing the second
  // time.
  if (std::find(cursors.begin(), cursors.end(), &cursor) == cursors.end()) return;
  // The state kept in memory goes with the table: its page takes it first.
  if (cursors.size() == 1) state_.WriteUnwritten();
  if (lock_file_ != nullptr && cursor.TableLockHeld) {
    BestEffort(kReleaseWhy, [&] {
      // The kind is taken from the cursor's present Exclusive flag, so the flag must be the same
      // as at the open. Callers that change it for a while keep the change over both open and
      // close.
      UnlockTable(SessionOf(cursor), cursor.Exclusive ? lkExclusive : lkOpen, TIgnoreIfNotHeld::No);
    });
    cursor.TableLockHeld = false;
  }
  const int32_t session_id = SessionOf(cursor);
  TABSTableData::CloseCursor(cursor);
  if (Cursors().empty()) {
    if (MayStayWarm()) {
      // The managers and files stay loaded without a cursor or a table lock. The session and file
      // generation are recorded so that ReuseWarm can tell whether the memory still matches the
      // file.
      warm_ = true;
      warm_session_ = session_id;
      warm_generation_ = Pages().Generation();
      return;
    }
    // Values still loaded (a store that failed, a record buffer the caller
    // freed) go with the BLOB manager: the cursor's buffers may be gone by
    // now, and a close must not fail over a cache.
    FreeManagers();
    FreeFiles();
  }
}

bool TABSDiskTableData::MayStayWarm() const {
  // A table being deleted or repaired, or one that another process may
  // change, is read afresh. Temporary indexes belong to the cursors that
  // made them and go with them; values a failed store left loaded go with
  // the BLOB manager.
  if (Deleting || RepairOnOpen || !Pages().SoleWriter()) return false;
  // After a table's files were freed or a load was undone, some of these are null, and there is
  // nothing whole to keep.
  if (RecordManager == nullptr || FieldManager == nullptr || IndexManager == nullptr || ConstraintManager == nullptr ||
      blob_manager_ == nullptr || metadata_file_ == nullptr || !state_.FileOpen() || lock_file_ == nullptr) {
    return false;
  }
  if (blob_manager_->LoadedCount() > 0) return false;
  const TABSIndexDefs& indexes = IndexManager->IndexDefs;
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    if (indexes.GetItem(i).Temporary != 0) return false;
  }
  return true;
}

// True means the loaded table serves the new cursor; False means the caller has to run LoadTable.
// The flag is cleared first, so each warm table is taken over once, and the next close decides
// anew.
bool TABSDiskTableData::ReuseWarm(TABSCursor& cursor) {
  if (!warm_) return false;
  warm_ = false;
  const int32_t session_id = SessionOf(cursor);
  // One difference is enough to drop it: another session, a changed generation, other writers, a
  // repair, or another setting for temporary files. If the table was left at generation 40 and the
  // file is at 41, it is loaded afresh.
  if (warm_session_ != session_id || warm_generation_ != Pages().Generation() || !Pages().SoleWriter() ||
      RepairOnOpen || TemporaryPagesFlag != cursor.DisableTempFiles) {
    FreeManagers();
    FreeFiles();
    return false;
  }
  ScopeGuard undo([this] {
    FreeManagers();
    FreeFiles();
  });
  // Definitions and roots are reused, but the counts are still brought up to date for this
  // session.
  state_.Reload(session_id);
  OpenExclusive = cursor.Exclusive;
  undo.Dismiss();
  return true;
}

// Opens the table exclusively, which proves nobody else has it open, frees its contents and files,
// then removes it from the list. One commit covers it all.
void TABSDiskTableData::DeleteTable(TABSCursor* cursor, TForceDelete force) {
  LockGuard lock(*this);
  TABSTableData::DeleteTable(cursor, force);
  if (cursor == nullptr) throw EABSException(kTableOpenOnDeleteCode, "Cannot delete table '%s'. No cursor given", {TableName});
  TABSTablesLockHolder tables(database_);
  // Makes OpenCursor leave out the tables lock, held here already, and keeps CloseCursor from
  // leaving the table warm.
  FlagSetter deleting(Deleting, true);
  FlagSetter exclusive(cursor->Exclusive, true);
  OpenCursor(*cursor);
  TABSDiskPageManager& pages = Pages();
  {
    ScopeGuard finish([&] { BestEffort("the deletion's own failure goes on to the caller", [&] { CloseCursor(*cursor); }); });
    DeleteAllIndexes(nullptr);
    blob_manager_->DropTable(kSystemSession);
    DiskRecords().DropTable(kSystemSession);
    // The lock lives in the lock file, so it is released before that file is deleted. Clearing
    // TableLockHeld keeps CloseCursor from releasing it again.
    UnlockTable(SessionOf(*cursor), lkExclusive, TIgnoreIfNotHeld::No);
    cursor->TableLockHeld = false;
    DeleteFiles();
    FreeFiles();
    // From here the close is done openly, so its failure is raised and not swallowed, and the
    // guard does not close a second time.
    finish.Dismiss();
    CloseCursor(*cursor);
  }
  database_.RemoveTableFromList(TableName);
  pages.Commit(kSystemSession);
}

void TABSDiskTableData::EmptyTable(TABSCursor* cursor) {
  LockGuard lock(*this);
  if (cursor == nullptr) ThrowNilPointer(kEmptyTableNilCode);
  // The open then takes the exclusive lock, and the close, inside the same scope, releases that
  // same kind.
  FlagSetter exclusive(cursor->Exclusive, true);
  OpenCursor(*cursor);
  ScopeGuard close([this, cursor] {
    BestEffort("the emptying's own failure goes on to the caller", [&] { CloseCursor(*cursor); });
  });
  const int32_t session_id = SessionOf(*cursor);
  // The counters reset in memory before they are saved.
  state_.MarkStale();
  TABSTableData::EmptyTable(cursor);
  blob_manager_->EmptyTable(session_id);
  RecordManager->EmptyTable(session_id);
  // Stores the zeroed count and the advanced change counter, so that the commit holds them
  // together with the freed pages.
  state_.Save(session_id);
  Commit(session_id, InTransactionOf(*cursor));
  close.Dismiss();
  CloseCursor(*cursor);
}

// Changes only the entry in the table list. The open and close before it prove that no one else
// uses the table.
void TABSDiskTableData::RenameTable(const std::string& new_name, TABSCursor* cursor) {
  LockGuard lock(*this);
  if (cursor == nullptr) throw EABSException(kTableOpenOnRenameCode, "Cannot rename table '%s'. No cursor given", {TableName});
  TABSTablesLockHolder tables(database_);
  {
    FlagSetter exclusive(cursor->Exclusive, true);
    FlagSetter deleting(Deleting, true);
    OpenCursor(*cursor);
    CloseCursor(*cursor);
  }
  database_.RenameTableInList(TableName, new_name);
  try {
    Pages().Commit(kSystemSession);
  } catch (...) {
    // Takes the renamed entry back, so that it does not go out with a later commit of the system
    // session.
    Pages().Rollback(kSystemSession);
    throw;
  }
}

void TABSDiskTableData::Commit(int32_t session_id, TInTransaction in_transaction) {
  // The commit stores every table's changes of the session.
  if (in_transaction == TInTransaction::No) database_.WriteUnwrittenStates(session_id);
  // The session's own state is what its commit stores, so it stays current.
  const bool current = state_.CurrentFor(session_id);
  TABSTableData::Commit(session_id, in_transaction);
  if (current) state_.NoteCurrent(session_id);
  // Temporary index pages cannot be taken back; they are kept at once.
  if (temporary_pages_ != nullptr) {
    // Most record operations leave them alone: nothing to keep then.
    const TABSSessionPages* pages = temporary_pages_->FindSessionPages(session_id);
    // Changes, a pinned page or an open savepoint is each enough to need the commit. A session
    // with none of them, or without temporary pages, is skipped.
    if (pages != nullptr && (pages->HasChanges() || pages->PinCount > 0 || pages->Save.Depth > 0)) {
      temporary_pages_->Commit(session_id);
    }
  }
}

void TABSDiskTableData::Rollback(int32_t session_id, TInTransaction in_transaction) {
  // The rollback drops every table's changes of the session.
  if (in_transaction == TInTransaction::No) database_.DropUnwrittenStates(session_id);
  TABSTableData::Rollback(session_id, in_transaction);
}

// Drops the session's unwritten counts first, so the reload that follows takes the stored ones. A
// table without open files or a record manager has nothing to reload.
void TABSDiskTableData::RollbackSession(int32_t session_id) {
  DropUnwrittenState(session_id);
  if (temporary_pages_ != nullptr) temporary_pages_->Rollback(session_id);
  if (state_.FileOpen() && RecordManager != nullptr) state_.Reload(session_id);
  TABSTableData::RollbackSession(session_id);
}

void TABSDiskTableData::RenameField(const std::string& old_name, const std::string& new_name) {
  LockGuard lock(*this);
  TABSTableData::RenameField(old_name, new_name);
  // Saved and committed as the system session at once, so the new name does not depend on how the
  // user's transaction ends.
  SaveMetadata(kSystemSession);
  Pages().Commit(kSystemSession);
}

void TABSDiskTableData::AddIndex(TABSIndexDef& index_def, TABSCursor& cursor) {
  LockGuard lock(*this);
  TABSTableData::AddIndex(index_def, cursor);
  // Follows the creation, because the new definition and its root are part of the metadata. It
  // runs under the cursor's session and so belongs to that session's transaction.
  SaveMetadata(SessionOf(cursor));
  Commit(SessionOf(cursor), InTransactionOf(cursor));
}

void TABSDiskTableData::DeleteIndex(int32_t index_id, TABSCursor* cursor) {
  LockGuard lock(*this);
  const TABSIndexDef* def = IndexManager != nullptr ? IndexManager->IndexDefs.FindByObjectID(index_id) : nullptr;
  // Read before the base call, which removes the definition that `def` points to.
  const bool temporary = def != nullptr && def->Temporary != 0;
  TABSTableData::DeleteIndex(index_id, cursor);
  // Without a cursor there is no session to save for, so storing and committing the change is left
  // to the caller.
  if (cursor == nullptr) return;
  // Temporary indexes are not kept in the database file, so removing one needs no new metadata.
  if (!temporary) SaveMetadata(SessionOf(*cursor));
  Commit(SessionOf(*cursor), InTransactionOf(*cursor));
}

void TABSDiskTableData::FreeIfUnused() {
  // The database lock covers both the test and the removal, so the table cannot come into use
  // between them. A warm table is kept, though it has no cursor.
  TABSDatabaseData::LockGuard guard(database_);
  if (Cursors().empty() && !warm_) database_.RemoveTableData(*this);
}

}  // namespace roz
