// DROP TABLE and TRUNCATE: missing tables, other database files that cannot
// be reached (a wrong password, another process holding the file), and
// MEMORY tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/child_process.h"
#include "tests/support/sql_query_test.h"

namespace roz::testing {
namespace drop_truncate_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Runs DROP TABLE and TRUNCATE as SQL text and then reads the tables back, so each refusal is
// checked both by its error code and by what is left in the table. Every test starts from T with
// two rows. The tests on a second file call OtherFile, which hands back the quoted path to put
// into the SQL, while the component named OTHER serves to look at the result from outside the
// statement. That component is closed before a statement goes to the file by its path.
class DropTruncateTest : public SqlQueryTest {
 protected:
  void SetUp() override {
    SqlQueryTest::SetUp();
    Run("create table T (A integer primary key, B string(10))");
    Insert("T", {{"A", "1"}, {"B", "x"}});
    Insert("T", {{"A", "2"}, {"B", "y"}});
  }

  // Another file with the table X (one row), closed again.
  std::string OtherFile(const std::string& password) {
    // Registers the name OTHER, which later calls of Insert and Rows use to reach this file.
    other_ = OpenDatabase("OTHER", "other.db", password);
    other_->Close();
    const std::string file = "'" + PathOf("other.db") + "'";
    Run("create table " + file + ".X password '" + password + "' (A integer)");
    Insert("X", {{"A", "7"}}, "OTHER");
    other_->Close();
    return file;
  }
  void TearDown() override {
    // Left to the fixture's destructor, the second database would outlive the base class's
    // TearDown. In tests that never call OtherFile the pointer is null and the reset does nothing.
    other_.reset();
    SqlQueryTest::TearDown();
  }

  std::unique_ptr<TABSDatabase> other_;
};

TEST_F(DropTruncateTest, DropAndTruncateInTheQuerysDatabase) {
  Run("truncate table T");
  EXPECT_THAT(Rows("T"), IsEmpty());
  // Gives the second spelling a row to remove. Key 1 was already used in SetUp, so the insert also
  // relies on the first truncate having cleared the primary key.
  Insert("T", {{"A", "1"}});
  Run("truncate T");
  EXPECT_THAT(Rows("T"), IsEmpty());
  Run("drop table T");
  EXPECT_FALSE(database_->TableExists("T"));
}

TEST_F(DropTruncateTest, AMissingTableIsNoErrorForDropButOneForTruncate) {
  // DROP is silent about a missing table even without IF EXISTS; an exception out of Run would
  // fail the test.
  Run("drop table NOPE");
  Run("drop table if exists NOPE");
  std::string message;
  EXPECT_EQ(ErrorOf("truncate NOPE", &message), 30491);
  EXPECT_THAT(message, StartsWith("Error truncating table: '"));
  EXPECT_THAT(message, HasSubstr("NOPE"));
}

TEST_F(DropTruncateTest, ParseErrors) {
  struct Case {
    const char* Sql;
    int32_t Code;
    const char* Text;
  } const cases[] = {
      {"drop table", 30251, "Blank SQL command"},
      {"drop table if T", 30485, "Token 'EXISTS' expected, but 'T' found"},
      {"drop table T x y", 30246, "Unexpected token 'y' found"},
      {"truncate", 30490, "Blank SQL command"},
      {"truncate T x y", 30246, "Unexpected token 'y' found"},
      {"drop table 5", 30230, "Table name expected"},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(ErrorOf(c.Sql, &message), c.Code) << c.Sql << ": " << message;
    EXPECT_THAT(message, StartsWith(c.Text)) << c.Sql;
  }
  // Several refused texts name T, such as "drop table T x y"; both rows still being there shows
  // that none of them acted before its error was raised.
  EXPECT_EQ(Rows("T").size(), 2u);
}

TEST_F(DropTruncateTest, AnotherFileWithItsPassword) {
  const std::string file = OtherFile("pw");
  Run("truncate " + file + ".X password 'pw'");
  EXPECT_THAT(Rows("X", "OTHER"), IsEmpty());
  // Rows went through OTHER, so the component is closed again before the next statement opens the
  // file by path.
  other_->Close();
  Run("drop table " + file + ".X password 'pw'");
  EXPECT_FALSE(other_->TableExists("X"));
}

TEST_F(DropTruncateTest, AWrongPasswordIsAnErrorAndDropsNothing) {
  const std::string file = OtherFile("pw");
  // IF EXISTS must not turn a file that cannot be opened into a table that does not exist, so both
  // forms have to fail alike.
  for (const char* sql : {"drop table ", "drop table if exists "}) {
    std::string message;
    EXPECT_EQ(ErrorOf(sql + file + ".X password 'guess'", &message), 30250) << sql;
    EXPECT_THAT(message, StartsWith("Error dropping table: '"));
    // The statement's own code is 30250; the cause, 30445, appears only in the message text.
    EXPECT_THAT(message, HasSubstr("30445"));
  }
  EXPECT_EQ(ErrorOf("truncate " + file + ".X password 'guess'"), 30491);
  EXPECT_THAT(Rows("X", "OTHER"), ElementsAre(ElementsAre("7")));
}

TEST_F(DropTruncateTest, AFileHeldByAnotherProcessIsAnErrorAndDropsNothing) {
  const std::string file = OtherFile("");
  const std::string path = PathOf("other.db");
  test::HoldingChild child([&](const test::HoldingChild::Held& held) {
    TABSDatabase holder;
    holder.SetDatabaseName("HOLDER");
    holder.SetDatabaseFileName(path);
    holder.SetExclusive(true);
    holder.Open();
    // Reached only once Open has succeeded, so a parent that reads 'h' from Status() knows the
    // file is held before it tries the drop.
    held('h');
    holder.Close();
  });
  // Without a child holding the file the drop would succeed, so the test stops here.
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.Status(), 'h');
  std::string message;
  EXPECT_EQ(ErrorOf("drop table " + file + ".X", &message), 30250) << message;
  // The child has to let go and close the file before Rows can read X below.
  child.Release();
  EXPECT_EQ(child.ExitCode(), 0) << child.Describe();
  EXPECT_THAT(Rows("X", "OTHER"), ElementsAre(ElementsAre("7")));
}

TEST_F(DropTruncateTest, MemoryTables) {
  Run("create table memory M (A integer)");
  Insert("M", {{"A", "1"}}, "MEMORY");
  Run("truncate memory M");
  EXPECT_THAT(Rows("M", "MEMORY"), IsEmpty());
  Run("drop table memory M");
  // The second drop meets a missing table and passes, while the truncate after it fails with
  // 30491, as both do for tables on disk.
  Run("drop table memory M");
  EXPECT_EQ(ErrorOf("truncate memory M"), 30491);
}

}  // namespace drop_truncate_test
}  // namespace roz::testing
