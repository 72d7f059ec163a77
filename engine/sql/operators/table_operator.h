// TABSAOTable: reads one base table in place. Its result table is the base
// table itself; the condition filters inside the cursor's scan and a sort
// switches the table to an index that serves it. No row is copied.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "engine/sql/operators/algebra_operator_base.h"

namespace roz {

class TABSDatabase;

class TABSAOTable : public TABSAO {
 public:
  // table: set up on the base table by the caller; opened here (10303 on a
  // failure) and owned from then on. database: kept for DisableTempFiles
  // only; may be nil.
  TABSAOTable(std::string_view table_name, std::string_view alias, TABSDatabase* database,
              std::unique_ptr<TABSTable> table);

  void Execute(bool is_root, const TABSOuterContext& outer) override;
  void SetResultFields(std::span<TABSSelectListItem> items, bool distinct) override;
  // 30327 for an item whose qualifier names another table; the items up to
  // the first "*" are checked.
  void CheckQualifiers(std::span<const TABSSelectListItem> items) const;

  // Hands the sort lists to the caller when no index of the table serves
  // them, so that the operator above sorts its copy instead.
  bool HandOverSort(std::unique_ptr<TABSSortLists>& sort);

  TABSDatabase* Database = nullptr;
  // The plan runs again for each row of an enclosing query
  // (MarkRunsPerEnclosingRow): an equality with that row may make an index
  // for its seeks, at the first run.
  bool RunsPerEnclosingRow = false;
  // Its seeks take a temporary index on its table, which goes with the
  // table's data unless something holds the table open (TABSTableHold).
  bool SeeksTemporaryIndex = false;
  // The plan may run again for the next run of its statement and its
  // condition reads nothing that changes between runs (no parameter, no
  // enclosing row, subquery, clock or random number): the condition stays
  // bound from one run to the next (MarkConditionsStayBound).
  bool ConditionStaysBound = false;

 private:
  // What the condition was bound to at the last run of a plan that runs
  // per enclosing row: a run over the same row and buffers finds it bound
  // as it was, and only drops the last run's records.
  struct ConditionBinding {
    const void* Condition = nullptr;
    const void* OuterOperator = nullptr;
    const void* OuterCursor = nullptr;
    const uint8_t* OwnBuffer = nullptr;
    const uint8_t* OuterBuffer = nullptr;
    bool operator==(const ConditionBinding&) const = default;
  };
  ConditionBinding BindingFor(const TABSOuterContext& outer) const;
  // Binds the condition to the cursor unless it stands bound to the same.
  void BindCondition(const TABSOuterContext& outer);

  bool enclosing_row_index_asked_ = false;
  std::optional<ConditionBinding> bound_;
};

// Sets ConditionStaysBound on the plan's table operators whose condition
// reads no subquery, clock, random number, row number or last
// autoincrement value: for a plan kept between runs of its statement that
// reads no parameter and no enclosing row.
void MarkConditionsStayBound(TABSAO& root);

}  // namespace roz
