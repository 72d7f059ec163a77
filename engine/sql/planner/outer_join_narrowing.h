// Outer joins that a SELECT's WHERE makes inner: where every row the join
// pads with NULLs for one side fails a WHERE conjunct, the join gives the
// same rows as an inner join, which the planner can order, key and read
// through indexes.
#pragma once

#include <memory>
#include <vector>

namespace roz {

class TABSExpression;
struct TABSTableReference;

// A LEFT join whose right side, or a RIGHT join whose left side, a WHERE
// conjunct rejects when NULL becomes an INNER join. A conjunct rejects a
// side when it is a comparison, IN list, BETWEEN or IS NOT NULL whose
// tested column is a column of that side qualified by a name only that
// side has, and which cannot hold for NULL: a strict comparison, or an
// equality with a constant that is not NULL. Anything else (IS NULL, OR,
// a function around the column, an IN subquery, LIKE) keeps the join.
void NarrowOuterJoins(std::vector<std::unique_ptr<TABSTableReference>>& references, const TABSExpression* where);

}  // namespace roz
