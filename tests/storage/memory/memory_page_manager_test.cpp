// The in-memory page store: numbers reused lowest first with their buffers,
// pages used in place, rollback keeping pages, its errors and stream form.
#include "engine/storage/memory/memory_page_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/streams/memory_stream.h"
#include "tests/storage/mem_temp_test_support.h"
#include "tests/support/engine_error_checks.h"
#include "tests/support/page_bytes.h"

namespace roz {
namespace memory_page_manager_test {

using test::ExpectEngineError;

// Drives the memory page store through its session interface: pages are added with a known fill
// byte, committed, then read back, and the stored buffers are compared by address to show when a
// page was copied. A single session does all the work, and the store is built anew in each test,
// so page numbers start at 0 every time. The later tests save a store to a stream and load it into
// another, first intact and then with one field damaged at a time.
constexpr int32_t kSession = 0;

int32_t AddFilledPage(TABSMemoryPageManager& store, uint8_t fill) {
  return test::AddFilledPage(store, kSession, fill, 0);
}

uint8_t FirstByte(TABSMemoryPageManager& store, int32_t page_no) {
  return test::ReadPageByte(store, kSession, page_no);
}

TEST(MemoryPageManager, GeometryIsAHeaderlessFourKilobytePage) {
  TABSMemoryPageManager store;
  EXPECT_EQ(store.PageSize(), 4096);
  EXPECT_EQ(store.PageHeaderSize(), 0);
  EXPECT_EQ(store.PageDataSize(), 4096);
  EXPECT_EQ(store.GetPageCount(), 0);
}

TEST(MemoryPageManager, FreedNumbersComeBackLowestFirstWithTheirBuffers) {
  TABSMemoryPageManager store;
  std::vector<int32_t> numbers;
  for (int i = 0; i < 120; ++i) numbers.push_back(AddFilledPage(store, static_cast<uint8_t>(i)));
  store.Commit(kSession);
  // The store was empty, so 120 adds must have returned 0 to 119 in order.
  for (int i = 0; i < 120; ++i) EXPECT_EQ(numbers[static_cast<size_t>(i)], i);
  EXPECT_EQ(store.GetPageCount(), 120);

  const uint8_t* buffer_7 = store.StoredBuffer(7);
  const uint8_t* buffer_90 = store.StoredBuffer(90);
  // The order 90, 7, 40 is neither ascending nor descending, so the ascending reuse below can't
  // come from a stack (40, 7, 90) or a queue (90, 7, 40).
  for (int32_t page_no : {90, 7, 40}) store.RemovePage(kSession, page_no);
  store.Commit(kSession);
  EXPECT_EQ(store.GetPageCount(), 117);
  EXPECT_FALSE(store.IsPageUsed(7));
  EXPECT_EQ(store.StoredBuffer(7), buffer_7) << "a freed page keeps its buffer";

  EXPECT_EQ(AddFilledPage(store, 0xA1), 7);
  EXPECT_EQ(AddFilledPage(store, 0xA2), 40);
  EXPECT_EQ(AddFilledPage(store, 0xA3), 90);
  // The three freed numbers are used up, so the fourth add extends the range to 120.
  EXPECT_EQ(AddFilledPage(store, 0xA4), 120);
  store.Commit(kSession);
  EXPECT_EQ(store.StoredBuffer(7), buffer_7);
  EXPECT_EQ(store.StoredBuffer(90), buffer_90);
  EXPECT_EQ(FirstByte(store, 7), 0xA1);
  EXPECT_EQ(FirstByte(store, 6), 6);
}

TEST(MemoryPageManager, PagesAreUsedInPlace) {
  TABSMemoryPageManager store;
  int32_t page_no = AddFilledPage(store, 0x11);
  store.Commit(kSession);
  TABSPage* page = store.GetPage(kSession, page_no, 255, false);
  EXPECT_EQ(page->Buffer(), store.StoredBuffer(page_no)) << "reading hands out the stored buffer";
  EXPECT_FALSE(page->OwnsBuffer());
  store.PutPage(*page);

  // A page grown by ResizeBuffer owns a copy; writing puts it back.
  page = store.GetPage(kSession, page_no, 255, false);
  page->MarkDirty();
  // Twice the page size forces a buffer of the page's own, so the 0x22 written next lands in the
  // copy and not in the store.
  page->ResizeBuffer(8192);
  page->Data()[0] = 0x22;
  store.PutPage(*page);
  store.Commit(kSession);
  // Looks at the stored buffer directly, so a page object still holding the grown copy can't
  // satisfy the check.
  EXPECT_EQ(store.StoredBuffer(page_no)[0], 0x22);
}

TEST(MemoryPageManager, RollbackKeepsThePagesAsCommitDoes) {
  TABSMemoryPageManager store;
  int32_t root = AddFilledPage(store, 0x01);
  store.Commit(kSession);
  // In a transaction: a split adds a page and changes the parent in place.
  int32_t added = AddFilledPage(store, 0x02);
  TABSPage* parent = store.GetPage(kSession, root, 255, false);
  parent->MarkDirty();
  parent->Data()[0] = 0x03;
  store.PutPage(*parent);
  store.Rollback(kSession);
  EXPECT_TRUE(store.IsPageUsed(added)) << "the parent still points at it";
  EXPECT_EQ(FirstByte(store, added), 0x02);
  EXPECT_EQ(FirstByte(store, root), 0x03);
  // A number handed out again here would overwrite a page the changed parent still refers to.
  EXPECT_NE(AddFilledPage(store, 0x04), added) << "not handed out again";
  store.Commit(kSession);
}

TEST(MemoryPageManager, FreePagesCannotBeReadOrWritten) {
  TABSMemoryPageManager store;
  TABSPage page(store);
  page.PageNo = 3;
  ExpectEngineError([&] { store.ReadPage(page); }, 10392, "Not released page is allocated");
  // Reading and writing share one message, so only the codes 10392 and 10393 tell which call
  // refused.
  ExpectEngineError([&] { store.WritePage(page); }, 10393, "Not released page is allocated");
  int32_t page_no = AddFilledPage(store, 1);
  store.Commit(kSession);
  store.FreePage(page_no);
  store.FreePage(page_no);  // twice frees once
  // A second decrement would show as -1 here.
  EXPECT_EQ(store.GetPageCount(), 0);
  page.PageNo = page_no;
  ExpectEngineError([&] { store.ReadPage(page); }, 10392, "Not released page is allocated");
}

TEST(MemoryPageManager, StreamFormRoundTrips) {
  TABSMemoryPageManager store;
  // Fills run from 1 to 60, so page n holds n + 1 and none looks like a zeroed buffer.
  for (int i = 0; i < 60; ++i) AddFilledPage(store, static_cast<uint8_t>(i + 1));
  store.Commit(kSession);
  store.RemovePage(kSession, 5);
  store.Commit(kSession);
  TABSMemoryStream stream;
  store.SaveToStream(stream);
  // Three 32-bit fields, two 16-bit fields and the 32-bit page count take 20 bytes, and 8 more
  // follow. Then comes one bit per page of capacity, rounded up to whole bytes, and a full
  // 4096-byte buffer for each page of capacity, used or not. The int64_t cast keeps the product
  // from overflowing 32 bits.
  EXPECT_EQ(stream.Size(), 4 * 3 + 2 * 2 + 4 + 8 + (store.Capacity() + 7) / 8 +
                               int64_t{store.Capacity()} * 4096);

  TABSMemoryPageManager loaded;
  stream.SetPosition(0);
  loaded.LoadFromStream(stream);
  EXPECT_EQ(loaded.GetPageCount(), 59);
  EXPECT_EQ(loaded.Capacity(), store.Capacity());
  EXPECT_EQ(loaded.HighestPageNo(), 59);
  EXPECT_FALSE(loaded.IsPageUsed(5));
  EXPECT_EQ(FirstByte(loaded, 59), 60);
  // The hole at 5 must survive loading as a reusable number, ahead of any number past 59.
  EXPECT_EQ(AddFilledPage(loaded, 0xEE), 5);
  loaded.Commit(kSession);
}

TEST(MemoryPageManager, DamagedStreamsAreRefusedAndChangeNothing) {
  TABSMemoryPageManager source;
  AddFilledPage(source, 9);
  source.Commit(kSession);
  TABSMemoryStream good;
  source.SaveToStream(good);
  struct Case {
    int64_t offset;  // -1: cut the stream short instead
    uint8_t byte;
    int32_t code;
  };
  const Case cases[] = {
      {0, 0xFF, 10369},   // negative capacity
      {4, 0x7F, 10370},   // highest page beyond the capacity
      {8, 0x00, 10371},   // no growth step
      {12, 0x00, 10372},  // page size
      {14, 0x08, 10373},  // page header size
      {16, 0x05, 10374},  // page count that the bits do not show
      {-1, 0, 10375},     // page buffers cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TABSMemoryStream damaged;
    good.SetPosition(0);
    damaged.LoadFromStream(good);
    if (c.offset >= 0) {
      damaged.SetPosition(c.offset);
      // Repeating one byte gives the same value in either byte order: 0xFF four times is -1, 0x08
      // twice is 2056.
      uint8_t bytes[4] = {c.byte, c.byte, c.byte, c.byte};
      // Offsets 12 and 14 hold 16-bit fields; four bytes at 12 would also damage the header size
      // at 14.
      damaged.Write(bytes, c.offset == 12 || c.offset == 14 ? 2 : 4);
    } else {
      // The last 100 bytes belong to the final page buffer, so every field before the buffers
      // stays valid.
      damaged.SetSize(damaged.Size() - 100);
    }
    TABSMemoryPageManager target;
    // The source also holds one page numbered 0, so the count alone could not reveal a partial
    // load; the fill 0x42 against 9 does.
    AddFilledPage(target, 0x42);
    target.Commit(kSession);
    damaged.SetPosition(0);
    try {
      target.LoadFromStream(damaged);
      ADD_FAILURE() << "loaded";
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), c.code);
    }
    EXPECT_EQ(target.GetPageCount(), 1);
    EXPECT_EQ(FirstByte(target, 0), 0x42);
  }
}

}  // namespace memory_page_manager_test
}  // namespace roz
