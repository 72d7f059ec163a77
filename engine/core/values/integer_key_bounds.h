// The keys of an integer column that a comparison with a number can pass,
// found exactly: a double or long double bound is held against 64-bit keys
// without rounding either, so a seek reads every key its bound allows.
#pragma once

#include <cstdint>

#include "engine/core/values/data_types.h"

namespace roz {

// The values a column of an integer base type holds.
struct TIntegerRange {
  int64_t Low = 0;
  int64_t High = 0;
};

// False for a type that is no integer type.
bool IntegerTypeRange(TABSBaseType type, TIntegerRange& range);

// Where a bound leaves the keys of a range: from (or up to) Key, none of
// them (a bound past the range's far end), or all of them (a bound past its
// near end).
enum class TKeyBoundFit : uint8_t { Key, Nothing, Everything };

struct TIntegerKeyBound {
  TKeyBoundFit Fit = TKeyBoundFit::Everything;
  int64_t Key = 0;
};

// The least key of `range` at or above `number` (keys >= number), and the
// greatest at or below it (keys <= number). A NaN orders with nothing:
// it leaves Everything, for the caller's own test to decide.
TIntegerKeyBound LeastKeyAtOrAbove(TExtended number, const TIntegerRange& range);
TIntegerKeyBound GreatestKeyAtOrBelow(TExtended number, const TIntegerRange& range);

}  // namespace roz
