// Plan building and one-table runs of SELECT statements: plan shapes,
// ORDER BY, the mends, WHERE keys of joins (through a recording join
// factory), locks and the TEMP tables a run leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/datasets/session/session.h"
#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/planner/plan_factories.h"
#include "engine/sql/planner/plan_text.h"
#include "engine/sql/statements/select/union_statement.h"
#include "tests/support/engine_error_checks.h"
#include "tests/support/multi_user_sessions.h"
#include "tests/support/sql_database_test.h"

namespace roz::testing {
namespace select_plan_test {

// These words go into the expected plan lines, so changing one means changing the cases that quote
// it. The switch has no default, which lets a compiler warn when a join type is added and not
// handled; a value outside the list gives "?".
const char* JoinName(TABSJoinType type) {
  switch (type) {
    case TABSJoinType::Cross: return "cross";
    case TABSJoinType::Inner: return "inner";
    case TABSJoinType::Left: return "left";
    case TABSJoinType::Right: return "right";
    case TABSJoinType::Full: return "full";
  }
  return "?";
}

// Translates the type a join is requested with into the kind an operator reports about itself.
// None is returned just for a value that is not one of the five listed.
TABSJoinKind KindOf(TABSJoinType type) {
  switch (type) {
    case TABSJoinType::Cross: return TABSJoinKind::Cross;
    case TABSJoinType::Inner: return TABSJoinKind::Inner;
    case TABSJoinType::Left: return TABSJoinKind::Left;
    case TABSJoinType::Right: return TABSJoinKind::Right;
    case TABSJoinType::Full: return TABSJoinKind::Full;
  }
  return TABSJoinKind::None;
}

// A join that only records what plan building handed it; its columns are
// its inputs' columns, so that conditions can be placed at and below it.
class RecordingJoin : public TABSAO {
 public:
  // The inputs are moved out of the request into the base class, so from here on they have to be
  // reached through Left and Right; request.Left and request.Right are empty by the time the body
  // runs. The other parts of the request are not moved and can still be read from it.
  explicit RecordingJoin(TABSJoinRequest& request)
      : TABSAO(std::move(request.Left), std::move(request.Right), "", ""), type_(request.JoinType) {
    Materialized = false;
    Text = std::string("join ") + JoinName(request.JoinType) + (request.Natural ? " natural" : "");
    // A null key list means that the join got no equality to match on, as for "join cross".
    // Otherwise the two lists run in parallel and entry i of one pairs with entry i of the other;
    // the loop takes its length from the left list, so the right one must be at least as long.
    if (request.LeftKeys != nullptr) {
      Text += " keys";
      for (size_t i = 0; i < request.LeftKeys->Items.size(); ++i) {
        const auto& left = request.LeftKeys->Items[i];
        const auto& right = request.RightKeys->Items[i];
        // The sides are printed as the request gives them, which need not match the order of the
        // inputs. In the case with "q.v = p.price" the text says q.v=p.price although items p is
        // the left input.
        Text += " " + left.TableName + "." + left.FieldName + "=" + right.TableName + "." + right.FieldName;
      }
    }
    // Marks a condition that was handed to the join as neither a key nor a filter of an input. The
    // expected plans below contain no " on", so in those cases the ON conditions were fully split
    // into keys and filters.
    if (request.Condition) Text += " on";
    // The columns of the left input come first, then those of the right. Source and FieldNo name
    // the place in the input rather than in the join: if the left input has three columns, the
    // first right column is column 3 of the join but has FieldNo 0. Hidden is carried over so that
    // a column the input hides does not become visible through the join.
    for (TABSAO* input : {Left.get(), Right.get()}) {
      for (int32_t i = 0; i < input->ColumnCount(); ++i) {
        const TABSFieldLink& from = input->Columns[static_cast<size_t>(i)];
        TABSFieldLink& link = Columns.emplace_back();
        link.Name = from.Name;
        link.FieldType = from.FieldType;
        link.Size = from.Size;
        link.Source = input;
        link.FieldNo = i;
        link.Hidden = from.Hidden;
      }
    }
  }
  TABSJoinKind JoinKind() const override { return KindOf(type_); }

  std::string Text;

