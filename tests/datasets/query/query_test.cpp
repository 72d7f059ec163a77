// The query component over real database files, with the statement classes
// of test_statements.h in the processor: opening and ExecSQL, the text and
// its parameters, RowsAffected, live and read-only results, the errors of
// an empty or short text, master-detail, and text through the UTF-8 face.
#include "engine/datasets/query/query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/datasets/database/database.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/local/local_session.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/sql_expression_services.h"
#include "engine/sql/sql_startup.h"
#include "engine/storage/table/database_data.h"
#include "platform/db/data_source.h"
#include "platform/db/database_error.h"
#include "platform/db/field.h"
#include "platform/text/code_page.h"
#include "tests/datasets/query/test_statements.h"
#include "tests/support/engine_error_checks.h"
#include "tests/support/query_component_test.h"

namespace roz::testing {
namespace query_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Gives back the message of the platform::DatabaseError that `action` throws, or an empty string
// when nothing is thrown, so a HasSubstr check on the result also fails when the expected error
// never came. Exceptions of other types pass through to the test.
std::string DatabaseErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const platform::DatabaseError& error) {
    return error.what();
  }
  return {};
}

// The query component over the test statements, their log emptied.
class QueryTest : public QueryComponentTest {
 protected:
  // The log is emptied after the base class has set up, so the counts a test reads hold neither
  // the work of that set-up nor that of an earlier test.
  void SetUp() override {
    QueryComponentTest::SetUp();
    Log() = {};
  }
  TABSQueryProcessorFactory Processors() override { return LocalQueryProcessors(TestStatementCreators()); }
};

// Two of the three ITEMS rows have ORDERID 1. The read-only result here lives in one temporary
// table, which must exist while the query is open and be gone after Close.
TEST_F(QueryTest, OpenShowsTheResultAndCloseDropsIt) {
  auto query = Query("SELECT * FROM ITEMS\nWHERE ORDERID = 1");
  EXPECT_FALSE(query->Prepared());
  query->Open();
  EXPECT_TRUE(query->Prepared());
  EXPECT_TRUE(query->ReadOnly());
  EXPECT_EQ(query->FieldCount(), 3);
  EXPECT_EQ(query->Fields(2).FieldName(), "NAME");
  EXPECT_THAT(Rows(*query), ElementsAre("1|1|bolt", "2|1|螺丝"));
  EXPECT_THAT(TempTables(), ::testing::SizeIs(1));
  // An open SELECT reports 0 rows changed. After Close the answer is -1, the same as for a query
  // that never ran, because the run's count is not kept when a cursor was given.
  EXPECT_EQ(query->RowsAffected(), 0);
  query->Close();
  // The last flag went with the cursor: the processor and its result too.
  EXPECT_FALSE(query->Prepared());
  EXPECT_THAT(TempTables(), IsEmpty());
  EXPECT_EQ(query->RowsAffected(), -1);
}

TEST_F(QueryTest, ChangingTheTextClosesAndUnprepares) {
  auto query = Query("SELECT * FROM ITEMS WHERE ID = 1");
  query->Open();
  // Editing the list that SQL() returns is enough: the query hears the change itself, closes its
  // cursor and drops the processor with the temporary result.
  query->SQL().Clear();
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Prepared());
  EXPECT_THAT(TempTables(), IsEmpty());
  query->SQL().Add("SELECT * FROM ITEMS WHERE ID = 3");
  query->Open();
  EXPECT_THAT(Rows(*query), ElementsAre("3|2|nut"));

  // The setter leaves an open query alone when the text stays the same.
  TABSStrings same;
  // This is a separate list with equal text, so the query must compare contents, not list objects,
  // to stay open.
  same.Add("SELECT * FROM ITEMS WHERE ID = 3");
  query->SetSQL(same);
  EXPECT_TRUE(query->Active());
  TABSStrings other;
  other.Add("SELECT * FROM ITEMS");
  other.Add("WHERE ID = 2");
  query->SetSQL(other);
  EXPECT_FALSE(query->Active());
  // Lines are joined by a single line break, with none after the last one.
  EXPECT_EQ(query->SQL().Text(), "SELECT * FROM ITEMS\nWHERE ID = 2");
  query->Open();
  EXPECT_THAT(Rows(*query), ElementsAre("2|1|螺丝"));
}

