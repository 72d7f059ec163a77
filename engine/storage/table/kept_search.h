// TABSKeptSearch: a cursor's planned search, kept from one step to the
// next, so that reading on through a filtered cursor without a record
// bitmap plans its search once instead of once per record.
//
// The plan stands for the cursor's restrictions as they were when it was
// made: the filter and condition expressions (by identity), the range keys
// (by content), the cursor's index, the direction, and the table's index
// definitions (by their stamp). A step from anywhere but the record the
// plan's last step found plans afresh, and any change of the restrictions
// drops the plan with the cursor's record bitmap.
//
// A search from an end keeps the conditions the expressions gave
// (Prepared) and has the expressions write their keys anew, since the
// values compared with may have changed (new parameter values, another
// outer row); the merge of bounds is redone on them, and the range chosen
// before is taken again while the merge comes out in the same shape. New
// keys that come out as the last search's (a statement run again with the
// same values) take its merged conditions and range as they stand.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/cursor/index_position_cache.h"
#include "engine/core/cursor/scan_condition.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/values/record_address.h"

namespace roz {

class IExpression;
class TABSCursor;
class TABSIndexSearchState;
class TABSTableData;

class TABSKeptSearch {
 public:
  TABSKeptSearch();
  ~TABSKeptSearch();
  TABSKeptSearch(const TABSKeptSearch&) = delete;
  TABSKeptSearch& operator=(const TABSKeptSearch&) = delete;

  // Whether the plan serves a step in this direction (forward: Next) from
  // the cursor's current record.
  bool Serves(const TABSTableData& table, const TABSCursor& cursor, bool forward) const;
  // Whether the prepared conditions, their keys written anew, serve a
  // search from the end in this direction (forward: First).
  bool ServesFromEnd(const TABSTableData& table, const TABSCursor& cursor, bool forward) const;
  // Takes over a plan made for the cursor's restrictions as they stand.
  void Keep(const TABSTableData& table, const TABSCursor& cursor, bool forward, int32_t a, int32_t b);
  // The same for a plan taken again from the conditions kept for
  // restrictions that still stand (Repeated): only the range is new.
  void KeepRepeated(int32_t a, int32_t b);
  // The record the last step found; the next step may start only there.
  void StepFound(RecordID record_id);
  void Drop();
  // Drops what serves a step (the record found, the walk, the order
  // cache), keeping the prepared conditions for a search from an end.
  void DropSteps();

  // The index walk the last step stopped in, taken to go on from there;
  // nil unless it was kept over the same index at this change count (a
  // path into the tree holds only while the table is unchanged, as with
  // the cursor's own position cache).
  std::unique_ptr<TABSIndexSearchState> TakeWalk(int32_t index_id, uint32_t change_count);
  void KeepWalk(std::unique_ptr<TABSIndexSearchState> walk, int32_t index_id, uint32_t change_count);
  // The scan state of the last search's one range over another index,
  // for the next search to restart (TABSIndex::RestartSearchState); nil
  // unless kept over the same index under the same index definitions.
  std::unique_ptr<TABSIndexSearchState> TakeRangeState(int32_t index_id, uint64_t definitions);
  void KeepRangeState(std::unique_ptr<TABSIndexSearchState> state, int32_t index_id, uint64_t definitions);

  // One condition after the merge of bounds, for telling whether a merge
  // came out as the one the range was chosen on.
  struct ShapeItem {
    const IExpression* Expression = nullptr;
    int32_t IndexID = -1;
    TABSSearchConditionKind Kind = TABSSearchConditionKind::None;
    int32_t KeyFieldCount = 0;
    // The conjuncts the condition answers: a merge may give a bound the
    // conjuncts of a bound it implies.
    size_t TakenCount = 0;
    bool operator==(const ShapeItem&) const = default;
  };

