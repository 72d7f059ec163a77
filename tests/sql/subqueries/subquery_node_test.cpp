// Subqueries through SQL and through the node: scalar and row answers,
// EXISTS, IN, ALL / ANY / SOME, correlation, one run per statement for an
// uncorrelated query, and the refusal in texts without an owner statement.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/values/variant.h"
#include "engine/sql/expressions/comparison_nodes.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/subqueries/subquery_node.h"
#include "engine/sql/lexer/lexer.h"
#include "tests/support/sql_database_test.h"

namespace roz::testing {
namespace subquery_node_test {

using ::testing::IsEmpty;

class SubqueryTest : public SqlDatabaseTest {
 protected:
  void SetUp() override {
    SqlDatabaseTest::SetUp();
    CreateTable("t", {{"K", "STRING", 10}, {"J", "INTEGER"}});
    Fill("t", {{"a", "1"}, {"A", "2"}, {"NULL", "3"}, {"b", "NULL"}, {"a", "1"}, {"c", "1"}});
    CreateTable("u", {{"X", "STRING", 10}, {"Y", "INTEGER"}});
    Fill("u", {{"a", "1"}, {"b", "2"}, {"NULL", "7"}});
    CreateTable("e", {{"X", "STRING", 10}, {"Y", "INTEGER"}});
    CreateTable("w", {{"Y", "INTEGER"}});
    Fill("w", {{"7"}, {"NULL"}});
  }

  // The rows joined: values by ",", rows by " | ".
  std::string Text(const std::string& sql) {
    std::string text;
    for (const auto& row : Run(sql)) {
      if (!text.empty()) text += " | ";
      for (size_t i = 0; i < row.size(); ++i) text += (i > 0 ? "," : "") + row[i];
    }
    return text;
  }

  // A statement that owns subquery nodes made here.
  std::unique_ptr<TABSSQLUnion> Owner() {
    owner_lexer_ = std::make_unique<TABSLexer>("select x from u", nullptr);
    owner_lexer_->GetNextCommand();
    return TABSSQLCommand::Create<TABSSQLUnion>(*owner_lexer_, &query_);
  }

