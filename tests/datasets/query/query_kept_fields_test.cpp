// A query opened again keeps its field definitions and default fields when
// its result shows the same fields as the last open, and takes new ones when
// anything about them changed: another text, a column altered, persistent
// fields given between opens. A kept default field comes back as a new one
// would: nothing set on it during the last open survives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/datasets/query/query.h"
#include "engine/datasets/table/table.h"
#include "platform/db/field.h"
#include "tests/support/query_component_test.h"

namespace roz::testing {
namespace query_kept_fields_test {

using ::testing::ElementsAre;

// Opens a query or table, closes it, changes something or nothing, and opens it again to see which
// field and index definitions come back. Exec makes the changes through a query of its own, so the
// component under test learns of them only by its next open. Shape and Rows then describe the
// reopened query, its fields first and its data second.
class QueryKeptFieldsTest : public QueryComponentTest {
 protected:
  static void Exec(const std::string& text) { Query(text)->ExecSQL(); }

  // "NAME:type:size" of each field of the open query.
  static std::vector<std::string> Shape(const TABSQuery& query) {
    // The query has to be open, since a closed one without persistent fields reports no fields and
    // would give an empty shape.
    std::vector<std::string> shape;
    for (int32_t i = 0; i < query.FieldCount(); ++i) {
      const platform::Field& field = query.Fields(i);
      shape.push_back(field.FieldName() + ":" + std::string(platform::FieldTypeName(field.DataType())) + ":" +
                      std::to_string(field.Size()));
    }
    return shape;
  }
};

TEST_F(QueryKeptFieldsTest, ASameShapedRerunKeepsItsFieldsAsNewOnes) {
  auto query = Query("SELECT ID, NAME FROM ITEMS WHERE ID >= :P ORDER BY ID");
  query->ParamByName("P").SetAsInteger(1);
  query->Open();
  // The pointer is held across Close and compared by address after the second open, which is how
  // the test tells a kept field from a newly made one.
  platform::Field* name = &query->FieldByNameOrFail("NAME");
  name->SetDisplayLabel("名称");
  name->SetRequired(true);
  int changes = 0;
  name->OnChange = [&changes](platform::Field&) { ++changes; };
  EXPECT_THAT(Rows(*query), ElementsAre("1|bolt", "2|螺丝", "3|nut"));
  query->Close();
  // The field is kept out of sight: between the opens the query reports no fields and does not
  // find it by name.
  EXPECT_EQ(query->FieldCount(), 0);
  EXPECT_EQ(query->FindField("NAME"), nullptr);

  // Another parameter value changes the rows but not the fields, so the definitions may be kept.
  query->ParamByName("P").SetAsInteger(2);
  query->Open();
  EXPECT_EQ(&query->FieldByNameOrFail("NAME"), name);
  EXPECT_EQ(name->DisplayName(), "NAME");
  EXPECT_FALSE(name->Required());
  EXPECT_FALSE(static_cast<bool>(name->OnChange));
  EXPECT_EQ(name->GetDataSet(), query.get());
  EXPECT_THAT(Rows(*query), ElementsAre("2|螺丝", "3|nut"));
  // The handler was set before the first rows were read, so this also shows that reading rows does
  // not fire it.
  EXPECT_EQ(changes, 0);
}

TEST_F(QueryKeptFieldsTest, AChangedResultTakesNewDefinitions) {
  struct Case {
    const char* name;
    const char* text;
    // Run between the first and the second open, given the table's name.
    std::function<void(TABSQuery&, const std::string&)> change;
    std::vector<std::string> shape;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"column made longer", "SELECT ID, NAME FROM %T ORDER BY ID",
       [](TABSQuery&, const std::string& table) { Exec("ALTER TABLE " + table + " MODIFY (NAME STRING(40))"); },
       {"ID:ftInteger:0", "NAME:ftString:40"},
       {"1|10", "2|20"}},
      {"column made shorter", "SELECT ID, NAME FROM %T ORDER BY ID",
       [](TABSQuery&, const std::string& table) { Exec("ALTER TABLE " + table + " MODIFY (NAME STRING(5))"); },
       {"ID:ftInteger:0", "NAME:ftString:5"},
       {"1|10", "2|20"}},
      {"column of another type", "SELECT ID, NAME FROM %T ORDER BY ID",
       [](TABSQuery&, const std::string& table) { Exec("ALTER TABLE " + table + " MODIFY (NAME INTEGER)"); },
       {"ID:ftInteger:0", "NAME:ftInteger:0"},
       {"1|10", "2|20"}},
      {"other text, same names", "SELECT ID, NAME FROM %T ORDER BY ID",
       [](TABSQuery& query, const std::string& table) {
         // The aliases swap the columns, so the names and their order stay the same while the
         // types trade places. A check that compared names alone would wrongly keep the old
         // fields.
         query.SQL().SetText("SELECT NAME AS ID, ID AS NAME FROM " + table + " ORDER BY NAME");
       },
       {"ID:ftString:20", "NAME:ftInteger:0"},
       {"10|1", "20|2"}},
      {"column added under a star", "SELECT * FROM %T ORDER BY ID",
       [](TABSQuery&, const std::string& table) { Exec("ALTER TABLE " + table + " ADD (NOTE STRING(5))"); },
       {"ID:ftInteger:0", "NAME:ftString:20", "NOTE:ftString:5"},
       {"1|10|null", "2|20|null"}},
  };
  int32_t number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own table, T1, T2 and so on, so an ALTER in one case cannot affect the
    // next.
    const std::string table = "T" + std::to_string(++number);
    CreateTable(table, {{"ID", "INTEGER"}, {"NAME", "STRING", 20}});
    // The names are short strings of digits, so they read the same after the column is cut to 5
    // characters or turned into an integer.
    Insert(table, {"1", "10"});
    Insert(table, {"2", "20"});
    std::string text = c.text;
    // Replaces the first %T only, so a case's text names its table once; with no %T at all,
    // replace would throw std::out_of_range.
    text.replace(text.find("%T"), 2, table);
    auto query = Query(text);
    // This open only gives the query definitions it could keep; without it the second open would
    // have nothing old to fall back on.
    query->Open();
    query->Close();
    c.change(*query, table);
    query->Open();
    EXPECT_EQ(Shape(*query), c.shape);
    EXPECT_EQ(Rows(*query), c.rows);
    query->Close();
  }
}

