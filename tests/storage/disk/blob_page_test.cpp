// BLOB pages: small entries (numbers, layout, removal, damage) and large
// values on pages of their own (page lists, exact fills, damage).
#include "engine/storage/disk/blob_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/core/values/little_endian.h"
#include "engine/storage/file/page_header.h"
#include "engine/storage/pages/page_pin.h"
#include "tests/storage/test_page_store.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace blob_page_test {

using test::NativeErrorOf;
constexpr int32_t kSession = 1;

// The generator's sequence is fixed by the standard, so the same size and seed give the same bytes
// on each run.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  std::mt19937 random(seed);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// The three fields get different values, such as 3, 10 and 20 for ten bytes, so fields swapped in
// storage would show.
TABSBlobHeader HeaderFor(const std::vector<uint8_t>& bytes) {
  TABSBlobHeader header;
  header.BlockCount = 3;
  header.StoredSize = bytes.size();
  header.Size = static_cast<int64_t>(bytes.size()) * 2;
  return header;
}

TEST(BlobPageTest, SmallOrLargeLimit) {
  // An entry has a 22-byte header and the page a two-byte count: 4031 + 24 = 4055 stays below the
  // 4056 data bytes, while 4032 would fill them exactly and already counts as large.
  EXPECT_TRUE(IsSmallBlob(4031, 4056));
  EXPECT_FALSE(IsSmallBlob(4032, 4056));
}

class SmallBlobPageFixture : public ::testing::Test {
 protected:
  explicit SmallBlobPageFixture(uint16_t page_size = 4096) : store_(page_size) {}
  test::TestPageStore store_;
  // The order of these members matters: the page is added to store_, and the view is built on the
  // pinned page.
  TABSPagePin page_ = TABSPagePin::Add(store_, kSession, ptTableBlob);
  TABSSmallBlobPage view_{*page_};

  void TearDown() override {
    // The pin is released before the rollback discards the session's page.
    page_.Release();
    store_.Rollback(kSession);
  }
};

// The page starts with a two-byte count, and entries follow without gaps: number (2 bytes), block
// count (4), stored size (8), size (8), then the bytes.
TEST_F(SmallBlobPageFixture, EntriesAreHeaderThenBytesAndNumbersStartAtTheCount) {
  const auto a = Pattern(10, 1);
  const auto b = Pattern(5, 2);
  const BlobAddress first = view_.AddBlob(HeaderFor(a), a.data(), 0);
  EXPECT_EQ(first, (BlobAddress{static_cast<uint32_t>(page_->PageNo), 0}));
  EXPECT_EQ(view_.AddBlob(HeaderFor(b), b.data(), 32).BlobNo, 1);
  const uint8_t* data = page_->Data();
  EXPECT_EQ(LoadLE<uint16_t>(data), 2);
  EXPECT_EQ(LoadLE<uint16_t>(data + 2), 0);    // number
  EXPECT_EQ(LoadLE<uint32_t>(data + 4), 3u);   // block count
  EXPECT_EQ(LoadLE<uint64_t>(data + 8), 10u);  // stored size
  EXPECT_EQ(LoadLE<int64_t>(data + 16), 20);   // size
  EXPECT_EQ(std::memcmp(data + 24, a.data(), 10), 0);
  // The first entry takes 22 + 10 = 32 bytes after the count, so the second starts at 2 + 32 = 34.
  EXPECT_EQ(LoadLE<uint16_t>(data + 34), 1);
  // The second entry takes 22 + 5 = 27 bytes; the two count bytes are left out of the sum.
  EXPECT_EQ(view_.UsedBytes(), 32 + 27);

  // Removing entry 0 moves entry 1 down; the next number is 2, since the
  // search starts at the count (1), which is taken.
  EXPECT_EQ(view_.DeleteBlob(0), 32);
  EXPECT_EQ(LoadLE<uint16_t>(data + 2), 1);
  EXPECT_EQ(std::memcmp(data + 24, b.data(), 5), 0);
  EXPECT_EQ(view_.NewBlobNumber(), 2);
  TABSBlobHeader header;
  const uint8_t* bytes = nullptr;
  // Reading a missing number gives false, while deleting one, as at the end of this test, raises
  // an error.
  EXPECT_FALSE(view_.ReadBlob(0, header, bytes));
  ASSERT_TRUE(view_.ReadBlob(1, header, bytes));
  EXPECT_EQ(header.StoredSize, 5u);
  EXPECT_EQ(header.Size, 10);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), b);
  EXPECT_EQ(NativeErrorOf([&] { view_.DeleteBlob(0); }), 20171);
}

