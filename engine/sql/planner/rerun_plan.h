// The plans a kept query runs again with new values instead of planning
// anew: which shapes qualify and the base tables to watch, and the new
// values taken into every expression of such a plan.
#pragma once

#include <vector>

namespace roz {

class TABSAO;
class TABSTable;

// What a kept plan is kept for: within one run of the enclosing statement
// (a correlated subquery's answers), and whether it reads enclosing rows.
struct TRerunKind {
  bool WithinRun = false;
  bool ReadsEnclosing = false;
};

// The base tables of a plan whose operators run again for the next run,
// empty where the plan is not of one of these shapes: a row window over
// one base table, one group over the whole of one base table, or one
// group over the whole of an inner or outer join of two base tables (once
// the plan ran, the join must have been read as it came); nothing else
// sorted, windowed or DISTINCT, and no subquery. Only the group over one
// table is kept while it reads enclosing rows, and, within a run, with
// subqueries in its conditions. Within a run only: a set operation of two
// base tables, each read in place or (once the plan ran) through the
// sorted copy the merge made of it. Written into `tables`, whose room a
// caller asking at every run keeps.
void RerunTables(const TABSAO& root, bool ran, TRerunKind kind, std::vector<TABSTable*>& tables);

// Every expression of the plan takes its parameters' new values.
void RefreshPlanParameters(TABSAO& op);

// Whether an expression of the plan holds a parameter's value: a plan
// without one has nothing to refresh.
bool PlanHoldsParameters(TABSAO& op);

}  // namespace roz
