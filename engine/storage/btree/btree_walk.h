// TABSBTreeWalk: the walks of a whole tree from its root page, along its
// leaf level: first, last, next and prior entry.
#pragma once

#include <cstdint>

#include "engine/storage/table/index_key_path.h"

namespace roz {

class TABSBTreeKeyRef;
class TABSBTreePage;
class TABSPageManager;

// Error codes of the walks, which differ between the record indexes and
// the page-number trees.
struct TABSTreeStepCodes {
  int32_t InvalidPosition;  // a path of depth 0
  int32_t InvalidPage;      // a sibling link ends too early
};

// Walks of a whole tree from its root page. Empty leaves are stepped over,
// so a path that these answer True for always names an entry.
class TABSBTreeWalk {
 public:
  TABSBTreeWalk(TABSPageManager& page_manager, TABSBTreeKeyRef& key_ref, int32_t session_id)
      : manager_(page_manager), key_ref_(key_ref), session_id_(session_id) {}

  // Codes of the steps over empty end leaves.
  bool FindFirst(int32_t root_page_no, TABSKeyPath& path, const TABSTreeStepCodes& codes);
  bool FindLast(int32_t root_page_no, TABSKeyPath& path, const TABSTreeStepCodes& codes);
  bool NextEntry(TABSKeyPath& path, const TABSTreeStepCodes& codes);
  bool PriorEntry(TABSKeyPath& path, const TABSTreeStepCodes& codes);
  // Copies the leaf value at the path's end.
  void ReadLeafValue(const TABSKeyPath& path, uint8_t* value, int32_t invalid_position_code);
  // The leaf page and entry of the path's end, pinned in `page`.
  int32_t ReadLeaf(const TABSKeyPath& path, TABSBTreePage& page, int32_t invalid_position_code);

 private:
  bool Step(TABSKeyPath& path, const TABSTreeStepCodes& codes, bool forward);

  TABSPageManager& manager_;
  TABSBTreeKeyRef& key_ref_;
  int32_t session_id_;
};

}  // namespace roz