TEST_F(QueryTest, ExecSQLRunsAndUnpreparesAndRowsAffectedIsSaved) {
  auto query = Query("DELETE FROM ITEMS");
  // Before the first run there is no count to report, which is told as -1 and so differs from a
  // run that changed 0 rows.
  EXPECT_EQ(query->RowsAffected(), -1);
  query->ExecSQL();
  EXPECT_FALSE(query->Prepared());
  EXPECT_FALSE(query->Active());
  // The processor is already gone here, so the 3 must have been saved before ExecSQL unprepared
  // the query.
  EXPECT_EQ(query->RowsAffected(), 3);
  EXPECT_THAT(TableRows("ITEMS"), IsEmpty());
  // ExecSQL also lets go of the database it had connected to for the run.
  EXPECT_EQ(query->Database(), nullptr);
}

TEST_F(QueryTest, ExecSQLOnAnOpenQueryRunsNothing) {
  auto query = Query("SELECT * FROM ITEMS");
  query->Open();
  // Taken after Open, which runs the statement itself; only a further run by the refused ExecSQL
  // could change the number.
  const int32_t executed = Log().Executed;
  EXPECT_THAT(DatabaseErrorOf([&] { query->ExecSQL(); }),
              ::testing::HasSubstr("Cannot perform this operation on an open dataset"));
  EXPECT_EQ(Log().Executed, executed);
  EXPECT_TRUE(query->Active());
  EXPECT_THAT(Rows(*query), ::testing::SizeIs(3));
}

TEST_F(QueryTest, OpeningATextWithoutRowsRunsItAndFails) {
  // Neither command yields rows. Both still run: the insert changes 1 row and the delete then
  // removes 4, the three of the fixture and the new one, which makes the 5 expected below.
  auto query = Query("INSERT INTO ITEMS VALUES (4, 2, 'washer'); DELETE FROM ITEMS");
  test::ExpectEngineError([&] { query->Open(); }, 20001, "Error creating table handle");
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Prepared());
  EXPECT_THAT(TableRows("ITEMS"), IsEmpty());
  // The run gave no cursor, so its count was kept.
  EXPECT_EQ(query->RowsAffected(), 5);
}

// Commands run one after another with no rollback around the text, so the insert before the
// failing delete stays in the table.
TEST_F(QueryTest, AFailedRunLeavesTheEarlierStatementsDone) {
  auto query = Query("INSERT INTO ITEMS VALUES (4, 2, 'washer');\nDELETE FROM NOSUCH");
  // Any nonzero engine code will do here; the test is about what the failure leaves behind, not
  // which error it is.
  EXPECT_NE(test::NativeErrorOf([&] { query->ExecSQL(); }), 0);
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(query->Database(), nullptr);
  EXPECT_THAT(TableRows("ITEMS"), ::testing::Contains("4|2|washer"));
  // A failed open leaves the query closed, with nothing left in TEMP.
  auto select = Query("SELECT * FROM NOSUCH");
  EXPECT_NE(test::NativeErrorOf([&] { select->Open(); }), 0);
  EXPECT_FALSE(select->Active());
  EXPECT_FALSE(select->Prepared());
  EXPECT_THAT(TempTables(), IsEmpty());
}

