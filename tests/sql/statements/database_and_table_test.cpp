// Reaching a table for a statement (the query's database, MEMORY, another
// file with a password) and the LASTAUTOINC node, over real databases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_session.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/session/session.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/operator_codes.h"
#include "engine/sql/expressions/system_node.h"
#include "engine/sql/expressions/tree_printer.h"
#include "engine/sql/lexer/lexer.h"
#include "engine/sql/statements/sql_command.h"
#include "tests/support/temporary_folder.h"

namespace roz {
namespace database_and_table_test {

using ::testing::StartsWith;

// Checks how a statement gets from a table name to an open table, and what LASTAUTOINC reports on
// such a table. Tests that need rows make a small table through a bare cursor, fill it through a
// table component, and then reach it again by CreateDatabaseAndTable or by a system node. The
// reached pair comes back closed, so a test opens its table before it counts rows. Components are
// locals of the test body and therefore go away before TearDown drops the runtime and, last, the
// folder.
class DatabaseAndTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.Make("roz_sqltable_");
    runtime_ = std::make_unique<TABSEngineRuntime>();
  }
  // The runtime is destroyed first, so nothing it still holds can outlive the files that Remove
  // deletes.
  void TearDown() override {
    runtime_.reset();
    folder_.Remove();
  }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  // A database component named `name` on a new (or existing) file, open.
  std::unique_ptr<TABSDatabase> Database(const std::string& name, const std::string& file, bool multi_user = false,
                                         const std::string& password = "") {
    // Name, file, mode and password are set before CreateDatabase and Open, because both work from
    // these properties. A password given for a missing file thus becomes the password of the new
    // file.
    auto database = std::make_unique<TABSDatabase>();
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(PathOf(file));
    database->SetMultiUser(multi_user);
    database->SetPassword(password);
    // The file is made only when it is missing, so a second call with the same file name opens the
    // existing tables instead of starting over.
    if (!std::filesystem::exists(PathOf(file))) database->CreateDatabase();
    database->Open();
    return database;
  }

  // Table `name`: ID AUTOINC, NAME STRING(10).
  static void CreateCounted(TABSLocalSession& session, const std::string& name) {
    // The table is made below the component level: the definitions are filled in by hand and given
    // to a cursor that borrows the session by pointer. The session must belong to an open
    // database, which is why callers pass Handle() after Database() or OpenDatabase().
    TABSFieldDefs fields;
    TABSIndexDefs indexes;
    TABSConstraintDefs constraints;
    TABSFieldDef& id = fields.AddCreated();
    id.SetName("ID");
    id.SetDataType(atAutoInc, 0);
    TABSFieldDef& name_field = fields.AddCreated();
    name_field.SetName("NAME");
    name_field.SetDataType(atString, 10);
    TABSLocalCursor cursor;
    cursor.Session = &session;
    cursor.TableName = name;
    cursor.CreateTable(fields, indexes, constraints);
  }

  // Returns the table closed. An empty session name leaves the component's own session setting
  // alone; a table in a second session has to name it, as the LASTAUTOINC test does with THEIRS.
  static std::unique_ptr<TABSTable> TableOn(const std::string& database, const std::string& table,
                                            const std::string& session = "") {
    auto result = std::make_unique<TABSTable>();
    if (!session.empty()) result->SetSessionName(session);
    result->SetDatabaseName(database);
    result->SetTableName(table);
    return result;
  }

  // The table must be open. ID is left unset so that the counter supplies it: two calls with
  // counts 2 and 1 on a new table give the IDs 1, 2 and 3, provided nobody else inserts in
  // between.
  static void Append(TABSTable& table, int count) {
    for (int i = 0; i < count; ++i) {
      table.Append();
      table.FieldByNameOrFail("NAME").SetAsString("n");
      table.Post();
    }
  }

  test::TemporaryFolder folder_;
  std::filesystem::path dir_;
  std::unique_ptr<TABSEngineRuntime> runtime_;
};

// An empty file name and a false memory flag lead to the query's own database by name. The pair's
// second database component is then not needed for access, yet it still takes over the settings.
TEST_F(DatabaseAndTableTest, TheQuerysOwnDatabaseWithItsSettings) {
  auto database = Database("DB", "own.abs", /*multi_user=*/true);
  // Multi-user mode and disabled temporary files are both the opposite of what a pair has when
  // nothing is copied, so the checks below can only pass if the copy took place.
  database->SetDisableTempFiles(true);
  CreateCounted(*database->Handle(), "A");
  auto query = TableOn("DB", "A");
  query->Open();
  Append(*query, 2);

  TABSDatabaseAndTable reached = CreateDatabaseAndTable(*query, "", "A", "", false);
  EXPECT_EQ(reached.Table().DatabaseName(), "DB");
  EXPECT_EQ(reached.Table().TableName(), "A");
  EXPECT_EQ(reached.Table().SessionName(), query->SessionName());
  EXPECT_FALSE(reached.Table().InMemory());
  // The unused database still carries the query's settings and nothing is open.
  EXPECT_THAT(reached.Database().DatabaseName(), StartsWith("TEMP_DB{"));
  EXPECT_TRUE(reached.Database().DatabaseFileName().empty());
  EXPECT_TRUE(reached.Database().MultiUser());
  EXPECT_TRUE(reached.Database().DisableTempFiles());
  EXPECT_TRUE(reached.Database().SilentMode());
  EXPECT_FALSE(reached.Table().Active());
  EXPECT_FALSE(reached.Database().Connected());

  // Two rows show that the table found the file the query is using, not an empty one of the same
  // name.
  reached.Table().Open();
  EXPECT_EQ(reached.Table().RecordCount(), 2);
}

