// A prepared aggregate over the whole of a join of two tables, or a row
// window over one table, keeps its plan between runs: the operators run
// again with the new values, and answer as a fresh query would. A change of either table in between
// (rows of this or another session, structure, a transaction) drops the
// kept plan first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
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
namespace query_kept_join_plan_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs one prepared query repeatedly and compares its rows with literal rows or with those of a
// query made just for that run, while a global count of plan builds shows whether the kept plan
// was used. Run sets the value, opens, counts, reads and closes; Fresh does the same on a
// throwaway query, and ExpectReplannedAfter combines the two around a change. The tests go from
// plain reruns to changes of rows and structure, then to a transaction and a second session.
// Expected sums depend on the rows SetUp inserts and on the order of the changes within a test.
class QueryKeptJoinPlanTest : public QueryComponentTest {
 protected:
  void SetUp() override {
    QueryComponentTest::SetUp();
    // ORDERID cycles through 0 to 3, so order 3 gets items 7 and 11 but no price below, while the
    // price for order 5 has no item. Order 2 has two prices, so each of its items joins twice.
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

  // Opens the query with :P = value, reads its rows and closes it; `plans`
  // gets the plans built meanwhile.
  static std::vector<std::string> Run(TABSQuery& query, int32_t value, int64_t* plans = nullptr) {
    query.ParamByName("P").SetAsInteger(value);
    // The count is global, so it is taken as a difference around this Open alone. Plans built by
    // other queries, before or after, do not enter it.
    const int64_t before = TABSSQLCursorCommand::PlanBuildCount();
    query.Open();
    if (plans != nullptr) *plans = TABSSQLCursorCommand::PlanBuildCount() - before;
    std::vector<std::string> rows = Rows(query);
    // Closing ends the run but leaves the query object alive, which is what lets the next call
    // find a kept plan.
    query.Close();
    return rows;
  }
  static std::vector<std::string> Fresh(const std::string& text, int32_t value) {
    // A new query has no earlier run to keep a plan from, so its rows serve as the reference.
    auto query = Query(text);
    return Run(*query, value);
  }
  static void Exec(const std::string& text) { Query(text)->ExecSQL(); }

  // After `change` the first run answers as a fresh query and plans again,
  // the second plans nothing.
  static void ExpectReplannedAfter(TABSQuery& query, const std::string& text, int32_t value,
                                   const std::function<void()>& change) {
    change();
    // Starts at a value no check expects, so a count that was never written cannot pass.
    int64_t plans = -1;
    // The two calls may be evaluated in either order. That does not matter to the count, since
    // only the kept query's Run is given `plans`.
    EXPECT_EQ(Run(query, value, &plans), Fresh(text, value));
    EXPECT_EQ(plans, 1);
    EXPECT_EQ(Run(query, value, &plans), Fresh(text, value));
    EXPECT_EQ(plans, 0);
  }

  // An item counts once per matching price and not at all without one, so N is the number of
  // joined pairs, not of items.
  static constexpr const char* kCost =
      "SELECT SUM(p.PRICE) AS S, COUNT(*) AS N FROM ITEMS i JOIN PRICES p ON i.ORDERID = p.ORDERID "
      "WHERE i.ID >= :P";
};

TEST_F(QueryKeptJoinPlanTest, KeptRunsAnswerAsFreshOnes) {
  struct Case {
    const char* text;
    bool plan_kept;
  };
  const Case cases[] = {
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
      // Grouped by a column, sorted, or with a subquery: planned each run.
      {"SELECT i.ORDERID, SUM(p.PRICE) AS S FROM ITEMS i JOIN PRICES p ON i.ORDERID = p.ORDERID "
       "WHERE i.ID >= :P GROUP BY i.ORDERID",
       false},
      {"SELECT COUNT(*) AS N FROM ITEMS i JOIN PRICES p ON i.ORDERID = p.ORDERID "
       "WHERE i.ID IN (SELECT ID FROM ITEMS WHERE ORDERID = :P)",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto query = Query(c.text);
    bool first = true;
    // 99 lies past all IDs, orders and prices: the joins filtered by it find nothing, while the
    // left join still yields each of the 12 items once, with C = 0. Going back to 1 afterwards
    // shows that nothing of the empty run is left in the kept operators.
    for (const int32_t value : {1, 0, 3, 2, 99, 1}) {
      const std::vector<std::string> expected = Fresh(c.text, value);
      int64_t plans = -1;
      EXPECT_EQ(Run(*query, value, &plans), expected) << "value " << value;
      if (c.plan_kept && !first) {
        EXPECT_EQ(plans, 0) << "value " << value;
      } else {
        // Only a lower bound: a first run or a statement planned each time may build more than one
        // plan.
        EXPECT_GE(plans, 1) << "value " << value;
      }
      first = false;
    }
    // The query must go first, since what it keeps between runs would otherwise still be there
    // when temporary tables are looked for.
    query.reset();
    EXPECT_THAT(TempTables(), IsEmpty());
  }
}

TEST_F(QueryKeptJoinPlanTest, ChangesOfEitherTableDropTheKeptPlan) {
  auto query = Query(kCost);
  // Order 0 gives 3 * 0.5, order 1 gives 4 * 2 and order 2 gives 3 * (3.25 + 10): 49.25 over 3 + 4
  // + 6 = 13 pairs.
  EXPECT_THAT(Run(*query, 1), ElementsAre("49.25|13"));
  int64_t plans = -1;
  // Items 9 to 12 remain: 2 + 13.25 + 0.5 = 15.75 over 4 pairs, as item 11 has no price.
  EXPECT_THAT(Run(*query, 9, &plans), ElementsAre("15.75|4"));
  EXPECT_EQ(plans, 0);
  // The changes add up, so their order matters: BYPRICE and QTY must exist before they are
  // dropped. The structure changes leave 49.25 over 13 pairs; the row changes then give 57.25 over
  // 13, 56.75 over 12 and 256.75 over 14.
  for (const char* change :
       {"CREATE INDEX BYPRICE ON PRICES (PRICE)", "ALTER TABLE ITEMS ADD (QTY INTEGER)", "DROP INDEX PRICES.BYPRICE",
        "ALTER TABLE ITEMS DROP COLUMN QTY", "UPDATE PRICES SET PRICE = 4 WHERE ORDERID = 1",
        "DELETE FROM ITEMS WHERE ID = 12", "INSERT INTO PRICES (ORDERID, PRICE) VALUES (3, 100)"}) {
    SCOPED_TRACE(change);
    ExpectReplannedAfter(*query, kCost, 1, [&] { Exec(change); });
  }
  // Dropped while its plan is kept, and made again.
  Exec("DROP TABLE PRICES");
  // The rerun must fail rather than answer from the plan kept for the dropped table.
  EXPECT_NE(test::NativeErrorOf([&] { Run(*query, 1); }), 0);
  Exec("CREATE TABLE PRICES (ORDERID INTEGER, PRICE FLOAT)");
  Exec("CREATE INDEX PRICES_ORDER ON PRICES (ORDERID)");
  Exec("INSERT INTO PRICES (ORDERID, PRICE) VALUES (2, 1.5)");
  // Only order 2 has a price now, and items 3, 6 and 10 belong to it: 3 * 1.5 = 4.5. The same
  // query object recovers from the failed run with one new plan.
  EXPECT_THAT(Run(*query, 1, &plans), ElementsAre("4.5|3"));
  EXPECT_EQ(plans, 1);
  EXPECT_THAT(Run(*query, 1, &plans), ElementsAre("4.5|3"));
  EXPECT_EQ(plans, 0);
}

TEST_F(QueryKeptJoinPlanTest, AKeptRowWindowSeesItsTableChange) {
  const std::string text = "SELECT TOP 2 ID, NAME FROM ITEMS WHERE ID >= :P ORDER BY ORDERID DESC, ID";
  auto query = Query(text);
  // Order 3 comes first, and ID decides between its items 7 and 11. From 8 on, only 11 is left of
  // it, so item 10 of order 2 fills the second place.
  EXPECT_THAT(Run(*query, 1), ElementsAre("7|part", "11|part"));
  int64_t plans = -1;
  EXPECT_THAT(Run(*query, 8, &plans), ElementsAre("11|part", "10|part"));
  EXPECT_EQ(plans, 0);
  // The update puts item 12 in front, giving 12 and 11; the new index changes no row, yet must
  // still cause a new plan; the delete then leaves 12 and 10.
  for (const char* change : {"UPDATE ITEMS SET ORDERID = 9 WHERE ID = 12", "CREATE INDEX BYNAME ON ITEMS (NAME)",
                             "DELETE FROM ITEMS WHERE ID = 11"}) {
    SCOPED_TRACE(change);
    ExpectReplannedAfter(*query, text, 8, [&] { Exec(change); });
  }
}

TEST_F(QueryKeptJoinPlanTest, ATransactionAndAnotherSessionAreSeen) {
  auto query = Query(kCost);
  EXPECT_THAT(Run(*query, 9), ElementsAre("15.75|4"));
  database_->StartTransaction();
  Exec("UPDATE PRICES SET PRICE = 1 WHERE ORDERID = 0");
  // Item 12 now costs 1 instead of 0.5, so the uncommitted change is seen by its own session. Plan
  // counts are left unchecked inside the transaction.
  EXPECT_THAT(Run(*query, 9), ElementsAre("16.25|4"));
  EXPECT_THAT(Run(*query, 9), ElementsAre("16.25|4"));
  database_->Rollback();
  int64_t plans = -1;
  // The rollback counts as a change too: the rows are back to the earlier ones, but the plan is
  // built once more.
  EXPECT_THAT(Run(*query, 9, &plans), ElementsAre("15.75|4"));
  EXPECT_EQ(plans, 1);
  EXPECT_THAT(Run(*query, 9, &plans), ElementsAre("15.75|4"));
  EXPECT_EQ(plans, 0);
  query.reset();

  // The fixture's own database lets go of the file before two sessions open it, and the query
  // using it was released before that.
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
  // The other session's row adds a second price for order 0, which item 12 matches: 15.75 + 0.25 =
  // 16 over 5 pairs. Its table is still open here, so the change is seen without waiting for a
  // close.
  EXPECT_THAT(Run(*mine, 9), ElementsAre("16|5"));
  EXPECT_THAT(Run(*mine, 9), ElementsAre("16|5"));
  theirs.Close();
}

}  // namespace query_kept_join_plan_test
}  // namespace roz::testing
