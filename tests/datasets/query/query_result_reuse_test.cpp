// A query run again keeps its result tables between runs: each run still
// reads its own copy of the rows (later changes of the base table show in
// the next run, never in a finished one), a table of another layout is
// never reused, a closed query lists no result tables in "TEMP", and the
// tables it keeps go when its text changes, its session closes or the
// query is freed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/session/session.h"
#include "engine/sql/statements/select/in_place_result.h"
#include "engine/storage/table/database_data.h"
#include "platform/db/field.h"
#include "tests/support/query_component_test.h"

namespace roz::testing {
namespace query_result_reuse_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Kept result tables belong to results that are copies: a plain one-table
// result here is one too, as it would be where its table cannot be read in
// place.
class QueryResultReuseTest : public QueryComponentTest {
 public:
  static int32_t Parked() { return TABSEngineRuntime::Engine().Registry().TemporaryDatabase()->ParkedTableCount(); }

  // Opens the query with :P = value, reads its rows and closes it.
  static std::vector<std::string> Run(TABSQuery& query, int32_t value) {
    query.ParamByName("P").SetAsInteger(value);
    query.Open();
    std::vector<std::string> rows = Rows(query);
    query.Close();
    return rows;
  }

 protected:
  void SetUp() override {
    QueryComponentTest::SetUp();
    AllowInPlaceResults(false);
  }
  void TearDown() override {
    AllowInPlaceResults(true);
    QueryComponentTest::TearDown();
  }

