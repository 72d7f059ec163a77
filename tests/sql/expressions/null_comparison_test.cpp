// Comparisons with a NULL operand through whole queries: every comparison
// operator, with a literal, a parameter, another column or an expression on
// the other side, placed in WHERE (answered by the table's filter or by an
// index), over a derived table, in ON, in HAVING and in CASE, on disk tables
// with and without indexes and on a MEMORY table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/sql/sql_startup.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "tests/support/temporary_folder.h"

namespace roz::testing {
namespace null_comparison_test {

enum class Layout { Plain, Indexed, Descending, Memory };

std::string LayoutName(const ::testing::TestParamInfo<Layout>& info) {
  switch (info.param) {
    case Layout::Plain: return "Plain";
    case Layout::Indexed: return "Indexed";
    case Layout::Descending: return "Descending";
    case Layout::Memory: return "Memory";
  }
  return "Unknown";
}

class NullComparisonTest : public ::testing::TestWithParam<Layout> {
 protected:
  static TABSLocalEngineOptions Registered() {
    RegisterSQLLayer();
    return {};
  }

  void SetUp() override {
    dir_ = folder_.Make("roz_nullcmp_");
    runtime_ = std::make_unique<TABSEngineRuntime>(Registered());
    database_ = std::make_unique<TABSDatabase>();
    database_->SetName("NC");
    database_->SetDatabaseName("NC");
    database_->SetDatabaseFileName((dir_ / "n.db").string());
    database_->CreateDatabase();
    database_->Open();
    const std::string t = Table();
    Exec("CREATE TABLE " + t + " (ID INTEGER, S STRING(10), S2 STRING(10), D DATE, N INTEGER)");
    // Row 3 holds an empty string, which is NULL.
    Exec("INSERT INTO " + t + " VALUES (1, 'a1', 'a1', DATE '2024-01-01', 1)");
    Exec("INSERT INTO " + t + " VALUES (2, NULL, 'b2', NULL, NULL)");
    Exec("INSERT INTO " + t + " VALUES (3, '', NULL, DATE '2024-01-02', 3)");
    Exec("INSERT INTO " + t + " VALUES (4, 'b2', 'b2', NULL, 4)");
    Exec("INSERT INTO " + t + " VALUES (5, 'c3', 'x', DATE '2024-01-03', NULL)");
    if (GetParam() == Layout::Indexed || GetParam() == Layout::Memory) {
      Exec("CREATE INDEX XS ON " + t + " (S)");
      Exec("CREATE INDEX XD ON " + t + " (D)");
      Exec("CREATE INDEX XSS ON " + t + " (S2, S)");
    } else if (GetParam() == Layout::Descending) {
      Exec("CREATE INDEX XS ON " + t + " (S DESC)");
      Exec("CREATE INDEX XD ON " + t + " (D DESC)");
    }
    Exec("CREATE TABLE " + One() + " (K INTEGER)");
    Exec("INSERT INTO " + One() + " VALUES (0)");
  }

  void TearDown() override {
    if (GetParam() == Layout::Memory) {
      Exec("DROP TABLE " + Table());
      Exec("DROP TABLE " + One());
    }
    database_.reset();
    runtime_.reset();
    folder_.Remove();
  }

  std::string Table() const { return GetParam() == Layout::Memory ? "MEMORY T" : "T"; }
  std::string One() const { return GetParam() == Layout::Memory ? "MEMORY ONE" : "ONE"; }

  void Exec(const std::string& text) {
    TABSQuery query;
    query.SetDatabaseName("NC");
    query.SQL().SetText(text);
    query.ExecSQL();
  }

  // The rows of a query, each as its columns' texts joined by ",", NULL
  // as "NULL"; :P is bound to 'b2' and :PN to a NULL text.
  std::multiset<std::string> Rows(const std::string& text) {
    TABSQuery query;
    query.SetDatabaseName("NC");
    query.SQL().SetText(text);
    for (const char* name : {"P", "PN"}) {
      platform::Param* param = query.Params().FindParam(name);
      if (param == nullptr) continue;
      param->SetDataType(platform::ftString);
      if (std::string(name) == "P") {
        param->SetValue(platform::Variant::String("b2"));
      } else {
        param->Clear();
      }
    }
    std::multiset<std::string> rows;
    query.Open();
    for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
      std::string row;
      for (int32_t i = 0; i < query.FieldCount(); ++i) {
        if (i > 0) row += ",";
        row += query.Fields(i).IsNull() ? "NULL" : query.Fields(i).AsString();
      }
      rows.insert(row);
    }
    return rows;
  }