// The first entry ends at 2 + 22 + 4000 = 4024, which leaves 32 bytes. A value of 40 needs 62 with
// its header and is refused; one of 10 needs exactly 32 and still fits.
TEST_F(SmallBlobPageFixture, AFullPageRefusesWithItsFigures) {
  const auto big = Pattern(4000, 3);
  view_.AddBlob(HeaderFor(big), big.data(), 0);
  const auto more = Pattern(40, 4);
  EXPECT_FALSE(view_.HasRoomFor(40));
  // Caught by hand because the message is checked as well as the code. FAIL leaves the test if
  // nothing was raised.
  try {
    view_.AddBlob(HeaderFor(more), more.data(), 4022);
    FAIL();
  } catch (const EABSException& error) {
    EXPECT_EQ(error.NativeError(), 20290);
    EXPECT_EQ(error.Message(),
              "Cannot add blob. Page is full: BlobCount=1, BlobOffset=4024, BlobSize=62, PageDataSize=4056, "
              "SizeInBlobPageIndex=4022 - Native error: 20290");
  }
  EXPECT_TRUE(view_.HasRoomFor(10));
}

TEST_F(SmallBlobPageFixture, DamagedEntriesRaiseInsteadOfReadingPastThePage) {
  const auto a = Pattern(10, 5);
  view_.AddBlob(HeaderFor(a), a.data(), 0);
  TABSBlobHeader header;
  const uint8_t* bytes = nullptr;
  struct Damage {
    const char* what;
    void (*apply)(uint8_t* data);
  };
  // A stored size of 4040 would end at 2 + 22 + 4040 = 4064, past the 4056 data bytes. The largest
  // 64-bit size wraps round to 21 when 22 is added, so a plain sum would look small. And 500
  // headers alone need 11000 bytes.
  const Damage damages[] = {
      {"stored size beyond the page", [](uint8_t* d) { StoreLE<uint64_t>(d + 8, 4040); }},
      {"stored size near 2^64", [](uint8_t* d) { StoreLE<uint64_t>(d + 8, ~uint64_t{0}); }},
      {"more entries than the page holds", [](uint8_t* d) { StoreLE<uint16_t>(d, 500); }},
  };
  std::vector<uint8_t> saved(page_->Data(), page_->Data() + page_->DataSize());
  for (const Damage& damage : damages) {
    // Starts from the intact page again, so the damages do not add up.
    std::memcpy(page_->Data(), saved.data(), saved.size());
    damage.apply(page_->Data());
    // Number 7 is not on the page, so the search cannot stop at a match before it meets the
    // damage.
    EXPECT_EQ(NativeErrorOf([&] { view_.ReadBlob(7, header, bytes); }), kDamagedBlobPageCode) << damage.what;
    EXPECT_EQ(NativeErrorOf([&] { view_.DeleteBlob(7); }), kDamagedBlobPageCode) << damage.what;
    EXPECT_EQ(NativeErrorOf([&] { view_.AddBlob(HeaderFor(a), a.data(), 0); }), kDamagedBlobPageCode)
        << damage.what;
  }
}

class WideSmallBlobPageFixture : public SmallBlobPageFixture {
 protected:
  // The test adds 257 entries of 22 header bytes, 5654 in all, which a 4096-byte page could not
  // hold.
  WideSmallBlobPageFixture() : SmallBlobPageFixture(8192) {}
};

