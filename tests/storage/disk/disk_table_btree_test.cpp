// Disk tables with the B-tree record index: temporary indexes outside the
// file, a unique violation on the second index, a full disk, random BLOB
// runs, an encrypted journal, and real processes killed at random, holding
// locks, or dying mid-commit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/values/little_endian.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/storage/disk/blob_page.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_table_data.h"
#include "engine/storage/file/free_space_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/file/page_header.h"
#include "engine/storage/locks/table_lock_manager.h"
#include "engine/storage/temporary/temporary_page_manager.h"
#include "platform/os/write_hooks.h"
#include "tests/storage/dbfile_test_dir.h"
#include "tests/storage/test_engine/disk_test_cursor.h"
#include "tests/support/child_process.h"
#include "tests/support/power_cut.h"
#include "tests/support/engine_error_checks.h"
#include "tests/support/fake_lock_waiter.h"

namespace roz::test {
namespace disk_table_btree_test {

// One waiter serves every Db in the process. Settings hands out its address, so it has to outlive
// each database that keeps the pointer; being a function-local static, it does.
FakeLockWaiter& Waiter() {
  static FakeLockWaiter waiter;
  return waiter;
}

enum class Mode { SingleUser, MultiUser };

// A database, one connected session and the cursors opened on it, as one scoped unit. Each layer
// is built on the one before: the session on the data, each cursor on the session. The members are
// declared in that order, because construction follows it and destruction reverses it. The end of
// a Db's scope is therefore also the end of its connection, which the tests rely on when they
// reopen, copy or edit the file afterwards.
struct Db {
  Db(const std::string& path, bool create, Mode mode = Mode::SingleUser, const std::string& password = {})
      : data(Settings(path, password)) {
    if (create) data.CreateDatabase();
    session = std::make_unique<DiskTestSession>(data, mode == Mode::MultiUser);
    session->Connect();
  }
  // Cursors go first because they point at the session, then the session while the data it was
  // built on still exists. Swapping the two lines would leave cursors holding a dead session.
  ~Db() {
    cursors.clear();
    session.reset();
  }
  static TABSDiskDatabaseSettings Settings(const std::string& path, const std::string& password) {
    TABSDiskDatabaseSettings settings;
    settings.FileName = path;
    settings.MaxConnections = 8;
    settings.Waiter = &Waiter();
    settings.Password.Password = password;
    // The algorithm number follows from the password: 1 with one, 0 without. A test switches
    // between an encrypted and a plain database by the password argument alone.
    settings.Password.Algorithm = password.empty() ? 0 : 1;
    return settings;
  }
  // Each call makes another cursor, even for a table name used before. The vector owns them
  // through pointers, so a reference returned earlier stays valid when the vector grows, until the
  // Db ends.
  DiskTestCursor& Cursor(const std::string& table) {
    cursors.push_back(std::make_unique<DiskTestCursor>(*session, table));
    return *cursors.back();
  }
  TABSDiskPageManager& Pages() { return data.DiskPageManager(); }

  TABSDiskDatabaseData data;
  std::unique_ptr<DiskTestSession> session;
  std::vector<std::unique_ptr<DiskTestCursor>> cursors;
};

// The order here fixes the field numbers the tests use: 0 is ID, 1 is NAME and 2 is PIC.
const std::vector<TestField> kFields = {{"ID", atInteger, 0}, {"NAME", atString, 20}, {"PIC", atBlob, 0}};
// The unique index comes second, so that its refusal follows a written record and a first index entry.
const std::vector<TestIndexSpec> kIndexes = {{"BYID", {"ID"}, false, false}, {"BYNAME", {"NAME"}, true, false}};

// Repeatable content that a reader can recompute from the size and the seed alone. The term i * 7
// by itself repeats every 256 bytes; i / 253 shifts the pattern, so that neighbouring blocks
// differ and a misplaced one is noticed. For seed 2 and i = 253 the sum is 26 + 1771 + 1 = 1798,
// stored as 6.
std::vector<uint8_t> Bytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed * 13 + i * 7 + i / 253);
  return bytes;
}

// Fills the record buffer only; nothing is stored until the caller inserts. The id doubles as the
// BLOB's seed, so a later check needs just the id and the size. A size of 0 leaves field 2 as
// ClearRecord left it, and such a row is expected to read back as an empty value.
void Put(DiskTestCursor& cursor, int64_t id, const std::string& name, size_t blob_size) {
  cursor.ClearRecord();
  cursor.SetInt(0, id);
  cursor.SetText(1, name);
  if (blob_size > 0) cursor.SetBlob(2, Bytes(blob_size, static_cast<uint32_t>(id)));
}

// The ASSERT ends only this helper when it fails. The calling test is marked as failed but goes on
// with its next line.
void Insert(DiskTestCursor& cursor, int64_t id, const std::string& name, size_t blob_size = 0) {
  Put(cursor, id, name, blob_size);
  ASSERT_TRUE(cursor.Insert());
}

// Counts pages in use from page 1 up to the last one, leaving out service pages, so that growth of
// the file's own bookkeeping does not look like a leak. Tests take the number before and after
// some work and compare the two.
int64_t UsedPages(TABSDiskPageManager& pages) {
  int64_t used = 0;
  for (int32_t page_no = 1; page_no < pages.GetPageCount(); ++page_no) {
    if (!pages.FreeSpaceManager().IsServicePage(page_no) && pages.FreeSpaceManager().IsPageUsed(page_no)) ++used;
  }
  return used;
}

// Sorted, so that comparisons do not depend on where the rows lie in the table. Duplicates are
// kept: a row met twice breaks the checks that expect exactly 1, 2, 3 and so on.
std::vector<int64_t> Ids(DiskTestCursor& cursor) {
  std::vector<int64_t> ids;
  for (bool found = cursor.FirstRecord(); found; found = cursor.NextRecord()) ids.push_back(cursor.GetInt(0));
  std::sort(ids.begin(), ids.end());
  return ids;
}

