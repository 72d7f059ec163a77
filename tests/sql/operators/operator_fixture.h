// The operator tests' fixture: an engine runtime with the SQL expressions,
// a database component "db" on a file in a temporary folder, tables made
// from column lists, and helpers that build plans in code and read them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_session.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/sql_expression_services.h"
#include "engine/sql/lexer/lexer.h"
#include "engine/sql/operators/projection_operator.h"
#include "engine/sql/operators/table_operator.h"
#include "engine/sql/operators/top_operator.h"
#include "engine/storage/disk/disk_engine_interfaces.h"
#include "tests/support/fake_lock_waiter.h"

namespace roz::testing {

// A column of a test table: name, SQL type, size.
struct Column {
  std::string Name;
  std::string Type;
  // Stays 0 for types that take no length, such as INTEGER. CreateTable hands it to SetDataType
  // unchanged.
  int32_t Size = 0;
};

// An index of a test table: name and fields.
struct Index {
  std::string Name;
  // Key fields in key order, each naming a column of the same CreateTable call.
  std::vector<std::string> Fields;
};

using Rows = std::vector<std::vector<std::string>>;

// Gives each test its own folder, runtime and open database. The static helpers need no table, but
// TableOp needs one that CreateTable has already made.
class OperatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side apart: process 4711 running
    // FindingColumns works in roz_ops_4711_FindingColumns. The suite name is not part of it, so
    // tests of the same name in two suites share a path, one after the other.
    dir_ = std::filesystem::temp_directory_path() /
           ("roz_ops_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A killed run with the same process id may have left its files here, and CreateDatabase must
    // start from an empty folder.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    RegisterDiskDatabaseFactory(nullptr);
    RegisterSQLExpressions();
    TABSLocalEngineOptions options;
    // The runtime gets a pointer to the fixture's own waiter, so a test can count in
    // waiter_.Sleeps how often a lock attempt had to wait.
    options.Waiter = &waiter_;
    runtime_ = std::make_unique<TABSEngineRuntime>(options);
    database_ = std::make_unique<TABSDatabase>();
    database_->SetDatabaseName("db");
    database_->SetDatabaseFileName((dir_ / "t.db").string());
    database_->CreateDatabase();
    database_->Open();
  }
  void TearDown() override {
    // Undoes SetUp backwards: the database goes while its runtime still exists, and the folder is
    // deleted last, once nothing holds the file in it.
    database_.reset();
    runtime_.reset();
    RegisterDiskDatabaseFactory(nullptr);
    std::filesystem::remove_all(dir_);
  }

  // A table of the database "db" (or "MEMORY" when memory is set).
  void CreateTable(const std::string& name, const std::vector<Column>& columns, const std::vector<Index>& indexes = {},
                   bool memory = false) {
    TABSFieldDefs field_defs;
    TABSIndexDefs index_defs;
    TABSConstraintDefs constraints;
    // The order of the columns fixes their numbers from 0, which Fill and the operators use to
    // address them.
    for (const Column& column : columns) {
      TABSFieldDef& field = field_defs.AddCreated();
      field.SetName(column.Name);
      field.SetDataType(SQLTypeNameToAdvancedType(column.Type), column.Size);
    }
    for (const Index& wanted : indexes) {
      TABSIndexDef& index = index_defs.AddCreated();
      index.SetName(wanted.Name);
      index.SetColumnsFromLists(wanted.Fields, std::vector<std::string>(wanted.Fields.size()),
                                std::vector<std::string>(wanted.Fields.size()));
    }
    // Declared outside the branch because session may point to it until the cursor has made the
    // table.
    TABSLocalSession memory_session;
    // Fetched before memory is looked at, so database_ must still exist even when a MEMORY table
    // is made.
    TABSLocalSession* session = database_->Handle();
    if (memory) {
      memory_session.DatabaseName = "MEMORY";
      memory_session.SetConnected(true);
      session = &memory_session;
    }
    TABSLocalCursor cursor;
    cursor.Session = session;
    cursor.TableName = name;
    cursor.CreateTable(field_defs, index_defs, constraints);
  }

  // Appends rows; "NULL" leaves a field null.
  void Fill(const std::string& name, const Rows& rows, bool memory = false) {
    auto table = Table(name, memory);
    table->Open();
    for (const auto& row : rows) {
      table->Append();
      // Values go by position. A row shorter than the table leaves its last fields unset.
      for (size_t i = 0; i < row.size(); ++i) {
        if (row[i] != "NULL") table->Fields(static_cast<int32_t>(i)).SetAsString(row[i]);
      }
      table->Post();
    }
  }

  // Returns the table closed; whoever takes it opens it, as Fill does.
  std::unique_ptr<TABSTable> Table(const std::string& name, bool memory = false) const {
    auto table = std::make_unique<TABSTable>();
    table->SetDatabaseName(memory ? "MEMORY" : "db");
    table->SetTableName(name);
    return table;
  }

