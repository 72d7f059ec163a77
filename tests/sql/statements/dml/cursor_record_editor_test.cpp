// The record-level change of a stored row (TABSRecordEditor, as UPDATE
// uses it) against the table component's Edit, field assignment and Post:
// for every column type and every kind of value, over rows that already
// hold values (BLOBs among them), the same stored bytes, the same NULL, or
// the same error with the same message and the row left as it was; NOT
// NULL, unique index and vanished rows refused alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/values/variant.h"
#include "engine/datasets/records/cursor_record_editor.h"
#include "engine/datasets/records/record_values.h"
#include "engine/datasets/local/local_cursor.h"
#include "platform/os/errors.h"
#include "platform/text/date_time.h"
#include "tests/sql/statements/dml/stored_values.h"
#include "tests/support/assign_value.h"
#include "tests/support/sql_database_test.h"

namespace roz::testing {
namespace cursor_record_editor_test {

using namespace stored_values;

// The values a SET clause hands over, with the awkward ones: out of range
// for the narrow columns, fractions, text that is a number or a date, text
// longer than the columns with a double-byte character at the cut, a wide
// text whose surrogate pair straddles the cut, empty values and NULL.
std::vector<ValueKind> ValueKinds() {
  const TDateTime day = platform::EncodeDate(2024, 3, 5);
  return {
      {"int", [](TABSVariant& v) { v.SetAsInt32(42); }},
      {"int 300", [](TABSVariant& v) { v.SetAsInt32(300); }},
      {"int 70000", [](TABSVariant& v) { v.SetAsInt32(70000); }},
      {"large 2^40", [](TABSVariant& v) { v.SetAsInt64(int64_t{1} << 40); }},
      {"float -7.75", [](TABSVariant& v) { v.SetAsDouble(-7.75); }},
      {"float 1e20", [](TABSVariant& v) { v.SetAsDouble(1e20); }},
      {"boolean", [](TABSVariant& v) { v.SetAsBoolean(1); }},
      {"text", [](TABSVariant& v) { v.SetAsString("ab"); }},
      {"text number", [](TABSVariant& v) { v.SetAsString("123"); }},
      {"text datetime", [](TABSVariant& v) { v.SetAsString("2024-03-05 12:30:15"); }},
      // 螺丝 螺丝 螺丝 in the engine code page: a character cut at 10 and 5.
      {"long gbk", [](TABSVariant& v) { v.SetAsString("a\xc2\xdd\xcb\xbf\xc2\xdd\xcb\xbf\xc2\xdd\xcb\xbf"); }},
      {"wide pair", [](TABSVariant& v) { v.SetAsWideString(u"abcd\U0001F600xyz"); }},
      {"memo", [](TABSVariant& v) { Bytes(v, "memo", btMemo); }},
      {"date", [day](TABSVariant& v) { v.SetAsDate(day); }},
      {"time", [](TABSVariant& v) { v.SetAsTime(0.75); }},
      {"datetime", [day](TABSVariant& v) { v.SetAsTimeStamp(day + 0.25); }},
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
                                "CU", "B", "D", "T", "DT", "TS", "BI", "VB", "BL", "GR", "M", "WM", "N"};

// What every row holds before its change: a value in each column, so that a
// change replaces one (a stored BLOB among them) rather than filling a NULL.
constexpr const char* kRowValues =
    "'old', 'old', '{11111111-2222-3333-4444-555555555555}', 'old', 1, 2, 3, 4, 5, 6, 7, 8.5, 9.25, true, "
    "'2020-01-02', '10:11:12', '2020-01-02 03:04:05', '2020-01-02 03:04:05', 'abcd', 'ab', 'old blob', "
    "'old graphic', 'old memo', 'old wide', 1, 2";
constexpr const char* kRowColumns = "S, C, G, W, SI, TI, I, L, WO, YB, CA, F, CU, B, D, T, DT, TS, BI, VB, BL, GR, M, "
                                    "WM, R, N";

class RecordEditorTest : public SqlDatabaseTest {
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

  // Rows with keys 1..count, each holding kRowValues.
  void FillRows(int32_t count) {
    std::string sql = std::string("insert into V (K, ") + kRowColumns + ") values ";
    for (int32_t key = 1; key <= count; ++key) {
      if (key > 1) sql += ", ";
      sql += "(" + std::to_string(key) + ", " + kRowValues + ")";
    }
    ASSERT_EQ(Exec(sql), "ok " + std::to_string(count));
  }

  // Each row's bookmark by key, read through the component.
  static std::map<int32_t, platform::Bookmark> Bookmarks(TABSTable& table) {
    std::map<int32_t, platform::Bookmark> marks;
    for (table.MoveFirst(); !table.Eof(); table.MoveNext()) {
      marks[table.FieldByNameOrFail("K").AsInteger()] = *table.GetBookmark();
    }
    return marks;
  }

  // The table's cursor alone, as UPDATE opens its target.
  std::unique_ptr<TABSTable> CursorOnly() {
    auto table = Table("V");
    table->OpenCursorOnly();
    table->Cursor()->CreateMissing = false;
    table->Cursor()->InitFieldDefs();
    return table;
  }

  // One row changed through the component's field.
  static std::string ThroughField(TABSTable& table, const platform::Bookmark& row, const std::string& column,
                                  const TABSVariant* value) {
    return Outcome([&] {
      table.GotoBookmark(row);
      table.Edit();
      try {
        AssignVariantToField(value, table.FieldByNameOrFail(column));
        table.Post();
      } catch (...) {
        table.Cancel();
        throw;
      }
    });
  }

  // The same change through the record editor.
  static std::string ThroughRecord(TABSRecordEditor& editor, const std::vector<TABSRecordField>& all,
                                   const platform::Bookmark& row, const std::string& column,
                                   const TABSVariant* value) {
    return Outcome([&] {
      editor.Start(RecordID::Read(row.data()));
      try {
        editor.Assign(*FindRecordField(all, column), value);
        editor.CheckRequired(all);
        editor.Post();
      } catch (...) {
        editor.Cancel();
        throw;
      }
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

TEST_F(RecordEditorTest, EveryColumnTypeAgainstEveryValueChangesTheRowAsTheFieldPathDoes) {
  const std::vector<ValueKind> kinds = ValueKinds();
  const int32_t count = static_cast<int32_t>(std::size(kColumns) * kinds.size());
  // Two rows per case, and one no case touches.
  FillRows(2 * count + 1);
  auto table = Table("V");
  table->Open();
  const std::map<int32_t, platform::Bookmark> marks = Bookmarks(*table);
  auto target = CursorOnly();
  const std::vector<TABSRecordField> all = RecordFieldsOf(*target->Cursor());
  TABSRecordEditor editor(*target->Cursor());
  // One transaction: a commit per row would make the matrix slow to run.
  database_->StartTransaction();
  std::vector<std::string> cases;
  std::vector<bool> autoinc_set;  // the case stored a value into the autoinc column
  int32_t key = -1;
  int32_t changed = 0;
  for (const char* column : kColumns) {
    for (const ValueKind& kind : kinds) {
      SCOPED_TRACE(std::string(column) + " <- " + kind.name);
      TABSVariant value;
      if (kind.make) kind.make(value);
      const TABSVariant* given = kind.make ? &value : nullptr;
      key += 2;
      const std::string by_field = ThroughField(*table, marks.at(key), column, given);
      const std::string by_record = ThroughRecord(editor, all, marks.at(key + 1), column, given);
      EXPECT_EQ(by_record, by_field);
      if (by_field == "ok") ++changed;
      cases.push_back(std::string(column) + " " + kind.name);
      autoinc_set.push_back(std::string(column) == "AI" && by_field == "ok");
    }
  }
  database_->Commit();
  table->Close();
  // Both rows of every case agree field by field: changed alike, or left
  // as they were alike.
  const std::map<int32_t, std::vector<std::string>> rows = StoredRows();
  ASSERT_EQ(static_cast<int32_t>(rows.size()), 2 * count + 1);
  const std::vector<std::string> untouched = rows.at(2 * count + 1);
  int32_t differing = 0;
  for (const auto& [row_key, row] : rows) {
    if (row_key % 2 == 0 || row_key > 2 * count) continue;
    SCOPED_TRACE(cases[static_cast<size_t>(row_key / 2)]);
    std::vector<std::string> expected = row;
    std::vector<std::string> actual = rows.at(row_key + 1);
    // The autoinc column numbered the rows as they were inserted, unless
    // the case set it.
    const size_t autoinc = 11;
    if (!autoinc_set[static_cast<size_t>(row_key / 2)]) expected[autoinc] = actual[autoinc] = "";
    EXPECT_EQ(actual, expected);
    std::vector<std::string> before = untouched;
    before[autoinc] = expected[autoinc];
    if (expected != before) ++differing;
  }
  // The matrix reaches every kind of outcome: changed, cut, refused.
  EXPECT_GT(changed, 300);
  EXPECT_LT(changed, count);
  EXPECT_GT(differing, 250);
}

TEST_F(RecordEditorTest, RefusalsOfThePostAreThoseOfTheComponent) {
  ASSERT_EQ(Exec("create table U (K integer, A integer, B string(4) not null)"), "ok 0");
  ASSERT_EQ(Exec("create unique index U_A on U (A)"), "ok 0");
  ASSERT_EQ(Exec("insert into U values (1, 10, 'a'), (2, 20, 'b'), (3, 30, 'c')"), "ok 3");
  auto table = Table("U");
  table->Open();
  std::map<int32_t, platform::Bookmark> marks;
  for (table->MoveFirst(); !table->Eof(); table->MoveNext()) {
    marks[table->FieldByNameOrFail("K").AsInteger()] = *table->GetBookmark();
  }
  auto target = Table("U");
  target->OpenCursorOnly();
  target->Cursor()->CreateMissing = false;
  target->Cursor()->InitFieldDefs();
  const std::vector<TABSRecordField> all = RecordFieldsOf(*target->Cursor());
  TABSRecordEditor editor(*target->Cursor());
  struct Case {
    const char* name;
    int32_t key;
    const char* column;
    std::function<void(TABSVariant&)> make;
  };
  const Case cases[] = {
      {"a unique key taken", 1, "A", [](TABSVariant& v) { v.SetAsInt32(20); }},
      {"its own key again", 2, "A", [](TABSVariant& v) { v.SetAsInt32(20); }},
      {"a free key", 3, "A", [](TABSVariant& v) { v.SetAsInt32(31); }},
      {"NOT NULL emptied", 1, "B", [](TABSVariant& v) {
         v.SetAsString("x");
         v.SetNull();
       }},
      {"text cut", 2, "b", [](TABSVariant& v) { v.SetAsString("longer"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TABSVariant value;
    c.make(value);
    const std::string by_field = ThroughField(*table, marks.at(c.key), c.column, &value);
    // The component's change is undone so that the editor meets the row as
    // the component did.
    const Rows after_field = Run("select K, A, B from U order by K");
    if (by_field == "ok") {
      ASSERT_EQ(Exec("update U set A = " + std::to_string(c.key * 10) + ", B = '" +
                     std::string(1, static_cast<char>('a' + c.key - 1)) + "' where K = " + std::to_string(c.key)),
                "ok 1");
    }
    EXPECT_EQ(ThroughRecord(editor, all, marks.at(c.key), c.column, &value), by_field);
    EXPECT_EQ(Run("select K, A, B from U order by K"), after_field);
    if (by_field == "ok") {
      ASSERT_EQ(Exec("update U set A = " + std::to_string(c.key * 10) + ", B = '" +
                     std::string(1, static_cast<char>('a' + c.key - 1)) + "' where K = " + std::to_string(c.key)),
                "ok 1");
    }
  }
  // A row deleted since it was found is refused as the component's jump to
  // it is refused, and nothing is inserted in its place.
  ASSERT_EQ(Exec("delete from U where K = 2"), "ok 1");
  TABSVariant value;
  value.SetAsInt32(99);
  const std::string by_field = ThroughField(*table, marks.at(2), "A", &value);
  EXPECT_EQ(by_field, "database: Record not found");
  EXPECT_EQ(ThroughRecord(editor, all, marks.at(2), "A", &value), by_field);
  EXPECT_EQ(Run("select K, A from U order by K"), (Rows{{"1", "10"}, {"3", "30"}}));
}

}  // namespace cursor_record_editor_test
}  // namespace roz::testing
