// TABSSortedPageList: the page container of the cache, ordered by recency
// of use and, unless made without, by page number.
//
// Lookups, inserts, deletes, touches and each step of the
// least-recently-used walk are constant (amortized). A number may be listed
// more than once; the newest entry comes first and is the one Find returns.
// A list ordered by number is walked in that order (a session's changed
// pages are written so); the others, from the least recently used. The
// number order is made when a walk asks for it, by sorting the pages
// listed since: a tree kept in that order cost an allocation and a walk of
// cold nodes at every page read that missed the cache or left for the
// spill file, where a walk in order comes once per commit.
// The list does not own its pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/pages/page.h"

namespace roz {

class TABSSortedPageList {
 public:
  enum class Order : bool { ByNumber, Recency };
  explicit TABSSortedPageList(Order order = Order::ByNumber) : ordered_(order == Order::ByNumber) {}
  ~TABSSortedPageList();
  TABSSortedPageList(const TABSSortedPageList&) = delete;
  TABSSortedPageList& operator=(const TABSSortedPageList&) = delete;

  // Lists the page (in no list yet) as the newest entry of its number and
  // the most recently used.
  void Insert(TABSPage& page);
  // Takes out the newest entry of the number.
  void Delete(int32_t page_no);
  // Takes out this very page.
  void Delete(TABSPage& page);
  // The newest entry of the number, or nil.
  TABSPage* Find(int32_t page_no) const { return newest_.Find(page_no); }
  // The next older entry of the same number, or nil.
  TABSPage* FindOlder(const TABSPage& page) const;
  // Position in page-number order, or -1; walks the list. Always -1 in a
  // list without that order.
  int32_t IndexOf(int32_t page_no) const;
  // Marks the page as the most recently used.
  void Touch(TABSPage& page);
  // Empties the list; the pages themselves are left alone.
  void Clear();

  // The least-recently-used walk: from the page with the oldest use
  // towards the most recent one.
  TABSPage* FindLeastRecentlyUsed() const { return lru_head_; }
  TABSPage* FindNextLeastRecentlyUsed(const TABSPage& page) const;

  int32_t Count() const { return count_; }
  bool Contains(const TABSPage& page) const { return page.list_ == this; }
  // The first page of a walk (in number order the newest entry of the
  // lowest number), or nil.
  TABSPage* First() const { return *begin(); }
  int64_t UseCounter() const { return use_counter_; }

  // Walks the pages in ascending page-number order, or from the least
  // recently used in a list without that order. Changing the list ends
  // the walk's validity.
  class Iterator {
   public:
    Iterator(const TABSSortedPageList* list, size_t at, TABSPage* page) : list_(list), at_(at), page_(page) {}
    TABSPage* operator*() const { return page_; }
    Iterator& operator++() {
      if (list_->ordered_) {
        at_ = list_->NextInOrder(at_ + 1);
        page_ = at_ < list_->order_.size() ? list_->order_[at_] : nullptr;
      } else {
        page_ = page_->lru_next_;
      }
      return *this;
    }
    bool operator==(const Iterator& other) const { return page_ == other.page_; }

   private:
    const TABSSortedPageList* list_;
    size_t at_;       // in the number order
    TABSPage* page_;  // nil at the end
  };
  Iterator begin() const;
  Iterator end() const { return Iterator(this, 0, nullptr); }

 private:
  void LinkNewest(TABSPage& page);
  void Unlink(TABSPage& page);
  // Sorts the number order when pages were listed out of it since.
  void SortOrder() const;
  // Closes the gaps pages taken out left in the number order.
  void CloseGaps() const;
  // The first position from `at` that holds a page.
  size_t NextInOrder(size_t at) const {
    while (at < order_.size() && order_[at] == nullptr) ++at;
    return at;
  }

  // Page number to the newest entry of the number: open addressing with
  // linear probing in a power-of-two table at most half full. The cache is
  // asked for a page on every pin; a standard hash map spent a division
  // (its prime bucket count) and a node hop on each of those.
  class NewestTable {
   public:
    TABSPage* Find(int32_t page_no) const noexcept {
      if (slots_.empty()) return nullptr;
      for (size_t at = Home(page_no);; at = (at + 1) & mask_) {
        const Slot& slot = slots_[at];
        if (slot.Page == nullptr) return nullptr;
        if (slot.PageNo == page_no) return slot.Page;
      }
    }
    // Lists the number, which must be missing; may raise when the table grows.
    void Add(int32_t page_no, TABSPage* page);
    // Points a listed number at another page.
    void Replace(int32_t page_no, TABSPage* page) noexcept;
    void Erase(int32_t page_no) noexcept;
    void Clear() noexcept;

   private:
    struct Slot {
      int32_t PageNo = 0;
      TABSPage* Page = nullptr;  // nil: empty
    };
    size_t Home(int32_t page_no) const noexcept {
      return static_cast<size_t>((uint64_t{static_cast<uint32_t>(page_no)} * 0x9E3779B97F4A7C15ull) >> shift_) &
             mask_;
    }
    size_t IndexOf(int32_t page_no) const noexcept;
    void Grow();

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    unsigned shift_ = 63;
    size_t count_ = 0;
  };

  const bool ordered_;
  int32_t count_ = 0;
  NewestTable newest_;
  // In a list ordered by number, every page listed, by number and, within
  // a number, newest first once sorted; nil where a page was taken out.
  // Walks sort it, hence mutable.
  mutable std::vector<TABSPage*> order_;
  mutable bool sorted_ = true;
  mutable size_t gaps_ = 0;
  mutable size_t first_ = 0;  // no page before this position
  int64_t listed_ = 0;        // serial of the latest insert
  TABSPage* lru_head_ = nullptr;  // least recently used
  TABSPage* lru_tail_ = nullptr;  // most recently used
  int64_t use_counter_ = 0;
};

}  // namespace roz
