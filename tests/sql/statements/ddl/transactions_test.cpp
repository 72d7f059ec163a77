// START TRANSACTION, COMMIT [FLUSH] and ROLLBACK on the query's database:
// their effect on rows, the structure statements a transaction refuses,
// and TRUNCATE undone by ROLLBACK.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/field.h"
#include "tests/support/sql_query_test.h"

namespace roz::testing {
namespace transactions_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Starts, commits and rolls back transactions through SQL while the fixture's database_ object is
// asked directly whether one is open. Rows and structure are read after the transaction ends, to
// see what was kept. A second fixture, with an autoinc key, a unique index and BLOBs, checks that
// undoing a TRUNCATE restores more than the rows. Both fixtures roll back a transaction that a
// failed test left open before the base class tears down, and both allow for a database_ that was
// never created.
class TransactionsTest : public SqlQueryTest {
 protected:
  void SetUp() override {
    SqlQueryTest::SetUp();
    Run("create table T (A integer, B string(20))");
    Insert("T", {{"A", "1"}, {"B", "x"}});
  }
  void TearDown() override {
    if (database_ != nullptr && database_->InTransaction()) database_->Rollback();
    SqlQueryTest::TearDown();
  }

  // The message of whatever the text raises, engine error or not.
  std::string MessageOf(const std::string& sql) {
    // ErrorOf reports a code, but the errors checked through this method are compared by text
    // alone. The message is copied into the returned string before the exception object goes away,
    // and "no error" makes a statement that wrongly succeeds show up in the comparison.
    try {
      Run(sql);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "no error";
  }
};

TEST_F(TransactionsTest, CommitKeepsAndRollbackDiscards) {
  for (const char* commit : {"commit", "commit flush", "commit work"}) {
    Run("start transaction");
    EXPECT_TRUE(database_->InTransaction());
    // B records which spelling of COMMIT kept the row, so the final comparison shows each of the
    // three by name.
    Insert("T", {{"A", "2"}, {"B", commit}});
    Run(commit);
    EXPECT_FALSE(database_->InTransaction());
  }
  Run("start transaction");
  // Key 3 must be absent from the rows compared below, which hold only 1 and the three committed
  // 2s.
  Insert("T", {{"A", "3"}});
  Run("rollback work");
  EXPECT_FALSE(database_->InTransaction());
  EXPECT_THAT(Rows("T"), ElementsAre(ElementsAre("1", "x"), ElementsAre("2", "commit"),
                                     ElementsAre("2", "commit flush"), ElementsAre("2", "commit work")));
}

TEST_F(TransactionsTest, ErrorsOfTheDatabasePassThrough) {
  Run("start transaction");
  // The refused second start leaves the first transaction open, and the rollback below ends it.
  // Only then does the commit meet a database without a transaction.
  EXPECT_EQ(MessageOf("start transaction"), "Database already in transaction");
  Run("rollback");
  EXPECT_THAT(MessageOf("commit"), StartsWith("Database is not in transaction"));
}

TEST_F(TransactionsTest, ParseErrors) {
  struct Case {
    const char* Sql;
    int32_t Code;
    const char* Text;
  } const cases[] = {
      {"start", 30459, "Unexpected end of SQL command found at line 1, column 1"},
      {"start work", 30460, "Token 'TRANSACTION' expected, but 'work' found"},
      {"start transaction now", 20260, "End of SQL command expected, but 'now' found"},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(ErrorOf(c.Sql, &message), c.Code) << c.Sql << ": " << message;
    EXPECT_THAT(message, StartsWith(c.Text)) << c.Sql;
  }
  // "start transaction now" is wrong only in its last word, so this shows that the whole text is
  // checked before a transaction begins.
  EXPECT_FALSE(database_->InTransaction());
}

TEST_F(TransactionsTest, StructureStatementsAreRefusedInATransaction) {
  Run("start transaction");
  struct Case {
    const char* Sql;
    int32_t Code;
    // The database operation named in the refusal, which need not resemble the statement: adding a
    // column by ALTER TABLE is refused at RenameTable.
    const char* Operation;
  } const cases[] = {
      {"create table U (A integer)", 30248, "CreateTable"},
      {"drop table T", 30250, "DeleteTable"},
      {"alter table T add (C integer)", 30265, "RenameTable"},
      {"alter table T rename column B to C", 30265, "RenameField"},
      {"alter table T rename to U", 30265, "RenameTable"},
      {"rename table T to U", 30265, "RenameTable"},
      {"create index ix on T (A)", 0, "AddIndex"},
      {"drop index T.ix", 0, "DeleteIndex"},
  };
  for (const Case& c : cases) {
    std::string message;
    const int32_t code = ErrorOf(c.Sql, &message);
    // A Code of 0 in the table means that the exact number is left open; the statement must still
    // fail, and the message must still name the operation.
    if (c.Code != 0) {
      EXPECT_EQ(code, c.Code) << c.Sql << ": " << message;
    }
    EXPECT_NE(code, 0) << c.Sql;
    EXPECT_THAT(message, HasSubstr(std::string("Cannot perform '") + c.Operation +
                                   "' operation on a database in transaction"))
        << c.Sql;
  }
  // A refusal does not end the transaction, so every case in the loop met the same open one.
  EXPECT_TRUE(database_->InTransaction());
  Run("rollback");
  // Columns A and B in T show that the drop, the added column and the renames left nothing behind.
  EXPECT_THAT(FieldNames(*Describe("T")), ElementsAre("A", "B"));
  EXPECT_FALSE(database_->TableExists("U"));
}

// Fills P with three rows whose BLOBs differ in size, 3000, 6000 and 9000 bytes, so that a BLOB
// restored to the wrong row would be noticed. The IDs are not assigned and come from the autoinc
// counter as 1, 2 and 3.
class TruncateInTransactionTest : public SqlQueryTest {
 protected:
  void SetUp() override {
    SqlQueryTest::SetUp();
    Run("create table P (ID autoinc primary key, CODE string(10), DATA blob, unique index ux (CODE))");
    for (int i = 1; i <= 3; ++i) AddRow("c" + std::to_string(i), std::string(3000 * i, static_cast<char>('a' + i)));
  }
  void TearDown() override {
    if (database_ != nullptr && database_->InTransaction()) database_->Rollback();
    SqlQueryTest::TearDown();
  }

