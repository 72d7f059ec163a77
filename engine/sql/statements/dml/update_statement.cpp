#include "engine/sql/statements/dml/update_statement.h"

#include <cctype>
#include <optional>
#include <utility>

#include "engine/core/memory/scope_guard.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/records/cursor_record_editor.h"
#include "engine/datasets/records/record_values.h"
#include "engine/datasets/errors/engine_error.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/statement_storage.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/subqueries/subquery_node.h"
#include "engine/sql/expressions/system_node.h"
#include "engine/sql/lexer/reserved_words.h"
#include "engine/sql/lexer/token_errors.h"
#include "engine/sql/statements/dml/internal_select.h"
#include "engine/sql/statements/dml/target_rows.h"
#include "engine/sql/statements/dml/statement_locks.h"
#include "engine/sql/statements/dml/quiet_cancel.h"
#include "platform/db/database_error.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

constexpr int32_t kUpdateLockCode = 20223;
constexpr int32_t kDerivedResultCode = 30751;
constexpr int32_t kValueExpectedCode = 30753;

std::string UpperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Conflicts with another process, which a later attempt may not meet: a
// record or the table locked, a record changed or deleted meanwhile.
bool IsRetryableConflict(const EABSEngineError& error) {
  switch (error.ErrorCode()) {
    case rrRecordLocked:
    case rrTableLocked:
    case rrChangedOnEdit:
    case rrDeletedOnEdit: return true;
    default: return false;
  }
}

}  // namespace

TABSSQLUpdate::~TABSSQLUpdate() {
  kept_where_.Drop();
  // The query's plan reads the private lexer's tokens.
  Query.reset();
  QueryLexer.reset();
}

std::unique_ptr<TABSExpression> TABSSQLUpdate::NewExpression() const {
  auto expression = std::make_unique<TABSExpression>();
  expression->State.InMemory = Table.InMemory || (Dataset != nullptr && Dataset->InMemory());
  if (Dataset != nullptr) {
    expression->State.DatabaseName = Dataset->DatabaseName();
    expression->State.SessionName = Dataset->SessionName();
  }
  expression->State.Token = Token;
  return expression;
}

void TABSSQLUpdate::Parse() {
  if (!GetCurrentToken()) throw EABSException(30216, "Blank SQL command");
  const TToken update_token = Token;
  GetNextToken();
  if (!kTableNameTokens.Contains(Token.TokenType)) {
    ThrowAtFound(30217, TFoundTokenText::TableNameExpected, Token);
  }
  Table = ParseTableName();
  if (!IsReservedWord(Token, ReservedWordId("SET"))) ThrowTokenExpected(30220, "SET", Token);
  GetNextToken();
  if (Token.TokenType == TTokenType::tktLeftParenthesis) {
    ParseRowForm();
  } else {
    ParseListForm();
  }
  BuildQueryLexer(update_token);
  Query = ParseInternalSelect(*QueryLexer, Dataset);
  SkipToEndOfCommand(Lexer);
}

void TABSSQLUpdate::ParseSetColumn() {
  Columns.push_back(Token.Text);
  GetNextToken();
  // Only the table's own name may qualify a column, not its pseudonym.
  if (Token.TokenType == TTokenType::tktDot && UpperAscii(Columns.back()) == UpperAscii(Table.TableName)) {
    GetNextToken();
    Columns.back() = Token.Text;
    GetNextToken();
  }
}

void TABSSQLUpdate::ParseRowForm() {
  RowForm = true;
  GetNextToken();
  while (true) {
    ParseSetColumn();
    if (Token.TokenType != TTokenType::tktComma) break;
    GetNextToken();
  }
  if (Token.TokenType != TTokenType::tktRightParenthesis) ThrowTokenExpected(30494, ")", Token);
  GetNextToken();
  if (Token.Text != "=") ThrowTokenExpected(30495, "=", Token);
  GetNextToken();
  RowSource = NewExpression();
  if (RowSource->ParseSubqueryExpression(this, Lexer) == nullptr) {
    throw EABSException(kValueExpectedCode, "Value expected, but '%s' found at line %d, column %d",
                        {Token.Text, Token.Line, Token.Column});
  }
  RowSource->State.Lexer = nullptr;
  GetCurrentToken();
}

