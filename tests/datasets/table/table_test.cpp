// The table component: opening by name, the definition lists it loads,
// index selection, key buffers and ranges, the master-detail link, Exists,
// GetLastAutoincValue and the index operations of the SQL layer.
#include "engine/datasets/table/table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/db/database_error.h"
#include "tests/support/dataset_test.h"
#include "tests/support/engine_error_checks.h"

namespace roz::testing {
namespace table_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// An index of a test table: name, fields, unique.
struct Index {
  std::string Name;
  std::vector<std::string> Fields;
  bool Unique = false;
};

// The tests here build their tables below the component, with CreateIndexed, and then drive
// TABSTable over them. Components find a database by its name alone, so the database object
// returned by a helper has to be kept alive while the test's tables use it. Most order checks rest
// on kItems, whose rows come out in a different sequence for each of the two indexes of ITEMS.
class TableTest : public DataSetTest {
 protected:
  // Creates a table straight through a cursor on the given session, so the component under test
  // plays no part in making its own test data.
  static void CreateIndexed(TABSLocalSession& session, const std::string& table, const std::vector<Column>& columns,
                            const std::vector<Index>& index_list) {
    TABSFieldDefs fields;
    TABSIndexDefs indexes;
    TABSConstraintDefs constraints;
    for (const Column& column : columns) {
      TABSFieldDef& field = fields.AddCreated();
      field.SetName(column.Name);
      field.SetDataType(SQLTypeNameToAdvancedType(column.Type), column.Size);
    }
    for (const Index& wanted : index_list) {
      TABSIndexDef& index = indexes.AddCreated();
      index.SetName(wanted.Name);
      index.Unique = wanted.Unique ? 1 : 0;
      // The two lists of empty strings have one entry for each index column, keeping all three
      // lists the same length.
      index.SetColumnsFromLists(wanted.Fields, std::vector<std::string>(wanted.Fields.size()),
                                std::vector<std::string>(wanted.Fields.size()));
    }
    TABSLocalCursor cursor;
    cursor.Session = &session;
    cursor.TableName = table;
    cursor.CreateTable(fields, indexes, constraints);
  }

  // Setting the two names opens nothing and looks nothing up, so tests may pass names of databases
  // or tables that do not exist.
  static std::unique_ptr<TABSTable> TableOn(const std::string& database_name, const std::string& table) {
    auto result = std::make_unique<TABSTable>();
    result->SetDatabaseName(database_name);
    result->SetTableName(table);
    return result;
  }

  // ITEMS: ID INTEGER, GRP INTEGER, NAME STRING(20); IDX_ID unique on ID,
  // IDX_GRP on GRP;NAME; rows (id, grp, name).
  std::unique_ptr<TABSDatabase> ItemsDatabase(const std::vector<std::tuple<int32_t, int32_t, std::string>>& rows) {
    // The component that fills the table is local and goes away on return, while the database is
    // handed to the caller. A caller that let it go would leave "db" without a database to find.
    auto database = NewDatabase("db");
    CreateIndexed(*database->Handle(), "ITEMS", {{"ID", "INTEGER"}, {"GRP", "INTEGER"}, {"NAME", "STRING", 20}},
                  {{"IDX_ID", {"ID"}, true}, {"IDX_GRP", {"GRP", "NAME"}, false}});
    auto table = TableOn("db", "ITEMS");
    table->Open();
    for (const auto& [id, grp, name] : rows) {
      table->Append();
      table->FieldByNameOrFail("ID").SetAsInteger(id);
      table->FieldByNameOrFail("GRP").SetAsInteger(grp);
      table->FieldByNameOrFail("NAME").SetAsString(name);
      table->Post();
    }
    return database;
  }

