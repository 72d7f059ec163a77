// TABSPageManager: savepoints of a session, kept as the bytes its pinned
// pages had before each change announced since.
#include "engine/storage/pages/page_manager.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/storage/pages/page_cache_codes.h"

namespace roz {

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
  if (pages->PinCount > 0) throw EABSException(page_cache_codes::kRemovePinnedPageCode, "Cannot remove used page");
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
