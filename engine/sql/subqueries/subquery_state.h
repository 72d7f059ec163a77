// TABSSubqueryState: what every node of one subquery shares during one run
// of its statement.
//
// A subquery inside another is parsed anew whenever the one around it is
// planned again, which a correlated one is for every outer row. The fresh
// nodes find their state here, by the place of their first token in the
// enclosing subquery's tokens, so that whether a subquery is correlated is
// found once, an uncorrelated result is computed once per run of the
// statement, and a correlated one once per distinct set of outer values it
// reads. The statement's own nodes start a fresh state at every parse. A
// statement run again from its kept parse (RenewSubqueryStates) computes
// every answer anew; what its plans learnt stays where it cannot differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"
#include "engine/sql/subqueries/integer_value_set.h"

namespace roz {

class ISubqueryQuery;

// What one run of a subquery answered, as its uses read it.
struct TABSSubqueryAnswer {
  bool Exists = false;
  int32_t ColumnCount = 0;
  // The first row, one value per column; empty for an empty result. Read
  // only when HasFirstRow (an existence test needs none).
  bool HasFirstRow = false;
  std::vector<std::unique_ptr<TABSVariant>> FirstRow;
  // The first column of every row, sorted as IsIn searches it (NULL
  // lowest); only when HasSorted.
  bool HasSorted = false;
  std::vector<std::unique_ptr<TABSVariant>> Sorted;
  // Where Sorted is not whole: the answer tells of the value IsIn tested
  // alone (Probe), whether a row's first column equals it. A run stopped
  // at the first such row, or sought it.
  bool HoldsProbe = false;
  std::unique_ptr<TABSVariant> Probe;
};

// The order of the sorted first column, in which IsIn searches: case
// sensitive, NULL lowest and equal to a NULL.
int SubqueryValueOrder(const TABSVariant& a, const TABSVariant& b);

struct TABSSubqueryState {
  enum class Correlation : uint8_t { Unknown, No, Yes };

  TABSSubqueryState();
  ~TABSSubqueryState();
  TABSSubqueryState(const TABSSubqueryState&) = delete;
  TABSSubqueryState& operator=(const TABSSubqueryState&) = delete;

  // The state of the subquery whose first token is at first_token in this
  // subquery's tokens.
  std::shared_ptr<TABSSubqueryState> Child(int32_t first_token);
  // Drops every kept result, here and in the subqueries inside.
  void Release() noexcept;
  // Readies the state for the next run of its statement, kept between
  // runs: drops every answer here and inside, as Release, but keeps the
  // parsed queries (their plans dropped) with what was learnt.
  void StartNextRun() noexcept;
  // Whether what the plans of this query and of the queries inside it
  // learnt came from plans that succeeded: a failure taken as an answer
  // (a condition left unplaced, names recorded up to the failure) may not
  // come again on the next run of the statement.
  bool LearntWithoutFailure() const noexcept;
  // Whether the tokens of a query, `count` of them from `first` on in the
  // outermost subquery's tokens, may read a changed table.
  using TReadsChange = std::function<bool(int32_t first, int32_t count)>;
  // Drops the answers kept per outer values, here and in the subqueries
  // inside, and the results the subqueries inside keep; this one's own
  // uncorrelated result stays when keep_own_result. The parsed queries
  // stay. For values computed while a table changes: what was answered
  // before a change is not answered after it. A query whose tokens (this
  // one's start at `first`) cannot read the change keeps its answers, and
  // so do the queries inside it.
  void ForgetAnswers(bool keep_own_result, int32_t first, const TReadsChange& reads) noexcept;

