#include "engine/sql/statements/dml/rerun_nodes.h"

#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/expr_node.h"
#include "engine/sql/subqueries/subquery_node.h"
#include "engine/sql/expressions/system_node.h"

namespace roz {

void TABSRerunNodes::Collect(TABSExprNode* root) {
  if (root == nullptr) return;
  if (HoldsSubquery(root)) {
    walked_.push_back(root);
    return;
  }
  CollectNodes(root);
}

void TABSRerunNodes::CollectNodes(TABSExprNode* node) {
  if (auto* constant = dynamic_cast<TABSExprNodeConst*>(node); constant != nullptr && constant->Parameter) {
    parameters_.push_back(node);
  }
  if (dynamic_cast<TABSExprNodeSystem*>(node) != nullptr) row_numbers_.push_back(node);
  for (const auto& child : node->Children) CollectNodes(child.get());
}

void TABSRerunNodes::Clear() noexcept {
  parameters_.clear();
  row_numbers_.clear();
  walked_.clear();
}

void TABSRerunNodes::Renew() const {
  // Each call renews the node it is given and its children; those were
  // collected on their own too, and renewing a node twice does no harm.
  for (TABSExprNode* node : parameters_) RefreshParameterValues(node);
  for (TABSExprNode* node : row_numbers_) RestartRowNumbers(node);
  for (TABSExprNode* root : walked_) {
    RefreshParameterValues(root);
    RestartRowNumbers(root);
    RenewSubqueryStates(root);
  }
}

}  // namespace roz
