// What a query shows, run by run: the fields of its result as the dataset
// reads them (names as the select list writes them, types, values) for
// one table, a join and a grouping; and a query opened, closed and run
// again with new parameter values (also where a value empties a
// subquery), after its table changed shape, and after its text changed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/sql/sql_startup.h"
#include "platform/db/field.h"

namespace roz::testing {
namespace query_runs_test {

class QueryRunsTest : public ::testing::Test {
 protected:
  static TABSLocalEngineOptions Registered() {
    RegisterSQLLayer();
    return {};
  }

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("roz_query_runs_" + std::to_string(::getpid()));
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
    Exec("INSERT INTO T (NAME, PRICE) VALUES ('a', 1.5)");
    Exec("INSERT INTO U VALUES (1, 'x')");
  }

  void TearDown() override {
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
    return Shown(query);
  }

  // Opens the query, reads its first row as Fields does, closes it.
  static std::string Shown(TABSQuery& query) {
    query.Open();
    std::string shown;
    for (int32_t i = 0; i < query.FieldCount(); ++i) {
      const platform::Field& field = query.Fields(i);
      if (i > 0) shown += " ";
      shown += field.FieldName() + ":" + std::to_string(static_cast<int>(field.DataType())) + "=" + field.AsString();
    }
    query.Close();
    return shown;
  }

  // The rows of an open of the query, values joined by "," and rows by
  // ";", in their order.
  static std::string Rows(TABSQuery& query) {
    std::string rows;
    query.Open();
    for (; !query.Eof(); query.MoveNext()) {
      if (!rows.empty()) rows += ";";
      for (int32_t i = 0; i < query.FieldCount(); ++i) rows += (i > 0 ? "," : "") + query.Fields(i).AsString();
    }
    query.Close();
    return rows;
  }