  // How many tokens the query spans, once a parse checked them; 0 before.
  int32_t TokenCount = 0;
  // Whether the query (or one inside it) reads the clock, a random
  // number, a row number or the last autoincrement value: its answer is
  // not kept per outer values.
  bool ReadsVolatile = false;
  Correlation Correlated = Correlation::Unknown;
  // Whether the query places all its conditions over an enclosing row,
  // by how that row answers the names the query asked of enclosing rows
  // so far: the answer depends on nothing else, so a query nested in
  // others is planned once per kind of row rather than once per plan of
  // every query around it (which grew exponentially with the depth).
  std::vector<std::pair<std::string, std::string>> OuterNames;
  std::map<std::string, bool> Placements;
  // The names a plan over an enclosing row asked of it, in order, by the
  // signature of that row: a row of a signature met before is recorded by
  // asking the same names again instead of planning the query again (a
  // query that fails to plan, an unknown column, failed the same way).
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> Recordings;
  // A plan for the type failed over these enclosing rows (by their
  // TABSEnclosingRow::AnswersKey, "N" for none): over a row answering
  // alike it fails the same way, so a level above that is planned again
  // and again does not plan every level below it to the failure again.
  std::map<std::string, EABSException> TypeFailures;
  // A plan that taught any of the above failed (see LearntWithoutFailure).
  bool LearntOverFailure = false;
  // The first column's declared type and size, once a plan told them.
  bool TypeKnown = false;
  TABSAdvancedType DataType{};
  int32_t DataSize = 0;
  // The answer of an uncorrelated subquery, kept for the run; also of a
  // correlated one whose condition no row meets (EmptyForEveryRow), whose
  // empty answer holds for every enclosing row.
  std::optional<TABSSubqueryAnswer> Kept;
  bool EmptyForEveryRow = false;
  // The last answer of a correlated subquery that is not kept (its outer
  // values could not be told apart, or they do not come again); held only
  // while it is read. Spare: the one before, whose room the next run fills.
  TABSSubqueryAnswer Last;
  TABSSubqueryAnswer Spare;
  // The last value IsIn tested against an uncorrelated subquery, and its
  // answer.
  TABSVariant CachedValue;
  bool CachedResult = false;
  bool CacheValid = false;
  // Correlated answers by the outer values the query reads (KeyNames, as
  // the enclosing row answered them when asked; KeyUsable false when that
  // row is a cursor alone, whose names are never asked). Bounded: cleared
  // when full.
  bool KeyNamesLearnt = false;
  bool KeyUsable = false;
  std::vector<std::pair<std::string, std::string>> KeyNames;
  // Hashed: looked up once per outer row.
  std::unordered_map<std::string, TABSSubqueryAnswer> Answers;
  size_t AnswerValues = 0;  // values held by Answers
  // Answers kept since a kept one was last met again.
  int64_t AnswersKeptUnmet = 0;
  // An existence test of one table whose whole condition ties an integer
  // column to a value of the enclosing row: that column's values, read
  // once the answers run so far pay for reading the whole table, answer
  // every later row whose value is an integer (Present or Absent), with no
  // run of the query. Asked at most once per table size reached; not asked
  // again in the run once a shape answered no or a change dropped them.
  int64_t ExistenceRuns = 0;
  bool EqualityValuesRefused = false;
  std::optional<TABSIntegerValueSet> EqualityValues;
  TABSSubqueryAnswer Present;
  TABSSubqueryAnswer Absent;
  // The query parsed once and run again for every answer within a run of
  // the statement (a correlated one once per outer value), planned from a
  // copy of its parse each time; it goes with the answers, and its result
  // table with it. FirstRowOnly: it stops at its first row;
  // OperandsInTurn: a union of it may give its operands' rows in turn.
  std::unique_ptr<ISubqueryQuery> Query;
  bool QueryFirstRowOnly = false;
  bool QueryOperandsInTurn = false;
  // A correlated IN of a plain integer column answered as an existence
  // test of the query with "column = value" added (SeekValue, set before
  // each run): an index on the column is sought, not the rows read up to
  // the value. Refused once the query's shape or type does not allow it,
  // or no index leads with the column (a read of the rows per value could
  // then cost more than reading them once for the same outer values).
  bool SeekRefused = false;
  std::shared_ptr<TABSVariant> SeekValue;
  std::unique_ptr<ISubqueryQuery> SeekQuery;

 private:
  void DropAnswers(bool keep_queries) noexcept;

  std::map<int32_t, std::shared_ptr<TABSSubqueryState>> children_;
};

// While a subquery's own tokens are parsed, the subquery nodes made take
// their state from its state; outside any, each node starts a fresh one.
class TABSSubqueryParseScope {
 public:
  // first_token: where the subquery's own tokens start in the lexer parsed
  // (0 for its private copy), so that the nodes inside are found by the
  // same places in either.
  TABSSubqueryParseScope(std::shared_ptr<TABSSubqueryState> state, int32_t first_token);
  ~TABSSubqueryParseScope();
  TABSSubqueryParseScope(const TABSSubqueryParseScope&) = delete;
  TABSSubqueryParseScope& operator=(const TABSSubqueryParseScope&) = delete;

 private:
  std::shared_ptr<TABSSubqueryState> previous_;
  int32_t previous_first_ = 0;
};

// The state of a subquery node made now, at first_token of the lexer
// being parsed.
std::shared_ptr<TABSSubqueryState> StateForNewSubquery(int32_t first_token);

}  // namespace roz
