/*
 * Turns format texts into TDateFormater objects and checks both directions of the work: splitting
 * the format into tokens, then using those tokens to write a date value, read one back, bound the
 * text length and classify the result. Expected dates come from At, and token expectations go
 * through ExpectTokens. Han text is written in UTF-8 here while the formatter works in the engine
 * code page, so expectations are converted with E or results converted back before comparing. The
 * tests share no state and can run in any order.
 */
#include "engine/core/values/date_formatter.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/errors/exception.h"
#include "platform/os/errors.h"
#include "platform/text/code_page.h"
#include "platform/text/date_time.h"

namespace roz {
namespace date_formatter_test {

using enum TDateFormatType;

// Lengths taken from the result are byte counts in the engine code page, which differ from the
// UTF-8 counts of the source literal.
std::string E(std::string_view utf8) { return platform::Utf8ToEngine(utf8); }

// The vector is returned by value because the formatter is a temporary that ends with this
// statement.
std::vector<TDateFormatToken> Tokens(std::string_view format) { return TDateFormater(format).Tokens(); }

// One expected token. For a quoted part the text excludes the quotes; otherwise it is the exact
// slice of the format, with its letter case kept.
struct Expected {
  TDateFormatType kind;
  std::string text;
};

// The size check is an ASSERT so that the loop cannot index past the end of expected. It leaves
// only this helper, so later calls in the same test still run.
void ExpectTokens(std::string_view format, const std::vector<Expected>& expected) {
  const auto tokens = Tokens(format);
  ASSERT_EQ(tokens.size(), expected.size()) << format;
  for (size_t i = 0; i < tokens.size(); ++i) {
    EXPECT_EQ(tokens[i].Kind, expected[i].kind) << format << " token " << i;
    EXPECT_EQ(tokens[i].Text, expected[i].text) << format << " token " << i;
  }
}

// Date and time are composed rather than added: before 30 December 1899 the day number is negative
// and the fraction counts away from zero, so a plain sum would give another time of day.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return platform::ComposeDateTime(platform::EncodeDate(year, month, day),
                                   platform::EncodeTime(hour, minute, second, 0));
}

// Kinds are found without regard to case, while the text stays lower-case as typed. Separators
// become literal tokens, which lets formatting copy them through.
TEST(TDateFormaterTest, TokensKeepTheirTextAsWritten) {
  ExpectTokens("yyyy-mm-dd hh24:nn:ss", {{dfYYYY, "yyyy"},
                                         {dfLiteral, "-"},
                                         {dfMM, "mm"},
                                         {dfLiteral, "-"},
                                         {dfDD, "dd"},
                                         {dfLiteral, " "},
                                         {dfHH24, "hh24"},
                                         {dfLiteral, ":"},
                                         {dfNN, "nn"},
                                         {dfLiteral, ":"},
                                         {dfSS, "ss"}});
}

// At each position the longest known word is taken, then the scan goes on behind it. HHH therefore
// splits into HH and H, and DDDDD into DDD and DD. In YEARYYYYYQ the fifth Y after YEAR matches no
// token and becomes a literal, and a run without tokens such as xyz stays one literal.
TEST(TDateFormaterTest, TheLongestTokenWins) {
  ExpectTokens("MONTHMONMM", {{dfMONTH, "MONTH"}, {dfMON, "MON"}, {dfMM, "MM"}});
  ExpectTokens("HH24HH12HHH", {{dfHH24, "HH24"}, {dfHH12, "HH12"}, {dfHH, "HH"}, {dfH, "H"}});
  ExpectTokens("DDDDD DYDW", {{dfDDD, "DDD"}, {dfDD, "DD"}, {dfLiteral, " "}, {dfDY, "DY"}, {dfDW, "DW"}});
  ExpectTokens("YEARYYYYYQ", {{dfYEAR, "YEAR"}, {dfYYYY, "YYYY"}, {dfLiteral, "Y"}, {dfQ, "Q"}});
  ExpectTokens("RMMH12H24AmPmSSS",
               {{dfRM, "RM"}, {dfM, "M"}, {dfH12, "H12"}, {dfH24, "H24"}, {dfAMPM, "AmPm"}, {dfSS, "SS"}, {dfS, "S"}});
  ExpectTokens("NNN", {{dfNN, "NN"}, {dfN, "N"}});
  ExpectTokens("", {});
  ExpectTokens("xyz", {{dfLiteral, "xyz"}});
}

