// Running a query's plan: the plan built or the kept one taken up, the
// table locks in rounds, the copy taken off where the table read in place
// or a subquery's answer serves, the INTO copy, and the plan kept for the
// next run or dropped.
#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/local/statement_storage.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/operator_codes.h"
#include "engine/sql/subqueries/subquery_node.h"
#include "engine/sql/operators/algebra_operator_base.h"
#include "engine/sql/operators/group_operator.h"
#include "engine/sql/operators/join_operator.h"
#include "engine/sql/operators/projection_operator.h"
#include "engine/sql/operators/top_operator.h"
#include "engine/sql/statements/select/cursor_command.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

std::atomic<int64_t> g_plan_builds{0};

constexpr int32_t kLockRounds = 900;
constexpr int32_t kLockRoundPauseMs = 100;

// Restores a database's SilentMode whichever way the copy ends.
class SilentModeScope {
 public:
  explicit SilentModeScope(TABSDatabase* database) : database_(database) {
    if (database_ != nullptr) {
      previous_ = database_->SilentMode();
      database_->SetSilentMode(true);
    }
  }
  ~SilentModeScope() {
    if (database_ != nullptr) database_->SetSilentMode(previous_);
  }
  SilentModeScope(const SilentModeScope&) = delete;
  SilentModeScope& operator=(const SilentModeScope&) = delete;

 private:
  TABSDatabase* database_;
  bool previous_ = false;
};

// The tables' reads held back at the open happen now, under the locks, for
// the root's table alone, whose component shows the result: the operators
// read the other tables through their record readers, and a table whose
// rows the plan never reads is not read at all.
void ReadDeferredTables(TABSAO& op, const TABSAO& root) {
  const bool unread = &op != &root;
  if (op.IsTable && !unread && op.ResultTable != nullptr && op.ResultTable->FirstReadDeferred()) {
    op.ResultTable->SetDeferFirstRead(false);
    if (op.ResultTable->Active()) op.ResultTable->MoveFirst();
  }
  if (op.Left != nullptr) ReadDeferredTables(*op.Left, root);
  if (op.Right != nullptr) ReadDeferredTables(*op.Right, root);
}

bool Sorted(const TABSAO& op) { return op.Sort != nullptr && !op.Sort->Empty(); }

// Whether a condition's truth for a row depends on that row alone, so that
// it may be tested as the row is read rather than when the statement ran:
// no subquery (whose tables may change unwatched), no clock, no random
// number, no row number and no last autoincrement value.
bool DependsOnTheRowAlone(const TABSExprNode* node) {
  if (node == nullptr) return true;
  switch (node->Operator) {
    case doSYSDATE:
    case doCURRENT_DATE:
    case doCURRENT_TIME:
    case doLASTAUTOINC:
    case doROWNUM:
    case doRAND: return false;
    default: break;
  }
  for (const auto& child : node->Children) {
    if (!DependsOnTheRowAlone(child.get())) return false;
  }
  return true;
}

// Whether a base table operator of a rerun plan can be read again with
// new values: no DISTINCT, and no subquery in its condition unless the
// plan is kept within one run of the enclosing statement (across runs
// the subquery's answers are not watched).
bool RereadableTable(const TABSAO* input, bool within_run) {
  return input != nullptr && input->IsTable && !input->Distinct && !input->NoRows && input->ResultTable != nullptr &&
         input->TopCount < 0 &&
         (within_run || input->Condition == nullptr || !HoldsSubquery(input->Condition->Root()));
}

// What a kept plan is kept for: within one run of the enclosing statement
// (a correlated subquery's answers), and whether it reads enclosing rows.
struct RerunKind {
  bool WithinRun = false;
  bool ReadsEnclosing = false;
};

