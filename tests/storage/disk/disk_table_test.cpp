// Disk tables over real files with the B-tree index: table life, records
// with indexes and BLOBs, navigation, sessions, and crashes at every write;
// failed operations with the stand-in index, whose failures are injected.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/memory/memory_manager.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/storage/disk/blob_page.h"
#include "engine/storage/table/index_key_path.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/disk/disk_blob_manager.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/disk/disk_table_data.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/file/free_space_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/file/internal_transacted_file.h"
#include "engine/storage/file/journal.h"
#include "engine/storage/pages/page_pin.h"
#include "platform/os/write_hooks.h"
#include "tests/storage/dbfile_test_dir.h"
#include "tests/storage/test_engine/disk_test_cursor.h"
#include "tests/storage/test_engine/test_index.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_error_checks.h"

namespace roz::test {
namespace disk_table_test {

// A database data with one connected session, closed at the end.
struct Db {
  // Settings(path) builds data before this body runs. With `create` the database is made first, so
  // that the session has a file to connect to; without it, the file at `path` must already hold a
  // database.
  explicit Db(const std::string& path, bool create = false, bool multi_user = false) : data(Settings(path)) {
    if (create) data.CreateDatabase();
    session = std::make_unique<DiskTestSession>(data, multi_user);
    session->Connect();
  }
  // Cursors refer to the session and the session to `data`, so they are torn down in that order,
  // and `data` goes last as a member. A transaction still open here ends with the session: its
  // changes are rolled back, not stored.
  ~Db() {
    cursors.clear();
    session.reset();
  }
  // Makes a new cursor on each call, also for a table that already has one, so two calls with
  // "wide" give two independent positions. The cursor lives until the Db ends, and its address
  // holds while the vector grows because the vector stores pointers. The cursor is returned
  // unopened: the caller creates or opens the table.
  DiskTestCursor& Cursor(const std::string& table) {
    cursors.push_back(std::make_unique<DiskTestCursor>(*session, table));
    return *cursors.back();
  }
  TABSDiskPageManager& Pages() { return data.DiskPageManager(); }
  // Static, since the constructor calls it to initialise `data`, before the other members exist.
  static TABSDiskDatabaseSettings Settings(const std::string& path) {
    TABSDiskDatabaseSettings settings;
    settings.FileName = path;
    settings.MaxConnections = 16;
    return settings;
  }

  TABSDiskDatabaseData data;
  std::unique_ptr<DiskTestSession> session;
  std::vector<std::unique_ptr<DiskTestCursor>> cursors;
};

// The order counts: the tests address fields by position, so ID is 0, NAME is 1 and PIC is 2.
const std::vector<TestField> kPeopleFields = {
    {"ID", atInteger, 0}, {"NAME", atString, 20}, {"PIC", atBlob, 0}};
// BYID is unique and BYNAME is not, so rows may share a name; DeleteReturnsEveryPage inserts 40
// rows all named "x".
const std::vector<TestIndexSpec> kPeopleIndexes = {{"BYID", {"ID"}, true, false}, {"BYNAME", {"NAME"}, false, false}};

// A repeatable pattern that depends on the seed, wrapping at 256. Seed 1 gives 1, 8, 15 and so on,
// and index 37 gives 1 + 259 = 260, stored as 4.
std::vector<uint8_t> Bytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// The ID, cut to one byte, seeds the BLOB, so neighbouring IDs get different contents. A size of 0
// leaves PIC null. The record is cleared first, because the cursor's buffer is used again from row
// to row. A failed ASSERT leaves this helper but not the calling test.
void InsertPerson(DiskTestCursor& cursor, int64_t id, const std::string& name, size_t blob_size = 0) {
  cursor.ClearRecord();
  cursor.SetInt(0, id);
  cursor.SetText(1, name);
  if (blob_size > 0) cursor.SetBlob(2, Bytes(blob_size, static_cast<uint8_t>(id)));
  ASSERT_TRUE(cursor.Insert());
}

// Counts the pages in use apart from page 0 and the free-space manager's service pages, so that
// bookkeeping pages added as the file grows do not disturb a comparison. Tests take the number
// before and after an operation and expect equality, which shows that no page leaked and none was
// freed twice over.
int64_t UsedPages(TABSDiskPageManager& pages) {
  int64_t used = 0;
  const int32_t count = pages.GetPageCount();
  for (int32_t page_no = 1; page_no < count; ++page_no) {
    if (!pages.FreeSpaceManager().IsServicePage(page_no) && pages.FreeSpaceManager().IsPageUsed(page_no)) ++used;
  }
  return used;
}

// Whether the index holds exactly this record's entry; the B-tree index
// finds it by key and record, the stand-in lists its entries.
bool IndexHolds(TABSIndex& index, int32_t session_id, const std::vector<uint8_t>& row, RecordID record_id) {
  // The pointer cast gives null for an index of another type and falls through to the B-tree
  // branch. The reference cast there throws std::bad_cast if the index is neither kind, so an
  // unexpected type fails the test instead of passing unnoticed.
  if (auto* stand_in = dynamic_cast<TestIndex*>(&index)) {
    const std::vector<uint8_t> key = stand_in->KeyOf(row.data());
    const std::vector<TestIndex::Entry> entries = stand_in->Entries(session_id);
    // Key and record are compared together: in an index that is not unique, several records can
    // share a key, and a match on the key alone would accept another record's entry.
    return std::any_of(entries.begin(), entries.end(),
                       [&](const TestIndex::Entry& e) { return e.Key == key && e.Record == record_id; });
  }
  auto& btree = dynamic_cast<TABSBTreeRecordIndex&>(index);
  // The caller owns the path that CreateKeyPath returns.
  std::unique_ptr<TABSKeyPath> path(btree.CreateKeyPath());
  return btree.LocateRecord(session_id, record_id, *path, row.data());
}

int64_t IndexEntryCount(TABSIndex& index, int32_t session_id) {
  if (auto* stand_in = dynamic_cast<TestIndex*>(&index)) return static_cast<int64_t>(stand_in->Entries(session_id).size());
  auto& btree = dynamic_cast<TABSBTreeRecordIndex&>(index);
  // The tree is checked before it is walked, so the count is not taken from a broken structure.
  // The path then carries the position from FindFirstEntry through the NextEntry calls.
  btree.CheckIntegrity(session_id);
  std::unique_ptr<TABSKeyPath> path(btree.CreateKeyPath());
  int64_t count = 0;
  for (bool found = btree.FindFirstEntry(session_id, *path); found; found = btree.NextEntry(session_id, *path)) {
    ++count;
  }
  return count;
}

// Every index holds one entry per record, that record's, and no other.
bool IndexesMatch(DiskTestCursor& cursor, int64_t& records) {
  // Reads all rows first, then compares them with the indexes one by one. An equal count together
  // with a hit for each row leaves no room for a stray entry: with 3 rows and 3 entries of which
  // one is stray, one of the rows cannot be found. The scan moves the cursor past the last row, so
  // callers must position it again before they use the current record.
  TABSDiskTableData& table = *cursor.Table;
  const int32_t session_id = cursor.Session->SessionID;
  // Set afresh so that a caller can pass the same variable again. It holds the number of rows read
  // even when the result is false.
  records = 0;
  std::vector<std::pair<std::vector<uint8_t>, RecordID>> rows;
  for (bool found = cursor.FirstRecord(); found; found = cursor.NextRecord()) {
    // The row is copied because the next step of the scan puts another record in the cursor's
    // buffer.
    rows.emplace_back(std::vector<uint8_t>(cursor.CurrentRecordBuffer, cursor.CurrentRecordBuffer + cursor.RecordBufferSize),
                      cursor.CurrentRecordID);
    ++records;
  }
  TABSIndexDefs& defs = table.IndexManager->IndexDefs;
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    TABSIndex& index = table.IndexManager->GetIndex(defs.GetItem(i).ObjectID);
    if (IndexEntryCount(index, session_id) != records) return false;
    for (const auto& [row, record_id] : rows) {
      if (!IndexHolds(index, session_id, row, record_id)) return false;
    }
  }
  return true;
}

class DiskTableTest : public TempDirTest {
 protected:
  // Rewrites a table's most-updated state in the closed file, as damage
  // would: `edit` gets the stored bytes and leaves what is written back.
  void RewriteMostUpdatedState(uint32_t start, const std::function<void(std::vector<uint8_t>&)>& edit) {
    // Uses a page manager of its own, so no Db may have the file open. Going through the page
    // manager and a commit keeps the pages themselves readable: what is damaged is the content of
    // the state, which is what the tests want the table code to meet.
    TABSDiskPageManager pages;
    bool read_only = false;
    bool repair = false;
    bool multi = false;
    pages.OpenDatabase(Path(), {}, read_only, repair, false, multi);
    TABSInternalDBTransactedAccessFile file(pages, ptTableMostUpdated);
    file.Open(static_cast<int32_t>(start));
    std::vector<uint8_t> state = file.ReadAll(kSystemSession, true);
    edit(state);
    // The length comes from the edited bytes, so an edit may also lengthen the state, as the one
    // that assigns 400 bytes does.
    file.WriteFile(kSystemSession, state.data(), static_cast<uint32_t>(state.size()), 0, 0);
    pages.Commit(kSystemSession);
    pages.CloseDatabase();
  }

