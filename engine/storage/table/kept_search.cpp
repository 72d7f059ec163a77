/*
 * Decides whether a search planned for one step may be used again for the next, and holds what is
 * carried between them. Keep records the cursor's restrictions beside the chosen range, and Stands
 * later compares them with the cursor as it is. Reading on also needs StepFound after Keep,
 * because Serves asks that the cursor still be on that record. A search from an end goes by its
 * keys instead: NoteKeys and SameKeysAsNoted compare them with a saved copy, while TakeKeysInPlace
 * and then RewriteKeysInPlace use the merged conditions as that copy.
 */
#include "engine/storage/table/kept_search.h"

#include <algorithm>
#include <cstring>

#include "engine/core/cursor/cursor.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/table_data.h"
#include "engine/storage/table/table_search_shared.h"

namespace roz {

TABSKeptSearch::TABSKeptSearch() = default;
TABSKeptSearch::~TABSKeptSearch() = default;

// Copies the key bytes, so the comparison in Matches does not depend on what later happens to the
// cursor's buffer. A null key means this side of the range is open.
void TABSKeptSearch::RangeEnd::Take(const uint8_t* key, int32_t size, bool exclusive, int32_t field_count) {
  Set = key != nullptr;
  Exclusive = exclusive;
  FieldCount = field_count;
  if (Set) {
    Key.assign(key, key + size);
  } else {
    Key.clear();
  }
}

bool TABSKeptSearch::RangeEnd::Matches(const uint8_t* key, int32_t size, bool exclusive, int32_t field_count) const {
  if ((key != nullptr) != Set) return false;
  // Two open sides match whatever their exclusive flags and field counts say, since without a key
  // neither has a meaning.
  if (!Set) return true;
  return Exclusive == exclusive && FieldCount == field_count && static_cast<int32_t>(Key.size()) == size &&
         std::memcmp(Key.data(), key, static_cast<size_t>(size)) == 0;
}

bool TABSKeptSearch::Serves(const TABSTableData& table, const TABSCursor& cursor, bool forward) const {
  // At Bof or Eof the cursor is not standing on a record, so an equal CurrentRecordID there does
  // not count as the place the last step reached.
  if (!has_found_ || cursor.Bof || cursor.Eof || !(cursor.CurrentRecordID == found_)) return false;
  return Stands(table, cursor, forward);
}

bool TABSKeptSearch::ServesFromEnd(const TABSTableData& table, const TABSCursor& cursor, bool forward) const {
  // A range's keys are borrowed from the cursor by the prepared conditions.
  if (!PreparedFromEnd || Prepared.Count() == 0 || cursor.IsRangeSet()) return false;
  return Stands(table, cursor, forward);
}

bool TABSKeptSearch::Stands(const TABSTableData& table, const TABSCursor& cursor, bool forward) const {
  // Takes the cheap tests first and leaves the range keys, compared byte by byte, for last.
  if (!valid_ || forward != forward_) return false;
  if (cursor.FilterExpression.get() != filter_ || cursor.ConditionExpression != condition_) return false;
  if (cursor.IndexID != index_id_ || cursor.IndexFieldCount > 0) return false;
  const TABSBaseIndexManager* indexes = table.IndexManager.get();
  if (indexes != index_manager_ || indexes == nullptr || indexes->DefinitionStamp() != index_defs_stamp_) return false;
  // A range set while the cursor follows no index (IndexID -1) counts as no range. Keep applies
  // the same rule, so such a cursor has both ends unset here and there, and the plan matches.
  const bool ranged = cursor.IsRangeSet() && cursor.IndexID != -1;
  // Without range keys on either side there are no keys to compare.
  if (!ranged && !start_.Set && !end_.Set) return true;
  const int32_t size = table_search::KeyBufferSize(table, cursor.DataSetRecordSize);
  return start_.Matches(ranged ? cursor.RangeStartKey : nullptr, size, cursor.RangeStartExclusive,
                        cursor.RangeStartKeyFieldCount) &&
         end_.Matches(ranged ? cursor.RangeEndKey : nullptr, size, cursor.RangeEndExclusive,
                      cursor.RangeEndKeyFieldCount);
}

void TABSKeptSearch::Keep(const TABSTableData& table, const TABSCursor& cursor, bool forward, int32_t a, int32_t b) {
  A = a;
  B = b;
  forward_ = forward;
  // A record found under the former plan must not let a step go on under this one; StepFound has
  // to be called anew.
  has_found_ = false;
  filter_ = cursor.FilterExpression.get();
  condition_ = cursor.ConditionExpression;
  index_id_ = cursor.IndexID;
  index_manager_ = table.IndexManager.get();
  index_defs_stamp_ = table.IndexManager != nullptr ? table.IndexManager->DefinitionStamp() : 0;
  const bool ranged = cursor.IsRangeSet() && cursor.IndexID != -1;
  const int32_t size = table_search::KeyBufferSize(table, cursor.DataSetRecordSize);
  start_.Take(ranged ? cursor.RangeStartKey : nullptr, size, cursor.RangeStartExclusive,
              cursor.RangeStartKeyFieldCount);
  end_.Take(ranged ? cursor.RangeEndKey : nullptr, size, cursor.RangeEndExclusive, cursor.RangeEndKeyFieldCount);
  // With IndexFieldCount above 0 the range is still recorded in A and B, but the plan serves no
  // later step: Stands refuses it, and StepFound leaves has_found_ false.
  valid_ = cursor.IndexFieldCount == 0;
}

// Leaves valid_, the direction and the recorded restrictions alone, so it is right only after
// these were found to stand.
void TABSKeptSearch::KeepRepeated(int32_t a, int32_t b) {
  A = a;
  B = b;
  has_found_ = false;
}

// Grows but never shrinks: requests for 100, 40 and 200 bytes allocate, reuse and allocate again.
// Growing does not carry the contents over and ends the use of pointers returned before. A request
// for 0 bytes still gets a block.
uint8_t* TABSKeptSearch::Scratch(int32_t size) {
  size = std::max(size, 1);
  if (scratch_ == nullptr || scratch_size_ < size) {
    scratch_ = MakeMemBlock(size);
    scratch_size_ = size;
  }
  return scratch_.get();
}

void TABSKeptSearch::StepFound(RecordID record_id) {
  found_ = record_id;
  has_found_ = valid_;
}

std::unique_ptr<TABSIndexSearchState> TABSKeptSearch::TakeWalk(int32_t index_id, uint32_t change_count) {
  // Moved out before the checks, so a walk that does not fit is destroyed on return and is not
  // offered again. A walk that fits now belongs to the caller, who must give it back through
  // KeepWalk to have it next time.
  std::unique_ptr<TABSIndexSearchState> walk = std::move(walk_);
  if (walk == nullptr || walk_index_id_ != index_id || walk_change_count_ != change_count) return nullptr;
  return walk;
}

void TABSKeptSearch::KeepWalk(std::unique_ptr<TABSIndexSearchState> walk, int32_t index_id, uint32_t change_count) {
  walk_ = std::move(walk);
  walk_index_id_ = index_id;
  walk_change_count_ = change_count;
}

// Works as TakeWalk does, but is tied to the index definitions and not to the change count, so a
// change of records alone does not rule the state out.
std::unique_ptr<TABSIndexSearchState> TABSKeptSearch::TakeRangeState(int32_t index_id, uint64_t definitions) {
  std::unique_ptr<TABSIndexSearchState> state = std::move(range_state_);
  if (state == nullptr || range_index_id_ != index_id || range_definitions_ != definitions) return nullptr;
  return state;
}

void TABSKeptSearch::KeepRangeState(std::unique_ptr<TABSIndexSearchState> state, int32_t index_id,
                                    uint64_t definitions) {
  range_state_ = std::move(state);
  range_index_id_ = index_id;
  range_definitions_ = definitions;
}

void TABSKeptSearch::NoteKeys() {
  // Set again only after the loop, so an allocation that throws midway leaves no half-noted keys
  // to be compared.
  keys_noted_ = false;
  // The copy holds them (RewriteKeysInPlace).
  if (KeysInPlace) return;
  noted_keys_.resize(static_cast<size_t>(Prepared.Count()));
  for (int32_t i = 0; i < Prepared.Count(); ++i) {
    const TABSScanSearchCondition& condition = Prepared[i];
    NotedKey& noted = noted_keys_[static_cast<size_t>(i)];
    noted.Kind = condition.Kind;
    noted.KeyFieldCount = condition.KeyFieldCount;
    noted.MatchesNothing = condition.MatchesNothing;
    const uint8_t* key = condition.KeyBuffer();
    // A null key is noted as an empty one, which SameKeysAsNoted also gives size 0.
    noted.Key.assign(key, key + (key != nullptr ? condition.KeyBufferSize() : 0));
  }
  keys_noted_ = true;
}

bool TABSKeptSearch::SameKeysAsNoted() const {
  if (!keys_noted_ || static_cast<int32_t>(noted_keys_.size()) != Prepared.Count()) return false;
  for (int32_t i = 0; i < Prepared.Count(); ++i) {
    const TABSScanSearchCondition& condition = Prepared[i];
    const NotedKey& noted = noted_keys_[static_cast<size_t>(i)];
    const uint8_t* key = condition.KeyBuffer();
    const size_t size = key != nullptr ? static_cast<size_t>(condition.KeyBufferSize()) : 0;
    if (noted.Kind != condition.Kind || noted.KeyFieldCount != condition.KeyFieldCount ||
        noted.MatchesNothing != condition.MatchesNothing || noted.Key.size() != size ||
        (size > 0 && std::memcmp(noted.Key.data(), key, size) != 0)) {
      return false;
    }
  }
  return true;
}

// Makes all its checks before the first write, so a false return leaves Conditions as it was.
bool TABSKeptSearch::TakeKeysInPlace() {
  const int32_t count = Prepared.Count();
  if (ChosenA < 0 || Conditions.Count() != count || static_cast<int32_t>(Shape.size()) != count) return false;
  for (int32_t i = 0; i < count; ++i) {
    const TABSScanSearchCondition& prepared = Prepared[i];
    const TABSScanSearchCondition& copy = Conditions[i];
    const ShapeItem& shape = Shape[static_cast<size_t>(i)];
    // The shape of the copy as it is now; a difference from Shape means Conditions was changed
    // after the range was chosen.
    const ShapeItem item{copy.Expression, copy.IndexID, copy.Kind, copy.KeyFieldCount, copy.TakenNodes.size()};
    if (!(item == shape) || copy.Expression != prepared.Expression) return false;
    // A condition with an expression has no key to copy, and CopyPreparedKeys skips it too; being
    // the same expression is enough.
    if (prepared.Expression != nullptr) continue;
    // A bound may take a null bound or merge with another; an equality
    // alone on its index stays as it is.
    if (prepared.Kind != TABSSearchConditionKind::Equal || copy.Kind != prepared.Kind || prepared.MatchesNothing ||
        prepared.IsMultiRange() || copy.IsMultiRange() || prepared.IndexID != copy.IndexID ||
        prepared.KeyFieldCount != copy.KeyFieldCount || prepared.TakenNodes.size() != copy.TakenNodes.size() ||
        prepared.KeyBuffer() == nullptr || copy.KeyBuffer() == nullptr ||
        prepared.KeyBufferSize() != copy.KeyBufferSize()) {
      return false;
    }
    // Two equalities on one index could be merged, so their keys cannot be copied one to one. With
    // index 3 at items 0 and 2, item 2 finds item 0 and gives up.
    for (int32_t j = 0; j < i; ++j) {
      if (Prepared[j].Expression == nullptr && Prepared[j].IndexID == prepared.IndexID) return false;
    }
  }
  CopyPreparedKeys();
  KeysInPlace = true;
  return true;
}

TABSKeptSearch::TInPlaceKeys TABSKeptSearch::RewriteKeysInPlace() {
  const int32_t count = Prepared.Count();
  if (!KeysInPlace || Conditions.Count() != count) return TInPlaceKeys::Elsewhere;
  bool same = true;
  for (int32_t i = 0; i < count; ++i) {
    const TABSScanSearchCondition& prepared = Prepared[i];
    if (prepared.Expression != nullptr) continue;
    const TABSScanSearchCondition& copy = Conditions[i];
    // What a refresh may change; the rest of the shape stood when the keys
    // were first taken in place.
    if (prepared.Kind != TABSSearchConditionKind::Equal || prepared.MatchesNothing ||
        prepared.KeyFieldCount != copy.KeyFieldCount || prepared.KeyBuffer() == nullptr ||
        prepared.KeyBufferSize() != copy.KeyBufferSize()) {
      return TInPlaceKeys::Elsewhere;
    }
    // Once a difference is seen the bytes are no longer compared, but the loop goes on: a later
    // item may still call for Elsewhere, and nothing may be written before that is known.
    same = same && std::memcmp(copy.KeyBuffer(), prepared.KeyBuffer(), static_cast<size_t>(prepared.KeyBufferSize())) == 0;
  }
  if (same) return TInPlaceKeys::Same;
  CopyPreparedKeys();
  return TInPlaceKeys::Written;
}

// Relies on its callers having checked that both buffers exist and have the same size.
void TABSKeptSearch::CopyPreparedKeys() {
  for (int32_t i = 0; i < Prepared.Count(); ++i) {
    const TABSScanSearchCondition& prepared = Prepared[i];
    if (prepared.Expression != nullptr) continue;
    TABSScanSearchCondition& copy = Conditions[i];
    std::memcpy(copy.KeyBuffer(), prepared.KeyBuffer(), static_cast<size_t>(prepared.KeyBufferSize()));
    // Both callers turn away a prepared condition that matches nothing, so the copy matches again.
    copy.MatchesNothing = false;
  }
}

// valid_ and the recorded restrictions stay, since ServesFromEnd needs them. range_state_ stays as
// well: it hangs on the index definitions, not on the place reached.
void TABSKeptSearch::DropSteps() {
  has_found_ = false;
  walk_.reset();
  OrderCache.Invalidate();
}

// The recorded filter, index and range ends are left in place, as valid_ being false keeps Stands
// from looking at them. The scratch buffer is also kept for its room.
void TABSKeptSearch::Drop() {
  valid_ = false;
  has_found_ = false;
  walk_.reset();
  range_state_.reset();
  OrderCache.Invalidate();
  Conditions = TABSScanSearchConditionArray();
  Prepared = TABSScanSearchConditionArray();
  PreparedFromEnd = false;
  Shape.clear();
  keys_noted_ = false;
  KeysRepeated = false;
  KeysInPlace = false;
  ChosenA = -1;
  ChosenB = -1;
  A = -1;
  B = -1;
  RangeAnswersAll = false;
  Repeated = false;
}

}  // namespace roz