TEST_F(QueryTest, EmptyAndShortTexts) {
  struct Case {
    std::vector<std::string> lines;
    int32_t code;
  };
  // Having no lines at all is a different error from having too little text. Text of zero or one
  // character gives 30142; " ;" has two characters, gets past that check and fails only when no
  // command is found in it.
  const Case cases[] = {
      {{}, 20034},
      {{""}, 30142},
      {{"X"}, 30142},
      {{"", ""}, 30142},  // one line break: one character
      {{" ;"}, 30145},    // long enough, but no command
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.lines));
    auto query = Query("");
    // The lines are added one by one because {} and {""} must stay different: the first leaves the
    // list without a line, the second gives it one empty line.
    for (const std::string& line : c.lines) query->SQL().Add(line);
    test::ExpectEngineError([&] { query->Open(); }, c.code);
    EXPECT_FALSE(query->Active());
    test::ExpectEngineError([&] { query->ExecSQL(); }, c.code);
    EXPECT_FALSE(query->Prepared());
  }
  auto query = Query("X");
  test::ExpectEngineError([&] { query->Prepare(); }, 30142, "No SQL statement available");
}

TEST_F(QueryTest, PrepareOnAnOpenQueryIsRefused) {
  auto query = Query("SELECT * FROM ITEMS");
  query->Open();
  test::ExpectEngineError([&] { query->Prepare(); }, 30141, "Cannot perform this operation on an open dataset");
  EXPECT_TRUE(query->Active());
  // Unlike Prepare, UnPrepare is allowed on an open query and closes the cursor on its way.
  query->UnPrepare();
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Prepared());
}

TEST_F(QueryTest, MarkersMakeParametersAndValuesSurviveByName) {
  // Only :Code and :Order become parameters. The colon inside the quoted ':x' and those in the
  // comment after -- are not markers.
  auto query = Query("INSERT INTO ITEMS VALUES (:Code, :Order, ':x'); -- ::y \":\"");
  std::vector<std::string> names;
  for (int32_t i = 0; i < query->Params().Count(); ++i) names.push_back(query->Params()[i].Name());
  EXPECT_THAT(names, ElementsAre("Code", "Order"));
  // Names are matched without regard to case, here and when values are carried over to a new text.
  query->ParamByName("code").SetAsInteger(7);
  query->ParamByName("ORDER").SetAsInteger(9);

  // The new text rebuilds the list: CODE takes over the 7 set for Code but is spelled as in the
  // new text, Order is dropped along with its 9, and Name starts as null.
  query->SQL().SetText("INSERT INTO ITEMS VALUES (:CODE, 5, :Name)");
  ASSERT_EQ(query->Params().Count(), 2);
  EXPECT_EQ(query->Params()[0].Name(), "CODE");
  EXPECT_EQ(query->Params()[0].Value(), platform::Variant::Int32(7));
  EXPECT_TRUE(query->Params()[1].IsNull());
  query->ParamByName("name").SetAsString("垫圈");
  query->ExecSQL();
  EXPECT_THAT(TableRows("ITEMS"), ::testing::Contains("7|5|垫圈"));

  // Without ParamCheck the list stays as it is.
  query->SetParamCheck(false);
  // This text has no markers, so with the check on, the list would have become empty.
  query->SQL().SetText("DELETE FROM ITEMS");
  EXPECT_EQ(query->Params().Count(), 2);
}

TEST_F(QueryTest, QuestionMarksTakeValuesByPositionAcrossCommands) {
  auto query = Query("INSERT INTO ITEMS VALUES (?, 8, 'a');\nINSERT INTO ITEMS VALUES (?, 8, ?)");
  // Question marks make no parameters by themselves, so the caller adds them in the order of use;
  // their names play no part.
  EXPECT_EQ(query->Params().Count(), 0);
  query->Params().Add("first").SetAsInteger(10);
  query->Params().Add("second").SetAsInteger(20);
  query->Params().Add("third").SetAsString("b");
  // Positions run on across the commands: the first insert takes value 1 (10), the second takes
  // values 2 and 3 (20 and 'b'). RowsAffected adds up both inserts.
  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 2);
  EXPECT_THAT(TableRows("ITEMS"), ::testing::IsSupersetOf({"10|8|a", "20|8|b"}));
}

