// Internal files, the system directory and the table list.
#include "engine/storage/file/internal_direct_file.h"
#include "engine/storage/file/internal_transacted_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

#include "engine/core/errors/exception.h"
#include "engine/storage/file/free_space_manager.h"
#include "engine/storage/file/page_header.h"
#include "tests/storage/dbfile_fixture.h"
#include "tests/storage/dbfile_test_dir.h"
#include "tests/storage/test_engine/session_pages_snapshot.h"
#include "tests/support/engine_error_checks.h"

namespace roz::test {
namespace internal_file_test {

// Each test gets a fresh database of 512-byte pages and drives the files stored inside it through
// the page manager's system session. Transacted files are written, committed or rolled back and
// read again, direct files are addressed by byte position, and the table list and system directory
// are checked on top of them. Several tests close the fixture's database and open the same path
// with a second one, to see what really reached the disk. Changes must be committed before such a
// close to be found again.
class InternalFileTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    db_.Create(Path(), {}, 512, 8, 40);
  }
  void TearDown() override {
    // A test that reopens the path has already closed this database, so closing depends on whether
    // it is still open.
    if (db_.manager.IsOpen()) db_.Close();
    TempDirTest::TearDown();
  }
  TestDatabase db_;
};

// The file's data starts with a 10-byte header, so 1200 bytes need 1210 and take three pages of
// 472, while 100 bytes need 110 and take one. The cut must hand two pages back to the free-space
// map, and counting used pages before and after shows it.
TEST_F(InternalFileTest, TransactedFileGrowsAndShrinksFreeingCutPages) {
  TABSInternalDBTransactedAccessFile file(db_.manager, ptTableMetaData);
  file.Create(kSystemSession);
  std::vector<uint8_t> big(1200);
  std::iota(big.begin(), big.end(), 0);
  file.WriteFile(kSystemSession, big.data(), 1200, 0, 0);  // three 472-byte pages
  db_.manager.Commit(kSystemSession);
  TABSDatabaseFreeSpaceManager& fsm = db_.manager.FreeSpaceManager();
  int32_t used_before = 0;
  for (int32_t p = 0; p < fsm.PageCount(); ++p) used_before += fsm.IsPageUsed(p);
  file.WriteFile(kSystemSession, big.data(), 100, 0, 0);
  db_.manager.Commit(kSystemSession);
  int32_t used_after = 0;
  for (int32_t p = 0; p < fsm.PageCount(); ++p) used_after += fsm.IsPageUsed(p);
  EXPECT_EQ(used_before - used_after, 2);
  EXPECT_EQ(file.ReadAll(kSystemSession, true), std::vector<uint8_t>(big.begin(), big.begin() + 100));
  db_.Close();
  TestDatabase reopened;
  reopened.Open(Path());
  TABSInternalDBTransactedAccessFile again(reopened.manager, ptTableMetaData);
  // The start page number is all that is needed to find the file again, and it stays valid when
  // the file shrinks.
  again.Open(file.StartPageNo);
  EXPECT_EQ(again.ReadAll(kSystemSession, true).size(), 100u);
  reopened.Close();
}

TEST_F(InternalFileTest, CompressedFileRoundTrips) {
  TABSInternalDBTransactedAccessFile file(db_.manager, ptTableMetaData);
  file.Create(kSystemSession);
  std::string text(5000, 'x');
  file.WriteFile(kSystemSession, text.data(), static_cast<uint32_t>(text.size()), 1, 1);
  TABSInternalFileSize size = file.GetSize(kSystemSession, true);
  EXPECT_LT(size.StoredSize, 200u);
  EXPECT_EQ(size.DataSize, 5000u);
  db_.manager.Commit(kSystemSession);
  std::vector<uint8_t> back = file.ReadAll(kSystemSession, true);
  EXPECT_EQ(std::string(back.begin(), back.end()), text);
  // Asking for one byte more than the 5000 the file holds is an error, not a short read.
  EXPECT_EQ(NativeErrorOf([&] {
              std::vector<uint8_t> b(5001);
              file.ReadFile(kSystemSession, b.data(), 5001);
            }),
            30387);
}

