// TABSDiskRecordManager: the records of a disk table, in slots of record
// pages (record_page.h) found through the table's record-page tree, which
// maps each record page to its record count.
//
// Physical order is page-number order, then slot order. RecordCount and
// ChangeCount are kept in the table's most-updated state by the owner; the
// tree's root goes into the table metadata.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/memory/memory_manager.h"
#include "engine/storage/btree/btree_page_index.h"
#include "engine/storage/table/table_data.h"

namespace roz {

// A page the record-page tree names that is not a readable record page of
// the table: damage, which a scan reports rather than taking it for the end.
inline constexpr int32_t kDamagedRecordPageCode = 10560;

class TABSBaseFieldManager;
class TABSDiskPageManager;
class TABSPage;
class TABSStream;

// Records copied out of the disk tables of this process so far (rows read,
// by scans and by look-ups): tests and tools tell by it what a statement read.
int64_t DiskRecordsRead() noexcept;

class TABSDiskRecordManager : public TABSBaseRecordManager {
 public:
  // `table_name` (the owner's, which outlives this) names the table in errors.
  TABSDiskRecordManager(TABSDiskPageManager& page_manager, TABSBaseFieldManager& field_manager, int32_t table_id,
                        const std::string& table_name);
  ~TABSDiskRecordManager() override;

  // Emptying advances ChangeCount: whatever was stamped before stays stale.
  void EmptyTable(int32_t session_id) override;
  // A failure (I/O, memory) raises with its own message; the caller's
  // savepoint undoes the half-done work. Update and delete answer False for
  // a slot that holds no record (another session deleted it).
  bool InsertRecord(int32_t session_id, const uint8_t* buffer, RecordID& record_id) override;
  bool UpdateRecord(int32_t session_id, const uint8_t* buffer, RecordID record_id) override;
  bool DeleteRecord(int32_t session_id, RecordID record_id) override;
  // Whether the slot holds a record stored byte for byte as the buffer
  // would be; reads the page, changes nothing.
  bool StoresAlready(int32_t session_id, const uint8_t* buffer, RecordID record_id);
  void GetRecordByMode(int32_t session_id, TABSNavigationInfo& info) override;
  int32_t CompareRecordIDs(RecordID a, RecordID b) override;
  int64_t EstimateRecNo(int32_t session_id, RecordID record_id) override;
  // Kept only while this process alone writes the file.
  const TABSRecordChangeLog* ChangeLog(uint64_t& generation) override;

  // Records per page from the sizes: 20174 when a record does not fit.
  void InitLayout(int32_t record_buffer_size, int32_t record_size);
  void CreatePageIndex();
  void DropTable(int32_t session_id);
  void SaveMetadata(TABSStream& stream);
  void LoadMetadata(TABSStream& stream);
  // ChangeCount (u32) then the low 32 bits of RecordCount (i32), at offset.
  void SaveMostUpdated(uint8_t* buffer, int32_t& offset) const;
  void LoadMostUpdated(const uint8_t* buffer, int32_t& offset);
  static constexpr int32_t kMostUpdatedSize = 8;

  // 1-based physical record numbers; O(pages).
  void RecNoToRecordID(int32_t session_id, RecordID& record_id, int64_t rec_no);
  int64_t RecordIDToRecNo(int32_t session_id, RecordID record_id);
  // Builds the tree again from every used record page of the table.
  void RebuildPageIndex(int32_t session_id);
  void CheckPageIndex(int32_t session_id);
  // Reads every record page the tree names, once, in page order: each must
  // be a record page of the table that the free-space map holds used, with
  // as many records as the tree counts. Each record is read into `buffer`
  // and handed to `visit` in (page, slot) order. Gives the records read.
  int64_t CheckRecords(int32_t session_id, uint8_t* buffer, const std::function<void(RecordID)>& visit);

  int32_t RecordsPerPage() const { return records_per_page_; }
  int32_t RecordSize() const { return record_size_; }
  int32_t TableID;
  TABSBTreeRecordPageIndex PageIndex;

 private:
  bool IsRecordPageValid(const TABSPage& page) const;
  // Reads the record into the info's buffer and marks it found.
  void Found(TABSPage& page, RecordID record_id, TABSNavigationInfo& info);
  // The first (last) record of a page the tree names; a page that is not a
  // readable record page of the table, or holds other than the entry's
  // count, raises kDamagedRecordPageCode.
  enum class PageEnd { First, Last };
  void EndOfPage(int32_t session_id, const TABSBTreePageIndex::TEntry& entry, PageEnd end, TABSNavigationInfo& info);
  // `os_error`: that of a failed read the cause quotes.
  [[noreturn]] void RaiseDamagedPage(int32_t page_no, const std::string& cause, int os_error = 0) const;
  [[noreturn]] void RaiseLostPages() const;
  void CheckCount(const TABSBTreePageIndex::TEntry& entry, int64_t held) const;

  TABSDiskPageManager& page_manager_;
  TABSBaseFieldManager& field_manager_;
  const std::string& table_name_;
  int32_t records_per_page_ = 0;
  int32_t record_size_ = 0;
  MemBlock stored_record_;
  TABSRecordChangeLog changes_;
};

}  // namespace roz
