// TABSMemoryTableData: table set-up, record operations, BLOB values and
// physical record numbers of an in-memory table.
#include "engine/storage/memory/memory_table_data.h"

#include <algorithm>

#include "engine/core/cursor/base_session.h"
#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/values/data_types.h"
#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/core/services/sql_services.h"
#include "engine/core/streams/temporary_stream.h"
#include "engine/storage/table/blob_opening.h"
#include "engine/storage/table/constraint_manager.h"
#include "engine/storage/table/database_data.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"

namespace roz {

namespace {

// Runs an in-memory table: it sets up the managers, keeps records, index entries and BLOB blocks
// in step, and translates between record numbers and slots. A record operation has two halves.
// DoInsertRecord, DoUpdateRecord or DoDeleteRecord opens an undo point and notes in pending_ what
// it touches; CommitRecordOperation or RestoreAfterFailedOperation then settles it. Record buffers
// hold only handles to blocks in blobs_, and a block has one owning slot at most, so blocks that a
// change replaces are freed at commit and not earlier.
constexpr int32_t kSystemSession = TABSBaseSession::kSystemSessionID;

constexpr int32_t kRecordCountNilCode = 10009;
constexpr int32_t kCreateNoFieldsCode = 10025;
constexpr int32_t kGetRecNoNilCode = 10033;
constexpr int32_t kSetRecNoNilCode = 10074;
constexpr int32_t kOpenBlobMissingCode = 10112;
constexpr int32_t kBlobNilCode = 10118;
constexpr int32_t kBlobBlockSizeCode = 10420;
constexpr int32_t kGetBlobDataMissingCode = 10511;
constexpr int32_t kConstraintKindCode = 30040;
constexpr int32_t kInvalidBlobDataCode = 30520;

constexpr const char* kDestructorWhy = "a destructor never throws; the memory goes with the table";

int32_t SessionOf(const TABSCursor* cursor) {
  return cursor != nullptr && cursor->Session != nullptr ? cursor->Session->SessionID : kSystemSession;
}

// Going through int32_t turns page number 0xFFFFFFFF into -1, which IsLive refuses, instead of a
// huge slot.
int64_t SlotOf(RecordID record_id) { return static_cast<int32_t>(record_id.PageNo); }

}  // namespace

TABSMemoryTableData::TABSMemoryTableData(TABSDatabaseData& database_data, int32_t grow_step)
    : TABSTableData(database_data), page_manager_(std::make_unique<TABSMemoryPageManager>()), grow_step_(grow_step) {
  PageManager = page_manager_.get();
  TemporaryPagesFlag = true;  // BLOB work streams stay in memory
}

// Each step has its own BestEffort, so that one failing does not skip the next. Records and
// indexes are emptied while their managers still exist.
TABSMemoryTableData::~TABSMemoryTableData() {
  BestEffort(kDestructorWhy, [this] { EmptyTable(nullptr); });
  BestEffort(kDestructorWhy, [this] { DeleteAllIndexes(nullptr); });
  // Index objects may reach the pages; they go first.
  IndexManager.reset();
  BestEffort(kDestructorWhy, [this] { page_manager_->Commit(kSystemSession); });
  blobs_.Clear();
  RecordManager.reset();
  // The base class only has this plain pointer to the store, so it is cleared before the store
  // goes.
  PageManager = nullptr;
  page_manager_.reset();
}

TABSMemoryRecordManager* TABSMemoryTableData::Records() const {
  return static_cast<TABSMemoryRecordManager*>(RecordManager.get());
}

// Needs the field definitions first: without them the size is 0 and the record manager's
// constructor throws 10011 outside design mode.
void TABSMemoryTableData::CreateRecordManager() {
  RecordManager.reset();
  int32_t size = FieldManager != nullptr ? FieldManager->FieldDefs.GetRecordBufferSize() : 0;
  RecordManager = std::make_unique<TABSMemoryRecordManager>(size, grow_step_);
}

void TABSMemoryTableData::SetFieldDefs(TABSFieldDefs& field_defs) {
  FieldManager = std::make_unique<TABSBaseFieldManager>(*this);
  // The cached offsets describe the old fields; left valid, they would make BLOB handles be read
  // from the wrong places.
  blob_offsets_known_ = false;
  TABSTableData::SetFieldDefs(field_defs);
}

void TABSMemoryTableData::SetIndexDefs(TABSIndexDefs& index_defs) {
  // Temporary indexes live in the table's own pages too.
  IndexManager = std::make_unique<TABSBaseIndexManager>(*this, PageManager);
  TABSTableData::SetIndexDefs(index_defs);
}

void TABSMemoryTableData::SetConstraintDefs(TABSConstraintDefs& constraint_defs) {
  ConstraintManager.reset();
  for (int32_t i = 0; i < constraint_defs.GetCount(); ++i) {
    switch (constraint_defs.GetItem(i).ConstraintKind) {
      case kConstraintPrimary:
      case kConstraintUnique:
      case kConstraintNotNull:
      case kConstraintCheck:
        break;
      default:
        throw EABSException(kConstraintKindCode, "Not implemented yet");
    }
  }
  ConstraintManager = std::make_unique<TABSBaseConstraintManager>(*this);
  TABSTableData::SetConstraintDefs(constraint_defs);
}

void TABSMemoryTableData::KeepPages(int32_t session_id) { page_manager_->Commit(session_id); }

// Nothing is undone here: the page manager's Rollback commits, because index pages are changed in
// place and the records they point to stay.
void TABSMemoryTableData::Rollback(int32_t session_id, TInTransaction) { page_manager_->Rollback(session_id); }

void TABSMemoryTableData::RollbackSession(int32_t session_id) {
  page_manager_->Rollback(session_id);
  TABSTableData::RollbackSession(session_id);
}

// The order follows the dependencies: the record size comes from the field definitions, and the
// indexes are built once the record manager and the layout exist. The pages they allocated are
// kept last.
void TABSMemoryTableData::CreateTable(TABSCursor& cursor, TABSFieldDefs& field_defs, TABSIndexDefs& index_defs,
                                      TABSConstraintDefs& constraint_defs) {
  if (field_defs.GetCount() == 0 && !DesignModeFlag) {
    throw EABSException(kCreateNoFieldsCode, "Error creating table - no fields were specified");
  }
  TableName = cursor.TableName;
  SetFieldDefs(field_defs);
  SetIndexDefs(index_defs);
  SetConstraintDefs(constraint_defs);
  CreateRecordManager();
  GetRecordLayout(cursor);
  IndexManager->BuildAllIndexes(cursor);
  KeepPages(SessionOf(&cursor));
}

void TABSMemoryTableData::DeleteTable(TABSCursor* cursor, TForceDelete force) {
  TABSTableData::DeleteTable(cursor, force);
  // A forced delete with cursors still attached stops short of the removal, so the object outlives
  // the call. Otherwise no member may be touched after RemoveTableData.
  if (force == TForceDelete::Yes && !Cursors().empty()) return;
  DatabaseData().RemoveTableData(*this);  // destroys this object
}

void TABSMemoryTableData::EmptyTable(TABSCursor*) {
  TABSTableData::EmptyTable(nullptr);
  // Every block goes, those of cancelled edits too.
  blobs_.Clear();
  // The destructor comes through here too, and a table whose creation failed may have no record
  // manager.
  if (RecordManager != nullptr) RecordManager->EmptyTable(kSystemSession);
  KeepPages(kSystemSession);
}

void TABSMemoryTableData::OpenCursor(TABSCursor& cursor) {
  TableName = cursor.TableName;
  TABSTableData::OpenCursor(cursor);
}

void TABSMemoryTableData::AddIndex(TABSIndexDef& index_def, TABSCursor& cursor) {
  TABSTableData::AddIndex(index_def, cursor);
  KeepPages(SessionOf(&cursor));
}

void TABSMemoryTableData::DeleteIndex(int32_t index_id, TABSCursor* cursor) {
  TABSTableData::DeleteIndex(index_id, cursor);
  KeepPages(SessionOf(cursor));
}

// Positions are slots, so holes count: records in slots 0, 3 and 9 give 10. The empty case is
// separate because LastSlot is 0 then and would give 1.
int64_t TABSMemoryTableData::GetRecordPositionCount(int32_t) {
  TABSMemoryRecordManager* records = Records();
  return records != nullptr && records->RecordCount > 0 ? int64_t{records->LastSlot()} + 1 : 0;
}

int64_t TABSMemoryTableData::RecordIDToPosition(RecordID record_id) { return SlotOf(record_id); }

void TABSMemoryTableData::PositionToRecordID(RecordID& record_id, int64_t position) {
  record_id = RecordID{static_cast<uint32_t>(position), 0};
}

// ---- record operations ----

TABSGetRecordResult TABSMemoryTableData::MoveCursor(TABSCursor& cursor, TABSGetRecordMode mode) {
  // The record manager knows slot order only; an index or a scan restriction has to go through
  // GetRecord.
  if (cursor.HasIndex() || cursor.HasScanRestrictions()) return GetRecord(cursor, mode);
  TABSNavigationInfo info = StepFrom(cursor, mode);
  RecordManager->GetRecordByMode(SessionOf(&cursor), info);
  GiveBack(info, cursor);
  return info.Result;
}

// Built once per set of field definitions, as a flat list: BLOB fields 2 and 5 at offsets 16 and
// 40 give 2, 16, 5, 40, which is why callers step by two.
const std::vector<int32_t>& TABSMemoryTableData::BlobOffsets() {
  if (!blob_offsets_known_) {
    blob_offsets_.clear();
    if (FieldManager != nullptr && FieldManager->HasBlobFields()) {
      const TABSFieldDefs& fields = FieldManager->FieldDefs;
      for (int32_t i = 0; i < fields.GetCount(); ++i) {
        if (IsBlobBaseType(fields.GetItem(i).BaseFieldType)) {
          blob_offsets_.push_back(i);
          blob_offsets_.push_back(fields.GetItem(i).BufferOffset);
        }
      }
    }
    blob_offsets_known_ = true;
  }
  return blob_offsets_;  // pairs: field number, buffer offset
}

// Reads the stored record, not the cursor's buffer, which may already name new blocks, so it must
// run before the write. A set bit means the field is null and has no handle.
void TABSMemoryTableData::NoteStoredHandles(int64_t slot) {
  pending_.OldHandles.clear();
  const uint8_t* stored = Records()->RecordAt(slot);
  if (stored == nullptr) return;
  const auto& fields = BlobOffsets();
  for (size_t i = 0; i < fields.size(); i += 2) {
    if (GetBit(fields[i], stored)) continue;
    auto handle = ReadBlobHandle(stored, fields[i + 1]);
    if (handle != TABSMemoryBlobRegistry::kNoHandle) pending_.OldHandles.push_back(handle);
  }
}

// Gives the buffer its own copy of each block that another slot owns, as when a copied record is
// inserted. If the buffer names block 7 of slot 3, a clone, say 9, replaces 7 there; were 7
// shared, deleting one record would free the other's value. Blocks without an owner, or owned by
// this slot already, are used as they are.
void TABSMemoryTableData::ClaimBlobs(TABSCursor& cursor, int64_t slot) {
  pending_.Clones.clear();
  uint8_t* buffer = cursor.CurrentRecordBuffer;
  const auto& fields = BlobOffsets();
  for (size_t i = 0; i < fields.size(); i += 2) {
    if (GetBit(fields[i], buffer)) continue;
    auto handle = ReadBlobHandle(buffer, fields[i + 1]);
    const TABSMemoryBlobBlock* block = blobs_.Find(handle);
    if (block == nullptr || block->Owner == TABSMemoryBlobRegistry::kNoOwner || block->Owner == slot) continue;
    // Listed before cloning, so that a failing push_back cannot strand a fresh copy that nothing
    // names.
    pending_.Clones.push_back({fields[i + 1], handle, TABSMemoryBlobRegistry::kNoHandle});
    pending_.Clones.back().Copy = blobs_.Clone(handle);
    WriteBlobHandle(buffer, fields[i + 1], pending_.Clones.back().Copy);
  }
}

bool TABSMemoryTableData::DoInsertRecord(TABSCursor& cursor) {
  TABSMemoryRecordManager* records = Records();
  records->SaveUndoPoint();
  pending_.Kind = TPendingKind::Insert;
  pending_.OldHandles.clear();
  // The new slot is not known yet; -2 equals no slot, so a block owned by any record is cloned.
  ClaimBlobs(cursor, -2);
  if (!records->InsertRecord(SessionOf(&cursor), cursor.CurrentRecordBuffer, cursor.CurrentRecordID)) return false;
  cursor.CurrentRecordID.RecordNo = 0;
  pending_.Slot = SlotOf(cursor.CurrentRecordID);
  KeepBitmapAfterWrite(cursor);
  if (IndexManager != nullptr) IndexManager->InsertEntries(cursor);
  cursor.Bof = false;
  cursor.Eof = false;
  return true;
}

bool TABSMemoryTableData::DoUpdateRecord(TABSCursor& cursor) {
  TABSMemoryRecordManager* records = Records();
  int64_t slot = SlotOf(cursor.CurrentRecordID);
  // A record another cursor deleted (or whose slot a new record took
  // after everything was deleted) is not written.
  if (!records->IsLive(slot)) return false;
  records->SaveUndoPoint();
  pending_.Kind = TPendingKind::Update;
  pending_.Slot = slot;
  NoteStoredHandles(slot);
  ClaimBlobs(cursor, slot);
  // The two passes enclose the write: old keys go while the store still holds the old record, new
  // ones come once it holds the new.
  if (IndexManager != nullptr) IndexManager->UpdateEntries(cursor, TRemoveOldKey::Yes);
  bool updated = records->UpdateRecord(SessionOf(&cursor), cursor.CurrentRecordBuffer, cursor.CurrentRecordID);
  if (IndexManager != nullptr) IndexManager->UpdateEntries(cursor, TRemoveOldKey::No);
  if (updated) KeepBitmapAfterWrite(cursor);
  return updated;
}

// The neighbour is looked for before anything is removed, while the cursor's record is still a
// starting point. In a plain scan over slots 0, 3 and 9, deleting 3 moves the cursor to 9,
// deleting 9 then moves it to 0, and deleting 0 leaves it at Bof.
bool TABSMemoryTableData::DoDeleteRecord(TABSCursor& cursor) {
  TABSMemoryRecordManager* records = Records();
  int64_t slot = SlotOf(cursor.CurrentRecordID);
  if (!records->IsLive(slot)) return false;
  records->SaveUndoPoint();
  pending_.Kind = TPendingKind::Delete;
  pending_.Slot = slot;
  pending_.Clones.clear();
  NoteStoredHandles(slot);

  // The neighbour the cursor moves to: the next record, else the prior one.
  RecordID neighbour;
  bool has_neighbour = false;
  {
    MemBlock position = cursor.SavePosition();
    int64_t size = std::max<int64_t>({cursor.RecordSize, records->RecordBufferSize, 1});
    MemBlock scratch(static_cast<uint8_t*>(MemoryManager().AllocMem(size)));
    uint8_t* buffer = cursor.CurrentRecordBuffer;
    cursor.CurrentRecordBuffer = scratch.get();
    // Runs on every way out of the block, so a throwing move cannot leave the cursor with the
    // scratch buffer. It is declared after scratch and position and therefore runs before they are
    // freed.
    ScopeGuard put_back([&cursor, &position, buffer] {
      cursor.CurrentRecordBuffer = buffer;
      cursor.RestorePosition(position.get());
    });
    if (MoveCursor(cursor, grmNext) != grOK) {
      // The failed step may have changed the cursor, so the prior record is sought from the saved
      // position again.
      cursor.RestorePosition(position.get());
      has_neighbour = MoveCursor(cursor, grmPrior) == grOK;
    } else {
      has_neighbour = true;
    }
    // Must be copied here: the guard is about to put the old position back.
    neighbour = cursor.CurrentRecordID;
  }
  if (IndexManager != nullptr) IndexManager->DeleteEntries(cursor);
  uint32_t change_count = records->ChangeCount;
  if (!records->DeleteRecord(SessionOf(&cursor), cursor.CurrentRecordID)) return false;
  KeepBitmapAfterDelete(cursor, change_count);
  cursor.Bof = !has_neighbour;
  cursor.Eof = false;
  if (has_neighbour) cursor.CurrentRecordID = neighbour;
  return true;
}

// After a delete no record is stored, so every noted block is freed. After an update of a record
// that had blocks 4 and 7 and now names 4 and 9, the slot becomes owner of 4 and 9, 4 leaves the
// old list and 7 is freed.
void TABSMemoryTableData::CommitRecordOperation(TABSCursor& cursor) {
  TABSMemoryRecordManager* records = Records();
  const uint8_t* stored = pending_.Kind == TPendingKind::Delete ? nullptr : records->RecordAt(pending_.Slot);
  const auto& fields = BlobOffsets();
  std::vector<TABSMemoryBlobRegistry::Handle>& old_handles = pending_.OldHandles;
  if (stored != nullptr) {
    for (size_t i = 0; i < fields.size(); i += 2) {
      if (GetBit(fields[i], stored)) continue;
      auto handle = ReadBlobHandle(stored, fields[i + 1]);
      blobs_.SetOwner(handle, pending_.Slot);
      std::erase(old_handles, handle);  // still named: kept
    }
  }
  // Blocks the stored record named before and names no more.
  for (auto handle : old_handles) blobs_.Free(handle);
  pending_.Kind = TPendingKind::None;
  pending_.OldHandles.clear();
  pending_.Clones.clear();
  records->ReleaseUndoPoint();
  KeepPages(SessionOf(&cursor));
}

// The original blocks still exist, since replaced blocks are freed only at commit, so their
// handles can go back into the buffer. After that nothing names the clones, and they are freed.
void TABSMemoryTableData::RestoreAfterFailedOperation(TABSCursor& cursor) {
  if (TABSMemoryRecordManager* records = Records()) records->RestoreUndoPoint();
  for (const auto& clone : pending_.Clones) {
    if (cursor.CurrentRecordBuffer != nullptr) WriteBlobHandle(cursor.CurrentRecordBuffer, clone.Offset, clone.Original);
    blobs_.Free(clone.Copy);
  }
  pending_.Kind = TPendingKind::None;
  pending_.OldHandles.clear();
  pending_.Clones.clear();
}

// ---- BLOBs ----

void TABSMemoryTableData::SetBlobHandle(uint8_t* buffer, int32_t field_no, TABSMemoryBlobRegistry::Handle handle) {
  // The old block is not freed, because the stored record may still name it. The null bit follows
  // the handle, so a field set to no block reads as null.
  int32_t offset = FieldManager->FieldDefs.GetItem(field_no).BufferOffset;
  std::fill(buffer + offset, buffer + offset + kBlobSlotSize, uint8_t{0});
  WriteBlobHandle(buffer, offset, handle);
  SetBit(handle == TABSMemoryBlobRegistry::kNoHandle, field_no, buffer);
}

void TABSMemoryTableData::WriteBlob(TABSCursor& cursor, ILocalBLOBStream& blob_stream) {
  LockGuard lock(*this);
  if (!blob_stream.Modified) return;
  uint8_t* buffer = cursor.CurrentRecordBuffer;
  if (buffer == nullptr || FieldManager == nullptr) ThrowNilPointer(kBlobNilCode);
  int32_t field_no = blob_stream.FieldNo();
  if (blob_stream.Size() == 0) {
    SetBlobHandle(buffer, field_no, TABSMemoryBlobRegistry::kNoHandle);
    return;
  }
  auto* value = dynamic_cast<TABSPrivateBLOBStream*>(&blob_stream.CompressedStream());
  if (value == nullptr) throw EABSException(kInvalidBlobDataCode, "Invalid BLOB data");
  TABSStream& stored = value->BaseStream();
  int64_t size = stored.Size();
  // The block takes the stream's stored form, not the plain value, so block count and uncompressed
  // size go with it; OpenBlob hands them on when the value is read back. Copying starts at the
  // beginning wherever the stream stood.
  stored.SetPosition(0);
  const TABSBLOBDescriptor& descriptor = value->Descriptor();
  // A new block: the old one stays with the stored record until it changes.
  auto handle = blobs_.AddFromStream(static_cast<uint32_t>(descriptor.BlockCount), descriptor.UncompressedSize,
                                     stored, size);
  SetBlobHandle(buffer, field_no, handle);
}

// Only the buffer's field is cleared; a block that the stored record named goes when
// CommitRecordOperation finds it named no more. A handle without a block raises kBlobNilCode.
void TABSMemoryTableData::FreeBlob(uint8_t* buffer, int32_t field_no) {
  if (FieldManager == nullptr || !FieldManager->HasBlobFields() || GetBit(field_no, buffer)) return;
  int32_t offset = FieldManager->FieldDefs.GetItem(field_no).BufferOffset;
  if (blobs_.Find(ReadBlobHandle(buffer, offset)) == nullptr) ThrowNilPointer(kBlobNilCode);
  SetBlobHandle(buffer, field_no, TABSMemoryBlobRegistry::kNoHandle);
}

std::unique_ptr<ILocalBLOBStream> TABSMemoryTableData::OpenBlob(TABSCursor& cursor, int32_t field_no,
                                                                uint8_t open_mode) {
  LockGuard lock(*this);
  TABSBlobOpening opening = BeginOpenBlob(cursor, field_no, open_mode, kBlobBlockSizeCode);
  if (opening.ReadStored) {
    const uint8_t* buffer = cursor.CurrentRecordBuffer;
    const TABSMemoryBlobBlock& block =
        blobs_.Get(ReadBlobHandle(buffer, opening.Field->BufferOffset), kOpenBlobMissingCode);
    // The value is copied into the work stream, so an open BLOB does not depend on the block
    // staying. Chunks keep each count within int32_t: 2.5 GiB goes as 1, 1 and 0.5 GiB.
    for (int64_t done = 0; done < block.StoredSize();) {
      auto chunk = static_cast<int32_t>(std::min<int64_t>(block.StoredSize() - done, 1 << 30));
      opening.Work->WriteBuffer(block.Stored() + done, chunk);
      done += chunk;
    }
    opening.Work->SetPosition(0);
    opening.Descriptor.BlockCount = block.BlockCount();
    opening.Descriptor.UncompressedSize = block.UncompressedSize();
    opening.Open = BlobOpen::Stored;
  }
  auto compressed = std::make_unique<TABSPrivateBLOBStream>(std::move(opening.Work), opening.Open, opening.Descriptor);
  return SQLServices().CreateLocalBLOBStream(std::move(compressed), field_no, open_mode, cursor);
}

// Packs the block's figures and stored bytes into one array, the form SetBlobData takes apart; a
// null field gives an empty array.
std::vector<uint8_t> TABSMemoryTableData::GetBlobData(TABSCursor&, const uint8_t* buffer, int32_t field_no) {
  LockGuard lock(*this);
  if (GetBit(field_no, buffer)) return {};
  int32_t offset = FieldManager->FieldDefs.GetItem(field_no).BufferOffset;
  const TABSMemoryBlobBlock& block = blobs_.Get(ReadBlobHandle(buffer, offset), kGetBlobDataMissingCode);
  return MakeBlobData({block.BlockCount(), block.UncompressedSize(), block.StoredSize()}, block.Stored());
}

void TABSMemoryTableData::SetBlobData(TABSCursor&, uint8_t* buffer, int32_t field_no,
                                      const std::vector<uint8_t>& data) {
  LockGuard lock(*this);
  TABSBlobInfo info;
  // Data that ParseBlobData refuses makes the field null, just as an empty value does.
  if (!ParseBlobData(data, info) || info.StoredSize == 0) {
    SetBlobHandle(buffer, field_no, TABSMemoryBlobRegistry::kNoHandle);
    return;
  }
  auto handle = blobs_.Add(info.BlockCount, info.UncompressedSize, data.data() + TABSBlobInfo::kSize, info.StoredSize);
  SetBlobHandle(buffer, field_no, handle);
}

// Swapping with an empty vector gives the memory back, which clear() would not do.
void TABSMemoryTableData::ReleaseBlobData(std::vector<uint8_t>& data) { std::vector<uint8_t>().swap(data); }

// ---- physical record numbers ----

void TABSMemoryTableData::SetRecNoPhysical(TABSCursor& cursor, int64_t rec_no) {
  LockGuard lock(*this);
  NotNil(RecordManager.get(), kSetRecNoNilCode);
  // Record numbers start at 1, RecNoToSlot counts from 0. With slots 2 and 5 deleted, record 5 is
  // slot 6; a number out of range leaves the cursor where it is.
  int64_t slot = Records()->RecNoToSlot(rec_no - 1);
  if (slot != -1) cursor.CurrentRecordID = RecordID{static_cast<uint32_t>(slot), 0};
}

int64_t TABSMemoryTableData::GetRecNoPhysical(TABSCursor& cursor) {
  LockGuard lock(*this);
  NotNil(RecordManager.get(), kGetRecNoNilCode);
  return Records()->SlotToRecNo(SlotOf(cursor.CurrentRecordID));
}

int64_t TABSMemoryTableData::GetTableRecordCount(TABSCursor&) {
  LockGuard lock(*this);
  return NotNil(RecordManager.get(), kRecordCountNilCode).RecordCount;
}

int64_t TABSMemoryTableData::GetLastAutoincValue(TABSCursor& cursor, int32_t field_no) {
  LockGuard lock(*this);
  // Without a field manager or a session there is nothing to ask, and the answer is 0.
  if (FieldManager == nullptr || cursor.Session == nullptr) return 0;
  return FieldManager->GetLastAutoincValue(*cursor.Session, field_no);
}

}  // namespace roz
