/*
 * Checks rounding of binary doubles to a number of decimal digits under nine named modes. Most
 * tests are tables of Case rows passed to ExpectRounds, which uses the default allowance. That
 * allowance is the central idea: a double seldom equals the decimal it was typed as, so a value
 * very near a tie or a whole step is taken to be exactly there. Further tests set its limits at
 * large magnitudes, and cover values with nothing to round and the lookup of modes by word.
 */
#include "engine/core/values/decimal_rounding.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace roz {
namespace decimal_rounding_test {

using M = TDecimalRoundingMode;

// One row of a table. Expected is the double nearest to the decimal result, so it can be compared
// for exact equality.
struct Case {
  double value;
  int32_t digits;
  M mode;
  double expected;
};

// The rounding returns a long double. It is narrowed first because, where long double is wider, a
// result like 2.68 would differ from the double 2.68 in its extra bits.
void ExpectRounds(const Case& c) {
  const double got = static_cast<double>(DecimalRoundDefault(c.value, c.digits, c.mode));
  EXPECT_EQ(got, c.expected) << c.value << " to " << c.digits << " digits, mode " << static_cast<int>(c.mode);
}

// EXPECT_DOUBLE_EQ tolerates a few units in the last place, so the comparison of bits is what
// fixes the constant exactly.
TEST(DecimalRoundTest, AllowanceIsTheDoubleWithTheAgreedBits) {
  EXPECT_EQ(std::bit_cast<uint64_t>(kDecimalRoundMaxRelativeError), 0x3CC3C0000001E5EDu);
  EXPECT_DOUBLE_EQ(kDecimalRoundMaxRelativeError, 5.481726184209375E-16);
}

// 2.5 and 3.5 are exact in binary, so no allowance is involved. On a tie, HalfPos and HalfNeg go
// toward plus and minus infinity, and HalfDown and HalfUp toward and away from zero. The sign
// matters: -2.5 becomes -2 under HalfPos but -3 under HalfUp.
TEST(DecimalRoundTest, EveryModeAtExactTies) {
  const Case cases[] = {
      {2.5, 0, M::HalfEven, 2}, {-2.5, 0, M::HalfEven, -2}, {3.5, 0, M::HalfEven, 4}, {-3.5, 0, M::HalfEven, -4},
      {2.5, 0, M::HalfPos, 3},  {-2.5, 0, M::HalfPos, -2},  {2.5, 0, M::HalfNeg, 2},  {-2.5, 0, M::HalfNeg, -3},
      {2.5, 0, M::HalfDown, 2}, {-2.5, 0, M::HalfDown, -2}, {2.5, 0, M::HalfUp, 3},   {-2.5, 0, M::HalfUp, -3},
      {2.5, 0, M::RndNeg, 2},   {-2.5, 0, M::RndNeg, -3},   {2.5, 0, M::RndPos, 3},   {-2.5, 0, M::RndPos, -2},
      {2.5, 0, M::RndDown, 2},  {-2.5, 0, M::RndDown, -2},  {2.5, 0, M::RndUp, 3},    {-2.5, 0, M::RndUp, -3},
  };
  for (const Case& c : cases) ExpectRounds(c);
}

// A value that is already whole stays put even in the one-way modes: 3.0 under RndUp is 3, not 4.
TEST(DecimalRoundTest, OffTiesTheHalfModesGoToNearestAndTheRndModesOneWay) {
  const Case cases[] = {
      {2.4, 0, M::HalfEven, 2}, {2.6, 0, M::HalfEven, 3}, {-2.6, 0, M::HalfUp, -3}, {-2.4, 0, M::HalfDown, -2},
      {2.6, 0, M::HalfNeg, 3},  {2.4, 0, M::HalfPos, 2},  {-2.1, 0, M::RndNeg, -3}, {2.1, 0, M::RndNeg, 2},
      {2.1, 0, M::RndPos, 3},   {-2.9, 0, M::RndPos, -2}, {2.9, 0, M::RndDown, 2},  {-2.9, 0, M::RndDown, -2},
      {2.1, 0, M::RndUp, 3},    {-2.1, 0, M::RndUp, -3},  {3.0, 0, M::RndUp, 3},    {-3.0, 0, M::RndNeg, -3},
  };
  for (const Case& c : cases) ExpectRounds(c);
}

// The even rule looks at the scaled digit: 1.005 is taken as 100.5 and goes to 100, while 1.015 is
// taken as 101.5 and goes to 102. The allowance serves the one-way modes as well: without it
// RndDown would turn 0.29 into 0.28.
TEST(DecimalRoundTest, NearTiesWithinTheAllowanceCountAsTheDecimal) {
  // 2.675 and 1.005 are stored slightly below the decimal tie, 0.29 * 100 is
  // 28.999999999999996: all are treated as the decimals they stand for.
  const Case cases[] = {
      {2.675, 2, M::HalfUp, 2.68},   {2.675, 2, M::HalfEven, 2.68}, {2.675, 2, M::HalfPos, 2.68},
      {2.675, 2, M::HalfDown, 2.67}, {2.675, 2, M::HalfNeg, 2.67},  {-2.675, 2, M::HalfUp, -2.68},
      {1.005, 2, M::HalfUp, 1.01},   {1.005, 2, M::HalfEven, 1.0},  {1.015, 2, M::HalfEven, 1.02},
      {0.29, 2, M::RndDown, 0.29},   {0.29, 2, M::RndUp, 0.29},     {-0.29, 2, M::RndNeg, -0.29},
      {0.29, 2, M::RndPos, 0.29},    {0.285, 2, M::HalfUp, 0.29},   {0.285, 2, M::HalfDown, 0.28},
  };
  for (const Case& c : cases) ExpectRounds(c);
}

// The value is judged in units of the power of ten: 1250 is 12.5 hundreds and goes to the even 12,
// and 1350 is 13.5 and goes to 14.
TEST(DecimalRoundTest, NegativeDigitCountsRoundToTensAndHundreds) {
  const Case cases[] = {
      {1234.5, -2, M::HalfEven, 1200}, {1250, -2, M::HalfEven, 1200}, {1350, -2, M::HalfEven, 1400},
      {-1250, -2, M::HalfUp, -1300},   {1201, -2, M::RndUp, 1300},    {1299, -2, M::RndDown, 1200},
      {15, -1, M::HalfDown, 10},       {5, -1, M::RndUp, 10},         {49, -2, M::HalfUp, 0},
  };
  for (const Case& c : cases) ExpectRounds(c);
}

// Numbers outside the enum are accepted. With no allowance, 2.675 stays below its tie and gives
// 2.67, where HalfEven gives 2.68.
TEST(DecimalRoundTest, ModesAboveNineRoundToNearestEvenWithoutAllowance) {
  const Case cases[] = {
      {2.5, 0, static_cast<M>(10), 2},
      {3.5, 0, static_cast<M>(200), 4},
      {2.675, 2, static_cast<M>(11), 2.67},
  };
  for (const Case& c : cases) ExpectRounds(c);
}

// The first check bypasses ExpectRounds to compare at full long double width. NaN needs isnan
// because it compares unequal even to itself.
TEST(DecimalRoundTest, ModeNoneAndValuesThatAreNotFiniteComeBackUnchanged) {
  EXPECT_EQ(DecimalRoundDefault(2.675, 2, M::None), static_cast<long double>(2.675));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(DecimalRoundDefault(nan, 2, M::None)));
  EXPECT_TRUE(std::isnan(DecimalRoundDefault(nan, 2, M::HalfEven)));
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(DecimalRoundDefault(-inf, 0, M::RndUp), -inf);
}