  std::unique_ptr<TABSLexer> owner_lexer_;
};

TEST_F(SubqueryTest, Answers) {
  struct Case {
    const char* sql;
    const char* expected;
  };
  const Case cases[] = {
      // Scalar: the first column of the first row, NULL when empty.
      {"select j, (select max(y) as m from u) as z from t where j = 2", "2,7"},
      {"select j, (select y from e) as z from t where j = 2", "2,NULL"},
      {"select j from t where j + 0 = (select y from u where y = 2) + 0", "2"},
      // EXISTS: any number of columns.
      {"select j from t where exists (select x, y from u where y = 2)", "1 | 2 | 3 | NULL | 1 | 1"},
      {"select j from t where not exists (select * from e)", "1 | 2 | 3 | NULL | 1 | 1"},
      {"select j from t where exists (select * from e)", ""},
      // IN: case-sensitive; a NULL probe matches a NULL row.
      {"select k, j from t where k in (select x from u)", "a,1 | NULL,3 | b,NULL | a,1"},
      {"select k, j from t where k not in (select x from u)", "A,2 | c,1"},
      {"select k, j from t where j in (select y from u where y < 3)", "a,1 | A,2 | a,1 | c,1"},
      {"select k, j from t where j in (select y from e)", ""},
      {"select k, j from t where j not in (select y from e)", "a,1 | A,2 | NULL,3 | b,NULL | a,1 | c,1"},
      // Correlated: each outer row sees its own result.
      {"select k, j from t where j in (select y from u where u.x = t.k)", "a,1 | a,1"},
      {"select k, j from t where k not in (select x from u where u.y = t.j)", "A,2 | NULL,3 | b,NULL | c,1"},
      {"select k, (select y from u where u.x = t.k) as z from t", "a,1 | A,NULL | NULL,NULL | b,2 | a,1 | c,NULL"},
      {"select k from t where exists (select * from u where u.y = t.j and u.x = t.k)", "a | a"},
      // ALL over no row holds; ANY and SOME over no row do not.
      {"select j from t where j > all (select y from e)", "1 | 2 | 3 | NULL | 1 | 1"},
      {"select j from t where j > any (select y from e)", ""},
      {"select j from t where j > some (select y from e)", ""},
      {"select j from t where j < all (select y from u)", "NULL"},
      {"select j from t where j >= all (select y from u where y < 3)", "2 | 3"},
      {"select j from t where j = any (select y from u)", "1 | 2 | 1 | 1"},
      {"select j from t where j <> all (select y from u)", "3 | NULL"},
      {"select j from t where j = all (select y from u where y = 1)", "1 | 1 | 1"},
      {"select j from t where j <> any (select y from u where y = 1)", "2 | 3 | NULL"},
      {"select j from t where j <= some (select y from u where y < 3)", "1 | 2 | NULL | 1 | 1"},
      // NULL sorts lowest: 5 > ANY over 7 and NULL holds.
      {"select j from t where 5 > any (select y from w) and j = 2", "2"},
      {"select j from t where 5 > all (select y from w) and j = 2", ""},
      {"select j from t where j in (select y from w)", "NULL"},
      // A subquery inside a grouped query.
      {"select k, count(*) as n from t group by k having count(*) > (select count(*) as c from e)",
       "NULL,1 | a,2 | A,1 | b,1 | c,1"},
      {"select count(*) as n from t where j in (select y from u)", "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Text(c.sql), c.expected);
  }
  processor_.reset();
  EXPECT_THAT(TempTables(), IsEmpty());
}

TEST_F(SubqueryTest, Errors) {
  struct Case {
    const char* sql;
    const char* expected;
  };
  const Case cases[] = {
      {"select j from t where j = (select y from e)", "20249: Subquery must have one row, but it contains 0 rows"},
      {"select j from t where j = (select y from u)", "20247: Subquery must have only one row"},
      {"select j from t where (select y from u) = j", "20247: Subquery must have only one row"},
      {"select j from t where j in (select x, y from u)",
       "20246: Subquery must have only one result field, but subquery's FieldCount=2"},
      {"select j from t where j > all (select x, y from u)",
       "20246: Subquery must have only one result field, but subquery's FieldCount=2"},
      {"select (select x, y from u) as z from t",
       "20246: Subquery must have only one result field, but subquery's FieldCount=2"},
      {"select j from t where exists (select y from u v w)", "30492: Missing symbol ')' at line 1, column 49"},
      {"select j from t where exists ((select y from u) and 1 = 1)", "30492: Missing symbol ')' at line 1, column 49"},
      {"select j from t where j = (select y from u v w)", "30760: Token ')' expected, but 'w' found at line 1, column 46"},
      {"select j from t where j in (select y from u v w)", "30760: Token ')' expected, but 'w' found at line 1, column 47"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Error(c.sql), c.expected);
  }
  processor_.reset();
  EXPECT_THAT(TempTables(), IsEmpty());
}

TEST_F(SubqueryTest, AnUncorrelatedQueryRunsOncePerStatement) {
  const struct {
    const char* sql;
    int64_t runs;
  } cases[] = {
      {"select j from t where j in (select y from u)", 1},
      {"select j from t where k not in (select x from u) and j > all (select y from e)", 2},
      {"select j, (select max(y) as m from u) as z from t", 1},
      {"select j from t where exists (select * from u)", 1},
      // Correlated: once per distinct outer value it reads (t.j: 1, 2, 3,
      // NULL; with t.k: five pairs).
      {"select j from t where exists (select * from u where u.y = t.j)", 4},
      {"select k, (select max(y) as m from u where u.y >= t.j) as z from t", 4},
      {"select j from t where exists (select * from u where u.y = t.j and u.x = t.k)", 5},
      // An uncorrelated query inside a correlated one still runs once.
      {"select j from t where exists (select * from u where u.y = t.j and u.y in (select y from w))", 5},
      // Inside each other, the innermost reading the outermost row: four
      // runs of the middle one, and the innermost once per pair of u.y and
      // t.j it meets (each middle run reads u up to its match, 7).
      {"select j from t where exists (select * from u where exists (select * from w where w.y = u.y and t.j < w.y))",
       16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const int64_t before = TABSExprNodeSubquery::ExecutionCount();
    Run(c.sql);
    EXPECT_EQ(TABSExprNodeSubquery::ExecutionCount() - before, c.runs);
  }
  // Reading a random number or the clock, it runs at least once per outer
  // row (six), not once per distinct value (four).
  for (const char* sql : {"select j from t where exists (select * from u where u.y = t.j and rand(10) >= 0)",
                          "select j from t where exists (select * from u where u.y = t.j and current_date is not null)"}) {
    SCOPED_TRACE(sql);
    const int64_t before = TABSExprNodeSubquery::ExecutionCount();
    Run(sql);
    EXPECT_GE(TABSExprNodeSubquery::ExecutionCount() - before, 6);
  }
  // Nothing is kept from one run of a statement to the next.
  const int64_t before = TABSExprNodeSubquery::ExecutionCount();
  for (int run = 0; run < 2; ++run) Run("select j from t where exists (select * from u where u.y = t.j)");
  EXPECT_EQ(TABSExprNodeSubquery::ExecutionCount() - before, 8);
}

TEST_F(SubqueryTest, AnUpdateOfOneRowRunsItsValueAsOftenAsASelectDoes) {
  // Three deep, each level correlated with the one around it: within the
  // changed row the inner answers are kept per outer value, as in a query.
  const std::string value =
      "(select count(*) from u where u.y = (select sum(v.y) from u v where exists "
      "(select * from u q where q.y = v.y) and v.y = u.y))";
  int64_t before = TABSExprNodeSubquery::ExecutionCount();
  EXPECT_EQ(Text("select " + value + " as z from t where j = 2"), "3");
  const int64_t select_runs = TABSExprNodeSubquery::ExecutionCount() - before;
  before = TABSExprNodeSubquery::ExecutionCount();
  EXPECT_EQ(Exec("update t set j = " + value + " where j = 2"), "ok 1");
  EXPECT_EQ(TABSExprNodeSubquery::ExecutionCount() - before, select_runs);
  EXPECT_EQ(Text("select k from t where j = 3"), "A | NULL");
}

TEST_F(SubqueryTest, AnswersHoldWhereOuterValuesComeAgainOnlyLate) {
  // K runs 1..150 twice: a long run of outer values never met before,
  // whose answers need not all be kept, then each met again. The answers
  // alternate between numbers, texts, NULL and no row.
  constexpr int kRows = 300;
  constexpr int kKeys = 150;
  CreateTable("r", {{"ID", "INTEGER"}, {"K", "INTEGER"}, {"T", "STRING", 10}});
  Rows rows;
  for (int id = 1; id <= kRows; ++id) {
    const int key = (id - 1) % kKeys + 1;
    rows.push_back({std::to_string(id), std::to_string(key), key % 3 == 0 ? "NULL" : "t" + std::to_string(id)});
  }
  Fill("r", rows);
  const auto answers = Run(
      "select ID, (select s.ID from r s where s.K = r.K and s.ID < 100) as M, "
      "(select min(s.T) from r s where s.K = r.K and s.ID > 150) as N from r");
  ASSERT_EQ(answers.size(), static_cast<size_t>(kRows));
  for (const auto& row : answers) {
    ASSERT_EQ(row.size(), 3U);
    SCOPED_TRACE(row[0]);
    const int key = (std::stoi(row[0]) - 1) % kKeys + 1;
    EXPECT_EQ(row[1], key < 100 ? std::to_string(key) : "NULL");
    EXPECT_EQ(row[2], key % 3 == 0 ? "NULL" : "t" + std::to_string(key + kKeys));
  }
  // Each outer value runs the query at most once more than once.
  const int64_t before = TABSExprNodeSubquery::ExecutionCount();
  Run("select ID, (select max(s.ID) from r s where s.K = r.K) as M from r");
  const int64_t runs = TABSExprNodeSubquery::ExecutionCount() - before;
  EXPECT_GE(runs, kKeys);
  EXPECT_LE(runs, 2 * kKeys);
}

TEST_F(SubqueryTest, TheRowAnswer) {
  auto owner = Owner();
  const auto row = [&](const std::string& text) {
    TABSLexer lexer(text, nullptr);
    lexer.GetNextCommand();
    TABSExprNodeSubquery node(false, lexer, owner.get(), false);
    node.CalculateRowValues();
    std::string values;
    for (int32_t i = 0; i < node.RowValueCount(); ++i) {
      const TABSVariant* value = node.GetRowValue(i);
      values += (i > 0 ? "," : "") + (value->IsNull() ? std::string("NULL") : value->GetAsString());
    }
    EXPECT_EQ(node.GetRowValue(node.RowValueCount()), nullptr);
    EXPECT_EQ(node.GetRowValue(-1), nullptr);
    return values;
  };
  EXPECT_EQ(row("select y, x from u where y = 2"), "2,b");
  EXPECT_EQ(row("select y, x, y + 1 as z from u where y > 1 order by y desc"), "7,NULL,8");
  // An empty result sets every column NULL.
  EXPECT_EQ(row("select y, x from e"), "NULL,NULL");
  // The lexer is left on the first token after the query.
  TABSLexer lexer("(select y from u) = 1", nullptr);
  lexer.GetNextCommand();
  TToken token;
  lexer.GetNextToken(token);
  ASSERT_EQ(token.Text, "select");
  TABSExprNodeSubquery node(true, lexer, owner.get(), true);
  lexer.GetCurrentToken(token);
  EXPECT_EQ(token.Text, ")");
  EXPECT_FALSE(node.IsCorrelated());
}

TEST_F(SubqueryTest, ProbesOfOneRunAnswerFromItsSortedColumn) {
  auto owner = Owner();
  TABSLexer lexer("select j from t", nullptr);
  lexer.GetNextCommand();
  TABSExprNodeSubquery node(true, lexer, owner.get(), false);
  const int64_t before = TABSExprNodeSubquery::ExecutionCount();
  TABSVariant probe;
  // Runs of equal probes, a change, and a NULL probe (the column holds a
  // NULL): each answer right, one run in all.
  const struct {
    int32_t value;  // -1: NULL
    bool in;
  } probes[] = {{1, true}, {1, true}, {1, true}, {4, false}, {4, false}, {2, true}, {-1, true}, {-1, true}, {7, false}};
  for (const auto& p : probes) {
    if (p.value < 0) {
      probe.SetNull();
    } else {
      probe.SetAsInt32(p.value);
    }
    EXPECT_EQ(node.IsIn(probe), p.in) << p.value;
  }
  probe.SetAsInt32(3);
  EXPECT_TRUE(node.QuantifiedCompare(doGE, kQuantifierAll, probe));
  EXPECT_FALSE(node.QuantifiedCompare(doGT, kQuantifierAll, probe));
  EXPECT_TRUE(node.QuantifiedCompare(doEQ, kQuantifierAny, probe));
  EXPECT_TRUE(node.Exists());
  EXPECT_EQ(TABSExprNodeSubquery::ExecutionCount() - before, 1);
}

TEST_F(SubqueryTest, IsRefusedInATextWithoutAnOwner) {
  TABSExpression expression;
  TABSLexer lexer("j in (select y from u)", nullptr);
  lexer.GetNextCommand();
  test::ExpectEngineError([&] { expression.ParseBooleanCondition(nullptr, lexer); }, 30653,
                          "Subquery is not allowed in a filter or a default value at line 1, column 6");
  auto table = Table("t");
  table->Open();
  table->SetFilter("exists (select * from u)");
  test::ExpectEngineError([&] { table->SetFiltered(true); }, 30653);
}

}  // namespace subquery_node_test
}  // namespace roz::testing
