// TABSBaseFieldManager: a table's field definitions and record layout. It
// converts between record buffers and stored records, fills default and
// auto-increment values, and keeps the auto-increment counters.
//
// Stored form of the counters (in the disk engine's table state):
//   Int32  N, the number of counters
//   N ×    Int64 counter, in field order
// little-endian.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/schema/field_def.h"

namespace roz {

class TABSBaseSession;
class TABSStream;
class TABSTableData;

class TABSBaseFieldManager {
 public:
  explicit TABSBaseFieldManager(TABSTableData& table_data);
  virtual ~TABSBaseFieldManager();
  TABSBaseFieldManager(const TABSBaseFieldManager&) = delete;
  TABSBaseFieldManager& operator=(const TABSBaseFieldManager&) = delete;

  // ---- virtual operations ----
  // Advances the table counter of the field.
  virtual int64_t NextAutoincValue(int32_t field_no);
  // Puts default values into a new record buffer.
  virtual void ApplyDefaults(TABSBaseSession* session, uint8_t* buffer);
  // Fills the null auto-increment fields before an insert; an explicit
  // value raises the counter.
  virtual void AssignAutoincValues(TABSBaseSession& session, uint8_t* buffer);
  // NextAutoincValue, remembered in the session.
  virtual int64_t NextSessionAutoincValue(TABSBaseSession& session, int32_t field_no);
  // The last value of the field as the session sees it.
  virtual int64_t GetLastAutoincValue(TABSBaseSession& session, int32_t field_no);

  void LoadMetadata(TABSStream& stream);
  void SaveMetadata(TABSStream& stream);
  void CalculateFieldOffsets();
  // One counter per field: AutoincInitialValue for auto-increment fields.
  void ResetAutoincCounters();
  void SaveAutoincCounters(std::vector<uint8_t>& buffer, int32_t& offset) const;
  // Reads the block at buffer + offset of `size` bytes; a negative count or
  // one that runs past the bytes raises 20164 "Invalid table header data".
  void LoadAutoincCounters(const uint8_t* buffer, int32_t size, int32_t& offset);
  // Raises the counter to the value when it is greater, and tells the session.
  void RaiseAutoincCounter(TABSBaseSession& session, int32_t field_no, int64_t value);

  void StoredRecordToBuffer(const uint8_t* stored, uint8_t* buffer) const;
  void BufferToStoredRecord(const uint8_t* buffer, uint8_t* stored) const;
  // The null bitmaps and every field's slot equal byte for byte.
  bool CompareRecordBuffers(const uint8_t* buffer1, const uint8_t* buffer2) const;
  // Whether the table has a BLOB field; the first one with block size 0
  // raises 10421.
  bool HasBlobFields() const;

  TABSFieldDefs FieldDefs;
  TABSTableData& TableData;
  std::vector<int64_t> AutoincCounters;

 private:
  // The bytes a stored record and a record buffer hold alike, when every
  // field lies packed after the bitmap at one offset in both and is stored
  // as it is held (as the offsets are calculated for a table without
  // BLOBs); -1 otherwise. Such records convert with one copy, which writes
  // every byte and needs no zeroing first. Measured once per layout: the
  // offsets change only through CalculateFieldOffsets.
  int64_t SharedLayoutSize() const;
  int64_t MeasureSharedLayout() const;

  static constexpr int64_t kLayoutUnmeasured = -2;
  mutable int64_t shared_layout_size_ = kLayoutUnmeasured;
};

}  // namespace roz