// 1e18 at one digit scales to 1e19, above 2^63, which is about 9.22e18. Zero at 5000 digits
// matters because 0 times an overflowed power would be NaN.
TEST(DecimalRoundTest, ValuesWithNoDigitsLeftAtTheScaleComeBackUnchanged) {
  // Past 2^63 at the rounding scale the conversion to a 64-bit integer
  // used to fail; such values have nothing left to round.
  const Case cases[] = {
      {1e300, 2, M::HalfUp, 1e300},
      {-9.3e18, 0, M::HalfEven, -9.3e18},
      {1e18, 1, M::RndUp, 1e18},
      {9223372036854775808.0, 0, M::RndDown, 9223372036854775808.0},
      {5.0, std::numeric_limits<int32_t>::max(), M::HalfUp, 5.0},
      {0.0, 5000, M::HalfUp, 0.0},
  };
  for (const Case& c : cases) ExpectRounds(c);
  // Just below the limit rounding still works.
  ExpectRounds({4611686018427387904.0, 0, M::RndUp, 4611686018427387904.0});
  // A power too small to represent leaves nothing but 0.
  ExpectRounds({5.0, std::numeric_limits<int32_t>::min(), M::HalfUp, 0.0});
}

// For 1e15 the relative allowance is about 5.48e-16 * 1e15 = 0.55, more than half a unit. The
// two-digit row scales to about 9.12e14 and just passes one half as well.
TEST(DecimalRoundTest, LargeValuesKeepExactResultsAndStillBreakTies) {
  // The relative allowance alone would exceed half a unit here and move
  // exact integers by one or more.
  const M all[] = {M::HalfEven, M::HalfPos, M::HalfNeg, M::HalfDown, M::HalfUp,
                   M::RndNeg,   M::RndPos,  M::RndDown, M::RndUp};
  for (M mode : all) {
    ExpectRounds({1e15, 0, mode, 1e15});
    ExpectRounds({-1e15, 0, mode, -1e15});
    ExpectRounds({1e17, 0, mode, 1e17});
    ExpectRounds({9123456789012.34, 2, mode, 9123456789012.34});
  }
  // Fractions of .375 and .625 must still count as off the whole number, so the allowance has to
  // stay below 0.375 at this size. The last row is 2^52 - 0.5, the largest double with a
  // fractional half.
  const Case ties[] = {
      {912345678901234.5, 0, M::HalfUp, 912345678901235},    {912345678901234.5, 0, M::HalfDown, 912345678901234},
      {912345678901234.5, 0, M::HalfEven, 912345678901234},  {912345678901235.5, 0, M::HalfEven, 912345678901236},
      {-912345678901234.5, 0, M::HalfPos, -912345678901234}, {-912345678901234.5, 0, M::HalfNeg, -912345678901235},
      {912345678901234.375, 0, M::RndUp, 912345678901235},   {912345678901234.625, 0, M::RndDown, 912345678901234},
      {4503599627370495.5, 0, M::HalfUp, 4503599627370496},
  };
  for (const Case& c : ties) ExpectRounds(c);
}

