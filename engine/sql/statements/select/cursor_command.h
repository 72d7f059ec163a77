// TABSSQLCursorCommand: the base of the statements that return rows (a
// SELECT and a query expression). It holds what both share: the parse
// helpers of their clauses (the ORDER BY list, the INTO target), and the
// run of their plan (cursor_execution.cpp): the destination of its rows
// named before it is built (a copy, the table read in place, a subquery's
// answer, rows a caller takes: planner/result_destination), its tables
// locked while it runs, the INTO copy, and the plan kept from one run for
// the next.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/operators/algebra_operator_base.h"
#include "engine/sql/operators/table_hold.h"
#include "engine/sql/planner/planned_query.h"
#include "engine/sql/planner/result_destination.h"
#include "engine/sql/planner/sort_specification.h"
#include "engine/sql/statements/select/in_place_result.h"
#include "engine/sql/statements/sql_command.h"
#include "engine/sql/subqueries/subquery_query.h"

namespace roz {

// Token kinds the clause parsers accept.
inline constexpr TTokenTypes kNameTokens{TTokenType::tktString, TTokenType::tktQuotedString,
                                         TTokenType::tktBracketedString};
inline constexpr TTokenTypes kNameOrWordTokens{TTokenType::tktString, TTokenType::tktQuotedString,
                                               TTokenType::tktBracketedString, TTokenType::tktReservedWord};

// "Token '<expected>' expected, but '%s' found at line %d, column %d", with
// the expected text put in, for the token checks that take one message.
std::string TokenExpectedMessage(std::string_view expected);

// A name list in parentheses' body (USING, CORRESPONDING BY, ALTER TABLE
// DROP): name { "," name }, from the current token. 10408 for a first item
// that is no name, 10406 for a wrong token after a comma.
void ParseFieldNameList(TABSSQLCommand& command, std::vector<std::string>& names);

class TABSSQLCursorCommand : public TABSSQLCommand, public IPlannedQuery {
 public:
  ~TABSSQLCursorCommand() override;

  // Builds the plan for the run's destination (or takes up the kept one),
  // locks its tables while it runs, decides read-only and copies the
  // result into the INTO table.
  void Execute(TABSDataSet* dataset, TABSExecuteArgs& args) override;
  // Plans built so far in the program, nested ones included (for tests of
  // what is planned again).
  static int64_t PlanBuildCount() noexcept;

  // From now on a run's plan that read one table in place (a result whose
  // copy was not taken, or an existence test's first row), stays for the
  // next run: its table stays open and its condition takes the
  // parameters' new values. Any change of that table meanwhile
  // (a record, its structure, a transaction's end) drops it first, so a
  // kept plan never holds a table something else needs closed.
  // within_run: the plan is kept only between the answers of one run of
  // an enclosing statement (a correlated subquery's), whose next run
  // parses the query afresh; a subquery in its conditions keeps its own
  // answers for that run alone, so such a plan may stay too.
  void KeepPlans(bool keep, bool within_run = false) noexcept {
    keeps_plans_ = keep;
    keeps_within_run_ = keep && within_run;
  }
  // Ends a run: the plan stays where KeepPlans allows, else it goes.
  void EndRun() noexcept;
  // The plan goes, kept or not.
  void DropPlan() noexcept { FreePlan(); }

  // After an existence test's run whose plan stays for the next answer:
  // where that plan reads one table whose whole condition is an equality
  // of an integer column with a value of the enclosing row, the column's
  // values over every row, NULLs left out, which answer the test for any
  // integer value of that row. Where the plan is of another shape, the
  // table holds more than max_rows or the read fails, no values: the
  // answers then come as before.
  TEqualityValuesRead ReadEnclosingEqualityValues(int64_t max_rows, std::vector<int64_t>& values);
  // Whether the values of the last such read still hold: the table they
  // were read of has not changed since, so a later run may answer by them.
  bool EqualityValuesCurrent() { return values_hold_ != nullptr && values_hold_->Open(); }

  // After Execute: where a subquery's answer (ReadOnce) is read from the
  // table operator at the plan's root, its output columns as that
  // operator's columns; nil otherwise.
  const std::vector<int32_t>* AnswerColumns() const noexcept {
    return planned_for_answer_ && !answer_columns_.empty() ? &answer_columns_ : nullptr;
  }

  // After Execute: the plan gives no row, whatever the tables and the
  // enclosing row hold (a condition no row meets).
  bool PlannedNoRowEver() const noexcept { return planned_no_row_ever_; }

  // The plan's result table and its cursor; valid after Execute, nil once
  // the run ended (ReleaseRun).
  TABSCursor* GetResultCursor() override;
  TABSTable* GetResultTable() override;

  // Whether plan building placed every condition; meaningful after it.
  bool AllConditionsApplied() const override = 0;
  // The plan's root, built by the planner (engine/sql/planner) from what
  // the statement parsed for the rows to go to `destination`, which it
  // resolves (told in `resolved`, which may be nil); outer is the
  // enclosing query's context; allow_unapplied lets conditions that refer
  // to it stay unplaced instead of failing.
  virtual std::unique_ptr<TABSAO> BuildPlan(TABSDataSet* dataset, const TABSResultDestination& destination,
                                            const TABSOuterContext& outer, bool allow_unapplied,
                                            TABSResolvedResult* resolved) = 0;
  // The plan for a copy of the result, or with request_live the base
  // table itself where possible.
  std::unique_ptr<TABSAO> BuildAO(TABSDataSet* dataset, bool request_live, const TABSOuterContext& outer,
                                  bool allow_unapplied) final;

