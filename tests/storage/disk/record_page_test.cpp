// Record pages: capacity, slot reuse, navigation within a page, counting
// and the handling of damaged bitmaps.
#include "engine/storage/disk/record_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/storage/file/page_header.h"
#include "tests/storage/test_page_store.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace record_page_test {

using test::NativeErrorOf;

TEST(RecordPageTest, RecordsPerPageForATableOfSizes) {
  struct Case {
    int32_t data_size;
    int32_t record_size;
    int32_t expected;
  };
  const Case cases[] = {
      {4056, 1, 3604}, {4056, 10, 400}, {4056, 100, 40}, {4056, 500, 8},
      {4056, 4054, 1}, {4056, 4055, 0}, {472, 58, 8},    {472, 59, 7},
  };
  for (const Case& c : cases) {
    const int32_t n = RecordsPerPage(c.data_size, c.record_size);
    EXPECT_EQ(n, c.expected) << c.record_size;
    // The layout never takes the page's last byte, and one more record would.
    EXPECT_LE(RecordPageBitmapSize(n) + n * c.record_size, c.data_size - 1);
    EXPECT_GT(RecordPageBitmapSize(n + 1) + (n + 1) * c.record_size, c.data_size - 1);
    // The same as the floating-point rule (D - 1) / (R + 1/8), truncated.
    EXPECT_EQ(n, static_cast<int32_t>(static_cast<long double>(c.data_size - 1) / (c.record_size + 0.125L)));
  }
  EXPECT_EQ(RecordsPerPage(4056, 0), 0);
}

class RecordPageFixture : public ::testing::Test {
 protected:
  static constexpr int32_t kRecordSize = 100;
  test::TestPageStore store_;
  TABSPage* page_ = store_.AddPage(1, ptTableRecord);
  const int32_t n_ = RecordsPerPage(store_.PageDataSize(), kRecordSize);

  void TearDown() override {
    store_.PutPage(*page_);
    store_.Rollback(1);
  }
  std::vector<uint8_t> Record(uint8_t fill) const { return std::vector<uint8_t>(kRecordSize, fill); }
};

TEST_F(RecordPageFixture, AddFillsLowestSlotAndTheLayoutIsBitmapThenSlots) {
  TABSSmallRecordPage view(*page_, kRecordSize, n_);
  page_->Dirty = false;
  for (int i = 0; i < 3; ++i) {
    const RecordID id = view.AddRecord(Record(static_cast<uint8_t>(0xA0 + i)).data());
    EXPECT_EQ(id, (RecordID{static_cast<uint32_t>(page_->PageNo), static_cast<uint16_t>(i)}));
  }
  EXPECT_TRUE(page_->Dirty);
  EXPECT_EQ(page_->Data()[0], 0b111);
  const int bitmap = RecordPageBitmapSize(n_);
  EXPECT_EQ(bitmap, 5);
  EXPECT_EQ(page_->Data()[bitmap], 0xA0);
  EXPECT_EQ(page_->Data()[bitmap + kRecordSize], 0xA1);
  EXPECT_EQ(page_->Data()[bitmap + 3 * kRecordSize - 1], 0xA2);
  EXPECT_EQ(view.GetRecordCount(), 3);

  // The freed lowest slot is taken again.
  EXPECT_TRUE(view.DeleteRecord(RecordID{0, 0}));
  EXPECT_FALSE(view.DeleteRecord(RecordID{0, 0}));
  EXPECT_EQ(view.AddRecord(Record(0xB0).data()).RecordNo, 0);
}

TEST_F(RecordPageFixture, FullPageRefusesAndEmptySlotsAreNotTouched) {
  TABSSmallRecordPage view(*page_, kRecordSize, n_);
  for (int i = 0; i < n_; ++i) view.AddRecord(Record(static_cast<uint8_t>(i)).data());
  EXPECT_EQ(view.GetRecordCount(), n_);
  EXPECT_EQ(NativeErrorOf([&] { view.AddRecord(Record(1).data()); }), 20141);

  std::vector<uint8_t> out(kRecordSize, 0);
  EXPECT_TRUE(view.DeleteRecord(RecordID{0, 7}));
  page_->Dirty = false;
  EXPECT_FALSE(view.UpdateRecord(Record(9).data(), RecordID{0, 7}));
  EXPECT_FALSE(view.ReadRecord(RecordID{0, 7}, out.data()));
  EXPECT_FALSE(page_->Dirty);
  // Slots beyond the page's slots hold nothing, whatever the bitmap says.
  EXPECT_FALSE(view.ReadRecord(RecordID{0, static_cast<uint16_t>(n_)}, out.data()));
  EXPECT_FALSE(view.UpdateRecord(Record(9).data(), RecordID{0, 0xFFFF}));
  EXPECT_TRUE(view.UpdateRecord(Record(9).data(), RecordID{0, 8}));
  EXPECT_TRUE(view.ReadRecord(RecordID{0, 8}, out.data()));
  EXPECT_EQ(out, Record(9));
}

