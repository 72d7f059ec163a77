// Direct-access internal files: chains read, written and locked straight
// in the database file.
#include "engine/storage/file/internal_direct_file.h"

#include <algorithm>
#include <set>

#include "engine/core/errors/exception.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/file/file_page_manager.h"
#include "engine/storage/file/free_space_manager.h"
#include "engine/storage/pages/page_header.h"
#include "engine/storage/pages/page.h"

namespace roz {

using namespace internal_file;

namespace {

// Direct-access files.
constexpr int32_t kClosedDirectCode = 20156;
constexpr int32_t kDirectExistsCode = 20157;
constexpr int32_t kWrongPageTypeCode = 20155;
constexpr int32_t kSeekPastSizeCode = 20159;
constexpr int32_t kWritePastSizeCode = 20158;

}  // namespace

void TABSInternalDBDirectAccessFile::CheckOpen(const char* operation) const {
  if (StartPageNo == -1) {
    throw EABSException(kClosedDirectCode, "Cannot perform this operation (%s) on closed internal file", {operation});
  }
}

// Pages, StartPageNo and Size are set only at the end, so a failure on the way leaves the object
// closed. Each page is put back only after its successor's number is stored in its header.
void TABSInternalDBDirectAccessFile::Create(int32_t size) {
  if (StartPageNo != -1) {
    throw EABSException(kDirectExistsCode, "Cannot create Internal file. File already exists. StartPageNo=%d",
                        {StartPageNo});
  }
  if (size < 0) RaiseInvalidFormat();
  int32_t count = PagesForSize(size, manager_.PageDataSize());
  std::vector<int32_t> pages;
  TABSPage* previous = manager_.AddPage(kSystemSession, page_type_);
  // The direct reads and writes below pass page bytes through raw, with no deciphering step, so
  // the page has to be stored plain.
  previous->Encrypt = false;
  StoreDataHeader(previous->Data(), static_cast<uint32_t>(size), 0, 0);
  pages.push_back(previous->PageNo);
  // Captures previous by reference, so it puts back whichever page the loop reached last, also
  // when AddPage throws.
  ScopeGuard release([&] { manager_.PutPage(*previous); });
  for (int32_t i = 1; i < count; ++i) {
    TABSPage* page = manager_.AddPage(kSystemSession, page_type_);
    page->Encrypt = false;
    page_header::SetNextPage(previous->Header(), page->PageNo);
    manager_.PutPage(*previous);
    previous = page;
    pages.push_back(page->PageNo);
  }
  Pages = std::move(pages);
  StartPageNo = Pages.front();
  Size = size;
}

// Walks the chain once and keeps the page numbers for Locate to index. Each link must lie within
// the page limit, not be a map page and not have been seen, which stops a looping chain. A chain
// too short for the stored size yields -1 as next and is refused as well. The members change only
// after the whole walk has succeeded.
void TABSInternalDBDirectAccessFile::Open(int32_t start_page_no) {
  CheckInternalStartPage(manager_, start_page_no);
  int64_t limit = PageLimit(manager_);
  uint8_t first[kDiskPageHeaderSize + kInternalHeaderSize];
  manager_.ReadRaw(first, start_page_no, sizeof(first), 0);
  auto check_type = [this](const uint8_t* header) {
    uint16_t found = page_header::PageType(header);
    if (found != page_type_) {
      throw EABSException(kWrongPageTypeCode, "Invalid PageType found: %d but wanted: %d", {found, page_type_});
    }
  };
  check_type(first);
  const uint8_t* data = first + kDiskPageHeaderSize;
  uint32_t stored_size = LoadLE<uint32_t>(data + 1);
  // The upper bound leaves room to add the internal header size and still fit int32_t.
  if (data[0] != kInternalHeaderSize || stored_size > INT32_MAX - 2 * kInternalHeaderSize) RaiseInvalidFormat();
  int32_t count = PagesForSize(stored_size, manager_.PageDataSize());
  if (count > limit) RaiseInvalidFormat();
  std::vector<int32_t> pages{start_page_no};
  std::set<int32_t> seen{start_page_no};
  int32_t next = page_header::NextPage(first);
  bool lone_page = next == -1;
  for (int32_t i = 1; i < count; ++i) {
    if (next < 0 || next >= limit || manager_.FreeSpaceManager().IsServicePage(next) || !seen.insert(next).second) {
      RaiseInvalidFormat();
    }
    uint8_t header[kDiskPageHeaderSize];
    manager_.ReadRaw(header, next, kDiskPageHeaderSize, 0);
    check_type(header);
    pages.push_back(next);
    next = page_header::NextPage(header);
  }
  Pages = std::move(pages);
  StartPageNo = start_page_no;
  // A first page without a successor offers its full capacity as Size, whatever size is stored.
  // Reads and locks can then go past the stored size, while writes are held to it.
  Size = lone_page ? manager_.PageDataSize() - kInternalHeaderSize : static_cast<int32_t>(stored_size);
}

void TABSInternalDBDirectAccessFile::Close() {
  StartPageNo = -1;
  Size = 0;
  Pages.clear();
}

// Passing -1 deletes the file now open. Another start page replaces it through Open, whose checks
// run before any page is removed.
void TABSInternalDBDirectAccessFile::Delete(int32_t start_page_no) {
  if (start_page_no != -1 && start_page_no != StartPageNo) Open(start_page_no);
  CheckOpen("Delete");
  for (int32_t page_no : Pages) manager_.RemovePage(kSystemSession, page_no);
  Close();
}

// Reads the stored size from the page, just after the one-byte header length, because Size can
// differ from it for a lone page.
uint32_t TABSInternalDBDirectAccessFile::GetSize() {
  CheckOpen("GetSize");
  uint8_t bytes[4];
  manager_.ReadRaw(bytes, StartPageNo, 4, kDiskPageHeaderSize + 1);
  return LoadLE<uint32_t>(bytes);
}

// Comparing count with Size - position avoids the overflow that position + count could have. With
// Size 100, position 90 allows up to 10 bytes, and position 100 fails even for count 0.
void TABSInternalDBDirectAccessFile::CheckRange(int32_t position, int32_t count) const {
  // A position at Size would index past the page list.
  if (position < 0 || count < 0 || position >= Size || count > Size - position) {
    throw EABSException(kSeekPastSizeCode, "Seek position bigger then file size. FileSize=%d. Position=%d",
                        {Size, position});
  }
}

// Only the first page carries the internal header, so it is added once to the position. With 1000
// data bytes per page, position 1000 - kInternalHeaderSize is the first data byte of Pages[1], at
// offset kDiskPageHeaderSize.
void TABSInternalDBDirectAccessFile::Locate(int32_t position, int32_t& page_no, int32_t& offset) const {
  int64_t stream = int64_t{position} + kInternalHeaderSize;
  size_t index = static_cast<size_t>(stream / manager_.PageDataSize());
  if (index >= Pages.size()) RaiseInvalidFormat();
  page_no = Pages[index];
  offset = static_cast<int32_t>(stream % manager_.PageDataSize()) + kDiskPageHeaderSize;
}

// Splits a range at page ends, since pages next to each other in the chain need not be so in the
// file. With 1000 data bytes per page, 2500 bytes starting 100 before a page's end become pieces
// of 100, 1000, 1000 and 400. A false from fn ends the walk; a count of 0 calls nothing and
// returns true.
template <typename Fn>
bool TABSInternalDBDirectAccessFile::ForEachPiece(int32_t position, int32_t count, Fn fn) {
  int32_t done = 0;
  while (done < count) {
    int32_t page_no;
    int32_t offset;
    Locate(position + done, page_no, offset);
    int32_t piece = std::min(count - done, static_cast<int32_t>(manager_.PageSize()) - offset);
    if (!fn(page_no, offset, done, piece)) return false;
    done += piece;
  }
  return true;
}

void TABSInternalDBDirectAccessFile::DirectReadBuffer(void* buffer, int32_t count, int32_t position) {
  CheckOpen("DirectReadBuffer");
  CheckRange(position, count);
  auto* bytes = static_cast<uint8_t*>(buffer);
  ForEachPiece(position, count, [&](int32_t page_no, int32_t offset, int32_t done, int32_t piece) {
    manager_.ReadRaw(bytes + done, page_no, piece, offset);
    return true;
  });
}

void TABSInternalDBDirectAccessFile::DirectWriteBuffer(const void* buffer, int32_t count, int32_t position) {
  CheckOpen("DirectWriteBuffer");
  // Writing does not extend the file: the stored size, read again on each call, is the limit.
  uint32_t stored_size = GetSize();
  if (position < 0 || count < 0 || int64_t{position} + count > int64_t{stored_size}) {
    throw EABSException(kWritePastSizeCode, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d",
                        {stored_size, position, count});
  }
  CheckRange(position, count);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  ForEachPiece(position, count, [&](int32_t page_no, int32_t offset, int32_t done, int32_t piece) {
    manager_.WriteRaw(bytes + done, page_no, piece, offset);
    return true;
  });
}

// Byte 0 lies in the page header, and Locate gives no offset below kDiskPageHeaderSize, so this
// lock does not collide with locks on data bytes.
bool TABSInternalDBDirectAccessFile::LockFile() {
  CheckOpen("LockFile");
  return manager_.LockPageByte(StartPageNo, 0);
}

bool TABSInternalDBDirectAccessFile::UnlockFile() {
  CheckOpen("UnlockFile");
  return manager_.UnlockPageByte(StartPageNo, 0);
}

template <typename Fn>
bool TABSInternalDBDirectAccessFile::OnByte(const char* operation, int32_t position, Fn fn) {
  CheckOpen(operation);
  CheckRange(position, 1);
  int32_t page_no, offset;
  Locate(position, page_no, offset);
  return fn(page_no, offset);
}

bool TABSInternalDBDirectAccessFile::LockByte(int32_t position) {
  return OnByte("LockByte", position, [&](int32_t page_no, int32_t offset) {
    return manager_.LockPageByte(page_no, offset);
  });
}

bool TABSInternalDBDirectAccessFile::UnlockByte(int32_t position) {
  return OnByte("UnlockByte", position, [&](int32_t page_no, int32_t offset) {
    return manager_.UnlockPageByte(page_no, offset);
  });
}

bool TABSInternalDBDirectAccessFile::IsByteLocked(int32_t position) {
  return OnByte("IsByteLocked", position, [&](int32_t page_no, int32_t offset) {
    return manager_.IsPageByteLocked(page_no, offset);
  });
}

// The callback returns false at the first locked piece to end the walk, hence the negation. A
// count of 0 is answered before CheckRange and so is accepted at any position.
bool TABSInternalDBDirectAccessFile::IsRegionLocked(int32_t position, int32_t count) {
  CheckOpen("IsRegionLocked");
  if (count == 0) return false;
  CheckRange(position, count);
  return !ForEachPiece(position, count, [&](int32_t page_no, int32_t offset, int32_t, int32_t piece) {
    return !manager_.IsPageRegionLocked(page_no, offset, piece);
  });
}

// All or nothing: locked holds the length of the pieces gained so far, and a failure releases that
// prefix. It ends on a piece boundary, so UnlockRegion splits it just as it was locked.
bool TABSInternalDBDirectAccessFile::LockRegion(int32_t position, int32_t count) {
  CheckOpen("LockByte");
  CheckRange(position, count);
  int32_t locked = 0;
  bool all = ForEachPiece(position, count, [&](int32_t page_no, int32_t offset, int32_t done, int32_t piece) {
    TABSDatabaseFile& file = manager_.File();
    if (!file.LockByte(piece, manager_.PageOffset(page_no) + offset)) return false;
    locked = done + piece;
    return true;
  });
  if (!all && locked > 0) UnlockRegion(position, locked);
  return all;
}

bool TABSInternalDBDirectAccessFile::UnlockRegion(int32_t position, int32_t count) {
  CheckOpen("UnlockByte");
  CheckRange(position, count);
  bool all = true;
  ForEachPiece(position, count, [&](int32_t page_no, int32_t offset, int32_t, int32_t piece) {
    // The unlock stands left of &&, so it still runs for the remaining pieces after one has
    // failed.
    all = manager_.File().UnlockByte(piece, manager_.PageOffset(page_no) + offset) && all;
    return true;
  });
  return all;
}

}  // namespace roz
