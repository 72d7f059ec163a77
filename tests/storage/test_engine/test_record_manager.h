// TestRecordManager: the test engine's record manager. Records live in
// fixed slots of pages of the table's page store, so that page rollback
// covers them.
//
// Header page data:
//   Int64  record count
//   Int32  index (in the page list) of the first page that may have a free slot
//   Int32  page count P
//   Int32  list page count L
//   L ×    Int32 list page number
// The page list: the P record page numbers, ascending, packed in the list
// pages in order (Int32 each, as many as fit a page's data), so that a table
// may grow past what one page can list.
// Record page data: slots of 1 + stored record size bytes, each a u8 used
// flag (1 used) followed by the stored record.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/table/table_data.h"

namespace roz {
class TABSBaseFieldManager;
class TABSPageManager;
}  // namespace roz

namespace roz::test {

class FailureInjector;
class PagePin;

class TestRecordManager : public TABSBaseRecordManager {
 public:
  TestRecordManager(TABSPageManager& pages, const TABSBaseFieldManager& fields, FailureInjector& failures);

  // Makes the header page for the session; its number.
  int32_t CreateHeader(int32_t session_id);
  void SetHeaderPage(int32_t page_no) { header_page_ = page_no; }
  int32_t HeaderPage() const { return header_page_; }
  // RecordCount as the session's pages hold it.
  void ReloadCounters(int32_t session_id);

  void EmptyTable(int32_t session_id) override;
  bool InsertRecord(int32_t session_id, const uint8_t* buffer, RecordID& record_id) override;
  bool UpdateRecord(int32_t session_id, const uint8_t* buffer, RecordID record_id) override;
  bool DeleteRecord(int32_t session_id, RecordID record_id) override;
  void GetRecordByMode(int32_t session_id, TABSNavigationInfo& info) override;
  int32_t CompareRecordIDs(RecordID a, RecordID b) override;
  int64_t EstimateRecNo(int32_t session_id, RecordID record_id) override;

  // Every record's address, in physical order.
  std::vector<RecordID> AllRecords(int32_t session_id);

  // Record slots of one page.
  int32_t SlotsPerPageCount() const { return SlotsPerPage(); }

  // Records copied into a caller's buffer by GetRecordByMode.
  int64_t RecordReads = 0;

 private:
  int32_t SlotSize() const { return 1 + stored_size_; }
  int32_t SlotsPerPage() const;
  int32_t ListCapacity() const;
  // The record page numbers of the header, as the session sees them.
  std::vector<int32_t> ReadPageList(int32_t session_id);
  // Entry `index` of the page list; the index of a record page, or -1.
  int32_t PageAt(int32_t session_id, const uint8_t* header, int32_t index);
  int32_t FindPageIndex(int32_t session_id, int32_t page_no);
  // Lists a new record page in order; its index in the list.
  int32_t AddPageNo(int32_t session_id, PagePin& header, int32_t page_no);
  // The next (forward) or prior used slot after `from`; false at the end.
  bool Step(int32_t session_id, bool forward, bool from_edge, RecordID from, RecordID& found);

  TABSPageManager& pages_;
  const TABSBaseFieldManager& fields_;
  FailureInjector& failures_;
  int32_t stored_size_;
  int32_t header_page_ = -1;
  std::vector<uint8_t> stored_;  // scratch stored record
};

}  // namespace roz::test
