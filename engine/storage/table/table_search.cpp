// The table search engine: the walk a planned search takes (a read on in
// the cursor's order, a range of the cursor's own index, or the matches
// of another index taken in the cursor's order), and the record bitmap it
// fills.
#include "engine/storage/table/table_search.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <typeinfo>

#include "engine/core/cursor/base_session.h"
#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/cursor/index_position_cache.h"
#include "engine/core/services/sql_services.h"
#include "engine/storage/table/index_key_path.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/record_bitmap.h"
#include "engine/storage/table/table_data.h"
#include "engine/storage/table/table_search_shared.h"

namespace roz {

using namespace table_search;

namespace {

// Managers and buffers the search cannot do without.
constexpr int32_t kNoRecordManagerCode = 10015;
constexpr int32_t kNoRecordBufferCode = 10016;

constexpr int32_t kBadConditionNoCode = 10382;

// A record whose place in the cursor's index cannot be found.
constexpr int32_t kCurrentUnreadableCode = 10387;
constexpr int32_t kCurrentNotInIndexCode = 10386;
constexpr int32_t kMatchUnplacedCode = 10432;
constexpr int32_t kMatchMisplacedCode = 10414;

bool MeetsKind(Kind kind, int32_t c) {
  switch (kind) {
    case Kind::Equal: return c == 0;
    case Kind::Less: return c < 0;
    case Kind::Greater: return c > 0;
    case Kind::LessOrEqual: return c <= 0;
    case Kind::GreaterOrEqual: return c >= 0;
    default: return false;
  }
}

}  // namespace

namespace table_search {

int32_t SessionOf(const TABSCursor& cursor) {
  return cursor.Session != nullptr ? cursor.Session->SessionID : TABSBaseSession::kSystemSessionID;
}

int32_t KeyBufferSize(const TABSTableData& table, int32_t cursor_size) {
  const int32_t record_size = table.FieldManager ? table.FieldManager->FieldDefs.GetRecordBufferSize() : 0;
  return std::max(cursor_size, record_size);
}

TABSIndex& IndexOf(TABSTableData& table, int32_t index_id) {
  return NotNil(table.IndexManager.get(), kNoIndexManagerCode).GetIndex(index_id);
}

bool KeySelectsAtMostOne(const TABSTableData& table, const TABSScanSearchCondition& condition) {
  if (condition.Kind != Kind::Equal || condition.Partial || condition.KeyBuffer() == nullptr) return false;
  const TABSIndexDef* def = table.IndexManager->IndexDefs.FindByObjectID(condition.IndexID);
  if (def == nullptr || (def->Unique == 0 && def->Primary == 0) || condition.KeyFieldCount != def->GetColumnCount()) {
    return false;
  }
  // Null keys may repeat in a unique index.
  for (int32_t i = 0; i < def->GetColumnCount(); ++i) {
    const int32_t field_no = table.FieldManager->FieldDefs.IndexOfName(def->GetColumn(i).FieldName.str());
    if (field_no < 0 || GetBit(field_no, condition.KeyBuffer())) return false;
  }
  return true;
}

}  // namespace table_search

TABSTableSearch::TABSTableSearch(TABSTableData& table_data, TABSCursor& cursor)
    : table_(table_data), cursor_(cursor) {}

int32_t TABSTableSearch::KeyBufferSize(int32_t cursor_size) const {
  return table_search::KeyBufferSize(table_, cursor_size);
}

int32_t TABSTableSearch::SessionID() const { return SessionOf(cursor_); }

TABSIndex& TABSTableSearch::Index(int32_t index_id) { return IndexOf(table_, index_id); }

void TABSTableSearch::Explain(TABSSearchPlan& plan) { TABSSearchPlanner(table_, cursor_).Explain(plan); }

double TABSTableSearch::EstimateRows() { return TABSSearchPlanner(table_, cursor_).EstimateRows(); }

TABSRecordBitmap& TABSTableSearch::CursorBitmap() {
  // Asked at every search: the exact (final) type is cheaper to tell than
  // a cast through the hierarchy.
  IRecordBitmap* held = cursor_.RecordBitmap.get();
  auto* bitmap = held != nullptr && typeid(*held) == typeid(TABSRecordBitmap) ? static_cast<TABSRecordBitmap*>(held) : nullptr;
  if (bitmap == nullptr || &bitmap->TableData != &table_) {
    auto fresh = std::make_unique<TABSRecordBitmap>(&table_);
    bitmap = fresh.get();
    cursor_.RecordBitmap = std::move(fresh);
  }
  return *bitmap;
}

void TABSTableSearch::ReadRecord(TABSNavigationInfo& info) {
  if (!table_.RecordManager) ThrowNilPointer(kNoRecordManagerCode);
  if (!table_.IndexManager) ThrowNilPointer(kNoIndexManagerCode);
  if (info.Buffer == nullptr) ThrowNilPointer(kNoRecordBufferCode);
  if (info.IndexID != -1 && info.Mode != grmCurrent) {
    table_.IndexManager->GetRecordByIndex(SessionID(), info, table_.ChangeCount(), &cursor_.IndexPositionCache);
  } else {
    table_.RecordManager->GetRecordByMode(SessionID(), info);
  }
}

bool TABSTableSearch::ReadStored(RecordID record_id, uint8_t* buffer) {
  if (!table_.RecordManager) ThrowNilPointer(kNoRecordManagerCode);
  TABSNavigationInfo info = RecordAt(record_id, buffer);
  table_.RecordManager->GetRecordByMode(SessionID(), info);
  return info.Result == grOK;
}

void TABSTableSearch::PrepareBitmap(TABSRecordBitmap& bitmap, int32_t index_id) {
  bitmap.ClearBits();
  bitmap.Stamp = table_.ChangeCount();
  bitmap.IndexPositions = index_id != -1;
}

// --- restrictions of the current record ----------------------------------------

bool TABSTableSearch::IsInRange() {
  if (!cursor_.IsRangeSet()) return true;
  TABSIndex& index = Index(cursor_.IndexID);
  if (cursor_.RangeStartKey != nullptr) {
    const int32_t c =
        index.CompareRecordKeys(cursor_.CurrentRecordBuffer, cursor_.RangeStartKey, cursor_.RangeStartKeyFieldCount);
    if (cursor_.RangeStartExclusive ? c <= 0 : c < 0) return false;
  }
  if (cursor_.RangeEndKey != nullptr) {
    const int32_t c =
        index.CompareRecordKeys(cursor_.CurrentRecordBuffer, cursor_.RangeEndKey, cursor_.RangeEndKeyFieldCount);
    if (cursor_.RangeEndExclusive ? c >= 0 : c > 0) return false;
  }
  return true;
}

bool TABSTableSearch::RecordPassesRestrictions() {
  if (!IsInRange()) return false;
  for (IExpression* expression : {cursor_.FilterExpression.get(), cursor_.ConditionExpression}) {
    if (expression == nullptr || expression->IsEmpty()) continue;
    expression->AssignRecordBuffer(cursor_.CurrentRecordBuffer, 0);
    if (!expression->GetBooleanValue()) return false;
  }
  if (cursor_.FilterCallback && !cursor_.FilterCallback(cursor_.CurrentRecordBuffer)) return false;
  return true;
}

// --- the search engine ------------------------------------------------------------------

std::vector<const TABSScanSearchCondition*> TABSTableSearch::KeyListRanges(
    const TABSScanSearchCondition& list, TABSIndex& index,
    std::vector<std::unique_ptr<TABSScanSearchCondition>>& holders) {
  std::vector<const std::vector<uint8_t>*> keys;
  keys.reserve(list.ListKeys.size());
  for (const std::vector<uint8_t>& key : list.ListKeys) {
    if (static_cast<int32_t>(key.size()) >= list.KeyBufferSize()) keys.push_back(&key);
  }
  const int32_t columns = list.KeyFieldCount;
  const auto order = [&](const std::vector<uint8_t>* x, const std::vector<uint8_t>* y) {
    return index.CompareRecordKeys(x->data(), y->data(), columns);
  };
  std::sort(keys.begin(), keys.end(), [&](const auto* x, const auto* y) { return order(x, y) < 0; });
  keys.erase(std::unique(keys.begin(), keys.end(), [&](const auto* x, const auto* y) { return order(x, y) == 0; }),
             keys.end());
  std::vector<const TABSScanSearchCondition*> ranges;
  for (const std::vector<uint8_t>* key : keys) {
    auto condition = std::make_unique<TABSScanSearchCondition>(TKeyBufferOwnership::NotOwned);
    condition->IndexID = list.IndexID;
    condition->Kind = Kind::Equal;
    condition->KeyFieldCount = columns;
    condition->Partial = list.Partial;
    condition->BorrowKeyBuffer(const_cast<uint8_t*>(key->data()), static_cast<int32_t>(key->size()));
    ranges.push_back(condition.get());
    holders.push_back(std::move(condition));
  }
  return ranges;
}

bool TABSTableSearch::LocateRecordInIndex(int32_t index_id, TABSKeyPath& path, uint8_t* scratch) {
  if (!ReadStored(cursor_.CurrentRecordID, scratch)) return false;
  if (!Index(index_id).LocateRecord(SessionID(), cursor_.CurrentRecordID, path, scratch)) {
    throw EABSException(kRecordNotInIndexCode, "Cannot retreive record for index");
  }
  return true;
}

bool TABSTableSearch::SearchInBitmap(TABSRecordBitmap& bitmap, TBitSearch direction, RecordID& found) {
  if (!bitmap.IndexPositions) return bitmap.FindNextRecord(direction, found, cursor_.CurrentRecordID);
  TABSKeyPath current;
  TABSKeyPath next;
  if (!IsFromEnd(direction)) {
    MemBlock scratch = NewBuffer(table_.FieldManager->FieldDefs.GetRecordBufferSize());
    if (!LocateRecordInIndex(cursor_.IndexID, current, scratch.get())) return false;
  }
  if (!bitmap.FindNextIndexPosition(direction, cursor_.IndexID, next, current)) return false;
  Index(cursor_.IndexID).GetRecordIDAtPath(SessionID(), next, found);
  return true;
}

namespace {

// "Cannot find record position in index %d, RecordID = %d %d"
[[noreturn]] void RaisePosition(int32_t code, int32_t index_id, RecordID record_id) {
  throw EABSException(code, "Cannot find record position in index %d, RecordID = %d %d",
                      {index_id, static_cast<int64_t>(record_id.PageNo), static_cast<int32_t>(record_id.RecordNo)});
}

}  // namespace

void TABSTableSearch::RaiseEntryWithoutRecord(TABSIndex& index, RecordID record_id) const {
  RaiseIndexEntryWithoutRecord(table_.TableName, index.IndexDef() != nullptr ? index.IndexDef()->Name().str() : "",
                               record_id);
}

bool TABSTableSearch::Search(IExpression* expression, TBuildBitmap build, TABSRecordBitmap* bitmap, RecordID& found,
                             TBitSearch direction, const TABSScanSearchCondition* key_condition) {
  TABSTableData::LockGuard lock(table_);
  if (bitmap != nullptr) bitmap->Kept.ScratchRecord.reset();
  if (table_.RecordCount() == 0) return false;
  const bool building = build == TBuildBitmap::Yes;
  if (bitmap != nullptr && (building || bitmap->IsOutdated())) PrepareBitmap(*bitmap, cursor_.IndexID);
  if (bitmap != nullptr && bitmap->Active) return SearchInBitmap(*bitmap, direction, found);

  // A step of the cursor's own walk keeps its plan for the next step.
  TABSKeptSearch* kept =
      bitmap != nullptr && !building && expression == nullptr && key_condition == nullptr ? &bitmap->Kept : nullptr;
  TABSScanSearchConditionArray own_conditions;
  int32_t a = -1;
  int32_t b = -1;
  const bool reused = kept != nullptr && !IsFromEnd(direction) && kept->Serves(table_, cursor_, IsForward(direction));
  if (reused) {
    a = kept->A;
    b = kept->B;
  } else {
    TABSScanSearchConditionArray& planned = kept != nullptr ? kept->Conditions : own_conditions;
    TABSSearchPlanner planner(table_, cursor_, IsFromEnd(direction) && !building && cursor_.AnyRecordFirst);
    const bool any = kept != nullptr ? planner.PlanKept(*kept, direction, a, b)
                                     : planner.Plan(planned, expression, direction, key_condition, a, b);
    if (!any) return false;
    if (kept == nullptr || !kept->KeysRepeated) {
      const int32_t planned_count = planned.Count();
      planned.RemoveConditions(a, b);
      // Keys taken in place stand for the copy as it was.
      if (kept != nullptr && planned.Count() != planned_count) kept->KeysInPlace = false;
    }
    if (kept != nullptr) {
      // A repeated plan was taken for restrictions that stand as it kept
      // them (ServesFromEnd): only its range is to be noted.
      if (kept->Repeated) {
        kept->KeepRepeated(a, b);
      } else {
        kept->Keep(table_, cursor_, IsForward(direction), a, b);
      }
      if (IsFromEnd(direction) && kept->PreparedFromEnd && !kept->KeysRepeated) kept->NoteKeys();
    }
  }
  TABSScanSearchConditionArray& conditions = kept != nullptr ? kept->Conditions : own_conditions;
  // When the chosen range answered every conjunct as the plan was made, a
  // kept plan's steps, and its searches from an end that took the same
  // range again, leave the expressions whole and test none of them.
  const bool range_answers_all = kept != nullptr && (reused || kept->Repeated) && kept->RangeAnswersAll;
  // A kept plan's step reuses the room of the last one.
  TABSDetachedConditions own_detached;
  TABSDetachedConditions& detached = kept != nullptr ? kept->Detached : own_detached;
  const ScopeGuard restore([&detached] { detached.RestoreChosenConditions(); });
  if (!range_answers_all) conditions.DetachChosenConditions(a, b, detached);

  const int32_t session_id = SessionID();
  const bool forward = IsForward(direction);
  const bool from_end = IsFromEnd(direction);
  const int32_t buffer_size = table_.FieldManager->FieldDefs.GetRecordBufferSize();
  MemBlock own_scratch = kept != nullptr ? nullptr : NewBuffer(buffer_size);
  uint8_t* const scratch = kept != nullptr ? kept->Scratch(buffer_size) : own_scratch.get();
  bool others_in_conditions = false;
  for (int32_t i = 0; i < conditions.Count() && !range_answers_all; ++i) {
    TABSScanSearchCondition& condition = conditions[i];
    if (condition.Expression != nullptr) condition.Expression->AssignRecordBuffer(scratch, 0);
    if (i == a || i == b) continue;
    others_in_conditions =
        others_in_conditions || (condition.Expression != nullptr ? !condition.Expression->IsEmpty() : true);
  }
  if (kept != nullptr && !reused) kept->RangeAnswersAll = !others_in_conditions;
  const bool others = others_in_conditions || cursor_.FilterCallback != nullptr;
  // Whether the record in the scratch buffer passes everything but A and B.
  auto matches = [&](RecordID record_id) {
    for (int32_t i = 0; i < conditions.Count() && !range_answers_all; ++i) {
      if (i == a || i == b) continue;
      const TABSScanSearchCondition& condition = conditions[i];
      if (condition.Expression != nullptr) {
        if (!condition.Expression->IsEmpty() && !condition.Expression->GetBooleanValue()) return false;
      } else {
        const int32_t c =
            Index(condition.IndexID).CompareRecordKeys(scratch, condition.KeyBuffer(), condition.KeyFieldCount);
        if (!MeetsKind(condition.Kind, c)) return false;
      }
    }
    if (cursor_.FilterCallback) {
      MemBlock record = NewBuffer(buffer_size + TABSCursor::kRecordBufferTrailer);
      std::memcpy(record.get(), scratch, static_cast<size_t>(buffer_size));
      record_id.Write(record.get() + buffer_size);
      if (!cursor_.FilterCallback(record.get())) return false;
    }
    return true;
  };

  bool result = false;
  if (a >= conditions.Count()) {
    throw EABSException(kBadConditionNoCode, "Invalid condition number = %d, count = %d", {a, conditions.Count()});
  }
  if (a < 0) {
    // Read on in the cursor's order.
    TABSNavigationInfo info = StepFrom(cursor_, forward ? grmNext : grmPrior, cursor_.IndexID);
    info.Buffer = scratch;
    info.Bof = from_end && forward;
    info.Eof = from_end && !forward;
    if (!from_end && cursor_.CurrentRecordBuffer != nullptr) {
      // The current record's key, should the record itself be gone.
      std::memcpy(scratch, cursor_.CurrentRecordBuffer, static_cast<size_t>(buffer_size));
    }
    TABSIndexPositionCache own_cache;
    TABSIndexPositionCache& cache = kept != nullptr ? kept->OrderCache : own_cache;
    for (;;) {
      if (!table_.RecordManager) ThrowNilPointer(kNoRecordManagerCode);
      if (info.IndexID != -1) {
        table_.IndexManager->GetRecordByIndex(session_id, info, table_.ChangeCount(), &cache);
      } else {
        table_.RecordManager->GetRecordByMode(session_id, info);
      }
      if (info.Result != grOK) break;
      if (!matches(info.Position)) continue;
      // Only a build makes the bits whole: a step's match would be a bit
      // no one reads.
      if (building && bitmap != nullptr) {
        const auto* path = dynamic_cast<const TABSKeyPath*>(cache.KeyPath.get());
        if (bitmap->IndexPositions && path != nullptr) {
          bitmap->IncludeIndexPosition(cursor_.IndexID, *path);
        } else if (!bitmap->IndexPositions) {
          bitmap->IncludeRecord(info.Position);
        }
      }
      if (!building) {
        found = info.Position;
        result = true;
        if (kept != nullptr) kept->ScratchRecord = found;
        break;
      }
    }
  } else if (conditions[a].IndexID == cursor_.IndexID && !conditions[a].IsMultiRange()) {
    // Along the range of the cursor's own index.
    TABSIndex& index = Index(cursor_.IndexID);
    RecordID record_id = cursor_.CurrentRecordID;
    // The last step's walk goes on from the record it found, which the
    // cursor still stands on.
    std::unique_ptr<TABSIndexSearchState> state =
        reused ? kept->TakeWalk(cursor_.IndexID, table_.ChangeCount()) : nullptr;
    const bool walking_on = state != nullptr;
    if (from_end || walking_on || ReadStored(record_id, scratch)) {
      if (!walking_on) state = index.CreateSearchState();
      const TABSScanSearchCondition* start = &conditions[a];
      const TABSScanSearchCondition* end = b >= 0 ? &conditions[b] : nullptr;
      TFirstStep first = from_end ? TFirstStep::Yes : TFirstStep::No;
      while (index.FindKey(session_id, first, forward ? TAscending::Yes : TAscending::No, start, end, scratch,
                           record_id, *state)) {
        first = TFirstStep::No;
        if (others && !ReadStored(record_id, scratch)) RaiseEntryWithoutRecord(index, record_id);
        if (!matches(record_id)) continue;
        if (building && bitmap != nullptr) {
          const TABSKeyPath* path = state->Position();
          if (bitmap->IndexPositions && path != nullptr) {
            bitmap->IncludeIndexPosition(cursor_.IndexID, *path);
          } else if (!bitmap->IndexPositions) {
            bitmap->IncludeRecord(record_id);
          }
        }
        if (!building) {
          found = record_id;
          result = true;
          if (kept != nullptr && others) kept->ScratchRecord = found;
          break;
        }
      }
      if (result && kept != nullptr) kept->KeepWalk(std::move(state), cursor_.IndexID, table_.ChangeCount());
    }
  } else {
    // The matches of another index, or of the ranges of a union, taken in
    // the cursor's order.
    const bool physical = cursor_.IndexID == -1;
    TABSKeyPath current_path;
    if (!from_end && !physical) {
      if (!ReadStored(cursor_.CurrentRecordID, scratch)) {
        RaisePosition(kCurrentUnreadableCode, cursor_.IndexID, cursor_.CurrentRecordID);
      }
      if (!Index(cursor_.IndexID).LocateRecord(session_id, cursor_.CurrentRecordID, current_path, scratch)) {
        RaisePosition(kCurrentNotInIndexCode, cursor_.IndexID, cursor_.CurrentRecordID);
      }
    }
    // Only whether a match exists is asked: the first met answers.
    const bool any_match = from_end && !building && cursor_.AnyRecordFirst;
    const bool collect = from_end && bitmap != nullptr && !any_match;
    if (collect) PrepareBitmap(*bitmap, cursor_.IndexID);
    // The ranges walked: the one the chosen pair makes, one per key of a
    // list, in the index's order and each key once, or each of a union's;
    // a record two of them hold is met twice and counted once, the bitmap
    // and the nearest match being sets.
    struct Range {
      const TABSScanSearchCondition* Lower;
      const TABSScanSearchCondition* Upper;
    };
    // The walk is always ascending: start from the lower bound.
    const auto ascending = [](const TABSScanSearchCondition* lower, const TABSScanSearchCondition* upper) {
      if (upper != nullptr && IsUpper(lower->Kind)) std::swap(lower, upper);
      return Range{lower, upper};
    };
    // The one range of a pair needs no list of its own.
    Range pair_range{};
    std::vector<Range> many_ranges;
    std::span<const Range> ranges;
    std::vector<std::unique_ptr<TABSScanSearchCondition>> list_conditions;
    if (!conditions[a].AnyOfRanges.empty()) {
      for (const TABSScanRange& range : conditions[a].AnyOfRanges) {
        many_ranges.push_back(ascending(range.Lower.get(), range.Upper.get()));
      }
      ranges = many_ranges;
    } else if (conditions[a].ListKeys.empty()) {
      pair_range = ascending(&conditions[a], b >= 0 ? &conditions[b] : nullptr);
      ranges = std::span<const Range>(&pair_range, 1);
    } else {
      for (const TABSScanSearchCondition* condition :
           KeyListRanges(conditions[a], Index(conditions[a].IndexID), list_conditions)) {
        many_ranges.push_back(Range{condition, nullptr});
      }
      ranges = many_ranges;
    }
    RecordID record_id;
    bool have_best = false;
    RecordID best;
    TABSKeyPath best_path;
    TABSKeyPath path;
    // The matches of a walk in storage order go into the bitmap once it
    // ends: the ranges meet them in key order, all over the table. A kept
    // plan's walk reuses the room of the last one.
    std::vector<RecordID> own_matched;
    std::vector<RecordID>& matched = kept != nullptr ? kept->Matched : own_matched;
    matched.clear();
    // The record the scratch buffer holds, last read whole.
    RecordID in_scratch;
    bool scratch_read = false;
    for (const auto& [lower, upper] : ranges) {
      if (any_match && have_best) break;
      TABSIndex& index = Index(lower->IndexID);
      // A kept plan's lone range starts near where the last search's did.
      const bool restartable = kept != nullptr && ranges.size() == 1;
      const uint64_t definitions = table_.IndexManager->DefinitionStamp();
      std::unique_ptr<TABSIndexSearchState> state =
          restartable ? kept->TakeRangeState(lower->IndexID, definitions) : nullptr;
      if (state == nullptr || !index.RestartSearchState(*state, session_id)) state = index.CreateSearchState();
      const bool one_entry = upper == nullptr && KeySelectsAtMostOne(table_, *lower);
      TFirstStep first = TFirstStep::Yes;
      while (first == TFirstStep::Yes || !one_entry) {
        if (!index.FindKey(session_id, first, TAscending::Yes, lower, upper, scratch, record_id, *state)) break;
        first = TFirstStep::No;
        // Taken in physical order with nothing else to test, the record
        // need only be there: its fields decide nothing.
        uint8_t* const into = physical && !others ? nullptr : scratch;
        if (!ReadStored(record_id, into)) RaisePosition(kMatchUnplacedCode, cursor_.IndexID, record_id);
        if (into != nullptr) {
          in_scratch = record_id;
          scratch_read = true;
        }
        if (!matches(record_id)) continue;
        if (any_match) {
          best = record_id;
          have_best = true;
          // Read whole just now: the cursor takes it from the scratch.
          if (kept != nullptr) kept->ScratchRecord = best;
          break;
        }
        if (physical) {
          if (bitmap != nullptr && !bitmap->IndexPositions) matched.push_back(record_id);
          const int32_t to_current = table_.RecordManager->CompareRecordIDs(record_id, cursor_.CurrentRecordID);
          if (!from_end && (forward ? to_current <= 0 : to_current >= 0)) continue;
          const int32_t to_best = have_best ? table_.RecordManager->CompareRecordIDs(record_id, best) : 0;
          if (!have_best || (forward ? to_best < 0 : to_best > 0)) {
            best = record_id;
            have_best = true;
          }
        } else {
          if (!Index(cursor_.IndexID).LocateRecord(session_id, record_id, path, scratch)) {
            RaisePosition(kMatchUnplacedCode, cursor_.IndexID, record_id);
          }
          RecordID located;
          Index(cursor_.IndexID).GetRecordIDAtPath(session_id, path, located);
          if (!(located == record_id)) RaisePosition(kMatchMisplacedCode, cursor_.IndexID, record_id);
          if (bitmap != nullptr && bitmap->IndexPositions) bitmap->IncludeIndexPosition(cursor_.IndexID, path);
          if (!from_end) {
            const int c = path.Compare(current_path);
            if (forward ? c <= 0 : c >= 0) continue;
          }
          const int to_best = have_best ? path.Compare(best_path) : 0;
          if (!have_best || (forward ? to_best < 0 : to_best > 0)) {
            best = record_id;
            best_path = path;
            have_best = true;
          }
        }
      }
      if (restartable) kept->KeepRangeState(std::move(state), lower->IndexID, definitions);
    }
    if (!matched.empty()) bitmap->IncludeRecords(matched);
    // The walk met every match, so a bitmap it filled from the start is whole.
    if (collect && !building) bitmap->Active = true;
    if (have_best && !building) {
      found = best;
      result = true;
      // Most often the one match, read whole last: the cursor takes it
      // from the scratch instead of reading it again.
      if (kept != nullptr && physical && scratch_read && in_scratch == best) kept->ScratchRecord = best;
    }
  }
  detached.RestoreChosenConditions();
  if (kept != nullptr && result) kept->StepFound(found);
  if (building && bitmap != nullptr) {
    bitmap->Active = true;
    if (from_end && cursor_.IndexFieldCount > 0 && cursor_.IndexID != -1) {
      Index(cursor_.IndexID).RemoveDuplicateKeys(session_id, *bitmap, cursor_.IndexFieldCount);
    }
  }
  return result;
}

}  // namespace roz
