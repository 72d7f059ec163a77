// Conditions of a query on the columns of a derived table it reads, tested
// inside that derived table: at the table that holds the columns, renamed
// to its names, so that the rows the condition drops are never made (a
// derived table whose own conditions run a subquery per row otherwise runs
// it for every row of its table, whatever the condition keeps).
#pragma once

namespace roz {

class IAlgebraOperator;
class TABSAO;
class TABSCursor;
class TABSExprNode;

// The root of a derived table as the enclosing query sees it (its columns
// answer to its alias alone), or nil. The enclosing query's conditions do
// not descend below it by their names: inside, the same names may mean
// other columns.
TABSAO* DerivedTableRoot(IAlgebraOperator* op);

// Places a copy of the conjunct at the table operator inside the derived
// table whose columns it reads, renamed there, and tested before that
// table's own conditions; true when placed, and the conjunct is then not
// needed above. Only where the derived table's rows are that table's rows
// unchanged in number: no grouping, DISTINCT, row window, set operation,
// outer join or row number on the way, and a conjunct of columns of that
// one table, the enclosing rows' columns (that the table does not capture)
// and values, without a subquery, an aggregate or a row number.
bool PlaceInsideDerivedTable(const TABSExprNode& conjunct, TABSAO& root, IAlgebraOperator* outer_op,
                             TABSCursor* outer_cursor);

// Renames the references of a conjunct placed at a derived table's root
// (not a table) to its columns to the names the root binds them by: the
// root binds its conditions under its own query's names, where the derived
// table's alias may name another column of the same name.
void NameAtDerivedRoot(TABSExprNode& conjunct, TABSAO& root);

}  // namespace roz