// Either quote sign opens a literal that runs to the same sign, so the other kind may appear
// inside. Without a closing sign it runs to the end of the format. An empty pair still yields a
// token, and neighbouring literals are not merged: a'b'c gives three.
TEST(TDateFormaterTest, QuotedPartsAreLiterals) {
  ExpectTokens("DD 'of' MONTH",
               {{dfDD, "DD"}, {dfLiteral, " "}, {dfLiteral, "of"}, {dfLiteral, " "}, {dfMONTH, "MONTH"}});
  ExpectTokens("''", {{dfLiteral, ""}});
  ExpectTokens("\"it's\"D", {{dfLiteral, "it's"}, {dfD, "D"}});
  ExpectTokens("'say \"MM\"'", {{dfLiteral, "say \"MM\""}});
  ExpectTokens("YY'MM", {{dfYY, "YY"}, {dfLiteral, "MM"}});  // never closed
  ExpectTokens("a'b'c", {{dfLiteral, "a"}, {dfLiteral, "b"}, {dfLiteral, "c"}});
}

// The scan must step over whole characters. Going byte by byte it would find a D inside the last
// Han character and split the literal there.
TEST(TDateFormaterTest, DoubleByteCharactersAreNeverCutIntoTokens) {
  // 癉 is 0xB0 0x44 in GBK: its second byte is a 'D'.
  ExpectTokens(E("YYYY年MM月癉D"),
               {{dfYYYY, "YYYY"}, {dfLiteral, E("年")}, {dfMM, "MM"}, {dfLiteral, E("月癉")}, {dfD, "D"}});
}

// Unpadded and padded forms stand side by side, as in M giving 3 and MM giving 03. DY is the day
// of the year: 31 + 29 + 5 = 65.
TEST(TDateFormaterTest, FormatsEveryToken) {
  const TDateTime value = At(2024, 3, 5, 14, 7, 9);  // a Tuesday, day 65 of a leap year
  const struct {
    const char* format;
    const char* text;  // UTF-8
  } cases[] = {
      {"yyyy-mm-dd hh24:nn:ss", "2024-03-05 14:07:09"},
      {"YEAR YY Q", "2024 24 1"},
      {"MONTH|MON|MM|M|RM", "三月|三月|03|3|III"},
      {"DAY|DDD|DD|D|DY|DW", "星期二|周二|05|5|65|2"},
      {"HH12 HH H12 H HH24 H24", "02 02 2 2 14 14"},
      {"NN N SS S AMPM", "07 7 09 9 PM"},
      {"'Q'Q \"at\" HH", "Q1 at 02"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::EngineToUtf8(TDateFormater(c.format).DateTimeToString(value)), c.text) << c.format;
  }
  // The twelve-hour clock here is the hour modulo 12, so half past midnight is 00:30 AM and noon
  // is 00:00 PM; 12 is not written.
  const TDateFormater short_form("HH:NN AMPM");
  EXPECT_EQ(short_form.DateTimeToString(At(2024, 3, 5, 13, 5)), "01:05 PM");
  EXPECT_EQ(short_form.DateTimeToString(At(2024, 3, 5, 0, 30)), "00:30 AM");
  EXPECT_EQ(short_form.DateTimeToString(At(2024, 3, 5, 12, 0)), "00:00 PM");
  // A Sunday gives 7 for DW and the Tuesday above gives 2, so the week counts from Monday as 1.
  const TDateFormater late("DY DW RM DAY YY");
  EXPECT_EQ(platform::EngineToUtf8(late.DateTimeToString(At(2023, 12, 31))), "365 7 XII 星期日 23");
  EXPECT_EQ(TDateFormater("YYYY-MM-DD").DateTimeToString(At(5, 1, 2)), "0005-01-02");
}

