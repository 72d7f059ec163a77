// The in-memory database and its tables: records and physical record
// numbers, sessions sharing tables, updates of deleted records, failed
// operations, rollback of a transaction that split index pages, BLOB values
// through the compressed stream for every algorithm, teardown and errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "engine/core/memory/memory_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/memory/memory_database_data.h"
#include "engine/storage/memory/memory_table_data.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/storage/mem_temp_test_support.h"
#include "tests/storage/test_engine/failure_injection.h"
#include "tests/storage/test_engine/test_index.h"
#include "tests/storage/test_engine/test_table.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace memory_engine_test {

using test::EngineCursor;
using test::ExpectEngineError;

// Gives each test an in-memory database, a session connected to it and an index factory whose
// indexes fail on demand through failures_. Tests make a table with MakeTable, work on it through
// cursors held in cursors_, and compare index and records with ExpectIndexMatchesRecords.
class MemoryEngine : public ::testing::Test {
 protected:
  MemoryEngine() : services_scope_(services_) {
    // The factory is registered globally and captures this fixture, so the destructor has to take
    // it out again.
    RegisterIndexFactory([this](TABSBaseIndexManager& manager) -> std::unique_ptr<TABSIndex> {
      return std::make_unique<test::TestIndex>(manager, failures_);
    });
    database_ = std::make_unique<TABSMemoryDatabaseData>();
    database_->ConnectSession(session_);
  }
  // Cursors go first because they are bound to tables the database owns. The factory is removed
  // last, since it refers to failures_, which lives only as long as the fixture.
  ~MemoryEngine() override {
    cursors_.clear();
    database_.reset();
    RegisterIndexFactory(nullptr);
  }

  // Table T (ID INTEGER, NAME STRING(20), DATA BLOB), indexed on ID when asked.
  TABSMemoryTableData& MakeTable(bool indexed, uint8_t algorithm = 0) {
    // In a test that calls this first, the new cursor is cursors_[0], and the tests reach it by
    // that index.
    EngineCursor& cursor = NewCursor(session_);
    TABSFieldDefs fields;
    test::MakeFieldDefs({{"ID", atInteger}, {"NAME", atString, 20}, {"DATA", atBlob}}, fields);
    fields.GetItem(2).BlobCompressionAlgorithm = algorithm;
    fields.GetItem(2).BlobCompressionMode = algorithm == 0 ? 0 : 5;
    // Small blocks make even short values span several: 4500 bytes need five blocks of 1000.
    fields.GetItem(2).BlobBlockSize = 1000;
    TABSIndexDefs indexes;
    if (indexed) test::MakeIndexDefs({{"IX_ID", {"ID"}}}, indexes);
    TABSConstraintDefs constraints;
    auto& table = static_cast<TABSMemoryTableData&>(database_->GetTableData(cursor));
    table.CreateTable(cursor, fields, indexes, constraints);
    cursor.Bind(table);
    return table;
  }

  // The vector holds pointers, so a reference returned here stays valid when more cursors are
  // added. It ends when cursors_ is cleared.
  EngineCursor& NewCursor(TABSBaseSession& session) {
    cursors_.push_back(std::make_unique<EngineCursor>(session, "t"));
    return *cursors_.back();
  }
  EngineCursor& Bound(TABSBaseSession& session, TABSTableData& table) {
    EngineCursor& cursor = NewCursor(session);
    cursor.Bind(table);
    return cursor;
  }

  // Returns the place the insert left in the cursor. An error raised by the engine passes through
  // to the caller, which the test of failed operations relies on.
  static RecordID Insert(TABSTableData& table, EngineCursor& cursor, int64_t id) {
    cursor.ClearRecord();
    cursor.SetInt(0, id);
    EXPECT_TRUE(table.InsertRecord(cursor));
    return cursor.CurrentRecordID;
  }