// The first 255 entries take 0 to 254. The search for the next starts at the count, 255, and must
// step over it to 256; after that the count is 256, which is taken, so 257 follows.
TEST_F(WideSmallBlobPageFixture, NumberTwoFiftyFiveIsNeverGiven) {
  for (int i = 0; i < 255; ++i) EXPECT_EQ(view_.AddBlob(TABSBlobHeader{}, nullptr, 0).BlobNo, i);
  EXPECT_EQ(view_.AddBlob(TABSBlobHeader{}, nullptr, 0).BlobNo, 256);
  EXPECT_EQ(view_.AddBlob(TABSBlobHeader{}, nullptr, 0).BlobNo, 257);
}

// ---- large BLOBs ----

class LargeBlobFixture : public ::testing::Test {
 protected:
  // Page 0 never holds a BLOB (it is a free-space map page in a file).
  LargeBlobFixture() {
    store_.PutPage(*store_.AddPage(kSession, ptPFS));
    // Committed, so page 0 is among the images and is part of the page count taken before a BLOB
    // is stored.
    store_.Commit(kSession);
  }
  test::TestPageStore store_{512};  // 472 data bytes, 118 page numbers per list page
  const int32_t data_size_ = store_.PageDataSize();

  // Leaves the commit to the caller.
  BlobAddress Store(const std::vector<uint8_t>& bytes) {
    return StoreLargeBlob(store_, kSession, HeaderFor(bytes), bytes.data());
  }
};

