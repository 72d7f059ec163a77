// TABSAOJoin's outer rows: through the outer input's reader, or, for the
// searches of an inner table (index and range walks), which take the outer
// rows in any order, along the one index range that answers a base table's
// restrictions by the join's own walk: a step reads the next entry from a
// copy of the leaf, and the record only where more than its key is read,
// where the reader would search through the cursor's layers for each.
#include <algorithm>

#include "engine/datasets/local/local_range_walk.h"
#include "engine/datasets/records/record_reader.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/operators/join_operator.h"
#include "engine/sql/operators/walk_entry_hold.h"

namespace roz {

void TABSAOJoin::OuterFirst() {
  outer_walk_.reset();
  outer_walking_ = false;
  outer_walk_ended_ = false;
  const bool searches = (index_join_ && !single_match_) || range_seek_;
  TABSAO& outer = *outer_;
  if (searches && kind_ != TABSJoinKind::Full && outer.IsTable && outer.Materialized && !outer.NoRows &&
      !outer.Distinct && outer.TopCount < 0 && outer.ResultTable != nullptr &&
      outer.ResultTable->Cursor() != nullptr) {
    outer_walk_ = TABSLocalRangeWalk::Open(*outer.ResultTable->Cursor());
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

void TABSAOJoin::HoldOuterWalkRecord() { HoldWalkEntry(*outer_walk_, outer_->Reader(), outer_walk_record_); }

}  // namespace roz
