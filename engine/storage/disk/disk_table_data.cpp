// The disk table data: table life (create, open, empty, rename, delete),
// metadata and most-updated state, record operations with BLOBs and
// indexes, and multi-user table locks around the reading operations.
#include "engine/storage/disk/disk_table_data.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/cursor/base_session.h"
#include "engine/core/containers/bit_array.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/values/data_types.h"
#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/streams/memory_stream.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/core/services/sql_services.h"
#include "engine/core/streams/temporary_stream.h"
#include "engine/storage/btree/btree_key_path.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/table/constraint_manager.h"
#include "engine/storage/disk/disk_blob_manager.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/file/internal_transacted_file.h"
#include "engine/storage/pages/page_header.h"
#include "engine/storage/locks/table_lock_manager.h"
#include "engine/storage/locks/table_locks_file.h"
#include "engine/storage/pages/table_pages_cache_manager.h"
#include "engine/storage/temporary/temporary_page_manager.h"

namespace roz {

namespace {

constexpr int32_t kRepairLargeRecordsCode = 10512;
constexpr int32_t kTableOpenOnRenameCode = 10150;
constexpr int32_t kTableOpenOnDeleteCode = 20017;
constexpr int32_t kCreateNoFieldsCode = 20128;
constexpr int32_t kRecordManagerNilCode = 20135;
constexpr int32_t kEmptyTableNilCode = 20137;
constexpr int32_t kNoFieldsCode = 20142;
constexpr int32_t kBlobBlockSizeCode = 20149;
constexpr int32_t kHeaderDataCode = 20164;
constexpr int32_t kMostUpdatedFileNilCode = 20176;
constexpr int32_t kExclusiveByUserCode = 20208;
constexpr int32_t kOpenLockedCode = 20209;
constexpr int32_t kExclusiveByCursorsCode = 20242;
constexpr int32_t kBlobSizeCode = 20248;
// "Table '%s' is locked" when the read lock cannot be had: Locate, FindKey,
// SetRecNo, GetRecNo, the record count, SetRecNoPhysical, GetRecNoPhysical.
constexpr int32_t kLocateLockedCode = 20214;
constexpr int32_t kFindKeyLockedCode = 20215;
constexpr int32_t kSetRecNoLockedCode = 20216;
constexpr int32_t kGetRecNoLockedCode = 20217;
constexpr int32_t kRecordCountLockedCode = 20218;
constexpr int32_t kSetRecNoPhysicalLockedCode = 20219;
constexpr int32_t kGetRecNoPhysicalLockedCode = 20220;

constexpr const char* kReleaseWhy = "a release never hides the outcome of the work it ends";

int32_t SessionOf(const TABSCursor& cursor) { return cursor.Session->SessionID; }

TInTransaction InTransactionOf(const TABSCursor& cursor) {
  return cursor.Session->InTransaction ? TInTransaction::Yes : TInTransaction::No;
}

constexpr uint8_t kMetadataAlgorithm = 1;  // ZLIB
constexpr uint8_t kMetadataMode = 1;
TABSTableLockRequest OpenLockRequest(uint8_t kind) { return {.LockKind = kind, .Tries = 50, .DelayMs = 100, .Flag = true}; }
const TABSTableLockRequest kReadLockRequest{.LockKind = lkRead, .Tries = 2250, .DelayMs = 40, .Flag = true};

// Restores a value when the scope ends.
template <typename T>
class ValueSetter {
 public:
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

TABSDiskRecordManager& TABSDiskTableData::DiskRecords() const {
  return static_cast<TABSDiskRecordManager&>(NotNil(RecordManager.get(), kRecordManagerNilCode));
}

int32_t TABSDiskTableData::GetStoredRecordSize() const {
  if (FieldManager == nullptr || FieldManager->FieldDefs.GetCount() < 1) {
    throw EABSException(kNoFieldsCode, "Error creating table - no fields were specified");
  }
  return FieldManager->FieldDefs.GetStoredRecordSize();
}

void TABSDiskTableData::InitLayout() {
  DiskRecords().InitLayout(FieldManager->FieldDefs.GetRecordBufferSize(), GetStoredRecordSize());
  const int32_t fields = FieldManager->FieldDefs.GetCount();
  most_updated_.assign(static_cast<size_t>((fields * 8 + 8) * 4), 0);
  next_state_.assign(most_updated_.size(), 0);
  state_current_ = false;
  state_unwritten_ = false;
  state_written_ = false;
}

void TABSDiskTableData::CreateRecordManager() {
  RecordManager.reset();
  GetStoredRecordSize();
  RecordManager = std::make_unique<TABSDiskRecordManager>(Pages(), *FieldManager, TableID, TableName);
  InitLayout();
}

void TABSDiskTableData::SetFieldDefs(TABSFieldDefs& field_defs) {
  FieldManager = std::make_unique<TABSBaseFieldManager>(*this);
  TABSTableData::SetFieldDefs(field_defs);
}

void TABSDiskTableData::CreateIndexManager() {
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
  blob_manager_ = std::make_unique<TABSDiskBlobManager>(Pages(), *FieldManager, DiskRecords());
}

void TABSDiskTableData::CreateFiles() {
  TABSDiskPageManager& pages = Pages();
  lock_file_ = std::make_unique<TABSTableLocksFile>(pages);
  lock_file_->Create(database_.MaxConnections());
  metadata_file_ = std::make_unique<TABSInternalDBTransactedAccessFile>(pages, ptTableMetaData);
  metadata_file_->Create(kSystemSession);
  most_updated_file_ = std::make_unique<TABSInternalDBTransactedAccessFile>(pages, ptTableMostUpdated);
  most_updated_file_->Create(kSystemSession);
}

void TABSDiskTableData::OpenFiles(uint32_t metadata_start, uint32_t most_updated_start, uint32_t locks_start) {
  TABSDiskPageManager& pages = Pages();
  lock_file_ = std::make_unique<TABSTableLocksFile>(pages);
  lock_file_->Open(static_cast<int32_t>(locks_start));
  metadata_file_ = std::make_unique<TABSInternalDBTransactedAccessFile>(pages, ptTableMetaData);
  metadata_file_->Open(static_cast<int32_t>(metadata_start));
  most_updated_file_ = std::make_unique<TABSInternalDBTransactedAccessFile>(pages, ptTableMostUpdated);
  most_updated_file_->Open(static_cast<int32_t>(most_updated_start));
}

void TABSDiskTableData::DeleteFiles() {
  if (lock_file_ != nullptr) lock_file_->Delete();
  if (metadata_file_ != nullptr) metadata_file_->Delete(kSystemSession);
  if (most_updated_file_ != nullptr) most_updated_file_->Delete(kSystemSession);
}

void TABSDiskTableData::FreeFiles() noexcept {
  BestEffort("freeing never fails; the lock file goes with the process", [this] {
    if (lock_file_ != nullptr) lock_file_->Close();
  });
  lock_file_.reset();
  metadata_file_.reset();
  most_updated_file_.reset();
}

void TABSDiskTableData::FreeManagers() noexcept {
  warm_ = false;
  state_current_ = false;
  last_read_.Valid = false;
  RecordManager.reset();
  ConstraintManager.reset();
  IndexManager.reset();
  temporary_pages_.reset();
  blob_manager_.reset();
  FieldManager.reset();
}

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
  stream.SetPosition(0);
  FieldManager->LoadMetadata(stream);
  IndexManager->LoadMetadata(stream);
  ConstraintManager->LoadMetadata(stream);
  DiskRecords().LoadMetadata(stream);
  blob_manager_.reset();
  CreateBlobManager();
  blob_manager_->LoadMetadata(stream);
}

int32_t TABSDiskTableData::SerializeState() {
  const size_t counters = 4 + 8 * FieldManager->AutoincCounters.size();
  if (counters + TABSDiskRecordManager::kMostUpdatedSize > next_state_.size()) {
    throw EABSException(kHeaderDataCode, "Invalid table header data");
  }
  int32_t offset = 0;
  FieldManager->SaveAutoincCounters(next_state_, offset);
  DiskRecords().SaveMostUpdated(next_state_.data(), offset);
  return offset;
}

void TABSDiskTableData::WriteState(int32_t session_id, int32_t size) {
  // Another session's state goes to that session's pages first; this
  // session's own is replaced by the newer one.
  if (state_unwritten_ && unwritten_session_ != session_id) WriteUnwrittenState();
  most_updated_file_->WriteFile(session_id, next_state_.data(), static_cast<uint32_t>(size), 0, 0);
  // Only a state in its page replaces the one kept: a failed write leaves
  // the last state saved for the operation's undo to load.
  std::swap(most_updated_, next_state_);
  state_size_ = size;
  state_unwritten_ = false;
  state_written_ = true;
  written_session_ = session_id;
  written_generation_ = Pages().Generation();
}

void TABSDiskTableData::SaveMostUpdated(int32_t session_id) {
  state_current_ = false;
  WriteState(session_id, SerializeState());
  NoteStateCurrent(session_id);
}

void TABSDiskTableData::SaveOperationState(int32_t session_id) {
  state_current_ = false;
  const int32_t size = SerializeState();
  if (session_id != kSystemSession && state_written_ && written_session_ == session_id &&
      written_generation_ == Pages().Generation() && Pages().SoleWriter()) {
    std::swap(most_updated_, next_state_);
    state_size_ = size;
    state_unwritten_ = true;
    unwritten_session_ = session_id;
  } else {
    WriteState(session_id, size);
  }
  NoteStateCurrent(session_id);
}

void TABSDiskTableData::WriteUnwrittenState() {
  if (!state_unwritten_) return;
  most_updated_file_->WriteFile(unwritten_session_, most_updated_.data(), static_cast<uint32_t>(state_size_), 0, 0);
  state_unwritten_ = false;
}

void TABSDiskTableData::WriteUnwrittenState(int32_t session_id) {
  LockGuard lock(*this);
  if (state_unwritten_ && unwritten_session_ == session_id) WriteUnwrittenState();
}

void TABSDiskTableData::DropUnwrittenState(int32_t session_id) {
  LockGuard lock(*this);
  if (!state_unwritten_ || unwritten_session_ != session_id) return;
  state_unwritten_ = false;
  state_current_ = false;
}

void TABSDiskTableData::NoteStateCurrent(int32_t session_id) {
  state_current_ = true;
  state_session_ = session_id;
  state_generation_ = Pages().Generation();
}

void TABSDiskTableData::NoteRead(const TABSCursor& cursor) {
  last_read_.Valid = false;
  const uint8_t* values = cursor.CurrentRecordBuffer;
  const int32_t size = cursor.RecordDataSize;
  if (values == nullptr || size <= 0 || cursor.Session == nullptr || RecordManager == nullptr) return;
  // The change count in memory may be another session's view.
  const int32_t session_id = SessionOf(cursor);
  if (!StateCurrentFor(session_id)) return;
  last_read_.Session = session_id;
  last_read_.Address = cursor.CurrentRecordID;
  last_read_.Generation = Pages().Generation();
  last_read_.Changes = ChangeCount();
  last_read_.Values.assign(values, values + size);
  last_read_.Valid = true;
}

bool TABSDiskTableData::ReadStillHolds(int32_t session_id, RecordID address, const uint8_t* values,
                                       int32_t size) const {
  // Every record change moves the count (a failed one puts back both the
  // count and the pages); commits, rollbacks and dropped pages move the
  // generation; other processes never count as "still".
  if (!last_read_.Valid || last_read_.Session != session_id || !(last_read_.Address == address) ||
      last_read_.Generation != Pages().Generation() || last_read_.Changes != ChangeCount() ||
      !Pages().SoleWriter()) {
    return false;
  }
  if (values == nullptr) return true;
  return static_cast<size_t>(size) == last_read_.Values.size() &&
         std::memcmp(values, last_read_.Values.data(), last_read_.Values.size()) == 0;
}

bool TABSDiskTableData::StoredAsRead(int32_t session_id, RecordID address, const uint8_t* values, int32_t size) {
  LockGuard lock(*this);
  // Outside a record operation the count in memory is the session's only
  // while its state is current.
  return StateCurrentFor(session_id) && ReadStillHolds(session_id, address, values, size);
}

bool TABSDiskTableData::StateCurrentFor(int32_t session_id) {
  // What this session last loaded or saved stays what it would read while
  // no commit, rollback or dropped page intervened and no other process
  // writes the file.
  return state_current_ && state_session_ == session_id && state_generation_ == Pages().Generation() &&
         Pages().SoleWriter();
}

void TABSDiskTableData::ReloadMostUpdated(int32_t session_id) {
  if (most_updated_file_ == nullptr) throw EABSException(kMostUpdatedFileNilCode, "Pointer is nil");
  state_current_ = false;
  TABSDiskTablePagesCacheManager& cache = Pages().PagesCacheManager();
  TABSInternalFileSize size;
  if (state_unwritten_ && unwritten_session_ == session_id) {
    // What the page would hold.
    size.DataSize = static_cast<uint32_t>(state_size_);
  } else {
    // The buffer is about to hold this session's state.
    WriteUnwrittenState();
    size = most_updated_file_->ReadUpTo(session_id, most_updated_.data(), static_cast<uint32_t>(most_updated_.size()));
  }
  const int32_t fields = FieldManager->FieldDefs.GetCount();
  const uint32_t expected = 4 + 8 * static_cast<uint32_t>(fields) + TABSDiskRecordManager::kMostUpdatedSize;
  // A damaged or foreign file must not overrun the work buffer.
  if (size.DataSize > most_updated_.size() || size.DataSize != expected) {
    throw EABSException(kDamagedMostUpdatedCode,
                        "Table '%s' is damaged: its most-updated state has %d bytes, %d expected for %d fields",
                        {TableName, static_cast<int64_t>(size.DataSize), static_cast<int64_t>(expected), fields});
  }
  if (LoadLE<int32_t>(most_updated_.data()) != fields) {
    throw EABSException(kDamagedMostUpdatedCode, "Table '%s' is damaged: its most-updated state counts %d fields, not %d",
                        {TableName, LoadLE<int32_t>(most_updated_.data()), fields});
  }
  int32_t offset = 0;
  FieldManager->LoadAutoincCounters(most_updated_.data(), static_cast<int32_t>(size.DataSize), offset);
  DiskRecords().LoadMostUpdated(most_updated_.data(), offset);
  cache.SetStamp(session_id, static_cast<uint32_t>(TableID), DiskRecords().ChangeCount);
  NoteStateCurrent(session_id);
}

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
  TableName = cursor.TableName;
  TemporaryPagesFlag = cursor.DisableTempFiles;
  TableID = database_.GetNextObjectID();
  TABSTablesLockHolder tables(database_);
  TABSDiskPageManager& pages = Pages();
  try {
    {
      ScopeGuard free_files([this] { FreeFiles(); });
      CreateFiles();
      SetFieldDefs(field_defs);
      SetIndexDefs(index_defs);
      SetConstraintDefs(constraint_defs);
      CreateRecordManager();
      CreateBlobManager();
      SaveMostUpdated(kSystemSession);
      DiskRecords().CreatePageIndex();
      if (blob_manager_->HasBlobFields()) blob_manager_->CreatePageIndex();
      {
        // The index roots belong to this catalogue commit, not to the
        // session's own pending work, which a rollback would drop.
        ValueSetter<int32_t> system(cursor.Session->SessionID, kSystemSession);
        IndexManager->BuildAllIndexes(cursor);
      }
      SaveMetadata(kSystemSession);
      TABSTableListEntry entry;
      entry.Name = TableName;
      entry.TableID = static_cast<uint32_t>(TableID);
      entry.MetadataStart = static_cast<uint32_t>(metadata_file_->StartPageNo);
      entry.MostUpdatedStart = static_cast<uint32_t>(most_updated_file_->StartPageNo);
      entry.LockFileStart = static_cast<uint32_t>(lock_file_->GetID());
      database_.AddTableToList(entry);
    }
    pages.Commit(kSystemSession);
  } catch (...) {
    BestEffort("the creation's own failure goes on to the caller", [&pages] { pages.Rollback(kSystemSession); });
    FreeManagers();
    throw;
  }
  // Opening loads everything again from the files.
  FreeManagers();
}

void TABSDiskTableData::LoadTable(TABSCursor& cursor) {
  ScopeGuard undo([this] {
    FreeManagers();
    FreeFiles();
  });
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
  const int32_t root = DiskRecords().PageIndex.RootPageNo;
  InitLayout();
  DiskRecords().PageIndex.SetRootPageNo(root);
  if (RepairOnOpen) {
    CheckAndRepair(cursor);
  } else {
    ReloadMostUpdated(SessionOf(cursor));
  }
  OpenExclusive = cursor.Exclusive;
  undo.Dismiss();
}

void TABSDiskTableData::OpenCursor(TABSCursor& cursor) {
  LockGuard lock(*this);
  std::unique_ptr<TABSTablesLockHolder> tables;
  if (!Deleting) tables = std::make_unique<TABSTablesLockHolder>(database_);
  if (!Cursors().empty() && cursor.Exclusive && !OpenExclusive) {
    throw EABSException(kExclusiveByCursorsCode,
                        "Cannot access table '%s' in exclusive mode. Probably the table is open by another cursors",
                        {TableName});
  }
  const bool first = Cursors().empty();
  if (first && !ReuseWarm(cursor)) LoadTable(cursor);
  TABSTableData::OpenCursor(cursor);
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

void TABSDiskTableData::CloseCursor(TABSCursor& cursor) {
  LockGuard lock(*this);
  const auto& cursors = Cursors();
  if (std::find(cursors.begin(), cursors.end(), &cursor) == cursors.end()) return;
  // The state kept in memory goes with the table: its page takes it first.
  if (cursors.size() == 1) WriteUnwrittenState();
  if (lock_file_ != nullptr && cursor.TableLockHeld) {
    BestEffort(kReleaseWhy, [&] {
      UnlockTable(SessionOf(cursor), cursor.Exclusive ? lkExclusive : lkOpen, TIgnoreIfNotHeld::No);
    });
    cursor.TableLockHeld = false;
  }
  const int32_t session_id = SessionOf(cursor);
  TABSTableData::CloseCursor(cursor);
  if (Cursors().empty()) {
    if (MayStayWarm()) {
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
  if (RecordManager == nullptr || FieldManager == nullptr || IndexManager == nullptr || ConstraintManager == nullptr ||
      blob_manager_ == nullptr || metadata_file_ == nullptr || most_updated_file_ == nullptr || lock_file_ == nullptr) {
    return false;
  }
  if (blob_manager_->LoadedCount() > 0) return false;
  const TABSIndexDefs& indexes = IndexManager->IndexDefs;
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    if (indexes.GetItem(i).Temporary != 0) return false;
  }
  return true;
}

bool TABSDiskTableData::ReuseWarm(TABSCursor& cursor) {
  if (!warm_) return false;
  warm_ = false;
  const int32_t session_id = SessionOf(cursor);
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
  ReloadMostUpdated(session_id);
  OpenExclusive = cursor.Exclusive;
  undo.Dismiss();
  return true;
}

void TABSDiskTableData::DeleteTable(TABSCursor* cursor, TForceDelete force) {
  LockGuard lock(*this);
  TABSTableData::DeleteTable(cursor, force);
  if (cursor == nullptr) throw EABSException(kTableOpenOnDeleteCode, "Cannot delete table '%s'. No cursor given", {TableName});
  TABSTablesLockHolder tables(database_);
  FlagSetter deleting(Deleting, true);
  FlagSetter exclusive(cursor->Exclusive, true);
  OpenCursor(*cursor);
  TABSDiskPageManager& pages = Pages();
  {
    ScopeGuard finish([&] { BestEffort("the deletion's own failure goes on to the caller", [&] { CloseCursor(*cursor); }); });
    DeleteAllIndexes(nullptr);
    blob_manager_->DropTable(kSystemSession);
    DiskRecords().DropTable(kSystemSession);
    UnlockTable(SessionOf(*cursor), lkExclusive, TIgnoreIfNotHeld::No);
    cursor->TableLockHeld = false;
    DeleteFiles();
    FreeFiles();
    finish.Dismiss();
    CloseCursor(*cursor);
  }
  database_.RemoveTableFromList(TableName);
  pages.Commit(kSystemSession);
}

void TABSDiskTableData::EmptyTable(TABSCursor* cursor) {
  LockGuard lock(*this);
  if (cursor == nullptr) ThrowNilPointer(kEmptyTableNilCode);
  FlagSetter exclusive(cursor->Exclusive, true);
  OpenCursor(*cursor);
  ScopeGuard close([this, cursor] {
    BestEffort("the emptying's own failure goes on to the caller", [&] { CloseCursor(*cursor); });
  });
  const int32_t session_id = SessionOf(*cursor);
  // The counters reset in memory before they are saved.
  state_current_ = false;
  TABSTableData::EmptyTable(cursor);
  blob_manager_->EmptyTable(session_id);
  RecordManager->EmptyTable(session_id);
  SaveMostUpdated(session_id);
  Commit(session_id, InTransactionOf(*cursor));
  close.Dismiss();
  CloseCursor(*cursor);
}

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
    Pages().Rollback(kSystemSession);
    throw;
  }
}

void TABSDiskTableData::Commit(int32_t session_id, TInTransaction in_transaction) {
  // The commit stores every table's changes of the session.
  if (in_transaction == TInTransaction::No) database_.WriteUnwrittenStates(session_id);
  // The session's own state is what its commit stores, so it stays current.
  const bool current = StateCurrentFor(session_id);
  TABSTableData::Commit(session_id, in_transaction);
  if (current) NoteStateCurrent(session_id);
  // Temporary index pages cannot be taken back; they are kept at once.
  if (temporary_pages_ != nullptr) {
    // Most record operations leave them alone: nothing to keep then.
    const TABSSessionPages* pages = temporary_pages_->FindSessionPages(session_id);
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

void TABSDiskTableData::RollbackSession(int32_t session_id) {
  DropUnwrittenState(session_id);
  if (temporary_pages_ != nullptr) temporary_pages_->Rollback(session_id);
  if (most_updated_file_ != nullptr && RecordManager != nullptr) ReloadMostUpdated(session_id);
  TABSTableData::RollbackSession(session_id);
}

void TABSDiskTableData::RenameField(const std::string& old_name, const std::string& new_name) {
  LockGuard lock(*this);
  TABSTableData::RenameField(old_name, new_name);
  SaveMetadata(kSystemSession);
  Pages().Commit(kSystemSession);
}

void TABSDiskTableData::AddIndex(TABSIndexDef& index_def, TABSCursor& cursor) {
  LockGuard lock(*this);
  TABSTableData::AddIndex(index_def, cursor);
  SaveMetadata(SessionOf(cursor));
  Commit(SessionOf(cursor), InTransactionOf(cursor));
}

void TABSDiskTableData::DeleteIndex(int32_t index_id, TABSCursor* cursor) {
  LockGuard lock(*this);
  const TABSIndexDef* def = IndexManager != nullptr ? IndexManager->IndexDefs.FindByObjectID(index_id) : nullptr;
  const bool temporary = def != nullptr && def->Temporary != 0;
  TABSTableData::DeleteIndex(index_id, cursor);
  if (cursor == nullptr) return;
  if (!temporary) SaveMetadata(SessionOf(*cursor));
  Commit(SessionOf(*cursor), InTransactionOf(*cursor));
}

int64_t TABSDiskTableData::GetRecordPositionCount(int32_t session_id) {
  LockGuard lock(*this);
  int32_t last = -1;
  if (!DiskRecords().PageIndex.GetLastPage(session_id, last)) return 1;
  return (static_cast<int64_t>(last) + 1) * DiskRecords().RecordsPerPage();
}

int64_t TABSDiskTableData::RecordIDToPosition(RecordID record_id) {
  return static_cast<int64_t>(record_id.PageNo) * DiskRecords().RecordsPerPage() + record_id.RecordNo;
}

void TABSDiskTableData::PositionToRecordID(RecordID& record_id, int64_t position) {
  const int32_t per_page = DiskRecords().RecordsPerPage();
  record_id.PageNo = static_cast<uint32_t>(position / per_page);
  record_id.RecordNo = static_cast<uint16_t>(position % per_page);
}

void TABSDiskTableData::FreeRecordBuffer(uint8_t* buffer) {
  LockGuard lock(*this);
  FreeRecordBlobs(buffer);
}

bool TABSDiskTableData::LockTable(int32_t session_id, const TABSTableLockRequest& request) {
  if (!database_.MultiUser) return true;
  LockGuard lock(*this);
  if (lock_file_ == nullptr) throw EABSException(kTableNotOpenCode, "Table '%s' is not open", {TableName});
  // A partner that died mid-commit left its journal: roll it back first.
  Pages().RecoverLeftJournal();
  if (!database_.LockManager().SetLock(session_id, request.LockKind, *lock_file_, request.Tries, request.DelayMs,
                                       false, request.Flag ? 1 : 0)) {
    return false;
  }
  TABSDiskTablePagesCacheManager& cache = Pages().PagesCacheManager();
  if (request.LockKind == lkRead) cache.IncReadLocks(session_id, static_cast<uint32_t>(TableID));
  if (request.LockKind == lkWrite) cache.IncWriteLocks(session_id, static_cast<uint32_t>(TableID));
  return true;
}

bool TABSDiskTableData::UnlockTable(int32_t session_id, uint8_t lock_kind, TIgnoreIfNotHeld ignore_if_not_held) {
  if (!database_.MultiUser) return true;
  LockGuard lock(*this);
  if (lock_file_ == nullptr) return ignore_if_not_held == TIgnoreIfNotHeld::Yes;
  if (!database_.LockManager().Unlock(session_id, lock_kind, *lock_file_,
                                      ignore_if_not_held == TIgnoreIfNotHeld::Yes, false)) {
    return false;
  }
  TABSDiskTablePagesCacheManager& cache = Pages().PagesCacheManager();
  if (lock_kind == lkRead) cache.DecReadLocks(session_id, static_cast<uint32_t>(TableID));
  if (lock_kind == lkWrite) cache.DecWriteLocks(session_id, static_cast<uint32_t>(TableID));
  return true;
}

bool TABSDiskTableData::LockRecord(int32_t session_id, RecordID record_id, TABSLockRetry retry) {
  if (!database_.MultiUser) return true;
  LockGuard lock(*this);
  if (lock_file_ == nullptr) throw EABSException(kTableNotOpenCode, "Table '%s' is not open", {TableName});
  uint8_t address[RecordID::kSize];
  record_id.Write(address);
  return database_.LockManager().LockRecord(session_id, *lock_file_, address, retry.Tries, retry.DelayMs);
}

bool TABSDiskTableData::UnlockRecord(int32_t session_id, RecordID record_id) {
  if (!database_.MultiUser) return true;
  LockGuard lock(*this);
  if (lock_file_ == nullptr) return false;
  uint8_t address[RecordID::kSize];
  record_id.Write(address);
  return database_.LockManager().UnlockRecord(session_id, *lock_file_, address);
}

void TABSDiskTableData::FreeIfUnused() {
  TABSDatabaseData::LockGuard guard(database_);
  if (Cursors().empty() && !warm_) database_.RemoveTableData(*this);
}

template <typename Body, typename Refused>
auto TABSDiskTableData::UnderReadLock(TABSCursor& cursor, Body body, Refused refused) {
  if (!database_.MultiUser) return body();
  LockGuard lock(*this);
  const int32_t session_id = SessionOf(cursor);
  if (!LockTable(session_id, kReadLockRequest)) return refused();
  ScopeGuard unlock([this, session_id] {
    BestEffort(kReleaseWhy, [&] { UnlockTable(session_id, lkRead, TIgnoreIfNotHeld::No); });
  });
  ReloadMostUpdated(session_id);
  TABSDiskTablePagesCacheManager& cache = Pages().PagesCacheManager();
  cache.PushCurrentTable(session_id, static_cast<uint32_t>(TableID));
  ScopeGuard pop([&cache, session_id, this] { cache.PopCurrentTable(session_id, static_cast<uint32_t>(TableID)); });
  return body();
}

TABSGetRecordResult TABSDiskTableData::GetRecord(TABSCursor& cursor, TABSGetRecordMode mode) {
  return UnderReadLock(
      cursor,
      [&] {
        LockGuard lock(*this);
        const TABSGetRecordResult result = TABSTableData::GetRecord(cursor, mode);
        if (result == grOK) NoteRead(cursor);
        return result;
      },
      [] { return grError; });
}

TABSGetRecordResult TABSDiskTableData::GetRecordPhysical(TABSCursor& cursor, TABSGetRecordMode mode) {
  return UnderReadLock(
      cursor,
      [&] {
        LockGuard lock(*this);
        TABSNavigationInfo info;
        info.Mode = mode;
        info.Position = cursor.CurrentRecordID;
        info.Buffer = cursor.CurrentRecordBuffer;
        info.Bof = cursor.Bof;
        info.Eof = cursor.Eof;
        RecordManager->GetRecordByMode(SessionOf(cursor), info);
        if (info.Result == grOK) {
          cursor.CurrentRecordID = info.Position;
          cursor.Bof = false;
          cursor.Eof = false;
        }
        return info.Result;
      },
      [] { return grError; });
}

bool TABSDiskTableData::Locate(TABSCursor& cursor, IExpression& expression) {
  return UnderReadLock(
      cursor, [&] { return TABSTableData::Locate(cursor, expression); },
      [&]() -> bool { throw EABSException(kLocateLockedCode, "Table '%s' is locked", {TableName}); });
}

bool TABSDiskTableData::FindKey(TABSCursor& cursor, uint8_t kind) {
  return UnderReadLock(
      cursor,
      [&] {
        if (!TABSTableData::FindKey(cursor, kind)) return false;
        // The key came from the index alone: a record that is not there is
        // damage, not a find with nothing to read.
        if (cursor.IndexID != -1) {
          TABSNavigationInfo info;
          info.Mode = grmCurrent;
          info.Position = cursor.CurrentRecordID;
          RecordManager->GetRecordByMode(SessionOf(cursor), info);
          if (info.Result != grOK) {
            const TABSIndexDef* def = IndexManager->IndexDefs.FindByObjectID(cursor.IndexID);
            RaiseIndexEntryWithoutRecord(TableName, def != nullptr ? def->Name().str() : "", cursor.CurrentRecordID);
          }
        }
        return true;
      },
      [&]() -> bool { throw EABSException(kFindKeyLockedCode, "Table '%s' is locked", {TableName}); });
}

void TABSDiskTableData::SetRecNo(TABSCursor& cursor, int64_t rec_no) {
  UnderReadLock(
      cursor, [&] { TABSTableData::SetRecNo(cursor, rec_no); },
      [&] { throw EABSException(kSetRecNoLockedCode, "Table '%s' is locked", {TableName}); });
}

int64_t TABSDiskTableData::GetRecNo(TABSCursor& cursor) {
  return UnderReadLock(
      cursor, [&] { return TABSTableData::GetRecNo(cursor); },
      [&]() -> int64_t { throw EABSException(kGetRecNoLockedCode, "Table '%s' is locked", {TableName}); });
}

void TABSDiskTableData::SetRecNoPhysical(TABSCursor& cursor, int64_t rec_no) {
  UnderReadLock(
      cursor,
      [&] {
        LockGuard lock(*this);
        DiskRecords().RecNoToRecordID(SessionOf(cursor), cursor.CurrentRecordID, rec_no);
      },
      [&] { throw EABSException(kSetRecNoPhysicalLockedCode, "Table '%s' is locked", {TableName}); });
}

int64_t TABSDiskTableData::GetRecNoPhysical(TABSCursor& cursor) {
  return UnderReadLock(
      cursor,
      [&] {
        LockGuard lock(*this);
        return DiskRecords().RecordIDToRecNo(SessionOf(cursor), cursor.CurrentRecordID);
      },
      [&]() -> int64_t { throw EABSException(kGetRecNoPhysicalLockedCode, "Table '%s' is locked", {TableName}); });
}

int64_t TABSDiskTableData::GetTableRecordCount(TABSCursor& cursor) {
  if (!database_.MultiUser) return RecordCount();
  LockGuard lock(*this);
  const int32_t session_id = SessionOf(cursor);
  if (!LockTable(session_id, kReadLockRequest)) {
    throw EABSException(kRecordCountLockedCode, "Table '%s' is locked", {TableName});
  }
  ScopeGuard unlock([this, session_id] {
    BestEffort(kReleaseWhy, [&] { UnlockTable(session_id, lkRead, TIgnoreIfNotHeld::No); });
  });
  ReloadMostUpdated(session_id);
  return RecordCount();
}

int64_t TABSDiskTableData::GetLastAutoincValue(TABSCursor& cursor, int32_t field_no) {
  return FieldManager->GetLastAutoincValue(*cursor.Session, field_no);
}

void TABSDiskTableData::WriteBlob(TABSCursor& cursor, ILocalBLOBStream& blob_stream) {
  LockGuard lock(*this);
  blob_manager_->WriteBlob(cursor.CurrentRecordBuffer, blob_stream.FieldNo(), blob_stream);
}

void TABSDiskTableData::FreeBlob(uint8_t* buffer, int32_t field_no) {
  LockGuard lock(*this);
  if (blob_manager_ != nullptr) blob_manager_->FreeBlob(buffer, field_no, TForceRelease::No);
}

void TABSDiskTableData::ReleaseRecordBlobs(uint8_t* buffer) {
  LockGuard lock(*this);
  // Every new record buffer comes here; most tables have no BLOB to release.
  if (blob_manager_ == nullptr || buffer == nullptr || !blob_manager_->HasBlobFields()) return;
  const TABSFieldDefs& defs = FieldManager->FieldDefs;
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    if (IsBlobBaseType(defs.GetItem(i).BaseFieldType)) blob_manager_->ReleaseBlob(buffer, i, TForceRelease::Yes);
  }
}

std::unique_ptr<ILocalBLOBStream> TABSDiskTableData::OpenBlob(TABSCursor& cursor, int32_t field_no,
                                                              uint8_t open_mode) {
  LockGuard lock(*this);
  const TABSFieldDef& field = FieldManager->FieldDefs.GetItem(field_no);
  if (field.BlobBlockSize == 0) throw EABSException(kBlobBlockSizeCode, "Stream block size = 0 is not allowed");
  auto work = NewBlobWorkStream();
  TABSBLOBDescriptor descriptor = BlobDescriptorOf(field);
  BlobOpen open = BlobOpen::Empty;
  uint8_t* buffer = cursor.CurrentRecordBuffer;
  if (open_mode != 0 && buffer != nullptr && !GetBit(field_no, buffer)) {
    ScopeGuard release([&] { blob_manager_->ReleaseBlob(buffer, field_no, TForceRelease::Yes); });
    blob_manager_->ReadBlobToStream(SessionOf(cursor), buffer, field_no, descriptor, *work);
    work->SetPosition(0);
    if (descriptor.UncompressedSize < 0) throw EABSException(kBlobSizeCode, "Invalid blob field size");
    release.Dismiss();
    open = BlobOpen::Stored;
  }
  auto compressed = std::make_unique<TABSOwningBLOBStream>(std::move(work), open, descriptor);
  return SQLServices().CreateLocalBLOBStream(std::move(compressed), field_no, open_mode, cursor);
}

std::vector<uint8_t> TABSDiskTableData::GetBlobData(TABSCursor& cursor, const uint8_t* buffer, int32_t field_no) {
  LockGuard lock(*this);
  return blob_manager_->GetBlobData(SessionOf(cursor), const_cast<uint8_t*>(buffer), field_no);
}

void TABSDiskTableData::SetBlobData(TABSCursor&, uint8_t* buffer, int32_t field_no,
                                    const std::vector<uint8_t>& data) {
  LockGuard lock(*this);
  blob_manager_->SetBlobData(buffer, field_no, data);
}

void TABSDiskTableData::ReleaseBlobData(std::vector<uint8_t>& data) { std::vector<uint8_t>().swap(data); }

void TABSDiskTableData::ReloadSharedState(TABSCursor& cursor, TRecordOperation) {
  // A read-only file refuses the change before a value or a key is checked,
  // so the answer names the real reason.
  Pages().CheckWritable();
  // The operation counts from the state as its session sees it, which
  // another session or process may have moved since it was last read here.
  const int32_t session_id = SessionOf(cursor);
  if (!StateCurrentFor(session_id)) ReloadMostUpdated(session_id);
  // Until the operation saves the state, the values in memory may run
  // ahead of the stored ones (autoincrement values given to a record that
  // a check then refuses): the next operation reads them again.
  state_current_ = false;
}

bool TABSDiskTableData::DoInsertRecord(TABSCursor& cursor) {
  const int32_t session_id = SessionOf(cursor);
  if (database_.MultiUser) {
    bool rebuilt = false;
    IndexManager->RefreshTemporaryIndexes(cursor, rebuilt);
  }
  blob_manager_->WriteRecordBlobs(session_id, cursor.CurrentRecordBuffer);
  if (!RecordManager->InsertRecord(session_id, cursor.CurrentRecordBuffer, cursor.CurrentRecordID)) return false;
  KeepBitmapAfterWrite(cursor);
  IndexManager->InsertEntries(cursor);
  cursor.Bof = false;
  cursor.Eof = false;
  SaveOperationState(session_id);
  return true;
}

bool TABSDiskTableData::DoUpdateRecord(TABSCursor& cursor) {
  const int32_t session_id = SessionOf(cursor);
  if (database_.MultiUser) {
    bool rebuilt = false;
    IndexManager->RefreshTemporaryIndexes(cursor, rebuilt);
  }
  IndexManager->UpdateEntries(cursor, TRemoveOldKey::Yes);
  blob_manager_->WriteRecordBlobs(session_id, cursor.CurrentRecordBuffer);
  if (!RecordManager->UpdateRecord(session_id, cursor.CurrentRecordBuffer, cursor.CurrentRecordID)) return false;
  IndexManager->UpdateEntries(cursor, TRemoveOldKey::No);
  KeepBitmapAfterWrite(cursor);
  SaveOperationState(session_id);
  return true;
}

bool TABSDiskTableData::DoDeleteRecord(TABSCursor& cursor) {
  const int32_t session_id = SessionOf(cursor);
  if (database_.MultiUser) {
    bool rebuilt = false;
    IndexManager->RefreshTemporaryIndexes(cursor, rebuilt);
  }
  // The neighbour first, so that the cursor can be left on it.
  neighbour_.resize(static_cast<size_t>(std::max(RecordManager->RecordBufferSize, 1)));
  TABSNavigationInfo info;
  info.Buffer = nullptr;
  info.Position = cursor.CurrentRecordID;
  info.Mode = grmNext;
  RecordManager->GetRecordByMode(session_id, info);
  if (info.Result != grOK) {
    info.Position = cursor.CurrentRecordID;
    info.Bof = info.Eof = false;
    info.Mode = grmPrior;
    RecordManager->GetRecordByMode(session_id, info);
  }
  const bool has_neighbour = info.Result == grOK;
  // The keys go out with the stored values; a buffer that still holds what
  // was read of this record needs no second read for them.
  const TStoredValues stored =
      !blob_manager_->HasBlobFields() && ReadStillHolds(session_id, cursor.CurrentRecordID, cursor.CurrentRecordBuffer, cursor.RecordDataSize)
          ? TStoredValues::InBuffer
          : TStoredValues::Reread;
  FreeRecordBlobs(cursor.CurrentRecordBuffer);
  blob_manager_->DeleteRecordBlobs(session_id, cursor.CurrentRecordBuffer);
  IndexManager->DeleteEntries(cursor, stored);
  const uint32_t change_count = ChangeCount();
  if (!RecordManager->DeleteRecord(session_id, cursor.CurrentRecordID)) return false;
  KeepBitmapAfterDelete(cursor, change_count);
  // Last: an undo loads the state kept in memory, which must not be this one's.
  SaveOperationState(session_id);
  if (has_neighbour) {
    cursor.CurrentRecordID = info.Position;
    cursor.Bof = false;
    cursor.Eof = false;
  } else {
    cursor.Bof = true;
    cursor.Eof = false;
  }
  return true;
}

void TABSDiskTableData::CommitRecordOperation(TABSCursor& cursor) {
  if (!cursor.Modified) Commit(SessionOf(cursor), InTransactionOf(cursor));
}

void TABSDiskTableData::RestoreAfterFailedOperation(TABSCursor& cursor) {
  // The counters came back with the pages; so must the autoincrement state.
  state_current_ = false;
  if (most_updated_file_ != nullptr) {
    BestEffort("the operation's own failure goes on to the caller; the next operation reloads",
               [&] { ReloadMostUpdated(SessionOf(cursor)); });
  }
}

void TABSDiskTableData::CheckAndRepair(TABSCursor& cursor) {
  const int32_t session_id = SessionOf(cursor);
  try {
    ReloadMostUpdated(session_id);
    DiskRecords().CheckPageIndex(session_id);
  } catch (const std::exception&) {
    RepairRecordPageIndex(session_id);
    SaveMetadata(session_id);
    SaveMostUpdated(session_id);
    Commit(session_id, TInTransaction::No);
  }
}

void TABSDiskTableData::RepairRecordPageIndex(int32_t session_id) {
  if (GetStoredRecordSize() >= Pages().PageDataSize()) {
    throw EABSException(kRepairLargeRecordsCode, "Cannot repair table pages index for larg records table. Table name: \"%s\"",
                        {TableName});
  }
  DiskRecords().RebuildPageIndex(session_id);
}

void TABSDiskTableData::CheckTable(TABSCursor& cursor) {
  LockGuard lock(*this);
  const int32_t session_id = SessionOf(cursor);
  TABSDiskRecordManager& records = DiskRecords();
  records.PageIndex.CheckIntegrity(session_id);
  records.CheckPageIndex(session_id);
  // Every B-tree index, to be held against the records read once.
  struct IndexCheck {
    const TABSIndexDef* Def = nullptr;
    TABSBTreeRecordIndex* Index = nullptr;
    std::vector<uint64_t> Digests;  // of each record's key, in record order
    std::vector<uint8_t> Entries;   // entries met for each record
  };
  std::vector<IndexCheck> checks;
  TABSIndexDefs& defs = IndexManager->IndexDefs;
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TABSIndexDef& def = defs.GetItem(i);
    if (def.Temporary != 0) continue;
    auto* index = dynamic_cast<TABSBTreeRecordIndex*>(&IndexManager->GetIndex(def.ObjectID));
    if (index == nullptr) continue;  // other index kinds check themselves
    index->CheckIntegrity(session_id);
    checks.push_back({&def, index, {}, {}});
  }
  // The records, in (page, slot) order; their BLOB chains' headers.
  std::vector<RecordID> ids;
  std::vector<uint8_t> buffer(static_cast<size_t>(FieldManager->FieldDefs.GetRecordBufferSize()));
  const bool blobs = blob_manager_->HasBlobFields();
  const int64_t read = records.CheckRecords(session_id, buffer.data(), [&](RecordID record_id) {
    ids.push_back(record_id);
    for (IndexCheck& check : checks) check.Digests.push_back(check.Index->RecordKeyDigest(buffer.data()));
    if (blobs) blob_manager_->CheckRecordBlobs(session_id, buffer.data());
  });
  if (read != RecordCount()) {
    throw EABSException(kRecordCountCode, "Table '%s' has %d records on its pages and %d in its record count",
                        {TableName, read, RecordCount()});
  }
  auto before = [](RecordID a, RecordID b) {
    return a.PageNo != b.PageNo ? a.PageNo < b.PageNo : a.RecordNo < b.RecordNo;
  };
  // Every entry leads to a record holding its key, and each record has one entry.
  for (IndexCheck& check : checks) {
    check.Entries.assign(ids.size(), 0);
    const std::string index_name = check.Def->Name().str();
    auto fault = [&](int32_t page_no, int32_t entry_no, RecordID record_id, const char* what) {
      throw EABSException(kIndexEntryFaultCode,
                          "Index '%s' of table '%s': entry %d of index page %d names page %d slot %d, %s",
                          {index_name, TableName, entry_no, page_no, static_cast<int64_t>(record_id.PageNo),
                           static_cast<int32_t>(record_id.RecordNo), what});
    };
    check.Index->WalkEntries(session_id, [&](int32_t page_no, int32_t entry_no, uint64_t digest, RecordID record_id) {
      const auto at = std::lower_bound(ids.begin(), ids.end(), record_id, before);
      if (at == ids.end() || before(record_id, *at)) fault(page_no, entry_no, record_id, "which holds no record");
      const auto n = static_cast<size_t>(at - ids.begin());
      if (check.Entries[n] != 0) fault(page_no, entry_no, record_id, "whose record has an entry before");
      if (check.Digests[n] != digest) fault(page_no, entry_no, record_id, "whose record holds another key");
      check.Entries[n] = 1;
    });
    const auto missing = std::find(check.Entries.begin(), check.Entries.end(), uint8_t{0});
    if (missing != check.Entries.end()) {
      const RecordID record_id = ids[static_cast<size_t>(missing - check.Entries.begin())];
      throw EABSException(kIndexCountCode, "Index '%s' of table '%s' has no entry for the record at page %d slot %d",
                          {index_name, TableName, static_cast<int64_t>(record_id.PageNo),
                           static_cast<int32_t>(record_id.RecordNo)});
    }
  }
}

}  // namespace roz
