/*
 * Checks how SQL text is split into commands, matched to statement classes and run one after
 * another. Most run tests swap the real statements for scripted ones whose behaviour is spelled
 * out by the words of the command itself. These scripted statements and their cursors write each
 * parse, run, cursor move and release into one shared journal, so a test can compare the exact
 * order of events. The dispatch tests work on the lexer directly and look at the class chosen, the
 * token position left behind, or the error number and message.
 */
#include "engine/sql/processor/sql_processor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/fixtures/fake_cursor.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace sql_processor_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Journal = std::vector<std::string>;

// A result cursor that notes when it is moved to its first row and freed.
class JournalCursor : public testing::FakeCursor {
 public:
  // The cursor keeps a reference to the journal and writes to it when destroyed, so the journal
  // must outlive it.
  JournalCursor(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
  ~JournalCursor() override { journal_.push_back("free cursor " + name_); }
  void First() override {
    journal_.push_back("first " + name_);
    FakeCursor::First();
  }

 private:
  Journal& journal_;
  std::string name_;
};

// A statement driven by the words of its command. It reads tokens from
// where the dispatch left the position, up to the end or to the word
// "stop" (where it stops, as a parser stops at what it does not know). A
// number sets its RowsAffected; "badparse" raises while parsing, "fail"
// while running; "cursor" gives it a result cursor.
class ScriptedStatement : public TABSSQLCommand {
 public:
  // This body runs before the members are destroyed, so the journal shows "free" for the statement
  // first and "free cursor" for its cursor after it.
  ~ScriptedStatement() override { journal_.push_back("free " + name_); }

  void Parse() override {
    // Starts from the current token, not the next one: after "create table t" the dispatch stands
    // on "table", and that word becomes part of the name.
    bool more = GetCurrentToken();
    name_ = std::string(StatementClassName(class_)) + (more ? " " + Token.Text : std::string());
    // Noted before the loop, so a statement that raises on "badparse" still leaves its parse
    // entry.
    journal_.push_back("parse " + name_);
    for (; more; more = GetNextToken()) {
      // Returning without moving on leaves "stop" as the current token, which is where the
      // processor's end test must find it.
      if (Token.Text == "stop") return;
      if (Token.Text == "badparse") throw EABSException(99901, "parse failed");
      // With several numbers in a command the last one stands.
      if (Token.TokenType == TTokenType::tktInt) rows_ = std::stoi(Token.Text);
      if (Token.Text == "fail") fail_ = true;
      if (Token.Text == "cursor") cursor_ = std::make_unique<JournalCursor>(journal_, name_);
    }
  }
  void Execute(TABSDataSet* dataset, TABSExecuteArgs& args) override {
    journal_.push_back("exec " + name_);
    // These checks run inside each scripted statement, so every test that executes one also
    // verifies what the processor passes down.
    EXPECT_EQ(dataset, Dataset);
    EXPECT_TRUE(args.ForDataset);
    EXPECT_EQ(args.Outer.OuterCursor, nullptr);
    EXPECT_EQ(args.Outer.OuterOperator, nullptr);
    // Raised before RowsAffected is set, so a failing statement adds nothing to the run's sum.
    if (fail_) throw EABSException(99902, "run failed");
    RowsAffected = rows_;
    // A statement without a cursor leaves ReadOnly as it was handed in.
    if (cursor_) args.ReadOnly = !args.RequestLive;
  }
  // The statement keeps ownership; the pointer is valid only as long as the statement lives.
  TABSCursor* GetResultCursor() override { return cursor_.get(); }

 protected:
  // The constructor is protected, and TABSSQLCommand::Create needs access to it.
  friend class TABSSQLCommand;
  ScriptedStatement(TABSLexer& lexer, TABSDataSet* dataset, Journal& journal, TABSStatementClass statement_class)
      : TABSSQLCommand(lexer, dataset), journal_(journal), class_(statement_class) {}

