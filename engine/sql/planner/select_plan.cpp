#include "engine/sql/planner/select_plan.h"

#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/table/database_and_table.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/function_nodes.h"
#include "engine/sql/subqueries/subquery_node.h"
#include "engine/sql/operators/join_operator.h"
#include "engine/sql/operators/projection_operator.h"
#include "engine/sql/operators/table_operator.h"
#include "engine/sql/operators/top_operator.h"
#include "engine/sql/planner/condition_placement.h"
#include "engine/sql/planner/constant_conditions.h"
#include "engine/sql/planner/join_order.h"
#include "engine/sql/planner/order_by.h"
#include "engine/sql/planner/outer_join_narrowing.h"
#include "engine/sql/planner/plan_factories.h"
#include "engine/sql/planner/planned_query.h"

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

// One SELECT's plan building: the clauses it reads and takes expressions
// from, and the arguments of the build.
class TABSSelectPlanBuilder {
 public:
  TABSSelectPlanBuilder(TABSSelectClauses& select, const TABSSelectPlanArgs& args) : select_(select), args_(args) {}

  std::unique_ptr<TABSAO> Build();

 private:
  std::unique_ptr<TABSAO> BuildFromAO();
  // The inputs of an inner-join group joined in the order the planner
  // chooses (join_order.h).
  std::unique_ptr<TABSAO> BuildJoinGroup(const std::vector<TABSTableReference*>& inputs,
                                         const std::vector<TABSGroupOnCondition>& on_conditions, bool below_outer_join);
  // below_outer_join: a LEFT, RIGHT or FULL join lies above the reference.
  std::unique_ptr<TABSAO> BuildReferenceAO(TABSTableReference& reference, bool below_outer_join);
  std::unique_ptr<TABSAO> BuildJoinAO(TABSTableReference& reference, bool below_outer_join);

  TABSSelectClauses& select_;
  const TABSSelectPlanArgs& args_;
};

