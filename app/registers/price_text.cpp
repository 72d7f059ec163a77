// The strict price reading.
#include "app/registers/price_text.h"

#include <cmath>
#include <exception>

#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"

namespace app {

std::optional<double> ReadPrice(std::string_view text, bool allow_negative) {
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty() || trimmed.size() > kMaxTypedPriceLength) return std::nullopt;
  // Only the characters of a decimal number; the reading below settles the rest.
  for (const char c : trimmed) {
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    if (!allowed) return std::nullopt;
  }
  long double value = 0;
  try {
    value = StrToFloat(trimmed);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const double stored = static_cast<double>(value);
  if (!std::isfinite(stored)) return std::nullopt;
  if (stored < 0 && !allow_negative) return std::nullopt;
  return stored;
}

}  // namespace app
