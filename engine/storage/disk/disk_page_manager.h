// TABSDiskPageManager: the page manager of a disk database, and the layout
// of the database file.
//
// The layout of the file (header, password check block, lock bytes, page
// offsets) is in disk_file_layout.h; this class reads and writes the pages
// at those offsets, enciphered when the database is, and commits a
// session's pages through the journal under the database lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/crypto/buffer_coder.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/storage/disk/disk_file_layout.h"
#include "engine/storage/file/database_file.h"
#include "engine/storage/file/journal.h"
#include "engine/storage/pages/page_manager.h"

namespace roz {

class TABSDatabaseFreeSpaceManager;
class TABSDiskTablePagesCacheManager;
class TABSLockWaiter;

inline constexpr int32_t kSystemSession = -2;

// Native codes this file adds.
inline constexpr int32_t kGrowLimitCode = 10517;
inline constexpr int32_t kUnknownCipherCode = 10518;
inline constexpr int32_t kDatabaseFailedCode = 10547;
// A change to a database opened read-only, refused before anything is written.
inline constexpr int32_t kReadOnlyDatabaseCode = 10565;

class TABSDiskPageManager : public TABSPageManager {
 public:
  // `waiter` (borrowed) paces every lock retry; nil takes the real clock.
  explicit TABSDiskPageManager(TABSLockWaiter* waiter = nullptr);
  ~TABSDiskPageManager() override;

  void CreateDatabase(const std::string& file_name, const TABSPassword& password, uint16_t page_size,
                      uint16_t pages_per_extent);
  void OpenDatabase(const std::string& file_name, const TABSPassword& password, bool& read_only,
                    bool& repair_needed, bool exclusive, bool& multi_user);
  void CloseDatabase();
  bool IsOpen() const { return file_.Opened(); }

  TABSDatabaseHeader& Header() { return header_; }
  void ReadHeader();
  void WriteHeader(bool check_external);
  bool IsEncrypted() const { return header_.Encrypted != 0; }
  uint8_t CipherId() const { return cipher_id_; }
  bool ReadOnly() const { return read_only_; }
  // A reader of a file another process writes is not the sole writer.
  bool SoleWriter() const override { return !MultiUser && !in_use_elsewhere_; }
  // From now on this process only reads: another process holds the file
  // (single-user, its connection slots). Changes raise kReadOnlyDatabaseCode.
  void RefuseWrites() {
    read_only_ = true;
    in_use_elsewhere_ = true;
  }
  // Raises kReadOnlyDatabaseCode when this process may not change the file.
  void CheckWritable() const {
    if (read_only_) RaiseReadOnly();
  }
  bool Exclusive = false;

  // The database lock is re-entrant within the manager.
  bool LockDatabase();
  bool UnlockDatabase();
  int32_t DatabaseLockCount() const { return database_lock_count_; }
  bool LockTables();
  bool UnlockTables();

  int32_t GetNextObjectID();
  void GrowFile(int32_t pages);
  void TruncateFile(int32_t pages);
  void TrimFile();

  void ReadRaw(void* buffer, int32_t page_no, int32_t count, int32_t offset_in_page);
  void WriteRaw(const void* buffer, int32_t page_no, int32_t count, int32_t offset_in_page);
  bool LockPageByte(int32_t page_no, int32_t offset_in_page);
  bool UnlockPageByte(int32_t page_no, int32_t offset_in_page);
  bool IsPageByteLocked(int32_t page_no, int32_t offset_in_page);
  bool IsPageRegionLocked(int32_t page_no, int32_t offset_in_page, int32_t count);

  int32_t ReadPageVersion(int32_t page_no);
  void WritePageVersion(int32_t page_no, int32_t version);

  int32_t GetPageCount() override;
  bool IsPageVersionCurrent(int32_t session_id, TABSPage& page) override;
  void StorePageVersion(int32_t session_id, TABSPage& page) override;
  void AllocatePage(TABSPage& page) override;
  void FreePage(int32_t page_no) override;
  bool ReadPage(TABSPage& page) override;
  void WritePage(TABSPage& page) override;
  // A free-space map page (never enciphered) of which only `count` data
  // bytes from `data_offset` changed: writes those and the advanced
  // version, leaving the file as a whole-page write would.
  void WriteMapPageBytes(TABSPage& page, int32_t data_offset, int32_t count);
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
  TABSJournal* Journal() { return journal_.get(); }

  TABSDatabaseFreeSpaceManager& FreeSpaceManager();
  TABSDiskTablePagesCacheManager& PagesCacheManager() { return *pages_cache_manager_; }
  TABSDatabaseFile& File() { return file_; }
  TABSLockWaiter& Waiter() { return waiter_; }

  const TABSDiskFileLayout& Layout() const { return layout_; }
  int64_t HeaderOffset() const { return layout_.HeaderOffset(); }
  int64_t PagesOffset() const { return layout_.PagesOffset(); }
  int64_t PageOffset(int32_t page_no) const { return layout_.PageOffset(page_no, PageSize()); }

 private:
  void CheckHeader(const TABSDatabaseHeader& header) const;
  void MakeCoder(uint8_t cipher_id, const std::string& password);
  bool IsPlainPage(const TABSPage& page);
  // Advances the page's version and gives its bytes as stored (enciphered
  // in a scratch page when the database is).
  const uint8_t* StoredBytes(TABSPage& page);
  void CloseQuietly() noexcept;
  [[noreturn]] void RaiseReadOnly() const;
  void CheckNotFailed() const;
  TABSDatabaseFile& WritableFile();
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

  TABSLockWaiter& waiter_;
  TABSDatabaseFile file_;
  std::unique_ptr<TABSDatabaseFreeSpaceManager> free_space_;
  std::unique_ptr<TABSDiskTablePagesCacheManager> pages_cache_manager_;
  std::unique_ptr<TBufferCoder> coder_;
  std::unique_ptr<TABSJournal> journal_;
  bool failed_ = false;
  bool last_commit_durable_ = false;
  int32_t open_recovered_pages_ = -1;
  uint8_t open_header_state_ = 2;
  MemBlock scratch_;  // one page, for enciphered writes
  TABSDatabaseHeader header_;
  uint8_t cipher_id_ = 0;
  bool read_only_ = false;
  bool in_use_elsewhere_ = false;  // read-only because another process holds the file
  int32_t database_lock_count_ = 0;
  int32_t last_object_id_ = 0;  // read-only opens: ids handed out so far
  TABSDiskFileLayout layout_;
};

// Holds the database lock for a scope, taken with RetryLock; raises `code`
// "Database is locked" when it cannot be had.
class TABSDatabaseLockHolder {
 public:
  TABSDatabaseLockHolder(TABSDiskPageManager& manager, int32_t code, int32_t tries = -1);
  ~TABSDatabaseLockHolder();
  TABSDatabaseLockHolder(const TABSDatabaseLockHolder&) = delete;
  TABSDatabaseLockHolder& operator=(const TABSDatabaseLockHolder&) = delete;

 private:
  TABSDiskPageManager& manager_;
};

}  // namespace roz
