#include "engine/sql/processor/sql_processor.h"

#include <utility>

#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"

namespace roz {

namespace {

constexpr int32_t kNoCreatorCode = 30649;

}  // namespace

TABSSQLProcessor::TABSSQLProcessor(TABSDataSet* dataset)
    : Dataset(dataset), FCreators(DefaultStatementCreators()) {}

void TABSSQLProcessor::SetSQL(std::string text) {
  if (text != FSQL) FResultTables.Clear();
  FSQL = std::move(text);
}

TABSSQLProcessor::~TABSSQLProcessor() {
  // Statements before the lexer whose tokens they hold positions in.
  FCommands.clear();
  FLexer.reset();
}

TABSCursor* TABSSQLProcessor::ExecSQL() {
  RowsAffected = 0;
  ClearCommands();
  if (FLexer != nullptr && FLexer->SQLText() == FSQL) {
    // The same text is cut the same way: only the values change.
    try {
      FLexer->Rebind(&FParams);
    } catch (...) {
      FLexer.reset();
      throw;
    }
  } else {
    FLexer.reset();
    FLexer = std::make_unique<TABSLexer>(FSQL, &FParams);
  }
  while (ParseNextCommand(*FLexer)) {
    TABSSQLCommand& command = *FCommands.back();
    TABSExecuteArgs args{.ForDataset = true,
                         .RequestLive = RequestLive,
                         .Outer = {},
                         .ReadOnly = ReadOnly,
                         .ResultTables = &FResultTables};
    command.Execute(Dataset, args);
    ReadOnly = args.ReadOnly;
    RowsAffected += command.RowsAffected;
  }
  TABSSQLCommand* last = CurrentCommand();
  TABSCursor* cursor = last != nullptr ? last->GetResultCursor() : nullptr;
  if (cursor != nullptr) cursor->First();
  return cursor;
}

bool TABSSQLProcessor::ParseNextCommand(TABSLexer& lexer) {
  CheckCommandsPresent(lexer);
  if (!lexer.GetNextCommand()) return false;
  ClearCommands();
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
  FCommands.push_back(std::move(command));
  return true;
}

}  // namespace roz
