// Date-time values, their text forms and the locale date and time parses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/os/errors.h"
#include "platform/text/date_text.h"
#include "platform/text/date_time.h"

namespace platform {
namespace date_text_test {

// Day 0 is 1899-12-30 and earlier dates count down below it. The weekday runs from 1 for Sunday to
// 7 for Saturday and equals the day number modulo 7, with 0 read as 7. For day -693593 the C++
// remainder is -5, so 7 must be added to reach the expected 2.
TEST(DateTimeTest, KnownDayNumbers) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465);
  EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  EXPECT_EQ(DayOfWeek(0), 7);                         // a Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 5)), 3);    // a Tuesday
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);       // a Monday
}

TEST(DateTimeTest, EncodeRefusesInvalidParts) {
  struct Date {
    int year, month, day;
    bool valid;
  };
  // 2000 is a leap year because 400 divides it, while 1900 is not, since 100 divides it but 400
  // does not. Years run from 1 to 9999.
  const Date dates[] = {
      {2024, 2, 29, true},  {2000, 2, 29, true},  {2023, 2, 29, false}, {1900, 2, 29, false},
      {2024, 4, 31, false}, {2024, 13, 1, false}, {2024, 0, 1, false},  {2024, 1, 0, false},
      {0, 1, 1, false},     {10000, 1, 1, false}, {-5, 1, 1, false},
  };
  for (const auto& d : dates) {
    TDateTime value;
    EXPECT_EQ(TryEncodeDate(d.year, d.month, d.day, value), d.valid) << d.year << '-' << d.month << '-' << d.day;
    // Both entry points must agree: where the Try form returns false, the plain form throws.
    if (!d.valid) {
      EXPECT_THROW(EncodeDate(d.year, d.month, d.day), EConvertError);
    }
  }
  struct Time {
    int hour, minute, second, msec;
    bool valid;
  };
  const Time times[] = {
      {23, 59, 59, 999, true}, {0, 0, 0, 0, true},  {24, 0, 0, 0, false},
      {0, 60, 0, 0, false},    {0, 0, 60, 0, false}, {0, 0, 0, 1000, false}, {-1, 0, 0, 0, false},
  };
  for (const auto& t : times) {
    TDateTime value;
    EXPECT_EQ(TryEncodeTime(t.hour, t.minute, t.second, t.msec, value), t.valid) << t.hour << ':' << t.minute;
    if (!t.valid) {
      EXPECT_THROW(EncodeTime(t.hour, t.minute, t.second, t.msec), EConvertError);
    }
  }
}

TEST(DateTimeTest, DecodeRoundTripsOverTheWholeRange) {
  // The stride of 997 days samples varied months and years, but its last step lands 47 days short
  // of the end, so the final day is checked separately below.
  for (int32_t day = -693593; day <= 2958465; day += 997) {
    DateParts parts = DecodeDate(day);
    ASSERT_EQ(EncodeDate(parts.year, parts.month, parts.day), day) << day;
  }
  DateParts last = DecodeDate(2958465.5);
  EXPECT_EQ(last.year, 9999);
  EXPECT_EQ(last.month, 12);
  EXPECT_EQ(last.day, 31);
}

TEST(DateTimeTest, NegativeValuesKeepAPositiveTimeOfDay) {
  // Before day 0 the time is subtracted from the day: -1 and 0.25 give -1.25, not -0.75. Decoding
  // therefore cuts toward zero to find the day and takes the size of the fraction as the time;
  // rounding down would give 12-28.
  TDateTime value = ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0));
  EXPECT_EQ(value, -1.25);
  DateParts date = DecodeDate(value);
  TimeParts time = DecodeTime(value);
  EXPECT_EQ(date.day, 29);
  EXPECT_EQ(time.hour, 6);
  EXPECT_EQ(DateToText(-0.5), "1899-12-30");
  EXPECT_EQ(TimeToText(-0.5), "12:00:00");
}

