// TABSPage and TABSPageController: the header of a new page, buffer
// growth, sizes and per-session stamps.
#include "engine/storage/pages/page.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/storage/pages/page_controller.h"
#include "tests/storage/test_page_store.h"

namespace roz {
namespace page_test {

// Checks the raw bytes of page buffers, the ownership of those buffers and the small state a page
// keeps beside them. Each test builds a store from a page size and a header size, then puts a page
// on it, which has no buffer until AllocBuffer or BorrowBuffer gives it one. Bytes copies a range
// into a vector, so that a whole range is compared at once and a mismatch prints its contents.
std::vector<uint8_t> Bytes(const uint8_t* data, size_t size) { return {data, data + size}; }

TEST(PageTest, NewBufferHoldsTheHeaderOfANewPage) {
  // The header is part of the page size: 512 bytes with a header of 40 leave 472 for data.
  test::TestPageStore store(512, 40);
  TABSPage page(store);
  page.AllocBuffer();
  const std::vector<uint8_t> expected = {
      'A',  'B',  'S',  'P',                   // signature
      0,    0,    0,    0,                     // version
      0,    0,                                 // page type
      0xFF, 0xFF, 0xFF, 0xFF,                  // next page -1
      0,    0,    0,    0,                     // CRC-32
      0,    0,    0,    0,                     // reserved, cipher id, reserved
      0xFF, 0xFF, 0xFF, 0xFF,                  // table id -1
      0xFF, 0xFF, 0xFF, 0xFF,                  // reserved -1
      0,    0,    0,    0,    0, 0, 0, 0, 0, 0  // reserved
  };
  EXPECT_EQ(Bytes(page.Header(), 40), expected);
  EXPECT_EQ(Bytes(page.Data(), 472), std::vector<uint8_t>(472, 0));
  EXPECT_EQ(page.PageSize(), 512);
  EXPECT_EQ(page.HeaderSize(), 40);
  EXPECT_EQ(page.DataSize(), 472);
  EXPECT_EQ(page.Data(), page.Buffer() + 40);
  EXPECT_TRUE(page.OwnsBuffer());
}

TEST(PageTest, HeaderFieldsAreLittleEndian) {
  test::TestPageStore store(512, 40);
  TABSPage page(store);
  page.AllocBuffer();
  page_header::SetVersion(page.Header(), 0x01020304);
  page_header::SetPageType(page.Header(), ptTableIndex);
  page_header::SetNextPage(page.Header(), 0x0A0B0C0D);
  page_header::SetCrc(page.Header(), 0xDEADBEEF);
  page_header::SetCipherId(page.Header(), 7);
  page_header::SetTableId(page.Header(), 5);
  // The raw bytes are checked apart from the getters below, because a setter and getter that
  // shared a wrong byte order or offset would still agree with each other.
  EXPECT_EQ(Bytes(page.Header() + 4, 4), (std::vector<uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(Bytes(page.Header() + 8, 2), (std::vector<uint8_t>{12, 0}));
  EXPECT_EQ(Bytes(page.Header() + 10, 4), (std::vector<uint8_t>{0x0D, 0x0C, 0x0B, 0x0A}));
  EXPECT_EQ(Bytes(page.Header() + 14, 4), (std::vector<uint8_t>{0xEF, 0xBE, 0xAD, 0xDE}));
  EXPECT_EQ(page.Header()[20], 7);
  EXPECT_EQ(Bytes(page.Header() + 22, 4), (std::vector<uint8_t>{5, 0, 0, 0}));
  EXPECT_EQ(page_header::Version(page.Header()), 0x01020304);
  EXPECT_EQ(page_header::NextPage(page.Header()), 0x0A0B0C0D);
  EXPECT_EQ(page_header::Crc(page.Header()), 0xDEADBEEFu);
  EXPECT_EQ(page_header::TableId(page.Header()), 5);
}

TEST(PageTest, HeaderlessPagesAreAllData) {
  // With a header size of 0 no signature or -1 field is written, so data starts at the first byte
  // and the new buffer is all zero.
  test::TestPageStore store(256, 0);
  TABSPage page(store);
  page.AllocBuffer();
  EXPECT_EQ(page.Data(), page.Buffer());
  EXPECT_EQ(page.DataSize(), 256);
  EXPECT_EQ(Bytes(page.Buffer(), 256), std::vector<uint8_t>(256, 0));
}

TEST(PageTest, ResizeRefusesAMissingBufferAndShrinking) {
  test::TestPageStore store(512, 40);
  TABSPage page(store);
  try {
    // AllocBuffer has not run yet, so there is nothing to grow and the call must throw.
    page.ResizeBuffer(1024);
    FAIL();
  } catch (const EABSException& error) {
    EXPECT_EQ(error.NativeError(), 20038);
    EXPECT_EQ(error.Message(), "Invalid page buffer. Buffer is Nil - Native error: 20038");
  }
  page.AllocBuffer();
  try {
    // One byte below the current 512 is the smallest possible shrink.
    page.ResizeBuffer(511);
    FAIL();
  } catch (const EABSException& error) {
    EXPECT_EQ(error.NativeError(), 20039);
    EXPECT_EQ(error.Message(), "Invalid page modification - Native error: 20039");
  }
}

TEST(PageTest, ResizeKeepsTheContentOfOwnedAndBorrowedBuffers) {
  test::TestPageStore store(64, 0);
  TABSPage owned(store);
  owned.AllocBuffer();
  // Byte 63 is the last of the 64, so a copy that stopped one byte short would lose it.
  owned.Data()[63] = 0x5A;
  owned.ResizeBuffer(200);
  EXPECT_EQ(owned.Buffer()[63], 0x5A);
  EXPECT_EQ(owned.Buffer()[199], 0);

  std::vector<uint8_t> storage(64, 0x11);
  TABSPage borrowed(store);
  // The page now points into the vector without owning it. Growing to 128 cannot happen in place,
  // so the page has to move to a buffer of its own with the 64 old bytes copied and the rest
  // zeroed.
  borrowed.BorrowBuffer(storage.data());
  EXPECT_FALSE(borrowed.OwnsBuffer());
  borrowed.ResizeBuffer(128);
  EXPECT_TRUE(borrowed.OwnsBuffer());
  EXPECT_NE(borrowed.Buffer(), storage.data());
  EXPECT_EQ(Bytes(borrowed.Buffer(), 64), std::vector<uint8_t>(64, 0x11));
  EXPECT_EQ(Bytes(borrowed.Buffer() + 64, 64), std::vector<uint8_t>(64, 0));
  borrowed.Buffer()[0] = 0x22;
  EXPECT_EQ(storage[0], 0x11);  // the owner's storage is never written
}

TEST(PageTest, SessionStampsAreKeptPerSession) {
  test::TestPageStore store(64, 0);
  TABSPage page(store);
  uint32_t stamp = 99;
  EXPECT_FALSE(page.GetSessionStamp(-2, stamp));
  // Sessions are stamped out of order and one is negative. The second stamp for 4999 replaces the
  // first, so 8 is expected and not 7.
  page.SetSessionStamp(4999, 7);
  page.SetSessionStamp(-2, 3);
  page.SetSessionStamp(0, 5);
  page.SetSessionStamp(4999, 8);
  const std::vector<std::pair<int32_t, uint32_t>> expected = {{-2, 3}, {0, 5}, {4999, 8}};
  for (auto [session, value] : expected) {
    ASSERT_TRUE(page.GetSessionStamp(session, stamp)) << session;
    EXPECT_EQ(stamp, value);
  }
  // Sessions 1 and 4998 lie between stamped ones: a lookup must match exactly and not fall to a
  // neighbour.
  EXPECT_FALSE(page.GetSessionStamp(1, stamp));
  EXPECT_FALSE(page.GetSessionStamp(4998, stamp));
}

TEST(PageControllerTest, ViewsThePage) {
  test::TestPageStore store(512, 40);
  TABSPage page(store);
  page.AllocBuffer();
  TABSPageController controller(&page);
  controller.SetPageNo(12);
  controller.SetDirty();
  EXPECT_EQ(page.PageNo, 12);
  EXPECT_EQ(controller.GetPageNo(), 12);
  EXPECT_TRUE(page.Dirty);
  EXPECT_EQ(controller.GetPageSize(), 512);
  EXPECT_EQ(controller.GetData(), page.Buffer() + 40);
  EXPECT_EQ(controller.GetDataSize(), 472);
  // Growth may replace the buffer, so page.Buffer() is asked again afterwards instead of reusing
  // an earlier pointer.
  controller.ResizeBuffer(600);
  EXPECT_EQ(MemoryManager().GetBlockSize(page.Buffer()), 600);
}

}  // namespace page_test
}  // namespace roz