std::unique_ptr<TABSAO> TABSSelectPlanBuilder::Build() {
  if (args_.Dataset == nullptr) throw EABSException(30744, "SELECT plan needs a query");
  select_.HasUnappliedConditions = false;
  const TABSOuterContext& outer = args_.Outer;
  const bool request_live = args_.Destination.Kind == TResultDestinationKind::Live;
  const bool allow_unapplied = args_.AllowUnapplied;
  std::vector<TABSSelectListItem>& items = select_.Items;

  const TConditionTruth where_truth =
      select_.WhereCondition ? FoldConstantConditions(*select_.WhereCondition) : TConditionTruth::Varies;
  NarrowOuterJoins(select_.References, select_.WhereCondition.get());
  std::unique_ptr<TABSAO> source = BuildFromAO();
  TakeEnclosingColumnsAsExpressions(items, *source, outer);

  bool grouping = !select_.GroupByFields.Items.empty();
  if (!grouping && !select_.SelectAll) {
    for (const TABSSelectListItem& item : items) grouping = grouping || IsAggregate(item);
  }
  // No operator of a plan without grouping ever takes a HAVING condition,
  // so its rows would come back unfiltered.
  if (!grouping && HasConditions(select_.HavingCondition)) {
    throw EABSException(20244, "Having condition is not applicable");
  }
  const bool having_never = grouping && select_.HavingCondition &&
                            FoldConstantConditions(*select_.HavingCondition) == TConditionTruth::NeverTrue;
  // The false conjunct stays in its condition and still filters; the
  // tables need not be read for it.
  if (where_truth == TConditionTruth::NeverTrue || having_never) MarkTablesEmpty(*source);

  if (grouping || source->IsTable) {
    bool needs_projection = false;
    for (const TABSSelectListItem& item : items) {
      if (item.Expression && !IsAggregate(item) && (item.IsExpression || item.RepeatedField)) needs_projection = true;
    }
    if (needs_projection && !grouping) {
      source = std::make_unique<TABSAOTableExpr>(std::move(source));
    } else if (needs_projection) {
      // Only a computed column that a GROUP BY entry names must exist below
      // the grouping operator.
      bool grouped_by_computed = false;
      for (const TABSSelectListItem& item : items) {
        if (!item.Expression || IsAggregate(item) || item.Alias.empty()) continue;
        for (const auto& entry : select_.GroupByFields.Items) {
          if (SameName(item.Alias, entry.FieldName)) grouped_by_computed = true;
        }
      }
      if (grouped_by_computed) {
        source = std::make_unique<TABSAOTableExpr>(std::move(source));
        source->EnclosingQuery = outer;
        source->SetResultFields(items, false);
      }
    }
  }

  if (select_.WhereCondition) {
    ApplyConditionsToAO(*select_.WhereCondition, source.get(), outer.OuterOperator, false, true, outer.OuterCursor);
  }

  TABSAO* group_operator = nullptr;
  if (grouping) {
    TABSGroupRequest request{.Input = std::move(source), .Items = items, .GroupBy = &select_.GroupByFields};
    try {
      source = PlanFactories().Group(request);
    } catch (...) {
      for (TABSSelectListItem& item : items) item.Expression = TABSOwnedExpression();
      throw;
    }
    group_operator = source.get();
  }

  // A derived table's root keeps its own list, sort and window: the
  // enclosing query's go on a projection above it.
  if (source->ResultFieldsSet || source->OutputColumnsOnly) {
    source = std::make_unique<TABSAOTableExpr>(std::move(source));
  }

  bool final_projection = !request_live && source->IsTable && select_.TopCount < 0;
  if (source->IsTable && select_.Distinct) {
    // DISTINCT is carried only by an operator that copies its rows: a
    // projection over the whole table applies it, and can still sort by a
    // column it does not show, as over a join.
    static_cast<TABSAOTable&>(*source).CheckQualifiers(items);
    source = std::make_unique<TABSAOTableExpr>(std::move(source));
    std::vector<TABSSelectListItem> with_distinct = NamesOnly(items);
    source->EnclosingQuery = outer;
    source->SetResultFields(with_distinct, true);
    final_projection = false;
  } else {
    source->EnclosingQuery = outer;
    source->SetResultFields(items, select_.Distinct && !final_projection);
  }

  if (grouping && select_.HavingCondition) {
    TABSExpression& having = *select_.HavingCondition;
    ApplyConditionsToAO(having, source.get(), outer.OuterOperator, true, false, outer.OuterCursor);
    ApplyConditionsToAO(having, group_operator, outer.OuterOperator, true, true, outer.OuterCursor);
    if (!allow_unapplied && HasConditions(select_.HavingCondition)) {
      throw EABSException(20244, "Having condition is not applicable");
    }
  }

  ApplyOrderBy(*source, args_.SortSpecification);

  if (select_.WhereCondition) {
    ApplyConditionsToAO(*select_.WhereCondition, source.get(), outer.OuterOperator, false, true, outer.OuterCursor);
    if (!allow_unapplied && HasConditions(select_.WhereCondition)) {
      throw EABSException(30144, "Search condition is not applicable");
    }
  }

  TABSResolvedResult resolved =
      ResolveResultDestination(args_.Destination, *source, {.FirstRow = select_.TopFirstRow, .Count = select_.TopCount});
  const bool as_built = resolved.Read == TResultRead::AsBuilt;
  // Aggregates without GROUP BY make their one row of no rows as well.
  resolved.NoRowEver =
      having_never || (where_truth == TConditionTruth::NeverTrue && (!grouping || !select_.GroupByFields.Items.empty()));
  if (args_.Resolved != nullptr) *args_.Resolved = std::move(resolved);
  if (!as_built) return source;

  if (select_.TopCount >= 0) {
    source = std::make_unique<TABSAOSQLTopRowCount>(std::move(source));
    source->SetRowWindow(select_.TopFirstRow, select_.TopCount);
  }

  // A read-only result of one table that no reader takes from the table
  // itself is a copy of its rows.
  if (final_projection) {
    source = std::make_unique<TABSAOTableExpr>(std::move(source));
    std::vector<TABSSelectListItem> copy = NamesOnly(items);
    source->EnclosingQuery = outer;
    source->SetResultFields(copy, select_.Distinct);
  }
  return source;
}