 private:
  Journal& journal_;
  TABSStatementClass class_;
  std::string name_;
  int32_t rows_ = 0;
  bool fail_ = false;
  std::unique_ptr<JournalCursor> cursor_;
};

TABSStatementCreators ScriptedCreators(Journal& journal) {
  TABSStatementCreators creators;
  for (size_t i = 0; i < kStatementClassCount; ++i) {
    const auto statement_class = static_cast<TABSStatementClass>(i);
    // The class is captured by value because each creator must keep its own; the journal is
    // captured by reference and has to outlive the creators.
    creators[i] = [&journal, statement_class](TABSLexer& lexer, TABSDataSet* dataset) {
      return TABSSQLCommand::Create<ScriptedStatement>(lexer, dataset, journal, statement_class);
    };
  }
  return creators;
}

// A dataset pointer the statements carry but never use.
TABSDataSet* const kDataset = reinterpret_cast<TABSDataSet*>(0x1000);

class ProcessorTest : public ::testing::Test {
 protected:
  ProcessorTest() : processor(kDataset) { processor.SetStatementCreators(ScriptedCreators(journal)); }

  TABSCursor* Run(const std::string& sql) {
    processor.SetSQL(sql);
    return processor.ExecSQL();
  }

  // Declared before the processor so that it is destroyed after it: statements still held by the
  // processor write their "free" entries on the way out.
  Journal journal;
  TABSLocalSQLProcessor processor;
};

// ---- the dispatch table ----

struct DispatchCase {
  const char* sql;
  // Empty where an error is expected; start_token is then not checked.
  std::optional<TABSStatementClass> statement_class;
  int32_t start_token;  // where the statement's parse starts
  int32_t error;
  const char* message;
};

TEST(StatementDispatchTest, FirstKeywordsPickTheStatementOrTheirError) {
  using enum TABSStatementClass;
  // Quoted words do not act as keywords: "create [table] t" and "`select` a" are both refused.
  // When the text ends too early, the position given is that of the last word read, so "  drop"
  // reports column 3.
  const DispatchCase cases[] = {
      {"select a from t", Union, 0, 0, ""},
      {"(select a from t)", Union, 0, 0, ""},
      {"insert into t values (1)", Insert, 0, 0, ""},
      {"update t set a = 1", Update, 0, 0, ""},
      {"delete from t", Delete, 0, 0, ""},
      {"truncate table t", TruncateTable, 0, 0, ""},
      {"create table t (a int)", CreateTable, 1, 0, ""},
      {"create unique index i on t (a)", CreateIndex, 1, 0, ""},
      {"create index i on t (a)", CreateIndex, 1, 0, ""},
      {"drop table t", DropTable, 1, 0, ""},
      {"drop index t.i", DropIndex, 1, 0, ""},
      {"alter table t add b int", AlterTable, 1, 0, ""},
      {"rename table t to u", RenameTable, 2, 0, ""},
      {"rename t to u", RenameTable, 1, 0, ""},
      {"start transaction", StartTransaction, 0, 0, ""},
      {"commit", Commit, 0, 0, ""},
      {"rollback", Rollback, 0, 0, ""},
      {"SELECT a FROM t", Union, 0, 0, ""},
      {"create view v", std::nullopt, 0, 30147, "Object type keyword expected, but 'view' found at line 1, column 8"},
      {"create", std::nullopt, 0, 30148, "Unexpected end of SQL command found at line 1, column 1"},
      {"create [table] t", std::nullopt, 0, 30147,
       "Object type keyword expected, but 'table' found at line 1, column 8"},
      {"drop view v", std::nullopt, 0, 30149, "Object type keyword expected, but 'view' found at line 1, column 6"},
      {"  drop", std::nullopt, 0, 30150, "Unexpected end of SQL command found at line 1, column 3"},
      {"alter index i", std::nullopt, 0, 30151,
       "Object type keyword expected, but 'index' found at line 1, column 7"},
      {"\nalter", std::nullopt, 0, 30152, "Unexpected end of SQL command found at line 2, column 1"},
      {"rename", std::nullopt, 0, 30353, "Unexpected end of SQL command found at line 1, column 1"},
      {"where a = 1", std::nullopt, 0, 30153, "SQL token expected, but 'where' found at line 1, column 1"},
      {"`select` a", std::nullopt, 0, 30153, "SQL token expected, but 'select' found at line 1, column 1"},
      {"foo bar", std::nullopt, 0, 30154, "SQL token expected, but 'foo' found at line 1, column 1"},
      {"1 + 2", std::nullopt, 0, 30154, "SQL token expected, but '1' found at line 1, column 1"},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.sql);
    TABSLexer lexer(c.sql, nullptr);
    ASSERT_TRUE(lexer.GetNextCommand());
    if (c.statement_class) {
      EXPECT_EQ(StatementClassName(DispatchCommand(lexer)), StatementClassName(*c.statement_class));
      // The dispatch moves past the words it has used up: "rename table t" starts at token 2,
      // while "rename t", without the optional word, starts at 1.
      EXPECT_EQ(lexer.GetCurrentTokenNo(), c.start_token);
    } else {
      test::ExpectEngineError([&] { DispatchCommand(lexer); }, c.error, c.message);
    }
  }
}

