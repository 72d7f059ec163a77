// The disk test session and cursor.
#include "tests/storage/test_engine/disk_test_cursor.h"

#include <cstring>

#include "engine/core/compression/compressed_blob_stream.h"
#include "engine/core/containers/bit_array.h"
#include "engine/core/schema/constraint_def.h"
#include "engine/core/streams/memory_stream.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/values/variant.h"
#include "engine/storage/table/blob_opening.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "tests/storage/test_engine/test_index.h"

namespace roz::test {

// The session keeps a reference to the database and does not connect yet. The database must
// outlive it, since the destructor may still disconnect.
DiskTestSession::DiskTestSession(TABSDiskDatabaseData& database, bool multi_user) : database_(database) {
  MultiUser = multi_user;
}

DiskTestSession::~DiskTestSession() {
  // An exception that left a destructor would end the program, so a failed disconnect is
  // swallowed.
  try {
    Disconnect();
  } catch (...) {
  }
}

void DiskTestSession::Connect() {
  if (connected_) return;
  database_.ConnectSession(*this);
  // The flag is set after the call, so a session whose connect threw counts as not connected and
  // is not disconnected later.
  connected_ = true;
}

void DiskTestSession::Disconnect() {
  if (!connected_) return;
  database_.DisconnectSession(*this);
  // If the disconnect throws, the flag stays true and the destructor tries once more.
  connected_ = false;
}

void DiskTestSession::Commit(TFlushOnCommit flush) {
  database_.Commit(SessionID, flush);
  // The flag falls after the commit has returned: if the commit throws, the session is still in
  // its transaction and can be rolled back. Rollback clears it first, so the transaction counts as
  // over even when the rollback throws.
  InTransaction = false;
}

void DiskTestSession::Rollback() {
  InTransaction = false;
  database_.Rollback(SessionID);
}

DiskTestCursor::DiskTestCursor(DiskTestSession& session, std::string table_name) {
  // The cursor keeps a plain pointer, so the session must stay alive while the cursor uses it. The
  // casts in Create and Open rely on it being a DiskTestSession.
  Session = &session;
  TableName = std::move(table_name);
}

DiskTestCursor::~DiskTestCursor() {
  try {
    Close();
  } catch (...) {
  }
}

void DiskTestCursor::Create(const std::vector<TestField>& fields, const std::vector<TestIndexSpec>& indexes) {
  TABSFieldDefs field_defs;
  MakeFieldDefs(fields, field_defs);
  Create(field_defs, indexes);
}

void DiskTestCursor::Create(TABSFieldDefs& field_defs, const std::vector<TestIndexSpec>& indexes) {
  TABSIndexDefs index_defs;
  MakeIndexDefs(indexes, index_defs);
  // As the callers that make tables do: a unique or primary index brings its constraint.
  TABSConstraintDefs constraints;
  for (int32_t i = 0; i < index_defs.GetCount(); ++i) ConvertIndexDefsToConstraints(index_defs.GetItem(i), constraints);
  auto& database = static_cast<DiskTestSession*>(Session)->Database();
  auto& table = static_cast<TABSDiskTableData&>(database.GetTableData(*this));
  table.CreateTable(*this, field_defs, index_defs, constraints);
}

void DiskTestCursor::Open() {
  // Closing first gives up the table and BLOBs of an earlier opening before the buffers are laid
  // out anew.
  Close();
  auto& database = static_cast<DiskTestSession*>(Session)->Database();
  auto& table = static_cast<TABSDiskTableData&>(database.GetTableData(*this));
  // The flag must be in place before OpenCursor runs. It is assigned on each opening, so a repair
  // asked for earlier does not linger.
  table.RepairOnOpen = OpenForRepair;
  table.OpenCursor(*this);
  // Table is set after OpenCursor has succeeded; if that throws, IsOpen stays false and Close has
  // nothing to do.
  Table = &table;
  TakeLayout();
}

void DiskTestCursor::TakeLayout() {
  TableFieldDefs.Assign(Table->FieldManager->FieldDefs);
  TableFieldDefs.CalculateFieldOffsets();
  VisibleFieldDefs.Assign(TableFieldDefs);
  // The visible fields are a plain copy of the table's, so each refers to the field with its own
  // number.
  for (int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i) VisibleFieldDefs.GetItem(i).FieldNoReference = i;
  const int32_t size = TableFieldDefs.GetRecordBufferSize();
  RecordDataSize = size;
  RecordBufferSize = size;
  // The trailer is extra room behind the record and is not part of RecordDataSize or
  // RecordBufferSize.
  current_.assign(static_cast<size_t>(size) + kRecordBufferTrailer, 0);
  old_.assign(current_.size(), 0);
  // The raw pointers are taken after both assigns, because assign may move a vector's storage.
  CurrentRecordBuffer = current_.data();
  OldRecordBuffer = old_.data();
  Bof = true;
  Eof = false;
  // ClearRecord hands the current buffer to the table, so it must come after the buffer is zeroed
  // and its pointer set.
  ClearRecord();
}

void DiskTestCursor::Close() {
  if (Table == nullptr) return;
  TABSDiskTableData* table = Table;
  // Table is cleared before the work starts, so if a step below throws, the cursor counts as
  // closed and a second Close does not repeat the steps. The local pointer carries the table
  // through them.
  Table = nullptr;
  table->ReleaseRecordBlobs(CurrentRecordBuffer);
  table->ReleaseRecordBlobs(OldRecordBuffer);
  table->CloseCursor(*this);
}

void DiskTestCursor::ClearRecord() {
  if (Table != nullptr) Table->ReleaseRecordBlobs(CurrentRecordBuffer);
  std::memset(CurrentRecordBuffer, 0, current_.size());
  // The null bitmap lies at the front of the record and a set bit means null, so the cleared
  // record has all fields null. It must follow the zeroing, which would wipe it.
  std::memset(CurrentRecordBuffer, 0xFF, static_cast<size_t>(TableFieldDefs.GetNullBitmapSize()));
}

void DiskTestCursor::KeepOldRecord() { std::memcpy(OldRecordBuffer, CurrentRecordBuffer, current_.size()); }

void DiskTestCursor::SetInt(int32_t field_no, int64_t value) {
  TABSVariant variant;
  variant.SetAsInt64(value);
  // The value passes through a variant, so SetFieldValue converts it to the field's type.
  // TFieldNumbering::Table makes field_no count in the table's field order.
  SetFieldValue(variant, field_no, TFieldNumbering::Table);
}

void DiskTestCursor::SetText(int32_t field_no, const std::string& text) {
  TABSVariant variant;
  variant.SetAsString(text);
  SetFieldValue(variant, field_no, TFieldNumbering::Table);
}

void DiskTestCursor::SetNull(int32_t field_no) { SetBit(true, field_no, CurrentRecordBuffer); }

// BLOB values go in and come out as the field stores them: compressed in
// blocks by the field's algorithm, mode and block size, or raw.

void DiskTestCursor::SetBlob(int32_t field_no, const std::vector<uint8_t>& bytes) {
  // The bytes handed to the table are a 20-byte header and then the stored data: block count at 0,
  // uncompressed size at 4, stored size at 12. If 100 bytes are stored, data is 120 long. An empty
  // value gets no header at all.
  std::vector<uint8_t> data;
  if (!bytes.empty()) {
    TABSMemoryStream base;
    TABSCompressedBLOBStream blob(base, ChainTolerance::Strict, BlobOpen::Empty,
                                  BlobSettingsOf(TableFieldDefs.GetItem(field_no)));
    blob.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    const auto stored = static_cast<size_t>(base.Size());
    data.assign(20 + stored, 0);
    StoreLE<uint32_t>(data.data(), static_cast<uint32_t>(blob.Descriptor().BlockCount));
    StoreLE<int64_t>(data.data() + 4, blob.Descriptor().UncompressedSize);
    StoreLE<int64_t>(data.data() + 12, static_cast<int64_t>(stored));
    // Writing left the stream at its end, so it must be rewound before the stored bytes are read
    // back.
    base.SetPosition(0);
    base.ReadBuffer(data.data() + 20, static_cast<int32_t>(stored));
  }
  Table->SetBlobData(*this, CurrentRecordBuffer, field_no, data);
}

int64_t DiskTestCursor::GetInt(int32_t field_no) {
  TABSVariant variant;
  GetFieldValue(variant, field_no, TFieldNumbering::Table);
  return variant.GetAsInt64();
}

std::string DiskTestCursor::GetText(int32_t field_no) {
  TABSVariant variant;
  GetFieldValue(variant, field_no, TFieldNumbering::Table);
  return variant.GetAsString();
}

bool DiskTestCursor::IsNull(int32_t field_no) { return GetBit(field_no, CurrentRecordBuffer); }

std::vector<uint8_t> DiskTestCursor::GetBlob(int32_t field_no) {
  std::vector<uint8_t> data = Table->GetBlobData(*this, CurrentRecordBuffer, field_no);
  // The local vector has its own bytes, so the record's BLOBs can be released at once.
  Table->ReleaseRecordBlobs(CurrentRecordBuffer);
  // Less than a header means that there is no value, and the result is empty.
  if (data.size() < 20) return {};
  TABSMemoryStream base;
  if (data.size() > 20) base.WriteBuffer(data.data() + 20, static_cast<int32_t>(data.size() - 20));
  base.SetPosition(0);
  // Algorithm, mode and block size come from the field definition; the header supplies just the
  // two counts needed to open the stream. The stored size at offset 12 is not read, as the length
  // of data already gives it.
  TABSBLOBDescriptor descriptor = BlobSettingsOf(TableFieldDefs.GetItem(field_no));
  descriptor.BlockCount = LoadLE<uint32_t>(data.data());
  descriptor.UncompressedSize = LoadLE<int64_t>(data.data() + 4);
  TABSCompressedBLOBStream blob(base, ChainTolerance::Strict, BlobOpen::Stored, descriptor);
  std::vector<uint8_t> bytes(static_cast<size_t>(blob.Size()));
  blob.SetPosition(0);
  if (!bytes.empty()) blob.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

bool DiskTestCursor::Insert() { return static_cast<bool>(Table->InsertRecord(*this)); }
bool DiskTestCursor::Update() { return static_cast<bool>(Table->UpdateRecord(*this)); }
bool DiskTestCursor::Delete() { return static_cast<bool>(Table->DeleteRecord(*this)); }

TABSGetRecordResult DiskTestCursor::Move(TABSGetRecordMode mode) {
  // The record's BLOBs are released before the move, while the buffer still refers to them.
  Table->ReleaseRecordBlobs(CurrentRecordBuffer);
  return Table->GetRecordPhysical(*this, mode);
}

bool DiskTestCursor::FirstRecord() {
  // With Bof set, a step forward lands on the first record. The result is false for an empty
  // table, but also for any other outcome than grOK.
  Bof = true;
  Eof = false;
  return Move(grmNext) == grOK;
}

bool DiskTestCursor::NextRecord() { return Move(grmNext) == grOK; }

ScopedDiskIndexFactory::ScopedDiskIndexFactory(FailureInjector& failures) {
  // The factory captures the injector by reference, so the injector must live as long as the
  // registration.
  RegisterIndexFactory([&failures](TABSBaseIndexManager& manager) -> std::unique_ptr<TABSIndex> {
    return std::make_unique<TestIndex>(manager, failures);
  });
}

// The registration is reset to null and not to an earlier factory, so the end of an inner scope
// would also end an outer one.
ScopedDiskIndexFactory::~ScopedDiskIndexFactory() { RegisterIndexFactory(nullptr); }

std::vector<std::string> DumpRows(DiskTestCursor& cursor) {
  std::vector<std::string> rows;
  for (bool found = cursor.FirstRecord(); found; found = cursor.NextRecord()) {
    std::string row;
    for (int32_t i = 0; i < cursor.TableFieldDefs.GetCount(); ++i) {
      if (i > 0) row += '|';
      const TABSFieldDef& field = cursor.TableFieldDefs.GetItem(i);
      if (cursor.IsNull(i)) {
        row += "NULL";
      } else if (IsBlobBaseType(field.BaseFieldType)) {
        std::vector<uint8_t> bytes = cursor.GetBlob(i);
        // The full length and at most the first 8 bytes are shown: "hello world" gives
        // "blob11:hello wo". An empty value that is not null gives "blob0:".
        row += "blob" + std::to_string(bytes.size()) + ":" + std::string(bytes.begin(), bytes.end()).substr(0, 8);
      } else {
        row += cursor.GetText(i);
      }
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace roz::test
