#include "engine/sql/statements/dml/insert_statement.h"

#include <algorithm>
#include <utility>
#include <string_view>

#include "engine/core/containers/unique_name.h"
#include "engine/core/errors/exception.h"
#include "engine/datasets/records/field_value_copy.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/records/record_appender.h"
#include "engine/datasets/records/record_reader.h"
#include "engine/datasets/dataset/record_copier.h"
#include "engine/datasets/records/record_values.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/operators/table_hold.h"
#include "engine/sql/subqueries/subquery_node.h"
#include "engine/sql/expressions/system_node.h"
#include "engine/sql/lexer/reserved_words.h"
#include "engine/sql/lexer/token_errors.h"
#include "engine/sql/statements/dml/kept_target.h"
#include "engine/sql/statements/dml/statement_locks.h"
#include "engine/sql/statements/dml/target_rows.h"
#include "engine/sql/statements/dml/quiet_cancel.h"
#include "engine/sql/statements/dml/rerun_nodes.h"
#include "engine/sql/statements/dml/selected_rows_insert.h"
#include "platform/db/database_error.h"
#include "platform/db/field.h"
#include "platform/os/errors.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {


constexpr int32_t kImportFailedCode = 30750;
constexpr int32_t kInsertLockCode = 20224;

constexpr TTokenTypes kTableAfterDotTokens{TTokenType::tktString, TTokenType::tktQuotedString,
                                           TTokenType::tktBracketedString, TTokenType::tktParameter};
constexpr TTokenTypes kPasswordTokens{TTokenType::tktQuotedString, TTokenType::tktParameter};
constexpr TTokenTypes kColumnTokens{TTokenType::tktString, TTokenType::tktQuotedString,
                                    TTokenType::tktBracketedString, TTokenType::tktReservedWord};

bool IsSelectWord(const TToken& token) { return IsReservedWord(token, ReservedWordId("SELECT")); }

// The lexer's arithmetic, comparison and concatenation symbols.
bool IsOperatorSymbol(const TToken& token) {
  static constexpr std::string_view kSymbols[] = {"+", "-", "*", "/", "=", "|", "||", "<", "<=", "<>", ">", ">="};
  if (token.TokenType != TTokenType::tktString) return false;
  for (const std::string_view symbol : kSymbols) {
    if (token.Text == symbol) return true;
  }
  return false;
}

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

// The field the i-th value of a row goes to: the listed column, or the
// table's i-th field without a list; null where there is none.
std::vector<const TABSRecordField*> ValueFields(const std::vector<TABSRecordField>& all,
                                                const std::vector<std::string>& columns, size_t width) {
  std::vector<const TABSRecordField*> fields;
  for (size_t i = 0; i < width; ++i) {
    if (columns.empty()) {
      fields.push_back(i < all.size() ? &all[i] : nullptr);
    } else {
      fields.push_back(i < columns.size() ? FindRecordField(all, platform::EngineToUtf8(columns[i])) : nullptr);
    }
  }
  return fields;
}

// The fields of ValueFields, with the table component's own errors for a
// value without a field, raised where its lookup meets it.
class ValueTargets {
 public:
  ValueTargets(const TABSTable& table, const std::vector<const TABSRecordField*>& fields,
               const std::vector<std::string>& columns)
      : table_(table), columns_(columns), targets_(fields) {}

  const TABSRecordField& operator[](size_t i) const {
    if (targets_[i] != nullptr) return *targets_[i];
    if (columns_.empty() || i >= columns_.size()) throw platform::EListError(static_cast<int64_t>(i));
    throw platform::DatabaseError(&table_, "Field '" + platform::EngineToUtf8(columns_[i]) + "' not found");
  }

 private:
  const TABSTable& table_;
  const std::vector<std::string>& columns_;
  const std::vector<const TABSRecordField*>& targets_;
};

}  // namespace

TABSSQLInsert::~TABSSQLInsert() = default;

void TABSSQLInsert::RaiseUnexpectedEnd(int32_t code) const {
  ThrowUnexpectedEnd(code, Token);
}

