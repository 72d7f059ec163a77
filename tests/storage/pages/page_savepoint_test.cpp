// The page cache's per-session savepoint: every kind of page a session can
// touch comes back as it was, a nested savepoint joins the outer one, a
// pinned page refuses the rollback and a release keeps the changes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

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

constexpr int32_t kS1 = 1;
constexpr int32_t kS2 = 2;

// Pages point into the store's images, as the in-memory engine does.
class BorrowingPageStore : public TestPageStore {
 public:
  bool ReadPage(TABSPage& page) override {
    ++Reads;
    page.BorrowBuffer(Images.at(page.PageNo).data());
    return true;
  }
  void WritePage(TABSPage& page) override {
    ++Writes;
    auto& image = Images.at(page.PageNo);
    if (image.data() != page.Buffer()) std::memcpy(image.data(), page.Buffer(), PageSize());
  }
};

// Each case changes the session's pages one way inside a savepoint; the
// rollback must give back the page set and the bytes the session sees.
struct SavepointCase {
  const char* name;
  std::function<void(TestPageStore&, int32_t a, int32_t b)> change;
};

class SavepointKinds : public ::testing::TestWithParam<SavepointCase> {};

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
                          TABSPage* first = s.GetPage(kS1, page_no, kAnyPageType, false);
                          WritePageByte(s, kS1, page_no, 0x57);
                          s.PutPage(*first);
                        }
                      }},
        SavepointCase{"added", [](TestPageStore& s, int32_t, int32_t) { AddPageWithByte(s, kS1, 0x77); }},
        SavepointCase{"added and removed", [](TestPageStore& s, int32_t, int32_t) {
                        s.RemovePage(kS1, AddPageWithByte(s, kS1, 0x77));
                      }},
        SavepointCase{"removed", [](TestPageStore& s, int32_t a, int32_t) { s.RemovePage(kS1, a); }},
        SavepointCase{"all at once", [](TestPageStore& s, int32_t a, int32_t b) {
                        WritePageByte(s, kS1, a, 0x55);
                        WritePageByte(s, kS1, a, 0x56);
                        WritePageByte(s, kS1, b, 0x66);
                        int32_t c = AddPageWithByte(s, kS1, 0x77);
                        WritePageByte(s, kS1, c, 0x78);
                        s.RemovePage(kS1, a);
                      }}),
    [](const ::testing::TestParamInfo<SavepointCase>& info) {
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
    ADD_FAILURE() << "no error";
  } catch (const EABSException& error) {
    EXPECT_EQ(error.NativeError(), 20088);
    EXPECT_EQ(error.Message(), "Cannot remove used page - Native error: 20088");
  }
  // The savepoint is still open: release the pin and roll back.
  store.PutPage(*page);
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
  WritePageByte(store, kS1, a, 0x77);
  store.RollbackToSavepoint(kS1);  // nothing open any more
  EXPECT_EQ(ReadPageByte(store, kS1, a), 0x77);
}

TEST(PageSavepoint, OtherSessionsAreUntouched) {
  TestPageStore store;
  int32_t a = AddCommittedPage(store, kS2, 0x11);
  int32_t b = AddCommittedPage(store, kS2, 0x22);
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
  for (int round = 0; round < 100; ++round) {
    store.SetSavepoint(kS1);
    WritePageByte(store, kS1, a, 0x55);
    if (round % 2 == 0) {
      store.RollbackToSavepoint(kS1);
    } else {
      store.ReleaseSavepoint(kS1);
      WritePageByte(store, kS1, a, 0x12);
    }
  }
  EXPECT_EQ(ReadPageByte(store, kS1, a), 0x12);
}

}  // namespace page_savepoint_test
}  // namespace roz
