#include "engine/sql/planner/derived_table_conditions.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/memory/scope_guard.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/function_nodes.h"
#include "engine/sql/expressions/system_node.h"
#include "engine/sql/operators/algebra_operator_base.h"
#include "engine/sql/subqueries/subquery_node.h"

namespace roz {

namespace {

constexpr TFindFieldsOptions kLookWithoutUnhiding{.SkipHidden = false, .KeepHidden = true, .Unhide = false};

// Whether a node of the tree passes the test.
bool AnyNode(const TABSExprNode* node, bool (*test)(const TABSExprNode&)) {
  if (node == nullptr) return false;
  if (test(*node)) return true;
  for (const auto& child : node->Children) {
    if (AnyNode(child.get(), test)) return true;
  }
  return false;
}

// A row number (or the last autoincrement value) counts the rows read
// before: a condition that drops rows below it changes it.
bool IsRowNumber(const TABSExprNode& node) { return dynamic_cast<const TABSExprNodeSystem*>(&node) != nullptr; }

// A value that depends on which rows, or how many, were read before: a row
// number, an aggregate, a subquery.
bool DependsOnOtherRows(const TABSExprNode& node) {
  return IsRowNumber(node) || dynamic_cast<const TABSExprNodeAggregate*>(&node) != nullptr ||
         AsSubqueryNode(&node) != nullptr;
}

bool CountsRows(const TABSExpression* expression) {
  return expression != nullptr && AnyNode(expression->Root(), IsRowNumber);
}

// Whether a condition tested below op keeps op's rows exactly those the
// condition keeps of its rows: op passes each input row on at most once,
// unpadded and unnumbered.
bool PassesRowsThrough(const TABSAO& op) {
  if (op.IsGroupBy || op.IsGrouping() || op.Distinct || op.HasRowWindow() || op.IsSetOperator()) return false;
  const TABSJoinKind kind = op.JoinKind();
  if (kind == TABSJoinKind::Left || kind == TABSJoinKind::Right || kind == TABSJoinKind::Full) return false;
  if (CountsRows(op.Condition.get())) return false;
  for (const TABSFieldLink& link : op.Columns) {
    if (CountsRows(link.Expression.get())) return false;
  }
  return true;
}

// The table operator whose column the root's column relays unchanged, with
// that column's number; nil where a computed column, a nested derived
// table or an operator that does not pass its rows through lies between.
TABSAO* HoldingTable(TABSAO& root, int32_t& column) {
  TABSAO* op = &root;
  while (!op->IsTable) {
    if (!PassesRowsThrough(*op) || column < 0 || column >= op->ColumnCount()) return nullptr;
    const TABSFieldLink& link = op->Columns[static_cast<size_t>(column)];
    if (!link.IsRelayed() || link.Source == nullptr) return nullptr;
    if (link.Source != op->Left.get() && link.Source != op->Right.get()) return nullptr;
    op = link.Source;
    column = link.FieldNo;
    // Its columns answer to another alias, its names to its own query.
    if (op->OutputColumnsOnly) return nullptr;
  }
  if (op->HasRowWindow() || CountsRows(op->Condition.get())) return nullptr;
  return op;
}

// The renaming of one conjunct: its columns of the derived table become the
// holding table's, every other column must stay the enclosing row's.
class TDerivedRenaming {
 public:
  explicit TDerivedRenaming(TABSAO& root) : root_(root) {}

  // Renames the references of the tree in place; false where one cannot be.
  bool Rename(std::unique_ptr<TABSExprNode>& node) {
    auto* field = dynamic_cast<TABSExprNodeField*>(node.get());
    if (field == nullptr) {
      for (auto& child : node->Children) {
        if (child != nullptr && !Rename(child)) return false;
      }
      return true;
    }
    std::vector<int32_t> found;
    const int32_t count = root_.FindFields(field->FieldName, field->TableName, kLookWithoutUnhiding, &found);
    if (count == 0) {
      enclosing_.emplace_back(field->TableName, field->FieldName);
      return true;
    }
    if (count != 1) return false;
    int32_t column = found.front();
    TABSAO* table = HoldingTable(root_, column);
    if (table == nullptr || (table_ != nullptr && table != table_)) return false;
    table_ = table;
    std::string qualifier = table->Alias.empty() ? table->TableName : table->Alias;
    std::string name = table->GetLinkName(column);
    found.clear();
    if (table->FindFields(name, qualifier, kLookWithoutUnhiding, &found) != 1 || found.front() != column) return false;
    node = std::make_unique<TABSExprNodeField>(nullptr, std::move(qualifier), std::move(name));
    return true;
  }

  // The table the renamed references read: none of the enclosing rows'
  // names may be one of its columns.
  TABSAO* Table() {
    if (table_ == nullptr) return nullptr;
    for (const auto& [qualifier, name] : enclosing_) {
      if (table_->FindFields(name, qualifier, kLookWithoutUnhiding, nullptr) != 0) return nullptr;
    }
    return table_;
  }

 private:
  TABSAO& root_;
  TABSAO* table_ = nullptr;
  std::vector<std::pair<std::string, std::string>> enclosing_;
};

}  // namespace

TABSAO* DerivedTableRoot(IAlgebraOperator* op) {
  auto* root = dynamic_cast<TABSAO*>(op);
  return root != nullptr && root->OutputColumnsOnly ? root : nullptr;
}

bool PlaceInsideDerivedTable(const TABSExprNode& conjunct, TABSAO& root, IAlgebraOperator* outer_op,
                             TABSCursor* outer_cursor) {
  if (root.IsTable || AnyNode(&conjunct, DependsOnOtherRows)) return false;
  std::unique_ptr<TABSExprNode> renamed = conjunct.Clone();
  TDerivedRenaming renaming(root);
  if (!renaming.Rename(renamed)) return false;
  TABSAO* table = renaming.Table();
  if (table == nullptr || !renamed->CanEvaluateAtAO(table, outer_op, false, outer_cursor)) return false;
  // Tested first: it reads no other table, while the table's own
  // conditions may run a subquery for each row.
  TABSExpression first(std::move(renamed));
  if (table->Condition == nullptr) {
    table->AddCondition(std::make_unique<TABSExpression>(first.TakeRoot()));
    return true;
  }
  TABSExpression own(table->Condition->TakeRoot());
  table->Condition->AddAndExpression(first);
  table->Condition->AddAndExpression(own);
  return true;
}

void NameAtDerivedRoot(TABSExprNode& conjunct, TABSAO& root) {
  for (auto& child : conjunct.Children) {
    if (child == nullptr) continue;
    auto* field = dynamic_cast<TABSExprNodeField*>(child.get());
    if (field == nullptr) {
      NameAtDerivedRoot(*child, root);
      continue;
    }
    std::vector<int32_t> found;
    if (root.FindFields(field->FieldName, field->TableName, kLookWithoutUnhiding, &found) != 1) continue;
    const int32_t column = found.front();
    const std::string& name = root.Columns[static_cast<size_t>(column)].Name;
    ScopeGuard restore([&root, output_only = std::exchange(root.OutputColumnsOnly, false)] {
      root.OutputColumnsOnly = output_only;
    });
    found.clear();
    if (root.FindFields(name, root.Alias, kLookWithoutUnhiding, &found) != 1 || found.front() != column) continue;
    child = std::make_unique<TABSExprNodeField>(nullptr, root.Alias, name);
  }
}

}  // namespace roz
