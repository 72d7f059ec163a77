// The B-tree record index on tables of the test engine: builds, navigation,
// record numbers, unique checks, duplicates of leading columns, the bitmap
// upkeep of filtered cursors, key-size refusal and damaged pages.
#include "engine/storage/btree/btree_record_index.h"

#include "engine/storage/table/index_key_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <memory>
#include <optional>
#include <iterator>
#include <random>
#include <utility>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/record_bitmap.h"
#include "engine/storage/table/table_search.h"
#include "platform/text/code_page.h"
#include "platform/text/collation.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/platform/text/text_test_support.h"
#include "tests/storage/btree/btree_table_fixture.h"
#include "tests/storage/test_engine/test_filter.h"
#include "tests/storage/test_engine/test_record_manager.h"
#include "tests/storage/test_engine/test_table.h"
#include "tests/support/engine_error_checks.h"

namespace roz::test {
namespace btree_record_index_test {

using roz::testing::FakeSession;

class RecordIndexTest : public ::testing::Test, protected BTreeTableFixture {
 protected:
  explicit RecordIndexTest(TestPageSizes sizes = {256, kDiskPageHeaderSize}) : BTreeTableFixture(sizes) {}

  // K INTEGER, S STRING(60); indexes as given.
  void Create(const std::vector<TestIndexSpec>& indexes) {
    table_ = &CreateTestTable(db_, cursor_, {{"K", atInteger, 0}, {"S", atString, 60}}, indexes);
  }
  // Adds an index whose key keeps the first 20 bytes of its text column.
  void AddTruncatedIndex(const TestIndexSpec& spec) {
    TABSIndexDefs defs;
    MakeIndexDefs({spec}, defs);
    defs.GetItem(0).GetColumn(0).MaxIndexedSize = 20;
    table_->AddIndex(defs.GetItem(0), cursor_);
  }
  RecordID Insert(std::optional<int32_t> k, const std::string& s = "") {
    cursor_.ClearRecord();
    if (k) cursor_.SetInt(0, *k);
    cursor_.SetText(1, s);
    EXPECT_TRUE(table_->InsertRecord(cursor_));
    return cursor_.CurrentRecordID;
  }
  TABSBTreeRecordIndex& Index(const std::string& name) {
    const int32_t id = table_->IndexManager->IndexDefs.FindByName(name)->ObjectID;
    return dynamic_cast<TABSBTreeRecordIndex&>(table_->IndexManager->GetIndex(id));
  }
  size_t BufferSize() const { return static_cast<size_t>(table_->FieldManager->FieldDefs.GetRecordBufferSize()) + TABSCursor::kRecordBufferTrailer; }
  int32_t IndexID(const std::string& name) { return table_->IndexManager->IndexDefs.FindByName(name)->ObjectID; }
  // Reads every record in table order and has each named index find it
  // under its present key and address; gives how many records were read.
  int64_t RecordsFoundUnderTheirKeys(std::initializer_list<const char*> names) {
    std::vector<uint8_t> buffer(BufferSize(), 0);
    int64_t records = 0;
    for (RecordID rid : table_->Records().AllRecords(1)) {
      TABSNavigationInfo info;
      info.Position = rid;
      info.Buffer = buffer.data();
      table_->RecordManager->GetRecordByMode(1, info);
      EXPECT_EQ(info.Result, grOK);
      for (const char* name : names) EXPECT_GE(Index(name).GetRecNo(1, rid, buffer.data()), 1) << name;
      ++records;
    }
    return records;
  }
  // Whether a search by the whole text S through the index finds a record
  // holding that text.
  bool FoundByText(const std::string& index_name, const std::string& text) {
    const int32_t s_offset = table_->FieldManager->FieldDefs.GetItem(1).BufferOffset;
    std::vector<uint8_t> key(BufferSize(), 0);
    std::copy(text.begin(), text.end(), key.begin() + s_offset);
    cursor_.IndexID = IndexID(index_name);
    cursor_.SearchKeyBuffer = key.data();
    cursor_.SearchKeyFieldCount = 1;
    const bool hit = table_->FindKey(cursor_, 1) && table_->GetRecord(cursor_, grmCurrent) == grOK &&
                     std::string(reinterpret_cast<const char*>(cursor_.CurrentRecordBuffer) + s_offset) == text;
    cursor_.SearchKeyBuffer = nullptr;
    cursor_.IndexID = 0;
    return hit;
  }
  int32_t K() { return LoadLE<int32_t>(cursor_.CurrentRecordBuffer + table_->FieldManager->FieldDefs.GetItem(0).BufferOffset); }
  // K of every record the cursor walks forward from BOF.
  std::vector<int32_t> Walk() {
    std::vector<int32_t> keys;
    cursor_.Bof = true;
    cursor_.Eof = false;
    while (table_->GetRecord(cursor_, grmNext) == grOK) keys.push_back(K());
    return keys;
  }
};

TEST_F(RecordIndexTest, BuildOnEmptyAndFilledTables) {
  Create({{"EMPTY", {"K"}}});
  TABSNavigationInfo info;
  std::vector<uint8_t> buffer(BufferSize(), 0);
  info.Buffer = buffer.data();
  info.Mode = grmNext;
  info.Bof = true;
  Index("EMPTY").GetRecordByMode(1, info, 0, nullptr);
  EXPECT_EQ(info.Result, grError);
  RecordID record;
  EXPECT_EQ(NativeErrorOf([&] { Index("EMPTY").SetRecNo(1, record, 1); }), 20074);
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < 60; ++i) {
    Insert((i * 7) % 30);
    expected.push_back(i / 2);
  }
  // An index added to a filled table reads it through the cursor service.
  TABSIndexDefs defs;
  MakeIndexDefs({{"LATE", {"K"}}}, defs);
  table_->AddIndex(defs.GetItem(0), cursor_);
  Index("LATE").CheckIntegrity(1);
  Index("EMPTY").CheckIntegrity(1);
  EXPECT_GT(Index("LATE").Height(1), 1);
  for (const char* name : {"EMPTY", "LATE"}) {
    cursor_.IndexID = IndexID(name);
    EXPECT_EQ(Walk(), expected) << name;
  }
}

TEST_F(RecordIndexTest, EndsAndMovingOnFromAVanishedRecord) {
  Create({{"IK", {"K"}}});
  Insert(1);
  const RecordID two = Insert(2);
  Insert(2);
  Insert(3);
  TABSBTreeRecordIndex& index = Index("IK");
  std::vector<uint8_t> buffer(BufferSize(), 0);
  TABSNavigationInfo info;
  info.Buffer = buffer.data();
  info.Mode = grmPrior;
  info.Bof = true;
  index.GetRecordByMode(1, info, 0, nullptr);
  EXPECT_EQ(info.Result, grBOF);
  info = {};
  info.Buffer = buffer.data();
  info.Mode = grmNext;
  info.Eof = true;
  index.GetRecordByMode(1, info, 0, nullptr);
  EXPECT_EQ(info.Result, grEOF);
  EXPECT_EQ(NativeErrorOf([&] {
              info.Mode = grmCurrent;
              index.GetRecordByMode(1, info, 0, nullptr);
            }),
            20053);
  // Delete one record with key 2; from its key the next record is 3.
  ASSERT_TRUE(MoveToRecord(cursor_, 0, 2));
  cursor_.CurrentRecordID = two;
  MoveToRecord(cursor_, 0, 2);
  std::vector<uint8_t> gone(cursor_.CurrentRecordBuffer, cursor_.CurrentRecordBuffer + BufferSize());
  ASSERT_TRUE(table_->DeleteRecord(cursor_));
  info = {};
  info.Buffer = gone.data();
  info.Mode = grmNext;
  index.GetRecordByKey(1, info, 0, nullptr);
  ASSERT_EQ(info.Result, grOK);
  EXPECT_EQ(LoadLE<int32_t>(gone.data() + table_->FieldManager->FieldDefs.GetItem(0).BufferOffset), 3);
}

TEST_F(RecordIndexTest, PositionCacheReusedOnlyWhileItsStampHolds) {
  Create({{"IK", {"K"}}});
  for (int32_t k = 0; k < 120; ++k) Insert(k);
  cursor_.IndexID = IndexID("IK");
  cursor_.Bof = true;
  ASSERT_EQ(table_->GetRecord(cursor_, grmNext), grOK);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(table_->GetRecord(cursor_, grmNext), grOK);
  ASSERT_EQ(cursor_.IndexPositionCache.IndexID, IndexID("IK"));
  // The cached path is taken as it stands while the stamp holds: a path
  // moved back one entry makes the step land on the same record again.
  auto cached = [&]() -> TABSKeyPath& {
    return dynamic_cast<TABSKeyPath&>(*cursor_.IndexPositionCache.KeyPath);
  };
  ASSERT_EQ(K(), 60);
  if (cached().Leaf().EntryIndex == 0) {
    ASSERT_EQ(table_->GetRecord(cursor_, grmNext), grOK);
  }
  const int32_t at = K();
  cached().Leaf().EntryIndex -= 1;
  ASSERT_EQ(table_->GetRecord(cursor_, grmNext), grOK);
  EXPECT_EQ(K(), at);
  // After a change the doctored path is not trusted: the record is located.
  cached().Leaf().EntryIndex -= 1;
  const RecordID here = cursor_.CurrentRecordID;
  MoveToRecord(cursor_, 0, 30);
  ASSERT_TRUE(table_->DeleteRecord(cursor_));
  cursor_.CurrentRecordID = here;
  cursor_.Bof = cursor_.Eof = false;
  ASSERT_EQ(table_->GetRecord(cursor_, grmNext), grOK);
  EXPECT_EQ(K(), at + 1);
}

TEST_F(RecordIndexTest, KeySearchStepsWalkExactlyTheRange) {
  // Five records per key over many leaves, so runs of equal keys cross
  // pages; keys 0, 2, 4, .. 238 in mixed order.
  Create({{"IK", {"K"}}});
  std::vector<std::pair<RecordID, int32_t>> keys;
  for (int32_t i = 0; i < 600; ++i) {
    const int32_t k = (i * 37 % 600) / 5 * 2;
    keys.emplace_back(Insert(k), k);
  }
  TABSBTreeRecordIndex& index = Index("IK");
  ASSERT_GE(index.Height(1), 3);
  const int32_t offset = table_->FieldManager->FieldDefs.GetItem(0).BufferOffset;
  using Kind = TABSSearchConditionKind;
  struct Bound {
    Kind kind;
    int32_t key;
  };
  struct Case {
    const char* name;
    Bound start;
    std::optional<Bound> end;
    bool ascending;
    int32_t low;
    int32_t high;  // keys low..high expected; low > high for none
  };
  const Case cases[] = {
      {"equal", {Kind::Equal, 40}, std::nullopt, true, 40, 40},
      {"equal_down", {Kind::Equal, 40}, std::nullopt, false, 40, 40},
      {"equal_first_key", {Kind::Equal, 0}, std::nullopt, true, 0, 0},
      {"equal_last_key_down", {Kind::Equal, 238}, std::nullopt, false, 238, 238},
      {"equal_missing", {Kind::Equal, 41}, std::nullopt, true, 1, 0},
      {"at_least", {Kind::GreaterOrEqual, 221}, std::nullopt, true, 222, 238},
      {"greater_down", {Kind::Greater, 221}, std::nullopt, false, 222, 238},
      {"less", {Kind::Less, 6}, std::nullopt, true, 0, 4},
      {"at_most_down", {Kind::LessOrEqual, 6}, std::nullopt, false, 0, 6},
      {"greater_than_all", {Kind::Greater, 238}, std::nullopt, true, 1, 0},
      {"between", {Kind::GreaterOrEqual, 10}, Bound{Kind::LessOrEqual, 14}, true, 10, 14},
      {"between_down", {Kind::LessOrEqual, 14}, Bound{Kind::Greater, 10}, false, 12, 14},
      {"empty_between", {Kind::Greater, 10}, Bound{Kind::Less, 12}, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> start_key(BufferSize(), 0);
    std::vector<uint8_t> end_key(BufferSize(), 0);
    TABSScanSearchCondition start(TKeyBufferOwnership::NotOwned);
    TABSScanSearchCondition end(TKeyBufferOwnership::NotOwned);
    StoreLE<int32_t>(start_key.data() + offset, c.start.key);
    start.Kind = c.start.kind;
    start.KeyFieldCount = 1;
    start.BorrowKeyBuffer(start_key.data(), static_cast<int32_t>(start_key.size()));
    if (c.end) {
      StoreLE<int32_t>(end_key.data() + offset, c.end->key);
      end.Kind = c.end->kind;
      end.KeyFieldCount = 1;
      end.BorrowKeyBuffer(end_key.data(), static_cast<int32_t>(end_key.size()));
    }
    std::vector<int32_t> walked;
    std::unique_ptr<TABSIndexSearchState> state = index.CreateSearchState();
    std::vector<uint8_t> scratch(BufferSize(), 0);
    RecordID record;
    TFirstStep first = TFirstStep::Yes;
    while (index.FindKey(1, first, c.ascending ? TAscending::Yes : TAscending::No, &start, c.end ? &end : nullptr,
                         scratch.data(), record, *state)) {
      first = TFirstStep::No;
      for (const auto& [id, k] : keys) {
        if (id == record) walked.push_back(k);
      }
      ASSERT_LE(walked.size(), keys.size());
    }
    std::vector<int32_t> expected;
    for (int32_t k = c.low; k <= c.high; k += 2) expected.insert(expected.end(), 5, k);
    if (!c.ascending) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(walked, expected);
  }
}

TEST_F(RecordIndexTest, RangeCountsAndWalksAgreeWithTheKeysAtEveryBound) {
  // Runs of one to seven entries per key over leaves of a few dozen
  // entries, in an ascending and a descending index: a range ends in the
  // leaf it starts in, at that leaf's last entry, or leaves later. Every
  // bound pair, past both ends and with the lower above the upper, is
  // counted on the index and walked, and both match the keys themselves.
  Create({{"IK", {"K"}}});
  TABSIndexDefs defs;
  MakeIndexDefs({{"IKD", {"K"}}}, defs);
  defs.GetItem(0).GetColumn(0).Descending = 0xFF;
  table_->AddIndex(defs.GetItem(0), cursor_);
  std::vector<std::pair<RecordID, int32_t>> keys;
  std::mt19937 random(81);
  for (int32_t k = 0; k < 160; k += 2) {
    const int32_t run = 1 + static_cast<int32_t>(random() % 7);
    for (int32_t i = 0; i < run; ++i) keys.emplace_back(RecordID{}, k);
  }
  std::shuffle(keys.begin(), keys.end(), random);
  for (auto& [id, k] : keys) id = Insert(k);
  const int32_t offset = table_->FieldManager->FieldDefs.GetItem(0).BufferOffset;
  using Kind = TABSSearchConditionKind;
  // A condition's test of a key, in the index's order.
  auto takes = [](Kind kind, int32_t key, int32_t k, bool descending) {
    const int32_t c = descending ? key - k : k - key;
    switch (kind) {
      case Kind::Equal: return c == 0;
      case Kind::Greater: return c > 0;
      case Kind::GreaterOrEqual: return c >= 0;
      case Kind::Less: return c < 0;
      case Kind::LessOrEqual: return c <= 0;
      default: return false;
    }
  };
  struct Shape {
    Kind lower;
    std::optional<Kind> upper;
  };
  const Shape shapes[] = {{Kind::GreaterOrEqual, Kind::LessOrEqual}, {Kind::Greater, Kind::Less},
                          {Kind::GreaterOrEqual, Kind::Less},      {Kind::Greater, Kind::LessOrEqual},
                          {Kind::Equal, std::nullopt},             {Kind::GreaterOrEqual, std::nullopt}};
  const int32_t lows[] = {-5, 0, 1, 37, 38, 100, 158, 159, 170};
  const int32_t spans[] = {-4, -1, 0, 1, 2, 4, 9, 30, 200};
  for (const char* name : {"IK", "IKD"}) {
    TABSBTreeRecordIndex& index = Index(name);
    ASSERT_GE(index.Height(1), 3);
    const bool descending = std::string(name) == "IKD";
    for (const Shape& shape : shapes) {
      for (int32_t low : lows) {
        for (int32_t span : spans) {
          // Descending, the lower bound in index order is the greater key.
          const int32_t from = descending ? low + span : low;
          const int32_t to = descending ? low : low + span;
          SCOPED_TRACE(std::string(name) + " " + std::to_string(static_cast<int>(shape.lower)) + " " +
                       std::to_string(from) + " .. " + std::to_string(to));
          std::vector<uint8_t> lower_key(BufferSize(), 0);
          std::vector<uint8_t> upper_key(BufferSize(), 0);
          TABSScanSearchCondition lower(TKeyBufferOwnership::NotOwned);
          TABSScanSearchCondition upper(TKeyBufferOwnership::NotOwned);
          StoreLE<int32_t>(lower_key.data() + offset, from);
          lower.Kind = shape.lower;
          lower.KeyFieldCount = 1;
          lower.BorrowKeyBuffer(lower_key.data(), static_cast<int32_t>(lower_key.size()));
          if (shape.upper) {
            StoreLE<int32_t>(upper_key.data() + offset, to);
            upper.Kind = *shape.upper;
            upper.KeyFieldCount = 1;
            upper.BorrowKeyBuffer(upper_key.data(), static_cast<int32_t>(upper_key.size()));
          }
          const TABSScanSearchCondition* end = shape.upper ? &upper : nullptr;
          int64_t expected = 0;
          for (const auto& entry : keys) {
            const int32_t k = entry.second;
            expected += takes(shape.lower, from, k, descending) &&
                        (!shape.upper || takes(*shape.upper, to, k, descending));
          }
          EXPECT_EQ(index.CountRangeEntries(1, lower, end), expected);
          std::unique_ptr<TABSIndexSearchState> state = index.CreateSearchState();
          std::vector<uint8_t> scratch(BufferSize(), 0);
          RecordID record;
          TFirstStep first = TFirstStep::Yes;
          int64_t walked = 0;
          while (index.FindKey(1, first, TAscending::Yes, &lower, end, scratch.data(), record, *state)) {
            first = TFirstStep::No;
            ASSERT_LE(++walked, static_cast<int64_t>(keys.size()));
          }
          EXPECT_EQ(walked, expected);
        }
      }
    }
  }
}

TEST_F(RecordIndexTest, EqualKeySearchWalksRunsOfEveryLength) {
  // Runs of equal keys from one entry to several leaves, so that node pages
  // hold runs of equal separators of many lengths, at both ends of a page
  // and in its middle.
  Create({{"IK", {"K"}}});
  const int32_t runs[] = {1, 2, 3, 1, 5, 8, 1, 13, 30, 1, 60, 2, 100, 1, 4};
  std::vector<std::pair<RecordID, int32_t>> keys;
  std::vector<int32_t> order;
  for (int32_t k = 0; k < static_cast<int32_t>(std::size(runs)); ++k) order.insert(order.end(), runs[k], k * 2);
  std::mt19937 random(36);
  std::shuffle(order.begin(), order.end(), random);
  for (int32_t k : order) keys.emplace_back(Insert(k), k);
  TABSBTreeRecordIndex& index = Index("IK");
  ASSERT_GE(index.Height(1), 3);
  index.CheckIntegrity(1);
  const int32_t offset = table_->FieldManager->FieldDefs.GetItem(0).BufferOffset;
  for (int32_t k = -1; k <= static_cast<int32_t>(std::size(runs)) * 2; ++k) {
    for (bool ascending : {true, false}) {
      SCOPED_TRACE(std::to_string(k) + (ascending ? " up" : " down"));
      std::vector<uint8_t> key(BufferSize(), 0);
      TABSScanSearchCondition start(TKeyBufferOwnership::NotOwned);
      StoreLE<int32_t>(key.data() + offset, k);
      start.Kind = TABSSearchConditionKind::Equal;
      start.KeyFieldCount = 1;
      start.BorrowKeyBuffer(key.data(), static_cast<int32_t>(key.size()));
      std::unique_ptr<TABSIndexSearchState> state = index.CreateSearchState();
      std::vector<uint8_t> scratch(BufferSize(), 0);
      RecordID record;
      TFirstStep first = TFirstStep::Yes;
      int32_t found = 0;
      while (index.FindKey(1, first, ascending ? TAscending::Yes : TAscending::No, &start, nullptr, scratch.data(),
                           record, *state)) {
        first = TFirstStep::No;
        int32_t record_key = -1;
        for (const auto& [id, value] : keys) {
          if (id == record) record_key = value;
        }
        ASSERT_EQ(record_key, k);
        ASSERT_LE(++found, static_cast<int32_t>(keys.size()));
      }
      const bool present = k >= 0 && k % 2 == 0 && k / 2 < static_cast<int32_t>(std::size(runs));
      EXPECT_EQ(found, present ? runs[k / 2] : 0);
    }
  }
}

// Leaves of some seventy entries: most runs lie inside one.
class HintedSearchTest : public RecordIndexTest {
 protected:
  HintedSearchTest() : RecordIndexTest({1024, kDiskPageHeaderSize}) {}
};

TEST_F(HintedSearchTest, ARestartedEqualKeySearchFindsEachRunsRecords) {
  // One search state restarted for key after key, as a correlated
  // subquery's does: the seek starts in the leaf the last one found, and
  // the run it finds there, shorter or longer than the records read with
  // the leaf, gives exactly the run's records; so does an equality whose
  // range another condition ends, and every key after the tree changed.
  Create({{"IK", {"K"}}});
  const int32_t lengths[] = {1, 2, 3, 1, 5, 8, 9, 1, 13, 2, 7, 1, 30, 4};
  std::vector<int32_t> runs;
  for (int32_t i = 0; i < 3; ++i) runs.insert(runs.end(), std::begin(lengths), std::end(lengths));
  std::vector<int32_t> order;
  for (int32_t k = 0; k < static_cast<int32_t>(std::size(runs)); ++k) order.insert(order.end(), runs[k], k * 2);
  std::mt19937 random(82);
  std::shuffle(order.begin(), order.end(), random);
  std::vector<std::pair<RecordID, int32_t>> keys;
  for (int32_t k : order) keys.emplace_back(Insert(k), k);
  TABSBTreeRecordIndex& index = Index("IK");
  ASSERT_GE(index.Height(1), 2);
  const int32_t offset = table_->FieldManager->FieldDefs.GetItem(0).BufferOffset;
  std::vector<int32_t> probes;
  const int32_t top = static_cast<int32_t>(std::size(runs)) * 2;
  for (int32_t k = -1; k <= top; ++k) probes.insert(probes.end(), {k, k});
  for (int32_t k = top; k >= -1; k -= 3) probes.push_back(k);
  std::unique_ptr<TABSIndexSearchState> state = index.CreateSearchState();
  for (size_t n = 0; n < probes.size(); ++n) {
    const int32_t k = probes[n];
    // Halfway, a run grows and another key comes in, splitting leaves.
    if (n == probes.size() / 2) {
      for (int32_t i = 0; i < 12; ++i) keys.emplace_back(Insert(16), 16);
      keys.emplace_back(Insert(17), 17);
    }
    for (const bool own_end : {true, false}) {
      SCOPED_TRACE(std::to_string(n) + ": " + std::to_string(k) + (own_end ? "" : " with an end"));
      std::vector<uint8_t> key(BufferSize(), 0);
      StoreLE<int32_t>(key.data() + offset, k);
      TABSScanSearchCondition start(TKeyBufferOwnership::NotOwned);
      start.Kind = TABSSearchConditionKind::Equal;
      start.KeyFieldCount = 1;
      start.BorrowKeyBuffer(key.data(), static_cast<int32_t>(key.size()));
      TABSScanSearchCondition end(TKeyBufferOwnership::NotOwned);
      end.Kind = TABSSearchConditionKind::LessOrEqual;
      end.KeyFieldCount = 1;
      end.BorrowKeyBuffer(key.data(), static_cast<int32_t>(key.size()));
      ASSERT_TRUE(index.RestartSearchState(*state, 1));
      std::vector<uint8_t> scratch(BufferSize(), 0);
      RecordID record;
      std::vector<RecordID> found;
      TFirstStep first = TFirstStep::Yes;
      while (index.FindKey(1, first, TAscending::Yes, &start, own_end ? nullptr : &end, scratch.data(), record,
                           *state)) {
        first = TFirstStep::No;
        found.push_back(record);
        ASSERT_LE(found.size(), keys.size());
      }
      std::vector<RecordID> expected;
      for (const auto& [id, value] : keys) {
        if (value == k) expected.push_back(id);
      }
      const auto by_address = [](RecordID x, RecordID y) {
        return x.PageNo != y.PageNo ? x.PageNo < y.PageNo : x.RecordNo < y.RecordNo;
      };
      std::sort(found.begin(), found.end(), by_address);
      std::sort(expected.begin(), expected.end(), by_address);
      EXPECT_EQ(found, expected);
    }
  }
}

TEST_F(RecordIndexTest, RecordNumbersRoundTripAndClamp) {
  Create({{"IK", {"K"}}});
  for (int32_t k = 0; k < 150; ++k) Insert((k * 37) % 150);
  TABSBTreeRecordIndex& index = Index("IK");
  for (int64_t n = 1; n <= 150; ++n) {
    RecordID record;
    index.SetRecNo(1, record, n);
    std::vector<uint8_t> buffer(BufferSize(), 0);
    TABSNavigationInfo info;
    info.Position = record;
    info.Buffer = buffer.data();
    table_->RecordManager->GetRecordByMode(1, info);
    ASSERT_EQ(LoadLE<int32_t>(buffer.data() + 1), n - 1);
    ASSERT_EQ(index.GetRecNo(1, record, buffer.data()), n);
  }
  RecordID first;
  RecordID zero;
  index.SetRecNo(1, first, 1);
  index.SetRecNo(1, zero, 0);
  EXPECT_EQ(zero, first);
  index.SetRecNo(1, zero, -7);
  EXPECT_EQ(zero, first);
  RecordID beyond;
  EXPECT_EQ(NativeErrorOf([&] { index.SetRecNo(1, beyond, 151); }), 20075);
  std::vector<uint8_t> missing(BufferSize(), 0);
  EXPECT_EQ(index.GetRecNo(1, RecordID{999, 0}, missing.data()), -1);
}

TEST_F(RecordIndexTest, UniqueKeys) {
  Create({{"U", {"K"}, true}, {"PLAIN", {"S"}}});
  Insert(1, "a");
  Insert(2, "a");
  std::vector<uint8_t> probe(cursor_.CurrentRecordBuffer, cursor_.CurrentRecordBuffer + BufferSize());
  EXPECT_FALSE(Index("U").IsKeyUnique(1, probe.data()));
  EXPECT_TRUE(Index("PLAIN").IsKeyUnique(1, probe.data()));
  StoreLE<int32_t>(probe.data() + 1, 3);
  EXPECT_TRUE(Index("U").IsKeyUnique(1, probe.data()));
  EXPECT_TRUE(Index("U").IsKeyUniqueForUpdate(1, cursor_.CurrentRecordBuffer, cursor_.CurrentRecordBuffer));
}

// The uniqueness check answers from the place an insert of the key takes;
// an equal key may then sit in a later leaf, past empty ones. Every answer
// is held against the keys the table holds, and the insert that follows a
// check (which takes the check's place) keeps the tree sound and ordered.
TEST_F(RecordIndexTest, UniqueCheckMatchesTheHeldKeysAcrossLeaves) {
  Create({{"U", {"K"}, true}});
  std::set<int32_t> held;
  for (int32_t i = 0; i < 150; ++i) {
    const int32_t k = 2 * ((i * 37) % 150);
    Insert(k);
    held.insert(k);
  }
  // Runs of deleted keys leave leaves empty or nearly so.
  for (int32_t k = 60; k < 140; k += 2) {
    ASSERT_TRUE(MoveToRecord(cursor_, 0, k));
    ASSERT_TRUE(table_->DeleteRecord(cursor_));
    held.erase(k);
  }
  TABSBTreeRecordIndex& index = Index("U");
  index.CheckIntegrity(1);
  ASSERT_GE(index.Height(1), 2);
  std::vector<uint8_t> probe(BufferSize(), 0);
  const int32_t k_offset = table_->FieldManager->FieldDefs.GetItem(0).BufferOffset;
  for (int32_t k = -1; k <= 301; ++k) {
    std::fill(probe.begin(), probe.end(), 0);
    probe[0] &= 0xFE;
    cursor_.ClearRecord();
    cursor_.SetInt(0, k);
    std::copy(cursor_.CurrentRecordBuffer, cursor_.CurrentRecordBuffer + BufferSize(), probe.begin());
    ASSERT_EQ(LoadLE<int32_t>(probe.data() + k_offset), k);
    EXPECT_EQ(index.IsKeyUnique(1, probe.data()), held.count(k) == 0) << k;
  }
  // Checked keys then inserted, in an order that splits leaves in the
  // middle and at both ends.
  for (int32_t i = 0; i < 120; ++i) {
    const int32_t k = i % 2 == 0 ? 61 + i : 301 + i;
    cursor_.ClearRecord();
    cursor_.SetInt(0, k);
    ASSERT_TRUE(index.IsKeyUnique(1, cursor_.CurrentRecordBuffer)) << k;
    Insert(k);
    held.insert(k);
    ASSERT_FALSE(index.IsKeyUnique(1, cursor_.CurrentRecordBuffer)) << k;
  }
  index.CheckIntegrity(1);
  cursor_.IndexID = IndexID("U");
  EXPECT_EQ(Walk(), std::vector<int32_t>(held.begin(), held.end()));
}

// The place a check found is taken by the insert only while the tree is as
// the check left it: a change in between, a failed check or another key
// sends the insert down the tree again, and every entry lands in order.
TEST_F(RecordIndexTest, InsertTakesACheckedPlaceOnlyWhileItHolds) {
  struct Case {
    const char* Name;
    // Runs between the check of base + 31 and its insert.
    std::function<void(TABSBTreeRecordIndex&, int32_t base)> Between;
  };
  const Case cases[] = {
      {"nothing", [](TABSBTreeRecordIndex&, int32_t) {}},
      {"inserts that split the leaf",
       [this](TABSBTreeRecordIndex&, int32_t base) {
         for (int32_t k = base + 1; k < base + 41; k += 2) {
           if (k != base + 31) Insert(k);
         }
       }},
      {"deletes that merge leaves",
       [this](TABSBTreeRecordIndex&, int32_t base) {
         for (int32_t k = base; k < base + 60; k += 2) {
           ASSERT_TRUE(MoveToRecord(cursor_, 0, k));
           ASSERT_TRUE(table_->DeleteRecord(cursor_));
         }
       }},
      {"a check that finds a duplicate",
       [this](TABSBTreeRecordIndex& index, int32_t base) {
         cursor_.ClearRecord();
         cursor_.SetInt(0, base + 100);
         ASSERT_FALSE(index.IsKeyUnique(1, cursor_.CurrentRecordBuffer));
       }},
      {"the insert of another key", [this](TABSBTreeRecordIndex&, int32_t base) { Insert(base + 35); }},
      {"an insert and a delete that keep the leaf's entry count",
       [this](TABSBTreeRecordIndex&, int32_t base) {
         Insert(base + 33);
         ASSERT_TRUE(MoveToRecord(cursor_, 0, base + 28));
         ASSERT_TRUE(table_->DeleteRecord(cursor_));
       }},
  };
  Create({{"U", {"K"}, true}});
  const int32_t span = 200;
  const int32_t case_count = static_cast<int32_t>(std::size(cases));
  for (int32_t k = 1000; k < 1000 + span * case_count; k += 2) Insert(k);
  // Inside a transaction no commit moves the page cache's generation
  // between the check and the insert.
  session_.StartTransaction();
  TABSBTreeRecordIndex& index = Index("U");
  for (int32_t i = 0; i < case_count; ++i) {
    SCOPED_TRACE(cases[i].Name);
    const int32_t base = 1000 + span * i;
    cursor_.ClearRecord();
    cursor_.SetInt(0, base + 31);
    ASSERT_TRUE(index.IsKeyUnique(1, cursor_.CurrentRecordBuffer));
    cases[i].Between(index, base);
    Insert(base + 31);
    index.CheckIntegrity(1);
    cursor_.IndexID = IndexID("U");
    const std::vector<int32_t> walked = Walk();
    cursor_.IndexID = 0;
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
    EXPECT_EQ(std::count(walked.begin(), walked.end(), base + 31), 1);
    cursor_.ClearRecord();
    cursor_.SetInt(0, base + 31);
    EXPECT_FALSE(index.IsKeyUnique(1, cursor_.CurrentRecordBuffer));
  }
}

// Keys that sort after the tree's last entry go there without a descent
// while nothing else changed the tree. Whatever order the keys come in
// (rising through many leaf splits, falling, in runs of one key, in runs
// whose records take freed room at lower addresses, rising with dips,
// rising after the last entry went), each lands where a descent finds it:
// the trees stay sound and ordered, every record has its own entries, each
// held key is taken and the next one is free, and every record can be
// deleted again through its entries.
TEST_F(RecordIndexTest, KeysInEveryArrivalOrderLandWhereADescentFindsThem) {
  constexpr int32_t kCount = 400;
  struct Case {
    const char* Name;
    // Record n's K; its S is n's own, unique.
    std::function<int32_t(int32_t n)> KeyOf;
    // The K of a record deleted after record n (of key k) went in.
    std::function<std::optional<int32_t>(int32_t n, int32_t k)> Gone;
  };
  const auto none = [](int32_t, int32_t) -> std::optional<int32_t> { return std::nullopt; };
  const Case cases[] = {
      {"rising", [](int32_t n) { return n; }, none},
      {"falling", [](int32_t n) { return kCount - n; }, none},
      {"runs of one key", [](int32_t n) { return n / 7; }, none},
      // The first case's records go one by one: the next record takes the
      // room, below the addresses of its run.
      {"runs of one key into freed room", [](int32_t n) { return n / 7; },
       [](int32_t n, int32_t) -> std::optional<int32_t> {
         if (n % 2 != 0) return std::nullopt;
         return 10000 + n;
       }},
      {"rising with dips", [](int32_t n) { return n % 50 == 49 ? n - 45 : n; }, none},
      {"rising after the last entry went", [](int32_t n) { return n; },
       [](int32_t n, int32_t k) -> std::optional<int32_t> {
         if (n % 30 != 29) return std::nullopt;
         return k;
       }},
  };
  Create({{"IK", {"K"}}, {"US", {"S"}, true}});
  // Inside a transaction no commit moves the page cache's generation
  // between the inserts, which would forget the last entry every time.
  session_.StartTransaction();
  auto text_of = [](int32_t case_no, int32_t n) {
    const std::string digits = std::to_string(case_no * 100000 + n);
    return std::string(9 - digits.size(), '0') + digits;
  };
  std::multiset<int32_t> held;
  for (int32_t c = 0; c < static_cast<int32_t>(std::size(cases)); ++c) {
    SCOPED_TRACE(cases[c].Name);
    const int32_t base = 10000 * (c + 1);
    std::vector<int32_t> added;
    for (int32_t n = 0; n < kCount; ++n) {
      const int32_t k = base + cases[c].KeyOf(n);
      Insert(k, text_of(c, n));
      held.insert(k);
      added.push_back(n);
      if (const std::optional<int32_t> gone = cases[c].Gone(n, k)) {
        ASSERT_TRUE(MoveToRecord(cursor_, 0, *gone)) << n;
        ASSERT_TRUE(table_->DeleteRecord(cursor_)) << n;
        held.erase(held.find(*gone));
        if (*gone == k) added.pop_back();
      }
    }
    for (const char* name : {"IK", "US"}) {
      TABSBTreeRecordIndex& index = Index(name);
      index.CheckIntegrity(1);
      EXPECT_GE(index.Height(1), 2) << name;
    }
    // Each record's entry, found by a descent for its key and address.
    EXPECT_EQ(RecordsFoundUnderTheirKeys({"IK", "US"}), static_cast<int64_t>(held.size()));
    cursor_.IndexID = IndexID("IK");
    EXPECT_EQ(Walk(), std::vector<int32_t>(held.begin(), held.end()));
    cursor_.IndexID = 0;
    TABSBTreeRecordIndex& unique = Index("US");
    for (const int32_t n : {added.front(), added[added.size() / 2], added.back()}) {
      cursor_.ClearRecord();
      cursor_.SetText(1, text_of(c, n));
      EXPECT_FALSE(unique.IsKeyUnique(1, cursor_.CurrentRecordBuffer)) << n;
    }
    cursor_.ClearRecord();
    cursor_.SetText(1, text_of(c, kCount));
    EXPECT_TRUE(unique.IsKeyUnique(1, cursor_.CurrentRecordBuffer));
  }
  // Every record goes through its entries, in no order of theirs.
  std::vector<RecordID> records = table_->Records().AllRecords(1);
  EXPECT_EQ(records.size(), held.size());
  std::mt19937 random(5);
  std::shuffle(records.begin(), records.end(), random);
  for (const RecordID rid : records) {
    MoveToRecordAt(cursor_, rid);
    ASSERT_TRUE(table_->DeleteRecord(cursor_)) << K();
  }
  for (const char* name : {"IK", "US"}) {
    int64_t walked = 0;
    Index(name).WalkEntries(1, [&](int32_t, int32_t, uint64_t, RecordID) { ++walked; });
    EXPECT_EQ(walked, 0) << name;
  }
}

// Entries of the tree's last key whose record addresses come down and up
// again: one that sorts after the last entry goes after it, one below goes
// down the tree to its place, and the run keeps address order.
TEST_F(RecordIndexTest, EntriesOfTheLastKeyKeepAddressOrder) {
  Create({{"IK", {"K"}}});
  session_.StartTransaction();
  TABSBTreeRecordIndex& index = Index("IK");
  constexpr int32_t kRun = 120;
  std::vector<RecordID> addresses;
  for (int32_t i = 0; i < 3 * kRun; ++i) {
    cursor_.ClearRecord();
    cursor_.SetInt(0, 7 + i / kRun);
    // Addresses rise mostly, with a step down now and then.
    cursor_.CurrentRecordID = {static_cast<uint32_t>(1000 + (i * 37) % (3 * kRun) + (i % 5 == 4 ? 0 : 4 * i)),
                               static_cast<uint16_t>(i % 3)};
    addresses.push_back(cursor_.CurrentRecordID);
    index.InsertEntry(cursor_);
  }
  index.CheckIntegrity(1);
  std::vector<RecordID> walked;
  index.WalkEntries(1, [&](int32_t, int32_t, uint64_t, RecordID record) { walked.push_back(record); });
  ASSERT_EQ(walked.size(), addresses.size());
  const auto by_address = [](const RecordID& a, const RecordID& b) {
    uint8_t x[RecordID::kSize];
    uint8_t y[RecordID::kSize];
    a.Write(x);
    b.Write(y);
    return TABSBTreeKeyRef::CompareValues(x, y, RecordID::kSize) < 0;
  };
  for (int32_t run = 0; run < 3; ++run) {
    std::vector<RecordID> expected(addresses.begin() + run * kRun, addresses.begin() + (run + 1) * kRun);
    std::sort(expected.begin(), expected.end(), by_address);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), walked.begin() + run * kRun)) << "run " << run;
  }
}

