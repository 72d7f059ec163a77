// The capacity rule shared by the engine's growable arrays (integer arrays,
// block-header arrays): growth and shrink steps that double up to a
// maximum. The arrays keep these capacity numbers; the storage behind them
// may grow geometrically on its own.
#pragma once

#include <algorithm>
#include <concepts>

namespace roz {

// The first growth step and the largest step. Written as a struct so that a
// size and a step cannot be swapped unnoticed at a call site.
template <std::signed_integral Int>
struct TABSArrayGrowth {
  Int Delta;
  Int MaxDelta;
};

template <std::signed_integral Int>
class TABSArraySizing {
 public:
  explicit TABSArraySizing(TABSArrayGrowth<Int> growth)
      : GrowDelta(growth.Delta), ShrinkDelta(growth.Delta), MaxDelta(growth.MaxDelta) {}

  // Moves Count to n (n >= 0) and returns the new Capacity.
  Int SetSize(Int n) {
    if (n == 0) {
      Count = 0;
      Capacity = 0;
      return Capacity;
    }
    if (n > Capacity) {
      GrowDelta = std::min<Int>(GrowDelta * 2, MaxDelta);
      Capacity = Capacity + GrowDelta > n ? Capacity + GrowDelta : n;
    } else if (n < Count && Capacity - n > ShrinkDelta) {
      ShrinkDelta = std::min<Int>(ShrinkDelta * 2, MaxDelta);
      Capacity = n;
    }
    Count = n;
    return Capacity;
  }

  Int Count = 0;
  Int Capacity = 0;
  Int GrowDelta;
  Int ShrinkDelta;
  Int MaxDelta;
};

}  // namespace roz