class DiskTableBTreeTest : public TempDirTest {
 protected:
  // Lives as long as the test, so each Db opened in the test process falls inside it. The child
  // processes of these tests make one of their own before they open a database.
  ScopedBTreeRecordIndex index_;
};

TEST_F(DiskTableBTreeTest, RowsBlobsAndIndexesSurviveAReopenAndPassTheCheck) {
  {
    Db db(Path(), true);
    DiskTestCursor& cursor = db.Cursor("people");
    cursor.Create(kFields, kIndexes);
    cursor.Open();
    db.session->StartTransaction();
    // Mixes the BLOB sizes in one table: row 50 gets 9000 bytes, row 3 none, row 4 gets 40 and row
    // 5 gets 80. The conditional covers the whole product, so ids divisible by 50 never reach the
    // i % 3 part.
    for (int i = 0; i < 300; ++i) Insert(cursor, i, "name" + std::to_string(i), i % 50 == 0 ? 9000 : i % 3 * 40);
    db.session->Commit(TFlushOnCommit::No);
    cursor.Table->CheckTable(cursor);
  }
  Db db(Path(), false);
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Open();
  EXPECT_EQ(cursor.Table->RecordCount(), 300);
  cursor.Table->CheckTable(cursor);
  for (bool found = cursor.FirstRecord(); found; found = cursor.NextRecord()) {
    const int64_t id = cursor.GetInt(0);
    const size_t size = id % 50 == 0 ? 9000 : static_cast<size_t>(id % 3 * 40);
    // The size is worked out from the id again and the content is seeded with it, so a BLOB
    // attached to the wrong row fails even when its length happens to match.
    EXPECT_EQ(cursor.GetBlob(2), Bytes(size, static_cast<uint32_t>(id))) << id;
  }
}

// The table is created with no transaction or commit by the test. Were the index roots only
// pending changes of the creating session, the rollback at its end would take them away and the
// reopened table would point at pages that are gone. The insert then shows that the roots also
// accept entries.
TEST_F(DiskTableBTreeTest, IndexRootsOfANewTableSurviveTheCreatorsRollback) {
  {
    Db db(Path(), true);
    db.Cursor("people").Create(kFields, kIndexes);
    // The last session leaving rolls its own pending work back.
  }
  Db db(Path(), false);
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Open();
  cursor.Table->CheckTable(cursor);
  Insert(cursor, 1, "one");
  cursor.Table->CheckTable(cursor);
}

TEST_F(DiskTableBTreeTest, TemporaryIndexesLiveInTheTemporaryPageManager) {
  // The index build reads the table through a local cursor.
  TABSLocalEngineOptions options;
  options.Waiter = &Waiter();
  TABSLocalEngine engine(options);
  Db db(Path(), true);
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Create(kFields, {});
  cursor.Open();
  db.session->StartTransaction();
  // Ids run down from 400 to 1 and only 37 names occur, so insertion order is not key order, and
  // among equal names the second key field has to decide.
  for (int i = 0; i < 400; ++i) Insert(cursor, 400 - i, "n" + std::to_string(i % 37));
  db.session->Commit(TFlushOnCommit::No);
  const int32_t file_pages = db.Pages().GetPageCount();
  const int64_t used = UsedPages(db.Pages());
  TABSBaseIndexManager& indexes = *cursor.Table->IndexManager;
  const int32_t id = indexes.CreateTemporaryIndex(cursor, {"NAME", "ID"}, {"", ""}, {"", ""});
  TABSIndex& index = indexes.GetIndex(id);
  // The cast is the real check: it gives null unless this index keeps its pages in the temporary
  // manager. The two comparisons with the page counts taken before the build then confirm that the
  // database file neither grew nor had free pages taken.
  auto* temporary = dynamic_cast<TABSTemporaryPageManager*>(indexes.GetPageManager(index));
  ASSERT_NE(temporary, nullptr);
  EXPECT_GT(temporary->NextPageNo(), 0);
  EXPECT_EQ(db.Pages().GetPageCount(), file_pages);
  EXPECT_EQ(UsedPages(db.Pages()), used);
  auto& btree = dynamic_cast<TABSBTreeRecordIndex&>(index);
  btree.CheckIntegrity(db.session->SessionID);
  // Changes keep the temporary index in step, and a commit leaves the file alone but for the row.
  Insert(cursor, 1000, "zz");
  btree.CheckIntegrity(db.session->SessionID);
  // The caller owns the key path that CreateKeyPath returns. FindFirstEntry and NextEntry both
  // move this one object, so it has to live through the whole walk. The 401 entries expected after
  // it are the 400 first rows and the one inserted since.
  std::unique_ptr<TABSKeyPath> path(btree.CreateKeyPath());
  int64_t entries = 0;
  for (bool found = btree.FindFirstEntry(db.session->SessionID, *path); found;
       found = btree.NextEntry(db.session->SessionID, *path)) {
    ++entries;
  }
  EXPECT_EQ(entries, 401);
  cursor.Table->CheckTable(cursor);
}