TEST_F(QueryTest, ParameterValuesReachTheStatementTyped) {
  struct Case {
    const char* name;
    std::function<void(platform::Param&)> set;
    TABSBaseType type;
    bool null;
    std::string text;
    // The type of the column the value is written to; only the blob case needs another one than
    // STRING.
    std::string column = "STRING";
  };
  const Case cases[] = {
      {"string null", [](platform::Param& p) { p.SetDataType(platform::ftString); }, btString, true, ""},
      {"integer null", [](platform::Param& p) { p.SetDataType(platform::ftInteger); }, btInteger, true, ""},
      {"date null", [](platform::Param& p) { p.SetDataType(platform::ftDate); }, btDate, true, ""},
      {"no type", [](platform::Param& p) { p.SetValue(platform::Variant::Int32(3)); }, btUnknown, true, ""},
      {"integer", [](platform::Param& p) { p.SetAsInteger(42); }, btInteger, false, "42"},
      {"string", [](platform::Param& p) { p.SetAsString("电缆"); }, btString, false,
       platform::Utf8ToEngine("电缆")},
      {"time", [](platform::Param& p) {
         // A time is held as a fraction of a day, so 0.5 is noon and arrives as 12:00:00.
         p.SetDataType(platform::ftTime);
         p.SetValue(platform::Variant::Double(0.5));
       },
       btTime, false, "12:00:00"},
      {"blob", [](platform::Param& p) {
         p.SetDataType(platform::ftBlob);
         // The length is given explicitly because the value has a zero byte in the middle; built
         // from the bare literal, the string would end after "a".
         p.SetValue(platform::Variant::String(std::string("a\0b", 3)));
       },
       btBlob, false, std::string("a\0b", 3), "BLOB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log() = {};
    auto query = Query("INSERT INTO NOTES VALUES (:V)");
    c.set(query->ParamByName("V"));
    // NOTES does not exist: the statement sees its value, then fails.
    EXPECT_NE(test::NativeErrorOf([&] { query->ExecSQL(); }), 0);
    ASSERT_EQ(Log().Values.size(), 0u);
    // A STRING column needs a length, and 10 holds the longest text of the cases; the blob column
    // is made with 0.
    CreateTable("NOTES", {{"V", c.column, c.column == "STRING" ? 10 : 0}});
    // The same query runs again without its parameter being set anew, so the value must have
    // outlived the failed run.
    query->ExecSQL();
    ASSERT_EQ(Log().Values.size(), 1u);
    EXPECT_EQ(Log().Values[0].Type, c.type);
    EXPECT_EQ(Log().Values[0].Null, c.null);
    EXPECT_EQ(Log().Values[0].Text, c.text);
    // The table is removed so that the next case starts without NOTES and can create it with its
    // own column type.
    TABSTable notes;
    notes.SetDatabaseName("DB");
    notes.SetTableName("NOTES");
    notes.DeleteTable();
  }
}

TEST_F(QueryTest, LiveAndReadOnlyResults) {
  auto query = Query("SELECT * FROM ITEMS");
  // Asking for a live result makes the query write through to ITEMS itself, which the table read
  // after Close confirms.
  query->SetRequestLive(true);
  query->Open();
  EXPECT_FALSE(query->ReadOnly());
  query->MoveFirst();
  query->Edit();
  query->FieldByNameOrFail("NAME").SetAsString("edited");
  query->Post();
  // A live result is refreshed by the dataset, without running the text.
  const int32_t executed = Log().Executed;
  query->Refresh();
  EXPECT_EQ(Log().Executed, executed);
  query->Close();
  EXPECT_THAT(TableRows("ITEMS"), ::testing::Contains("1|1|edited"));

  query->SetRequestLive(false);
  query->Open();
  EXPECT_TRUE(query->ReadOnly());
  EXPECT_THROW(query->Edit(), platform::DatabaseError);
  // A read-only result is refreshed by running the text again.
  Insert("ITEMS", {"9", "9", "new"});
  // Counted after the outside insert, so that exactly one more execution can be put down to
  // Refresh.
  const int32_t before_refresh = Log().Executed;
  query->Refresh();
  EXPECT_TRUE(query->Active());
  EXPECT_EQ(Log().Executed, before_refresh + 1);
  EXPECT_THAT(Rows(*query), ::testing::Contains("9|9|new"));
}

TEST_F(QueryTest, DetailQueryFollowsItsMaster) {
  auto master = MakeOrdersMaster();

  auto items = Query("SELECT * FROM ITEMS WHERE ORDERID = :OrderId");
  items->SetDataSource(&master->Source);
  // The master is opened first, so that the detail's :OrderId can take the value of its current
  // row, order 1, when it opens.
  master->Orders.Open();
  items->Open();
  EXPECT_THAT(Rows(*items), ElementsAre("1|1|bolt", "2|1|螺丝"));
  // Moving the master reruns the open detail with order 2; the test itself neither closes nor
  // reopens it.
  master->Orders.MoveNext();
  EXPECT_TRUE(items->Active());
  EXPECT_THAT(Rows(*items), ElementsAre("3|2|nut"));
  // The parameter stays free for the master's next value.
  EXPECT_FALSE(items->ParamByName("ORDERID").Bound());

  std::vector<platform::Field*> master_fields;
  std::vector<platform::Field*> detail_fields;
  items->GetDetailLinkFields(master_fields, detail_fields);
  EXPECT_THAT(master_fields, ElementsAre(&master->Orders.FieldByNameOrFail("ORDERID")));
  EXPECT_THAT(detail_fields, ElementsAre(&items->FieldByNameOrFail("ORDERID")));

  // A value of its own wins over the master's.
  items->ParamByName("ORDERID").SetAsInteger(1);
  items->Close();
  items->Open();
  EXPECT_THAT(Rows(*items), ::testing::SizeIs(2));

  // Closing the master leaves an open detail as it is.
  master->Orders.Close();
  EXPECT_TRUE(items->Active());

  // A parameter the master has no field for fails the run.
  auto other = Query("SELECT * FROM ITEMS WHERE NAME = :Missing");
  other->SetDataSource(&master->Source);
  master->Orders.Open();
  EXPECT_THAT(DatabaseErrorOf([&] { other->Open(); }), ::testing::HasSubstr("Field 'Missing' not found"));
  EXPECT_FALSE(other->Active());
  items->SetDataSource(nullptr);
  other->SetDataSource(nullptr);
}

TEST_F(QueryTest, DetailLinkFieldsNeedAMaster) {
  auto query = Query("SELECT * FROM ITEMS WHERE ORDERID = :ORDERID AND NAME = :Nothing");
  // Both lists start with an entry to show that the call empties them even when there is no master
  // to ask.
  std::vector<platform::Field*> master_fields{nullptr};
  std::vector<platform::Field*> detail_fields{nullptr};
  query->GetDetailLinkFields(master_fields, detail_fields);
  EXPECT_THAT(master_fields, IsEmpty());
  EXPECT_THAT(detail_fields, IsEmpty());

  CreateTable("ORDERS", {{"ORDERID", "INTEGER"}});
  TABSTable orders;
  orders.SetDatabaseName("DB");
  orders.SetTableName("ORDERS");
  orders.Open();
  platform::DataSource source;
  source.SetDataSet(&orders);
  query->SetDataSource(&source);
  // A closed detail has no fields of its own to name.
  query->GetDetailLinkFields(master_fields, detail_fields);
  // The master has no field for :Nothing. It is left out of the list here, whereas running a query
  // with such a parameter fails.
  EXPECT_THAT(master_fields, ElementsAre(&orders.FieldByNameOrFail("ORDERID")));
  EXPECT_THAT(detail_fields, IsEmpty());
  // The source is declared after the query and is destroyed before it, so the link is cut while
  // both still exist.
  query->SetDataSource(nullptr);
}

TEST_F(QueryTest, TheTextEndsAtItsFirstNul) {
  auto query = Query("");
  // The 32 bytes are 19 of SELECT, the zero byte and 12 of WHERE. Had the condition been read,
  // fewer than three rows would come back.
  query->SQL().Add(std::string("SELECT * FROM ITEMS\0WHERE ID = 1", 32));
  query->Open();
  EXPECT_THAT(Rows(*query), ::testing::SizeIs(3));
}

TEST_F(QueryTest, ADataSourceLeadingBackIsRefused) {
  auto query = Query("SELECT * FROM ITEMS WHERE ID = :ID");
  platform::DataSource own;
  // The source shows the query itself, so taking it as master would make the query its own detail.
  // The refusal must leave the query with no source.
  own.SetDataSet(query.get());
  EXPECT_THAT(DatabaseErrorOf([&] { query->SetDataSource(&own); }),
              ::testing::HasSubstr("Circular datalinks are not allowed"));
  EXPECT_EQ(query->DataSource(), nullptr);
}

TEST_F(QueryTest, ChineseTextPassesThroughTheUtf8Face) {
  CreateTable("零件", {{"名称", "STRING", 20}});
  Insert("零件", {"螺丝"});
  Insert("零件", {"螺母"});
  auto query = Query("SELECT * FROM 零件 WHERE 名称 = '螺母'");
  query->Open();
  EXPECT_EQ(query->Fields(0).FieldName(), "名称");
  EXPECT_THAT(Rows(*query), ElementsAre("螺母"));
  query->Close();

  query->SQL().SetText("SELECT * FROM 零件 WHERE 名称 = :名称");
  query->ParamByName("名称").SetAsString("螺丝");
  query->Open();
  EXPECT_THAT(Rows(*query), ElementsAre("螺丝"));
  query->Close();

  // Columns count bytes of the engine code page: two per Chinese character.
  query->SQL().SetText("SELECT * FROM 零件\n  多余");
  // Caught by hand because the test looks at the UTF-8 message as well as the code; the
  // ADD_FAILURE keeps a run without an error from passing.
  try {
    query->Open();
    ADD_FAILURE() << "no error";
  } catch (const EABSException& error) {
    EXPECT_EQ(error.NativeError(), 20260);
    EXPECT_THAT(error.Utf8Message(),
                ::testing::StartsWith("End of SQL command expected, but '多余' found at line 2, column 3"));
  }
}

TEST_F(QueryTest, DestroyingAnOpenQueryLetsEverythingGo) {
  {
    auto query = Query("SELECT * FROM ITEMS");
    query->Open();
    EXPECT_THAT(TempTables(), ::testing::SizeIs(1));
  }
  EXPECT_THAT(TempTables(), IsEmpty());
  // The database component closes its open queries with it.
  auto query = Query("SELECT * FROM ITEMS");
  query->Open();
  // The query is still open here and must be closed by the database component, dropping its
  // processor and temporary table as its own Close would.
  database_->Close();
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Prepared());
  EXPECT_THAT(TempTables(), IsEmpty());
}

