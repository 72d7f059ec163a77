// ISubqueryQuery: the query a subquery node stands for, as the node runs
// and plans it. The SELECT statements implement it and the SQL layer
// registers their parser at start-up (RegisterSQLLayer), so that the
// expressions reach no statement or operator code.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/values/data_types.h"

namespace roz {

class IAlgebraOperator;
class TABSCursor;
class TABSLexer;
class TABSVariant;

// What a read of an existence test's equality values found: the values,
// a table of more rows than asked for, or a query of another shape (or a
// read that failed), which no later ask changes.
enum class TEqualityValuesRead : uint8_t { Read, TooManyRows, OtherShape };

class ISubqueryQuery {
 public:
  virtual ~ISubqueryQuery() = default;

  // Makes the query stop at its first row (an existence test needs no
  // more); before Execute.
  virtual void KeepFirstRowOnly() = 0;
  // Adds "first column = *value" to the query's condition, the value read
  // again at every run, so that an existence test of the query tells
  // whether a row's first column equals it (a seek where an index serves
  // the column); before KeepFirstRowOnly. False, changing nothing, unless
  // the query is one SELECT of one plain column of its one table, with a
  // WHERE and without DISTINCT, TOP, grouping or ORDER BY.
  virtual bool AddFirstColumnEquality(std::shared_ptr<const TABSVariant> value) = 0;
  // Makes the query able to run again and again (each plan built from a
  // copy of its parse, its result tables kept for the next run); false,
  // changing nothing, where it cannot.
  virtual bool KeepForRuns() = 0;
  // Lets a union give its operands' rows one operand after the other,
  // duplicates and all, instead of its distinct rows, where those are the
  // union's rows as they stand: for uses that read only which values the
  // first column holds, or whether there is a row. The next operand runs
  // only when the rows read so far are used up. Before the first Execute.
  virtual void AllowOperandsInTurn() = 0;
  // Whether a kept query's plan may also stay between answers (where it
  // reads one table), to run again for the next outer row.
  virtual void KeepPlanAcrossAnswers(bool keep) = 0;
  // Frees the last run's plan and result (a kept query's result table is
  // parked for its next run).
  virtual void ReleaseRun() noexcept = 0;
  // Frees every plan kept across answers; the parse stays for the next
  // run of the enclosing statement, which plans over rows of its own.
  virtual void DropPlans() noexcept = 0;
  // Runs the query for its dataset inside the enclosing row: the cursor
  // and the operator its names of the enclosing query are read from.
  virtual void Execute(TABSCursor* outer_cursor, IAlgebraOperator* outer_operator) = 0;
  // After Execute or BuildPlan: whether the query answers no row whatever
  // the enclosing row and the tables hold (its condition is false for
  // every row).
  virtual bool EmptyForEveryRow() const = 0;
  // After an existence test's answer, its plan kept for the next: where
  // the query reads one table whose whole condition is an equality of an
  // integer column with a value of the enclosing row, the column's values
  // over every row but NULLs, which answer it for any integer value.
  virtual TEqualityValuesRead ReadEnclosingEqualityValues(int64_t max_rows, std::vector<int64_t>& values) = 0;
  // Whether the values the last such read gave still hold: nothing has
  // changed the table since (its plans may have gone).
  virtual bool EqualityValuesCurrent() = 0;
  // After Execute: the result's visible columns in order (valid until the
  // next Execute), and its rows.
  virtual const std::vector<int32_t>& OutputColumns() = 0;
  virtual void ResultFirst() = 0;
  virtual void ResultNext() = 0;
  virtual bool ResultEof() = 0;
  virtual int64_t ResultRecordCount() = 0;
  virtual void GetFieldValue(TABSVariant& value, int32_t column) = 0;

  // Plans the query without running it (leaving unplaced conditions
  // unplaced); the plan is kept until the next call, the next Execute or
  // the end.
  virtual void BuildPlan(bool request_live, TABSCursor* outer_cursor, IAlgebraOperator* outer_operator) = 0;
  // After BuildPlan: whether every condition found its place, and the
  // type and size of the first output column.
  virtual bool AllConditionsApplied() const = 0;
  virtual TABSAdvancedType FirstColumnType() = 0;
  // Whether the table the plan reads has an index leading with the first
  // column (one the select list names plainly), which a run given that
  // column's equality seeks.
  virtual bool FirstColumnIndexed() = 0;
  virtual int32_t FirstColumnSize() = 0;
};

// Parses the query at the lexer's position for the statement `owner` (the
// one whose expression holds the subquery), leaving the lexer on the first
// token after it; the owner's names are in the query's scope.
using TABSSubqueryParser = std::unique_ptr<ISubqueryQuery> (*)(TABSLexer& lexer, const void* owner);

void RegisterSubqueryParser(TABSSubqueryParser parser) noexcept;
// The registered parser; raises an internal error when none is.
TABSSubqueryParser SubqueryParser();

}  // namespace roz
