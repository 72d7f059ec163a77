// TABSBaseFieldManager: record conversion, defaults and auto-increment
// counters.
#include "engine/storage/table/field_manager.h"

#include <cstring>
#include <memory>

#include "engine/core/cursor/base_session.h"
#include "engine/core/containers/bit_array.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/table/database_data.h"
#include "engine/storage/table/table_data.h"

namespace roz {

namespace {

constexpr int32_t kBadCountersCode = 20164;
constexpr int32_t kNoFieldCode = 30402;
constexpr int32_t kNoCounterCode = 30403;
constexpr int32_t kAutoincExhaustedCode = 20160;
constexpr int32_t kNoSessionLastValueCode = 30012;
constexpr int32_t kZeroBlobBlockCode = 10421;

// An explicit value of an auto-increment field, read by its base type so
// that a negative narrow value stays negative.
int64_t ReadAutoincValue(const TABSFieldDef& field, const uint8_t* data) {
  if (auto value = LoadIntegerValue(data, field.BaseFieldType)) return *value;
  // Not an integer type: the low bytes, as stored.
  uint64_t value = 0;
  // Assembles at most 8 little-endian bytes from the highest down: the bytes 34 12 of a two-byte
  // field give 0x12, then 0x1234. Shorter values are extended with zeros, not with their sign.
  for (int32_t i = std::min<int32_t>(field.DataSize, 8) - 1; i >= 0; --i) value = (value << 8) | data[i];
  return static_cast<int64_t>(value);
}

// Writes little-endian and cuts to the slot: 300 in two bytes becomes 2C 01. Bytes past the eighth
// are left as they are.
void WriteLowBytes(int64_t value, int32_t size, uint8_t* data) {
  auto bits = static_cast<uint64_t>(value);
  for (int32_t i = 0; i < size && i < 8; ++i) data[i] = static_cast<uint8_t>(bits >> (8 * i));
}

[[noreturn]] void InvalidCounters() { throw EABSException(kBadCountersCode, "Invalid table header data"); }

}  // namespace

TABSBaseFieldManager::TABSBaseFieldManager(TABSTableData& table_data) : TableData(table_data) {}

TABSBaseFieldManager::~TABSBaseFieldManager() = default;

// Steps the counter and returns the new value, so the first value after a reset is the initial
// value plus the increment: 100 with an increment of 10 starts at 110. The session is not told
// here; NextSessionAutoincValue adds that.
int64_t TABSBaseFieldManager::NextAutoincValue(int32_t field_no) {
  if (field_no < 0 || field_no >= FieldDefs.GetCount()) {
    throw EABSException(kNoFieldCode, "Field #%d not found", {field_no});
  }
  // Checked apart from the field count, because LoadAutoincCounters takes the number of counters
  // from the stored data and not from FieldDefs.
  if (field_no >= static_cast<int32_t>(AutoincCounters.size())) {
    throw EABSException(kNoCounterCode, "Field #%d not found", {field_no});
  }
  const TABSFieldDef& field = FieldDefs.GetItem(field_no);
  int64_t& counter = AutoincCounters[static_cast<size_t>(field_no)];
  int64_t increment = field.AutoincIncrement == 0 ? 1 : field.AutoincIncrement;
  // Values wrap as all engine integers do.
  counter = static_cast<int64_t>(static_cast<uint64_t>(counter) + static_cast<uint64_t>(increment));
  // A maximum of 0 means no limit. The maximum itself is still handed out: with a maximum of 10
  // and an increment of 1, the counter goes from 9 to 10, and the next step to 11 either throws
  // or, for a cycled field, restarts at the minimum.
  if (field.AutoincMaxValue != 0 && counter > field.AutoincMaxValue) {
    if (field.AutoincCycled == 0) {
      throw EABSException(kAutoincExhaustedCode, "Autoinc max value exceeded for field '%s'", {field.Name().str()});
    }
    counter = field.AutoincMinValue;
  }
  return counter;
}

// Overwrites every field that has a default, whatever the buffer holds, so it has to run before
// the record's own values are put in. Fields without a default keep their bytes and null bit.
void TABSBaseFieldManager::ApplyDefaults(TABSBaseSession*, uint8_t* buffer) {
  for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
    TABSFieldDef& field = FieldDefs.GetItem(i);
    if (field.DefaultValue.IsNull()) continue;
    // A copy in the field's type; the definition's own value stays as it is.
    TABSVariant value;
    if (field.DefaultValueExpression != nullptr) {
      TABSVariant* result = field.DefaultValueExpression->GetValue(KeepNull::Yes);
      // An expression without a result leaves the field as it was.
      if (result == nullptr) continue;
      value.Assign(*result, CopyMode::Copy);
    } else {
      value.Assign(field.DefaultValue, CopyMode::Copy);
    }
    // Converted before the copy, so that the bytes written have the layout of the field's own
    // type.
    value.ConvertTo(field.BaseFieldType);
    // Bounded by the field's slot (20056 beyond it); nothing copied (null or
    // empty) leaves the field null.
    if (value.GetBuffer(buffer + field.BufferOffset, field.DataSize)) SetBit(false, i, buffer);
  }
}

