// TABSSortedPageList: a hash of the newest entry of each number, a chain
// from each entry to the next older one of its number, an intrusive
// least-recently-used chain through the pages and, in a list ordered by
// number, a vector sorted when walked.
#include "engine/storage/pages/sorted_page_list.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "engine/core/errors/exception.h"

namespace roz {

namespace {

// Keeps pages findable by number and walkable by use or by number, with the links stored in the
// pages themselves. Insert and Delete bring the number table, the older_ chain, the use chain and,
// in an ordered list, order_ into step with each other. The list_ field of a page tells which list
// it is in, and the membership checks rest on it. order_ may lag behind: Insert appends and at
// most marks it unsorted, Delete leaves nulls, and begin() puts it right, so even a const walk can
// rewrite it.
constexpr int32_t kDeleteFromEmptyCode = 20165;
constexpr int32_t kDeleteMissingCode = 20166;
constexpr int32_t kTouchMissingCode = 20167;

}  // namespace

// Clear resets list_ in the pages, which outlive the list and would otherwise point to a destroyed
// one.
TABSSortedPageList::~TABSSortedPageList() { Clear(); }

void TABSSortedPageList::Insert(TABSPage& page) {
  assert(page.list_ == nullptr);
  if (ordered_) {
    // A null at the end hides the last number, so the order counts as unsorted then. An equal
    // number does too, because the newer entry has to come before the older one.
    const TABSPage* last = order_.empty() ? nullptr : order_.back();
    // Ascending numbers keep the order sorted: a load appends pages so.
    if (last == nullptr ? !order_.empty() : last->PageNo >= page.PageNo) sorted_ = false;
    order_.push_back(&page);
  }
  TABSPage* older = newest_.Find(page.PageNo);
  try {
    if (older != nullptr) {
      newest_.Replace(page.PageNo, &page);
    } else {
      newest_.Add(page.PageNo, &page);
    }
  } catch (...) {
    // Add can throw while growing the table. No field of the page is set yet, so taking back the
    // append leaves the same pages listed as before.
    if (ordered_) order_.pop_back();
    throw;
  }
  if (ordered_) page.order_at_ = order_.size() - 1;
  page.listed_at_ = ++listed_;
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
    // The next older entry becomes the one Find returns; without one the number leaves the table.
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
  if (ordered_) {
    // A null instead of an erase keeps the order_at_ of the other pages valid. With 20 positions
    // the gaps are closed at the 16th, with 40 at the 21st.
    order_[page.order_at_] = nullptr;
    // Gaps are closed once they outnumber the pages: each costs a step of
    // a walk until then.
    if (++gaps_ > order_.size() / 2 && gaps_ >= 16) CloseGaps();
  }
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
  if (!ordered_) return -1;
  int32_t index = 0;
  for (const TABSPage* page : *this) {
    if (page->PageNo == page_no) return index;
    // The walk is ascending, so a larger number proves that page_no is not listed.
    if (page->PageNo > page_no) break;
    ++index;
  }
  return -1;
}

void TABSSortedPageList::Touch(TABSPage& page) {
  if (page.list_ != this) throw EABSException(kTouchMissingCode, "Page not found");
  Unlink(page);
  LinkNewest(page);
}

void TABSSortedPageList::Clear() {
  for (TABSPage* page = lru_head_; page != nullptr;) {
    // Read before the links are cleared, or the walk would end at the first page.
    TABSPage* next = page->lru_next_;
    page->list_ = nullptr;
    page->older_ = nullptr;
    page->lru_prev_ = page->lru_next_ = nullptr;
    page = next;
  }
  order_.clear();
  sorted_ = true;
  gaps_ = 0;
  first_ = 0;
  newest_.Clear();
  count_ = 0;
  lru_head_ = lru_tail_ = nullptr;
}

TABSSortedPageList::Iterator TABSSortedPageList::begin() const {
  if (!ordered_) return Iterator(this, 0, lru_head_);
  // Sorting comes before first_ is used, because closing the gaps resets it to 0. A page appended
  // in order lands at the end, so first_ stays valid without a sort.
  SortOrder();
  // A walk that takes out each page it met starts past them next time.
  first_ = NextInOrder(first_);
  return Iterator(this, first_, first_ < order_.size() ? order_[first_] : nullptr);
}

void TABSSortedPageList::SortOrder() const {
  if (sorted_) return;
  // The comparison reads through each pointer, so the nulls have to go first.
  CloseGaps();
  std::sort(order_.begin(), order_.end(), [](const TABSPage* a, const TABSPage* b) {
    // Within a number the larger listed_at_ comes first, which puts the newest entry ahead.
    return a->PageNo != b->PageNo ? a->PageNo < b->PageNo : a->listed_at_ > b->listed_at_;
  });
  // Sorting moved the pages, and Delete finds a page's position through order_at_.
  for (size_t at = 0; at < order_.size(); ++at) order_[at]->order_at_ = at;
  sorted_ = true;
}

void TABSSortedPageList::CloseGaps() const {
  size_t kept = 0;
  for (TABSPage* page : order_) {
    if (page == nullptr) continue;
    page->order_at_ = kept;
    // Pages keep their relative order, so sorted_ still holds: [A, null, B] becomes [A, B] and B's
    // order_at_ goes from 2 to 1.
    order_[kept++] = page;
  }
  order_.resize(kept);
  gaps_ = 0;
  first_ = 0;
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

// The page must be in this chain. One with both links null is taken for the sole page, and head
// and tail both become null, hence the list_ checks in Touch and Delete.
void TABSSortedPageList::Unlink(TABSPage& page) {
  (page.lru_prev_ != nullptr ? page.lru_prev_->lru_next_ : lru_head_) = page.lru_next_;
  (page.lru_next_ != nullptr ? page.lru_next_->lru_prev_ : lru_tail_) = page.lru_prev_;
  page.lru_prev_ = page.lru_next_ = nullptr;
}

size_t TABSSortedPageList::NewestTable::IndexOf(int32_t page_no) const noexcept {
  if (slots_.empty()) return SIZE_MAX;
  // The probe ends because the table is at most half full, so an empty slot turns up.
  for (size_t at = Home(page_no);; at = (at + 1) & mask_) {
    if (slots_[at].Page == nullptr) return SIZE_MAX;
    if (slots_[at].PageNo == page_no) return at;
  }
}

void TABSSortedPageList::NewestTable::Add(int32_t page_no, TABSPage* page) {
  assert(page != nullptr && IndexOf(page_no) == SIZE_MAX);
  // Grows before placing: with 16 slots the ninth number gives 18 > 16 and doubles the table to
  // 32.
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
    // With the hole at 3, an entry at 5 stays if its home is 4 and moves if it is 3. The second
    // form covers wrapping: with the hole at 15, an entry at 1 stays if its home is 0 and moves if
    // it is 14.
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
  // Allocated before any member changes, so a failure here leaves the table as it was.
  std::vector<Slot> old(size);
  old.swap(slots_);
  mask_ = size - 1;
  shift_ = 64;
  // Leaves the top bits of the hash product as the home: 16 slots give shift 60 and homes 0 to 15.
  // Homes depend on the size, so the entries are placed anew below.
  for (size_t bits = size; bits > 1; bits >>= 1) --shift_;
  for (const Slot& slot : old) {
    if (slot.Page == nullptr) continue;
    size_t at = Home(slot.PageNo);
    while (slots_[at].Page != nullptr) at = (at + 1) & mask_;
    slots_[at] = slot;
  }
}

}  // namespace roz
