#include "engine/sql/operators/distinct_scan.h"

#include <algorithm>

#include "engine/core/values/record_address.h"
#include "engine/datasets/records/record_reader.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/operators/algebra_operator_base.h"

namespace roz {

namespace distinct_scan {

// The one shown column of a DISTINCT copy when it relays a stored field
// of a base table input read whole and unfiltered; nullptr otherwise.
const TABSFieldLink* WalkableField(const TABSAO& op) {
  if (!op.Distinct || op.IsTable || op.Condition != nullptr || op.TopCount >= 0 || op.FirstRow > 1) return nullptr;
  if (op.Left == nullptr || op.Right != nullptr || op.DistinctColumns.size() != 1) return nullptr;
  const TABSAO& input = *op.Left;
  if (!input.IsTable || input.NoRows || input.Condition != nullptr || input.ResultTable == nullptr) return nullptr;
  const TABSTable& table = *input.ResultTable;
  if (table.InMemory() || !table.IndexName().empty()) return nullptr;
  const int32_t column = op.DistinctColumns.front();
  for (int32_t i = 0; i < static_cast<int32_t>(op.Columns.size()); ++i) {
    if (i != column && !op.Columns[static_cast<size_t>(i)].Hidden) return nullptr;
  }
  const TABSFieldLink& shown = op.Columns.at(static_cast<size_t>(column));
  if (shown.Hidden || shown.IsComputed() || shown.Expression != nullptr || shown.Source != op.Left.get()) return nullptr;
  if (shown.FieldNo < 0 || static_cast<size_t>(shown.FieldNo) >= input.Columns.size()) return nullptr;
  const TABSFieldLink& field = input.Columns[static_cast<size_t>(shown.FieldNo)];
  if (field.IsComputed() || field.Expression != nullptr || field.Dataset != &table) return nullptr;
  const TABSBaseType type = AdvancedTypeToBaseType(static_cast<TABSAdvancedType>(field.FieldType));
  if (IsBlobBaseType(type)) return nullptr;
  return &field;
}

bool StorageOrder(const RecordID& left, const RecordID& right) {
  return left.PageNo != right.PageNo ? left.PageNo < right.PageNo : left.RecordNo < right.RecordNo;
}

}  // namespace distinct_scan

TABSDistinctScan::TABSDistinctScan(TABSAO& op) : op_(op) {
  const TABSFieldLink* field = distinct_scan::WalkableField(op);
  if (field == nullptr) return;
  TABSTable& table = *op.Left->ResultTable;
  TABSIndexColumnLists columns;
  columns.FieldNames = {field->Name};
  columns.DescFields = {"ASC"};
  columns.NoCaseFields = {"CASE"};
  if (!table.FindIndexByFields(columns)) return;
  table.SetIndexFields(columns);
  table_ = &table;
  walking_ = CollectKeys();
  if (!walking_) Restore();
}

TABSDistinctScan::~TABSDistinctScan() { Restore(); }

void TABSDistinctScan::Restore() noexcept {
  if (table_ == nullptr) return;
  try {
    table_->SetIndexName(std::string());
    if (TABSLocalCursor* cursor = table_->Cursor(); cursor != nullptr) cursor->IndexFieldCount = 0;
  } catch (...) {  // NOLINT(bugprone-empty-catch): the fill's own outcome is the one reported
  }
  table_ = nullptr;
  walking_ = false;
}

bool TABSDistinctScan::CollectKeys() {
  // On an index set by its fields, a step forward passes over the rows
  // that share the key it leaves: one descent per key. The input's reader
  // walks its cursor; the table component stays where it was.
  TABSRecordReader& reader = op_.Left->Reader();
  for (reader.First(); !reader.Eof(); reader.Next()) {
    if (!reader.HasRecord()) {
      rows_.clear();
      return false;
    }
    rows_.push_back(reader.Position());
  }
  std::sort(rows_.begin(), rows_.end(), distinct_scan::StorageOrder);
  return true;
}

// The input's columns are read through its record reader, so the reader
// is what goes to the row.
void TABSDistinctScan::Position() {
  if (at_ < rows_.size()) op_.Left->Reader().GoTo(rows_[at_]);
}

void TABSDistinctScan::First() {
  if (!walking_) {
    op_.ResultFirst();
    return;
  }
  at_ = 0;
  Position();
}

bool TABSDistinctScan::Eof() { return walking_ ? at_ >= rows_.size() : op_.ResultEof(); }

void TABSDistinctScan::Next() {
  if (!walking_) {
    op_.ResultNext();
    return;
  }
  ++at_;
  Position();
}

}  // namespace roz
