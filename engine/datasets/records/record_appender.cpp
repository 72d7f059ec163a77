/*
 * Builds new records in a buffer apart from the dataset's and inserts them through the cursor.
 * Start prepares an empty record, SetValue and the copy methods fill it, and Post hands it over;
 * started_ marks a record that Cancel or the destructor still has to drop. One appender can write
 * many records by repeating Start and Post.
 */
#include "engine/datasets/records/record_appender.h"

#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/errors/engine_error.h"
#include "engine/datasets/local/local_cursor.h"
#include "platform/db/bookmark_flag.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

constexpr int32_t kAppenderNoCursorCode = 10575;
// The code a dataset raises for a visible field number outside its list.
constexpr int32_t kAppenderFieldNoCode = 20193;

}  // namespace

TABSLocalCursor& TABSRecordAppender::OpenCursorOf(TABSLocalCursor* cursor, bool active) {
  // A closed table is refused even when it still has a cursor pointer.
  if (cursor == nullptr || !active) ThrowNilPointer(kAppenderNoCursorCode);
  return *cursor;
}

// Runs while the base class is being constructed, hence static and given the cursor. The kept
// vector is therefore already cleared when the constructor body raises for a read-only table.
uint8_t* TABSRecordAppender::KeptRecord(TABSLocalCursor& cursor, std::vector<uint8_t>* kept) {
  if (kept == nullptr || !cursor.TemporaryTable) return nullptr;
  // Zeroed, as a record buffer the cursor makes.
  kept->assign(static_cast<size_t>(cursor.RecordSize), 0);
  return kept->data();
}

TABSRecordAppender::TABSRecordAppender(TABSLocalCursor& cursor, bool table_read_only, std::vector<uint8_t>* kept)
    : TABSCursorRecord(cursor, KeptRecord(cursor, kept)) {
  if (table_read_only) throw EABSException(10032, "Dataset is in read only mode");
}

TABSRecordAppender::TABSRecordAppender(TABSLocalCursor& cursor) : TABSCursorRecord(cursor) {
  if (cursor_.ReadOnly) throw EABSException(10032, "Dataset is in read only mode");
}

TABSRecordAppender::~TABSRecordAppender() {
  try {
    if (started_) Cancel();
  } catch (...) {
    // The caller's own outcome is the one that counts.
  }
}

void TABSRecordAppender::Start() {
  if (started_) Cancel();
  record_.Lend();
  cursor_.InitRecord(buffer_, TApplyDefaults::Yes);
  cursor_.SetBufferRecordID(buffer_, kNewRecordAddress, static_cast<uint8_t>(platform::BookmarkFlag::Inserted));
  cursor_.BeginInsert();
  // Set last, so an exception in the steps above leaves nothing to cancel.
  started_ = true;
}

void TABSRecordAppender::SetValue(TABSVariant& value, int32_t field_no) {
  uint8_t* record = Enter();
  const TABSFieldDefs& defs = cursor_.VisibleFieldDefs;
  // Numbers count from 0: with three visible fields 0 to 2 pass, while 3 raises "FieldNo = 3,
  // FieldCount = 3".
  if (field_no < 0 || field_no >= defs.GetCount()) {
    throw EABSException(kAppenderFieldNoCode, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {field_no, defs.GetCount()});
  }
  const TABSFieldDef& def = defs.GetItem(field_no);
  // BLOB bytes are written under the table's field number (FieldNoReference), other values under
  // the visible one. A null for a BLOB field takes the ordinary path below.
  if (IsBlobBaseType(def.BaseFieldType) && !value.IsNull()) {
    const auto* bytes = static_cast<const uint8_t*>(value.Data());
    cursor_.WriteBlobValue(def.FieldNoReference, std::vector<uint8_t>(bytes, bytes + value.DataSize()));
    return;
  }
  cursor_.SetFieldValue(value, field_no, TFieldNumbering::Visible, record);
}

void TABSRecordAppender::CopyFromCursor(TABSLocalCursor& source, int32_t field_no, TFieldNumbering numbering,
                                        int32_t dest_field_no) {
  Enter();
  source.CopyFieldValue(field_no, numbering, cursor_, dest_field_no);
}

bool TABSRecordAppender::PlanStoredCopy(const TABSLocalCursor& source, int32_t field_no, TFieldNumbering numbering,
                                        int32_t dest_field_no, TStoredCopy& copy) const {
  // The plan is stored in copy even when the answer is false, so use it only after true.
  copy = source.PlanFieldCopy(field_no, numbering, cursor_, dest_field_no);
  return copy.AsStored;
}

void TABSRecordAppender::CopyStored(const TStoredCopy& copy, const uint8_t* source_record) {
  TABSLocalCursor::CopyStoredField(copy, source_record, Enter());
}

bool TABSRecordAppender::CheckConstraints() {
  Enter();
  return cursor_.CheckConstraints(TRecordEdit::Insert);
}

void TABSRecordAppender::Post() {
  Enter();
  // A new record has no earlier image to compare with.
  cursor_.OldRecordBuffer = nullptr;
  cursor_.PostRecord(TRecordEdit::Insert);
  if (cursor_.ResultCode != 0) RaiseEngineError(cursor_.ResultCode, platform::EngineToUtf8(cursor_.ErrorText));
  // Not reached on a refusal: the record stays started, and Cancel or the destructor can still
  // drop it.
  started_ = false;
}

void TABSRecordAppender::Cancel() {
  if (!started_) return;
  started_ = false;
  cursor_.OldRecordBuffer = nullptr;
  // The cursor may have been lent another buffer since Start, and the cancel must work on this
  // record's.
  record_.Lend();
  cursor_.CancelRecord(TRecordEdit::Insert);
}

}  // namespace roz
