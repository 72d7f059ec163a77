// A test session and a test cursor over disk tables, for tests, the probe
// and the benchmark, until the local session and cursor come: the session
// connects to a disk database data and passes commit and rollback to it;
// the cursor opens a disk table data directly and owns its record buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_table_data.h"
#include "tests/core/fixtures/fake_cursor.h"
#include "tests/storage/test_engine/failure_injection.h"
#include "tests/storage/test_engine/test_table.h"

namespace roz::test {

class DiskTestSession : public TABSBaseSession {
 public:
  explicit DiskTestSession(TABSDiskDatabaseData& database, bool multi_user = false);
  ~DiskTestSession() override;

  void Connect();
  void Disconnect();

  bool GetConnected() override { return connected_; }
  void SetConnected(bool value) override { value ? Connect() : Disconnect(); }
  bool GetRepairNeeded() override { return NeedsRepair; }
  void SetRepairNeeded(bool value) override { NeedsRepair = value; }
  void CreateDatabase() override { database_.CreateDatabase(); }
  void ReservedOperation() override {}
  void ReservedTextOperation(std::string_view) override {}
  void GetTablesList(std::vector<std::string>& list) override { database_.GetTablesList(list); }
  bool TableExists(std::string_view name) override { return database_.TableExists(name); }
  void StartTransaction() override { InTransaction = true; }
  void Commit(TFlushOnCommit flush) override;
  void Rollback() override;
  void FlushDatabase() override { database_.Flush(); }

  TABSDiskDatabaseData& Database() { return database_; }

 private:
  TABSDiskDatabaseData& database_;
  bool connected_ = false;
};

class DiskTestCursor : public roz::testing::FakeCursor {
 public:
  DiskTestCursor(DiskTestSession& session, std::string table_name);
  ~DiskTestCursor() override;

  // Creates the table with the constraints of its unique and primary
  // indexes (the cursor stays closed).
  void Create(const std::vector<TestField>& fields, const std::vector<TestIndexSpec>& indexes);
  // The same from full field definitions (BLOB storage settings and all).
  void Create(TABSFieldDefs& field_defs, const std::vector<TestIndexSpec>& indexes);
  // Opens the table through the database's table data.
  void Open();
  void Close();
  bool IsOpen() const { return Table != nullptr; }

  void ClearRecord();
  void KeepOldRecord();
  void SetInt(int32_t field_no, int64_t value);
  void SetText(int32_t field_no, const std::string& text);
  void SetNull(int32_t field_no);
  void SetBlob(int32_t field_no, const std::vector<uint8_t>& bytes);
  int64_t GetInt(int32_t field_no);
  std::string GetText(int32_t field_no);
  bool IsNull(int32_t field_no);
  // The stored bytes of a BLOB field (empty for null).
  std::vector<uint8_t> GetBlob(int32_t field_no);

  bool Insert();
  bool Update();
  bool Delete();
  // Physical navigation.
  TABSGetRecordResult Move(TABSGetRecordMode mode);
  bool FirstRecord();
  bool NextRecord();

  TABSDiskTableData* Table = nullptr;

 private:
  void TakeLayout();

  std::vector<uint8_t> current_;
  std::vector<uint8_t> old_;
};

// Registers TestIndex over the given failure injector as the index
// implementation for one scope.
class ScopedDiskIndexFactory {
 public:
  explicit ScopedDiskIndexFactory(FailureInjector& failures);
  ~ScopedDiskIndexFactory();
  ScopedDiskIndexFactory(const ScopedDiskIndexFactory&) = delete;
  ScopedDiskIndexFactory& operator=(const ScopedDiskIndexFactory&) = delete;
};

// Every record's values as text, in physical order, one line each.
std::vector<std::string> DumpRows(DiskTestCursor& cursor);

}  // namespace roz::test
