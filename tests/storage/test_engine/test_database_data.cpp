// The test engine's database and table data.
#include "tests/storage/test_engine/test_database_data.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/cursor/base_session.h"
#include "engine/core/cursor/cursor.h"
#include "engine/storage/table/constraint_manager.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "tests/storage/test_engine/test_record_manager.h"

namespace roz::test {

namespace {

// Runs a table over an in-memory page store, with the engine's base field, index and constraint
// managers and a test record manager. An insert, update or delete changes the record and its index
// entries in an order that gives each index the right key and record id, and returns false when
// the record manager refuses. Records can also be addressed by a computed position or by their
// number in the list of all records. Reading and writing blobs throws std::logic_error.
[[noreturn]] void NotInTestEngine(const char* what) {
  throw std::logic_error(std::string(what) + " is not in the test engine");
}

int32_t SessionOf(const TABSCursor& cursor) { return cursor.Session->SessionID; }

}  // namespace

TestDatabaseData::TestDatabaseData(TestPageSizes sizes) {
  auto store = std::make_unique<TestPageStore>(sizes.PageSize, sizes.HeaderSize);
  // The plain pointer is taken first because the move below leaves store null; store_ doesn't own
  // the page store.
  store_ = store.get();
  SetPageManager(std::move(store));
}

TABSTableData& TestDatabaseData::NewTableData(TABSCursor& cursor) {
  ++TablesMade;
  return AddTableData(std::make_unique<TestTableData>(*this, cursor.TableName));
}

TestTableData::TestTableData(TestDatabaseData& database_data, std::string table_name)
    : TABSTableData(database_data), database_(database_data) {
  PageManager = database_data.PageManager();
  TableName = std::move(table_name);
}

TestRecordManager& TestTableData::Records() { return dynamic_cast<TestRecordManager&>(*RecordManager); }

void TestTableData::CreateRecordManager() {
  RecordManager = std::make_unique<TestRecordManager>(*PageManager, *FieldManager, database_.Failures);
}

// The field manager is made anew before the base sees the definitions, so that the base call finds
// one in place. The index and constraint setters below follow the same pattern.
void TestTableData::SetFieldDefs(TABSFieldDefs& field_defs) {
  FieldManager = std::make_unique<TABSBaseFieldManager>(*this);
  TABSTableData::SetFieldDefs(field_defs);
}

void TestTableData::SetIndexDefs(TABSIndexDefs& index_defs) {
  IndexManager = std::make_unique<TABSBaseIndexManager>(*this, PageManager);
  TABSTableData::SetIndexDefs(index_defs);
}

void TestTableData::SetConstraintDefs(TABSConstraintDefs& constraint_defs) {
  ConstraintManager = std::make_unique<TABSBaseConstraintManager>(*this);
  TABSTableData::SetConstraintDefs(constraint_defs);
}

void TestTableData::CreateTable(TABSCursor& cursor, TABSFieldDefs& field_defs, TABSIndexDefs& index_defs,
                                TABSConstraintDefs& constraint_defs) {
  // The order is fixed by what each step dereferences: CreateRecordManager uses the field manager
  // made here, CreateHeader needs that record manager, and BuildAllIndexes needs the index manager
  // from SetIndexDefs.
  SetFieldDefs(field_defs);
  CreateRecordManager();
  Records().CreateHeader(SessionOf(cursor));
  SetIndexDefs(index_defs);
  IndexManager->BuildAllIndexes(cursor);
  SetConstraintDefs(constraint_defs);
  PageManager->Commit(SessionOf(cursor));
}

void TestTableData::EmptyTable(TABSCursor* cursor) {
  // Without a cursor there is no session to take the number from, so the system session empties
  // the records.
  RecordManager->EmptyTable(cursor != nullptr ? SessionOf(*cursor) : TABSBaseSession::kSystemSessionID);
  TABSTableData::EmptyTable(cursor);
}

// A record's position is its page number times the slots of a page plus its
// slot, so positions follow CompareRecordIDs; pages of other kinds leave
// holes.
int64_t TestTableData::GetRecordPositionCount(int32_t) {
  // An upper bound for positions, not a number of records: 5 pages of 10 slots give 50, so
  // positions run from 0 to 49.
  return static_cast<int64_t>(database_.Store().GetPageCount()) * Records().SlotsPerPageCount();
}
// With 10 slots a page, page 3 slot 4 becomes position 34, and PositionToRecordID gets back 34 /
// 10 = 3 and 34 % 10 = 4. The product is widened to 64 bits first so that it can't overflow 32.
int64_t TestTableData::RecordIDToPosition(RecordID record_id) {
  return static_cast<int64_t>(record_id.PageNo) * Records().SlotsPerPageCount() + record_id.RecordNo;
}
void TestTableData::PositionToRecordID(RecordID& record_id, int64_t position) {
  const int32_t slots = Records().SlotsPerPageCount();
  record_id = {static_cast<uint32_t>(position / slots), static_cast<uint16_t>(position % slots)};
}
void TestTableData::WriteBlob(TABSCursor&, ILocalBLOBStream&) { NotInTestEngine("WriteBlob"); }
std::unique_ptr<ILocalBLOBStream> TestTableData::OpenBlob(TABSCursor&, int32_t, uint8_t) {
  NotInTestEngine("OpenBlob");
}
std::vector<uint8_t> TestTableData::GetBlobData(TABSCursor&, const uint8_t*, int32_t) {
  NotInTestEngine("GetBlobData");
}
void TestTableData::SetBlobData(TABSCursor&, uint8_t*, int32_t, const std::vector<uint8_t>&) {
  NotInTestEngine("SetBlobData");
}
void TestTableData::ReleaseBlobData(std::vector<uint8_t>& data) { data.clear(); }
void TestTableData::SetRecNoPhysical(TABSCursor& cursor, int64_t rec_no) {
  std::vector<RecordID> all = Records().AllRecords(SessionOf(cursor));
  // Record numbers start at 1; a number outside the list leaves the cursor where it is.
  if (rec_no >= 1 && rec_no <= static_cast<int64_t>(all.size())) {
    cursor.CurrentRecordID = all[static_cast<size_t>(rec_no - 1)];
  }
}
int64_t TestTableData::GetRecNoPhysical(TABSCursor& cursor) {
  std::vector<RecordID> all = Records().AllRecords(SessionOf(cursor));
  auto found = std::find(all.begin(), all.end(), cursor.CurrentRecordID);
  // The distance from the start is zero-based, so the first record gives 1; -1 means that the
  // cursor's record isn't in the list.
  return found == all.end() ? -1 : (found - all.begin()) + 1;
}
int64_t TestTableData::GetTableRecordCount(TABSCursor&) { return RecordCount(); }

int64_t TestTableData::GetLastAutoincValue(TABSCursor& cursor, int32_t field_no) {
  return FieldManager->GetLastAutoincValue(*cursor.Session, field_no);
}

void TestTableData::RollbackSession(int32_t session_id) {
  // The stored counters come back with the pages.
  if (RecordManager != nullptr) Records().ReloadCounters(session_id);
  TABSTableData::RollbackSession(session_id);
}

bool TestTableData::DoInsertRecord(TABSCursor& cursor) {
  // The record goes in before its index entries, because each entry ends with the cursor's
  // CurrentRecordID.
  if (!RecordManager->InsertRecord(SessionOf(cursor), cursor.CurrentRecordBuffer, cursor.CurrentRecordID)) {
    return false;
  }
  KeepBitmapAfterWrite(cursor);
  IndexManager->InsertEntries(cursor);
  cursor.Bof = false;
  cursor.Eof = false;
  return true;
}

bool TestTableData::DoUpdateRecord(TABSCursor& cursor) {
  // Two passes around the record write: the first takes out the entries of the old key, the second
  // below puts in those of the new one.
  IndexManager->UpdateEntries(cursor, TRemoveOldKey::Yes);
  if (!RecordManager->UpdateRecord(SessionOf(cursor), cursor.CurrentRecordBuffer, cursor.CurrentRecordID)) {
    return false;
  }
  IndexManager->UpdateEntries(cursor, TRemoveOldKey::No);
  KeepBitmapAfterWrite(cursor);
  return true;
}

bool TestTableData::DoDeleteRecord(TABSCursor& cursor) {
  int32_t session_id = SessionOf(cursor);
  // The neighbour first, so that the cursor can be left on it.
  neighbour_.resize(static_cast<size_t>(std::max(RecordManager->RecordBufferSize, 1)));
  TABSNavigationInfo info;
  info.Buffer = neighbour_.data();
  info.Position = cursor.CurrentRecordID;
  info.Mode = grmNext;
  RecordManager->GetRecordByMode(session_id, info);
  if (info.Result != grOK) {
    // The failed step forward may have changed the position and the flags, so both are set back
    // before looking the other way.
    info.Position = cursor.CurrentRecordID;
    info.Bof = info.Eof = false;
    info.Mode = grmPrior;
    RecordManager->GetRecordByMode(session_id, info);
  }
  bool has_neighbour = info.Result == grOK;
  // Must run while the cursor still holds the deleted record's buffer and id, since the entries to
  // remove are built from them.
  IndexManager->DeleteEntries(cursor);
  // Read before the record goes, so that KeepBitmapAfterDelete is given the count from before the
  // deletion.
  uint32_t change_count = ChangeCount();
  if (!RecordManager->DeleteRecord(session_id, cursor.CurrentRecordID)) return false;
  KeepBitmapAfterDelete(cursor, change_count);
  if (has_neighbour) {
    cursor.CurrentRecordID = info.Position;
    cursor.Bof = false;
    cursor.Eof = false;
  } else {
    cursor.Bof = true;
  }
  return true;
}

void TestTableData::CommitRecordOperation(TABSCursor& cursor) {
  // A cursor still marked Modified is not committed here.
  if (!cursor.Modified) {
    Commit(SessionOf(cursor), cursor.Session->InTransaction ? TInTransaction::Yes : TInTransaction::No);
  }
}

// Only counts the call, so that a test can tell that the hook ran.
void TestTableData::RestoreAfterFailedOperation(TABSCursor&) { ++HookCalls; }

}  // namespace roz::test
