// TABSAO execution: running the inputs, copying the output into a result
// table in "TEMP" (or the INTO table), re-pointing the columns at it, and
// what the statement sets beforehand: sort specification, row window,
// DISTINCT, and the table locks.
#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "engine/core/containers/unique_name.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/datasets/records/record_appender.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/field_names.h"
#include "engine/sql/operators/algebra_operator_base.h"
#include "engine/sql/operators/distinct_keys.h"
#include "engine/sql/operators/distinct_scan.h"
#include "engine/sql/operators/result_table_pool.h"
#include "engine/sql/operators/execution.h"
#include "engine/sql/operators/sorted_rows.h"

namespace roz {

namespace {

std::atomic<int64_t> g_result_row_limit{0};

constexpr std::string_view kHiddenField =
    "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d";

constexpr uint8_t kStatementLock = 1;
constexpr TABSTableLockRequest kStatementLockRequest{.LockKind = kStatementLock, .Tries = 2, .DelayMs = 20, .Flag = true};

bool HoldsName(const std::vector<std::string>& list, std::string_view name) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& entry) { return SameName(entry, name); });
}

// Whether the projection lists name the table's fields in their order,
// each shown under its own name as spelt.
bool ShowsFieldsAsTheyAre(const TABSTable& table, const std::vector<std::string>& names,
                          const std::vector<std::string>& display_names) {
  if (names.size() != static_cast<size_t>(table.AdvFieldDefs.Count()) || display_names.size() != names.size()) {
    return false;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (table.AdvFieldDefs.Items(static_cast<int32_t>(i)).Name != names[i]) return false;
    if (!display_names[i].empty() && display_names[i] != names[i]) return false;
  }
  return true;
}

}  // namespace

void SetResultRowLimit(int64_t rows) noexcept { g_result_row_limit = rows < 0 ? 0 : rows; }
int64_t ResultRowLimit() noexcept { return g_result_row_limit.load(); }

// ---- sort lists ----

TABSIndexColumnLists TABSSortLists::AsIndexColumns() const {
  TABSIndexColumnLists columns;
  columns.FieldNames = Fields;
  for (size_t i = 0; i < Fields.size(); ++i) {
    columns.DescFields.push_back(Directions[i] == "DESC" ? "DESC" : "");
    columns.NoCaseFields.push_back(Cases[i] == "NO_CASE" ? "NO_CASE" : "");
  }
  return columns;
}

void SortTextToLists(std::string_view fields_text, std::string_view descending_fields_text,
                     std::string_view case_insensitive_fields_text, TABSSortLists& lists) {
  std::vector<std::string> descending;
  std::vector<std::string> no_case;
  lists.Fields.clear();
  lists.Directions.clear();
  lists.Cases.clear();
  SplitFieldNames(lists.Fields, fields_text);
  SplitFieldNames(descending, descending_fields_text);
  SplitFieldNames(no_case, case_insensitive_fields_text);
  for (const std::string& field : lists.Fields) {
    lists.Directions.emplace_back(HoldsName(descending, field) ? "DESC" : "ASC");
    lists.Cases.emplace_back(HoldsName(no_case, field) ? "NO_CASE" : "CASE");
  }
}

void SortListsToText(const TABSSortLists& lists, std::string& fields_text, std::string& descending_fields_text,
                     std::string& case_insensitive_fields_text) {
  fields_text.clear();
  descending_fields_text.clear();
  case_insensitive_fields_text.clear();
  const auto append = [](std::string& text, const std::string& name) {
    if (!text.empty()) text += ';';
    text += name;
  };
  for (size_t i = 0; i < lists.Fields.size(); ++i) {
    append(fields_text, lists.Fields[i]);
    if (lists.Directions[i] == "DESC") append(descending_fields_text, lists.Fields[i]);
    if (lists.Cases[i] == "NO_CASE") append(case_insensitive_fields_text, lists.Fields[i]);
  }
}

void TABSAO::EnsureSortLists(bool clear) {
  if (Sort == nullptr) {
    Sort = std::make_unique<TABSSortLists>();
  } else if (clear) {
    *Sort = TABSSortLists();
  }
}

void TABSAO::SetSortSpecification(std::string_view fields_text, std::string_view descending_fields_text,
                                  std::string_view case_insensitive_fields_text) {
  FreeSortLists();
  EnsureSortLists(true);
  SortTextToLists(fields_text, descending_fields_text, case_insensitive_fields_text, *Sort);
  if (Distinct) SetDistinct(std::string(DistinctFieldsText));
}

