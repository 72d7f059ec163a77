// TABSTableData: the storage engine's object for one open table of one
// database, shared by every cursor of every session that opens the table;
// and TABSBaseRecordManager, the abstract keeper of a table's records.
//
// The base holds the table's field, index, constraint and record managers
// and the cursors open on it, and does what does not depend on the storage:
// setting definitions, renaming, index and constraint upkeep, commit and
// rollback outside a transaction, and the whole sequence of every insert,
// update and delete (shared state, autoincrement values, constraint checks,
// the engine's body, the commit step): a failed operation leaves the
// session's pages and the table's state as they were before it. The disk,
// in-memory and temporary engines derive from it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/cursor/get_record_mode.h"
#include "engine/core/values/record_address.h"
#include "engine/storage/table/navigation_info.h"
#include "engine/storage/table/record_change_log.h"

namespace roz {

class IDiskTableData;
class IExpression;
class TABSBaseConstraintManager;
class TABSBaseFieldManager;
class TABSBaseIndexManager;
class TABSConstraintDefs;
class TABSCursor;
struct TABSBlobOpening;
class TABSDatabaseData;
class TABSFieldDef;
class TABSFieldDefs;
class TABSIndexDef;
class TABSIndexDefs;
class TABSTemporaryStream;
class TABSPageManager;
class TABSStream;
class ILocalBLOBStream;

class TABSBaseRecordManager {
 public:
  TABSBaseRecordManager() = default;
  virtual ~TABSBaseRecordManager() = default;
  TABSBaseRecordManager(const TABSBaseRecordManager&) = delete;
  TABSBaseRecordManager& operator=(const TABSBaseRecordManager&) = delete;

  virtual void EmptyTable(int32_t session_id) = 0;
  // False when the engine refuses the change (the record is gone, a table
  // that takes no changes); a failure of the storage itself raises.
  virtual bool InsertRecord(int32_t session_id, const uint8_t* buffer, RecordID& record_id) = 0;
  virtual bool UpdateRecord(int32_t session_id, const uint8_t* buffer, RecordID record_id) = 0;
  virtual bool DeleteRecord(int32_t session_id, RecordID record_id) = 0;
  // The current, next or prior record in physical order; an empty table
  // gives grEOF.
  virtual void GetRecordByMode(int32_t session_id, TABSNavigationInfo& info) = 0;
  virtual int32_t CompareRecordIDs(RecordID a, RecordID b) = 0;  // -1, 0, 1
  virtual int64_t EstimateRecNo(int32_t session_id, RecordID record_id) = 0;
  // For caches of values built from records: the log of the records
  // changed, and in `generation` a number that moves whenever records may
  // have changed in ways the log does not list (a rollback, a commit);
  // nil when what is read may change unseen (another writer). The base
  // keeps no log.
  virtual const TABSRecordChangeLog* ChangeLog(uint64_t& generation);

  int64_t RecordCount = 0;
  // Advanced by every successful insert, update and delete of any session;
  // bitmaps and temporary indexes compare it to see a change.
  uint32_t ChangeCount = 0;
  int32_t RecordBufferSize = 0;
};

// Flags of the table-data operations.
enum class TInTransaction : bool { No = false, Yes = true };
enum class TForceDelete : bool { No = false, Yes = true };
enum class TRecordChange : uint8_t { Insert, Update };

// What a record operation came to; the cursor maps it to its result codes.
// A failure of the storage itself (I/O, memory, damage) is not an outcome:
// it raises with its own message, after the operation was undone.
enum class TRecordOutcome : uint8_t {
  Done,
  CheckFailed,  // a constraint check (or the autoincrement step) failed; Text says why
  Refused,      // the engine refused the change: the record is gone, or the table takes no changes
};

struct TABSRecordOperationResult {
  TRecordOutcome Outcome = TRecordOutcome::Done;
  std::string Text;  // the failed check's message

  explicit operator bool() const { return Outcome == TRecordOutcome::Done; }
};

class TABSTableData {
 public:
  // Holds the database's lock for a scope.
  class LockGuard {
   public:
    explicit LockGuard(TABSTableData& table_data) : table_data_(table_data) { table_data_.Lock(); }
    ~LockGuard() { table_data_.Unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

   private:
    TABSTableData& table_data_;
  };

  explicit TABSTableData(TABSDatabaseData& database_data);
  // Frees the managers (field, index, constraint, record) and the cursor
  // list; the database's list owns the object and takes it out itself.
  virtual ~TABSTableData();
  TABSTableData(const TABSTableData&) = delete;
  TABSTableData& operator=(const TABSTableData&) = delete;