// Values beyond the calendar (a damaged or hostile stored date) come out as
// the engine's error carrying the platform's text, for date and time tokens.
TEST(TDateFormaterTest, ValueBeyondTheCalendarIsAnEngineError) {
  // The first value is what a stored day number of INT32_MAX decodes to, with 693594 being the day
  // number of 30 December 1899.
  for (const TDateTime value : {2147483647.0 - 693594.0, -1e15, 1e300}) {
    for (const char* format : {"yyyy", "hh24:nn", "DAY"}) {
      // Only EABSException is caught, so a platform error that got through unconverted would fail
      // the test.
      try {
        (void)TDateFormater(format).DateTimeToString(value);
        ADD_FAILURE() << format << ' ' << value << " formatted";
      } catch (const EABSException& error) {
        EXPECT_EQ(error.NativeError(), kDateFormatErrorCode) << format << ' ' << value;
        EXPECT_FALSE(error.Message().empty());
      }
    }
  }
}

TEST(TDateFormaterTest, ParsesWhatItFormats) {
  const TDateFormater format("yyyy-mm-dd hh24:nn:ss");
  EXPECT_EQ(format.StringToDateTime("2024-03-05 14:07:09"), At(2024, 3, 5, 14, 7, 9));
  // D and M accept one digit or two, as 7/3 here and 17/11 below show. Two-digit years are placed
  // in a century: 24 and 29 become 2024 and 2029, but 31 becomes 1931.
  EXPECT_EQ(TDateFormater("D/M/YY").StringToDateTime("7/3/24"), At(2024, 3, 7));
  EXPECT_EQ(TDateFormater("D/M/YY").StringToDateTime("7/3/31"), At(1931, 3, 7));
  EXPECT_EQ(TDateFormater("D/M/YY").StringToDateTime("17/11/29"), At(2029, 11, 17));
  // Without date tokens the day is 30 December 1899, which is day 0, so the value is the bare time
  // fraction. PM adds 12 to the hour: 1 + 12 = 13.
  EXPECT_EQ(TDateFormater("HH:NN AMPM").StringToDateTime("01:05 PM"), At(1899, 12, 30, 13, 5));
  EXPECT_EQ(TDateFormater("HH:NN AMPM").StringToDateTime("01:05 am"), At(1899, 12, 30, 1, 5));
  EXPECT_EQ(TDateFormater("H24:N:S").StringToDateTime("9:5:7"), At(1899, 12, 30, 9, 5, 7));
  EXPECT_EQ(TDateFormater("H24:N:S").StringToDateTime("19:45:17"), At(1899, 12, 30, 19, 45, 17));
  // The 9 is passed over as one character for H and NN reads 30, which leaves half past midnight.
  EXPECT_EQ(TDateFormater("H:NN").StringToDateTime("9:30"), At(1899, 12, 30, 0, 30));  // H is not read
  EXPECT_EQ(TDateFormater("HH24:NN").StringToDateTime("23:59"), platform::EncodeTime(23, 59, 0, 0));
  // Without a month the quarter supplies its first one: (2 - 1) * 3 + 1 = 4, April.
  EXPECT_EQ(TDateFormater("YYYY Q DD").StringToDateTime("2024 2 15"), At(2024, 4, 15));
  EXPECT_EQ(TDateFormater("YYYY Q").StringToDateTime("2024 2"), 0.0);  // no day: 30 December 1899
  // Tokens that are not read skip as many characters as they are long.
  EXPECT_EQ(TDateFormater("YYYY-MM-DD MONTH HH24").StringToDateTime("2024-03-05 xxxxx 14"), At(2024, 3, 5, 14));
  EXPECT_EQ(TDateFormater("DD 'of' MONTH").StringToDateTime("05 of March"), 0.0);  // no month
  // A date before 1899 keeps its time of day.
  EXPECT_EQ(TDateFormater("YYYY-MM-DD HH24").StringToDateTime("1800-01-01 06"), At(1800, 1, 1, 6));
}

