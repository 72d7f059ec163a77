/*
 * Fixes the byte layout of record and blob addresses by writing them into a 12-byte buffer
 * prefilled with 0xEE and comparing the whole buffer. The untouched 0xEE bytes show that a write
 * stays within its 6 or 10 bytes. Reading the same bytes back must give an equal value.
 */
#include "engine/core/values/record_address.h"

#include <gtest/gtest.h>

#include <array>

namespace roz {
namespace record_address_test {

using Buffer = std::array<uint8_t, 12>;

Buffer Filled() {
  Buffer buffer;
  buffer.fill(0xEE);
  return buffer;
}

TEST(RecordAddressTest, RecordIDIsPageThenRecordNumberLittleEndian) {
  Buffer buffer = Filled();
  RecordID{0x04030201, 0x0605}.Write(buffer.data() + 1);  // unaligned on purpose
  EXPECT_EQ(buffer, (Buffer{0xEE, 1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(RecordID::Read(buffer.data() + 1), (RecordID{0x04030201, 0x0605}));
}

TEST(RecordAddressTest, BlobAddressMarksEmptyAndLargeValues) {
  Buffer buffer = Filled();
  // Record number 0xFFFF marks a large value; the page number decides separately whether there is
  // a value.
  BlobAddress{0xFFFFFFFE, 0xFFFF}.Write(buffer.data());
  EXPECT_EQ(buffer, (Buffer{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  BlobAddress read = BlobAddress::Read(buffer.data());
  EXPECT_TRUE(read.HasValue());
  EXPECT_TRUE(read.IsLarge());

  // Pages 0 and 0xFFFFFFFF both mean no value, whatever the record number; 0xFFFFFFFE above still
  // counts as a page.
  EXPECT_FALSE((BlobAddress{0, 3}).HasValue());
  EXPECT_FALSE((BlobAddress{0xFFFFFFFF, 3}).HasValue());
  EXPECT_TRUE((BlobAddress{1, 3}).HasValue());
  EXPECT_FALSE((BlobAddress{1, 3}).IsLarge());
}

TEST(RecordAddressTest, BlobSlotHoldsTheAddressThenA32BitHandle) {
  static_assert(BlobSlot::kSize == 10);
  Buffer buffer = Filled();
  BlobSlot{{0x04030201, 0x0605}, 0x0A090807}.Write(buffer.data() + 1);
  EXPECT_EQ(buffer, (Buffer{0xEE, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xEE}));
  BlobSlot slot = BlobSlot::Read(buffer.data() + 1);
  EXPECT_EQ(slot.Address, (BlobAddress{0x04030201, 0x0605}));
  EXPECT_EQ(slot.Handle, 0x0A090807u);
  EXPECT_EQ(BlobSlot{}.Handle, BlobSlot::kNoHandle);
}

}  // namespace record_address_test
}  // namespace roz
