// The fields a query's result shows, as the dataset reads them: their
// names as the select list writes them (aliases, case, order, repeats),
// their types and one row's values, for one table, a join and a grouping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/datasets/database/database.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/sql/sql_startup.h"
#include "platform/db/field.h"

namespace roz::testing {
namespace result_fields_test {

// Runs SELECT texts against a small database file and compares the first result row, flattened to
// one string of names, type numbers and values, with an expected string. Each test starts with a
// new directory, runtime and database holding one row in T and one in U. Exec and Fields reach
// that database through the name "RF", so they work only after SetUp has opened it.
class ResultFieldsTest : public ::testing::Test {
 protected:
  // Called while the runtime's constructor argument is evaluated, so the SQL layer is registered
  // before the runtime is constructed.
  static TABSLocalEngineOptions Registered() {
    RegisterSQLLayer();
    return {};
  }

  void SetUp() override {
    // The process id keeps test processes running at the same time apart. Removing the directory
    // first clears what an interrupted run with the same id may have left, so CreateDatabase finds
    // no old file.
    dir_ = std::filesystem::temp_directory_path() / ("roz_result_fields_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    runtime_ = std::make_unique<TABSEngineRuntime>(Registered());
    database_ = std::make_unique<TABSDatabase>();
    database_->SetDatabaseName("RF");
    database_->SetDatabaseFileName((dir_ / "r.db").string());
    database_->CreateDatabase();
    database_->Open();
    Exec("CREATE TABLE T (ID AUTOINC, NAME STRING(10), PRICE FLOAT)");
    Exec("CREATE TABLE U (ID INTEGER, NOTE STRING(5))");
    // ID is omitted so that the autoincrement supplies 1. The join cases depend on it, since the
    // row in U carries ID 1.
    Exec("INSERT INTO T (NAME, PRICE) VALUES ('a', 1.5)");
    Exec("INSERT INTO U VALUES (1, 'x')");
  }

  void TearDown() override {
    // Reverse of the order in SetUp: the database goes while its runtime still exists, and the
    // directory only after both.
    database_.reset();
    runtime_.reset();
    std::filesystem::remove_all(dir_);
  }

  void Exec(const std::string& text) {
    TABSQuery query;
    query.SetDatabaseName("RF");
    query.SQL().SetText(text);
    query.ExecSQL();
  }

  // "NAME:type=value" per field of the first row, joined by " ".
  std::string Fields(const std::string& text) {
    TABSQuery query;
    query.SetDatabaseName("RF");
    query.SQL().SetText(text);
    query.Open();
    std::string shown;
    for (int32_t i = 0; i < query.FieldCount(); ++i) {
      const platform::Field& field = query.Fields(i);
      if (i > 0) shown += " ";
      // The type is written as its enumerator's number, so an integer ID holding 1 reads "ID:3=1".
      shown += field.FieldName() + ":" + std::to_string(static_cast<int>(field.DataType())) + "=" + field.AsString();
    }
    return shown;
  }

  std::filesystem::path dir_;
  std::unique_ptr<TABSEngineRuntime> runtime_;
  std::unique_ptr<TABSDatabase> database_;
};


TEST_F(ResultFieldsTest, NamesTypesAndValuesAsTheSelectListWritesThem) {
  const int integer = static_cast<int>(platform::ftInteger);
  const int text = static_cast<int>(platform::ftString);
  const int real = static_cast<int>(platform::ftFloat);
  // Must build exactly the format that Fields produces; a change to one needs the same change to
  // the other.
  const auto f = [](const char* name, int type, const char* value) {
    return std::string(name) + ":" + std::to_string(type) + "=" + value;
  };
  // Names keep the case of the select list, so "select id" expects "id" although the column was
  // created as ID. In the join, the second ID column is expected as ID_1.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // The autoincrement column arrives as a plain integer.
      {"select * from T", f("ID", integer, "1") + " " + f("NAME", text, "a") + " " + f("PRICE", real, "1.5")},
      {"select ID, NAME, PRICE from T", f("ID", integer, "1") + " " + f("NAME", text, "a") + " " + f("PRICE", real, "1.5")},
      {"select id, name from T", f("id", integer, "1") + " " + f("name", text, "a")},
      {"select NAME, ID from T", f("NAME", text, "a") + " " + f("ID", integer, "1")},
      {"select ID as K, NAME as NAME from T", f("K", integer, "1") + " " + f("NAME", text, "a")},
      {"select T.* from T where ID = 1", f("ID", integer, "1") + " " + f("NAME", text, "a") + " " + f("PRICE", real, "1.5")},
      {"select * from T join U on U.ID = T.ID",
       f("ID", integer, "1") + " " + f("NAME", text, "a") + " " + f("PRICE", real, "1.5") + " " + f("ID_1", integer, "1") +
           " " + f("NOTE", text, "x")},
      {"select NOTE from T join U on U.ID = T.ID", f("NOTE", text, "x")},
      {"select count(*) as N from T", f("N", integer, "1")},
  };
  // EXPECT_EQ lets the remaining cases run after a mismatch, and the streamed SQL tells which one
  // failed.
  for (const auto& [sql, shown] : cases) EXPECT_EQ(Fields(sql), shown) << sql;
}

}  // namespace result_fields_test
}  // namespace roz::testing
