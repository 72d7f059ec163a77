// The fixture of the SQL layer's tests: a database component "db" on a file
// in a fresh folder, tables made from column lists and filled from text
// rows, SQL texts run through a processor with their rows, outcome or error
// read back as text, and the parts to build and read plans in code. Also
// seeded random rows, for tests that work out the answer by brute force.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/datasets/errors/engine_error.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/sql_expression_services.h"
#include "engine/sql/lexer/lexer.h"
#include "engine/sql/operators/projection_operator.h"
#include "engine/sql/operators/table_operator.h"
#include "engine/sql/operators/top_operator.h"
#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/statements/select/cursor_command.h"
#include "engine/sql/statements/select/union_statement.h"
#include "platform/db/database_error.h"
#include "tests/support/database_files_test.h"
#include "tests/support/engine_error_checks.h"

namespace roz::testing {

// A value of a test table as the test keeps it: text, or none for NULL.
using CellValue = std::optional<std::string>;
using CellRow = std::vector<CellValue>;

class SqlDatabaseTest : public DatabaseFilesTest {
 protected:
  void SetUp() override {
    RegisterSQLExpressions();
    StartEngine("roz_sql_");
    database_ = NewDatabase("db");
    query_.SetDatabaseName("db");
  }
  void TearDown() override {
    processor_.reset();
    database_.reset();
    DatabaseFilesTest::TearDown();
  }

  // ---- tables ----

  using DatabaseFilesTest::CreateTableOn;

  // A table of the database "db" (or "MEMORY" when memory is set).
  void CreateTable(const std::string& name, const std::vector<Column>& columns, const std::vector<Index>& indexes = {},
                   bool memory = false) {
    if (!memory) {
      CreateTableOn(*database_->Handle(), name, columns, indexes);
      return;
    }
    TABSLocalSession memory_session;
    memory_session.DatabaseName = "MEMORY";
    memory_session.SetConnected(true);
    CreateTableOn(memory_session, name, columns, indexes);
  }

  // Appends rows; "NULL" leaves a field null.
  void Fill(const std::string& name, const Rows& rows, bool memory = false) {
    auto table = Table(name, memory);
    table->Open();
    for (const auto& row : rows) {
      table->Append();
      for (size_t i = 0; i < row.size(); ++i) {
        if (row[i] != "NULL") table->Fields(static_cast<int32_t>(i)).SetAsString(row[i]);
      }
      table->Post();
    }
  }

  // Makes and fills a table from rows kept by the test.
  void MakeTable(const std::string& name, const std::vector<Column>& columns, const std::vector<CellRow>& rows) {
    CreateTable(name, columns);
    Rows text;
    for (const CellRow& row : rows) {
      std::vector<std::string>& line = text.emplace_back();
      for (const CellValue& value : row) line.push_back(Text(value));
    }
    Fill(name, text);
  }

  std::unique_ptr<TABSTable> Table(const std::string& name, bool memory = false) const {
    auto table = std::make_unique<TABSTable>();
    table->SetDatabaseName(memory ? "MEMORY" : "db");
    table->SetTableName(name);
    return table;
  }

  // Every row of a table in its physical order, values as text.
  Rows Scan(const std::string& name, bool memory = false) {
    auto table = Table(name, memory);
    table->Open();
    return TextRows(*table);
  }

  static std::vector<std::string> TempTables() {
    TABSLocalSession session;
    session.DatabaseName = std::string(TABSTable::kTemporaryDatabaseName);
    session.SetConnected(true);
    std::vector<std::string> list;
    session.GetTablesList(list);
    return list;
  }

  static Rows Sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  static std::string Text(const CellValue& value) { return value ? *value : std::string("NULL"); }

  // ---- SQL texts ----

  // The rows of the text's result; each value as text, "NULL" for null.
  Rows Run(const std::string& sql) {
    TABSSQLCursorCommand* command = Execute(sql);
    if (command == nullptr || command->Plan == nullptr) return {};
    return Read(*command->Plan);
  }

  // The number of result rows, read without converting values to text.
  int64_t RunCount(const std::string& sql) {
    TABSSQLCursorCommand* command = Execute(sql);
    if (command == nullptr || command->Plan == nullptr) return -1;
    return command->Plan->ResultRecordCount();
  }

  // The result's column names.
  std::vector<std::string> RunNames(const std::string& sql) {
    Run(sql);
    auto* command = dynamic_cast<TABSSQLCursorCommand*>(processor_->CurrentCommand());
    if (command == nullptr || command->Plan == nullptr) return {};
    return OutputNames(*command->Plan);
  }

  // "code" of what the text raises, or "no error".
  std::string RunError(const std::string& sql) {
    try {
      Run(sql);
    } catch (const EABSException& error) {
      return std::to_string(error.NativeError());
    }
    return "no error";
  }

  // "code: message" of what the text raises, or "no error".
  std::string Error(const std::string& sql) {
    try {
      Run(sql);
    } catch (const EABSException& error) {
      return std::to_string(error.NativeError()) + ": " + MessageText(error);
    }
    return "no error";
  }

