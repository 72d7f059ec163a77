// The temporary page store: memory pages up to the limit, then the spill
// file; in-memory mode; its errors; an offset past 2 GiB on a sparse file.
#include "engine/storage/temporary/temporary_page_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/storage/mem_temp_test_support.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace temporary_page_manager_test {

using test::ExpectEngineError;
using test::ScopedTempFolder;
using test::WithMemoryLimit;

constexpr int32_t kSession = 0;
constexpr int64_t kPage = 4096;

// A store whose memory part holds `memory_pages` pages.
std::unique_ptr<TABSTemporaryPageManager> MakeStore(int32_t memory_pages, TTempPagesInMemory in_memory) {
  // For 3 pages the limit is 3 * 4096 * 10 + 5 = 122885 bytes. A tenth of it holds three whole
  // pages, and the odd 5 bytes are lost in rounding down. The store is built inside the callback,
  // so that it sees this limit as it is built.
  return WithMemoryLimit(memory_pages * kPage * 10 + 5, [&] { return std::make_unique<TABSTemporaryPageManager>(in_memory); });
}

void FillPage(TABSPage& page, int32_t seed) {
  // The sum wraps at 256. As 31 is odd, seeds less than 256 apart give different first bytes, so a
  // page read from the wrong place shows up.
  for (int32_t i = 0; i < page.DataSize(); ++i) page.Data()[i] = static_cast<uint8_t>(seed * 31 + i);
}

bool PageHolds(TABSPageManager& store, int32_t page_no, int32_t seed) {
  TABSPage* page = store.GetPage(kSession, page_no, 255, false);
  bool same = true;
  // A mismatch ends the loop rather than the function, so the page taken by GetPage still reaches
  // PutPage.
  for (int32_t i = 0; i < page->DataSize() && same; ++i) same = page->Data()[i] == static_cast<uint8_t>(seed * 31 + i);
  store.PutPage(*page);
  return same;
}

TEST(TemporaryPageManager, PagesBeyondTheMemoryLimitLiveInTheSpillFile) {
  ScopedTempFolder folder;
  auto store = MakeStore(3, TTempPagesInMemory::No);
  ASSERT_EQ(store->MaxMemoryPages(), 3);
  store->SetCapacity(2);  // few cached pages, so that reads reach the file
  for (int32_t i = 0; i < 10; ++i) {
    TABSPage* page = store->AddPage(kSession, 0);
    EXPECT_EQ(page->PageNo, i);
    FillPage(*page, i);
    store->PutPage(*page);
    store->Commit(kSession);
  }
  EXPECT_EQ(store->GetPageCount(), 10);
  // Pages 0 to 2 fill the memory part, which leaves pages 3 to 9 for the file. The file is still
  // ten pages long, because a page's place follows from its number and the first three places stay
  // unused.
  EXPECT_EQ(store->PagesInFile(), 7);
  EXPECT_TRUE(store->HasSpillFile());
  EXPECT_GE(store->SpillFileSize(), 10 * kPage) << "page n lies at n x 4096";
  for (int32_t i = 9; i >= 0; --i) EXPECT_TRUE(PageHolds(*store, i, i)) << i;

  // A freed memory page is not reused once the numbers reached the limit.
  store->RemovePage(kSession, 1);
  // Page 1 lies in memory and page 8 in the file, so the count of pages in the file falls by one,
  // from 7 to 6.
  store->RemovePage(kSession, 8);
  store->Commit(kSession);
  EXPECT_EQ(store->PagesInFile(), 6);
  TABSPage* page = store->AddPage(kSession, 0);
  EXPECT_EQ(page->PageNo, 10);
  store->PutPage(*page);
  store->Commit(kSession);
  EXPECT_EQ(folder.EntryCount(), 0) << "the spill file has no name";
}

