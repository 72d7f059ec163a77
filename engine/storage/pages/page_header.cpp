// Reading and writing the fields of a disk page header.
#include "engine/storage/pages/page_header.h"

#include <cstring>

#include "engine/core/values/little_endian.h"

namespace roz::page_header {

// Builds a new page's header in place, field by field at fixed offsets. Bytes 18 to 21 and 30 to
// 39, the cipher id at 20 among them, are not written here, so they keep whatever the buffer held.
void Init(uint8_t* header) {
  std::memcpy(header + kSignatureOffset, "ABSP", 4);
  StoreLE<int32_t>(header + kVersionOffset, 0);
  StoreLE<uint16_t>(header + kPageTypeOffset, ptUnknown);
  // AddPage refuses only -1 as a page number, so a zero left here could pass for a link to page 0.
  StoreLE<int32_t>(header + kNextPageOffset, -1);
  StoreLE<uint32_t>(header + kCrcOffset, 0);
  StoreLE<int32_t>(header + kTableIdOffset, -1);
  StoreLE<int32_t>(header + kReserved26Offset, -1);
}

int32_t Version(const uint8_t* header) { return LoadLE<int32_t>(header + kVersionOffset); }
void SetVersion(uint8_t* header, int32_t version) { StoreLE(header + kVersionOffset, version); }
uint16_t PageType(const uint8_t* header) { return LoadLE<uint16_t>(header + kPageTypeOffset); }
// The parameter's type sets the width stored: uint16_t fills bytes 8 and 9, while a 32-bit type
// would run over the next-page field at 10.
void SetPageType(uint8_t* header, uint16_t type) { StoreLE(header + kPageTypeOffset, type); }
int32_t NextPage(const uint8_t* header) { return LoadLE<int32_t>(header + kNextPageOffset); }
void SetNextPage(uint8_t* header, int32_t page_no) { StoreLE(header + kNextPageOffset, page_no); }
uint32_t Crc(const uint8_t* header) { return LoadLE<uint32_t>(header + kCrcOffset); }
void SetCrc(uint8_t* header, uint32_t crc) { StoreLE(header + kCrcOffset, crc); }
// A single byte has no byte order, so it is read directly.
uint8_t CipherId(const uint8_t* header) { return header[kCipherIdOffset]; }
void SetCipherId(uint8_t* header, uint8_t cipher_id) { header[kCipherIdOffset] = cipher_id; }
int32_t TableId(const uint8_t* header) { return LoadLE<int32_t>(header + kTableIdOffset); }
void SetTableId(uint8_t* header, int32_t table_id) { StoreLE(header + kTableIdOffset, table_id); }

}  // namespace roz::page_header
