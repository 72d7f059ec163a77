// INSERT through the processor: VALUES and SELECT forms, the column list
// checks, failures part-way, and the work table of INSERT ... SELECT.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sql/statements/dml/insert_statement.h"
#include "engine/sql/statements/dml/selected_rows_insert.h"
#include "tests/support/sql_database_test.h"

namespace roz::testing {
namespace insert_test {

class InsertTest : public SqlDatabaseTest {
 protected:
  void SetUp() override {
    SqlDatabaseTest::SetUp();
    CreateTable("t", {{"A", "INTEGER"}, {"B", "STRING", 10}, {"C", "FLOAT"}});
    Fill("t", {{"1", "a", "1.5"}, {"2", "b", "2.5"}});
    CreateTable("u", {{"K", "INTEGER"}, {"S", "STRING", 10}}, {{"BY_K", {"K"}}});
    MakeUnique("u", "BY_K");
    Fill("u", {{"5", "five"}});
    CreateTable("m", {{"A", "INTEGER"}, {"B", "STRING", 10}}, {}, true);
  }

  void MakeUnique(const std::string& table_name, const std::string& index) {
    auto table = Table(table_name);
    table->DeleteIndex(index);
    table->AddIndex(index, "K", platform::ixUnique);
  }
};

TEST_F(InsertTest, FormsAndTheirRows) {
  struct Case {
    const char* sql;
    const char* outcome;
    Rows t;  // table t afterwards
  };
  const Rows before = {{"1", "a", "1.5"}, {"2", "b", "2.5"}};
  const std::vector<Case> cases = {
      {"insert into t values (3, 'c', 3), (4, 'd', 4)", "ok 2",
       {{"1", "a", "1.5"}, {"2", "b", "2.5"}, {"3", "c", "3"}, {"4", "d", "4"}}},
      {"insert into t (C, A) values (9, 3)", "ok 1", {{"1", "a", "1.5"}, {"2", "b", "2.5"}, {"3", "NULL", "9"}}},
      // A row shorter than the table fills the first fields.
      {"insert into t values (3)", "ok 1", {{"1", "a", "1.5"}, {"2", "b", "2.5"}, {"3", "NULL", "NULL"}}},
      {"insert into t values (3 x 'c')", "ok 1", {{"1", "a", "1.5"}, {"2", "b", "2.5"}, {"3", "c", "NULL"}}},
      // Rows that do not match the list are refused before any row goes in.
      {"insert into t (A, B) values (3)",
       "error 20259: Number of field names doesn't equal to the number of field values: 2 <> 1. Found at line 1, "
       "column 29",
       before},
      {"insert into t (A, B) values (3, 'c'), (4)",
       "error 20259: Number of field names doesn't equal to the number of field values: 2 <> 1. Found at line 1, "
       "column 39",
       before},
      {"insert into t values (3, 'c', 3, 4)", "list", before},
      // SELECT forms: fewer columns leave the rest as a new record starts.
      {"insert into t select A + 10 from t", "ok 2",
       {{"1", "a", "1.5"}, {"2", "b", "2.5"}, {"11", "NULL", "NULL"}, {"12", "NULL", "NULL"}}},
      {"insert into t (B) (select B from t where A = 2)", "ok 1",
       {{"1", "a", "1.5"}, {"2", "b", "2.5"}, {"NULL", "b", "NULL"}}},
      {"insert into t (A) select A, B from t", "list", before},
      // Each row of the table is copied once.
      {"insert into t select * from t", "ok 2",
       {{"1", "a", "1.5"}, {"2", "b", "2.5"}, {"1", "a", "1.5"}, {"2", "b", "2.5"}}},
      {"insert into t (Z) values (1)", "database: Field 'Z' not found", before},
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

TEST_F(InsertTest, AUniqueViolationPartWay) {
  // With VALUES the rows before the failing one stay.
  EXPECT_THAT(Exec("insert into u values (1, 'one'), (5, 'again'), (6, 'six')"), ::testing::StartsWith("engine "));
  EXPECT_EQ(Scan("u"), (Rows{{"5", "five"}, {"1", "one"}}));
  // With SELECT nothing stays on a disk table.
  Fill("t", {{"5", "x", "0"}});
  EXPECT_THAT(Exec("insert into u select A, B from t"), ::testing::StartsWith("engine "));
  EXPECT_EQ(Scan("u"), (Rows{{"5", "five"}, {"1", "one"}}));
  EXPECT_THAT(TempTables(), ::testing::IsEmpty());
}

TEST_F(InsertTest, IntoMemoryAndSummedCounts) {
  EXPECT_EQ(Exec("insert into memory m values (1, 'x'); insert into memory m select A, B from t"), "ok 3");
  EXPECT_EQ(Scan("m", true), (Rows{{"1", "x"}, {"1", "a"}, {"2", "b"}}));
  EXPECT_THAT(TempTables(), ::testing::IsEmpty());
}

TEST_F(InsertTest, ParseLeavesThePositionAfterItsLastPart) {
  EXPECT_EQ(Exec("insert into t values (3, 'c') junk"),
            "error 20260: End of SQL command expected, but 'junk' found at line 1, column 31");
  EXPECT_EQ(Exec("insert into t (select A from t 5)"), "error 20256: Missing symbol ')' at line 1, column 32");
  EXPECT_EQ(Scan("t"), (Rows{{"1", "a", "1.5"}, {"2", "b", "2.5"}}));
}

// The work table takes the SELECT's rows through an import; an import that
// stops part-way fails the INSERT with the import's log instead of leaving
// rows out.
TEST_F(InsertTest, AnImportThatLeavesRowsOutRaises) {
  auto rows = Table("t");
  rows->Open();
  TABSTable work;
  work.SetInMemory(false);
  work.UseTemporaryDatabase(true);
  work.SetTableName("TmpTableForInsertTest");
  int32_t calls = 0;
  work.OnImportProgress = [&calls](platform::DataSet&, int32_t, bool& go_on) { go_on = ++calls < 1; };
  std::string outcome;
  try {
    TABSSQLInsert::ImportRows(work, *rows);
  } catch (const EABSException& error) {
    outcome = std::to_string(error.NativeError()) + " " + error.Message();
  }
  EXPECT_EQ(outcome,
            "30750 Error importing table. Cannot copy data due to error: "
            "Error importing table. Cannot copy data due to error: Terminated by User.\r\n\r\n"
            "\r\n - Native error: 30750");
  work.Close();
  if (work.Exists()) work.DeleteTable();
  EXPECT_THAT(TempTables(), ::testing::IsEmpty());
}

// Inside a transaction a join's rows go into the target as they come where
// that stores what the copy of the join's result would; the other cases
// keep the copy. Every case stores the rows the copy stores.
TEST_F(InsertTest, AJoinsRowsAsTheyCome) {
  CreateTable("q", {{"ID", "INTEGER"}, {"NAME", "STRING", 10}});
  Fill("q", {{"1", "a"}, {"2", "b"}});
  CreateTable("v", {{"A", "INTEGER"}, {"B", "STRING", 10}}, {{"BY_A", {"A"}}});
  Fill("v", {{"1", "x"}, {"2", "y"}});
  CreateTable("w", {{"A", "FLOAT"}, {"B", "STRING", 10}});
  enum class Taken { No, Yes, Either };
  struct Case {
    const char* prepare;  // run before, outside the transaction; may be empty
    const char* sql;
    Taken taken;
    const char* outcome;  // what the outcome starts with
    const char* table;
    Rows rows;  // the table afterwards, committed
  };
  const Case cases[] = {
      {"", "insert into u (K, S) select q.ID, q.NAME from q join t on t.A = q.ID", Taken::Yes, "ok 2", "u",
       {{"5", "five"}, {"1", "a"}, {"2", "b"}}},
      // A unique key refusing the second row: the first stays in the
      // transaction.
      {"insert into q values (6, 'c'), (7, 'd'); insert into t values (6, 'e', 0), (7, 'f', 0); "
       "insert into u values (7, 'seven')",
       "insert into u (K, S) select q.ID, q.NAME from q join t on t.A = q.ID where q.ID > 5", Taken::Yes, "engine ",
       "u", {{"5", "five"}, {"1", "a"}, {"2", "b"}, {"7", "seven"}, {"6", "c"}}},
      // Another type: the fields convert.
      {"", "insert into w (A, B) select q.ID, q.NAME from q join t on t.A = q.ID where q.ID < 3", Taken::No, "ok 2",
       "w", {{"1", "a"}, {"2", "b"}}},
      {"", "insert into w (A, B) select t.C, q.NAME from q join t on t.A = q.ID where q.ID < 3", Taken::Yes, "ok 2",
       "w", {{"1", "a"}, {"2", "b"}, {"1.5", "a"}, {"2.5", "b"}}},
      {"", "insert into w (B) select q.NAME || 'x' from q join t on t.A = q.ID where q.ID < 2", Taken::No, "ok 1",
       "w", {{"1", "a"}, {"2", "b"}, {"1.5", "a"}, {"2.5", "b"}, {"NULL", "ax"}}},
      // A condition that fails on a row read as the rows come: no row lands.
      {"", "insert into w (A, B) select t.C, q.NAME from q join t on t.A = q.ID where 1 / (t.C - 2.5) > 0",
       Taken::No, "error ", "w", {{"1", "a"}, {"2", "b"}, {"1.5", "a"}, {"2.5", "b"}, {"NULL", "ax"}}},
      // The target read by the join: each of its rows goes in once.
      {"", "insert into v (A, B) select v.A, v.B from q join v on v.A = q.ID", Taken::Either, "ok 2", "v",
       {{"1", "x"}, {"2", "y"}, {"1", "x"}, {"2", "y"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    if (*c.prepare != '\0') {
      ASSERT_THAT(Exec(c.prepare), ::testing::StartsWith("ok "));
    }
    const int64_t taken = TABSSelectedRowsInsert::TakenCount();
    database_->StartTransaction();
    EXPECT_THAT(Exec(c.sql), ::testing::StartsWith(c.outcome));
    database_->Commit();
    if (c.taken != Taken::Either) {
      EXPECT_EQ(TABSSelectedRowsInsert::TakenCount() - taken, c.taken == Taken::Yes ? 1 : 0);
    }
    EXPECT_EQ(Scan(c.table), c.rows);
  }
  EXPECT_THAT(TempTables(), ::testing::IsEmpty());
}

// A join's rows that repeat a key one of them stored: the row that repeats
// it is refused whole. Within a transaction the rows before it stay (as
// with VALUES) until the transaction ends; outside one none stays. Later
// rows and statements meet the keys the table holds, and the unique index
// holds exactly the rows the table holds, in key order.
TEST_F(InsertTest, AJoinsRowsRepeatingTheirOwnKey) {
  enum class End { Commit, Rollback, None };
  struct Case {
    const char* name;
    End end;
    const char* again;  // what the outcome of inserting key 12 afterwards starts with
    Rows rows;          // u afterwards, in storage order
  };
  const Case cases[] = {
      {"committed", End::Commit, "engine ", {{"5", "five"}, {"10", "j"}, {"11", "k"}, {"12", "l"}, {"13", "m"}}},
      {"rolled back", End::Rollback, "engine ", {{"5", "five"}}},
      {"outside a transaction", End::None, "ok 1", {{"5", "five"}, {"13", "m"}, {"12", "again"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(TearDown());
    ASSERT_NO_FATAL_FAILURE(SetUp());
    CreateTable("q", {{"ID", "INTEGER"}, {"NAME", "STRING", 10}});
    Fill("q", {{"10", "j"}, {"11", "k"}, {"12", "l"}, {"13", "m"}});
    // Key 12 comes twice, right after itself.
    Fill("t", {{"10", "x", "0"}, {"11", "x", "0"}, {"12", "x", "0"}, {"12", "y", "0"}, {"13", "x", "0"}});
    const int64_t taken = TABSSelectedRowsInsert::TakenCount();
    if (c.end != End::None) database_->StartTransaction();
    EXPECT_THAT(Exec("insert into u (K, S) select q.ID, q.NAME from q join t on t.A = q.ID"),
                ::testing::StartsWith("engine "));
    EXPECT_EQ(TABSSelectedRowsInsert::TakenCount() - taken, c.end != End::None ? 1 : 0);
    EXPECT_EQ(Exec("insert into u (K, S) select q.ID, q.NAME from q join t on t.A = q.ID where q.ID = 13"), "ok 1");
    EXPECT_THAT(Exec("insert into u values (12, 'again')"), ::testing::StartsWith(c.again));
    if (c.end == End::Commit) database_->Commit();
    if (c.end == End::Rollback) database_->Rollback();
    EXPECT_EQ(Scan("u"), c.rows);
    auto by_key = Table("u");
    by_key->SetIndexName("BY_K");
    by_key->Open();
    Rows sorted = c.rows;
    std::sort(sorted.begin(), sorted.end(),
              [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
                return std::stoi(a[0]) < std::stoi(b[0]);
              });
    EXPECT_EQ(TextRows(*by_key), sorted);
    by_key->Close();
    EXPECT_THAT(TempTables(), ::testing::IsEmpty());
  }
}

}  // namespace insert_test
}  // namespace roz::testing