// Keys cut short in the tree: a value that shares the stored prefix of a
// held one is unique, the held one is not, and a place checked for one
// value is not taken by the insert of another with the same prefix.
TEST_F(RecordIndexTest, UniqueCheckOnTruncatedKeysTellsLongValuesApart) {
  Create({});
  AddTruncatedIndex({"US", {"S"}, true});
  TABSBTreeRecordIndex& index = Index("US");
  ASSERT_TRUE(index.KeyRef().HasTruncatedColumn());
  const std::string prefix(25, 'q');
  std::set<std::string> held;
  for (int32_t i = 0; i < 60; i += 2) {
    const std::string text = prefix + std::to_string(100 + (i * 7) % 60);
    Insert(i, text);
    held.insert(text);
  }
  auto unique = [&](const std::string& text) {
    cursor_.ClearRecord();
    cursor_.SetText(1, text);
    return index.IsKeyUnique(1, cursor_.CurrentRecordBuffer);
  };
  for (int32_t n = 95; n < 165; ++n) {
    const std::string text = prefix + std::to_string(n);
    EXPECT_EQ(unique(text), held.count(text) == 0) << text;
  }
  // Checked one value, inserted another of the same stored prefix.
  ASSERT_TRUE(unique(prefix + "101"));
  Insert(500, prefix + "159");
  held.insert(prefix + "159");
  ASSERT_TRUE(unique(prefix + "101"));
  Insert(501, prefix + "101");
  held.insert(prefix + "101");
  index.CheckIntegrity(1);
  cursor_.IndexID = IndexID("US");
  std::vector<std::string> walked;
  cursor_.Bof = true;
  cursor_.Eof = false;
  const int32_t s_offset = table_->FieldManager->FieldDefs.GetItem(1).BufferOffset;
  while (table_->GetRecord(cursor_, grmNext) == grOK) {
    walked.emplace_back(reinterpret_cast<const char*>(cursor_.CurrentRecordBuffer) + s_offset);
  }
  EXPECT_EQ(walked, std::vector<std::string>(held.begin(), held.end()));
}

