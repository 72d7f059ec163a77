// A condition's plan-facing operations over fake operators: the planner's
// pushing of conjuncts down and taking of equi-join keys, the expression's
// alias replacement and binding.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/sql/expressions/algebra_operator.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/select_list_item.h"
#include "engine/sql/expressions/tree_printer.h"
#include "engine/sql/lexer/lexer.h"
#include "engine/sql/planner/condition_placement.h"
#include "platform/text/case_mapping.h"

namespace roz {
namespace plan_operations_test {

// An operator over named columns (table.field), with inputs and a join
// kind; it prints the conditions it is handed.
using Columns = std::vector<std::pair<std::string, std::string>>;

// A leaf is built from its own columns, a join from two operators that were built before it. The
// inputs are held by raw pointer and not owned, so a test declares them ahead of the join and
// keeps them alive as long as it. The planner walks the tree through LeftInput, RightInput and
// JoinKind, asks FindFields where a column lives, and hands over conditions through AddCondition,
// which the test then reads back as text.
class PlanOperator : public IAlgebraOperator {
 public:
  PlanOperator(std::vector<std::pair<std::string, std::string>> columns, PlanOperator* left = nullptr,
               PlanOperator* right = nullptr, TABSJoinKind kind = TABSJoinKind::None)
      : columns_(std::move(columns)), left_(left), right_(right), kind_(kind) {
    // A join sees the columns of its inputs.
    for (PlanOperator* input : {left, right}) {
      // Columns are numbered by position: own ones first, then the left input's, then the right's.
      // Over inputs {A.X, A.K} and {B.Y, B.K}, a join without own columns gets A.X 0, A.K 1, B.Y
      // 2, B.K 3. The copy is made once, here.
      if (input != nullptr) columns_.insert(columns_.end(), input->columns_.begin(), input->columns_.end());
    }
  }

  // Returns the number of matches, so 0 means unknown and 2 or more means ambiguous: on a join of
  // A and B that both have K, plain "K" gives 2 and "A.K" gives 1. An empty table name matches
  // every table. Positions are appended to the list, which may be null and is not cleared first.
  int32_t FindFields(std::string_view field_name, std::string_view table_name, TFindFieldsOptions,
                     std::vector<int32_t>* result_list) override {
    int32_t count = 0;
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (platform::UpperCase(columns_[i].second) != platform::UpperCase(field_name)) continue;
      if (!table_name.empty() && platform::UpperCase(columns_[i].first) != platform::UpperCase(table_name)) continue;
      ++count;
      if (result_list != nullptr) result_list->push_back(static_cast<int32_t>(i));
    }
    return count;
  }
  // The number is not range checked, so it has to be one that FindFields gave for this same
  // operator.
  std::string GetLinkName(int32_t field_no) const override { return columns_[static_cast<size_t>(field_no)].second; }
  TABSAdvancedType GetFieldType(int32_t) const override { return atInteger; }
  int32_t GetFieldSize(int32_t) const override { return 0; }
  int32_t GetFieldPrecision(int32_t) const override { return 0; }
  // The value depends on the column's position alone, so a bound condition has a known outcome
  // without any rows.
  void GetFieldValue(TABSVariant& value, int32_t field_no, bool) override { value.SetAsInt32(field_no); }
  IAlgebraOperator* LeftInput() const override { return left_; }
  IAlgebraOperator* RightInput() const override { return right_; }
  TABSJoinKind JoinKind() const override { return kind_; }
  // The operator takes ownership and the condition dies on return, so its text is what remains.
  // One entry is added per call, which lets a test tell one merged AND from several separate
  // conditions.
  void AddCondition(std::unique_ptr<TABSExpression> condition) override {
    conditions.push_back(PrintExpressionTree(condition->Root()));
  }

  std::vector<std::string> conditions;

