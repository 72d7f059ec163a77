// CAST with its size table, both CASE forms, COALESCE and MIMETOBIN
// through the parser, with the casts that sizing puts in front of results
// of other types.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/function_nodes.h"
#include "tests/sql/expressions/function_eval.h"

namespace roz::test {
namespace cast_case_functions_test {

// A cast to text with no written size takes its size from the operand's type. Text and byte
// columns pass on their own size, numbers and dates get a fixed width, and memos get 4096. The
// size does not depend on which text type is the target.
TEST(CastNodeTest, SizeTableByOperandType) {
  struct Row {
    TABSAdvancedType Type;
    int32_t Declared;  // the column's own size
    int32_t Expected;
  };
  // The whole-number widths match the longest value with its sign: -128 takes 4, -32768 takes 6,
  // -2147483648 takes 11 and -9223372036854775808 takes 20. The unsigned types need no sign, so
  // 4294967295 takes 10. An auto-increment type has the same width as its plain type.
  const Row rows[] = {
      {atChar, 5, 5},          {atString, 7, 7},           {atWideChar, 3, 3},         {atWideString, 4, 4},
      {atBytes, 8, 8},         {atVarBytes, 9, 9},         {atBlob, 0, 0},             {atGraphic, 0, 0},
      {atShortInt, 0, 4},      {atAutoIncShortInt, 0, 4},  {atSmallInt, 0, 6},         {atAutoIncSmallInt, 0, 6},
      {atInteger, 0, 11},      {atAutoInc, 0, 11},         {atAutoIncInteger, 0, 11},  {atLargeInt, 0, 20},
      {atAutoIncLargeInt, 0, 20}, {atByte, 0, 3},          {atAutoIncByte, 0, 3},      {atWord, 0, 5},
      {atAutoIncWord, 0, 5},   {atLogical, 0, 5},          {atCardinal, 0, 10},        {atAutoIncCardinal, 0, 10},
      {atSingle, 0, 26},       {atFloat, 0, 26},           {atExtended, 0, 26},        {atDate, 0, 26},
      {atTime, 0, 26},         {atDateTime, 0, 26},        {atTimeStamp, 0, 26},       {atCurrency, 0, 21},
      {atMemo, 0, 4096},       {atFormattedMemo, 0, 4096}, {atWideMemo, 0, 4096},      {atGuid, 38, 38},
  };
  for (const Row& row : rows) {
    RowOperator columns;
    columns.Add("c", row.Type, row.Declared);
    for (const char* target : {"STRING", "CHAR", "WIDESTRING"}) {
      const std::string text = std::string("CAST(c AS ") + target + ")";
      // The column has no value, so each result is NULL and the check rests on the declared type
      // and size alone. The expected text is put together from the target's name, the size and the
      // target's base type.
      EXPECT_EQ(Typed(text, &columns),
                std::string(target) + "(" + std::to_string(row.Expected) + ") NULL:" +
                    std::string(BaseTypeName(AdvancedTypeToBaseType(SQLTypeNameToAdvancedType(target)))))
          << AdvancedTypeName(row.Type) << " as " << target;
    }
  }
  // A written size wins; a target that is no text has no size.
  RowOperator columns;
  // The written 3 replaces the 11 that an INTEGER column would get by the table.
  columns.AddInt("i", 5);
  ExpectTyped({
      {"CAST(i AS STRING(3))", "STRING(3) STRING:5"},
      {"CAST(i AS FLOAT)", "FLOAT(0) FLOAT:5"},
  }, &columns);
}

// A constant node with no value set has no type to look up in the size table. Asking for the size
// is enough to raise the error; no value is read.
TEST(CastNodeTest, OperandWithoutASizeRuleRaises) {
  TABSExprNodeCast cast(atString);
  cast.AddChild(std::make_unique<TABSExprNodeConst>());  // a value of no type
  try {
    cast.GetDataSize();
    FAIL() << "no error";
  } catch (const EABSException& e) {
    EXPECT_EQ(ErrorLine(e), "error 30466 Unsupported data type 'Unknown'");
  }
}

// A value longer than its target is cut without an error, numbers turned to text included: 12345
// in STRING(3) is 123. A cut to nothing gives NULL, as CHAR(0) shows. The Chinese characters take
// two bytes each, so CHAR(3) has room for one and a half and keeps one, while CHAR(4) keeps two.
TEST(CastNodeTest, ValuesAndTheirCuts) {
  ExpectTyped({
      {"CAST('abcdef' AS CHAR(3))", "CHAR(3) CHAR:abc"},
      {"CAST(12345 AS STRING)", "STRING(11) STRING:12345"},
      {"CAST(12345 AS STRING(3))", "STRING(3) STRING:123"},
      {"CAST('12' AS INTEGER)", "INTEGER(0) INTEGER:12"},
      {"CAST(NULL AS INTEGER)", "INTEGER(0) NULL:INTEGER"},
      {"CAST(NULL AS CHAR(3))", "CHAR(3) NULL:CHAR"},
      {"CAST('abc' AS CHAR(0))", "CHAR(0) NULL:CHAR"},
      // A time of 0 converts to the empty text, which is NULL.
      {"CAST(TIME '00:00:00' AS STRING)", "STRING(26) NULL:STRING"},
      {"CAST(TIME '00:00:00' AS WIDESTRING)", "WIDESTRING(26) NULL:WIDESTRING"},
      // A double-byte character is never cut in half.
      {"CAST('电缆线' AS CHAR(3))", "CHAR(3) CHAR:电"},
      {"CAST('电缆线' AS CHAR(4))", "CHAR(4) CHAR:电缆"},
  });
  // A NULL size raises and does not count as no size. In the second case x belongs to no row, yet
  // the error names BLOB, so the target type is refused before the operand matters.
  ExpectEval({
      {"CAST('abc' AS CHAR(NULL))", "error 30016 Value is Null"},
      {"CAST(x AS BLOB)", "error 30077 Cannot convert an expression to specified type: 'BLOB'"},
  });
  // Wide text is measured in UTF-16 units. The emoji in e takes two of them, so a cut at 2 would
  // split it, and the letter a alone remains, with length 1.
  RowOperator row;
  row.AddText("w", atWideString, 10, "电缆线");
  row.AddText("e", atWideString, 10, "a😀b");
  // Without a size a text keeps 4096 characters: bytes of 8-bit text, cut
  // at a character start, and UTF-16 units of wide text.
  row.AddText("long", atString, 5000, std::string(5000, 'x'));
  // One letter and 2048 two-byte characters make 4097 bytes. The default limit of 4096 falls in
  // the middle of the last character, which is dropped whole, leaving 1 + 2047 * 2 = 4095.
  std::string odd = "a";
  for (int i = 0; i < 2048; ++i) odd += "缆";
  row.AddText("odd", atString, 5000, odd);
  ExpectEval({
      {"CAST(w AS WIDESTRING(2))", "WIDESTRING:电缆"},
      {"LENGTH(CAST(e AS WIDESTRING(2)))", "INTEGER:1"},
      {"LENGTH(CAST(long AS STRING))", "INTEGER:4096"},
      {"LENGTH(CAST(odd AS STRING))", "INTEGER:4095"},
      {"LENGTH(CAST(long AS WIDESTRING))", "INTEGER:4096"},
  }, &row);
}

TEST(CastNodeTest, ATextThatFitsLeavesTheFieldSlotBehind) {
  // A field's text comes in the field's whole slot, zeros after the text;
  // the cast's value must fit a column of the cast's own size.
  RowOperator row;
  TABSVariant slot;
  // Ten characters and a terminator make 11 bytes. The initializer sets five letters and the
  // language fills the other six with zeros.
  const char padded[11] = {'K', 'a', 'b', 'e', 'l'};
  slot.SetBuffer(padded, sizeof padded, btString, CopyMode::Copy);
  row.Add("s", atString, 10, &slot);
  TABSVariant wide_slot;
  const std::u16string wide = u"电缆线";
  // The wide slot for 8 characters and a terminator is 9 * 2 = 18 bytes, of which the text fills
  // the first 6.
  std::string wide_bytes(18, '\0');
  std::memcpy(wide_bytes.data(), wide.data(), wide.size() * 2);
  wide_slot.SetBuffer(wide_bytes.data(), static_cast<int32_t>(wide_bytes.size()), btWideString, CopyMode::Copy);
  row.Add("w", atWideString, 8, &wide_slot);
  // DataSize counts the bytes of the text plus one terminator, not those of the slot or the
  // declared size. Kabel takes 5 + 1 = 6 even as CHAR(7), and as wide text (5 + 1) * 2 = 12. Three
  // wide characters take (3 + 1) * 2 = 8, where the slot had 18.
  const struct {
    const char* Text;
    const char* Value;
    int32_t DataSize;
  } cases[] = {
      {"CAST(s AS STRING(5))", "STRING:Kabel", 6},   {"CAST(s AS CHAR(7))", "CHAR:Kabel", 6},
      {"CAST(s AS STRING(4))", "STRING:Kabe", 5},    {"CAST(w AS WIDESTRING(3))", "WIDESTRING:电缆线", 8},
      {"CAST(w AS WIDESTRING(2))", "WIDESTRING:电缆", 6}, {"CAST(s AS WIDESTRING(5))", "WIDESTRING:Kabel", 12},
  };
  for (const auto& c : cases) {
    const std::string got = WithExpression(c.Text, &row, [](TABSExpression& expression) {
      const TABSVariant& value = expression.Root()->GetValue();
      return ValueText(value) + " " + std::to_string(value.DataSize());
    });
    EXPECT_EQ(got, std::string(c.Value) + " " + std::to_string(c.DataSize)) << c.Text;
  }
}

TEST(CastNodeTest, ASizeReadFromTheRowDeclaresTheDefault) {
  // The column is made from whichever row is at hand, so a size that is
  // an expression over the row declares the default size; each row's own
  // size still cuts its text, and never beyond the default.
  RowOperator row;
  // With n = 2 the cast to STRING(n) gives two characters and n + 1 gives three, while both
  // declare 4096. SUBSTRING follows the same rule and counts positions from 1, so position 2 of
  // abcdef with length n is bc.
  row.AddInt("n", 2);
  row.AddText("s", atString, 5000, std::string(5000, 'x'));
  TABSVariant memo;
  memo.SetBuffer("abcdef", 6, btMemo, CopyMode::Copy);
  row.Add("m", atMemo, 0, &memo);
  ExpectTyped({
      {"CAST(s AS STRING(n))", "STRING(4096) STRING:xx"},
      {"CAST(s AS STRING(n + 1))", "STRING(4096) STRING:xxx"},
      {"SUBSTRING(m, 2, n)", "STRING(4096) STRING:bc"},
      {"CAST(n AS FLOAT)", "FLOAT(0) FLOAT:2"},
      // Written sizes are the column's.
      {"CAST(s AS STRING(3))", "STRING(3) STRING:xxx"},
      {"SUBSTRING(m, 2, 3)", "STRING(3) STRING:bcd"},
  }, &row);
  // Now the row asks for more than the declared default. The text must still stop at 4096, or it
  // would not fit the column made from that declaration.
  row.columns[0].Value->SetAsInt32(5000);
  EXPECT_EQ(Eval("LENGTH(CAST(s AS STRING(n)))", &row), "INTEGER:4096");
}

// Preparing a constant cast that cannot succeed must not throw, so an expression whose bad part is
// not read can still run. The error has to be kept for GetValue.
TEST(CastNodeTest, ConstantCastsAreWorkedOutOnceAndFailOnlyWhenRead) {
  TABSLexer lexer("CAST('abc' AS INTEGER)", nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  TABSExpression expression;
  ASSERT_NE(expression.ParseValue(nullptr, lexer), nullptr);
  EXPECT_NO_THROW(expression.Root()->Prepare());
  EXPECT_ANY_THROW(expression.Root()->GetValue());

  TABSLexer good_lexer("CAST(1234 AS STRING(2))", nullptr);
  ASSERT_TRUE(good_lexer.GetNextCommand());
  TABSExpression good;
  ASSERT_NE(good.ParseValue(nullptr, good_lexer), nullptr);
  good.Root()->Prepare();
  TABSExprNode& root = *good.Root();
  // The block already exists before any value is asked for, which shows that Prepare has done the
  // work. Both reads must then return the same text from the same address.
  const void* block = root.Value.Data();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ValueText(root.GetValue()), "STRING:12");
  EXPECT_EQ(ValueText(root.GetValue()), "STRING:12");
  EXPECT_EQ(root.Value.Data(), block);
}

// The simple form matches more loosely than the = operator: it ignores case, and NULL matches
// NULL. With no match and no ELSE the result is NULL of the common type. The declared size is the
// largest among the results, 4 for 'one', 'two' and 'many', or 11 when an INTEGER joins a text. A
// whole number next to 2.5 becomes a FLOAT.
TEST(CaseNodeTest, SimpleAndSearchedForms) {
  ExpectTyped({
      {"CASE 'A' WHEN 'a' THEN 1 END", "INTEGER(0) INTEGER:1"},
      {"CASE NULL WHEN NULL THEN 1 END", "INTEGER(0) INTEGER:1"},
      {"CASE 2 WHEN 1 THEN 'one' WHEN 2 THEN 'two' ELSE 'many' END", "STRING(4) STRING:two"},
      {"CASE 7 WHEN 1 THEN 'one' WHEN 2 THEN 'two' ELSE 'many' END", "STRING(4) STRING:many"},
      {"CASE 3 WHEN 1 THEN 'one' END", "STRING(3) NULL:STRING"},
      {"CASE WHEN 1 = 2 THEN 'a' WHEN 2 = 2 THEN 'b' END", "STRING(1) STRING:b"},
      {"CASE WHEN 1 = 2 THEN 'abc' ELSE 12345 END", "STRING(11) STRING:12345"},
      {"CASE WHEN 1 = 1 THEN 1 ELSE 2.5 END", "FLOAT(0) FLOAT:1"},
      // The first true condition ends the search.
      {"CASE WHEN 1 = 1 THEN 1 WHEN SQRT(-1) = 1 THEN 2 END", "INTEGER(0) INTEGER:1"},
  });
  // A condition that is itself NULL raises and does not count as false. The second case shows this
  // for a later WHEN, reached because the first one was false.
  ExpectEval({
      {"CASE WHEN NULL THEN 1 ELSE 2 END", "error 30016 Value is Null"},
      {"CASE WHEN 1 = 2 THEN 1 WHEN NULL THEN 2 END", "error 30016 Value is Null"},
  });
}

TEST(CaseNodeTest, SizingCastsResultsOfAnotherType) {
  TABSLexer lexer("CASE WHEN 1 = 2 THEN 'abc' ELSE 12345 END", nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  TABSExpression expression;
  ASSERT_NE(expression.ParseValue(nullptr, lexer), nullptr);
  // This call must come before the tree is printed, since asking for the size is what inserts the
  // casts. The size is the larger of 3 for 'abc' and 11 for an INTEGER as text.
  EXPECT_EQ(expression.Root()->GetDataSize(), 11);
  const std::string tree = PrintExpressionTree(expression.Root());
  // The number now sits under a cast to STRING, while 'abc' already has the common type and must
  // stay bare.
  EXPECT_NE(tree.find("#46[as=STRING](INTEGER:12345)"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("#46[as=STRING](STRING:abc)"), std::string::npos) << tree;
  const TABSVariant& value = expression.Root()->GetValue();
  EXPECT_EQ(value.BaseType(), btString);
  EXPECT_EQ(value.GetAsString(), "12345");
}

// The search stops at the first argument that is not NULL, so SQRT(-1) is not evaluated, though
// its FLOAT type still shapes the result. A literal NULL counts as an INTEGER, which is why
// COALESCE(NULL, 'x', 'y') declares 11 characters and not 1.
TEST(CoalesceNodeTest, FirstNonNullArgument) {
  ExpectTyped({
      {"COALESCE(NULL, NULL)", "INTEGER(0) NULL:INTEGER"},
      {"COALESCE(NULL, 'x', 'y')", "STRING(11) STRING:x"},
      {"COALESCE('ab', 'xyz')", "STRING(3) STRING:ab"},
      {"COALESCE(1, SQRT(-1))", "FLOAT(0) FLOAT:1"},
  });
  RowOperator row;
  row.Add("n", atInteger, 0);
  row.Add("s", atString, 10);
  // In the last case both columns are NULL. The type is still STRING, and the size is the larger
  // of 10 and the 11 an INTEGER needs.
  ExpectTyped({
      {"COALESCE(n, 5)", "INTEGER(0) INTEGER:5"},
      {"COALESCE(s, 'none')", "STRING(10) STRING:none"},
      {"COALESCE(s, n)", "STRING(11) NULL:STRING"},
  }, &row);
}

TEST(CoalesceNodeTest, SizingCastsArgumentsOfAnotherType) {
  TABSLexer lexer("COALESCE(NULL, 12345, 'abc', CAST(7 AS STRING(2)))", nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  TABSExpression expression;
  ASSERT_NE(expression.ParseValue(nullptr, lexer), nullptr);
  // The largest of 11 (an INTEGER as text), 3 and the written 2.
  EXPECT_EQ(expression.Root()->GetDataSize(), 11);
  // The leading NULL is cast like any other INTEGER argument. The cast written in the text already
  // gives a STRING, so it keeps its form, with its size as a second child.
  EXPECT_EQ(PrintExpressionTree(expression.Root()),
            "COALESCE(#46[as=STRING](NULL:INTEGER), #46[as=STRING](INTEGER:12345), STRING:abc, "
            "#46[as=STRING](INTEGER:7, INTEGER:2))");
  const TABSVariant& value = expression.Root()->GetValue();
  EXPECT_EQ(ValueText(value), "STRING:12345");
  // Sizing again adds no second cast.
  EXPECT_EQ(expression.Root()->GetDataSize(), 11);
  // An inserted cast has the operand as its one child and carries no size, unlike the written cast
  // with its two children.
  EXPECT_EQ(expression.Root()->Child(1)->ChildCount(), 1);
}

TEST(CaseNodeTest, OverColumnsWithNulls) {
  RowOperator row;
  row.Add("n", atInteger, 0);
  row.AddText("s", atString, 8, "Kabel");
  row.AddInt("i", 2);
  // The type and size come from all branches, not from the one chosen. s has 8 characters, but the
  // other branch is an INTEGER and raises the size to 11. A NULL INTEGER chosen next to 1.5 comes
  // out as a NULL of type FLOAT.
  ExpectTyped({
      {"CASE n WHEN NULL THEN 'null' ELSE 'set' END", "STRING(4) STRING:null"},
      {"CASE s WHEN 'KABEL' THEN i END", "INTEGER(0) INTEGER:2"},
      {"CASE WHEN n IS NULL THEN s ELSE n END", "STRING(11) STRING:Kabel"},
      {"CASE WHEN i = 2 THEN n ELSE 1.5 END", "FLOAT(0) NULL:FLOAT"},
      {"COALESCE(n, i, 3)", "INTEGER(0) INTEGER:2"},
  }, &row);
  // A comparison with a NULL operand is False, not NULL: no error.
  EXPECT_EQ(Eval("CASE WHEN n = 1 THEN 1 END", &row), "NULL:INTEGER");
}

TEST(BlobNodeTest, MimeToBinDecodesBase64) {
  ExpectTyped({
      {"MIMETOBIN('YWJj')", "STRING(0) STRING:abc"},
      {"MIMETOBIN('')", "STRING(0) NULL:STRING"},
  });
  TABSLexer lexer("MIMETOBIN('AAEC/w==')", nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  TABSExpression expression;
  ASSERT_NE(expression.ParseValue(nullptr, lexer), nullptr);
  // The second pass checks that evaluating again replaces the decoded bytes and does not add to
  // them. Eight base64 characters with two padding signs hold 4 bytes, and the terminator makes 5.
  for (int pass = 0; pass < 2; ++pass) {
    const TABSVariant& value = expression.Root()->GetValue();
    // The bytes, zeros included, then the terminator of a STRING block.
    ASSERT_EQ(value.BaseType(), btString);
    ASSERT_EQ(value.DataSize(), 5);
    // The data starts with a zero byte, so a comparison as C text would stop at once. The bytes
    // are compared by count instead.
    EXPECT_EQ(std::memcmp(value.Data(), "\x00\x01\x02\xff\x00", 5), 0);
  }
}

}  // namespace cast_case_functions_test
}  // namespace roz::test