// Updates move a record's entry exactly when its key changes: to and from
// NULL in either column, to an equal key, and back. Afterwards every record
// is found under the key it holds now, and the index walks each record once.
TEST_F(RecordIndexTest, UpdatesMoveEntriesOnlyWhenTheKeyChanges) {
  Create({{"KS", {"K", "S"}}, {"S1", {"S"}}});
  for (int32_t k = 0; k < 40; ++k) Insert(k, "s" + std::to_string(k % 7));
  struct Step {
    int32_t K;
    std::optional<int32_t> NewK;
    std::optional<std::string> NewS;
  };
  // A record whose K goes NULL is not visited again.
  const Step steps[] = {
      {3, 3, std::nullopt},  {3, 3, "s1"},           {3, 3, "s1"},
      {5, std::nullopt, "s2"}, {7, 7, std::nullopt}, {7, 107, "zz"},
      {9, 9, "s2"},          {11, 11, std::nullopt}, {11, 11, std::nullopt},
      {12, 12, "a longer value than the others"},    {13, std::nullopt, std::nullopt},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.K);
    ASSERT_TRUE(MoveToRecord(cursor_, 0, step.K));
    cursor_.KeepOldRecord();
    if (step.NewK) {
      cursor_.SetInt(0, *step.NewK);
    } else {
      cursor_.SetNull(0);
    }
    if (step.NewS) {
      cursor_.SetText(1, *step.NewS);
    } else {
      cursor_.SetNull(1);
    }
    ASSERT_TRUE(table_->UpdateRecord(cursor_));
  }
  for (const char* name : {"KS", "S1"}) {
    SCOPED_TRACE(name);
    TABSBTreeRecordIndex& index = Index(name);
    index.CheckIntegrity(1);
    int64_t walked = 0;
    index.WalkEntries(1, [&](int32_t, int32_t, uint64_t, RecordID) { ++walked; });
    EXPECT_EQ(walked, 40);
    // Every record, read in table order, is found under its present key.
    EXPECT_EQ(RecordsFoundUnderTheirKeys({name}), 40);
  }
}

