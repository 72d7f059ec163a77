// The quick-date ranges around a set day.
#include <gtest/gtest.h>

#include <string>

#include "app/quote/quick_dates.h"
#include "platform/text/date_time.h"

namespace app::quick_dates_test {

// Only the date part is printed, so a time of day left in a value does not appear in the
// comparison.
std::string Text(platform::TDateTime value) {
  const platform::DateParts parts = platform::DecodeDate(value);
  // Ten characters and the closing null fit for four-digit years; snprintf cuts off anything
  // longer.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", parts.year, parts.month, parts.day);
  return buffer;
}

// Both ends go into one string, so a failing case shows the whole range at once.
std::string Range(QuickDate item, platform::TDateTime today) {
  const DateRange range = QuickDateRange(item, today);
  return Text(range.From) + " " + Text(range.To);
}

// TwoDays and ThreeDays count today as their last day, so three days up to 2024-03-01 start on
// 2024-02-28, across the leap day. Week runs from Monday to Sunday and, like Month and Year, goes
// on past today to its end.
TEST(QuickDatesTest, EachItemAroundSetDays) {
  const struct {
    int y, m, d;
    QuickDate item;
    const char* range;
  } cases[] = {
      // 2026-03-02 is a Monday.
      {2026, 3, 2, QuickDate::Today, "2026-03-02 2026-03-02"},
      {2026, 3, 2, QuickDate::Yesterday, "2026-03-01 2026-03-01"},
      {2026, 3, 2, QuickDate::TwoDays, "2026-03-01 2026-03-02"},
      {2026, 3, 2, QuickDate::ThreeDays, "2026-02-28 2026-03-02"},
      {2026, 3, 2, QuickDate::Week, "2026-03-02 2026-03-08"},
      {2026, 3, 2, QuickDate::Month, "2026-03-01 2026-03-31"},
      {2026, 3, 2, QuickDate::Year, "2026-01-01 2026-12-31"},
      // A Sunday ends its week.
      {2026, 3, 8, QuickDate::Week, "2026-03-02 2026-03-08"},
      // A Saturday.
      {2026, 3, 7, QuickDate::Week, "2026-03-02 2026-03-08"},
      // End of February in a leap year.
      {2024, 2, 29, QuickDate::Month, "2024-02-01 2024-02-29"},
      {2024, 2, 29, QuickDate::Week, "2024-02-26 2024-03-03"},
      {2024, 3, 1, QuickDate::ThreeDays, "2024-02-28 2024-03-01"},
      {2023, 2, 28, QuickDate::Month, "2023-02-01 2023-02-28"},
      // 31 December: the week runs into the next year.
      {2025, 12, 31, QuickDate::Week, "2025-12-29 2026-01-04"},
      {2025, 12, 31, QuickDate::Year, "2025-01-01 2025-12-31"},
      {2026, 1, 1, QuickDate::Yesterday, "2025-12-31 2025-12-31"},
      {2026, 1, 1, QuickDate::TwoDays, "2025-12-31 2026-01-01"},
  };
  // Adding 0.9 puts the clock at 21:36, where rounding to the nearest day instead of cutting off
  // would give tomorrow.
  for (const auto& c : cases) {
    // The clock's time of day does not count.
    EXPECT_EQ(Range(c.item, platform::EncodeDate(c.y, c.m, c.d) + 0.9), c.range)
        << c.y << "-" << c.m << "-" << c.d << " " << QuickDateCaption(c.item);
  }
}

TEST(QuickDatesTest, CaptionsNameTheItems) {
  // Must follow the order of kQuickDates and have a caption for each of its items, since the loop
  // takes its length from kQuickDates and uses one index for both.
  const char* captions[] = {"今日", "昨天", "近两日", "近三日", "今周", "今月", "今年"};
  for (size_t i = 0; i < std::size(kQuickDates); ++i) {
    EXPECT_STREQ(QuickDateCaption(kQuickDates[i]), captions[i]);
    EXPECT_EQ(QuickDateFromCaption(captions[i]), kQuickDates[i]);
  }
  // An unknown caption gives an empty result, not some default item.
  EXPECT_FALSE(QuickDateFromCaption("明天"));
}

}  // namespace app::quick_dates_test
