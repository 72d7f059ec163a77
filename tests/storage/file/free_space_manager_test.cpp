// Free-space maps on 512-byte pages, where map boundaries come early.
#include "engine/storage/file/free_space_manager.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/pages/page_header.h"
#include "tests/storage/dbfile_fixture.h"
#include "tests/storage/dbfile_test_dir.h"

namespace roz::test {
namespace free_space_manager_test {

class FreeSpaceTest : public TempDirTest {
 protected:
  void Create(uint16_t page_size, uint16_t extent) {
    TABSDiskPageManager manager;
    manager.CreateDatabase(Path(), {}, page_size, extent);
    manager.CloseDatabase();
  }
  void Open() {
    manager_ = std::make_unique<TABSDiskPageManager>();
    bool read_only = false, repair = false, multi = false;
    manager_->OpenDatabase(Path(), {}, read_only, repair, false, multi);
  }
  TABSDatabaseFreeSpaceManager& Fsm() { return manager_->FreeSpaceManager(); }

  // Every page: map pages carry their type and are used; the oracle's pages
  // are used; the rest are free; the file never ends on a map page.
  void CheckAgainst(const std::set<int32_t>& used) {
    TABSDatabaseFreeSpaceManager& fsm = Fsm();
    fsm.LoadHeader();
    int32_t count = fsm.PageCount();
    ASSERT_EQ(std::filesystem::file_size(Path()), 380u + static_cast<uint64_t>(count) * manager_->PageSize());
    if (count > 0) {
      EXPECT_FALSE(fsm.IsServicePage(count - 1));
    }
    std::vector<uint8_t> bytes = ReadBytes(Path());
    int32_t last = -1;
    for (int32_t p = 0; p < count; ++p) {
      bool map = fsm.IsServicePage(p);
      uint16_t type = LoadLE<uint16_t>(&bytes[380 + static_cast<size_t>(p) * manager_->PageSize() + 8]);
      if (p % fsm.PagesPerPFS() == 0) {
        EXPECT_EQ(type, ptPFS) << p;
      } else if (map) {
        EXPECT_EQ(type, ptEAM) << p;
      }
      EXPECT_EQ(fsm.IsPageUsed(p), map || used.count(p) > 0) << p;
      if (!map && used.count(p) > 0) last = p;
    }
    EXPECT_EQ(fsm.LastUsedPageNo(), last);
  }

  std::unique_ptr<TABSDiskPageManager> manager_;
};

TEST_F(FreeSpaceTest, NewDatabaseGrowsToSixPages) {
  Create(4096, 8);
  Open();
  EXPECT_EQ(Fsm().AllocatePage(), 2);
  EXPECT_EQ(Fsm().PageCount(), 6);
  EXPECT_EQ(Fsm().AllocatePage(), 3);
  CheckAgainst({2, 3});
  // Freeing the highest page moves the highest used page down, no shrink yet.
  Fsm().FreePage(3);
  EXPECT_EQ(Fsm().LastUsedPageNo(), 2);
  EXPECT_EQ(Fsm().PageCount(), 6);
}

TEST_F(FreeSpaceTest, MapPagesLieWhereTheLayoutSays) {
  Create(512, 8);  // 472 data bytes: PFS every 3776 pages, EAM every 15104
  Open();
  EXPECT_EQ(Fsm().PagesPerPFS(), 3776);
  EXPECT_EQ(Fsm().PagesPerEAM(), 15104);
  EXPECT_EQ(Fsm().EamPageNo(1), 15105);
  for (int64_t p : {0, 1, 3776, 7552, 15104, 15105}) EXPECT_TRUE(Fsm().IsServicePage(p)) << p;
  for (int64_t p : {2, 3775, 3777, 15103, 15106}) EXPECT_FALSE(Fsm().IsServicePage(p)) << p;
  manager_->CloseDatabase();
  Create(512, 1);  // EAM every 1888 pages, page 1888 itself not a PFS page
  Open();
  EXPECT_EQ(Fsm().EamPageNo(1), 1888);
  EXPECT_EQ(Fsm().EamPageNo(2), 3777);
  EXPECT_TRUE(Fsm().IsServicePage(1888));
  EXPECT_FALSE(Fsm().IsServicePage(1889));
}

TEST_F(FreeSpaceTest, AllocateAndFreeAgainstAnOracle) {
  Create(512, 1);
  std::set<int32_t> used;
  std::mt19937 random(7);
  for (int round = 0; round < 6; ++round) {
    Open();
    // Grow past the second EAM and PFS pages, then free a random half.
    for (int i = 0; i < 900; ++i) {
      int32_t page_no = Fsm().AllocatePage();
      ASSERT_FALSE(Fsm().IsServicePage(page_no));
      ASSERT_TRUE(used.insert(page_no).second) << page_no;
    }
    std::vector<int32_t> pages(used.begin(), used.end());
    std::shuffle(pages.begin(), pages.end(), random);
    for (size_t i = 0; i < pages.size() / 2; ++i) {
      Fsm().FreePage(pages[i]);
      used.erase(pages[i]);
    }
    CheckAgainst(used);
    manager_->CloseDatabase();
  }
  // Freeing everything from the top shrinks the file in whole steps.
  Open();
  for (auto it = used.rbegin(); it != used.rend(); ++it) Fsm().FreePage(*it);
  CheckAgainst({});
  EXPECT_LT(Fsm().PageCount(), 20);
  EXPECT_GE(Fsm().AllocatePage(), 2);
}

TEST_F(FreeSpaceTest, ShrinkNeverCutsBeforeAMapPage) {
  Create(512, 1);
  Open();
  std::vector<int32_t> pages;
  while (Fsm().PageCount() < 2300) pages.push_back(Fsm().AllocatePage());
  // Free from the top down to just past the EAM page at 1888, checking that
  // later allocations still find their maps after every shrink.
  while (!pages.empty() && pages.back() > 1880) {
    Fsm().FreePage(pages.back());
    pages.pop_back();
    ASSERT_FALSE(Fsm().IsServicePage(Fsm().PageCount() - 1)) << Fsm().PageCount();
  }
  for (int i = 0; i < 600; ++i) pages.push_back(Fsm().AllocatePage());
  CheckAgainst(std::set<int32_t>(pages.begin(), pages.end()));
}

TEST_F(FreeSpaceTest, DoubleReleaseAndMapPagesAreRefused) {
  Create(4096, 8);
  Open();
  int32_t page_no = Fsm().AllocatePage();
  Fsm().AllocatePage();
  Fsm().FreePage(page_no);
  try {
    Fsm().FreePage(page_no);
    FAIL();
  } catch (const EABSException& error) {
    EXPECT_EQ(error.NativeError(), 30427);
  }
  for (int32_t map_page : {0, 1}) {
    try {
      Fsm().FreePage(map_page);
      FAIL();
    } catch (const EABSException& error) {
      EXPECT_EQ(error.NativeError(), 30434);
    }
  }
  try {
    Fsm().FreePage(1000);
    FAIL();
  } catch (const EABSException& error) {
    EXPECT_EQ(error.NativeError(), 30430);
  }
}

}  // namespace free_space_manager_test
}  // namespace roz::test