void TABSSQLInsert::Parse() {
  if (!GetCurrentToken()) throw EABSException(30204, "Blank SQL command");
  if (!GetNextToken()) RaiseUnexpectedEnd(30205);
  if (!IsReservedWord(Token, ReservedWordId("INTO"))) {
    ThrowTokenExpected(30206, "INTO", Token);
  }
  GetNextToken();
  if (!kTableNameTokens.Contains(Token.TokenType)) {
    ThrowAtFound(30207, TFoundTokenText::TableNameExpected, Token);
  }
  if (IsReservedWord(Token, ReservedWordId("MEMORY"))) {
    InMemory = true;
    GetNextToken();
    if (!kTableNameTokens.Contains(Token.TokenType)) {
      ThrowAtFound(30208, TFoundTokenText::TableNameExpected, Token);
    }
  }
  TableName = TokenName(Token);
  if (!GetNextToken()) RaiseUnexpectedEnd(30209);
  if (Token.TokenType == TTokenType::tktDot) {
    GetNextToken();
    if (!kTableAfterDotTokens.Contains(Token.TokenType)) {
      ThrowAtFound(30493, TFoundTokenText::TableNameExpected, Token);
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
      ThrowAtFound(2156, TFoundTokenText::FieldNameExpected, Token);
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
      // Any single token may stand between two values, but an operator
      // there means the value before it was cut short: '7' * 10 would be
      // stored as two values.
      if (IsOperatorSymbol(Token)) {
        throw EABSException(30212, "')' or ',' symbol expected, but '%s' found at line %d, column %d",
                            {Token.Text, Token.Line, Token.Column});
      }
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

bool TABSSQLInsert::KeepParse() {
  std::vector<const TABSVariant*> read;
  for (const std::vector<std::unique_ptr<TABSExpression>>& row : Rows) {
    for (const std::unique_ptr<TABSExpression>& value : row) {
      // A subquery's answer would outlive the run in "TEMP".
      if (HoldsSubquery(value->Root())) return false;
      CollectParameters(value->Root(), read);
    }
  }
  if (Select != nullptr) Select->CollectParameters(read);
  const bool keep = CommandParametersAmong(Lexer, std::move(read)) && (Select == nullptr || Select->PlanFromCopies());
  kept_target_.SetKeeping(keep);
  rerun_nodes_.Clear();
  if (keep) {
    for (const std::vector<std::unique_ptr<TABSExpression>>& row : Rows) {
      for (const std::unique_ptr<TABSExpression>& value : row) rerun_nodes_.Collect(value->Root());
    }
  }
  return keep;
}

void TABSSQLInsert::PrepareRerun() {
  rerun_nodes_.Renew();
  if (Select != nullptr) Select->PrepareRerun();
}

void TABSSQLInsert::Execute(TABSDataSet* dataset, TABSExecuteArgs& args) {
  RowsAffected = 0;
  if (dataset == nullptr) throw EABSException(30744, "SELECT plan needs a query");
  // A table of the query's own database needs no database component of
  // its own: naming one costs every INSERT a GUID.
  if (Select == nullptr && DatabaseName.empty()) {
    // A table of the query's own database stays open for the next run.
    std::unique_ptr<TABSTable> table = kept_target_.Take(*dataset);
    const bool opened = table == nullptr;
    if (opened) {
      table = CreateOwnDatabaseTable(*dataset, TableName, InMemory);
      OpenTargetCursor(*table);
    }
    try {
      InsertValues(*table, opened);
    } catch (...) {
      CloseOpenedByCursor(std::move(table));
      throw;
    }
    kept_target_.Keep(std::move(table), *dataset);
    return;
  }
  TABSDatabaseAndTable target =
      DatabaseName.empty() ? TABSDatabaseAndTable(nullptr, CreateOwnDatabaseTable(*dataset, TableName, InMemory))
                           : CreateDatabaseAndTable(*dataset, DatabaseName, TableName, Password, InMemory);
  if (Select == nullptr) {
    OpenTargetCursor(target.Table());
    struct CursorRelease {
      TABSTable& table;
      ~CursorRelease() { table.CloseCursorOnly(); }
    } release{target.Table()};
    InsertValues(target.Table(), true);
    return;
  }
  target.Table().Open();
  InsertSelected(*dataset, args, target.Table());
  target.Table().Close();
  target.FreeDatabaseAndTable();
}

void TABSSQLInsert::InsertValues(TABSTable& target, bool opened) {
  // The rows are filled in records of their own and posted through the
  // table's cursor, each value stored as the component's field would store
  // it.
  TABSLocalCursor& cursor = *target.Cursor();
  // Refused as the component's insert refuses it, before any value.
  if (target.ReadOnly() || cursor.ReadOnly) throw platform::DatabaseError(&target, "Cannot modify a read-only dataset");
  size_t width = 0;
  for (const std::vector<std::unique_ptr<TABSExpression>>& row : Rows) width = std::max(width, row.size());
  // A table kept open since the last run has the same fields, and each
  // value the same one.
  if (opened) {
    value_fields_.clear();
    target_fields_.clear();
    std::vector<TABSRecordField> fields = RecordFieldsOf(cursor);
    CheckRecordLevelTypes(fields);
    target_fields_ = std::move(fields);
    value_fields_ = ValueFields(target_fields_, Columns, width);
  }
  const std::vector<TABSRecordField>& all = target_fields_;
  const ValueTargets targets(target, value_fields_, Columns);
  TABSRecordAppender appender(cursor);
  for (std::vector<std::unique_ptr<TABSExpression>>& row : Rows) {
    appender.Start();
    try {
      // A value's field is found before the value is computed, so a value
      // without a field raises its lookup's error, not the value's.
      for (size_t i = 0; i < row.size(); ++i) {
        const TABSRecordField& field = targets[i];
        appender.Assign(field, row[i]->GetValue(KeepNull::Yes));
      }
      appender.CheckRequired(all);
      appender.Post();
    } catch (...) {
      appender.Cancel();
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
  // The rows of a join go straight into the target where nothing tells
  // that from the copy below.
  TABSSelectedRowsInsert rows(target, Columns, RowsAffected);
  struct RowsRelease {
    TABSSQLUnion& select;
    ~RowsRelease() { select.RowTaker = nullptr; }
  } rows_release{*Select};
  Select->RowTaker = &rows;
  Select->Execute(&dataset, select_args);
  if (rows.Took()) return;
  // A table the SELECT reads in place is copied below before the first row
  // goes in: it needs no watch for the insert's own changes.
  Select->InPlace.reset();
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
  TABSDeferredChanges changes(cursor);
  CopyRows(source, target);
  changes.Commit();
}

void TABSSQLInsert::ImportRows(TABSTable& work, TABSDataSet& rows) {
  std::string log;
  if (!work.ImportTable(rows, log)) {
    throw EABSException(kImportFailedCode, "Error importing table. Cannot copy data due to error: %s\r\n",
                        {platform::Utf8ToEngine(log)});
  }
}

bool TABSSQLInsert::CopyRecords(TABSTable& source, TABSTable& target) {
  // Without rows neither path stores or raises anything.
  if (source.Eof()) return true;
  // The component's insert refuses the first row before any value.
  if (target.ReadOnly() || TableCursor(target).ReadOnly) {
    throw platform::DatabaseError(&target, "Cannot modify a read-only dataset");
  }
  // The pairs are found once.
  const auto count = static_cast<size_t>(source.FieldCount());
  std::vector<platform::Field*> sources;
  std::vector<platform::Field*> targets;
  for (size_t i = 0; i < count; ++i) {
    platform::Field* field = nullptr;
    if (Columns.empty()) {
      if (i < static_cast<size_t>(target.FieldCount())) field = &target.Fields(static_cast<int32_t>(i));
    } else if (i < Columns.size()) {
      field = target.FindField(platform::EngineToUtf8(Columns[i]));
    }
    if (field == nullptr) {
      // The field path raises the lookup's error at the first row, after
      // copying the pairs before it; copied as stored, none of those can
      // fail first, so the error is the lookup's. Converting pairs keep
      // the field path, whose conversions may fail before it.
      if (TABSRecordCopier::Make(source, target, sources, targets) == nullptr) return false;
      TargetField(target, Columns, i);
    }
    sources.push_back(&source.Fields(static_cast<int32_t>(i)));
    targets.push_back(field);
  }
  std::unique_ptr<TABSRecordCopier> copier = TABSRecordCopier::Make(source, target, sources, targets);
  if (copier == nullptr) return false;
  // The rows are read through the source's cursor from its first one on;
  // the component stays where it was.
  TABSRecordReader rows(TableCursor(source));
  for (rows.First(); !rows.Eof(); rows.Next()) {
    copier->Begin();
    try {
      for (size_t i = 0; i < count; ++i) copier->Copy(i, rows);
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
