// DELETE through the processor: with and without WHERE on the record-bitmap
// path and on the positions path, the checks of its rewritten command, and
// the statements refused because no named table would change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/statements/dml/delete_statement.h"
#include "tests/support/sql_database_test.h"

namespace roz::testing {
namespace delete_test {

class DeleteTest : public SqlDatabaseTest {
 protected:
  void SetUp() override {
    SqlDatabaseTest::SetUp();
    CreateTable("t", {{"A", "INTEGER"}, {"B", "STRING", 10}}, {{"BY_A", {"A"}}});
    Fill("t", {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}});
  }

  // Whether the last statement deleted through the scan's record bitmap.
  bool UsedBitmap() const {
    const auto* command = dynamic_cast<const TABSSQLDelete*>(processor_->CurrentCommand());
    return command != nullptr && command->UsedRecordBitmap;
  }
};

TEST_F(DeleteTest, RowsAndPaths) {
  struct Case {
    const char* sql;
    const char* outcome;
    Rows t;
  };
  const Rows before = {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}};
  const std::vector<Case> cases = {
      {"delete from t", "ok 4", {}},
      {"delete from t where A > 2", "ok 2", {{"1", "a"}, {"2", "b"}}},
      {"delete from t where B = 'b' or B = 'd'", "ok 2", {{"1", "a"}, {"3", "c"}}},
      {"delete from t x where x.A = 9", "ok 0", before},
      // A misspelt WHERE would widen the DELETE to every row.
      {"delete from t wher A = 1", "error 20260: End of SQL command expected, but 'A' found at line 1, column 20",
       before},
      {"delete t where A = 1", "error 30184: Token 'FROM' expected, but 't' found at line 1, column 8", before},
      {"delete", "error 30224: Unexpected end of SQL command found at line 1, column 1", before},
      // No named table would change: refused before any row goes.
      {"delete from (select * from t) x where A = 1",
       "error 30752: Table 'x' cannot be changed: its rows come from a derived result", before},
      {"delete from t, t u where t.A = u.A",
       "error 30752: Table 't' cannot be changed: its rows come from a derived result", before},
      {"delete from t union select * from t",
       "error 30752: Table 't' cannot be changed: its rows come from a derived result", before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_NO_FATAL_FAILURE(TearDown());
    ASSERT_NO_FATAL_FAILURE(SetUp());
    EXPECT_EQ(Exec(c.sql), c.outcome);
    EXPECT_EQ(Scan("t"), c.t);
    EXPECT_THAT(TempTables(), ::testing::IsEmpty());
  }
}

TEST_F(DeleteTest, BothPathsDeleteTheirRows) {
  struct Case {
    const char* sql;
    bool bitmap;  // deleted through the scan's record bitmap
    Rows t;
  };
  const std::vector<Case> cases = {
      {"delete from t where A = 3", true, {{"1", "a"}, {"2", "b"}, {"4", "d"}}},
      {"delete from t where A = 3 or A = 1", false, {{"2", "b"}, {"4", "d"}}},
      {"delete from t where B = 'b'", false, {{"1", "a"}, {"3", "c"}, {"4", "d"}}},
      {"delete from t", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_NO_FATAL_FAILURE(TearDown());
    ASSERT_NO_FATAL_FAILURE(SetUp());
    EXPECT_EQ(Exec(c.sql), "ok " + std::to_string(4 - c.t.size()));
    EXPECT_EQ(UsedBitmap(), c.bitmap);
    EXPECT_EQ(Scan("t"), c.t);
  }
}

TEST_F(DeleteTest, CountsAddUpAcrossTheCommandsOfOneText) {
  EXPECT_EQ(Exec("delete from t where A = 1; insert into t values (9, 'z'); update t set B = 'y'"), "ok 6");
  EXPECT_EQ(Scan("t"), (Rows{{"9", "y"}, {"2", "y"}, {"3", "y"}, {"4", "y"}}));
}

}  // namespace delete_test
}  // namespace roz::testing
