/*
 * Checks the parsing helpers that SQL statements inherit from TABSSQLCommand, using small
 * statements whose Parse calls one helper and keeps the outcome in public fields. A test builds a
 * TABSLexer over SQL text, normally calls GetNextCommand, and passes the lexer to Create, which
 * has run Parse by the time it returns. The statement and the test share that lexer, so its token
 * position afterwards shows how much the helper consumed. Errors raised during Parse come out
 * through Create and are compared by code and full message. The last tests cover the
 * end-of-command check on a hand-built command and the base class defaults.
 */
#include "engine/sql/statements/sql_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/engine_error_checks.h"

namespace roz {
namespace sql_command_test {

// A statement that reads one table reference from the first token of its
// command, as the statements do after their keyword.
class TableReferenceStatement : public TABSSQLCommand {
 public:
  void Parse() override {
    // Loads the token at the lexer's current position without stepping past it, so that
    // ParseTableName starts on the first token of the command.
    GetCurrentToken();
    Reference = ParseTableName();
  }
  void Execute(TABSDataSet*, TABSExecuteArgs&) override {}

  TABSParsedTableName Reference;

 protected:
  // The inherited constructors are protected, and Create, a member of the base class, needs this
  // friendship to build the statement.
  friend class TABSSQLCommand;
  using TABSSQLCommand::TABSSQLCommand;
};

// A statement that only runs the pseudonym helper.
class PseudonymStatement : public TABSSQLCommand {
 public:
  void Parse() override {
    GetCurrentToken();
    // The helper reports through its return value whether it found a name, and writes the name
    // itself into the argument.
    Found = ParsePseudonym(Pseudonym);
  }
  void Execute(TABSDataSet*, TABSExecuteArgs&) override {}

  bool Found = false;
  // Starts with a marker rather than empty, so a test can tell that a failed ParsePseudonym left
  // its argument alone.
  std::string Pseudonym = "unchanged";

 protected:
  friend class TABSSQLCommand;
  using TABSSQLCommand::TABSSQLCommand;
};

// "memory=<0|1> database=.. table=.. alias=.. password=.. left=<n>".
std::string Describe(const TABSParsedTableName& reference, const TABSLexer& lexer) {
  // The position can lie beyond the token count, hence the clamp to 0. For "t where a = 1" there
  // are 5 tokens and the position is 1 after the table name, giving left=4.
  const int32_t left = std::max(0, lexer.TokenCount() - lexer.GetCurrentTokenNo());
  return "memory=" + std::to_string(reference.InMemory ? 1 : 0) + " database=" + reference.DatabaseName +
         " table=" + reference.TableName + " alias=" + reference.Pseudonym + " password=" + reference.Password +
         " left=" + std::to_string(left);
}

class TableReferenceTest : public ::testing::Test {
 protected:
  // The order of the parameters matters as well as their names. Each "?" takes the next one in
  // turn, so "? AS ? PASSWORD ?" yields items, secret and x, making the alias "secret" and the
  // password "x". Named references such as :alias find theirs regardless of order and letter case.
  TableReferenceTest() {
    params.Add().Name = "TNAME";
    params.Items(0).SetAsString("items");
    params.Add().Name = "PW";
    params.Items(1).SetAsString("secret");
    params.Add().Name = "ALIAS";
    params.Items(2).SetAsString("x");
  }

  std::string Read(const std::string& sql) {
    TABSLexer lexer(sql, &params);
    // Must precede Create, because Parse reads from the command that this call makes current.
    lexer.GetNextCommand();
    auto statement = TABSSQLCommand::Create<TableReferenceStatement>(lexer, nullptr);
    return Describe(statement->Reference, lexer);
  }

