/*
 * Guards and lends the writer's record: Assign and CheckRequired both go through Enter, which
 * refuses until started_ is set.
 */
#include "engine/datasets/records/cursor_record.h"

#include "engine/core/errors/nil_pointer.h"
#include "engine/datasets/records/record_values.h"
#include "engine/datasets/local/local_cursor.h"

namespace roz {

// buffer_ is read from record_, so record_ must stay declared before it.
TABSCursorRecord::TABSCursorRecord(TABSLocalCursor& cursor, uint8_t* kept)
    : cursor_(cursor),
      record_(cursor, TABSRecordBufferScope::TScratch{}, TABSRecordBufferScope::TLend::Later, kept),
      buffer_(record_.Buffer()) {}

uint8_t* TABSCursorRecord::Enter() {
  if (!started_) ThrowNilPointer(kNoRecordCode);
  return record_.Lend();
}

void TABSCursorRecord::Assign(const TABSRecordField& field, const TABSVariant* value) {
  // Must come first, since the store is given only the cursor, not the buffer.
  Enter();
  StoreValueInRecord(cursor_, field, value, scratch_);
}

void TABSCursorRecord::CheckRequired(const std::vector<TABSRecordField>& fields) {
  CheckRequiredValues(cursor_, fields, Enter());
}

}  // namespace roz