  // Walks the table in its current order and within its current range, so it shows the effect of
  // both. It leaves the table at its end, and a caller that needs a current record has to move
  // again.
  static std::vector<int32_t> IdsOf(TABSTable& table) {
    std::vector<int32_t> ids;
    for (table.MoveFirst(); !table.Eof(); table.MoveNext()) ids.push_back(table.FieldByNameOrFail("ID").AsInteger());
    return ids;
  }

  // Lets any exception other than DatabaseError through. When nothing is raised, the returned text
  // matches none of the expected messages, so a missing refusal fails the check.
  static std::string DatabaseErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const platform::DatabaseError& error) {
      return error.what();
    }
    return "no error";
  }

  // By ID the rows read 1, 2, 3, 4, 5. By GRP and then NAME they read 5 (1,c), 2 (1,z), 4 (2,a), 1
  // (2,b), 3 (3,a). The expected lists of the tests below derive from these two sequences.
  const std::vector<std::tuple<int32_t, int32_t, std::string>> kItems = {
      {1, 2, "b"}, {2, 1, "z"}, {3, 3, "a"}, {4, 2, "a"}, {5, 1, "c"}};
};

TEST_F(TableTest, ConstructingAndSettingPropertiesTouchNoDatabase) {
  TABSTable table;
  table.SetDatabaseName("nowhere");
  table.SetTableName("T");
  table.SetIndexName("IDX");
  // An index name and a field list exclude each other, and the one set last wins: this call clears
  // the name set just before it.
  table.SetIndexFieldNames("A;B");
  EXPECT_EQ(table.Database(), nullptr);
  EXPECT_EQ(table.IndexFieldNames(), "A;B");
  EXPECT_EQ(table.IndexName(), "");
}

TEST_F(TableTest, OpensATableByNameAndRefusesABlankName) {
  auto database = ItemsDatabase(kItems);
  auto table = TableOn("db", "ITEMS");
  table->Open();
  EXPECT_EQ(table->FieldCount(), 3);
  EXPECT_EQ(table->RecordCount(), 5);
  EXPECT_THAT(IdsOf(*table), ElementsAre(1, 2, 3, 4, 5));
  table->Close();
  EXPECT_EQ(table->Database(), nullptr);

  // Spaces alone count as no name. The refused open must leave the component inactive and
  // detached.
  for (const std::string& blank : {std::string(), std::string("  ")}) {
    auto unnamed = TableOn("db", blank);
    EXPECT_THAT(DatabaseErrorOf([&] { unnamed->Open(); }), HasSubstr("Missing TableName property"));
    EXPECT_FALSE(unnamed->Active());
    EXPECT_EQ(unnamed->Database(), nullptr);
  }
}

TEST_F(TableTest, LoadsTheDatasetLevelListsAndTheirRestructureCopies) {
  auto database = NewDatabase("db");
  CreateSample(*database->Handle(), "T", true);
  // The lists must come out the same whether an open loads them or the two update calls do so on a
  // closed table. The open pass goes first and writes no rows, so the closed pass still starts
  // with an empty table.
  for (bool open : {true, false}) {
    SCOPED_TRACE(open ? "open" : "closed");
    auto table = TableOn("db", "T");
    if (open) {
      table->Open();
    } else {
      table->UpdateFieldDefs();
      table->UpdateIndexDefs();
      EXPECT_FALSE(table->Active());
      EXPECT_EQ(table->Database(), nullptr);
    }
    ASSERT_EQ(table->AdvFieldDefs.Count(), 3);
    EXPECT_EQ(table->AdvFieldDefs.Items(0).Name, "ID");
    EXPECT_EQ(table->AdvFieldDefs.Items(0).DataType, atInteger);
    EXPECT_EQ(table->AdvFieldDefs.Items(1).Name, "NAME");
    EXPECT_EQ(table->AdvFieldDefs.Items(1).Size, 20);
    EXPECT_TRUE(table->AdvFieldDefs.Items(1).Required);
    EXPECT_EQ(table->AdvFieldDefs.Items(2).DataType, atBlob);
    ASSERT_EQ(table->RestructureFieldDefs.Count(), 3);
    EXPECT_EQ(table->RestructureFieldDefs.Items(1).Name, "NAME");
    // The restructure list holds items of its own, so changing one there leaves the definitions of
    // the current table alone.
    EXPECT_NE(&table->RestructureFieldDefs.Items(1), &table->AdvFieldDefs.Items(1));
    EXPECT_EQ(table->GetFieldDefs().Count(), 3);
    ASSERT_EQ(table->AdvIndexDefs.Count(), 1);
    EXPECT_EQ(table->AdvIndexDefs.Items(0).Name, "UQ_IDX");
    EXPECT_EQ(table->AdvIndexDefs.Items(0).Fields, "ID");
    ASSERT_EQ(table->RestructureIndexDefs.Count(), 1);
    EXPECT_EQ(table->GetIndexDefs().Count(), 1);
    EXPECT_EQ(table->GetIndexDefs()[0].Name, "UQ_IDX");
    if (!open) {
      // Definitions loaded while closed do not stand in for the open's own.
      table->Open();
      table->Append();
      table->FieldByNameOrFail("ID").SetAsInteger(1);
      table->FieldByNameOrFail("NAME").SetAsString("x");
      table->Post();
      EXPECT_EQ(table->RecordCount(), 1);
    }
  }
}

