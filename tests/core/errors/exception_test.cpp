/*
 * Checks how engine errors build their message. One constructor takes the text as it stands and
 * pads the code with zeros, the other formats arguments into it and pads with spaces. Further
 * tests cover mismatched arguments, the conversion to UTF-8 and, through FormatText, the
 * placeholder rules on their own.
 */
#include "engine/core/errors/exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/text/code_page.h"

namespace roz {
namespace exception_test {

TEST(EABSExceptionTest, CreateTakesTheTextAsItStandsAndZeroPadsTheCode) {
  EABSException five(10001, "Nil pointer occured");
  EXPECT_EQ(five.NativeError(), 10001);
  EXPECT_EQ(five.Message(), "Nil pointer occured - Native error: 10001");

  // The placeholder stays in the text because this constructor never formats, so a percent sign in
  // a message needs no escaping.
  EABSException four(2011, "100% sure %d");
  EXPECT_EQ(four.Message(), "100% sure %d - Native error: 02011");
}

TEST(EABSExceptionTest, Utf8MessageConvertsFromTheEngineCodePageAndKeepsTheEngineText) {
  // The engine code page is a process-wide setting, so it is saved here and put back at the end
  // for the tests that follow.
  const platform::CodePage saved = platform::EngineCodePage();
  platform::SetEngineCodePage(platform::CodePage::Gbk);
  // "表" in GBK is B1 ED; a table name quoted in an engine message.
  const std::string gbk_name = "\xB1\xED";
  EABSException error(20123, "Table '%s' not found", {gbk_name});
  EXPECT_EQ(error.Message(), "Table '\xB1\xED' not found - Native error: 20123");
  EXPECT_EQ(error.Utf8Message(), "Table '\xE8\xA1\xA8' not found - Native error: 20123");
  platform::SetEngineCodePage(saved);
}

TEST(EABSExceptionTest, CreateFmtFormatsAndSpacePadsTheCode) {
  EABSException five(10005, "Invalid field number - FieldNo = %d, FieldCount = %d", {7, 3});
  EXPECT_EQ(five.Message(), "Invalid field number - FieldNo = 7, FieldCount = 3 - Native error: 10005");

  EABSException four(2156, "Token %s", {"FROM"});
  // The code is padded to five characters, so a four-digit one leaves two spaces after the colon.
  EXPECT_EQ(four.Message(), "Token FROM - Native error:  2156");
}

TEST(EABSExceptionTest, ArgumentsThatDoNotFitFallBackToTheRawFormat) {
  struct Case {
    const char* format;
    std::vector<FormatArg> args;
  } cases[] = {
      {"FieldNo = %d, FieldCount = %d", {7}},  // too few
      {"GetMem error: %d", {"big"}},           // text for an integer
      {"Value %f", {3}},                       // integer for a float
      {"Value %d", {2.5}},                     // float for an integer
      {"Value %s", {7}},                       // integer for a text
      {"Value %x", {'q'}},                     // character for an integer
      {"Value %q", {7}},                       // no such placeholder
      {"Ends in %", {}},                       // cut off
      {"Ends in %5.", {7}},                    // cut off after width and point
      {"Width %*d", {"x", 7}},                 // '*' needs an integer
      {"Index %3:d", {1, 2}},                  // index past the arguments
  };
  for (const auto& c : cases) {
    // A mismatch must not replace the original error with a formatting error: the code survives,
    // and the message shows the whole format unformatted with a note behind it.
    EABSException error(10005, c.format, c.args);
    EXPECT_EQ(error.NativeError(), 10005);
    EXPECT_EQ(error.Message(), std::string(c.format) + " Arguments are invalid! - Native error: 10005");
  }
  // The fallback keeps the space-padded code of CreateFmt.
  EABSException four(2011, "%d and %d", {1});
  EXPECT_EQ(four.Message(), "%d and %d Arguments are invalid! - Native error:  2011");
}

TEST(EABSExceptionTest, SurplusArgumentsAreIgnored) {
  EABSException error(30015, "GetMem error: %s", {"Out of memory", 1, 2.0});
  EXPECT_EQ(error.Message(), "GetMem error: Out of memory - Native error: 30015");
}

TEST(EABSExceptionTest, ArgumentTextsAreNeverFormattedAgain) {
  EABSException error(20001, "Table '%s' not found", {"50%d%s"});
  // The inserted text contains placeholders itself; a second formatting pass would look for
  // arguments that do not exist.
  EXPECT_EQ(error.Message(), "Table '50%d%s' not found - Native error: 20001");
  // An inner engine message carried into an outer one stays as it was.
  EABSException inner(30002, "Invalid pointer");
  EABSException outer(30014, "ReallocMem error: %s", {inner.Message()});
  EXPECT_EQ(outer.Message(), "ReallocMem error: Invalid pointer - Native error: 30002 - Native error: 30014");
}

TEST(EABSExceptionTest, CodesBelowFiveDigitsAndNegativeCodes) {
  struct Case {
    int32_t code;
    const char* create_tail;
    const char* create_fmt_tail;
  } cases[] = {
      {10001, "10001", "10001"}, {2011, "02011", " 2011"}, {7, "00007", "    7"},
      {123456, "123456", "123456"}, {-5, "-00005", "   -5"},
  };
  // Zero padding counts five digits besides the sign, so -5 becomes -00005, while space padding
  // counts the sign within the five characters. A code of six digits is never cut.
  for (const auto& c : cases) {
    EXPECT_EQ(EABSException(c.code, "x").Message(), std::string("x - Native error: ") + c.create_tail);
    // The empty argument list is enough to select the formatting constructor, and with it the
    // padding by spaces.
    EXPECT_EQ(EABSException(c.code, "x", {}).Message(), std::string("x - Native error: ") + c.create_fmt_tail);
    EXPECT_EQ(EABSException(c.code, "x").NativeError(), c.code);
  }
}

TEST(FormatTextTest, PlaceholdersWithWidthAndPrecision) {
  struct Case {
    const char* format;
    FormatArg arg;
    const char* expected;
  } cases[] = {
      {"%5d", 42, "   42"},      {"%-5d|", 42, "42   |"}, {"%.4d", -7, "-0007"},
      {"%x", 255, "FF"},         {"%u", -1, "4294967295"}, {"%.3f", 2.5, "2.500"},
      {"%f", 1.0, "1.00"},       {"%.2s", "abc", "ab"},   {"%c", 'z', "z"},
      {"%d", int64_t{1} << 40, "1099511627776"},
      {"%d", INT64_MIN, "-9223372036854775808"},
      {"%d", UINT64_MAX, "18446744073709551615"},
      {"%u", int64_t{-1}, "18446744073709551615"},
      {"%x", int16_t{-1}, "FFFFFFFF"},
      {"%X", uint8_t{171}, "AB"},
      {"%.4x", 10, "000A"},
      {"%D", 5, "5"},
      {"%s", 'q', "q"},
      {"%c", 65, "A"},
      {"%8.3f|", -1.0 / 3, "  -0.333|"},
      {"%-6s|", "ab", "ab    |"},
      {"%f", 1e300 * 1e10, "INF"},
      {"%.20f", 0.5, "0.500000000000000000"},
  };
  // Some results differ from printf: %x gives upper-case digits, %f without a precision gives two
  // decimals, and a precision of 20 yields only 18. The argument's type sets the width, so -1
  // prints as 4294967295 with %u but as a 64-bit value when it is an int64_t, and an int16_t is
  // widened to 32 bits for %x.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatText(c.format, {c.arg}), c.expected) << c.format;
  }
  EXPECT_EQ(FormatText("100%%", {}), "100%");
  // '*' takes width and precision from the arguments; "n:" picks an argument.
  EXPECT_EQ(FormatText("%*.*d|", {6, 3, 7}), "   007|");
  // A plain placeholder goes on after the last argument picked by number: %0: takes a, so the
  // final %s takes argument 1, which is b.
  EXPECT_EQ(FormatText("%1:s %0:s %s", {"a", "b"}), "b a b");
  // The length is given explicitly because the text has a zero byte inside; formatting must carry
  // all nine bytes and not stop at the zero.
  EXPECT_EQ(FormatText("%s", {std::string("zero\0byte", 9)}), std::string("zero\0byte", 9));
}

}  // namespace exception_test
}  // namespace roz
