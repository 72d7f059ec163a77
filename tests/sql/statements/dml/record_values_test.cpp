// The record-level store of a value (StoreValueInRecord through the record
// appender) against AssignVariantToField through the table component's
// field: for every column type and every kind of value, the same stored
// bytes, the same NULL, or the same error with the same message; a NOT NULL
// column left empty is refused alike, and defaults and autoinc values are
// those the field path gives.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/values/variant.h"
#include "engine/datasets/records/record_appender.h"
#include "engine/datasets/records/record_values.h"
#include "platform/os/errors.h"
#include "platform/text/date_time.h"
#include "tests/sql/statements/dml/stored_values.h"
#include "tests/support/assign_value.h"
#include "tests/support/sql_database_test.h"

namespace roz::testing {
namespace record_values_test {

using namespace stored_values;

// Every kind of value a statement hands over, with the awkward ones: out of
// range for the narrow columns, fractions, text that is a number or a date,
// text longer than the columns with a double-byte character at the cut, a
// wide text whose surrogate pair straddles the cut.
std::vector<ValueKind> ValueKinds() {
  const TDateTime day = platform::EncodeDate(2024, 3, 5);
  return {
      {"int", [](TABSVariant& v) { v.SetAsInt32(42); }},
      {"negative", [](TABSVariant& v) { v.SetAsInt32(-1); }},
      {"int 300", [](TABSVariant& v) { v.SetAsInt32(300); }},
      {"int 70000", [](TABSVariant& v) { v.SetAsInt32(70000); }},
      {"large 2^40", [](TABSVariant& v) { v.SetAsInt64(int64_t{1} << 40); }},
      {"large 2^33", [](TABSVariant& v) { v.SetAsInt64(int64_t{1} << 33); }},
      {"float 2.5", [](TABSVariant& v) { v.SetAsDouble(2.5); }},
      {"float -7.75", [](TABSVariant& v) { v.SetAsDouble(-7.75); }},
      {"float 1e20", [](TABSVariant& v) { v.SetAsDouble(1e20); }},
      {"boolean", [](TABSVariant& v) { v.SetAsBoolean(1); }},
      {"text", [](TABSVariant& v) { v.SetAsString("ab"); }},
      {"text number", [](TABSVariant& v) { v.SetAsString("123"); }},
      {"text date", [](TABSVariant& v) { v.SetAsString("2024-03-05"); }},
      {"text time", [](TABSVariant& v) { v.SetAsString("12:30:15"); }},
      {"text datetime", [](TABSVariant& v) { v.SetAsString("2024-03-05 12:30:15"); }},
      // 螺丝 螺丝 螺丝 in the engine code page: 12 bytes, a character cut at 10 and 5.
      {"long gbk", [](TABSVariant& v) { v.SetAsString("a\xc2\xdd\xcb\xbf\xc2\xdd\xcb\xbf\xc2\xdd\xcb\xbf"); }},
      {"raw", [](TABSVariant& v) { v.SetAsString("\xff\x80"); }},
      {"wide pair", [](TABSVariant& v) { v.SetAsWideString(u"abcd\U0001F600xyz"); }},
      {"memo", [](TABSVariant& v) { Bytes(v, "memo", btMemo); }},
      {"date", [day](TABSVariant& v) { v.SetAsDate(day); }},
      {"time", [](TABSVariant& v) { v.SetAsTime(0.75); }},
      {"datetime", [day](TABSVariant& v) { v.SetAsTimeStamp(day + 0.25); }},
      {"early datetime", [](TABSVariant& v) { v.SetAsTimeStamp(platform::EncodeDate(1850, 1, 2) + 0.5); }},
      {"blob", [](TABSVariant& v) { Bytes(v, std::string("\x00\x01\xff", 3), btBlob); }},
      {"bytes", [](TABSVariant& v) { Bytes(v, std::string("xy\0z!!", 6), btBytes); }},
      {"empty text", [](TABSVariant& v) { v.SetAsString(""); }},
      {"null", [](TABSVariant& v) {
         v.SetAsInt32(7);
         v.SetNull();
       }},
      {"none", nullptr},
  };
}

// Every column type; R is NOT NULL with a default, N NOT NULL without one.
const char* const kColumns[] = {"S", "C", "G", "W", "SI", "TI", "I", "L", "WO", "YB", "CA", "AI", "F",
                                "CU", "B", "D", "T", "DT", "TS", "BI", "VB", "BL", "GR", "M", "WM"};

class RecordValuesTest : public SqlDatabaseTest {
 protected:
  void SetUp() override {
    SqlDatabaseTest::SetUp();
    ASSERT_EQ(Exec("create table V (K integer, S string(10), C char(5), G guid, W widestring(5), SI smallint, "
                   "TI shortint, I integer, L largeint, WO word, YB byte, CA cardinal, AI autoinc, F float, "
                   "CU currency, B logical, D date, T time, DT datetime, TS timestamp, BI bytes(4), "
                   "VB varbytes(4), BL blob, GR graphic, M memo, WM widememo, R integer not null default 9, "
                   "N integer not null default 0)"),
              "ok 0");
  }

  // One row through the field path: K, then the value into `column`.
  std::string ThroughField(TABSTable& table, int32_t key, const std::string& column, const TABSVariant* value) {
    return Outcome([&] {
      table.Append();
      try {
        table.FieldByNameOrFail("K").SetAsInteger(key);
        AssignVariantToField(value, table.FieldByNameOrFail(column));
        table.Post();
      } catch (...) {
        table.Cancel();
        throw;
      }
    });
  }

