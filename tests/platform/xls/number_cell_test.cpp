// The rule that decides which texts become NUMBER cells.
#include "platform/xls/number_cell.h"

#include <gtest/gtest.h>

namespace platform {
namespace number_cell_test {

TEST(PlainDecimal, OnlyPlainDecimalsWithAtMost15DigitsAreNumbers) {
  struct Case {
    const char* text;
    bool number;
    double value;
    // Digits written after the point, trailing zeros included: "12.50" has the value 12.5 but 2
    // decimals. In rejected rows this and the value are mere fillers, never compared.
    int decimals;
  };
  // The limit counts digits on both sides of the point: "-99999999999999.9" has 14 + 1 = 15 and
  // passes, while "1.234567890123456" has 16 and fails.
  const Case cases[] = {
      {"0", true, 0, 0},
      {"0.5", true, 0.5, 1},
      {"12.50", true, 12.5, 2},
      {"-3.25", true, -3.25, 2},
      {"123456789012345", true, 123456789012345.0, 0},
      {"-99999999999999.9", true, -99999999999999.9, 1},
      {"0.000000000000001", true, 1e-15, 15},
      {"0.00", true, 0, 2},
      {"1234567890123456", false, 0, 0},  // 16 significant digits
      {"1.234567890123456", false, 0, 0},
      {"007", false, 0, 0},
      {"00.5", false, 0, 0},
      {"-0", false, 0, 0},
      {"-0.00", false, 0, 0},
      {"+1", false, 0, 0},
      {".5", false, 0, 0},
      {"5.", false, 0, 0},
      {"1e5", false, 0, 0},
      {" 1", false, 0, 0},
      {"1 ", false, 0, 0},
      {"1,000", false, 0, 0},
      {"", false, 0, 0},
      {"-", false, 0, 0},
      {"0x10", false, 0, 0},
      {"１２", false, 0, 0},                               // full-width digits
      {"0.0000000000000000000000000000001", false, 0, 0},  // more decimals than a format shows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = ParsePlainDecimal(c.text);
    // A mismatch ends the whole test here, so the rows after it do not run.
    ASSERT_EQ(parsed.has_value(), c.number);
    if (parsed) {
      // Compared exactly, without a tolerance: parsing must give the same double as the literal in
      // the table.
      EXPECT_EQ(parsed->value, c.value);
      EXPECT_EQ(parsed->decimals, c.decimals);
    }
  }
}

}  // namespace number_cell_test
}  // namespace platform
