// Concatenation and the string functions through the parser: values,
// declared types and sizes, NULL forms, SUBSTRING bounds, Chinese text in
// the engine code page and wide text in UTF-16 units.
#include <gtest/gtest.h>

#include <string>

#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/function_nodes.h"
#include "platform/text/date_time.h"
#include "tests/sql/expressions/function_eval.h"

namespace roz::test {
namespace string_functions_test {

TEST(StringFunctionTest, ConcatenationAndItsNulls) {
  ExpectTyped({
      {"'ab' || 'cd'", "STRING(4) STRING:abcd"},
      // The word NULL is an INTEGER, sized as its text would be.
      {"'ab' || NULL", "STRING(13) STRING:ab"},
      {"NULL || 'ab'", "STRING(13) NULL:STRING"},
      // The empty string is NULL too.
      {"'' || 'ab'", "STRING(2) NULL:STRING"},
      {"'ab' || 5", "STRING(13) STRING:ab5"},
      {"'a' || 1.5 || 'b'", "STRING(28) STRING:a1.5b"},
  });
  RowOperator row;
  row.Add("s", atString, 10);
  row.AddText("t", atString, 10, "ab");
  row.AddText("w", atWideString, 10, "宽");
  row.Add("n", atInteger, 0);
  ExpectTyped({
      {"s || 'x'", "STRING(11) NULL:STRING"},
      {"'x' || s", "STRING(11) STRING:x"},
      {"t || s || 'c'", "STRING(21) STRING:abc"},
      {"'x' || n", "STRING(12) STRING:x"},
      {"n || 'x'", "STRING(12) NULL:STRING"},
      // A wide operand makes the whole text wide.
      {"t || w", "WIDESTRING(20) WIDESTRING:ab宽"},
  }, &row);
}

TEST(StringFunctionTest, SizingPutsCastsInFrontOfOtherTypes) {
  TABSLexer lexer("'ab' || 5 || CAST('x' AS STRING(3))", nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  TABSExpression expression;
  ASSERT_NE(expression.ParseValue(nullptr, lexer), nullptr);
  EXPECT_EQ(expression.Root()->GetDataSize(), 16);
  EXPECT_EQ(PrintExpressionTree(expression.Root()),
            "||(STRING:ab, #46[as=STRING](INTEGER:5), #46[as=STRING](STRING:x, INTEGER:3))");
  EXPECT_EQ(ValueText(expression.Root()->GetValue()), "STRING:ab5x");
  // Sizing again changes nothing.
  EXPECT_EQ(expression.Root()->GetDataSize(), 16);
  EXPECT_EQ(expression.Root()->ChildCount(), 3);
}

TEST(StringFunctionTest, CaseTrimLengthPosition) {
  ExpectTyped({
      {"UPPER('abC')", "STRING(3) STRING:ABC"},
      {"LOWER('AbC')", "STRING(3) STRING:abc"},
      // The word NULL is an INTEGER: its text is sized as CAST sizes one.
      {"UPPER(NULL)", "STRING(11) NULL:STRING"},
      {"TRIM('  x y  ')", "STRING(7) STRING:x y"},
      {"LTRIM('  x  ')", "STRING(5) STRING:x  "},
      {"RTRIM('  x  ')", "STRING(5) STRING:  x"},
      {"TRIM('   ')", "STRING(3) NULL:STRING"},
      {"LENGTH('abc')", "INTEGER(0) INTEGER:3"},
      {"LENGTH('')", "INTEGER(0) INTEGER:0"},
      {"LENGTH(NULL)", "INTEGER(0) INTEGER:0"},
      {"LENGTH(12345)", "INTEGER(0) INTEGER:5"},
      {"POS('c', 'abc')", "INTEGER(0) INTEGER:3"},
      {"POSITION('bc' IN 'abcbc')", "INTEGER(0) INTEGER:2"},
      {"POS('', 'abc')", "INTEGER(0) INTEGER:0"},
      {"POS('x', 'abc')", "INTEGER(0) INTEGER:0"},
      {"POS('a', NULL)", "INTEGER(0) INTEGER:0"},
  });
  RowOperator row;
  row.AddText("c", atString, 10, "\t x \r\n");
  EXPECT_EQ(Eval("TRIM(c)", &row), "STRING:x");
  EXPECT_EQ(Eval("LENGTH(c)", &row), "INTEGER:6");
}

TEST(StringFunctionTest, SubstringBounds) {
  ExpectTyped({
      {"SUBSTRING('abcdef' FROM 3)", "STRING(6) STRING:cdef"},
      {"SUBSTRING('abcdef', 2, 3)", "STRING(6) STRING:bcd"},
      {"SUBSTRING('abcdef' FROM 2 FOR 3)", "STRING(6) STRING:bcd"},
      // A start below 1 counts as 1 and keeps the length.
      {"SUBSTRING('abcdef', 0, 2)", "STRING(6) STRING:ab"},
      {"SUBSTRING('abcdef', -5, 2)", "STRING(6) STRING:ab"},
      {"SUBSTRING('abcdef', 5, 10)", "STRING(6) STRING:ef"},
      {"SUBSTRING('abcdef', 7)", "STRING(6) NULL:STRING"},
      {"SUBSTRING('abcdef', 2, 0)", "STRING(6) NULL:STRING"},
      {"SUBSTRING('abcdef', 2, -1)", "STRING(6) NULL:STRING"},
      {"SUBSTRING(NULL, 1, 2)", "STRING(11) NULL:STRING"},
  });
  ExpectEval({
      {"SUBSTRING('abc', NULL)", "error 30016 Value is Null"},
      {"SUBSTRING('abc', 1, NULL)", "error 30016 Value is Null"},
      {"SUBSTRING(NULL, NULL)", "error 30016 Value is Null"},
  });
}

TEST(StringFunctionTest, ChineseTextCountsBytesAndKeepsCharactersWhole) {
  ExpectTyped({
      {"LENGTH('电缆')", "INTEGER(0) INTEGER:4"},
      {"POS('缆', '电缆')", "INTEGER(0) INTEGER:3"},
      {"SUBSTRING('电缆线', 3, 2)", "STRING(6) STRING:缆"},
      {"UPPER('电缆abc')", "STRING(7) STRING:电缆ABC"},
      {"TRIM('  电缆  ')", "STRING(8) STRING:电缆"},
      // 丄 is 0x81 0x41 and 乤 is 0x81 0x61: their second bytes are the
      // letters A and a, which neither a search nor case mapping may take
      // for characters of their own.
      {"POS('A', '丄A')", "INTEGER(0) INTEGER:3"},
      {"POS('A', '丄')", "INTEGER(0) INTEGER:0"},
      {"UPPER('乤a')", "STRING(3) STRING:乤A"},
      {"LOWER('乤A')", "STRING(3) STRING:乤a"},
  });
}

TEST(StringFunctionTest, WideTextCountsUtf16Units) {
  RowOperator row;
  row.AddText("w", atWideString, 20, "  电缆 Ab ");
  row.AddText("needle", atWideString, 5, "Ab");
  row.AddText("ansi", atString, 5, "缆");
  // A character beyond the basic plane takes two units.
  row.AddText("e", atWideString, 5, "a😀b");
  ExpectTyped({
      {"LENGTH(w)", "INTEGER(0) INTEGER:8"},
      {"LENGTH(e)", "INTEGER(0) INTEGER:4"},
      {"LENGTH(SUBSTRING(e, 2, 2))", "INTEGER(0) INTEGER:2"},
      {"UPPER(w)", "WIDESTRING(20) WIDESTRING:  电缆 AB "},
      {"LOWER(w)", "WIDESTRING(20) WIDESTRING:  电缆 ab "},
      {"TRIM(w)", "WIDESTRING(20) WIDESTRING:电缆 Ab"},
      {"SUBSTRING(w, 3, 2)", "WIDESTRING(20) WIDESTRING:电缆"},
      {"POS(needle, w)", "INTEGER(0) INTEGER:6"},
      // An 8-bit needle is searched for in a wide text as wide text.
      {"POS(ansi, w)", "INTEGER(0) INTEGER:4"},
      // A wide needle in an 8-bit text is searched for as 8-bit text.
      {"POS(needle, 'xxAb')", "INTEGER(0) INTEGER:3"},
  }, &row);
}

TEST(StringFunctionTest, MemoColumnsGiveTextTypes) {
  RowOperator row;
  TABSVariant memo;
  const std::string text = platform::Utf8ToEngine("ab电缆");
  memo.SetBuffer(text.data(), static_cast<int32_t>(text.size()), btMemo, CopyMode::Copy);
  row.Add("m", atMemo, 0, &memo);
  TABSVariant wide_memo;
  const std::u16string wide = u"Wide宽";
  wide_memo.SetBuffer(wide.data(), static_cast<int32_t>(wide.size() * 2), btWideMemo, CopyMode::Copy);
  row.Add("wm", atWideMemo, 0, &wide_memo);
  ExpectTyped({
      {"UPPER(m)", "STRING(0) STRING:AB电缆"},
      {"LENGTH(m)", "INTEGER(0) INTEGER:6"},
      {"SUBSTRING(m, 2, 3)", "STRING(3) STRING:b电"},
      {"SUBSTRING(m FROM 2)", "STRING(4096) STRING:b电缆"},
      {"UPPER(wm)", "WIDESTRING(0) WIDESTRING:WIDE宽"},
      {"LENGTH(wm)", "INTEGER(0) INTEGER:5"},
      {"TRIM(wm)", "WIDESTRING(0) WIDESTRING:Wide宽"},
  }, &row);
}

TEST(StringFunctionTest, HoldersStayRightFromRowToRow) {
  RowOperator row;
  row.AddText("s", atString, 20, "abcdefgh");
  TABSLexer lexer("UPPER(s)", nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  TABSExpression expression;
  ASSERT_NE(expression.ParseValue(nullptr, lexer), nullptr);
  expression.BindToAO(&row, nullptr, nullptr);
  TABSExprNode& root = *expression.Root();
  EXPECT_EQ(ValueText(root.GetValue()), "STRING:ABCDEFGH");
  const void* block = root.Value.Data();
  // A shorter text reuses the block and leaves nothing of the longer one.
  row.columns[0].Value->SetAsString("xy");
  EXPECT_EQ(ValueText(root.GetValue()), "STRING:XY");
  EXPECT_EQ(root.Value.Data(), block);
  row.columns[0].Value->SetNull();
  EXPECT_EQ(ValueText(root.GetValue()), "NULL:STRING");
  row.columns[0].Value->SetAsString("abcdefg");
  EXPECT_EQ(ValueText(root.GetValue()), "STRING:ABCDEFG");
}

TEST(StringFunctionTest, ConstantNeedleOverChangingRows) {
  RowOperator row;
  row.AddText("s", atString, 20, "abc");
  row.AddText("w", atWideString, 20, "xx缆");
  const std::string text = platform::Utf8ToEngine("POS('缆', s) * 100 + POS('缆', w)");
  TABSLexer engine_lexer(text, nullptr);
  ASSERT_TRUE(engine_lexer.GetNextCommand());
  TABSExpression expression;
  ASSERT_NE(expression.ParseValue(nullptr, engine_lexer), nullptr);
  expression.BindToAO(&row, nullptr, nullptr);
  const struct {
    const char* Ansi;
    const char* Wide;
    int32_t Expected;
  } rows[] = {{"abc", "xx缆", 3}, {"电缆", "缆", 301}, {"x缆", "", 200}, {"", "a缆b缆", 2}};
  for (const auto& r : rows) {
    row.columns[0].Value->Clear(btString);
    row.columns[0].Value->SetAsString(platform::Utf8ToEngine(r.Ansi));
    row.columns[1].Value->Clear(btWideString);
    row.columns[1].Value->SetAsWideString(platform::Utf8ToUtf16(r.Wide));
    EXPECT_EQ(expression.Root()->GetValue().GetAsInt32(), r.Expected) << r.Ansi << " " << r.Wide;
  }
}

TEST(StringFunctionTest, ConcatenationKeepsItsHolderFromRowToRow) {
  RowOperator row;
  row.AddText("s", atString, 20, "abcdefgh");
  row.AddText("w", atWideString, 20, "宽");
  row.AddText("c", atChar, 5, "cc");
  const struct {
    const char* Text;
    const char* First;
    const char* Second;
  } cases[] = {
      {"s || '-' || c", "STRING:abcdefgh-cc", "STRING:xy-cc"},
      {"c || c", "CHAR:cccc", "CHAR:cccc"},
      {"w || w || 'a'", "WIDESTRING:宽宽a", "WIDESTRING:宽宽a"},
  };
  for (const auto& c : cases) {
    row.columns[0].Value->SetAsString("abcdefgh");
    TABSLexer lexer(platform::Utf8ToEngine(c.Text), nullptr);
    ASSERT_TRUE(lexer.GetNextCommand());
    TABSExpression expression;
    ASSERT_NE(expression.ParseValue(nullptr, lexer), nullptr);
    expression.BindToAO(&row, nullptr, nullptr);
    TABSExprNode& root = *expression.Root();
    EXPECT_EQ(ValueText(root.GetValue()), c.First) << c.Text;
    const void* block = root.Value.Data();
    row.columns[0].Value->SetAsString("xy");
    EXPECT_EQ(ValueText(root.GetValue()), c.Second) << c.Text;
    EXPECT_EQ(root.Value.Data(), block) << c.Text;
  }
}

TEST(StringFunctionTest, OperandsOfOtherTypesDeclareText) {
  // The value of a string function is text whatever its operand is, so the
  // declared type is a text type too, sized as a cast to text would be; a
  // column of the operand's own type could not hold '2024' cut from a date.
  RowOperator row;
  TABSVariant date;
  date.SetAsDateValue(DateTimeToDate(platform::EncodeDate(2024, 3, 5)));
  row.Add("d", atDate, 0, &date);
  TABSVariant time;
  time.SetAsTimeValue(((10 * 60 + 20) * 60 + 30) * 1000);
  row.Add("t", atTime, 0, &time);
  TABSVariant number;
  number.SetAsDouble(-2.5);
  row.Add("f", atFloat, 0, &number);
  row.AddInt("i", 12345);
  TABSVariant small;
  small.SetAsInt16(-7);
  row.Add("si", atSmallInt, 0, &small);
  row.Add("n", atDate, 0);
  ExpectTyped({
      {"SUBSTRING(d, 1, 4)", "STRING(26) STRING:2024"},
      {"SUBSTRING(d FROM 6)", "STRING(26) STRING:03-05"},
      {"UPPER(d)", "STRING(26) STRING:2024-03-05"},
      {"TRIM(t)", "STRING(26) STRING:10:20:30"},
      {"LOWER(f)", "STRING(26) STRING:-2.5"},
      {"SUBSTRING(i, 2, 2)", "STRING(11) STRING:23"},
      {"LTRIM(si)", "STRING(6) STRING:-7"},
      {"RTRIM(n)", "STRING(26) NULL:STRING"},
      // || of operands none of which is text is text all the same.
      {"i || i", "STRING(22) STRING:1234512345"},
      {"d || d", "STRING(52) STRING:2024-03-052024-03-05"},
      {"t || si", "STRING(32) STRING:10:20:30-7"},
      {"1 || 2", "STRING(22) STRING:12"},
      {"1.5 || 2", "STRING(37) STRING:1.52"},
      {"NULL || 2", "STRING(22) NULL:STRING"},
  }, &row);
  // Sizing casts each operand to text first.
  TABSLexer lexer("1 || 2.5", nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  TABSExpression expression;
  ASSERT_NE(expression.ParseValue(nullptr, lexer), nullptr);
  EXPECT_EQ(expression.Root()->GetDataSize(), 37);
  EXPECT_EQ(PrintExpressionTree(expression.Root()), "||(#46[as=STRING](INTEGER:1), #46[as=STRING](FLOAT:2.5))");
  EXPECT_EQ(ValueText(expression.Root()->GetValue()), "STRING:12.5");
}

TEST(StringFunctionTest, EightBitTextIsCutInBytes) {
  // SUBSTRING counts bytes of 8-bit text, so a cut may fall inside a
  // double-byte character; CAST is the way to cut at a character.
  const std::string cable = platform::Utf8ToEngine("电缆线");
  ASSERT_EQ(cable.size(), 6u);
  RowOperator row;
  row.AddText("s", atString, 6, "电缆线");
  const std::string middle = WithExpression("SUBSTRING(s, 2, 2)", &row, [](TABSExpression& expression) {
    const TABSVariant& value = expression.Root()->GetValue();
    return std::string(static_cast<const char*>(value.Data()), static_cast<size_t>(value.DataSize()));
  });
  EXPECT_EQ(middle, cable.substr(1, 2) + std::string(1, '\0'));
  ExpectEval({
      {"LENGTH(SUBSTRING(s, 2, 2))", "INTEGER:2"},
      {"POS(SUBSTRING(s, 3, 2), s)", "INTEGER:3"},
      {"CAST(SUBSTRING(s, 3) AS CHAR(3))", "CHAR:缆"},
  }, &row);
}

TEST(StringFunctionTest, UnknownOperatorOfATreeBuiltByCode) {
  TABSExprNodeStringFunction node(doSUM);
  auto child = std::make_unique<TABSExprNodeConst>();
  child->Value.SetAsString("a");
  node.AddChild(std::move(child));
  try {
    node.GetValue();
    FAIL() << "no error";
  } catch (const EABSException& e) {
    EXPECT_EQ(ErrorLine(e), "error 30131 Unknown operator: 'SUM'");
  }
}

}  // namespace string_functions_test
}  // namespace roz::test
