// The field, index and constraint managers over the test engine.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/containers/bit_array.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/table/constraint_manager.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/storage/test_engine/test_index.h"
#include "tests/storage/test_engine/test_sql_services.h"
#include "tests/storage/test_engine/test_table.h"
#include "tests/support/engine_error_checks.h"

namespace roz::test {
namespace managers_test {

using roz::testing::FakeSession;

// Builds a small table through Make and then calls its field, index or constraint manager
// directly. The tests fill cursor_.CurrentRecordBuffer, hand it to a manager and check bytes,
// counters, change stamps or the number and text of the engine error. Make has to come first,
// because Fields() goes through table_, which is null until then; ConstraintsTest does this in
// SetUp. The test of expression defaults stands outside the fixture, since it sets up SQL services
// and default texts before it creates its table.
class ManagersTest : public ::testing::Test {
 protected:
  void Make(const std::vector<TestField>& fields, const std::vector<TestIndexSpec>& indexes = {}) {
    table_ = &CreateTestTable(db_, cursor_, fields, indexes);
  }
  TABSBaseFieldManager& Fields() { return *table_->FieldManager; }

  // Members are constructed in this order and destroyed in reverse, so the index factory is in
  // place before the database and outlasts it, and session_ exists before cursor_ is built from
  // it.
  ScopedTestIndexFactory factory_;
  TestDatabaseData db_;
  FakeSession session_{1};
  TestCursor cursor_{session_, "T"};
  TestTableData* table_ = nullptr;
};

TEST_F(ManagersTest, StoredRecordsAndBuffersConvertBothWays) {
  Make({{"I", atInteger}, {"S", atString, 5}, {"B", atBlob}, {"F", atFloat}});
  cursor_.SetInt(0, 7);
  cursor_.SetText(1, "abc");
  cursor_.SetNull(2);
  // The address goes straight into the field's bytes while its null bit stays set by the line
  // above. The conversion is expected to carry those bytes over although the field is null.
  BlobAddress{42, 3}.Write(cursor_.CurrentRecordBuffer + Fields().FieldDefs.GetItem(2).BufferOffset);
  std::vector<uint8_t> stored(static_cast<size_t>(Fields().FieldDefs.GetStoredRecordSize()));
  Fields().BufferToStoredRecord(cursor_.CurrentRecordBuffer, stored.data());
  EXPECT_EQ(stored[0], 0xFC);  // B, F and the unused bits set
  EXPECT_EQ(LoadLE<int32_t>(stored.data() + 1), 7);
  EXPECT_EQ(BlobAddress::Read(stored.data() + Fields().FieldDefs.GetItem(2).StoredOffset), (BlobAddress{42, 3}));
  std::vector<uint8_t> back(static_cast<size_t>(Fields().FieldDefs.GetRecordBufferSize()), 0xEE);
  Fields().StoredRecordToBuffer(stored.data(), back.data());
  EXPECT_TRUE(Fields().CompareRecordBuffers(back.data(), cursor_.CurrentRecordBuffer));
}

// Every byte of a stored record is the bitmap, a field or zero, whether
// the fields lie packed in their order (as calculated) or otherwise.
TEST_F(ManagersTest, StoredRecordsHoldNoStaleBytesInAnyLayout) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "packed");
    Make({{"I", atInteger}, {"S", atString, 5}, {"F", atFloat}});
    TABSFieldDefs& defs = Fields().FieldDefs;
    // Lays the same fields out backwards behind the bitmap: F first, then S, then I. Only the
    // offsets move, so a conversion that copied the fields as one packed run would put them in the
    // wrong places.
    if (reversed) {
      int32_t offset = defs.GetNullBitmapSize();
      for (int32_t i = defs.GetCount() - 1; i >= 0; --i) {
        defs.GetItem(i).StoredOffset = offset;
        offset += defs.GetItem(i).StoredSize;
      }
    }
    cursor_.SetInt(0, 0x01020304);
    cursor_.SetText(1, "ab");
    cursor_.SetNull(2);
    const uint8_t* buffer = cursor_.CurrentRecordBuffer;
    // Put together by hand from each field's own offsets, over zeros. A byte that belongs to
    // neither the bitmap nor a field must therefore come out as zero.
    std::vector<uint8_t> expected(static_cast<size_t>(defs.GetStoredRecordSize()), 0);
    std::memcpy(expected.data(), buffer, static_cast<size_t>(defs.GetNullBitmapSize()));
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
      const TABSFieldDef& field = defs.GetItem(i);
      std::memcpy(expected.data() + field.StoredOffset, buffer + field.BufferOffset,
                  static_cast<size_t>(field.StoredSize));
    }
    std::vector<uint8_t> stored(expected.size(), 0xEE);
    Fields().BufferToStoredRecord(buffer, stored.data());
    EXPECT_EQ(stored, expected);
    std::vector<uint8_t> back(static_cast<size_t>(defs.GetRecordBufferSize()), 0xEE);
    Fields().StoredRecordToBuffer(stored.data(), back.data());
    EXPECT_TRUE(Fields().CompareRecordBuffers(back.data(), buffer));
  }
}

