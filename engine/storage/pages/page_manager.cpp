// TABSPageManager: pins and eviction of the page cache, and the sessions'
// page sets. Commit and rollback are in page_manager_commit.cpp, the spill
// file in page_manager_spill.cpp, savepoints in page_manager_savepoints.cpp.
#include "engine/storage/pages/page_manager.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "engine/core/errors/exception.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/storage/pages/page_cache_codes.h"
#include "platform/os/random.h"

namespace roz {

namespace {

constexpr int32_t kMaxCapacity = 16384;
constexpr int64_t kMemoryPerCachedPage = 65536;

}  // namespace

TABSPageManager::TABSPageManager()
    : capacity_(static_cast<int32_t>(
          std::min<int64_t>(MemoryManager().GetAvailableMemory() / kMemoryPerCachedPage, kMaxCapacity))) {
  spare_buffers_.reserve(kSpareBuffers);
  UpdateDirtyCapacity();
}

TABSPageManager::~TABSPageManager() { FreeEverything(); }

void TABSPageManager::Close() {
  for (const auto& [session_id, pages] : sessions_) {
    if (pages.DirtyPages.Count() > 0 || !pages.Spilled.empty()) {
      throw EABSException(page_cache_codes::kUncommittedPagesCode, "Cannot free not commited pages");
    }
  }
  FreeEverything();
}

void TABSPageManager::FreeEverything() noexcept {
  ++generation_;
  auto destroy_all = [this](TABSSortedPageList& list) {
    while (TABSPage* page = list.First()) {
      list.Delete(*page);
      DestroyPage(page);
    }
  };
  for (auto& [session_id, pages] : sessions_) destroy_all(pages.DirtyPages);
  last_session_ = nullptr;
  sessions_.clear();
  destroy_all(shared_);
  spill_file_ = platform::File();
  slot_bits_.clear();
  next_slot_ = 0;
  sweep_ = 0;
  slots_in_use_ = 0;
  spill_failed_ = false;
  spill_buffer_ = MemBlock();
  spare_buffers_.clear();
}

void TABSPageManager::DestroyPage(TABSPage* page) noexcept {
  assert(page->List() == nullptr);
  if (page->owned_buffer_ != nullptr && page->owned_size_ == page_size_ && spare_buffers_.size() < kSpareBuffers) {
    spare_buffers_.push_back(std::move(page->owned_buffer_));
  }
  delete page;
}

void TABSPageManager::SetPageSize(uint16_t page_size, uint16_t page_header_size) {
  if ((page_header_size != 0 && page_header_size < kDiskPageHeaderSize) || page_size <= page_header_size) {
    throw std::invalid_argument("page header must be absent or a full header inside the page");
  }
  page_size_ = page_size;
  page_header_size_ = page_header_size;
  spare_buffers_.clear();  // of the old size
  spill_buffer_ = MemBlock();
  UpdateDirtyCapacity();
}

int32_t TABSPageManager::GetPageCount() { return PageCount; }
bool TABSPageManager::IsPageVersionCurrent(int32_t, TABSPage&) { return false; }
void TABSPageManager::StorePageVersion(int32_t, TABSPage&) {}
void TABSPageManager::LoadFromStream(TABSStream&) {}
void TABSPageManager::SaveToStream(TABSStream&) {}
void TABSPageManager::ReloadIfChanged(TABSPage&) {}
void TABSPageManager::CheckPageToRead(int32_t) {}

TABSSessionPages* TABSPageManager::FindOtherSession(int32_t session_id) {
  auto found = sessions_.find(session_id);
  if (found == sessions_.end()) return nullptr;
  last_session_ = &found->second;
  return last_session_;
}

const TABSSessionPages* TABSPageManager::FindSessionPages(int32_t session_id) const {
  if (last_session_ != nullptr && last_session_->SessionID == session_id) return last_session_;
  auto found = sessions_.find(session_id);
  return found == sessions_.end() ? nullptr : &found->second;
}

TABSSessionPages& TABSPageManager::AddSessionPages(int32_t session_id) {
  if (session_id == -1) throw EABSException(page_cache_codes::kInvalidSessionCode, "Invalid Session ID");
  auto [entry, added] = sessions_.try_emplace(session_id);
  if (added) entry->second.SessionID = session_id;
  last_session_ = &entry->second;
  return entry->second;
}

TABSPage* TABSPageManager::GetPage(int32_t session_id, int32_t page_no, uint16_t page_type,
                                   bool check_version) {
  TABSSessionPages& pages = SessionPages(session_id);
  TABSPage* page = pages.DirtyPages.Find(page_no);
  if (page == nullptr && !pages.Spilled.empty()) {
    auto spilled = pages.Spilled.find(page_no);
    if (spilled != pages.Spilled.end()) page = Unspill(pages, page_no, spilled->second);
  }
  if (page == nullptr) {
    page = shared_.Find(page_no);
    // A superseded copy is still pinned by its reader; everyone else reads
    // the page anew.
    if (page != nullptr && page->superseded_) page = nullptr;
    if (page == nullptr) {
      CheckPageToRead(page_no);
      page = ReadIntoSharedList(session_id, page_no, page_type);
    } else if (check_version && (page->UseCount == 0 || page->SessionID == session_id) &&
               !IsPageVersionCurrent(session_id, *page)) {
      // Never reread a page under another session's pin.
      page->ReloadIfChanged();
      StorePageVersion(session_id, *page);
    }
  }
  if (page->UseCount > 0 && page->SessionID != session_id) {
    throw EABSException(page_cache_codes::kPinnedByOtherSessionCode, "Page is used by other session");
  }
  if (pages.Save.Depth > 0) SavepointPin(pages, *page);
  page->SessionID = session_id;
  ++page->UseCount;
  ++pages.PinCount;
  return page;
}

TABSPage* TABSPageManager::ReadIntoSharedList(int32_t session_id, int32_t page_no, uint16_t page_type) {
  auto owned = std::make_unique<TABSPage>(*this);
  owned->PageNo = page_no;
  owned->SessionID = session_id;
  shared_.Insert(*owned);
  TABSPage* page = owned.release();
  // A page that could not be read or has the wrong type must not stay
  // cached: it would be served unchecked next time.
  ScopeGuard forget([this, page] {
    shared_.Delete(*page);
    DestroyPage(page);
  });
  ReadPage(*page);
  if (page_header_size_ > 0 && page_type != kAnyPageType) {
    uint16_t found = page_header::PageType(page->Header());
    if (found != page_type) {
      throw EABSException(page_cache_codes::kWrongPageTypeCode,
                          "Invalid page type. Possibly data is corrupted. Expected type %d, but found %d",
                          {page_type, found});
    }
  }
  StorePageVersion(session_id, *page);
  forget.Dismiss();
  return page;
}

TABSPage* TABSPageManager::AddPage(int32_t session_id, uint16_t page_type) {
  TABSSessionPages& pages = SessionPages(session_id);
  auto owned = std::make_unique<TABSPage>(*this);
  AllocatePage(*owned);
  if (owned->PageNo == -1) throw EABSException(page_cache_codes::kInvalidPageNoCode, "Invalid page number");
  pages.AddedPages.push_back(owned->PageNo);
  owned->UseCount = 1;
  owned->Dirty = true;
  owned->JustRead = false;
  if (page_header_size_ > 0) {
    page_header::SetPageType(owned->Header(), page_type);
    page_header::SetVersion(owned->Header(), platform::RtlRandom(0x3FFFFFFF));
  }
  owned->SessionID = session_id;
  // A savepoint drops what was added since; it needs no copy.
  if (pages.Save.Depth > 0) owned->savepoint_mark_ = pages.Save.Serial;
  // Copies of the number cached before it was freed are stale now.
  Supersede(owned->PageNo, session_id);
  pages.DirtyPages.Insert(*owned);
  ++pages.PinCount;
  TABSPage* page = owned.release();
  // The new page may take the room of a shared one (a page moving from the
  // shared pages to the session's leaves the sum as it was).
  if (shared_.Count() > std::min(capacity_, kSharedFloor)) EvictOverCapacity();
  return page;
}

void TABSPageManager::PutPage(TABSPage& page) {
  assert(page.UseCount > 0);
  TABSSessionPages* owner = FindSession(page.SessionID);
  if (owner != nullptr) --owner->PinCount;
  if (--page.UseCount > 0) return;
  if (page.save_pending_ != 0) {
    // Changed without MarkDirty under an open savepoint: a rollback to it
    // would keep the change.
    assert(owner == nullptr || owner->Save.Depth == 0 || owner->Save.Serial != page.save_pending_ ||
           page.pin_checksum_ == PinnedChecksum(*owner, page));
    page.save_pending_ = 0;
  }
  page.JustRead = false;
  if (page.List() != &shared_) {
    page.used_since_walk_ = true;
    if (owner != nullptr && owner->DirtyPages.Count() > DirtyLimit() && page.List() == &owner->DirtyPages) {
      SpillOverCapacity(*owner, &page);
    }
    return;
  }
  if (page.Dirty) {
    TABSSessionPages& pages = owner != nullptr ? *owner : SessionPages(page.SessionID);
    shared_.Delete(page);
    pages.DirtyPages.Insert(page);
    if (page.superseded_ && pages.ConflictPageNo == -1) pages.ConflictPageNo = page.PageNo;
    if (pages.DirtyPages.Count() > DirtyLimit()) SpillOverCapacity(pages, &page);
    return;
  }
  if (page.superseded_) {
    shared_.Delete(page);
    DestroyPage(&page);
    return;
  }
  shared_.Touch(page);
  EvictOverCapacity();
}

int32_t TABSPageManager::SharedLimit() const {
  // The shared pages and the changed ones in memory share one budget: the
  // floor of the one and the full budget of the other. A large transaction
  // then peaks where it did with the smaller cache, and reads get the room
  // its changed pages do not use. Above that budget a cache larger than
  // kWriteCapacity gives way at a steady rate as changed pages come, from
  // its full size with none to the floor once they fill their budget.
  const int32_t floor = std::min(capacity_, kSharedFloor);
  int64_t dirty = 0;
  for (const auto& [session_id, pages] : sessions_) dirty += pages.DirtyPages.Count();
  const int64_t shared_budget = int64_t{floor} + dirty_capacity_ - dirty;
  const int64_t steady = dirty_capacity_ > 0 && dirty < dirty_capacity_
                             ? capacity_ - (int64_t{capacity_} - floor) * dirty / dirty_capacity_
                             : floor;
  return static_cast<int32_t>(std::clamp<int64_t>(std::max(shared_budget, steady), floor, std::max(capacity_, floor)));
}

void TABSPageManager::EvictOverCapacity() {
  if (shared_.Count() <= std::min(capacity_, kSharedFloor)) return;
  const int32_t limit = SharedLimit();
  TABSPage* page = shared_.FindLeastRecentlyUsed();
  while (page != nullptr && shared_.Count() > limit) {
    TABSPage* next = shared_.FindNextLeastRecentlyUsed(*page);
    if (page->UseCount == 0) {
      shared_.Delete(*page);
      DestroyPage(page);
    }
    page = next;
  }
}

void TABSPageManager::UpdateDirtyCapacity() {
  constexpr int64_t kDirtyBudget = int64_t{16} << 20;
  // The larger read cache leaves a transaction's budget as it was.
  const int64_t capacity = std::min(capacity_, kWriteCapacity);
  const int64_t budget = page_size_ > 0 ? kDirtyBudget / page_size_ : capacity;
  dirty_capacity_ = static_cast<int32_t>(std::max<int64_t>(capacity, std::min<int64_t>(4 * capacity, budget)));
}

void TABSPageManager::SetCapacity(int32_t capacity) {
  capacity_ = capacity;
  UpdateDirtyCapacity();
}

void TABSPageManager::RemovePage(int32_t session_id, int32_t page_no) {
  TABSSessionPages& pages = SessionPages(session_id);
  // Listing a number twice would free it twice.
  if (!pages.RemovedSet.insert(page_no).second) return;
  try {
    pages.RemovedPages.push_back(page_no);
  } catch (...) {
    pages.RemovedSet.erase(page_no);
    throw;
  }
}

void TABSPageManager::Supersede(int32_t page_no, int32_t session_id) {
  TABSPage* page = shared_.Find(page_no);
  while (page != nullptr) {
    TABSPage* older = shared_.FindOlder(*page);
    if (page->UseCount == 0) {
      shared_.Delete(*page);
      DestroyPage(page);
    } else {
      page->superseded_ = true;  // leaves the list at its last release
    }
    page = older;
  }
  if (sessions_.size() < 2) return;
  for (auto& [other_id, other] : sessions_) {
    if (other_id == session_id || other.ConflictPageNo != -1) continue;
    if (other.DirtyPages.Find(page_no) != nullptr || other.RemovedSet.count(page_no) != 0 ||
        other.Spilled.count(page_no) != 0) {
      other.ConflictPageNo = page_no;
    }
  }
}

void TABSPageManager::DropCleanPages() noexcept {
  ++generation_;
  std::vector<TABSPage*> unpinned;
  for (TABSPage* page : shared_) {
    if (page->UseCount == 0) unpinned.push_back(page);
  }
  for (TABSPage* page : unpinned) {
    shared_.Delete(*page);
    DestroyPage(page);
  }
}

#ifndef NDEBUG
uint64_t TABSPageManager::PageChecksum(const uint8_t* bytes, size_t size) {
  uint64_t sum = 14695981039346656037ull;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    sum = (sum ^ word) * 1099511628211ull;
  }
  for (; i < size; ++i) sum = (sum ^ bytes[i]) * 1099511628211ull;
  return sum;
}
#endif

}  // namespace roz
