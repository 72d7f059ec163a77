// The table component's structure operations: create, delete, empty and
// rename a table, rename a field; their refusals inside a transaction and
// of names the table or field could not be reached by afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/datasets/table/table.h"
#include "platform/db/database_error.h"
#include "tests/support/child_process.h"
#include "tests/support/dataset_test.h"
#include "tests/support/engine_error_checks.h"

namespace roz::testing {
namespace table_structure_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Most tests here follow one pattern: a component from TableOn, bound to a table by name but not
// yet open, performs a structure operation, and the result is then checked on the component itself
// and in the stored table. Where stored definitions matter, a second component reads them, so that
// lists still held by the first cannot hide a difference. Checks that Database() is null pin a
// rule shared by the operations: a closed component is attached to its database only while the
// operation runs, and is detached again when it fails.
class TableStructureTest : public SampleTableTest {
 protected:
  // The IDs of a table in the order of its unique index.
  static std::vector<int32_t> IdsByIndex(const std::string& name) {
    // A new component reads the table, so the result does not depend on what the caller's
    // component holds. The index is chosen before the open, and the table must have an index
    // called UQ_IDX. That still holds after RenameTable, which keeps the indexes.
    auto table = TableOn(name);
    table->SetIndexName("UQ_IDX");
    table->Open();
    std::vector<int32_t> ids;
    for (table->MoveFirst(); !table->Eof(); table->MoveNext()) ids.push_back(table->FieldByNameOrFail("ID").AsInteger());
    return ids;
  }
  // Only DatabaseError is caught, so any other exception escapes and fails the test. An action
  // that raises nothing yields "no error", which contains none of the texts the callers look for.
  static std::string DatabaseErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const platform::DatabaseError& error) {
      return error.what();
    }
    return "no error";
  }
};

