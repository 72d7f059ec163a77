/*
 * Brackets a run of join steps in one hold on both walks: the outer walk takes the database's lock
 * and the inner one shares it, so the outer hold begins first and ends last.
 */
#include "engine/datasets/local/local_walk_hold.h"

#include "engine/datasets/local/local_index_walk.h"
#include "engine/datasets/local/local_range_walk.h"
#include "engine/storage/btree/btree_entry_walk.h"

namespace roz {

TABSLocalWalkHold::TABSLocalWalkHold(TABSLocalRangeWalk* outer, TABSLocalIndexWalk* inner) {
  if (outer == nullptr || inner == nullptr) return;
  outer_ = outer->walk_.get();
  inner_ = inner->walk_.get();
  outer_->BeginHold(TABSIndexEntryWalk::HoldLock::Take);
  inner_->BeginHold(TABSIndexEntryWalk::HoldLock::Shared);
}

bool TABSLocalWalkHold::SharesLock(const TABSLocalRangeWalk& outer, const TABSLocalIndexWalk& inner) {
  return outer.walk_->SharesLockWith(*inner.walk_);
}

TABSLocalWalkHold::~TABSLocalWalkHold() {
  // Both pointers are set together, so an empty outer one means nothing was held.
  if (outer_ == nullptr) return;
  inner_->EndHold(TABSIndexEntryWalk::HoldLock::Shared);
  outer_->EndHold(TABSIndexEntryWalk::HoldLock::Take);
}

}  // namespace roz
