// The search property, written against the table-data base so that every
// engine runs it: random tables (0 to 2,000 rows with NULLs, one to three
// indexes, some over two columns) and random conjunctions of comparisons,
// IS NULL and IS NOT NULL as a cursor filter. The engine must give what a
// brute-force evaluation gives, with and without a cursor index, walking
// forward and backward, in rows, counts and record numbers.
//
// An engine supplies a SearchTableMaker; the property needs nothing else.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/btree/btree_key_ref.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/table_data.h"
#include "engine/storage/table/table_search.h"
#include "tests/storage/test_engine/test_filter.h"
#include "tests/storage/test_engine/test_table.h"

namespace roz::test {

// Compares the engine's search with a plain model of the same table. Run has the maker create a
// random table, fills it and keeps the live rows in rows_ with the record IDs the engine gave
// them, then calls Check six times. Check draws a filter, picks the matching rows with Holds,
// sorts them as the engine should, and walks the cursor forward, backward and by record number
// against that list. All choices come from one seeded generator, so adding or moving a draw
// changes the table and filters that a seed stands for.
class SearchTableMaker {
 public:
  virtual ~SearchTableMaker() = default;
  // A new table with these fields and indexes (ascending, with case), and a
  // cursor on it whose CurrentRecordBuffer holds a record buffer.
  virtual TABSCursor& Create(const std::vector<TestField>& fields, const std::vector<TestIndexSpec>& indexes) = 0;
  virtual TABSTableData& Table() = 0;
  // False for append-only tables (the temporary engine): no deletes then.
  virtual bool CanDelete() const { return true; }
};

// One row of the oracle: X and Y, each possibly null.
struct SearchRow {
  std::optional<int32_t> X;
  std::optional<int32_t> Y;
  RecordID Record;
};

// Use a new object for each Run: rows_ is not cleared there and would still hold the rows of the
// previous table. The maker is held by reference and has to outlive this object.
class SearchProperty {
 public:
  SearchProperty(SearchTableMaker& maker, uint32_t seed) : maker_(maker), random_(seed) {}