TEST(StatementDispatchTest, BlankTextAgainstBlankCommand) {
  for (const char* sql : {"", "   ", ";;", "-- only a comment", "/* x */ ;"}) {
    SCOPED_TRACE(sql);
    TABSLexer lexer(sql, nullptr);
    TABSSQLProcessor processor(nullptr);
    test::ExpectEngineError([&] { processor.ParseNextCommand(lexer); }, 30145, "Blank SQL command");
  }
  // A command of the caller's own that holds no token yet.
  TABSLexer lexer("select a", nullptr);
  // GetNextCommand is not called, so the dispatch meets this empty command and not the "select a"
  // of the text. Its error number differs from the one above although the message is the same.
  lexer.AddCommand();
  test::ExpectEngineError([&] { DispatchCommand(lexer); }, 30146, "Blank SQL command");
}

TEST(StatementDispatchTest, AStatementClassNotYetBuiltRaisesItsOwnError) {
  TABSSQLProcessor processor(nullptr);
  TABSStatementCreators creators = DefaultStatementCreators();
  creators[static_cast<size_t>(TABSStatementClass::Insert)] = nullptr;
  processor.SetStatementCreators(creators);
  processor.SetSQL("insert into t values (1)");
  test::ExpectEngineError([&] { processor.ExecSQL(); }, 30649,
                          "Statement TABSSQLInsert is not available in this engine");
}

// ---- runs ----

TEST_F(ProcessorTest, RowsAffectedIsSummedOverARunAndResetForTheNext) {
  EXPECT_EQ(Run("insert 2; update 3; delete 40"), nullptr);
  // 2 + 3 + 40.
  EXPECT_EQ(processor.RowsAffected, 45);
  Run("delete 1");
  EXPECT_EQ(processor.RowsAffected, 1);
  Run("commit");
  EXPECT_EQ(processor.RowsAffected, 0);
}

TEST_F(ProcessorTest, TheLastCursorIsOnItsFirstRowAndLivesUntilTheNextRun) {
  TABSCursor* cursor = Run("delete 1; select cursor");
  ASSERT_NE(cursor, nullptr);
  // The run hands out the current command's own cursor, not a copy, so it goes away with that
  // command.
  EXPECT_EQ(cursor, processor.CurrentCommand()->GetResultCursor());
  EXPECT_THAT(journal, ElementsAre("parse TABSSQLDelete delete", "exec TABSSQLDelete delete",
                                   "free TABSSQLDelete delete", "parse TABSSQLUnion select",
                                   "exec TABSSQLUnion select", "first TABSSQLUnion select"));
  EXPECT_TRUE(processor.ReadOnly);
  journal.clear();
  // Only the last statement gives the run's cursor.
  EXPECT_EQ(Run("select cursor; delete 2"), nullptr);
  // The statement kept from the previous run is released before anything new is parsed. The first
  // select's cursor gets no "first" entry, because it is not the last statement, and is freed
  // before the delete is parsed.
  EXPECT_THAT(journal, ElementsAre("free TABSSQLUnion select", "free cursor TABSSQLUnion select",
                                   "parse TABSSQLUnion select", "exec TABSSQLUnion select",
                                   "free TABSSQLUnion select", "free cursor TABSSQLUnion select",
                                   "parse TABSSQLDelete delete", "exec TABSSQLDelete delete"));
  journal.clear();
  processor.ClearCommands();
  EXPECT_THAT(journal, ElementsAre("free TABSSQLDelete delete"));
}

TEST_F(ProcessorTest, RequestLiveReachesTheStatements) {
  processor.RequestLive = true;
  ASSERT_NE(Run("select cursor"), nullptr);
  EXPECT_FALSE(processor.ReadOnly);
}

