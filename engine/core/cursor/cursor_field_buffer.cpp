// Field values between a record buffer and the dataset's field buffers.
#include "engine/core/cursor/cursor_field_buffer.h"

#include <cstring>
#include <string>

#include "engine/core/containers/bit_array.h"
#include "engine/core/values/data_types.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/values/little_endian.h"

namespace roz {

namespace {

// Moves single field values between a record buffer and the form the dataset expects, widening
// small integers and turning single and extended floats into doubles. LayoutOf decides the form
// from the declared type, and both directions follow it, so a type added there must be handled in
// CopyOut and CopyIn alike. The null bit decides whether a field has a value: reading tests it
// before copying, and writing clears it only after the copy succeeded. BLOB contents are not moved
// here.
constexpr int32_t kNilGetBufferCode = 10003;
constexpr int32_t kGetFieldNoCode = 10000;
constexpr int32_t kGetFieldDataCode = 10002;
constexpr int32_t kNilSetBufferCode = 30510;
constexpr int32_t kSetFieldNoCode = 10004;
constexpr int32_t kNilFirstBlockCode = 10122;
constexpr int32_t kNilSecondBlockCode = 10123;
constexpr int32_t kOutOfRangeCode = 30834;

// How a declared type's value is laid out in the dataset's buffer, when that
// differs from the record buffer.
enum class DataSetForm : uint8_t { AsIs, Signed, Unsigned, SingleFloat, ExtendedFloat, NotCopied };

// Width sizes the copy for the two integer forms only; the other forms take their size from the
// field or from the float type.
struct DataSetLayout {
  DataSetForm Form;
  int32_t Width;  // bytes in the dataset buffer, for the widened integers
};

DataSetLayout LayoutOf(const TABSFieldDef& field) {
  switch (field.AdvancedFieldType) {
    case atShortInt: return {DataSetForm::Signed, 2};
    case atByte: return {DataSetForm::Unsigned, 2};
    case atCardinal: return {DataSetForm::Unsigned, 8};
    case atAutoIncShortInt:
    case atAutoIncSmallInt: return {DataSetForm::Signed, 4};
    case atAutoIncByte:
    case atAutoIncWord: return {DataSetForm::Unsigned, 4};
    case atSingle: return {DataSetForm::SingleFloat, 8};
    case atExtended: return {DataSetForm::ExtendedFloat, 8};
    default: break;
  }
  // Tested only after the switch, so a type listed there keeps its own form.
  if (IsBlobAdvancedType(field.AdvancedFieldType)) return {DataSetForm::NotCopied, 0};
  return {DataSetForm::AsIs, field.DataSize};
}

// The integer of `size` bytes at source, extended to 64 bits.
int64_t LoadInteger(const uint8_t* source, int32_t size, DataSetForm form) {
  uint64_t bits = 0;
  std::memcpy(&bits, source, static_cast<size_t>(size));
  if (form == DataSetForm::Signed && size < 8) {
    const uint64_t sign = uint64_t{1} << (size * 8 - 1);
    bits = (bits ^ sign) - sign;
  }
  return static_cast<int64_t>(bits);
}

// The caller passes its own code, so reading and writing report the same mistake under different
// numbers.
const TABSFieldDef& CheckedField(int32_t field_no, const TABSFieldDefs& field_defs, int32_t native_code) {
  if (field_no < 0 || field_no >= field_defs.GetCount()) {
    throw EABSException(native_code, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {field_no, field_defs.GetCount()});
  }
  return field_defs.GetItem(field_no);
}

// The caller's dest must have room for the dataset form, not the record form: a one-byte atByte
// field writes 2 bytes. For a BLOB field dest is left untouched.
void CopyOut(const TABSFieldDef& field, void* dest, const uint8_t* record_buffer) {
  const uint8_t* value = record_buffer + field.BufferOffset;
  const DataSetLayout layout = LayoutOf(field);
  switch (layout.Form) {
    case DataSetForm::NotCopied: return;
    case DataSetForm::AsIs: std::memcpy(dest, value, static_cast<size_t>(field.DataSize)); return;
    case DataSetForm::Signed:
    case DataSetForm::Unsigned: {
      const int64_t wide = LoadInteger(value, field.DataSize, layout.Form);
      std::memcpy(dest, &wide, static_cast<size_t>(layout.Width));  // the low bytes, little-endian
      return;
    }
    case DataSetForm::SingleFloat: StoreLE<double>(dest, LoadLE<float>(value)); return;
    case DataSetForm::ExtendedFloat: StoreLE<double>(dest, static_cast<double>(LoadExtended(value))); return;
  }
}

// A widened integer from the dataset must fit the record's narrower field:
// keeping its low bytes would store another number.
void CheckFits(const TABSFieldDef& field, const void* source, const DataSetLayout& layout) {
  // An 8-byte dataset integer is signed whatever the field.
  const DataSetForm form = layout.Width == 8 ? DataSetForm::Signed : layout.Form;
  const int64_t wide = LoadInteger(static_cast<const uint8_t*>(source), layout.Width, form);
  // The shifts below need a field narrower than 8 bytes. A signed one-byte field gives -128 to
  // 127. An unsigned one gives 0 to 255, so -1 stored in a two-byte dataset value is read as 65535
  // and refused.
  const int bits = field.DataSize * 8;
  const bool is_signed = layout.Form == DataSetForm::Signed;
  const int64_t low = is_signed ? -(int64_t{1} << (bits - 1)) : 0;
  const int64_t high = is_signed ? (int64_t{1} << (bits - 1)) - 1 : (int64_t{1} << bits) - 1;
  if (wide >= low && wide <= high) return;
  throw EABSException(kOutOfRangeCode, "%s is not a valid value for field '%s'. The allowed range is %s to %s",
                      {std::to_string(wide), field.Name().str(), std::to_string(low), std::to_string(high)});
}

void CopyIn(const TABSFieldDef& field, const void* source, uint8_t* record_buffer) {
  uint8_t* value = record_buffer + field.BufferOffset;
  const DataSetLayout layout = LayoutOf(field);
  switch (layout.Form) {
    case DataSetForm::NotCopied: return;
    case DataSetForm::AsIs: std::memcpy(value, source, static_cast<size_t>(field.DataSize)); return;
    case DataSetForm::Signed:
    case DataSetForm::Unsigned:
      CheckFits(field, source, layout);
      std::memcpy(value, source, static_cast<size_t>(field.DataSize));  // the low bytes, checked to fit
      return;
    // The double is rounded to float precision, so a stored 0.1 reads back as about 0.100000001.
    case DataSetForm::SingleFloat: StoreLE<float>(value, static_cast<float>(LoadLE<double>(source))); return;
    case DataSetForm::ExtendedFloat: StoreExtended(value, static_cast<TExtended>(LoadLE<double>(source))); return;
  }
}

// Text is empty when its first character is zero. Wide text is tested by its whole first unit,
// because a character such as U+0100 has a zero low byte and would look empty to the byte test.
bool IsEmptyText(const TABSFieldDef& field, const void* source) {
  if (IsWideStringAdvancedType(field.AdvancedFieldType)) return LoadLE<char16_t>(source) == 0;
  if (IsStringAdvancedType(field.AdvancedFieldType)) return *static_cast<const char*>(source) == 0;
  return false;
}

}  // namespace

// False means null, and dest is then not written. A nil dest asks only whether the field has a
// value. For a non-null BLOB field the answer is true although nothing is copied.
bool GetRecordFieldData(int32_t field_no, const TABSFieldDefs& field_defs, void* dest, const uint8_t* record_buffer) {
  if (record_buffer == nullptr) ThrowNilPointer(kNilGetBufferCode);
  const TABSFieldDef& field = CheckedField(field_no, field_defs, kGetFieldNoCode);
  if (GetBit(field_no, record_buffer)) return false;
  if (dest != nullptr) CopyRecordFieldOut(field_no, field, dest, record_buffer);
  return true;
}

// Does not look at the null bit and does not accept a nil dest; GetRecordFieldData checks both
// first, and a direct caller has to do the same.
void CopyRecordFieldOut(int32_t field_no, const TABSFieldDef& field, void* dest, const uint8_t* record_buffer) {
  try {
    CopyOut(field, dest, record_buffer);
  } catch (const std::exception&) {
    throw EABSException(kGetFieldDataCode,
                        "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d",
                        {field_no, field.BufferOffset, field.DataSize});
  }
}

void SetRecordFieldData(int32_t field_no, const TABSFieldDefs& field_defs, const void* source, uint8_t* record_buffer) {
  if (record_buffer == nullptr) ThrowNilPointer(kNilSetBufferCode);
  const TABSFieldDef& field = CheckedField(field_no, field_defs, kSetFieldNoCode);
  // Empty text is stored as null, so it cannot be told apart from a missing value when read back.
  // Only the bit changes; the old bytes stay in the slot.
  if (source == nullptr || IsEmptyText(field, source)) {
    SetBit(true, field_no, record_buffer);
    return;
  }
  // A value refused by CopyIn leaves the field as it was.
  CopyIn(field, source, record_buffer);
  SetBit(false, field_no, record_buffer);
}

// Nil pointers are refused before the size is looked at, so they raise even for size 0. A size
// below 1 counts as equal, which also keeps a negative size from becoming a huge one in the cast.
bool IsEqualMemory(const void* a, const void* b, int32_t size) {
  if (a == nullptr) ThrowNilPointer(kNilFirstBlockCode);
  if (b == nullptr) ThrowNilPointer(kNilSecondBlockCode);
  if (size < 1) return true;
  return std::memcmp(a, b, static_cast<size_t>(size)) == 0;
}

}  // namespace roz
