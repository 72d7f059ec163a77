// TABSRecordBitmap: the set of records that pass a cursor's restrictions,
// one bit per record position of the table, or per position in the
// cursor's index so that record numbers follow the index.
//
// An index position is the key path written as a number (EncodePosition
// with the index's fan-out); it keeps index order. Positions beyond the
// range of the bit array raise 20309 instead of wrapping.
//
// The bits start at the lowest position set, not at 0: a cursor ranged on
// a few keys deep in a large index holds a few words, where bits from 0
// would take a fresh megabyte per range (an index join positions its inner
// table once per outer row).
//
// A few records included at once into an empty bitmap are kept as a sorted
// list of positions instead (a search that finds one or two rows, once per
// outer row of a correlated subquery): counting them and stepping through
// them needs no bits; any other question or change makes them bits first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/containers/bit_array.h"
#include "engine/core/values/record_address.h"
#include "engine/core/cursor/record_bitmap_interface.h"
#include "engine/storage/table/kept_search.h"

namespace roz {

class TABSKeyPath;
class TABSTableData;

class TABSRecordBitmap final : public IRecordBitmap {
 public:
  // A nil table data raises 10425.
  explicit TABSRecordBitmap(TABSTableData* table_data);

  // The cursor's restrictions changed: the bits and the kept plan go.
  void Reset() override;
  // The bits alone go; the kept plan stays.
  void ClearBits();
  void SetSize(int64_t n);
  void SetAll();
  int64_t GetCount() const {
    return listed_.empty() ? Bits.SetBitCount() : static_cast<int64_t>(listed_.size());
  }
  bool IsOutdated() const;

  // Record positions; a bitmap in index positions is reset instead, since
  // those move when records come and go.
  void IncludeRecord(RecordID record_id);
  // Many records at once, met in any order: the bits' span is made for
  // the lowest and the highest first instead of moved and grown record by
  // record.
  void IncludeRecords(std::span<const RecordID> records);
  void ExcludeRecord(RecordID record_id);
  void IncludeIndexPosition(int32_t index_id, const TABSKeyPath& path);
  void ExcludeIndexPosition(int32_t index_id, const TABSKeyPath& path);
  bool IsIndexPositionSet(int32_t index_id, const TABSKeyPath& path);

  // Record numbers count from 1; -1 for a position beyond the bits.
  int64_t RecNoOfRecordID(RecordID record_id);
  int64_t RecNoOfIndexPosition(int32_t index_id, const TABSKeyPath& path);
  // The record of a number from 1 to GetCount; another raises 10428.
  void RecordIDOfRecNo(RecordID& record_id, int64_t rec_no);
  void KeyPathOfRecNo(int32_t index_id, TABSKeyPath& path, int64_t rec_no);

  // The next set record in the direction `search` names (First and Last
  // ignore the current one).
  bool FindNextRecord(TBitSearch search, RecordID& record_id, RecordID current);
  bool FindNextIndexPosition(TBitSearch search, int32_t index_id, TABSKeyPath& path, const TABSKeyPath& current);

  // Bit i stands for position Base() + i.
  TABSBitsArray Bits;
  int64_t Base() const { return base_; }
  TABSTableData& TableData;
  bool Active = false;
  bool IndexPositions = false;
  int64_t Stamp = -1;  // the change count when prepared; -1 never matches
  // The plan of the cursor's last step, for the next one while no bits
  // serve it.
  TABSKeptSearch Kept;
  // The plan of the cursor's count of rows by the entries of one range.
  TABSKeptSearch CountPlan;

 private:
  int64_t PositionOf(int32_t index_id, const TABSKeyPath& path);
  void SetPosition(int64_t position, bool value);
  void Rebase(int64_t position);
  // A position as a bit number for FindNextSet, clamped to -1 below the
  // bits.
  int32_t Relative(int64_t position) const;
  int64_t RecNoOfPosition(int64_t position) const;
  // The listed positions set as bits, the list emptied.
  void SpillListed();
  bool FindNextListed(TBitSearch search, RecordID& record_id, RecordID current);
  int64_t base_ = 0;
  // Sorted, each once; never alongside set bits.
  std::vector<int64_t> listed_;
  int32_t FanOut(int32_t index_id);
};

}  // namespace roz
