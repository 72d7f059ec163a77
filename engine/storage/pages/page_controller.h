// TABSPageController: the base of typed views over one cached page.
#pragma once

#include <cstdint>

#include "engine/storage/pages/page.h"

namespace roz {

class TABSPageController {
 public:
  explicit TABSPageController(TABSPage* page = nullptr) : Page(page) {}
  virtual ~TABSPageController() = default;

  TABSPage* Page;  // borrowed: pinned by whoever made the view

  // Only for a page that is in no list yet.
  void SetPageNo(int32_t page_no) { Page->PageNo = page_no; }
  int32_t GetPageNo() const { return Page->PageNo; }
  uint16_t GetPageSize() const { return Page->PageSize(); }
  void SetDirty() { Page->MarkDirty(); }
  // Announces a change of `count` bytes from `at`, a place in the page.
  void SetDirtyBytes(const uint8_t* at, int32_t count) {
    Page->MarkDirtyBytes(static_cast<int32_t>(at - Page->Buffer()), count);
  }
  uint8_t* GetData() const { return Page->Data(); }
  int32_t GetDataSize() const { return Page->DataSize(); }
  void ResizeBuffer(int32_t new_size) { Page->ResizeBuffer(new_size); }
};

}  // namespace roz
