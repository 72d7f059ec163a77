// Prices typed by the user: the strict reading both the register grid and
// the material editor use before a price reaches a statement.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace app {

// The log keeps the typed price in a column of this many characters.
inline constexpr size_t kMaxTypedPriceLength = 20;

// The trimmed text as a finite double: a plain decimal number (no hex, inf,
// nan or thousands separator, nothing beyond the double's range), at most
// kMaxTypedPriceLength characters. Nothing when it is not one. Negative
// prices are read only when `allow_negative` is set.
std::optional<double> ReadPrice(std::string_view text, bool allow_negative);

}  // namespace app
