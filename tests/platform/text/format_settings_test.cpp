// The format settings, and that no text form follows the machine's locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/text/date_text.h"
#include "platform/text/format_settings.h"
#include "platform/text/number_text.h"

namespace platform {
namespace format_settings_test {

TEST(FormatSettingsTest, Values) {
  const FormatSettings& settings = GetFormatSettings();
  EXPECT_EQ(&settings, &GetFormatSettings());
  EXPECT_EQ(settings.decimal_separator, '.');
  EXPECT_EQ(settings.date_separator, '-');
  EXPECT_EQ(settings.time_separator, ':');
  EXPECT_EQ(settings.short_date_format, "yyyy-mm-dd");
  EXPECT_EQ(settings.long_time_format, "hh:nn:ss");
  const char* months[] = {"一月", "二月", "三月", "四月", "五月", "六月",
                          "七月", "八月", "九月", "十月", "十一月", "十二月"};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(settings.long_month_names[i], months[i]);
    EXPECT_EQ(settings.short_month_names[i], months[i]);
  }
  const char* long_days[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
  const char* short_days[] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(settings.long_day_names[i], long_days[i]);
    EXPECT_EQ(settings.short_day_names[i], short_days[i]);
  }
}

// A foreign locale in the environment, even one made the C locale, changes
// nothing; and the text routines leave the C locale as they found it.
TEST(FormatSettingsTest, IndependentOfTheMachineLocale) {
  setenv("LANG", "de_DE.UTF-8", 1);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
  std::string previous = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "");  // honoured where that locale is installed
  std::string active = std::setlocale(LC_ALL, nullptr);

  EXPECT_EQ(GetFormatSettings().decimal_separator, '.');
  EXPECT_EQ(FloatToText(1234.5), "1234.5");
  EXPECT_EQ(CurrencyToText(1234.5), "1234.5");
  EXPECT_EQ(TextToFloat("1234.5"), 1234.5);
  EXPECT_THROW(TextToFloat("1234,5"), std::exception);
  EXPECT_EQ(DateTimeToText(TextToDateTime("2024-03-05 14:07:09")), "2024-03-05 14:07:09");
  EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), active);

  std::setlocale(LC_ALL, previous.c_str());
  unsetenv("LC_NUMERIC");
}

}  // namespace format_settings_test
}  // namespace platform