 private:
  TABSJoinType type_;
};

// Takes a statement through its stages on a real database. Parse yields the query, Plan builds its
// operators and prints them without running anything, PlanError does the same for statements that
// must fail, and Run executes through a processor and reads the rows. The processor is kept after
// Run, so a test can look at its command and flags, and has to be reset before a test checks what
// the run left behind.
class SelectPlanTest : public SqlDatabaseTest {
 protected:
  void SetUp() override {
    SqlDatabaseTest::SetUp();
    CreateTable("items", {{"ID", "INTEGER"}, {"NAME", "STRING", 20}, {"PRICE", "FLOAT"}}, {{"BY_ID", {"ID"}}});
    // The rows are stored in an order that is neither that of ID nor of NAME or PRICE, so a sort
    // that was left out shows in the result. By name the ids come as 1 4 3 2, by price as 3 2 4 1.
    // The names a and A, b and B differ just in case, which makes case-sensitive comparison
    // visible.
    Fill("items", {{"3", "b", "1.5"}, {"1", "a", "4"}, {"2", "B", "2"}, {"4", "A", "3"}});
    // q and r get no rows. The join tests depend on this: both tables count as smaller than items
    // when the join order is chosen.
    CreateTable("q", {{"ID", "INTEGER"}, {"PID", "INTEGER"}, {"V", "INTEGER"}});
    CreateTable("r", {{"QID", "INTEGER"}, {"W", "INTEGER"}});
    query_.SetDatabaseName("db");
    // The pointer leads into params_, which gets no second parameter, so it stays valid for the
    // whole test. Tests set the value of :n through it.
    param_ = &params_.Add();
    param_->Name = "N";
  }

  std::unique_ptr<TABSSQLUnion> Parse(const std::string& sql) {
    // The query component is passed to Create, unlike in a pure parse test, because the plan built
    // from the query opens its tables through it.
    lexer_ = std::make_unique<TABSLexer>(sql, &params_);
    lexer_->GetNextCommand();
    auto query = TABSSQLCommand::Create<TABSSQLUnion>(*lexer_, &query_);
    CheckEndOfCommand(*lexer_);
    return query;
  }

  // The plan's lines, and "live" or "read-only" as a run would decide.
  std::string Plan(const std::string& sql, bool live = false) {
    // The query is declared before the plan, so the plan is destroyed first and does not outlive
    // the query it was built from.
    auto query = Parse(sql);
    std::unique_ptr<TABSAO> root = query->BuildAO(&query_, live, {}, false);
    // A result can be live just when that was asked for and the root is the table itself, or when
    // the rows go INTO a table. With live set, "select * from items" has the table as its root and
    // is live, while "select id, price * 2 ..." has a project on top and is read-only.
    const bool read_only = !live || (!root->IsTable && query->IntoTableName.empty());
    // The callback supplies the text for operators that PlanText has no line of its own for. For a
    // recording join that is what it noted when it was made; anything else prints as "operator".
    return PlanText(*root, [](const TABSAO& op) {
             const auto* join = dynamic_cast<const RecordingJoin*>(&op);
             return join != nullptr ? join->Text : std::string("operator");
           }) +
           (read_only ? "read-only" : "live");
  }

  // "code: message" of what building the plan raises, or "no error".
  std::string PlanError(const std::string& sql) {
    // The plan is built with live off and its text thrown away. Since nothing runs, an error seen
    // here was raised by parsing or plan building.
    try {
      Plan(sql);
    } catch (const EABSException& error) {
      std::string text;
      if (!test::engine_error_detail::SplitMessage(error.Message(), error.NativeError(), &text)) text = error.Message();
      return std::to_string(error.NativeError()) + ": " + text;
    }
    return "no error";
  }

  // Runs the text through a processor; the rows of its result.
  Rows Run(const std::string& sql, bool live = false) {
    // A new processor replaces the one of the previous Run, together with the command and result
    // it held, so pointers a test took from the earlier run must not be used after this.
    processor_ = std::make_unique<TABSSQLProcessor>(&query_);
    // The processor has a parameter list of its own, so the current value of param_ is copied into
    // it on each run. A test can therefore change param_ between two runs.
    TABSSQLParam& n = processor_->Params().Add();
    n.Name = "N";
    n.Assign(*param_, CopyMode::Copy);
    // Set before ExecSQL, because the run decides from it whether the result may be edited.
    processor_->RequestLive = live;
    processor_->SetSQL(sql);
    processor_->ExecSQL();
    auto* command = dynamic_cast<TABSSQLCursorCommand*>(processor_->CurrentCommand());
    // A command without a cursor or without a plan has no rows to read and gives an empty result
    // instead of a failure.
    if (command == nullptr || command->Plan == nullptr) return {};
    return Read(*command->Plan);
  }

