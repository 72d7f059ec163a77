// TABSIndexEntryWalk against a sorted list of the table's keys: a seek from
// wherever the walk stands (near, far, back, past either end) lands on the
// first entry at or after the key in the index's order, ascending and
// descending, over nulls, duplicates and many leaves; the steps that
// follow give the list's keys, the records read hold them, and a change
// to the table makes the walk lost instead of wrong.
#include "engine/storage/btree/btree_entry_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/containers/bit_array.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "tests/storage/btree/btree_table_fixture.h"
#include "tests/storage/test_engine/test_record_manager.h"
#include "tests/storage/test_engine/test_table.h"

namespace roz::test {
namespace btree_entry_walk_test {

class EntryWalkTest : public ::testing::TestWithParam<bool>, protected BTreeTableFixture {
 protected:
  bool Descending() const { return GetParam(); }

  // K INTEGER, S STRING(60), an index on K in the order of the case.
  void Create() {
    table_ = &CreateTestTable(db_, cursor_, {{"K", atInteger, 0}, {"S", atString, 60}}, {});
    TABSIndexDefs defs;
    MakeIndexDefs({{"IK", {"K"}}}, defs);
    if (Descending()) defs.GetItem(0).GetColumn(0).Descending = 0xFF;
    table_->AddIndex(defs.GetItem(0), cursor_);
    cursor_.IndexID = table_->IndexManager->IndexDefs.FindByName("IK")->ObjectID;
  }
  void Insert(std::optional<int32_t> k) {
    cursor_.ClearRecord();
    if (k) cursor_.SetInt(0, *k);
    cursor_.SetText(1, "row");
    ASSERT_TRUE(table_->InsertRecord(cursor_));
    keys_.push_back(k);
  }
  // The keys in the index's order: nulls lead an ascending index and close
  // a descending one.
  std::vector<std::optional<int32_t>> InIndexOrder() const {
    std::vector<std::optional<int32_t>> keys = keys_;
    std::sort(keys.begin(), keys.end());
    if (Descending()) std::reverse(keys.begin(), keys.end());
    return keys;
  }
  // Where the first entry at or after `key` stands in that order.
  size_t FirstAtOrAfter(const std::vector<std::optional<int32_t>>& order, int64_t key) const {
    size_t at = 0;
    while (at < order.size() &&
           (Descending() ? order[at].has_value() && *order[at] > key : !order[at].has_value() || *order[at] < key)) {
      ++at;
    }
    return at;
  }
  std::optional<int32_t> KeyOf(const TABSIndexEntryWalk& walk) const {
    return walk.KeyIsNull() ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>(walk.Key()));
  }
  std::optional<int32_t> RecordKey(TABSIndexEntryWalk& walk) {
    std::vector<uint8_t> buffer(static_cast<size_t>(walk.RecordSize()) + TABSCursor::kRecordBufferTrailer, 0);
    EXPECT_TRUE(walk.ReadRecord(buffer.data()));
    const TABSFieldDef& k = table_->FieldManager->FieldDefs.GetItem(0);
    // K is field 0: its null bit is the first.
    if (GetBit(0, buffer.data())) return std::nullopt;
    return LoadLE<int32_t>(buffer.data() + k.BufferOffset);
  }