  std::filesystem::path dir_;
  std::unique_ptr<TABSEngineRuntime> runtime_;
  std::unique_ptr<TABSDatabase> database_;
};


TEST_F(QueryRunsTest, NamesTypesAndValuesAsTheSelectListWritesThem) {
  const int integer = static_cast<int>(platform::ftInteger);
  const int text = static_cast<int>(platform::ftString);
  const int real = static_cast<int>(platform::ftFloat);
  const auto f = [](const char* name, int type, const char* value) {
    return std::string(name) + ":" + std::to_string(type) + "=" + value;
  };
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
  for (const auto& [sql, shown] : cases) EXPECT_EQ(Fields(sql), shown) << sql;
}

TEST_F(QueryRunsTest, AQueryRunAgainTakesTheValuesBoundNow) {
  Exec("INSERT INTO T (NAME, PRICE) VALUES ('b', 2.5)");
  Exec("INSERT INTO T (NAME, PRICE) VALUES ('c', 3.5)");
  TABSQuery query;
  query.SetDatabaseName("RF");
  query.SQL().SetText("select NAME from T where ID = :id or PRICE > :price");
  ASSERT_EQ(query.Params().Count(), 2);
  const std::vector<std::tuple<int32_t, double, std::string>> runs = {
      {1, 9.0, "a"}, {2, 9.0, "b"}, {1, 3.0, "a;c"}, {7, 0.0, "a;b;c"}, {7, 9.0, ""}};
  for (const auto& [id, price, rows] : runs) {
    query.ParamByName("id").SetAsInteger(id);
    query.ParamByName("price").SetAsFloat(price);
    EXPECT_EQ(Rows(query), rows) << id << " " << price;
    EXPECT_EQ(query.RowsAffected(), -1);
  }

  // The same for changes, whose counts come back after each run.
  TABSQuery change;
  change.SetDatabaseName("RF");
  change.SQL().SetText("update T set PRICE = :price where ID >= :id");
  for (const auto& [id, count] : std::vector<std::pair<int32_t, int32_t>>{{3, 1}, {2, 2}, {9, 0}}) {
    change.ParamByName("price").SetAsFloat(id * 10.0);
    change.ParamByName("id").SetAsInteger(id);
    change.ExecSQL();
    EXPECT_EQ(change.RowsAffected(), count) << id;
  }
  query.ParamByName("id").SetAsInteger(0);
  query.ParamByName("price").SetAsFloat(15.0);
  EXPECT_EQ(Rows(query), "b;c");

  // A value that is gone fails as the first run would have.
  query.Params().Clear();
  try {
    query.Open();
    ADD_FAILURE() << "no error";
  } catch (const EABSException& error) {
    EXPECT_EQ(error.NativeError(), 30358);
  }
  EXPECT_FALSE(query.Active());
}

// A subquery that a value makes empty for every row is so for that value
// alone: the next run's value may let its rows through.
TEST_F(QueryRunsTest, ASubqueryEmptiedByAValueIsAskedAgainForTheNext) {
  Exec("INSERT INTO T (NAME, PRICE) VALUES ('b', 2.5)");
  TABSQuery exists;
  exists.SetDatabaseName("RF");
  exists.SQL().SetText("select NAME from T where exists (select * from U where U.ID = T.ID and :flag = 1)");
  TABSQuery not_exists;
  not_exists.SetDatabaseName("RF");
  not_exists.SQL().SetText("select NAME from T where not exists (select * from U where U.ID = T.ID and :flag = 1)");
  for (const int32_t flag : {0, 1, 0, 1}) {
    exists.ParamByName("flag").SetAsInteger(flag);
    not_exists.ParamByName("flag").SetAsInteger(flag);
    EXPECT_EQ(Rows(exists), flag == 1 ? "a" : "") << flag;
    EXPECT_EQ(Rows(not_exists), flag == 1 ? "b" : "a;b") << flag;
  }
}

TEST_F(QueryRunsTest, AQueryRunAgainSeesItsTableAndTextAsTheyAreNow) {
  TABSQuery query;
  query.SetDatabaseName("RF");
  query.SQL().SetText("select * from T where ID = :id");
  query.ParamByName("id").SetAsInteger(1);
  EXPECT_EQ(Shown(query), "ID:3=1 NAME:1=a PRICE:6=1.5");
  Exec("ALTER TABLE T ADD (NOTE STRING(4))");
  Exec("UPDATE T SET NOTE = 'n'");
  EXPECT_EQ(Shown(query), "ID:3=1 NAME:1=a PRICE:6=1.5 NOTE:1=n");
  Exec("ALTER TABLE T DROP COLUMN NAME");
  EXPECT_EQ(Shown(query), "ID:3=1 PRICE:6=1.5 NOTE:1=n");
  Exec("CREATE INDEX T_NOTE ON T (NOTE)");
  EXPECT_EQ(Shown(query), "ID:3=1 PRICE:6=1.5 NOTE:1=n");
  Exec("DROP INDEX T.T_NOTE");
  EXPECT_EQ(Shown(query), "ID:3=1 PRICE:6=1.5 NOTE:1=n");

  query.SQL().SetText("select NOTE from T where ID = :id");
  query.ParamByName("id").SetAsInteger(1);
  EXPECT_EQ(Shown(query), "NOTE:1=n");
  // The text set again as it was, as the program clears and adds it.
  query.SQL().Clear();
  query.SQL().Add("select NOTE, ID from T");
  query.SQL().Add("where ID = :id");
  query.ParamByName("id").SetAsInteger(1);
  EXPECT_EQ(Shown(query), "NOTE:1=n ID:3=1");
  query.SQL().Clear();
  query.SQL().Add("select NOTE, ID from T");
  query.SQL().Add("where ID = :id");
  query.ParamByName("id").SetAsInteger(2);
  EXPECT_EQ(Rows(query), "");
  query.SQL().SetText("select NOTE from T where ID = :id");
  query.ParamByName("id").SetAsInteger(1);
  EXPECT_EQ(Shown(query), "NOTE:1=n");
  Exec("DROP TABLE T");
  EXPECT_ANY_THROW(query.Open());
  EXPECT_FALSE(query.Active());
}

}  // namespace query_runs_test
}  // namespace roz::testing