// The base tables of a plan whose operators run again for the next run,
// empty where the plan is not of one of these shapes: a row window over
// one base table, one group over the whole of one base table, or one
// group over the whole of an inner or outer join of two base tables (once
// the plan ran, the join must have been read as it came); nothing else
// sorted, windowed or DISTINCT, and no subquery. Only the group over one
// table is kept while it reads enclosing rows, and, within a run, with
// subqueries in its conditions.
std::vector<TABSTable*> RerunTables(const TABSAO& root, bool ran, RerunKind kind) {
  if (kind.ReadsEnclosing && !kind.WithinRun) return {};
  if (const auto* top = dynamic_cast<const TABSAOSQLTopRowCount*>(&root); top != nullptr) {
    if (kind.ReadsEnclosing || top->Distinct || Sorted(*top) || !top->IntoTableName.empty() ||
        !RereadableTable(top->Left.get(), false)) {
      return {};
    }
    return {top->Left->ResultTable.get()};
  }
  const auto* group = dynamic_cast<const TABSAOGroupBy*>(&root);
  if (group == nullptr || !group->WholeInput || group->Distinct || Sorted(*group) || group->TopCount >= 0 ||
      !group->IntoTableName.empty()) {
    return {};
  }
  if (group->Left != nullptr && group->Left->IsTable) {
    const bool subqueries = (group->Condition != nullptr && HoldsSubquery(group->Condition->Root())) ||
                            std::any_of(group->Columns.begin(), group->Columns.end(), [](const TABSFieldLink& link) {
                              return link.Expression != nullptr && HoldsSubquery(link.Expression->Root());
                            });
    if ((subqueries && !kind.WithinRun) || !RereadableTable(group->Left.get(), kind.WithinRun)) return {};
    return {group->Left->ResultTable.get()};
  }
  const auto* join = dynamic_cast<const TABSAOJoin*>(group->Left.get());
  if (kind.ReadsEnclosing || join == nullptr || (ran && join->Materialized) ||
      (join->JoinCondition() != nullptr && HoldsSubquery(join->JoinCondition()->Root()))) {
    return {};
  }
  std::vector<TABSTable*> tables;
  for (const TABSAO* input : {join->Left.get(), join->Right.get()}) {
    if (!RereadableTable(input, false)) return {};
    tables.push_back(input->ResultTable.get());
  }
  return tables;
}

bool ReadsEnclosing(const TABSOuterContext& outer) {
  return outer.OuterCursor != nullptr || outer.OuterOperator != nullptr;
}

// Every expression of the plan takes its parameters' new values.
void RefreshPlanParameters(TABSAO& op) {
  if (op.Condition != nullptr) RefreshParameterValues(op.Condition->Root());
  // A base table's columns compute nothing, and it has no inputs.
  if (op.IsTable) return;
  for (TABSFieldLink& link : op.Columns) {
    if (link.Expression != nullptr) RefreshParameterValues(link.Expression->Root());
  }
  if (const auto* join = dynamic_cast<const TABSAOJoin*>(&op); join != nullptr && join->JoinCondition() != nullptr) {
    RefreshParameterValues(join->JoinCondition()->Root());
  }
  if (op.Left != nullptr) RefreshPlanParameters(*op.Left);
  if (op.Right != nullptr) RefreshPlanParameters(*op.Right);
}

bool OpenAndWatchable(TABSTable* table) {
  return table != nullptr && table->Active() && table->Cursor() != nullptr &&
         TABSInPlaceResult::Allowed(*table->Cursor());
}

}  // namespace

int64_t TABSSQLCursorCommand::PlanBuildCount() noexcept { return g_plan_builds.load(); }

void TABSSQLCursorCommand::FreePlan() noexcept {
  StopWatchingTableChanges(kept_watch_);
  {
    std::lock_guard<std::mutex> guard(kept_lock_);
    plan_kept_ = false;
  }
  kept_tables_.clear();
  InPlace.reset();
  Plan.reset();
}

void TABSSQLCursorCommand::EndRun() noexcept {
  {
    std::lock_guard<std::mutex> guard(kept_lock_);
    if (plan_kept_) return;
  }
  const bool table_open = Plan != nullptr && Plan->IsTable && Plan->ResultTable != nullptr &&
                          Plan->ResultTable->Active() && Plan->ResultTable->Cursor() != nullptr;
  // A result that took its copy saw its table change while it was open;
  // an existence test's table is kept only where every change is heard.
  bool keep = keeps_plans_ && table_open &&
              (planned_for_answer_ ? TABSInPlaceResult::Allowed(*Plan->ResultTable->Cursor())
                                   : InPlace != nullptr && !InPlace->Copied());
  kept_tables_.clear();
  if (keep) {
    kept_tables_.push_back(Plan->ResultTable.get());
  } else if (keeps_plans_ && Plan != nullptr && Plan->KeepsInputs && !planned_for_answer_) {
    // A plan run again keeps no result: its copy goes back to the pool now.
    kept_tables_ = RerunTables(*Plan, true, {keeps_within_run_, ReadsEnclosing(planned_outer_)});
    keep = !kept_tables_.empty() && std::all_of(kept_tables_.begin(), kept_tables_.end(), OpenAndWatchable);
    try {
      if (keep) Plan->ReleaseResult();
    } catch (...) {
      keep = false;
    }
  }
  if (!keep) {
    FreePlan();
    return;
  }
  InPlace.reset();
  std::lock_guard<std::mutex> guard(kept_lock_);
  plan_kept_ = true;
  for (TABSTable* table : kept_tables_) WatchTableChanges(*table->Cursor(), kept_watch_);
}