TEST(TemporaryPageManager, InMemoryModeNeverMakesAFile) {
  ScopedTempFolder folder;
  // The limit has room for 2 pages, so 6 of the 8 would spill in the other mode.
  auto store = MakeStore(2, TTempPagesInMemory::Yes);
  for (int32_t i = 0; i < 8; ++i) {
    TABSPage* page = store->AddPage(kSession, 0);
    FillPage(*page, i);
    store->PutPage(*page);
  }
  store->Commit(kSession);
  EXPECT_FALSE(store->HasSpillFile());
  EXPECT_EQ(store->PagesInFile(), 0);
  for (int32_t i = 0; i < 8; ++i) EXPECT_TRUE(PageHolds(*store, i, i));
  // An open file without a name leaves no folder entry, so the open descriptors are checked
  // instead.
  EXPECT_TRUE(test::DescriptorsIn(folder.Path()).empty());
}

TEST(TemporaryPageManager, RollbackKeepsThePagesAsCommitDoes) {
  ScopedTempFolder folder;
  auto store = MakeStore(1, TTempPagesInMemory::No);
  for (int32_t i = 0; i < 3; ++i) {
    TABSPage* page = store->AddPage(kSession, 0);
    FillPage(*page, i + 1);
    store->PutPage(*page);
  }
  // Page 0 lies in memory and pages 1 and 2 beyond the limit, so the rollback is tried on both
  // kinds.
  store->Rollback(kSession);
  EXPECT_EQ(store->GetPageCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(PageHolds(*store, i, i + 1));
}

TEST(TemporaryPageManager, FreePagesCannotBeReadOrWritten) {
  ScopedTempFolder folder;
  auto store = MakeStore(1, TTempPagesInMemory::No);
  TABSPage page(*store);
  // Nothing was allocated, so both numbers are free: 0 would fall in the one-page memory part, 5
  // in the file.
  for (int32_t page_no : {0, 5}) {
    page.PageNo = page_no;
    ExpectEngineError([&] { store->ReadPage(page); }, 10396, "Not released page is allocated");
    ExpectEngineError([&] { store->WritePage(page); }, 10397, "Not released page is allocated");
  }
}

TEST(TemporaryPageManager, AnOffsetPastTwoGigabytesLandsWhereItShould) {
  ScopedTempFolder folder;
  auto store = MakeStore(0, TTempPagesInMemory::No);
  // Page 524289 starts at 2 GiB + 4 KiB; the file is sparse up to there.
  constexpr int32_t kHigh = 524289;
  TABSPage page(*store);
  // One page object takes all 524290 allocations and ends up with the last number. No contents are
  // written on the way.
  for (int32_t i = 0; i <= kHigh; ++i) store->AllocatePage(page);
  ASSERT_EQ(page.PageNo, kHigh);
  EXPECT_GE(store->SpillFileSize(), (kHigh + 1) * kPage);
  FillPage(page, 77);
  store->WritePage(page);

  std::vector<int> fds = test::DescriptorsIn(folder.Path());
  ASSERT_EQ(fds.size(), 1u);
  std::vector<uint8_t> bytes(kPage);
  // The offset is 524289 * 4096 = 2147487744, just above the largest 32-bit signed value; kPage is
  // 64 bits wide, so the product does not overflow. Reading through the descriptor goes round the
  // store, so an offset that is wrong in the same way for writing and reading cannot hide.
  ASSERT_EQ(pread(fds[0], bytes.data(), bytes.size(), kHigh * kPage), static_cast<ssize_t>(kPage));
  EXPECT_EQ(std::memcmp(bytes.data(), page.Data(), bytes.size()), 0);

  // A second page object starts without the written bytes, so a match proves that ReadPage fetched
  // them.
  TABSPage read(*store);
  read.PageNo = kHigh;
  store->ReadPage(read);
  EXPECT_EQ(std::memcmp(read.Data(), page.Data(), kPage), 0);
}

}  // namespace temporary_page_manager_test
}  // namespace roz