TEST_F(ManagersTest, CompareRecordBuffersSeesBytesAfterAZero) {
  Make({{"I", atInteger}});
  // One bitmap byte and a four-byte integer make five. In little-endian order 256 is 00 01 00 00
  // and 512 is 00 02 00 00, so a comparison that stopped at the first zero byte would call them
  // equal.
  std::vector<uint8_t> a(5, 0), b(5, 0);
  StoreLE<int32_t>(a.data() + 1, 256);
  StoreLE<int32_t>(b.data() + 1, 512);
  EXPECT_FALSE(Fields().CompareRecordBuffers(a.data(), b.data()));
  EXPECT_TRUE(Fields().CompareRecordBuffers(a.data(), a.data()));
}

TEST_F(ManagersTest, CountersSaveAndLoadAndRefuseDamagedBlocks) {
  Make({{"ID", atAutoIncInteger}, {"X", atInteger}});
  Fields().AutoincCounters = {41, 0};
  std::vector<uint8_t> block(3, 0xAA);
  int32_t offset = 3;
  Fields().SaveAutoincCounters(block, offset);
  // From 3 the offset moves over a four-byte count and two eight-byte counters to 23.
  EXPECT_EQ(offset, 3 + 4 + 16);
  Fields().AutoincCounters.clear();
  int32_t read = 3;
  Fields().LoadAutoincCounters(block.data(), static_cast<int32_t>(block.size()), read);
  EXPECT_EQ(read, offset);
  EXPECT_EQ(Fields().AutoincCounters, (std::vector<int64_t>{41, 0}));
  // A negative count, a count of three, whose 24 bytes would not fit in the 16 that follow, and
  // one whose size in bytes overflows 32 bits.
  for (int32_t bad_count : {-1, 3, 0x7FFFFFFF}) {
    StoreLE<int32_t>(block.data() + 3, bad_count);
    int32_t at = 3;
    ExpectEngineError([&] { Fields().LoadAutoincCounters(block.data(), static_cast<int32_t>(block.size()), at); },
                      20164, "Invalid table header data");
  }
  // Only two bytes are left from here, too few for the count itself, so the range test has to come
  // before the count is read.
  int32_t past = static_cast<int32_t>(block.size()) - 2;
  ExpectEngineError([&] { Fields().LoadAutoincCounters(block.data(), static_cast<int32_t>(block.size()), past); },
                    20164, "Invalid table header data");
}