TEST_F(QueryKeptFieldsTest, PersistentFieldsGivenBetweenOpensAreTheOnesShown) {
  auto query = Query("SELECT ID, NAME FROM ITEMS ORDER BY ID");
  query->Open();
  EXPECT_EQ(query->FieldCount(), 2);
  query->Close();

  // The query takes ownership of the field. The two default fields of the first open must now give
  // way, although the text still selects both columns.
  query->AddField(std::make_unique<platform::Field>("NAME", platform::ftString, 20));
  query->Open();
  ASSERT_EQ(query->FieldCount(), 1);
  EXPECT_THAT(Rows(*query), ElementsAre("bolt", "螺丝", "nut"));
  query->Close();

  // A field of the wrong type is refused as before.
  auto typed = Query("SELECT ID, NAME FROM ITEMS");
  typed->Open();
  typed->Close();
  // ID is an integer column, so a string field does not fit it. The earlier successful open must
  // not let the query skip that check, and the failed open has to leave it inactive.
  typed->AddField(std::make_unique<platform::Field>("ID", platform::ftString, 20));
  EXPECT_THROW(typed->Open(), std::exception);
  EXPECT_FALSE(typed->Active());
}

TEST_F(QueryKeptFieldsTest, ATableOpenedAgainListsAnIndexAddedMeanwhile) {
  TABSTable table;
  table.SetDatabaseName("DB");
  table.SetTableName("ITEMS");
  table.Open();
  // Later counts are compared with this one, so the test does not depend on how many indexes the
  // fixture gives ITEMS.
  const int32_t before = table.AdvIndexDefs.Count();
  table.Close();
  Exec("CREATE INDEX BYORDER ON ITEMS (ORDERID)");
  table.Open();
  ASSERT_EQ(table.AdvIndexDefs.Count(), before + 1);
  // Both lists have to be refreshed by the open, not just the first.
  EXPECT_EQ(table.RestructureIndexDefs.Count(), before + 1);
  table.Close();
  Exec("DROP INDEX ITEMS.BYORDER");
  table.Open();
  // Dropping the index must show as well: a list that only ever gained entries would pass the
  // check above and fail here.
  EXPECT_EQ(table.AdvIndexDefs.Count(), before);
}

}  // namespace query_kept_fields_test
}  // namespace roz::testing
