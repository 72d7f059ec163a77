#include "platform/report/model/number_pattern.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

constexpr int kMaxDecimals = 15;

// Adds one unit at the last digit of a string of decimal digits.
void Increment(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

}  // namespace

std::optional<NumberPattern> ParseNumberPattern(std::string_view pattern) {
  NumberPattern result;
  if (pattern.size() >= 3 && pattern.substr(0, 2) == "%." && pattern.back() == 'f') {
    std::string_view digits = pattern.substr(2, pattern.size() - 3);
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
  if (pattern[0] != '.' || pattern.size() == 1) return std::nullopt;
  for (char c : pattern.substr(1)) {
    if (c != '0') return std::nullopt;
  }
  result.decimals = static_cast<int>(pattern.size() - 1);
  if (result.decimals > kMaxDecimals) return std::nullopt;
  return result;
}

std::string FormatNumber(double value, const NumberPattern& pattern) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
  // The shown decimal: 15 significant digits.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
  // buffer: d.dddddddddddddde±x
  std::string mantissa;
  mantissa += buffer[0];
  mantissa.append(buffer + 2, 14);
  int exponent = std::atoi(buffer + 17);
  // digits × 10^(exponent - 14); split into integer and fraction digits.
  int point = exponent + 1;  // digits before the decimal point
  std::string int_part, frac_part;
  if (point <= 0) {
    int_part = "0";
    frac_part = std::string(static_cast<size_t>(-point), '0') + mantissa;
  } else if (point >= static_cast<int>(mantissa.size())) {
    int_part = mantissa + std::string(static_cast<size_t>(point) - mantissa.size(), '0');
  } else {
    int_part = mantissa.substr(0, point);
    frac_part = mantissa.substr(point);
  }
  // Half away from zero at the asked decimals.
  const size_t keep = static_cast<size_t>(pattern.decimals);
  bool round_up = frac_part.size() > keep && frac_part[keep] >= '5';
  frac_part.resize(keep, '0');
  if (round_up) {
    std::string all = int_part + frac_part;
    Increment(all);
    int_part = all.substr(0, all.size() - keep);
    frac_part = all.substr(all.size() - keep);
  }
  size_t first = int_part.find_first_not_of('0');
  int_part = first == std::string::npos ? "0" : int_part.substr(first);
  if (pattern.grouping) {
    std::string grouped;
    for (size_t i = 0; i < int_part.size(); ++i) {
      if (i > 0 && (int_part.size() - i) % 3 == 0) grouped += ',';
      grouped += int_part[i];
    }
    int_part = grouped;
  }
  bool zero = int_part == "0" && frac_part.find_first_not_of('0') == std::string::npos;
  std::string text = (value < 0 && !zero) ? "-" : "";
  text += int_part;
  if (keep > 0) text += "." + frac_part;
  return text;
}

}  // namespace platform
