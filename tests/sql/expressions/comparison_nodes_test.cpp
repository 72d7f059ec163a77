// Comparison and Boolean nodes: three-valued truth tables, the NULL rules,
// IN, BETWEEN and LIKE, and the index-scan questions.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/schema/index_def.h"
#include "engine/sql/expressions/comparison_nodes.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/function_nodes.h"
#include "engine/sql/expressions/tree_printer.h"
#include "engine/sql/lexer/lexer.h"

namespace roz {
namespace comparison_nodes_test {

// Moves the native error number from the end of the message to the front, giving lines such as
// "error 30117 Unknown operator: 'AND'". The search runs from the back so that the same words
// inside the message itself would not cut it short. A message without that ending is kept whole.
std::string ErrorText(const EABSException& e) {
  std::string message = e.Message();
  if (const size_t tail = message.rfind(" - Native error: "); tail != std::string::npos) message.resize(tail);
  return "error " + std::to_string(e.NativeError()) + " " + message;
}

// Parses a condition of constants and prints its value.
std::string Eval(std::string_view text, bool nocase = false) {
  try {
    TABSLexer lexer(text, nullptr);
    // A text with no command in it gives the word "blank", so it cannot be mistaken for a value or
    // an error.
    if (!lexer.GetNextCommand()) return "blank";
    TABSExpression expression;
    // Comparison nodes receive their case rule when they are constructed, so the flag has to be
    // set before parsing.
    expression.State.CaseInsensitive = nocase;
    expression.ParseBooleanCondition(nullptr, lexer);
    // Keeping NULL lets an unknown result show as NULL:LOGICAL, which the truth tables below
    // depend on. Without that they could not tell unknown from false.
    TABSVariant* value = expression.GetValue(KeepNull::Yes);
    return value == nullptr ? "empty" : FormatValueForTree(*value);
  } catch (const EABSException& e) {
    return ErrorText(e);
  } catch (const std::exception& e) {
    // Errors that are no EABSException, such as the one from SQRT(-1), end up here.
    // DecidingChildEndsTheEvaluation looks for this prefix.
    return std::string("exception ") + e.what();
  }
}

struct Case {
  const char* Text;
  const char* Expected;
};

// A failed case does not stop the others, and the expression's text is printed with it.
void RunCases(const std::vector<Case>& cases, bool nocase = false) {
  for (const Case& c : cases) EXPECT_EQ(Eval(c.Text, nocase), c.Expected) << c.Text;
}

// An empty optional gives a NULL that still has the type INTEGER, so a comparison sees two
// operands of the same type whether or not one is NULL.
std::unique_ptr<TABSExprNode> Int(std::optional<int32_t> value) {
  auto node = std::make_unique<TABSExprNodeConst>();
  if (value) {
    node->Value.SetAsInt32(*value);
  } else {
    node->Value.Clear(btInteger);
  }
  return node;
}

// A strict comparison with a NULL on either side is false for each operator tried, doNE included.
// Without strictness NULL acts as a value that equals another NULL and is less than any number:
// NULL < 5 and 5 > NULL are true, NULL <> NULL is false.
TEST(ComparisonNodeTest, SixComparisonsStrictAndNotAgainstNulls) {
  struct Row {
    uint8_t Op;
    std::optional<int32_t> Left;
    std::optional<int32_t> Right;
    bool Strict;
    bool Expected;
  };
  const std::optional<int32_t> null;
  const Row rows[] = {
      {doEQ, 5, null, true, false},     {doNE, 5, null, true, false},     {doEQ, null, null, true, false},
      {doLT, null, 5, true, false},     {doGT, 5, null, true, false},     {doGE, null, null, true, false},
      {doLE, null, null, true, false},  {doEQ, 5, 5, true, true},         {doNE, 4, 5, true, true},
      {doEQ, null, null, false, true},  {doLT, null, 5, false, true},     {doNE, 5, null, false, true},
      {doGT, 5, null, false, true},     {doGE, null, null, false, true},  {doLE, null, 5, false, true},
      {doGT, null, 5, false, false},    {doNE, null, null, false, false}, {doLE, 5, 4, false, false},
      {doGE, 4, 5, true, false},        {doLT, 4, 5, true, true},
  };
  for (const Row& row : rows) {
    // The node is built directly because the parsed comparisons of the next test show only the
    // strict rule.
    TABSExprNodeComparison node(row.Op, Int(row.Left), Int(row.Right), row.Strict, TCaseInsensitive::No,
                                TPartialCompare::No);
    TABSVariant& value = node.GetValue();
    ASSERT_FALSE(value.IsNull());
    // A NULL operand is printed as -1, which no row uses as a number.
    EXPECT_EQ(value.GetAsBoolean() != 0, row.Expected)
        << GetOperatorName(row.Op) << " " << (row.Left ? *row.Left : -1) << " " << (row.Right ? *row.Right : -1)
        << " strict=" << row.Strict;
  }
}

// A parsed = with NULL is false and not NULL, but BETWEEN with a NULL bound gives NULL when the
// other bound does not exclude the value. IN and BETWEEN ignore case even where = respects it: by
// character code 'B' is 66 and 'a' is 97, so 'B' BETWEEN 'a' AND 'c' holds only because case is
// ignored.
TEST(ComparisonNodeTest, ParsedComparisonsAndCase) {
  RunCases({{"5 = NULL", "LOGICAL:false"},
       {"5 <> NULL", "LOGICAL:false"},
       {"NULL = NULL", "LOGICAL:false"},
       {"'abc' = 'ABC'", "LOGICAL:false"},
       {"'abc' < 'abd'", "LOGICAL:true"},
       {"'ABC' IN ('abc')", "LOGICAL:true"},
       {"'B' BETWEEN 'a' AND 'c'", "LOGICAL:true"},
       {"'b' NOT BETWEEN 'A' AND 'C'", "LOGICAL:false"},
       {"2 BETWEEN 1 AND NULL", "NULL:LOGICAL"},
       {"1.5 = 1.5", "LOGICAL:true"},
       {"DATE '2024-01-02' > DATE '2024-01-01'", "LOGICAL:true"}});
  // The same comparisons turn around once the expression is set to ignore case.
  RunCases({{"'abc' = 'ABC'", "LOGICAL:true"}, {"'abc' <> 'ABC'", "LOGICAL:false"}}, true);
}

// An unknown operand leaves the result unknown unless the other one decides it: FALSE decides an
// AND and TRUE decides an OR, on either side. In the last case x comes first and has no dataset to
// read from, so the error is raised before TRUE can decide.
TEST(BooleanNodeTest, NotAndOrInThreeValuedLogic) {
  RunCases({
      {"NOT TRUE", "LOGICAL:false"},
      {"NOT (NULL)", "NULL:LOGICAL"},
      {"TRUE AND TRUE", "LOGICAL:true"},
      {"TRUE AND NULL", "NULL:LOGICAL"},
      {"NULL AND FALSE", "LOGICAL:false"},
      {"FALSE OR NULL", "NULL:LOGICAL"},
      {"NULL OR TRUE", "LOGICAL:true"},
      {"FALSE OR FALSE", "LOGICAL:false"},
      {"x IS UNKNOWN OR TRUE", "error 30196 Dataset and AO not assigned"},
  });
}

TEST(BooleanNodeTest, DecidingChildEndsTheEvaluation) {
  // SQRT(-1) raises when evaluated, so a result proves it was never reached.
  RunCases({{"FALSE AND SQRT(-1) = 1", "LOGICAL:false"},
       {"TRUE OR SQRT(-1) = 1", "LOGICAL:true"},
       {"NULL AND FALSE AND SQRT(-1) = 1", "LOGICAL:false"}});
  // This is the counterpart of the cases above. TRUE does not decide an AND, so the square root is
  // evaluated and raises. Searching backwards from position 0 can match only at the start, which
  // makes it a test for the prefix.
  EXPECT_NE(Eval("TRUE AND SQRT(-1) = 1").rfind("exception", 0), std::string::npos);
}

// A NULL in the list is an entry that does not match, so 2 IN (1, NULL) is false and 2 NOT IN (1,
// NULL) is true, where standard SQL gives unknown for both. A NULL on the left does give NULL, and
// NOT leaves it so.
TEST(BooleanNodeTest, InListsWithNulls) {
  RunCases({{"2 IN (1, NULL)", "LOGICAL:false"},
       {"1 IN (1, NULL)", "LOGICAL:true"},
       {"NULL IN (1, 2)", "NULL:LOGICAL"},
       {"NOT (NULL IN (1))", "NULL:LOGICAL"},
       {"2 NOT IN (1, NULL)", "LOGICAL:true"},
       {"NULL NOT IN (1)", "NULL:LOGICAL"},
       {"IS NULL", "error 30066 Boolean expression expected, but 'IS' found at line 1, column 1"}});
}

// An empty text counts as NULL, so '' IS NOT NULL is false. The comparison 1 = NULL yields false
// and not an unknown value, so IS UNKNOWN does not hold for it.
TEST(BooleanNodeTest, IsNull) {
  RunCases({{"NULL IS NULL", "LOGICAL:true"},
       {"1 IS NULL", "LOGICAL:false"},
       {"'' IS NOT NULL", "LOGICAL:false"},
       {"(1 = NULL) IS UNKNOWN", "LOGICAL:false"}});
}

// The two sides treat NULL differently: a NULL text still matches '%' but not a pattern that asks
// for a character, while a NULL pattern gives NULL. Each doubled backslash is a single one in the
// SQL text, so 'a\%c' with that escape asks for a real percent sign, which 'a%c' has and 'abc' has
// not. Numbers are refused and not converted.
TEST(BooleanNodeTest, Like) {
  RunCases({
      {"NULL LIKE '%'", "LOGICAL:true"},
      {"NULL LIKE 'a_%'", "LOGICAL:false"},
      {"'abc' LIKE NULL", "NULL:LOGICAL"},
      {"'a%c' LIKE 'a\\%c' ESCAPE '\\'", "LOGICAL:true"},
      {"'abc' LIKE 'a\\%c' ESCAPE '\\'", "LOGICAL:false"},
      {"'ab' LIKE 'ab%%'", "LOGICAL:false"},
      {"'ab' LIKE 'ab%'", "LOGICAL:true"},
      {"'abc' LIKE 'a_c'", "LOGICAL:true"},
      {"'a_c' LIKE 'a_c%'", "LOGICAL:true"},
      {"'abcd' LIKE 'a_c%'", "LOGICAL:true"},
      {"'ABC' LIKE 'a_c'", "LOGICAL:false"},
      {"'abc' NOT LIKE 'a_c'", "LOGICAL:false"},
      {"1 LIKE 2", "error 30120 Not string argument in function 'LIKE'"},
  });
  RunCases({{"'ABC' LIKE 'a_c'", "LOGICAL:true"}}, true);

  // Wide constants are put into nodes directly, so that LIKE is also tried on UTF-16 text. The
  // text is added first and the pattern second, and the order decides which is which.
  auto wide = [](std::u16string_view text) {
    auto node = std::make_unique<TABSExprNodeConst>();
    node->Value.SetAsWideString(text);
    return node;
  };
  TABSExprNodeBoolean like(doLIKE, "", TCaseInsensitive::No, TPartialCompare::No);
  like.AddChild(wide(u"\u00e4bc"));
  like.AddChild(wide(u"_b%"));
  EXPECT_EQ(like.GetValue().GetAsBoolean(), 1);
  // The second constructor argument is the escape text. With "!" the pair !_ stands for a real
  // underscore, and the pattern matches the two characters a_.
  TABSExprNodeBoolean wide_escape(doLIKE, "!", TCaseInsensitive::No, TPartialCompare::No);
  wide_escape.AddChild(wide(u"a_"));
  wide_escape.AddChild(wide(u"a!_"));
  EXPECT_EQ(wide_escape.GetValue().GetAsBoolean(), 1);
}

// Each class is given an operator that belongs elsewhere, and each reports it under its own
// number, 30117 or 30116. The error comes on evaluation, not on construction. The Boolean node has
// no children at all, so the operator must be refused without reading one.
TEST(BooleanNodeTest, UnknownOperators) {
  TABSExprNodeComparison comparison(doAND, Int(1), Int(1), true, TCaseInsensitive::No, TPartialCompare::No);
  TABSExprNodeBoolean boolean(doADD, "", TCaseInsensitive::No, TPartialCompare::No);
  // The element type is spelled out because the two addresses have different types and no common
  // one could be deduced.
  for (TABSExprNode* node : std::initializer_list<TABSExprNode*>{&comparison, &boolean}) {
    try {
      node->GetValue();
      ADD_FAILURE() << "no error";
    } catch (const EABSException& e) {
      EXPECT_EQ(ErrorText(e), node == &comparison ? "error 30117 Unknown operator: 'AND'"
                                                  : "error 30116 Unknown operator: '+'");
    }
  }
}

// ---- index-scan questions ----

std::unique_ptr<TABSExprNodeField> Field(std::string name, TABSBaseType type, int32_t size, bool outer = false) {
  // Fills in by hand the type, size and field number, so the index questions can be asked without
  // a dataset. A field marked as outer belongs to an enclosing query and has a fixed value during
  // the scan, which lets it stand on the value side of a comparison.
  auto field = std::make_unique<TABSExprNodeField>(nullptr, "", std::move(name));
  field->BaseType = type;
  field->DataSize = size;
  field->IsOuter = outer;
  field->FieldNo = 0;
  return field;
}

std::unique_ptr<TABSExprNode> Text(std::string_view text) {
  auto node = std::make_unique<TABSExprNodeConst>();
  node->Value.SetAsString(text);
  return node;
}

// Puts UPPER or LOWER around a field, to ask whether an index that ignores case can still answer
// the comparison.
std::unique_ptr<TABSExprNode> CaseFunction(uint8_t op, std::unique_ptr<TABSExprNode> child) {
  auto node = std::make_unique<TABSExprNodeString>(op);
  node->AddChild(std::move(child));
  return node;
}

// A plain description of an index that the table below can copy freely. Fill turns it into a real
// definition just before use.
struct IndexSpec {
  std::vector<std::string> Columns;
  bool NoCase = false;
  bool Temporary = false;
  int32_t Owner = -1;
};

// The braces fill the members of IndexSpec in their declared order, so the two flags and the owner
// must stay in step with that order.
IndexSpec Index(std::vector<std::string> columns, bool nocase = false, bool temporary = false, int32_t owner = -1) {
  return {std::move(columns), nocase, temporary, owner};
}

// Columns are appended to what the definition already has, so it must start out empty. One case
// setting is applied to all columns of the index.
void Fill(TABSIndexDef& def, const IndexSpec& spec) {
  for (const std::string& name : spec.Columns) {
    TABSIndexColumn column;
    column.FieldName = name;
    column.CaseInsensitive = spec.NoCase ? 0xFF : 0;
    def.Columns.push_back(column);
  }
  def.Temporary = spec.Temporary ? 1 : 0;
  def.OwnerSessionID = spec.Owner;
}

// Asks each condition whether a given column of an index can serve it. The answer depends on the
// operator, the field and value types, the case rules, the index's owner and the column's place in
// the index.
TEST(ScanHooksTest, CanUseIndexColumnRules) {
  struct Row {
    const char* Name;
    // The row holds a function and not the node itself, because a unique_ptr cannot be copied and
    // a vector copies its rows from the braces.
    std::function<std::unique_ptr<TABSExprNode>()> Make;
    IndexSpec Index;
    int32_t Position;
    // This is the operator code used on the preceding index column: the row named after = passes 1
    // and the one named after > passes 3. Rows about the first column pass 0.
    int32_t Previous;
    // For a temporary index this number is compared with the owner: owner 7 against 1 is refused,
    // owner 1 against 1 is accepted. The rows about a second column pass -1.
    int32_t IndexId;
    bool Expected;
  };
  // The rows' functions refer to this helper and the next one by reference, so both must exist for
  // as long as the rows are used.
  const auto cmp = [](uint8_t op, std::unique_ptr<TABSExprNode> l, std::unique_ptr<TABSExprNode> r,
                      bool nocase = false, bool partial = false) -> std::unique_ptr<TABSExprNode> {
    return std::make_unique<TABSExprNodeComparison>(op, std::move(l), std::move(r), true, TCaseInsensitive(nocase),
                                                    TPartialCompare(partial));
  };
  // Despite its name it accepts any Boolean operator with one child. The rows also use it for
  // doNOT and for doEQ on a BLOB.
  const auto is_null = [](uint8_t op, std::unique_ptr<TABSExprNode> child) -> std::unique_ptr<TABSExprNode> {
    auto node = std::make_unique<TABSExprNodeBoolean>(op, "", TCaseInsensitive::No, TPartialCompare::No);
    node->AddChild(std::move(child));
    return node;
  };
  // The column name is matched without case, and a field on the right is turned round, so 5 > A is
  // asked as A < 5. A text must be shorter than the field: 'abc' is refused for size 3 and
  // accepted for size 4. The index and the comparison must agree on case. UPPER needs an index
  // that ignores case and a constant already in upper case, since no upper-case result equals
  // 'Abc'. A second column serves = or IS NULL, and only after an equality on the first.
  const std::vector<Row> rows = {
      {"A = 5", [&] { return cmp(doEQ, Field("A", btInteger, 0), Int(5)); }, Index({"a"}), 0, 0, 1, true},
      {"5 > A turns", [&] { return cmp(doGT, Int(5), Field("A", btInteger, 0)); }, Index({"A"}), 0, 0, 1, true},
      {"other column", [&] { return cmp(doEQ, Field("B", btInteger, 0), Int(5)); }, Index({"A"}), 0, 0, 1, false},
      {"two fields", [&] { return cmp(doEQ, Field("A", btInteger, 0), Field("B", btInteger, 0)); }, Index({"A"}), 0,
       0, 1, false},
      {"outer field value", [&] { return cmp(doEQ, Field("A", btInteger, 0), Field("B", btInteger, 0, true)); },
       Index({"A"}), 0, 0, 1, true},
      {"another owner's temporary", [&] { return cmp(doEQ, Field("A", btInteger, 0), Int(5)); },
       Index({"A"}, false, true, 7), 0, 0, 1, false},
      {"own temporary", [&] { return cmp(doEQ, Field("A", btInteger, 0), Int(5)); }, Index({"A"}, false, true, 1), 0,
       0, 1, true},
      {"MEMO", [&] { return cmp(doEQ, Field("A", btMemo, 0), Text("x")); }, Index({"A"}), 0, 0, 1, false},
      {"BLOB", [&] { return is_null(doEQ, Field("A", btBlob, 0)); }, Index({"A"}), 0, 0, 1, false},
      {"case differs", [&] { return cmp(doEQ, Field("A", btString, 10), Text("x")); }, Index({"A"}, true), 0, 0, 1,
       false},
      {"case agrees", [&] { return cmp(doEQ, Field("A", btString, 10), Text("x"), true); }, Index({"A"}, true), 0, 0,
       1, true},
      {"partial", [&] { return cmp(doEQ, Field("A", btString, 10), Text("x"), false, true); }, Index({"A"}), 0, 0, 1,
       false},
      {"<>", [&] { return cmp(doNE, Field("A", btInteger, 0), Int(5)); }, Index({"A"}), 0, 0, 1, false},
      {"value as long as the field", [&] { return cmp(doEQ, Field("A", btString, 3), Text("abc")); }, Index({"A"}),
       0, 0, 1, false},
      {"value shorter", [&] { return cmp(doEQ, Field("A", btString, 4), Text("abc")); }, Index({"A"}), 0, 0, 1, true},
      {"second column after =", [&] { return cmp(doEQ, Field("B", btInteger, 0), Int(5)); }, Index({"A", "B"}), 1, 1,
       -1, true},
      {"second column after >", [&] { return cmp(doEQ, Field("B", btInteger, 0), Int(5)); }, Index({"A", "B"}), 1, 3,
       -1, false},
      {"second column >", [&] { return cmp(doGT, Field("B", btInteger, 0), Int(5)); }, Index({"A", "B"}), 1, 1, -1,
       false},
      {"UPPER fitting", [&] { return cmp(doEQ, CaseFunction(doUPPER, Field("A", btString, 10)), Text("ABC")); },
       Index({"A"}, true), 0, 0, 1, true},
      {"UPPER not fitting", [&] { return cmp(doEQ, CaseFunction(doUPPER, Field("A", btString, 10)), Text("Abc")); },
       Index({"A"}, true), 0, 0, 1, false},
      {"LOWER fitting", [&] { return cmp(doEQ, CaseFunction(doLOWER, Field("A", btString, 10)), Text("abc")); },
       Index({"A"}, true), 0, 0, 1, true},
      {"UPPER on a case index only", [&] { return cmp(doEQ, CaseFunction(doUPPER, Field("A", btString, 10)), Text("ABC")); },
       Index({"A"}), 0, 0, 1, false},
      {"IS NULL", [&] { return is_null(doISNULL, Field("A", btInteger, 0)); }, Index({"A"}), 0, 0, 1, true},
      {"IS NOT NULL", [&] { return is_null(doISNOTNULL, Field("A", btInteger, 0)); }, Index({"A"}), 0, 0, 1, true},
      {"IS NULL second", [&] { return is_null(doISNULL, Field("B", btInteger, 0)); }, Index({"A", "B"}), 1, 1, -1,
       true},
      {"IS NOT NULL second", [&] { return is_null(doISNOTNULL, Field("B", btInteger, 0)); }, Index({"A", "B"}), 1, 1,
       -1, false},
      {"NOT", [&] { return is_null(doNOT, Field("A", btLogical, 0)); }, Index({"A"}), 0, 0, 1, false},
  };
  for (const Row& row : rows) {
    // Node and definition are made anew for each row, so no state carries over from one question
    // to the next.
    std::unique_ptr<TABSExprNode> node = row.Make();
    TABSIndexDef def;
    Fill(def, row.Index);
    EXPECT_EQ(node->CanUseIndexColumn(row.Position, row.Previous, row.IndexId, def), row.Expected) << row.Name;
  }
}

}  // namespace comparison_nodes_test
}  // namespace roz
