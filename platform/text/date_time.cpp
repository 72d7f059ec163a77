// Calendar arithmetic over day numbers (civil-from-days style, which works
// for the whole proleptic Gregorian range without loops).
#include "platform/text/date_time.h"

#include <cmath>

#include "platform/os/errors.h"

namespace platform {
namespace {

// Days from 1970-01-01 to 1899-12-30 is -25569.
constexpr int64_t kUnixDelta = 25569;

// Days from 1970-01-01. The year is counted from March, which puts the leap day last, so one
// formula gives the days before each month: April is month 1, and (153 * 1 + 2) / 5 = 31.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

DateParts CivilFromDays(int64_t z) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // The corrections take the leap days out before the division by 365; the last one keeps the
  // final day of an era, doe 146096, in year 399 instead of 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(y + (m <= 2)), m, d};
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
  // A month outside 1-12 needs no test of its own: DaysInMonth answers 0, which any day from 1 on
  // exceeds.
  if (year < 1 || year > 9999 || day < 1 || day > DaysInMonth(year, month)) return false;
  value = static_cast<TDateTime>(DaysFromCivil(year, month, day) + kUnixDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime value;
  if (!TryEncodeDate(year, month, day, value)) throw EConvertError("Invalid argument to date encode");
  return value;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999) {
    return false;
  }
  value = ((hour * 3600 + minute * 60 + second) * 1000 + msec) / static_cast<TDateTime>(kMSecsPerDay);
  return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime value;
  if (!TryEncodeTime(hour, minute, second, msec, value)) throw EConvertError("Invalid argument to time encode");
  return value;
}

// On negative dates the time counts away from zero: -1 with 0.25 gives -1.25, where a plain sum
// would give -0.75, which is 18:00 on day 0.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

DayAndTime SplitDateTime(TDateTime value) {
  // Must come before the cast below: converting NaN or too large a value to an integer is
  // undefined.
  if (!std::isfinite(value) || value <= kMinDateTime || value >= kMaxDateTime) {
    throw EDateTimeRangeError(kDateTimeOutOfRange);
  }
  // The whole value becomes milliseconds before it is split: -1.25 is -108000000, which gives day
  // -1 and 21600000 ms, 06:00.
  auto msecs = static_cast<int64_t>(std::nearbyint(static_cast<long double>(value) * kMSecsPerDay));
  auto day = msecs / kMSecsPerDay;  // toward zero: the date part of a negative value
  auto msec = msecs % kMSecsPerDay;
  if (msec < 0) msec = -msec;
  // Rounding may have carried the last half millisecond of 9999-12-31 to day 2958466, so the range
  // is tested again.
  if (day <= kMinDateTime || day >= kMaxDateTime) throw EDateTimeRangeError(kDateTimeOutOfRange);
  return {static_cast<int32_t>(day), static_cast<int32_t>(msec)};
}

DateParts DayToDate(int32_t day) { return CivilFromDays(day - kUnixDelta); }

TimeParts MSecToTime(int32_t msec) { return {msec / 3600000, msec / 60000 % 60, msec / 1000 % 60, msec % 1000}; }

DateParts DecodeDate(TDateTime value) { return DayToDate(SplitDateTime(value).day); }

TimeParts DecodeTime(TDateTime value) { return MSecToTime(SplitDateTime(value).msec); }

// The lowest day, -693593, still makes the sum 1, so the remainder is never negative. Day 0 gives
// 693594 % 7 + 1 = 7, a Saturday.
int DayOfWeek(TDateTime value) { return (SplitDateTime(value).day + kDateDelta) % 7 + 1; }

}  // namespace platform