// Whether the session holds changes not yet committed.
bool HasChanges(TABSDiskPageManager& manager) {
  // A session without pages of its own has no entry here, and that counts as no changes.
  const TABSSessionPages* pages = manager.FindSessionPages(kSystemSession);
  return pages != nullptr && pages->HasChanges();
}

// The bytes step by 13 modulo 256, so they repeat only after 256 bytes. Pages of 472 bytes
// therefore do not look alike, and a swapped or shifted page shows up in a comparison. With one
// seed, a shorter pattern is a prefix of a longer one.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
  return bytes;
}

// 472 data bytes a page: 462 after the data header fit the first page.
TEST_F(InternalFileTest, AFileWithinItsFirstPageIsRewrittenInPlaceAndEqualBytesLeaveItClean) {
  TABSInternalDBTransactedAccessFile file(db_.manager, ptTableMostUpdated);
  file.Create(kSystemSession);
  const std::vector<uint8_t> first = Pattern(40, 1);
  file.WriteFile(kSystemSession, first.data(), 40, 0, 0);
  db_.manager.Commit(kSystemSession);
  // Writing what is already there must not mark the page changed, or the next commit would write
  // it for nothing.
  file.WriteFile(kSystemSession, first.data(), 40, 0, 0);
  EXPECT_FALSE(HasChanges(db_.manager));
  const std::vector<uint8_t> shorter(first.begin(), first.begin() + 39);
  file.WriteFile(kSystemSession, shorter.data(), 39, 0, 0);  // the same bytes, another size
  EXPECT_TRUE(HasChanges(db_.manager));
  EXPECT_EQ(file.ReadAll(kSystemSession, true), shorter);
  // The rollback must bring back the size in the header along with the byte that was cut off, so
  // the read returns all 40 bytes.
  db_.manager.Rollback(kSystemSession);
  EXPECT_EQ(file.ReadAll(kSystemSession, true), first);
  // Sizes at and past the first page's end, and back.
  for (const size_t size : {size_t{462}, size_t{463}, size_t{1200}, size_t{10}, size_t{0}, size_t{462}}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> bytes = Pattern(size, static_cast<uint8_t>(size));
    // 462 bytes and the 10-byte header fill the page's 472 exactly, and 463 spills one byte into a
    // second page. The order of sizes makes the file grow to three pages, fall back to one, become
    // empty and fill its first page again.
    file.WriteFile(kSystemSession, bytes.data(), static_cast<uint32_t>(size), 0, 0);
    EXPECT_EQ(file.ReadAll(kSystemSession, true), bytes);
    db_.manager.Commit(kSystemSession);
    EXPECT_EQ(file.GetSize(kSystemSession, true).StoredSize, size);
    if (size >= 5) {
      uint8_t head[5] = {};
      // A read may ask for less than the file holds and gets its leading bytes.
      file.ReadFile(kSystemSession, head, 5);
      EXPECT_TRUE(std::equal(head, head + 5, bytes.begin()));
    }
  }
  db_.Close();
  TestDatabase reopened;
  reopened.Open(Path());
  TABSInternalDBTransactedAccessFile again(reopened.manager, ptTableMostUpdated);
  again.Open(file.StartPageNo);
  // The last size in the loop was 462, so that pattern is what the reopened file must hold.
  EXPECT_EQ(again.ReadAll(kSystemSession, true), Pattern(462, static_cast<uint8_t>(462)));
  reopened.Close();
}

