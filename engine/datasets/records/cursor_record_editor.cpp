/*
 * Changes or deletes one stored record at a time through a borrowed cursor. Start reads the
 * record, copies it to before_ and opens the edit; Post writes the change, and Cancel or the
 * destructor abandons it. The cursor reports refusals in ResultCode, which is turned into an
 * exception after each edit, post, delete or cancel.
 */
#include "engine/datasets/records/cursor_record_editor.h"

#include <cstring>

#include "engine/core/errors/exception.h"
#include "engine/datasets/errors/engine_error.h"
#include "engine/datasets/local/local_cursor.h"
#include "platform/db/database_error.h"
#include "platform/db/bookmark_flag.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

void RaiseEditorResult(const TABSLocalCursor& cursor) {
  if (cursor.ResultCode != 0) RaiseEngineError(cursor.ResultCode, platform::EngineToUtf8(cursor.ErrorText));
}

}  // namespace

TABSRecordEditor::TABSRecordEditor(TABSLocalCursor& cursor) : TABSCursorRecord(cursor) {
  if (cursor_.ReadOnly) throw EABSException(10032, "Dataset is in read only mode");
  before_ = MakeMemBlock(cursor_.RecordSize);
}

TABSRecordEditor::~TABSRecordEditor() {
  try {
    if (started_) Cancel();
  } catch (...) {
    // The caller's own outcome is the one that counts.
  }
  // before_ is freed with the editor, so the cursor must not keep a pointer to it.
  cursor_.OldRecordBuffer = nullptr;
}

void TABSRecordEditor::ReadRecord(RecordID address) {
  // Read as a component's jump to a bookmark reads the record.
  record_.Lend();
  cursor_.CurrentRecordID = address;
  cursor_.Bof = false;
  cursor_.Eof = false;
  if (cursor_.GetRecord(grmCurrent) != grOK) throw platform::DatabaseError("Record not found");
  cursor_.SetBufferRecordID(buffer_, cursor_.CurrentRecordID, static_cast<uint8_t>(platform::BookmarkFlag::Current));
}

void TABSRecordEditor::Start(RecordID address) {
  if (started_) Cancel();
  ReadRecord(address);
  // The image the post compares the stored record with: the record as
  // read, before the edit's own re-read.
  std::memcpy(before_.get(), buffer_, static_cast<size_t>(cursor_.RecordSize));
  cursor_.EditRecord();
  RaiseEditorResult(cursor_);
  // Set only after the edit was accepted, so a refused one leaves nothing to cancel.
  started_ = true;
}

void TABSRecordEditor::Post() {
  Enter();
  cursor_.OldRecordBuffer = before_.get();
  cursor_.PostRecord(TRecordEdit::Update);
  // After a refusal the pointer stays until Cancel clears it, because the edit is still begun.
  if (cursor_.ResultCode == 0) cursor_.OldRecordBuffer = nullptr;
  RaiseEditorResult(cursor_);
  started_ = false;
}

void TABSRecordEditor::Delete(RecordID address) {
  if (started_) Cancel();
  ReadRecord(address);
  cursor_.DeleteRecord();
  RaiseEditorResult(cursor_);
}

void TABSRecordEditor::Cancel() {
  if (!started_) return;
  // Cleared first, so a cancel that raises is not tried again by the destructor.
  started_ = false;
  cursor_.OldRecordBuffer = nullptr;
  record_.Lend();
  cursor_.CancelRecord(TRecordEdit::Update);
  RaiseEditorResult(cursor_);
}

}  // namespace roz
