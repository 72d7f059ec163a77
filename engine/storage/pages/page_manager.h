// TABSPageManager: the page cache every database reaches its pages through.
//
// Subclasses supply the page input and output (file, memory, temporary
// file). The base pins pages for the session that uses them, keeps each
// session's changed pages apart until it commits (other sessions go on
// seeing the committed state), writes them at commit, drops them at
// rollback and bounds the shared pages by least-recently-used eviction.
// It takes no lock: callers hold the lock of the database that owns it.
// Pins, eviction and the sessions' page sets are in page_manager.cpp; the
// commit and rollback in page_manager_commit.cpp; the spill file below in
// page_manager_spill.cpp; savepoints in page_manager_savepoints.cpp.
//
// Bounded transactions. A session's changed pages stay private until its
// commit, so a transaction larger than memory cannot keep them all there.
// A manager whose store names a spill folder (the disk database: its own
// folder) lets the least recently used of them, beyond the cache's
// capacity for changed pages (DirtyLimit), leave memory for a spill file: one unnamed temporary file per
// manager, one page-size slot per spilled page number, enciphered as the
// database is. The database file itself is not touched before the commit,
// so other sessions and processes go on reading the committed state, and a
// crash leaves nothing to undo: the unnamed file vanishes with the process.
// Pages leave in batches, each page to a fresh slot: a sweep hands out the
// free slots in file order (the file grows only while less than half of it
// is free), so that a batch mostly goes in a few writes of adjacent slots.
// A spilled page comes back to memory when the session pins it again (it
// keeps its slot, so leaving again costs no write when the page was not
// changed since); the commit reads
// each spilled page back once, in the ascending order of the write, into
// one page-size buffer, so it never holds a second copy of the set. A
// rollback only forgets the slots. Pages an open savepoint covers, pinned
// pages and pages of which the session holds more than one copy stay in
// memory. The spill file is never synced: it adds no data sync to a
// commit. Its writes and size changes report to the write hooks as the
// database's do, so the kill and failing-disk tests reach them too. A
// failed spill write leaves the page in memory and gives up spilling until
// a session commits or rolls back: the transaction still commits, only
// unbounded.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/storage/pages/page.h"
#include "engine/storage/pages/savepoint_log.h"
#include "engine/storage/pages/page_header.h"
#include "engine/storage/pages/sorted_page_list.h"
#include "platform/os/file.h"

namespace roz {

class TABSStream;

// What one session has changed since its last commit or rollback.
struct TABSSessionPages {
  int32_t SessionID = 0;
  TABSSortedPageList DirtyPages;
  std::vector<int32_t> AddedPages;    // allocated by the session
  std::vector<int32_t> RemovedPages;  // to be freed at commit, in this order
  std::set<int32_t> RemovedSet;       // the same numbers, for lookups
  // The first page the session changed or removed that another session's
  // commit has since written or freed; -1 when none. Such a session can
  // only roll back: the first commit wins.
  int32_t ConflictPageNo = -1;
  // Pins the session holds now.
  int32_t PinCount = 0;
  // Changed pages whose bytes live in the manager's spill file. A page
  // number listed both here and in DirtyPages is the one in memory.
  struct SpilledPage {
    int64_t Slot = 0;
    bool Encrypt = true;
  };
  // Hashed: every pin of a page the session has not in memory asks it.
  std::unordered_map<int32_t, SpilledPage> Spilled;
  // Whether the session changed anything since its last commit or rollback.
  bool HasChanges() const {
    return DirtyPages.Count() > 0 || !Spilled.empty() || !AddedPages.empty() || !RemovedPages.empty();
  }

  // The open savepoint, when Depth > 0: what it must undo is kept for the
  // pages the session touched since, never for its whole dirty set. A
  // rollback puts the log's records back newest first, so the oldest bytes
  // of a page are the ones left.
  struct Savepoint {
    int32_t Depth = 0;
    uint64_t Serial = 0;
    size_t AddedCount = 0;
    size_t RemovedCount = 0;
    int32_t ConflictPageNo = -1;
    TABSSavepointLog Log;
    std::vector<uint32_t> Pooled;  // the copy buffers its Page records hold
    std::vector<int32_t> Noted;    // clean shared pages pinned since
  } Save;
};

class TABSPageManager {
 public:
  TABSPageManager();
  // Frees every page left, silently; call Close first to learn of
  // uncommitted changes.
  virtual ~TABSPageManager();
  TABSPageManager(const TABSPageManager&) = delete;
  TABSPageManager& operator=(const TABSPageManager&) = delete;

  // Raises 20097 while a session still has changed pages; otherwise drops
  // every cached page and session page set.
  void Close();