TEST_F(InternalFileTest, ReadUpToReadsWhatFitsAndOnlyTellsTheSizeOfWhatDoesNot) {
  struct Case {
    size_t Size;
    uint8_t Algorithm;
  };
  for (const Case c : {Case{40, 0}, Case{1200, 0}, Case{5000, 1}, Case{0, 0}}) {
    SCOPED_TRACE(c.Size);
    TABSInternalDBTransactedAccessFile file(db_.manager, ptTableMetaData);
    file.Create(kSystemSession);
    std::vector<uint8_t> bytes(c.Size, 'x');
    if (c.Algorithm == 0) bytes = Pattern(c.Size, 7);
    file.WriteFile(kSystemSession, bytes.data(), static_cast<uint32_t>(c.Size), c.Algorithm, 1);
    db_.manager.Commit(kSystemSession);
    // The extra byte is a guard: it must still be 0xEE after the read, which shows that nothing
    // was written past the stated capacity.
    std::vector<uint8_t> buffer(c.Size + 1, 0xEE);
    TABSInternalFileSize size = file.ReadUpTo(kSystemSession, buffer.data(), static_cast<uint32_t>(c.Size));
    EXPECT_EQ(size.DataSize, c.Size);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.begin()));
    EXPECT_EQ(buffer.back(), 0xEE);
    if (c.Size > 0) {
      std::vector<uint8_t> small(c.Size, 0xEE);
      // The capacity given is one byte too small. The call reports the full size and leaves the
      // buffer untouched, so a caller can allocate enough and read again.
      size = file.ReadUpTo(kSystemSession, small.data(), static_cast<uint32_t>(c.Size - 1));
      EXPECT_EQ(size.DataSize, c.Size);
      EXPECT_EQ(small, std::vector<uint8_t>(c.Size, 0xEE));
    }
    file.Delete(kSystemSession);
    db_.manager.Commit(kSystemSession);
  }
}

// A damaged size claim is refused before memory is taken for it, also when
// the header's page count is damaged to cover it.
TEST_F(InternalFileTest, ASizeClaimBeyondTheFileIsRefusedBeforeAnythingIsAllocated) {
  TABSInternalDBTransactedAccessFile file(db_.manager, ptTableMetaData);
  file.Create(kSystemSession);
  std::string text(5000, 'x');
  file.WriteFile(kSystemSession, text.data(), static_cast<uint32_t>(text.size()), 1, 1);
  db_.manager.Commit(kSystemSession);
  TABSPage* start = db_.manager.GetPage(kSystemSession, file.StartPageNo, ptTableMetaData, true);
  // About 1 GiB of data from about 1 MiB stored: within zlib's ratio.
  const uint32_t stored = 1u << 20;
  // That is 1024 to 1, just under the roughly 1032 to 1 that deflate can reach, so a check of the
  // ratio alone would let it pass.
  const uint32_t data = 1u << 30;
  // In the file's data header the stored size is at offset 1 and the data size at offset 5.
  std::memcpy(start->Data() + 1, &stored, 4);
  std::memcpy(start->Data() + 5, &data, 4);
  db_.manager.PutPage(*start);
  // A million pages would easily hold 1 MiB, so the claim agrees with the damaged header and the
  // refusal cannot rest on that count.
  db_.manager.Header().PageCount = 1 << 20;
  EXPECT_EQ(NativeErrorOf([&] { file.ReadAll(kSystemSession, false); }), 20237);
}

