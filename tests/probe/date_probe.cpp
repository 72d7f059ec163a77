// probe date format / date parse: the date-format texts of TDateFormater.
#include <cstdio>
#include <iostream>
#include <string>

#include "engine/core/date_formater.h"
#include "platform/os/errors.h"
#include "platform/text/date_text.h"
#include "platform/text/date_time.h"
#include "tests/probe/probe.h"

namespace probe {
namespace {

// "DATETIME:yyyy-mm-dd[ hh:nn:ss[.zzz]]".
roz::TDateTime DateTimeArg(const std::string& typed) {
  constexpr std::string_view kPrefix = "DATETIME:";
  if (!typed.starts_with(kPrefix)) throw UsageError();
  try {
    return platform::TextToDateTime(std::string_view(typed).substr(kPrefix.size()));
  } catch (const platform::EConvertError&) {
    throw UsageError();
  }
}

// yyyy-mm-dd hh:nn:ss.zzz, or #<day number> for a date outside years 1-9999.
std::string DateTimeText(roz::TDateTime value) {
  const platform::DayAndTime split = platform::SplitDateTime(value);
  const platform::DateParts date = platform::DecodeDate(split.day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", date.year, date.month, date.day,
                split.msec / 3600000, split.msec / 60000 % 60, split.msec / 1000 % 60, split.msec % 1000);
  return text;
}

const ProbeCommand kFormat("date", "format", "<format> <DATETIME:yyyy-mm-dd hh:nn:ss>", [](const Args& args) -> int {
  if (args.size() != 2) throw UsageError();
  const roz::TDateFormater formater(EngineArg(args[0]));
  const roz::TDateTime value = DateTimeArg(args[1]);
  std::cout << EngineText(formater.DateTimeToString(value)) << '\n';
  std::cout << "maxlen=" << formater.GetMaxLength() << " type=" << static_cast<int>(formater.GetResultType()) << '\n';
  return 0;
});

const ProbeCommand kParse("date", "parse", "<format> <text>", [](const Args& args) -> int {
  if (args.size() != 2) throw UsageError();
  const roz::TDateFormater formater(EngineArg(args[0]));
  roz::TDateTime value;
  try {
    value = formater.StringToDateTime(EngineArg(args[1]));
  } catch (const platform::EConvertError& error) {
    std::cout << "error convert " << error.what() << '\n';
    return 1;
  }
  std::cout << "DATETIME:" << DateTimeText(value) << '\n';
  return 0;
});

}  // namespace
}  // namespace probe
