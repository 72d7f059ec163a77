/*
 * Checks casts between base types by comparing raw bytes. Small builders lay out the source and
 * the expected block, Cast runs the conversion and copies the result into a vector, and CastError
 * reports the native error code instead. A table of source and target codes fixes which pairs have
 * a rule; lists of cases passed through RunCases fix the resulting bytes. Error 30052 means that
 * the pair has no rule, 30051 that a rule exists but this value cannot be cast. The last test
 * changes the process locale and puts it back at its end.
 */
#include "engine/core/values/typed_cast.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/values/date_encoding.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "platform/text/code_page.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace typed_cast_test {

using Bytes = std::vector<uint8_t>;

// Takes the value as it lies in memory, so comparing results means comparing bit patterns: 0.0 and
// -0.0 differ here, and a rounded 1.2346 must be exactly the double that the literal gives.
template <typename T>
Bytes Raw(T value) {
  Bytes bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}
// The flag decides what ends the text. STRING and CHAR samples carry a 0 byte, so "abc" takes 4
// bytes; MEMO samples pass false and end at their size.
Bytes Text(std::string_view text, bool terminated = true) {
  Bytes bytes(text.begin(), text.end());
  if (terminated) bytes.push_back(0);
  return bytes;
}
// Sizes are in bytes, two for each UTF-16 unit. The vector starts zero-filled and only the text is
// copied over it, so the last two bytes already form the terminator: u"-12" gives 8 bytes.
Bytes Wide(std::u16string_view text, bool terminated = true) {
  Bytes bytes(text.size() * 2 + (terminated ? 2 : 0), 0);
  std::memcpy(bytes.data(), text.data(), text.size() * 2);
  return bytes;
}
// A DATETIME block has 8 bytes: the day number first, then the milliseconds of the day at offset
// 4.
Bytes Stamp(int32_t date, int32_t time) {
  Bytes bytes(8);
  StoreLE(bytes.data(), date);
  StoreLE(bytes.data() + 4, time);
  return bytes;
}
// Uses StoreExtended instead of Raw because the stored form has kExtendedSize bytes, whatever size
// TExtended has in memory; padding would otherwise enter the comparison.
Bytes Extended(TExtended value) {
  Bytes bytes(kExtendedSize);
  StoreExtended(bytes.data(), value);
  return bytes;
}

// The copy is bounded by the result's own Size, so a missing or surplus terminator shows up as a
// vector of another length.
Bytes Cast(TABSBaseType from, const Bytes& source, TABSBaseType to) {
  CastResult result = CastTypedValue(source.data(), static_cast<int32_t>(source.size()), from, to);
  return Bytes(result.Block.get(), result.Block.get() + result.Size);
}

// Goes through Cast, so error cases and value cases take the same path into the conversion.
int CastError(TABSBaseType from, const Bytes& source, TABSBaseType to) {
  return test::NativeErrorOf([&] { Cast(from, source, to); });
}

// A sample value of every base type that most rules can read.
Bytes Sample(int type) {
  // "1" is used for the text types because it reads as a number and as a true LOGICAL. Codes 19
  // and 20 get it without a terminator, since those types end at their size.
  switch (type) {
    case 1:
    case 3: return Text("1");
    case 2:
    case 4: return Wide(u"1");
    case 5:
    case 9: return Bytes{1};
    case 6:
    case 10: return Raw<int16_t>(1);
    case 7:
    case 11:
    case 15:
    case 16: return Raw<int32_t>(1);
    case 8: return Raw<int64_t>(1);
    case 12: return Raw<float>(1);
    case 13:
    case 22: return Raw<double>(1);
    case 14: return Extended(1);
    case 17: return Stamp(1, 1);
    case 19: return Text("1", false);
    case 20: return Wide(u"1", false);
    case 21: return Raw<int16_t>(-1);
    // Codes 0, 18, 23, 24 and the out-of-range 25 land here. They have no rule as a source, and
    // the two bytes only keep the block from being empty, so the expected 30052 cannot be put down
    // to missing data.
    default: return Bytes{1, 0};
  }
}

