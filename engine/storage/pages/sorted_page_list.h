// TABSSortedPageList: the page container of the cache, ordered by recency
// of use and, unless made without, by page number.
//
// Lookups, touches and each step of the least-recently-used walk are
// constant; inserts and deletes are logarithmic in a list ordered by
// number and constant in one without. A number may be listed more than
// once; the newest entry comes first and is the one Find returns. A list
// ordered by number is walked in that order (a session's changed pages are
// written so); the others, from the least recently used. The shared pages
// need no order: the tree their number order took cost an allocation and a
// walk of cold nodes at every read that missed the cache.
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
  TABSPage* First() const {
    if (!ordered_) return lru_head_;
    return entries_.empty() ? nullptr : entries_.begin()->second;
  }
  int64_t UseCounter() const { return use_counter_; }

  // Walks the pages in ascending page-number order, or from the least
  // recently used in a list without that order.
  class Iterator {
   public:
    Iterator(TABSPageMap::const_iterator at, TABSPage* page) : at_(at), page_(page) {}
    TABSPage* operator*() const { return page_ != nullptr ? page_ : at_->second; }
    Iterator& operator++() {
      if (page_ != nullptr) {
        page_ = page_->lru_next_;
      } else {
        ++at_;
      }
      return *this;
    }
    bool operator==(const Iterator&) const = default;

   private:
    TABSPageMap::const_iterator at_;  // the end in a list without number order
    TABSPage* page_;                  // nil in a list ordered by number
  };
  Iterator begin() const { return Iterator(entries_.begin(), ordered_ ? nullptr : lru_head_); }
  Iterator end() const { return Iterator(entries_.end(), nullptr); }

 private:
  void LinkNewest(TABSPage& page);
  void Unlink(TABSPage& page);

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
  TABSPageMap entries_;  // empty in a list without number order
  NewestTable newest_;
  TABSPage* lru_head_ = nullptr;  // least recently used
  TABSPage* lru_tail_ = nullptr;  // most recently used
  int64_t use_counter_ = 0;
};

}  // namespace roz