// Two error types are expected: a wrong AM/PM word is an engine error with its own code, while bad
// or missing numbers surface as the platform's EConvertError.
TEST(TDateFormaterTest, ParseFailures) {
  try {
    TDateFormater("HH:NN AMPM").StringToDateTime("01:05 XM");
    ADD_FAILURE();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30129);
    EXPECT_EQ(e.Message(), "AM/PM word expected, but 'XM' found - Native error: 30129");
  }
  // PM adds 12 without a special case for noon: 12 + 12 = 24 is no valid hour. Noon has to be
  // written 00:00 PM, as the formatter does.
  EXPECT_THROW(TDateFormater("HH:NN AMPM").StringToDateTime("12:05 PM"), platform::EConvertError);  // hour 24
  EXPECT_THROW(TDateFormater("YYYY-MM-DD").StringToDateTime("2024-13-01"), platform::EConvertError);
  EXPECT_THROW(TDateFormater("YYYY-MM-DD").StringToDateTime("2023-02-29"), platform::EConvertError);
  EXPECT_THROW(TDateFormater("YYYY-MM-DD").StringToDateTime("20x4-01-01"), platform::EConvertError);
  EXPECT_THROW(TDateFormater("YYYY-MM-DD").StringToDateTime("2024-01"), platform::EConvertError);  // past the end
  EXPECT_THROW(TDateFormater("SS").StringToDateTime("60"), platform::EConvertError);
}

TEST(TDateFormaterTest, MaxLengthFitsEveryFormattedText) {
  EXPECT_EQ(TDateFormater("YYYY-MM-DD").GetMaxLength(), 10);
  EXPECT_EQ(TDateFormater("yyyy-mm-dd hh24:nn:ss").GetMaxLength(), 19);
  // RM counts 4 for its longest numeral, VIII, and DY counts 3 for values up to 366.
  EXPECT_EQ(TDateFormater("Q RM DY").GetMaxLength(), 1 + 1 + 4 + 1 + 3);
  EXPECT_EQ(TDateFormater("'abc'").GetMaxLength(), 3);
  // The names count their bytes in the engine code page.
  const int32_t month = static_cast<int32_t>(E("十二月").size());
  const int32_t day = static_cast<int32_t>(E("星期日").size());
  const int32_t short_day = static_cast<int32_t>(E("周日").size());
  // MONTH and MON both write the full month name, hence the factor 2; the last 3 are the
  // separators.
  EXPECT_EQ(TDateFormater("MONTH|MON|DAY|DDD").GetMaxLength(), month * 2 + day + short_day + 3);
  // Every formatted text of a year fits.
  const TDateFormater all("YYYY YY YEAR Q MONTH MON MM M RM DDD DD DAY DY DW D HH12 HH24 HH H12 H24 H NN N SS S AMPM");
  // 2024 is a leap year, so offsets 0 to 365 reach each of its days, and adding whole days leaves
  // the time at 23:59:59.
  for (int day_of_year = 0; day_of_year < 366; ++day_of_year) {
    const TDateTime value = At(2024, 1, 1, 23, 59, 59) + day_of_year;
    EXPECT_LE(static_cast<int32_t>(all.DateTimeToString(value).size()), all.GetMaxLength());
  }
}

// The type comes from which kinds of token occur: date only, time only, or both. A format with
// neither, such as an empty or fully quoted one, counts as date and time.
TEST(TDateFormaterTest, ResultTypeFollowsTheTokens) {
  EXPECT_EQ(TDateFormater("HH24:NN").GetResultType(), atTime);
  EXPECT_EQ(TDateFormater("YYYY").GetResultType(), atDate);
  EXPECT_EQ(TDateFormater("YYYY HH").GetResultType(), atDateTime);
  EXPECT_EQ(TDateFormater("'YYYY'").GetResultType(), atDateTime);
  EXPECT_EQ(TDateFormater("").GetResultType(), atDateTime);
  EXPECT_EQ(TDateFormater("DW").GetResultType(), atDate);
  EXPECT_EQ(TDateFormater("AMPM").GetResultType(), atTime);
}

}  // namespace date_formatter_test
}  // namespace roz
