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
#include "engine/sql/statements/select/cursor_command.h"
#include "engine/sql/statements/select/table_reference.h"

namespace roz {

class TABSSQLSelect : public TABSSQLCursorCommand {
 public:
  ~TABSSQLSelect() override;

  void Parse() override;
  bool AllConditionsApplied() const override;
  void AddScopeNames(std::vector<std::string>& names) const override;
  std::unique_ptr<TABSAO> BuildAO(TABSDataSet* dataset, bool request_live, const TABSOuterContext& outer,
                                  bool allow_unapplied) override;

  bool Distinct = false;     // DISTINCT was written
  int32_t TopCount = -1;     // TOP's row count; -1 without TOP
  int32_t TopFirstRow = -1;  // TOP's first row, from 1; -1 when not given
  bool SelectAll = false;    // the list is a lone "*"; Items is then empty
  // Items own their expressions until an operator takes one over.
  std::vector<TABSSelectListItem> Items;
  std::vector<std::unique_ptr<TABSTableReference>> References;
  std::unique_ptr<TABSExpression> WhereCondition;
  TABSFields GroupByFields;
  std::unique_ptr<TABSExpression> HavingCondition;
  // Set while the plan is built: a derived table kept conditions that no
  // operator of it takes.
  bool HasUnappliedConditions = false;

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

  // ---- plan building ----
  std::unique_ptr<TABSAO> BuildFromAO();
  // below_outer_join: a LEFT, RIGHT or FULL join lies above the reference.
  std::unique_ptr<TABSAO> BuildReferenceAO(TABSTableReference& reference, bool below_outer_join);
  std::unique_ptr<TABSAO> BuildJoinAO(TABSTableReference& reference, bool below_outer_join);

  TABSOuterContext build_outer_;
  bool allow_unapplied_ = false;
};

}  // namespace roz