// Rule ('x') or no rule ('.') for every source (row) and target (column).
constexpr const char* kRules[] = {
    //         0         1         2
    //         0123456789012345678901234
    /*  0 */ ".........................",
    /*  1 */ ".xxxxxxxxxxxxxxxxxx..xx..",
    /*  2 */ ".xxxxxxxxxxxxxxxxxx..xx..",
    /*  3 */ ".xxxxxxxxxxxxxxxxxx..xx..",
    /*  4 */ ".xxxxxxxxxxxxxxxxxx..xx..",
    /*  5 */ ".xxxxxxxxxxxxxxxxx...xx..",
    /*  6 */ ".xxxxxxxxxxxxxxxxx...xx..",
    /*  7 */ ".xxxxxxxxxxxxxxxxx...xx..",
    /*  8 */ ".xxxxxxxxxxxxxxxxx...xx..",
    /*  9 */ ".xxxxxxxxxxxxxxxxx...xx..",
    /* 10 */ ".xxxxxxxxxxxxxxxxx...xx..",
    /* 11 */ ".xxxxxxxxxxxxxxxxx...xx..",
    /* 12 */ ".xxxxxxxxxxxxxxxxx...xx..",
    /* 13 */ ".xxxxxxxxxxxxxxxxx...xx..",
    /* 14 */ ".xxxxxxxxxxxxxxxxx...xx..",
    /* 15 */ ".xxxxxxxxxxxxxxxxx...xx..",
    /* 16 */ ".xxxxxxxxxxxxxxxxx...xx..",
    /* 17 */ ".xxxxxxxxxxxxxxxxx...xx..",
    /* 18 */ ".........................",
    /* 19 */ ".xxxxxxxxxxxxxxxxxx..xx..",
    /* 20 */ ".xxxxxxxxxxxxxxxxxx..xx..",
    /* 21 */ ".xxxxxxxxxxxxxx......x...",
    /* 22 */ ".xxxxxxxxxxxxxx......xx..",
    /* 23 */ ".........................",
    /* 24 */ ".........................",
};

// Both loops run to 25, one past the last row and column, so that codes 0 and 25 are tried as
// source and as target.
TEST(CastTypedValueTest, RuleAgainstNoRuleForEveryPair) {
  for (int from = 0; from <= 25; ++from) {
    for (int to = 0; to <= 25; ++to) {
      // The bounds must come first: && stops there for 25, which has no entry in kRules. From 1 to
      // 18 the table reads 'x', from 5 to 18 it reads '.', so text casts to BLOB and a number does
      // not.
      bool rule = from <= 24 && to <= 24 && kRules[from][to] == 'x';
      auto source = static_cast<TABSBaseType>(from);
      auto target = static_cast<TABSBaseType>(to);
      EXPECT_EQ(HasCastRule(source, target), rule) << from << " -> " << to;
      int error = CastError(source, Sample(from), target);
      if (rule) {
        // A rule does not promise that the sample value converts, so only the no-rule code is
        // excluded here; a 30051 passes.
        EXPECT_NE(error, 30052) << from << " -> " << to;
      } else {
        EXPECT_EQ(error, 30052) << from << " -> " << to;
      }
    }
  }
}

// The day value of an empty date. In a DATETIME it means that there is no day, while the time
// beside it may still be set.
constexpr int32_t kMarker = std::numeric_limits<int32_t>::min();
// Days count from 0001-01-01 as day 1. The two constants agree: 24 years of 365 days, 6 leap days
// and 4 further days make 8770, and 730120 + 8770 = 738890.
constexpr int32_t kDay20240105 = 738890;  // 2024-01-05
constexpr int32_t kDay20000101 = 730120;  // 2000-01-01

// One cast with its outcome. Both blocks are complete, terminator included, so an expected empty
// STRING is one 0 byte and not an empty vector.
struct Case {
  const char* name;
  TABSBaseType from;
  Bytes source;
  TABSBaseType to;
  Bytes expected;  // empty: a cast error is expected
  // RunCases chooses its check by this field alone: 0 compares the bytes, another value is the
  // native error that must be raised, and `expected` is then not looked at.
  int error = 0;
};

// The trace adds the case name to a failure message, which would otherwise point at the same two
// lines for every table.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error != 0) {
      EXPECT_EQ(CastError(c.from, c.source, c.to), c.error);
    } else {
      EXPECT_EQ(Cast(c.from, c.source, c.to), c.expected);
    }
  }
}