TEST(DecimalRoundTest, TheExplicitAllowanceIsUsed) {
  // With no allowance 2.675 rounds down, as it is stored.
  EXPECT_EQ(static_cast<double>(DecimalRound(2.675, 2, 0.0, M::HalfUp)), 2.67);
  // 2.675 is stored about 1.8e-16 too low, a relative error near 6.6e-17, which 1e-15 covers.
  EXPECT_EQ(static_cast<double>(DecimalRound(2.675, 2, 1e-15, M::HalfUp)), 2.68);
}

// The whole word has to match: a prefix such as HALF or a longer word such as RNDUPX finds no
// mode.
TEST(DecimalRoundTest, ModeWordsAreFoundWithoutRegardToCase) {
  EXPECT_EQ(DecimalRoundingModeByName("HALFEVEN"), M::HalfEven);
  EXPECT_EQ(DecimalRoundingModeByName("rndup"), M::RndUp);
  EXPECT_EQ(DecimalRoundingModeByName("HalfDown"), M::HalfDown);
  EXPECT_EQ(DecimalRoundingModeByName(""), std::nullopt);
  EXPECT_EQ(DecimalRoundingModeByName("HALF"), std::nullopt);
  EXPECT_EQ(DecimalRoundingModeByName("RNDUPX"), std::nullopt);
}

}  // namespace decimal_rounding_test
}  // namespace roz
