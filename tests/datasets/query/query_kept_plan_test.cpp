// A prepared query read from one table in place keeps its plan between
// runs, as do a row window over one table and an aggregate over the whole
// of a join of two: a rerun with new values plans nothing, and still
// answers as a fresh query would. Anything that changes a table in between
// (rows of this or another session, structure, a transaction) drops the
// kept plan first, so the table is free for a DROP or an exclusive open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/datasets/database/database.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/statements/select/cursor_command.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "tests/support/engine_error_checks.h"
#include "tests/support/multi_user_sessions.h"
#include "tests/support/query_component_test.h"

namespace roz::testing {
namespace query_kept_plan_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class QueryKeptPlanTest : public QueryComponentTest {
 protected:
  // Opens the query with :P = value, reads its rows and closes it; `plans`
  // gets the plans built meanwhile.
  static std::vector<std::string> Run(TABSQuery& query, int32_t value, int64_t* plans = nullptr) {
    query.ParamByName("P").SetAsInteger(value);
    const int64_t before = TABSSQLCursorCommand::PlanBuildCount();
    query.Open();
    if (plans != nullptr) *plans = TABSSQLCursorCommand::PlanBuildCount() - before;
    std::vector<std::string> rows = Rows(query);
    query.Close();
    return rows;
  }
  static std::vector<std::string> Fresh(const std::string& text, int32_t value) {
    auto query = Query(text);
    return Run(*query, value);
  }
  static void Exec(const std::string& text) { Query(text)->ExecSQL(); }
  // A component on ITEMS of the test's database, handed to `use`.
  static void WithItems(const std::function<void(TABSTable&)>& use) {
    TABSTable table;
    table.SetDatabaseName("DB");
    table.SetTableName("ITEMS");
    use(table);
  }

  // Runs each text on the values: every run answers as a fresh query
  // would; where the plan is kept the runs after the first plan nothing
  // (a subquery's plan counts too), elsewhere each run plans.
  struct KeptCase {
    const char* text;
    bool plan_kept;
  };
  static void ExpectPlansAsStated(std::span<const KeptCase> cases, std::initializer_list<int32_t> values) {
    for (const KeptCase& c : cases) {
      SCOPED_TRACE(c.text);
      auto query = Query(c.text);
      bool first = true;
      for (const int32_t value : values) {
        const std::vector<std::string> expected = Fresh(c.text, value);
        int64_t plans = -1;
        EXPECT_EQ(Run(*query, value, &plans), expected) << "value " << value;
        if (c.plan_kept && !first) {
          EXPECT_EQ(plans, 0) << "value " << value;
        } else {
          EXPECT_GE(plans, 1) << "value " << value;
        }
        first = false;
      }
      query.reset();
      EXPECT_THAT(TempTables(), IsEmpty());
    }
  }

