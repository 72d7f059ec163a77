/*
 * Turns a pattern text into a count of decimals and a grouping flag, and formats numbers by them.
 * Parsing accepts a pattern whole or not at all; names are told apart by their first character,
 * for the caller to look up.
 */
#include "platform/report/model/number_pattern.h"

#include "platform/text/fixed_decimal.h"

namespace platform {
namespace {

constexpr int kMaxDecimals = 15;

}  // namespace

std::optional<NumberPattern> ParseNumberPattern(std::string_view pattern) {
  NumberPattern result;
  if (pattern.size() >= 3 && pattern.substr(0, 2) == "%." && pattern.back() == 'f') {
    std::string_view digits = pattern.substr(2, pattern.size() - 3);
    // Two digits at most keep n below 100.
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    int n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n > kMaxDecimals) return std::nullopt;
    result.decimals = n;
    return result;
  }
  if (pattern.substr(0, 5) == "#,##0") {
    result.grouping = true;
    pattern.remove_prefix(5);
  } else if (pattern.substr(0, 1) == "0") {
    pattern.remove_prefix(1);
  } else {
    return std::nullopt;
  }
  if (pattern.empty()) return result;
  // A lone point is refused, and so is a second leading zero as in "00".
  if (pattern[0] != '.' || pattern.size() == 1) return std::nullopt;
  for (char c : pattern.substr(1)) {
    if (c != '0') return std::nullopt;
  }
  // "#,##0.00" has ".00" left here, which gives 2.
  result.decimals = static_cast<int>(pattern.size() - 1);
  if (result.decimals > kMaxDecimals) return std::nullopt;
  return result;
}

std::string FormatNumber(double value, const NumberPattern& pattern) {
  std::string text = FormatFixed(value, pattern.decimals);
  if (!pattern.grouping) return text;
  const size_t digits_from = text[0] == '-' ? 1 : 0;
  size_t digits_to = text.find('.');
  if (digits_to == std::string::npos) digits_to = text.size();
  if (text.find_first_not_of("0123456789", digits_from) < digits_to) return text;  // NAN, INF
  // Working from the right keeps the positions still to come valid: "-1234567.50" becomes
  // "-1234,567.50", then "-1,234,567.50". The bound keeps a comma from following the sign
  // directly.
  for (size_t at = digits_to; at > digits_from + 3; at -= 3) text.insert(at - 3, 1, ',');
  return text;
}

bool IsPatternName(std::string_view pattern) {
  if (pattern.empty()) return false;
  // Unsigned, because a plain char may be negative and would then fail the test for non-ASCII
  // bytes.
  const auto first = static_cast<unsigned char>(pattern.front());
  return first >= 0x80 || (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
}

}  // namespace platform
