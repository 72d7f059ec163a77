// TABSPageManager: pins, per-session dirty pages, commit, rollback and
// eviction of the page cache.
#include "engine/storage/page_manager.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <stdexcept>

#include "engine/core/exception.h"
#include "engine/core/memory_manager.h"
#include "engine/core/scope_guard.h"
#include "platform/os/random.h"

namespace roz {

namespace {

// Hands out pages under pin counts and keeps each session's changes apart until they are committed
// or rolled back. Clean pages sit in one shared list; a page changed under a pin moves at its last
// release to the dirty list of its session, where new pages start at once. Commit writes that list
// and then frees the removed page numbers; rollback destroys it and frees the added ones. GetPage
// and AddPage each need a matching PutPage before the session commits. A page number that changes
// has its cached copies superseded, and other sessions that changed or removed it are marked as in
// conflict.
constexpr int32_t kMaxCapacity = 1000;
constexpr int64_t kMemoryPerCachedPage = 65536;

}  // namespace

// Allows one cached page for each 64 KiB of available memory, up to 1000: 32 MiB gives 512, while
// 128 MiB would give 2048 and is cut to 1000. Below 64 KiB the capacity is 0, and a clean page is
// evicted at its last release.
TABSPageManager::TABSPageManager()
    : capacity_(static_cast<int32_t>(
          std::min<int64_t>(MemoryManager().GetAvailableMemory() / kMemoryPerCachedPage, kMaxCapacity))) {}

TABSPageManager::~TABSPageManager() { FreeEverything(); }

// Looks at every session before freeing anything, so a refusal leaves the cache whole. The
// destructor has no such check and drops uncommitted pages.
void TABSPageManager::Close() {
  for (const auto& [session_id, pages] : sessions_) {
    if (pages.DirtyPages.Count() > 0) throw EABSException(20097, "Cannot free not commited pages");
  }
  FreeEverything();
}

void TABSPageManager::FreeEverything() noexcept {
  auto destroy_all = [](TABSSortedPageList& list) {
    while (TABSPage* page = list.First()) {
      // DestroyPage asserts that the page is in no list, so it is unlinked first. Pin counts are
      // not looked at here: a page pointer still held by a caller dangles afterwards.
      list.Delete(*page);
      DestroyPage(page);
    }
  };
  for (auto& [session_id, pages] : sessions_) destroy_all(pages.DirtyPages);
  sessions_.clear();
  destroy_all(shared_);
}

void TABSPageManager::DestroyPage(TABSPage* page) {
  assert(page->List() == nullptr);
  delete page;
}

// A header size of 0 means pages without headers, for which the page type is neither stored nor
// checked. Both sizes are tested before either is stored, so a refused call keeps the old ones.
void TABSPageManager::SetPageSize(uint16_t page_size, uint16_t page_header_size) {
  if ((page_header_size != 0 && page_header_size < kDiskPageHeaderSize) || page_size <= page_header_size) {
    throw std::invalid_argument("page header must be absent or a full header inside the page");
  }
  page_size_ = page_size;
  page_header_size_ = page_header_size;
}

int32_t TABSPageManager::GetPageCount() { return PageCount; }
// Answering false sends each checked cache hit in GetPage that passes the pin test on to
// ReloadIfChanged, which does nothing here.
bool TABSPageManager::IsPageVersionCurrent(int32_t, TABSPage&) { return false; }
void TABSPageManager::StorePageVersion(int32_t, TABSPage&) {}
void TABSPageManager::LoadFromStream(TABSStream&) {}
void TABSPageManager::SaveToStream(TABSStream&) {}
void TABSPageManager::ReloadIfChanged(TABSPage&) {}

TABSSessionPages* TABSPageManager::FindSession(int32_t session_id) {
  auto found = sessions_.find(session_id);
  return found == sessions_.end() ? nullptr : &found->second;
}

const TABSSessionPages* TABSPageManager::FindSessionPages(int32_t session_id) const {
  auto found = sessions_.find(session_id);
  return found == sessions_.end() ? nullptr : &found->second;
}

// Creates the session's entry on first use, whereas FindSession returns null for a session without
// one.
TABSSessionPages& TABSPageManager::SessionPages(int32_t session_id) {
  if (session_id == -1) throw EABSException(20186, "Invalid Session ID");
  auto [entry, added] = sessions_.try_emplace(session_id);
  if (added) entry->second.SessionID = session_id;
  return entry->second;
}

// The session's own dirty pages come first, so that it sees its uncommitted changes; then the
// shared list, and last a fresh read. The page returned carries one more pin, which the caller
// gives back with PutPage.
TABSPage* TABSPageManager::GetPage(int32_t session_id, int32_t page_no, uint16_t page_type,
                                   bool check_version) {
  TABSSessionPages& pages = SessionPages(session_id);
  TABSPage* page = pages.DirtyPages.Find(page_no);
  if (page == nullptr) {
    page = shared_.Find(page_no);
    // A superseded copy is still pinned by its reader; everyone else reads
    // the page anew.
    if (page != nullptr && page->superseded_) page = nullptr;
    if (page == nullptr) {
      page = ReadIntoSharedList(session_id, page_no, page_type);
    } else if (check_version && (page->UseCount == 0 || page->SessionID == session_id) &&
               !IsPageVersionCurrent(session_id, *page)) {
      // Never reread a page under another session's pin.
      page->ReloadIfChanged();
      StorePageVersion(session_id, *page);
    }
  }
  // A page records a single SessionID, so pins may nest within one session but two sessions cannot
  // hold the same copy.
  if (page->UseCount > 0 && page->SessionID != session_id) {
    throw EABSException(20090, "Page is used by other session");
  }
  page->SessionID = session_id;
  ++page->UseCount;
  return page;
}

TABSPage* TABSPageManager::ReadIntoSharedList(int32_t session_id, int32_t page_no, uint16_t page_type) {
  auto owned = std::make_unique<TABSPage>(*this);
  owned->PageNo = page_no;
  owned->SessionID = session_id;
  // The unique_ptr keeps ownership in case the insert throws; once the list has the page, the
  // guard below takes over the cleanup.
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
      throw EABSException(20153, "Invalid page type. Possibly data is corrupted. Expected type %d, but found %d",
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
  if (owned->PageNo == -1) throw EABSException(20064, "Invalid page number");
  // Noted so that Rollback can give the number back.
  pages.AddedPages.push_back(owned->PageNo);
  owned->UseCount = 1;
  owned->Dirty = true;
  owned->JustRead = false;
  if (page_header_size_ > 0) {
    page_header::SetPageType(owned->Header(), page_type);
    page_header::SetVersion(owned->Header(), platform::RtlRandom(0x3FFFFFFF));
  }
  owned->SessionID = session_id;
  // Copies of the number cached before it was freed are stale now.
  Supersede(owned->PageNo, session_id);
  pages.DirtyPages.Insert(*owned);
  return owned.release();
}

// Only the last release decides where a page goes. One already in a dirty list stays there, a
// changed one moves to its session's dirty list, and a clean one is destroyed if superseded or
// else kept for reuse within the capacity.
void TABSPageManager::PutPage(TABSPage& page) {
  assert(page.UseCount > 0);
  if (--page.UseCount > 0) return;
  page.JustRead = false;
  if (page.List() != &shared_) return;
  if (page.Dirty) {
    TABSSessionPages& pages = SessionPages(page.SessionID);
    shared_.Delete(page);
    pages.DirtyPages.Insert(page);
    // The change was made on a copy that was replaced while pinned. Writing it would overwrite the
    // newer page, so the conflict makes CommitCheck refuse.
    if (page.superseded_ && pages.ConflictPageNo == -1) pages.ConflictPageNo = page.PageNo;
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

// The capacity is a soft limit: pinned pages are passed over, so the list can stay above it until
// a later release.
void TABSPageManager::EvictOverCapacity() {
  TABSPage* page = shared_.FindLeastRecentlyUsed();
  while (page != nullptr && shared_.Count() > capacity_) {
    TABSPage* next = shared_.FindNextLeastRecentlyUsed(*page);
    if (page->UseCount == 0) {
      shared_.Delete(*page);
      DestroyPage(page);
    }
    page = next;
  }
}

// Only notes the number. Commit drops the page and frees the number, while Rollback forgets the
// note.
void TABSPageManager::RemovePage(int32_t session_id, int32_t page_no) {
  TABSSessionPages& pages = SessionPages(session_id);
  // Listing a number twice would free it twice.
  if (!pages.RemovedSet.insert(page_no).second) return;
  try {
    pages.RemovedPages.push_back(page_no);
  } catch (...) {
    // Set and list must hold the same numbers: one left only in the set would make a repeated call
    // return early, and the page would not be freed.
    pages.RemovedSet.erase(page_no);
    throw;
  }
}

// Unpinned copies are destroyed; pinned ones stay for their reader but are no longer served by
// GetPage. For example, sessions 1 and 2 both have page 7 dirty: when 1 commits, 2 gets
// ConflictPageNo 7, and its own commit raises 20089 until it rolls back.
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
    if (other.DirtyPages.Find(page_no) != nullptr || other.RemovedSet.count(page_no) != 0) {
      other.ConflictPageNo = page_no;
    }
  }
}

void TABSPageManager::CommitCheck(int32_t session_id) {
  // A changed page reaches the dirty list only at its last release, so committing while it is
  // still pinned here would miss its changes.
  for (const TABSPage* page : shared_) {
    if (page->SessionID == session_id && page->UseCount > 0) {
      throw EABSException(20152, "Some session pages are not released");
    }
  }
  TABSSessionPages* pages = FindSession(session_id);
  if (pages == nullptr) return;
  for (const TABSPage* page : pages->DirtyPages) {
    // Removed pages are dropped unwritten, but even they must not be
    // destroyed under a pin.
    if (!page->Dirty && pages->RemovedSet.count(page->PageNo) == 0) {
      throw EABSException(20085, "Invalid dirty page");
    }
    if (page->UseCount > 0) throw EABSException(20086, "Cannot write used page");
  }
  if (pages->ConflictPageNo != -1) {
    throw EABSException(20089, "Page %d was changed by another session. Transaction must be rolled back",
                        {pages->ConflictPageNo});
  }
}

void TABSPageManager::DropRemovedPages(TABSSessionPages& pages) {
  for (int32_t page_no : pages.RemovedPages) {
    while (TABSPage* page = pages.DirtyPages.Find(page_no)) {
      pages.DirtyPages.Delete(*page);
      DestroyPage(page);
    }
    Supersede(page_no, pages.SessionID);
  }
}

void TABSPageManager::CommitWrite(int32_t session_id) {
  CommitCheck(session_id);
  TABSSessionPages* pages = FindSession(session_id);
  if (pages == nullptr) return;
  // Removed pages go before the loop, which would otherwise write pages that are about to be
  // freed.
  DropRemovedPages(*pages);
  // A failed write leaves this page and the later ones dirty in the list.
  while (TABSPage* page = pages->DirtyPages.First()) {
    WritePage(*page);
    page->Dirty = false;
    pages->DirtyPages.Delete(*page);
    std::unique_ptr<TABSPage> owned(page);
    // Must come before the insert below: the page is unpinned, so Supersede would find it in the
    // shared list and destroy it.
    Supersede(page->PageNo, session_id);
    if (shared_.Count() < capacity_) {
      shared_.Insert(*page);
      owned.release();
    }
  }
  // These pages are now committed, so a later rollback must not free their numbers.
  pages->AddedPages.clear();
}

void TABSPageManager::CommitFree(int32_t session_id) {
  TABSSessionPages* pages = FindSession(session_id);
  if (pages == nullptr) return;
  DropRemovedPages(*pages);
  // Numbers freed before a failure are not freed again.
  size_t freed = 0;
  // Runs on success as well as on failure. With removed pages 4, 9 and 12 and a failure on 12,
  // freed is 2: 4 and 9 are forgotten and 12 stays for the next attempt.
  ScopeGuard forget_freed([pages, &freed] {
    for (size_t i = 0; i < freed; ++i) pages->RemovedSet.erase(pages->RemovedPages[i]);
    pages->RemovedPages.erase(pages->RemovedPages.begin(),
                              pages->RemovedPages.begin() + static_cast<std::ptrdiff_t>(freed));
  });
  for (; freed < pages->RemovedPages.size(); ++freed) FreePage(pages->RemovedPages[freed]);
}

// Numbers are freed only after every write has succeeded. If a write throws, the removed pages
// stay listed for a later commit or rollback.
void TABSPageManager::Commit(int32_t session_id) {
  CommitWrite(session_id);
  CommitFree(session_id);
}

void TABSPageManager::Rollback(int32_t session_id) {
  TABSSessionPages* pages = FindSession(session_id);
  if (pages == nullptr) return;
  // The whole list is checked before anything is destroyed, so a refusal leaves the transaction as
  // it was.
  for (const TABSPage* page : pages->DirtyPages) {
    if (!page->Dirty) throw EABSException(20087, "Invalid index page");
    if (page->UseCount > 0) throw EABSException(20088, "Cannot remove used page");
  }
  while (TABSPage* page = pages->DirtyPages.First()) {
    pages->DirtyPages.Delete(*page);
    DestroyPage(page);
  }
  // The removals are forgotten, so a page both added and removed in this transaction is freed
  // once, through AddedPages.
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

}  // namespace roz
