// The program's number texts: FormatFloat's patterns and rounding, and the
// parses the forms run on what the user typed.
#include "app/data/app_error.h"
#include "app/helpers/number_conversions.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os/errors.h"

namespace app {
namespace number_conversions_test {

// Pins down how numbers become text and text becomes numbers, without a database. FormatFloat is
// checked for its rounding and for the few patterns it accepts, StrToFloat and StrToInt for what
// they take and refuse, and FloatToStr for its 15-digit form. Rounding starts from those 15 shown
// digits and not from the binary value, which is why several expected results differ from what
// printf would give. Refused input must throw, and two of the tests compare the whole message.
TEST(ProgramNumberTextTest, FormatFloatRoundsTheShownDecimalHalfAwayFromZero) {
  struct Row {
    const char* pattern;
    long double value;
    const char* text;
  };
  // Literals without L are doubles widened to long double: 1.005 arrives as about
  // 1.0049999999999999, shows as 1.005 in 15 digits and so rounds up to 1.01. Likewise
  // 123456789012345.678 is first cut to 123456789012346, which leaves nothing for the two
  // decimals.
  const Row rows[] = {
      // exact binary ties
      {"0", 2.5L, "3"},
      {"0", 0.5L, "1"},
      {"0", -2.5L, "-3"},
      {"0.0", 0.25L, "0.3"},
      {"0.0", -0.25L, "-0.3"},
      {"0.00", 0.125L, "0.13"},
      // inexact ties: the binary value lies below the decimal one
      {"0.00", 1.005, "1.01"},
      {"0.00", -1.005, "-1.01"},
      {"0.00", 2.675, "2.68"},
      {"0.0", 0.35, "0.4"},
      // a sum that shows as 0.3
      {"0.00", 0.1 + 0.2, "0.30"},
      // what rounds to zero carries no sign
      {"0.00", -0.001L, "0.00"},
      {"0", -0.4L, "0"},
      {"0.000000000", 1.0000000005L, "1.000000001"},
      {"0.00", 12L, "12.00"},
      // near 10^15 the 15 shown digits decide
      {"0", 999999999999999.0L, "999999999999999"},
      {"0.00", 999999999999999.0L, "999999999999999.00"},
      {"0", 999999999999999.5L, "1000000000000000"},
      {"0.00", 123456789012345.678L, "123456789012346.00"},
      {"0", 1000000000000001.0L, "1000000000000000"},
      {"0", -999999999999999.5L, "-1000000000000000"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FormatFloat(row.pattern, row.value), row.text) << row.pattern << " " << static_cast<double>(row.value);
  }
}

TEST(ProgramNumberTextTest, FormatFloatRefusesOtherPatterns) {
  // A pattern is a single 0, alone or followed by a point and one to nine zeros; the third entry
  // has ten and is refused. Blanks are not trimmed here, unlike in the number parsers.
  const char* patterns[] = {"", "0.", "0.0000000000", "#.##", "0.0#", "00", " 0", "0 ", "0,00", "%.2f", "0.00E+00",
                            "1.00", "0.001"};
  for (const char* pattern : patterns) {
    try {
      FormatFloat(pattern, 1.5L);
      ADD_FAILURE() << "accepted '" << pattern << "'";
    } catch (const platform::EConvertError& error) {
      EXPECT_EQ(std::string(error.what()), "'" + std::string(pattern) + "' is not a valid number pattern");
    }
  }
  EXPECT_EQ(PatternDecimals("0"), 0);
  EXPECT_EQ(PatternDecimals("0.0"), 1);
  EXPECT_EQ(PatternDecimals("0.000000000"), 9);
}

TEST(ProgramNumberTextTest, StrToFloatTakesPlainDecimalsOnly) {
  struct Row {
    const char* text;
    long double value;
  };
  // Blanks, tabs and line ends around the number are dropped. 1E-400 is too small for a double, so
  // it compares equal only if the parse keeps the wider range of long double.
  const Row good[] = {{"12.5", 12.5L},        {"  12.5  ", 12.5L},  {"\t-3\n", -3.0L}, {"1e3", 1000.0L},
                      {".5", 0.5L},           {"-0.1", -0.1L},      {"1E-400", 1e-400L}};
  for (const Row& row : good) EXPECT_EQ(StrToFloat(row.text), row.value) << row.text;

  // 1e999 is refused although an 80-bit long double could hold it. Blanks inside a number, a
  // decimal comma and full-width digits are refused too.
  const char* bad[] = {"inf", "-inf", "INF", "nan", "NaN", "0x10", "0x1p3", "1e999", "-1e999", "-", "+", "",
                       " ", "   \t ", "1,5", "1 5", "12abc", "'", "1;drop table lxquote", "１２", "12公斤"};
  for (const char* text : bad) {
    try {
      StrToFloat(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const AppConvertError& error) {  // the text kept as typed, UTF-8
      EXPECT_EQ(std::string(error.what()), "'" + std::string(text) + "' is not a valid floating point value");
    }
  }
}

TEST(ProgramNumberTextTest, StrToIntAndFloatToStr) {
  EXPECT_EQ(StrToInt("12"), 12);
  EXPECT_EQ(StrToInt(" -7 "), -7);
  EXPECT_EQ(StrToInt("2147483647"), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int, so the negated literal would
  // have a wider type.
  EXPECT_EQ(StrToInt("-2147483648"), -2147483647 - 1);
  // StrToInt judges the spelling and not the value: 1.0 and 1e3 are whole numbers but still
  // refused.
  for (const char* text : {"2147483648", "1.0", "", "-", "0x1", "1e3", "'1'"}) {
    EXPECT_THROW(StrToInt(text), AppConvertError) << text;
  }

  EXPECT_EQ(FloatToStr(0.1), "0.1");
  EXPECT_EQ(FloatToStr(1e20L), "1E20");
  EXPECT_EQ(FloatToStr(1.0L / 3), "0.333333333333333");
  EXPECT_EQ(FloatToStr(-2500), "-2500");
  // Extended precision survives the parse: 0.1 + 0.2 shows as 0.3.
  EXPECT_EQ(FloatToStr(StrToFloat("0.1") + StrToFloat("0.2")), "0.3");
}

}  // namespace number_conversions_test
}  // namespace app
