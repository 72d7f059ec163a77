// The expression parser: texts against printed trees and errors.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/sql/grammar/expr_parser.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/tree_printer.h"
#include "engine/sql/lexer/lexer.h"
#include "engine/sql/lexer/sql_params.h"

namespace roz {
namespace expr_parser_test {

// Turns SQL texts into expression trees and compares the printed tree, or the error code and
// message, with an expected string. Most tests pass a table of Case pairs to RunConditions or
// RunValues, and both end in Parse, which builds a new lexer and a new expression for each text,
// so one case cannot affect the next. ParseOptions selects the entry point and the parser settings
// for a run. The later tests work on generated texts instead: they probe the limits on nesting and
// tree height, check that remembering outcomes does not alter a result, and count the productions
// a parse takes.
struct ParseOptions {
  // Chooses ParseValue instead of ParseBooleanCondition as the entry point.
  bool Value = false;
  bool NoCase = false;
  // When set, a "*" at the end of a compared string asks for a prefix match; otherwise it is an
  // ordinary character.
  bool Partial = false;
  // With a null owner a subquery is refused with error 30653, as in a filter or a default value.
  const void* Owner = nullptr;
  // Needed just for texts with :name references. The object belongs to the caller and has to
  // outlive the call.
  const TABSSQLParams* Params = nullptr;
  // A matter of speed alone: trees and errors have to be the same with and without it.
  bool Remember = true;
};

// The printed tree (with "|rest" when tokens are left), or "error <code>
// <message>".
std::string Parse(std::string_view text, const ParseOptions& options = {}) {
  try {
    // The lexer is made and advanced inside the try because it reports errors of its own, such as
    // the unclosed parenthesis of 30059.
    TABSLexer lexer(text, options.Params);
    // "blank" means that the text holds no command. It differs from "empty", which is printed when
    // there were tokens but the parser built no tree, as for "CAST x".
    if (!lexer.GetNextCommand()) return "blank";
    TABSExpression expression;
    // The settings have to be in place before the parse, since they decide which nodes and flags
    // are built.
    expression.RememberOutcomes = options.Remember;
    expression.State.CaseInsensitive = options.NoCase;
    expression.State.PartialKey = options.Partial;
    if (options.Value) {
      expression.ParseValue(options.Owner, lexer);
    } else {
      expression.ParseBooleanCondition(options.Owner, lexer);
    }
    std::string out = PrintExpressionTree(expression.Root());
    TToken left;
    // The parser stops without an error at a token it cannot use, so a leftover has to be shown or
    // it would go unnoticed. "x = 1 y" gives the tree and " |y", and "x =" gives "field(x) |=".
    if (lexer.GetCurrentToken(left)) out += " |" + left.Text;
    return out;
  } catch (const EABSException& e) {
    std::string message = e.Message();
    // The message without the code that the exception appends.
    if (const size_t tail = message.rfind(" - Native error: "); tail != std::string::npos) message.resize(tail);
    // Errors become ordinary strings, so one table can mix texts that parse with texts that fail.
    return "error " + std::to_string(e.NativeError()) + " " + message;
  }
}

std::string Value(std::string_view text) { return Parse(text, {.Value = true}); }

struct Case {
  const char* Text;
  const char* Expected;
};

// The options apply to the whole table. EXPECT_EQ lets the remaining cases run after a mismatch,
// and the text printed with it tells which case failed.
void RunConditions(const std::vector<Case>& cases, const ParseOptions& options = {}) {
  for (const Case& c : cases) EXPECT_EQ(Parse(c.Text, options), c.Expected) << c.Text;
}

void RunValues(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(Value(c.Text), c.Expected) << c.Text;
}

// AND and OR are built differently. An AND becomes one flat node, with the conjuncts of a
// parenthesized group moved behind the plain ones, so a, (b, c), d comes out as a, d, b, c. An OR
// nests to the left and gains a level with each term, which the height test further down relies
// on.
TEST(ExprParserTest, BooleanStructureAndFlattening) {
  // IS TRUE vanishes, IS FALSE turns into NOT, and IS UNKNOWN turns into IS NULL, so no node of
  // their own is left for them. When the text ends too early, the error points at the last token
  // read: "a OR" fails at column 3, where OR starts.
  RunConditions({
      {"x = 1 AND y <> 'k'", "AND(=[strict](field(x), INTEGER:1), <>[strict](field(y), STRING:k))"},
      {"a = 1 OR b = 2 OR c = 3", "OR(OR(=[strict](field(a), INTEGER:1), =[strict](field(b), INTEGER:2)), =[strict](field(c), INTEGER:3))"},
      {"a = 1 AND (b = 2 AND c = 3) AND d = 4", "AND(=[strict](field(a), INTEGER:1), =[strict](field(d), INTEGER:4), =[strict](field(b), INTEGER:2), =[strict](field(c), INTEGER:3))"},
      {"(a = 1 OR b = 2) AND c = 3", "AND(OR(=[strict](field(a), INTEGER:1), =[strict](field(b), INTEGER:2)), =[strict](field(c), INTEGER:3))"},
      {"((((a = 1))))", "=[strict](field(a), INTEGER:1)"},
      {"NOT a = 1", "NOT(=[strict](field(a), INTEGER:1))"},
      {"NOT NOT a", "error 30066 Boolean expression expected, but 'NOT' found at line 1, column 1"},
      {"x IS TRUE", "field(x)"},
      {"x IS NOT TRUE", "NOT(field(x))"},
      {"x IS FALSE", "NOT(field(x))"},
      {"x IS NOT FALSE", "field(x)"},
      {"x IS UNKNOWN", "IS NULL(field(x))"},
      {"x IS NOT UNKNOWN", "IS NOT NULL(field(x))"},
      {"x IS MAYBE", "error 30067 Token 'TRUE, FALSE or UNKNOWN' expected, but 'MAYBE' found at line 1, column 6"},
      {"x IS NOT NULL", "IS NOT NULL(field(x))"},
      {"TRUE", "LOGICAL:true"},
      {"FALSE AND x", "AND(LOGICAL:false, field(x))"},
      {"a OR", "error 30070 Boolean expression expected, but '' found at line 1, column 3"},
      {"a AND", "error 30069 Boolean expression expected, but '' found at line 1, column 3"},
      {"x = 1 y", "=[strict](field(x), INTEGER:1) |y"},
  });
}

// The empty string is null here, so "=" and "<>" between a field and '' become IS NULL and IS NOT
// NULL, whichever side the '' is on. Other operators, as in x > '', stay comparisons with a null
// string.
TEST(ExprParserTest, ComparisonRewritesAndStrictFlag) {
  // A written NULL is not rewritten: x = NULL remains a comparison and merely lacks the strict
  // flag. 5 = NULL keeps the flag, because no field takes part.
  RunConditions({
      {"x = ''", "IS NULL(field(x))"},
      {"x <> ''", "IS NOT NULL(field(x))"},
      {"'' = x", "IS NULL(field(x))"},
      {"'' <> x", "IS NOT NULL(field(x))"},
      {"x = NULL", "=(field(x), NULL:INTEGER)"},
      {"5 = NULL", "=[strict](INTEGER:5, NULL:INTEGER)"},
      {"x = 5", "=[strict](field(x), INTEGER:5)"},
      {"x = 'a'", "=[strict](field(x), STRING:a)"},
      {"x = y", "=[strict](field(x), field(y))"},
      {"'a' = 'b'", "=[strict](STRING:a, STRING:b)"},
      {"'a' = NULL", "=[strict](STRING:a, NULL:INTEGER)"},
      {"'a' = x + 1", "=[strict](STRING:a, +(field(x), INTEGER:1))"},
      {"x + 1 = 2", "=[strict](+(field(x), INTEGER:1), INTEGER:2)"},
      {"x = DATE '2024-01-31'", "=[strict](field(x), DATE:2024-01-31)"},
      {"x =", "field(x) |="},
  });
  // Only a field against a null constant keeps nulls in play; any other
  // comparison with a null operand is false, text or not.
  RunConditions({
      {"x <> 'a'", "<>[strict](field(x), STRING:a)"},
      {"'a' < x", "<[strict](STRING:a, field(x))"},
      {"UPPER(x) <> 'A'", "<>[strict](UPPER(field(x)), STRING:A)"},
      {"'' <> 'a'", "<>[strict](NULL:STRING, STRING:a)"},
      {"x >= TIME '10:00:00'", ">=[strict](field(x), TIME:10:00:00.000)"},
      {"NULL <> x", "<>(NULL:INTEGER, field(x))"},
      {"x > ''", ">(field(x), NULL:STRING)"},
  });
}

// A pattern whose sole wildcard is one closing % becomes a comparison with the prefix flag and
// loses the %: 'ab%' is tested as "=" with "ab", and NOT LIKE as "<>". A "_", a second %, an
// ESCAPE clause, or a % with nothing in front of it keeps the real LIKE node.
TEST(ExprParserTest, LikeAndPrefixRule) {
  RunConditions({
      {"x LIKE 'ab%'", "=[prefix](field(x), STRING:ab)"},
      {"x NOT LIKE 'ab%'", "<>[prefix](field(x), STRING:ab)"},
      {"x LIKE 'a_c%'", "LIKE(field(x), STRING:a_c%)"},
      {"x LIKE 'a_c%d'", "LIKE(field(x), STRING:a_c%d)"},
      {"x LIKE '%ab'", "LIKE(field(x), STRING:%ab)"},
      {"x LIKE 'a%b%'", "LIKE(field(x), STRING:a%b%)"},
      {"x LIKE 'ab%' ESCAPE '\\'", "LIKE[escape=\\](field(x), STRING:ab%)"},
      {"x LIKE '%'", "LIKE(field(x), STRING:%)"},
      {"x LIKE 'a' ESCAPE 'xy'", "error 20294 Invalid escape character length (should be a single character) at line 1, column 19"},
  });
}

// The negated forms have operators of their own, 11 beside 10 and 14 beside 13, instead of a NOT
// above the node. The printer shows these operators by number, so renumbering them changes the
// expected texts. Commas in an IN list may be left out: (1 2) gives the same two items as (1, 2).
TEST(ExprParserTest, OtherPredicates) {
  RunConditions({
      {"x IS NULL", "IS NULL(field(x))"},
      {"x BETWEEN 1 AND 5", "#13(field(x), INTEGER:1, INTEGER:5)"},
      {"x NOT BETWEEN 'a' AND 'c'", "#14(field(x), STRING:a, STRING:c)"},
      {"x IN (1, 2, 3)", "#10(field(x), INTEGER:1, INTEGER:2, INTEGER:3)"},
      {"x NOT IN (1 2)", "#11(field(x), INTEGER:1, INTEGER:2)"},
      {"x IN (1, NULL)", "#10(field(x), INTEGER:1, NULL:INTEGER)"},
  });
}

// These cases run with the default null owner. All four places where a subquery can stand give the
// same code, and the column is that of the opening parenthesis: 6 for "x IN (".
TEST(ExprParserTest, SubqueriesRefusedWithoutOwner) {
  RunConditions({
      {"x IN (SELECT a FROM t)", "error 30653 Subquery is not allowed in a filter or a default value at line 1, column 6"},
      {"EXISTS (SELECT a FROM t)", "error 30653 Subquery is not allowed in a filter or a default value at line 1, column 8"},
      {"x = ANY (SELECT a FROM t)", "error 30653 Subquery is not allowed in a filter or a default value at line 1, column 9"},
      {"x = (SELECT a FROM t)", "error 30653 Subquery is not allowed in a filter or a default value at line 1, column 5"},
  });
}

// Brackets or backquotes turn a reserved word into a column name and are dropped from the tree.
// After a table name and a dot the word needs no quoting, while a bare "from" cannot begin a
// condition.
TEST(ExprParserTest, ColumnReferences) {
  RunConditions({
      {"t.x = [select]", "=[strict](field(t.x), field(select))"},
      {"`from` = 1", "=[strict](field(from), INTEGER:1)"},
      {"from = 1", "error 30066 Boolean expression expected, but 'from' found at line 1, column 1"},
      {"t.from = 1", "=[strict](field(t.from), INTEGER:1)"},
      {"UPPER(x) = 'AB'", "=[strict](UPPER(field(x)), STRING:AB)"},
  });
}

// The CASE with an input value prints that value first, before a ";", and the one with search
// conditions has no such part. Each has its own range of error codes, 30468 to 30472 for the first
// and 30474 to 30478 for the second, so a code also tells which form was being read.
TEST(ExprParserTest, CaseAndCoalesce) {
  // An unclosed parenthesis is reported where it opened, column 9 for "COALESCE(a". A command that
  // ends inside a CASE is reported at its last token, so "CASE x WHEN 1 THEN 2" gives column 20.
  RunValues({
      {"COALESCE(a, b, 1)", "COALESCE(field(a), field(b), INTEGER:1)"},
      {"COALESCE(a b)", "COALESCE(field(a), field(b))"},
      {"COALESCE()", "error 20276 COALESCE arguments are missed at line 1, column 10"},
      {"COALESCE(, a)", "error 30655 Argument expected for function 'COALESCE' at line 1, column 10"},
      {"COALESCE(a, +)", "error 30655 Argument expected for function 'COALESCE' at line 1, column 13"},
      {"COALESCE(a", "error 30059 Missing symbol ')' at line 1, column 9"},
      {"CASE x WHEN 1 THEN 'a' ELSE 'b' END", "CASE(field(x); INTEGER:1 -> STRING:a; else STRING:b)"},
      {"CASE WHEN x = 1 THEN 'a' WHEN x = 2 THEN 'b' END", "CASE(=[strict](field(x), INTEGER:1) -> STRING:a; =[strict](field(x), INTEGER:2) -> STRING:b)"},
      {"CASE x 1", "error 30468 Token 'WHEN' expected, but '1' found at line 1, column 8"},
      {"CASE WHEN THEN", "error 30474 Search Condition for CASE function expected, but 'THEN' found at line 1, column 11"},
      {"CASE WHEN x = 1 'a'", "error 30475 Token 'THEN' expected, but 'a' found at line 1, column 17"},
      {"CASE WHEN x = 1 THEN END", "error 30476 When Expression for CASE function expected, but 'END' found at line 1, column 22"},
      {"CASE x WHEN 1 THEN 2 ELSE END", "error 30471 'Else Result Expression' for CASE function expected, but 'END' found at line 1, column 27"},
      {"CASE x WHEN 1 THEN 2", "error 30063 Unexpected end of SQL command found at line 1, column 20"},
      {"CASE WHEN x=1 THEN 1 ELSE 2", "error 30063 Unexpected end of SQL command found at line 1, column 27"},
  });
}

// Different spellings share a node: POS with a comma and POSITION with IN both give operator 32,
// and SUBSTRING takes commas or FROM and FOR. Options that are not expressions, such as a date
// format or the part to extract, are kept in the node and printed in brackets, not as children.
TEST(ExprParserTest, FunctionForms) {
  // Most forms report a missing "(" themselves. CAST instead builds nothing and leaves its tokens,
  // hence "empty |CAST". A type that cannot be cast to is reported without a line and column,
  // unlike the syntax errors around it.
  RunValues({
      {"LENGTH(NULL)", "#31(NULL:INTEGER)"},
      {"COUNT(*)", "COUNT(*)"},
      {"COUNT ( * )", "COUNT(*)"},
      {"COUNT(DISTINCT a)", "COUNT[distinct](field(a))"},
      {"SUM(a)", "SUM(field(a))"},
      {"AVG()", "error 30102 Argument expected for function 'AVG' at line 1, column 5"},
      {"MAX(a", "error 30059 Missing symbol ')' at line 1, column 4"},
      {"COUNT(*", "error 30059 Missing symbol ')' at line 1, column 6"},
      {"POSITION('a' IN b)", "#32(STRING:a, field(b))"},
      {"POS('a', b)", "#32(STRING:a, field(b))"},
      {"POS('a' b)", "error 30080 Token ',' or 'IN' expected, but 'b' found at line 1, column 9"},
      {"EXTRACT(YEAR FROM d)", "#45[part=0](field(d))"},
      {"EXTRACT(x FROM d)", "error 20278 Token 'YEAR or MONTH or DAY or HOUR or MINUTE or SECOND' expected, but 'x' found at line 1, column 9"},
      {"EXTRACT(SELECT FROM d)", "error 20279 Token 'YEAR or MONTH or DAY or HOUR or MINUTE or SECOND' expected, but 'SELECT' found at line 1, column 9"},
      {"EXTRACT(YEAR d)", "error 20280 Token 'FROM' expected, but 'd' found at line 1, column 14"},
      {"EXTRACT(YEAR FROM)", "error 20281 Argument expected for function 'EXTRACT (... FROM ...)' at line 1, column 18"},
      {"LENGTH('ab')", "#31(STRING:ab)"},
      {"LENGTH()", "error 30085 Argument expected for function 'LENGTH' at line 1, column 8"},
      {"LASTAUTOINC(t id)", "error 30334 Token ',' expected, but 'id' found at line 1, column 15"},
      {"ROWNUM", "ROWNUM"},
      {"ROZ(-1)", "#50(-(INTEGER:1))"},
      {"SQRT()", "error 20262 Argument expected for function 'SQRT' at line 1, column 6"},
      {"SQRT 4", "error 20261 Token '(' expected, but '4' found at line 1, column 6"},
      {"POWER(2, 3)", "#59(INTEGER:2, INTEGER:3)"},
      {"POWER(2 3)", "error 20267 comma (\",\") expected but not found at line 1, column 9"},
      {"POWER(2,)", "error 20268 Argument expected for function 'POWER' at line 1, column 9"},
      {"ROUND(1.5)", "#61(FLOAT:1.5)"},
      {"ROUND(x, 2, HALFUP)", "#61(field(x), INTEGER:2, INTEGER:287)"},
      {"ROUND(x, 2, 3)", "error 30505 Argument expected for function 'ROUND' at line 1, column 13"},
      {"UPPER('a')", "UPPER(STRING:a)"},
      {"UPPER()", "error 30092 String argument expected for function 'UPPER', but ')' found at line 1, column 7"},
      {"UPPER('a'", "error 30059 Missing symbol ')' at line 1, column 6"},
      {"LOWER(x)", "LOWER(field(x))"},
      {"SUBSTRING('abc' FROM 2 FOR 1)", "#33(STRING:abc, INTEGER:2, INTEGER:1)"},
      {"SUBSTRING('abc', 2)", "#33(STRING:abc, INTEGER:2)"},
      {"SUBSTRING('abc' 2)", "error 30100 Token ',' or 'from' expected, but '2' found at line 1, column 17"},
      {"SUBSTRING('abc', 2 x", "error 30059 Missing symbol ')' at line 1, column 10"},
      {"TOSTRING(d, 'yyyy')", "#44[format=yyyy](field(d))"},
      {"TOSTRING(d 'y')", "error 30095 Token ',' expected, but 'y' found at line 1, column 12"},
      {"TOSTRING(d, y)", "error 30096 Const DateFormat string expected, but 'y' found at line 1, column 13"},
      {"TODATE('2024', 'yyyy')", "#43[format=yyyy](STRING:2024)"},
      {"TODATE('2024' 'yyyy')", "error 30108 Token ',' expected, but 'yyyy' found at line 1, column 15"},
      {"SYSDATE", "#40"},
      {"NOW - 1", "+(#40, -(INTEGER:1))"},
      {"CURRENT_DATE + 1", "+(#41, INTEGER:1)"},
      {"'x' - CURRENT_DATE", "+(STRING:x, -(#41))"},
      {"CAST(x AS INTEGER)", "#46[as=INTEGER](field(x))"},
      {"CAST(x AS CHAR(10))", "#46[as=CHAR](field(x), INTEGER:10)"},
      {"CAST(NULL AS DATE)", "#46[as=DATE](NULL:INTEGER)"},
      {"CAST(x AS BLOB)", "error 30077 Cannot convert an expression to specified type: 'BLOB'"},
      {"CAST(x AS FOO)", "error 30077 Cannot convert an expression to specified type: 'Unknown'"},
      {"CAST(x AS INTEGER", "error 30059 Missing symbol ')' at line 1, column 5"},
      {"CAST x", "empty |CAST"},
      {"MIMETOBIN('abc')", "#48(STRING:abc)"},
      {"MIMETOBIN(x)", "error 30480 String argument expected for function 'MimeToBin()', but 'x' found at line 1, column 11"},
  });
}

// The numbers sit on both sides of each type change. 2147483646 is an INTEGER, 2147483647 is
// already a LARGEINT, and a number beyond 9223372036854775807 becomes a FLOAT. A minus sign is not
// part of the literal: -5 is a negation above INTEGER:5.
TEST(ExprParserTest, LiteralsAtTheirBoundaries) {
  // DATE, TIME and TIMESTAMP each have two errors, one for a token that is not a string and one
  // for a string that is no valid date or time. 2024-02-29 passes and 2023-02-29 fails, so the
  // calendar is checked and not just the shape.
  RunValues({
      {"-5", "-(INTEGER:5)"},
      {"2147483646", "INTEGER:2147483646"},
      {"2147483647", "LARGEINT:2147483647"},
      {"9223372036854775807", "LARGEINT:9223372036854775807"},
      {"99999999999999999999", "FLOAT:1e+20"},
      {"1.5", "FLOAT:1.5"},
      {"1E3", "FLOAT:1000"},
      {"'abc'", "STRING:abc"},
      {"DATE '2024-02-29'", "DATE:2024-02-29"},
      {"DATE '2023-02-29'", "error 20284 Token 'YYYY-MM-DD' expected, but '2023-02-29' found at line 1, column 6"},
      {"DATE 5", "error 20283 Date string expected \"YYYY-MM-DD\", but found \"5\" at line 1, column 6"},
      {"TIME '12:34:56'", "TIME:12:34:56.000"},
      {"TIME '25:00:00'", "error 20286 Token 'HH:MM:SS' expected, but '25:00:00' found at line 1, column 6"},
      {"TIME x", "error 20285 Time string expected \"HH:MM:SS\", but found \"x\" at line 1, column 6"},
      {"TIMESTAMP '2024-01-02 03:04:05'", "DATETIME:2024-01-02 03:04:05.000"},
      {"TIMESTAMP 'x'", "error 20288 Token 'YYYY-MM-DD HH:MM:SS' expected, but 'x' found at line 1, column 11"},
      {"TIMESTAMP 1", "error 20287 Timestamp string expected \"YYYY-MM-DD HH:MM:SS\", but found \"1\" at line 1, column 11"},
      {"TRUE", "LOGICAL:true"},
      {"NULL", "NULL:INTEGER"},
  });
}

// Subtraction has no node of its own: a - b - c is one sum of a, -b and -c, so 10 - 3 - 2 is 10 +
// (-3) + (-2) = 5. A parenthesized difference keeps its own sum under the minus. Multiplication
// and division nest to the left, so a * b / c divides the product.
TEST(ExprParserTest, ValueExpressions) {
  // A "+" with a string literal as its right operand becomes a concatenation, even when the left
  // one is a field of unknown type.
  RunValues({
      {"a - b - c", "+(field(a), -(field(b)), -(field(c)))"},
      {"a * b / c", "/(*(field(a), field(b)), field(c))"},
      {"1 + NULL", "+(INTEGER:1, NULL:INTEGER)"},
      {"NULL || 'ab'", "||(NULL:INTEGER, STRING:ab)"},
      {"a || 'b' || c", "||(field(a), STRING:b, field(c))"},
      {"'a' + 'b'", "||(STRING:a, STRING:b)"},
      {"a + 'b'", "||(field(a), STRING:b)"},
      {"(1 + 2) * 3", "*(+(INTEGER:1, INTEGER:2), INTEGER:3)"},
      {"x + 1 y", "+(field(x), INTEGER:1) |y"},
      {"(a - (b - (c)))", "+(field(a), -(+(field(b), -(field(c)))))"},
  });
}

// Each text is right up to a single step, so the code shows which step refused it. In a CASE with
// an input value, 30469 covers both a missing value after WHEN and a missing result after THEN,
// and the column tells them apart.
TEST(ExprParserTest, FunctionErrorCodes) {
  // Each function form: its missing "(", argument and ")" codes.
  RunValues({
      {"COUNT x", "error 30074 Token '(' expected, but 'x' found at line 1, column 7"},
      {"COUNT(* x)", "error 30073 Token ')' expected, but 'x' found at line 1, column 9"},
      {"MAX(a b)", "error 30075 Token ')' expected, but 'b' found at line 1, column 7"},
      {"POS x", "error 30078 Token '(' expected, but 'x' found at line 1, column 5"},
      {"POS(, b)", "error 30079 Argument expected for function 'POS' at line 1, column 5"},
      {"POS('a', )", "error 30081 Argument expected for function 'POS' at line 1, column 10"},
      {"POS('a', b c)", "error 30082 Token ')' expected, but 'c' found at line 1, column 12"},
      {"EXTRACT x", "error 20277 Token '(' expected, but 'x' found at line 1, column 9"},
      {"EXTRACT(YEAR FROM d x)", "error 20282 Token ')' expected, but 'x' found at line 1, column 21"},
      {"LENGTH x", "error 30083 Token '(' expected, but 'x' found at line 1, column 8"},
      {"LENGTH('a' b)", "error 30084 Token ')' expected, but 'b' found at line 1, column 12"},
      {"LASTAUTOINC x", "error 30086 Token '(' expected, but 'x' found at line 1, column 13"},
      {"LASTAUTOINC(t, id x)", "error 30089 Token ')' expected, but 'x' found at line 1, column 19"},
      {"SQRT(4 x)", "error 20263 Token ')' expected, but 'x' found at line 1, column 8"},
      {"POWER x", "error 20264 Token '(' expected, but 'x' found at line 1, column 7"},
      {"POWER(, 2)", "error 20265 Argument expected for function 'POWER' at line 1, column 7"},
      {"POWER(2, 3 x)", "error 20266 Token ')' expected, but 'x' found at line 1, column 12"},
      {"ROUND x", "error 30502 Token '(' expected, but 'x' found at line 1, column 7"},
      {"ROUND(, 2)", "error 30503 Argument expected for function 'ROUND' at line 1, column 7"},
      {"ROUND(1, )", "error 30504 Argument expected for function 'ROUND' at line 1, column 10"},
      {"ROUND(1 x)", "error 30506 Token ')' expected, but 'x' found at line 1, column 9"},
      {"ROUND(x, 2, SELECT)", "#61(field(x), INTEGER:2, INTEGER:179)"},
      {"UPPER x", "error 30090 Token '(' expected, but 'x' found at line 1, column 7"},
      {"UPPER('a' b)", "error 30091 Token ')' expected, but 'b' found at line 1, column 11"},
      {"TRIM()", "error 30092 String argument expected for function 'TRIM', but ')' found at line 1, column 6"},
      {"SUBSTRING x", "error 30098 Token '(' expected, but 'x' found at line 1, column 11"},
      {"SUBSTRING(, 1)", "error 30099 Argument expected for function 'unknown' at line 1, column 11"},
      {"SUBSTRING('a', )", "error 30101 Argument expected for function 'unknown' at line 1, column 16"},
      {"SUBSTRING('a', 2 x)", "error 30103 Token ')' or ',' or 'FOR' expected, but 'x' found at line 1, column 18"},
      {"SUBSTRING('a', 2, 1 x)", "error 30104 Token ')' expected, but 'x' found at line 1, column 21"},
      {"SUBSTRING('a', 2, )", "#33(STRING:a, INTEGER:2)"},
      {"TOSTRING x", "error 30093 Token '(' expected, but 'x' found at line 1, column 10"},
      {"TOSTRING(, 'y')", "error 30094 Argument expected for function 'unknown' at line 1, column 10"},
      {"TOSTRING(d FROM 'y' x)", "error 30097 Token ')' expected, but 'x' found at line 1, column 21"},
      {"TODATE x", "error 30105 Token '(' expected, but 'x' found at line 1, column 8"},
      {"TODATE(, 'y')", "error 30107 Argument expected for function 'ToDate' at line 1, column 8"},
      {"TODATE('a', y)", "error 30109 Const DateFormat string expected, but 'y' found at line 1, column 13"},
      {"TODATE('a', 'y' x)", "error 30106 Token ')' expected, but 'x' found at line 1, column 17"},
      {"MIMETOBIN x", "error 30479 Token '(' expected, but 'x' found at line 1, column 11"},
      {"MIMETOBIN('a' x)", "error 30481 Token ')' expected, but 'x' found at line 1, column 15"},
      {"COALESCE x", "error 20275 Token '(' expected, but 'x' found at line 1, column 10"},
      {"CAST(x AS INTEGER y)", "error 30076 Token ')' expected, but 'y' found at line 1, column 19"},
      {"CAST(x AS CHAR(10) y)", "error 30465 Token ')' expected, but 'y' found at line 1, column 20"},
      {"CAST(x, INTEGER)", "#46[as=INTEGER](field(x))"},
      {"CAST(x INTEGER)", "#46[as=INTEGER](field(x))"},
      {"CAST(NULL, DATE)", "#46[as=DATE](NULL:INTEGER)"},
      {"CAST(x AS BYTES)", "error 30077 Cannot convert an expression to specified type: 'BYTES'"},
      {"CAST(x AS VARBYTES)", "error 30077 Cannot convert an expression to specified type: 'VARBYTES'"},
      {"CAST(x AS GRAPHIC)", "error 30077 Cannot convert an expression to specified type: 'GRAPHIC'"},
      {"CAST(x AS GUID)", "error 30077 Cannot convert an expression to specified type: 'GUID'"},
      {"CASE END", "error 30467 Input expression for CASE function expected, but 'END' found at line 1, column 6"},
      {"CASE x WHEN THEN 1 END", "error 30469 When Expression for CASE function expected, but 'THEN' found at line 1, column 13"},
      {"CASE x WHEN 1 2 END", "error 30470 Token 'THEN' expected, but '2' found at line 1, column 15"},
      {"CASE x WHEN 1 THEN END", "error 30469 When Expression for CASE function expected, but 'END' found at line 1, column 20"},
      {"CASE x WHEN 1 THEN 2 y", "error 30472 Token 'END' expected, but 'y' found at line 1, column 22"},
      {"CASE WHEN x = 1 THEN 2 ELSE END", "error 30477 'Else Result Expression' for CASE function expected, but 'END' found at line 1, column 29"},
      {"CASE WHEN x = 1 THEN 2 y", "error 30478 Token 'END' expected, but 'y' found at line 1, column 24"},
  });
}

// Functions that are read the same way share their codes: 20261 to 20263 serve SQRT, SIGN, LOG,
// CEIL and RAND, while 30091 and 30092 serve the trims and the case functions. A change to one of
// these codes therefore shows up in several rows.
TEST(ExprParserTest, FixedArityFunctionErrors) {
  // The functions of a fixed argument list given a wrong token at each
  // step: a missing or wrong separator, a missing or wrongly typed
  // argument, an extra argument. An unclosed call is the lexer's to report.
  RunValues({
      {"ABS()", "error 20262 Argument expected for function 'ROZ' at line 1, column 5"},
      {"SQR(x)", "#64(field(x))"},
      {"CEIL(1, 2)", "error 20263 Token ')' expected, but ',' found at line 1, column 7"},
      {"SIGN()", "error 20262 Argument expected for function 'SIGN' at line 1, column 6"},
      {"LOG 2", "error 20261 Token '(' expected, but '2' found at line 1, column 5"},
      {"RAND(1 2)", "error 20263 Token ')' expected, but '2' found at line 1, column 8"},
      {"POWER(2,", "error 30059 Missing symbol ')' at line 1, column 6"},
      {"POWER(2, 'a')", "error 20268 Argument expected for function 'POWER' at line 1, column 10"},
      {"POSITION(, b)", "error 30079 Argument expected for function 'POS' at line 1, column 10"},
      {"POSITION('a' IN )", "error 30081 Argument expected for function 'POS' at line 1, column 17"},
      {"LENGTH(1 2)", "error 30084 Token ')' expected, but '2' found at line 1, column 10"},
      {"LTRIM(,)", "error 30091 Token ')' expected, but ',' found at line 1, column 7"},
      {"RTRIM('a' 'b')", "error 30091 Token ')' expected, but 'b' found at line 1, column 11"},
      {"TRIM('a', 'b')", "error 30091 Token ')' expected, but ',' found at line 1, column 9"},
      {"LOWER()", "error 30092 String argument expected for function 'LOWER', but ')' found at line 1, column 7"},
      {"TOSTRING(d FROM y)", "error 30096 Const DateFormat string expected, but 'y' found at line 1, column 17"},
      {"TODATE('a' FROM 'y')", "error 30108 Token ',' expected, but 'FROM' found at line 1, column 12"},
      {"MIMETOBIN()", "error 30480 String argument expected for function 'MimeToBin()', but ')' found at line 1, column 11"},
      {"MIMETOBIN(1)", "error 30480 String argument expected for function 'MimeToBin()', but '1' found at line 1, column 11"},
  });
}

// With partial matching a closing "*" is cut off and the prefix flag set, whichever side the
// string is on. For '*' alone the cut leaves an empty string, so the rule for '' applies and the
// result is IS NULL. A "*" in the middle, as in 'a*b', stays text.
TEST(ExprParserTest, OptionsAndParameters) {
  RunConditions({{"x = 'ab*'", "=[strict,prefix](field(x), STRING:ab)"},
                 {"'ab*' = x", "=[strict,prefix](STRING:ab, field(x))"},
                 {"x = '*'", "IS NULL(field(x))"},
                 {"x = 'a*b'", "=[strict](field(x), STRING:a*b)"}},
                {.Partial = true});
  // The same text under default options keeps its "*" and gets no prefix flag, which shows that
  // the option makes the difference.
  RunConditions({{"x = 'ab*'", "=[strict](field(x), STRING:ab*)"}});
  RunConditions({{"x = 'a'", "=[strict,nocase](field(x), STRING:a)"},
                 {"x LIKE 'a%'", "=[nocase,prefix](field(x), STRING:a)"},
                 {"x LIKE 'a%b'", "LIKE[nocase](field(x), STRING:a%b)"},
                 {"x IN ('a')", "#10(field(x), STRING:a)"}},
                {.NoCase = true});

  // Parameters end up in the tree as constants. Items counts from 0 in the order of adding, so n
  // is 0, b is 1, s is 2 and e is 3.
  TABSSQLParams params;
  // This one gets no value and prints as NULL:INTEGER, the same as the word NULL.
  params.Add().Name = "n";
  params.Add().Name = "b";
  // A boolean parameter can be a whole condition by itself, as ":b" shows.
  params.Items(1).SetAsBoolean(1);
  params.Add().Name = "s";
  // Clearing to a type leaves a null that knows its type, so s prints as NULL:STRING where n
  // prints as NULL:INTEGER.
  params.Items(2).Clear(btString);
  params.Add().Name = "e";
  // The value is a single backslash, and ESCAPE accepts it from a parameter as it does from a
  // literal.
  params.Items(3).SetAsString("\\");
  RunConditions({{":b", "LOGICAL:true"},
                 {"x = :n + 1", "=[strict](field(x), +(NULL:INTEGER, INTEGER:1))"},
                 {"x = :s || 'a'", "=[strict](field(x), ||(NULL:STRING, STRING:a))"},
                 {"x LIKE 'a%' ESCAPE :e", "LIKE[escape=\\](field(x), STRING:a%)"}},
                {.Params = &params});
}

TEST(ExprParserTest, ParenthesesWithoutSelectAreNoSubquery) {
  // The address serves merely as a non-null owner, which lifts the refusal of subqueries. The
  // parser then has to look past "(" and find no SELECT before it reads (1) as a plain value. An
  // int is enough because the text contains no subquery.
  const int owner = 0;
  EXPECT_EQ(Parse("x IN ((1), 2)", {.Owner = &owner}), "#10(field(x), INTEGER:1, INTEGER:2)");
}

// Nested(2, "a = 1") gives "((a = 1))". The depth must not be negative, since it is cast to an
// unsigned count.
std::string Nested(int depth, std::string_view inner) {
  return std::string(static_cast<size_t>(depth), '(') + std::string(inner) + std::string(static_cast<size_t>(depth), ')');
}

TEST(ExprParserTest, NestingLimit) {
  // The limit itself is still accepted. One level more fails at the parenthesis that exceeds it,
  // the 257th character.
  EXPECT_EQ(Parse(Nested(kMaxParseNesting, "a = 1")), "=[strict](field(a), INTEGER:1)");
  EXPECT_EQ(Parse(Nested(kMaxParseNesting + 1, "a = 1")),
            "error 30651 Expression nested more than 256 levels deep at line 1, column 257");
  EXPECT_EQ(Value(Nested(kMaxParseNesting, "1")), "INTEGER:1");
  std::string functions;
  // Function calls count as levels just as parentheses do, so 256 nested UPPER calls fill the
  // limit exactly.
  for (int i = 0; i < kMaxParseNesting; ++i) functions += "UPPER(";
  functions += "'a'" + std::string(kMaxParseNesting, ')');
  // Comparing the first 12 characters is enough to show that a tree and not an error came back.
  EXPECT_EQ(Value(functions).substr(0, 12), "UPPER(UPPER(");
  // The outer parenthesis takes level 1, so the 256th UPPER is level 257. It starts after that
  // parenthesis and 255 names of six characters: 1 + 255 * 6 + 1 = 1532.
  EXPECT_EQ(Value("(" + functions + ")"), "error 30651 Expression nested more than 256 levels deep at line 1, column 1532");
}

// OrChain(3) gives "1 = 1 OR 1 = 1 OR 1 = 0". The added terms alternate between true and false,
// and the first is true, so the whole chain is true for any length.
std::string OrChain(int terms) {
  std::string text = "1 = 1";
  for (int i = 1; i < terms; ++i) text += " OR 1 = " + std::to_string(i % 2);
  return text;
}

TEST(ExprParserTest, TreeHeightLimitAndEvaluationAtIt) {
  // An OR chain of n terms stands n + 1 levels high.
  const int terms = kMaxExpressionTreeHeight - 1;
  // The parser is driven directly here, because the test needs the tree itself for its height and
  // its value, not the printed text.
  TABSLexer lexer(OrChain(terms), nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  TABSExpression expression;
  expression.ParseBooleanCondition(nullptr, lexer);
  // The assertion ends the test before the next line would follow a null root.
  ASSERT_NE(expression.Root(), nullptr);
  EXPECT_EQ(expression.Root()->TreeHeight, kMaxExpressionTreeHeight);
  // The tallest permitted tree must also evaluate. With 4095 terms the last one has i = 4094 and
  // is 1 = 0, so the root cannot get its true from the right operand and has to go into the left
  // chain.
  EXPECT_TRUE(expression.GetBooleanValue());

  // One more term makes the tree 4097 levels high.
  const std::string over = Parse(OrChain(terms + 1));
  // The comparison stops before the last digit of the code, and the next check identifies the
  // error by its message.
  EXPECT_EQ(over.substr(0, 10), "error 3065") << over;
  EXPECT_NE(over.find("Expression tree deeper than 4096 levels"), std::string::npos) << over;
}

// Small random texts over the grammar's pieces, well-formed or not.
class TextGenerator {
 public:
  // The seed is the sole source of variation, so a run can be repeated with the same one.
  explicit TextGenerator(uint32_t seed) : state_(seed) {}

  // The depth bounds the recursion. At 0 just the first four forms can be picked, and these ask
  // Value for leaves. Above 0, Condition may pass its own depth on to Value, but Value goes back
  // to Condition with one less, so the two cannot call each other forever.
  std::string Condition(int depth) {
    switch (Pick(depth > 0 ? 9 : 4)) {
      case 0: return Value(depth) + " = " + Value(depth);
      case 1: return Value(depth) + " LIKE 'a%'";
      case 2: return Value(depth) + " IS NULL";
      case 3: return Value(depth) + " IN (" + Value(depth) + ", " + Value(depth) + ")";
      case 4: return "(" + Condition(depth - 1) + ")";
      case 5: return Condition(depth - 1) + " AND " + Condition(depth - 1);
      case 6: return Condition(depth - 1) + " OR " + Condition(depth - 1);
      case 7: return "NOT " + Condition(depth - 1);
      default: return Value(depth - 1) + " BETWEEN " + Value(depth - 1) + " AND " + Value(depth - 1);
    }
  }

  std::string Value(int depth) {
    // The empty text, ")" and "AND" are there to spoil the grammar, so that many texts fail at
    // varied places. The count of entries must match the 10 passed to Pick, here and in the
    // default case below.
    static const char* const kLeaves[] = {"a", "1", "'s'", "NULL", "t.b", "2.5", "DATE '2024-01-02'", "", ")", "AND"};
    if (depth <= 0) return kLeaves[Pick(10)];
    switch (Pick(10)) {
      case 0: return "(" + Value(depth - 1) + ")";
      case 1: return Value(depth - 1) + " + " + Value(depth - 1);
      case 2: return "-" + Value(depth - 1);
      case 3: return Value(depth - 1) + " || " + Value(depth - 1);
      case 4: return "UPPER(" + Value(depth - 1) + ")";
      case 5: return "COALESCE(" + Value(depth - 1) + ", " + Value(depth - 1) + ")";
      case 6: return "CASE WHEN " + Condition(depth - 1) + " THEN " + Value(depth - 1) + " END";
      case 7: return Value(depth - 1) + " * " + Value(depth - 1);
      case 8: return "SUBSTRING(" + Value(depth - 1) + " FROM " + Value(depth - 1) + ")";
      // A leaf can also be drawn before the depth is used up, which gives operands of uneven size.
      default: return kLeaves[Pick(10)];
    }
  }

 private:
  // Gives a number from 0 to n - 1, and n must not be 0. The state wraps at 32 bits, and the upper
  // half is used because the low bits of such a generator repeat after short cycles. From seed 7
  // the state becomes 1025555898, its upper half is 15648, and 15648 % 9 is 6, so the first
  // condition of the test below is an OR.
  uint32_t Pick(uint32_t n) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 16) % n;
  }
  uint32_t state_;
};

TEST(ExprParserTest, RememberedOutcomesChangeNoTreeAndNoError) {
  TextGenerator generator(7);
  int parsed = 0;
  for (int i = 0; i < 400; ++i) {
    // The depth runs through 1, 2 and 3, which mixes short texts with deeper ones.
    const std::string text = generator.Condition(1 + i % 3);
    const std::string remembered = Parse(text, {.Remember = true});
    // The same text is parsed again by a new expression, so a difference can come from the memory
    // setting alone. Errors are compared with their code and position too.
    const std::string literal = Parse(text, {.Remember = false});
    EXPECT_EQ(remembered, literal) << text;
    // rfind from position 0 tests whether the string starts with "error". A tree followed by
    // leftover tokens still counts as parsed.
    if (remembered.rfind("error", 0) != 0 && remembered != "blank") ++parsed;
  }
  // Both kinds of outcome are covered.
  EXPECT_GT(parsed, 50);
  // Of 400 texts at least 11 must be errors or blank. Together with the lower bound this notices a
  // generator whose texts have drifted to one kind, where the comparison would prove little.
  EXPECT_LT(parsed, 390);
}

// An error in the text is not caught here and fails the calling test. The check on the lexer is an
// EXPECT because ASSERT macros cannot be used in a function that returns a value.
int64_t ProductionsFor(const std::string& text, bool remember) {
  TABSLexer lexer(text, nullptr);
  EXPECT_TRUE(lexer.GetNextCommand());
  TABSExpression expression;
  expression.RememberOutcomes = remember;
  expression.ParseBooleanCondition(nullptr, lexer);
  return expression.LastParseProductions;
}

TEST(ExprParserTest, ProductionCountGrowsPolynomially) {
  // Doubling the depth at most quadruples the work.
  int64_t previous = ProductionsFor(Nested(8, "a = 'x'"), true);
  // The depths are 16, 32, 64 and 128, all below the nesting limit of 256, so no parse is cut
  // short by it.
  for (int depth = 16; depth <= 128; depth *= 2) {
    const int64_t count = ProductionsFor(Nested(depth, "a = 'x'"), true);
    // A factor of 4 for twice the depth allows quadratic growth and no more: from depth 8 to 128
    // the count may rise at most 4 * 4 * 4 * 4 = 256 times.
    EXPECT_LE(count, previous * 4) << depth;
    // Each count becomes the base of the next step, so the bound holds between neighbouring depths
    // and not just from the first to the last.
    previous = count;
  }
  // Without the memory the same texts grow much faster.
  EXPECT_GT(ProductionsFor(Nested(6, "a = 'x'"), false), 8 * ProductionsFor(Nested(3, "a = 'x'"), false));
}

}  // namespace expr_parser_test
}  // namespace roz