void TABSSQLCursorCommand::TKeptPlanWatch::BeforeTableChange() {
  std::unique_ptr<TABSAO> dropped;
  {
    std::lock_guard<std::mutex> guard(command_.kept_lock_);
    if (!command_.plan_kept_) return;
    command_.plan_kept_ = false;
    dropped = std::move(command_.Plan);
  }
  // Closed now, before the change: a table open here would stop a DROP or
  // an ALTER of another statement.
}

bool TABSSQLCursorCommand::TakeKeptPlan(const TABSExecuteArgs& args) {
  StopWatchingTableChanges(kept_watch_);
  {
    std::lock_guard<std::mutex> guard(kept_lock_);
    if (!std::exchange(plan_kept_, false)) return false;
  }
  const bool same_outer = args.Outer.OuterCursor == planned_outer_.OuterCursor &&
                          args.Outer.OuterOperator == planned_outer_.OuterOperator;
  const bool same_kind = args.ForDataset && !args.RequestLive && IntoTableName.empty() && same_outer &&
                         args.ReadOnce == planned_read_once_ && args.FirstRowOnly == planned_first_row_ &&
                         (planned_for_answer_ || InPlaceResultsAllowed()) &&
                         (planned_for_answer_ || args.ReadThroughCursor || Plan == nullptr || !Plan->HasRowWindow());
  // Inside a transaction a rollback could change a table unheard. The
  // tables are those EndRun watched: a kept plan is not changed.
  if (!same_kind || Plan == nullptr || kept_tables_.empty() ||
      !std::all_of(kept_tables_.begin(), kept_tables_.end(), OpenAndWatchable)) {
    FreePlan();
    return false;
  }
  RefreshPlanParameters(*Plan);
  // The records the last run's values selected are not this run's.
  for (TABSTable* table : kept_tables_) table->Cursor()->ResetRecordBitmap();
  return true;
}

TABSCursor* TABSSQLCursorCommand::GetResultCursor() {
  if (InPlace != nullptr) return InPlace->ResultCursor();
  if (plan_kept_) return nullptr;
  return Plan != nullptr && Plan->ResultTable != nullptr ? Plan->ResultTable->Cursor() : nullptr;
}

TABSTable* TABSSQLCursorCommand::GetResultTable() {
  return Plan != nullptr && !plan_kept_ ? Plan->ResultTable.get() : nullptr;
}

void TABSSQLCursorCommand::Execute(TABSDataSet* dataset, TABSExecuteArgs& args) {
  RowsAffected = 0;
  // A query component reads through its cursor; another dataset may not.
  if (dataset == nullptr || !dataset->IsQuery()) args.ReadThroughCursor = false;
  const bool kept = dataset != nullptr && TakeKeptPlan(args);
  // A kept plan is read as it was planned to be read: a kept copy (a
  // group's or a window's result) already holds only its rows.
  bool in_place = kept && planned_in_place_;
  if (!kept) {
    FreePlan();
    if (dataset == nullptr) throw EABSException(30744, "SELECT plan needs a query");
    Plan = BuildAO(dataset, args.RequestLive, args.Outer, false);
    ++g_plan_builds;
    planned_outer_ = args.Outer;
    planned_first_row_ = args.FirstRowOnly;
    planned_read_once_ = args.ReadOnce;
    planned_for_answer_ = TakeAnswerCopyOff(args);
    // An existence test reads no row: any match answers it.
    if (planned_for_answer_ && planned_first_row_) Plan->ResultTable->Cursor()->AnyRecordFirst = true;
    in_place = !planned_for_answer_ && TakeCopyOff(args);
    planned_in_place_ = in_place;
    if (keeps_plans_ && !planned_for_answer_ && IntoTableName.empty() &&
        !RerunTables(*Plan, false, {keeps_within_run_, ReadsEnclosing(args.Outer)}).empty()) {
      Plan->KeepsInputs = true;
      Plan->Left->KeepsInputs = true;  // the join under a group, read as it comes
    }
  }

  HandIntoTarget(*Plan, *dataset);
  Plan->UseResultTablePool(args.ResultTables);
  // Rows the caller takes as they come are not copied first.
  const bool rows_taken = !kept && RootRows != nullptr && IntoTableName.empty() && !Plan->IsTable &&
                          !Plan->Materialized && RootRows->Takes(*Plan);
  if (rows_taken) Plan->ReadAsItComes = true;

  if (!LockPlanTables()) throw EABSException(20225, "Table is locked");
  try {
    ReadDeferredTables(*Plan, *Plan);
    Plan->Execute(args.ForDataset, args.Outer);
    if (rows_taken && (Plan->Materialized || !RootRows->TakeRows(*Plan))) Plan->MaterializeHeldBack();
  } catch (...) {
    // The run's own error matters more than a failure to unlock.
    try {
      UnlockPlanTables();
    } catch (...) {
    }
    throw;
  }
  UnlockPlanTables();

  if (args.ForDataset) {
    args.ReadOnly = !args.RequestLive || (!Plan->IsTable && IntoTableName.empty());
    if (TABSCursor* cursor = GetResultCursor(); cursor != nullptr) cursor->ReadOnly = args.ReadOnly;
  }
  // Watched from now on: a change before the query reads takes the copy too.
  if (in_place) {
    InPlace = std::make_unique<TABSInPlaceResult>(*dataset, *Plan->ResultTable, Plan->FirstRow, Plan->TopCount);
  }

  if (!IntoTableName.empty() && (Plan->IsTable || Plan->IntoTableName.empty())) CopyIntoTable(*dataset);
}

