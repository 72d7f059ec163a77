// DataSet's record changes: edit, insert and append, post, cancel and
// delete as states with their events, and records added from values.
#include "platform/db/dataset_base.h"

#include "platform/db/database_error.h"

namespace platform {

// ---------------------------------------------------------------- editing

void DataSet::RunOperation(const std::function<void()>& operation, const ErrorEvent& on_error) {
  // The loop serves Retry alone. The action starts as Fail, so a handler that leaves it untouched
  // gets the original exception rethrown, and Abort replaces it with EAbort. A retried operation
  // runs again from its first step, so it must tolerate having failed half way.
  for (;;) {
    try {
      operation();
      return;
    } catch (const EAbort&) {
      // Passes straight through, so on_error is not asked about an abort.
      throw;
    } catch (const std::exception& error) {
      if (!on_error) throw;
      DataAction action = DataAction::Fail;
      on_error(*this, error, action);
      if (action == DataAction::Fail) throw;
      if (action == DataAction::Abort) throw EAbort();
      // Retry: run it again.
    }
  }
}

// On an empty dataset an edit becomes an insert. The state changes only after the record source
// has accepted the edit, so a failure there leaves the dataset out of Edit.
void DataSet::Edit() {
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return;
  if (!has_record_) {
    StartInsert();
    return;
  }
  CheckBrowseMode();
  if (!CanModify()) throw DatabaseError(this, "Cannot modify a read-only dataset");
  Fire(BeforeEdit, *this);
  RunOperation(
      [this] {
        // The record source locks and reads again the record at the cursor.
        MoveToRecordBuffer(active_);
        position_known_ = true;
        BeginRecordEdit();
      },
      OnEditError);
  SetState(DataSetState::Edit);
  SendDataEvent(DataEvent::RecordChange);
  Fire(AfterEdit, *this);
}

// Prepares the buffer only; the callers set the Insert state. CheckBrowseMode first posts or
// cancels a change still pending.
void DataSet::BeginInsertAppend(bool append) {
  CheckBrowseMode();
  if (!CanModify()) throw DatabaseError(this, "Cannot modify a read-only dataset");
  Fire(BeforeInsert, *this);
  DoBeforeScroll();
  OptionalBookmark before;
  if (append) {
    MoveToEnd();
    position_known_ = false;
    bof_ = false;
    eof_ = true;
  } else {
    // The active record's bookmark must be read before InitNewRecordBuffer reuses the same buffer.
    UpdateCursorPos();
    if (has_record_ && ReadBookmarkFlag(active_) == BookmarkFlag::Current) {
      Bookmark bookmark{};
      ReadBookmarkData(active_, bookmark);
      before = bookmark;
    }
  }
  InitNewRecordBuffer(active_);
  if (append) {
    // The mark records where the new record belongs: Eof for an append, the bookmark of the record
    // that was active for an insert, Bof if there was none to insert at.
    WriteBookmarkFlag(active_, BookmarkFlag::Eof);
  } else if (before) {
    WriteBookmarkData(active_, *before);
  } else {
    WriteBookmarkFlag(active_, BookmarkFlag::Bof);
  }
  has_record_ = true;
  // The cursor stays where it is until the post; never re-position on the
  // new record.
  position_known_ = true;
}

void DataSet::StartInsertAppend(bool append) {
  BeginInsertAppend(append);
  try {
    BeginRecordInsert();
    SetState(DataSetState::Insert);
    DoOnNewRecord();
  } catch (...) {
    // Undoes the half-started insert and reads a stored record back before the error goes on.
    FreeFieldBuffers();
    SetState(DataSetState::Browse);
    Resync();
    throw;
  }
  // Reset after DoOnNewRecord, so values filled in there do not count as changes: leaving the
  // record untouched makes CheckBrowseMode cancel it, not post it.
  modified_ = false;
  SendDataEvent(DataEvent::DataSetChange);
  Fire(AfterInsert, *this);
  DoAfterScroll();
}

void DataSet::StartInsert() { StartInsertAppend(false); }

void DataSet::Append() { StartInsertAppend(true); }

void DataSet::CheckRequiredFields() {
  for (auto& field : fields_) {
    if (field->Required() && !field->Calculated() && field->IsNull()) {
      throw DatabaseError("Field '" + field->DisplayName() + "' must have a value");
    }
  }
}

// Runs only after the source has taken or dropped the change. The state is back to Browse before
// Resync reads the record anew.
void DataSet::FinishRecordChange() {
  FreeFieldBuffers();
  SetState(DataSetState::Browse);
  Resync();
}

void DataSet::Post() {
  CheckActive();
  switch (state_) {
    case DataSetState::Edit:
    case DataSetState::Insert:
      SendDataEvent(DataEvent::CheckBrowseMode);
      Fire(BeforePost, *this);
      RunOperation(
          [this] {
            // Checked inside the operation, so a Retry tests again the fields that OnPostError may
            // have filled. If the post fails for good, FinishRecordChange is not reached and the
            // state stays Edit or Insert.
            CheckRequiredFields();
            // An edit posts the record it began on, wherever the cursor went since.
            if (state_ == DataSetState::Edit) {
              MoveToRecordBuffer(active_);
              position_known_ = true;
            }
            PostRecordChanges();
          },
          OnPostError);
      FinishRecordChange();
      Fire(AfterPost, *this);
      break;
    case DataSetState::SetKey: SetState(DataSetState::Browse); break;
    default: throw DatabaseError(this, "Dataset not in edit or insert mode");
  }
}

void DataSet::Cancel() {
  switch (state_) {
    case DataSetState::Edit:
    case DataSetState::Insert:
      SendDataEvent(DataEvent::CheckBrowseMode);
      Fire(BeforeCancel, *this);
      UpdateCursorPos();
      CancelRecordChanges();
      FinishRecordChange();
      Fire(AfterCancel, *this);
      break;
    case DataSetState::SetKey: SetState(DataSetState::Browse); break;
    default: break;
  }
}

void DataSet::Delete() {
  CheckActive();
  // A record still being inserted is not stored yet, so dropping it is a cancel. An edited record
  // does go on to be deleted.
  if (state_ == DataSetState::Insert || state_ == DataSetState::SetKey) {
    Cancel();
    return;
  }
  if (!has_record_) throw DatabaseError(this, "Cannot perform this operation on an empty dataset");
  if (!CanModify()) throw DatabaseError(this, "Cannot modify a read-only dataset");
  SendDataEvent(DataEvent::CheckBrowseMode);
  Fire(BeforeDelete, *this);
  DoBeforeScroll();
  RunOperation(
      [this] {
        MoveToRecordBuffer(active_);
        position_known_ = true;
        DeleteCurrentRecord();
      },
      OnDeleteError);
  FinishRecordChange();
  Fire(AfterDelete, *this);
  DoAfterScroll();
}

void DataSet::SetFieldsFromValues(std::span<const Variant> values) {
  // Surplus values are ignored and surplus fields left alone: three values for five fields touch
  // the first three. An empty value skips its field, while Null clears it.
  const size_t count = std::min(values.size(), fields_.size());
  for (size_t i = 0; i < count; ++i) {
    if (!values[i].IsEmpty()) fields_[i]->SetAsVariant(values[i]);
  }
}

// Adds a record in one step, without OnNewRecord or AfterInsert. AddRecord runs outside
// RunOperation, so OnPostError gets no chance to retry.
void DataSet::AddRecordWithValues(std::span<const Variant> values, bool append) {
  BeginInsertAppend(append);
  state_ = DataSetState::Insert;
  try {
    SetFieldsFromValues(values);
    Fire(BeforePost, *this);
    AddRecord(active_, append);
  } catch (...) {
    FreeFieldBuffers();
    state_ = DataSetState::Browse;
    modified_ = false;
    try {
      Resync();
    } catch (...) {
      // The add's error is the one to report.
    }
    throw;
  }
  FreeFieldBuffers();
  state_ = DataSetState::Browse;
  modified_ = false;
  Resync();
  Fire(AfterPost, *this);
}

void DataSet::InsertRecord(std::span<const Variant> values) { AddRecordWithValues(values, false); }

void DataSet::AppendRecord(std::span<const Variant> values) { AddRecordWithValues(values, true); }

}  // namespace platform
