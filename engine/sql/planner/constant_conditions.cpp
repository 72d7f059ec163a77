#include "engine/sql/planner/constant_conditions.h"

#include <exception>
#include <memory>
#include <vector>

#include "engine/sql/expressions/comparison_nodes.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/function_nodes.h"
#include "engine/sql/expressions/operator_codes.h"
#include "engine/sql/expressions/subquery_operand.h"
#include "engine/sql/operators/algebra_operator_base.h"

namespace roz {

namespace constant_conditions {

bool IsBoolean(const TABSExprNode* node, uint8_t op) {
  return node != nullptr && node->Operator == op && dynamic_cast<const TABSExprNodeBoolean*>(node) != nullptr;
}

// A tree of literals and of the operators over them whose value is the same
// for every row and every run: no column, subquery, aggregate, function
// with a state of its own or system value.
bool IsConstantTree(const TABSExprNode* node) {
  if (node == nullptr) return false;
  if (dynamic_cast<const TABSExprNodeConst*>(node) != nullptr) return node->ChildCount() == 0;
  const auto* comparison = dynamic_cast<const TABSExprNodeComparison*>(node);
  // Every truth node but EXISTS, whose child is a subquery: an IN over a
  // list of literals ("9 in (-1, 13)") is decided as "9 = 13" is.
  const bool operator_node = (comparison != nullptr && comparison->Quantifier == kQuantifierNone) ||
                             (dynamic_cast<const TABSExprNodeBoolean*>(node) != nullptr && node->Operator != doEXISTS) ||
                             dynamic_cast<const TABSExprNodeArithmetic*>(node) != nullptr;
  if (!operator_node || node->ChildCount() == 0) return false;
  for (const auto& child : node->Children) {
    if (!IsConstantTree(child.get())) return false;
  }
  return true;
}

// A strict comparison with a NULL literal: false whatever the other side.
bool ComparesWithNull(const TABSExprNode* node) {
  const auto* comparison = dynamic_cast<const TABSExprNodeComparison*>(node);
  if (comparison == nullptr || !comparison->Strict || comparison->Quantifier != kQuantifierNone ||
      comparison->ChildCount() != 2) {
    return false;
  }
  for (const auto& child : comparison->Children) {
    const auto* literal = dynamic_cast<const TABSExprNodeConst*>(child.get());
    if (literal != nullptr && literal->Value.IsNull()) return true;
  }
  return false;
}

TConditionTruth Evaluate(TABSExprNode& node) {
  try {
    node.Prepare();
    TABSVariant& value = node.GetValue();
    if (value.IsNull()) return TConditionTruth::NeverTrue;
    TABSVariant copy;
    copy.Assign(value, CopyMode::Copy);
    copy.ConvertTo(btLogical);
    return copy.GetAsBoolean() != 0 ? TConditionTruth::AlwaysTrue : TConditionTruth::NeverTrue;
  } catch (const std::exception&) {
    // An error is the row test's to raise, as before, once there is a row.
    return TConditionTruth::Varies;
  }
}

// EXISTS over a query that gives no row for any enclosing row: never
// true; under NOT, always (an existence test is never unknown).
TConditionTruth ExistenceTruth(TABSExprNode* node) {
  const bool negated = IsBoolean(node, doNOT) && node->ChildCount() == 1;
  TABSExprNode* exists = negated ? node->Child(0) : node;
  if (!IsBoolean(exists, doEXISTS) || exists->ChildCount() != 1) return TConditionTruth::Varies;
  ISubqueryOperand* subquery = exists->Child(0)->AsSubqueryOperand();
  if (subquery == nullptr || !subquery->EmptyForEveryRow()) return TConditionTruth::Varies;
  return negated ? TConditionTruth::AlwaysTrue : TConditionTruth::NeverTrue;
}

TConditionTruth Truth(TABSExprNode* node) {
  if (node == nullptr) return TConditionTruth::Varies;
  if (IsConstantTree(node)) return Evaluate(*node);
  if (const TConditionTruth existence = ExistenceTruth(node); existence != TConditionTruth::Varies) return existence;
  if (ComparesWithNull(node)) return TConditionTruth::NeverTrue;
  const bool conjunction = IsBoolean(node, doAND);
  if (!conjunction && !IsBoolean(node, doOR)) return TConditionTruth::Varies;
  // AND: never when one never holds, always when all always hold; OR the
  // other way round.
  const TConditionTruth decides = conjunction ? TConditionTruth::NeverTrue : TConditionTruth::AlwaysTrue;
  bool all_other = node->ChildCount() > 0;
  for (const auto& child : node->Children) {
    const TConditionTruth truth = Truth(child.get());
    if (truth == decides) return decides;
    all_other = all_other && truth != TConditionTruth::Varies;
  }
  if (!all_other) return TConditionTruth::Varies;
  return conjunction ? TConditionTruth::AlwaysTrue : TConditionTruth::NeverTrue;
}

bool HoldsParameter(const TABSExprNode* node) {
  if (const auto* constant = dynamic_cast<const TABSExprNodeConst*>(node); constant != nullptr && constant->Parameter) {
    return true;
  }
  for (const auto& child : node->Children) {
    if (HoldsParameter(child.get())) return true;
  }
  return false;
}

}  // namespace constant_conditions

TConditionTruth FoldConstantConditions(TABSExpression& condition) {
  using namespace constant_conditions;
  TABSExprNode* root = condition.Root();
  if (root == nullptr || condition.IsEmpty()) return TConditionTruth::Varies;
  if (!IsBoolean(root, doAND)) {
    const TConditionTruth truth = Truth(root);
    if (truth == TConditionTruth::AlwaysTrue) condition.TakeRoot();
    return truth;
  }
  auto& children = root->Children;
  std::vector<size_t> always;
  for (size_t i = 0; i < children.size(); ++i) {
    const TConditionTruth truth = Truth(children[i].get());
    if (truth == TConditionTruth::NeverTrue) return truth;
    if (truth == TConditionTruth::AlwaysTrue) always.push_back(i);
  }
  for (auto it = always.rbegin(); it != always.rend(); ++it) {
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(*it));
  }
  if (!children.empty()) return TConditionTruth::Varies;
  condition.TakeRoot();
  return TConditionTruth::AlwaysTrue;
}

bool FoldReadsParameterValues(const TABSExprNode* root) {
  using namespace constant_conditions;
  if (root == nullptr) return false;
  // The terms Truth decides: constant trees, reached through AND and OR.
  if (IsConstantTree(root)) return HoldsParameter(root);
  if (!IsBoolean(root, doAND) && !IsBoolean(root, doOR)) return false;
  for (const auto& child : root->Children) {
    if (FoldReadsParameterValues(child.get())) return true;
  }
  return false;
}

void MarkTablesEmpty(TABSAO& op) {
  if (op.IsTable) op.NoRows = true;
  for (TABSAO* input : {op.Left.get(), op.Right.get()}) {
    if (input != nullptr) MarkTablesEmpty(*input);
  }
}

}  // namespace roz
