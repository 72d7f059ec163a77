// The disk record manager: record slots, the record-page tree, navigation
// and record numbers.
#include "engine/storage/disk/disk_record_manager.h"

#include <atomic>
#include <cstring>

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/streams/stream.h"
#include "engine/storage/table/index_key_path.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/file/free_space_manager.h"
#include "engine/storage/pages/page_header.h"
#include "engine/storage/pages/page_pin.h"
#include "engine/storage/disk/record_page.h"

namespace roz {

namespace {

constexpr int32_t kTreeLoopsCode = 20103;
constexpr int32_t kRecordNotFoundCode = 20145;
constexpr int32_t kRecordTooLargeCode = 20174;

}  // namespace

// Binds the tree to the same page manager that record pages come from. The table name is kept as a
// reference, so a message shows the name as it stands when the error is raised. The sizes stay 0
// until InitLayout, which must run before any method that opens a record page.
TABSDiskRecordManager::TABSDiskRecordManager(TABSDiskPageManager& page_manager, TABSBaseFieldManager& field_manager,
                                             int32_t table_id, const std::string& table_name)
    : TableID(table_id), PageIndex(page_manager), page_manager_(page_manager), field_manager_(field_manager),
      table_name_(table_name) {}

TABSDiskRecordManager::~TABSDiskRecordManager() = default;

// Sets the slot geometry used for every page view. The size test throws before any member changes,
// so a refused layout leaves the earlier one standing.
void TABSDiskRecordManager::InitLayout(int32_t record_buffer_size, int32_t record_size) {
  const int32_t per_page = roz::RecordsPerPage(page_manager_.PageDataSize(), record_size);
  if (per_page <= 0) {
    throw EABSException(kRecordTooLargeCode,
                        "Cannot create table. Record is too large to fit in current database page. Please increase "
                        "page size of database file or decrease record size");
  }
  RecordBufferSize = record_buffer_size;
  record_size_ = record_size;
  records_per_page_ = per_page;
  // The tree gets the same capacity as the page views, so both agree on when a page is full.
  PageIndex.MaxRecordsPerPage = per_page;
  // One scratch record in stored form, shared by insert, update, StoresAlready, Found and
  // CheckRecords. Each overwrites it, so its bytes mean nothing after the call that filled it.
  stored_record_ = MakeMemBlock(record_size);
  std::memset(stored_record_.get(), 0, static_cast<size_t>(record_size));
  // The counters start from zero here, so a layout must be set before LoadMostUpdated brings in
  // the stored counts, not after.
  RecordCount = 0;
  ChangeCount = 0;
  changes_.Reset();
}

void TABSDiskRecordManager::CreatePageIndex() { PageIndex.CreateTree(kSystemSession); }

// The tree is what lists the table's record pages, so they are freed through it before the tree
// itself is dropped.
void TABSDiskRecordManager::DropTable(int32_t session_id) {
  EmptyTable(session_id);
  PageIndex.DropTree(session_id);
}

// Writes the root page number as four little-endian bytes. The unsigned cast keeps the bit
// pattern: -1 is stored as 0xFFFFFFFF, and LoadMetadata casts it back to -1.
void TABSDiskRecordManager::SaveMetadata(TABSStream& stream) {
  uint8_t bytes[4];
  StoreLE<uint32_t>(bytes, static_cast<uint32_t>(PageIndex.RootPageNo));
  stream.WriteBuffer(bytes, 4);
}

void TABSDiskRecordManager::LoadMetadata(TABSStream& stream) {
  uint8_t bytes[4];
  stream.ReadBuffer(bytes, 4);
  PageIndex.SetRootPageNo(static_cast<int32_t>(LoadLE<uint32_t>(bytes)));
}

// Writes eight bytes from `offset` on and moves it past them. With offset 12, ChangeCount goes to
// bytes 12 to 15, RecordCount to 16 to 19, and offset ends at 20.
void TABSDiskRecordManager::SaveMostUpdated(uint8_t* buffer, int32_t& offset) const {
  StoreLE<uint32_t>(buffer + offset, ChangeCount);
  StoreLE<int32_t>(buffer + offset + 4, static_cast<int32_t>(RecordCount));
  offset += kMostUpdatedSize;
}

void TABSDiskRecordManager::LoadMostUpdated(const uint8_t* buffer, int32_t& offset) {
  ChangeCount = LoadLE<uint32_t>(buffer + offset);
  RecordCount = LoadLE<int32_t>(buffer + offset + 4);
  offset += kMostUpdatedSize;
}

// Tests the version range, page type and table number in the page header. In repair mode, and for
// files below version 2.99, it accepts any page, so a caller that needs the type or table checked
// then must do it itself, as RebuildPageIndex does.
bool TABSDiskRecordManager::IsRecordPageValid(const TABSPage& page) const {
  if (page_manager_.FreeSpaceManager().RepairMode || page_manager_.Header().Version < 2.99) return true;
  const uint8_t* header = const_cast<TABSPage&>(page).Header();
  const int32_t version = page_header::Version(header);
  return version >= 0 && version <= 0x7FFFFFFD && page_header::PageType(header) == ptTableRecord &&
         page_header::TableId(header) == TableID;
}

// Frees every record page the tree names, then empties the tree. The tree is left alone during the
// walk, so GetNextPage can still go on from the number of a page just removed.
void TABSDiskRecordManager::EmptyTable(int32_t session_id) {
  int32_t page_no = -1;
  if (PageIndex.GetFirstPage(session_id, page_no)) {
    const int32_t bound = page_manager_.GetPageCount();
    int32_t walked = 0;
    do {
      // A sound tree cannot name more pages than the file has. In a file of 10 pages the 11th step
      // throws, so a tree that leads back into itself ends in an error and not in an endless loop.
      if (++walked > bound) throw EABSException(kTreeLoopsCode, "Record page tree of table %d loops", {TableID});
      page_manager_.RemovePage(session_id, page_no);
    } while (PageIndex.GetNextPage(session_id, page_no, page_no));
  }
  PageIndex.EmptyTree(session_id);
  RecordCount = 0;
  ++ChangeCount;
  changes_.Reset();
}

// Takes a page with a free slot or adds a new one, stores the record there and raises the page's
// count in the tree. It has no False answer: a failure leaves by exception.
bool TABSDiskRecordManager::InsertRecord(int32_t session_id, const uint8_t* buffer, RecordID& record_id) {
  int32_t page_no = -1;
  TABSPagePin pin;
  // The path to the page's counter, so that bumping it takes no second
  // descent of the page tree.
  TABSKeyPath room_path;
  // ... and the leaf of that counter, pinned until the bump.
  TABSBTreePage room_leaf(PageIndex.PageManager, PageIndex.KeyRef);
  // Fills page_no, room_path and room_leaf together. They describe the tree as it is now, so
  // nothing may change the tree before AddToCounterAt uses them.
  const bool has_room = PageIndex.FindPageWithRoom(session_id, 1, page_no, room_path, room_leaf);
  if (has_room) {
    pin = TABSPagePin(page_manager_, page_manager_.GetPage(session_id, page_no, ptTableRecord, true));
  } else {
    pin = TABSPagePin::Add(page_manager_, session_id, ptTableRecord);
    // Navigation, checks and the index rebuild tell the table's pages by this number, so it is set
    // before the page gets its first record.
    page_header::SetTableId(pin->Header(), TableID);
  }
  field_manager_.BufferToStoredRecord(buffer, stored_record_.get());
  TABSSmallRecordPage view(*pin, record_size_, records_per_page_);
  record_id = view.AddRecord(stored_record_.get());
  // The slot is known only once AddRecord has chosen it, so the note follows the write here, while
  // update and delete note first.
  changes_.Note(record_id);
  if (has_room) {
    PageIndex.AddToCounterAt(session_id, room_path, room_leaf, {pin->PageNo, 1});
  } else {
    // A new page has no entry on any path found above, so this call descends the tree and enters
    // the page with a count of 1.
    PageIndex.AddToCounter(session_id, {pin->PageNo, 1});
  }
  // Both counters move after the steps that can throw, so a failed insert leaves them as they
  // were.
  ++RecordCount;
  ++ChangeCount;
  return true;
}

// Overwrites the record in its slot. An empty slot answers False before the log or ChangeCount is
// touched. RecordCount stays, but ChangeCount advances, since the table's content differs.
bool TABSDiskRecordManager::UpdateRecord(int32_t session_id, const uint8_t* buffer, RecordID record_id) {
  TABSPagePin pin(page_manager_,
                  page_manager_.GetPage(session_id, static_cast<int32_t>(record_id.PageNo), ptTableRecord, true));
  TABSSmallRecordPage view(*pin, record_size_, records_per_page_);
  if (!view.IsOccupied(record_id.RecordNo)) return false;
  field_manager_.BufferToStoredRecord(buffer, stored_record_.get());
  changes_.Note(record_id);
  view.UpdateRecord(stored_record_.get(), record_id);
  ++ChangeCount;
  return true;
}

// Compares in stored form: the buffer is converted first, just as UpdateRecord would do it, and
// then held against the slot's bytes. The scratch record is overwritten whatever the answer.
bool TABSDiskRecordManager::StoresAlready(int32_t session_id, const uint8_t* buffer, RecordID record_id) {
  TABSPagePin pin(page_manager_,
                  page_manager_.GetPage(session_id, static_cast<int32_t>(record_id.PageNo), ptTableRecord, true));
  TABSSmallRecordPage view(*pin, record_size_, records_per_page_);
  field_manager_.BufferToStoredRecord(buffer, stored_record_.get());
  return view.Holds(record_id, stored_record_.get());
}

// Clears the slot, then brings the tree and the counters into line. A page that loses its last
// record is given back to the file at once.
bool TABSDiskRecordManager::DeleteRecord(int32_t session_id, RecordID record_id) {
  const auto page_no = static_cast<int32_t>(record_id.PageNo);
  TABSPagePin pin(page_manager_, page_manager_.GetPage(session_id, page_no, ptTableRecord, true));
  TABSSmallRecordPage view(*pin, record_size_, records_per_page_);
  if (!view.IsOccupied(record_id.RecordNo)) return false;
  changes_.Note(record_id);
  view.DeleteRecord(record_id);
  // The count is taken while the page is still pinned, because the view reads it from the page.
  const auto left = static_cast<uint16_t>(view.GetRecordCount());
  pin.Release();
  // The pin is already released, so the page is not held while it is removed. With 3 records
  // before, `left` is 2 and the page stays; with 1 before, `left` is 0 and it is freed.
  if (left == 0) page_manager_.RemovePage(session_id, page_no);
  // The tree is told the count that remains, not the difference. CheckCount later compares that
  // number with what the page holds.
  PageIndex.SubtractFromCounter(session_id, page_no, left);
  --RecordCount;
  ++ChangeCount;
  return true;
}

namespace {
// Shared by all tables and threads of the process. Relaxed order is enough, because the number
// stands alone and no other data is published through it.
std::atomic<int64_t> g_disk_records_read{0};
}  // namespace

int64_t DiskRecordsRead() noexcept { return g_disk_records_read.load(std::memory_order_relaxed); }

// Completes a successful move. With no buffer it only sets the position, and no read is counted.
// The position and flags are set last, so a read that throws leaves the cursor's place unchanged.
void TABSDiskRecordManager::Found(TABSPage& page, RecordID record_id, TABSNavigationInfo& info) {
  if (info.Buffer != nullptr) {
    g_disk_records_read.fetch_add(1, std::memory_order_relaxed);
    TABSSmallRecordPage view(page, record_size_, records_per_page_);
    if (!view.ReadRecord(record_id, stored_record_.get())) throw EABSException(kRecordNotFoundCode, "Record not found");
    field_manager_.StoredRecordToBuffer(stored_record_.get(), info.Buffer);
  }
  info.Position = record_id;
  info.Bof = false;
  info.Eof = false;
  info.Result = grOK;
}

void TABSDiskRecordManager::RaiseDamagedPage(int32_t page_no, const std::string& cause, int os_error) const {
  throw EABSException(kDamagedRecordPageCode, "Table '%s' is damaged: record page %d cannot be read: %s",
                      {table_name_, page_no, cause})
      .WithOSError(os_error);
}

// Called when RecordCount is not zero but the tree has no first or last entry. Answering end of
// data there would hide the records.
void TABSDiskRecordManager::RaiseLostPages() const {
  throw EABSException(kDamagedRecordPageCode, "Table '%s' is damaged: its record page tree names no page for %d records",
                      {table_name_, RecordCount});
}

// Records a page holds against what the tree counts for it: a page
// overwritten by another, or a changed slot bitmap, must not pass for fewer
// rows. The count comes with the page's entry, so the check takes no
// lookup of its own.
void TABSDiskRecordManager::CheckCount(const TABSBTreePageIndex::TEntry& entry, int64_t held) const {
  if (held != entry.Counter) {
    RaiseDamagedPage(entry.PageNo, "it holds " + std::to_string(held) + " records, the page tree counts " +
                                       std::to_string(entry.Counter));
  }
}

// The tree names only pages of the table that hold records, so a page that
// fails the test, or holds none, is damage, not the end of the data.
void TABSDiskRecordManager::EndOfPage(int32_t session_id, const TABSBTreePageIndex::TEntry& entry, PageEnd end,
                                      TABSNavigationInfo& info) {
  try {
    // Any page type is let through here, so that a page of another kind is reported below with the
    // table's name and the page number.
    TABSPagePin pin(page_manager_, page_manager_.GetPage(session_id, entry.PageNo, kAnyPageType, true));
    if (!IsRecordPageValid(*pin)) RaiseDamagedPage(entry.PageNo, "not a record page of the table");
    TABSSmallRecordPage view(*pin, record_size_, records_per_page_);
    CheckCount(entry, view.GetRecordCount());
    Found(*pin, end == PageEnd::First ? view.GetFirstRecord() : view.GetLastRecord(), info);
  } catch (const EABSException& error) {
    // Damage reported inside the try already has its final wording and is passed on as it is.
    // Other engine errors, such as a failed read or a record not found, are turned into page
    // damage and keep their message and OS error.
    if (error.NativeError() == kDamagedRecordPageCode) throw;
    RaiseDamagedPage(entry.PageNo, error.Message(), error.OSError());
  }
}

// Moves from the place in `info` by its mode. Each branch first sets the answer for finding
// nothing, and Found replaces it with grOK. When nothing is found, Position stays as it was.
void TABSDiskRecordManager::GetRecordByMode(int32_t session_id, TABSNavigationInfo& info) {
  // An empty table answers grEOF for every mode, grmPrior included, without reading a page.
  if (RecordCount == 0) {
    info.Result = grEOF;
    return;
  }
  TABSBTreePageIndex::TEntry entry;
  if (info.Bof) {
    // Before the first record, grmPrior gives grBOF, grmCurrent gives grError, and only grmNext
    // goes on to the first page. The Eof branch below mirrors this from the other end.
    info.Result = info.Mode == grmPrior ? grBOF : grError;
    if (info.Mode != grmNext) return;
    if (!PageIndex.GetFirstEntry(session_id, entry)) RaiseLostPages();
    EndOfPage(session_id, entry, PageEnd::First, info);
    return;
  }
  if (info.Eof) {
    info.Result = info.Mode == grmNext ? grEOF : grError;
    if (info.Mode != grmPrior) return;
    if (!PageIndex.GetLastEntry(session_id, entry)) RaiseLostPages();
    EndOfPage(session_id, entry, PageEnd::Last, info);
    return;
  }
  const auto current = static_cast<int32_t>(info.Position.PageNo);
  // The page may have been freed or reused since the cursor stood on it, so any type is accepted.
  // If it is no longer valid, the next and prior steps go by its number alone.
  TABSPagePin pin(page_manager_, page_manager_.GetPage(session_id, current, kAnyPageType, true));
  const bool valid = IsRecordPageValid(*pin);
  switch (info.Mode) {
    case grmCurrent: {
      info.Result = grError;
      if (valid) {
        TABSSmallRecordPage view(*pin, record_size_, records_per_page_);
        if (view.IsOccupied(info.Position.RecordNo)) Found(*pin, info.Position, info);
      }
      return;
    }
    // Looks for a later slot on the same page first, then for the next page. From the last record
    // of page 7, with page 9 next in the tree, the move lands on the first record of page 9.
    case grmNext: {
      info.Result = grEOF;
      if (valid) {
        TABSSmallRecordPage view(*pin, record_size_, records_per_page_);
        RecordID next = info.Position;
        if (view.GetNextRecord(next)) {
          Found(*pin, next, info);
          return;
        }
      }
      pin.Release();
      // One descent finds the next page, also after a page another session
      // freed (by its number), and its count for the check.
      if (PageIndex.GetEntryAfter(session_id, current, entry)) EndOfPage(session_id, entry, PageEnd::First, info);
      return;
    }
    case grmPrior: {
      info.Result = grBOF;
      if (valid) {
        TABSSmallRecordPage view(*pin, record_size_, records_per_page_);
        RecordID prior = info.Position;
        if (view.GetPriorRecord(prior)) {
          Found(*pin, prior, info);
          return;
        }
      }
      // The current page is let go before the tree is searched, so the step does not hold two
      // record pages pinned at once.
      pin.Release();
      if (PageIndex.GetEntryBefore(session_id, current, entry)) EndOfPage(session_id, entry, PageEnd::Last, info);
      return;
    }
  }
}

// Orders by page, then by slot, as a scan meets the records: page 5 slot 9 comes before page 6
// slot 2.
int32_t TABSDiskRecordManager::CompareRecordIDs(RecordID a, RecordID b) {
  if (a.PageNo != b.PageNo) return a.PageNo < b.PageNo ? -1 : 1;
  if (a.RecordNo != b.RecordNo) return a.RecordNo < b.RecordNo ? -1 : 1;
  return 0;
}

// A fixed guess of the middle that ignores both arguments and reads no page: 101 records give 50,
// an empty table 0.
int64_t TABSDiskRecordManager::EstimateRecNo(int32_t, RecordID) { return RecordCount / 2; }

// The tree counts from 0, hence rec_no - 1. With pages of 3 and 4 records, number 5 becomes index
// 4, which is offset 1 on the second page, so its second record.
void TABSDiskRecordManager::RecNoToRecordID(int32_t session_id, RecordID& record_id, int64_t rec_no) {
  int32_t page_no = -1;
  int32_t offset = 0;
  PageIndex.FindPageByRecNo(session_id, page_no, offset, rec_no - 1);
  TABSPagePin pin(page_manager_, page_manager_.GetPage(session_id, page_no, ptTableRecord, true));
  TABSSmallRecordPage view(*pin, record_size_, records_per_page_);
  record_id = view.GetRecordByIndex(offset);
}

// The inverse of RecNoToRecordID. For the second record of the second page after a page of 3,
// `before` is 1, the tree makes the count 4, and the answer is 5.
int64_t TABSDiskRecordManager::RecordIDToRecNo(int32_t session_id, RecordID record_id) {
  const auto page_no = static_cast<int32_t>(record_id.PageNo);
  int64_t before = 0;
  {
    TABSPagePin pin(page_manager_, page_manager_.GetPage(session_id, page_no, ptTableRecord, true));
    TABSSmallRecordPage view(*pin, record_size_, records_per_page_);
    before = view.CountRecordsBefore(record_id);
  }
  int64_t count = 0;
  PageIndex.CountRecordsBefore(session_id, page_no, count, before);
  return count + 1;
}

int64_t TABSDiskRecordManager::CheckRecords(int32_t session_id, uint8_t* buffer,
                                            const std::function<void(RecordID)>& visit) {
  TABSDatabaseFreeSpaceManager& free_space = page_manager_.FreeSpaceManager();
  int64_t count = 0;
  PageIndex.WalkEntries(session_id, [&](int32_t page_no, uint16_t counter) {
    TABSPage* page = nullptr;
    // The try covers the fetch alone, so errors thrown later by the page tests or by `visit` reach
    // the caller with their own code.
    try {
      page = page_manager_.GetPage(session_id, page_no, kAnyPageType, true);
    } catch (const EABSException& error) {
      RaiseDamagedPage(page_no, error.Message(), error.OSError());
    }
    TABSPagePin pin(page_manager_, page);
    if (!IsRecordPageValid(*pin)) RaiseDamagedPage(page_no, "not a record page of the table");
    if (!free_space.IsPageUsed(page_no)) RaiseDamagedPage(page_no, "the free-space map has it free");
    TABSSmallRecordPage view(*pin, record_size_, records_per_page_);
    const int64_t held = view.GetRecordCount();
    // An empty page is damage even when the tree also counts 0. The loop below relies on this,
    // since it starts from a first record without testing for one.
    if (held != counter || held == 0) {
      RaiseDamagedPage(page_no, "it holds " + std::to_string(held) + " records, the page tree counts " +
                                    std::to_string(counter));
    }
    RecordID record_id = view.GetFirstRecord();
    do {
      if (!view.ReadRecord(record_id, stored_record_.get())) RaiseDamagedPage(page_no, "a record cannot be read");
      // The same buffer is filled again for each record, so `visit` must take what it needs before
      // it returns.
      field_manager_.StoredRecordToBuffer(stored_record_.get(), buffer);
      ++count;
      visit(record_id);
    } while (view.GetNextRecord(record_id));
    return true;
  });
  return count;
}

// Starts a new tree and enters each page of the table that can be read, summing RecordCount on the
// way. The new root is only in memory until the owner saves the metadata.
void TABSDiskRecordManager::RebuildPageIndex(int32_t session_id) {
  PageIndex.CreateTree(session_id);
  RecordCount = 0;
  // Taken once, before the loop, so pages added at the end of the file while the tree grows are
  // not scanned.
  const int32_t page_count = page_manager_.GetPageCount();
  TABSDatabaseFreeSpaceManager& free_space = page_manager_.FreeSpaceManager();
  for (int32_t page_no = 1; page_no < page_count; ++page_no) {
    try {
      if (free_space.IsServicePage(page_no) || !free_space.IsPageUsed(page_no)) continue;
      uint16_t count = 0;
      {
        TABSPagePin pin(page_manager_, page_manager_.GetPage(session_id, page_no, kAnyPageType, true));
        // Type and table are tested here as well, because IsRecordPageValid accepts every page in
        // repair mode and would let in other tables' pages.
        if (page_header::PageType(pin->Header()) != ptTableRecord ||
            page_header::TableId(pin->Header()) != TableID || !IsRecordPageValid(*pin)) {
          continue;
        }
        TABSSmallRecordPage view(*pin, record_size_, records_per_page_);
        count = static_cast<uint16_t>(view.GetRecordCount());
      }
      // An empty page gets no entry, because CheckRecords treats a named page without records as
      // damage.
      if (count == 0) continue;
      PageIndex.AddToCounter(session_id, {page_no, count});
      RecordCount += count;
    } catch (const std::exception&) {
      // An unreadable page is left out: the repair keeps what it can read.
    }
  }
  ++ChangeCount;
  changes_.Reset();
}

// Null means that no log may be relied on, and `generation` is then left unset. Otherwise the
// caller gets the log with the file generation it belongs to.
const TABSRecordChangeLog* TABSDiskRecordManager::ChangeLog(uint64_t& generation) {
  if (!page_manager_.SoleWriter()) return nullptr;
  generation = page_manager_.Generation();
  return &changes_;
}

// Holds the tree's total against RecordCount in memory, so the stored counts must be loaded first.
void TABSDiskRecordManager::CheckPageIndex(int32_t session_id) { PageIndex.CheckRecordCount(session_id, RecordCount); }

}  // namespace roz