void TABSAO::SetRowWindow(int64_t first_row, int64_t row_count) {
  if (Distinct || HasSort()) return;
  TopCount = row_count;
  FirstRow = first_row >= 0 ? first_row : 1;
}

void TABSAO::SetDistinct(std::string_view fields_text) {
  std::vector<std::string> names;
  SplitFieldNames(names, fields_text);
  Distinct = !names.empty();
  DistinctColumns.clear();
  if (!Distinct) return;
  DistinctFieldsText = fields_text;
  for (const std::string& name : names) {
    for (int32_t i = 0; i < ColumnCount(); ++i) {
      if (SameName(Columns[static_cast<size_t>(i)].Name, name)) {
        DistinctColumns.push_back(i);
        break;
      }
    }
  }
}

// ---- tables and locks ----

bool TABSAO::OpenTables() {
  if (IsTable) {
    if (!ResultTable->Active()) ResultTable->Open();
    return true;
  }
  if (Left != nullptr && !Left->OpenTables()) return false;
  return Right == nullptr || Right->OpenTables();
}

bool TABSAO::LockTables() {
  if (IsTable) {
    if (!ResultTable->Active() || ResultTable->Cursor() == nullptr) return false;
    // A lock this operator already holds is not taken twice: each round
    // gives back only what it took.
    if (TablesLocked) return true;
    TablesLocked = ResultTable->Cursor()->LockTable(kStatementLockRequest);
    return TablesLocked;
  }
  if (Left != nullptr && !Left->LockTables()) return false;
  return Right == nullptr || Right->LockTables();
}

bool TABSAO::UnlockTables() {
  if (IsTable) {
    if (!TablesLocked) return true;
    if (!ResultTable->Active() || ResultTable->Cursor() == nullptr) return false;
    const bool unlocked = ResultTable->Cursor()->UnlockTable(kStatementLock, TIgnoreIfNotHeld::Yes);
    TablesLocked = !unlocked;
    return unlocked;
  }
  // Both inputs give back what they took, also when the left one fails.
  const bool left = Left == nullptr || Left->UnlockTables();
  const bool right = Right == nullptr || Right->UnlockTables();
  return left && right;
}

// ---- execution ----

void TABSAO::BindOwnTerms(TABSExpression& expression, const TABSOuterContext& outer, bool mark_enclosing) {
  // The inner query's own terms may read columns a derived table does not
  // show; its enclosing query's terms were checked when placed.
  ScopeGuard restore([this, output_only = std::exchange(OutputColumnsOnly, false)] {
    OutputColumnsOnly = output_only;
  });
  if (mark_enclosing) MarkEnclosingReferences(expression.Root(), outer);
  expression.BindToAO(this, outer.OuterOperator, outer.OuterCursor);
}

void TABSAO::Execute(bool is_root, const TABSOuterContext& outer) {
  IsRoot = is_root;
  if (!IsTable && Condition != nullptr) BindOwnTerms(*Condition, outer, false);
  if (Left != nullptr) Left->Execute(false, outer);
  if (Right != nullptr) Right->Execute(false, outer);
  AfterInputsExecuted(outer);
  if (TopCount > 0 && HasSort() && Left != nullptr && Left->ResultTable != nullptr) {
    std::string index_name;
    bool created = false;
    Left->ResultTable->FindOrCreateIndex(Sort->AsIndexColumns(), index_name, created);
    if (created) Left->poolable_ = false;
    Left->ResultTable->SetIndexName(index_name);
  }
  if (Left == nullptr && Right == nullptr) {
    ApplySortIndex(true);
    return;
  }
  if (ReadAsItComes && !Materialized) return;
  Materialize();
  if (HasSort()) ApplySortIndex(true);
}

void TABSAO::MaterializeHeldBack() {
  ReadAsItComes = false;
  Materialize();
  if (HasSort()) ApplySortIndex(true);
}

void TABSAO::ApplySortIndex(bool free_lists) {
  if (ResultTable == nullptr) ThrowNilPointer(10308);
  if (!HasSort() || !ResultTable->IndexName().empty()) return;
  std::string index_name;
  bool created = false;
  ResultTable->FindOrCreateIndex(Sort->AsIndexColumns(), index_name, created);
  if (created) poolable_ = false;
  ResultTable->SetIndexName(index_name);
  if (free_lists) FreeSortLists();
}

std::string TABSAO::CreateSortIndex(bool as_definition) {
  std::string name;
  GenerateUniqueName("TEMPORARY_INDEX_", name);
  if (as_definition) {
    TABSAdvIndexDef& index = ResultTable->AdvIndexDefs.Add();
    index.Name = name;
    SortListsToText(*Sort, index.Fields, index.DescFields, index.CaseInsFields);
    return name;
  }
  // Built once on the filled table, not kept up during the fill.
  poolable_ = false;
  bool created = false;
  ResultTable->FindOrCreateIndex(Sort->AsIndexColumns(), name, created);
  return name;
}