  // Leaves ID unset so that the counter supplies it, which lets a test read the counter's state
  // from the next row added. A CODE already present makes the method throw through the unique
  // index.
  void AddRow(const std::string& code, const std::string& blob) {
    auto table = TableOn("P");
    table->Open();
    table->Append();
    table->FieldByNameOrFail("CODE").SetAsString(code);
    platform::Field& data = table->FieldByNameOrFail("DATA");
    data.WriteBlob(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(blob.data()), blob.size()));
    table->Post();
    table->Close();
  }

  // The row found through the unique index: its ID and BLOB size, or -1.
  std::pair<int32_t, size_t> FindByCode(const std::string& code) {
    auto table = TableOn("P");
    // Chosen before the table is opened, so that the lookup works with ux and says something about
    // the index as well as the rows.
    table->SetIndexName("ux");
    table->Open();
    // The counter's IDs start at 1 here, so -1 cannot be mistaken for a row.
    std::pair<int32_t, size_t> found{-1, 0};
    if (table->Locate("CODE", platform::Variant::String(code))) {
      found.first = table->FieldByNameOrFail("ID").AsInteger();
      found.second = table->FieldByNameOrFail("DATA").ReadBlob().size();
    }
    table->Close();
    return found;
  }
};

TEST_F(TruncateInTransactionTest, RollbackBringsRowsIndexEntriesBlobsAndCounterBack) {
  Run("start transaction");
  Run("truncate P");
  EXPECT_THAT(Rows("P"), IsEmpty());
  Run("rollback");
  EXPECT_EQ(Rows("P").size(), 3u);
  for (int i = 1; i <= 3; ++i) {
    const auto [id, blob_size] = FindByCode("c" + std::to_string(i));
    EXPECT_EQ(id, i);
    EXPECT_EQ(blob_size, static_cast<size_t>(3000 * i));
  }
  // ID 4 follows the three restored rows, so the counter has returned to where it stood before the
  // truncate.
  AddRow("c4", "d");
  EXPECT_EQ(FindByCode("c4").first, 4);
  // A restored key is still a key.
  EXPECT_THROW(AddRow("c2", "dup"), std::exception);

  // The same truncate followed by a commit must last, both in the rows and in a lookup through the
  // index.
  Run("start transaction");
  Run("truncate table P");
  Run("commit");
  EXPECT_THAT(Rows("P"), IsEmpty());
  EXPECT_EQ(FindByCode("c1").first, -1);
}

// The transaction belongs to the query's database and does not cover MEMORY, so the rollback
// leaves M empty.
TEST_F(TruncateInTransactionTest, AMemoryTableIsNotUndone) {
  Run("create table memory M (A integer)");
  Insert("M", {{"A", "1"}}, "MEMORY");
  Run("start transaction");
  Run("truncate memory M");
  Run("rollback");
  EXPECT_THAT(Rows("M", "MEMORY"), IsEmpty());
}

}  // namespace transactions_test
}  // namespace roz::testing
