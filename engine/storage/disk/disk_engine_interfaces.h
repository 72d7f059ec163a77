// What the session and cursor layer asks of the disk engine beyond the
// database and table data bases: the settings a disk database is made with,
// its password, repair mode and file, and a disk table's locks between
// processes, its stored counters and its release when no cursor uses it.
//
// The disk database data and disk table data implement these next to their
// bases; a database or table data that does not is not on disk (in-memory
// or temporary), and the callers treat it so. The disk engine registers the
// factory that makes its database data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/crypto/buffer_coder.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/values/record_address.h"

namespace roz {

class TABSDatabaseData;
class TABSLockWaiter;

// The file a database lives in, as the file system knows it: one file
// reached by several paths has one identity.
struct TABSFileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const TABSFileIdentity&) const = default;
};

// What a new disk database data is made with.
struct TABSDiskDatabaseSettings {
  std::string FileName;
  std::string SessionName;  // empty in single-user mode
  bool ReadOnly = false;
  int32_t MaxConnections = 0;
  TABSPassword Password;
  int32_t PageSize = 4096;
  int32_t PagesPerExtent = 8;
  TABSLockWaiter* Waiter = nullptr;  // paces lock retries; nil: the real clock
};

// How often and how far apart a lock is tried.
struct TABSLockRetry {
  int32_t Tries = 1;
  int32_t DelayMs = 0;
};

class IDiskDatabaseData {
 public:
  virtual ~IDiskDatabaseData() = default;

  // The password record: after a connect, the file's.
  virtual const TABSPassword& Password() const = 0;
  virtual bool IsEncrypted() const = 0;
  virtual int32_t PageSize() const = 0;
  virtual int32_t PagesPerExtent() const = 0;
  virtual int32_t MaxConnections() const = 0;
  virtual const std::string& SessionName() const = 0;
  // Cuts the unused pages off the end of the file.
  virtual void TruncateFile() = 0;
  // Off while a file is built that nothing relies on yet: its commits are
  // not synced; turning them on again (or closing) syncs the file once.
  // Raises when that sync fails. Every open starts with them on.
  virtual void SetCommitSyncs(bool on) = 0;
  virtual bool GetRepairMode() const = 0;
  virtual void SetRepairMode(bool repair_mode) = 0;
  // The format version in the file's header (older files need converting).
  virtual double FileVersion() const = 0;
  // The identity of the file the engine has open (fstat of its descriptor);
  // false while no file is open.
  virtual bool OpenedFileIdentity(TABSFileIdentity& identity) const = 0;
};

class IDiskTableData {
 public:
  virtual ~IDiskTableData() = default;

  // Lock kinds: 1 read, 2 edit, 3 transaction write, 4 write. True at once
  // in a single-user database.
  virtual bool LockTable(int32_t session_id, const TABSTableLockRequest& request) = 0;
  virtual bool UnlockTable(int32_t session_id, uint8_t lock_kind, TIgnoreIfNotHeld ignore_if_not_held) = 0;
  virtual bool LockRecord(int32_t session_id, RecordID record_id, TABSLockRetry retry) = 0;
  virtual bool UnlockRecord(int32_t session_id, RecordID record_id) = 0;
  // Re-reads the stored counters and record count unless the session's
  // table cache holds them.
  virtual void ReloadMostUpdated(int32_t session_id) = 0;
  // Releases the BLOB data held for a record image, modified data too.
  virtual void ReleaseRecordBlobs(uint8_t* buffer) = 0;
  // Frees the table data when no cursor uses it; it must not be used after.
  virtual void FreeIfUnused() = 0;
  // True when the record at `address`, as the session sees it now, is for
  // certain the one its last read here gave, and `values` (when not null)
  // hold that read's first `size` bytes. False means "read it to know".
  virtual bool StoredAsRead(int32_t, RecordID, const uint8_t*, int32_t) { return false; }
};

// The disk engine's database data of a file, not yet connected.
using TABSDiskDatabaseFactory = std::function<std::unique_ptr<TABSDatabaseData>(const TABSDiskDatabaseSettings&)>;
// Registers the factory (nil takes it away).
void RegisterDiskDatabaseFactory(TABSDiskDatabaseFactory factory);
// Registers the factory only while none is registered.
void RegisterDiskDatabaseFactoryIfNone(TABSDiskDatabaseFactory factory);
// Raises 30602 while no disk engine is registered.
std::unique_ptr<TABSDatabaseData> CreateDiskDatabaseData(const TABSDiskDatabaseSettings& settings);

// The disk side of a database or table data, or nil when it is not on disk.
IDiskDatabaseData* AsDiskDatabase(TABSDatabaseData* database_data);
IDiskTableData* AsDiskTable(TABSTableData* table_data);

}  // namespace roz