// Deletes among runs of equal keys, whole and cut short in the tree, take
// out exactly the record's own entry: after each one the tree is sound and
// every record left is found under its key.
TEST_F(RecordIndexTest, DeletesAmongEqualKeysTakeTheRecordsOwnEntry) {
  Create({{"IK", {"K"}}});
  AddTruncatedIndex({"IS", {"S"}});
  const std::string prefix(24, 'r');
  std::vector<int32_t> keys;
  for (int32_t k = 0; k < 90; ++k) {
    // Three values only, two of them sharing the stored prefix.
    const std::string text = k % 3 == 0 ? "same" : prefix + (k % 3 == 1 ? "x" : "y");
    Insert(k, text);
    keys.push_back(k);
  }
  std::mt19937 random(7);
  std::shuffle(keys.begin(), keys.end(), random);
  for (size_t n = 0; n < keys.size(); ++n) {
    ASSERT_TRUE(MoveToRecord(cursor_, 0, keys[n]));
    ASSERT_TRUE(table_->DeleteRecord(cursor_)) << keys[n];
    if (n % 10 != 9) continue;
    for (const char* name : {"IK", "IS"}) {
      TABSBTreeRecordIndex& index = Index(name);
      index.CheckIntegrity(1);
      int64_t walked = 0;
      index.WalkEntries(1, [&](int32_t, int32_t, uint64_t, RecordID) { ++walked; });
      EXPECT_EQ(walked, static_cast<int64_t>(keys.size() - n - 1)) << name;
      RecordsFoundUnderTheirKeys({name});
    }
  }
}