TEST_F(TableTest, SelectsAnIndexByNameOrByAFieldList) {
  auto database = ItemsDatabase(kItems);
  auto table = TableOn("db", "ITEMS");
  table->SetIndexName("IDX_GRP");
  table->Open();
  EXPECT_THAT(IdsOf(*table), ElementsAre(5, 2, 4, 1, 3));
  EXPECT_EQ(table->IndexName(), "IDX_GRP");
  EXPECT_EQ(table->IndexFieldNames(), "");

  // The field list replaces the name: IndexName turns empty while the cursor shows which index was
  // actually picked.
  table->SetIndexFieldNames("ID");
  EXPECT_EQ(table->IndexName(), "");
  EXPECT_EQ(table->IndexFieldNames(), "ID");
  EXPECT_EQ(table->Cursor()->IndexName, "IDX_ID");
  EXPECT_THAT(IdsOf(*table), ElementsAre(1, 2, 3, 4, 5));

  // It is enough that an index begins with the listed fields. GRP is only the first of the two
  // fields of IDX_GRP, and that index is chosen. NAME is its second field, so the list "NAME"
  // below finds nothing.
  table->SetIndexFieldNames("GRP");
  EXPECT_EQ(table->Cursor()->IndexName, "IDX_GRP");
  EXPECT_THAT(IdsOf(*table), ElementsAre(5, 2, 4, 1, 3));

  // A list that no index begins with leaves the selection as it was.
  EXPECT_THAT(DatabaseErrorOf([&] { table->SetIndexFieldNames("NAME"); }), HasSubstr("No index for fields 'NAME'"));
  EXPECT_EQ(table->IndexFieldNames(), "GRP");
  EXPECT_EQ(table->Cursor()->IndexName, "IDX_GRP");

  // With no index the records come in the order they were added, which for kItems is also the
  // order of the IDs.
  table->SetIndexName("");
  EXPECT_EQ(table->Cursor()->IndexName, "");
  EXPECT_THAT(IdsOf(*table), ElementsAre(1, 2, 3, 4, 5));

  // Chosen while closed, resolved at the open.
  table->Close();
  table->SetIndexFieldNames("GRP;NAME");
  table->Open();
  EXPECT_EQ(table->Cursor()->IndexName, "IDX_GRP");
  table->Close();
  // On a closed table there are no indexes to compare with, so the setter accepts the list and the
  // refusal comes from Open.
  table->SetIndexFieldNames("NAME");
  EXPECT_THAT(DatabaseErrorOf([&] { table->Open(); }), HasSubstr("No index for fields 'NAME'"));
  EXPECT_FALSE(table->Active());
}

