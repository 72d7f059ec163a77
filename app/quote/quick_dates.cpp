/*
 * Maps the quick-date choices to captions and back through one table, and turns a choice into its
 * first and last day. A new choice needs an entry in that table as well as a case in the range
 * switch. The range depends only on the day passed in; the local clock is read in a function of
 * its own.
 */
#include "app/quote/quick_dates.h"

#include <ctime>

namespace app {

namespace quick_dates {

struct Item {
  QuickDate item;
  const char* caption;
};

constexpr Item kItems[] = {
    {QuickDate::Today, "今日"},     {QuickDate::Yesterday, "昨天"}, {QuickDate::TwoDays, "近两日"},
    {QuickDate::ThreeDays, "近三日"}, {QuickDate::Week, "今周"},     {QuickDate::Month, "今月"},
    {QuickDate::Year, "今年"},
};

}  // namespace quick_dates

const char* QuickDateCaption(QuickDate item) {
  for (const auto& entry : quick_dates::kItems) {
    if (entry.item == item) return entry.caption;
  }
  return "";
}

std::optional<QuickDate> QuickDateFromCaption(std::string_view caption) {
  for (const auto& entry : quick_dates::kItems) {
    if (caption == entry.caption) return entry.item;
  }
  return std::nullopt;
}

DateRange QuickDateRange(QuickDate item, platform::TDateTime today) {
  const platform::TDateTime day = platform::SplitDateTime(today).day;
  const platform::DateParts parts = platform::DayToDate(static_cast<int32_t>(day));
  switch (item) {
    case QuickDate::Today:
      return {day, day};
    case QuickDate::Yesterday:
      return {day - 1, day - 1};
    case QuickDate::TwoDays:
      return {day - 1, day};
    case QuickDate::ThreeDays:
      return {day - 2, day};
    case QuickDate::Week: {
      // DayOfWeek counts 1 = Sunday .. 7 = Saturday; Monday starts the week.
      const int from_monday = (platform::DayOfWeek(day) + 5) % 7;
      // Monday gives (2 + 5) % 7 = 0 and Sunday (1 + 5) % 7 = 6, so a Sunday ends the week begun
      // six days before it.
      return {day - from_monday, day - from_monday + 6};
    }
    case QuickDate::Month:
      return {platform::EncodeDate(parts.year, parts.month, 1),
              platform::EncodeDate(parts.year, parts.month, platform::DaysInMonth(parts.year, parts.month))};
    case QuickDate::Year:
      return {platform::EncodeDate(parts.year, 1, 1), platform::EncodeDate(parts.year, 12, 31)};
  }
  // Every enumerator returns above; only a value outside them gets here.
  return {day, day};
}

platform::TDateTime LocalDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0.
  return platform::EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace app
