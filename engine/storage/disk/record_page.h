// TABSSmallRecordPage: the view over one record page of a disk table.
//
// A record page (page type 10) keeps fixed-size stored records in slots.
// Inside the page data (after the 40-byte page header), with N records per
// page and R bytes per stored record:
//
//   offset            width          content
//   0                 ceil(N/8)      presence bitmap: bit s (bit s%8 of byte
//                                    s/8, least significant first) is 1
//                                    when slot s holds a record
//   ceil(N/8) + s*R   R              slot s, for s = 0 .. N-1
//   ceil(N/8) + N*R   rest           not used
//
// The page header's owning-table field carries the table's id. A slot whose
// bit is clear holds stale bytes that are never read. A page with no record
// left is freed.
#pragma once

#include <cstdint>

#include "engine/core/values/record_address.h"
#include "engine/storage/pages/page.h"

namespace roz {

// Records per page: the most N with ceil(N/8) + N*R <= data_size - 1,
// computed in integers as floor(8*(data_size - 1) / (8*R + 1)).
// 0 means the record does not fit a page.
int32_t RecordsPerPage(int32_t page_data_size, int32_t record_size);
inline int32_t RecordPageBitmapSize(int32_t records_per_page) { return (records_per_page + 7) / 8; }

// A short-lived view; the caller keeps the page pinned while it lives.
class TABSSmallRecordPage {
 public:
  // Raises 20140 when the layout does not fit the page's data.
  TABSSmallRecordPage(TABSPage& page, int32_t record_size, int32_t records_per_page);

  int64_t GetRecordCount() const;
  // The lowest free slot takes the record; 20141 when none is free.
  RecordID AddRecord(const uint8_t* stored_record);
  // Each returns whether the slot held a record (a slot beyond the page's
  // slots holds none); only then is anything copied or changed.
  bool UpdateRecord(const uint8_t* stored_record, RecordID record_id);
  bool DeleteRecord(RecordID record_id);
  bool ReadRecord(RecordID record_id, uint8_t* stored_record) const;
  // Whether the slot holds a record of exactly these bytes.
  bool Holds(RecordID record_id, const uint8_t* stored_record) const;
  // Lowest and highest occupied slot; 20143 / 20144 on an empty page.
  RecordID GetFirstRecord() const;
  RecordID GetLastRecord() const;
  // The next occupied slot above, or the prior below, record_id's slot;
  // false when none (record_id is then unchanged).
  bool GetNextRecord(RecordID& record_id) const;
  bool GetPriorRecord(RecordID& record_id) const;
  // The index-th occupied slot, counted from 0; 20146 past the last.
  RecordID GetRecordByIndex(int64_t index) const;
  // Occupied slots below record_id's slot.
  int32_t CountRecordsBefore(RecordID record_id) const;

  bool IsOccupied(int32_t slot) const;
  int32_t RecordsPerPageCount() const { return records_per_page_; }

 private:
  // Lowest occupied slot at or above `from` (-1 when none), and highest at or below.
  int32_t FindSetFrom(int32_t from) const;
  int32_t FindSetDownFrom(int32_t from) const;
  void MarkBitmapByteDirty(int32_t slot);
  void MarkSlotDirty(int32_t slot);
  uint8_t* Slot(int32_t slot) const { return data_ + bitmap_size_ + static_cast<int64_t>(slot) * record_size_; }
  RecordID Id(int32_t slot) const {
    return RecordID{static_cast<uint32_t>(page_.PageNo), static_cast<uint16_t>(slot)};
  }

  TABSPage& page_;
  uint8_t* data_;
  int32_t record_size_;
  int32_t records_per_page_;
  int32_t bitmap_size_;
};

}  // namespace roz
