// TABSPage: one page of a database held in memory by the page cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/memory/memory_manager.h"

namespace roz {

class TABSPage;
class TABSPageManager;
class TABSSortedPageList;

class TABSPage {
 public:
  explicit TABSPage(TABSPageManager& owner);
  ~TABSPage();
  TABSPage(const TABSPage&) = delete;
  TABSPage& operator=(const TABSPage&) = delete;

  TABSPageManager& Owner() const { return owner_; }

  // Changed only while the page is in no list: lists are keyed by it.
  int32_t PageNo = -1;
  bool Dirty = false;
  int32_t UseCount = 0;
  int32_t SessionID = 0;  // the session of the latest pin
  bool JustRead = false;  // read from the file since it was last released
  bool Encrypt = true;    // false for pages that are never encrypted

  // Call before the page's bytes change: an open savepoint of the session
  // that pins the page keeps what it held first. Pages that are only read
  // under a savepoint are never copied.
  void MarkDirty() {
    if (save_pending_ != 0) SaveBeforeChange();
    Dirty = true;
    in_slot_ = false;
  }
  // The same for a change of only `count` bytes from `offset` (counted from
  // the page's first byte, header included): an open savepoint keeps just
  // those bytes, where MarkDirty keeps the whole page. Call it again for
  // each further range the pin changes; a MarkDirty later covers the rest.
  void MarkDirtyBytes(int32_t offset, int32_t count) {
    if (save_pending_ != 0) SaveBytesBeforeChange(offset, count);
    Dirty = true;
    in_slot_ = false;
  }

  // The same for the `length` bytes from `offset` about to move by `shift`
  // bytes within themselves (towards the end when positive), as a memmove
  // of all but |shift| of them does; the bytes the move vacates may then
  // be written without another call. An open savepoint keeps only the
  // |shift| bytes the move pushes out and moves the rest back.
  void MarkDirtyShift(int32_t offset, int32_t length, int32_t shift) {
    if (save_pending_ != 0) SaveShiftBeforeChange(offset, length, shift);
    Dirty = true;
    in_slot_ = false;
  }

  // PageSize zero bytes, then the header of a new page.
  void AllocBuffer();
  // A buffer the caller fills whole at once (a page read): not zeroed, as
  // a scan that misses the cache reads one per record. Both take the buffer
  // of a page that left the cache when the manager kept one.
  void AllocBufferForRead();
  void InitHeader();
  // Points the page at storage the manager owns (the in-memory engine).
  void BorrowBuffer(uint8_t* buffer);
  // Grows the buffer to new_size bytes, taking ownership of a borrowed one.
  void ResizeBuffer(int32_t new_size);

  uint8_t* Buffer() const { return buffer_; }
  bool OwnsBuffer() const { return owned_buffer_ != nullptr || buffer_ == nullptr; }
  uint8_t* Header() const { return buffer_; }
  uint8_t* Data() const { return buffer_ + HeaderSize(); }
  int32_t DataSize() const;
  uint16_t HeaderSize() const;
  uint16_t PageSize() const;

  // Version stamps the disk manager keeps per session in multi-user mode.
  bool GetSessionStamp(int32_t session_id, uint32_t& stamp) const;
  void SetSessionStamp(int32_t session_id, uint32_t stamp);

  // Rereads the page when another process changed it (the manager decides).
  void ReloadIfChanged();

  // The list that holds the page: the shared list or a session's dirty list.
  TABSSortedPageList* List() const { return list_; }
  int64_t LastUse() const { return last_use_; }
  // Set while the page is pinned in the shared list and another session's
  // commit wrote or freed its number: the page leaves the cache at its last
  // release and a change made to it can never be committed.
  bool Superseded() const { return superseded_; }

 private:
  friend class TABSSortedPageList;
  friend class TABSPageManager;

  TABSPageManager& owner_;
  MemBlock owned_buffer_;
  int32_t owned_size_ = 0;  // bytes of owned_buffer_
  uint8_t* buffer_ = nullptr;
  bool superseded_ = false;
  // The savepoint that last handled this page, so that it is copied or
  // noted once per savepoint.
  uint64_t savepoint_mark_ = 0;
  // The serial of the savepoint under which the page was pinned and not
  // yet handled; zero when none.
  uint64_t save_pending_ = 0;
  // The savepoint that kept byte ranges of this page: it must stay in
  // memory until that savepoint ends, as a fully copied page does.
  uint64_t ranges_mark_ = 0;
#ifndef NDEBUG
  // The bytes at that pin, to catch a change made before MarkDirty, and
  // where the savepoint's log stood then, to catch a change outside the
  // ranges MarkDirtyBytes and MarkDirtyShift announced.
  uint64_t pin_checksum_ = 0;
  size_t pin_log_at_ = 0;
#endif
  void SaveBeforeChange();
  void SaveBytesBeforeChange(int32_t offset, int32_t count);
  void SaveShiftBeforeChange(int32_t offset, int32_t length, int32_t shift);

  // Hooks of the list that holds the page.
  TABSSortedPageList* list_ = nullptr;
  TABSPage* older_ = nullptr;  // the next older entry of the number
  // Where the page stands in a list's number order, and when it was listed
  // (the newer of two entries of a number comes first).
  size_t order_at_ = 0;
  int64_t listed_at_ = 0;
  TABSPage* lru_prev_ = nullptr;
  TABSPage* lru_next_ = nullptr;
  int64_t last_use_ = 0;
  // A session's changed page released since the spill walk last passed it:
  // the walk moves it to the recent end once instead of spilling it. A mark
  // costs a release less than moving the page in the recency order, whose
  // neighbours are seldom in the processor's cache.
  bool used_since_walk_ = false;
  // Read back from the session's spill slot and not announced as changed
  // since: the slot still holds these bytes, so leaving memory again costs
  // no write. Pages read only (a record compared during a key search) come
  // back far more often than changed ones.
  bool in_slot_ = false;
#ifndef NDEBUG
  // The bytes as they came back, to catch a change MarkDirty never heard of.
  uint64_t slot_checksum_ = 0;
#endif

  // Few sessions touch one page: a small vector sorted by session.
  std::vector<std::pair<int32_t, uint32_t>> session_stamps_;
};

}  // namespace roz
