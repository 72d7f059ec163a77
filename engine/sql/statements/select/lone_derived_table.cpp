#include "engine/sql/statements/select/lone_derived_table.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/function_nodes.h"
#include "engine/sql/expressions/system_node.h"
#include "engine/sql/operators/algebra_operator_base.h"
#include "engine/sql/statements/select/select_statement.h"
#include "engine/sql/statements/select/union_statement.h"
#include "engine/sql/subqueries/subquery_node.h"

namespace roz {

namespace {

// ROWNUM counts the rows read before: which those are changes with the plan.
bool CountsRowsRead(const TABSExprNode* node) {
  if (node == nullptr) return false;
  if (dynamic_cast<const TABSExprNodeSystem*>(node) != nullptr) return true;
  for (const auto& child : node->Children) {
    if (CountsRowsRead(child.get())) return true;
  }
  return false;
}

// Whether no column reference of the tree is qualified by a name the table
// answers to (it would be taken by the table once merged).
bool NamesNoneOf(const TABSExprNode* node, const TABSTableReference& table) {
  if (node == nullptr) return true;
  if (const auto* field = dynamic_cast<const TABSExprNodeField*>(node)) {
    if (SameName(field->TableName, table.TableName)) return false;
    if (!table.Pseudonym.empty() && SameName(field->TableName, table.Pseudonym)) return false;
  }
  for (const auto& child : node->Children) {
    if (!NamesNoneOf(child.get(), table)) return false;
  }
  return true;
}

// Qualifies the tree's references to the derived table by the table's name.
void Requalify(TABSExprNode* node, const std::string& derived, const std::string& table) {
  if (node == nullptr) return;
  if (auto* field = dynamic_cast<TABSExprNodeField*>(node); field != nullptr && SameName(field->TableName, derived)) {
    field->TableName = table;
  }
  for (const auto& child : node->Children) Requalify(child.get(), derived, table);
}

bool Ungrouped(const TABSSQLSelect& select) {
  return select.SelectAll && select.TopCount < 0 && select.GroupByFields.Items.empty() && !select.HavingCondition &&
         select.IntoTableName.empty();
}

// The single SELECT a derived table's query is, where it may be merged.
TABSSQLSelect* MergeableQuery(TABSTableReference& reference) {
  if (reference.Kind != TABSReferenceKind::Derived || reference.Pseudonym.empty()) return nullptr;
  auto* query = dynamic_cast<TABSSQLUnion*>(reference.Query.get());
  if (query == nullptr || !query->IntoTableName.empty() || !query->SortSpecification.empty() || query->Root == nullptr ||
      query->Root->Kind != TABSQueryExprKind::Select || query->Root->Select == nullptr) {
    return nullptr;
  }
  TABSSQLSelect& inner = *query->Root->Select;
  if (!Ungrouped(inner) || !inner.SortSpecification.empty() || inner.References.size() != 1 ||
      inner.References.front()->Kind != TABSReferenceKind::Table) {
    return nullptr;
  }
  if (inner.WhereCondition && CountsRowsRead(inner.WhereCondition->Root())) return nullptr;
  return &inner;
}

// Whether every column reference of the tree lies inside an aggregate
// (none nested in another) and names the derived table; `aggregates`
// counts the aggregates met.
bool AggregatesOfDerived(const TABSExprNode* node, const std::string& derived, bool inside, int32_t& aggregates) {
  if (node == nullptr) return true;
  const bool aggregate = dynamic_cast<const TABSExprNodeAggregate*>(node) != nullptr;
  if (aggregate && inside) return false;
  if (aggregate) ++aggregates;
  if (const auto* field = dynamic_cast<const TABSExprNodeField*>(node)) {
    if (!inside || !SameName(field->TableName, derived)) return false;
  }
  for (const auto& child : node->Children) {
    if (!AggregatesOfDerived(child.get(), derived, inside || aggregate, aggregates)) return false;
  }
  return true;
}

// A value the rows give alike in any order: aggregates of the derived
// table's columns, one row over all of them.
bool AggregatesOnly(const TABSSQLSelect& select, const std::string& derived, const TABSTableReference& table) {
  if (select.SelectAll || select.Distinct || select.TopCount >= 0 || select.Items.empty() ||
      !select.GroupByFields.Items.empty() || select.HavingCondition || !select.IntoTableName.empty()) {
    return false;
  }
  int32_t aggregates = 0;
  for (const TABSSelectListItem& item : select.Items) {
    if (!item.IsExpression || item.AllFields || !item.Expression) return false;
    const TABSExprNode* root = item.Expression->Root();
    if (HoldsSubquery(root) || CountsRowsRead(root) || !NamesNoneOf(root, table) ||
        !AggregatesOfDerived(root, derived, false, aggregates)) {
      return false;
    }
  }
  return aggregates > 0;
}

// Whether the SELECT's conditions keep their meaning on the table inside:
// no subquery (its text may name the derived table, which goes), no row
// number, none of the inner table's names.
bool ConditionMovable(const TABSSQLSelect& select, const TABSTableReference& table) {
  const TABSExprNode* condition = select.WhereCondition ? select.WhereCondition->Root() : nullptr;
  return !HoldsSubquery(condition) && !CountsRowsRead(condition) && NamesNoneOf(condition, table);
}

// Reads the inner query's table in place of the derived table, with both
// queries' conditions.
void ReadInnerTable(TABSSQLSelect& select, TABSSQLSelect& inner) {
  const TABSTableReference& table = *inner.References.front();
  const std::string derived = select.References.front()->Pseudonym;
  const std::string qualifier = table.Pseudonym.empty() ? table.TableName : table.Pseudonym;
  Requalify(select.WhereCondition ? select.WhereCondition->Root() : nullptr, derived, qualifier);
  for (TABSSelectListItem& item : select.Items) {
    if (item.Expression) Requalify(item.Expression->Root(), derived, qualifier);
  }
  // The derived table's conditions now belong to this SELECT, its
  // subqueries too (they see its names and the table's as before).
  std::unique_ptr<TABSExpression> own = std::move(inner.WhereCondition);
  if (own != nullptr) SetSubqueryOwner(own->Root(), &select);
  std::unique_ptr<TABSTableReference> read = std::move(inner.References.front());
  // Tested first, as a condition placed inside the derived table is: it
  // reads no other table.
  if (!select.WhereCondition) {
    select.WhereCondition = std::move(own);
  } else if (own != nullptr) {
    select.WhereCondition->AddAndExpression(*own);
  }
  select.References.front() = std::move(read);
}

}  // namespace

bool MergeLoneDerivedTable(TABSSQLSelect& select) {
  if (!Ungrouped(select) || !select.SortSpecification.empty() || select.References.size() != 1) return false;
  TABSSQLSelect* inner = MergeableQuery(*select.References.front());
  if (inner == nullptr || !ConditionMovable(select, *inner->References.front())) return false;
  ReadInnerTable(select, *inner);
  return true;
}

bool MergeAggregatedDerivedTable(TABSSQLSelect& select) {
  if (!select.SortSpecification.empty() || select.References.size() != 1) return false;
  TABSSQLSelect* inner = MergeableQuery(*select.References.front());
  // Repeated rows count in an aggregate.
  if (inner == nullptr || inner->Distinct) return false;
  const TABSTableReference& table = *inner->References.front();
  if (!AggregatesOnly(select, select.References.front()->Pseudonym, table) || !ConditionMovable(select, table)) {
    return false;
  }
  ReadInnerTable(select, *inner);
  return true;
}

}  // namespace roz
