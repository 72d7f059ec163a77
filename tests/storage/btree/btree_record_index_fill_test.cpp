// An index built over a filled table against the same index kept by one
// insert per record as the rows came: the same entries in the same order
// (equal keys by record address), the same reads through it, for keys of
// each column type, descending, case-insensitive, multi-column, with NULLs,
// cut short, and sorted in several batches; and a unique index that a
// repeated key (two NULLs too) refuses.
#include "engine/storage/btree/btree_record_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/values/variant.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "tests/storage/btree/btree_table_fixture.h"
#include "tests/storage/test_engine/test_table.h"
#include "tests/support/engine_error_checks.h"

namespace roz::test {
namespace btree_record_index_fill_test {

// Two parameterised suites check what an index build leaves when the table already holds rows. The
// first adds one index before the rows and a twin after them, then compares both trees entry by
// entry and through cursor reads; the second adds a unique index last and checks whether it is
// accepted. Both work on the table_ and cursor_ of the shared fixture, and the order of adding
// indexes and inserting rows decides how a tree gets filled. The constant is the native error
// expected when a build meets a repeated key.
constexpr int32_t kDuplicateOnBuild = 30790;

struct FillCase {
  const char* Name;
  std::vector<std::string> Fields = {};
  std::vector<bool> Descending = {};  // per field; missing: ascending
  bool NoCase = false;
  int32_t TextIndexedSize = 0;  // above 0: S cut to this many bytes
  size_t BatchEntries = 0;      // 0: the default
  int32_t Rows = 300;
};

class IndexFillTest : public ::testing::TestWithParam<FillCase>, protected BTreeTableFixture {
 protected:
  // The table starts without indexes, so that a test decides which index exists before the rows
  // and which comes after.
  IndexFillTest() { Create({}); }

