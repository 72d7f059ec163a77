#include "engine/sql/statements/dml/delete_statement.h"

#include <vector>

#include "engine/core/memory/scope_guard.h"
#include "engine/core/errors/exception.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/statement_storage.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/statements/dml/internal_select.h"
#include "engine/sql/statements/dml/statement_locks.h"

namespace roz {

namespace {

constexpr int32_t kDeleteLockCode = 20223;
constexpr int32_t kDerivedResultCode = 30752;

// Deletes under the cursor's deferred-commit mark: committed once at the
// end, rolled back when a row fails.
template <typename Work>
void UnderMark(TABSLocalCursor& cursor, Work work) {
  cursor.MarkModified();
  try {
    work();
  } catch (...) {
    try {
      cursor.RollbackChanges();
      cursor.CommitChanges();
    } catch (...) {
      // The delete's own error is the one to report.
    }
    throw;
  }
  cursor.CommitChanges();
}

// The table a refused DELETE names: the first one its FROM clause reaches.
std::string DerivedResultName(const TABSSQLUnion& query) {
  const TABSQueryExprNode* node = query.Root.get();
  while (node != nullptr && node->Kind != TABSQueryExprKind::Select) node = node->Left.get();
  if (node == nullptr || node->Select == nullptr || node->Select->References.empty()) return {};
  const TABSTableReference* reference = node->Select->References.front().get();
  while (reference->Kind == TABSReferenceKind::Join && reference->Left != nullptr) reference = reference->Left.get();
  return reference->Kind == TABSReferenceKind::Table ? reference->TableName : reference->Pseudonym;
}

}  // namespace

TABSSQLDelete::~TABSSQLDelete() {
  Query.reset();
  QueryLexer.reset();
}

void TABSSQLDelete::Parse() {
  GetCurrentToken();
  const TToken delete_token = Token;
  if (!GetNextToken()) {
    throw EABSException(30224, "Unexpected end of SQL command found at line %d, column %d",
                        {Token.Line, Token.Column});
  }
  QueryLexer = std::make_unique<TABSLexer>("", nullptr);
  QueryLexer->AddCommand();
  QueryLexer->AddToken(MadeWord("SELECT", delete_token));
  QueryLexer->AddToken(MadeToken(TTokenType::tktString, "*", delete_token));
  do {
    QueryLexer->AddToken(Token);
  } while (GetNextToken());
  Query = ParseInternalSelect(*QueryLexer, Dataset);
  SkipToEndOfCommand(Lexer);
}

void TABSSQLDelete::Execute(TABSDataSet* dataset, TABSExecuteArgs& args) {
  RowsAffected = 0;
  UsedRecordBitmap = false;
  if (dataset == nullptr) throw EABSException(30744, "SELECT plan needs a query");
  // The scan's table goes when the statement is done, after every lock on it.
  ScopeGuard release_plan([this] { Query->Plan.reset(); });
  TABSTable& source = ExecuteInternalSelect(*Query, dataset, args, kDerivedResultCode, DerivedResultName(*Query));
  TABSLocalCursor& source_cursor = TableCursor(source);
  TABSTableDataLock data_lock(source_cursor);
  const bool in_transaction = CursorInTransaction(source_cursor);
  std::unique_ptr<TABSStatementTableLocks> locks;
  if (!in_transaction) locks = std::make_unique<TABSStatementTableLocks>(source_cursor, &data_lock, kDeleteLockCode);
  source.MoveFirst();
  if (HasActiveRecordBitmap(source_cursor)) {
    UsedRecordBitmap = true;
    DeleteThroughBitmap(source, source_cursor, !in_transaction);
  } else {
    DeleteByPositions(source, !in_transaction);
  }
}

void TABSSQLDelete::DeleteThroughBitmap(TABSTable& source, TABSLocalCursor& cursor, bool deferred) {
  auto work = [&] {
    while (!source.Eof()) {
      source.Delete();
      ++RowsAffected;
    }
  };
  if (deferred) {
    UnderMark(cursor, work);
  } else {
    work();
  }
}

void TABSSQLDelete::DeleteByPositions(TABSTable& source, bool deferred) {
  // The positions first: deleting while the scan walks would move it.
  std::vector<platform::OptionalBookmark> rows;
  while (!source.Eof()) {
    rows.push_back(source.GetBookmark());
    source.MoveNext();
  }
  TABSTable target;
  target.SetDatabaseName(source.DatabaseName());
  target.SetSessionName(source.SessionName());
  target.SetTableName(source.TableName());
  target.SetInMemory(source.InMemory());
  target.Open();
  auto work = [&] {
    for (const platform::OptionalBookmark& row : rows) {
      target.GotoBookmark(row);
      target.Delete();
      ++RowsAffected;
    }
  };
  if (deferred) {
    UnderMark(TableCursor(target), work);
  } else {
    work();
  }
}

}  // namespace roz
