// For tests, the probe and the benchmarks of the in-memory and temporary
// engines: a cursor with its own record buffers bound to any table data,
// and SQL services that hand out plain BLOB streams.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cursor/base_session.h"
#include "engine/core/containers/bit_array.h"
#include "engine/core/compression/compressed_blob_stream.h"
#include "engine/core/values/variant.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/table_data.h"
#include "tests/core/fixtures/fake_cursor.h"
#include "tests/storage/test_engine/test_sql_services.h"

namespace roz::test {

// A cursor with its own record buffers, registered with a table data.
class EngineCursor : public roz::testing::FakeCursor {
 public:
  // Keeps only a pointer to the session, which must outlive the cursor. There are no record
  // buffers until Bind, so field access and Read have to wait for it.
  EngineCursor(TABSBaseSession& session, std::string table_name) {
    Session = &session;
    TableName = std::move(table_name);
  }
  // A cursor still bound closes itself in its table here, so the table data must be destroyed
  // after the cursor or unbound from it first.
  ~EngineCursor() override { Unbind(); }

  // Attaches the cursor to a table, leaving any earlier one first. The field layout comes before
  // the buffers, whose size depends on it, and OpenCursor runs once both are in place. The cursor
  // ends before the first record with an all-null record.
  void Bind(TABSTableData& table) {
    Unbind();
    Table = &table;
    TableFieldDefs.Assign(table.FieldManager->FieldDefs);
    TableFieldDefs.CalculateFieldOffsets();
    VisibleFieldDefs.Assign(TableFieldDefs);
    // Visible fields are the table's own in the same order, so visible field 2 refers to table
    // field 2.
    for (int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i) VisibleFieldDefs.GetItem(i).FieldNoReference = i;
    RecordDataSize = RecordBufferSize = RecordSize = TableFieldDefs.GetRecordBufferSize();
    buffer_.assign(static_cast<size_t>(RecordSize) + kRecordBufferTrailer, 0);
    old_.assign(buffer_.size(), 0);
    // Taken after the assigns above, which may move the vectors' storage and would leave earlier
    // pointers dangling.
    CurrentRecordBuffer = buffer_.data();
    OldRecordBuffer = old_.data();
    Bof = true;
    Eof = false;
    table.OpenCursor(*this);
    ClearRecord();
  }
  // Clearing Table makes a second call do nothing, so Bind and the destructor can both call this.
  void Unbind() {
    if (Table != nullptr) Table->CloseCursor(*this);
    Table = nullptr;
  }
  // Makes every field null: the null bitmap leads the record and a set bit means null, so its
  // bytes become 0xFF and the rest, trailer included, zero.
  void ClearRecord() {
    std::fill(buffer_.begin(), buffer_.end(), uint8_t{0});
    std::fill(buffer_.begin(), buffer_.begin() + TableFieldDefs.GetNullBitmapSize(), uint8_t{0xFF});
  }
  void SetInt(int32_t field_no, int64_t value) {
    TABSVariant v;
    v.SetAsInt64(value);
    SetFieldValue(v, field_no, TFieldNumbering::Table);
  }
  // Null comes back as INT64_MIN, so a field that may really hold that value needs IsNull to tell
  // the two apart.
  int64_t GetInt(int32_t field_no) const {
    TABSVariant v;
    GetFieldValue(v, field_no, TFieldNumbering::Table);
    return v.IsNull() ? INT64_MIN : v.GetAsInt64();
  }
  bool IsNull(int32_t field_no) const { return GetBit(field_no, CurrentRecordBuffer); }
  // A copy of the record without the trailer, so two records compare by their own bytes.
  std::vector<uint8_t> Record() const { return {buffer_.begin(), buffer_.begin() + RecordSize}; }
  // Reads the record at the address into the buffer through the record manager.
  bool Read(RecordID record_id) {
    TABSNavigationInfo info;
    info.Mode = grmCurrent;
    info.Position = record_id;
    info.Buffer = CurrentRecordBuffer;
    Table->RecordManager->GetRecordByMode(Session->SessionID, info);
    if (info.Result != grOK) return false;
    // Both vectors got the same size in Bind, so this copy reuses the storage and OldRecordBuffer
    // stays valid.
    old_ = buffer_;  // the record as the edit finds it
    CurrentRecordID = record_id;
    Bof = Eof = false;
    return true;
  }

  // Not owned; null while the cursor is unbound.
  TABSTableData* Table = nullptr;

 private:
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> old_;
};

// A BLOB stream that passes everything to the compressed stream it owns.
class PlainLocalBLOBStream : public ILocalBLOBStream {
 public:
  PlainLocalBLOBStream(std::unique_ptr<TABSCompressedBLOBStream> compressed, int32_t field_no, uint8_t mode,
                       TABSCursor& cursor)
      : compressed_(std::move(compressed)), field_no_(field_no), mode_(mode), cursor_(cursor) {}
  void SetSize(int64_t new_size) override { compressed_->SetSize(new_size); }
  int32_t Read(void* buffer, int32_t count) override { return compressed_->Read(buffer, count); }
  // Modified is set before the write is passed on, so it stays set even if that write throws.
  int32_t Write(const void* buffer, int32_t count) override {
    Modified = true;
    return compressed_->Write(buffer, count);
  }
  int64_t Seek(int64_t offset, SeekOrigin origin) override { return compressed_->Seek(offset, origin); }
  TABSCompressedBLOBStream& CompressedStream() override { return *compressed_; }
  int32_t FieldNo() const override { return field_no_; }
  uint8_t OpenMode() const override { return mode_; }
  TABSCursor& Cursor() const override { return cursor_; }

 private:
  std::unique_ptr<TABSCompressedBLOBStream> compressed_;
  int32_t field_no_;
  uint8_t mode_;
  // Held by reference, so the cursor must outlive the stream.
  TABSCursor& cursor_;
};

class BlobSQLServices : public TestSQLServices {
 public:
  std::unique_ptr<ILocalBLOBStream> CreateLocalBLOBStream(std::unique_ptr<TABSCompressedBLOBStream> compressed,
                                                          int32_t field_no, uint8_t open_mode,
                                                          TABSCursor& cursor) override {
    return std::make_unique<PlainLocalBLOBStream>(std::move(compressed), field_no, open_mode, cursor);
  }
};

}  // namespace roz::test
