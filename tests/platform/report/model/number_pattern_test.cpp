// Number patterns of report texts and their rounding.
#include "platform/report/model/number_pattern.h"

#include <gtest/gtest.h>

namespace platform {
namespace number_pattern_test {

TEST(NumberPattern, RoundsTheShownDecimalHalfAwayFromZero) {
  struct Case {
    const char* pattern;
    double value;
    const char* text;
  };
  // Rounding works on the decimal digits shown, not on the binary value. 123456.7894999 is cut to
  // three decimals in one step, giving .789; going through .7895 first would give .790. A carry
  // may lengthen the number, as 9.96 to 10.0, and can add a separator, as -999.5 to -1,000.
  const Case cases[] = {
      {"0.00", 1.005, "1.01"},  // binary 1.00499999..., shown 1.005
      {"0.00", -1.005, "-1.01"},
      {"0.00", 0.1 + 0.2, "0.30"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0", 0.49999999999999994, "1"},  // shown as 0.5 in 15 digits
      {"0.00", -0.004, "0.00"},         // no "-0.00"
      {"0.00", 0, "0.00"},
      {"0.000", 123456.7894999, "123456.789"},
      {"0.0", 9.96, "10.0"},
      {"0.00", 999999.995, "1000000.00"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0", -999.5, "-1,000"},
      {"#,##0.00", 12.3, "12.30"},
      {"%.2f", 2.675, "2.68"},
      {"%.0f", 12.5, "13"},
      {"%.4f", 1e-5, "0.0000"},
      {"0.00", 1e20, "100000000000000000000.00"},
      {"0.00", 1.23e-7, "0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pattern << " " << c.value);
    auto pattern = ParseNumberPattern(c.pattern);
    ASSERT_TRUE(pattern.has_value());
    EXPECT_EQ(FormatNumber(c.value, *pattern), c.text);
  }
}

TEST(NumberPattern, OnlyKnownFormsParse) {
  // The whole text has to match a form: a trailing dot, a missing or overlong digit count and a
  // unit after the number are each refused.
  for (const char* bad : {"", "0.", "0.0#", "#,##0.", "%d", "%.f", "%.2e", "%.123f", "##0", "0.00 元", "x"}) {
    EXPECT_FALSE(ParseNumberPattern(bad).has_value()) << bad;
  }
}

}  // namespace number_pattern_test
}  // namespace platform
