// TABSInternalDBTransactedAccessFile: an internal file read and written
// through the page cache for a session, so that its changes commit and roll
// back with that session (catalogue and table metadata, optionally
// compressed). The chain layout is in internal_file.h.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/file/internal_file.h"

namespace roz {

class TABSFilePageManager;
class TABSPage;

class TABSInternalDBTransactedAccessFile {
 public:
  TABSInternalDBTransactedAccessFile(TABSFilePageManager& manager, uint16_t page_type)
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

  TABSFilePageManager& manager_;
  uint16_t page_type_;
};

}  // namespace roz