  TABSSQLParams params_;
  TABSSQLParam* param_ = nullptr;
  std::unique_ptr<TABSLexer> lexer_;
};

// The number after "where" counts the conjuncts placed at that operator. For the derived table,
// price > 1 from inside and d.id < 4 from outside both land at the table, hence "where 2". A
// window is printed as first row and row count, so "top 2" is "1 2". It is repeated at the table
// just when there is no sort to do first: with ORDER BY the table has to deliver its rows before
// they can be counted.
TEST_F(SelectPlanTest, PlanShapes) {
  struct Case {
    const char* sql;
    bool live;
    const char* expected;
  };
  const Case cases[] = {
      {"select * from items", false, "project\n  table items alias -\nread-only"},
      {"select * from items", true, "table items alias -\nlive"},
      {"select * from items i where id > 1 and price < 5", true, "table items alias i where 2\nlive"},
      {"select id, name from items where id > 1", false, "project\n  table items alias - where 1\nread-only"},
      {"select id, price * 2 from items where name = 'a'", true, "project\n  table items alias - where 1\nread-only"},
      {"select id, id from items", true, "project\n  table items alias -\nread-only"},
      {"select top 2 * from items", true, "top window 1 2\n  table items alias - window 1 2\nread-only"},
      {"select top 2, 2 * from items order by name", false, "top window 2 2\n  table items alias - sort NAME\nread-only"},
      {"select distinct name from items", true, "project distinct NAME\n  table items alias -\nread-only"},
      {"select distinct name from items", false, "project distinct NAME\n  table items alias -\nread-only"},
      {"select * from items order by price desc, id", true, "table items alias - sort PRICE:desc;ID\nlive"},
      {"select d.id from (select id from items where price > 1) d where d.id < 4", false,
       "project\n  table items alias d where 2\nread-only"},
      {"select count(*) from items", false, "group\n  table items alias -\nread-only"},
      // The input is sorted on the grouping columns; a HAVING over an
      // aggregate stays at the grouping operator.
      {"select name, count(*) as n from items where id > 1 group by name having count(*) > 1 order by n", false,
       "group by NAME where 1 sort N\n  table items alias - where 1 sort NAME\nread-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Plan(c.sql, c.live), c.expected);
  }
}


// Position numbers in ORDER BY run from 1 to the number of selected columns, so with two columns
// both 0 and 3 fail. FieldNo in the GROUP BY message counts from 0: PRICE is the third column of
// items and appears as 2. ID exists in items and in q, so the bare id in the join is ambiguous.
// The missing table is reported here as well, because plan building opens the tables.
TEST_F(SelectPlanTest, PlanBuildingErrors) {
  struct Case {
    const char* sql;
    const char* expected;
  };
  const Case cases[] = {
      // HAVING without grouping can never be placed, with or without an
      // aggregate inside it.
      {"select id from items having id > 1", "20244: Having condition is not applicable"},
      {"select id from items having count(*) > 1", "20244: Having condition is not applicable"},
      {"select * from items where nothing = 1", "30144: Search condition is not applicable"},
      {"select * from items order by nothing", "30195: Column 'nothing' from ORDER BY clause not found"},
      {"select id, name from items order by 0", "20243: Invalid field number in ORDER BY clause: 0"},
      {"select id, name from items order by 3", "20243: Invalid field number in ORDER BY clause: 3"},
      {"select name, count(*) from items group by nothing",
       "20245: Invalid field for GROUP BY. Table name = '', FieldName = 'nothing', i = 0, FieldExists = 0"},
      {"select name, price from items group by name",
       "10342: Field is not included in GROUP BY list. Table name = '', Field name = 'price', FieldNo = 2, Found "
       "field name = 'PRICE'"},
      {"select * from items join q on id = q.pid", "10404: Ambiguous field reference to 'id'"},
      {"select id from items union corresponding select pid from q", "10339: Empty field list, item count = 0"},
      {"select name from items union select id from q",
       "30771: Columns 'name' and 'id' of a set operation have no common type"},
      {"select * from missing",
       "10303: Error on opening table \"missing\" (InMemory = 0) in SQL query: Table 'missing' not exists. - Native "
       "error: 30396"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(PlanError(c.sql), c.expected);
  }
}

TEST_F(SelectPlanTest, OrderByNamesAColumnEveryWay) {
  struct Case {
    const char* sql;
    const char* expected;  // the ids in result order
  };
  const Case cases[] = {
            // Case-sensitive: a and A are two values, each in its place.
      {"select id, name from items order by name", "1 4 3 2"},
      {"select id, name as n from items order by n desc", "2 3 4 1"},
      {"select i.id, i.name from items i order by i.name", "1 4 3 2"},
      {"select id, price from items order by 2", "3 2 4 1"},
      {"select id, price p from items order by p desc", "1 4 2 3"},
      {"select id, name from items order by :n", "1 4 3 2"},
  };
  // With the value 2 the parameter is a position and means the second column, name, so the last
  // case gives the same 1 4 3 2 as "order by name".
  param_->SetAsInt32(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string ids;
    for (const auto& row : Run(c.sql)) ids += (ids.empty() ? "" : " ") + row[0];
    EXPECT_EQ(ids, c.expected);
  }
  // A parameter number out of range, as written.
  param_->SetAsInt32(-1);
  // The message has to carry -1 itself, which shows that a bound number goes through the same
  // range check as a written one and is not altered before it is reported.
  test::ExpectEngineError([&] { Run("select id, name from items order by :n"); }, 20243,
                          "Invalid field number in ORDER BY clause: -1");
}


// Shows that a live result is the base table seen through a filter and a sort. The edit is made
// through the result, and the table is then opened separately to find it there.
TEST_F(SelectPlanTest, ALiveOneTableResultIsTheBaseTableAndEditsIt) {
  EXPECT_THAT(Run("select * from items where id > 2 order by id", true),
              ::testing::ElementsAre(::testing::ElementsAre("3", "b", "1.5"), ::testing::ElementsAre("4", "A", "3")));
  EXPECT_FALSE(processor_->ReadOnly);
  auto* command = dynamic_cast<TABSSQLCursorCommand*>(processor_->CurrentCommand());
  ASSERT_NE(command, nullptr);
  ASSERT_NE(command->GetResultCursor(), nullptr);
  EXPECT_FALSE(command->GetResultCursor()->ReadOnly);
  TABSTable& result = *command->GetResultTable();
  // The result is sorted by id and starts at 3, so the first row is the one stored first in items.
  // Field 1 is NAME, since fields count from 0.
  result.MoveFirst();
  result.Edit();
  result.Fields(1).SetAsString("changed");
  result.Post();
  // The processor holds the result and its cursor. It is dropped before the table is opened again,
  // so the check reads what was stored and not the state of that cursor.
  processor_.reset();

  auto base = Table("items");
  base->Open();
  std::string names;
  for (base->MoveFirst(); !base->Eof(); base->MoveNext()) names += base->Fields(1).AsString() + " ";
  // No order is set on this table, so the names come in stored order, ids 3 1 2 4. Only the first
  // has changed.
  EXPECT_EQ(names, "changed a B A ");
}

// Read-only results come in two forms. A plain "select * from items" that did not ask for a live
// result is served by the table's own cursor, with InPlace set and the table as its plan, although
// Plan prints a project for the same text. The other cases did ask for a live result but compute,
// repeat, limit or merge rows or columns, so they get a result apart from the table.
TEST_F(SelectPlanTest, EveryOtherResultIsAReadOnlyCopy) {
  struct Case {
    const char* sql;
    bool live;
    bool in_place;  // read-only, served by the table's own cursor
  };
  const Case cases[] = {
      {"select * from items", false, true},
      {"select id, 'k' from items", true, false},
      {"select id, price * 2 from items", true, false},
      {"select id, id from items", true, false},
      {"select top 1 * from items", true, false},
      {"select distinct name from items", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Run(c.sql, c.live);
    EXPECT_TRUE(processor_->ReadOnly);
    auto* command = dynamic_cast<TABSSQLCursorCommand*>(processor_->CurrentCommand());
    ASSERT_NE(command, nullptr);
    EXPECT_TRUE(command->GetResultCursor()->ReadOnly);
    EXPECT_EQ(command->Plan->IsTable, c.in_place);
    EXPECT_EQ(command->InPlace != nullptr, c.in_place);
  }
}

// The worked values come from the stored prices: id 1 costs 4 and gives 8, id 2 costs 2 and gives
// 4. "top 2, 2" starts at the second row and takes two, so from 1 2 3 4 it returns 2 and 3.
TEST_F(SelectPlanTest, ComputedColumnsTopWindowsAndDistinctRun) {
  EXPECT_THAT(Run("select id, 'k' as k from items where id <= 2 order by id"),
              ::testing::ElementsAre(::testing::ElementsAre("1", "k"), ::testing::ElementsAre("2", "k")));
  EXPECT_THAT(Run("select id, price * 2 as twice from items where id <= 2 order by twice desc"),
              ::testing::ElementsAre(::testing::ElementsAre("1", "8"), ::testing::ElementsAre("2", "4")));
  EXPECT_THAT(Run("select top 2, 2 id from items order by id"),
              ::testing::ElementsAre(::testing::ElementsAre("2"), ::testing::ElementsAre("3")));
  // Adds a second row named a, since without a duplicate DISTINCT would have nothing to remove.
  // The four names that remain show that a and A are not merged. The queries after this one filter
  // on small ids, so the extra row does not reach them.
  Fill("items", {{"5", "a", "9"}});
  EXPECT_THAT(Run("select distinct name from items order by name"),
              ::testing::ElementsAre(::testing::ElementsAre("a"), ::testing::ElementsAre("A"),
                                     ::testing::ElementsAre("b"), ::testing::ElementsAre("B")));
  EXPECT_THAT(Run("select d.n from (select name n, id from items where id < 3) d where d.id > 1"),
              ::testing::ElementsAre(::testing::ElementsAre("B")));
  EXPECT_THAT(Run("select id, id from items where id = 1"), ::testing::ElementsAre(::testing::ElementsAre("1", "1")));
}

// A derived table's result carries columns for its own sort and
// conditions; its enclosing query sees only the select list, under the
// alias alone.
TEST_F(SelectPlanTest, ADerivedTableShowsOnlyItsSelectList) {
  struct Case {
    const char* sql;
    const char* expected;
  };
  const Case cases[] = {
      {"select * from (select id from items) d where d.price = 1", "30144: Search condition is not applicable"},
      {"select * from (select id from items) d where price = 1", "30144: Search condition is not applicable"},
      {"select * from (select id from items order by price) d where d.price > 1",
       "30144: Search condition is not applicable"},
      {"select * from (select id from items where price > 1) d where d.name = 'a'",
       "30144: Search condition is not applicable"},
      {"select * from (select id, name n from items) d where d.name = 'a'",
       "30144: Search condition is not applicable"},
      {"select * from (select id from items) d where items.id = 1", "30144: Search condition is not applicable"},
      {"select d.price from (select id from items order by price) d", "10305: Cannot find field price"},
      {"select items.id from (select id from items) d", "10305: Cannot find field id"},
      {"select * from (select id from items order by price) d order by price",
       "30195: Column 'price' from ORDER BY clause not found"},
      {"select * from (select * from (select id, price from items) a where a.price > 1) b where b.name = 'a'",
       "30144: Search condition is not applicable"},
      {"select * from (select id from items) d where d.id = 1", "no error"},
  };
  // The final case uses a column that is in the select list and must pass. It shows that the
  // errors before it come from the hidden columns and not from derived tables as such.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(PlanError(c.sql), c.expected);
  }
  // The outer query has no ORDER BY, yet the rows keep the inner order by price, 1.5 2 3 4, even
  // though price itself is not visible outside.
  EXPECT_THAT(Run("select * from (select id from items where price > 1 order by price) d"),
              ::testing::ElementsAre(::testing::ElementsAre("3"), ::testing::ElementsAre("2"),
                                     ::testing::ElementsAre("4"), ::testing::ElementsAre("1")));
  EXPECT_THAT(Run("select * from (select top 2 id from items order by name) d order by id"),
              ::testing::ElementsAre(::testing::ElementsAre("1"), ::testing::ElementsAre("4")));
  // The outer condition has to wait until the inner TOP has picked its rows. By name the first two
  // ids are 1 and 4, and d.id > 1 leaves 4. Applied below the TOP, the condition would remove id 1
  // first and the window would then hold 4 and 3.
  EXPECT_THAT(Run("select * from (select top 2 id from items order by name) d where d.id > 1"),
              ::testing::ElementsAre(::testing::ElementsAre("4")));
  EXPECT_THAT(Run("select top 1 * from (select top 2 id from items order by name) d order by id desc"),
              ::testing::ElementsAre(::testing::ElementsAre("4")));
  EXPECT_THAT(Run("select distinct * from (select name from items order by price) d order by name"),
              ::testing::ElementsAre(::testing::ElementsAre("a"), ::testing::ElementsAre("A"),
                                     ::testing::ElementsAre("b"), ::testing::ElementsAre("B")));
  // An outer condition filters both inputs of a set operation, not one.
  EXPECT_THAT(Run("select * from (select id from items where id < 3 union select id from items where id > 2) d "
                  "where id < 4 order by id"),
              ::testing::ElementsAre(::testing::ElementsAre("1"), ::testing::ElementsAre("2"),
                                     ::testing::ElementsAre("3")));
  EXPECT_THAT(Run("select * from (select id, price * 2 x from items where name = 'a') d"),
              ::testing::ElementsAre(::testing::ElementsAre("1", "8")));
}

// The processor is reset before each check because it owns the results, and their tables may last
// as long as it does. The three parts cover a sorted result, two statements in one text, and a
// text whose second statement fails after the first has run: items has three columns, so "order by
// 4" is out of range.
TEST_F(SelectPlanTest, TempIsEmptyAfterEveryKindOfRun) {
  Run("select * from items order by name");
  processor_.reset();
  EXPECT_THAT(TempTables(), ::testing::IsEmpty());

  Run("select name from items; select id, 'k' from items order by 1");
  processor_.reset();
  EXPECT_THAT(TempTables(), ::testing::IsEmpty());

  test::ExpectEngineError([&] { Run("select * from items order by name; select * from items order by 4"); }, 20243);
  processor_.reset();
  EXPECT_THAT(TempTables(), ::testing::IsEmpty());
}

TEST_F(SelectPlanTest, LocksAreTakenInRoundsAndGivenBack) {
  // The fixture's own database is given up first, because from here on the file is used through
  // two multi-user sessions.
  database_.reset();
  test::MultiUserSessions users((dir_ / "t.db").string());
  users.Open("MINE", "MINE_DB");
  users.Open("THEIRS", "THEIR_DB");
  query_.SetDatabaseName("MINE_DB");
  query_.SetSessionName("MINE");

  // The plan's tables are open (plan building opens them) when another
  // process takes its write lock: every round is refused.
  auto query = Parse("select * from items where id = 1");
  // LockPlanTables takes no arguments and works on the query's own plan, so the plan has to be
  // stored in the query before it is called.
  query->Plan = query->BuildAO(&query_, false, {}, false);
  TABSTable their_items;
  their_items.SetSessionName("THEIRS");
  their_items.SetDatabaseName("THEIR_DB");
  their_items.SetTableName("items");
  their_items.Open();
  ASSERT_TRUE(their_items.Cursor()->LockTable({.LockKind = kWriteLock, .Tries = 1, .DelayMs = 0, .Flag = true}));
  // The counter may already have moved during setup, so the rounds are measured as a difference.
  const int32_t sleeps_before = waiter_.Sleeps;
  EXPECT_FALSE(query->LockPlanTables());
  // 900 rounds, each pausing after its refusal (the short sleeper counts).
  EXPECT_GE(waiter_.Sleeps - sleeps_before, 900);
  their_items.Cursor()->UnlockTable(kWriteLock, TIgnoreIfNotHeld::No);
  // The same query locks successfully once the other lock is gone, so the refused attempt has not
  // spoilt it. The locks are given back by hand because no processor is there to do it.
  EXPECT_TRUE(query->LockPlanTables());
  query->UnlockPlanTables();
  query.reset();

  // A run, and a failed run, give back what they took: the other process
  // locks at once.
  Run("select * from items where id = 1");
  processor_.reset();
  // Fails while the plan runs, with its locks taken.
  EXPECT_ANY_THROW(Run("select id, cast('abc' as integer) from items"));
  processor_.reset();
  // With a single try and no delay, any lock still held by one of the runs would make this fail at
  // once.
  EXPECT_TRUE(their_items.Cursor()->LockTable({.LockKind = kWriteLock, .Tries = 1, .DelayMs = 0, .Flag = true}));
  their_items.Cursor()->UnlockTable(kWriteLock, TIgnoreIfNotHeld::No);
}

// With IMMEDIATE the run still returns its rows, and the same rows can be read from big
// afterwards. The processor is reset before big is opened, which proves that the table does not go
// away with the run that made it. RowsAffected stays 0 although two rows were produced.
TEST_F(SelectPlanTest, IntoMemoryImmediateMakesTheResultTheTable) {
  EXPECT_THAT(Run("select id, name into memory immediate big from items where id > 2 order by id"),
              ::testing::ElementsAre(::testing::ElementsAre("3", "b"), ::testing::ElementsAre("4", "A")));
  EXPECT_EQ(processor_->RowsAffected, 0);
  processor_.reset();
  auto big = Table("big", true);
  big->SetInMemory(true);
  big->Open();
  EXPECT_EQ(big->RecordCount(), 2);
  EXPECT_EQ(big->FieldCount(), 2);
}

TEST_F(SelectPlanTest, IntoCopiesFieldsAndRowsWithoutIndexes) {
  Run("select id, name into copy from items where id > 2");
  EXPECT_EQ(processor_->RowsAffected, 0);
  processor_.reset();
  auto copy = Table("copy");
  copy->Open();
  EXPECT_EQ(copy->RecordCount(), 2);
  EXPECT_EQ(copy->FieldCount(), 2);
  // The source table has the index BY_ID, so a count of 0 shows that the copy takes fields and
  // rows but no index.
  EXPECT_EQ(copy->Cursor()->GetIndexDefs().GetCount(), 0);
  // A table of the same name is replaced.
  copy->Close();
  // The handle was closed first because this run replaces the table it had open. One record and
  // three fields afterwards mean that the old table is gone: appending would have left three
  // records and two fields.
  Run("select * into copy from items where id = 1");
  processor_.reset();
  copy->Open();
  EXPECT_EQ(copy->RecordCount(), 1);
  EXPECT_EQ(copy->FieldCount(), 3);
}

// Runs the plan tests with joins that can be inspected but produce no rows, so tests here build
// plans and do not call Run.
class WhereKeysTest : public SelectPlanTest {
 protected:
  // Starts from the default factories and swaps just the join, so tables, projects and the rest of
  // a plan are the real ones. As a member with an initialiser it is in place before SetUp and the
  // test body run.
  TABSPlanFactoriesScope recording_{[] {
    TABSPlanFactories factories = DefaultPlanFactories();
    factories.Join = [](TABSJoinRequest& request) -> std::unique_ptr<TABSAO> {
      return std::make_unique<RecordingJoin>(request);
    };
    return factories;
  }()};
};

// On a join line, "where 1" means that a condition stayed there as a filter on the joined rows,
// while "keys" lists equalities used for matching. The difference matters at outer joins: a WHERE
// equality taken as a key would keep unmatched rows with padding, where as a filter it removes
// them.
TEST_F(WhereKeysTest, EachJoinGetsTheKeysItMayTake) {
  struct Case {
    const char* sql;
    const char* expected;
  };
  // The recording join does not look its keys up in the inputs. The USING case can therefore name
  // qid, which q does not have, and shows just how USING turns into a pair. In the three-table
  // case q and r are empty and tied by r.qid = q.id, so they are joined first and items is added
  // by p.id = q.pid.
  const Case cases[] = {
      // Top-level inner joins take ON and WHERE equalities.
      {"select * from items p join q on p.id = q.pid where q.v = p.price",
       "join inner keys p.id=q.pid q.v=p.price\n  table items alias p\n  table q alias -\nread-only"},
      {"select * from items p inner join q on p.id = q.pid and q.v > 1",
       "join inner keys p.id=q.pid\n  table items alias p\n  table q alias - where 1\nread-only"},
      // Comma lists take WHERE equalities; other conjuncts go to their table.
      {"select * from items p, q where p.id = q.pid and p.price > 1",
       "join inner keys p.id=q.pid\n  table items alias p where 1\n  table q alias -\nread-only"},
      {"select * from items p, q where p.price > 1",
       "join cross\n  table items alias p where 1\n  table q alias -\nread-only"},
      // Three inputs are joined from the smallest tied one (q and r are
      // smaller than items), each step by the equality that ties it.
      {"select * from items p, q, r where p.id = q.pid and r.qid = q.id",
       "join inner keys p.id=q.pid\n  join inner keys r.qid=q.id\n    table q alias -\n    table r alias -\n  table items alias p\nread-only"},
      // An inner join below an outer join takes no WHERE equality: it stays
      // above the outer join (unqualified, the equality leaves the join
      // outer, see below).
      {"select * from items p left join (q join r on q.id = r.qid) on p.id = q.pid where v = w",
       "join left keys p.id=q.pid where 1\n  table items alias p\n  join inner keys q.id=r.qid\n    table q alias -\n    table r alias -\nread-only"},
      {"select * from (q join r on q.id = r.qid) left join items p on p.id = q.pid where q.v = r.w",
       "join left keys p.id=q.pid where 1\n  join inner keys q.id=r.qid\n    table q alias -\n    table r alias -\n  table items alias p\nread-only"},
      {"select * from items p right join (q join r on q.id = r.qid) on p.id = q.pid where q.v = r.w",
       "join right keys p.id=q.pid where 1\n  table items alias p\n  join inner keys q.id=r.qid\n    table q alias -\n    table r alias -\nread-only"},
      {"select * from (q join r on q.id = r.qid) full join items p on p.id = q.pid where q.v = r.w",
       "join full keys p.id=q.pid where 1\n  join inner keys q.id=r.qid\n    table q alias -\n    table r alias -\n  table items alias p\nread-only"},
      {"select * from items p left join q on p.id = q.pid where p.price = v",
       "join left keys p.id=q.pid where 1\n  table items alias p\n  table q alias -\nread-only"},
      // Qualified by the padded side, a WHERE equality drops every padded
      // row: the outer join is inner, its group ordered and keyed as such.
      {"select * from items p left join q on p.id = q.pid where p.price = q.v",
       "join inner keys p.id=q.pid p.price=q.v\n  table items alias p\n  table q alias -\nread-only"},
      {"select * from items p left join (q join r on q.id = r.qid) on p.id = q.pid where q.v = r.w",
       "join inner keys p.id=q.pid\n  join inner keys q.id=r.qid q.v=r.w\n    table q alias -\n    table r alias -\n  table items alias p\nread-only"},
      // USING and NATURAL; a CROSS JOIN belongs to its inner-join group, so
      // a WHERE equality ties its inputs as in the comma form.
      {"select * from q join r using (qid)",
       "join inner keys q.qid=r.qid\n  table q alias -\n  table r alias -\nread-only"},
      {"select * from q natural join r where q.id = r.qid",
       "join inner natural where 1\n  table q alias -\n  table r alias -\nread-only"},
      {"select * from q cross join r where q.id = r.qid",
       "join inner keys q.id=r.qid\n  table q alias -\n  table r alias -\nread-only"},
      {"select * from q cross join r",
       "join cross\n  table q alias -\n  table r alias -\nread-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Plan(c.sql), c.expected);
  }
}

// No table has a column named outside, so that condition cannot be placed. Here BuildAO is called
// with true as its last argument and leaves this to be read from the query, whereas Plan passes
// false and a condition like it raises 30144. Both orders are tried so that a derived table whose
// conditions were placed cannot hide the mark set by the other, whichever is built last.
TEST_F(WhereKeysTest, AnyDerivedTableThatKeptAConditionMarksTheQuery) {
  for (const char* sql : {"select * from (select id from items where outside = 1) a, (select id from q) b",
                          "select * from (select id from q) b, (select id from items where outside = 1) a"}) {
    SCOPED_TRACE(sql);
    auto query = Parse(sql);
    auto root = query->BuildAO(&query_, false, {}, true);
    EXPECT_FALSE(query->AllConditionsApplied());
  }
  // The counterpart with a condition that can be placed: id belongs to items, so the mark must not
  // appear merely because a derived table has a WHERE.
  auto query = Parse("select * from (select id from items where id = 1) a, (select id from q) b");
  auto root = query->BuildAO(&query_, false, {}, true);
  EXPECT_TRUE(query->AllConditionsApplied());
}

}  // namespace select_plan_test
}  // namespace roz::testing