TEST_F(TableTest, ADeferredOpenReadsInTheNewIndexOrderAtItsFirstMove) {
  auto database = ItemsDatabase(kItems);
  auto table = TableOn("db", "ITEMS");
  table->SetDeferFirstRead(true);
  table->Open();
  // ITEMS holds five records, but none has been read yet, so the component reports itself empty.
  EXPECT_TRUE(table->IsEmpty());
  // Written by another component between the open and the first read.
  auto writer = TableOn("db", "ITEMS");
  writer->Open();
  writer->Append();
  writer->FieldByNameOrFail("ID").SetAsInteger(6);
  writer->FieldByNameOrFail("GRP").SetAsInteger(0);
  writer->FieldByNameOrFail("NAME").SetAsString("y");
  writer->Post();

  table->SetIndexName("IDX_GRP");
  // Choosing an index must not trigger the first read either.
  EXPECT_TRUE(table->IsEmpty());
  // The late record has GRP 0 and sorts before all others, so its place at the front shows both
  // that the read happened after it was written and that it used the new index.
  EXPECT_THAT(IdsOf(*table), ElementsAre(6, 5, 2, 4, 1, 3));

  // Once a record is shown, a new index keeps showing it.
  table->MoveFirst();
  table->SetIndexName("IDX_ID");
  ASSERT_FALSE(table->IsEmpty());
  EXPECT_EQ(table->FieldByNameOrFail("ID").AsInteger(), 6);
  // The record with ID 6 is the last one in IDX_ID. Reaching the end with one move shows that the
  // position moved to the new index along with the record.
  table->MoveNext();
  EXPECT_TRUE(table->Eof());

  // So does a record appended to a deferred open before any move.
  table->Close();
  table->Open();
  table->Append();
  table->FieldByNameOrFail("ID").SetAsInteger(7);
  table->FieldByNameOrFail("GRP").SetAsInteger(9);
  table->FieldByNameOrFail("NAME").SetAsString("x");
  table->Post();
  table->SetIndexName("IDX_GRP");
  ASSERT_FALSE(table->IsEmpty());
  // GRP 9 is the highest value, so this record is the last one in IDX_GRP and the next move again
  // reaches the end.
  EXPECT_EQ(table->FieldByNameOrFail("ID").AsInteger(), 7);
  table->MoveNext();
  EXPECT_TRUE(table->Eof());
}

TEST_F(TableTest, ExistsAnswersWithoutRaising) {
  auto database = ItemsDatabase({});
  struct Case {
    std::string DatabaseName;
    std::string TableName;
    bool Expected;
  };
  // Table names are compared without regard to case. A blank or unknown database name simply gives
  // false, where an open would raise an error.
  const std::vector<Case> cases = {
      {"db", "ITEMS", true},
      {"db", "items", true},
      {"db", "MISSING", false},
      {"", "ITEMS", false},
      {"   ", "ITEMS", false},
      {"no_such_database", "ITEMS", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.DatabaseName + "/" + c.TableName);
    auto table = TableOn(c.DatabaseName, c.TableName);
    EXPECT_EQ(table->Exists(), c.Expected);
    EXPECT_EQ(table->Database(), nullptr);
  }
}

TEST_F(TableTest, OpenWithTableDataOptionLeavesTheOptionCleared) {
  auto database = ItemsDatabase(kItems);
  auto table = TableOn("db", "ITEMS");
  // The option is meant for this one call, which also detaches the component when done. The
  // ordinary open that follows must not run with OpenForRepair set.
  table->OpenWithTableDataOption();
  EXPECT_EQ(table->Database(), nullptr);
  table->Open();
  EXPECT_FALSE(table->Cursor()->OpenForRepair);
  EXPECT_EQ(table->RecordCount(), 5);
  table->Close();

  auto missing = TableOn("db", "MISSING");
  // The option has to be cleared on the failure path too, which shows when the same component
  // later opens a table that exists.
  EXPECT_ANY_THROW(missing->OpenWithTableDataOption());
  missing->SetTableName("ITEMS");
  missing->Open();
  EXPECT_FALSE(missing->Cursor()->OpenForRepair);
}