  // No test names this member. It is here for its lifetime, which spans the test, so that tables
  // made in this fixture use the B-tree index.
  ScopedBTreeRecordIndex index_;
};

// With the stand-in index, whose failures can be injected.
class DiskTableInjectionTest : public TempDirTest {
 protected:
  // Declared before the factory, which takes a reference to it: members are built in this order
  // and destroyed in reverse, so the injector outlives the factory.
  FailureInjector failures_;
  ScopedDiskIndexFactory factory_{failures_};
};

TEST_F(DiskTableTest, CreateInsertReopenKeepsRowsBlobsAndIndexes) {
  {
    Db db(Path(), true);
    DiskTestCursor& cursor = db.Cursor("people");
    cursor.Create(kPeopleFields, kPeopleIndexes);
    cursor.Open();
    InsertPerson(cursor, 1, "ann", 10);
    InsertPerson(cursor, 2, "bob", 5000);  // large
    InsertPerson(cursor, 3, "cid");
    EXPECT_EQ(cursor.Table->RecordCount(), 3);
  }
  // The first Db is closed by now, so what follows is read from the file and not from state left
  // in memory.
  Db db(Path());
  // The table was created as "people"; the other case must find it too, while the list read at the
  // end still gives the name as it was created.
  DiskTestCursor& cursor = db.Cursor("PEOPLE");
  cursor.Open();
  std::vector<std::string> rows = DumpRows(cursor);
  ASSERT_EQ(rows.size(), 3u);
  // The prefix "1|ann|blob10:" is 13 characters, and the two bytes after it are the start of the
  // pattern for seed 1. The large BLOB below is compared by its length alone.
  EXPECT_EQ(rows[0].substr(0, 15), "1|ann|blob10:\x01\x08");
  EXPECT_EQ(rows[1].substr(0, 14), "2|bob|blob5000");
  EXPECT_EQ(rows[2], "3|cid|NULL");
  int64_t records = 0;
  EXPECT_TRUE(IndexesMatch(cursor, records));
  EXPECT_EQ(records, 3);
  cursor.Table->CheckTable(cursor);
  std::vector<std::string> tables;
  db.data.GetTablesList(tables);
  EXPECT_EQ(tables, std::vector<std::string>{"people"});
}

TEST_F(DiskTableTest, NoFieldsIsRefusedBeforeAnyWrite) {
  Db db(Path(), true);
  // Taken after the database is created, so that an equal size afterwards means the refused table
  // added nothing to the file. The empty table list shows that no entry was left either.
  const auto size_before = std::filesystem::file_size(Path());
  DiskTestCursor& cursor = db.Cursor("t");
  EXPECT_EQ(NativeErrorOf([&] { cursor.Create({}, {}); }), 20128);
  EXPECT_EQ(std::filesystem::file_size(Path()), size_before);
  std::vector<std::string> tables;
  db.data.GetTablesList(tables);
  EXPECT_TRUE(tables.empty());
}

TEST_F(DiskTableTest, EmptyAdvancesChangeCountAndFreesPages) {
  Db db(Path(), true);
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Create(kPeopleFields, kPeopleIndexes);
  // Measured after Create and before any row, so it includes the pages a table has while empty.
  // EmptyTable must come back to exactly this number.
  const int64_t used_empty = UsedPages(db.Pages());
  cursor.Open();
  // IDs divisible by 3 get 5000 bytes, so 20 of the 60 rows have large BLOBs whose pages must be
  // freed as well.
  for (int i = 1; i <= 60; ++i) InsertPerson(cursor, i, "n" + std::to_string(i), i % 3 == 0 ? 5000 : 30);
  const uint32_t changes = cursor.Table->ChangeCount();
  // The change count is read while the cursor is open; the cursor is then closed before another
  // one empties the table.
  cursor.Close();
  DiskTestCursor& emptier = db.Cursor("people");
  emptier.Table = nullptr;
  auto& table = static_cast<TABSDiskTableData&>(db.data.GetTableData(emptier));
  table.EmptyTable(&emptier);
  cursor.Open();
  EXPECT_EQ(cursor.Table->RecordCount(), 0);
  // Emptying must move the count forward, not start it again from zero along with the record
  // count.
  EXPECT_GT(cursor.Table->ChangeCount(), changes);
  EXPECT_FALSE(cursor.FirstRecord());
  EXPECT_EQ(UsedPages(db.Pages()), used_empty);
}

TEST_F(DiskTableTest, RenameKeepsTableIdRefusesTakenNamesAndAllowsCaseChange) {
  Db db(Path(), true);
  DiskTestCursor& a = db.Cursor("alpha");
  a.Create(kPeopleFields, {});
  DiskTestCursor& b = db.Cursor("beta");
  b.Create(kPeopleFields, {});
  auto& alpha = static_cast<TABSDiskTableData&>(db.data.GetTableData(a));
  const uint32_t id = db.data.FindTableInList("alpha").TableID;
  // "BETA" collides with the existing "beta", since names are compared without regard to case.
  EXPECT_EQ(NativeErrorOf([&] { alpha.RenameTable("BETA", &a); }), 30395);
  EXPECT_EQ(NativeErrorOf([&] { alpha.RenameTable(std::string(256, 'x'), &a); }), kTableNameTooLongCode);
  // The new name equals the table's own name apart from case, which must not count as a name
  // already taken.
  alpha.RenameTable("Alpha", &a);
  EXPECT_EQ(db.data.FindTableInList("ALPHA").Name, "Alpha");
  alpha.RenameTable("gamma", &a);
  // Both renames changed the name alone; the table is still found under the ID it had at the
  // start.
  EXPECT_EQ(db.data.FindTableInList("gamma").TableID, id);
  // The table list is not blocked by the failures.
  DiskTestCursor& c = db.Cursor("delta");
  c.Create(kPeopleFields, {});
}

TEST_F(DiskTableTest, DeleteReturnsEveryPage) {
  Db db(Path(), true);
  // Taken before Create, unlike in the test of EmptyTable, so the delete must also give back the
  // pages that the table has while empty.
  const int64_t used_before = UsedPages(db.Pages());
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Create(kPeopleFields, kPeopleIndexes);
  cursor.Open();
  for (int i = 1; i <= 40; ++i) InsertPerson(cursor, i, "x", i % 2 == 0 ? 6000 : 100);
  cursor.Close();
  auto& table = static_cast<TABSDiskTableData&>(db.data.GetTableData(cursor));
  table.DeleteTable(&cursor, TForceDelete::No);
  EXPECT_EQ(UsedPages(db.Pages()), used_before);
  std::vector<std::string> tables;
  db.data.GetTablesList(tables);
  EXPECT_TRUE(tables.empty());
}

TEST_F(DiskTableTest, UpdateAndDeleteKeepIndexesAndBlobsInStep) {
  Db db(Path(), true);
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Create(kPeopleFields, kPeopleIndexes);
  const int64_t used_empty = UsedPages(db.Pages());
  cursor.Open();
  // BLOB sizes run from 150 to 7500 bytes, so the rows cover small and large storage.
  for (int i = 1; i <= 50; ++i) InsertPerson(cursor, i, "p" + std::to_string(i), static_cast<size_t>(i * 150));
  // Update every third record: new name, new BLOB size (small <-> large).
  for (bool found = cursor.FirstRecord(); found; found = cursor.NextRecord()) {
    const int64_t id = cursor.GetInt(0);
    if (id % 3 != 0) continue;
    // Called while the buffer still holds the stored row. The new values are set after it, so that
    // Update has both the old and the new record to work from.
    cursor.KeepOldRecord();
    cursor.SetText(1, "u" + std::to_string(id));
    // The sizes run the other way here: ID 3 grows from 450 to 7200 bytes and ID 48 shrinks from
    // 7200 to 450, so BLOBs change in both directions.
    cursor.SetBlob(2, Bytes(static_cast<size_t>((51 - id) * 150), 9));
    ASSERT_TRUE(cursor.Update());
  }
  int64_t records = 0;
  EXPECT_TRUE(IndexesMatch(cursor, records));
  EXPECT_EQ(records, 50);
  // Delete every other record; the cursor lands on a neighbour.
  ASSERT_TRUE(cursor.FirstRecord());
  while (true) {
    const int64_t id = cursor.GetInt(0);
    if (id % 2 == 0) {
      cursor.KeepOldRecord();
      ASSERT_TRUE(cursor.Delete());
      if (cursor.Bof) break;
      // The cursor already stands on another row after the delete, so that row is read in place
      // and tested by the next pass. Stepping on from here could pass over a row untested.
      if (cursor.Move(grmCurrent) != grOK) break;
      continue;
    }
    if (!cursor.NextRecord()) break;
  }
  EXPECT_TRUE(IndexesMatch(cursor, records));
  EXPECT_EQ(records, 25);
  cursor.Table->CheckTable(cursor);
  // Deleting the rest gives back every page.
  while (cursor.FirstRecord()) {
    // FirstRecord is called again for each pass, so the loop does not depend on where the last
    // delete left the cursor.
    cursor.KeepOldRecord();
    ASSERT_TRUE(cursor.Delete());
  }
  EXPECT_EQ(cursor.Table->RecordCount(), 0);
  EXPECT_EQ(UsedPages(db.Pages()), used_empty);
}

TEST_F(DiskTableInjectionTest, AFailedInsertLeavesNothingBehindAfterCommitAndReopen) {
  // BYNAME comes first so that the failure armed on BYID strikes when an entry has already gone
  // into the other index. With the order reversed there would be no index entry to undo.
  const std::vector<TestIndexSpec> indexes = {{"BYNAME", {"NAME"}, false, false}, {"BYID", {"ID"}, true, false}};
  {
    Db db(Path(), true);
    DiskTestCursor& cursor = db.Cursor("people");
    cursor.Create(kPeopleFields, indexes);
    cursor.Open();
    InsertPerson(cursor, 1, "a", 100);
    const int64_t used = UsedPages(db.Pages());
    // The second index fails after the record page, the BLOB and the
    // first index entry were written.
    failures_.Arm("index-insert:BYID", TFailMode::Raise);
    cursor.ClearRecord();
    cursor.SetInt(0, 5);
    cursor.SetText(1, "dup");
    cursor.SetBlob(2, Bytes(7000, 3));
    EXPECT_EQ(NativeErrorOf([&] { cursor.Insert(); }), kInjectedFailureCode);
    // The buffer still refers to the BLOB of the row that failed, so it is released by hand before
    // the pages are counted. The second failing row below has no BLOB and needs no such step.
    cursor.Table->ReleaseRecordBlobs(cursor.CurrentRecordBuffer);
    EXPECT_EQ(UsedPages(db.Pages()), used);
    // And an injected failure of an index insert.
    failures_.Arm("index-insert:BYID", TFailMode::Raise);
    cursor.ClearRecord();
    cursor.SetInt(0, 9);
    cursor.SetText(1, "z");
    EXPECT_EQ(NativeErrorOf([&] { cursor.Insert(); }), kInjectedFailureCode);
    EXPECT_EQ(UsedPages(db.Pages()), used);
    // An armed failure strikes once, so this insert succeeds without anything being disarmed. It
    // also shows that the table still takes rows after two failures, and the reopened file must
    // hold just IDs 1 and 2.
    InsertPerson(cursor, 2, "b");
  }
  Db db(Path());
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Open();
  EXPECT_EQ(cursor.Table->RecordCount(), 2);
  int64_t records = 0;
  EXPECT_TRUE(IndexesMatch(cursor, records));
  EXPECT_EQ(records, 2);
  cursor.Table->CheckTable(cursor);
}

// A record page that cannot be had (here: no memory for it) is a failure
// of the storage, not a refused row: the insert raises its message, and
// the table is as it was.
TEST_F(DiskTableTest, ARecordPageThatCannotBeHadRaisesAndLeavesTheTableAsItWas) {
  Db db(Path(), true);
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Create(kPeopleFields, kPeopleIndexes);
  cursor.Open();
  const int64_t used = UsedPages(db.Pages());
  cursor.ClearRecord();
  cursor.SetInt(0, 1);
  cursor.SetText(1, "a");
  {
    // The limit is set relative to what is allocated now, leaving 1024 bytes: too little for the
    // record page that the first row of the table needs.
    MemoryManager().Limit = MemoryManager().AllocatedMemory.load() + 1024;
    // The memory manager is shared by the whole process, so the limit is lifted by a guard,
    // however the block is left. Otherwise later tests would run under it.
    ScopeGuard lift([] { MemoryManager().Limit = 0; });
    EXPECT_EQ(NativeErrorOf([&] { cursor.Insert(); }), 30004);  // the memory limit's own code
  }
  EXPECT_EQ(cursor.Table->RecordCount(), 0);
  EXPECT_EQ(UsedPages(db.Pages()), used);
  // The same row goes in once memory is available, so the failed attempt left neither a key in the
  // unique index nor a half-made page.
  InsertPerson(cursor, 1, "a");
  EXPECT_EQ(cursor.Table->RecordCount(), 1);
  int64_t records = 0;
  EXPECT_TRUE(IndexesMatch(cursor, records));
  EXPECT_EQ(records, 1);
  cursor.Table->CheckTable(cursor);
}

TEST_F(DiskTableInjectionTest, InsideATransactionAFailureKeepsEarlierWork) {
  Db db(Path(), true);
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Create(kPeopleFields, kPeopleIndexes);
  cursor.Open();
  db.session->StartTransaction();
  InsertPerson(cursor, 1, "a", 50);
  failures_.Arm("index-insert:BYNAME", TFailMode::Raise);
  cursor.ClearRecord();
  cursor.SetInt(0, 2);
  cursor.SetText(1, "b");
  EXPECT_EQ(NativeErrorOf([&] { cursor.Insert(); }), kInjectedFailureCode);
  // The transaction goes on after the failure. Of IDs 1, 2 and 3 the commit must store 1 and 3:
  // the failed insert is undone by itself, without taking the earlier row with it.
  InsertPerson(cursor, 3, "c");
  db.session->Commit(TFlushOnCommit::No);
  int64_t records = 0;
  EXPECT_TRUE(IndexesMatch(cursor, records));
  EXPECT_EQ(records, 2);
  cursor.Table->CheckTable(cursor);
}

TEST_F(DiskTableTest, RecordNumbersAndPositions) {
  Db db(Path(), true);
  DiskTestCursor& cursor = db.Cursor("wide");
  // PAD is not given a value by the inserts below; its declared width alone makes the record
  // large. Four records fit a page, so ten rows fill two pages and put two rows on a third.
  cursor.Create({{"ID", atInteger, 0}, {"PAD", atString, 900}}, {});
  cursor.Open();
  const int32_t per_page = cursor.Table->DiskRecords().RecordsPerPage();
  EXPECT_EQ(per_page, 4);
  for (int i = 1; i <= 10; ++i) {
    cursor.ClearRecord();
    cursor.SetInt(0, i);
    ASSERT_TRUE(cursor.Insert());
  }
  int64_t expected = 0;
  for (bool found = cursor.FirstRecord(); found; found = cursor.NextRecord()) {
    ++expected;
    // Record numbers start at 1 and follow the order of the scan. Setting the number just read
    // must lead back to the same record, and turning its ID into a position and back must give the
    // same ID, also across page boundaries.
    EXPECT_EQ(cursor.Table->GetRecNoPhysical(cursor), expected);
    const RecordID here = cursor.CurrentRecordID;
    cursor.Table->SetRecNoPhysical(cursor, expected);
    EXPECT_EQ(cursor.CurrentRecordID, here);
    RecordID back;
    cursor.Table->PositionToRecordID(back, cursor.Table->RecordIDToPosition(here));
    EXPECT_EQ(back, here);
  }
  EXPECT_EQ(expected, 10);
  EXPECT_EQ(cursor.Table->DiskRecords().EstimateRecNo(0, {}), 5);
  // One past the ten rows: an out-of-range number raises and is not clamped to the last record.
  EXPECT_EQ(NativeErrorOf([&] { cursor.Table->SetRecNoPhysical(cursor, 11); }), 20113);
  // Backward from EOF gives the same rows reversed.
  cursor.Bof = false;
  // These flags place the cursor after the last row, so the first grmPrior reads ID 10. The walk
  // then counts `id` down and must end at 0, which shows that no row was missed.
  cursor.Eof = true;
  int64_t id = 10;
  while (cursor.Move(grmPrior) == grOK) EXPECT_EQ(cursor.GetInt(0), id--);
  EXPECT_EQ(id, 0);
}

// Table "wide": IDs 1 to `rows`, four records to a page.
void CreateWideTable(DiskTestCursor& cursor, int rows) {
  cursor.Create({{"ID", atInteger, 0}, {"PAD", atString, 900}}, {});
  cursor.Open();
  // IDs go in ascending order, so with 12 rows the pages hold 1 to 4, 5 to 8 and 9 to 12. The
  // tests rely on this layout. A failed ASSERT here returns from the helper only, which is why
  // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
  for (int i = 1; i <= rows; ++i) {
    cursor.ClearRecord();
    cursor.SetInt(0, i);
    ASSERT_TRUE(cursor.Insert());
  }
}

TEST_F(DiskTableTest, ScanContinuesAfterTheCurrentPageWasFreed) {
  Db db(Path(), true);
  DiskTestCursor& cursor = db.Cursor("wide");
  ASSERT_NO_FATAL_FAILURE(CreateWideTable(cursor, 12));
  DiskTestCursor& other = db.Cursor("wide");
  other.Open();
  // Stand on record 5 (second page), then the other cursor empties that page.
  cursor.Table->SetRecNoPhysical(cursor, 5);
  // Both flags are cleared so that the next move starts from the current record and not from an
  // end of the table.
  cursor.Bof = cursor.Eof = false;
  for (int rec = 5; rec <= 8; ++rec) {
    // Number 5 is right for each pass: after a delete the rows behind it move up by one, so the
    // number denotes IDs 5, 6, 7 and 8 in turn. The fourth delete empties the page.
    other.Table->SetRecNoPhysical(other, 5);
    other.Bof = other.Eof = false;
    ASSERT_EQ(other.Move(grmCurrent), grOK);
    ASSERT_TRUE(other.Delete());
  }
  ASSERT_EQ(cursor.Move(grmNext), grOK);
  // The cursor's own record and its page are both gone, yet the step must reach the first row of
  // the page that followed.
  EXPECT_EQ(cursor.GetInt(0), 9);
  cursor.CurrentRecordID.PageNo = other.CurrentRecordID.PageNo;  // any row of the next page
  // Eight rows are left, IDs 1 to 4 and 9 to 12, so number 5 is now ID 9. One step back must cross
  // the gap and land on ID 4.
  cursor.Table->SetRecNoPhysical(cursor, 5);
  ASSERT_EQ(cursor.Move(grmPrior), grOK);
  EXPECT_EQ(cursor.GetInt(0), 4);
}

// A record page holding other than the record-page tree counts for it is
// damage wherever a scan meets it: as the first or last page, or stepped
// onto from a neighbour, forward and backward.
TEST_F(DiskTableTest, AScanMeetingARecordPageWhoseCountDiffersRaises) {
  Db db(Path(), true);
  DiskTestCursor& cursor = db.Cursor("wide");
  ASSERT_NO_FATAL_FAILURE(CreateWideTable(cursor, 12));
  auto scan = [&](TABSGetRecordMode mode) {
    // Setting both flags on each call starts the walk from the proper end, also when an earlier
    // scan was cut short by an exception.
    cursor.Bof = mode == grmNext;
    cursor.Eof = mode == grmPrior;
    int64_t read = 0;
    while (cursor.Move(mode) == grOK) ++read;
    return read;
  };
  std::vector<int32_t> pages;
  for (bool found = cursor.FirstRecord(); found; found = cursor.NextRecord()) {
    const auto page_no = static_cast<int32_t>(cursor.CurrentRecordID.PageNo);
    // Rows of one page come one after another in the scan, so comparing with the last page number
    // is enough to list each page once and in table order.
    if (pages.empty() || pages.back() != page_no) pages.push_back(page_no);
  }
  ASSERT_EQ(pages.size(), 3u);
  const int32_t session_id = cursor.Session->SessionID;
  // Flips the presence bit of slot 0, so that the page holds 3 records.
  auto flip_first_slot = [&](int32_t page_no) {
    // The pin lasts for this call only, so the page is free again when the scans run. Marking it
    // dirty records the change in the page. As the bit is toggled, a second call puts the page
    // back from 3 records to 4.
    TABSPagePin pin = TABSPagePin::Get(db.Pages(), session_id, page_no, ptTableRecord);
    pin->Data()[0] ^= 1;
    pin->MarkDirty();
  };
  // Taking the three pages in turn covers the ways to arrive: the outer pages are met as the start
  // of one direction and the end of the other, the middle one by stepping from a neighbour in
  // both.
  for (const int32_t page_no : pages) {
    SCOPED_TRACE("page " + std::to_string(page_no));
    flip_first_slot(page_no);
    for (const TABSGetRecordMode mode : {grmNext, grmPrior}) {
      ExpectEngineError([&] { scan(mode); }, kDamagedRecordPageCode,
                        "Table 'wide' is damaged: record page " + std::to_string(page_no) +
                            " cannot be read: it holds 3 records, the page tree counts 4");
    }
    flip_first_slot(page_no);
    // With the bit restored, both walks must read the 12 rows again, so the raised errors left
    // neither the cursor nor the table unusable.
    EXPECT_EQ(scan(grmNext), 12);
    EXPECT_EQ(scan(grmPrior), 12);
  }
}

// A filtered walk keeps its search from step to step; a page damaged
// between two steps still raises when the walk reaches it.
TEST_F(DiskTableTest, AFilteredWalkMeetingAPageDamagedBetweenItsStepsRaises) {
  Db db(Path(), true);
  DiskTestCursor& cursor = db.Cursor("wide");
  ASSERT_NO_FATAL_FAILURE(CreateWideTable(cursor, 12));
  std::vector<int32_t> pages;
  for (bool found = cursor.FirstRecord(); found; found = cursor.NextRecord()) {
    const auto page_no = static_cast<int32_t>(cursor.CurrentRecordID.PageNo);
    if (pages.empty() || pages.back() != page_no) pages.push_back(page_no);
  }
  ASSERT_EQ(pages.size(), 3u);
  // Accepts each row, so the counts stay those of an unfiltered walk, while the moves take the
  // path used when a filter is set.
  cursor.FilterCallback = [](const uint8_t*) { return true; };
  const int32_t session_id = cursor.Session->SessionID;
  auto flip_first_slot = [&](int32_t page_no) {
    TABSPagePin pin = TABSPagePin::Get(db.Pages(), session_id, page_no, ptTableRecord);
    pin->Data()[0] ^= 1;
    pin->MarkDirty();
  };
  for (const TABSGetRecordMode mode : {grmNext, grmPrior}) {
    const int32_t damaged = pages[1];
    cursor.Bof = mode == grmNext;
    cursor.Eof = mode == grmPrior;
    // Two steps on the first page walked, then the middle page is damaged.
    ASSERT_EQ(cursor.Move(mode), grOK);
    // With four rows to a page, two steps leave the walk inside its first page with its search
    // under way. The damage then comes after the walk has begun and before it reaches the middle
    // page.
    ASSERT_EQ(cursor.Move(mode), grOK);
    flip_first_slot(damaged);
    ExpectEngineError(
        [&] {
          while (cursor.Move(mode) == grOK) {
          }
        },
        kDamagedRecordPageCode,
        "Table 'wide' is damaged: record page " + std::to_string(damaged) +
            " cannot be read: it holds 3 records, the page tree counts 4");
    // The page is restored before the walk is repeated and before the other direction runs; both
    // need it whole.
    flip_first_slot(damaged);
    cursor.Bof = mode == grmNext;
    cursor.Eof = mode == grmPrior;
    int64_t read = 0;
    while (cursor.Move(mode) == grOK) ++read;
    EXPECT_EQ(read, 12);
  }
  cursor.FilterCallback = nullptr;
}

TEST_F(DiskTableTest, RepairRebuildsDamagedRecordPageCounters) {
  uint32_t start = 0;
  {
    Db db(Path(), true);
    DiskTestCursor& cursor = db.Cursor("people");
    cursor.Create(kPeopleFields, {});
    cursor.Open();
    db.session->StartTransaction();
    // One transaction for the 300 inserts, so that they share a single commit.
    for (int i = 1; i <= 300; ++i) InsertPerson(cursor, i, "r");
    db.session->Commit(TFlushOnCommit::No);
    // Read while the database is open, because the rewrite below needs the file closed.
    start = db.data.FindTableInList("people").MostUpdatedStart;
  }
  // Damage the stored count, the state's last four bytes.
  RewriteMostUpdatedState(start, [](std::vector<uint8_t>& state) {
    ASSERT_GE(state.size(), 4u);
    // The state will claim 7 records while the record pages hold 300. The other bytes of the state
    // are left as they were.
    const int32_t damaged = 7;
    std::memcpy(state.data() + state.size() - 4, &damaged, 4);
  });
  Db db(Path());
  DiskTestCursor& cursor = db.Cursor("people");
  // A plain open accepts the wrong count; it comes to light in CheckTable, which compares it with
  // the pages.
  cursor.Open();
  EXPECT_EQ(NativeErrorOf([&] { cursor.Table->CheckTable(cursor); }), 20292);
  cursor.Close();
  // Must be set before Open, since the open itself does the rebuilding. The count of 300 then
  // comes from the record pages, not from the stored 7.
  cursor.OpenForRepair = true;
  cursor.Open();
  EXPECT_EQ(cursor.Table->RecordCount(), 300);
  cursor.Table->CheckTable(cursor);
}

TEST_F(DiskTableTest, ADamagedMostUpdatedStateRaises) {
  uint32_t start = 0;
  {
    Db db(Path(), true);
    DiskTestCursor& cursor = db.Cursor("people");
    cursor.Create(kPeopleFields, {});
    start = db.data.FindTableInList("people").MostUpdatedStart;
  }
  // The stored state claims a longer size than the table's fields give.
  RewriteMostUpdatedState(start, [](std::vector<uint8_t>& state) { state.assign(400, 0x41); });
  Db db(Path());
  DiskTestCursor& cursor = db.Cursor("people");
  // Opening must stop at the size and not take the bytes for counters. Creating another table
  // afterwards shows that the failed open released what it held.
  EXPECT_EQ(NativeErrorOf([&] { cursor.Open(); }), kDamagedMostUpdatedCode);
  // The failed open left nothing blocked.
  DiskTestCursor& other = db.Cursor("other");
  other.Create(kPeopleFields, {});
}


// The crash tests: a base state, then one transaction that splits index
// pages, writes small and large BLOBs and frees pages by deleting rows.
void MakeBaseState(const std::string& path) {
  // Forty rows, ten of them (IDs divisible by 4) with 6000-byte BLOBs. The Db is closed on return,
  // so the file is complete and the tests can copy it.
  Db db(path, true);
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Create(kPeopleFields, kPeopleIndexes);
  cursor.Open();
  db.session->StartTransaction();
  for (int i = 1; i <= 40; ++i) InsertPerson(cursor, i, "base" + std::to_string(i), i % 4 == 0 ? 6000 : 40);
  db.session->Commit(TFlushOnCommit::No);
}

// The crash transaction's changes; a capacity above zero bounds the page
// cache, so that the transaction changes many times the pages it holds.
void ChangeInTransaction(Db& db, int32_t capacity) {
  // Set before the table is opened, so that the whole transaction runs within the small cache.
  if (capacity > 0) db.Pages().SetCapacity(capacity);
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Open();
  db.session->StartTransaction();
  // Adds 160 rows, IDs 100 to 259, of which 120, 160, 200 and 240 have large BLOBs. The inserts
  // come before the deletes: room freed at the front could otherwise take new rows, and the loop
  // below would stop early at an ID of 100 or more.
  for (int i = 100; i < 260; ++i) InsertPerson(cursor, i, "new" + std::to_string(i), i % 40 == 0 ? 9000 : 20);
  // Removes IDs 1 to 29 from the front, leaving 11 base rows and the 160 new ones. The transaction
  // stays open on return, so that the caller decides whether to commit or roll back.
  while (cursor.FirstRecord() && cursor.GetInt(0) < 30) {
    cursor.KeepOldRecord();
    ASSERT_TRUE(cursor.Delete());
  }
}

void RunCrashTransaction(const std::string& path, int32_t capacity) {
  Db db(path);
  ChangeInTransaction(db, capacity);
  db.session->Commit(TFlushOnCommit::No);
}

std::vector<std::string> Snapshot(const std::string& path) {
  // Opening the file also performs any recovery that a killed process left to do, so for the crash
  // tests this is the step under test. The table and its indexes are checked before the rows are
  // returned: a file with the right rows but a stray index entry still fails.
  Db db(path);
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Open();
  cursor.Table->CheckTable(cursor);
  int64_t records = 0;
  EXPECT_TRUE(IndexesMatch(cursor, records));
  return DumpRows(cursor);
}

// Runs the transaction in a child that kills itself after write k (0: no
// crash); the child's write count comes back through a pipe.
int64_t RunChild(const std::string& path, int64_t k, int32_t capacity = 0) {
  // Returns -1 when the pipe cannot be made or the child ends without reporting, which is how
  // callers recognise a child that was killed.
  test::ChildPipe counts;
  if (!counts.Valid()) return -1;
  test::ChildProcess child([&] {
    counts.CloseRead();
    // The child starts with the parent's counter, so it is reset to leave out the writes that the
    // parent made.
    platform::write_hooks::ResetWriteCount();
    platform::write_hooks::SetCrashAfterWrites(k);
    RunCrashTransaction(path, capacity);
    // Reached only when the transaction has run to its end and its Db is closed, so the number
    // includes the writes of closing the database.
    counts.Send(platform::write_hooks::WriteCount());
  });
  // The parent's copy of the write end must be closed before Receive. While it is open, the pipe
  // does not report its end, and the parent would wait forever for a child that died without
  // sending.
  counts.CloseWrite();
  int64_t count = -1;
  if (!counts.Receive(count)) count = -1;
  // Waiting makes sure that the child is gone before the caller opens the file.
  child.Wait();
  return count;
}

TEST_F(DiskTableTest, AProcessKilledAtEveryWriteLeavesTheOldOrTheNewState) {
  const std::string base = Path("base.abs");
  MakeBaseState(base);
  const std::vector<std::string> before = Snapshot(base);
  std::filesystem::copy_file(base, Path("after.abs"));
  // A run without a crash gives both the number of writes to try and the state that a finished
  // commit leaves.
  const int64_t writes = RunChild(Path("after.abs"), 0);
  ASSERT_GT(writes, 5);
  const std::vector<std::string> after = Snapshot(Path("after.abs"));
  // Were the two states equal, the comparison in the loop below could not tell a lost transaction
  // from a stored one.
  ASSERT_NE(before, after);
  int olds = 0;
  int news = 0;
  for (int64_t k = 1; k <= writes; ++k) {
    const std::string path = Path("crash.abs");
    std::filesystem::remove(path);
    // A journal left by the previous kill belongs to another copy of the file; if it stayed, it
    // could be applied to the fresh one.
    std::filesystem::remove(path + "-journal");
    std::filesystem::copy_file(base, path);
    // The -1 confirms that the child really died at write k. A run that finished would report its
    // count and prove nothing about crashes.
    EXPECT_EQ(RunChild(path, k), -1) << "k=" << k;
    const std::vector<std::string> rows = Snapshot(path);
    const bool old_state = rows == before;
    EXPECT_TRUE(old_state || rows == after) << "k=" << k;
    old_state ? ++olds : ++news;
  }
  // Both outcomes must occur: early kills leave the old rows and late ones the new. If one were
  // absent, the kills would not have covered both sides of the commit point.
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0);
}

