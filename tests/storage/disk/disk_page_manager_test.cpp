// The database file through TABSDiskPageManager: layout, encryption,
// embedded headers, commits and their failures, damaged files.
#include "engine/storage/disk/disk_page_manager.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>

#include "engine/core/streams/crc32.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/file/free_space_manager.h"
#include "engine/storage/pages/page.h"
#include "engine/storage/file/page_header.h"
#include "platform/os/byte_lock.h"
#include "tests/storage/dbfile_fixture.h"
#include "tests/storage/dbfile_test_dir.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_error_checks.h"
#include "tests/support/page_bytes.h"

#include <fcntl.h>
#include <sys/wait.h>

namespace roz::test {
namespace disk_page_manager_test {

// Drives the page manager directly on real files and checks three views of the result: the
// manager's own state, the raw bytes on disk and what a new open finds. Tests create a database,
// add pages and commit them, then close it and read, damage or cut the bytes before opening again.
// Pages start 380 bytes after the database header, and each begins with a 40-byte page header, so
// byte positions are worked out from those two numbers. A page taken from the manager stays pinned
// until PutPage, and a commit refuses pinned pages. Injected faults and a forked peer process
// cover failed writes and file locks.
class DiskPageManagerTest : public TempDirTest {
 protected:
  // New page of the system session with its first data bytes set, committed.
  static int32_t AddCommittedPage(TABSDiskPageManager& manager, const std::string& text) {
    return AddCommittedText(manager, kSystemSession, text, ptEmpty);
  }

  static std::string PageText(TABSDiskPageManager& manager, int32_t page_no, size_t size) {
    return ReadPageText(manager, kSystemSession, page_no, size);
  }

  // True when a process of its own (forked, own descriptor) finds `offset`
  // of the file locked.
  bool PeerSeesLocked(const std::string& path, int64_t offset) {
    ChildProcess peer([&] {
      int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      platform::ByteLocks locks(fd, true);
      // The exit code carries the answer: 1 for a refused region, 0 for any other status, which
      // the caller reads as not locked.
      return locks.TestRegion(offset, 1) == platform::LockStatus::Refused ? 1 : 0;
    });
    return peer.ExitCode() == 1;
  }
};

TEST_F(DiskPageManagerTest, LayoutAfterCreate) {
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    TABSDiskPageManager manager;
    TABSPassword password{encrypted ? "secret" : "", 3};
    manager.CreateDatabase(Path(), password, 4096, 8);
    manager.CloseDatabase();
    std::vector<uint8_t> bytes = ReadBytes(Path());
    // The parts add up: a 76-byte header, a 280-byte block at 76, a 20-byte block at 356, and 4
    // bytes at 376 for the last object ID. No page follows yet.
    ASSERT_EQ(bytes.size(), 380u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16), "RUR0ARORIVAVUVIZ");
    EXPECT_EQ(LoadLE<uint16_t>(&bytes[16]), 76);
    EXPECT_EQ(LoadLE<double>(&bytes[18]), 5.16);
    EXPECT_EQ(LoadLE<uint16_t>(&bytes[26]), 4096);
    EXPECT_EQ(LoadLE<uint16_t>(&bytes[28]), 8);
    EXPECT_EQ(LoadLE<int32_t>(&bytes[30]), 0);
    // With no page in use the highest used page is -1, because 0 would already name the first
    // page.
    EXPECT_EQ(LoadLE<int32_t>(&bytes[34]), -1);
    EXPECT_EQ(LoadLE<uint32_t>(&bytes[38]), 0u);
    EXPECT_EQ(bytes[42], 2);
    // The encrypted flag is stored as 255 for true, not as 1.
    EXPECT_EQ(bytes[43], encrypted ? 255 : 0);
    EXPECT_EQ(LoadLE<uint16_t>(&bytes[76]), 280);
    EXPECT_EQ(bytes[78], encrypted ? 3 : 0);
    // Bytes 80 to 339 are filled only when there is a password; without one they stay zero.
    bool check_bytes_zero = std::all_of(bytes.begin() + 80, bytes.begin() + 340, [](uint8_t b) { return b == 0; });
    EXPECT_EQ(check_bytes_zero, !encrypted);
    EXPECT_EQ(LoadLE<uint16_t>(&bytes[356]), 20);
    EXPECT_EQ(LoadLE<uint32_t>(&bytes[376]), 0u);
  }
}