  // Runs the text; "ok <RowsAffected>", "error <code>: <message text>",
  // "engine <result code>" for a record operation's error, or "list" for a
  // list index out of bounds.
  std::string Exec(const std::string& sql) {
    processor_ = std::make_unique<TABSSQLProcessor>(&query_);
    processor_->SetSQL(sql);
    try {
      processor_->ExecSQL();
    } catch (const EABSException& error) {
      return "error " + std::to_string(error.NativeError()) + ": " + MessageText(error);
    } catch (const EABSEngineError& error) {
      return "engine " + std::to_string(error.ErrorCode());
    } catch (const platform::DatabaseError& error) {
      return std::string("database: ") + error.what();
    } catch (const std::out_of_range&) {
      return "list";
    }
    return "ok " + std::to_string(processor_->RowsAffected);
  }

  // ---- plans built in code ----

  std::unique_ptr<TABSAOTable> TableOp(const std::string& name, const std::string& alias = "",
                                       bool memory = false) const {
    return std::make_unique<TABSAOTable>(name, alias, memory ? nullptr : database_.get(), Table(name, memory));
  }

  static TABSSelectListItem Item(std::string field, std::string table = "", std::string alias = "") {
    TABSSelectListItem item;
    item.TableName = std::move(table);
    item.FieldName = std::move(field);
    item.Alias = std::move(alias);
    if (item.FieldName == "*") {
      item.AllFields = true;
      item.FieldName.clear();
    }
    return item;
  }

  static std::unique_ptr<TABSExpression> Parse(std::string_view text) {
    auto expression = std::make_unique<TABSExpression>();
    EXPECT_TRUE(expression->ParseValueExpression(text)) << text;
    return expression;
  }

  // A select list; the items are moved in (a copy would leave an
  // expression behind).
  template <typename... Items>
  static std::vector<TABSSelectListItem> List(Items... items) {
    std::vector<TABSSelectListItem> list;
    (list.push_back(std::move(items)), ...);
    return list;
  }

  // A search condition, as WHERE and ON texts parse.
  static std::unique_ptr<TABSExpression> Condition(std::string_view text) {
    auto expression = std::make_unique<TABSExpression>();
    TABSLexer lexer(text, nullptr);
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
    ASSERT_TRUE(root.OpenTables());
    ASSERT_TRUE(root.LockTables());
    root.Execute(true, {});
    ASSERT_TRUE(root.UnlockTables());
  }

  // The output columns of an executed root: its chosen ones, or every
  // visible one.
  static std::vector<int32_t> OutputColumns(const TABSAO& root) {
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
    for (root.ResultFirst(); !root.ResultEof(); root.ResultNext()) {
      std::vector<std::string> row;
      for (const int32_t column : columns) {
        root.GetFieldValue(value, column, false);
        row.push_back(value.IsNull() ? std::string("NULL") : value.GetAsString());
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  std::unique_ptr<TABSDatabase> database_;
  TABSTable query_;
  std::unique_ptr<TABSSQLProcessor> processor_;

 private:
  // Runs the text on a new processor over the query; its last command when
  // that gives rows.
  TABSSQLCursorCommand* Execute(const std::string& sql) {
    processor_ = std::make_unique<TABSSQLProcessor>(&query_);
    processor_->SetSQL(sql);
    processor_->ExecSQL();
    return dynamic_cast<TABSSQLCursorCommand*>(processor_->CurrentCommand());
  }

  // The message without its " - Native error: <code>" ending.
  static std::string MessageText(const EABSException& error) {
    std::string text;
    if (!test::engine_error_detail::SplitMessage(error.Message(), error.NativeError(), &text)) text = error.Message();
    return text;
  }
};

// Seeded small random values: few distinct keys, NULLs among them.
class RandomValues {
 public:
  explicit RandomValues(uint32_t seed) : engine_(seed) {}
  int32_t Count(int32_t max) { return std::uniform_int_distribution<int32_t>(0, max)(engine_); }
  // A key 1..distinct as text, or NULL about one time in null_one_in.
  CellValue Key(int32_t distinct, int32_t null_one_in) {
    if (null_one_in > 0 && std::uniform_int_distribution<int32_t>(1, null_one_in)(engine_) == 1) return std::nullopt;
    return std::to_string(std::uniform_int_distribution<int32_t>(1, distinct)(engine_));
  }
  // One of a few texts that differ in case only.
  CellValue Word(int32_t null_one_in) {
    static const char* const kWords[] = {"a", "A", "b", "B"};
    if (null_one_in > 0 && std::uniform_int_distribution<int32_t>(1, null_one_in)(engine_) == 1) return std::nullopt;
    return std::string(kWords[std::uniform_int_distribution<int32_t>(0, 3)(engine_)]);
  }

 private:
  std::mt19937 engine_;
};

}  // namespace roz::testing
