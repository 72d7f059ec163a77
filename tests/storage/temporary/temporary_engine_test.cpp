// The temporary database and its work tables: appends spilling records and
// index pages, in-memory tables, refused changes, failed appends, the
// append-only BLOB store, emptying, teardown and errors.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/storage/table/index_manager.h"
#include "engine/storage/temporary/temporary_database_data.h"
#include "engine/storage/temporary/temporary_table_data.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/storage/mem_temp_test_support.h"
#include "tests/storage/test_engine/failure_injection.h"
#include "tests/storage/test_engine/test_index.h"
#include "tests/storage/test_engine/test_table.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace temporary_engine_test {

using test::EngineCursor;
using test::ExpectEngineError;

// Drives work tables of the temporary database through a cursor of session 3, with memory limits
// and injected faults that force the rare paths. MakeTable creates and binds table W, Append fills
// the cursor's record and inserts it, and ExpectRecords reads the rows back by number. WriteValue
// and ReadValue do the same for the BLOB field. The memory limit and the index factory are global
// state: tests set the limit around single steps, and the destructor resets both.
class TemporaryEngine : public ::testing::Test {
 protected:
  TemporaryEngine() : services_scope_(services_) {
    // The factory captures this fixture and hands its failure injector to each index, so it must
    // be unregistered before the fixture goes away.
    RegisterIndexFactory([this](TABSBaseIndexManager& manager) -> std::unique_ptr<TABSIndex> {
      return std::make_unique<test::TestIndex>(manager, failures_);
    });
    database_ = std::make_unique<TABSTemporaryDatabaseData>();
    database_->ConnectSession(session_);
  }
  ~TemporaryEngine() override {
    // The cursor goes before the database that owns its table, and both go while the index factory
    // and the services are still in place.
    cursor_.reset();
    database_.reset();
    // A test stopped by a failed assertion may leave its limit set; clearing it here keeps that
    // from reaching the next test.
    MemoryManager().Limit = 0;
    RegisterIndexFactory(nullptr);
  }

  // Table W (N INTEGER, PAD BYTES(pad), DATA BLOB), indexed on N when asked.
  TABSTemporaryTableData& MakeTable(bool indexed, int32_t pad, bool in_memory = false) {
    cursor_ = std::make_unique<EngineCursor>(session_, "W");
    // Set before the table is fetched and created, since both steps are given this cursor.
    cursor_->DisableTempFiles = in_memory;
    TABSFieldDefs fields;
    test::MakeFieldDefs({{"N", atInteger}, {"PAD", atBytes, pad}, {"DATA", atBlob}}, fields);
    fields.GetItem(2).BlobCompressionAlgorithm = 1;
    fields.GetItem(2).BlobCompressionMode = 3;
    // Small enough that the values written by the tests need several blocks: 1700 bytes make three
    // full blocks and one of 200.
    fields.GetItem(2).BlobBlockSize = 500;
    TABSIndexDefs indexes;
    if (indexed) test::MakeIndexDefs({{"IX_N", {"N"}}}, indexes);
    TABSConstraintDefs constraints;
    auto& table = static_cast<TABSTemporaryTableData&>(database_->GetTableData(*cursor_));
    table.CreateTable(*cursor_, fields, indexes, constraints);
    cursor_->Bind(table);
    return table;
  }

  bool Append(TABSTemporaryTableData& table, int64_t n) {
    FillRow(n);
    return static_cast<bool>(table.InsertRecord(*cursor_));
  }
  // The cursor's record as Append writes it for row n.
  void FillRow(int64_t n) {
    cursor_->ClearRecord();
    cursor_->SetInt(0, n);
    int32_t offset = cursor_->TableFieldDefs.GetItem(1).BufferOffset;
    int32_t size = cursor_->TableFieldDefs.GetItem(1).DataSize;
    // The cast wraps at 256, so the pattern differs between neighbouring rows: for n = 100 and i =
    // 5 the sum is 305 and the byte stored is 49.
    for (int32_t i = 0; i < size; ++i) cursor_->CurrentRecordBuffer[offset + i] = static_cast<uint8_t>(n * 3 + i);
    // The bytes went straight into the buffer, past the cursor's setters, so the flag bit of field
    // 1 has to be cleared by hand.
    SetBit(false, 1, cursor_->CurrentRecordBuffer);
  }

  // Expects row n to have been appended as the nth with N = n. Only pad byte 5 is compared, so the
  // table needs a pad of at least six bytes. Each read replaces the cursor's current record.
  void ExpectRecords(TABSTemporaryTableData& table, int64_t count) {
    ASSERT_EQ(table.RecordCount(), count);
    for (int64_t n = 0; n < count; ++n) {
      ASSERT_TRUE(cursor_->Read(TemporaryRecordID(n))) << n;
      ASSERT_EQ(cursor_->GetInt(0), n);
      int32_t offset = cursor_->TableFieldDefs.GetItem(1).BufferOffset;
      ASSERT_EQ(cursor_->CurrentRecordBuffer[offset + 5], static_cast<uint8_t>(n * 3 + 5)) << n;
    }
  }

