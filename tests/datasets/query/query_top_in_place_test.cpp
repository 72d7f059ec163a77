// TOP n (from a first row) of one table read through the table's own
// cursor, as the copy of the window's rows would show it: which results are
// read so, every way of moving through them, and the rows of the run kept
// when the table changes while the result is open.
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
#include "engine/core/errors/exception.h"
#include "engine/sql/operators/execution.h"
#include "engine/sql/statements/select/in_place_result.h"
#include "platform/db/field.h"
#include "tests/support/query_component_test.h"

namespace roz::testing {
namespace query_top_in_place_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every test once each way: in place where allowed, and always as a copy.
class QueryTopInPlaceTest : public InPlaceOrCopyQueryTest {
 protected:
  void SetUp() override {
    // Fill deletes from ITEMS and inserts into it without creating it, so the base set-up has to
    // run first.
    InPlaceOrCopyQueryTest::SetUp();
    Fill();
  }
  // Six rows, NAME out of ID order, one ORDERID with four of them.
  static void Fill() {
    // Emptying the table first lets a test call Fill again to get the same six rows back after it
    // has changed them.
    Exec("DELETE FROM ITEMS");
    // The columns are ID, ORDERID and NAME. By NAME the IDs run 4, 2, 6, 5, 3, 1, so a result in
    // table order can't pass for one in NAME order.
    const char* rows[][3] = {{"1", "1", "f"}, {"2", "1", "b"}, {"3", "2", "e"},
                             {"4", "1", "a"}, {"5", "2", "d"}, {"6", "1", "c"}};
    for (const auto& row : rows) Insert("ITEMS", {row[0], row[1], row[2]});
  }
  // Reads the first two columns by position, so a query that selects a single column has to be
  // read in another way, as the nested query below is.
  static std::string Row(TABSQuery& query) { return query.Fields(0).AsString() + "|" + query.Fields(1).AsString(); }