TEST_F(DiskTableTest, ATransactionLargerThanTheCacheCommitsRollsBackAndSurvivesAKill) {
  constexpr int32_t kCapacity = 4;
  const std::string base = Path("base.abs");
  MakeBaseState(base);
  const std::vector<std::string> before = Snapshot(base);
  std::filesystem::copy_file(base, Path("rolled.abs"));
  {
    Db db(Path("rolled.abs"));
    ChangeInTransaction(db, kCapacity);
    // The transaction changes far more pages than the cache holds, so changed pages had to leave
    // it before this point. The rollback must undo those as well as the ones still in memory.
    db.session->Rollback();
  }
  EXPECT_EQ(Snapshot(Path("rolled.abs")), before);
  // Committed, the small cache gives what the default one gives.
  std::filesystem::copy_file(base, Path("roomy.abs"));
  // Capacity 0 leaves the cache at its default size, giving the result that the run with four
  // pages is compared with.
  ASSERT_GT(RunChild(Path("roomy.abs"), 0), 0);
  std::filesystem::copy_file(base, Path("after.abs"));
  const int64_t writes = RunChild(Path("after.abs"), 0, kCapacity);
  ASSERT_GT(writes, 5);
  const std::vector<std::string> after = Snapshot(Path("after.abs"));
  ASSERT_NE(before, after);
  EXPECT_EQ(after, Snapshot(Path("roomy.abs")));
  // Killed at sampled writes, the first and the last among them.
  const int64_t step = std::max<int64_t>(1, writes / 16);
  // Steps by `step`, then clamps to `writes` so that the last write is tried, and ends once k has
  // been there. With 100 writes the step is 6: k runs 1, 7 and so on to 97, then 100, and the next
  // value of 106 ends the loop.
  for (int64_t k = 1; k <= writes; k = k == writes || k + step <= writes ? k + step : writes) {
    const std::string path = Path("crash.abs");
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-journal");
    std::filesystem::copy_file(base, path);
    EXPECT_EQ(RunChild(path, k, kCapacity), -1) << "k=" << k;
    const std::vector<std::string> rows = Snapshot(path);
    EXPECT_TRUE(rows == before || rows == after) << "k=" << k;
  }
}

