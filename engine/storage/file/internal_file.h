// Internal files: small files kept inside a disk database as chains of
// pages linked through the page header's next-page field. The two kinds
// are in internal_transacted_file.h and internal_direct_file.h; this
// header holds the layout they share.
//
// The first page's data starts with a 10-byte data header:
//   0  u8   header size, 10
//   1  u32  StoredSize: bytes stored after this header (direct: file size)
//   5  u32  DataSize: size before compression (0 when never set)
//   9  u8   compression algorithm (0 none)
// The stream continues at data offset 0 of each following page; stream
// position P lies in chain page (P + 10) div PageDataSize at data offset
// (P + 10) mod PageDataSize. The chain ends with next page -1.
//
// A transacted file goes through the page cache for a session, so its
// changes commit and roll back with that session (catalogue and table
// metadata, optionally compressed). A direct-access file is read and
// written straight to the file, never enciphered, and its bytes serve as
// byte-range lock targets shared by processes (connection slots and table
// locks).
#pragma once

#include <cstdint>

namespace roz {

class TABSFilePageManager;

inline constexpr int32_t kInternalHeaderSize = 10;

// Stored and data sizes of an internal file, read from its first page.
struct TABSInternalFileSize {
  uint32_t StoredSize = 0;
  uint32_t DataSize = 0;
  uint8_t Algorithm = 0;
  bool JustRead = false;
};

// Throws 20237 unless `page_no` is a page of the file that is not a map page.
void CheckInternalStartPage(TABSFilePageManager& manager, int32_t page_no);

// What both kinds of internal file use to walk and size their chains.
namespace internal_file {

// Pages a chain may have: what the header or the file size says, whichever
// is more (another process may have grown the file since the header was read).
int64_t PageLimit(TABSFilePageManager& manager);
// Throws 20237, "Invalid database format".
[[noreturn]] void RaiseInvalidFormat();
// Writes the data header at the start of the first page's data.
void StoreDataHeader(uint8_t* data, uint32_t stored_size, uint32_t data_size, uint8_t algorithm);
// Pages a chain of `stored_size` bytes after the data header takes.
int32_t PagesForSize(int64_t stored_size, int32_t page_data_size);

}  // namespace internal_file

}  // namespace roz