  // I INTEGER, L LARGEINT, F FLOAT, S STRING(24).
  void Create(const std::vector<TestIndexSpec>& indexes) {
    table_ = &CreateTestTable(db_, cursor_, {{"I", atInteger, 0}, {"L", atLargeInt, 0}, {"F", atFloat, 0},
                                             {"S", atString, 24}},
                              indexes);
  }
  // The definition is finished here, before the table sees it: direction and cut length are set on
  // its columns after MakeIndexDefs. Descending may be shorter than Fields but not longer, as its
  // positions are used as column numbers.
  void AddIndex(const std::string& name, const FillCase& c, bool unique = false) {
    TABSIndexDefs defs;
    MakeIndexDefs({{name, c.Fields, unique, false, c.NoCase}}, defs);
    TABSIndexDef& def = defs.GetItem(0);
    for (size_t i = 0; i < c.Descending.size(); ++i) def.GetColumn(static_cast<int32_t>(i)).Descending = c.Descending[i] ? 0xFF : 0;
    for (int32_t i = 0; i < def.GetColumnCount(); ++i) {
      if (c.TextIndexedSize > 0 && def.GetColumn(i).FieldName.str() == "S") def.GetColumn(i).MaxIndexedSize = c.TextIndexedSize;
    }
    table_->AddIndex(def, cursor_);
  }
  // The name must belong to an existing index, since the lookup result is dereferenced unchecked;
  // an index of another class makes the reference cast throw.
  TABSBTreeRecordIndex& Index(const std::string& name) {
    const int32_t id = table_->IndexManager->IndexDefs.FindByName(name)->ObjectID;
    return dynamic_cast<TABSBTreeRecordIndex&>(table_->IndexManager->GetIndex(id));
  }
  // Rows with few distinct values, so that keys repeat, and a NULL in
  // about one field of seven; texts differ in case and length.
  void InsertRows(int32_t rows, uint32_t seed) {
    // A fixed seed gives the same rows on each run, so a failing case can be repeated.
    std::mt19937 random(seed);
    const std::vector<std::string> texts = {"abc", "ABC", "abd", "b", "", "Zebra", "zebra and more words"};
    for (int32_t row = 0; row < rows; ++row) {
      cursor_.ClearRecord();
      auto null_now = [&] { return random() % 7 == 0; };
      // The cast comes before the subtraction because the generator's result is unsigned; the keys
      // run from -11 to 11.
      if (!null_now()) cursor_.SetInt(0, static_cast<int32_t>(random() % 23) - 11);
      // Nineteen values from -9,000,000,000 to 9,000,000,126, so keys of both signs go beyond 32
      // bits.
      if (!null_now()) cursor_.SetInt(1, static_cast<int64_t>(random() % 19) * 1'000'000'007LL - 9'000'000'000LL);
      if (!null_now()) {
        TABSVariant value;
        // Quarter steps from -2.0 to 2.0 are exact in binary, so equal draws give equal keys.
        value.SetAsDouble(static_cast<double>(random() % 17) / 4.0 - 2.0);
        cursor_.Set(2, value);
      }
      if (!null_now()) cursor_.SetText(3, texts[random() % texts.size()]);
      // A failed assertion leaves this helper but not the calling test; the entry count check
      // there stops it.
      ASSERT_TRUE(table_->InsertRecord(cursor_));
    }
  }
  using Entry = std::pair<uint64_t, RecordID>;
  std::vector<Entry> Entries(const std::string& name) {
    std::vector<Entry> entries;
    Index(name).WalkEntries(1, [&](int32_t, int32_t, uint64_t digest, RecordID record) {
      entries.emplace_back(digest, record);
    });
    return entries;
  }
  // The records a cursor on the index reads, in its order.
  std::vector<RecordID> Read(const std::string& name) {
    std::vector<RecordID> records;
    cursor_.IndexID = table_->IndexManager->IndexDefs.FindByName(name)->ObjectID;
    // Set before the loop so that the first grmNext starts at the front of the index, wherever the
    // cursor stood.
    cursor_.Bof = true;
    cursor_.Eof = false;
    while (table_->GetRecord(cursor_, grmNext) == grOK) records.push_back(cursor_.CurrentRecordID);
    // Later use of the cursor must not keep going through this index.
    cursor_.IndexID = 0;
    return records;
  }
};

TEST_P(IndexFillTest, BuildHoldsWhatInsertsMadeInTheirOrder) {
  const FillCase& c = GetParam();
  // Added while the table is empty, so its entries come from the inserts alone, while BUILT finds
  // the rows already there.
  AddIndex("KEPT", c);
  InsertRows(c.Rows, 81);
  AddIndex("BUILT", c);
  // AddIndex has already filled the tree with the default batch size, and the size can be set only
  // on an existing index, hence the rebuild. With 7 entries to a batch, 300 rows take 43 batches.
  if (c.BatchEntries > 0) {
    Index("BUILT").FillBatchEntries = c.BatchEntries;
    Index("BUILT").RebuildIndex(cursor_);
  }
  Index("BUILT").CheckIntegrity(1);
  const std::vector<Entry> kept = Entries("KEPT");
  // Without this, two equally short lists would pass as a match. It also shows that rows with NULL
  // keys have entries.
  ASSERT_EQ(kept.size(), static_cast<size_t>(c.Rows));
  EXPECT_EQ(Entries("BUILT"), kept);
  EXPECT_EQ(Read("BUILT"), Read("KEPT"));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, IndexFillTest,
    ::testing::Values(FillCase{.Name = "Integer", .Fields = {"I"}},
                      FillCase{.Name = "IntegerDescending", .Fields = {"I"}, .Descending = {true}},
                      FillCase{.Name = "IntegerInBatches", .Fields = {"I"}, .BatchEntries = 7},
                      FillCase{.Name = "IntegerOneRow", .Fields = {"I"}, .Rows = 1},
                      FillCase{.Name = "LargeInt", .Fields = {"L"}},
                      FillCase{.Name = "Float", .Fields = {"F"}, .Descending = {true}},
                      FillCase{.Name = "Text", .Fields = {"S"}},
                      FillCase{.Name = "TextNoCase", .Fields = {"S"}, .NoCase = true},
                      FillCase{.Name = "TextCutShort", .Fields = {"S"}, .TextIndexedSize = 5},
                      FillCase{.Name = "TwoColumns", .Fields = {"I", "S"}, .Descending = {false, true}},
                      FillCase{.Name = "ThreeColumnsInBatches",
                               .Fields = {"F", "I", "L"},
                               .Descending = {true, false, true},
                               .BatchEntries = 13}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.Name); });

// One list of keys to insert and whether a unique index over them must be refused.
struct UniqueCase {
  const char* Name;
  std::vector<std::optional<int32_t>> Keys = {};
  bool Refused = false;
  int32_t Counted = 0;  // keys 0, 1, ... before Keys: past one sorted batch

};

class UniqueFillTest : public ::testing::TestWithParam<UniqueCase>, protected BTreeTableFixture {};

TEST_P(UniqueFillTest, RepeatedKeyRefusesTheBuild) {
  const UniqueCase& c = GetParam();
  // The index present during the inserts is not unique, so repeated keys get into the table and
  // are first met by the unique build.
  table_ = &CreateTestTable(db_, cursor_, {{"K", atInteger, 0}}, {{"ANY", {"K"}}});
  std::vector<std::optional<int32_t>> keys(static_cast<size_t>(c.Counted));
  for (int32_t k = 0; k < c.Counted; ++k) keys[static_cast<size_t>(k)] = k;
  // The listed keys go in last: with Counted at 70,000, the second 7 arrives as row 70,001, far
  // from the first.
  keys.insert(keys.end(), c.Keys.begin(), c.Keys.end());
  for (const std::optional<int32_t>& key : keys) {
    cursor_.ClearRecord();
    // An empty optional leaves the field as ClearRecord set it, which gives the NULL key.
    if (key) cursor_.SetInt(0, *key);
    ASSERT_TRUE(table_->InsertRecord(cursor_));
  }
  TABSIndexDefs defs;
  MakeIndexDefs({{"ONE", {"K"}, true}}, defs);
  const int32_t code = NativeErrorOf([&] { table_->AddIndex(defs.GetItem(0), cursor_); });
  EXPECT_EQ(code, c.Refused ? kDuplicateOnBuild : 0);
  // A refused build must leave no definition behind, and an accepted one must be registered.
  EXPECT_EQ(table_->IndexManager->IndexDefs.FindByName("ONE") != nullptr, !c.Refused);
}

// Distinct holds a single NULL, which a unique index accepts; TwoNulls shows that a second one
// counts as a repeat. The -7 lies outside the counted keys 0 to 69,999, so that build must
// succeed.
INSTANTIATE_TEST_SUITE_P(
    Keys, UniqueFillTest,
    ::testing::Values(UniqueCase{.Name = "Distinct", .Keys = {5, 3, std::nullopt, 9, -1}},
                      UniqueCase{.Name = "Repeated", .Keys = {5, 3, 9, 3}, .Refused = true},
                      UniqueCase{.Name = "TwoNulls", .Keys = {std::nullopt, 1, std::nullopt}, .Refused = true},
                      UniqueCase{.Name = "RepeatedAcrossBatches", .Keys = {7}, .Refused = true, .Counted = 70'000},
                      UniqueCase{.Name = "DistinctAcrossBatches", .Keys = {-7}, .Counted = 70'000}),
    [](const ::testing::TestParamInfo<UniqueCase>& info) { return std::string(info.param.Name); });

}  // namespace btree_record_index_fill_test
}  // namespace roz::test
