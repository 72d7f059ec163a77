// The quick-date menu of the history page: the range each item sets,
// worked out from "today" as a clock gives it, so tests can set the day.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "platform/text/date_time.h"

namespace app {

enum class QuickDate { Today, Yesterday, TwoDays, ThreeDays, Week, Month, Year };

inline constexpr QuickDate kQuickDates[] = {QuickDate::Today,     QuickDate::Yesterday, QuickDate::TwoDays,
                                            QuickDate::ThreeDays, QuickDate::Week,      QuickDate::Month,
                                            QuickDate::Year};

// "今日", "昨天", "近两日", "近三日", "今周", "今月", "今年".
const char* QuickDateCaption(QuickDate item);
std::optional<QuickDate> QuickDateFromCaption(std::string_view caption);

struct DateRange {
  platform::TDateTime From = 0;  // dates without time
  platform::TDateTime To = 0;
};

// The item's range around `today` (its date part): weeks run Monday to
// Sunday, months and years from their first to their last day.
DateRange QuickDateRange(QuickDate item, platform::TDateTime today);

// Today's date (no time); the local clock unless a test set another.
using TodayClock = std::function<platform::TDateTime()>;
platform::TDateTime LocalDate();

}  // namespace app
