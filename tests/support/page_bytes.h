// Page-byte helpers for page manager tests: each pins a page, reads or
// writes the start of its data and releases it at once.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/storage/pages/page_header.h"
#include "engine/storage/pages/page_manager.h"

namespace roz::test {

// A new page of the session whose first data byte is `byte`, released but
// not committed.
inline int32_t AddPageWithByte(TABSPageManager& store, int32_t session, uint8_t byte,
                               uint16_t type = ptTableRecord) {
  TABSPage* page = store.AddPage(session, type);
  page->Data()[0] = byte;
  int32_t page_no = page->PageNo;
  store.PutPage(*page);
  return page_no;
}

// The same, committed.
inline int32_t AddCommittedPage(TABSPageManager& store, int32_t session, uint8_t byte,
                                uint16_t type = ptTableRecord) {
  int32_t page_no = AddPageWithByte(store, session, byte, type);
  store.Commit(session);
  return page_no;
}

// A new page of the session with every data byte `fill`, released but not
// committed.
inline int32_t AddFilledPage(TABSPageManager& store, int32_t session, uint8_t fill, uint16_t type) {
  TABSPage* page = store.AddPage(session, type);
  std::memset(page->Data(), fill, static_cast<size_t>(page->DataSize()));
  int32_t page_no = page->PageNo;
  store.PutPage(*page);
  return page_no;
}

// A new page of the session whose data begins with `text`, committed.
inline int32_t AddCommittedText(TABSPageManager& store, int32_t session, std::string_view text, uint16_t type) {
  TABSPage* page = store.AddPage(session, type);
  std::memcpy(page->Data(), text.data(), text.size());
  int32_t page_no = page->PageNo;
  store.PutPage(*page);
  store.Commit(session);
  return page_no;
}

inline uint8_t ReadPageByte(TABSPageManager& store, int32_t session, int32_t page_no) {
  TABSPage* page = store.GetPage(session, page_no, kAnyPageType, false);
  uint8_t byte = page->Data()[0];
  store.PutPage(*page);
  return byte;
}

// The first `size` data bytes of the page, as text.
inline std::string ReadPageText(TABSPageManager& store, int32_t session, int32_t page_no, size_t size) {
  TABSPage* page = store.GetPage(session, page_no, kAnyPageType, false);
  std::string text(reinterpret_cast<const char*>(page->Data()), size);
  store.PutPage(*page);
  return text;
}

// Sets the first data byte and marks the page dirty.
inline void WritePageByte(TABSPageManager& store, int32_t session, int32_t page_no, uint8_t byte) {
  TABSPage* page = store.GetPage(session, page_no, kAnyPageType, false);
  page->MarkDirty();
  page->Data()[0] = byte;
  store.PutPage(*page);
}

}  // namespace roz::test
