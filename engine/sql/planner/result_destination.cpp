#include "engine/sql/planner/result_destination.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/cursor/base_session.h"
#include "engine/core/values/data_types.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/table_change_watch.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/operator_codes.h"
#include "engine/sql/operators/algebra_operator_base.h"
#include "engine/sql/operators/execution.h"
#include "engine/sql/operators/group_operator.h"
#include "engine/sql/operators/join_operator.h"
#include "engine/sql/subqueries/subquery_node.h"

namespace roz {

namespace {

bool SortedResult(const TABSAO& op) { return op.Sort != nullptr && !op.Sort->Empty(); }

// Whether a condition's truth for a row depends on that row alone, so that
// it may be tested as the row is read rather than when the statement ran:
// no subquery (whose tables may change unwatched), no clock, no random
// number, no row number and no last autoincrement value.
bool DependsOnTheRowAlone(const TABSExprNode* node) {
  if (node == nullptr) return true;
  if (VariesBetweenReads(node->Operator)) return false;
  for (const auto& child : node->Children) {
    if (!DependsOnTheRowAlone(child.get())) return false;
  }
  return true;
}

// The columns a copy (or a TOP) over the table would show: its chosen
// output as the copy relays it, in that order.
std::vector<int32_t> RelayedColumns(const TABSAO& table) {
  std::vector<int32_t> columns;
  if (!table.ResultFieldsSet) {
    for (int32_t i = 0; i < table.ColumnCount(); ++i) columns.push_back(i);
    return columns;
  }
  for (const int32_t entry : table.Projection) {
    if (!table.Columns.at(static_cast<size_t>(entry)).Hidden) columns.push_back(entry);
  }
  return columns;
}

const std::string& RelayedName(const TABSAO& table, const TABSFieldLink& link) {
  return table.ResultFieldsSet && !link.DisplayName.empty() ? link.DisplayName : link.Name;
}

bool OpenBaseTable(const TABSAO& table) {
  return table.IsTable && !table.Distinct && !table.NoRows && table.ResultTable != nullptr &&
         table.ResultTable->Cursor() != nullptr;
}

// A plain read of one table as a subquery's answer (or, with a one-row
// window, as the existence of a first row): the table operator answers,
// its columns in `columns`.
bool AnswersFromTable(const TABSResultDestination& destination, TABSAO& table, TABSRowWindow window,
                      std::vector<int32_t>& columns) {
  const int64_t first_row = window.FirstRow >= 0 ? window.FirstRow : 1;
  const bool first_row_window = destination.FirstRowOnly && window.Count == 1 && first_row <= 1;
  if (window.Count >= 0 && !first_row_window) return false;
  if (!OpenBaseTable(table) || SortedResult(table) || table.HasComputedColumns || table.HasRowWindow()) return false;
  columns = RelayedColumns(table);
  // The limit the TOP would have passed down: the first row alone is read
  // anyway.
  if (first_row_window) table.SetRowWindow(1, std::max<int64_t>(first_row, 1) + window.Count - 1);
  return true;
}

// An aggregate over the whole input as a subquery's answer: its row is
// held as values, not copied into a result table to be read back.
bool HoldsAnswerRow(const TABSAO& root, TABSRowWindow window) {
  const auto* group = dynamic_cast<const TABSAOGroupBy*>(&root);
  return window.Count < 0 && group != nullptr && group->WholeInput;
}

// A plain read of one table (or a row window over it, where the reader
// applies windows) where the table's own cursor shows the result as its
// copy would.
bool ReadsInPlace(const TABSResultDestination& destination, TABSAO& table, TABSRowWindow window) {
  const bool windowed = window.Count >= 0;
  if (windowed && !destination.WindowToReader) return false;
  if (!OpenBaseTable(table) || table.HasRowWindow()) return false;
  TABSLocalCursor& cursor = *table.ResultTable->Cursor();
  const int64_t first_row = window.FirstRow >= 0 ? window.FirstRow : 1;
  if (windowed ? !WindowReadableInPlace(cursor, table.Sort.get(), first_row, window.Count) : SortedResult(table)) {
    return false;
  }
  if (table.Condition != nullptr &&
      (HoldsSubquery(table.Condition->Root()) || !DependsOnTheRowAlone(table.Condition->Root()))) {
    return false;
  }
  if (!TableReadableInPlace(cursor)) return false;
  // The table's cursor must show the columns the copy would have, by the
  // same names, types and sizes.
  const std::vector<int32_t> shown = RelayedColumns(table);
  if (static_cast<int32_t>(shown.size()) != cursor.VisibleFieldDefs.GetCount()) return false;
  for (size_t i = 0; i < shown.size(); ++i) {
    const TABSFieldLink& link = table.Columns.at(static_cast<size_t>(shown[i]));
    const TABSFieldDef& field = cursor.VisibleFieldDefs.GetItem(static_cast<int32_t>(i));
    if (field.Name().str() != RelayedName(table, link) || field.FieldSize != link.Size ||
        NonAutoincAdvancedType(field.AdvancedFieldType) != NonAutoincAdvancedType(link.FieldType)) {
      return false;
    }
  }
  // As the copy's columns: no autoincrement and no defaults.
  for (int32_t i = 0; i < cursor.VisibleFieldDefs.GetCount(); ++i) {
    TABSFieldDef& field = cursor.VisibleFieldDefs.GetItem(i);
    field.SetDataType(NonAutoincAdvancedType(field.AdvancedFieldType), field.FieldSize);
    field.DefaultValue.SetNull();
    field.DefaultValueExpression.reset();
  }
  if (windowed) {
    table.FirstRow = first_row;
    table.TopCount = window.Count;
  }
  return true;
}

// The root join whose rows the caller may take as they come: no
// DISTINCT, sort, row window or result row limit, a shown column list,
// rows to give.
TABSAOJoin* TakenJoin(const TABSResultDestination& destination, TABSAO& root, TABSRowWindow window) {
  if (destination.Taker == nullptr || window.Count >= 0 || root.IsTable || root.Materialized) return nullptr;
  auto* join = dynamic_cast<TABSAOJoin*>(&root);
  if (join == nullptr || root.Distinct || SortedResult(root) || root.TopCount >= 0 || root.FirstRow > 1 || root.NoRows ||
      root.Projection.empty() || ResultRowLimit() > 0) {
    return nullptr;
  }
  return destination.Taker->Takes(*join) ? join : nullptr;
}

}  // namespace

TABSResolvedResult ResolveResultDestination(const TABSResultDestination& destination, TABSAO& root,
                                            TABSRowWindow window) {
  TABSResolvedResult resolved;
  if (destination.Kind == TResultDestinationKind::Live || destination.Kind == TResultDestinationKind::Into) {
    return resolved;
  }
  if (destination.Kind == TResultDestinationKind::Answer) {
    if (AnswersFromTable(destination, root, window, resolved.AnswerColumns)) {
      resolved.Read = TResultRead::Answer;
      return resolved;
    }
    root.HoldsRows = HoldsAnswerRow(root, window);
  }
  if (destination.InPlaceAllowed && ReadsInPlace(destination, root, window)) {
    resolved.Read = TResultRead::InPlace;
    return resolved;
  }
  if (destination.Kind == TResultDestinationKind::Taken) {
    resolved.TakenJoin = TakenJoin(destination, root, window);
    if (resolved.TakenJoin != nullptr) {
      // Rows the caller takes as they come are not copied first.
      root.ReadAsItComes = true;
      resolved.Read = TResultRead::Taken;
    }
  }
  return resolved;
}

bool TableReadableInPlace(TABSLocalCursor& cursor) {
  if (cursor.Session != nullptr && cursor.Session->InTransaction) return false;
  return ChangesSeenHere(cursor);
}

bool WindowReadableInPlace(TABSLocalCursor& cursor, const TABSSortLists* sort, int64_t first_row, int64_t top_count) {
  if (top_count < 0 || first_row < 0) return false;
  const int64_t row_limit = ResultRowLimit();
  if (row_limit > 0 && top_count > row_limit) return false;
  return sort == nullptr || sort->Empty() || cursor.FindIndexByFields(sort->AsIndexColumns());
}

}  // namespace roz