TEST_F(TableTest, RangesFromTheKeyBuffers) {
  auto database = ItemsDatabase(kItems);
  auto table = TableOn("db", "ITEMS");
  table->SetIndexName("IDX_GRP");
  table->Open();

  // In the SetKey state, assigning to a field writes into the key buffer and not into a record.
  table->SetRangeStart();
  EXPECT_EQ(table->State(), platform::DataSetState::SetKey);
  table->FieldByNameOrFail("GRP").SetAsInteger(2);
  // Only the first index field takes part in the comparison, so a bound on GRP covers every NAME
  // within the group.
  table->SetKeyFieldCount(1);
  table->SetRangeEnd();
  table->FieldByNameOrFail("GRP").SetAsInteger(3);
  table->SetKeyFieldCount(1);
  // No Post is needed first: ApplyRange also finishes the pending key entry, which returns the
  // state to Browse. GRP from 2 to 3 gives the IDs 4, 1, 3.
  table->ApplyRange();
  EXPECT_EQ(table->State(), platform::DataSetState::Browse);
  EXPECT_THAT(IdsOf(*table), ElementsAre(4, 1, 3));

  // Editing a buffer keeps its key; the range changes only when applied.
  table->EditRangeEnd();
  EXPECT_EQ(table->FieldByNameOrFail("GRP").AsInteger(), 3);
  table->FieldByNameOrFail("GRP").SetAsInteger(2);
  // Post only stores the key, so the old range is still in force for the next walk. After
  // ApplyRange the bounds are 2 and 2, leaving 4 and 1.
  table->Post();
  EXPECT_THAT(IdsOf(*table), ElementsAre(4, 1, 3));
  table->ApplyRange();
  EXPECT_THAT(IdsOf(*table), ElementsAre(4, 1));

  // A cancelled entry puts the buffer back.
  table->EditRangeStart();
  table->FieldByNameOrFail("GRP").SetAsInteger(1);
  // The start falls back to 2. Had the 1 been kept, the records 5 and 2 would show up as well.
  table->Cancel();
  table->ApplyRange();
  EXPECT_THAT(IdsOf(*table), ElementsAre(4, 1));

  // An exclusive start leaves its key out; an end without a key is open.
  table->EditRangeStart();
  // With one key field compared, leaving out GRP 1 drops the whole group, so 5 and 2 are missing
  // and the walk starts at GRP 2.
  table->SetKeyExclusive(true);
  table->FieldByNameOrFail("GRP").SetAsInteger(1);
  table->Post();
  // SetRangeEnd starts from an empty buffer, unlike EditRangeEnd. The earlier end of 2 is gone, so
  // record 3 returns.
  table->SetRangeEnd();
  table->Post();
  table->ApplyRange();
  EXPECT_THAT(IdsOf(*table), ElementsAre(4, 1, 3));

  table->CancelRange();
  EXPECT_THAT(IdsOf(*table), ElementsAre(5, 2, 4, 1, 3));
  EXPECT_FALSE(table->Cursor()->IsRangeSet());

  // A field outside the index takes no key.
  table->SetRangeStart();
  // ID is not part of IDX_GRP, so the assignment is refused. The component stays in key entry
  // until Cancel ends it.
  EXPECT_NE(test::NativeErrorOf([&] { table->FieldByNameOrFail("ID").SetAsInteger(1); }), 0);
  table->Cancel();

  // A new index drops the range.
  table->SetRangeStart();
  table->FieldByNameOrFail("GRP").SetAsInteger(3);
  table->Post();
  table->ApplyRange();
  EXPECT_THAT(IdsOf(*table), ElementsAre(3));
  table->SetIndexName("IDX_ID");
  EXPECT_FALSE(table->Cursor()->IsRangeSet());
  EXPECT_THAT(IdsOf(*table), ElementsAre(1, 2, 3, 4, 5));
}

