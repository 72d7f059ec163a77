// The dataset tests' fixture: the engine runtime with the fake expressions
// for filters, Locate and Lookup, scripted prompts, database files in a
// fresh folder, and datasets over named tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/datasets/table/table.h"
#include "platform/text/code_page.h"
#include "tests/datasets/dataset/recording_expressions.h"
#include "tests/support/database_files_test.h"
#include "tests/support/scripted_engine_prompts.h"
#include "tests/support/table_dataset.h"

namespace roz::testing {

class DataSetTest : public DatabaseFilesTest {
 protected:
  void SetUp() override {
    TABSEngineRuntimeOptions options;
    options.Expressions = &expressions_;
    StartEngine("roz_dataset_", options);
    auto prompts = std::make_unique<test::ScriptedPrompts>();
    prompts_ = prompts.get();
    TABSEngineRuntime::InstallPrompts(std::move(prompts));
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

  // A table with names given in UTF-8, a unique index "UQ_IDX" over the
  // named fields and a NOT NULL constraint on one field, when asked for.
  static void CreateTable(TABSLocalSession& session, const std::string& table, const std::vector<Column>& columns,
                          const std::vector<std::string>& unique_index = {}, const std::string& not_null = {}) {
    std::vector<Column> engine_columns = columns;
    for (Column& column : engine_columns) column.Name = platform::Utf8ToEngine(column.Name);
    TABSIndexDefs indexes;
    TABSConstraintDefs constraints;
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
    CreateTableOn(session, platform::Utf8ToEngine(table), engine_columns, indexes, constraints);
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
  test::ScriptedPrompts* prompts_ = nullptr;
};

// A database "QUOTE" holding the sample table "T", and an open dataset on it.
class SampleDataSetTest : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    database_ = NewDatabase("QUOTE");
    CreateSample(*database_->Handle(), "T");
    dataset_ = DataSetOn("QUOTE", "T");
    dataset_->Open();
  }
  void TearDown() override {
    dataset_.reset();
    database_.reset();
    DataSetTest::TearDown();
  }

  std::unique_ptr<TABSDatabase> database_;
  std::unique_ptr<test::TableDataSet> dataset_;
};

// A database "db" holding the sample table "T" with the rows 3, 1, 2 in that
// order (NAME "n<id>"; with notes, a NOTE of id * 1000 bytes), for the
// table component's tests.
class SampleTableTest : public DataSetTest {
 protected:
  explicit SampleTableTest(bool with_notes = false) : with_notes_(with_notes) {}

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
      if (with_notes_) {
        table->FieldByNameOrFail("NOTE").WriteBlob(std::vector<uint8_t>(static_cast<size_t>(id) * 1000, 'b'));
      }
      table->Post();
    }
  }
  void TearDown() override {
    database_.reset();
    DataSetTest::TearDown();
  }

  // A table of the named database, not yet open.
  static std::unique_ptr<TABSTable> TableOn(const std::string& name, const std::string& database = "db") {
    auto table = std::make_unique<TABSTable>();
    table->SetDatabaseName(database);
    table->SetTableName(name);
    return table;
  }
  std::vector<std::string> Tables() {
    std::vector<std::string> names;
    database_->GetTablesList(names);
    return names;
  }

  std::unique_ptr<TABSDatabase> database_;

 private:
  bool with_notes_;
};

}  // namespace roz::testing