  // The index entries' record addresses and IDs, against the live records.
  static void ExpectIndexMatchesRecords(TABSMemoryTableData& table, EngineCursor& cursor) {
    auto& index = dynamic_cast<test::TestIndex&>(table.IndexManager->GetIndex(table.IndexManager->IndexDefs.GetItem(0).ObjectID));
    // Multisets rather than sets, so that an entry held twice is noticed as well as a missing or
    // dangling one. An entry is compared by slot and key, because in memory the PageNo of a record
    // is its slot.
    std::multiset<std::pair<uint32_t, std::vector<uint8_t>>> entries, records;
    for (const auto& entry : index.Entries(0)) entries.insert({entry.Record.PageNo, entry.Key});
    TABSMemoryRecordManager& manager = *table.Records();
    for (int64_t s = 0; s < manager.Capacity(); ++s) {
      // A slot without a live record gives null and is skipped, so the size of `records` must also
      // equal the manager's own counter.
      if (const uint8_t* stored = manager.RecordAt(s)) records.insert({static_cast<uint32_t>(s), index.KeyOf(stored)});
    }
    EXPECT_EQ(entries, records);
    EXPECT_EQ(static_cast<int64_t>(records.size()), manager.RecordCount);
    (void)cursor;
  }

  test::BlobSQLServices services_;
  // Declared after services_, which it refers to, so that it is destroyed first.
  ScopedSQLServices services_scope_;
  test::FailureInjector failures_;
  roz::testing::FakeSession session_{7};
  std::vector<std::unique_ptr<EngineCursor>> cursors_;
  std::unique_ptr<TABSMemoryDatabaseData> database_;
};

// The sessions are made with 7 and 5, yet connecting sets both to 0. Sharing one number, they see
// each other's inserts without a commit.
TEST_F(MemoryEngine, SessionsShareTablesUnderSessionZeroAndIdsStartAtOne) {
  EXPECT_EQ(session_.SessionID, 0);
  EXPECT_EQ(database_->DatabaseFileName, "MEMORY");
  EXPECT_EQ(database_->GetNextObjectID(), 1);
  EXPECT_EQ(database_->GetNextObjectID(), 2);
  TABSMemoryTableData& table = MakeTable(true);
  EXPECT_EQ(table.GrowStep(), 1000);
  roz::testing::FakeSession other(5);
  database_->ConnectSession(other);
  EXPECT_EQ(other.SessionID, 0);
  EngineCursor& first = *cursors_[0];
  EngineCursor& second = Bound(other, table);
  Insert(table, first, 1);
  EXPECT_EQ(table.GetTableRecordCount(second), 1) << "seen at once by the other session";
  Insert(table, second, 2);
  // Slot 1 was filled through the other session's cursor.
  EXPECT_TRUE(first.Read(RecordID{1, 0}));
  EXPECT_EQ(first.GetInt(0), 2);
  ExpectIndexMatchesRecords(table, first);
}

// Physical numbers count live records only, while positions count slots. With slot 1 deleted,
// slots 0 and 2 are left: slot 2 has number 2, but the position count is still 3.
TEST_F(MemoryEngine, PhysicalRecordNumbersFollowLiveSlots) {
  TABSMemoryTableData& table = MakeTable(false);
  EngineCursor& cursor = *cursors_[0];
  for (int i = 1; i <= 3; ++i) Insert(table, cursor, i);
  ASSERT_TRUE(cursor.Read(RecordID{1, 0}));
  ASSERT_TRUE(table.DeleteRecord(cursor));
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 2u) << "the cursor moves to the next record";
  table.SetRecNoPhysical(cursor, 2);
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 2u);
  EXPECT_EQ(table.GetRecNoPhysical(cursor), 2);
  table.SetRecNoPhysical(cursor, 1);
  EXPECT_EQ(table.GetRecNoPhysical(cursor), 1);
  // Only two records are live, so 5 is out of range, and so is 0 below. Neither raises; the cursor
  // stays on slot 0, where number 1 put it.
  table.SetRecNoPhysical(cursor, 5);
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 0u) << "a number past the count leaves the cursor";
  table.SetRecNoPhysical(cursor, 0);
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 0u);
  EXPECT_EQ(table.GetRecordPositionCount(0), 3);
  EXPECT_EQ(table.RecordIDToPosition(RecordID{2, 0}), 2);

  // The last record deleted: the cursor goes to the prior one.
  ASSERT_TRUE(cursor.Read(RecordID{2, 0}));
  ASSERT_TRUE(table.DeleteRecord(cursor));
  EXPECT_EQ(cursor.CurrentRecordID.PageNo, 0u);
  // The cursor was moved to slot 0 by the delete before, so this removes the last live record.
  ASSERT_TRUE(table.DeleteRecord(cursor));
  EXPECT_TRUE(cursor.Bof) << "no neighbour left";
  EXPECT_EQ(Insert(table, cursor, 9).PageNo, 0u) << "an empty table starts again at slot 0";
}

