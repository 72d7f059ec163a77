// TABSTableListFile: the list of a disk database's tables, a transacted
// internal file (page type 6) of packed 272-byte entries, uncompressed,
// count DataSize div 272:
//   0    256  table name as a short string (length byte, up to 255 bytes of
//             engine code page text)
//   256  u32  TableID
//   260  u32  start page of the table's metadata file (type 8)
//   264  u32  start page of the table's most-updated file (type 9)
//   268  u32  start page of the table's lock file (type 7)
// Names compare after upper-casing ASCII letters only; every other byte,
// double-byte characters included, compares exactly. Changes are made in
// memory; the caller saves them through the system session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/file/internal_transacted_file.h"

namespace roz {

inline constexpr int32_t kTableNameTooLongCode = 10522;
inline constexpr size_t kMaxTableNameLength = 255;

struct TABSTableListEntry {
  std::string Name;
  uint32_t TableID = 0;
  uint32_t MetadataStart = 0;
  uint32_t MostUpdatedStart = 0;
  uint32_t LockFileStart = 0;
};

class TABSTableListFile {
 public:
  explicit TABSTableListFile(TABSFilePageManager& manager);

  int32_t Create();
  void Open(int32_t start_page_no);
  void Close();
  void Load();
  void Save();
  void AddTable(uint32_t table_id, const std::string& name, uint32_t metadata_start, uint32_t most_updated_start,
                uint32_t lock_file_start);
  TABSTableListEntry GetTable(const std::string& name) const;
  void DeleteTable(const std::string& name);
  void RenameTable(const std::string& old_name, const std::string& new_name);
  bool TableExists(const std::string& name) const;
  void GetTablesList(std::vector<std::string>& names);

  const std::vector<TABSTableListEntry>& Entries() const { return entries_; }
  int32_t StartPageNo() const { return file_.StartPageNo; }

 private:
  int32_t Find(const std::string& name) const;

  TABSInternalDBTransactedAccessFile file_;
  std::vector<TABSTableListEntry> entries_;
};

}  // namespace roz
