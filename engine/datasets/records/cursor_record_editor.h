// TABSRecordEditor: stored records of an open table changed straight
// through its local cursor, one at a time.
//
// The editor is the record appender's counterpart for changes. A record is
// read by its address into a buffer of the editor's own, as a table
// component's jump to a bookmark reads it; its image before the change is
// kept (the post compares the stored record with it, and BLOB values are
// released against it), and the edit is begun through the cursor, which
// takes the record lock and re-reads the record as the component's Edit
// has it do. The new values go in through the same value helpers the
// appender uses (StoreValueInRecord: the component field's bytes, errors
// and messages), and the cursor posts the change, whose refusals are raised
// as EABSEngineError. The component's edit state, its events and its
// re-read after each post are not involved.
//
// Unlike a component's Edit on a dataset without a current record, which
// turns into an insert, the editor only ever changes the record it read: a
// record that is gone is refused with the component's "Record not found".
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/memory/memory_manager.h"
#include "engine/core/values/record_address.h"
#include "engine/datasets/records/cursor_record.h"

namespace roz {

class TABSLocalCursor;
class TABSVariant;
struct TABSRecordField;

class TABSRecordEditor : public TABSCursorRecord {
 public:
  // Over an open cursor (a component opened with OpenCursorOnly and its
  // field definitions loaded); a read-only cursor raises 10032.
  explicit TABSRecordEditor(TABSLocalCursor& cursor);
  // A record begun and not posted is cancelled; never throws.
  ~TABSRecordEditor();

  // Reads the record at the address and begins its edit: the cursor's
  // record buffer is the editor's, holding the record as the edit found
  // it. A record that cannot be read raises platform::DatabaseError
  // "Record not found"; a refused edit (locked, changed or deleted since,
  // a temporary table) raises the cursor's result. An edit begun before
  // and not posted is cancelled first.
  void Start(RecordID address);
  // Posts the change against the kept image. A refused post leaves the
  // edit begun (Cancel ends it).
  void Post();
  // Ends the edit without a change: the locks go and the BLOB values
  // written for it are dropped.
  void Cancel();
  // Reads the record at the address as Start does and deletes it through
  // the cursor, as the component's Delete of its current record does (its
  // BLOBs and index keys go with it); a refusal raises the cursor's result.
  // An edit begun before is cancelled first.
  void Delete(RecordID address);

 private:
  // Reads the record at the address into the buffer, the cursor on it.
  void ReadRecord(RecordID address);

  MemBlock before_;  // the record as read, RecordSize bytes
};

}  // namespace roz