bool TABSSQLCursorCommand::TakeAnswerCopyOff(const TABSExecuteArgs& args) {
  answer_columns_.clear();
  if (!args.ReadOnce || !args.ForDataset || args.RequestLive || !IntoTableName.empty()) return false;
  TABSAO* copy = Plan.get();
  auto* projection = dynamic_cast<TABSAOTableExpr*>(copy);
  if (projection == nullptr && dynamic_cast<TABSAOSQLTopRowCount*>(copy) == nullptr) return false;
  // The copy's own work beyond the rows: none, but for a one-row window
  // where a first row's existence alone is asked.
  const bool first_row_window = args.FirstRowOnly && copy->TopCount == 1 && copy->FirstRow <= 1;
  if (copy->Right != nullptr || copy->Distinct || Sorted(*copy) || copy->Condition != nullptr ||
      copy->HasComputedColumns || (copy->HasRowWindow() && !first_row_window) ||
      (projection == nullptr && !first_row_window) || (projection != nullptr && !projection->FinalCopy)) {
    return false;
  }
  // The table's own window is the limit the copy passed down: the first
  // row alone is read anyway.
  TABSAO* table = copy->Left.get();
  if (table == nullptr || !table->IsTable || Sorted(*table) || table->Distinct || table->HasComputedColumns ||
      (table->HasRowWindow() && !first_row_window) || table->NoRows || table->ResultTable == nullptr ||
      table->ResultTable->Cursor() == nullptr) {
    return false;
  }
  // The copy's output columns, as the table operator's.
  std::vector<int32_t> shown = copy->Projection;
  if (shown.empty()) {
    for (int32_t i = 0; i < copy->ColumnCount(); ++i) {
      if (!copy->Columns[static_cast<size_t>(i)].Hidden) shown.push_back(i);
    }
  }
  for (const int32_t column : shown) {
    const TABSFieldLink& link = copy->Columns.at(static_cast<size_t>(column));
    if (link.Source != table || link.OwnsExpression) return false;
    answer_columns_.push_back(link.FieldNo);
  }
  std::unique_ptr<TABSAO> input = std::move(copy->Left);
  Plan = std::move(input);
  return true;
}