// A walk by key: each step starts the range just past the key it leaves.
// Walks in a row on one table component, and on a second component opened
// after the first closed (as two statements of one run do), meet every
// key each time: a range end never entered stays open, whatever the
// memory of a key buffer held before.
TEST_F(TableTest, WalksByExclusiveRangeStartsMeetEveryKeyEachTime) {
  // A sixth record with GRP 4 is added, so that the keys run from 1 to 4, and the groups 1 and 2
  // each hold two records that a walk has to pass in one step.
  auto database = ItemsDatabase({{1, 2, "b"}, {2, 1, "z"}, {3, 3, "a"}, {4, 2, "a"}, {5, 1, "c"}, {6, 4, "d"}});
  // Applies a start past `after` (none: from the first key) and moves to
  // its first row, through the cursor's range or through ApplyRange.
  auto start_range = [](TABSTable& table, const int32_t* after, bool apply) {
    table.SetRangeStart();
    if (after != nullptr) {
      table.SetKeyExclusive(true);
      table.FieldByNameOrFail("GRP").SetAsInteger(*after);
      // Comparing GRP alone makes the exclusive start skip every record of the group just left,
      // whatever its NAME.
      table.SetKeyFieldCount(1);
    }
    table.Post();
    if (apply) {
      // ApplyRange moves to the first record of the range by itself. SetCursorRange only sets the
      // range, so the other branch needs MoveFirst.
      table.ApplyRange();
      return;
    }
    table.SetCursorRange();
    table.MoveFirst();
  };
  for (const bool apply : {false, true}) {
    for (int component = 1; component <= 2; ++component) {
      auto table = TableOn("db", "ITEMS");
      table->SetIndexName("IDX_GRP");
      table->Open();
      for (int walk = 1; walk <= 2; ++walk) {
        std::vector<int32_t> keys;
        // The first start has no key and lands on GRP 1. Starting past 1 gives 2, past 2 gives 3,
        // past 3 gives 4, and past 4 nothing is left, so Eof ends the loop.
        for (start_range(*table, nullptr, apply); !table->Eof();) {
          keys.push_back(table->FieldByNameOrFail("GRP").AsInteger());
          // The pointer into the vector is read during the call only, before the next push_back
          // could move the elements.
          start_range(*table, &keys.back(), apply);
        }
        EXPECT_THAT(keys, ElementsAre(1, 2, 3, 4))
            << (apply ? "applied" : "cursor") << " range, component " << component << ", walk " << walk;
      }
    }
  }
}

TEST_F(TableTest, GetIndexFieldChecksItsPosition) {
  auto database = ItemsDatabase(kItems);
  auto table = TableOn("db", "ITEMS");
  table->SetIndexName("IDX_GRP");
  table->Open();
  EXPECT_EQ(table->GetIndexField(0).FieldName(), "GRP");
  EXPECT_EQ(table->GetIndexField(1).FieldName(), "NAME");
  // Positions count from zero within the index, not within the table. IDX_GRP has two fields, so
  // -1 and 2 are the nearest positions outside it.
  for (int32_t bad : {-1, 2}) {
    EXPECT_THAT(DatabaseErrorOf([&] { table->GetIndexField(bad); }), HasSubstr("Field index out of range"));
  }
}

