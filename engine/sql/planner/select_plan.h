// The plan of one SELECT: the operator tree built from its parsed clauses,
// with its conditions placed as deep as their columns allow.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/sql/expressions/algebra_operator.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/select_list_item.h"
#include "engine/sql/operators/outer_context.h"
#include "engine/sql/planner/result_destination.h"
#include "engine/sql/planner/sort_specification.h"
#include "engine/sql/planner/table_reference.h"

namespace roz {

class TABSAO;
class TABSDataSet;

// The clauses of one SELECT as its statement parsed them: what its plan is
// built from. Plan building takes expressions over (conditions go to the
// operators that test them, computed items to the operators that compute
// them) and leaves here what no operator took.
struct TABSSelectClauses {
  bool Distinct = false;     // DISTINCT was written
  int32_t TopCount = -1;     // TOP's row count; -1 without TOP
  int32_t TopFirstRow = -1;  // TOP's first row, from 1; -1 when not given
  bool SelectAll = false;    // the list is a lone "*"; Items is then empty
  // Items own their expressions until an operator takes one over.
  std::vector<TABSSelectListItem> Items;
  std::vector<std::unique_ptr<TABSTableReference>> References;
  std::unique_ptr<TABSExpression> WhereCondition;
  TABSFields GroupByFields;
  std::unique_ptr<TABSExpression> HavingCondition;
  // Set while the plan is built: a derived table kept conditions that no
  // operator of it takes.
  bool HasUnappliedConditions = false;
};

struct TABSSelectPlanArgs {
  TABSDataSet* Dataset = nullptr;  // the query; its database holds the tables named without one
  // Where the rows go: a copy by default; Live asks for the base table
  // itself where possible.
  TABSResultDestination Destination;
  // Told how the result is read, as the destination resolved; may be nil.
  TABSResolvedResult* Resolved = nullptr;
  TABSOuterContext Outer;  // the enclosing query's context
  // Conditions that refer to the enclosing query may stay unplaced
  // instead of failing.
  bool AllowUnapplied = false;
  // The table names and aliases of the queries enclosing this one.
  std::span<const std::string> EnclosingNames;
  // The SELECT's ORDER BY.
  std::span<const TABSSortSpecification> SortSpecification;
};

// The plan's root: a table operator per table, conjuncts placed as deep as
// their columns allow (a WHERE equality becomes a join key only of an
// inner join with no outer join above it), the grouping operator, a
// projection where computed or repeated items need one or where DISTINCT
// would fall to a table operator, ORDER BY, then the destination resolved
// (ResolveResultDestination) and, where it reads the plan as built, TOP
// above the rest and a copy of a one-table result not read live. 30744 without a query, 20244 for a
// HAVING without grouping, 30144 and 20270 for conditions that no operator
// can test.
std::unique_ptr<TABSAO> BuildSelectPlan(TABSSelectClauses& select, const TABSSelectPlanArgs& args);

}  // namespace roz
