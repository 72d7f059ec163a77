// TABSLocalWalkHold: the database's lock taken once over a run of a
// join's steps and record reads along its own walks of its two tables
// (local_range_walk.h, local_index_walk.h), where each call would take it
// again; the place of each walk is checked once per run. A run writes
// nothing and takes no other database's lock: it goes no further than the
// join's own steps over those tables, and ends before a condition, a
// subquery or the reader of the row runs.
#pragma once

namespace roz {

class TABSIndexEntryWalk;
class TABSLocalIndexWalk;
class TABSLocalRangeWalk;

class TABSLocalWalkHold {
 public:
  // Both walks, of tables of one database (SharesLock); nil for either
  // holds nothing, each call locking for itself.
  TABSLocalWalkHold(TABSLocalRangeWalk* outer, TABSLocalIndexWalk* inner);
  // Whether the walks' tables are of one database, under one lock.
  static bool SharesLock(const TABSLocalRangeWalk& outer, const TABSLocalIndexWalk& inner);
  ~TABSLocalWalkHold();
  TABSLocalWalkHold(const TABSLocalWalkHold&) = delete;
  TABSLocalWalkHold& operator=(const TABSLocalWalkHold&) = delete;

 private:
  TABSIndexEntryWalk* outer_ = nullptr;
  TABSIndexEntryWalk* inner_ = nullptr;
};

}  // namespace roz
