// TABSBTreeLeafController: the tree algorithms on a leaf page, whose
// entries are keys with record addresses (or counters).
#pragma once

#include "engine/storage/btree/btree_page_controller.h"

namespace roz {

// Carries out on a leaf the operations that TABSBTreePage forwards through Controller() when the
// page's leaf flag is set. Descents through nodes end here: the node controller pushes its own
// level on the path before it calls the same operation on the child, so these methods receive a
// path that already names the ancestors.
class TABSBTreeLeafController : public TABSBTreePageController {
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
  // depth counts the levels already passed; TABSBTreePage raises an integrity error before
  // forwarding once it exceeds kMaxLevels.
  bool GetFirstEntry(int32_t session_id, uint8_t* dest_key, uint8_t* dest_value, int32_t depth) override;
  bool GetLastEntry(int32_t session_id, uint8_t* dest_key, uint8_t* dest_value, int32_t depth) override;
};

}  // namespace roz
