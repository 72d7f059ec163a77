// Fixed-decimal texts: the shown decimal of a float rounded half away from
// zero, as footer sums and report patterns print them.
#include "platform/text/fixed_decimal.h"

#include <gtest/gtest.h>

#include "platform/os/errors.h"

namespace platform {
namespace fixed_decimal_test {

TEST(FixedDecimalTest, FixedRoundsTheShownDecimalHalfAwayFromZero) {
  struct Row {
    long double value;
    int decimals;
    const char* text;
  };
  const Row rows[] = {
      {0, 2, "0.00"},
      {3.75L, 2, "3.75"},
      {0.1 + 0.2, 2, "0.30"},
      {1.005, 2, "1.01"},  // 1.00499999999999989... in binary, 1.005 as shown
      {-1.005, 2, "-1.01"},
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {0.125, 2, "0.13"},
      {0.124999, 2, "0.12"},
      {999.995, 2, "1000.00"},
      {0.004, 2, "0.00"},
      {-0.004, 2, "0.00"},  // no sign on a zero
      {0.005, 2, "0.01"},
      {0.0005, 3, "0.001"},
      {0.00049, 3, "0.000"},
      {123456789.125, 2, "123456789.13"},
      {1e20, 2, "100000000000000000000.00"},
      {12.5, 4, "12.5000"},
      {7, 0, "7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(FormatFixed(row.value, row.decimals), row.text);
  }
}

TEST(FixedDecimalTest, Patterns) {
  EXPECT_EQ(FormatPattern("%.2f", 3.75), "3.75");
  EXPECT_EQ(FormatPattern("%.3f", 1), "1.000");
  EXPECT_EQ(FormatPattern("%.0f", 1.5), "2");
  EXPECT_EQ(FormatPattern("%f", 1.5), "1.500000");
  EXPECT_EQ(FormatPattern("合计 %.2f 元", 3.756), "合计 3.76 元");
  EXPECT_EQ(FormatPattern("%.1f%%", 12.25), "12.3%");
  for (const char* bad : {"%d", "%.2", "%s", "%.2g", "%"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(FormatPattern(bad, 1), EConvertError);
  }
}

}  // namespace fixed_decimal_test
}  // namespace platform
