/*
 * Conjuncts leave the caller's condition one by one and end up either on an operator of the plan
 * or in two key lists. Placement works bottom-up: inputs and derived tables take what they can
 * first, and the operator itself is offered only the remainder. All recursive calls share the one
 * condition, so a conjunct taken low down is no longer seen higher up. What nobody takes stays
 * with the caller, and a condition that loses its last conjunct also loses its root.
 */
#include "engine/sql/planner/condition_placement.h"

#include <memory>
#include <utility>
#include <vector>

#include "engine/sql/expressions/algebra_operator.h"
#include "engine/sql/expressions/comparison_nodes.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/operator_codes.h"
#include "engine/sql/operators/algebra_operator_base.h"
#include "engine/sql/planner/derived_table_conditions.h"

namespace roz {

namespace {

// A flattened condition is an AND over its conjuncts, or one conjunct.
bool IsConjunction(const TABSExprNode* node) {
  return node != nullptr && node->Operator == doAND && dynamic_cast<const TABSExprNodeBoolean*>(node) != nullptr;
}

// Moves the conjuncts on a derived table's columns that its table can test
// inside, renamed, to that table.
void MoveIntoDerivedTable(TABSExpression& condition, TABSAO& root, IAlgebraOperator* outer_op,
                             TABSCursor* outer_cursor) {
  TABSExprNode* node = condition.Root();
  if (node == nullptr) return;
  const auto placed = [&](TABSExprNode& conjunct) {
    // The order matters: PlaceInsideDerivedTable attaches a renamed clone as soon as it succeeds,
    // so the original must then be dropped. On false the original stays for the test at the
    // derived root.
    return conjunct.CanEvaluateAtAO(&root, outer_op, false, outer_cursor) &&
           PlaceInsideDerivedTable(conjunct, root, outer_op, outer_cursor);
  };
  if (!IsConjunction(node)) {
    if (placed(*node)) condition.TakeRoot();
    return;
  }
  auto& children = node->Children;
  for (size_t i = 0; i < children.size();) {
    if (children[i] && placed(*children[i])) {
      children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  if (children.empty()) condition.TakeRoot();
}

}  // namespace

void ApplyConditionsToAO(TABSExpression& condition, IAlgebraOperator* op, IAlgebraOperator* outer_op,
                         bool having_search, bool recurse, TABSCursor* outer_cursor) {
  // Filtering before a row window would change which rows fill it. Returning here also keeps the
  // conjuncts out of everything beneath op.
  if (op == nullptr || op->HasRowWindow()) return;
  if (TABSAO* derived = DerivedTableRoot(op); derived != nullptr) {
    if (recurse && !having_search) MoveIntoDerivedTable(condition, *derived, outer_op, outer_cursor);
  } else if (recurse && !op->IsSetOperator()) {
    const TABSJoinKind kind = op->JoinKind();
    // Below an outer join, a filter on the padded side would turn a matched row into a NULL-padded
    // one instead of removing it.
    const bool outer_join = kind == TABSJoinKind::Left || kind == TABSJoinKind::Right || kind == TABSJoinKind::Full;
    if (!outer_join) {
      // The left input goes first, so a conjunct that both inputs could test lands on the left
      // alone.
      for (IAlgebraOperator* input : {op->LeftInput(), op->RightInput()}) {
        if (input != nullptr) ApplyConditionsToAO(condition, input, outer_op, having_search, true, outer_cursor);
      }
    }
  }
  if (condition.IsEmpty()) return;
  TABSExprNode* root = condition.Root();
  std::unique_ptr<TABSExprNode> collected;
  if (IsConjunction(root)) {
    auto& children = root->Children;
    std::vector<std::unique_ptr<TABSExprNode>> taken;
    for (size_t i = 0; i < children.size();) {
      if (children[i] && children[i]->CanEvaluateAtAO(op, outer_op, having_search, outer_cursor)) {
        taken.push_back(std::move(children[i]));
        // The next conjunct slides into slot i, so i advances only when nothing was taken.
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    if (taken.empty()) return;
    if (taken.size() == 1) {
      collected = std::move(taken.front());
    } else {
      auto node = std::make_unique<TABSExprNodeBoolean>(doAND, "", TCaseInsensitive::No, TPartialCompare::No);
      for (auto& conjunct : taken) node->AddChild(std::move(conjunct));
      collected = std::move(node);
    }
    // An AND without children must not remain, as IsEmpty and later callers look at the root.
    if (children.empty()) condition.TakeRoot();
  } else {
    if (!root->CanEvaluateAtAO(op, outer_op, having_search, outer_cursor)) return;
    collected = condition.TakeRoot();
  }
  if (TABSAO* derived = DerivedTableRoot(op); derived != nullptr && !derived->IsTable) {
    NameAtDerivedRoot(*collected, *derived);
  }
  op->AddCondition(std::make_unique<TABSExpression>(std::move(collected)));
}

int32_t ExtractJoinKeys(TABSExpression& condition, IAlgebraOperator* first, IAlgebraOperator* second,
                        TABSFields& left, TABSFields& right) {
  TABSExprNode* root = condition.Root();
  if (root == nullptr) return 0;
  const auto take = [&](TABSExprNode& node) {
    auto* comparison = dynamic_cast<TABSExprNodeComparison*>(&node);
    if (comparison == nullptr || !comparison->IsJoinCondition(first, second)) return false;
    // Both operands are dereferenced unchecked, which relies on IsJoinCondition accepting only
    // comparisons between two fields.
    const auto* a = dynamic_cast<const TABSExprNodeField*>(comparison->Child(0));
    const auto* b = dynamic_cast<const TABSExprNodeField*>(comparison->Child(1));
    left.Add(a->TableName, a->FieldName);
    right.Add(b->TableName, b->FieldName);
    return true;
  };
  int32_t count = 0;
  if (IsConjunction(root)) {
    auto& children = root->Children;
    for (size_t i = 0; i < children.size();) {
      if (children[i] && take(*children[i])) {
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        ++count;
      } else {
        ++i;
      }
    }
    // With "a.id = b.id AND a.x = 5" one pair is taken, the count is 1 and the AND stays with its
    // single remaining child.
    if (children.empty()) condition.TakeRoot();
  } else if (take(*root)) {
    condition.TakeRoot();
    count = 1;
  }
  return count;
}

}  // namespace roz