TEST_F(ProcessorTest, AFailingStatementKeepsEarlierEffectsAndParsesNoLaterCommand) {
  test::ExpectEngineError([&] { Run("insert 1; update fail; delete 3"); }, 99902);
  // There is no "free" for the failed update: it stays the current command until the next run,
  // where its release is the first entry.
  EXPECT_THAT(journal, ElementsAre("parse TABSSQLInsert insert", "exec TABSSQLInsert insert",
                                   "free TABSSQLInsert insert", "parse TABSSQLUpdate update",
                                   "exec TABSSQLUpdate update"));
  EXPECT_EQ(processor.RowsAffected, 1);
  journal.clear();
  test::ExpectEngineError([&] { Run("insert 1; update badparse; delete 3"); }, 99901);
  // A statement that fails while parsing is released at once, unlike one that fails while running.
  EXPECT_THAT(journal, ElementsAre("free TABSSQLUpdate update", "parse TABSSQLInsert insert",
                                   "exec TABSSQLInsert insert", "free TABSSQLInsert insert",
                                   "parse TABSSQLUpdate update", "free TABSSQLUpdate update"));
}

TEST_F(ProcessorTest, LexerErrorsComeBeforeAnythingRuns) {
  test::ExpectEngineError([&] { Run("insert 1; select 'unclosed"); }, 30061);
  // The unclosed string is in the second command, yet even the insert before it was not parsed.
  EXPECT_THAT(journal, IsEmpty());
  EXPECT_EQ(processor.Lexer(), nullptr);
}

// ---- the end test ----

struct LeftOverCase {
  const char* sql;
  const char* message;
};

TEST_F(ProcessorTest, NoStatementRunsWithTokensOfItsCommandUnread) {
  const LeftOverCase cases[] = {
      {"select a from t where a = 1 stop y", "End of SQL command expected, but 'stop' found at line 2, column 29"},
      {"delete from t stop a = 1", "End of SQL command expected, but 'stop' found at line 2, column 15"},
      {"update t set x = 0\n  stop b = 2", "End of SQL command expected, but 'stop' found at line 3, column 3"},
      {"insert into t values (1) stop", "End of SQL command expected, but 'stop' found at line 2, column 26"},
      {"truncate table t stop", "End of SQL command expected, but 'stop' found at line 2, column 18"},
      {"create table t (a int) stop", "End of SQL command expected, but 'stop' found at line 2, column 24"},
      {"create index i on t (a) stop", "End of SQL command expected, but 'stop' found at line 2, column 25"},
      {"drop table t stop", "End of SQL command expected, but 'stop' found at line 2, column 14"},
      {"drop index t.i stop", "End of SQL command expected, but 'stop' found at line 2, column 16"},
      {"alter table t add b int stop", "End of SQL command expected, but 'stop' found at line 2, column 25"},
      {"rename table t to u stop", "End of SQL command expected, but 'stop' found at line 2, column 21"},
      {"start transaction stop", "End of SQL command expected, but 'stop' found at line 2, column 19"},
      {"commit stop", "End of SQL command expected, but 'stop' found at line 2, column 8"},
      {"rollback stop", "End of SQL command expected, but 'stop' found at line 2, column 10"},
  };
  for (const LeftOverCase& c : cases) {
    SCOPED_TRACE(c.sql);
    journal.clear();
    test::ExpectEngineError([&] { Run(std::string("commit 5;\n") + c.sql + "; commit 7"); }, 20260, c.message);
    // The command before stays done; the refused statement never runs, and
    // nothing after it is parsed.
    EXPECT_EQ(journal.size(), 5u);
    // The five entries are parse, exec and free of the first commit, then parse and free of the
    // refused statement, with no exec between them.
    EXPECT_EQ(journal.back().substr(0, 5), "free ");
    // The 5 comes from the first commit; had the last one run too, the sum would be 12.
    EXPECT_EQ(processor.RowsAffected, 5);
  }
  // A statement that reads its whole command, and a trailing ";".
  for (const char* sql : {"delete from t where a = 1;", "select a from t;;", "rename t to u ; "}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(test::NativeErrorOf([&] { Run(sql); }), 0);
  }
}

TEST_F(ProcessorTest, TheEndTestNamesTheTokenAsWritten) {
  // The carriage return and line feed count as one line break and the tab as one column. The
  // message gives the word without its brackets, but the column is that of the opening bracket.
  test::ExpectEngineError([&] { Run("delete from t\r\n\t[stop] = 1"); }, 20260,
                          "End of SQL command expected, but 'stop' found at line 2, column 2");
}

}  // namespace sql_processor_test
}  // namespace roz
