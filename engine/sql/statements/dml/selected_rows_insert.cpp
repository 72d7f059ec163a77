#include "engine/sql/statements/dml/selected_rows_insert.h"

#include <algorithm>
#include <atomic>
#include <span>

#include "engine/core/values/data_types.h"
#include "engine/datasets/records/record_appender.h"
#include "engine/datasets/dataset/record_copier.h"
#include "engine/datasets/records/record_reader.h"
#include "engine/datasets/records/record_values.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/comparison_nodes.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/operator_codes.h"
#include "engine/sql/operators/execution.h"
#include "engine/sql/operators/join_operator.h"
#include "engine/sql/statements/dml/statement_locks.h"
#include "platform/db/field.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

std::atomic<int64_t> g_taken{0};

// The kind of value two operands share where comparing them converts
// nothing that could fail: 0 for a type of no such kind.
int32_t ComparedKind(TABSAdvancedType type) {
  const TABSBaseType base = AdvancedTypeToBaseType(NonAutoincAdvancedType(type));
  if (IsNumericBaseType(base)) return 1;
  if (IsStringBaseType(base)) return 2;
  if (base == btLogical) return 3;
  // Dates compare with dates of their own kind alone.
  if (IsDateTimeBaseType(base)) return 10 + static_cast<int32_t>(base);
  return 0;
}

bool IsOperand(const TABSExprNode& node) {
  return node.Children.empty() &&
         (dynamic_cast<const TABSExprNodeField*>(&node) != nullptr ||
          dynamic_cast<const TABSExprNodeConst*>(&node) != nullptr);
}

// Whether evaluating a bound condition raises nothing of its own: AND, OR
// and NOT over comparisons, BETWEEN and NULL tests of columns and
// constants, the compared operands all of one kind.
bool RaisesNothing(TABSExprNode* node) {
  if (node == nullptr) return true;
  switch (node->Operator) {
    case doAND:
    case doOR:
    case doNOT:
      if (dynamic_cast<TABSExprNodeBoolean*>(node) == nullptr) return false;
      return std::all_of(node->Children.begin(), node->Children.end(),
                         [](const auto& child) { return RaisesNothing(child.get()); });
    case doISNULL:
    case doISNOTNULL:
      return dynamic_cast<TABSExprNodeComparison*>(node) != nullptr && node->Children.size() == 1 &&
             IsOperand(*node->Children.front());
    case doEQ:
    case doNE:
    case doGT:
    case doLT:
    case doGE:
    case doLE:
    case doBETWEEN:
    case doNOTBETWEEN: {
      if (dynamic_cast<TABSExprNodeComparison*>(node) == nullptr || node->Children.size() < 2) return false;
      int32_t kind = -1;
      for (const auto& child : node->Children) {
        if (!IsOperand(*child)) return false;
        const int32_t own = ComparedKind(child->GetDataType());
        if (own == 0 || (kind >= 0 && own != kind)) return false;
        kind = own;
      }
      return true;
    }
    default: return false;
  }
}

bool ConditionRaisesNothing(const TABSExpression* condition) {
  return condition == nullptr || condition->IsEmpty() || RaisesNothing(condition->Root());
}

// Whether some table the plan still reads is the target's table.
bool ReadsTable(const TABSAO& op, const TABSTableData* table) {
  if (op.IsTable) {
    const TABSLocalCursor* cursor = op.ResultTable != nullptr ? op.ResultTable->Cursor() : nullptr;
    return cursor == nullptr || cursor->TableData() == table;
  }
  return (op.Left != nullptr && ReadsTable(*op.Left, table)) || (op.Right != nullptr && ReadsTable(*op.Right, table));
}

}  // namespace

int64_t TABSSelectedRowsInsert::TakenCount() noexcept { return g_taken.load(); }

bool TABSSelectedRowsInsert::Takes(TABSAO& root) {
  auto* join = dynamic_cast<TABSAOJoin*>(&root);
  if (join == nullptr || root.Distinct || (root.Sort != nullptr && !root.Sort->Empty()) || root.TopCount >= 0 ||
      root.FirstRow > 1 || root.NoRows || root.Projection.empty() || ResultRowLimit() > 0) {
    return false;
  }
  TABSLocalCursor* cursor = target_.Active() ? target_.Cursor() : nullptr;
  if (cursor == nullptr || target_.ReadOnly() || cursor->ReadOnly || !CursorInTransaction(*cursor)) return false;
  const std::vector<TABSRecordField> fields = RecordFieldsOf(*cursor);
  if (!std::all_of(fields.begin(), fields.end(),
                   [](const TABSRecordField& field) { return IsRecordLevelType(field.DataType); })) {
    return false;
  }
  sources_.clear();
  targets_.clear();
  // The result's fields: the projection's columns, in its order.
  for (const int32_t entry : root.Projection) {
    if (entry < 0 || entry >= root.ColumnCount()) return false;
    const TABSFieldLink& link = root.Columns[static_cast<size_t>(entry)];
    if (link.Hidden || link.DisplayName.empty() || link.IsComputed()) return false;
    const size_t i = sources_.size();
    platform::Field* field = nullptr;
    if (columns_.empty()) {
      if (i < static_cast<size_t>(target_.FieldCount())) field = &target_.Fields(static_cast<int32_t>(i));
    } else if (i < columns_.size()) {
      field = target_.FindField(platform::EngineToUtf8(columns_[i]));
    }
    if (field == nullptr || field->FieldNo() <= 0 || field->FieldNo() > cursor->VisibleFieldDefs.GetCount()) {
      return false;
    }
    // The value as the result would hold it: the column's type, never an
    // autoincrement one, and its size.
    const TABSFieldDef& to = cursor->VisibleFieldDefs.GetItem(field->FieldNo() - 1);
    const TABSAdvancedType type = NonAutoincAdvancedType(link.FieldType);
    if (type != to.AdvancedFieldType || !TABSRecordCopier::CopiesAsStored(AdvancedTypeToFieldType(type)) ||
        (IsSizedAdvancedType(type) && link.Size != to.FieldSize)) {
      return false;
    }
    sources_.push_back(entry);
    targets_.push_back(field->FieldNo() - 1);
  }
  return !sources_.empty();
}

