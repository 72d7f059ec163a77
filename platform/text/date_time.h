// Date-time values as the engine stores them: a double counting
// days since 30 December 1899, its fraction the time of day. A value before
// that day keeps the time as a positive fraction: -1.25 is 29 December 1899,
// 06:00. Dates run from 0001-01-01 to 9999-12-31 (proleptic Gregorian).
#pragma once

#include <cstdint>

namespace platform {

using TDateTime = double;

inline constexpr int32_t kMSecsPerDay = 86400000;
// Days from 0001-01-01 (day 1) to 1899-12-30 (day 0 of TDateTime).
inline constexpr int32_t kDateDelta = 693594;
// Valid values lie strictly between these: the times of day of 0001-01-01
// run down from -693593 towards -693594, those of 9999-12-31 up from 2958465.
inline constexpr TDateTime kMinDateTime = -693594.0;
inline constexpr TDateTime kMaxDateTime = 2958466.0;

struct DateParts {
  int year;
  int month;
  int day;
};

struct TimeParts {
  int hour;
  int minute;
  int second;
  int msec;
};

bool IsLeapYear(int year);
// 0 when the month is not 1-12.
int DaysInMonth(int year, int month);

// Invalid parts give false; EncodeDate/EncodeTime throw EConvertError
// ("Invalid argument to date encode" / "... time encode").
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
// A date plus a time of day, also for dates before 1899-12-30.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// The day and the millisecond of the day of a value, rounded to the nearest
// millisecond (ties to even); a time that rounds up to midnight moves to the
// next day. A value that is not finite or out of range throws EConvertError.
struct DayAndTime {
  int32_t day;   // TDateTime day number, 0 = 1899-12-30
  int32_t msec;  // 0 .. 86399999
};
DayAndTime SplitDateTime(TDateTime value);

DateParts DecodeDate(TDateTime value);
TimeParts DecodeTime(TDateTime value);
// The same from the parts of one split, for a caller that needs both.
DateParts DayToDate(int32_t day);
TimeParts MSecToTime(int32_t msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

}  // namespace platform