void TABSSQLUpdate::ParseListForm() {
  while (true) {
    ParseSetColumn();
    if (Token.Text != "=" || Token.TokenType == TTokenType::tktQuotedString) ThrowTokenExpected(30221, "=", Token);
    GetNextToken();
    std::unique_ptr<TABSExpression> value = NewExpression();
    if (value->ParseValue(this, Lexer) == nullptr) {
      throw EABSException(kValueExpectedCode, "Value expected, but '%s' found at line %d, column %d",
                          {Token.Text, Token.Line, Token.Column});
    }
    value->State.Lexer = nullptr;
    Values.push_back(std::move(value));
    if (!GetCurrentToken() || IsReservedWord(Token, ReservedWordId("WHERE"))) return;
    if (Token.TokenType != TTokenType::tktComma) ThrowTokenExpected(30222, ",", Token);
    if (!GetNextToken()) {
      ThrowUnexpectedEnd(30223, Token);
    }
  }
}

void TABSSQLUpdate::BuildQueryLexer(const TToken& update_token) {
  QueryLexer = std::make_unique<TABSLexer>("", nullptr);
  QueryLexer->AddCommand();
  const TToken& at = update_token;
  QueryLexer->AddToken(MadeWord("SELECT", at));
  QueryLexer->AddToken(MadeToken(TTokenType::tktString, "*", at));
  QueryLexer->AddToken(MadeWord("FROM", at));
  if (Table.InMemory) QueryLexer->AddToken(MadeWord("MEMORY", at));
  if (!Table.DatabaseName.empty()) {
    QueryLexer->AddToken(MadeToken(TTokenType::tktQuotedString, Table.DatabaseName, at));
    QueryLexer->AddToken(MadeToken(TTokenType::tktDot, ".", at));
  }
  QueryLexer->AddToken(MadeToken(TTokenType::tktString, Table.TableName, at));
  if (!Table.Pseudonym.empty()) QueryLexer->AddToken(MadeToken(TTokenType::tktString, Table.Pseudonym, at));
  if (!Table.Password.empty()) {
    QueryLexer->AddToken(MadeWord("PASSWORD", at));
    QueryLexer->AddToken(MadeToken(TTokenType::tktQuotedString, Table.Password, at));
  }
  if (GetCurrentToken() && IsReservedWord(Token, ReservedWordId("WHERE"))) {
    // The WHERE tail keeps its own places, so its errors point into the text.
    do {
      QueryLexer->AddToken(Token);
    } while (GetNextToken());
  }
}

void TABSSQLUpdate::TakeRowValues(TABSLocalCursor& cursor, TABSVariant* taken) {
  // The values see the changes of the rows before theirs: their subqueries
  // that read the table answer each row anew, and within the row reuse
  // their answers as a query does.
  if (ValuesHoldSubquery()) {
    for (std::unique_ptr<TABSExpression>& value : Values) ForgetSubqueryAnswers(value->Root(), Table.TableName);
    if (RowSource != nullptr) ForgetSubqueryAnswers(RowSource->Root(), Table.TableName);
  }
  if (RowForm) {
    // The subquery's first row, one value per listed column; a column the
    // subquery does not give has no value (30359).
    RowSource->AssignRecordBuffer(cursor.CurrentRecordBuffer, 0);
    TABSExprNode& source = *RowSource->Root();
    source.CalculateRowValues();
    for (size_t i = 0; i < Columns.size(); ++i) {
      const TABSVariant* value = source.GetRowValue(static_cast<int32_t>(i));
      if (value == nullptr) throw EABSException(30359, "Value is Null");
      taken[i].Assign(*value, CopyMode::Copy);
    }
    return;
  }
  for (size_t i = 0; i < Values.size(); ++i) {
    Values[i]->AssignRecordBuffer(cursor.CurrentRecordBuffer, 0);
    const TABSVariant* value = Values[i]->GetValue(KeepNull::Yes);
    if (value == nullptr) throw EABSException(30359, "Value is Null");
    taken[i].Assign(*value, CopyMode::Copy);
  }
}

