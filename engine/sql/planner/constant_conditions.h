// Conditions whose truth does not depend on the row ("1=2", "0=1 and ...",
// a comparison with NULL that can never hold, EXISTS over a query that
// gives no row for any row): the plan drops the conjuncts that always hold
// and reads no row where one never does.
#pragma once

#include <cstdint>

namespace roz {

class TABSAO;
class TABSExpression;
class TABSExprNode;

enum class TConditionTruth : uint8_t { Varies, AlwaysTrue, NeverTrue };

// Drops the conjuncts of `condition` that hold for every row (an emptied
// condition has no root). NeverTrue when a conjunct holds for no row; the
// condition is then left whole, so that wherever it is placed it still
// filters as before.
TConditionTruth FoldConstantConditions(TABSExpression& condition);

// Marks every table operator of the tree as giving no rows: the plan's
// result is empty whatever they hold, so none of them is scanned.
void MarkTablesEmpty(TABSAO& op);

// Whether folding `root` would decide a term from a parameter's value (a
// term without a column, such as ":flag = 1" or "... OR :all = 1"): a plan
// folded so holds only for that value.
bool FoldReadsParameterValues(const TABSExprNode* root);

}  // namespace roz
