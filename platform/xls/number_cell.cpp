#include "platform/xls/number_cell.h"

#include <charconv>

namespace platform {
namespace {

constexpr int kMaxSignificantDigits = 15;
// A longer format would still show the value, but nobody types such text
// as a number; it stays text.
constexpr int kMaxDecimals = 30;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<PlainDecimal> ParsePlainDecimal(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  size_t int_begin = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  size_t int_digits = i - int_begin;
  if (int_digits == 0) return std::nullopt;
  if (int_digits > 1 && text[int_begin] == '0') return std::nullopt;
  int decimals = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    size_t frac_begin = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    decimals = static_cast<int>(i - frac_begin);
    if (decimals == 0 || decimals > kMaxDecimals) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  // Significant digits: every digit from the first non-zero one.
  int significant = 0;
  bool started = false;
  bool any_nonzero = false;
  for (size_t k = int_begin; k < text.size(); ++k) {
    char c = text[k];
    if (!IsDigit(c)) continue;
    if (c != '0') started = any_nonzero = true;
    if (started) ++significant;
  }
  if (significant > kMaxSignificantDigits) return std::nullopt;
  if (text[0] == '-' && !any_nonzero) return std::nullopt;  // "-0", "-0.00"

  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return PlainDecimal{value, decimals};
}

}  // namespace platform
