// BLOB pages of a disk table: the small-BLOB page view and large BLOBs on
// pages of their own. All pages are of type 11; offsets are inside the
// page data (after the 40-byte page header); integers little-endian.
//
// BLOB header (22 bytes; opens a small entry and a large BLOB alike):
//   0   u16  BLOB number, unique within a small-BLOB page
//   2   u32  block count of the compressed value
//   6   u64  stored size: the stored bytes that follow
//   14  i64  uncompressed size
//
// Small-BLOB page (a value whose stored size + 24 < page data size):
//   0   u16  entry count
//   2        entries one after another: header, then its stored bytes
// The bytes after the last entry are not used. New entries never get
// number 255 (readers of older files guess whether 255 is large) nor
// 0xFFFF (the large marker).
//
// Large BLOB:
//   first page 0..21    the header (its BLOB number means nothing)
//   first page 22..31   list reference: u32 list page, u16 list offset,
//                       u32 list count
//   first page 32..end  the first stored bytes
//   further data pages  the next stored bytes, from offset 0
//   page list           list count u32 page numbers, every data page in
//                       order; it starts right after the last stored byte
//                       when room is left, else at 0 of a fresh page, and
//                       goes on over pages linked by the page header's
//                       next-page field, whole numbers per page.
// A large BLOB has address (first page, 0xFFFF).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/memory/memory_manager.h"
#include "engine/core/values/record_address.h"
#include "engine/storage/pages/page.h"

namespace roz {

class TABSPageManager;

// Native codes for damaged BLOB pages.
inline constexpr int32_t kDamagedBlobPageCode = 10540;
inline constexpr int32_t kDamagedLargeBlobCode = 10541;

struct TABSBlobHeader {
  static constexpr int32_t kSize = 22;

  uint16_t BlobNo = 0;
  uint32_t BlockCount = 0;
  uint64_t StoredSize = 0;
  int64_t Size = 0;

  static TABSBlobHeader Read(const uint8_t* source);
  void Write(uint8_t* target) const;
};

// The entry header and the page's entry count come on top of the bytes.
inline bool IsSmallBlob(int64_t stored_size, int32_t page_data_size) { return stored_size + 24 < page_data_size; }

// The 16-bit number a small entry may never get.
inline constexpr uint16_t kAmbiguousBlobNo = 255;

class TABSSmallBlobPage {
 public:
  // The view checks every entry on use, so a damaged page raises 10540
  // instead of reading beyond the page data.
  explicit TABSSmallBlobPage(TABSPage& page) : page_(page) {}

  uint16_t GetEntryCount() const;
  void SetEntryCount(uint16_t count);
  // Data offset of entry i's header (i may equal the count: the end).
  int32_t GetEntry(int32_t index) const;
  // Bytes taken by the entries (headers and stored bytes; not the count).
  int32_t UsedBytes() const { return GetEntry(GetEntryCount()) - 2; }
  // Starts at the entry count and counts up, wrapping to 0 after 0xFFFE,
  // skipping 255 and taken numbers; 20172 when every number is taken.
  uint16_t NewBlobNumber() const;
  // Whether an entry of `stored_size` bytes still fits.
  bool HasRoomFor(int64_t stored_size) const;
  // Appends an entry (a new number replaces header.BlobNo); 20290 when it
  // does not fit, its message naming `size_in_index`, the page's used
  // bytes as the BLOB-page tree counts them.
  BlobAddress AddBlob(TABSBlobHeader header, const uint8_t* data, int32_t size_in_index);
  // Removes the entry and returns its size (header plus stored bytes);
  // 20171 when there is none.
  int32_t DeleteBlob(uint16_t blob_no);
  // The entry's header and stored bytes (inside the page); false when the
  // page has no entry of that number.
  bool ReadBlob(uint16_t blob_no, TABSBlobHeader& header, const uint8_t*& data) const;

 private:
  int32_t FindEntry(uint16_t blob_no) const;  // data offset or -1
  [[noreturn]] void Damaged(int32_t index, int64_t end) const;

  TABSPage& page_;
};

// Where a large BLOB's page list starts.
struct TABSLargeBlobList {
  static constexpr int32_t kOffset = TABSBlobHeader::kSize;
  static constexpr int32_t kDataOffset = kOffset + 10;

  uint32_t PageNo = 0;
  uint16_t Offset = 0;
  uint32_t Count = 0;
};

// Data pages a large value of `stored_size` bytes takes.
int64_t LargeBlobDataPages(int64_t stored_size, int32_t page_data_size);

// Writes a large value on new pages of the session; returns its address.
BlobAddress StoreLargeBlob(TABSPageManager& manager, int32_t session_id, const TABSBlobHeader& header,
                           const uint8_t* data);

// A large BLOB's header and page lists, checked against each other.
struct TABSLargeBlobPages {
  TABSBlobHeader Header;
  TABSLargeBlobList List;
  std::vector<int32_t> DataPages;  // in value order, the first page first
  std::vector<int32_t> ListPages;  // the pages holding the page list
};
TABSLargeBlobPages ReadLargeBlobPages(TABSPageManager& manager, int32_t session_id, uint32_t first_page);

// The stored bytes of a large value (nil block for none); header filled.
MemBlock ReadLargeBlob(TABSPageManager& manager, int32_t session_id, uint32_t first_page, TABSBlobHeader& header);
// Marks every page of a large value removed in the session.
void DeleteLargeBlob(TABSPageManager& manager, int32_t session_id, uint32_t first_page);

// For BLOB number 255 of files written elsewhere: whether the first page
// looks like a large BLOB, (count - 2) * data size < stored size <
// count * data size; false when it cannot be read.
bool LooksLikeLargeBlob(TABSPageManager& manager, int32_t session_id, uint32_t page_no);

}  // namespace roz
