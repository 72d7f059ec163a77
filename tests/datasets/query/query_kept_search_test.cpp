// A prepared query run again keeps the storage search of its table; each
// run writes the new values into the search's keys. Whatever the values
// become (equal or not, a range, an empty range, NULL, another type, a
// number beyond the column's), each run answers as a fresh query, also
// per outer row of a correlated subquery, after an index is dropped or
// made, and after another statement wrote the table in between.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/datasets/query/query.h"
#include "platform/db/params.h"
#include "tests/support/query_component_test.h"

namespace roz::testing {
namespace query_kept_search_test {

using ::testing::ElementsAre;

class QueryKeptSearchTest : public QueryComponentTest {
 protected:
  using SetValue = std::function<void(platform::Param&)>;

  void SetUp() override {
    QueryComponentTest::SetUp();
    for (int32_t id = 4; id <= 12; ++id) {
      Insert("ITEMS", {std::to_string(id), std::to_string(id % 3), id % 2 == 0 ? "washer" : "pin"});
    }
    Exec("CREATE UNIQUE INDEX ITEMS_ID ON ITEMS (ID)");
    Exec("CREATE INDEX ITEMS_ORDER_NAME ON ITEMS (ORDERID, NAME)");
  }

  static void Exec(const std::string& text) { Query(text)->ExecSQL(); }

  static std::vector<std::string> Run(TABSQuery& query, const SetValue& set) {
    set(query.ParamByName("P"));
    query.Open();
    std::vector<std::string> rows = Rows(query);
    query.Close();
    return rows;
  }
  static std::vector<std::string> Fresh(const std::string& text, const SetValue& set) {
    auto query = Query(text);
    return Run(*query, set);
  }
  // The kept query run with each value in turn, each run against a fresh one.
  static void ExpectEachRunAsFresh(const std::string& text, const std::vector<SetValue>& values) {
    SCOPED_TRACE(text);
    auto query = Query(text);
    for (size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(Run(*query, values[i]), Fresh(text, values[i])) << "value " << i;
    }
  }

