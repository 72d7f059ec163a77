// The nodes of a kept statement's own value trees that a rerun renews:
// parameter constants take the run's values and row numbers restart.
// Found once, where the statement is kept, so that a rerun visits those
// nodes alone instead of walking every tree. A tree holding a subquery is
// walked whole each run (its subqueries take new states too). The nodes
// live as long as the trees, which a rerun never rebuilds.
#pragma once

#include <vector>

namespace roz {

class TABSExprNode;

class TABSRerunNodes {
 public:
  // Adds the nodes of root's tree (nothing for a null root).
  void Collect(TABSExprNode* root);
  void Clear() noexcept;
  // Renews every node collected.
  void Renew() const;

 private:
  void CollectNodes(TABSExprNode* node);

  std::vector<TABSExprNode*> parameters_;
  std::vector<TABSExprNode*> row_numbers_;
  std::vector<TABSExprNode*> walked_;  // roots of trees holding a subquery
};

}  // namespace roz
