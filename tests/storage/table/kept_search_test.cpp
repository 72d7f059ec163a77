// A filtered cursor's walk keeps its planned search from step to step: it
// plans once, and still answers like a fresh search when the filter, the
// condition, the direction or the table's indexes change between steps,
// when another cursor writes the table, or when a walk starts again with
// new values in its filter. A key lookup leaves its entry for the next step.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/core/cursor/search_condition_kind.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/memory/memory_database_data.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/storage/engine_cursor.h"
#include "tests/storage/test_engine/test_filter.h"
#include "tests/storage/test_engine/test_table.h"

namespace roz::test {
namespace kept_search_test {

// Counts how often a search asks the filter for its scan conditions, that
// is, how often it was planned.
class CountingFilter : public TestFilter {
 public:
  using TestFilter::TestFilter;
  void CollectScanConditions(const TABSIndexDefs& index_defs, TABSScanSearchConditionArray& conditions,
                             int32_t session_id) override {
    ++Plans;
    TestFilter::CollectScanConditions(index_defs, conditions, session_id);
  }
  int Plans = 0;
};

struct Row {
  int32_t X;
  int32_t Y;
};

class KeptSearchTest : public ::testing::Test {
 protected:
  KeptSearchTest() : session_(1), cursor_(session_, "T"), writer_(session_, "T") {
    TABSFieldDefs fields;
    MakeFieldDefs({{"X", atInteger, 0}, {"Y", atInteger, 0}}, fields);
    TABSIndexDefs indexes;
    MakeIndexDefs({{"IX", {"X"}}, {"IY", {"Y"}}}, indexes);
    TABSConstraintDefs constraints;
    table_ = &database_.GetTableData(cursor_);
    table_->CreateTable(cursor_, fields, indexes, constraints);
    cursor_.Bind(*table_);
    writer_.Bind(*table_);
    for (int32_t i = 0; i < 120; ++i) Insert({i % 6, 1000 - i});
  }
  ~KeptSearchTest() override {
    cursor_.Unbind();
    writer_.Unbind();
  }

  void Insert(Row row) {
    writer_.ClearRecord();
    writer_.SetInt(0, row.X);
    writer_.SetInt(1, row.Y);
    ASSERT_TRUE(table_->InsertRecord(writer_));
    rows_.push_back(row);
  }
  // The writer on the row whose Y is y, read as an edit finds it.
  bool WriterOn(int64_t y) {
    writer_.Bof = true;
    writer_.Eof = false;
    while (table_->GetRecord(writer_, grmNext) == grOK) {
      if (writer_.GetInt(1) == y) return writer_.Read(writer_.CurrentRecordID);
    }
    return false;
  }
  int32_t IndexID(const char* name) const { return table_->IndexManager->IndexDefs.FindByName(name)->ObjectID; }

  // A record buffer whose field (0 X, 1 Y) holds the value.
  std::vector<uint8_t> Record(int32_t value, int32_t field = 0) const {
    std::vector<uint8_t> record(static_cast<size_t>(table_->FieldManager->FieldDefs.GetRecordBufferSize()), 0);
    StoreLE<int32_t>(record.data() + table_->FieldManager->FieldDefs.GetItem(field).BufferOffset, value);
    return record;
  }
  // A filter <field> <op> value, on X unless told.
  std::unique_ptr<CountingFilter> Filter(TestOp op, int32_t value, int32_t field = 0) const {
    auto filter = std::make_unique<CountingFilter>(table_->FieldManager->FieldDefs);
    filter->Add(field, op, Record(value, field).data());
    return filter;
  }
  CountingFilter& SetFilter(TestOp op, int32_t value, int32_t field = 0) {
    std::unique_ptr<CountingFilter> filter = Filter(op, value, field);
    CountingFilter& kept = *filter;
    cursor_.FilterExpression = std::move(filter);
    cursor_.ResetRecordBitmap();  // as the local cursor's SetFilter does
    return kept;
  }