  TABSScanSearchConditionArray Conditions;
  // The conditions as the expressions gave them, before the merge, kept
  // from a search from the end (PreparedFromEnd) to be given new keys.
  TABSScanSearchConditionArray Prepared;
  bool PreparedFromEnd = false;
  std::vector<ShapeItem> Shape;
  // The range chosen on Shape, as positions in the merged conditions.
  int32_t ChosenA = -1;
  int32_t ChosenB = -1;
  int32_t A = -1;
  int32_t B = -1;
  // Nothing but the chosen range restricts the walk (the callback aside).
  bool RangeAnswersAll = false;
  // The last search from an end took the range chosen before, the merge
  // having come out in the same shape: RangeAnswersAll still tells.
  bool Repeated = false;
  // The last search from an end found the prepared conditions' new keys
  // as the search before it had them: Conditions, A and B stand as that
  // search left them, merged and chosen, and are taken again as they are.
  bool KeysRepeated = false;
  // Notes the prepared conditions' keys once a search from an end has
  // merged, chosen and kept its conditions; any other search forgets them.
  void NoteKeys();
  void ForgetKeys() noexcept { keys_noted_ = false; }
  // Whether keys were noted and the prepared conditions hold them still.
  bool SameKeysAsNoted() const;
  // Where the merge leaves the prepared conditions as they are (no more
  // than an equality on each index, none that matches nothing) and
  // Conditions is still, item for item, their merged copy in Shape, writes
  // their new keys over the copy's and sets KeysInPlace; false, changing
  // nothing, elsewhere.
  bool TakeKeysInPlace();
  // The last search from an end took its keys in place and nothing has
  // changed Conditions since: the copy holds the keys it searched with,
  // so the next keys are told from them and written over them without
  // the shape checked again or the keys noted.
  bool KeysInPlace = false;
  enum class TInPlaceKeys : uint8_t { Same, Written, Elsewhere };
  // Where KeysInPlace holds and each prepared condition's new key is
  // still an equality that matches something: Same when the keys are the
  // copy's, else Written over them; Elsewhere, changing nothing, when a
  // key came out of another kind (the merge decides then).
  TInPlaceKeys RewriteKeysInPlace();
  // The last place reached reading on in the cursor's order.
  TABSIndexPositionCache OrderCache;
  // The conjuncts a step takes out of the expressions, put back at its end;
  // kept for the room of its lists.
  TABSDetachedConditions Detached;
  // The matches a walk in storage order meets, kept for the room of the list.
  std::vector<RecordID> Matched;

  // The buffer a step reads records into, of at least size bytes; kept
  // from step to step (the expressions are given it again on each).
  uint8_t* Scratch(int32_t size);
  const uint8_t* ScratchData() const noexcept { return scratch_.get(); }
  // The record the last step found, where the step read it whole into the
  // scratch buffer: the cursor takes a copy instead of reading it again.
  std::optional<RecordID> ScratchRecord;

 private:
  // Writes each prepared key over the copy's (the copy matching again).
  void CopyPreparedKeys();
  struct RangeEnd {
    bool Set = false;
    bool Exclusive = false;
    int32_t FieldCount = 0;
    std::vector<uint8_t> Key;

    void Take(const uint8_t* key, int32_t size, bool exclusive, int32_t field_count);
    bool Matches(const uint8_t* key, int32_t size, bool exclusive, int32_t field_count) const;
  };

  bool Stands(const TABSTableData& table, const TABSCursor& cursor, bool forward) const;

  // What a prepared condition's key refresh may change.
  struct NotedKey {
    TABSSearchConditionKind Kind = TABSSearchConditionKind::None;
    int32_t KeyFieldCount = 0;
    bool MatchesNothing = false;
    std::vector<uint8_t> Key;
  };
  bool keys_noted_ = false;
  std::vector<NotedKey> noted_keys_;

  bool valid_ = false;
  bool forward_ = true;
  bool has_found_ = false;
  RecordID found_;
  const IExpression* filter_ = nullptr;
  const IExpression* condition_ = nullptr;
  int32_t index_id_ = -1;
  const void* index_manager_ = nullptr;
  uint64_t index_defs_stamp_ = 0;
  RangeEnd start_;
  RangeEnd end_;
  std::unique_ptr<TABSIndexSearchState> walk_;
  MemBlock scratch_;
  int32_t scratch_size_ = 0;
  int32_t walk_index_id_ = -1;
  uint32_t walk_change_count_ = 0;
  std::unique_ptr<TABSIndexSearchState> range_state_;
  int32_t range_index_id_ = -1;
  uint64_t range_definitions_ = 0;
};

}  // namespace roz
