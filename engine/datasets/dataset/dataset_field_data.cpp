// TABSDataSet: field values between the cursor's record form and the
// framework's native forms.
//
// The cursor hands most values over as they are; what differs:
//   DATE       engine day number (693594 = 1899-12-30) = native day number
//   TIME       milliseconds since midnight = native
//   DATETIME   engine time stamp (day, milliseconds) <-> native milliseconds
//              ((date-time + 693594) x 86400000, a double)
//   TIMESTAMP  engine time stamp <-> the date-time itself (ConvertFieldValue)
//   BYTES      Size + 1 bytes in the record <-> Size bytes
//   VARBYTES   Size + 1 bytes in the record, zero-padded <-> a uint16 length
//              and Size bytes; trailing zero bytes do not count
//   WIDESTRING the record form and the native form are both Size + 1 UTF-16
//              units; storing cuts at Size units
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/cursor_field_buffer.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/values/date_encoding.h"
#include "engine/core/values/little_endian.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/records/record_values.h"
#include "engine/datasets/local/local_cursor.h"
#include "platform/db/database_error.h"

namespace roz {

using platform::DataSetState;
using platform::Field;
using platform::FieldType;

namespace {

constexpr int32_t kNotEditingCode = 10007;
constexpr int32_t kNotInIndexCode = 20019;

double TimeStampToNativeMilliseconds(const TABSTimeStamp& stamp) {
  return (TimeStampToDateTime(stamp) + kDateDelta) * static_cast<double>(kMSecsPerDay);
}

}  // namespace

std::vector<uint8_t>& TABSDataSet::FieldScratch(size_t size) const {
  if (field_scratch_.size() < size) field_scratch_.resize(size);
  return field_scratch_;
}

bool TABSDataSet::ReadFieldData(const Field& field, void* dest) const {
  if (!Active() || cursor_ == nullptr) return false;
  const uint8_t* record = StateRecordBuffer();
  if (record == nullptr) return false;
  const int32_t field_no = field.FieldNo() - 1;
  if (field_no < 0) return false;
  const TABSFieldDefs& visible_defs = cursor_->VisibleFieldDefs;
  // A number out of range is refused by the cursor's own read.
  if (field_no >= visible_defs.GetCount()) return cursor_->GetFieldData(field_no, dest, record);
  const TABSFieldDef& def = visible_defs.GetItem(field_no);
  const int32_t table_field_no = def.FieldNoReference;
  if (table_field_no < 0 || table_field_no >= cursor_->TableFieldDefs.GetCount()) {
    return cursor_->GetFieldData(field_no, dest, record);
  }
  // The null mark is read here: a null test (most reads start with one)
  // needs nothing more.
  if (GetBit(table_field_no, record)) return false;
  if (dest == nullptr) return true;
  switch (field.DataType()) {
    case platform::ftDateTime: {
      uint8_t stamp[TABSTimeStamp::kSize];
      if (!cursor_->GetFieldData(field_no, stamp, record)) return false;
      StoreLE<double>(dest, TimeStampToNativeMilliseconds(TABSTimeStamp::Read(stamp)));
      return true;
    }
    case platform::ftBytes:
    case platform::ftVarBytes: {
      std::vector<uint8_t>& scratch = FieldScratch(static_cast<size_t>(def.DataSize));
      if (!cursor_->GetFieldData(field_no, scratch.data(), record)) return false;
      const auto size = static_cast<size_t>(field.Size());
      if (field.DataType() == platform::ftBytes) {
        std::memcpy(dest, scratch.data(), size);
      } else {
        const auto length = static_cast<size_t>(VarBytesLength(scratch.data(), static_cast<int32_t>(size)));
        StoreLE<uint16_t>(dest, static_cast<uint16_t>(length));
        std::memcpy(static_cast<uint8_t*>(dest) + 2, scratch.data(), size);
      }
      return true;
    }
    default:
      break;
  }
  if (def.DataSize > field.DataSize() && field.DataSize() > 0 &&
      (field.DataType() == platform::ftString || field.DataType() == platform::ftFixedChar ||
       field.DataType() == platform::ftGuid || field.DataType() == platform::ftWideString)) {
    // A field made smaller than the table's: the text is cut to it.
    std::vector<uint8_t>& scratch = FieldScratch(static_cast<size_t>(def.DataSize));
    if (!cursor_->GetFieldData(field_no, scratch.data(), record)) return false;
    std::memcpy(dest, scratch.data(), static_cast<size_t>(field.DataSize()));
    const int unit = field.DataType() == platform::ftWideString ? 2 : 1;
    std::memset(static_cast<uint8_t*>(dest) + field.DataSize() - unit, 0, static_cast<size_t>(unit));
    return true;
  }
  CopyRecordFieldOut(table_field_no, cursor_->TableFieldDefs.GetItem(table_field_no), dest, record);
  return true;
}

void TABSDataSet::StoreFieldData(Field& field, const void* data) {
  switch (State()) {
    case DataSetState::Edit:
    case DataSetState::Insert:
    case DataSetState::SetKey:
    case DataSetState::CalcFields:
    case DataSetState::Filter:
    case DataSetState::NewValue:
    case DataSetState::InternalCalc:
      break;
    default:
      throw EABSException(kNotEditingCode, "Dataset not in edit or insert mode");
  }
  if (State() == DataSetState::SetKey &&
      (field.FieldNo() <= 0 || (!index_field_numbers_.empty() && !IsIndexField(field)))) {
    throw EABSException(kNotInIndexCode, "Field %s is not in the current index", {field.DisplayName()});
  }
  TABSLocalCursor& cursor = RequireCursor(10051);
  uint8_t* record = StateRecordBuffer();
  if (record == nullptr) ThrowNilPointer(10051);
  StoreNativeFieldValue(cursor, field.FieldNo() - 1, field.DataType(), field.Size(), field.DataSize(), data, record,
                        field_scratch_);
}

void TABSDataSet::ConvertFieldValue(Field& field, const void* source, void* dest, bool to_native) {
  switch (field.DataType()) {
    case platform::ftWideString: {
      // Size + 1 units either way; the text ends at its first zero, and the
      // last unit is always the terminator.
      const auto units = static_cast<size_t>(field.Size()) + 1;
      const auto* from = static_cast<const uint8_t*>(source);
      auto* to = static_cast<uint8_t*>(dest);
      size_t length = 0;
      while (length < units - 1 && LoadLE<char16_t>(from + length * 2) != 0) ++length;
      std::memmove(to, from, length * 2);
      std::memset(to + length * 2, 0, (units - length) * 2);
      return;
    }
    case platform::ftTimeStamp:
      if (to_native) {
        StoreLE<double>(dest, TimeStampToDateTime(TABSTimeStamp::Read(source)));
      } else {
        DateTimeToTimeStamp(LoadLE<double>(source)).Write(dest);
      }
      return;
    default:
      platform::DataSet::ConvertFieldValue(field, source, dest, to_native);
  }
}

}  // namespace roz
