#include "engine/sql/planner/rerun_plan.h"

#include <algorithm>
#include <vector>

#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/operators/algebra_operator_base.h"
#include "engine/sql/operators/group_operator.h"
#include "engine/sql/operators/join_operator.h"
#include "engine/sql/operators/projection_operator.h"
#include "engine/sql/operators/top_operator.h"
#include "engine/sql/subqueries/subquery_node.h"

namespace roz {

namespace {

bool SortedOperator(const TABSAO& op) { return op.Sort != nullptr && !op.Sort->Empty(); }

// Whether a base table operator of a rerun plan can be read again with
// new values: no DISTINCT, and no subquery in its condition unless the
// plan is kept within one run of the enclosing statement (across runs
// the subquery's answers are not watched).
bool RereadableTable(const TABSAO* input, bool within_run) {
  return input != nullptr && input->IsTable && !input->Distinct && !input->NoRows && input->ResultTable != nullptr &&
         input->TopCount < 0 &&
         (within_run || input->Condition == nullptr || !HoldsSubquery(input->Condition->Root()));
}

// The base table a set operation's input reads: the table itself, or
// (once the plan ran) the copy sorting it for the merge; nil otherwise.
const TABSAO* SetInputTable(const TABSAO* input, bool ran) {
  if (input == nullptr || input->IsTable) return input;
  const auto* copy = ExactTypeCast<const TABSAOTableExpr>(input);
  if (!ran || copy == nullptr || !copy->KeepsInputs || copy->Distinct || copy->TopCount >= 0 ||
      copy->HasComputedColumns || copy->Right != nullptr) {
    return nullptr;
  }
  return copy->Left != nullptr && copy->Left->IsTable ? copy->Left.get() : nullptr;
}

// A set operation over two base tables, each read in place or through the
// sorted copy the merge made of it; kept only within one run of the
// enclosing statement (a correlated subquery's answers).
void SetOperationTables(const TABSAO& root, bool ran, TRerunKind kind, std::vector<TABSTable*>& tables) {
  if (!kind.WithinRun || SortedOperator(root) || root.TopCount >= 0 || !root.IntoTableName.empty() ||
      (root.Condition != nullptr && HoldsSubquery(root.Condition->Root()))) {
    return;
  }
  for (const TABSAO* input : {root.Left.get(), root.Right.get()}) {
    const TABSAO* table = SetInputTable(input, ran);
    if (!RereadableTable(table, true)) {
      tables.clear();
      return;
    }
    tables.push_back(table->ResultTable.get());
  }
}

}  // namespace

void RerunTables(const TABSAO& root, bool ran, TRerunKind kind, std::vector<TABSTable*>& tables) {
  tables.clear();
  if (kind.ReadsEnclosing && !kind.WithinRun) return;
  if (root.IsSetOperator()) return SetOperationTables(root, ran, kind, tables);
  if (const auto* top = ExactTypeCast<const TABSAOSQLTopRowCount>(&root); top != nullptr) {
    if (kind.ReadsEnclosing || top->Distinct || SortedOperator(*top) || !top->IntoTableName.empty() ||
        !RereadableTable(top->Left.get(), false)) {
      return;
    }
    tables.push_back(top->Left->ResultTable.get());
    return;
  }
  const auto* group = ExactTypeCast<const TABSAOGroupBy>(&root);
  if (group == nullptr || !group->WholeInput || group->Distinct || SortedOperator(*group) || group->TopCount >= 0 ||
      !group->IntoTableName.empty()) {
    return;
  }
  if (group->Left != nullptr && group->Left->IsTable) {
    // Asked again at every answer of a correlated subquery, where it does
    // not matter: looked for only across runs.
    const auto subqueries = [group] {
      return (group->Condition != nullptr && HoldsSubquery(group->Condition->Root())) ||
             std::any_of(group->Columns.begin(), group->Columns.end(), [](const TABSFieldLink& link) {
               return link.Expression != nullptr && HoldsSubquery(link.Expression->Root());
             });
    };
    if ((!kind.WithinRun && subqueries()) || !RereadableTable(group->Left.get(), kind.WithinRun)) return;
    tables.push_back(group->Left->ResultTable.get());
    return;
  }
  const auto* join = ExactTypeCast<const TABSAOJoin>(group->Left.get());
  if (kind.ReadsEnclosing || join == nullptr || (ran && join->Materialized) ||
      (join->JoinCondition() != nullptr && HoldsSubquery(join->JoinCondition()->Root())) ||
      (join->Condition != nullptr && HoldsSubquery(join->Condition->Root()))) {
    return;
  }
  for (const TABSAO* input : {join->Left.get(), join->Right.get()}) {
    if (!RereadableTable(input, false)) {
      tables.clear();
      return;
    }
    tables.push_back(input->ResultTable.get());
  }
}

namespace {

// Visits the root of every expression of the plan that may hold a
// parameter's value.
template <typename Visit>
void ForEachPlanExpression(TABSAO& op, const Visit& visit) {
  if (op.Condition != nullptr) visit(op.Condition->Root());
  // A base table's columns compute nothing, and it has no inputs.
  if (op.IsTable) return;
  for (TABSFieldLink& link : op.Columns) {
    if (link.Expression != nullptr) visit(link.Expression->Root());
  }
  if (const auto* join = ExactTypeCast<const TABSAOJoin>(&op); join != nullptr && join->JoinCondition() != nullptr) {
    visit(join->JoinCondition()->Root());
  }
  if (op.Left != nullptr) ForEachPlanExpression(*op.Left, visit);
  if (op.Right != nullptr) ForEachPlanExpression(*op.Right, visit);
}

}  // namespace

void RefreshPlanParameters(TABSAO& op) {
  ForEachPlanExpression(op, [](TABSExprNode* root) { RefreshParameterValues(root); });
}

bool PlanHoldsParameters(TABSAO& op) {
  std::vector<const TABSVariant*> parameters;
  ForEachPlanExpression(op, [&parameters](TABSExprNode* root) { CollectParameters(root, parameters); });
  return !parameters.empty();
}

}  // namespace roz
