// The subquery nodes' queries run and planned as TABSSQLUnion statements.
#include "engine/sql/statements/select/union_subquery.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/sql/expressions/comparison_nodes.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/operator_codes.h"
#include "engine/sql/operators/algebra_operator_base.h"
#include "engine/sql/operators/enclosing_row_index.h"
#include "engine/sql/operators/result_table_pool.h"
#include "engine/sql/operators/table_operator.h"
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
    // A plan built to be looked at holds its tables open: the run has its
    // own.
    plan_.reset();
    // A plan built afresh copies the parse: it must hold this run's value
    // too, not only a kept plan, which takes it from the parameter. The
    // parse itself is never evaluated: no cached value goes stale.
    if (sought_ != nullptr) sought_->Value.Assign(*sought_->Parameter, CopyMode::Copy);
    const TABSOuterContext outer{.OuterCursor = outer_cursor, .OuterOperator = outer_operator};
    if (operands_allowed_ && kept_ && !operands_asked_) TakeOperandsWhereAlike(outer);
    if (!operands_.empty()) {
      outer_ = outer;
      ran_ = 0;
      RunOperand(0);
      return;
    }
    TABSExecuteArgs args;
    args.ForDataset = true;
    args.RequestLive = false;
    args.Outer = outer;
    if (kept_) args.ResultTables = &result_tables_;
    args.FirstRowOnly = first_row_only_;
    args.ReadOnce = true;
    query_->Execute(dataset_, args);
  }

  void ReleaseRun() noexcept override {
    if (operands_.empty()) {
      query_->ReleaseRun();
      return;
    }
    for (size_t i = 0; i < ran_; ++i) operands_[i]->ReleaseRun();
  }
  void DropPlans() noexcept override {
    plan_.reset();
    query_->DropPlan();
    for (const std::unique_ptr<TABSUnionSubquery>& operand : operands_) operand->DropPlans();
    ran_ = 0;
  }
  bool EmptyForEveryRow() const override {
    if (operands_.empty()) return query_->PlannedNoRowEver();
    if (ran_ < operands_.size()) return false;
    return std::all_of(operands_.begin(), operands_.end(),
                       [](const std::unique_ptr<TABSUnionSubquery>& operand) { return operand->EmptyForEveryRow(); });
  }

  bool KeepForRuns() override {
    kept_ = query_->PlanFromCopies();
    return kept_;
  }
  // Its values do not change within a run of the enclosing statement,
  // whose next run parses it again.
  void KeepPlanAcrossAnswers(bool keep) override {
    keep_across_answers_ = keep;
    if (operands_.empty()) query_->KeepPlans(kept_ && keep, true);
    for (const std::unique_ptr<TABSUnionSubquery>& operand : operands_) operand->KeepPlanAcrossAnswers(keep);
  }
  void AllowOperandsInTurn() override { operands_allowed_ = true; }

  void KeepFirstRowOnly() override {
    TABSQueryExprNode* root = query_->Root.get();
    // For the operands a union may read in turn.
    operands_first_row_only_ = true;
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

  bool AddFirstColumnEquality(std::shared_ptr<const TABSVariant> value) override {
    TABSQueryExprNode* root = query_->Root.get();
    if (root == nullptr || root->Kind != TABSQueryExprKind::Select || root->Select == nullptr ||
        !query_->SortSpecification.empty() || !query_->IntoTableName.empty()) {
      return false;
    }
    TABSSQLSelect& select = *root->Select;
    if (select.Distinct || select.TopCount >= 0 || select.SelectAll || select.Items.size() != 1 ||
        !select.GroupByFields.Items.empty() || select.HavingCondition || !select.SortSpecification.empty() ||
        !select.WhereCondition || select.References.size() != 1 ||
        select.References.front()->Kind != TABSReferenceKind::Table) {
      return false;
    }
    const TABSSelectListItem& item = select.Items.front();
    if (item.IsExpression || item.AllFields) return false;
    auto constant = std::make_unique<TABSExprNodeConst>();
    constant->Value.Assign(*value, CopyMode::Copy);
    constant->Parameter = std::move(value);
    sought_ = constant.get();
    TABSExpression equality(std::make_unique<TABSExprNodeComparison>(
        doEQ, std::make_unique<TABSExprNodeField>(nullptr, item.TableName, item.FieldName), std::move(constant),
        true, TCaseInsensitive::No, TPartialCompare::No));
    select.WhereCondition->AddAndExpression(equality);
    return true;
  }

  TEqualityValuesRead ReadEnclosingEqualityValues(int64_t max_rows, std::vector<int64_t>& values) override {
    if (!kept_ || !operands_.empty()) return TEqualityValuesRead::OtherShape;
    return query_->ReadEnclosingEqualityValues(max_rows, values);
  }
  bool EqualityValuesCurrent() override { return kept_ && operands_.empty() && query_->EqualityValuesCurrent(); }

  const std::vector<int32_t>& OutputColumns() override {
    if (!operands_.empty()) {
      output_columns_.resize(static_cast<size_t>(column_count_));
      std::iota(output_columns_.begin(), output_columns_.end(), 0);
      return output_columns_;
    }
    if (const std::vector<int32_t>* columns = query_->AnswerColumns(); columns != nullptr) return *columns;
    const TABSAO& root = *query_->Plan;
    if (!root.Projection.empty()) return root.Projection;
    output_columns_.clear();
    for (int32_t i = 0; i < root.ColumnCount(); ++i) {
      if (!root.Columns[static_cast<size_t>(i)].Hidden) output_columns_.push_back(i);
    }
    return output_columns_;
  }
  void ResultFirst() override {
    if (operands_.empty()) {
      query_->Plan->ResultFirst();
      return;
    }
    reading_ = 0;
    operands_.front()->ResultFirst();
    SettleOnRow();
  }
  void ResultNext() override {
    if (operands_.empty()) {
      query_->Plan->ResultNext();
      return;
    }
    operands_[reading_]->ResultNext();
    SettleOnRow();
  }
  bool ResultEof() override {
    return operands_.empty() ? query_->Plan->ResultEof() : operands_[reading_]->ResultEof();
  }
  int64_t ResultRecordCount() override {
    if (operands_.empty()) return query_->Plan->ResultRecordCount();
    int64_t count = 0;
    for (size_t i = 0; i < operands_.size(); ++i) {
      if (i >= ran_) RunOperand(i);
      count += operands_[i]->ResultRecordCount();
    }
    return count;
  }
  void GetFieldValue(TABSVariant& value, int32_t column) override {
    if (operands_.empty()) {
      query_->Plan->GetFieldValue(value, column, true);
      return;
    }
    operands_[reading_]->GetFieldValue(value, operand_columns_[reading_][static_cast<size_t>(column)]);
  }

  void BuildPlan(bool request_live, TABSCursor* outer_cursor, IAlgebraOperator* outer_operator) override {
    plan_.reset();
    plan_ = query_->BuildAO(dataset_, request_live,
                            TABSOuterContext{.OuterCursor = outer_cursor, .OuterOperator = outer_operator}, true);
  }
  bool AllConditionsApplied() const override { return query_->AllConditionsApplied(); }
  TABSAdvancedType FirstColumnType() override { return plan_->GetFieldType(plan_->MapOutputField(0)); }
  int32_t FirstColumnSize() override { return plan_->GetFieldSize(plan_->MapOutputField(0)); }
  bool FirstColumnIndexed() override {
    TABSQueryExprNode* root = query_->Root.get();
    if (root == nullptr || root->Select == nullptr || root->Select->Items.size() != 1) return false;
    const TABSSelectListItem& item = root->Select->Items.front();
    if (item.IsExpression || item.AllFields) return false;
    // The table under the plan's projection and window.
    TABSAO* op = plan_.get();
    while (op != nullptr && !op->IsTable && op->Right == nullptr) op = op->Left.get();
    if (op == nullptr || !op->IsTable) return false;
    constexpr TFindFieldsOptions kLookOnly{.SkipHidden = false, .KeepHidden = true, .Unhide = false};
    std::vector<int32_t> found;
    return op->FindFields(item.FieldName, item.TableName, kLookOnly, &found) == 1 &&
           IndexLeadsWithColumn(static_cast<TABSAOTable&>(*op), found.front());
  }

 private:
  // Where a plan of the whole, built once and not run, tells that the
  // operands' rows are the union's as they stand, the operands become
  // queries of their own, kept as this one is, each with a plan of its own.
  void TakeOperandsWhereAlike(const TABSOuterContext& outer) {
    operands_asked_ = true;
    std::unique_ptr<TABSAO> plan = query_->BuildAO(dataset_, false, outer, false);
    const std::optional<int32_t> columns = query_->ColumnsOfAlikeOperands(*plan);
    plan.reset();
    if (!columns.has_value()) return;
    column_count_ = *columns;
    for (std::unique_ptr<TABSSQLUnion>& query : query_->TakeUnionOperands()) {
      auto operand = std::make_unique<TABSUnionSubquery>(std::move(query), dataset_);
      operand->KeepForRuns();
      if (operands_first_row_only_) operand->KeepFirstRowOnly();
      operand->KeepPlanAcrossAnswers(keep_across_answers_);
      operands_.push_back(std::move(operand));
    }
    operand_columns_.resize(operands_.size());
  }
  void RunOperand(size_t i) {
    operands_[i]->Execute(outer_.OuterCursor, outer_.OuterOperator);
    ran_ = i + 1;
    operand_columns_[i] = operands_[i]->OutputColumns();
    if (operand_columns_[i].size() != static_cast<size_t>(column_count_)) {
      throw EABSException(10338, "Error - different lists length. L1 = %d, L2 = %d",
                          {column_count_, static_cast<int32_t>(operand_columns_[i].size())});
    }
  }
  // Past operands whose rows are used up, running each next one.
  void SettleOnRow() {
    while (operands_[reading_]->ResultEof() && reading_ + 1 < operands_.size()) {
      ++reading_;
      if (reading_ >= ran_) RunOperand(reading_);
      operands_[reading_]->ResultFirst();
    }
  }

  TABSDataSet* dataset_;
  bool kept_ = false;
  // Asked for the existence of a first row alone.
  bool first_row_only_ = false;
  bool operands_first_row_only_ = false;
  bool keep_across_answers_ = false;
  // The constant AddFirstColumnEquality put into the parse's condition,
  // which holds it; nil when none was added.
  TABSExprNodeConst* sought_ = nullptr;
  // Reading the operands in turn: allowed by the uses, asked once.
  bool operands_allowed_ = false;
  bool operands_asked_ = false;
  int32_t column_count_ = 0;
  // Declared before the query, whose plan gives its result table back
  // here as it goes.
  TABSResultTablePool result_tables_;
  std::unique_ptr<TABSSQLUnion> query_;
  // Declared after the query: a plan goes before the statement it was
  // built from.
  std::unique_ptr<TABSAO> plan_;
  // The operands read in turn, once taken: those run so far in this run
  // (ran_), the one read now, and the output columns of each run.
  std::vector<std::unique_ptr<TABSUnionSubquery>> operands_;
  std::vector<std::vector<int32_t>> operand_columns_;
  // The visible columns OutputColumns made, where the plan holds no list
  // of them; kept for their room.
  std::vector<int32_t> output_columns_;
  TABSOuterContext outer_;
  size_t ran_ = 0;
  size_t reading_ = 0;
};

}  // namespace

std::unique_ptr<ISubqueryQuery> ParseUnionSubquery(TABSLexer& lexer, const void* owner) {
  const auto* command = static_cast<const TABSSQLCommand*>(owner);
  TABSDataSet* dataset = command != nullptr ? command->Dataset : nullptr;
  std::unique_ptr<TABSSQLUnion> query = TABSSQLCommand::Create<TABSSQLUnion>(lexer, dataset);
  if (command != nullptr) command->AddScopeNames(query->EnclosingNames);
  // Aggregates over a lone derived table read the table inside it: their
  // plan can stay from one enclosing row to the next.
  if (query->Root != nullptr && query->Root->Kind == TABSQueryExprKind::Select && query->Root->Select != nullptr &&
      query->SortSpecification.empty() && query->IntoTableName.empty()) {
    MergeAggregatedDerivedTable(*query->Root->Select);
  }
  return std::make_unique<TABSUnionSubquery>(std::move(query), dataset);
}

}  // namespace roz