  std::vector<uint8_t> WriteValue(TABSTemporaryTableData& table, uint8_t seed, int size) {
    std::vector<uint8_t> value(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) value[static_cast<size_t>(i)] = static_cast<uint8_t>(seed + i % 11);
    auto stream = table.OpenBlob(*cursor_, 2, 0);
    stream->WriteBuffer(value.data(), size);
    // Writing to the stream alone does not change the record; this call stores the value and ties
    // it to the cursor's record, which the caller still has to insert.
    table.WriteBlob(*cursor_, *stream);
    return value;
  }
  std::vector<uint8_t> ReadValue(TABSTemporaryTableData& table) {
    auto stream = table.OpenBlob(*cursor_, 2, 1);
    std::vector<uint8_t> bytes(static_cast<size_t>(stream->Size()));
    stream->SetPosition(0);
    // An empty value is returned without a read, as an empty vector may have no buffer to pass.
    if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
  }

  test::BlobSQLServices services_;
  ScopedSQLServices services_scope_;
  test::FailureInjector failures_;
  roz::testing::FakeSession session_{3};
  std::unique_ptr<EngineCursor> cursor_;
  std::unique_ptr<TABSTemporaryDatabaseData> database_;
};

TEST_F(TemporaryEngine, RecordsAndIndexPagesSpillAndReadBack) {
  test::ScopedTempFolder folder;
  // The limit is set 1 MiB above what is already allocated, so the room left does not depend on
  // memory that earlier tests still hold.
  MemoryManager().Limit = MemoryManager().AllocatedMemory.load() + (int64_t{1} << 20);
  TABSTemporaryTableData& table = MakeTable(true, 100);
  int32_t in_memory = table.Records()->MaxInMemory();
  // Enough keys for more index pages than the memory part holds.
  int64_t count = std::max<int64_t>(in_memory + 600, int64_t{table.Pages().MaxMemoryPages()} * 400);
  // Stops the test early, with the allocated amount in the message, if the sizes would make the
  // run far too long.
  ASSERT_LT(count, 200000) << "memory already allocated: " << MemoryManager().AllocatedMemory.load();
  // Keys fall while record numbers rise, so index order is the reverse of storage order. With a
  // count of 5, record 0 holds N = 4 and the first index entry, N = 0, points to record 4.
  for (int64_t n = count - 1; n >= 0; --n) ASSERT_TRUE(Append(table, n));
  EXPECT_EQ(table.Records()->InMemoryCount(), in_memory);
  EXPECT_EQ(table.Records()->RecordsInFile(), count - in_memory);
  EXPECT_GT(table.Pages().PagesInFile(), 0) << "index pages past the memory limit";
  EXPECT_EQ(folder.EntryCount(), 0);
  MemoryManager().Limit = 0;
  auto& index = dynamic_cast<test::TestIndex&>(table.IndexManager->GetIndex(table.IndexManager->IndexDefs.GetItem(0).ObjectID));
  auto entries = index.Entries(0);
  ASSERT_EQ(static_cast<int64_t>(entries.size()), count);
  for (int64_t i = 0; i < count; ++i) {
    EXPECT_EQ(TemporaryRecordNo(entries[static_cast<size_t>(i)].Record), count - 1 - i) << "appended in falling order";
  }
  // Record n holds N = count - 1 - n.
  for (int64_t n = 0; n < count; n += 37) {
    // Every 37th record is enough to reach both the part in memory and the part in the file, which
    // holds at least 600 records.
    ASSERT_TRUE(cursor_->Read(TemporaryRecordID(n)));
    EXPECT_EQ(cursor_->GetInt(0), count - 1 - n);
  }
}

TEST_F(TemporaryEngine, WithTempFilesDisabledNothingGoesToAFile) {
  test::ScopedTempFolder folder;
  // The limit is there only while the table is created, to keep its planned memory part small. It
  // is lifted before the appends, because this table may not spill and has to take the 300 extra
  // rows in memory.
  MemoryManager().Limit = MemoryManager().AllocatedMemory.load() + (int64_t{3} << 20);
  TABSTemporaryTableData& table = MakeTable(true, 1000, true);
  int64_t count = table.Records()->MaxInMemory() + 300;
  MemoryManager().Limit = 0;
  for (int64_t n = 0; n < count; ++n) ASSERT_TRUE(Append(table, n));
  EXPECT_FALSE(table.Records()->HasSpillFile());
  EXPECT_FALSE(table.Pages().HasSpillFile());
  EXPECT_TRUE(test::DescriptorsIn(folder.Path()).empty());
  ExpectRecords(table, count);
}

