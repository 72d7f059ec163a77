// AssignVariantToField as a matrix of field types against value types,
// each stored, read back from the table and compared; NULL, and no value.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/values/variant.h"
#include "platform/text/date_time.h"
#include "tests/support/assign_value.h"
#include "tests/support/sql_database_test.h"

namespace roz::testing {
namespace assign_value_test {

using ValueMaker = std::function<void(TABSVariant&)>;

// Builds a typed value, assigns it to one field of a new row and compares what the table gives
// back after being closed and reopened. Values come from named makers and expectations from a list
// of cells, each naming a field, a maker and the stored text. StoreAndRead joins the two: it
// returns readable text, the bytes in hex for binary fields, or "NULL". Errors raised by the
// assignment pass through it to the caller, which reads their native code.
void Bytes(TABSVariant& value, const std::string& bytes, TABSBaseType type) {
  value.SetBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), type, CopyMode::Copy);
}

// Two digits per byte with single spaces between: the bytes of "xy" give "hex:78 79", and no bytes
// give just "hex:". Reading them as unsigned keeps 0xff at "ff" instead of a sign-extended number.
std::string Hex(const void* data, int32_t size) {
  std::string text;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (int32_t i = 0; i < size; ++i) {
    char part[4];
    std::snprintf(part, sizeof part, "%02x", bytes[i]);
    text += (i > 0 ? " " : "") + std::string(part);
  }
  return "hex:" + text;
}

class AssignValueTest : public SqlDatabaseTest {
 protected:
  void SetUp() override {
    SqlDatabaseTest::SetUp();
    CreateTable("v", {{"S", "STRING", 10},
                      {"M", "MEMO"},
                      {"I", "INTEGER"},
                      {"L", "LARGEINT"},
                      {"F", "FLOAT"},
                      {"D", "DATE"},
                      {"T", "TIME"},
                      {"DT", "DATETIME"},
                      {"BL", "BLOB"},
                      {"BY", "BYTES", 4},
                      {"W", "WIDESTRING", 5}});
  }

  // Stores the value into the field of a new row and reads it back from
  // the table: text, hex bytes for binary fields, or "NULL".
  std::string StoreAndRead(const std::string& field_name, const TABSVariant* value) {
    auto table = Table("v");
    // Each call starts from an empty table, so that MoveFirst below can only land on the row just
    // posted.
    table->EmptyTable();
    table->Open();
    table->Append();
    AssignVariantToField(value, table->FieldByNameOrFail(field_name));
    table->Post();
    // Closing and reopening makes the value come from the stored record instead of the row being
    // edited.
    table->Close();
    table->Open();
    table->MoveFirst();
    const platform::Field& field = table->FieldByNameOrFail(field_name);
    TABSVariant stored;
    // FieldNo counts from 1 and this index from 0, hence the subtraction.
    table->GetFieldValue(stored, field.FieldNo() - 1, TFieldNumbering::Visible);
    // Checked before the type, so that NULL reads the same for every kind of field.
    if (stored.IsNull()) return "NULL";
    if (stored.BaseType() == btBlob) return Hex(stored.Data(), stored.DataSize());
    // The declared bytes only: the value read from the record may carry
    // more of the buffer.
    if (stored.BaseType() == btBytes) return Hex(stored.Data(), std::min(stored.DataSize(), field.Size()));
    return stored.GetAsString();
  }
};