  virtual void CreateRecordManager() = 0;
  // The disk engine's side of this table, or null for the other engines;
  // asked on every new record, so no cast search.
  virtual IDiskTableData* DiskSide() { return nullptr; }
  // The engines replace the manager concerned, then call the base.
  virtual void SetFieldDefs(TABSFieldDefs& field_defs);
  virtual void SetIndexDefs(TABSIndexDefs& index_defs);
  virtual void SetConstraintDefs(TABSConstraintDefs& constraint_defs);
  virtual void GetRecordLayout(TABSCursor& cursor);
  virtual void Commit(int32_t session_id, TInTransaction in_transaction);
  virtual void Rollback(int32_t session_id, TInTransaction in_transaction);
  virtual void CreateTable(TABSCursor& cursor, TABSFieldDefs& field_defs, TABSIndexDefs& index_defs,
                           TABSConstraintDefs& constraint_defs) = 0;
  virtual void DeleteTable(TABSCursor* cursor, TForceDelete force);
  virtual void EmptyTable(TABSCursor* cursor);
  virtual void RenameTable(const std::string& new_name, TABSCursor* cursor);
  virtual void OpenCursor(TABSCursor& cursor);
  virtual void CloseCursor(TABSCursor& cursor);
  virtual void RenameField(const std::string& old_name, const std::string& new_name);
  virtual void AddIndex(TABSIndexDef& index_def, TABSCursor& cursor);
  virtual void DeleteIndex(int32_t index_id, TABSCursor* cursor);
  virtual int64_t GetRecordPositionCount(int32_t session_id) = 0;
  virtual int64_t RecordIDToPosition(RecordID record_id) = 0;
  virtual void PositionToRecordID(RecordID& record_id, int64_t position) = 0;
  virtual void FreeRecordBuffer(uint8_t* buffer);  // the base does nothing
  // Navigation, search and record numbers (table_search).
  virtual TABSGetRecordResult GetRecord(TABSCursor& cursor, TABSGetRecordMode mode);
  // From the cursor's record, passes over the records after it along its
  // index that hold the same values of the fields named (table field
  // numbers, exactly the index's leading fields), leaving the cursor on
  // the last of them as a step would. Gives how many it passed over; 0
  // (the cursor untouched) where it cannot tell without reading them: no
  // index, an end, a range or filter, an index set by fields, a table
  // changed since the cursor's last step, or fields that are not the
  // index's leading ones held whole in its keys.
  virtual int64_t SkipEqualKeys(TABSCursor& cursor, std::span<const int32_t> field_nos);
  virtual bool Locate(TABSCursor& cursor, IExpression& expression);
  virtual bool FindKey(TABSCursor& cursor, uint8_t kind);
  virtual void WriteBlob(TABSCursor& cursor, ILocalBLOBStream& blob_stream) = 0;
  virtual void FreeBlob(uint8_t* buffer, int32_t field_no);  // the base does nothing
  virtual void FreeRecordBlobs(uint8_t* buffer);
  virtual std::unique_ptr<ILocalBLOBStream> OpenBlob(TABSCursor& cursor, int32_t field_no, uint8_t open_mode) = 0;
  // A field's BLOB value in memory, and back into a record buffer.
  virtual std::vector<uint8_t> GetBlobData(TABSCursor& cursor, const uint8_t* buffer, int32_t field_no) = 0;
  virtual void SetBlobData(TABSCursor& cursor, uint8_t* buffer, int32_t field_no,
                           const std::vector<uint8_t>& data) = 0;
  virtual void ReleaseBlobData(std::vector<uint8_t>& data) = 0;
  virtual void SetRecNo(TABSCursor& cursor, int64_t rec_no);
  virtual int64_t GetRecNo(TABSCursor& cursor);
  virtual void SetRecNoPhysical(TABSCursor& cursor, int64_t rec_no) = 0;
  virtual int64_t GetRecNoPhysical(TABSCursor& cursor) = 0;
  virtual int64_t GetTableRecordCount(TABSCursor& cursor) = 0;
  virtual int64_t GetLastAutoincValue(TABSCursor& cursor, int32_t field_no);  // the base answers 0
  // Rebuilds the stale temporary indexes of the session's cursors.
  virtual void RollbackSession(int32_t session_id);

  // ---- record operations ----
  // The whole change of the cursor's current record buffer, under the lock:
  // the shared state reloaded (the caller holds the table's write lock in
  // multi-user mode), autoincrement values given (insert), the constraints
  // checked (insert, update; not on a temporary table's cursor), then the
  // engine's body under a record-operation guard and, on success, the
  // engine's commit step. A failed check leaves nothing written, but the
  // buffer may hold the autoincrement values given; the body's refusal or
  // failure rolls the session's pages and the table's state back to before
  // the operation, and a failure then raises unchanged.
  TABSRecordOperationResult InsertRecord(TABSCursor& cursor);
  TABSRecordOperationResult UpdateRecord(TABSCursor& cursor);
  TABSRecordOperationResult DeleteRecord(TABSCursor& cursor);
  // The constraint check of the cursor's buffer alone, without raising:
  // whether it passes.
  bool CheckRecord(TABSCursor& cursor, int32_t session_id, TRecordChange change);
  // Whether two record buffers hold the same values, field by field; bytes
  // (data_size of them) while the table has no fields.
  bool SameRecordValues(const uint8_t* a, const uint8_t* b, int32_t data_size) const;