  // Forward from the first row.
  static std::vector<std::string> Forward(TABSQuery& query) {
    std::vector<std::string> rows;
    for (query.MoveFirst(); !query.Eof(); query.MoveNext()) rows.push_back(Row(query));
    return rows;
  }
  // Backward from the last row, given back in forward order.
  static std::vector<std::string> Backward(TABSQuery& query) {
    std::vector<std::string> rows;
    // Each row goes in at the front because the walk starts at the end: 2|b is read first, then
    // 1|f lands before it. The list can then be compared with the one expected from Forward.
    for (query.Last(); !query.Bof(); query.Prior()) rows.insert(rows.begin(), Row(query));
    return rows;
  }
};

TEST_P(QueryTopInPlaceTest, TopOverTheTableOrAnIndexOrderIsReadInPlace) {
  // The two cases ordered by ascending NAME can be read in place because this index yields their
  // order, so it has to exist before they are opened.
  Exec("CREATE INDEX ITEMS_NAME ON ITEMS (NAME)");
  struct Case {
    const char* sql;
    bool in_place;
    std::vector<std::string> rows;
  };
  // In TOP n, m the first number is the count and the second the first row, counted from 1. TOP 3,
  // 2 takes rows 2 to 4, and TOP 3, 5 finds just rows 5 and 6. WHERE and ORDER BY come before the
  // window: ORDERID = 1 by NAME gives 4, 2, 6, 1, and TOP 2, 3 takes 6 and 1 from it.
  const Case cases[] = {
      {"SELECT TOP 2 ID, NAME FROM ITEMS", true, {"1|f", "2|b"}},
      {"SELECT TOP 3 ID, NAME FROM ITEMS WHERE ORDERID = 1", true, {"1|f", "2|b", "4|a"}},
      {"SELECT TOP 3, 2 ID, NAME FROM ITEMS", true, {"2|b", "3|e", "4|a"}},
      {"SELECT TOP 3, 5 ID, NAME FROM ITEMS", true, {"5|d", "6|c"}},
      {"SELECT TOP 0 ID, NAME FROM ITEMS", true, {}},
      {"SELECT TOP 50 ID, NAME FROM ITEMS WHERE ORDERID = 2", true, {"3|e", "5|d"}},
      {"SELECT TOP 3 ID, NAME FROM ITEMS ORDER BY NAME", true, {"4|a", "2|b", "6|c"}},
      {"SELECT TOP 2, 3 ID, NAME FROM ITEMS WHERE ORDERID = 1 ORDER BY NAME", true, {"6|c", "1|f"}},
      // No index gives the order, or the rows are not the table's.
      {"SELECT TOP 2 ID, NAME FROM ITEMS ORDER BY NAME DESC", false, {"1|f", "3|e"}},
      {"SELECT TOP 2 ID, NAME FROM ITEMS ORDER BY ID DESC", false, {"6|c", "5|d"}},
      {"SELECT DISTINCT TOP 2 ORDERID, NAME FROM ITEMS", false, {"1|f", "1|b"}},
      {"SELECT TOP 2 ID, NAME AS N FROM ITEMS", true, {"1|f", "2|b"}},
      {"SELECT TOP 2 ID + 0, NAME FROM ITEMS", false, {"1|f", "2|b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto query = Query(c.sql);
    query->Open();
    // A copy shows up as a temporary table and reading in place leaves none. With the parameter
    // false a copy is expected for each case, TOP 0 included.
    EXPECT_EQ(TempTables().empty(), c.in_place && GetParam());
    EXPECT_EQ(Forward(*query), c.rows);
    EXPECT_EQ(TempTables().empty(), c.in_place && GetParam()) << "reading forward takes no copy";
    // A column read straight from the table must still carry the name given by AS.
    if (std::string(c.sql).find(" AS N ") != std::string::npos) {
      EXPECT_EQ(query->Fields(1).FieldName(), "N");
    }
    query->Close();
    EXPECT_THAT(TempTables(), IsEmpty());
  }
}

TEST_P(QueryTopInPlaceTest, EveryWayOfMovingShowsTheWindowAlone) {
  // With this index the ORDER BY NAME case can also be read in place. This test compares the rows
  // and does not check which way was taken.
  Exec("CREATE INDEX ITEMS_NAME ON ITEMS (NAME)");
  struct Case {
    const char* sql;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"SELECT TOP 3 ID, NAME FROM ITEMS", {"1|f", "2|b", "3|e"}},
      {"SELECT TOP 2, 4 ID, NAME FROM ITEMS", {"4|a", "5|d"}},
      {"SELECT TOP 3 ID, NAME FROM ITEMS ORDER BY NAME", {"4|a", "2|b", "6|c"}},
      {"SELECT TOP 9 ID, NAME FROM ITEMS WHERE ORDERID = 2", {"3|e", "5|d"}},
      {"SELECT TOP 0 ID, NAME FROM ITEMS", {}},
  };
  // Each access that is not a forward read first, then the rest.
  const std::vector<std::function<void(TABSQuery&, const std::vector<std::string>&)>> accesses{
      [](TABSQuery& query, const std::vector<std::string>& rows) {
        // The count is asked for before any row is read on, and it must be that of the window: TOP
        // 2, 4 answers 2, not the six rows of the table.
        EXPECT_EQ(query.RecordCount(), static_cast<int32_t>(rows.size()));
      },
      [](TABSQuery& query, const std::vector<std::string>& rows) { EXPECT_EQ(Backward(query), rows); },
      [](TABSQuery& query, const std::vector<std::string>& rows) {
        // Past the end, then one back from the last row.
        Forward(query);
        query.Prior();
        // With 1|f, 2|b, 3|e the row reached is 2|b. A window of one row or none has no such row
        // to compare.
        if (rows.size() > 1) {
          EXPECT_EQ(Row(query), rows[rows.size() - 2]);
        }
      },
      [](TABSQuery& query, const std::vector<std::string>& rows) {
        // The filter has to narrow the finished window, not the table beneath it. TOP 3 holds IDs
        // 1, 2 and 3, so 3|e alone is kept; filtering before counting would give 3, 4 and 5.
        query.SetFilter("ID > 2");
        query.SetFiltered(true);
        std::vector<std::string> kept;
        for (const std::string& row : rows) {
          // std::stoi stops at the bar, so "3|e" yields the ID 3.
          if (std::stoi(row) > 2) kept.push_back(row);
        }
        EXPECT_EQ(Forward(query), kept);
        // Switched off again because the checks after each access expect the full window.
        query.SetFiltered(false);
      },
      [](TABSQuery& query, const std::vector<std::string>& rows) {
        query.Refresh();
        EXPECT_EQ(Forward(query), rows);
      },
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < accesses.size(); ++i) {
      SCOPED_TRACE(std::string(c.sql) + " / access " + std::to_string(i));
      // A new query for each access makes that access the first thing to happen after opening,
      // before other reads can have changed how the result is held.
      auto query = Query(c.sql);
      query->Open();
      // TOP 0 opens without a current row, so there is nothing to compare.
      if (!c.rows.empty()) {
        EXPECT_EQ(Row(*query), c.rows.front());
      }
      accesses[i](*query, c.rows);
      EXPECT_EQ(Forward(*query), c.rows);
      EXPECT_EQ(Backward(*query), c.rows);
      EXPECT_EQ(query->RecordCount(), static_cast<int32_t>(c.rows.size()));
      query->Close();
      EXPECT_THAT(TempTables(), IsEmpty());
      // A copy's plan kept for the next run watches until the query goes.
      query.reset();
      EXPECT_EQ(WatchedTableCount(), 0);
    }
  }
}

TEST_P(QueryTopInPlaceTest, ChangesWhileOpenLeaveTheRowsOfTheRun) {
  OpenOther();
  // Three changes go through Exec and two through ExecOther. Some hit rows inside a window:
  // deleting ID < 4 takes away 1 and 2 from the first case and both rows of the second.
  const std::vector<std::function<void()>> changes{
      [] { Exec("UPDATE ITEMS SET NAME = 'x' WHERE ID = 2"); },
      [] { Exec("DELETE FROM ITEMS WHERE ID < 4"); },
      [] { Exec("INSERT INTO ITEMS VALUES (0, 1, 'aa')"); },
      [] { ExecOther("UPDATE ITEMS SET NAME = 'y'"); },
      [] { ExecOther("DELETE FROM ITEMS WHERE ID = 3"); },
  };
  struct Case {
    const char* sql;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"SELECT TOP 3 ID, NAME FROM ITEMS WHERE ORDERID = 1", {"1|f", "2|b", "4|a"}},
      {"SELECT TOP 2, 2 ID, NAME FROM ITEMS", {"2|b", "3|e"}},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < changes.size(); ++i) {
      SCOPED_TRACE(std::string(c.sql) + " / change " + std::to_string(i));
      auto query = Query(c.sql);
      query->Open();
      // The change has to arrive while the query stands on its first row, so an empty result would
      // make the rest of the case meaningless.
      ASSERT_FALSE(query->Eof());
      changes[i]();
      std::vector<std::string> read;
      // Reading goes on from the current row without MoveFirst, so both the row already reached
      // and those still to come must be the ones of the run.
      for (; !query->Eof(); query->MoveNext()) read.push_back(Row(*query));
      EXPECT_EQ(read, c.rows);
      EXPECT_EQ(Backward(*query), c.rows);
      EXPECT_EQ(query->RecordCount(), static_cast<int32_t>(c.rows.size()));
      query->Close();
      EXPECT_THAT(TempTables(), IsEmpty());
      // The change has altered the table itself, so the six rows are put back before the next one.
      Fill();
    }
  }
}

