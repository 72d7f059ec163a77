// TABSTableData base rules over the test engine: definitions with fresh ids,
// delete, rename and field rename with their errors, indexes with their
// constraints, temporary indexes per session, emptying, commit and rollback
// inside a transaction.
#include "engine/storage/table/table_data.h"

#include <gtest/gtest.h>

#include "engine/storage/table/constraint_manager.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/storage/test_engine/session_pages_snapshot.h"
#include "tests/storage/test_engine/test_index.h"
#include "tests/storage/test_engine/test_table.h"
#include "tests/support/engine_error_checks.h"

namespace roz::test {
namespace table_data_test {

using roz::testing::FakeSession;

// Checks the schema and maintenance operations of a table through a small table, Items, open under
// session 1. The fixture creates the table and its index on ID; each test then changes
// definitions, indexes or rows and looks at the managers, the error raised or the session's pages
// in the shared store. Page snapshots taken before and after a call show whether it touched
// anything. Two tests leave the fixture aside and build their own database, one to count virtual
// calls, the other for a table without fields.
class TableDataTest : public ::testing::Test {
 protected:
  TableDataTest() : session_(1), cursor_(session_, "Items") {
    table_ = &CreateTestTable(db_, cursor_, {{"ID", atInteger}, {"Name", atString, 10}},
                              {{"IX_ID", {"ID"}, false, true}});
  }
  // ASSERT_TRUE returns only from this helper, so a failed insert marks the test as failed but the
  // caller runs on.
  void Insert(int id, const std::string& name) {
    cursor_.ClearRecord();
    cursor_.SetInt(0, id);
    cursor_.SetText(1, name);
    ASSERT_TRUE(table_->InsertRecord(cursor_));
  }