// Text is parsed first and cut to the target's width afterwards. "300" is 0x12C and its low byte
// 0x2C is 44, while "4294967296" is 2^32, beyond what an INTEGER target accepts, and fails with
// 30051.
TEST(CastTypedValueTest, Integers) {
  // Widening follows the sign of the source type: SHORTINT -1 becomes WORD 65535, BYTE 255 stays
  // 255. Narrowing drops high bytes without an error, so LARGEINT 0x100000005 becomes 5. LOGICAL
  // true is stored as -1, which is what INTEGER 2 turns into.
  RunCases({
      {"text to SHORTINT keeps the low byte", btString, Text("300"), btShortInt, Raw<int8_t>(44)},
      {"negative text to BYTE", btString, Text("-1"), btByte, Raw<uint8_t>(255)},
      {"blanks around digits", btChar, Text("  42 "), btInteger, Raw<int32_t>(42)},
      {"text beyond 32 bits to INTEGER", btString, Text("4294967296"), btInteger, {}, 30051},
      {"text to LARGEINT", btString, Text("-9223372036854775808"), btLargeInt, Raw<int64_t>(INT64_MIN)},
      {"CARDINAL text above 2^31 reads back", btString, Text("4294967295"), btCardinal, Raw<uint32_t>(4294967295u)},
      {"MEMO to LARGEINT beyond 32 bits", btMemo, Text("5000000000", false), btLargeInt,
       Raw<int64_t>(5000000000)},
      {"not a number", btString, Text("abc"), btInteger, {}, 30051},
      {"hex is no number", btString, Text("0x10"), btInteger, {}, 30051},
      {"INTEGER -1 to CARDINAL", btInteger, Raw<int32_t>(-1), btCardinal, Raw<uint32_t>(4294967295u)},
      {"CARDINAL text is unsigned", btCardinal, Raw<uint32_t>(4294967295u), btString, Text("4294967295")},
      {"SHORTINT sign-extends", btShortInt, Raw<int8_t>(-1), btWord, Raw<uint16_t>(65535)},
      {"BYTE zero-extends", btByte, Raw<uint8_t>(255), btSmallInt, Raw<int16_t>(255)},
      {"CARDINAL zero-extends to LARGEINT", btCardinal, Raw<uint32_t>(4294967295u), btLargeInt,
       Raw<int64_t>(4294967295)},
      {"LARGEINT cut to INTEGER", btLargeInt, Raw<int64_t>(0x100000005), btInteger, Raw<int32_t>(5)},
      {"INTEGER to DATE is a day number", btInteger, Raw<int32_t>(45000), btDate, Raw<int32_t>(45000)},
      {"INTEGER to DATETIME", btInteger, Raw<int32_t>(7), btDateTime, Stamp(7, 0)},
      {"INTEGER to LOGICAL", btInteger, Raw<int32_t>(2), btLogical, Raw<int16_t>(-1)},
      {"INTEGER to FLOAT", btInteger, Raw<int32_t>(-3), btFloat, Raw<double>(-3)},
      {"SMALLINT to WIDESTRING", btSmallInt, Raw<int16_t>(-12), btWideString, Wide(u"-12")},
      {"WORD to BLOB has no rule", btWord, Raw<uint16_t>(1), btBlob, {}, 30052},
  });
}