// Runs random inserts, updates and deletes against a table and against a plain list of what it
// should hold, then empties the table and compares page counts. The seed is fixed, so a failing
// run can be repeated step by step.
TEST_F(DiskTableBTreeTest, ARandomBlobRunEndsWithThePagesItStartedWith) {
  Db db(Path(), true);
  DiskTestCursor& cursor = db.Cursor("blobs");
  cursor.Create(kFields, {{"BYID", {"ID"}, true, false}});
  cursor.Open();
  const int64_t used_at_start = UsedPages(db.Pages());
  std::mt19937 random(20240611);
  std::vector<std::pair<int64_t, size_t>> live;  // id, BLOB size
  const std::vector<size_t> sizes = {0, 1, 200, 1000, 3000, 4000, 4060, 4096, 8150, 8192, 20000, 50001};
  int64_t next_id = 1;
  for (int step = 0; step < 200; ++step) {
    // Of the ten values, 0 to 4 insert, 5 to 7 replace a BLOB and 8 or 9 delete, so the table
    // tends to grow. With no live row left, any value inserts, which also keeps the modulo by
    // live.size() below from dividing by zero.
    const uint32_t action = random() % 10;
    if (action < 5 || live.empty()) {
      const size_t size = sizes[random() % sizes.size()];
      Insert(cursor, next_id, "b" + std::to_string(next_id), size);
      live.emplace_back(next_id++, size);
    } else {
      const size_t pick = random() % live.size();
      // Leaves the cursor standing on the picked row. The comparison after it both checks the
      // value written in some earlier step and makes sure the right row is about to be changed.
      for (bool found = cursor.FirstRecord(); found; found = cursor.NextRecord()) {
        if (cursor.GetInt(0) == live[pick].first) break;
      }
      ASSERT_EQ(cursor.GetBlob(2), Bytes(live[pick].second, static_cast<uint32_t>(live[pick].first)));
      // The old record has to be kept before the buffer changes; the update and the delete below
      // both come after this call.
      cursor.KeepOldRecord();
      if (action < 8) {
        const size_t size = sizes[random() % sizes.size()];
        cursor.SetBlob(2, Bytes(size, static_cast<uint32_t>(live[pick].first)));
        // An update to size 0 ends as a null, matching an inserted row whose BLOB was never set.
        // Both compare equal to the empty Bytes(0, id).
        if (size == 0) cursor.SetNull(2);
        ASSERT_TRUE(cursor.Update());
        live[pick].second = size;
      } else {
        ASSERT_TRUE(cursor.Delete());
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(pick));
      }
    }
  }
  cursor.Table->CheckTable(cursor);
  for (bool found = cursor.FirstRecord(); found; found = cursor.NextRecord()) {
    const auto it = std::find_if(live.begin(), live.end(), [&](const auto& e) { return e.first == cursor.GetInt(0); });
    ASSERT_NE(it, live.end());
    EXPECT_EQ(cursor.GetBlob(2), Bytes(it->second, static_cast<uint32_t>(it->first)));
  }
  // Starts from the first record again after each delete, so the loop does not depend on where a
  // delete leaves the cursor. It ends when there is no first record.
  while (cursor.FirstRecord()) {
    cursor.KeepOldRecord();
    ASSERT_TRUE(cursor.Delete());
  }
  // The record and index pages of an empty table may stay; BLOB pages may not.
  EXPECT_LE(UsedPages(db.Pages()), used_at_start + 2);
  cursor.Table->CheckTable(cursor);
}

TEST_F(DiskTableBTreeTest, AFullDiskFailsThePageAllocationAndTheTableStaysWhole) {
  {
    Db db(Path(), true);
    DiskTestCursor& cursor = db.Cursor("people");
    cursor.Create(kFields, kIndexes);
    cursor.Open();
    Insert(cursor, 1, "one", 100);
  }
  // The limit equals the file's present size, so existing pages can still be rewritten while a
  // write past the end fails.
  const auto size = static_cast<rlim_t>(std::filesystem::file_size(Path()));
  // The child may not grow any file: the next page's reservation fails.
  test::ChildProcess child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit is set only after the table is open, so opening is not affected by it. Exceeding
    // it normally kills a process with SIGXFSZ; with the signal ignored, the write returns an
    // error that the engine has to handle. Exit code 4 means the limit could not be set, 5 that
    // none of the 198 inserts was refused, 6 that the rows were lost.
    ScopedBTreeRecordIndex index;
    Db db(Path(), false);
    DiskTestCursor& cursor = db.Cursor("people");
    cursor.Open();
    rlimit limit{size, size};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
    int refused = 0;
    // Stops at the first insert that raises an error. Each row carries 5000 bytes, so free space
    // inside the file is soon used up and a new page is needed.
    for (int i = 2; i < 200 && refused == 0; ++i) {
      Put(cursor, i, "n" + std::to_string(i), 5000);
      refused = NativeErrorOf([&] { cursor.Insert(); });
    }
    if (refused == 0) ::_exit(5);
    // The failed operation left the session's pages as they were.
    cursor.Table->CheckTable(cursor);
    ::_exit(cursor.Table->RecordCount() >= 1 ? 0 : 6);
  });
  // The child leaves through _exit, which runs no destructors, so its Db is never closed in order.
  // What is opened next is the file as that abrupt end left it.
  EXPECT_EQ(child.ExitCode(), 0) << child.Describe();
  Db db(Path(), false);
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Open();
  cursor.Table->CheckTable(cursor);
  EXPECT_GE(cursor.Table->RecordCount(), 1);
  const std::vector<int64_t> ids = Ids(cursor);
  EXPECT_EQ(static_cast<int64_t>(ids.size()), cursor.Table->RecordCount());
  // The ids must be 1 to n without a gap: each insert before the refused one is complete, and the
  // refused one left no row.
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], static_cast<int64_t>(i + 1));
}

TEST_F(DiskTableBTreeTest, AProcessKilledAtRandomDuringAutoCommitsLeavesRowsOneToK) {
  {
    Db db(Path(), true);
    db.Cursor("numbers").Create(kFields, kIndexes);
  }
  test::ChildPipe rows;
  ASSERT_TRUE(rows.Valid());
  test::ChildProcess child([&] {
    // Each side closes the pipe end it does not use. If the parent kept its write end, its Receive
    // would wait for ever after the child's death instead of seeing the end of the pipe.
    rows.CloseRead();
    ScopedBTreeRecordIndex index;
    Db db(Path(), false);
    DiskTestCursor& cursor = db.Cursor("numbers");
    cursor.Open();
    for (int i = 1; i < 100000; ++i) {
      Insert(cursor, i, "row" + std::to_string(i), i % 7 == 0 ? 5000 : 0);
      // Sent only after the insert has returned, so a number that reaches the parent stands for a
      // row already committed.
      rows.Send(i);
    }
  });
  rows.CloseWrite();
  // Kill after a random number of committed rows, mid-way into the next.
  std::mt19937 random(static_cast<uint32_t>(::getpid()));
  // Between 5 and 44 rows. The process id seeds the choice, so different runs stop the child at
  // different places.
  const int target = 5 + static_cast<int>(random() % 40);
  int done = 0;
  // Receive stores the latest row number in done, and the loop ends at the target or when the pipe
  // ends. A child that died too early is caught by the row count check below.
  while (done < target && rows.Receive(done)) {
  }
  child.Kill();
  child.Wait();
  Db db(Path(), false);
  DiskTestCursor& cursor = db.Cursor("numbers");
  cursor.Open();
  cursor.Table->CheckTable(cursor);
  const std::vector<int64_t> ids = Ids(cursor);
  // The child keeps inserting until the kill arrives, so there may be more rows than the target,
  // but not fewer. The ids must then be gapless, which rules out a half-finished row.
  ASSERT_GE(static_cast<int>(ids.size()), target);
  for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], static_cast<int64_t>(i + 1));
  EXPECT_EQ(cursor.Table->RecordCount(), static_cast<int64_t>(ids.size()));
}

