// Running a query's plan: the plan built for the destination the run
// names (planner/result_destination) or the kept one taken up, the table
// locks in rounds, the run, the INTO copy, and the plan kept for the next
// run or dropped.
#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/local/statement_storage.h"
#include "engine/datasets/local/table_change_watch.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/operators/algebra_operator_base.h"
#include "engine/sql/operators/enclosing_row_index.h"
#include "engine/sql/operators/table_operator.h"
#include "engine/sql/planner/rerun_plan.h"
#include "engine/sql/planner/result_destination.h"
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

// The read held back at the open happens now, under the locks, for the
// root's table alone: its component shows the result, so it is positioned
// as a dataset. The operators read the other tables through their record
// readers, and a table whose rows the plan never reads is not read at all.
void ReadDeferredFirstRecord(TABSAO& root) {
  TABSTable* table = root.IsTable ? root.ResultTable.get() : nullptr;
  if (table == nullptr || !table->FirstReadDeferred()) return;
  table->SetDeferFirstRead(false);
  if (table->Active()) table->MoveFirst();
}

bool ReadsEnclosing(const TABSOuterContext& outer) {
  return outer.OuterCursor != nullptr || outer.OuterOperator != nullptr;
}

// A plan kept only between the answers of one run of its enclosing
// statement may stay open inside a transaction too: no commit or rollback
// falls within one statement's run, and every record change is heard.
bool Watchable(TABSLocalCursor& cursor, bool within_run) {
  return within_run ? ChangesSeenHere(cursor) : TableReadableInPlace(cursor);
}

bool OpenAndWatchable(TABSTable* table, bool within_run) {
  return table != nullptr && table->Active() && table->Cursor() != nullptr && Watchable(*table->Cursor(), within_run);
}

// The table operators whose seeks took a temporary index on their table.
void CollectTemporaryIndexSeekers(TABSAO& root, std::vector<TABSAOTable*>& seekers) {
  if (root.IsTable) {
    auto& table = static_cast<TABSAOTable&>(root);
    if (table.SeeksTemporaryIndex && table.ResultTable != nullptr) seekers.push_back(&table);
  }
  if (root.Left != nullptr) CollectTemporaryIndexSeekers(*root.Left, seekers);
  if (root.Right != nullptr) CollectTemporaryIndexSeekers(*root.Right, seekers);
}

}  // namespace

int64_t TABSSQLCursorCommand::PlanBuildCount() noexcept { return g_plan_builds.load(); }

std::unique_ptr<TABSAO> TABSSQLCursorCommand::BuildAO(TABSDataSet* dataset, bool request_live,
                                                      const TABSOuterContext& outer, bool allow_unapplied) {
  TABSResultDestination destination;
  if (request_live) destination.Kind = TResultDestinationKind::Live;
  TABSResolvedResult resolved;
  std::unique_ptr<TABSAO> plan = BuildPlan(dataset, destination, outer, allow_unapplied, &resolved);
  planned_no_row_ever_ = resolved.NoRowEver;
  return plan;
}

void TABSSQLCursorCommand::FreePlan() noexcept {
  StopWatchingTableChanges(kept_watch_);
  {
    std::lock_guard<std::mutex> guard(kept_lock_);
    plan_kept_ = false;
    watching_ = false;
  }
  kept_tables_.clear();
  ran_kept_plan_ = false;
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
              (planned_for_answer_ ? Watchable(*Plan->ResultTable->Cursor(), keeps_within_run_)
                                   : InPlace != nullptr && !InPlace->Copied());
  // Asked at every run of a kept plan: the list keeps its room.
  std::vector<TABSTable*>& tables = rerun_tables_;
  tables.clear();
  if (keep) {
    tables.push_back(Plan->ResultTable.get());
  } else if (keeps_plans_ && Plan != nullptr && Plan->KeepsInputs && !planned_for_answer_) {
    // A plan run again keeps no result: its copy goes back to the pool now.
    // Taken up and run whole, it ran over the tables the last run's end
    // found for it: its operators are those, and ran as they did then.
    if (ran_kept_plan_) {
      tables = kept_tables_;
    } else {
      RerunTables(*Plan, true, {keeps_within_run_, ReadsEnclosing(planned_outer_)}, tables);
    }
    keep = !tables.empty() && std::all_of(tables.begin(), tables.end(), [this](TABSTable* table) {
             return OpenAndWatchable(table, keeps_within_run_);
           });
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
  // A plan taken up for this run stayed on the watch of the same tables,
  // open since: unless the watch told of a change meanwhile, it stays so.
  if (watching_ && tables == kept_tables_) return;
  StopWatchingTableChanges(kept_watch_);
  kept_tables_ = tables;
  for (TABSTable* table : kept_tables_) WatchTableChanges(*table->Cursor(), kept_watch_);
  watching_ = true;
}

void TABSSQLCursorCommand::TKeptPlanWatch::BeforeTableChange() {
  std::unique_ptr<TABSAO> dropped;
  {
    std::lock_guard<std::mutex> guard(command_.kept_lock_);
    // Told once: the next end of a run puts the plan on the watch again.
    command_.watching_ = false;
    if (!command_.plan_kept_) return;
    command_.plan_kept_ = false;
    dropped = std::move(command_.Plan);
  }
  // Closed now, before the change: a table open here would stop a DROP or
  // an ALTER of another statement.
}

void TABSSQLCursorCommand::HoldTemporaryIndexes() noexcept {
  std::vector<std::unique_ptr<TABSTableHold>> holds;
  std::vector<TABSAOTable*> seekers;
  if (Plan != nullptr) CollectTemporaryIndexSeekers(*Plan, seekers);
  for (TABSAOTable* op : seekers) {
    TABSTable& table = *op->ResultTable;
    // Every change of the table is heard, a rollback's too, also inside a
    // transaction.
    if (!OpenAndWatchable(&table, true)) continue;
    auto held = std::find_if(index_holds_.begin(), index_holds_.end(),
                             [&table](const std::unique_ptr<TABSTableHold>& hold) { return hold->Holds(table); });
    if (held != index_holds_.end()) {
      holds.push_back(std::move(*held));
      index_holds_.erase(held);
      continue;
    }
    try {
      holds.push_back(std::make_unique<TABSTableHold>(table));
    } catch (...) {
      // The plans that follow make the index again.
    }
  }
  index_holds_ = std::move(holds);
}

bool TABSSQLCursorCommand::TakeKeptPlan(const TABSExecuteArgs& args) {
  // The plan stays on the watch while it runs: a change heard meanwhile
  // finds it not kept and only takes it off the watch.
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
      !std::all_of(kept_tables_.begin(), kept_tables_.end(),
                   [this](TABSTable* table) { return OpenAndWatchable(table, keeps_within_run_); })) {
    FreePlan();
    return false;
  }
  if (plan_holds_parameters_) RefreshPlanParameters(*Plan);
  // The records the last run's values selected are not this run's.
  for (TABSTable* table : kept_tables_) table->Cursor()->ResetRecordBitmap();
  return true;
}

