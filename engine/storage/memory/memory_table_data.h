// TABSMemoryTableData: one table of the in-memory database.
//
// Records live in a TABSMemoryRecordManager, indexes (temporary ones too)
// on the table's own TABSMemoryPageManager, BLOB values in the table's
// TABSMemoryBlobRegistry. Pages are used in place and committed after every
// change, inside a transaction too: records and BLOBs are not undone by a
// rollback, so neither are the index pages that point at them. A failed
// record operation is undone whole (pages, records, BLOB ownership).
//
// A BLOB block belongs to the stored record that names it. Writing a value
// makes a new block and leaves the old one alone; a successful update frees
// the old record's blocks that the new record no longer names; a successful
// delete, emptying and deleting the table free the stored records' blocks.
// A block no stored record names (a cancelled edit) goes at the latest when
// the table is emptied or freed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/memory/memory_blob_registry.h"
#include "engine/storage/memory/memory_page_manager.h"
#include "engine/storage/memory/memory_record_manager.h"
#include "engine/storage/table/table_data.h"

namespace roz {

class TABSMemoryTableData : public TABSTableData {
 public:
  TABSMemoryTableData(TABSDatabaseData& database_data, int32_t grow_step);
  // Frees every record, BLOB block, index and page; never throws.
  ~TABSMemoryTableData() override;

  void CreateRecordManager() override;
  void SetFieldDefs(TABSFieldDefs& field_defs) override;
  void SetIndexDefs(TABSIndexDefs& index_defs) override;
  // A constraint of another kind than 0, 2, 3, 4 raises 30040.
  void SetConstraintDefs(TABSConstraintDefs& constraint_defs) override;
  // The pages stay as they stand, as at a commit.
  void Rollback(int32_t session_id, TInTransaction in_transaction) override;
  void CreateTable(TABSCursor& cursor, TABSFieldDefs& field_defs, TABSIndexDefs& index_defs,
                   TABSConstraintDefs& constraint_defs) override;
  // After the base check the table data frees itself, unless forced
  // while cursors are still registered. Nothing may touch it afterwards.
  void DeleteTable(TABSCursor* cursor, TForceDelete force) override;
  void EmptyTable(TABSCursor* cursor) override;
  void OpenCursor(TABSCursor& cursor) override;
  void AddIndex(TABSIndexDef& index_def, TABSCursor& cursor) override;
  void DeleteIndex(int32_t index_id, TABSCursor* cursor) override;
  // Positions are slots, so a bitmap needs LastSlot + 1 of them.
  int64_t GetRecordPositionCount(int32_t session_id) override;
  int64_t RecordIDToPosition(RecordID record_id) override;
  void PositionToRecordID(RecordID& record_id, int64_t position) override;
  void WriteBlob(TABSCursor& cursor, ILocalBLOBStream& blob_stream) override;
  // The buffer lets go of the value; the block stays with its record.
  void FreeBlob(uint8_t* buffer, int32_t field_no) override;
  std::unique_ptr<ILocalBLOBStream> OpenBlob(TABSCursor& cursor, int32_t field_no,
                                             uint8_t open_mode) override;
  std::vector<uint8_t> GetBlobData(TABSCursor& cursor, const uint8_t* buffer, int32_t field_no) override;
  void SetBlobData(TABSCursor& cursor, uint8_t* buffer, int32_t field_no,
                   const std::vector<uint8_t>& data) override;
  void ReleaseBlobData(std::vector<uint8_t>& data) override;
  void SetRecNoPhysical(TABSCursor& cursor, int64_t rec_no) override;
  int64_t GetRecNoPhysical(TABSCursor& cursor) override;
  int64_t GetTableRecordCount(TABSCursor& cursor) override;
  int64_t GetLastAutoincValue(TABSCursor& cursor, int32_t field_no) override;
  void RollbackSession(int32_t session_id) override;

  int32_t GrowStep() const { return grow_step_; }
  TABSMemoryPageManager& Pages() { return *page_manager_; }
  const TABSMemoryBlobRegistry& Blobs() const { return blobs_; }
  TABSMemoryRecordManager* Records() const;

 protected:
  bool DoInsertRecord(TABSCursor& cursor) override;
  bool DoDeleteRecord(TABSCursor& cursor) override;
  bool DoUpdateRecord(TABSCursor& cursor) override;
  void CommitRecordOperation(TABSCursor& cursor) override;
  void RestoreAfterFailedOperation(TABSCursor& cursor) override;

 private:
  // The BLOB fields' buffer offsets, in field order.
  const std::vector<int32_t>& BlobOffsets();
  // A value the record to be stored names but another stored record owns
  // gets a copy of its own, so that each block has one owner.
  void ClaimBlobs(TABSCursor& cursor, int64_t slot);
  void NoteStoredHandles(int64_t slot);
  // The page changes of an operation are kept at once (see the header).
  void KeepPages(int32_t session_id);
  void SetBlobHandle(uint8_t* buffer, int32_t field_no, TABSMemoryBlobRegistry::Handle handle);
  // Moves the cursor in physical order without restrictions straight through
  // the record manager; otherwise through GetRecord.
  TABSGetRecordResult MoveCursor(TABSCursor& cursor, TABSGetRecordMode mode);

  std::unique_ptr<TABSMemoryPageManager> page_manager_;
  TABSMemoryBlobRegistry blobs_;
  int32_t grow_step_;
  std::vector<int32_t> blob_offsets_;
  bool blob_offsets_known_ = false;

  // What the running record operation changes in BLOB ownership, applied
  // when it succeeds and taken back when it fails.
  enum class TPendingKind : uint8_t { None, Insert, Update, Delete };
  struct PendingOperation {
    TPendingKind Kind = TPendingKind::None;
    int64_t Slot = -1;
    std::vector<TABSMemoryBlobRegistry::Handle> OldHandles;  // the stored record's before
    struct Clone {
      int32_t Offset;
      TABSMemoryBlobRegistry::Handle Original;
      TABSMemoryBlobRegistry::Handle Copy;
    };
    std::vector<Clone> Clones;
  } pending_;
};

}  // namespace roz