  // Declared first so that the index factory is in place before the constructor body creates the
  // indexed table, and stays until the database is gone.
  ScopedTestIndexFactory factory_;
  TestDatabaseData db_;
  FakeSession session_;
  TestCursor cursor_;
  TestTableData* table_;
};

TEST_F(TableDataTest, SettersGiveFreshIdsEachTime) {
  TABSFieldDefs fields;
  MakeFieldDefs({{"A", atInteger}}, fields);
  table_->SetFieldDefs(fields);
  // The ids are written back into the caller's list, so the first one has to be kept aside before
  // the second call replaces it.
  int32_t first = fields.GetItem(0).ObjectID;
  table_->SetFieldDefs(fields);
  EXPECT_NE(fields.GetItem(0).ObjectID, first);
  EXPECT_EQ(table_->FieldManager->FieldDefs.GetItem(0).ObjectID, fields.GetItem(0).ObjectID);
}

TEST_F(TableDataTest, UnknownConstraintKindLeavesTheNamesAlreadySet) {
  TABSConstraintDefs defs;
  auto& not_null = defs.AddNotNull();
  not_null.TargetName = "ID";
  defs.AddCheck().TargetName = "ID";
  // Only the second definition is broken. The first is handled before the error is raised and
  // keeps its table name, while the second is left with an empty one: the call does not undo its
  // partial work.
  defs.GetItem(1).ConstraintKind = 1;  // no such kind
  ExpectEngineError([&] { table_->SetConstraintDefs(defs); }, 30058, "Not implemented yet");
  EXPECT_EQ(defs.GetItem(0).TableName.str(), "Items");
  EXPECT_EQ(defs.GetItem(1).TableName.str(), "");
}

TEST_F(TableDataTest, DeleteAndRenameAreRefusedWhileCursorsAreOpen) {
  ExpectEngineError([&] { table_->DeleteTable(&cursor_, TForceDelete::No); }, 20017,
                    "Cannot delete table 'Items'. Table is open by another dataset");
  // Force skips the open-cursor check. The table object outlives the delete and cursor_ stays
  // bound, which is why the rename that follows is still refused under the old name.
  table_->DeleteTable(&cursor_, TForceDelete::Yes);
  ExpectEngineError([&] { table_->RenameTable("Goods", &cursor_); }, 10150,
                    "Cannot rename table 'Items'. Table is open by another dataset");
  // With the only bound cursor gone, the same delete and rename pass without force.
  cursor_.Unbind();
  table_->DeleteTable(nullptr, TForceDelete::No);
  table_->RenameTable("Goods", nullptr);
  // The lookup uses another letter case than the rename did, so finding the table also shows that
  // names match without regard to case.
  TestCursor other(session_, "GOODS");
  EXPECT_EQ(db_.FindTableData(other), table_);
}

TEST_F(TableDataTest, RenameField) {
  ExpectEngineError([&] { table_->RenameField("Nope", "X"); }, 30343, "Field 'Nope' not found");
  ExpectEngineError([&] { table_->RenameField("Name", "id"); }, 30344,
                    "Cannot rename field 'Name'. Field 'id' already exists");
  // A field clashes even with itself: changing only the case of Name is refused, because the
  // duplicate check ignores case and does not leave out the field being renamed.
  ExpectEngineError([&] { table_->RenameField("Name", "NAME"); }, 30344,
                    "Cannot rename field 'Name'. Field 'NAME' already exists");
  TABSIndexDef by_name;
  by_name.SetName("IX_NAME");
  // The column is spelled NAME here and the rename below asks for name, while the field is Name.
  // The index column must follow the rename although the three spellings differ.
  by_name.SetColumnsFromLists({"NAME"}, {"ASC"}, {"CASE"});
  by_name.Unique = 1;
  table_->AddIndex(by_name, cursor_);
  table_->RenameField("name", "Title");
  EXPECT_EQ(table_->FieldManager->FieldDefs.GetItem(1).Name().str(), "Title");
  EXPECT_EQ(table_->IndexManager->IndexDefs.FindByName("IX_NAME")->Columns[0].FieldName.str(), "Title");
  // Constraints keep their column names.
  auto& unique = static_cast<TABSConstraintDefUnique&>(table_->ConstraintManager->ConstraintDefs.GetItem(0));
  EXPECT_EQ(unique.Columns[0].FieldName.str(), "NAME");
}

TEST_F(TableDataTest, IndexesComeAndGoWithTheirConstraints) {
  TABSIndexDef unique;
  unique.SetName("IX_NAME");
  unique.SetColumnsFromLists({"Name"}, {"ASC"}, {"CASE"});
  unique.Unique = 1;
  table_->AddIndex(unique, cursor_);
  TABSConstraintDefs& constraints = table_->ConstraintManager->ConstraintDefs;
  ASSERT_EQ(constraints.GetCount(), 1);
  // AddIndex writes the new id into the caller's definition; the constraint points at the index by
  // that id, and DeleteIndex uses it to remove both.
  EXPECT_EQ(constraints.GetItem(0).TargetObjectID, unique.ObjectID);
  table_->DeleteIndex(unique.ObjectID, &cursor_);
  EXPECT_EQ(constraints.GetCount(), 0);

  // Through a cursor on a temporary table: no constraint either way.
  cursor_.TemporaryTable = true;
  TABSIndexDef again;
  again.Assign(unique);
  table_->AddIndex(again, cursor_);
  EXPECT_EQ(constraints.GetCount(), 0);
}

// Counts the calls of the virtual slot.
class CountingDeletes : public TestTableData {
 public:
  using TestTableData::TestTableData;
  void DeleteIndex(int32_t index_id, TABSCursor* cursor) override {
    ++Deletes;
    TestTableData::DeleteIndex(index_id, cursor);
  }
  int Deletes = 0;
};

TEST(TableData, DeleteAllIndexesGoesThroughTheVirtualSlot) {
  ScopedTestIndexFactory factory;
  TestDatabaseData db;
  FakeSession session(1);
  TestCursor cursor(session, "T");
  // The database owns the table, and the cast back is valid because the object was made as
  // CountingDeletes on this same line.
  auto& table = static_cast<CountingDeletes&>(db.AddTableData(std::make_unique<CountingDeletes>(db, "T")));
  TABSFieldDefs fields;
  MakeFieldDefs({{"A", atInteger}, {"B", atInteger}}, fields);
  TABSIndexDefs indexes;
  MakeIndexDefs({{"IA", {"A"}}, {"IB", {"B"}}}, indexes);
  TABSConstraintDefs constraints;
  table.CreateTable(cursor, fields, indexes, constraints);
  cursor.Bind(table);
  table.DeleteAllIndexes(&cursor);
  // One call for each of IA and IB. A base method that removed the definitions directly would
  // leave the count at zero.
  EXPECT_EQ(table.Deletes, 2);
  EXPECT_EQ(table.IndexManager->IndexDefs.GetCount(), 0);
}

TEST_F(TableDataTest, EmptyTableWithoutCursorResetsCountersAndIndexes) {
  Insert(1, "a");
  Insert(2, "b");
  table_->EmptyTable(nullptr);
  // Without a cursor there is no user session to carry the changes, so they are committed under
  // the system session before the table is checked.
  db_.Store().Commit(TABSBaseSession::kSystemSessionID);
  EXPECT_EQ(table_->RecordCount(), 0);
  // Starts at -1 so that the zero expected below must have been written by the check itself.
  int64_t records = -1;
  EXPECT_TRUE(IndexesConsistent(*table_, 9, records));
  EXPECT_EQ(records, 0);
}

TEST_F(TableDataTest, FindOrCreateIndexPerSession) {
  Insert(1, "b");
  Insert(2, "a");
  bool created = false;
  std::string name;
  table_->FindOrCreateIndex(cursor_, {"Name"}, {"ASC"}, {"CASE"}, created, name);
  EXPECT_TRUE(created);
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix.
  EXPECT_EQ(name.rfind("TEMPORARY_INDEX_", 0), 0u);
  const TABSIndexDef* def = table_->IndexManager->IndexDefs.FindByName(name);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->Temporary, 0xFF);
  EXPECT_EQ(def->OwnerSessionID, 1);
  EXPECT_EQ(def->ChangeStamp, static_cast<int32_t>(table_->ChangeCount()));
  std::string again;
  // created still holds true from the first call, so reading false afterwards proves that the call
  // reset it on finding the existing index.
  table_->FindOrCreateIndex(cursor_, {"Name"}, {"ASC"}, {"CASE"}, created, again);
  EXPECT_FALSE(created);
  EXPECT_EQ(again, name);

