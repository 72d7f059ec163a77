// Function errors through a query on a database file: a row whose function
// fails ends the statement with that error, leaves no work table in "TEMP"
// and the table as it was, and the query runs the next text normally.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/sql_startup.h"
#include "engine/storage/table/database_data.h"
#include "platform/db/dataset_variant.h"
#include "platform/db/field.h"
#include "platform/os/errors.h"
#include "tests/support/temporary_folder.h"

namespace roz::testing {
namespace function_query_test {

class FunctionQueryTest : public ::testing::Test {
 protected:
  static TABSLocalEngineOptions Registered() {
    RegisterSQLLayer();
    return {};
  }

  void SetUp() override {
    dir_ = folder_.Make("roz_funcq_");
    runtime_ = std::make_unique<TABSEngineRuntime>(Registered());
    database_ = std::make_unique<TABSDatabase>();
    database_->SetName("FQ");
    database_->SetDatabaseName("FQ");
    database_->SetDatabaseFileName((dir_ / "f.db").string());
    database_->CreateDatabase();
    database_->Open();

    TABSTable table;
    table.SetDatabaseName("FQ");
    table.SetTableName("NUMS");
    const auto add = [&table](const char* name, TABSAdvancedType type) {
      TABSAdvFieldDef& field = table.AdvFieldDefs.Add();
      field.Name = name;
      field.DataType = type;
      field.Size = 0;
      field.Required = false;
    };
    add("ID", atInteger);
    add("X", atFloat);
    table.CreateTable();
    table.Open();
    // The bad row sits in the middle: rows before it are already written.
    const double values[] = {4, 9, -1, 16};
    for (int32_t i = 0; i < 4; ++i) {
      const platform::Variant row[] = {platform::Variant::Int32(i + 1), platform::Variant::Double(values[i])};
      table.AppendRecord(row);
    }
    table.Close();
  }

  void TearDown() override {
    database_.reset();
    runtime_.reset();
    folder_.Remove();
  }

  static size_t TempTables() {
    std::vector<std::string> names;
    TABSEngineRuntime::Engine().Registry().TemporaryDatabase()->GetTablesList(names);
    return names.size();
  }

  // The first column of every row, or the error the open raised.
  std::string Run(const std::string& text) {
    TABSQuery query;
    query.SetDatabaseName("FQ");
    query.SQL().SetText(text);
    std::string out;
    try {
      query.Open();
      for (query.MoveFirst(); !query.Eof(); query.MoveNext()) out += query.Fields(0).AsString() + ";";
    } catch (const EABSException& error) {
      out = "error " + std::to_string(error.NativeError());
    } catch (const platform::EMathError& error) {
      out = std::string("math ") + error.what();
    }
    return out;
  }

  test::TemporaryFolder folder_;
  std::filesystem::path dir_;
  std::unique_ptr<TABSEngineRuntime> runtime_;
  std::unique_ptr<TABSDatabase> database_;
};

TEST_F(FunctionQueryTest, AFailingRowEndsTheStatementAndLeavesNothingBehind) {
  const struct {
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"SELECT SQRT(X) AS r FROM NUMS ORDER BY ID", "math Invalid floating point operation"},
      {"SELECT ID, LOG(X + 1) AS r FROM NUMS", "math Floating point overflow"},
      {"SELECT ID FROM NUMS WHERE SQRT(X) > 1", "math Invalid floating point operation"},
      {"SELECT ROUND(X, CASE WHEN X < 0 THEN NULL ELSE 1 END) AS r FROM NUMS", "error 30016"},
      {"SELECT CEIL(X * 1.0E10) AS r FROM NUMS ORDER BY r", "math Invalid floating point operation"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.Text), c.Expected) << c.Text;
    EXPECT_EQ(TempTables(), 0u) << c.Text;
  }
  // The table is untouched, and the same query component type runs on.
  EXPECT_EQ(Run("SELECT ID FROM NUMS ORDER BY ID"), "1;2;3;4;");
  EXPECT_EQ(Run("SELECT SQRT(X) AS r FROM NUMS WHERE X >= 0 ORDER BY ID"), "2;3;4;");
  EXPECT_EQ(TempTables(), 0u);
}

}  // namespace function_query_test
}  // namespace roz::testing
