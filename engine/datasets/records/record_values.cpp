/*
 * Turns engine values into record bytes in two steps. StoreValueInRecord picks a helper by the
 * field's framework type to build the native form, and StoreNativeFieldValue turns that form into
 * what the cursor's SetFieldData takes; a BLOB value that is not NULL bypasses the second step and
 * goes to WriteBlobValue. The TABSRecordField that steers this is built from a component's field
 * or from the cursor's own definitions. Types are to be checked before storing, because an unknown
 * one would be handled as a BLOB, and required values once the record is filled. The scratch
 * vector is shared by successive calls and only grows.
 */
#include "engine/datasets/records/record_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string_view>

#include "engine/core/errors/exception.h"
#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/values/date_encoding.h"
#include "engine/core/values/integer_key_bounds.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/local/local_cursor.h"
#include "platform/db/database_error.h"
#include "platform/db/field.h"
#include "platform/db/field_type.h"
#include "platform/db/names.h"
#include "platform/text/code_page.h"
#include "platform/text/char_boundary.h"
#include "platform/text/date_time.h"

namespace roz {

namespace record_values_detail {

using platform::FieldType;

constexpr int32_t kOutOfRangeCode = 30833;
// The text size a component gives a GUID field.
constexpr int32_t kGuidTextSize = 38;

// Undoes the ftDateTime form StoreDateTime builds: dividing by the milliseconds of a day gives
// days with the time as their fraction, and taking kDateDelta off moves the count back to the day
// zero of TDateTime.
TABSTimeStamp NativeMillisecondsToTimeStamp(double milliseconds) {
  return DateTimeToTimeStamp(milliseconds / platform::kMSecsPerDay - platform::kDateDelta);
}

std::string IntegerText(int64_t value) { return std::to_string(value); }

// Passes the framework field's own Size and DataSize, which may differ from those of the table's
// definition; StoreNativeFieldValue evens out the difference. A null data pointer makes the field
// NULL.
void StoreNative(TABSLocalCursor& cursor, const TABSRecordField& field, const void* data, uint8_t* record,
                 std::vector<uint8_t>& scratch) {
  StoreNativeFieldValue(cursor, field.FieldNo, field.DataType, field.Size, field.DataSize, data, record, scratch);
}

// The framework field's own range check of an integer it is given.
void CheckFieldRange(const TABSRecordField& field, int64_t value, int64_t low, int64_t high) {
  // Both bounds are allowed values: with 0 to 65535, 65535 passes and 65536 raises.
  if (value < low || value > high) {
    throw platform::DatabaseError(IntegerText(value) + " is not a valid value for field '" + field.DisplayName +
                                  "'. The allowed range is " + IntegerText(low) + " to " + IntegerText(high));
  }
}

// An integer in the field's native form, after the field's range check.
void StoreInteger(TABSLocalCursor& cursor, const TABSRecordField& field, int64_t value, uint8_t* record,
                  std::vector<uint8_t>& scratch) {
  // Large and aligned enough for the widest integer. Each case fills only the first bytes its type
  // uses, and the rest stay zero.
  alignas(8) unsigned char native[8] = {};
  switch (field.DataType) {
    case platform::ftSmallint: {
      // The check has to come before the cast, which would otherwise wrap without notice: 70000
      // would become 4464 in 16 bits.
      CheckFieldRange(field, value, INT16_MIN, INT16_MAX);
      const auto narrow = static_cast<int16_t>(value);
      std::memcpy(native, &narrow, sizeof(narrow));
      break;
    }
    case platform::ftWord: {
      CheckFieldRange(field, value, 0, UINT16_MAX);
      const auto narrow = static_cast<uint16_t>(value);
      std::memcpy(native, &narrow, sizeof(narrow));
      break;
    }
    // An int64_t cannot leave this type's range, so there is nothing to check.
    case platform::ftLargeint: std::memcpy(native, &value, sizeof(value)); break;
    // Takes ftInteger and ftAutoInc, both with a 32-bit native form.
    default: {
      CheckFieldRange(field, value, INT32_MIN, INT32_MAX);
      const auto narrow = static_cast<int32_t>(value);
      std::memcpy(native, &narrow, sizeof(narrow));
      break;
    }
  }
  StoreNative(cursor, field, native, record, scratch);
}

void StoreDateTime(TABSLocalCursor& cursor, const TABSRecordField& field, TDateTime value, uint8_t* record,
                   std::vector<uint8_t>& scratch) {
  switch (field.DataType) {
    case platform::ftDate: {
      // A date is the count of days alone, shifted by kDateDelta; the time of day in the value is
      // dropped.
      const int32_t native = platform::SplitDateTime(value).day + platform::kDateDelta;
      StoreNative(cursor, field, &native, record, scratch);
      return;
    }
    case platform::ftTime: {
      // A time is the milliseconds since midnight, so 00:01:00 is 60000; the day is dropped.
      const int32_t native = platform::SplitDateTime(value).msec;
      StoreNative(cursor, field, &native, record, scratch);
      return;
    }
    case platform::ftDateTime: {
      // Day and time are joined into one count of milliseconds. For noon, parts.msec is 43200000,
      // added to the shifted day times the milliseconds of a day. StoreNativeFieldValue splits the
      // count again to make the stored stamp.
      const platform::DayAndTime parts = platform::SplitDateTime(value);
      const double native =
          (static_cast<double>(parts.day) + platform::kDateDelta) * platform::kMSecsPerDay + parts.msec;
      StoreNative(cursor, field, &native, record, scratch);
      return;
    }
    default: {
      // A time stamp's native form is the date-time itself; the dataset
      // turns it into the stored stamp before it stores it.
      uint8_t stamp[TABSTimeStamp::kSize];
      DateTimeToTimeStamp(value).Write(stamp);
      StoreNative(cursor, field, stamp, record, scratch);
      return;
    }
  }
}

void StoreEngineText(TABSLocalCursor& cursor, const TABSRecordField& field, std::string_view text, uint8_t* record,
                     std::vector<uint8_t>& scratch) {
  // The buffer starts as zeros, so whatever the text does not fill is already padded. DataSize
  // must be at least Size, since up to Size bytes are copied into it.
  std::string native(static_cast<size_t>(field.DataSize), '\0');
  // Size counts bytes, not characters. A character that would cross the limit is left out whole:
  // with Size 5 and a text of four single bytes and one two-byte character, 4 bytes are kept.
  const size_t keep = platform::CutAtCharBoundary(text, static_cast<size_t>(field.Size));
  std::memcpy(native.data(), text.data(), keep);
  StoreNative(cursor, field, native.data(), record, scratch);
}

void StoreWideText(TABSLocalCursor& cursor, const TABSRecordField& field, std::u16string_view value, uint8_t* record,
                   std::vector<uint8_t>& scratch) {
  // Size counts UTF-16 units here. With Size 4 and five units whose fourth is a high surrogate,
  // keep drops from 4 to 3. A value that fits whole is not shortened, even if it ends in a lone
  // surrogate.
  size_t keep = std::min(value.size(), static_cast<size_t>(field.Size));
  // Never keep half of a surrogate pair.
  if (keep > 0 && keep < value.size() && value[keep - 1] >= 0xD800 && value[keep - 1] <= 0xDBFF) --keep;
  // The record form ends at the first zero unit, as the dataset converts
  // the native form.
  const size_t length = std::min(keep, std::u16string_view(value.data(), keep).find(u'\0'));
  // One unit more than Size, so a text of full length still ends in a zero unit.
  std::u16string native(static_cast<size_t>(field.Size + 1), u'\0');
  std::memcpy(native.data(), value.data(), length * sizeof(char16_t));
  StoreNative(cursor, field, native.data(), record, scratch);
}

void StoreBytes(TABSLocalCursor& cursor, const TABSRecordField& field, std::string_view bytes, uint8_t* record,
                std::vector<uint8_t>& scratch) {
  // For ftBytes the zeros are the padding of a short value. For ftVarBytes they fill the room
  // behind the counted bytes, and DataSize must hold Size bytes and the two-byte count.
  std::string native(static_cast<size_t>(field.DataSize), '\0');
  if (field.DataType == platform::ftBytes) {
    std::memcpy(native.data(), bytes.data(), std::min(bytes.size(), native.size()));
  } else {
    // The count is taken after the cut to Size, so it never promises more bytes than follow it: 3
    // bytes into Size 5 give a count of 3, and 8 bytes give a count of 5. StoreNativeFieldValue
    // reads this count back to know how much to take.
    const auto length = static_cast<uint16_t>(std::min(bytes.size(), static_cast<size_t>(field.Size)));
    std::memcpy(native.data(), &length, sizeof(length));
    std::memcpy(native.data() + 2, bytes.data(), length);
  }
  StoreNative(cursor, field, native.data(), record, scratch);
}

// BLOBs are addressed by the table's field number, not by the visible one that SetFieldData takes.
// The bytes are copied into a vector, so data need only live for the call.
void WriteBlob(TABSLocalCursor& cursor, const TABSRecordField& field, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  cursor.WriteBlobValue(field.TableFieldNo, std::vector<uint8_t>(bytes, bytes + size));
}

// The wide form is written as raw UTF-16 units, two bytes each, so "abc" gives 6 bytes; the other
// form is the string's bytes as GetAsString gives them. Neither is cut to a size.
void WriteText(TABSLocalCursor& cursor, const TABSRecordField& field, const TABSVariant& value, bool wide) {
  if (wide) {
    const std::u16string text = value.GetAsWideString();
    WriteBlob(cursor, field, text.data(), text.size() * 2);
  } else {
    const std::string text = value.GetAsString();
    WriteBlob(cursor, field, text.data(), text.size());
  }
}

}  // namespace record_values_detail

bool IsBinaryValue(const TABSVariant& value) {
  const TABSBaseType type = value.BaseType();
  return type == btBlob || type == btBytes || type == btVarBytes;
}

bool IsWideValue(const TABSVariant& value) {
  const TABSBaseType type = value.BaseType();
  return IsWideStringBaseType(type) || type == btWideMemo;
}

void CheckIntegerColumnRange(const TABSVariant& value, TABSBaseType type, const std::string& display_name) {
  TIntegerRange range;
  if (!value.IsNumeric() || !IntegerTypeRange(type, range)) return;
  const int64_t low = range.Low;
  const int64_t high = range.High;
  const long double number = std::trunc(value.GetAsExtended());
  if (number >= static_cast<long double>(low) && number <= static_cast<long double>(high)) return;
  throw EABSException(record_values_detail::kOutOfRangeCode,
                      "%s is not a valid value for field '%s'. The allowed range is %s to %s",
                      {value.GetAsString(), display_name, std::to_string(low), std::to_string(high)});
}



TABSRecordField RecordFieldOf(const platform::Field& field, const TABSLocalCursor& cursor) {
  TABSRecordField result;
  // The component counts its fields from 1 and the cursor from 0. A field without a number in the
  // data gets -1 or another index outside the list, and then keeps btUnknown and table field 0.
  result.FieldNo = field.FieldNo() - 1;
  result.DataType = field.DataType();
  result.Size = field.Size();
  result.DataSize = field.DataSize();
  // A calculated field has no stored value to demand, so it is not required even when the
  // component marks it so.
  result.Required = field.Required() && !field.Calculated();
  result.DisplayName = field.DisplayName();
  const TABSFieldDefs& defs = cursor.VisibleFieldDefs;
  if (result.FieldNo >= 0 && result.FieldNo < defs.GetCount()) {
    const TABSFieldDef& def = defs.GetItem(result.FieldNo);
    result.BaseType = def.BaseFieldType;
    result.TableFieldNo = def.FieldNoReference;
  }
  return result;
}

// The position in the result equals the visible field number, which the constraint loop below
// relies on when it indexes fields and defs alike.
std::vector<TABSRecordField> RecordFieldsOf(const TABSLocalCursor& cursor) {
  const TABSFieldDefs& defs = cursor.VisibleFieldDefs;
  std::vector<TABSRecordField> fields(static_cast<size_t>(defs.GetCount()));
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TABSFieldDef& def = defs.GetItem(i);
    TABSRecordField& field = fields[static_cast<size_t>(i)];
    field.FieldNo = i;
    field.DataType = AdvancedTypeToFieldType(def.AdvancedFieldType);
    // Sized as the component's definitions and its open size them.
    if (field.DataType == platform::ftGuid) {
      field.Size = record_values_detail::kGuidTextSize;
    } else if (IsSizedAdvancedType(def.AdvancedFieldType)) {
      field.Size = def.FieldSize;
    }
    // Comes after Size is settled, since the native size depends on it. Types that take no size
    // keep Size 0.
    field.DataSize = platform::NativeDataSize(field.DataType, field.Size);
    field.BaseType = def.BaseFieldType;
    field.TableFieldNo = def.FieldNoReference;
    field.DisplayName = platform::EngineToUtf8(def.Name());
    field.FoldedName = platform::FoldName(field.DisplayName);
  }
  // NOT NULL is kept as a constraint that names its field by object ID, so each one is matched
  // against the visible fields; one whose field is not visible marks nothing. An ftAutoInc field
  // stays optional despite such a constraint, and CheckRequiredValues lets it be NULL.
  const TABSConstraintDefs& constraints = cursor.ConstraintDefs;
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    const TABSConstraintDef& constraint = constraints.GetItem(i);
    if (constraint.ConstraintKind != kConstraintNotNull) continue;
    for (int32_t j = 0; j < defs.GetCount(); ++j) {
      TABSRecordField& field = fields[static_cast<size_t>(j)];
      if (defs.GetItem(j).ObjectID == constraint.TargetObjectID && field.DataType != platform::ftAutoInc) {
        field.Required = true;
      }
    }
  }
  return fields;
}

