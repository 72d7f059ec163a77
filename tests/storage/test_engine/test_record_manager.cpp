// TestRecordManager: records in slots of pages.
#include "tests/storage/test_engine/test_record_manager.h"

#include <cstring>
#include <stdexcept>

#include "engine/core/values/little_endian.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/pages/page_header.h"
#include "tests/storage/test_engine/failure_injection.h"
#include "tests/storage/test_engine/test_page_pin.h"

namespace roz::test {

namespace {

// Stores table records in fixed page slots and finds them through a sorted list of page numbers
// that hangs off one header page. Inserts search from the header's hint, below which no listed
// page has a free slot, and add a page when that fails; deletes lower the hint again. Reads step
// through the list and its slots in address order. The header page must be set, by CreateHeader or
// SetHeaderPage, before records are touched. RecordCount mirrors the count in the header, so the
// two must change together.
constexpr int32_t kCountOffset = 0;
constexpr int32_t kHintOffset = 8;
constexpr int32_t kPageCountOffset = 12;
constexpr int32_t kListCountOffset = 16;
constexpr int32_t kListsOffset = 20;

int32_t Int32At(const uint8_t* data, int32_t index) { return LoadLE<int32_t>(data + 4 * index); }

}  // namespace

TestRecordManager::TestRecordManager(TABSPageManager& pages, const TABSBaseFieldManager& fields,
                                     FailureInjector& failures)
    : pages_(pages), fields_(fields), failures_(failures), stored_size_(fields.FieldDefs.GetStoredRecordSize()) {
  RecordBufferSize = fields.FieldDefs.GetRecordBufferSize();
  stored_.resize(static_cast<size_t>(stored_size_));
  // Integer division gives 0 slots when one slot exceeds the page data: 4000 bytes of data cannot
  // hold a 4000-byte record, whose slot takes 4001. InsertRecord writes slot 0 of a new page
  // without checking.
  if (SlotsPerPage() < 1) throw std::invalid_argument("record larger than a page");
}

int32_t TestRecordManager::SlotsPerPage() const { return pages_.PageDataSize() / SlotSize(); }
int32_t TestRecordManager::ListCapacity() const { return pages_.PageDataSize() / 4; }

int32_t TestRecordManager::CreateHeader(int32_t session_id) {
  PagePin header(pages_, session_id, ptTableMostUpdated, kNewPage);
  // Zeros are a valid empty table: no records, hint 0, no pages and no list pages. The first
  // insert makes the first list page.
  std::memset(header.Change(), 0, static_cast<size_t>(header.DataSize()));
  header_page_ = header.PageNo();
  return header_page_;
}

// RecordCount lives outside the pages, so it goes stale when the header changes by other means
// than this class's own methods, such as a page rollback.
void TestRecordManager::ReloadCounters(int32_t session_id) {
  PagePin header(pages_, session_id, header_page_);
  RecordCount = LoadLE<int64_t>(header.Data() + kCountOffset);
}

// The caller keeps the header pinned and passes an index below the page count; neither is checked.
// With 1000 numbers to a list page, index 2500 is entry 500 of list page 2.
int32_t TestRecordManager::PageAt(int32_t session_id, const uint8_t* header, int32_t index) {
  PagePin list(pages_, session_id, Int32At(header + kListsOffset, index / ListCapacity()));
  return Int32At(list.Data(), index % ListCapacity());
}

// Binary search, which depends on the ascending order AddPageNo keeps. An empty list starts with
// high at -1 and yields -1 at once.
int32_t TestRecordManager::FindPageIndex(int32_t session_id, int32_t page_no) {
  PagePin header(pages_, session_id, header_page_);
  int32_t low = 0;
  int32_t high = LoadLE<int32_t>(header.Data() + kPageCountOffset) - 1;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const int32_t at = PageAt(session_id, header.Data(), middle);
    if (at == page_no) return middle;
    if (at < page_no) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return -1;
}

int32_t TestRecordManager::AddPageNo(int32_t session_id, PagePin& header, int32_t page_no) {
  uint8_t* head = header.Change();
  const int32_t count = LoadLE<int32_t>(head + kPageCountOffset);
  const int32_t lists = LoadLE<int32_t>(head + kListCountOffset);
  // True when the list pages are exactly full, and also for the first page, as 0 == 0 * capacity.
  // The new list page must be entered in the header before store_at runs, since entry `count`
  // falls in it.
  if (count == lists * ListCapacity()) {
    if (kListsOffset + 4 * (lists + 1) > header.DataSize()) throw std::length_error("test table full");
    PagePin list(pages_, session_id, ptTableMostUpdated, kNewPage);
    std::memset(list.Change(), 0, static_cast<size_t>(list.DataSize()));
    StoreLE<int32_t>(head + kListsOffset + 4 * lists, list.PageNo());
    StoreLE<int32_t>(head + kListCountOffset, lists + 1);
  }
  auto store_at = [&](int32_t index, int32_t value) {
    PagePin list(pages_, session_id, Int32At(head + kListsOffset, index / ListCapacity()));
    StoreLE<int32_t>(list.Change() + 4 * (index % ListCapacity()), value);
  };
  // The list stays in page-number order, the order CompareRecordIDs and
  // record positions use, also when a lower freed number comes back.
  int32_t at = count;
  // Shifts larger numbers up one entry, starting from the end. Adding 7 to {5, 9} copies 9 to
  // entry 2, stops at 5 and leaves entry 1 for 7.
  while (at > 0) {
    const int32_t before = PageAt(session_id, head, at - 1);
    if (before < page_no) break;
    store_at(at, before);
    --at;
  }
  store_at(at, page_no);
  StoreLE<int32_t>(head + kPageCountOffset, count + 1);
  return at;
}

std::vector<int32_t> TestRecordManager::ReadPageList(int32_t session_id) {
  PagePin header(pages_, session_id, header_page_);
  const int32_t count = LoadLE<int32_t>(header.Data() + kPageCountOffset);
  std::vector<int32_t> list;
  list.reserve(static_cast<size_t>(count));
  for (int32_t index = 0; index < count; index += ListCapacity()) {
    PagePin page(pages_, session_id, Int32At(header.Data() + kListsOffset, index / ListCapacity()));
    for (int32_t i = index; i < count && i < index + ListCapacity(); ++i) {
      list.push_back(Int32At(page.Data(), i - index));
    }
  }
  return list;
}

void TestRecordManager::EmptyTable(int32_t session_id) {
  // The record page numbers are read from the list pages, so those are removed afterwards, and the
  // header that names them is cleared last.
  for (int32_t page_no : ReadPageList(session_id)) pages_.RemovePage(session_id, page_no);
  PagePin header(pages_, session_id, header_page_);
  const int32_t lists = LoadLE<int32_t>(header.Data() + kListCountOffset);
  for (int32_t i = 0; i < lists; ++i) pages_.RemovePage(session_id, Int32At(header.Data() + kListsOffset, i));
  std::memset(header.Change(), 0, static_cast<size_t>(header.DataSize()));
  RecordCount = 0;
}

bool TestRecordManager::InsertRecord(int32_t session_id, const uint8_t* buffer, RecordID& record_id) {
  if (failures_.ShouldFail("record-insert")) return false;
  fields_.BufferToStoredRecord(buffer, stored_.data());
  PagePin header(pages_, session_id, header_page_);
  int32_t hint = LoadLE<int32_t>(header.Data() + kHintOffset);
  int32_t count = LoadLE<int32_t>(header.Data() + kPageCountOffset);
  auto write_slot = [&](PagePin& page, int32_t slot) {
    uint8_t* at = page.Change() + slot * SlotSize();
    at[0] = 1;
    std::memcpy(at + 1, stored_.data(), stored_.size());
    record_id = {static_cast<uint32_t>(page.PageNo()), static_cast<uint16_t>(slot)};
  };
  bool written = false;
  // Slots freed by deletes are reused here, so a RecordID can come to name a different record, and
  // physical order need not be insertion order.
  for (int32_t i = hint; i < count && !written; ++i) {
    PagePin page(pages_, session_id, PageAt(session_id, header.Data(), i));
    for (int32_t slot = 0; slot < SlotsPerPage(); ++slot) {
      if (page.Data()[slot * SlotSize()] == 0) {
        write_slot(page, slot);
        hint = i;
        written = true;
        break;
      }
    }
  }
  if (!written) {
    PagePin page(pages_, session_id, ptTableRecord, kNewPage);
    std::memset(page.Change(), 0, static_cast<size_t>(page.DataSize()));
    write_slot(page, 0);
    // Every other listed page is full, so the new one is the first with room.
    hint = AddPageNo(session_id, header, page.PageNo());
  }
  uint8_t* head = header.Change();
  StoreLE<int32_t>(head + kHintOffset, hint);
  StoreLE<int64_t>(head + kCountOffset, LoadLE<int64_t>(head + kCountOffset) + 1);
  ++RecordCount;
  ++ChangeCount;
  return true;
}

bool TestRecordManager::UpdateRecord(int32_t session_id, const uint8_t* buffer, RecordID record_id) {
  if (failures_.ShouldFail("record-update")) return false;
  fields_.BufferToStoredRecord(buffer, stored_.data());
  PagePin page(pages_, session_id, static_cast<int32_t>(record_id.PageNo));
  int32_t offset = record_id.RecordNo * SlotSize();
  // The slot number is checked first because offset may lie past the page data. The record is
  // rewritten in place, so its RecordID stays the same.
  if (record_id.RecordNo >= SlotsPerPage() || page.Data()[offset] == 0) return false;
  std::memcpy(page.Change() + offset + 1, stored_.data(), stored_.size());
  ++ChangeCount;
  return true;
}

bool TestRecordManager::DeleteRecord(int32_t session_id, RecordID record_id) {
  if (failures_.ShouldFail("record-delete")) return false;
  const int32_t index = FindPageIndex(session_id, static_cast<int32_t>(record_id.PageNo));
  if (index < 0 || record_id.RecordNo >= SlotsPerPage()) return false;
  PagePin header(pages_, session_id, header_page_);
  PagePin page(pages_, session_id, static_cast<int32_t>(record_id.PageNo));
  int32_t offset = record_id.RecordNo * SlotSize();
  if (page.Data()[offset] == 0) return false;
  page.Change()[offset] = 0;
  uint8_t* head = header.Change();
  // Keeps the hint at or below the first page with room: deleting from page index 2 with hint 5
  // sets it to 2, while index 7 leaves it at 5.
  if (index < LoadLE<int32_t>(head + kHintOffset)) StoreLE<int32_t>(head + kHintOffset, index);
  StoreLE<int64_t>(head + kCountOffset, LoadLE<int64_t>(head + kCountOffset) - 1);
  --RecordCount;
  ++ChangeCount;
  return true;
}

bool TestRecordManager::Step(int32_t session_id, bool forward, bool from_edge, RecordID from, RecordID& found) {
  std::vector<int32_t> list = ReadPageList(session_id);
  auto count = static_cast<int32_t>(list.size());
  int32_t index = forward ? 0 : count - 1;
  int32_t slot = forward ? 0 : SlotsPerPage() - 1;
  if (!from_edge) {
    index = 0;
    while (index < count && list[static_cast<size_t>(index)] != static_cast<int32_t>(from.PageNo)) ++index;
    if (index == count) return false;
    // May give -1 or SlotsPerPage(); the inner loop then does nothing and the outer one moves on.
    // With 4 slots, forward from slot 3 gives 4 and continues at slot 0 of the next page. The slot
    // at `from` need not be in use.
    slot = from.RecordNo + (forward ? 1 : -1);
  }
  for (; index >= 0 && index < count; index += forward ? 1 : -1, slot = forward ? 0 : SlotsPerPage() - 1) {
    PagePin page(pages_, session_id, list[static_cast<size_t>(index)]);
    for (; slot >= 0 && slot < SlotsPerPage(); slot += forward ? 1 : -1) {
      if (page.Data()[slot * SlotSize()] != 0) {
        found = {static_cast<uint32_t>(page.PageNo()), static_cast<uint16_t>(slot)};
        return true;
      }
    }
  }
  return false;
}

void TestRecordManager::GetRecordByMode(int32_t session_id, TABSNavigationInfo& info) {
  RecordID target = info.Position;
  if (info.Mode != grmCurrent) {
    // Any mode but grmCurrent and grmNext moves backward. Bof or Eof means the cursor is outside
    // the records, so stepping inward starts from the edge and stepping further out fails at once.
    bool forward = info.Mode == grmNext;
    bool from_edge = forward ? info.Bof : info.Eof;
    if ((forward && info.Eof) || (!forward && info.Bof) ||
        !Step(session_id, forward, from_edge, info.Position, target)) {
      info.Result = forward ? grEOF : grBOF;
      info.Eof = forward;
      info.Bof = !forward;
      return;
    }
  }
  // grmCurrent takes the caller's Position as given, so its page is looked up in this table's list
  // before it is read. The grError exits leave Position, Bof and Eof unchanged.
  if (FindPageIndex(session_id, static_cast<int32_t>(target.PageNo)) < 0 || target.RecordNo >= SlotsPerPage()) {
    info.Result = grError;
    return;
  }
  PagePin page(pages_, session_id, static_cast<int32_t>(target.PageNo));
  const uint8_t* slot = page.Data() + target.RecordNo * SlotSize();
  if (slot[0] == 0) {
    info.Result = grError;
    return;
  }
  // A nil buffer asks only whether the record is there.
  if (info.Buffer != nullptr) {
    fields_.StoredRecordToBuffer(slot + 1, info.Buffer);
    ++RecordReads;
  }
  info.Position = target;
  info.Bof = false;
  info.Eof = false;
  info.Result = grOK;
}

int32_t TestRecordManager::CompareRecordIDs(RecordID a, RecordID b) {
  if (a.PageNo != b.PageNo) return a.PageNo < b.PageNo ? -1 : 1;
  if (a.RecordNo != b.RecordNo) return a.RecordNo < b.RecordNo ? -1 : 1;
  return 0;
}

int64_t TestRecordManager::EstimateRecNo(int32_t, RecordID) { return 0; }

std::vector<RecordID> TestRecordManager::AllRecords(int32_t session_id) {
  std::vector<RecordID> all;
  RecordID at;
  bool from_edge = true;
  // Step takes `from` by value, so `at` can be both start and result; its first value is ignored
  // because from_edge is true.
  while (Step(session_id, true, from_edge, at, at)) {
    all.push_back(at);
    from_edge = false;
  }
  return all;
}

}  // namespace roz::test