TEST_F(ManagersTest, AutoincErrorsAndLastValues) {
  Make({{"ID", atAutoIncInteger}, {"X", atInteger}});
  TABSFieldDef& id = Fields().FieldDefs.GetItem(0);
  // The counter is raised before the limit is checked: 1 and 2 are handed out, and the third call
  // moves it to 3 and fails.
  id.AutoincMaxValue = 2;
  EXPECT_EQ(Fields().NextAutoincValue(0), 1);
  EXPECT_EQ(Fields().NextAutoincValue(0), 2);
  ExpectEngineError([&] { Fields().NextAutoincValue(0); }, 20160, "Autoinc max value exceeded for field 'ID'");
  EXPECT_EQ(Fields().AutoincCounters[0], 3);  // not put back
  ExpectEngineError([&] { Fields().NextAutoincValue(2); }, 30402, "Field #2 not found");
  // Field 1 still exists but has lost its counter. The text has the same form as for a missing
  // field, so the number, 30403 against 30402, tells the two apart.
  Fields().AutoincCounters.resize(1);
  ExpectEngineError([&] { Fields().NextAutoincValue(1); }, 30403, "Field #1 not found");

  // Single-user: the table counter; multi-user: the session must have one.
  FakeSession other(2);
  EXPECT_EQ(Fields().GetLastAutoincValue(other, 0), 3);
  db_.MultiUser = true;
  ExpectEngineError([&] { Fields().GetLastAutoincValue(other, 0); }, 30012,
                    "No SequenceLastValue in session for sequence 'ID'. Call GetNextVal first");
  id.AutoincMaxValue = 0;
  EXPECT_EQ(Fields().NextSessionAutoincValue(other, 0), 4);
  EXPECT_EQ(Fields().GetLastAutoincValue(other, 0), 4);
}

TEST_F(ManagersTest, EmptyTableRestartsTheCounters) {
  Make({{"ID", atAutoIncInteger}});
  Fields().FieldDefs.GetItem(0).AutoincInitialValue = 10;
  Fields().AutoincCounters[0] = 50;
  table_->EmptyTable(nullptr);
  db_.Store().Commit(TABSBaseSession::kSystemSessionID);
  // The counter goes back to the initial value and the next call adds one before answering, hence
  // 11 and neither 10 nor 51.
  EXPECT_EQ(Fields().NextAutoincValue(0), 11);
}

TEST_F(ManagersTest, HasBlobFieldsChecksTheFirstBlobFieldOnly) {
  Make({{"I", atInteger}, {"B", atBlob}, {"M", atMemo}});
  EXPECT_TRUE(Fields().HasBlobFields());
  Fields().FieldDefs.GetItem(2).BlobBlockSize = 0;
  EXPECT_TRUE(Fields().HasBlobFields());
  Fields().FieldDefs.GetItem(1).BlobBlockSize = 0;
  ExpectEngineError([&] { Fields().HasBlobFields(); }, 10421, "BLOB block size should be > 0 for field B");
}

TEST(FieldManager, ExpressionDefaultsGoThroughTheServices) {
  TestSQLServices services;
  ScopedSQLServices installed(services);
  ScopedTestIndexFactory factory;
  TestDatabaseData db;
  FakeSession session(1);
  TestCursor cursor(session, "T");
  TABSFieldDefs fields;
  MakeFieldDefs({{"N", atInteger}, {"S", atString, 8}, {"U", atInteger}}, fields);
  // The equals sign marks the text as an expression. The test services answer 1 for COUNTER here
  // and the text xyz for the other, and the checks below rely on that.
  fields.GetItem(0).DefaultValue.SetAsString("=COUNTER");
  fields.GetItem(1).DefaultValue.SetAsString("=xyz");
  TestTableData& table = dynamic_cast<TestTableData&>(db.GetTableData(cursor));
  TABSIndexDefs indexes;
  TABSConstraintDefs constraints;
  table.CreateTable(cursor, fields, indexes, constraints);
  cursor.Bind(table);
  ASSERT_NE(table.FieldManager->FieldDefs.GetItem(0).DefaultValueExpression, nullptr);
  // A field without a default keeps its bytes.
  int32_t u_offset = table.FieldManager->FieldDefs.GetItem(2).BufferOffset;
  std::memset(cursor.CurrentRecordBuffer + u_offset, 0x5A, 4);
  table.FieldManager->ApplyDefaults(&session, cursor.CurrentRecordBuffer);
  TABSVariant value;
  cursor.GetFieldValue(value, 0, TFieldNumbering::Table);
  EXPECT_EQ(value.GetAsInt32(), 1);
  cursor.GetFieldValue(value, 1, TFieldNumbering::Table);
  EXPECT_EQ(value.GetAsString(), "xyz");
  EXPECT_TRUE(GetBit(2, cursor.CurrentRecordBuffer));
  EXPECT_EQ(cursor.CurrentRecordBuffer[u_offset], 0x5A);
}

