// Arithmetic and the mathematical functions through the parser: values,
// declared types, NULL operands, ROUND's modes, domain errors and RAND.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/function_nodes.h"
#include "platform/os/random.h"
#include "tests/sql/expressions/function_eval.h"

namespace roz::test {
namespace arithmetic_functions_test {

// Each pair holds an expression and its expected declared type with size, then the value's base
// type and value. Two whole operands divide to a whole number, so 7 / 2 is 3, while one FLOAT
// operand makes the result 3.5. Precedence shows in 1 + 2 * 3 - 4 / 2, which is 1 + 6 - 2 = 5.
// Literals widen to LARGEINT when the sum passes 2147483647, unlike the columns tested next.
TEST(ArithmeticNodeTest, OperatorsKeepTheCommonType) {
  ExpectTyped({
      {"1 + 2", "INTEGER(0) INTEGER:3"},
      {"1 + 2.5", "FLOAT(0) FLOAT:3.5"},
      {"5 - 7", "INTEGER(0) INTEGER:-2"},
      {"-(3)", "INTEGER(0) INTEGER:-3"},
      {"2 * 3 * 4", "INTEGER(0) INTEGER:24"},
      {"7 / 2", "INTEGER(0) INTEGER:3"},
      {"7.0 / 2", "FLOAT(0) FLOAT:3.5"},
      {"1 + 2 * 3 - 4 / 2", "INTEGER(0) INTEGER:5"},
      {"2147483647 + 1", "LARGEINT(0) LARGEINT:2147483648"},
  });
  // An INTEGER column past its width is an overflow, never a wrapped value;
  // a difference goes through the sum with the negation and overflows alike.
  RowOperator row;
  // With these two values the cases sit on both sides of the limit. big * -1 - 2 is -2147483647 -
  // 2 = -2147483649, one below the smallest INTEGER, and it reports an addition error because the
  // difference is worked out as a sum. small - 1 is exactly -2147483648 and still fits.
  row.AddInt("big", 2147483647);
  row.AddInt("small", -2147483647);
  ExpectEval(
      {
          {"big + 1", "error 30830 Addition error: Integer overflow"},
          {"big * 2", "error 30831 Multiplication error: Integer overflow"},
          {"big * -1 - 2", "error 30830 Addition error: Integer overflow"},
          {"small - 2", "error 30830 Addition error: Integer overflow"},
          {"big - 1", "INTEGER:2147483646"},
          {"small - 1", "INTEGER:-2147483648"},
          {"big + small", "INTEGER:0"},
      },
      &row);
  // Both divisions share the error number 30128, and the text tells whole from floating point
  // division.
  ExpectEval({
      {"1 / 0", "error 30128 Division error: Division by zero"},
      {"1.5 / 0", "error 30128 Division error: Floating point division by zero"},
  });
}

// A node whose operands differ in type has to convert on each row, and this checks that it does so
// without giving its value a new memory block. The same parsed tree is evaluated over changing
// column values, as a scan over many rows would do.
TEST(ArithmeticNodeTest, MixedTypesKeepTheHolderFromRowToRow) {
  RowOperator row;
  row.AddInt("i", 3);
  TABSVariant half;
  half.SetAsDouble(0.5);
  row.Add("f", atFloat, 0, &half);
  for (const char* text : {"i + f", "i * f", "i / f", "i + f + i"}) {
    TABSLexer lexer(text, nullptr);
    ASSERT_TRUE(lexer.GetNextCommand());
    TABSExpression expression;
    ASSERT_NE(expression.ParseValue(nullptr, lexer), nullptr);
    // The names i and f get their columns from the row here, so binding has to come after parsing
    // and before the first evaluation.
    expression.BindToAO(&row, nullptr, nullptr);
    TABSExprNode& root = *expression.Root();
    root.GetValue();
    // The address is taken after a first evaluation, when the node has had to produce a value.
    // From then on each pass must leave it unchanged.
    const void* block = root.Value.Data();
    for (int32_t i = 0; i < 5; ++i) {
      row.columns[0].Value->SetAsInt32(i);
      const TABSVariant& value = root.GetValue();
      // Comparing with a std::string compares the characters and not the pointers. For i = 3 the
      // expected values are 3.5, 1.5, 6 and 6.5. Multiples of 0.5 are exact in binary, so the
      // results can be compared for equality without a tolerance.
      const double expected = text == std::string("i + f")   ? i + 0.5
                              : text == std::string("i * f") ? i * 0.5
                              : text == std::string("i / f") ? i / 0.5
                                                             : i + 0.5 + i;
      EXPECT_EQ(value.BaseType(), btFloat) << text;
      EXPECT_EQ(value.GetAsDouble(), expected) << text;
      EXPECT_EQ(root.Value.Data(), block) << text;
    }
    // The loop leaves 4 in the column. Putting 3 back lets the next expression start from the same
    // row as the first.
    row.columns[0].Value->SetAsInt32(3);
  }
}

// A literal NULL takes the type of the other operand, so NULL + 1.5 is a FLOAT that is NULL. With
// no other operand to follow, as in -NULL, it counts as INTEGER.
TEST(ArithmeticNodeTest, NullOperandsOfPlusAndTimes) {
  ExpectTyped({
      {"1 + NULL", "INTEGER(0) NULL:INTEGER"},
      {"NULL + 1", "INTEGER(0) NULL:INTEGER"},
      {"NULL + 1.5", "FLOAT(0) NULL:FLOAT"},
      {"2 * NULL", "INTEGER(0) NULL:INTEGER"},
      {"NULL * 2", "INTEGER(0) NULL:INTEGER"},
      {"-NULL", "INTEGER(0) NULL:INTEGER"},
  });
  // Columns n and s are added without a value and therefore read as NULL. The declared size of a
  // sum of texts is the sum of their sizes, 10 + 10 = 20 for t + s, while a number joined to a
  // text adds nothing to it: one + t stays at 10.
  RowOperator row;
  row.Add("n", atInteger, 0);
  row.Add("s", atString, 10);
  row.AddText("t", atString, 10, "ab");
  row.AddInt("one", 1);
  ExpectTyped({
      {"n + 1", "INTEGER(0) NULL:INTEGER"},
      {"one + n", "INTEGER(0) NULL:INTEGER"},
      {"n * 3", "INTEGER(0) NULL:INTEGER"},
      // A NULL first operand makes the sum NULL even when a text follows;
      // a later NULL leaves a text as it is and makes a number NULL.
      {"n + t", "STRING(10) NULL:STRING"},
      {"t + n", "STRING(10) STRING:ab"},
      {"t + s", "STRING(20) STRING:ab"},
      {"one + t", "STRING(10) STRING:1ab"},
  }, &row);
}

// The declared type follows one of three patterns. ABS and SQR keep the operand's type, CEIL,
// FLOOR and SIGN give INTEGER even for a FLOAT, and the remaining functions here give FLOAT even
// for whole arguments, as SQRT(16) does. ABS and SQR also pass a NULL through, where the functions
// in NullArgumentsReadAsNumbers raise. SIGN(-0.0) is 0 because negative zero compares equal to
// zero.
TEST(ArithmeticNodeTest, MathFunctions) {
  ExpectTyped({
      {"ABS(-5)", "INTEGER(0) INTEGER:5"},
      {"ROZ(-2.5)", "FLOAT(0) FLOAT:2.5"},
      {"ABS(7)", "INTEGER(0) INTEGER:7"},
      {"ABS(NULL)", "INTEGER(0) NULL:INTEGER"},
      {"ACOS(1)", "FLOAT(0) FLOAT:0"},
      {"ASIN(1)", "FLOAT(0) FLOAT:1.5707963267948966"},
      {"ATAN(1)", "FLOAT(0) FLOAT:0.7853981633974483"},
      {"COS(0)", "FLOAT(0) FLOAT:1"},
      {"SIN(0)", "FLOAT(0) FLOAT:0"},
      {"EXP(0)", "FLOAT(0) FLOAT:1"},
      {"LOG(1)", "FLOAT(0) FLOAT:0"},
      {"POWER(2, 10)", "FLOAT(0) FLOAT:1024"},
      {"POWER(2, -1)", "FLOAT(0) FLOAT:0.5"},
      {"SQRT(16)", "FLOAT(0) FLOAT:4"},
      {"CEIL(2.1)", "INTEGER(0) INTEGER:3"},
      {"CEIL(-2.1)", "INTEGER(0) INTEGER:-2"},
      {"FLOOR(2.9)", "INTEGER(0) INTEGER:2"},
      {"FLOOR(-2.1)", "INTEGER(0) INTEGER:-3"},
      {"SIGN(-3)", "INTEGER(0) INTEGER:-1"},
      {"SIGN(0)", "INTEGER(0) INTEGER:0"},
      {"SIGN(-0.0)", "INTEGER(0) INTEGER:0"},
      {"SIGN(2.5)", "INTEGER(0) INTEGER:1"},
      {"SQR(3)", "INTEGER(0) INTEGER:9"},
      {"SQR(1.5)", "FLOAT(0) FLOAT:2.25"},
      {"SQR(NULL)", "INTEGER(0) NULL:INTEGER"},
  });
}

TEST(ArithmeticNodeTest, SignAndAbsoluteValueOfOtherTypes) {
  RowOperator row;
  row.AddText("s", atString, 10, "-2.5");
  row.AddText("p", atString, 10, "7");
  // The minus sign refuses a text operand even when the text holds a number such as -2.5, whereas
  // ABS and SIGN below accept the same column.
  EXPECT_EQ(Eval("-s", &row), "error 30123 Cannot invert value with not numeric type 'STRING'");
  ExpectTyped({
      // A text goes through its number and stays a text.
      {"ABS(s)", "STRING(0) STRING:2.5"},
      {"ABS(p)", "STRING(0) STRING:7"},
      {"SIGN(s)", "INTEGER(0) INTEGER:-1"},
  }, &row);
}

// These functions ask their argument for a number, and a NULL has none to give, so the result is
// an error and not a NULL. Two-argument functions are tried with the NULL in either place, and
// ROUND also with a mode word, since each argument is read separately.
TEST(ArithmeticNodeTest, NullArgumentsReadAsNumbers) {
  for (const char* text : {"SQRT(NULL)", "ACOS(NULL)", "ASIN(NULL)", "ATAN(NULL)", "COS(NULL)", "SIN(NULL)", "EXP(NULL)", "LOG(NULL)", "POWER(NULL, 2)", "POWER(2, NULL)",
                           "CEIL(NULL)", "FLOOR(NULL)", "SIGN(NULL)", "RAND(NULL)", "ROUND(NULL)", "ROUND(1.5, NULL)",
                           "ROUND(NULL, 1, HALFUP)"}) {
    EXPECT_EQ(Eval(text), "error 30016 Value is Null") << text;
  }
}

// Two outcomes are told apart. Arguments with no real result, such as SQRT(-1) or a negative base
// with a fractional exponent, are invalid operations. Results that would be infinite or exceed the
// double range, about 1.8E308, are overflows: EXP(1000), or POWER(0, -1), which is 1 / 0.
TEST(ArithmeticNodeTest, DomainErrorsNeverGiveNaNOrInfinity) {
  ExpectEval({
      {"SQRT(-1)", "math Invalid floating point operation"},
      {"LOG(0)", "math Floating point overflow"},
      {"LOG(-1)", "math Invalid floating point operation"},
      {"ACOS(2)", "math Invalid floating point operation"},
      {"ASIN(-2)", "math Invalid floating point operation"},
      {"EXP(1000)", "math Floating point overflow"},
      {"POWER(10, 400)", "math Floating point overflow"},
      {"POWER(0, -1)", "math Floating point overflow"},
      {"POWER(-8, 0.5)", "math Invalid floating point operation"},
      // A whole number beyond INTEGER cannot become one.
      {"CEIL(1.0E10)", "math Invalid floating point operation"},
      {"ROUND(3.0E9)", "math Invalid floating point operation"},
  });
}

// Without a digit count the result is an INTEGER and ties go to the even neighbour, so 2.5 gives 2
// and 3.5 gives 4. With a digit count the result is a FLOAT, and a negative count rounds to the
// left of the point: 1234.5 at -2 gives 1200.
TEST(ArithmeticNodeTest, RoundDefaultsAndModesAtTies) {
  ExpectTyped({
      {"ROUND(2.5)", "INTEGER(0) INTEGER:2"},
      {"ROUND(3.5)", "INTEGER(0) INTEGER:4"},
      {"ROUND(-2.5)", "INTEGER(0) INTEGER:-2"},
      {"ROUND(2.345, 2)", "FLOAT(0) FLOAT:2.34"},
      {"ROUND(1234.5, -2)", "FLOAT(0) FLOAT:1200"},
      {"ROUND(2.345, 2, HALFUP)", "FLOAT(0) FLOAT:2.35"},
      // A word that names no mode leaves the value as it is.
      {"ROUND(2.345, 2, SELECT)", "FLOAT(0) FLOAT:2.345"},
  });
  struct Mode {
    const char* Word;
    const char* Up;    // x.5 or x.4 above zero
    const char* Down;  // the same below zero
  };
  // At a tie HALFPOS takes the larger number and HALFNEG the smaller, so -2.5 becomes -2 and -3.
  // HALFUP and HALFDOWN go by distance from zero instead, so their two results differ only in
  // sign.
  const Mode ties[] = {
      {"HALFEVEN", "FLOAT:2", "FLOAT:-2"}, {"HALFPOS", "FLOAT:3", "FLOAT:-2"}, {"HALFNEG", "FLOAT:2", "FLOAT:-3"},
      {"HALFDOWN", "FLOAT:2", "FLOAT:-2"}, {"HALFUP", "FLOAT:3", "FLOAT:-3"},
  };
  for (const Mode& mode : ties) {
    // The digit count 0 is written out because a mode is the third argument. It also makes the
    // result a FLOAT, unlike ROUND(2.5) alone.
    EXPECT_EQ(Eval(std::string("ROUND(2.5, 0, ") + mode.Word + ")"), mode.Up) << mode.Word;
    EXPECT_EQ(Eval(std::string("ROUND(-2.5, 0, ") + mode.Word + ")"), mode.Down) << mode.Word;
  }
  // The directed modes act on fractions that are no tie, hence 2.4 as input. RNDNEG goes to the
  // lower number, turning -2.4 into -3, and RNDUP goes away from zero, turning 2.4 into 3.
  const Mode directed[] = {
      {"RNDNEG", "FLOAT:2", "FLOAT:-3"}, {"RNDPOS", "FLOAT:3", "FLOAT:-2"},
      {"RNDDOWN", "FLOAT:2", "FLOAT:-2"}, {"RNDUP", "FLOAT:3", "FLOAT:-3"},
  };
  for (const Mode& mode : directed) {
    EXPECT_EQ(Eval(std::string("ROUND(2.4, 0, ") + mode.Word + ")"), mode.Up) << mode.Word;
    EXPECT_EQ(Eval(std::string("ROUND(-2.4, 0, ") + mode.Word + ")"), mode.Down) << mode.Word;
  }
}

// The values here are the last that still fit. ROUND(-2147483648.5) is a tie that goes to the even
// -2147483648 and stays inside INTEGER. CEIL(-0.5) prints a plain 0, with no minus sign.
// EXP(-1000) is too small for a double and quietly becomes 0, while a result that is too large
// raises. A negative base is accepted with a whole exponent, so POWER(-8, 3) is -512.
TEST(ArithmeticNodeTest, BoundariesOfTheIntegerResults) {
  ExpectTyped({
      {"CEIL(2147483647.0)", "INTEGER(0) INTEGER:2147483647"},
      {"FLOOR(-2147483648.0)", "INTEGER(0) INTEGER:-2147483648"},
      {"ROUND(2147483647.4)", "INTEGER(0) INTEGER:2147483647"},
      {"ROUND(-2147483648.5)", "INTEGER(0) INTEGER:-2147483648"},
      {"CEIL(-0.5)", "INTEGER(0) INTEGER:0"},
      {"FLOOR(0.5)", "INTEGER(0) INTEGER:0"},
      {"SIGN(1.0E-300)", "INTEGER(0) INTEGER:1"},
      {"POWER(0, 0)", "FLOAT(0) FLOAT:1"},
      {"POWER(-8, 3)", "FLOAT(0) FLOAT:-512"},
      {"EXP(-1000)", "FLOAT(0) FLOAT:0"},
      // Digits beyond what a double holds leave the value; far to the left
      // of the point they leave 0.
      {"ROUND(1.5, 400)", "FLOAT(0) FLOAT:1.5"},
      {"ROUND(1.5, -400)", "FLOAT(0) FLOAT:0"},
      // A literal beyond INTEGER is a LARGEINT, and so is its absolute value.
      {"ABS(-2147483648)", "LARGEINT(0) LARGEINT:2147483648"},
  });
  // Each of these lands one step outside INTEGER. ROUND(2147483647.5) is a tie whose even
  // neighbour is 2147483648, so it fails where the tie at the negative end succeeds.
  ExpectEval({
      {"CEIL(2147483647.5)", "math Invalid floating point operation"},
      {"FLOOR(-2147483648.5)", "math Invalid floating point operation"},
      {"ROUND(2147483647.5)", "math Invalid floating point operation"},
  });
}

TEST(ArithmeticNodeTest, RoundEveryModeAtTwoDigits) {
  struct Row {
    const char* Word;
    const char* Positive;  // 0.125
    const char* Negative;  // -0.125
  };
  // 0.125 is exactly 1/8 in binary, so at two digits it is a true tie between 0.12 and 0.13 and no
  // representation error can tip the result. SELECT is a word that names no mode and must return
  // all three digits.
  const Row rows[] = {
      {"HALFEVEN", "FLOAT:0.12", "FLOAT:-0.12"}, {"HALFPOS", "FLOAT:0.13", "FLOAT:-0.12"},
      {"HALFNEG", "FLOAT:0.12", "FLOAT:-0.13"},  {"HALFDOWN", "FLOAT:0.12", "FLOAT:-0.12"},
      {"HALFUP", "FLOAT:0.13", "FLOAT:-0.13"},   {"RNDNEG", "FLOAT:0.12", "FLOAT:-0.13"},
      {"RNDPOS", "FLOAT:0.13", "FLOAT:-0.12"},   {"RNDDOWN", "FLOAT:0.12", "FLOAT:-0.12"},
      {"RNDUP", "FLOAT:0.13", "FLOAT:-0.13"},    {"SELECT", "FLOAT:0.125", "FLOAT:-0.125"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Eval(std::string("ROUND(0.125, 2, ") + row.Word + ")"), row.Positive) << row.Word;
    EXPECT_EQ(Eval(std::string("ROUND(-0.125, 2, ") + row.Word + ")"), row.Negative) << row.Word;
  }
  // Over a column the mode applies row by row; a NULL value is no number.
  RowOperator columns;
  // The nearest double to 2.675 lies slightly below it. The expected 2.68 for HALFUP therefore
  // requires ROUND to see the tie as written in decimal and not the stored value.
  TABSVariant tie;
  tie.SetAsDouble(2.675);
  columns.Add("x", atFloat, 0, &tie);
  columns.Add("none", atFloat, 0);
  ExpectTyped({
      {"ROUND(x, 2, HALFUP)", "FLOAT(0) FLOAT:2.68"},
      {"ROUND(x, 2, RNDDOWN)", "FLOAT(0) FLOAT:2.67"},
      {"ROUND(x)", "INTEGER(0) INTEGER:3"},
  }, &columns);
  EXPECT_EQ(Eval("ROUND(none, 2, HALFUP)", &columns), "error 30016 Value is Null");
}

TEST(ArithmeticNodeTest, RandDrawsFromTheSeededGenerator) {
  // The seed is shared by the whole process, so it is kept here and put back at the end to leave
  // other tests' draws unaffected.
  const uint32_t saved = platform::RandomSeed();
  platform::SetRandomSeed(20240305);
  // A local copy of the generator's state runs in step with the real one. Since the first expected
  // draw is the first step from this seed, neither parsing nor asking for the data type may draw a
  // number.
  uint32_t seed = 20240305;
  TABSLexer lexer("RAND(37)", nullptr);
  ASSERT_TRUE(lexer.GetNextCommand());
  TABSExpression expression;
  ASSERT_NE(expression.ParseValue(nullptr, lexer), nullptr);
  EXPECT_EQ(expression.Root()->GetDataType(), atInteger);
  for (int i = 0; i < 1000; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, and the sequence depends on that. A wider or signed
    // type would give other numbers.
    seed = seed * 134775813u + 1u;
    // The upper half of the 64-bit product scales the seed to 0 through 36. A seed of 2147483648,
    // half of 2^32, gives 18.5 and so 18. In 32 bits the product would lose the very part that is
    // needed.
    const auto expected = static_cast<int32_t>((static_cast<uint64_t>(seed) * 37u) >> 32);
    const int32_t drawn = expression.Root()->GetValue().GetAsInt32();
    ASSERT_EQ(drawn, expected) << i;
    ASSERT_TRUE(drawn >= 0 && drawn < 37);
  }
  // An empty or one-value range gives 0.
  for (const char* text : {"RAND(0)", "RAND(1)", "RAND(-5)"}) EXPECT_EQ(Eval(text), "INTEGER:0") << text;
  // Over the whole INTEGER range the draws still stay in it and spread.
  platform::SetRandomSeed(7);
  TABSLexer wide_lexer("RAND(2147483647)", nullptr);
  ASSERT_TRUE(wide_lexer.GetNextCommand());
  TABSExpression wide;
  ASSERT_NE(wide.ParseValue(nullptr, wide_lexer), nullptr);
  // Starting from the opposite ends lets the first draw replace both values.
  int32_t low = 2147483647;
  int32_t high = 0;
  for (int i = 0; i < 1000; ++i) {
    const int32_t drawn = wide.Root()->GetValue().GetAsInt32();
    ASSERT_GE(drawn, 0);
    low = std::min(low, drawn);
    high = std::max(high, drawn);
  }
  // With a fixed seed the outcome is repeatable. The smallest draw must be below 214748364 and the
  // largest above 1932735276. Dividing before multiplying keeps the second bound inside int32_t.
  EXPECT_LT(low, 2147483647 / 10);
  EXPECT_GT(high, 2147483647 / 10 * 9);
  platform::SetRandomSeed(saved);
}

// SQR multiplies two separate evaluations of its child, so a child that changes on being read does
// not give a square. Reading it once would give 1 here.
TEST(ArithmeticNodeTest, SqrEvaluatesItsChildTwice) {
  // ROWNUM counts on at each evaluation: 1 * 2.
  EXPECT_EQ(Eval("SQR(ROWNUM)"), "INTEGER:2");
}

// The operator is not checked when the node is built or given a child: both happen outside the try
// block, and the error is expected from GetValue.
TEST(ArithmeticNodeTest, UnknownOperatorOfATreeBuiltByCode) {
  TABSExprNodeArithmetic node(doUPPER);
  auto child = std::make_unique<TABSExprNodeConst>();
  child->Value.SetAsInt32(1);
  node.AddChild(std::move(child));
  try {
    node.GetValue();
    FAIL() << "no error";
  } catch (const EABSException& e) {
    EXPECT_EQ(ErrorLine(e), "error 30121 Unknown operator: 'UPPER'");
  }
}

}  // namespace arithmetic_functions_test
}  // namespace roz::test