TEST_F(AssignValueTest, FieldTypesAgainstValueTypes) {
  const TDateTime day = platform::EncodeDate(2024, 3, 5);
  // A date-time counts in days, so 0.5 is 12:00:00, and day + noon is 2024-03-05 12:00:00.
  const TDateTime noon = 0.5;
  struct ValueKind {
    const char* name;
    ValueMaker make;
  };
  const std::vector<ValueKind> values = {
      {"string", [](TABSVariant& v) { v.SetAsString("ab"); }},
      {"gbk", [](TABSVariant& v) { v.SetAsString("\xc2\xdd\xcb\xbf"); }},  // 螺丝 in the engine code page
      {"raw", [](TABSVariant& v) { v.SetAsString("\xff\x80"); }},          // bytes that are no text
      {"memo", [](TABSVariant& v) { Bytes(v, "memo", btMemo); }},
      {"number", [](TABSVariant& v) { v.SetAsInt32(42); }},
      {"float", [](TABSVariant& v) { v.SetAsDouble(1.5); }},
      {"large", [](TABSVariant& v) { v.SetAsInt64(int64_t{1} << 40); }},
      {"date", [day](TABSVariant& v) { v.SetAsDate(day); }},
      {"time", [noon](TABSVariant& v) { v.SetAsTime(noon); }},
      {"datetime", [day, noon](TABSVariant& v) { v.SetAsTimeStamp(day + noon); }},
      {"blob", [](TABSVariant& v) { Bytes(v, std::string("\x00\x01\xff", 3), btBlob); }},
      {"bytes", [](TABSVariant& v) { Bytes(v, "xy", btBytes); }},
  };
  // One pair to try, with the result in the form StoreAndRead returns. The exception is "NULL",
  // which here means that the assignment must raise an error, as for the text "ab" into an INTEGER
  // column.
  struct Cell {
    const char* field;
    const char* value;
    const char* stored;
  };
  // Chosen pairs, not the full product of fields and values. A DATE or TIME field keeps its own
  // part of a datetime, and BYTES of size 4 pads "xy" with zeros to 78 79 00 00.
  const std::vector<Cell> cells = {
      {"S", "string", "ab"},
      {"S", "gbk", "\xc2\xdd\xcb\xbf"},
      {"S", "raw", "\xff\x80"},
      {"S", "memo", "memo"},
      {"S", "number", "42"},
      {"S", "date", "2024-03-05"},
      // A memo keeps every character and holds numbers as text.
      {"M", "string", "ab"},
      {"M", "memo", "memo"},
      {"M", "gbk", "\xc2\xdd\xcb\xbf"},
      {"M", "number", "42"},
      {"I", "number", "42"},
      {"I", "string", "NULL"},
      {"L", "large", "1099511627776"},
      {"L", "number", "42"},
      {"F", "float", "1.5"},
      {"F", "number", "42"},
      {"D", "date", "2024-03-05"},
      {"D", "datetime", "2024-03-05"},
      {"T", "time", "12:00:00"},
      {"T", "datetime", "12:00:00"},
      {"DT", "datetime", "2024-03-05 12:00:00"},
      {"DT", "date", "2024-03-05"},
      // A BLOB takes binary values as they are and text without a terminator.
      {"BL", "blob", "hex:00 01 ff"},
      {"BL", "bytes", "hex:78 79"},
      {"BL", "string", "hex:61 62"},
      {"BL", "raw", "hex:ff 80"},
      {"BY", "bytes", "hex:78 79 00 00"},
      {"BY", "string", "hex:61 62 00 00"},
      {"W", "gbk", "\xc2\xdd\xcb\xbf"},
      {"W", "string", "ab"},
  };
  for (const Cell& cell : cells) {
    SCOPED_TRACE(std::string(cell.field) + " <- " + cell.value);
    TABSVariant value;
    for (const ValueKind& kind : values) {
      // Makers are matched by name; a cell naming none of them would go on with an untouched
      // value.
      if (std::string(kind.name) == cell.value) kind.make(value);
    }
    if (std::string(cell.stored) == "NULL") {
      // Any native error passes, since only the refusal matters and not its code.
      EXPECT_NE(test::NativeErrorOf([&] { StoreAndRead(cell.field, &value); }), 0);
    } else {
      EXPECT_EQ(StoreAndRead(cell.field, &value), cell.stored);
    }
  }
}

TEST_F(AssignValueTest, NullClearsEveryFieldAndNoValueIsRefused) {
  for (const char* field : {"S", "M", "I", "L", "F", "D", "T", "DT", "BL", "BY", "W"}) {
    SCOPED_TRACE(field);
    TABSVariant null_value;
    // Set to a number first, so that the NULL comes from a value that held an integer, whatever
    // the field's own type.
    null_value.SetAsInt32(7);
    null_value.SetNull();
    EXPECT_EQ(StoreAndRead(field, &null_value), "NULL");
    std::string message;
    // A null pointer is no value at all, which differs from a value that is NULL: it raises 30359
    // and does not clear the field.
    EXPECT_EQ(test::NativeErrorOf([&] { StoreAndRead(field, nullptr); }, &message), 30359);
    EXPECT_THAT(message, ::testing::HasSubstr("Value is Null"));
  }
}

}  // namespace assign_value_test
}  // namespace roz::testing
