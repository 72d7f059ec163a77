// TABSDataSet: insert, edit, post, cancel and delete through the cursor;
// the cursor's result codes are raised as EABSEngineError.
#include <cstring>

#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/errors/engine_error.h"
#include "engine/datasets/local/local_cursor.h"
#include "platform/db/database_error.h"
#include "platform/text/code_page.h"

namespace roz {

using platform::DataSetState;

namespace {

// An edit, post, cancel or delete here points the cursor at a record buffer, runs the cursor's
// operation and turns a non-zero ResultCode into an engine error carrying the cursor's text. The
// buffer has to be set first, because the operations take no record argument. An edit also copies
// the active record into before_edit_, and a later update post hands that image to the cursor as
// the old record. Inserts have no such image.
void RaiseCursorResult(const TABSLocalCursor& cursor) {
  if (cursor.ResultCode == 0) return;
  RaiseEngineError(cursor.ResultCode, platform::EngineToUtf8(cursor.ErrorText));
}

}  // namespace

void TABSDataSet::BeginRecordInsert() {
  if (read_only_) return;
  RequireCursor(10078).BeginInsert();
}

void TABSDataSet::BeginRecordEdit() {
  if (read_only_) return;
  TABSLocalCursor& cursor = RequireCursor(10065);
  uint8_t* active = ActiveBuffer();
  if (active == nullptr) ThrowNilPointer(10067);
  // One image per dataset, reused by every edit.
  if (before_edit_ == nullptr || before_edit_size_ < cursor.RecordSize) {
    // The block only grows: after an edit with 200-byte records, one with 120-byte records reuses
    // it and copies just 120 bytes.
    before_edit_ = MakeMemBlock(cursor.RecordSize);
    before_edit_size_ = cursor.RecordSize;
  }
  // Copied before EditRecord and before any field is stored, so the image holds the values as they
  // were when the edit began.
  std::memcpy(before_edit_.get(), active, static_cast<size_t>(cursor.RecordSize));
  cursor.CurrentRecordBuffer = active;
  cursor.EditRecord();
  RaiseCursorResult(cursor);
}

void TABSDataSet::PostRecordChanges() {
  if (!Active()) throw EABSException(10029, "Dataset is not opened");
  const bool inserting = State() == DataSetState::Insert;
  if (!inserting && State() != DataSetState::Edit) throw EABSException(10030, "Dataset is not in insert or edit mode");
  if (read_only_) throw EABSException(10032, "Dataset is in read only mode");
  TABSLocalCursor& cursor = RequireCursor(10048);
  cursor.CurrentRecordBuffer = StateRecordBuffer();
  // The cursor borrows the image and does not own it; an insert passes null, as no earlier record
  // exists.
  cursor.OldRecordBuffer = inserting ? nullptr : before_edit_.get();
  cursor.PostRecord(inserting ? TRecordEdit::Insert : TRecordEdit::Update);
  if (cursor.ResultCode == 0) cursor.OldRecordBuffer = nullptr;
  RaiseCursorResult(cursor);
}

void TABSDataSet::CancelRecordChanges() {
  TABSLocalCursor& cursor = RequireCursor(10066);
  cursor.OldRecordBuffer = nullptr;
  cursor.CurrentRecordBuffer = StateRecordBuffer();
  cursor.CancelRecord(State() == DataSetState::Insert ? TRecordEdit::Insert : TRecordEdit::Update);
  RaiseCursorResult(cursor);
}

void TABSDataSet::DeleteCurrentRecord() {
  if (!Active()) throw EABSException(10068, "Dataset is not opened");
  if (read_only_) throw EABSException(10069, "Dataset is in read only mode");
  TABSLocalCursor& cursor = RequireCursor(10070);
  uint8_t* active = ActiveBuffer();
  if (active == nullptr) ThrowNilPointer(10071);
  cursor.CurrentRecordBuffer = active;
  cursor.DeleteRecord();
  RaiseCursorResult(cursor);
}

void TABSDataSet::AddRecord(uint8_t* buffer, bool /*append*/) {
  if (!Active()) throw EABSException(10075, "Dataset is not opened");
  if (State() != DataSetState::Insert) throw EABSException(10076, "Dataset is not in insert or edit mode");
  if (read_only_) throw EABSException(10077, "Dataset is in read only mode");
  TABSLocalCursor& cursor = RequireCursor(10078);
  cursor.CurrentRecordBuffer = buffer;
  cursor.PostRecord(TRecordEdit::Insert);
  // Tested before the general check, which would otherwise raise this code as an engine error
  // instead of a DatabaseError.
  if (cursor.ResultCode == rrInsertRefused) throw platform::DatabaseError("Error adding record");
  RaiseCursorResult(cursor);
}

}  // namespace roz
