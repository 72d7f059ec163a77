// TABSLocalCursor: the BLOB streams of the current record, and a BLOB
// field's whole content read or written through one.
//
// The cursor owns every stream it opened until the field's BLOB is closed.
// Closing stores a writable stream into the record buffer, frees it and
// detaches its owner; the owner's own lifetime stays with its holder.
#include <algorithm>
#include <vector>

#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/datasets/local/local_blob_stream.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/storage/disk/disk_engine_interfaces.h"
#include "engine/storage/table/table_data.h"

namespace roz {

namespace {

// Opening, closing and freeing have separate codes for a missing table, a bad field number and an
// empty list entry, so the code alone tells which of them failed.
constexpr int32_t kOpenBlobNilCode = 10111;
constexpr int32_t kOpenBlobFieldNoCode = 10110;
constexpr int32_t kNilOpenStreamCode = 10114;
constexpr int32_t kBlobAlreadyOpenCode = 10115;
constexpr int32_t kCloseBlobNilCode = 10119;
constexpr int32_t kCloseBlobFieldNoCode = 10118;
constexpr int32_t kNilClosedStreamCode = 10120;
constexpr int32_t kFreeBlobsNilCode = 10122;
constexpr int32_t kNilFreedStreamCode = 10121;

constexpr int32_t kBlobReadCode = 30640;
constexpr int32_t kBlobOpenForWriteCode = 30641;
constexpr int32_t kBlobWriteCode = 30642;
constexpr int32_t kBlobValueRecordNilCode = 10573;
constexpr int32_t kBlobValueTableNilCode = 10574;

constexpr const char* kCannotWriteBlobMessage = "Cannot write BLOB field #%d";

// 2250 tries 40 ms apart make about 90 seconds of waiting before the open gives up.
constexpr TABSLockRetry kBlobReadLock{.Tries = 2250, .DelayMs = 40};

}  // namespace

// Turns a visible field number into the table's own number, which the streams and the table data
// use. The range is tested first, and the caller's code marks the operation that failed.
int32_t TABSLocalCursor::BlobTableFieldNo(int32_t field_no, int32_t native_code) const {
  const int32_t count = VisibleFieldDefs.GetCount();
  if (field_no < 0 || field_no >= count) {
    throw EABSException(native_code, "Invalid field number - FieldNo = %d, FieldCount = %d", {field_no, count});
  }
  return VisibleFieldDefs.GetItem(field_no).FieldNoReference;
}

ILocalBLOBStream* TABSLocalCursor::OpenBlob(const TABSBlobOpenRequest& request) {
  TABSTableData& table_data = RequireTableData(kOpenBlobNilCode);
  TABSTableData::LockGuard lock(table_data);
  if (!LocksNeeded()) return DoOpenBlob(request);

  // A refused lock is not an error: the caller gets no stream and has to test for null.
  if (!LockTable({.LockKind = kReadLock, .Tries = kBlobReadLock.Tries, .DelayMs = kBlobReadLock.DelayMs,
                  .Flag = true})) {
    return nullptr;
  }
  // The read lock covers the re-read and the opening, not the stream's life. The guard gives it
  // back on each way out, including the failed re-read and an exception.
  ScopeGuard unlock([this] {
    BestEffort("the open's own outcome matters more", [this] { UnlockTable(kReadLock, TIgnoreIfNotHeld::No); });
  });
  // A re-read overwrites the current buffer, so it must not happen during an insert or edit, whose
  // values are not stored yet. It is also skipped while streams are open, since they belong to the
  // record as it stands in the buffer.
  const bool browsing = !request.IsInsert && !request.IsEdit;
  if (browsing && OpenBlobs.empty() && CurrentRecordBuffer != nullptr) {
    // The record may have changed in another process since it was read.
    if (!RereadCurrent(BufferRecordID(CurrentRecordBuffer))) return nullptr;
  }
  return DoOpenBlob(request);
}

ILocalBLOBStream* TABSLocalCursor::DoOpenBlob(const TABSBlobOpenRequest& request) {
  const int32_t table_field_no = BlobTableFieldNo(request.FieldNo, kOpenBlobFieldNoCode);
  // A table field can have one writable stream at a time, as two would each store their own
  // content into the same slot. Read streams are not restricted.
  if (IsWritableBlobMode(request.Mode)) {
    for (const auto& stream : OpenBlobs) {
      if (stream == nullptr) ThrowNilPointer(kNilOpenStreamCode);
      if (stream->FieldNo() == table_field_no && IsWritableBlobMode(stream->OpenMode())) {
        throw EABSException(kBlobAlreadyOpenCode, "BLOB field already opened. FieldNo = %d, FieldName = %s",
                            {request.FieldNo, VisibleFieldDefs.GetItem(request.FieldNo).Name().str()});
      }
    }
  }
  std::unique_ptr<ILocalBLOBStream> stream = table_data_->OpenBlob(*this, table_field_no, request.Mode);
  if (stream == nullptr) return nullptr;
  OpenBlobs.push_back(std::move(stream));
  // The cursor keeps ownership and the caller gets a plain pointer. The pointer stays valid when
  // the list grows, because the list holds pointers to the streams, and it ends with CloseBlob,
  // FreeBlobs or CloseTable.
  return OpenBlobs.back().get();
}

void TABSLocalCursor::CloseListedStream(size_t index) {
  // Taken off the list before anything can fail: if storing raises, the stream is still freed and
  // no later close meets it again. Later entries move down by one, so callers must not advance
  // their index after this call.
  std::unique_ptr<ILocalBLOBStream> stream = std::move(OpenBlobs[index]);
  OpenBlobs.erase(OpenBlobs.begin() + static_cast<std::ptrdiff_t>(index));
  // The owner learns first, so that nothing reaches the stream while it is
  // stored and freed.
  if (auto* local = dynamic_cast<TABSLocalBLOBStream*>(stream.get())) local->DetachOwner();
  if (IsWritableBlobMode(stream->OpenMode())) table_data_->WriteBlob(*this, *stream);
  // An unmodified stream has nothing to keep, so the BLOB loaded for it in a disk table's record
  // buffer is freed. After a modified one it stays, because the buffer now carries the new value.
  if (!stream->Modified && DiskTable() != nullptr && CurrentRecordBuffer != nullptr) {
    table_data_->FreeBlob(CurrentRecordBuffer, stream->FieldNo());
  }
}

void TABSLocalCursor::CloseBlob(int32_t field_no) {
  TABSTableData& table_data = RequireTableData(kCloseBlobNilCode);
  TABSTableData::LockGuard lock(table_data);
  const int32_t table_field_no = BlobTableFieldNo(field_no, kCloseBlobFieldNoCode);
  size_t index = 0;
  // Closes all the streams of the field, not just the first. With streams on fields 2, 5 and 2,
  // closing field 2 removes entry 0, steps over field 5 and removes the last one, leaving field 5.
  while (index < OpenBlobs.size()) {
    if (OpenBlobs[index] == nullptr) ThrowNilPointer(kNilClosedStreamCode);
    if (OpenBlobs[index]->FieldNo() == table_field_no) {
      CloseListedStream(index);
    } else {
      ++index;
    }
  }
}

void TABSLocalCursor::FreeBlobs(TBlobsToFree which) {
  // Tested before the table is required, so a cursor without streams can call this even when it is
  // closed.
  if (OpenBlobs.empty()) return;
  TABSTableData& table_data = RequireTableData(kFreeBlobsNilCode);
  TABSTableData::LockGuard lock(table_data);
  size_t index = 0;
  while (index < OpenBlobs.size()) {
    if (OpenBlobs[index] == nullptr) ThrowNilPointer(kNilFreedStreamCode);
    // Unless all are asked for, streams opened for reading stay open and listed.
    if (which == TBlobsToFree::All || IsWritableBlobMode(OpenBlobs[index]->OpenMode())) {
      CloseListedStream(index);
    } else {
      ++index;
    }
  }
}

// ---- a BLOB field's whole content ----

std::vector<uint8_t> TABSLocalCursor::ReadBlobContent(TABSTableData& table_data, TABSCursor& cursor,
                                                      int32_t table_field_no) {
  std::unique_ptr<ILocalBLOBStream> stream = table_data.OpenBlob(cursor, table_field_no, kBlobModeRead);
  // No stream gives empty content, so the caller cannot tell this from a BLOB of length zero.
  if (stream == nullptr) return {};
  std::vector<uint8_t> content(static_cast<size_t>(stream->Size()));
  stream->Seek(0, SeekOrigin::Beginning);
  size_t done = 0;
  while (done < content.size()) {
    // Read takes a 32-bit count, so a large BLOB goes in pieces of at most 1 GiB: 2.5 GiB takes
    // pieces of 1, 1 and 0.5 GiB if each read is filled. A short read just moves the next piece's
    // start.
    const auto chunk = static_cast<int32_t>(std::min<size_t>(content.size() - done, size_t{1} << 30));
    const int32_t read = stream->Read(content.data() + done, chunk);
    // A read without progress would keep the loop running forever, and returning early would pass
    // off a partly filled buffer as the whole content.
    if (read <= 0) throw EABSException(kBlobReadCode, "Cannot read BLOB field #%d", {table_field_no});
    done += static_cast<size_t>(read);
  }
  return content;
}

void TABSLocalCursor::WriteBlobContent(TABSTableData& table_data, TABSCursor& cursor, int32_t table_field_no,
                                       const std::vector<uint8_t>& content) {
  std::unique_ptr<ILocalBLOBStream> stream = table_data.OpenBlob(cursor, table_field_no, kBlobModeWrite);
  // Unlike a read, a write without a stream must raise, or the value would be lost unnoticed.
  if (stream == nullptr) throw EABSException(kBlobOpenForWriteCode, kCannotWriteBlobMessage, {table_field_no});
  size_t done = 0;
  while (done < content.size()) {
    const auto chunk = static_cast<int32_t>(std::min<size_t>(content.size() - done, size_t{1} << 30));
    const int32_t written = stream->Write(content.data() + done, chunk);
    if (written <= 0) throw EABSException(kBlobWriteCode, kCannotWriteBlobMessage, {table_field_no});
    done += static_cast<size_t>(written);
  }
  // Empty content never enters the loop, so the stream is marked by hand; storing an empty value
  // then counts as a change too.
  stream->Modified = true;
  // The stream is local and never enters OpenBlobs, so it has to be stored here: no later
  // CloseBlob or FreeBlobs would do it.
  table_data.WriteBlob(cursor, *stream);
}

void TABSLocalCursor::WriteBlobValue(int32_t table_field_no, const std::vector<uint8_t>& content) {
  // The content goes into the record in this buffer, so one must exist. The field number is
  // already the table's own and is not mapped from the visible fields.
  if (CurrentRecordBuffer == nullptr) ThrowNilPointer(kBlobValueRecordNilCode);
  WriteBlobContent(RequireTableData(kBlobValueTableNilCode), *this, table_field_no, content);
}

}  // namespace roz