  // Up to `steps` Y values from here on (all of them for -1).
  std::vector<int64_t> Walk(TABSGetRecordMode mode, int steps = -1) {
    std::vector<int64_t> ys;
    while (steps-- != 0 && table_->GetRecord(cursor_, mode) == grOK) ys.push_back(cursor_.GetInt(1));
    return ys;
  }
  std::vector<int64_t> WalkFromStart(int steps = -1) {
    cursor_.Bof = true;
    cursor_.Eof = false;
    return Walk(grmNext, steps);
  }
  // The Y values of the rows that pass, in the cursor's order (IY is
  // descending in row order, IX ties break by record address = row order).
  std::vector<int64_t> Expected(bool (*passes)(const Row&, int32_t), int32_t x) const {
    std::vector<Row> kept;
    for (const Row& row : rows_) {
      if (passes(row, x)) kept.push_back(row);
    }
    if (cursor_.IndexID == IndexID("IX")) {
      std::stable_sort(kept.begin(), kept.end(), [](const Row& a, const Row& b) { return a.X < b.X; });
    } else if (cursor_.IndexID == IndexID("IY")) {
      std::sort(kept.begin(), kept.end(), [](const Row& a, const Row& b) { return a.Y < b.Y; });
    }
    std::vector<int64_t> ys;
    for (const Row& row : kept) ys.push_back(row.Y);
    return ys;
  }
  static bool XEquals(const Row& row, int32_t x) { return row.X == x; }
  static bool XAtLeast(const Row& row, int32_t x) { return row.X >= x; }
  static bool YAtLeast(const Row& row, int32_t y) { return row.Y >= y; }
  static bool YEquals(const Row& row, int32_t y) { return row.Y == y; }

  static std::vector<int64_t> Tail(const std::vector<int64_t>& all, size_t from) {
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }

