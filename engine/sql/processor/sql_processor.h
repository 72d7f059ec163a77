// TABSSQLProcessor: runs an SQL text command by command. The lexer cuts the
// text; each command becomes the statement its first keyword calls for,
// which parses itself, is checked for tokens left over, and runs. The
// last statement is kept so that its result cursor stays valid until the
// next run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/lexer/lexer.h"
#include "engine/sql/lexer/sql_params.h"
#include "engine/sql/operators/result_table_pool.h"
#include "engine/sql/processor/statement_dispatch.h"
#include "engine/sql/statements/sql_command.h"

namespace roz {

class TABSCursor;
class TABSDataSet;

class TABSSQLProcessor {
 public:
  // The dataset is the owning query, handed to every statement; not owned.
  explicit TABSSQLProcessor(TABSDataSet* dataset);
  virtual ~TABSSQLProcessor();
  TABSSQLProcessor(const TABSSQLProcessor&) = delete;
  TABSSQLProcessor& operator=(const TABSSQLProcessor&) = delete;

  // The text in the engine code page. Another text lets the result tables
  // kept for this one go.
  void SetSQL(std::string text);
  const std::string& SQL() const noexcept { return FSQL; }
  TABSSQLParams& Params() noexcept { return FParams; }

  // Runs every command; a text already cut is not cut again, its
  // parameter marks only take the values now given, and a statement whose
  // parse was kept (a query whose parameters are plain values) runs again
  // without a new parse while the values keep their types, no table
  // structure changed (SchemaVersion) and the query's session and database
  // are the same. Lexer errors come before anything runs; a failing
  // statement stops the run, leaving the earlier ones done. Returns the
  // last statement's result cursor on its first record, or nil; it is
  // borrowed and stays valid until the next run, ClearCommands or the
  // processor's end.
  TABSCursor* ExecSQL();
  void Execute() { ExecSQL(); }
  // Moves to the lexer's next command and creates its statement; false
  // when no command is left. 30145 for a text without commands, 20260 for
  // a statement that left tokens of its command unread.
  bool ParseNextCommand(TABSLexer& lexer);
  // Ends the last run: its statement goes, or gives back its plan and
  // result where its parse is kept.
  void ClearCommands() noexcept;
  // Statements whose parse is kept for the next run of the text.
  int32_t KeptParseCount() const noexcept;

  // Tests put statements of their own here.
  void SetStatementCreators(const TABSStatementCreators& creators) { FCreators = creators; }

  TABSLexer* Lexer() const noexcept { return FLexer.get(); }
  TABSResultTablePool& ResultTables() noexcept { return FResultTables; }
  // The statement being run, and after a run the last one; nil when none.
  TABSSQLCommand* CurrentCommand() const noexcept { return FCurrent; }

  TABSDataSet* Dataset;
  bool ReadOnly = false;
  bool RequestLive = false;
  int64_t RowsAffected = 0;

 private:
  std::string FSQL;
  TABSSQLParams FParams;
  TABSStatementCreators FCreators;
  // The result tables of the last run, emptied, for the next run of the
  // same text; declared before the statements, whose plans give theirs
  // back here as they go.
  TABSResultTablePool FResultTables;
  // The statement of the command at the lexer's position, kept or not;
  // Execute for it stops at the first failure like ExecSQL.
  bool NextStatement(TABSLexer& lexer);
  // Parses the lexer's current command into FParsed, which becomes current.
  void ParseCurrentCommand(TABSLexer& lexer);
  void RunStatement(TABSSQLCommand& command, bool changes_schema);
  // Whether the kept parses still fit the query and the tables.
  bool KeptParsesValid() const;
  void DropKeptParses() noexcept;

  // Declared before the statements, so that they go first: they read the
  // lexer's tokens.
  std::unique_ptr<TABSLexer> FLexer;
  // The statement being run or last run; borrowed from one of the two
  // below.
  TABSSQLCommand* FCurrent = nullptr;
  std::unique_ptr<TABSSQLCommand> FParsed;  // parsed for this run only
  bool FParsedChangesSchema = false;
  // Kept parses by command number; null where none is kept.
  std::vector<std::unique_ptr<TABSSQLCommand>> FKept;
  // What the kept parses were made under.
  uint64_t FKeptSchemaVersion = 0;
  std::string FKeptSessionName;
  std::string FKeptDatabaseName;
};

// The processor a query makes; it has nothing of its own.
class TABSLocalSQLProcessor : public TABSSQLProcessor {
 public:
  using TABSSQLProcessor::TABSSQLProcessor;
};

}  // namespace roz