TEST_F(DiskPageManagerTest, PagesStartAfterTheBlocks) {
  TestDatabase db;
  db.Create(Path());
  int32_t page_no = AddCommittedPage(db.manager, "hello");
  db.Close();
  std::vector<uint8_t> bytes = ReadBytes(Path());
  // Page n starts at 380 + n * 4096, so page 3 would start at byte 12668. Its data follows 40
  // bytes later.
  size_t at = 380 + static_cast<size_t>(page_no) * 4096;
  EXPECT_EQ(std::string(bytes.begin() + at, bytes.begin() + at + 4), "ABSP");
  EXPECT_EQ(std::string(bytes.begin() + at + 40, bytes.begin() + at + 45), "hello");
  // Page 0 is the first free-space map page.
  EXPECT_EQ(LoadLE<uint16_t>(&bytes[380 + 8]), ptPFS);
  // The page type sits at byte 8 of the page header. For page 1 that is byte 4484 of the file.
  EXPECT_EQ(LoadLE<uint16_t>(&bytes[380 + 4096 + 8]), ptEAM);
}

// The parameter is the cipher ID; the suite runs once for each ID from 0 to 7.
class CipherIdTest : public DiskPageManagerTest, public ::testing::WithParamInterface<int> {};

TEST_P(CipherIdTest, PagesRoundTripEnciphered) {
  // The password holds bytes above 0x7F, so it must pass through as raw bytes, not as ASCII text.
  TABSPassword password{"pass\xc4\xe3\xba\xc3", static_cast<uint8_t>(GetParam())};
  int32_t page_no;
  {
    TestDatabase db;
    db.Create(Path(), password);
    page_no = AddCommittedPage(db.manager, "plain text of the page");
    db.Close();
  }
  std::vector<uint8_t> bytes = ReadBytes(Path());
  size_t at = 380 + static_cast<size_t>(page_no) * 4096;
  // The page header itself stays readable and records the cipher ID at byte 20.
  EXPECT_EQ(bytes[at + 20], GetParam());
  EXPECT_NE(std::string(bytes.begin() + at + 40, bytes.begin() + at + 45), "plain");
  // Free-space map pages stay plain.
  EXPECT_EQ(LoadLE<uint16_t>(&bytes[380 + 8]), ptPFS);
  EXPECT_EQ(bytes[380 + 40] & 1, 1);

  TestDatabase db;
  db.Open(Path(), password);
  EXPECT_EQ(PageText(db.manager, page_no, 22), "plain text of the page");
  TABSPage* page = db.manager.GetPage(kSystemSession, page_no, kAnyPageType, false);
  // The stored CRC matches the deciphered data, so it covers the plain bytes and not what lies on
  // disk.
  EXPECT_EQ(page_header::Crc(page->Header()), UpdateBlockCrc32(0, page->Data(), page->DataSize()));
  // Gives back the pin that GetPage took, before the database is closed.
  db.manager.PutPage(*page);
  db.Close();
}

INSTANTIATE_TEST_SUITE_P(AllCiphers, CipherIdTest, ::testing::Range(0, 8));

TEST_F(DiskPageManagerTest, CipherIdsAboveSevenAreRefused) {
  TABSDiskPageManager manager;
  // Creation refuses the ID with its own code, while the open below reports the same bad ID with
  // 20237, as it does for other bad fields.
  EXPECT_EQ(NativeErrorOf([&] { manager.CreateDatabase(Path(), TABSPassword{"x", 8}, 4096, 8); }), kUnknownCipherCode);
  // And in a file: the check block names cipher 8.
  TestDatabase db;
  db.Create(Path(), TABSPassword{"x", 0});
  db.Close();
  std::vector<uint8_t> bytes = ReadBytes(Path());
  // Byte 78 is the cipher ID in the check block, as the layout test shows; the rest of the file
  // stays valid.
  bytes[78] = 8;
  WriteBytes(Path(), bytes);
  TABSDiskPageManager reopened;
  bool read_only = false, repair = false, multi = false;
  EXPECT_EQ(NativeErrorOf([&] {
              reopened.OpenDatabase(Path(), TABSPassword{"x", 0}, read_only, repair, false, multi);
            }),
            20237);
}