// A floating value is truncated toward zero and only then cut to the width: 300.5 gives 300, whose
// low byte is 44. NaN and values past 64 bits fail before that step. CURRENCY rounds to 4 decimals
// in both directions of a text cast, but truncates like the others on its way to an integer.
TEST(CastTypedValueTest, Floats) {
  // As a DATETIME the fraction is a part of a day: 0.75 * 86400000 = 64800000 ms, and for -2.75
  // both fields are negative. As a TIME the number counts milliseconds, reduced to one day with
  // its sign kept: -86400002 leaves -2. Text holds at most 15 significant digits, so a 16-digit
  // number is rounded to 1.23456789012346E15.
  RunCases({
      {"truncation toward zero", btFloat, Raw<double>(2.75), btInteger, Raw<int32_t>(2)},
      {"negative truncation", btFloat, Raw<double>(-2.75), btInteger, Raw<int32_t>(-2)},
      {"then the low bytes", btFloat, Raw<double>(300.5), btShortInt, Raw<int8_t>(44)},
      {"too large for 64 bits", btFloat, Raw<double>(1e30), btInteger, {}, 30051},
      {"NaN to an integer", btFloat, Raw<double>(std::nan("")), btLargeInt, {}, 30051},
      {"FLOAT to DATETIME", btFloat, Raw<double>(2.75), btDateTime, Stamp(2, 64800000)},
      {"negative FLOAT to DATETIME", btFloat, Raw<double>(-2.75), btDateTime, Stamp(-2, -64800000)},
      {"FLOAT to TIME keeps the sign", btFloat, Raw<double>(-86400002.5), btTime, Raw<int32_t>(-2)},
      {"FLOAT to DATE", btFloat, Raw<double>(45000.9), btDate, Raw<int32_t>(45000)},
      {"FLOAT to SINGLE", btFloat, Raw<double>(2.75), btSingle, Raw<float>(2.75f)},
      {"FLOAT too large for SINGLE", btFloat, Raw<double>(1e300), btSingle, {}, 30051},
      {"EXTENDED too large for FLOAT", btExtended, Extended(1e4000L), btFloat, {}, 30051},
      {"SINGLE to EXTENDED", btSingle, Raw<float>(2.75f), btExtended, Extended(2.75L)},
      {"FLOAT 0 to LOGICAL", btFloat, Raw<double>(0.0), btLogical, Raw<int16_t>(0)},
      {"text with '.' to FLOAT", btString, Text("1.5"), btFloat, Raw<double>(1.5)},
      {"exponent", btString, Text("-2.5e3"), btExtended, Extended(-2500.0L)},
      {"FLOAT to text", btFloat, Raw<double>(1.5), btString, Text("1.5")},
      {"15 integer digits stay fixed", btFloat, Raw<double>(123456789012345.0), btString, Text("123456789012345")},
      {"16 go scientific", btFloat, Raw<double>(1234567890123456.0), btString, Text("1.23456789012346E15")},
      {"1e-5 stays fixed", btFloat, Raw<double>(0.00001), btString, Text("0.00001")},
      {"below goes scientific", btFloat, Raw<double>(0.0000015), btString, Text("1.5E-6")},
      {"1E20", btFloat, Raw<double>(1e20), btWideString, Wide(u"1E20")},
      {"currency text at 4 decimals", btCurrency, Raw<double>(1.23456), btString, Text("1.2346")},
      {"text to currency at 4 decimals", btString, Text("1.23456"), btCurrency, Raw<double>(1.2346)},
      {"currency truncated to an integer", btCurrency, Raw<double>(-7.9), btSmallInt, Raw<int16_t>(-7)},
      {"currency to a date has no rule", btCurrency, Raw<double>(1), btDate, {}, 30052},
  });
}

// Times are milliseconds of the day: 12:30:45 is 45045 seconds, stored as 45045000, and
// 1:02:03.004 is 3723004. A TIME of 0 and an empty date both print as empty text, and a DATETIME
// at midnight prints its date alone.
TEST(CastTypedValueTest, DatesAndTimes) {
  // A DATE cast to TIME keeps the remainder of a day's 86400000 ms, so 86400005 gives 5. When a
  // DATETIME becomes a number, the empty marker counts as day 0: marker with 43200000 ms gives
  // 0.5. One second is about 0.0000116 days and vanishes at CURRENCY's 4 decimals. A DATETIME is
  // false as a LOGICAL when the day is the marker and the time is 0; the marker with 1 ms is true.
  RunCases({
      {"ISO date to DATETIME", btString, Text("2024-01-05"), btDateTime, Stamp(kDay20240105, 0)},
      {"ISO date-time to DATETIME", btString, Text("2024-01-05 12:30:45"), btDateTime,
       Stamp(kDay20240105, 45045000)},
      {"ISO date to DATE", btChar, Text("2000-01-01"), btDate, Raw<int32_t>(kDay20000101)},
      {"locale date with '/'", btString, Text("2024/1/5"), btDate, Raw<int32_t>(kDay20240105)},
      {"wide text uses the locale parse", btWideString, Wide(u"2024-1-5"), btDate, Raw<int32_t>(kDay20240105)},
      {"invalid month", btString, Text("2000-13-01"), btDate, {}, 30051},
      {"ISO time", btString, Text("12:30:45"), btTime, Raw<int32_t>(45045000)},
      {"locale time with milliseconds", btMemo, Text("1:02:03.004", false), btTime, Raw<int32_t>(3723004)},
      {"hour 24", btString, Text("24:00:00"), btTime, {}, 30051},
      {"empty date to text", btDate, Raw<int32_t>(kMarker), btString, Text("")},
      {"empty date to LOGICAL", btDate, Raw<int32_t>(kMarker), btLogical, Raw<int16_t>(0)},
      {"date to text", btDate, Raw<int32_t>(kDay20240105), btString, Text("2024-01-05")},
      {"date to LARGEINT", btDate, Raw<int32_t>(-5), btLargeInt, Raw<int64_t>(-5)},
      {"date to FLOAT is the day number", btDate, Raw<int32_t>(45000), btFloat, Raw<double>(45000)},
      {"date to TIME", btDate, Raw<int32_t>(86400005), btTime, Raw<int32_t>(5)},
      {"date to DATETIME", btDate, Raw<int32_t>(9), btDateTime, Stamp(9, 0)},
      {"time 0 to text", btTime, Raw<int32_t>(0), btString, Text("")},
      {"time to text", btTime, Raw<int32_t>(45045000), btString, Text("12:30:45")},
      {"time to DATETIME gets the marker", btTime, Raw<int32_t>(3600000), btDateTime, Stamp(kMarker, 3600000)},
      {"time to DATE", btTime, Raw<int32_t>(3600000), btDate, Raw<int32_t>(3600000)},
      {"empty DATETIME to text", btDateTime, Stamp(kMarker, 0), btString, Text("")},
      {"DATETIME at midnight prints the date alone", btDateTime, Stamp(kDay20240105, 0), btString,
       Text("2024-01-05")},
      {"DATETIME to text", btDateTime, Stamp(kDay20240105, 45045000), btString, Text("2024-01-05 12:30:45")},
      {"DATETIME to FLOAT counts days", btDateTime, Stamp(2, 64800000), btFloat, Raw<double>(2.75)},
      {"DATETIME to SINGLE", btDateTime, Stamp(2, 64800000), btSingle, Raw<float>(2.75f)},
      {"DATETIME to EXTENDED", btDateTime, Stamp(2, 64800000), btExtended, Extended(2.75L)},
      {"empty DATETIME to FLOAT", btDateTime, Stamp(kMarker, 43200000), btFloat, Raw<double>(0.5)},
      {"DATETIME to CURRENCY at 4 decimals", btDateTime, Stamp(0, 1000), btCurrency, Raw<double>(0.0)},
      {"DATETIME to INTEGER takes the day", btDateTime, Stamp(-3, 5), btLargeInt, Raw<int64_t>(-3)},
      {"DATETIME to TIME", btDateTime, Stamp(3, 5), btTime, Raw<int32_t>(5)},
      {"empty DATETIME to LOGICAL", btDateTime, Stamp(kMarker, 0), btLogical, Raw<int16_t>(0)},
      {"empty date with a time is true", btDateTime, Stamp(kMarker, 1), btLogical, Raw<int16_t>(-1)},
  });
}