  // The operator takes over the table object. Its constructor already reaches the table: the
  // columns are known straight away, and a missing table raises here rather than in OpenTables.
  std::unique_ptr<TABSAOTable> TableOp(const std::string& name, const std::string& alias = "",
                                       bool memory = false) const {
    return std::make_unique<TABSAOTable>(name, alias, memory ? nullptr : database_.get(), Table(name, memory));
  }

  static TABSSelectListItem Item(std::string field, std::string table = "", std::string alias = "") {
    TABSSelectListItem item;
    item.TableName = std::move(table);
    item.FieldName = std::move(field);
    item.Alias = std::move(alias);
    // A star becomes a flag with no field name, so Item("*", "I") stands for I.* and not for a
    // column called "*".
    if (item.FieldName == "*") {
      item.AllFields = true;
      item.FieldName.clear();
    }
    return item;
  }

  static std::unique_ptr<TABSExpression> Parse(std::string_view text) {
    auto expression = std::make_unique<TABSExpression>();
    // EXPECT reports a text that does not parse and goes on, so the caller still gets an
    // expression object.
    EXPECT_TRUE(expression->ParseValueExpression(text)) << text;
    return expression;
  }

  // A select list; the items are moved in (a copy would leave an
  // expression behind).
  template <typename... Items>
  static std::vector<TABSSelectListItem> List(Items... items) {
    // Filled by push_back because a braced list would copy its elements. The fold runs left to
    // right and keeps the order of the arguments.
    std::vector<TABSSelectListItem> list;
    (list.push_back(std::move(items)), ...);
    return list;
  }

  // A search condition, as WHERE and ON texts parse.
  static std::unique_ptr<TABSExpression> Condition(std::string_view text) {
    auto expression = std::make_unique<TABSExpression>();
    TABSLexer lexer(text, nullptr);
    // Steps the lexer onto the text before ParseBooleanCondition reads from it.
    EXPECT_TRUE(lexer.GetNextCommand());
    expression->ParseBooleanCondition(nullptr, lexer);
    return expression;
  }

  static TABSSelectListItem ExprItem(std::string_view text, std::string alias = "") {
    TABSSelectListItem item;
    item.IsExpression = true;
    item.Expression = Parse(text);
    item.Alias = std::move(alias);
    return item;
  }

  // Opens, locks, executes as the root and unlocks.
  static void Run(TABSAO& root) {
    // A failing ASSERT in this helper leaves only Run, not the calling test, which then goes on
    // with an operator that was not executed.
    ASSERT_TRUE(root.OpenTables());
    ASSERT_TRUE(root.LockTables());
    root.Execute(true, {});
    ASSERT_TRUE(root.UnlockTables());
  }

  // The output columns of an executed root: its chosen ones, or every
  // visible one.
  static std::vector<int32_t> OutputColumns(const TABSAO& root) {
    // The projection lists column numbers in select list order, so {2, 0} gives the third column
    // before the first.
    if (!root.Projection.empty()) return root.Projection;
    std::vector<int32_t> columns;
    for (int32_t i = 0; i < root.ColumnCount(); ++i) {
      if (!root.Columns[static_cast<size_t>(i)].Hidden) columns.push_back(i);
    }
    return columns;
  }

  static std::vector<std::string> OutputNames(const TABSAO& root) {
    std::vector<std::string> names;
    for (const int32_t i : OutputColumns(root)) {
      const TABSFieldLink& link = root.Columns[static_cast<size_t>(i)];
      names.push_back(link.DisplayName.empty() ? link.Name : link.DisplayName);
    }
    return names;
  }

  // Every row of the output, each value as text ("NULL" for null).
  static Rows Read(TABSAO& root) {
    Rows rows;
    TABSVariant value;
    const std::vector<int32_t> columns = OutputColumns(root);
    // Starts from the first row on each call, so a result can be read more than once.
    for (root.ResultFirst(); !root.ResultEof(); root.ResultNext()) {
      std::vector<std::string> row;
      for (const int32_t column : columns) {
        // With false a hidden column raises an error instead of giving a value, so a wrongly
        // chosen column shows up.
        root.GetFieldValue(value, column, false);
        // A stored text "NULL" looks the same as a null here.
        row.push_back(value.IsNull() ? std::string("NULL") : value.GetAsString());
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // Looks through a session of its own; an empty list shows that a plan built no temporary table.
  static std::vector<std::string> TempTables() {
    TABSLocalSession session;
    session.DatabaseName = std::string(TABSTable::kTemporaryDatabaseName);
    session.SetConnected(true);
    std::vector<std::string> list;
    session.GetTablesList(list);
    return list;
  }

  // Declared before runtime_, hence destroyed after it, because the runtime holds its address.
  test::FakeLockWaiter waiter_;
  std::filesystem::path dir_;
  std::unique_ptr<TABSEngineRuntime> runtime_;
  std::unique_ptr<TABSDatabase> database_;
};

}  // namespace roz::testing
