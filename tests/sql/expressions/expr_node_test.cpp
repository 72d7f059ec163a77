/*
 * Checks the building blocks of expression trees one at a time, without a parser or a table.
 * Operator codes are tested as plain functions, then the base node's rules for type, size and
 * ownership through two small subclasses: one gives fixed answers as a child, the other overrides
 * nothing, so that the base class itself replies. Constants, the ROWNUM counter and the splitting
 * of field name lists follow. Text literals with byte escapes are GBK, where a character may take
 * two bytes, and many cases exist to show that such a pair is not cut or misread.
 */
#include "engine/sql/expressions/expr_node.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/field_names.h"
#include "engine/sql/expressions/system_node.h"
#include "platform/os/errors.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace expr_node_test {

using ::testing::ElementsAre;

// The codes are written as numbers, so an operator that moves to another code fails here. The loop
// covers the whole range of a byte: gaps such as 10 to 14 must answer "unknown".
TEST(OperatorCodesTest, EveryCodeHasItsNameOrUnknown) {
  const std::map<int, std::string> named = {
      {1, "="},        {2, "<>"},       {3, ">"},       {4, "<"},        {5, ">="},          {6, "<="},
      {7, "NOT"},      {8, "AND"},      {9, "OR"},      {15, "LIKE"},    {16, "NOT LIKE"},   {17, "IS NULL"},
      {18, "IS NOT NULL"}, {21, "+"},   {22, "-"},      {23, "*"},       {24, "/"},          {25, "||"},
      {26, "UPPER"},   {27, "LOWER"},   {28, "TRIM"},   {29, "LTRIM"},   {30, "RTRIM"},      {34, "SUM"},
      {35, "AVG"},     {36, "MIN"},     {37, "MAX"},    {38, "COUNT"},   {39, "COUNT(*)"},
  };
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const auto it = named.find(code);
    EXPECT_EQ(GetOperatorName(static_cast<uint8_t>(code)), it != named.end() ? it->second : "unknown");
  }
}

// Swapping exchanges the operands, negating turns the result round. For code 3, a > b is the same
// as b < a (4), and its opposite is a <= b (6). Equality swaps to itself.
TEST(OperatorCodesTest, SwapAndNegateComparisons) {
  // code, swapped, negated
  const int table[][3] = {{1, 1, 2}, {2, 2, 1}, {3, 4, 6}, {4, 3, 5}, {5, 6, 4}, {6, 5, 3}};
  for (const auto& row : table) {
    SCOPED_TRACE(row[0]);
    EXPECT_EQ(SwapComparisonOperator(static_cast<uint8_t>(row[0])), row[1]);
    EXPECT_EQ(NegateComparisonOperator(static_cast<uint8_t>(row[0])), row[2]);
    // Both are their own inverse.
    EXPECT_EQ(SwapComparisonOperator(SwapComparisonOperator(static_cast<uint8_t>(row[0]))), row[0]);
    EXPECT_EQ(NegateComparisonOperator(NegateComparisonOperator(static_cast<uint8_t>(row[0]))), row[0]);
  }
  // Anything that is not one of the six comparisons gives 0, which callers can tell from every
  // real result in the table.
  for (int code : {0, 7, 8, 15, 17, 21, 49, 255}) {
    EXPECT_EQ(SwapComparisonOperator(static_cast<uint8_t>(code)), 0) << code;
    EXPECT_EQ(NegateComparisonOperator(static_cast<uint8_t>(code)), 0) << code;
  }
}

// A leaf of a fixed type and size that notes its own end.
class Leaf : public TABSExprNode {
 public:
  // The list of names is optional and borrowed: with null nothing is noted, otherwise it must
  // outlive the leaf, because the destructor writes to it.
  Leaf(TABSAdvancedType type, int32_t size, std::vector<std::string>* freed = nullptr, std::string name = {})
      : TABSExprNode(TCaseInsensitive::No, TPartialCompare::No),
        type_(type),
        size_(size),
        freed_(freed),
        name_(std::move(name)) {}
  ~Leaf() override {
    if (freed_ != nullptr) freed_->push_back(name_);
  }
  TABSVariant& GetValue() override { return Value; }
  TABSAdvancedType GetDataType() override { return type_; }
  int32_t GetDataSize() override { return size_; }

