// A SELECT's parsed clauses kept between runs: plan building takes the
// expressions of the clauses it is given over, so a kept parse hands it a
// copy each time, and takes the parameters' new values before.
#pragma once

#include <memory>
#include <vector>

#include "engine/sql/planner/select_plan.h"

namespace roz {

class TABSExprNode;
class TABSVariant;

// A copy of the clauses, expressions copied deep; null when a derived
// table's query (a statement of its own) makes a copy impossible.
std::unique_ptr<TABSSelectClauses> CopyClauses(const TABSSelectClauses& clauses);

// The constants taken from parameters take the parameters' current values,
// and every subquery answers anew, as after a new parse
// (RenewSubqueryStates).
void PrepareClausesForRun(TABSSelectClauses& clauses);

// Whether a plan built from the clauses depends on the parameters' values
// beyond the conditions it tests per row (a condition folded at planning
// from a value): such a plan is built again for each run.
bool PlanReadsParameterValues(const TABSSelectClauses& clauses);

// The parameter values the clauses read: those of their constants and
// those of their subqueries' tokens.
void CollectClauseParameters(const TABSSelectClauses& clauses, std::vector<const TABSVariant*>& parameters);

}  // namespace roz