TEST_F(DiskPageManagerTest, WrongPasswordFailsBeforeAnyPageIsRead) {
  {
    TestDatabase db;
    db.Create(Path(), TABSPassword{"right", 0});
    db.Close();
  }
  // Cut every page away: an open that touched a page would fail otherwise.
  std::vector<uint8_t> bytes = ReadBytes(Path());
  // 380 bytes leave exactly the header and the blocks, which is all that a password check can use.
  bytes.resize(380);
  WriteBytes(Path(), bytes);
  TABSDiskPageManager manager;
  bool read_only = false, repair = false, multi = false;
  EXPECT_EQ(NativeErrorOf([&] {
              manager.OpenDatabase(Path(), TABSPassword{"wrong", 0}, read_only, repair, false, multi);
            }),
            30445);
  // The failed open leaves the manager closed, so the same object can be used for the next
  // attempt.
  EXPECT_FALSE(manager.IsOpen());
  // The right password opens the same cut file, which proves that 30445 came from the password and
  // not from the missing pages.
  EXPECT_EQ(NativeErrorOf([&] {
              manager.OpenDatabase(Path(), TABSPassword{"right", 0}, read_only, repair, false, multi);
            }),
            0);
  EXPECT_TRUE(repair);  // the file is shorter than its page count says
}

TEST_F(DiskPageManagerTest, EmbeddedHeaderOpensAtAnyOffset) {
  int32_t page_no;
  {
    TestDatabase db;
    db.Create(Path("plain.abs"));
    page_no = AddCommittedPage(db.manager, "embedded");
    db.Close();
  }
  std::vector<uint8_t> database = ReadBytes(Path("plain.abs"));
  // 9982: the second search window starts there; 9990: the signature
  // straddles the end of the first window.
  for (int64_t offset : {1, 100, 9981, 9982, 9983, 9990, 9999, 20000}) {
    SCOPED_TRACE(offset);
    // Every byte in front of the database looks like the start of a signature, so the search must
    // go on after each false match.
    std::vector<uint8_t> bytes(static_cast<size_t>(offset), 'R');  // decoys of the first signature byte
    bytes.insert(bytes.end(), database.begin(), database.end());
    WriteBytes(Path(), bytes);
    TestDatabase db;
    db.Open(Path());
    EXPECT_EQ(db.manager.HeaderOffset(), offset);
    EXPECT_EQ(db.manager.PagesOffset(), offset + 380);
    EXPECT_EQ(PageText(db.manager, page_no, 8), "embedded");
    ASSERT_TRUE(db.manager.LockDatabase());
    // The lock position moves with the header: at offset 20000 the locked byte is 20360, and byte
    // 360 stays free. At offset 1 it is 361, so the free byte 360 is its direct neighbour.
    EXPECT_TRUE(PeerSeesLocked(Path(), offset + 360));
    EXPECT_FALSE(PeerSeesLocked(Path(), 360));
    db.manager.UnlockDatabase();
    // A page written and read back after a new open shows that writes apply the header offset as
    // reads do.
    int32_t added = AddCommittedPage(db.manager, "more");
    db.Close();
    TestDatabase again;
    again.Open(Path());
    EXPECT_EQ(PageText(again.manager, added, 4), "more");
    again.Close();
  }
}

TEST_F(DiskPageManagerTest, CommitBracketsPagesWithTheHeaderState) {
  TestDatabase db;
  db.Create(Path());
  uint32_t counter = db.manager.Header().CommitCounter;
  AddCommittedPage(db.manager, "a");
  // One commit raises the counter by one; the failed commit further down must leave it at this
  // value.
  EXPECT_EQ(db.manager.Header().CommitCounter, counter + 1);
  EXPECT_EQ(ReadBytes(Path())[42], 2);
  // A failed page write is rolled back from the journal at once: the file
  // is consistent again and the next open needs no repair.
  TABSPage* page = db.manager.AddPage(kSystemSession, ptEmpty);
  std::memcpy(page->Data(), "plain", 5);
  db.manager.PutPage(*page);
  // The fault hits the second write from here. The first one, the header, succeeds, so the commit
  // fails halfway through.
  db.manager.File().InjectFault(TABSDatabaseFile::FaultOp::Write, 2, ENOSPC);  // header, then the page
  EXPECT_EQ(NativeErrorOf([&] { db.manager.Commit(kSystemSession); }), 10475);
  // A failed commit must also give up the database lock, or other processes would stay shut out;
  // the peer check confirms it from outside.
  EXPECT_EQ(db.manager.DatabaseLockCount(), 0);
  EXPECT_FALSE(PeerSeesLocked(Path(), 360));
  EXPECT_EQ(ReadBytes(Path())[42], 2);
  EXPECT_EQ(db.manager.Header().CommitCounter, counter + 1);
  // The failed commit leaves the new page in the session, so the rollback drops it before the
  // close.
  db.manager.Rollback(kSystemSession);
  db.Close();
  TestDatabase reopened;
  reopened.Open(Path());
  EXPECT_FALSE(reopened.repair_needed);
  EXPECT_EQ(reopened.manager.OpenRecoveredPages(), -1);
  reopened.Close();
}