 private:
  TABSAdvancedType type_;
  int32_t size_;
  std::vector<std::string>* freed_;
  std::string name_;
};

// For tests that look only at type and size. The size matters to text types, so it defaults to 0.
std::unique_ptr<TABSExprNode> MakeLeaf(TABSAdvancedType type, int32_t size = 0) {
  return std::make_unique<Leaf>(type, size);
}

// A node that keeps every base rule.
class PlainNode : public TABSExprNode {
 public:
  using TABSExprNode::TABSExprNode;
};

// With no children, questions about the whole tree get the answer that holds for an empty set:
// nothing is aggregated, and no field falls outside the list.
TEST(ExprNodeTest, ANodeWithoutChildrenKeepsTheBaseAnswers) {
  PlainNode node(TCaseInsensitive::Yes, TPartialCompare::No);
  EXPECT_EQ(node.Operator, 0);
  EXPECT_TRUE(node.CaseInsensitive);
  EXPECT_FALSE(node.PartialCompare);
  EXPECT_FALSE(node.IsAggregated());
  EXPECT_FALSE(node.IsCountAll());
  EXPECT_TRUE(node.CanEvaluateAtAO(nullptr, nullptr, false, nullptr));
  EXPECT_TRUE(node.FieldsInList("A;B"));
  EXPECT_EQ(node.GetRowValue(0), nullptr);
  EXPECT_EQ(node.GetPrecision(), 0);
  EXPECT_FALSE(node.IsJoinCondition(nullptr, nullptr));
  // The size is 0 and raises nothing, although the type of the same node cannot be determined.
  EXPECT_EQ(node.GetDataSize(), 0);
  test::ExpectEngineError([&] { node.GetDataType(); }, 30283, "Cannot determine expression type");
  // A class without an evaluation of its own is a programming error.
  EXPECT_THROW(node.GetValue(), platform::EAbstractError);
}

// The type is worked out over all children, not taken from the first: a small integer, an integer
// and a float give a float. One child that does not fit, such as a blob beside an integer, or one
// of unknown type spoils the whole result.
TEST(ExprNodeTest, TheResultTypeIsTheCommonTypeOfTheChildren) {
  struct Case {
    std::vector<TABSAdvancedType> children;
    TABSAdvancedType expected;  // atUnknown: 30283
  };
  const Case cases[] = {
      {{atInteger}, atInteger},
      {{atInteger, atLargeInt}, atLargeInt},
      {{atSmallInt, atInteger, atFloat}, atFloat},
      {{atString, atString}, atString},
      {{atAutoInc, atInteger}, atAutoInc},
      {{atInteger, atBlob}, atUnknown},
      {{atInteger, atUnknown}, atUnknown},
  };
  for (const Case& c : cases) {
    PlainNode node(doADD, TCaseInsensitive::No, TPartialCompare::No);
    for (TABSAdvancedType type : c.children) node.AddChild(MakeLeaf(type));
    SCOPED_TRACE(static_cast<int>(c.expected));
    if (c.expected == atUnknown) {
      test::ExpectEngineError([&] { node.GetDataType(); }, 30283, "Cannot determine expression type");
    } else {
      EXPECT_EQ(node.GetDataType(), c.expected);
    }
  }
}