TEqualityValuesRead TABSSQLCursorCommand::ReadEnclosingEqualityValues(int64_t max_rows, std::vector<int64_t>& values) {
  values.clear();
  values_hold_.reset();
  {
    std::lock_guard<std::mutex> guard(kept_lock_);
    if (!plan_kept_) return TEqualityValuesRead::OtherShape;
  }
  if (!planned_for_answer_ || !planned_first_row_ || Plan == nullptr || !Plan->IsTable || Plan->NoRows ||
      Plan->Distinct || Plan->Condition == nullptr || Plan->Condition->Root() == nullptr ||
      Plan->ResultTable == nullptr || Plan->ResultTable->Cursor() == nullptr) {
    return TEqualityValuesRead::OtherShape;
  }
  auto& table = static_cast<TABSAOTable&>(*Plan);
  const int32_t column = EnclosingRowEqualityColumn(table, *Plan->Condition->Root());
  if (column < 0) return TEqualityValuesRead::OtherShape;
  const TABSAdvancedType type = Plan->Columns[static_cast<size_t>(column)].FieldType;
  if (!IsIntegerBaseType(AdvancedTypeToBaseType(NonAutoincAdvancedType(type)))) return TEqualityValuesRead::OtherShape;
  TABSLocalCursor& cursor = *Plan->ResultTable->Cursor();
  // Every row now: the plan's next run sets its condition again.
  Plan->ResultTable->SetConditionExpression(nullptr, nullptr, nullptr);
  cursor.ResetRecordBitmap();
  if (cursor.GetRecordCount() > max_rows) return TEqualityValuesRead::TooManyRows;
  if (!LockPlanTables()) return TEqualityValuesRead::OtherShape;
  bool read = true;
  const bool any_first = std::exchange(cursor.AnyRecordFirst, false);
  try {
    TABSVariant value;
    for (Plan->ResultFirst(); !Plan->ResultEof(); Plan->ResultNext()) {
      Plan->GetFieldValue(value, column, true);
      if (value.IsNull()) continue;
      if (!IsIntegerBaseType(value.BaseType())) {
        read = false;
        break;
      }
      values.push_back(value.GetAsInt64());
    }
  } catch (const EABSException&) {
    // The answers' own runs meet what this read met, where they read it.
    read = false;
  }
  cursor.AnyRecordFirst = any_first;
  try {
    UnlockPlanTables();
  } catch (const EABSException&) {
    read = false;
  }
  if (!read) {
    values.clear();
    return TEqualityValuesRead::OtherShape;
  }
  // Watched from now on, for the next runs.
  if (OpenAndWatchable(Plan->ResultTable.get(), true)) {
    try {
      values_hold_ = std::make_unique<TABSTableHold>(*Plan->ResultTable);
    } catch (...) {
      // They serve this run alone.
    }
  }
  return TEqualityValuesRead::Read;
}

TABSCursor* TABSSQLCursorCommand::GetResultCursor() {
  if (InPlace != nullptr) return InPlace->ResultCursor();
  if (plan_kept_) return nullptr;
  return Plan != nullptr && Plan->ResultTable != nullptr ? Plan->ResultTable->Cursor() : nullptr;
}

