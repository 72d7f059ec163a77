// Small-BLOB page entries and large BLOB page chains.
#include "engine/storage/disk/blob_page.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <memory>

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/pages/page_header.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/pages/page_pin.h"

namespace roz {

namespace {

// Lays blob values out on pages in two forms and checks them when they are read back. A small page
// is a packed run of entries with no directory, so finding, adding and deleting all walk the
// entries from offset 2, and an entry that runs past the page data ends the walk with an
// exception. A large value gets pages of its own: StoreLargeBlob writes the bytes, then the list
// of their page numbers, and last puts the reference to that list into the first page. Reading and
// deleting a large value both start with ReadLargeBlobPages, which checks header, list and page
// numbers against each other before a byte is copied out or a page removed.
constexpr int32_t kNoFreeBlobNoCode = 20172;
constexpr int32_t kSmallBlobPageFullCode = 20290;
constexpr int32_t kBlobEntryNotFoundCode = 20171;

}  // namespace

// The stored form is packed, 2 + 4 + 8 + 8 = 22 bytes, while the struct may hold padding, so each
// field is loaded at its own offset. Write must keep the same offsets.
TABSBlobHeader TABSBlobHeader::Read(const uint8_t* source) {
  TABSBlobHeader header;
  header.BlobNo = LoadLE<uint16_t>(source);
  header.BlockCount = LoadLE<uint32_t>(source + 2);
  header.StoredSize = LoadLE<uint64_t>(source + 6);
  header.Size = LoadLE<int64_t>(source + 14);
  return header;
}

void TABSBlobHeader::Write(uint8_t* target) const {
  StoreLE<uint16_t>(target, BlobNo);
  StoreLE<uint32_t>(target + 2, BlockCount);
  StoreLE<uint64_t>(target + 6, StoredSize);
  StoreLE<int64_t>(target + 14, Size);
}

// ---- small-BLOB page ----

uint16_t TABSSmallBlobPage::GetEntryCount() const { return LoadLE<uint16_t>(page_.Data()); }

// Store also calls this with 0 on a page it starts to fill, so that the walk in AddBlob finds no
// entries in whatever the page held.
void TABSSmallBlobPage::SetEntryCount(uint16_t count) {
  page_.MarkDirty();
  StoreLE<uint16_t>(page_.Data(), count);
}

void TABSSmallBlobPage::Damaged(int32_t index, int64_t end) const {
  throw EABSException(kDamagedBlobPageCode,
                      "Damaged BLOB page %d: entry %d ends at %d, beyond the page data of %d bytes",
                      {page_.PageNo, index, end, page_.DataSize()});
}

// Entry sizes vary, so the offset is summed from the entries before it, at a cost that grows with
// the index. With stored sizes 10 and 5, index 0 gives 2, index 1 gives 2 + 22 + 10 = 34 and index
// 2, the end, gives 34 + 22 + 5 = 61. Only the entries before the index are checked; the header at
// the returned offset is not.
int32_t TABSSmallBlobPage::GetEntry(int32_t index) const {
  const int32_t data_size = page_.DataSize();
  const uint8_t* data = page_.Data();
  int64_t offset = 2;
  for (int32_t i = 0; i < index; ++i) {
    if (offset + TABSBlobHeader::kSize > data_size) Damaged(i, offset + TABSBlobHeader::kSize);
    const uint64_t stored = LoadLE<uint64_t>(data + offset + 6);
    // The size is compared with the room left rather than added to the offset, so a huge damaged
    // size cannot overflow. The line before has made sure that the room left is not negative,
    // which the unsigned cast needs.
    if (stored > static_cast<uint64_t>(data_size - offset - TABSBlobHeader::kSize)) {
      // The end is computed for the message only when the size fits 32 bits; a larger one is
      // reported as INT64_MAX instead of risking the sum.
      Damaged(i, stored > static_cast<uint64_t>(INT32_MAX) ? INT64_MAX : offset + TABSBlobHeader::kSize +
                                                                             static_cast<int64_t>(stored));
    }
    offset += TABSBlobHeader::kSize + static_cast<int64_t>(stored);
  }
  return static_cast<int32_t>(offset);
}

// When two entries carry the same number, the first one wins. A real offset is at least 2, so -1
// cannot be mistaken for one.
int32_t TABSSmallBlobPage::FindEntry(uint16_t blob_no) const {
  const uint16_t count = GetEntryCount();
  int32_t offset = 2;
  const int32_t data_size = page_.DataSize();
  const uint8_t* data = page_.Data();
  // Every entry is checked, also past the one asked for: a page whose
  // count runs past its data is not read from nor changed.
  int32_t found = -1;
  for (int32_t i = 0; i < count; ++i) {
    if (offset + TABSBlobHeader::kSize > data_size) Damaged(i, offset + TABSBlobHeader::kSize);
    const uint64_t stored = LoadLE<uint64_t>(data + offset + 6);
    if (stored > static_cast<uint64_t>(data_size - offset - TABSBlobHeader::kSize)) Damaged(i, INT64_MAX);
    if (found < 0 && LoadLE<uint16_t>(data + offset) == blob_no) found = offset;
    offset += TABSBlobHeader::kSize + static_cast<int32_t>(stored);
  }
  return found;
}

// The search starts at the entry count because a page without deletions usually has that number
// free. With entries 0, 1 and 3 it starts at 3, finds it taken and returns 4; the gap at 2 is used
// only after a wrap.
uint16_t TABSSmallBlobPage::NewBlobNumber() const {
  const uint16_t count = GetEntryCount();
  GetEntry(count);  // checks the entries first
  std::bitset<0x10000> taken;
  int32_t offset = 2;
  for (int32_t i = 0; i < count; ++i) {
    taken.set(LoadLE<uint16_t>(page_.Data() + offset));
    offset += TABSBlobHeader::kSize + static_cast<int32_t>(LoadLE<uint64_t>(page_.Data() + offset + 6));
  }
  // Marking the two reserved numbers as taken lets the search below skip them without a case of
  // their own.
  taken.set(kAmbiguousBlobNo);
  taken.set(BlobAddress::kLargeBlob);
  uint32_t number = count;
  // One try may go to a start at 0xFFFF, the rest cover the 65535 numbers from 0 to 0xFFFE, so
  // running out of tries means that none is free.
  for (uint32_t tried = 0; tried < 0x10000; ++tried) {
    if (!taken.test(number)) return static_cast<uint16_t>(number);
    number = number >= 0xFFFE ? 0 : number + 1;
  }
  throw EABSException(kNoFreeBlobNoCode, "Invalid blob field ID");
}

// A negative size is refused first, since it would make the sum look as if it fitted. A damaged
// page raises an exception here instead of answering false.
bool TABSSmallBlobPage::HasRoomFor(int64_t stored_size) const {
  return stored_size >= 0 && GetEntry(GetEntryCount()) + TABSBlobHeader::kSize + stored_size <= page_.DataSize();
}

// `data` must hold header.StoredSize bytes. The entry's bytes are written before SetEntryCount
// marks the page dirty, so the caller marks the page beforehand, as Store does.
BlobAddress TABSSmallBlobPage::AddBlob(TABSBlobHeader header, const uint8_t* data, int32_t size_in_index) {
  const uint16_t count = GetEntryCount();
  const int32_t offset = GetEntry(count);
  const int64_t needed = TABSBlobHeader::kSize + static_cast<int64_t>(header.StoredSize);
  // A count of 0xFFFF would wrap to 0 when raised and hide every entry on the page.
  if (offset + needed > page_.DataSize() || count == 0xFFFF) {
    throw EABSException(kSmallBlobPageFullCode,
                        "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, BlobSize=%d, PageDataSize=%d, "
                        "SizeInBlobPageIndex=%d",
                        {count, offset, needed, page_.DataSize(), size_in_index});
  }
  // The number is drawn before a byte changes, so an exception from NewBlobNumber leaves the page
  // as it was. The count goes up last, because NewBlobNumber takes it as the number of finished
  // entries.
  header.BlobNo = NewBlobNumber();
  header.Write(page_.Data() + offset);
  if (header.StoredSize > 0) std::memcpy(page_.Data() + offset + TABSBlobHeader::kSize, data, header.StoredSize);
  SetEntryCount(static_cast<uint16_t>(count + 1));
  return BlobAddress{static_cast<uint32_t>(page_.PageNo), header.BlobNo};
}

int32_t TABSSmallBlobPage::DeleteBlob(uint16_t blob_no) {
  const int32_t offset = FindEntry(blob_no);
  if (offset < 0) throw EABSException(kBlobEntryNotFoundCode, "Cannot find blob field");
  const int32_t size =
      TABSBlobHeader::kSize + static_cast<int32_t>(LoadLE<uint64_t>(page_.Data() + offset + 6));
  uint8_t* data = page_.Data();
  // Moving everything up to the end of the page data closes the gap without looking for the last
  // entry; the ranges overlap, hence memmove. Later entries change their offsets but keep their
  // numbers, so addresses held in records still find them.
  std::memmove(data + offset, data + offset + size, static_cast<size_t>(page_.DataSize() - offset - size));
  SetEntryCount(static_cast<uint16_t>(GetEntryCount() - 1));
  return size;
}

// `data` points into the page, so it may be used only while the page stays pinned and unchanged.
// On false neither output is touched.
bool TABSSmallBlobPage::ReadBlob(uint16_t blob_no, TABSBlobHeader& header, const uint8_t*& data) const {
  const int32_t offset = FindEntry(blob_no);
  if (offset < 0) return false;
  header = TABSBlobHeader::Read(page_.Data() + offset);
  data = page_.Data() + offset + TABSBlobHeader::kSize;
  return true;
}

// ---- large BLOBs ----

int64_t LargeBlobDataPages(int64_t stored_size, int32_t page_data_size) {
  // The first page loses 32 bytes to the header and the list reference. With 1000 bytes of page
  // data it holds 968: a value of 968 bytes takes 1 page, 969 takes 1 + (1 + 999) / 1000 = 2. An
  // empty value still takes one page.
  const int64_t first = page_data_size - TABSLargeBlobList::kDataOffset;
  if (stored_size <= first) return 1;
  return 1 + (stored_size - first + page_data_size - 1) / page_data_size;
}

// The header's StoredSize decides how many bytes are read from `data`. The place of the page list
// is known only after the last byte is written, so the first page is completed at the very end.
BlobAddress StoreLargeBlob(TABSPageManager& manager, int32_t session_id, const TABSBlobHeader& header,
                           const uint8_t* data) {
  const int32_t data_size = manager.PageDataSize();
  const int64_t stored = static_cast<int64_t>(header.StoredSize);
  std::vector<int32_t> pages;
  pages.reserve(static_cast<size_t>(LargeBlobDataPages(stored, data_size)));

  TABSPagePin page = TABSPagePin::Add(manager, session_id, ptTableBlob);
  const int32_t first_page = page->PageNo;
  pages.push_back(first_page);
  header.Write(page->Data());
  int64_t done = 0;
  int32_t offset = TABSLargeBlobList::kDataOffset;
  for (;;) {
    // With 1000 bytes of page data a value of 2500 is cut into 968, 1000 and 532 bytes, and the
    // list of three numbers then starts at offset 532 of the third page.
    const int64_t n = std::min<int64_t>(data_size - offset, stored - done);
    std::memcpy(page->Data() + offset, data + done, static_cast<size_t>(n));
    done += n;
    offset += static_cast<int32_t>(n);
    // Leaving before the next page is added keeps a value that ends exactly at a page end from
    // getting an empty data page, which would break the count that ReadLargeBlobPages expects.
    if (done >= stored) break;
    page = TABSPagePin::Add(manager, session_id, ptTableBlob);
    pages.push_back(page->PageNo);
    offset = 0;
  }

  // The page list, in whole numbers per page; a list that cannot start in
  // the last data page's tail links on from it.
  if (offset >= data_size) {
    // A list offset equal to the page data size is refused by ReadLargeBlobPages, so a full last
    // page needs a fresh page for the list. With 1 to 3 bytes left the reference still names the
    // data page, and the loop below links on from it at once.
    page = TABSPagePin::Add(manager, session_id, ptTableBlob);
    offset = 0;
  }
  // Taken before the loop, which moves both page and offset on. The count is that of the data
  // pages; pages added only for the list are not in it.
  const TABSLargeBlobList list{static_cast<uint32_t>(page->PageNo), static_cast<uint16_t>(offset),
                               static_cast<uint32_t>(pages.size())};
  for (int32_t number : pages) {
    if (offset + 4 > data_size) {
      // The new page comes first because its number is what the old page's link needs.
      TABSPagePin next = TABSPagePin::Add(manager, session_id, ptTableBlob);
      page->MarkDirty();
      page_header::SetNextPage(page->Header(), next->PageNo);
      page = std::move(next);
      offset = 0;
    }
    StoreLE<uint32_t>(page->Data() + offset, static_cast<uint32_t>(number));
    offset += 4;
  }
  page->MarkDirty();  // added above: already the session's own
  page.Release();

  // For a value of one page this is the page just released.
  TABSPagePin first = TABSPagePin::Get(manager, session_id, first_page, ptTableBlob);
  first->MarkDirty();
  StoreLE<uint32_t>(first->Data() + TABSLargeBlobList::kOffset, list.PageNo);
  StoreLE<uint16_t>(first->Data() + TABSLargeBlobList::kOffset + 4, list.Offset);
  StoreLE<uint32_t>(first->Data() + TABSLargeBlobList::kOffset + 6, list.Count);
  return BlobAddress{static_cast<uint32_t>(first_page), BlobAddress::kLargeBlob};
}

namespace {

[[noreturn]] void LargeDamaged(uint32_t first_page, const TABSLargeBlobList& list, uint64_t stored) {
  throw EABSException(kDamagedLargeBlobCode,
                      "Damaged large BLOB at page %u: list page %u, offset %d, count %u do not fit %u stored bytes",
                      {first_page, list.PageNo, list.Offset, list.Count, stored});
}

}  // namespace

// Returns only lists that passed every check, so ReadLargeBlob and DeleteLargeBlob can use the
// page numbers without testing them again.
TABSLargeBlobPages ReadLargeBlobPages(TABSPageManager& manager, int32_t session_id, uint32_t first_page) {
  const int32_t data_size = manager.PageDataSize();
  TABSLargeBlobPages result;
  {
    TABSPagePin first = TABSPagePin::Get(manager, session_id, static_cast<int32_t>(first_page), ptTableBlob);
    result.Header = TABSBlobHeader::Read(first->Data());
    const uint8_t* reference = first->Data() + TABSLargeBlobList::kOffset;
    result.List = {LoadLE<uint32_t>(reference), LoadLE<uint16_t>(reference + 4), LoadLE<uint32_t>(reference + 6)};
  }
  const TABSLargeBlobList& list = result.List;
  const uint64_t stored = result.Header.StoredSize;
  // The list must describe exactly the pages its stored size needs, and no
  // more pages than the file has.
  const int32_t page_count = manager.GetPageCount();
  // The size limit is tested first: it keeps the cast and the rounding in LargeBlobDataPages from
  // overflowing. The count is checked here before it is used to reserve memory. When the page
  // count is not positive, the tests against it are skipped.
  if (stored > static_cast<uint64_t>(INT64_MAX / 2) ||
      static_cast<int64_t>(list.Count) != LargeBlobDataPages(static_cast<int64_t>(stored), data_size) ||
      (page_count > 0 && list.Count > static_cast<uint32_t>(page_count)) || list.Offset >= data_size ||
      list.PageNo == 0 || list.PageNo > static_cast<uint32_t>(INT32_MAX) ||
      (page_count > 0 && list.PageNo >= static_cast<uint32_t>(page_count))) {
    LargeDamaged(first_page, list, stored);
  }
  result.DataPages.reserve(list.Count);
  int32_t list_page = static_cast<int32_t>(list.PageNo);
  int32_t offset = list.Offset;
  TABSPagePin page = TABSPagePin::Get(manager, session_id, list_page, ptTableBlob);
  result.ListPages.push_back(list_page);
  for (uint32_t i = 0; i < list.Count; ++i) {
    // This must be the same test as in StoreLargeBlob, or reader and writer would change pages at
    // different offsets.
    if (offset + 4 > data_size) {
      const int32_t next = page_header::NextPage(page->Header());
      // A missing link means that the list ends before its count. The loop runs by the count, so
      // links that form a ring cannot keep it going; the repeated page is caught by the duplicate
      // test below.
      if (next <= 0 || (page_count > 0 && next >= page_count)) LargeDamaged(first_page, list, stored);
      page = TABSPagePin::Get(manager, session_id, next, ptTableBlob);
      result.ListPages.push_back(next);
      offset = 0;
    }
    const uint32_t number = LoadLE<uint32_t>(page->Data() + offset);
    if (number == 0 || number > static_cast<uint32_t>(INT32_MAX) ||
        (page_count > 0 && number >= static_cast<uint32_t>(page_count))) {
      LargeDamaged(first_page, list, stored);
    }
    result.DataPages.push_back(static_cast<int32_t>(number));
    offset += 4;
  }
  // front() is valid because the count equals LargeBlobDataPages, which is at least 1.
  if (result.DataPages.front() != static_cast<int32_t>(first_page)) LargeDamaged(first_page, list, stored);
  // A page listed twice would be freed twice. Only the first list page may
  // also be a data page (the last one).
  std::vector<int32_t> all = result.DataPages;
  // Data pages 7, 8, 9 with list pages 9, 10 give 7, 8, 9, 10 and pass. A list starting on page 8
  // would put 8 in twice and count as damage.
  all.insert(all.end(), result.ListPages.begin() + (result.ListPages.front() == result.DataPages.back() ? 1 : 0),
             result.ListPages.end());
  std::sort(all.begin(), all.end());
  if (std::adjacent_find(all.begin(), all.end()) != all.end()) LargeDamaged(first_page, list, stored);
  return result;
}

// `header` is assigned only after the lists have passed, so an exception leaves the caller's
// header alone.
MemBlock ReadLargeBlob(TABSPageManager& manager, int32_t session_id, uint32_t first_page, TABSBlobHeader& header) {
  const TABSLargeBlobPages pages = ReadLargeBlobPages(manager, session_id, first_page);
  header = pages.Header;
  const int64_t stored = static_cast<int64_t>(header.StoredSize);
  MemBlock data = MakeMemBlock(stored);
  const int32_t data_size = manager.PageDataSize();
  int64_t done = 0;
  // An empty value has one data page but nothing to copy, so the second condition ends the loop
  // before the first page is fetched.
  for (size_t i = 0; i < pages.DataPages.size() && done < stored; ++i) {
    TABSPagePin page = TABSPagePin::Get(manager, session_id, pages.DataPages[i], ptTableBlob);
    const int32_t offset = i == 0 ? TABSLargeBlobList::kDataOffset : 0;
    const int64_t n = std::min<int64_t>(data_size - offset, stored - done);
    std::memcpy(data.get() + done, page->Data() + offset, static_cast<size_t>(n));
    done += n;
  }
  return data;
}

// Both lists are in memory before the first removal, so a damaged value raises its exception while
// all its pages are still in place.
void DeleteLargeBlob(TABSPageManager& manager, int32_t session_id, uint32_t first_page) {
  const TABSLargeBlobPages pages = ReadLargeBlobPages(manager, session_id, first_page);
  for (int32_t page_no : pages.DataPages) manager.RemovePage(session_id, page_no);
  for (int32_t page_no : pages.ListPages) {
    // Only the first list page can be a data page: the last one.
    if (page_no != pages.DataPages.back()) manager.RemovePage(session_id, page_no);
  }
}

bool LooksLikeLargeBlob(TABSPageManager& manager, int32_t session_id, uint32_t page_no) {
  try {
    TABSPagePin first = TABSPagePin::Get(manager, session_id, static_cast<int32_t>(page_no), ptTableBlob);
    const uint64_t stored = LoadLE<uint64_t>(first->Data() + 6);
    const int64_t count = LoadLE<uint32_t>(first->Data() + TABSLargeBlobList::kOffset + 6);
    const int64_t data_size = manager.PageDataSize();
    if (stored > static_cast<uint64_t>(INT64_MAX / 2)) return false;
    const int64_t size = static_cast<int64_t>(stored);
    // The lower bound uses count - 2 because the 32 bytes lost on the first page can push a value
    // slightly under (count - 1) pages onto one page more. With 1000 bytes of page data, 2500
    // stored bytes and count 3 give 1000 < 2500 < 3000. The signed 64-bit count lets counts 0 and
    // 1 go negative here without wrapping.
    return (count - 2) * data_size < size && size < count * data_size;
  } catch (const EABSException&) {
    return false;
  }
}

}  // namespace roz
