// Test tables: definitions from short descriptions, and the bound cursor.
#include "tests/storage/test_engine/test_table.h"

#include <algorithm>
#include <cstring>

#include "engine/core/containers/bit_array.h"
#include "engine/core/schema/constraint_def.h"
#include "engine/core/values/variant.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "tests/storage/test_engine/test_index.h"
#include "tests/storage/test_engine/test_record_manager.h"

namespace roz::test {

// Works only through AddCreated, so definitions already in defs stay in front of the new ones.
void MakeFieldDefs(const std::vector<TestField>& fields, TABSFieldDefs& defs) {
  for (const TestField& field : fields) {
    TABSFieldDef& def = defs.AddCreated();
    def.SetName(field.Name);
    def.SetDataType(field.Type, field.Size);
  }
  // Runs after the last field is added, because the null bitmap at the front of the record grows
  // with the field count and shifts the fields behind it.
  defs.CalculateFieldOffsets();
}

void MakeIndexDefs(const std::vector<TestIndexSpec>& indexes, TABSIndexDefs& defs) {
  for (const TestIndexSpec& index : indexes) {
    TABSIndexDef& def = defs.AddCreated();
    def.SetName(index.Name);
    // The two lists run parallel to Fields, one entry per column: two fields with NoCase set give
    // ASC, ASC and NO_CASE, NO_CASE.
    std::vector<std::string> orders(index.Fields.size(), "ASC");
    std::vector<std::string> cases(index.Fields.size(), index.NoCase ? "NO_CASE" : "CASE");
    def.SetColumnsFromLists(index.Fields, orders, cases);
    def.Unique = index.Unique ? 1 : 0;
    def.Primary = index.Primary ? 1 : 0;
  }
}

TestCursor::TestCursor(TABSBaseSession& session, std::string table_name) {
  Session = &session;
  TableName = std::move(table_name);
}

// Unbind calls into the table data through a plain pointer, so a table must outlive the cursors
// still bound to it.
TestCursor::~TestCursor() { Unbind(); }

void TestCursor::Bind(TestTableData& table_data) {
  // A cursor still bound elsewhere is closed there first, while Table points at the old table.
  Unbind();
  Table = &table_data;
  TableFieldDefs.Assign(table_data.FieldManager->FieldDefs);
  TableFieldDefs.CalculateFieldOffsets();
  VisibleFieldDefs.Assign(TableFieldDefs);
  // Visible field i stands for table field i, so both numberings agree.
  for (int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i) VisibleFieldDefs.GetItem(i).FieldNoReference = i;
  int32_t size = TableFieldDefs.GetRecordBufferSize();
  RecordDataSize = size;
  RecordBufferSize = size;
  // Both buffers get the same length, trailer included, which lets KeepOldRecord copy the whole of
  // one into the other.
  current_.assign(static_cast<size_t>(size) + kRecordBufferTrailer, 0);
  old_.assign(current_.size(), 0);
  // These pointers lead into the vectors and hold until the next Bind resizes them.
  CurrentRecordBuffer = current_.data();
  OldRecordBuffer = old_.data();
  Bof = true;
  Eof = false;
  table_data.OpenCursor(*this);
  // The buffers start as zeros, which would read as fields that are not null; this sets the null
  // bits.
  ClearRecord();
}

void TestCursor::Unbind() {
  // Makes a second call harmless, such as the destructor's after an explicit Unbind.
  if (Table == nullptr) return;
  Table->CloseCursor(*this);
  Table = nullptr;
}

void TestCursor::ClearRecord() {
  std::memset(CurrentRecordBuffer, 0, current_.size());
  // A set bit means null. The bitmap is filled after the zeroing, which would otherwise wipe it.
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

// Sets only the null bit; the field's bytes keep their old content.
void TestCursor::SetNull(int32_t field_no) { SetBit(true, field_no, CurrentRecordBuffer); }

// Scans the records in order and stops at the first match. When nothing matches, the cursor is
// left on the last record read, not where it began.
bool MoveToRecord(TestCursor& cursor, int32_t field_no, int64_t value) {
  for (RecordID rid : cursor.Table->Records().AllRecords(cursor.Session->SessionID)) {
    MoveToRecordAt(cursor, rid);
    TABSVariant field;
    cursor.GetFieldValue(field, field_no, TFieldNumbering::Table);
    if (!field.IsNull() && field.GetAsInt64() == value) return true;
  }
  return false;
}

// Reads straight by address into the cursor's own buffer, without stepping through the records in
// between.
void MoveToRecordAt(TestCursor& cursor, RecordID rid) {
  TABSNavigationInfo info;
  info.Position = rid;
  info.Buffer = cursor.CurrentRecordBuffer;
  cursor.Table->RecordManager->GetRecordByMode(cursor.Session->SessionID, info);
  cursor.CurrentRecordID = rid;
  cursor.Bof = false;
  cursor.Eof = false;
}

bool IndexesConsistent(TestTableData& table, int32_t session_id, int64_t& records) {
  std::vector<RecordID> all = table.Records().AllRecords(session_id);
  // Set before any check, so the count is good even when the result is false.
  records = static_cast<int64_t>(all.size());
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(table.RecordManager->RecordBufferSize, 1)), 0);
  TABSIndexDefs& defs = table.IndexManager->IndexDefs;
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    auto& index = dynamic_cast<TestIndex&>(table.IndexManager->GetIndex(defs.GetItem(i).ObjectID));
    std::vector<TestIndex::Entry> entries = index.Entries(session_id);
    // Equal counts plus a match for each record rule out stray entries. With records 1, 2, 3 and
    // entries for 1, 2, 2 the counts agree, but the search for 3 fails.
    if (entries.size() != all.size()) return false;
    for (RecordID rid : all) {
      TABSNavigationInfo info;
      info.Position = rid;
      info.Buffer = buffer.data();
      table.RecordManager->GetRecordByMode(session_id, info);
      std::vector<uint8_t> key = index.KeyOf(buffer.data());
      bool found = std::any_of(entries.begin(), entries.end(),
                               [&](const TestIndex::Entry& e) { return e.Record == rid && e.Key == key; });
      if (!found) return false;
    }
  }
  return true;
}

TestTableData& CreateTestTable(TestDatabaseData& database, TestCursor& cursor, const std::vector<TestField>& fields,
                               const std::vector<TestIndexSpec>& indexes) {
  auto& table = dynamic_cast<TestTableData&>(database.GetTableData(cursor));
  TABSFieldDefs field_defs;
  MakeFieldDefs(fields, field_defs);
  TABSIndexDefs index_defs;
  MakeIndexDefs(indexes, index_defs);
  TABSConstraintDefs constraint_defs;
  table.CreateTable(cursor, field_defs, index_defs, constraint_defs);
  // Bind copies its layout from the table's field manager, so it has to follow CreateTable.
  cursor.Bind(table);
  return table;
}

}  // namespace roz::test
