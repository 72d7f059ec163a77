// A subquery over a lone derived table read as the table inside it:
// "exists (select * from (select * from U x where c) d where d.ID = o.K)"
// asks whether a row of U meets c and x.ID = o.K, and "(select max(d.ID)
// from (select * from U x where c) d where d.K = o.K)" is the largest
// x.ID of those rows. The merged query is a plain read of one table, whose
// plan stays from one outer row to the next, where the derived table was
// planned and filled again for each.
#pragma once

namespace roz {

class TABSSQLSelect;

// Merges the derived table that is the SELECT's only FROM entry into it,
// for a SELECT asked only whether it has a row; false, changing nothing,
// where that could change the answer, an error or a name's meaning:
// the SELECT must be "*" over it with no grouping, window, ORDER BY, row
// number or subquery of its own, and name no column of it as the table
// inside would answer; the derived table a single SELECT "*" of one table,
// without grouping, window or row number.
bool MergeLoneDerivedTable(TABSSQLSelect& select);

// The same for a SELECT of aggregates alone, whose rows are one whatever
// order the table's rows come in: every column it names, in its select
// list only and there inside an aggregate, qualified by the derived
// table's alias; no grouping, DISTINCT, TOP, ORDER BY or subquery in its
// select list; a derived table as above, without DISTINCT.
bool MergeAggregatedDerivedTable(TABSSQLSelect& select);

}  // namespace roz
