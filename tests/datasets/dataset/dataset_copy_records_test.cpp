// CopyRecords between datasets: progress calls, the error log, IgnoreErrors
// and Continue.
#include <gmock/gmock.h>

#include <cmath>

#include "platform/db/database_error.h"
#include "tests/support/dataset_test.h"
#include "tests/support/engine_error_checks.h"

namespace roz::testing {
namespace dataset_copy_records_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs record copies between two datasets on throwaway tables and checks three results: the
// progress calls, the log text and the rows that reached the destination. The fixture builds a
// source and a destination in one database, and its Copy helper wraps each copy in a transaction,
// noting the percentage and the destination's row count at every progress call. The expected calls
// are computed apart from the copy and compared as whole vectors, which is why the pair has an
// equality operator. The tables must be made before Copy is called, and tests that copy more than
// once clear the shared log in between.
struct ProgressCall {
  int32_t Percent;
  int32_t Copied;
  bool operator==(const ProgressCall&) const = default;
};

// The calls the copy makes, worked out from its rule: the step is the
// record count divided by the range, plus one (at least 1), and the call
// after record k comes when (k - 1) is a multiple of the step, with the
// percentage rounded half to even over the larger of the count and k.
std::vector<ProgressCall> ExpectedCalls(int32_t records, int32_t from, int32_t to) {
  int64_t step = 1;
  // 1000 records over 0..100 give 1000 / 100 + 1 = 11. A falling range makes the divisor negative:
  // 25 records over 60..40 give 25 / -20 = -1, plus one is 0, and the lower bound of 1 keeps the
  // modulo below from dividing by zero. Equal ends skip the division and keep step 1.
  if (from != to) step = std::max<int64_t>(records / (to - from) + 1, 1);
  std::vector<ProgressCall> calls;
  for (int32_t k = 1; k <= records; ++k) {
    if ((k - 1) % step != 0) continue;
    const double total = std::max(records, k);
    // The rounding applies to the advance, before the start is added. With 40 records over 10..30,
    // record 1 advances 20 / 40 = 0.5, which rounds to 0 and reports 10, while record 7 advances
    // 3.5, which rounds to 4 and reports 14.
    calls.push_back({static_cast<int32_t>(from + std::nearbyint(static_cast<double>(k) * (to - from) / total)), k});
  }
  return calls;
}

class CopyRecordsTest : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    database_ = NewDatabase("QUOTE");
  }
  void TearDown() override {
    // The datasets go before the database they are opened on, and all three before the base
    // fixture is torn down. Left to the member destructors, they would outlive
    // DataSetTest::TearDown.
    source_.reset();
    dest_.reset();
    database_.reset();
    DataSetTest::TearDown();
  }
  // A source of `records` rows and an empty destination of the same layout.
  void MakeTables(int32_t records, bool dest_name_not_null = false) {
    // Static, so that a test calling this several times on one database gets new table names each
    // time: S1 and D1, then S2 and D2.
    static int32_t round = 0;
    const std::string suffix = std::to_string(++round);
    CreateSample(*database_->Handle(), "S" + suffix);
    CreateSample(*database_->Handle(), "D" + suffix, dest_name_not_null);
    source_ = DataSetOn("QUOTE", "S" + suffix);
    source_->Open();
    database_->StartTransaction();
    for (int32_t i = 1; i <= records; ++i) {
      source_->Append();
      source_->FieldByNameOrFail("ID").SetAsInteger(i);
      // Every third row keeps a null NAME. With 7 records these are 3 and 6, the rows a NOT NULL
      // destination refuses.
      if (i % 3 != 0) source_->FieldByNameOrFail("NAME").SetAsString("n" + std::to_string(i));
      if (i == 2) source_->FieldByNameOrFail("NOTE").WriteBlob(std::vector<uint8_t>{1, 2, 3});
      source_->Post();
    }
    database_->Commit();
    dest_ = DataSetOn("QUOTE", "D" + suffix);
    dest_->Open();
  }
  bool Copy(int32_t from, int32_t to, bool ignore_errors, std::vector<ProgressCall>* calls = nullptr,
            int32_t stop_at = 0, bool match_by_field_number = false) {
    bool continue_ = true;
    int32_t call_count = 0;
    // One transaction: the rows are not synced one by one.
    database_->StartTransaction();
    // Commits from a destructor so that the transaction also ends when CopyRecords throws. The
    // rows copied before the error are then kept, and the tests count them.
    struct Finish {
      TABSDatabase& database;
      ~Finish() { database.Commit(); }
    } finish{*database_};
    return dest_->CopyRecords(
        *source_, *dest_, from, to,
        [&](platform::DataSet&, int32_t percent, bool& go_on) {
          // The count is read during the call, so it tells how many rows had arrived at that
          // moment, which equals the record number as long as no record was skipped.
          if (calls != nullptr) calls->push_back({percent, dest_->RecordCount()});
          // The counter is raised before it is compared, so the default stop_at of 0 is not met
          // and the copy runs on; 2 answers false at the second call.
          if (++call_count == stop_at) go_on = false;
        },
        match_by_field_number, ignore_errors, continue_, log_);
  }

  std::unique_ptr<TABSDatabase> database_;
  std::unique_ptr<test::TableDataSet> source_;
  std::unique_ptr<test::TableDataSet> dest_;
  std::string log_;
};