TEST_P(QueryTopInPlaceTest, StatementsThatReadTheRowsThemselvesKeepTheWindow) {
  Exec("CREATE TABLE KEPT (ID INTEGER, NAME VARCHAR(20))");
  Exec("INSERT INTO KEPT SELECT TOP 2, 2 ID, NAME FROM ITEMS");
  EXPECT_THAT(TableRows("KEPT"), ElementsAre("2|b", "3|e"));
  // Each side of the union keeps its own window: the first gives IDs 1 and 2, the second the first
  // row with ID above 4, which is 5.
  auto query = Query("SELECT TOP 2 ID, NAME FROM ITEMS UNION ALL SELECT TOP 1 ID, NAME FROM ITEMS WHERE ID > 4");
  query->Open();
  EXPECT_THAT(Forward(*query), ElementsAre("1|f", "2|b", "5|d"));
  query->Close();
  // ORDERID = 1 holds the IDs 1, 2, 4 and 6. A subquery that lost its window would let 4 and 6
  // through as well.
  auto nested = Query("SELECT ID FROM ITEMS WHERE ID IN (SELECT TOP 2 ID FROM ITEMS WHERE ORDERID = 1)");
  nested->Open();
  EXPECT_THAT(Rows(*nested), ElementsAre("1", "2"));
}

TEST_P(QueryTopInPlaceTest, AWindowPastTheResultRowLimitRaisesAsTheCopyDoes) {
  // The limit lies outside the query objects, so the old value is kept here to be put back at the
  // end.
  const int64_t previous = ResultRowLimit();
  SetResultRowLimit(2);
  auto fits = Query("SELECT TOP 2 ID, NAME FROM ITEMS");
  fits->Open();
  // A window of exactly as many rows as the limit still opens, in place or as a copy.
  EXPECT_EQ(TempTables().empty(), GetParam());
  EXPECT_EQ(Forward(*fits), (std::vector<std::string>{"1|f", "2|b"}));
  fits->Close();
  auto over = Query("SELECT TOP 3 ID, NAME FROM ITEMS");
  try {
    over->Open();
    // ADD_FAILURE records the failure and lets the test run on, so the limit is still restored
    // below.
    ADD_FAILURE() << "opened past the row limit";
  } catch (const EABSException& error) {
    EXPECT_EQ(error.NativeError(), kResultRowLimitCode);
  } catch (...) {
    // An exception of another type skips the restore at the end of the test, so it is done here
    // before passing the exception on.
    SetResultRowLimit(previous);
    throw;
  }
  SetResultRowLimit(previous);
}

// Bool runs each test twice, with GetParam false for the copy and true for reading in place.
INSTANTIATE_TEST_SUITE_P(InPlaceAndCopy, QueryTopInPlaceTest, ::testing::Bool(), InPlaceOrCopyQueryTest::WayName);

}  // namespace query_top_in_place_test
}  // namespace roz::testing
