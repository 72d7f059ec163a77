#include "engine/sql/statements/dml/insert_statement.h"

#include <algorithm>
#include <utility>

#include "engine/core/containers/unique_name.h"
#include "engine/core/errors/exception.h"
#include "engine/datasets/dataset/field_value_copy.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/dataset/record_appender.h"
#include "engine/datasets/dataset/record_copier.h"
#include "engine/datasets/dataset/record_values.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/lexer/reserved_words.h"
#include "engine/sql/statements/dml/assign_value.h"
#include "engine/sql/statements/dml/statement_locks.h"
#include "engine/sql/statements/dml/quiet_cancel.h"
#include "platform/db/field.h"
#include "platform/os/errors.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

constexpr const char* kUnexpectedEndMessage = "Unexpected end of SQL command found at line %d, column %d";
constexpr const char* kTableNameMessage = "Table name expected, but '%s' found at line %d, column %d";
constexpr const char* kTokenExpectedMessage = "Token '%s' expected, but '%s' found at line %d, column %d";

constexpr int32_t kImportFailedCode = 30750;
constexpr int32_t kInsertLockCode = 20224;

constexpr TTokenTypes kTargetTokens{TTokenType::tktString, TTokenType::tktQuotedString,
                                    TTokenType::tktBracketedString, TTokenType::tktReservedWord,
                                    TTokenType::tktParameter};
constexpr TTokenTypes kTableAfterDotTokens{TTokenType::tktString, TTokenType::tktQuotedString,
                                           TTokenType::tktBracketedString, TTokenType::tktParameter};
constexpr TTokenTypes kPasswordTokens{TTokenType::tktQuotedString, TTokenType::tktParameter};
constexpr TTokenTypes kColumnTokens{TTokenType::tktString, TTokenType::tktQuotedString,
                                    TTokenType::tktBracketedString, TTokenType::tktReservedWord};

bool IsSelectWord(const TToken& token) { return IsReservedWord(token, ReservedWordId("SELECT")); }

// The work table of INSERT ... SELECT goes on every way out, also when the
// import, the lock or the copy failed.
class WorkTableGuard {
 public:
  explicit WorkTableGuard(TABSTable& table) : table_(table) {}
  ~WorkTableGuard() {
    try {
      table_.Close();
      if (table_.Exists()) table_.DeleteTable();
    } catch (...) {
      // The statement's own error is the one to report.
    }
  }
  WorkTableGuard(const WorkTableGuard&) = delete;
  WorkTableGuard& operator=(const WorkTableGuard&) = delete;

 private:
  TABSTable& table_;
};

// The target's field for the i-th value: the listed column, or the
// table's i-th field without a list.
platform::Field& TargetField(TABSTable& target, const std::vector<std::string>& columns, size_t i) {
  if (columns.empty()) {
    if (i >= static_cast<size_t>(target.FieldCount())) throw platform::EListError(static_cast<int64_t>(i));
    return target.Fields(static_cast<int32_t>(i));
  }
  if (i >= columns.size()) throw platform::EListError(static_cast<int64_t>(i));
  return target.FieldByNameOrFail(platform::EngineToUtf8(columns[i]));
}

// The fields the values of rows of up to `width` values go to, as
// positions in `all` (every field of the table). False where the field
// path must run: a value with no field (that path raises its error at the
// row and value where it meets it) or a type written only through fields.
bool RecordTargets(const std::vector<TABSRecordField>& all, const std::vector<std::string>& columns, size_t width,
                   std::vector<size_t>& targets) {
  for (const TABSRecordField& field : all) {
    if (!IsRecordLevelType(field.DataType)) return false;
  }
  if (columns.empty() ? width > all.size() : width > columns.size()) return false;
  targets.clear();
  for (size_t i = 0; i < width; ++i) {
    if (columns.empty()) {
      targets.push_back(i);
      continue;
    }
    const TABSRecordField* field = FindRecordField(all, platform::EngineToUtf8(columns[i]));
    if (field == nullptr) return false;
    targets.push_back(static_cast<size_t>(field - all.data()));
  }
  return true;
}

}  // namespace

TABSSQLInsert::~TABSSQLInsert() = default;

void TABSSQLInsert::RaiseUnexpectedEnd(int32_t code) const {
  throw EABSException(code, kUnexpectedEndMessage, {Token.Line, Token.Column});
}