TEST_F(CopyRecordsTest, ProgressFollowsTheRuleForEveryCountAndRange) {
  struct RangeCase {
    int32_t Records;
    int32_t From;
    int32_t To;
  };
  // The cases cover steps above 1 (1000 and 40 records), equal ends, two falling ranges and an
  // empty source, which must succeed without a single call.
  for (const RangeCase& range : {RangeCase{1000, 0, 100}, RangeCase{7, 0, 100}, RangeCase{10, 50, 50},
                                 RangeCase{40, 10, 30}, RangeCase{100, 100, 0}, RangeCase{25, 60, 40},
                                 RangeCase{0, 0, 100}}) {
    SCOPED_TRACE(std::to_string(range.Records) + " records, " + std::to_string(range.From) + ".." +
                 std::to_string(range.To));
    MakeTables(range.Records);
    std::vector<ProgressCall> calls;
    log_.clear();
    EXPECT_TRUE(Copy(range.From, range.To, false, &calls));
    EXPECT_EQ(calls, ExpectedCalls(range.Records, range.From, range.To));
    EXPECT_EQ(dest_->RecordCount(), range.Records);
    EXPECT_EQ(log_, "");
  }
  // 1000 records over 0..100: a step of 11, after records 1, 12, 23 ...
  const std::vector<ProgressCall> calls = ExpectedCalls(1000, 0, 100);
  // Guards the indexing below. The fixed numbers check the helper itself, so that the loop above
  // does not rest on the formula alone: record 12 is at 12 * 100 / 1000 = 1.2 percent, which
  // rounds to 1.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[1], (ProgressCall{1, 12}));
  EXPECT_EQ(calls[2].Copied, 23);
}

TEST_F(CopyRecordsTest, ValuesAreCopiedByTypeAndTheSourcePositionComesBack) {
  MakeTables(4);
  // Row 2 lies in the middle, so finding the source there afterwards shows that the position was
  // restored and not just left at either end.
  source_->MoveFirst();
  source_->MoveNext();
  EXPECT_TRUE(Copy(0, 100, false));
  EXPECT_EQ(source_->FieldByNameOrFail("ID").AsInteger(), 2);
  dest_->MoveFirst();
  dest_->MoveNext();
  EXPECT_EQ(dest_->FieldByNameOrFail("ID").AsInteger(), 2);
  EXPECT_EQ(dest_->FieldByNameOrFail("NAME").AsString(), "n2");
  EXPECT_EQ(dest_->FieldByNameOrFail("NOTE").ReadBlob(), (std::vector<uint8_t>{1, 2, 3}));
  dest_->MoveNext();
  EXPECT_TRUE(dest_->FieldByNameOrFail("NAME").IsNull());
}

