// TABSCursorRecord: a record buffer of its own that a writer lends to an
// open table's local cursor while one record operation runs. The common
// part of the record appender (new records) and the record editor
// (changes): the buffer's life, pointing the cursor at it, and the values
// stored into it with the component field's rules; and the address a new
// record carries until it is posted (the dataset's inserts use it too).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/values/record_address.h"
#include "engine/datasets/records/record_buffer_scope.h"

namespace roz {

class TABSLocalCursor;
class TABSVariant;
struct TABSRecordField;

// The address a record carries in its buffer until it is posted.
inline constexpr RecordID kNewRecordAddress{0xFFFFFFFF, 0xFFFF};
// The code of a record operation with no record begun or held.
inline constexpr int32_t kNoRecordCode = 10576;

class TABSCursorRecord {
 public:
  TABSCursorRecord(const TABSCursorRecord&) = delete;
  TABSCursorRecord& operator=(const TABSCursorRecord&) = delete;

  TABSLocalCursor& Cursor() const { return cursor_; }

  // The value into the described field as a table component's field
  // takes it (StoreValueInRecord): the same bytes, errors and messages.
  void Assign(const TABSRecordField& field, const TABSVariant* value);
  // The component's check before a post: a required field left NULL
  // raises "Field '%s' must have a value"; fields lists every field.
  void CheckRequired(const std::vector<TABSRecordField>& fields);

 protected:
  // The record in a buffer of its own, or in `kept` where given (the
  // cursor's RecordSize bytes, which the writer's caller keeps).
  explicit TABSCursorRecord(TABSLocalCursor& cursor, uint8_t* kept = nullptr);
  // Gives the cursor its own buffer back and frees this one (the scope);
  // the writer ends its record before.
  ~TABSCursorRecord() = default;

  // Points the cursor at the record while one operation runs; 10576
  // when no record is begun.
  uint8_t* Enter();

  TABSLocalCursor& cursor_;
  // The writer's record, lent to the cursor per operation.
  TABSRecordBufferScope record_;
  uint8_t* const buffer_;  // the record's bytes, RecordSize of them
  bool started_ = false;
  std::vector<uint8_t> scratch_;
};

}  // namespace roz
