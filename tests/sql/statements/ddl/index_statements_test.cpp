// CREATE [UNIQUE] INDEX and DROP INDEX: the index definitions they leave,
// the name forms of DROP INDEX, and their parse errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/sql_query_test.h"

namespace roz::testing {
namespace index_statements_test {

using ::testing::StartsWith;

// Creates and drops indexes through SQL and checks them against the table's structure, which
// Describe reads afresh after a statement and FindIndex searches by index name. A null result from
// FindIndex therefore stands for a dropped index. All tests start from a table T that already
// holds two rows, so a new index must also accept existing data. Statements that must fail are
// compared by code and by the start of their message, since a position in the text may follow.
class IndexStatementsTest : public SqlQueryTest {
 protected:
  void SetUp() override {
    SqlQueryTest::SetUp();
    Run("create table T (A integer, B string(10), C integer)");
    Insert("T", {{"A", "1"}, {"B", "x"}, {"C", "5"}});
    // B differs from the first row only in case and C not at all. The unique index on (A, B
    // nocase) below can still be built because A is 1 in one row and 2 in the other.
    Insert("T", {{"A", "2"}, {"B", "X"}, {"C", "5"}});
  }
};

TEST_F(IndexStatementsTest, CreateIndexColumnsAndOptions) {
  struct Case {
    const char* Sql;
    const char* Name;
    // Column names in index order, joined by semicolons; Desc and CaseIns name just the columns
    // with that option. "C asc case, A desc" gives "C;A", "A" and an empty list, and in "B nocase
    // desc asc" the last direction wins, so B is not descending.
    const char* Fields;
    const char* Desc;
    const char* CaseIns;
    platform::IndexOptions Options;
  } const cases[] = {
      {"create unique index ix on T (A, B desc nocase)", "ix", "A;B", "B", "B", platform::ixUnique},
      {"create index i2 on T (C asc case, A desc)", "i2", "C;A", "A", "", 0},
      {"create index i3 on T (B nocase desc asc)", "i3", "B", "", "B", 0},
  };
  for (const Case& c : cases) {
    Run(c.Sql);
    // The index pointer found next points into this structure, which has to stay alive until the
    // checks are done.
    auto structure = Describe("T");
    const TABSAdvIndexDef* index = FindIndex(*structure, c.Name);
    ASSERT_NE(index, nullptr) << c.Sql;
    EXPECT_EQ(index->Fields, c.Fields) << c.Sql;
    EXPECT_EQ(index->DescFields, c.Desc) << c.Sql;
    EXPECT_EQ(index->CaseInsFields, c.CaseIns) << c.Sql;
    // Masked to the unique bit, so other option bits may be set without failing the case.
    EXPECT_EQ(index->Options & platform::ixUnique, c.Options) << c.Sql;
  }
}

TEST_F(IndexStatementsTest, DropIndexInItsTwoAndThreeNameForms) {
  Run("create index ix on T (A)");
  Run("drop index T.ix");
  EXPECT_EQ(FindIndex(*Describe("T"), "ix"), nullptr);
  // A lone name is not enough, since the table has to be given. Columns count from 1: "drop index
  // " takes 11 characters, which puts ix at column 12.
  test::ExpectEngineError([&] { Run("drop index ix"); }, 30498,
                          "Table name expected, but 'ix' found at line 1, column 12");

  auto other = OpenDatabase("OTHER", "other.db", "pw");
  other->Close();
  const std::string file = "'" + PathOf("other.db") + "'";
  Run("create table " + file + ".X password 'pw' (A integer)");
  Run("create index xi on " + file + ".X password 'pw' (A desc)");
  // OTHER is opened only to look at the structure and closed again before the next statement goes
  // to the file by path.
  other->Open();
  EXPECT_NE(FindIndex(*Describe("X", "OTHER"), "xi"), nullptr);
  other->Close();
  // The three names are file, table and index, and the password follows the last of them; in
  // CREATE INDEX it follows the table name.
  Run("drop index " + file + ".X.xi password 'pw'");
  other->Open();
  EXPECT_EQ(FindIndex(*Describe("X", "OTHER"), "xi"), nullptr);
}

TEST_F(IndexStatementsTest, InMemory) {
  Run("create table memory M (A integer)");
  Run("create index mi on memory M (A)");
  EXPECT_NE(FindIndex(*Describe("M", "MEMORY"), "mi"), nullptr);
  // MEMORY stands before the whole two-part name here, not between the table and the index.
  Run("drop index memory M.mi");
  EXPECT_EQ(FindIndex(*Describe("M", "MEMORY"), "mi"), nullptr);
}

// When the text ends too early, the position given is that of the last token read: "create index
// ix on T A" reports column 22, where A stands, and "drop index" reports column 6. A quoted 'on'
// is not accepted as the keyword and has a code of its own, 30270, against 30271 for another word.
TEST_F(IndexStatementsTest, ParseErrors) {
  struct Case {
    const char* Sql;
    int32_t Code;
    const char* Text;
  } const cases[] = {
      {"create unique ix on T (A)", 30267, "'INDEX' keyword expected, but 'ix' found"},
      {"create unique table ix on T (A)", 30268, "'INDEX' keyword expected, but 'table' found"},
      {"create index 5 on T (A)", 30269, "index name expected, but '5' found"},
      {"create index ix 'on' T (A)", 30270, "'ON' keyword expected, but 'on' found"},
      {"create index ix of T (A)", 30271, "'ON' keyword expected, but 'of' found"},
      {"create index ix on T A", 30273, "'(' symbol expected, but '' found at line 1, column 22"},
      {"create index ix on T A B", 30273, "'(' symbol expected, but 'B' found"},
      {"create index ix on T (5)", 30274, "Field name expected, but '5' found"},
      {"create index ix on T (A, password x)", 30275, "Quoted password expected"},
      {"create index ix on T (password 'p' A)", 30276, "')' or ',' symbol expected, but 'A' found"},
      {"create index ix on T (A) x", 20260, "End of SQL command expected, but 'x' found"},
      {"drop index", 30278, "Unexpected end of SQL command found at line 1, column 6"},
      {"drop index D.T.", 30281, "Unexpected end of SQL command"},
      {"drop index D.T.ix password x", 30282, "Quoted password expected"},
      {"drop index T.ix password 'p' x", 20260, "End of SQL command expected, but 'x' found"},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(ErrorOf(c.Sql, &message), c.Code) << c.Sql << ": " << message;
    EXPECT_THAT(message, StartsWith(c.Text)) << c.Sql;
  }
}

TEST_F(IndexStatementsTest, TableErrorsPassThrough) {
  // The missing column comes back with code 20050; for the missing index and the missing table
  // below, any error will do.
  EXPECT_EQ(ErrorOf("create index ix on T (NOPE)"), 20050);
  EXPECT_NE(ErrorOf("drop index T.nope"), 0);
  EXPECT_NE(ErrorOf("create index ix on NOPE (A)"), 0);
}

}  // namespace index_statements_test
}  // namespace roz::testing
