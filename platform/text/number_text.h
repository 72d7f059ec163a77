// Text forms of numbers, the same on every machine (see format_settings.h).
//
// Floats: 15 significant digits, trailing zeros and a trailing '.' removed;
// fixed notation when the integer part has at most 15 digits and |x| is at
// least 0.00001 (or x is 0), else scientific: "1E20", "1.5E-7".
// Currency: rounded to 4 decimals (ties to even), fixed notation.
// Parses skip surrounding ASCII blanks and throw EConvertError on any fault.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

std::string FloatToText(long double value);
std::string CurrencyToText(double value);

enum class IntegerWidth { Bits32, Bits64 };

// An optional sign and decimal digits; the value must fit the width.
int64_t TextToInteger(std::string_view text, IntegerWidth width);
// '.' as decimal point, optional exponent; no hex, inf or nan.
double TextToFloat(std::string_view text);
// The same parse, kept in extended precision for callers that compute in
// it. The range stays the double's: the values end in FLOAT columns, where
// a larger one would become an infinity.
long double TextToExtended(std::string_view text);
// As TextToFloat, then rounded to 4 decimals.
double TextToCurrency(std::string_view text);

// The amount rounded to 4 decimals with ties to even.
double RoundCurrency(double value);

}  // namespace platform