std::vector<TABSSelectedRowsInsert::TStoredColumn> TABSSelectedRowsInsert::StoredColumns(
    TABSAO& root, const TABSRecordAppender& appender) const {
  std::vector<TStoredColumn> stored(sources_.size());
  for (size_t i = 0; i < sources_.size(); ++i) {
    int32_t holder_field = 0;
    int32_t relays = 0;
    TABSAO* holder = root.ColumnHolder(sources_[i], holder_field, false, relays);
    // Past the root's own relay, other operators' sides would decide.
    if (holder == nullptr || relays > 1) continue;
    int32_t dataset_field = 0;
    TFieldNumbering numbering = TFieldNumbering::Table;
    TABSRecordReader& reader = holder->HeldField(holder_field, dataset_field, numbering);
    TStoredColumn& column = stored[i];
    if (appender.PlanStoredCopy(reader.Cursor(), dataset_field, numbering, targets_[i], column.Copy)) {
      column.Reader = &reader;
      column.Relayed = relays > 0;
    }
  }
  return stored;
}

bool TABSSelectedRowsInsert::TakeRows(TABSAO& root) {
  auto* join = dynamic_cast<TABSAOJoin*>(&root);
  if (join == nullptr || root.Materialized || ResultRowLimit() > 0) return false;
  // What the walk evaluates as the rows come.
  if (!ConditionRaisesNothing(root.Condition.get()) || !ConditionRaisesNothing(join->JoinCondition()) ||
      join->LoosePairCount() > 0 || join->LeftKeys().size() != join->RightKeys().size()) {
    return false;
  }
  for (size_t i = 0; i < join->LeftKeys().size(); ++i) {
    const int32_t left = ComparedKind(root.Columns.at(static_cast<size_t>(join->LeftKeys()[i])).FieldType);
    const int32_t right = ComparedKind(root.Columns.at(static_cast<size_t>(join->RightKeys()[i])).FieldType);
    if (left == 0 || left != right) return false;
  }
  for (const TABSAO* input : {root.Left.get(), root.Right.get()}) {
    if (input == nullptr) continue;
    if (input->IsTable ? !ConditionRaisesNothing(input->Condition.get()) : !input->Materialized) return false;
  }
  TABSLocalCursor& cursor = TableCursor(target_);
  if (ReadsTable(root, cursor.TableData())) return false;

  took_ = true;
  ++g_taken;
  TABSRecordAppender appender(target_);
  const std::vector<TABSRecordField> fields = RecordFieldsOf(appender.Cursor());
  // Found at the first row, once the walk has set up its readers, which
  // stay for the walk.
  std::vector<TStoredColumn> stored;
  for (root.ResultFirst(); !root.ResultEof(); root.ResultNext()) {
    if (root.Condition != nullptr && !root.Condition->GetBooleanValue()) continue;
    if (stored.empty()) stored = StoredColumns(root, appender);
    const bool side_null = root.LeftIsNull || root.RightIsNull;
    appender.Start();
    try {
      for (size_t i = 0; i < sources_.size(); ++i) {
        const TStoredColumn& column = stored[i];
        const std::span<const uint8_t> held =
            column.Reader != nullptr && !(side_null && column.Relayed) ? column.Reader->HeldRecord()
                                                                         : std::span<const uint8_t>();
        if (!held.empty()) {
          appender.CopyStored(column.Copy, held.data());
        } else {
          root.CopyFieldToResult(sources_[i], targets_[i], appender);
        }
      }
      TABSRecordCopier::Post(appender, fields);
    } catch (...) {
      try {
        appender.Cancel();
      } catch (...) {  // NOLINT(bugprone-empty-catch): the row's own error is the one to report
      }
      throw;
    }
    ++rows_affected_;
  }
  return true;
}

}  // namespace roz
