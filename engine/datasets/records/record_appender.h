// TABSRecordAppender: new records of an open table written straight
// through its local cursor.
//
// Each record starts in a buffer of the appender's own as a record inserted
// through the dataset starts (empty, with the column defaults), takes its
// values through the cursor's value helpers (a value converted to the
// field's type, or a field copied from another dataset's record), and is
// posted by the cursor, whose refusals are raised as EABSEngineError. The
// dataset's insert state, its events and its record buffers are not
// involved: a caller that appends many rows pays for the rows, not for the
// framework. The table component stays open in browse state and sees the
// new records when it next reads.
#pragma once

#include <concepts>
#include <cstdint>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/datasets/records/cursor_record.h"
#include "engine/datasets/local/local_cursor.h"

namespace roz {

class TABSVariant;
struct TABSRecordField;

// A table component as the appender sees it: the open cursor it writes
// through, whether it is open, and whether it refuses changes.
template <class TTable>
concept RecordTable = requires(TTable& table) {
  { table.Cursor() } -> std::convertible_to<TABSLocalCursor*>;
  { table.Active() } -> std::convertible_to<bool>;
  { table.ReadOnly() } -> std::convertible_to<bool>;
};

class TABSRecordAppender : public TABSCursorRecord {
 public:
  // Over a table component's cursor: the table must be open (10575
  // without a cursor); a read-only table raises 10032.
  template <RecordTable TTable>
  explicit TABSRecordAppender(TTable& table)
      : TABSRecordAppender(OpenCursorOf(table.Cursor(), table.Active()), table.ReadOnly()) {}
  // As above; on a temporary table the records are built in `kept`,
  // which the caller keeps from one appender to the next (a result table
  // filled at every run), so that no record buffer is made and freed per
  // appender. Nothing outlives the record there: a temporary table's
  // record holds no BLOB data of its own.
  template <RecordTable TTable>
  TABSRecordAppender(TTable& table, std::vector<uint8_t>& kept)
      : TABSRecordAppender(OpenCursorOf(table.Cursor(), table.Active()), table.ReadOnly(), &kept) {}
  // Straight over an open cursor (a component opened with OpenCursorOnly);
  // a read-only cursor raises 10032.
  explicit TABSRecordAppender(TABSLocalCursor& cursor);
  // A record started and not posted is cancelled; never throws.
  ~TABSRecordAppender();

  // A new empty record with the table's defaults.
  void Start();
  // The value into visible field field_no (the value is converted in place
  // to the field's type); a BLOB field takes the value's bytes.
  void SetValue(TABSVariant& value, int32_t field_no);
  // Field field_no of the source component's current record into visible
  // field dest_field_no, as the component's CopyFieldValueToCursor copies it.
  template <class TTable>
  void CopyFrom(TTable& source, int32_t field_no, TFieldNumbering numbering, int32_t dest_field_no) {
    Enter();
    source.CopyFieldValueToCursor(field_no, numbering, cursor_, dest_field_no);
  }
  // Field field_no of the source cursor's current record buffer likewise.
  void CopyFromCursor(TABSLocalCursor& source, int32_t field_no, TFieldNumbering numbering, int32_t dest_field_no);
  using TStoredCopy = TABSLocalCursor::TFieldCopy;
  // Whether CopyFromCursor copies field field_no of the source cursor's
  // records into visible field dest_field_no byte for byte; `copy` then
  // gets where the bytes lie, and a caller copying many records takes
  // CopyStored instead.
  bool PlanStoredCopy(const TABSLocalCursor& source, int32_t field_no, TFieldNumbering numbering,
                      int32_t dest_field_no, TStoredCopy& copy) const;
  // The field of a record laid out as the planned source's (NULL as NULL).
  void CopyStored(const TStoredCopy& copy, const uint8_t* source_record);
  // Whether the record keeps the table's constraints (unique indexes
  // among them), before it is posted.
  bool CheckConstraints();
  void Post();
  // Drops the started record and the BLOB values it was given.
  void Cancel();

 private:
  TABSRecordAppender(TABSLocalCursor& cursor, bool table_read_only, std::vector<uint8_t>* kept = nullptr);
  // The cursor of an open table; 10575 without one.
  static TABSLocalCursor& OpenCursorOf(TABSLocalCursor* cursor, bool active);
  // `kept` sized to the cursor's records where the cursor's table is
  // temporary; else nil, and the appender makes its own.
  static uint8_t* KeptRecord(TABSLocalCursor& cursor, std::vector<uint8_t>* kept);
};

}  // namespace roz