// A destination of another layout whose entries carry the numbers of the
// source fields they stand for, as a restructured table's do: each value
// follows its field's number, whatever the position or name.
TEST_F(CopyRecordsTest, MatchByFieldNumberFollowsTheNumbersNotThePositions) {
  struct DestColumn {
    Column Def;
    std::string Carries;  // the source field whose number the entry carries; empty: none
  };
  struct LayoutCase {
    std::string Name;
    std::vector<DestColumn> Columns;
  };
  const std::vector<LayoutCase> cases = {
      {"field inserted in front",
       {{{"EXTRA", "INTEGER"}, ""}, {{"ID", "INTEGER"}, "ID"}, {{"NAME", "STRING", 20}, "NAME"},
        {{"NOTE", "BLOB"}, "NOTE"}}},
      {"field dropped", {{{"ID", "INTEGER"}, "ID"}, {{"NOTE", "BLOB"}, "NOTE"}}},
      {"field renamed",
       {{{"ID", "INTEGER"}, "ID"}, {{"TITLE", "STRING", 20}, "NAME"}, {{"NOTE", "BLOB"}, "NOTE"}}},
      {"order reversed",
       {{{"NOTE", "BLOB"}, "NOTE"}, {{"NAME", "STRING", 20}, "NAME"}, {{"ID", "INTEGER"}, "ID"}}},
  };
  int32_t round = 0;
  for (const LayoutCase& layout : cases) {
    SCOPED_TRACE(layout.Name);
    const std::string suffix = "L" + std::to_string(++round);
    CreateSample(*database_->Handle(), "S" + suffix);
    std::vector<Column> columns;
    for (const DestColumn& column : layout.Columns) columns.push_back(column.Def);
    CreateTable(*database_->Handle(), "D" + suffix, columns);
    source_ = DataSetOn("QUOTE", "S" + suffix);
    source_->Open();
    AppendRows(*source_, {{1, "first"}, {2, ""}, {3, "third"}});
    source_->MoveFirst();
    source_->Edit();
    source_->FieldByNameOrFail("NOTE").WriteBlob(std::vector<uint8_t>{7, 8});
    source_->Post();
    dest_ = DataSetOn("QUOTE", "D" + suffix);
    dest_->Open();
    // The loop below indexes layout.Columns by the position of the entry, so the two counts must
    // agree first.
    ASSERT_EQ(dest_->AdvFieldDefs.Count(), static_cast<int32_t>(layout.Columns.size()));
    for (int32_t i = 0; i < dest_->AdvFieldDefs.Count(); ++i) {
      const std::string& carries = layout.Columns[static_cast<size_t>(i)].Carries;
      const TABSAdvFieldDef* entry = carries.empty() ? nullptr : source_->AdvFieldDefs.FindByName(carries);
      // The number is taken from the source entry of the carried name, so the renamed TITLE gets
      // the number of NAME. EXTRA carries nothing, gets -1 and must stay null in every row.
      dest_->AdvFieldDefs.Items(i).FieldNo = entry != nullptr ? entry->FieldNo : -1;
    }
    log_.clear();
    EXPECT_TRUE(Copy(0, 100, false, nullptr, 0, /*match_by_field_number=*/true));
    EXPECT_EQ(log_, "");
    ASSERT_EQ(dest_->RecordCount(), 3);
    source_->MoveFirst();
    // Both datasets advance together, so each destination row is compared with the source row of
    // the same rank.
    for (dest_->MoveFirst(); !dest_->Eof(); dest_->MoveNext(), source_->MoveNext()) {
      for (const DestColumn& column : layout.Columns) {
        SCOPED_TRACE(column.Def.Name);
        const platform::Field& to = dest_->FieldByNameOrFail(column.Def.Name);
        if (column.Carries.empty()) {
          EXPECT_TRUE(to.IsNull());
          continue;
        }
        const platform::Field& from = source_->FieldByNameOrFail(column.Carries);
        ASSERT_EQ(to.IsNull(), from.IsNull());
        if (from.IsBlob()) {
          EXPECT_EQ(to.ReadBlob(), from.ReadBlob());
        } else if (!from.IsNull()) {
          EXPECT_EQ(to.AsString(), from.AsString());
        }
      }
    }
  }
}

