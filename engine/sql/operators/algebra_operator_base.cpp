// TABSAO: columns, finding them by name, choosing the result columns,
// naming them and reading their values.
#include "engine/sql/operators/algebra_operator_base.h"

#include <algorithm>
#include <utility>

#include "engine/core/containers/unique_name.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/datasets/records/record_appender.h"
#include "engine/datasets/records/record_reader.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/operators/result_table_pool.h"
#include "platform/text/case_mapping.h"

namespace roz {

namespace {

// Keeps one operator's column list, its inputs and its result table, and answers questions about
// its columns by number. A column is computed by an expression, relayed from an input through
// Source and FieldNo, or read from a Dataset; name lookups search the inputs and translate their
// answers, and GetFieldValue follows the same links down. SetResultFields records the select list
// in Projection as column numbers. NoRows, held_ready_ and Materialized decide, in that order,
// where the row walk takes its rows. ReleaseResult puts the computing columns back so that the
// tree can run again.
constexpr std::string_view kBadFieldNo = "Invalid field number - FieldNo = %d, FieldCount = %d";
constexpr std::string_view kHiddenField =
    "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d";

// Computed strings whose expression reports no size get the size a CAST
// gives a string without a length: a result field of size 0 cannot be made.
constexpr int32_t kUnsizedStringSize = 4096;

bool Contains(const std::vector<int32_t>& list, int32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// Lookups and the clash test in MakeUniqueName share this comparison, so two names that a lookup
// cannot tell apart also count as a clash.
bool SameName(std::string_view a, std::string_view b) { return platform::SameUpperCase(a, b); }

TABSAO::TABSAO(std::unique_ptr<TABSAO> left, std::unique_ptr<TABSAO> right, std::string_view table_name,
               std::string_view alias)
    : TableName(table_name), Alias(alias), Left(std::move(left)), Right(std::move(right)) {
  NewResultTable();
  // One input with temporary files disabled is enough to disable them here, so the setting spreads
  // upwards as the tree is built from its leaves.
  DisableTempFiles = (Left != nullptr && Left->DisableTempFiles) || (Right != nullptr && Right->DisableTempFiles);
}

// The new table joins the session of an input's result table. When both inputs have one, the right
// one wins because it is tested last; when neither has, no session name is set.
void TABSAO::NewResultTable() {
  ResultTable = std::make_unique<TABSTable>();
  const TABSAO* session_source = nullptr;
  if (Left != nullptr && Left->ResultTable != nullptr) session_source = Left.get();
  if (Right != nullptr && Right->ResultTable != nullptr) session_source = Right.get();
  if (session_source != nullptr) ResultTable->SetSessionName(session_source->ResultTable->SessionName());
}

// Prepares the whole subtree for another run. The inputs are released first; then, if the columns
// here had been switched over to the result table, that table is parked or replaced and the
// computing columns return.
void TABSAO::ReleaseResult() {
  // Copies below (a set operation's sorted inputs) run again too.
  if (Left != nullptr) Left->ReleaseResult();
  if (Right != nullptr) Right->ReleaseResult();
  held_ready_ = false;
  // Empty computing_columns_ means there is nothing to switch back, so a second call in a row
  // stops here and leaves the table and the columns alone.
  if (computing_columns_.empty()) return;
  if (!ParkResultForNextRun()) {
    DropResultTable();
    // A spare table is used before a new one is made, and the move leaves spare_table_ null for
    // the next call.
    if (spare_table_ != nullptr) {
      ResultTable = std::move(spare_table_);
    } else {
      NewResultTable();
    }
  }
  spare_columns_ = std::move(Columns);
  Columns = std::move(computing_columns_);
  // A moved-from vector has no promised content, so it is emptied explicitly: the test at the top
  // reads emptiness as nothing to restore.
  computing_columns_.clear();
  TopCount = kept_top_count_;
  // A fill that took its rows in order used its sort up.
  if (kept_sort_ != nullptr) Sort = std::make_unique<TABSSortLists>(*kept_sort_);
  Materialized = false;
}

TABSAO::~TABSAO() {
  try {
    // The lock is released while the cursor is still there, since DropResultTable below closes the
    // table or gives it away.
    if (TablesLocked && ResultTable != nullptr && ResultTable->Cursor() != nullptr) {
      ResultTable->Cursor()->UnlockTable(1, TIgnoreIfNotHeld::Yes);
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor never throws
  }
  TablesLocked = false;
  for (TABSFieldLink& link : Columns) link.Expression.reset();
  // Bound to the inputs: gone before them.
  computing_columns_.clear();
  DropReader();
  DropResultTable();
  Left.reset();
  Right.reset();
}

// Null until Materialized is set, even if ResultTable already has an open cursor.
TABSCursor* TABSAO::ResultCursor() const {
  return Materialized && ResultTable != nullptr ? ResultTable->Cursor() : nullptr;
}

// The pool is not owned, and the whole subtree keeps the pointer. The destructor uses it too,
// through DropResultTable, so the pool must outlive the operators or be replaced by null first.
void TABSAO::UseResultTablePool(TABSResultTablePool* pool) noexcept {
  ResultTables = pool;
  if (Left != nullptr) Left->UseResultTablePool(pool);
  if (Right != nullptr) Right->UseResultTablePool(pool);
}

// The reader is made on first use and belongs to one cursor. When the table has another cursor by
// now, the old reader is replaced, so a reference from an earlier call must not be kept across a
// reopening.
TABSRecordReader& TABSAO::Reader() {
  if (ResultTable == nullptr) ThrowNilPointer(10308);
  TABSLocalCursor* cursor = ResultTable->Cursor();
  if (cursor == nullptr) ThrowNilPointer(10315);
  if (reader_ == nullptr || &reader_->Cursor() != cursor) {
    reader_.reset();
    reader_ = std::make_unique<TABSRecordReader>(*cursor);
  }
  return *reader_;
}

// Finds whose reader serves a dataset: the input whose result table it is, otherwise this
// operator. The input's reader is the one its own ResultFirst and ResultNext move, so values come
// from the row on which the input stands.
TABSRecordReader& TABSAO::ReaderOf(const TABSDataSet* dataset) {
  for (TABSAO* input : {Left.get(), Right.get()}) {
    if (input != nullptr && dataset != nullptr && input->ResultTable.get() == dataset) return input->Reader();
  }
  return Reader();
}

void TABSAO::DropReader() noexcept {
  if (reader_ == nullptr) return;
  // A table closed behind the operator's back took its cursor along.
  if (ResultTable == nullptr || !ResultTable->Active() || ResultTable->Cursor() != &reader_->Cursor()) {
    reader_->ForgetClosedCursor();
  }
  reader_.reset();
}

// Only a temporary table that this operator created and that is marked poolable can be parked. A
// throw counts as not parked, and ReleaseResult then drops the table instead.
bool TABSAO::ParkResultForNextRun() noexcept {
  if (!created_temporary_ || !poolable_ || ResultTable == nullptr) return false;
  DropReader();
  try {
    result_parked_ = ResultTable->ParkEmptyTemporary();
  } catch (...) {
    result_parked_ = false;
  }
  return result_parked_;
}

// True only when the parked table is still open and has been made ready for refilling. The flag is
// cleared on the way in, so one parking is taken at most once.
bool TABSAO::TakeParkedResult() {
  if (!std::exchange(result_parked_, false)) return false;
  if (!ResultTable->Active()) {
    // A session or database closed in between closed the table, and the
    // close deleted it: a fresh one is described and created.
    created_temporary_ = false;
    poolable_ = false;
    NewResultTable();
    return false;
  }
  ResultTable->UnparkTemporary();
  // As a new table would be: on the index it was created ordered by, and
  // with the cursor flags of a fresh open.
  ResultTable->SetIndexName(pool_index_name_);
  if (TABSCursor* cursor = ResultTable->Cursor(); cursor != nullptr) {
    cursor->ReadOnly = false;
    cursor->KeepProjection = false;
  }
  return true;
}

// Ends in one of three ways: the pool keeps the table, a temporary made here is closed and
// deleted, or a table not created here is only closed. ResultTable is null afterwards in each
// case.
void TABSAO::DropResultTable() noexcept {
  if (ResultTable == nullptr) return;
  DropReader();
  result_parked_ = false;
  if (created_temporary_ && poolable_ && ResultTables != nullptr) {
    try {
      ResultTable = ResultTables->Give(std::move(pool_key_), std::move(ResultTable), std::move(pool_index_name_));
    } catch (...) {  // NOLINT(bugprone-empty-catch): a table that is not kept is deleted below
    }
    // Null means that the pool did not hand the table back, so nothing is left to close. A table
    // handed back goes on to be closed and deleted.
    if (ResultTable == nullptr) {
      created_temporary_ = false;
      return;
    }
  }
  try {
    ResultTable->Close();
    if (created_temporary_) ResultTable->DeleteTable();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor never throws
  }
  created_temporary_ = false;
  ResultTable.reset();
}

// ---- slots 3 to 7 ----

int64_t TABSAO::GetRecordCount() {
  // Counts stored rows only: this base version answers 0 for an operator that has not been
  // materialized.
  return Materialized && ResultTable != nullptr && ResultTable->Cursor() != nullptr
             ? ResultTable->Cursor()->CountRecords()
             : 0;
}

// The row walk has three sources behind one set of calls: rows held in memory, the result table
// through Reader, or the operator's own First, Next and Eof. NoRows is tested before them and
// makes the walk empty.
void TABSAO::ResultFirst() {
  if (NoRows) return;
  if (held_ready_) {
    held_at_ = 0;
  } else if (Materialized) {
    Reader().First();
  } else {
    First();
  }
}

void TABSAO::ResultNext() {
  if (NoRows) return;
  if (held_ready_) {
    // The position stops at held_rows_: with 3 rows it goes 0, 1, 2, 3 and stays there. ResultEof
    // reports 3 as the end, and GetFieldValue gives null at it.
    if (held_at_ < held_rows_) ++held_at_;
  } else if (Materialized) {
    Reader().Next();
  } else {
    Next();
  }
}

bool TABSAO::ResultEof() {
  if (NoRows) return true;
  if (held_ready_) return held_at_ >= held_rows_;
  return Materialized ? Reader().Eof() : Eof();
}

int64_t TABSAO::ResultRecordCount() {
  if (NoRows) return 0;
  if (held_ready_) return held_rows_;
  // The qualified call goes past any override and counts the result table; the plain call asks the
  // operator that still computes its rows.
  return Materialized ? TABSAO::GetRecordCount() : GetRecordCount();
}

// ---- finding columns ----

int32_t TABSAO::FindFieldsInInput(TABSAO* input, std::string_view field_name, std::string_view table_name,
                                  TFindFieldsOptions options, std::vector<int32_t>* result_list) {
  // Searches the input with its hidden columns included, because SkipHidden is judged below by
  // this operator's own flag. Each number found is then translated: the input's column 2 matches a
  // relayed column here with that Source and FieldNo 2, and one number can match several columns.
  if (input == nullptr) return 0;
  std::vector<int32_t> found;
  input->FindFields(field_name, table_name, {.SkipHidden = false, .KeepHidden = options.KeepHidden,
                                             .Unhide = options.Unhide, .PreferName = options.PreferName},
                    &found);
  // KeepHidden overrides Unhide, here as in FindAnyFields.
  const bool unhide = options.Unhide && !options.KeepHidden;
  int32_t count = 0;
  for (const int32_t k : found) {
    for (int32_t i = 0; i < ColumnCount(); ++i) {
      TABSFieldLink& link = Columns[static_cast<size_t>(i)];
      if (!link.IsRelayed() || link.Source != input || link.FieldNo != k) continue;
      if (options.SkipHidden && link.Hidden) continue;
      ++count;
      link.Referenced = true;
      if (result_list != nullptr) result_list->push_back(i);
      if (unhide) link.Hidden = false;
    }
  }
  return count;
}

// With OutputColumnsOnly the operator acts as a closed source: as a qualifier it accepts Alias
// alone, and only its output columns can be found. Otherwise the request goes to FindAnyFields
// unchanged.
int32_t TABSAO::FindFields(std::string_view field_name, std::string_view table_name, TFindFieldsOptions options,
                           std::vector<int32_t>* result_list) {
  if (!OutputColumnsOnly) return FindAnyFields(field_name, table_name, options, result_list);
  if (!table_name.empty() && !SameName(table_name, Alias)) return 0;
  // The output columns are visible already: the inner lookup must neither
  // unhide nor count anything else.
  std::vector<int32_t> found;
  FindAnyFields(field_name, "", {.SkipHidden = options.SkipHidden, .KeepHidden = true, .Unhide = false}, &found);
  int32_t count = 0;
  for (const int32_t column : found) {
    if (!IsOutputColumn(column)) continue;
    // Outside, a renamed column answers only to its new name.
    const TABSFieldLink& link = Columns[static_cast<size_t>(column)];
    if (field_name != "*" && !link.DisplayName.empty() && !SameName(link.DisplayName, field_name)) continue;
    ++count;
    if (result_list != nullptr) result_list->push_back(column);
  }
  return count;
}

// Once a projection has been chosen it alone decides, whatever the Hidden flags say. Before that,
// the visible columns are the output.
bool TABSAO::IsOutputColumn(int32_t column) const {
  if (Projection.empty()) return !Columns[static_cast<size_t>(column)].Hidden;
  return Contains(Projection, column);
}

// Appends the matching column numbers to result_list, if one is given. A star takes the first
// branch; a name is looked for in the inputs first and then among this operator's own columns. A
// column found is marked Referenced and, when asked for, unhidden.
int32_t TABSAO::FindAnyFields(std::string_view field_name, std::string_view table_name, TFindFieldsOptions options,
                              std::vector<int32_t>* result_list) {
  if (IsTable && !table_name.empty() && !AnswersTo(table_name)) return 0;
  const bool unhide = options.Unhide && !options.KeepHidden;
  int32_t count = 0;
  if (field_name == "*") {
    std::vector<int32_t> list;
    // The columns come in this operator's order, whichever input gives
    // them: a join whose inputs were built in another order than written
    // lists its columns as written.
    std::vector<int32_t> hits;
    for (TABSAO* input : {Left.get(), Right.get()}) {
      // Columns that belong to the operator itself are counted in the left pass only, so the right
      // pass cannot count them twice. A table operator without inputs still gets this pass, with a
      // null input.
      const bool left_pass = input == Left.get();
      list.clear();
      if (input != nullptr) input->FindFields("*", table_name, {.Unhide = options.Unhide}, &list);
      for (int32_t i = 0; i < ColumnCount(); ++i) {
        TABSFieldLink& link = Columns[static_cast<size_t>(i)];
        bool counts = false;
        if (left_pass && IsTable) {
          counts = true;
        } else if (left_pass && link.IsComputed() && SameName(table_name, TableName)) {
          // A computed column has no input that could list it, so the qualifier is compared with
          // TableName instead.
          counts = true;
        } else if (input != nullptr && link.IsRelayed() && link.Source == input && Contains(list, link.FieldNo)) {
          counts = true;
        }
        if (!counts) continue;
        ++count;
        link.Referenced = true;
        hits.push_back(i);
        // A group-by leaves the flags of the columns counted in the left pass as they are, so a
        // star does not bring out what it hides.
        if (unhide && !(left_pass && IsGroupBy)) link.Hidden = false;
      }
      if (Right == nullptr) break;
    }
    // With the inputs built in swapped order, the two passes may collect 2, 3 and then 0, 1;
    // sorting gives 0, 1, 2, 3.
    std::stable_sort(hits.begin(), hits.end());
    if (result_list != nullptr) result_list->insert(result_list->end(), hits.begin(), hits.end());
    return count;
  }
  if (options.PreferDisplayName && result_list != nullptr && table_name.empty()) {
    // SELECT a AS b, b AS a ... ORDER BY a sorts by the output column a.
    for (int32_t i = 0; i < ColumnCount(); ++i) {
      TABSFieldLink& link = Columns[static_cast<size_t>(i)];
      if (!IsOutputColumn(i) || !SameName(link.DisplayName, field_name)) continue;
      link.Referenced = true;
      result_list->push_back(i);
      ++count;
      // The first output column shown under the name is enough. It stands in front of whatever the
      // searches below add, so a caller that takes the first new entry gets this one.
      break;
    }
  }
  count += FindFieldsInInput(Left.get(), field_name, table_name, options, result_list);
  count += FindFieldsInInput(Right.get(), field_name, table_name, options, result_list);
  // Gives the first own column that passes the qualifier and hidden tests, or -1. Display names
  // count as well unless by_name_only is set.
  const auto own_match = [&](bool by_name_only) {
    for (int32_t i = 0; i < ColumnCount(); ++i) {
      const TABSFieldLink& link = Columns[static_cast<size_t>(i)];
      if (!SameName(link.Name, field_name) && (by_name_only || !SameName(link.DisplayName, field_name))) continue;
      if (!table_name.empty() && !AnswersTo(table_name)) continue;
      if (options.SkipHidden && link.Hidden) continue;
      return i;
    }
    return -1;
  };
  // For SELECT a AS b, b AS a, column 0 is named a and shown as b, and column 1 is the reverse.
  // Looking for b, the mixed pass would stop at column 0 because of its display name, while the
  // name-only pass finds column 1; PreferName therefore runs that pass first.
  int32_t i = options.PreferName ? own_match(true) : -1;
  if (i < 0) i = own_match(false);
  if (i >= 0) {
    Columns[static_cast<size_t>(i)].Referenced = true;
    // The input searches may have listed this column already as a relayed one, and it must not be
    // listed twice.
    if (result_list != nullptr && !Contains(*result_list, i)) {
      result_list->push_back(i);
      ++count;
    }
    if (unhide) Columns[static_cast<size_t>(i)].Hidden = false;
  }
  return count;
}

// AliasOnly stops the table's own name from working as a qualifier: for table T with alias X, X
// matches in both cases and T only without AliasOnly.
bool TABSAO::AnswersTo(std::string_view qualifier) const {
  return SameName(qualifier, Alias) || (!AliasOnly && SameName(qualifier, TableName));
}

// The first matching column wins, and field_no is written only on success, so the caller's number
// survives a miss.
bool TABSAO::FindFieldByName(std::string_view name, int32_t& field_no) const {
  // A sort name is a column's own name once ORDER BY has resolved it; only
  // then a display name, so that SELECT a AS b, b AS a keeps the two apart.
  for (const bool by_display : {false, true}) {
    for (int32_t i = 0; i < ColumnCount(); ++i) {
      const TABSFieldLink& link = Columns[static_cast<size_t>(i)];
      if (SameName(by_display ? link.DisplayName : link.Name, name)) {
        field_no = i;
        return true;
      }
    }
  }
  return false;
}

// ---- choosing and naming the result columns ----

bool TABSAO::MarkEnclosingReferences(TABSExprNode* node, const TABSOuterContext& outer) {
  if (node == nullptr) return true;
  // A reference that only the enclosing row resolves is marked as outer,
  // so that binding takes it from the enclosing cursor.
  if (auto* field = dynamic_cast<TABSExprNodeField*>(node)) {
    return field->CanEvaluateAtAO(this, outer.OuterOperator, false, outer.OuterCursor);
  }
  bool all = true;
  // The recursive call has to stand before "&& all": the other way round, the first unresolved
  // child would keep its later siblings from being marked.
  for (int32_t i = 0; i < node->ChildCount(); ++i) all = MarkEnclosingReferences(node->Child(i), outer) && all;
  return all;
}

// Turns the select list into Projection. An expression becomes a new computed column, while a name
// or a star is looked up and its columns are added by number. The items change on the way, because
// expressions are moved out of them.
void TABSAO::SetResultFields(std::span<TABSSelectListItem> items, bool distinct) {
  for (TABSSelectListItem& item : items) {
    const std::string field_name = item.AllFields ? std::string("*") : item.FieldName;
    const bool aggregated =
        item.IsExpression && item.Expression && item.Expression->Root() != nullptr && item.Expression->Root()->IsAggregated();
    // An aggregate is taken only by a group-by. Elsewhere its expression stays in the item, and an
    // item without a field name is then passed over below.
    if (item.IsExpression && item.Expression && (!aggregated || IsGroupBy)) {
      TABSFieldLink link;
      link.Expression = item.Expression.Take();
      TABSExpression& expression = *link.Expression;
      MarkEnclosingReferences(expression.Root(), EnclosingQuery);
      expression.BindToAO(this, EnclosingQuery.OuterOperator, EnclosingQuery.OuterCursor);
      if (item.Alias.empty()) {
        GenerateUniqueName("Expr", link.Name);
      } else {
        link.Name = item.Alias;
      }
      link.DisplayName = link.Name;
      TABSExprNode* root = expression.Root();
      if (root != nullptr) {
        link.FieldType = root->GetDataType();
        link.Size = root->GetDataSize();
        link.Precision = root->GetPrecision();
        link.IsAggregate = root->IsAggregated();
      }
      if (IsStringAdvancedType(link.FieldType) && link.Size <= 0) link.Size = kUnsizedStringSize;
      // A computed column needs a Source although it reads from no input: GetFieldValue rejects a
      // link with neither dataset nor source before it looks at the expression.
      link.Source = this;
      link.OwnsExpression = true;
      Columns.push_back(std::move(link));
      HasComputedColumns = true;
      const int32_t column = ColumnCount() - 1;
      Projection.push_back(column);
      // The item now names the finished column, so a later reading of the same list looks the
      // column up instead of computing it again.
      if (!IsGroupBy && !Columns.back().IsAggregate) {
        item.IsExpression = false;
        item.FieldName = Columns.back().Name;
      }
      continue;
    }
    if (field_name.empty()) continue;
    const size_t before = Projection.size();
    // A select list read a second time, by the copy over a table operator
    // that took it first, must not mistake one item's alias for another
    // item's column: SELECT a AS b, b AS a.
    const int32_t found = FindFields(field_name, item.TableName, {.Unhide = true, .PreferName = true}, &Projection);
    if (found == 0) throw EABSException(10305, "Cannot find field %s", {field_name});
    // A name stands for one column, and the first hit wins. With two entries in Projection before
    // the lookup and hits 4 and 7, the size goes back from 4 to 3 and column 7 is dropped.
    if (field_name != "*" && Projection.size() > before + 1) Projection.resize(before + 1);
    if (Projection.size() > before) {
      TABSFieldLink& last = Columns[static_cast<size_t>(Projection.back())];
      if (!item.Alias.empty()) {
        last.DisplayName = item.Alias;
      } else if (field_name != "*") {
        last.DisplayName = field_name;
      }
    }
  }
  // An empty select list counts as a star without a qualifier.
  if (items.empty()) FindFields("*", "", {.Unhide = true}, &Projection);
  std::string distinct_text;
  for (const int32_t entry : Projection) {
    TABSFieldLink& link = Columns[static_cast<size_t>(entry)];
    if (distinct) {
      if (!distinct_text.empty()) distinct_text += ';';
      // The list is made of the columns' own names, as in a;b, not of their display names.
      distinct_text += link.Name;
    }
    if (link.DisplayName.empty()) link.DisplayName = link.Name;
  }
  ResultFieldsSet = true;
  if (distinct) SetDistinct(distinct_text);
}

// Extends the name until no earlier column has it; later columns are not compared. The suffix
// grows with each clash: A becomes A_1, then A_12, then A_123.
void TABSAO::MakeUniqueName(int32_t column) {
  std::string& name = Columns[static_cast<size_t>(column)].Name;
  const auto clashes = [&] {
    for (int32_t j = 0; j < column; ++j) {
      if (SameName(Columns[static_cast<size_t>(j)].Name, name)) return true;
    }
    return false;
  };
  for (int32_t counter = 1; clashes(); ++counter) name += counter == 1 ? std::string("_1") : std::to_string(counter);
}

void TABSAO::BuildFieldNames() {
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    std::string name = GetFieldName(i, false);
    if (name.empty()) GenerateUniqueName("Expr", name);
    Columns[static_cast<size_t>(i)].Name = std::move(name);
  }
  // Hidden columns are settled first, against the names of the columns before them.
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    if (Columns[static_cast<size_t>(i)].Hidden) MakeUniqueName(i);
  }
  // Going upwards, each column is compared with names that are final by then, so this sweep leaves
  // all names distinct. Column 0 has nothing before it and is left out.
  for (int32_t i = 1; i < ColumnCount(); ++i) MakeUniqueName(i);
}

// Adds a column relayed from the left input, which must exist. FieldNo is the column's number in
// Left, not its number here. A hidden column is left out only if Left has its result fields set
// and the caller asks for it.
void TABSAO::AddColumnFromInput(int32_t field_no, bool skip_hidden) {
  const TABSFieldLink& source = Left->Columns.at(static_cast<size_t>(field_no));
  if (Left->ResultFieldsSet && source.Hidden && skip_hidden) return;
  TABSFieldLink link;
  link.Source = Left.get();
  link.FieldNo = field_no;
  link.Hidden = source.Hidden;
  // Once the input has chosen its result columns, a column goes by its output name: with SELECT a
  // AS b below, the new column is called b.
  link.Name = Left->ResultFieldsSet && !source.DisplayName.empty() ? source.DisplayName : source.Name;
  link.TakeTypeOf(source);
  Columns.push_back(std::move(link));
}

// ---- column questions ----

void TABSAO::RaiseBadFieldNo(int32_t field_no, int32_t code) const {
  throw EABSException(code, kBadFieldNo, {field_no, ColumnCount()});
}

std::string TABSAO::GetLinkName(int32_t field_no) const {
  CheckFieldNo(field_no, 10306);
  return Columns[static_cast<size_t>(field_no)].Name;
}

// Follows a relayed column down the tree until a dataset other than the operator's own result
// table gives the name in its field definitions. With from_dataset the descent is not made, and
// the link's own name is the fallback.
std::string TABSAO::GetFieldName(int32_t field_no, bool from_dataset) const {
  CheckFieldNo(field_no, 10306);
  const TABSFieldLink& link = Columns[static_cast<size_t>(field_no)];
  if (link.Dataset != nullptr && link.Dataset != ResultTable.get() && link.Dataset->Cursor() != nullptr) {
    const TABSFieldDefs& defs = link.Dataset->Cursor()->TableFieldDefs;
    if (link.FieldNo >= 0 && link.FieldNo < defs.GetCount()) return std::string(defs.GetItem(link.FieldNo).Name());
  }
  if (link.IsRelayed() && !from_dataset && link.Source != nullptr) return link.Source->GetFieldName(link.FieldNo, false);
  return link.Name;
}

std::string TABSAO::GetOrderByFieldName(int32_t index) const {
  // A set operation chooses no list: its output is every visible column
  // in order.
  std::vector<int32_t> output = Projection;
  if (output.empty() && IsSetOperator()) {
    for (int32_t i = 0; i < ColumnCount(); ++i) {
      if (!Columns[static_cast<size_t>(i)].Hidden) output.push_back(i);
    }
  }
  if (index < 0 || index >= static_cast<int32_t>(output.size())) {
    // The index counts from 0 and the message from 1: index 3 on a list of 3 columns is reported
    // as 4.
    throw EABSException(20243, "Invalid field number in ORDER BY clause: %d", {index + 1});
  }
  const TABSFieldLink& link = Columns[static_cast<size_t>(output[static_cast<size_t>(index)])];
  return link.DisplayName.empty() ? link.Name : link.DisplayName;
}

// Turns a place in the output into a column number: with Projection {2, 0}, place 1 is column 0.
// Without a projection the two are the same.
int32_t TABSAO::MapOutputField(int32_t index) const {
  return Projection.empty() ? index : Projection.at(static_cast<size_t>(index));
}

TABSAdvancedType TABSAO::GetFieldType(int32_t field_no) const {
  // Type, size and precision each pass their own error code, so the code tells which question had
  // the bad number.
  CheckFieldNo(field_no, 10376);
  return Columns[static_cast<size_t>(field_no)].FieldType;
}

int32_t TABSAO::GetFieldSize(int32_t field_no) const {
  CheckFieldNo(field_no, 10377);
  return Columns[static_cast<size_t>(field_no)].Size;
}

int32_t TABSAO::GetFieldPrecision(int32_t field_no) const {
  CheckFieldNo(field_no, 10378);
  return Columns[static_cast<size_t>(field_no)].Precision;
}

// ---- values ----

void TABSAO::DatasetFieldAddress(const TABSFieldLink& link, int32_t& field_no, TFieldNumbering& numbering) const {
  // The base answer takes the link's number as it stands, in table numbering. GetFieldValue and
  // HeldField both ask here, so plain reads and direct copies use the same address.
  field_no = link.FieldNo;
  numbering = TFieldNumbering::Table;
}

void TABSAO::GetFieldValue(TABSVariant& value, int32_t field_no, bool allow_hidden) {
  CheckFieldNo(field_no, 10307);
  // Null is what the early returns below leave behind: held rows past their end, an empty
  // expression, an input side without a row, or a reader without a record.
  value.SetNull();
  TABSFieldLink& link = Columns[static_cast<size_t>(field_no)];
  if (held_ready_) {
    // A hidden column is no result column, as in a result table.
    if (link.Hidden) throw EABSException(10309, "Invalid field link: table name = %s, FieldNo = %d", {TableName, field_no});
    if (held_at_ < held_rows_) {
      // Held values lie row after row: with 4 columns, field 1 of row 2 is at 2 * 4 + 1 = 9.
      value.Assign(*held_values_[static_cast<size_t>(held_at_) * Columns.size() + static_cast<size_t>(field_no)],
                   CopyMode::Copy);
    }
    return;
  }
  if (link.Dataset == nullptr && link.Source == nullptr) {
    throw EABSException(10309, "Invalid field link: table name = %s, FieldNo = %d", {TableName, field_no});
  }
  if (!allow_hidden && link.Hidden) {
    throw EABSException(10310, kHiddenField, {TableName, link.Name, link.DisplayName, field_no});
  }
  if (link.IsComputed()) {
    if (link.Expression == nullptr || link.Expression->IsEmpty()) return;
    const TABSVariant* result = link.Expression->GetValue(KeepNull::Yes);
    if (result != nullptr) value.Assign(*result, CopyMode::Copy);
    return;
  }
  if (link.Dataset == nullptr) {
    // A relayed value is asked of its input, one level per call. When that side is flagged null
    // for the current row, the input is not asked, since it may still stand on some other row.
    if ((LeftIsNull && link.Source == Left.get()) || (RightIsNull && link.Source == Right.get())) return;
    link.Source->GetFieldValue(value, link.FieldNo, allow_hidden);
    return;
  }
  TABSRecordReader& reader = ReaderOf(link.Dataset);
  if (!reader.HasRecord()) return;
  int32_t dataset_field = 0;
  TFieldNumbering numbering = TFieldNumbering::Table;
  DatasetFieldAddress(link, dataset_field, numbering);
  reader.GetFieldValue(value, dataset_field, numbering);
}

TABSDataSet* TABSAO::ResolvePhysicalField(TABSAO* op, int32_t& field_no) {
  // Follows the relays down to the dataset that stores the field and leaves its number there in
  // field_no. The result is nullptr for a computed column or a side that is null in the current
  // row; field_no may have changed by then and is of use only together with a dataset.
  while (op != nullptr) {
    const TABSFieldLink& link = op->Columns.at(static_cast<size_t>(field_no));
    if (link.Dataset != nullptr) {
      // A materialized column's field is its place in the result table.
      field_no = link.FieldNo;
      return link.Dataset;
    }
    if (link.IsComputed()) return nullptr;
    if ((op->LeftIsNull && link.Source == op->Left.get()) || (op->RightIsNull && link.Source == op->Right.get())) {
      return nullptr;
    }
    field_no = link.FieldNo;
    op = link.Source;
  }
  return nullptr;
}

void TABSAO::CopyFieldToResult(int32_t field_no, int32_t dest_field_no, TABSRecordAppender& appender) {
  int32_t holder_field = 0;
  int32_t relays = 0;
  // Tries the reader that holds the field first, bypassing WorkValue. Null sides are respected, so
  // a field from such a side, a computed or hidden column, or a reader without a record goes on to
  // GetFieldValue, which may see hidden columns here.
  if (TABSAO* holder = ColumnHolder(field_no, holder_field, true, relays)) {
    int32_t dataset_field = 0;
    TFieldNumbering numbering = TFieldNumbering::Table;
    TABSRecordReader& reader = holder->HeldField(holder_field, dataset_field, numbering);
    if (reader.HasRecord()) {
      reader.CopyFieldTo(dataset_field, numbering, appender, dest_field_no);
      return;
    }
  }
  GetFieldValue(WorkValue, field_no, true);
  appender.SetValue(WorkValue, dest_field_no);
  // WorkValue is shared between calls and is left null, so no field's value stays in it.
  WorkValue.SetNull();
}

TABSAO* TABSAO::ColumnHolder(int32_t field_no, int32_t& holder_field, bool null_sides, int32_t& relays) {
  // Counts the links followed from this operator to the holder: 0 when the column has its dataset
  // here, 2 when it is relayed twice.
  relays = 0;
  const TABSFieldLink& link = Columns.at(static_cast<size_t>(field_no));
  // Hidden is tested for this operator's column only; the columns it is relayed from may be hidden
  // where they are. Kept values rule out a holder as well, since the rows then do not come from a
  // reader.
  if (link.Hidden || link.IsComputed() || ServesKeptValues()) return nullptr;
  // The operator whose column finally holds the dataset field decides its
  // numbering.
  TABSAO* holder = this;
  holder_field = field_no;
  while (holder != nullptr) {
    const TABSFieldLink& at = holder->Columns.at(static_cast<size_t>(holder_field));
    if (at.Dataset != nullptr) return holder;
    if (at.IsComputed()) return nullptr;
    // With null_sides false the flags of the current row are ignored, so the answer rests on the
    // column links alone.
    if (null_sides && ((holder->LeftIsNull && at.Source == holder->Left.get()) ||
                       (holder->RightIsNull && at.Source == holder->Right.get()))) {
      return nullptr;
    }
    holder_field = at.FieldNo;
    holder = at.Source;
    ++relays;
  }
  return nullptr;
}

TABSRecordReader& TABSAO::HeldField(int32_t holder_field, int32_t& dataset_field, TFieldNumbering& numbering) {
  const TABSFieldLink& at = Columns.at(static_cast<size_t>(holder_field));
  // Must be called on the operator that ColumnHolder returned, because holder_field is a number in
  // that operator's columns. The reader may stand on no record, which the caller has to test.
  TABSRecordReader& reader = ReaderOf(at.Dataset);
  dataset_field = 0;
  numbering = TFieldNumbering::Table;
  DatasetFieldAddress(at, dataset_field, numbering);
  return reader;
}

// ---- what the statement sets ----

void TABSAO::AddCondition(std::unique_ptr<TABSExpression> condition) {
  // Conditions add up: the first is taken over as it is, and each later one is joined to it with
  // AND. Null adds nothing.
  if (condition == nullptr) return;
  if (Condition == nullptr) {
    Condition = std::move(condition);
  } else {
    Condition->AddAndExpression(*condition);
  }
}

void TABSAO::SetIntoTable(bool in_memory, bool into_immediate, std::string_view table_name,
                          std::string_view database_name) {
  // The target is only noted here; no table is created or written by this call.
  IntoInMemory = in_memory;
  IntoImmediate = into_immediate;
  IntoTableName = table_name;
  IntoDatabaseName = database_name;
}

}  // namespace roz