// The frees of one commit share one header read and write: the header the
// file keeps must still name the highest page left in use.
TEST_F(DiskPageManagerTest, PagesFreedByOneCommitLeaveTheHeaderAndMapsTrue) {
  TestDatabase db;
  db.Create(Path());
  std::vector<int32_t> added;
  for (const char* text : {"a", "b", "c", "d"}) added.push_back(AddCommittedPage(db.manager, text));
  ASSERT_EQ(added.back(), db.manager.Header().LastUsedPageNo);
  // The two highest go, the last one first: too few to cut the file.
  for (size_t i = added.size() - 1; i >= 2; --i) db.manager.RemovePage(kSystemSession, added[i]);
  TABSPage* kept = db.manager.GetPage(kSystemSession, added[0], kAnyPageType, false);
  // An existing page is marked dirty before its bytes change; pages fresh from AddPage are
  // committed without this call. The change shares its commit with the two frees.
  kept->MarkDirty();
  std::memcpy(kept->Data(), "A", 1);
  db.manager.PutPage(*kept);
  db.manager.Commit(kSystemSession);
  const std::vector<uint8_t> file = ReadBytes(Path());
  // Offset 34 holds the highest used page. A value taken between the two frees would name added[2]
  // instead.
  EXPECT_EQ(LoadLE<int32_t>(file.data() + 34), added[1]);
  db.Close();
  TestDatabase reopened;
  reopened.Open(Path());
  EXPECT_EQ(reopened.manager.Header().LastUsedPageNo, added[1]);
  EXPECT_TRUE(reopened.manager.FreeSpaceManager().IsPageUsed(added[1]));
  for (size_t i = 2; i < added.size(); ++i) EXPECT_FALSE(reopened.manager.FreeSpaceManager().IsPageUsed(added[i]));
  EXPECT_EQ(PageText(reopened.manager, added[0], 1), "A");
  reopened.Close();
}

TEST_F(DiskPageManagerTest, FailedWriteLeavesTheCachedPagePlain) {
  TestDatabase db;
  db.Create(Path(), TABSPassword{"pw", 5});
  TABSPage* page = db.manager.AddPage(kSystemSession, ptEmpty);
  int32_t page_no = page->PageNo;
  std::memcpy(page->Data(), "plain", 5);
  db.manager.PutPage(*page);
  // Lets the header write pass and fails on the page write, when the page has already been
  // prepared for the disk.
  db.manager.File().InjectFault(TABSDatabaseFile::FaultOp::Write, 2, EIO);
  EXPECT_EQ(NativeErrorOf([&] { db.manager.Commit(kSystemSession); }), 10475);
  EXPECT_FALSE(PeerSeesLocked(Path(), 360));
  // The page is still the session's, plain; committing again writes it once
  // enciphered, readable with the password.
  const TABSSessionPages* pages = db.manager.FindSessionPages(kSystemSession);
  // The failed commit must not take the page out of the session's dirty pages, or the next commit
  // would have nothing to write.
  ASSERT_NE(pages->DirtyPages.Find(page_no), nullptr);
  // The cached copy is still plain. Had it been enciphered in place, the second commit would
  // encipher it twice and the reopened page would be unreadable.
  EXPECT_EQ(std::memcmp(pages->DirtyPages.Find(page_no)->Data(), "plain", 5), 0);
  // The fault fires once, so the same commit now goes through with no further setup.
  db.manager.Commit(kSystemSession);
  db.Close();
  TestDatabase reopened;
  reopened.Open(Path(), TABSPassword{"pw", 5});
  EXPECT_EQ(PageText(reopened.manager, page_no, 5), "plain");
  reopened.Close();
}