// Runs one transaction in a child killed after write k; the write count
// of the child, or -1 when it was killed.
template <typename Work>
int64_t KilledAfterWrite(int64_t k, Work work) {
  // The result is -2 without a pipe. With k = 0 no crash is set, so the child finishes and reports
  // how many writes the work makes; callers use that first run to learn the range of k to try.
  test::ChildPipe counts;
  if (!counts.Valid()) return -2;
  test::ChildProcess child([&] {
    counts.CloseRead();
    ScopedBTreeRecordIndex index;
    // Counting starts just before the work, so the writes of opening the database are included and
    // k means the same in each run.
    platform::write_hooks::ResetWriteCount();
    platform::write_hooks::SetCrashAfterWrites(k);
    work();
    counts.Send(platform::write_hooks::WriteCount());
  });
  counts.CloseWrite();
  int64_t count = -1;
  // Nothing received means the child ended before its Send, which is how a kill shows here.
  // Waiting for the child before returning lets the caller open the files with that process gone.
  if (!counts.Receive(count)) count = -1;
  child.Wait();
  return count;
}

// The header's state byte is 1 between the journal and the commit point.
bool JournalIsHot(const std::string& path) {
  std::error_code ignored;
  // On an error file_size returns the largest value and not 0, so a missing journal passes the
  // first test and is caught by the error code.
  if (std::filesystem::file_size(path + "-journal", ignored) == 0 || ignored) return false;
  std::ifstream in(path, std::ios::binary);
  // The byte is read from the database file, not from the journal. A file too short to have it
  // makes get fail, and the answer is false.
  in.seekg(42);
  char state = 0;
  return in.get(state) && state == 1;
}

// Leaves `path` with a hot journal of a transaction that inserted "secret" rows.
void MakeHotJournal(const std::string& path, const std::string& base, const std::string& password, Mode mode) {
  auto transaction = [&] {
    Db db(path, false, mode, password);
    DiskTestCursor& cursor = db.Cursor("people");
    cursor.Open();
    db.session->StartTransaction();
    // Overwrites committed pages, so their pre-images go to the journal.
    while (cursor.FirstRecord()) {
      cursor.KeepOldRecord();
      ASSERT_TRUE(cursor.Delete());
    }
    for (int i = 100; i < 140; ++i) Insert(cursor, i, "later" + std::to_string(i), 3000);
    db.session->Commit(TFlushOnCommit::No);
  };
  // The journal goes together with the database file. One left by the previous killed run would
  // otherwise lie beside a fresh copy it does not belong to.
  auto reset = [&] {
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-journal");
    std::filesystem::copy_file(base, path);
  };
  reset();
  const int64_t writes = KilledAfterWrite(0, transaction);
  ASSERT_GT(writes, 3);
  // Walks back from the last write, since the journal is complete only late in the commit. The
  // first k that leaves a hot journal ends the search, and the two files stay as the killed child
  // left them for the caller to use.
  for (int64_t k = writes; k > 0; --k) {
    reset();
    ASSERT_EQ(KilledAfterWrite(k, transaction), -1);
    if (JournalIsHot(path)) return;
  }
  FAIL() << "no write left a hot journal";
}

// Thirty committed rows without BLOBs, with a recognisable text in the NAME field. The recovery
// tests look for these 30 again.
void MakeSecretBase(const std::string& base, const std::string& password) {
  Db db(base, true, Mode::SingleUser, password);
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Create(kFields, kIndexes);
  cursor.Open();
  db.session->StartTransaction();
  for (int i = 1; i <= 30; ++i) Insert(cursor, i, "SECRETNAME" + std::to_string(i), 0);
  db.session->Commit(TFlushOnCommit::No);
}

TEST_F(DiskTableBTreeTest, AnEncryptedDatabasesJournalHoldsNoPlaintext) {
  const std::string path = Path();
  MakeSecretBase(Path("base.abs"), "pw");
  MakeHotJournal(path, Path("base.abs"), "pw", Mode::SingleUser);
  const std::vector<uint8_t> journal = ReadBytes(path + "-journal");
  const std::string text(journal.begin(), journal.end());
  EXPECT_EQ(text.find("SECRETNAME"), std::string::npos);
  // The same run without a password shows the names: the check can see them.
  MakeSecretBase(Path("plain_base.abs"), "");
  MakeHotJournal(Path("plain.abs"), Path("plain_base.abs"), "", Mode::SingleUser);
  const std::vector<uint8_t> plain = ReadBytes(Path("plain.abs") + "-journal");
  EXPECT_NE(std::string(plain.begin(), plain.end()).find("SECRETNAME"), std::string::npos);
  // Recovery needs no password to roll back, and the rows come back whole.
  Db db(path, false, Mode::SingleUser, "pw");
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Open();
  cursor.Table->CheckTable(cursor);
  // Thirty rows again means that all the deletes were undone and none of the 40 later rows stayed.
  EXPECT_EQ(cursor.Table->RecordCount(), 30);
}

