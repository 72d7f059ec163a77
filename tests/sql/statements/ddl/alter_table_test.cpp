// ALTER TABLE ADD, MODIFY, DROP and RENAME, and RENAME TABLE, on tables that
// hold rows: what each keeps, and what each refuses with the table left as
// it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sql_query_test.h"

namespace roz::testing {
namespace alter_table_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs ALTER TABLE and RENAME as SQL text against a three-column table T with two rows that SetUp
// makes anew for each test. Afterwards the structure is read with Describe and the data with Rows,
// so a change is judged by what is stored. Where a statement must fail, ErrorOf gives the code and
// message, and T is read again to show that it was left alone. The last two tests make further
// tables of their own.
class AlterTableTest : public SqlQueryTest {
 protected:
  // The base class goes first because Run and Insert need the database it prepares. The rows hold
  // a default, a NOT NULL column and a NULL value, so losing one of these in a restructure shows
  // up in the tests.
  void SetUp() override {
    SqlQueryTest::SetUp();
    Run("create table T (ID integer not null, NAME string(20) default 'n', QTY float)");
    Insert("T", {{"ID", "1"}, {"NAME", "bolt"}, {"QTY", "2.5"}});
    Insert("T", {{"ID", "2"}, {"NAME", "nut"}, {"QTY", "NULL"}});
  }
};

TEST_F(AlterTableTest, AddKeepsEveryRow) {
  // PHONE has no default and N has one, so the old rows must read NULL in the first new column and
  // 3 in the second.
  Run("alter table T add (PHONE string(50), N integer default 3)");
  EXPECT_THAT(FieldNames(*Describe("T")), ElementsAre("ID", "NAME", "QTY", "PHONE", "N"));
  // The rows are copied as new records, so an added column takes its default.
  EXPECT_THAT(Rows("T"), ElementsAre(ElementsAre("1", "bolt", "2.5", "NULL", "3"),
                                     ElementsAre("2", "nut", "NULL", "NULL", "3")));
}

TEST_F(AlterTableTest, AddIfNotExistsLeavesAnExistingColumn) {
  // The condition applies to one column at a time: "name" matches NAME regardless of case and is
  // passed over, while PHONE is still added.
  Run("alter table T add (if not exists name string(99), if not exists PHONE string(5))");
  auto structure = Describe("T");
  EXPECT_THAT(FieldNames(*structure), ElementsAre("ID", "NAME", "QTY", "PHONE"));
  // The size stays 20, not 99, so the skipped clause does not act as a MODIFY either.
  EXPECT_EQ(structure->Fields.Items(1).Size, 20);
}

TEST_F(AlterTableTest, AddOfAnExistingColumnFailsAndChangesNothing) {
  std::string message;
  // The valid column stands before the clashing one on purpose. PHONE missing afterwards shows
  // that the list is applied as a whole or not at all.
  EXPECT_EQ(ErrorOf("alter table T add (PHONE string(5), name string(50))", &message), 30265);
  EXPECT_THAT(message, StartsWith("Error altering table: 'Field by name 'name' already exists"));
  // The outer code is 30265 for a failed alteration; the code of the underlying error survives
  // only inside the message text.
  EXPECT_THAT(message, HasSubstr("30351"));
  EXPECT_THAT(FieldNames(*Describe("T")), ElementsAre("ID", "NAME", "QTY"));
  EXPECT_EQ(Rows("T").size(), 2u);
}

TEST_F(AlterTableTest, ModifyKeepsTheAttributesItDoesNotName) {
  // Only the size changes here. The default was not named, so it must come through the
  // restructure.
  Run("alter table T modify (NAME string(80))");
  auto structure = Describe("T");
  const TABSAdvFieldDef& name = structure->Fields.Items(1);
  EXPECT_EQ(name.Size, 80);
  EXPECT_EQ(name.DataType, atString);
  // A string default is kept as a quoted literal, so the text includes the double quotes.
  EXPECT_EQ(name.DefaultValue.GetAsString(), "\"n\"");
  // NULL lifts the NOT NULL given at creation. The column is found as "id" but keeps its stored
  // spelling, ID.
  Run("alter table T modify (id integer null)");
  EXPECT_FALSE(Describe("T")->Fields.Items(0).Required);
  EXPECT_EQ(Describe("T")->Fields.Items(0).Name, "ID");
  EXPECT_THAT(Rows("T")[0], ElementsAre("1", "bolt", "2.5"));
  test::ExpectEngineError([&] { Run("alter table T modify (NOPE integer)"); }, 30265,
                          StartsWith("Error altering table: 'Field 'NOPE' not found"));
}

// Dropping the middle column moves QTY from position 2 to 1, so a copy by position instead of by
// column would put names in QTY. In "drop QTY" the name itself is the skipped word, which leaves
// no column to drop.
TEST_F(AlterTableTest, DropOfAMiddleColumnKeepsTheOthersInPlace) {
  Run("alter table T drop column NAME");
  EXPECT_THAT(FieldNames(*Describe("T")), ElementsAre("ID", "QTY"));
  EXPECT_THAT(Rows("T"), ElementsAre(ElementsAre("1", "2.5"), ElementsAre("2", "NULL")));
  // The word after DROP is skipped whatever it is.
  EXPECT_EQ(ErrorOf("alter table T drop QTY"), 10408);
  test::ExpectEngineError([&] { Run("alter table T drop column NOPE"); }, 30265,
                          StartsWith("Error altering table: 'Field 'NOPE' not found"));
}

// The index on NAME blocks the drop. Structure, index and rows are all read again because the
// failure comes from the restructure step, after parsing has succeeded.
TEST_F(AlterTableTest, DropOfAnIndexedColumnFailsWithTheTableUnchanged) {
  Run("create index ix on T (NAME)");
  std::string message;
  EXPECT_EQ(ErrorOf("alter table T drop column NAME", &message), 30265);
  EXPECT_THAT(message, HasSubstr("Restructure table error"));
  auto structure = Describe("T");
  EXPECT_THAT(FieldNames(*structure), ElementsAre("ID", "NAME", "QTY"));
  EXPECT_NE(FindIndex(*structure, "ix"), nullptr);
  EXPECT_THAT(Rows("T"), ElementsAre(ElementsAre("1", "bolt", "2.5"), ElementsAre("2", "nut", "NULL")));
  std::vector<std::string> tables;
  // T being the only table shows that the failed restructure leaves no working table behind.
  database_->GetTablesList(tables);
  EXPECT_THAT(tables, ElementsAre("T"));
}

// The names go from T to U, V and W in turn, and the rows are compared only at the end. The last
// step also shows that the word TABLE may be left out after RENAME.
TEST_F(AlterTableTest, RenamesDoNotRestructure) {
  Run("alter table T rename column NAME to TITLE");
  Run("alter table T rename to U");
  EXPECT_FALSE(database_->TableExists("T"));
  EXPECT_THAT(FieldNames(*Describe("U")), ElementsAre("ID", "TITLE", "QTY"));
  Run("rename table U to V");
  Run("rename V to W");
  EXPECT_THAT(Rows("W"), ElementsAre(ElementsAre("1", "bolt", "2.5"), ElementsAre("2", "nut", "NULL")));
}

TEST_F(AlterTableTest, ParseErrors) {
  // Text is only the start of the message. Columns count from 1, and an unexpected end is reported
  // at the last token: in "alter table T rename to" the word "to" starts at column 22, while a
  // comma after it is reported at its own column, 25.
  struct Case {
    const char* Sql;
    int32_t Code;
    const char* Text;
  } const cases[] = {
      {"alter table", 30261, "Blank SQL command"},
      {"alter table T", 30253, "ADD, DROP or MODIFY keyword expected, but '' found"},
      {"alter table T 'add'", 30253, "ADD, DROP or MODIFY keyword expected, but 'add' found"},
      {"alter table T select", 30252, "ADD, DROP or MODIFY keyword expected, but 'select' found"},
      {"alter table T add PHONE string(5)", 30226, "Token '(' expected, but 'PHONE' found"},
      {"alter table T rename column NAME as X", 30352, "Token 'TO' expected, but 'as' found"},
      {"alter table T rename to", 30780, "Unexpected end of SQL command found at line 1, column 22"},
      {"alter table T rename to ,", 30781, "Table name expected, but ',' found at line 1, column 25"},
      {"alter table T rename column NAME to", 30782, "Unexpected end of SQL command found at line 1, column 34"},
      {"alter table T rename NAME to 5", 30783, "Field name expected, but '5' found at line 1, column 30"},
      {"rename", 30353, "Unexpected end of SQL command"},
      {"rename table", 30354, "Blank SQL command"},
      {"rename table T U", 30355, "Token 'TO' expected, but '' found"},
      {"rename table T to", 30784, "Unexpected end of SQL command found at line 1, column 16"},
      {"rename table T to ,", 30785, "Table name expected, but ',' found at line 1, column 19"},
      {"alter table T add (X integer) x", 20260, "End of SQL command expected, but 'x' found"},
      {"alter table T rename to U V", 20260, "End of SQL command expected, but 'V' found"},
      {"alter table T drop column QTY, ID x", 20260, "End of SQL command expected, but 'x' found"},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(ErrorOf(c.Sql, &message), c.Code) << c.Sql << ": " << message;
    EXPECT_THAT(message, StartsWith(c.Text)) << c.Sql;
  }
  // Some cases are complete statements with one word too many, such as "rename to U V". T still
  // having its name and three columns shows that the end of the command is checked before anything
  // is carried out.
  EXPECT_THAT(FieldNames(*Describe("T")), ElementsAre("ID", "NAME", "QTY"));
}

// Thirty rows go through the restructure, and the last one is checked in full: the column left out
// at insertion and the new FPhone both read NULL, and the char(20) value comes back without
// padding.
TEST_F(AlterTableTest, TheApplicationsSchemaStatementsKeepEveryRow) {
  Run("create table lxtest (ID Integer, FName char(20), FMemo String(50), FPrice FLOAT)");
  for (int i = 1; i <= 30; ++i) {
    Insert("lxtest", {{"ID", std::to_string(i)}, {"FName", "n" + std::to_string(i)}, {"FPrice", "1.5"}});
  }
  Run("alter table lxtest add (FPhone String(50))");
  auto rows = Rows("lxtest");
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_THAT(rows[29], ElementsAre("30", "n30", "NULL", "1.5", "NULL"));
  EXPECT_EQ(Describe("lxtest")->Fields.Items(4).Size, 50);
}

// The same statement reaches a table in MEMORY through a keyword, or one in another file through a
// quoted path and password.
TEST_F(AlterTableTest, InMemoryAndInAnotherFile) {
  Run("create table memory M (A integer, B string(4))");
  Insert("M", {{"A", "1"}, {"B", "x"}}, "MEMORY");
  Run("alter table memory M add (C integer)");
  EXPECT_THAT(Rows("M", "MEMORY"), ElementsAre(ElementsAre("1", "x", "NULL")));
  auto other = OpenDatabase("OTHER", "other.db", "pw");
  // The file has to exist with its password, but it is closed while the statements open it by
  // path. It is opened again below only to read the result.
  other->Close();
  const std::string file = "'" + PathOf("other.db") + "'";
  Run("create table " + file + ".X password 'pw' (A integer)");
  // The password is repeated in each statement and stands between the table name and the clause.
  Run("alter table " + file + ".X password 'pw' add (B integer)");
  Run("alter table " + file + ".X password 'pw' rename to Y");
  other->Open();
  EXPECT_THAT(FieldNames(*Describe("Y", "OTHER")), ElementsAre("A", "B"));
}

}  // namespace alter_table_test
}  // namespace roz::testing
