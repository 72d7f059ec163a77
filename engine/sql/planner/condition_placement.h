// Where a plan puts the conjuncts of a search condition (WHERE, HAVING, an
// inner join's ON): down to the deepest operator whose columns they name,
// or out of the condition as equi-join key pairs.
#pragma once

#include <cstdint>

namespace roz {

class IAlgebraOperator;
class TABSCursor;
class TABSExpression;
struct TABSFields;

// Moves the conjuncts of `condition` that can be tested at the operator
// down to it (as one condition); with recurse, first to its inputs, except
// below an outer join, whose conjuncts stay above it, and below a derived
// table's root, where they go only renamed (derived_table_conditions.h).
// Nothing moves to an operator with a row window.
void ApplyConditionsToAO(TABSExpression& condition, IAlgebraOperator* op, IAlgebraOperator* outer_op,
                         bool having_search, bool recurse, TABSCursor* outer_cursor);

// Takes the equi-join conjuncts between the two operators out of
// `condition`, the left operands' names into `left`, the right ones' into
// `right`; the number of pairs taken.
int32_t ExtractJoinKeys(TABSExpression& condition, IAlgebraOperator* first, IAlgebraOperator* second,
                        TABSFields& left, TABSFields& right);

}  // namespace roz
