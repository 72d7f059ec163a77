// The typed and text accessors of Field, as one table of native values.
//
// The binary runs a second time under a decimal-comma locale (LANG/LC_ALL
// de_DE.UTF-8, as a Qt program would adopt at start): every text form must
// stay the same.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/database_error.h"
#include "platform/db/dataset_base.h"
#include "platform/os/errors.h"
#include "platform/text/code_page.h"
#include "platform/text/date_time.h"
#include "tests/platform/db/vector_dataset.h"

namespace platform {
namespace field_accessors_test {

using testing::Column;
using testing::Native;
using testing::NativeText;
using testing::VectorDataSet;
using Bytes = std::vector<uint8_t>;

// The environment's locale, as a program with a user interface takes it.
const bool kLocaleAdopted = std::setlocale(LC_ALL, "") != nullptr;

// Guards the second run: with the variable set, a locale that could not be adopted stops the test
// here, and one without a decimal comma fails it.
TEST(FieldLocaleTest, TheLocaleOfTheEnvironmentIsInForce) {
  const char* expect_comma = std::getenv("ROZ_EXPECT_DECIMAL_COMMA");
  if (expect_comma == nullptr) return;  // the first run, under C/POSIX
  // The second run must really have the comma, or it proves nothing.
  const char* wanted = std::getenv("LC_ALL");
  ASSERT_TRUE(kLocaleAdopted) << "locale " << (wanted != nullptr ? wanted : "(unset)") << " is not installed";
  EXPECT_STREQ(std::localeconv()->decimal_point, ",");
}

// A date is stored as a 32-bit day count. EncodeDate counts from 1899-12-30 as day 0, and
// kDateDelta moves that to the stored count; the table's 693594 is that same day and reads as 0.0.
Bytes DateNative(int year, int month, int day) {
  return Native<int32_t>(static_cast<int32_t>(EncodeDate(year, month, day)) + kDateDelta);
}

// A date-time is stored as a double holding milliseconds, with the days shifted as in DateNative.
// Hour 18 adds 64800000 ms, three quarters of a day, hence kDate + 0.75 in the table.
Bytes DateTimeNative(int year, int month, int day, int hour) {
  return Native<double>((EncodeDate(year, month, day) + kDateDelta) * kMSecsPerDay + hour * 3600000.0);
}

// Builds the buffer of a wide field: size + 1 UTF-16 units, zero-filled so that the text is
// terminated. With size 4, "-7" fills 4 of the 10 bytes. The text must not be longer than size
// units, since the copy does not check it.
Bytes WideNative(std::u16string_view text, int32_t size) {
  Bytes bytes(static_cast<size_t>(size + 1) * 2, 0);
  std::memcpy(bytes.data(), text.data(), text.size() * 2);
  return bytes;
}

// One row of the table: a stored value, what each accessor must make of it, and whether its text
// can be written back. A null reads as "", 0, 0.0 and a null variant instead of raising.
struct Case {
  const char* label;
  FieldType type;
  int32_t size;
  std::optional<Bytes> native;  // nullopt: null
  std::string as_string;
  // A float past the 32-bit range raises here, as 999999999999999.0 does, whereas a large integer
  // is cut to its low bits.
  std::optional<int32_t> as_integer;  // nullopt: raises
  std::optional<double> as_float;     // nullopt: raises
  Variant as_variant;
  // False where the text says less than the value: 0.1 + 0.2 reads as "0.3", and 1234567890123456
  // loses its last digit. It is also false for the null string, the one null whose empty text is
  // not required to store a null again.
  bool text_round_trip = true;  // SetAsString(as_string) stores the same native value
};

// Must stay above kCases, which uses it: objects at namespace scope in one file are initialized in
// the order of their definitions.
const double kDate = EncodeDate(2024, 2, 29);

// Some rows need arithmetic. 9007199254740993 is 2^53 + 1, so its low 32 bits are 1 and the
// nearest double is one less. A time of 43200000 ms is 12 hours, or 0.5 of a day. Before day 0 the
// time of day is subtracted from the negative day: 1899-12-29 is -1, and 06:00 makes it -1.25, not
// -0.75.
const Case kCases[] = {
    {"null integer", ftInteger, 0, std::nullopt, "", 0, 0.0, Variant::Null()},
    {"null string", ftString, 8, std::nullopt, "", 0, 0.0, Variant::Null(), false},
    {"null float", ftFloat, 0, std::nullopt, "", 0, 0.0, Variant::Null()},
    {"null date", ftDate, 0, std::nullopt, "", 0, 0.0, Variant::Null()},
    {"smallint", ftSmallint, 0, Native<int16_t>(-5), "-5", -5, -5.0, Variant::Int16(-5)},
    {"word", ftWord, 0, Native<uint16_t>(65535), "65535", 65535, 65535.0, Variant::UInt16(65535)},
    {"integer", ftInteger, 0, Native<int32_t>(2147483647), "2147483647", 2147483647, 2147483647.0,
     Variant::Int32(2147483647)},
    {"autoinc", ftAutoInc, 0, Native<int32_t>(-1), "-1", -1, -1.0, Variant::Int32(-1)},
    // A large integer gives its low 32 bits as an integer.
    {"largeint", ftLargeint, 0, Native<int64_t>(9007199254740993), "9007199254740993", 1, 9007199254740992.0,
     Variant::Int64(9007199254740993)},
    {"float 15 digits", ftFloat, 0, Native<double>(0.1 + 0.2), "0.3", 0, 0.1 + 0.2, Variant::Double(0.1 + 0.2),
     false},
    {"float 15 integer digits", ftFloat, 0, Native<double>(999999999999999.0), "999999999999999", std::nullopt,
     999999999999999.0, Variant::Double(999999999999999.0)},
    {"float 16 integer digits", ftFloat, 0, Native<double>(1234567890123456.0), "1.23456789012346E15",
     std::nullopt, 1234567890123456.0, Variant::Double(1234567890123456.0), false},
    {"float small", ftFloat, 0, Native<double>(0.00001), "0.00001", 0, 0.00001, Variant::Double(0.00001)},
    {"float smaller", ftFloat, 0, Native<double>(0.0000015), "1.5E-6", 0, 0.0000015, Variant::Double(0.0000015)},
    {"float negative", ftFloat, 0, Native<double>(-1234.5), "-1234.5", -1234, -1234.5, Variant::Double(-1234.5)},
    {"half to even 2.5", ftFloat, 0, Native<double>(2.5), "2.5", 2, 2.5, Variant::Double(2.5)},
    {"half to even 3.5", ftFloat, 0, Native<double>(3.5), "3.5", 4, 3.5, Variant::Double(3.5)},
    {"half to even -0.5", ftFloat, 0, Native<double>(-0.5), "-0.5", 0, -0.5, Variant::Double(-0.5)},
    {"half to even -1.5", ftFloat, 0, Native<double>(-1.5), "-1.5", -2, -1.5, Variant::Double(-1.5)},
    {"not quite half", ftFloat, 0, Native<double>(2.5000001), "2.5000001", 3, 2.5000001,
     Variant::Double(2.5000001)},
    {"currency", ftCurrency, 0, Native<double>(12.3456), "12.3456", 12, 12.3456, Variant::Currency(12.3456)},
    {"boolean true", ftBoolean, 0, Native<int16_t>(-1), "True", std::nullopt, std::nullopt, Variant::Boolean(true)},
    {"boolean false", ftBoolean, 0, Native<int16_t>(0), "False", std::nullopt, std::nullopt,
     Variant::Boolean(false)},
    {"date", ftDate, 0, DateNative(2024, 2, 29), "2024-02-29", std::nullopt, kDate, Variant::Date(kDate)},
    {"date 1899-12-30", ftDate, 0, Native<int32_t>(693594), "1899-12-30", std::nullopt, 0.0, Variant::Date(0.0)},
    {"time", ftTime, 0, Native<int32_t>(43200000), "12:00:00", std::nullopt, 0.5, Variant::Date(0.5)},
    {"date-time", ftDateTime, 0, DateTimeNative(2024, 2, 29, 18), "2024-02-29 18:00:00", std::nullopt, kDate + 0.75,
     Variant::Date(kDate + 0.75)},
    // Milliseconds since 0001-01-01: 29 December 1899 is day 693593, plus 6 hours.
    {"date-time before 1899", ftDateTime, 0, Native<double>(693593.0 * kMSecsPerDay + 21600000.0),
     "1899-12-29 06:00:00", std::nullopt, -1.25, Variant::Date(-1.25)},
    {"numeric text", ftString, 8, NativeText("12", 8), "12", 12, 12.0, Variant::String("12")},
    {"decimal text", ftString, 8, NativeText("12.5", 8), "12.5", std::nullopt, 12.5, Variant::String("12.5")},
    {"non-numeric text", ftString, 8, NativeText("abc", 8), "abc", std::nullopt, std::nullopt,
     Variant::String("abc")},
    {"GBK text", ftString, 8, NativeText("\xD6\xD0\xCE\xC4", 8), "中文", std::nullopt, std::nullopt,
     Variant::String("\xD6\xD0\xCE\xC4")},
    {"wide text", ftWideString, 4, WideNative(u"汉字ab", 4), "汉字ab", std::nullopt, std::nullopt,
     Variant::OleStr(u"汉字ab")},
    {"wide number", ftWideString, 4, WideNative(u"-7", 4), "-7", -7, -7.0, Variant::OleStr(u"-7")},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case. A
// failure then shows the label instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class FieldAccessorsTest : public ::testing::TestWithParam<Case> {
 protected:
  // The 8-bit text in the table is given as GBK bytes, so the code page must be set before a case
  // reads or writes it.
  void SetUp() override { SetEngineCodePage(CodePage::Gbk); }
};

// Returns the raw stored bytes, or an empty vector when GetData reports a null. A null thus
// compares equal to the empty Bytes the test expects for it, and differs from a value made of zero
// bytes.
Bytes Stored(const Field& field) {
  Bytes bytes(static_cast<size_t>(field.DataSize()), 0);
  if (!field.GetData(bytes.data())) return {};
  return bytes;
}

// Puts one value in a one-column table, reads it through each accessor, then writes it back as
// text and as a variant and compares the stored bytes.
TEST_P(FieldAccessorsTest, ReadsAndWritesTheNativeValue) {
  const Case& c = GetParam();
  VectorDataSet table({{"VALUE", c.type, c.size}});
  table.AddRow({c.native});
  table.Open();
  // The column was declared as "VALUE", so this also shows that the lookup ignores case.
  Field& field = table.FieldByNameOrFail("value");

  EXPECT_EQ(field.IsNull(), !c.native.has_value());
  EXPECT_EQ(field.AsString(), c.as_string);
  if (c.as_integer) {
    EXPECT_EQ(field.AsInteger(), *c.as_integer);
  } else {
    // The kind of exception depends on the field: text that is no number raises a conversion
    // error, a boolean a DatabaseError. The table therefore records just that the call raises.
    EXPECT_ANY_THROW(field.AsInteger());
  }
  if (c.as_float) {
    EXPECT_EQ(field.AsFloat(), *c.as_float);
  } else {
    EXPECT_ANY_THROW(field.AsFloat());
  }
  EXPECT_EQ(field.AsVariant(), c.as_variant);

  // Each setter starts from another value: null, or zero bytes for a null case.
  const Bytes expected = c.native.value_or(Bytes());
  const Bytes zeros(static_cast<size_t>(field.DataSize()), 0);
  // Without this step a setter that did nothing would pass, because the field would still hold the
  // expected bytes.
  auto start_elsewhere = [&] {
    if (c.native) {
      field.Clear();
    } else {
      field.SetData(zeros.data());
    }
  };
  table.Edit();
  if (c.text_round_trip) {
    start_elsewhere();
    field.SetAsString(c.as_string);
    EXPECT_EQ(Stored(field), expected) << "through SetAsString";
  }
  // Needed again, since SetAsString may have just stored the very value that SetAsVariant has to
  // produce.
  start_elsewhere();
  field.SetAsVariant(c.as_variant);
  EXPECT_EQ(Stored(field), expected) << "through SetAsVariant";
  table.Cancel();
}

INSTANTIATE_TEST_SUITE_P(Table, FieldAccessorsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* p = info.param.label; *p != '\0'; ++p) {
                             // Names of parameterized tests may hold letters, digits and
                             // underscores, so "half to even -0.5" becomes "half_to_even__0_5".
                             // Labels must still differ after this replacement. The cast is needed
                             // because isalnum is undefined for negative char values.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// Setters whose input is not the text that comes back, and refusals.
TEST(FieldSettersTest, ConvertRoundOrRefuse) {
  // This test does not use the fixture above, so it sets the code page itself; the byte counts of
  // the cut texts below depend on it.
  SetEngineCodePage(CodePage::Gbk);
  VectorDataSet table({{"I", ftInteger},
                       {"S", ftSmallint},
                       {"W", ftWord},
                       {"F", ftFloat},
                       {"B", ftBoolean},
                       {"D", ftDate},
                       {"T", ftString, 5},
                       {"U", ftWideString, 3}});
  table.AddRow({});
  table.Open();
  table.Edit();
  Field& i = table.FieldByNameOrFail("I");
  Field& s = table.FieldByNameOrFail("S");
  Field& w = table.FieldByNameOrFail("W");
  Field& f = table.FieldByNameOrFail("F");
  Field& b = table.FieldByNameOrFail("B");
  Field& d = table.FieldByNameOrFail("D");
  Field& t = table.FieldByNameOrFail("T");
  Field& u = table.FieldByNameOrFail("U");

  struct Rounding {
    double value;
    int32_t stored;
  };
  // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, where rounding halves up would
  // give 3 and 4.
  for (const Rounding& r : {Rounding{2.5, 2}, Rounding{3.5, 4}, Rounding{-2.5, -2}, Rounding{0.49999, 0}}) {
    i.SetAsFloat(r.value);
    EXPECT_EQ(i.AsInteger(), r.stored) << r.value;
  }
  // 3e9 is above 2147483647, the largest 32-bit integer, and is refused rather than wrapped.
  EXPECT_THROW(i.SetAsFloat(3e9), EConvertError);
  EXPECT_THROW(i.SetAsString("abc"), EConvertError);
  // Text for an integer field must be a whole number; it is not rounded as the float 2.5 is.
  EXPECT_THROW(i.SetAsString("1.5"), EConvertError);
  // The comma is refused even in the run whose locale uses it. Blanks around a number are
  // accepted, as the next call shows.
  EXPECT_THROW(f.SetAsString("1,5"), EConvertError);
  f.SetAsString(" 1.5 ");
  EXPECT_EQ(f.AsFloat(), 1.5);
  // Empty text clears a numeric field instead of failing to convert.
  i.SetAsString("");
  EXPECT_TRUE(i.IsNull());

  // The value is a valid integer but does not fit the 16-bit field, so the error is a
  // DatabaseError naming the range, not a conversion error.
  EXPECT_THROW(s.SetAsInteger(32768), DatabaseError);
  EXPECT_THROW(w.SetAsInteger(-1), DatabaseError);
  try {
    s.SetAsInteger(70000);
  } catch (const DatabaseError& error) {
    EXPECT_STREQ(error.what(), "70000 is not a valid value for field 'S'. The allowed range is -32768 to 32767");
  }
  w.SetAsString("65535");
  EXPECT_EQ(w.AsInteger(), 65535);

  // Any leading part of "true" counts as true, in either case. The field is set to false first so
  // that a true left by the previous round cannot pass.
  for (const char* text : {"t", "TRUE", "Tr"}) {
    b.SetAsString("false");
    b.SetAsString(text);
    EXPECT_TRUE(b.AsBoolean()) << text;
  }
  b.SetAsString("F");
  EXPECT_FALSE(b.AsBoolean());
  // "yes" begins neither "true" nor "false".
  EXPECT_THROW(b.SetAsString("yes"), DatabaseError);
  EXPECT_THROW(b.AsInteger(), DatabaseError);

  // Month and day may be written without a leading zero, but they read back with two digits.
  d.SetAsString("2024-2-9");
  EXPECT_EQ(d.AsString(), "2024-02-09");
  d.SetAsDateTime(kDate + 0.75);  // a date keeps only its day
  EXPECT_EQ(d.AsDateTime(), kDate);
  EXPECT_THROW(d.SetAsString("2024-13-01"), EConvertError);

  // 8-bit text is cut within Size bytes without splitting a character.
  struct Cut {
    const char* utf8;
    const char* stored;
  };
  // In GBK a Chinese character takes two bytes. "a中文" is 1 + 2 + 2 = 5 bytes and fits; "ab中文" is
  // 6, and a cut at byte 5 would halve the last character, so 4 bytes remain.
  for (const Cut& cut : {Cut{"abcdefg", "abcde"}, Cut{"a中文", "a中文"}, Cut{"ab中文", "ab中"},
                         Cut{"中文字", "中文"}, Cut{"", ""}}) {
    t.SetAsString(cut.utf8);
    EXPECT_EQ(t.AsString(), cut.stored) << cut.utf8;
    EXPECT_LE(t.AsEngineString().size(), 5u);
  }
  // A text field formats the number as a float field does, with 15 significant digits.
  t.SetAsFloat(0.1 + 0.2);
  EXPECT_EQ(t.AsString(), "0.3");
  t.SetAsInteger(-42);
  EXPECT_EQ(t.AsInteger(), -42);

  // The size of a wide field counts UTF-16 units, not bytes, so three characters fit here.
  u.SetAsString("汉字abc");
  EXPECT_EQ(u.AsString(), "汉字a");
  // U+1F600 takes two units: 2 + 2 exceeds 3, and keeping half of the pair would leave invalid
  // text.
  u.SetAsWideString(u"ab\U0001F600");  // the pair would not fit whole
  EXPECT_EQ(u.AsWideString(), u"ab");

  // Whole values, as the value copy between datasets uses them.
  i.SetValue(FieldValue(int64_t{17}));
  // Integer fields hand out their value as int64_t, although this one stores 32 bits; std::get
  // would throw for another alternative.
  EXPECT_EQ(std::get<int64_t>(i.Value()), 17);
  f.SetValue(FieldValue(2.25));
  EXPECT_EQ(std::get<double>(f.Value()), 2.25);
  t.SetValue(FieldValue(std::string("\xD6\xD0")));
  EXPECT_EQ(t.AsString(), "中");
  b.SetValue(FieldValue(int64_t{1}));
  EXPECT_TRUE(b.AsBoolean());
  // An empty FieldValue stands for null in both directions.
  i.SetValue(FieldValue());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(i.Value()));
  table.Cancel();
}

// The order of events in a write: OnValidate runs first and already reads the new value, an
// exception from it puts the old value back, and OnChange runs only for a write that was accepted.
TEST(FieldSettersTest, OnValidateSeesTheNewValueAndCanRefuseIt) {
  VectorDataSet table({{"I", ftInteger}});
  table.AddRow({Native<int32_t>(1)});
  table.Open();
  Field& i = table.FieldByNameOrFail("I");
  std::vector<int32_t> seen;
  int changes = 0;
  i.OnValidate = [&](Field& field) {
    seen.push_back(field.AsInteger());
    if (field.AsInteger() < 0) throw DatabaseError("negative");
  };
  i.OnChange = [&](Field&) { ++changes; };
  table.Edit();
  i.SetAsInteger(5);
  EXPECT_THROW(i.SetAsInteger(-3), DatabaseError);
  EXPECT_EQ(i.AsInteger(), 5);
  // The refused -3 was seen by the handler, yet the field holds 5 again.
  EXPECT_EQ(seen, (std::vector<int32_t>{5, -3}));
  EXPECT_EQ(changes, 1);
  table.Cancel();
  // Cancel drops the accepted 5 too and returns to the row as it was before Edit.
  EXPECT_EQ(i.AsInteger(), 1);
}

}  // namespace field_accessors_test
}  // namespace platform
