// PagePin: one pin of a page of the cache, released at the end of the scope,
// for the test engine's record manager and index.
#pragma once

#include <cstdint>

#include "engine/storage/pages/page_manager.h"

namespace roz::test {

class PagePin {
 public:
  PagePin(TABSPageManager& manager, int32_t session_id, int32_t page_no)
      : manager_(manager), page_(manager.GetPage(session_id, page_no, kAnyPageType, false)) {}
  // A new page of the session.
  PagePin(TABSPageManager& manager, int32_t session_id, uint16_t page_type, bool)
      : manager_(manager), page_(manager.AddPage(session_id, page_type)) {}
  ~PagePin() { manager_.PutPage(*page_); }
  PagePin(const PagePin&) = delete;
  PagePin& operator=(const PagePin&) = delete;

  const uint8_t* Data() const { return page_->Data(); }
  // The page is marked changed before its bytes are.
  uint8_t* Change() {
    page_->MarkDirty();
    return page_->Data();
  }
  int32_t PageNo() const { return page_->PageNo; }
  int32_t DataSize() const { return page_->DataSize(); }

 private:
  TABSPageManager& manager_;
  TABSPage* page_;
};

inline constexpr bool kNewPage = true;

}  // namespace roz::test