TEST_F(DiskTableTest, AReadOnlyOpenRefusesAHotJournal) {
  const std::string path = Path();
  MakeBaseState(Path("base.abs"));
  std::filesystem::copy_file(Path("base.abs"), path);
  const int64_t writes = [&] {
    // The counting run commits its transaction, so it works on a copy and leaves `path` as the
    // base state.
    std::filesystem::copy_file(path, Path("probe.abs"));
    return RunChild(Path("probe.abs"), 0);
  }();
  ASSERT_GT(writes, 3);
  // Killed between the journal and the commit point: the journal is hot.
  // The last writes free pages after the commit point; step back from them.
  bool hot = false;
  // Each pass starts again from the base file. The loop condition ends the search as soon as `hot`
  // is set, before another copy is made, so the killed process's file and journal stay in place
  // for the opens below.
  for (int64_t k = writes; k > 0 && !hot; --k) {
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-journal");
    std::filesystem::copy_file(Path("base.abs"), path);
    EXPECT_EQ(RunChild(path, k), -1);
    std::error_code ignored;
    hot = std::filesystem::file_size(path + "-journal", ignored) > 0 && ReadBytes(path)[42] == 1;
  }
  ASSERT_TRUE(hot);
  TABSDiskPageManager pages;
  bool read_only = true;
  bool repair = false;
  bool multi = false;
  // Rolling the journal back needs writes, which a read-only open may not do. It must therefore
  // refuse, not show a half-committed file.
  EXPECT_EQ(NativeErrorOf([&] { pages.OpenDatabase(path, {}, read_only, repair, false, multi); }),
            kHotJournalReadOnlyCode);
  // A writable open rolls it back.
  read_only = false;
  // The same page manager is used again, so the refused open must have left it ready for another
  // attempt and the journal untouched.
  pages.OpenDatabase(path, {}, read_only, repair, false, multi);
  EXPECT_GT(pages.OpenRecoveredPages(), 0);
  // Undoing a transaction from its journal is ordinary recovery and must not be reported as a need
  // for repair.
  EXPECT_FALSE(repair);
  pages.CloseDatabase();
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

TEST_F(DiskTableTest, SessionsShareTheFileAndDisconnectingInATransactionRollsBack) {
  Db db(Path(), true, true);
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Create(kPeopleFields, {});
  DiskTestSession second(db.data, true);
  second.Connect();
  EXPECT_NE(second.SessionID, db.session->SessionID);
  DiskTestSession single(db.data, false);
  // A single-user session cannot join while other sessions are connected.
  EXPECT_EQ(NativeErrorOf([&] { single.Connect(); }), 20235);
  {
    // The cursor refers to `second`, so it lives in an inner block and is gone before that session
    // disconnects. Closing it does not end the transaction, which is still open when Disconnect is
    // called.
    DiskTestCursor other(second, "people");
    other.Open();
    second.StartTransaction();
    InsertPerson(other, 7, "ghost");
    other.Close();
  }
  // Kept before the disconnect, so that it can be compared with the ID that the next session
  // receives.
  const int32_t slot = second.SessionID;
  second.Disconnect();
  // The slot's next holder inherits nothing to commit.
  DiskTestSession third(db.data, true);
  third.Connect();
  EXPECT_EQ(third.SessionID, slot);
  // The commit runs under the ID that the disconnected session had. Had any of its changed pages
  // stayed behind under that ID, this call would store the row "ghost".
  db.data.Commit(third.SessionID, TFlushOnCommit::No);
  cursor.Open();
  EXPECT_EQ(cursor.Table->GetTableRecordCount(cursor), 0);
  EXPECT_FALSE(cursor.FirstRecord());
}

TEST_F(DiskTableTest, TheLastSessionDisconnectingInATransactionRollsBack) {
  {
    Db db(Path(), true);
    DiskTestCursor& cursor = db.Cursor("people");
    cursor.Create(kPeopleFields, {});
    cursor.Open();
    db.session->StartTransaction();
    InsertPerson(cursor, 1, "lost");
    // The cursor is closed but the transaction is not ended, so the end of this block disconnects
    // the only session in the middle of its work.
    cursor.Close();
  }
  // The rollback must also clear the journal away, or the next open would find recovery work to
  // do.
  EXPECT_FALSE(std::filesystem::exists(Path() + "-journal"));
  Db db(Path());
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Open();
  EXPECT_EQ(cursor.Table->RecordCount(), 0);
}

// The most-updated state (counts and autoincrement counters) of a table
// whose record operations fail, roll back or run in other sessions.
const std::vector<TestField> kNumberedFields = {{"N", atAutoIncInteger, 0}, {"ID", atInteger, 0}};
// Unique, so that a repeated ID is refused and the tests can see what becomes of the number
// already drawn for that row.
const std::vector<TestIndexSpec> kNumberedIndexes = {{"BYID", {"ID"}, true, false}};

// Inserts ID; the autoincrement value it was given, or -1 when refused.
int64_t InsertNumbered(DiskTestCursor& cursor, int64_t id) {
  // N is left unset and is read back after the insert. A refused row gives -1, while a failure of
  // the storage passes through as an exception, so the two cannot be confused.
  cursor.ClearRecord();
  cursor.SetInt(1, id);
  if (!cursor.Insert()) return -1;
  return cursor.GetInt(0);
}

TEST_F(DiskTableTest, AValueGivenToARefusedRecordIsGivenAgain) {
  for (const bool in_transaction : {false, true}) {
    SCOPED_TRACE(in_transaction ? "in a transaction" : "auto-committed");
    std::filesystem::remove(Path());
    Db db(Path(), true);
    DiskTestCursor& cursor = db.Cursor("numbered");
    cursor.Create(kNumberedFields, kNumberedIndexes);
    cursor.Open();
    if (in_transaction) db.session->StartTransaction();
    EXPECT_EQ(InsertNumbered(cursor, 10), 1);
    EXPECT_EQ(InsertNumbered(cursor, 10), -1);  // the unique key refuses it
    EXPECT_EQ(InsertNumbered(cursor, 10), -1);
    // The value is 2 and not 4: the two refused rows before it used up no numbers.
    EXPECT_EQ(InsertNumbered(cursor, 20), 2);
    EXPECT_EQ(cursor.Table->RecordCount(), 2);
    if (in_transaction) db.session->Commit(TFlushOnCommit::No);
    cursor.Close();
    // Closing and opening the cursor makes the count and the next number come from the stored
    // state.
    cursor.Open();
    EXPECT_EQ(cursor.Table->RecordCount(), 2);
    EXPECT_EQ(InsertNumbered(cursor, 30), 3);
  }
}

// An update whose record is stored byte for byte as it is already
// changes no page, counter or key, in a transaction or out of one; one
// that changes a value writes as before.
TEST_F(DiskTableTest, AnUpdateStoringWhatIsStoredWritesNothing) {
  for (const bool in_transaction : {false, true}) {
    SCOPED_TRACE(in_transaction ? "in a transaction" : "outside a transaction");
    std::filesystem::remove(Path());
    {
      Db db(Path(), true);
      DiskTestCursor& cursor = db.Cursor("numbered");
      cursor.Create(kNumberedFields, kNumberedIndexes);
      cursor.Open();
      for (const int64_t id : {10, 20, 30}) ASSERT_GT(InsertNumbered(cursor, id), 0);
      if (in_transaction) db.session->StartTransaction();
      const int32_t session_id = db.session->SessionID;
      auto changed_pages = [&] {
        // Looked up anew on each call, because a session that has touched no page may have no
        // entry yet. A null result therefore counts as unchanged.
        const TABSSessionPages* pages = db.Pages().FindSessionPages(session_id);
        return pages != nullptr && pages->HasChanges();
      };
      ASSERT_FALSE(changed_pages());
      const uint32_t changes = cursor.Table->ChangeCount();
      ASSERT_TRUE(cursor.FirstRecord());
      const int64_t first_id = cursor.GetInt(1);
      cursor.KeepOldRecord();
      // Stores the value 10 that the record already has. The update must report success while the
      // change count and the session's pages stay as they were.
      cursor.SetInt(1, first_id);
      ASSERT_TRUE(cursor.Update());
      EXPECT_EQ(cursor.Table->ChangeCount(), changes);
      EXPECT_FALSE(changed_pages());
      // Still under the unique key's check: a value another record holds.
      cursor.KeepOldRecord();
      cursor.SetInt(1, 20);
      // ID 20 belongs to the second record, so the update is refused by returning false. The
      // shortcut for equal records must not bypass this check.
      EXPECT_FALSE(cursor.Update());
      // Reads the record again, so that the refused 20 is gone from the buffer before
      // KeepOldRecord takes the old row.
      ASSERT_TRUE(cursor.FirstRecord());
      cursor.KeepOldRecord();
      cursor.SetInt(1, first_id + 5);
      ASSERT_TRUE(cursor.Update());
      EXPECT_NE(cursor.Table->ChangeCount(), changes);
      // Outside a transaction the update has committed by the time it returns, so changed pages
      // can be seen only in the other case.
      if (in_transaction) {
        EXPECT_TRUE(changed_pages());
        db.session->Commit(TFlushOnCommit::No);
      }
    }
    Db db(Path());
    DiskTestCursor& cursor = db.Cursor("numbered");
    cursor.Open();
    std::vector<int64_t> ids;
    for (bool found = cursor.FirstRecord(); found; found = cursor.NextRecord()) ids.push_back(cursor.GetInt(1));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int64_t>{15, 20, 30}));
    int64_t records = 0;
    EXPECT_TRUE(IndexesMatch(cursor, records));
    cursor.Table->CheckTable(cursor);
  }
}