// Deletes in a row empty leaves and leave them under their fill; inserts
// between them split leaves under the same tied keys. Every delete still
// finds its entry, and the tree stays sound.
TEST_F(RecordIndexTest, DeletesAroundInsertsOfTiedKeysFindTheirEntries) {
  Create({{"IK", {"K"}}});
  AddTruncatedIndex({"IS", {"S"}});
  const std::string prefix(24, 'r');
  auto text_of = [&](int32_t k) {
    std::string digits = std::to_string(k);
    return prefix + std::string(4 - digits.size(), '0') + digits;
  };
  std::vector<int32_t> live;
  for (int32_t k = 0; k < 120; k += 2) {
    Insert(k, text_of(k));
    live.push_back(k);
  }
  std::mt19937 random(11);
  // One transaction: what a descent keeps of the tree is not reset by a
  // commit between the deletes.
  session_.StartTransaction();
  // Phases: deletes, then inserts of the odd keys between, in turn.
  for (int32_t phase = 0; phase < 6; ++phase) {
    if (phase % 2 == 0) {
      std::shuffle(live.begin(), live.end(), random);
      for (int32_t n = 0; n < 15; ++n) {
        ASSERT_TRUE(MoveToRecord(cursor_, 0, live.back()));
        ASSERT_TRUE(table_->DeleteRecord(cursor_)) << live.back();
        live.pop_back();
      }
    } else {
      for (int32_t k = 1 + 40 * (phase / 2); k < 40 * (phase / 2 + 1); k += 2) {
        Insert(k, text_of(k));
        live.push_back(k);
      }
    }
    TABSBTreeRecordIndex& index = Index("IS");
    index.CheckIntegrity(1);
    int64_t walked = 0;
    index.WalkEntries(1, [&](int32_t, int32_t, uint64_t, RecordID) { ++walked; });
    EXPECT_EQ(walked, static_cast<int64_t>(live.size())) << "phase " << phase;
  }
  // The rest go, each under its own key.
  for (int32_t k : live) {
    ASSERT_TRUE(MoveToRecord(cursor_, 0, k));
    ASSERT_TRUE(table_->DeleteRecord(cursor_)) << k;
  }
  int64_t walked = 0;
  Index("IS").WalkEntries(1, [&](int32_t, int32_t, uint64_t, RecordID) { ++walked; });
  EXPECT_EQ(walked, 0);
}

// An entry goes out only under its record's own key: a buffer whose text
// ties with it over the stored prefix and sorts next to it (so that the
// descent reaches its leaf) but differs after the prefix, or one that
// differs inside it, finds no entry, even with the record's address; the
// tree keeps every entry.
TEST_F(RecordIndexTest, ADeleteUnderAnotherKeyFindsNoEntry) {
  Create({{"IK", {"K"}}});
  AddTruncatedIndex({"IS", {"S"}});
  const std::string prefix(24, 'r');
  for (int32_t k = 0; k < 60; ++k) Insert(k, prefix + std::to_string(k));
  for (const std::string& other : {prefix + "31z", std::string("short")}) {
    SCOPED_TRACE(other);
    ASSERT_TRUE(MoveToRecord(cursor_, 0, 31));
    cursor_.SetText(1, other);
    EXPECT_EQ(NativeErrorOf([&] { Index("IS").DeleteEntry(cursor_); }), 20027);
    TABSBTreeRecordIndex& index = Index("IS");
    index.CheckIntegrity(1);
    int64_t walked = 0;
    index.WalkEntries(1, [&](int32_t, int32_t, uint64_t, RecordID) { ++walked; });
    EXPECT_EQ(walked, 60);
  }
  // Under its own key the same entry goes.
  ASSERT_TRUE(MoveToRecord(cursor_, 0, 31));
  Index("IS").DeleteEntry(cursor_);
  int64_t walked = 0;
  Index("IS").WalkEntries(1, [&](int32_t, int32_t, uint64_t, RecordID) { ++walked; });
  EXPECT_EQ(walked, 59);
}

