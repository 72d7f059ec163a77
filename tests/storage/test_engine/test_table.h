// Tables of the test engine for tests, the probe and the benchmark: a
// cursor bound to a test table data with its own record buffers, and the
// making of a table from short field and index descriptions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/values/data_types.h"
#include "tests/core/fixtures/fake_cursor.h"
#include "tests/storage/test_engine/test_database_data.h"

namespace roz::test {

struct TestField {
  std::string Name;
  TABSAdvancedType Type = atInteger;
  int32_t Size = 0;
};

struct TestIndexSpec {
  std::string Name;
  std::vector<std::string> Fields;
  bool Unique = false;
  bool Primary = false;
  bool NoCase = false;  // every column case-insensitive
};

void MakeFieldDefs(const std::vector<TestField>& fields, TABSFieldDefs& defs);
void MakeIndexDefs(const std::vector<TestIndexSpec>& indexes, TABSIndexDefs& defs);

// A cursor on a test table: it owns its current and old record buffers and
// is registered with the table data while bound.
class TestCursor : public roz::testing::FakeCursor {
 public:
  TestCursor(TABSBaseSession& session, std::string table_name);
  ~TestCursor() override;

  // Takes the table's field definitions and registers with the table data.
  void Bind(TestTableData& table_data);
  void Unbind();
  // All fields null and zero.
  void ClearRecord();
  // The current record to the old buffer, as an edit begins.
  void KeepOldRecord();
  void Set(int32_t field_no, TABSVariant& value);
  void SetInt(int32_t field_no, int64_t value);
  void SetText(int32_t field_no, const std::string& text);
  void SetNull(int32_t field_no);

  TestTableData* Table = nullptr;

 private:
  std::vector<uint8_t> current_;
  std::vector<uint8_t> old_;
};

// Puts the cursor on the record whose integer field holds the value, read
// into its buffer; false when there is none.
bool MoveToRecord(TestCursor& cursor, int32_t field_no, int64_t value);
// Puts the cursor on the record at `rid`, read into its buffer.
void MoveToRecordAt(TestCursor& cursor, RecordID rid);
// Every record has exactly its own key in each index, and no index holds
// anything else, as the session sees the table. `records` gets the count.
bool IndexesConsistent(TestTableData& table, int32_t session_id, int64_t& records);

// Makes the table through the database data and the cursor's session, and
// binds the cursor to it.
TestTableData& CreateTestTable(TestDatabaseData& database, TestCursor& cursor, const std::vector<TestField>& fields,
                               const std::vector<TestIndexSpec>& indexes);

}  // namespace roz::test