TEST_F(DiskTableTest, ARolledBackTransactionGivesItsCountsAndValuesBack) {
  {
    Db db(Path(), true);
    DiskTestCursor& cursor = db.Cursor("numbered");
    cursor.Create(kNumberedFields, kNumberedIndexes);
    cursor.Open();
    EXPECT_EQ(InsertNumbered(cursor, 10), 1);
    db.session->StartTransaction();
    EXPECT_EQ(InsertNumbered(cursor, 20), 2);
    EXPECT_EQ(InsertNumbered(cursor, 30), 3);
    EXPECT_EQ(cursor.Table->RecordCount(), 3);
    db.session->Rollback();
    EXPECT_EQ(cursor.Table->RecordCount(), 1);
    // The rollback took back numbers 2 and 3, so the next row gets 2. The counters follow the
    // transaction and do not run on past it.
    EXPECT_EQ(InsertNumbered(cursor, 20), 2);
    // A delete and an update count from the rolled-back state too.
    db.session->StartTransaction();
    ASSERT_TRUE(cursor.FirstRecord());
    ASSERT_TRUE(cursor.Delete());
    EXPECT_EQ(cursor.Table->RecordCount(), 1);
    db.session->Rollback();
    EXPECT_EQ(cursor.Table->RecordCount(), 2);
    ASSERT_TRUE(cursor.FirstRecord());
    cursor.KeepOldRecord();
    cursor.SetInt(1, 15);
    ASSERT_TRUE(cursor.Update());
    // An update after a rollback must build on the restored count of 2, not on the 1 that the
    // rolled-back delete had left in memory.
    EXPECT_EQ(cursor.Table->RecordCount(), 2);
  }
  Db db(Path());
  DiskTestCursor& cursor = db.Cursor("numbered");
  cursor.Open();
  EXPECT_EQ(cursor.Table->RecordCount(), 2);
  EXPECT_EQ(InsertNumbered(cursor, 40), 3);
  cursor.Table->CheckTable(cursor);
}