// A null field gets the next value, while a value already present is kept and only pushes the
// counter up. With a counter at 5 and an increment of 1, null yields 6; an explicit 20 then lifts
// the counter to 20, and the next null yields 21. A default written earlier by ApplyDefaults
// counts as an explicit value.
void TABSBaseFieldManager::AssignAutoincValues(TABSBaseSession& session, uint8_t* buffer) {
  for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
    const TABSFieldDef& field = FieldDefs.GetItem(i);
    if (!IsAutoincAdvancedType(field.AdvancedFieldType)) continue;
    uint8_t* data = buffer + field.BufferOffset;
    if (GetBit(i, buffer)) {
      WriteLowBytes(NextSessionAutoincValue(session, i), field.DataSize, data);
      SetBit(false, i, buffer);
    } else {
      RaiseAutoincCounter(session, i, ReadAutoincValue(field, data));
    }
  }
}

void TABSBaseFieldManager::RaiseAutoincCounter(TABSBaseSession& session, int32_t field_no, int64_t value) {
  int64_t& counter = AutoincCounters.at(static_cast<size_t>(field_no));
  // Counters only move upwards here. A smaller or equal explicit value changes neither the counter
  // nor the last value kept for the session.
  if (value <= counter) return;
  // Recorded before the counter is changed, so the counter stays as it was if this throws.
  session.AddNamedObject(
      std::make_unique<TABSSessionNamedObjectSequenceValue>(FieldDefs.GetItem(field_no).ObjectID, value));
  counter = value;
}

int64_t TABSBaseFieldManager::NextSessionAutoincValue(TABSBaseSession& session, int32_t field_no) {
  int64_t value = NextAutoincValue(field_no);
  // Filed under the field's object ID, the key by which GetLastAutoincValue looks it up.
  session.AddNamedObject(
      std::make_unique<TABSSessionNamedObjectSequenceValue>(FieldDefs.GetItem(field_no).ObjectID, value));
  return value;
}

// The session's own last value comes first. Without one, a multi-user database throws, since the
// shared counter may have been moved by another session; otherwise the table's counter serves, or
// 0 for a field that is not auto-increment.
int64_t TABSBaseFieldManager::GetLastAutoincValue(TABSBaseSession& session, int32_t field_no) {
  const TABSFieldDef& field = FieldDefs.GetItem(field_no);
  if (auto* found = dynamic_cast<TABSSessionNamedObjectSequenceValue*>(session.FindNamedObjectByID(field.ObjectID))) {
    return found->Value;
  }
  if (TableData.DatabaseData().MultiUser) {
    throw EABSException(kNoSessionLastValueCode,
                        "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first",
                        {field.Name().str()});
  }
  if (!IsAutoincAdvancedType(field.AdvancedFieldType)) return 0;
  return AutoincCounters.at(static_cast<size_t>(field_no));
}

// The order matters: offsets and counters are both derived from the definitions just read. The
// counters go back to their initial values, so stored counters have to be loaded after this call.
void TABSBaseFieldManager::LoadMetadata(TABSStream& stream) {
  FieldDefs.LoadFromStream(stream);
  CalculateFieldOffsets();
  ResetAutoincCounters();
}

void TABSBaseFieldManager::SaveMetadata(TABSStream& stream) { FieldDefs.SaveToStream(stream); }

// Discards the measured layout along with the old offsets. Offsets changed by another route would
// leave SharedLayoutSize with an outdated answer.
void TABSBaseFieldManager::CalculateFieldOffsets() {
  FieldDefs.CalculateFieldOffsets();
  shared_layout_size_ = kLayoutUnmeasured;
}

void TABSBaseFieldManager::ResetAutoincCounters() {
  // One counter per field, 0 for those that are not auto-increment, so that a field number can be
  // used directly as the index.
  AutoincCounters.assign(static_cast<size_t>(FieldDefs.GetCount()), 0);
  for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
    const TABSFieldDef& field = FieldDefs.GetItem(i);
    if (IsAutoincAdvancedType(field.AdvancedFieldType)) AutoincCounters[static_cast<size_t>(i)] = field.AutoincInitialValue;
  }
}

void TABSBaseFieldManager::SaveAutoincCounters(std::vector<uint8_t>& buffer, int32_t& offset) const {
  // The block is a 4-byte count followed by 8 bytes per counter: three counters at offset 10 end
  // at 10 + 4 + 24 = 38. The buffer grows when needed but is never shortened, and offset moves to
  // the end of the block.
  size_t end = static_cast<size_t>(offset) + 4 + 8 * AutoincCounters.size();
  if (buffer.size() < end) buffer.resize(end);
  uint8_t* at = buffer.data() + offset;
  StoreLE<int32_t>(at, static_cast<int32_t>(AutoincCounters.size()));
  at += 4;
  for (int64_t counter : AutoincCounters) {
    StoreLE<int64_t>(at, counter);
    at += 8;
  }
  offset = static_cast<int32_t>(end);
}

