// TOP n over an ORDER BY: read in one pass when no index serves the order,
// and then the same rows in the same order as the sort index gives them
// (ties by record address), as past the memory budget, on a table spread
// over many pages whose freed places were written again.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/sql/operators/sorted_rows.h"
#include "tests/support/sql_database_test.h"

namespace roz::testing {
namespace top_operator_test {

class TopOperatorTest : public SqlDatabaseTest {
 protected:
  void SetUp() override {
    SqlDatabaseTest::SetUp();
    CreateTable("t", {{"ID", "INTEGER"}, {"X", "INTEGER"}, {"F", "FLOAT"}, {"PAD", "STRING", 60}});
    std::mt19937 random(62);
    Rows rows;
    for (int i = 1; i <= 1500; ++i) rows.push_back(Row(i, random));
    Fill("t", rows);
    // Freed places taken again by later rows: record addresses no longer
    // follow the order the rows were written in.
    Run("delete from t where (ID > 100 and ID < 300) or (ID > 900 and ID < 1000) or X = 7");
    Rows more;
    for (int i = 1501; i <= 1800; ++i) more.push_back(Row(i, random));
    Fill("t", more);
  }

  static std::vector<std::string> Row(int id, std::mt19937& random) {
    const int x = static_cast<int>(random() % 48);
    const int f = static_cast<int>(random() % 9);
    return {std::to_string(id), x < 4 ? "NULL" : std::to_string(x - 20), f == 0 ? "NULL" : f == 1 ? "-0" : std::to_string(f / 2),
            std::string(static_cast<size_t>(id % 50), 'p')};
  }

  static const std::vector<std::string>& Queries() {
    static const std::vector<std::string> queries = {
        "select top 1 ID from t order by X",
        "select top 25 ID, X from t order by X",
        "select top 10, 90 ID, X from t order by X",
        "select top 40 ID, F from t order by F",
        "select top 60 ID, X, F from t order by X, F",
        "select top 60 ID, X, F from t order by F, X",
        "select top 5000 ID from t order by X",
        "select top 30 ID from t order by X desc",
    };
    return queries;
  }

  std::vector<Rows> RunAll() {
    std::vector<Rows> results;
    for (const std::string& sql : Queries()) results.push_back(Run(sql));
    return results;
  }
};

TEST_F(TopOperatorTest, FirstRowsEqualTheSortIndexs) {
  const std::vector<Rows> unserved = RunAll();
  // Past the memory budget the rows are ranked by an index built for them.
  TABSSortedRows::SetMemoryBudget(1);
  const std::vector<Rows> indexed = RunAll();
  TABSSortedRows::SetMemoryBudget(0);
  ASSERT_EQ(unserved[0].size(), 1U);
  ASSERT_EQ(unserved[1].size(), 25U);
  ASSERT_EQ(unserved[2].size(), 10U);
  Run("create index TX on t (X); create index TF on t (F); create index TXF on t (X, F); create index TFX on t (F, X)");
  const std::vector<Rows> served = RunAll();
  Run("drop index t.TX; drop index t.TF; drop index t.TXF; drop index t.TFX");
  const std::vector<Rows> again = RunAll();
  for (size_t i = 0; i < Queries().size(); ++i) {
    EXPECT_EQ(unserved[i], served[i]) << Queries()[i];
    EXPECT_EQ(unserved[i], again[i]) << Queries()[i];
    EXPECT_EQ(unserved[i], indexed[i]) << Queries()[i];
  }
}

}  // namespace top_operator_test
}  // namespace roz::testing
