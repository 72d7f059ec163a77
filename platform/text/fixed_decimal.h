// Fixed-decimal number texts: footer sums ("%.2f" and the like) and the
// number patterns of reports.
//
// The value is first taken as the decimal text the program shows for a
// float (15 significant digits, as FloatToText does), then that
// decimal is rounded half away from zero to the asked decimals. So 1.005,
// held in binary as 1.00499999..., gives "1.01", and a sum of 0.1 and 0.2
// gives "0.30". Never depends on the machine's locale.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// At least one integer digit, exactly `decimals` decimals (0..30), no
// thousands separator; a value that rounds to zero has no sign.
std::string FormatFixed(long double value, int decimals);

// A printf-like pattern with one "%.<n>f" (or "%f", six decimals); "%%" is a
// percent sign, other text is copied. Throws EConvertError on any other
// '%' conversion.
std::string FormatPattern(std::string_view pattern, long double value);

}  // namespace platform
