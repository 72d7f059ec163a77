// Number patterns of report texts: "0", "0.00" (decimals by the zeros),
// "#,##0.00" (the same with thousands separators) and "%.2f"; or the name
// of a pattern the report's data supplies ("金额格式"), so that a template
// follows a setting of the program.
//
// The value is first taken as the decimal the program shows for a float
// (15 significant digits), then that decimal is rounded half away from
// zero: the rounding of the grid footer, so 1.005 gives "1.01".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct NumberPattern {
  int decimals = 0;
  bool grouping = false;
};

// nullopt for a pattern that is none of the forms above.
std::optional<NumberPattern> ParseNumberPattern(std::string_view pattern);

std::string FormatNumber(double value, const NumberPattern& pattern);

// True for a pattern name: a word beginning with a letter (ASCII or not),
// which no number form above does.
bool IsPatternName(std::string_view pattern);

}  // namespace platform
