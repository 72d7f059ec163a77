// The page cache's per-session savepoint: every kind of page a session can
// touch comes back as it was, a nested savepoint joins the outer one, a
// pinned page refuses the rollback and a release keeps the changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/storage/pages/page_manager.h"
#include "tests/storage/test_engine/session_pages_snapshot.h"
#include "tests/storage/test_page_store.h"
#include "tests/support/page_bytes.h"

namespace roz {
namespace page_savepoint_test {

using test::SessionPagesSnapshot;
using test::TakeSessionPagesSnapshot;
using test::AddCommittedPage;
using test::AddPageWithByte;
using test::ReadPageByte;
using test::TestPageStore;
using test::WritePageByte;

// Checks that a savepoint can take a session's pages back to an earlier state, byte for byte,
// without disturbing pages it does not own. The tests share one pattern: prepare pages, take a
// snapshot or image, open the savepoint, change pages, then roll back or release and compare. The
// parameterized cases run against a store that copies pages and one that lends its own memory,
// since restoring differs when the buffer is the store's image. A later group announces byte
// ranges or shifts, where the announcement has to come before the bytes change.
constexpr int32_t kS1 = 1;
constexpr int32_t kS2 = 2;

// Pages point into the store's images, as the in-memory engine does.
class BorrowingPageStore : public TestPageStore {
 public:
  // Hands out a pointer into the image instead of copying it. Changing the page without giving it
  // a buffer of its own first would alter the stored bytes at once, before any commit.
  bool ReadPage(TABSPage& page) override {
    ++Reads;
    page.BorrowBuffer(Images.at(page.PageNo).data());
    return true;
  }
  void WritePage(TABSPage& page) override {
    ++Writes;
    auto& image = Images.at(page.PageNo);
    // A page that still borrows the image already is the stored copy, and memcpy must not be given
    // overlapping source and target.
    if (image.data() != page.Buffer()) std::memcpy(image.data(), page.Buffer(), PageSize());
  }
};

// Each case changes the session's pages one way inside a savepoint; the
// rollback must give back the page set and the bytes the session sees.
struct SavepointCase {
  const char* name;
  // Page a has been changed by the session before the savepoint, and page b is marked for removal
  // but still allocated, so a case can read or change it.
  std::function<void(TestPageStore&, int32_t a, int32_t b)> change;
};

class SavepointKinds : public ::testing::TestWithParam<SavepointCase> {};

// Sets up work from before the savepoint, applies the case, rolls back and checks that this work
// alone survives. The final commit shows that the restored lists are usable: a is stored as 0x33
// and the removal of b is carried out.
template <typename Store>
void RunSavepointCase(const SavepointCase& c) {
  Store store;
  int32_t a = AddCommittedPage(store, kS2, 0x11);
  int32_t b = AddCommittedPage(store, kS2, 0x22);
  // Before the savepoint: page a already changed by the session, one page
  // added, one removed.
  WritePageByte(store, kS1, a, 0x33);
  int32_t added_before = AddPageWithByte(store, kS1, 0x44);
  store.RemovePage(kS1, b);
  SessionPagesSnapshot before = TakeSessionPagesSnapshot(store, kS1);
  // Taken as a copy of the bytes, so a case that writes through a borrowed buffer cannot change
  // the value it is later compared with.
  std::vector<uint8_t> stored_b = store.Images.at(b);

  store.SetSavepoint(kS1);
  c.change(store, a, b);
  store.RollbackToSavepoint(kS1);

  EXPECT_EQ(TakeSessionPagesSnapshot(store, kS1), before) << c.name;
  EXPECT_EQ(ReadPageByte(store, kS1, a), 0x33);
  EXPECT_EQ(ReadPageByte(store, kS1, b), 0x22);
  EXPECT_EQ(ReadPageByte(store, kS1, added_before), 0x44);
  EXPECT_EQ(store.Images.at(b), stored_b) << "the store's bytes of a shared page";
  // Whatever was added since has gone back to the store.
  EXPECT_EQ(store.Images.size(), 3u);
  // The session still commits what it did before the savepoint.
  store.Commit(kS1);
  EXPECT_EQ(ReadPageByte(store, kS2, a), 0x33);
  EXPECT_EQ(store.Images.count(b), 0u);
}

TEST_P(SavepointKinds, RollbackRestoresThePageSet) { RunSavepointCase<TestPageStore>(GetParam()); }
TEST_P(SavepointKinds, RollbackRestoresBorrowedBuffers) { RunSavepointCase<BorrowingPageStore>(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Pages, SavepointKinds,
    ::testing::Values(
        SavepointCase{"already dirty", [](TestPageStore& s, int32_t a, int32_t) { WritePageByte(s, kS1, a, 0x55); }},
        SavepointCase{"from the shared list",
                      [](TestPageStore& s, int32_t, int32_t b) { WritePageByte(s, kS1, b, 0x66); }},
        SavepointCase{"read only", [](TestPageStore& s, int32_t a, int32_t b) {
                        ReadPageByte(s, kS1, a);
                        ReadPageByte(s, kS1, b);
                      }},
        SavepointCase{"read first then changed", [](TestPageStore& s, int32_t a, int32_t b) {
                        ReadPageByte(s, kS1, a);
                        ReadPageByte(s, kS1, b);
                        WritePageByte(s, kS1, a, 0x55);
                        WritePageByte(s, kS1, b, 0x66);
                      }},
        SavepointCase{"changed under a second pin", [](TestPageStore& s, int32_t a, int32_t b) {
                        for (int32_t page_no : {a, b}) {
                          // The outer pin is still held when the write returns its own, so the
                          // page is changed and released without becoming unpinned in between. The
                          // rollback must still find the change after the last release.
                          TABSPage* first = s.GetPage(kS1, page_no, kAnyPageType, false);
                          WritePageByte(s, kS1, page_no, 0x57);
                          s.PutPage(*first);
                        }
                      }},
        SavepointCase{"added", [](TestPageStore& s, int32_t, int32_t) { AddPageWithByte(s, kS1, 0x77); }},
        SavepointCase{"added and removed", [](TestPageStore& s, int32_t, int32_t) {
                        // The page is on both the added and the removed list when the rollback
                        // comes. It has to be freed once, which brings the store back to three
                        // images.
                        s.RemovePage(kS1, AddPageWithByte(s, kS1, 0x77));
                      }},
        SavepointCase{"removed", [](TestPageStore& s, int32_t a, int32_t) { s.RemovePage(kS1, a); }},
        SavepointCase{"all at once", [](TestPageStore& s, int32_t a, int32_t b) {
                        WritePageByte(s, kS1, a, 0x55);
                        // A second change inside the same savepoint must not replace what was
                        // saved at the first. Rolling back has to give 0x33, the byte from before
                        // the savepoint, and not 0x55.
                        WritePageByte(s, kS1, a, 0x56);
                        WritePageByte(s, kS1, b, 0x66);
                        int32_t c = AddPageWithByte(s, kS1, 0x77);
                        WritePageByte(s, kS1, c, 0x78);
                        s.RemovePage(kS1, a);
                      }}),
    [](const ::testing::TestParamInfo<SavepointCase>& info) {
      // GoogleTest takes letters, digits and underscores in parameter names, so "read only"
      // becomes read_only.
      std::string name = info.param.name;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

TEST(PageSavepoint, ReleaseKeepsTheChanges) {
  TestPageStore store;
  int32_t a = AddCommittedPage(store, kS2, 0x11);
  store.SetSavepoint(kS1);
  WritePageByte(store, kS1, a, 0x55);
  int32_t c = AddPageWithByte(store, kS1, 0x77);
  store.ReleaseSavepoint(kS1);
  // A rollback to a savepoint that is no longer open does nothing.
  store.RollbackToSavepoint(kS1);
  store.Commit(kS1);
  EXPECT_EQ(ReadPageByte(store, kS2, a), 0x55);
  EXPECT_EQ(ReadPageByte(store, kS2, c), 0x77);
}

// Savepoints are counted rather than stacked: an inner rollback or release just closes its own
// level, and what happens to the pages is decided at the outermost one.
TEST(PageSavepoint, NestedSavepointJoinsTheOuterOne) {
  TestPageStore store;
  int32_t a = AddCommittedPage(store, kS2, 0x11);
  SessionPagesSnapshot before = TakeSessionPagesSnapshot(store, kS1);
  store.SetSavepoint(kS1);
  WritePageByte(store, kS1, a, 0x55);
  store.SetSavepoint(kS1);
  AddPageWithByte(store, kS1, 0x77);
  // The inner rollback leaves everything to the outer one.
  store.RollbackToSavepoint(kS1);
  EXPECT_EQ(ReadPageByte(store, kS1, a), 0x55);
  // Two images, the original page and the one added inside, show that the inner rollback freed
  // nothing. The outer rollback brings the count down to one.
  EXPECT_EQ(store.Images.size(), 2u);
  store.RollbackToSavepoint(kS1);
  EXPECT_EQ(TakeSessionPagesSnapshot(store, kS1), before);
  EXPECT_EQ(ReadPageByte(store, kS1, a), 0x11);
  EXPECT_EQ(store.Images.size(), 1u);

  // Inner release, outer rollback: the inner changes go too.
  store.SetSavepoint(kS1);
  store.SetSavepoint(kS1);
  WritePageByte(store, kS1, a, 0x66);
  store.ReleaseSavepoint(kS1);
  store.RollbackToSavepoint(kS1);
  EXPECT_EQ(ReadPageByte(store, kS1, a), 0x11);
}

TEST(PageSavepoint, PinnedPageRefusesTheRollback) {
  TestPageStore store;
  int32_t a = AddCommittedPage(store, kS2, 0x11);
  store.SetSavepoint(kS1);
  TABSPage* page = store.GetPage(kS1, a, kAnyPageType, false);
  page->MarkDirty();
  page->Data()[0] = 0x55;
  try {
    store.RollbackToSavepoint(kS1);
    // Reached if no exception was raised, which would otherwise let the test pass without checking
    // the refusal.
    ADD_FAILURE() << "no error";
  } catch (const EABSException& error) {
    EXPECT_EQ(error.NativeError(), 20088);
    EXPECT_EQ(error.Message(), "Cannot remove used page - Native error: 20088");
  }
  // The savepoint is still open: release the pin and roll back.
  store.PutPage(*page);
  // The refused attempt must not have used up the savepoint or the saved bytes, so the same call
  // succeeds once the pin is gone.
  store.RollbackToSavepoint(kS1);
  EXPECT_EQ(ReadPageByte(store, kS1, a), 0x11);
}

TEST(PageSavepoint, CommitAndRollbackEndTheSavepoint) {
  TestPageStore store;
  int32_t a = AddCommittedPage(store, kS2, 0x11);
  store.SetSavepoint(kS1);
  WritePageByte(store, kS1, a, 0x55);
  store.Commit(kS1);
  store.RollbackToSavepoint(kS1);
  EXPECT_EQ(ReadPageByte(store, kS2, a), 0x55);

  store.SetSavepoint(kS1);
  WritePageByte(store, kS1, a, 0x66);
  store.Rollback(kS1);
  // Written after the full rollback, outside any savepoint. Had the savepoint outlived that
  // rollback, the next call would undo this byte too.
  WritePageByte(store, kS1, a, 0x77);
  store.RollbackToSavepoint(kS1);  // nothing open any more
  EXPECT_EQ(ReadPageByte(store, kS1, a), 0x77);
}

TEST(PageSavepoint, OtherSessionsAreUntouched) {
  TestPageStore store;
  int32_t a = AddCommittedPage(store, kS2, 0x11);
  int32_t b = AddCommittedPage(store, kS2, 0x22);
  // Leaves session 2 with an uncommitted change while session 1 rolls back. Afterwards session 2
  // must still see 0x99 and session 1 the committed 0x22.
  WritePageByte(store, kS2, b, 0x99);
  store.SetSavepoint(kS1);
  WritePageByte(store, kS1, a, 0x55);
  store.RollbackToSavepoint(kS1);
  EXPECT_EQ(ReadPageByte(store, kS2, b), 0x99);
  EXPECT_EQ(ReadPageByte(store, kS1, b), 0x22);
}

TEST(PageSavepoint, CopyBuffersAreReused) {
  TestPageStore store;
  int32_t a = AddCommittedPage(store, kS2, 0x11);
  WritePageByte(store, kS1, a, 0x12);
  // Opens and closes a savepoint a hundred times on one page, alternating the two ways out, so
  // whatever is kept for a restore passes through many cycles.
  for (int round = 0; round < 100; ++round) {
    store.SetSavepoint(kS1);
    WritePageByte(store, kS1, a, 0x55);
    if (round % 2 == 0) {
      store.RollbackToSavepoint(kS1);
    } else {
      store.ReleaseSavepoint(kS1);
      // A release leaves 0x55 in place, so the byte is set back by hand and each round starts from
      // 0x12, as it does after a rollback.
      WritePageByte(store, kS1, a, 0x12);
    }
  }
  EXPECT_EQ(ReadPageByte(store, kS1, a), 0x12);
}

// Byte ranges and shifts announced instead of whole pages: a rollback gives
// back every byte of the page, a release keeps every change.
struct ByteChange {
  // Counted from the start of the page buffer, header included, so offset 4 lies in the header.
  int32_t Offset;
  int32_t Count;
  uint8_t Fill;
  bool Whole = false;  // announced with MarkDirty instead
  // Nonzero: the Count bytes move this far within themselves (announced
  // with MarkDirtyShift) and Fill goes into the bytes the move vacates.
  int32_t Shift = 0;
};

// Makes the change on plain bytes, so the same code serves the cached page and the expected image.
// For offset 100, count 400 and shift 20, bytes 100 to 479 move to 120 to 499 and 100 to 119 are
// filled. With shift -20 the fill goes into 480 to 499.
void ApplyChange(uint8_t* page, const ByteChange& change) {
  uint8_t* region = page + change.Offset;
  if (change.Shift == 0) {
    std::memset(region, change.Fill, static_cast<size_t>(change.Count));
    return;
  }
  const int32_t by = std::abs(change.Shift);
  // The shift may be as large as the count, which moves nothing and fills the region, but not
  // larger: the difference would be negative and turn into a huge size. The moves use memmove
  // because source and target usually overlap.
  const auto moved = static_cast<size_t>(change.Count - by);
  if (change.Shift > 0) {
    std::memmove(region + by, region, moved);
    std::memset(region, change.Fill, static_cast<size_t>(by));
  } else {
    std::memmove(region, region + by, moved);
    std::memset(region + moved, change.Fill, static_cast<size_t>(by));
  }
}

struct ByteRangeCase {
  const char* name;
  bool on_clean_page;  // else a page the session changed before
  // The inner lists matter because each one is applied between a get and a release of its own,
  // while changes within a list share one pin.
  std::vector<std::vector<ByteChange>> pins;  // the changes of each pin
};

// Copies the full buffer with its header while the page is pinned, since the pointer must not be
// used after the release.
std::vector<uint8_t> PageImage(TABSPageManager& store, int32_t session, int32_t page_no) {
  TABSPage* page = store.GetPage(session, page_no, kAnyPageType, false);
  std::vector<uint8_t> image(page->Buffer(), page->Buffer() + store.PageSize());
  store.PutPage(*page);
  return image;
}

// Announces a change before making it, because the old bytes can be saved only while they are
// still there. Later changes under the same pin are announced against the bytes the earlier ones
// left.
void ChangeBytes(TABSPageManager& store, int32_t session, int32_t page_no, const std::vector<ByteChange>& changes) {
  TABSPage* page = store.GetPage(session, page_no, kAnyPageType, false);
  for (const ByteChange& change : changes) {
    if (change.Whole) {
      page->MarkDirty();
    } else if (change.Shift != 0) {
      page->MarkDirtyShift(change.Offset, change.Count, change.Shift);
    } else {
      page->MarkDirtyBytes(change.Offset, change.Count);
    }
    ApplyChange(page->Buffer(), change);
  }
  store.PutPage(*page);
}

class ByteRanges : public ::testing::TestWithParam<ByteRangeCase> {};

// Runs the case twice on fresh stores, once ending in a rollback and once in a release followed by
// a commit. The commit lets session 2 confirm that the stored page has every announced change.
template <typename Store>
void RunByteRangeCase(const ByteRangeCase& c) {
  for (bool roll_back : {true, false}) {
    SCOPED_TRACE(roll_back ? "rollback" : "release");
    Store store;
    const int32_t page_no = AddCommittedPage(store, kS2, 0x11);
    if (!c.on_clean_page) {
      TABSPage* page = store.GetPage(kS1, page_no, kAnyPageType, false);
      page->MarkDirty();
      // Neighbouring bytes differ in this pattern, so bytes restored a little out of place show
      // up, which a uniform fill would hide. Starting behind the header leaves the page's own
      // fields intact.
      for (int32_t i = kDiskPageHeaderSize; i < store.PageSize(); ++i) page->Buffer()[i] = static_cast<uint8_t>(i * 7);
      store.PutPage(*page);
    }
    const SessionPagesSnapshot before = TakeSessionPagesSnapshot(store, kS1);
    const std::vector<uint8_t> image_before = PageImage(store, kS1, page_no);
    // The expected result is built by replaying the changes on a plain copy, without the cache,
    // and so does not depend on the code being tested.
    std::vector<uint8_t> image_after = image_before;
    for (const auto& changes : c.pins) {
      for (const ByteChange& change : changes) ApplyChange(image_after.data(), change);
    }
    store.SetSavepoint(kS1);
    for (const auto& changes : c.pins) ChangeBytes(store, kS1, page_no, changes);
    // Stops here if the changes themselves went wrong, since the comparisons after a rollback or
    // release would then prove nothing.
    ASSERT_EQ(PageImage(store, kS1, page_no), image_after) << c.name;
    if (roll_back) {
      store.RollbackToSavepoint(kS1);
      EXPECT_EQ(PageImage(store, kS1, page_no), image_before) << c.name;
      EXPECT_EQ(TakeSessionPagesSnapshot(store, kS1), before) << c.name;
    } else {
      store.ReleaseSavepoint(kS1);
      EXPECT_EQ(PageImage(store, kS1, page_no), image_after) << c.name;
      store.Commit(kS1);
      EXPECT_EQ(PageImage(store, kS2, page_no), image_after) << c.name;
    }
  }
}

TEST_P(ByteRanges, RollbackRestoresEveryByte) { RunByteRangeCase<TestPageStore>(GetParam()); }
TEST_P(ByteRanges, RollbackRestoresBorrowedBuffers) { RunByteRangeCase<BorrowingPageStore>(GetParam()); }

// The offsets fit a page of 4096 bytes, so 4095 is its last byte and an empty range may start at
// 4096. Overlaps test the order of restoring: ranges 100 to 149 and 120 to 179 share 120 to 149,
// where going back to 0xA1 would be wrong. The same applies to shifts, which have to be undone in
// reverse before an earlier range is put back.
INSTANTIATE_TEST_SUITE_P(
    Pages, ByteRanges,
    ::testing::Values(
        ByteRangeCase{"one range", false, {{{100, 8, 0xA1}}}},
        ByteRangeCase{"two ranges of one pin", false, {{{100, 8, 0xA1}, {3000, 40, 0xA2}}}},
        ByteRangeCase{"overlapping ranges of two pins", false, {{{100, 50, 0xA1}}, {{120, 60, 0xA2}}}},
        ByteRangeCase{"the same range twice", false, {{{500, 16, 0xA1}, {500, 16, 0xA2}}}},
        ByteRangeCase{"a range then the whole page", false, {{{100, 8, 0xA1}}, {{200, 300, 0xA2, true}}}},
        ByteRangeCase{"the whole page then a range", false, {{{200, 300, 0xA2, true}, {100, 8, 0xA1}}}},
        ByteRangeCase{"half a page or more", false, {{{1000, 2048, 0xA1}}, {{10, 4, 0xA2}}}},
        ByteRangeCase{"the header and the last byte", false, {{{4, 4, 0xA1}, {4095, 1, 0xA2}}}},
        ByteRangeCase{"nothing", false, {{{100, 0, 0xA1}}}},
        ByteRangeCase{"a range on a clean page", true, {{{100, 8, 0xA1}}, {{300, 8, 0xA2}}}},
        ByteRangeCase{"a range past the end", false, {{{4090, 0, 0xA1}, {4096, 0, 0xA3}}}},
        ByteRangeCase{"a shift up", false, {{{100, 400, 0xB1, false, 20}}}},
        ByteRangeCase{"a shift down", false, {{{100, 400, 0xB1, false, -20}}}},
        ByteRangeCase{"shifts up and down over one region", false,
                      {{{100, 400, 0xB1, false, 20}, {120, 380, 0xB2, false, -40}}, {{90, 500, 0xB3, false, 7}}}},
        ByteRangeCase{"a shift between ranges", false,
                      {{{150, 10, 0xA1}, {100, 400, 0xB1, false, 30}, {140, 40, 0xA2}}}},
        ByteRangeCase{"a shift then the whole page", false, {{{100, 400, 0xB1, false, 20}}, {{10, 4, 0xA2, true}}}},
        ByteRangeCase{"a shift of its whole length", false, {{{3000, 64, 0xB1, false, -64}}}},
        ByteRangeCase{"a shift of half a page or more", false, {{{0, 4096, 0xB1, false, 2048}}, {{10, 4, 0xA2}}}},
        ByteRangeCase{"a shift on a clean page", true, {{{100, 400, 0xB1, false, 20}}, {{300, 8, 0xA2}}}}),
    [](const ::testing::TestParamInfo<ByteRangeCase>& info) {
      // Spaces are replaced here as well, so "a shift up" becomes a_shift_up.
      std::string name = info.param.name;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

// Changes three pages per savepoint over fifty rounds. The pages are made dirty as a whole
// beforehand, so the ranges are announced on pages the session already owns.
TEST(PageSavepoint, RangesOfSeveralPagesAndOperations) {
  TestPageStore store;
  std::vector<int32_t> pages;
  for (uint8_t byte : {0x11, 0x22, 0x33}) pages.push_back(AddCommittedPage(store, kS2, byte));
  for (int32_t page_no : pages) ChangeBytes(store, kS1, page_no, {{50, 10, 0x40, true}});
  for (int round = 0; round < 50; ++round) {
    std::vector<std::vector<uint8_t>> before;
    for (int32_t page_no : pages) before.push_back(PageImage(store, kS1, page_no));
    store.SetSavepoint(kS1);
    for (size_t i = 0; i < pages.size(); ++i) {
      // Moves the range by 37 bytes per round and 11 per page: round 0 uses 40, 51 and 62, round 1
      // uses 77, 88 and 99. The remainder keeps offset plus 16 within 4055, inside the page.
      const int32_t offset = 40 + static_cast<int32_t>((round * 37 + i * 11) % 4000);
      ChangeBytes(store, kS1, pages[i], {{offset, 16, static_cast<uint8_t>(round)}});
    }
    // Every third round is undone, so rollbacks have to restore bytes that earlier released rounds
    // left behind, not the original page.
    if (round % 3 == 0) {
      store.RollbackToSavepoint(kS1);
      for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(PageImage(store, kS1, pages[i]), before[i]) << round;
    } else {
      store.ReleaseSavepoint(kS1);
    }
  }
}

// A change outside the announced ranges would survive a rollback: a debug
// build stops at the page's release.
TEST(PageSavepointDeathTest, ChangeOutsideTheAnnouncedRangesIsCaught) {
  // Makes the death test start the test program afresh for the child process instead of just
  // forking, which is more reliable if other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto change_beyond = [](const ByteChange& announced) {
    TestPageStore store;
    const int32_t page_no = AddCommittedPage(store, kS2, 0x11);
    // Changes the page before the savepoint, so that the later announcement applies to a page
    // already on the dirty list.
    ChangeBytes(store, kS1, page_no, {{50, 10, 0x40, true}});
    store.SetSavepoint(kS1);
    TABSPage* page = store.GetPage(kS1, page_no, kAnyPageType, false);
    if (announced.Shift != 0) {
      page->MarkDirtyShift(announced.Offset, announced.Count, announced.Shift);
    } else {
      page->MarkDirtyBytes(announced.Offset, announced.Count);
    }
    ApplyChange(page->Buffer(), announced);
    // Flips the first byte behind the announced region, 108 for the first call and 180 for the
    // second. Flipping all bits guarantees a difference whatever the byte was.
    page->Buffer()[announced.Offset + announced.Count] ^= 0xFF;
    store.PutPage(*page);
    store.RollbackToSavepoint(kS1);
  };
  // In a build without debug checks the macro simply runs the statement, so the function has to
  // get through its release and rollback there without an error.
  EXPECT_DEBUG_DEATH(change_beyond({100, 8, 0xA1}), "");
  EXPECT_DEBUG_DEATH(change_beyond({100, 80, 0xA1, false, 8}), "");
}

}  // namespace page_savepoint_test
}  // namespace roz
