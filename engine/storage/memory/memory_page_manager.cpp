// TABSMemoryPageManager: page numbers, stored buffers and the stream form.
#include "engine/storage/memory/memory_page_manager.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/streams/stream.h"

namespace roz {

namespace {

constexpr int32_t kReadFreePageCode = 10392;
constexpr int32_t kWriteFreePageCode = 10393;
constexpr int32_t kAllocateUsedPageCode = 20037;
constexpr int32_t kInvalidPageNoCode = 20064;
// Stream form, field by field.
constexpr int32_t kWriteCapacityCode = 10362;
constexpr int32_t kWriteHighestCode = 10363;
constexpr int32_t kWriteGrowStepCode = 10364;
constexpr int32_t kWritePageSizeCode = 10365;
constexpr int32_t kWriteHeaderSizeCode = 10366;
constexpr int32_t kWritePageCountCode = 10367;
constexpr int32_t kWritePagesCode = 10368;
constexpr int32_t kReadCapacityCode = 10369;
constexpr int32_t kReadHighestCode = 10370;
constexpr int32_t kReadGrowStepCode = 10371;
constexpr int32_t kReadPageSizeCode = 10372;
constexpr int32_t kReadHeaderSizeCode = 10373;
constexpr int32_t kReadPageCountCode = 10374;
constexpr int32_t kReadPagesCode = 10375;

constexpr int32_t kMaxPageNo = std::numeric_limits<int32_t>::max() - 1;

// What the stream holds is checked before it replaces anything.
[[noreturn]] void BadStream(int32_t code) { throw EABSException(code, "Invalid page manager data in stream"); }

template <typename T>
T ReadValue(TABSStream& stream, int32_t code) {
  uint8_t bytes[sizeof(T)];
  ReadStreamBuffer(bytes, sizeof(T), stream, code);
  return LoadLE<T>(bytes);
}

template <typename T>
void WriteValue(TABSStream& stream, T value, int32_t code) {
  uint8_t bytes[sizeof(T)];
  StoreLE<T>(bytes, value);
  WriteStreamBuffer(bytes, sizeof(T), stream, code);
}

}  // namespace

TABSMemoryPageManager::TABSMemoryPageManager() { SetPageSize(kPageSize, 0); }

// Cached pages only point into the buffers; the base frees them unread.
TABSMemoryPageManager::~TABSMemoryPageManager() = default;

bool TABSMemoryPageManager::IsPageUsed(int32_t page_no) const {
  return page_no >= 0 && page_no < used_pages_.BitCount() && used_pages_.GetBit(page_no);
}

const uint8_t* TABSMemoryPageManager::StoredBuffer(int32_t page_no) const {
  if (page_no < 0 || static_cast<size_t>(page_no) >= page_buffers_.size()) return nullptr;
  return page_buffers_[static_cast<size_t>(page_no)].get();
}

void TABSMemoryPageManager::GrowCapacity(int32_t page_no) {
  if (page_no < capacity_) return;
  // Geometric growth keeps a run of allocations linear; GrowStep is the least.
  int64_t wanted = std::max<int64_t>(static_cast<int64_t>(capacity_) + grow_step_,
                                     static_cast<int64_t>(capacity_) + capacity_ / 2);
  wanted = std::min<int64_t>(std::max<int64_t>(wanted, static_cast<int64_t>(page_no) + 1), kMaxPageNo + 1);
  used_pages_.SetSize(static_cast<int32_t>(wanted));
  capacity_ = static_cast<int32_t>(wanted);
}

void TABSMemoryPageManager::GrowBuffers(int32_t page_no) {
  if (static_cast<size_t>(page_no) < page_buffers_.size()) return;
  // Grown by half, from a few buffers up to GrowStep at a time: a store of
  // a few pages (a temporary index made for one statement) zeroes no more
  // than it uses, a large one grows as before.
  constexpr size_t kLeastBuffers = 4;
  const size_t step = std::clamp(page_buffers_.size() / 2, kLeastBuffers, static_cast<size_t>(kGrowStep));
  size_t wanted = std::max(static_cast<size_t>(page_no) + 1, page_buffers_.size() + step);
  std::vector<MemBlock> grown;
  grown.reserve(wanted);
  for (size_t i = page_buffers_.size(); i < wanted; ++i) {
    grown.emplace_back(static_cast<uint8_t*>(MemoryManager().AllocMem(PageSize())));
  }
  // Nothing changes until every new buffer is there.
  page_buffers_.reserve(wanted);
  for (auto& buffer : grown) page_buffers_.push_back(std::move(buffer));
}

void TABSMemoryPageManager::AllocatePage(TABSPage& page) {
  int32_t page_no = -1;
  // Without holes below the highest number the next one is free; only a
  // store with freed numbers is searched.
  bool has_holes = PageCount < highest_page_no_ + 1;
  if (!has_holes || !used_pages_.FindFirst(false, page_no)) {
    if (highest_page_no_ >= kMaxPageNo) throw EABSException(kInvalidPageNoCode, "Invalid page number");
    page_no = highest_page_no_ + 1;
  }
  GrowCapacity(page_no);
  if (used_pages_.GetBit(page_no)) throw EABSException(kAllocateUsedPageCode, "Not released page is allocated");
  GrowBuffers(page_no);
  uint8_t* buffer = page_buffers_[static_cast<size_t>(page_no)].get();
  // A reused number starts as a fresh page would.
  std::memset(buffer, 0, PageSize());
  used_pages_.SetBit(page_no, true);
  ++PageCount;
  highest_page_no_ = std::max(highest_page_no_, page_no);
  page.PageNo = page_no;
  page.BorrowBuffer(buffer);
}

void TABSMemoryPageManager::FreePage(int32_t page_no) {
  if (!IsPageUsed(page_no)) return;
  used_pages_.SetBit(page_no, false);
  --PageCount;
}

bool TABSMemoryPageManager::ReadPage(TABSPage& page) {
  if (!IsPageUsed(page.PageNo)) throw EABSException(kReadFreePageCode, "Not released page is allocated");
  page.BorrowBuffer(page_buffers_[static_cast<size_t>(page.PageNo)].get());
  return true;
}

void TABSMemoryPageManager::WritePage(TABSPage& page) {
  if (!IsPageUsed(page.PageNo)) throw EABSException(kWriteFreePageCode, "Not released page is allocated");
  uint8_t* stored = page_buffers_[static_cast<size_t>(page.PageNo)].get();
  // A page grown by ResizeBuffer owns a copy; its first PageSize bytes go back.
  if (page.Buffer() != stored) std::memcpy(stored, page.Buffer(), PageSize());
}

void TABSMemoryPageManager::SaveToStream(TABSStream& stream) {
  WriteValue<int32_t>(stream, capacity_, kWriteCapacityCode);
  WriteValue<int32_t>(stream, highest_page_no_, kWriteHighestCode);
  WriteValue<int32_t>(stream, grow_step_, kWriteGrowStepCode);
  WriteValue<uint16_t>(stream, PageSize(), kWritePageSizeCode);
  WriteValue<uint16_t>(stream, PageHeaderSize(), kWriteHeaderSizeCode);
  WriteValue<int32_t>(stream, PageCount, kWritePageCountCode);
  if (capacity_ > 0) used_pages_.SaveToStream(stream);
  for (int32_t i = 0; i < capacity_; ++i) {
    const uint8_t* buffer = StoredBuffer(i);
    if (buffer != nullptr) {
      WriteStreamBuffer(buffer, PageSize(), stream, kWritePagesCode);
    } else {
      std::vector<uint8_t> zeros(PageSize(), 0);
      WriteStreamBuffer(zeros.data(), PageSize(), stream, kWritePagesCode);
    }
  }
}

void TABSMemoryPageManager::LoadFromStream(TABSStream& stream) {
  auto capacity = ReadValue<int32_t>(stream, kReadCapacityCode);
  auto highest = ReadValue<int32_t>(stream, kReadHighestCode);
  auto grow_step = ReadValue<int32_t>(stream, kReadGrowStepCode);
  auto page_size = ReadValue<uint16_t>(stream, kReadPageSizeCode);
  auto header_size = ReadValue<uint16_t>(stream, kReadHeaderSizeCode);
  auto page_count = ReadValue<int32_t>(stream, kReadPageCountCode);
  if (capacity < 0 || capacity > kMaxPageNo) BadStream(kReadCapacityCode);
  if (highest < -1 || highest >= capacity) BadStream(kReadHighestCode);
  if (grow_step < 1) BadStream(kReadGrowStepCode);
  if (page_size != PageSize()) BadStream(kReadPageSizeCode);
  if (header_size != PageHeaderSize()) BadStream(kReadHeaderSizeCode);
  TABSBitsArray used;
  if (capacity > 0) used.LoadFromStream(stream);
  if (used.BitCount() != capacity) BadStream(kReadPageCountCode);
  if (page_count < 0 || page_count != used.SetBitCount()) BadStream(kReadPageCountCode);
  int32_t used_above = -1;
  if (page_count > 0 && used.FindNextSet(TBitSearch::Last, 0, used_above) && used_above > highest) BadStream(kReadHighestCode);
  std::vector<MemBlock> buffers;
  buffers.reserve(static_cast<size_t>(capacity));
  for (int32_t i = 0; i < capacity; ++i) {
    buffers.emplace_back(static_cast<uint8_t*>(MemoryManager().AllocMem(PageSize())));
    ReadStreamBuffer(buffers.back().get(), PageSize(), stream, kReadPagesCode);
  }
  // Cached pages may point at the old buffers.
  Close();
  used_pages_ = std::move(used);
  page_buffers_ = std::move(buffers);
  capacity_ = capacity;
  highest_page_no_ = highest;
  grow_step_ = grow_step;
  PageCount = page_count;
}

}  // namespace roz