TEST_F(ManagersTest, IndexesLoadOnFirstUseAndReportMissingOnes) {
  Make({{"ID", atInteger}}, {{"IX", {"ID"}}});
  TABSBaseIndexManager& indexes = *table_->IndexManager;
  indexes.UnloadIndexes();
  EXPECT_EQ(indexes.LoadedIndexCount(), 0);
  TABSIndex& first = indexes.GetIndex(indexes.IndexDefs.GetItem(0).ObjectID);
  EXPECT_EQ(&indexes.GetIndex(indexes.IndexDefs.GetItem(0).ObjectID), &first);
  EXPECT_EQ(indexes.LoadedIndexCount(), 1);
  ExpectEngineError([&] { indexes.GetIndex(999); }, 20018, "Index not found");
}

TEST_F(ManagersTest, FailedAddIndexLeavesTheDefinitions) {
  Make({{"ID", atInteger}}, {{"IX", {"ID"}}});
  TABSIndexDef bad;
  bad.SetName("BAD");
  bad.SetColumnsFromLists({"NO_SUCH_FIELD"}, {"ASC"}, {"CASE"});
  EXPECT_THROW(table_->IndexManager->AddIndex(cursor_, bad), std::invalid_argument);
  ASSERT_EQ(table_->IndexManager->IndexDefs.GetCount(), 1);
  EXPECT_EQ(table_->IndexManager->IndexDefs.GetItem(0).Name().str(), "IX");
}

TEST_F(ManagersTest, DeleteEntriesOfAVanishedRecordChangesNothing) {
  Make({{"ID", atInteger}}, {{"IX", {"ID"}}});
  cursor_.SetInt(0, 1);
  ASSERT_TRUE(table_->InsertRecord(cursor_));
  RecordID gone = cursor_.CurrentRecordID;
  // Goes past the table and deletes through the record manager, so the record disappears while IX
  // keeps its entry.
  ASSERT_TRUE(table_->RecordManager->DeleteRecord(1, gone));
  int32_t stamp = table_->IndexManager->IndexDefs.GetItem(0).ChangeStamp;
  cursor_.CurrentRecordID = gone;
  table_->IndexManager->DeleteEntries(cursor_);
  EXPECT_EQ(table_->IndexManager->IndexDefs.GetItem(0).ChangeStamp, stamp);
  auto& index = dynamic_cast<TestIndex&>(table_->IndexManager->GetIndex(table_->IndexManager->IndexDefs.GetItem(0).ObjectID));
  EXPECT_EQ(index.Entries(1).size(), 1u);
}

TEST_F(ManagersTest, TemporaryIndexRebuildsOnlyWhenStaleAndNotWhileBusy) {
  Make({{"ID", atInteger}});
  int32_t id = table_->IndexManager->CreateTemporaryIndex(cursor_, {"ID"}, {"ASC"}, {"CASE"});
  TABSIndexDef& def = *table_->IndexManager->IndexDefs.FindByObjectID(id);
  // Starts as true so that the false below proves the call writes its answer even when it has
  // nothing to do.
  bool rebuilt = true;
  table_->IndexManager->RefreshTemporaryIndexes(cursor_, rebuilt);
  EXPECT_FALSE(rebuilt);
  table_->RecordManager->ChangeCount += 12;
  // While the manager is busy the stale index must be left alone. It stays stale, so the call
  // after the flag is cleared does the rebuild.
  table_->IndexManager->IndexManagerBusy = true;
  table_->IndexManager->RefreshTemporaryIndexes(cursor_, rebuilt);
  EXPECT_FALSE(rebuilt);
  table_->IndexManager->IndexManagerBusy = false;
  table_->IndexManager->RefreshTemporaryIndexes(cursor_, rebuilt);
  EXPECT_TRUE(rebuilt);
  EXPECT_EQ(def.ChangeStamp, static_cast<int32_t>(table_->ChangeCount()));
}