TABSTable* TABSSQLCursorCommand::GetResultTable() {
  return Plan != nullptr && !plan_kept_ ? Plan->ResultTable.get() : nullptr;
}

TABSResultDestination TABSSQLCursorCommand::DestinationOf(const TABSDataSet* dataset,
                                                          const TABSExecuteArgs& args) const {
  TABSResultDestination destination;
  if (args.RequestLive) {
    destination.Kind = TResultDestinationKind::Live;
  } else if (!IntoTableName.empty()) {
    destination.Kind = TResultDestinationKind::Into;
  } else if (args.ReadOnce && args.ForDataset) {
    destination.Kind = TResultDestinationKind::Answer;
  } else if (RowTaker != nullptr) {
    destination.Kind = TResultDestinationKind::Taken;
    destination.Taker = RowTaker;
  }
  const bool plain = args.ForDataset && !args.RequestLive && IntoTableName.empty();
  destination.InPlaceAllowed = plain && dataset != nullptr && InPlaceResultsAllowed() && !ReadsEnclosing(args.Outer);
  // Only the query component's reader applies a window.
  destination.WindowToReader = args.ReadThroughCursor && !args.ReadOnce;
  destination.FirstRowOnly = args.FirstRowOnly;
  return destination;
}

void TABSSQLCursorCommand::Execute(TABSDataSet* dataset, TABSExecuteArgs& args) {
  RowsAffected = 0;
  ran_kept_plan_ = false;
  // A query component reads through its cursor; another dataset may not.
  if (dataset == nullptr || !dataset->IsQuery()) args.ReadThroughCursor = false;
  const bool kept = dataset != nullptr && TakeKeptPlan(args);
  // A kept plan is read as it was planned to be read: a kept copy (a
  // group's or a window's result) already holds only its rows.
  bool in_place = kept && planned_in_place_;
  TABSResolvedResult resolved;
  if (!kept) {
    FreePlan();
    if (dataset == nullptr) throw EABSException(30744, "SELECT plan needs a query");
    const TABSResultDestination destination = DestinationOf(dataset, args);
    Plan = BuildPlan(dataset, destination, args.Outer, false, &resolved);
    ++g_plan_builds;
    plan_holds_parameters_ = PlanHoldsParameters(*Plan);
    planned_outer_ = args.Outer;
    planned_first_row_ = args.FirstRowOnly;
    planned_read_once_ = args.ReadOnce;
    planned_for_answer_ = resolved.Read == TResultRead::Answer;
    planned_no_row_ever_ = resolved.NoRowEver;
    answer_columns_ = std::move(resolved.AnswerColumns);
    // An existence test reads no row: any match answers it.
    if (planned_for_answer_ && planned_first_row_) Plan->ResultTable->Cursor()->AnyRecordFirst = true;
    in_place = resolved.Read == TResultRead::InPlace;
    planned_in_place_ = in_place;
    std::vector<TABSTable*> rerun_tables;
    if (keeps_plans_ && !planned_for_answer_ && IntoTableName.empty()) {
      RerunTables(*Plan, false, {keeps_within_run_, ReadsEnclosing(args.Outer)}, rerun_tables);
    }
    if (!rerun_tables.empty()) {
      Plan->KeepsInputs = true;
      Plan->Left->KeepsInputs = true;  // the join under a group, read as it comes
    }
    // Only a plan that stays for the next answer keeps an index made for
    // its seeks: made per answer, it would cost more than it saves.
    if (planned_for_answer_) rerun_tables = {Plan->ResultTable.get()};
    const auto stays = [this](TABSTable* table) { return OpenAndWatchable(table, keeps_within_run_); };
    if (keeps_within_run_ && !rerun_tables.empty() && std::all_of(rerun_tables.begin(), rerun_tables.end(), stays)) {
      MarkRunsPerEnclosingRow(*Plan);
    }
    // Kept for the next run with nothing its conditions read changing, a
    // plan binds them once (TakeKeptPlan resets the kept tables' records).
    if (keeps_plans_ && !keeps_within_run_ && !plan_holds_parameters_ && !ReadsEnclosing(args.Outer)) {
      MarkConditionsStayBound(*Plan);
    }
  }

  HandIntoTarget(*Plan, *dataset);
  Plan->UseResultTablePool(args.ResultTables);
  TABSAOJoin* const taken = resolved.TakenJoin;

  if (!LockPlanTables()) throw EABSException(20225, "Table is locked");
  try {
    // A subquery's answer reads its rows through the plan, from the first.
    if (!planned_for_answer_) ReadDeferredFirstRecord(*Plan);
    Plan->Execute(args.ForDataset, args.Outer);
    if (taken != nullptr && (Plan->Materialized || !RowTaker->TakeRows(*taken))) Plan->MaterializeHeldBack();
  } catch (...) {
    // The run's own error matters more than a failure to unlock.
    try {
      UnlockPlanTables();
    } catch (...) {
    }
    throw;
  }
  UnlockPlanTables();
  if (!kept) HoldTemporaryIndexes();
  ran_kept_plan_ = kept;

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
