// The 40-byte header at the start of every disk page.
//
// Pages of the in-memory and temporary engines have no header; a disk page
// starts with these 40 bytes, all little-endian, followed by the page data:
//
//   offset  width  field                                          new page
//   0       4      signature "ABSP"                               "ABSP"
//   4       i32    version (0x7FFFFFFF marks a freed page)        0
//   8       u16    page type (TABSPageType)                       0
//   10      i32    next page of a page chain, -1 for none         -1
//   14      u32    CRC-32 of the plain data of an encrypted page  0
//   18      u8     reserved                                       0
//   19      u8     reserved                                       0
//   20      u8     cipher id of an encrypted page                 0
//   21      u8     reserved                                       0
//   22      i32    id of the owning table (record pages), -1      -1
//   26      i32    reserved                                       -1
//   30      u16    reserved                                       0
//   32      8      reserved                                       0
#pragma once

#include <cstdint>

namespace roz {

inline constexpr uint16_t kDiskPageHeaderSize = 40;

// Page types as stored at header offset 8.
enum TABSPageType : uint16_t {
  ptUnknown = 0,
  ptEmpty = 1,
  ptEAM = 2,
  ptPFS = 3,
  ptFileSystemDirectory = 4,
  ptActiveSessionList = 5,
  ptTableList = 6,
  ptTableLocks = 7,
  ptTableMetaData = 8,
  ptTableMostUpdated = 9,
  ptTableRecord = 10,
  ptTableBlob = 11,
  ptTableIndex = 12,
};

// Asked of GetPage, accepts a page of any type.
inline constexpr uint16_t kAnyPageType = 255;

inline constexpr int32_t kFreedPageVersion = 0x7FFFFFFF;

namespace page_header {

inline constexpr int kSignatureOffset = 0;
inline constexpr int kVersionOffset = 4;
inline constexpr int kPageTypeOffset = 8;
inline constexpr int kNextPageOffset = 10;
inline constexpr int kCrcOffset = 14;
inline constexpr int kCipherIdOffset = 20;
inline constexpr int kTableIdOffset = 22;
inline constexpr int kReserved26Offset = 26;

// Writes the header of a new page over the first 40 bytes of `header`,
// which the caller has zero-filled.
void Init(uint8_t* header);

int32_t Version(const uint8_t* header);
void SetVersion(uint8_t* header, int32_t version);
uint16_t PageType(const uint8_t* header);
void SetPageType(uint8_t* header, uint16_t type);
int32_t NextPage(const uint8_t* header);
void SetNextPage(uint8_t* header, int32_t page_no);
uint32_t Crc(const uint8_t* header);
void SetCrc(uint8_t* header, uint32_t crc);
uint8_t CipherId(const uint8_t* header);
void SetCipherId(uint8_t* header, uint8_t cipher_id);
int32_t TableId(const uint8_t* header);
void SetTableId(uint8_t* header, int32_t table_id);

}  // namespace page_header
}  // namespace roz
