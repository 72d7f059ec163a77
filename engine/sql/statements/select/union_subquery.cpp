// The subquery nodes' queries run and planned as TABSSQLUnion statements.
#include "engine/sql/statements/select/union_subquery.h"

#include <utility>
#include <vector>

#include "engine/sql/operators/algebra_operator_base.h"
#include "engine/sql/operators/result_table_pool.h"
#include "engine/sql/statements/select/lone_derived_table.h"
#include "engine/sql/statements/select/select_statement.h"
#include "engine/sql/statements/select/union_statement.h"

namespace roz {

namespace {

class TABSUnionSubquery final : public ISubqueryQuery {
 public:
  TABSUnionSubquery(std::unique_ptr<TABSSQLUnion> query, TABSDataSet* dataset)
      : dataset_(dataset), query_(std::move(query)) {}

  void Execute(TABSCursor* outer_cursor, IAlgebraOperator* outer_operator) override {
    TABSExecuteArgs args;
    args.ForDataset = true;
    args.RequestLive = false;
    args.Outer = {.OuterCursor = outer_cursor, .OuterOperator = outer_operator};
    if (kept_) args.ResultTables = &result_tables_;
    args.FirstRowOnly = first_row_only_;
    args.ReadOnce = true;
    query_->Execute(dataset_, args);
  }

  void ReleaseRun() noexcept override { query_->ReleaseRun(); }
  bool EmptyForEveryRow() const override { return query_->PlannedNoRowEver(); }

  bool KeepForRuns() override {
    kept_ = query_->PlanFromCopies();
    return kept_;
  }
  // Its values do not change within a run of the enclosing statement,
  // whose next run parses it again.
  void KeepPlanAcrossAnswers(bool keep) override { query_->KeepPlans(kept_ && keep, true); }

  void KeepFirstRowOnly() override {
    TABSQueryExprNode* root = query_->Root.get();
    if (root == nullptr || root->Kind != TABSQueryExprKind::Select || root->Select == nullptr) return;
    TABSSQLSelect& select = *root->Select;
    // A window of its own keeps its meaning: its first row may not be the
    // query's first.
    if (select.TopCount >= 0) return;
    // Read as the table inside a lone derived table, its plan can stay
    // from one enclosing row to the next.
    if (query_->SortSpecification.empty()) MergeLoneDerivedTable(select);
    select.TopCount = 1;
    select.TopFirstRow = -1;
    first_row_only_ = true;
  }

  TEqualityValuesRead ReadEnclosingEqualityValues(int64_t max_rows, std::vector<int64_t>& values) override {
    if (!kept_) return TEqualityValuesRead::OtherShape;
    return query_->ReadEnclosingEqualityValues(max_rows, values);
  }

  std::vector<int32_t> OutputColumns() override {
    if (const std::vector<int32_t>* columns = query_->AnswerColumns(); columns != nullptr) return *columns;
    const TABSAO& root = *query_->Plan;
    if (!root.Projection.empty()) return root.Projection;
    std::vector<int32_t> columns;
    for (int32_t i = 0; i < root.ColumnCount(); ++i) {
      if (!root.Columns[static_cast<size_t>(i)].Hidden) columns.push_back(i);
    }
    return columns;
  }
  void ResultFirst() override { query_->Plan->ResultFirst(); }
  void ResultNext() override { query_->Plan->ResultNext(); }
  bool ResultEof() override { return query_->Plan->ResultEof(); }
  int64_t ResultRecordCount() override { return query_->Plan->ResultRecordCount(); }
  void GetFieldValue(TABSVariant& value, int32_t column) override {
    query_->Plan->GetFieldValue(value, column, true);
  }

  void BuildPlan(bool request_live, TABSCursor* outer_cursor, IAlgebraOperator* outer_operator) override {
    plan_.reset();
    plan_ = query_->BuildAO(dataset_, request_live,
                            TABSOuterContext{.OuterCursor = outer_cursor, .OuterOperator = outer_operator}, true);
  }
  bool AllConditionsApplied() const override { return query_->AllConditionsApplied(); }
  TABSAdvancedType FirstColumnType() override { return plan_->GetFieldType(plan_->MapOutputField(0)); }
  int32_t FirstColumnSize() override { return plan_->GetFieldSize(plan_->MapOutputField(0)); }

 private:
  TABSDataSet* dataset_;
  bool kept_ = false;
  // Asked for the existence of a first row alone.
  bool first_row_only_ = false;
  // Declared before the query, whose plan gives its result table back
  // here as it goes.
  TABSResultTablePool result_tables_;
  std::unique_ptr<TABSSQLUnion> query_;
  // Declared after the query: a plan goes before the statement it was
  // built from.
  std::unique_ptr<TABSAO> plan_;
};

}  // namespace

std::unique_ptr<ISubqueryQuery> ParseUnionSubquery(TABSLexer& lexer, const void* owner) {
  const auto* command = static_cast<const TABSSQLCommand*>(owner);
  TABSDataSet* dataset = command != nullptr ? command->Dataset : nullptr;
  std::unique_ptr<TABSSQLUnion> query = TABSSQLCommand::Create<TABSSQLUnion>(lexer, dataset);
  if (command != nullptr) command->AddScopeNames(query->EnclosingNames);
  return std::make_unique<TABSUnionSubquery>(std::move(query), dataset);
}

}  // namespace roz
