/*
 * Turns planner requests into join, set and grouping operators, through a process-wide set of
 * functions that can be swapped. Callers get that set by reference, so a scope object can exchange
 * it in its constructor and move the saved one back in its destructor. Nested scopes must end in
 * reverse order of creation, or an outer set is restored too early.
 */
#include "engine/sql/planner/plan_factories.h"

#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/sql/operators/algebra_operator_base.h"
#include "engine/sql/operators/group_operator.h"
#include "engine/sql/operators/join_operator.h"
#include "engine/sql/operators/union_operator.h"

namespace roz {

namespace {

TABSJoinKind JoinKindOf(TABSJoinType type) {
  switch (type) {
    case TABSJoinType::Cross: return TABSJoinKind::Cross;
    case TABSJoinType::Inner: return TABSJoinKind::Inner;
    case TABSJoinType::Left: return TABSJoinKind::Left;
    case TABSJoinType::Right: return TABSJoinKind::Right;
    case TABSJoinType::Full: return TABSJoinKind::Full;
  }
  // A value without a case above ends here and becomes a cross join.
  return TABSJoinKind::Cross;
}

}  // namespace

TABSPlanFactories DefaultPlanFactories() {
  TABSPlanFactories factories;
  factories.Join = [](TABSJoinRequest& request) -> std::unique_ptr<TABSAO> {
    // The inputs and the condition are moved out, so a request serves one call; the key lists are
    // passed as the caller's pointers.
    return std::make_unique<TABSAOJoin>(std::move(request.Left), std::move(request.Right), JoinKindOf(request.JoinType),
                                        request.Natural, request.LeftKeys, request.RightKeys,
                                        std::move(request.Condition));
  };
  factories.Set = [](TABSSetRequest& request) -> std::unique_ptr<TABSAO> {
    // Any kind other than Union and Intersect becomes Except.
    const TABSSetOperation operation = request.SetKind == TABSSetKind::Union       ? TABSSetOperation::Union
                                       : request.SetKind == TABSSetKind::Intersect ? TABSSetOperation::Intersect
                                                                                   : TABSSetOperation::Except;
    return std::make_unique<TABSAOUnion>(std::move(request.Left), std::move(request.Right), operation,
                                         request.Distinct, request.Corresponding, request.CorrespondingBy,
                                         request.Outer);
  };
  factories.Group = [](TABSGroupRequest& request) -> std::unique_ptr<TABSAO> {
    return std::make_unique<TABSAOGroupBy>(std::move(request.Input), request.Items, request.GroupBy);
  };
  return factories;
}

TABSPlanFactories& PlanFactories() {
  // Built at the first call; later calls return the same object, including whatever a scope has
  // put in it.
  static TABSPlanFactories factories = DefaultPlanFactories();
  return factories;
}

TABSPlanFactoriesScope::TABSPlanFactoriesScope(TABSPlanFactories factories)
    : previous_(std::exchange(PlanFactories(), std::move(factories))) {}

TABSPlanFactoriesScope::~TABSPlanFactoriesScope() { PlanFactories() = std::move(previous_); }

}  // namespace roz
