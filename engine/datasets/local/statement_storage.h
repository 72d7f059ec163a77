// What the SQL statements ask of storage, answered by the local engine so
// that the SQL layer includes no storage header: the pause between lock
// tries, whether a table's changes roll back with its file, whether a
// cursor reads through a set of passing records, the estimate and the
// index range of its restrictions, and reading a BLOB of a record buffer
// that storage fetched.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace roz {

class TABSLocalCursor;
class TABSStream;
class TABSTableData;

// Sleeps between two tries of a lock, through the running engine's lock
// waiter (tests install one whose sleeps only advance a fake clock), else
// the real clock.
void PauseBetweenLockTries(int32_t milliseconds);

// A table of a database file (not MEMORY, not TEMP): only there does a
// rollback undo the rows a statement changed.
bool IsDiskTable(const TABSLocalCursor& cursor);

// Whether the cursor walks an active set of the records that pass its
// filter (deleting a row then moves the cursor on by itself).
bool HasActiveRecordBitmap(const TABSLocalCursor& cursor);

// How many records the cursor's active set of passing records holds, where
// it has one that the table's changes since have not outdated; else -1.
// A walk through that set meets exactly so many.
int64_t ActiveRecordBitmapCount(const TABSLocalCursor& cursor);

// The rows the cursor's condition, filter and range let through, as its
// table's indexes estimate them, without reading a record: a planner's
// measure of a table read. The cursor has table data.
double EstimateRestrictedRows(TABSLocalCursor& cursor);

// The records the cursor's table holds, whatever its restrictions let
// through. The cursor has table data.
int64_t StoredRecordCount(TABSLocalCursor& cursor);

// The index along whose one range the cursor's restrictions are searched
// (no list of keys); empty when none serves them. Reading the cursor in
// that index's order takes the range alone, no set of passing records.
std::string RestrictionRangeIndex(TABSLocalCursor& cursor);

// The stream over a BLOB field of the record that the cursor's current
// buffer holds, opened for reading. The cursor has table data.
std::unique_ptr<TABSStream> OpenBlobForReading(TABSLocalCursor& cursor, int32_t field_no);

// Reading the BLOBs of a record buffer that storage fetched: the cursor's
// table data stays locked for the scope, and the buffer's BLOB values go
// back to storage at its end, on every path. The cursor has table data.
class TABSFetchedRecordBlobs {
 public:
  TABSFetchedRecordBlobs(TABSLocalCursor& cursor, uint8_t* record_buffer);
  ~TABSFetchedRecordBlobs();
  TABSFetchedRecordBlobs(const TABSFetchedRecordBlobs&) = delete;
  TABSFetchedRecordBlobs& operator=(const TABSFetchedRecordBlobs&) = delete;

 private:
  TABSTableData& table_data_;
  uint8_t* record_buffer_;
};

}  // namespace roz
