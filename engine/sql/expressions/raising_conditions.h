// Whether evaluating a bound condition can raise an error of its own, for
// a row walk that must fail, if at all, before its first row lands.
#pragma once

#include <cstdint>

#include "engine/core/values/data_types.h"

namespace roz {

class TABSExpression;

// The kind of value two operands share where comparing them converts
// nothing that could fail: 0 for a type of no such kind.
int32_t ComparedKind(TABSAdvancedType type);

// Whether evaluating a bound condition raises nothing of its own: AND, OR
// and NOT over comparisons, BETWEEN and NULL tests of columns and
// constants, the compared operands all of one kind.
bool ConditionRaisesNothing(const TABSExpression* condition);

}  // namespace roz
