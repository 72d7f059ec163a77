// TABSKeptPathStamp: when a B-tree search path kept from an earlier step
// may be taken again instead of a new descent.
#pragma once

#include <cstdint>

namespace roz {

class TABSPageManager;

// It may while the session, root and tree (its change count) are the same,
// nothing was committed, rolled back or dropped since (the page manager's
// generation), and no other writer of the store.
struct TABSKeptPathStamp {
  int32_t SessionID = 0;
  int32_t RootPageNo = -1;
  uint64_t PagesGeneration = 0;
  uint64_t TreeChanges = 0;

  static TABSKeptPathStamp Now(const TABSPageManager& pages, int32_t session_id, int32_t root_no,
                               uint64_t tree_changes);
  bool Holds(const TABSPageManager& pages, int32_t session_id, int32_t root_no, uint64_t tree_changes) const;
  bool operator==(const TABSKeptPathStamp&) const = default;
};

}  // namespace roz