  virtual int32_t GetPageCount();
  virtual bool IsPageVersionCurrent(int32_t session_id, TABSPage& page);
  virtual void StorePageVersion(int32_t session_id, TABSPage& page);
  virtual void LoadFromStream(TABSStream& stream);
  virtual void SaveToStream(TABSStream& stream);
  // Gives the page a free page number and a buffer.
  virtual void AllocatePage(TABSPage& page) = 0;
  // Returns the page to free space.
  virtual void FreePage(int32_t page_no) = 0;
  // Fills the page's buffer from the store, allocating it when missing.
  virtual bool ReadPage(TABSPage& page) = 0;
  virtual void WritePage(TABSPage& page) = 0;
  virtual void RemovePage(int32_t session_id, int32_t page_no);
  virtual TABSPage* GetPage(int32_t session_id, int32_t page_no, uint16_t page_type, bool check_version);
  virtual void Commit(int32_t session_id);
  // Rereads a page that another process changed; nothing in a manager
  // whose store no other process shares.
  virtual void ReloadIfChanged(TABSPage& page);

  TABSPage* AddPage(int32_t session_id, uint16_t page_type);
  void PutPage(TABSPage& page);
  // Drops the session's changed pages and frees the pages it added. Stores
  // whose pages are used in place keep them instead, as Commit does.
  virtual void Rollback(int32_t session_id);

  // A savepoint of one session: RollbackToSavepoint brings the session's
  // pages back to what they were when it was set, ReleaseSavepoint keeps
  // the changes. Setting one while one is open joins it; only the outermost
  // release or rollback acts. Commit and Rollback end it. Pages pinned
  // before the savepoint was set and not pinned again since are not
  // covered. Users call the page's MarkDirty before they change its bytes;
  // pages only read are not copied.
  void SetSavepoint(int32_t session_id);
  void RollbackToSavepoint(int32_t session_id);
  void ReleaseSavepoint(int32_t session_id);

  // Commit in steps, which an owner composes with work of its own between
  // them; each step after the check relies on it having passed.
  //   CommitCheck  refuses before anything changes;
  //   CommitWrite  writes the session's pages through WritePage in
  //                ascending order, each joining the shared pages once
  //                written, so a failed write leaves it and the later ones
  //                dirty;
  //   CommitAdopt  for an owner that stored the pages itself (see
  //                VisitPagesToWrite): they all join the shared pages;
  //   CommitFree   frees the pages the session removed.
  // Commit runs CommitCheck, CommitWrite and CommitFree.
  void CommitCheck(int32_t session_id);
  void CommitWrite(int32_t session_id);
  void CommitAdopt(int32_t session_id);
  void CommitFree(int32_t session_id);
  // Calls `visit` for each page CommitWrite would write, in ascending
  // order, without writing it. Pages that spilled out of memory are not
  // visited: ForEachPageToWrite gives them too.
  void VisitPagesToWrite(int32_t session_id, const std::function<void(TABSPage&)>& visit);
  // Every page number the session's commit writes, in ascending order,
  // with its page when it is in memory, else nil (LoadSpilledPage reads it).
  void ForEachPageToWrite(int32_t session_id, const std::function<void(int32_t, TABSPage*)>& visit);
  // Fills `page` (in no list) with the session's spilled page `page_no`.
  void LoadSpilledPage(int32_t session_id, int32_t page_no, TABSPage& page);
  // Pages of the session now in the spill file, not in memory.
  int32_t SpilledPageCount(int32_t session_id) const;
  // Drops every unpinned page of the shared cache (the file changed under
  // it, as after a journal rollback); the sessions' own pages stay.
  void DropCleanPages() noexcept;

  // Moves whenever what a session reads may have changed other than by its
  // own writes: a commit, a rollback, pages dropped or freed.
  uint64_t Generation() const { return generation_; }
  // Whether only this manager's sessions change the store while it is open.
  virtual bool SoleWriter() const { return !MultiUser; }