TEST(CastTypedValueTest, TextsLogicalsAndBlobs) {
  // The 8-bit side uses the engine's code page, so the text is converted once here and serves both
  // as a source and as an expected result.
  std::string han = platform::Utf8ToEngine("中文");
  // Text that is neither "1" nor a form of "true" is false and raises no error. Any non-zero
  // LOGICAL becomes 1 as a number, yet LOGICAL to LOGICAL keeps the stored 5. Text ends at its
  // first 0 or at the block's size, whichever comes first, and the result gets a terminator, even
  // as a BLOB: the 2-byte MEMO "ab" gives 3 bytes, the 4-byte WIDEMEMO gives 6.
  RunCases({
      {"'true' is true", btString, Text("true"), btLogical, Raw<int16_t>(-1)},
      {"'1' is true", btString, Text("1"), btLogical, Raw<int16_t>(-1)},
      {"'yes' is false", btString, Text("yes"), btLogical, Raw<int16_t>(0)},
      {"'0' is false", btString, Text("0"), btLogical, Raw<int16_t>(0)},
      {"wide 'True' is true", btWideChar, Wide(u"True"), btLogical, Raw<int16_t>(-1)},
      {"LOGICAL to text", btLogical, Raw<int16_t>(-1), btString, Text("True")},
      {"LOGICAL 0 to wide text", btLogical, Raw<int16_t>(0), btWideChar, Wide(u"False")},
      {"any non-zero LOGICAL is 1", btLogical, Raw<int16_t>(5), btInteger, Raw<int32_t>(1)},
      {"LOGICAL to itself is unchanged", btLogical, Raw<int16_t>(5), btLogical, Raw<int16_t>(5)},
      {"LOGICAL to CURRENCY has no rule", btLogical, Raw<int16_t>(-1), btCurrency, {}, 30052},
      {"text stops at its first 0", btString, Bytes{'a', 'b', 0, 'c', 0}, btChar, Text("ab")},
      {"text without terminator ends at its size", btString, Bytes{'a', 'b'}, btChar, Text("ab")},
      {"8-bit to wide", btString, Text(han), btWideString, Wide(u"中文")},
      {"wide to 8-bit", btWideString, Wide(u"中文"), btString, Text(han)},
      {"MEMO to STRING adds the terminator", btMemo, Text("abc", false), btString, Text("abc")},
      {"MEMO to BLOB", btMemo, Text("ab", false), btBlob, Text("ab")},
      {"STRING to BLOB keeps the 0 byte", btString, Text("ab"), btBlob, Text("ab")},
      {"WIDEMEMO to STRING", btWideMemo, Wide(u"ab", false), btString, Text("ab")},
      {"WIDEMEMO to WIDESTRING", btWideMemo, Wide(u"ab", false), btWideString, Wide(u"ab")},
      {"WIDEMEMO to BLOB", btWideMemo, Wide(u"ab", false), btBlob, Wide(u"ab")},
      {"WIDEMEMO to LARGEINT", btWideMemo, Wide(u"-5000000000", false), btLargeInt, Raw<int64_t>(-5000000000)},
      {"WIDESTRING to INTEGER", btWideString, Wide(u" 17"), btInteger, Raw<int32_t>(17)},
      {"BLOB to text has no rule", btBlob, Text("ab"), btString, {}, 30052},
      {"nothing casts to MEMO", btString, Text("ab"), btMemo, {}, 30052},
      {"BYTES cast nowhere", btBytes, Text("ab"), btBytes, {}, 30052},
  });
}