TEST_F(TableStructureTest, StructureOperationsAreRefusedInATransaction) {
  struct Case {
    std::string Operation;
    // The code and the operation word together identify the refusal. Operation is the word
    // expected in the message, which need not be the name of the method called.
    int32_t Code;
    std::function<void(TABSTable&)> Run;
  };
  const std::vector<Case> cases = {
      {"CreateTable", 20182, [](TABSTable& table) { table.CreateTable(); }},
      {"DeleteTable", 20183, [](TABSTable& table) { table.DeleteTable(); }},
      {"RenameTable", 20181, [](TABSTable& table) { table.RenameTable("U"); }},
      {"RenameField", 20179, [](TABSTable& table) { table.RenameField("NAME", "TITLE"); }},
      {"AddIndex", 20175, [](TABSTable& table) { table.AddIndex("BY_NAME", "NAME"); }},
      {"DeleteIndex", 20177, [](TABSTable& table) { table.DeleteIndex("UQ_IDX"); }},
      {"RenameTable", 20181,
       [](TABSTable& table) {
         // Restructuring is refused under the word and code of RenameTable, so this case repeats
         // 20181 instead of having a number of its own.
         std::string log;
         table.RestructureTable(log);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Operation);
    auto table = TableOn("T");
    // The definitions are loaded before the transaction starts, so each operation meets filled
    // lists. Table T also exists already, yet CreateTable must complain about the transaction and
    // not about that.
    table->UpdateFieldDefs();
    table->UpdateIndexDefs();
    database_->StartTransaction();
    test::ExpectEngineError([&] { c.Run(*table); }, c.Code,
                            "Cannot perform '" + c.Operation + "' operation on a database in transaction");
    // Ending the transaction lets the next case start its own, and lets the checks below run
    // outside of one.
    database_->Rollback();
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(table->TableName(), "T");
    EXPECT_THAT(Tables(), ElementsAre("T"));
    // One set of checks serves all the cases: three records rule out a deletion, the field NAME
    // rules out the field rename, and a single index called UQ_IDX rules out an added or deleted
    // index.
    auto check = TableOn("T");
    check->Open();
    EXPECT_EQ(check->RecordCount(), 3);
    EXPECT_NE(check->FindField("NAME"), nullptr);
    ASSERT_EQ(check->AdvIndexDefs.Count(), 1);
    EXPECT_EQ(check->AdvIndexDefs.Items(0).Name, "UQ_IDX");
  }
}

// Emptying is allowed in a transaction, unlike the operations above. The rollback must bring back
// the rows and their index entries, which is why the IDs are read through the index. The second
// EmptyTable runs without a transaction and so stays in effect.
TEST_F(TableStructureTest, EmptyTableInATransactionIsUndoneByRollback) {
  database_->StartTransaction();
  auto table = TableOn("T");
  table->EmptyTable();
  EXPECT_TRUE(IdsByIndex("T").empty());
  database_->Rollback();
  EXPECT_THAT(IdsByIndex("T"), ElementsAre(1, 2, 3));
  table->EmptyTable();
  EXPECT_TRUE(IdsByIndex("T").empty());
}

TEST_F(TableStructureTest, CreateTableRefusesFieldsItCannotMake) {
  struct Case {
    std::string Name;
    std::function<void(TABSAdvFieldDef&)> Set;
    int32_t Code;
    std::string Message;
  };
  // FieldNo counts from zero: the spoiled definition is the second one added, so the message
  // reports 1. A name made of a single space counts as missing.
  const std::vector<Case> cases = {
      {"no name", [](TABSAdvFieldDef& f) { f.Name = " "; }, 30499, "Missing field name. FieldNo=1, table 'N'"},
      {"string without size", [](TABSAdvFieldDef& f) { f.DataType = atString; f.Size = 0; }, 30453,
       "Cannot create table 'N' with field: F STRING(0)"},
      {"bytes without size", [](TABSAdvFieldDef& f) { f.DataType = atBytes; f.Size = 0; }, 30453,
       "Cannot create table 'N' with field: F BYTES(0)"},
      {"compressed blob, mode 0",
       [](TABSAdvFieldDef& f) {
         f.DataType = atBlob;
         f.BlobCompressionAlgorithm = 1;
         // Modes 0 and 10 are the nearest values outside 1..9, so the two blob cases pin both ends
         // of the range.
         f.BlobCompressionMode = 0;
       },
       20257, "Invalid BlobCompressionMode (must be in 1..9 range) for blob field 'F'. Cannot create table 'N'"},
      {"compressed blob, mode 10",
       [](TABSAdvFieldDef& f) {
         f.DataType = atBlob;
         f.BlobCompressionAlgorithm = 2;
         f.BlobCompressionMode = 10;
       },
       20257, "Invalid BlobCompressionMode (must be in 1..9 range) for blob field 'F'. Cannot create table 'N'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto table = TableOn("N");
    // The first definition is filled in before the second Add, so nothing relies on this reference
    // staying good while the list grows.
    TABSAdvFieldDef& first = table->AdvFieldDefs.Add();
    first.Name = "ID";
    first.DataType = atInteger;
    TABSAdvFieldDef& field = table->AdvFieldDefs.Add();
    field.Name = "F";
    field.DataType = atInteger;
    // The case runs last, over a definition that is valid as it stands, so its one change is the
    // only reason for the refusal.
    c.Set(field);
    test::ExpectEngineError([&] { table->CreateTable(); }, c.Code, c.Message);
    // A refused creation must leave neither a table behind nor the component attached to the
    // database.
    EXPECT_FALSE(table->Exists());
    EXPECT_EQ(table->Database(), nullptr);
  }
}

TEST_F(TableStructureTest, CreateTableFromEitherLayout) {
  // From the dataset-level lists: constraints from Required and the indexes.
  auto adv = TableOn("A");
  TABSAdvFieldDef& id = adv->AdvFieldDefs.Add();
  id.Name = "ID";
  id.DataType = atInteger;
  id.Required = true;
  TABSAdvFieldDef& code = adv->AdvFieldDefs.Add();
  code.Name = "CODE";
  code.DataType = atGuid;
  TABSAdvIndexDef& primary = adv->AdvIndexDefs.Add();
  primary.Name = "PK";
  primary.Fields = "ID";
  primary.Options = platform::ixPrimary;
  adv->CreateTable();
  EXPECT_TRUE(adv->Exists());
  adv->Open();
  // The size of a GUID column is the length of its text: 32 hexadecimal digits, 4 hyphens and 2
  // braces make 38. No size was set for CODE above.
  EXPECT_EQ(adv->Cursor()->TableFieldDefs.GetItem(1).FieldSize, 38);
  ASSERT_EQ(adv->AdvIndexDefs.Count(), 1);
  EXPECT_EQ(adv->AdvIndexDefs.Items(0).Name, "PK");
  EXPECT_TRUE(adv->AdvFieldDefs.Items(0).Required);
  adv->Append();
  adv->FieldByNameOrFail("ID").SetAsInteger(1);
  adv->Post();
  adv->Append();
  adv->FieldByNameOrFail("ID").SetAsInteger(1);
  // The second record repeats ID 1, which the primary index PK refuses. The record stays pending
  // after the failed Post, so Cancel drops it before the table is closed.
  EXPECT_ANY_THROW(adv->Post());
  adv->Cancel();
  adv->Close();

  // From the framework's definitions: a GUID definition without a size gets
  // the size of its text.
  auto framework = TableOn("F");
  framework->GetFieldDefs().Add("ID", platform::ftInteger);
  framework->GetFieldDefs().Add("CODE", platform::ftGuid, 0);
  framework->GetIndexDefs().Add("IDX", "ID", platform::ixUnique);
  framework->CreateTable();
  framework->Open();
  EXPECT_EQ(framework->Cursor()->TableFieldDefs.GetItem(1).FieldSize, 38);
  EXPECT_EQ(framework->FieldByNameOrFail("CODE").Size(), 38);
  ASSERT_EQ(framework->GetIndexDefs().Count(), 1);
  EXPECT_EQ(framework->GetIndexDefs()[0].Name, "IDX");
  framework->Append();
  framework->FieldByNameOrFail("ID").SetAsInteger(7);
  // This text is exactly 38 characters long, so it comes back whole only if the column was really
  // made that wide.
  framework->FieldByNameOrFail("CODE").SetAsString("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  framework->Post();
  EXPECT_EQ(framework->FieldByNameOrFail("CODE").AsString(), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
}

TEST_F(TableStructureTest, DeleteTableClosesAnOpenTable) {
  auto table = TableOn("T");
  table->Open();
  // The component is still open here. DeleteTable has to close it first, and it must end up
  // inactive although the test never calls Close.
  table->DeleteTable();
  EXPECT_FALSE(table->Active());
  EXPECT_FALSE(table->Exists());
  EXPECT_TRUE(Tables().empty());
  // The table is already gone, so a second deletion fails, and the failure path must detach the
  // component as well.
  EXPECT_ANY_THROW(table->DeleteTable());
  EXPECT_EQ(table->Database(), nullptr);
}

TEST_F(TableStructureTest, RenameTableRefusesABlankName) {
  auto table = TableOn("T");
  // A name made only of spaces is treated like an empty one. Both are refused before the stored
  // table or the TableName property changes.
  for (const std::string& blank : {std::string(), std::string("   ")}) {
    EXPECT_THAT(DatabaseErrorOf([&] { table->RenameTable(blank); }), HasSubstr("Missing TableName property"));
    EXPECT_THAT(Tables(), ElementsAre("T"));
    EXPECT_EQ(table->TableName(), "T");
  }
  // The same component is used after the refusals, which shows that they left it usable. Rows,
  // index and the TableName property all follow the rename.
  table->RenameTable("U");
  EXPECT_EQ(table->TableName(), "U");
  EXPECT_THAT(Tables(), ElementsAre("U"));
  EXPECT_THAT(IdsByIndex("U"), ElementsAre(1, 2, 3));
  EXPECT_EQ(table->Database(), nullptr);
}

TEST_F(TableStructureTest, RenameFieldRefusesABlankNameAndRestoresTheTable) {
  auto table = TableOn("T");
  for (const std::string& blank : {std::string(), std::string(" ")}) {
    // The position in the message is that of NAME, which stands second and so has number 1. The
    // old name is given in lower case, so the lookup ignores case.
    test::ExpectEngineError([&] { table->RenameField("name", blank); }, 30499,
                            "Missing field name. FieldNo=1, table 'T'");
    EXPECT_FALSE(table->Active());
    EXPECT_FALSE(table->Exclusive());
    EXPECT_EQ(table->Database(), nullptr);
  }
  // An unknown field fails at a different point from a blank new name, yet the component must
  // again be left closed and not exclusive.
  EXPECT_ANY_THROW(table->RenameField("MISSING", "X"));
  EXPECT_FALSE(table->Active());
  EXPECT_FALSE(table->Exclusive());

  // Starting from true tells restoring the flag apart from merely clearing it: a RenameField that
  // always ended with false would pass the checks above and fail here.
  table->SetExclusive(true);
  table->RenameField("NAME", "TITLE");
  EXPECT_TRUE(table->Exclusive());
  EXPECT_FALSE(table->Active());
  table->SetExclusive(false);
  table->Open();
  EXPECT_EQ(table->FindField("NAME"), nullptr);
  // No index is selected and no move is made, so this is the record an open shows first, and its
  // value must have survived under the new field name.
  EXPECT_EQ(table->FieldByNameOrFail("TITLE").AsString(), "n3");
}

TEST_F(TableStructureTest, CreateTablePreparesTheDefinitionsItStores) {
  auto table = TableOn("P");
  // The returned reference is used up before the next call adds another definition, so callers
  // never hold one across a growing list.
  auto add = [&](const std::string& name, TABSAdvancedType type, int32_t size) -> TABSAdvFieldDef& {
    TABSAdvFieldDef& field = table->AdvFieldDefs.Add();
    field.Name = name;
    field.DataType = type;
    field.Size = size;
    return field;
  };
  // An empty text as default means no default at all, and is stored as null.
  add("NO_DEFAULT", atInteger, 0).DefaultValue.SetAsString("");
  // A default for a string column that reads like an expression is kept as its text, and is not
  // evaluated when the table is created.
  add("EXPRESSION", atString, 20).DefaultValue.SetAsString("NEXT_TICK");
  // Two things are put right for this column: the size 8, which an integer does not have, is
  // stored as 0, and the texts "42" and "1" become integer values. The empty maximum becomes null,
  // so there is no upper bound.
  TABSAdvFieldDef& converted = add("CONVERTED", atInteger, 8);
  converted.DefaultValue.SetAsString("42");
  converted.MinValue.SetAsString("1");
  converted.MaxValue.SetAsString("");
  add("CODE", atGuid, 0);
  table->CreateTable();

  // The table as it was stored.
  auto check = TableOn("P");
  check->Open();
  ASSERT_EQ(check->AdvFieldDefs.Count(), 4);
  EXPECT_TRUE(check->AdvFieldDefs.Items(0).DefaultValue.IsNull());
  const TABSVariant& expression = check->AdvFieldDefs.Items(1).DefaultValue;
  ASSERT_FALSE(expression.IsNull());
  EXPECT_EQ(expression.GetAsString(), "NEXT_TICK");
  const TABSAdvFieldDef& stored = check->AdvFieldDefs.Items(2);
  EXPECT_EQ(stored.Size, 0);
  ASSERT_FALSE(stored.DefaultValue.IsNull());
  EXPECT_EQ(stored.DefaultValue.BaseType(), btInteger);
  EXPECT_EQ(stored.DefaultValue.GetAsInt32(), 42);
  ASSERT_FALSE(stored.MinValue.IsNull());
  EXPECT_EQ(stored.MinValue.BaseType(), btInteger);
  EXPECT_EQ(stored.MinValue.GetAsInt32(), 1);
  EXPECT_TRUE(stored.MaxValue.IsNull());
  EXPECT_EQ(check->Cursor()->TableFieldDefs.GetItem(3).FieldSize, 38);
  // The default reaches a new record, the bound refuses a smaller value.
  check->Append();
  // An explicit 0 lies below the stored minimum of 1, so Post refuses it.
  check->FieldByNameOrFail("CONVERTED").SetAsInteger(0);
  EXPECT_ANY_THROW(check->Post());
  check->Cancel();
  // Nothing is assigned to this record, so 42 can only come from the default, and it also
  // satisfies the minimum.
  check->Append();
  check->Post();
  EXPECT_EQ(check->FieldByNameOrFail("CONVERTED").AsInteger(), 42);
}

TEST_F(TableStructureTest, CreateTableGivesKeyLengthLimitsWhereAColumnNeedsOne) {
  struct Case {
    std::string Name;
    std::string Fields;
    std::string Limits;
    std::string Stored;
  };
  // A limit holds only for a string or byte-string column and must be
  // positive; every other column gets 20.
  const std::vector<Case> cases = {
      {"string keeps its limit", "S", "7", "7"},
      {"string without a limit", "S", "", "20"},
      {"string with a zero limit", "S", "0", "20"},
      {"bytes keep their limit", "B", "3", "3"},
      {"integer", "I", "5", "20"},
      {"mixed", "S;I;B", "9;9;-1", "9;20;20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Table K of the case before is still there, as nothing in the loop deletes it. The loop
    // therefore counts on CreateTable replacing a table of the same name.
    auto table = TableOn("K");
    for (const auto& [name, type, size] :
         std::vector<std::tuple<std::string, TABSAdvancedType, int32_t>>{
             {"S", atString, 30}, {"I", atInteger, 0}, {"B", atBytes, 16}}) {
      TABSAdvFieldDef& field = table->AdvFieldDefs.Add();
      field.Name = name;
      field.DataType = type;
      field.Size = size;
    }
    TABSAdvIndexDef& index = table->AdvIndexDefs.Add();
    index.Name = "IDX";
    index.Fields = c.Fields;
    index.KeyLengthLimits = c.Limits;
    table->CreateTable();
    auto check = TableOn("K");
    check->UpdateIndexDefs();
    ASSERT_EQ(check->AdvIndexDefs.Count(), 1);
    EXPECT_EQ(check->AdvIndexDefs.Items(0).KeyLengthLimits, c.Stored);
  }
}

TEST_F(TableStructureTest, CreateTableTakesDefinitionsFromFieldObjects) {
  auto table = TableOn("O");
  table->GetFieldDefs().Add("ID", platform::ftInteger);
  // A persistent field without a definition, and a calculated one.
  table->AddField(std::make_unique<platform::Field>("TITLE", platform::ftString, 12));
  table->AddField(std::make_unique<platform::Field>("SHOWN", platform::ftString, 12, platform::FieldKind::Calculated));
  // Both sources are merged: ID comes from its definition, TITLE from its field object and is
  // placed after it. SHOWN is calculated and gets no column, so two columns are stored, not three.
  table->CreateTable();
  auto check = TableOn("O");
  check->UpdateFieldDefs();
  ASSERT_EQ(check->GetFieldDefs().Count(), 2);
  EXPECT_EQ(check->GetFieldDefs()[0].Name, "ID");
  EXPECT_EQ(check->GetFieldDefs()[1].Name, "TITLE");
  EXPECT_EQ(check->GetFieldDefs()[1].Size, 12);
}

TEST_F(TableStructureTest, AddAndDeleteAnIndex) {
  auto table = TableOn("T");
  // The last argument lists the descending fields. The option applies to the whole index and is
  // stored as a list of fields, which is why CaseInsFields reads "NAME" below.
  table->AddIndex("BY_NAME", "NAME", platform::ixCaseInsensitive, "NAME");
  table->SetIndexName("BY_NAME");
  table->Open();
  std::vector<std::string> names;
  for (table->MoveFirst(); !table->Eof(); table->MoveNext()) names.push_back(table->FieldByNameOrFail("NAME").AsString());
  EXPECT_THAT(names, ElementsAre("n3", "n2", "n1"));
  ASSERT_EQ(table->AdvIndexDefs.Count(), 2);
  EXPECT_EQ(table->AdvIndexDefs.Items(1).DescFields, "NAME");
  EXPECT_EQ(table->AdvIndexDefs.Items(1).CaseInsFields, "NAME");

  // On the open table, through its own cursor; the definitions follow.
  table->AddIndex("BY_ID_NAME", "ID;NAME", platform::ixUnique);
  table->UpdateIndexDefs();
  EXPECT_EQ(table->GetIndexDefs().Count(), 3);
  table->Close();
  // BY_NAME is still the selected index. The selection is cleared so that the component does not
  // go on naming an index that is about to disappear.
  table->SetIndexName("");
  table->DeleteIndex("BY_NAME");
  table->UpdateIndexDefs();
  ASSERT_EQ(table->GetIndexDefs().Count(), 2);
  // With BY_NAME gone, BY_ID_NAME moves up from the third place to the second, behind UQ_IDX.
  EXPECT_EQ(table->GetIndexDefs()[1].Name, "BY_ID_NAME");
  EXPECT_EQ(table->Database(), nullptr);

  struct Case {
    std::string Name;
    std::string Fields;
    int32_t Code;
    std::string Message;
  };
  const std::vector<Case> refusals = {
      {"", "NAME", 20046, "Invalid index name ''"},
      {"X", "", 20047, "Cannot find index field ''"},
      {"X", "MISSING", 20050, "Cannot find index field 'MISSING'"},
      {"BY_ID_NAME", "NAME", 20022, "Cannot create index 'BY_ID_NAME'. Index already exists"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.Name + "/" + c.Fields);
    test::ExpectEngineError([&] { table->AddIndex(c.Name, c.Fields); }, c.Code, c.Message);
    EXPECT_EQ(table->Database(), nullptr);
  }
  // BY_NAME was deleted above, so deleting it again fails. The count of 2 afterwards covers this
  // failure and all the refused additions.
  EXPECT_ANY_THROW(table->DeleteIndex("BY_NAME"));
  table->UpdateIndexDefs();
  EXPECT_EQ(table->GetIndexDefs().Count(), 2);
}

TEST_F(TableStructureTest, AddIndexWaitsForAnotherProcessToLetGoOfTheTable) {
  // The fixture's own database component is dropped first, so that the test works only with the
  // two opened explicitly, one in the child process and one here.
  database_.reset();
  const std::string file = PathOf("t.db");
  // The child opens T, reports 'o' and keeps the table open until Release is called. Its Close
  // calls run only after that.
  test::HoldingChild child([&](const test::HoldingChild::Held& held) {
    auto holder = OtherWriter("HOLDER", "");
    holder->Open();
    TABSTable table;
    table.SetDatabaseName("HOLDER");
    table.SetTableName("T");
    table.Open();
    held('o');
    table.Close();
    holder->Close();
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Status(), 'o');

  auto database = OtherWriter("shared", "");
  database->Open();
  TABSTable table;
  table.SetDatabaseName("shared");
  table.SetTableName("T");
  // Only the growth of the counter is compared, so pauses made before this point do not matter.
  const int32_t sleeps_before = waiter_.Sleeps;
  test::ExpectEngineError([&] { table.AddIndex("BY_NAME", "NAME"); }, 20228,
                          "Cannot access table 'T' in exclusive mode. Probably the table is open by another user");
  // 50 tries, a pause between each two.
  EXPECT_EQ(waiter_.Sleeps - sleeps_before, 49);
  // Reading the definitions works while the child still has the table open; only the exclusive
  // access was refused. The index must not have been added.
  table.UpdateIndexDefs();
  EXPECT_EQ(table.GetIndexDefs().Count(), 1);

  child.Release();
  // The exit code is checked before the retry, so the child has let go of the table by then. The
  // same component must succeed now, with no trace of its failed attempt.
  EXPECT_EQ(child.ExitCode(), 0) << child.Describe();
  table.AddIndex("BY_NAME", "NAME");
  table.UpdateIndexDefs();
  EXPECT_EQ(table.GetIndexDefs().Count(), 2);
}

}  // namespace table_structure_test
}  // namespace roz::testing