TEST_F(DiskTableBTreeTest, AMultiUserProcessRecoversAtItsNextTableLockAfterItsPartnerDied) {
  const std::string path = Path();
  MakeSecretBase(Path("base.abs"), "");
  // The dead partner's files are made under another name, so that this process can first open and
  // read an undamaged copy.
  MakeHotJournal(Path("hot.abs"), Path("base.abs"), "", Mode::MultiUser);
  const std::vector<uint8_t> hot = ReadBytes(Path("hot.abs"));
  const std::vector<uint8_t> hot_journal = ReadBytes(Path("hot.abs") + "-journal");
  std::filesystem::copy_file(Path("base.abs"), path);
  Db db(path, false, Mode::MultiUser);
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Open();
  EXPECT_EQ(cursor.Table->GetTableRecordCount(cursor), 30);
  // The partner dies mid-commit: its file and journal are what this process finds next.
  WriteBytes(path, hot);
  WriteBytes(path + "-journal", hot_journal);
  EXPECT_EQ(cursor.Table->GetTableRecordCount(cursor), 30);
  // The count alone could come from memory. The emptied journal shows that the rollback really
  // took place during the call above it.
  EXPECT_EQ(std::filesystem::file_size(path + "-journal"), 0U);
  cursor.Table->CheckTable(cursor);
  EXPECT_EQ(Ids(cursor).size(), 30U);
}

// The table list, and every listed table checked and counted.
std::vector<std::string> CatalogueOf(const std::string& path) {
  // Opening the database comes first, so a journal left by a killed process is dealt with before
  // the tables are listed. Entries look like "people:30", and sorting makes two catalogues
  // comparable as whole vectors.
  Db db(path, false);
  std::vector<std::string> names;
  db.data.GetTablesList(names);
  std::sort(names.begin(), names.end());
  std::vector<std::string> catalogue;
  for (const std::string& name : names) {
    DiskTestCursor& cursor = db.Cursor(name);
    cursor.Open();
    cursor.Table->CheckTable(cursor);
    catalogue.push_back(name + ":" + std::to_string(cursor.Table->RecordCount()));
  }
  return catalogue;
}

struct CatalogueCase {
  const char* Name;
  // Receives a cursor on "people" that is not open yet, so each case decides for itself whether to
  // open it.
  void (*Change)(DiskTestCursor& people, Db& db);
};

class CatalogueCrashTest : public DiskTableBTreeTest, public ::testing::WithParamInterface<CatalogueCase> {};

TEST_P(CatalogueCrashTest, AProcessKilledAtSampledWritesLeavesTheOldOrTheNewCatalogue) {
  const std::string base = Path("base.abs");
  MakeSecretBase(base, "");
  const std::string path = Path();
  auto change = [&] {
    Db db(path, false);
    GetParam().Change(db.Cursor("people"), db);
  };
  auto reset = [&] {
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-journal");
    std::filesystem::copy_file(base, path);
  };
  const std::vector<std::string> before = CatalogueOf(base);
  reset();
  const int64_t writes = KilledAfterWrite(0, change);
  ASSERT_GT(writes, 3);
  // The uninterrupted run just made left its result in `path`, so the new state is read from there
  // instead of being written down by hand.
  const std::vector<std::string> after = CatalogueOf(path);
  ASSERT_NE(before, after);
  // Every write near the commit point, and a spread of the others.
  int olds = 0;
  int news = 0;
  // With 60 writes this tries 1, 2, 3 and 4, then each fifth up to 54, and then each one to 60.
  // The step is at least 1, so a short transaction cannot stall the loop.
  for (int64_t k = 1; k <= writes; k += (k < 4 || writes - k < 8) ? 1 : std::max<int64_t>(1, writes / 12)) {
    reset();
    KilledAfterWrite(k, change);
    const std::vector<std::string> found = CatalogueOf(path);
    EXPECT_TRUE(found == before || found == after) << "killed after write " << k;
    (found == before ? olds : news) += 1;
  }
  // Both outcomes have to occur. If only one did, the sampled writes would not have reached across
  // the commit point and the test would prove little.
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, CatalogueCrashTest,
    ::testing::Values(CatalogueCase{"CreateTable",
                                    [](DiskTestCursor&, Db& db) {
                                      db.Cursor("fresh").Create(kFields, kIndexes);
                                    }},
                      CatalogueCase{"RenameTable",
                                    [](DiskTestCursor& people, Db&) {
                                      people.Open();
                                      // The table object is fetched while the cursor is open, and
                                      // the rename is called on it once the cursor is closed.
                                      TABSDiskTableData& table = *people.Table;
                                      people.Close();
                                      table.RenameTable("folk", &people);
                                    }}),
    [](const ::testing::TestParamInfo<CatalogueCase>& info) { return std::string(info.param.Name); });

// Every row with its BLOB, in key order, after the table check.
std::vector<std::string> RowsOf(const std::string& path) {
  Db db(path, false);
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Open();
  cursor.Table->CheckTable(cursor);
  std::vector<std::string> rows;
  for (bool found = cursor.FirstRecord(); found; found = cursor.NextRecord()) {
    const std::vector<uint8_t> blob = cursor.GetBlob(2);
    // One row becomes id, name, BLOB size and a hash of the BLOB, which keeps failure messages
    // short. std::hash need only agree within one run of a program, so these strings are for
    // comparison inside the process and not for storing.
    rows.push_back(std::to_string(cursor.GetInt(0)) + "|" + cursor.GetText(1) + "|" + std::to_string(blob.size()) +
                   ":" + std::to_string(std::hash<std::string>{}(std::string(blob.begin(), blob.end()))));
  }
  // This is text order, in which "10|" comes before "2|". It only has to be the same for both
  // sides of a comparison.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Recorded write events name their file by this number, which is how writes to the database and to
// the journal are told apart. The result is 0 when the file cannot be examined.
uint64_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_ino) : 0;
}

