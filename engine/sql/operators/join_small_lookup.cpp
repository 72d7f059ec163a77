// TABSAOJoin's lookup of a small side: an inner join of a large base table
// with one many times smaller that a unique index gives by the one integer
// key reads the large table unsorted, in storage order, and goes from each
// of its rows to its one match by position, the small side's rows read
// once into a map of key to bookmark.
#include <span>
#include <string>
#include <utility>

#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_index_walk.h"
#include "engine/datasets/records/record_reader.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/operators/join_operator.h"

namespace roz {

// Whether the input is a base table with a unique index of the one key
// column alone.
bool TABSAOJoin::UniqueKeyIndex(TABSAO& input, int32_t column) const {
  if (!input.IsTable || input.Distinct || input.TopCount >= 0 || input.ResultTable == nullptr) return false;
  TABSLocalCursor* cursor = input.ResultTable->Cursor();
  if (cursor == nullptr) return false;
  const TABSFieldLink& link = input.Columns.at(static_cast<size_t>(column));
  if (link.Dataset != input.ResultTable.get() || link.OwnsExpression) return false;
  if (link.FieldNo < 0 || link.FieldNo >= cursor->TableFieldDefs.GetCount()) return false;
  const std::string field(cursor->TableFieldDefs.GetItem(link.FieldNo).Name());
  const TABSIndexDefs& indexes = cursor->GetIndexDefs();
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    const TABSIndexDef& index = indexes.GetItem(i);
    if ((index.Unique != 0 || index.Primary != 0) && index.Columns.size() == 1 &&
        SameName(std::string(index.Columns.front().FieldName), field)) {
      return true;
    }
  }
  return false;
}

// Before the inputs run: an inner join of a large base table with a small
// one that a unique index gives by the key reads the large one in storage
// order and searches the small one per row, rather than reading the large
// one in key order (a random record read per row) for the merge. Large:
// kLookupGain times the small one's rows.
void TABSAOJoin::PlanLookupOnSmallSide() {
  constexpr int64_t kLookupGain = 64;
  lookup_side_ = nullptr;
  if (kind_ != TABSJoinKind::Inner || left_keys_.size() != 1 || !loose_left_.empty()) return;
  const TABSFieldLink& left_link = Columns[static_cast<size_t>(left_keys_.front())];
  const TABSFieldLink& right_link = Columns[static_cast<size_t>(right_keys_.front())];
  if (!SameIntegerKind(left_link, right_link)) return;
  for (const bool small_is_right : {true, false}) {
    TABSAO& small = small_is_right ? *Right : *Left;
    TABSAO& large = small_is_right ? *Left : *Right;
    const int32_t small_column = (small_is_right ? right_link : left_link).FieldNo;
    if (!large.IsTable || large.Condition != nullptr || large.Distinct || large.TopCount >= 0) continue;
    if (small.Condition != nullptr || small.Sort == nullptr || small.Sort->Empty()) continue;
    if (!UniqueKeyIndex(small, small_column)) continue;
    if (!small.ResultTable->FindIndexByFields(small.Sort->AsIndexColumns())) continue;
    const int64_t small_rows = small.ResultTable->RecordCount();
    const int64_t large_rows = large.ResultTable->RecordCount();
    if (small_rows <= 0 || large_rows < small_rows * kLookupGain) continue;
    lookup_side_ = &small;
    unsorted_outer_ = std::move(large.Sort);
    return;
  }
}

// The lookup planned before the inputs ran, now that they ran: true when
// the small side can be searched by its unique index (it becomes the
// walk's inner input); otherwise the large side gets the order the merge
// needs, and false.
bool TABSAOJoin::TakeLookupOnSmallSide() {
  TABSAO& small = *lookup_side_;
  TABSAO& large = lookup_side_ == Right.get() ? *Left : *Right;
  lookup_side_ = nullptr;
  const TABSFieldLink& key = Columns[static_cast<size_t>(&small == Right.get() ? right_keys_.front()
                                                                                 : left_keys_.front())];
  bool unique = false;
  bool ascending = false;
  if (Searchable(small, key.FieldNo, unique, ascending) && unique) {
    unsorted_outer_.reset();
    inner_ascending_ = ascending;
    single_match_ = true;
    if (&small == Left.get()) {
      // The walk's inner input of an inner join is Right.
      std::swap(Left, Right);
      std::swap(left_keys_, right_keys_);
      swapped_ = !swapped_;
    }
    return true;
  }
  // Not searchable after all: the large side gets the order the merge
  // needs.
  std::string index_name;
  bool created = false;
  large.ResultTable->FindOrCreateIndex(unsorted_outer_->AsIndexColumns(), index_name, created);
  large.ResultTable->SetIndexName(index_name);
  unsorted_outer_.reset();
  return false;
}

namespace {

// Copies of records kept by key, up to this many bytes in all; past it the
// matches are read where they are stored.
constexpr size_t kCopyBytes = size_t{8} << 20;

}  // namespace

void TABSAOJoin::ForgetSmallRows(std::optional<TABSReadStamp> stamp) {
  small_rows_.clear();
  small_records_.clear();
  small_stamp_ = stamp;
}