// A position is shifted by the 10-byte header: position 461 is data offset 471, the last byte of
// page 0. With 1000 positions the file needs 1010 bytes, which is three pages.
TEST_F(InternalFileTest, DirectPositionsAtPageBoundaries) {
  TABSInternalDBDirectAccessFile file(db_.manager, ptTableLocks);
  file.Create(1000);  // 472 data bytes a page: positions 461 and 462 straddle pages 0 and 1
  db_.manager.Commit(kSystemSession);
  TABSInternalDBDirectAccessFile opened(db_.manager, ptTableLocks);
  opened.Open(file.StartPageNo);
  ASSERT_EQ(opened.Pages.size(), 3u);
  EXPECT_EQ(opened.Size, 1000);
  uint8_t bytes[4] = {1, 2, 3, 4};
  // Four bytes from 460 split in two: 1 and 2 end the first page at raw offsets 510 and 511, then
  // 3 and 4 begin the second page's data at 40 and 41, after its 40-byte page header.
  opened.DirectWriteBuffer(bytes, 4, 460);
  uint8_t first_page[512];
  db_.manager.ReadRaw(first_page, opened.Pages[0], 512, 0);
  EXPECT_EQ(first_page[511], 2);  // position 461: the page's last byte
  uint8_t second_page[512];
  db_.manager.ReadRaw(second_page, opened.Pages[1], 512, 0);
  EXPECT_EQ(second_page[40], 3);  // position 462: data offset 0 of the next page
  uint8_t back[4] = {};
  opened.DirectReadBuffer(back, 4, 460);
  EXPECT_EQ(std::memcmp(back, bytes, 4), 0);
  EXPECT_EQ(NativeErrorOf([&] { opened.LockByte(1000); }), 20159);
  // Writing 4 bytes at 998 would end at 1002, past the size of 1000, so the whole write is
  // refused.
  EXPECT_EQ(NativeErrorOf([&] { opened.DirectWriteBuffer(bytes, 4, 998); }), 20158);
  EXPECT_FALSE(db_.manager.IsPageByteLocked(opened.Pages[0], 0));
}

TEST_F(InternalFileTest, OnePageDirectFileUsesTheWholePage) {
  TABSInternalDBDirectAccessFile file(db_.manager, ptTableLocks);
  file.Create(24);
  db_.manager.Commit(kSystemSession);
  TABSInternalDBDirectAccessFile opened(db_.manager, ptTableLocks);
  opened.Open(file.StartPageNo);
  // Although created with 24 bytes, a file of one page opens with every position the page can
  // give: 472 - 10 = 462.
  EXPECT_EQ(opened.Size, 462);
  EXPECT_TRUE(opened.LockByte(461));
  // A byte that is already locked gives false, even when the same file object holds the lock.
  EXPECT_FALSE(opened.LockByte(461));
  EXPECT_TRUE(opened.UnlockByte(461));
  EXPECT_EQ(NativeErrorOf([&] { opened.LockByte(462); }), 20159);
  // The region 400 to 499 starts inside the file but ends beyond position 461, and that is enough
  // to refuse it.
  EXPECT_EQ(NativeErrorOf([&] { opened.IsRegionLocked(400, 100); }), 20159);
  TABSInternalDBDirectAccessFile wrong_type(db_.manager, ptActiveSessionList);
  EXPECT_EQ(NativeErrorOf([&] { wrong_type.Open(file.StartPageNo); }), 20155);
}

TEST_F(InternalFileTest, TableListAddFindDeleteRename) {
  // GBK: 0xB0 0x41 is one character whose trail byte is the letter 'A'; it
  // must not collide with 0xB0 0x61.
  const std::string upper_trail = "T\xb0" "A";
  // The literals are split after \xb0 because a following 'A' or 'a' is a hex digit and would be
  // taken into the escape.
  const std::string lower_trail = "t\xb0" "a";
  TABSTableListFile& list = db_.tables;
  list.AddTable(1, "Orders", 10, 11, 12);
  list.AddTable(2, upper_trail, 20, 21, 22);
  list.AddTable(3, lower_trail, 30, 31, 32);
  EXPECT_EQ(NativeErrorOf([&] { list.AddTable(4, "ORDERS", 0, 0, 0); }), 30395);
  EXPECT_EQ(NativeErrorOf([&] { list.AddTable(4, std::string(256, 'n'), 0, 0, 0); }), kTableNameTooLongCode);
  EXPECT_EQ(list.GetTable("orders").TableID, 1u);
  EXPECT_EQ(list.GetTable(upper_trail).TableID, 2u);
  EXPECT_EQ(list.GetTable("T\xb0" "a").TableID, 3u);  // ASCII T/t folds, the trail byte does not
  // A rename onto another table's name is refused with the same code as adding a duplicate.
  EXPECT_EQ(NativeErrorOf([&] { list.RenameTable("Orders", lower_trail); }), 30395);
  list.RenameTable("Orders", "ORDERS");  // case only: the same table
  // Save puts the list into its internal file within the session, and only the commit after it
  // makes the list visible to a reopen.
  list.Save();
  db_.manager.Commit(kSystemSession);
  db_.Close();
  TestDatabase reopened;
  reopened.Open(Path());
  std::vector<std::string> names;
  reopened.tables.GetTablesList(names);
  // The list keeps the order in which tables were added, and the refused additions left no entry
  // behind.
  EXPECT_EQ(names, (std::vector<std::string>{"ORDERS", upper_trail, lower_trail}));
  reopened.tables.DeleteTable("orders");
  EXPECT_EQ(reopened.tables.Entries().front().TableID, 2u);
  EXPECT_EQ(NativeErrorOf([&] { reopened.tables.DeleteTable("orders"); }), 30405);
  EXPECT_EQ(NativeErrorOf([&] { reopened.tables.GetTable("orders"); }), 30396);
  EXPECT_EQ(NativeErrorOf([&] { reopened.tables.RenameTable("orders", "x"); }), 30397);
  reopened.Close();
}