void TABSAO::Materialize() {
  if (Materialized) return;
  held_ready_ = false;
  if (HoldsRows && HoldableRow()) {
    HoldResultRow();
    return;
  }
  DropReader();
  std::vector<std::string>& names = result_names_;
  std::vector<std::string>& display_names = result_display_names_;
  // A parked table keeps the layout, and the names, of the last run.
  result_taken_back_ = TakeParkedResult();
  if (!result_taken_back_) CreateResultTable(names, display_names);
  kept_top_count_ = TopCount;
  if (KeepsInputs && HasSort()) kept_sort_ = std::make_unique<TABSSortLists>(*Sort);
  FillResultTable();
  RelinkToResult(names, display_names);
}

void TABSAO::CreateResultTable(std::vector<std::string>& names, std::vector<std::string>& display_names) {
  TABSTable& table = *ResultTable;
  table.AdvIndexDefs.Clear();
  // Written over the last run's names: a kept plan's names keep their
  // storage.
  size_t named = 0;
  const auto name_field = [&](const std::string& name, std::string_view display_name) {
    if (named == names.size()) {
      names.emplace_back();
      display_names.emplace_back();
    }
    names[named] = name;
    display_names[named] = display_name;
    ++named;
  };
  if (!Projection.empty()) {
    if (!(IsRoot && IntoImmediate)) {
      IntoTableName.clear();
      IntoDatabaseName.clear();
    }
    for (const int32_t entry : Projection) {
      const TABSFieldLink& link = Columns.at(static_cast<size_t>(entry));
      if (link.Hidden) throw EABSException(10312, kHiddenField, {TableName, link.Name, link.DisplayName, entry});
      if (!link.DisplayName.empty()) name_field(link.Name, link.DisplayName);
    }
  } else {
    for (const TABSFieldLink& link : Columns) {
      if (!link.Hidden) name_field(link.Name, {});
    }
  }
  names.resize(named);
  display_names.resize(named);
  // Sort names written as display names name the result fields.
  if (HasSort()) {
    for (std::string& field : Sort->Fields) {
      // A result field's own name wins over another field's display name.
      bool own = false;
      for (const std::string& name : names) own = own || SameName(field, name);
      if (own) continue;
      for (size_t i = 0; i < display_names.size(); ++i) {
        if (!display_names[i].empty() && SameName(field, display_names[i])) {
          field = names[i];
          break;
        }
      }
    }
  }
  // The fields are reset in place: a kept plan's table describes the same
  // fields at every run.
  table.AdvFieldDefs.ResetTo(
      static_cast<int32_t>(std::count_if(Columns.begin(), Columns.end(), [](const TABSFieldLink& link) { return !link.Hidden; })));
  int32_t field_no = 0;
  for (const TABSFieldLink& link : Columns) {
    if (link.Hidden) continue;
    TABSAdvFieldDef& field = table.AdvFieldDefs.Items(field_no++);
    field.Name = link.Name;
    field.DataType = NonAutoincAdvancedType(link.FieldType);
    field.Size = link.Size;
    field.BlobCompressionAlgorithm = link.BlobCompressionAlgorithm;
    field.BlobCompressionMode = link.BlobCompressionMode;
    field.BlobBlockSize = link.BlobBlockSize;
  }
  if (TopCount >= 0 && HasSort()) table.SetIndexName(CreateSortIndex(true));
  if (Distinct) {
    TABSAdvIndexDef& index = table.AdvIndexDefs.Add();
    // Drawn once: an operator run again (a kept plan) names it alike.
    if (distinct_index_name_.empty()) GenerateUniqueName("TEMPORARY_INDEX_", distinct_index_name_);
    index.Name = distinct_index_name_;
    index.Fields = DistinctFieldsText;
    index.Options = platform::ixUnique;
  }
  if (!IntoTableName.empty()) {
    table.UseTemporaryDatabase(false);
    table.SetDatabaseName(IntoDatabaseName);
    table.SetTableName(IntoTableName);
    table.SetInMemory(IntoInMemory);
    table.CreateTable();
    table.Open();
    return;
  }
  CreateTemporaryTable();
}

