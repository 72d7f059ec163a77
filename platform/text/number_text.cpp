// Number texts over std::to_chars/std::from_chars, which never consult the
// C locale.
#include "platform/text/number_text.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/os/errors.h"
#include "platform/text/format_settings.h"

namespace platform {
namespace {

constexpr int kFloatDigits = 15;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

[[noreturn]] void InvalidFloat(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

std::string NonFiniteText(long double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

// Inserts the decimal separator into a digit string so that `integer_digits`
// digits stand before it (zeros padded on either side as needed), then drops
// trailing fraction zeros and a bare separator.
std::string PlaceDecimalPoint(std::string digits, int integer_digits) {
  const char separator = GetFormatSettings().decimal_separator;
  std::string out;
  out.reserve(digits.size() + 2 + static_cast<size_t>(integer_digits < 0 ? -static_cast<int64_t>(integer_digits) : 0));
  if (integer_digits <= 0) {
    out.push_back('0');
    out.push_back(separator);
    out.append(static_cast<size_t>(-integer_digits), '0');
    out += digits;
  } else {
    if (digits.size() < static_cast<size_t>(integer_digits)) digits.append(integer_digits - digits.size(), '0');
    out.append(digits, 0, static_cast<size_t>(integer_digits));
    out.push_back(separator);
    out.append(digits, static_cast<size_t>(integer_digits));
  }
  while (out.back() == '0' && out.find(separator) != std::string::npos) out.pop_back();
  if (out.back() == separator) out.pop_back();
  return out;
}

}  // namespace

std::string FloatToText(long double value) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  if (value == 0) return "0";
  // d.dddddddddddddde±x, correctly rounded to 15 significant digits.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, kFloatDigits - 1);
  std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  size_t e = text.find('e');
  int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  if (exponent < kFloatDigits && exponent >= -5) {
    out += PlaceDecimalPoint(digits, exponent + 1);
  } else {
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
      out += GetFormatSettings().decimal_separator;
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exponent);
  }
  return out;
}

double RoundCurrency(double value) {
  if (!std::isfinite(value)) return value;
  long double scaled = std::nearbyint(static_cast<long double>(value) * 10000);
  // Exact below 2^53 ten-thousandths, so one correctly rounded division.
  return static_cast<double>(scaled) / 10000;
}

std::string CurrencyToText(double value) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  // The amount in ten-thousandths, as an exact integer in 80-bit precision.
  long double scaled = std::nearbyint(static_cast<long double>(value) * 10000);
  if (scaled == 0) return "0";
  char buffer[5000];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(scaled), std::chars_format::fixed, 0);
  std::string digits(buffer, static_cast<size_t>(result.ptr - buffer));
  std::string out = scaled < 0 ? "-" : "";
  out += PlaceDecimalPoint(digits, static_cast<int>(digits.size()) - 4);
  return out;
}

int64_t TextToInteger(std::string_view text, IntegerWidth width) {
  std::string_view body = Trim(text);
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  auto invalid = [&] { return EConvertError("'" + std::string(text) + "' is not a valid integer value"); };
  if (body.empty()) throw invalid();
  uint64_t magnitude = 0;
  for (char c : body) {
    if (c < '0' || c > '9') throw invalid();
    if (magnitude > (UINT64_MAX - 9) / 10) throw invalid();
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
  }
  uint64_t limit = width == IntegerWidth::Bits32 ? uint64_t{INT32_MAX} : uint64_t{INT64_MAX};
  if (magnitude > limit + (negative ? 1 : 0)) throw invalid();
  // -(limit + 1) fits; negate in unsigned arithmetic to stay defined.
  return negative ? static_cast<int64_t>(uint64_t{0} - magnitude) : static_cast<int64_t>(magnitude);
}

long double TextToExtended(std::string_view text) {
  std::string_view body = Trim(text);
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // from_chars would take "inf" and "nan"; only a digit or '.' may start.
  if (body.empty() || !((body.front() >= '0' && body.front() <= '9') ||
                        body.front() == GetFormatSettings().decimal_separator)) {
    InvalidFloat(text);
  }
  // Parsed wide: as a double, an underflow then reads as the nearest double
  // (0 or a subnormal) while an overflow is refused.
  long double value = 0;
  auto result = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != body.data() + body.size()) InvalidFloat(text);
  if (value > DBL_MAX) InvalidFloat(text);
  return negative ? -value : value;
}

double TextToFloat(std::string_view text) { return static_cast<double>(TextToExtended(text)); }

double TextToCurrency(std::string_view text) {
  double value = TextToFloat(text);
  // The currency range: ten-thousandths in a signed 64-bit integer.
  if (std::fabs(static_cast<long double>(value) * 10000) >= 0x1p63L) InvalidFloat(text);
  return RoundCurrency(value);
}

}  // namespace platform
