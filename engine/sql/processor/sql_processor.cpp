/*
 * Runs a script of SQL statements in order and returns the last one's cursor, moved to its first
 * row. ExecSQL reuses the lexer while the text is unchanged, NextStatement takes each statement
 * from a kept parse or parses it anew, and RunStatement executes it. FCurrent owns nothing: it
 * points at FParsed or at an entry of FKept. Kept parses carry over to the next call only while
 * statement shapes, schema version, session and database still match.
 */
#include "engine/sql/processor/sql_processor.h"

#include <utility>

#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/sql/planner/schema_version.h"

namespace roz {

namespace {

constexpr int32_t kNoCreatorCode = 30649;

// The statements after which a plan made before may name what is gone.
bool ChangesSchema(TABSStatementClass statement_class) {
  switch (statement_class) {
    case TABSStatementClass::CreateTable:
    case TABSStatementClass::CreateIndex:
    case TABSStatementClass::DropTable:
    case TABSStatementClass::DropIndex:
    case TABSStatementClass::AlterTable:
    case TABSStatementClass::RenameTable:
      return true;
    default:
      return false;
  }
}

}  // namespace

TABSSQLProcessor::TABSSQLProcessor(TABSDataSet* dataset)
    : Dataset(dataset), FCreators(DefaultStatementCreators()) {}

void TABSSQLProcessor::SetSQL(std::string text) {
  if (text != FSQL) FResultTables.Clear();
  FSQL = std::move(text);
}

TABSSQLProcessor::~TABSSQLProcessor() {
  // Statements before the lexer whose tokens they hold positions in.
  ClearCommands();
  DropKeptParses();
  FLexer.reset();
}

// A kept statement outlives its run, so it only releases what the run held; one in FParsed is
// destroyed.
void TABSSQLProcessor::ClearCommands() noexcept {
  if (FCurrent != nullptr && FCurrent != FParsed.get()) FCurrent->ReleaseRun();
  FCurrent = nullptr;
  FParsed.reset();
}

int32_t TABSSQLProcessor::KeptParseCount() const noexcept {
  int32_t count = 0;
  for (const auto& kept : FKept) count += kept != nullptr ? 1 : 0;
  return count;
}

void TABSSQLProcessor::DropKeptParses() noexcept {
  // FCurrent may point into FKept and would dangle after the clear; a statement in FParsed stays
  // current.
  if (FCurrent != nullptr && FCurrent != FParsed.get()) FCurrent = nullptr;
  FKept.clear();
}

bool TABSSQLProcessor::KeptParsesValid() const {
  if (FKeptSchemaVersion != SchemaVersion()) return false;
  if (Dataset == nullptr) return true;
  return Dataset->SessionName() == FKeptSessionName && Dataset->DatabaseName() == FKeptDatabaseName;
}

TABSCursor* TABSSQLProcessor::ExecSQL() {
  RowsAffected = 0;
  ClearCommands();
  bool same_shapes = false;
  if (FLexer != nullptr && FLexer->SQLText() == FSQL) {
    // The same text is cut the same way: only the values change.
    try {
      same_shapes = FLexer->Rebind(&FParams);
    } catch (...) {
      // After a failed rebind neither lexer nor parses are reused, so the next call starts from
      // the text again.
      DropKeptParses();
      FLexer.reset();
      throw;
    }
  } else {
    DropKeptParses();
    FLexer.reset();
    FLexer = std::make_unique<TABSLexer>(FSQL, &FParams);
  }
  if (!same_shapes || !KeptParsesValid()) DropKeptParses();
  while (NextStatement(*FLexer)) {
    // FParsedChangesSchema describes the last statement parsed, not a kept one being rerun. After
    // a CREATE TABLE it is still true when a kept SELECT follows, hence the pointer test.
    const bool changes_schema = FCurrent == FParsed.get() && FParsedChangesSchema;
    RunStatement(*FCurrent, changes_schema);
  }
  TABSSQLCommand* last = CurrentCommand();
  TABSCursor* cursor = last != nullptr ? last->GetResultCursor() : nullptr;
  if (cursor != nullptr) cursor->First();
  return cursor;
}

void TABSSQLProcessor::RunStatement(TABSSQLCommand& command, bool changes_schema) {
  TABSExecuteArgs args{.ForDataset = true,
                       .RequestLive = RequestLive,
                       .Outer = {},
                       .ReadOnly = ReadOnly,
                       .ResultTables = &FResultTables,
                       .ReadThroughCursor = true};
  try {
    command.Execute(Dataset, args);
  } catch (...) {
    // A structure change that failed half-way may have changed something.
    if (changes_schema) NoteSchemaChange();
    throw;
  }
  if (changes_schema) NoteSchemaChange();
  // The next statement starts with the value left in args. Neither this nor the row count is
  // updated when Execute throws.
  ReadOnly = args.ReadOnly;
  RowsAffected += command.RowsAffected;
}

bool TABSSQLProcessor::NextStatement(TABSLexer& lexer) {
  CheckCommandsPresent(lexer);
  // At the end of the script the last statement stays current, because ExecSQL still needs its
  // cursor.
  if (!lexer.GetNextCommand()) return false;
  ClearCommands();
  const auto index = static_cast<size_t>(lexer.CurrentCommand());
  if (index < FKept.size() && FKept[index] != nullptr) {
    FCurrent = FKept[index].get();
    FCurrent->PrepareRerun();
    return true;
  }
  ParseCurrentCommand(lexer);
  if (FParsed->KeepParse()) {
    // One stamp serves all kept parses, taken with the first. If a SELECT is kept at version 5 and
    // a DROP then moves it to 6, a later SELECT shares stamp 5, and the next ExecSQL drops both.
    if (KeptParseCount() == 0) {
      FKeptSchemaVersion = SchemaVersion();
      FKeptSessionName = Dataset != nullptr ? Dataset->SessionName() : std::string();
      FKeptDatabaseName = Dataset != nullptr ? Dataset->DatabaseName() : std::string();
    }
    // Slots follow statement positions, so statements that are not kept leave null entries.
    if (FKept.size() <= index) FKept.resize(index + 1);
    FKept[index] = std::move(FParsed);
    FCurrent = FKept[index].get();
  }
  return true;
}

bool TABSSQLProcessor::ParseNextCommand(TABSLexer& lexer) {
  CheckCommandsPresent(lexer);
  if (!lexer.GetNextCommand()) return false;
  ClearCommands();
  ParseCurrentCommand(lexer);
  return true;
}

void TABSSQLProcessor::ParseCurrentCommand(TABSLexer& lexer) {
  const TABSStatementClass statement_class = DispatchCommand(lexer);
  const TABSStatementCreator& creator = FCreators[static_cast<size_t>(statement_class)];
  if (!creator) {
    throw EABSException(kNoCreatorCode, "Statement %s is not available in this engine",
                        {StatementClassName(statement_class)});
  }
  std::unique_ptr<TABSSQLCommand> command = creator(lexer, Dataset);
  // A statement never runs with tokens of its command unread: they would be
  // dropped silently (a misspelt WHERE would widen a DELETE to every row).
  CheckEndOfCommand(lexer);
  // Stored only after the end check: if that throws, the new command is destroyed and FCurrent
  // stays null.
  FParsed = std::move(command);
  FCurrent = FParsed.get();
  FParsedChangesSchema = ChangesSchema(statement_class);
}

}  // namespace roz
