/*
 * Gives a cursor a record buffer of its own to fill and check, points the cursor at it before each
 * assignment or check, and restores the previous buffer at the end.
 */
#include "engine/datasets/dataset/cursor_record.h"

#include "engine/core/errors/nil_pointer.h"
#include "engine/datasets/dataset/record_values.h"
#include "engine/datasets/local/local_cursor.h"

namespace roz {

namespace {

constexpr int32_t kNoRecordCode = 10576;

}  // namespace

TABSCursorRecord::TABSCursorRecord(TABSLocalCursor& cursor)
    : cursor_(cursor), buffer_(cursor.AllocRecordBuffer()), previous_(cursor.CurrentRecordBuffer) {}

TABSCursorRecord::~TABSCursorRecord() {
  // The cursor goes back to its earlier buffer first, so it never points at the one freed next.
  cursor_.CurrentRecordBuffer = previous_;
  cursor_.FreeRecordBuffer(buffer_);
}

uint8_t* TABSCursorRecord::Enter() {
  if (!started_) ThrowNilPointer(kNoRecordCode);
  cursor_.CurrentRecordBuffer = buffer_;
  return buffer_;
}

void TABSCursorRecord::Assign(const TABSRecordField& field, const TABSVariant* value) {
  Enter();
  StoreValueInRecord(cursor_, field, value, scratch_);
}

void TABSCursorRecord::CheckRequired(const std::vector<TABSRecordField>& fields) {
  CheckRequiredValues(cursor_, fields, Enter());
}

}  // namespace roz
