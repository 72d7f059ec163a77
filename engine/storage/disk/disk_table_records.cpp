// The disk table data's record operations: insert, update and delete with
// their BLOBs and index entries, BLOB streams and values, and record
// positions.
#include "engine/storage/disk/disk_table_data.h"

#include <algorithm>
#include <vector>

#include "engine/core/containers/bit_array.h"
#include "engine/core/services/sql_services.h"
#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/exception.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/core/streams/temporary_stream.h"
#include "engine/core/values/data_types.h"
#include "engine/storage/disk/disk_blob_manager.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/disk/disk_table_cursor.h"
#include "engine/storage/table/blob_opening.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"

namespace roz {

using disk_table::InTransactionOf;
using disk_table::SessionOf;

namespace {

constexpr int32_t kBlobBlockSizeCode = 20149;

}  // namespace

void TABSDiskTableData::ReloadSharedState(TABSCursor& cursor, TRecordOperation) {
  // A read-only file refuses the change before a value or a key is checked,
  // so the answer names the real reason.
  Pages().CheckWritable();
  // The operation counts from the state as its session sees it, which
  // another session or process may have moved since it was last read here.
  const int32_t session_id = SessionOf(cursor);
  if (!state_.CurrentFor(session_id)) state_.Reload(session_id);
  // Until the operation saves the state, the values in memory may run
  // ahead of the stored ones (autoincrement values given to a record that
  // a check then refuses): the next operation reads them again.
  state_.MarkStale();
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
  state_.SaveAfterOperation(session_id);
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
  state_.SaveAfterOperation(session_id);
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
  TABSNavigationInfo info = RecordAt(cursor.CurrentRecordID, nullptr);
  info.Mode = grmNext;
  RecordManager->GetRecordByMode(session_id, info);
  if (info.Result != grOK) {
    info = RecordAt(cursor.CurrentRecordID, nullptr);
    info.Mode = grmPrior;
    RecordManager->GetRecordByMode(session_id, info);
  }
  const bool has_neighbour = info.Result == grOK;
  // The keys go out with the stored values; a buffer that still holds what
  // was read of this record needs no second read for them.
  const TStoredValues stored =
      !blob_manager_->HasBlobFields() && state_.ReadStillHolds(session_id, cursor.CurrentRecordID, cursor.CurrentRecordBuffer, cursor.RecordDataSize)
          ? TStoredValues::InBuffer
          : TStoredValues::Reread;
  FreeRecordBlobs(cursor.CurrentRecordBuffer);
  blob_manager_->DeleteRecordBlobs(session_id, cursor.CurrentRecordBuffer);
  IndexManager->DeleteEntries(cursor, stored);
  const uint32_t change_count = ChangeCount();
  if (!RecordManager->DeleteRecord(session_id, cursor.CurrentRecordID)) return false;
  KeepBitmapAfterDelete(cursor, change_count);
  // Last: an undo loads the state kept in memory, which must not be this one's.
  state_.SaveAfterOperation(session_id);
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

bool TABSDiskTableData::UpdateStoresNothing(TABSCursor& cursor) {
  // A BLOB value goes through its own stream, whatever the buffer holds.
  if (blob_manager_->HasBlobFields()) return false;
  const int32_t session_id = SessionOf(cursor);
  if (!DiskRecords().StoresAlready(session_id, cursor.CurrentRecordBuffer, cursor.CurrentRecordID)) return false;
  // Nothing moved since ReloadSharedState: the state in memory is still
  // the session's.
  state_.NoteCurrent(session_id);
  return true;
}

void TABSDiskTableData::CommitRecordOperation(TABSCursor& cursor) {
  if (!cursor.Modified) Commit(SessionOf(cursor), InTransactionOf(cursor));
}

void TABSDiskTableData::RestoreAfterFailedOperation(TABSCursor& cursor) {
  // The counters came back with the pages; so must the autoincrement state.
  state_.MarkStale();
  if (state_.FileOpen()) {
    BestEffort("the operation's own failure goes on to the caller; the next operation reloads",
               [&] { state_.Reload(SessionOf(cursor)); });
  }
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
  TABSBlobOpening opening = BeginOpenBlob(cursor, field_no, open_mode, kBlobBlockSizeCode);
  if (opening.ReadStored) {
    uint8_t* buffer = cursor.CurrentRecordBuffer;
    ScopeGuard release([&] { blob_manager_->ReleaseBlob(buffer, field_no, TForceRelease::Yes); });
    blob_manager_->ReadBlobToStream(SessionOf(cursor), buffer, field_no, opening.Descriptor, *opening.Work);
    opening.Work->SetPosition(0);
    release.Dismiss();
    opening.Open = BlobOpen::Stored;
  }
  auto compressed = std::make_unique<TABSOwningBLOBStream>(std::move(opening.Work), opening.Open, opening.Descriptor);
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

int64_t TABSDiskTableData::GetLastAutoincValue(TABSCursor& cursor, int32_t field_no) {
  return FieldManager->GetLastAutoincValue(*cursor.Session, field_no);
}

}  // namespace roz