void TABSSQLInsert::Parse() {
  if (!GetCurrentToken()) throw EABSException(30204, "Blank SQL command");
  if (!GetNextToken()) RaiseUnexpectedEnd(30205);
  if (!IsReservedWord(Token, ReservedWordId("INTO"))) {
    throw EABSException(30206, kTokenExpectedMessage, {std::string("INTO"), Token.Text, Token.Line, Token.Column});
  }
  GetNextToken();
  if (!kTargetTokens.Contains(Token.TokenType)) {
    throw EABSException(30207, kTableNameMessage, {Token.Text, Token.Line, Token.Column});
  }
  if (IsReservedWord(Token, ReservedWordId("MEMORY"))) {
    InMemory = true;
    GetNextToken();
    if (!kTargetTokens.Contains(Token.TokenType)) {
      throw EABSException(30208, kTableNameMessage, {Token.Text, Token.Line, Token.Column});
    }
  }
  TableName = TokenName(Token);
  if (!GetNextToken()) RaiseUnexpectedEnd(30209);
  if (Token.TokenType == TTokenType::tktDot) {
    GetNextToken();
    if (!kTableAfterDotTokens.Contains(Token.TokenType)) {
      throw EABSException(30493, kTableNameMessage, {Token.Text, Token.Line, Token.Column});
    }
    DatabaseName = std::move(TableName);
    TableName = TokenName(Token);
    GetNextToken();
  }
  if (IsReservedWord(Token, ReservedWordId("PASSWORD"))) {
    GetNextToken();
    if (!kPasswordTokens.Contains(Token.TokenType)) {
      throw EABSException(30210,
                          "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, "
                          "column %d",
                          {Token.Text, Token.Line, Token.Column});
    }
    Password = TokenName(Token);
    if (!GetNextToken()) RaiseUnexpectedEnd(30211);
  }
  if (Token.TokenType == TTokenType::tktLeftParenthesis) {
    TToken next;
    Lexer.LookNextToken(next);
    if (!IsSelectWord(next)) ParseColumnList();
  }
  if (IsReservedWord(Token, ReservedWordId("VALUES"))) {
    ParseValues();
  } else {
    ParseSelect();
  }
}

void TABSSQLInsert::ParseColumnList() {
  while (true) {
    GetNextToken();
    if (!kColumnTokens.Contains(Token.TokenType)) {
      throw EABSException(2156, "Field name expected, but '%s' found at line %d, column %d",
                          {Token.Text, Token.Line, Token.Column});
    }
    Columns.push_back(Token.Text);
    GetNextToken();
    if (Token.TokenType == TTokenType::tktRightParenthesis) break;
    if (Token.TokenType != TTokenType::tktComma) {
      throw EABSException(30212, "')' or ',' symbol expected, but '%s' found at line %d, column %d",
                          {Token.Text, Token.Line, Token.Column});
    }
  }
  if (!GetNextToken()) RaiseUnexpectedEnd(30213);
}

void TABSSQLInsert::ParseValues() {
  GetNextToken();
  if (Token.TokenType != TTokenType::tktLeftParenthesis) {
    throw EABSException(30214, "'(' symbol expected, but '%s' found at line %d, column %d",
                        {Token.Text, Token.Line, Token.Column});
  }
  while (Token.TokenType == TTokenType::tktLeftParenthesis) {
    const TToken opening = Token;
    std::vector<std::unique_ptr<TABSExpression>>& row = Rows.emplace_back();
    do {
      // The token between two values is passed over unchecked.
      if (!GetNextToken()) RaiseUnexpectedEnd(30203);
      auto expression = std::make_unique<TABSExpression>();
      expression->State.InMemory = InMemory || (Dataset != nullptr && Dataset->InMemory());
      if (Dataset != nullptr) {
    expression->State.DatabaseName = Dataset->DatabaseName();
    expression->State.SessionName = Dataset->SessionName();
  }
      expression->State.Token = Token;
      if (expression->ParseValue(this, Lexer) == nullptr) {
        throw EABSException(30357, "Error parsing parameter '%s' at line %d, column %d",
                            {Token.Text, Token.Line, Token.Column});
      }
      expression->State.Lexer = nullptr;
      row.push_back(std::move(expression));
      if (!GetCurrentToken()) RaiseUnexpectedEnd(30203);
    } while (Token.TokenType != TTokenType::tktRightParenthesis);
    // Every row goes to the listed columns, so every row must match them.
    if (!Columns.empty() && row.size() != Columns.size()) {
      throw EABSException(20259,
                          "Number of field names doesn't equal to the number of field values: %d <> %d. Found at "
                          "line %d, column %d",
                          {static_cast<int32_t>(Columns.size()), static_cast<int32_t>(row.size()), opening.Line,
                           opening.Column});
    }
    GetNextToken();
    if (Token.TokenType != TTokenType::tktComma) break;
    GetNextToken();
  }
}

