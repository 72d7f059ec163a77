// Text forms of dates and times under the format settings: date
// "yyyy-mm-dd", time "hh:nn:ss", a date-time as date, blank, time (the date
// alone at midnight). The parses throw EConvertError on any fault.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/date_time.h"

namespace platform {

std::string DateToText(TDateTime value);
std::string TimeToText(TDateTime value);
std::string DateTimeToText(TDateTime value);

// Year (1-4 digits), month and day (1-2 digits each), separated by '-' or
// '/'. Surrounding ASCII blanks are skipped.
TDateTime TextToDate(std::string_view text);
// h:n or h:n:s (1-2 digits each), optionally ".zzz" (a fraction of the
// second, 1-3 digits).
TDateTime TextToTime(std::string_view text);
// A date, optionally followed by one blank and a time.
TDateTime TextToDateTime(std::string_view text);

}  // namespace platform