bool TABSAO::HoldableRow() const {
  if (Distinct || HasSort() || TopCount >= 0 || FirstRow > 1 || !IntoTableName.empty()) return false;
  for (const int32_t entry : Projection) {
    if (Columns.at(static_cast<size_t>(entry)).Hidden) return false;
  }
  return std::all_of(Columns.begin(), Columns.end(), [](const TABSFieldLink& link) {
    return link.Hidden || IsNumericBaseType(AdvancedTypeToBaseType(NonAutoincAdvancedType(link.FieldType)));
  });
}

void TABSAO::HoldResultRow() {
  DropReader();
  const size_t width = Columns.size();
  held_rows_ = 0;
  for (First(); !Eof(); Next()) {
    if (Condition != nullptr && !Condition->GetBooleanValue()) continue;
    const size_t start = static_cast<size_t>(held_rows_) * width;
    if (held_values_.size() < start + width) held_values_.resize(start + width);
    for (size_t i = 0; i < width; ++i) {
      std::unique_ptr<TABSVariant>& held = held_values_[start + i];
      if (held == nullptr) held = std::make_unique<TABSVariant>();
      held->SetNull();
      const TABSFieldLink& link = Columns[i];
      if (link.Hidden) continue;
      GetFieldValue(*held, static_cast<int32_t>(i), true);
      // As the result table's field would give it back.
      if (!held->IsNull()) held->ConvertTo(AdvancedTypeToBaseType(NonAutoincAdvancedType(link.FieldType)));
    }
    ++held_rows_;
  }
  held_at_ = 0;
  held_ready_ = true;
}

void TABSAO::CreateTemporaryTable() {
  TABSTable& table = *ResultTable;
  table.SetInMemory(false);
  table.UseTemporaryDatabase(true);
  table.SetDisableTempFiles(DisableTempFiles);
  poolable_ = false;
  if (ResultTables != nullptr) {
    pool_key_ = TABSResultTablePool::LayoutKey(table);
    const bool ordered = !table.IndexName().empty();
    std::string kept_index;
    if (std::unique_ptr<TABSTable> kept = ResultTables->Take(pool_key_, kept_index)) {
      // The kept table is set as a new one would be: on the index it was
      // created ordered by, and with the cursor flags of a fresh open.
      kept->SetIndexName(ordered ? kept_index : std::string());
      if (TABSCursor* cursor = kept->Cursor(); cursor != nullptr) {
        cursor->ReadOnly = false;
        cursor->KeepProjection = false;
      }
      // The table that described the layout waits, never created, to
      // describe it again at the next run (ReleaseResult).
      if (!ordered) spare_table_ = std::move(ResultTable);
      ResultTable = std::move(kept);
      pool_index_name_ = std::move(kept_index);
      created_temporary_ = true;
      poolable_ = true;
      return;
    }
    pool_index_name_ = table.IndexName();
    poolable_ = true;
  }
  // A GUID name is not drawn twice; looking it up would cost a walk of
  // every TEMP table per plan.
  std::string name;
  GenerateUniqueName("TEMPORARY_TABLE_", name);
  table.SetTableName(name);
  created_temporary_ = true;
  table.CreateTable();
  table.Open();
}

