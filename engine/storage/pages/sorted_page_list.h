// TABSSortedPageList: the page container of the cache, ordered by page
// number and by recency of use.
//
// Lookups are constant, inserts and deletes logarithmic; a touch and each step of
// the least-recently-used walk are constant. A number may be listed more
// than once; the newest entry comes first and is the one Find returns.
// The list does not own its pages.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "engine/storage/pages/page.h"

namespace roz {

class TABSSortedPageList {
 public:
  TABSSortedPageList() = default;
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
  TABSPage* Find(int32_t page_no) const;
  // The next older entry of the same number, or nil.
  TABSPage* FindOlder(const TABSPage& page) const;
  // Position in page-number order, or -1; walks the list.
  int32_t IndexOf(int32_t page_no) const;
  // Marks the page as the most recently used.
  void Touch(TABSPage& page);
  // Empties the list; the pages themselves are left alone.
  void Clear();

  // The least-recently-used walk: from the page with the oldest use
  // towards the most recent one.
  TABSPage* FindLeastRecentlyUsed() const { return lru_head_; }
  TABSPage* FindNextLeastRecentlyUsed(const TABSPage& page) const;

  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  bool Contains(const TABSPage& page) const { return page.list_ == this; }
  // The lowest-numbered page (the newest entry of that number), or nil.
  TABSPage* First() const { return entries_.empty() ? nullptr : entries_.begin()->second; }
  int64_t UseCounter() const { return use_counter_; }

  // Walks the pages in ascending page-number order.
  class Iterator {
   public:
    explicit Iterator(TABSPageMap::const_iterator at) : at_(at) {}
    TABSPage* operator*() const { return at_->second; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator&) const = default;

   private:
    TABSPageMap::const_iterator at_;
  };
  Iterator begin() const { return Iterator(entries_.begin()); }
  Iterator end() const { return Iterator(entries_.end()); }

 private:
  void LinkNewest(TABSPage& page);
  void Unlink(TABSPage& page);

  TABSPageMap entries_;
  // The newest entry of each number: the cache is asked for a page on
  // every pin, and a hashed lookup beats the ordered map's descent.
  std::unordered_map<int32_t, TABSPage*> newest_;
  TABSPage* lru_head_ = nullptr;  // least recently used
  TABSPage* lru_tail_ = nullptr;  // most recently used
  int64_t use_counter_ = 0;
};

}  // namespace roz