TEST_F(DiskPageManagerTest, ChecksThatRefuseRunBeforeStateOne) {
  TestDatabase db;
  db.Create(Path());
  TABSPage* page = db.manager.AddPage(kSystemSession, ptEmpty);  // still pinned
  // The pin makes the commit refuse. State byte 2 and a lock count of 0 afterwards show that it
  // neither left the file marked as being changed nor kept the lock.
  EXPECT_EQ(NativeErrorOf([&] { db.manager.Commit(kSystemSession); }), 20086);
  EXPECT_EQ(ReadBytes(Path())[42], 2);
  EXPECT_EQ(db.manager.DatabaseLockCount(), 0);
  // Dropping the pin is enough for the same commit to succeed.
  db.manager.PutPage(*page);
  db.manager.Commit(kSystemSession);
  db.Close();
}

TEST_F(DiskPageManagerTest, VersionsWrapAfterTheLastOne) {
  TestDatabase db;
  db.Create(Path());
  int32_t page_no = AddCommittedPage(db.manager, "v");
  struct Case {
    int32_t before;
    int32_t after;
  };
  // The last version is 0x7FFFFFFC: 0x7FFFFFFB still counts up to it, and from there the next one
  // is 0. Values above it and negative ones also go to 0, so a damaged version number gets back
  // into the range.
  for (Case c : {Case{0, 1}, Case{0x7FFFFFFB, 0x7FFFFFFC}, Case{0x7FFFFFFC, 0}, Case{0x7FFFFFFD, 0},
                 Case{0x7FFFFFFF, 0}, Case{-5, 0}}) {
    TABSPage* page = db.manager.GetPage(kSystemSession, page_no, kAnyPageType, false);
    page->MarkDirty();
    // Sets the old version in the cached page; the commit then derives the next version from it.
    page_header::SetVersion(page->Header(), c.before);
    db.manager.PutPage(*page);
    db.manager.Commit(kSystemSession);
    EXPECT_EQ(db.manager.ReadPageVersion(page_no), c.after) << c.before;
  }
  db.Close();
}

TEST_F(DiskPageManagerTest, CrcFailureRaisesOnEveryRead) {
  int32_t page_no;
  {
    TestDatabase db;
    db.Create(Path(), TABSPassword{"pw", 0});
    page_no = AddCommittedPage(db.manager, "data");
    db.Close();
  }
  std::vector<uint8_t> bytes = ReadBytes(Path());
  // Byte 100 lies behind the 40-byte page header, so the flipped bit damages the page's data and
  // leaves its header intact.
  bytes[380 + static_cast<size_t>(page_no) * 4096 + 100] ^= 1;
  WriteBytes(Path(), bytes);
  TestDatabase db;
  db.Open(Path(), TABSPassword{"pw", 0});
  // The second round matters: if the first failure had left the page in the cache, this read would
  // succeed with bad data.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(NativeErrorOf([&] { db.manager.GetPage(kSystemSession, page_no, kAnyPageType, false); }), 30446);
  }
  db.Close();
}

TEST_F(DiskPageManagerTest, ShortOrFailedReadRaises) {
  int32_t page_no;
  {
    TestDatabase db;
    db.Create(Path());
    page_no = AddCommittedPage(db.manager, "data");
    db.Close();
  }
  TestDatabase db;
  db.Open(Path());
  // Makes the very next read fail with an I/O error, while the file itself stays whole.
  db.manager.File().InjectFault(TABSDatabaseFile::FaultOp::Read, 1, EIO);
  EXPECT_EQ(NativeErrorOf([&] { db.manager.GetPage(kSystemSession, page_no, kAnyPageType, false); }), kReadFailedCode);
  EXPECT_EQ(PageText(db.manager, page_no, 4), "data");  // the failed read was not cached
  db.manager.Close();
  // Cuts the file 100 bytes into the page. The page header and 60 data bytes remain, so a full
  // page can't be read, and a short read must raise the same code as a failed one.
  std::filesystem::resize_file(Path(), 380 + static_cast<size_t>(page_no) * 4096 + 100);
  EXPECT_EQ(NativeErrorOf([&] { db.manager.GetPage(kSystemSession, page_no, kAnyPageType, false); }), kReadFailedCode);
  db.Close();
}