  static void Exec(const std::string& text) {
    auto query = Query(text);
    query->ExecSQL();
  }
};

TEST_F(QueryResultReuseTest, EachRunReadsItsOwnCopyOfTheRowsAndAClosedQueryListsNoResultTable) {
  auto query = Query("SELECT ID, NAME FROM ITEMS WHERE ORDERID = :P");
  EXPECT_THAT(Run(*query, 1), ElementsAre("1|bolt", "2|螺丝"));
  EXPECT_THAT(TempTables(), IsEmpty());
  EXPECT_EQ(Parked(), 1);
  EXPECT_THAT(Run(*query, 2), ElementsAre("3|nut"));
  EXPECT_THAT(Run(*query, 3), IsEmpty());
  EXPECT_EQ(Parked(), 1);

  // An open result is a snapshot: a change of the base table made while it
  // is open does not reach it; the next run sees it.
  query->ParamByName("P").SetAsInteger(1);
  query->Open();
  Exec("UPDATE ITEMS SET NAME = 'screw' WHERE ID = 2");
  Insert("ITEMS", {"4", "1", "washer"});
  EXPECT_THAT(Rows(*query), ElementsAre("1|bolt", "2|螺丝"));
  query->Close();
  EXPECT_THAT(Run(*query, 1), ElementsAre("1|bolt", "2|screw", "4|washer"));

  query.reset();
  EXPECT_EQ(Parked(), 0);
  EXPECT_THAT(TempTables(), IsEmpty());
}

TEST_F(QueryResultReuseTest, RunsOfEveryShapeGiveTheRowsOfAFreshQueryWhenRepeated) {
  Insert("ITEMS", {"4", "1", "washer"});
  Insert("ITEMS", {"5", "2", "nut"});
  const char* texts[] = {
      "SELECT * FROM ITEMS WHERE ID = :P",
      "SELECT TOP 2 ID, NAME FROM ITEMS WHERE ORDERID = :P ORDER BY NAME",
      "SELECT TOP 1 ID FROM ITEMS WHERE ORDERID = :P",
      "SELECT DISTINCT NAME FROM ITEMS WHERE ORDERID = :P",
      "SELECT ID FROM ITEMS WHERE ORDERID = :P ORDER BY ID DESC",
      "SELECT ID, NAME || '!' AS N FROM ITEMS WHERE ORDERID = :P ORDER BY N",
      "SELECT ORDERID, COUNT(*) AS N FROM ITEMS WHERE ID > :P GROUP BY ORDERID",
      // One row of aggregates; two results of one layout in one plan.
      "SELECT COUNT(*) AS N, SUM(ID) AS S FROM ITEMS WHERE ORDERID = :P",
      "SELECT COUNT(*) AS N FROM ITEMS WHERE ORDERID = :P UNION ALL SELECT COUNT(*) AS N FROM ITEMS WHERE ID > :P",
      "SELECT a.ID, b.ID FROM ITEMS a JOIN ITEMS b ON a.NAME = b.NAME WHERE a.ORDERID = :P AND a.ID < b.ID",
      "SELECT ID FROM ITEMS WHERE ORDERID = :P UNION SELECT ID FROM ITEMS WHERE ID = :P",
      "SELECT ID FROM ITEMS WHERE ID IN (SELECT ID FROM ITEMS WHERE ORDERID = :P)",
      // Subqueries keep what they computed for one run only: an
      // uncorrelated one and correlated ones reading the parameter.
      "SELECT ID, (SELECT MAX(b.ID) FROM ITEMS b WHERE b.ORDERID = :P) AS M FROM ITEMS",
      "SELECT ID FROM ITEMS WHERE EXISTS (SELECT * FROM ITEMS b WHERE b.ORDERID = :P AND b.ID > ITEMS.ID)",
      "SELECT ID FROM ITEMS a WHERE a.ORDERID IN (SELECT b.ORDERID FROM ITEMS b WHERE b.ID >= :P AND "
      "EXISTS (SELECT * FROM ITEMS c WHERE c.NAME = a.NAME AND c.ID <> b.ID))",
      "SELECT d.ID FROM (SELECT ID FROM ITEMS x WHERE EXISTS (SELECT * FROM ITEMS y WHERE y.NAME = x.NAME AND "
      "y.ORDERID = :P)) d",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto query = Query(text);
    for (int32_t round = 0; round < 3; ++round) {
      for (int32_t value = 1; value <= 3; ++value) {
        // A query of its own keeps no table from an earlier run.
        auto fresh = Query(text);
        const std::vector<std::string> expected = Run(*fresh, value);
        fresh.reset();
        EXPECT_EQ(Run(*query, value), expected) << "round " << round << ", :P = " << value;
      }
    }
    EXPECT_THAT(TempTables(), IsEmpty());
    query.reset();
    EXPECT_EQ(Parked(), 0);
  }
}

TEST_F(QueryResultReuseTest, AChangedStructureOrTextOrAFailedRunNeverReusesAWrongTable) {
  auto query = Query("SELECT * FROM ITEMS WHERE ID = :P");
  EXPECT_THAT(Run(*query, 1), ElementsAre("1|1|bolt"));
  // A column added between runs is in the next result.
  Exec("ALTER TABLE ITEMS ADD (QTY INTEGER)");
  Exec("UPDATE ITEMS SET QTY = 7 WHERE ID = 1");
  EXPECT_THAT(Run(*query, 1), ElementsAre("1|1|bolt|7"));
  Exec("ALTER TABLE ITEMS DROP COLUMN QTY");
  EXPECT_THAT(Run(*query, 1), ElementsAre("1|1|bolt"));
  // The table dropped and made again with other columns.
  Exec("DROP TABLE ITEMS");
  Exec("CREATE TABLE ITEMS (ID INTEGER, NAME VARCHAR(10))");
  Exec("INSERT INTO ITEMS (ID, NAME) VALUES (1, 'again')");
  EXPECT_THAT(Run(*query, 1), ElementsAre("1|again"));

  // A run that fails while filling leaves nothing behind for the next one.
  auto casting = Query("SELECT ID, CAST(NAME AS INTEGER) AS X FROM ITEMS WHERE ID = :P");
  casting->ParamByName("P").SetAsInteger(1);
  EXPECT_THROW(casting->Open(), EABSException);
  Exec("UPDATE ITEMS SET NAME = '12' WHERE ID = 1");
  EXPECT_THAT(Run(*casting, 1), ElementsAre("1|12"));
  casting.reset();

  // Another text lets the kept tables go.
  query->SQL().SetText("UPDATE ITEMS SET NAME = NAME WHERE ID = 0");
  query->ExecSQL();
  EXPECT_EQ(Parked(), 0);
  EXPECT_THAT(TempTables(), IsEmpty());
}

// A plain copy, and a grouping whose plan is kept for the next run with
// its result table.
struct WaitingCase {
  const char* Text;
  std::vector<std::string> RowsOf1;
  std::vector<std::string> RowsOf2;
};

const WaitingCase kWaitingCases[] = {
    {"SELECT ID, NAME FROM ITEMS WHERE ORDERID = :P", {"1|bolt", "2|螺丝"}, {"3|nut"}},
    {"SELECT COUNT(*) AS N, SUM(ID) AS S FROM ITEMS WHERE ORDERID = :P", {"2|3"}, {"1|3"}},
};

// Runs the query twice: its result table then waits for the next run.
void RunUntilATableWaits(TABSQuery& query, const WaitingCase& waiting) {
  EXPECT_EQ(QueryResultReuseTest::Run(query, 1), waiting.RowsOf1);
  EXPECT_EQ(QueryResultReuseTest::Run(query, 2), waiting.RowsOf2);
  EXPECT_EQ(QueryResultReuseTest::Parked(), 1);
}

TEST_F(QueryResultReuseTest, ASessionClosedWhileATableWaitsTakesTheTableWithIt) {
  for (const WaitingCase& waiting : kWaitingCases) {
    SCOPED_TRACE(waiting.Text);
    auto query = Query(waiting.Text);
    RunUntilATableWaits(*query, waiting);
    TABSEngineRuntime::DefaultSession().SetActive(false);
    EXPECT_EQ(Parked(), 0);
    EXPECT_THAT(TempTables(), IsEmpty());
    TABSEngineRuntime::DefaultSession().SetActive(true);
    EXPECT_EQ(Run(*query, 1), waiting.RowsOf1);
    EXPECT_EQ(Run(*query, 2), waiting.RowsOf2);
    query.reset();
    EXPECT_EQ(Parked(), 0);
    EXPECT_THAT(TempTables(), IsEmpty());
  }
}

TEST_F(QueryResultReuseTest, AnotherTextLetsTheWaitingTablesGo) {
  for (const WaitingCase& waiting : kWaitingCases) {
    SCOPED_TRACE(waiting.Text);
    auto query = Query(waiting.Text);
    RunUntilATableWaits(*query, waiting);
    query->SQL().SetText("UPDATE ITEMS SET NAME = NAME WHERE ID = 0");
    query->ExecSQL();
    EXPECT_EQ(Parked(), 0);
    EXPECT_THAT(TempTables(), IsEmpty());
  }
}

}  // namespace query_result_reuse_test
}  // namespace roz::testing
