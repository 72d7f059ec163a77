// Text forms of numbers and their parses.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "platform/os/errors.h"
#include "platform/text/number_text.h"

namespace platform {
namespace number_text_test {

// Checks number-to-text conversion and parsing in both directions, mostly through local tables of
// input and expected result. FloatToText and CurrencyToText are compared with exact strings. The
// TextTo parsers are compared with exact values, and malformed or out-of-range text must throw
// EConvertError. The error message is checked separately, because EXPECT_THROW looks at the
// exception type alone. The last test joins the two directions by feeding FloatToText output to
// TextToFloat. The tests share no state and can run in any order.
TEST(NumberTextTest, FloatText) {
  struct Row {
    long double value;
    const char* text;
  };
  const Row rows[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {-2.75, "-2.75"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {100, "100"},
      {123456.789, "123456.789"},
      // The integer part may have 15 digits, not 16.
      {1e14, "100000000000000"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {1234567890123456.0, "1.23456789012346E15"},
      {999999999999999.9, "1E15"},  // the rounded digits decide
      {-1e20, "-1E20"},
      // 0.00001 is the smallest fixed magnitude.
      {0.00001, "0.00001"},
      {0.000015, "0.000015"},
      {0.0000099, "9.9E-6"},
      {1.5e-7, "1.5E-7"},
      {-1e-10, "-1E-10"},
      {static_cast<float>(0.1), "0.100000001490116"},
      {DBL_MAX, "1.79769313486232E308"},
      {5e-324, "4.94065645841247E-324"},
      {1e4000L, "1E4000"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  // Text carries at most 15 significant digits, so 2.0 / 3 ends in 7 and 1234567890123456 becomes
  // 1.23456789012346E15. The exponent has neither a plus sign nor padding, and negative zero loses
  // its sign.
  for (const auto& row : rows) EXPECT_EQ(FloatToText(row.value), row.text) << row.text;
}

TEST(NumberTextTest, CurrencyTextRoundsToFourDecimalsTiesToEven) {
  struct Row {
    double value;
    const char* text;
  };
  // 1.03125 and 1.09375 are exact in binary, so they are true ties: 1.0312|5 stays at the even 2,
  // while 1.0937|5 moves from the odd 7 to 8. A negative value that rounds to zero prints without
  // a minus sign.
  const Row rows[] = {
      {0, "0"},
      {1.5, "1.5"},
      {100, "100"},
      {123.45678, "123.4568"},
      {1.23456, "1.2346"},
      {1.03125, "1.0312"},  // exactly halfway: to the even digit
      {1.09375, "1.0938"},
      {-1.03125, "-1.0312"},
      {0.00004, "0"},
      {-0.00004, "0"},
      {0.00005000001, "0.0001"},
      {12345678.9, "12345678.9"},
      {1e15, "1000000000000000"},
      {1e20, "100000000000000000000"},
  };
  for (const auto& row : rows) EXPECT_EQ(CurrencyToText(row.value), row.text) << row.text;
  // The comparison is exact, so rounding must return the very double that the literal 1.0312
  // denotes.
  EXPECT_EQ(RoundCurrency(1.03125), 1.0312);
  EXPECT_EQ(RoundCurrency(-2.00015), -2.0002);
}

TEST(NumberTextTest, IntegerParse) {
  struct Row {
    const char* text;
    // The width sets the accepted range: 2147483648 is refused for Bits32 but parses for Bits64.
    IntegerWidth width;
    int64_t value;
  };
  const Row good[] = {
      {"42", IntegerWidth::Bits32, 42},
      {" \t42 ", IntegerWidth::Bits32, 42},
      {"+7", IntegerWidth::Bits32, 7},
      {"-0", IntegerWidth::Bits32, 0},
      {"007", IntegerWidth::Bits32, 7},
      {"2147483647", IntegerWidth::Bits32, 2147483647},
      {"-2147483648", IntegerWidth::Bits32, -2147483648LL},
      {"2147483648", IntegerWidth::Bits64, 2147483648LL},
      {"9223372036854775807", IntegerWidth::Bits64, INT64_MAX},
      {"-9223372036854775808", IntegerWidth::Bits64, INT64_MIN},
  };
  for (const auto& row : good) EXPECT_EQ(TextToInteger(row.text, row.width), row.value) << row.text;

  // The value column is filler here, since these rows must throw. Numbers one past either limit
  // are refused, not wrapped or clamped.
  const Row bad[] = {
      {"", IntegerWidth::Bits32, 0},          {" ", IntegerWidth::Bits32, 0},
      {"+", IntegerWidth::Bits32, 0},         {"-", IntegerWidth::Bits32, 0},
      {"--1", IntegerWidth::Bits32, 0},       {"1 2", IntegerWidth::Bits32, 0},
      {"0x10", IntegerWidth::Bits32, 0},      {"1.0", IntegerWidth::Bits32, 0},
      {"1e3", IntegerWidth::Bits32, 0},       {"abc", IntegerWidth::Bits32, 0},
      {"2147483648", IntegerWidth::Bits32, 0}, {"-2147483649", IntegerWidth::Bits32, 0},
      {"9223372036854775808", IntegerWidth::Bits64, 0},
      {"-9223372036854775809", IntegerWidth::Bits64, 0},
      {"99999999999999999999999", IntegerWidth::Bits64, 0},
  };
  for (const auto& row : bad) EXPECT_THROW(TextToInteger(row.text, row.width), EConvertError) << row.text;
  try {
    TextToInteger("12a", IntegerWidth::Bits32);
    FAIL();
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "'12a' is not a valid integer value");
  }
}

TEST(NumberTextTest, FloatParse) {
  struct Row {
    const char* text;
    double value;
  };
  const Row good[] = {
      {"1.5", 1.5},      {" -2.5e3 ", -2500}, {"+.5", 0.5},    {"1.", 1},         {"1E2", 100},
      {"1e-400", 0},     {"0.1", 0.1},        {"-0", -0.0},    {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  // Negative zero compares equal to zero, so the "-0" row does not check the sign. Underflow is
  // accepted: 1e-400 gives 0, whereas 1e400 below must throw.
  for (const auto& row : good) EXPECT_EQ(TextToFloat(row.text), row.value) << row.text;

  // Special values and hexadecimal floats are refused, so the NAN and INF that FloatToText writes
  // cannot be read back.
  const char* bad[] = {"", " ", ".", "1,5", "1e", "- 1", "1.5.2", "1e400", "-1e400", "inf", "-inf",
                       "infinity", "nan", "NAN", "0x1p3", "+-1", "1.5x", "1 5"};
  for (const char* text : bad) EXPECT_THROW(TextToFloat(text), EConvertError) << text;
  try {
    TextToFloat("x");
    FAIL();
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "'x' is not a valid floating point value");
  }
}

// The extended parse takes the same texts, keeps the wider precision and
// the double's range.
TEST(NumberTextTest, ExtendedParse) {
  struct Row {
    const char* text;
    long double value;
  };
  const Row good[] = {
      {"0.1", 0.1L},   {" -2.5e3 ", -2500.0L}, {"+.5", 0.5L},     {"1.", 1.0L},
      {"1e-400", 1e-400L}, {"123456789012345678", 123456789012345678.0L},
  };
  for (const auto& row : good) EXPECT_EQ(TextToExtended(row.text), row.value) << row.text;
  // This holds only where long double is wider than double; 0.1 then has a closer extended value
  // than the widened double.
  EXPECT_NE(TextToExtended("0.1"), static_cast<long double>(TextToFloat("0.1")));

  const char* bad[] = {"", " ", "-", "+", ".", "1e400", "-1e400", "1e999", "1e5000", "inf", "-inf",
                       "nan", "0x1p3", "0x10", "1,5", "1 5", "\t"};
  // 1e400 must be refused for exceeding the double range, even where long double could hold it.
  for (const char* text : bad) EXPECT_THROW(TextToExtended(text), EConvertError) << text;
  try {
    TextToExtended(" 1e999");
    FAIL();
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "' 1e999' is not a valid floating point value");
  }
}

TEST(NumberTextTest, CurrencyParse) {
  EXPECT_EQ(TextToCurrency("1.03125"), 1.0312);
  EXPECT_EQ(TextToCurrency(" 12.34567 "), 12.3457);
  // This is the whole part of INT64_MAX / 10000. 1e15 scaled by 10000 would be 1e19, past
  // INT64_MAX.
  EXPECT_EQ(TextToCurrency("922337203685477"), 922337203685477.0);
  EXPECT_THROW(TextToCurrency("1e15"), EConvertError);  // beyond the currency range
  EXPECT_THROW(TextToCurrency("abc"), EConvertError);
}

// Text and parse agree for values the text shows exactly.
TEST(NumberTextTest, FloatTextReadsBack) {
  // The values need no more than 15 significant digits. A value such as 1.0 / 3 would come back
  // changed.
  const double values[] = {0.5, -123.25, 1e-5, 1.5e-7, 1e20, 3.14159265358979, 999999999999999.0};
  for (double value : values) EXPECT_EQ(TextToFloat(FloatToText(value)), value) << value;
}

}  // namespace number_text_test
}  // namespace platform
