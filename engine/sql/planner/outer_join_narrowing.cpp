#include "engine/sql/planner/outer_join_narrowing.h"

#include <string>

#include "engine/sql/expressions/comparison_nodes.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/operator_codes.h"
#include "engine/sql/operators/algebra_operator_base.h"
#include "engine/sql/planner/table_reference.h"

namespace roz {

namespace outer_join_narrowing {

// The names a column of the reference's tables is surely qualified by:
// an aliased table's alias (its own name may stand for a table of an
// enclosing query), else its name. With `every_name`, an aliased table's
// name too: the names a qualifier might mean.
void CollectNames(const TABSTableReference& reference, std::vector<std::string>& names, bool every_name) {
  switch (reference.Kind) {
    case TABSReferenceKind::Table:
      if (!reference.Pseudonym.empty()) names.push_back(reference.Pseudonym);
      if (reference.Pseudonym.empty() || every_name) names.push_back(reference.TableName);
      return;
    case TABSReferenceKind::Derived:
      if (!reference.Pseudonym.empty()) names.push_back(reference.Pseudonym);
      return;
    case TABSReferenceKind::Join:
      CollectNames(*reference.Left, names, every_name);
      CollectNames(*reference.Right, names, every_name);
      return;
  }
}

bool Among(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& candidate : names) {
    if (SameName(candidate, name)) return true;
  }
  return false;
}

class TNullRejection {
 public:
  TNullRejection(const std::vector<std::string>& side, const std::vector<std::string>& all) : side_(side), all_(all) {}

  // Whether some conjunct of the condition is never true while the side's
  // columns are NULL.
  bool Rejects(TABSExprNode* node) const {
    if (node == nullptr) return false;
    if (node->Operator == doAND && dynamic_cast<TABSExprNodeBoolean*>(node) != nullptr) {
      for (int32_t i = 0; i < node->ChildCount(); ++i) {
        if (Rejects(node->Child(i))) return true;
      }
      return false;
    }
    if (auto* comparison = dynamic_cast<TABSExprNodeComparison*>(node); comparison != nullptr) {
      if (comparison->Quantifier != kQuantifierNone || comparison->ChildCount() != 2) return false;
      for (int32_t side = 0; side < 2; ++side) {
        if (!OfSide(comparison->Child(side))) continue;
        // A strict comparison with a NULL operand is False; a loose one
        // orders NULL below every value, so only its equality with a
        // value fails.
        if (comparison->Strict) return true;
        const TABSExprNodeConst* constant = AsConstNode(comparison->Child(1 - side));
        if (comparison->Operator == doEQ && constant != nullptr && !constant->Value.IsNull()) return true;
      }
      return false;
    }
    if (dynamic_cast<TABSExprNodeBoolean*>(node) == nullptr || node->ChildCount() < 1) return false;
    switch (node->Operator) {
      case doISNOTNULL:
      case doBETWEEN:
      case doNOTBETWEEN: return OfSide(node->Child(0));
      case doIN:
      case doNOTIN:
        // A subquery's membership test matches a NULL with a NULL.
        for (int32_t i = 1; i < node->ChildCount(); ++i) {
          if (AsConstNode(node->Child(i)) == nullptr) return false;
        }
        return node->ChildCount() > 1 && OfSide(node->Child(0));
      default: return false;
    }
  }

 private:
  // A column qualified by a name of one table of the side that no other
  // table of the FROM list might answer to.
  bool OfSide(TABSExprNode* node) const {
    const auto* field = dynamic_cast<const TABSExprNodeField*>(node);
    if (field == nullptr || field->TableName.empty() || !Among(side_, field->TableName)) return false;
    int32_t named = 0;
    for (const std::string& name : all_) named += SameName(name, field->TableName) ? 1 : 0;
    return named == 1;
  }

  const std::vector<std::string>& side_;
  const std::vector<std::string>& all_;
};

void Narrow(TABSTableReference& reference, TABSExprNode* where, const std::vector<std::string>& all) {
  if (reference.Kind != TABSReferenceKind::Join) return;
  Narrow(*reference.Left, where, all);
  Narrow(*reference.Right, where, all);
  if (reference.JoinType != TABSJoinType::Left && reference.JoinType != TABSJoinType::Right) return;
  std::vector<std::string> padded;
  CollectNames(reference.JoinType == TABSJoinType::Left ? *reference.Right : *reference.Left, padded, false);
  if (TNullRejection(padded, all).Rejects(where)) reference.JoinType = TABSJoinType::Inner;
}

}  // namespace outer_join_narrowing

void NarrowOuterJoins(std::vector<std::unique_ptr<TABSTableReference>>& references, const TABSExpression* where) {
  if (where == nullptr || where->Root() == nullptr) return;
  std::vector<std::string> all;
  for (const auto& reference : references) outer_join_narrowing::CollectNames(*reference, all, true);
  for (const auto& reference : references) outer_join_narrowing::Narrow(*reference, where->Root(), all);
}

}  // namespace roz
