// A read-only result of one table read through the table's own cursor
// shows the rows as they were when it ran, as a copy of them would: which
// results are read so, and what a change of the table by the query's own
// session, by another session and by another user of the file leaves of
// them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/datasets/database/database.h"
#include "engine/datasets/local/table_change_watch.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/session/session.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/statements/select/in_place_result.h"
#include "platform/db/field.h"
#include "tests/support/multi_user_sessions.h"
#include "tests/support/query_component_test.h"

namespace roz::testing {
namespace query_snapshot_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Both ways of serving a result, every test once each: in place, and as
// the copy it must equal.
class QuerySnapshotTest : public InPlaceOrCopyQueryTest {
 protected:

  // Reads the first row, lets `change` run, and reads on: every row must be
  // the ones of the run, also after going back to the first.
  static void ExpectSnapshot(TABSQuery& query, const std::function<void()>& change,
                             const std::vector<std::string>& rows) {
    query.Open();
    query.MoveFirst();
    ASSERT_FALSE(query.Eof());
    change();
    std::vector<std::string> read;
    for (; !query.Eof(); query.MoveNext()) {
      read.push_back(query.Fields(0).AsString() + "|" + query.Fields(1).AsString());
    }
    EXPECT_EQ(read, rows);
    EXPECT_THAT(Rows(query), SizeIs(rows.size()));
    EXPECT_EQ(query.RecordCount(), static_cast<int64_t>(rows.size()));
    query.Close();
    EXPECT_THAT(TempTables(), IsEmpty());
    EXPECT_EQ(WatchedTableCount(), 0);
    EXPECT_TRUE(WatchSlotsAgree());
  }
};

TEST_P(QuerySnapshotTest, OnlyPlainOneTableResultsAreReadInPlace) {
  struct Case {
    const char* sql;
    bool in_place;
    // A copy whose plan runs again for the next run (a row window over
    // the table) watches the table after the close as well.
    bool kept_copy = false;
  };
  const Case cases[] = {
      {"SELECT * FROM ITEMS", true},
      {"SELECT ID, NAME FROM ITEMS WHERE ORDERID = 1", true},
      {"SELECT NAME AS N, ID FROM ITEMS", true},
      // Conditions that read more than the row are tested when the
      // statement runs.
      {"SELECT ID FROM ITEMS WHERE NAME IN (SELECT NAME FROM ITEMS WHERE ID > 1)", false},
      {"SELECT ID FROM ITEMS WHERE CURRENT_DATE IS NOT NULL AND ID > 1", false},
      {"SELECT ID, NAME FROM ITEMS ORDER BY NAME", false},
      {"SELECT DISTINCT ORDERID FROM ITEMS", false},
      // TOP over the table's own order: query_top_in_place_test.cpp.
      {"SELECT TOP 2 ID, NAME FROM ITEMS ORDER BY NAME", false, true},
      {"SELECT ID + 1 AS X FROM ITEMS", false},
      {"SELECT ID, ID FROM ITEMS", false},
      {"SELECT I.ID FROM ITEMS I JOIN ITEMS J ON I.ID = J.ID", false},
      {"SELECT ORDERID, COUNT(*) AS N FROM ITEMS GROUP BY ORDERID", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto query = Query(c.sql);
    query->Open();
    EXPECT_TRUE(query->ReadOnly());
    EXPECT_EQ(TempTables().empty(), c.in_place && GetParam());
    EXPECT_EQ(WatchedTableCount(), c.in_place && GetParam() ? 1 : 0);
    // Counted as a copy counts its rows, under the condition.
    EXPECT_EQ(query->RecordCount(), static_cast<int64_t>(Rows(*query).size()));
    query->Close();
    EXPECT_THAT(TempTables(), IsEmpty());
    // The plan kept for the next run watches the table until the query goes.
    EXPECT_EQ(WatchedTableCount(), (c.in_place && GetParam()) || c.kept_copy ? 1 : 0);
    query.reset();
    EXPECT_EQ(WatchedTableCount(), 0);
  }
}

TEST_P(QuerySnapshotTest, AResultReadInPlaceShowsTheColumnsACopyShows) {
  CreateTable("NOTES", {{"ID", "AUTOINC"}, {"CODE", "STRING", 8}, {"TXT", "MEMO"}});
  Insert("NOTES", {"", "a", "first"});
  Insert("NOTES", {"", "b", "second"});
  auto query = Query("SELECT CODE AS C, TXT, ID FROM NOTES");
  // Name, type, size and whether required, per field of the open query.
  const auto forms = [&query] {
    std::vector<std::string> list;
    for (int32_t i = 0; i < query->FieldCount(); ++i) {
      const platform::Field& field = query->Fields(i);
      list.push_back(field.FieldName() + ":" + std::to_string(static_cast<int>(field.DataType())) + ":" +
                     std::to_string(field.Size()) + ":" + (field.Required() ? "r" : "-"));
    }
    return list;
  };
  query->Open();
  const std::vector<std::string> one_way = forms();
  query->Close();
  AllowInPlaceResults(!GetParam());
  query->Open();
  EXPECT_EQ(forms(), one_way);
  EXPECT_THAT(Rows(*query), ElementsAre("a|first|1", "b|second|2"));
}

TEST_P(QuerySnapshotTest, ChangesByTheQuerysOwnSessionLeaveTheRowsOfTheRun) {
  const std::vector<std::string> rows{"1|bolt", "2|螺丝"};
  const char* changes[] = {
      "UPDATE ITEMS SET NAME = 'x' WHERE ID = 2",
      "UPDATE ITEMS SET ORDERID = 2 WHERE ID = 1",
      "INSERT INTO ITEMS VALUES (4, 1, 'washer')",
      "DELETE FROM ITEMS WHERE ID = 2",
      "DELETE FROM ITEMS",
      "ALTER TABLE ITEMS ADD (PRICE INTEGER)",
      "CREATE INDEX ITEMS_NAME ON ITEMS (NAME)",
      "DROP TABLE ITEMS",
  };
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    auto query = Query("SELECT ID, NAME FROM ITEMS WHERE ORDERID = 1");
    ExpectSnapshot(*query, [&] { Exec(change); }, rows);
    // Fresh rows for the next case.
    Exec("DROP TABLE ITEMS");
    CreateTable("ITEMS", {{"ID", "INTEGER"}, {"ORDERID", "INTEGER"}, {"NAME", "STRING", 20}});
    Insert("ITEMS", {"1", "1", "bolt"});
    Insert("ITEMS", {"2", "1", "螺丝"});
    Insert("ITEMS", {"3", "2", "nut"});
  }
}

// A write heard by one table's result leaves another table's watch as it
// was: that table's own write is still heard, and its result keeps the run.
TEST_P(QuerySnapshotTest, AWriteToOneWatchedTableLeavesAnotherTablesWatchStanding) {
  CreateTable("ORDERS", {{"ID", "INTEGER"}, {"NAME", "STRING", 20}});
  Insert("ORDERS", {"1", "north"});
  Insert("ORDERS", {"2", "south"});
  auto items = Query("SELECT ID, NAME FROM ITEMS WHERE ORDERID = 1");
  auto orders = Query("SELECT ID, NAME FROM ORDERS");
  items->Open();
  orders->Open();
  EXPECT_EQ(WatchedTableCount(), GetParam() ? 2 : 0);
  EXPECT_TRUE(WatchSlotsAgree());
  // In a transaction no commit tells the watch: each record write must.
  database_->StartTransaction();
  Exec("UPDATE ITEMS SET NAME = 'x' WHERE ID = 2");
  EXPECT_EQ(WatchedTableCount(), GetParam() ? 1 : 0);
  EXPECT_TRUE(WatchSlotsAgree());
  // A write to a table no result reads passes the watch by.
  Exec("INSERT INTO ITEMS VALUES (5, 3, 'pin')");
  EXPECT_EQ(WatchedTableCount(), GetParam() ? 1 : 0);
  Exec("UPDATE ORDERS SET NAME = 'y'");
  EXPECT_EQ(WatchedTableCount(), 0);
  EXPECT_TRUE(WatchSlotsAgree());
  EXPECT_THAT(Rows(*items), ElementsAre("1|bolt", "2|螺丝"));
  EXPECT_THAT(Rows(*orders), ElementsAre("1|north", "2|south"));
  database_->Rollback();
  orders->Close();
  items->Close();
}

TEST_P(QuerySnapshotTest, ATableComponentsEditAndAMemoShowTheRun) {
  CreateTable("NOTES", {{"ID", "INTEGER"}, {"TXT", "MEMO"}});
  Insert("NOTES", {"1", "first"});
  Insert("NOTES", {"2", "second"});
  auto query = Query("SELECT ID, TXT FROM NOTES");
  ExpectSnapshot(
      *query,
      [] {
        TABSTable notes;
        notes.SetDatabaseName("DB");
        notes.SetTableName("NOTES");
        notes.Open();
        notes.MoveFirst();
        notes.Edit();
        notes.FieldByNameOrFail("TXT").SetAsString("changed");
        notes.Post();
        notes.Delete();
      },
      {"1|first", "2|second"});
}

TEST_P(QuerySnapshotTest, AFilterOnTheQueryStillAppliesAfterTheCopy) {
  auto query = Query("SELECT ID, NAME FROM ITEMS");
  query->SetFilter("ID > 1");
  query->SetFiltered(true);
  ExpectSnapshot(*query, [&] { Exec("DELETE FROM ITEMS WHERE ID = 3"); }, {"2|螺丝", "3|nut"});
}

TEST_P(QuerySnapshotTest, ChangesByAnotherSessionLeaveTheRowsOfTheRun) {
  TABSDatabase& other = OpenOther();
  const std::vector<std::string> rows{"1|bolt", "2|螺丝"};
  const std::vector<std::function<void()>> changes{
      [] { ExecOther("UPDATE ITEMS SET NAME = 'x' WHERE ORDERID = 1"); },
      [] { ExecOther("INSERT INTO ITEMS VALUES (5, 1, 'pin')"); },
      [&other] {
        // Inside a transaction, and the transaction committed.
        other.StartTransaction();
        ExecOther("DELETE FROM ITEMS WHERE ID = 1");
        other.Commit();
      },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    auto query = Query("SELECT ID, NAME FROM ITEMS WHERE ORDERID = 1");
    ExpectSnapshot(*query, changes[i], rows);
    Exec("DELETE FROM ITEMS");
    Insert("ITEMS", {"1", "1", "bolt"});
    Insert("ITEMS", {"2", "1", "螺丝"});
    Insert("ITEMS", {"3", "2", "nut"});
  }
}

TEST_P(QuerySnapshotTest, ARunInsideATransactionAndAFileOfSeveralUsersKeepTheCopy) {
  database_->StartTransaction();
  auto query = Query("SELECT ID, NAME FROM ITEMS WHERE ORDERID = 1");
  query->Open();
  EXPECT_THAT(TempTables(), SizeIs(1));
  EXPECT_EQ(WatchedTableCount(), 0);
  query->Close();
  database_->Rollback();

  database_.reset();
  test::MultiUserSessions users((dir_ / "q.db").string());
  users.Open("MINE", "MINE_DB");
  users.Open("THEIRS", "THEIR_DB");
  auto mine = Query("SELECT ID, NAME FROM ITEMS WHERE ORDERID = 1", "MINE_DB");
  mine->SetSessionName("MINE");
  mine->Open();
  // Another user of the file changes it unseen: the result is a copy.
  EXPECT_THAT(TempTables(), SizeIs(1));
  EXPECT_EQ(WatchedTableCount(), 0);
  auto theirs = Query("UPDATE ITEMS SET NAME = 'x'", "THEIR_DB");
  theirs->SetSessionName("THEIRS");
  theirs->ExecSQL();
  EXPECT_THAT(Rows(*mine), ElementsAre("1|bolt", "2|螺丝"));
  mine->Close();
}

INSTANTIATE_TEST_SUITE_P(InPlaceAndCopy, QuerySnapshotTest, ::testing::Bool(), InPlaceOrCopyQueryTest::WayName);

}  // namespace query_snapshot_test
}  // namespace roz::testing
