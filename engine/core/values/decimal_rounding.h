// DecimalRound: rounding a value to a number of decimal digits by one of
// nine modes, the engine's ROUND.
//
// Ties and exact results are judged with a relative error allowance, so a
// binary value that misses a decimal tie (2.675 stored as 2.67499999...)
// only by its representation error rounds as the decimal would.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace roz {

// The SQL words of the same names select them. Codes above 9 are kept as
// they come and round to nearest, ties to even.
enum class TDecimalRoundingMode : uint8_t {
  None = 0,      // the value is returned unchanged
  HalfEven = 1,  // ties to the even neighbour
  HalfPos = 2,   // ties towards positive infinity
  HalfNeg = 3,   // ties towards negative infinity
  HalfDown = 4,  // ties towards zero
  HalfUp = 5,    // ties away from zero
  RndNeg = 6,    // always towards negative infinity
  RndPos = 7,    // always towards positive infinity
  RndDown = 8,   // always towards zero
  RndUp = 9,     // always away from zero
};

// The mode a word names (HALFEVEN ... RNDUP, any case); nothing for others.
std::optional<TDecimalRoundingMode> DecimalRoundingModeByName(std::string_view word);

// The allowance of DecimalRoundDefault, 5.481726184209375E-16.
extern const double kDecimalRoundMaxRelativeError;

// Rounds value to `digits` decimals (negative: to tens, hundreds...).
// A value that is not finite, and mode None, come back unchanged; so does a
// value too large to have digits left at that scale.
long double DecimalRound(long double value, int32_t digits, double max_relative_error, TDecimalRoundingMode mode);
long double DecimalRoundDefault(double value, int32_t digits, TDecimalRoundingMode mode);

}  // namespace roz
