// TABSPageManager: the page cache every database reaches its pages through.
//
// Subclasses supply the page input and output (file, memory, temporary
// file). The base pins pages for the session that uses them, keeps each
// session's changed pages apart until it commits (other sessions go on
// seeing the committed state), writes them at commit, drops them at
// rollback and bounds the shared pages by least-recently-used eviction.
// It takes no lock: callers hold the lock of the database that owns it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "engine/storage/pages/page.h"
#include "engine/storage/file/page_header.h"
#include "engine/storage/pages/sorted_page_list.h"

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

  // The open savepoint, when Depth > 0: what it must undo is kept for the
  // pages the session touched since, never for its whole dirty set.
  struct SavedPage {
    int32_t PageNo;
    uint8_t* Target;  // where the bytes go back when the page is gone
    bool Dirty;
    size_t Copy;      // buffer index in the manager's pool
  };
  struct Savepoint {
    int32_t Depth = 0;
    uint64_t Serial = 0;
    size_t AddedCount = 0;
    size_t RemovedCount = 0;
    int32_t ConflictPageNo = -1;
    std::vector<SavedPage> Copies;
    std::vector<int32_t> Noted;  // clean shared pages pinned since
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
  // order, without writing it.
  void VisitPagesToWrite(int32_t session_id, const std::function<void(TABSPage&)>& visit);
  // Drops every unpinned page of the shared cache (the file changed under
  // it, as after a journal rollback); the sessions' own pages stay.
  void DropCleanPages() noexcept;

  // Moves whenever what a session reads may have changed other than by its
  // own writes: a commit, a rollback, pages dropped or freed.
  uint64_t Generation() const { return generation_; }
  // Whether only this manager's sessions change the store while it is open.
  virtual bool SoleWriter() const { return !MultiUser; }

  int32_t Capacity() const { return capacity_; }
  void SetCapacity(int32_t capacity) { capacity_ = capacity; }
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

  int32_t PageCount = 0;

 private:
  TABSSessionPages* FindSession(int32_t session_id);
  TABSSessionPages& SessionPages(int32_t session_id);  // finds or adds
  TABSPage* ReadIntoSharedList(int32_t session_id, int32_t page_no, uint16_t page_type);
  // The page number was just written, allocated or freed: older cached
  // copies leave the cache and other sessions' changes to it conflict.
  void Supersede(int32_t page_no, int32_t session_id);
  void DropRemovedPages(TABSSessionPages& pages);
  // The session's pages leave it for the shared list, written first when
  // `write` is set.
  void AdoptPages(TABSSessionPages& pages, bool write);
  void EvictOverCapacity();
  friend class TABSPage;
  // The session pins a page while its savepoint is open: nothing is kept
  // yet, the page only learns that a change must be announced.
  void SavepointPin(TABSSessionPages& pages, TABSPage& page);
  // The pinned page is about to change (TABSPage::MarkDirty): a clean
  // shared page is noted, any other one copied, once per savepoint.
  void SavepointChange(TABSPage& page);
  void EndSavepoint(TABSSessionPages& pages) noexcept;
  static void DestroyPage(TABSPage* page);
  void FreeEverything() noexcept;

  std::map<int32_t, TABSSessionPages> sessions_;
  TABSSortedPageList shared_;
  int32_t capacity_;
  uint16_t page_size_ = 0;
  uint16_t page_header_size_ = 0;
  uint64_t savepoint_serial_ = 0;
  uint64_t generation_ = 0;
  std::vector<MemBlock> copy_pool_;   // savepoint copy buffers, reused
  std::vector<size_t> free_copies_;   // indexes of the idle ones
};

}  // namespace roz