// Both cursors stand on slot 0 when the first deletes it. The second still has a copy in its
// buffer, but its update and delete must answer false without touching the index or the change
// counter.
TEST_F(MemoryEngine, AChangeToARecordAnotherCursorDeletedAnswersFalse) {
  TABSMemoryTableData& table = MakeTable(true);
  EngineCursor& first = *cursors_[0];
  EngineCursor& second = Bound(session_, table);
  Insert(table, first, 1);
  Insert(table, first, 2);
  ASSERT_TRUE(first.Read(RecordID{0, 0}));
  ASSERT_TRUE(second.Read(RecordID{0, 0}));
  ASSERT_TRUE(table.DeleteRecord(first));
  second.SetInt(0, 50);
  uint32_t changes = table.ChangeCount();
  EXPECT_FALSE(table.UpdateRecord(second));
  EXPECT_FALSE(table.DeleteRecord(second));
  EXPECT_EQ(table.ChangeCount(), changes);
  EXPECT_EQ(table.RecordCount(), 1);
  ExpectIndexMatchesRecords(table, first);
}

// Makes one index step raise in the middle of each operation, then compares counters, slot range,
// cursor place and raw record bytes with a snapshot taken before. The update appears twice because
// it can fail at removing the old key or at adding the new one.
TEST_F(MemoryEngine, FailedOperationsLeaveRecordsIndexAndCountersAsTheyWere) {
  struct Case {
    const char* operation;
    const char* step;
    test::TFailMode mode;
  };
  const Case cases[] = {
      {"insert", "index-insert:IX_ID", test::TFailMode::Raise},
      {"update", "index-insert:IX_ID", test::TFailMode::Raise},
      {"update", "index-delete:IX_ID", test::TFailMode::Raise},
      {"delete", "index-delete:IX_ID", test::TFailMode::Raise},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.step);
    // Cursors are dropped before the database they point into is replaced. A new database for each
    // case lets the slots start at 0 again.
    cursors_.clear();
    database_ = std::make_unique<TABSMemoryDatabaseData>();
    database_->ConnectSession(session_);
    TABSMemoryTableData& table = MakeTable(true);
    EngineCursor& cursor = *cursors_[0];
    // IDs 10 to 50 land in slots 0 to 4, so the read below puts the cursor on ID 20.
    for (int i = 1; i <= 5; ++i) Insert(table, cursor, i * 10);
    ASSERT_TRUE(cursor.Read(RecordID{1, 0}));
    TABSMemoryRecordManager& records = *table.Records();
    // Taken after the read, since the cursor's place is part of what must not change.
    auto before = std::make_tuple(records.RecordCount, records.ChangeCount, records.FirstSlot(), records.LastSlot(),
                                  records.NoDeletions(), cursor.CurrentRecordID.PageNo);
    std::vector<std::vector<uint8_t>> stored;
    // Six slots for five records: the sixth is where a failed insert would have left its record.
    for (int64_t s = 0; s < 6; ++s) {
      const uint8_t* r = records.RecordAt(s);
      stored.emplace_back(r == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(r, r + records.RecordBufferSize));
    }
    failures_.Arm(c.step, c.mode);
    std::string operation = c.operation;
    try {
      if (operation == "insert") {
        Insert(table, cursor, 60);
      } else if (operation == "update") {
        cursor.SetInt(0, 99);
        table.UpdateRecord(cursor);
      } else {
        table.DeleteRecord(cursor);
      }
      // Reached only when nothing was raised, so a step that is never run cannot pass unnoticed.
      ADD_FAILURE() << "no failure";
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), test::kInjectedFailureCode);
    }
    EXPECT_EQ(before, std::make_tuple(records.RecordCount, records.ChangeCount, records.FirstSlot(), records.LastSlot(),
                                      records.NoDeletions(), cursor.CurrentRecordID.PageNo));
    for (int64_t s = 0; s < 6; ++s) {
      const uint8_t* r = records.RecordAt(s);
      EXPECT_EQ(stored[static_cast<size_t>(s)],
                r == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(r, r + records.RecordBufferSize));
    }
    ExpectIndexMatchesRecords(table, cursor);
    // The injected failure strikes once. This insert has to work, which shows that the structures
    // are usable and not merely equal to the snapshot.
    Insert(table, cursor, 70);
    ExpectIndexMatchesRecords(table, cursor);
  }
}