 private:
  std::vector<std::pair<std::string, std::string>> columns_;
  PlanOperator* left_;
  PlanOperator* right_;
  TABSJoinKind kind_;
};

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves this helper alone, and
// the calling test goes on with an expression that was not parsed.
void ParseInto(TABSExpression& expression, std::string_view text) {
  TABSLexer lexer(text, nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  expression.ParseBooleanCondition(nullptr, lexer);
}

TEST(PlanOperationsTest, ConjunctsGoDownToWhereTheirColumnsAre) {
  PlanOperator a(Columns{{"A", "X"}, {"A", "K"}});
  PlanOperator b(Columns{{"B", "Y"}, {"B", "K"}});
  PlanOperator join(Columns{}, &a, &b, TABSJoinKind::Inner);
  TABSExpression where;
  // The first and last conjuncts need A alone, the second B alone, and the third has a column from
  // each side, so the join is the lowest place that can test it.
  ParseInto(where, "A.X = 1 AND B.Y = 2 AND A.K = B.K AND A.X > 0");
  ApplyConditionsToAO(where, &join, nullptr, false, true, nullptr);
  // Both conditions on A arrive as a single AND, in the order they had in the text.
  EXPECT_EQ(a.conditions, (std::vector<std::string>{"AND(=[strict](field(A.X), INTEGER:1), "
                                                    ">[strict](field(A.X), INTEGER:0))"}));
  EXPECT_EQ(b.conditions, (std::vector<std::string>{"=[strict](field(B.Y), INTEGER:2)"}));
  EXPECT_EQ(join.conditions, (std::vector<std::string>{"=[strict](field(A.K), field(B.K))"}));
  // Every conjunct went down: the statement's condition is empty.
  EXPECT_TRUE(where.IsEmpty());
}

// A filter below an outer join would run before the missing side is filled with nulls. With a left
// join, B.Y IS NULL must see the null B.Y of an unmatched A row, which does not exist yet at b.
TEST(PlanOperationsTest, OuterJoinsKeepTheirConjunctsAbove) {
  for (const TABSJoinKind kind : {TABSJoinKind::Left, TABSJoinKind::Right, TABSJoinKind::Full}) {
    PlanOperator a(Columns{{"A", "X"}});
    PlanOperator b(Columns{{"B", "Y"}});
    PlanOperator join(Columns{}, &a, &b, kind);
    TABSExpression where;
    ParseInto(where, "A.X = 1 AND B.Y IS NULL");
    ApplyConditionsToAO(where, &join, nullptr, false, true, nullptr);
    EXPECT_TRUE(a.conditions.empty());
    EXPECT_TRUE(b.conditions.empty());
    EXPECT_EQ(join.conditions, (std::vector<std::string>{"AND(=[strict](field(A.X), INTEGER:1), IS NULL(field(B.Y)))"}));
  }
  // A lone root that cannot be tested stays.
  PlanOperator a(Columns{{"A", "X"}});
  TABSExpression where;
  // No column is called Z, so FindFields gives 0 and the condition has to remain in the statement
  // instead of being lost.
  ParseInto(where, "Z = 1");
  ApplyConditionsToAO(where, &a, nullptr, false, true, nullptr);
  EXPECT_TRUE(a.conditions.empty());
  EXPECT_EQ(PrintExpressionTree(where.Root()), "=[strict](field(Z), INTEGER:1)");
}

TEST(PlanOperationsTest, ExtractJoinKeys) {
  PlanOperator a(Columns{{"A", "K"}, {"A", "L"}, {"A", "X"}});
  PlanOperator b(Columns{{"B", "K"}, {"B", "M"}});
  TABSExpression on;
  // Two of the four conjuncts can be keys. A.X = 1 has a constant operand, and A.X = A.L takes
  // both columns from the same input.
  ParseInto(on, "B.K = A.K AND A.X = 1 AND A.L = B.M AND A.X = A.L");
  TABSFields left;
  TABSFields right;
  EXPECT_EQ(ExtractJoinKeys(on, &a, &b, left, right), 2);
  ASSERT_EQ(left.Count(), 2);
  // The lists follow the sides of the "=" as written, not the order of the inputs: B.K stands on
  // the left of the text and lands in left, although b is the right input.
  EXPECT_EQ(left.Items[0].TableName + "." + left.Items[0].FieldName, "B.K");
  EXPECT_EQ(right.Items[0].TableName + "." + right.Items[0].FieldName, "A.K");
  EXPECT_EQ(left.Items[1].FieldName, "L");
  EXPECT_EQ(right.Items[1].FieldName, "M");
  EXPECT_EQ(PrintExpressionTree(on.Root()),
            "AND(=[strict](field(A.X), INTEGER:1), =[strict](field(A.X), field(A.L)))");

  TABSExpression lone;
  ParseInto(lone, "A.K = B.K");
  // The lists still come from the call above with two pairs, yet the result is 1: it counts the
  // keys taken by this call.
  EXPECT_EQ(ExtractJoinKeys(lone, &a, &b, left, right), 1);
  EXPECT_TRUE(lone.IsEmpty());
}

TEST(PlanOperationsTest, AmbiguousJoinOperands) {
  PlanOperator a(Columns{{"A", "K"}});
  PlanOperator b(Columns{{"B", "K"}, {"B", "M"}});
  // K is a column of both inputs. The code tells which operand is ambiguous: 10404 for the left
  // one, 10405 for the right one.
  const std::pair<const char*, int32_t> cases[] = {{"K = B.M", 10404}, {"A.K = K", 10405}};
  for (const auto& [text, code] : cases) {
    TABSExpression on;
    ParseInto(on, text);
    TABSFields left;
    TABSFields right;
    try {
      ExtractJoinKeys(on, &a, &b, left, right);
      // Without this a case that raises nothing would pass. ADD_FAILURE, unlike FAIL, lets the
      // loop go on to the next case.
      ADD_FAILURE() << text;
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), code) << text;
      EXPECT_NE(e.Message().find("Ambiguous field reference to 'K'"), std::string::npos);
    }
  }
}

TEST(PlanOperationsTest, ReplacePseudonymsAndBind) {
  TABSExpression where;
  ParseInto(where, "TOTAL > 1 AND t.N = 2 AND C = 3");
  // TOTAL and N are aliases of real columns and are replaced by them, N also when qualified with a
  // lower-case t. C has no table or field name behind it, so its reference stays as it is.
  const TABSSelectListItem items[] = {{"T", "QTY", false, "TOTAL"}, {"T", "NAME", false, "N"}, {"", "", true, "C"}};
  where.ReplacePseudonyms(items);
  EXPECT_EQ(PrintExpressionTree(where.Root()),
            "AND(>[strict](field(T.QTY), INTEGER:1), =[strict](field(T.NAME), INTEGER:2), "
            "=[strict](field(C), INTEGER:3))");

  PlanOperator t(Columns{{"T", "QTY"}, {"T", "NAME"}, {"", "C"}});
  where.BindToAO(&t, nullptr, nullptr);
  // The fake's column values are their numbers: QTY 0, NAME 1, C 2.
  EXPECT_FALSE(where.GetBooleanValue());
  TABSExpression holds;
  // Both comparisons match the column numbers, 1 = 1 and 2 = 2, so the false result above comes
  // from 0 > 1 and 2 = 3 and not from a failed binding.
  ParseInto(holds, "NAME = 1 AND C = 2");
  holds.BindToAO(&t, nullptr, nullptr);
  EXPECT_TRUE(holds.GetBooleanValue());
}

}  // namespace plan_operations_test
}  // namespace roz
