// The search property on the in-memory and temporary engines, with the
// B-tree record index: their record managers, positions and physical record
// numbers under the table-data base's search.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <set>
#include <type_traits>
#include <vector>

#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/memory/memory_database_data.h"
#include "engine/storage/table/record_bitmap.h"
#include "engine/storage/temporary/temporary_database_data.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/storage/engine_cursor.h"
#include "tests/storage/table/search_property.h"

namespace roz::test {
namespace engine_search_property_test {

template <typename Database>
class EngineMaker : public SearchTableMaker {
 public:
  EngineMaker() : session_(1) { database_.ConnectSession(session_); }
  ~EngineMaker() override { cursor_.reset(); }
  TABSCursor& Create(const std::vector<TestField>& fields, const std::vector<TestIndexSpec>& indexes) override {
    cursor_ = std::make_unique<EngineCursor>(session_, "T");
    TABSFieldDefs field_defs;
    MakeFieldDefs(fields, field_defs);
    TABSIndexDefs index_defs;
    MakeIndexDefs(indexes, index_defs);
    TABSConstraintDefs constraints;
    table_ = &database_.GetTableData(*cursor_);
    table_->CreateTable(*cursor_, field_defs, index_defs, constraints);
    cursor_->Bind(*table_);
    return *cursor_;
  }
  TABSTableData& Table() override { return *table_; }
  bool CanDelete() const override { return !std::is_same_v<Database, TABSTemporaryDatabaseData>; }