  // Shared pages kept: 16384 at most (64 MiB of 4 KiB pages; fewer when
  // memory is short). Whole-table work fetches records in index order,
  // which jumps across the table's pages: with 2000 a join or GROUP BY over
  // some 50 MB of data read most pages from the file again and took 2 to 4
  // times longer at twice the data. While the sessions' changed pages in
  // memory fill their budget, the shared ones give way down to 1000, so
  // that a large transaction stays bounded (SharedLimit).
  int32_t Capacity() const { return capacity_; }
  // Changed pages a session keeps in memory before they spill: four times
  // the capacity up to kWriteCapacity, within 16 MiB of pages, never below
  // that capacity. A page
  // back from the spill file costs a read and, when it leaves again, a
  // write: the cache's capacity alone made a random-order bulk insert of
  // 100k rows 2.5 times slower. The room the shared pages leave unused
  // below their floor comes on top (DirtyLimit).
  int32_t DirtyCapacity() const { return dirty_capacity_; }
  // The changed pages a session keeps in memory now: DirtyCapacity and the
  // room the shared pages leave unused below their floor. A bulk insert
  // into a new table reads almost nothing shared, and the sum stays the
  // budget SharedLimit keeps.
  int32_t DirtyLimit() const {
    const int32_t floor = std::min(capacity_, kSharedFloor);
    return dirty_capacity_ + std::max(0, floor - shared_.Count());
  }
  void SetCapacity(int32_t capacity);
  uint16_t PageSize() const { return page_size_; }
  uint16_t PageHeaderSize() const { return page_header_size_; }
  int32_t PageDataSize() const { return page_size_ - page_header_size_; }

  const TABSSortedPageList& SharedPages() const { return shared_; }
  // The session's page set, or nil before the session needed one.
  const TABSSessionPages* FindSessionPages(int32_t session_id) const;

  bool MultiUser = false;

 protected:
  // A header is either absent (0) or a full disk page header.
  void SetPageSize(uint16_t page_size, uint16_t page_header_size);
  // Where a spill file may be made; empty (the default) keeps every changed
  // page in memory, as stores whose pages live in memory anyway want.
  virtual std::string SpillFolder() const { return {}; }
  // A page's bytes on their way to the spill file and back (in place):
  // a store that enciphers its pages enciphers them there too.
  virtual void EncodeSpilled(const TABSPage& page, uint8_t* bytes);
  virtual void DecodeSpilled(TABSPage& page);
  // Refuses a page number the store never hands out as a page of its own
  // (raises); asked before the page is read into the cache, so a number
  // found cached was asked of once already.
  virtual void CheckPageToRead(int32_t page_no);

  int32_t PageCount = 0;

 private:
  TABSSessionPages* FindSession(int32_t session_id) {
    if (last_session_ != nullptr && last_session_->SessionID == session_id) return last_session_;
    return FindOtherSession(session_id);
  }
  TABSSessionPages& SessionPages(int32_t session_id) {  // finds or adds
    if (last_session_ != nullptr && last_session_->SessionID == session_id) return *last_session_;
    return AddSessionPages(session_id);
  }
  TABSSessionPages* FindOtherSession(int32_t session_id);
  TABSSessionPages& AddSessionPages(int32_t session_id);
  TABSPage* ReadIntoSharedList(int32_t session_id, int32_t page_no, uint16_t page_type);
  // The page number was just written, allocated or freed: older cached
  // copies leave the cache and other sessions' changes to it conflict.
  void Supersede(int32_t page_no, int32_t session_id);
  void DropRemovedPages(TABSSessionPages& pages);
  // The session's pages leave it for the shared list, written first when
  // `write` is set.
  void AdoptPages(TABSSessionPages& pages, bool write);
  void EvictOverCapacity();
  int32_t SharedLimit() const;
  void UpdateDirtyCapacity();
  // Spills the session's least recently used changed pages while more
  // than the capacity of them are in memory, but not `released` (its
  // releaser may still look at it); never raises.
  void SpillOverCapacity(TABSSessionPages& pages, const TABSPage* released) noexcept;
  // Pages a walk sends to the spill file together, for a limit of changed
  // pages in memory.
  int32_t SpillBatchSize(int32_t limit) const;
  // Pages the spill buffer holds: a batch at most, within 256 KiB.
  int32_t SpillBufferPages() const;
  // Writes the pages (changed since their slot, if any, was written) to
  // fresh slots and drops them from memory; false when a write failed,
  // leaving the pages from the failed one on in memory.
  bool SpillBatch(TABSSessionPages& pages, TABSPage* const* batch, int32_t count) noexcept;
  // A free slot, the first at or after the sweep; throws when the slot map
  // cannot grow.
  int64_t TakeSlot();
  void FreeSlot(int64_t slot) noexcept;
  bool Spillable(const TABSSessionPages& pages, const TABSPage& page) const;
  // Brings a spilled page back among the session's changed pages, pinned
  // by nobody yet.
  TABSPage* Unspill(TABSSessionPages& pages, int32_t page_no, const TABSSessionPages::SpilledPage& spilled);
  void ReadSpilled(const TABSSessionPages::SpilledPage& spilled, TABSPage& page);
  // Writes `count` pages of the spill buffer, from its page `first`, to
  // adjacent slots from `slot` in one write; throws EOSError.
  void WriteSpillSlots(int64_t slot, int32_t first, int32_t count);
  // The session no longer needs the page's slot (the page left it).
  void ForgetSpilled(TABSSessionPages& pages, int32_t page_no) noexcept;
  void ForgetAllSpilled(TABSSessionPages& pages) noexcept;
  static std::vector<int32_t> SortedSpilled(const TABSSessionPages& pages);
  friend class TABSPage;
  // The session pins a page while its savepoint is open: nothing is kept
  // yet, the page only learns that a change must be announced.
  void SavepointPin(TABSSessionPages& pages, TABSPage& page);
#ifndef NDEBUG
  // The checksum of the page as it was pinned, when the changes since were
  // announced exactly.
  uint64_t PinnedChecksum(const TABSSessionPages& pages, const TABSPage& page) const;
  // What the consistency checks of savepoints and spilled pages compare.
  static uint64_t PageChecksum(const uint8_t* bytes, size_t size);
#endif
  // The pinned page is about to change (TABSPage::MarkDirty): a clean
  // shared page is noted, any other one copied, once per savepoint.
  void SavepointChange(TABSPage& page);
  // The same for `count` bytes from `offset` of the pinned page; a range of
  // half a page or more, or one outside the page, copies the whole page.
  void SavepointChangeBytes(TABSPage& page, int32_t offset, int32_t count);
  // The same for `length` bytes from `offset` about to move by `shift`
  // bytes within themselves (TABSPage::MarkDirtyShift).
  void SavepointChangeShift(TABSPage& page, int32_t offset, int32_t length, int32_t shift);
  // Keeps a Bytes or Shift record of the pinned page, unless the page
  // needs none or the whole page was kept instead.
  void SavepointKeep(TABSPage& page, const TABSSavepointLog::Entry& entry);
  // The session's open savepoint when the page's pending serial is still
  // its own; nil (and the page no longer pending) otherwise.
  TABSSessionPages* PendingSavepoint(TABSPage& page) {
    const uint64_t serial = page.save_pending_;
    TABSSessionPages* pages = FindSession(page.SessionID);
    if (pages == nullptr || pages->Save.Depth == 0 || pages->Save.Serial != serial ||
        page.savepoint_mark_ == serial) {
      page.save_pending_ = 0;
      return nullptr;
    }
    return pages;
  }
  void EndSavepoint(TABSSessionPages& pages) noexcept;
  // Deletes a page in no list, keeping its buffer as a spare when there
  // is room.
  void DestroyPage(TABSPage* page) noexcept;
  // A page-size buffer of a page that left memory, or nil.
  MemBlock TakeSpareBuffer() noexcept {
    if (spare_buffers_.empty()) return MemBlock();
    MemBlock buffer = std::move(spare_buffers_.back());
    spare_buffers_.pop_back();
    return buffer;
  }
  void FreeEverything() noexcept;

