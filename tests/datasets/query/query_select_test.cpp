// The query component running the engine's own SELECT over real database
// files: live and read-only results, "TEMP" after every kind of run, table
// locks held by another process, SELECT INTO another file and a failed
// copy, and parameters (by name, by position, from a master) reaching the
// statement.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/local/local_session.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/session/session.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/sql_expression_services.h"
#include "engine/sql/sql_startup.h"
#include "engine/storage/table/database_data.h"
#include "platform/db/data_source.h"
#include "platform/db/database_error.h"
#include "platform/db/field.h"
#include "platform/text/code_page.h"
#include "tests/support/engine_error_checks.h"
#include "tests/support/multi_user_sessions.h"
#include "tests/support/query_component_test.h"

namespace roz::testing {
namespace query_select_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class QuerySelectTest : public QueryComponentTest {};

TEST_F(QuerySelectTest, ALiveResultEditsTheBaseTable) {
  auto query = Query("SELECT * FROM ITEMS WHERE ORDERID = 1");
  query->SetRequestLive(true);
  query->Open();
  EXPECT_FALSE(query->ReadOnly());
  EXPECT_THAT(Rows(*query), ElementsAre("1|1|bolt", "2|1|螺丝"));
  query->MoveFirst();
  query->Edit();
  query->FieldByNameOrFail("NAME").SetAsString("螺栓");
  query->Post();
  // The result is the table under its condition: a row appended through it
  // lands in the table.
  query->Append();
  query->Fields(0).SetAsInteger(4);
  query->Fields(1).SetAsInteger(1);
  query->Fields(2).SetAsString("washer");
  query->Post();
  EXPECT_THAT(TempTables(), IsEmpty());
  query->Close();
  EXPECT_THAT(TableRows("ITEMS"), ElementsAre("1|1|螺栓", "2|1|螺丝", "3|2|nut", "4|1|washer"));
}

TEST_F(QuerySelectTest, EveryOtherResultIsReadOnlyAndRefusesEdits) {
  struct Case {
    const char* sql;
    bool live;
  };
  const Case cases[] = {
      {"SELECT * FROM ITEMS", false},
      {"SELECT ID, NAME || '!' AS N FROM ITEMS", true},
      {"SELECT ID, ID FROM ITEMS", true},
      {"SELECT TOP 2 * FROM ITEMS", true},
      {"SELECT DISTINCT ORDERID FROM ITEMS", true},
      {"SELECT * FROM (SELECT * FROM ITEMS) d", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto query = Query(c.sql);
    query->SetRequestLive(c.live);
    query->Open();
    EXPECT_TRUE(query->ReadOnly());
    query->MoveFirst();
    EXPECT_THROW(query->Edit(), platform::DatabaseError);
    EXPECT_THROW(query->Append(), platform::DatabaseError);
    EXPECT_THROW(query->Delete(), platform::DatabaseError);
    query->Close();
    EXPECT_THAT(TableRows("ITEMS"), ElementsAre("1|1|bolt", "2|1|螺丝", "3|2|nut"));
  }
}

TEST_F(QuerySelectTest, TempIsEmptyAfterCloseAfterAFailedRunAndAfterSeveralSelects) {
  auto query = Query("SELECT * FROM ITEMS ORDER BY NAME;\nSELECT ID, 'k' AS K FROM ITEMS ORDER BY K");
  query->Open();
  // Only the last statement's result is kept.
  EXPECT_THAT(TempTables(), SizeIs(1));
  EXPECT_THAT(Rows(*query), SizeIs(3));
  query->Close();
  EXPECT_THAT(TempTables(), IsEmpty());

  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 0);
  EXPECT_THAT(TempTables(), IsEmpty());

  const char* failing[] = {
      // Fails at plan building of the second statement.
      "SELECT * FROM ITEMS ORDER BY NAME; SELECT ID FROM ITEMS ORDER BY 2",
      // Fails while the plan fills its result.
      "SELECT ID, CAST(NAME AS INTEGER) AS X FROM ITEMS",
      "SELECT * FROM NOSUCH",
  };
  for (const char* sql : failing) {
    SCOPED_TRACE(sql);
    auto failed = Query(sql);
    EXPECT_NE(test::NativeErrorOf([&] { failed->Open(); }), 0);
    EXPECT_FALSE(failed->Active());
    EXPECT_FALSE(failed->Prepared());
    EXPECT_THAT(TempTables(), IsEmpty());
    EXPECT_NE(test::NativeErrorOf([&] { failed->ExecSQL(); }), 0);
    EXPECT_THAT(TempTables(), IsEmpty());
  }
}

TEST_F(QuerySelectTest, ATableLockedByAnotherProcessFailsTheRunAndAFailedRunLetsGo) {
  database_.reset();
  test::MultiUserSessions users((dir_ / "q.db").string());
  users.Open("MINE", "MINE_DB");
  users.Open("THEIRS", "THEIR_DB");
  const auto their_table = [](const std::string& name) {
    auto table = std::make_unique<TABSTable>();
    table->SetSessionName("THEIRS");
    table->SetDatabaseName("THEIR_DB");
    table->SetTableName(name);
    table->Open();
    return table;
  };
  const auto lock = [](TABSTable& table) {
    return table.Cursor()->LockTable({.LockKind = kWriteLock, .Tries = 1, .DelayMs = 0, .Flag = true});
  };
  const auto unlock = [](TABSTable& table) { table.Cursor()->UnlockTable(kWriteLock, TIgnoreIfNotHeld::No); };
  const auto my_query = [](const std::string& sql) {
    auto query = Query(sql, "MINE_DB");
    query->SetSessionName("MINE");
    return query;
  };

  // A run whose locks are granted at once never sleeps.
  auto query = my_query("SELECT * FROM ITEMS WHERE ID = 1");
  query->Open();
  EXPECT_EQ(waiter_.Sleeps, 0);
  query->Close();

  // Plan building opens the table without reading it, so their write lock
  // meets the run's lock rounds: every round is refused, 100 ms apart, and
  // the run fails leaving nothing behind.
  auto their_items = their_table("ITEMS");
  ASSERT_TRUE(lock(*their_items));
  const uint64_t before = waiter_.NowMs();
  test::ExpectEngineError([&] { query->Open(); }, 20225, HasSubstr("Table is locked"));
  EXPECT_GE(waiter_.NowMs() - before, uint64_t{900} * 100);
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Prepared());
  EXPECT_THAT(TempTables(), IsEmpty());
  unlock(*their_items);

