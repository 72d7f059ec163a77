// TABSPage: buffer handling, sizes and per-session version stamps.
#include "engine/storage/pages/page.h"

#include <algorithm>
#include <cstring>

#include "engine/core/errors/exception.h"
#include "engine/storage/pages/page_header.h"
#include "engine/storage/pages/page_manager.h"

namespace roz {

namespace {

// Manages the memory behind one page and the version stamps that sessions keep on it. The buffer
// is either owned by the page or borrowed from a caller, and buffer_ points at whichever is in
// use. Sizes, reloading and savepoint calls go to the owning page manager, which must therefore
// outlive the page.
constexpr int32_t kNoBufferCode = 20038;
constexpr int32_t kShrinkCode = 20039;

}  // namespace

TABSPage::TABSPage(TABSPageManager& owner) : owner_(owner) {}

TABSPage::~TABSPage() = default;

// Sizes are asked of the manager each time, so a buffer already allocated keeps its length if the
// manager's page size changes.
uint16_t TABSPage::PageSize() const { return owner_.PageSize(); }
uint16_t TABSPage::HeaderSize() const { return owner_.PageHeaderSize(); }
int32_t TABSPage::DataSize() const { return owner_.PageDataSize(); }

void TABSPage::AllocBuffer() {
  AllocBufferForRead();
  std::memset(buffer_, 0, PageSize());
  InitHeader();
}

// Leaves the contents undefined, since a spare buffer may hold old bytes; the caller must fill the
// whole page. AllocBuffer is the variant that zeroes it and sets up the header.
void TABSPage::AllocBufferForRead() {
  MemBlock block = owner_.TakeSpareBuffer();
  if (!block) block = MakeMemBlock(PageSize());
  owned_buffer_ = std::move(block);
  owned_size_ = PageSize();
  buffer_ = owned_buffer_.get();
}

void TABSPage::InitHeader() {
  if (HeaderSize() > 0) page_header::Init(buffer_);
}

// The page does not free a borrowed buffer, so the lender must keep it alive while the page uses
// it.
void TABSPage::BorrowBuffer(uint8_t* buffer) {
  in_slot_ = false;
  owned_buffer_.reset();
  owned_size_ = 0;
  buffer_ = buffer;
}

// Grows the buffer beyond the page size; PageSize() itself stays the same, and owned_size_ holds
// the new length.
void TABSPage::ResizeBuffer(int32_t new_size) {
  if (buffer_ == nullptr) throw EABSException(kNoBufferCode, "Invalid page buffer. Buffer is Nil");
  if (new_size < PageSize()) throw EABSException(kShrinkCode, "Invalid page modification");
  in_slot_ = false;
  if (owned_buffer_ != nullptr) {
    // Reallocation may move the block, so the smart pointer gives it up first and takes it back on
    // both paths, with the old block still owned after a failure.
    void* raw = owned_buffer_.release();
    try {
      MemoryManager().ReallocMemZero(raw, new_size);
    } catch (...) {
      owned_buffer_.reset(static_cast<uint8_t*>(raw));
      throw;
    }
    owned_buffer_.reset(static_cast<uint8_t*>(raw));
  } else {
    // A borrowed buffer cannot be reallocated, so its page is copied into an owned block. With a
    // page size of 4096 and a new size of 6000, 4096 bytes are copied and 1904 zeroed.
    MemBlock block = MakeMemBlock(new_size);
    std::memcpy(block.get(), buffer_, PageSize());
    std::memset(block.get() + PageSize(), 0, static_cast<size_t>(new_size - PageSize()));
    owned_buffer_ = std::move(block);
  }
  owned_size_ = new_size;
  buffer_ = owned_buffer_.get();
}

// Binary search over stamps sorted by session id. Without an entry it returns false and leaves
// stamp untouched.
bool TABSPage::GetSessionStamp(int32_t session_id, uint32_t& stamp) const {
  auto it = std::lower_bound(session_stamps_.begin(), session_stamps_.end(), session_id,
                             [](const auto& entry, int32_t id) { return entry.first < id; });
  if (it == session_stamps_.end() || it->first != session_id) return false;
  stamp = it->second;
  return true;
}

void TABSPage::SetSessionStamp(int32_t session_id, uint32_t stamp) {
  auto it = std::lower_bound(session_stamps_.begin(), session_stamps_.end(), session_id,
                             [](const auto& entry, int32_t id) { return entry.first < id; });
  if (it != session_stamps_.end() && it->first == session_id) {
    it->second = stamp;
  } else {
    // Inserting at the lower bound keeps the order the searches rely on: with entries for 2 and 5,
    // session 3 goes between them.
    session_stamps_.insert(it, {session_id, stamp});
  }
}

void TABSPage::ReloadIfChanged() { owner_.ReloadIfChanged(*this); }

void TABSPage::SaveBeforeChange() { owner_.SavepointChange(*this); }

void TABSPage::SaveBytesBeforeChange(int32_t offset, int32_t count) { owner_.SavepointChangeBytes(*this, offset, count); }

void TABSPage::SaveShiftBeforeChange(int32_t offset, int32_t length, int32_t shift) {
  owner_.SavepointChangeShift(*this, offset, length, shift);
}

}  // namespace roz