// The small side's rows by key, read once per walk (its NULL keys match
// nothing).
void TABSAOJoin::ReadSmallSide() {
  TABSVariant value;
  const int32_t field = inner_fields_.front();
  TABSRecordReader& reader = inner_->Reader();
  ForgetSmallRows(reader.Cursor().ReadStamp());
  // A cursor reading key fields alone holds no whole record to copy.
  bool copy = small_stamp_.has_value() && reader.Cursor().KeyOnlyFields.empty();
  for (inner_->ResultFirst(); !inner_->ResultEof(); inner_->ResultNext()) {
    inner_->GetFieldValue(value, field, true);
    if (value.IsNull()) continue;
    SmallRow row{reader.Position(), -1};
    const std::span<const uint8_t> record = reader.HeldRecord();
    copy = copy && small_records_.size() + record.size() <= kCopyBytes;
    if (copy) {
      row.Offset = static_cast<int64_t>(small_records_.size());
      small_record_size_ = record.size();
      small_records_.insert(small_records_.end(), record.begin(), record.end());
    }
    small_rows_.emplace(IntegerKey(value), row);
  }
  if (!copy) {
    small_records_.clear();
    for (auto& [key, row] : small_rows_) row.Offset = -1;
  }
}

// The small side's one row of the outer key, by its position: no descent,
// and no read while the copy taken is what is stored.
void TABSAOJoin::GoToSmallSideMatch() {
  const auto found = small_rows_.find(group_key_);
  inner_hit_ = found != small_rows_.end();
  if (inner_hit_) {
    TABSRecordReader& reader = inner_->Reader();
    const SmallRow& row = found->second;
    if (row.Offset >= 0 && small_stamp_.has_value() && reader.Cursor().ReadStamp() == small_stamp_) {
      reader.HoldCopy(row.Position, std::span<const uint8_t>(small_records_).subspan(
                                        static_cast<size_t>(row.Offset), small_record_size_));
    } else {
      reader.GoTo(row.Position);
    }
  }
  inner_ordinal_ = 0;
  ++inner_moves_;
  ++seeks_;
}

// The lookup's outer side (Left once chosen) read along an ascending index
// of the columns the reader wants the rows ordered by, all of them its own
// integer columns: each outer row gives at most one row, in its order.
// False, nothing changed, where no such index is there.
bool TABSAOJoin::ReadOuterInReaderOrder() {
  TABSAO& outer = *Left;
  if (!outer.IsTable || outer.ResultTable == nullptr || outer.ResultTable->Cursor() == nullptr) return false;
  TABSSortLists order;
  for (const int32_t column : OrderForReader) {
    const TABSFieldLink& link = Columns.at(static_cast<size_t>(column));
    if (link.Source != &outer || !SameIntegerKind(link, link)) return false;
    order.Fields.push_back(outer.Columns.at(static_cast<size_t>(link.FieldNo)).Name);
    order.Directions.emplace_back("ASC");
    order.Cases.emplace_back("CASE");
  }
  TABSTable& table = *outer.ResultTable;
  if (!table.FindIndexByFields(order.AsIndexColumns())) return false;
  std::string index_name;
  bool created = false;
  table.FindOrCreateIndex(order.AsIndexColumns(), index_name, created);
  outer.DropReader();
  table.SetIndexName(index_name);
  return true;
}

// Whether the search may keep its matches by key: the index walk over a
// unique inner index, or, in a plan kept for more runs, the range walk over
// one (its one-key ranges, where its reader reads more of a row than its
// key: walk_reads_records_); an inner table read whole, whose cursor holds
// whole records (a condition or range, whose values a kept plan's next run
// may change, would make a kept match wrong for it).
bool TABSAOJoin::MatchesKeepable() {
  if (inner_ == nullptr || inner_->Condition != nullptr) return false;
  if (index_join_) {
    if (single_match_ || !inner_unique_) return false;
  } else if (!range_seek_ || !KeepsInputs || entry_walk_ == nullptr || !entry_walk_->UniqueKeys()) {
    return false;
  }
  const TABSLocalCursor& cursor = inner_->Reader().Cursor();
  return cursor.ConditionExpression == nullptr && cursor.FilterExpression == nullptr &&
         cursor.FilterCallback == nullptr && !cursor.IsRangeSet() && cursor.KeyOnlyFields.empty();
}

// Once per walk, as nothing writes the inner table while it goes on:
// whether the matches are kept, the copies taken under another read stamp
// of the table dropped.
bool TABSAOJoin::KeepsMatches() {
  if (keep_checked_) return keeps_matches_;
  keep_checked_ = true;
  keeps_matches_ = MatchesKeepable();
  if (!keeps_matches_) return false;
  const std::optional<TABSReadStamp> stamp = inner_->Reader().Cursor().ReadStamp();
  if (!stamp.has_value() || stamp != small_stamp_) ForgetSmallRows(stamp);
  keeps_matches_ = stamp.has_value();
  return keeps_matches_;
}

// The key's match kept from an earlier search, taken as a copy without a
// descent or a read.
bool TABSAOJoin::TakeKeptMatch(int64_t key) {
  if (!KeepsMatches()) return false;
  TABSRecordReader& reader = inner_->Reader();
  const auto found = small_rows_.find(key);
  if (found == small_rows_.end()) return false;
  const SmallRow& row = found->second;
  reader.HoldCopy(row.Position, std::span<const uint8_t>(small_records_).subspan(static_cast<size_t>(row.Offset),
                                                                                small_record_size_));
  return true;
}

// Keeps a copy of the record a search just found for the key.
void TABSAOJoin::KeepMatch(int64_t key) {
  if (!KeepsMatches()) return;
  TABSRecordReader& reader = inner_->Reader();
  const std::span<const uint8_t> record = reader.HeldRecord();
  if (record.empty() || small_records_.size() + record.size() > kCopyBytes) return;
  if (!small_rows_.empty() && record.size() != small_record_size_) return;
  const SmallRow row{reader.Position(), static_cast<int64_t>(small_records_.size())};
  if (!small_rows_.emplace(key, row).second) return;
  small_record_size_ = record.size();
  small_records_.insert(small_records_.end(), record.begin(), record.end());
}

}  // namespace roz