  query->Open();
  EXPECT_THAT(Rows(*query), ElementsAre("1|1|bolt"));
  query->Close();

  // A run that fails with its locks taken gives them back: the other
  // process locks at once.
  auto failing = my_query("SELECT ID, CAST(NAME AS INTEGER) AS X FROM ITEMS");
  EXPECT_NE(test::NativeErrorOf([&] { failing->Open(); }), 0);
  EXPECT_TRUE(lock(*their_items));
  unlock(*their_items);
}

TEST_F(QuerySelectTest, IntoAnotherFileLeavesTheQuerysOwnDatabaseAlone) {
  const std::string other_file = (dir_ / "other.db").string();
  {
    TABSDatabase other;
    other.SetDatabaseName("OTHER");
    other.SetDatabaseFileName(other_file);
    other.CreateDatabase();
  }
  // The own database has a table of the target's name.
  CreateTable("T2", {{"X", "INTEGER"}});
  Insert("T2", {"7"});

  auto query = Query("SELECT ID, NAME INTO \"" + other_file + "\".T2 FROM ITEMS WHERE ORDERID = 1");
  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 0);
  EXPECT_THAT(TableRows("T2"), ElementsAre("7"));

  TABSDatabase other;
  other.SetDatabaseName("OTHER");
  other.SetDatabaseFileName(other_file);
  other.Open();
  EXPECT_THAT(TableRows("T2", "OTHER"), ElementsAre("1|bolt", "2|螺丝"));
  TABSTable copy;
  copy.SetDatabaseName("OTHER");
  copy.SetTableName("T2");
  copy.Open();
  EXPECT_EQ(copy.Cursor()->GetIndexDefs().GetCount(), 0);
  copy.Close();
  other.Close();

  // A target file that cannot be opened raises the database's own error;
  // nothing is made, here or there.
  const std::filesystem::path missing = dir_ / "missing.db";
  auto failing = Query("SELECT ID INTO \"" + missing.string() + "\".T3 FROM ITEMS");
  try {
    failing->ExecSQL();
    ADD_FAILURE() << "no error";
  } catch (const platform::DatabaseError& error) {
    EXPECT_THAT(error.what(), HasSubstr("does not exist"));
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  std::vector<std::string> tables;
  database_->GetTablesList(tables);
  EXPECT_THAT(tables, ::testing::UnorderedElementsAre("ITEMS", "T2"));
  EXPECT_THAT(TempTables(), IsEmpty());
}

