// Test tables: definitions from short descriptions, and the bound cursor.
#include "tests/storage/test_engine/test_table.h"

#include <cstring>

#include "engine/core/bit_array.h"
#include "engine/core/constraint_def.h"
#include "engine/core/variant.h"
#include "engine/storage/field_manager.h"

namespace roz::test {

void MakeFieldDefs(const std::vector<TestField>& fields, TABSFieldDefs& defs) {
  for (const TestField& field : fields) {
    TABSFieldDef& def = defs.AddCreated();
    def.SetName(field.Name);
    def.SetDataType(field.Type, field.Size);
  }
  defs.CalculateFieldOffsets();
}

void MakeIndexDefs(const std::vector<TestIndexSpec>& indexes, TABSIndexDefs& defs) {
  for (const TestIndexSpec& index : indexes) {
    TABSIndexDef& def = defs.AddCreated();
    def.SetName(index.Name);
    std::vector<std::string> orders(index.Fields.size(), "ASC");
    std::vector<std::string> cases(index.Fields.size(), "CASE");
    def.SetColumnsFromLists(index.Fields, orders, cases);
    def.Unique = index.Unique ? 1 : 0;
    def.Primary = index.Primary ? 1 : 0;
  }
}

TestCursor::TestCursor(TABSBaseSession& session, std::string table_name) {
  Session = &session;
  TableName = std::move(table_name);
}

TestCursor::~TestCursor() { Unbind(); }

void TestCursor::Bind(TestTableData& table_data) {
  Unbind();
  Table = &table_data;
  TableFieldDefs.Assign(table_data.FieldManager->FieldDefs);
  TableFieldDefs.CalculateFieldOffsets();
  VisibleFieldDefs.Assign(TableFieldDefs);
  for (int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i) VisibleFieldDefs.GetItem(i).FieldNoReference = i;
  int32_t size = TableFieldDefs.GetRecordBufferSize();
  RecordDataSize = size;
  RecordBufferSize = size;
  current_.assign(static_cast<size_t>(size) + kRecordBufferTrailer, 0);
  old_.assign(current_.size(), 0);
  CurrentRecordBuffer = current_.data();
  OldRecordBuffer = old_.data();
  Bof = true;
  Eof = false;
  table_data.OpenCursor(*this);
  ClearRecord();
}

void TestCursor::Unbind() {
  if (Table == nullptr) return;
  Table->CloseCursor(*this);
  Table = nullptr;
}

void TestCursor::ClearRecord() {
  std::memset(CurrentRecordBuffer, 0, current_.size());
  std::memset(CurrentRecordBuffer, 0xFF, static_cast<size_t>(TableFieldDefs.GetNullBitmapSize()));
}

void TestCursor::KeepOldRecord() { std::memcpy(OldRecordBuffer, CurrentRecordBuffer, current_.size()); }

void TestCursor::Set(int32_t field_no, TABSVariant& value) {
  SetFieldValue(value, field_no, TFieldNumbering::Table);
}

void TestCursor::SetInt(int32_t field_no, int64_t value) {
  TABSVariant v;
  v.SetAsInt64(value);
  Set(field_no, v);
}

void TestCursor::SetText(int32_t field_no, const std::string& text) {
  TABSVariant v;
  v.SetAsString(text);
  Set(field_no, v);
}

void TestCursor::SetNull(int32_t field_no) { SetBit(true, field_no, CurrentRecordBuffer); }

TestTableData& CreateTestTable(TestDatabaseData& database, TestCursor& cursor, const std::vector<TestField>& fields,
                               const std::vector<TestIndexSpec>& indexes) {
  auto& table = dynamic_cast<TestTableData&>(database.GetTableData(cursor));
  TABSFieldDefs field_defs;
  MakeFieldDefs(fields, field_defs);
  TABSIndexDefs index_defs;
  MakeIndexDefs(indexes, index_defs);
  TABSConstraintDefs constraint_defs;
  table.CreateTable(cursor, field_defs, index_defs, constraint_defs);
  cursor.Bind(table);
  return table;
}

}  // namespace roz::test
