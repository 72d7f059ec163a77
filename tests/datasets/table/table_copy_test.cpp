// The table component's record-moving operations: importing from an engine
// or a plain dataset, copying into the same database, MEMORY or another
// file, and restructuring into a new layout, with their logs, refusals and
// progress.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/datasets/table/table.h"
#include "tests/platform/db/vector_dataset.h"
#include "tests/support/dataset_test.h"
#include "tests/support/engine_error_checks.h"

namespace roz::testing {
namespace table_copy_test {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The sample rows carry notes, so that copies are seen to take BLOBs along.
class TableCopyTest : public SampleTableTest {
 protected:
  TableCopyTest() : SampleTableTest(true) {}

  // "ID:NAME:<note length>" per row, in the order of the first index.
  static std::vector<std::string> Rows(const std::string& name, const std::string& database = "db") {
    // The rows are read through a fresh table object, so the check rests on what the database
    // holds and not on the state of the table under test. No index is chosen: the sample rows come
    // back as 3, 1, 2 here, while tests that first set UQ_IDX read them as 1, 2, 3.
    auto table = TableOn(name, database);
    table->Open();
    std::vector<std::string> rows;
    for (table->MoveFirst(); !table->Eof(); table->MoveNext()) {
      std::string row = table->FieldByNameOrFail("ID").AsString() + ":" + table->FieldByNameOrFail("NAME").AsString();
      // A layout without NOTE yields two parts, such as "7:seven", and one with it yields three,
      // such as "3:n3:3000". The expected strings therefore also show whether the field exists.
      if (platform::Field* note = table->FindField("NOTE")) row += ":" + std::to_string(note->AsString().size());
      rows.push_back(row);
    }
    return rows;
  }
  // Splits a log at its CRLF pairs and drops empty lines, so "a\r\n\r\nb" gives "a" and "b". A
  // last line without a terminator is kept.
  static std::vector<std::string> Lines(const std::string& log) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find("\r\n", start);
      if (end == std::string::npos) end = log.size();
      if (end > start) lines.push_back(log.substr(start, end - start));
      // After an unterminated last line this goes past the end of the log, which the loop
      // condition takes as the end.
      start = end + 2;
    }
    return lines;
  }
};

// ---------------------------------------------------------------- import

TEST_F(TableCopyTest, ImportFromAnEngineTableTakesItsLayoutAndRecords) {
  auto source = TableOn("T");
  // A work index of the SQL layer is not part of the layout.
  source->AddIndex("TEMPORARY_BY_NAME", "NAME");
  source->Open();
  // Both UQ_IDX and the work index must be visible in the source. Otherwise the single index found
  // in the imported table would not prove that the import left one out.
  ASSERT_EQ(source->AdvIndexDefs.Count(), 2);
  auto dest = TableOn("I");
  std::string log;
  EXPECT_TRUE(dest->ImportTable(*source, log));
  EXPECT_THAT(log, IsEmpty());
  EXPECT_FALSE(dest->Active());
  EXPECT_THAT(Rows("I"), ElementsAre("3:n3:3000", "1:n1:1000", "2:n2:2000"));
  auto check = TableOn("I");
  check->Open();
  ASSERT_EQ(check->AdvIndexDefs.Count(), 1);
  EXPECT_EQ(check->AdvIndexDefs.Items(0).Name, "UQ_IDX");
  EXPECT_EQ(check->Database()->DatabaseName(), "db");
}

