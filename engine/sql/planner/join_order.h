// The order in which a SELECT joins the inputs of an inner-join group (the
// FROM list's comma form, INNER and CROSS joins): each input's own
// conditions placed first, then the input with the fewest estimated rows
// first and, at each step, the smallest input an equality ties to those
// already joined; an input nothing ties is cross-joined only when no tied
// one is left. The result keeps the columns in the order written.
#pragma once

#include <memory>
#include <cstddef>
#include <span>
#include <vector>

#include "engine/sql/operators/outer_context.h"

namespace roz {

class TABSAO;
class TABSExpression;
struct TABSTableReference;

// An INNER or CROSS join written without NATURAL or USING: its inputs can
// be joined in any order without changing the rows.
bool IsReorderableJoin(const TABSTableReference& reference);

// An inner join's ON condition within its group: the inputs [First, Last)
// of the group are those its join was written over.
struct TABSGroupOnCondition {
  TABSExpression* Condition = nullptr;
  size_t First = 0;
  size_t Last = 0;
};

// The inputs of the group rooted at the reference, in the order written
// (an outer join, a NATURAL or USING join, a table or a derived table is
// one input), and the ON conditions of the joins taken apart.
void CollectJoinGroup(TABSTableReference& reference, std::vector<TABSTableReference*>& inputs,
                      std::vector<TABSGroupOnCondition>& on_conditions);

// 20270 when an ON condition names a column of the group that its join
// was not written over (its input must be to the left of it): the order
// chosen must not make such a text valid.
void CheckOnConditionScope(std::span<const TABSGroupOnCondition> on_conditions,
                           std::span<const std::unique_ptr<TABSAO>> inputs);

// Joins the operators (one per input, in the order written) in the order
// chosen. `conditions`: the search conditions whose conjuncts may be
// placed at an input or become join keys (the WHERE where no outer join
// lies above, and the group's ON conditions); what is placed or taken
// leaves them.
std::unique_ptr<TABSAO> JoinInChosenOrder(std::vector<std::unique_ptr<TABSAO>> inputs,
                                          std::span<TABSExpression* const> conditions,
                                          const TABSOuterContext& outer);

}  // namespace roz
