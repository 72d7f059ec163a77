// TABSKeptSearch: a cursor's planned search, kept from one step to the
// next, so that reading on through a filtered cursor without a record
// bitmap plans its search once instead of once per record.
//
// The plan stands for the cursor's restrictions as they were when it was
// made: the filter and condition expressions (by identity), the range keys
// (by content), the cursor's index, the direction, and the table's index
// definitions (by their stamp). A search from an end (First, Last) always
// plans afresh, since the values an expression compares with may have
// changed since (new parameter values, another outer row); so does a step
// from anywhere but the record the plan's last step found, and any change
// of the restrictions drops the plan with the cursor's record bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/cursor/index_position_cache.h"
#include "engine/core/cursor/scan_condition.h"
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
  // Takes over a plan made for the cursor's restrictions as they stand.
  void Keep(const TABSTableData& table, const TABSCursor& cursor, bool forward, int32_t a, int32_t b);
  // The record the last step found; the next step may start only there.
  void StepFound(RecordID record_id);
  void Drop();

  // The index walk the last step stopped in, taken to go on from there;
  // nil unless it was kept over the same index at this change count (a
  // path into the tree holds only while the table is unchanged, as with
  // the cursor's own position cache).
  std::unique_ptr<TABSIndexSearchState> TakeWalk(int32_t index_id, uint32_t change_count);
  void KeepWalk(std::unique_ptr<TABSIndexSearchState> walk, int32_t index_id, uint32_t change_count);

  TABSScanSearchConditionArray Conditions;
  int32_t A = -1;
  int32_t B = -1;
  // Nothing but the chosen range restricts the walk (the callback aside).
  bool RangeAnswersAll = false;
  // The last place reached reading on in the cursor's order.
  TABSIndexPositionCache OrderCache;

 private:
  struct RangeEnd {
    bool Set = false;
    bool Exclusive = false;
    int32_t FieldCount = 0;
    std::vector<uint8_t> Key;

    void Take(const uint8_t* key, int32_t size, bool exclusive, int32_t field_count);
    bool Matches(const uint8_t* key, int32_t size, bool exclusive, int32_t field_count) const;
  };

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
  int32_t walk_index_id_ = -1;
  uint32_t walk_change_count_ = 0;
};

}  // namespace roz
