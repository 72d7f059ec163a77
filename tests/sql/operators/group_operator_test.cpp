// GROUP BY and aggregates through SQL: groups and their order, the
// aggregates' values and types, the grouping checks, the COUNT(*) shortcut,
// and the dataset behaviour the grouping walk relies on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/function_nodes.h"
#include "engine/sql/operators/sorted_rows.h"
#include "engine/sql/planner/plan_text.h"
#include "tests/support/sql_database_test.h"

namespace roz::testing {
namespace group_operator_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class GroupOperatorTest : public SqlDatabaseTest {
 protected:
  void SetUp() override {
    SqlDatabaseTest::SetUp();
    CreateTable("t", {{"K", "STRING", 10}, {"J", "INTEGER"}, {"I", "INTEGER"}, {"S", "SMALLINT"}, {"F", "FLOAT"}});
    Fill("t", {{"a", "1", "2147483000", "32000", "1.5"},
               {"A", "1", "1000", "700", "NULL"},
               {"NULL", "2", "5", "NULL", "2"},
               {"a", "2", "2000", "800", "NULL"},
               {"b", "NULL", "NULL", "NULL", "NULL"},
               {"NULL", "NULL", "7", "1", "4"}});
    CreateTable("e", {{"K", "STRING", 10}, {"J", "INTEGER"}});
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

  // Each query gives the same rows sorted in memory and, past the sort's
  // memory budget, by an index.
  void ExpectSameRowsPastTheSortBudget(std::span<const char* const> queries) {
    for (const char* sql : queries) {
      SCOPED_TRACE(sql);
      const std::string in_budget = Text(sql);
      TABSSortedRows::SetMemoryBudget(1);
      const std::string past_budget = Text(sql);
      TABSSortedRows::SetMemoryBudget(0);
      EXPECT_EQ(past_budget, in_budget);
    }
  }
};

TEST_F(GroupOperatorTest, GroupsAndAggregates) {
  struct Case {
    const char* sql;
    const char* expected;
  };
  const Case cases[] = {
      // NULL keys form one group, first; 'a' and 'A' are two groups.
      {"select k, count(*) as n from t group by k", "NULL,2 | a,2 | A,1 | b,1"},
      {"select k as x, count(*) as n from t group by x", "NULL,2 | a,2 | A,1 | b,1"},
      {"select k, j, count(*) as n from t group by k, j", "NULL,NULL,1 | NULL,2,1 | a,1,1 | a,2,1 | A,1,1 | b,NULL,1"},
      {"select j, k, count(*) as n from t group by j, k", "NULL,NULL,1 | NULL,b,1 | 1,a,1 | 1,A,1 | 2,NULL,1 | 2,a,1"},
      // All-NULL groups: SUM, AVG, MIN, MAX NULL, COUNT 0.
      {"select k, sum(j) as s, avg(j) as v, min(j) as lo, max(j) as hi, count(j) as c from t group by k",
       "NULL,2,2,2,2,1 | a,3,1.5,1,2,2 | A,1,1,1,1,1 | b,NULL,NULL,NULL,NULL,0"},
      // SUM past 32 bits and past 16 bits.
      {"select sum(i) as s, sum(s) as ss from t", "2147486012,33501"},
      {"select k, sum(i) as s from t where k = 'a' group by k", "a,2147485000"},
      // MIN and MAX ignore case; the first of equal values stays.
      {"select min(k) as lo, max(k) as hi from t", "a,b"},
      {"select max(k) as hi from t where k <> 'b'", "a"},
      // AVG read twice: under SQR and in HAVING.
      {"select avg(f) as v, sqrt(avg(f) + 1) as r from t", "2.5,1.87082869338697"},
      {"select k, avg(f) as v from t group by k having avg(f) > 2", "NULL,3"},
      {"select k from t group by k having avg(f) is null", "A | b"},
      // DISTINCT: each value once per group, case-sensitive.
      {"select count(distinct j) as c, sum(distinct j) as s, avg(distinct j) as v from t", "2,3,1.5"},
      {"select count(distinct k) as c from t", "3"},
      {"select j, count(distinct k) as c from t group by j", "NULL,1 | 1,2 | 2,1"},
      // Empty input: one row without GROUP BY, none with it.
      {"select count(*) as n, sum(j) as s, avg(j) as v, min(k) as lo from e", "0,NULL,NULL,NULL"},
      {"select k, count(*) as n from e group by k", ""},
      {"select count(*) as n from t where j > 5", "0"},
      {"select count(*) as n, count(*) as m from t", "6,6"},
      {"select count(*) as n from t where j = 1", "2"},
      // The COUNT(*) shortcut is not taken with a HAVING: it sees the count.
      {"select count(*) as n from t having count(*) > 5", "6"},
      {"select count(*) as n from t having count(*) > 6", ""},
      // DISTINCT applies to the groups.
      {"select distinct count(*) as n from t group by k", "2 | 1"},
      {"select distinct j from t group by j, k", "NULL | 1 | 2"},
      // Expressions over grouping columns and aggregates.
      {"select k || '!' as x, count(*) + 1 as n from t group by k order by n desc, x", "NULL,3 | a!,3 | A!,2 | b!,2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Text(c.sql), c.expected);
  }
}

TEST_F(GroupOperatorTest, AggregatesHaveTheirDeclaredTypes) {
  Run("select sum(j) as a, sum(s) as b, sum(f) as c, avg(j) as d, count(j) as e, min(k) as f, max(s) as g from t");
  auto* command = dynamic_cast<TABSSQLCursorCommand*>(processor_->CurrentCommand());
  ASSERT_NE(command, nullptr);
  TABSAO& root = *command->Plan;
  std::vector<TABSAdvancedType> types;
  for (const int32_t column : OutputColumns(root)) types.push_back(root.GetFieldType(column));
  EXPECT_THAT(types, ElementsAre(atLargeInt, atLargeInt, atFloat, atFloat, atInteger, atString, atSmallInt));
  EXPECT_EQ(root.GetFieldSize(OutputColumns(root)[5]), 10);
}

TEST_F(GroupOperatorTest, GroupingChecks) {
  struct Case {
    const char* sql;
    const char* expected;
  };
  const Case cases[] = {
      {"select k, count(*) from t group by nothing",
       "20245: Invalid field for GROUP BY. Table name = '', FieldName = 'nothing', i = 0, FieldExists = 0"},
      {"select k, j, count(*) as n from t group by k, n",
       "20245: Invalid field for GROUP BY. Table name = '', FieldName = 'n', i = 1, FieldExists = 0"},
      {"select j + 1 as x, count(*) from t group by k",
       "20269: Expression (Name=\"x\", DisplayName=\"x\") cannot be used with GROUP BY. Possibly expression is not "
       "aggregate, but it uses fields not included into group fields"},
      {"select j + 1 as x, count(*) as n from t",
       "20269: Expression (Name=\"x\", DisplayName=\"x\") cannot be used with GROUP BY. Possibly expression is not "
       "aggregate, but it uses fields not included into group fields"},
      {"select nothing, count(*) from t group by k", "10341: Cannot find field nothing in table "},
      {"select j, count(*) from t group by k",
       "10342: Field is not included in GROUP BY list. Table name = '', Field name = 'j', FieldNo = 1, Found field "
       "name = 'J'"},
      {"select t.i, count(*) from t group by k",
       "10342: Field is not included in GROUP BY list. Table name = 't', Field name = 'i', FieldNo = 2, Found field "
       "name = 'I'"},
      {"select * from t group by k",
       "10342: Field is not included in GROUP BY list. Table name = '', Field name = '*', FieldNo = 1, Found field "
       "name = 'J'"},
      {"select sum(k) from t", "30132: Not numeric argument in numeric operator 'SUM'"},
      {"select avg(k) from t", "30133: Not numeric argument in numeric operator 'AVG'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Error(c.sql), c.expected);
  }
  processor_.reset();
  EXPECT_THAT(TempTables(), IsEmpty());
}

TEST_F(GroupOperatorTest, OnlyAGroupingOperatorEvaluatesAnAggregate) {
  TABSExprNodeAggregate count(doCOUNTALL, false);
  auto op = TableOp("t");
  EXPECT_FALSE(count.CanEvaluateAtAO(op.get(), nullptr, true, nullptr));
  EXPECT_TRUE(count.IsAggregated());
  EXPECT_TRUE(count.IsCountAll());
  TABSExprNodeAggregate sum(doSUM, false);
  EXPECT_FALSE(sum.IsCountAll());
}

TEST_F(GroupOperatorTest, AnAverageReadsTheSameEveryTime) {
  TABSExprNodeAggregate average(doAVG, false);
  auto argument = std::make_unique<TABSExprNodeConst>();
  TABSExprNodeConst* value = argument.get();
  average.AddChild(std::move(argument));
  average.ResetAggregate();
  EXPECT_TRUE(average.GetValue().IsNull());
  EXPECT_TRUE(average.GetValue().IsNull());
  for (const int32_t v : {1, 2}) {
    value->Value.SetAsInt32(v);
    average.AccumulateAggregate();
  }
  value->Value.SetNull();
  average.AccumulateAggregate();
  EXPECT_EQ(average.GetValue().GetAsDouble(), 1.5);
  EXPECT_EQ(average.GetValue().GetAsDouble(), 1.5);
  EXPECT_EQ(average.RowCount, 2);
}

TEST_F(GroupOperatorTest, ThePlanShowsTheGroupingOperator) {
  const auto plan = [&](const std::string& sql) {
    auto lexer = std::make_unique<TABSLexer>(sql, nullptr);
    lexer->GetNextCommand();
    auto query = TABSSQLCommand::Create<TABSSQLUnion>(*lexer, &query_);
    std::unique_ptr<TABSAO> root = query->BuildAO(&query_, false, {}, false);
    return PlanText(*root);
  };
  EXPECT_EQ(plan("select count(*) from t"), "group\n  table t alias -\n");
  EXPECT_EQ(plan("select k, j, count(*) as n from t where i > 1 group by k, j having count(*) > 1"),
            "group by K;J where 1\n  table t alias - where 1 sort K;J\n");
  EXPECT_EQ(plan("select k as x, count(*) as n from t group by x order by n"),
            "group by K sort N\n  table t alias - sort K\n");
}

// The input of a grouping by numbers is sorted while it is filled, within a
// memory budget; past it the rows go in as they came and an index sorts
// them. Both give the same groups in the same order.
TEST_F(GroupOperatorTest, AnInputPastTheSortBudgetIsSortedByAnIndex) {
  const char* const queries[] = {
      "select j, count(*) as n, sum(i) as s from t group by j",
      "select f, j, count(*) as n from t group by f, j",
      "select s, count(*) as n from t where i > 1 group by s",
      "select a.j, count(*) as n from t a join t b on a.j = b.j group by a.j",
  };
  ExpectSameRowsPastTheSortBudget(queries);
  EXPECT_EQ(Text("select j, count(*) as n, sum(i) as s from t group by j"), "NULL,2,7 | 1,2,2147484000 | 2,2,2005");
  EXPECT_EQ(Text("select a.j, count(*) as n from t a join t b on a.j = b.j group by a.j"), "1,4 | 2,4");
}

// A text sort column alone is sorted while filled too, each distinct value
// collated once; beside another column the index sorts. Either way the
// groups and their order are the index's, whatever the case, the script,
// a common prefix or a trailing blank; NULL first.
// The inputs of a grouping or a merge join: a few rows are sorted by
// insertion, many by their keys' bytes, either way in the index's order,
// NULL first, ties in the order the rows came (a join shows them).
TEST_F(GroupOperatorTest, FewAndManyRowsSortInTheIndexOrder) {
  CreateTable("r", {{"ID", "INTEGER"}, {"J", "INTEGER"}, {"F", "FLOAT"}});
  Rows rows;
  for (int i = 1; i <= 80; ++i) {
    const int j = (i * 37) % 11 - 5;
    const int f = (i * 13) % 7;
    rows.push_back({std::to_string(i), i % 9 == 0 ? "NULL" : std::to_string(j * 1000003),
                    f == 0 ? "NULL" : f == 1 ? "-0" : std::to_string(3 - f) + ".5"});
  }
  Fill("r", rows);
  const char* const queries[] = {
      "select id, j from r where id <= 1 order by j",
      "select id, j from r where id <= 2 order by j",
      "select id, j from r where id <= 31 order by j",
      "select id, f from r where id <= 20 order by f",
      "select id, j from r where id <= 33 order by j",
      "select id, f from r order by f",
      "select j, count(*) as n from r where id <= 12 group by j",
      "select f, count(*) as n from r group by f",
      "select a.id, b.id as b from r a join r b on a.j = b.j where a.id <= 9 and b.id <= 12",
      "select a.id, b.id as b from r a join r b on a.f = b.f where a.id <= 40 and b.id <= 40",
  };
  ExpectSameRowsPastTheSortBudget(queries);
}

TEST_F(GroupOperatorTest, TextGroupsWithinTheSortBudgetComeInTheIndexOrder) {
  CreateTable("w", {{"K", "STRING", 60}, {"W", "WIDESTRING", 30}, {"J", "INTEGER"}});
  const std::string prefix(40, 'x');
  Fill("w", {{"客户12", "客户12", "1"},
             {"b", "b", "2"},
             {"客户3", "客户3", "1"},
             {"NULL", "NULL", "3"},
             {"张三", "张三", "2"},
             {"A", "A", "1"},
             {"a", "a", "1"},
             {"", "", "2"},
             {"abc ", "abc ", "3"},
             {"abc", "abc", "3"},
             {prefix + "b", "B", "1"},
             {"客户12", "客户12", "2"},
             {prefix + "a", "李四", "NULL"},
             {"李四", "阿", "2"},
             {"a", "a", "2"},
             {"阿", "NULL", "1"},
             {"B", "b", "1"}});
  const char* const queries[] = {
      "select k, count(*) as n, sum(j) as s from w group by k",
      "select w, count(*) as n from w group by w",
      "select k, j, count(*) as n from w group by k, j",
      "select j, w, count(*) as n from w group by j, w",
      "select a.k, count(*) as n from w a join w b on a.k = b.k group by a.k",
  };
  ExpectSameRowsPastTheSortBudget(queries);
  EXPECT_EQ(Text("select k, count(*) as n from w where k between 'a' and 'c' group by k"),
            "a,2 | A,1 | abc,1 | abc ,1 | b,1 | B,1");
}

TEST_F(GroupOperatorTest, TempIsEmptyAfterGroupedRuns) {
  Run("select k, count(*) as n from t group by k order by n");
  Run("select k, j, count(*) as n from t where i > 1 group by k, j");
  Run("select k2, count(*) as n from (select k || 'x' as k2 from t) d group by k2");
  processor_.reset();
  EXPECT_THAT(TempTables(), IsEmpty());
}

// Groups over an index whose keys hold every column the groups read come
// from the keys alone; a text cut to the key's stored prefix, a column
// outside the key or a change since the last read must still give the
// table's own values.
class GroupFromKeysTest : public GroupOperatorTest {
 protected:
  void SetUp() override {
    GroupOperatorTest::SetUp();
    CreateTable("kt", {{"K", "INTEGER"}, {"NAME", "STRING", 30}, {"W", "WIDESTRING", 30}, {"X", "INTEGER"},
                       {"Y", "INTEGER"}});
    // Texts tied on the 20 stored bytes, one exactly 20 long, one short,
    // cases apart, NULLs in every indexed column.
    Fill("kt", {{"2", "abcdefghijklmnopqrstuvwxyz1", "abcdefghijklmnopqrstu1", "5", "1"},
                {"NULL", "abcdefghijklmnopqrstuvwxyz2", "abcdefghijklmnopqrstu2", "3", "2"},
                {"2", "abc", "abc", "NULL", "3"},
                {"1", "abcdefghijklmnopqrstuvwxyz1", "abcdefghijklmnopqrstu1", "7", "4"},
                {"NULL", "NULL", "NULL", "1", "5"},
                {"2", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst", "5", "6"},
                {"1", "Abc", "Abc", "2", "7"},
                {"2", "abcdefghijklmnopqrstuvwxyz2", "abcdefghijklmnopqrstu2", "5", "8"}});
    Run("create index KD on kt (K desc)");
    Run("create index KNAME on kt (NAME)");
    Run("create index KW on kt (W)");
    Run("create index KKX on kt (K, X)");
  }
};

TEST_F(GroupFromKeysTest, GroupsGiveTheTablesValues) {
  struct Case {
    const char* sql;
    const char* expected;
  };
  const Case cases[] = {
      {"select name, count(*) as n from kt group by name",
       "NULL,1 | abc,1 | Abc,1 | abcdefghijklmnopqrst,1 | abcdefghijklmnopqrstuvwxyz1,2 | "
       "abcdefghijklmnopqrstuvwxyz2,2"},
      {"select w, count(*) as n from kt group by w",
       "NULL,1 | abc,1 | Abc,1 | abcdefghijklmnopqrst,1 | abcdefghijklmnopqrstu1,2 | abcdefghijklmnopqrstu2,2"},
      // MIN, MAX and COUNT of the second key column, NULLs among them.
      {"select k, count(*) as n, min(x) as lo, max(x) as hi, count(x) as c from kt group by k",
       "NULL,2,1,3,2 | 1,2,2,7,2 | 2,4,5,5,3"},
      {"select k, x, count(*) as n from kt group by k, x",
       "NULL,1,1 | NULL,3,1 | 1,2,1 | 1,7,1 | 2,NULL,1 | 2,5,3"},
      {"select k, count(*) as n from kt group by k having count(*) > 2", "2,4"},
      {"select k + 1 as k1, count(*) as n from kt group by k", "NULL,2 | 2,2 | 3,4"},
      // A column outside every key: the records are read.
      {"select k, sum(y) as s from kt group by k", "NULL,7 | 1,11 | 2,18"},
      {"select name, max(y) as m from kt group by name",
       "NULL,5 | abc,3 | Abc,7 | abcdefghijklmnopqrst,6 | abcdefghijklmnopqrstuvwxyz1,4 | "
       "abcdefghijklmnopqrstuvwxyz2,8"},
      {"select k, count(*) as n from kt where y > 2 group by k", "NULL,1 | 1,2 | 2,3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Text(c.sql), c.expected);
  }
}

TEST_F(GroupFromKeysTest, ChangesBetweenReadsAreSeen) {
  const std::string by_k = "select k, count(*) as n, max(x) as hi from kt group by k";
  EXPECT_EQ(Text(by_k), "NULL,2,3 | 1,2,7 | 2,4,5");
  database_->StartTransaction();
  Run("update kt set k = 1, x = 9 where y = 1");
  EXPECT_EQ(Text(by_k), "NULL,2,3 | 1,3,9 | 2,3,5");
  Run("delete from kt where k = 2");
  EXPECT_EQ(Text(by_k), "NULL,2,3 | 1,3,9");
  Run("insert into kt (k, x, y) values (0, 4, 9)");
  EXPECT_EQ(Text(by_k), "NULL,2,3 | 0,1,4 | 1,3,9");
  database_->Rollback();
  EXPECT_EQ(Text(by_k), "NULL,2,3 | 1,2,7 | 2,4,5");
  Run("update kt set name = 'abcdefghijklmnopqrstuvwxyz3' where y = 8");
  EXPECT_EQ(Text("select name, count(*) as n from kt where name > 'abcdefghijklmnopqrst' group by name"),
            "abcdefghijklmnopqrstuvwxyz1,2 | abcdefghijklmnopqrstuvwxyz2,1 | abcdefghijklmnopqrstuvwxyz3,1");
}

// The walk over a group's rows relies on these of the table component.
TEST_F(GroupOperatorTest, TheDatasetBehaviourTheWalkReliesOn) {
  auto table = Table("t");
  table->Open();
  table->Last();
  const platform::OptionalBookmark last = table->GetBookmark();
  table->MoveNext();
  EXPECT_TRUE(table->Eof());
  TABSVariant value;
  // Next on the last record sets EOF and leaves that record current.
  table->GetFieldValue(value, 1, TFieldNumbering::Table);
  EXPECT_TRUE(value.IsNull());
  table->GetFieldValue(value, 2, TFieldNumbering::Table);
  EXPECT_EQ(value.GetAsInt32(), 7);
  table->MoveFirst();
  table->Prior();
  EXPECT_TRUE(table->Bof());
  table->GotoBookmark(last);
  EXPECT_FALSE(table->Eof());
  EXPECT_FALSE(table->Bof());
}

}  // namespace group_operator_test
}  // namespace roz::testing
