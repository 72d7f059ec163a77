// TABSExpression on its own: evaluation, reshaping, conjuncts lent to scans
// and the default-value test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cursor/scan_condition.h"
#include "engine/core/errors/exception.h"
#include "engine/sql/expressions/comparison_nodes.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/expression.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/sql/expressions/field_names.h"
#include "engine/sql/expressions/sql_expression_services.h"
#include "engine/sql/expressions/tree_printer.h"
#include "engine/sql/lexer/lexer.h"

namespace roz {
namespace expression_test {

// The lexer is local and gone when this returns, so the tests use the parsed tree without it. A
// failed ASSERT leaves only this helper: the calling test goes on with the expression as it was.
void ParseInto(TABSExpression& expression, std::string_view text) {
  TABSLexer lexer(text, nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  expression.ParseBooleanCondition(nullptr, lexer);
}

TEST(ExpressionTest, GetValueKeepsOrDropsNull) {
  TABSExpression expression;
  EXPECT_EQ(expression.GetValue(KeepNull::Yes), nullptr);
  // By three-valued logic 1 = NULL is unknown, and unknown OR NULL stays unknown, so the whole
  // condition gives NULL. The same tree then gives NULL with KeepNull::Yes and Boolean False with
  // KeepNull::No.
  ParseInto(expression, "1 = NULL OR NULL");
  TABSVariant* kept = expression.GetValue(KeepNull::Yes);
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(kept->IsNull());
  TABSVariant* dropped = expression.GetValue(KeepNull::No);
  ASSERT_NE(dropped, nullptr);
  EXPECT_EQ(FormatValueForTree(*dropped), "LOGICAL:false");
  EXPECT_FALSE(expression.GetBooleanValue());
  ParseInto(expression, "2 > 1");
  EXPECT_TRUE(expression.GetBooleanValue());
  // A lone NULL of another type turns into the Boolean False too.
  ParseInto(expression, "NULL");
  TABSVariant* lone = expression.GetValue(KeepNull::No);
  ASSERT_NE(lone, nullptr);
  EXPECT_EQ(FormatValueForTree(*lone), "LOGICAL:false");
}

TEST(ExpressionTest, EmptyExpressionHasNoBooleanValue) {
  for (const bool childless_and : {false, true}) {
    // Two forms count as empty: no root at all, and an AND root without children. Neither has a
    // neutral result: both raise 30110 instead of passing as true or false.
    TABSExpression expression(childless_and ? std::make_unique<TABSExprNodeBoolean>(
                                                  doAND, "", TCaseInsensitive::No, TPartialCompare::No)
                                            : nullptr);
    EXPECT_TRUE(expression.IsEmpty());
    try {
      expression.GetBooleanValue();
      // Reached only if the call returns; without it a missing exception would let the test pass.
      ADD_FAILURE();
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), 30110);
    }
  }
}

TEST(ExpressionTest, FlattenAndAndAddAndExpression) {
  TABSExpression expression;
  // The nested ANDs dissolve into the root. Its other children keep their places, a = 1 and then
  // the OR, and b, c and d are appended behind them. The AND beneath the OR stays, since f = 6 AND
  // g = 7 is one branch of a choice and no conjunct of the root.
  ParseInto(expression, "a = 1 AND (b = 2 AND (c = 3 AND d = 4)) AND (e = 5 OR f = 6 AND g = 7)");
  EXPECT_EQ(PrintExpressionTree(expression.Root()),
            "AND(=[strict](field(a), INTEGER:1), OR(=[strict](field(e), INTEGER:5), AND(=[strict](field(f), "
            "INTEGER:6), =[strict](field(g), INTEGER:7))), =[strict](field(b), INTEGER:2), =[strict](field(c), "
            "INTEGER:3), =[strict](field(d), INTEGER:4))");

  TABSExpression single;
  ParseInto(single, "x = 1");
  TABSExpression other;
  ParseInto(other, "y = 2 AND z = 3");
  // A root that is no AND gets one put above it, and the conjuncts of the other expression are
  // moved, not copied, which is why the source ends empty.
  single.AddAndExpression(other);
  EXPECT_TRUE(other.IsEmpty());
  EXPECT_EQ(PrintExpressionTree(single.Root()),
            "AND(=[strict](field(x), INTEGER:1), =[strict](field(y), INTEGER:2), =[strict](field(z), INTEGER:3))");

  TABSExpression empty;
  TABSExpression taken;
  ParseInto(taken, "x = 1");
  // An empty target takes the other tree as it is, without an AND around a single condition.
  empty.AddAndExpression(taken);
  EXPECT_EQ(PrintExpressionTree(empty.Root()), "=[strict](field(x), INTEGER:1)");
}

TEST(ExpressionTest, DefaultValueExpressions) {
  struct Row {
    const char* Text;
    bool Expected;
  };
  // Near neighbours differ: 'abc' in quotes counts and bare abc does not, 1.50 counts and 12 does
  // not. Anything left over after a first value, as in 5 pcs or 'a' 'b', also rules the text out.
  const Row rows[] = {
      {"'abc'", true},     {"abc", false},       {"12", false},       {"1.50", true},       {"5 pcs", false},
      {"'a' 'b'", false},  {"", false},          {"x + 1", false},    {"(SELECT 1)", false},
      {"DATE '2024-01-02'", true}, {"'it''s'", true}, {"TRUE", true}, {"NULL", false},
  };
  for (const Row& row : rows) {
    TABSVariant value;
    value.SetAsString(row.Text);
    EXPECT_EQ(IsDefaultValueExpression(value), row.Expected) << row.Text;
  }
  // Only text is examined as an expression; a variant that holds the integer 5 is turned down.
  TABSVariant number;
  number.SetAsInt32(5);
  EXPECT_FALSE(IsDefaultValueExpression(number));
  // Evaluation failures reach the caller.
  TABSVariant failing;
  failing.SetAsString("SQRT(-1)");
  EXPECT_ANY_THROW(IsDefaultValueExpression(failing));
  // A function of constants is a value of its own.
  TABSVariant function;
  function.SetAsString("UPPER('a')");
  EXPECT_TRUE(IsDefaultValueExpression(function));
}

TEST(ExpressionTest, ParseValueExpressionWantsNothingLeft) {
  // The result tells whether the whole text was used up by one expression: 5 pcs leaves a word
  // behind and 1; 2 a second command. A bare x passes, because parsing does not need the field to
  // exist.
  const std::pair<const char*, bool> rows[] = {{"1 + 2", true}, {"5 pcs", false}, {"(1", false},  {"", false},
                                              {",", false},     {"1; 2", false},  {"'a'", true}, {"x", true}};
  for (const auto& [text, expected] : rows) {
    TABSExpression expression;
    EXPECT_EQ(expression.ParseValueExpression(text), expected) << text;
    // The pointer must be cleared after success and failure alike, so that the expression keeps no
    // reference to the lexer that read this text.
    EXPECT_EQ(expression.State.Lexer, nullptr);
  }
}

TEST(ExpressionTest, SplitFieldNamesAndTypeNames) {
  std::vector<std::string> names;
  // Names are trimmed and put in upper case. The gap between two semicolons counts as an empty
  // name, while the closing semicolon adds none, so this text gives four entries.
  SplitFieldNames(names, "a; b ;;c;");
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "", "C"}));
  EXPECT_EQ(AdvancedTypeByName("varchar"), AdvancedTypeByName("VARCHAR"));
  EXPECT_EQ(AdvancedTypeByName("integer"), atInteger);
  EXPECT_EQ(AdvancedTypeByName("nothing"), atUnknown);
}

