// TABSAOJoin's outer rows: through the outer input's reader, or, for the
// searches of an inner table (index and range walks), which take the outer
// rows in any order, along the one index range that answers a base table's
// restrictions by the join's own walk: a step reads the next entry from a
// copy of the leaf, and the record only where more than its key is read,
// where the reader would search through the cursor's layers for each. A
// base table read whole, of which only an index's leading integer column
// is read, is walked along that whole index so.
#include <algorithm>

#include "engine/core/schema/index_def.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_range_walk.h"
#include "engine/datasets/local/statement_storage.h"
#include "engine/datasets/records/record_reader.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/operators/join_operator.h"
#include "engine/sql/operators/walk_entry_hold.h"

namespace roz {

namespace join_outer_walk {

// The index's entries hold the field's whole value as their leading key.
bool LedByWholeNumber(const TABSIndexDef& index, const TABSFieldDef& field) {
  if (index.Columns.empty() || !SameName(std::string(index.Columns.front().FieldName), std::string(field.Name()))) {
    return false;
  }
  const TABSBaseType type = field.BaseFieldType;
  return type == btSmallInt || type == btInteger || type == btLargeInt;
}

}  // namespace join_outer_walk

int32_t TABSAOJoin::OuterKeyAloneField(const TABSAO& outer) const {
  const TABSLocalCursor& cursor = *outer.ResultTable->Cursor();
  int32_t field = -1;
  for (const TABSFieldLink& link : Columns) {
    // Columns read: those some lookup found, and those the join copies.
    if (link.Source != &outer || (link.Hidden && !link.Referenced)) continue;
    if (link.FieldNo < 0 || link.FieldNo >= outer.ColumnCount()) return -1;
    const TABSFieldLink& column = outer.Columns[static_cast<size_t>(link.FieldNo)];
    if (column.Dataset != outer.ResultTable.get() || column.OwnsExpression || column.FieldNo < 0 ||
        column.FieldNo >= cursor.TableFieldDefs.GetCount() || (field >= 0 && column.FieldNo != field)) {
      return -1;
    }
    field = column.FieldNo;
  }
  return field;
}

void TABSAOJoin::PlanWholeOuterWalk() {
  whole_outer_walk_ = false;
  const bool searches = (index_join_ && !single_match_) || range_seek_;
  if (!searches || kind_ == TABSJoinKind::Full) return;
  TABSAO& outer = kind_ == TABSJoinKind::Right ? *Right : *Left;
  if (!outer.IsTable || !outer.Materialized || outer.NoRows || outer.Distinct || outer.TopCount >= 0 ||
      outer.ResultTable == nullptr || (outer.Condition != nullptr && !outer.Condition->IsEmpty())) {
    return;
  }
  TABSLocalCursor* cursor = outer.ResultTable->Cursor();
  if (cursor == nullptr || cursor->TableData() == nullptr || cursor->HasScanRestrictions() ||
      HasActiveRecordBitmap(*cursor)) {
    return;
  }
  const int32_t field_no = OuterKeyAloneField(outer);
  if (field_no < 0) return;
  const TABSFieldDef& field = cursor->TableFieldDefs.GetItem(field_no);
  const TABSIndexDefs& indexes = cursor->GetIndexDefs();
  if (!cursor->IndexName.empty()) {
    const TABSIndexDef* index = indexes.FindByName(cursor->IndexName);
    whole_outer_walk_ = index != nullptr && join_outer_walk::LedByWholeNumber(*index, field);
    return;
  }
  if (!RowOrderUnseen) return;
  // The fewest columns give the smallest entries: the fewest leaves.
  const TABSIndexDef* chosen = nullptr;
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    const TABSIndexDef& index = indexes.GetItem(i);
    if (index.Temporary != 0 || !join_outer_walk::LedByWholeNumber(index, field)) continue;
    if (chosen == nullptr || index.GetColumnCount() < chosen->GetColumnCount()) chosen = &index;
  }
  if (chosen == nullptr) return;
  outer.DropReader();
  outer.ResultTable->SetIndexName(std::string(chosen->Name()));
  whole_outer_walk_ = true;
}

void TABSAOJoin::OuterFirst() {
  outer_walk_.reset();
  outer_walking_ = false;
  outer_walk_ended_ = false;
  const bool searches = (index_join_ && !single_match_) || range_seek_;
  TABSAO& outer = *outer_;
  if (searches && kind_ != TABSJoinKind::Full && outer.IsTable && outer.Materialized && !outer.NoRows &&
      !outer.Distinct && outer.TopCount < 0 && outer.ResultTable != nullptr &&
      outer.ResultTable->Cursor() != nullptr) {
    outer_walk_ = TABSLocalRangeWalk::Open(
        *outer.ResultTable->Cursor(),
        whole_outer_walk_ ? TABSLocalRangeWalk::Whole::Allowed : TABSLocalRangeWalk::Whole::Refused);
  }
  if (outer_walk_ != nullptr) {
    outer_walking_ = true;
    if (TookOuterStep(outer_walk_->First())) return;
    // Changed before the first step: the reader reads it all.
    outer_walking_ = false;
  }
  outer.ResultFirst();
}

void TABSAOJoin::OuterNext() {
  if (!outer_walking_) {
    outer_->ResultNext();
    return;
  }
  if (outer_walk_ended_ || TookOuterStep(outer_walk_->Next())) return;
  // The table changed under the walk: the reader goes on from the entry's
  // record in the index's order.
  outer_walking_ = false;
  TABSRecordReader& reader = outer_->Reader();
  if (reader.GoTo(outer_walk_->Record())) reader.Next();
}

bool TABSAOJoin::TookOuterStep(bool stepped) {
  if (stepped) {
    HoldOuterWalkRecord();
  } else if (!outer_walk_->Lost()) {
    outer_walk_ended_ = true;
  } else {
    return false;
  }
  return true;
}

bool TABSAOJoin::OuterEof() { return outer_walking_ ? outer_walk_ended_ : outer_->ResultEof(); }

void TABSAOJoin::HoldOuterWalkRecord() {
  // A null key cannot be held by itself.
  if (outer_walk_->KeyIsNull()) {
    HoldWalkEntryRecord(*outer_walk_, outer_->Reader(), outer_walk_record_);
  } else {
    HoldWalkEntry(*outer_walk_, outer_->Reader(), outer_walk_record_);
  }
}

}  // namespace roz
