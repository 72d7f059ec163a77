// The B-tree record index's range scans: the steps of a FindKey scan
// between a start and an end condition, key comparisons for the search,
// and the estimate of how many entries a range holds.
#include "engine/storage/btree/btree_record_index.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "engine/core/errors/exception.h"
#include "engine/core/cursor/scan_condition.h"
#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/btree_walk.h"
#include "engine/storage/btree/btree_codes.h"
#include "engine/storage/btree/btree_record_index_codes.h"

namespace roz {

using namespace btree_codes;
using namespace btree_record_index_codes;

std::unique_ptr<TABSIndexSearchState> TABSBTreeRecordIndex::CreateSearchState() {
  return std::make_unique<TABSBTreeSearchState>();
}

void TABSBTreeRecordIndex::FreeSearchState(std::unique_ptr<TABSIndexSearchState>& state) { state.reset(); }

bool TABSBTreeRecordIndex::RestartSearchState(TABSIndexSearchState& state_base, int32_t session_id) {
  if (typeid(state_base) != typeid(TABSBTreeSearchState)) return false;
  auto& state = static_cast<TABSBTreeSearchState&>(state_base);
  state.HasHint = state.HasHint && PathStampHolds(state.HintStamp, session_id);
  state.Restarted = true;
  state.Started = false;
  state.RunCount = 0;
  state.RunEnd = -1;
  state.HasEndPath = false;
  state.EndPending = false;
  return true;
}

TABSBTreeRecordIndex::TLeafFind TABSBTreeRecordIndex::PositionInHintLeaf(int32_t session_id,
                                                                        const TABSScanSearchCondition& condition,
                                                                        TABSBTreeSearchState& state) {
  // After two leaves in a row that could not tell, the scans descend at
  // once for a while: the keys are far apart. One such leaf is a walk
  // going on into the next, whose descent leaves the hint there.
  constexpr int32_t kMissesBeforeSkips = 2;
  constexpr int32_t kSkipsAfterMisses = 64;
  TLeafFind find;
  if (condition.Kind != TABSSearchConditionKind::Equal || state.Hint.Depth <= 0) return find;
  if (state.HintSkips > 0) {
    --state.HintSkips;
    return find;
  }
  if (++state.HintMisses >= kMissesBeforeSkips) {
    state.HintMisses = 0;
    state.HintSkips = kSkipsAfterMisses;
  }
  KeyRefScope scope(*key_ref_);
  BuildConditionKey(condition, condition.Partial);
  TABSBTreePage leaf(Pages(), *key_ref_);
  leaf.Read(session_id, state.Hint.Leaf().PageNo);
  const int32_t count = leaf.EntryCount();
  if (!leaf.IsLeaf() || count == 0) return find;
  // The first entry not below the key; one found first in the leaf may
  // have equal ones in the leaf before, and a key below the first entry
  // or past the last may lie in another leaf.
  const TABSPageSearch search = leaf.SearchPage(KeyCompare::Full, session_id, key_.get(), nullptr, 0, MatchMode::Leftmost);
  const int32_t at = search.Index;
  if (search.Result == kSearchEmptyPage || at <= 0 || at >= count) return find;
  state.HintMisses = 0;
  state.HintSkips = 0;
  if (search.Result != kSearchFound) {
    find.Answer = TLeafAnswer::None;
    return find;
  }
  TABSKeyPath& path = state.Path;
  path = state.Hint;
  path.Pop();
  path.Level = path.Depth;
  path.Push(leaf.GetPageNo(), at, count);
  find.Answer = TLeafAnswer::Found;
  find.Record = RecordID::Read(leaf.EntryValue(at));
  // The run's end, where a larger entry closes it in this leaf.
  const int32_t last = leaf.LastOfRun(KeyCompare::Full, session_id, key_.get(), at);
  if (last + 1 < count) {
    find.LastOfRun = last;
    state.RunCount = std::min(last - at + 1, TABSBTreeSearchState::kRunRecords);
    for (int32_t i = 1; i < state.RunCount; ++i) {
      state.RunRecords[static_cast<size_t>(i)] = RecordID::Read(leaf.EntryValue(at + i));
    }
    state.RunTaken = 1;
  }
  return find;
}

bool TABSBTreeRecordIndex::FindKey(int32_t session_id, TFirstStep first, TAscending ascending,
                                   const TABSScanSearchCondition* start_condition,
                                   const TABSScanSearchCondition* end_condition, uint8_t* record_buffer,
                                   RecordID& record_id, TABSIndexSearchState& state_base) {
  // Asked on every step of a walk: the exact type is cheaper to tell than a
  // cast through the hierarchy.
  if (typeid(state_base) != typeid(TABSBTreeSearchState)) {
    throw EABSException(kForeignSearchStateCode, "Pointer is nil");
  }
  auto* state = static_cast<TABSBTreeSearchState*>(&state_base);
  const bool is_first = first == TFirstStep::Yes;
  if (is_first && state->Started) throw EABSException(kSearchRestartedCode, "Index error: invalid params");
  const bool up = ascending == TAscending::Yes;
  if (RootPageNo() < 0) return false;
  bool step = !is_first;
  // What the hint's leaf told of the first step.
  TLeafFind near;
  if (is_first || !state->Started) {
    state->RunCount = 0;
    state->RunEnd = -1;
    bool found;
    if (start_condition != nullptr) {
      if (is_first && up && state->HasHint) near = PositionInHintLeaf(session_id, *start_condition, *state);
      found = near.Answer == TLeafAnswer::Unknown
                  ? PositionByCondition(session_id, up, *start_condition, start_condition->Partial, state->Path)
                  : near.Answer == TLeafAnswer::Found;
      if (found && is_first && up && state->Restarted) {
        state->Hint = state->Path;
        state->HintStamp = PathStampNow(session_id);
        state->HasHint = true;
        state->RunStamp = state->HintStamp;
      }
    } else if (is_first) {
      found = up ? FindFirstEntry(session_id, state->Path) : FindLastEntry(session_id, state->Path);
    } else {
      found = true;
    }
    if (!found) return false;
    if (!is_first) {
      // Go on from the current record, or from the start when the current
      // record lies before it in scan order.
      TABSKeyPath current;
      if (!LocateRecord(session_id, record_id, current, record_buffer)) return false;
      if (start_condition != nullptr) {
        const int c = current.Compare(state->Path);
        if (up ? c < 0 : c > 0) {
          step = false;
        } else {
          state->Path = current;
        }
      } else {
        state->Path = current;
      }
    }
    state->HasEndPath = false;
    state->EndPending = false;
    if (start_condition != nullptr) {
      const bool own_end = end_condition == nullptr || end_condition == start_condition;
      if (is_first && own_end && near.LastOfRun >= 0) {
        state->EndPath = state->Path;
        state->EndPath.Leaf().EntryIndex = near.LastOfRun;
        state->HasEndPath = true;
        state->RunEnd = near.LastOfRun;
      } else if (is_first && own_end) {
        // The entries one condition selects lie together: the first found
        // is within them. Where they end matters only for a next step.
        state->EndPending = true;
      } else {
        const TABSScanSearchCondition& end = own_end ? *start_condition : *end_condition;
        if (!PositionEnd(session_id, up, end, start_condition->Partial, state->Path, false, state->EndPath)) {
          return false;
        }
        state->HasEndPath = true;
      }
    }
  } else if (state->EndPending) {
    state->EndPending = false;
    if (start_condition != nullptr) {
      // Only a condition that is its own end was met by the first entry.
      const bool own_end = end_condition == nullptr || end_condition == start_condition;
      const TABSScanSearchCondition& end = own_end ? *start_condition : *end_condition;
      if (!PositionEnd(session_id, state->Ascending, end, start_condition->Partial, state->Path, own_end,
                       state->EndPath)) {
        return false;
      }
      state->HasEndPath = true;
    }
  }
  // Inside the run its hinted seek found whole in the leaf, whose last
  // entry ends the range, a step reads no page: at the last entry the
  // walk ends, before it the next entry's record was read with the leaf.
  if (step && up && state->RunEnd >= 0) {
    if (state->Path.Leaf().EntryIndex >= state->RunEnd) return false;
    if (state->RunTaken < state->RunCount && PathStampHolds(state->RunStamp, session_id)) {
      ++state->Path.Leaf().EntryIndex;
      record_id = state->RunRecords[static_cast<size_t>(state->RunTaken++)];
      return true;
    }
    // A step of its own leaves the run.
    state->RunEnd = -1;
  }
  if (step && !(up ? NextEntry(session_id, state->Path) : PriorEntry(session_id, state->Path))) return false;
  if (state->HasEndPath) {
    const int c = state->Path.Compare(state->EndPath);
    if (up ? c > 0 : c < 0) return false;
  }
  record_id = near.Answer == TLeafAnswer::Found && !step ? near.Record : ReadRecordID(session_id, state->Path);
  if (!state->Started) {
    state->Ascending = up;
    state->Started = true;
  }
  return true;
}

bool TABSBTreeRecordIndex::FindFirstKey(int32_t session_id, const TABSScanSearchCondition& condition,
                                        RecordID& record_id, TABSIndexPositionCache* position_cache, uint32_t stamp) {
  TABSBTreeSearchState state;
  if (!FindKey(session_id, TFirstStep::Yes, TAscending::Yes, &condition, nullptr, nullptr, record_id, state)) {
    return false;
  }
  if (position_cache != nullptr) KeepPosition(*position_cache, record_id, stamp, state.Path);
  return true;
}

bool TABSBTreeRecordIndex::SeekEntry(int32_t session_id, const TABSScanSearchCondition& condition,
                                     TABSKeyPath& path) {
  if (RootPageNo() < 0) return false;
  return PositionByCondition(session_id, true, condition, condition.Partial, path);
}

TABSKeptPathStamp TABSBTreeRecordIndex::PathStampNow(int32_t session_id) {
  return TABSKeptPathStamp::Now(Pages(), session_id, RootPageNo(), tree_changes_);
}

bool TABSBTreeRecordIndex::PathStampHolds(const TABSKeptPathStamp& stamp, int32_t session_id) {
  return stamp.Holds(Pages(), session_id, RootPageNo(), tree_changes_);
}

int32_t TABSBTreeRecordIndex::EntryKeySize() const { return key_ref_->KeySize; }

int32_t TABSBTreeRecordIndex::CompareRecordKeys(const uint8_t* buffer1, const uint8_t* buffer2,
                                                int32_t column_count) {
  MemBlock key1 = key_ref_->AllocFullKey();
  MemBlock key2 = key_ref_->AllocFullKey();
  key_ref_->BuildFullKey(buffer1, key1.get());
  key_ref_->BuildFullKey(buffer2, key2.get());
  KeyRefScope scope(*key_ref_);
  key_ref_->CompareColumnCount = column_count;
  return key_ref_->CompareFull(key1.get(), key2.get());
}

int32_t TABSBTreeRecordIndex::GetConditionDirection(const TABSScanSearchCondition& condition) {
  switch (condition.Kind) {
    case TABSSearchConditionKind::Greater:
    case TABSSearchConditionKind::GreaterOrEqual: return -1;
    case TABSSearchConditionKind::Less:
    case TABSSearchConditionKind::LessOrEqual: return 1;
    default: return 0;
  }
}

int64_t TABSBTreeRecordIndex::EstimateRangeCount(int32_t session_id, const TABSScanSearchCondition* condition1,
                                                 const TABSScanSearchCondition* condition2, int64_t total_count) {
  RequireRoot(kNoRootForEstimateCode);
  if (condition1 == nullptr || condition2 == nullptr) throw EABSException(kNoConditionCode, "Pointer is nil");
  const bool first_is_lower = GetConditionDirection(*condition1) <= 0;
  const TABSScanSearchCondition& lower = first_is_lower ? *condition1 : *condition2;
  const TABSScanSearchCondition& upper = first_is_lower ? *condition2 : *condition1;
  TABSKeyPath low_path;
  TABSKeyPath high_path;
  if (!PositionByCondition(session_id, true, lower, lower.Partial, low_path)) return 0;
  if (!PositionByCondition(session_id, false, upper, upper.Partial, high_path)) return 0;
  const double span = high_path.RelativePosition() - low_path.RelativePosition();
  const double count = std::round(span * static_cast<double>(total_count));
  return std::clamp<int64_t>(static_cast<int64_t>(count), 0, total_count);
}

int32_t TABSBTreeRecordIndex::LastInLeaf(int32_t session_id, TABSBTreePage& leaf, int32_t leaf_no,
                                         const TABSScanSearchCondition& end, bool partial, int32_t from,
                                         bool meets) {
  const auto kind = static_cast<uint8_t>(end.Kind);
  // Only these take a run of entries that a larger entry closes.
  if (kind != kSearchEqual && kind != kSearchLess && kind != kSearchLessOrEqual) return -1;
  if (!leaf.Pinned() || leaf.GetPageNo() != leaf_no) leaf.Read(session_id, leaf_no);
  if (!leaf.IsLeaf() || from < 0 || from >= leaf.EntryCount()) return -1;
  KeyRefScope scope(*key_ref_);
  BuildConditionKey(end, partial);
  // The walk goes up from `from`: entries before it do not matter, and
  // most ranges end a few entries on, so the end is stepped out from there
  // instead of searched for over the whole leaf. Entries equal to the key
  // end where a greater one begins; the last of them is checked to be one.
  const uint8_t run_kind = kind == kSearchEqual ? kSearchLessOrEqual : kind;
  const int32_t last = leaf.LastTaken(KeyCompare::Full, session_id, key_.get(), meets ? from : from - 1, run_kind);
  // The entry after it in the same leaf is past the end: the last is here.
  if (last + 1 >= leaf.EntryCount()) return -1;
  if (kind == kSearchEqual && last >= from && !(meets && last == from) &&
      leaf.CompareKeyAt(KeyCompare::Full, session_id, last, key_.get()) != 0) {
    return -1;
  }
  return last;
}

bool TABSBTreeRecordIndex::PositionEnd(int32_t session_id, bool ascending, const TABSScanSearchCondition& end,
                                       bool partial, const TABSKeyPath& from, bool from_meets_end,
                                       TABSKeyPath& end_path) {
  // A short range ends in the leaf the walk stands in: no descent.
  if (ascending) {
    TABSBTreePage leaf(Pages(), *key_ref_);
    const TABSKeyPathLevel& at = from.Leaf();
    const int32_t last = LastInLeaf(session_id, leaf, at.PageNo, end, partial, at.EntryIndex, from_meets_end);
    if (last >= 0) {
      end_path = from;
      end_path.Leaf().EntryIndex = last;
      return true;
    }
  }
  return PositionByCondition(session_id, !ascending, end, partial, end_path);
}

int64_t TABSBTreeRecordIndex::CountRangeEntries(int32_t session_id, const TABSScanSearchCondition& lower,
                                                const TABSScanSearchCondition* upper) {
  if (RootPageNo() < 0) return 0;
  // The ends a FindKey walk takes: the first entry of the start condition
  // and the last of the end one, both compared as the start's.
  TABSKeyPath first;
  TABSKeyPath last;
  TABSBTreePage leaf(Pages(), *key_ref_);
  if (!PositionByCondition(session_id, true, lower, lower.Partial, first, &leaf)) return 0;
  const TABSScanSearchCondition& end = upper != nullptr ? *upper : lower;
  // A short range ends in the leaf it starts in, still pinned from the
  // descent: no second descent.
  const int32_t start = first.Leaf().EntryIndex;
  const int32_t end_in_leaf = LastInLeaf(session_id, leaf, first.Leaf().PageNo, end, lower.Partial, start, false);
  if (end_in_leaf >= 0) return end_in_leaf - start + 1;
  leaf.Release();
  if (!PositionByCondition(session_id, false, end, lower.Partial, last)) return 0;
  if (first.Compare(last) > 0) return 0;
  const TABSKeyPathLevel& from = first.Leaf();
  const TABSKeyPathLevel& to = last.Leaf();
  if (from.PageNo == to.PageNo) return to.EntryIndex - from.EntryIndex + 1;
  // Whole leaves between the two count by their entry counts.
  TABSBTreePage page(Pages(), *key_ref_);
  page.Read(session_id, from.PageNo);
  int64_t n = page.EntryCount() - from.EntryIndex;
  int32_t next = page.Next();
  TABSBTreePage::TWalkGuard guard(page);
  for (int64_t steps = 0; next != to.PageNo; ++steps) {
    if (next == -1 || guard.Exceeded(steps)) page.RaiseIntegrity(kEndlessWalkCode, 0);
    page.Read(session_id, next);
    if (!page.IsLeaf()) page.RaiseIntegrity(kBadHeaderCode, -1);
    n += page.EntryCount();
    next = page.Next();
  }
  return n + to.EntryIndex + 1;
}

}  // namespace roz
