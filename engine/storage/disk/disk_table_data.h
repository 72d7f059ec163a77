// TABSDiskTableData: one table of an open disk database, shared by every
// cursor of the process that opens it.
//
// Its state on disk lies in three internal files found through the table
// list: the metadata (field, index and constraint definitions, then the
// roots of the record-page and BLOB-page trees; ZLIB-compressed), the
// most-updated state (TABSDiskTableState, disk_table_state.h) and the
// table's lock file.
//
// Its parts, one file each: the table's life (create, open and close with
// the warm table kept between opens, empty, rename, delete) and metadata in
// disk_table_data.cpp; record operations with BLOBs and indexes in
// disk_table_records.cpp; the multi-user table and record locks and the
// reading operations under a read lock in disk_table_read_locks.cpp; the
// table check and the repair on open in disk_table_check.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/disk/disk_engine_interfaces.h"
#include "engine/storage/disk/disk_table_state.h"
#include "engine/storage/table/table_data.h"

namespace roz {

class TABSDiskBlobManager;
class TABSDiskDatabaseData;
class TABSDiskPageManager;
class TABSDiskRecordManager;
class TABSInternalDBTransactedAccessFile;
class TABSTableLocksFile;
class TABSTemporaryPageManager;

inline constexpr int32_t kDamagedMostUpdatedCode = 10548;
inline constexpr int32_t kTableNotOpenCode = 10549;
inline constexpr int32_t kIndexCountCode = 10550;
// A table to create with BLOB settings that a stored definition may not
// hold (field_def.h).
inline constexpr int32_t kBlobSettingsCode = 20320;
// Table check faults: the records on the pages against the record count,
// an index entry against its record.
inline constexpr int32_t kRecordCountCode = 10563;
inline constexpr int32_t kIndexEntryFaultCode = 10564;

class TABSDiskTableData : public TABSTableData, public IDiskTableData {
 public:
  explicit TABSDiskTableData(TABSDiskDatabaseData& database_data);
  ~TABSDiskTableData() override;
  IDiskTableData* DiskSide() override { return this; }

  void CreateRecordManager() override;
  void SetFieldDefs(TABSFieldDefs& field_defs) override;
  void SetIndexDefs(TABSIndexDefs& index_defs) override;
  void SetConstraintDefs(TABSConstraintDefs& constraint_defs) override;
  void CreateTable(TABSCursor& cursor, TABSFieldDefs& field_defs, TABSIndexDefs& index_defs,
                   TABSConstraintDefs& constraint_defs) override;
  void DeleteTable(TABSCursor* cursor, TForceDelete force) override;
  void EmptyTable(TABSCursor* cursor) override;
  void RenameTable(const std::string& new_name, TABSCursor* cursor) override;
  void OpenCursor(TABSCursor& cursor) override;
  void CloseCursor(TABSCursor& cursor) override;
  void Commit(int32_t session_id, TInTransaction in_transaction) override;
  void RenameField(const std::string& old_name, const std::string& new_name) override;
  void AddIndex(TABSIndexDef& index_def, TABSCursor& cursor) override;
  void DeleteIndex(int32_t index_id, TABSCursor* cursor) override;
  int64_t GetRecordPositionCount(int32_t session_id) override;
  int64_t RecordIDToPosition(RecordID record_id) override;
  void PositionToRecordID(RecordID& record_id, int64_t position) override;
  void FreeRecordBuffer(uint8_t* buffer) override;
  TABSGetRecordResult GetRecord(TABSCursor& cursor, TABSGetRecordMode mode) override;
  int64_t SkipEqualKeys(TABSCursor& cursor, std::span<const int32_t> field_nos) override;
  bool Locate(TABSCursor& cursor, IExpression& expression) override;
  bool FindKey(TABSCursor& cursor, uint8_t kind) override;
  void WriteBlob(TABSCursor& cursor, ILocalBLOBStream& blob_stream) override;
  void FreeBlob(uint8_t* buffer, int32_t field_no) override;
  std::unique_ptr<ILocalBLOBStream> OpenBlob(TABSCursor& cursor, int32_t field_no, uint8_t open_mode) override;
  std::vector<uint8_t> GetBlobData(TABSCursor& cursor, const uint8_t* buffer, int32_t field_no) override;
  void SetBlobData(TABSCursor& cursor, uint8_t* buffer, int32_t field_no, const std::vector<uint8_t>& data) override;
  void ReleaseBlobData(std::vector<uint8_t>& data) override;
  void SetRecNo(TABSCursor& cursor, int64_t rec_no) override;
  int64_t GetRecNo(TABSCursor& cursor) override;
  void SetRecNoPhysical(TABSCursor& cursor, int64_t rec_no) override;
  int64_t GetRecNoPhysical(TABSCursor& cursor) override;
  int64_t GetTableRecordCount(TABSCursor& cursor) override;
  int64_t GetLastAutoincValue(TABSCursor& cursor, int32_t field_no) override;
  void Rollback(int32_t session_id, TInTransaction in_transaction) override;
  void RollbackSession(int32_t session_id) override;
  // The state a record operation of the session kept in memory goes to its
  // page: before the session's commit.
  void WriteUnwrittenState(int32_t session_id);
  // ... or is forgotten, as the session's changes were rolled back.
  void DropUnwrittenState(int32_t session_id);

