// The program's number texts: the forms' conversion routines over
// platform/text, the same on every machine. A text that does not convert
// throws AppConvertError (app/data/app_error.h), a platform::EConvertError
// whose message keeps the text as typed (UTF-8).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// Up to 15 significant digits, fixed notation where it fits ("0.1", "1E20").
std::string FloatToStr(long double value);

// A 32-bit integer; anything else throws platform::EConvertError.
int32_t StrToInt(std::string_view text);

// A decimal number in extended precision, blanks around it ignored; no hex,
// inf or nan, nothing beyond the double's range. Throws
// platform::EConvertError "'%s' is not a valid floating point value".
long double StrToFloat(std::string_view text);

// The number patterns of the settings: "0", or "0." and 1 to 9 zeros. The
// 15-digit decimal the value shows, rounded half away from zero to that many
// decimals ("0.00" of 1.005 is "1.01"). Any other pattern throws
// platform::EConvertError "'%s' is not a valid number pattern".
std::string FormatFloat(std::string_view pattern, long double value);

// The decimals a pattern asks for, or -1 when it is none of the patterns
// above.
int PatternDecimals(std::string_view pattern);

}  // namespace app