  std::vector<std::optional<int32_t>> keys_;
};

TEST_P(EntryWalkTest, SeeksFromWhereItStandsAndStepsInIndexOrder) {
  Create();
  std::mt19937 random(11);
  for (int32_t i = 0; i < 700; ++i) {
    if (random() % 10 == 0) {
      Insert(std::nullopt);
    } else {
      Insert(static_cast<int32_t>(random() % 300) - 50);
    }
  }
  ASSERT_GT(dynamic_cast<TABSBTreeRecordIndex&>(table_->IndexManager->GetIndex(cursor_.IndexID)).Height(1), 2);
  const std::vector<std::optional<int32_t>> order = InIndexOrder();
  std::unique_ptr<TABSIndexEntryWalk> walk = TABSIndexEntryWalk::Open(*table_, cursor_);
  ASSERT_NE(walk, nullptr);
  // Runs of near keys both ways (the steps), jumps (the descents), and
  // keys past both ends of the values.
  std::vector<int64_t> targets;
  for (int64_t key = -60; key <= 260; key += 1 + static_cast<int64_t>(random() % 3)) targets.push_back(key);
  for (int64_t key = 260; key >= -60; key -= 1 + static_cast<int64_t>(random() % 3)) targets.push_back(key);
  for (int32_t i = 0; i < 300; ++i) targets.push_back(static_cast<int64_t>(random() % 340) - 70);
  for (const int64_t key : {int64_t{std::numeric_limits<int32_t>::min()}, int64_t{std::numeric_limits<int32_t>::max()},
                            int64_t{-51}, int64_t{250}}) {
    targets.push_back(key);
  }
  for (const int64_t key : targets) {
    const size_t at = FirstAtOrAfter(order, key);
    const bool found = walk->SeekFrom(key);
    ASSERT_FALSE(walk->Lost()) << key;
    ASSERT_EQ(found, at < order.size()) << key;
    if (!found) {
      EXPECT_TRUE(walk->AtEnd());
      continue;
    }
    ASSERT_EQ(KeyOf(*walk), order[at]) << key;
    EXPECT_EQ(RecordKey(*walk), order[at]) << key;
    // A few steps on, into the next key's entries.
    for (size_t next = at + 1; next < std::min(order.size(), at + 5); ++next) {
      ASSERT_TRUE(walk->Next()) << key;
      ASSERT_EQ(KeyOf(*walk), order[next]) << key << " step " << next - at;
    }
  }
  // Every entry once from the first value on (a descending index's nulls
  // close it).
  const int64_t start = Descending() ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
  ASSERT_TRUE(walk->SeekFrom(start));
  size_t walked = FirstAtOrAfter(order, start);
  for (; !walk->AtEnd(); walk->Next()) {
    ASSERT_LT(walked, order.size());
    ASSERT_EQ(KeyOf(*walk), order[walked]) << walked;
    EXPECT_EQ(RecordKey(*walk), order[walked]) << walked;
    ++walked;
  }
  EXPECT_EQ(walked, order.size());
  EXPECT_FALSE(walk->Next());
}

TEST_P(EntryWalkTest, AChangedTableLeavesTheWalkLost) {
  Create();
  for (int32_t i = 0; i < 200; ++i) Insert(i % 50);
  std::unique_ptr<TABSIndexEntryWalk> walk = TABSIndexEntryWalk::Open(*table_, cursor_);
  ASSERT_NE(walk, nullptr);
  ASSERT_TRUE(walk->SeekFrom(20));
  EXPECT_EQ(KeyOf(*walk), 20);
  Insert(20);
  EXPECT_FALSE(walk->Next());
  EXPECT_TRUE(walk->Lost());
  // A seek after the change descends again and finds the new entry too.
  ASSERT_TRUE(walk->SeekFrom(20));
  EXPECT_FALSE(walk->Lost());
  int32_t twenties = 0;
  for (; !walk->AtEnd() && KeyOf(*walk) == 20; walk->Next()) ++twenties;
  EXPECT_EQ(twenties, 5);
}

// A hold checks the place at its first call and trusts it for the rest:
// a change made before a hold, or between two holds, is still seen.
TEST_P(EntryWalkTest, AHoldChecksThePlaceAtItsFirstCall) {
  using Lock = TABSIndexEntryWalk::HoldLock;
  Create();
  for (int32_t i = 0; i < 200; ++i) Insert(i % 50);
  std::unique_ptr<TABSIndexEntryWalk> walk = TABSIndexEntryWalk::Open(*table_, cursor_);
  ASSERT_NE(walk, nullptr);
  ASSERT_TRUE(walk->SeekFrom(20));
  Insert(20);
  walk->BeginHold(Lock::Take);
  EXPECT_FALSE(walk->Next());
  EXPECT_TRUE(walk->Lost());
  // Within the hold: a fresh place, then steps and reads on it.
  ASSERT_TRUE(walk->SeekFrom(20));
  int32_t twenties = 0;
  for (; !walk->AtEnd() && KeyOf(*walk) == 20; walk->Next()) {
    EXPECT_EQ(RecordKey(*walk), 20);
    ++twenties;
  }
  EXPECT_EQ(twenties, 5);
  EXPECT_FALSE(walk->Lost());
  walk->EndHold(Lock::Take);
  Insert(21);
  // The next hold, nested in a second one sharing its lock, checks again.
  walk->BeginHold(Lock::Take);
  walk->BeginHold(Lock::Shared);
  EXPECT_FALSE(walk->Next());
  EXPECT_TRUE(walk->Lost());
  walk->EndHold(Lock::Shared);
  walk->EndHold(Lock::Take);
}

INSTANTIATE_TEST_SUITE_P(Orders, EntryWalkTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Descending" : "Ascending");
                         });

}  // namespace btree_entry_walk_test
}  // namespace roz::test