TEST_F(TemporaryEngine, UpdateAndDeleteLeaveTheTableUnchanged) {
  TABSTemporaryTableData& table = MakeTable(true, 8);
  for (int n = 0; n < 3; ++n) Append(table, n);
  ASSERT_TRUE(cursor_->Read(TemporaryRecordID(1)));
  // Changes the cursor's buffer only. ExpectRecords reads the rows again from the store, so a 77
  // that got through would show up in row 1.
  cursor_->SetInt(0, 77);
  EXPECT_FALSE(table.UpdateRecord(*cursor_));
  EXPECT_FALSE(table.DeleteRecord(*cursor_));
  ExpectRecords(table, 3);
  EXPECT_EQ(dynamic_cast<test::TestIndex&>(table.IndexManager->GetIndex(table.IndexManager->IndexDefs.GetItem(0).ObjectID))
                .Entries(0)
                .size(),
            3u);
}

// A row that fails half way leaves the table whole, with or without an
// index (a table without one sets no savepoint on its pages): the count,
// the records and the index entries are those before it, and the next row
// takes the number the failed one would have had.
TEST_F(TemporaryEngine, AFailedAppendIsTakenBack) {
  enum class TFault : uint8_t { IndexRaises, MemoryFull };
  struct TCase {
    const char* Name;
    bool Indexed;
    TFault Fault;
  };
  for (const TCase& c : {TCase{"index insert raises", true, TFault::IndexRaises},
                         TCase{"memory full, indexed", true, TFault::MemoryFull},
                         TCase{"memory full, no index", false, TFault::MemoryFull}}) {
    SCOPED_TRACE(c.Name);
    // The cursor is still bound to a table of the previous case's database, so it is dropped
    // before that database is replaced.
    cursor_.reset();
    database_ = std::make_unique<TABSTemporaryDatabaseData>();
    database_->ConnectSession(session_);
    TABSTemporaryTableData& table = MakeTable(c.Indexed, 8, true);
    // The first memory block full: the next row needs another.
    int64_t held = 0;
    do {
      // Row numbers start at 0, so after the loop held is both the count of rows and the number of
      // the next one: with a capacity of 4, rows 0 to 3 are in and held is 4.
      ASSERT_TRUE(Append(table, held++));
    } while (table.Records()->InMemoryCount() < table.Records()->MemoryCapacity());
    if (c.Fault == TFault::IndexRaises) {
      // The fault fires once; the append of the same row further down succeeds without disarming
      // it.
      failures_.Arm("index-insert:IX_N", test::TFailMode::Raise);
      EXPECT_THROW(Append(table, held), EABSException);
    } else {
      // The record is prepared before the limit is set, so that the insert is the only step that
      // runs short of memory.
      FillRow(held);
      MemoryManager().Limit = MemoryManager().AllocatedMemory.load();
      // The result is kept in a variable so that the limit can be lifted before anything is
      // checked. Full memory is reported by a false result, not by an exception as in the index
      // case.
      const bool stored = static_cast<bool>(table.InsertRecord(*cursor_));
      MemoryManager().Limit = 0;
      EXPECT_FALSE(stored) << "refused";
    }
    EXPECT_EQ(table.RecordCount(), held);
    EXPECT_EQ(table.Records()->InMemoryCount(), held);
    ASSERT_TRUE(Append(table, held));
    EXPECT_EQ(TemporaryRecordNo(cursor_->CurrentRecordID), held);
    ExpectRecords(table, held + 1);
    if (c.Indexed) {
      auto& index = dynamic_cast<test::TestIndex&>(
          table.IndexManager->GetIndex(table.IndexManager->IndexDefs.GetItem(0).ObjectID));
      EXPECT_EQ(static_cast<int64_t>(index.Entries(0).size()), held + 1);
    }
  }
}

TEST_F(TemporaryEngine, PhysicalRecordNumbers) {
  TABSTemporaryTableData& table = MakeTable(false, 8);
  for (int n = 0; n < 3; ++n) Append(table, n);
  // Positions count from 1 and record numbers from 0, so position 3 is record 2 and reads back as
  // 3. Position 0 is taken as the first record and reads back as 1.
  for (auto [rec_no, number] : {std::pair{0, 0}, {1, 0}, {2, 1}, {3, 2}}) {
    table.SetRecNoPhysical(*cursor_, rec_no);
    EXPECT_EQ(TemporaryRecordNo(cursor_->CurrentRecordID), number);
    EXPECT_EQ(table.GetRecNoPhysical(*cursor_), number + 1);
  }
  EXPECT_EQ(table.GetTableRecordCount(*cursor_), 3);
  EXPECT_EQ(table.GetRecordPositionCount(0), 3);
}