// Conjuncts taken out by the scan planner and given back leave an
// equivalent tree, with no node in it twice.
TEST(ExpressionTest, ConjunctsLentToScansComeBack) {
  TABSExpression expression;
  ParseInto(expression, "a = 1 AND b = 2 AND c = 3");
  // Both nodes are looked up while the tree is whole; once a = 1 is out, the later positions shift
  // and Child(2) no longer means c = 3.
  TABSExprNode* first = expression.Root()->Child(0);
  TABSExprNode* third = expression.Root()->Child(2);
  TABSScanSearchConditionArray conditions;
  conditions.AddCondition(&expression);
  TABSScanSearchCondition& one = conditions.AddCondition(nullptr);
  // Each reference is used before the next AddCondition, so nothing here relies on it outlasting
  // growth of the array.
  one.AddTakenNode(expression, *first);
  TABSScanSearchCondition& two = conditions.AddCondition(nullptr);
  two.AddTakenNode(expression, *third);
  {
    // The indexes name entries of the array, where 0 holds the expression itself. The nodes are
    // out for as long as this object lives, and the end of the block gives them back. The AND
    // stays even with one child.
    TABSDetachedConditions detached = conditions.DetachChosenConditions(1, 2);
    EXPECT_EQ(PrintExpressionTree(expression.Root()), "AND(=[strict](field(b), INTEGER:2))");
  }
  // Returned nodes go to the end, so the order is now b, a, c.
  EXPECT_EQ(PrintExpressionTree(expression.Root()),
            "AND(=[strict](field(b), INTEGER:2), =[strict](field(a), INTEGER:1), =[strict](field(c), INTEGER:3))");

  // A root that is the conjunct itself leaves the expression empty, and an
  // unknown node is not taken in.
  TABSExpression lone;
  ParseInto(lone, "a = 1");
  TABSScanSearchConditionArray lone_conditions;
  lone_conditions.AddCondition(&lone);
  lone_conditions.AddCondition(nullptr).AddTakenNode(lone, *lone.Root());
  {
    TABSDetachedConditions detached = lone_conditions.DetachChosenConditions(1, -1);
    EXPECT_TRUE(lone.IsEmpty());
    TABSExprNodeConst stranger;
    // This node was never lent by the expression and lives on the stack; a tree that accepted it
    // would hold a node it must not own.
    lone.AddCondition(stranger);
    EXPECT_TRUE(lone.IsEmpty());
  }
  EXPECT_EQ(PrintExpressionTree(lone.Root()), "=[strict](field(a), INTEGER:1)");
}