 private:
  ScopedBTreeRecordIndex index_;
  Database database_;
  roz::testing::FakeSession session_;
  std::unique_ptr<EngineCursor> cursor_;
  TABSTableData* table_ = nullptr;
};

class EngineSearchProperty : public ::testing::TestWithParam<std::pair<uint32_t, int32_t>> {};

TEST_P(EngineSearchProperty, MemoryEngineAgreesWithBruteForce) {
  EngineMaker<TABSMemoryDatabaseData> maker;
  SearchProperty(maker, GetParam().first).Run(GetParam().second);
}

TEST_P(EngineSearchProperty, TemporaryEngineAgreesWithBruteForce) {
  EngineMaker<TABSTemporaryDatabaseData> maker;
  SearchProperty(maker, GetParam().first).Run(GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Tables, EngineSearchProperty,
                         ::testing::Values(std::pair{11u, 0}, std::pair{12u, 1}, std::pair{13u, 60},
                                           std::pair{14u, 300}, std::pair{15u, 2000}));

RecordID At(int64_t position) { return RecordID{static_cast<uint32_t>(position), 0}; }

// Every question a cursor asks its bitmap, against the set of positions.
// extent: the highest position the bitmap was ever given or sized for.
void ExpectSameAs(TABSRecordBitmap& bitmap, const std::set<int64_t>& set, int64_t extent, int64_t probe_end) {
  ASSERT_EQ(bitmap.GetCount(), static_cast<int64_t>(set.size()));
  const std::vector<int64_t> sorted(set.begin(), set.end());
  for (size_t k = 0; k < sorted.size(); ++k) {
    RecordID record;
    bitmap.RecordIDOfRecNo(record, static_cast<int64_t>(k) + 1);
    EXPECT_EQ(record.PageNo, static_cast<uint32_t>(sorted[k])) << "record number " << k + 1;
  }
  RecordID found;
  ASSERT_TRUE(bitmap.FindNextRecord(TBitSearch::First, found, At(0)));
  EXPECT_EQ(found.PageNo, static_cast<uint32_t>(sorted.front()));
  ASSERT_TRUE(bitmap.FindNextRecord(TBitSearch::Last, found, At(0)));
  EXPECT_EQ(found.PageNo, static_cast<uint32_t>(sorted.back()));
  for (int64_t p = 0; p < probe_end; ++p) {
    // A number counts the set positions up to p; past the bits none.
    const auto up_to = static_cast<int64_t>(std::distance(set.begin(), set.upper_bound(p)));
    EXPECT_EQ(bitmap.RecNoOfRecordID(At(p)), p > extent ? -1 : up_to) << "position " << p;
    const auto after = set.upper_bound(p);
    const bool has_next = bitmap.FindNextRecord(TBitSearch::Next, found, At(p));
    EXPECT_EQ(has_next, after != set.end()) << "next after " << p;
    if (has_next && after != set.end()) {
      EXPECT_EQ(found.PageNo, static_cast<uint32_t>(*after)) << "next after " << p;
    }
    const auto before = set.lower_bound(p);
    const bool has_prior = bitmap.FindNextRecord(TBitSearch::Prior, found, At(p));
    EXPECT_EQ(has_prior, before != set.begin()) << "prior to " << p;
    if (has_prior && before != set.begin()) {
      EXPECT_EQ(found.PageNo, static_cast<uint32_t>(*std::prev(before))) << "prior to " << p;
    }
  }
}

// A bitmap holds bits from its lowest set position on: positions set in
// rising, falling and mixed order, far from 0, then some taken out, answer
// as a bitmap from position 0 would.
TEST(RecordBitmapTest, BitsFromTheLowestPositionAnswerAsFromZero) {
  EngineMaker<TABSMemoryDatabaseData> maker;
  maker.Create({{"A", atInteger}}, {});
  TABSRecordBitmap bitmap(&maker.Table());
  std::set<int64_t> set;
  const auto include = [&](int64_t position) {
    bitmap.IncludeRecord(At(position));
    set.insert(position);
  };
  for (int64_t p = 5000; p < 5010; ++p) include(p);
  for (int64_t p = 4990; p > 4900; p -= 3) include(p);
  for (const int64_t p : {4000, 6000, 4001, 130, 5999, 64, 63, 7000}) include(p);
  ExpectSameAs(bitmap, set, 7000, 7100);
  for (const int64_t p : {63, 5005, 7000, 8000, 10}) {
    bitmap.ExcludeRecord(At(p));
    set.erase(p);
  }
  ExpectSameAs(bitmap, set, 7000, 7100);
  bitmap.Reset();
  EXPECT_EQ(bitmap.GetCount(), 0);
  RecordID found;
  EXPECT_FALSE(bitmap.FindNextRecord(TBitSearch::First, found, At(0)));
  EXPECT_EQ(bitmap.RecNoOfRecordID(At(3)), -1);
  // Sized from 0 first, as a whole-table count makes it.
  bitmap.SetSize(100);
  set.clear();
  for (const int64_t p : {99, 3, 50, 400}) include(p);
  ExpectSameAs(bitmap, set, 400, 500);
}

// Records included many at once, in any order, into an empty bitmap and
// one that holds bits already, answer as those included one by one.
TEST(RecordBitmapTest, RecordsIncludedAtOnceAnswerAsOneByOne) {
  EngineMaker<TABSMemoryDatabaseData> maker;
  maker.Create({{"A", atInteger}}, {});
  TABSRecordBitmap bitmap(&maker.Table());
  std::set<int64_t> set;
  const auto include = [&](std::initializer_list<int64_t> positions) {
    std::vector<RecordID> records;
    for (const int64_t p : positions) {
      records.push_back(At(p));
      set.insert(p);
    }
    bitmap.IncludeRecords(records);
  };
  include({});
  EXPECT_EQ(bitmap.GetCount(), 0);
  include({5000, 70, 9000, 5000, 64, 4321});
  ExpectSameAs(bitmap, set, 9000, 9100);
  include({63, 9500, 5001, 1});
  ExpectSameAs(bitmap, set, 9500, 9600);
}

// A few records included at once into an empty bitmap are stepped through
// and counted as the bits would be, before and after a question or a
// change turns them into bits; more than a few are bits at once.
TEST(RecordBitmapTest, AFewRecordsIncludedAtOnceAnswerAsBits) {
  EngineMaker<TABSMemoryDatabaseData> maker;
  maker.Create({{"A", atInteger}}, {});
  std::vector<int64_t> many;
  for (int64_t p = 0; p < 17; ++p) many.push_back(4000 - 37 * p);
  const std::vector<std::vector<int64_t>> cases = {
      {7}, {5000, 70, 5000, 64}, {0, 63, 64, 65}, {many.begin(), many.end() - 1}, many};
  for (const std::vector<int64_t>& positions : cases) {
    SCOPED_TRACE(positions.size());
    TABSRecordBitmap bitmap(&maker.Table());
    std::set<int64_t> set;
    const auto include = [&](const std::vector<int64_t>& more) {
      std::vector<RecordID> records;
      for (const int64_t p : more) {
        records.push_back(At(p));
        set.insert(p);
      }
      bitmap.IncludeRecords(records);
    };
    const auto expect_steps = [&] {
      EXPECT_EQ(bitmap.GetCount(), static_cast<int64_t>(set.size()));
      RecordID found;
      ASSERT_TRUE(bitmap.FindNextRecord(TBitSearch::First, found, At(0)));
      EXPECT_EQ(found.PageNo, static_cast<uint32_t>(*set.begin()));
      ASSERT_TRUE(bitmap.FindNextRecord(TBitSearch::Last, found, At(0)));
      EXPECT_EQ(found.PageNo, static_cast<uint32_t>(*set.rbegin()));
      for (int64_t p = 0; p < 5100; p += 3) {
        const auto after = set.upper_bound(p);
        ASSERT_EQ(bitmap.FindNextRecord(TBitSearch::Next, found, At(p)), after != set.end()) << "next after " << p;
        if (after != set.end()) {
          EXPECT_EQ(found.PageNo, static_cast<uint32_t>(*after)) << "next after " << p;
        }
        const auto before = set.lower_bound(p);
        ASSERT_EQ(bitmap.FindNextRecord(TBitSearch::Prior, found, At(p)), before != set.begin()) << "prior to " << p;
        if (before != set.begin()) {
          EXPECT_EQ(found.PageNo, static_cast<uint32_t>(*std::prev(before))) << "prior to " << p;
        }
      }
    };
    include(positions);
    expect_steps();
    const int64_t extent = *set.rbegin();
    ExpectSameAs(bitmap, set, extent, extent + 100);
    expect_steps();
    // Changed one by one once listed, or listed again after a clear.
    bitmap.ClearBits();
    set.clear();
    include(positions);
    bitmap.ExcludeRecord(At(*set.begin()));
    set.erase(set.begin());
    bitmap.IncludeRecord(At(extent + 1));
    set.insert(extent + 1);
    if (set.empty()) continue;
    ExpectSameAs(bitmap, set, extent + 1, extent + 100);
    bitmap.ClearBits();
    set.clear();
    include(positions);
    include({extent + 7, 1});
    ExpectSameAs(bitmap, set, extent + 7, extent + 100);
  }
}

}  // namespace engine_search_property_test
}  // namespace roz::test
