/*
 * Renders an operator tree as text in a pre-order walk: an operator appends its own line, then its
 * left and right subtrees one level deeper. The start of a line depends on the operator's dynamic
 * type, while the suffixes come from base-class fields and follow in a fixed order. The recursion
 * shares one output string and only reads the tree.
 */
#include "engine/sql/planner/plan_text.h"

#include "engine/sql/expressions/comparison_nodes.h"
#include "engine/sql/expressions/operator_codes.h"
#include "engine/sql/operators/algebra_operator_base.h"
#include "engine/sql/operators/group_operator.h"
#include "engine/sql/operators/join_operator.h"
#include "engine/sql/operators/union_operator.h"
#include "engine/sql/operators/projection_operator.h"
#include "engine/sql/operators/table_operator.h"
#include "engine/sql/operators/top_operator.h"

namespace roz {

namespace {

const char* JoinKindName(TABSJoinKind kind) {
  switch (kind) {
    case TABSJoinKind::Inner: return "inner";
    case TABSJoinKind::Left: return "left";
    case TABSJoinKind::Right: return "right";
    case TABSJoinKind::Full: return "full";
    case TABSJoinKind::Cross:
    case TABSJoinKind::None: break;
  }
  return "cross";
}

// Counts the direct children of a top-level AND and does not descend: an AND node holding a, b and
// c gives 3, but one holding (a AND b) and c gives 2. A missing or empty condition gives 0, any
// other root 1.
int32_t ConjunctCount(const TABSExpression* condition) {
  if (condition == nullptr || condition->IsEmpty()) return 0;
  const TABSExprNode* root = condition->Root();
  if (root->Operator == doAND && dynamic_cast<const TABSExprNodeBoolean*>(root) != nullptr) {
    return root->ChildCount();
  }
  return 1;
}

// The casts also accept derived classes, so a subclass of a tested operator is named like its base
// unless an earlier test matches.
std::string Head(const TABSAO& op, const TABSOperatorDescriber& describe_other) {
  if (dynamic_cast<const TABSAOTable*>(&op) != nullptr) {
    return "table " + op.TableName + " alias " + (op.Alias.empty() ? std::string("-") : op.Alias);
  }
  if (dynamic_cast<const TABSAOSQLTopRowCount*>(&op) != nullptr) return "top";
  if (dynamic_cast<const TABSAOTableExpr*>(&op) != nullptr) return "project";
  if (const auto* group = dynamic_cast<const TABSAOGroupBy*>(&op); group != nullptr) {
    return group->WholeInput ? std::string("group") : "group by " + group->GroupFieldsText;
  }
  if (const auto* join = dynamic_cast<const TABSAOJoin*>(&op); join != nullptr) {
    return std::string("join ") + JoinKindName(join->JoinKind()) + (join->IsNatural() ? " natural" : "") + " keys " +
           std::to_string(join->KeyCount());
  }
  if (const auto* set = dynamic_cast<const TABSAOUnion*>(&op); set != nullptr) {
    // An operation without a case leaves the switch and reaches the describer below.
    switch (set->Operation()) {
      case TABSSetOperation::Union: return "union union";
      case TABSSetOperation::Intersect: return "union intersect";
      case TABSSetOperation::Except: return "union except";
    }
  }
  // Calling an empty std::function throws, so without a describer a fixed word is used.
  return describe_other ? describe_other(op) : std::string("operator");
}

void AddLines(const TABSAO& op, int32_t depth, const TABSOperatorDescriber& describe_other, std::string& text) {
  std::string line(static_cast<size_t>(depth) * 2, ' ');
  line += Head(op, describe_other);
  if (const int32_t conjuncts = ConjunctCount(op.Condition.get()); conjuncts > 0) {
    line += " where " + std::to_string(conjuncts);
  }
  // A negative TopCount means no window; 0 is a real window and is printed, as in "window 1 0".
  if (op.TopCount >= 0) line += " window " + std::to_string(op.FirstRow) + " " + std::to_string(op.TopCount);
  if (op.Sort != nullptr && !op.Sort->Empty()) {
    std::string sort;
    for (size_t i = 0; i < op.Sort->Fields.size(); ++i) {
      if (!sort.empty()) sort += ";";
      sort += op.Sort->Fields[i];
      // Directions may be shorter than Fields, and a field without an entry gets no mark: fields a
      // and b with the single direction DESC give "a:desc;b".
      if (i < op.Sort->Directions.size() && op.Sort->Directions[i] == "DESC") sort += ":desc";
    }
    line += " sort " + sort;
  }
  if (op.Distinct) line += " distinct " + op.DistinctFieldsText;
  if (!op.IntoTableName.empty()) line += " into " + op.IntoTableName;
  text += line + "\n";
  // The parent's line is already in the text here, which keeps the root first; a grandchild of the
  // root, at depth 2, is indented by four spaces.
  if (op.Left != nullptr) AddLines(*op.Left, depth + 1, describe_other, text);
  if (op.Right != nullptr) AddLines(*op.Right, depth + 1, describe_other, text);
}

}  // namespace

std::string PlanText(const TABSAO& root, const TABSOperatorDescriber& describe_other) {
  std::string text;
  AddLines(root, 0, describe_other, text);
  return text;
}

}  // namespace roz
