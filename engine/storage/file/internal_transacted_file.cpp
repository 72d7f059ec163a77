// Transacted internal files: chains read and written through the page
// cache for a session.
#include "engine/storage/file/internal_transacted_file.h"

#include <algorithm>
#include <cstring>

#include "engine/core/compression/compression.h"
#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/file/file_page_manager.h"
#include "engine/storage/file/free_space_manager.h"
#include "engine/storage/pages/page_header.h"
#include "engine/storage/pages/page.h"

namespace roz {

using namespace internal_file;

namespace {

// zlib cannot expand data more than about 1032 times; a larger claim is damage.
constexpr uint64_t kMaxExpansion = 1032;
// Added to the product, so that tiny stored sizes keep some room: 0 stored bytes still admit a
// claim of 1024.
constexpr uint64_t kExpansionSlack = 1024;

// Transacted files.
constexpr int32_t kClosedTransactedCode = 30389;
constexpr int32_t kTransactedExistsCode = 30383;
constexpr int32_t kChainTooShortCode = 30388;
constexpr int32_t kReadPastSizeCode = 30387;
constexpr int32_t kDecompressionCode = 20189;
constexpr int32_t kCompressionCode = 20187;

// PageLimit for the hot paths: the header's count answers most checks, so
// the file size (a system call) is asked only for a number beyond it.
class LazyPageLimit {
 public:
  explicit LazyPageLimit(TABSFilePageManager& manager) : manager_(manager), limit_(manager.Header().PageCount) {}
  // Whether `count` pages stay within the limit.
  bool Admits(int64_t count) {
    if (count <= limit_) return true;
    if (!sized_) {
      sized_ = true;
      limit_ = PageLimit(manager_);
    }
    // The file is sized at most once per object. A count beyond both figures is refused, and
    // growth of the file after that call goes unnoticed.
    return count <= limit_;
  }

 private:
  TABSFilePageManager& manager_;
  int64_t limit_;
  bool sized_ = false;
};

// Pages the file really holds: the bound for anything read into memory at
// once, which a damaged header's page count must not raise.
int64_t PagesInFile(TABSFilePageManager& manager) {
  return (manager.File().GetSize() - manager.PagesOffset()) / manager.PageSize();
}

// A page pinned through the cache, released at the end of the scope.
class PinnedPage {
 public:
  // Takes over a pin the caller already holds from GetPage or AddPage; it does not pin the page
  // itself.
  PinnedPage(TABSFilePageManager& manager, TABSPage* page) : manager_(manager), page_(page) {}
  ~PinnedPage() {
    // An exception that leaves a destructor during unwinding ends the program, so the release runs
    // inside BestEffort.
    BestEffort("a destructor never throws", [&] {
      if (page_ != nullptr) manager_.PutPage(*page_);
    });
  }
  // A copy would release the same pin twice.
  PinnedPage(const PinnedPage&) = delete;
  PinnedPage& operator=(const PinnedPage&) = delete;
  TABSPage* operator->() const { return page_; }
  TABSPage& operator*() const { return *page_; }

