// The one way plan building reaches the join, set and grouping operators;
// tests put recording factories in their place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "engine/sql/expressions/algebra_operator.h"
#include "engine/sql/expressions/select_list_item.h"
#include "engine/sql/planner/table_reference.h"
#include "engine/sql/operators/outer_context.h"

namespace roz {

class TABSAO;
class TABSExpression;

struct TABSJoinRequest {
  std::unique_ptr<TABSAO> Left;
  std::unique_ptr<TABSAO> Right;
  TABSJoinType JoinType = TABSJoinType::Cross;
  bool Natural = false;
  // Equal-length key lists; nil for CROSS and NATURAL joins. The operator
  // copies them.
  const TABSFields* LeftKeys = nullptr;
  const TABSFields* RightKeys = nullptr;
  // The ON condition of an outer join; nil otherwise.
  std::unique_ptr<TABSExpression> Condition;
};

enum class TABSSetKind : uint8_t { Union = 0, Intersect = 1, Except = 2 };

struct TABSSetRequest {
  std::unique_ptr<TABSAO> Left;
  std::unique_ptr<TABSAO> Right;
  TABSSetKind SetKind = TABSSetKind::Union;
  bool Distinct = true;
  bool Corresponding = false;
  const TABSFields* CorrespondingBy = nullptr;  // nil without BY
  TABSOuterContext Outer;
};

struct TABSGroupRequest {
  std::unique_ptr<TABSAO> Input;
  std::span<TABSSelectListItem> Items;
  const TABSFields* GroupBy = nullptr;
};

struct TABSPlanFactories {
  std::function<std::unique_ptr<TABSAO>(TABSJoinRequest&)> Join;
  std::function<std::unique_ptr<TABSAO>(TABSSetRequest&)> Set;
  std::function<std::unique_ptr<TABSAO>(TABSGroupRequest&)> Group;
};

// The factories plan building uses; process-wide.
TABSPlanFactories& PlanFactories();
// The engine's own factories.
TABSPlanFactories DefaultPlanFactories();

// Puts factories in place for its lifetime and restores the previous ones.
class TABSPlanFactoriesScope {
 public:
  explicit TABSPlanFactoriesScope(TABSPlanFactories factories);
  ~TABSPlanFactoriesScope();
  TABSPlanFactoriesScope(const TABSPlanFactoriesScope&) = delete;
  TABSPlanFactoriesScope& operator=(const TABSPlanFactoriesScope&) = delete;

 private:
  TABSPlanFactories previous_;
};

}  // namespace roz