void TABSSQLInsert::ParseSelect() {
  const bool has_token = GetCurrentToken();
  if (has_token && Token.TokenType == TTokenType::tktLeftParenthesis) {
    GetNextToken();
    if (!IsSelectWord(Token)) RaiseUnexpectedEnd(30213);
    Select = TABSSQLCommand::Create<TABSSQLUnion>(Lexer, Dataset);
    GetCurrentToken();
    if (Token.TokenType != TTokenType::tktRightParenthesis) {
      throw EABSException(20256, "Missing symbol ')' at line %d, column %d", {Token.Line, Token.Column});
    }
    GetNextToken();
    return;
  }
  // Neither VALUES nor a SELECT: there is nothing to insert.
  if (!has_token || !IsSelectWord(Token)) RaiseUnexpectedEnd(30213);
  Select = TABSSQLCommand::Create<TABSSQLUnion>(Lexer, Dataset);
}

void TABSSQLInsert::Execute(TABSDataSet* dataset, TABSExecuteArgs& args) {
  RowsAffected = 0;
  if (dataset == nullptr) throw EABSException(30744, "SELECT plan needs a query");
  // A table of the query's own database needs no database component of
  // its own: naming one costs every INSERT a GUID.
  TABSDatabaseAndTable target =
      DatabaseName.empty() ? TABSDatabaseAndTable(nullptr, CreateOwnDatabaseTable(*dataset, TableName, InMemory))
                           : CreateDatabaseAndTable(*dataset, DatabaseName, TableName, Password, InMemory);
  if (Select == nullptr && InsertValues(target.Table())) {
    target.FreeDatabaseAndTable();
    return;
  }
  target.Table().Open();
  if (Select != nullptr) {
    InsertSelected(*dataset, args, target.Table());
  } else {
    InsertValuesThroughFields(target.Table());
  }
  target.Table().Close();
  target.FreeDatabaseAndTable();
}

bool TABSSQLInsert::InsertValues(TABSTable& target) {
  // Only the table's cursor is opened: the rows are filled in records of
  // their own and posted through it, each value stored as the component's
  // field would store it.
  target.OpenCursorOnly();
  struct CursorRelease {
    TABSTable& table;
    ~CursorRelease() { table.CloseCursorOnly(); }
  } release{target};
  TABSLocalCursor& cursor = *target.Cursor();
  // A table that refuses changes refuses them through the component.
  if (target.ReadOnly() || cursor.ReadOnly) return false;
  // The definitions the component would load at its open.
  cursor.CreateMissing = false;
  cursor.InitFieldDefs();
  size_t width = 0;
  for (const std::vector<std::unique_ptr<TABSExpression>>& row : Rows) width = std::max(width, row.size());
  const std::vector<TABSRecordField> all = RecordFieldsOf(cursor);
  std::vector<size_t> targets;
  if (!RecordTargets(all, Columns, width, targets)) return false;
  TABSRecordAppender appender(cursor);
  for (std::vector<std::unique_ptr<TABSExpression>>& row : Rows) {
    appender.Start();
    try {
      for (size_t i = 0; i < row.size(); ++i) appender.Assign(all[targets[i]], row[i]->GetValue(KeepNull::Yes));
      appender.CheckRequired(all);
      appender.Post();
    } catch (...) {
      appender.Cancel();
      throw;
    }
    ++RowsAffected;
  }
  return true;
}

void TABSSQLInsert::InsertValuesThroughFields(TABSTable& target) {
  for (std::vector<std::unique_ptr<TABSExpression>>& row : Rows) {
    target.StartInsert();
    try {
      for (size_t i = 0; i < row.size(); ++i) {
        platform::Field& field = TargetField(target, Columns, i);
        AssignVariantToField(row[i]->GetValue(KeepNull::Yes), field);
      }
      target.Post();
    } catch (...) {
      CancelQuietly(target);
      throw;
    }
    ++RowsAffected;
  }
}