TEST_F(TemporaryEngine, BlobValuesAreAppendedAndSurviveEmptying) {
  TABSTemporaryTableData& table = MakeTable(false, 8);
  cursor_->ClearRecord();
  std::vector<uint8_t> first = WriteValue(table, 1, 1700);
  int64_t after_first = table.BlobStore()->Size();
  // Goes into the same unsaved record, which from now on refers to this value only, while the
  // store keeps growing behind it.
  std::vector<uint8_t> second = WriteValue(table, 2, 900);
  EXPECT_GT(table.BlobStore()->Size(), after_first) << "the first value's bytes stay in the store";
  ASSERT_TRUE(table.InsertRecord(*cursor_));
  ASSERT_TRUE(cursor_->Read(TemporaryRecordID(0)));
  EXPECT_EQ(ReadValue(table), second);

  std::vector<uint8_t> data = table.GetBlobData(*cursor_, cursor_->CurrentRecordBuffer, 2);
  cursor_->ClearRecord();
  // Copies the value through its extracted bytes into a cleared record, so the second row must
  // read back equal without sharing the first row's buffer.
  table.SetBlobData(*cursor_, cursor_->CurrentRecordBuffer, 2, data);
  ASSERT_TRUE(table.InsertRecord(*cursor_));
  EXPECT_EQ(ReadValue(table), second);

  // Emptying also restarts the record numbers, which is why the row inserted next is read as
  // record 0.
  table.EmptyTable(cursor_.get());
  EXPECT_EQ(table.BlobStore()->Size(), 0);
  cursor_->ClearRecord();
  std::vector<uint8_t> third = WriteValue(table, 3, 1200);
  ASSERT_TRUE(table.InsertRecord(*cursor_));
  ASSERT_TRUE(cursor_->Read(TemporaryRecordID(0)));
  EXPECT_EQ(ReadValue(table), third);

  // A damaged offset is refused, not followed.
  StoreLE<int64_t>(cursor_->CurrentRecordBuffer + cursor_->TableFieldDefs.GetItem(2).BufferOffset, 1 << 30);
  ExpectEngineError([&] { table.OpenBlob(*cursor_, 2, 1); }, 30520, "Invalid BLOB data");
}

TEST_F(TemporaryEngine, TeardownDeletesTablesThatStillHaveCursors) {
  TABSTemporaryTableData& table = MakeTable(true, 8);
  Append(table, 1);
  EXPECT_EQ(database_->DatabaseFileName, "TEMP");
  ExpectEngineError([&] { table.DeleteTable(nullptr, TForceDelete::No); }, 20017,
                    "Cannot delete table 'W'. Table is open by another dataset");
  // Cleared by hand because the cursor outlives the table here; the fixture destroys it later, and
  // it must not reach for a table that is gone.
  cursor_->Table = nullptr;  // the table goes under it
  EXPECT_NO_THROW(database_.reset());
}

TEST_F(TemporaryEngine, Errors) {
  cursor_ = std::make_unique<EngineCursor>(session_, "E");
  auto& table = static_cast<TABSTemporaryTableData&>(database_->GetTableData(*cursor_));
  TABSFieldDefs none;
  TABSIndexDefs indexes;
  TABSConstraintDefs constraints;
  ExpectEngineError([&] { table.CreateTable(*cursor_, none, indexes, constraints); }, 10132,
                    "Error creating table - no fields were specified");
  // The table object exists but its creation was refused, so these three calls find no storage
  // behind it. Each raises its own code, which tells the failing call apart although the text is
  // the same.
  ExpectEngineError([&] { table.SetRecNoPhysical(*cursor_, 1); }, 10136, "Nil pointer occured");
  ExpectEngineError([&] { table.GetRecNoPhysical(*cursor_); }, 10137, "Nil pointer occured");
  ExpectEngineError([&] { table.GetTableRecordCount(*cursor_); }, 10133, "Nil pointer occured");
  TABSFieldDefs fields;
  test::MakeFieldDefs({{"N", atInteger}}, fields);
  // The refused attempt does not spoil the object: the same table can be created once it is given
  // a field.
  table.CreateTable(*cursor_, fields, indexes, constraints);
  cursor_->Bind(table);
  std::vector<uint8_t> data;
  // The only field is an integer, so the table has no BLOB to open or set.
  ExpectEngineError([&] { table.OpenBlob(*cursor_, 0, 1); }, 10140, "Nil pointer occured");
  ExpectEngineError([&] { table.SetBlobData(*cursor_, cursor_->CurrentRecordBuffer, 0, data); }, 10506,
                    "Nil pointer occured");
  EXPECT_EQ(database_->GetNextObjectID(), 2) << "ids run on from the field's";
}

}  // namespace temporary_engine_test
}  // namespace roz