// A source too short for its type and a source of unknown size must both end in the ordinary cast
// error 30051, whose message names the two types.
TEST(CastTypedValueTest, ShortOrMissingSourcesFailCleanly) {
  Bytes two = Raw<int16_t>(1);
  EXPECT_EQ(CastError(btInteger, two, btString), 30051);  // a 2-byte INTEGER
  // Filled by the call through a reference, unlike the result that CastTypedValue returns.
  CastValue value;
  try {
    // A MEMO has no terminator to rely on, so a size of -1 leaves its end unknown, even though
    // this literal happens to have a 0 byte.
    CastTypedValueInto("abc", -1, btMemo, btString, value);  // MEMO of unknown size
    ADD_FAILURE() << "no error";
  } catch (const EABSException& error) {
    EXPECT_EQ(error.NativeError(), 30051);
    EXPECT_EQ(error.Message(), "Cannot cast from 'MEMO' to 'STRING' - Native error: 30051");
  }
  try {
    // Here the pair itself is refused: the message has the same form, but the code is 30052.
    Cast(btBlob, Text("x"), btInteger);
    ADD_FAILURE() << "no error";
  } catch (const EABSException& error) {
    EXPECT_EQ(error.Message(), "Cannot cast from 'BLOB' to 'INTEGER' - Native error: 30052");
  }
}

TEST(CastTypedValueTest, TheMachineLocaleChangesNothing) {
  // A decimal comma wherever the machine offers one; the environment says
  // so too, in case anything reads it.
  std::string saved_locale = std::setlocale(LC_ALL, nullptr);
  // The pointer may become invalid once setenv replaces the variable, so the text is copied before
  // that. Later the pointer serves only to tell an unset variable from an empty one.
  const char* saved_lang = std::getenv("LANG");
  std::string saved_lang_text = saved_lang ? saved_lang : "";
  setenv("LANG", "de_DE.UTF-8", 1);
  // setlocale returns null and changes nothing when the machine lacks the locale. If both names
  // are missing, the checks below run under the locale already in force.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) std::setlocale(LC_ALL, "fr_FR.UTF-8");
  // EXPECT and not ASSERT: a failed comparison must not leave the test before the locale and LANG
  // are restored below.
  EXPECT_EQ(Cast(btString, Text("1.5"), btFloat), Raw<double>(1.5));
  EXPECT_EQ(CastError(btString, Text("1,5"), btFloat), 30051) << "a comma is no decimal point";
  EXPECT_EQ(Cast(btFloat, Raw<double>(1.5), btString), Text("1.5"));
  EXPECT_EQ(Cast(btCurrency, Raw<double>(2.25), btString), Text("2.25"));
  EXPECT_EQ(Cast(btDate, Raw<int32_t>(kDay20240105), btString), Text("2024-01-05"));
  std::setlocale(LC_ALL, saved_locale.c_str());
  // An unset LANG has to be removed again; setting it to "" would leave a variable that was not
  // there before.
  if (saved_lang) {
    setenv("LANG", saved_lang_text.c_str(), 1);
  } else {
    unsetenv("LANG");
  }
}

}  // namespace typed_cast_test
}  // namespace roz