// No database component is called NONE, so there is nothing to copy from and both flags stay
// false. The name is still passed on to the table, and no error arises because nothing is opened
// here.
TEST_F(DatabaseAndTableTest, SettingsAreNotCopiedWithoutAQueryDatabase) {
  TABSTable query;
  query.SetDatabaseName("NONE");
  TABSDatabaseAndTable reached = CreateDatabaseAndTable(query, "", "A", "", false);
  EXPECT_FALSE(reached.Database().MultiUser());
  EXPECT_FALSE(reached.Database().DisableTempFiles());
  EXPECT_EQ(reached.Table().DatabaseName(), "NONE");
}

// The memory flag can come from the table reference, as the last argument, or from the query
// itself. Either one is enough.
TEST_F(DatabaseAndTableTest, MemoryFromTheReferenceOrFromTheQuery) {
  TABSSession& session = TABSEngineRuntime::DefaultSession();
  TABSDatabase& memory = AsDatabase(session.OpenDatabase("MEMORY", nullptr));
  CreateCounted(*memory.Handle(), "M");
  TABSTable query;
  // No database DB exists in this test, so opening M below succeeds only because the memory flag
  // takes precedence over the query's database name.
  query.SetDatabaseName("DB");

  TABSDatabaseAndTable named = CreateDatabaseAndTable(query, "", "M", "", true);
  EXPECT_TRUE(named.Table().InMemory());
  named.Table().Open();
  EXPECT_EQ(named.Table().RecordCount(), 0);
  named.FreeDatabaseAndTable();
  named.FreeDatabaseAndTable();  // a second free does nothing

  query.SetInMemory(true);
  TABSDatabaseAndTable inherited = CreateDatabaseAndTable(query, "", "M", "", false);
  EXPECT_TRUE(inherited.Table().InMemory());
  // Closes what OpenDatabase opened above. The first pair has been freed by now and the second was
  // never opened, so no table of this test is still open in MEMORY.
  session.CloseDatabase(memory);
}

// With a file name the pair's own database component does the work: it points to that file, sits
// in the query's session, and its generated name is the one the table uses.
TEST_F(DatabaseAndTableTest, AnotherFileWithItsPassword) {
  {
    // The inner block destroys the table and then the database before the file is reached by path.
    // The file was made without multi-user mode, so its maker should not still have it open.
    auto other = Database("MAKER", "other.abs", false, "secret");
    CreateCounted(*other->Handle(), "B");
    auto table = TableOn("MAKER", "B");
    table->Open();
    Append(*table, 3);
  }
  auto own = Database("DB", "own.abs");
  CreateCounted(*own->Handle(), "A");
  auto query = TableOn("DB", "A");
  query->Open();

  TABSDatabaseAndTable reached = CreateDatabaseAndTable(*query, PathOf("other.abs"), "B", "secret", false);
  EXPECT_EQ(reached.Database().DatabaseFileName(), PathOf("other.abs"));
  EXPECT_EQ(reached.Table().DatabaseName(), reached.Database().DatabaseName());
  EXPECT_EQ(reached.Database().SessionName(), query->SessionName());
  reached.Table().Open();
  EXPECT_EQ(reached.Table().RecordCount(), 3);

  // The reach itself does not test the password. A wrong one shows up only when the table is
  // opened, so just the Open call is expected to throw.
  TABSDatabaseAndTable wrong = CreateDatabaseAndTable(*query, PathOf("other.abs"), "B", "guess", false);
  EXPECT_ANY_THROW(wrong.Table().Open());

  // A second reach gets a database name of its own.
  TABSDatabaseAndTable again = CreateDatabaseAndTable(*query, PathOf("other.abs"), "B", "secret", false);
  EXPECT_NE(again.Database().DatabaseName(), reached.Database().DatabaseName());

  // Freed on a failing path too: a table the file lacks.
  EXPECT_ANY_THROW({
    TABSDatabaseAndTable missing = CreateDatabaseAndTable(*query, PathOf("other.abs"), "NOPE", "secret", false);
    missing.Table().Open();
  });
  // Moving hands both over; the source frees nothing.
  TABSDatabaseAndTable moved = std::move(again);
  // The first pair still has the same file open at this point, so the row count also shows that
  // two pairs can read it side by side.
  moved.Table().Open();
  EXPECT_EQ(moved.Table().RecordCount(), 3);
}

