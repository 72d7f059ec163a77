// Set operations through SQL text against multisets worked out in the test,
// the pairing of columns and the types of paired columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/sql/operators/union_operator.h"
#include "tests/support/sql_database_test.h"

namespace roz::testing {
namespace union_operator_test {

// RandomTable stores rows in the engine and hands the same rows back as text. Distinct and the
// containers of the first test work on that text, so the expected rows never pass through the
// operators being tested.
class SetOperationTest : public SqlDatabaseTest {
 protected:
  // Rows of (K, S): duplicates and NULLs in both columns.
  Rows RandomTable(const std::string& name, RandomValues& random, int32_t count) {
    std::vector<CellRow> rows;
    Rows text;
    for (int32_t i = 0; i < count; ++i) {
      rows.push_back({random.Key(4, 5), random.Word(5)});
      text.push_back({Text(rows.back()[0]), Text(rows.back()[1])});
    }
    // The rows give two cells for three columns. N is there for the query that selects three
    // columns against two, where it is dropped.
    MakeTable(name, {{"K", "INTEGER"}, {"S", "STRING", 5}, {"N", "INTEGER"}}, rows);
    return text;
  }

  // The set compares whole rows as text, so two NULLs in the same column count as equal. The rows
  // come back in text order.
  static Rows Distinct(const Rows& rows) {
    const std::set<std::vector<std::string>> unique(rows.begin(), rows.end());
    return Rows(unique.begin(), unique.end());
  }
};

TEST_F(SetOperationTest, EveryKindMatchesTheMultisetRules) {
  for (uint32_t seed = 0; seed < 12; ++seed) {
    RandomValues random(seed * 31 + 7);
    const std::string n = std::to_string(seed);
    // Seed 0 empties the left side, seed 1 the right and seed 2 both; the other seeds leave both
    // sizes to the generator.
    const Rows left = RandomTable("A" + n, random, seed == 0 || seed == 2 ? 0 : random.Count(20));
    const Rows right = RandomTable("B" + n, random, seed == 1 || seed == 2 ? 0 : random.Count(20));
    const std::multiset<std::vector<std::string>> in_right(right.begin(), right.end());
    Rows all = left;
    all.insert(all.end(), right.begin(), right.end());
    Rows common;
    Rows only_left;
    // Membership decides, not the number of copies: if a row stands twice on the left and once on
    // the right, both left copies go to common, so INTERSECT ALL is expected to give two and
    // EXCEPT ALL none.
    for (const auto& row : left) (in_right.count(row) > 0 ? common : only_left).push_back(row);
    struct Case {
      std::string Operation;
      Rows Expected;
    };
    const std::vector<Case> cases = {
        {"union all", all},           {"union", Distinct(all)},         {"intersect all", common},
        {"intersect", Distinct(common)}, {"except all", only_left},     {"except", Distinct(only_left)},
        {"minus", Distinct(only_left)},
    };
    for (const Case& c : cases) {
      const std::string sql = "select K, S from A" + n + " " + c.Operation + " select K, S from B" + n;
      SCOPED_TRACE(sql);
      EXPECT_EQ(Sorted(Run(sql)), Sorted(c.Expected));
    }
    // Three columns against two: the third is dropped.
    EXPECT_EQ(Sorted(Run("select K, S, N from A" + n + " union select K, S from B" + n)), Sorted(Distinct(all)));
  }
}

TEST_F(SetOperationTest, ColumnsPairByPositionNameOrList) {
  MakeTable("P", {{"ID", "INTEGER"}, {"NAME", "STRING", 10}, {"X", "INTEGER"}},
            {{"1", "one", "10"}, {"2", "two", "20"}});
  // Q holds NAME and ID in the reverse order of P, so in the first case pairing by position would
  // set text against numbers.
  MakeTable("Q", {{"NAME", "STRING", 20}, {"ID", "INTEGER"}, {"Y", "INTEGER"}}, {{"two", "2", "5"}, {"six", "6", "6"}});
  struct Case {
    std::string Sql;
    std::vector<std::string> Names;
    Rows Expected;
  };
  const std::vector<Case> cases = {
      {"select ID, NAME from P union corresponding select NAME, ID, Y from Q",
       {"ID", "NAME"},
       {{"1", "one"}, {"2", "two"}, {"6", "six"}}},
      // A name one side lacks is passed over.
      {"select * from P union all corresponding by (X, NAME) select * from Q",
       {"NAME"},
       {{"one"}, {"six"}, {"two"}, {"two"}}},
      {"select * from P except corresponding by (ID) select * from Q", {"ID"}, {{"1"}}},
      {"select ID, NAME from P intersect corresponding select ID, NAME from Q", {"ID", "NAME"}, {{"2", "two"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(RunNames(c.Sql), c.Names);
    // Expected is compared as it stands, so each case must list its rows in sorted order.
    EXPECT_EQ(Sorted(Run(c.Sql)), c.Expected);
  }
  // X and Y share no name, and Z is in neither table: both queries leave no column to pair and
  // raise the same error.
  EXPECT_EQ(RunError("select X from P union corresponding select Y from Q"), "10339");
  EXPECT_EQ(RunError("select * from P union corresponding by (Z) select * from Q"), "10339");
}

TEST_F(SetOperationTest, PairedColumnsTakeTheirCommonType) {
  MakeTable("I", {{"V", "INTEGER"}, {"B", "BYTES", 4}, {"M", "BLOB"}}, {{"1", "ab", "NULL"}, {"2", "cd", "NULL"}});
  MakeTable("F", {{"V", "FLOAT"}, {"B", "BYTES", 4}, {"M", "BLOB"}}, {{"2", "cd", "NULL"}, {"2.5", "ef", "NULL"}});
  MakeTable("T", {{"V", "STRING", 8}}, {{"x"}, {"2"}});
  // The right side's fractions are kept: the column is FLOAT.
  EXPECT_EQ(Sorted(Run("select V from I union select V from F")), (Rows{{"1"}, {"2"}, {"2.5"}}));
  Run("select V from I union select V from F");
  // The processor still holds the command of the latest run, so its plan can be read here; another
  // Run in between would replace it.
  auto* command = dynamic_cast<TABSSQLCursorCommand*>(processor_->CurrentCommand());
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->Plan->Columns.at(0).FieldType, atFloat);
  // Text against numbers sorts two ways: refused where rows are compared,
  // converted where they are only gathered.
  EXPECT_EQ(RunError("select V from I union select V from T"), "30771");
  EXPECT_EQ(RunError("select V from I except all select V from T"), "30771");
  EXPECT_EQ(Sorted(Run("select V from I union all select V from T")), (Rows{{"1"}, {"2"}, {"2"}, {"x"}}));
  // Byte strings compare as bytes; BLOBs cannot be sorted.
  EXPECT_EQ(RunCount("select B from I intersect select B from F"), 1);
  EXPECT_EQ(RunCount("select B from I union select B from F"), 3);
  // UNION has to find duplicates and so needs an order on M; UNION ALL below only gathers, 2 + 2
  // rows.
  EXPECT_EQ(RunError("select M from I union select M from F"), "30770");
  EXPECT_EQ(RunCount("select M from I union all select M from F"), 4);
}

TEST_F(SetOperationTest, AnEmptyNameListIsRefusedByTheOperator) {
  CreateTable("U", {{"K", "INTEGER"}});
  const TABSFields empty;
  try {
    // The list is present but empty, and building the operator must already raise the error, since
    // nothing is executed here.
    TABSAOUnion op(TableOp("U"), TableOp("U"), TABSSetOperation::Union, true, true, &empty, {});
    ADD_FAILURE() << "no error";
  } catch (const EABSException& error) {
    EXPECT_EQ(error.NativeError(), 10337);
  }
}

}  // namespace union_operator_test
}  // namespace roz::testing
