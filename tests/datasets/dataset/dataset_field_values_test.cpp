// Field values through a real table with every declared type: value ->
// native form -> stored -> read back.
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "platform/text/date_time.h"
#include "tests/support/dataset_test.h"

namespace roz::testing {
namespace dataset_field_values_test {

using platform::Field;

// Sends values through a table with many column types and checks what comes back, then checks
// fields that are computed instead of stored. Each value case names a column and brings one
// function to set it and one to check it; the check runs before the post, after it, and again once
// the dataset has been closed and reopened. Some checks go beneath the typed accessors to the
// native form, where dates and times use other units and another starting day. The last test adds
// its field objects by hand and lets a handler fill two of them from the stored ones.
const std::vector<Column> kEveryType = {
    {"S", "STRING", 10},    {"FC", "CHAR", 5},     {"WS", "WIDESTRING", 5}, {"SI", "SMALLINT"},
    {"SH", "SHORTINT"},     {"I", "INTEGER"},      {"L", "LARGEINT"},       {"W", "WORD"},
    {"B", "BYTE"},          {"C", "CARDINAL"},     {"AI", "AUTOINC"},       {"F", "FLOAT"},
    {"SG", "SINGLE"},       {"EX", "EXTENDED"},    {"BO", "LOGICAL"},       {"CU", "CURRENCY"},
    {"D", "DATE"},          {"T", "TIME"},         {"DT", "DATETIME"},      {"TS", "TIMESTAMP"},
    {"BY", "BYTES", 4},     {"VB", "VARBYTES", 6}, {"G", "GUID", 38},         {"M", "MEMO"},
    {"BL", "BLOB"},         {"CN", "STRING", 5},
};

struct ValueCase {
  const char* Name;
  const char* Column;
  std::function<void(Field&)> Set;
  // Run three times for one value, the last time on a field looked up after reopening, so it
  // should only read and not rely on a particular Field object.
  std::function<void(const Field&)> Check;
};

// GetData is given no size, so this suits only types whose native form is a 32-bit integer, here
// DATE and TIME. TIME counts milliseconds since midnight: noon is 12 * 3600 * 1000 = 43200000, and
// 1000.6 ms is rounded to 1001. A null field fails the expectation and yields 0.
int32_t NativeInt32(const Field& field) {
  int32_t value = 0;
  EXPECT_TRUE(field.GetData(&value));
  return value;
}

// The counterpart for native forms that are a double, used here for DATETIME and TIMESTAMP.
double NativeDouble(const Field& field) {
  double value = 0;
  EXPECT_TRUE(field.GetData(&value));
  return value;
}

// A leap day with a quarter of a second, so that both the calendar part and the milliseconds have
// to survive the trip.
const platform::TDateTime kLeapDay = platform::EncodeDate(2024, 2, 29) + platform::EncodeTime(13, 45, 10, 250);

// Several numbers lie in the upper half of an unsigned type: 65000 in WORD, 250 in BYTE and
// 4000000000 in CARDINAL would turn negative if they were read as signed values of the same width.
std::vector<ValueCase> Cases() {
  // The cut of 8-bit text must not split a character. At two bytes each, four Chinese characters
  // need 8 bytes; the 5 of column CN hold two whole ones, and the fifth byte is not filled with
  // half of the third.
  return {
      {"text", "S", [](Field& f) { f.SetAsString("hello"); }, [](const Field& f) { EXPECT_EQ(f.AsString(), "hello"); }},
      {"fixed char", "FC", [](Field& f) { f.SetAsString("ab"); }, [](const Field& f) { EXPECT_EQ(f.AsString(), "ab"); }},
      {"wide text cut at its size", "WS", [](Field& f) { f.SetAsString("abcdefg"); },
       [](const Field& f) {
         EXPECT_EQ(f.AsString(), "abcde");
         char16_t native[6];
         // Filled with non-zero bytes first, so a zero at index 5 must have been written by
         // GetData: five characters and then the terminator.
         std::memset(native, 0xFF, sizeof native);
         ASSERT_TRUE(f.GetData(native));
         EXPECT_EQ(native[5], u'\0');
       }},
      {"wide Chinese text", "WS", [](Field& f) { f.SetAsString("电缆报价单"); },
       [](const Field& f) { EXPECT_EQ(f.AsString(), "电缆报价单"); }},
      {"8-bit Chinese text cut at Size", "CN", [](Field& f) { f.SetAsString("电缆报价"); },
       [](const Field& f) { EXPECT_EQ(f.AsString(), "电缆"); }},
      {"smallint", "SI", [](Field& f) { f.SetAsInteger(-32000); }, [](const Field& f) { EXPECT_EQ(f.AsInteger(), -32000); }},
      {"shortint", "SH", [](Field& f) { f.SetAsInteger(-100); }, [](const Field& f) { EXPECT_EQ(f.AsString(), "-100"); }},
      {"integer", "I", [](Field& f) { f.SetAsInteger(123456789); }, [](const Field& f) { EXPECT_EQ(f.AsInteger(), 123456789); }},
      {"largeint", "L", [](Field& f) { f.SetAsLargeInt(9000000000LL); },
       [](const Field& f) { EXPECT_EQ(f.AsLargeInt(), 9000000000LL); }},
      {"word", "W", [](Field& f) { f.SetAsInteger(65000); }, [](const Field& f) { EXPECT_EQ(f.AsInteger(), 65000); }},
      {"byte", "B", [](Field& f) { f.SetAsInteger(250); }, [](const Field& f) { EXPECT_EQ(f.AsInteger(), 250); }},
      {"cardinal", "C", [](Field& f) { f.SetAsLargeInt(4000000000LL); },
       [](const Field& f) { EXPECT_EQ(f.AsLargeInt(), 4000000000LL); }},
      {"float", "F", [](Field& f) { f.SetAsFloat(1.5); }, [](const Field& f) { EXPECT_EQ(f.AsString(), "1.5"); }},
      {"single", "SG", [](Field& f) { f.SetAsFloat(0.25); }, [](const Field& f) { EXPECT_EQ(f.AsFloat(), 0.25); }},
      {"extended", "EX", [](Field& f) { f.SetAsFloat(-2.75); }, [](const Field& f) { EXPECT_EQ(f.AsFloat(), -2.75); }},
      {"logical", "BO", [](Field& f) { f.SetAsBoolean(true); }, [](const Field& f) { EXPECT_EQ(f.AsString(), "True"); }},
      {"currency", "CU", [](Field& f) { f.SetAsFloat(12.34); }, [](const Field& f) { EXPECT_EQ(f.AsFloat(), 12.34); }},
      {"the date of day 0", "D", [](Field& f) { f.SetAsDateTime(platform::EncodeDate(1899, 12, 30)); },
       [](const Field& f) { EXPECT_EQ(NativeInt32(f), 693594); }},
      {"a date before 1900", "D", [](Field& f) { f.SetAsDateTime(platform::EncodeDate(1850, 3, 1)); },
       [](const Field& f) {
         EXPECT_EQ(f.AsDateTime(), platform::EncodeDate(1850, 3, 1));
         // Day numbers count from 30 December 1899, so this date is negative: -18201. The native
         // form adds 693594, the value expected for day 0 in the case before, and gives 675393.
         EXPECT_EQ(NativeInt32(f), static_cast<int32_t>(platform::EncodeDate(1850, 3, 1)) + 693594);
       }},
      {"noon", "T", [](Field& f) { f.SetAsDateTime(platform::EncodeTime(12, 0, 0, 0)); },
       [](const Field& f) { EXPECT_EQ(NativeInt32(f), 43200000); }},
      {"a time that rounds", "T", [](Field& f) { f.SetAsDateTime(1000.6 / platform::kMSecsPerDay); },
       [](const Field& f) { EXPECT_EQ(NativeInt32(f), 1001); }},
      {"a date-time", "DT", [](Field& f) { f.SetAsDateTime(kLeapDay); },
       [](const Field& f) {
         EXPECT_NEAR(f.AsDateTime(), kLeapDay, 0.5 / platform::kMSecsPerDay);
         // The native DATETIME is the shifted day number turned into milliseconds, so the
         // tolerance of 0.5 is half a millisecond here, while the line above expresses the same
         // half as a fraction of a day.
         EXPECT_NEAR(NativeDouble(f), (kLeapDay + 693594) * platform::kMSecsPerDay, 0.5);
       }},
      {"a date-time before 1900", "DT", [](Field& f) { f.SetAsDateTime(platform::EncodeDate(1801, 1, 2)); },
       [](const Field& f) { EXPECT_EQ(f.AsDateTime(), platform::EncodeDate(1801, 1, 2)); }},
      {"a time stamp", "TS", [](Field& f) { f.SetAsDateTime(kLeapDay); },
       [](const Field& f) {
         EXPECT_NEAR(f.AsDateTime(), kLeapDay, 0.5 / platform::kMSecsPerDay);
         // Unlike DATETIME, the native TIMESTAMP is the day number itself, with neither the shift
         // nor the scaling to milliseconds.
         EXPECT_NEAR(NativeDouble(f), kLeapDay, 0.5 / platform::kMSecsPerDay);
       }},
      {"bytes", "BY", [](Field& f) { f.SetAsString(std::string("\x01\x00\x02\x03", 4)); },
       [](const Field& f) { EXPECT_EQ(f.AsString(), std::string("\x01\x00\x02\x03", 4)); }},
      {"var bytes", "VB", [](Field& f) { f.SetAsString("xyz"); }, [](const Field& f) { EXPECT_EQ(f.AsString(), "xyz"); }},
      {"a GUID", "G", [](Field& f) { f.SetAsString("{01234567-89AB-CDEF-0123-456789ABCDEF}"); },
       [](const Field& f) { EXPECT_EQ(f.AsString(), "{01234567-89AB-CDEF-0123-456789ABCDEF}"); }},
      {"a memo", "M", [](Field& f) { f.SetAsString("line 1\r\n报价"); },
       [](const Field& f) { EXPECT_EQ(f.AsString(), "line 1\r\n报价"); }},
      {"a BLOB", "BL", [](Field& f) { f.WriteBlob(std::vector<uint8_t>{0, 1, 2, 255}); },
       [](const Field& f) { EXPECT_EQ(f.ReadBlob(), (std::vector<uint8_t>{0, 1, 2, 255})); }},
  };
}

TEST_F(DataSetTest, FieldValuesTravelToTheRecordAndBack) {
  auto database = NewDatabase("QUOTE");
  CreateTable(*database->Handle(), "ALL", kEveryType);
  auto dataset = DataSetOn("QUOTE", "ALL");
  dataset->Open();
  // The text form of a GUID has 32 hexadecimal digits, 4 hyphens and 2 braces, 38 characters in
  // all.
  EXPECT_EQ(dataset->FieldByNameOrFail("G").Size(), 38);
  EXPECT_EQ(dataset->FieldByNameOrFail("AI").DataType(), platform::ftAutoInc);

  // A record with nothing set: every field null, and each reads as "".
  dataset->Append();
  dataset->Post();
  for (int32_t i = 0; i < dataset->FieldCount(); ++i) {
    const Field& field = dataset->Fields(i);
    if (field.FieldName() == "AI") continue;  // numbered by the engine
    EXPECT_TRUE(field.IsNull()) << field.FieldName();
    EXPECT_EQ(field.AsString(), "") << field.FieldName();
  }

  for (const ValueCase& value_case : Cases()) {
    SCOPED_TRACE(value_case.Name);
    // Each case adds a row of its own and sets a single column, so the other columns stay unset
    // and cannot influence the check.
    dataset->Append();
    Field& field = dataset->FieldByNameOrFail(value_case.Column);
    value_case.Set(field);
    value_case.Check(field);  // in the record being inserted
    dataset->Post();
    value_case.Check(field);  // read back after the post
    dataset->Close();
    dataset->Open();
    // The row just posted is the newest and is expected at the end, so the check after reopening
    // reads the value of this case.
    dataset->Last();
    value_case.Check(dataset->FieldByNameOrFail(value_case.Column));  // from the file
  }
}

TEST_F(DataSetTest, CalculatedFieldsAreComputedForEveryRecordRead) {
  auto database = NewDatabase("QUOTE");
  CreateSample(*database->Handle(), "T");
  auto dataset = DataSetOn("QUOTE", "T");
  dataset->Open();
  AppendRows(*dataset, {{1, "a"}, {2, "bb"}});
  dataset->Close();
  // The stored fields are added by hand as well, because the handler looks up ID and NAME by name
  // and would fail without them. WIDE and TWICE have no column in the table.
  dataset->AddField(std::make_unique<Field>("ID", platform::ftInteger));
  dataset->AddField(std::make_unique<Field>("NAME", platform::ftString, 20));
  dataset->AddField(std::make_unique<Field>("WIDE", platform::ftWideString, 8, platform::FieldKind::Calculated));
  dataset->AddField(std::make_unique<Field>("TWICE", platform::ftInteger, 0, platform::FieldKind::Calculated));
  int32_t calls = 0;
  dataset->OnCalcFields = [&calls](platform::DataSet& self) {
    ++calls;
    const std::string name = self.FieldByNameOrFail("NAME").AsString();
    self.FieldByNameOrFail("WIDE").SetAsString(name + "电缆");
    self.FieldByNameOrFail("TWICE").SetAsInteger(self.FieldByNameOrFail("ID").AsInteger() * 2);
  };
  dataset->Open();
  // No move has been made since Open, so the first record must already have its calculated values.
  EXPECT_EQ(dataset->FieldByNameOrFail("WIDE").AsString(), "a电缆");
  EXPECT_EQ(dataset->FieldByNameOrFail("TWICE").AsInteger(), 2);
  dataset->MoveNext();
  EXPECT_EQ(dataset->FieldByNameOrFail("WIDE").AsString(), "bb电缆");
  EXPECT_EQ(dataset->FieldByNameOrFail("TWICE").AsInteger(), 4);
  // Computing the fields must not disturb the position: one MoveNext from the first record gives
  // record 2.
  EXPECT_EQ(dataset->RecNo(), 2);
  // Only a lower bound, since a record may be read and computed more than once; the values above
  // are what is fixed for each record.
  EXPECT_GE(calls, 2);
}

}  // namespace dataset_field_values_test
}  // namespace roz::testing