TEST_F(DiskTableBTreeTest, SampledImagesAPowerCutCouldLeaveOpenInTheOldOrTheNewState) {
  namespace hooks = platform::write_hooks;
  const std::string base = Path("base.abs");
  MakeSecretBase(base, "");
  {
    Db db(base, false);
    DiskTestCursor& cursor = db.Cursor("people");
    cursor.Open();
    Insert(cursor, 50, "large", 9000);
  }
  const std::vector<uint8_t> old_image = ReadBytes(base);
  const std::vector<std::string> before = RowsOf(base);
  // The transaction, recorded from the open on: it overwrites committed
  // record, index and BLOB pages, adds small and large BLOBs and frees pages.
  const std::string path = Path();
  std::filesystem::copy_file(base, path);
  std::vector<hooks::Event> log;
  uint64_t db_file = 0;
  uint64_t journal_file = 0;
  {
    hooks::SetRecorder(&log);
    Db db(path, false);
    DiskTestCursor& cursor = db.Cursor("people");
    cursor.Open();
    db.session->StartTransaction();
    // Deletes the rows whose id is divisible by 3 and row 50, 11 of 31, and steps over the rest.
    for (bool found = cursor.FirstRecord(); found;) {
      const int64_t id = cursor.GetInt(0);
      if (id % 3 != 0 && id != 50) {
        found = cursor.NextRecord();
        continue;
      }
      cursor.KeepOldRecord();
      ASSERT_TRUE(cursor.Delete());
      // After a delete the cursor may already stand on the following row, so that row is read in
      // place. Calling NextRecord here could pass over it.
      found = !cursor.Bof && !cursor.Eof && cursor.Move(grmCurrent) == grOK;
    }
    for (int i = 200; i < 230; ++i) Insert(cursor, i, "power" + std::to_string(i), i % 10 == 0 ? 6000 : 100);
    db.session->Commit(TFlushOnCommit::No);
    // Recording stops while the database is still open, so the log ends with the commit and leaves
    // out the writes of closing. The file numbers are also taken inside this block, while both
    // files are there to be examined.
    hooks::SetRecorder(nullptr);
    db_file = InodeOf(path);
    journal_file = InodeOf(path + "-journal");
  }
  const std::vector<std::string> after = RowsOf(path);
  ASSERT_NE(before, after);
  ASSERT_GT(log.size(), 5U);
  // The images are rebuilt from these two files only. A write to any third file would be missing
  // from them and make the result meaningless.
  for (const hooks::Event& event : log) ASSERT_TRUE(event.file == db_file || event.file == journal_file);

  // The power goes after each event: see tests/support/power_cut.h.
  int olds = 0;
  int news = 0;
  test::ForSampledPowerCuts(log, old_image, db_file, journal_file, 20240611,
                            [&](size_t cut, uint64_t mask, const test::PowerCutImage& image) {
                              WriteBytes(path, image.database);
                              WriteBytes(path + "-journal", image.journal);
                              const std::vector<std::string> found = RowsOf(path);
                              ASSERT_TRUE(found == before || found == after)
                                  << "power cut after event " << cut << ", mask " << mask;
                              (found == before ? olds : news) += 1;
                            });
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0);
}

// A BLOB's stored bytes damaged in the file, as a broken disk or a foreign
// file could leave them; offsets are in the page data of the BLOB's first
// page, except where the damage goes to the large value's page list.
struct BlobDamageCase {
  const char* Name;
  size_t BlobSize;  // small below a page, large above
  // The member has the same name as its type. BlobDamageCase::Where::PageList still finds the
  // type, because a name in front of :: is looked up as a scope.
  enum class Where { FirstPage, PageList } Where;
  int32_t Offset;
  int32_t Width;
  uint64_t Value;
  int32_t Code;  // raised by the read, the table check and the delete
};

class BlobDamageTest : public DiskTableBTreeTest, public ::testing::WithParamInterface<BlobDamageCase> {};

// Where a field's BLOB address sits in a record buffer.
BlobAddress BlobAddressOf(DiskTestCursor& cursor, int32_t field_no) {
  // Reads from the cursor's current buffer, so the cursor has to stand on the wanted row first.
  return BlobAddress::Read(cursor.CurrentRecordBuffer + cursor.TableFieldDefs.GetItem(field_no).BufferOffset);
}

DiskTestCursor& MoveTo(DiskTestCursor& cursor, int64_t id) {
  // Returns the same cursor so that calls can be chained. A missing row is reported as a failure
  // without stopping the test, and the cursor then stands past the last row.
  for (bool found = cursor.FirstRecord(); found; found = cursor.NextRecord()) {
    if (cursor.GetInt(0) == id) return cursor;
  }
  ADD_FAILURE() << "no row " << id;
  return cursor;
}

// Large values next to a damaged small one; a small and a large one next
// to a damaged large one.
size_t NeighbourSize(const BlobDamageCase& damage, int64_t id) {
  // For a damaged value of 300 bytes both neighbours get 12000. For one of 9000 bytes, row 1 gets
  // 300 and row 3 gets 12000.
  return damage.BlobSize > 4000 && id == 1 ? 300 : 12000;
}