TEST_F(RecordPageFixture, NavigationAndCountingFollowOccupiedSlots) {
  TABSSmallRecordPage view(*page_, kRecordSize, n_);
  EXPECT_EQ(NativeErrorOf([&] { view.GetFirstRecord(); }), 20143);
  EXPECT_EQ(NativeErrorOf([&] { view.GetLastRecord(); }), 20144);
  EXPECT_EQ(NativeErrorOf([&] { view.GetRecordByIndex(0); }), 20146);
  for (int i = 0; i < n_; ++i) view.AddRecord(Record(0).data());
  // Keep slots 3, 8, 9 and the last one.
  for (int i = 0; i < n_; ++i) {
    if (i != 3 && i != 8 && i != 9 && i != n_ - 1) view.DeleteRecord(RecordID{0, static_cast<uint16_t>(i)});
  }
  const std::vector<int> kept = {3, 8, 9, n_ - 1};
  EXPECT_EQ(view.GetFirstRecord().RecordNo, 3);
  EXPECT_EQ(view.GetLastRecord().RecordNo, n_ - 1);

  std::vector<int> forward;
  RecordID id = view.GetFirstRecord();
  do forward.push_back(id.RecordNo);
  while (view.GetNextRecord(id));
  EXPECT_EQ(forward, kept);
  EXPECT_EQ(id.RecordNo, n_ - 1);  // unchanged at the end

  std::vector<int> backward;
  id = view.GetLastRecord();
  do backward.insert(backward.begin(), id.RecordNo);
  while (view.GetPriorRecord(id));
  EXPECT_EQ(backward, kept);

  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(view.GetRecordByIndex(static_cast<int64_t>(i)).RecordNo, kept[i]);
    EXPECT_EQ(view.CountRecordsBefore(RecordID{0, static_cast<uint16_t>(kept[i])}), static_cast<int32_t>(i));
  }
  EXPECT_EQ(NativeErrorOf([&] { view.GetRecordByIndex(4); }), 20146);
  EXPECT_EQ(NativeErrorOf([&] { view.GetRecordByIndex(-1); }), 20146);
  EXPECT_EQ(view.CountRecordsBefore(RecordID{0, 0xFFFF}), 4);
}

TEST_F(RecordPageFixture, StrayBitsPastTheLastSlotAreIgnored) {
  // 40 slots use exactly five bitmap bytes; with 37 slots byte 4 has three
  // bits beyond the page's slots, as a damaged page might.
  TABSSmallRecordPage view(*page_, kRecordSize, 37);
  page_->Data()[4] = 0xE0;
  EXPECT_EQ(view.GetRecordCount(), 0);
  EXPECT_EQ(NativeErrorOf([&] { view.GetLastRecord(); }), 20144);
  for (int i = 0; i < 37; ++i) view.AddRecord(Record(0).data());
  EXPECT_EQ(view.GetRecordCount(), 37);
  EXPECT_EQ(view.GetLastRecord().RecordNo, 36);
  EXPECT_EQ(NativeErrorOf([&] { view.AddRecord(Record(0).data()); }), 20141);
}

// Bitmaps of several words: the count agrees with the slots one by one
// for every slot count around a word's end, with stray bits past the last
// slot set.
TEST_F(RecordPageFixture, CountsAgreeWithTheSlotsOverLongBitmaps) {
  const int32_t slot_counts[] = {63, 64, 65, 71, 72, 127, 129, 200};
  for (int32_t slots : slot_counts) {
    SCOPED_TRACE(slots);
    TABSSmallRecordPage view(*page_, 4, slots);
    const int32_t bitmap = RecordPageBitmapSize(slots);
    // Every third slot and the last one, then all bits of the tail byte.
    std::fill(page_->Data(), page_->Data() + bitmap, uint8_t{0});
    for (int32_t slot = 0; slot < slots; slot += 3) page_->Data()[slot / 8] |= static_cast<uint8_t>(1u << (slot % 8));
    page_->Data()[(slots - 1) / 8] |= static_cast<uint8_t>(1u << ((slots - 1) % 8));
    if (slots % 8 != 0) page_->Data()[bitmap - 1] |= static_cast<uint8_t>(0xFFu << (slots % 8));
    int64_t occupied = 0;
    for (int32_t slot = 0; slot < slots; ++slot) occupied += view.IsOccupied(slot) ? 1 : 0;
    EXPECT_EQ(view.GetRecordCount(), occupied);
    std::fill(page_->Data(), page_->Data() + bitmap, uint8_t{0xFF});
    EXPECT_EQ(view.GetRecordCount(), slots);
  }
}