TEST_F(DiskPageManagerTest, NextObjectIds) {
  {
    TestDatabase db;
    db.Create(Path());
    EXPECT_EQ(db.manager.GetNextObjectID(), 1);
    EXPECT_EQ(db.manager.GetNextObjectID(), 2);
    db.Close();
  }
  TestDatabase db;
  // Read-only on purpose: IDs must still be handed out, although the file can't take the new
  // value.
  EXPECT_TRUE(db.Open(Path(), {}, /*read_only=*/true));
  int32_t last = 2;
  for (int i = 0; i < 50; ++i) {
    int32_t id = db.manager.GetNextObjectID();
    // Each ID must be larger than the one before, starting above the 2 already used, so none is
    // given out twice.
    EXPECT_GT(id, last);
    last = id;
  }
  db.Close();
  // The file still holds 2, the last ID from the writable session. The temporary vector lives
  // until the end of the statement, so the pointer into it is valid here.
  EXPECT_EQ(LoadLE<uint32_t>(&ReadBytes(Path())[376]), 2u);
}

TEST_F(DiskPageManagerTest, CreateReplacesAReadOnlyFile) {
  WriteBytes(Path(), {1, 2, 3});
  // Without write permission the old file can't simply be opened for writing, so creation has to
  // replace it.
  std::filesystem::permissions(Path(), std::filesystem::perms::owner_read);
  TestDatabase db;
  db.Create(Path());
  db.Close();
  // The first byte of the signature stands where the old content had 1.
  EXPECT_EQ(ReadBytes(Path())[0], 'R');
}

TEST_F(DiskPageManagerTest, MapPagesAreRefusedThroughTheCache) {
  TestDatabase db;
  db.Create(Path());
  // Pages 0 and 1 are the free-space and extent map pages. Neither may be fetched as an ordinary
  // page nor freed, and both attempts give the same code.
  for (int32_t page_no : {0, 1}) {
    EXPECT_EQ(NativeErrorOf([&] { db.manager.GetPage(kSystemSession, page_no, kAnyPageType, false); }), 30434);
    EXPECT_EQ(NativeErrorOf([&] { db.manager.RemovePage(kSystemSession, page_no); }), 30434);
  }
  db.Close();
}

// Damaged files: each must end in an engine error or a clean open, never a
// crash, hang or huge allocation (the sanitizers watch).
struct Damage {
  // Becomes part of the test's name, so it must be unique in the list and use only letters, digits
  // and underscores.
  const char* name;
  size_t offset;
  std::vector<uint8_t> bytes;  // written at offset
  int32_t code;                // 0: opens (maybe for repair)
};

class DamagedFileTest : public DiskPageManagerTest, public ::testing::WithParamInterface<Damage> {};

// Low byte first, as the file stores it: 281 is 0x0119 and becomes 0x19, 0x01.
std::vector<uint8_t> Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
std::vector<uint8_t> Le32(int32_t v) {
  std::vector<uint8_t> b(4);
  StoreLE<int32_t>(b.data(), v);
  return b;
}
// Takes a double, not an integer: the header's version field is an 8-byte floating-point value.
std::vector<uint8_t> Le64(double v) {
  std::vector<uint8_t> b(8);
  StoreLE<double>(b.data(), v);
  return b;
}

TEST_P(DamagedFileTest, OpensOrRaises) {
  const Damage& damage = GetParam();
  {
    TestDatabase db;
    db.Create(Path());
    db.Close();
  }
  std::vector<uint8_t> bytes = ReadBytes(Path());
  // Overwrites bytes in place and never grows the vector, so offset plus patch length must stay
  // inside a newly created file.
  std::copy(damage.bytes.begin(), damage.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(damage.offset));
  WriteBytes(Path(), bytes);
  TestDatabase db;
  // NativeErrorOf gives 0 when nothing is thrown, so a code of 0 in the list means that the open
  // must succeed.
  EXPECT_EQ(NativeErrorOf([&] { db.Open(Path()); }), damage.code);
}