TEST_F(TableTest, ADetailFollowsItsMaster) {
  auto database = ItemsDatabase(kItems);
  CreateIndexed(*database->Handle(), "GROUPS", {{"ID", "INTEGER"}}, {{"G_ID", {"ID"}, true}});
  auto master = TableOn("db", "GROUPS");
  master->SetIndexName("G_ID");
  master->Open();
  for (int32_t id : {1, 2, 3, 4}) {
    master->Append();
    master->FieldByNameOrFail("ID").SetAsInteger(id);
    master->Post();
  }
  master->MoveFirst();
  platform::DataSource source;
  source.SetDataSet(master.get());

  auto detail = TableOn("db", "ITEMS");
  // The first field of the chosen index is matched with the first master field: GRP of a detail
  // must equal ID of the current group. Within a group the records follow NAME, so group 1 gives 5
  // and then 2.
  detail->SetIndexFieldNames("GRP");
  detail->SetMasterSource(&source);
  detail->SetMasterFields("ID");
  detail->Open();
  EXPECT_THAT(IdsOf(*detail), ElementsAre(5, 2));
  // Moving the master is enough. The detail adjusts its range through the data source, without a
  // call of its own.
  master->MoveNext();
  EXPECT_THAT(IdsOf(*detail), ElementsAre(4, 1));
  master->MoveNext();
  EXPECT_THAT(IdsOf(*detail), ElementsAre(3));
  master->MoveNext();
  // Group 4 has no items yet, so the range is set but empty.
  EXPECT_TRUE(detail->IsEmpty());

  // A new detail record takes the master's key.
  detail->Append();
  detail->FieldByNameOrFail("ID").SetAsInteger(6);
  detail->FieldByNameOrFail("NAME").SetAsString("n");
  // GRP was never assigned here; its value comes from the current master record, which keeps the
  // new record inside the range it was added in.
  EXPECT_EQ(detail->FieldByNameOrFail("GRP").AsInteger(), 4);
  detail->Post();
  EXPECT_THAT(IdsOf(*detail), ElementsAre(6));

  // The link disabled: the range goes.
  source.SetEnabled(false);
  EXPECT_FALSE(detail->Cursor()->IsRangeSet());
  // Without the range all records count: the five from kItems and the one just added.
  EXPECT_EQ(detail->RecordCount(), 6);
  source.SetEnabled(true);
  EXPECT_THAT(IdsOf(*detail), ElementsAre(6));

  // A source that leads back to the detail is refused.
  platform::DataSource detail_source;
  detail_source.SetDataSet(detail.get());
  EXPECT_THAT(DatabaseErrorOf([&] { detail->SetMasterSource(&detail_source); }),
              HasSubstr("Circular datalinks are not allowed"));
  detail->Close();
}

TEST_F(TableTest, UseTemporaryDatabase) {
  TABSTable table;
  table.SetDatabaseName("db");
  table.UseTemporaryDatabase(true);
  EXPECT_TRUE(table.Temporary());
  EXPECT_EQ(table.DatabaseName(), "TEMP");
  // Turning the option off clears only the flag. The earlier name "db" is not brought back, so a
  // caller has to set the database name again.
  table.UseTemporaryDatabase(false);
  EXPECT_FALSE(table.Temporary());
  EXPECT_EQ(table.DatabaseName(), "TEMP");

  auto database = ItemsDatabase(kItems);
  auto open = TableOn("db", "ITEMS");
  open->Open();
  EXPECT_THAT(DatabaseErrorOf([&] { open->UseTemporaryDatabase(true); }),
              HasSubstr("Cannot perform this operation on an open dataset"));
  // The refusal comes before anything changes, so the flag must still be false.
  EXPECT_FALSE(open->Temporary());
}