// Over bitmaps of several words an add takes the one free slot wherever it
// lies, in a whole word or in the bytes after them, and refuses a full
// page whose stray bits past the last slot are clear.
TEST_F(RecordPageFixture, AddFindsTheFreeSlotOverLongBitmaps) {
  const int32_t slot_counts[] = {63, 64, 65, 71, 72, 127, 129, 200};
  for (int32_t slots : slot_counts) {
    const int32_t bitmap = RecordPageBitmapSize(slots);
    for (int32_t free_slot : {0, 7, 8, 63, 64, 65, 70, 71, 127, 128, 199, slots - 1}) {
      if (free_slot >= slots) continue;
      SCOPED_TRACE(std::to_string(slots) + " slots, free " + std::to_string(free_slot));
      TABSSmallRecordPage view(*page_, 4, slots);
      std::fill(page_->Data(), page_->Data() + bitmap, uint8_t{0xFF});
      page_->Data()[free_slot / 8] &= static_cast<uint8_t>(~(1u << (free_slot % 8)));
      EXPECT_EQ(view.AddRecord(std::vector<uint8_t>(4, 1).data()).RecordNo, free_slot);
    }
    SCOPED_TRACE(slots);
    TABSSmallRecordPage view(*page_, 4, slots);
    std::fill(page_->Data(), page_->Data() + bitmap, uint8_t{0xFF});
    if (slots % 8 != 0) page_->Data()[bitmap - 1] = static_cast<uint8_t>(0xFFu >> (8 - slots % 8));
    EXPECT_EQ(NativeErrorOf([&] { view.AddRecord(std::vector<uint8_t>(4, 1).data()); }), 20141);
  }
}

TEST(RecordPageTest, ALayoutLargerThanThePageIsRefused) {
  test::TestPageStore store(512, 40);
  TABSPage* page = store.AddPage(1, ptTableRecord);
  EXPECT_EQ(NativeErrorOf([&] { TABSSmallRecordPage(*page, 58, 8); }), 0);
  EXPECT_EQ(NativeErrorOf([&] { TABSSmallRecordPage(*page, 59, 8); }), 20140);
  EXPECT_EQ(NativeErrorOf([&] { TABSSmallRecordPage(*page, 100, 0); }), 20140);
  // One record using the whole page: one bitmap byte and 471 record bytes.
  EXPECT_EQ(NativeErrorOf([&] { TABSSmallRecordPage(*page, 471, 1); }), 0);
  store.PutPage(*page);
  store.Rollback(1);
}

// Each change keeps only the bytes it touches under a savepoint: a
// rollback must bring the page back byte for byte, on a page the session
// changed before (the ranges) as on a committed one (the whole page).
TEST(RecordPageSavepoint, RollbackRestoresThePageAfterEachChange) {
  constexpr int32_t kRecordSize = 37;
  using Change = void (*)(TABSSmallRecordPage&, int32_t page_no, const uint8_t* stored);
  struct Case {
    const char* name;
    Change change;
  };
  const Case cases[] = {
      {"add into a gap", [](TABSSmallRecordPage& view, int32_t, const uint8_t* stored) { view.AddRecord(stored); }},
      {"update", [](TABSSmallRecordPage& view, int32_t page_no, const uint8_t* stored) {
         view.UpdateRecord(stored, RecordID{static_cast<uint32_t>(page_no), 9});
       }},
      {"delete", [](TABSSmallRecordPage& view, int32_t page_no, const uint8_t*) {
         view.DeleteRecord(RecordID{static_cast<uint32_t>(page_no), 8});
       }},
      {"delete then add and update", [](TABSSmallRecordPage& view, int32_t page_no, const uint8_t* stored) {
         view.DeleteRecord(RecordID{static_cast<uint32_t>(page_no), 0});
         view.AddRecord(stored);
         view.UpdateRecord(stored, RecordID{static_cast<uint32_t>(page_no), 1});
       }},
  };
  const std::vector<uint8_t> record(kRecordSize, 0x5C);
  for (const Case& c : cases) {
    for (bool changed_before : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (changed_before ? " on a changed page" : " on a committed page"));
      test::TestPageStore store;
      const int32_t n = RecordsPerPage(store.PageDataSize(), kRecordSize);
      TABSPage* page = store.AddPage(1, ptTableRecord);
      const int32_t page_no = page->PageNo;
      {
        TABSSmallRecordPage view(*page, kRecordSize, n);
        for (int i = 0; i < 20; ++i) view.AddRecord(std::vector<uint8_t>(kRecordSize, static_cast<uint8_t>(i)).data());
        view.DeleteRecord(RecordID{static_cast<uint32_t>(page_no), 5});
      }
      store.PutPage(*page);
      if (!changed_before) store.Commit(1);
      page = store.GetPage(1, page_no, ptTableRecord, true);
      const std::vector<uint8_t> before(page->Buffer(), page->Buffer() + store.PageSize());
      store.PutPage(*page);

      store.SetSavepoint(1);
      page = store.GetPage(1, page_no, ptTableRecord, true);
      {
        TABSSmallRecordPage view(*page, kRecordSize, n);
        c.change(view, page_no, record.data());
      }
      EXPECT_NE(std::vector<uint8_t>(page->Buffer(), page->Buffer() + store.PageSize()), before);
      store.PutPage(*page);
      store.RollbackToSavepoint(1);

      page = store.GetPage(1, page_no, ptTableRecord, true);
      EXPECT_EQ(std::vector<uint8_t>(page->Buffer(), page->Buffer() + store.PageSize()), before);
      store.PutPage(*page);
      store.Rollback(1);
    }
  }
}

}  // namespace record_page_test
}  // namespace roz
