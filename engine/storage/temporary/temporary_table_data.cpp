// TABSTemporaryTableData: table set-up, appends, the BLOB store and
// physical record numbers of a temporary table.
#include "engine/storage/temporary/temporary_table_data.h"

#include <algorithm>

#include "engine/core/cursor/base_session.h"
#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/streams/memory_stream.h"
#include "engine/core/services/sql_services.h"
#include "engine/core/streams/temporary_stream.h"
#include "engine/storage/table/blob_opening.h"
#include "engine/storage/table/constraint_manager.h"
#include "engine/storage/table/database_data.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"

namespace roz {

namespace {

constexpr int32_t kSystemSession = TABSBaseSession::kSystemSessionID;

constexpr int32_t kCreateNoFieldsCode = 10132;
constexpr int32_t kRecordCountNilCode = 10133;
constexpr int32_t kSetRecNoNilCode = 10136;
constexpr int32_t kGetRecNoNilCode = 10137;
// The BLOB store: missing, or failing to seek, read or write.
constexpr int32_t kOpenBlobNilCode = 10140;
constexpr int32_t kOpenBlobSeekCode = 10141;
constexpr int32_t kOpenBlobReadCode = 10142;
constexpr int32_t kWriteBlobNilCode = 10144;
constexpr int32_t kWriteBlobWriteCode = 10145;
constexpr int32_t kWriteBlobSeekCode = 10422;
constexpr int32_t kSetBlobDataNilCode = 10506;
constexpr int32_t kSetBlobDataSeekCode = 10507;
constexpr int32_t kSetBlobDataWriteCode = 10508;
constexpr int32_t kGetBlobDataCode = 10509;  // missing store, or the seek
constexpr int32_t kGetBlobDataReadCode = 10510;
constexpr int32_t kInvalidBlobDataCode = 30520;

constexpr const char* kDestructorWhy = "a destructor never throws; the work table goes anyway";

// Chooses the session whose page changes are committed. A null cursor, or one without a session,
// falls back to the system session, so KeepPages gets a usable ID either way.
int32_t SessionOf(const TABSCursor* cursor) {
  return cursor != nullptr && cursor->Session != nullptr ? cursor->Session->SessionID : kSystemSession;
}

// True means that nothing may go to temporary files: CreateTable sets the flag from
// cursor.DisableTempFiles.
TTempPagesInMemory InMemoryOf(bool flag) { return flag ? TTempPagesInMemory::Yes : TTempPagesInMemory::No; }

}  // namespace

// Puts a page manager in place at once, because KeepPages and the rollback methods dereference it
// without a null check. CreateTable replaces it when the cursor has said whether temporary files
// are allowed.
TABSTemporaryTableData::TABSTemporaryTableData(TABSDatabaseData& database_data, int32_t write_buffer_records,
                                               int32_t grow_by)
    : TABSTableData(database_data), write_buffer_records_(write_buffer_records), grow_by_(grow_by) {
  RecordsOutsidePages = true;
  ReplacePageManager();
}

// Takes the table apart in dependency order: records are emptied and indexes deleted while their
// managers still exist, and the page manager outlives the index manager built on it. Each step
// that may throw has its own BestEffort, so a failure in one does not skip the rest.
TABSTemporaryTableData::~TABSTemporaryTableData() {
  BestEffort(kDestructorWhy, [this] {
    if (RecordManager != nullptr) RecordManager->EmptyTable(kSystemSession);
  });
  BestEffort(kDestructorWhy, [this] { DeleteAllIndexes(nullptr); });
  IndexManager.reset();  // index objects may reach the pages
  BestEffort(kDestructorWhy, [this] { page_manager_->Commit(kSystemSession); });
  RecordManager.reset();
  // The inherited pointer does not own the manager, so it is cleared before page_manager_ frees
  // the object.
  PageManager = nullptr;
  page_manager_.reset();
  blob_stream_.reset();
}

// The cast relies on CreateRecordManager making no other type. The result is null until that
// method has run.
TABSTemporaryRecordManager* TABSTemporaryTableData::Records() const {
  return static_cast<TABSTemporaryRecordManager*>(RecordManager.get());
}

// Drops the index manager first, since it was built with a pointer to the old page manager.
// SetIndexDefs has to run again afterwards, as it does in CreateTable.
void TABSTemporaryTableData::ReplacePageManager() {
  IndexManager.reset();
  PageManager = nullptr;
  page_manager_ = std::make_unique<TABSTemporaryPageManager>(InMemoryOf(TemporaryPagesFlag));
  PageManager = page_manager_.get();
}

// Leaves the store null when the table has no BLOB fields; WriteBlob, OpenBlob and SetBlobData
// then raise a nil-pointer error. The field definitions and the memory flag are read here, so both
// must be set beforehand.
void TABSTemporaryTableData::CreateBlobStore() {
  blob_stream_.reset();
  if (FieldManager == nullptr || !FieldManager->HasBlobFields()) return;
  if (TemporaryPagesFlag) {
    blob_stream_ = std::make_unique<TABSMemoryStream>(kMemoryBlobStoreSize);
  } else {
    blob_stream_ = std::make_unique<TABSTemporaryStream>(KeepInMemory::No);
  }
}

// AddIndex, DeleteIndex and CommitRecordOperation end with this call, so their page changes are
// already committed when a rollback comes.
void TABSTemporaryTableData::KeepPages(int32_t session_id) { page_manager_->Commit(session_id); }

void TABSTemporaryTableData::Rollback(int32_t session_id, TInTransaction) { page_manager_->Rollback(session_id); }

void TABSTemporaryTableData::RollbackSession(int32_t session_id) {
  page_manager_->Rollback(session_id);
  TABSTableData::RollbackSession(session_id);
}

// Fixes the record size from the field definitions, so SetFieldDefs must have run first; without a
// field manager the size is 0. The previous manager is dropped together with its records.
void TABSTemporaryTableData::CreateRecordManager() {
  RecordManager.reset();
  int32_t size = FieldManager != nullptr ? FieldManager->FieldDefs.GetRecordBufferSize() : 0;
  TABSTemporaryRecordOptions options;
  options.WriteBufferRecords = write_buffer_records_;
  options.GrowBy = grow_by_;
  options.InMemory = InMemoryOf(TemporaryPagesFlag);
  RecordManager = std::make_unique<TABSTemporaryRecordManager>(size, options);
}

void TABSTemporaryTableData::SetFieldDefs(TABSFieldDefs& field_defs) {
  FieldManager = std::make_unique<TABSBaseFieldManager>(*this);
  TABSTableData::SetFieldDefs(field_defs);
}

void TABSTemporaryTableData::SetIndexDefs(TABSIndexDefs& index_defs) {
  // The index manager is tied to the page manager current at this moment, so ReplacePageManager
  // has to come before this call.
  IndexManager = std::make_unique<TABSBaseIndexManager>(*this, PageManager);
  TABSTableData::SetIndexDefs(index_defs);
}

void TABSTemporaryTableData::SetConstraintDefs(TABSConstraintDefs& constraint_defs) {
  ConstraintManager = std::make_unique<TABSBaseConstraintManager>(*this);
  TABSTableData::SetConstraintDefs(constraint_defs);
}

// The order matters: the memory flag decides which page manager is made, the index manager takes
// that page manager, the record manager takes its size from the field definitions, and the BLOB
// store asks them for BLOB fields. Indexes are built once all of these exist.
void TABSTemporaryTableData::CreateTable(TABSCursor& cursor, TABSFieldDefs& field_defs, TABSIndexDefs& index_defs,
                                         TABSConstraintDefs& constraint_defs) {
  // Checked before anything is replaced, so a call without fields leaves the table data as it was.
  if (field_defs.GetCount() < 1) throw EABSException(kCreateNoFieldsCode, "Error creating table - no fields were specified");
  TableName = cursor.TableName;
  TemporaryPagesFlag = cursor.DisableTempFiles;
  ReplacePageManager();
  SetFieldDefs(field_defs);
  SetIndexDefs(index_defs);
  SetConstraintDefs(constraint_defs);
  CreateRecordManager();
  GetRecordLayout(cursor);
  CreateBlobStore();
  IndexManager->BuildAllIndexes(cursor);
  KeepPages(SessionOf(&cursor));
}

void TABSTemporaryTableData::DeleteTable(TABSCursor* cursor, TForceDelete force) {
  TABSTableData::DeleteTable(cursor, force);
  // The object stays alive here for the cursors still registered with it. Otherwise the removal
  // below must remain the last statement.
  if (force == TForceDelete::Yes && !Cursors().empty()) return;
  DatabaseData().RemoveTableData(*this);  // destroys this object
}

void TABSTemporaryTableData::EmptyTable(TABSCursor*) {
  // Values in an append-only store are not freed one by one, so they all go with the store itself.
  blob_stream_.reset();
  // The caller's cursor is not passed on; records are emptied and pages committed under the system
  // session instead.
  TABSTableData::EmptyTable(nullptr);
  if (RecordManager != nullptr) RecordManager->EmptyTable(kSystemSession);
  KeepPages(kSystemSession);
  // BLOB work after emptying goes to a fresh store.
  CreateBlobStore();
}

void TABSTemporaryTableData::OpenCursor(TABSCursor& cursor) {
  TableName = cursor.TableName;
  TABSTableData::OpenCursor(cursor);
}

void TABSTemporaryTableData::AddIndex(TABSIndexDef& index_def, TABSCursor& cursor) {
  // Held through KeepPages, so that other holders of this lock do not find the index added but its
  // pages uncommitted.
  LockGuard lock(*this);
  TABSTableData::AddIndex(index_def, cursor);
  KeepPages(SessionOf(&cursor));
}

void TABSTemporaryTableData::DeleteIndex(int32_t index_id, TABSCursor* cursor) {
  LockGuard lock(*this);
  TABSTableData::DeleteIndex(index_id, cursor);
  KeepPages(SessionOf(cursor));
}

int64_t TABSTemporaryTableData::GetRecordPositionCount(int32_t) { return RecordCount(); }

int64_t TABSTemporaryTableData::RecordIDToPosition(RecordID record_id) { return TemporaryRecordNo(record_id); }

void TABSTemporaryTableData::PositionToRecordID(RecordID& record_id, int64_t position) {
  record_id = TemporaryRecordID(position);
}

// ---- record operations ----

bool TABSTemporaryTableData::DoInsertRecord(TABSCursor& cursor) {
  TABSTemporaryRecordManager* records = Records();
  // Gives RestoreAfterFailedOperation a state to return to if a later step, such as InsertEntries,
  // throws. CommitRecordOperation releases it on success.
  records->SaveUndoPoint();
  if (!records->InsertRecord(SessionOf(&cursor), cursor.CurrentRecordBuffer, cursor.CurrentRecordID)) return false;
  KeepBitmapAfterWrite(cursor);
  // Reached only once the record manager has accepted the record; a refused insert has returned
  // above with the indexes untouched.
  if (IndexManager != nullptr) IndexManager->InsertEntries(cursor);
  cursor.Bof = false;
  cursor.Eof = false;
  return true;
}

bool TABSTemporaryTableData::DoDeleteRecord(TABSCursor&) { return false; }
bool TABSTemporaryTableData::DoUpdateRecord(TABSCursor&) { return false; }

void TABSTemporaryTableData::CommitRecordOperation(TABSCursor& cursor) {
  Records()->ReleaseUndoPoint();
  KeepPages(SessionOf(&cursor));
}

void TABSTemporaryTableData::RestoreAfterFailedOperation(TABSCursor&) {
  if (TABSTemporaryRecordManager* records = Records()) records->RestoreUndoPoint();
}

// ---- BLOBs ----

void TABSTemporaryTableData::SetBlobOffset(uint8_t* buffer, int32_t field_no, int64_t offset) {
  int32_t slot = FieldManager->FieldDefs.GetItem(field_no).BufferOffset;
  // Clears the whole slot first, so that nothing of an earlier value stays beside the new offset.
  std::fill(buffer + slot, buffer + slot + kBlobSlotSize, uint8_t{0});
  StoreLE<int64_t>(buffer + slot, offset);
  // Clears the null bit, which WriteBlob and SetBlobData set for an empty value and GetBlobData
  // tests first.
  SetBit(false, field_no, buffer);
}

// The field gets its offset last, so if a write throws it keeps the old one. With a store of 500
// bytes and a value of 100 stored bytes, the info goes to bytes 500 to 519, the value to 520 to
// 619, and the field receives 500.
void TABSTemporaryTableData::AppendBlob(uint8_t* buffer, int32_t field_no, const TABSBlobInfo& info,
                                        TABSStream& stored, int32_t seek_code, int32_t write_code) {
  TABSStream& store = *blob_stream_;
  int64_t offset = store.Size();
  SeekStream(store, seek_code, offset);
  uint8_t header[TABSBlobInfo::kSize];
  info.Store(header);
  WriteStreamBuffer(header, TABSBlobInfo::kSize, store, write_code);
  // Appended whole; a failure leaves only unreferenced bytes at the end.
  stored.SaveToStream(store);
  SetBlobOffset(buffer, field_no, offset);
}

// Checks offset and stored size against the store before they are used, and leaves the store
// positioned on the first stored byte, which OpenBlob and GetBlobData rely on. Callers must have
// checked that the store exists.
TABSBlobInfo TABSTemporaryTableData::ReadBlobInfo(const uint8_t* buffer, int32_t field_no, int32_t seek_code,
                                                  int32_t read_code) {
  TABSStream& store = *blob_stream_;
  int64_t offset = LoadLE<int64_t>(buffer + FieldManager->FieldDefs.GetItem(field_no).BufferOffset);
  int64_t size = store.Size();
  // Subtracting from the size avoids the overflow that adding 20 to a huge offset could cause. In
  // a store of 620 bytes the largest offset accepted is 600; in one shorter than 20 bytes the
  // limit is negative, so none is.
  if (offset < 0 || offset > size - TABSBlobInfo::kSize) throw EABSException(kInvalidBlobDataCode, "Invalid BLOB data");
  SeekStream(store, seek_code, offset);
  uint8_t header[TABSBlobInfo::kSize];
  ReadStreamBuffer(header, TABSBlobInfo::kSize, store, read_code);
  TABSBlobInfo info = TABSBlobInfo::Load(header);
  // The value must fit in what follows its info: with 620 bytes in the store and offset 500, at
  // most 100.
  if (info.StoredSize < 0 || info.StoredSize > size - offset - TABSBlobInfo::kSize) {
    throw EABSException(kInvalidBlobDataCode, "Invalid BLOB data");
  }
  return info;
}

// An unmodified stream leaves the field's offset and null bit alone. A changed value is appended
// anew, and its old bytes stay in the store unreferenced.
void TABSTemporaryTableData::WriteBlob(TABSCursor& cursor, ILocalBLOBStream& blob_stream) {
  LockGuard lock(*this);
  if (blob_stream_ == nullptr) ThrowNilPointer(kWriteBlobNilCode);
  if (!blob_stream.Modified) return;
  uint8_t* buffer = cursor.CurrentRecordBuffer;
  if (buffer == nullptr) ThrowNilPointer(kWriteBlobNilCode);
  int32_t field_no = blob_stream.FieldNo();
  if (blob_stream.Size() == 0) {
    // An empty value becomes null: nothing is appended and the slot keeps its old content, which
    // GetBlobData ignores while the bit is set.
    SetBit(true, field_no, buffer);
    return;
  }
  auto* value = dynamic_cast<TABSPrivateBLOBStream*>(&blob_stream.CompressedStream());
  if (value == nullptr) throw EABSException(kInvalidBlobDataCode, "Invalid BLOB data");
  // The base stream's bytes are copied as they are, so the block count and uncompressed size must
  // be saved with them for OpenBlob to rebuild the descriptor.
  TABSStream& stored = value->BaseStream();
  const TABSBLOBDescriptor& descriptor = value->Descriptor();
  TABSBlobInfo info{static_cast<uint32_t>(descriptor.BlockCount), descriptor.UncompressedSize, stored.Size()};
  AppendBlob(buffer, field_no, info, stored, kWriteBlobSeekCode, kWriteBlobWriteCode);
}

std::unique_ptr<ILocalBLOBStream> TABSTemporaryTableData::OpenBlob(TABSCursor& cursor, int32_t field_no,
                                                                   uint8_t open_mode) {
  LockGuard lock(*this);
  if (blob_stream_ == nullptr) ThrowNilPointer(kOpenBlobNilCode);
  // A work table's fields take any block size.
  TABSBlobOpening opening = BeginOpenBlob(cursor, field_no, open_mode, std::nullopt);
  if (opening.ReadStored) {
    TABSBlobInfo info = ReadBlobInfo(cursor.CurrentRecordBuffer, field_no, kOpenBlobSeekCode, kOpenBlobReadCode);
    // The position is right only because ReadBlobInfo has just read the info; a seek in between
    // would load the wrong bytes.
    opening.Work->LoadFromStreamRange(*blob_stream_, blob_stream_->Position(), info.StoredSize);
    opening.Work->SetPosition(0);
    opening.Descriptor.BlockCount = info.BlockCount;
    opening.Descriptor.UncompressedSize = info.UncompressedSize;
    opening.Open = BlobOpen::Stored;
  }
  auto compressed = std::make_unique<TABSPrivateBLOBStream>(std::move(opening.Work), opening.Open, opening.Descriptor);
  return SQLServices().CreateLocalBLOBStream(std::move(compressed), field_no, open_mode, cursor);
}

// Returns the info followed by the stored bytes, the layout that SetBlobData parses. A value
// stored in 100 bytes gives a vector of 120.
std::vector<uint8_t> TABSTemporaryTableData::GetBlobData(TABSCursor&, const uint8_t* buffer, int32_t field_no) {
  LockGuard lock(*this);
  // Tested before the store, so a null field gives an empty vector even in a table that has no
  // BLOB store.
  if (GetBit(field_no, buffer)) return {};
  if (blob_stream_ == nullptr) ThrowNilPointer(kGetBlobDataCode);
  // Remembered because ReadBlobInfo and the reads below move the shared store; it is put back
  // after the last read.
  int64_t position = blob_stream_->Position();
  TABSBlobInfo info = ReadBlobInfo(buffer, field_no, kGetBlobDataCode, kGetBlobDataReadCode);
  std::vector<uint8_t> data(static_cast<size_t>(TABSBlobInfo::kSize + info.StoredSize));
  info.Store(data.data());
  for (int64_t done = 0; done < info.StoredSize;) {
    // The count is an int32_t, so a large value is read in pieces of at most 1 GiB: 2.5 GiB takes
    // two full pieces and one of half a GiB.
    auto chunk = static_cast<int32_t>(std::min<int64_t>(info.StoredSize - done, 1 << 30));
    ReadStreamBuffer(data.data() + TABSBlobInfo::kSize + done, chunk, *blob_stream_, kGetBlobDataReadCode);
    done += chunk;
  }
  blob_stream_->SetPosition(position);
  return data;
}

void TABSTemporaryTableData::SetBlobData(TABSCursor&, uint8_t* buffer, int32_t field_no,
                                         const std::vector<uint8_t>& data) {
  LockGuard lock(*this);
  if (blob_stream_ == nullptr) ThrowNilPointer(kSetBlobDataNilCode);
  TABSBlobInfo info;
  // Data that does not parse is treated like an empty value: the field becomes null and nothing is
  // appended.
  if (!ParseBlobData(data, info) || info.UncompressedSize == 0) {
    SetBit(true, field_no, buffer);
    return;
  }
  // AppendBlob takes its bytes from a stream, so they are copied into one first, in the same 1 GiB
  // pieces as in GetBlobData.
  TABSMemoryStream stored;
  for (int64_t done = 0; done < info.StoredSize;) {
    auto chunk = static_cast<int32_t>(std::min<int64_t>(info.StoredSize - done, 1 << 30));
    stored.WriteBuffer(data.data() + TABSBlobInfo::kSize + done, chunk);
    done += chunk;
  }
  AppendBlob(buffer, field_no, info, stored, kSetBlobDataSeekCode, kSetBlobDataWriteCode);
}

// Swapping with an empty vector gives the memory back; clear() would keep the capacity.
void TABSTemporaryTableData::ReleaseBlobData(std::vector<uint8_t>& data) { std::vector<uint8_t>().swap(data); }

// ---- physical record numbers ----

void TABSTemporaryTableData::SetRecNoPhysical(TABSCursor& cursor, int64_t rec_no) {
  LockGuard lock(*this);
  NotNil(RecordManager.get(), kSetRecNoNilCode);
  // Physical numbers start at 1 and record positions at 0, so 5 becomes 4. Numbers below 2,
  // including 0 and negatives, select the first position.
  cursor.CurrentRecordID = TemporaryRecordID(rec_no >= 2 ? rec_no - 1 : 0);
}

int64_t TABSTemporaryTableData::GetRecNoPhysical(TABSCursor& cursor) {
  LockGuard lock(*this);
  NotNil(RecordManager.get(), kGetRecNoNilCode);
  // Undoes the shift made in SetRecNoPhysical: position 4 is reported as 5.
  return TemporaryRecordNo(cursor.CurrentRecordID) + 1;
}

int64_t TABSTemporaryTableData::GetTableRecordCount(TABSCursor&) {
  LockGuard lock(*this);
  return NotNil(RecordManager.get(), kRecordCountNilCode).RecordCount;
}

}  // namespace roz