void TABSSQLUpdate::UpdateRecords(const std::vector<RecordID>& rows, const TABSTable& target,
                                  TABSRecordEditor* editor, const TABSRecordTargets& targets) {
  // As the component's fields would: the SET columns are looked up once
  // the rows are found, rows or none, and a read-only table refuses the
  // first row's edit.
  for (size_t i = 0; i < Columns.size(); ++i) {
    if (targets.Columns[i] == TABSRecordTargets::kMissing) {
      throw platform::DatabaseError(&target, "Field '" + platform::EngineToUtf8(Columns[i]) + "' not found");
    }
  }
  if (rows.empty()) return;
  if (editor == nullptr) throw platform::DatabaseError(&target, "Cannot modify a read-only dataset");
  // Every value is taken from the row as the edit found it, before the
  // first assignment, so `set a = b, b = a` swaps. The values' blocks are
  // kept from run to run.
  if (taken_ == nullptr) taken_.reset(new TABSVariant[Columns.size()]);
  TABSVariant* taken = taken_.get();
  for (const RecordID row : rows) {
    editor->Start(row);
    try {
      TakeRowValues(editor->Cursor(), taken);
      for (size_t i = 0; i < Columns.size(); ++i) editor->Assign(targets.All[targets.Columns[i]], &taken[i]);
      editor->CheckRequired(targets.All);
      editor->Post();
    } catch (...) {
      CancelQuietly(*editor);
      throw;
    }
    ++RowsAffected;
  }
}

void TABSSQLUpdate::DescribeRecordTarget(const TABSTable& target, TABSRecordTargets& targets) const {
  TABSLocalCursor& cursor = TableCursor(target);
  targets.ReadOnly = target.ReadOnly() || cursor.ReadOnly;
  targets.All = RecordFieldsOf(cursor);
  CheckRecordLevelTypes(targets.All);
  targets.Columns.clear();
  for (const std::string& column : Columns) {
    const TABSRecordField* field = FindRecordField(targets.All, platform::EngineToUtf8(column));
    targets.Columns.push_back(field == nullptr ? TABSRecordTargets::kMissing
                                               : static_cast<size_t>(field - targets.All.data()));
  }
}

bool TABSSQLUpdate::ValuesHoldSubquery() {
  // The trees stay as parsed from run to run: looked at once.
  if (!values_hold_subquery_.has_value()) {
    bool holds = RowSource != nullptr;
    for (const std::unique_ptr<TABSExpression>& value : Values) holds = holds || HoldsSubquery(value->Root());
    values_hold_subquery_ = holds;
  }
  return *values_hold_subquery_;
}

bool TABSSQLUpdate::CursorPathAllowed() {
  // A subquery of the values names the rows through the internal SELECT's
  // scan.
  return !RowForm && !ValuesHoldSubquery();
}

void TABSSQLUpdate::AddScopeNames(std::vector<std::string>& names) const {
  names.push_back(Table.TableName);
  if (!Table.Pseudonym.empty()) names.push_back(Table.Pseudonym);
}

namespace {

// The roots of the SET values, and of the row subquery where there is one.
template <typename Visit>
void ForEachValueRoot(const TABSSQLUpdate& update, Visit visit) {
  for (const std::unique_ptr<TABSExpression>& value : update.Values) visit(value->Root());
  if (update.RowSource != nullptr) visit(update.RowSource->Root());
}

}  // namespace

bool TABSSQLUpdate::KeepParse() {
  std::vector<const TABSVariant*> read;
  ForEachValueRoot(*this, [&read](TABSExprNode* root) {
    CollectParameters(root, read);
    CollectSubqueryParameters(root, read);
  });
  Query->CollectParameters(read);
  const bool keep = CommandParametersAmong(Lexer, std::move(read)) && Query->PlanFromCopies();
  kept_target_.SetKeeping(keep);
  keeps_parse_ = keep;
  rerun_nodes_.Clear();
  if (keep) ForEachValueRoot(*this, [this](TABSExprNode* root) { rerun_nodes_.Collect(root); });
  return keep;
}

