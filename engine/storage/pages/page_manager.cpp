// TABSPageManager: pins, per-session dirty pages, commit, rollback and
// eviction of the page cache.
#include "engine/storage/pages/page_manager.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <tuple>

#include "engine/core/errors/exception.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/memory/scope_guard.h"
#include "platform/os/errors.h"
#include "platform/os/random.h"
#include "platform/os/temp_file.h"
#include "platform/os/write_hooks.h"

namespace roz {

namespace {

constexpr int32_t kInvalidPageNoCode = 20064;
constexpr int32_t kInvalidDirtyPageCode = 20085;
constexpr int32_t kWritePinnedPageCode = 20086;
constexpr int32_t kRollbackCleanPageCode = 20087;
constexpr int32_t kRemovePinnedPageCode = 20088;
constexpr int32_t kChangedByOtherSessionCode = 20089;
constexpr int32_t kPinnedByOtherSessionCode = 20090;
constexpr int32_t kUncommittedPagesCode = 20097;
constexpr int32_t kPagesStillPinnedCode = 20152;
constexpr int32_t kWrongPageTypeCode = 20153;
constexpr int32_t kInvalidSessionCode = 20186;
constexpr int32_t kSpillReadCode = 30810;

constexpr int32_t kMaxCapacity = 16384;

#ifndef NDEBUG
uint64_t PageChecksum(const uint8_t* bytes, size_t size) {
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
    if (pages.DirtyPages.Count() > 0 || !pages.Spilled.empty()) throw EABSException(kUncommittedPagesCode, "Cannot free not commited pages");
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
  if (session_id == -1) throw EABSException(kInvalidSessionCode, "Invalid Session ID");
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
    throw EABSException(kPinnedByOtherSessionCode, "Page is used by other session");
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
      throw EABSException(kWrongPageTypeCode, "Invalid page type. Possibly data is corrupted. Expected type %d, but found %d",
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
  if (owned->PageNo == -1) throw EABSException(kInvalidPageNoCode, "Invalid page number");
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

void TABSPageManager::CommitCheck(int32_t session_id) {
  TABSSessionPages* pages = FindSession(session_id);
  // Every pin is counted in its session: one that holds none needs no walk
  // of the whole shared cache, which made each commit cost the cache's size.
  if (pages != nullptr && pages->PinCount > 0) {
    for (const TABSPage* page : shared_) {
      if (page->SessionID == session_id && page->UseCount > 0) {
        throw EABSException(kPagesStillPinnedCode, "Some session pages are not released");
      }
    }
  }
  if (pages == nullptr) return;
  for (const TABSPage* page : pages->DirtyPages) {
    // Removed pages are dropped unwritten, but even they must not be
    // destroyed under a pin.
    if (!page->Dirty && pages->RemovedSet.count(page->PageNo) == 0) {
      throw EABSException(kInvalidDirtyPageCode, "Invalid dirty page");
    }
    if (page->UseCount > 0) throw EABSException(kWritePinnedPageCode, "Cannot write used page");
  }
  if (pages->ConflictPageNo != -1) {
    throw EABSException(kChangedByOtherSessionCode, "Page %d was changed by another session. Transaction must be rolled back",
                        {pages->ConflictPageNo});
  }
}

void TABSPageManager::DropRemovedPages(TABSSessionPages& pages) {
  for (int32_t page_no : pages.RemovedPages) {
    while (TABSPage* page = pages.DirtyPages.Find(page_no)) {
      pages.DirtyPages.Delete(*page);
      DestroyPage(page);
    }
    ForgetSpilled(pages, page_no);
    Supersede(page_no, pages.SessionID);
  }
}

void TABSPageManager::AdoptPages(TABSSessionPages& pages, bool write) {
  const std::vector<int32_t> spilled = SortedSpilled(pages);
  if (pages.DirtyPages.Count() > 0 || !pages.Spilled.empty() || !pages.RemovedPages.empty()) ++generation_;
  EndSavepoint(pages);
  DropRemovedPages(pages);
  size_t next = 0;
  while (true) {
    TABSPage* page = pages.DirtyPages.First();
    if (next < spilled.size() && (page == nullptr || spilled[next] < page->PageNo)) {
      // Spilled pages go by in the same ascending order, one read at a time.
      const int32_t page_no = spilled[next++];
      auto found = pages.Spilled.find(page_no);
      if (found == pages.Spilled.end()) continue;  // removed
      if (write) {
        TABSPage loaded(*this);
        loaded.PageNo = page_no;
        ReadSpilled(found->second, loaded);
        WritePage(loaded);
      }
      ForgetSpilled(pages, page_no);
      Supersede(page_no, pages.SessionID);
      continue;
    }
    if (page == nullptr) break;
    // The page in memory is newer than its slot.
    if (!pages.Spilled.empty()) ForgetSpilled(pages, page->PageNo);
    if (write) WritePage(*page);
    page->Dirty = false;
    page->in_slot_ = false;
    pages.DirtyPages.Delete(*page);
    std::unique_ptr<TABSPage> owned(page);
    Supersede(page->PageNo, pages.SessionID);
    if (shared_.Count() < capacity_) {
      shared_.Insert(*page);
      owned.release();
    }
  }
  pages.AddedPages.clear();
  // A spill write that failed (a full disk, for a moment) is tried again
  // by the next transaction.
  spill_failed_ = false;
}

void TABSPageManager::CommitWrite(int32_t session_id) {
  if (TABSSessionPages* pages = FindSession(session_id)) AdoptPages(*pages, true);
}

void TABSPageManager::CommitAdopt(int32_t session_id) {
  if (TABSSessionPages* pages = FindSession(session_id)) AdoptPages(*pages, false);
}

void TABSPageManager::CommitFree(int32_t session_id) {
  TABSSessionPages* pages = FindSession(session_id);
  if (pages == nullptr) return;
  // Their cached copies left with CommitWrite or CommitAdopt. Numbers
  // freed before a failure are not freed again.
  size_t freed = 0;
  ScopeGuard forget_freed([pages, &freed] {
    for (size_t i = 0; i < freed; ++i) pages->RemovedSet.erase(pages->RemovedPages[i]);
    pages->RemovedPages.erase(pages->RemovedPages.begin(),
                              pages->RemovedPages.begin() + static_cast<std::ptrdiff_t>(freed));
  });
  for (; freed < pages->RemovedPages.size(); ++freed) FreePage(pages->RemovedPages[freed]);
}

void TABSPageManager::VisitPagesToWrite(int32_t session_id, const std::function<void(TABSPage&)>& visit) {
  TABSSessionPages* pages = FindSession(session_id);
  if (pages == nullptr) return;
  for (TABSPage* page : pages->DirtyPages) {
    if (pages->RemovedSet.count(page->PageNo) == 0) visit(*page);
  }
}

void TABSPageManager::ForEachPageToWrite(int32_t session_id, const std::function<void(int32_t, TABSPage*)>& visit) {
  TABSSessionPages* pages = FindSession(session_id);
  if (pages == nullptr) return;
  const std::vector<int32_t> spilled = SortedSpilled(*pages);
  size_t next = 0;
  auto visit_spilled_below = [&](int64_t limit) {
    for (; next < spilled.size() && spilled[next] < limit; ++next) {
      // A page in memory is newer than its slot.
      if (pages->RemovedSet.count(spilled[next]) == 0 && pages->DirtyPages.Find(spilled[next]) == nullptr) {
        visit(spilled[next], nullptr);
      }
    }
  };
  for (TABSPage* page : pages->DirtyPages) {
    visit_spilled_below(page->PageNo);
    if (pages->RemovedSet.count(page->PageNo) == 0) visit(page->PageNo, page);
  }
  visit_spilled_below(INT64_MAX);
}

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
    throw EABSException(kSpillReadCode, "Cannot read page %d back from the spill file. ErrorCode:%d", {page_no, 0});
  }
  page.PageNo = page_no;
  ReadSpilled(found->second, page);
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
    throw EABSException(kSpillReadCode, "Cannot read page %d back from the spill file. ErrorCode:%d",
                        {page.PageNo, error});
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

void TABSPageManager::Commit(int32_t session_id) {
  CommitCheck(session_id);
  CommitWrite(session_id);
  CommitFree(session_id);
}

void TABSPageManager::Rollback(int32_t session_id) {
  TABSSessionPages* pages = FindSession(session_id);
  if (pages == nullptr) return;
  if (pages->HasChanges()) ++generation_;
  EndSavepoint(*pages);
  for (const TABSPage* page : pages->DirtyPages) {
    if (!page->Dirty) throw EABSException(kRollbackCleanPageCode, "Invalid index page");
    if (page->UseCount > 0) throw EABSException(kRemovePinnedPageCode, "Cannot remove used page");
  }
  while (TABSPage* page = pages->DirtyPages.First()) {
    pages->DirtyPages.Delete(*page);
    DestroyPage(page);
  }
  ForgetAllSpilled(*pages);
  spill_failed_ = false;
  pages->RemovedPages.clear();
  pages->RemovedSet.clear();
  pages->ConflictPageNo = -1;
  size_t freed = 0;
  ScopeGuard forget_freed([pages, &freed] {
    pages->AddedPages.erase(pages->AddedPages.begin(),
                            pages->AddedPages.begin() + static_cast<std::ptrdiff_t>(freed));
  });
  for (; freed < pages->AddedPages.size(); ++freed) {
    FreePage(pages->AddedPages[freed]);
    Supersede(pages->AddedPages[freed], session_id);
  }
}

void TABSPageManager::SetSavepoint(int32_t session_id) {
  TABSSessionPages& pages = SessionPages(session_id);
  TABSSessionPages::Savepoint& save = pages.Save;
  if (save.Depth++ > 0) return;
  save.Serial = ++savepoint_serial_;
  save.AddedCount = pages.AddedPages.size();
  save.RemovedCount = pages.RemovedPages.size();
  save.ConflictPageNo = pages.ConflictPageNo;
}

void TABSPageManager::SavepointPin(TABSSessionPages& pages, TABSPage& page) {
  if (page.savepoint_mark_ == pages.Save.Serial) return;
#ifndef NDEBUG
  // A nested pin keeps the outer pin's state: the check covers both.
  if (page.UseCount == 0 || page.save_pending_ != pages.Save.Serial) {
    page.pin_checksum_ = PageChecksum(page.Buffer(), PageSize());
    page.pin_log_at_ = pages.Save.Log.Size();
  }
#endif
  page.save_pending_ = pages.Save.Serial;
}

#ifndef NDEBUG
uint64_t TABSPageManager::PinnedChecksum(const TABSSessionPages& pages, const TABSPage& page) const {
  if (page.ranges_mark_ != page.save_pending_) return PageChecksum(page.Buffer(), PageSize());
  // The page as it was at the pin: the ranges kept since put back newest
  // first. Any byte changed outside them shows as a different sum.
  std::vector<uint8_t> before(page.Buffer(), page.Buffer() + PageSize());
  pages.Save.Log.ForEachNewestFirst(page.pin_log_at_, [&](const TABSSavepointLog::Entry& entry, const uint8_t* kept) {
    if (entry.What == TABSSavepointLog::Kind::Page || entry.PageNo != page.PageNo || entry.Target != page.Buffer()) {
      return;
    }
    TABSSavepointLog::Undo(entry, kept, before.data());
  });
  return PageChecksum(before.data(), before.size());
}
#endif

void TABSPageManager::SavepointChange(TABSPage& page) {
  TABSSessionPages* pages = PendingSavepoint(page);
  if (pages == nullptr) return;
  TABSSessionPages::Savepoint& save = pages->Save;
  // A clean page of the shared list holds what the store holds: dropping
  // it is enough. Any other page is copied.
  if (page.List() == &shared_ && page.OwnsBuffer() && !page.Dirty) {
    save.Noted.push_back(page.PageNo);
  } else {
    size_t copy;
    if (free_copies_.empty()) {
      copy_pool_.push_back(MakeMemBlock(PageSize()));
      copy = copy_pool_.size() - 1;
    } else {
      copy = free_copies_.back();
      free_copies_.pop_back();
    }
    ScopeGuard give_back([this, copy] { free_copies_.push_back(copy); });
    free_copies_.reserve(copy_pool_.size());
    save.Pooled.reserve(copy_pool_.size());
    TABSSavepointLog::Entry entry{};
    entry.Target = page.Buffer();
    entry.PageNo = page.PageNo;
    entry.Copy = static_cast<uint32_t>(copy);
    entry.What = TABSSavepointLog::Kind::Page;
    entry.Dirty = page.Dirty;
    save.Log.Append(entry, page.Buffer());
    save.Pooled.push_back(static_cast<uint32_t>(copy));
    give_back.Dismiss();
    std::memcpy(copy_pool_[copy].get(), page.Buffer(), PageSize());
  }
  page.savepoint_mark_ = save.Serial;
  page.save_pending_ = 0;
}

void TABSPageManager::SavepointChangeBytes(TABSPage& page, int32_t offset, int32_t count) {
  // Past half a page the whole copy costs little more and ends the page's
  // bookkeeping for the savepoint.
  if (offset < 0 || count < 0 || count >= PageSize() / 2 || offset > PageSize() - count) {
    SavepointChange(page);
    return;
  }
  TABSSavepointLog::Entry entry{};
  entry.Offset = offset;
  entry.Count = count;
  entry.What = TABSSavepointLog::Kind::Bytes;
  SavepointKeep(page, entry);
}

void TABSPageManager::SavepointChangeShift(TABSPage& page, int32_t offset, int32_t length, int32_t shift) {
  const int32_t pushed_out = shift < 0 ? -shift : shift;
  if (offset < 0 || length < 0 || offset > PageSize() - length || pushed_out > length ||
      pushed_out >= PageSize() / 2) {
    SavepointChange(page);
    return;
  }
  if (pushed_out == 0) {
    // Nothing moves: the vacated bytes are the whole region.
    SavepointChangeBytes(page, offset, length);
    return;
  }
  TABSSavepointLog::Entry entry{};
  entry.Offset = offset;
  entry.Count = pushed_out;
  entry.Length = length;
  entry.Shift = shift;
  entry.What = TABSSavepointLog::Kind::Shift;
  SavepointKeep(page, entry);
}

void TABSPageManager::SavepointKeep(TABSPage& page, const TABSSavepointLog::Entry& entry) {
  // A clean shared page needs no bytes: dropping it is enough.
  if (page.List() == &shared_ && page.OwnsBuffer() && !page.Dirty) {
    SavepointChange(page);
    return;
  }
  TABSSessionPages* pages = PendingSavepoint(page);
  if (pages == nullptr || entry.Count == 0) return;
  TABSSessionPages::Savepoint& save = pages->Save;
  TABSSavepointLog::Entry kept = entry;
  kept.Target = page.Buffer();
  kept.PageNo = page.PageNo;
  kept.Dirty = page.Dirty;
  save.Log.Append(kept, page.Buffer());
  // The page stays pending: its next change is kept too.
  page.ranges_mark_ = save.Serial;
}

void TABSPageManager::EndSavepoint(TABSSessionPages& pages) noexcept {
  TABSSessionPages::Savepoint& save = pages.Save;
  // The reserve in SavepointChange keeps these pushes from allocating.
  for (uint32_t copy : save.Pooled) free_copies_.push_back(copy);
  save.Pooled.clear();
  save.Log.Clear();
  save.Noted.clear();
  save.Depth = 0;
}

void TABSPageManager::ReleaseSavepoint(int32_t session_id) {
  TABSSessionPages* pages = FindSession(session_id);
  if (pages == nullptr || pages->Save.Depth == 0) return;
  if (--pages->Save.Depth == 0) EndSavepoint(*pages);
}

void TABSPageManager::RollbackToSavepoint(int32_t session_id) {
  TABSSessionPages* pages = FindSession(session_id);
  if (pages == nullptr || pages->Save.Depth == 0) return;
  TABSSessionPages::Savepoint& save = pages->Save;
  if (save.Depth > 1) {
    --save.Depth;
    return;
  }
  if (pages->PinCount > 0) throw EABSException(kRemovePinnedPageCode, "Cannot remove used page");
  ++generation_;
  ScopeGuard end([this, pages] { EndSavepoint(*pages); });
  auto drop_from_session = [this, pages](int32_t page_no) {
    while (TABSPage* page = pages->DirtyPages.Find(page_no)) {
      pages->DirtyPages.Delete(*page);
      DestroyPage(page);
    }
    ForgetSpilled(*pages, page_no);
  };
  // The records first: a borrowed page's bytes live on in the store even
  // when its page object is dropped below.
  // Newest first: a page's oldest bytes are put back last.
  save.Log.ForEachNewestFirst(0, [&](const TABSSavepointLog::Entry& saved, const uint8_t* kept) {
    TABSPage* page = pages->DirtyPages.Find(saved.PageNo);
    bool in_session = page != nullptr;
    if (page == nullptr) page = shared_.Find(saved.PageNo);
    uint8_t* target = page != nullptr ? page->Buffer() : saved.Target;
    if (saved.What == TABSSavepointLog::Kind::Page) {
      std::memcpy(target, copy_pool_[saved.Copy].get(), PageSize());
    } else {
      TABSSavepointLog::Undo(saved, kept, target);
    }
    if (page == nullptr) return;
    page->Dirty = saved.Dirty;
    page->in_slot_ = false;
    // A clean page must not stay among the session's changes.
    if (in_session && !page->Dirty && pages->RemovedSet.count(saved.PageNo) == 0) {
      drop_from_session(saved.PageNo);
    }
  });
  // Shared pages that became the session's since: read again when needed.
  for (int32_t page_no : save.Noted) drop_from_session(page_no);
  size_t freed = 0;
  ScopeGuard forget_freed([pages, &save, &freed] {
    auto first = pages->AddedPages.begin() + static_cast<std::ptrdiff_t>(save.AddedCount);
    pages->AddedPages.erase(first, first + static_cast<std::ptrdiff_t>(freed));
  });
  for (size_t i = save.AddedCount; i < pages->AddedPages.size(); ++i, ++freed) {
    int32_t page_no = pages->AddedPages[i];
    drop_from_session(page_no);
    FreePage(page_no);
    Supersede(page_no, session_id);
  }
  for (size_t i = save.RemovedCount; i < pages->RemovedPages.size(); ++i) {
    pages->RemovedSet.erase(pages->RemovedPages[i]);
  }
  pages->RemovedPages.resize(std::min(save.RemovedCount, pages->RemovedPages.size()));
  pages->ConflictPageNo = save.ConflictPageNo;
}

}  // namespace roz
