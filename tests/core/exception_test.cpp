/*
 * Checks how an engine error builds its message: the text, plain or filled in from an argument
 * list, is followed by the native error code padded to five places. Placeholder handling is also
 * tried directly through FormatText, whose defaults differ from those of C printf in places.
 */
#include "engine/core/exception.h"

#include <gtest/gtest.h>

namespace roz {
namespace {

TEST(EABSExceptionTest, CreateTakesTheTextAsItStandsAndZeroPadsTheCode) {
  EABSException five(10001, "Nil pointer occured");
  EXPECT_EQ(five.NativeError(), 10001);
  EXPECT_EQ(five.Message(), "Nil pointer occured - Native error: 10001");

  // This form has no argument list, so percent signs pass through unread; the code 2011 becomes
  // 02011.
  EABSException four(2011, "100% sure %d");
  EXPECT_EQ(four.Message(), "100% sure %d - Native error: 02011");
}

TEST(EABSExceptionTest, CreateFmtFormatsAndSpacePadsTheCode) {
  EABSException five(10005, "Invalid field number - FieldNo = %d, FieldCount = %d", {7, 3});
  EXPECT_EQ(five.Message(), "Invalid field number - FieldNo = 7, FieldCount = 3 - Native error: 10005");

  EABSException four(2156, "Token %s", {"FROM"});
  EXPECT_EQ(four.Message(), "Token FROM - Native error:  2156");
}

TEST(EABSExceptionTest, ArgumentsThatDoNotFitFallBackToTheRawFormat) {
  // Too few arguments, then an argument of the wrong kind.
  EABSException too_few(10005, "FieldNo = %d, FieldCount = %d", {7});
  EXPECT_EQ(too_few.Message(), "FieldNo = %d, FieldCount = %d Arguments are invalid! - Native error: 10005");
  EABSException wrong_kind(30015, "GetMem error: %d", {"big"});
  EXPECT_EQ(wrong_kind.Message(), "GetMem error: %d Arguments are invalid! - Native error: 30015");
}

TEST(EABSExceptionTest, ArgumentTextsAreNeverFormattedAgain) {
  // Arguments go in with a single pass; scanning the result again would find %d and %s with no
  // values left.
  EABSException error(20001, "Table '%s' not found", {"50%d%s"});
  EXPECT_EQ(error.Message(), "Table '50%d%s' not found - Native error: 20001");
}

TEST(FormatTextTest, PlaceholdersWithWidthAndPrecision) {
  // Unlike printf, %x gives capitals and %f defaults to two decimals. Precision on an integer
  // counts digits without the sign, so %.4d turns -7 into -0007.
  struct Case {
    const char* format;
    FormatArg arg;
    const char* expected;
  } cases[] = {
      {"%5d", 42, "   42"},      {"%-5d|", 42, "42   |"}, {"%.4d", -7, "-0007"},
      {"%x", 255, "FF"},         {"%u", -1, "4294967295"}, {"%.3f", 2.5, "2.500"},
      {"%f", 1.0, "1.00"},       {"%.2s", "abc", "ab"},   {"%c", 'z', "z"},
      {"%d", int64_t{1} << 40, "1099511627776"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatText(c.format, {c.arg}), c.expected) << c.format;
  }
  EXPECT_EQ(FormatText("100%%", {}), "100%");
}

}  // namespace
}  // namespace roz
