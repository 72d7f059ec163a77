/*
 * Duplicates a SELECT's parsed clauses and walks their expressions to refresh, inspect or collect
 * what depends on parameters. Copying recurses through the FROM tree and gives up as a whole when
 * one reference in it cannot be copied. The other three entry points share one traversal and
 * differ only in the visitor they hand it. Refreshing changes the given clauses in place, so it
 * has to come before the copy that is meant to carry the new values.
 */
#include "engine/sql/planner/kept_clauses.h"

#include <utility>

#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/subqueries/subquery_node.h"
#include "engine/sql/planner/constant_conditions.h"

namespace roz {

namespace {

// Null for a derived table anywhere in the tree.
std::unique_ptr<TABSTableReference> CopyReference(const TABSTableReference& reference) {
  if (reference.Kind == TABSReferenceKind::Derived) return nullptr;
  auto copy = std::make_unique<TABSTableReference>();
  copy->Kind = reference.Kind;
  copy->DatabaseName = reference.DatabaseName;
  copy->TableName = reference.TableName;
  copy->Pseudonym = reference.Pseudonym;
  copy->Password = reference.Password;
  copy->InMemory = reference.InMemory;
  copy->Natural = reference.Natural;
  copy->JoinType = reference.JoinType;
  copy->UsingFields = reference.UsingFields;
  if (reference.OnCondition) copy->OnCondition = reference.OnCondition->Copy();
  // Pairs each source side with the address of its target, so one loop body fills both. An absent
  // side is skipped and stays null, which leaves a null result from the recursion with one
  // meaning: a derived table was found.
  for (auto [from, to] : {std::pair{&reference.Left, &copy->Left}, std::pair{&reference.Right, &copy->Right}}) {
    if (*from == nullptr) continue;
    *to = CopyReference(**from);
    // Passes the failure up through each enclosing join: in A JOIN (B JOIN derived), the inner
    // join returns null, then the outer one does, and the partial copies are freed on the way.
    if (*to == nullptr) return nullptr;
  }
  return copy;
}

// Takes the visitor by reference, so one visitor object serves the whole recursion.
template <typename Visit>
void ForEachReferenceExpression(const TABSTableReference& reference, Visit& visit) {
  if (reference.OnCondition) visit(reference.OnCondition->Root());
  if (reference.Left) ForEachReferenceExpression(*reference.Left, visit);
  if (reference.Right) ForEachReferenceExpression(*reference.Right, visit);
}

// Calls `visit` with the root of every expression of the clauses: select
// list, WHERE, HAVING, every ON.
template <typename Visit>
void ForEachClauseExpression(const TABSSelectClauses& clauses, Visit visit) {
  for (const TABSSelectListItem& item : clauses.Items) {
    if (item.Expression) visit(item.Expression->Root());
  }
  if (clauses.WhereCondition) visit(clauses.WhereCondition->Root());
  if (clauses.HavingCondition) visit(clauses.HavingCondition->Root());
  for (const auto& reference : clauses.References) ForEachReferenceExpression(*reference, visit);
}

}  // namespace

std::unique_ptr<TABSSelectClauses> CopyClauses(const TABSSelectClauses& clauses) {
  auto copy = std::make_unique<TABSSelectClauses>();
  copy->Distinct = clauses.Distinct;
  copy->TopCount = clauses.TopCount;
  copy->TopFirstRow = clauses.TopFirstRow;
  copy->SelectAll = clauses.SelectAll;
  // Copying an item copies its names and flags; the expression goes deep.
  copy->Items = clauses.Items;
  // The assignment above made both lists equally long, so index i pairs an item with its source;
  // an item without an expression is left as assigned.
  for (size_t i = 0; i < clauses.Items.size(); ++i) {
    if (clauses.Items[i].Expression) copy->Items[i].Expression = clauses.Items[i].Expression->Copy();
  }
  for (const auto& reference : clauses.References) {
    std::unique_ptr<TABSTableReference> reference_copy = CopyReference(*reference);
    // One reference that cannot be copied discards the whole result, so a caller never gets
    // clauses with a shortened FROM list.
    if (reference_copy == nullptr) return nullptr;
    copy->References.push_back(std::move(reference_copy));
  }
  if (clauses.WhereCondition) copy->WhereCondition = clauses.WhereCondition->Copy();
  copy->GroupByFields = clauses.GroupByFields;
  if (clauses.HavingCondition) copy->HavingCondition = clauses.HavingCondition->Copy();
  return copy;
}

void PrepareClausesForRun(TABSSelectClauses& clauses) {
  ForEachClauseExpression(clauses, [](TABSExprNode* root) {
    RefreshParameterValues(root);
    RenewSubqueryStates(root);
  });
}

bool PlanReadsParameterValues(const TABSSelectClauses& clauses) {
  bool reads = false;
  // Once one expression answers true, the remaining ones are still visited but no longer tested.
  ForEachClauseExpression(clauses, [&reads](TABSExprNode* root) { reads = reads || FoldReadsParameterValues(root); });
  return reads;
}

void CollectClauseParameters(const TABSSelectClauses& clauses, std::vector<const TABSVariant*>& parameters) {
  ForEachClauseExpression(clauses, [&parameters](TABSExprNode* root) {
    CollectParameters(root, parameters);
    CollectSubqueryParameters(root, parameters);
  });
}

}  // namespace roz