TEST(DateTimeTest, OutOfRangeValuesAreRefused) {
  // Near the upper limit doubles are 2^-31 apart, so 2958465.9999999999 is stored as 2958466.0.
  // Its negative counterpart stays distinct, about 0.01 ms from -693594, and must be refused as
  // well. NaN fails every ordered comparison, so a check that only looks for values below or above
  // the limits would let it through.
  const double values[] = {-693594.0, -693593.9999999999, 2958466.0, 2958465.9999999999, 1e300,
                           std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
  for (double value : values) EXPECT_THROW(DecodeDate(value), EConvertError) << value;
  // Although below -693593, this is still the first day, at noon.
  EXPECT_EQ(DateTimeToText(-693593.5), "0001-01-01 12:00:00");
  EXPECT_EQ(DateTimeToText(2958465.5), "9999-12-31 12:00:00");
}

TEST(DateTextTest, Texts) {
  TDateTime date = EncodeDate(2024, 3, 5);
  EXPECT_EQ(DateToText(date), "2024-03-05");
  EXPECT_EQ(DateToText(EncodeDate(1, 1, 1)), "0001-01-01");
  EXPECT_EQ(DateToText(EncodeDate(9999, 12, 31)), "9999-12-31");
  EXPECT_EQ(TimeToText(EncodeTime(14, 7, 9, 999)), "14:07:09");  // milliseconds are not shown
  EXPECT_EQ(TimeToText(0), "00:00:00");
  EXPECT_EQ(DateTimeToText(date), "2024-03-05");  // midnight: the date alone
  EXPECT_EQ(DateTimeToText(date + EncodeTime(14, 7, 9, 0)), "2024-03-05 14:07:09");
  // The time is dropped only when it is zero, not when it merely prints as zeros: half a second
  // keeps its 00:00:00.
  EXPECT_EQ(DateTimeToText(date + EncodeTime(0, 0, 0, 500)), "2024-03-05 00:00:00");
  // A time that rounds up to midnight belongs to the next day.
  EXPECT_EQ(DateTimeToText(date + 0.99999999999), "2024-03-06");
  EXPECT_EQ(DateTimeToText(0), "1899-12-30");
}

TEST(DateTextTest, DateParse) {
  struct Row {
    const char* text;
    int year, month, day;
  };
  // Either separator works, and months and days may have one digit. A short year is taken
  // literally: 24 means the year 24, not 2024.
  const Row good[] = {
      {"2024-03-05", 2024, 3, 5}, {"2024/3/5", 2024, 3, 5}, {" 2024-3-05 ", 2024, 3, 5},
      {"24-1-5", 24, 1, 5},       {"1-1-1", 1, 1, 1},       {"2024-02-29", 2024, 2, 29},
      {"9999/12/31", 9999, 12, 31},
  };
  for (const auto& row : good) EXPECT_EQ(TextToDate(row.text), EncodeDate(row.year, row.month, row.day)) << row.text;

  const char* bad[] = {"",           "2024",         "2024-03",     "2024-03-05x", "20240-1-1",  "2024-003-05",
                       "2024--03-05", "2024-13-01",  "2024-02-30",  "2023-02-29",  "0-1-1",      "2024.03.05",
                       "2024-03-05 14:00", "-2024-03-05", "2024-3-"};
  for (const char* text : bad) EXPECT_THROW(TextToDate(text), EConvertError) << text;
  // EXPECT_THROW checks only the type, so the message, which quotes the input, needs a catch of
  // its own.
  try {
    TextToDate("2024-13-01");
    FAIL();
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "'2024-13-01' is not a valid date");
  }
}

TEST(DateTextTest, TimeParse) {
  struct Row {
    const char* text;
    int hour, minute, second, msec;
  };
  // Digits after the point are a decimal fraction of a second, not a count of milliseconds: .5
  // gives 500 and .05 gives 50. A fourth digit is refused.
  const Row good[] = {
      {"14:07", 14, 7, 0, 0},         {"14:07:09", 14, 7, 9, 0},     {"1:2:3", 1, 2, 3, 0},
      {"14:07:09.5", 14, 7, 9, 500},  {"14:07:09.05", 14, 7, 9, 50}, {"14:07:09.123", 14, 7, 9, 123},
      {"23:59:59.999", 23, 59, 59, 999}, {" 0:00 ", 0, 0, 0, 0},
  };
  for (const auto& row : good) {
    EXPECT_EQ(TextToTime(row.text), EncodeTime(row.hour, row.minute, row.second, row.msec)) << row.text;
  }
  const char* bad[] = {"", "14", "24:00", "14:60", "14:07:60", "14:07:09.1234", "14:07:", ":07",
                       "14.07", "14:07:09.", "123:00", "14:07 PM", "1:2:3:4"};
  for (const char* text : bad) EXPECT_THROW(TextToTime(text), EConvertError) << text;
}

TEST(DateTextTest, DateTimeParse) {
  TDateTime date = EncodeDate(2024, 3, 5);
  EXPECT_EQ(TextToDateTime("2024-03-05"), date);
  EXPECT_EQ(TextToDateTime("2024-03-05 14:07:09"), date + EncodeTime(14, 7, 9, 0));
  EXPECT_EQ(TextToDateTime("2024/3/5 14:07"), date + EncodeTime(14, 7, 0, 0));
  EXPECT_EQ(TextToDateTime("1899-12-29 06:00"), -1.25);
  EXPECT_EQ(TextToDateTime("2024-03-05 "), date);  // surrounding blanks are trimmed
  // A date is required, and exactly one blank must separate it from the time.
  const char* bad[] = {"", "14:07", "2024-03-05  14:07", "2024-03-05T14:07", "2024-03-05 25:00", "2024-03-05 14:07x"};
  for (const char* text : bad) EXPECT_THROW(TextToDateTime(text), EConvertError) << text;
}

// The texts read back through the parses.
TEST(DateTextTest, TextsReadBack) {
  // Milliseconds stay 0 because the text drops them. 13:14:15 has no exact binary fraction, yet
  // the comparison is exact, so parsing must compose the value just as ComposeDateTime does, on
  // both sides of day 0.
  for (int32_t day = -693593; day <= 2958465; day += 9973) {
    TDateTime value = ComposeDateTime(day, EncodeTime(13, 14, 15, 0));
    EXPECT_EQ(TextToDateTime(DateTimeToText(value)), value) << day;
    EXPECT_EQ(TextToDate(DateToText(day)), day) << day;
  }
}

}  // namespace date_text_test
}  // namespace platform