 private:
  TABSFilePageManager& manager_;
  TABSPage* page_;
};

}  // namespace

void TABSInternalDBTransactedAccessFile::CheckOpen(const char* operation) const {
  if (StartPageNo == -1) {
    throw EABSException(kClosedTransactedCode, "Cannot perform this operation (%s) on closed internal file",
                        {operation});
  }
}

int32_t TABSInternalDBTransactedAccessFile::PagesFor(uint32_t stored_size) const {
  return PagesForSize(stored_size, manager_.PageDataSize());
}

// The new file is one page whose header gives both sizes as 0. StartPageNo is set last, so a
// failure before that leaves the object closed.
void TABSInternalDBTransactedAccessFile::Create(int32_t session_id) {
  if (StartPageNo != -1) {
    throw EABSException(kTransactedExistsCode, "Cannot create Internal file. File already exists. StartPageNo=%d",
                        {StartPageNo});
  }
  PinnedPage page(manager_, manager_.AddPage(session_id, page_type_));
  page->MarkDirty();
  StoreDataHeader(page->Data(), 0, 0, 0);
  StartPageNo = page->PageNo;
}

void TABSInternalDBTransactedAccessFile::Open(int32_t start_page_no) {
  // No start page leaves the object as it was; it does not close a file opened earlier.
  if (start_page_no == -1) return;
  CheckInternalStartPage(manager_, start_page_no);
  StartPageNo = start_page_no;
}

// Works in two passes: the chain is walked and collected first, and pages are removed only once
// its end is found. A broken chain therefore raises before any page is given up. An explicit start
// page takes precedence over the open one, and the object ends closed either way.
void TABSInternalDBTransactedAccessFile::Delete(int32_t session_id, int32_t start_page_no) {
  int32_t page_no = start_page_no == -1 ? StartPageNo : start_page_no;
  if (page_no == -1) return;
  CheckInternalStartPage(manager_, page_no);
  int64_t limit = PageLimit(manager_);
  std::vector<int32_t> chain;
  for (int64_t steps = 0; page_no != -1; ++steps) {
    // The step count catches a chain that loops back on itself: with a limit of 50 pages, the 51st
    // step raises.
    if (steps >= limit || page_no < 0 || page_no >= limit) RaiseInvalidFormat();
    PinnedPage page(manager_, manager_.GetPage(session_id, page_no, page_type_, true));
    chain.push_back(page_no);
    page_no = page_header::NextPage(page->Header());
  }
  // The pins of the walk are gone by now, as each ended with its own iteration.
  for (int32_t p : chain) manager_.RemovePage(session_id, p);
  StartPageNo = -1;
}

TABSInternalFileSize TABSInternalDBTransactedAccessFile::SizeOf(const TABSPage& page) const {
  const uint8_t* data = page.Data();
  TABSInternalFileSize size;
  size.StoredSize = LoadLE<uint32_t>(data + 1);
  size.DataSize = LoadLE<uint32_t>(data + 5);
  size.Algorithm = data[9];
  size.JustRead = page.JustRead;
  // The sizes must fit the file before anything is allocated for them: the
  // file's own size, not the header's page count, which damage may raise.
  bool valid = data[0] == kInternalHeaderSize && LazyPageLimit(manager_).Admits(PagesFor(size.StoredSize));
  // A one-page file skips this test, so only longer chains ask for the file size here.
  if (valid && PagesFor(size.StoredSize) > 1) valid = PagesFor(size.StoredSize) <= PagesInFile(manager_);
  if (size.Algorithm == 0) {
    // Plain data cannot be longer than what is stored, so a read bounded by DataSize stays within
    // the stored bytes.
    valid = valid && size.DataSize <= size.StoredSize;
  } else {
    // The product is taken in 64 bits because it can exceed 32. For example, 100 stored bytes
    // admit at most 104224 bytes of data. ReadAll allocates by DataSize, so this also bounds that
    // buffer.
    valid = valid && size.DataSize <= uint64_t{size.StoredSize} * kMaxExpansion + kExpansionSlack;
  }
  if (!valid) RaiseInvalidFormat();
  return size;
}

// The sum is made in 64 bits: near the top of the 32-bit range, adding the header would wrap round
// and a huge size would seem to fit.
bool TABSInternalDBTransactedAccessFile::FitsFirstPage(uint32_t stored_size) const {
  return uint64_t{stored_size} + kInternalHeaderSize <= static_cast<uint64_t>(manager_.PageDataSize());
}

// The caller's check_version applies to this pin of the first page only; the other methods pass
// true.
TABSInternalFileSize TABSInternalDBTransactedAccessFile::GetSize(int32_t session_id, bool check_version) {
  CheckOpen("GetSize");
  PinnedPage page(manager_, manager_.GetPage(session_id, StartPageNo, page_type_, check_version));
  return SizeOf(*page);
}

// Brings the chain to its new length first and writes the data header last. The stream bytes are
// not filled in here: WriteFile does that afterwards through Transfer.
void TABSInternalDBTransactedAccessFile::SetSize(int32_t session_id, uint32_t stored_size, uint32_t data_size,
                                                 uint8_t algorithm) {
  CheckOpen("SetSize");
  TABSInternalFileSize old = GetSize(session_id, true);
  int32_t old_pages = PagesFor(old.StoredSize);
  int32_t new_pages = PagesFor(stored_size);
  if (new_pages > kMaxPageNo) RaiseInvalidFormat();
  // Pin each page in turn up to the one where the chain changes.
  auto page_at = [&](int32_t index) {
    int32_t page_no = StartPageNo;
    for (int32_t i = 0; i < index; ++i) {
      PinnedPage page(manager_, manager_.GetPage(session_id, page_no, page_type_, true));
      page_no = page_header::NextPage(page->Header());
      if (page_no == -1) {
        throw EABSException(kChainTooShortCode,
                            "Cannot Read internal file. Page chain ends before stored size. StartPageNo=%d",
                            {StartPageNo});
      }
    }
    return page_no;
  };
  // Growing links new pages on one at a time. With 4000 data bytes per page, going from 3990 to
  // 9000 stored bytes takes the chain from 1 page to 3, so the loop runs for i = 1 and 2.
  if (new_pages > old_pages) {
    int32_t last = page_at(old_pages - 1);
    for (int32_t i = old_pages; i < new_pages; ++i) {
      // Both pages stay pinned together, because the old end can be linked only once the number of
      // the added page is known.
      PinnedPage previous(manager_, manager_.GetPage(session_id, last, page_type_, true));
      PinnedPage added(manager_, manager_.AddPage(session_id, page_type_));
      previous->MarkDirty();
      page_header::SetNextPage(previous->Header(), added->PageNo);
      last = added->PageNo;
    }
  } else if (new_pages < old_pages) {
    // PagesFor gives at least 1, so the index is never negative and the start page is always kept.
    int32_t last = page_at(new_pages - 1);
    int32_t cut;
    {
      PinnedPage page(manager_, manager_.GetPage(session_id, last, page_type_, true));
      // The link must be read before it is overwritten with -1, or the tail could no longer be
      // found.
      cut = page_header::NextPage(page->Header());
      page->MarkDirty();
      page_header::SetNextPage(page->Header(), -1);
    }
    // The pages cut off go back to free space when the session commits.
    for (int32_t i = new_pages; i < old_pages && cut != -1; ++i) {
      int32_t next;
      {
        PinnedPage page(manager_, manager_.GetPage(session_id, cut, page_type_, true));
        // The next number is taken and the pin released before the page is removed; after that the
        // link is no longer read.
        next = page_header::NextPage(page->Header());
      }
      manager_.RemovePage(session_id, cut);
      cut = next;
    }
  }
  // Pinned again because the chain edits above held their pins only briefly. The next-page link
  // lies outside these ten bytes and keeps its new value.
  PinnedPage first(manager_, manager_.GetPage(session_id, StartPageNo, page_type_, true));
  // Only the data header changes here.
  first->MarkDirtyBytes(static_cast<int32_t>(first->Data() - first->Buffer()), kInternalHeaderSize);
  StoreDataHeader(first->Data(), stored_size, data_size, algorithm);
}

// Copies `count` bytes between memory and the chain, starting just after the data header and at
// offset 0 on later pages. With 4000 data bytes per page, 9000 bytes move as pieces of 3990, 4000
// and 1010. StoredSize is not consulted: ReadFile bounds the count by it beforehand, and WriteFile
// calls SetSize first.
void TABSInternalDBTransactedAccessFile::Transfer(int32_t session_id, uint8_t* bytes, uint32_t count,
                                                  bool writing) {
  LazyPageLimit limit(manager_);
  int32_t page_no = StartPageNo;
  int32_t offset = kInternalHeaderSize;
  uint32_t done = 0;
  // A count of 0 pins no page at all.
  for (int64_t steps = 0; done < count; ++steps) {
    if (page_no == -1) {
      throw EABSException(kChainTooShortCode,
                          "Cannot Read internal file. Page chain ends before stored size. StartPageNo=%d",
                          {StartPageNo});
    }
    // Counts the pages visited, this one included, so a looping chain raises once it passes the
    // limit.
    if (!limit.Admits(steps + 1)) RaiseInvalidFormat();
    PinnedPage page(manager_, manager_.GetPage(session_id, page_no, page_type_, true));
    uint32_t piece = std::min<uint32_t>(count - done, static_cast<uint32_t>(manager_.PageDataSize() - offset));
    if (writing) {
      // Only the piece about to change is marked, not the whole page.
      page->MarkDirtyBytes(static_cast<int32_t>(page->Data() + offset - page->Buffer()), static_cast<int32_t>(piece));
      std::memcpy(page->Data() + offset, bytes + done, piece);
    } else {
      std::memcpy(bytes + done, page->Data() + offset, piece);
    }
    done += piece;
    offset = 0;
    page_no = page_header::NextPage(page->Header());
  }
}

// Picks one of three ways: a copy straight from the first page, a Transfer of plain data along the
// chain, or a read of the whole stored stream followed by decompression.
void TABSInternalDBTransactedAccessFile::ReadFile(int32_t session_id, void* buffer, uint32_t count) {
  CheckOpen("ReadFile");
  TABSInternalFileSize size;
  {
    // Plain data within the first page is read under the pin that read
    // its size; the page is current, as every page the data is read from.
    PinnedPage first(manager_, manager_.GetPage(session_id, StartPageNo, page_type_, true));
    size = SizeOf(*first);
    // DataSize is the size before compression, so the limit is the same for plain and compressed
    // files. Asking for less is allowed and yields the beginning of the data.
    if (count > size.DataSize) {
      throw EABSException(kReadPastSizeCode, "Cannot Read internal file. FileSize=%d. ReadSize=%d",
                          {size.DataSize, count});
    }
    // Leaves before `buffer` is touched, so an empty vector's data pointer may be passed.
    if (count == 0) return;
    if (size.Algorithm == 0 && FitsFirstPage(count)) {
      std::memcpy(buffer, first->Data() + kInternalHeaderSize, count);
      return;
    }
  }
  if (size.Algorithm == 0) {
    Transfer(session_id, static_cast<uint8_t*>(buffer), count, false);
    return;
  }
  // A compressed stream is read and expanded whole, even when only a few bytes are wanted.
  std::vector<uint8_t> stored(size.StoredSize);
  Transfer(session_id, stored.data(), size.StoredSize, false);
  std::vector<uint8_t> plain;
  int32_t plain_size = static_cast<int32_t>(size.DataSize);
  // The range tests come first and stop the evaluation, so sizes above INT32_MAX never reach the
  // decompressor. Requiring the exact DataSize back is what keeps the final copy of `count` bytes
  // inside the expanded data.
  if (size.StoredSize > INT32_MAX || size.DataSize > INT32_MAX ||
      !DecompressBuffer(static_cast<CompressionAlgorithm>(size.Algorithm), stored.data(),
                        static_cast<int32_t>(stored.size()), plain, plain_size) ||
      plain_size != static_cast<int32_t>(size.DataSize)) {
    throw EABSException(kDecompressionCode, "Table file decompression error. Probably table is corrupted");
  }
  std::memcpy(buffer, plain.data(), count);
}

// The caller tells whether the buffer was filled by comparing the returned DataSize with its
// capacity.
TABSInternalFileSize TABSInternalDBTransactedAccessFile::ReadUpTo(int32_t session_id, void* buffer,
                                                                    uint32_t capacity) {
  CheckOpen("ReadFile");
  TABSInternalFileSize size;
  {
    PinnedPage first(manager_, manager_.GetPage(session_id, StartPageNo, page_type_, true));
    size = SizeOf(*first);
    // Data that is too large, or empty, leaves the buffer untouched.
    if (size.DataSize > capacity || size.DataSize == 0) return size;
    if (size.Algorithm == 0 && FitsFirstPage(size.DataSize)) {
      std::memcpy(buffer, first->Data() + kInternalHeaderSize, size.DataSize);
      return size;
    }
  }
  // Called after the pin is released; ReadFile pins the first page and checks the sizes afresh.
  ReadFile(session_id, buffer, size.DataSize);
  return size;
}

// The size is read twice, once here to allocate and again in ReadFile. Should the data have shrunk
// in between, ReadFile raises rather than return a partly filled vector.
std::vector<uint8_t> TABSInternalDBTransactedAccessFile::ReadAll(int32_t session_id, bool check_version) {
  TABSInternalFileSize size = GetSize(session_id, check_version);
  std::vector<uint8_t> bytes(size.DataSize);
  ReadFile(session_id, bytes.data(), size.DataSize);
  return bytes;
}

void TABSInternalDBTransactedAccessFile::WriteFile(int32_t session_id, const void* buffer, uint32_t count,
                                                   uint8_t algorithm, uint8_t mode) {
  CheckOpen("WriteFile");
  const uint8_t* stored = static_cast<const uint8_t*>(buffer);
  uint32_t stored_size = count;
  std::vector<uint8_t> compressed;
  // Empty data skips the compressor, yet its algorithm is still recorded in the header. Reading it
  // back is harmless because ReadFile returns on a count of 0 before it decompresses.
  if (algorithm != 0 && count > 0) {
    if (count > INT32_MAX || !CompressBuffer(static_cast<CompressionAlgorithm>(algorithm), mode, buffer,
                                             static_cast<int32_t>(count), compressed)) {
      throw EABSException(kCompressionCode, "Table file compression error");
    }
    stored = compressed.data();
    stored_size = static_cast<uint32_t>(compressed.size());
  }
  if (FitsFirstPage(stored_size)) {
    // A file that stays within its first page (the most-updated state,
    // written on every record operation) takes one pin, and bytes equal to
    // what is there leave the page clean.
    PinnedPage first(manager_, manager_.GetPage(session_id, StartPageNo, page_type_, true));
    const TABSInternalFileSize old = SizeOf(*first);
    // The old contents must fit as well: a file that used more pages has a tail to cut off, which
    // is left to SetSize.
    if (FitsFirstPage(old.StoredSize)) {
      // Built aside, so that it can be compared with the page before anything is changed.
      uint8_t header[kInternalHeaderSize];
      StoreDataHeader(header, stored_size, count, algorithm);
      uint8_t* data = first->Data();
      // Only the header and the new bytes are compared; leftovers beyond stored_size do not count.
      // The size guards keep a null buffer away from memcmp and memcpy when there is no data.
      if (std::memcmp(data, header, kInternalHeaderSize) != 0 ||
          (stored_size > 0 && std::memcmp(data + kInternalHeaderSize, stored, stored_size) != 0)) {
        first->MarkDirtyBytes(static_cast<int32_t>(data - first->Buffer()),
                              kInternalHeaderSize + static_cast<int32_t>(stored_size));
        std::memcpy(data, header, kInternalHeaderSize);
        if (stored_size > 0) std::memcpy(data + kInternalHeaderSize, stored, stored_size);
      }
      return;
    }
  }
  // The chain must have its new length before the bytes go in, or Transfer could run off its end
  // and raise 30388.
  SetSize(session_id, stored_size, count, algorithm);
  // The cast drops const only to share one function for both directions; when writing, Transfer
  // just reads from this pointer.
  Transfer(session_id, const_cast<uint8_t*>(stored), stored_size, true);
}

}  // namespace roz
