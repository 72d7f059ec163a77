// TABSSQLCommand: the base of every statement, its protocol and the token
// helpers that all statement parsers share.
//
// A statement is made only through Create, which parses it at once, so no
// statement object exists unparsed. When Parse returns, the command's
// position stands on the first token the statement did not read (or past
// the end when it read all); the processor refuses a command with tokens
// left over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <string_view>
#include <utility>

#include "engine/datasets/table/database_and_table.h"
#include "engine/sql/lexer/lexer.h"
#include "engine/sql/lexer/token.h"
#include "engine/sql/lexer/token_errors.h"
#include "engine/sql/operators/outer_context.h"

namespace roz {

class IAlgebraOperator;
class TABSCursor;
class TABSDataSet;
class TABSDatabase;
class TABSTable;
class TABSResultTablePool;

// Execute's arguments; ReadOnly goes in and comes back set by statements
// that return rows.
struct TABSExecuteArgs {
  bool ForDataset = true;
  bool RequestLive = false;
  TABSOuterContext Outer;
  bool ReadOnly = false;
  // The processor's kept result tables; nil: each plan creates its own.
  TABSResultTablePool* ResultTables = nullptr;
  // The caller reads at most the result's first row and none of its
  // values (an existence test): a plain copy of one table's first row may
  // be read from the table itself.
  bool FirstRowOnly = false;
  // The caller reads the result's rows once, through the plan's root,
  // before the run ends (a subquery's answer): a plain copy of one table's
  // rows may be read from the table itself.
  bool ReadOnce = false;
  // The caller reads the result only through GetResultCursor (the
  // processor, for a query component): a window of the rows may be left to
  // the component's reader.
  bool ReadThroughCursor = false;
};

// [MEMORY] [database .] table [[AS] pseudonym] [PASSWORD 'text'].
struct TABSParsedTableName {
  std::string DatabaseName;  // the name or path of another database file
  std::string TableName;
  std::string Pseudonym;
  std::string Password;
  bool InMemory = false;
};

// The kinds ParseTableName accepts as a table name.
inline constexpr TTokenTypes kTableNameTokens{TTokenType::tktString, TTokenType::tktQuotedString,
                                              TTokenType::tktBracketedString, TTokenType::tktReservedWord,
                                              TTokenType::tktParameter};

// Raises 20260 "End of SQL command expected, but '%s' found at line %d,
// column %d" when the lexer's current command has a token at its position:
// a statement must not run with tokens of its command unread. Statements
// that parse a private command of their own check it with this too.
void CheckEndOfCommand(const TABSLexer& lexer);

// Whether every parameter token of the lexer's current command holds one
// of the values in `read` (the values a parse took into its constants).
bool CommandParametersAmong(const TABSLexer& lexer, std::vector<const TABSVariant*> read);

class TABSSQLCommand {
 public:
  virtual ~TABSSQLCommand();
  TABSSQLCommand(const TABSSQLCommand&) = delete;
  TABSSQLCommand& operator=(const TABSSQLCommand&) = delete;

  // Makes the statement and parses it from the lexer's current command; a
  // parse error frees it and passes on. Statement classes keep their
  // constructors protected and befriend this class.
  template <typename Statement, typename... Args>
  static std::unique_ptr<Statement> Create(TABSLexer& lexer, TABSDataSet* dataset, Args&&... args) {
    std::unique_ptr<Statement> statement(new Statement(lexer, dataset, std::forward<Args>(args)...));
    CountParse();
    statement->Parse();
    return statement;
  }
  // Statements parsed so far in the program, nested ones included (for
  // tests of what is parsed again).
  static int64_t ParseCount() noexcept;

  // ---- virtual operations ----
  virtual void Parse() = 0;
  virtual void Execute(TABSDataSet* dataset, TABSExecuteArgs& args) = 0;
  // The cursor over the result rows; nil for a statement without rows.
  virtual TABSCursor* GetResultCursor();
  virtual TABSTable* GetResultTable();
  // The table names and aliases a subquery of this statement sees around
  // it: this statement's own tables and those of the queries enclosing it.
  virtual void AddScopeNames(std::vector<std::string>& /*names*/) const {}

  // ---- a parse kept between runs ----
  // Right after the parse, with the lexer still on the statement's
  // command: makes the statement able to run again on later values of its
  // parameters without a new parse (planning then takes copies of what it
  // parsed). False, changing nothing, where the parse read more of a
  // parameter than a value that can change.
  virtual bool KeepParse() { return false; }
  // Before each run of a kept parse after the first: the parameters' new
  // values go into the parse, and answers kept from the last run go.
  virtual void PrepareRerun() {}
  // Frees what the last run left (plan, result), keeping the parse.
  virtual void ReleaseRun() noexcept {}

  // ---- token helpers ----
  // Token := the lexer's current (next) token; false at the end of the
  // command, where Token keeps the last line and column read.
  bool GetCurrentToken();
  bool GetNextToken();
  // Moves on and checks the token: at the end of the command 30161 (unless
  // error_code is -1); a kind outside a non-empty `kinds` raises error_code
  // with `message` formatted with the token's text, line and column.
  bool GetNextSpecifiedToken(TTokenTypes kinds, int32_t error_code, std::string_view message);
  bool GetNextSpecifiedToken(TTokenTypes kinds, int32_t error_code, TFoundTokenText text);
  // Reads a table reference from the current token on, leaving Token on
  // the token after it. 30230 (30231 after MEMORY) for a token that cannot
  // be a table name, 30238 for PASSWORD without a quoted text.
  TABSParsedTableName ParseTableName();
  // An optional pseudonym at the current token: AS name, or a plain name;
  // 30177 for AS without a name. False, without moving, when there is none.
  bool ParsePseudonym(std::string& pseudonym);
  // A name token's text; a parameter's value as text.
  static std::string TokenName(const TToken& token);

  TABSLexer& Lexer;            // positioned on this statement's command
  TToken Token;                // the current token, refreshed by the helpers
  TABSDataSet* Dataset;        // the owning query; not owned
  int32_t RowsAffected = 0;    // by the last Execute
  bool InMemory = false;       // set by statements whose table is named with MEMORY

 protected:
  TABSSQLCommand(TABSLexer& lexer, TABSDataSet* dataset) : Lexer(lexer), Dataset(dataset) {}

 private:
  static void CountParse() noexcept;
};

}  // namespace roz
