#include "engine/core/values/integer_key_bounds.h"

#include <cmath>
#include <limits>

namespace roz {

bool IntegerTypeRange(TABSBaseType type, TIntegerRange& range) {
  switch (type) {
    case btShortInt: range = {std::numeric_limits<int8_t>::min(), std::numeric_limits<int8_t>::max()}; return true;
    case btSmallInt: range = {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()}; return true;
    case btInteger: range = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}; return true;
    case btLargeInt: range = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}; return true;
    case btByte: range = {0, std::numeric_limits<uint8_t>::max()}; return true;
    case btWord: range = {0, std::numeric_limits<uint16_t>::max()}; return true;
    case btCardinal: range = {0, std::numeric_limits<uint32_t>::max()}; return true;
    default: return false;
  }
}

// A long double holds every 64-bit integer, so the range's ends and the
// number meet without rounding, and a number strictly inside the range has
// its ceiling and floor inside it too.
TIntegerKeyBound LeastKeyAtOrAbove(TExtended number, const TIntegerRange& range) {
  if (std::isnan(number) || number <= static_cast<TExtended>(range.Low)) return {TKeyBoundFit::Everything, range.Low};
  if (number > static_cast<TExtended>(range.High)) return {TKeyBoundFit::Nothing, range.High};
  return {TKeyBoundFit::Key, static_cast<int64_t>(std::ceil(number))};
}

TIntegerKeyBound GreatestKeyAtOrBelow(TExtended number, const TIntegerRange& range) {
  if (std::isnan(number) || number >= static_cast<TExtended>(range.High)) {
    return {TKeyBoundFit::Everything, range.High};
  }
  if (number < static_cast<TExtended>(range.Low)) return {TKeyBoundFit::Nothing, range.Low};
  return {TKeyBoundFit::Key, static_cast<int64_t>(std::floor(number))};
}

}  // namespace roz
