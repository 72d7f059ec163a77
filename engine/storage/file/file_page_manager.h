// TABSFilePageManager: the page manager of a database file, as the
// structures kept inside the file see it.
//
// The internal files, the free-space maps and the lock files live in the
// file's pages but also reach past the page cache: they read and write
// page bytes directly, lock single bytes of pages for other processes,
// read and write the header, grow and cut the file, and hold the database
// lock. This class keeps the state those calls need (the open file, its
// layout and header, the free-space maps, whether writes are allowed) and
// makes the calls, none of them virtual. The disk engine's page manager
// (disk/disk_page_manager.h) builds on it: creating and opening the file,
// its encryption, the page reads and writes of the cache and the
// journalled commit.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/file/database_file.h"
#include "engine/storage/file/database_file_layout.h"
#include "engine/storage/pages/page_manager.h"

namespace roz {

class TABSDatabaseFreeSpaceManager;
class TABSLockWaiter;

// The session the database's own structures (catalogue, internal files,
// page indexes) are changed under; the same number as the core's
// TABSBaseSession::kSystemSessionID.
inline constexpr int32_t kSystemSession = -2;

// Native codes of the database file's page manager.
inline constexpr int32_t kGrowLimitCode = 10517;
inline constexpr int32_t kDatabaseFailedCode = 10547;
// A change to a database opened read-only, refused before anything is written.
inline constexpr int32_t kReadOnlyDatabaseCode = 10565;

class TABSFilePageManager : public TABSPageManager {
 public:
  ~TABSFilePageManager() override;

  bool IsOpen() const { return file_.Opened(); }

  TABSDatabaseHeader& Header() { return header_; }
  void ReadHeader();
  void WriteHeader(bool check_external);
  bool IsEncrypted() const { return header_.Encrypted != 0; }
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

  void GrowFile(int32_t pages);
  void TruncateFile(int32_t pages);

  void ReadRaw(void* buffer, int32_t page_no, int32_t count, int32_t offset_in_page);
  void WriteRaw(const void* buffer, int32_t page_no, int32_t count, int32_t offset_in_page);
  bool LockPageByte(int32_t page_no, int32_t offset_in_page);
  bool UnlockPageByte(int32_t page_no, int32_t offset_in_page);
  bool IsPageByteLocked(int32_t page_no, int32_t offset_in_page);
  bool IsPageRegionLocked(int32_t page_no, int32_t offset_in_page, int32_t count);

  int32_t ReadPageVersion(int32_t page_no);
  void WritePageVersion(int32_t page_no, int32_t version);
  // A free-space map page (never enciphered) of which only `count` data
  // bytes from `data_offset` changed: writes those and the advanced
  // version, leaving the file as a whole-page write would.
  void WriteMapPageBytes(TABSPage& page, int32_t data_offset, int32_t count);

  // Raises 10459 while the file is not open. Inline: every page read from
  // the file asks it whether the page is a map page.
  TABSDatabaseFreeSpaceManager& FreeSpaceManager() {
    if (!free_space_) RaiseNotOpen();
    return *free_space_;
  }
  TABSDatabaseFile& File() { return file_; }
  TABSLockWaiter& Waiter() { return waiter_; }

  const TABSDatabaseFileLayout& Layout() const { return layout_; }
  int64_t HeaderOffset() const { return layout_.HeaderOffset(); }
  int64_t PagesOffset() const { return layout_.PagesOffset(); }
  int64_t PageOffset(int32_t page_no) const { return layout_.PageOffset(page_no, PageSize()); }

 protected:
  // `waiter` (borrowed) paces every lock retry; nil takes the real clock.
  explicit TABSFilePageManager(TABSLockWaiter* waiter);

  // Native codes the opening of the file raises too.
  static constexpr int32_t kNotOpenCode = 10459;
  static constexpr int32_t kReadHeaderCode = 10464;
  static constexpr int32_t kWritePageCode = 10469;
  static constexpr int32_t kBadFormatCode = 20237;

  void CheckHeader(const TABSDatabaseHeader& header) const;
  [[noreturn]] static void RaiseNotOpen();
  [[noreturn]] void RaiseReadOnly() const;
  void CheckNotFailed() const;
  // The file, for a write: raises while an earlier commit failed.
  TABSDatabaseFile& WritableFile();
  // Advances the version in a page header, as every write of the page does.
  static void AdvanceVersion(uint8_t* header);

  TABSLockWaiter& waiter_;
  TABSDatabaseFile file_;
  std::unique_ptr<TABSDatabaseFreeSpaceManager> free_space_;
  TABSDatabaseHeader header_;
  TABSDatabaseFileLayout layout_;
  bool failed_ = false;
  bool read_only_ = false;
  bool in_use_elsewhere_ = false;  // read-only because another process holds the file
  int32_t database_lock_count_ = 0;
};

// Holds the database lock for a scope, taken with RetryLock; raises `code`
// "Database is locked" when it cannot be had.
class TABSDatabaseLockHolder {
 public:
  TABSDatabaseLockHolder(TABSFilePageManager& manager, int32_t code, int32_t tries = -1);
  ~TABSDatabaseLockHolder();
  TABSDatabaseLockHolder(const TABSDatabaseLockHolder&) = delete;
  TABSDatabaseLockHolder& operator=(const TABSDatabaseLockHolder&) = delete;

 private:
  TABSFilePageManager& manager_;
};

}  // namespace roz
