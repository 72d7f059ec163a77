// UPDATE through the processor: both forms, the qualifier rules, rows
// changed once under a scan of an index on an updated column, and failures
// part-way on a disk table and on a MEMORY one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/statements/dml/update_statement.h"
#include "tests/support/sql_database_test.h"

namespace roz::testing {
namespace update_test {

class UpdateTest : public SqlDatabaseTest {
 protected:
  void SetUp() override {
    SqlDatabaseTest::SetUp();
    CreateTable("t", {{"A", "INTEGER"}, {"B", "STRING", 10}}, {{"BY_A", {"A"}}});
    Fill("t", {{"1", "a"}, {"2", "b"}, {"3", "c"}});
  }
};

TEST_F(UpdateTest, ListFormAndQualifiers) {
  struct Case {
    const char* sql;
    const char* outcome;
    Rows t;
  };
  const Rows before = {{"1", "a"}, {"2", "b"}, {"3", "c"}};
  const std::vector<Case> cases = {
      {"update t set B = B || 'x' where A > 1", "ok 2", {{"1", "a"}, {"2", "bx"}, {"3", "cx"}}},
      {"update t set t.B = 'q'", "ok 3", {{"1", "q"}, {"2", "q"}, {"3", "q"}}},
      {"update t x set B = 'q' where x.A = 2", "ok 1", {{"1", "a"}, {"2", "q"}, {"3", "c"}}},
      // Every value is read from the row before the first assignment.
      {"update t set A = A + 10, B = A", "ok 3", {{"11", "1"}, {"12", "2"}, {"13", "3"}}},
      {"update t set B = NULL where A = 3", "ok 1", {{"1", "a"}, {"2", "b"}, {"3", "NULL"}}},
      {"update t set A = 7 where A = 9", "ok 0", before},
      // Only the table's name qualifies a column, not its pseudonym.
      {"update t x set x.B = 'q'", "error 30221: Token '=' expected, but '.' found at line 1, column 17", before},
      {"update t set B = 'q' wher A = 1", "error 30222: Token ',' expected, but 'wher' found at line 1, column 22",
       before},
      {"update t set B = 'q' where A = 1 junk",
       "error 20260: End of SQL command expected, but 'junk' found at line 1, column 34", before},
      {"update t set Z = 1", "database: Field 'Z' not found", before},
      // Grouping would give a work table, not the table itself.
      {"update t set B = 'q' where A > 0 group by A",
       "error 30751: Table 't' cannot be changed: its rows come from a derived result", before},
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

TEST_F(UpdateTest, ARowMovedAheadInTheScannedIndexIsChangedOnce) {
  struct Step {
    const char* sql;
    bool through_cursor;  // else through the internal SELECT
    Rows t;
  };
  // The WHERE walks BY_A; each change moves the row past the others, ahead
  // and back along the index.
  const Step steps[] = {
      {"update t set A = A + 10 where A > 0", true, {{"11", "a"}, {"12", "b"}, {"13", "c"}}},
      {"update t set A = A + 1 where A >= 11 and A < 100", true, {{"12", "a"}, {"13", "b"}, {"14", "c"}}},
      {"update t set A = A - 20 where A > 0", true, {{"-8", "a"}, {"-7", "b"}, {"-6", "c"}}},
      {"update t set A = A + 30 where A > (select min(A) - 1 from t)", false, {{"22", "a"}, {"23", "b"}, {"24", "c"}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.sql);
    EXPECT_EQ(Exec(step.sql), "ok 3");
    const auto* command = dynamic_cast<const TABSSQLUpdate*>(processor_->CurrentCommand());
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->FoundThroughCursor, step.through_cursor);
    EXPECT_EQ(Scan("t"), step.t);
  }
}

TEST_F(UpdateTest, AFailurePartWayOnADiskTableChangesNothing) {
  CreateTable("k", {{"A", "INTEGER"}, {"B", "STRING", 10}});
  Fill("k", {{"1", "a"}, {"5", "b"}, {"6", "c"}});
  Table("k")->AddIndex("BY_A", "A", platform::ixUnique);
  // The second row's new key meets the third row's.
  EXPECT_THAT(Exec("update k set A = A + 1"), ::testing::StartsWith("engine "));
  EXPECT_EQ(Scan("k"), (Rows{{"1", "a"}, {"5", "b"}, {"6", "c"}}));
  // Not a conflict with another process: raised at once, without a pause.
  EXPECT_EQ(waiter_.Sleeps, 0);
  EXPECT_THAT(TempTables(), ::testing::IsEmpty());
}

TEST_F(UpdateTest, AFailurePartWayOnAMemoryTableKeepsEarlierRowsChangedOnce) {
  CreateTable("m", {{"A", "INTEGER"}, {"B", "STRING", 10}}, {}, true);
  Fill("m", {{"1", "a"}, {"5", "b"}, {"6", "c"}}, true);
  Table("m", true)->AddIndex("BY_A", "A", platform::ixUnique);
  EXPECT_THAT(Exec("update memory m set A = A + 1"), ::testing::StartsWith("engine "));
  EXPECT_EQ(Scan("m", true), (Rows{{"2", "a"}, {"5", "b"}, {"6", "c"}}));
  EXPECT_EQ(waiter_.Sleeps, 0);
}

TEST_F(UpdateTest, RowFormTakesTheSubquerysFirstRow) {
  struct Case {
    const char* sql;
    const char* outcome;
    Rows t;
  };
  const Rows before = {{"1", "a"}, {"2", "b"}, {"3", "c"}};
  const std::vector<Case> cases = {
      {"update t set (A, t.B) = (select X, Y from s where K = 3) where A = 1", "ok 1",
       {{"30", "thirty"}, {"2", "b"}, {"3", "c"}}},
      // Correlated: each row reads its own match; no match sets NULLs.
      {"update t set (A, B) = (select X, Y from s where K = t.A)", "ok 3",
       {{"NULL", "NULL"}, {"20", "twenty"}, {"30", "thirty"}}},
      {"update t set (A, B) = (select X, Y from s where K = 9)", "ok 3",
       {{"NULL", "NULL"}, {"NULL", "NULL"}, {"NULL", "NULL"}}},
      // A subquery in the list form leaves nothing in TEMP either.
      {"update t set A = (select max(X) from s) where A = 1", "ok 1", {{"30", "a"}, {"2", "b"}, {"3", "c"}}},
      {"update t set (A, B) = 5", "error 30753: Value expected, but '5' found at line 1, column 23", before},
      {"update t set (A, B 5) = 1", "error 30494: Token ')' expected, but '5' found at line 1, column 20", before},
      {"update t set (A, B) (select A, B from t)",
       "error 30495: Token '=' expected, but '(' found at line 1, column 21", before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_NO_FATAL_FAILURE(TearDown());
    ASSERT_NO_FATAL_FAILURE(SetUp());
    CreateTable("s", {{"K", "INTEGER"}, {"X", "INTEGER"}, {"Y", "STRING", 10}});
    Fill("s", {{"2", "20", "twenty"}, {"3", "30", "thirty"}});
    EXPECT_EQ(Exec(c.sql), c.outcome);
    EXPECT_EQ(Scan("t"), c.t);
    EXPECT_THAT(TempTables(), ::testing::IsEmpty());
  }
}

// The writes run on the table's cursor alone; a table that refuses changes
// and a column it lacks still get the table component's errors, at the
// same point: the column before the first row, the refusal at the first
// row's edit (none without rows).
TEST_F(UpdateTest, AReadOnlyTableAndAMissingColumnGetTheComponentsErrors) {
  EXPECT_EQ(Exec("update t set Z = 1 where A = 9"), "database: Field 'Z' not found");
  database_->Close();
  database_->SetReadOnly(true);
  database_->Open();
  const Rows before = {{"1", "a"}, {"2", "b"}, {"3", "c"}};
  EXPECT_EQ(Exec("update t set B = 'x' where A = 9"), "ok 0");
  EXPECT_EQ(Exec("update t set B = 'x' where A = 2"), "database: Cannot modify a read-only dataset");
  EXPECT_EQ(Exec("update t set Z = 'x' where A = 2"), "database: Field 'Z' not found");
  EXPECT_EQ(Exec("insert into t values (4, 'd')"), "database: Cannot modify a read-only dataset");
  EXPECT_EQ(Exec("insert into t (Z) values (4)"), "database: Cannot modify a read-only dataset");
  EXPECT_EQ(Exec("insert into t select * from t"), "database: Cannot modify a read-only dataset");
  EXPECT_EQ(Exec("insert into t select * from t where A = 9"), "ok 0");
  EXPECT_EQ(Exec("delete from t where A = 9"), "ok 0");
  EXPECT_EQ(Exec("delete from t where A = 2"), "database: Cannot modify a read-only dataset");
  EXPECT_EQ(Exec("delete from t where A in (select A from t where A > 1)"),
            "database: Cannot modify a read-only dataset");
  EXPECT_EQ(Scan("t"), before);
}

}  // namespace update_test
}  // namespace roz::testing