bool TABSSQLCursorCommand::TakeCopyOff(const TABSExecuteArgs& args) {
  if (!InPlaceResultsAllowed() || !args.ForDataset || args.RequestLive || !IntoTableName.empty()) return false;
  if (args.Outer.OuterCursor != nullptr || args.Outer.OuterOperator != nullptr) return false;
  // TOP over the table alone: its window goes to the table's reader.
  // Only the query component's reader applies the window.
  auto* top = args.ReadThroughCursor && !args.ReadOnce ? dynamic_cast<TABSAOSQLTopRowCount*>(Plan.get()) : nullptr;
  TABSAO* copy = top;
  if (top == nullptr) {
    auto* projection = dynamic_cast<TABSAOTableExpr*>(Plan.get());
    if (projection == nullptr || !projection->FinalCopy || projection->HasRowWindow()) return false;
    copy = projection;
  }
  if (copy->Distinct || Sorted(*copy) || copy->Condition != nullptr) return false;
  TABSAO* table = copy->Left.get();
  if (table == nullptr || !table->IsTable || table->Distinct || (top == nullptr && table->HasRowWindow()) ||
      table->NoRows || table->ResultTable == nullptr || table->ResultTable->Cursor() == nullptr) {
    return false;
  }
  if (top != nullptr && !TABSInPlaceResult::ServesWindow(*table->ResultTable->Cursor(), table->Sort.get(),
                                                         top->FirstRow, top->TopCount)) {
    return false;
  }
  if (top == nullptr && Sorted(*table)) return false;
  if (table->Condition != nullptr &&
      (HoldsSubquery(table->Condition->Root()) || !DependsOnTheRowAlone(table->Condition->Root()))) {
    return false;
  }
  TABSLocalCursor& cursor = *table->ResultTable->Cursor();
  if (!TABSInPlaceResult::Allowed(cursor)) return false;
  // The table's cursor must show the columns the copy would have, by the
  // same names, types and sizes.
  std::vector<const TABSFieldLink*> shown;
  for (const TABSFieldLink& link : copy->Columns) {
    if (!link.Hidden) shown.push_back(&link);
  }
  if (static_cast<int32_t>(shown.size()) != cursor.VisibleFieldDefs.GetCount()) return false;
  for (size_t i = 0; i < shown.size(); ++i) {
    const TABSFieldDef& field = cursor.VisibleFieldDefs.GetItem(static_cast<int32_t>(i));
    if (field.Name().str() != shown[i]->Name || field.FieldSize != shown[i]->Size ||
        NonAutoincAdvancedType(field.AdvancedFieldType) != NonAutoincAdvancedType(shown[i]->FieldType)) {
      return false;
    }
  }
  // As the copy's columns: no autoincrement and no defaults.
  for (int32_t i = 0; i < cursor.VisibleFieldDefs.GetCount(); ++i) {
    TABSFieldDef& field = cursor.VisibleFieldDefs.GetItem(i);
    field.SetDataType(NonAutoincAdvancedType(field.AdvancedFieldType), field.FieldSize);
    field.DefaultValue.SetNull();
    field.DefaultValueExpression.reset();
  }
  if (top != nullptr) {
    table->FirstRow = top->FirstRow;
    table->TopCount = top->TopCount;
  }
  std::unique_ptr<TABSAO> input = std::move(copy->Left);
  Plan = std::move(input);
  return true;
}

void TABSSQLCursorCommand::HandIntoTarget(TABSAO& root, const TABSDataSet& dataset) const {
  if (root.IsTable || IntoTableName.empty()) return;
  // A table in another database file is reached only by the copy, which
  // opens that file; the root would look for a database of that name.
  if (!IntoWrittenDatabaseName.empty() && !InMemory && !dataset.InMemory()) return;
  std::string database_name = IntoDatabaseName;
  if (!InMemory && database_name.empty()) database_name = dataset.DatabaseName();
  root.SetIntoTable(InMemory || dataset.InMemory(), IntoImmediate, IntoTableName, database_name);
}

void TABSSQLCursorCommand::CopyIntoTable(TABSDataSet& dataset) {
  const bool in_memory = InMemory || dataset.InMemory();
  TABSTable& result = *Plan->ResultTable;
  SilentModeScope silent(dataset.Database());
  // Without indexes: the copy gets the result's fields and rows only.
  result.AdvIndexDefs.Clear();
  std::string log;
  bool copied = false;
  if (!IntoWrittenDatabaseName.empty() && !in_memory) {
    // A database written before the table is reached like a FROM table of
    // another file; the query's own database is not touched.
    TABSDatabaseAndTable target = CreateDatabaseAndTable(dataset, IntoWrittenDatabaseName, IntoTableName, "", false);
    // Opened first, so that a file that cannot be opened fails with its
    // own error rather than inside the copy's log.
    target.Database().Open();
    copied = target.Table().ImportTable(result, log);
  } else {
    TABSTable target;
    target.SetTableName(platform::EngineToUtf8(IntoTableName));
    target.SetInMemory(in_memory);
    target.SetDatabaseName(in_memory ? std::string("MEMORY") : dataset.DatabaseName());
    target.SetSessionName(dataset.SessionName());
    copied = target.ImportTable(result, log);
  }
  if (!copied) {
    throw EABSException(10403, "Error importing table. Cannot copy data due to error: %s\r\n", {log});
  }
}

bool TABSSQLCursorCommand::LockPlanTables() {
  if (!Plan->OpenTables()) return false;
  for (int32_t round = 0; round < kLockRounds; ++round) {
    if (Plan->LockTables()) return true;
    if (!Plan->UnlockTables()) throw EABSException(20226, "Cannot unlock table");
    PauseBetweenLockTries(kLockRoundPauseMs);
  }
  return false;
}

void TABSSQLCursorCommand::UnlockPlanTables() {
  if (!Plan->UnlockTables()) throw EABSException(20227, "Cannot unlock table");
}

}  // namespace roz
