// The query component's fixture: a database "DB" on a file in a fresh
// folder with the SQL layer's expressions and the processors a test picks
// (the engine's own by default), scripted prompts, a table ITEMS of three
// rows, queries over it, and rows read back as "|"-joined text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/session/session.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/sql_expression_services.h"
#include "engine/sql/sql_startup.h"
#include "engine/sql/statements/select/in_place_result.h"
#include "engine/storage/table/database_data.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset_base.h"
#include "platform/text/code_page.h"
#include "tests/support/database_files_test.h"
#include "tests/support/scripted_engine_prompts.h"

namespace roz::testing {

class QueryComponentTest : public DatabaseFilesTest {
 protected:
  void SetUp() override {
    TABSEngineRuntimeOptions options;
    options.Expressions = &SQLExpressionServices();
    options.QueryProcessors = Processors();
    StartEngine("roz_query_", options);
    TABSEngineRuntime::InstallPrompts(std::make_unique<test::ScriptedPrompts>());
    database_ = NewDatabase("DB", "q.db");
    CreateTable("ITEMS", {{"ID", "INTEGER"}, {"ORDERID", "INTEGER"}, {"NAME", "STRING", 20}});
    Insert("ITEMS", {"1", "1", "bolt"});
    Insert("ITEMS", {"2", "1", "螺丝"});
    Insert("ITEMS", {"3", "2", "nut"});
  }
  void TearDown() override {
    database_.reset();
    DatabaseFilesTest::TearDown();
  }

  // The master of the master-detail cases: a table ORDERS (1 甲, 2 乙) that
  // the ITEMS rows' ORDERID name, and a data source over it; not yet open.
  struct OrdersMaster {
    TABSTable Orders;
    platform::DataSource Source;
  };
  std::unique_ptr<OrdersMaster> MakeOrdersMaster() {
    CreateTable("ORDERS", {{"ORDERID", "INTEGER"}, {"CUSTOMER", "STRING", 20}});
    Insert("ORDERS", {"1", "甲"});
    Insert("ORDERS", {"2", "乙"});
    auto master = std::make_unique<OrdersMaster>();
    master->Orders.SetDatabaseName("DB");
    master->Orders.SetTableName("ORDERS");
    master->Source.SetDataSet(&master->Orders);
    return master;
  }

  // What runs the queries' texts: the engine's SQL processor unless a
  // fixture puts other statements in.
  virtual TABSQueryProcessorFactory Processors() {
    return [](TABSDataSet& query) { return CreateLocalQueryProcessor(query); };
  }

  // A table of "DB", names given in UTF-8.
  void CreateTable(const std::string& table, const std::vector<Column>& columns) {
    std::vector<Column> engine_columns = columns;
    for (Column& column : engine_columns) column.Name = platform::Utf8ToEngine(column.Name);
    CreateTableOn(*database_->Handle(), platform::Utf8ToEngine(table), engine_columns);
  }
  // One row, each value given as text ("" stays null).
  static void Insert(const std::string& table, const std::vector<std::string>& values,
                     const std::string& database = "DB") {
    TABSTable dataset;
    dataset.SetDatabaseName(database);
    dataset.SetTableName(table);
    dataset.Open();
    dataset.Append();
    for (size_t i = 0; i < values.size(); ++i) {
      if (!values[i].empty()) dataset.Fields(static_cast<int32_t>(i)).SetAsString(values[i]);
    }
    dataset.Post();
  }
  // The rows of an open dataset from the first, fields joined by "|".
  static std::vector<std::string> Rows(platform::DataSet& dataset) {
    std::vector<std::string> rows;
    for (const std::vector<std::string>& fields : TextRows(dataset, "null")) {
      std::string& row = rows.emplace_back();
      for (size_t i = 0; i < fields.size(); ++i) row += (i > 0 ? "|" : "") + fields[i];
    }
    return rows;
  }
  static std::vector<std::string> TableRows(const std::string& table, const std::string& database = "DB") {
    TABSTable dataset;
    dataset.SetDatabaseName(database);
    dataset.SetTableName(table);
    dataset.Open();
    return Rows(dataset);
  }
  static std::vector<std::string> TempTables() {
    std::vector<std::string> names;
    TABSEngineRuntime::Engine().Registry().TemporaryDatabase()->GetTablesList(names);
    return names;
  }
  static std::unique_ptr<TABSQuery> Query(const std::string& text, const std::string& database = "DB") {
    auto query = std::make_unique<TABSQuery>();
    query->SetDatabaseName(database);
    query->SQL().SetText(text);
    return query;
  }

  std::unique_ptr<TABSDatabase> database_;
};

// The fixture run once with results read in place where allowed and once
// always as the copy they must equal (the parameter: in place).
class InPlaceOrCopyQueryTest : public QueryComponentTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    QueryComponentTest::SetUp();
    AllowInPlaceResults(GetParam());
  }
  void TearDown() override {
    other_.reset();
    other_session_.reset();
    AllowInPlaceResults(true);
    QueryComponentTest::TearDown();
  }

  static void Exec(const std::string& sql) { Query(sql)->ExecSQL(); }
  // The database "OTHER_DB" on the same file in the session "OTHER".
  TABSDatabase& OpenOther() {
    other_session_ = std::make_unique<TABSSession>();
    other_session_->SetSessionName("OTHER");
    other_ = std::make_unique<TABSDatabase>();
    other_->SetDatabaseName("OTHER_DB");
    other_->SetSessionName("OTHER");
    other_->SetDatabaseFileName((dir_ / "q.db").string());
    other_->Open();
    return *other_;
  }
  // In the session "OTHER", on its database "OTHER_DB".
  static void ExecOther(const std::string& sql) {
    auto query = Query(sql, "OTHER_DB");
    query->SetSessionName("OTHER");
    query->ExecSQL();
  }

 public:
  static std::string WayName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? std::string("InPlace") : std::string("Copy");
  }

 private:
  std::unique_ptr<TABSSession> other_session_;
  std::unique_ptr<TABSDatabase> other_;
};

}  // namespace roz::testing
