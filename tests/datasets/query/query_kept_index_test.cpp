// What a prepared statement's subqueries build over a table (a temporary
// index for a correlated equality's seeks, the values an existence test
// reads of its column) stays for the next run while nothing changes that
// table: the rerun builds nothing. Any change of the table in between
// (rows of this or another session, a rollback, its structure, the table
// dropped and made again) lets it go first: the next run builds it again
// and answers as a fresh statement would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/datasets/database/database.h"
#include "engine/datasets/query/query.h"
#include "engine/sql/operators/enclosing_row_index.h"
#include "engine/sql/subqueries/subquery_node.h"
#include "platform/db/params.h"
#include "tests/support/query_component_test.h"

namespace roz::testing {
namespace query_kept_index_test {

// More rows than a temporary index is made for, and than the existence
// test's first reads of its values would take.
constexpr int32_t kRows = 100;

// The value of q5 for each row of q6's table (NEST_W.K = id * 7 % kRows).
const char* const kNestedValue =
    "SELECT (SELECT COUNT(*) FROM NEST_U q5 WHERE q5.K = (SELECT SUM(q6.K) FROM NEST_W q6 WHERE EXISTS "
    "(SELECT * FROM NEST_W q8 WHERE q8.ID = q6.K) AND q6.K = q5.ID)) AS N, V FROM NEST_T WHERE ID = :P";
const char* const kExistence =
    "SELECT COUNT(*) FROM NEST_T t WHERE t.ID <= :P AND EXISTS (SELECT * FROM NEST_W w WHERE w.ID = t.K)";

class QueryKeptIndexTest : public InPlaceOrCopyQueryTest {
 protected:
  void SetUp() override {
    InPlaceOrCopyQueryTest::SetUp();
    for (const char* table : {"NEST_T", "NEST_U", "NEST_W"}) MakeNestTable(table);
  }

  static void MakeNestTable(const std::string& table) {
    Exec("CREATE TABLE " + table + " (ID INTEGER, K INTEGER, V INTEGER)");
    // Keys spread over the IDs, some past them: the existence test answers
    // both ways.
    const int32_t step = table == "NEST_W" ? 7 : table == "NEST_U" ? 3 : 11;
    for (int32_t id = 1; id <= kRows; ++id) {
      Exec("INSERT INTO " + table + " (ID, K, V) VALUES (" + std::to_string(id) + ", " +
           std::to_string(id * step % (kRows + 20)) + ", " + std::to_string(id % 10) + ")");
    }
  }

