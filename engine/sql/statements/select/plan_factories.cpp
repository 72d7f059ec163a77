/*
 * Keeps the process-wide set of functions through which query plans make their join, set and group
 * operators. Until it is replaced, group requests get a working operator, while join and set
 * requests throw. A scope object swaps in another set and its destructor puts the earlier one
 * back, so nested scopes must end in reverse order.
 */
#include "engine/sql/statements/select/plan_factories.h"

#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/sql/operators/algebra_operator_base.h"
#include "engine/sql/operators/group_operator.h"

namespace roz {

TABSPlanFactories DefaultPlanFactories() {
  TABSPlanFactories factories;
  factories.Join = [](TABSJoinRequest&) -> std::unique_ptr<TABSAO> {
    throw EABSException(30740, "Join operator is not available yet");
  };
  factories.Set = [](TABSSetRequest&) -> std::unique_ptr<TABSAO> {
    throw EABSException(30741, "Set operator is not available yet");
  };
  factories.Group = [](TABSGroupRequest& request) -> std::unique_ptr<TABSAO> {
    return std::make_unique<TABSAOGroupBy>(std::move(request.Input), request.Items, request.GroupBy);
  };
  return factories;
}

TABSPlanFactories& PlanFactories() {
  static TABSPlanFactories factories = DefaultPlanFactories();
  return factories;
}

TABSPlanFactoriesScope::TABSPlanFactoriesScope(TABSPlanFactories factories)
    : previous_(std::exchange(PlanFactories(), std::move(factories))) {}

TABSPlanFactoriesScope::~TABSPlanFactoriesScope() { PlanFactories() = std::move(previous_); }

}  // namespace roz