  ScopedBTreeRecordIndex index_;
  SearchSQLServices services_;
  ScopedSQLServices scoped_services_{services_};
  TABSMemoryDatabaseData database_;
  roz::testing::FakeSession session_;
  EngineCursor cursor_;
  EngineCursor writer_;
  TABSTableData* table_ = nullptr;
  std::vector<Row> rows_;
};

// Along the cursor's own index and reading on in its order: one plan for
// the whole walk, the same rows as before.
TEST_F(KeptSearchTest, AWalkIsPlannedOnceWhateverItsPath) {
  for (const char* index : {"IX", "IY"}) {
    SCOPED_TRACE(index);
    cursor_.IndexID = IndexID(index);
    CountingFilter& filter = SetFilter(TestOp::Equal, 4);
    EXPECT_EQ(WalkFromStart(), Expected(XEquals, 4));
    EXPECT_EQ(filter.Plans, 1);
    // Backward from the end likewise, without the record set the walk
    // along another index leaves.
    cursor_.ResetRecordBitmap();
    cursor_.Bof = false;
    cursor_.Eof = true;
    std::vector<int64_t> backward = Walk(grmPrior);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, Expected(XEquals, 4));
    EXPECT_EQ(filter.Plans, 2);
  }
}

// A filter replaced between steps (also by one at the same address), a
// condition set, a turn of direction and a new start all plan again.
TEST_F(KeptSearchTest, ChangedRestrictionsBetweenStepsArePlannedAgain) {
  cursor_.IndexID = IndexID("IX");
  SetFilter(TestOp::Equal, 2);
  const std::vector<int64_t> twos = Expected(XEquals, 2);
  ASSERT_EQ(WalkFromStart(3), std::vector<int64_t>(twos.begin(), twos.begin() + 3));
  // X >= 2 goes on after the third X = 2 in index order.
  CountingFilter& wider = SetFilter(TestOp::GreaterOrEqual, 2);
  EXPECT_EQ(Walk(grmNext), Tail(Expected(XAtLeast, 2), 3));
  EXPECT_EQ(wider.Plans, 1);

  // The same filter with a new value, as a rebound parameter, without a
  // word to the cursor: a walk from the start sees it.
  CountingFilter& rebound = SetFilter(TestOp::Equal, 1);
  const std::vector<int64_t> ones = Expected(XEquals, 1);
  ASSERT_EQ(WalkFromStart(2), std::vector<int64_t>(ones.begin(), ones.begin() + 2));
  rebound.Rebind(Record(5).data());
  EXPECT_EQ(WalkFromStart(), Expected(XEquals, 5));
  EXPECT_EQ(rebound.Plans, 2);

  // A condition beside the filter, set through the cursor: X >= 3 and X = 5.
  cursor_.FilterExpression = Filter(TestOp::Equal, 5);
  cursor_.ResetRecordBitmap();
  ASSERT_EQ(WalkFromStart(2).size(), 2u);
  std::unique_ptr<CountingFilter> condition = Filter(TestOp::Less, 5);
  cursor_.SetConditionExpression(condition.get(), nullptr, nullptr);
  EXPECT_TRUE(Walk(grmNext).empty());
  cursor_.SetConditionExpression(nullptr, nullptr, nullptr);

  // Next, Next, then Prior: back to the first.
  cursor_.FilterExpression = Filter(TestOp::Equal, 3);
  cursor_.ResetRecordBitmap();
  const std::vector<int64_t> threes = Expected(XEquals, 3);
  ASSERT_EQ(WalkFromStart(2), std::vector<int64_t>(threes.begin(), threes.begin() + 2));
  EXPECT_EQ(Walk(grmPrior, 1), std::vector<int64_t>{threes[0]});
  EXPECT_EQ(Walk(grmNext), Tail(threes, 1));
}

// A step from another record than the walk's last (the cursor was moved
// between steps) starts from that record.
TEST_F(KeptSearchTest, AStepFromAMovedCursorStartsFromItsRecord) {
  for (const char* index : {"IX", "IY"}) {
    SCOPED_TRACE(index);
    cursor_.IndexID = IndexID(index);
    SetFilter(TestOp::Equal, 0);
    std::vector<RecordID> records;
    cursor_.Bof = true;
    cursor_.Eof = false;
    while (table_->GetRecord(cursor_, grmNext) == grOK) records.push_back(cursor_.CurrentRecordID);
    const std::vector<int64_t> zeros = Expected(XEquals, 0);
    ASSERT_EQ(records.size(), zeros.size());
    ASSERT_EQ(WalkFromStart(2).size(), 2u);
    ASSERT_TRUE(cursor_.Read(records[10]));
    EXPECT_EQ(Walk(grmNext), Tail(zeros, 11));
    ASSERT_TRUE(cursor_.Read(records[3]));
    EXPECT_EQ(Walk(grmPrior), [&] {
      std::vector<int64_t> back(zeros.begin(), zeros.begin() + 3);
      std::reverse(back.begin(), back.end());
      return back;
    }());
  }
}

// A key lookup leaves the cursor on the entry it found: the steps after it
// go on from there, also after another cursor wrote in between.
TEST_F(KeptSearchTest, StepsAfterAKeyLookupGoOnFromTheEntryFound) {
  cursor_.IndexID = IndexID("IX");
  const auto all = [](const Row&, int32_t) { return true; };
  for (const bool write_between : {false, true}) {
    SCOPED_TRACE(write_between ? "a row inserted between" : "no write");
    std::vector<uint8_t> key = Record(2);
    cursor_.SearchKeyBuffer = key.data();
    cursor_.SearchKeyFieldCount = 1;
    ASSERT_TRUE(table_->FindKey(cursor_, static_cast<uint8_t>(TABSSearchConditionKind::Equal)));
    cursor_.SearchKeyBuffer = nullptr;
    ASSERT_EQ(table_->GetRecord(cursor_, grmCurrent), grOK);
    const int64_t found = cursor_.GetInt(1);
    if (write_between) Insert({2, 7000});
    const std::vector<int64_t> order = Expected(all, 0);
    const auto at = std::find(order.begin(), order.end(), found) - order.begin();
    EXPECT_EQ(Expected(XEquals, 2).front(), found);
    EXPECT_EQ(Walk(grmNext), Tail(order, static_cast<size_t>(at + 1)));
  }
}

// Indexes added and dropped during a walk along the cursor's own index:
// the walk goes on right, planned again over the new set.
TEST_F(KeptSearchTest, IndexesAddedOrDroppedDuringAWalkArePlannedAgain) {
  cursor_.IndexID = IndexID("IY");
  CountingFilter& filter = SetFilter(TestOp::GreaterOrEqual, 930, 1);
  const std::vector<int64_t> expected = Expected(YAtLeast, 930);
  std::vector<int64_t> walked = WalkFromStart(3);
  table_->DeleteIndex(IndexID("IX"), &cursor_);
  std::vector<int64_t> more = Walk(grmNext, 3);
  EXPECT_EQ(filter.Plans, 2);
  walked.insert(walked.end(), more.begin(), more.end());
  TABSIndexDefs defs;
  MakeIndexDefs({{"IX2", {"X"}}}, defs);
  table_->AddIndex(defs.GetItem(0), cursor_);
  more = Walk(grmNext);
  EXPECT_EQ(filter.Plans, 3);
  walked.insert(walked.end(), more.begin(), more.end());
  EXPECT_EQ(walked, expected);
}

// Another cursor inserts, deletes and changes rows of the walk between its
// steps: each step answers from the table as it is then.
TEST_F(KeptSearchTest, AnotherCursorsWritesBetweenStepsAreSeen) {
  cursor_.IndexID = IndexID("IX");
  SetFilter(TestOp::Equal, 3);
  std::vector<int64_t> walked = WalkFromStart(4);
  ASSERT_EQ(walked.size(), 4u);
  const int64_t current = walked.back();
  // A new X = 3 row (last in index order), the next expected row gone, and
  // the one after it moved out of the filter.
  Insert({3, 5000});
  std::vector<int64_t> expected = Expected(XEquals, 3);
  const auto at = std::find(expected.begin(), expected.end(), current) - expected.begin();
  const int64_t deleted = expected[static_cast<size_t>(at + 1)];
  const int64_t moved = expected[static_cast<size_t>(at + 2)];
  for (Row& row : rows_) {
    if (row.Y == moved) row.X = 4;
  }
  std::erase_if(rows_, [&](const Row& row) { return row.Y == deleted; });
  ASSERT_TRUE(WriterOn(deleted));
  ASSERT_TRUE(table_->DeleteRecord(writer_));
  ASSERT_TRUE(WriterOn(moved));
  writer_.SetInt(0, 4);
  ASSERT_TRUE(table_->UpdateRecord(writer_));
  expected = Expected(XEquals, 3);
  const auto from = std::find(expected.begin(), expected.end(), current) - expected.begin() + 1;
  EXPECT_EQ(Walk(grmNext), Tail(expected, static_cast<size_t>(from)));
}

// A walk from the start again along the cursor's index, with new values
// bound in the same filter, keeps its plan and has the keys written anew:
// an equality that finds rows or none, and two bounds on one index whose
// merge is a range, an empty range, or one key. In the table's order along
// another index the walk fills the cursor's record set, which a new value
// resets; the equality's new keys are written over the last walk's, and
// a value bound again as it was takes them as they stand.
TEST_F(KeptSearchTest, AWalkFromTheStartWithNewValuesKeepsItsPlan) {
  {
    cursor_.IndexID = IndexID("IX");
    CountingFilter& equal = SetFilter(TestOp::Equal, 1);
    equal.AllowKeyRefresh();
    for (const int32_t x : {1, 5, 5, 9, 5, 0, 0}) {
      equal.Rebind(Record(x).data());
      EXPECT_EQ(WalkFromStart(), Expected(XEquals, x)) << x;
    }
    EXPECT_EQ(equal.Plans, 1);

    auto filter = std::make_unique<CountingFilter>(table_->FieldManager->FieldDefs);
    filter->Add(0, TestOp::GreaterOrEqual, Record(2).data());
    filter->Add(0, TestOp::LessOrEqual, Record(3).data());
    filter->AllowKeyRefresh();
    CountingFilter& range = *filter;
    cursor_.FilterExpression = std::move(filter);
    cursor_.ResetRecordBitmap();
    struct Bounds {
      int32_t low;
      int32_t high;
    };
    for (const Bounds bounds : std::vector<Bounds>{{2, 3}, {4, 3}, {3, 3}, {0, 5}, {5, 9}, {1, 2}}) {
      range.Rebind(Record(bounds.low).data(), 0);
      range.Rebind(Record(bounds.high).data(), 1);
      std::vector<int64_t> expected;
      for (const Row& row : rows_) {
        if (row.X >= bounds.low && row.X <= bounds.high) expected.push_back(row.Y);
      }
      const std::vector<int64_t> all = Expected([](const Row&, int32_t) { return true; }, 0);
      std::vector<int64_t> ordered;
      for (const int64_t y : all) {
        if (std::find(expected.begin(), expected.end(), y) != expected.end()) ordered.push_back(y);
      }
      EXPECT_EQ(WalkFromStart(), ordered) << bounds.low << ".." << bounds.high;
    }
    // Merged as one key ({3, 3}) the range changes shape and is chosen
    // again; the conditions are never collected again.
    EXPECT_EQ(range.Plans, 1);
  }
  {
    cursor_.IndexID = -1;
    CountingFilter& equal = SetFilter(TestOp::Equal, 990, 1);
    equal.AllowKeyRefresh();
    for (const int32_t y : {990, 950, 950, 5, 5, 950, 881, 881, 990}) {
      equal.Rebind(Record(y, 1).data());
      cursor_.ResetRecordBitmap();
      EXPECT_EQ(WalkFromStart(), Expected(YEquals, y)) << y;
    }
    EXPECT_EQ(equal.Plans, 1);
  }
}

// Between two walks from the start with a kept plan, an index dropped or
// made plans afresh, and another cursor's writes are seen.
TEST_F(KeptSearchTest, AKeptPlanFromTheStartSeesIndexChangesAndWrites) {
  struct Case {
    const char* index;
    TestOp op;
    int32_t field;
    std::vector<int32_t> values;
    bool (*passes)(const Row&, int32_t);
  };
  const Case cases[] = {{"IY", TestOp::GreaterOrEqual, 1, {930, 940, 960, 990}, YAtLeast},
                        {"IX", TestOp::Equal, 0, {2, 3, 2, 4}, XEquals}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    cursor_.IndexID = IndexID(c.index);
    CountingFilter& filter = SetFilter(c.op, c.values[0], c.field);
    filter.AllowKeyRefresh();
    EXPECT_EQ(WalkFromStart(), Expected(c.passes, c.values[0]));
    // Another cursor inserts and deletes rows of the next walk.
    Insert({c.values[1], 4000 + c.values[1]});
    const int64_t gone = Expected(c.passes, c.values[1]).front();
    ASSERT_TRUE(WriterOn(gone));
    std::erase_if(rows_, [&](const Row& row) { return row.Y == gone; });
    ASSERT_TRUE(table_->DeleteRecord(writer_));
    filter.Rebind(Record(c.values[1], c.field).data());
    EXPECT_EQ(WalkFromStart(), Expected(c.passes, c.values[1]));
    EXPECT_EQ(filter.Plans, 1);
    // A second index on the field, made and dropped between walks.
    TABSIndexDefs defs;
    MakeIndexDefs({{"SECOND", {c.field == 0 ? "X" : "Y"}}}, defs);
    table_->AddIndex(defs.GetItem(0), cursor_);
    filter.Rebind(Record(c.values[2], c.field).data());
    EXPECT_EQ(WalkFromStart(), Expected(c.passes, c.values[2]));
    EXPECT_EQ(filter.Plans, 2);
    table_->DeleteIndex(IndexID("SECOND"), &cursor_);
    filter.Rebind(Record(c.values[3], c.field).data());
    EXPECT_EQ(WalkFromStart(), Expected(c.passes, c.values[3]));
    EXPECT_EQ(filter.Plans, 3);
  }
}

}  // namespace kept_search_test
}  // namespace roz::test