TEST_F(ManagersTest, GetRecordByIndexMovesOnByKeyWhenTheRecordVanished) {
  Make({{"ID", atInteger}}, {{"IX", {"ID"}}});
  for (int v : {30, 10, 20}) {
    cursor_.ClearRecord();
    cursor_.SetInt(0, v);
    ASSERT_TRUE(table_->InsertRecord(cursor_));
  }
  ASSERT_TRUE(MoveToRecord(cursor_, 0, 20));
  RecordID twenty = cursor_.CurrentRecordID;
  // Only the record goes, not its index entry, so the position given in info leads to no record
  // when the search starts.
  ASSERT_TRUE(table_->RecordManager->DeleteRecord(1, twenty));
  TABSNavigationInfo info;
  info.Mode = grmNext;
  info.IndexID = table_->IndexManager->IndexDefs.GetItem(0).ObjectID;
  info.Position = twenty;
  info.Buffer = cursor_.CurrentRecordBuffer;  // still holds key 20
  // The buffer is both input and output: its key 20 tells where to go on, and the record found
  // overwrites it, which is why the cursor reads 30 afterwards.
  EXPECT_EQ(table_->IndexManager->GetRecordByIndex(1, info, 0, nullptr), grOK);
  TABSVariant value;
  cursor_.GetFieldValue(value, 0, TFieldNumbering::Table);
  EXPECT_EQ(value.GetAsInt32(), 30);
}

class ConstraintsTest : public ManagersTest {
 protected:
  void SetUp() override {
    Make({{"A", atInteger}, {"B", atInteger}});
  }
  TABSBaseConstraintManager& Constraints() { return *table_->ConstraintManager; }
  // Checks the cursor's buffer as an insert for session 1. By default a violation raises an engine
  // error; with TRaiseOnFail::No it comes back as false.
  bool Check(TRaiseOnFail raise = TRaiseOnFail::Yes) {
    return Constraints().CheckConstraints(1, cursor_.CurrentRecordBuffer, cursor_.OldRecordBuffer,
                                          TRecordChange::Insert, {}, raise);
  }
};

TEST_F(ConstraintsTest, PrimaryKeyNullsAndDuplicates) {
  TABSIndexDef pk;
  pk.SetName("PK");
  pk.SetColumnsFromLists({"A", "B"}, {"ASC", "ASC"}, {"CASE", "CASE"});
  pk.Primary = 1;
  table_->AddIndex(pk, cursor_);
  ExpectEngineError([&] { Check(); }, 30330, "Constraint 'C_PK$A$B' violated. Value in field 'A,B' cannot be null");
  // Fills B alone. The key (null, null) was refused above and (null, 5) passes, so a null in A is
  // accepted as long as B has a value.
  cursor_.SetInt(1, 5);
  EXPECT_TRUE(Check());  // empty table: no duplicate test
  ASSERT_TRUE(table_->InsertRecord(cursor_));
  ExpectEngineError([&] { Check(); }, 30319, "Primary Key constraint 'C_PK$A$B' violated. Duplicate found.");
  EXPECT_FALSE(Check(TRaiseOnFail::No));
  // An update that keeps its key is no duplicate of itself.
  cursor_.KeepOldRecord();
  EXPECT_TRUE(Constraints().CheckConstraints(1, cursor_.CurrentRecordBuffer, cursor_.OldRecordBuffer,
                                             TRecordChange::Update, {}, TRaiseOnFail::Yes));
}

