// TABSBTreeNodeController: the tree algorithms on a node page, whose
// entries are separator keys with child page numbers: descents, separator
// repair after merges, and the narrowing of a search by the children's
// first entries.
#pragma once

#include "engine/storage/btree/btree_page_controller.h"

namespace roz {

class TABSBTreeNodeController : public TABSBTreePageController {
 public:
  using TABSBTreePageController::TABSBTreePageController;
  int CompareEntry(KeyCompare mode, int32_t session_id, uint8_t* key, const uint8_t* record_id,
                   int32_t index) override;
  void InsertEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value) override;
  bool DeleteEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value) override;
  void FreePages(int32_t session_id, KeepRoot keep_root, int32_t depth) override;
  void CheckIntegrity(int32_t session_id, TABSKeyPath& path) override;
  bool FindEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value) override;
  bool FindFirst(int32_t session_id, TABSKeyPath& path) override;
  bool FindLast(int32_t session_id, TABSKeyPath& path) override;
  bool FindByCondition(int32_t session_id, TreeEnd end, TABSKeyPath& path, uint8_t kind, uint8_t* key,
                       TABSFirstEntryMemo* memo) override;
  bool GetFirstEntry(int32_t session_id, uint8_t* dest_key, uint8_t* dest_value, int32_t depth) override;
  bool GetLastEntry(int32_t session_id, uint8_t* dest_key, uint8_t* dest_value, int32_t depth) override;

  void InsertNodeEntry(int32_t session_id, const uint8_t* key, TABSKeyPath& path, int32_t child);
  void DeleteNodeEntry(int32_t session_id, TABSKeyPath& path, MergedInto merged_into);

 private:
  // Narrows the children lo .. hi a search by condition must try, by the
  // first entries of the children, for keys with truncated parts.
  void NarrowByFirstEntries(int32_t session_id, bool first, uint8_t kind, uint8_t* key, int32_t& lo, int32_t& hi,
                            TABSFirstEntryMemo* memo);
};

}  // namespace roz
