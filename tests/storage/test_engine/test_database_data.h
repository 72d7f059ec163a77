// The test engine's database and table data: a database over the in-memory
// test page store, and a table data whose record operations follow the
// common sequence of the engines, with the test record manager and index.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/table/database_data.h"
#include "engine/storage/table/table_data.h"
#include "tests/storage/test_engine/failure_injection.h"
#include "tests/storage/test_page_store.h"

namespace roz::test {

class TestRecordManager;

struct TestPageSizes {
  uint16_t PageSize = 4096;
  uint16_t HeaderSize = kDiskPageHeaderSize;
};

class TestDatabaseData : public TABSDatabaseData {
 public:
  explicit TestDatabaseData(TestPageSizes sizes = {});

  TABSTableData& NewTableData(TABSCursor& cursor) override;
  int32_t GetNextObjectID() override { return next_object_id_++; }

  TestPageStore& Store() { return *store_; }

  FailureInjector Failures;
  int32_t TablesMade = 0;

 private:
  TestPageStore* store_;
  int32_t next_object_id_ = 1;
};

class TestTableData : public TABSTableData {
 public:
  TestTableData(TestDatabaseData& database_data, std::string table_name);

  void CreateRecordManager() override;
  void SetFieldDefs(TABSFieldDefs& field_defs) override;
  void SetIndexDefs(TABSIndexDefs& index_defs) override;
  void SetConstraintDefs(TABSConstraintDefs& constraint_defs) override;
  // Makes the managers and the storage, builds the indexes and commits
  // for the cursor's session.
  void CreateTable(TABSCursor& cursor, TABSFieldDefs& field_defs, TABSIndexDefs& index_defs,
                   TABSConstraintDefs& constraint_defs) override;
  void EmptyTable(TABSCursor* cursor) override;
  int64_t GetRecordPositionCount(int32_t session_id) override;
  int64_t RecordIDToPosition(RecordID record_id) override;
  void PositionToRecordID(RecordID& record_id, int64_t position) override;
  void WriteBlob(TABSCursor& cursor, ILocalBLOBStream& blob_stream) override;
  std::unique_ptr<ILocalBLOBStream> OpenBlob(TABSCursor& cursor, int32_t field_no, uint8_t open_mode) override;
  std::vector<uint8_t> GetBlobData(TABSCursor& cursor, const uint8_t* buffer, int32_t field_no) override;
  void SetBlobData(TABSCursor& cursor, uint8_t* buffer, int32_t field_no, const std::vector<uint8_t>& data) override;
  void ReleaseBlobData(std::vector<uint8_t>& data) override;
  void SetRecNoPhysical(TABSCursor& cursor, int64_t rec_no) override;
  int64_t GetRecNoPhysical(TABSCursor& cursor) override;
  int64_t GetTableRecordCount(TABSCursor& cursor) override;
  int64_t GetLastAutoincValue(TABSCursor& cursor, int32_t field_no) override;
  void RollbackSession(int32_t session_id) override;

  TestRecordManager& Records();
  TestDatabaseData& Database() { return database_; }

  int HookCalls = 0;  // RestoreAfterFailedOperation

 protected:
  bool DoInsertRecord(TABSCursor& cursor) override;
  bool DoDeleteRecord(TABSCursor& cursor) override;
  bool DoUpdateRecord(TABSCursor& cursor) override;
  void CommitRecordOperation(TABSCursor& cursor) override;
  void RestoreAfterFailedOperation(TABSCursor& cursor) override;

 private:
  TestDatabaseData& database_;
  std::vector<uint8_t> neighbour_;  // scratch buffer of the delete
};

}  // namespace roz::test
