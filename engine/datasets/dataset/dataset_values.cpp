// TABSDataSet: the value operations of the SQL layer and the plan
// operators: field values of the current record, the projection and the
// pushed-down condition.
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/dataset/blob_stream.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/errors/engine_error.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_session.h"
#include "platform/os/errors.h"

namespace roz {

namespace {

// The codes the cursor raises for a field number outside its lists.
constexpr int32_t kTableFieldNoCode = 20191;
constexpr int32_t kVisibleFieldNoCode = 10317;
constexpr int32_t kSetTableFieldNoCode = 20192;
constexpr int32_t kSetVisibleFieldNoCode = 20193;

// The cause when a BLOB stream got no engine stream: the table read lock.
constexpr int32_t kTableLockedResult = rrTableLocked;

[[noreturn]] void RaiseInvalidFieldNo(int32_t code, int32_t field_no, int32_t count) {
  throw EABSException(code, "Invalid field number - FieldNo = %d, FieldCount = %d", {field_no, count});
}

const TABSFieldDef& FieldDefOf(const TABSLocalCursor& cursor, int32_t field_no, TFieldNumbering numbering,
                               int32_t native_code) {
  const TABSFieldDefs& defs = numbering == TFieldNumbering::Table ? cursor.TableFieldDefs : cursor.VisibleFieldDefs;
  if (field_no < 0 || field_no >= defs.GetCount()) RaiseInvalidFieldNo(native_code, field_no, defs.GetCount());
  return defs.GetItem(field_no);
}

}  // namespace

platform::Field& TABSDataSet::FieldForValue(int32_t field_no, TFieldNumbering numbering, int32_t native_code) {
  TABSLocalCursor& cursor = *cursor_;
  int32_t visible = field_no;
  if (numbering == TFieldNumbering::Table) {
    // The visible field that shows the table field, under a projection too.
    visible = -1;
    for (int32_t i = 0; i < cursor.VisibleFieldDefs.GetCount(); ++i) {
      if (cursor.VisibleFieldDefs.GetItem(i).FieldNoReference == field_no) {
        visible = i;
        break;
      }
    }
  }
  for (int32_t i = 0; visible >= 0 && i < FieldCount(); ++i) {
    if (Fields(i).FieldNo() == visible + 1) return Fields(i);
  }
  const int32_t count = numbering == TFieldNumbering::Table ? cursor.TableFieldDefs.GetCount()
                                                            : cursor.VisibleFieldDefs.GetCount();
  RaiseInvalidFieldNo(native_code, field_no, count);
}

void TABSDataSet::GetFieldValue(TABSVariant& value, int32_t field_no, TFieldNumbering numbering) {
  TABSLocalCursor& cursor = RequireCursor(10315);
  cursor.CurrentRecordBuffer = StateRecordBuffer();
  const int32_t code = numbering == TFieldNumbering::Table ? kTableFieldNoCode : kVisibleFieldNoCode;
  const TABSFieldDef& def = FieldDefOf(cursor, field_no, numbering, code);
  if (!IsBlobBaseType(def.BaseFieldType)) {
    cursor.GetFieldValue(value, field_no, numbering);
    return;
  }
  value.Clear(def.BaseFieldType);
  value.SetNull();
  platform::Field& field = FieldForValue(field_no, numbering, code);
  TABSBLOBStream stream(field, platform::BlobMode::Read, *this);
  // Without the engine stream the value is unknown, not null.
  if (!stream.HasEngineStream()) RaiseEngineError(kTableLockedResult);
  const int64_t size = stream.Size();
  if (size <= 0) return;
  std::vector<uint8_t> content(static_cast<size_t>(size));
  stream.Seek(int64_t{0}, platform::SeekOrigin::Begin);
  if (stream.Read(static_cast<void*>(content.data()), size) != size) {
    throw platform::EStreamError("Stream read error");
  }
  value.SetBuffer(content.data(), static_cast<int32_t>(size), def.BaseFieldType, CopyMode::Copy);
}

void TABSDataSet::SetFieldValue(TABSVariant& value, int32_t field_no, TFieldNumbering numbering) {
  TABSLocalCursor& cursor = RequireCursor(10316);
  cursor.CurrentRecordBuffer = StateRecordBuffer();
  const int32_t code = numbering == TFieldNumbering::Table ? kSetTableFieldNoCode : kSetVisibleFieldNoCode;
  const TABSFieldDef& def = FieldDefOf(cursor, field_no, numbering, code);
  if (IsBlobBaseType(def.BaseFieldType) && !value.IsNull()) {
    platform::Field& field = FieldForValue(field_no, numbering, code);
    TABSBLOBStream stream(field, platform::BlobMode::Write, *this);
    // Storing nothing while reporting success would lose the value.
    if (!stream.HasEngineStream()) RaiseEngineError(kTableLockedResult);
    const int64_t size = value.DataSize();
    if (stream.Write(value.Data(), size) != size) throw platform::EStreamError("Stream write error");
    stream.Seek(int64_t{0}, platform::SeekOrigin::Current);  // hands the last block over
    return;
  }
  cursor.SetFieldValue(value, field_no, numbering, cursor.CurrentRecordBuffer);
}

void TABSDataSet::CopyFieldValueTo(int32_t field_no, TFieldNumbering numbering, TABSDataSet* dest,
                                   int32_t dest_field_no) {
  TABSLocalCursor& cursor = RequireCursor(10500);
  if (dest == nullptr) ThrowNilPointer(10503);
  TABSLocalCursor& dest_cursor = dest->RequireCursor(10504);
  cursor.CurrentRecordBuffer = StateRecordBuffer();
  dest_cursor.CurrentRecordBuffer = dest->StateRecordBuffer();
  cursor.CopyFieldValue(field_no, numbering, dest_cursor, dest_field_no);
}

void TABSDataSet::CopyFieldValueToCursor(int32_t field_no, TFieldNumbering numbering, TABSCursor& dest_cursor,
                                         int32_t dest_field_no) {
  TABSLocalCursor& cursor = RequireCursor(10500);
  cursor.CurrentRecordBuffer = StateRecordBuffer();
  cursor.CopyFieldValue(field_no, numbering, dest_cursor, dest_field_no);
}

void TABSDataSet::ApplyProjection(const std::vector<std::string>& field_names,
                                  const std::vector<std::string>& alias_names) {
  TABSLocalCursor& cursor = RequireCursor(10320);
  // The projection and the kept cursor go back off in every case; a failed
  // reopen leaves the dataset closed with no cursor kept.
  struct Reset {
    TABSDataSet& dataset;
    ~Reset() {
      if (dataset.cursor_ != nullptr) dataset.cursor_->KeepProjection = false;
      dataset.keep_cursor_ = false;
      if (!dataset.Active()) dataset.cursor_.reset();
    }
  } reset{*this};
  cursor.SetProjection(field_names, alias_names);
  cursor.KeepProjection = true;
  keep_cursor_ = true;
  cursor.Bof = true;
  // The database stays attached across the reopen, so the kept cursor's
  // connection does too.
  SetDBFlag(kProjectionFlag, true);
  struct Release {
    TABSDataSet& dataset;
    ~Release() { dataset.SetDBFlag(kProjectionFlag, false); }
  } release{*this};
  Close();
  Open();
}

void TABSDataSet::SetConditionExpression(IExpression* expression, IExpressionContext* context,
                                         TABSCursor* second_cursor) {
  RequireCursor(10300).SetConditionExpression(expression, context, second_cursor);
}

}  // namespace roz
