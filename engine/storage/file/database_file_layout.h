// The layout of a database file: where its parts lie and how its header
// and password check block are coded. The file's page manager
// (file_page_manager.h) and the disk engine's on it
// (disk/disk_page_manager.h) read and write the file at these places.
//
// File layout (all integers little-endian). H is 0 for a plain database
// file; a database embedded further inside a larger file is found by
// searching for the signature.
//
//   file offset                 size      content
//   H                           76        header
//   H + 76                      280       password check block
//   H + 356                     20        20-byte block
//   H + 376                     4         next object id (u32)
//   H + 380 + N * PageSize      PageSize  page N (40-byte page header, data)
//
// Header:
//   0   16 chars  signature "RUR0ARORIVAVUVIZ"
//   16  u16       header size, 76
//   18  f64       format version, 5.16
//   26  u16       page size (512 .. 65535)
//   28  u16       pages per extent (at least 1)
//   30  i32       page count
//   34  i32       highest page number in use that is not a map page, -1
//   38  u32       commit counter
//   42  u8        state: 2 consistent, 1 a commit is being written
//   43  u8        encrypted: 255 with a password, else 0
//   44  32 bytes  reserved, zero
//
// Password check block:
//   0   u16       block size, 280
//   2   u8        cipher id 0..7
//   3   u8        reserved
//   4   256       check bytes 0..254, stored enciphered with the password
//   260 u32       block CRC-32 of the 256 plain check bytes
//   264 16        reserved
// An unencrypted database stores the size word and zeros. The password is
// never stored.
//
// 20-byte block: u16 size word 20, then 18 zero bytes.
//
// Lock bytes (one-byte range locks):
//   H + 359   tables lock (creating, deleting and renaming tables)
//   H + 360   database lock (header, free space and commit)
//   H + 376   next object id
//   2^62      share-mode sentinel (database_file.h)
// and the bytes of direct-access internal files (sessions, table locks).
//
// Pages of an encrypted database carry in their header the block CRC-32 of
// the plain page data (bytes 14-17) and the cipher id (byte 20), and their
// data enciphered; free-space map pages and direct-access internal files
// are never enciphered. A freed page has version 0x7FFFFFFF.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace roz {

class TABSDatabaseFile;
class TBufferCoder;

inline constexpr char kDatabaseSignature[] = "RUR0ARORIVAVUVIZ";
inline constexpr int32_t kSignatureSize = 16;
inline constexpr int32_t kHeaderSize = 76;
inline constexpr int32_t kCheckBlockSize = 280;
inline constexpr int32_t kBlock20Size = 20;
inline constexpr double kFormatVersion = 5.16;
inline constexpr uint16_t kMinPageSize = 512;
inline constexpr int32_t kMaxPageNo = 0x7FFFFFFE;  // page numbers stay below 2^31 - 1

// The 76-byte header, decoded.
struct TABSDatabaseHeader {
  std::array<char, kSignatureSize> Signature{};
  uint16_t HeaderSize = kHeaderSize;
  double Version = kFormatVersion;
  uint16_t PageSize = 0;
  uint16_t PagesPerExtent = 0;
  int32_t PageCount = 0;
  int32_t LastUsedPageNo = -1;
  uint32_t CommitCounter = 0;
  uint8_t State = 2;
  uint8_t Encrypted = 0;

  void Load(const uint8_t* bytes);
  void Store(uint8_t* bytes) const;
  std::string SignatureText() const { return std::string(Signature.data(), Signature.size()); }
  // The signature as hexadecimal byte pairs ("52 55 ..."): a foreign
  // file's first bytes are any bytes, which no code page should decode.
  std::string SignatureHex() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : Signature) {
      const auto byte = static_cast<unsigned char>(c);
      if (!text.empty()) text += ' ';
      text += kDigits[byte >> 4];
      text += kDigits[byte & 0x0F];
    }
    return text;
  }
};

// Where the parts of the file lie, from the header's offset H on.
class TABSDatabaseFileLayout {
 public:
  TABSDatabaseFileLayout() { Reset(0); }
  void Reset(int64_t header_offset);

  int64_t HeaderOffset() const { return header_offset_; }
  int64_t CheckBlockOffset() const { return check_block_offset_; }
  int64_t Block20Offset() const { return block20_offset_; }
  int64_t NextObjectIDOffset() const { return next_object_id_offset_; }
  int64_t PagesOffset() const { return pages_offset_; }
  // The lock bytes of the tables (create, delete, rename) and the database
  // (header, free space, commit).
  int64_t TablesLockOffset() const { return block20_offset_ + 3; }
  int64_t DatabaseLockOffset() const { return block20_offset_ + 4; }
  // Raises 10471 "Invalid PageNo" for a negative page number.
  int64_t PageOffset(int32_t page_no, int32_t page_size) const {
    if (page_no < 0) RaiseInvalidPageNo(page_no);
    return pages_offset_ + int64_t{page_no} * page_size;
  }

  // The header's offset in `file`: 0 when the file starts with it, else
  // where the signature is first found further in; 0 when it is nowhere.
  static int64_t FindHeader(TABSDatabaseFile& file);

 private:
  [[noreturn]] static void RaiseInvalidPageNo(int32_t page_no);

  int64_t header_offset_ = 0;
  int64_t check_block_offset_ = 0;
  int64_t block20_offset_ = 0;
  int64_t next_object_id_offset_ = 0;
  int64_t pages_offset_ = 0;
};

// The password check block of a new database: the size word, and with a
// coder the cipher id and random check bytes enciphered after their CRC.
void FillCheckBlock(uint8_t (&check)[kCheckBlockSize], TBufferCoder* coder, uint8_t cipher_id);
// Whether the coder's password deciphers the stored check bytes to their CRC.
bool CheckBlockMatches(const uint8_t (&check)[kCheckBlockSize], TBufferCoder& coder);

}  // namespace roz