// A transaction's record operations keep the state in memory after the
// first: a commit stores every table's, a rollback drops every table's,
// and closing the table's last cursor stores it in the session's pages.
TEST_F(DiskTableTest, ATransactionsCountsAndValuesEndInTheFileAsTheTransactionDoes) {
  struct Case {
    const char* Name;
    bool Commit;
    bool TwoTables;
    bool ReopenBetween;  // the table's only cursor closed and opened again
  };
  // The cases cross the two endings with one or two changed tables and with closing a cursor in
  // mid-transaction. The last one does both at once under a rollback.
  for (const Case& c : {Case{"committed", true, false, false}, Case{"committed, two tables", true, true, false},
                        Case{"committed, reopened", true, false, true}, Case{"rolled back", false, false, false},
                        Case{"rolled back, two tables", false, true, false},
                        Case{"rolled back, reopened", false, true, true}}) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(Path());
    {
      Db db(Path(), true);
      DiskTestCursor& numbered = db.Cursor("numbered");
      numbered.Create(kNumberedFields, kNumberedIndexes);
      numbered.Open();
      DiskTestCursor& other = db.Cursor("other");
      other.Create(kNumberedFields, kNumberedIndexes);
      other.Open();
      EXPECT_EQ(InsertNumbered(numbered, 10), 1);
      EXPECT_EQ(InsertNumbered(other, 10), 1);
      db.session->StartTransaction();
      EXPECT_EQ(InsertNumbered(numbered, 20), 2);
      EXPECT_EQ(InsertNumbered(numbered, 30), 3);
      if (c.TwoTables) {
        EXPECT_EQ(InsertNumbered(other, 20), 2);
        EXPECT_EQ(InsertNumbered(other, 30), 3);
        ASSERT_TRUE(other.FirstRecord());
        // Deleting one row separates the two values: this table then holds 2 records while its
        // next number is 4, so a mix-up of count and counter would show.
        ASSERT_TRUE(other.Delete());
      }
      if (c.ReopenBetween) {
        // No other cursor is open on this table, so the close must hand the pending state over.
        // The reopened table must still see 3 rows and give number 4, although nothing has been
        // committed.
        numbered.Close();
        numbered.Open();
        EXPECT_EQ(numbered.Table->RecordCount(), 3);
        EXPECT_EQ(InsertNumbered(numbered, 40), 4);
      }
      if (c.Commit) {
        db.session->Commit(TFlushOnCommit::No);
      } else {
        db.session->Rollback();
        EXPECT_EQ(numbered.Table->RecordCount(), 1);
        EXPECT_EQ(other.Table->RecordCount(), 1);
      }
    }
    Db db(Path());
    DiskTestCursor& numbered = db.Cursor("numbered");
    numbered.Open();
    DiskTestCursor& other = db.Cursor("other");
    other.Open();
    // One row was stored before the transaction. A commit adds two, and a third when the cursor
    // was reopened.
    const int64_t numbered_rows = !c.Commit ? 1 : c.ReopenBetween ? 4 : 3;
    const int64_t other_rows = c.Commit && c.TwoTables ? 2 : 1;
    EXPECT_EQ(numbered.Table->RecordCount(), numbered_rows);
    EXPECT_EQ(other.Table->RecordCount(), other_rows);
    EXPECT_EQ(InsertNumbered(numbered, 50), numbered_rows + 1);
    // Four after a commit although two rows remain, because a deleted row does not give its number
    // back. Otherwise the table has its first row alone and the next number is 2.
    EXPECT_EQ(InsertNumbered(other, 50), c.Commit && c.TwoTables ? 4 : 2);
    numbered.Table->CheckTable(numbered);
    other.Table->CheckTable(other);
  }
}

