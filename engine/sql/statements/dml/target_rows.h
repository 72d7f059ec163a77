// How UPDATE and DELETE find the rows they change. Where the statement's
// WHERE reads its target table's own columns alone (no subquery, clock,
// random number, row number, last autoincrement value or aggregate, and no
// other table's name), the rows come straight from the target's cursor with
// the condition set on it, so the storage search serves it from an index
// where one fits; everything else plans the internal SELECT.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/values/record_address.h"

namespace roz {

class TABSDataSet;
class TABSExpression;
class TABSLocalCursor;
class TABSSQLUnion;
class TABSTable;

// The target table, opened by its cursor alone with its field definitions
// loaded, when the internal query allows the cursor path: one plain table
// of the query's own database, no password, grouping, DISTINCT, TOP, ORDER
// BY or INTO, and a WHERE as above whose every column the cursor has.
// Null where the path does not serve: the statement then plans its
// internal SELECT, which raises its own errors for a table or column that
// is not there.
std::unique_ptr<TABSTable> OpenTargetForCursorPath(TABSDataSet& dataset, const TABSSQLUnion& query);

// The internal query's WHERE, copied for one run of the cursor path (the
// search may take parts of a condition over); null without one.
std::unique_ptr<TABSExpression> CopyOfCondition(const TABSSQLUnion& query);

// The positions of the cursor's records that meet the condition (every
// record without one), in the cursor's order, all read before the caller
// changes any: a change that moves a record ahead must not meet it again.
// The condition is the cursor's only while they are read.
std::vector<RecordID> CollectRows(TABSLocalCursor& cursor, TABSExpression* condition = nullptr);

}  // namespace roz
