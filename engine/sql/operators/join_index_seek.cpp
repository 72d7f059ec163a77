// TABSAOJoin's index walk: where one pair of integer keys lets the inner
// side be searched, the choice of that search over the merge (by cost, or
// wherever the inputs allow it), and the search itself: one descent into
// the inner table's index per outer key, none where an ascending index's
// last group ended at the next key.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/core/errors/exception.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_index_walk.h"
#include "engine/datasets/local/statement_storage.h"
#include "engine/datasets/records/record_reader.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/operators/join_operator.h"
#include "engine/sql/operators/table_operator.h"

namespace roz {

namespace {

// Restricts the table's cursor to one key of its index's first column. The
// statement holds the table's lock, so the range needs no other.
void RangeOnKey(TABSTable& table, int64_t key) {
  table.SetRangeStart();
  table.GetIndexField(0).SetAsLargeInt(key);
  table.SetKeyFieldCount(1);
  table.SetRangeEnd();
  table.GetIndexField(0).SetAsLargeInt(key);
  table.SetKeyFieldCount(1);
  table.Post();
  table.SetCursorRange();
}

}  // namespace

// Keys the index walk takes: both columns of one integer base type, so the
// outer value goes into the inner key unchanged and equal keys are equal
// numbers.
bool TABSAOJoin::SameIntegerKind(const TABSFieldLink& a, const TABSFieldLink& b) {
  const TABSBaseType type = AdvancedTypeToBaseType(static_cast<TABSAdvancedType>(a.FieldType));
  if (type != AdvancedTypeToBaseType(static_cast<TABSAdvancedType>(b.FieldType))) return false;
  return IsIntegerBaseType(type);
}

// An input's rows as far as choosing how to join needs them. A base table
// read in place under a condition is first estimated from its indexes (a
// key, a range, a list of keys): counting it exactly builds a record set
// as large as the table. Where the estimate is a small share of the table
// it stands, and the rows are read by searching; otherwise the count is
// taken, as the record set it builds then serves each step of the read (a
// search per step plans again each time, which costs about as much as
// kRecordsPerSearch records of the set). A reader that takes the table
// along its condition's range builds no set: the estimate then stands
// (ReadAlong::Range). A table read whole, a materialized input, or one
// whose record set is built already is counted.
int64_t TABSAOJoin::ChoiceRows(TABSAO& input, ReadAlong read) {
  constexpr double kRecordsPerSearch = 1000;
  if (input.NoRows || !input.IsTable || !input.Materialized || input.ResultTable == nullptr) {
    return input.ResultRecordCount();
  }
  TABSLocalCursor* cursor = input.ResultTable->Cursor();
  if (cursor == nullptr || cursor->TableData() == nullptr || !cursor->HasScanRestrictions() ||
      HasActiveRecordBitmap(*cursor)) {
    return input.ResultRecordCount();
  }
  const double estimate = EstimateRestrictedRows(*cursor);
  if (read == ReadAlong::Set && estimate * kRecordsPerSearch > static_cast<double>(StoredRecordCount(*cursor))) {
    return input.ResultRecordCount();
  }
  return std::llround(estimate);
}

// The index walk searches each outer key on its own, so the outer rows
// need no order: a base table read in place under a condition that one
// index range serves is read along that range, rather than in the order
// the merge wanted, which takes a set of passing records as large as the
// table to build.
void TABSAOJoin::ReadAlongConditionRange(TABSAO& outer) {
  if (!outer.IsTable || !outer.Materialized || outer.Distinct || outer.TopCount >= 0 || outer.NoRows ||
      outer.ResultTable == nullptr) {
    return;
  }
  TABSLocalCursor* cursor = outer.ResultTable->Cursor();
  if (cursor == nullptr || cursor->TableData() == nullptr || HasActiveRecordBitmap(*cursor)) return;
  const std::string index_name = RestrictionRangeIndex(*cursor);
  if (index_name.empty() || SameName(index_name, cursor->IndexName)) return;
  outer.DropReader();
  outer.ResultTable->SetIndexName(index_name);
}

// Whether the input can be searched by the join column: a base table read
// whole in place (no DISTINCT, no row window) whose current index, the one
// its sort for the merge chose, is led by that column. Unique: that index
// gives at most one row per key.
bool TABSAOJoin::Searchable(TABSAO& input, int32_t column, bool& unique, bool& ascending) const {
  if (!input.IsTable || input.Distinct || input.TopCount >= 0 || input.ResultTable == nullptr) return false;
  TABSTable& table = *input.ResultTable;
  TABSLocalCursor* cursor = table.Cursor();
  if (cursor == nullptr || cursor->IndexName.empty()) return false;
  const TABSFieldLink& link = input.Columns.at(static_cast<size_t>(column));
  if (link.Dataset != &table || link.OwnsExpression) return false;
  if (link.FieldNo < 0 || link.FieldNo >= cursor->TableFieldDefs.GetCount()) return false;
  const TABSIndexDef* index = cursor->GetIndexDefs().FindByName(cursor->IndexName);
  if (index == nullptr || index->Columns.empty()) return false;
  if (!SameName(std::string(index->Columns.front().FieldName),
                std::string(cursor->TableFieldDefs.GetItem(link.FieldNo).Name()))) {
    return false;
  }
  unique = (index->Unique != 0 || index->Primary != 0) && index->Columns.size() == 1;
  ascending = index->Columns.front().Descending == 0;
  return true;
}

// Once both inputs ran (sorted for the merge): whether to search the inner
// table per outer row instead. Measured on disk tables, a search costs
// about as much as ten steps of the merge's walk and each row reached
// through the key range some three, so the search pays when
// 10 x outer + 3 x matches <= outer + inner. A unique index gives at most
// one match per outer row: outer rows kSearchGain times fewer than the
// table's suffice. Otherwise the rows per key are unknown: an outer input
// kSureGain times smaller gains whatever they are; between the two the
// inner table is counted for the first few outer keys (4,096 rows at most
// each), so that a small table driving every row of a large one, like the
// 2,000 materials of 600,000 norms, keeps the merge.
bool TABSAOJoin::ChooseIndexJoin() {
  single_match_ = false;
  inner_unique_ = false;
  ForgetSmallRows();
  if (lookup_side_ != nullptr && TakeLookupOnSmallSide()) return true;
  if (planned_walk_side_ != nullptr) {
    // Searchable when planned; the inputs' run left its index as it was.
    const bool inner_is_left = planned_walk_side_ == Left.get();
    planned_walk_side_ = nullptr;
    inner_ascending_ = planned_ascending_;
    inner_unique_ = planned_unique_;
    ReadAlongConditionRange(inner_is_left ? *Right : *Left);
    return true;
  }
  constexpr int64_t kSearchGain = 16;
  constexpr int64_t kSureGain = 4096;
  if (left_keys_.size() != 1 || !loose_left_.empty()) return false;
  if (kind_ != TABSJoinKind::Inner && kind_ != TABSJoinKind::Left && kind_ != TABSJoinKind::Right) return false;
  const TABSFieldLink& left_link = Columns[static_cast<size_t>(left_keys_.front())];
  const TABSFieldLink& right_link = Columns[static_cast<size_t>(right_keys_.front())];
  if (!SameIntegerKind(left_link, right_link)) return false;
  bool left_unique = false;
  bool right_unique = false;
  bool left_ascending = false;
  bool right_ascending = false;
  const bool left_searchable =
      kind_ != TABSJoinKind::Left && Searchable(*Left, left_link.FieldNo, left_unique, left_ascending);
  const bool right_searchable =
      kind_ != TABSJoinKind::Right && Searchable(*Right, right_link.FieldNo, right_unique, right_ascending);
  if (!left_searchable && !right_searchable) return false;
  const int64_t left_count = ChoiceRows(*Left);
  const int64_t right_count = ChoiceRows(*Right);
  const bool by_cost = IndexJoinChoice == TIndexJoinChoice::ByCost;
  const auto pays = [&](TABSAO& outer, int32_t outer_field, int64_t outer_rows, TABSAO& inner, int64_t inner_rows,
                        bool unique) {
    if (!by_cost || outer_rows * kSureGain <= inner_rows) return true;
    if (outer_rows * kSearchGain > inner_rows) return false;
    if (unique) return true;
    const double matches = static_cast<double>(outer_rows) * ProbeRowsPerKey(outer, outer_field, inner);
    return 10.0 * static_cast<double>(outer_rows) + 3.0 * matches <= static_cast<double>(outer_rows + inner_rows);
  };
  bool inner_is_left = false;
  if (right_searchable && pays(*Left, left_link.FieldNo, left_count, *Right, right_count, right_unique)) {
    inner_is_left = false;
    inner_ascending_ = right_ascending;
    inner_unique_ = right_unique;
  } else if (left_searchable && pays(*Right, right_link.FieldNo, right_count, *Left, left_count, left_unique)) {
    inner_is_left = true;
    inner_ascending_ = left_ascending;
    inner_unique_ = left_unique;
  } else {
    return false;
  }
  ReadAlongConditionRange(inner_is_left ? *Right : *Left);
  if (inner_is_left && kind_ == TABSJoinKind::Inner) {
    // The walk's inner input of an inner join is Right.
    std::swap(Left, Right);
    std::swap(left_keys_, right_keys_);
    swapped_ = !swapped_;
  }
  return true;
}

void TABSAOJoin::PlanWalkOverOtherIndex() {
  planned_walk_side_ = nullptr;
  if (lookup_side_ != nullptr || left_keys_.size() != 1 || !loose_left_.empty()) return;
  if (kind_ != TABSJoinKind::Inner && kind_ != TABSJoinKind::Left && kind_ != TABSJoinKind::Right) return;
  const bool inner_is_left = kind_ == TABSJoinKind::Right;
  TABSAO& inner = inner_is_left ? *Left : *Right;
  TABSAO& outer = inner_is_left ? *Right : *Left;
  auto* table = dynamic_cast<TABSAOTable*>(&inner);
  if (table == nullptr || table->ResultTable == nullptr || table->Condition != nullptr || table->Distinct ||
      table->TopCount >= 0) {
    return;
  }
  const TABSFieldLink& inner_link = Columns[static_cast<size_t>(inner_is_left ? left_keys_.front()
                                                                             : right_keys_.front())];
  const TABSFieldLink& outer_link = Columns[static_cast<size_t>(inner_is_left ? right_keys_.front()
                                                                             : left_keys_.front())];
  if (!SameIntegerKind(inner_link, outer_link)) return;
  TABSTable& inner_table = *table->ResultTable;
  if (walk_unsorted_sort_ == nullptr) {
    // Only where the merge would copy the table to sort it. Each outer row
    // takes a few steps along the index, or a descent: the copy reads every
    // inner row, so the walk pays for outer rows up to as many.
    if (table->Sort == nullptr || table->Sort->Empty() || !inner_table.IndexName().empty() ||
        inner_table.FindIndexByFields(table->Sort->AsIndexColumns())) {
      return;
    }
    if (!outer.IsTable || outer.ResultTable == nullptr ||
        outer.ResultTable->RecordCount() > inner_table.RecordCount()) {
      return;
    }
    TABSLocalCursor* cursor = inner_table.Cursor();
    const TABSFieldLink& link = inner.Columns.at(static_cast<size_t>(inner_link.FieldNo));
    if (cursor == nullptr || link.FieldNo < 0 || link.FieldNo >= cursor->TableFieldDefs.GetCount()) return;
    const std::string field(cursor->TableFieldDefs.GetItem(link.FieldNo).Name());
    const TABSIndexDefs& indexes = cursor->GetIndexDefs();
    std::string index_name;
    for (int32_t i = 0; i < indexes.GetCount() && index_name.empty(); ++i) {
      const TABSIndexDef& index = indexes.GetItem(i);
      if (index.Temporary == 0 && !index.Columns.empty() &&
          SameName(std::string(index.Columns.front().FieldName), field)) {
        index_name = std::string(index.Name());
      }
    }
    if (index_name.empty()) return;
    walk_unsorted_sort_ = std::move(table->Sort);
    inner.DropReader();
    inner_table.SetIndexName(index_name);
  }
  if (Searchable(inner, inner_link.FieldNo, planned_unique_, planned_ascending_)) {
    planned_walk_side_ = &inner;
    return;
  }
  // The merge then: its order back.
  table->Sort = std::move(walk_unsorted_sort_);
  inner.DropReader();
  inner_table.SetIndexName("");
}

// The inner table's rows per key for the first few distinct keys of the
// outer input (sorted on it), each counted up to a cap; both inputs are
// left as the walk expects them, the inner one without a range.
double TABSAOJoin::ProbeRowsPerKey(TABSAO& outer, int32_t outer_field, TABSAO& inner) {
  constexpr int32_t kProbes = 4;
  constexpr int64_t kCountCap = 4096;
  TABSTable& table = *inner.ResultTable;
  int32_t keys = 0;
  int64_t rows = 0;
  bool have_previous = false;
  int64_t previous = 0;
  TABSVariant value;
  for (outer.ResultFirst(); !outer.ResultEof() && keys < kProbes; outer.ResultNext()) {
    outer.GetFieldValue(value, outer_field, true);
    if (value.IsNull()) continue;
    const int64_t key = value.GetAsInt64();
    if (have_previous && key == previous) continue;
    have_previous = true;
    previous = key;
    RangeOnKey(table, key);
    int64_t count = 0;
    TABSRecordReader& reader = inner.Reader();
    for (reader.First(); !reader.Eof() && count < kCountCap; reader.Next()) ++count;
    rows += count;
    ++keys;
  }
  table.CancelRange();
  outer.ResultFirst();
  return keys == 0 ? 0.0 : static_cast<double>(rows) / keys;
}

// The index walk: the inner table on the first row of the outer key in its
// index (no range: the walk itself stops where the key changes). A key the
// table does not hold leaves the inner table where it stood.
void TABSAOJoin::SeekInner() {
  walking_ = false;
  if (single_match_) {
    GoToSmallSideMatch();
    return;
  }
  if (TakeKeptMatch(group_key_)) {
    inner_hit_ = true;
    inner_ordinal_ = 0;
    ++inner_moves_;
    return;
  }
  if (seek_field_ < 0) {
    seek_field_ = Columns[static_cast<size_t>(kind_ == TABSJoinKind::Right ? left_keys_.front()
                                                                          : right_keys_.front())].FieldNo;
    seek_field_ = inner_->Columns.at(static_cast<size_t>(seek_field_)).FieldNo;
  }
  bool found = false;
  if (!SeekByEntryWalk(found)) {
    found = FindInnerKey(seek_field_, group_key_, TFindNearest::No);
    ++seeks_;
  }
  if (found) KeepMatch(group_key_);
  inner_hit_ = found;
  inner_ordinal_ = 0;
  ++inner_moves_;
}

bool TABSAOJoin::SeekByEntryWalk(bool& found) {
  TABSLocalIndexWalk* walk = EntryWalk(seek_field_);
  if (walk == nullptr) return false;
  const int64_t descents = walk->Descents();
  const bool placed = walk->SeekFrom(group_key_);
  seeks_ += walk->Descents() - descents;
  if (!placed) {
    found = false;
    return !walk->Lost();
  }
  found = !walk->KeyIsNull() && walk->Key() == group_key_;
  if (found) {
    HoldWalkRecord();
    walking_ = true;
  }
  return true;
}

// The walk's entry against the outer key: the group's entries follow one
// another from its first, so any other key is past it.
int TABSAOJoin::WalkOrderToOuter() {
  const TABSLocalIndexWalk& walk = *entry_walk_;
  if (walk.AtEnd() || walk.KeyIsNull() || walk.Key() != group_key_) return 1;
  HoldWalkRecord();
  return 0;
}

// The key buffer is kept for the walk: only the key field changes from one
// search to the next.
bool TABSAOJoin::FindInnerKey(int32_t table_field, int64_t key, TFindNearest nearest) {
  TABSLocalCursor& cursor = *inner_->ResultTable->Cursor();
  if (seek_key_ == nullptr) {
    seek_key_ = MakeMemBlock(std::max(cursor.RecordBufferSize, cursor.DataSetRecordSize) +
                             TABSCursor::kKeyBufferTrailer);
    seek_key_ready_ = false;
  }
  if (!seek_key_ready_) {
    cursor.InitRecord(seek_key_.get(), TApplyDefaults::No);
    seek_key_ready_ = true;
  }
  // In the field's own type where it holds the key, so that the value
  // keeps its block from one search to the next instead of being converted.
  if (cursor.TableFieldDefs.GetItem(table_field).BaseFieldType == btInteger &&
      key >= std::numeric_limits<int32_t>::min() && key <= std::numeric_limits<int32_t>::max()) {
    seek_value_.SetAsInt32(static_cast<int32_t>(key));
  } else {
    seek_value_.SetAsInt64(key);
  }
  cursor.SetFieldValue(seek_value_, table_field, TFieldNumbering::Table, seek_key_.get());
  uint8_t* const previous_key = cursor.SearchKeyBuffer;
  const int32_t previous_count = cursor.SearchKeyFieldCount;
  cursor.SearchKeyBuffer = seek_key_.get();
  cursor.SearchKeyFieldCount = 1;
  bool found = false;
  try {
    found = cursor.FindKey(nearest);
  } catch (...) {
    cursor.SearchKeyBuffer = previous_key;
    cursor.SearchKeyFieldCount = previous_count;
    throw;
  }
  cursor.SearchKeyBuffer = previous_key;
  cursor.SearchKeyFieldCount = previous_count;
  return found && inner_->Reader().TakeCursorPosition();
}

// An outer key above the one whose group was read to its end: the inner
// table stands on the first row past that group in ascending key order, so
// the key starts there or is not in the table. False when that cannot be
// told (a descent is needed).
bool TABSAOJoin::ResumeAtBoundary(int64_t key) {
  if (!boundary_valid_ || key <= boundary_key_) return false;
  if (inner_->ResultEof()) {
    inner_hit_ = false;
  } else {
    const int order = CompareInnerToOuter();
    if (order < 0) return false;
    inner_hit_ = order == 0;
  }
  // Nothing lies between the two keys: the boundary holds for this key too.
  boundary_key_ = key;
  inner_ordinal_ = 0;
  return true;
}

}  // namespace roz
