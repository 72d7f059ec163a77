// TABSKeptPathStamp: when a kept B-tree path holds.
#include "engine/storage/btree/btree_path_stamp.h"

#include "engine/storage/pages/page_manager.h"

namespace roz {

// Takes the page manager's current generation together with the caller's session, root and change
// count, so that Holds can compare a kept stamp with a fresh one field by field and then require a
// sole writer.
TABSKeptPathStamp TABSKeptPathStamp::Now(const TABSPageManager& pages, int32_t session_id, int32_t root_no,
                                         uint64_t tree_changes) {
  return {session_id, root_no, pages.Generation(), tree_changes};
}

bool TABSKeptPathStamp::Holds(const TABSPageManager& pages, int32_t session_id, int32_t root_no,
                              uint64_t tree_changes) const {
  return *this == Now(pages, session_id, root_no, tree_changes) && pages.SoleWriter();
}

}  // namespace roz