  void Lock();
  void Unlock();
  // While the index manager has definitions: DeleteIndex (the virtual slot)
  // of the first one.
  void DeleteAllIndexes(TABSCursor* cursor);
  // An index over the fields in the orders and cases given: found, or made
  // as a temporary index of the cursor's session.
  void FindOrCreateIndex(TABSCursor& cursor, const std::vector<std::string>& field_names,
                         const std::vector<std::string>& orders, const std::vector<std::string>& cases,
                         bool& created, std::string& index_name);
  bool FindIndexByFields(TABSCursor& cursor, const std::vector<std::string>& field_names,
                         const std::vector<std::string>& orders, const std::vector<std::string>& cases);
  int64_t GetRecordCount(TABSCursor& cursor);  // with the B-tree index
  int64_t CountRecords(TABSCursor& cursor);    // TABSCursor::CountRecords
  // Whether an index entry other than the record's own has its key.
  bool DuplicateKeyExists(int32_t session_id, int32_t index_id, const uint8_t* record_buffer,
                          const uint8_t* old_record_buffer, TRecordChange change);

  TABSDatabaseData& DatabaseData() const { return database_data_; }
  const std::vector<TABSCursor*>& Cursors() const { return cursors_; }
  // The record manager's count and change count; 0 without one.
  int64_t RecordCount() const;
  uint32_t ChangeCount() const;

  TABSPageManager* PageManager = nullptr;  // set by the engine
  // Set by an engine that keeps records and BLOBs outside PageManager:
  // there a record operation of a table without indexes reaches no page.
  bool RecordsOutsidePages = false;
  std::string TableName;
  // An emptied result table that waits, open, for the next run of its
  // query: it holds no rows and is not listed among the database's tables
  // until it is taken again; the close of its cursor deletes it.
  bool Parked = false;
  std::unique_ptr<TABSBaseFieldManager> FieldManager;
  std::unique_ptr<TABSBaseConstraintManager> ConstraintManager;
  std::unique_ptr<TABSBaseIndexManager> IndexManager;
  std::unique_ptr<TABSBaseRecordManager> RecordManager;
  bool RepairOnOpen = false;
  bool TemporaryPagesFlag = false;

 protected:
  // The start every engine's OpenBlob shares, under the table's lock: the
  // field, its empty work stream and descriptor, and whether the record's
  // stored value is to be read. `block_size_code`, when given, refuses a
  // field whose block size is 0.
  TABSBlobOpening BeginOpenBlob(const TABSCursor& cursor, int32_t field_no, uint8_t open_mode,
                                std::optional<int32_t> block_size_code) const;
  // Every definition of the list gets a new object id, in list order.
  template <typename Defs>
  void AssignObjectIDs(Defs& defs);

  enum class TRecordOperation : uint8_t { Insert, Delete, Update };
  // The first step of every record operation: the table's shared state
  // (counters, autoincrement values) as the cursor's session must see it.
  // The base does nothing.
  virtual void ReloadSharedState(TABSCursor& cursor, TRecordOperation operation);
  // The engines' record-operation bodies: the steps of the operation up to,
  // not including, the commit step. They run under the lock and the guard,
  // after the base checked the record manager, the buffer and the session.
  virtual bool DoInsertRecord(TABSCursor& cursor) = 0;
  virtual bool DoDeleteRecord(TABSCursor& cursor) = 0;
  virtual bool DoUpdateRecord(TABSCursor& cursor) = 0;
  // The commit step after a successful record operation.
  virtual void CommitRecordOperation(TABSCursor& cursor) = 0;
  // Whether an update of the cursor's record, checked, would store what is
  // stored already: it then writes nothing at all (no page, key, counter or
  // commit), as nothing a reader could see changes. The base: never.
  virtual bool UpdateStoresNothing(TABSCursor& cursor);
  // After a failed record operation, once pages and counters are back:
  // undo what the engine keeps outside pages. The base does nothing.
  virtual void RestoreAfterFailedOperation(TABSCursor& cursor);

  // Record-bitmap upkeep of the record operations.
  void KeepBitmapAfterWrite(TABSCursor& cursor);
  void KeepBitmapAfterDelete(TABSCursor& cursor, uint32_t change_count_before);

 private:
  friend class TABSRecordOperationGuard;
  TABSRecordOperationResult RunRecordOperation(TABSCursor& cursor, TRecordOperation operation);
  // Autoincrement values and constraint checks; raises on a failed check.
  void PrepareRecord(TABSCursor& cursor, TRecordOperation operation);

  TABSDatabaseData& database_data_;
  std::vector<TABSCursor*> cursors_;
  // The guard's snapshot of index stamps, kept here so that an operation
  // allocates nothing once the table has seen one.
  struct IndexStamp {
    int32_t ObjectID;
    int32_t ChangeStamp;
    int32_t RootPageNo;
  };
  std::vector<IndexStamp> index_stamps_;
  bool guard_active_ = false;  // a record-operation guard is open
};

}  // namespace roz