  // Runs the query twice on `value` after `change`: the first run answers
  // as a fresh query and plans again, the second plans nothing.
  void ExpectReplannedAfter(TABSQuery& query, const std::string& text, int32_t value,
                            const std::function<void()>& change) {
    change();
    int64_t plans = -1;
    EXPECT_EQ(Run(query, value, &plans), Fresh(text, value));
    EXPECT_EQ(plans, 1);
    EXPECT_EQ(Run(query, value, &plans), Fresh(text, value));
    EXPECT_EQ(plans, 0);
  }
};

TEST_F(QueryKeptPlanTest, ATableReadInPlacePlansOnceAndOthersPlanEachRun) {
  const KeptCase cases[] = {
      {"SELECT * FROM ITEMS WHERE ID = :P", true},
      {"SELECT ID, NAME AS N FROM ITEMS WHERE ORDERID = :P OR ID > :P + 1", true},
      {"SELECT * FROM ITEMS WHERE ID >= :P AND NAME <> 'nut'", true},
      // A term decided from the value alone is folded away when planning.
      {"SELECT ID FROM ITEMS WHERE ID = :P OR :P = 0", false},
      {"SELECT ID FROM ITEMS WHERE :P > 1 AND ID < 3", false},
      // Copies: sorted, computed, grouped, or a subquery in the condition.
      {"SELECT ID FROM ITEMS WHERE ORDERID = :P ORDER BY ID DESC", false},
      {"SELECT ID, ID + :P AS N FROM ITEMS", false},
      {"SELECT ORDERID, COUNT(*) AS N FROM ITEMS WHERE ID >= :P GROUP BY ORDERID", false},
      {"SELECT ID FROM ITEMS WHERE ID IN (SELECT ID FROM ITEMS WHERE ORDERID = :P)", false},
  };
  ExpectPlansAsStated(cases, {1, 0, 3, 2, 9, 1});
}

TEST_F(QueryKeptPlanTest, AStructureChangeBetweenRunsFindsTheTableFree) {
  const std::string text = "SELECT * FROM ITEMS WHERE ORDERID = :P";
  auto query = Query(text);
  EXPECT_THAT(Run(*query, 1), ElementsAre("1|1|bolt", "2|1|螺丝"));
  int64_t plans = -1;
  EXPECT_THAT(Run(*query, 2, &plans), ElementsAre("3|2|nut"));
  EXPECT_EQ(plans, 0);
  for (const char* change : {"CREATE INDEX BYORDER ON ITEMS (ORDERID)", "ALTER TABLE ITEMS ADD (QTY INTEGER)",
                             "DROP INDEX ITEMS.BYORDER", "ALTER TABLE ITEMS DROP COLUMN QTY"}) {
    SCOPED_TRACE(change);
    ExpectReplannedAfter(*query, text, 1, [&] { Exec(change); });
  }
  ExpectReplannedAfter(*query, text, 2, [] {
    Exec("RENAME TABLE ITEMS TO GOODS");
    Exec("RENAME TABLE GOODS TO ITEMS");
  });
  // The component's own structure changes open the table exclusively.
  ExpectReplannedAfter(*query, text, 1, [] {
    WithItems([](TABSTable& table) {
      table.AddIndex("BYNAME", "NAME");
    });
  });
  // Dropped while its plan is kept, and made again with other columns.
  Exec("DROP TABLE ITEMS");
  Exec("CREATE TABLE ITEMS (ID INTEGER, ORDERID INTEGER)");
  Exec("INSERT INTO ITEMS (ID, ORDERID) VALUES (7, 1)");
  EXPECT_THAT(Run(*query, 1, &plans), ElementsAre("7|1"));
  EXPECT_EQ(plans, 1);
  EXPECT_THAT(Run(*query, 1, &plans), ElementsAre("7|1"));
  EXPECT_EQ(plans, 0);
  Exec("DELETE FROM ITEMS");
  EXPECT_THAT(Run(*query, 1), IsEmpty());
  Exec("DROP TABLE ITEMS");
  EXPECT_NE(test::NativeErrorOf([&] { Run(*query, 1); }), 0);
}

TEST_F(QueryKeptPlanTest, RowsChangedBetweenRunsAreReadAgain) {
  const std::string text = "SELECT ID, NAME FROM ITEMS WHERE ORDERID = :P";
  auto query = Query(text);
  EXPECT_THAT(Run(*query, 1), ElementsAre("1|bolt", "2|螺丝"));
  ExpectReplannedAfter(*query, text, 1, [] { Exec("UPDATE ITEMS SET ORDERID = 1 WHERE ID = 3"); });
  ExpectReplannedAfter(*query, text, 1, [] { Exec("DELETE FROM ITEMS WHERE ID = 1"); });
  ExpectReplannedAfter(*query, text, 1, [] { Exec("INSERT INTO ITEMS (ID, ORDERID, NAME) VALUES (4, 1, 'pin')"); });
  ExpectReplannedAfter(*query, text, 2, [] {
    WithItems([](TABSTable& table) {
      table.EmptyTable();
    });
  });
  // A component edits the table between runs.
  ExpectReplannedAfter(*query, text, 1, [] {
    WithItems([](TABSTable& table) {
      table.Open();
      table.Append();
      table.Fields(0).SetAsInteger(5);
      table.Fields(1).SetAsInteger(1);
      table.Fields(2).SetAsString("cap");
      table.Post();
    });
  });
}

TEST_F(QueryKeptPlanTest, AnExclusiveOpenBetweenRunsFindsTheTableFree) {
  const std::string text = "SELECT ID FROM ITEMS WHERE ID = :P";
  auto query = Query(text);
  EXPECT_THAT(Run(*query, 1), ElementsAre("1"));
  EXPECT_THAT(Run(*query, 2), ElementsAre("2"));
  ExpectReplannedAfter(*query, text, 3, [] {
    WithItems([](TABSTable& table) {
      table.SetExclusive(true);
      table.Open();
      table.Close();
    });
  });
}

TEST_F(QueryKeptPlanTest, ATransactionBetweenRunsKeepsTheAnswersRight) {
  const std::string text = "SELECT ID, NAME FROM ITEMS WHERE ID = :P";
  auto query = Query(text);
  EXPECT_THAT(Run(*query, 1), ElementsAre("1|bolt"));
  EXPECT_THAT(Run(*query, 2), ElementsAre("2|螺丝"));
  database_->StartTransaction();
  Exec("UPDATE ITEMS SET NAME = 'nail' WHERE ID = 3");
  EXPECT_THAT(Run(*query, 3), ElementsAre("3|nail"));
  EXPECT_THAT(Run(*query, 1), ElementsAre("1|bolt"));
  database_->Rollback();
  int64_t plans = -1;
  EXPECT_THAT(Run(*query, 3, &plans), ElementsAre("3|nut"));
  EXPECT_EQ(plans, 1);
  EXPECT_THAT(Run(*query, 3, &plans), ElementsAre("3|nut"));
  EXPECT_EQ(plans, 0);
}

TEST_F(QueryKeptPlanTest, AnotherSessionsChangesAreSeenAndAnotherSessionPlansAgain) {
  database_.reset();
  test::MultiUserSessions users((dir_ / "q.db").string());
  users.Open("MINE", "MINE_DB");
  users.Open("THEIRS", "THEIR_DB");
  const std::string text = "SELECT ID, NAME FROM ITEMS WHERE ORDERID = :P";
  auto query = Query(text, "MINE_DB");
  query->SetSessionName("MINE");
  EXPECT_THAT(Run(*query, 2), ElementsAre("3|nut"));
  int64_t plans = -1;
  EXPECT_THAT(Run(*query, 2, &plans), ElementsAre("3|nut"));

  TABSTable theirs;
  theirs.SetSessionName("THEIRS");
  theirs.SetDatabaseName("THEIR_DB");
  theirs.SetTableName("ITEMS");
  theirs.Open();
  theirs.Append();
  theirs.Fields(0).SetAsInteger(4);
  theirs.Fields(1).SetAsInteger(2);
  theirs.Fields(2).SetAsString("washer");
  theirs.Post();
  EXPECT_THAT(Run(*query, 2), ElementsAre("3|nut", "4|washer"));
  EXPECT_THAT(Run(*query, 2), ElementsAre("3|nut", "4|washer"));
  theirs.MoveFirst();
  theirs.Delete();
  EXPECT_THAT(Run(*query, 1), ElementsAre("2|螺丝"));
  theirs.Close();

  query->SetSessionName("THEIRS");
  query->SetDatabaseName("THEIR_DB");
  EXPECT_THAT(Run(*query, 2, &plans), ElementsAre("3|nut", "4|washer"));
  EXPECT_EQ(plans, 1);
}

TEST_F(QueryKeptPlanTest, ScalarAndInSubqueriesReadTheirTableWithOnePlanPerRun) {
  for (int32_t id = 4; id <= 30; ++id) {
    Insert("ITEMS", {std::to_string(id), std::to_string(id % 4), id % 3 == 0 ? "three" : "other"});
  }
  struct Case {
    const char* text;
    bool plan_kept;
    // Plans of a run where each query keeps its plan across the rows.
    int64_t kept_plans = 2;
  };
  const Case cases[] = {
      // Columns asked in another order than the table's.
      {"SELECT a.ID, (SELECT b.NAME FROM ITEMS b WHERE b.ID = a.ID + :P) AS N FROM ITEMS a", true},
      {"SELECT ID FROM ITEMS a WHERE a.ORDERID IN (SELECT b.ORDERID FROM ITEMS b WHERE b.ID = a.ID + :P)", true},
      {"SELECT ID FROM ITEMS a WHERE a.ID > ALL (SELECT b.ID - :P FROM ITEMS b WHERE b.ORDERID = a.ORDERID)", false},
      // A group over one table, also with an existence test in its
      // condition that reads the rows of both enclosing queries.
      {"SELECT a.ID, (SELECT COUNT(*) FROM ITEMS b WHERE b.ORDERID = a.ORDERID AND b.ID < :P) AS N FROM ITEMS a",
       true},
      {"SELECT a.ID, (SELECT COUNT(*) FROM ITEMS b WHERE b.ID > a.ID AND EXISTS (SELECT * FROM ITEMS c WHERE "
       "c.ORDERID = b.ORDERID AND c.ID < a.ID + :P)) AS N FROM ITEMS a",
       true, 3},
      {"SELECT a.ID, (SELECT MAX(b.ID) FROM ITEMS b WHERE b.ORDERID = a.ORDERID AND NOT EXISTS (SELECT * FROM "
       "ITEMS c WHERE c.NAME = b.NAME AND c.ID > b.ID + a.ORDERID + :P)) AS N FROM ITEMS a",
       true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto query = Query(c.text);
    for (const int32_t value : {1, 3, 0, 40}) {
      int64_t plans = -1;
      EXPECT_EQ(Run(*query, value, &plans), Fresh(c.text, value)) << value;
      if (c.plan_kept) {
        EXPECT_LE(plans, c.kept_plans) << value;
      } else {
        EXPECT_GT(plans, 2) << value;
      }
    }
  }
  // More than one row where one is wanted: as a fresh query answers, and
  // a WHERE test's subquery of more or fewer rows than one fails as there.
  const std::string text = "SELECT a.ID, (SELECT b.ID FROM ITEMS b WHERE b.ORDERID = a.ORDERID + :P) AS N FROM ITEMS a";
  auto query = Query(text);
  EXPECT_EQ(Run(*query, 0), Fresh(text, 0));
  EXPECT_EQ(Run(*query, 10), Fresh(text, 10));
  const std::string where = "SELECT ID FROM ITEMS a WHERE a.ID = (SELECT b.ID FROM ITEMS b WHERE b.ORDERID = :P)";
  auto filter = Query(where);
  for (const int32_t value : {1, 99}) {
    const int32_t fresh_error = test::NativeErrorOf([&] { Fresh(where, value); });
    EXPECT_NE(fresh_error, 0);
    EXPECT_EQ(test::NativeErrorOf([&] { Run(*filter, value); }), fresh_error) << value;
  }
}

TEST_F(QueryKeptPlanTest, ALiveRunBetweenReadOnlyRunsPlansForItselfAndItsEditsAreSeen) {
  const std::string text = "SELECT * FROM ITEMS WHERE ORDERID = :P";
  auto query = Query(text);
  EXPECT_THAT(Run(*query, 1), ElementsAre("1|1|bolt", "2|1|螺丝"));
  EXPECT_THAT(Run(*query, 1), ElementsAre("1|1|bolt", "2|1|螺丝"));
  query->SetRequestLive(true);
  query->ParamByName("P").SetAsInteger(1);
  int64_t plans = TABSSQLCursorCommand::PlanBuildCount();
  query->Open();
  EXPECT_EQ(TABSSQLCursorCommand::PlanBuildCount() - plans, 1);
  EXPECT_FALSE(query->ReadOnly());
  query->MoveFirst();
  query->Edit();
  query->FieldByNameOrFail("NAME").SetAsString("pin");
  query->Post();
  query->Close();
  query->SetRequestLive(false);
  EXPECT_THAT(Run(*query, 1, &plans), ElementsAre("1|1|pin", "2|1|螺丝"));
  EXPECT_EQ(plans, 1);
  EXPECT_TRUE(query->ReadOnly());
  EXPECT_THAT(Run(*query, 2, &plans), ElementsAre("3|2|nut"));
  EXPECT_EQ(plans, 0);
}

TEST_F(QueryKeptPlanTest, ADatabaseClosedOrGoneBeforeTheQueryLeavesNothingBehind) {
  const std::string text = "SELECT ID FROM ITEMS a WHERE ID = :P AND NOT EXISTS "
                           "(SELECT * FROM ITEMS b WHERE b.ORDERID > a.ORDERID + 5)";
  auto query = Query(text);
  auto plain = Query("SELECT ID FROM ITEMS WHERE ID = :P");
  EXPECT_THAT(Run(*query, 1), ElementsAre("1"));
  EXPECT_THAT(Run(*plain, 2), ElementsAre("2"));
  database_->Close();
  database_->Open();
  EXPECT_THAT(Run(*query, 3), ElementsAre("3"));
  EXPECT_THAT(Run(*plain, 3), ElementsAre("3"));
  // The database component goes first, the queries with their kept plans
  // after it.
  database_.reset();
  query.reset();
  plain.reset();
}

TEST_F(QueryKeptPlanTest, AnExistenceTestReadsItsTableWithOnePlanPerRun) {
  for (int32_t id = 4; id <= 40; ++id) {
    Insert("ITEMS", {std::to_string(id), std::to_string(id % 5), id % 2 == 0 ? "even" : "odd"});
  }
  const char* const texts[] = {
      "SELECT COUNT(*) AS N FROM ITEMS a WHERE EXISTS (SELECT * FROM ITEMS b WHERE b.ID > a.ID + :P)",
      "SELECT COUNT(*) AS N FROM ITEMS a WHERE NOT EXISTS (SELECT * FROM ITEMS b WHERE b.ORDERID = a.ORDERID + :P)",
      // Nested: the inner test reads the rows of both enclosing queries.
      "SELECT COUNT(*) AS N FROM ITEMS a WHERE EXISTS (SELECT * FROM ITEMS b WHERE b.ORDERID = a.ORDERID AND "
      "EXISTS (SELECT * FROM ITEMS c WHERE c.NAME = b.NAME AND c.ID > a.ID + :P))",
      // A window of its own: copied, and planned per row as before.
      "SELECT COUNT(*) AS N FROM ITEMS a WHERE EXISTS (SELECT TOP 1, 2 * FROM ITEMS b WHERE b.ID > a.ID + :P)",
  };
  const std::vector<std::string> expected[] = {{"29"}, {"40"}, {"29"}, {"28"}};
  for (size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(texts[i]);
    auto query = Query(texts[i]);
    int64_t plans = -1;
    EXPECT_EQ(Run(*query, 10, &plans), expected[i]);
    // One plan for the statement and one per subquery, not one per row.
    if (i < 3) {
      EXPECT_LE(plans, 3);
    }
    EXPECT_EQ(Run(*query, 10, &plans), expected[i]);
    if (i < 3) {
      EXPECT_LE(plans, 3);
    }
    for (const int32_t value : {0, -1, 35}) EXPECT_EQ(Run(*query, value), Fresh(texts[i], value)) << value;
  }
}

// Two tables for joins: ITEMS of twelve rows and PRICES by order.
class QueryKeptJoinPlanTest : public QueryKeptPlanTest {
 protected:
  void SetUp() override {
    QueryKeptPlanTest::SetUp();
    for (int32_t id = 4; id <= 12; ++id) Insert("ITEMS", {std::to_string(id), std::to_string(id % 4), "part"});
    CreateTable("PRICES", {{"ORDERID", "INTEGER"}, {"PRICE", "FLOAT"}});
    Insert("PRICES", {"0", "0.5"});
    Insert("PRICES", {"1", "2"});
    Insert("PRICES", {"2", "3.25"});
    Insert("PRICES", {"2", "10"});
    Insert("PRICES", {"5", "7"});
    // The join reads both tables in place, along these.
    Exec("CREATE INDEX ITEMS_ORDER ON ITEMS (ORDERID)");
    Exec("CREATE INDEX PRICES_ORDER ON PRICES (ORDERID)");
  }

  static constexpr const char* kCost =
      "SELECT SUM(p.PRICE) AS S, COUNT(*) AS N FROM ITEMS i JOIN PRICES p ON i.ORDERID = p.ORDERID "
      "WHERE i.ID >= :P";
};

TEST_F(QueryKeptJoinPlanTest, KeptRunsAnswerAsFreshOnes) {
  const KeptCase cases[] = {
      {kCost, true},
      {"SELECT COUNT(*) AS N, MAX(p.PRICE) AS M FROM PRICES p JOIN ITEMS i ON i.ORDERID = p.ORDERID "
       "WHERE i.ORDERID = :P",
       true},
      {"SELECT COUNT(*) AS N, COUNT(p.PRICE) AS C, MIN(i.NAME) AS M FROM ITEMS i LEFT JOIN PRICES p "
       "ON i.ORDERID = p.ORDERID AND p.PRICE > :P",
       true},
      {"SELECT COUNT(*) AS N, SUM(i.ID) AS S FROM ITEMS i, PRICES p WHERE p.PRICE < :P", true},
      // A row window over one table, along an index or ranked.
      {"SELECT TOP 4 ID, NAME FROM ITEMS WHERE ID > :P ORDER BY ORDERID", true},
      {"SELECT TOP 3, 2 ID FROM ITEMS WHERE ID <> :P ORDER BY ID DESC", true},
      {"SELECT TOP 2 ORDERID, PRICE FROM PRICES WHERE PRICE > :P ORDER BY PRICE DESC, ORDERID", true},
      // A group over one table.
      {"SELECT COUNT(*) AS N, SUM(PRICE) AS S, MIN(ORDERID) AS M FROM PRICES WHERE ORDERID >= :P", true},
      {"SELECT COUNT(NAME) AS N, MAX(NAME) AS M FROM ITEMS WHERE ID > :P OR ORDERID = :P", true},
      // Grouped by a column, sorted, or with a subquery: planned each run.
      {"SELECT i.ORDERID, SUM(p.PRICE) AS S FROM ITEMS i JOIN PRICES p ON i.ORDERID = p.ORDERID "
       "WHERE i.ID >= :P GROUP BY i.ORDERID",
       false},
      {"SELECT COUNT(*) AS N FROM ITEMS i JOIN PRICES p ON i.ORDERID = p.ORDERID "
       "WHERE i.ID IN (SELECT ID FROM ITEMS WHERE ORDERID = :P)",
       false},
      {"SELECT COUNT(*) AS N FROM ITEMS i WHERE i.ID > :P AND EXISTS (SELECT * FROM PRICES p WHERE "
       "p.ORDERID = i.ORDERID)",
       false},
  };
  ExpectPlansAsStated(cases, {1, 0, 3, 2, 99, 1});
}

TEST_F(QueryKeptJoinPlanTest, ChangesOfEitherTableDropTheKeptPlan) {
  auto query = Query(kCost);
  EXPECT_THAT(Run(*query, 1), ElementsAre("49.25|13"));
  int64_t plans = -1;
  EXPECT_THAT(Run(*query, 9, &plans), ElementsAre("15.75|4"));
  EXPECT_EQ(plans, 0);
  for (const char* change :
       {"CREATE INDEX BYPRICE ON PRICES (PRICE)", "ALTER TABLE ITEMS ADD (QTY INTEGER)", "DROP INDEX PRICES.BYPRICE",
        "ALTER TABLE ITEMS DROP COLUMN QTY", "UPDATE PRICES SET PRICE = 4 WHERE ORDERID = 1",
        "DELETE FROM ITEMS WHERE ID = 12", "INSERT INTO PRICES (ORDERID, PRICE) VALUES (3, 100)"}) {
    SCOPED_TRACE(change);
    ExpectReplannedAfter(*query, kCost, 1, [&] { Exec(change); });
  }
  // Dropped while its plan is kept, and made again.
  Exec("DROP TABLE PRICES");
  EXPECT_NE(test::NativeErrorOf([&] { Run(*query, 1); }), 0);
  Exec("CREATE TABLE PRICES (ORDERID INTEGER, PRICE FLOAT)");
  Exec("CREATE INDEX PRICES_ORDER ON PRICES (ORDERID)");
  Exec("INSERT INTO PRICES (ORDERID, PRICE) VALUES (2, 1.5)");
  EXPECT_THAT(Run(*query, 1, &plans), ElementsAre("4.5|3"));
  EXPECT_EQ(plans, 1);
  EXPECT_THAT(Run(*query, 1, &plans), ElementsAre("4.5|3"));
  EXPECT_EQ(plans, 0);
}

TEST_F(QueryKeptJoinPlanTest, AKeptRowWindowSeesItsTableChange) {
  const std::string text = "SELECT TOP 2 ID, NAME FROM ITEMS WHERE ID >= :P ORDER BY ORDERID DESC, ID";
  auto query = Query(text);
  EXPECT_THAT(Run(*query, 1), ElementsAre("7|part", "11|part"));
  int64_t plans = -1;
  EXPECT_THAT(Run(*query, 8, &plans), ElementsAre("11|part", "10|part"));
  EXPECT_EQ(plans, 0);
  for (const char* change : {"UPDATE ITEMS SET ORDERID = 9 WHERE ID = 12", "CREATE INDEX BYNAME ON ITEMS (NAME)",
                             "DELETE FROM ITEMS WHERE ID = 11"}) {
    SCOPED_TRACE(change);
    ExpectReplannedAfter(*query, text, 8, [&] { Exec(change); });
  }
}

TEST_F(QueryKeptJoinPlanTest, AKeptGroupOverOneTableSeesItsTableChange) {
  const std::string text = "SELECT COUNT(*) AS N, MIN(NAME) AS M, SUM(ID) AS S FROM ITEMS WHERE ORDERID >= :P";
  auto query = Query(text);
  EXPECT_THAT(Run(*query, 1), ElementsAre("9|螺丝|54"));
  int64_t plans = -1;
  EXPECT_EQ(Run(*query, 3, &plans), Fresh(text, 3));
  EXPECT_EQ(plans, 0);
  // The index the search walks goes and comes back between runs.
  for (const char* change : {"DROP INDEX ITEMS.ITEMS_ORDER", "CREATE INDEX ITEMS_ORDER ON ITEMS (ORDERID)",
                             "UPDATE ITEMS SET ORDERID = 9 WHERE ID = 12", "DELETE FROM ITEMS WHERE ID = 11",
                             "INSERT INTO ITEMS (ID, ORDERID, NAME) VALUES (13, 5, 'axle')"}) {
    SCOPED_TRACE(change);
    ExpectReplannedAfter(*query, text, 2, [&] { Exec(change); });
  }
}

// A kept plan that reads no value changing between runs keeps its
// conditions bound to its tables' cursors from one run to the next; every
// run still answers as a fresh query does, also after the rows or the
// indexes of a table changed, and reads the clock anew.
TEST_F(QueryKeptJoinPlanTest, KeptRunsWithoutValuesAnswerAsFreshOnesAcrossChanges) {
  const char* const texts[] = {
      "SELECT ID, NAME FROM ITEMS WHERE ORDERID BETWEEN 1 AND 2",
      "SELECT COUNT(*) AS N, SUM(ID) AS S FROM ITEMS WHERE ORDERID >= 2 AND NAME <> 'nut'",
      "SELECT TOP 3 ID FROM ITEMS WHERE ORDERID = 1",
      "SELECT SUM(p.PRICE) AS S, COUNT(*) AS N FROM ITEMS i JOIN PRICES p ON i.ORDERID = p.ORDERID WHERE i.ID >= 5",
      "SELECT COUNT(*) AS N FROM ITEMS WHERE ID > 2 AND CURRENT_DATE IS NOT NULL",
  };
  const auto read = [](TABSQuery& query) {
    query.Open();
    std::vector<std::string> rows = Rows(query);
    query.Close();
    return rows;
  };
  const auto fresh = [&read](const char* text) {
    auto query = Query(text);
    return read(*query);
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto query = Query(text);
    EXPECT_EQ(read(*query), fresh(text));
    for (const char* change :
         {"", "UPDATE ITEMS SET ORDERID = 2 WHERE ID = 4", "DELETE FROM ITEMS WHERE ID = 6",
          "INSERT INTO ITEMS (ID, ORDERID, NAME) VALUES (13, 1, 'pin')", "DROP INDEX ITEMS.ITEMS_ORDER",
          "CREATE INDEX ITEMS_ORDER ON ITEMS (ORDERID)", "UPDATE PRICES SET ORDERID = 1 WHERE PRICE = 7"}) {
      SCOPED_TRACE(change);
      if (*change != '\0') Exec(change);
      EXPECT_EQ(read(*query), fresh(text));
      EXPECT_EQ(read(*query), fresh(text));
    }
  }
}

// A plan taken up for a run stays on the watch of its tables while the
// query is open: a change heard then, before the close keeps the plan,
// still leaves it watched, and a change after the close drops it.
TEST_F(QueryKeptJoinPlanTest, AChangeWhileTheQueryIsOpenLeavesTheKeptPlanWatched) {
  const char* const texts[] = {"SELECT COUNT(*) AS N, MIN(NAME) AS M, SUM(ID) AS S FROM ITEMS WHERE ORDERID >= :P",
                               "SELECT TOP 2 ID, NAME FROM ITEMS WHERE ID >= :P ORDER BY ORDERID DESC, ID",
                               "SELECT ID, NAME FROM ITEMS WHERE ORDERID = :P"};
  int32_t order = 0;
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto query = Query(text);
    Run(*query, 1);
    int64_t plans = -1;
    Run(*query, 2, &plans);
    EXPECT_EQ(plans, 0);
    query->ParamByName("P").SetAsInteger(2);
    query->Open();
    Exec("UPDATE ITEMS SET ORDERID = " + std::to_string(++order) + " WHERE ID = 12");
    query->Close();
    ExpectReplannedAfter(*query, text, 2, [&order] {
      Exec("UPDATE ITEMS SET ORDERID = " + std::to_string(++order) + " WHERE ID = 11");
    });
  }
}

TEST_F(QueryKeptJoinPlanTest, ATransactionAndAnotherSessionAreSeen) {
  auto query = Query(kCost);
  EXPECT_THAT(Run(*query, 9), ElementsAre("15.75|4"));
  database_->StartTransaction();
  Exec("UPDATE PRICES SET PRICE = 1 WHERE ORDERID = 0");
  EXPECT_THAT(Run(*query, 9), ElementsAre("16.25|4"));
  EXPECT_THAT(Run(*query, 9), ElementsAre("16.25|4"));
  database_->Rollback();
  int64_t plans = -1;
  EXPECT_THAT(Run(*query, 9, &plans), ElementsAre("15.75|4"));
  EXPECT_EQ(plans, 1);
  EXPECT_THAT(Run(*query, 9, &plans), ElementsAre("15.75|4"));
  EXPECT_EQ(plans, 0);
  query.reset();

  database_.reset();
  test::MultiUserSessions users((dir_ / "q.db").string());
  users.Open("MINE", "MINE_DB");
  users.Open("THEIRS", "THEIR_DB");
  auto mine = Query(kCost, "MINE_DB");
  mine->SetSessionName("MINE");
  EXPECT_THAT(Run(*mine, 9), ElementsAre("15.75|4"));
  EXPECT_THAT(Run(*mine, 9), ElementsAre("15.75|4"));
  TABSTable theirs;
  theirs.SetSessionName("THEIRS");
  theirs.SetDatabaseName("THEIR_DB");
  theirs.SetTableName("PRICES");
  theirs.Open();
  theirs.Append();
  theirs.Fields(0).SetAsInteger(0);
  theirs.Fields(1).SetAsFloat(0.25);
  theirs.Post();
  EXPECT_THAT(Run(*mine, 9), ElementsAre("16|5"));
  EXPECT_THAT(Run(*mine, 9), ElementsAre("16|5"));
  theirs.Close();
}

// Norms of specifications over materials by a unique key, large enough
// for the join to search the materials per norm of one specification
// (its key found once, no second row looked for, and kept for the key met
// again in this run or the next), and, over all norms,
// to read the materials once and go to each norm's material by key (from
// copies of their records). Some norms name no material or a missing one.
class QueryKeptCostPlanTest : public QueryKeptPlanTest {
 protected:
  void SetUp() override {
    QueryKeptPlanTest::SetUp();
    CreateTable("MATERIAL", {{"ID", "INTEGER"}, {"PRICE", "FLOAT"}});
    CreateTable("NORM", {{"ID", "INTEGER"}, {"SPECID", "INTEGER"}, {"MATERIALID", "INTEGER"}, {"AMOUNT", "FLOAT"}});
    CreateTable("SEQ", {{"N", "INTEGER"}});
    database_->StartTransaction();  // one wait for the disk, not one per row
    for (int32_t id = 1; id <= 50; ++id) Insert("MATERIAL", {std::to_string(id), std::to_string(id) + ".5"});
    for (int32_t n = 1; n <= 70; ++n) Insert("SEQ", {std::to_string(n)});
    database_->Commit();
    Exec("CREATE UNIQUE INDEX MATERIAL_ID ON MATERIAL (ID)");
    Exec("INSERT INTO NORM (ID, SPECID, MATERIALID, AMOUNT) SELECT s.N * 100 + m.ID, s.N, m.ID, s.N "
         "FROM SEQ s, MATERIAL m WHERE m.ID <= 48");
    Insert("NORM", {"9001", "3", "", "1"});
    Insert("NORM", {"9002", "3", "999", "2"});
    // Few enough norms to search the materials by key, one of them twice.
    Insert("NORM", {"9101", "80", "49", "2"});
    Insert("NORM", {"9102", "80", "50", "1"});
    Insert("NORM", {"9103", "80", "49", "3"});
    Exec("CREATE INDEX NORM_SPEC ON NORM (SPECID)");
    Exec("CREATE INDEX NORM_MATERIAL ON NORM (MATERIALID)");
  }

