// TABSPageManager over the in-memory test store: pins, isolation between
// sessions, commit and rollback, eviction, page type checks, and the
// behaviour when reads, writes and frees fail part-way.
#include "engine/storage/pages/page_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/core/errors/exception.h"
#include "platform/os/random.h"
#include "tests/storage/test_page_store.h"
#include "tests/support/engine_error_checks.h"
#include "tests/support/page_bytes.h"

namespace roz {
namespace page_manager_test {

using test::AddCommittedPage;
using test::ExpectEngineError;
using test::ReadPageByte;
using test::TestPageStore;
using test::WritePageByte;

// Drives a page manager on behalf of up to three sessions, then compares the cache lists, the
// stored bytes and the store's read, write and free counters with what the rules predict. A page
// begins on the shared list, moves to a session's dirty list when that session changes it, and
// goes back to the shared list on commit, room permitting, or is dropped on rollback. Pins taken
// by GetPage or AddPage have to be returned through PutPage before their session commits. Commit
// checks, writes and then frees, and several tests stop it between or inside those phases.
constexpr int32_t kS1 = 1;
constexpr int32_t kS2 = 2;
constexpr int32_t kS3 = 3;

// Sorted so that comparisons do not depend on the order of use, which eviction follows. Duplicates
// stay in: while an older copy is still pinned after another session's commit, page p is listed
// twice, as {p, p}.
std::vector<int32_t> SharedNumbers(const TABSPageManager& manager) {
  std::vector<int32_t> numbers;
  for (const TABSPage* page : manager.SharedPages()) numbers.push_back(page->PageNo);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// A session the manager has no entry for counts as having no dirty pages, so callers need no null
// check. That is also the state after a successful Close.
int32_t DirtyCount(const TABSPageManager& manager, int32_t session) {
  const TABSSessionPages* pages = manager.FindSessionPages(session);
  return pages == nullptr ? 0 : pages->DirtyPages.Count();
}

class PageManagerTest : public ::testing::Test {
 protected:
  // Room for 100 shared pages keeps eviction out of the tests that do not lower the capacity
  // themselves, so a missing page there means it was moved or dropped for another reason.
  void SetUp() override { store_.SetCapacity(100); }
  TestPageStore store_{512, 40};
};

// Each case runs on a store of its own, since the failing step leaves pins or dirty pages behind.
// The setup steps must succeed: an earlier error with another code or text would fail the case.
TEST_F(PageManagerTest, RefusesMisuseWithItsCodes) {
  struct Case {
    const char* name;
    std::function<void(TestPageStore&)> action;  // the last step raises
    int32_t code;
    std::string message;
  };
  // Leaves the page without a number, which AddPage has to notice after the allocation call rather
  // than trust the store to have assigned one.
  struct NoNumberStore : TestPageStore {
    void AllocatePage(TABSPage&) override {}
  };
  const std::vector<Case> cases = {
      {"get for session -1", [](TestPageStore& s) { s.GetPage(-1, 0, kAnyPageType, false); }, 20186,
       "Invalid Session ID"},
      {"add for session -1", [](TestPageStore& s) { s.AddPage(-1, ptTableRecord); }, 20186, "Invalid Session ID"},
      {"page pinned by another session",
       [](TestPageStore& s) {
         int32_t p = AddCommittedPage(s, kS3, 1);
         s.GetPage(kS1, p, kAnyPageType, false);
         s.GetPage(kS2, p, kAnyPageType, false);
       },
       20090, "Page is used by other session"},
      {"wrong page type",
       [](TestPageStore& s) {
         int32_t p = AddCommittedPage(s, kS3, 1, ptTableIndex);
         // The type is compared when the page comes from the store, so the copy cached by the
         // commit has to go first. The page was made as type 12 and is asked for as type 10, which
         // gives the two numbers in the message.
         s.Close();  // drop the cached copy
         s.GetPage(kS1, p, ptTableRecord, false);
       },
       20153, "Invalid page type. Possibly data is corrupted. Expected type 10, but found 12"},
      {"commit with a shared page pinned",
       [](TestPageStore& s) {
         int32_t p = AddCommittedPage(s, kS3, 1);
         s.GetPage(kS1, p, kAnyPageType, false);
         s.Commit(kS1);
       },
       20152, "Some session pages are not released"},
      {"commit with a dirty page pinned",
       [](TestPageStore& s) {
         s.AddPage(kS1, ptTableRecord);
         s.Commit(kS1);
       },
       20086, "Cannot write used page"},
      {"commit of a page marked clean",
       [](TestPageStore& s) {
         TABSPage* page = s.AddPage(kS1, ptTableRecord);
         // Clears the flag while the page remains on the session's dirty list, so the two
         // disagree. The pin is returned next, otherwise commit would report the pinned page
         // (20086) instead of the mismatch (20085).
         page->Dirty = false;
         s.PutPage(*page);
         s.Commit(kS1);
       },
       20085, "Invalid dirty page"},
      {"rollback of a page marked clean",
       [](TestPageStore& s) {
         TABSPage* page = s.AddPage(kS1, ptTableRecord);
         // The same disagreement between flag and list as in the commit case, but rollback reports
         // it under its own code, 20087.
         page->Dirty = false;
         s.PutPage(*page);
         s.Rollback(kS1);
       },
       20087, "Invalid index page"},
      {"rollback with a dirty page pinned",
       [](TestPageStore& s) {
         s.AddPage(kS1, ptTableRecord);
         s.Rollback(kS1);
       },
       20088, "Cannot remove used page"},
      {"close with uncommitted pages",
       [](TestPageStore& s) {
         // The pin is given back at once, so what Close objects to is the uncommitted page itself
         // and not a page in use.
         s.PutPage(*s.AddPage(kS1, ptTableRecord));
         s.Close();
       },
       20097, "Cannot free not commited pages"},
      {"commit after another session's commit of the same page",
       [](TestPageStore& s) {
         int32_t p = AddCommittedPage(s, kS3, 1);
         // Both sessions change their own copy of the same committed version before either
         // commits. Session 1 commits first, which makes session 2's copy outdated, and the fresh
         // store numbers its first page 0, hence the number in the message.
         WritePageByte(s, kS1, p, 2);
         WritePageByte(s, kS2, p, 3);
         s.Commit(kS1);
         s.Commit(kS2);
       },
       20089, "Page 0 was changed by another session. Transaction must be rolled back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestPageStore store(512, 40);
    ExpectEngineError([&] { c.action(store); }, c.code, c.message);
  }
  NoNumberStore no_number;
  ExpectEngineError([&] { no_number.AddPage(kS1, ptTableRecord); }, 20064, "Invalid page number");
}

// A pin belongs to one session at a time but can be taken repeatedly by it. Two gets return the
// same object with a count of 2, so one release still leaves session 2 refused and the second
// release lets it in.
TEST_F(PageManagerTest, SecondSessionGetsAPageOnceItIsReleased) {
  int32_t p = AddCommittedPage(store_, kS3, 7);
  TABSPage* page = store_.GetPage(kS1, p, kAnyPageType, false);
  EXPECT_EQ(store_.GetPage(kS1, p, kAnyPageType, false), page);  // pins nest
  EXPECT_EQ(page->UseCount, 2);
  EXPECT_THROW(store_.GetPage(kS2, p, kAnyPageType, false), EABSException);
  store_.PutPage(*page);
  EXPECT_THROW(store_.GetPage(kS2, p, kAnyPageType, false), EABSException);
  store_.PutPage(*page);
  TABSPage* second = store_.GetPage(kS2, p, kAnyPageType, false);
  EXPECT_EQ(second, page);
  // The page object is handed over rather than copied, so its owner field has to change to the new
  // session with the pin.
  EXPECT_EQ(second->SessionID, kS2);
  store_.PutPage(*second);
}

// Follows one page through a change and a commit, checking the view of the writer, of the other
// sessions and of the store at both stages.
TEST_F(PageManagerTest, ChangesStayWithTheirSessionUntilCommit) {
  int32_t p = AddCommittedPage(store_, kS3, 1);
  WritePageByte(store_, kS1, p, 2);
  EXPECT_EQ(DirtyCount(store_, kS1), 1);
  EXPECT_EQ(SharedNumbers(store_), std::vector<int32_t>{});
  // The sole cached copy has moved to session 1's dirty list, so session 2 must cause exactly one
  // read from the store. Without that read it would be looking at uncommitted bytes.
  int reads = store_.Reads;
  EXPECT_EQ(ReadPageByte(store_, kS2, p), 1);  // from the store
  EXPECT_EQ(store_.Reads, reads + 1);
  EXPECT_EQ(ReadPageByte(store_, kS1, p), 2);
  EXPECT_EQ(store_.StoredByte(p), 1);
  store_.Commit(kS1);
  EXPECT_EQ(store_.StoredByte(p), 2);
  EXPECT_EQ(ReadPageByte(store_, kS2, p), 2);
  EXPECT_EQ(ReadPageByte(store_, kS3, p), 2);
  EXPECT_EQ(SharedNumbers(store_), std::vector<int32_t>{p});
  EXPECT_EQ(DirtyCount(store_, kS1), 0);
}

TEST_F(PageManagerTest, CommitWritesInAscendingOrderAndKeepsPagesWhileThereIsRoom) {
  std::vector<int32_t> pages;
  for (int i = 0; i < 6; ++i) pages.push_back(AddCommittedPage(store_, kS3, 0));
  // Creating the six pages wrote them too, so the record is cleared to leave just the writes of
  // the commit under test.
  store_.WriteOrder.clear();
  store_.SetCapacity(3);
  store_.Close();  // start from an empty cache
  // The pages are changed in the order 4, 1, 5, 0, so the ascending write order checked below
  // cannot come from the order of the changes.
  for (int32_t p : {pages[4], pages[1], pages[5], pages[0]}) {
    WritePageByte(store_, kS1, p, static_cast<uint8_t>(p + 10));
  }
  store_.Commit(kS1);
  EXPECT_EQ(store_.WriteOrder, (std::vector<int32_t>{pages[0], pages[1], pages[4], pages[5]}));
  // With a capacity of 3 the first three pages written stay cached, and page 5 finds no room. It
  // has still been stored, which the loop over the stored bytes confirms.
  EXPECT_EQ(SharedNumbers(store_), (std::vector<int32_t>{pages[0], pages[1], pages[4]}));
  for (int32_t p : {pages[4], pages[1], pages[5], pages[0]}) EXPECT_EQ(store_.StoredByte(p), p + 10);
}

TEST_F(PageManagerTest, NewPagesCarryTheirTypeAndARandomVersion) {
  platform::SetRandomSeed(2024);
  int32_t expected_version = platform::RtlRandom(0x3FFFFFFF);
  // Setting the seed again replays the sequence, so AddPage must draw the same number as the call
  // above. This holds as long as the version is the first random number AddPage takes, with the
  // same upper bound.
  platform::SetRandomSeed(2024);
  TABSPage* page = store_.AddPage(kS1, ptTableBlob);
  EXPECT_EQ(page_header::PageType(page->Header()), ptTableBlob);
  EXPECT_EQ(page_header::Version(page->Header()), expected_version);
  EXPECT_TRUE(page->Dirty);
  EXPECT_EQ(page->UseCount, 1);
  EXPECT_EQ(page->List(), &store_.FindSessionPages(kS1)->DirtyPages);
  store_.PutPage(*page);
  // The number is recorded apart from the dirty list because rollback has to give a new page back
  // to the store, whereas a changed page is merely dropped.
  EXPECT_EQ(store_.FindSessionPages(kS1)->AddedPages, std::vector<int32_t>{page->PageNo});
  store_.Rollback(kS1);
}

// Combines the three kinds of change in one session. Rollback has to free the added page, forget
// the removal and discard the changed copy.
TEST_F(PageManagerTest, RollbackFreesAddedPagesAndKeepsRemovedOnes) {
  int32_t kept = AddCommittedPage(store_, kS3, 5);
  int32_t changed = AddCommittedPage(store_, kS3, 6);
  TABSPage* added = store_.AddPage(kS1, ptTableRecord);
  int32_t added_no = added->PageNo;
  store_.PutPage(*added);
  store_.RemovePage(kS1, kept);
  WritePageByte(store_, kS1, changed, 60);
  store_.Rollback(kS1);
  EXPECT_EQ(store_.Images.count(added_no), 0u);
  EXPECT_EQ(store_.Images.count(kept), 1u);
  EXPECT_EQ(DirtyCount(store_, kS1), 0);
  // Changing the page took it off the shared list and rollback dropped that copy, so the old byte
  // 6 can come from the store alone, at the cost of one read.
  int reads = store_.Reads;
  EXPECT_EQ(ReadPageByte(store_, kS1, changed), 6);
  EXPECT_EQ(store_.Reads, reads + 1);
  // If rollback had left the removal on the session's list, this commit would free the kept page
  // now.
  store_.Commit(kS1);  // nothing left to do
  EXPECT_EQ(store_.Images.count(kept), 1u);
}

TEST_F(PageManagerTest, CommitFreesRemovedPagesOnceAndDropsTheirCopies) {
  int32_t p = AddCommittedPage(store_, kS3, 5);
  int32_t q = AddCommittedPage(store_, kS3, 6);
  EXPECT_EQ(ReadPageByte(store_, kS2, p), 5);  // a cached copy
  WritePageByte(store_, kS1, q, 7);
  store_.RemovePage(kS1, p);
  // Repeating the removal must not queue a second free. Page q is removed after being changed,
  // which covers the other overlap: its dirty copy must not be written before the page is freed.
  store_.RemovePage(kS1, p);
  store_.RemovePage(kS1, q);
  int writes = store_.Writes;
  store_.Commit(kS1);  // the store refuses a double free
  EXPECT_EQ(store_.Writes, writes);  // a removed page is not written
  EXPECT_TRUE(store_.Images.empty());
  EXPECT_EQ(SharedNumbers(store_), std::vector<int32_t>{});
}

// Reads seven pages through a cache of three and follows which number drops out. The expected sets
// rest on the exact order of gets and releases, so an added read changes the later results.
TEST_F(PageManagerTest, EvictsFromTheLeastRecentlyUsedAndNeverAPinnedPage) {
  for (int i = 0; i < 7; ++i) AddCommittedPage(store_, kS3, static_cast<uint8_t>(i));
  store_.Close();
  store_.SetCapacity(3);
  for (int32_t p : {0, 1, 2}) ReadPageByte(store_, kS1, p);
  EXPECT_EQ(SharedNumbers(store_), (std::vector<int32_t>{0, 1, 2}));
  TABSPage* pinned = store_.GetPage(kS1, 0, kAnyPageType, false);
  // Page 0 is the oldest but pinned, so page 1 is evicted in its place. The next read evicts page
  // 2 for the same reason.
  ReadPageByte(store_, kS1, 3);
  EXPECT_EQ(SharedNumbers(store_), (std::vector<int32_t>{0, 2, 3}));
  ReadPageByte(store_, kS1, 4);
  EXPECT_EQ(SharedNumbers(store_), (std::vector<int32_t>{0, 3, 4}));
  // The release moves page 0 to the recent end, leaving page 3 as the oldest. Reading page 5
  // therefore evicts 3 and keeps 0.
  store_.PutPage(*pinned);  // now the most recently used
  ReadPageByte(store_, kS1, 5);
  EXPECT_EQ(SharedNumbers(store_), (std::vector<int32_t>{0, 4, 5}));

  // With every other page pinned the list stays over its capacity.
  std::vector<TABSPage*> pins;
  for (int32_t p : {0, 4, 5, 1}) pins.push_back(store_.GetPage(kS2, p, kAnyPageType, false));
  // Four pages are pinned against a capacity of 3, so page 6 is the one candidate for eviction and
  // is gone once its own pin is returned.
  ReadPageByte(store_, kS2, 6);
  EXPECT_EQ(SharedNumbers(store_), (std::vector<int32_t>{0, 1, 4, 5}));
  // The pins are returned in the order 0, 4, 5, 1. Releasing page 0 finds four pages in a list for
  // three and drops it. The list then fits, so the other three stay.
  for (TABSPage* page : pins) store_.PutPage(*page);
  EXPECT_EQ(SharedNumbers(store_), (std::vector<int32_t>{1, 4, 5}));
  int reads = store_.Reads;
  EXPECT_EQ(ReadPageByte(store_, kS1, 0), 0);  // evicted, so read again
  EXPECT_EQ(store_.Reads, reads + 1);
}

TEST_F(PageManagerTest, TypeCheckIsSkippedForAnyTypeAndWithoutHeaders) {
  int32_t p = AddCommittedPage(store_, kS3, 1, ptTableIndex);
  store_.Close();
  // The first get after Close reads an index page with no type demanded. The second Close forces
  // another read, this time with the right type named, so both ways past the check are taken on a
  // page from the store.
  store_.PutPage(*store_.GetPage(kS1, p, kAnyPageType, false));
  store_.Close();
  store_.PutPage(*store_.GetPage(kS1, p, ptTableIndex, false));

  // A header size of 0 makes the data start at the buffer's first byte. The page is added under
  // one type and later asked for under another, which must pass because there is nowhere to keep a
  // type.
  TestPageStore headerless(256, 0);
  TABSPage* page = headerless.AddPage(kS1, ptTableIndex);
  int32_t q = page->PageNo;
  EXPECT_EQ(page->Data(), page->Buffer());
  EXPECT_EQ(page->Data()[8], 0);  // no header, so no type written
  headerless.PutPage(*page);
  headerless.Commit(kS1);
  headerless.Close();
  headerless.PutPage(*headerless.GetPage(kS1, q, ptTableRecord, false));
}

// Mend: a page that failed to read or had the wrong type is not cached.
TEST_F(PageManagerTest, FailedReadsLeaveNothingCached) {
  int32_t p = AddCommittedPage(store_, kS3, 9, ptTableIndex);
  store_.Close();
  store_.FailNthRead(1);
  ExpectEngineError([&] { store_.GetPage(kS1, p, ptTableIndex, false); }, test::kInjectedFailure,
                    "Injected read failure");
  EXPECT_EQ(store_.SharedPages().Count(), 0);
  // Here the read succeeds and the type is refused, a later point of failure than the injected
  // one. The list must be empty after this too, or the next get would find a rejected page in the
  // cache.
  EXPECT_THROW(store_.GetPage(kS1, p, ptTableRecord, false), EABSException);
  EXPECT_EQ(store_.SharedPages().Count(), 0);
  int reads = store_.Reads;
  TABSPage* page = store_.GetPage(kS1, p, ptTableIndex, false);
  EXPECT_EQ(store_.Reads, reads + 1);
  EXPECT_EQ(page->Data()[0], 9);
  store_.PutPage(*page);
}

// Mend: commit checks everything first, writes in order, frees last; a
// failing write frees nothing and leaves the rest dirty.
TEST_F(PageManagerTest, FailedWriteFreesNothingAndCanBeRetried) {
  std::vector<int32_t> pages;
  for (int i = 0; i < 4; ++i) pages.push_back(AddCommittedPage(store_, kS3, 1));
  EXPECT_EQ(ReadPageByte(store_, kS2, pages[3]), 1);
  store_.RemovePage(kS1, pages[3]);
  for (int i = 0; i < 3; ++i) WritePageByte(store_, kS1, pages[i], 2);
  // Pages are written in ascending order, so the first is stored, the second fails and the third
  // is not reached. That leaves two of the three dirty, and the removed page stays allocated
  // because frees come after all writes.
  store_.FailNthWrite(2);
  ExpectEngineError([&] { store_.Commit(kS1); }, test::kInjectedFailure, "Injected write failure");
  EXPECT_EQ(store_.StoredByte(pages[0]), 2);
  EXPECT_EQ(store_.StoredByte(pages[1]), 1);
  EXPECT_EQ(store_.Images.count(pages[3]), 1u);  // still allocated
  EXPECT_EQ(DirtyCount(store_, kS1), 2);
  for (const TABSPage* page : store_.FindSessionPages(kS1)->DirtyPages) EXPECT_TRUE(page->Dirty);
  // The failed write must not cost the session its change: it still sees 2 while the store holds
  // 1, so the second commit has the bytes to write.
  EXPECT_EQ(ReadPageByte(store_, kS1, pages[1]), 2);

  store_.Commit(kS1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(store_.StoredByte(pages[i]), 2);
  EXPECT_EQ(store_.Images.count(pages[3]), 0u);
  EXPECT_TRUE(store_.FindSessionPages(kS1)->RemovedPages.empty());
}

// One pinned page is enough to refuse the commit, and the refusal has to come before any write,
// free or drop. Even the cached copy of the page to be removed is still listed afterwards.
TEST_F(PageManagerTest, RefusedCommitChangesNothing) {
  int32_t p = AddCommittedPage(store_, kS3, 1);
  int32_t q = AddCommittedPage(store_, kS3, 1);
  EXPECT_EQ(ReadPageByte(store_, kS2, p), 1);
  store_.RemovePage(kS1, p);
  WritePageByte(store_, kS1, q, 2);
  TABSPage* pinned = store_.AddPage(kS1, ptTableRecord);
  int writes = store_.Writes;
  ExpectEngineError([&] { store_.Commit(kS1); }, 20086, "Cannot write used page");
  EXPECT_EQ(store_.Writes, writes);
  EXPECT_EQ(store_.Frees, 0);
  EXPECT_EQ(SharedNumbers(store_), std::vector<int32_t>{p});
  EXPECT_EQ(DirtyCount(store_, kS1), 2);
  store_.PutPage(*pinned);
  store_.Commit(kS1);
  EXPECT_EQ(store_.Images.count(p), 0u);
}

// Page p could be dropped by itself, but the pinned new page makes rollback fail. Dropping p
// before finding the pin would leave the session with half its changes, so p must still read 2.
TEST_F(PageManagerTest, RollbackChecksEveryPageBeforeDroppingAny) {
  int32_t p = AddCommittedPage(store_, kS3, 1);
  WritePageByte(store_, kS1, p, 2);
  TABSPage* pinned = store_.AddPage(kS1, ptTableRecord);
  ExpectEngineError([&] { store_.Rollback(kS1); }, 20088, "Cannot remove used page");
  EXPECT_EQ(DirtyCount(store_, kS1), 2);
  EXPECT_EQ(ReadPageByte(store_, kS1, p), 2);
  store_.PutPage(*pinned);
  store_.Rollback(kS1);
  EXPECT_EQ(ReadPageByte(store_, kS1, p), 1);
}

TEST_F(PageManagerTest, FailedFreeIsResumedWithoutFreeingTwice) {
  std::vector<int32_t> pages;
  for (int i = 0; i < 3; ++i) pages.push_back(AddCommittedPage(store_, kS3, 1));
  for (int32_t p : pages) store_.RemovePage(kS1, p);
  // The first free succeeds and the second raises an error, leaving two of three images. The next
  // commit must continue with those two, because the store raises an error when a page is freed
  // twice.
  store_.FailNthFree(2);
  EXPECT_THROW(store_.Commit(kS1), EABSException);
  EXPECT_EQ(store_.Images.size(), 2u);
  store_.Commit(kS1);
  EXPECT_TRUE(store_.Images.empty());
}

// Calls the phases by hand to show what separates them: the check stores nothing, the write stores
// q but keeps p allocated, and the last phase frees p.
TEST_F(PageManagerTest, CommitPhasesCanRunApart) {
  int32_t p = AddCommittedPage(store_, kS3, 1);
  int32_t q = AddCommittedPage(store_, kS3, 1);
  store_.RemovePage(kS1, p);
  WritePageByte(store_, kS1, q, 3);
  store_.CommitCheck(kS1);
  EXPECT_EQ(store_.StoredByte(q), 1);
  store_.CommitWrite(kS1);
  EXPECT_EQ(store_.StoredByte(q), 3);
  EXPECT_EQ(store_.Images.count(p), 1u);
  store_.CommitFree(kS1);
  EXPECT_EQ(store_.Images.count(p), 0u);
}

// An owner that stores the pages itself (through a journal) has the cache
// take them as they are: nothing is written again, the added pages stay.
TEST_F(PageManagerTest, AdoptTakesPagesTheOwnerStored) {
  int32_t removed = AddCommittedPage(store_, kS3, 1);
  int32_t changed = AddCommittedPage(store_, kS3, 1);
  EXPECT_EQ(ReadPageByte(store_, kS2, removed), 1);  // a cached copy
  store_.RemovePage(kS1, removed);
  WritePageByte(store_, kS1, changed, 3);
  TABSPage* added = store_.AddPage(kS1, ptTableRecord);
  added->Data()[0] = 4;
  const int32_t added_no = added->PageNo;
  store_.PutPage(*added);
  // Opened so that the test can see adoption close it, as the savepoint depth of 0 shows further
  // down.
  store_.SetSavepoint(kS1);

  store_.CommitCheck(kS1);
  std::vector<int32_t> visited;
  // The visitor plays the owner and copies the buffers straight into the images, past WritePage.
  // The write counter therefore stays put, and a rise during CommitAdopt would mean the pages were
  // written again.
  store_.VisitPagesToWrite(kS1, [&](TABSPage& page) {
    visited.push_back(page.PageNo);
    store_.Images[page.PageNo].assign(page.Buffer(), page.Buffer() + store_.PageSize());
  });
  EXPECT_EQ(visited, (std::vector<int32_t>{changed, added_no}));
  const int writes = store_.Writes;
  store_.CommitAdopt(kS1);
  EXPECT_EQ(store_.Writes, writes);
  EXPECT_EQ(DirtyCount(store_, kS1), 0);
  // The removed page's cached copy is dropped on adoption, before the page is freed in the store.
  // The changed and added pages are now shared, so session 2 reads both without a store read.
  EXPECT_EQ(SharedNumbers(store_), (std::vector<int32_t>{changed, added_no}));
  EXPECT_EQ(store_.FindSessionPages(kS1)->Save.Depth, 0);
  EXPECT_TRUE(store_.FindSessionPages(kS1)->AddedPages.empty());
  const int reads = store_.Reads;
  EXPECT_EQ(ReadPageByte(store_, kS2, changed), 3);
  EXPECT_EQ(ReadPageByte(store_, kS2, added_no), 4);
  EXPECT_EQ(store_.Reads, reads);
  EXPECT_EQ(store_.Images.count(removed), 1u);
  store_.CommitFree(kS1);
  EXPECT_EQ(store_.Images.count(removed), 0u);
  store_.Rollback(kS1);  // the added page is committed: nothing to free
  EXPECT_EQ(store_.Images.count(added_no), 1u);
}

// Mend: one cached copy per number; the newest commit supersedes the rest.
TEST_F(PageManagerTest, CommitReplacesAnUnpinnedOlderCopy) {
  int32_t p = AddCommittedPage(store_, kS3, 1);
  store_.Close();
  WritePageByte(store_, kS1, p, 2);
  EXPECT_EQ(ReadPageByte(store_, kS2, p), 1);
  EXPECT_EQ(SharedNumbers(store_), std::vector<int32_t>{p});
  store_.Commit(kS1);
  EXPECT_EQ(SharedNumbers(store_), std::vector<int32_t>{p});
  EXPECT_EQ(ReadPageByte(store_, kS2, p), 2);
}

// A reader holding a pin keeps the bytes it started with. The commit cannot drop that copy, so it
// marks it superseded and lists the new one beside it until the reader lets go.
TEST_F(PageManagerTest, PinnedOlderCopyLeavesAtItsLastRelease) {
  int32_t p = AddCommittedPage(store_, kS3, 1);
  store_.Close();
  WritePageByte(store_, kS1, p, 2);
  TABSPage* old_copy = store_.GetPage(kS2, p, kAnyPageType, false);
  store_.Commit(kS1);
  EXPECT_TRUE(old_copy->Superseded());
  EXPECT_EQ(SharedNumbers(store_), (std::vector<int32_t>{p, p}));
  // A lookup has to skip the superseded copy. Matching by number alone could find the one pinned
  // by session 2 and refuse session 3.
  EXPECT_EQ(ReadPageByte(store_, kS3, p), 2);  // the new copy, not a pin conflict
  EXPECT_EQ(old_copy->Data()[0], 1);
  store_.PutPage(*old_copy);
  EXPECT_EQ(SharedNumbers(store_), std::vector<int32_t>{p});
  EXPECT_EQ(ReadPageByte(store_, kS2, p), 2);
  store_.Commit(kS2);  // nothing changed, nothing refused
}

// Whichever session commits second on the same starting version is refused, whether it changed or
// removed the page. Only a rollback clears the conflict; the session then sees 2, and its next
// change to 4 commits normally.
TEST_F(PageManagerTest, FirstCommitWins) {
  struct Case {
    const char* name;
    std::function<void(TestPageStore&, int32_t)> second_session_change;
  };
  const std::vector<Case> cases = {
      {"change released before the commit", [](TestPageStore& s, int32_t p) { WritePageByte(s, kS2, p, 3); }},
      {"removal before the commit", [](TestPageStore& s, int32_t p) { s.RemovePage(kS2, p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestPageStore store(512, 40);
    int32_t p = AddCommittedPage(store, kS3, 1);
    WritePageByte(store, kS1, p, 2);
    c.second_session_change(store, p);
    store.Commit(kS1);
    ExpectEngineError([&] { store.Commit(kS2); }, 20089,
                      "Page 0 was changed by another session. Transaction must be rolled back");
    EXPECT_EQ(store.StoredByte(p), 2);
    store.Rollback(kS2);
    EXPECT_EQ(ReadPageByte(store, kS2, p), 2);
    WritePageByte(store, kS2, p, 4);
    store.Commit(kS2);
    EXPECT_EQ(store.StoredByte(p), 4);
  }

  // A change made under a pin taken before the other commit.
  TestPageStore store(512, 40);
  int32_t p = AddCommittedPage(store, kS3, 1);
  store.Close();
  WritePageByte(store, kS1, p, 2);
  TABSPage* old_copy = store.GetPage(kS2, p, kAnyPageType, false);
  store.Commit(kS1);
  // The copy was superseded while pinned and is changed afterwards. It moves to the dirty list
  // already outdated, and the commit must still refuse it or byte 3 would overwrite the committed
  // 2.
  old_copy->MarkDirty();
  old_copy->Data()[0] = 3;
  store.PutPage(*old_copy);
  EXPECT_THROW(store.Commit(kS2), EABSException);
  EXPECT_EQ(store.StoredByte(p), 2);
  store.Rollback(kS2);
  EXPECT_EQ(ReadPageByte(store, kS2, p), 2);

  // A removal committed first makes the other session's change refused.
  TestPageStore removal(512, 40);
  int32_t q = AddCommittedPage(removal, kS3, 1);
  removal.RemovePage(kS1, q);
  // Session 1 has only noted the removal so far, so the page can still be changed here. Once that
  // removal commits, writing session 2's copy would store a page that no longer exists, and
  // rolling back must not bring it back.
  WritePageByte(removal, kS2, q, 5);
  removal.Commit(kS1);
  EXPECT_THROW(removal.Commit(kS2), EABSException);
  removal.Rollback(kS2);
  EXPECT_TRUE(removal.Images.empty());
}

TEST_F(PageManagerTest, CloseDropsEverythingOnceCommitted) {
  int32_t p = AddCommittedPage(store_, kS3, 1);
  WritePageByte(store_, kS1, p, 2);
  EXPECT_THROW(store_.Close(), EABSException);
  EXPECT_EQ(DirtyCount(store_, kS1), 1);
  store_.Rollback(kS1);
  store_.Close();
  EXPECT_EQ(store_.SharedPages().Count(), 0);
  EXPECT_EQ(store_.FindSessionPages(kS1), nullptr);
  // A manager destroyed with changes left frees them silently.
  TestPageStore abandoned(512, 40);
  // Leaves an uncommitted page, and the next line a pinned one, for the destructor to clear up. An
  // exception leaving a destructor would normally end the whole test program, so Close's refusal
  // cannot apply there.
  abandoned.PutPage(*abandoned.AddPage(kS1, ptTableRecord));
  abandoned.GetPage(kS2, AddCommittedPage(abandoned, kS3, 3), kAnyPageType, false);
}

TEST_F(PageManagerTest, CapacityFollowsAvailableMemory) {
  TestPageStore fresh(512, 40);
  // One shared page is allowed for every 64 KiB of available memory, up to 16384 pages. 512 MiB
  // gives 8192, and from 1 GiB on the upper limit applies.
  int64_t expected = std::min<int64_t>(MemoryManager().GetAvailableMemory() / 65536, 16384);
  EXPECT_EQ(fresh.Capacity(), expected);
}

// A session's changed pages take the shared pages' room beyond the floor
// of 1000, and give it back when they go.
TEST_F(PageManagerTest, SharedPagesGiveWayToChangedOnes) {
  TestPageStore store(512, 40);
  store.SetCapacity(2000);
  const int32_t dirty_capacity = store.DirtyCapacity();
  // Asserted rather than expected, because the page counts below are worked out from 8000 and
  // would mean nothing with another value.
  ASSERT_EQ(dirty_capacity, 8000);
  std::vector<int32_t> committed;
  for (int i = 0; i < 2000; ++i) committed.push_back(AddCommittedPage(store, kS2, 1));
  auto read_all = [&] {
    for (int32_t page_no : committed) ReadPageByte(store, kS1, page_no);
  };
  read_all();
  EXPECT_EQ(store.SharedPages().Count(), 2000);
  // Adds 7500 uncommitted pages. Together with the 1500 shared pages left that makes 9000, the
  // dirty capacity plus the floor of 1000.
  for (int i = 0; i < dirty_capacity - 500; ++i) test::AddPageWithByte(store, kS1, 2);
  EXPECT_EQ(store.SharedPages().Count(), 1500);
  read_all();
  EXPECT_EQ(store.SharedPages().Count(), 1500) << "reads do not take the room back";
  // This brings the session to 8500 changed pages, past the dirty capacity, yet the shared list
  // stops shrinking at 1000.
  for (int i = 0; i < 1000; ++i) test::AddPageWithByte(store, kS1, 2);
  EXPECT_EQ(store.SharedPages().Count(), 1000) << "never below the floor";
  store.Rollback(kS1);
  read_all();
  EXPECT_EQ(store.SharedPages().Count(), 2000);
}

// Pages that leave memory (evicted, rolled back, spilled or superseded)
// hand their buffers on: what a page read or made next holds must be its
// own bytes, a new page's zeros included.
TEST_F(PageManagerTest, BuffersOfPagesThatLeftHoldNothingOfThemAfterwards) {
  store_.SetCapacity(4);
  std::vector<int32_t> committed;
  for (uint8_t fill = 1; fill <= 12; ++fill) {
    const int32_t page_no = test::AddFilledPage(store_, kS2, fill, ptTableRecord);
    store_.Commit(kS2);
    committed.push_back(page_no);
  }
  auto expect_filled = [&](int32_t page_no, uint8_t fill, const char* stage) {
    // Compares the whole data area and not just its first byte, so a buffer only partly
    // overwritten after reuse shows up as well.
    TABSPage* page = store_.GetPage(kS1, page_no, kAnyPageType, false);
    const std::vector<uint8_t> want(static_cast<size_t>(page->DataSize()), fill);
    EXPECT_EQ(std::vector<uint8_t>(page->Data(), page->Data() + page->DataSize()), want) << stage << " " << page_no;
    store_.PutPage(*page);
  };
  for (size_t i = 0; i < committed.size(); ++i) expect_filled(committed[i], static_cast<uint8_t>(i + 1), "read");
  // Fills three buffers with 0xEE and lets the rollback release them, so a new page that takes one
  // over without clearing it would fail the zero count below.
  for (int i = 0; i < 3; ++i) test::AddFilledPage(store_, kS1, 0xEE, ptTableRecord);
  store_.Rollback(kS1);
  for (int i = 0; i < 6; ++i) {
    TABSPage* page = store_.AddPage(kS1, ptTableRecord);
    EXPECT_EQ(std::count(page->Data(), page->Data() + page->DataSize(), 0), page->DataSize()) << "new page " << i;
    store_.PutPage(*page);
  }
  store_.Rollback(kS1);
  // The test comes before the decrement, so the body sees 11 down to 0 and the unsigned index does
  // not wrap inside it. Reading backwards also pairs pages and buffers differently from the first
  // pass.
  for (size_t i = committed.size(); i-- > 0;) expect_filled(committed[i], static_cast<uint8_t>(i + 1), "read again");
}

TEST_F(PageManagerTest, VersionChecksRunOnlyForUnpinnedOrOwnPages) {
  // Reports every version as outdated, so a check that does take place leads to a counted reload.
  // The reload itself does nothing, which leaves the page's bytes alone.
  struct CountingStore : TestPageStore {
    CountingStore() : TestPageStore(512, 40) {}
    bool IsPageVersionCurrent(int32_t, TABSPage&) override { return false; }
    void StorePageVersion(int32_t, TABSPage&) override { ++stored; }
    void ReloadIfChanged(TABSPage&) override { ++reloads; }
    int stored = 0;
    int reloads = 0;
  };
  CountingStore store;
  store.SetCapacity(10);
  int32_t p = AddCommittedPage(store, kS3, 1);
  store.PutPage(*store.GetPage(kS1, p, kAnyPageType, true));  // cached: checked
  EXPECT_EQ(store.reloads, 1);
  store.PutPage(*store.GetPage(kS1, p, kAnyPageType, false));
  EXPECT_EQ(store.reloads, 1);
  TABSPage* page = store.GetPage(kS1, p, kAnyPageType, false);
  // The pin conflict has to be found before the version check. Reloading first would replace the
  // bytes under session 1, which still holds the page.
  EXPECT_THROW(store.GetPage(kS2, p, kAnyPageType, true), EABSException);
  EXPECT_EQ(store.reloads, 1);  // never reread under another session's pin
  store.PutPage(*page);
  // Earlier steps may have stored versions too, so the following read is judged by the difference
  // of one.
  int stored = store.stored;
  store.Close();
  store.PutPage(*store.GetPage(kS1, p, kAnyPageType, true));  // read: version stored
  EXPECT_EQ(store.stored, stored + 1);
  EXPECT_EQ(store.reloads, 1);
}

}  // namespace page_manager_test
}  // namespace roz