  struct Counts {
    int64_t index_builds = 0;
    int64_t subquery_runs = 0;
  };
  // Opens the query with :P = value, reads its rows and closes it; `counts`
  // gets what was built and run meanwhile.
  static std::vector<std::string> Run(TABSQuery& query, int32_t value, Counts* counts = nullptr) {
    query.ParamByName("P").SetAsInteger(value);
    const int64_t builds = EnclosingRowIndexBuildCount();
    const int64_t runs = TABSExprNodeSubquery::ExecutionCount();
    query.Open();
    std::vector<std::string> rows = Rows(query);
    query.Close();
    if (counts != nullptr) {
      counts->index_builds = EnclosingRowIndexBuildCount() - builds;
      counts->subquery_runs = TABSExprNodeSubquery::ExecutionCount() - runs;
    }
    return rows;
  }
  static std::vector<std::string> Fresh(const std::string& text, int32_t value) {
    auto query = Query(text);
    return Run(*query, value);
  }
};

TEST_P(QueryKeptIndexTest, ARerunOverUnchangedTablesBuildsNothingAndAnyChangeBuildsAgain) {
  struct Change {
    const char* what;
    std::function<void()> make;
    // Whether the next run makes the temporary indexes again: not where
    // the table did not change for the session, nor where indexes of the
    // table's own lead with the columns.
    bool builds_again;
  };
  const Change changes[] = {
      {"insert", [] { Exec("INSERT INTO NEST_W (ID, K, V) VALUES (101, 5, 1)"); }, true},
      {"update", [] { Exec("UPDATE NEST_W SET K = K + 1 WHERE ID <= 30"); }, true},
      {"delete", [] { Exec("DELETE FROM NEST_W WHERE ID > 80"); }, true},
      {"another session's insert",
       [this] {
         OpenOther();
         ExecOther("INSERT INTO NEST_W (ID, K, V) VALUES (102, 9, 2)");
       },
       true},
      {"another session's update", [] { ExecOther("UPDATE NEST_W SET K = 3 WHERE ID = 3"); },
       true},
      {"another session's delete", [] { ExecOther("DELETE FROM NEST_W WHERE K = 9"); }, true},
      {"rolled back update",
       [this] {
         database_->StartTransaction();
         Exec("UPDATE NEST_W SET K = 1");
         database_->Rollback();
       },
       true},
      {"own commit",
       [this] {
         database_->StartTransaction();
         database_->Commit();
       },
       false},
      // Its changes are told as they are made: a commit of none keeps all.
      {"another session's empty commit",
       [this] {
         TABSDatabase& other = OpenOther();
         other.StartTransaction();
         other.Commit();
       },
       false},
      {"alter", [] { Exec("ALTER TABLE NEST_W ADD (QTY INTEGER)"); }, true},
      {"dropped and made again",
       [] {
         Exec("DROP TABLE NEST_W");
         MakeNestTable("NEST_W");
       },
       true},
      {"indexes of its own",
       [] {
         Exec("CREATE INDEX BYK ON NEST_W (K)");
         Exec("CREATE INDEX BYID ON NEST_W (ID)");
       },
       false},
  };
  for (const char* text : {kNestedValue, kExistence}) {
    SCOPED_TRACE(text);
    const int32_t value = text == kNestedValue ? 5 : kRows;
    auto query = Query(text);
    Counts first;
    Counts counts;
    EXPECT_EQ(Run(*query, value, &first), Fresh(text, value));
    EXPECT_GE(first.index_builds, 1);
    EXPECT_EQ(Run(*query, value, &counts), Fresh(text, value));
    EXPECT_EQ(counts.index_builds, 0);
    // The existence test answered by the values kept, not run.
    EXPECT_LT(counts.subquery_runs, first.subquery_runs);
    for (const Change& change : changes) {
      SCOPED_TRACE(change.what);
      change.make();
      EXPECT_EQ(Run(*query, value, &counts), Fresh(text, value));
      if (change.builds_again) {
        EXPECT_GE(counts.index_builds, 1);
      } else {
        EXPECT_EQ(counts.index_builds, 0);
      }
      EXPECT_EQ(Run(*query, value, &counts), Fresh(text, value));
      EXPECT_EQ(counts.index_builds, 0);
    }
    Exec("DROP TABLE NEST_W");
    MakeNestTable("NEST_W");
  }
}

TEST_P(QueryKeptIndexTest, AnUpdateOfAnotherTableKeepsTheIndexAndReadsItsOwnChanges) {
  // The value set reads NEST_W alone: the rows it sets change nothing it
  // built.
  const std::string set = std::string("UPDATE NEST_T SET V = (SELECT COUNT(*) FROM NEST_U q5 WHERE q5.K = (SELECT "
                                      "SUM(q6.K) FROM NEST_W q6 WHERE q6.K = q5.ID) + NEST_T.V) WHERE ID = :P");
  auto update = Query(set);
  const int64_t builds = EnclosingRowIndexBuildCount();
  for (const int32_t id : {5, 6, 5, 5}) {
    update->ParamByName("P").SetAsInteger(id);
    update->ExecSQL();
  }
  // Made by the first run alone.
  EXPECT_EQ(EnclosingRowIndexBuildCount() - builds, 1);
  // The same statements one at a time, each fresh, from the same rows.
  const std::vector<std::string> kept = TableRows("NEST_T");
  Exec("DROP TABLE NEST_T");
  MakeNestTable("NEST_T");
  for (const int32_t id : {5, 6, 5, 5}) {
    auto fresh = Query(set);
    fresh->ParamByName("P").SetAsInteger(id);
    fresh->ExecSQL();
  }
  EXPECT_EQ(TableRows("NEST_T"), kept);
}

TEST_P(QueryKeptIndexTest, RunsInsideTransactionsKeepWhatTheyBuiltOverTheirOwnCommits) {
  auto query = Query(kNestedValue);
  // Every run answers as a fresh query; where nothing changed the table
  // for the session since the last run, it builds nothing. (A table a
  // transaction changed stays open with its indexes until it ends.)
  const auto expect_run = [&](bool builds_nothing) {
    const std::vector<std::string> fresh = Fresh(kNestedValue, 5);
    Counts counts;
    EXPECT_EQ(Run(*query, 5, &counts), fresh);
    if (builds_nothing) {
      EXPECT_EQ(counts.index_builds, 0);
    }
  };
  database_->StartTransaction();
  expect_run(false);
  database_->Commit();
  database_->StartTransaction();
  expect_run(true);
  Exec("UPDATE NEST_W SET K = K + 2 WHERE ID <= 50");
  expect_run(false);
  expect_run(true);
  database_->Rollback();
  expect_run(false);
  database_->StartTransaction();
  expect_run(true);
  Exec("DELETE FROM NEST_W WHERE ID > 60");
  database_->Commit();
  expect_run(false);
  expect_run(true);
}

INSTANTIATE_TEST_SUITE_P(Ways, QueryKeptIndexTest, ::testing::Bool(), InPlaceOrCopyQueryTest::WayName);

}  // namespace query_kept_index_test
}  // namespace roz::testing
