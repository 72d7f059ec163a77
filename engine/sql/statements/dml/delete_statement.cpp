/*
 * Runs DELETE by rewriting it as a SELECT that finds the rows, then deleting those rows by record
 * ID. Parse builds the query in a lexer of its own; Execute opens a row source over it, collects
 * the positions, deletes them and keeps the target table for a later run. KeepParse decides
 * whether the parsed form may be reused, and PrepareRerun marks the kept WHERE state for that.
 */
#include "engine/sql/statements/dml/delete_statement.h"

#include <vector>

#include "engine/core/memory/scope_guard.h"
#include "engine/core/errors/exception.h"
#include "engine/datasets/records/cursor_record_editor.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/lexer/token_errors.h"
#include "engine/sql/statements/dml/internal_select.h"
#include "engine/sql/statements/dml/statement_locks.h"
#include "engine/sql/statements/dml/target_rows.h"
#include "platform/db/database_error.h"

namespace roz {

namespace {

constexpr int32_t kDeleteLockCode = 20223;
constexpr int32_t kDerivedResultCode = 30752;

// The table a refused DELETE names: the first one its FROM clause reaches.
std::string DerivedResultName(const TABSSQLUnion& query) {
  // Follows the left branches of the union to its first SELECT, then the left sides of its joins:
  // "(a JOIN b) JOIN c" yields a. A reference that is not a table gives its pseudonym, and a query
  // without references gives an empty name.
  const TABSQueryExprNode* node = query.Root.get();
  while (node != nullptr && node->Kind != TABSQueryExprKind::Select) node = node->Left.get();
  if (node == nullptr || node->Select == nullptr || node->Select->References.empty()) return {};
  const TABSTableReference* reference = node->Select->References.front().get();
  while (reference->Kind == TABSReferenceKind::Join && reference->Left != nullptr) reference = reference->Left.get();
  return reference->Kind == TABSReferenceKind::Table ? reference->TableName : reference->Pseudonym;
}

}  // namespace

TABSSQLDelete::~TABSSQLDelete() {
  // The order is deliberate: kept WHERE state first, then the query, then the lexer it was parsed
  // from.
  kept_where_.Drop();
  Query.reset();
  QueryLexer.reset();
}

void TABSSQLDelete::Parse() {
  GetCurrentToken();
  // Copied because GetNextToken replaces Token, while the made SELECT and "*" tokens still need
  // the DELETE token.
  const TToken delete_token = Token;
  if (!GetNextToken()) {
    ThrowUnexpectedEnd(30224, Token);
  }
  QueryLexer = std::make_unique<TABSLexer>("", nullptr);
  QueryLexer->AddCommand();
  QueryLexer->AddToken(MadeWord("SELECT", delete_token));
  QueryLexer->AddToken(MadeToken(TTokenType::tktString, "*", delete_token));
  // The token after DELETE is already current, so it is added before moving on. "DELETE FROM t
  // WHERE a = 1" becomes "SELECT * FROM t WHERE a = 1".
  do {
    QueryLexer->AddToken(Token);
  } while (GetNextToken());
  Query = ParseInternalSelect(*QueryLexer, Dataset);
  SkipToEndOfCommand(Lexer);
}

bool TABSSQLDelete::KeepParse() {
  std::vector<const TABSVariant*> read;
  Query->CollectParameters(read);
  // Both conditions must hold, and PlanFromCopies is not called when the parameter check fails.
  // The list is moved away here and must not be read afterwards.
  const bool keep = CommandParametersAmong(Lexer, std::move(read)) && Query->PlanFromCopies();
  kept_target_.SetKeeping(keep);
  return keep;
}

void TABSSQLDelete::PrepareRerun() { kept_where_.MarkRerun(); }

void TABSSQLDelete::Execute(TABSDataSet* dataset, TABSExecuteArgs& args) {
  RowsAffected = 0;
  FoundThroughCursor = false;
  if (dataset == nullptr) throw EABSException(30744, "SELECT plan needs a query");
  // The scan's table goes when the statement is done, after every lock on it.
  ScopeGuard release_plan([this] { Query->Plan.reset(); });
  // The cursor path's target stays open for the next run, once the locks
  // are let go.
  std::unique_ptr<TABSTable> open_target;
  {
    TABSRowSource rows_from(*Query, kept_where_, *dataset, args, true, kDerivedResultCode, DerivedResultName(*Query),
                            kept_target_.Take(*dataset));
    FoundThroughCursor = rows_from.ThroughCursor();
    DeleteRows(rows_from);
    // The table has to be taken while rows_from still exists. If DeleteRows throws, neither this
    // nor Keep is reached.
    open_target = rows_from.TakeOpenTarget();
  }
  kept_target_.Keep(std::move(open_target), *dataset);
}

void TABSSQLDelete::DeleteRows(TABSRowSource& rows_from) {
  TABSTable& target = rows_from.Target();
  TABSLocalCursor& cursor = TableCursor(target);
  TABSLocalCursor& source_cursor = rows_from.ReadingCursor();
  // Declared before the statement locks, which hold a pointer to it, so it is destroyed after
  // them.
  TABSTableDataLock data_lock(source_cursor);
  const bool in_transaction = CursorInTransaction(source_cursor);
  std::unique_ptr<TABSStatementTableLocks> locks;
  if (!in_transaction) locks = std::make_unique<TABSStatementTableLocks>(source_cursor, &data_lock, kDeleteLockCode);
  // The positions first: deleting while a scan walks would move it.
  const std::vector<RecordID> rows = rows_from.CollectRows();
  if (in_transaction) {
    DeleteRecords(rows, target);
  } else {
    // Outside a transaction the deletions are gathered and committed together; an exception on the
    // way skips Commit.
    TABSDeferredChanges changes(cursor);
    DeleteRecords(rows, target);
    changes.Commit();
  }
}

void TABSSQLDelete::DeleteRecords(const std::vector<RecordID>& rows, TABSTable& target) {
  // Comes before the read-only check, so a DELETE that matches no row succeeds even on a read-only
  // table.
  if (rows.empty()) return;
  TABSLocalCursor& cursor = TableCursor(target);
  // The component's Delete refuses a read-only table at its first row.
  if (target.ReadOnly() || cursor.ReadOnly) throw platform::DatabaseError(&target, "Cannot modify a read-only dataset");
  TABSRecordEditor editor(cursor);
  for (const RecordID row : rows) {
    editor.Delete(row);
    // Counted after the deletion, so a failure at the third row leaves 2.
    ++RowsAffected;
  }
}

}  // namespace roz
