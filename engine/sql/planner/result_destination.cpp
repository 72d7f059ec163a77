#include "engine/sql/planner/result_destination.h"

#include <utility>

#include "engine/core/cursor/base_session.h"
#include "engine/core/values/data_types.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/table_change_watch.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/operator_codes.h"
#include "engine/sql/expressions/subquery_node.h"
#include "engine/sql/operators/algebra_operator_base.h"
#include "engine/sql/operators/execution.h"
#include "engine/sql/operators/join_operator.h"
#include "engine/sql/operators/projection_operator.h"
#include "engine/sql/operators/top_operator.h"

namespace roz {

namespace {

bool Sorted(const TABSAO& op) { return op.Sort != nullptr && !op.Sort->Empty(); }

// Whether a condition's truth for a row depends on that row alone, so that
// it may be tested as the row is read rather than when the statement ran:
// no subquery (whose tables may change unwatched), no clock, no random
// number, no row number and no last autoincrement value.
bool DependsOnTheRowAlone(const TABSExprNode* node) {
  if (node == nullptr) return true;
  switch (node->Operator) {
    case doSYSDATE:
    case doCURRENT_DATE:
    case doCURRENT_TIME:
    case doLASTAUTOINC:
    case doROWNUM:
    case doRAND: return false;
    default: break;
  }
  for (const auto& child : node->Children) {
    if (!DependsOnTheRowAlone(child.get())) return false;
  }
  return true;
}

// A plain copy of one table read once as a subquery's answer (or asked
// for a first row's existence alone): the table operator answers, its
// columns in `columns`.
bool TakeAnswerCopyOff(const TABSResultDestination& destination, std::unique_ptr<TABSAO>& root,
                       std::vector<int32_t>& columns) {
  TABSAO* copy = root.get();
  auto* projection = dynamic_cast<TABSAOTableExpr*>(copy);
  if (projection == nullptr && dynamic_cast<TABSAOSQLTopRowCount*>(copy) == nullptr) return false;
  // The copy's own work beyond the rows: none, but for a one-row window
  // where a first row's existence alone is asked.
  const bool first_row_window = destination.FirstRowOnly && copy->TopCount == 1 && copy->FirstRow <= 1;
  if (copy->Right != nullptr || copy->Distinct || Sorted(*copy) || copy->Condition != nullptr ||
      copy->HasComputedColumns || (copy->HasRowWindow() && !first_row_window) ||
      (projection == nullptr && !first_row_window) || (projection != nullptr && !projection->FinalCopy)) {
    return false;
  }
  // The table's own window is the limit the copy passed down: the first
  // row alone is read anyway.
  TABSAO* table = copy->Left.get();
  if (table == nullptr || !table->IsTable || Sorted(*table) || table->Distinct || table->HasComputedColumns ||
      (table->HasRowWindow() && !first_row_window) || table->NoRows || table->ResultTable == nullptr ||
      table->ResultTable->Cursor() == nullptr) {
    return false;
  }
  // The copy's output columns, as the table operator's.
  std::vector<int32_t> shown = copy->Projection;
  if (shown.empty()) {
    for (int32_t i = 0; i < copy->ColumnCount(); ++i) {
      if (!copy->Columns[static_cast<size_t>(i)].Hidden) shown.push_back(i);
    }
  }
  std::vector<int32_t> answer;
  for (const int32_t column : shown) {
    const TABSFieldLink& link = copy->Columns.at(static_cast<size_t>(column));
    if (link.Source != table || link.OwnsExpression) return false;
    answer.push_back(link.FieldNo);
  }
  columns = std::move(answer);
  std::unique_ptr<TABSAO> input = std::move(copy->Left);
  root = std::move(input);
  return true;
}

// A plain copy of one table (or a row window over it, where the reader
// applies windows) dropped where the table's own cursor shows the result
// as the copy would.
bool TakeCopyOff(const TABSResultDestination& destination, std::unique_ptr<TABSAO>& root) {
  // TOP over the table alone: its window goes to the table's reader.
  auto* top = destination.WindowToReader ? dynamic_cast<TABSAOSQLTopRowCount*>(root.get()) : nullptr;
  TABSAO* copy = top;
  if (top == nullptr) {
    auto* projection = dynamic_cast<TABSAOTableExpr*>(root.get());
    if (projection == nullptr || !projection->FinalCopy || projection->HasRowWindow()) return false;
    copy = projection;
  }
  if (copy->Distinct || Sorted(*copy) || copy->Condition != nullptr) return false;
  TABSAO* table = copy->Left.get();
  if (table == nullptr || !table->IsTable || table->Distinct || (top == nullptr && table->HasRowWindow()) ||
      table->NoRows || table->ResultTable == nullptr || table->ResultTable->Cursor() == nullptr) {
    return false;
  }
  if (top != nullptr &&
      !WindowReadableInPlace(*table->ResultTable->Cursor(), table->Sort.get(), top->FirstRow, top->TopCount)) {
    return false;
  }
  if (top == nullptr && Sorted(*table)) return false;
  if (table->Condition != nullptr &&
      (HoldsSubquery(table->Condition->Root()) || !DependsOnTheRowAlone(table->Condition->Root()))) {
    return false;
  }
  TABSLocalCursor& cursor = *table->ResultTable->Cursor();
  if (!TableReadableInPlace(cursor)) return false;
  // The table's cursor must show the columns the copy would have, by the
  // same names, types and sizes.
  std::vector<const TABSFieldLink*> shown;
  for (const TABSFieldLink& link : copy->Columns) {
    if (!link.Hidden) shown.push_back(&link);
  }
  if (static_cast<int32_t>(shown.size()) != cursor.VisibleFieldDefs.GetCount()) return false;
  for (size_t i = 0; i < shown.size(); ++i) {
    const TABSFieldDef& field = cursor.VisibleFieldDefs.GetItem(static_cast<int32_t>(i));
    if (field.Name().str() != shown[i]->Name || field.FieldSize != shown[i]->Size ||
        NonAutoincAdvancedType(field.AdvancedFieldType) != NonAutoincAdvancedType(shown[i]->FieldType)) {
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
  if (top != nullptr) {
    table->FirstRow = top->FirstRow;
    table->TopCount = top->TopCount;
  }
  std::unique_ptr<TABSAO> input = std::move(copy->Left);
  root = std::move(input);
  return true;
}

// The root join whose rows the caller may take as they come: no DISTINCT,
// sort, row window or result row limit, a shown column list, rows to give.
TABSAOJoin* TakenJoin(const TABSResultDestination& destination, TABSAO& root) {
  if (destination.Taker == nullptr || root.IsTable || root.Materialized) return nullptr;
  auto* join = dynamic_cast<TABSAOJoin*>(&root);
  if (join == nullptr || root.Distinct || Sorted(root) || root.TopCount >= 0 || root.FirstRow > 1 || root.NoRows ||
      root.Projection.empty() || ResultRowLimit() > 0) {
    return nullptr;
  }
  return destination.Taker->Takes(*join) ? join : nullptr;
}

}  // namespace

TABSResolvedResult ResolveResultDestination(const TABSResultDestination& destination, std::unique_ptr<TABSAO>& root) {
  TABSResolvedResult resolved;
  if (destination.Kind == TResultDestinationKind::Answer && TakeAnswerCopyOff(destination, root, resolved.AnswerColumns)) {
    resolved.Read = TResultRead::Answer;
    return resolved;
  }
  if (destination.InPlaceAllowed && TakeCopyOff(destination, root)) {
    resolved.Read = TResultRead::InPlace;
    return resolved;
  }
  if (destination.Kind == TResultDestinationKind::Taken) {
    resolved.TakenJoin = TakenJoin(destination, *root);
    if (resolved.TakenJoin != nullptr) {
      // Rows the caller takes as they come are not copied first.
      root->ReadAsItComes = true;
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