// A unique or primary index added over rows that repeat its key is refused
// with the duplicate error; the table keeps its indexes, its rows and its
// pages. Keys compare as at an insert, so two NULLs repeat a key.
TEST_F(RecordIndexTest, UniqueIndexOverRepeatedKeysIsNotBuilt) {
  struct Case {
    TestIndexSpec Spec;
    bool Built;
  };
  const Case cases[] = {
      {{"UK", {"K"}, true}, false},           // K 1 twice
      {{"PK", {"K"}, false, true}, false},    // primary alike
      {{"US", {"S"}, true}, false},           // S NULL twice
      {{"UKS", {"K", "S"}, true}, true},      // no pair repeats
      {{"PKS", {"K", "S"}, false, true}, true},
      {{"UNS", {"S"}, true, false, true}, false},  // 'a' and 'A' without case
      {{"PLAIN", {"K"}}, true},
  };
  Create({{"IK", {"K"}}});
  // K, S: (1, a), (1, A), (2, NULL), (3, NULL), (NULL, b).
  const std::vector<std::pair<std::optional<int32_t>, std::optional<std::string>>> rows = {
      {1, "a"}, {1, "A"}, {2, std::nullopt}, {3, std::nullopt}, {std::nullopt, "b"}};
  for (const auto& [k, text] : rows) {
    cursor_.ClearRecord();
    if (k) {
      cursor_.SetInt(0, *k);
    } else {
      cursor_.SetNull(0);
    }
    if (text) {
      cursor_.SetText(1, *text);
    } else {
      cursor_.SetNull(1);
    }
    ASSERT_TRUE(table_->InsertRecord(cursor_));
  }
  // The cases run on one table: a refused build must leave it fit for the
  // next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Spec.Name);
    table_->Commit(1, TInTransaction::No);
    const std::map<int32_t, std::vector<uint8_t>> pages_before = db_.Store().Images;
    const int32_t index_count = table_->IndexManager->IndexDefs.GetCount();
    const RecordID position = cursor_.CurrentRecordID;
    TABSIndexDefs defs;
    MakeIndexDefs({c.Spec}, defs);
    if (c.Built) {
      table_->AddIndex(defs.GetItem(0), cursor_);
      Index(c.Spec.Name).CheckIntegrity(1);
      cursor_.IndexID = IndexID(c.Spec.Name);
      EXPECT_EQ(Walk().size(), rows.size());
    } else {
      ExpectEngineError([&] { table_->AddIndex(defs.GetItem(0), cursor_); }, 30790,
                        "Cannot create unique index '" + c.Spec.Name + "' on table 'T'. Duplicate found.");
      table_->Commit(1, TInTransaction::No);
      EXPECT_EQ(db_.Store().Images, pages_before);
      EXPECT_EQ(table_->IndexManager->IndexDefs.GetCount(), index_count);
      EXPECT_EQ(table_->IndexManager->IndexDefs.FindByName(c.Spec.Name), nullptr);
      EXPECT_EQ(cursor_.CurrentRecordID, position);
      Index("IK").CheckIntegrity(1);
      cursor_.IndexID = IndexID("IK");
      EXPECT_EQ(Walk().size(), rows.size());
    }
    cursor_.IndexID = 0;
  }
}

TEST_F(RecordIndexTest, TruncatedKeysReadRecordsOnlyForEqualPrefixes) {
  Create({});
  AddTruncatedIndex({"IS", {"S"}});
  const std::string prefix(25, 'p');
  for (int32_t i = 0; i < 120; ++i) Insert(i, prefix + std::to_string(1000 + (i * 53) % 120));
  for (int32_t i = 0; i < 30; ++i) Insert(1000 + i, "short" + std::to_string(i));
  Index("IS").CheckIntegrity(1);
  cursor_.IndexID = IndexID("IS");
  std::vector<int32_t> walked = Walk();
  ASSERT_EQ(walked.size(), 150u);
  auto& records = dynamic_cast<TestRecordManager&>(*table_->RecordManager);
  // Short values never need a record read.
  const int64_t before = records.RecordReads;
  MoveToRecord(cursor_, 0, 1005);
  const int64_t after_move = records.RecordReads;
  EXPECT_GE(Index("IS").GetRecNo(1, cursor_.CurrentRecordID, cursor_.CurrentRecordBuffer), 1);
  EXPECT_EQ(records.RecordReads, after_move);
  // A shared prefix needs reads, but only along one search path.
  MoveToRecord(cursor_, 0, 60);
  const int64_t start = records.RecordReads;
  EXPECT_GE(Index("IS").GetRecNo(1, cursor_.CurrentRecordID, cursor_.CurrentRecordBuffer), 1);
  EXPECT_LE(records.RecordReads - start, 40);
  EXPECT_GT(records.RecordReads - start, 0);
  (void)before;
  // Key searches find every long value, reading records along one path.
  std::vector<uint8_t> key(BufferSize(), 0);
  cursor_.SearchKeyBuffer = key.data();
  cursor_.SearchKeyFieldCount = 1;
  for (int32_t i = 0; i < 120; i += 7) {
    const std::string text = prefix + std::to_string(1000 + i);
    std::fill(key.begin(), key.end(), 0);
    std::copy(text.begin(), text.end(), key.begin() + table_->FieldManager->FieldDefs.GetItem(1).BufferOffset);
    const int64_t reads_before = records.RecordReads;
    ASSERT_TRUE(table_->FindKey(cursor_, 1)) << text;
    EXPECT_LE(records.RecordReads - reads_before, 60) << text;
    ASSERT_EQ(table_->GetRecord(cursor_, grmCurrent), grOK);
    EXPECT_EQ(cursor_.CurrentRecordBuffer[0] & 1, 0);
    std::string found(reinterpret_cast<const char*>(cursor_.CurrentRecordBuffer) +
                      table_->FieldManager->FieldDefs.GetItem(1).BufferOffset);
    EXPECT_EQ(found, text);
  }
}

// Key searches over keys tied on their stored prefix halve over the
// children's first entries and keep them between searches: after each
// change to the tree (new first entries, removed ones, a first entry's
// text changed, the index emptied and refilled) every held text is still
// found and every removed one is not.
TEST_F(RecordIndexTest, TiedKeySearchesFollowChangesToChildrensFirstEntries) {
  Create({});
  AddTruncatedIndex({"IS", {"S"}});
  const std::string prefix(24, 't');
  auto text_of = [&](int32_t n) { return prefix + std::to_string(10000 + n); };
  std::map<int32_t, std::string> held;  // K -> S
  std::vector<int32_t> order;
  for (int32_t n = 0; n < 300; n += 2) order.push_back(n);
  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  auto add = [&](int32_t k, const std::string& text) {
    Insert(k, text);
    held[k] = text;
  };
  for (int32_t n : order) add(n, text_of(n));
  ASSERT_GE(Index("IS").Height(1), 3);
  const int32_t s_offset = table_->FieldManager->FieldDefs.GetItem(1).BufferOffset;
  std::vector<uint8_t> key(BufferSize(), 0);
  auto find = [&](const std::string& text) -> std::optional<std::string> {
    std::fill(key.begin(), key.end(), 0);
    std::copy(text.begin(), text.end(), key.begin() + s_offset);
    cursor_.IndexID = IndexID("IS");
    cursor_.SearchKeyBuffer = key.data();
    cursor_.SearchKeyFieldCount = 1;
    const bool found = table_->FindKey(cursor_, 1);
    cursor_.SearchKeyBuffer = nullptr;
    cursor_.IndexID = 0;
    if (!found || table_->GetRecord(cursor_, grmCurrent) != grOK) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(cursor_.CurrentRecordBuffer) + s_offset);
  };
  auto remove = [&](int32_t k) {
    ASSERT_TRUE(MoveToRecord(cursor_, 0, k));
    ASSERT_TRUE(table_->DeleteRecord(cursor_));
    held.erase(k);
  };
  struct Change {
    const char* Name;
    std::function<void()> Apply;
  };
  const Change changes[] = {
      {"nothing", [] {}},
      {"keys before every held one",
       [&] {
         for (int32_t n = 1; n < 300; n += 4) add(n, text_of(n));
       }},
      {"the lowest third removed",
       [&] {
         for (int32_t n = 0; n < 100; ++n) {
           if (held.count(n) != 0) remove(n);
         }
       }},
      {"texts changed to sort elsewhere",
       [&] {
         for (int32_t n = 100; n < 300; n += 9) {
           if (held.count(n) == 0) continue;
           ASSERT_TRUE(MoveToRecord(cursor_, 0, n));
           cursor_.KeepOldRecord();
           const std::string moved = text_of(n + 5000);
           cursor_.SetText(1, moved);
           ASSERT_TRUE(table_->UpdateRecord(cursor_));
           held[n] = moved;
         }
       }},
      {"emptied and filled again",
       [&] {
         for (const auto& [k, text] : std::map<int32_t, std::string>(held)) remove(k);
         for (int32_t n = 299; n >= 0; n -= 3) add(n, text_of(n + 20000));
       }},
  };
  std::set<std::string> removed;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.Name);
    std::set<std::string> before;
    for (const auto& [k, text] : held) before.insert(text);
    change.Apply();
    Index("IS").CheckIntegrity(1);
    std::set<std::string> after;
    for (const auto& [k, text] : held) after.insert(text);
    for (const std::string& text : before) {
      if (after.count(text) == 0) removed.insert(text);
    }
    // Twice: the second round runs on what the first one kept.
    for (int round = 0; round < 2; ++round) {
      for (const std::string& text : after) EXPECT_EQ(find(text), text) << text;
      for (const std::string& text : removed) {
        if (after.count(text) == 0) {
          EXPECT_EQ(find(text), std::nullopt) << text;
        }
      }
    }
  }
}