// An expression destroyed while conjuncts are out frees them once.
TEST(ExpressionTest, DestroyedWhileConjunctsAreOut) {
  auto expression = std::make_unique<TABSExpression>();
  ParseInto(*expression, "a = 1 AND b = 2");
  TABSScanSearchConditionArray conditions;
  conditions.AddCondition(expression.get());
  conditions.AddCondition(nullptr).AddTakenNode(*expression, *expression->Root()->Child(1));
  // The two steps are called directly here, without a TABSDetachedConditions object, so nothing
  // puts b = 2 back before the expression goes.
  expression->ReserveConditions(1);
  expression->RemoveScanConditions(conditions, 1, -1);
  EXPECT_EQ(PrintExpressionTree(expression->Root()), "AND(=[strict](field(a), INTEGER:1))");
  // No check follows: freeing the node twice would show as a crash or under a memory checker. The
  // array still refers to the expression and must not be used from here on.
  expression.reset();
}

}  // namespace expression_test
}  // namespace roz

namespace roz {
namespace expression_test {

// Once the SQL layer registers its expressions, an engine runtime started
// without them in its options gives them to the core.
TEST(ExpressionRegistrationTest, RuntimeTakesTheRegisteredExpressions) {
  RegisterSQLExpressions();
  {
    const TABSEngineRuntime runtime;
    std::unique_ptr<IExpression> expression = SQLServices().CreateExpression();
    ASSERT_NE(expression, nullptr);
    EXPECT_NE(dynamic_cast<TABSExpression*>(expression.get()), nullptr);
    TABSVariant quoted;
    quoted.SetAsString("'abc'");
    EXPECT_TRUE(SQLServices().IsDefaultValueExpression(quoted));
  }
  // The first runtime has ended with its block. One started after the defaults are cleared has
  // nothing to hand on, so the core creates no expression.
  TABSEngineRuntime::SetDefaultExpressions(nullptr);
  const TABSEngineRuntime runtime;
  EXPECT_EQ(SQLServices().CreateExpression(), nullptr);
}

}  // namespace expression_test
}  // namespace roz