// A false result does not mean that nothing was imported: here one index is skipped and logged,
// yet the table, its rows and the other two indexes are there afterwards.
TEST_F(TableCopyTest, ImportFromAPlainDataSetNamesTheKeyAndSkipsWhatItCannotMake) {
  platform::testing::VectorDataSet source(
      {{"ID", platform::ftInteger}, {"NAME", platform::ftString, 8}});
  // Builds one record as raw field buffers in field order: the integer as its four bytes in memory
  // order, the string with a closing zero byte. "seven" takes six bytes.
  auto row = [&](int32_t id, const std::string& name) {
    std::vector<uint8_t> id_bytes(4);
    std::memcpy(id_bytes.data(), &id, 4);
    std::vector<uint8_t> name_bytes(name.begin(), name.end());
    name_bytes.push_back(0);
    source.AddRow({id_bytes, name_bytes});
  };
  row(7, "seven");
  row(5, "five");
  source.Open();
  platform::IndexDefs indexes;
  // The three definitions take different paths: the primary key has no name and is given
  // "idxPrimaryKey", the one without fields is refused with a log line, and the descending one is
  // taken over under its own name.
  indexes.Add("", "ID", platform::ixPrimary);
  indexes.Add("BY_EXPRESSION", "");
  indexes.Add("BY_NAME", "NAME", platform::ixDescending);

  auto dest = TableOn("P");
  // Starting with text in the log shows that the import appends to it instead of clearing it.
  std::string log = "earlier\r\n";
  EXPECT_FALSE(dest->ImportTable(source, log, &indexes));
  EXPECT_EQ(log, "earlier\r\nCannot import index 'BY_EXPRESSION'. Index type is not supported, index skipped");
  auto check = TableOn("P");
  check->Open();
  ASSERT_EQ(check->AdvIndexDefs.Count(), 2);
  EXPECT_EQ(check->AdvIndexDefs.Items(0).Name, "idxPrimaryKey");
  EXPECT_EQ(check->AdvIndexDefs.Items(1).Name, "BY_NAME");
  check->Close();
  EXPECT_THAT(Rows("P"), ElementsAre("7:seven", "5:five"));

  // Without indexes nothing is logged.
  auto plain = TableOn("Q");
  std::string quiet;
  // The same source object is read a second time. Both rows must arrive again, so the import
  // cannot depend on where the previous one left the cursor.
  EXPECT_TRUE(plain->ImportTable(source, quiet));
  EXPECT_THAT(quiet, IsEmpty());
  EXPECT_THAT(Rows("Q"), ElementsAre("7:seven", "5:five"));
}

TEST_F(TableCopyTest, ImportThatCannotCreateTheTableLogsAndReturnsFalse) {
  auto source = TableOn("T");
  source->Open();
  auto dest = TableOn("I");
  // An open transaction is a simple way to make table creation fail, since the engine refuses
  // CreateTable inside one. The source is opened beforehand, so the failure comes from the
  // destination.
  database_->StartTransaction();
  std::string log;
  EXPECT_FALSE(dest->ImportTable(*source, log));
  database_->Rollback();
  EXPECT_EQ(log,
            "Error importing table. Cannot create table due to error: Cannot perform 'CreateTable' operation on a "
            "database in transaction - Native error: 20182\r\n");
  EXPECT_THAT(Tables(), ElementsAre("T"));
}

// ---------------------------------------------------------------- copy

