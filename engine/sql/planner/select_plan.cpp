// Plan building of one SELECT: the operator tree with its conditions placed
// as deep as their columns allow.
#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/function_nodes.h"
#include "engine/sql/operators/join_operator.h"
#include "engine/sql/operators/projection_operator.h"
#include "engine/sql/operators/table_operator.h"
#include "engine/sql/operators/top_operator.h"
#include "engine/sql/statements/select/plan_factories.h"
#include "engine/sql/statements/select/select_statement.h"
#include "engine/sql/statements/select/union_statement.h"

namespace roz {

namespace {

bool IsOuterJoin(TABSJoinType type) {
  return type == TABSJoinType::Left || type == TABSJoinType::Right || type == TABSJoinType::Full;
}

// The aggregate node class is known here already; asking the node as well
// keeps this right once the nodes answer for themselves.
bool ContainsAggregate(TABSExprNode* node) {
  if (node == nullptr) return false;
  if (node->IsAggregated() || dynamic_cast<const TABSExprNodeAggregate*>(node) != nullptr) return true;
  for (const auto& child : node->Children) {
    if (ContainsAggregate(child.get())) return true;
  }
  return false;
}

bool IsAggregate(const TABSSelectListItem& item) {
  return item.Expression && ContainsAggregate(item.Expression->Root());
}

bool HasConditions(const std::unique_ptr<TABSExpression>& condition) { return condition && !condition->IsEmpty(); }

// Names-only copies: an operator that takes this list over takes no
// expression away from the statement.
std::vector<TABSSelectListItem> NamesOnly(const std::vector<TABSSelectListItem>& items) {
  return std::vector<TABSSelectListItem>(items.begin(), items.end());
}

// A plain select-list column that only the enclosing query has (a
// correlated subquery's own select list) is no column of this plan: it is
// handed on as an expression, which binds to the enclosing row.
void TakeEnclosingColumnsAsExpressions(std::vector<TABSSelectListItem>& items, TABSAO& source,
                                       const TABSOuterContext& outer) {
  if (outer.OuterCursor == nullptr && outer.OuterOperator == nullptr) return;
  for (TABSSelectListItem& item : items) {
    if (item.IsExpression || item.AllFields || item.FieldName.empty()) continue;
    // With a list: an operator counts its own column only into one.
    std::vector<int32_t> found;
    if (source.FindFields(item.FieldName, item.TableName, {}, &found) > 0) continue;
    auto field = std::make_unique<TABSExprNodeField>(nullptr, item.TableName, item.FieldName);
    if (!field->CanEvaluateAtAO(nullptr, outer.OuterOperator, false, outer.OuterCursor)) continue;
    item.Expression = std::make_unique<TABSExpression>(std::move(field));
    item.IsExpression = true;
    if (item.Alias.empty()) item.Alias = item.FieldName;
    item.TableName.clear();
    item.FieldName.clear();
  }
}

}  // namespace

std::unique_ptr<TABSAO> TABSSQLSelect::BuildAO(TABSDataSet* dataset, bool request_live, const TABSOuterContext& outer,
                                               bool allow_unapplied) {
  if (dataset == nullptr) throw EABSException(30744, "SELECT plan needs a query");
  Dataset = dataset;
  HasUnappliedConditions = false;
  build_outer_ = outer;
  allow_unapplied_ = allow_unapplied;

  std::unique_ptr<TABSAO> source = BuildFromAO();
  TakeEnclosingColumnsAsExpressions(Items, *source, outer);

  bool grouping = !GroupByFields.Items.empty();
  if (!grouping && !SelectAll) {
    for (const TABSSelectListItem& item : Items) grouping = grouping || IsAggregate(item);
  }
  // No operator of a plan without grouping ever takes a HAVING condition,
  // so its rows would come back unfiltered.
  if (!grouping && HasConditions(HavingCondition)) {
    throw EABSException(20244, "Having condition is not applicable");
  }

  if (grouping || source->IsTable) {
    bool needs_projection = false;
    for (const TABSSelectListItem& item : Items) {
      if (item.Expression && !IsAggregate(item) && (item.IsExpression || item.RepeatedField)) needs_projection = true;
    }
    if (needs_projection && !grouping) {
      source = std::make_unique<TABSAOTableExpr>(std::move(source));
    } else if (needs_projection) {
      // Only a computed column that a GROUP BY entry names must exist below
      // the grouping operator.
      bool grouped_by_computed = false;
      for (const TABSSelectListItem& item : Items) {
        if (!item.Expression || IsAggregate(item) || item.Alias.empty()) continue;
        for (const auto& entry : GroupByFields.Items) {
          if (SameName(item.Alias, entry.FieldName)) grouped_by_computed = true;
        }
      }
      if (grouped_by_computed) {
        source = std::make_unique<TABSAOTableExpr>(std::move(source));
        source->EnclosingQuery = outer;
        source->SetResultFields(Items, false);
      }
    }
  }

  if (WhereCondition) {
    WhereCondition->ApplyConditionsToAO(source.get(), outer.OuterOperator, false, true, outer.OuterCursor);
  }

  TABSAO* group_operator = nullptr;
  if (grouping) {
    TABSGroupRequest request{.Input = std::move(source), .Items = Items, .GroupBy = &GroupByFields};
    try {
      source = PlanFactories().Group(request);
    } catch (...) {
      for (TABSSelectListItem& item : Items) item.Expression = TABSOwnedExpression();
      throw;
    }
    group_operator = source.get();
  }

  // A derived table's root keeps its own list, sort and window: the
  // enclosing query's go on a projection above it.
  if (source->ResultFieldsSet || source->OutputColumnsOnly) {
    source = std::make_unique<TABSAOTableExpr>(std::move(source));
  }

  bool final_projection = !request_live && source->IsTable && TopCount < 0;
  if (source->IsTable && Distinct) {
    // DISTINCT is carried only by an operator that copies its rows: a
    // projection over the whole table applies it, and can still sort by a
    // column it does not show, as over a join.
    static_cast<TABSAOTable&>(*source).CheckQualifiers(Items);
    source = std::make_unique<TABSAOTableExpr>(std::move(source));
    std::vector<TABSSelectListItem> with_distinct = NamesOnly(Items);
    source->EnclosingQuery = outer;
    source->SetResultFields(with_distinct, true);
    final_projection = false;
  } else {
    source->EnclosingQuery = outer;
    source->SetResultFields(Items, Distinct && !final_projection);
  }

  if (grouping && HavingCondition) {
    HavingCondition->ApplyConditionsToAO(source.get(), outer.OuterOperator, true, false, outer.OuterCursor);
    HavingCondition->ApplyConditionsToAO(group_operator, outer.OuterOperator, true, true, outer.OuterCursor);
    if (!allow_unapplied && HasConditions(HavingCondition)) {
      throw EABSException(20244, "Having condition is not applicable");
    }
  }

  ApplyOrderBy(*source);

  if (WhereCondition) {
    WhereCondition->ApplyConditionsToAO(source.get(), outer.OuterOperator, false, true, outer.OuterCursor);
    if (!allow_unapplied && HasConditions(WhereCondition)) {
      throw EABSException(30144, "Search condition is not applicable");
    }
  }

  if (TopCount >= 0) {
    source = std::make_unique<TABSAOSQLTopRowCount>(std::move(source));
    source->SetRowWindow(TopFirstRow, TopCount);
  }

  if (final_projection) {
    source = std::make_unique<TABSAOTableExpr>(std::move(source));
    std::vector<TABSSelectListItem> copy = NamesOnly(Items);
    source->EnclosingQuery = outer;
    source->SetResultFields(copy, Distinct);
  }
  return source;
}

std::unique_ptr<TABSAO> TABSSQLSelect::BuildFromAO() {
  std::unique_ptr<TABSAO> op = BuildReferenceAO(*References.front(), false);
  for (size_t i = 1; i < References.size(); ++i) {
    std::unique_ptr<TABSAO> right = BuildReferenceAO(*References[i], false);
    TABSFields left_keys;
    TABSFields right_keys;
    const int32_t pairs = WhereCondition ? WhereCondition->ExtractJoinKeys(op.get(), right.get(), left_keys, right_keys) : 0;
    TABSJoinRequest request{.Left = std::move(op),
                            .Right = std::move(right),
                            .JoinType = pairs > 0 ? TABSJoinType::Inner : TABSJoinType::Cross,
                            .Natural = false,
                            .LeftKeys = pairs > 0 ? &left_keys : nullptr,
                            .RightKeys = pairs > 0 ? &right_keys : nullptr,
                            .Condition = nullptr};
    op = PlanFactories().Join(request);
  }
  return op;
}

std::unique_ptr<TABSAO> TABSSQLSelect::BuildReferenceAO(TABSTableReference& reference, bool below_outer_join) {
  switch (reference.Kind) {
    case TABSReferenceKind::Table: {
      std::unique_ptr<TABSTable> table;
      TABSDatabase* database = Dataset->Database();
      if (reference.DatabaseName.empty()) {
        // A table of the query's own database needs no database component
        // of its own: naming and registering one costs every statement.
        table = CreateOwnDatabaseTable(*Dataset, reference.TableName, reference.InMemory);
      } else {
        TABSDatabaseAndTable reached = CreateDatabaseAndTable(*Dataset, reference.DatabaseName, reference.TableName,
                                                              reference.Password, reference.InMemory);
        table = reached.TakeTable();
        reference.Database = reached.TakeDatabase();
        database = reference.Database.get();
      }
      // Opened now for its columns, read only once the statement holds
      // its locks: another's write lock must meet the lock rounds.
      table->SetDeferFirstRead(true);
      auto op = std::make_unique<TABSAOTable>(reference.TableName, reference.Pseudonym, database, std::move(table));
      if (!reference.Pseudonym.empty()) {
        for (const std::string& name : EnclosingNames) {
          if (SameName(name, reference.TableName)) op->AliasOnly = true;
        }
      }
      return op;
    }
    case TABSReferenceKind::Join:
      return BuildJoinAO(reference, below_outer_join);
    case TABSReferenceKind::Derived: {
      // A derived table sees the same enclosing queries as its own query.
      reference.Query->EnclosingNames = EnclosingNames;
      std::unique_ptr<TABSAO> op = reference.Query->BuildAO(Dataset, true, build_outer_, allow_unapplied_);
      // Any derived table that kept a condition makes the whole SELECT
      // depend on its enclosing query.
      if (!reference.Query->AllConditionsApplied()) HasUnappliedConditions = true;
      op->Alias = reference.Pseudonym;
      op->OutputColumnsOnly = true;
      return op;
    }
  }
  throw EABSException(30745, "Unknown table reference kind %d", {static_cast<int32_t>(reference.Kind)});
}

std::unique_ptr<TABSAO> TABSSQLSelect::BuildJoinAO(TABSTableReference& reference, bool below_outer_join) {
  const bool outer = IsOuterJoin(reference.JoinType);
  std::unique_ptr<TABSAO> left = BuildReferenceAO(*reference.Left, below_outer_join || outer);
  std::unique_ptr<TABSAO> right = BuildReferenceAO(*reference.Right, below_outer_join || outer);

  TABSFields left_keys;
  TABSFields right_keys;
  const bool keyed = !reference.Natural && reference.JoinType != TABSJoinType::Cross;
  if (keyed) {
    if (reference.UsingFields) {
      // A table is named by its alias where it has one: a table joined
      // with itself is told apart only so.
      const auto qualifier = [](const TABSTableReference& input) -> const std::string& {
        return input.Kind == TABSReferenceKind::Table && !input.Pseudonym.empty() ? input.Pseudonym : input.TableName;
      };
      for (const std::string& name : *reference.UsingFields) {
        left_keys.Add(qualifier(*reference.Left), name);
        right_keys.Add(qualifier(*reference.Right), name);
      }
    } else {
      if (reference.OnCondition) {
        reference.OnCondition->ExtractJoinKeys(left.get(), right.get(), left_keys, right_keys);
      } else {
        for (TABSTableReference* input : {reference.Left.get(), reference.Right.get()}) {
          if (input->OnCondition) input->OnCondition->ExtractJoinKeys(left.get(), right.get(), left_keys, right_keys);
        }
      }
      // A WHERE equality is a key only where no outer join lies above: below
      // one it must stay above the outer join, which pads rows with NULL.
      if (!outer && !below_outer_join && WhereCondition) {
        WhereCondition->ExtractJoinKeys(left.get(), right.get(), left_keys, right_keys);
      }
    }
  }
  std::unique_ptr<TABSExpression> join_condition;
  if (outer && HasConditions(reference.OnCondition)) join_condition = std::move(reference.OnCondition);

  TABSJoinRequest request{.Left = std::move(left),
                          .Right = std::move(right),
                          .JoinType = reference.JoinType,
                          .Natural = reference.Natural,
                          .LeftKeys = keyed ? &left_keys : nullptr,
                          .RightKeys = keyed ? &right_keys : nullptr,
                          .Condition = std::move(join_condition)};
  std::unique_ptr<TABSAO> join = PlanFactories().Join(request);
  // An outer join's ON condition is bound only when the join runs; a column
  // it names that nothing here has belongs to an enclosing query, on which
  // the query then depends.
  auto* made = dynamic_cast<TABSAOJoin*>(join.get());
  if (made != nullptr && !made->MarkConditionReferences(build_outer_)) HasUnappliedConditions = true;

  if (!outer && reference.OnCondition) {
    reference.OnCondition->ApplyConditionsToAO(join.get(), build_outer_.OuterOperator, false, true,
                                               build_outer_.OuterCursor);
    if (HasConditions(reference.OnCondition)) {
      throw EABSException(20270, "ON condition for JOIN is not applicable");
    }
  }
  return join;
}

}  // namespace roz
