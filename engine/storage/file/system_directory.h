// TABSSystemDirectory: the catalogue's root, a transacted internal file that
// always starts at page 2 (page type 4). It holds packed 5-byte entries
// {Kind: u8; StartPageNo: u32}: kind 1 the table list, kind 2 the sessions
// file. Stored uncompressed; the entry count is DataSize div 5.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/file/internal_transacted_file.h"

namespace roz {

inline constexpr int32_t kSystemDirectoryPageNo = 2;
inline constexpr uint8_t kDirectoryTableList = 1;
inline constexpr uint8_t kDirectorySessions = 2;

struct TABSSystemDirectoryEntry {
  uint8_t Kind = 0;
  uint32_t StartPageNo = 0;
};

class TABSSystemDirectory {
 public:
  explicit TABSSystemDirectory(TABSFilePageManager& manager);

  void Create();
  void Load();
  void Save();
  void AddEntry(uint8_t kind, int32_t start_page_no);
  // Start page of the first entry of that kind, or -1.
  int32_t FindEntry(uint8_t kind) const;

  const std::vector<TABSSystemDirectoryEntry>& Entries() const { return entries_; }

 private:
  TABSInternalDBTransactedAccessFile file_;
  std::vector<TABSSystemDirectoryEntry> entries_;
};

}  // namespace roz