  static constexpr const char* kSpecCost =
      "SELECT SUM(n.AMOUNT * m.PRICE) AS COST, COUNT(*) AS N FROM NORM n JOIN MATERIAL m ON n.MATERIALID = m.ID "
      "WHERE n.SPECID = :P";
  // The same by a range of the key (its one value) that the join walks
  // the materials' index over.
  static constexpr const char* kSpecCostByRange =
      "SELECT SUM(n.AMOUNT * m.PRICE) AS COST, COUNT(*) AS N FROM NORM n JOIN MATERIAL m ON m.ID = n.MATERIALID + 0 "
      "WHERE n.SPECID = :P";
  static constexpr const char* kAllCosts =
      "SELECT COUNT(*) AS N, SUM(n.AMOUNT * m.PRICE) AS COST, MIN(m.PRICE) AS LOW FROM NORM n "
      "JOIN MATERIAL m ON n.MATERIALID = m.ID WHERE n.AMOUNT >= :P";
};

TEST_F(QueryKeptCostPlanTest, KeptRunsOverAUniqueKeySeeEveryChange) {
  const KeptCase cases[] = {
      {kSpecCost, true},
      {kSpecCostByRange, true},
      {kAllCosts, true},
      {"SELECT n.SPECID, SUM(n.AMOUNT * m.PRICE) AS COST FROM NORM n JOIN MATERIAL m ON n.MATERIALID = m.ID "
       "WHERE n.AMOUNT < :P GROUP BY n.SPECID",
       false},
      // The materials' own condition takes each run's value: a match kept
      // from a run before may not pass it.
      {"SELECT SUM(n.AMOUNT * m.PRICE) AS COST, COUNT(*) AS N FROM NORM n JOIN MATERIAL m "
       "ON n.MATERIALID = m.ID AND m.PRICE < :P WHERE n.SPECID = 80",
       true},
  };
  ExpectPlansAsStated(cases, {3, 80, 1, 80, 70, 8, 0, 3});
  const std::string left =
      "SELECT COUNT(*) AS N, COUNT(m.ID) AS M, SUM(m.PRICE) AS S FROM NORM n LEFT JOIN MATERIAL m "
      "ON n.MATERIALID = m.ID AND m.PRICE > 10 WHERE n.SPECID = :P";
  auto padded = Query(left);
  for (const int32_t value : {3, 1, 70, 0, 3}) EXPECT_EQ(Run(*padded, value), Fresh(left, value)) << value;
  EXPECT_THAT(Run(*padded, 3), ElementsAre("50|39|1150.5"));
  padded.reset();
  // 48 norms of 1 to 48.5 each, amount 3; the two others match nothing.
  auto spec = Query(kSpecCost);
  EXPECT_THAT(Run(*spec, 3), ElementsAre("3600|48"));
  auto by_range = Query(kSpecCostByRange);
  EXPECT_THAT(Run(*by_range, 3), ElementsAre("3600|48"));
  auto all = Query(kAllCosts);
  EXPECT_THAT(Run(*all, 69), ElementsAre("96|166800|1.5"));
  for (const char* change :
       {"UPDATE MATERIAL SET PRICE = 101.5 WHERE ID = 1", "DELETE FROM MATERIAL WHERE ID = 2",
        "INSERT INTO MATERIAL (ID, PRICE) VALUES (999, 1000)", "DROP INDEX MATERIAL.MATERIAL_ID",
        "CREATE UNIQUE INDEX MATERIAL_ID ON MATERIAL (ID)", "ALTER TABLE MATERIAL ADD (UNIT INTEGER)",
        "UPDATE NORM SET MATERIALID = 5 WHERE ID = 9001", "UPDATE MATERIAL SET PRICE = 7.25 WHERE ID = 49",
        "UPDATE NORM SET MATERIALID = 50 WHERE ID = 9103"}) {
    SCOPED_TRACE(change);
    Exec(change);
    for (int32_t run = 0; run < 2; ++run) {
      EXPECT_EQ(Run(*spec, 3), Fresh(kSpecCost, 3));
      EXPECT_EQ(Run(*spec, 80), Fresh(kSpecCost, 80));
      EXPECT_EQ(Run(*by_range, 3), Fresh(kSpecCostByRange, 3));
      EXPECT_EQ(Run(*by_range, 80), Fresh(kSpecCostByRange, 80));
      EXPECT_EQ(Run(*all, 69), Fresh(kAllCosts, 69));
    }
  }
  // Inside a transaction, and after its rollback, each run reads the
  // materials as they are then.
  EXPECT_THAT(Run(*spec, 80), ElementsAre("216.5|3"));
  database_->StartTransaction();
  Exec("UPDATE MATERIAL SET PRICE = 0.5 WHERE ID = 50");
  for (int32_t run = 0; run < 2; ++run) {
    EXPECT_THAT(Run(*spec, 80), ElementsAre("16.5|3"));
    EXPECT_THAT(Run(*by_range, 80), ElementsAre("16.5|3"));
  }
  database_->Rollback();
  for (int32_t run = 0; run < 2; ++run) {
    EXPECT_THAT(Run(*spec, 80), ElementsAre("216.5|3"));
    EXPECT_THAT(Run(*by_range, 80), ElementsAre("216.5|3"));
  }
  int64_t plans = -1;
  Run(*spec, 3);
  Run(*spec, 3, &plans);
  EXPECT_EQ(plans, 0);
  // Material 1 dearer by 100, 2 gone, 999 added for norm 9002 (amount 2),
  // norm 9001 (amount 1) on material 5.
  EXPECT_THAT(Run(*spec, 3), ElementsAre("5898|49"));
  EXPECT_THAT(Run(*by_range, 3), ElementsAre("5898|49"));
  spec.reset();
  by_range.reset();
  all.reset();

  // Another session's change of a material is seen by the next run.
  database_.reset();
  test::MultiUserSessions users((dir_ / "q.db").string());
  users.Open("MINE", "MINE_DB");
  users.Open("THEIRS", "THEIR_DB");
  auto mine = Query(kAllCosts, "MINE_DB");
  mine->SetSessionName("MINE");
  const std::vector<std::string> before = Run(*mine, 1);
  EXPECT_EQ(Run(*mine, 1), before);
  TABSQuery theirs;
  theirs.SetSessionName("THEIRS");
  theirs.SetDatabaseName("THEIR_DB");
  theirs.SQL().SetText("UPDATE MATERIAL SET PRICE = 0.25 WHERE ID = 7");
  theirs.ExecSQL();
  const std::vector<std::string> after = Run(*mine, 1);
  EXPECT_NE(after, before);
  EXPECT_THAT(after, ElementsAre(::testing::EndsWith("|0.25")));
}

}  // namespace query_kept_plan_test
}  // namespace roz::testing
