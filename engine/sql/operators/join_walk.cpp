// TABSAOJoin's walk: both inputs sorted on the keys and walked together,
// the inner one going back at most to the first row of the outer key's
// group; outer rows without a pair padded with NULL for outer joins, and
// for a full join one pass over the inner rows no pair used. Without keys
// it is a nested loop. The index walk searches instead of stepping
// (join_index_seek.cpp).
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/core/values/variant_compare.h"
#include "engine/datasets/local/local_index_walk.h"
#include "engine/datasets/local/local_walk_hold.h"
#include "engine/datasets/records/record_reader.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/operators/join_operator.h"

namespace roz {

namespace {

bool IsOuterKind(TABSJoinKind kind) {
  return kind == TABSJoinKind::Left || kind == TABSJoinKind::Right || kind == TABSJoinKind::Full;
}

TypedValueRef Ref(const TABSVariant& value) {
  // Texts compare up to their terminator.
  return {value.Data(), IsStringBaseType(value.BaseType()) ? -1 : value.DataSize(), value.BaseType(), value.IsNull()};
}

}  // namespace

int64_t TABSAOJoin::IntegerKey(const TABSVariant& value) {
  // The common column types without the general conversion.
  if (value.BaseType() == TABSBaseType::btInteger && value.DataSize() == static_cast<int32_t>(sizeof(int32_t))) {
    int32_t number = 0;
    std::memcpy(&number, value.Data(), sizeof number);
    return number;
  }
  if (value.BaseType() == TABSBaseType::btLargeInt && value.DataSize() == static_cast<int32_t>(sizeof(int64_t))) {
    int64_t number = 0;
    std::memcpy(&number, value.Data(), sizeof number);
    return number;
  }
  return value.GetAsInt64();
}

void TABSAOJoin::First() {
  LeftIsNull = false;
  RightIsNull = false;
  outer_ = kind_ == TABSJoinKind::Right ? Right.get() : Left.get();
  inner_ = kind_ == TABSJoinKind::Right ? Left.get() : Right.get();
  const std::vector<int32_t>& outer_keys = kind_ == TABSJoinKind::Right ? right_keys_ : left_keys_;
  const std::vector<int32_t>& inner_keys = kind_ == TABSJoinKind::Right ? left_keys_ : right_keys_;
  outer_fields_.clear();
  inner_fields_.clear();
  for (const int32_t column : outer_keys) outer_fields_.push_back(Columns[static_cast<size_t>(column)].FieldNo);
  for (const int32_t column : inner_keys) inner_fields_.push_back(Columns[static_cast<size_t>(column)].FieldNo);
  if (outer_values_ == nullptr && !outer_fields_.empty()) {
    outer_values_ = std::make_unique<TABSVariant[]>(outer_fields_.size());
    previous_values_ = std::make_unique<TABSVariant[]>(outer_fields_.size());
    inner_values_ = std::make_unique<TABSVariant[]>(outer_fields_.size());
  }
  if (index_join_ && single_match_) ReadSmallSide();
  OuterFirst();
  if (range_seek_) PlanWalkKeyBounds();
  // The index and range walks position their inner input by search for
  // each outer row.
  if (!index_join_ && !range_seek_) inner_->ResultFirst();
  inner_ordinal_ = 0;
  group_ordinal_ = 0;
  group_start_.reset();
  previous_valid_ = false;
  match_count_ = 0;
  inner_moves_ = 0;
  seeks_ = 0;
  range_seeks_ = 0;
  in_group_ = false;
  at_key_ = false;
  seek_key_ready_ = false;
  keep_checked_ = false;
  walk_reads_records_ = false;
  boundary_valid_ = false;
  range_ended_ = false;
  // The inner input's index may differ from the last run's.
  entry_walk_.reset();
  entry_walk_opened_ = false;
  hold_walks_ = false;
  walking_ = false;
  used_.clear();
  if (kind_ == TABSJoinKind::Full) {
    used_.assign(static_cast<size_t>(std::max<int64_t>(inner_->ResultRecordCount(), 0)), false);
  }
  at_end_ = false;
  step_ = Step::NewOuter;
  Walk();
}

void TABSAOJoin::Next() {
  if (at_end_) return;
  Walk();
}

void TABSAOJoin::InnerNext() {
  ++inner_moves_;
  if (walking_) {
    NextWalkEntry();
  } else {
    inner_->ResultNext();
  }
  ++inner_ordinal_;
}

bool TABSAOJoin::ReadOuterKey() {
  outer_has_null_ = false;
  for (size_t i = 0; i < outer_fields_.size(); ++i) {
    outer_->GetFieldValue(outer_values_[i], outer_fields_[i], true);
    if (outer_values_[i].IsNull()) outer_has_null_ = true;
  }
  return !outer_has_null_;
}

// -1, 0 or 1: the inner row's key against the current outer key, NULL
// lowest, pair by pair.
int TABSAOJoin::CompareInnerToOuter() {
  for (size_t i = 0; i < inner_fields_.size(); ++i) {
    inner_->GetFieldValue(inner_values_[i], inner_fields_[i], true);
    int result = 0;
    try {
      result = CompareTypedValuesSigned(Ref(inner_values_[i]), Ref(outer_values_[i]), -1,
                                        platform::CaseSensitivity::Sensitive);
    } catch (const EABSException& error) {
      throw EABSException(10328, "Cannot compare values for fields: %s, %s. Error: %s",
                          {Columns[static_cast<size_t>(left_keys_[i])].Name,
                           Columns[static_cast<size_t>(right_keys_[i])].Name, error.Message()});
    }
    if (result != 0) return result;
  }
  return 0;
}

bool TABSAOJoin::SameOuterKeyAsBefore() {
  if (!previous_valid_) return false;
  for (size_t i = 0; i < outer_fields_.size(); ++i) {
    if (CompareTypedValuesSigned(Ref(outer_values_[i]), Ref(previous_values_[i]), -1,
                                 platform::CaseSensitivity::Sensitive) != 0) {
      return false;
    }
  }
  return true;
}

void TABSAOJoin::RememberOuterKey() {
  for (size_t i = 0; i < outer_fields_.size(); ++i) previous_values_[i].Assign(outer_values_[i], CopyMode::Copy);
  previous_valid_ = true;
}

bool TABSAOJoin::TestsOwnConditionHere() const {
  // Only where no row is padded: an outer join's condition here is tested
  // after the padding.
  return TestsOwnCondition && ReadAsItComes && Condition != nullptr &&
         (kind_ == TABSJoinKind::Inner || kind_ == TABSJoinKind::Cross);
}

void TABSAOJoin::PlanWalkHold() {
  hold_walks_ = outer_walking_ && entry_walk_ != nullptr && TABSLocalWalkHold::SharesLock(*outer_walk_, *entry_walk_);
  // A condition the range decides is so only while the range is bounded.
  hold_needs_bounded_range_ = false;
  const auto decided = [this](const TABSExpression* condition) {
    if (condition == nullptr) return true;
    hold_needs_bounded_range_ = true;
    return range_seek_ && condition == range_condition_ && range_rest_.empty();
  };
  hold_through_condition_ = loose_left_.empty() && decided(join_condition_.get()) &&
                            (!TestsOwnConditionHere() || decided(Condition.get()));
}

bool TABSAOJoin::ConditionHolds() {
  const bool own = TestsOwnConditionHere();
  if (join_condition_ == nullptr && loose_left_.empty() && !own) return true;
  const bool left_null = LeftIsNull;
  const bool right_null = RightIsNull;
  LeftIsNull = false;
  RightIsNull = false;
  bool holds = LoosePairsEqual();
  if (holds && join_condition_ != nullptr) holds = RangeConditionHolds(*join_condition_);
  if (holds && own) holds = RangeConditionHolds(*Condition);
  LeftIsNull = left_null;
  RightIsNull = right_null;
  return holds;
}

// Pairs that are no sort keys compare as the = operator compares them.
bool TABSAOJoin::LoosePairsEqual() {
  for (size_t i = 0; i < loose_left_.size(); ++i) {
    GetFieldValue(loose_values_[0], loose_left_[i], true);
    GetFieldValue(loose_values_[1], loose_right_[i], true);
    if (loose_values_[0].IsNull() || loose_values_[1].IsNull()) return false;
    if (loose_values_[0].Compare(loose_values_[1], CompareResultForm::Folded, platform::CaseSensitivity::Sensitive,
                                 PrefixMatch::No) != 0) {
      return false;
    }
  }
  return true;
}

// Moves to the next output row: a pair, an outer row padded with NULL, or
// (full join) an inner row no pair used.
void TABSAOJoin::Walk() {
  const bool keyed = !outer_fields_.empty();
  LeftIsNull = false;
  RightIsNull = false;
  // The join's own walks of both tables lock them once for this row's
  // steps instead of at each step; the hold ends before a condition that
  // evaluates anything.
  std::optional<TABSLocalWalkHold> hold;
  if (hold_walks_ && outer_walking_) hold.emplace(outer_walk_.get(), entry_walk_.get());
  for (;;) {
    switch (step_) {
      case Step::NewOuter: {
        if (OuterEof()) {
          if (kind_ != TABSJoinKind::Full) {
            at_end_ = true;
            return;
          }
          inner_->ResultFirst();
          inner_ordinal_ = 0;
          step_ = Step::Tail;
          continue;
        }
        match_count_ = 0;
        if (index_join_) {
          // NULL finds nothing; any other key is searched in the index,
          // unless the last group ended where it starts.
          in_group_ = false;
          if (ReadOuterKey()) {
            group_key_ = IntegerKey(outer_values_[0]);
            if (!ResumeAtBoundary(group_key_)) {
              boundary_valid_ = false;
              SeekInner();
            }
            in_group_ = inner_hit_;
          }
          at_key_ = in_group_;
          step_ = in_group_ ? Step::Scan : Step::Pad;
          continue;
        }
        if (range_seek_) {
          step_ = SeekInnerRange() ? Step::Scan : Step::Pad;
          continue;
        }
        if (!keyed) {
          inner_->ResultFirst();
          inner_ordinal_ = 0;
          step_ = Step::Scan;
          continue;
        }
        ReadOuterKey();
        if (SameOuterKeyAsBefore()) {
          // The same key again: back to the first row of its group.
          // A group that starts at the end has nothing to go back to.
          if (inner_ordinal_ != group_ordinal_ && group_start_) {
            inner_->Reader().GoTo(*group_start_);
            inner_ordinal_ = group_ordinal_;
            ++inner_moves_;
          }
        } else {
          // Outer keys ascend: rows below this key are never needed again.
          while (!inner_->ResultEof() && CompareInnerToOuter() < 0) InnerNext();
          group_ordinal_ = inner_ordinal_;
          group_start_ = inner_->ResultEof() ? std::optional<RecordID>() : inner_->Reader().Position();
          RememberOuterKey();
        }
        step_ = outer_has_null_ ? Step::Pad : Step::Scan;
        continue;
      }
      case Step::Scan: {
        if (range_seek_ ? InnerRangeEnded() : inner_->ResultEof()) {
          if (in_group_ && inner_ascending_ && !walking_) {
            boundary_valid_ = true;
            boundary_key_ = group_key_;
          }
          step_ = Step::Pad;
          continue;
        }
        if (keyed && !std::exchange(at_key_, false)) {
          const int order = walking_ ? WalkOrderToOuter() : CompareInnerToOuter();
          if (order != 0) {
            // The walk finds the next key from where it stands itself.
            if (in_group_ && inner_ascending_ && order > 0 && !walking_) {
              boundary_valid_ = true;
              boundary_key_ = group_key_;
            }
            step_ = Step::Pad;
            continue;
          }
        }
        step_ = Step::ScanNext;
        if (hold.has_value() && (!hold_through_condition_ || (hold_needs_bounded_range_ && !range_bounded_))) {
          hold.reset();
        }
        if (!ConditionHolds()) continue;
        ++match_count_;
        if (kind_ == TABSJoinKind::Full) {
          // Sized by the input's count up front; grows only if that count
          // was short.
          const auto at = static_cast<size_t>(inner_ordinal_);
          if (at >= used_.size()) used_.resize(at + 1);
          used_[at] = true;
        }
        return;
      }
      case Step::ScanNext:
        if (single_match_ || (index_join_ && inner_unique_) || WalkedRangeIsOneKey()) {
          // A unique index holds no second row of the key.
          step_ = Step::Pad;
          continue;
        }
        InnerNext();
        step_ = Step::Scan;
        continue;
      case Step::Pad:
        step_ = Step::OuterNext;
        if (match_count_ == 0 && IsOuterKind(kind_)) {
          if (kind_ == TABSJoinKind::Right) {
            LeftIsNull = true;
          } else {
            RightIsNull = true;
          }
          return;
        }
        continue;
      case Step::OuterNext:
        OuterNext();
        step_ = Step::NewOuter;
        continue;
      case Step::Tail:
        if (inner_->ResultEof()) {
          at_end_ = true;
          return;
        }
        if (inner_ordinal_ >= static_cast<int64_t>(used_.size()) || !used_[static_cast<size_t>(inner_ordinal_)]) {
          step_ = Step::TailNext;
          LeftIsNull = true;
          return;
        }
        InnerNext();
        continue;
      case Step::TailNext:
        InnerNext();
        step_ = Step::Tail;
        continue;
    }
  }
}

}  // namespace roz