// The children have sizes 10 and 20, so the sum is 30. It is given only if the result is text and
// the operator is +, || or a cast; + counts because it joins strings. Multiplying text, adding
// integers or casting floats gives 0.
TEST(ExprNodeTest, TextSizesAddUpForConcatenationAndCastOnly) {
  struct Case {
    uint8_t op;
    TABSAdvancedType type;
    int32_t expected;
  };
  const Case cases[] = {
      {doADD, atString, 30},     {doCONCAT, atString, 30}, {doCAST, atWideString, 30}, {doCONCAT, atChar, 30},
      {doMUL, atString, 0},      {doADD, atInteger, 0},    {doNone, atString, 0},      {doCAST, atFloat, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    PlainNode node(c.op, MakeLeaf(c.type, 10), MakeLeaf(c.type, 20), TCaseInsensitive::No, TPartialCompare::No);
    EXPECT_EQ(node.GetDataSize(), c.expected);
  }
}

TEST(ExprNodeTest, DestructionFreesEveryChildAndSkipsNullOnes) {
  // Declared outside the block, so it is still alive when the leaves write their names into it.
  std::vector<std::string> freed;
  {
    // The null between the two leaves is a real entry in the child list, and so is the second
    // child of the root.
    auto inner = std::make_unique<PlainNode>(doAND, std::make_unique<Leaf>(atInteger, 0, &freed, "a"), nullptr,
                                             std::make_unique<Leaf>(atInteger, 0, &freed, "b"),
                                             TCaseInsensitive::No, TPartialCompare::No);
    PlainNode root(doOR, std::move(inner), nullptr, TCaseInsensitive::No, TPartialCompare::No);
    root.AddChild(std::make_unique<Leaf>(atInteger, 0, &freed, "c"));
    // Whole-tree operations pass over the null entries too.
    root.Prepare();
    root.ResetAggregate();
    root.AccumulateAggregate();
    root.AssignRecordBuffer(nullptr, 0);
    EXPECT_FALSE(root.IsAggregated());
    EXPECT_TRUE(root.FieldsInList("X"));
    // The base rule looks at the children and not at the operator: an OR over integers is an
    // integer here.
    EXPECT_EQ(root.GetDataType(), atInteger);
  }
  // Children go in list order and depth first: the inner node frees a and b before the root
  // reaches c.
  EXPECT_THAT(freed, ElementsAre("a", "b", "c"));
}

// ---- constants ----

TEST(ConstNodeTest, TypeAndSizeComeFromTheValue) {
  // A constant that was never given a value answers atUnknown, where the base node would raise an
  // error.
  TABSExprNodeConst untyped;
  EXPECT_EQ(untyped.GetDataType(), atUnknown);
  EXPECT_EQ(untyped.GetDataSize(), 0);
  EXPECT_EQ(&untyped.GetValue(), &untyped.Value);
  EXPECT_TRUE(untyped.CanEvaluateAtAO(nullptr, nullptr, true, nullptr));

  TABSExprNodeConst text;
  // The size counts bytes, not characters: 2 + 2 + 1 = 5.
  text.Value.SetAsString("\xD6\xD0\xCE\xC4x");  // two GBK characters and a letter
  EXPECT_EQ(text.GetDataType(), atString);
  EXPECT_EQ(text.GetDataSize(), 5);
  // Setting NULL drops the content but keeps the type, so the node becomes a NULL of type string.
  text.Value.SetNull();
  EXPECT_EQ(text.GetDataType(), atString);
  EXPECT_EQ(text.GetDataSize(), 0);

  TABSExprNodeConst wide;
  // Wide text is counted in bytes too: three UTF-16 units make 6.
  wide.Value.SetAsWideString(u"abc");
  EXPECT_EQ(wide.GetDataType(), atWideString);
  EXPECT_EQ(wide.GetDataSize(), 6);

  TABSExprNodeConst number;
  number.Value.SetAsInt32(7);
  EXPECT_EQ(number.GetDataType(), atInteger);
  EXPECT_EQ(number.GetDataSize(), 0);
  TABSExprNodeConst real;
  real.Value.SetAsDouble(1.5);
  EXPECT_EQ(real.GetDataType(), atFloat);
  TABSExprNodeConst when;
  when.Value.SetAsTimeValue(1000);
  EXPECT_EQ(when.GetDataType(), atTime);
}

// The text is taken as bytes of the engine code page. The concrete class is returned, since the
// methods tested below belong to constants and not to the base node.
std::unique_ptr<TABSExprNodeConst> Text(const std::string& text) {
  auto node = std::make_unique<TABSExprNodeConst>();
  node->Value.SetAsString(text);
  return node;
}

std::unique_ptr<TABSExprNodeConst> Wide(const std::u16string& text) {
  auto node = std::make_unique<TABSExprNodeConst>();
  node->Value.SetAsWideString(text);
  return node;
}

// A prefix pattern has exactly one percent sign, at the very end, with at least one character
// before it. So "%" alone, "a%%" and "a%b%" do not count.
TEST(ConstNodeTest, PrefixPatterns) {
  struct Case {
    const char* text;
    bool prefix;
  };
  const Case cases[] = {
      {"ab%", true},  {"\xD6\xD0%", true}, {"a%", true},  {"%", false},  {"a", false},
      {"%a", false},  {"a%b%", false},     {"a%%", false}, {"ab", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Text(c.text)->IsPrefixPattern(), c.prefix);
  }
  EXPECT_TRUE(Wide(u"\u4E2D%")->IsPrefixPattern());
  EXPECT_FALSE(Wide(u"%")->IsPrefixPattern());
  EXPECT_FALSE(Wide(u"%\u4E2D")->IsPrefixPattern());
}

TEST(ConstNodeTest, StripLastCharTakesAWholeCharacterAndKeepsTheKind) {
  auto gbk = Text("a\xD6\xD0");
  // Two bytes go at once. Cutting one would leave 0xD6, the first half of a character, at the end
  // of the text.
  gbk->StripLastChar();
  EXPECT_EQ(gbk->Value.BaseType(), btString);
  EXPECT_EQ(gbk->Value.GetAsString(), "a");
  auto wide = Wide(u"\u4E2D\u6587");
  wide->StripLastChar();
  EXPECT_EQ(wide->Value.BaseType(), btWideString);
  EXPECT_EQ(wide->Value.GetAsWideString(), u"\u4E2D");
  auto single = Text("x");
  single->StripLastChar();
  // Nothing is left after the only character, and the value becomes a NULL that still is a string.
  EXPECT_TRUE(single->Value.IsNull());
  EXPECT_EQ(single->Value.BaseType(), btString);
}

// The result says whether a trailing asterisk was taken off, 1 or 0. Only one is present, so a
// second call finds none and leaves the text alone. Constants that are not text, or have no value,
// answer 0.
TEST(ConstNodeTest, StripPartialMark) {
  auto marked = Text("\xD6\xD0*");
  EXPECT_EQ(marked->StripPartialMark(), 1);
  EXPECT_EQ(marked->Value.GetAsString(), "\xD6\xD0");
  EXPECT_EQ(marked->StripPartialMark(), 0);
  auto wide = Wide(u"ab*");
  EXPECT_EQ(wide->StripPartialMark(), 1);
  EXPECT_EQ(wide->Value.GetAsWideString(), u"ab");
  auto number = std::make_unique<TABSExprNodeConst>();
  number->Value.SetAsInt32(42);
  EXPECT_EQ(number->StripPartialMark(), 0);
  EXPECT_EQ(std::make_unique<TABSExprNodeConst>()->StripPartialMark(), 0);
}

// Upper case means that no lower-case letter occurs, and the other way round. Text without any
// letters therefore satisfies both. In the last case 0x41 belongs to a two-byte character and only
// the Z counts, so the constant is upper case only.
TEST(ConstNodeTest, UpperAndLowerCaseConstants) {
  struct Case {
    const char* text;
    bool upper;
    bool lower;
  };
  const Case cases[] = {
      {"ABC", true, false},
      {"abc", false, true},
      {"Abc", false, false},
      {"123 -", true, true},
      {"\xD6\xD0", true, true},
      // Second bytes that look like ASCII letters are not letters.
      {"\x81\x61", true, true},
      {"\x81\x41Z", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Text(c.text)->IsUpperCaseConst(), c.upper);
    EXPECT_EQ(Text(c.text)->IsLowerCaseConst(), c.lower);
  }
  // Wide text also knows letters beyond ASCII: the accented capital passes, its small form does
  // not.
  EXPECT_TRUE(Wide(u"\u00C9A")->IsUpperCaseConst());
  EXPECT_FALSE(Wide(u"\u00E9A")->IsUpperCaseConst());
  EXPECT_TRUE(Wide(u"\u00E9a")->IsLowerCaseConst());
  auto number = std::make_unique<TABSExprNodeConst>();
  number->Value.SetAsInt32(1);
  // A number is neither, unlike text without letters, which is both.
  EXPECT_FALSE(number->IsUpperCaseConst());
  EXPECT_FALSE(number->IsLowerCaseConst());
}

// ---- ROWNUM ----

TEST(SystemNodeTest, RowNumCountsOnOverEveryEvaluationOfOneNode) {
  // The counter lives in the node and moves with each call of GetValue, so evaluating twice for
  // one row would use up two numbers.
  TABSExprNodeSystem rownum(doROWNUM, false, "", "", "");
  EXPECT_EQ(rownum.GetDataType(), atInteger);
  EXPECT_EQ(rownum.GetDataSize(), 0);
  for (int32_t expected = 1; expected <= 5; ++expected) {
    TABSVariant& value = rownum.GetValue();
    // The result is a reference to the node's own value, which the next call overwrites. A caller
    // that needs the old number has to copy it.
    EXPECT_EQ(&value, &rownum.Value);
    EXPECT_EQ(value.BaseType(), btInteger);
    EXPECT_EQ(value.GetAsInt32(), expected);
  }
  // Another node counts on its own.
  TABSExprNodeSystem other(doROWNUM, false, "", "", "");
  EXPECT_EQ(other.GetValue().GetAsInt32(), 1);
  // The counter wraps as a 32-bit integer.
  rownum.RowCounter = INT32_MAX;
  // The counter is raised before it is read, so the step past INT32_MAX shows in this very call.
  // Overflow of a signed integer is undefined in C++, so the wrap must come from arithmetic that
  // defines it.
  EXPECT_EQ(rownum.GetValue().GetAsInt32(), INT32_MIN);
  EXPECT_EQ(rownum.GetValue().GetAsInt32(), INT32_MIN + 1);
}

TEST(SystemNodeTest, AnotherOperatorIsUnknown) {
  TABSExprNodeSystem node(doADD, false, "", "", "");
  test::ExpectEngineError([&] { node.GetValue(); }, 30338, "Unknown operator: '+'");
  // Asking for the type of an unsupported operator gives atUnknown, while asking for its value
  // raises an error.
  EXPECT_EQ(node.GetDataType(), atUnknown);
  // This operator has no entry in the name table, so the message carries the fallback name.
  TABSExprNodeSystem unnamed(doPOS, false, "", "", "");
  test::ExpectEngineError([&] { unnamed.GetValue(); }, 30338, "Unknown operator: 'unknown'");
}

// ---- field name lists ----

TEST(FieldNamesTest, ExtractFieldNameWalksTheList) {
  // Blanks, tabs and control characters around a name are cut off, and two separators in a row
  // give an empty name.
  const std::string text = " a ;\tB\x01;;c";
  // The position counts from 1 and is moved past the separator by each call, here 1, 5, 9, 10 and
  // 12. The text has ten characters, so the last step lands on 12, as if a separator followed the
  // end. The loop ends once the position exceeds the length.
  int32_t position = 1;
  std::vector<std::string> names;
  while (position <= static_cast<int32_t>(text.size())) names.push_back(ExtractFieldName(text, position));
  EXPECT_THAT(names, ElementsAre("a", "B", "", "c"));
  EXPECT_EQ(position, static_cast<int32_t>(text.size()) + 2);
}

// The list is replaced, not extended, so "old" disappears. A separator at the end adds no empty
// name, but one standing alone yields a single empty name, and an empty text yields none.
TEST(FieldNamesTest, SplitFieldNamesUpperCasesEachName) {
  std::vector<std::string> list = {"old"};
  SplitFieldNames(list, "id; Name ;;fItemID;");
  EXPECT_THAT(list, ElementsAre("ID", "NAME", "", "FITEMID"));
  SplitFieldNames(list, "");
  EXPECT_TRUE(list.empty());
  SplitFieldNames(list, ";");
  EXPECT_THAT(list, ElementsAre(""));
  // The literal is split because the letter a is a hex digit and would be read as part of the
  // escape. Only that letter changes case, the two-byte character stays.
  SplitFieldNames(list, "\xD6\xD0" "a");
  EXPECT_THAT(list, ElementsAre("\xD6\xD0" "A"));
}

}  // namespace expr_node_test
}  // namespace roz