// Two sessions insert into one shared file. The counter belongs to the file, while the last value
// is remembered for each session: own rows take 1 and 2, the other session's take 3, 4 and 5, and
// the next own row takes 6. The node must therefore read 2, still 2, and then 6.
TEST_F(DatabaseAndTableTest, LastAutoincSeesOnlyThisSessionsInserts) {
  auto mine = Database("DB", "shared.abs", /*multi_user=*/true);
  CreateCounted(*mine->Handle(), "A");
  auto table = TableOn("DB", "A");
  table->Open();
  Append(*table, 2);

  // The constructor finds and opens the table itself. The field is written "id" while the column
  // is ID, so the lookup ignores case.
  TABSExprNodeSystem node(doLASTAUTOINC, false, "DB", "A", "id");
  ASSERT_NE(node.Table, nullptr);
  EXPECT_TRUE(node.Table->Active());
  EXPECT_EQ(node.GetDataType(), atAutoInc);
  EXPECT_EQ(node.GetDataSize(), 0);
  EXPECT_EQ(node.GetValue().GetAsString(), "2");
  EXPECT_EQ(node.GetValue().BaseType(), btLargeInt);

  TABSSession their_session;
  their_session.SetSessionName("THEIRS");
  auto their_database = std::make_unique<TABSDatabase>();
  their_database->SetDatabaseName("OTHER");
  their_database->SetDatabaseFileName(PathOf("shared.abs"));
  their_database->SetMultiUser(true);
  their_database->SetSessionName("THEIRS");
  their_database->SetSession(true);
  auto theirs = TableOn("OTHER", "A", "THEIRS");
  theirs->Open();
  Append(*theirs, 3);
  EXPECT_EQ(node.GetValue().GetAsString(), "2");

  Append(*table, 1);
  // A result of 3 would mean separate counters, and 5 before this append would mean that the other
  // session's inserts leak in.
  EXPECT_EQ(node.GetValue().GetAsString(), "6");
}

// A failing constructor never yields an object whose destructor could close the table, so the data
// set count of the database is used to prove that the table was released anyway.
TEST_F(DatabaseAndTableTest, LastAutoincErrorsAndClosing) {
  auto database = Database("DB", "own.abs");
  CreateCounted(*database->Handle(), "A");
  try {
    TABSExprNodeSystem node(doLASTAUTOINC, false, "DB", "A", "NOPE");
    FAIL() << "no error";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30337);
    EXPECT_THAT(e.Message(), StartsWith("Field 'NOPE' not found"));
  }
  // Neither the failed node nor a destroyed one leaves the table open.
  EXPECT_EQ(database->DataSetCount(), 0);
  {
    // The node lives on the heap so that it can be destroyed between the two counts: 1 while it
    // holds its table, 0 afterwards.
    auto node = std::make_unique<TABSExprNodeSystem>(doLASTAUTOINC, false, "DB", "A", "ID");
    EXPECT_EQ(database->DataSetCount(), 1);
    node.reset();
    EXPECT_EQ(database->DataSetCount(), 0);
  }
  // An operator code the node does not handle is accepted by the constructor. It opens no table
  // and has an unknown type, and the error comes only when the value is asked for.
  TABSExprNodeSystem other(doROWNUM + 1, false, "DB", "A", "ID");
  EXPECT_EQ(other.Table, nullptr);
  EXPECT_EQ(other.GetDataType(), atUnknown);
  try {
    other.GetValue();
    FAIL() << "no error";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30338);
  }
}

// LASTAUTOINC parsed in a condition, with and without MEMORY.
TEST_F(DatabaseAndTableTest, LastAutoincThroughTheParser) {
  // Both the file and MEMORY get a table T, so each of the two texts finds a table to open.
  auto database = Database("DB", "own.abs");
  CreateCounted(*database->Handle(), "T");
  TABSSession& session = TABSEngineRuntime::DefaultSession();
  TABSDatabase& memory = AsDatabase(session.OpenDatabase("MEMORY", nullptr));
  CreateCounted(*memory.Handle(), "T");
  for (const char* text : {"LASTAUTOINC(t, id)", "LASTAUTOINC(t MEMORY, id)"}) {
    SCOPED_TRACE(text);
    TABSLexer lexer(text, nullptr);
    ASSERT_TRUE(lexer.GetNextCommand());
    TABSExpression expression;
    // The text names no database, so the parser takes it from the expression's state. This has to
    // be set before ParseValue, which builds the node.
    expression.State.DatabaseName = "DB";
    expression.ParseValue(nullptr, lexer);
    EXPECT_EQ(PrintExpressionTree(expression.Root()), "#47");
  }
  // Each expression was destroyed at the end of its loop pass, together with the table its node
  // held, so MEMORY can be closed here.
  session.CloseDatabase(memory);
}

}  // namespace database_and_table_test
}  // namespace roz
