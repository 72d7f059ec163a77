#include "engine/sql/planner/join_order.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/statement_storage.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/comparison_nodes.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/operator_codes.h"
#include "engine/sql/subqueries/subquery_node.h"
#include "engine/sql/operators/join_operator.h"
#include "engine/sql/operators/table_operator.h"
#include "engine/sql/planner/condition_placement.h"
#include "engine/sql/planner/plan_factories.h"
#include "engine/sql/planner/table_reference.h"

namespace roz {

namespace {

// Rows of an input whose size nothing tells (a table whose estimate
// failed, an operator without tables): the cautious side, joined late.
constexpr double kUnknownRows = 1e9;

bool ContainsSubquery(const TABSExprNode* node) {
  if (node == nullptr) return false;
  if (AsSubqueryNode(node) != nullptr) return true;
  for (const auto& child : node->Children) {
    if (ContainsSubquery(child.get())) return true;
  }
  return false;
}

// Calls visit on each conjunct of the conditions until it answers true;
// whether one did.
bool AnyConjunct(std::span<TABSExpression* const> conditions, const std::function<bool(const TABSExprNode&)>& visit) {
  for (TABSExpression* condition : conditions) {
    const TABSExprNode* root = condition != nullptr ? condition->Root() : nullptr;
    if (root == nullptr) continue;
    if (root->Operator != doAND || dynamic_cast<const TABSExprNodeBoolean*>(root) == nullptr) {
      if (visit(*root)) return true;
      continue;
    }
    for (const auto& conjunct : root->Children) {
      if (conjunct != nullptr && visit(*conjunct)) return true;
    }
  }
  return false;
}

// The two plain columns an equality compares; false for anything else.
bool EqualityOfColumns(const TABSExprNode& node, const TABSExprNodeField*& x, const TABSExprNodeField*& y) {
  if (node.Operator != doEQ || node.ChildCount() != 2 || dynamic_cast<const TABSExprNodeComparison*>(&node) == nullptr) {
    return false;
  }
  x = dynamic_cast<const TABSExprNodeField*>(node.Children[0].get());
  y = dynamic_cast<const TABSExprNodeField*>(node.Children[1].get());
  return x != nullptr && y != nullptr && !x->IsOuter && !y->IsOuter;
}

double TableRows(TABSAO& op, const TABSOuterContext& outer) {
  auto* table_op = dynamic_cast<TABSAOTable*>(&op);
  TABSTable* table = table_op != nullptr ? table_op->ResultTable.get() : nullptr;
  if (table == nullptr || table->Cursor() == nullptr || table->Cursor()->TableData() == nullptr) return kUnknownRows;
  // A subquery in the condition is bound to its scan only when the plan
  // runs: the table's own count stands for it.
  TABSExpression* condition =
      op.Condition != nullptr && !ContainsSubquery(op.Condition->Root()) ? op.Condition.get() : nullptr;
  double rows = kUnknownRows;
  try {
    table->SetConditionExpression(condition, outer.OuterOperator, outer.OuterCursor);
    rows = EstimateRestrictedRows(*table->Cursor());
  } catch (...) {
    // An estimate is no reason to fail: the cautious guess stands.
  }
  table->SetConditionExpression(nullptr, nullptr, nullptr);
  return rows;
}

// The rows an input yields after its own conditions, as estimated; a
// derived table or an outer join counts as its largest table.
double EstimatedRows(TABSAO& op, const TABSOuterContext& outer) {
  if (op.IsTable) return TableRows(op, outer);
  double rows = -1;
  for (TABSAO* input : {op.Left.get(), op.Right.get()}) {
    if (input != nullptr) rows = std::max(rows, EstimatedRows(*input, outer));
  }
  return rows < 0 ? kUnknownRows : rows;
}

// The column a field names, counted at the operator without unhiding it.
bool Names(TABSAO& op, const TABSExprNodeField& field) {
  std::vector<int32_t> found;
  return op.FindFields(field.FieldName, field.TableName, {}, &found) == 1;
}

// tied[i][j]: an equality compares a column of input i with one of input
// j. Each field of an equality is looked up once in each input, not once
// per pair of inputs.
std::vector<std::vector<bool>> TiedInputs(std::span<TABSExpression* const> conditions,
                                          const std::vector<std::unique_ptr<TABSAO>>& inputs) {
  const size_t count = inputs.size();
  std::vector<std::vector<bool>> tied(count, std::vector<bool>(count, false));
  std::vector<bool> names_x(count);
  std::vector<bool> names_y(count);
  AnyConjunct(conditions, [&](const TABSExprNode& node) {
    const TABSExprNodeField* x = nullptr;
    const TABSExprNodeField* y = nullptr;
    if (!EqualityOfColumns(node, x, y)) return false;
    for (size_t k = 0; k < count; ++k) {
      names_x[k] = Names(*inputs[k], *x);
      names_y[k] = Names(*inputs[k], *y);
    }
    for (size_t i = 0; i < count; ++i) {
      for (size_t j = 0; j < count; ++j) {
        if (i != j && names_x[i] && names_y[j]) tied[i][j] = tied[j][i] = true;
      }
    }
    return false;
  });
  return tied;
}

// A column an equality names without a table must be one column of the
// group: placed at the one input that has it, it would compare that
// input's column with itself.
void CheckEqualitiesUnambiguous(std::span<TABSExpression* const> conditions,
                                const std::vector<std::unique_ptr<TABSAO>>& inputs) {
  AnyConjunct(conditions, [&](const TABSExprNode& node) {
    const TABSExprNodeField* x = nullptr;
    const TABSExprNodeField* y = nullptr;
    if (!EqualityOfColumns(node, x, y)) return false;
    for (const auto& [field, code] : {std::pair{x, 10404}, std::pair{y, 10405}}) {
      int32_t found = 0;
      for (const auto& input : inputs) {
        std::vector<int32_t> columns;
        found += input->FindFields(field->FieldName, field->TableName, {}, &columns);
      }
      if (found > 1) throw EABSException(code, "Ambiguous field reference to '%s'", {field->FieldName});
    }
    return false;
  });
}

// The order of the inputs: the smallest that something ties first, then
// at each step the smallest one tied to those joined, else the smallest
// left. Equal sizes keep the written order.
std::vector<size_t> ChooseOrder(const std::vector<double>& rows, const std::vector<std::vector<bool>>& tied) {
  const size_t count = rows.size();
  std::vector<size_t> order;
  std::vector<bool> joined(count, false);
  while (order.size() < count) {
    size_t best = count;
    bool best_tied = false;
    for (size_t i = 0; i < count; ++i) {
      if (joined[i]) continue;
      // The first input is one that something ties: an input nothing ties
      // is cross-joined, best over the fewest rows, last.
      bool is_tied = false;
      for (size_t j = 0; j < count; ++j) is_tied = is_tied || (tied[i][j] && (joined[j] || order.empty()));
      const bool better = best == count || (is_tied && !best_tied) || (is_tied == best_tied && rows[i] < rows[best]);
      if (better) {
        best = i;
        best_tied = is_tied;
      }
    }
    joined[best] = true;
    order.push_back(best);
  }
  return order;
}

}  // namespace

bool IsReorderableJoin(const TABSTableReference& reference) {
  return reference.Kind == TABSReferenceKind::Join && !reference.Natural && !reference.UsingFields &&
         (reference.JoinType == TABSJoinType::Inner || reference.JoinType == TABSJoinType::Cross);
}

void CollectJoinGroup(TABSTableReference& reference, std::vector<TABSTableReference*>& inputs,
                      std::vector<TABSGroupOnCondition>& on_conditions) {
  if (!IsReorderableJoin(reference)) {
    inputs.push_back(&reference);
    return;
  }
  const size_t first = inputs.size();
  CollectJoinGroup(*reference.Left, inputs, on_conditions);
  CollectJoinGroup(*reference.Right, inputs, on_conditions);
  if (reference.OnCondition) on_conditions.push_back({reference.OnCondition.get(), first, inputs.size()});
}

namespace {

bool NamedBy(std::span<const std::unique_ptr<TABSAO>> inputs, size_t first, size_t last,
             const TABSExprNodeField& field, bool inside) {
  for (size_t i = 0; i < inputs.size(); ++i) {
    if ((i >= first && i < last) == inside && Names(*inputs[i], field)) return true;
  }
  return false;
}

void CheckFieldsInScope(const TABSExprNode& node, std::span<const std::unique_ptr<TABSAO>> inputs, size_t first,
                        size_t last) {
  if (const auto* field = dynamic_cast<const TABSExprNodeField*>(&node); field != nullptr && !field->IsOuter) {
    if (!NamedBy(inputs, first, last, *field, true) && NamedBy(inputs, first, last, *field, false)) {
      throw EABSException(20270, "ON condition for JOIN is not applicable");
    }
  }
  for (const auto& child : node.Children) {
    if (child != nullptr) CheckFieldsInScope(*child, inputs, first, last);
  }
}

}  // namespace

void CheckOnConditionScope(std::span<const TABSGroupOnCondition> on_conditions,
                           std::span<const std::unique_ptr<TABSAO>> inputs) {
  for (const TABSGroupOnCondition& on : on_conditions) {
    if (on.Condition != nullptr && on.Condition->Root() != nullptr) {
      CheckFieldsInScope(*on.Condition->Root(), inputs, on.First, on.Last);
    }
  }
}

std::unique_ptr<TABSAO> JoinInChosenOrder(std::vector<std::unique_ptr<TABSAO>> inputs,
                                          std::span<TABSExpression* const> conditions,
                                          const TABSOuterContext& outer) {
  const size_t count = inputs.size();
  CheckEqualitiesUnambiguous(conditions, inputs);
  // Each input's own conditions first: they decide its size.
  for (auto& input : inputs) {
    for (TABSExpression* condition : conditions) {
      if (condition != nullptr && !condition->IsEmpty()) {
        ApplyConditionsToAO(*condition, input.get(), outer.OuterOperator, false, true, outer.OuterCursor);
      }
    }
  }
  // Two inputs stay as written: the join puts the smaller one first when
  // it runs, and no third input can be reached too late.
  std::vector<size_t> order;
  for (size_t i = 0; i < count; ++i) order.push_back(i);
  if (count > 2) {
    std::vector<double> rows;
    for (auto& input : inputs) rows.push_back(EstimatedRows(*input, outer));
    order = ChooseOrder(rows, TiedInputs(conditions, inputs));
  }

  // written[c]: the written place of the input column c of the tree comes
  // from; a join's columns are its left input's, then its right input's.
  std::unique_ptr<TABSAO> tree = std::move(inputs[order.front()]);
  std::vector<size_t> written(static_cast<size_t>(tree->ColumnCount()), order.front());
  for (size_t k = 1; k < count; ++k) {
    const size_t next = order[k];
    TABSFields left_keys;
    TABSFields right_keys;
    int32_t pairs = 0;
    for (TABSExpression* condition : conditions) {
      if (condition != nullptr) pairs += ExtractJoinKeys(*condition, tree.get(), inputs[next].get(), left_keys, right_keys);
    }
    TABSJoinRequest request{.Left = std::move(tree),
                            .Right = std::move(inputs[next]),
                            .JoinType = pairs > 0 ? TABSJoinType::Inner : TABSJoinType::Cross,
                            .Natural = false,
                            .LeftKeys = pairs > 0 ? &left_keys : nullptr,
                            .RightKeys = pairs > 0 ? &right_keys : nullptr,
                            .Condition = nullptr};
    tree = PlanFactories().Join(request);
    std::vector<size_t> places;
    for (const TABSFieldLink& link : tree->Columns) {
      // The join may have put a copy over a windowed input: its columns
      // are the input's, in order.
      const bool from_left = link.Source != nullptr && link.Source == tree->Left.get();
      places.push_back(from_left && link.FieldNo >= 0 && static_cast<size_t>(link.FieldNo) < written.size()
                           ? written[static_cast<size_t>(link.FieldNo)]
                           : next);
    }
    written = std::move(places);
  }
  auto* join = dynamic_cast<TABSAOJoin*>(tree.get());
  if (!std::is_sorted(order.begin(), order.end()) && join != nullptr) {
    std::vector<int32_t> columns(written.size());
    for (size_t c = 0; c < columns.size(); ++c) columns[c] = static_cast<int32_t>(c);
    std::stable_sort(columns.begin(), columns.end(), [&](int32_t a, int32_t b) {
      return written[static_cast<size_t>(a)] < written[static_cast<size_t>(b)];
    });
    join->ReorderColumns(columns);
  }
  return tree;
}

}  // namespace roz
