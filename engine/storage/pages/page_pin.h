// TABSPagePin: a page pinned in the page cache for the length of a scope.
#pragma once

#include "engine/storage/pages/page_manager.h"

namespace roz {

// Holds one page pin and gives it back through PutPage when the object is destroyed, released or
// assigned over. A pin comes in through Get, Add or the two-argument constructor, and a move
// clears the source's page pointer, so the PutPage is owed by the target alone. A null page_ means
// nothing is held. The manager is kept as a bare pointer, so it must outlive the pin.
class TABSPagePin {
 public:
  TABSPagePin() = default;
  // Takes over a pin the caller got from GetPage or AddPage.
  TABSPagePin(TABSPageManager& manager, TABSPage* page) : manager_(&manager), page_(page) {}
  static TABSPagePin Get(TABSPageManager& manager, int32_t session_id, int32_t page_no, uint16_t page_type) {
    return TABSPagePin(manager, manager.GetPage(session_id, page_no, page_type, true));
  }
  static TABSPagePin Add(TABSPageManager& manager, int32_t session_id, uint16_t page_type) {
    return TABSPagePin(manager, manager.AddPage(session_id, page_type));
  }
  TABSPagePin(TABSPagePin&& other) noexcept : manager_(other.manager_), page_(other.page_) { other.page_ = nullptr; }
  TABSPagePin& operator=(TABSPagePin&& other) noexcept {
    if (this != &other) {
      // The pin held so far goes back first, or overwriting page_ would leave that page pinned.
      Release();
      manager_ = other.manager_;
      page_ = other.page_;
      other.page_ = nullptr;
    }
    return *this;
  }
  TABSPagePin(const TABSPagePin&) = delete;
  TABSPagePin& operator=(const TABSPagePin&) = delete;
  ~TABSPagePin() { Release(); }

  void Release() noexcept {
    if (page_ != nullptr) {
      TABSPage* page = page_;
      // Cleared before PutPage, so a later Release or the destructor finds null and does nothing.
      page_ = nullptr;
      manager_->PutPage(*page);
    }
  }

  TABSPage& operator*() const { return *page_; }
  TABSPage* operator->() const { return page_; }
  TABSPage* get() const { return page_; }
  explicit operator bool() const { return page_ != nullptr; }

 private:
  TABSPageManager* manager_ = nullptr;
  TABSPage* page_ = nullptr;
};

}  // namespace roz
