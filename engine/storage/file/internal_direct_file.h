// TABSInternalDBDirectAccessFile: an internal file read and written
// straight to the database file, never enciphered, whose bytes serve as
// byte-range lock targets shared by processes (connection slots and table
// locks). The chain layout is in internal_file.h.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/file/internal_file.h"

namespace roz {

class TABSFilePageManager;

class TABSInternalDBDirectAccessFile {
 public:
  TABSInternalDBDirectAccessFile(TABSFilePageManager& manager, uint16_t page_type)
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

  TABSFilePageManager& manager_;
  uint16_t page_type_;
};

}  // namespace roz
