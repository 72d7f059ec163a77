// TABSTemporaryTableData: one append-only work table of the temporary
// database.
//
// Records go to a TABSTemporaryRecordManager, index pages to the table's
// own TABSTemporaryPageManager; both keep a tenth of the available memory
// and spill to unnamed temporary files beyond it, unless the cursor that
// created the table disabled temporary files. Update and delete answer
// False and change nothing. Page changes are kept at once, as in the memory
// engine: a rollback cannot take back pages changed in place.
//
// BLOB values are appended to the table's BLOB store and never overwritten:
// at the 8-byte offset (Int64, little-endian) that the field's slot holds
// lie the 20-byte BLOB info {u32 block count, Int64 uncompressed size,
// Int64 stored size} and the stored bytes. An emptied table gets a fresh,
// empty store.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/streams/stream.h"
#include "engine/storage/memory/memory_blob_registry.h"
#include "engine/storage/table/table_data.h"
#include "engine/storage/temporary/temporary_page_manager.h"
#include "engine/storage/temporary/temporary_record_manager.h"

namespace roz {

class TABSTemporaryTableData : public TABSTableData {
 public:
  static constexpr int64_t kMemoryBlobStoreSize = 1048576;

  TABSTemporaryTableData(TABSDatabaseData& database_data, int32_t write_buffer_records, int32_t grow_by);
  // Frees records, indexes, pages and the BLOB store; never throws.
  ~TABSTemporaryTableData() override;

  void CreateRecordManager() override;
  void SetFieldDefs(TABSFieldDefs& field_defs) override;
  void SetIndexDefs(TABSIndexDefs& index_defs) override;
  void SetConstraintDefs(TABSConstraintDefs& constraint_defs) override;
  void Rollback(int32_t session_id, TInTransaction in_transaction) override;  // pages kept
  // Fewer than 1 field raises 10132.
  void CreateTable(TABSCursor& cursor, TABSFieldDefs& field_defs, TABSIndexDefs& index_defs,
                   TABSConstraintDefs& constraint_defs) override;
  // After the base check the table data frees itself, unless forced
  // while cursors are still registered. Nothing may touch it afterwards.
  void DeleteTable(TABSCursor* cursor, TForceDelete force) override;
  void EmptyTable(TABSCursor* cursor) override;
  void OpenCursor(TABSCursor& cursor) override;
  void AddIndex(TABSIndexDef& index_def, TABSCursor& cursor) override;
  void DeleteIndex(int32_t index_id, TABSCursor* cursor) override;
  int64_t GetRecordPositionCount(int32_t session_id) override;
  int64_t RecordIDToPosition(RecordID record_id) override;
  void PositionToRecordID(RecordID& record_id, int64_t position) override;
  void WriteBlob(TABSCursor& cursor, ILocalBLOBStream& blob_stream) override;
  std::unique_ptr<ILocalBLOBStream> OpenBlob(TABSCursor& cursor, int32_t field_no,
                                             uint8_t open_mode) override;
  std::vector<uint8_t> GetBlobData(TABSCursor& cursor, const uint8_t* buffer, int32_t field_no) override;
  void SetBlobData(TABSCursor& cursor, uint8_t* buffer, int32_t field_no,
                   const std::vector<uint8_t>& data) override;
  void ReleaseBlobData(std::vector<uint8_t>& data) override;
  void SetRecNoPhysical(TABSCursor& cursor, int64_t rec_no) override;
  int64_t GetRecNoPhysical(TABSCursor& cursor) override;
  int64_t GetTableRecordCount(TABSCursor& cursor) override;
  void RollbackSession(int32_t session_id) override;

  TABSTemporaryPageManager& Pages() { return *page_manager_; }
  TABSTemporaryRecordManager* Records() const;
  TABSStream* BlobStore() const { return blob_stream_.get(); }

 protected:
  bool DoInsertRecord(TABSCursor& cursor) override;
  bool DoDeleteRecord(TABSCursor& cursor) override;
  bool DoUpdateRecord(TABSCursor& cursor) override;
  void CommitRecordOperation(TABSCursor& cursor) override;
  void RestoreAfterFailedOperation(TABSCursor& cursor) override;

 private:
  void ReplacePageManager();
  void CreateBlobStore();
  // Appends the info and the stored bytes at the end of the BLOB store and
  // puts the offset into the field; codes: seek, info write.
  void AppendBlob(uint8_t* buffer, int32_t field_no, const TABSBlobInfo& info, TABSStream& stored,
                  int32_t seek_code, int32_t write_code);
  void SetBlobOffset(uint8_t* buffer, int32_t field_no, int64_t offset);
  // Reads the info at the field's offset; codes: seek, info read.
  TABSBlobInfo ReadBlobInfo(const uint8_t* buffer, int32_t field_no, int32_t seek_code, int32_t read_code);
  void KeepPages(int32_t session_id);

  std::unique_ptr<TABSTemporaryPageManager> page_manager_;
  std::unique_ptr<TABSStream> blob_stream_;
  int32_t write_buffer_records_;
  int32_t grow_by_;
};

}  // namespace roz