  static SetValue Int(int32_t value) {
    return [value](platform::Param& p) { p.SetAsInteger(value); };
  }
  static SetValue Large(int64_t value) {
    return [value](platform::Param& p) { p.SetAsLargeInt(value); };
  }
  static SetValue Float(double value) {
    return [value](platform::Param& p) { p.SetAsFloat(value); };
  }
  static SetValue Text(std::string value) {
    return [value](platform::Param& p) { p.SetAsString(value); };
  }
  static SetValue Null() {
    return [](platform::Param& p) { p.Clear(); };
  }
  // Values that move a key through every case: found, missing, between two
  // integers, text, NULL, beyond the column's range both ways; some given
  // twice running, where a run takes the last run's search as it stands.
  static std::vector<SetValue> Mixed() {
    return {Int(5),        Int(5),    Int(99),        Float(7.5),  Float(7.5), Float(8),  Text("9"), Null(),
            Null(),        Int(3),    Large(int64_t{1} << 40),   Large(int64_t{1} << 40), Large(-(int64_t{1} << 40)),
            Float(-0.5),   Int(1),    Text("nut"),    Text("nut"), Int(12),     Int(12)};
  }
};

TEST_F(QueryKeptSearchTest, EqualitiesAndRangesAnswerEachRunsValues) {
  for (const char* text : {
           "SELECT ID, NAME FROM ITEMS WHERE ID = :P",
           "SELECT ID FROM ITEMS WHERE ID > :P ORDER BY ID",
           "SELECT ID FROM ITEMS WHERE ID <= :P ORDER BY ID",
           // Two bounds merged into one range, empty when P is not below P + 2.
           "SELECT ID FROM ITEMS WHERE ID > :P AND ID < :P + 2 ORDER BY ID",
           "SELECT ID FROM ITEMS WHERE ID >= :P AND ID < :P ORDER BY ID",
           "SELECT COUNT(*) FROM ITEMS WHERE ID BETWEEN :P AND :P + 2",
           // Constant bounds with a value elsewhere: the keys never change.
           "SELECT ID FROM ITEMS WHERE ID BETWEEN 5 AND 9 AND ORDERID <> :P ORDER BY ID",
           "SELECT ID FROM ITEMS WHERE ID = 7.5 AND ORDERID <> :P ORDER BY ID",
           "SELECT ID FROM ITEMS WHERE ID > 6.5 AND ID < :P ORDER BY ID",
           // An equality on the first column of two, the second constant.
           "SELECT ID FROM ITEMS WHERE ORDERID = :P AND NAME = 'pin' ORDER BY ID",
           // Two indexes' conditions from one expression.
           "SELECT ID FROM ITEMS WHERE ORDERID = :P AND ID > :P ORDER BY ID",
       }) {
    ExpectEachRunAsFresh(text, Mixed());
  }
  // A constant first column, the second one's key a value.
  ExpectEachRunAsFresh("SELECT COUNT(*) FROM ITEMS WHERE ORDERID = 1 AND NAME = :P",
                       {Text("pin"), Text("washer"), Text("washer"), Text("pin"), Text("nut"), Null(), Text("pin")});
}

TEST_F(QueryKeptSearchTest, AKeptCorrelatedSubquerySearchesAnewPerOuterRow) {
  for (const char* text : {
           "SELECT a.ID FROM ITEMS a WHERE EXISTS (SELECT * FROM ITEMS b WHERE b.ID > a.ID + :P) ORDER BY a.ID",
           "SELECT a.ID FROM ITEMS a WHERE EXISTS (SELECT * FROM ITEMS b WHERE b.ID = a.ORDERID * :P) ORDER BY a.ID",
           "SELECT a.ID, (SELECT COUNT(*) FROM ITEMS b WHERE b.ORDERID = a.ORDERID AND b.ID < a.ID + :P) AS N "
           "FROM ITEMS a ORDER BY a.ID",
       }) {
    ExpectEachRunAsFresh(text, {Int(0), Int(3), Float(0.5), Int(-4), Null(), Int(2), Large(int64_t{1} << 40)});
  }
}

TEST_F(QueryKeptSearchTest, RunsAfterIndexChangesAndOtherWritesSeeTheTableAsItIs) {
  const std::string text = "SELECT ID, ORDERID FROM ITEMS WHERE ID >= :P ORDER BY ID";
  auto query = Query(text);
  const auto expect_fresh = [&](int32_t value) { EXPECT_EQ(Run(*query, Int(value)), Fresh(text, Int(value))); };
  expect_fresh(10);
  Exec("INSERT INTO ITEMS VALUES (20, 2, 'nail')");
  expect_fresh(10);
  Exec("UPDATE ITEMS SET ID = 30 WHERE ID = 11");
  Exec("DELETE FROM ITEMS WHERE ID = 12");
  expect_fresh(11);
  EXPECT_THAT(Run(*query, Int(11)), ElementsAre("20|2", "30|2"));
  Exec("DROP INDEX ITEMS.ITEMS_ID");
  expect_fresh(11);
  expect_fresh(9);
  Exec("CREATE INDEX ITEMS_ID_DESC ON ITEMS (ID DESC)");
  expect_fresh(10);
  expect_fresh(25);
}

TEST_F(QueryKeptSearchTest, AKeptUpdateFindsEachRunsRowInATransaction) {
  auto update = Query("UPDATE ITEMS SET NAME = :N WHERE ID = :P");
  database_->StartTransaction();
  const auto run = [&](const SetValue& set, const std::string& name) {
    set(update->ParamByName("P"));
    update->ParamByName("N").SetAsString(name);
    update->ExecSQL();
    return update->RowsAffected();
  };
  EXPECT_EQ(run(Int(4), "a"), 1);
  EXPECT_EQ(run(Int(4), "b"), 1);
  EXPECT_EQ(run(Int(99), "c"), 0);
  EXPECT_EQ(run(Null(), "d"), 0);
  EXPECT_EQ(run(Float(5.5), "e"), 0);
  EXPECT_EQ(run(Float(6), "f"), 1);
  EXPECT_EQ(run(Text("7"), "g"), 1);
  EXPECT_EQ(run(Int(1), "h"), 1);
  database_->Commit();
  EXPECT_THAT(Fresh("SELECT ID, NAME FROM ITEMS WHERE ID <= :P ORDER BY ID", Int(7)),
              ElementsAre("1|h", "2|螺丝", "3|nut", "4|b", "5|pin", "6|f", "7|g"));
}

}  // namespace query_kept_search_test
}  // namespace roz::testing