void TABSBaseFieldManager::LoadAutoincCounters(const uint8_t* buffer, int32_t size, int32_t& offset) {
  if (offset < 0 || size < 0 || offset > size || size - offset < 4) InvalidCounters();
  int32_t count = LoadLE<int32_t>(buffer + offset);
  // Divides the remaining bytes instead of multiplying the count, which could overflow. With size
  // 30 and offset 2, 24 bytes remain after the count, so 3 counters fit and a count of 4 is
  // refused. This comes before the resize so that a damaged count cannot cause a huge allocation.
  if (count < 0 || (static_cast<int64_t>(size) - offset - 4) / 8 < count) InvalidCounters();
  AutoincCounters.resize(static_cast<size_t>(count));
  const uint8_t* at = buffer + offset + 4;
  for (int64_t& counter : AutoincCounters) {
    counter = LoadLE<int64_t>(at);
    at += 8;
  }
  offset += 4 + 8 * count;
}

// Measured on first use and kept until CalculateFieldOffsets runs again. A result of -1 means the
// two record forms differ and must be converted field by field.
int64_t TABSBaseFieldManager::SharedLayoutSize() const {
  if (shared_layout_size_ == kLayoutUnmeasured) shared_layout_size_ = MeasureSharedLayout();
  return shared_layout_size_;
}

int64_t TABSBaseFieldManager::MeasureSharedLayout() const {
  int64_t end = FieldDefs.GetNullBitmapSize();
  for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
    const TABSFieldDef& field = FieldDefs.GetItem(i);
    // Both forms must be packed the same way, each field starting where the last one ended. With a
    // bitmap of 1 byte and fields of 4 and 8 bytes, the offsets must be 1 and 5 and the result is
    // 13. A single gap or a differing size gives -1.
    if (field.StoredOffset != end || field.BufferOffset != end || field.StoredSize != field.DataSize ||
        field.StoredSize < 0) {
      return -1;
    }
    end += field.StoredSize;
  }
  return end;
}

void TABSBaseFieldManager::StoredRecordToBuffer(const uint8_t* stored, uint8_t* buffer) const {
  // With identical layouts one copy moves the bitmap and all fields; bytes of the buffer beyond
  // that size are not touched.
  if (const int64_t size = SharedLayoutSize(); size >= 0) {
    std::memcpy(buffer, stored, static_cast<size_t>(size));
    return;
  }
  // Zeroed first because the copies below may leave gaps between fields, and a slot may be larger
  // than its stored size; those bytes would otherwise keep old content.
  std::memset(buffer, 0, static_cast<size_t>(FieldDefs.GetRecordBufferSize()));
  std::memcpy(buffer, stored, static_cast<size_t>(FieldDefs.GetNullBitmapSize()));
  for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
    const TABSFieldDef& field = FieldDefs.GetItem(i);
    std::memcpy(buffer + field.BufferOffset, stored + field.StoredOffset, static_cast<size_t>(field.StoredSize));
  }
}

void TABSBaseFieldManager::BufferToStoredRecord(const uint8_t* buffer, uint8_t* stored) const {
  if (const int64_t size = SharedLayoutSize(); size >= 0) {
    std::memcpy(stored, buffer, static_cast<size_t>(size));
    return;
  }
  // As in StoredRecordToBuffer, in the other direction: bytes that no field covers are stored as
  // zeros instead of leftovers from memory.
  std::memset(stored, 0, static_cast<size_t>(FieldDefs.GetStoredRecordSize()));
  std::memcpy(stored, buffer, static_cast<size_t>(FieldDefs.GetNullBitmapSize()));
  for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
    const TABSFieldDef& field = FieldDefs.GetItem(i);
    std::memcpy(stored + field.StoredOffset, buffer + field.BufferOffset, static_cast<size_t>(field.StoredSize));
  }
}

// Compares raw bytes, the null bitmap first and then the stored size of each field. Bytes in gaps
// or past the stored size do not count, since they never reach the stored record.
bool TABSBaseFieldManager::CompareRecordBuffers(const uint8_t* buffer1, const uint8_t* buffer2) const {
  if (std::memcmp(buffer1, buffer2, static_cast<size_t>(FieldDefs.GetNullBitmapSize())) != 0) return false;
  for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
    const TABSFieldDef& field = FieldDefs.GetItem(i);
    if (std::memcmp(buffer1 + field.BufferOffset, buffer2 + field.BufferOffset,
                    static_cast<size_t>(field.StoredSize)) != 0) {
      return false;
    }
  }
  return true;
}

bool TABSBaseFieldManager::HasBlobFields() const {
  for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
    const TABSFieldDef& field = FieldDefs.GetItem(i);
    if (!IsBlobBaseType(field.BaseFieldType)) continue;
    // A BLOB field with a block size of 0 throws instead of giving an answer, so callers must be
    // ready for an exception from this query.
    if (field.BlobBlockSize == 0) {
      throw EABSException(kZeroBlobBlockCode, "BLOB block size should be > 0 for field %s", {field.Name().str()});
    }
    return true;
  }
  return false;
}

}  // namespace roz