std::unique_ptr<TABSAO> TABSSelectPlanBuilder::BuildFromAO() {
  std::vector<TABSTableReference*> inputs;
  std::vector<TABSGroupOnCondition> on_conditions;
  for (const auto& reference : select_.References) CollectJoinGroup(*reference, inputs, on_conditions);
  return BuildJoinGroup(inputs, on_conditions, false);
}

std::unique_ptr<TABSAO> TABSSelectPlanBuilder::BuildJoinGroup(const std::vector<TABSTableReference*>& inputs,
                                                              const std::vector<TABSGroupOnCondition>& on_conditions,
                                                              bool below_outer_join) {
  if (inputs.size() == 1 && on_conditions.empty()) return BuildReferenceAO(*inputs.front(), below_outer_join);
  std::vector<std::unique_ptr<TABSAO>> operators;
  for (TABSTableReference* input : inputs) operators.push_back(BuildReferenceAO(*input, below_outer_join));
  // A WHERE equality is a key only where no outer join lies above: below
  // one it must stay above the outer join, which pads rows with NULL.
  CheckOnConditionScope(on_conditions, operators);
  std::vector<TABSExpression*> conditions;
  bool on_never = false;
  for (const TABSGroupOnCondition& on : on_conditions) {
    on_never = FoldConstantConditions(*on.Condition) == TConditionTruth::NeverTrue || on_never;
    conditions.push_back(on.Condition);
  }
  if (!below_outer_join && select_.WhereCondition) conditions.push_back(select_.WhereCondition.get());
  std::unique_ptr<TABSAO> joined = JoinInChosenOrder(std::move(operators), conditions, args_.Outer);
  // The group gives no row: its tables need not be read.
  if (on_never) MarkTablesEmpty(*joined);
  // An inner join's ON acts as a WHERE conjunct of the group it is in.
  for (const TABSGroupOnCondition& on : on_conditions) {
    ApplyConditionsToAO(*on.Condition, joined.get(), args_.Outer.OuterOperator, false, true, args_.Outer.OuterCursor);
    if (!on.Condition->IsEmpty()) throw EABSException(20270, "ON condition for JOIN is not applicable");
  }
  return joined;
}

std::unique_ptr<TABSAO> TABSSelectPlanBuilder::BuildReferenceAO(TABSTableReference& reference, bool below_outer_join) {
  switch (reference.Kind) {
    case TABSReferenceKind::Table: {
      std::unique_ptr<TABSTable> table;
      TABSDatabase* database = args_.Dataset->Database();
      if (reference.DatabaseName.empty()) {
        // A table of the query's own database needs no database component
        // of its own: naming and registering one costs every statement.
        table = CreateOwnDatabaseTable(*args_.Dataset, reference.TableName, reference.InMemory);
      } else {
        TABSDatabaseAndTable reached = CreateDatabaseAndTable(*args_.Dataset, reference.DatabaseName,
                                                              reference.TableName, reference.Password,
                                                              reference.InMemory);
        table = reached.TakeTable();
        reference.Database = reached.TakeDatabase();
        database = reference.Database.get();
      }
      // Opened now for its columns, read only once the statement holds
      // its locks: another's write lock must meet the lock rounds.
      table->SetDeferFirstRead(true);
      auto op = std::make_unique<TABSAOTable>(reference.TableName, reference.Pseudonym, database, std::move(table));
      if (!reference.Pseudonym.empty()) {
        for (const std::string& name : args_.EnclosingNames) {
          if (SameName(name, reference.TableName)) op->AliasOnly = true;
        }
      }
      return op;
    }
    case TABSReferenceKind::Join: {
      if (!IsReorderableJoin(reference)) return BuildJoinAO(reference, below_outer_join);
      std::vector<TABSTableReference*> inputs;
      std::vector<TABSGroupOnCondition> on_conditions;
      CollectJoinGroup(reference, inputs, on_conditions);
      return BuildJoinGroup(inputs, on_conditions, below_outer_join);
    }
    case TABSReferenceKind::Derived: {
      // A derived table sees the same enclosing queries as its own query.
      reference.Query->EnclosingNames.assign(args_.EnclosingNames.begin(), args_.EnclosingNames.end());
      std::unique_ptr<TABSAO> op = reference.Query->BuildAO(args_.Dataset, true, args_.Outer, args_.AllowUnapplied);
      // A subquery in the conditions of a table read in place names the
      // table's own columns, which the derived table's alias would hide:
      // the alias goes on a copy above it.
      if (op->IsTable && op->Condition != nullptr && HoldsSubquery(op->Condition->Root())) {
        op = std::make_unique<TABSAOTableExpr>(std::move(op));
      }
      // Any derived table that kept a condition makes the whole SELECT
      // depend on its enclosing query.
      if (!reference.Query->AllConditionsApplied()) select_.HasUnappliedConditions = true;
      op->Alias = reference.Pseudonym;
      op->OutputColumnsOnly = true;
      return op;
    }
  }
  throw EABSException(30745, "Unknown table reference kind %d", {static_cast<int32_t>(reference.Kind)});
}

