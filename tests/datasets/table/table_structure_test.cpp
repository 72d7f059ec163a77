// The table component's structure operations: create, delete, empty and
// rename a table, rename a field; their refusals inside a transaction and
// of names the table or field could not be reached by afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/datasets/table/table.h"
#include "platform/db/database_error.h"
#include "tests/datasets/dataset/dataset_fixture.h"
#include "tests/support/engine_error.h"

namespace roz::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class TableStructureTest : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    database_ = NewDatabase("db");
    CreateSample(*database_->Handle(), "T");
    auto table = TableOn("T");
    table->Open();
    for (int32_t id : {3, 1, 2}) {
      table->Append();
      table->FieldByNameOrFail("ID").SetAsInteger(id);
      table->FieldByNameOrFail("NAME").SetAsString("n" + std::to_string(id));
      table->Post();
    }
  }
  void TearDown() override {
    database_.reset();
    DataSetTest::TearDown();
  }

  static std::unique_ptr<TABSTable> TableOn(const std::string& name) {
    auto table = std::make_unique<TABSTable>();
    table->SetDatabaseName("db");
    table->SetTableName(name);
    return table;
  }
  std::vector<std::string> Tables() {
    std::vector<std::string> names;
    database_->GetTablesList(names);
    return names;
  }
  // The IDs of a table in the order of its unique index.
  static std::vector<int32_t> IdsByIndex(const std::string& name) {
    auto table = TableOn(name);
    table->SetIndexName("UQ_IDX");
    table->Open();
    std::vector<int32_t> ids;
    for (table->MoveFirst(); !table->Eof(); table->MoveNext()) ids.push_back(table->FieldByNameOrFail("ID").AsInteger());
    return ids;
  }
  static std::string DatabaseErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const platform::DatabaseError& error) {
      return error.what();
    }
    return "no error";
  }

  std::unique_ptr<TABSDatabase> database_;
};

TEST_F(TableStructureTest, StructureOperationsAreRefusedInATransaction) {
  struct Case {
    std::string Operation;
    int32_t Code;
    std::function<void(TABSTable&)> Run;
  };
  const std::vector<Case> cases = {
      {"CreateTable", 20182, [](TABSTable& table) { table.CreateTable(); }},
      {"DeleteTable", 20183, [](TABSTable& table) { table.DeleteTable(); }},
      {"RenameTable", 20181, [](TABSTable& table) { table.RenameTable("U"); }},
      {"RenameField", 20179, [](TABSTable& table) { table.RenameField("NAME", "TITLE"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Operation);
    auto table = TableOn("T");
    table->UpdateFieldDefs();
    table->UpdateIndexDefs();
    database_->StartTransaction();
    test::ExpectEngineError([&] { c.Run(*table); }, c.Code,
                            "Cannot perform '" + c.Operation + "' operation on a database in transaction");
    database_->Rollback();
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(table->TableName(), "T");
    EXPECT_THAT(Tables(), ElementsAre("T"));
    auto check = TableOn("T");
    check->Open();
    EXPECT_EQ(check->RecordCount(), 3);
    EXPECT_NE(check->FindField("NAME"), nullptr);
  }
}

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
    TABSAdvFieldDef& first = table->AdvFieldDefs.Add();
    first.Name = "ID";
    first.DataType = atInteger;
    TABSAdvFieldDef& field = table->AdvFieldDefs.Add();
    field.Name = "F";
    field.DataType = atInteger;
    c.Set(field);
    test::ExpectEngineError([&] { table->CreateTable(); }, c.Code, c.Message);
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
  EXPECT_EQ(adv->Cursor()->TableFieldDefs.GetItem(1).FieldSize, 38);
  ASSERT_EQ(adv->AdvIndexDefs.Count(), 1);
  EXPECT_EQ(adv->AdvIndexDefs.Items(0).Name, "PK");
  EXPECT_TRUE(adv->AdvFieldDefs.Items(0).Required);
  adv->Append();
  adv->FieldByNameOrFail("ID").SetAsInteger(1);
  adv->Post();
  adv->Append();
  adv->FieldByNameOrFail("ID").SetAsInteger(1);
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
  framework->FieldByNameOrFail("CODE").SetAsString("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  framework->Post();
  EXPECT_EQ(framework->FieldByNameOrFail("CODE").AsString(), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
}

TEST_F(TableStructureTest, DeleteTableClosesAnOpenTable) {
  auto table = TableOn("T");
  table->Open();
  table->DeleteTable();
  EXPECT_FALSE(table->Active());
  EXPECT_FALSE(table->Exists());
  EXPECT_TRUE(Tables().empty());
  EXPECT_ANY_THROW(table->DeleteTable());
  EXPECT_EQ(table->Database(), nullptr);
}

TEST_F(TableStructureTest, RenameTableRefusesABlankName) {
  auto table = TableOn("T");
  for (const std::string& blank : {std::string(), std::string("   ")}) {
    EXPECT_THAT(DatabaseErrorOf([&] { table->RenameTable(blank); }), HasSubstr("Missing TableName property"));
    EXPECT_THAT(Tables(), ElementsAre("T"));
    EXPECT_EQ(table->TableName(), "T");
  }
  table->RenameTable("U");
  EXPECT_EQ(table->TableName(), "U");
  EXPECT_THAT(Tables(), ElementsAre("U"));
  EXPECT_THAT(IdsByIndex("U"), ElementsAre(1, 2, 3));
  EXPECT_EQ(table->Database(), nullptr);
}

TEST_F(TableStructureTest, RenameFieldRefusesABlankNameAndRestoresTheTable) {
  auto table = TableOn("T");
  for (const std::string& blank : {std::string(), std::string(" ")}) {
    test::ExpectEngineError([&] { table->RenameField("name", blank); }, 30499,
                            "Missing field name. FieldNo=1, table 'T'");
    EXPECT_FALSE(table->Active());
    EXPECT_FALSE(table->Exclusive());
    EXPECT_EQ(table->Database(), nullptr);
  }
  EXPECT_ANY_THROW(table->RenameField("MISSING", "X"));
  EXPECT_FALSE(table->Active());
  EXPECT_FALSE(table->Exclusive());

  table->SetExclusive(true);
  table->RenameField("NAME", "TITLE");
  EXPECT_TRUE(table->Exclusive());
  EXPECT_FALSE(table->Active());
  table->SetExclusive(false);
  table->Open();
  EXPECT_EQ(table->FindField("NAME"), nullptr);
  EXPECT_EQ(table->FieldByNameOrFail("TITLE").AsString(), "n3");
}

}  // namespace
}  // namespace roz::testing