TEST_P(BlobDamageTest, ADamagedBlobRaisesAndLeavesTheOtherValuesAlone) {
  const BlobDamageCase& damage = GetParam();
  int64_t file_offset = 0;
  {
    Db db(Path(), true);
    DiskTestCursor& cursor = db.Cursor("people");
    cursor.Create(kFields, kIndexes);
    cursor.Open();
    // The neighbours' values lie on pages of their own: a small one shares
    // no page with a damaged small value.
    Insert(cursor, 1, "before", NeighbourSize(damage, 1));
    Insert(cursor, 2, "damaged", damage.BlobSize);
    Insert(cursor, 3, "after", NeighbourSize(damage, 3));
    const BlobAddress address = BlobAddressOf(MoveTo(cursor, 2), 2);
    ASSERT_EQ(address.IsLarge(), damage.BlobSize > 4000);
    const int64_t first_page = db.Pages().PageOffset(static_cast<int32_t>(address.PageNo)) + kDiskPageHeaderSize;
    file_offset = first_page + damage.Offset;
    if (damage.Where == BlobDamageCase::Where::PageList) {
      const std::vector<uint8_t> file = ReadBytes(Path());
      // The first page of a large value says where its page list lies: a four-byte page number
      // followed by a two-byte offset. For list damage the target is found by following that
      // reference in the file's bytes, before anything is overwritten.
      const auto list_page = LoadLE<uint32_t>(file.data() + first_page + TABSLargeBlobList::kOffset);
      const auto list_offset = LoadLE<uint16_t>(file.data() + first_page + TABSLargeBlobList::kOffset + 4);
      file_offset = db.Pages().PageOffset(static_cast<int32_t>(list_page)) + kDiskPageHeaderSize + list_offset +
                    damage.Offset;
    }
  }
  // The Db above has ended by now, so no open session still holds the old page, and the next one
  // has to read the damaged bytes from the file.
  std::vector<uint8_t> file = ReadBytes(Path());
  for (int32_t i = 0; i < damage.Width; ++i) {
    // Writes the lowest byte first. The value 5000 is 0x1388, so a width of 8 puts down 0x88, 0x13
    // and six zero bytes.
    file[static_cast<size_t>(file_offset + i)] = static_cast<uint8_t>(damage.Value >> (8 * i));
  }
  WriteBytes(Path(), file);

  Db db(Path(), false);
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Open();
  // Taken after the damage and before the failing calls, so that a delete which frees some pages
  // before it notices the damage shows up as a difference.
  const int64_t used = UsedPages(db.Pages());
  EXPECT_EQ(NativeErrorOf([&] { MoveTo(cursor, 2).GetBlob(2); }), damage.Code) << "read";
  EXPECT_EQ(NativeErrorOf([&] { cursor.Table->CheckTable(cursor); }), damage.Code) << "check";
  EXPECT_EQ(NativeErrorOf([&] {
              MoveTo(cursor, 2).KeepOldRecord();
              cursor.Delete();
            }),
            damage.Code)
      << "delete";
  // The failed delete freed nothing, and the neighbours read whole.
  EXPECT_EQ(UsedPages(db.Pages()), used);
  EXPECT_EQ(cursor.Table->RecordCount(), 3);
  for (const int64_t id : {1, 3}) {
    EXPECT_EQ(MoveTo(cursor, id).GetBlob(2), Bytes(NeighbourSize(damage, id), static_cast<uint32_t>(id)));
  }
}

constexpr auto kFirstPage = BlobDamageCase::Where::FirstPage;
constexpr auto kPageList = BlobDamageCase::Where::PageList;

// The values aim at different limits. For instance ~uint64_t{0} - 7 is 2^64 - 8, to which adding 8
// or more wraps round to a small number, so a bounds check made on such a sum alone would let it
// through.
INSTANTIATE_TEST_SUITE_P(
    Blobs, BlobDamageTest,
    ::testing::Values(
        // Small entries: the first entry's stored size (at 2 + 6), the page's entry count.
        BlobDamageCase{"SmallEntryRunsPastThePage", 300, kFirstPage, 2 + 6, 8, 5000, kDamagedBlobPageCode},
        BlobDamageCase{"SmallEntrySizeIsHuge", 300, kFirstPage, 2 + 6, 8, ~uint64_t{0} - 7, kDamagedBlobPageCode},
        BlobDamageCase{"SmallEntryCountBeyondThePage", 300, kFirstPage, 0, 2, 200, kDamagedBlobPageCode},
        // Large values: stored size (6), list page (22), list offset (26), list count (28), and the list itself.
        BlobDamageCase{"LargeSizeBeyondItsList", 9000, kFirstPage, 6, 8, 90000, kDamagedLargeBlobCode},
        BlobDamageCase{"LargeListPageBeyondTheFile", 9000, kFirstPage, 22, 4, 0x7FFFFFF0, kDamagedLargeBlobCode},
        BlobDamageCase{"LargeListOffsetOutsideThePage", 9000, kFirstPage, 26, 2, 0xFFF0, kDamagedLargeBlobCode},
        BlobDamageCase{"LargeListCountTooLarge", 9000, kFirstPage, 28, 4, 0x40000000, kDamagedLargeBlobCode},
        BlobDamageCase{"LargeListCountTooSmall", 9000, kFirstPage, 28, 4, 1, kDamagedLargeBlobCode},
        BlobDamageCase{"LargeListNamesAPageBeyondTheFile", 9000, kPageList, 4, 4, 0x7FFFFFF0, kDamagedLargeBlobCode},
        BlobDamageCase{"LargeListNamesAServicePage", 9000, kPageList, 4, 4, 0, kDamagedLargeBlobCode}),
    [](const ::testing::TestParamInfo<BlobDamageCase>& info) { return std::string(info.param.Name); });

TEST_F(DiskTableBTreeTest, AProcessKilledWhileItRecoversLeavesTheRecoveryToTheNext) {
  MakeSecretBase(Path("base.abs"), "");
  MakeHotJournal(Path("hot.abs"), Path("base.abs"), "", Mode::SingleUser);
  const std::vector<uint8_t> hot = ReadBytes(Path("hot.abs"));
  const std::vector<uint8_t> hot_journal = ReadBytes(Path("hot.abs") + "-journal");
  const std::string path = Path();
  // Opening is all that is needed to start the recovery; the Db is closed again at once.
  auto recover = [&] {
    Db db(path, false);
  };
  auto reset = [&] {
    WriteBytes(path, hot);
    WriteBytes(path + "-journal", hot_journal);
  };
  reset();
  const int64_t writes = KilledAfterWrite(0, recover);
  ASSERT_GT(writes, 1);
  // Tries each write of the recovery, not a sample. An interrupted rollback must leave the journal
  // usable, so that the next open can run it again from the start and still arrive at the same 30
  // rows.
  for (int64_t k = 1; k <= writes; ++k) {
    reset();
    KilledAfterWrite(k, recover);
    Db db(path, false);
    DiskTestCursor& cursor = db.Cursor("people");
    cursor.Open();
    cursor.Table->CheckTable(cursor);
    EXPECT_EQ(Ids(cursor).size(), 30U) << "killed after write " << k;
  }
}

