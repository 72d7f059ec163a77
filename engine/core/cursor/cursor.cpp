// The shared helpers of the abstract cursor.
#include "engine/core/cursor/cursor.h"

#include <cstring>

#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/cursor_field_buffer.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/values/variant.h"

namespace roz {

namespace {

// Shared state handling for a table cursor, on which the concrete operations are built. Field
// access takes a visible or table field number, turns a visible one into its table number through
// FieldNoReference, and uses the table definition's offset and null bit on a record buffer.
// LoadFieldDefs has to run before buffers are allocated or fields are read, because it sets the
// offsets and the sizes. Changing the range or the condition drops the record bitmap, which was
// built for the previous restrictions. Each routine raises its own error code, so the code alone
// tells which access was refused.
constexpr int32_t kFieldNotFoundCode = 30345;
constexpr int32_t kFieldExistsCode = 30346;
constexpr int32_t kGetFieldDataNoCode = 10005;
constexpr int32_t kSetFieldDataNoCode = 10006;
constexpr int32_t kGetValueTableNoCode = 20191;
constexpr int32_t kGetValueVisibleNoCode = 10317;
constexpr int32_t kNilCurrentRecordCode = 30511;
constexpr int32_t kSetValueTableNoCode = 20192;
constexpr int32_t kSetValueVisibleNoCode = 20193;
constexpr int32_t kNilSetValueBufferCode = 30512;
constexpr int32_t kNilNormalizeBufferCode = 30513;
constexpr int32_t kProjectionLengthCode = 10321;
constexpr int32_t kNoProjectionFieldsCode = 10322;
constexpr int32_t kProjectionFieldNotFoundCode = 10323;
constexpr int32_t kBytesTooLongCode = 30820;

// Does not return: callers go straight on to GetItem with the same number and rely on the throw to
// stop them.
void RaiseBadFieldNumber(int32_t native_code, int32_t field_no, int32_t count) {
  throw EABSException(native_code, "Invalid field number - FieldNo = %d, FieldCount = %d", {field_no, count});
}

// The visible entry field_no; a number outside the list raises the code.
const TABSFieldDef& VisibleField(const TABSFieldDefs& visible, int32_t field_no, int32_t native_code) {
  if (field_no < 0 || field_no >= visible.GetCount()) RaiseBadFieldNumber(native_code, field_no, visible.GetCount());
  return visible.GetItem(field_no);
}

}  // namespace

TABSCursor::TABSCursor() = default;
TABSCursor::~TABSCursor() = default;

// ---- base behaviour of the virtual operations ----

void TABSCursor::RenameField(std::string_view old_name, std::string_view new_name) {
  TABSFieldDef* field = TableFieldDefs.FindByName(old_name);
  if (field == nullptr) throw EABSException(kFieldNotFoundCode, "Field '%s' not found", {old_name});
  // The new name is looked up among all table fields, the renamed one included, so renaming a
  // field to the name it already bears raises 30346 too.
  if (TableFieldDefs.FindByName(new_name) != nullptr) {
    throw EABSException(kFieldExistsCode, "Cannot rename field '%s'. Field '%s' already exists", {old_name, new_name});
  }
  field->SetName(new_name);
}

TABSIndexDefs& TABSCursor::GetIndexDefs() { return IndexDefs; }

void TABSCursor::FreeRecordBuffer(uint8_t*& buffer) { MemoryManager().FreeMem(buffer); }

// ---- index ----

void TABSCursor::SetIndexName(std::string_view name) {
  // The name is kept even when no index bears it. IndexID then becomes -1, and HasIndex, which
  // looks at the id alone, answers false.
  IndexName = name;
  const TABSIndexDef* index = name.empty() ? nullptr : IndexDefs.FindByName(name);
  IndexID = index != nullptr ? index->ObjectID : kNoIndex;
}

// ---- field values ----

const TABSFieldDef& TABSCursor::TableFieldOf(int32_t field_no, TFieldNumbering numbering, FieldNumberCodes codes,
                                             int32_t& table_field_no) const {
  if (numbering == TFieldNumbering::Table) {
    if (field_no < 0 || field_no >= TableFieldDefs.GetCount()) {
      RaiseBadFieldNumber(codes.Table, field_no, TableFieldDefs.GetCount());
    }
    table_field_no = field_no;
    return TableFieldDefs.GetItem(field_no);
  }
  table_field_no = VisibleField(VisibleFieldDefs, field_no, codes.Visible).FieldNoReference;
  // A visible entry that no longer matches the table's fields is refused
  // with the same code rather than read out of the buffer.
  if (table_field_no < 0 || table_field_no >= TableFieldDefs.GetCount()) {
    RaiseBadFieldNumber(codes.Visible, field_no, VisibleFieldDefs.GetCount());
  }
  return TableFieldDefs.GetItem(table_field_no);
}

// The visible entry only supplies the table field number; offset, size and null bit come from
// TableFieldDefs. An entry whose reference lies outside the table's fields passes the check here
// and is refused by GetRecordFieldData with 10000 instead of 10005.
bool TABSCursor::GetFieldData(int32_t field_no, void* dest, const uint8_t* record_buffer) const {
  const TABSFieldDef& visible = VisibleField(VisibleFieldDefs, field_no, kGetFieldDataNoCode);
  return GetRecordFieldData(visible.FieldNoReference, TableFieldDefs, dest, record_buffer);
}

void TABSCursor::SetFieldData(int32_t field_no, const void* source, uint8_t* record_buffer) const {
  const TABSFieldDef& visible = VisibleField(VisibleFieldDefs, field_no, kSetFieldDataNoCode);
  SetRecordFieldData(visible.FieldNoReference, TableFieldDefs, source, record_buffer);
}

// The field number is checked before the buffer, so a bad number raises its own code even when
// there is no current record.
void TABSCursor::GetFieldValue(TABSVariant& value, int32_t field_no, TFieldNumbering numbering) const {
  int32_t table_field_no = 0;
  const TABSFieldDef& field = TableFieldOf(
      field_no, numbering, {.Table = kGetValueTableNoCode, .Visible = kGetValueVisibleNoCode}, table_field_no);
  if (CurrentRecordBuffer == nullptr) ThrowNilPointer(kNilCurrentRecordCode);
  ReadFieldValue(value, field, table_field_no, CurrentRecordBuffer);
}

void TABSCursor::ReadFieldValue(TABSVariant& value, const TABSFieldDef& field, int32_t table_field_no,
                                const uint8_t* record_buffer) {
  // A set bit means null. The slot is not looked at in that case, since SetFieldValue leaves old
  // bytes behind when it makes a field null.
  if (GetBit(table_field_no, record_buffer)) {
    value.SetNull();
    return;
  }
  const uint8_t* slot = record_buffer + field.BufferOffset;
  // The length is worked out from the slot's contents, so it can differ from one record to the
  // next for the same field.
  value.SetBuffer(slot, field.ValueLength(slot), field.BaseFieldType, CopyMode::Copy);
}

void TABSCursor::SetFieldValue(TABSVariant& value, int32_t field_no, TFieldNumbering numbering,
                               uint8_t* record_buffer) const {
  int32_t table_field_no = 0;
  const TABSFieldDef& field = TableFieldOf(
      field_no, numbering, {.Table = kSetValueTableNoCode, .Visible = kSetValueVisibleNoCode}, table_field_no);
  // A buffer passed in takes precedence over the current record, which lets a caller fill a record
  // that the cursor is not positioned on.
  uint8_t* buffer = record_buffer != nullptr ? record_buffer : CurrentRecordBuffer;
  if (buffer == nullptr) ThrowNilPointer(kNilSetValueBufferCode);
  // Null is handled before the conversion, so a null value is never converted and the field's
  // bytes stay as they were.
  if (value.IsNull()) {
    SetBit(true, table_field_no, buffer);
    return;
  }
  // The null bit is cleared only once the value is in place, so that a
  // failed conversion leaves the field as it was.
  value.ConvertTo(field.BaseFieldType);
  // The size test comes before the zero fill, so a value refused as too long leaves the previous
  // bytes intact as well as the null bit.
  if (field.BaseFieldType == btBytes || field.BaseFieldType == btVarBytes) {
    // A shorter value must not leave the end of the previous one behind.
    if (value.DataSize() > field.ValueSize()) throw EABSException(kBytesTooLongCode, "Buffer size exceeded");
    std::memset(buffer + field.BufferOffset, 0, static_cast<size_t>(field.DataSize));
  }
  value.GetBuffer(buffer + field.BufferOffset, field.DataSize);
  SetBit(false, table_field_no, buffer);
}

// Works on the buffer in place. With an 8-byte field holding "ab", a zero and five leftover bytes,
// used stops at 2 and the last 6 bytes are cleared. Text that fills the field has no terminator;
// used then equals the size and nothing is cleared.
void TABSCursor::NormalizeStringFields(uint8_t* record_buffer) const {
  if (record_buffer == nullptr) ThrowNilPointer(kNilNormalizeBufferCode);
  for (int32_t i = 0; i < TableFieldDefs.GetCount(); ++i) {
    const TABSFieldDef& field = TableFieldDefs.GetItem(i);
    if (!IsStringBaseType(field.BaseFieldType) || field.DataSize <= 0) continue;
    uint8_t* slot = record_buffer + field.BufferOffset;
    const auto size = static_cast<size_t>(field.DataSize);
    size_t used = 0;
    // For a null field used stays 0, so the whole slot is cleared. The null bit itself is not
    // changed.
    if (!GetBit(i, record_buffer)) {
      // Wide text is measured in two-byte units, because a single zero byte can be half of a
      // character. In a field of odd size the last byte is never part of a unit and is always
      // cleared.
      if (IsWideStringBaseType(field.BaseFieldType)) {
        while (used + 2 <= size && LoadLE<char16_t>(slot + used) != 0) used += 2;
      } else {
        while (used < size && slot[used] != 0) ++used;
      }
    }
    std::memset(slot + used, 0, size - used);
  }
}

// ---- buffers and position ----

uint8_t* TABSCursor::AllocRecordBuffer() const { return static_cast<uint8_t*>(MemoryManager().AllocMem(RecordSize)); }

uint8_t* TABSCursor::AllocDataSetRecordBuffer() const {
  return static_cast<uint8_t*>(MemoryManager().GetMem(DataSetRecordSize));
}

// The zero fill has to come first: InitRecord marks the fields null by setting bits, and clearing
// the buffer afterwards would turn them all into non-null fields.
void TABSCursor::InitDataSetRecordBuffer(uint8_t* buffer) {
  std::memset(buffer, 0, static_cast<size_t>(DataSetRecordSize));
  InitRecord(buffer, TApplyDefaults::No);
}

// The block holds the two flags and the record address but no record data. Byte 0 is BOF, byte 1
// is EOF and the address starts at byte 2, the layout RestorePosition reads back.
MemBlock TABSCursor::SavePosition() const {
  MemBlock position = MakeMemBlock(kPositionSize);
  position.get()[0] = Bof ? 1 : 0;
  position.get()[1] = Eof ? 1 : 0;
  CurrentRecordID.Write(position.get() + 2);
  return position;
}

// Only the flags and the address are put back. CurrentRecordBuffer is not reloaded and keeps
// whatever record it held. The block must be one that SavePosition filled.
void TABSCursor::RestorePosition(const uint8_t* position) {
  Bof = position[0] != 0;
  Eof = position[1] != 0;
  CurrentRecordID = RecordID::Read(position + 2);
}

// ---- restrictions ----

void TABSCursor::ResetRecordBitmap() {
  if (RecordBitmap) RecordBitmap->Reset();
}

// The key pointers are stored, not the bytes behind them, so the key buffers have to outlive the
// range.
void TABSCursor::SetRange(const TABSRangeKeys& range) {
  RangeStartKey = range.StartKey;
  RangeEndKey = range.EndKey;
  RangeStartKeyFieldCount = range.StartKeyFieldCount;
  RangeEndKeyFieldCount = range.EndKeyFieldCount;
  RangeStartExclusive = range.StartExclusive;
  RangeEndExclusive = range.EndExclusive;
  ResetRecordBitmap();
}

// Clearing the two pointers is enough to end the range, since IsRangeSet looks at them alone; the
// field counts and exclusive flags keep their last values.
void TABSCursor::CancelRange() {
  RangeStartKey = nullptr;
  RangeEndKey = nullptr;
  ResetRecordBitmap();
}

// A position key counts as a restriction just as a filter, a condition or a range does.
bool TABSCursor::HasScanRestrictions() const {
  return FilterExpression != nullptr || FilterCallback != nullptr || ConditionExpression != nullptr ||
         IsRangeSet() || HasPositionKey();
}

void TABSCursor::SetConditionExpression(IExpression* expression, IExpressionContext* context,
                                        TABSCursor* second_cursor) {
  // A nil expression removes the condition. The bitmap is reset in that case too, as it would
  // still describe the restricted set of records.
  ConditionExpression = expression;
  // What was found or planned under another condition no longer holds.
  ResetRecordBitmap();
  if (expression != nullptr) expression->BindToCursor(*this, context, second_cursor);
}

void TABSCursor::SetProjection(const std::vector<std::string>& field_names, const std::vector<std::string>& alias_names) {
  const auto name_count = static_cast<int32_t>(field_names.size());
  // Both list checks run before VisibleFieldDefs is cleared, so a call refused for its counts
  // leaves the current projection in place.
  if (field_names.size() != alias_names.size()) {
    throw EABSException(kProjectionLengthCode, "Error - different lists length. L1 = %d, L2 = %d",
                        {name_count, static_cast<int32_t>(alias_names.size())});
  }
  if (field_names.empty()) {
    throw EABSException(kNoProjectionFieldsCode, "No fields were specified while setting projection");
  }

  VisibleFieldDefs.Clear();
  for (int32_t i = 0; i < name_count; ++i) {
    const int32_t position = TableFieldDefs.IndexOfName(field_names[static_cast<size_t>(i)]);
    if (position < 0) {
      throw EABSException(kProjectionFieldNotFoundCode, "Cannot find field %s", {field_names[static_cast<size_t>(i)]});
    }
    TABSFieldDef& entry = VisibleFieldDefs.AddCreated();
    entry.Assign(TableFieldDefs.GetItem(position));
    // The entry is a copy of the table's definition, and this reference is what leads reads and
    // writes back to the table field. It must be the table position, not i: naming only the third
    // table field gives visible number 0 with reference 2.
    entry.FieldNoReference = position;

    const std::string& alias = alias_names[static_cast<size_t>(i)];
    if (alias.empty()) continue;
    // The alias, then alias_1, alias_2, ... up to the number of names: the
    // first that no visible entry bears, else the last one tried.
    entry.SetName("");
    ShortString candidate = alias;
    // With two names that both have the alias "A", the first entry gets "A". For the second, "A"
    // is taken, the candidate becomes "A_1", no entry bears it, and the loop ends.
    for (int32_t suffix = 1; suffix <= name_count && VisibleFieldDefs.IndexOfName(candidate) >= 0; ++suffix) {
      candidate = alias + "_" + std::to_string(suffix);
    }
    entry.SetName(candidate);
  }
}

// ---- shared parts of the implementations ----

void TABSCursor::LoadFieldDefs(const TABSFieldDefs& table_field_defs, const TABSConstraintDefs& constraint_defs) {
  // A reopen finds the table's definitions as it copied them last time
  // (offsets included): comparing them costs a fraction of copying them.
  if (!TableFieldDefs.SameAs(table_field_defs)) {
    TableFieldDefs.Assign(table_field_defs);
    // The offsets must be computed before the visible list is copied below, so that its entries
    // carry them too.
    TableFieldDefs.CalculateFieldOffsets();
  }
  const int32_t count = TableFieldDefs.GetCount();
  if (count == 0) {
    FirstFieldOffset = 0;
    RecordDataSize = 0;
  } else {
    // The data ends where the last field ends, so list order has to be buffer order.
    // FirstFieldOffset is not 0 in general, because the null bitmap comes before the fields.
    const TABSFieldDef& last = TableFieldDefs.GetItem(count - 1);
    FirstFieldOffset = TableFieldDefs.GetItem(0).BufferOffset;
    RecordDataSize = last.BufferOffset + last.DataSize;
  }
  // For 40 bytes of record data, RecordSize is 47 and DataSetRecordSize 46, while KeyInfoOffset is
  // 40 and DataSetAreaOffset 47.
  RecordSize = RecordDataSize + kRecordBufferTrailer;
  RecordBufferSize = RecordSize;
  DataSetRecordSize = RecordDataSize + kKeyBufferTrailer;
  KeyInfoOffset = RecordDataSize;
  DataSetAreaOffset = RecordDataSize + kRecordBufferTrailer;

  // Without KeepProjection a reload replaces a projection by the full field list. The copy is
  // skipped when the visible list already matches.
  if (!KeepProjection && !ShowsTableFieldsAsTheyAre()) {
    VisibleFieldDefs.Assign(TableFieldDefs);
    for (int32_t i = 0; i < count; ++i) VisibleFieldDefs.GetItem(i).FieldNoReference = i;
  }
  if (!ConstraintDefs.SameAs(constraint_defs)) ConstraintDefs.Assign(constraint_defs);
}

// Equal definitions are not enough: each entry must also refer to its own position, since field
// access follows the reference.
bool TABSCursor::ShowsTableFieldsAsTheyAre() const noexcept {
  if (!VisibleFieldDefs.SameAs(TableFieldDefs)) return false;
  for (int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i) {
    if (VisibleFieldDefs.GetItem(i).FieldNoReference != i) return false;
  }
  return true;
}

void TABSCursor::InitEmptyRecord(uint8_t* buffer) const {
  const int32_t bitmap_size = TableFieldDefs.GetNullBitmapSize();
  // Whole bytes are set, so the spare bits after the last field's bit are 1 as well.
  std::memset(buffer, 0xFF, static_cast<size_t>(bitmap_size));
  const int32_t record_size = TableFieldDefs.GetRecordBufferSize();
  std::memset(buffer + bitmap_size, 0, static_cast<size_t>(record_size - bitmap_size));
}

}  // namespace roz
