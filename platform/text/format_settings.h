// The format settings of numbers and dates: one immutable object shared by
// the engine and the application. It never depends on the machine's locale;
// nothing here reads LANG/LC_* or touches the C locale.
#pragma once

#include <array>
#include <string_view>

namespace platform {

struct FormatSettings {
  char decimal_separator;
  char date_separator;
  char time_separator;
  std::string_view short_date_format;
  std::string_view long_time_format;
  // Names are UTF-8; engine callers convert them to the engine code page.
  std::array<std::string_view, 12> long_month_names;   // January first
  std::array<std::string_view, 12> short_month_names;
  std::array<std::string_view, 7> long_day_names;      // Sunday first
  std::array<std::string_view, 7> short_day_names;
};

// The settings of this program.
const FormatSettings& GetFormatSettings();

}  // namespace platform