TEST_F(ConstraintsTest, UniqueDuplicateOnUpdate) {
  TABSIndexDef unique;
  unique.SetName("U");
  unique.SetColumnsFromLists({"A"}, {"ASC"}, {"CASE"});
  unique.Unique = 1;
  table_->AddIndex(unique, cursor_);
  for (int v : {1, 2}) {
    cursor_.ClearRecord();
    cursor_.SetInt(0, v);
    ASSERT_TRUE(table_->InsertRecord(cursor_));
  }
  cursor_.KeepOldRecord();  // the row holding 2
  // The old buffer keeps 2 and the current one gets 1, the key of the first row, so the duplicate
  // is another record.
  cursor_.SetInt(0, 1);
  ExpectEngineError(
      [&] {
        Constraints().CheckConstraints(1, cursor_.CurrentRecordBuffer, cursor_.OldRecordBuffer, TRecordChange::Update,
                                       {}, TRaiseOnFail::Yes);
      },
      30320, "Constraint unique 'C_Unique$A' violated. Duplicate found.");
  // Takes the ObjectID that AddIndex has put into unique. Dropping the index must also remove the
  // constraint that came with it.
  table_->DeleteIndex(unique.ObjectID, &cursor_);
  EXPECT_EQ(Constraints().ConstraintDefs.GetCount(), 0);
}

TEST_F(ConstraintsTest, ResolveTargetErrors) {
  // Primary and unique constraints give the same text for a missing index, so the numbers 30325
  // and 30326 are what tells them apart.
  auto& pk = Constraints().ConstraintDefs.AddPrimary();
  pk.TargetName = "NOPE";
  ExpectEngineError([&] { Constraints().ResolveTarget(pk); }, 30325, "Index 'NOPE' not found");
  auto& unique = Constraints().ConstraintDefs.AddUnique();
  unique.TargetName = "NOPE";
  ExpectEngineError([&] { Constraints().ResolveTarget(unique); }, 30326, "Index 'NOPE' not found");
  auto& not_null = Constraints().ConstraintDefs.AddNotNull();
  not_null.TargetName = "C";
  ExpectEngineError([&] { Constraints().ResolveTarget(not_null); }, 30027, "Field 'C' not found");
  not_null.ConstraintKind = 7;
  ExpectEngineError([&] { Constraints().ResolveTarget(not_null); }, 30037, "Not implemented yet");
}

TEST_F(ConstraintsTest, MissingFieldsAtCheckTime) {
  auto& not_null = Constraints().ConstraintDefs.AddNotNull();
  not_null.TargetObjectID = 777;
  ExpectEngineError([&] { Check(); }, 30024, "Field #777 not found");
  not_null.ConstraintKind = kConstraintCheck;
  // The not-null constraint would raise first and hide the error of the check constraint, so it
  // goes before the other is added.
  Constraints().ConstraintDefs.Delete(0);
  auto& check = Constraints().ConstraintDefs.AddCheck();
  check.TargetObjectID = 778;
  ExpectEngineError([&] { Check(); }, 30028, "Field #778 not found");
}

TEST_F(ConstraintsTest, UnnamedConstraintsGetNames) {
  // Both definitions lead to the same base name. The first one keeps it, and the second has to add
  // digits after its 14 characters to stay unique.
  for (int i = 0; i < 2; ++i) {
    auto& def = Constraints().ConstraintDefs.AddNotNull();
    def.TableName = "T";
    def.TargetName = "A";
  }
  Constraints().NameConstraints();
  EXPECT_EQ(Constraints().ConstraintDefs.GetItem(0).Name().str(), "$C_NotNull$T$A");
  std::string second = Constraints().ConstraintDefs.GetItem(1).Name().str();
  ASSERT_GT(second.size(), 14u);
  EXPECT_EQ(second.substr(0, 14), "$C_NotNull$T$A");
  EXPECT_NE(second.find_first_of("0123456789", 14), std::string::npos);

  // A base name at the length limit still gets a suffix that survives the cut.
  for (int i = 0; i < 2; ++i) {
    auto& def = Constraints().ConstraintDefs.AddCheck();
    // The base name alone exceeds 255 characters. A suffix added before cutting would be cut off
    // and leave both names equal, so the base has to give way to it.
    def.TableName = std::string(300, 'T');
    def.TargetName = "A";
  }
  Constraints().NameConstraints();
  EXPECT_NE(Constraints().ConstraintDefs.GetItem(2).Name(), Constraints().ConstraintDefs.GetItem(3).Name());
  EXPECT_LE(Constraints().ConstraintDefs.GetItem(3).Name().size(), 255u);
}

}  // namespace managers_test
}  // namespace roz::test