// Records of an in-memory table are not undone by a rollback, so the index must keep its entries
// too. Undoing the index pages alone would leave records without entries.
TEST_F(MemoryEngine, ARollbackAfterIndexPagesSplitKeepsIndexAndRecordsTogether) {
  TABSMemoryTableData& table = MakeTable(true);
  EngineCursor& cursor = *cursors_[0];
  Insert(table, cursor, 0);
  int32_t pages_before = table.Pages().GetPageCount();
  session_.StartTransaction();
  // 7919 and 3001 have no common factor, so the IDs 1 to 3000 each come up exactly once, in
  // scattered order: 1917, 833 and so on. Inserts then fall all over the index and not just at its
  // end.
  for (int i = 1; i <= 3000; ++i) Insert(table, cursor, (i * 7919) % 3001);
  EXPECT_GT(table.Pages().GetPageCount(), pages_before + 5) << "leaves were split";
  database_->Rollback(session_.SessionID);
  session_.Rollback();
  // The one record from before the transaction plus the 3000 made in it.
  EXPECT_EQ(table.RecordCount(), 3001) << "records are not undone";
  ExpectIndexMatchesRecords(table, cursor);
  // Further inserts go through the pages the rollback has dealt with; a page wrongly given back
  // would show in the comparison below.
  for (int i = 0; i < 500; ++i) Insert(table, cursor, 5000 + i);
  ExpectIndexMatchesRecords(table, cursor);
}

// Runs the BLOB tests once for each compression algorithm, whose number is the test parameter.
class MemoryEngineBlobs : public MemoryEngine, public ::testing::WithParamInterface<uint8_t> {
 protected:
  static std::vector<uint8_t> Value(int size, uint8_t seed) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    std::mt19937 random(seed);
    // Seven different byte values, from seed to seed + 6, so seed 1 gives 1 to 7. The generator
    // yields the same sequence on every platform.
    for (auto& b : bytes) b = static_cast<uint8_t>(random() % 7 + seed);  // compressible, several blocks
    return bytes;
  }
  // Puts the value into the cursor's record buffer only. The stored record changes when the caller
  // inserts or updates, which is what lets an edit be cancelled.
  void WriteValue(TABSMemoryTableData& table, EngineCursor& cursor, const std::vector<uint8_t>& value) {
    auto stream = table.OpenBlob(cursor, 2, 0);
    stream->WriteBuffer(value.data(), static_cast<int32_t>(value.size()));
    table.WriteBlob(cursor, *stream);
  }
  // Opens with mode 1 for reading, where WriteValue uses 0. An empty value is returned without a
  // read.
  std::vector<uint8_t> ReadValue(TABSMemoryTableData& table, EngineCursor& cursor) {
    auto stream = table.OpenBlob(cursor, 2, 1);
    std::vector<uint8_t> bytes(static_cast<size_t>(stream->Size()));
    stream->SetPosition(0);
    if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
  }
};