  // What the shared pages shrink to while sessions hold their full budget of
  // changed pages in memory.
  static constexpr int32_t kSharedFloor = 1000;
  // The capacity a transaction's budget of changed pages is reckoned from:
  // the read cache grew past it, the memory a large transaction takes did
  // not.
  static constexpr int32_t kWriteCapacity = 2000;

  std::map<int32_t, TABSSessionPages> sessions_;
  // The session asked for last: nearly every pin and release is of the same
  // one, and the map's nodes stay where they are until it is cleared.
  TABSSessionPages* last_session_ = nullptr;
  // Nothing walks the shared pages in number order.
  TABSSortedPageList shared_{TABSSortedPageList::Order::Recency};
  int32_t capacity_;
  int32_t dirty_capacity_ = 0;  // DirtyCapacity, asked at every release
  uint16_t page_size_ = 0;
  uint16_t page_header_size_ = 0;
  uint64_t savepoint_serial_ = 0;
  uint64_t generation_ = 0;
  std::vector<MemBlock> copy_pool_;   // savepoint copy buffers, reused
  // Buffers of pages that left memory, for the next pages read: a read that
  // misses the cache mostly follows an eviction, and a fresh page-size
  // block each time kept the allocator merging and splitting free chunks.
  // Reserved at construction, so that keeping one never allocates.
  static constexpr size_t kSpareBuffers = 8;
  std::vector<MemBlock> spare_buffers_;
  std::vector<size_t> free_copies_;   // indexes of the idle ones
  // The spill file, its slots (a bit set per slot in use) and the bytes of
  // one batch on their way to it.
  static constexpr int32_t kSpillBatch = 32;
  platform::File spill_file_;
  std::vector<uint64_t> slot_bits_;
  int64_t next_slot_ = 0;  // the file's slots
  int64_t sweep_ = 0;      // where TakeSlot looks first
  int64_t slots_in_use_ = 0;
  MemBlock spill_buffer_;
  bool spill_failed_ = false;
};

}  // namespace roz