// Offsets of 380 + 2 * 4096 = 8572 and up damage page 2, which holds the directory. A page size of
// 511 is refused as a bad field with 20237, while 8192 is a possible size and fails only later,
// with 20153. The loop case makes page 2 point to itself, and the open must still come to an end.
INSTANTIATE_TEST_SUITE_P(
    Fields, DamagedFileTest,
    ::testing::Values(Damage{"signature", 0, {'X'}, 10470}, Damage{"header_size", 16, Le16(77), 20237},
                      Damage{"version_nan", 18, Le64(std::nan("")), 20237},
                      Damage{"version_old", 18, Le64(2.5), 0}, Damage{"page_size_0", 26, Le16(0), 20237},
                      Damage{"page_size_511", 26, Le16(511), 20237}, Damage{"page_size_other", 26, Le16(8192), 20153},
                      Damage{"extent_0", 28, Le16(0), 20237}, Damage{"page_count_neg", 30, Le32(-1), 20237},
                      Damage{"page_count_huge", 30, Le32(0x7FFFFFFF), 0},
                      Damage{"last_used_low", 34, Le32(-2), 20237}, Damage{"last_used_high", 34, Le32(1000), 20237},
                      Damage{"state", 42, {1}, 0}, Damage{"encrypted_flag", 43, {255}, 30445},
                      Damage{"check_size", 76, Le16(281), 20237}, Damage{"block20_size", 356, Le16(0), 20237},
                      Damage{"dir_header_size", 380 + 2 * 4096 + 40, {11}, 20237},
                      Damage{"dir_stored_size", 380 + 2 * 4096 + 41, Le32(0x7FFFFFF0), 20237},
                      Damage{"dir_type", 380 + 2 * 4096 + 8, Le16(9), 20153},
                      Damage{"dir_chain_loop", 380 + 2 * 4096 + 10, Le32(2), 0}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST_F(DiskPageManagerTest, TruncatedFilesOpenOrRaise) {
  {
    TestDatabase db;
    db.Create(Path());
    db.Close();
  }
  std::vector<uint8_t> whole = ReadBytes(Path());
  // The cuts fall inside the header (0 and 50), the check block (100), the block after it (370),
  // right behind the blocks (380), inside the header of page 2, and one byte before the end.
  for (size_t size : {size_t{0}, size_t{50}, size_t{100}, size_t{370}, size_t{380}, size_t{380 + 2 * 4096 + 20},
                      whole.size() - 1}) {
    SCOPED_TRACE(size);
    WriteBytes(Path(), std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    TestDatabase db;
    try {
      db.Open(Path());
      // A cut file may be refused or opened, but an open that succeeds must ask for repair. Any
      // exception other than an engine error still fails the test.
      EXPECT_TRUE(db.repair_needed);
      db.Close();
    } catch (const EABSException&) {
    }
  }
}

TEST_F(DiskPageManagerTest, RandomFlipsEndInAnErrorOrACleanOpen) {
  {
    TestDatabase db;
    // Pages of 512 bytes keep the file small, so 300 rounds of writing and opening it stay quick.
    db.Create(Path(), {}, 512, 1, 40);
    for (int i = 0; i < 20; ++i) AddCommittedPage(db.manager, "row");
    db.Close();
  }
  std::vector<uint8_t> whole = ReadBytes(Path());
  // The fixed seed gives the same damage on each run, so a failing round can be repeated.
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = whole;
    int flips = 1 + static_cast<int>(random() % 4);
    for (int f = 0; f < flips; ++f) {
      // Header and blocks, or a page header.
      size_t at = random() % 2 == 0 ? random() % 380
                                    : 380 + (random() % ((bytes.size() - 380) / 512)) * 512 + random() % 40;
      // Flips exactly one bit. Two flips can meet on the same bit and cancel out, and then the
      // undamaged file simply opens.
      bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
    }
    WriteBytes(Path(), bytes);
    TestDatabase db;
    try {
      db.Open(Path());
      std::vector<std::string> names;
      db.tables.GetTablesList(names);
      // Damage to the maps may go unnoticed by the open, so each round also allocates a page and
      // commits it. Errors raised here count as a proper ending too.
      TABSPage* page = db.manager.AddPage(kSystemSession, ptEmpty);
      db.manager.PutPage(*page);
      db.manager.Commit(kSystemSession);
      db.Close();
    } catch (const EABSException&) {
    }
  }
}

}  // namespace disk_page_manager_test
}  // namespace roz::test
