// TABSTemporaryPageManager: pages in memory up to the limit, then in an
// unnamed spill file.
#include "engine/storage/temporary/temporary_page_manager.h"

#include <algorithm>
#include <limits>
#include <string>

#include "engine/core/errors/exception.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/streams/stream.h"

namespace roz {

namespace {

// Hands out 4096-byte pages by number and keeps their bytes in an in-memory store or in a spill
// file. Allocation picks the place; from then on the number alone tells it, as freeing, reading
// and writing compare it with the memory limit. One bit per page and the next-page counter decide
// whether a number is live, so a page must be allocated before it is read or written.
constexpr int32_t kReadFreePageCode = 10396;
constexpr int32_t kWriteFreePageCode = 10397;
constexpr int32_t kInvalidPageNoCode = 20064;
constexpr int32_t kNoSpillFileCode = 30482;

constexpr int32_t kMaxPageNo = std::numeric_limits<int32_t>::max() - 1;
constexpr int32_t kBitsGrowStep = 1024;

// Widened before the multiplication: page 524288 already starts at byte 2^31, past a 32-bit int.
int64_t FileOffset(int32_t page_no) { return static_cast<int64_t>(page_no) * TABSTemporaryPageManager::kPageSize; }

}  // namespace

int32_t TABSTemporaryPageManager::ComputeMaxMemoryPages() {
  int64_t pages = MemoryManager().GetAvailableMemory() / 10 / kPageSize;
  return static_cast<int32_t>(std::clamp<int64_t>(pages, 0, std::numeric_limits<int32_t>::max()));
}

// The limit is measured once, here. It has to stay fixed, since a page's number is compared with
// it on every later access.
TABSTemporaryPageManager::TABSTemporaryPageManager(TTempPagesInMemory in_memory)
    : max_memory_pages_(ComputeMaxMemoryPages()),
      memory_pages_(std::make_unique<TABSMemoryPageManager>()),
      in_memory_(in_memory == TTempPagesInMemory::Yes) {
  SetPageSize(kPageSize, 0);
}

// Cached pages only point into the stores; the base frees them unread.
TABSTemporaryPageManager::~TABSTemporaryPageManager() = default;

bool TABSTemporaryPageManager::IsUsed(int32_t page_no) const {
  // The counter test comes first because the bits are sized ahead of the numbers given out.
  return page_no >= 0 && page_no < next_page_no_ && used_pages_.GetBit(page_no);
}

void TABSTemporaryPageManager::MarkUsed(int32_t page_no) {
  if (page_no >= used_pages_.BitCount()) {
    // Grown ahead, so that a run of allocations does not copy the bits each time.
    int64_t wanted = std::max<int64_t>(static_cast<int64_t>(page_no) + 1,
                                       used_pages_.BitCount() + std::max(kBitsGrowStep, used_pages_.BitCount() / 2));
    used_pages_.SetSize(static_cast<int32_t>(std::min<int64_t>(wanted, kMaxPageNo + 1)));
  }
  used_pages_.SetBit(page_no, true);
}

TABSFileStream& TABSTemporaryPageManager::SpillStream() {
  if (spill_ == nullptr) {
    std::string label;
    GetTemporaryFileName(label);
    spill_ = std::make_unique<TABSFileStream>(label, true, kFileModeCreate);
  }
  return *spill_;
}

int64_t TABSTemporaryPageManager::SpillFileSize() { return spill_ != nullptr ? spill_->Size() : 0; }

void TABSTemporaryPageManager::AllocatePage(TABSPage& page) {
  if (!in_memory_ && next_page_no_ >= max_memory_pages_) {
    if (next_page_no_ >= kMaxPageNo) throw EABSException(kInvalidPageNoCode, "Invalid page number");
    int32_t page_no = next_page_no_;
    TABSFileStream& spill = SpillStream();
    MarkUsed(page_no);
    // With a limit of 100, the first file page is 100 and needs 101 x 4096 = 413696 bytes. The
    // file is set to 620544, which holds pages up to 150; page 151 makes it grow again.
    int64_t needed = FileOffset(page_no + 1);
    // Grown by half again, so that the file is not resized for every page.
    if (spill_size_ < needed) {
      spill.SetSize(needed * 3 / 2);
      spill_size_ = needed * 3 / 2;
    }
    // Advanced only once the file has room: if growing throws, the number still counts as unused
    // despite its bit.
    next_page_no_ = page_no + 1;
    ++pages_in_file_;
    ++PageCount;
    page.PageNo = page_no;
    if (page.Buffer() == nullptr) page.AllocBuffer();
    return;
  }
  memory_pages_->AllocatePage(page);
  int32_t page_no = page.PageNo;
  try {
    MarkUsed(page_no);
  } catch (...) {
    // Without its bit the page could never be freed through this class, so the store gets it back.
    memory_pages_->FreePage(page_no);
    page.PageNo = -1;
    throw;
  }
  next_page_no_ = std::max(next_page_no_, page_no + 1);
  ++PageCount;
}

void TABSTemporaryPageManager::FreePage(int32_t page_no) {
  // A second free of the same number ends here and leaves the counts alone.
  if (!IsUsed(page_no)) return;
  used_pages_.SetBit(page_no, false);
  --PageCount;
  if (IsFilePage(page_no)) {
    --pages_in_file_;  // the file keeps its bytes
  } else {
    memory_pages_->FreePage(page_no);
  }
}

bool TABSTemporaryPageManager::ReadPage(TABSPage& page) {
  if (!IsUsed(page.PageNo)) throw EABSException(kReadFreePageCode, "Not released page is allocated");
  if (!IsFilePage(page.PageNo)) return memory_pages_->ReadPage(page);
  if (spill_ == nullptr) throw EABSException(kNoSpillFileCode, "Invalid pointer");
  // A buffer the page does not own may belong to a store, so file bytes go into one of its own.
  if (page.Buffer() == nullptr || !page.OwnsBuffer()) page.AllocBuffer();
  spill_->SetPosition(FileOffset(page.PageNo));
  spill_->ReadBuffer(page.Buffer(), kPageSize);
  return true;
}

void TABSTemporaryPageManager::WritePage(TABSPage& page) {
  if (!IsUsed(page.PageNo)) throw EABSException(kWriteFreePageCode, "Not released page is allocated");
  if (!IsFilePage(page.PageNo)) {
    memory_pages_->WritePage(page);
    return;
  }
  TABSFileStream& spill = SpillStream();
  spill.SetPosition(FileOffset(page.PageNo));
  spill.WriteBuffer(page.Buffer(), kPageSize);
}

}  // namespace roz