  void Run(int32_t row_count) {
    const std::vector<std::vector<std::string>> index_choices = {{"X"}, {"Y"}, {"X", "Y"}, {"Y", "X"}};
    std::vector<TestIndexSpec> indexes;
    std::vector<int> picks = {0, 1, 2, 3};
    // Shuffling first and taking the leading one to three picks gives no index twice.
    std::shuffle(picks.begin(), picks.end(), random_);
    const int index_count = 1 + static_cast<int>(random_() % 3);
    for (int i = 0; i < index_count; ++i) {
      indexes.push_back({"I" + std::to_string(i), index_choices[static_cast<size_t>(picks[static_cast<size_t>(i)])]});
    }
    indexes_ = indexes;
    TABSCursor& cursor = maker_.Create({{"X", atInteger, 0}, {"Y", atInteger, 0}}, indexes);
    TABSTableData& table = maker_.Table();
    const TABSFieldDefs& fields = table.FieldManager->FieldDefs;
    x_offset_ = fields.GetItem(0).BufferOffset;
    y_offset_ = fields.GetItem(1).BufferOffset;
    // Values run from 0 to spread - 1, with spread between 2 and 31, so larger tables have many
    // equal keys and put the order of ties to the test.
    const int32_t spread = 2 + static_cast<int32_t>(random_() % 30);
    for (int32_t i = 0; i < row_count; ++i) {
      SearchRow row;
      if (random_() % 7 != 0) row.X = static_cast<int32_t>(random_() % spread);
      if (random_() % 7 != 0) row.Y = static_cast<int32_t>(random_() % spread);
      Fill(cursor.CurrentRecordBuffer, row);
      ASSERT_TRUE(table.InsertRecord(cursor));
      row.Record = cursor.CurrentRecordID;
      rows_.push_back(row);
    }
    // Deletes leave holes in the physical order.
    for (size_t i = 0; maker_.CanDelete() && i < rows_.size(); i += 1 + random_() % 9) {
      Fill(cursor.CurrentRecordBuffer, rows_[i]);
      cursor.CurrentRecordID = rows_[i].Record;
      ASSERT_TRUE(table.DeleteRecord(cursor));
      // Erasing moves the next row to i, and the loop's step adds at least one more, so that row
      // is passed over: after row 0, a step of 1 deletes the old row 2.
      rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (int round = 0; round < 6; ++round) Check(cursor, table, spread, round);
  }

 private:
  void Fill(uint8_t* buffer, const SearchRow& row) const {
    SetBit(!row.X.has_value(), 0, buffer);
    SetBit(!row.Y.has_value(), 1, buffer);
    // A null field gets zero bytes under its null bit, so nothing of the row before stays in the
    // shared buffer.
    StoreLE<int32_t>(buffer + x_offset_, row.X.value_or(0));
    StoreLE<int32_t>(buffer + y_offset_, row.Y.value_or(0));
  }

  struct Comparison {
    int Field;  // 0 X, 1 Y
    TestOp Op;
    int32_t Value;
  };

  // Null tests are settled first; after that a null makes each comparison false, as in an SQL
  // filter, so null < 5 selects nothing.
  static bool Holds(const SearchRow& row, const Comparison& c) {
    const std::optional<int32_t>& v = c.Field == 0 ? row.X : row.Y;
    switch (c.Op) {
      case TestOp::IsNull: return !v;
      case TestOp::NotNull: return v.has_value();
      default: break;
    }
    if (!v) return false;
    switch (c.Op) {
      case TestOp::Equal: return *v == c.Value;
      case TestOp::Less: return *v < c.Value;
      case TestOp::Greater: return *v > c.Value;
      case TestOp::LessOrEqual: return *v <= c.Value;
      case TestOp::GreaterOrEqual: return *v >= c.Value;
      default: return false;
    }
  }

  // Index order: column by column, nulls first; ties by record address.
  static int CompareOpt(const std::optional<int32_t>& a, const std::optional<int32_t>& b) {
    // With a null on either side the flags are subtracted: null against 5 gives 0 - 1 = -1, so
    // null comes first, and two nulls give 0.
    if (!a || !b) return a.has_value() - b.has_value();
    return *a < *b ? -1 : *a > *b ? 1 : 0;
  }
  // Ties in an index go by the written bytes of the record ID, not by its numbers, so both IDs are
  // written out and compared by the key code's own function.
  static bool RecordBefore(RecordID a, RecordID b) {
    uint8_t first[6];
    uint8_t second[6];
    a.Write(first);
    b.Write(second);
    return TABSBTreeKeyRef::CompareValues(first, second, RecordID::kSize) < 0;
  }

  // Text for a failed forward walk. GoogleTest evaluates the streamed part only on failure, so
  // passing runs don't pay for Explain.
  static std::string PlanText(TABSTableData& table, TABSCursor& cursor) {
    TABSSearchPlan plan;
    TABSTableSearch(table, cursor).Explain(plan);
    std::string text = "plan " + std::to_string(static_cast<int>(plan.PlanKind));
    for (const auto& bound : plan.Bounds) {
      text += " [index " + std::to_string(bound.IndexID) + " kind " + std::to_string(static_cast<int>(bound.ConditionKind)) +
              " fields " + std::to_string(bound.KeyFieldCount) + "]";
    }
    return text;
  }

  static std::string Rows(const std::vector<SearchRow>& rows) {
    std::string text;
    for (const SearchRow& row : rows) {
      text += "[" + (row.X ? std::to_string(*row.X) : "null") + "," + (row.Y ? std::to_string(*row.Y) : "null") +
              " @" + std::to_string(row.Record.PageNo) + ":" + std::to_string(row.Record.RecordNo) + "] ";
    }
    return text;
  }

  std::string Describe(const std::vector<Comparison>& filter, int cursor_index) const {
    // The order must match TestOp, whose value is the index here; Check draws from the same seven
    // with % 7.
    static const char* const kOps[] = {"=", "<", ">", "<=", ">=", "is-null", "not-null"};
    std::string text = "cursor index " + std::to_string(cursor_index) + ", indexes";
    for (const TestIndexSpec& index : indexes_) {
      text += " (";
      for (const std::string& f : index.Fields) text += f + " ";
      text += ")";
    }
    text += ", filter";
    for (const Comparison& c : filter) {
      text += std::string(" ") + (c.Field == 0 ? "X" : "Y") + " " + kOps[static_cast<int>(c.Op)] + " " +
              std::to_string(c.Value);
    }
    return text;
  }

  void Check(TABSCursor& cursor, TABSTableData& table, int32_t spread, int round) {
    std::vector<Comparison> filter;
    const int count = 1 + static_cast<int>(random_() % 4);
    for (int i = 0; i < count; ++i) {
      // The value lies between -1 and spread, one step outside the stored 0 to spread - 1 at
      // either end, so bounds that shut out all values or none occur too.
      Comparison c{static_cast<int>(random_() % 2), static_cast<TestOp>(random_() % 7),
                   static_cast<int32_t>(random_() % (spread + 2)) - 1};
      filter.push_back(c);
      // Two upper bounds on one column now and then.
      if (random_() % 4 == 0) filter.push_back({c.Field, TestOp::Less, c.Value + static_cast<int32_t>(random_() % 3) - 1});
    }
    for (int cursor_index = -1; cursor_index < static_cast<int>(indexes_.size()); ++cursor_index) {
      SCOPED_TRACE("round " + std::to_string(round) + ": " + Describe(filter, cursor_index));
      std::vector<SearchRow> expected;
      for (const SearchRow& row : rows_) {
        if (std::all_of(filter.begin(), filter.end(), [&](const Comparison& c) { return Holds(row, c); })) {
          expected.push_back(row);
        }
      }
      if (cursor_index < 0) {
        // Without a cursor index the rows come in the record manager's own order, which needn't be
        // that of RecordBefore.
        std::sort(expected.begin(), expected.end(),
                  [&](const SearchRow& a, const SearchRow& b) { return table.RecordManager->CompareRecordIDs(a.Record, b.Record) < 0; });
        cursor.IndexID = TABSCursor::kNoIndex;
      } else {
        const std::vector<std::string>& columns = indexes_[static_cast<size_t>(cursor_index)].Fields;
        std::stable_sort(expected.begin(), expected.end(), [&](const SearchRow& a, const SearchRow& b) {
          for (const std::string& column : columns) {
            const int c = column == "X" ? CompareOpt(a.X, b.X) : CompareOpt(a.Y, b.Y);
            if (c != 0) return c < 0;
          }
          return RecordBefore(a.Record, b.Record);
        });
        // The table's own definitions name the index; a cursor may hold none.
        cursor.IndexID =
            table.IndexManager->IndexDefs.FindByName(indexes_[static_cast<size_t>(cursor_index)].Name)->ObjectID;
      }
      auto owned = std::make_unique<TestFilter>(table.FieldManager->FieldDefs);
      std::vector<uint8_t> value(static_cast<size_t>(table.FieldManager->FieldDefs.GetRecordBufferSize()), 0);
      for (const Comparison& c : filter) {
        StoreLE<int32_t>(value.data() + (c.Field == 0 ? x_offset_ : y_offset_), c.Value);
        owned->Add(c.Field, c.Op, value.data());
      }
      // Ownership passes to the cursor on the next line. This pointer stays usable until
      // FilterExpression is reset at the end of the pass.
      TestFilter* test_filter = owned.get();
      cursor.FilterExpression = std::move(owned);
      // A bitmap left from another filter or index must not serve the new search.
      cursor.ResetRecordBitmap();

      std::vector<RecordID> want;
      for (const SearchRow& row : expected) want.push_back(row.Record);
      // Forward, with record numbers, then the count.
      std::vector<RecordID> forward;
      cursor.Bof = true;
      cursor.Eof = false;
      while (table.GetRecord(cursor, grmNext) == grOK) {
        forward.push_back(cursor.CurrentRecordID);
        ASSERT_EQ(table.GetRecNo(cursor), static_cast<int64_t>(forward.size()));
        // One row too many is enough to make the comparison fail, and stopping here ends a walk
        // that would otherwise never finish.
        if (forward.size() > want.size()) break;
      }
      EXPECT_EQ(forward, want) << Rows(expected) << PlanText(table, cursor);
      EXPECT_EQ(table.GetRecordCount(cursor), static_cast<int64_t>(want.size()));
      // Backward from the end, on a fresh bitmap.
      cursor.ResetRecordBitmap();
      std::vector<RecordID> backward;
      cursor.Bof = false;
      cursor.Eof = true;
      while (table.GetRecord(cursor, grmPrior) == grOK) {
        backward.push_back(cursor.CurrentRecordID);
        if (backward.size() > want.size()) break;
      }
      std::reverse(backward.begin(), backward.end());
      EXPECT_EQ(backward, want);
      // Record numbers lead back to the rows, and out-of-range numbers clamp.
      for (int64_t n : {int64_t{0}, int64_t{1}, static_cast<int64_t>(want.size() / 2 + 1),
                        static_cast<int64_t>(want.size()), static_cast<int64_t>(want.size()) + 5}) {
        // With ten matching rows n is 0, 1, 6, 10 and 15, which must lead to rows 1, 1, 6, 10 and
        // 10. An empty result gets the calls as well, but has no row to compare.
        table.SetRecNo(cursor, n);
        if (want.empty()) continue;
        const int64_t k = std::clamp<int64_t>(n, 1, static_cast<int64_t>(want.size()));
        EXPECT_EQ(cursor.CurrentRecordID, want[static_cast<size_t>(k - 1)]) << "SetRecNo " << n;
      }
      // After all the walks each comparison must still count as active, so a search may not leave
      // one switched off.
      EXPECT_EQ(test_filter->ActiveCount(), static_cast<int32_t>(filter.size()));
      cursor.FilterExpression.reset();
      cursor.ResetRecordBitmap();
    }
  }

  SearchTableMaker& maker_;
  std::mt19937 random_;
  std::vector<TestIndexSpec> indexes_;
  // Live rows in order of insertion; Check sorts copies of them and leaves this list alone.
  std::vector<SearchRow> rows_;
  int32_t x_offset_ = 0;
  int32_t y_offset_ = 0;
};

}  // namespace roz::test
