/*
 * Checks strict parsers for ISO-like date and time texts, which have three outcomes. A good text
 * returns true and sets the value, a text of the wrong shape returns false, and a text of the
 * right shape with impossible numbers throws EConvertError. In the last two cases the caller's
 * value must stay as it was, which the tests see by presetting it to kUntouched.
 */
#include "engine/core/values/iso_literals.h"

#include <gtest/gtest.h>

#include "platform/os/errors.h"
#include "platform/text/date_time.h"

namespace roz {
namespace iso_literals_test {

// Differs from zero and from the dates parsed here, so a stray write shows.
constexpr TDateTime kUntouched = -12345.0;

TEST(IsoLiteralsTest, DateShapes) {
  const TDateTime expected = platform::EncodeDate(2024, 1, 5);
  // The kind of separator does not matter, and one character after the last group is accepted,
  // hence the trailing T. Two extra characters, as in the xy case below, are refused.
  for (const char* text : {"2024-01-05", "2024/01/05", "2024-01-05T", "2024 01 05"}) {
    TDateTime value = kUntouched;
    EXPECT_TRUE(ParseISODate(text, value)) << text;
    EXPECT_EQ(value, expected) << text;
  }
  for (const char* text : {"2024-1-05", "20240105", "2024-01-05 10", "2024-01-05xy", "", "2024-01", "024-01-05",
                           "2024--01-05", "+2024-01-05"}) {
    TDateTime value = kUntouched;
    EXPECT_FALSE(ParseISODate(text, value)) << text;
    EXPECT_EQ(value, kUntouched) << text;
  }
}

TEST(IsoLiteralsTest, TimeShapes) {
  TDateTime value = kUntouched;
  EXPECT_TRUE(ParseISOTime("12:30:45", value));
  EXPECT_EQ(value, platform::EncodeTime(12, 30, 45, 0));
  value = kUntouched;
  EXPECT_FALSE(ParseISOTime("12:30", value));
  EXPECT_FALSE(ParseISOTime("12:30:45.5", value));
  EXPECT_FALSE(ParseISOTime("1:30:45", value));
  EXPECT_EQ(value, kUntouched);
}

TEST(IsoLiteralsTest, DateTimeShapes) {
  const TDateTime expected =
      platform::ComposeDateTime(platform::EncodeDate(2024, 1, 5), platform::EncodeTime(12, 30, 45, 0));
  // The final Z is passed over like any single trailing character; it does not shift the time.
  for (const char* text : {"2024-01-05 12:30:45", "2024-01-05T12:30:45", "2024-01-05 12:30:45Z"}) {
    TDateTime value = kUntouched;
    EXPECT_TRUE(ParseISODateTime(text, value)) << text;
    EXPECT_EQ(value, expected) << text;
  }
  TDateTime value = kUntouched;
  EXPECT_FALSE(ParseISODateTime("2024-01-05", value));
  EXPECT_FALSE(ParseISODateTime("2024-01-05 12:30", value));
  EXPECT_FALSE(ParseISODateTime("2024-01-05 12:30:45 x", value));
  EXPECT_EQ(value, kUntouched);
  // Before 1899 the time of day still counts forward.
  EXPECT_TRUE(ParseISODateTime("1800-06-01 06:00:00", value));
  EXPECT_EQ(platform::DecodeTime(value).hour, 6);
}

TEST(IsoLiteralsTest, RightShapeWrongNumbersThrow) {
  TDateTime value = kUntouched;
  EXPECT_THROW(ParseISOTime("24:00:00", value), platform::EConvertError);
  EXPECT_THROW(ParseISOTime("10:60:00", value), platform::EConvertError);
  EXPECT_THROW(ParseISODate("2024-13-01", value), platform::EConvertError);
  EXPECT_THROW(ParseISODate("2023-04-31", value), platform::EConvertError);
  EXPECT_THROW(ParseISODate("0000-01-01", value), platform::EConvertError);
  EXPECT_THROW(ParseISODateTime("2024-02-30 10:00:00", value), platform::EConvertError);
  EXPECT_EQ(value, kUntouched);
}

// The first read takes 0042 and the dash, moving from 0 to 5. A failed read keeps the value but
// still advances the position, to 6 and then to 7, beyond the six characters, so a caller must not
// index with it after a failure.
TEST(IsoLiteralsTest, ReadDigitGroupStepsOverOneSeparator) {
  uint16_t value = 7;
  size_t position = 0;
  EXPECT_TRUE(ReadDigitGroup("0042-x", 4, value, position));
  EXPECT_EQ(value, 42);
  EXPECT_EQ(position, 5u);
  value = 7;
  EXPECT_FALSE(ReadDigitGroup("0042-x", 1, value, position));  // no digits at 'x'
  EXPECT_EQ(value, 7);
  EXPECT_EQ(position, 6u);
  EXPECT_FALSE(ReadDigitGroup("0042-x", 1, value, position));  // past the end
  EXPECT_EQ(position, 7u);
}

}  // namespace iso_literals_test
}  // namespace roz