// A cursor that defers its commit outside a transaction: the table's own
// commit or rollback ends the state kept in memory as the session's does.
TEST_F(DiskTableTest, ATablesCommitOrRollbackEndsTheStateKeptInMemory) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    std::filesystem::remove(Path());
    {
      Db db(Path(), true);
      DiskTestCursor& cursor = db.Cursor("numbered");
      cursor.Create(kNumberedFields, kNumberedIndexes);
      cursor.Open();
      EXPECT_EQ(InsertNumbered(cursor, 10), 1);
      cursor.Modified = true;
      EXPECT_EQ(InsertNumbered(cursor, 20), 2);
      EXPECT_EQ(InsertNumbered(cursor, 30), 3);
      // Cleared before the table's commit or rollback, so that the insert after it commits by
      // itself again.
      cursor.Modified = false;
      const int32_t session_id = db.session->SessionID;
      if (commit) {
        cursor.Table->Commit(session_id, TInTransaction::No);
      } else {
        cursor.Table->Rollback(session_id, TInTransaction::No);
      }
      // A commit keeps numbers 2 and 3, so 4 follows. A rollback returns them, and this row gets
      // 2.
      EXPECT_EQ(InsertNumbered(cursor, 40), commit ? 4 : 2);
    }
    Db db(Path());
    DiskTestCursor& cursor = db.Cursor("numbered");
    cursor.Open();
    // Four rows are IDs 10 to 40. After the rollback, IDs 10 and 40 are left.
    EXPECT_EQ(cursor.Table->RecordCount(), commit ? 4 : 2);
    EXPECT_EQ(InsertNumbered(cursor, 50), commit ? 5 : 3);
    cursor.Table->CheckTable(cursor);
  }
}