  // The same row through the record appender.
  std::string ThroughRecord(TABSTable& table, int32_t key, const std::string& column, const TABSVariant* value) {
    const std::vector<TABSRecordField> all = RecordFieldsOf(*table.Cursor());
    const TABSRecordField& target = all[static_cast<size_t>(table.FieldByNameOrFail(column).FieldNo() - 1)];
    return Outcome([&] {
      TABSRecordAppender appender(table);
      appender.Start();
      TABSVariant number;
      number.SetAsInt32(key);
      appender.Assign(all[0], &number);
      appender.Assign(target, value);
      appender.CheckRequired(all);
      appender.Post();
    });
  }

  // Every stored row by key: each field's stored bytes, "NULL" for null.
  std::map<int32_t, std::vector<std::string>> StoredRows() {
    std::map<int32_t, std::vector<std::string>> rows;
    auto table = Table("V");
    table->Open();
    for (table->MoveFirst(); !table->Eof(); table->MoveNext()) {
      rows[table->FieldByNameOrFail("K").AsInteger()] = StoredFields(*table, 1);
    }
    return rows;
  }
};

TEST_F(RecordValuesTest, EveryColumnTypeAgainstEveryValueStoresAsTheFieldPathDoes) {
  const std::vector<ValueKind> kinds = ValueKinds();
  auto table = Table("V");
  table->Open();
  // One transaction: a commit per row would make the matrix slow to run.
  database_->StartTransaction();
  std::vector<std::string> cases;
  int32_t key = 0;
  int32_t stored = 0;
  for (const char* column : kColumns) {
    for (const ValueKind& kind : kinds) {
      SCOPED_TRACE(std::string(column) + " <- " + kind.name);
      TABSVariant value;
      if (kind.make) kind.make(value);
      const TABSVariant* given = kind.make ? &value : nullptr;
      key += 2;
      const std::string by_field = ThroughField(*table, key, column, given);
      const std::string by_record = ThroughRecord(*table, key + 1, column, given);
      EXPECT_EQ(by_record, by_field);
      if (by_field == "ok") ++stored;
      cases.push_back(std::string(column) + " " + kind.name);
    }
  }
  database_->Commit();
  table->Close();
  // Both paths stored a row for every value the field path took, and the
  // rows agree field by field (the defaults and autoinc values among them).
  const std::map<int32_t, std::vector<std::string>> rows = StoredRows();
  int32_t compared = 0;
  for (const auto& [row_key, row] : rows) {
    if (row_key % 2 != 0) continue;
    SCOPED_TRACE(cases[static_cast<size_t>(row_key / 2 - 1)]);
    const auto other = rows.find(row_key + 1);
    ASSERT_NE(other, rows.end());
    std::vector<std::string> expected = row;
    std::vector<std::string> actual = other->second;
    // The autoinc column counts on from row to row.
    const size_t autoinc = 11;
    ASSERT_NE(expected[autoinc], "NULL");
    expected[autoinc] = actual[autoinc] = "";
    EXPECT_EQ(actual, expected);
    ++compared;
  }
  EXPECT_EQ(compared, stored);
  // The matrix reaches every kind of outcome: stored, cut, refused.
  EXPECT_GT(stored, 300);
  EXPECT_LT(stored, static_cast<int32_t>(cases.size()));
}

TEST_F(RecordValuesTest, TheCursorDescribesEveryFieldAsTheComponentsFieldsDo) {
  auto table = Table("V");
  table->Open();
  const std::vector<TABSRecordField> from_cursor = RecordFieldsOf(*table->Cursor());
  ASSERT_EQ(static_cast<int32_t>(from_cursor.size()), table->FieldCount());
  auto describe = [](const TABSRecordField& field) {
    return std::to_string(field.FieldNo) + " " + std::to_string(static_cast<int>(field.DataType)) + " " +
           std::to_string(field.Size) + " " + std::to_string(field.DataSize) + " " +
           std::to_string(static_cast<int>(field.BaseType)) + " " + std::to_string(field.TableFieldNo) + " " +
           (field.Required ? "required " : "") + field.DisplayName;
  };
  for (int32_t i = 0; i < table->FieldCount(); ++i) {
    const platform::Field& field = table->Fields(i);
    EXPECT_EQ(describe(from_cursor[static_cast<size_t>(i)]), describe(RecordFieldOf(field, *table->Cursor())));
    // Found by name as the component finds its fields, in any case.
    std::string lower = field.FieldName();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(FindRecordField(from_cursor, lower), &from_cursor[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(FindRecordField(from_cursor, "NOPE"), nullptr);
}

TEST_F(RecordValuesTest, ANotNullColumnLeftEmptyIsRefusedByBothPathsWithTheFieldMessage) {
  auto table = Table("V");
  table->Open();
  TABSVariant null_value;
  null_value.SetAsInt32(1);
  null_value.SetNull();
  const std::string by_field = ThroughField(*table, 1, "N", &null_value);
  EXPECT_EQ(by_field, "database: Field 'N' must have a value");
  EXPECT_EQ(ThroughRecord(*table, 2, "N", &null_value), by_field);
  EXPECT_TRUE(StoredRows().empty());
}

}  // namespace record_values_test
}  // namespace roz::testing
