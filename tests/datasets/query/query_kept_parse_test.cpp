// A prepared query run again with new values is not parsed again while its
// parse still fits: its parameters keep their types, no table structure
// changed, its session is the same. Every rerun answers as a fresh query
// would, also after the tables' structure or data changed in between.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/datasets/query/query.h"
#include "engine/datasets/local/table_change_watch.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/statements/dml/kept_target.h"
#include "engine/sql/statements/sql_command.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "tests/support/engine_error_checks.h"
#include "tests/support/multi_user_sessions.h"
#include "tests/support/query_component_test.h"

namespace roz::testing {
namespace query_kept_parse_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class QueryKeptParseTest : public QueryComponentTest {
 protected:
  using SetValue = std::function<void(platform::Param&)>;

  // Opens the query with :P set by `set`, reads its rows and closes it;
  // `parses` gets the statements parsed meanwhile.
  static std::vector<std::string> Run(TABSQuery& query, const SetValue& set, int64_t* parses = nullptr) {
    set(query.ParamByName("P"));
    const int64_t before = TABSSQLCommand::ParseCount();
    query.Open();
    if (parses != nullptr) *parses = TABSSQLCommand::ParseCount() - before;
    std::vector<std::string> rows = Rows(query);
    query.Close();
    return rows;
  }
  static SetValue Int(int32_t value) {
    return [value](platform::Param& field) { field.SetAsInteger(value); };
  }
  static SetValue Text(std::string value) {
    return [value](platform::Param& field) { field.SetAsString(value); };
  }

  static std::vector<std::string> Fresh(const std::string& text, const SetValue& set) {
    auto query = Query(text);
    return Run(*query, set);
  }

  static void Exec(const std::string& text) { Query(text)->ExecSQL(); }