// Follows values through insert, cancelled edit, update, copy, delete and emptying, with a second
// cursor that looks at what is really stored. At the end the engine's memory must be back at its
// starting figure.
TEST_P(MemoryEngineBlobs, ValuesLiveAndDieWithTheirStoredRecords) {
  int64_t allocated = MemoryManager().AllocatedMemory;
  {
    TABSMemoryTableData& table = MakeTable(true, GetParam());
    EngineCursor& cursor = *cursors_[0];
    EngineCursor& other = Bound(session_, table);
    std::vector<uint8_t> first = Value(4500, 1), second = Value(3100, 2), cancelled = Value(2000, 3);

    cursor.ClearRecord();
    cursor.SetInt(0, 1);
    WriteValue(table, cursor, first);
    ASSERT_TRUE(table.InsertRecord(cursor));
    RecordID id = cursor.CurrentRecordID;
    ASSERT_TRUE(other.Read(id));
    EXPECT_EQ(ReadValue(table, other), first);
    if (GetParam() != 0) {
      EXPECT_LT(table.GetBlobData(other, other.CurrentRecordBuffer, 2).size(), first.size());
    }

    // A cancelled edit: the stored record keeps its value.
    WriteValue(table, cursor, cancelled);
    // Reading through the other cursor fetches the stored record, not the edited buffer of the
    // first.
    ASSERT_TRUE(other.Read(id));
    EXPECT_EQ(ReadValue(table, other), first);

    // A replaced value: the old block goes, the new one reads back.
    ASSERT_TRUE(cursor.Read(id));
    WriteValue(table, cursor, second);
    ASSERT_TRUE(table.UpdateRecord(cursor));
    ASSERT_TRUE(other.Read(id));
    EXPECT_EQ(ReadValue(table, other), second);
    // The two are the updated value and the cancelled one; the block of the first value was freed
    // by the update.
    EXPECT_EQ(table.Blobs().Count(), 2) << "the cancelled value waits for the emptying";

    // A stored value copied into a second record gets a block of its own.
    other.SetInt(0, 2);
    ASSERT_TRUE(table.InsertRecord(other));
    RecordID copy = other.CurrentRecordID;

    // Deleted from two cursors: the second delete answers False.
    ASSERT_TRUE(cursor.Read(id));
    ASSERT_TRUE(other.Read(id));
    ASSERT_TRUE(table.DeleteRecord(cursor));
    // The buffer of this cursor still has the handle of the freed block. The three calls below
    // look it up and must each raise their own code instead of reading freed memory.
    EXPECT_FALSE(table.DeleteRecord(other));
    ExpectEngineError([&] { table.OpenBlob(other, 2, 1); }, 10112, "Nil pointer occured");
    ExpectEngineError([&] { table.GetBlobData(other, other.CurrentRecordBuffer, 2); }, 10511, "Nil pointer occured");
    ExpectEngineError([&] { table.FreeBlob(other.CurrentRecordBuffer, 2); }, 10118, "Nil pointer occured");
    ASSERT_TRUE(other.Read(copy));
    // The original is gone by now, so this read would fail if the insert had shared its block.
    EXPECT_EQ(ReadValue(table, other), second);

    // Data records move values between records.
    std::vector<uint8_t> data = table.GetBlobData(other, other.CurrentRecordBuffer, 2);
    cursor.ClearRecord();
    cursor.SetInt(0, 3);
    table.SetBlobData(cursor, cursor.CurrentRecordBuffer, 2, data);
    ASSERT_TRUE(table.InsertRecord(cursor));
    EXPECT_EQ(ReadValue(table, cursor), second);
    table.ReleaseBlobData(data);

    table.EmptyTable(&cursor);
    EXPECT_EQ(table.Blobs().Count(), 0);
    cursor.ClearRecord();
    WriteValue(table, cursor, first);
    ASSERT_TRUE(table.InsertRecord(cursor));
    // An unforced delete refuses a table that still has cursors, so they must go first.
    cursors_.clear();
    table.DeleteTable(nullptr, TForceDelete::No);
    EXPECT_TRUE(database_->TableDataList().empty());
  }
  // Checked outside the block, when the table and the locals that used it are gone.
  EXPECT_EQ(MemoryManager().AllocatedMemory, allocated);
}

