/*
 * Turns numbers into fixed-decimal text by working on decimal digits instead of binary fractions.
 * FormatFixed takes 15 significant digits from to_chars, then cuts, rounds and pads them as a
 * string and puts the point in last. FormatPattern copies the plain text of a pattern and passes
 * its value to FormatFixed at each conversion, so both round alike. Nothing is kept between calls.
 */
#include "platform/text/fixed_decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/os/errors.h"

namespace platform {
namespace {

constexpr int kSignificantDigits = 15;
constexpr int kMaxDecimals = 30;

}  // namespace

std::string FormatFixed(long double value, int decimals) {
  if (decimals < 0 || decimals > kMaxDecimals) throw EConvertError("Invalid number of decimals");
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";

  // The shown decimal: d.dddddddddddddde±x, correctly rounded.
  std::string digits;
  int exponent = 0;
  bool negative = std::signbit(value);
  if (value != 0) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific,
                                kSignificantDigits - 1);
    std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    size_t e = text.find('e');
    exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    for (char c : text.substr(0, e)) {
      if (c != '.') digits += c;
    }
  }

  // digits[i] has the weight 10^(exponent - i). Keep those down to 10^-decimals.
  long keep = digits.empty() ? 0 : static_cast<long>(exponent) + 1 + decimals;
  std::string kept;  // the integer value × 10^decimals, as digits
  // `keep` counts the digits that stay: 1.005 at 2 decimals has exponent 0, so 3 of
  // "100500000000000" stay, and the 5 after them turns "100" into "101".
  if (keep <= 0) {
    // Every digit lies below the last decimal; a first digit of 5 or more
    // at exactly the next place still rounds up.
    kept = (keep == 0 && !digits.empty() && digits[0] >= '5') ? "1" : "0";
  } else if (static_cast<size_t>(keep) >= digits.size()) {
    // Places beyond the 15 digits are filled with zeros: 1234567890123456 at 0 decimals gives
    // "1234567890123460".
    kept = digits + std::string(static_cast<size_t>(keep) - digits.size(), '0');
  } else {
    kept = digits.substr(0, static_cast<size_t>(keep));
    if (digits[static_cast<size_t>(keep)] >= '5') {
      // Half away from zero on the magnitude.
      size_t i = kept.size();
      while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
      // Every kept digit was a 9: 9.999 at 2 decimals turns "999" into "000", and the new 1 makes
      // it "1000", shown as 10.00.
      if (i == 0) {
        kept.insert(kept.begin(), '1');
      } else {
        ++kept[i - 1];
      }
    }
  }
  size_t first = kept.find_first_not_of('0');
  // Only zeros are left, so the sign goes: -0.001 at 2 decimals gives "0.00".
  if (first == std::string::npos) {
    kept = "0";
    negative = false;
  } else {
    kept.erase(0, first);
  }
  // Ensures a digit before the point: "1" at 2 decimals becomes "001", shown as 0.01.
  if (kept.size() <= static_cast<size_t>(decimals)) kept.insert(0, static_cast<size_t>(decimals) + 1 - kept.size(), '0');

  std::string out = negative ? "-" : "";
  out.append(kept, 0, kept.size() - static_cast<size_t>(decimals));
  if (decimals > 0) {
    out += '.';
    out.append(kept, kept.size() - static_cast<size_t>(decimals));
  }
  return out;
}

std::string FormatPattern(std::string_view pattern, long double value) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c != '%') {
      out += c;
      continue;
    }
    size_t j = i + 1;
    if (j < pattern.size() && pattern[j] == '%') {
      out += '%';
      i = j;
      continue;
    }
    int decimals = 6;
    if (j < pattern.size() && pattern[j] == '.') {
      ++j;
      size_t start = j;
      while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && j - start < 3) ++j;
      // A point without digits means no decimals: "%.f" prints as "%.0f" does.
      decimals = j == start ? 0 : std::atoi(std::string(pattern.substr(start, j - start)).c_str());
    }
    if (j >= pattern.size() || pattern[j] != 'f' || decimals > kMaxDecimals) {
      throw EConvertError("Format '" + std::string(pattern) + "' invalid or incompatible with argument");
    }
    out += FormatFixed(value, decimals);
    i = j;
  }
  return out;
}

}  // namespace platform