TEST_F(QuerySelectTest, AFailedCopyRaises10403WithTheCopysLog) {
  const std::string long_name(300, 'x');
  auto query = Query("SELECT ID INTO " + long_name + " FROM ITEMS");
  test::ExpectEngineError([&] { query->ExecSQL(); }, 10403,
                          ::testing::AllOf(::testing::StartsWith("Error importing table. Cannot copy data due to "
                                                                 "error: Error importing table. Cannot create table "
                                                                 "due to error: "),
                                           HasSubstr(long_name)));
  EXPECT_FALSE(query->Prepared());
  EXPECT_THAT(TempTables(), IsEmpty());
}

TEST_F(QuerySelectTest, ParametersReachTheSelectByNameAndByPosition) {
  auto query = Query("SELECT NAME FROM ITEMS WHERE ID = :Id");
  query->ParamByName("ID").SetAsInteger(2);
  query->Open();
  EXPECT_THAT(Rows(*query), ElementsAre("螺丝"));
  // The value survives a text change that keeps the name, in any case.
  query->SQL().SetText("SELECT ID FROM ITEMS WHERE ID >= :ID ORDER BY ID DESC");
  EXPECT_FALSE(query->Active());
  query->Open();
  EXPECT_THAT(Rows(*query), ElementsAre("3", "2"));
  query->Close();

  // "?" marks take the values in order across the commands of the text.
  query->SetParamCheck(false);
  query->SQL().SetText("SELECT ID FROM ITEMS WHERE ID = ?;\nSELECT NAME FROM ITEMS WHERE ID = ? OR ID = ? ORDER BY NAME");
  query->Params().Clear();
  query->Params().Add("a").SetAsInteger(1);
  query->Params().Add("b").SetAsInteger(3);
  query->Params().Add("c").SetAsInteger(1);
  query->Open();
  EXPECT_THAT(Rows(*query), ElementsAre("bolt", "nut"));
  query->Close();

  // A typed NULL compares as unknown: no row.
  query->SetParamCheck(true);
  query->SQL().SetText("SELECT ID FROM ITEMS WHERE NAME = :N");
  query->ParamByName("N").SetDataType(platform::ftString);
  query->Open();
  EXPECT_THAT(Rows(*query), IsEmpty());
}

TEST_F(QuerySelectTest, ADetailQueryReopensWithTheMastersValues) {
  auto master = MakeOrdersMaster();

  auto items = Query("SELECT ID, NAME FROM ITEMS WHERE ORDERID = :OrderId ORDER BY ID DESC");
  items->SetDataSource(&master->Source);
  master->Orders.Open();
  items->Open();
  EXPECT_THAT(Rows(*items), ElementsAre("2|螺丝", "1|bolt"));
  master->Orders.MoveNext();
  EXPECT_TRUE(items->Active());
  EXPECT_THAT(Rows(*items), ElementsAre("3|nut"));
  master->Orders.MoveFirst();
  EXPECT_THAT(Rows(*items), ElementsAre("2|螺丝", "1|bolt"));
  items->SetDataSource(nullptr);
}

}  // namespace query_select_test
}  // namespace roz::testing