// Names are compared in folded form, and the first match wins. The pointer leads into the caller's
// vector and dies with it or when it reallocates. Entries from RecordFieldOf have no folded name
// and are not found by their names.
const TABSRecordField* FindRecordField(const std::vector<TABSRecordField>& fields, std::string_view utf8_name) {
  const std::string folded = platform::FoldName(utf8_name);
  for (const TABSRecordField& field : fields) {
    if (field.FoldedName == folded) return &field;
  }
  return nullptr;
}

bool IsRecordLevelType(platform::FieldType type) {
  return platform::IsFixedSizeFieldType(type) || platform::IsBlobFieldType(type);
}

// NULL is settled before the definition is looked up. Date-times and byte fields are rebuilt,
// short text is padded, and the rest go to the cursor unchanged. Data must hold as many bytes as
// type, size and data_size announce, because nothing here can check its length.
void StoreNativeFieldValue(TABSLocalCursor& cursor, int32_t field_no, platform::FieldType type, int32_t size,
                           int32_t data_size, const void* data, uint8_t* record, std::vector<uint8_t>& scratch) {
  if (data == nullptr) {
    cursor.SetFieldData(field_no, nullptr, record);
    return;
  }
  const TABSFieldDef& def = cursor.VisibleFieldDefs.GetItem(field_no);
  switch (type) {
    case platform::ftDateTime: {
      uint8_t stamp[TABSTimeStamp::kSize];
      record_values_detail::NativeMillisecondsToTimeStamp(LoadLE<double>(data)).Write(stamp);
      cursor.SetFieldData(field_no, stamp, record);
      return;
    }
    case platform::ftBytes:
    case platform::ftVarBytes: {
      // The buffer is reused from field to field, so the part in use is cleared each time;
      // otherwise bytes of an earlier value would remain behind a shorter one.
      if (scratch.size() < static_cast<size_t>(def.DataSize)) scratch.resize(static_cast<size_t>(def.DataSize));
      std::fill(scratch.begin(), scratch.begin() + def.DataSize, 0);
      const auto* bytes = static_cast<const uint8_t*>(data);
      auto length = static_cast<size_t>(size);
      if (type == platform::ftVarBytes) {
        // The count in front of the data is held to the field's Size, and the copy below also to
        // the definition's DataSize. With Size 10, a count of 4 and a DataSize of 16, 4 bytes are
        // copied and 12 stay zero.
        length = std::min<size_t>(LoadLE<uint16_t>(bytes), length);
        bytes += 2;
      }
      std::memcpy(scratch.data(), bytes, std::min<size_t>(length, static_cast<size_t>(def.DataSize)));
      cursor.SetFieldData(field_no, scratch.data(), record);
      return;
    }
    default:
      break;
  }
  // Copies the shorter native text into a zeroed block of the definition's full size: with a
  // native size of 11 and a DataSize of 31, 20 zero bytes follow. The cursor is then not handed a
  // block shorter than its field.
  if (def.DataSize > data_size && data_size > 0 && (platform::IsTextFieldType(type) || type == platform::ftWideString)) {
    // A field made smaller than the table's: the text is cut to it.
    if (scratch.size() < static_cast<size_t>(def.DataSize)) scratch.resize(static_cast<size_t>(def.DataSize));
    std::fill(scratch.begin(), scratch.begin() + def.DataSize, 0);
    std::memcpy(scratch.data(), data, static_cast<size_t>(data_size));
    cursor.SetFieldData(field_no, scratch.data(), record);
    return;
  }
  cursor.SetFieldData(field_no, data, record);
}

