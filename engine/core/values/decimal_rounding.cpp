#include "engine/core/values/decimal_rounding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>

namespace roz {

const double kDecimalRoundMaxRelativeError = std::bit_cast<double>(uint64_t{0x3CC3C0000001E5ED});

namespace {

constexpr std::array<std::string_view, 10> kModeNames = {
    "", "HALFEVEN", "HALFPOS", "HALFNEG", "HALFDOWN", "HALFUP", "RNDNEG", "RNDPOS", "RNDDOWN", "RNDUP",
};

constexpr long double kTwoPow63 = 9223372036854775808.0L;
constexpr long double kMaxAllowance = 0.25L;

// Rounds to nearest, ties to even, as the floating-point unit does. Gives
// nothing when the result would not fit 64 bits.
std::optional<int64_t> RoundToInt64(long double value) {
  // Below 2^63 the largest long double is 2^63 - 0.5, which would round up
  // to 2^63; stop one short of that.
  if (!(std::fabs(value) <= kTwoPow63 - 1.0L)) return std::nullopt;
  return llrintl(value);
}

}  // namespace

std::optional<TDecimalRoundingMode> DecimalRoundingModeByName(std::string_view word) {
  for (size_t mode = 1; mode < kModeNames.size(); ++mode) {
    const std::string_view name = kModeNames[mode];
    if (word.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < word.size() && same; ++i) {
      char c = word[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == name[i];
    }
    if (same) return static_cast<TDecimalRoundingMode>(mode);
  }
  return std::nullopt;
}

long double DecimalRound(long double value, int32_t digits, double max_relative_error, TDecimalRoundingMode mode) {
  if (!std::isfinite(value) || mode == TDecimalRoundingMode::None) return value;

  // 10^|digits| by repeated multiplication, as the rounding has always been
  // computed; past the long double range the power stays infinite.
  const int64_t magnitude = std::llabs(static_cast<int64_t>(digits));
  long double power = 1.0L;
  for (int64_t i = 0; i < magnitude && std::isfinite(power); ++i) power *= 10.0L;

  const long double allowance_base = std::fabs(value * static_cast<long double>(max_relative_error));
  long double scaled;
  long double allowance;
  if (digits >= 0) {
    scaled = value * power;
    allowance = allowance_base * power;
  } else {
    scaled = value / power;
    allowance = allowance_base / power;
  }
  // At 2^63 and beyond no digit is left below the rounding place.
  if (!(std::fabs(scaled) + allowance < kTwoPow63)) return value;
  // From about 4.6e14 units the relative allowance would reach half a unit
  // and could no longer tell a result from a tie: ROUND(1E15, 0) came out
  // as 1E15 + 1. A quarter unit still covers the representation error up
  // to where a double has no fraction left, and still breaks exact ties.
  allowance = std::min(allowance, kMaxAllowance);

  const long double half_less = allowance - 0.5L;
  std::optional<int64_t> rounded;
  switch (mode) {
    case TDecimalRoundingMode::HalfEven: {
      rounded = RoundToInt64(scaled - allowance);
      if (rounded && (*rounded & 1) != 0) rounded = RoundToInt64(scaled + allowance);
      break;
    }
    case TDecimalRoundingMode::HalfPos:
      rounded = RoundToInt64(scaled + allowance);
      break;
    case TDecimalRoundingMode::HalfNeg:
      rounded = RoundToInt64(scaled - allowance);
      break;
    case TDecimalRoundingMode::HalfDown:
      rounded = RoundToInt64(std::fabs(scaled) - allowance);
      break;
    case TDecimalRoundingMode::HalfUp:
      rounded = RoundToInt64(std::fabs(scaled) + allowance);
      break;
    case TDecimalRoundingMode::RndNeg:
      rounded = RoundToInt64(scaled + half_less);
      break;
    case TDecimalRoundingMode::RndPos:
      rounded = RoundToInt64(scaled - half_less);
      break;
    case TDecimalRoundingMode::RndDown:
      rounded = RoundToInt64(std::fabs(scaled) + half_less);
      break;
    case TDecimalRoundingMode::RndUp:
      rounded = RoundToInt64(std::fabs(scaled) - half_less);
      break;
    default:
      rounded = RoundToInt64(scaled);
      break;
  }
  // Only a shift by the allowance can reach past 2^63 - 1 here; such a value
  // has no digits to round either.
  if (!rounded) return value;

  const long double whole = static_cast<long double>(*rounded);
  long double result;
  if (digits >= 0) {
    result = whole / power;
  } else {
    // 0 times an infinite power would be NaN; the digits are all gone.
    result = *rounded == 0 ? 0.0L : whole * power;
  }
  switch (mode) {
    case TDecimalRoundingMode::HalfDown:
    case TDecimalRoundingMode::HalfUp:
    case TDecimalRoundingMode::RndDown:
    case TDecimalRoundingMode::RndUp:
      if (value < 0) result = -result;
      break;
    default:
      break;
  }
  return result;
}

long double DecimalRoundDefault(double value, int32_t digits, TDecimalRoundingMode mode) {
  return DecimalRound(value, digits, kDecimalRoundMaxRelativeError, mode);
}

}  // namespace roz
