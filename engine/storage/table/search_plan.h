// TABSSearchPlanner: the index choice of a table search. The search's
// expression and key and the cursor's restrictions become scan conditions;
// conditions on one index are merged (a contradiction, or a condition that
// matches nothing, ends the search without a read); a range open toward the
// null keys gets a bound that stops short of them; and the cheapest index
// range is chosen by a cost estimate, or none when reading on in the
// cursor's order costs less.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/scan_condition.h"

namespace roz {

class IExpression;
class TABSCursor;
class TABSIndex;
class TABSKeptSearch;
class TABSTableData;

// What a search would do, for the probe.
struct TABSSearchPlan {
  enum class Kind : uint8_t { None, Empty, Scan, Index };
  Kind PlanKind = Kind::None;
  // The start and (when present) end condition of an index plan.
  struct Bound {
    int32_t IndexID = -1;
    TABSSearchConditionKind ConditionKind = TABSSearchConditionKind::None;
    int32_t KeyFieldCount = 0;
    std::vector<uint8_t> Key;
  };
  std::vector<Bound> Bounds;
};

// How a plan picks the range its search walks: the cheapest to read, or
// the one that answers every restriction alone (for counting its entries).
enum class TABSRangeChoice { Cheapest, AnsweringAll };

class TABSSearchPlanner {
 public:
  // first_match_only: the search stops at the first match it meets (an
  // existence test), so a range that answers every condition costs one
  // entry however many rows it holds.
  TABSSearchPlanner(TABSTableData& table_data, TABSCursor& cursor, bool first_match_only = false);

  // Fills `conditions` and chooses the one or two of them the search walks
  // as a range (a and b; a is -1 for reading on in the cursor's order).
  // False when the conditions contradict.
  bool Plan(TABSScanSearchConditionArray& conditions, IExpression* expression, TBitSearch direction,
            const TABSScanSearchCondition* key_condition, int32_t& a, int32_t& b);
  // Plan for a cursor's own search (no expression, no key condition) into
  // the kept search's Conditions; from an end it gives the conditions kept
  // from the last such search their new keys instead of collecting them
  // again, and takes the range chosen then while the merge of bounds comes
  // out in the same shape; where the new keys are the last search's, its
  // merged conditions and range are taken as they stand (KeysRepeated).
  // False when the conditions contradict.
  // With AnsweringAll it gives, for a count of the cursor's rows that
  // reads none, the one range (a, and b or -1, a the start of an ascending
  // walk) of an index that answers every restriction alone, so that its
  // entries are the rows; a is -1 where no single range does. One kept
  // search keeps to one choice.
  bool PlanKept(TABSKeptSearch& kept, TBitSearch direction, int32_t& a, int32_t& b,
                TABSRangeChoice choice = TABSRangeChoice::Cheapest);
  // The plan of a search forward from the start, without scanning.
  void Explain(TABSSearchPlan& plan);
  // The rows the cursor's restrictions let through, as the index ranges
  // estimate them (0 for a contradiction), without scanning.
  double EstimateRows();

 private:
  int32_t SessionID() const;
  int32_t KeyBufferSize(int32_t cursor_size) const;
  TABSIndex& Index(int32_t index_id);
  void FillConditions(TABSScanSearchConditionArray& conditions, IExpression* expression, TBitSearch direction,
                      const TABSScanSearchCondition* key_condition);
  // False for a condition that matches nothing; else the null bounds go in
  // and the conditions on one index are merged (false: a contradiction).
  bool MergeConditions(TABSScanSearchConditionArray& conditions);
  // The one range answering every restriction on merged conditions (a is
  // -1 where none does).
  void ChooseAnsweringRange(TABSScanSearchConditionArray& conditions, int32_t& a, int32_t& b);
  // The merge and the choice on prepared conditions.
  bool PlanPrepared(TABSScanSearchConditionArray& conditions, TBitSearch direction, int32_t& a, int32_t& b);
  // New keys for the prepared conditions; false when one cannot have any.
  bool RefreshKeys(TABSScanSearchConditionArray& conditions);
  void AddNullBounds(TABSScanSearchConditionArray& conditions);
  bool CombineConditions(TABSScanSearchConditionArray& conditions);
  void ChooseConditions(TABSScanSearchConditionArray& conditions, TBitSearch direction, int32_t& a, int32_t& b);
  // Each index range the conditions give (a bound and its partner, or -1)
  // with its estimated rows.
  void ForEachRange(TABSScanSearchConditionArray& conditions, const std::vector<int32_t>& index_conditions,
                    const std::function<void(int32_t, int32_t, double)>& visit);
  bool HasOtherConditions(TABSScanSearchConditionArray& conditions, int32_t a, int32_t b);

  TABSTableData& table_;
  TABSCursor& cursor_;
  bool first_match_only_;
};

}  // namespace roz
