/*
 * Walks a bound condition and approves only node shapes whose operands can be compared without a
 * conversion that might fail. AND, OR and NOT recurse into their children, comparisons and NULL
 * tests must sit directly on columns or constants, and ComparedKind decides which operand types
 * may meet. A node outside these shapes counts as one that may raise, so a false answer means "not
 * proven" rather than "will fail".
 */
#include "engine/sql/expressions/raising_conditions.h"

#include <algorithm>

#include "engine/sql/expressions/comparison_nodes.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/operator_codes.h"

namespace roz {

namespace {

bool IsOperand(const TABSExprNode& node) {
  return node.Children.empty() &&
         (dynamic_cast<const TABSExprNodeField*>(&node) != nullptr ||
          dynamic_cast<const TABSExprNodeConst*>(&node) != nullptr);
}

bool RaisesNothing(TABSExprNode* node) {
  if (node == nullptr) return true;
  switch (node->Operator) {
    case doAND:
    case doOR:
    case doNOT:
      if (dynamic_cast<TABSExprNodeBoolean*>(node) == nullptr) return false;
      return std::all_of(node->Children.begin(), node->Children.end(),
                         [](const auto& child) { return RaisesNothing(child.get()); });
    case doISNULL:
    case doISNOTNULL:
      return dynamic_cast<TABSExprNodeComparison*>(node) != nullptr && node->Children.size() == 1 &&
             IsOperand(*node->Children.front());
    case doEQ:
    case doNE:
    case doGT:
    case doLT:
    case doGE:
    case doLE:
    case doBETWEEN:
    case doNOTBETWEEN: {
      if (dynamic_cast<TABSExprNodeComparison*>(node) == nullptr || node->Children.size() < 2) return false;
      int32_t kind = -1;
      for (const auto& child : node->Children) {
        if (!IsOperand(*child)) return false;
        const int32_t own = ComparedKind(child->GetDataType());
        // A BETWEEN over an integer column, an integer constant and a string constant gives kinds
        // 1, 1, 2 and is refused at the third operand. Kind 0 is refused even when both sides have
        // it.
        if (own == 0 || (kind >= 0 && own != kind)) return false;
        kind = own;
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace

int32_t ComparedKind(TABSAdvancedType type) {
  const TABSBaseType base = AdvancedTypeToBaseType(NonAutoincAdvancedType(type));
  if (IsNumericBaseType(base)) return 1;
  if (IsStringBaseType(base)) return 2;
  if (base == btLogical) return 3;
  // Dates compare with dates of their own kind alone.
  if (IsDateTimeBaseType(base)) return 10 + static_cast<int32_t>(base);
  return 0;
}

bool ConditionRaisesNothing(const TABSExpression* condition) {
  return condition == nullptr || condition->IsEmpty() || RaisesNothing(condition->Root());
}

}  // namespace roz