  test::TemporaryFolder folder_;
  std::filesystem::path dir_;
  std::unique_ptr<TABSEngineRuntime> runtime_;
  std::unique_ptr<TABSDatabase> database_;
};

struct Case {
  const char* Condition;
  std::set<int> Ids;  // the rows for which it holds
};

// A comparison with a NULL operand never holds, whatever the type on the
// other side; only a column against the word NULL, a NULL parameter or the
// empty string keeps NULLs in play, as IS [NOT] NULL does.
const Case kCases[] = {
    {"S = 'b2'", {4}},
    {"S <> 'b2'", {1, 5}},
    {"S < 'b2'", {1}},
    {"S > 'b2'", {5}},
    {"S <= 'b2'", {1, 4}},
    {"S >= 'b2'", {4, 5}},
    {"'b2' <> S", {1, 5}},
    {"'b2' > S", {1}},
    {"'b2' <= S", {4, 5}},
    {"S <> :P", {1, 5}},
    {"S < :P", {1}},
    {":P >= S", {1, 4}},
    {"S = S2", {1, 4}},
    {"S <> S2", {5}},
    {"S2 > S", {5}},
    {"UPPER(S) <> 'B2'", {1, 5}},
    {"S || 'x' <> 'b2x'", {1, 5}},
    {"D <> DATE '2024-01-02'", {1, 5}},
    {"D < '2024-01-02'", {1}},
    {"DATE '2024-01-02' <= D", {3, 5}},
    {"S2 = 'b2' AND S <> 'a1'", {4}},
    {"S <> 'b2' OR N = 3", {1, 3, 5}},
    {"N <> 4", {1, 3}},
    {"'b2' <> ''", {}},
    {"'' < 'b2'", {}},
    {"S = ''", {2, 3}},
    {"'' <> S", {1, 4, 5}},
    {"S = NULL", {2, 3}},
    {"S <> NULL", {1, 4, 5}},
    {"S = :PN", {2, 3}},
    {"S <> :PN", {1, 4, 5}},
};

std::multiset<std::string> IdRows(const std::set<int>& ids) {
  std::multiset<std::string> rows;
  for (int id : ids) rows.insert(std::to_string(id));
  return rows;
}

TEST_P(NullComparisonTest, WhereOnTheTableAndOverADerivedTable) {
  const std::string t = Table();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Condition);
    const std::string where = c.Condition;
    EXPECT_EQ(Rows("SELECT ID FROM " + t + " X WHERE " + where), IdRows(c.Ids));
    EXPECT_EQ(Rows("SELECT ID FROM (SELECT ID, S, S2, D, N FROM " + t + ") X WHERE " + where), IdRows(c.Ids));
  }
}

TEST_P(NullComparisonTest, OnOfInnerAndOuterJoins) {
  const std::string t = Table();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Condition);
    const std::string on = c.Condition;
    EXPECT_EQ(Rows("SELECT X.ID FROM " + t + " X JOIN " + One() + " O ON O.K = 0 AND " + on), IdRows(c.Ids));
    // A left join pads the one row of ONE when no row of T matches.
    const std::multiset<std::string> padded = c.Ids.empty() ? std::multiset<std::string>{"NULL"} : IdRows(c.Ids);
    EXPECT_EQ(Rows("SELECT X.ID FROM " + One() + " O LEFT JOIN " + t + " X ON " + on), padded);
  }
}

TEST_P(NullComparisonTest, HavingAndCase) {
  const std::string t = Table();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Condition);
    const std::string condition = c.Condition;
    EXPECT_EQ(Rows("SELECT ID FROM " + t + " X GROUP BY ID, S, S2, D, N HAVING " + condition), IdRows(c.Ids));
    std::multiset<std::string> flagged;
    for (int id = 1; id <= 5; ++id) flagged.insert(std::to_string(id) + (c.Ids.count(id) != 0 ? ",1" : ",0"));
    EXPECT_EQ(Rows("SELECT ID, CASE WHEN " + condition + " THEN 1 ELSE 0 END AS F FROM " + t + " X"), flagged);
  }
  // An aggregate against a text: the group of N 3 holds only a NULL S, so
  // its maximum is NULL and compares as unknown.
  EXPECT_EQ(Rows("SELECT N FROM " + t + " X GROUP BY N HAVING MAX(S) <> 'b2'"),
            (std::multiset<std::string>{"1", "NULL"}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, NullComparisonTest,
                         ::testing::Values(Layout::Plain, Layout::Indexed, Layout::Descending, Layout::Memory),
                         LayoutName);

}  // namespace null_comparison_test
}  // namespace roz::testing
