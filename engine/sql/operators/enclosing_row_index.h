// An index made for a table that a correlated subquery reads again for
// every enclosing row: where its condition compares a numeric column of
// the table with a value of that row and no index leads with the column,
// a temporary index on it lets each run seek its rows instead of reading
// the whole table. It lives while the table is open, so it serves only a
// plan that is kept from one enclosing row to the next.
#pragma once

#include <cstdint>

namespace roz {

class TABSAO;
class TABSAOTable;
class TABSExprNode;

// The table operators of a plan that runs again for each enclosing row.
void MarkRunsPerEnclosingRow(TABSAO& root);

// Makes the index for the operator's condition where one is wanted and
// none serves; nothing otherwise.
void IndexEnclosingRowEquality(TABSAOTable& op);

// Indexes made so far in the program (tests).
int64_t EnclosingRowIndexBuildCount() noexcept;

// Whether an index the session of the operator's table may use leads
// with the operator's column.
bool IndexLeadsWithColumn(TABSAOTable& op, int32_t column);

// The column of the operator that the node, a plain equality, ties to a
// value of the enclosing row, or -1 where it is no such equality.
int32_t EnclosingRowEqualityColumn(TABSAOTable& op, TABSExprNode& node);

}  // namespace roz