std::unique_ptr<TABSAO> TABSSelectPlanBuilder::BuildJoinAO(TABSTableReference& reference, bool below_outer_join) {
  const bool outer = IsOuterJoin(reference.JoinType);
  std::unique_ptr<TABSAO> left = BuildReferenceAO(*reference.Left, below_outer_join || outer);
  std::unique_ptr<TABSAO> right = BuildReferenceAO(*reference.Right, below_outer_join || outer);

  TABSFields left_keys;
  TABSFields right_keys;
  const bool keyed = !reference.Natural && reference.JoinType != TABSJoinType::Cross;
  TConditionTruth on_truth = TConditionTruth::Varies;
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
      if (reference.OnCondition && !outer) on_truth = FoldConstantConditions(*reference.OnCondition);
      if (reference.OnCondition) {
        ExtractJoinKeys(*reference.OnCondition, left.get(), right.get(), left_keys, right_keys);
      } else {
        for (TABSTableReference* input : {reference.Left.get(), reference.Right.get()}) {
          if (input->OnCondition) ExtractJoinKeys(*input->OnCondition, left.get(), right.get(), left_keys, right_keys);
        }
      }
      // A WHERE equality is a key only where no outer join lies above: below
      // one it must stay above the outer join, which pads rows with NULL.
      if (!outer && !below_outer_join && select_.WhereCondition) {
        ExtractJoinKeys(*select_.WhereCondition, left.get(), right.get(), left_keys, right_keys);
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
  if (on_truth == TConditionTruth::NeverTrue) MarkTablesEmpty(*join);
  // An outer join's ON condition is bound only when the join runs; a column
  // it names that nothing here has belongs to an enclosing query, on which
  // the query then depends.
  auto* made = dynamic_cast<TABSAOJoin*>(join.get());
  if (made != nullptr && !made->MarkConditionReferences(args_.Outer)) select_.HasUnappliedConditions = true;

  if (!outer && reference.OnCondition) {
    ApplyConditionsToAO(*reference.OnCondition, join.get(), args_.Outer.OuterOperator, false, true,
                        args_.Outer.OuterCursor);
    if (HasConditions(reference.OnCondition)) {
      throw EABSException(20270, "ON condition for JOIN is not applicable");
    }
  }
  return join;
}

}  // namespace

std::unique_ptr<TABSAO> BuildSelectPlan(TABSSelectClauses& select, const TABSSelectPlanArgs& args) {
  return TABSSelectPlanBuilder(select, args).Build();
}

}  // namespace roz