  // ITEMS of the other session of MultiUserSessions, open.
  static void OpenTheirItems(TABSTable& theirs) {
    theirs.SetSessionName("THEIRS");
    theirs.SetDatabaseName("THEIR_DB");
    theirs.SetTableName("ITEMS");
    theirs.Open();
  }
  static void AppendItem(TABSTable& items, int32_t id, int32_t order_id, const std::string& name) {
    items.Append();
    items.Fields(0).SetAsInteger(id);
    items.Fields(1).SetAsInteger(order_id);
    items.Fields(2).SetAsString(name);
    items.Post();
  }
};

TEST_F(QueryKeptParseTest, ARunWithNewValuesParsesNothingAndAnswersAsAFreshQuery) {
  struct Case {
    const char* text;
    std::vector<SetValue> values;
    // Whether the parse is kept after the first value: a rerun then parses
    // only its subqueries' queries, which are parsed at every plan.
    bool kept;
  };
  const Case cases[] = {
      {"SELECT ID, NAME FROM ITEMS WHERE ID = :P", {Int(1), Int(3), Int(9), Int(2)}, true},
      {"SELECT ID FROM ITEMS WHERE ORDERID = :P OR ID > :P + 1 ORDER BY ID", {Int(1), Int(2), Int(0)}, true},
      {"SELECT ID, NAME || :P AS N FROM ITEMS ORDER BY ID", {Text("!"), Text("?"), Text("#")}, true},
      {"SELECT ID FROM ITEMS WHERE ID IN (SELECT ID FROM ITEMS WHERE ORDERID = :P)", {Int(1), Int(2)}, true},
      {"SELECT ID FROM ITEMS a WHERE EXISTS (SELECT * FROM ITEMS b WHERE b.ORDERID = :P AND b.ID > a.ID)",
       {Int(1), Int(2), Int(1)},
       true},
      {"SELECT ORDERID, COUNT(*) AS N FROM ITEMS WHERE ID >= :P GROUP BY ORDERID", {Int(1), Int(3)}, true},
      {"SELECT ID FROM ITEMS WHERE ID = :P UNION SELECT ORDERID FROM ITEMS WHERE ID = :P", {Int(1), Int(3)}, true},
      // A prefix pattern is cut while parsing; a pattern that is not stays
      // a LIKE of the value, whatever value comes next.
      {"SELECT ID FROM ITEMS WHERE NAME LIKE :P ORDER BY ID", {Text("b%"), Text("nu%"), Text("%t")}, false},
      {"SELECT ID FROM ITEMS WHERE NAME LIKE :P ORDER BY ID", {Text("n_t%"), Text("b%"), Text("%t")}, true},
      // A count is read as a number.
      {"SELECT TOP :P ID FROM ITEMS ORDER BY ID", {Int(1), Int(2)}, false},
      // A derived table is a query of its own.
      {"SELECT d.ID FROM (SELECT ID FROM ITEMS WHERE ORDERID = :P) d", {Int(1), Int(2)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto query = Query(c.text);
    for (size_t i = 0; i < c.values.size(); ++i) {
      auto fresh = Query(c.text);
      int64_t fresh_parses = -1;
      const std::vector<std::string> expected = Run(*fresh, c.values[i], &fresh_parses);
      fresh.reset();
      int64_t parses = -1;
      EXPECT_EQ(Run(*query, c.values[i], &parses), expected) << "value " << i;
      if (i > 0 && c.kept) {
        EXPECT_LT(parses, fresh_parses) << "value " << i;
      } else {
        EXPECT_EQ(parses, fresh_parses) << "value " << i;
      }
    }
    query.reset();
    EXPECT_THAT(TempTables(), IsEmpty());
  }
}

TEST_F(QueryKeptParseTest, ASubqueryWithoutParametersLearnsItsPlansOnceAndAnswersEachRunAnew) {
  // Rows between runs change every answer the subqueries gave.
  const char* const changes[] = {
      "INSERT INTO ITEMS (ID, ORDERID, NAME) VALUES (4, 3, 'new')",
      "UPDATE ITEMS SET NAME = 'new', ORDERID = 3 WHERE ID = 1",
      "DELETE FROM ITEMS WHERE ORDERID = 3",
      "INSERT INTO ITEMS (ID, ORDERID, NAME) VALUES (5, 2, 'new')",
  };
  struct Case {
    const char* text;
    // Whether a rerun parses nothing: the subqueries keep what their
    // plans learnt on the first run and their parsed queries, planned
    // afresh. Else each run learns anew, parsing them again.
    bool parsed_once;
  };
  const Case cases[] = {
      {"SELECT ID FROM ITEMS a WHERE a.ID >= :P AND a.ORDERID IN (SELECT b.ORDERID FROM ITEMS b WHERE b.NAME = 'new')",
       true},
      {"SELECT ID FROM ITEMS a WHERE a.ID >= :P AND EXISTS (SELECT * FROM ITEMS b WHERE b.ORDERID = a.ID)", true},
      {"SELECT a.ID, (SELECT COUNT(*) FROM ITEMS b WHERE b.ORDERID = a.ORDERID AND EXISTS (SELECT * FROM ITEMS c "
       "WHERE c.ID = b.ID + 1)) AS N FROM ITEMS a WHERE a.ID >= :P",
       true},
      {"SELECT ID FROM ITEMS a WHERE a.ID >= :P AND NOT EXISTS (SELECT * FROM ITEMS b WHERE 1 = 0 AND b.ID = a.ID)",
       true},
      // The enclosing row in the select list: its plan alone fails, which
      // is learnt anew on every run.
      {"SELECT a.ID, (SELECT MAX(a.ID + b.ID) FROM ITEMS b WHERE b.ORDERID = a.ORDERID) AS N FROM ITEMS a "
       "WHERE a.ID >= :P",
       false},
      // A value of the subquery's own may change what its plans learn.
      {"SELECT ID FROM ITEMS a WHERE EXISTS (SELECT * FROM ITEMS b WHERE b.ORDERID = a.ID AND b.ID >= :P)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Exec("DELETE FROM ITEMS");
    Exec("INSERT INTO ITEMS (ID, ORDERID, NAME) VALUES (1, 1, 'bolt')");
    Exec("INSERT INTO ITEMS (ID, ORDERID, NAME) VALUES (2, 1, 'pin')");
    Exec("INSERT INTO ITEMS (ID, ORDERID, NAME) VALUES (3, 2, 'nut')");
    auto query = Query(c.text);
    EXPECT_EQ(Run(*query, Int(1)), Fresh(c.text, Int(1)));
    for (const char* change : changes) {
      SCOPED_TRACE(change);
      Exec(change);
      int64_t parses = -1;
      EXPECT_EQ(Run(*query, Int(1), &parses), Fresh(c.text, Int(1)));
      if (c.parsed_once) {
        EXPECT_EQ(parses, 0);
      } else {
        EXPECT_GT(parses, 0);
      }
    }
    query.reset();
    EXPECT_THAT(TempTables(), IsEmpty());
  }

  // A kept UPDATE's value reads the rows its last run changed.
  auto update = Query("UPDATE ITEMS SET ORDERID = (SELECT MAX(b.ORDERID) FROM ITEMS b) + 1 WHERE ID = :P");
  for (const int32_t id : {2, 3, 2}) {
    update->ParamByName("P").SetAsInteger(id);
    update->ExecSQL();
  }
  EXPECT_THAT(TableRows("ITEMS"), UnorderedElementsAre("2|5|pin", "3|4|nut", "5|2|new"));
}

TEST_F(QueryKeptParseTest, AValueOfAnotherTypeOrANullParsesAgain) {
  const std::string text = "SELECT ID FROM ITEMS WHERE ORDERID = :P ORDER BY ID";
  auto query = Query(text);
  int64_t parses = -1;
  EXPECT_THAT(Run(*query, Int(1), &parses), ElementsAre("1", "2"));
  EXPECT_THAT(Run(*query, Text("2"), &parses), ElementsAre("3"));
  EXPECT_GT(parses, 0);
  EXPECT_THAT(Run(*query, [](platform::Param& field) { field.Clear(); }, &parses), IsEmpty());
  EXPECT_GT(parses, 0);
  EXPECT_THAT(Run(*query, Int(1), &parses), ElementsAre("1", "2"));
  EXPECT_GT(parses, 0);
  EXPECT_THAT(Run(*query, Int(2), &parses), ElementsAre("3"));
  EXPECT_EQ(parses, 0);
}

TEST_F(QueryKeptParseTest, EachRunPassesItsOwnValuesWhateverTheirKind) {
  // The query gives its parameters to the same processor run after run;
  // a value of another kind must not be read in the last one's type.
  const std::string text = "SELECT ID FROM ITEMS WHERE ID = :P OR NAME = :P ORDER BY ID";
  auto query = Query(text);
  const SetValue null = [](platform::Param& field) { field.Clear(); };
  const SetValue values[] = {Int(1),
                             [](platform::Param& field) { field.SetAsFloat(2); },
                             Text("nut"),
                             null,
                             [](platform::Param& field) { field.SetAsLargeInt(3); },
                             Int(2),
                             // Kept as an integer it would find row 2.
                             [](platform::Param& field) { field.SetAsFloat(2.5); },
                             [](platform::Param& field) { field.SetAsWideString(u"螺丝"); },
                             Text("bolt"),
                             [](platform::Param& field) { field.SetAsFloat(3.5); }};
  for (size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(Run(*query, values[i]), Fresh(text, values[i])) << "value " << i;
  }
}

TEST_F(QueryKeptParseTest, AParameterTakenAwayIsNotFoundOnTheNextRun) {
  auto query = Query("SELECT ID FROM ITEMS WHERE ID = :P");
  query->SetParamCheck(false);
  EXPECT_THAT(Run(*query, Int(2)), ElementsAre("2"));
  // The last run's value must not stand in for a parameter given no more.
  query->Params().Clear();
  test::ExpectEngineError([&] { query->Open(); }, 30358, "Value for parameter 'P' not found");
  query->Params().Add("Q").SetAsInteger(1);
  test::ExpectEngineError([&] { query->Open(); }, 30358, "Value for parameter 'P' not found");
  query->Params().Clear();
  query->Params().Add("p").SetAsInteger(3);
  query->Open();
  EXPECT_THAT(Rows(*query), ElementsAre("3"));
  query->Close();
}

TEST_F(QueryKeptParseTest, AKeptUpdateOrDeleteFindsTheRowsOfEachRunInsideATransaction) {
  auto move = Query("UPDATE ITEMS SET ORDERID = :O WHERE ORDERID = :P");
  auto remove = Query("DELETE FROM ITEMS WHERE ORDERID = :P");
  const auto run = [](TABSQuery& query, int32_t from, int32_t to = 0) {
    query.ParamByName("P").SetAsInteger(from);
    if (query.Params().Count() > 1) query.ParamByName("O").SetAsInteger(to);
    query.ExecSQL();
    return query.RowsAffected();
  };
  database_->StartTransaction();
  // Each run finds the rows the run before it changed.
  EXPECT_EQ(run(*move, 1, 5), 2);
  EXPECT_EQ(run(*move, 5, 6), 2);
  EXPECT_EQ(run(*move, 1, 7), 0);
  EXPECT_EQ(run(*move, 2, 6), 1);
  EXPECT_THAT(TableRows("ITEMS"), ElementsAre("1|6|bolt", "2|6|螺丝", "3|6|nut"));
  EXPECT_EQ(run(*remove, 5), 0);
  EXPECT_EQ(run(*move, 6, 4), 3);
  EXPECT_EQ(run(*remove, 4), 3);
  EXPECT_THAT(TableRows("ITEMS"), IsEmpty());
  database_->Rollback();
  EXPECT_THAT(TableRows("ITEMS"), ElementsAre("1|1|bolt", "2|1|螺丝", "3|2|nut"));
  // After the rollback the same statements find the rows it gave back.
  EXPECT_EQ(run(*move, 1, 8), 2);
  EXPECT_EQ(run(*remove, 2), 1);
  database_->StartTransaction();
  EXPECT_EQ(run(*move, 8, 9), 2);
  database_->Commit();
  EXPECT_EQ(run(*remove, 9), 2);
  EXPECT_THAT(TableRows("ITEMS"), IsEmpty());
}

TEST_F(QueryKeptParseTest, AKeptWhereComparesEachRunsTextAsAFreshStatement) {
  // A wide text compared with a narrow column is made narrow when the
  // condition is bound: each run's value again.
  auto update = Query("UPDATE ITEMS SET ORDERID = ORDERID + 10 WHERE NAME = :P");
  const auto run = [&update](std::u16string name) {
    update->ParamByName("P").SetAsWideString(std::move(name));
    const int64_t before = TABSSQLCommand::ParseCount();
    update->ExecSQL();
    EXPECT_EQ(update->RowsAffected(), 1);
    return TABSSQLCommand::ParseCount() - before;
  };
  EXPECT_GT(run(u"螺丝"), 0);
  EXPECT_EQ(run(u"nut"), 0);
  EXPECT_EQ(run(u"螺丝"), 0);
  EXPECT_THAT(TableRows("ITEMS"), ElementsAre("1|1|bolt", "2|21|螺丝", "3|12|nut"));
}

TEST_F(QueryKeptParseTest, AStructureChangeBetweenRunsDropsTheKeptParse) {
  const std::string text = "SELECT * FROM ITEMS WHERE ORDERID = :P";
  auto query = Query(text);
  int64_t parses = -1;
  EXPECT_THAT(Run(*query, Int(1)), ElementsAre("1|1|bolt", "2|1|螺丝"));
  EXPECT_THAT(Run(*query, Int(2), &parses), ElementsAre("3|2|nut"));
  EXPECT_EQ(parses, 0);

  const struct {
    const char* change;
    int32_t value;
    std::vector<std::string> rows;
  } changes[] = {
      {"CREATE INDEX BYORDER ON ITEMS (ORDERID)", 1, {"1|1|bolt", "2|1|螺丝"}},
      {"ALTER TABLE ITEMS ADD (QTY INTEGER)", 2, {"3|2|nut|null"}},
      {"DROP INDEX ITEMS.BYORDER", 1, {"1|1|bolt|null", "2|1|螺丝|null"}},
      {"ALTER TABLE ITEMS DROP COLUMN QTY", 2, {"3|2|nut"}},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.change);
    Exec(change.change);
    EXPECT_EQ(Run(*query, Int(change.value), &parses), change.rows);
    EXPECT_GT(parses, 0);
    EXPECT_EQ(Run(*query, Int(change.value), &parses), change.rows);
    EXPECT_EQ(parses, 0);
  }

  // The table dropped and made again with other columns.
  Exec("DROP TABLE ITEMS");
  Exec("CREATE TABLE ITEMS (ID INTEGER, ORDERID INTEGER)");
  Exec("INSERT INTO ITEMS (ID, ORDERID) VALUES (7, 1)");
  EXPECT_THAT(Run(*query, Int(1), &parses), ElementsAre("7|1"));
  EXPECT_GT(parses, 0);
  Exec("DROP TABLE ITEMS");
  EXPECT_NE(test::NativeErrorOf([&] { Run(*query, Int(1)); }), 0);
}

TEST_F(QueryKeptParseTest, ARerunSeesAnotherSessionsChangesAndAnotherSessionParsesAgain) {
  database_.reset();
  test::MultiUserSessions users((dir_ / "q.db").string());
  users.Open("MINE", "MINE_DB");
  users.Open("THEIRS", "THEIR_DB");
  const std::string text = "SELECT ID, NAME FROM ITEMS WHERE ORDERID = :P OR ID IN "
                           "(SELECT b.ID FROM ITEMS b WHERE b.NAME = 'new')";
  auto query = Query(text, "MINE_DB");
  query->SetSessionName("MINE");
  int64_t first_parses = -1;
  int64_t parses = -1;
  EXPECT_THAT(Run(*query, Int(2), &first_parses), ElementsAre("3|nut"));

  TABSTable theirs;
  OpenTheirItems(theirs);
  AppendItem(theirs, 4, 2, "washer");
  EXPECT_THAT(Run(*query, Int(2), &parses), ElementsAre("3|nut", "4|washer"));
  EXPECT_LT(parses, first_parses);
  AppendItem(theirs, 5, 9, "new");
  EXPECT_THAT(Run(*query, Int(1), &parses), ElementsAre("1|bolt", "2|螺丝", "5|new"));
  EXPECT_LT(parses, first_parses);
  theirs.Close();

  // The same query moved to the other session parses its text again.
  query->SetSessionName("THEIRS");
  query->SetDatabaseName("THEIR_DB");
  EXPECT_THAT(Run(*query, Int(2), &parses), ElementsAre("3|nut", "4|washer", "5|new"));
  EXPECT_EQ(parses, first_parses);
}

TEST_F(QueryKeptParseTest, AnUpdateRunAgainChangesTheRowsOfItsNewValues) {
  auto update = Query("UPDATE ITEMS SET NAME = :N, ORDERID = ORDERID + :D WHERE ID = :P");
  const auto run = [&update](int32_t id, const std::string& name, int32_t step) {
    update->ParamByName("P").SetAsInteger(id);
    update->ParamByName("N").SetAsString(name);
    update->ParamByName("D").SetAsInteger(step);
    const int64_t before = TABSSQLCommand::ParseCount();
    update->ExecSQL();
    EXPECT_EQ(update->RowsAffected(), id <= 3 ? 1 : 0);
    return TABSSQLCommand::ParseCount() - before;
  };
  EXPECT_GT(run(1, "a", 1), 0);
  EXPECT_EQ(run(3, "c", 2), 0);
  EXPECT_EQ(run(9, "none", 1), 0);
  EXPECT_EQ(run(1, "aa", 10), 0);
  EXPECT_THAT(TableRows("ITEMS"), ElementsAre("1|12|aa", "2|1|螺丝", "3|4|c"));

  // A column added in between: parsed again, and still right.
  Exec("ALTER TABLE ITEMS ADD (QTY INTEGER)");
  EXPECT_GT(run(2, "b", 1), 0);
  EXPECT_EQ(run(3, "cc", 1), 0);
  EXPECT_THAT(TableRows("ITEMS"), ElementsAre("1|12|aa|null", "2|2|b|null", "3|5|cc|null"));
}

// Runs found by a unique key, kept from run to run: a further conjunct is
// still tested on every run, a run that gives the row its own values counts
// it and leaves it, a run may move the key itself, and an index made or
// dropped in between, in a transaction or out of one, changes no answer.
TEST_F(QueryKeptParseTest, AKeptUpdateByAUniqueKeyAnswersEachRunAsAFreshStatement) {
  Exec("CREATE UNIQUE INDEX BYID ON ITEMS (ID)");
  auto update = Query("UPDATE ITEMS SET ID = :I, NAME = :N WHERE ID = :P AND ORDERID < :O");
  const auto run = [&update](int32_t id, int32_t order_below, int32_t new_id, const std::string& name) {
    update->ParamByName("P").SetAsInteger(id);
    update->ParamByName("O").SetAsInteger(order_below);
    update->ParamByName("I").SetAsInteger(new_id);
    update->ParamByName("N").SetAsString(name);
    update->ExecSQL();
    return update->RowsAffected();
  };
  for (const bool in_transaction : {false, true}) {
    SCOPED_TRACE(in_transaction ? "in a transaction" : "outside a transaction");
    if (in_transaction) database_->StartTransaction();
    EXPECT_EQ(run(1, 5, 1, "bolt"), 1);   // its own values
    EXPECT_EQ(run(3, 2, 3, "x"), 0);      // ORDERID 2 is not below 2
    EXPECT_EQ(run(3, 3, 3, "nut"), 1);
    EXPECT_EQ(run(2, 9, 12, "螺丝"), 1);  // the key moves
    EXPECT_EQ(run(2, 9, 2, "gone"), 0);
    EXPECT_EQ(run(12, 9, 2, "螺丝"), 1);  // and back
    EXPECT_THAT(TableRows("ITEMS"), ElementsAre("1|1|bolt", "2|1|螺丝", "3|2|nut"));
    if (in_transaction) database_->Commit();
  }
  Exec("DROP INDEX ITEMS.BYID");
  EXPECT_EQ(run(2, 9, 2, "螺丝"), 1);
  EXPECT_EQ(run(3, 2, 3, "x"), 0);
  Exec("CREATE UNIQUE INDEX BYID ON ITEMS (ID)");
  EXPECT_EQ(run(3, 3, 4, "nut"), 1);
  EXPECT_EQ(run(3, 3, 4, "x"), 0);
  EXPECT_EQ(run(4, 3, 4, "nut"), 1);
  EXPECT_THAT(TableRows("ITEMS"), ElementsAre("1|1|bolt", "2|1|螺丝", "4|2|nut"));
}

TEST_F(QueryKeptParseTest, AnInsertRunAgainStoresItsNewValues) {
  auto insert = Query("INSERT INTO ITEMS (ID, ORDERID, NAME) VALUES (:P, :P + 100, :N), (:P + 100, 0, :N)");
  const auto run = [&insert](const SetValue& id, const SetValue& name) {
    id(insert->ParamByName("P"));
    name(insert->ParamByName("N"));
    const int64_t before = TABSSQLCommand::ParseCount();
    insert->ExecSQL();
    EXPECT_EQ(insert->RowsAffected(), 2);
    return TABSSQLCommand::ParseCount() - before;
  };
  const SetValue null = [](platform::Param& field) { field.Clear(); };
  EXPECT_GT(run(Int(4), Text("a")), 0);
  EXPECT_EQ(run(Int(5), Text("b")), 0);
  EXPECT_EQ(run(Int(6), Text("c")), 0);
  // Another type, then a NULL: parsed again, each value stored as a fresh
  // statement would store it (a text plus a number joins the two texts).
  EXPECT_GT(run(Text("7"), Text("d")), 0);
  EXPECT_GT(run(Int(8), null), 0);
  EXPECT_GT(run(Int(9), Text("e")), 0);
  EXPECT_EQ(run(Int(10), Text("f")), 0);
  EXPECT_THAT(TableRows("ITEMS"),
              ElementsAre("1|1|bolt", "2|1|螺丝", "3|2|nut", "4|104|a", "104|0|a", "5|105|b", "105|0|b", "6|106|c",
                          "106|0|c", "7|7100|d", "7100|0|d", "8|108|null", "108|0|null", "9|109|e", "109|0|e",
                          "10|110|f", "110|0|f"));

  // The table's structure changed or the table made again in between.
  Exec("DELETE FROM ITEMS WHERE ID > 3");
  Exec("ALTER TABLE ITEMS ADD (QTY INTEGER)");
  EXPECT_GT(run(Int(11), Text("g")), 0);
  EXPECT_EQ(run(Int(12), Text("h")), 0);
  Exec("DROP TABLE ITEMS");
  Exec("CREATE TABLE ITEMS (NAME VARCHAR(10), ID INTEGER, ORDERID INTEGER)");
  EXPECT_GT(run(Int(13), Text("i")), 0);
  EXPECT_EQ(run(Int(14), Text("j")), 0);
  EXPECT_THAT(TableRows("ITEMS"), ElementsAre("i|13|113", "i|113|0", "j|14|114", "j|114|0"));
  Exec("DROP TABLE ITEMS");
  EXPECT_NE(test::NativeErrorOf([&] { run(Int(15), Text("k")); }), 0);
}

TEST_F(QueryKeptParseTest, AnInsertOfASelectRunAgainCopiesTheRowsOfItsNewValues) {
  auto insert = Query("INSERT INTO ITEMS (ID, ORDERID, NAME) SELECT ID + :P, 9, NAME FROM ITEMS WHERE ORDERID = :O");
  const auto run = [&insert](int32_t step, int32_t order_id) {
    insert->ParamByName("P").SetAsInteger(step);
    insert->ParamByName("O").SetAsInteger(order_id);
    const int64_t before = TABSSQLCommand::ParseCount();
    insert->ExecSQL();
    return std::make_pair(insert->RowsAffected(), TABSSQLCommand::ParseCount() - before);
  };
  EXPECT_EQ(run(10, 1).first, 2);
  EXPECT_EQ(run(20, 2), std::make_pair(1, int64_t{0}));
  EXPECT_EQ(run(30, 9), std::make_pair(3, int64_t{0}));
  EXPECT_THAT(TableRows("ITEMS"), ElementsAre("1|1|bolt", "2|1|螺丝", "3|2|nut", "11|9|bolt", "12|9|螺丝", "23|9|nut",
                                              "41|9|bolt", "42|9|螺丝", "53|9|nut"));
  EXPECT_THAT(TempTables(), IsEmpty());
}

TEST_F(QueryKeptParseTest, ADeleteRunAgainDeletesTheRowsOfItsNewValues) {
  Exec("INSERT INTO ITEMS (ID, ORDERID, NAME) VALUES (4, 3, 'a'), (5, 3, 'b'), (6, 4, 'c'), (7, 5, 'd')");
  auto remove = Query("DELETE FROM ITEMS WHERE ORDERID = :P");
  const auto run = [&remove](const SetValue& order_id, int32_t deleted) {
    order_id(remove->ParamByName("P"));
    const int64_t before = TABSSQLCommand::ParseCount();
    remove->ExecSQL();
    EXPECT_EQ(remove->RowsAffected(), deleted);
    return TABSSQLCommand::ParseCount() - before;
  };
  EXPECT_GT(run(Int(1), 2), 0);
  EXPECT_EQ(run(Int(1), 0), 0);
  EXPECT_EQ(run(Int(3), 2), 0);
  EXPECT_GT(run(Text("2"), 1), 0);
  EXPECT_THAT(TableRows("ITEMS"), ElementsAre("6|4|c", "7|5|d"));
  Exec("CREATE INDEX BYORDER ON ITEMS (ORDERID)");
  EXPECT_GT(run(Int(4), 1), 0);
  EXPECT_EQ(run(Int(9), 0), 0);
  EXPECT_THAT(TableRows("ITEMS"), ElementsAre("7|5|d"));
  Exec("DROP TABLE ITEMS");
  EXPECT_NE(test::NativeErrorOf([&] { run(Int(5), 0); }), 0);
}

TEST_F(QueryKeptParseTest, RowNumbersStartAgainOnEachRunOfAKeptStatement) {
  auto insert = Query("INSERT INTO ITEMS (ID, ORDERID, NAME) VALUES (:P, ROWNUM, 'r')");
  auto update = Query("UPDATE ITEMS SET ORDERID = ROWNUM * 10 WHERE ID >= :P");
  const auto run = [](TABSQuery& query, int32_t value) {
    query.ParamByName("P").SetAsInteger(value);
    const int64_t before = TABSSQLCommand::ParseCount();
    query.ExecSQL();
    return TABSSQLCommand::ParseCount() - before;
  };
  EXPECT_GT(run(*insert, 4), 0);
  EXPECT_EQ(run(*insert, 5), 0);
  EXPECT_THAT(TableRows("ITEMS"), ElementsAre("1|1|bolt", "2|1|螺丝", "3|2|nut", "4|1|r", "5|1|r"));
  EXPECT_GT(run(*update, 2), 0);
  EXPECT_EQ(run(*update, 4), 0);
  EXPECT_THAT(TableRows("ITEMS"), ElementsAre("1|1|bolt", "2|10|螺丝", "3|20|nut", "4|10|r", "5|20|r"));
}

// A kept INSERT, UPDATE or DELETE leaves its table open by its cursor
// between runs, and closes it before anything else changes the table.
class QueryKeptTargetTest : public QueryKeptParseTest {
 protected:
  // Runs the statement with :P = id; returns the target tables opened.
  static int64_t Opens(TABSQuery& statement, int32_t id) {
    statement.ParamByName("P").SetAsInteger(id);
    const int64_t before = TABSKeptTarget::OpenCount();
    statement.ExecSQL();
    return TABSKeptTarget::OpenCount() - before;
  }
};

TEST_F(QueryKeptTargetTest, EachWriteStatementOpensItsTableOnceUntilTheTableChanges) {
  auto insert = Query("INSERT INTO ITEMS (ID, ORDERID, NAME) VALUES (:P, 7, 'k')");
  auto update = Query("UPDATE ITEMS SET ORDERID = ORDERID + 1 WHERE ID = :P");
  auto remove = Query("DELETE FROM ITEMS WHERE ID = :P");
  EXPECT_EQ(Opens(*insert, 4), 1);
  EXPECT_EQ(Opens(*insert, 5), 0);
  EXPECT_EQ(Opens(*insert, 6), 0);
  EXPECT_EQ(WatchedTableCount(), 1);
  // The update's writes close the insert's table; its own writes do not
  // close its own.
  EXPECT_EQ(Opens(*update, 4), 1);
  EXPECT_EQ(Opens(*update, 4), 0);
  EXPECT_EQ(Opens(*update, 9), 0);
  EXPECT_EQ(Opens(*remove, 5), 1);
  EXPECT_EQ(Opens(*remove, 9), 0);
  EXPECT_EQ(Opens(*insert, 8), 1);
  // 8 takes the place 5 left.
  EXPECT_THAT(TableRows("ITEMS"), ElementsAre("1|1|bolt", "2|1|螺丝", "3|2|nut", "4|9|k", "8|7|k", "6|7|k"));

  // Each change between runs finds the table free, and the next run opens
  // it again and answers as a fresh statement would.
  const struct {
    const char* name;
    std::function<void()> change;
  } changes[] = {
      {"exclusive open",
       [] {
         TABSTable items;
         items.SetDatabaseName("DB");
         items.SetTableName("ITEMS");
         items.SetExclusive(true);
         items.Open();
         items.Close();
       }},
      {"emptied", [] { Exec("DELETE FROM ITEMS"); }},
      {"column added", [] { Exec("ALTER TABLE ITEMS ADD (QTY INTEGER)"); }},
      {"index made", [] { Exec("CREATE INDEX BYID ON ITEMS (ID)"); }},
      {"made again",
       [] {
         Exec("DROP TABLE ITEMS");
         Exec("CREATE TABLE ITEMS (NAME VARCHAR(10), ID INTEGER, ORDERID INTEGER)");
       }},
  };
  int32_t id = 10;
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    Opens(*insert, id);
    EXPECT_EQ(Opens(*insert, id + 1), 0);
    change.change();
    EXPECT_EQ(WatchedTableCount(), 0);
    EXPECT_EQ(Opens(*insert, id + 2), 1);
    EXPECT_EQ(Opens(*update, id + 2), 1);
    EXPECT_EQ(Opens(*update, id + 2), 0);
    EXPECT_EQ(Opens(*remove, id + 1), 1);
    id += 10;
  }
  EXPECT_THAT(TableRows("ITEMS"), ElementsAre("k|52|9"));
  insert.reset();
  update.reset();
  remove.reset();
  EXPECT_EQ(WatchedTableCount(), 0);
}

TEST_F(QueryKeptTargetTest, ARollbackClosesTheTableAndTakesTheRunsBack) {
  auto insert = Query("INSERT INTO ITEMS (ID, ORDERID, NAME) VALUES (:P, 7, 'k')");
  auto update = Query("UPDATE ITEMS SET ORDERID = ORDERID + 1 WHERE ID = :P");
  EXPECT_EQ(Opens(*insert, 4), 1);
  EXPECT_EQ(Opens(*insert, 5), 0);
  // Opened again inside the transaction, then kept within it.
  database_->StartTransaction();
  EXPECT_EQ(Opens(*insert, 6), 1);
  EXPECT_EQ(Opens(*insert, 7), 0);
  EXPECT_EQ(Opens(*update, 1), 1);
  EXPECT_EQ(Opens(*update, 6), 0);
  EXPECT_THAT(TableRows("ITEMS"), ElementsAre("1|2|bolt", "2|1|螺丝", "3|2|nut", "4|7|k", "5|7|k", "6|8|k", "7|7|k"));
  database_->Rollback();
  EXPECT_EQ(WatchedTableCount(), 0);
  EXPECT_THAT(TableRows("ITEMS"), ElementsAre("1|1|bolt", "2|1|螺丝", "3|2|nut", "4|7|k", "5|7|k"));
  EXPECT_EQ(Opens(*update, 4), 1);
  EXPECT_EQ(Opens(*insert, 6), 1);
  database_->StartTransaction();
  EXPECT_EQ(Opens(*insert, 8), 1);
  database_->Commit();
  EXPECT_EQ(Opens(*insert, 9), 1);
  EXPECT_THAT(TableRows("ITEMS"),
              ElementsAre("1|1|bolt", "2|1|螺丝", "3|2|nut", "4|8|k", "5|7|k", "6|7|k", "8|7|k", "9|7|k"));
}

TEST_F(QueryKeptTargetTest, AFileOtherSessionsWriteIsOpenedForEachRunAndEachSeesTheOthersRows) {
  database_.reset();
  test::MultiUserSessions users((dir_ / "q.db").string());
  users.Open("MINE", "MINE_DB");
  users.Open("THEIRS", "THEIR_DB");
  auto insert = Query("INSERT INTO ITEMS (ID, ORDERID, NAME) VALUES (:P, 7, 'k')", "MINE_DB");
  insert->SetSessionName("MINE");
  auto update = Query("UPDATE ITEMS SET ORDERID = ORDERID + 1 WHERE ID = :P", "MINE_DB");
  update->SetSessionName("MINE");
  // A file shared so may be changed where no watch hears it: the table is
  // never held between runs.
  EXPECT_EQ(Opens(*insert, 4), 1);
  EXPECT_EQ(Opens(*insert, 5), 1);
  EXPECT_EQ(Opens(*update, 4), 1);
  EXPECT_EQ(Opens(*update, 4), 1);
  EXPECT_EQ(WatchedTableCount(), 0);

  TABSTable theirs;
  OpenTheirItems(theirs);
  AppendItem(theirs, 6, 2, "washer");
  EXPECT_EQ(Opens(*update, 6), 1);
  EXPECT_EQ(update->RowsAffected(), 1);
  EXPECT_EQ(Opens(*insert, 7), 1);
  theirs.Refresh();
  EXPECT_THAT(Rows(theirs), ElementsAre("1|1|bolt", "2|1|螺丝", "3|2|nut", "4|9|k", "5|7|k", "6|3|washer", "7|7|k"));
  theirs.Close();
}

}  // namespace query_kept_parse_test
}  // namespace roz::testing
