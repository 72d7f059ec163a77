// Which cell texts go into a workbook as numbers.
//
// Only a plain decimal: an optional '-', an integer part without a leading
// zero (except a lone "0"), an optional '.' with at least one digit, at
// most 15 significant digits, not negative zero. Everything else ("007",
// "1e5", " 1", "+1", "1.", ".5", "-0") stays text, so that the workbook
// shows exactly the grid's text.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

struct PlainDecimal {
  double value;
  int decimals;  // digits after the point, shown by the cell's number format
};

std::optional<PlainDecimal> ParsePlainDecimal(std::string_view text);

}  // namespace platform