// Names are looked up by parameter value, so a value added to the list below needs an entry here,
// or the index would run past the array. The test framework allows only letters, digits and
// underscores in them.
std::string AlgorithmName(const ::testing::TestParamInfo<uint8_t>& info) {
  const char* const names[] = {"NONE", "ZLIB", "BZIP", "PPM"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Algorithms, MemoryEngineBlobs, ::testing::Values(0, 1, 2, 3), AlgorithmName);

TEST_F(MemoryEngine, TeardownDeletesTablesThatStillHaveCursors) {
  TABSMemoryTableData& table = MakeTable(true);
  Insert(table, *cursors_[0], 1);
  ExpectEngineError([&] { table.DeleteTable(nullptr, TForceDelete::No); }, 20017,
                    "Cannot delete table 't'. Table is open by another dataset");
  table.DeleteTable(nullptr, TForceDelete::Yes);
  // Even a forced delete leaves the table in the list while a cursor is registered; the database
  // removes it at its own end.
  EXPECT_EQ(database_->TableDataList().size(), 1u) << "forced, but a cursor is registered";
  // Without this, the cursors would still point at the freed table when the fixture clears them
  // later.
  for (auto& cursor : cursors_) cursor->Table = nullptr;  // the table goes under them
  EXPECT_NO_THROW(database_.reset());
}

// The table object exists before CreateTable is called, so the calls in between meet a table
// without records, and each answers with its own code.
TEST_F(MemoryEngine, Errors) {
  EngineCursor& cursor = NewCursor(session_);
  auto& table = static_cast<TABSMemoryTableData&>(database_->GetTableData(cursor));
  TABSFieldDefs none;
  TABSIndexDefs indexes;
  TABSConstraintDefs constraints;
  ExpectEngineError([&] { table.CreateTable(cursor, none, indexes, constraints); }, 10025,
                    "Error creating table - no fields were specified");
  ExpectEngineError([&] { table.SetRecNoPhysical(cursor, 1); }, 10074, "Nil pointer occured");
  ExpectEngineError([&] { table.GetRecNoPhysical(cursor); }, 10033, "Nil pointer occured");
  ExpectEngineError([&] { table.GetTableRecordCount(cursor); }, 10009, "Nil pointer occured");
  TABSConstraintDefs odd;
  odd.AddNotNull().ConstraintKind = 1;
  ExpectEngineError([&] { table.SetConstraintDefs(odd); }, 30040, "Not implemented yet");

  TABSFieldDefs fields;
  test::MakeFieldDefs({{"ID", atInteger}, {"DATA", atBlob}}, fields);
  // A block size of 0 is accepted when the table is made and refused only when a BLOB is opened.
  fields.GetItem(1).BlobBlockSize = 0;
  table.CreateTable(cursor, fields, indexes, constraints);
  cursor.Bind(table);
  ExpectEngineError([&] { table.OpenBlob(cursor, 1, 0); }, 10420, "Stream block size = 0 is not allowed");
}

}  // namespace memory_engine_test
}  // namespace roz