// A partner process that holds a table lock until told to go.
class Partner {
 public:
  template <typename Hold>
  Partner(const std::string& path, Hold hold)
      : child_([&](const test::HoldingChild::Held& held) {
          ScopedBTreeRecordIndex index;
          Db db(path, false, Mode::MultiUser);
          DiskTestCursor& cursor = db.Cursor("people");
          hold(cursor);
          // Reports only after `hold` has returned, so a parent that has seen the 'r' knows the
          // lock is taken. The Db and its cursor are locals of this function and keep the lock
          // until it ends.
          held('r');
        }) {
    // Stays false when the child did not start or ended before reporting, for example because
    // `hold` failed.
    ready = child_.Started() && child_.Status() == 'r';
  }
  // Lets the child go even when an ASSERT leaves the test early. After an explicit Release this is
  // a second call.
  ~Partner() { Release(); }
  // Lets the partner end; its exit code (-1 when it did not exit).
  int Release() {
    child_.Release();
    return child_.ExitCode();
  }
  bool ready = false;

 private:
  test::HoldingChild child_;
};

class DiskTableProcessTest : public DiskTableBTreeTest {
 protected:
  // The single-user Db ends with this function, so the file is free when a test and its partner
  // open it in multi-user mode. The tests count on exactly these two rows.
  void SetUp() override {
    DiskTableBTreeTest::SetUp();
    Db db(Path(), true);
    DiskTestCursor& cursor = db.Cursor("people");
    cursor.Create(kFields, kIndexes);
    cursor.Open();
    Insert(cursor, 1, "one");
    Insert(cursor, 2, "two");
  }
};

TEST_F(DiskTableProcessTest, AReadIsRefusedBehindAnotherProcessesWriteLock) {
  Partner partner(Path(), [](DiskTestCursor& cursor) {
    cursor.Open();
    cursor.Table->LockTable(cursor.Session->SessionID, {.LockKind = lkWrite, .Tries = 1, .DelayMs = 0, .Flag = true});
  });
  ASSERT_TRUE(partner.ready);
  Db db(Path(), false, Mode::MultiUser);
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Open();
  // Set by hand so that the physical read starts from the beginning. The same refusal shows in two
  // ways: the record read returns grError, while the record count raises an error.
  cursor.Bof = true;
  EXPECT_EQ(cursor.Table->GetRecordPhysical(cursor, grmNext), grError);
  EXPECT_EQ(NativeErrorOf([&] { cursor.Table->GetTableRecordCount(cursor); }), 20218);
  // Release gives the partner's exit code, so its lock is gone before the reads below are tried.
  EXPECT_EQ(partner.Release(), 0);
  EXPECT_TRUE(cursor.FirstRecord());
  EXPECT_EQ(cursor.Table->GetTableRecordCount(cursor), 2);
}

TEST_F(DiskTableProcessTest, AnExclusiveOpenIsRefusedWhileAnotherProcessHasTheTable) {
  {
    Partner partner(Path(), [](DiskTestCursor& cursor) { cursor.Open(); });
    ASSERT_TRUE(partner.ready);
    Db db(Path(), false, Mode::MultiUser);
    DiskTestCursor& cursor = db.Cursor("people");
    cursor.Exclusive = true;
    EXPECT_EQ(NativeErrorOf([&] { cursor.Open(); }), 20208);
    // The refusal left the table list free: another table can be made.
    db.Cursor("other").Create(kFields, {});
    EXPECT_EQ(partner.Release(), 0);
    // The cursor that was refused is used again, so a failed open must leave it in a state from
    // which it can be opened.
    cursor.Open();
  }
  // And the other way: an exclusive holder keeps a plain open out.
  Partner partner(Path(), [](DiskTestCursor& cursor) {
    cursor.Exclusive = true;
    cursor.Open();
  });
  ASSERT_TRUE(partner.ready);
  Db db(Path(), false, Mode::MultiUser);
  DiskTestCursor& cursor = db.Cursor("people");
  EXPECT_EQ(NativeErrorOf([&] { cursor.Open(); }), 20209);
}

TEST_F(DiskTableProcessTest, ACommitTakesWriteLocksOnTheTablesItChangedAndReleasesThem) {
  Db db(Path(), false, Mode::MultiUser);
  DiskTestCursor& cursor = db.Cursor("people");
  cursor.Open();
  db.session->StartTransaction();
  // As the cursor layer does before a change in a transaction.
  ASSERT_TRUE(cursor.Table->LockTable(db.session->SessionID,
                                      {.LockKind = lkTransactionWrite, .Tries = 1, .DelayMs = 0, .Flag = true}));
  Insert(cursor, 3, "three");
  {
    // A partner reading the table keeps the commit's write lock out.
    Partner partner(Path(), [](DiskTestCursor& other) {
      other.Open();
      other.Table->LockTable(other.Session->SessionID, {.LockKind = lkRead, .Tries = 1, .DelayMs = 0, .Flag = true});
    });
    ASSERT_TRUE(partner.ready);
    // The refused commit must keep the transaction and its inserted row. The partner ends with
    // this block, and the second commit then has to succeed with the same changes.
    EXPECT_EQ(NativeErrorOf([&] { db.session->Commit(TFlushOnCommit::No); }), 20233);
  }
  db.session->Commit(TFlushOnCommit::No);
  // Released: another process reads the committed row.
  Partner reader(Path(), [](DiskTestCursor& other) {
    other.Open();
    // Leaving here means no 'r' is sent, so a wrong count shows in the parent as a partner that is
    // not ready.
    if (other.Table->GetTableRecordCount(other) != 3) ::_exit(7);
  });
  EXPECT_TRUE(reader.ready);
  EXPECT_EQ(reader.Release(), 0);
}

}  // namespace disk_table_btree_test
}  // namespace roz::test