// Deletes keep the children's first entries they did not change for the
// descents after them, in one transaction (nothing resets what is kept):
// rounds of deletes, scattered and in runs of neighbours (emptying leaves
// and merging leaves and nodes), and inserts among the tied keys. Each
// delete must find its record's entry, and after each round every held
// text is found by key and every removed one is not.
TEST_F(RecordIndexTest, DeletesForgetOnlyTheFirstEntriesTheyChange) {
  Create({});
  AddTruncatedIndex({"IS", {"S"}});
  const std::string prefix(24, 'd');
  auto text_of = [&](int32_t n) { return prefix + std::to_string(100000 + n); };
  std::map<int32_t, std::string> held;  // K -> S
  std::vector<int32_t> order(1000);
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 random(23);
  std::shuffle(order.begin(), order.end(), random);
  for (int32_t n : order) {
    if (n % 3 == 0) continue;  // room for the inserts between
    Insert(n, text_of(n));
    held[n] = text_of(n);
  }
  ASSERT_GE(Index("IS").Height(1), 4);
  auto found = [&](const std::string& text) { return FoundByText("IS", text); };
  auto remove = [&](int32_t k) {
    ASSERT_TRUE(MoveToRecord(cursor_, 0, k));
    ASSERT_TRUE(table_->DeleteRecord(cursor_)) << k;
    held.erase(k);
  };
  session_.StartTransaction();
  std::set<std::string> removed;
  for (int32_t round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    std::vector<int32_t> live;
    for (const auto& [k, text] : held) live.push_back(k);
    if (round % 2 == 1) {
      // Runs of neighbours in key order: whole leaves empty, leaves and
      // nodes merge.
      std::vector<int32_t> run_of;
      for (size_t i = 0; i < live.size(); ++i) {
        if ((i + round * 7) % 40 < 14) run_of.push_back(live[i]);
      }
      live = run_of;
      for (size_t i = 0; i < live.size(); ++i) {
        removed.insert(held[live[i]]);
        remove(live[i]);
      }
    } else {
      std::shuffle(live.begin(), live.end(), random);
      for (size_t i = 0; i < live.size() / 5; ++i) {
        removed.insert(held[live[i]]);
        remove(live[i]);
      }
    }
    if (round % 4 == 2) {
      // Inserts among them; the searches below run on what deletes alone
      // kept in the other rounds.
      for (int32_t n = round; n < 1000; n += 12) {
        if (held.count(n) != 0) continue;
        Insert(n, text_of(n));
        held[n] = text_of(n);
        removed.erase(text_of(n));
      }
    }
    Index("IS").CheckIntegrity(1);
    // Searches halve over the first entries the deletes kept.
    for (const auto& [k, text] : held) EXPECT_TRUE(found(text)) << text;
    for (const std::string& text : removed) EXPECT_FALSE(found(text)) << text;
  }
  // The rest go, each under its own key.
  for (const auto& [k, text] : std::map<int32_t, std::string>(held)) remove(k);
  int64_t walked = 0;
  Index("IS").WalkEntries(1, [&](int32_t, int32_t, uint64_t, RecordID) { ++walked; });
  EXPECT_EQ(walked, 0);
}

// Inserts keep the children's first entries they did not change, in one
// transaction. Texts fall in groups; within a group they tie on the
// stored prefix in runs and differ from run to run. A delete of a leaf's
// entry 0 leaves its separator below the leaf's new first entry, and a
// later insert from a run between them lands at entry 0 of that leaf
// (splitting it when full). Searches by a group's prefix halve over the
// first entries kept, and must meet such an entry where the leaf's old
// first entry lay in the next group. Every round also finds each held
// text by key and no removed one.
TEST_F(RecordIndexTest, InsertsForgetOnlyTheFirstEntriesTheyChange) {
  Create({});
  AddTruncatedIndex({"IS", {"S"}});
  // A unique index inserts at the place its check found.
  AddTruncatedIndex({"US", {"S"}, true});
  const char* const names[] = {"IS", "US"};
  constexpr int32_t kGroups = 60;
  const std::string head = "gg";
  const std::string tail(30, 'x');
  auto group_prefix = [&](int32_t group) { return head + std::to_string(100 + group).substr(1); };
  std::vector<std::pair<RecordID, std::string>> records;
  std::map<int32_t, std::string> held;  // K -> S
  std::mt19937 random(41);
  int32_t next_k = 0;
  auto add = [&](int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      const int32_t k = next_k++;
      // Members in no order: a new text may sort first in its run.
      const std::string text = group_prefix(static_cast<int32_t>(random() % kGroups)) +
                               std::to_string(random() % 10) + tail + std::to_string(1000000 + k * 7919 % 100003);
      records.emplace_back(Insert(k, text), text);
      held[k] = text;
    }
  };
  // One transaction from the empty tree on: the root splits under the
  // first entries kept too.
  session_.StartTransaction();
  add(1200);
  for (const char* name : names) ASSERT_GE(Index(name).Height(1), 4) << name;
  const int32_t s_offset = table_->FieldManager->FieldDefs.GetItem(1).BufferOffset;
  auto found = [&](const char* name, const std::string& text) { return FoundByText(name, text); };
  // The text of the first record a search by the prefix meets, "" for none.
  auto first_met = [&](const char* name, TABSSearchConditionKind kind, bool ascending, const std::string& prefix) {
    std::vector<uint8_t> bound(BufferSize(), 0);
    std::copy(prefix.begin(), prefix.end(), bound.begin() + s_offset);
    TABSScanSearchCondition start(TKeyBufferOwnership::NotOwned);
    start.Kind = kind;
    start.KeyFieldCount = 1;
    start.Partial = true;
    start.BorrowKeyBuffer(bound.data(), static_cast<int32_t>(bound.size()));
    TABSBTreeRecordIndex& index = Index(name);
    std::unique_ptr<TABSIndexSearchState> state = index.CreateSearchState();
    std::vector<uint8_t> scratch(BufferSize(), 0);
    RecordID record;
    if (!index.FindKey(1, TFirstStep::Yes, ascending ? TAscending::Yes : TAscending::No, &start, nullptr,
                       scratch.data(), record, *state)) {
      return std::string();
    }
    for (const auto& [id, text] : records) {
      if (id == record) return text;
    }
    return std::string("?");
  };
  auto search_groups = [&] {
    for (int32_t group = 0; group < kGroups; ++group) {
      const std::string prefix = group_prefix(group);
      std::string at_most;  // the last held text whose prefix is at most this one
      std::string at_least;
      for (const auto& [k, text] : held) {
        if (text.compare(0, prefix.size(), prefix) <= 0) at_most = std::max(at_most, text);
        if (text.compare(0, prefix.size(), prefix) >= 0 && (at_least.empty() || text < at_least)) at_least = text;
      }
      for (const char* name : names) {
        EXPECT_EQ(first_met(name, TABSSearchConditionKind::LessOrEqual, false, prefix), at_most) << name << prefix;
        EXPECT_EQ(first_met(name, TABSSearchConditionKind::GreaterOrEqual, true, prefix), at_least) << name << prefix;
      }
    }
  };
  std::set<std::string> removed;
  for (int32_t round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    std::vector<int32_t> live;
    for (const auto& [k, text] : held) live.push_back(k);
    std::shuffle(live.begin(), live.end(), random);
    for (size_t i = 0; i < live.size() / 4; ++i) {
      const std::string text = held[live[i]];
      const auto at =
          std::find_if(records.begin(), records.end(), [&](const auto& record) { return record.second == text; });
      ASSERT_NE(at, records.end()) << live[i];
      MoveToRecordAt(cursor_, at->first);
      ASSERT_EQ(K(), live[i]);
      ASSERT_TRUE(table_->DeleteRecord(cursor_)) << live[i];
      // Record addresses of deleted records come back.
      std::erase_if(records, [&](const auto& record) { return record.second == text; });
      removed.insert(text);
      held.erase(live[i]);
    }
    // The searches keep first entries; the inserts then run through them.
    search_groups();
    add(static_cast<int32_t>(live.size() / 4));
    search_groups();
    for (const char* name : names) {
      Index(name).CheckIntegrity(1);
      for (const auto& [k, text] : held) EXPECT_TRUE(found(name, text)) << name << text;
      for (const std::string& text : removed) EXPECT_FALSE(found(name, text)) << name << text;
    }
  }
}

// Text keys in every code page and both case modes: an index whose stored
// keys keep 20 bytes walks its texts in the collator's order and finds
// each of them, among Han, Latin, full-width and mixed texts and texts
// that share prefixes longer than the stored key.
class TextKeyIndexTest : public RecordIndexTest,
                         public ::testing::WithParamInterface<std::tuple<platform::CodePage, bool>> {};

