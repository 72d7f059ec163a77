// TABSDataSet: BLOB fields through TABSBLOBStream.
#include "engine/core/errors/exception.h"
#include "engine/datasets/dataset/blob_stream.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/dataset/dataset_scopes.h"
#include "engine/datasets/errors/engine_error.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/records/record_buffer_scope.h"

namespace roz {

using platform::BlobMode;
using platform::DataSetState;

namespace {

uint8_t EngineBlobMode(BlobMode mode) {
  switch (mode) {
    case BlobMode::Read: return kBlobModeRead;
    case BlobMode::Write: return kBlobModeWrite;
    case BlobMode::ReadWrite: return kBlobModeReadWrite;
  }
  return kBlobModeRead;
}

}  // namespace

std::unique_ptr<platform::BlobStream> TABSDataSet::CreateFieldBlobStream(platform::Field& field, BlobMode mode) {
  if (mode != BlobMode::Read && read_only_) throw EABSException(10107, "Dataset is in read only mode");
  auto stream = std::make_unique<TABSBLOBStream>(field, mode, *this);
  // The record could not be read again or the table lock not had: a stream
  // without the engine's would read as empty and take no bytes, but the
  // value is unknown, not empty. A refresh here cannot pass the same lock
  // and would show a blank record, so the caller hears of the lock instead.
  if (!stream->HasEngineStream()) RaiseEngineError(rrTableLocked);
  return stream;
}

ILocalBLOBStream* TABSDataSet::OpenFieldBlob(platform::Field& field, BlobMode mode) {
  TABSLocalCursor& cursor = RequireCursor(10108);
  const bool editing = State() == DataSetState::Edit || State() == DataSetState::Insert;
  if (mode != BlobMode::Read && !editing) throw EABSException(10111, "Dataset not in edit or insert mode");
  uint8_t* record = StateRecordBuffer();
  PositionScope position(cursor);
  cursor.CurrentRecordBuffer = record;
  TABSBlobOpenRequest request{.IsInsert = true, .IsEdit = false, .FieldNo = field.FieldNo() - 1,
                              .Mode = EngineBlobMode(mode), .IsBrowse = false};
  if (record != nullptr) {
    cursor.CurrentRecordID = cursor.BufferRecordID(record);
    request.IsInsert = State() == DataSetState::Insert;
    request.IsEdit = State() == DataSetState::Edit;
    request.IsBrowse = State() == DataSetState::Browse;
  }
  return cursor.OpenBlob(request);
}

void TABSDataSet::CloseFieldBlob(platform::Field& field) {
  TABSLocalCursor& cursor = RequireCursor(10108);
  TABSRecordBufferScope current(cursor, StateRecordBuffer());
  cursor.CloseBlob(field.FieldNo() - 1);
}

}  // namespace roz
