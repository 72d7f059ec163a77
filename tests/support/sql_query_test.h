// SQL texts run through the query component on database files in a fresh
// folder, with the SQL layer registered as the program does, and what the
// table statements' tests read back: a table's definitions and its rows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/datasets/definitions/adv_field_defs.h"
#include "engine/datasets/definitions/adv_index_defs.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/sql_startup.h"
#include "tests/support/database_files_test.h"
#include "tests/support/engine_error_checks.h"

namespace roz::testing {

class SqlQueryTest : public DatabaseFilesTest {
 protected:
  void SetUp() override {
    RegisterSQLLayer();
    StartEngine("roz_ddl_", {}, false);
    database_ = OpenDatabase("DB", "test.db");
    query_ = std::make_unique<TABSQuery>();
    query_->SetDatabaseName("DB");
  }
  void TearDown() override {
    query_.reset();
    database_.reset();
    DatabaseFilesTest::TearDown();
  }

  // A database component named `name` on a new (or existing) file, open.
  std::unique_ptr<TABSDatabase> OpenDatabase(const std::string& name, const std::string& file,
                                             const std::string& password = "") {
    auto database = std::make_unique<TABSDatabase>();
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(PathOf(file));
    database->SetPassword(password);
    database->SetSilentMode(true);
    if (!std::filesystem::exists(PathOf(file))) database->CreateDatabase();
    database->Open();
    return database;
  }

  // Runs the text on the query of the database "DB" (or `database_name`).
  void Run(const std::string& sql, const std::string& database_name = "DB") {
    query_->Close();
    query_->SetDatabaseName(database_name);
    query_->SQL().SetText(sql);
    query_->ExecSQL();
  }

  // The engine error the text raises: its code, 0 for none; the message.
  int32_t ErrorOf(const std::string& sql, std::string* message = nullptr) {
    return test::NativeErrorOf([&] { Run(sql); }, message);
  }

  std::unique_ptr<TABSTable> TableOn(const std::string& table, const std::string& database_name = "DB") {
    auto result = std::make_unique<TABSTable>();
    result->SetDatabaseName(database_name);
    result->SetTableName(table);
    return result;
  }

  // The table's definitions as the table component loads them.
  struct Structure {
    TABSAdvFieldDefs Fields;
    TABSAdvIndexDefs Indexes;
    int32_t Rows = 0;
  };
  std::unique_ptr<Structure> Describe(const std::string& table, const std::string& database_name = "DB") {
    auto structure = std::make_unique<Structure>();
    auto dataset = TableOn(table, database_name);
    dataset->Open();
    structure->Fields.Assign(dataset->AdvFieldDefs);
    structure->Indexes.Assign(dataset->AdvIndexDefs);
    structure->Rows = dataset->RecordCount();
    dataset->Close();
    return structure;
  }

  static const TABSAdvIndexDef* FindIndex(const Structure& structure, const std::string& name) {
    for (int32_t i = 0; i < structure.Indexes.Count(); ++i) {
      if (structure.Indexes.Items(i).Name == name) return &structure.Indexes.Items(i);
    }
    return nullptr;
  }

  static std::vector<std::string> FieldNames(const Structure& structure) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < structure.Fields.Count(); ++i) names.push_back(structure.Fields.Items(i).Name);
    return names;
  }

  // Every row, each field as text ("NULL" for null), in the table's order.
  std::vector<std::vector<std::string>> Rows(const std::string& table, const std::string& database_name = "DB") {
    std::vector<std::vector<std::string>> rows;
    auto dataset = TableOn(table, database_name);
    dataset->Open();
    for (dataset->MoveFirst(); !dataset->Eof(); dataset->MoveNext()) {
      std::vector<std::string>& row = rows.emplace_back();
      for (int32_t i = 0; i < dataset->FieldCount(); ++i) {
        const platform::Field& field = dataset->Fields(i);
        row.push_back(field.IsNull() ? "NULL" : field.AsString());
      }
    }
    dataset->Close();
    return rows;
  }

  // Appends one row: the named fields get the texts ("NULL" leaves null).
  void Insert(const std::string& table, const std::vector<std::pair<std::string, std::string>>& values,
              const std::string& database_name = "DB") {
    auto dataset = TableOn(table, database_name);
    dataset->Open();
    dataset->Append();
    for (const auto& [name, text] : values) {
      if (text != "NULL") dataset->FieldByNameOrFail(name).SetAsString(text);
    }
    dataset->Post();
    dataset->Close();
  }

  std::unique_ptr<TABSDatabase> database_;
  std::unique_ptr<TABSQuery> query_;
};

}  // namespace roz::testing