TEST_F(TableCopyTest, CopyIntoEachKindOfDestination) {
  // The target file gets its password and algorithm before it is created. The object is then
  // opened just to read a copy back, and closed again before the test goes on.
  auto other = std::make_unique<TABSDatabase>();
  other->SetDatabaseName("other");
  other->SetDatabaseFileName(PathOf("other.db"));
  other->SetPassword("secret");
  other->SetEncryptionAlgorithm(1);
  other->CreateDatabase();

  struct Case {
    std::string Name;
    std::string File;
    std::string Password;
    bool CopyIndexes;
    std::string CheckDatabase;  // the database name the copy is read through
  };
  // The file argument picks the destination: empty stays in the table's own database, "MEMORY"
  // goes to the memory database, and anything else is taken as a database file, opened with the
  // given password.
  const std::vector<Case> cases = {
      {"same database", "", "", true, "db"},
      {"memory", "MEMORY", "", true, "MEMORY"},
      {"other file with a password", PathOf("other.db"), "secret", true, "other"},
      {"without indexes", "", "", false, "db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto table = TableOn("T");
    std::string log;
    bool go_on = true;
    // The two flags before the index choice are "log errors instead of throwing" and "overwrite".
    // Overwriting is needed because the last case writes C into "db" again, where the first case
    // has already created it.
    EXPECT_TRUE(table->CopyTable("C", log, go_on, c.File, c.Password, false, true, c.CopyIndexes));
    EXPECT_THAT(log, IsEmpty());
    EXPECT_FALSE(table->Active());
    if (c.CheckDatabase == "other") other->Open();
    EXPECT_THAT(Rows("C", c.CheckDatabase), ElementsAre("3:n3:3000", "1:n1:1000", "2:n2:2000"));
    auto copy = TableOn("C", c.CheckDatabase);
    copy->Open();
    EXPECT_EQ(copy->AdvIndexDefs.Count(), c.CopyIndexes ? 1 : 0);
    copy->Close();
    if (c.CheckDatabase == "other") other->Close();
  }
  // The file copy needs its password.
  auto table = TableOn("T");
  std::string log;
  bool go_on = true;
  // The same failure is tried in both error modes: by default the copy throws, and with the sixth
  // argument true it returns false and leaves one line in the log. The partial word matches
  // "Password" and "password" alike.
  EXPECT_ANY_THROW(table->CopyTable("D", log, go_on, PathOf("other.db"), "wrong"));
  EXPECT_FALSE(table->CopyTable("D", log, go_on, PathOf("other.db"), "wrong", true));
  EXPECT_THAT(Lines(log), ElementsAre(HasSubstr("assword")));
}

TEST_F(TableCopyTest, CopyOfAnOpenTableComesBackToItsRecord) {
  auto table = TableOn("T");
  table->SetIndexName("UQ_IDX");
  table->Open();
  // In UQ_IDX order the second record has ID 2. Without the index the second record would be ID 1,
  // and a table that came back to its start would also show 1, so the final check tells these
  // outcomes apart.
  table->MoveFirst();
  table->MoveNext();
  std::string log;
  bool go_on = true;
  EXPECT_TRUE(table->CopyTable("C", log, go_on));
  ASSERT_TRUE(table->Active());
  EXPECT_EQ(table->FieldByNameOrFail("ID").AsInteger(), 2);
}

TEST_F(TableCopyTest, CopyRefusals) {
  const std::string file = database_->DatabaseFileName();
  // E and M get a single field X, unlike the sample table. A refused copy can then be told from
  // one that replaced the table, as the field count of E shows below.
  auto existing = TableOn("E");
  existing->GetFieldDefs().Add("X", platform::ftInteger);
  existing->CreateTable();
  auto memory_existing = TableOn("M", "MEMORY");
  memory_existing->GetFieldDefs().Add("X", platform::ftInteger);
  memory_existing->CreateTable();

  struct Case {
    std::string Name;
    std::string NewName;
    std::string File;
    int32_t Code;
    std::string Message;
  };
  // The name "t" is refused like "T", so the self-copy check ignores case, and naming the
  // database's own file does not get round it. An existing table has a different code in a file
  // (30448) than in memory (10515).
  const std::vector<Case> cases = {
      {"onto itself", "t", "", 30447, "Cannot copy table '" + file + ".T' into it self"},
      {"onto itself by its file", "T", file, 30447, "Cannot copy table '" + file + ".T' into it self"},
      {"existing", "E", "", 30448, "Table '" + file + ".E' already exists"},
      {"existing in memory", "M", "MEMORY", 10515, "Table 'MEMORY.M' already exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto table = TableOn("T");
    std::string log;
    bool go_on = true;
    // Each refusal is run twice on one table object. The throwing call must leave the log empty,
    // so that the second call's log is exactly the message and a CRLF, without prefix or error
    // number.
    test::ExpectEngineError([&] { table->CopyTable(c.NewName, log, go_on, c.File); }, c.Code, c.Message);
    EXPECT_THAT(log, IsEmpty());
    EXPECT_FALSE(table->CopyTable(c.NewName, log, go_on, c.File, "", true));
    EXPECT_EQ(log, c.Message + "\r\n");
    EXPECT_FALSE(table->Active());
    // The table was closed before the copy, so the refusal must also leave it detached from its
    // database.
    EXPECT_EQ(table->Database(), nullptr);
  }
  EXPECT_THAT(Rows("T"), ElementsAre("3:n3:3000", "1:n1:1000", "2:n2:2000"));
  auto e = TableOn("E");
  e->Open();
  EXPECT_EQ(e->FieldCount(), 1);
  e->Close();

  // Overwrite replaces the existing table.
  auto table = TableOn("T");
  std::string log;
  bool go_on = true;
  EXPECT_TRUE(table->CopyTable("E", log, go_on, "", "", false, true));
  EXPECT_THAT(Rows("E"), ElementsAre("3:n3:3000", "1:n1:1000", "2:n2:2000"));
  EXPECT_TRUE(table->CopyTable("M", log, go_on, "MEMORY", "", false, true));
  EXPECT_THAT(Rows("M", "MEMORY"), ElementsAre("3:n3:3000", "1:n1:1000", "2:n2:2000"));
  EXPECT_THAT(log, IsEmpty());
}

TEST_F(TableCopyTest, CopyStoppedByItsProgressLogsTheStop) {
  // The copy takes the table's stored layout: the open it starts with
  // reloads the definitions.
  auto table = TableOn("T");
  table->UpdateIndexDefs();
  // This edit must have no effect: the rows expected below still carry their note lengths.
  table->RestructureFieldDefs.DeleteByName("NOTE");
  int32_t steps = 0;
  // The first call sets the flag to true (1 < 2), the second to false (2 < 2). The record of the
  // stopping step is kept, so C ends up with rows 3 and 1 and lacks row 2.
  table->OnCopyProgress = [&](platform::DataSet&, int32_t, bool& go_on) { go_on = ++steps < 2; };
  std::string log;
  bool go_on = true;
  // A stopped copy still returns true. A caller learns of the stop from go_on and the log, not
  // from the result.
  EXPECT_TRUE(table->CopyTable("C", log, go_on));
  EXPECT_FALSE(go_on);
  EXPECT_EQ(log, "Terminated by User.\r\n");
  EXPECT_THAT(Rows("C"), ElementsAre("3:n3:3000", "1:n1:1000"));
}

TEST_F(TableCopyTest, CopyIntoAFileThatCannotBeOpened) {
  auto table = TableOn("T");
  std::string log;
  bool go_on = true;
  // The directory does not exist, so the destination cannot be opened. The exact error text is
  // left open; the test requires just an exception in one mode and a single non-empty log line in
  // the other.
  EXPECT_ANY_THROW(table->CopyTable("C", log, go_on, PathOf("missing/none.db")));
  EXPECT_THAT(log, IsEmpty());
  EXPECT_FALSE(table->CopyTable("C", log, go_on, PathOf("missing/none.db"), "", true));
  EXPECT_THAT(Lines(log), ElementsAre(Not(IsEmpty())));
  EXPECT_FALSE(table->Active());
}

// ---------------------------------------------------------------- restructure

TEST_F(TableCopyTest, RestructureKeepsEveryRowAndValue) {
  auto table = TableOn("T");
  // This call also fills RestructureFieldDefs with the stored layout, which the edits below start
  // from. Changing a definition in place keeps it tied to its stored field, so the values of NAME
  // end up in TITLE.
  table->UpdateIndexDefs();
  // Rename NAME to TITLE and widen it, drop NOTE, add PRICE in front of it.
  TABSAdvFieldDef* name = table->RestructureFieldDefs.FindByName("NAME");
  ASSERT_NE(name, nullptr);
  name->Name = "TITLE";
  name->Size = 40;
  table->RestructureFieldDefs.DeleteByName("NOTE");
  TABSAdvFieldDef& price = table->RestructureFieldDefs.Add();
  price.Name = "PRICE";
  price.DataType = atFloat;
  // A new field that takes the dropped one's name gets nothing from it.
  std::string log;
  EXPECT_TRUE(table->RestructureTable(log));
  EXPECT_THAT(log, IsEmpty());
  EXPECT_EQ(table->TableName(), "T");
  // The new layout must end up under the old name with no second table left beside it.
  EXPECT_THAT(Tables(), ElementsAre("T"));

  auto check = TableOn("T");
  // Selecting UQ_IDX checks that the index came through the restructure, and gives the rows a
  // fixed order by ID.
  check->SetIndexName("UQ_IDX");
  check->Open();
  ASSERT_EQ(check->FieldCount(), 3);
  EXPECT_EQ(check->Fields(1).FieldName(), "TITLE");
  EXPECT_EQ(check->Fields(1).Size(), 40);
  std::vector<std::string> rows;
  for (check->MoveFirst(); !check->Eof(); check->MoveNext()) {
    rows.push_back(check->FieldByNameOrFail("ID").AsString() + ":" + check->FieldByNameOrFail("TITLE").AsString() +
                   ":" + (check->FieldByNameOrFail("PRICE").IsNull() ? "null" : "set"));
  }
  EXPECT_THAT(rows, ElementsAre("1:n1:null", "2:n2:null", "3:n3:null"));
}

TEST_F(TableCopyTest, RestructureMovesValuesByIdentityNotPosition) {
  // Insert a field in front of NAME and swap the names of two fields: each
  // value stays with its own field.
  auto table = TableOn("T");
  table->UpdateIndexDefs();
  TABSAdvFieldDefs layout;
  TABSAdvFieldDef& id = layout.Add();
  // Assign copies more than the visible properties: the copied definition still stands for its
  // stored field, even after a new name is set. A definition that is merely added has no such tie
  // and starts out null.
  id.Assign(*table->RestructureFieldDefs.FindByName("ID"));
  TABSAdvFieldDef& added = layout.Add();
  added.Name = "NAME";  // the old NAME is renamed below: this is a new field
  added.DataType = atString;
  added.Size = 5;
  TABSAdvFieldDef& renamed = layout.Add();
  renamed.Assign(*table->RestructureFieldDefs.FindByName("NAME"));
  renamed.Name = "OLD_NAME";
  TABSAdvFieldDef& note = layout.Add();
  note.Assign(*table->RestructureFieldDefs.FindByName("NOTE"));
  table->RestructureFieldDefs.Assign(layout);
  std::string log;
  EXPECT_TRUE(table->RestructureTable(log));
  EXPECT_THAT(log, IsEmpty());

  auto check = TableOn("T");
  check->SetIndexName("UQ_IDX");
  check->Open();
  std::vector<std::string> rows;
  for (check->MoveFirst(); !check->Eof(); check->MoveNext()) {
    rows.push_back(check->FieldByNameOrFail("ID").AsString() + ":" +
                   (check->FieldByNameOrFail("NAME").IsNull() ? "null" : "set") + ":" +
                   check->FieldByNameOrFail("OLD_NAME").AsString() + ":" +
                   std::to_string(check->FieldByNameOrFail("NOTE").AsString().size()));
  }
  // Old value "n1" sat in the second field, called NAME. Matching by position or by name would put
  // it in the new NAME; matching by identity puts it in OLD_NAME, the third field.
  EXPECT_THAT(rows, ElementsAre("1:null:n1:1000", "2:null:n2:2000", "3:null:n3:3000"));
}

TEST_F(TableCopyTest, RestructureThatFailsWhileCopyingKeepsTheOldTable) {
  // Two rows share a name; a new unique index on it cannot take them.
  auto writer = TableOn("T");
  writer->Open();
  writer->Append();
  // Row 4 repeats the name of row 1 and sets no NOTE, so it reads back as "4:n1:0".
  writer->FieldByNameOrFail("ID").SetAsInteger(4);
  writer->FieldByNameOrFail("NAME").SetAsString("n1");
  writer->Post();
  writer->Close();

  auto table = TableOn("T");
  table->UpdateIndexDefs();
  TABSAdvIndexDef& unique = table->RestructureIndexDefs.Add();
  unique.Name = "BY_NAME";
  unique.Fields = "NAME";
  unique.Options = platform::ixUnique;
  std::string log;
  EXPECT_FALSE(table->RestructureTable(log));
  // The log may hold other lines too, so one matching line is enough here.
  EXPECT_THAT(Lines(log), Contains(AllOf(StartsWith("Error copying table \""), HasSubstr("was not imported"))));
  EXPECT_EQ(table->TableName(), "T");
  // The new table had been created and partly filled when the copy failed. It must be gone, and T
  // must still have its four rows and its one index.
  EXPECT_THAT(Tables(), ElementsAre("T"));
  EXPECT_THAT(Rows("T"), ElementsAre("3:n3:3000", "1:n1:1000", "2:n2:2000", "4:n1:0"));
  auto check = TableOn("T");
  check->Open();
  EXPECT_EQ(check->AdvIndexDefs.Count(), 1);
}

TEST_F(TableCopyTest, RestructureThatCannotCreateTheNewTableKeepsTheOldOne) {
  auto table = TableOn("T");
  table->UpdateFieldDefs();
  // Item 1 is NAME. With size 0 the new table is refused at creation, before any record is moved,
  // and the message speaks of 'T', the final name.
  table->RestructureFieldDefs.Items(1).Size = 0;  // a STRING without a size
  std::string log;
  EXPECT_FALSE(table->RestructureTable(log));
  EXPECT_EQ(log,
            "Error restructuring table. Cannot create table due to error: Cannot create table 'T' with field: NAME "
            "STRING(0) - Native error: 30453\r\n");
  EXPECT_EQ(table->TableName(), "T");
  EXPECT_THAT(Tables(), ElementsAre("T"));
  EXPECT_THAT(Rows("T"), ElementsAre("3:n3:3000", "1:n1:1000", "2:n2:2000"));
}

// ---------------------------------------------------------------- progress

TEST_F(TableCopyTest, ProgressGoesToThePromptsUnlessSilentOrTemporary) {
  using Kind = test::PromptCall::Kind;
  // Run is called three times per case on the same database: with prompts, with events and in
  // silent mode. Each operation must therefore succeed on top of its own earlier result.
  struct Case {
    std::string Name;
    std::function<bool(TABSTable&)> Run;
    std::string Caption;
  };
  const std::vector<Case> cases = {
      {"copy",
       [](TABSTable& table) {
         std::string log;
         bool go_on = true;
         return table.CopyTable("C", log, go_on, "", "", false, true);
       },
       "Copy Table..."},
      {"import",
       [](TABSTable& table) {
         auto source = TableOn("T");
         source->Open();
         std::string log;
         table.SetTableName("I");
         return table.ImportTable(*source, log);
       },
       "Import Table..."},
      {"restructure",
       [](TABSTable& table) {
         table.UpdateIndexDefs();
         std::string log;
         return table.RestructureTable(log);
       },
       "Restructure Table..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    prompts_->Calls.clear();
    auto table = TableOn("T");
    EXPECT_TRUE(c.Run(*table));
    // The shortest sequence is start, one step, finish. The assertion also guards the access to
    // the last call but one below.
    ASSERT_GE(prompts_->Calls.size(), 3u);
    EXPECT_EQ(prompts_->Calls.front(), (test::PromptCall{Kind::Progress, c.Caption, 0}));
    EXPECT_EQ(prompts_->Calls.back().What, Kind::Finish);
    EXPECT_EQ(prompts_->Calls[prompts_->Calls.size() - 2].What, Kind::Step);

    // An assigned event is called instead.
    prompts_->Calls.clear();
    auto with_events = TableOn("T");
    std::vector<std::string> events;
    // Handlers for all three operations are set at once, so the same block serves whichever case
    // runs.
    with_events->BeforeCopy = with_events->BeforeImport = with_events->BeforeRestructure =
        [&](platform::DataSet&) { events.push_back("before"); };
    with_events->AfterCopy = with_events->AfterImport = with_events->AfterRestructure =
        [&](platform::DataSet&) { events.push_back("after"); };
    with_events->OnCopyProgress = with_events->OnImportProgress = with_events->OnRestructureProgress =
        [&](platform::DataSet&, int32_t, bool&) { events.push_back("step"); };
    EXPECT_TRUE(c.Run(*with_events));
    EXPECT_THAT(prompts_->Calls, IsEmpty());
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), "before");
    EXPECT_EQ(events.back(), "after");

    // A silent database shows nothing.
    database_->SetSilentMode(true);
    auto silent = TableOn("T");
    EXPECT_TRUE(c.Run(*silent));
    EXPECT_THAT(prompts_->Calls, IsEmpty());
    // Without this reset the next case would start silent and its prompts would never appear.
    database_->SetSilentMode(false);
  }

  // Nor does a work table.
  auto work = std::make_unique<TABSTable>();
  work->UseTemporaryDatabase(true);
  work->SetTableName("W");
  work->GetFieldDefs().Add("ID", platform::ftInteger);
  work->CreateTable();
  work->Open();
  work->Append();
  work->FieldByNameOrFail("ID").SetAsInteger(1);
  work->Post();
  work->Close();
  std::string log;
  bool go_on = true;
  EXPECT_TRUE(work->CopyTable("W2", log, go_on));
  // The calls were last seen empty in the silent run, so whatever appears here would come from the
  // work table.
  EXPECT_THAT(prompts_->Calls, IsEmpty());
}

TEST_F(TableCopyTest, AbortedRestructureKeepsTheOldTable) {
  prompts_->AbortAtStep = 1;
  auto table = TableOn("T");
  table->UpdateFieldDefs();
  table->RestructureFieldDefs.DeleteByName("NOTE");
  std::string log;
  // Unlike a stopped copy, which returns true and keeps the rows moved so far, a stopped
  // restructure returns false and discards the new layout. NOTE and all three rows remain, though
  // the log line is the same.
  EXPECT_FALSE(table->RestructureTable(log));
  EXPECT_EQ(log, "Terminated by User.\r\n");
  EXPECT_THAT(Tables(), ElementsAre("T"));
  EXPECT_THAT(Rows("T"), ElementsAre("3:n3:3000", "1:n1:1000", "2:n2:2000"));
}

}  // namespace table_copy_test
}  // namespace roz::testing