  TABSSQLParams params;
};

TEST_F(TableReferenceTest, ReadsEveryFormOfATableReference) {
  struct Case {
    const char* sql;
    const char* expected;
  };
  // The left value matters as much as the names, since it shows where parsing stopped. In "t 'x'"
  // the quoted word is no alias without AS, so it stays unread and left is 1; with AS the same
  // word is taken. A bracketed name needs no AS.
  const Case cases[] = {
      {"t", "memory=0 database= table=t alias= password= left=0"},
      {"MEMORY t", "memory=1 database= table=t alias= password= left=0"},
      {"other.t", "memory=0 database=other table=t alias= password= left=0"},
      {"'c:\\data\\other'.t AS x PASSWORD 'pw'",
       "memory=0 database=c:\\data\\other table=t alias=x password=pw left=0"},
      {"t x", "memory=0 database= table=t alias=x password= left=0"},
      {"t 'x'", "memory=0 database= table=t alias= password= left=1"},
      {"t AS 'x'", "memory=0 database= table=t alias=x password= left=0"},
      {"t [my alias] where", "memory=0 database= table=t alias=my alias password= left=1"},
      {"memory \"my table\" as y", "memory=1 database= table=my table alias=y password= left=0"},
      {"t where a = 1", "memory=0 database= table=t alias= password= left=4"},
      {"t, u", "memory=0 database= table=t alias= password= left=2"},
      {"t (a, b)", "memory=0 database= table=t alias= password= left=5"},
      // Parameters as names.
      {":tname :alias password :pw", "memory=0 database= table=items alias=x password=secret left=0"},
      {"? AS ? PASSWORD ?", "memory=0 database= table=items alias=secret password=x left=0"},
      // Reserved words name tables; back-quoted ones are names everywhere.
      {"password", "memory=0 database= table=password alias= password= left=0"},
      {"select s", "memory=0 database= table=select alias=s password= left=0"},
      {"`select` as x", "memory=0 database= table=select alias=x password= left=0"},
      {"memory `memory`", "memory=1 database= table=memory alias= password= left=0"},
      {"[from].t", "memory=0 database=from table=t alias= password= left=0"},
      // The command ending after the dot gives an empty table name.
      {"db.", "memory=0 database=db table= alias= password= left=0"},
      {"db. x", "memory=0 database=db table=x alias= password= left=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Read(c.sql), c.expected);
  }
}

TEST_F(TableReferenceTest, ErrorsNameTheTokenAndItsPlace) {
  struct Case {
    const char* sql;
    int32_t code;
    const char* message;
  };
  // The code tells where the table name was missing: 30230 at the start, 30231 after MEMORY. A
  // wrong token is reported at its own place, but a command that ends too early has no such token,
  // so 30161 points at the start of the last one read: "t  password" gives column 4, where
  // "password" begins.
  const Case cases[] = {
      {"1", 30230, "Table name expected, but '1' found at line 1, column 1"},
      {"(t)", 30230, "Table name expected, but '(' found at line 1, column 1"},
      {", t", 30230, "Table name expected, but ',' found at line 1, column 1"},
      {".t", 30230, "Table name expected, but '.' found at line 1, column 1"},
      {"memory 1", 30231, "Table name expected, but '1' found at line 1, column 8"},
      {"memory\n  ,", 30231, "Table name expected, but ',' found at line 2, column 3"},
      {"t password x", 30238,
       "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line 1, column 12"},
      {"t password [x]", 30238,
       "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line 1, column 12"},
      {"t as 1", 30177, "Field pseudonym expected, but '1' found at line 1, column 6"},
      {"t as select", 30177, "Field pseudonym expected, but 'select' found at line 1, column 6"},
      {"t as `from`", 30177, "Field pseudonym expected, but 'from' found at line 1, column 6"},
      // The command ending where a part must follow.
      {"memory", 30161, "Unexpected end of SQL command found at line 1, column 1"},
      {"t as", 30161, "Unexpected end of SQL command found at line 1, column 3"},
      {"t  password", 30161, "Unexpected end of SQL command found at line 1, column 4"},
      {"t x password", 30161, "Unexpected end of SQL command found at line 1, column 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    test::ExpectEngineError([&] { Read(c.sql); }, c.code, c.message);
  }
}

TEST(PseudonymTest, APseudonymIsOptionalAndAQuotedOneNeedsAs) {
  struct Case {
    const char* sql;
    bool found;
    const char* pseudonym;
    // Token index after the helper has run. It stays 0 when no pseudonym is found, so the caller
    // can still read that token as something else; "AS x" moves it to 2 because AS counts as a
    // token.
    int32_t position_after;
  };
  const Case cases[] = {
      {"x", true, "x", 1},
      {"AS x", true, "x", 2},
      {"as 'x y'", true, "x y", 2},
      {"[x y] z", true, "x y", 1},
      {"'x'", false, "unchanged", 0},
      {"where", false, "unchanged", 0},
      {",", false, "unchanged", 0},
      {"1", false, "unchanged", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TABSLexer lexer(c.sql, nullptr);
    lexer.GetNextCommand();
    auto statement = TABSSQLCommand::Create<PseudonymStatement>(lexer, nullptr);
    EXPECT_EQ(statement->Found, c.found);
    EXPECT_EQ(statement->Pseudonym, c.pseudonym);
    EXPECT_EQ(lexer.GetCurrentTokenNo(), c.position_after);
  }
  // GetNextCommand is left out here on purpose of the case: the lexer holds no command at all, and
  // the helper must answer false instead of raising an error.
  TABSLexer empty("", nullptr);
  auto statement = TABSSQLCommand::Create<PseudonymStatement>(empty, nullptr);
  EXPECT_FALSE(statement->Found);
}

// A statement whose parse reads the next token with a check.
class SpecifiedTokenStatement : public TABSSQLCommand {
 public:
  void Parse() override {
    GetCurrentToken();
    // Steps to the next token and then checks it against Kinds. The message is a format string
    // filled with the token's text, line and column, in that order.
    Result = GetNextSpecifiedToken(Kinds, Code, "Name expected, but '%s' found at line %d, column %d");
  }
  void Execute(TABSDataSet*, TABSExecuteArgs&) override {}

  bool Result = false;

 protected:
  friend class TABSSQLCommand;
  // Create passes its extra arguments on to this constructor. Kinds and Code have to be set here,
  // since Parse uses them before the caller gets the statement back.
  SpecifiedTokenStatement(TABSLexer& lexer, TABSDataSet* dataset, TTokenTypes kinds, int32_t code)
      : TABSSQLCommand(lexer, dataset), Kinds(kinds), Code(code) {}

 private:
  TTokenTypes Kinds;
  int32_t Code;
};

TEST(SpecifiedTokenTest, ChecksTheKindAndTheEndOfTheCommand) {
  const TTokenTypes names{TTokenType::tktString};
  // Returns the helper's result as a plain bool, copied out before the temporary statement and the
  // local lexer go away.
  auto run = [](const char* sql, TTokenTypes kinds, int32_t code) {
    TABSLexer lexer(sql, nullptr);
    lexer.GetNextCommand();
    return TABSSQLCommand::Create<SpecifiedTokenStatement>(lexer, nullptr, kinds, code)->Result;
  };
  EXPECT_TRUE(run("a b", names, 99000));
  test::ExpectEngineError([&] { run("a 1", names, 99000); }, 99000,
                          "Name expected, but '1' found at line 1, column 3");
  // Any kind passes an empty set; -1 checks nothing, not even the end.
  EXPECT_TRUE(run("a 1", TTokenTypes{}, 99000));
  EXPECT_TRUE(run("a 1", names, -1));
  // With the checks off, the result only says whether there was another token: "a 1" gives true
  // despite the wrong kind, and "a" gives false without an error.
  EXPECT_FALSE(run("a", names, -1));
  // At the end the caller's code gives way to 30161 at the last token read.
  test::ExpectEngineError([&] { run("  abc", names, 99000); }, 30161,
                          "Unexpected end of SQL command found at line 1, column 3");
}

TEST(SQLCommandTest, AnEndCheckOnAPrivateCommand) {
  // A statement's own command, made token by token as UPDATE makes its
  // inner SELECT, keeps the original places of the tokens.
  TABSLexer source("update t set a = 1 where b = 2 c", nullptr);
  source.GetNextCommand();
  TABSLexer own("", nullptr);
  // The lexer was built from empty text, so a command has to be added before there is anything for
  // AddToken to append to.
  own.AddCommand();
  for (const TToken& token : source.Commands(0).Tokens) own.AddToken(token);
  // A position equal to the count means that all tokens have been read. NativeErrorOf gives 0 when
  // the call raises nothing.
  own.SetCurrentTokenNo(own.TokenCount());
  EXPECT_EQ(test::NativeErrorOf([&] { CheckEndOfCommand(own); }), 0);
  // Steps back onto the last of the 11 tokens, "c" at index 10. The reported column 32 is its
  // place in the source text, which shows that the copied token kept its position.
  own.SetCurrentTokenNo(own.TokenCount() - 1);
  test::ExpectEngineError([&] { CheckEndOfCommand(own); }, 20260,
                          "End of SQL command expected, but 'c' found at line 1, column 32");
  // Past the end, and with no command at all, nothing is left.
  own.SetCurrentTokenNo(own.TokenCount() + 5);
  EXPECT_EQ(test::NativeErrorOf([&] { CheckEndOfCommand(own); }), 0);
  EXPECT_EQ(test::NativeErrorOf([&] { CheckEndOfCommand(TABSLexer("", nullptr)); }), 0);
}

TEST(SQLCommandTest, TheBaseHasNoResult) {
  TABSLexer lexer("t", nullptr);
  lexer.GetNextCommand();
  auto statement = TABSSQLCommand::Create<TableReferenceStatement>(lexer, nullptr);
  EXPECT_EQ(statement->GetResultCursor(), nullptr);
  EXPECT_EQ(statement->GetResultTable(), nullptr);
  EXPECT_EQ(statement->RowsAffected, 0);
  // This is the statement's own flag, separate from Reference.InMemory, which ParseTableName fills
  // in.
  EXPECT_FALSE(statement->InMemory);
}

}  // namespace sql_command_test
}  // namespace roz
