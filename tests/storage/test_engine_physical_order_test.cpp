// The test engine's physical order: its walk, its record positions and its
// CompareRecordIDs agree, also when a record page gets a lower page number
// than the table's earlier pages (a number freed by another table).
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/values/little_endian.h"
#include "engine/storage/table/field_manager.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/storage/test_engine/test_filter.h"
#include "tests/storage/test_engine/test_record_manager.h"
#include "tests/storage/test_engine/test_table.h"

namespace roz::test {
namespace test_engine_physical_order_test {

using roz::testing::FakeSession;

constexpr int32_t kSession = 1;

class PhysicalOrderTest : public ::testing::Test {
 protected:
  PhysicalOrderTest() : db_({256, kDiskPageHeaderSize}), session_(kSession), a_(session_, "A"), b_(session_, "B") {}

  void Insert(TestCursor& cursor, int32_t k) {
    cursor.ClearRecord();
    cursor.SetInt(0, k);
    ASSERT_TRUE(cursor.Table->InsertRecord(cursor));
  }
  // K and address of every record the cursor walks forward from BOF.
  std::vector<std::pair<int32_t, RecordID>> Walk(TestCursor& cursor) {
    std::vector<std::pair<int32_t, RecordID>> walked;
    cursor.Bof = true;
    cursor.Eof = false;
    const int32_t offset = cursor.Table->FieldManager->FieldDefs.GetItem(0).BufferOffset;
    while (cursor.Table->GetRecord(cursor, grmNext) == grOK) {
      walked.emplace_back(LoadLE<int32_t>(cursor.CurrentRecordBuffer + offset), cursor.CurrentRecordID);
    }
    return walked;
  }

  SearchSQLServices services_;
  ScopedSQLServices scoped_services_{services_};
  TestDatabaseData db_;
  FakeSession session_;
  TestCursor a_;
  TestCursor b_;
};

TEST_F(PhysicalOrderTest, WalkPositionsAndComparisonAgreeWhenALowerPageNumberComesBack) {
  TestTableData& a = CreateTestTable(db_, a_, {{"K", atInteger, 0}}, {});
  TestTableData& b = CreateTestTable(db_, b_, {{"K", atInteger, 0}}, {});
  // B's record page lies below A's first record page; then B lets it go.
  Insert(b_, 1000);
  const int32_t slots = a.Records().SlotsPerPageCount();
  for (int32_t k = 0; k < slots; ++k) Insert(a_, k);
  const RecordID first_of_a = a.Records().AllRecords(kSession).front();
  b.EmptyTable(&b_);
  db_.Store().Commit(kSession);
  for (int32_t k = slots; k < slots + 5; ++k) Insert(a_, k);
  ASSERT_LT(a_.CurrentRecordID.PageNo, first_of_a.PageNo) << "the fixture needs a lower page number";

  const auto plain = Walk(a_);
  ASSERT_EQ(plain.size(), static_cast<size_t>(slots + 5));
  for (size_t i = 1; i < plain.size(); ++i) {
    EXPECT_LT(a.RecordManager->CompareRecordIDs(plain[i - 1].second, plain[i].second), 0) << i;
    EXPECT_LT(a.RecordIDToPosition(plain[i - 1].second), a.RecordIDToPosition(plain[i].second)) << i;
  }
  for (size_t i = 0; i < plain.size(); ++i) {
    a_.CurrentRecordID = plain[i].second;
    EXPECT_EQ(a.GetRecNoPhysical(a_), static_cast<int64_t>(i + 1));
  }

  // A filtered cursor goes through record positions; it meets the records
  // in the same order, and its record numbers count the same way.
  auto filter = std::make_unique<TestFilter>(a.FieldManager->FieldDefs);
  std::vector<uint8_t> zero(static_cast<size_t>(a.FieldManager->FieldDefs.GetRecordBufferSize()), 0);
  filter->Add(0, TestOp::GreaterOrEqual, zero.data());
  a_.FilterExpression = std::move(filter);
  EXPECT_EQ(Walk(a_), plain);
  for (size_t i = 0; i < plain.size(); ++i) {
    a_.CurrentRecordID = plain[i].second;
    a_.Bof = a_.Eof = false;
    EXPECT_EQ(a.GetRecNo(a_), static_cast<int64_t>(i + 1)) << i;
  }
}

TEST_F(PhysicalOrderTest, ATableGrowsPastWhatOnePageCanList) {
  TestTableData& a = CreateTestTable(db_, a_, {{"K", atInteger, 0}}, {});
  // 256-byte pages list 54 record pages each; this needs about 70.
  const int32_t rows = a.Records().SlotsPerPageCount() * 70;
  for (int32_t k = 0; k < rows; ++k) Insert(a_, k);
  const std::vector<RecordID> all = a.Records().AllRecords(kSession);
  ASSERT_EQ(all.size(), static_cast<size_t>(rows));
  std::vector<int32_t> kept;
  for (int32_t k = 0; k < rows; ++k) {
    if (k % 3 == 0) {
      ASSERT_TRUE(a.RecordManager->DeleteRecord(kSession, all[static_cast<size_t>(k)])) << k;
    } else {
      kept.push_back(k);
    }
  }
  const auto walked = Walk(a_);
  ASSERT_EQ(walked.size(), kept.size());
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(walked[i].first, kept[i]) << i;
  // Freed slots are found again before a new page is taken.
  const int32_t pages_before = db_.Store().GetPageCount();
  for (int32_t k = 0; k < 30; ++k) Insert(a_, rows + k);
  EXPECT_EQ(db_.Store().GetPageCount(), pages_before);
  a.EmptyTable(&a_);
  EXPECT_TRUE(Walk(a_).empty());
}

}  // namespace test_engine_physical_order_test
}  // namespace roz::test