  FakeSession second(2);
  TestCursor other(second, "Items");
  other.Bind(*table_);
  std::string theirs;
  // The columns are the same as in session 1's index, yet a new one is built: a temporary index is
  // reused only by the session that owns it.
  table_->FindOrCreateIndex(other, {"Name"}, {"ASC"}, {"CASE"}, created, theirs);
  EXPECT_TRUE(created);
  EXPECT_NE(theirs, name);
  // Built and committed: a reader sees both temporary indexes complete.
  int64_t records = 0;
  EXPECT_TRUE(IndexesConsistent(*table_, 9, records));
}

TEST_F(TableDataTest, FailedIndexBuildDropsOnlyItsOwnPages) {
  session_.StartTransaction();
  Insert(1, "a");
  // Taken after the insert inside the transaction, so the snapshot already holds uncommitted work
  // of session 1. A cleanup that rolled back the whole session would lose that row's pages and
  // differ from it.
  SessionPagesSnapshot before = TakeSessionPagesSnapshot(db_.Store(), 1);
  int32_t defs = table_->IndexManager->IndexDefs.GetCount();
  // The build makes its pages, then fails.
  RegisterIndexFactory([](TABSBaseIndexManager& manager) -> std::unique_ptr<TABSIndex> {
    struct FailingIndex : TestIndex {
      using TestIndex::TestIndex;
      void BuildIndex(TABSCursor& cursor, TABSIndexDef& def) override {
        // The real build has to finish first; throwing before it would leave no pages to clean up
        // and the test would prove nothing.
        TestIndex::BuildIndex(cursor, def);
        throw EABSException(kInjectedFailureCode, "injected failure");
      }
    };
    return std::make_unique<FailingIndex>(manager, dynamic_cast<TestDatabaseData&>(manager.TableData.DatabaseData()).Failures);
  });
  bool created = false;
  std::string name;
  ExpectEngineError([&] { table_->FindOrCreateIndex(cursor_, {"Name"}, {"ASC"}, {"CASE"}, created, name); },
                    kInjectedFailureCode, "injected failure");
  EXPECT_EQ(TakeSessionPagesSnapshot(db_.Store(), 1), before);
  EXPECT_EQ(table_->IndexManager->IndexDefs.GetCount(), defs);
}

TEST_F(TableDataTest, CommitAndRollbackInsideATransactionDoNothing) {
  Insert(1, "a");
  session_.StartTransaction();
  Insert(2, "b");
  SessionPagesSnapshot before = TakeSessionPagesSnapshot(db_.Store(), 1);
  // Inside a transaction both calls leave the session's pages alone, so the snapshot still
  // matches. The rollback with No further down is the one that really drops the dirty pages.
  table_->Commit(1, TInTransaction::Yes);
  table_->Rollback(1, TInTransaction::Yes);
  EXPECT_EQ(TakeSessionPagesSnapshot(db_.Store(), 1), before);
  table_->Rollback(1, TInTransaction::No);
  EXPECT_TRUE(TakeSessionPagesSnapshot(db_.Store(), 1).DirtyPages.empty());
}

TEST(TableData, LayoutOfATableWithoutFieldsAndMissingIndex) {
  TestDatabaseData db;
  FakeSession session(1);
  TestCursor cursor(session, "T");
  // Built directly, without CreateTable, so it has no field definitions when the layout is asked
  // for.
  TestTableData table(db, "T");
  ExpectEngineError([&] { table.GetRecordLayout(cursor); }, 10131, "Error creating table - no fields were specified");
  EXPECT_EQ(cursor.FirstFieldOffset, 0);
}

}  // namespace table_data_test
}  // namespace roz::test