void TABSAO::FillResultTable() {
  TABSTable& table = *ResultTable;
  std::vector<std::unique_ptr<TABSVariant>> previous;
  std::vector<std::unique_ptr<TABSVariant>> current;
  if (Distinct) {
    for (size_t i = 0; i < DistinctColumns.size(); ++i) {
      previous.push_back(std::make_unique<TABSVariant>());
      current.push_back(std::make_unique<TABSVariant>());
    }
  }
  // Rows go into the result table's records directly, not through its
  // insert state: the table is read only once it is filled.
  TABSRecordAppender appender(table, fill_record_);
  // A result its parent reads in sort order takes its rows in that order
  // rather than an index over them (numeric sorts, within a budget).
  std::unique_ptr<TABSSortedRows> sorted;
  if (!IsRoot && HasSort() && TopCount < 0 && !Distinct && created_temporary_ && IntoTableName.empty()) {
    sorted = TABSSortedRows::ForSort(appender.Cursor(), *Sort, ResultTables);
  }
  TABSDistinctKeys seen(*this);
  int64_t counted = 0;
  int64_t held = 0;
  const int64_t row_limit = ResultRowLimit();
  const auto window_full = [&] { return TopCount >= 0 && held >= TopCount; };
  if (!window_full()) {
    TABSDistinctScan rows(*this);
    for (rows.First(); !rows.Eof(); rows.Next()) {
      if (Condition != nullptr && !Condition->GetBooleanValue()) continue;
      if (Distinct) {
        bool same = held > 0;
        for (size_t i = 0; i < DistinctColumns.size(); ++i) {
          GetFieldValue(*current[i], DistinctColumns[i], true);
          if (same && current[i]->Compare(*previous[i], CompareResultForm::Folded,
                                          platform::CaseSensitivity::Sensitive, PrefixMatch::No) != 0) {
            same = false;
          }
        }
        previous.swap(current);
        if (same) continue;
      }
      // Rows are counted once they passed the condition and DISTINCT.
      ++counted;
      if (FirstRow >= 0 && counted < FirstRow) continue;
      if (row_limit > 0 && held >= row_limit) {
        throw EABSException(kResultRowLimitCode, "A result table may hold at most %d rows", {row_limit});
      }
      if (Distinct && seen.SeenBefore(previous)) continue;
      appender.Start();
      try {
        // The visible columns in order make the result's fields.
        int32_t field_no = 0;
        for (int32_t i = 0; i < ColumnCount(); ++i) {
          if (!Columns[static_cast<size_t>(i)].Hidden) CopyFieldToResult(i, field_no++, appender);
        }
        if (Distinct && !appender.CheckConstraints()) {
          appender.Cancel();
          continue;
        }
        if (sorted == nullptr) {
          appender.Post();
        } else if (!sorted->Keep(appender.Cursor().CurrentRecordBuffer)) {
          // Past the budget: the rows go in as they came, the index sorts.
          appender.Cancel();
          sorted->AppendAsKept(appender);
          sorted.reset();
        }
      } catch (...) {
        try {
          appender.Cancel();
        } catch (...) {  // NOLINT(bugprone-empty-catch): the first failure is the one reported
        }
        throw;
      }
      ++held;
      if (window_full()) break;
    }
  }
  if (sorted != nullptr) {
    appender.Cancel();
    sorted->AppendSorted(appender);
    // In order already: no index is built over it.
    FreeSortLists();
  }
  if (TopCount >= 0) TopCount = -1;
}

void TABSAO::RelinkToResult(std::vector<std::string>& names, std::vector<std::string>& display_names) {
  TABSTable& table = *ResultTable;
  DropReader();
  if (HasSort() && TopCount < 0 && !Distinct && table.IndexName().empty()) table.SetIndexName(CreateSortIndex(false));
  // A projection that shows every field in order under its own name would
  // only reopen the table to the fields it has already. The component is
  // then not moved to the rows that went in behind its back: parents read
  // through their own record readers, a dataset over the result's cursor
  // and a copy of the table start from the first record themselves.
  if (!ShowsFieldsAsTheyAre(table, names, display_names)) {
    // The table's fields now differ from those it was created with.
    poolable_ = false;
    table.ApplyProjection(names, display_names);
  }
  if (IsRoot && !Projection.empty()) {
    for (const int32_t entry : Projection) {
      const TABSFieldLink& link = Columns.at(static_cast<size_t>(entry));
      if (link.Hidden) throw EABSException(10314, kHiddenField, {TableName, link.Name, link.DisplayName, entry});
    }
  }
  if (KeepsInputs) {
    // The computing columns wait for the next run; the result's columns
    // take their names and types, filled into the last run's result
    // columns so that the names keep their storage.
    // Over the table of the last run, taken back, they hold the names and
    // types already.
    std::vector<TABSFieldLink> result = std::move(spare_columns_);
    spare_columns_.clear();
    computing_columns_ = std::move(Columns);
    const bool named = result_taken_back_ && result.size() == computing_columns_.size();
    result.resize(computing_columns_.size());
    for (size_t i = 0; i < result.size(); ++i) {
      const TABSFieldLink& kept = computing_columns_[i];
      TABSFieldLink& link = result[i];
      if (!named) {
        link.Name = kept.Name;
        link.DisplayName = kept.DisplayName;
        link.TakeTypeOf(kept);
      }
      link.Hidden = kept.Hidden;
      link.Referenced = kept.Referenced;
      link.FieldNo = 0;
    }
    Columns = std::move(result);
  }
  // Result fields are the visible columns in column order, so a column's
  // field number is its position among them.
  int32_t field_no = 0;
  for (TABSFieldLink& link : Columns) {
    link.Expression.reset();
    link.OwnsExpression = false;
    link.IsAggregate = false;
    link.Source = nullptr;
    if (link.Hidden) {
      // Its input is freed below: reading it raises instead of reaching it.
      link.Dataset = nullptr;
      continue;
    }
    link.Dataset = &table;
    link.FieldNo = field_no++;
  }
  Materialized = true;
  if (KeepsInputs) return;
  Left.reset();
  Right.reset();
}

}  // namespace roz