// The first page gives 32 bytes to headers, so it holds 440 of its 472 data bytes, and later pages
// hold 472. The page list, four bytes a page, goes behind the value if it fits whole on the last
// page, and otherwise onto pages of its own.
TEST_F(LargeBlobFixture, ValuesOfManyShapesReadBackAndDeleteEveryPage) {
  struct Case {
    const char* what;
    int64_t size;
    int64_t data_pages;
    int64_t list_pages;  // pages holding the list beside the data pages
  };
  const int32_t d = data_size_;
  // For two data pages the list needs 8 bytes: a value of 440 + 464 leaves just that, while 440 +
  // 468 leaves 4 and costs a list page. The last case has 300 numbers and a full last page, so at
  // 118 numbers a page it needs three list pages.
  const Case cases[] = {
      {"one page with room for the list", 100, 1, 0},
      {"one page filled exactly", d - 32, 1, 1},
      {"two bytes left on the last page", d - 32 + d - 2, 2, 1},
      {"room for one of two numbers", d - 32 + d - 4, 2, 1},
      {"room for both numbers", d - 32 + d - 8, 2, 0},
      {"last page filled exactly", d - 32 + d, 2, 1},
      {"list over several pages", d - 32 + 299 * static_cast<int64_t>(d), 300, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The images already there are counted, so the difference gives the pages of this value alone.
    const size_t before = store_.Images.size();
    const auto bytes = Pattern(static_cast<size_t>(c.size), static_cast<uint32_t>(c.size));
    const BlobAddress address = Store(bytes);
    EXPECT_TRUE(address.IsLarge());
    store_.Commit(kSession);
    EXPECT_EQ(LargeBlobDataPages(c.size, d), c.data_pages);
    EXPECT_EQ(static_cast<int64_t>(store_.Images.size() - before), c.data_pages + c.list_pages);

    const TABSLargeBlobPages pages = ReadLargeBlobPages(store_, kSession, address.PageNo);
    EXPECT_EQ(static_cast<int64_t>(pages.DataPages.size()), c.data_pages);
    // The list names the first page too, so its count equals the number of data pages.
    EXPECT_EQ(pages.List.Count, c.data_pages);
    TABSBlobHeader header;
    MemBlock data = ReadLargeBlob(store_, kSession, address.PageNo, header);
    EXPECT_EQ(header.StoredSize, bytes.size());
    EXPECT_EQ(header.BlockCount, 3u);
    EXPECT_EQ(header.Size, c.size * 2);
    EXPECT_EQ(std::memcmp(data.get(), bytes.data(), bytes.size()), 0);
    EXPECT_TRUE(LooksLikeLargeBlob(store_, kSession, address.PageNo));

    DeleteLargeBlob(store_, kSession, address.PageNo);
    store_.Commit(kSession);
    // Back at the old count, so the list pages were freed along with the data pages.
    EXPECT_EQ(store_.Images.size(), before);
  }
}

TEST_F(LargeBlobFixture, DamagedListsRaise) {
  // The 1416 bytes take 440 + 472 + 472 and then 32 on a fourth page, where the list of four
  // numbers, 16 bytes, fits behind them.
  const auto bytes = Pattern(static_cast<size_t>(3 * data_size_), 9);
  const BlobAddress address = Store(bytes);
  store_.Commit(kSession);
  const TABSLargeBlobPages pages = ReadLargeBlobPages(store_, kSession, address.PageNo);
  struct Damage {
    const char* what;
    int32_t page;
    int32_t offset;
    uint32_t value;
  };
  // Where the first number of the list stands within its page's data; the second is four bytes on.
  const int32_t list_at = static_cast<int32_t>(pages.List.Offset);
  // The first page keeps the list's page number at 22, its offset at 26 and its count at 28. The
  // true count is 4, so 5 and 1 miss it on either side.
  const Damage damages[] = {
      {"count too large", pages.DataPages[0], 28, 5},
      {"count too small", pages.DataPages[0], 28, 1},
      {"list offset beyond the data", pages.DataPages[0], 26, 0x0000FFFF},
      {"list page 0", pages.DataPages[0], 22, 0},
      {"a listed page 0", static_cast<int32_t>(pages.List.PageNo), list_at + 4, 0},
      {"a page listed twice", static_cast<int32_t>(pages.List.PageNo), list_at + 4,
       static_cast<uint32_t>(pages.DataPages[0])},
      {"first listed page not the first page", static_cast<int32_t>(pages.List.PageNo), list_at,
       static_cast<uint32_t>(pages.DataPages[1])},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::vector<uint8_t> saved = store_.Images.at(damage.page);
    // The offset field at 26 is two bytes wide; writing four would spoil the count at 28 as well.
    const int width = damage.offset == 26 ? 2 : 4;
    // An image holds the whole page, so the page header is skipped to reach the data.
    uint8_t* at = store_.Images.at(damage.page).data() + store_.PageHeaderSize() + damage.offset;
    if (width == 2) {
      StoreLE<uint16_t>(at, static_cast<uint16_t>(damage.value));
    } else {
      StoreLE<uint32_t>(at, damage.value);
    }
    store_.Close();  // drop cached copies
    TABSBlobHeader header;
    EXPECT_EQ(NativeErrorOf([&] { ReadLargeBlob(store_, kSession, address.PageNo, header); }),
              kDamagedLargeBlobCode);
    // Deletion must refuse the list as reading does, since it would otherwise free pages by wrong
    // numbers.
    EXPECT_EQ(NativeErrorOf([&] { DeleteLargeBlob(store_, kSession, address.PageNo); }), kDamagedLargeBlobCode);
    // Drops whatever the refused calls left in the session before the saved image goes back; the
    // Close after it makes the next read take that image.
    store_.Rollback(kSession);
    store_.Images.at(damage.page) = saved;
    store_.Close();
  }
}

// The page is never committed, so the check reads it within the session that added it. A page
// number that was never added must give false rather than an error.
TEST_F(LargeBlobFixture, ASmallPageDoesNotLookLarge) {
  TABSPagePin page = TABSPagePin::Add(store_, kSession, ptTableBlob);
  TABSSmallBlobPage view(*page);
  const auto a = Pattern(20, 1);
  view.AddBlob(HeaderFor(a), a.data(), 0);
  const int32_t page_no = page->PageNo;
  page.Release();
  EXPECT_FALSE(LooksLikeLargeBlob(store_, kSession, static_cast<uint32_t>(page_no)));
  EXPECT_FALSE(LooksLikeLargeBlob(store_, kSession, 12345));  // not readable as a BLOB page
  store_.Rollback(kSession);
}

}  // namespace blob_page_test
}  // namespace roz
