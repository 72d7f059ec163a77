// Walks of a whole B-tree along its leaf level.
#include "engine/storage/btree/btree_walk.h"

#include <climits>
#include <cstdint>

#include "engine/core/errors/exception.h"
#include "engine/storage/btree/btree_codes.h"
#include "engine/storage/btree/btree_page.h"

namespace roz {

using namespace btree_codes;

// Moves a key path along the leaves without descending from the root again. The root page's own
// search fills the path for the first or last entry, and Step takes over when that end leaf is
// empty. Each path level holds a page number, an entry index and an entry count, so Step tells
// from the path alone whether a level has more entries and reads pages only when it leaves a leaf.
bool TABSBTreeWalk::FindFirst(int32_t root_page_no, TABSKeyPath& path, const TABSTreeStepCodes& codes) {
  path.Clear();
  TABSBTreePage root(manager_, key_ref_);
  root.Read(session_id_, root_page_no);
  if (root.FindFirst(session_id_, path)) return true;
  root.Release();
  return Step(path, codes, true);
}

bool TABSBTreeWalk::FindLast(int32_t root_page_no, TABSKeyPath& path, const TABSTreeStepCodes& codes) {
  path.Clear();
  TABSBTreePage root(manager_, key_ref_);
  root.Read(session_id_, root_page_no);
  if (root.FindLast(session_id_, path)) return true;
  root.Release();
  return Step(path, codes, false);
}

bool TABSBTreeWalk::NextEntry(TABSKeyPath& path, const TABSTreeStepCodes& codes) { return Step(path, codes, true); }

bool TABSBTreeWalk::PriorEntry(TABSKeyPath& path, const TABSTreeStepCodes& codes) { return Step(path, codes, false); }

bool TABSBTreeWalk::Step(TABSKeyPath& path, const TABSTreeStepCodes& codes, bool forward) {
  if (path.Depth <= 0) throw EABSException(codes.InvalidPosition, "Index error: invalid position");
  TABSBTreePage page(manager_, key_ref_);
  // The page count is read only when the walk meets empty leaves: reading
  // it takes the file lock, once per step of a scan otherwise.
  int64_t bound = -1;
  // Each pass after the first means that the leaf just reached was empty. A walk cannot cross more
  // leaves than the file has pages, so more steps than that mean the links run in a circle.
  for (int64_t steps = 0;; ++steps) {
    if (steps > 1 && bound < 0) {
      const int32_t count = manager_.GetPageCount();
      bound = count > 0 ? static_cast<int64_t>(count) : static_cast<int64_t>(INT32_MAX);
    }
    if (steps > 1 && steps > bound) {
      const TABSKeyPathLevel& leaf = path.Leaf();
      throw EABSException(kEndlessWalkCode, kIntegrityMessage, {leaf.PageNo, leaf.EntryIndex});
    }
    // Climbs to the deepest level with an entry left in the walk's direction. With the leaf at 4
    // of 5 entries and its parent at 2 of 7, a forward step stops at the parent and moves it to 3.
    // An empty leaf fails the test both ways (0 < -1, -1 > 0), so the walk always leaves it.
    int32_t k = path.Depth - 1;
    while (k >= 0) {
      const TABSKeyPathLevel& level = path.Levels[static_cast<size_t>(k)];
      if (forward ? level.EntryIndex < level.EntryCount - 1 : level.EntryIndex > 0) break;
      --k;
    }
    // On the first pass the path is still untouched here; after empty leaves it stays on the last
    // one reached.
    if (k < 0) return false;
    path.Levels[static_cast<size_t>(k)].EntryIndex += forward ? 1 : -1;
    for (int32_t j = k + 1; j < path.Depth; ++j) {
      TABSKeyPathLevel& level = path.Levels[static_cast<size_t>(j)];
      page.Read(session_id_, level.PageNo);
      const int32_t sibling = forward ? page.Next() : page.Previous();
      // The level above had a further entry, so a missing sibling contradicts it.
      if (sibling == -1) throw EABSException(codes.InvalidPage, "Index error: invalid page number");
      const int32_t from = level.PageNo;
      page.Read(session_id_, sibling);
      // A page whose link back is not where the walk came from (a page
      // overwritten by another) would make the walk skip or repeat entries.
      if ((forward ? page.Previous() : page.Next()) != from) page.RaiseIntegrity(kBadLinkCode, -1);
      const int32_t count = page.EntryCount();
      // Going back into an empty page gives index -1, which the next pass climbs away from.
      level = {sibling, forward ? 0 : count - 1, count};
    }
    if (path.Leaf().EntryCount > 0) return true;
  }
}

int32_t TABSBTreeWalk::ReadLeaf(const TABSKeyPath& path, TABSBTreePage& page, int32_t invalid_position_code) {
  if (path.Depth <= 0) throw EABSException(invalid_position_code, "Index error: invalid position");
  const TABSKeyPathLevel& leaf = path.Leaf();
  page.Read(session_id_, leaf.PageNo);
  // The path may be older than the page, so the index is checked against the count just read.
  if (!page.IsLeaf() || leaf.EntryIndex < 0 || leaf.EntryIndex >= page.EntryCount()) {
    page.RaiseIntegrity(kBadEntryCode, leaf.EntryIndex);
  }
  return leaf.EntryIndex;
}

void TABSBTreeWalk::ReadLeafValue(const TABSKeyPath& path, uint8_t* value, int32_t invalid_position_code) {
  TABSBTreePage page(manager_, key_ref_);
  // The argument is evaluated before the call runs, so the page is already loaded when the value
  // is copied.
  page.GetEntryValue(ReadLeaf(path, page, invalid_position_code), value);
}

}  // namespace roz
