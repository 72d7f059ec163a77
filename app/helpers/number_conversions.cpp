/*
 * Puts the program's own error type and number patterns over the platform's text routines.
 * Conversion failures are caught and thrown again as AppConvertError with the same message; other
 * exceptions pass through unchanged.
 */
#include "app/helpers/number_conversions.h"

#include "app/data/app_error.h"
#include "platform/os/errors.h"
#include "platform/text/fixed_decimal.h"
#include "platform/text/number_text.h"

namespace app {

constexpr int kMaxPatternDecimals = 9;

std::string FloatToStr(long double value) { return platform::FloatToText(value); }

int32_t StrToInt(std::string_view text) {
  try {
    return static_cast<int32_t>(platform::TextToInteger(text, platform::IntegerWidth::Bits32));
  } catch (const platform::EConvertError& error) {
    throw AppConvertError(error.what());  // the program's texts are UTF-8
  }
}

long double StrToFloat(std::string_view text) {
  try {
    return platform::TextToExtended(text);
  } catch (const platform::EConvertError& error) {
    throw AppConvertError(error.what());
  }
}

// "0.00" gives 2. "0." is too short, and "0.0#" or ten zeros fail the second test; these give -1.
int PatternDecimals(std::string_view pattern) {
  if (pattern == "0") return 0;
  if (pattern.size() < 3 || pattern.substr(0, 2) != "0.") return -1;
  std::string_view zeros = pattern.substr(2);
  if (zeros.size() > kMaxPatternDecimals || zeros.find_first_not_of('0') != std::string_view::npos) return -1;
  return static_cast<int>(zeros.size());
}

std::string FormatFloat(std::string_view pattern, long double value) {
  int decimals = PatternDecimals(pattern);
  // The -1 must be stopped here, before it reaches FormatFixed as a number of decimals.
  if (decimals < 0) {
    std::string message(1, '\'');
    message.append(pattern).append("' is not a valid number pattern");
    throw AppConvertError(message);
  }
  return platform::FormatFixed(value, decimals);
}

}  // namespace app
