// The record page view: slot bitmap and fixed-size slots.
#include "engine/storage/disk/record_page.h"

#include <bit>
#include <cstring>

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"

namespace roz {

namespace {

constexpr int32_t kBadPageLayoutCode = 20140;
constexpr int32_t kPageFullCode = 20141;
constexpr int32_t kNoFirstRecordCode = 20143;
constexpr int32_t kNoLastRecordCode = 20144;
constexpr int32_t kNoRecordAtIndexCode = 20146;

}  // namespace

// Each record costs its bytes plus one bitmap bit, and one byte is set aside for rounding the
// bitmap up. With 100 data bytes and 10-byte records, 8 x 99 / 81 gives 9 records: 2 bitmap bytes
// and 90 record bytes. The result is 0 when not even one record fits, which the page constructor
// refuses.
int32_t RecordsPerPage(int32_t page_data_size, int32_t record_size) {
  if (page_data_size < 1 || record_size < 1) return 0;
  const int64_t n = 8 * (static_cast<int64_t>(page_data_size) - 1) / (8 * static_cast<int64_t>(record_size) + 1);
  // A slot number is 16 bits wide.
  return static_cast<int32_t>(n > 0xFFFF ? 0xFFFF : n);
}

TABSSmallRecordPage::TABSSmallRecordPage(TABSPage& page, int32_t record_size, int32_t records_per_page)
    : page_(page),
      data_(page.Data()),
      record_size_(record_size),
      records_per_page_(records_per_page),
      bitmap_size_(RecordPageBitmapSize(records_per_page)) {
  // Bitmap and slots together must fit the data area. The product is taken in 64 bits so that a
  // large record size cannot wrap around and pass.
  if (record_size < 1 || records_per_page < 1 || records_per_page > 0xFFFF ||
      bitmap_size_ + static_cast<int64_t>(records_per_page) * record_size > page.DataSize()) {
    throw EABSException(kBadPageLayoutCode, "Invalid number of records on page");
  }
}

// A record operation's savepoint keeps only the bytes it changes.
void TABSSmallRecordPage::MarkBitmapByteDirty(int32_t slot) {
  // Offsets count from the start of the page buffer, not of its data, hence the added distance.
  // Slot 19 marks byte 2 of the bitmap.
  page_.MarkDirtyBytes(static_cast<int32_t>(data_ - page_.Buffer()) + slot / 8, 1);
}

void TABSSmallRecordPage::MarkSlotDirty(int32_t slot) {
  page_.MarkDirtyBytes(static_cast<int32_t>(Slot(slot) - page_.Buffer()), record_size_);
}

bool TABSSmallRecordPage::IsOccupied(int32_t slot) const {
  if (slot < 0 || slot >= records_per_page_) return false;
  return (data_[slot / 8] >> (slot % 8)) & 1;
}

int64_t TABSSmallRecordPage::GetRecordCount() const {
  // Every delete asks: eight bitmap bytes are counted at once.
  int64_t count = 0;
  // With 20 slots, two bytes are counted whole and the third is masked with 0x0F, so the unused
  // bits of the last byte do not count.
  const int32_t full_bytes = records_per_page_ / 8;
  int32_t i = 0;
  for (; i + 8 <= full_bytes; i += 8) {
    uint64_t word;
    std::memcpy(&word, data_ + i, sizeof(word));
    count += std::popcount(word);
  }
  for (; i < full_bytes; ++i) count += std::popcount(data_[i]);
  const int32_t rest = records_per_page_ % 8;
  if (rest != 0) count += std::popcount(static_cast<uint8_t>(data_[full_bytes] & ((1u << rest) - 1)));
  return count;
}

int32_t TABSSmallRecordPage::FindSetFrom(int32_t from) const {
  if (from < 0) from = 0;
  while (from < records_per_page_) {
    // Shifting drops the slots below from. Starting at 10 with slot 13 the next one set, byte 1
    // shifted by 2 has 3 trailing zeros, and 10 + 3 = 13. An empty rest moves on to slot 16.
    const uint8_t bits = static_cast<uint8_t>(data_[from / 8] >> (from % 8));
    if (bits != 0) {
      const int32_t slot = from + std::countr_zero(bits);
      return slot < records_per_page_ ? slot : -1;
    }
    from = (from / 8 + 1) * 8;
  }
  return -1;
}

int32_t TABSSmallRecordPage::FindSetDownFrom(int32_t from) const {
  if (from >= records_per_page_) from = records_per_page_ - 1;
  while (from >= 0) {
    // Brings the bit of from to the top and drops those above it. From 13 with slot 10 the next
    // one set below, the shift is 2, three leading zeros remain, and 13 - 3 = 10. An empty rest
    // moves on to slot 7; below byte 0 this gives -1 and ends the loop.
    const int shift = 7 - from % 8;
    const uint8_t bits = static_cast<uint8_t>(data_[from / 8] << shift);
    if (bits != 0) return from - std::countl_zero(bits);
    from = (from / 8) * 8 - 1;
  }
  return -1;
}

RecordID TABSSmallRecordPage::AddRecord(const uint8_t* stored_record) {
  // The first free slot, eight bitmap bytes at a time while they last.
  int32_t slot = -1;
  int32_t i = 0;
  for (; i + 8 <= bitmap_size_; i += 8) {
    // Loaded as little-endian so that bit n of the word is slot n of the group on any machine. If
    // byte 0 is 0xFF and byte 1 is 0x07, the lowest free bit is 11.
    const uint64_t free_bits = ~LoadLE<uint64_t>(data_ + i);
    if (free_bits == 0) continue;
    slot = i * 8 + std::countr_zero(free_bits);
    break;
  }
  for (; slot < 0 && i < bitmap_size_; ++i) {
    const uint8_t free_bits = static_cast<uint8_t>(~data_[i]);
    if (free_bits != 0) slot = i * 8 + std::countr_zero(free_bits);
  }
  // The search also sees the unused bits of the last bitmap byte; a free one there lies past the
  // last slot and means the page is full.
  if (slot < 0 || slot >= records_per_page_) {
    throw EABSException(kPageFullCode, "Cannot add record to page. Page is full");
  }
  // Both ranges are marked before their bytes change, so that a savepoint can still take the old
  // contents.
  MarkBitmapByteDirty(slot);
  MarkSlotDirty(slot);
  data_[slot / 8] |= static_cast<uint8_t>(1u << (slot % 8));
  std::memcpy(Slot(slot), stored_record, static_cast<size_t>(record_size_));
  return Id(slot);
}

// Only RecordNo is used here and in the delete, read and compare below; the caller must have
// chosen the page that PageNo names.
bool TABSSmallRecordPage::UpdateRecord(const uint8_t* stored_record, RecordID record_id) {
  if (!IsOccupied(record_id.RecordNo)) return false;
  MarkSlotDirty(record_id.RecordNo);
  std::memcpy(Slot(record_id.RecordNo), stored_record, static_cast<size_t>(record_size_));
  return true;
}

bool TABSSmallRecordPage::DeleteRecord(RecordID record_id) {
  if (!IsOccupied(record_id.RecordNo)) return false;
  MarkBitmapByteDirty(record_id.RecordNo);
  // Only the bit is cleared. The record's bytes stay in the slot until AddRecord reuses it.
  data_[record_id.RecordNo / 8] &= static_cast<uint8_t>(~(1u << (record_id.RecordNo % 8)));
  return true;
}

bool TABSSmallRecordPage::ReadRecord(RecordID record_id, uint8_t* stored_record) const {
  if (!IsOccupied(record_id.RecordNo)) return false;
  std::memcpy(stored_record, Slot(record_id.RecordNo), static_cast<size_t>(record_size_));
  return true;
}

bool TABSSmallRecordPage::Holds(RecordID record_id, const uint8_t* stored_record) const {
  return IsOccupied(record_id.RecordNo) &&
         std::memcmp(Slot(record_id.RecordNo), stored_record, static_cast<size_t>(record_size_)) == 0;
}

RecordID TABSSmallRecordPage::GetFirstRecord() const {
  const int32_t slot = FindSetFrom(0);
  if (slot < 0) {
    throw EABSException(kNoFirstRecordCode, "Record not found. PageNo=%d, PageRecordCount=%d",
                        {page_.PageNo, GetRecordCount()});
  }
  return Id(slot);
}

RecordID TABSSmallRecordPage::GetLastRecord() const {
  const int32_t slot = FindSetDownFrom(records_per_page_ - 1);
  if (slot < 0) throw EABSException(kNoLastRecordCode, "Record not found");
  return Id(slot);
}

bool TABSSmallRecordPage::GetNextRecord(RecordID& record_id) const {
  // The starting slot need not be occupied, so stepping on from a deleted record works. When
  // nothing follows, record_id keeps its value.
  const int32_t slot = FindSetFrom(static_cast<int32_t>(record_id.RecordNo) + 1);
  if (slot < 0) return false;
  record_id = Id(slot);
  return true;
}

bool TABSSmallRecordPage::GetPriorRecord(RecordID& record_id) const {
  const int32_t slot = FindSetDownFrom(static_cast<int32_t>(record_id.RecordNo) - 1);
  if (slot < 0) return false;
  record_id = Id(slot);
  return true;
}

RecordID TABSSmallRecordPage::GetRecordByIndex(int64_t index) const {
  if (index >= 0) {
    int64_t seen = 0;
    for (int32_t i = 0; i < bitmap_size_; ++i) {
      uint8_t bits = data_[i];
      if (i == bitmap_size_ - 1 && records_per_page_ % 8 != 0) {
        bits &= static_cast<uint8_t>((1u << (records_per_page_ % 8)) - 1);
      }
      const int count = std::popcount(bits);
      if (seen + count > index) {
        // Each step clears the lowest set bit. With slots 0, 2, 3 and 5 occupied, index 2 drops
        // slots 0 and 2 and leaves slot 3 lowest.
        for (int64_t skip = index - seen; skip > 0; --skip) bits &= static_cast<uint8_t>(bits - 1);
        return Id(i * 8 + std::countr_zero(bits));
      }
      seen += count;
    }
  }
  throw EABSException(kNoRecordAtIndexCode, "Record not found");
}

// The inverse of GetRecordByIndex for an occupied slot: with slots 0, 2, 3 and 5 set, slot 3 gives
// 2. The slot itself is not counted, and a number past the last slot gives the count of the whole
// page.
int32_t TABSSmallRecordPage::CountRecordsBefore(RecordID record_id) const {
  const int32_t limit = record_id.RecordNo < records_per_page_ ? record_id.RecordNo : records_per_page_;
  int32_t count = 0;
  for (int32_t i = 0; i < limit / 8; ++i) count += std::popcount(data_[i]);
  if (limit % 8 != 0) count += std::popcount(static_cast<uint8_t>(data_[limit / 8] & ((1u << (limit % 8)) - 1)));
  return count;
}

}  // namespace roz
