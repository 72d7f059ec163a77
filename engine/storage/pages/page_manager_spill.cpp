// TABSPageManager: the spill file, where a session's changed pages beyond
// its budget in memory wait for the commit (see page_manager.h).
#include "engine/storage/pages/page_manager.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>

#include "engine/core/errors/exception.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/storage/pages/page_cache_codes.h"
#include "platform/os/errors.h"
#include "platform/os/temp_file.h"
#include "platform/os/write_hooks.h"

namespace roz {

std::vector<int32_t> TABSPageManager::SortedSpilled(const TABSSessionPages& pages) {
  std::vector<int32_t> numbers;
  if (pages.Spilled.empty()) return numbers;
  numbers.reserve(pages.Spilled.size());
  for (const auto& [page_no, spilled] : pages.Spilled) numbers.push_back(page_no);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

int32_t TABSPageManager::SpilledPageCount(int32_t session_id) const {
  const TABSSessionPages* pages = FindSessionPages(session_id);
  if (pages == nullptr) return 0;
  int32_t count = 0;
  for (const auto& [page_no, spilled] : pages->Spilled) {
    if (pages->DirtyPages.Find(page_no) == nullptr) ++count;
  }
  return count;
}

void TABSPageManager::LoadSpilledPage(int32_t session_id, int32_t page_no, TABSPage& page) {
  TABSSessionPages* pages = FindSession(session_id);
  auto found = pages != nullptr ? pages->Spilled.find(page_no) : decltype(pages->Spilled)::iterator();
  if (pages == nullptr || found == pages->Spilled.end()) {
    throw EABSException(page_cache_codes::kSpillReadCode, "Cannot read page %d back from the spill file. ErrorCode:%d",
                        {page_no, 0});
  }
  page.PageNo = page_no;
  ReadSpilled(found->second, page);
}

void TABSPageManager::EncodeSpilled(const TABSPage&, uint8_t*) {}
void TABSPageManager::DecodeSpilled(TABSPage&) {}

bool TABSPageManager::Spillable(const TABSSessionPages& pages, const TABSPage& page) const {
  if (page.UseCount > 0 || !page.Dirty || page.Buffer() == nullptr || !page.OwnsBuffer()) return false;
  // An open savepoint may write its copy back into the page or drop it.
  if (pages.Save.Depth > 0 && (page.savepoint_mark_ == pages.Save.Serial || page.ranges_mark_ == pages.Save.Serial ||
                               page.save_pending_ != 0)) {
    return false;
  }
  // Only the one copy of a number can leave: which one a lookup finds must
  // not change.
  return pages.DirtyPages.Find(page.PageNo) == &page && pages.DirtyPages.FindOlder(page) == nullptr;
}

int32_t TABSPageManager::SpillBufferPages() const {
  constexpr int32_t kSpillBytes = 256 << 10;
  return std::clamp(kSpillBytes / std::max<int32_t>(PageSize(), 1), 1, kSpillBatch);
}

int32_t TABSPageManager::SpillBatchSize(int32_t limit) const {
  // A batch is one write where its slots are adjacent; its pages leave
  // memory before the limit is reached again, so it stays a small part of
  // the limit (a small cache spills page by page).
  return std::clamp(limit / 16, 1, SpillBufferPages());
}

void TABSPageManager::SpillOverCapacity(TABSSessionPages& pages, const TABSPage* released) noexcept {
  if (spill_failed_) return;
  std::string folder;
  try {
    folder = SpillFolder();
  } catch (...) {
    return;
  }
  if (folder.empty()) return;
  const int32_t limit = DirtyLimit();
  const int32_t batch_size = SpillBatchSize(limit);
  // Down to a batch less one below the limit: the next batch waits for as
  // many more changed pages.
  const int32_t keep = std::max(limit - batch_size + 1, 1);
  TABSPage* batch[kSpillBatch];
  int32_t queued = 0;
  // Least recently listed first; a page released since the walk last passed
  // it gets a second chance at the recent end (and is met again, unmarked,
  // when everything older was passed).
  TABSPage* page = pages.DirtyPages.FindLeastRecentlyUsed();
  while (page != nullptr && pages.DirtyPages.Count() - queued > keep) {
    TABSPage* next = pages.DirtyPages.FindNextLeastRecentlyUsed(*page);
    if (page->used_since_walk_) {
      page->used_since_walk_ = false;
      pages.DirtyPages.Touch(*page);
      if (next == nullptr) {
        // The walk starts over among the pages it queued: they leave first.
        if (queued > 0 && !SpillBatch(pages, batch, queued)) return;
        queued = 0;
        next = pages.DirtyPages.FindLeastRecentlyUsed();
      }
    } else if (page != released && Spillable(pages, *page)) {
      if (page->in_slot_) {
        // Its slot holds these very bytes: the page only leaves memory.
        assert(pages.Spilled.count(page->PageNo) != 0);
        assert(page->slot_checksum_ == PageChecksum(page->Buffer(), PageSize()));
        pages.DirtyPages.Delete(*page);
        DestroyPage(page);
      } else {
        batch[queued++] = page;
        if (queued == batch_size) {
          if (!SpillBatch(pages, batch, queued)) return;
          queued = 0;
        }
      }
    }
    page = next;
  }
  if (queued > 0) SpillBatch(pages, batch, queued);
}

bool TABSPageManager::SpillBatch(TABSSessionPages& pages, TABSPage* const* batch, int32_t count) noexcept {
  const size_t page_size = PageSize();
  int64_t slots[kSpillBatch];
  int32_t prepared = 0;
  int32_t written = 0;
  try {
    if (!spill_file_.IsOpen()) spill_file_ = platform::CreateTempFile(SpillFolder());
    if (!spill_buffer_) spill_buffer_ = MakeMemBlock(static_cast<size_t>(SpillBufferPages()) * page_size);
    // Each page takes a fresh slot, its old one (bytes it has changed since)
    // going back: the sweep hands out slots in file order, so a batch
    // mostly lands on runs of neighbours.
    for (; prepared < count; ++prepared) {
      TABSPage& page = *batch[prepared];
      const int64_t slot = TakeSlot();
      decltype(pages.Spilled)::iterator entry;
      bool added = false;
      try {
        std::tie(entry, added) = pages.Spilled.try_emplace(page.PageNo);
      } catch (...) {
        FreeSlot(slot);
        throw;
      }
      if (!added) FreeSlot(entry->second.Slot);
      entry->second.Slot = slot;
      entry->second.Encrypt = page.Encrypt;
      slots[prepared] = slot;
      uint8_t* bytes = spill_buffer_.get() + static_cast<size_t>(prepared) * page_size;
      std::memcpy(bytes, page.Buffer(), page_size);
      EncodeSpilled(page, bytes);
    }
    while (written < count) {
      int32_t run = 1;
      while (written + run < count && slots[written + run] == slots[written] + run) ++run;
      WriteSpillSlots(slots[written], written, run);
      written += run;
    }
  } catch (...) {
    // A failed TakeSlot left nothing behind. The pages not written stay in
    // memory; a slot one took stays listed for it and is simply older than
    // the page.
    spill_failed_ = true;
  }
  for (int32_t i = 0; i < written; ++i) {
    pages.DirtyPages.Delete(*batch[i]);
    DestroyPage(batch[i]);
  }
  return written == count;
}

int64_t TABSPageManager::TakeSlot() {
  // From the sweep's place to the file's end; past it the file grows while
  // less than half of it is free, else the sweep starts over at the front.
  auto find_free = [this]() -> int64_t {
    while (sweep_ < next_slot_) {
      const size_t word = static_cast<size_t>(sweep_ / 64);
      const uint64_t free = ~slot_bits_[word] & (~uint64_t{0} << (sweep_ % 64));
      if (free != 0) {
        const int64_t slot = static_cast<int64_t>(word) * 64 + std::countr_zero(free);
        if (slot < next_slot_) return slot;
      }
      sweep_ = static_cast<int64_t>(word + 1) * 64;
    }
    return -1;
  };
  int64_t slot = find_free();
  if (slot < 0 && next_slot_ - slots_in_use_ >= std::max<int64_t>(slots_in_use_, 1)) {
    sweep_ = 0;
    slot = find_free();
  }
  if (slot < 0) {
    if (static_cast<size_t>(next_slot_ / 64) >= slot_bits_.size()) slot_bits_.push_back(0);
    slot = next_slot_++;
  }
  slot_bits_[static_cast<size_t>(slot / 64)] |= uint64_t{1} << (slot % 64);
  sweep_ = slot + 1;
  ++slots_in_use_;
  return slot;
}

void TABSPageManager::FreeSlot(int64_t slot) noexcept {
  slot_bits_[static_cast<size_t>(slot / 64)] &= ~(uint64_t{1} << (slot % 64));
  --slots_in_use_;
}

void TABSPageManager::WriteSpillSlots(int64_t slot, int32_t first, int32_t count) {
  // Through the write hooks as the database and its journal go: a kill or a
  // failing disk is tried at spill writes too.
  const int descriptor = spill_file_.Descriptor();
  const size_t size = static_cast<size_t>(count) * PageSize();
  const int64_t offset = slot * PageSize();
  const uint8_t* bytes = spill_buffer_.get() + static_cast<size_t>(first) * PageSize();
  if (const int error = platform::write_hooks::BeforeWrite(descriptor)) throw platform::EOSError(error, "spill write");
  spill_file_.WriteAt(bytes, size, offset);
  platform::write_hooks::AfterWrite(descriptor, offset, bytes, size);
}

void TABSPageManager::ReadSpilled(const TABSSessionPages::SpilledPage& spilled, TABSPage& page) {
  if (page.Buffer() == nullptr) page.AllocBufferForRead();
  size_t read = 0;
  int error = 0;
  try {
    read = spill_file_.ReadAt(page.Buffer(), PageSize(), spilled.Slot * PageSize());
  } catch (const platform::EOSError& failure) {
    error = failure.ErrorCode();
  }
  if (read != PageSize()) {
    throw EABSException(page_cache_codes::kSpillReadCode, "Cannot read page %d back from the spill file. ErrorCode:%d",
                        {page.PageNo, error})
        .WithOSError(error);
  }
  page.Encrypt = spilled.Encrypt;
  DecodeSpilled(page);
}

TABSPage* TABSPageManager::Unspill(TABSSessionPages& pages, int32_t page_no,
                                   const TABSSessionPages::SpilledPage& spilled) {
  auto owned = std::make_unique<TABSPage>(*this);
  owned->PageNo = page_no;
  ReadSpilled(spilled, *owned);
  owned->Dirty = true;
  owned->JustRead = false;
  owned->SessionID = pages.SessionID;
  owned->in_slot_ = true;
#ifndef NDEBUG
  owned->slot_checksum_ = PageChecksum(owned->Buffer(), PageSize());
#endif
  pages.DirtyPages.Insert(*owned);
  return owned.release();
}

void TABSPageManager::ForgetSpilled(TABSSessionPages& pages, int32_t page_no) noexcept {
  auto found = pages.Spilled.find(page_no);
  if (found == pages.Spilled.end()) return;
  FreeSlot(found->second.Slot);
  pages.Spilled.erase(found);
  if (slots_in_use_ > 0) return;
  // No session has anything spilled: the file gives its space back.
  slot_bits_.clear();
  next_slot_ = 0;
  sweep_ = 0;
  spill_failed_ = false;
  if (!spill_file_.IsOpen()) return;
  const int descriptor = spill_file_.Descriptor();
  try {
    if (const int error = platform::write_hooks::BeforeResize(descriptor)) throw platform::EOSError(error, "spill resize");
    spill_file_.Truncate(0);
    platform::write_hooks::AfterTruncate(descriptor, 0);
  } catch (const platform::EOSError&) {
    spill_file_ = platform::File();
  }
}

void TABSPageManager::ForgetAllSpilled(TABSSessionPages& pages) noexcept {
  while (!pages.Spilled.empty()) ForgetSpilled(pages, pages.Spilled.begin()->first);
}

}  // namespace roz