void TABSSQLInsert::InsertSelected(TABSDataSet& dataset, TABSExecuteArgs& args, TABSTable& target) {
  TABSExecuteArgs select_args{.ForDataset = args.ForDataset, .RequestLive = false, .Outer = {},
                              .ReadOnly = args.ReadOnly};
  // The SELECT's result tables go as soon as the rows are copied, on every
  // path; the statement lives until the next run.
  struct PlanRelease {
    TABSSQLUnion& select;
    ~PlanRelease() { select.Plan.reset(); }
  } release{*Select};
  Select->Execute(&dataset, select_args);
  TABSTable* result = Select->GetResultTable();
  if (result == nullptr) throw EABSException(30744, "SELECT plan needs a query");
  // A result the plan materialised holds its rows apart from every stored
  // table, and nothing the insert adds can reach it: its rows go straight
  // into the target.
  if (result->Temporary()) {
    result->MoveFirst();
    CopyUnderLocks(*result, target);
    return;
  }

  // A table read in place is copied first, so that the rows the insert
  // adds (to the same table, it may be) are never read again.
  TABSTable work;
  work.SetSessionName(dataset.SessionName());
  work.SetInMemory(false);
  work.UseTemporaryDatabase(true);
  const TABSDatabase* database = dataset.Database();
  work.SetDisableTempFiles(InMemory || dataset.InMemory() || (database != nullptr && database->DisableTempFiles()));
  std::string name;
  GenerateUniqueName("TmpTableForInsert", name);
  work.SetTableName(platform::EngineToUtf8(name));
  WorkTableGuard guard(work);
  // The work table takes the rows only; an index of the result could
  // drop rows it finds equal.
  result->AdvIndexDefs.Clear();
  ImportRows(work, *result);
  work.Open();
  work.MoveFirst();
  CopyUnderLocks(work, target);
}

void TABSSQLInsert::CopyUnderLocks(TABSTable& source, TABSTable& target) {
  TABSLocalCursor& cursor = TableCursor(target);
  if (CursorInTransaction(cursor)) {
    CopyRows(source, target);
    return;
  }
  TABSStatementTableLocks locks(cursor, nullptr, kInsertLockCode);
  cursor.MarkModified();
  try {
    CopyRows(source, target);
  } catch (...) {
    try {
      cursor.RollbackChanges();
      cursor.CommitChanges();
    } catch (...) {
    }
    throw;
  }
  cursor.CommitChanges();
}

void TABSSQLInsert::ImportRows(TABSTable& work, TABSDataSet& rows) {
  std::string log;
  if (!work.ImportTable(rows, log)) {
    throw EABSException(kImportFailedCode, "Error importing table. Cannot copy data due to error: %s\r\n",
                        {platform::Utf8ToEngine(log)});
  }
}

bool TABSSQLInsert::CopyRecords(TABSTable& source, TABSTable& target) {
  // The pairs are found once. A value without a field is left to the field
  // path, which raises its error at the row that meets it (none without
  // rows).
  const auto count = static_cast<size_t>(source.FieldCount());
  if (count > (Columns.empty() ? static_cast<size_t>(target.FieldCount()) : Columns.size())) return false;
  std::vector<platform::Field*> sources;
  std::vector<platform::Field*> targets;
  for (size_t i = 0; i < count; ++i) {
    sources.push_back(&source.Fields(static_cast<int32_t>(i)));
    platform::Field* field = Columns.empty() ? &target.Fields(static_cast<int32_t>(i))
                                             : target.FindField(platform::EngineToUtf8(Columns[i]));
    if (field == nullptr) return false;
    targets.push_back(field);
  }
  std::unique_ptr<TABSRecordCopier> copier = TABSRecordCopier::Make(source, target, sources, targets);
  if (copier == nullptr) return false;
  while (!source.Eof()) {
    copier->Begin();
    try {
      for (size_t i = 0; i < count; ++i) copier->Copy(i);
      copier->Post();
    } catch (...) {
      try {
        copier->Cancel();
      } catch (...) {
        // The row's own error is the one to report.
      }
      throw;
    }
    ++RowsAffected;
    source.MoveNext();
  }
  return true;
}

void TABSSQLInsert::CopyRows(TABSTable& source, TABSTable& target) {
  if (CopyRecords(source, target)) return;
  while (!source.Eof()) {
    target.StartInsert();
    try {
      for (int32_t i = 0; i < source.FieldCount(); ++i) {
        CopyDataSetFieldValue(source.Fields(i), TargetField(target, Columns, static_cast<size_t>(i)));
      }
      target.Post();
    } catch (...) {
      CancelQuietly(target);
      throw;
    }
    ++RowsAffected;
    source.MoveNext();
  }
}

}  // namespace roz
