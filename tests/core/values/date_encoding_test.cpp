#include "engine/core/values/date_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/os/errors.h"

namespace roz {
namespace date_encoding_test {

constexpr int32_t kHalfDay = kMSecsPerDay / 2;

TEST(DateEncodingTest, TimeStampIsDateThenTimeLittleEndian) {
  uint8_t bytes[9] = {};
  TABSTimeStamp{693594, -2}.Write(bytes + 1);
  const uint8_t kExpected[9] = {0, 0x5A, 0x95, 0x0A, 0, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_TRUE(std::equal(kExpected, kExpected + 9, bytes));
  EXPECT_EQ(TABSTimeStamp::Read(bytes + 1), (TABSTimeStamp{693594, -2}));
}

TEST(DateEncodingTest, DayNumbersToDateTime) {
  EXPECT_EQ(DateToDateTime(693594), 0.0);  // 30 December 1899
  EXPECT_EQ(DateToDateTime(1), -693593.0);  // 1 January of year 1
  EXPECT_EQ(DateToDateTime(kMinDateForDateTime), -2147483647.0);
  EXPECT_EQ(DateToDateTime(INT32_MAX), 2146790053.0);
  // Below the limit the subtraction would leave 32 bits: 0.0 instead.
  for (int32_t date : {kMinDateForDateTime - 1, -2147000000, kEmptyDate}) EXPECT_EQ(DateToDateTime(date), 0.0) << date;
}

TEST(DateEncodingTest, DateTimeToDayNumberTruncatesTowardZero) {
  EXPECT_EQ(DateTimeToDate(0.0), 693594);
  EXPECT_EQ(DateTimeToDate(0.999), 693594);
  EXPECT_EQ(DateTimeToDate(-0.5), 693594);
  EXPECT_EQ(DateTimeToDate(-1.5), 693593);
  EXPECT_EQ(DateTimeToDate(-693593.0), 1);
  // Only the low 32 bits are kept.
  EXPECT_EQ(DateTimeToDate(2146790054.0), INT32_MIN);
  EXPECT_EQ(DateTimeToDate(4294967296.0), 693594);
  EXPECT_EQ(DateTimeToDate(-9223372036854775808.0), 693594);  // -2^63 still fits 64 bits
}

TEST(DateEncodingTest, ValuesOutsideTheIntegerRangeAreInvalidOperations) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  for (double value : {kNaN, kInf, -kInf, 9223372036854775808.0, -1e19, 1e300}) {
    SCOPED_TRACE(value);
    try {
      DateTimeToDate(value);
      ADD_FAILURE() << "no error";
    } catch (const platform::EMathError& e) {
      EXPECT_STREQ(e.what(), "Invalid floating point operation");
    }
  }
  for (double value : {kNaN, kInf, -kInf}) {
    EXPECT_THROW(DateTimeToTime(value), platform::EMathError) << value;
  }
}

TEST(DateEncodingTest, TimeOfDayToDateTimeKeepsTheFraction) {
  EXPECT_EQ(TimeToDateTime(0), 0.0);
  EXPECT_EQ(TimeToDateTime(kHalfDay), 0.5);
  EXPECT_EQ(TimeToDateTime(-kHalfDay), -0.5);  // a negative time gives a negative fraction
  EXPECT_DOUBLE_EQ(TimeToDateTime(25 * 3600000), 1.0 / 24);  // whole days drop out
  EXPECT_DOUBLE_EQ(TimeToDateTime(-25 * 3600000), -1.0 / 24);
  EXPECT_EQ(TimeToDateTime(kMSecsPerDay), 0.0);
  EXPECT_EQ(TimeToDateTime(INT32_MIN), TimeToDateTime(INT32_MIN % kMSecsPerDay));
}

TEST(DateEncodingTest, DateTimeToTimeOfDayRoundsHalfToEven) {
  EXPECT_EQ(DateTimeToTime(0.5), kHalfDay);
  EXPECT_EQ(DateTimeToTime(-0.5), -kHalfDay);
  EXPECT_EQ(DateTimeToTime(3.25), kMSecsPerDay / 4);
  // 1/2048 and 3/2048 of a day are exactly 42187.5 and 126562.5 ms.
  EXPECT_EQ(DateTimeToTime(1.0 / 2048), 42188);
  EXPECT_EQ(DateTimeToTime(3.0 / 2048), 126562);
  EXPECT_EQ(DateTimeToTime(-3.0 / 2048), -126562);
  EXPECT_EQ(DateTimeToTime(10.0 + 5.0 / 2048), 210938);
  // Just before midnight the time rounds up to a whole day and stays there.
  EXPECT_EQ(DateTimeToTime(1.0 - 1e-10), kMSecsPerDay);
  EXPECT_EQ(DateTimeToTime(-1.0 + 1e-10), -kMSecsPerDay);
}

TEST(DateEncodingTest, NegativeDateTimesKeepTheDateOfDayZero) {
  TABSTimeStamp stamp = DateTimeToTimeStamp(-0.5);
  EXPECT_EQ(stamp, (TABSTimeStamp{693594, -kHalfDay}));
  EXPECT_EQ(TimeStampToDateTime(stamp), -0.5);

  stamp = DateTimeToTimeStamp(-1.75);
  EXPECT_EQ(stamp, (TABSTimeStamp{693593, -3 * kMSecsPerDay / 4}));
  EXPECT_EQ(TimeStampToDateTime(stamp), -1.75);
}

// A time that rounds to a whole day moves into the date, so the stamp reads
// back as the same instant instead of a day early (or late).
TEST(DateEncodingTest, TimeStampCarriesAWholeDayIntoTheDate) {
  EXPECT_EQ(DateTimeToTimeStamp(1.0 - 1e-10), (TABSTimeStamp{693595, 0}));
  EXPECT_EQ(TimeStampToDateTime(DateTimeToTimeStamp(1.0 - 1e-10)), 1.0);
  EXPECT_EQ(DateTimeToTimeStamp(45000.0 - 1e-9), (TABSTimeStamp{693594 + 45000, 0}));
  EXPECT_EQ(DateTimeToTimeStamp(-1.0 + 1e-10), (TABSTimeStamp{693593, 0}));
  EXPECT_EQ(TimeStampToDateTime(DateTimeToTimeStamp(-1.0 + 1e-10)), -1.0);
  // A stored stamp holding a whole day still reads.
  EXPECT_EQ(TimeStampToDateTime(TABSTimeStamp{693594, kMSecsPerDay}), 0.0);
}

// Stamps in their canonical form survive a trip through TDateTime exactly,
// over the whole calendar: times from midnight on or after 30 December 1899,
// times back to midnight before it.
TEST(DateEncodingTest, TimeStampsRoundTripThroughDateTime) {
  constexpr int32_t kLastDay = 3652059;  // 31 December 9999
  int checked = 0;
  for (int32_t date = 1; date <= kLastDay; date += 997) {
    for (int32_t time = 0; time < kMSecsPerDay; time += 1234567) {
      TABSTimeStamp stamp{date, date >= kDateDelta ? time : -time};
      if (date < kDateDelta) stamp.Date = date + 1;  // -k days and -t ms lie in day k - 1 before 0
      TDateTime value = TimeStampToDateTime(stamp);
      ASSERT_EQ(DateTimeToTimeStamp(value), stamp) << stamp.Date << " " << stamp.Time;
      ++checked;
    }
  }
  EXPECT_GT(checked, 200000);
}

}  // namespace date_encoding_test
}  // namespace roz
