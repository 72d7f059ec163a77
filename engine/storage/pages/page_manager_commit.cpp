// TABSPageManager: the commit and rollback of a session's changed pages.
#include "engine/storage/pages/page_manager.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "engine/core/errors/exception.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/storage/pages/page_cache_codes.h"

namespace roz {

void TABSPageManager::CommitCheck(int32_t session_id) {
  TABSSessionPages* pages = FindSession(session_id);
  // Every pin is counted in its session: one that holds none needs no walk
  // of the whole shared cache, which made each commit cost the cache's size.
  if (pages != nullptr && pages->PinCount > 0) {
    for (const TABSPage* page : shared_) {
      if (page->SessionID == session_id && page->UseCount > 0) {
        throw EABSException(page_cache_codes::kPagesStillPinnedCode, "Some session pages are not released");
      }
    }
  }
  if (pages == nullptr) return;
  for (const TABSPage* page : pages->DirtyPages) {
    // Removed pages are dropped unwritten, but even they must not be
    // destroyed under a pin.
    if (!page->Dirty && pages->RemovedSet.count(page->PageNo) == 0) {
      throw EABSException(page_cache_codes::kInvalidDirtyPageCode, "Invalid dirty page");
    }
    if (page->UseCount > 0) throw EABSException(page_cache_codes::kWritePinnedPageCode, "Cannot write used page");
  }
  if (pages->ConflictPageNo != -1) {
    throw EABSException(page_cache_codes::kChangedByOtherSessionCode,
                        "Page %d was changed by another session. Transaction must be rolled back",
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

void TABSPageManager::Commit(int32_t session_id) {
  const TABSSessionPages* pages = FindSession(session_id);
  if (pages == nullptr) return;
  // A work table commits after every row, mostly with no page touched:
  // nothing to check, write or free then.
  if (!pages->HasChanges() && pages->PinCount == 0 && pages->Save.Depth == 0 && pages->ConflictPageNo == -1) {
    spill_failed_ = false;
    return;
  }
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
    if (!page->Dirty) throw EABSException(page_cache_codes::kRollbackCleanPageCode, "Invalid index page");
    if (page->UseCount > 0) throw EABSException(page_cache_codes::kRemovePinnedPageCode, "Cannot remove used page");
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

}  // namespace roz
