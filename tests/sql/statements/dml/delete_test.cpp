// DELETE through the processor: with and without WHERE, its rows found
// through the table's cursor or through the internal SELECT, the checks of its rewritten command, and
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

  // Whether the last statement found its rows through the table's cursor.
  bool FoundThroughCursor() const {
    const auto* command = dynamic_cast<const TABSSQLDelete*>(processor_->CurrentCommand());
    return command != nullptr && command->FoundThroughCursor;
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
    bool through_cursor;  // else through the internal SELECT
    Rows t;
  };
  const std::vector<Case> cases = {
      {"delete from t where A = 3", true, {{"1", "a"}, {"2", "b"}, {"4", "d"}}},
      {"delete from t where A = 3 or A = 1", true, {{"2", "b"}, {"4", "d"}}},
      {"delete from t where B = 'b'", true, {{"1", "a"}, {"3", "c"}, {"4", "d"}}},
      {"delete from t where t.A >= 2 and upper(B) <> 'C'", true, {{"1", "a"}, {"3", "c"}}},
      {"delete from t x where x.A < 3", true, {{"3", "c"}, {"4", "d"}}},
      {"delete from t", true, {}},
      // A subquery, a value of the clock or a row number, or a name the
      // table does not answer to keep the internal SELECT.
      {"delete from t where A = (select max(A) from t)", false, {{"1", "a"}, {"2", "b"}, {"3", "c"}}},
      {"delete from t where A in (select A from t where B > 'b')", false, {{"1", "a"}, {"2", "b"}}},
      {"delete from t where ROWNUM = 2", false, {{"1", "a"}, {"3", "c"}, {"4", "d"}}},
      {"delete from t where CURRENT_DATE > CAST('2000-01-01' AS DATE) and A = 1", false,
       {{"2", "b"}, {"3", "c"}, {"4", "d"}}},
      {"delete from t where A in (1, 4)", true, {{"2", "b"}, {"3", "c"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_NO_FATAL_FAILURE(TearDown());
    ASSERT_NO_FATAL_FAILURE(SetUp());
    EXPECT_EQ(Exec(c.sql), "ok " + std::to_string(4 - c.t.size()));
    EXPECT_EQ(FoundThroughCursor(), c.through_cursor);
    EXPECT_EQ(Scan("t"), c.t);
  }
}

TEST_F(DeleteTest, RecordsWithMemoAndBlobValuesGoWholeAndComeBackWholeOnRollback) {
  CreateTable("m", {{"A", "INTEGER"}, {"M", "MEMO"}, {"BL", "BLOB"}}, {{"BY_A", {"A"}}});
  // Values long enough to live in BLOB pages of their own, each told by its
  // first character and its length.
  const auto long_value = [](char c, size_t n) { return std::string(3000 + n, c); };
  const auto shown = [this] {
    std::vector<std::string> shown;
    for (const std::vector<std::string>& row : Scan("m")) {
      std::string line = row[0];
      for (size_t i = 1; i < row.size(); ++i) {
        const bool same = row[i].find_first_not_of(row[i].front()) == std::string::npos;
        line += "|" + std::string(1, row[i].front()) + std::to_string(row[i].size()) + (same ? "" : "?");
      }
      shown.push_back(line);
    }
    return shown;
  };
  Rows rows;
  for (size_t i = 0; i < 5; ++i) {
    rows.push_back({std::to_string(i + 1), long_value(static_cast<char>('a' + i), i), long_value('z', i)});
  }
  Fill("m", rows);
  const std::vector<std::string> all = {"1|a3000|z3000", "2|b3001|z3001", "3|c3002|z3002", "4|d3003|z3003",
                                        "5|e3004|z3004"};
  ASSERT_EQ(shown(), all);

  database_->StartTransaction();
  EXPECT_EQ(Exec("delete from m where A >= 2 and A <= 4"), "ok 3");
  EXPECT_TRUE(FoundThroughCursor());
  EXPECT_EQ(shown(), (std::vector<std::string>{all[0], all[4]}));
  database_->Rollback();
  EXPECT_EQ(shown(), all);

  EXPECT_EQ(Exec("delete from m where A = 1 or A = 3"), "ok 2");
  EXPECT_EQ(shown(), (std::vector<std::string>{all[1], all[3], all[4]}));
  // The space the deleted values held serves new ones; the others stay.
  EXPECT_EQ(Exec("insert into m values (6, '" + long_value('q', 7) + "', '" + long_value('r', 9) + "')"), "ok 1");
  EXPECT_EQ(Exec("delete from m where M = '" + rows[3][1] + "'"), "ok 1");
  EXPECT_THAT(shown(), ::testing::UnorderedElementsAre(all[1], all[4], "6|q3007|r3009"));
}

TEST_F(DeleteTest, CountsAddUpAcrossTheCommandsOfOneText) {
  EXPECT_EQ(Exec("delete from t where A = 1; insert into t values (9, 'z'); update t set B = 'y'"), "ok 6");
  EXPECT_EQ(Scan("t"), (Rows{{"9", "y"}, {"2", "y"}, {"3", "y"}, {"4", "y"}}));
}

}  // namespace delete_test
}  // namespace roz::testing