  // Physical navigation for the cursor (no index): the record manager
  // under the multi-user read lock.
  TABSGetRecordResult GetRecordPhysical(TABSCursor& cursor, TABSGetRecordMode mode);
  void ReloadMostUpdated(int32_t session_id) override;
  void ReleaseRecordBlobs(uint8_t* buffer) override;
  bool LockTable(int32_t session_id, const TABSTableLockRequest& request) override;
  bool UnlockTable(int32_t session_id, uint8_t lock_kind, TIgnoreIfNotHeld ignore_if_not_held) override;
  bool LockRecord(int32_t session_id, RecordID record_id, TABSLockRetry retry) override;
  bool UnlockRecord(int32_t session_id, RecordID record_id) override;
  // A warm table (below) stays in the database's list until it is opened
  // again or the database goes.
  void FreeIfUnused() override;
  bool StoredAsRead(int32_t session_id, RecordID address, const uint8_t* values, int32_t size) override;
  // Finds what a read would find, changing nothing: reads every record
  // page once and counts the rows against RecordCount, walks every index
  // in key order and holds each entry against its record (each record has
  // exactly one entry, holding its key), and reads every BLOB value whole
  // as a read of its field does (pages, size, block chain, every block
  // decompressed and checked), and every date, time and date-time value
  // as its read as text does. Raises the first fault, naming table, index,
  // page and entry, or record and field.
  void CheckTable(TABSCursor& cursor);

  TABSDiskRecordManager& DiskRecords() const;
  TABSDiskBlobManager* BlobManager() const { return blob_manager_.get(); }
  TABSDiskDatabaseData& DiskDatabase() const { return database_; }
  int32_t TableID = 0;
  bool OpenExclusive = false;
  bool Deleting = false;

 protected:
  void ReloadSharedState(TABSCursor& cursor, TRecordOperation operation) override;
  bool DoInsertRecord(TABSCursor& cursor) override;
  bool DoDeleteRecord(TABSCursor& cursor) override;
  bool DoUpdateRecord(TABSCursor& cursor) override;
  void CommitRecordOperation(TABSCursor& cursor) override;
  void RestoreAfterFailedOperation(TABSCursor& cursor) override;
  // A table without BLOB fields whose slot holds the new record's bytes.
  bool UpdateStoresNothing(TABSCursor& cursor) override;

 private:
  TABSDiskPageManager& Pages() const;
  void CreateFiles();
  void OpenFiles(uint32_t metadata_start, uint32_t most_updated_start, uint32_t locks_start);
  void DeleteFiles();
  void FreeFiles() noexcept;
  void FreeManagers() noexcept;
  // A new index manager whose temporary indexes live in a fresh temporary
  // page manager (in memory when the table disables temporary files).
  void CreateIndexManager();
  void SaveMetadata(int32_t session_id);
  void LoadMetadata(int32_t session_id);
  void CreateBlobManager();
  int32_t GetStoredRecordSize() const;
  void InitLayout();
  void CheckAndRepair(TABSCursor& cursor);
  // Every date, time and date-time value of the record held to its
  // calendar form, then every BLOB value read whole; the first that fails
  // raises the read's code, naming table, record and field.
  void CheckRecordValues(int32_t session_id, RecordID record_id, const uint8_t* buffer);
  void RepairRecordPageIndex(int32_t session_id);
  // The first open: files, managers and state; frees them on failure.
  void LoadTable(TABSCursor& cursor);
  // Runs `body` under a read lock in multi-user mode; `refused` when the
  // lock cannot be had.
  template <typename Body, typename Refused>
  auto UnderReadLock(TABSCursor& cursor, Body body, Refused refused);

  TABSDiskDatabaseData& database_;
  std::unique_ptr<TABSTableLocksFile> lock_file_;
  std::unique_ptr<TABSInternalDBTransactedAccessFile> metadata_file_;
  std::unique_ptr<TABSDiskBlobManager> blob_manager_;
  std::unique_ptr<TABSTemporaryPageManager> temporary_pages_;  // outlives IndexManager
  // The most-updated state and the last read under it.
  TABSDiskTableState state_{*this};
  std::vector<uint8_t> neighbour_;  // scratch record of the delete
  // The table as the last cursor left it: files and managers kept for the
  // next open, which then reads no definitions from the file. Trusted only
  // for the same session while no commit, rollback or dropped page moved
  // the generation and no other process writes the file.
  bool warm_ = false;
  int32_t warm_session_ = 0;
  uint64_t warm_generation_ = 0;
  // Whether the last cursor's close may keep the table warm.
  bool MayStayWarm() const;
  // The first cursor's open: the warm state when it still holds, else false
  // (and whatever was kept is freed).
  bool ReuseWarm(TABSCursor& cursor);
};

}  // namespace roz
