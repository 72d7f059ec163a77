// The program's tests on a real database: a fresh folder, the SQL layer
// registered and one engine runtime as the program starts them, the data
// module, and what tests read back (rows as text, a file's bytes).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "app/schema/create_database.h"
#include "app/startup/data_location.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/sql/sql_startup.h"
#include "platform/db/field.h"
#include "tests/support/temporary_folder.h"

namespace app::testing {

class AppDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    roz::RegisterSQLLayer();
    dir_ = folder_.Make("roz_app_");
    runtime_ = std::make_unique<roz::TABSEngineRuntime>();
    data_ = std::make_unique<DataModule>();
  }
  void TearDown() override {
    data_.reset();
    runtime_.reset();
    SetDataFolder("");
  }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  // A new database file with the current schema (or the base shape),
  // connected.
  void CreateAndConnect(const std::string& name = "lxtav", bool base_only = false) {
    CreateDatabaseFile(*data_, PathOf(name), base_only);
    data_->Connect(PathOf(name));
  }

  // Every row of the select, each field as text.
  std::vector<std::vector<std::string>> Rows(const std::string& select, const SqlParams& params = {}) {
    std::vector<std::vector<std::string>> rows;
    roz::TABSQuery& query = data_->Open(QueryRole::Q1, select, params);
    for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
      std::vector<std::string>& row = rows.emplace_back();
      for (int32_t i = 0; i < query.FieldCount(); ++i) row.push_back(query.Fields(i).AsString());
    }
    query.Close();
    return rows;
  }

  // The only value of a one-row, one-column select ("" when no row).
  std::string Value(const std::string& select, const SqlParams& params = {}) {
    const auto rows = Rows(select, params);
    return rows.empty() ? std::string() : rows.front().front();
  }

  int64_t Count(const std::string& table) { return static_cast<int64_t>(Rows("select * from " + table).size()); }

  static std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  roz::test::TemporaryFolder folder_;
  std::filesystem::path dir_;
  std::unique_ptr<roz::TABSEngineRuntime> runtime_;
  std::unique_ptr<DataModule> data_;
};

}  // namespace app::testing
