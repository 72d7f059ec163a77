// The registers' clock.
#include "app/registers/register_clock.h"

#include <ctime>

namespace app {

namespace register_clock {

// Supplies the current time from a replaceable function, or from the local clock while none is
// set.
std::function<platform::TDateTime()>& Clock() {
  static std::function<platform::TDateTime()> clock;
  return clock;
}

platform::TDateTime LocalNow() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  // A leap second can arrive as 60; it is held at 59.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
  return platform::ComposeDateTime(platform::EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                                   platform::EncodeTime(local.tm_hour, local.tm_min, second, 0));
}

}  // namespace register_clock

platform::TDateTime RegisterNow() {
  const auto& clock = register_clock::Clock();
  return clock ? clock() : register_clock::LocalNow();
}

void SetRegisterClock(std::function<platform::TDateTime()> clock) { register_clock::Clock() = std::move(clock); }

}  // namespace app