TEST_F(DiskTableInjectionTest, AFailedOperationGivesItsCountsAndValuesBack) {
  // Not unique here, so a failed insert comes from the injected failure and not from a refused
  // key.
  const std::vector<TestIndexSpec> indexes = {{"BYID", {"ID"}, false, false}};
  struct Case {
    const char* Failure;
    bool InTransaction;
  };
  for (const Case& c : {Case{"index-insert:BYID", false}, Case{"index-insert:BYID", true},
                        Case{"index-delete:BYID", false}, Case{"index-delete:BYID", true}}) {
    SCOPED_TRACE(std::string(c.Failure) + (c.InTransaction ? " in a transaction" : ""));
    std::filesystem::remove(Path());
    {
      Db db(Path(), true);
      DiskTestCursor& cursor = db.Cursor("numbered");
      cursor.Create(kNumberedFields, indexes);
      cursor.Open();
      if (c.InTransaction) db.session->StartTransaction();
      EXPECT_EQ(InsertNumbered(cursor, 10), 1);
      EXPECT_EQ(InsertNumbered(cursor, 20), 2);
      failures_.Arm(c.Failure, TFailMode::Raise);
      // Made into a string so that the text is compared; comparing the two pointers would not do
      // that.
      if (std::string(c.Failure) == "index-insert:BYID") {
        EXPECT_EQ(NativeErrorOf([&] { InsertNumbered(cursor, 30); }), kInjectedFailureCode);
      } else {
        ASSERT_TRUE(cursor.FirstRecord());
        EXPECT_EQ(NativeErrorOf([&] { cursor.Delete(); }), kInjectedFailureCode);
      }
      // Two in both cases: the failed insert does not add to the count and the failed delete does
      // not take from it.
      EXPECT_EQ(cursor.Table->RecordCount(), 2);
      // Number 3 shows that the one drawn by a failed insert was given back. The armed failure has
      // been used up, so this insert goes through.
      EXPECT_EQ(InsertNumbered(cursor, 30), 3);
      if (c.InTransaction) db.session->Commit(TFlushOnCommit::No);
    }
    Db db(Path());
    DiskTestCursor& cursor = db.Cursor("numbered");
    cursor.Open();
    EXPECT_EQ(cursor.Table->RecordCount(), 3);
    EXPECT_EQ(InsertNumbered(cursor, 40), 4);
    int64_t records = 0;
    // After a failed delete the record and its index entry must both still be there; a missing
    // entry would make the counts differ.
    EXPECT_TRUE(IndexesMatch(cursor, records));
    EXPECT_EQ(records, 4);
  }
}

}  // namespace disk_table_test
}  // namespace roz::test
