// A table the last cursor closed is kept for the next statement while
// nothing changes it; every statement still sees the table as it is now:
// after ALTER TABLE, DROP INDEX, another session's change and a rollback.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/datasets/database/database.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/session/session.h"
#include "tests/support/sql_database_test.h"

namespace roz::testing {
namespace kept_tables_test {

class KeptTablesTest : public SqlDatabaseTest {
 protected:
  void SetUp() override {
    SqlDatabaseTest::SetUp();
    CreateTable("T", {{"ID", "INTEGER"}, {"NAME", "STRING", 10}}, {{"T_ID", {"ID"}}});
    Fill("T", {{"1", "a"}, {"2", "b"}});
  }

  // A database component on the same file in a session of its own.
  std::unique_ptr<TABSDatabase> Other(TABSSession& session) {
    session.SetSessionName("OTHER");
    auto database = std::make_unique<TABSDatabase>();
    database->SetDatabaseName("other");
    database->SetSessionName("OTHER");
    database->SetDatabaseFileName(PathOf("t.db"));
    database->Open();
    return database;
  }

  // Appends a row, or deletes the one with the id, through a table
  // component on that database.
  static void Change(TABSDatabase& database, int32_t id, const std::string& name) {
    TABSTable table;
    table.SetSessionName(database.SessionName());
    table.SetDatabaseName(database.DatabaseName());
    table.SetTableName("T");
    table.Open();
    if (name.empty()) {
      for (table.MoveFirst(); !table.Eof(); table.MoveNext()) {
        if (table.FieldByNameOrFail("ID").AsInteger() != id) continue;
        table.Delete();
        return;
      }
      return;
    }
    table.Append();
    table.FieldByNameOrFail("ID").SetAsInteger(id);
    table.FieldByNameOrFail("NAME").SetAsString(name);
    table.Post();
  }
};

TEST_F(KeptTablesTest, StatementsSeeTheStructureAfterAlterTable) {
  EXPECT_EQ(RunNames("select * from T"), (std::vector<std::string>{"ID", "NAME"}));
  EXPECT_EQ(Exec("alter table T add (PRICE integer)"), "ok 0");
  EXPECT_EQ(RunNames("select * from T"), (std::vector<std::string>{"ID", "NAME", "PRICE"}));
  EXPECT_EQ(Exec("update T set PRICE = ID * 10"), "ok 2");
  EXPECT_EQ(Run("select ID, PRICE from T where ID = 2"), (Rows{{"2", "20"}}));
  EXPECT_EQ(Exec("alter table T drop column NAME"), "ok 0");
  EXPECT_EQ(RunNames("select * from T"), (std::vector<std::string>{"ID", "PRICE"}));
  EXPECT_EQ(RunError("select NAME from T"), "10305");
}

TEST_F(KeptTablesTest, StatementsSeeTheIndexesAfterCreateAndDropIndex) {
  EXPECT_EQ(Run("select ID from T where ID = 1"), (Rows{{"1"}}));
  EXPECT_EQ(Exec("create index T_NAME on T (NAME)"), "ok 0");
  EXPECT_EQ(Run("select NAME from T order by NAME desc"), (Rows{{"b"}, {"a"}}));
  EXPECT_EQ(Exec("drop index T.T_NAME"), "ok 0");
  // A kept list of indexes would still hold the dropped one.
  EXPECT_NE(Exec("drop index T.T_NAME"), "ok 0");
  EXPECT_EQ(Exec("create index T_NAME on T (NAME)"), "ok 0");
  EXPECT_EQ(Run("select ID from T where NAME = 'b'"), (Rows{{"2"}}));
}

TEST_F(KeptTablesTest, StatementsSeeAnotherSessionsChanges) {
  EXPECT_EQ(Run("select count(*) from T"), (Rows{{"2"}}));
  TABSSession session;
  auto other = Other(session);
  Change(*other, 3, "c");
  EXPECT_EQ(Run("select count(*) from T"), (Rows{{"3"}}));
  EXPECT_EQ(Run("select NAME from T where ID = 3"), (Rows{{"c"}}));
  Change(*other, 1, "");
  EXPECT_EQ(Run("select ID from T order by ID"), (Rows{{"2"}, {"3"}}));
}

TEST_F(KeptTablesTest, StatementsSeeTheTableAsARollbackLeftIt) {
  database_->StartTransaction();
  EXPECT_EQ(Exec("insert into T values (3, 'c')"), "ok 1");
  EXPECT_EQ(Run("select count(*) from T"), (Rows{{"3"}}));
  EXPECT_EQ(Exec("update T set NAME = 'z' where ID = 1"), "ok 1");
  EXPECT_EQ(Run("select NAME from T where ID = 1"), (Rows{{"z"}}));
  // Enough rows to give the table more pages and its index more levels.
  for (int32_t id = 10; id < 1500; ++id) Exec("insert into T values (" + std::to_string(id) + ", 'n')");
  EXPECT_EQ(Run("select count(*) from T where ID >= 10"), (Rows{{"1490"}}));
  database_->Rollback();
  EXPECT_EQ(Run("select ID, NAME from T order by ID"), (Rows{{"1", "a"}, {"2", "b"}}));
  EXPECT_EQ(Run("select NAME from T where ID = 2"), (Rows{{"b"}}));
  EXPECT_EQ(Run("select count(*) from T where ID >= 10"), (Rows{{"0"}}));
  EXPECT_EQ(Exec("insert into T values (3, 'c')"), "ok 1");
  EXPECT_EQ(Run("select count(*) from T"), (Rows{{"3"}}));
}

}  // namespace kept_tables_test
}  // namespace roz::testing