TEST_P(TextKeyIndexTest, OrderAndSearchAsTheCollator) {
  const auto [code_page, no_case] = GetParam();
  platform::test::ScopedCodePage scoped(code_page);
  const std::vector<std::string> utf8_texts = {
      "电缆", "电线", "电力电缆", "交联聚乙烯绝缘护套电力电缆一二三", "交联聚乙烯绝缘护套电力电缆一二四",
      "交联聚乙烯绝缘护套电力电缆一二", "交联聚乙烯绝缘护套电力电缆十", "交联聚乙烯绝缘护套电力电缆ａ",
      "交联聚乙烯绝缘护套电力电缆Ａ", "交联聚乙烯绝缘护套电力电缆a", "交联聚乙烯绝缘护套电力电缆", "ＹＪＶ２２铠装电缆",
      "YJV22铠装电缆", "yjv22铠装电缆", "abc", "ABC", "Abd", "abcdefghijklmnopqrstuvwxyz-1",
      "abcdefghijklmnopqrstuvwxyz-2", "abcdefghijklmnopqrstuvwxyZ-1", "中文Abc", "中文abc", "中文ａｂｃ", "1号",
      "10号", "2号", "一号", "阿", "安", "-", " ", "", "caf\u00e9", "cafe", "CAFÉ", "·间隔", "α", "Α"};
  Create({});
  AddTruncatedIndex({"IS", {"S"}, false, false, no_case});
  std::vector<std::string> texts;
  for (const std::string& utf8 : utf8_texts) texts.push_back(platform::Utf8ToEngine(utf8));
  for (size_t i = 0; i < texts.size(); ++i) Insert(static_cast<int32_t>(i), texts[i]);
  Index("IS").CheckIntegrity(1);
  const platform::CaseSensitivity sensitivity =
      no_case ? platform::CaseSensitivity::Insensitive : platform::CaseSensitivity::Sensitive;
  const int32_t s_offset = table_->FieldManager->FieldDefs.GetItem(1).BufferOffset;
  auto current_text = [&] { return std::string(reinterpret_cast<const char*>(cursor_.CurrentRecordBuffer) + s_offset); };
  cursor_.IndexID = IndexID("IS");
  std::vector<std::string> walked;
  cursor_.Bof = true;
  cursor_.Eof = false;
  while (table_->GetRecord(cursor_, grmNext) == grOK) walked.push_back(current_text());
  ASSERT_EQ(walked.size(), texts.size());
  // The index orders by the stored 20 bytes first, then by the whole text.
  auto compare = [&](const std::string& a, const std::string& b) {
    const int stored = platform::CompareTextThroughCollator(a.substr(0, 20), b.substr(0, 20), sensitivity);
    return stored != 0 ? stored : platform::CompareTextThroughCollator(a, b, sensitivity);
  };
  for (size_t i = 1; i < walked.size(); ++i) {
    // Without case, texts equal but for case may come in either order.
    EXPECT_LT(compare(walked[i - 1], walked[i]), no_case ? 1 : 0)
        << platform::EngineToUtf8(walked[i - 1]) << " before " << platform::EngineToUtf8(walked[i]);
  }
  std::vector<uint8_t> key(BufferSize(), 0);
  cursor_.SearchKeyBuffer = key.data();
  cursor_.SearchKeyFieldCount = 1;
  for (const std::string& text : texts) {
    if (text.empty()) continue;  // an empty text is stored as null
    std::fill(key.begin(), key.end(), 0);
    std::copy(text.begin(), text.end(), key.begin() + s_offset);
    ASSERT_TRUE(table_->FindKey(cursor_, 1)) << platform::EngineToUtf8(text);
    ASSERT_EQ(table_->GetRecord(cursor_, grmCurrent), grOK);
    EXPECT_EQ(platform::CompareTextThroughCollator(current_text(), text, sensitivity), 0)
        << platform::EngineToUtf8(text) << " found " << platform::EngineToUtf8(current_text());
  }
  cursor_.SearchKeyBuffer = nullptr;
}

INSTANTIATE_TEST_SUITE_P(CodePagesAndCaseModes, TextKeyIndexTest,
                         ::testing::Combine(::testing::Values(platform::CodePage::Gbk, platform::CodePage::Gb18030,
                                                              platform::CodePage::Utf8),
                                            ::testing::Bool()));

TEST_F(RecordIndexTest, OversizedKeysAreRefusedByName) {
  Create({});
  TABSIndexDefs defs;
  MakeIndexDefs({{"HUGE", {"S"}}}, defs);
  defs.GetItem(0).GetColumn(0).MaxIndexedSize = 60;
  // 256-byte pages with a 40-byte header hold fewer than three 67-byte entries.
  ExpectEngineError([&] { table_->AddIndex(defs.GetItem(0), cursor_); }, 20310, ::testing::HasSubstr("HUGE"));
  EXPECT_EQ(NativeErrorOf([&] { table_->AddIndex(defs.GetItem(0), cursor_); }), 20310);
}

TEST_F(RecordIndexTest, DamagedPageHeaderGivesAnEngineError) {
  Create({{"IK", {"K"}}});
  for (int32_t k = 0; k < 5; ++k) Insert(k);
  const int32_t root = Index("IK").RootPageNo();
  // The entry count of the root leaf, far beyond the page, in the page the
  // cache hands out.
  TABSPage* page = db_.Store().GetPage(1, root, ptTableIndex, true);
  StoreLE<uint16_t>(page->Data() + 14, 0xFFFF);
  db_.Store().PutPage(*page);
  cursor_.IndexID = IndexID("IK");
  const int32_t code = NativeErrorOf([&] { Walk(); });
  EXPECT_EQ(code, 20303);
}

TEST_F(RecordIndexTest, KeySearchNeedsAnIndex) {
  Create({{"IK", {"K"}}});
  Insert(1);
  std::vector<uint8_t> key(BufferSize(), 0);
  cursor_.SearchKeyBuffer = key.data();
  cursor_.SearchKeyFieldCount = 1;
  ExpectEngineError([&] { table_->FindKey(cursor_, 1); }, 20258,
                    "No active index is set for Key search. Set Table.IndexName to the index on search fields.");
  EXPECT_EQ(NativeErrorOf([&] { table_->FindKey(cursor_, 1); }), 20258);
  cursor_.IndexID = IndexID("IK");
  StoreLE<int32_t>(key.data() + 1, 1);
  EXPECT_TRUE(table_->FindKey(cursor_, 1));
  StoreLE<int32_t>(key.data() + 1, 2);
  const RecordID here = cursor_.CurrentRecordID;
  EXPECT_FALSE(table_->FindKey(cursor_, 1));
  EXPECT_EQ(cursor_.CurrentRecordID, here);
}

// --- bitmap upkeep ------------------------------------------------------------

class BitmapUpkeepTest : public RecordIndexTest {
 protected:
  // K >= 10 as the cursor's filter.
  void FilterAtLeastTen(TestCursor& cursor) {
    auto filter = std::make_unique<TestFilter>(table_->FieldManager->FieldDefs);
    std::vector<uint8_t> value(BufferSize(), 0);
    StoreLE<int32_t>(value.data() + 1, 10);
    filter->Add(0, TestOp::GreaterOrEqual, value.data());
    cursor.FilterExpression = std::move(filter);
  }
};

TEST_F(BitmapUpkeepTest, AnotherSessionsInsertIsCountedAfterARebuild) {
  Create({{"IK", {"K"}}});
  for (int32_t k = 0; k < 30; ++k) Insert(k);
  FilterAtLeastTen(cursor_);
  EXPECT_EQ(table_->GetRecordCount(cursor_), 20);
  FakeSession other_session(2);
  TestCursor other(other_session, "T");
  other.Bind(*table_);
  other.ClearRecord();
  other.SetInt(0, 77);
  other.SetText(1, "");
  ASSERT_TRUE(table_->InsertRecord(other));
  EXPECT_EQ(table_->GetRecordCount(cursor_), 21);
}

TEST_F(BitmapUpkeepTest, ADeleteKeepsTheBitmapValid) {
  Create({{"IK", {"K"}}});
  for (int32_t k = 0; k < 30; ++k) Insert(k);
  FilterAtLeastTen(cursor_);
  EXPECT_EQ(table_->GetRecordCount(cursor_), 20);
  auto& bitmap = dynamic_cast<TABSRecordBitmap&>(*cursor_.RecordBitmap);
  ASSERT_TRUE(bitmap.Active);
  ASSERT_TRUE(MoveToRecord(cursor_, 0, 15));
  ASSERT_TRUE(table_->DeleteRecord(cursor_));
  EXPECT_TRUE(bitmap.Active);
  EXPECT_FALSE(bitmap.IsOutdated());
  EXPECT_EQ(table_->GetRecordCount(cursor_), 19);
  cursor_.IndexID = IndexID("IK");
  cursor_.ResetRecordBitmap();
  EXPECT_EQ(table_->GetRecordCount(cursor_), 19);
  std::vector<int32_t> walked = Walk();
  EXPECT_EQ(walked.size(), 19u);
  EXPECT_EQ(std::count(walked.begin(), walked.end(), 15), 0);
}

TEST_F(BitmapUpkeepTest, APositiveIndexFieldCountCountsEachLeadingValueOnce) {
  Create({{"KS", {"K", "S"}}});
  for (int32_t i = 0; i < 40; ++i) Insert(i % 7, "v" + std::to_string(i));
  cursor_.IndexID = IndexID("KS");
  cursor_.IndexFieldCount = 1;
  EXPECT_EQ(table_->GetRecordCount(cursor_), 7);
  EXPECT_EQ(Walk(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
  // A step from inside a group moves to the next leading value.
  cursor_.ResetRecordBitmap();
  ASSERT_TRUE(MoveToRecord(cursor_, 0, 3));
  cursor_.Bof = cursor_.Eof = false;
  ASSERT_EQ(table_->GetRecord(cursor_, grmNext), grOK);
  EXPECT_EQ(K(), 4);
}

}  // namespace btree_record_index_test
}  // namespace roz::test
