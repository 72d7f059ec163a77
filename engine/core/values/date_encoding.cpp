// Conversions between day numbers, times of day, time stamps and TDateTime.
#include "engine/core/values/date_encoding.h"

#include <cmath>

#include "platform/os/errors.h"
#include "platform/text/date_time.h"

namespace roz {

namespace {

[[noreturn]] void InvalidOperation() { throw platform::EMathError(platform::kInvalidFloatOperation); }

}  // namespace

TDateTime DateToDateTime(int32_t date) {
  // The test comes before the subtraction, which would overflow for kEmptyDate. An empty date
  // therefore becomes 0.0, the same value as day 693594.
  if (date < kMinDateForDateTime) return 0.0;
  return static_cast<TDateTime>(date - kDateDelta);
}

int32_t DateTimeToDate(TDateTime value) {
  // The 64-bit truncation is only defined inside [-2^63, 2^63).
  constexpr double kTwoTo63 = 9223372036854775808.0;
  // Written as a negated range test so that a NaN, for which both comparisons are false, raises
  // too.
  if (!(value >= -kTwoTo63 && value < kTwoTo63)) InvalidOperation();
  auto days = static_cast<uint64_t>(static_cast<int64_t>(value));
  // The unsigned sum wraps where a signed one could overflow, and the cast keeps its low 32 bits.
  // A value of -1.75 truncates to -1 and gives day 693593.
  return static_cast<int32_t>(static_cast<uint32_t>(days + kDateDelta));
}

TDateTime TimeToDateTime(int32_t time) {
  long double days = static_cast<long double>(time) / kMSecsPerDay;
  // 129600000 ms is 1.5 days and gives 0.5.
  return static_cast<TDateTime>(days - std::trunc(days));
}

int32_t DateTimeToTime(TDateTime value) {
  if (!std::isfinite(value)) InvalidOperation();
  long double fraction = static_cast<long double>(value) - std::trunc(static_cast<long double>(value));
  // The default rounding mode rounds half to even.
  return static_cast<int32_t>(std::nearbyint(fraction * kMSecsPerDay));
}

TDateTime TimeStampToDateTime(const TABSTimeStamp& stamp) {
  // Date and time carry their signs separately: -1.25 is held as day 693593 with time -21600000,
  // and -1 + -0.25 restores it.
  return DateToDateTime(stamp.Date) + TimeToDateTime(stamp.Time);
}

TABSTimeStamp DateTimeToTimeStamp(TDateTime value) {
  TABSTimeStamp stamp{DateTimeToDate(value), DateTimeToTime(value)};
  // 0.9999999999 gives day 693594 with a time rounded to 86400000, which becomes day 693595 at
  // time 0. For a negative time, adding ~0u takes one day off modulo 2^32.
  if (stamp.Time == kMSecsPerDay || stamp.Time == -kMSecsPerDay) {
    auto date = static_cast<uint32_t>(stamp.Date) + (stamp.Time > 0 ? 1u : ~0u);
    stamp = {static_cast<int32_t>(date), 0};
  }
  return stamp;
}

namespace {

// Whether the date-time splits into a day and a time, as its text needs.
bool Splits(TDateTime value) {
  try {
    (void)platform::SplitDateTime(value);
    return true;
  } catch (const platform::EConvertError&) {
    return false;
  }
}

}  // namespace

bool HasCalendarForm(TABSBaseType type, const void* value) {
  switch (type) {
    case btDate: {
      const auto date = LoadLE<int32_t>(value);
      return date == kEmptyDate || Splits(DateToDateTime(date));
    }
    case btTime: {
      const auto time = LoadLE<int32_t>(value);
      return time == 0 || Splits(TimeToDateTime(time));
    }
    case btDateTime: {
      const TABSTimeStamp stamp = TABSTimeStamp::Read(value);
      return (stamp.Date == kEmptyDate && stamp.Time == 0) || Splits(TimeStampToDateTime(stamp));
    }
    default: return true;
  }
}

}  // namespace roz
