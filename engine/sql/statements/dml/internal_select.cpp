/*
 * Lets a statement that changes a table find its rows through a query of its own. Tokens made here
 * carry the position of an existing token, the lexer holding them is parsed as one whole query,
 * and that query is then run live to yield the table itself. A query whose result is not the table
 * is refused with the caller's error code.
 */
#include "engine/sql/statements/dml/internal_select.h"

#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/lexer/reserved_words.h"
#include "engine/sql/statements/sql_command.h"

namespace roz {

TToken MadeToken(TTokenType type, std::string text, const TToken& at) {
  TToken token;
  token.TokenType = type;
  token.Text = std::move(text);
  token.Line = at.Line;
  token.Column = at.Column;
  return token;
}

TToken MadeWord(std::string_view word, const TToken& at) {
  TToken token = MadeToken(TTokenType::tktReservedWord, std::string(word), at);
  // A negative id is replaced before the cast, since -1 would wrap to 65535 as a uint16_t.
  const int32_t id = FindReservedWord(word);
  token.ReservedWord = id < 0 ? kNoReservedWord : static_cast<uint16_t>(id);
  return token;
}

std::unique_ptr<TABSSQLUnion> ParseInternalSelect(TABSLexer& lexer, TABSDataSet* dataset) {
  // Parsing starts at the first token wherever the lexer stood, and the check below refuses tokens
  // the query leaves over.
  lexer.SetCurrentTokenNo(0);
  std::unique_ptr<TABSSQLUnion> query = TABSSQLCommand::Create<TABSSQLUnion>(lexer, dataset);
  CheckEndOfCommand(lexer);
  return query;
}

namespace {

[[noreturn]] void RaiseDerivedResult(int32_t refusal_code, const std::string& table_name) {
  throw EABSException(refusal_code, "Table '%s' cannot be changed: its rows come from a derived result",
                      {table_name});
}

// One SELECT over one named table, without grouping: only such a query can
// give the table itself as its result.
bool IsOneTableQuery(const TABSSQLUnion& query) {
  if (query.Root == nullptr || query.Root->Kind != TABSQueryExprKind::Select || query.Root->Select == nullptr) {
    return false;
  }
  const TABSSQLSelect& select = *query.Root->Select;
  // The size is tested first because front() on an empty list is undefined.
  return select.References.size() == 1 && select.References.front()->Kind == TABSReferenceKind::Table &&
         select.GroupByFields.Count() == 0 && select.HavingCondition == nullptr;
}

}  // namespace

TABSTable& ExecuteInternalSelect(TABSSQLUnion& query, TABSDataSet* dataset, const TABSExecuteArgs& args,
                                 int32_t refusal_code, const std::string& table_name) {
  // Refused before the query runs: a join or grouping would only fill work
  // tables.
  if (!IsOneTableQuery(query)) RaiseDerivedResult(refusal_code, table_name);
  TABSExecuteArgs live{.ForDataset = args.ForDataset, .RequestLive = true, .Outer = {}, .ReadOnly = args.ReadOnly};
  query.Execute(dataset, live);
  TABSTable* source = query.GetResultTable();
  // Passing the shape test is not enough: the plan must also report a table as its result. The
  // returned reference depends on the query's plan, so the query must outlive its use.
  if (query.Plan == nullptr || !query.Plan->IsTable || source == nullptr) {
    // Its result tables go at once, not with the statement.
    query.Plan.reset();
    RaiseDerivedResult(refusal_code, table_name);
  }
  return *source;
}

// Token numbers start at 0, so with 5 tokens the position becomes 5, one past the last.
void SkipToEndOfCommand(TABSLexer& lexer) { lexer.SetCurrentTokenNo(lexer.TokenCount()); }

}  // namespace roz