TEST_F(TableTest, OperationsThatNeedACursorRefuseWithoutOne) {
  TABSTable table;
  TABSTable other;
  TABSIndexColumnLists columns;
  columns.FieldNames = {"ID"};
  std::string name;
  bool created = false;
  // The components here never open, so they have no cursor. Since the message is the same
  // throughout, the code is what tells the refusals apart; SetIndexFields and CopyIndexFrom share
  // 10319.
  const std::vector<std::pair<int32_t, std::function<void()>>> cases = {
      {10311, [&] { table.FindOrCreateIndex(columns, name, created); }},
      {10514, [&] { table.FindIndexByFields(columns); }},
      {10319, [&] { table.SetIndexFields(columns); }},
      {10319, [&] { table.CopyIndexFrom(other); }},
      {10286, [&] { table.SetRangeStart(); }},
      {10288, [&] { table.PostKeyBuffer(true); }},
      {10296, [&] { table.SetCursorRange(); }},
      {10299, [&] { table.SetRangeFromMaster(); }},
  };
  for (const auto& [code, action] : cases) {
    SCOPED_TRACE(code);
    test::ExpectEngineError(action, code, "Nil pointer occured");
  }
}

TEST_F(TableTest, IndexOperationsOfTheSqlLayer) {
  auto database = ItemsDatabase(kItems);
  auto table = TableOn("db", "ITEMS");
  table->Open();
  TABSIndexColumnLists grp;
  grp.FieldNames = {"GRP"};
  EXPECT_TRUE(table->FindIndexByFields(grp));
  TABSIndexColumnLists name;
  // NAME is only the second field of IDX_GRP, and an index serves a field list only if it begins
  // with it.
  name.FieldNames = {"NAME"};
  EXPECT_FALSE(table->FindIndexByFields(name));

  std::string index_name;
  bool created = false;
  // No index fits, so one is made on the open table, and the call hands back its name and the flag
  // that it is new.
  table->FindOrCreateIndex(name, index_name, created);
  EXPECT_TRUE(created);
  EXPECT_FALSE(index_name.empty());
  EXPECT_TRUE(table->FindIndexByFields(name));

  // A move passes over the records that share the key fields' values.
  table->SetIndexFields(grp);
  EXPECT_EQ(table->IndexName(), "IDX_GRP");
  EXPECT_EQ(table->Cursor()->IndexFieldCount, 1);
  // With one index field in use, each GRP value is met once, at its first record: 5 for group 1, 4
  // for group 2 and 3 for group 3. Records 2 and 1 are passed over.
  EXPECT_THAT(IdsOf(*table), ElementsAre(5, 4, 3));

  auto second = TableOn("db", "ITEMS");
  second->Open();
  // The copy takes over the number of index fields as well as the index, so the second table skips
  // the same records.
  second->CopyIndexFrom(*table);
  EXPECT_EQ(second->IndexName(), "IDX_GRP");
  EXPECT_EQ(second->Cursor()->IndexFieldCount, 1);
  EXPECT_THAT(IdsOf(*second), ElementsAre(5, 4, 3));
}

TEST_F(TableTest, GetLastAutoincValueOpenOrClosed) {
  auto database = NewDatabase("db");
  CreateIndexed(*database->Handle(), "A", {{"ID", "AUTOINC"}, {"NAME", "STRING", 10}}, {});
  auto table = TableOn("db", "A");
  table->Open();
  for (const char* name : {"x", "y", "z"}) {
    table->Append();
    table->FieldByNameOrFail("NAME").SetAsString(name);
    table->Post();
  }
  // The field can be given by its position, counted from zero, or by its name. Three records were
  // added without an ID, so the last value is 3.
  EXPECT_EQ(table->GetLastAutoincValue(0), 3);
  EXPECT_EQ(table->GetLastAutoincValue("ID"), 3);
  EXPECT_THAT(DatabaseErrorOf([&] { table->GetLastAutoincValue("NOPE"); }), HasSubstr("Field 'NOPE' not found"));
  table->Close();
  // On a closed table the call attaches to the database just long enough to read the value. The
  // name is matched without regard to case.
  EXPECT_EQ(table->GetLastAutoincValue("id"), 3);
  EXPECT_EQ(table->Database(), nullptr);
}

}  // namespace table_test
}  // namespace roz::testing
