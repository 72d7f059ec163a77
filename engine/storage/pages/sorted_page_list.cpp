// TABSSortedPageList: a multimap by page number, a hash of the newest entry
// of each number and an intrusive least-recently-used chain through the
// pages.
#include "engine/storage/pages/sorted_page_list.h"

#include <cassert>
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
  // The hint puts the new entry before the older ones of its number.
  auto entry = entries_.emplace_hint(entries_.lower_bound(page.PageNo), page.PageNo, &page);
  try {
    newest_[page.PageNo] = &page;
  } catch (...) {
    entries_.erase(entry);
    throw;
  }
  page.list_entry_ = entry;
  page.list_ = this;
  LinkNewest(page);
}

void TABSSortedPageList::Delete(int32_t page_no) {
  if (entries_.empty()) throw EABSException(kDeleteFromEmptyCode, "TSortedPageList.Delete - no elements in array!");
  TABSPage* page = Find(page_no);
  if (page == nullptr) {
    throw EABSException(kDeleteMissingCode, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                        {page_no, Count()});
  }
  Delete(*page);
}

void TABSSortedPageList::Delete(TABSPage& page) {
  if (entries_.empty()) throw EABSException(kDeleteFromEmptyCode, "TSortedPageList.Delete - no elements in array!");
  if (page.list_ != this) {
    throw EABSException(kDeleteMissingCode, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                        {page.PageNo, Count()});
  }
  auto found = newest_.find(page.PageNo);
  if (found != newest_.end() && found->second == &page) {
    auto older = std::next(page.list_entry_);
    if (older != entries_.end() && older->first == page.PageNo) {
      found->second = older->second;
    } else {
      newest_.erase(found);
    }
  }
  entries_.erase(page.list_entry_);
  Unlink(page);
  page.list_ = nullptr;
}

TABSPage* TABSSortedPageList::Find(int32_t page_no) const {
  auto found = newest_.find(page_no);
  return found != newest_.end() ? found->second : nullptr;
}

TABSPage* TABSSortedPageList::FindOlder(const TABSPage& page) const {
  assert(page.list_ == this);
  auto next = std::next(TABSPageMap::const_iterator(page.list_entry_));
  return next != entries_.end() && next->first == page.PageNo ? next->second : nullptr;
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
  for (auto& [page_no, page] : entries_) {
    page->list_ = nullptr;
    page->lru_prev_ = page->lru_next_ = nullptr;
  }
  entries_.clear();
  newest_.clear();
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

}  // namespace roz
