// The destination a plan is built for, per kind, over small one-table and
// join queries: which get a copy, which read the table in place (with the
// window on it), which answer a subquery from the table, and which hand a
// join's rows to the caller.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/operators/join_operator.h"
#include "engine/sql/planner/plan_text.h"
#include "engine/sql/planner/result_destination.h"
#include "engine/sql/statements/select/union_statement.h"
#include "tests/support/sql_database_test.h"

namespace roz::testing {
namespace result_destination_test {

using Kind = TResultDestinationKind;

// Takes what it is told to, and counts how often it was asked.
class CountingTaker final : public IResultRowTaker {
 public:
  explicit CountingTaker(bool takes) : takes_(takes) {}
  bool Takes(TABSAOJoin& /*root*/) override {
    ++asked;
    return takes_;
  }
  bool TakeRows(TABSAOJoin& /*root*/) override { return false; }
  int asked = 0;

 private:
  bool takes_;
};

const char* ReadName(TResultRead read) {
  switch (read) {
    case TResultRead::AsBuilt: return "as built";
    case TResultRead::InPlace: return "in place";
    case TResultRead::Answer: return "answer";
    case TResultRead::Taken: return "taken";
  }
  return "?";
}

class ResultDestinationTest : public SqlDatabaseTest {
 protected:
  void SetUp() override {
    SqlDatabaseTest::SetUp();
    CreateTable("items", {{"ID", "INTEGER"}, {"NAME", "STRING", 20}, {"PRICE", "FLOAT"}}, {{"BY_ID", {"ID"}}});
    Fill("items", {{"3", "b", "1.5"}, {"1", "a", "4"}});
    CreateTable("parts", {{"ITEM", "INTEGER"}, {"QTY", "INTEGER"}});
    Fill("parts", {{"1", "2"}, {"3", "5"}});
  }
  void TearDown() override {
    root_.reset();
    query_statement_.reset();
    SqlDatabaseTest::TearDown();
  }

  // "<read>: <plan lines>" of the text planned for `destination`.
  std::string Resolve(const std::string& sql, const TABSResultDestination& destination) {
    root_.reset();
    query_statement_.reset();
    lexer_ = std::make_unique<TABSLexer>(sql, nullptr);
    lexer_->GetNextCommand();
    query_statement_ = TABSSQLCommand::Create<TABSSQLUnion>(*lexer_, &query_);
    resolved_ = {};
    root_ = query_statement_->BuildPlan(&query_, destination, {}, false, &resolved_);
    return std::string(ReadName(resolved_.Read)) + ": " + PlanText(*root_);
  }

  std::unique_ptr<TABSLexer> lexer_;
  std::unique_ptr<TABSSQLUnion> query_statement_;
  std::unique_ptr<TABSAO> root_;
  TABSResolvedResult resolved_;
};

TEST_F(ResultDestinationTest, EachKindKeepsOrDropsTheCopyAsItsReaderNeeds) {
  const TABSResultDestination shown{.Kind = Kind::Shown, .InPlaceAllowed = true};
  const TABSResultDestination shown_by_reader{.Kind = Kind::Shown, .InPlaceAllowed = true, .WindowToReader = true};
  const TABSResultDestination copied{.Kind = Kind::Shown};
  const TABSResultDestination answer{.Kind = Kind::Answer};
  const TABSResultDestination first_row{.Kind = Kind::Answer, .FirstRowOnly = true};
  const TABSResultDestination into{.Kind = Kind::Into};
  const TABSResultDestination live{.Kind = Kind::Live};
  struct Case {
    const char* sql;
    const TABSResultDestination* destination;
    const char* expected;
  };
  const Case cases[] = {
      // A dataset with nothing enclosing reads a plain table in place.
      {"select * from items where id > 1", &shown, "in place: table items alias - where 1\n"},
      {"select * from items", &copied, "as built: project\n  table items alias -\n"},
      {"select id, price * 2 from items", &shown, "as built: project\n  table items alias -\n"},
      {"select * from items order by name", &shown, "as built: project\n  table items alias - sort NAME\n"},
      // A window goes to the table only where the reader applies it.
      {"select top 1 * from items", &shown_by_reader, "in place: table items alias - window 1 1\n"},
      {"select top 1 * from items", &shown, "as built: top window 1 1\n  table items alias - window 1 1\n"},
      // A subquery's answer reads the table; a window only for a first row.
      {"select name from items", &answer, "answer: table items alias -\n"},
      {"select top 1 name from items", &first_row, "answer: table items alias - window 1 1\n"},
      {"select top 1 name from items", &answer, "as built: top window 1 1\n  table items alias - window 1 1\n"},
      {"select distinct name from items", &answer, "as built: project distinct NAME\n  table items alias -\n"},
      // A query sorting its result itself sorts a copy.
      {"(select * from items) order by name", &shown, "as built: project sort NAME\n  table items alias -\n"},
      {"(select name from items) order by name", &answer,
       "as built: project sort NAME\n  table items alias -\n"},
      // INTO copies; live shows the table itself.
      {"select * from items", &into, "as built: project\n  table items alias -\n"},
      {"select * from items", &live, "as built: table items alias -\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Resolve(c.sql, *c.destination), c.expected);
  }
}

TEST_F(ResultDestinationTest, AnAnswerNamesItsColumnsAsTheTableOperators) {
  Resolve("select price, id from items", {.Kind = Kind::Answer});
  ASSERT_EQ(resolved_.Read, TResultRead::Answer);
  ASSERT_EQ(resolved_.AnswerColumns.size(), 2u);
  EXPECT_EQ(root_->Columns.at(static_cast<size_t>(resolved_.AnswerColumns[0])).Name, "PRICE");
  EXPECT_EQ(root_->Columns.at(static_cast<size_t>(resolved_.AnswerColumns[1])).Name, "ID");
}

TEST_F(ResultDestinationTest, OnlyAPlainRootJoinIsOfferedToTheCaller) {
  struct Case {
    const char* sql;
    bool takes;
    int asked;
    const char* read;
  };
  const Case cases[] = {
      {"select i.id, p.qty from items i join parts p on i.id = p.item", true, 1, "taken"},
      {"select i.id, p.qty from items i join parts p on i.id = p.item", false, 1, "as built"},
      {"select distinct i.id from items i join parts p on i.id = p.item", true, 0, "as built"},
      {"select i.id from items i join parts p on i.id = p.item order by i.name", true, 0, "as built"},
      {"select top 1 i.id from items i join parts p on i.id = p.item", true, 0, "as built"},
      {"select id from items", true, 0, "as built"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    CountingTaker taker(c.takes);
    Resolve(c.sql, {.Kind = Kind::Taken, .Taker = &taker});
    EXPECT_EQ(taker.asked, c.asked);
    EXPECT_STREQ(ReadName(resolved_.Read), c.read);
    EXPECT_EQ(resolved_.TakenJoin != nullptr, resolved_.Read == TResultRead::Taken);
    // Its rows are held back for the caller alone where it takes them.
    EXPECT_EQ(root_->ReadAsItComes, resolved_.Read == TResultRead::Taken);
  }
}

}  // namespace result_destination_test
}  // namespace roz::testing