void TABSSQLUpdate::PrepareRerun() {
  rerun_nodes_.Renew();
  kept_where_.MarkRerun();
}

void TABSSQLUpdate::Execute(TABSDataSet* dataset, TABSExecuteArgs& args) {
  RowsAffected = 0;
  FoundThroughCursor = false;
  if (dataset == nullptr) throw EABSException(30744, "SELECT plan needs a query");
  // The scan's table goes when the statement is done, after every lock on it.
  const bool subqueries = ValuesHoldSubquery();
  ScopeGuard release_plan([this, subqueries] {
    Query->Plan.reset();
    if (!subqueries) return;
    // A kept parse keeps its subqueries' parsed queries for the next run.
    ForEachValueRoot(*this, [this](TABSExprNode* root) {
      if (keeps_parse_) {
        EndSubqueryRuns(root);
      } else {
        ReleaseSubqueryResults(root);
      }
    });
  });
  // Only the target's cursor is opened: the rows are changed record by
  // record, never through the component's fields. The cursor path's
  // target stays open for the next run, once the locks are let go.
  std::unique_ptr<TABSTable> open_target;
  {
    std::unique_ptr<TABSTable> kept = kept_target_.Take(*dataset);
    const bool opened = kept == nullptr;
    TABSRowSource rows_from(*Query, kept_where_, *dataset, args, CursorPathAllowed(), kDerivedResultCode, Table.TableName,
                            std::move(kept));
    FoundThroughCursor = rows_from.ThroughCursor();
    // A table kept open since the last run has the same fields.
    if (opened || !FoundThroughCursor) DescribeRecordTarget(rows_from.Target(), record_targets_);
    ChangeRows(rows_from);
    open_target = rows_from.TakeOpenTarget();
  }
  kept_target_.Keep(std::move(open_target), *dataset);
}

void TABSSQLUpdate::ChangeRows(TABSRowSource& rows_from) {
  TABSTable& target = rows_from.Target();
  const TABSRecordTargets& targets = record_targets_;
  TABSLocalCursor& cursor = TableCursor(target);
  TABSLocalCursor& source_cursor = rows_from.ReadingCursor();
  std::optional<TABSRecordEditor> editor;
  if (!targets.ReadOnly) editor.emplace(cursor);
  TABSTableDataLock data_lock(source_cursor);
  // Bound once: each row only hands its buffer over.
  // A subquery names the row's columns as the scanned table's.
  for (std::unique_ptr<TABSExpression>& value : Values) {
    if (ValuesHoldSubquery()) SetSubqueryScanOperator(value->Root(), Query->Plan.get());
    value->BindToCursor(cursor, nullptr, nullptr);
  }
  if (RowSource != nullptr) {
    SetSubqueryScanOperator(RowSource->Root(), Query->Plan.get());
    RowSource->BindToCursor(cursor, nullptr, nullptr);
  }
  auto update_rows = [&] { UpdateRecords(rows_from.CollectRows(), target, editor ? &*editor : nullptr, targets); };

  if (CursorInTransaction(cursor)) {
    update_rows();
    return;
  }
  const bool retry_conflicts = IsDiskTable(cursor);
  for (int32_t attempt = 1;; ++attempt) {
    RowsAffected = 0;
    {
      TABSStatementTableLocks locks(source_cursor, &data_lock, kUpdateLockCode);
      try {
        TABSDeferredChanges changes(cursor);
        update_rows();
        changes.Commit();
        return;
      } catch (const EABSEngineError& error) {
        if (!retry_conflicts || !IsRetryableConflict(error) || attempt >= kAttempts) throw;
      }
    }
    data_lock.Release();
    PauseBetweenLockTries(kAttemptPauseMs);
    data_lock.Retake();
  }
}

}  // namespace roz
