/*
 * Copies the rows of a root join straight into a target table. Takes judges the target and the
 * projected columns and fills sources_ and targets_, two parallel lists that the rest reads, so it
 * has to answer true before TakeRows runs. TakeRows checks the conditions, keys and inputs, then
 * walks the join, and at the first row it keeps asks StoredColumns which columns can be copied as
 * stored bytes. A check that fails returns false before a record is started.
 */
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
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/raising_conditions.h"
#include "engine/sql/operators/execution.h"
#include "engine/sql/operators/join_operator.h"
#include "engine/sql/statements/dml/statement_locks.h"
#include "platform/db/field.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

std::atomic<int64_t> g_taken{0};

// Whether some table the plan still reads is the target's table.
bool ReadsTable(const TABSAO& op, const TABSTableData* table) {
  // A table without a cursor counts as the target, since nothing shows that it is another one;
  // TakeRows then refuses.
  if (op.IsTable) {
    const TABSLocalCursor* cursor = op.ResultTable != nullptr ? op.ResultTable->Cursor() : nullptr;
    return cursor == nullptr || cursor->TableData() == table;
  }
  return (op.Left != nullptr && ReadsTable(*op.Left, table)) || (op.Right != nullptr && ReadsTable(*op.Right, table));
}

}  // namespace

int64_t TABSSelectedRowsInsert::TakenCount() noexcept { return g_taken.load(); }

bool TABSSelectedRowsInsert::Takes(TABSAOJoin& root) {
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
    // The position in the result picks the target field, by index without a column list and by
    // name with one. With two names in the list, a third projected column has i = 2, finds no
    // field and refuses.
    const size_t i = sources_.size();
    platform::Field* field = nullptr;
    if (columns_.empty()) {
      if (i < static_cast<size_t>(target_.FieldCount())) field = &target_.Fields(static_cast<int32_t>(i));
    } else if (i < columns_.size()) {
      field = target_.FindField(platform::EngineToUtf8(columns_[i]));
    }
    // FieldNo counts from 1 and the visible definitions from 0, so field 3 is looked up and stored
    // as index 2; a number of 0 or less has no definition to match.
    if (field == nullptr || field->FieldNo() <= 0 || field->FieldNo() > cursor->VisibleFieldDefs.GetCount()) {
      return false;
    }
    // The value as the result would hold it: the column's type, never an
    // autoincrement one, and its size.
    const TABSFieldDef& to = cursor->VisibleFieldDefs.GetItem(field->FieldNo() - 1);
    // Only the source type is stripped of autoincrement, so an autoincrement target field never
    // matches. Sizes must be equal, not just large enough: a sized column of 20 does not go into a
    // field of 30.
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
    TABSAOJoin& root, const TABSRecordAppender& appender) const {
  // An entry left at its default, with a null Reader, is not an error: TakeRows copies that column
  // through the root.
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

bool TABSSelectedRowsInsert::TakeRows(TABSAOJoin& root) {
  if (root.Materialized || ResultRowLimit() > 0) return false;
  // What the walk evaluates as the rows come.
  if (!ConditionRaisesNothing(root.Condition.get()) || !ConditionRaisesNothing(root.JoinCondition()) ||
      root.LoosePairCount() > 0 || root.LeftKeys().size() != root.RightKeys().size()) {
    return false;
  }
  for (size_t i = 0; i < root.LeftKeys().size(); ++i) {
    const int32_t left = ComparedKind(root.Columns.at(static_cast<size_t>(root.LeftKeys()[i])).FieldType);
    const int32_t right = ComparedKind(root.Columns.at(static_cast<size_t>(root.RightKeys()[i])).FieldType);
    if (left == 0 || left != right) return false;
  }
  // A table input is still filtered during the walk, so its condition must raise nothing; any
  // other input must already be materialized, with its own evaluation behind it.
  for (const TABSAO* input : {root.Left.get(), root.Right.get()}) {
    if (input == nullptr) continue;
    if (input->IsTable ? !ConditionRaisesNothing(input->Condition.get()) : !input->Materialized) return false;
  }
  TABSLocalCursor& cursor = TableCursor(target_);
  if (ReadsTable(root, cursor.TableData())) return false;

  // Set before the first row, so Took is also true for a join that gives no rows or raises half
  // way.
  took_ = true;
  ++g_taken;
  TABSRecordAppender appender(target_);
  const std::vector<TABSRecordField> fields = RecordFieldsOf(appender.Cursor());
  // Found at the first row, once the walk has set up its readers, which
  // stay for the walk.
  std::vector<TStoredColumn> stored;
  for (root.ResultFirst(); !root.ResultEof(); root.ResultNext()) {
    if (root.Condition != nullptr && !root.Condition->GetBooleanValue()) continue;
    // Takes refuses an empty projection, so the result has at least one entry and the lookup runs
    // once per walk.
    if (stored.empty()) stored = StoredColumns(root, appender);
    // The flag does not tell which side is null: when either is, every relayed column goes through
    // the root, even one from the side that has a row.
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
      // Only the record just started is cancelled. If the third row fails, rows_affected_ has
      // grown by 2 and the two posted rows are not undone here.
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
