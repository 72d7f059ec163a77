// TABSSortedPageList: a hash of the newest entry of each number, a chain
// from each entry to the next older one of its number, an intrusive
// least-recently-used chain through the pages and, in a list ordered by
// number, a multimap by number.
#include "engine/storage/pages/sorted_page_list.h"

#include <cassert>
#include <cstdint>
#include <iterator>

#include "engine/core/errors/exception.h"

namespace roz {

namespace {

constexpr int32_t kDeleteFromEmptyCode = 20165;
constexpr int32_t kDeleteMissingCode = 20166;
constexpr int32_t kTouchMissingCode = 20167;

}  // namespace

TABSSortedPageList::~TABSSortedPageList() { Clear(); }

void TABSSortedPageList::Insert(TABSPage& page) {
  assert(page.list_ == nullptr);
  TABSPageMap::iterator entry{};
  if (ordered_) {
    // The hint puts the new entry before the older ones of its number.
    entry = entries_.emplace_hint(entries_.lower_bound(page.PageNo), page.PageNo, &page);
  }
  TABSPage* older = newest_.Find(page.PageNo);
  try {
    if (older != nullptr) {
      newest_.Replace(page.PageNo, &page);
    } else {
      newest_.Add(page.PageNo, &page);
    }
  } catch (...) {
    if (ordered_) entries_.erase(entry);
    throw;
  }
  page.list_entry_ = entry;
  page.older_ = older;
  page.list_ = this;
  ++count_;
  LinkNewest(page);
}

void TABSSortedPageList::Delete(int32_t page_no) {
  if (count_ == 0) throw EABSException(kDeleteFromEmptyCode, "TSortedPageList.Delete - no elements in array!");
  TABSPage* page = Find(page_no);
  if (page == nullptr) {
    throw EABSException(kDeleteMissingCode, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                        {page_no, Count()});
  }
  Delete(*page);
}

void TABSSortedPageList::Delete(TABSPage& page) {
  if (count_ == 0) throw EABSException(kDeleteFromEmptyCode, "TSortedPageList.Delete - no elements in array!");
  if (page.list_ != this) {
    throw EABSException(kDeleteMissingCode, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                        {page.PageNo, Count()});
  }
  TABSPage* newer = newest_.Find(page.PageNo);
  if (newer == &page) {
    if (page.older_ != nullptr) {
      newest_.Replace(page.PageNo, page.older_);
    } else {
      newest_.Erase(page.PageNo);
    }
  } else {
    // Few copies of a number are ever listed at once.
    while (newer->older_ != &page) newer = newer->older_;
    newer->older_ = page.older_;
  }
  if (ordered_) entries_.erase(page.list_entry_);
  page.older_ = nullptr;
  --count_;
  Unlink(page);
  page.list_ = nullptr;
}

TABSPage* TABSSortedPageList::FindOlder(const TABSPage& page) const {
  assert(page.list_ == this);
  return page.older_;
}

int32_t TABSSortedPageList::IndexOf(int32_t page_no) const {
  auto at = entries_.lower_bound(page_no);
  if (at == entries_.end() || at->first != page_no) return -1;
  return static_cast<int32_t>(std::distance(entries_.begin(), at));
}

void TABSSortedPageList::Touch(TABSPage& page) {
  if (page.list_ != this) throw EABSException(kTouchMissingCode, "Page not found");
  Unlink(page);
  LinkNewest(page);
}

void TABSSortedPageList::Clear() {
  for (TABSPage* page = lru_head_; page != nullptr;) {
    TABSPage* next = page->lru_next_;
    page->list_ = nullptr;
    page->older_ = nullptr;
    page->lru_prev_ = page->lru_next_ = nullptr;
    page = next;
  }
  entries_.clear();
  newest_.Clear();
  count_ = 0;
  lru_head_ = lru_tail_ = nullptr;
}
TABSPage* TABSSortedPageList::FindNextLeastRecentlyUsed(const TABSPage& page) const {
  assert(page.list_ == this);
  return page.lru_next_;
}

void TABSSortedPageList::LinkNewest(TABSPage& page) {
  page.last_use_ = ++use_counter_;
  page.lru_prev_ = lru_tail_;
  page.lru_next_ = nullptr;
  if (lru_tail_ != nullptr) {
    lru_tail_->lru_next_ = &page;
  } else {
    lru_head_ = &page;
  }
  lru_tail_ = &page;
}

void TABSSortedPageList::Unlink(TABSPage& page) {
  (page.lru_prev_ != nullptr ? page.lru_prev_->lru_next_ : lru_head_) = page.lru_next_;
  (page.lru_next_ != nullptr ? page.lru_next_->lru_prev_ : lru_tail_) = page.lru_prev_;
  page.lru_prev_ = page.lru_next_ = nullptr;
}

size_t TABSSortedPageList::NewestTable::IndexOf(int32_t page_no) const noexcept {
  if (slots_.empty()) return SIZE_MAX;
  for (size_t at = Home(page_no);; at = (at + 1) & mask_) {
    if (slots_[at].Page == nullptr) return SIZE_MAX;
    if (slots_[at].PageNo == page_no) return at;
  }
}

void TABSSortedPageList::NewestTable::Add(int32_t page_no, TABSPage* page) {
  assert(page != nullptr && IndexOf(page_no) == SIZE_MAX);
  if (2 * (count_ + 1) > slots_.size()) Grow();
  size_t at = Home(page_no);
  while (slots_[at].Page != nullptr) at = (at + 1) & mask_;
  slots_[at] = {page_no, page};
  ++count_;
}

void TABSSortedPageList::NewestTable::Replace(int32_t page_no, TABSPage* page) noexcept {
  const size_t at = IndexOf(page_no);
  assert(at != SIZE_MAX && page != nullptr);
  if (at != SIZE_MAX) slots_[at].Page = page;
}

void TABSSortedPageList::NewestTable::Erase(int32_t page_no) noexcept {
  size_t hole = IndexOf(page_no);
  if (hole == SIZE_MAX) return;
  // Backward shift: an entry after the hole moves into it unless its home
  // lies cyclically after the hole, so no probe meets a gap too early.
  for (size_t at = (hole + 1) & mask_; slots_[at].Page != nullptr; at = (at + 1) & mask_) {
    const size_t home = Home(slots_[at].PageNo);
    const bool stays = hole < at ? (hole < home && home <= at) : (hole < home || home <= at);
    if (stays) continue;
    slots_[hole] = slots_[at];
    hole = at;
  }
  slots_[hole] = Slot{};
  --count_;
}

void TABSSortedPageList::NewestTable::Clear() noexcept {
  for (Slot& slot : slots_) slot = Slot{};
  count_ = 0;
}

void TABSSortedPageList::NewestTable::Grow() {
  const size_t size = slots_.empty() ? 16 : 2 * slots_.size();
  std::vector<Slot> old(size);
  old.swap(slots_);
  mask_ = size - 1;
  shift_ = 64;
  for (size_t bits = size; bits > 1; bits >>= 1) --shift_;
  for (const Slot& slot : old) {
    if (slot.Page == nullptr) continue;
    size_t at = Home(slot.PageNo);
    while (slots_[at].Page != nullptr) at = (at + 1) & mask_;
    slots_[at] = slot;
  }
}

}  // namespace roz
