// The dataset tests' fixture: a running engine runtime with the fake
// expressions for filters, Locate and Lookup, a fast lock waiter, scripted
// prompts, a temporary folder, and datasets over named tables.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/core/values/data_types.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_session.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/storage/disk/disk_engine_interfaces.h"
#include "platform/text/code_page.h"
#include "tests/datasets/dataset/recording_expressions.h"
#include "tests/support/fake_lock_waiter.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/table_dataset.h"

namespace roz::testing {

// A column of a table made for a test: name, SQL type, size.
struct Column {
  std::string Name;
  std::string Type;
  int32_t Size = 0;
};

class DataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("roz_dataset_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    RegisterDiskDatabaseFactory(nullptr);
    TABSLocalEngineOptions options;
    options.Expressions = &expressions_;
    options.Waiter = &waiter_;
    runtime_ = std::make_unique<TABSEngineRuntime>(options);
    auto prompts = std::make_unique<test::ScriptedPrompts>();
    prompts_ = prompts.get();
    TABSEngineRuntime::InstallPrompts(std::move(prompts));
  }
  void TearDown() override {
    runtime_.reset();
    RegisterDiskDatabaseFactory(nullptr);
    std::filesystem::remove_all(dir_);
  }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  // A database component of that name on a new file, open.
  std::unique_ptr<TABSDatabase> NewDatabase(const std::string& name, const std::string& file_name = "t.db") {
    auto database = std::make_unique<TABSDatabase>();
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(PathOf(file_name));
    if (!std::filesystem::exists(PathOf(file_name))) database->CreateDatabase();
    database->Open();
    return database;
  }
  // A second component on the same file, multi-user in a session of its own
  // name, standing for another process.
  std::unique_ptr<TABSDatabase> OtherWriter(const std::string& name, const std::string& session_name,
                                            const std::string& file_name = "t.db") {
    auto database = std::make_unique<TABSDatabase>();
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(PathOf(file_name));
    database->SetMultiUser(true);
    database->SetSessionName(session_name);
    return database;
  }

  static void CreateTable(TABSLocalSession& session, const std::string& table, const std::vector<Column>& columns,
                          const std::vector<std::string>& unique_index = {}, const std::string& not_null = {}) {
    TABSFieldDefs fields;
    TABSIndexDefs indexes;
    TABSConstraintDefs constraints;
    for (const Column& column : columns) {
      TABSFieldDef& field = fields.AddCreated();
      field.SetName(platform::Utf8ToEngine(column.Name));
      field.SetDataType(SQLTypeNameToAdvancedType(column.Type), column.Size);
    }
    if (!unique_index.empty()) {
      TABSIndexDef& index = indexes.AddCreated();
      index.SetName("UQ_IDX");
      index.Unique = 1;
      index.SetColumnsFromLists(unique_index, std::vector<std::string>(unique_index.size()),
                                std::vector<std::string>(unique_index.size()));
      TABSConstraintDefUnique& unique = constraints.AddUnique();
      unique.SetName("C_UNIQUE$" + unique_index.front());
      unique.TargetName = "UQ_IDX";
      for (const std::string& name : unique_index) unique.Columns.push_back({.FieldName = name, .FieldObjectID = 0});
    }
    if (!not_null.empty()) {
      TABSConstraintDefNotNull& constraint = constraints.AddNotNull();
      constraint.TargetName = not_null;
    }
    TABSLocalCursor cursor;
    cursor.Session = &session;
    cursor.TableName = platform::Utf8ToEngine(table);
    cursor.CreateTable(fields, indexes, constraints);
  }
  // ID INTEGER (unique), NAME STRING(20), NOTE BLOB.
  static void CreateSample(TABSLocalSession& session, const std::string& table, bool name_not_null = false) {
    CreateTable(session, table, {{"ID", "INTEGER"}, {"NAME", "STRING", 20}, {"NOTE", "BLOB"}}, {"ID"},
                name_not_null ? "NAME" : "");
  }

  // A dataset on a table of the named database, not yet open.
  static std::unique_ptr<test::TableDataSet> DataSetOn(const std::string& database_name, const std::string& table,
                                                       const std::string& session_name = {}) {
    auto dataset = std::make_unique<test::TableDataSet>();
    dataset->SetDatabaseName(database_name);
    dataset->SetSessionName(session_name);
    dataset->SetTableName(table);
    return dataset;
  }
  // Appends (ID, NAME) rows through the dataset.
  static void AppendRows(test::TableDataSet& dataset, const std::vector<std::pair<int32_t, std::string>>& rows) {
    for (const auto& [id, name] : rows) {
      dataset.Append();
      dataset.FieldByNameOrFail("ID").SetAsInteger(id);
      if (!name.empty()) dataset.FieldByNameOrFail("NAME").SetAsString(name);
      dataset.Post();
    }
  }
  // The IDs in scan order from the first record.
  static std::vector<int32_t> Ids(test::TableDataSet& dataset) {
    std::vector<int32_t> ids;
    for (dataset.MoveFirst(); !dataset.Eof(); dataset.MoveNext()) ids.push_back(dataset.FieldByNameOrFail("ID").AsInteger());
    return ids;
  }

  RecordingSQLServices expressions_;
  test::FakeLockWaiter waiter_;
  std::unique_ptr<TABSEngineRuntime> runtime_;
  test::ScriptedPrompts* prompts_ = nullptr;
  std::filesystem::path dir_;
};

}  // namespace roz::testing