TEST(QueryRuntimeTest, WithoutAnSQLLayerTheQueryCannotRun) {
  TABSEngineRuntimeOptions options;
  // The default is shared by runtimes created later, so it is cleared before this runtime is
  // built, in case another test had registered a layer.
  TABSEngineRuntime::SetDefaultQueryProcessors(nullptr);
  TABSEngineRuntime runtime(options);
  TABSQuery query;
  query.SetDatabaseName("MEMORY");
  query.SQL().Add("SELECT * FROM T");
  test::ExpectEngineError([&] { query.Open(); }, 30730, "SQL processor is not available in this engine");
}

TEST(QueryRuntimeTest, TheRegisteredLayerRunsTheEnginesOwnStatements) {
  RegisterSQLLayer();
  {
    // The runtime is declared before the query so that it outlives it; the inner block ends both
    // before the defaults are taken back.
    TABSEngineRuntime runtime;
    TABSQuery query;
    query.SetDatabaseName("MEMORY");
    query.SQL().Add(" ;");
    // The processor's own check answers, not the missing layer's.
    test::ExpectEngineError([&] { query.Open(); }, 30145);
  }
  // The registered defaults would otherwise remain for the tests that follow in the same process.
  TABSEngineRuntime::SetDefaultQueryProcessors(nullptr);
  TABSEngineRuntime::SetDefaultExpressions(nullptr);
}

}  // namespace query_test
}  // namespace roz::testing