  // Where the rows of a run with these arguments go, as the statement
  // (INTO, RowTaker) and the arguments name it.
  TABSResultDestination DestinationOf(const TABSDataSet* dataset, const TABSExecuteArgs& args) const;

  // Hands the INTO target to a plan whose root copies its rows (a table
  // operator's result is the base table, which the INTO copy reads).
  void HandIntoTarget(TABSAO& root, const TABSDataSet& dataset) const;

  // Opens the plan's tables and locks them in rounds of the whole set, up
  // to 900 rounds 100 ms apart; false when a table cannot be opened or the
  // rounds run out.
  bool LockPlanTables();
  void UnlockPlanTables();

  // ORDER BY at the current token, into SortSpecification; nothing when the
  // token is no ORDER.
  void ParseOrderBy();

  std::string IntoDatabaseName;  // the database of INTO; filled in at run time when none was written
  // The database INTO named in the text; empty when none was written.
  std::string IntoWrittenDatabaseName;
  std::string IntoTableName;  // empty without INTO
  bool IntoImmediate = false;  // MEMORY IMMEDIATE after INTO
  std::vector<TABSSortSpecification> SortSpecification;
  // The root of the last plan; lives until the next Execute or the end.
  std::unique_ptr<TABSAO> Plan;

  // A caller that takes the rows of the plan's root join itself as they
  // come (INSERT ... SELECT), asked at the next Execute; not owned.
  IResultRowTaker* RowTaker = nullptr;
  // A read-only result of one table read in place; nil when the plan's
  // result is a copy (or a live table).
  std::unique_ptr<TABSInPlaceResult> InPlace;

 protected:
  using TABSSQLCommand::TABSSQLCommand;

  // Classes whose members the plan's tables use free the plan first.
  void FreePlan() noexcept;

  // Token := the current token. At the end of the command its text is
  // empty and its place that of the command's last token, so that a
  // message about a missing token points at the end of the text.
  bool ReadCurrentToken();
  // Moves on, then ReadCurrentToken.
  bool MoveNext();
  bool IsWord(uint16_t id) const noexcept { return IsReservedWord(Token, id); }
  // Raises code with the message formatted with the current token.
  [[noreturn]] void RaiseAtToken(int32_t code, std::string_view message) const;
  // Raises code "Token '<expected>' expected, but '%s' found ..." at the
  // current token.
  [[noreturn]] void RaiseTokenExpected(int32_t code, std::string_view expected) const;
  // An Int32 from a tktInt or a tktParameter token; false for any other
  // token, and for a text out of range.
  bool TokenAsInt32(int32_t& value) const;

 private:
  void CopyIntoTable(TABSDataSet& dataset);
  // The plan kept from the last run, made ready for this one; false, with
  // nothing kept any more, where it cannot serve (it was dropped, or the
  // run asks for another kind of result).
  bool TakeKeptPlan(const TABSExecuteArgs& args);
  // After a new plan's first run: the tables on which it sought a
  // temporary index are held open from now until they change, so that the
  // index stays for the plans that follow it, in this run and the next.
  void HoldTemporaryIndexes() noexcept;
  // Drops the kept plan before its table changes.
  class TKeptPlanWatch final : public ITableChangeWatcher {
   public:
    explicit TKeptPlanWatch(TABSSQLCursorCommand& command) : command_(command) {}
    void BeforeTableChange() override;

   private:
    TABSSQLCursorCommand& command_;
  };

  bool keeps_plans_ = false;
  bool keeps_within_run_ = false;
  // What the plan was built for: the enclosing query read, and whether it
  // serves a subquery's answer (else a result read in place) and which.
  TABSOuterContext planned_outer_;
  bool planned_for_answer_ = false;
  bool planned_read_once_ = false;
  bool planned_first_row_ = false;
  // The plan's root was its base table, read in place (not a copy).
  bool planned_in_place_ = false;
  bool planned_no_row_ever_ = false;
  // Whether a kept plan takes new parameter values for its next run.
  bool plan_holds_parameters_ = true;
  std::vector<int32_t> answer_columns_;
  // Guards plan_kept_ and the kept plan against the watch, which may be
  // told of a change on another session's thread.
  std::mutex kept_lock_;
  bool plan_kept_ = false;
  // Whether kept_watch_ is on the watch of kept_tables_; guarded by
  // kept_lock_ too.
  bool watching_ = false;
  // The base tables of the kept plan, watched for changes.
  std::vector<TABSTable*> kept_tables_;
  // The tables EndRun finds a plan to run again over.
  std::vector<TABSTable*> rerun_tables_;
  // This run executed the kept plan, taken up unchanged, to its end.
  bool ran_kept_plan_ = false;
  TKeptPlanWatch kept_watch_{*this};
  // The tables whose temporary indexes the last plan built sought.
  std::vector<std::unique_ptr<TABSTableHold>> index_holds_;
  // The table the last equality values were read of, where they may
  // serve later runs.
  std::unique_ptr<TABSTableHold> values_hold_;
};

}  // namespace roz