// A missing value is an error, while a NULL value is stored as one, for BLOB fields too. The
// cursor's CurrentRecordBuffer must already be the record being filled.
void StoreValueInRecord(TABSLocalCursor& cursor, const TABSRecordField& field, const TABSVariant* value,
                        std::vector<uint8_t>& scratch) {
  if (value == nullptr) throw EABSException(30359, "Value is Null");
  uint8_t* record = cursor.CurrentRecordBuffer;
  if (value->IsNull()) {
    record_values_detail::StoreNative(cursor, field, nullptr, record, scratch);
    return;
  }
  // This checks against the stored type, before any conversion can narrow the number. StoreInteger
  // checks again against the framework type, with another error; a value that is not numeric
  // passes here and meets its range only there.
  CheckIntegerColumnRange(*value, field.BaseType, field.DisplayName);
  switch (field.DataType) {
    case platform::ftInteger: record_values_detail::StoreInteger(cursor, field, value->GetAsInt32(), record, scratch); return;
    case platform::ftSmallint:
    case platform::ftWord:
    case platform::ftAutoInc:
    case platform::ftLargeint: record_values_detail::StoreInteger(cursor, field, value->GetAsInt64(), record, scratch); return;
    case platform::ftBoolean: {
      // The native form is a 16-bit boolean whose true has all bits set, hence -1 and not 1.
      const int16_t native = value->GetAsBoolean() != 0 ? -1 : 0;
      record_values_detail::StoreNative(cursor, field, &native, record, scratch);
      return;
    }
    // Currency and BCD fields share the 8-byte double as their native form, so they keep no more
    // digits than a double does.
    case platform::ftFloat:
    case platform::ftCurrency:
    case platform::ftBCD:
    case platform::ftFMTBcd: {
      const double native = value->GetAsDouble();
      record_values_detail::StoreNative(cursor, field, &native, record, scratch);
      return;
    }
    case platform::ftDate: record_values_detail::StoreDateTime(cursor, field, value->GetAsDate(), record, scratch); return;
    case platform::ftTime: record_values_detail::StoreDateTime(cursor, field, value->GetAsTime(), record, scratch); return;
    case platform::ftDateTime:
    case platform::ftTimeStamp: record_values_detail::StoreDateTime(cursor, field, value->GetAsTimeStamp(), record, scratch); return;
    case platform::ftString:
    case platform::ftFixedChar:
    case platform::ftGuid: record_values_detail::StoreEngineText(cursor, field, value->GetAsString(), record, scratch); return;
    case platform::ftWideString: record_values_detail::StoreWideText(cursor, field, value->GetAsWideString(), record, scratch); return;
    case platform::ftBytes:
    case platform::ftVarBytes:
      // A binary value is taken by its data block and length, so zero bytes inside it are kept;
      // any other value goes in as its text.
      if (IsBinaryValue(*value)) {
        record_values_detail::StoreBytes(cursor, field,
                   std::string_view(static_cast<const char*>(value->Data()), static_cast<size_t>(value->DataSize())),
                   record, scratch);
      } else {
        record_values_detail::StoreBytes(cursor, field, value->GetAsString(), record, scratch);
      }
      return;
    case platform::ftMemo:
    case platform::ftFmtMemo:
      // A memo holds text: the value's text, with no terminator to cut.
      record_values_detail::WriteText(cursor, field, *value, field.BaseType == btWideMemo);
      return;
    default:
      // Every other type StoreValueInRecord takes is a BLOB: binary values
      // as they are, text without its terminator.
      if (IsBinaryValue(*value)) {
        record_values_detail::WriteBlob(cursor, field, value->Data(), static_cast<size_t>(value->DataSize()));
      } else {
        // Unlike for a memo, a wide value stays wide whatever the field's stored type is.
        record_values_detail::WriteText(cursor, field, *value, IsWideValue(*value) || field.BaseType == btWideMemo);
      }
      return;
  }
}

// Stops at the first field in order that fails, before anything has been written if called ahead
// of the storing.
void CheckRecordLevelTypes(const std::vector<TABSRecordField>& fields) {
  for (const TABSRecordField& field : fields) {
    if (!IsRecordLevelType(field.DataType)) {
      throw platform::DatabaseError("Field '" + field.DisplayName + "' is of an unknown type");
    }
  }
}

void CheckRequiredValues(const TABSLocalCursor& cursor, const std::vector<TABSRecordField>& fields,
                         const uint8_t* record) {
  for (const TABSRecordField& field : fields) {
    // With no destination, GetFieldData copies nothing and only tells whether the record holds a
    // value for the field.
    if (field.Required && !cursor.GetFieldData(field.FieldNo, nullptr, record)) {
      throw platform::DatabaseError("Field '" + field.DisplayName + "' must have a value");
    }
  }
}

}  // namespace roz
