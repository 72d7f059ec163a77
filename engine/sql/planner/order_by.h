// ORDER BY on a plan: the sort list a query puts on its top operator.
#pragma once

#include <span>

#include "engine/sql/planner/sort_specification.h"

namespace roz {

class TABSAO;

// Puts the sort list on the operator: names, aliases, qualified names and
// column numbers (20243 below 1 or past the last column, 30195 for an
// unknown name). Always case-sensitive; nothing for an empty list.
void ApplyOrderBy(TABSAO& op, std::span<const TABSSortSpecification> sort_specification);

}  // namespace roz
