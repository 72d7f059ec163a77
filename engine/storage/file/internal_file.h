// Internal files: small files kept inside a disk database as chains of
// pages linked through the page header's next-page field.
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
#include <vector>

namespace roz {

class TABSDiskPageManager;
class TABSPage;

inline constexpr int32_t kInternalHeaderSize = 10;

// Stored and data sizes of an internal file, read from its first page.
struct TABSInternalFileSize {
  uint32_t StoredSize = 0;
  uint32_t DataSize = 0;
  uint8_t Algorithm = 0;
  bool JustRead = false;
};

class TABSInternalDBTransactedAccessFile {
 public:
  TABSInternalDBTransactedAccessFile(TABSDiskPageManager& manager, uint16_t page_type)
      : manager_(manager), page_type_(page_type) {}

  int32_t StartPageNo = -1;
  uint16_t PageType() const { return page_type_; }

  void Create(int32_t session_id);
  void Open(int32_t start_page_no);
  void Delete(int32_t session_id, int32_t start_page_no = -1);
  TABSInternalFileSize GetSize(int32_t session_id, bool check_version);
  void SetSize(int32_t session_id, uint32_t stored_size, uint32_t data_size, uint8_t algorithm);
  // Reads the first `count` bytes of the (decompressed) data, from pages
  // whose versions are checked.
  void ReadFile(int32_t session_id, void* buffer, uint32_t count);
  // The whole data into `buffer` when it holds no more than `capacity`
  // bytes; its sizes either way.
  TABSInternalFileSize ReadUpTo(int32_t session_id, void* buffer, uint32_t capacity);
  // The whole data.
  std::vector<uint8_t> ReadAll(int32_t session_id, bool check_version);
  void WriteFile(int32_t session_id, const void* buffer, uint32_t count, uint8_t algorithm, uint8_t mode);

 private:
  void CheckOpen(const char* operation) const;
  int32_t PagesFor(uint32_t stored_size) const;
  // The sizes in the pinned first page, checked against the file.
  TABSInternalFileSize SizeOf(const TABSPage& page) const;
  // Whether `stored_size` bytes end within the first page's data.
  bool FitsFirstPage(uint32_t stored_size) const;
  // Moves along the stream, pinning each page in turn.
  void Transfer(int32_t session_id, uint8_t* bytes, uint32_t count, bool writing);

  TABSDiskPageManager& manager_;
  uint16_t page_type_;
};

class TABSInternalDBDirectAccessFile {
 public:
  TABSInternalDBDirectAccessFile(TABSDiskPageManager& manager, uint16_t page_type)
      : manager_(manager), page_type_(page_type) {}

  int32_t StartPageNo = -1;
  int32_t Size = 0;            // usable size: the file size, or a lone page's capacity
  std::vector<int32_t> Pages;  // the chain, in order

  // Allocates the chain for session -2; the pages reach the file when that
  // session commits.
  void Create(int32_t size);
  void Delete(int32_t start_page_no = -1);
  void Open(int32_t start_page_no);
  void Close();
  uint32_t GetSize();
  void DirectReadBuffer(void* buffer, int32_t count, int32_t position);
  void DirectWriteBuffer(const void* buffer, int32_t count, int32_t position);

  // The file lock: byte 0 of the start page.
  bool LockFile();
  bool UnlockFile();
  bool LockByte(int32_t position);
  bool UnlockByte(int32_t position);
  bool IsByteLocked(int32_t position);
  // One lock test per page the region touches; count 0 is never locked.
  bool IsRegionLocked(int32_t position, int32_t count);
  // All bytes of the region or none, one lock per page the region touches.
  bool LockRegion(int32_t position, int32_t count);
  bool UnlockRegion(int32_t position, int32_t count);

 private:
  void CheckOpen(const char* operation) const;
  void CheckRange(int32_t position, int32_t count) const;
  // Page and page-relative offset of stream position P.
  void Locate(int32_t position, int32_t& page_no, int32_t& offset) const;
  template <typename Fn>
  bool ForEachPiece(int32_t position, int32_t count, Fn fn);
  // Checks the file and the position for OPERATION, then runs FN on the byte's page and offset.
  template <typename Fn>
  bool OnByte(const char* operation, int32_t position, Fn fn);

  TABSDiskPageManager& manager_;
  uint16_t page_type_;
};

// Throws 20237 unless `page_no` is a page of the file that is not a map page.
void CheckInternalStartPage(TABSDiskPageManager& manager, int32_t page_no);

}  // namespace roz
