#include "engine/sql/statements/select/plan_factories.h"

#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/sql/operators/algebra_operator_base.h"

namespace roz {

TABSPlanFactories DefaultPlanFactories() {
  TABSPlanFactories factories;
  factories.Join = [](TABSJoinRequest&) -> std::unique_ptr<TABSAO> {
    throw EABSException(30740, "Join operator is not available yet");
  };
  factories.Set = [](TABSSetRequest&) -> std::unique_ptr<TABSAO> {
    throw EABSException(30741, "Set operator is not available yet");
  };
  factories.Group = [](TABSGroupRequest&) -> std::unique_ptr<TABSAO> {
    throw EABSException(30742, "Grouping operator is not available yet");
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
