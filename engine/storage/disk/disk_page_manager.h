// TABSDiskPageManager: the page manager of a disk database.
//
// On the database file's page manager (file/file_page_manager.h: header,
// locks, file size, direct page bytes at the places the file layout
// gives), this class creates and opens the file, reads and writes the
// cache's pages, enciphered when the database is, and commits a session's
// pages through the journal under the database lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/crypto/buffer_coder.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/storage/file/file_page_manager.h"
#include "engine/storage/file/journal.h"

namespace roz {

class TABSDiskTablePagesCacheManager;
class TABSLockWaiter;

// Native codes this file adds.
inline constexpr int32_t kUnknownCipherCode = 10518;

class TABSDiskPageManager : public TABSFilePageManager {
 public:
  // `waiter` (borrowed) paces every lock retry; nil takes the real clock.
  explicit TABSDiskPageManager(TABSLockWaiter* waiter = nullptr);
  ~TABSDiskPageManager() override;

  void CreateDatabase(const std::string& file_name, const TABSPassword& password, uint16_t page_size,
                      uint16_t pages_per_extent);
  void OpenDatabase(const std::string& file_name, const TABSPassword& password, bool& read_only,
                    bool& repair_needed, bool exclusive, bool& multi_user);
  void CloseDatabase();

  uint8_t CipherId() const { return cipher_id_; }

  int32_t GetNextObjectID();
  void TrimFile();

  int32_t GetPageCount() override;
  bool IsPageVersionCurrent(int32_t session_id, TABSPage& page) override;
  void StorePageVersion(int32_t session_id, TABSPage& page) override;
  void AllocatePage(TABSPage& page) override;
  void FreePage(int32_t page_no) override;
  bool ReadPage(TABSPage& page) override;
  void WritePage(TABSPage& page) override;
  void RemovePage(int32_t session_id, int32_t page_no) override;
  // The base's steps around a journalled write: the pre-images of the
  // committed pages go to the journal before the pages are written, and
  // removed pages are freed only after the commit point.
  void Commit(int32_t session_id) override;
  void ReloadIfChanged(TABSPage& page) override;

  // Rolls back a hot journal (the database lock must be held); the number
  // of pages restored, -1 when nothing was.
  int32_t RecoverHotJournal();
  // For a process taking a table lock: a journal left non-empty by a writer
  // that died is rolled back when the database byte can be had at once.
  void RecoverLeftJournal();
  // Pages restored by the recovery of the open, -1 when none ran.
  int32_t OpenRecoveredPages() const { return open_recovered_pages_; }
  // Header state found at open, before any recovery.
  uint8_t OpenHeaderState() const { return open_header_state_; }
  // A failed commit could not be rolled back: writes are refused until the
  // database is reopened.
  bool Failed() const { return failed_; }
  // Whether the last Commit is on disk with nothing a flush must add: its
  // commit point was synced, and what it wrote after only freed pages,
  // leaving the header's page figures alone. The next commit's syncs take
  // those writes along.
  bool LastCommitDurable() const { return last_commit_durable_; }
  // Commit syncs: off for a file that nothing relies on yet (one being built
  // before it takes its place), commits are written without a sync (see
  // TABSJournal::SetSyncing). Turning them on again syncs the file once,
  // and so does closing the file while they are off. On at every open.
  void SetCommitSyncs(bool on);
  bool CommitSyncs() const { return commit_syncs_; }
  TABSJournal* Journal() { return journal_.get(); }

  TABSDiskTablePagesCacheManager& PagesCacheManager() { return *pages_cache_manager_; }

 private:
  void MakeCoder(uint8_t cipher_id, const std::string& password);
  bool IsPlainPage(const TABSPage& page);
  // Advances the page's version and gives its bytes as stored (enciphered
  // in a scratch page when the database is).
  const uint8_t* StoredBytes(TABSPage& page);
  void CloseQuietly() noexcept;
  void MakeJournal(const std::string& file_name);
  // Writes the pages the session's commit keeps, and the header, through
  // the journal; a failure leaves the file and the session's pages as
  // they were.
  void WriteThroughJournal(const TABSSessionPages& pages);
  void RemoveJournalIfIdle() noexcept;
  // Changed pages beyond the cache's capacity spill beside the database.
  std::string SpillFolder() const override;
  void EncodeSpilled(const TABSPage& page, uint8_t* bytes) override;
  void DecodeSpilled(TABSPage& page) override;
  void CheckPageToRead(int32_t page_no) override;

  std::unique_ptr<TABSDiskTablePagesCacheManager> pages_cache_manager_;
  std::unique_ptr<TBufferCoder> coder_;
  std::unique_ptr<TABSJournal> journal_;
  bool last_commit_durable_ = false;
  bool commit_syncs_ = true;
  int32_t open_recovered_pages_ = -1;
  uint8_t open_header_state_ = 2;
  MemBlock scratch_;  // one page, for enciphered writes
  uint8_t cipher_id_ = 0;
  int32_t last_object_id_ = 0;  // read-only opens: ids handed out so far
};

}  // namespace roz