TEST_F(CopyRecordsTest, ContinueAnsweredFalseEndsTheCopy) {
  MakeTables(50);
  std::vector<ProgressCall> calls;
  // 50 records over 0..100 have step 1, so the second call follows record 2. No further row may
  // arrive after it, which the last check compares with the count seen in that call.
  EXPECT_FALSE(Copy(0, 100, false, &calls, /*stop_at=*/2));
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(log_, "Terminated by User.\r\n");
  EXPECT_EQ(dest_->RecordCount(), calls.back().Copied);
}

TEST_F(CopyRecordsTest, FailedPostsAreLoggedAndSkippedWithIgnoreErrors) {
  MakeTables(7, /*dest_name_not_null=*/true);
  // The result is false although the copy went through all 7 records: skipped records count as a
  // failure even when errors are ignored.
  EXPECT_FALSE(Copy(0, 100, true));
  // Records 3 and 6 have no name.
  EXPECT_EQ(dest_->RecordCount(), 5);
  const std::string table = dest_->TableName();
  // The number is the rank in the source, not in the destination: record 6 fails when only rows 1,
  // 2, 4 and 5 have been stored.
  EXPECT_EQ(log_, "Error copying table \"" + table + "\". Record #3 was not imported due to error: " +
                      "Field 'NAME' must have a value\r\n\r\n" + "Error copying table \"" + table +
                      "\". Record #6 was not imported due to error: Field 'NAME' must have a value\r\n\r\n");
}

TEST_F(CopyRecordsTest, WithoutIgnoreErrorsTheErrorIsRaisedWithTheLogHoldingIt) {
  MakeTables(7, /*dest_name_not_null=*/true);
  EXPECT_THROW(Copy(0, 100, false), platform::DatabaseError);
  EXPECT_THAT(log_, HasSubstr("Record #3 was not imported due to error: Field 'NAME' must have a value"));
  // Records 1 and 2 were stored before the failure and stay. Browse state shows that the refused
  // insert was not left open.
  EXPECT_EQ(dest_->RecordCount(), 2);
  EXPECT_EQ(dest_->State(), platform::DataSetState::Browse);
}

TEST_F(CopyRecordsTest, ASourceFieldWithoutAFieldObjectIsReported) {
  MakeTables(2);
  source_->Close();
  // Adding one field by hand while the source is closed leaves NAME and NOTE as table columns with
  // no field object after the next Open.
  source_->AddField(std::make_unique<platform::Field>("ID", platform::ftInteger));
  source_->Open();
  EXPECT_FALSE(Copy(0, 100, true));
  EXPECT_EQ(dest_->RecordCount(), 2);
  EXPECT_THAT(log_, HasSubstr("'NAME'"));
  EXPECT_THAT(log_, HasSubstr("'NOTE'"));
  EXPECT_THAT(log_, HasSubstr(dest_->TableName()));
  // Cleared so that the name found at the end comes from the second copy, which raises the error
  // but must still log it.
  log_.clear();
  EXPECT_EQ(test::NativeErrorOf([&] { Copy(0, 100, false); }), 10499);
  EXPECT_THAT(log_, HasSubstr("'NAME'"));
}

}  // namespace dataset_copy_records_test
}  // namespace roz::testing
