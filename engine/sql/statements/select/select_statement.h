// TABSSQLSelect: one SELECT, parsed into its clauses and table references.
// The processor never makes one directly: every query is a TABSSQLUnion,
// which makes one TABSSQLSelect per SELECT it meets. The SELECT stops at
// the first token no clause claims; its caller decides what may follow.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/expressions/algebra_operator.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/select_list_item.h"
#include "engine/sql/planner/select_plan.h"
#include "engine/sql/planner/table_reference.h"
#include "engine/sql/statements/select/cursor_command.h"

namespace roz {

// The clauses parsed (TABSSelectClauses) are what the planner builds the
// plan from (engine/sql/planner/select_plan.h).
class TABSSQLSelect : public TABSSQLCursorCommand, public TABSSelectClauses {
 public:
  ~TABSSQLSelect() override;

  void Parse() override;
  bool AllConditionsApplied() const override;
  void AddScopeNames(std::vector<std::string>& names) const override;
  std::unique_ptr<TABSAO> BuildPlan(TABSDataSet* dataset, const TABSResultDestination& destination,
                                    const TABSOuterContext& outer, bool allow_unapplied,
                                    TABSResolvedResult* resolved) override;

  // Plans from a copy of the clauses from now on, so that they stay whole
  // for the next run; false, changing nothing, where they cannot be
  // copied.
  bool PlanFromCopies();
  // The kept clauses take the parameters' current values; kept answers go.
  void PrepareRerun() override;
  // The parameter values the clauses read.
  void CollectParameters(std::vector<const TABSVariant*>& parameters) const;

 protected:
  friend class TABSSQLCommand;
  using TABSSQLCursorCommand::TABSSQLCursorCommand;

 private:
  bool QueryInMemory() const;
  void ParseTop();
  void ParseSelectItem();
  // The made name of a repeated column: field_1, field_2, ... the first
  // that no item uses.
  std::string RepeatName(const std::string& qualifier, const std::string& field_name) const;
  void ParseInto();
  void ParseFrom();
  // The reference at the current token; nil when the token starts none.
  std::unique_ptr<TABSTableReference> ParseTableReference();
  std::unique_ptr<TABSTableReference> ParseNamedTable();
  void ParseJoins(std::unique_ptr<TABSTableReference>& reference);
  void ParseGroupBy();
  void ParseGroupByItem();
  // WHERE, HAVING and ON: a search condition from the current token, with
  // select-list aliases of plain columns turned into those columns.
  std::unique_ptr<TABSExpression> ParseCondition(bool in_memory);

  bool plan_from_copies_ = false;
  // The copy the last plan was built from: its tables' databases live
  // here, so it goes only when the next plan is built.
  std::unique_ptr<TABSSelectClauses> planned_;
};

}  // namespace roz