TEST_F(InternalFileTest, SystemDirectoryStartsAtPageTwo) {
  EXPECT_EQ(db_.directory.Entries().size(), 2u);
  // Pages 0 and 1 are map pages and the directory takes page 2, so the files it lists can start at
  // page 3 at the earliest.
  EXPECT_GE(db_.directory.FindEntry(kDirectorySessions), 3);
  EXPECT_GE(db_.directory.FindEntry(kDirectoryTableList), 3);
  EXPECT_EQ(db_.directory.FindEntry(7), -1);
  EXPECT_EQ(db_.sessions.MaxConnections(), 40);
}

// A write keeps only the bytes it puts and the size header under a
// savepoint: a rollback after it gives back every page of the session, on
// pages the session wrote before as on committed ones.
TEST_F(InternalFileTest, RollbackToASavepointAfterAWriteRestoresEveryPage) {
  struct Case {
    size_t before;
    size_t after;
  };
  // The pairs cover a rewrite within one page, a file emptied, pages freed (1200 to 100), pages
  // added (900 to 2000 goes from two to five) and a rewrite that keeps all three pages (1200 to
  // 1190).
  const Case cases[] = {{40, 40}, {40, 39}, {40, 200}, {10, 0}, {1200, 100}, {100, 1200}, {1200, 1190}, {900, 2000}};
  for (const Case& c : cases) {
    // Without the commit, the savepoint has to preserve pages that already carry uncommitted
    // changes of the same session.
    for (bool committed : {false, true}) {
      SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.after) + (committed ? " committed" : ""));
      TABSInternalDBTransactedAccessFile file(db_.manager, ptTableMostUpdated);
      file.Create(kSystemSession);
      const std::vector<uint8_t> first = Pattern(c.before, 3);
      file.WriteFile(kSystemSession, first.data(), static_cast<uint32_t>(c.before), 0, 0);
      if (committed) db_.manager.Commit(kSystemSession);
      const SessionPagesSnapshot before = TakeSessionPagesSnapshot(db_.manager, kSystemSession);

      db_.manager.SetSavepoint(kSystemSession);
      const std::vector<uint8_t> second = Pattern(c.after, 7);
      file.WriteFile(kSystemSession, second.data(), static_cast<uint32_t>(c.after), 0, 0);
      EXPECT_EQ(file.ReadAll(kSystemSession, true), second);
      db_.manager.RollbackToSavepoint(kSystemSession);

      EXPECT_EQ(TakeSessionPagesSnapshot(db_.manager, kSystemSession), before);
      EXPECT_EQ(file.ReadAll(kSystemSession, true), first);
      // This ends the round with no pending changes. In the uncommitted case it also drops the
      // file's creation.
      db_.manager.Rollback(kSystemSession);
    }
  }
}

}  // namespace internal_file_test
}  // namespace roz::test
