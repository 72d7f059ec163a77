// The base of the tests that work on database files: a fresh folder, an
// engine runtime with a fast lock waiter, database components on files in
// the folder, tables made from column lists, rows put in and read back as
// text. Datasets layer only; the SQL fixtures build on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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
#include "platform/db/dataset_base.h"
#include "platform/db/field.h"
#include "tests/support/fake_lock_waiter.h"
#include "tests/support/temporary_folder.h"

namespace roz::testing {

// A column of a table made for a test: name, SQL type, size.
struct Column {
  std::string Name;
  std::string Type;
  int32_t Size = 0;
};

// An index of a table made for a test: name and fields.
struct Index {
  std::string Name;
  std::vector<std::string> Fields;
};

// Rows read back, each value as text.
using Rows = std::vector<std::vector<std::string>>;

class DatabaseFilesTest : public ::testing::Test {
 protected:
  // A fixture that keeps components of its own lets them go first.
  void TearDown() override {
    runtime_.reset();
    RegisterDiskDatabaseFactory(nullptr);
    folder_.Remove();
  }

  // Makes the folder and starts the runtime with the options, the fast lock
  // waiter set in unless the engine's own is wanted; the first thing a
  // fixture's SetUp does.
  void StartEngine(const std::string& folder_prefix, TABSEngineRuntimeOptions options = {},
                   bool fast_lock_waiter = true) {
    dir_ = folder_.Make(folder_prefix);
    RegisterDiskDatabaseFactory(nullptr);
    if (fast_lock_waiter) options.Waiter = &waiter_;
    runtime_ = std::make_unique<TABSEngineRuntime>(options);
  }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  // A database component of that name on a file of the folder, made when
  // missing, open.
  std::unique_ptr<TABSDatabase> NewDatabase(const std::string& name, const std::string& file_name = "t.db") const {
    auto database = std::make_unique<TABSDatabase>();
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(PathOf(file_name));
    if (!std::filesystem::exists(PathOf(file_name))) database->CreateDatabase();
    database->Open();
    return database;
  }

  // Creates the table in the session's database; names go in as given (in
  // the engine's code page).
  static void CreateTableOn(TABSLocalSession& session, const std::string& table, const std::vector<Column>& columns,
                            const std::vector<Index>& indexes = {}) {
    TABSIndexDefs index_defs;
    for (const Index& wanted : indexes) {
      TABSIndexDef& index = index_defs.AddCreated();
      index.SetName(wanted.Name);
      index.SetColumnsFromLists(wanted.Fields, std::vector<std::string>(wanted.Fields.size()),
                                std::vector<std::string>(wanted.Fields.size()));
    }
    TABSConstraintDefs constraints;
    CreateTableOn(session, table, columns, index_defs, constraints);
  }
  static void CreateTableOn(TABSLocalSession& session, const std::string& table, const std::vector<Column>& columns,
                            TABSIndexDefs& indexes, TABSConstraintDefs& constraints) {
    TABSFieldDefs fields;
    for (const Column& column : columns) {
      TABSFieldDef& field = fields.AddCreated();
      field.SetName(column.Name);
      field.SetDataType(SQLTypeNameToAdvancedType(column.Type), column.Size);
    }
    TABSLocalCursor cursor;
    cursor.Session = &session;
    cursor.TableName = table;
    cursor.CreateTable(fields, indexes, constraints);
  }

  // Every row of an open dataset from the first, each value as text and
  // `null_text` for null.
  static Rows TextRows(platform::DataSet& dataset, const std::string& null_text = "NULL") {
    Rows rows;
    for (dataset.MoveFirst(); !dataset.Eof(); dataset.MoveNext()) {
      std::vector<std::string>& row = rows.emplace_back();
      for (int32_t i = 0; i < dataset.FieldCount(); ++i) {
        const platform::Field& field = dataset.Fields(i);
        row.push_back(field.IsNull() ? null_text : field.AsString());
      }
    }
    return rows;
  }

  test::FakeLockWaiter waiter_;
  test::TemporaryFolder folder_;
  std::filesystem::path dir_;
  std::unique_ptr<TABSEngineRuntime> runtime_;
};

}  // namespace roz::testing
